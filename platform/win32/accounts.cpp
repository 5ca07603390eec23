// The computer's account table in SQLite, and what SIDs name here.
#include "platform/win32/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/nls/nls.h"
#include "platform/root/root.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/internal.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/verifier.h"

using namespace win32_internal;

namespace {

// How long a connection waits for a lock held by another one, here 30 seconds, before SQLite gives
// up and the caller gets an error such as ERROR_CANTWRITE.
constexpr int kBusyTimeoutMs = 30000;
constexpr char kAdministrators[] = "Administrators";
constexpr char16_t kAdministratorsComment[] = u"Administrators have complete and unrestricted access to the computer";
constexpr char16_t kBuiltin[] = u"BUILTIN";
constexpr char16_t kNtAuthority[] = u"NT AUTHORITY";

// Rows are tied together only by value, since no foreign keys are declared: members points to
// groups.rid through grp, and rights and members hold SID text. Deleting an account or a group
// must therefore clear its dependent rows itself. The UNIQUE on folded covers one table at a time,
// so a clash between an account and a group has to be checked in code, as does a Unix user claimed
// by two accounts.
constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE accounts(rid INTEGER PRIMARY KEY, name TEXT NOT NULL, folded TEXT NOT NULL UNIQUE,"
    " comment TEXT NOT NULL, hidden INTEGER NOT NULL, enabled INTEGER NOT NULL, unixuser TEXT,"
    " verifier TEXT NOT NULL);"
    "CREATE TABLE groups(rid INTEGER PRIMARY KEY, name TEXT NOT NULL, folded TEXT NOT NULL UNIQUE,"
    " comment TEXT NOT NULL, builtin INTEGER NOT NULL);"
    "CREATE TABLE members(seq INTEGER PRIMARY KEY AUTOINCREMENT, grp INTEGER NOT NULL, name TEXT NOT NULL,"
    " folded TEXT NOT NULL, sid TEXT NOT NULL, use INTEGER NOT NULL, UNIQUE(grp, folded));"
    "CREATE TABLE rights(sid TEXT NOT NULL, name TEXT NOT NULL, PRIMARY KEY(sid, name));";

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Replacing(text); }

std::u16string Wide(std::string_view text) {
  std::u16string out;
  FromUtf8(text, &out);
  return out;
}

// The key for comparing names without regard to case: upper-cased, then UTF-8, so "Bob" and "BOB"
// both give "BOB". It is stored in the folded columns, so a change to this mapping would leave
// existing rows unfindable.
std::string Folded(std::u16string_view name) { return Utf8(U16Upper(name)); }

// ---- SQLite -------------------------------------------------------------------------

struct DbCloser {
  // The v2 close also copes with statements that are still open: SQLite then frees the connection
  // once the last of them is finalized.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// One prepared statement, finalized with the object. A failed prepare is remembered as a null
// statement: the binds then do nothing and Step gives the connection's error, so callers can chain
// binds and test only the final Step or Done. Parameters count from 1 and columns from 0.
class Query {
 public:
  Query(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int i, int64_t v) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Query& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once. Callers bind temporaries such as
    // Utf8(name) in one statement and step in a later one, when the temporary is already gone.
    if (stmt_) sqlite3_bind_text(stmt_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Query& BindNull(int i) {
    if (stmt_) sqlite3_bind_null(stmt_, i);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or a failure.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : sqlite3_errcode(db_); }
  // For statements that return no rows. A constraint violation is not SQLITE_DONE, so a duplicate
  // key counts as a failure here.
  bool Done() { return Step() == SQLITE_DONE; }
  // The column readers are valid only after Step has answered SQLITE_ROW, and they show that row
  // until the next Step.
  int64_t Int(int c) const { return sqlite3_column_int64(stmt_, c); }
  bool IsNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
  std::string Text(int c) const {
    // The text is fetched before its length, because sqlite3_column_text may convert the value and
    // so change the byte count. SQL NULL becomes an empty string; use IsNull where the difference
    // matters.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    return t ? std::string(t, size_t(sqlite3_column_bytes(stmt_, c))) : std::string();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

DWORD ErrorOf(int rc) {
  // The low byte is the primary result code and the higher bits only refine it. The extended code
  // 1032, for example, is 4 * 256 + 8, so it is handled as SQLITE_READONLY, which is 8.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return NO_ERROR;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTWRITE;
  }
}

std::string TablePath() { return ComputerDataPath("accounts.db"); }

// A fresh table: its schema, this computer's three SID numbers, the next
// rid and the Administrators group.
bool CreateSchema(sqlite3* db) {
  unsigned char random[12];
  if (!RtlGenRandom(random, sizeof random)) return false;
  std::string numbers;
  for (int i = 0; i < 3; ++i) {
    uint32_t n = 0;
    std::memcpy(&n, random + 4 * i, 4);
    // The result lies between 1 and 0x7FFFFFF0: an n of exactly 0x7FFFFFF0 leaves remainder 0 and
    // becomes 1. The three numbers are joined with hyphens, the form that TableSid inserts and
    // ComputerSidNumbers scans.
    n = (n % 0x7FFFFFF0u) + 1;  // never 0
    numbers += (i ? "-" : "") + std::to_string(n);
  }
  if (!Exec(db, kSchema)) return false;
  Query meta(db, "INSERT INTO meta(key, value) VALUES('computer', ?), ('next-rid', ?)");
  if (!meta.Bind(1, numbers).Bind(2, std::to_string(kFirstTableRid)).Done()) return false;
  Query admins(db, "INSERT INTO groups(rid, name, folded, comment, builtin) VALUES(?, ?, ?, ?, 1)");
  // The version is set as the last step, inside the transaction that Open has begun. If something
  // fails before it, the rollback leaves version 0 and the next Open tries the schema again.
  return admins.Bind(1, DOMAIN_ALIAS_RID_ADMINS)
      .Bind(2, kAdministrators)
      .Bind(3, Folded(u"Administrators"))
      .Bind(4, Utf8(kAdministratorsComment))
      .Done() &&
      Exec(db, "PRAGMA user_version=1");
}

// Opens the table. `create` makes it when missing; without it a missing
// table answers ERROR_FILE_NOT_FOUND (an empty one to its readers).
DWORD Open(bool create, Db* out) {
  const std::string path = TablePath();
  if (access(path.c_str(), F_OK) != 0) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    // The file is created here, before SQLite sees it, and the open call below does not pass
    // SQLITE_OPEN_CREATE. A new file therefore reaches SQLite empty and reports user_version 0,
    // which is what leads to CreateSchema.
    if (!EnsureDirectory(ComputerDataRoot()) || !EnsurePrivateFile(path)) return ERROR_ACCESS_DENIED;
  } else if (access(path.c_str(), R_OK | W_OK) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Ownership is taken before rc is tested, since sqlite3_open_v2 usually hands back a handle even
  // when it fails, and that handle must be closed as well.
  Db db(raw);
  if (rc != SQLITE_OK) return ErrorOf(rc);
  // The timeout has to be set before the first statement that may meet a lock, or the statements
  // below would fail at once when another process is using the table.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  Exec(raw, "PRAGMA journal_mode=WAL");
  // The version is read under the write lock. When two processes start on an empty file, the
  // second waits here, then sees version 1 and does not create the schema again.
  if (!Exec(raw, "BEGIN IMMEDIATE")) return ERROR_CANTWRITE;
  int version = -1;
  {
    // The inner block finalizes this statement before the transaction is ended.
    Query v(raw, "PRAGMA user_version");
    if (v.Step() == SQLITE_ROW) version = int(v.Int(0));
  }
  // Version 1 is accepted as it is and version 0 gets the schema. Another version, or the -1 left
  // by a failed read, refuses the table, so raising the number in CreateSchema also needs a change
  // here.
  bool ok = version == 1 || (version == 0 && CreateSchema(raw));
  // Exec stands first so that the ROLLBACK really runs when ok is false. With the operands
  // swapped, the short circuit would skip it.
  ok = Exec(raw, ok ? "COMMIT" : "ROLLBACK") && ok;
  if (!ok) return ERROR_CANTWRITE;
  *out = std::move(db);
  return NO_ERROR;
}

// Runs body(db) in one immediate transaction, committed when it answers 0.
template <typename Body>
DWORD Change(Body&& body) {
  Db db;
  // Passing true means that body never receives a null table, unlike in Read. Body must not call
  // Change or Read itself: that opens a second connection, which would wait for this transaction's
  // lock until the busy timeout and then fail.
  if (const DWORD error = Open(true, &db)) return error;
  if (!Exec(db.get(), "BEGIN IMMEDIATE")) return ERROR_CANTWRITE;
  const DWORD result = body(db.get());
  // An error from body undoes everything it wrote, so the functions built on this can return from
  // the middle of a loop without leaving half of their work behind.
  if (result != NO_ERROR) {
    Exec(db.get(), "ROLLBACK");
    return result;
  }
  return Exec(db.get(), "COMMIT") ? NO_ERROR : ERROR_CANTWRITE;
}

// Runs body(db) on the table for reading; a missing table is given as null.
template <typename Body>
DWORD Read(Body&& body) {
  Db db;
  const DWORD error = Open(false, &db);
  // Reading does not create the table. Each body must handle null, either through the Find
  // functions, which accept it, or with its own test. No transaction spans the body, so two
  // queries in it may see different states.
  if (error == ERROR_FILE_NOT_FOUND) return body(static_cast<sqlite3*>(nullptr));
  if (error) return error;
  return body(db.get());
}

// ---- Names ----------------------------------------------------------------------

bool ValidName(std::u16string_view name) {
  // The length is counted in UTF-16 units, not in characters or UTF-8 bytes.
  if (name.empty() || name.size() > kAccountMaxName) return false;
  bool onlyDots = true;
  for (const char16_t c : name) {
    // The backslash has to be among the refused characters because Qualified and LookupLocalName
    // split a name at the first one. Control characters and DEL are refused as well.
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\"/\\[]:;|=,+*?<>@").find(c) != std::u16string_view::npos)
      return false;
    // A name made only of dots and spaces, such as ". .", is refused, while "a." passes because of
    // its one ordinary character.
    if (c != u'.' && c != u' ') onlyDots = false;
  }
  return !onlyDots;
}

bool UnixUserExists(std::u16string_view name, uid_t* uid = nullptr, gid_t* gid = nullptr) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  const std::string utf8 = Utf8(name);
  // getpwnam_r returns 0 for an unknown name as well and then leaves found null, so both have to
  // be tested. The outputs are written only on success.
  if (utf8.empty() || getpwnam_r(utf8.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  if (uid) *uid = found->pw_uid;
  if (gid) *gid = found->pw_gid;
  return true;
}

bool UnixGroupExists(std::u16string_view name, gid_t* gid) {
  group entry{};
  group* found = nullptr;
  char buffer[8192];
  const std::string utf8 = Utf8(name);
  if (utf8.empty() || getgrnam_r(utf8.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  *gid = found->gr_gid;
  return true;
}

bool UnixUserName(uint32_t uid, std::u16string* name) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->pw_name) return false;
  *name = Wide(found->pw_name);
  return true;
}

bool UnixGroupName(uint32_t gid, std::u16string* name) {
  group entry{};
  group* found = nullptr;
  char buffer[8192];
  if (getgrgid_r(gid_t(gid), &entry, buffer, sizeof buffer, &found) != 0 || !found || !found->gr_name) return false;
  *name = Wide(found->gr_name);
  return true;
}

// "COMPUTER\name" from "name" or "computer\name", the computer in upper case.
std::u16string Qualified(std::u16string_view name) {
  const size_t slash = name.find(u'\\');
  if (slash == std::u16string_view::npos) return ThisComputerName() + u"\\" + std::u16string(name);
  // Only the computer part is changed; the name keeps the case it was given, for display.
  // Comparisons have to go through Folded.
  return U16Upper(name.substr(0, slash)) + u"\\" + std::u16string(name.substr(slash + 1));
}

bool IsThisComputerPart(std::u16string_view qualified) {
  const size_t slash = qualified.find(u'\\');
  return slash != std::u16string_view::npos && IsThisComputer(qualified.substr(0, slash));
}

// ---- Rows ---------------------------------------------------------------------------

struct AccountRow {
  LocalAccount account;
  // Kept beside LocalAccount rather than in it, so functions that hand out row.account do not pass
  // the verifier along.
  std::string verifier;
};

// Looks up by folded name and fills row only when it is found. A null table holds no accounts,
// which lets the bodies given to Read call this without a test.
bool FindAccount(sqlite3* db, std::u16string_view name, AccountRow* row) {
  if (!db) return false;
  Query q(db, "SELECT rid, name, comment, hidden, enabled, unixuser, verifier FROM accounts WHERE folded = ?");
  if (q.Bind(1, Folded(name)).Step() != SQLITE_ROW) return false;
  row->account.rid = DWORD(q.Int(0));
  row->account.name = Wide(q.Text(1));
  row->account.comment = Wide(q.Text(2));
  row->account.hidden = q.Int(3) != 0;
  row->account.enabled = q.Int(4) != 0;
  row->account.unixUser = q.IsNull(5) ? std::u16string() : Wide(q.Text(5));
  row->verifier = q.Text(6);
  return true;
}

// The table's account that stands for a Unix user.
bool FindAccountOfUnixUser(sqlite3* db, std::u16string_view unixUser, std::u16string* name) {
  if (!db) return false;
  Query q(db, "SELECT name FROM accounts WHERE unixuser = ?");
  // The Unix name is matched exactly, not folded. Accounts without a Unix user hold NULL in this
  // column, and NULL does not compare equal to anything, so they are not found.
  if (q.Bind(1, Utf8(unixUser)).Step() != SQLITE_ROW) return false;
  *name = Wide(q.Text(0));
  return true;
}

bool FindGroup(sqlite3* db, std::u16string_view name, LocalGroup* group) {
  if (!db) {
    // Without a table there is still the built-in group.
    if (Folded(name) != Folded(u"Administrators")) return false;
    *group = LocalGroup{u"Administrators", kAdministratorsComment, DOMAIN_ALIAS_RID_ADMINS, true};
    return true;
  }
  Query q(db, "SELECT rid, name, comment, builtin FROM groups WHERE folded = ?");
  if (q.Bind(1, Folded(name)).Step() != SQLITE_ROW) return false;
  group->rid = DWORD(q.Int(0));
  group->name = Wide(q.Text(1));
  group->comment = Wide(q.Text(2));
  group->builtin = q.Int(3) != 0;
  return true;
}

// Empty means that there is no table or no such row. TableSid passes the emptiness on, and the
// lookups answer ERROR_NONE_MAPPED for it.
std::string ComputerNumbers(sqlite3* db) {
  if (!db) return {};
  Query q(db, "SELECT value FROM meta WHERE key = 'computer'");
  return q.Step() == SQLITE_ROW ? q.Text(0) : std::string();
}

DWORD NextRid(sqlite3* db, DWORD* rid) {
  // Accounts and groups draw from this one counter, so a rid names one or the other, as
  // LookupLocalSid expects when it searches accounts first and groups second. Call it only inside
  // Change: the read and the update need the same write lock, and a failure later in the body also
  // takes the increment back.
  Query q(db, "SELECT value FROM meta WHERE key = 'next-rid'");
  if (q.Step() != SQLITE_ROW) return ERROR_CANTREAD;
  *rid = DWORD(std::strtoul(q.Text(0).c_str(), nullptr, 10));
  Query u(db, "UPDATE meta SET value = ? WHERE key = 'next-rid'");
  return u.Bind(1, std::to_string(*rid + 1)).Done() ? NO_ERROR : ERROR_CANTWRITE;
}

std::string TableSid(sqlite3* db, DWORD rid) {
  const std::string numbers = ComputerNumbers(db);
  return numbers.empty() ? std::string() : "S-1-5-21-" + numbers + "-" + std::to_string(rid);
}

// The SID an account has: its Unix user's, or the table's own.
std::string SidOfAccount(sqlite3* db, const LocalAccount& a) {
  uid_t uid = 0;
  // If the Unix user has since been removed from the system, the account falls back to its table
  // SID. LookupLocalSid applies the same test in reverse, and the two have to agree.
  if (!a.unixUser.empty() && UnixUserExists(a.unixUser, &uid)) return UnixUserSid(uid);
  return TableSid(db, a.rid);
}

// The account that the data root's owner (the host daemon's own) is.
std::u16string OwnerAccount(sqlite3* db) {
  const long owner = DataRootOwner();
  std::u16string unix;
  // A negative owner, or a uid without a passwd entry, gives an empty name, and
  // ImplicitAdministrators then leaves the owner out.
  if (owner < 0 || !UnixUserName(uint32_t(owner), &unix)) return {};
  std::u16string name;
  return FindAccountOfUnixUser(db, unix, &name) ? name : unix;
}

// These members are worked out on each call and not stored in the members table, so Administrators
// has them even when no table exists.
std::vector<GroupMember> ImplicitAdministrators(sqlite3* db) {
  std::vector<GroupMember> members;
  const std::u16string computer = ThisComputerName();
  std::u16string rootName = u"root";
  // The result can be ignored: when no account stands for root, rootName keeps its default.
  FindAccountOfUnixUser(db, u"root", &rootName);
  members.push_back({computer + u"\\" + rootName, UnixUserSid(0), SidTypeUser});
  const long owner = DataRootOwner();
  // Strictly above 0, because uid 0 is already in the list and a negative value is not a uid.
  if (owner > 0) {
    const std::u16string name = OwnerAccount(db);
    if (!name.empty()) members.push_back({computer + u"\\" + name, UnixUserSid(uint32_t(owner)), SidTypeUser});
  }
  return members;
}

struct WellKnown {
  const char* sid;
  const char16_t* domain;
  const char16_t* name;
  SID_NAME_USE use;
};
// Searched by SID text in LookupLocalSid and by name in LookupLocalName, which skips the
// SidTypeDomain entries. The Administrators entry must spell the same SID that GroupSid builds
// from DOMAIN_ALIAS_RID_ADMINS, which is 544.
constexpr WellKnown kWellKnown[] = {
    {"S-1-0-0", u"", u"NULL SID", SidTypeWellKnownGroup},
    {"S-1-1-0", u"", u"Everyone", SidTypeWellKnownGroup},
    {"S-1-2-0", u"", u"LOCAL", SidTypeWellKnownGroup},
    {"S-1-3-0", u"", u"CREATOR OWNER", SidTypeWellKnownGroup},
    {"S-1-3-1", u"", u"CREATOR GROUP", SidTypeWellKnownGroup},
    {"S-1-5", u"", u"NT AUTHORITY", SidTypeDomain},
    {"S-1-5-1", kNtAuthority, u"DIALUP", SidTypeWellKnownGroup},
    {"S-1-5-2", kNtAuthority, u"NETWORK", SidTypeWellKnownGroup},
    {"S-1-5-3", kNtAuthority, u"BATCH", SidTypeWellKnownGroup},
    {"S-1-5-4", kNtAuthority, u"INTERACTIVE", SidTypeWellKnownGroup},
    {"S-1-5-6", kNtAuthority, u"SERVICE", SidTypeWellKnownGroup},
    {"S-1-5-7", kNtAuthority, u"ANONYMOUS LOGON", SidTypeWellKnownGroup},
    {"S-1-5-10", kNtAuthority, u"SELF", SidTypeWellKnownGroup},
    {"S-1-5-11", kNtAuthority, u"Authenticated Users", SidTypeWellKnownGroup},
    {"S-1-5-18", kNtAuthority, u"SYSTEM", SidTypeWellKnownGroup},
    {"S-1-5-19", kNtAuthority, u"LOCAL SERVICE", SidTypeWellKnownGroup},
    {"S-1-5-20", kNtAuthority, u"NETWORK SERVICE", SidTypeWellKnownGroup},
    {"S-1-5-32", kBuiltin, kBuiltin, SidTypeDomain},
    {"S-1-5-32-544", kBuiltin, u"Administrators", SidTypeAlias},
    {"S-1-5-32-545", kBuiltin, u"Users", SidTypeAlias},
    {"S-1-5-32-546", kBuiltin, u"Guests", SidTypeAlias},
    {"S-1-5-32-547", kBuiltin, u"Power Users", SidTypeAlias},
};

std::string GroupSid(sqlite3* db, const LocalGroup& g) {
  // Built-in groups have the same SID on every computer and need no table; the others carry this
  // computer's numbers. The result is empty when those numbers are unavailable.
  return g.builtin ? "S-1-5-32-" + std::to_string(g.rid) : TableSid(db, g.rid);
}

DWORD ReadMembers(sqlite3* db, const LocalGroup& g, std::vector<GroupMember>* members) {
  members->clear();
  // The implicit members go in first, so a stored row with the same folded name is dropped below
  // and the implicit entry, with its current SID, is the one reported.
  if (g.builtin && g.rid == DOMAIN_ALIAS_RID_ADMINS) *members = ImplicitAdministrators(db);
  if (!db) return NO_ERROR;
  Query q(db, "SELECT name, sid, use FROM members WHERE grp = ? ORDER BY seq");
  q.Bind(1, g.rid);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    GroupMember m{Wide(q.Text(0)), q.Text(1), SID_NAME_USE(q.Int(2))};
    const std::string folded = Folded(m.name);
    const bool listed = std::any_of(members->begin(), members->end(),
                                    [&](const GroupMember& e) { return Folded(e.name) == folded; });
    if (!listed) members->push_back(std::move(m));
  }
  return rc == SQLITE_DONE ? NO_ERROR : ErrorOf(rc);
}

}  // namespace

// ---- SIDs ---------------------------------------------------------------------------------

bool SidFromText(std::string_view text, std::string* bytes) {
  if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return false;
  std::vector<uint64_t> parts;
  size_t pos = 2;
  // The comparison includes text.size() so that a trailing hyphen is noticed. For "S-1-5-" the
  // last round starts at 6, finds an empty part and fails; for "S-1-5" pos ends at 6, past the
  // size of 5, and the loop stops.
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('-', pos), text.size());
    // With at most 15 digits the value stays below 10^15, so the 64-bit sum cannot overflow. The
    // largest 48-bit authority also has 15 digits and still fits.
    if (end == pos || end - pos > 15) return false;
    uint64_t value = 0;
    for (size_t i = pos; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + uint64_t(text[i] - '0');
    }
    parts.push_back(value);
    pos = end + 1;
  }
  // The parts are the revision, the authority and up to 15 subauthorities, hence 2 to 17 of them.
  if (parts.size() < 2 || parts.size() > 17 || parts[0] != 1 || parts[1] >= (1ull << 48)) return false;
  // The binary form is 8 bytes of header and 4 for each subauthority: S-1-5-32-544 has four parts,
  // two of them subauthorities, and takes 16 bytes. From here on a failure leaves bytes partly
  // filled, so callers must look at the result first.
  bytes->assign(8 + 4 * (parts.size() - 2), '\0');
  (*bytes)[0] = 1;
  (*bytes)[1] = char(parts.size() - 2);
  // The authority is stored with its highest byte first, so 5 becomes 0 0 0 0 0 5. The
  // subauthorities below are copied in the machine's own byte order instead.
  for (int i = 0; i < 6; ++i) (*bytes)[2 + i] = char((parts[1] >> (8 * (5 - i))) & 0xFF);
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] > 0xFFFFFFFFull) return false;
    const uint32_t sub = uint32_t(parts[i]);
    std::memcpy(bytes->data() + 8 + 4 * (i - 2), &sub, 4);
  }
  return true;
}

bool SidToText(const void* sid, std::string* text) {
  const auto* s = static_cast<const SID*>(sid);
  if (!s || s->Revision != 1 || s->SubAuthorityCount > 15) return false;
  unsigned long long authority = 0;
  for (BYTE b : s->IdentifierAuthority) authority = (authority << 8) | b;
  *text = "S-1-" + std::to_string(authority);
  for (BYTE i = 0; i < s->SubAuthorityCount; ++i) {
    uint32_t sub;
    // Copied rather than read through a pointer, so the SID need not be aligned to 4 bytes. The
    // caller must supply all the bytes that SubAuthorityCount announces.
    std::memcpy(&sub, static_cast<const BYTE*>(sid) + 8 + 4 * i, 4);
    *text += "-" + std::to_string(sub);
  }
  return true;
}

// Uid 1000 becomes S-1-22-1-1000. LookupLocalSid scans for the same prefixes, so the formats have
// to be changed together.
std::string UnixUserSid(uint32_t uid) { return "S-1-22-1-" + std::to_string(uid); }
std::string UnixGroupSid(uint32_t gid) { return "S-1-22-2-" + std::to_string(gid); }

DWORD ComputerSidNumbers(DWORD numbers[3]) {
  Db db;
  // Asking for the numbers creates the table if it is missing, so that the answer is already
  // stored and later calls return the same one.
  if (const DWORD error = Open(true, &db)) return error;
  const std::string text = ComputerNumbers(db.get());
  if (std::sscanf(text.c_str(), "%u-%u-%u", &numbers[0], &numbers[1], &numbers[2]) != 3) return ERROR_CANTREAD;
  return NO_ERROR;
}

DWORD LookupLocalSid(const std::string& sid, std::u16string* domain, std::u16string* name, SID_NAME_USE* use) {
  for (const WellKnown& w : kWellKnown) {
    if (sid == w.sid) {
      *domain = w.domain;
      *name = w.name;
      *use = w.use;
      return NO_ERROR;
    }
  }
  unsigned id = 0;
  char tail = 0;
  const std::u16string computer = ThisComputerName();
  // The %c catches anything after the number. "S-1-22-1-1000" converts one item and matches, while
  // "S-1-22-1-1000-5" converts two and does not.
  if (std::sscanf(sid.c_str(), "S-1-22-1-%u%c", &id, &tail) == 1) {
    std::u16string unix;
    if (!UnixUserName(id, &unix)) return ERROR_NONE_MAPPED;
    return Read([&](sqlite3* db) -> DWORD {
      if (!FindAccountOfUnixUser(db, unix, name)) *name = unix;
      *domain = computer;
      *use = SidTypeUser;
      return NO_ERROR;
    });
  }
  if (std::sscanf(sid.c_str(), "S-1-22-2-%u%c", &id, &tail) == 1) {
    if (!UnixGroupName(id, name)) return ERROR_NONE_MAPPED;
    *domain = computer;
    *use = SidTypeGroup;
    return NO_ERROR;
  }
  return Read([&](sqlite3* db) -> DWORD {
    const std::string numbers = ComputerNumbers(db);
    // The closing hyphen belongs to the prefix; without it, numbers ending in 12 would also match
    // a SID whose third number begins with 12.
    const std::string prefix = "S-1-5-21-" + numbers + "-";
    if (numbers.empty() || sid.compare(0, prefix.size(), prefix) != 0) return ERROR_NONE_MAPPED;
    const std::string ridText = sid.substr(prefix.size());
    // strtoll alone would accept a sign, leading spaces or trailing text, so anything but digits
    // is refused first. A number too large for it is clamped and finds no row.
    if (ridText.empty() || ridText.find_first_not_of("0123456789") != std::string::npos) return ERROR_NONE_MAPPED;
    const int64_t rid = std::strtoll(ridText.c_str(), nullptr, 10);
    {
      Query q(db, "SELECT name, unixuser FROM accounts WHERE rid = ?");
      if (q.Bind(1, rid).Step() == SQLITE_ROW) {
        // An account that stands for a Unix user is named by that user's SID.
        uid_t uid = 0;
        if (!q.IsNull(1) && UnixUserExists(Wide(q.Text(1)), &uid)) return ERROR_NONE_MAPPED;
        *name = Wide(q.Text(0));
        *domain = computer;
        *use = SidTypeUser;
        return NO_ERROR;
      }
    }
    // Built-in groups are left out because their SIDs begin with S-1-5-32. This computer's prefix
    // followed by 544 must not name Administrators.
    Query g(db, "SELECT name FROM groups WHERE rid = ? AND builtin = 0");
    if (g.Bind(1, rid).Step() != SQLITE_ROW) return ERROR_NONE_MAPPED;
    *name = Wide(g.Text(0));
    *domain = computer;
    *use = SidTypeAlias;
    return NO_ERROR;
  });
}

// Names are tried in a fixed order: well-known names, table accounts, table groups, Unix users,
// Unix groups. The outputs count only when the result is NO_ERROR.
DWORD LookupLocalName(std::u16string_view given, std::string* sid, std::u16string* domain, std::u16string* canonical,
                      SID_NAME_USE* use) {
  std::u16string_view name = given;
  std::u16string_view domainPart;
  if (const size_t slash = given.find(u'\\'); slash != std::u16string_view::npos) {
    domainPart = given.substr(0, slash);
    name = given.substr(slash + 1);
  }
  const std::u16string computer = ThisComputerName();
  const std::string folded = Folded(name);
  const bool local = domainPart.empty() || IsThisComputer(domainPart);
  // The well-known names, in their own domains or without one.
  for (const WellKnown& w : kWellKnown) {
    if (Folded(w.name) != folded) continue;
    // The BUILTIN aliases are also accepted under this computer's own name, so COMPUTER\Users
    // gives BUILTIN\Users, while COMPUTER\Everyone is not matched here.
    const bool domainFits = domainPart.empty() || Folded(domainPart) == Folded(w.domain) ||
                            (local && std::u16string_view(w.domain) == kBuiltin);
    if (!domainFits || w.use == SidTypeDomain) continue;
    // A name of the table or a Unix user wins over a well-known name
    // given without a domain, but never over Administrators.
    if (domainPart.empty() && std::string(w.sid) != "S-1-5-32-544") {
      AccountRow row;
      bool taken = UnixUserExists(name);
      Read([&](sqlite3* db) -> DWORD {
        taken = taken || FindAccount(db, name, &row);
        return NO_ERROR;
      });
      // Leaving the loop does not end the search: the name goes on to the table and Unix lookups
      // below, which find what made it taken.
      if (taken) break;
    }
    *sid = w.sid;
    *domain = w.domain;
    *canonical = w.name;
    *use = w.use;
    return NO_ERROR;
  }
  // Apart from the well-known names, only this computer's names can be resolved here.
  if (!local) return ERROR_NONE_MAPPED;
  return Read([&](sqlite3* db) -> DWORD {
    AccountRow row;
    if (FindAccount(db, name, &row)) {
      *sid = SidOfAccount(db, row.account);
      *domain = computer;
      *canonical = row.account.name;
      *use = SidTypeUser;
      return sid->empty() ? ERROR_NONE_MAPPED : NO_ERROR;
    }
    LocalGroup group;
    if (FindGroup(db, name, &group)) {
      *sid = GroupSid(db, group);
      *domain = group.builtin ? std::u16string(kBuiltin) : computer;
      *canonical = group.name;
      *use = SidTypeAlias;
      return sid->empty() ? ERROR_NONE_MAPPED : NO_ERROR;
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (UnixUserExists(name, &uid)) {
      *sid = UnixUserSid(uid);
      *domain = computer;
      // When a table account stands for this Unix user, the canonical name is the account's, so
      // asking by either name gives the same account name and SID.
      if (!FindAccountOfUnixUser(db, name, canonical)) *canonical = std::u16string(name);
      *use = SidTypeUser;
      return NO_ERROR;
    }
    if (UnixGroupExists(name, &gid)) {
      *sid = UnixGroupSid(gid);
      *domain = computer;
      *canonical = std::u16string(name);
      *use = SidTypeGroup;
      return NO_ERROR;
    }
    return ERROR_NONE_MAPPED;
  });
}

// ---- Accounts ------------------------------------------------------------------------------

DWORD AccountAdd(const LocalAccount& account, std::string_view passwordUtf8) {
  if (!ValidName(account.name) || account.comment.size() > kAccountMaxComment) return NERR_BadUsername;
  if (passwordUtf8.empty()) return NERR_PasswordTooShort;
  std::string verifier;
  // The verifier is made before Change begins, so the table is not locked while it is computed.
  if (!MakePasswordVerifier(passwordUtf8, kVerifierDefaultIterations, &verifier)) return ERROR_INVALID_PARAMETER;
  return Change([&](sqlite3* db) -> DWORD {
    AccountRow row;
    if (FindAccount(db, account.name, &row)) return NERR_UserExists;
    LocalGroup group;
    // Accounts and groups share one set of names. LookupLocalName tries accounts first, so a group
    // with the same name could not be reached through it.
    if (FindGroup(db, account.name, &group)) return NERR_GroupExists;
    if (!account.unixUser.empty()) {
      std::u16string other;
      // The Unix user must exist and must not already belong to another account; otherwise its SID
      // would name two accounts.
      if (!UnixUserExists(account.unixUser) || FindAccountOfUnixUser(db, account.unixUser, &other))
        return ERROR_NO_SUCH_USER;
    }
    // A Unix user's name is that user's unless the account stands for it.
    if (UnixUserExists(account.name) && Folded(account.unixUser) != Folded(account.name)) return NERR_UserExists;
    DWORD rid = 0;
    if (const DWORD error = NextRid(db, &rid)) return error;
    Query q(db,
            "INSERT INTO accounts(rid, name, folded, comment, hidden, enabled, unixuser, verifier)"
            " VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    q.Bind(1, rid).Bind(2, Utf8(account.name)).Bind(3, Folded(account.name)).Bind(4, Utf8(account.comment));
    q.Bind(5, account.hidden ? 1 : 0).Bind(6, account.enabled ? 1 : 0).Bind(8, verifier);
    // No Unix user is stored as NULL, not as an empty string; LookupLocalSid tells the two apart
    // with IsNull. FindAccount turns NULL back into an empty name.
    if (account.unixUser.empty()) {
      q.BindNull(7);
    } else {
      q.Bind(7, Utf8(account.unixUser));
    }
    return q.Done() ? NO_ERROR : ERROR_CANTWRITE;
  });
}

DWORD AccountDelete(std::u16string_view name) {
  return Change([&](sqlite3* db) -> DWORD {
    AccountRow row;
    if (!FindAccount(db, name, &row)) return NERR_UserNotFound;
    // Rights are filed under the SID the account goes by, which may be its Unix user's, so the
    // same function has to choose it here.
    const std::string sid = SidOfAccount(db, row.account);
    Query q(db, "DELETE FROM accounts WHERE rid = ?");
    if (!q.Bind(1, row.account.rid).Done()) return ERROR_CANTWRITE;
    Query m(db, "DELETE FROM members WHERE folded = ?");
    // Memberships are found by qualified name, in all groups at once. Folding the whole string
    // matches the key that GroupAddMembers stored.
    if (!m.Bind(1, Folded(ThisComputerName() + u"\\" + row.account.name)).Done()) return ERROR_CANTWRITE;
    Query r(db, "DELETE FROM rights WHERE sid = ?");
    return r.Bind(1, sid).Done() ? NO_ERROR : ERROR_CANTWRITE;
  });
}

DWORD AccountGet(std::u16string_view name, LocalAccount* account) {
  return Read([&](sqlite3* db) -> DWORD {
    AccountRow row;
    if (!FindAccount(db, name, &row)) return NERR_UserNotFound;
    *account = row.account;
    return NO_ERROR;
  });
}

DWORD AccountSet(std::u16string_view name, DWORD fields, const LocalAccount& values, std::string_view passwordUtf8) {
  if ((fields & kAccountSetComment) && values.comment.size() > kAccountMaxComment) return ERROR_INVALID_PARAMETER;
  std::string verifier;
  if (fields & kAccountSetPassword) {
    if (passwordUtf8.empty()) return NERR_PasswordTooShort;
    if (!MakePasswordVerifier(passwordUtf8, kVerifierDefaultIterations, &verifier)) return ERROR_INVALID_PARAMETER;
  }
  return Change([&](sqlite3* db) -> DWORD {
    AccountRow row;
    if (!FindAccount(db, name, &row)) return NERR_UserNotFound;
    // Work starts from the stored row and the UPDATE writes all five columns, so fields that were
    // not selected go back unchanged. The name itself cannot be changed here.
    LocalAccount a = row.account;
    if (fields & kAccountSetComment) a.comment = values.comment;
    if (fields & kAccountSetEnabled) a.enabled = values.enabled;
    if (fields & kAccountSetHidden) a.hidden = values.hidden;
    // Setting the Unix user the account already has is skipped. Otherwise FindAccountOfUnixUser
    // would find this very account and the call would fail.
    if ((fields & kAccountSetUnixUser) && Folded(values.unixUser) != Folded(a.unixUser)) {
      std::u16string other;
      if (!values.unixUser.empty() &&
          (!UnixUserExists(values.unixUser) || FindAccountOfUnixUser(db, values.unixUser, &other)))
        return ERROR_NO_SUCH_USER;
      a.unixUser = values.unixUser;
    }
    // Still empty when no new password was asked for, in which case the stored verifier is kept.
    if (verifier.empty()) verifier = row.verifier;
    Query q(db, "UPDATE accounts SET comment = ?, enabled = ?, hidden = ?, unixuser = ?, verifier = ? WHERE rid = ?");
    q.Bind(1, Utf8(a.comment)).Bind(2, a.enabled ? 1 : 0).Bind(3, a.hidden ? 1 : 0).Bind(5, verifier).Bind(6, a.rid);
    if (a.unixUser.empty()) {
      q.BindNull(4);
    } else {
      q.Bind(4, Utf8(a.unixUser));
    }
    return q.Done() ? NO_ERROR : ERROR_CANTWRITE;
  });
}

DWORD AccountList(std::vector<LocalAccount>* accounts) {
  accounts->clear();
  return Read([&](sqlite3* db) -> DWORD {
    if (!db) return NO_ERROR;
    Query q(db, "SELECT name FROM accounts ORDER BY rid");
    int rc;
    std::vector<std::u16string> names;
    while ((rc = q.Step()) == SQLITE_ROW) names.push_back(Wide(q.Text(0)));
    for (const auto& n : names) {
      AccountRow row;
      // The names were collected first and each row is read by a separate query, so an account
      // deleted in between is left out without an error.
      if (FindAccount(db, n, &row)) accounts->push_back(row.account);
    }
    return rc == SQLITE_DONE ? NO_ERROR : ErrorOf(rc);
  });
}

DWORD AccountNameOfUid(uint32_t uid, std::u16string* name) {
  std::u16string unix;
  if (!UnixUserName(uid, &unix)) return ERROR_NONE_MAPPED;
  return Read([&](sqlite3* db) -> DWORD {
    if (!FindAccountOfUnixUser(db, unix, name)) *name = unix;
    return NO_ERROR;
  });
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name;
  // This is the real uid, not the effective one, so a set-user-ID program gets the name of the
  // user who started it.
  if (const DWORD error = AccountNameOfUid(uint32_t(getuid()), &name); error != NO_ERROR) {
    SetLastError(error);
    return FALSE;
  }
  // The count includes the terminating zero: "root" needs 5. It is stored in *size both when the
  // buffer is too small and on success.
  const DWORD needed = DWORD(name.size() + 1);
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  *size = needed;
  return TRUE;
}

DWORD AccountVerifyPassword(std::u16string_view name, std::string_view passwordUtf8, LocalAccount* account) {
  return Read([&](sqlite3* db) -> DWORD {
    AccountRow row;
    // An unknown name and a wrong password give the same error. A disabled account is reported as
    // such only once the password has matched, and account is filled only on full success.
    if (!FindAccount(db, name, &row) || !CheckPasswordVerifier(row.verifier, passwordUtf8)) return ERROR_LOGON_FAILURE;
    if (!row.account.enabled) return ERROR_ACCOUNT_DISABLED;
    *account = row.account;
    return NO_ERROR;
  });
}

// ---- Groups -----------------------------------------------------------------------------

DWORD GroupAdd(std::u16string_view name, std::u16string_view comment) {
  if (!ValidName(name) || comment.size() > kAccountMaxComment) return ERROR_INVALID_PARAMETER;
  return Change([&](sqlite3* db) -> DWORD {
    LocalGroup group;
    if (FindGroup(db, name, &group)) return ERROR_ALIAS_EXISTS;
    AccountRow row;
    if (FindAccount(db, name, &row)) return NERR_UserExists;
    DWORD rid = 0;
    if (const DWORD error = NextRid(db, &rid)) return error;
    Query q(db, "INSERT INTO groups(rid, name, folded, comment, builtin) VALUES(?, ?, ?, ?, 0)");
    return q.Bind(1, rid).Bind(2, Utf8(name)).Bind(3, Folded(name)).Bind(4, Utf8(comment)).Done() ? NO_ERROR
                                                                                                  : ERROR_CANTWRITE;
  });
}

DWORD GroupDelete(std::u16string_view name) {
  return Change([&](sqlite3* db) -> DWORD {
    LocalGroup group;
    if (!FindGroup(db, name, &group)) return ERROR_NO_SUCH_ALIAS;
    // The built-in group cannot be deleted; FindGroup and GroupList also report it when there is
    // no table.
    if (group.builtin) return ERROR_SPECIAL_GROUP;
    // Nothing cascades in this schema, so the member rows are removed here, in the same
    // transaction as the group.
    Query m(db, "DELETE FROM members WHERE grp = ?");
    if (!m.Bind(1, group.rid).Done()) return ERROR_CANTWRITE;
    Query g(db, "DELETE FROM groups WHERE rid = ?");
    return g.Bind(1, group.rid).Done() ? NO_ERROR : ERROR_CANTWRITE;
  });
}

DWORD GroupGet(std::u16string_view name, LocalGroup* group) {
  return Read([&](sqlite3* db) -> DWORD { return FindGroup(db, name, group) ? NO_ERROR : ERROR_NO_SUCH_ALIAS; });
}

DWORD GroupList(std::vector<LocalGroup>* groups) {
  groups->clear();
  return Read([&](sqlite3* db) -> DWORD {
    if (!db) {
      groups->push_back(LocalGroup{u"Administrators", kAdministratorsComment, DOMAIN_ALIAS_RID_ADMINS, true});
      return NO_ERROR;
    }
    // Built-in groups come first, then the others by rid, which is the order they were created in.
    Query q(db, "SELECT rid, name, comment, builtin FROM groups ORDER BY builtin DESC, rid");
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
      groups->push_back(LocalGroup{Wide(q.Text(1)), Wide(q.Text(2)), DWORD(q.Int(0)), q.Int(3) != 0});
    return rc == SQLITE_DONE ? NO_ERROR : ErrorOf(rc);
  });
}

DWORD GroupAddMembers(std::u16string_view groupName, const std::vector<GroupMember>& members) {
  return Change([&](sqlite3* db) -> DWORD {
    LocalGroup group;
    if (!FindGroup(db, groupName, &group)) return ERROR_NO_SUCH_ALIAS;
    std::vector<GroupMember> present;
    // The list includes the implicit administrators, so adding root to Administrators answers
    // ERROR_MEMBER_IN_ALIAS although no such row is stored.
    if (const DWORD error = ReadMembers(db, group, &present)) return error;
    for (const GroupMember& m : members) {
      const std::u16string name = Qualified(m.name);
      const std::string folded = Folded(name);
      std::string ignored;
      // Only the form of the SID is checked; the decoded bytes are dropped and the text is stored
      // as given. One bad entry rolls back the members added before it.
      if (!SidFromText(m.sid, &ignored)) return ERROR_INVALID_SID;
      for (const GroupMember& p : present) {
        if (Folded(p.name) == folded) return ERROR_MEMBER_IN_ALIAS;
      }
      Query q(db, "INSERT INTO members(grp, name, folded, sid, use) VALUES(?, ?, ?, ?, ?)");
      if (!q.Bind(1, group.rid).Bind(2, Utf8(name)).Bind(3, folded).Bind(4, m.sid).Bind(5, int64_t(m.use)).Done())
        return ERROR_MEMBER_IN_ALIAS;  // the same name twice in one call
    }
    return NO_ERROR;
  });
}

DWORD GroupDeleteMembers(std::u16string_view groupName, const std::vector<std::u16string>& names) {
  return Change([&](sqlite3* db) -> DWORD {
    LocalGroup group;
    if (!FindGroup(db, groupName, &group)) return ERROR_NO_SUCH_ALIAS;
    for (const std::u16string& n : names) {
      Query q(db, "DELETE FROM members WHERE grp = ? AND folded = ?");
      if (!q.Bind(1, group.rid).Bind(2, Folded(Qualified(n))).Done()) return ERROR_CANTWRITE;
      // A DELETE that matches nothing still succeeds, so the row count decides. Implicit
      // administrators have no row and end here too, and the deletions made earlier in the call
      // are undone.
      if (sqlite3_changes(db) == 0) return ERROR_MEMBER_NOT_IN_ALIAS;
    }
    return NO_ERROR;
  });
}

DWORD GroupMembers(std::u16string_view groupName, std::vector<GroupMember>* members) {
  members->clear();
  return Read([&](sqlite3* db) -> DWORD {
    LocalGroup group;
    if (!FindGroup(db, groupName, &group)) return ERROR_NO_SUCH_ALIAS;
    return ReadMembers(db, group, members);
  });
}

// Only the group's own entries are compared; a group listed as a member is not expanded. The
// result is NO_ERROR whether or not the principal belongs, and the answer is in *member.
DWORD GroupIsMember(std::u16string_view groupName, std::u16string_view principal, bool* member) {
  *member = false;
  const std::u16string qualified = Qualified(principal);
  std::string localSid;
  if (IsThisComputerPart(qualified)) {
    // A local account is known by its SID as well as by its name.
    std::u16string domain, canonical;
    SID_NAME_USE use;
    // The result is not needed: a failed lookup leaves localSid empty, and then only names are
    // compared.
    LookupLocalName(qualified, &localSid, &domain, &canonical, &use);
  }
  std::vector<GroupMember> members;
  if (const DWORD error = GroupMembers(groupName, &members)) return error;
  const std::string folded = Folded(qualified);
  for (const GroupMember& m : members) {
    // The SID test covers an account that stands for a Unix user. If "web" stands for "www",
    // asking about "www" matches the member COMPUTER\web because both have the SID of that uid.
    // Members of other computers match by name alone.
    if (Folded(m.name) == folded || (!localSid.empty() && m.sid == localSid && IsThisComputerPart(m.name))) {
      *member = true;
      break;
    }
  }
  return NO_ERROR;
}

// ---- Rights ---------------------------------------------------------------------------------

DWORD RightsAdd(const std::string& sid, const std::vector<std::u16string>& rights) {
  std::string ignored;
  // The SID is stored as text and later matched exactly, so callers must use the same spelling
  // when they add, list and remove.
  if (!SidFromText(sid, &ignored)) return ERROR_INVALID_SID;
  return Change([&](sqlite3* db) -> DWORD {
    for (const std::u16string& r : rights) {
      if (r.empty() || r.size() > kAccountMaxName) return ERROR_INVALID_PARAMETER;
      // Granting a right that is already held is a success, because the primary key (sid, name)
      // conflict is ignored.
      Query q(db, "INSERT OR IGNORE INTO rights(sid, name) VALUES(?, ?)");
      if (!q.Bind(1, sid).Bind(2, Utf8(r)).Done()) return ERROR_CANTWRITE;
    }
    return NO_ERROR;
  });
}

// With all set, the rights list is not looked at. Removing a right that the SID does not hold is
// not an error, unlike removing a missing group member.
DWORD RightsRemove(const std::string& sid, const std::vector<std::u16string>& rights, bool all) {
  return Change([&](sqlite3* db) -> DWORD {
    if (all) {
      Query q(db, "DELETE FROM rights WHERE sid = ?");
      return q.Bind(1, sid).Done() ? NO_ERROR : ERROR_CANTWRITE;
    }
    for (const std::u16string& r : rights) {
      Query q(db, "DELETE FROM rights WHERE sid = ? AND name = ?");
      if (!q.Bind(1, sid).Bind(2, Utf8(r)).Done()) return ERROR_CANTWRITE;
    }
    return NO_ERROR;
  });
}

DWORD RightsList(const std::string& sid, std::vector<std::u16string>* rights) {
  rights->clear();
  return Read([&](sqlite3* db) -> DWORD {
    if (db) {
      Query q(db, "SELECT name FROM rights WHERE sid = ? ORDER BY name");
      q.Bind(1, sid);
      int rc;
      while ((rc = q.Step()) == SQLITE_ROW) rights->push_back(Wide(q.Text(0)));
      if (rc != SQLITE_DONE) return ErrorOf(rc);
    }
    // A SID without rights and a missing table give the same answer, ERROR_FILE_NOT_FOUND, so
    // callers must not take it for a failed read.
    return rights->empty() ? ERROR_FILE_NOT_FOUND : NO_ERROR;
  });
}

AccountsRemote* RemoteAccounts() { return HostLinkProvider<AccountsRemote>("TarnholdAccountsRemote"); }

