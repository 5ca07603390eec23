/* The grammar of package definition files and the action of each
   construct; the actions themselves are the functions of pdlstate.h. */
%code requires {
#include "index/pdl/pdlstate.h"
typedef void* yyscan_t;
}

%code {
int pdlyylex(PDLYYSTYPE* lval, PDLYYLTYPE* lloc, yyscan_t scanner);
static void pdlyyerror(PDLYYLTYPE*, yyscan_t, const char* text) { PdlReportError(text, 0); }

// An action's failure ends its statement as a run-time error, reported
// with the method and the place where the call starts.
#define RUN(at, method, call)                           \
  do {                                                  \
    pdl::BeginAction((at).first_line, (at).first_column, (method)); \
    const HRESULT hr_ = (call);                         \
    if (FAILED(hr_)) {                                  \
      pdl::RuntimeError(hr_);                           \
      YYERROR;                                          \
    }                                                   \
  } while (0)
}

%code top {
#include "index/pdl/pdl.h"
}

%define api.pure full
%define api.prefix {pdlyy}
%define parse.error custom
%locations
%param {yyscan_t scanner}
%expect 0

%union {
  pdl::Symbol* sym;
  pdl::Setter setter;
  unsigned word;
}

%token NEW "new" GUIDKW "GUID" STRINGKW "String" ATTRIBUTEKW "Attribute" ATTRSETKW "AttributesSet"
%token COMPONENTKW "Component" PACKAGEKW "Package" FILEKW "File" LOGICKW "Logic"
%token ADDATTRIBUTE "AddAttribute" ADDFILE "AddFile" ADDSTRING "AddString" ADDEXTENSION "AddExtension"
%token SETNAME "SetName" SETMCIDID "SetMCIDID" SETDESCRIPTION "SetDescription" SETUTCDATETIME "SetUTCDateTime"
%token SETROLLOUTNUMBER "SetRolloutNumber" SETRELATIVEPATH "SetRelativePath" SETLOCATION "SetLocation"
%token SETTYPE "SetType"
%token ONE "ONE" ANY "ANY" FREE "FREE" MORE "MORE" EX1 "EX1" EX2 "EX2"
%token CREATEGUIDFROMFILE "CreateGUIDFromFile" CREATEGUIDFROMSTRING "CreateGUIDFromString"
%token TRUEKW "true" FALSEKW "false"
%token SETCOMPONENTEXPR "SetComponentExpr" SETPACKAGEEXPR "SetPackageExpr" SETEXTENSION "SetExtension"
%token LOCK "Lock" UNLOCK "Unlock" SETBASEPACKAGE "SetBasePackage" SETDEPLOYDLL "SetDeployDLL"
%token SETCONFIGDLL "SetConfigDLL" SETDEFCIDPATH "SetDefCIDPath" SETUNSUPPORTED "SetUnsupported"
%token SETAUTODOWNLOAD "SetAutoDownload" SETAUTODEPLOY "SetAutoDeploy" SETCHECKSUM "SetChecksum" SETSIZE "SetSize"
%token AND "&&" OR "||" XOR "XOR" BADTOKEN "character"
%token <sym> IDENT "name" NUMBER "number" STRING "string" GUIDLIT "GUID literal"
%token <sym> INTVAR "integer variable" GUIDVAR "GUID variable" STRVAR "string variable"
%token <sym> LOGICVAR "logic variable" ATTRVAR "attribute variable" ATTRSETVAR "attribute set variable"
%token <sym> COMPVAR "component variable" PKGVAR "package variable" FILEVAR "file variable"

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
  : IDENT '=' guid          { pdl::Symbol* bound; RUN(@1, "=", pdl::Bind($1, $3, &bound)); }
  | IDENT '=' NEW LOGICKW '(' logic ')'
                            { pdl::Symbol* bound; RUN(@1, "=", pdl::Bind($1, $6, &bound)); }
  | integer                 { }
  | component               { }
  | file                    { }
  | attribute               { }
  | attributesset           { }
  | package                 { }
  | string                  { }
  ;

integer
  : NUMBER                  { RUN(@1, "number literal", pdl::CheckNumber($1)); $$ = $1; }
  | INTVAR                  { $$ = $1; }
  | IDENT '=' integer       { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | INTVAR '=' integer      { RUN(@1, "=", pdl::AssignInteger($1, $3)); $$ = $1; }
  | integer '+' integer     { RUN(@2, "+", pdl::Arithmetic('+', $1, $3, &$$)); }
  | integer '-' integer     { RUN(@2, "-", pdl::Arithmetic('-', $1, $3, &$$)); }
  | integer '*' integer     { RUN(@2, "*", pdl::Arithmetic('*', $1, $3, &$$)); }
  | integer '/' integer     { RUN(@2, "/", pdl::Arithmetic('/', $1, $3, &$$)); }
  | '(' integer ')'         { $$ = $2; }
  | '-' integer %prec UMINUS { RUN(@1, "-", pdl::Negate($2, &$$)); }
  ;

guid
  : GUIDLIT                 { $$ = $1; }
  | GUIDVAR                 { $$ = $1; }
  | IDENT '=' guid          { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | CREATEGUIDFROMFILE '(' string ')'
                            { RUN(@1, "CreateGUIDFromFile", pdl::GuidFromFile(nullptr, $3, &$$)); }
  | CREATEGUIDFROMFILE '(' string ',' string ')'
                            { RUN(@1, "CreateGUIDFromFile", pdl::GuidFromFile($3, $5, &$$)); }
  | CREATEGUIDFROMSTRING '(' string ')'
                            { RUN(@1, "CreateGUIDFromString", pdl::GuidFromString($3, &$$)); }
  | '(' guid ')'            { $$ = $2; }
  ;

string
  : STRING                  { RUN(@1, "string", pdl::StringFromText($1, &$$)); }
  | STRVAR                  { $$ = $1; }
  | IDENT '=' string        { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | NEW STRINGKW '(' ')'    { RUN(@1, "new String", pdl::NewString(&$$)); }
  | string '.' ADDSTRING '(' integer ',' STRING ')'
                            { RUN(@3, "AddString", pdl::AddString($1, $5, nullptr, $7)); $$ = $1; }
  | string '.' ADDSTRING '(' integer ',' integer ',' STRING ')'
                            { RUN(@3, "AddString", pdl::AddString($1, $5, $7, $9)); $$ = $1; }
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
                              pdl::Symbol* date = nullptr;
                              RUN(@1, "SetUTCDateTime", pdl::DateFromString($3, &date));
                              $$ = pdl::Setter{pdl::SetterOp::UTCDateTime, date};
                            }
  | SETROLLOUTNUMBER '(' integer ')'
                            { $$ = pdl::Setter{pdl::SetterOp::RolloutNumber, $3}; }
  ;

attribute
  : NEW ATTRIBUTEKW '(' ')' { RUN(@1, "new Attribute", pdl::NewIndexObject(pdl::Kind::Attribute, &$$)); }
  | ATTRVAR                 { $$ = $1; }
  | IDENT '=' attribute     { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | attribute '.' setter    { RUN(@3, pdl::SetterName($3), pdl::ApplySetter($1, $3)); $$ = $1; }
  | '(' attribute ')'       { $$ = $2; }
  ;

attributes
  : attribute               { RUN(@1, "AddAttribute", pdl::NewList($1, &$$)); }
  | attributes ',' attribute
                            { RUN(@3, "AddAttribute", pdl::AppendToList($1, $3)); $$ = $1; }
  ;

attributesset
  : NEW ATTRSETKW '(' ')'   { RUN(@1, "new AttributesSet", pdl::NewIndexObject(pdl::Kind::AttributesSet, &$$)); }
  | ATTRSETVAR              { $$ = $1; }
  | IDENT '=' attributesset { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | attributesset '.' setter
                            { RUN(@3, pdl::SetterName($3), pdl::ApplySetter($1, $3)); $$ = $1; }
  | attributesset '.' SETTYPE '(' settype ')'
                            { RUN(@3, "SetType", pdl::SetAttributesSetType($1, $5)); $$ = $1; }
  | attributesset '.' ADDATTRIBUTE '(' attributes ')'
                            { RUN(@3, "AddAttribute", pdl::AddFromList($1, pdl::ListOp::Attributes, $5)); $$ = $1; }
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
  : NEW COMPONENTKW '(' ')' { RUN(@1, "new Component", pdl::NewIndexObject(pdl::Kind::Component, &$$)); }
  | COMPVAR                 { $$ = $1; }
  | IDENT '=' component     { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | component '.' setter    { RUN(@3, pdl::SetterName($3), pdl::ApplySetter($1, $3)); $$ = $1; }
  | component '.' SETRELATIVEPATH '(' string ')'
                            { RUN(@3, "SetRelativePath", pdl::SetPathString($1, $5)); $$ = $1; }
  | component '.' ADDATTRIBUTE '(' attributes ')'
                            { RUN(@3, "AddAttribute", pdl::AddFromList($1, pdl::ListOp::Attributes, $5)); $$ = $1; }
  | component '.' ADDFILE '(' files ')'
                            { RUN(@3, "AddFile", pdl::AddFromList($1, pdl::ListOp::Files, $5)); $$ = $1; }
  | '(' component ')'       { $$ = $2; }
  ;

files
  : file                    { RUN(@1, "AddFile", pdl::NewList($1, &$$)); }
  | files ',' file          { RUN(@3, "AddFile", pdl::AppendToList($1, $3)); $$ = $1; }
  ;

package
  : NEW PACKAGEKW '(' ')'   { RUN(@1, "new Package", pdl::NewIndexObject(pdl::Kind::Package, &$$)); }
  | PKGVAR                  { $$ = $1; }
  | IDENT '=' package       { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | package '.' setter      { RUN(@3, pdl::SetterName($3), pdl::ApplySetter($1, $3)); $$ = $1; }
  | package '.' ADDATTRIBUTE '(' attributes ')'
                            { RUN(@3, "AddAttribute", pdl::AddFromList($1, pdl::ListOp::Attributes, $5)); $$ = $1; }
  | package '.' ADDEXTENSION '(' packages ')'
                            { RUN(@3, "AddExtension", pdl::AddFromList($1, pdl::ListOp::Extensions, $5)); $$ = $1; }
  | package '.' SETCOMPONENTEXPR '(' logic ')'
                            { RUN(@3, "SetComponentExpr", pdl::SetExpression($1, true, $5)); $$ = $1; }
  | package '.' SETPACKAGEEXPR '(' logic ')'
                            { RUN(@3, "SetPackageExpr", pdl::SetExpression($1, false, $5)); $$ = $1; }
  | package '.' LOCK '(' ')'
                            { RUN(@3, "Lock", pdl::SetPackageFlag($1, pdl::PackageFlag::Lock, true)); $$ = $1; }
  | package '.' UNLOCK '(' ')'
                            { RUN(@3, "Unlock", pdl::SetPackageFlag($1, pdl::PackageFlag::Lock, false)); $$ = $1; }
  | package '.' SETEXTENSION '(' boolean ')'
                            { RUN(@3, "SetExtension", pdl::SetPackageFlag($1, pdl::PackageFlag::Extension, $5 != 0)); $$ = $1; }
  | package '.' SETUNSUPPORTED '(' boolean ')'
                            { RUN(@3, "SetUnsupported", pdl::SetPackageFlag($1, pdl::PackageFlag::Unsupported, $5 != 0)); $$ = $1; }
  | package '.' SETBASEPACKAGE '(' package ')'
                            { RUN(@3, "SetBasePackage", pdl::SetPackageLink($1, pdl::PackageLink::BasePackage, $5)); $$ = $1; }
  | package '.' SETDEPLOYDLL '(' file ')'
                            { RUN(@3, "SetDeployDLL", pdl::SetPackageLink($1, pdl::PackageLink::DeployDLL, $5)); $$ = $1; }
  | package '.' SETCONFIGDLL '(' file ')'
                            { RUN(@3, "SetConfigDLL", pdl::SetPackageLink($1, pdl::PackageLink::ConfigDLL, $5)); $$ = $1; }
  | package '.' SETDEFCIDPATH '(' string ')'
                            { RUN(@3, "SetDefCIDPath", pdl::SetPathString($1, $5)); $$ = $1; }
  | '(' package ')'         { $$ = $2; }
  ;

packages
  : package                 { RUN(@1, "AddExtension", pdl::NewList($1, &$$)); }
  | packages ',' package    { RUN(@3, "AddExtension", pdl::AppendToList($1, $3)); $$ = $1; }
  ;

boolean
  : TRUEKW                  { $$ = 1; }
  | FALSEKW                 { $$ = 0; }
  ;

file
  : NEW FILEKW '(' ')'      { RUN(@1, "new File", pdl::NewIndexObject(pdl::Kind::File, &$$)); }
  | FILEVAR                 { $$ = $1; }
  | IDENT '=' file          { RUN(@1, "=", pdl::Bind($1, $3, &$$)); }
  | file '.' setter         { RUN(@3, pdl::SetterName($3), pdl::ApplySetter($1, $3)); $$ = $1; }
  | file '.' SETLOCATION '(' string ')'
                            { RUN(@3, "SetLocation", pdl::SetPathString($1, $5)); $$ = $1; }
  | file '.' SETAUTODOWNLOAD '(' boolean ')'
                            { RUN(@3, "SetAutoDownload", pdl::SetFileFlag($1, pdl::FileFlag::AutoDownload, $5 != 0)); $$ = $1; }
  | file '.' SETAUTODEPLOY '(' boolean ')'
                            { RUN(@3, "SetAutoDeploy", pdl::SetFileFlag($1, pdl::FileFlag::AutoDeploy, $5 != 0)); $$ = $1; }
  | file '.' SETCHECKSUM '(' guid ')'
                            { RUN(@3, "SetChecksum", pdl::SetChecksum($1, $5)); $$ = $1; }
  | file '.' SETSIZE '(' integer ')'
                            { RUN(@3, "SetSize", pdl::SetSize($1, $5)); $$ = $1; }
  | '(' file ')'            { $$ = $2; }
  ;

logic
  : TRUEKW                  { RUN(@1, "true", pdl::LogicConstant(true, &$$)); }
  | FALSEKW                 { RUN(@1, "false", pdl::LogicConstant(false, &$$)); }
  | LOGICVAR                { $$ = $1; }
  | ATTRVAR                 { RUN(@1, "Logic", pdl::LogicOperand($1, &$$)); }
  | IDENT '=' NEW LOGICKW '(' logic ')'
                            { RUN(@1, "=", pdl::Bind($1, $6, &$$)); }
  | logic AND logic         { RUN(@2, "&&", pdl::LogicBinary($1, $3, 0xFFFFFF01u, &$$)); }
  | logic OR logic          { RUN(@2, "||", pdl::LogicBinary($1, $3, 0xFFFFFF02u, &$$)); }
  | logic XOR logic         { RUN(@2, "XOR", pdl::LogicBinary($1, $3, 0xFFFFFF03u, &$$)); }
  | '!' logic               { RUN(@1, "!", pdl::LogicNot($2, &$$)); }
  | '(' logic ')'           { $$ = $2; }
  ;

%%

// A syntax error says what the parser expected. When a statement could have
// ended with ";" and the next token is the end of the input or stands on a
// later line, the ";" is what is missing: the report is where the statement
// ended, after its last token.
static int yyreport_syntax_error(const yypcontext_t* context, yyscan_t) {
  yysymbol_kind_t expected[YYNTOKENS];
  const int count = yypcontext_expected_tokens(context, expected, YYNTOKENS);
  pdl::SyntaxErrorContext error;
  for (int i = 0; i < count; ++i) error.expected.push_back(yysymbol_name(expected[i]));
  const yysymbol_kind_t next = yypcontext_token(context);
  const PDLYYLTYPE* at = yypcontext_location(context);
  error.atEnd = next == YYSYMBOL_YYEOF;
  error.nextLine = at->first_line;
  error.nextColumn = at->first_column;
  if (next != YYSYMBOL_YYEMPTY) error.unexpected = yysymbol_name(next);
  pdl::ReportSyntaxError(error);
  return 0;
}
