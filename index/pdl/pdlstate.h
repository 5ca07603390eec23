// The compiler's own state and the actions the grammar runs: the symbol
// list with its values, the scanner's position and input stack, and one
// function per construct of the language. Only the compiler, its generated
// scanner and parser, and its tests use this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/unknwn.h"
#include "platform/types/guid.h"

struct IMCIndex;

namespace pdl {

// The kinds of values, and so of variables.
enum class Kind {
  NameOnly,       // a name met before it was bound
  Integer,
  Guid,
  String,         // IZarnStringArray
  Text,           // a string literal's text
  Logic,          // IU32Array of expression words
  Attribute,      // IAttribute
  AttributesSet,  // IAttributesSet
  Component,      // IIndexComponent
  Package,        // IPackage
  File,           // IIndexFile
  Date,           // IWDateTime
  List,           // the arguments of one AddAttribute, AddFile or AddExtension
};

// True for the five kinds of index objects.
bool IsIndexObject(Kind kind);

// One entry of the symbol list.
struct Symbol {
  Symbol* newer = nullptr;
  Symbol* older = nullptr;
  bool named = false;
  std::string name;
  Kind kind = Kind::NameOnly;
  uint64_t serial = 0;          // order of creation
  uint32_t integer = 0;         // Integer
  bool overflow = false;        // a number literal above 2147483647
  GUID guid{};                  // Guid
  std::string text;             // Text
  IUnknown* object = nullptr;   // one reference, for the object kinds
  std::vector<Symbol*> items;   // List (not owned)
};

// A common setter waiting for its object.
enum class SetterOp { Name, MCIDID, Description, UTCDateTime, RolloutNumber };
struct Setter {
  SetterOp op;
  Symbol* argument;
};

// What a method list adds.
enum class ListOp { Attributes, Files, Extensions };
// The package's flag setters, and the two library files.
enum class PackageFlag { Lock, Extension, Unsupported };
enum class PackageLink { BasePackage, DeployDLL, ConfigDLL };
enum class FileFlag { AutoDownload, AutoDeploy };

// Thrown by the scanner's fatal failures; the compile that ran it answers
// E_UNEXPECTED and the compiler goes on.
struct ScannerFatal {
  const char* text;
};

// One open input file of the scanner.
struct InputFile {
  FILE* file = nullptr;
  std::string path;  // as it was opened, for includes beside it
};

// The values and the position the error reports and the scanner share.
struct Position {
  int line = 1;
  int column = 1;
  std::string token;  // the text of the current token
  // The token before it, and the place right after it.
  std::string previous;
  int previousLine = 1;
  int previousColumn = 1;
};

// What the parser knew at a syntax error: the token it met (its grammar
// name; empty when none), where that token starts, and the names of the
// tokens it could have taken there.
struct SyntaxErrorContext {
  bool atEnd = false;
  int nextLine = 0;
  int nextColumn = 0;
  std::string unexpected;
  std::vector<std::string> expected;
};

// The target index of the compilation; null when there is none.
IMCIndex* TargetIndex();

// --- symbol list -----------------------------------------------------------
// A new unnamed entry of that kind, newest in the list.
Symbol* NewTemp(Kind kind);
// The entry of the newest variable or name of that name; null when none.
Symbol* FindName(const std::string& name);
// A new name-only entry.
Symbol* NewName(const std::string& name);
// The serial the next entry gets.
uint64_t NextSerial();
// Marks the end of a statement when its ";" is scanned; EndStatement then
// removes every unnamed entry made before the mark, releasing its value.
void MarkStatementEnd();
void EndStatement();
// Removes every unnamed entry made before serial, releasing its value.
void ReleaseTemporaries(uint64_t before);

// Moves a bound entry to the front of the list (newest binding first).
void MakeNewest(Symbol* entry);
// Drops a temporary whose value another entry took over.
void DropTaken(Symbol* entry);
// The named index-object variables, newest binding first.
std::vector<const Symbol*> NamedIndexObjects();

// --- position and reports --------------------------------------------------
Position& CurrentPosition();
// Counts an error without a report (a missing include, a failed scan).
void CountError();
// The action about to run: its method (as the file writes it) and the
// place where its call starts; a reason an action gives for its failure is
// forgotten here.
void BeginAction(int line, int column, const char* method);
// Why the running action failed, in a few words, when the action knows
// better than its HRESULT.
void SetFailureReason(std::string reason);
// Reports the running action's failure: "Error: runtime error: METHOD:
// REASON (around LINE:COLUMN) (hr=0x...)".
void RuntimeError(HRESULT hr);
// Reports a syntax error: what was expected, at the end of the statement
// when its ";" is what is missing.
void ReportSyntaxError(const SyntaxErrorContext& error);
// The method of a common setter ("SetName", ...).
const char* SetterName(const Setter& setter);
// How a value is named in a report: its variable's name, else the name
// the object was given, else "(unnamed)".
std::string NameForReport(const Symbol* value);

// --- index objects made by the compilation ----------------------------------
// The line of the "new" that made an object, and the first variable bound
// to it; at the end of the compilation each package file without an MCIDID
// is reported with them.
void NoteNewObject(IUnknown* object);
void NoteBinding(IUnknown* object, const std::string& name);
// Warns on standard output of every file of a component or package of the
// target index that has no MCIDID.
void WarnUnidentifiedFiles();

// --- files -----------------------------------------------------------------
// Opens a file for binary reading through the platform's path layer; null
// when it cannot be opened.
FILE* OpenInput(const std::string& path);
// The name an include directive opens: beside the including file first,
// then as given (relative to the current directory).
FILE* OpenInclude(const std::string& includer, const std::string& name, std::string* opened);
// Opens a file for binary writing (replacing it); null when it cannot.
FILE* OpenOutput(const std::string& path);

// --- conversions -----------------------------------------------------------
// The narrow text of a string value in the ANSI code page.
HRESULT NarrowText(IUnknown* strings, std::string* text);
// The GUID of the MD5 of text (when given) followed by the content of the
// file named by file (when given): the digest's bytes in memory order. A
// file that cannot be opened adds nothing, with a warning on stdout.
HRESULT DigestGuid(const std::string* text, const std::string* file, GUID* out);
// A date from "%2d/%2d/%4d %2d:%2d:%2d" (day first) into date.
HRESULT ConvertDate(const std::string& text, IUnknown* date);
// Writes the GUID header file of the named index objects, newest binding
// first.
void WriteGuidHeader(const std::string& path);
// The header name of the current compilation.
void SetHeaderName(const std::string& name);

// --- actions ---------------------------------------------------------------
// Each answers the HRESULT of its operations; on failure *out is untouched.
HRESULT CheckNumber(Symbol* literal);
HRESULT Arithmetic(char op, Symbol* a, Symbol* b, Symbol** out);
HRESULT Negate(Symbol* a, Symbol** out);
HRESULT Bind(Symbol* name, Symbol* value, Symbol** out);
HRESULT AssignInteger(Symbol* variable, Symbol* value);
HRESULT GuidFromString(Symbol* text, Symbol** out);
HRESULT GuidFromFile(Symbol* text, Symbol* file, Symbol** out);
HRESULT StringFromText(Symbol* literal, Symbol** out);
HRESULT NewString(Symbol** out);
HRESULT AddString(Symbol* strings, Symbol* language, Symbol* encoding, Symbol* literal);
HRESULT NewIndexObject(Kind kind, Symbol** out);
HRESULT DateFromString(Symbol* strings, Symbol** out);
HRESULT ApplySetter(Symbol* object, const Setter& setter);
HRESULT SetAttributesSetType(Symbol* set, uint32_t type);
HRESULT NewList(Symbol* first, Symbol** out);
HRESULT AppendToList(Symbol* list, Symbol* item);
HRESULT AddFromList(Symbol* object, ListOp op, Symbol* list);
HRESULT SetExpression(Symbol* package, bool component, Symbol* logic);
HRESULT SetPackageFlag(Symbol* package, PackageFlag flag, bool on);
HRESULT SetPackageLink(Symbol* package, PackageLink link, Symbol* target);
HRESULT SetPathString(Symbol* object, Symbol* strings);
HRESULT SetFileFlag(Symbol* file, FileFlag flag, bool on);
HRESULT SetChecksum(Symbol* file, Symbol* guid);
HRESULT SetSize(Symbol* file, Symbol* integer);
HRESULT LogicConstant(bool value, Symbol** out);
HRESULT LogicOperand(Symbol* attribute, Symbol** out);
HRESULT LogicBinary(Symbol* a, Symbol* b, uint32_t op, Symbol** out);
HRESULT LogicNot(Symbol* a, Symbol** out);

// --- scanner and parser ----------------------------------------------------
// Runs the parser over an open main file (taken over and closed); 0 when
// the whole input was accepted.
int ParseFile(FILE* file, const std::string& path);

// --- for tests ---------------------------------------------------------------
// The newest named variable of that name (not name-only entries); null when
// none.
const Symbol* FindVariable(const char* name);

}  // namespace pdl
