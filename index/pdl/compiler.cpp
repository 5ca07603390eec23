// The compilation: its target index, the symbol list, the error count and
// the reports, and the lock that keeps compilations apart.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "index/indexenums.h"
#include "index/indexinterfaces.h"
#include "index/pdl/pdl.h"
#include "index/pdl/pdlstate.h"
#include "platform/com/comptr.h"

namespace {

// Where an index object of the compilation was made, and its first name.
struct ObjectNote {
  int line = 0;
  std::string name;
};

// One instance serves the whole process, and the compile lock keeps other threads off it. The
// error count and the position start anew with each CompilePdlFile, while the symbols, the header
// name, the failed flag and the object notes last until ReleasePdlTargetIndex. The serial counter
// is not reset there and just keeps rising.
struct CompilerState {
  IMCIndex* target = nullptr;
  pdl::Symbol* newest = nullptr;
  int errors = 0;
  bool failed = false;  // a compile of this compilation failed: no header
  bool hasHeader = false;
  std::string headerName;
  pdl::Position position;
  uint64_t serial = 0;
  // Serials below this mark belong to the statement that has ended. EndStatement frees by it, not
  // by what is newest when it runs.
  uint64_t statementEnd = 0;
  // The running action.
  int actionLine = 0;
  int actionColumn = 0;
  const char* actionMethod = "";
  std::string reason;
  // The keys hold no reference. They serve for comparison and are not called through.
  std::map<const IUnknown*, ObjectNote> objects;  // by identity
};

CompilerState g_state;

// One compilation at a time: the thread that started one owns the lock
// until it releases the target.
std::mutex g_compileLock;
// A default-constructed id stands for no owner. It has its own small mutex because a thread must
// be able to ask who owns the compile lock while another thread holds that lock.
std::thread::id g_owner;
std::mutex g_ownerGuard;

// The entry points ask this before they lock, since std::mutex is not recursive and a second lock
// by its owner is undefined behaviour.
bool OwnedByThisThread() {
  std::lock_guard<std::mutex> guard(g_ownerGuard);
  return g_owner == std::this_thread::get_id();
}

void TakeCompileLock() {
  // This may wait for a whole compilation of another thread, so the guard is taken afterwards.
  // Waiting here with the guard held would deadlock, because the owner needs the guard in
  // DropCompileLock before it can unlock.
  g_compileLock.lock();
  std::lock_guard<std::mutex> guard(g_ownerGuard);
  g_owner = std::this_thread::get_id();
}

void DropCompileLock() {
  {
    // The owner is cleared while the compile lock is still held. After the unlock, the next thread
    // could already have stored its id, and this line would erase it.
    std::lock_guard<std::mutex> guard(g_ownerGuard);
    g_owner = std::thread::id();
  }
  g_compileLock.unlock();
}

// The entry must be in the list. Without a newer neighbour it is taken for the front, so unlinking
// a detached entry would set newest to null and lose the whole list.
void Unlink(pdl::Symbol* entry) {
  if (entry->newer)
    entry->newer->older = entry->older;
  else
    g_state.newest = entry->older;
  if (entry->older) entry->older->newer = entry->newer;
  entry->newer = entry->older = nullptr;
}

// Expects an entry that is in no list, as its old links are overwritten.
void PushNewest(pdl::Symbol* entry) {
  entry->older = g_state.newest;
  entry->newer = nullptr;
  if (g_state.newest) g_state.newest->newer = entry;
  g_state.newest = entry;
}

// Gives back the entry's one reference. The items of a List are not touched, since each is an
// entry of its own in the list and is freed there.
void Free(pdl::Symbol* entry) {
  Unlink(entry);
  if (entry->object) entry->object->Release();
  delete entry;
}

void FreeAll() {
  while (g_state.newest) Free(g_state.newest);
}

// The object's identity (its IUnknown), not counted.
const IUnknown* IdentityOf(IUnknown* object) {
  if (!object) return nullptr;
  IUnknown* identity = nullptr;
  // COM answers a query for IUnknown with the same pointer whichever interface of the object is
  // asked, so two interface pointers to one object compare equal here.
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) return nullptr;
  // The caller gets a bare pointer, good for as long as somebody else holds the object.
  identity->Release();
  return identity;
}

// What a failure means when the action gave no reason of its own.
std::string ReasonOf(HRESULT hr) {
  // HRESULT is signed, so failure codes are negative. The cast makes them match the unsigned case
  // labels.
  switch (uint32_t(hr)) {
    case 0x80070057u: return "an argument is not valid";
    case 0x80004002u: return "a value is of the wrong kind";
    case 0x8007000Eu: return "out of memory";
    case 0x80040203u: return "an object it needs is missing";
    case 0x80040204u: return "the MCIDID belongs to another object already";
    case 0x80020012u: return "division by zero";
    case 0x8002000Au: return "the number is larger than 2147483647";
    default: return "the call failed";
  }
}

// A token as a report shows it: the text of a name, number or variable
// after what it is, any other token (a keyword or a character) quoted.
std::string TokenForReport(const std::string& grammarName, const std::string& text) {
  std::string name = grammarName == "invalid token" ? "character" : grammarName;
  // Strips the quotes of a one-character token, so that ';' is shown as ";" in double quotes. A
  // name with the text foo becomes name "foo", and with no text just name.
  if (name.size() == 3 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, 1);
  static const char* const kDescribed[] = {"name", "number", "string", "GUID literal", "character", "end of file"};
  const bool described = std::find(std::begin(kDescribed), std::end(kDescribed), name) != std::end(kDescribed) ||
                         (name.size() > 9 && name.compare(name.size() - 9, 9, " variable") == 0);
  if (!described) return "\"" + name + "\"";
  return text.empty() ? name : name + " \"" + text + "\"";
}

}  // namespace

namespace pdl {

IMCIndex* TargetIndex() { return g_state.target; }

bool IsIndexObject(Kind kind) {
  switch (kind) {
    case Kind::Attribute:
    case Kind::AttributesSet:
    case Kind::Component:
    case Kind::Package:
    case Kind::File:
      return true;
    default:
      return false;
  }
}

// Looks at the next serial without using it up, so it is above the serial of every existing entry.
uint64_t NextSerial() { return g_state.serial + 1; }

// The list owns the entry and the caller borrows it. It lasts until a ReleaseTemporaries with a
// higher serial, unless it is named by then.
Symbol* NewTemp(Kind kind) {
  auto* entry = new Symbol;
  entry->kind = kind;
  entry->serial = ++g_state.serial;
  PushNewest(entry);
  return entry;
}

Symbol* NewName(const std::string& name) {
  Symbol* entry = NewTemp(Kind::NameOnly);
  entry->named = true;
  entry->name = name;
  return entry;
}

// The search runs from the newest entry, so a later entry hides older ones of the same name. The
// result may be a name that is not bound yet.
Symbol* FindName(const std::string& name) {
  for (Symbol* entry = g_state.newest; entry; entry = entry->older)
    if (entry->named && entry->name == name) return entry;
  return nullptr;
}

const Symbol* FindVariable(const char* name) {
  // Just the newest entry of the name counts: if that one is unbound, the answer is null even when
  // an older one holds a value. The name must not be null.
  const Symbol* found = FindName(name);
  return found && found->kind != Kind::NameOnly ? found : nullptr;
}

void ReleaseTemporaries(uint64_t before) {
  Symbol* entry = g_state.newest;
  while (entry) {
    // Read before Free deletes the entry.
    Symbol* older = entry->older;
    // The list is not in serial order once MakeNewest has moved an entry, so the walk goes to the
    // end and does not stop at the first older serial.
    if (!entry->named && entry->serial < before) Free(entry);
    entry = older;
  }
}

// If the last entry has serial 7, the mark is 8. An entry made between the ";" and EndStatement
// gets 8 or more and survives, because the test is strictly less.
void MarkStatementEnd() { g_state.statementEnd = NextSerial(); }
void EndStatement() { ReleaseTemporaries(g_state.statementEnd); }

// Moves a bound entry to the front: the list keeps the newest binding
// first.
void MakeNewest(Symbol* entry) {
  Unlink(entry);
  PushNewest(entry);
}

// Drops a temporary whose value another entry took over.
void DropTaken(Symbol* entry) {
  // The reference now belongs to the other entry. Clearing the pointer keeps Free from releasing
  // it a second time.
  entry->object = nullptr;
  Free(entry);
}

Position& CurrentPosition() { return g_state.position; }
void CountError() { ++g_state.errors; }

void BeginAction(int line, int column, const char* method) {
  g_state.actionLine = line;
  g_state.actionColumn = column;
  // The pointer is stored, not the text, so the string must outlive the action. Null becomes an
  // empty string because RuntimeError prints it with %s.
  g_state.actionMethod = method ? method : "";
  g_state.reason.clear();
}

void SetFailureReason(std::string reason) { g_state.reason = std::move(reason); }

void RuntimeError(HRESULT hr) {
  ++g_state.errors;
  // A reason set since BeginAction wins over the general wording for the HRESULT.
  const std::string reason = g_state.reason.empty() ? ReasonOf(hr) : g_state.reason;
  // The code passes through uint32_t before it is widened. Where long has 64 bits, a direct cast
  // would extend the sign and print 0xffffffff80070057 for 0x80070057.
  std::printf("Error: runtime error: %s: %s (around %d:%d) (hr=0x%lx)\n", g_state.actionMethod, reason.c_str(),
              g_state.actionLine, g_state.actionColumn, static_cast<unsigned long>(static_cast<uint32_t>(hr)));
  std::fflush(stdout);
}

// The branches go from the most specific explanation to the general one and the first match wins,
// so their order matters. Line, column and symbol describe the token met, except for a missing
// ";", which is placed after the previous token.
void ReportSyntaxError(const SyntaxErrorContext& error) {
  ++g_state.errors;
  const Position& pos = g_state.position;
  const auto expects = [&](const char* name) {
    return std::find(error.expected.begin(), error.expected.end(), name) != error.expected.end();
  };
  const bool semicolon = expects("';'");
  std::string text = "syntax error: ";
  int line = error.nextLine, column = error.nextColumn;
  std::string symbol = pos.token;
  if (semicolon && (error.atEnd || error.nextLine > pos.previousLine)) {
    // The statement ended without its ";": where it ended, after its last token.
    text += "expected \";\" after \"" + pos.previous + "\"";
    line = pos.previousLine;
    column = pos.previousColumn;
    symbol = pos.previous;
  } else if (error.atEnd) {
    text += "the input ends inside a statement";
  } else if (pos.token == "\"") {
    text += "a string without its closing quote on its line";
  } else if (error.unexpected == "'='" && FindVariable(pos.previous.c_str())) {
    // FindVariable ignores names that are not bound, so an unknown name before "=" does not get
    // this text.
    text += "\"" + pos.previous + "\" is bound already, and only an integer variable takes \"=\" again";
  } else if (pos.token.size() > 1 && pos.token.front() == '{') {
    text += "the GUID " + pos.token + " has a group longer than 8, 4, 4, 4 or 12 digits";
  } else if (pos.previous.empty() || pos.previous == ";") {
    // An empty previous token means that nothing was read before this one in the file.
    text += "unexpected " + TokenForReport(error.unexpected, pos.token) + " at the start of a statement";
  } else {
    text += "unexpected " + TokenForReport(error.unexpected, pos.token);
    // A possible ")" is named before a possible ";". The full list of choices is given for up to
    // four tokens and left out when longer.
    if (expects("')'")) {
      text += ", expected \")\"";
    } else if (semicolon) {
      text += ", expected \";\"";
    } else if (!error.expected.empty() && error.expected.size() <= 4) {
      text += ", expected ";
      for (size_t i = 0; i < error.expected.size(); ++i) {
        // Three choices read as A, B or C: a comma goes before the second, and "or" before the
        // last.
        if (i > 0) text += i + 1 == error.expected.size() ? " or " : ", ";
        text += TokenForReport(error.expected[i], std::string());
      }
    }
  }
  std::printf("Error: %s (around %d:%d) (symbol: %s)\n", text.c_str(), line, column, symbol.c_str());
  std::fflush(stdout);
}

const char* SetterName(const Setter& setter) {
  switch (setter.op) {
    case SetterOp::Name: return "SetName";
    case SetterOp::MCIDID: return "SetMCIDID";
    case SetterOp::Description: return "SetDescription";
    case SetterOp::UTCDateTime: return "SetUTCDateTime";
    case SetterOp::RolloutNumber: return "SetRolloutNumber";
  }
  return "";
}

std::string NameForReport(const Symbol* value) {
  if (!value) return "(unnamed)";
  if (value->named) return value->name;
  ComPtr<IIndexObject> object;
  ComPtr<IUnknown> name;
  std::string text;
  // Each step needs the one before it, and a failure or an empty name at any of them falls through
  // to "(unnamed)".
  if (value->object && SUCCEEDED(value->object->QueryInterface(IID_IIndexObject, object.PutVoid())) &&
      SUCCEEDED(object->GetName(IID_IUnknown, name.PutVoid())) && SUCCEEDED(NarrowText(name.Get(), &text)) &&
      !text.empty())
    return text;
  return "(unnamed)";
}

void NoteNewObject(IUnknown* object) {
  // The line comes from the last BeginAction, so this must run within the action that made the
  // object.
  if (const IUnknown* identity = IdentityOf(object)) g_state.objects[identity].line = g_state.actionLine;
}

void NoteBinding(IUnknown* object, const std::string& name) {
  if (const IUnknown* identity = IdentityOf(object)) {
    ObjectNote& note = g_state.objects[identity];
    // A second variable bound to the same object does not replace the first name.
    if (note.name.empty()) note.name = name;
  }
}

// Collects the files first, then keeps those without an MCIDID once each, and prints them in the
// order of their source lines. An enumeration that fails is skipped without a report.
void WarnUnidentifiedFiles() {
  IMCIndex* index = g_state.target;
  if (!index) return;
  // The files a library takes from its parent: those of the components and
  // the packages' deployment and configuration libraries.
  std::vector<ComPtr<IIndexFile>> files;
  ComPtr<IIndexComponentEnum> components;
  if (SUCCEEDED(index->EnumComponents(IID_IIndexComponentEnum, components.PutVoid())) &&
      SUCCEEDED(components->Reset()))
    ForEachItem(components.Get(), [&](IIndexComponent* component) {
      ComPtr<IIndexFileEnum> its;
      if (SUCCEEDED(component->EnumFiles(IID_IIndexFileEnum, its.PutVoid())) && SUCCEEDED(its->Reset()))
        ForEachItem(its.Get(), [&](IIndexFile* file) {
          files.emplace_back(file);
          return S_OK;
        });
      return S_OK;
    });
  ComPtr<IPackageEnum> packages;
  if (SUCCEEDED(index->EnumPackages(IID_IPackageEnum, packages.PutVoid())) && SUCCEEDED(packages->Reset()))
    ForEachItem(packages.Get(), [&](IPackage* package) {
      for (auto library : {&IPackage::GetDeployDLL, &IPackage::GetConfigDLL}) {
        ComPtr<IIndexFile> file;
        // A package without such a library may succeed with a null file, which is left out.
        if (SUCCEEDED((package->*library)(IID_IIndexFile, file.PutVoid())) && file) files.push_back(file);
      }
      return S_OK;
    });
  std::vector<std::pair<ObjectNote, std::string>> unidentified;  // note, name given
  std::vector<const IUnknown*> seen;
  for (const ComPtr<IIndexFile>& file : files) {
    const GUID* id = nullptr;
    const IUnknown* identity = IdentityOf(file.Get());
    // One file can be reached through a component and through a package, so it is compared by
    // identity and reported once.
    if (file->GetMCIDID(&id) == S_OK || std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(identity);
    const auto note = g_state.objects.find(identity);
    // A stand-alone entry that is not in the symbol list. Being unnamed, it makes NameForReport
    // ask the object for its name.
    Symbol named;
    named.object = file.Get();
    unidentified.emplace_back(note == g_state.objects.end() ? ObjectNote{} : note->second, NameForReport(&named));
    named.object = nullptr;
  }
  std::stable_sort(unidentified.begin(), unidentified.end(),
                   [](const auto& a, const auto& b) { return a.first.line < b.first.line; });
  for (const auto& [note, given] : unidentified) {
    std::string what = "file \"" + (note.name.empty() ? given : note.name) + "\"";
    if (note.line > 0) what += " (line " + std::to_string(note.line) + ")";
    std::printf("warning: %s has no MCIDID: a library cannot ask its parent for it, and its update fails\n",
                what.c_str());
  }
  std::fflush(stdout);
}

void SetHeaderName(const std::string& name) {
  g_state.hasHeader = true;
  g_state.headerName = name;
}

// The named index objects for the header, newest binding first.
std::vector<const Symbol*> NamedIndexObjects() {
  std::vector<const Symbol*> named;
  for (const Symbol* entry = g_state.newest; entry; entry = entry->older)
    if (entry->named && IsIndexObject(entry->kind) && entry->object) named.push_back(entry);
  return named;
}

}  // namespace pdl

void SetPdlTargetIndex(HRESULT* hr, IUnknown* index) {
  // A repeated call from the owning thread goes on without locking. The lock stays held even when
  // this call fails, so ReleasePdlTargetIndex must follow on the same thread in either case.
  if (!OwnedByThisThread()) TakeCompileLock();
  HRESULT result = E_INVALIDARG;
  if (index) {
    if (g_state.target) g_state.target->Release();
    g_state.target = nullptr;
    result = index->QueryInterface(IID_IMCIndex, reinterpret_cast<void**>(&g_state.target));
    if (FAILED(result)) g_state.target = nullptr;
  }
  if (hr) *hr = result;
}

HRESULT CompilePdlFile(const char* path) {
  // Within a compilation the lock is held already. Otherwise it is taken for this one call.
  const bool ownLock = !OwnedByThisThread();
  if (ownLock) TakeCompileLock();
  g_state.errors = 0;
  g_state.position = pdl::Position{};
  HRESULT result = E_UNEXPECTED;
  FILE* file = path ? pdl::OpenInput(path) : nullptr;
  if (!file) {
    std::printf("error: Can't open file: %s \r\n", path ? path : "");
    std::fflush(stdout);
  } else {
    try {
      const int parsed = pdl::ParseFile(file, path);
      // Both tests are needed: a failed action is counted in errors, whatever the parser itself
      // returns.
      if (parsed == 0 && g_state.errors == 0) result = S_OK;
    } catch (const std::bad_alloc&) {
      result = E_OUTOFMEMORY;
    }
    // The next serial is above all existing ones, so this frees every unnamed entry, also after
    // running out of memory. Named variables stay for the next file.
    pdl::ReleaseTemporaries(pdl::NextSerial());
  }
  // Stays set when a later file compiles, so one failed file is enough to suppress the header.
  if (result != S_OK) g_state.failed = true;
  std::fflush(stdout);
  if (ownLock) DropCompileLock();
  return result;
}

void ReleasePdlTargetIndex() {
  const bool owned = OwnedByThisThread();
  // Called without an open compilation, this still takes the lock, so that the unlock at the end
  // has its match.
  if (!owned) TakeCompileLock();
  // Must come before the target is released, since it enumerates the target's components and
  // packages.
  pdl::WarnUnidentifiedFiles();
  if (g_state.target) g_state.target->Release();
  g_state.target = nullptr;
  // A compilation that failed writes nothing.
  if (g_state.hasHeader && !g_state.failed) pdl::WriteGuidHeader(g_state.headerName);
  // Must follow the header, which is written from the named entries still in the list.
  FreeAll();
  g_state.hasHeader = false;
  g_state.headerName.clear();
  g_state.failed = false;
  g_state.objects.clear();
  DropCompileLock();
}

void PdlReportError(const char* text, HRESULT hr) {
  ++g_state.errors;
  const pdl::Position& pos = g_state.position;
  // Counts back from the token's last column to its first: a three-character token at column 12
  // gives 12 - 3 + 1 = 10. A token longer than the column would give a negative number, which
  // becomes 0.
  int column = pos.column - int(pos.token.size()) + 1;
  if (column < 0) column = 0;
  if (hr == 0)
    std::printf("Error: %s (around %d:%d) (symbol: %s)\n", text ? text : "", pos.line, column, pos.token.c_str());
  else
    std::printf("Error: %s (around %d:%d) (hr=0x%lx) (symbol: %s)\n", text ? text : "", pos.line, column,
                static_cast<unsigned long>(static_cast<uint32_t>(hr)), pos.token.c_str());
  std::fflush(stdout);
}
