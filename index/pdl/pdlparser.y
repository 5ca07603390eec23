/* The grammar of package definition files and the action of each
   construct; the actions themselves are the functions of pdlstate.h. */
%code requires {
#include "index/pdl/pdlstate.h"
typedef void* yyscan_t;
}

%code {
int pdlyylex(PDLYYSTYPE* lval, yyscan_t scanner);
static void pdlyyerror(yyscan_t, const char* text) { PdlReportError(text, 0); }

// An action's failure ends its statement as a run-time error.
#define RUN(call)                          \
  do {                                     \
    const HRESULT hr_ = (call);            \
    if (FAILED(hr_)) {                     \
      pdl::RuntimeError(hr_);              \
      YYERROR;                             \
    }                                      \
  } while (0)
}

%code top {
#include "index/pdl/pdl.h"
}

%define api.pure full
%define api.prefix {pdlyy}
%param {yyscan_t scanner}
%expect 0

%union {
  pdl::Symbol* sym;
  pdl::Setter setter;
  unsigned word;
}

%token NEW GUIDKW STRINGKW ATTRIBUTEKW ATTRSETKW COMPONENTKW PACKAGEKW FILEKW LOGICKW
%token ADDATTRIBUTE ADDFILE ADDSTRING ADDEXTENSION
%token SETNAME SETMCIDID SETDESCRIPTION SETUTCDATETIME SETROLLOUTNUMBER SETRELATIVEPATH SETLOCATION SETTYPE
%token ONE ANY FREE MORE EX1 EX2
%token CREATEGUIDFROMFILE CREATEGUIDFROMSTRING TRUEKW FALSEKW
%token SETCOMPONENTEXPR SETPACKAGEEXPR SETEXTENSION LOCK UNLOCK SETBASEPACKAGE SETDEPLOYDLL SETCONFIGDLL
%token SETDEFCIDPATH SETUNSUPPORTED SETAUTODOWNLOAD SETAUTODEPLOY SETCHECKSUM SETSIZE
%token AND OR XOR BADTOKEN
%token <sym> IDENT NUMBER STRING GUIDLIT
%token <sym> INTVAR GUIDVAR STRVAR LOGICVAR ATTRVAR ATTRSETVAR COMPVAR PKGVAR FILEVAR

%type <sym> integer guid string date attribute attributesset component package file logic
%type <sym> attributes packages files
%type <setter> setter
%type <word> settype boolean

%precedence '='
%left OR XOR
%left AND
%left '+' '-'
%left '*' '/'
%precedence '!' UMINUS
%precedence '.'

%%

program
  : %empty
  | program statement
  ;

statement
  : ';'                     { pdl::EndStatement(); }
  | command ';'             { pdl::EndStatement(); }
  | error ';'               { yyerrok; pdl::EndStatement(); }
  ;

command
  : IDENT '=' guid          { pdl::Symbol* bound; RUN(pdl::Bind($1, $3, &bound)); }
  | IDENT '=' NEW LOGICKW '(' logic ')'
                            { pdl::Symbol* bound; RUN(pdl::Bind($1, $6, &bound)); }
  | integer                 { }
  | component               { }
  | file                    { }
  | attribute               { }
  | attributesset           { }
  | package                 { }
  | string                  { }
  ;

integer
  : NUMBER                  { RUN(pdl::CheckNumber($1)); $$ = $1; }
  | INTVAR                  { $$ = $1; }
  | IDENT '=' integer       { RUN(pdl::Bind($1, $3, &$$)); }
  | INTVAR '=' integer      { RUN(pdl::AssignInteger($1, $3)); $$ = $1; }
  | integer '+' integer     { RUN(pdl::Arithmetic('+', $1, $3, &$$)); }
  | integer '-' integer     { RUN(pdl::Arithmetic('-', $1, $3, &$$)); }
  | integer '*' integer     { RUN(pdl::Arithmetic('*', $1, $3, &$$)); }
  | integer '/' integer     { RUN(pdl::Arithmetic('/', $1, $3, &$$)); }
  | '(' integer ')'         { $$ = $2; }
  | '-' integer %prec UMINUS { RUN(pdl::Negate($2, &$$)); }
  ;

guid
  : GUIDLIT                 { $$ = $1; }
  | GUIDVAR                 { $$ = $1; }
  | IDENT '=' guid          { RUN(pdl::Bind($1, $3, &$$)); }
  | CREATEGUIDFROMFILE '(' string ')'
                            { RUN(pdl::GuidFromFile(nullptr, $3, &$$)); }
  | CREATEGUIDFROMFILE '(' string ',' string ')'
                            { RUN(pdl::GuidFromFile($3, $5, &$$)); }
  | CREATEGUIDFROMSTRING '(' string ')'
                            { RUN(pdl::GuidFromString($3, &$$)); }
  | '(' guid ')'            { $$ = $2; }
  ;

string
  : STRING                  { RUN(pdl::StringFromText($1, &$$)); }
  | STRVAR                  { $$ = $1; }
  | IDENT '=' string        { RUN(pdl::Bind($1, $3, &$$)); }
  | NEW STRINGKW '(' ')'    { RUN(pdl::NewString(&$$)); }
  | string '.' ADDSTRING '(' integer ',' STRING ')'
                            { RUN(pdl::AddString($1, $5, nullptr, $7)); $$ = $1; }
  | string '.' ADDSTRING '(' integer ',' integer ',' STRING ')'
                            { RUN(pdl::AddString($1, $5, $7, $9)); $$ = $1; }
  | '(' string ')'          { $$ = $2; }
  ;

date
  : string                  { $$ = $1; }
  ;

setter
  : SETNAME '(' string ')'  { $$ = pdl::Setter{pdl::SetterOp::Name, $3}; }
  | SETMCIDID '(' guid ')'  { $$ = pdl::Setter{pdl::SetterOp::MCIDID, $3}; }
  | SETDESCRIPTION '(' string ')'
                            { $$ = pdl::Setter{pdl::SetterOp::Description, $3}; }
  | SETUTCDATETIME '(' date ')'
                            {
                              pdl::Symbol* date;
                              const HRESULT hr = pdl::DateFromString($3, &date);
                              if (FAILED(hr)) {
                                PdlReportError("Can't convert <string> to <date>!", hr);
                                YYERROR;
                              }
                              $$ = pdl::Setter{pdl::SetterOp::UTCDateTime, date};
                            }
  | SETROLLOUTNUMBER '(' integer ')'
                            { $$ = pdl::Setter{pdl::SetterOp::RolloutNumber, $3}; }
  ;

attribute
  : NEW ATTRIBUTEKW '(' ')' { RUN(pdl::NewIndexObject(pdl::Kind::Attribute, &$$)); }
  | ATTRVAR                 { $$ = $1; }
  | IDENT '=' attribute     { RUN(pdl::Bind($1, $3, &$$)); }
  | attribute '.' setter    { RUN(pdl::ApplySetter($1, $3)); $$ = $1; }
  | '(' attribute ')'       { $$ = $2; }
  ;

attributes
  : attribute               { RUN(pdl::NewList($1, &$$)); }
  | attributes ',' attribute
                            { RUN(pdl::AppendToList($1, $3)); $$ = $1; }
  ;

attributesset
  : NEW ATTRSETKW '(' ')'   { RUN(pdl::NewIndexObject(pdl::Kind::AttributesSet, &$$)); }
  | ATTRSETVAR              { $$ = $1; }
  | IDENT '=' attributesset { RUN(pdl::Bind($1, $3, &$$)); }
  | attributesset '.' setter
                            { RUN(pdl::ApplySetter($1, $3)); $$ = $1; }
  | attributesset '.' SETTYPE '(' settype ')'
                            { RUN(pdl::SetAttributesSetType($1, $5)); $$ = $1; }
  | attributesset '.' ADDATTRIBUTE '(' attributes ')'
                            { RUN(pdl::AddFromList($1, pdl::ListOp::Attributes, $5)); $$ = $1; }
  | '(' attributesset ')'   { $$ = $2; }
  ;

settype
  : ONE                     { $$ = 1; }
  | ANY                     { $$ = 2; }
  | FREE                    { $$ = 3; }
  | MORE                    { $$ = 4; }
  | EX1                     { $$ = 5; }
  | EX2                     { $$ = 6; }
  ;

component
  : NEW COMPONENTKW '(' ')' { RUN(pdl::NewIndexObject(pdl::Kind::Component, &$$)); }
  | COMPVAR                 { $$ = $1; }
  | IDENT '=' component     { RUN(pdl::Bind($1, $3, &$$)); }
  | component '.' setter    { RUN(pdl::ApplySetter($1, $3)); $$ = $1; }
  | component '.' SETRELATIVEPATH '(' string ')'
                            { RUN(pdl::SetPathString($1, $5)); $$ = $1; }
  | component '.' ADDATTRIBUTE '(' attributes ')'
                            { RUN(pdl::AddFromList($1, pdl::ListOp::Attributes, $5)); $$ = $1; }
  | component '.' ADDFILE '(' files ')'
                            { RUN(pdl::AddFromList($1, pdl::ListOp::Files, $5)); $$ = $1; }
  | '(' component ')'       { $$ = $2; }
  ;

files
  : file                    { RUN(pdl::NewList($1, &$$)); }
  | files ',' file          { RUN(pdl::AppendToList($1, $3)); $$ = $1; }
  ;

package
  : NEW PACKAGEKW '(' ')'   { RUN(pdl::NewIndexObject(pdl::Kind::Package, &$$)); }
  | PKGVAR                  { $$ = $1; }
  | IDENT '=' package       { RUN(pdl::Bind($1, $3, &$$)); }
  | package '.' setter      { RUN(pdl::ApplySetter($1, $3)); $$ = $1; }
  | package '.' ADDATTRIBUTE '(' attributes ')'
                            { RUN(pdl::AddFromList($1, pdl::ListOp::Attributes, $5)); $$ = $1; }
  | package '.' ADDEXTENSION '(' packages ')'
                            { RUN(pdl::AddFromList($1, pdl::ListOp::Extensions, $5)); $$ = $1; }
  | package '.' SETCOMPONENTEXPR '(' logic ')'
                            { RUN(pdl::SetExpression($1, true, $5)); $$ = $1; }
  | package '.' SETPACKAGEEXPR '(' logic ')'
                            { RUN(pdl::SetExpression($1, false, $5)); $$ = $1; }
  | package '.' LOCK '(' ')'
                            { RUN(pdl::SetPackageFlag($1, pdl::PackageFlag::Lock, true)); $$ = $1; }
  | package '.' UNLOCK '(' ')'
                            { RUN(pdl::SetPackageFlag($1, pdl::PackageFlag::Lock, false)); $$ = $1; }
  | package '.' SETEXTENSION '(' boolean ')'
                            { RUN(pdl::SetPackageFlag($1, pdl::PackageFlag::Extension, $5 != 0)); $$ = $1; }
  | package '.' SETUNSUPPORTED '(' boolean ')'
                            { RUN(pdl::SetPackageFlag($1, pdl::PackageFlag::Unsupported, $5 != 0)); $$ = $1; }
  | package '.' SETBASEPACKAGE '(' package ')'
                            { RUN(pdl::SetPackageLink($1, pdl::PackageLink::BasePackage, $5)); $$ = $1; }
  | package '.' SETDEPLOYDLL '(' file ')'
                            { RUN(pdl::SetPackageLink($1, pdl::PackageLink::DeployDLL, $5)); $$ = $1; }
  | package '.' SETCONFIGDLL '(' file ')'
                            { RUN(pdl::SetPackageLink($1, pdl::PackageLink::ConfigDLL, $5)); $$ = $1; }
  | package '.' SETDEFCIDPATH '(' string ')'
                            { RUN(pdl::SetPathString($1, $5)); $$ = $1; }
  | '(' package ')'         { $$ = $2; }
  ;

packages
  : package                 { RUN(pdl::NewList($1, &$$)); }
  | packages ',' package    { RUN(pdl::AppendToList($1, $3)); $$ = $1; }
  ;

boolean
  : TRUEKW                  { $$ = 1; }
  | FALSEKW                 { $$ = 0; }
  ;

file
  : NEW FILEKW '(' ')'      { RUN(pdl::NewIndexObject(pdl::Kind::File, &$$)); }
  | FILEVAR                 { $$ = $1; }
  | IDENT '=' file          { RUN(pdl::Bind($1, $3, &$$)); }
  | file '.' setter         { RUN(pdl::ApplySetter($1, $3)); $$ = $1; }
  | file '.' SETLOCATION '(' string ')'
                            { RUN(pdl::SetPathString($1, $5)); $$ = $1; }
  | file '.' SETAUTODOWNLOAD '(' boolean ')'
                            { RUN(pdl::SetFileFlag($1, pdl::FileFlag::AutoDownload, $5 != 0)); $$ = $1; }
  | file '.' SETAUTODEPLOY '(' boolean ')'
                            { RUN(pdl::SetFileFlag($1, pdl::FileFlag::AutoDeploy, $5 != 0)); $$ = $1; }
  | file '.' SETCHECKSUM '(' guid ')'
                            { RUN(pdl::SetChecksum($1, $5)); $$ = $1; }
  | file '.' SETSIZE '(' integer ')'
                            { RUN(pdl::SetSize($1, $5)); $$ = $1; }
  | '(' file ')'            { $$ = $2; }
  ;

logic
  : TRUEKW                  { RUN(pdl::LogicConstant(true, &$$)); }
  | FALSEKW                 { RUN(pdl::LogicConstant(false, &$$)); }
  | LOGICVAR                { $$ = $1; }
  | ATTRVAR                 { RUN(pdl::LogicOperand($1, &$$)); }
  | IDENT '=' NEW LOGICKW '(' logic ')'
                            { RUN(pdl::Bind($1, $6, &$$)); }
  | logic AND logic         { RUN(pdl::LogicBinary($1, $3, 0xFFFFFF01u, &$$)); }
  | logic OR logic          { RUN(pdl::LogicBinary($1, $3, 0xFFFFFF02u, &$$)); }
  | logic XOR logic         { RUN(pdl::LogicBinary($1, $3, 0xFFFFFF03u, &$$)); }
  | '!' logic               { RUN(pdl::LogicNot($2, &$$)); }
  | '(' logic ')'           { $$ = $2; }
  ;

%%
