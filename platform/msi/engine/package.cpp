// The package file: its tables, the checks of what they hold, its reader
// and its writer.
#include "platform/msi/engine/package.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

#include "platform/crypto/sealing.h"
#include "platform/msi/engine/formatting.h"
#include "platform/nls/nls.h"

namespace {

// ---- the tables ----

const std::vector<PackageTable> kTables = {
    {"Property", {{"Property", "TEXT"}, {"Value", "TEXT"}, {"Registry", "TEXT"}, {"Hidden", "INTEGER"}}},
    {"Directory", {{"Directory", "TEXT"}, {"Path", "TEXT"}, {"Mode", "INTEGER"}, {"Condition", "TEXT"}}},
    {"File",
     {{"File", "TEXT"},
      {"Directory", "TEXT"},
      {"Name", "TEXT"},
      {"Mode", "INTEGER"},
      {"SHA256", "TEXT"},
      {"Data", "BLOB"}}},
    {"Binary", {{"Binary", "TEXT"}, {"SHA256", "TEXT"}, {"Data", "BLOB"}}},
    {"SelfReg", {{"File", "TEXT"}, {"Register", "INTEGER"}, {"Unregister", "INTEGER"}}},
    {"Exec",
     {{"Exec", "TEXT"},
      {"Phase", "TEXT"},
      {"Sequence", "INTEGER"},
      {"Program", "TEXT"},
      {"Arguments", "TEXT"},
      {"Rollback", "TEXT"}}},
    {"Account",
     {{"Account", "TEXT"}, {"Name", "TEXT"}, {"Password", "TEXT"}, {"Groups", "TEXT"}, {"Hidden", "INTEGER"}}},
    {"ServiceControl", {{"ServiceControl", "TEXT"}, {"Phase", "TEXT"}, {"Name", "TEXT"}, {"Event", "TEXT"}}},
    {"CustomAction",
     {{"Action", "TEXT"},
      {"Kind", "TEXT"},
      {"Source", "TEXT"},
      {"Target", "TEXT"},
      {"Run", "TEXT"},
      {"Stops", "INTEGER"},
      {"Data", "TEXT"},
      {"Hidden", "INTEGER"}}},
    {"InstallSequence", {{"Sequence", "INTEGER"}, {"Action", "TEXT"}, {"Condition", "TEXT"}}},
    {"RemoveSequence", {{"Sequence", "INTEGER"}, {"Action", "TEXT"}, {"Condition", "TEXT"}}},
};

// The steps an InstallSequence may name besides custom actions. CheckSequence accepts only this
// list for an install, so a step such as RemoveFiles in the InstallSequence table is refused,
// while ExecPrograms and ControlServices stand in both lists.
constexpr std::u16string_view kInstallActions[] = {u"CreateFolders", u"InstallFiles",   u"CreateAccounts",
                                                   u"SelfRegModules", u"ExecPrograms", u"ControlServices"};
constexpr std::u16string_view kRemoveActions[] = {u"RemoveFiles",      u"RemoveFolders", u"RemoveAccounts",
                                                  u"SelfUnregModules", u"ExecPrograms",  u"ControlServices"};

// Serves the messages of the checks and, through Writer::T, the text values that EachRow hands on,
// so a change here alters what packages store as well as what errors say.
std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Replacing(text); }

// Lets CheckSequence put sequence numbers through Checker::Unique, which compares UTF-16 keys. The
// digits and the minus sign are ASCII, so widening each char is enough.
std::u16string NumberText(int64_t n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Two lowercase digits for each byte, high half first: the byte 0xA7 gives digits[10] and
// digits[7], "a7". The loop variable is unsigned because a signed char from 0x80 up would be
// negative and index before the table.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The reverse of Hex, taking capitals too: "9F" gives 9 * 16 + 15 = 159. An odd length or a
// foreign character answers false, and `bytes` may then hold the part already decoded. Empty text
// succeeds with no bytes, so a caller that needs a digest has to check the length itself.
bool FromHex(std::string_view text, std::string* bytes) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *bytes += char(hi * 16 + lo);
  }
  return true;
}

// The raw 32 bytes, not hex. A failing hash gives an empty string, which is why Checker::Payload
// looks at the length of the expected digest before it compares.
std::string Sha256Of(std::string_view bytes) {
  BYTE digest[kSha256Bytes];
  if (!CryptoSha256(bytes, digest)) return {};
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// ---- the checks ----

class Checker {
 public:
  // Collects the verdict on a whole package. Failure is sticky: once a check has failed, ok()
  // stays false whatever passes later, so a caller may go on after a failed check and ask at the
  // end. `why` may be null, and otherwise has to outlive the checker.
  explicit Checker(std::string* why) : why_(why) {}
  bool Fail(const std::string& what) {
    // Only the first failure writes the reason; later ones are often consequences of it and would
    // hide the cause.
    if (ok_ && why_) *why_ = what;
    ok_ = false;
    return false;
  }
  bool ok() const { return ok_; }

  // No control character, bounded.
  bool Text(const char* where, std::u16string_view text, size_t limit = kMaxTextUnits) {
    // The limit counts UTF-16 units, so a character outside the basic plane takes two of it.
    if (text.size() > limit) return Fail(std::string(where) + " is too long");
    for (char16_t c : text) {
      // Tabs and line breaks fall under this as well, so a text value that passed stays on one
      // line.
      if (c < 0x20 || c == 0x7F) return Fail(std::string(where) + " holds a control character");
    }
    return true;
  }
  bool Key(const char* where, std::u16string_view key) {
    if (!IsPropertyName(key)) return Fail(std::string(where) + " \"" + Utf8(key) + "\" is no name");
    return true;
  }
  bool Condition(const char* where, std::u16string_view condition) {
    if (!Text(where, condition)) return false;
    bool holds = false;
    std::string reason;
    // Conditions are evaluated here only to find out whether they can be parsed: each property
    // reads as empty and the outcome in `holds` is dropped. A malformed condition is thereby
    // refused before a run starts and not in the middle of its sequence.
    if (EvaluateCondition(condition, [](std::u16string_view) { return std::u16string(); }, &holds, &reason) !=
        ERROR_SUCCESS)
      return Fail(std::string(where) + ": " + reason);
    return true;
  }
  bool Mode(const char* where, uint32_t mode) {
    // 07777 is the nine permission bits plus set-user-ID, set-group-ID and sticky; bits beyond
    // these, such as a file type, are refused.
    if (mode > 07777) return Fail(std::string(where) + " has no file mode");
    return true;
  }
  template <typename Rows, typename KeyOf>
  bool Unique(const char* table, const Rows& rows, KeyOf keyOf) {
    // `keyOf` decides what counts as equal. It may return a stored key or one built for the
    // purpose, as the folder-and-name check of the files does; the set keeps its own copies, so a
    // temporary is fine.
    std::set<std::u16string> seen;
    for (const auto& row : rows) {
      if (!seen.insert(keyOf(row)).second) return Fail(std::string(table) + " holds \"" + Utf8(keyOf(row)) + "\" twice");
    }
    return true;
  }
  // Checks one embedded file or module: size first, then the digest's length, then the digest
  // itself, so that nothing over the limit gets hashed. The bytes and the digest are both raw
  // here; the hex form exists only in the database.
  bool Payload(const char* where, std::u16string_view key, const std::string& sha256, const std::string& bytes,
               uint64_t limit) {
    const std::string place = std::string(where) + " \"" + Utf8(key) + "\"";
    if (bytes.size() > limit) return Fail(place + " is too large");
    // This has to come before the comparison below: Sha256Of answers an empty string when hashing
    // fails, and an empty expected digest would equal it.
    if (sha256.size() != kSha256Bytes) return Fail(place + " has no SHA-256");
    if (Sha256Of(bytes) != sha256) return Fail(place + ": its bytes do not match its SHA-256");
    return true;
  }

 private:
  std::string* why_;
  bool ok_ = true;
};

// One relative name: no separator, drive, wildcard or control character,
// not "." or "..", no trailing dot or blank.
bool IsRelativeName(std::u16string_view name) {
  // The length counts UTF-16 units. Refusing separators and ".." keeps a file inside the folder
  // its row names, since the name can then be only one path component.
  if (name.empty() || name.size() > kMaxFileNameUnits) return false;
  if (name == u"." || name == u"..") return false;
  // Windows drops trailing dots and blanks from a name, so "a.txt." and "a.txt" would mean the
  // same file while the duplicate check sees two.
  if (name.back() == u'.' || name.back() == u' ') return false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
      return false;
  }
  return true;
}

// The form is {8-4-4-4-12}: 32 hex digits, 4 dashes and 2 braces make 38 characters. With the
// opening brace at 0 and the first group at 1 to 8, the dashes fall on 9, 14, 19 and 24. Capital
// and small digits both pass.
bool IsBracedGuid(std::u16string_view text) {
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char16_t c = text[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
      return false;
  }
  return true;
}

// "KEY\VALUE": no empty part.
bool IsRegistryPlace(std::u16string_view text) {
  // An empty place is allowed and means that the property names no registry value; the other
  // places need at least one backslash, so that there is a key as well as a value name.
  if (text.empty()) return true;
  if (text.find(u'\\') == std::u16string_view::npos) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(u'\\', start);
    // A part is empty when it ends where it starts. For "A\" the separator at 1 moves `start` to
    // 2, which is the text's size, so the missing value name is caught here; "\A" fails at once
    // with start 0 and end 0, and "A\\B" fails on its second part.
    if ((end == std::u16string_view::npos ? text.size() : end) == start) return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

// Entry points are limited to ASCII letters, digits and underscores, up to 255 of them and not
// starting with a digit: the shape of a plain C identifier. Decorated C++ names and ordinals such
// as "#1" do not pass.
bool IsExportName(std::u16string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char16_t c : name) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
      return false;
  }
  return !(name[0] >= u'0' && name[0] <= u'9');
}

bool IsAccountName(std::u16string_view name) {
  if (name.empty() || name.size() > 20) return false;
  for (char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"\"/\\[]:;|=,+*?<>").find(c) != std::u16string_view::npos) return false;
  }
  return true;
}

// Checks one of the two sequences. It needs the custom actions to have been checked already,
// because CheckPackage refuses those named like an action of the installer; after that a step's
// name can mean only one thing.
bool CheckSequence(Checker& check, const Package& package, const std::vector<PackageStep>& steps, const char* table,
                   bool install) {
  // Two steps with one number would have no defined order between them, so a number may occur once
  // per sequence.
  if (!check.Unique(table, steps, [](const PackageStep& s) { return NumberText(s.sequence); })) return false;
  // An action can stand in a sequence once only, though the same custom action may appear in both
  // sequences.
  if (!check.Unique(table, steps, [](const PackageStep& s) { return s.action; })) return false;
  for (const PackageStep& step : steps) {
    const bool standard = install ? IsInstallStandardAction(step.action) : IsRemoveStandardAction(step.action);
    // The lookup is exact, including case: "installfiles" is neither the standard action nor,
    // unless the package defines it, a custom one.
    if (!standard && !package.FindCustomAction(step.action))
      return check.Fail(std::string(table) + " runs \"" + Utf8(step.action) + "\", which is no action here");
    if (!check.Condition(table, step.condition)) return false;
  }
  return true;
}

}  // namespace

// The order of these tables is part of the code's contract: ReadTables and EachRow address them by
// position, and the order of columns is the order in which Row takes values and Writer::Insert
// binds them. A table put in the middle shifts each index behind it in both functions.
const std::vector<PackageTable>& PackageTables() { return kTables; }

bool IsInstallStandardAction(std::u16string_view action) {
  return std::find(std::begin(kInstallActions), std::end(kInstallActions), action) != std::end(kInstallActions);
}

bool IsRemoveStandardAction(std::u16string_view action) {
  return std::find(std::begin(kRemoveActions), std::end(kRemoveActions), action) != std::end(kRemoveActions);
}

namespace {

// A linear search that gives a pointer into the vector itself, or null when nothing matches. The
// pointer holds only as long as the package's vector is neither changed nor destroyed. With
// duplicate keys the first row wins, but CheckPackage refuses those. The callers' lambdas return
// references so that no key is copied per row.
template <typename Rows, typename Key>
auto FindIn(const Rows& rows, std::u16string_view key, Key keyOf) -> decltype(&rows[0]) {
  for (const auto& row : rows) {
    if (keyOf(row) == key) return &row;
  }
  return nullptr;
}

}  // namespace

const PackageProperty* Package::FindProperty(std::u16string_view name) const {
  return FindIn(properties, name, [](const PackageProperty& p) -> const std::u16string& { return p.name; });
}
const PackageDirectory* Package::FindDirectory(std::u16string_view key) const {
  return FindIn(directories, key, [](const PackageDirectory& d) -> const std::u16string& { return d.key; });
}
const PackageFile* Package::FindFile(std::u16string_view key) const {
  return FindIn(files, key, [](const PackageFile& f) -> const std::u16string& { return f.key; });
}
const PackageBinary* Package::FindBinary(std::u16string_view name) const {
  return FindIn(binaries, name, [](const PackageBinary& b) -> const std::u16string& { return b.name; });
}
const PackageCustomAction* Package::FindCustomAction(std::u16string_view action) const {
  return FindIn(customActions, action, [](const PackageCustomAction& a) -> const std::u16string& { return a.action; });
}

// Works on the tables in an order that later checks rely on: folders before the files that lie in
// them, files before SelfReg, modules before the custom actions that call into them, and the
// sequences last. OpenPackage runs it on what it read and WritePackage on what it is about to
// write, so both ends hold to one set of rules.
DWORD CheckPackage(const Package& package, std::string* why) {
  Checker check(why);
  // Turns the checker's sticky state into the answer. This is why results of `Unique` can be
  // dropped below: a duplicate found there still makes a later `done()` answer
  // ERROR_INSTALL_FAILURE.
  auto done = [&] { return check.ok() ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE; };
  auto refuse = [&](const std::string& what) {
    check.Fail(what);
    return done();
  };
  // Sums files and modules together, in 64 bits, against the limit for the whole package; the
  // limit for a single payload is applied separately.
  uint64_t payload = 0;

  check.Unique("Property", package.properties, [](const PackageProperty& p) { return p.name; });
  for (const PackageProperty& p : package.properties) {
    if (!check.Key("Property", p.name) || !check.Text("a property's value", p.value)) return done();
    if (!check.Text("a property's registry place", p.registry) || !IsRegistryPlace(p.registry))
      return check.Fail("the registry place of \"" + Utf8(p.name) + "\" is not KEY\\VALUE");
  }
  const PackageProperty* product = package.FindProperty(u"ProductCode");
  // The product code names the registry key of the installation's record, one key per product, so
  // a package without a well-formed one could not be found again for its removal.
  if (!product || !IsBracedGuid(product->value)) return refuse("ProductCode is not a braced GUID");

  check.Unique("Directory", package.directories, [](const PackageDirectory& d) { return d.key; });
  for (const PackageDirectory& d : package.directories) {
    if (!check.Key("Directory", d.key) || !check.Text("a folder's path", d.path) || !check.Mode("a folder", d.mode) ||
        !check.Condition("a folder's condition", d.condition))
      return done();
    if (d.path.empty()) return refuse("the folder \"" + Utf8(d.key) + "\" has no path");
  }

  check.Unique("File", package.files, [](const PackageFile& f) { return f.key; });
  // Two files must not land on one path. Lowercasing the name makes "ReadMe.txt" and "README.TXT"
  // in the folder Docs both "Docs\readme.txt", so they collide as they would under Windows'
  // case-insensitive names. Two folder keys that lead to the same path are not compared here.
  check.Unique("File", package.files, [](const PackageFile& f) { return f.directory + u"\\" + U16Lower(f.name); });
  for (const PackageFile& f : package.files) {
    if (!check.Key("File", f.key) || !check.Mode("a file", f.mode)) return done();
    if (!IsRelativeName(f.name))
      return refuse("the file \"" + Utf8(f.key) + "\" is named \"" + Utf8(f.name) + "\", no relative name");
    if (!package.FindDirectory(f.directory))
      return refuse("the file \"" + Utf8(f.key) + "\" lies in no folder of the package");
    // Hashes the file's whole content, so checking a package costs time in proportion to its
    // payloads.
    if (!check.Payload("the file", f.key, f.sha256, f.bytes, kMaxPayloadBytes)) return done();
    payload += f.bytes.size();
  }

  check.Unique("Binary", package.binaries, [](const PackageBinary& b) { return b.name; });
  for (const PackageBinary& b : package.binaries) {
    if (!check.Key("Binary", b.name) || !check.Payload("the module", b.name, b.sha256, b.bytes, kMaxPayloadBytes))
      return done();
    payload += b.bytes.size();
  }
  // Comes after both loops because only then is the sum complete.
  if (payload > kMaxPackageBytes) return refuse("the payloads are too large");

  check.Unique("SelfReg", package.selfRegs, [](const PackageSelfReg& s) { return s.file; });
  for (const PackageSelfReg& s : package.selfRegs) {
    // SelfReg refers to a file by its key in the File table, not by the name the file gets on
    // disk.
    if (!package.FindFile(s.file))
      return refuse("SelfReg names \"" + Utf8(s.file) + "\", no file of the package");
  }

  check.Unique("Exec", package.execs, [](const PackageExec& e) { return e.key; });
  for (const PackageExec& e : package.execs) {
    // Program, arguments and rollback are checked as text only; an empty rollback is accepted, a
    // missing program is not.
    if (!check.Key("Exec", e.key) || !check.Text("a program", e.program) || !check.Text("arguments", e.arguments) ||
        !check.Text("arguments", e.rollback))
      return done();
    if (e.program.empty()) return refuse("the program of \"" + Utf8(e.key) + "\" is missing");
  }

  check.Unique("Account", package.accounts, [](const PackageAccount& a) { return a.key; });
  for (const PackageAccount& a : package.accounts) {
    // The account row names the property that supplies the password and not the password itself.
    // Only the form of that name is checked; whether the Property table has such a row is not
    // asked.
    if (!check.Key("Account", a.key) || !check.Key("an account's password property", a.passwordProperty) ||
        !check.Text("an account's groups", a.groups))
      return done();
    if (!IsAccountName(a.name)) return refuse("\"" + Utf8(a.name) + "\" is no account name");
  }

  check.Unique("ServiceControl", package.serviceControls, [](const PackageServiceControl& s) { return s.key; });
  for (const PackageServiceControl& s : package.serviceControls) {
    // 256 characters is the Windows limit for a service's name, and the slashes refused below are
    // the characters Windows does not allow in one.
    if (!check.Key("ServiceControl", s.key) || !check.Text("a service's name", s.name, 256)) return done();
    if (s.name.empty() || s.name.find_first_of(u"\\/") != std::u16string::npos)
      return refuse("\"" + Utf8(s.name) + "\" is no service name");
  }

  check.Unique("CustomAction", package.customActions, [](const PackageCustomAction& a) { return a.action; });
  for (const PackageCustomAction& a : package.customActions) {
    if (!check.Key("CustomAction", a.action) || !check.Text("an action's target", a.target) ||
        !check.Text("an action's data", a.data))
      return done();
    // Both lists are consulted whichever sequence uses the action. Otherwise a custom action
    // called RemoveFiles could stand in the install sequence and mean something else in the remove
    // sequence.
    if (IsInstallStandardAction(a.action) || IsRemoveStandardAction(a.action))
      return refuse("\"" + Utf8(a.action) + "\" is the name of an action of the installer's own");
    // The kind decides what `source` and `target` mean. For a call they are a module in the Binary
    // table and an entry point in it; for the other kind, `source` is the property to set and
    // `target` is held to no more than the general text rules.
    if (a.kind == PackageCustomAction::Kind::Call) {
      if (!package.FindBinary(a.source))
        return refuse("the action \"" + Utf8(a.action) + "\" calls into no module of the package");
      if (!IsExportName(a.target))
        return refuse("the action \"" + Utf8(a.action) + "\" names no entry point");
    } else {
      if (!check.Key("the property an action sets", a.source)) return done();
      // Properties are set while the first pass evaluates conditions and writes the script. A
      // deferred or rollback action runs from the finished script, too late for a new property
      // value to affect it.
      if (a.run != PackageCustomAction::Run::Immediate)
        return refuse("the action \"" + Utf8(a.action) + "\" sets a property, which only runs at once");
    }
  }

  if (!CheckSequence(check, package, package.installSequence, "InstallSequence", true)) return done();
  // The result needs no test, since `done()` on the next line reads the same failure from the
  // checker.
  CheckSequence(check, package, package.removeSequence, "RemoveSequence", false);
  return done();
}

// ---- the reader ----

namespace {

// Owns a connection and closes it when the scope ends. SQLite usually hands out a handle even when
// opening fails, and that handle has to be closed too, so the destructor covers the early returns
// as well; closing null does nothing.
class Db {
 public:
  ~Db() { sqlite3_close_v2(db_); }
  sqlite3* db_ = nullptr;
};

// One prepared statement, finalized with its scope. Copying is forbidden because two owners would
// finalize the same statement twice.
class Query {
 public:
  // A failed prepare is kept and not reported here: Step() then returns that code each time, so
  // callers handle bad SQL and a failing read in one place. The statement is null in that case,
  // which sqlite3_finalize accepts.
  Query(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  // SQLITE_ROW, SQLITE_DONE or the failure.
  int Step() { return rc_ == SQLITE_OK ? sqlite3_step(stmt_) : rc_; }
  int Type(int column) const { return sqlite3_column_type(stmt_, column); }
  int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  // Copies a column out, because SQLite's pointer is valid only until the next step or a
  // conversion of that column. The length is asked for after the pointer, since fetching text may
  // convert the value and change its size. Using the length also keeps zero bytes inside a value.
  // NULL and empty values both come back as an empty string.
  std::string Bytes(int column) const {
    const void* p = Type(column) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, column)
                                                : static_cast<const void*>(sqlite3_column_text(stmt_, column));
    const int n = sqlite3_column_bytes(stmt_, column);
    return p && n > 0 ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
  }
  sqlite3_stmt* stmt_ = nullptr;

 private:
  int rc_;
};

// Quotes a table or column name, as some of the format's names, Action and Groups for instance,
// are also SQLite keywords. Nothing inside the name is escaped, so it is meant only for the fixed
// names in kTables.
std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// The values of one row, taken in column order and checked as taken.
class Row {
 public:
  // Each getter moves on to the next column, so the caller has to take the values in the table's
  // column order and take none twice. SQLite lets a column hold a value of another type than the
  // declared one, hence the check on each value. After a failure the getters go on with harmless
  // defaults, and ReadRows drops the row through ok().
  Row(Query& query, const char* table, std::string* why) : query_(query), table_(table), why_(why) {}
  bool ok() const { return ok_; }

  std::u16string Text() {
    const int column = next_++;
    // The type is read before the value, because SQLite leaves the type undefined once a value has
    // been converted.
    const int type = query_.Type(column);
    // CheckSchema compares the names and types of columns but not their NOT NULL, so a NULL can
    // turn up; it counts as empty text here, as 0 in Integer and as no bytes in Blob.
    if (type == SQLITE_NULL) return {};
    std::u16string text;
    if (type != SQLITE_TEXT) {
      Fail(column, "is no text");
    } else if (!Utf8ToUtf16(query_.Bytes(column), &text)) {
      Fail(column, "is no UTF-8");
    } else if (text.size() > kMaxTextUnits) {
      Fail(column, "is too long");
      text.clear();
    }
    return text;
  }
  int64_t Integer() {
    const int column = next_++;
    if (query_.Type(column) == SQLITE_NULL) return 0;
    if (query_.Type(column) == SQLITE_INTEGER) return query_.Int(column);
    Fail(column, "is no integer");
    return 0;
  }
  bool Flag() {
    const int64_t value = Integer();
    // Integer() has already moved on, so the column to name in the message is the one before
    // `next_`.
    if (value != 0 && value != 1) Fail(next_ - 1, "is neither 0 nor 1");
    return value == 1;
  }
  uint32_t Mode() {
    const int64_t value = Integer();
    if (value < 0 || value > 07777) Fail(next_ - 1, "is no file mode");
    return uint32_t(value);
  }
  std::string Sha256() {
    // Remembered before Text() moves on, so that the message names the right column.
    const int column = next_;
    std::string bytes;
    std::string text;
    Utf16ToUtf8(Text(), &text);
    // 64 hex digits make the 32 raw bytes that PackageFile and PackageBinary keep. A NULL or empty
    // column fails on its length. When Text() has already failed the column, this test is skipped
    // and the earlier reason stands.
    if (ok_ && (text.size() != 64 || !FromHex(text, &bytes))) Fail(column, "is no SHA-256 in hex");
    return bytes;
  }
  std::string Blob() {
    const int column = next_++;
    const int type = query_.Type(column);
    if (type == SQLITE_NULL) return {};
    if (type != SQLITE_BLOB) {
      Fail(column, "is no blob");
      return {};
    }
    // Asked before Bytes() copies the blob, so an oversized one is refused without a second
    // allocation of its size.
    if (uint64_t(sqlite3_column_bytes(query_.stmt_, column)) > kMaxPayloadBytes) {
      Fail(column, "is too large");
      return {};
    }
    return query_.Bytes(column);
  }
  // One of the words, by its index.
  int Word(std::initializer_list<std::u16string_view> words) {
    const int column = next_;
    const std::u16string text = Text();
    int i = 0;
    for (std::u16string_view w : words) {
      if (text == w) return i;
      ++i;
    }
    Fail(column, "is none of its words");
    return 0;
  }

 private:
  // Builds "Table.Column what", for example "File.Mode is no file mode", looking the column's name
  // up by its position in kTables. As in Checker, only the first failure of a row is told.
  void Fail(int column, const char* what) {
    if (ok_ && why_) {
      const PackageColumn* c = nullptr;
      for (const PackageTable& t : kTables) {
        if (std::string(t.name) == table_) c = &t.columns[size_t(column)];
      }
      *why_ = std::string(table_) + "." + (c ? c->name : "?") + " " + what;
    }
    ok_ = false;
  }
  Query& query_;
  const char* table_;
  std::string* why_;
  bool ok_ = true;
  int next_ = 0;
};

// Reads every row of a table through `take`, which fills one entry.
template <typename Take>
DWORD ReadRows(sqlite3* db, const PackageTable& table, std::string* why, Take take) {
  // Names the columns explicitly, so their positions in the result follow kTables, which Row
  // counts on. The order by rowid makes rows come back in a stable order and not in one the query
  // planner picks.
  std::string sql = "SELECT ";
  for (size_t i = 0; i < table.columns.size(); ++i) sql += (i ? ", " : "") + Quoted(table.columns[i].name);
  sql += " FROM " + Quoted(table.name) + " ORDER BY rowid";
  Query query(db, sql);
  size_t rows = 0;
  int rc;
  while ((rc = query.Step()) == SQLITE_ROW) {
    // Counted before the row is read, so a table with too many rows stops at the first one over
    // the limit.
    if (++rows > kMaxRowsPerTable) {
      *why = std::string(table.name) + " has too many rows";
      return ERROR_INSTALL_FAILURE;
    }
    Row row(query, table.name, why);
    take(row);
    if (!row.ok()) return ERROR_INSTALL_FAILURE;
  }
  // A loop that ended for another reason than the end of the table means a damaged or unreadable
  // file; without this test a partly read table would pass for a complete one.
  if (rc != SQLITE_DONE) {
    *why = std::string(table.name) + " cannot be read: " + sqlite3_errstr(rc);
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

int64_t PragmaNumber(sqlite3* db, const char* pragma, int* rc) {
  Query query(db, std::string("PRAGMA ") + pragma);
  *rc = query.Step();
  if (*rc != SQLITE_ROW) return 0;
  *rc = SQLITE_OK;
  return query.Int(0);
}

// The schema is exactly the format's tables (with SQLite's own indexes of
// their keys), each with exactly its columns.
DWORD CheckSchema(sqlite3* db, std::string* why) {
  std::set<std::string> known, seen;
  for (const PackageTable& t : kTables) known.insert(t.name);
  {
    // The inner block ends this statement before the table_info queries start.
    Query query(db, "SELECT type, name, tbl_name FROM sqlite_schema");
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      const std::string type = query.Bytes(0), name = query.Bytes(1), table = query.Bytes(2);
      // Names are compared with their case. An index passes only with SQLite's own prefix and on a
      // known table, like "sqlite_autoindex_File_1" on File; views, triggers, other tables and
      // indexes made by hand all refuse the package.
      if (type == "table" && known.count(name)) {
        seen.insert(name);
      } else if (!(type == "index" && name.rfind("sqlite_autoindex_", 0) == 0 && known.count(table))) {
        *why = "the package holds the " + type + " \"" + name + "\", which is no part of the format";
        return ERROR_INSTALL_FAILURE;
      }
    }
    if (rc != SQLITE_DONE) {
      *why = std::string("the package's schema cannot be read: ") + sqlite3_errstr(rc);
      return ERROR_INSTALL_FAILURE;
    }
  }
  for (const PackageTable& t : kTables) {
    if (!seen.count(t.name)) {
      *why = std::string("the package has no table ") + t.name;
      return ERROR_INSTALL_FAILURE;
    }
    Query query(db, "PRAGMA table_info(" + Quoted(t.name) + ")");
    size_t i = 0;
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
      const std::string name = query.Bytes(1), type = query.Bytes(2);
      // table_info gives the column's name in field 1 and its declared type in field 2. The bound
      // on `i` comes first, since an extra column would otherwise index past the end. The type is
      // compared without regard to case, the name and the position exactly.
      if (i >= t.columns.size() || name != t.columns[i].name || sqlite3_stricmp(type.c_str(), t.columns[i].type)) {
        *why = std::string("the columns of ") + t.name + " are not the format's";
        return ERROR_INSTALL_FAILURE;
      }
      ++i;
    }
    // A table with too few columns ends the loop without a mismatch, so only the count shows what
    // is missing.
    if (rc != SQLITE_DONE || i != t.columns.size()) {
      *why = std::string("the columns of ") + t.name + " are not the format's";
      return ERROR_INSTALL_FAILURE;
    }
  }
  return ERROR_SUCCESS;
}

// "file:" and the path with every byte outside a few safe ones escaped.
std::string UriOf(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::string_view("/._-~").find(char(c)) != std::string_view::npos) {
      uri += char(c);
    } else {
      uri += '%';
      uri += digits[c >> 4];
      uri += digits[c & 15];
    }
  }
  return uri + "?immutable=1";
}

// Fills the package table by table and stops at the first table that fails. Each field is taken in
// a statement of its own, because Row hands out columns in call order and C++ does not fix the
// order in which function arguments are evaluated.
DWORD ReadTables(sqlite3* db, Package* p, std::string* why) {
  using Kind = PackageCustomAction::Kind;
  using Run = PackageCustomAction::Run;
  const auto& t = kTables;
  DWORD error = ERROR_SUCCESS;
  // Word gives 0 for "install" and 1 for "remove", so the index serves directly as the condition.
  auto phase = [](Row& r) { return r.Word({u"install", u"remove"}) ? PackagePhase::Remove : PackagePhase::Install; };
  auto step = [](Row& r, std::vector<PackageStep>* steps) {
    PackageStep s;
    s.sequence = r.Integer();
    s.action = r.Text();
    s.condition = r.Text();
    steps->push_back(std::move(s));
  };
  if (!error) error = ReadRows(db, t[0], why, [&](Row& r) {
    PackageProperty v;
    v.name = r.Text();
    v.value = r.Text();
    v.registry = r.Text();
    v.hidden = r.Flag();
    p->properties.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[1], why, [&](Row& r) {
    PackageDirectory v;
    v.key = r.Text();
    v.path = r.Text();
    v.mode = r.Mode();
    v.condition = r.Text();
    p->directories.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[2], why, [&](Row& r) {
    PackageFile v;
    v.key = r.Text();
    v.directory = r.Text();
    v.name = r.Text();
    v.mode = r.Mode();
    v.sha256 = r.Sha256();
    v.bytes = r.Blob();
    p->files.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[3], why, [&](Row& r) {
    PackageBinary v;
    v.name = r.Text();
    v.sha256 = r.Sha256();
    v.bytes = r.Blob();
    p->binaries.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[4], why, [&](Row& r) {
    PackageSelfReg v;
    v.file = r.Text();
    v.registerOnInstall = r.Flag();
    v.unregisterOnRemove = r.Flag();
    p->selfRegs.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[5], why, [&](Row& r) {
    PackageExec v;
    v.key = r.Text();
    v.phase = phase(r);
    v.sequence = r.Integer();
    v.program = r.Text();
    v.arguments = r.Text();
    v.rollback = r.Text();
    p->execs.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[6], why, [&](Row& r) {
    PackageAccount v;
    v.key = r.Text();
    v.name = r.Text();
    v.passwordProperty = r.Text();
    v.groups = r.Text();
    v.hidden = r.Flag();
    p->accounts.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[7], why, [&](Row& r) {
    PackageServiceControl v;
    v.key = r.Text();
    v.phase = phase(r);
    v.name = r.Text();
    v.start = r.Word({u"start", u"stop"}) == 0;
    p->serviceControls.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[8], why, [&](Row& r) {
    PackageCustomAction v;
    v.action = r.Text();
    v.kind = r.Word({u"call", u"set"}) ? Kind::Set : Kind::Call;
    v.source = r.Text();
    v.target = r.Text();
    // The word's index is cast straight to the enumeration, so the words must stay in the order of
    // Run's enumerators.
    v.run = Run(r.Word({u"immediate", u"deferred", u"rollback"}));
    v.stops = r.Flag();
    v.data = r.Text();
    v.hidden = r.Flag();
    p->customActions.push_back(std::move(v));
  });
  if (!error) error = ReadRows(db, t[9], why, [&](Row& r) { step(r, &p->installSequence); });
  if (!error) error = ReadRows(db, t[10], why, [&](Row& r) { step(r, &p->removeSequence); });
  return error;
}

}  // namespace

// Goes from cheap checks to costly ones: file type and size, the database's identifying numbers,
// its structure, the schema, the rows, and last the rules of CheckPackage. On failure the caller
// gets an empty package, not a partly filled one, and a reason if it passed `why`.
DWORD OpenPackage(const std::string& nativePath, Package* package, std::string* why) {
  std::string ignored;
  // With a stand-by string in place, the code below and the functions it calls can write a reason
  // without testing for null.
  if (!why) why = &ignored;
  *package = Package();
  struct stat st {};
  if (stat(nativePath.c_str(), &st) != 0) {
    *why = "the package cannot be found";
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  // Directories, pipes and devices are refused here, before SQLite opens the path; stat follows
  // symbolic links, so a link to a regular file is accepted.
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxPackageBytes) {
    *why = S_ISREG(st.st_mode) ? "the package is too large" : "the package is no file";
    return ERROR_INSTALL_FAILURE;
  }
  Db db;
  if (sqlite3_open_v2(UriOf(nativePath).c_str(), &db.db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    *why = "the package cannot be opened";
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  // The connection is restricted before any table of the file is queried: no triggers, views or
  // loaded extensions, and a schema that cannot bring in functions SQLite does not regard as
  // harmless.
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  // With this off, a double-quoted name that matches no column is an error. SQLite would otherwise
  // take it as a string literal, and a missing column would read as its own name on each row.
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db.db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_limit(db.db_, SQLITE_LIMIT_LENGTH, int(kMaxPayloadBytes));
  sqlite3_limit(db.db_, SQLITE_LIMIT_SQL_LENGTH, 100000);
  sqlite3_limit(db.db_, SQLITE_LIMIT_COLUMN, 64);
  sqlite3_limit(db.db_, SQLITE_LIMIT_EXPR_DEPTH, 64);
  sqlite3_limit(db.db_, SQLITE_LIMIT_ATTACHED, 0);
  // cell_size_check makes SQLite test the structure of pages as they are loaded. Without memory
  // mapping, a failing read comes back as an error code and not as a signal that ends the process.
  sqlite3_exec(db.db_, "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0", nullptr, nullptr, nullptr);

  int rc = SQLITE_OK;
  const int64_t application = PragmaNumber(db.db_, "application_id", &rc);
  const int64_t version = rc == SQLITE_OK ? PragmaNumber(db.db_, "user_version", &rc) : 0;
  if (rc != SQLITE_OK || application != kPackageApplicationId || version != kPackageFormatVersion) {
    *why = rc != SQLITE_OK ? std::string("the file is no package: ") + sqlite3_errstr(rc)
                           : "the file is no package of this format";
    return ERROR_INSTALL_FAILURE;
  }
  {
    Query check(db.db_, "PRAGMA quick_check");
    // quick_check answers the single row "ok" for a consistent database and rows describing
    // problems otherwise, so the first row is enough. It runs before any table's rows are read.
    if (check.Step() != SQLITE_ROW || check.Bytes(0) != "ok") {
      *why = "the package's database does not hold together";
      return ERROR_INSTALL_FAILURE;
    }
  }
  DWORD error = CheckSchema(db.db_, why);
  if (!error) error = ReadTables(db.db_, package, why);
  auto bySequence = [](const PackageStep& a, const PackageStep& b) { return a.sequence < b.sequence; };
  // Rows arrive by rowid; a run needs them by number. Sorting a package whose reading failed does
  // no harm, as it is emptied below.
  std::stable_sort(package->installSequence.begin(), package->installSequence.end(), bySequence);
  std::stable_sort(package->removeSequence.begin(), package->removeSequence.end(), bySequence);
  // Unlike steps, programs may share a number, and the stable sort then keeps them in the table's
  // order. Both phases are sorted together, which leaves each phase in order within itself.
  std::stable_sort(package->execs.begin(), package->execs.end(),
                   [](const PackageExec& a, const PackageExec& b) { return a.sequence < b.sequence; });
  if (!error) error = CheckPackage(*package, why);
  if (error) *package = Package();
  return error;
}

// ---- the writer ----

namespace {

// Writes through a connection it does not own and keeps the first error, which WritePackage
// reports after the connection has been closed.
class Writer {
 public:
  explicit Writer(sqlite3* db) : db_(db) {}
  bool Exec(const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec runs all statements of the text in turn and stops at the first that fails. The
    // message it allocates has to be given back with sqlite3_free, which accepts null.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error_.empty()) error_ = message ? message : "cannot write";
    sqlite3_free(message);
    return false;
  }
  // One row: texts, integers and blobs by the column types.
  struct Value {
    // Says which member counts: `number` for Integer, `bytes` for Text and Blob.
    // PrintPackageTables goes by it too.
    enum { Text, Integer, Blob } kind;
    std::string bytes;
    int64_t number = 0;
  };
  static Value T(std::u16string_view text) { return {Value::Text, Utf8(text), 0}; }
  // For text that is already single-byte, such as a digest in hex, so it needs no conversion.
  static Value A(const std::string& ascii) { return {Value::Text, ascii, 0}; }
  static Value I(int64_t n) { return {Value::Integer, {}, n}; }
  static Value B(const std::string& bytes) { return {Value::Blob, bytes, 0}; }
  // Binds the values by position without naming columns, so there must be exactly one per column,
  // in the table's order; SQLite refuses the row otherwise.
  bool Insert(const PackageTable& table, const std::vector<Value>& values) {
    std::string sql = "INSERT INTO " + Quoted(table.name) + " VALUES (";
    for (size_t i = 0; i < values.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    // If the statement cannot be prepared, the binds below fail without effect and Step() returns
    // the prepare error, so one test after it is enough.
    Query query(db_, sql);
    for (size_t i = 0; i < values.size(); ++i) {
      const Value& v = values[i];
      const int index = int(i + 1);
      // SQLite counts parameters from 1. Empty text and blobs are bound with a non-null pointer
      // and length 0, so they are stored as empty values and not as NULL, which the NOT NULL
      // columns would refuse.
      if (v.kind == Value::Integer) sqlite3_bind_int64(query.stmt_, index, v.number);
      else if (v.kind == Value::Text) sqlite3_bind_text64(query.stmt_, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      else sqlite3_bind_blob64(query.stmt_, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
    }
    const int rc = query.Step();
    if (rc == SQLITE_DONE) return true;
    if (error_.empty()) error_ = std::string(table.name) + ": " + sqlite3_errmsg(db_);
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  sqlite3* db_;
  std::string error_;
};

// The names and types come from kTables, so CheckSchema accepts what this makes. SelfReg, for
// example, becomes CREATE TABLE "SelfReg" ("File" TEXT NOT NULL PRIMARY KEY, "Register" INTEGER
// NOT NULL, "Unregister" INTEGER NOT NULL).
std::string CreateStatement(const PackageTable& table) {
  std::string sql = "CREATE TABLE " + Quoted(table.name) + " (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    sql += (i ? ", " : "") + Quoted(table.columns[i].name) + " " + table.columns[i].type + " NOT NULL";
    // The first column of each table is its key. For a TEXT key SQLite adds an automatic index,
    // the kind CheckSchema lets through; an INTEGER key, as in the sequences, becomes the rowid
    // itself and needs none.
    if (i == 0) sql += " PRIMARY KEY";
  }
  return sql + ")";
}

// The words here and in the two functions below must match those that ReadTables passes to Word,
// or a written package could not be read back.
const char16_t* PhaseWord(PackagePhase phase) { return phase == PackagePhase::Install ? u"install" : u"remove"; }
const char16_t* KindWord(PackageCustomAction::Kind kind) {
  return kind == PackageCustomAction::Kind::Call ? u"call" : u"set";
}
const char16_t* RunWord(PackageCustomAction::Run run) {
  switch (run) {
    case PackageCustomAction::Run::Deferred:
      return u"deferred";
    case PackageCustomAction::Run::Rollback:
      return u"rollback";
    case PackageCustomAction::Run::Immediate:
      break;
  }
  return u"immediate";
}

// Every row of the package as the values of its table's columns, table by
// table in the format's order: what the writer inserts and the printer shows.
template <typename Visit>
void EachRow(const Package& p, Visit visit) {
  using W = Writer;
  const auto& t = kTables;
  // The values stand in the order of the table's columns, the same order in which ReadTables takes
  // them; a new column has to be added in both places and in kTables. Flags turn into 1 and 0, as
  // Row::Flag expects.
  for (const auto& v : p.properties) visit(t[0], {W::T(v.name), W::T(v.value), W::T(v.registry), W::I(v.hidden)});
  for (const auto& v : p.directories) visit(t[1], {W::T(v.key), W::T(v.path), W::I(v.mode), W::T(v.condition)});
  for (const auto& v : p.files) {
    visit(t[2], {W::T(v.key), W::T(v.directory), W::T(v.name), W::I(v.mode), W::A(Hex(v.sha256)),
                 W::B(v.bytes)});
  }
  for (const auto& v : p.binaries) visit(t[3], {W::T(v.name), W::A(Hex(v.sha256)), W::B(v.bytes)});
  for (const auto& v : p.selfRegs) visit(t[4], {W::T(v.file), W::I(v.registerOnInstall), W::I(v.unregisterOnRemove)});
  // Programs go out in the order of the vector, which OpenPackage has sorted; only the steps are
  // sorted here.
  for (const auto& v : p.execs) {
    visit(t[5], {W::T(v.key), W::T(PhaseWord(v.phase)), W::I(v.sequence), W::T(v.program), W::T(v.arguments),
                 W::T(v.rollback)});
  }
  for (const auto& v : p.accounts) {
    visit(t[6], {W::T(v.key), W::T(v.name), W::T(v.passwordProperty), W::T(v.groups), W::I(v.hidden)});
  }
  for (const auto& v : p.serviceControls) {
    visit(t[7], {W::T(v.key), W::T(PhaseWord(v.phase)), W::T(v.name), W::T(v.start ? u"start" : u"stop")});
  }
  for (const auto& v : p.customActions) {
    visit(t[8], {W::T(v.action), W::T(KindWord(v.kind)), W::T(v.source), W::T(v.target), W::T(RunWord(v.run)),
                 W::I(v.stops), W::T(v.data), W::I(v.hidden)});
  }
  // The steps by their numbers, as a run takes them.
  auto bySequence = [](std::vector<PackageStep> steps) {
    std::stable_sort(steps.begin(), steps.end(),
                     [](const PackageStep& a, const PackageStep& b) { return a.sequence < b.sequence; });
    return steps;
  };
  for (const auto& v : bySequence(p.installSequence)) visit(t[9], {W::I(v.sequence), W::T(v.action), W::T(v.condition)});
  for (const auto& v : bySequence(p.removeSequence)) visit(t[10], {W::I(v.sequence), W::T(v.action), W::T(v.condition)});
}

}  // namespace

// Builds the package under a temporary name and renames it into place, so the target path holds
// either its former content or the complete new package. A package that CheckPackage refuses is
// not written, and nothing on disk is touched for it.
DWORD WritePackage(const Package& package, const std::string& nativePath, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  if (const DWORD error = CheckPackage(package, why)) return error;
  // Lies in the same folder as the target, since rename replaces a file in one step only within
  // one file system.
  const std::string temporary = nativePath + ".new";
  // A leftover from an interrupted run would otherwise be opened as it is, and creating the tables
  // in it would fail.
  unlink(temporary.c_str());
  Db db;
  if (sqlite3_open_v2(temporary.c_str(), &db.db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    *why = "cannot create " + temporary;
    return ERROR_CANTWRITE;
  }
  Writer writer(db.db_);
  // The two numbers are what OpenPackage looks at first. One transaction around all tables and
  // rows spares a commit for each insert.
  bool ok = writer.Exec("PRAGMA application_id=" + std::to_string(kPackageApplicationId) +
                        "; PRAGMA user_version=" + std::to_string(kPackageFormatVersion) + "; BEGIN");
  for (const PackageTable& t : kTables) ok = ok && writer.Exec(CreateStatement(t));
  EachRow(package, [&](const PackageTable& t, const std::vector<Writer::Value>& values) {
    // `ok` goes first, so after a failure the remaining rows are visited but not inserted.
    ok = ok && writer.Insert(t, values);
  });
  ok = ok && writer.Exec("COMMIT");
  // Closed before the rename, so that SQLite is done with the file under its temporary name; a
  // transaction left open by a failure is rolled back. Clearing the pointer keeps the destructor
  // of Db from closing the handle again.
  sqlite3_close_v2(db.db_);
  db.db_ = nullptr;
  // The rename is tried only after a successful commit. On either failure the temporary file is
  // removed and a package already at the target stays as it was.
  if (!ok || rename(temporary.c_str(), nativePath.c_str()) != 0) {
    *why = ok ? "cannot put the package in place" : writer.error();
    unlink(temporary.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// Gives the package as text, one block per table with its name, a line of column names and one
// line per row. Blobs are shown by their size only.
std::string PrintPackageTables(const Package& package) {
  std::map<std::string, std::vector<std::string>> rows;
  EachRow(package, [&](const PackageTable& t, const std::vector<Writer::Value>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i) {
      const Writer::Value& v = values[i];
      if (i) line += " | ";
      if (v.kind == Writer::Value::Integer) {
        // Modes are printed in octal, as they are usually written: the number 493 appears as 0755.
        // Other integers stay decimal.
        const bool mode = std::string(t.columns[i].name) == "Mode";
        char octal[16];
        std::snprintf(octal, sizeof octal, "%04llo", static_cast<unsigned long long>(v.number));
        line += mode ? octal : std::to_string(v.number);
      } else if (v.kind == Writer::Value::Blob) {
        line += "(" + std::to_string(v.bytes.size()) + " bytes)";
      } else {
        line += EscapeControls(v.bytes, false, true);
      }
    }
    // Lines are gathered by table first and put together below in the order of kTables.
    rows[t.name].push_back(line);
  });
  std::string out;
  for (const PackageTable& t : kTables) {
    out += std::string(out.empty() ? "" : "\n") + "[" + t.name + "]\n# ";
    for (size_t i = 0; i < t.columns.size(); ++i) out += std::string(i ? " | " : "") + t.columns[i].name;
    out += "\n";
    // A table without rows has no entry yet; the lookup makes an empty one, so its heading is
    // still printed with nothing under it.
    for (const std::string& line : rows[t.name]) out += line + "\n";
  }
  return out;
}
