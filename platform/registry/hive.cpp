/*
 * Stores each registry hive in an SQLite file and turns SQLite results into Win32 error codes.
 * Connect opens the file, creates or checks its format and ties the connection to the current
 * process; Begin and Finish work on that connection, so Connect must have succeeded before them.
 * Statement carries a failed prepare along until Step reports it. The text helpers at the end turn
 * names and strings into the bytes that are stored and searched for.
 */
#include "platform/registry/hive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "platform/nls/nls.h"
#include "platform/root/root.h"

namespace registry_detail {

namespace {

constexpr int kFormatVersion = 1;
constexpr int kBusyTimeoutMs = 30000;

// Names are kept twice: `name` as given and `folded` for lookup, so names differing only in case
// collide under one key. AUTOINCREMENT keeps the id of a deleted key from being used again.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " folded BLOB NOT NULL,"
    " class BLOB,"
    " written INTEGER NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " folded BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, folded)) WITHOUT ROWID;";

LONG Exec(sqlite3* db, const char* sql) { return ErrorFromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

LONG UserVersion(sqlite3* db, int64_t* version) {
  Statement s(db, "PRAGMA user_version");
  const int rc = s.Step();
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  *version = s.Int(0);
  return ERROR_SUCCESS;
}

// BEGIN IMMEDIATE takes the write lock before the version is read again, so only one process
// builds the tables. The version is set in the same transaction, so a file marked 1 has its tables
// and root key.
LONG CreateSchema(sqlite3* db) {
  LONG error = Exec(db, "BEGIN IMMEDIATE");
  if (error != ERROR_SUCCESS) return error;
  int64_t version = 0;
  error = UserVersion(db, &version);
  if (error == ERROR_SUCCESS && version == 0) {  // another process may have won the race
    error = Exec(db, kSchema);
    if (error == ERROR_SUCCESS) {
      Statement root(db, "INSERT INTO keys(id, parent, name, folded, class, written) VALUES(?, 0, x'', x'', NULL, ?)");
      error = ErrorFromSqlite(root.Bind(1, kRootKey).Bind(2, FileTimeNow()).Run());
    }
    // The number must equal kFormatVersion, or Connect will refuse the new file as corrupt.
    if (error == ERROR_SUCCESS) error = Exec(db, "PRAGMA user_version=1");
  }
  if (error == ERROR_SUCCESS) error = Exec(db, "COMMIT");
  if (error != ERROR_SUCCESS) Exec(db, "ROLLBACK");
  return error;
}

// Switching a fresh file to WAL needs the database to itself for a moment;
// other processes opening it at the same time make it wait, not fail.
LONG EnterWalMode(sqlite3* db) {
  for (int waited = 0;; waited += 10) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // The low byte holds the primary code, so extended forms of "busy" are retried too. With 10 ms
    // a round, the sleeps add up to at most 30 seconds.
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return ErrorFromSqlite(rc);
    usleep(10000);
  }
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

LONG ErrorFromSqlite(int rc) {
  // Extended codes carry their primary code in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) is 0x205
  // and is treated as 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_TOOBIG:
      return ERROR_INVALID_PARAMETER;
    case SQLITE_CONSTRAINT:
      return ERROR_CANTWRITE;
    default:  // busy past the timeout, I/O
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// A failed prepare leaves stmt_ null and its code in prepareRc_. The Bind calls then do nothing
// and Step returns that code, so a chain needs just one check at its end.
Statement::Statement(sqlite3* db, const char* sql) {
  prepareRc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  if (prepareRc_ != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  // A null data pointer would bind SQL NULL, which the NOT NULL columns reject; this address makes
  // an empty view a blob of length zero. SQLITE_TRANSIENT has SQLite copy the bytes, so the view
  // may end before Step.
  static const char kEmpty[1] = {0};
  if (stmt_) {
    sqlite3_bind_blob64(stmt_, index, bytes.empty() ? kEmpty : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (stmt_) sqlite3_bind_null(stmt_, index);
  return *this;
}

int Statement::Step() { return stmt_ ? sqlite3_step(stmt_) : prepareRc_; }

int Statement::Run() {
  int rc;
  while ((rc = Step()) == SQLITE_ROW) {
  }
  return rc;
}

// Like the other column readers, valid only after Step has returned SQLITE_ROW.
int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// Copies the bytes, since SQLite's pointer dies with the next step. NULL and an empty blob both
// give an empty string; IsNull tells them apart.
std::string Statement::Blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  const int n = sqlite3_column_bytes(stmt_, column);
  return p && n > 0 ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Hive::Hive(std::string path, bool create) : path_(std::move(path)), create_(create) {}

Hive::~Hive() {
  // A connection inherited through fork belongs to the parent: leave it be.
  if (db_ && pid_ == getpid()) sqlite3_close_v2(db_);
}

LONG Hive::Connect() {
  if (db_ && pid_ == getpid()) return ERROR_SUCCESS;
  db_ = nullptr;  // opened before a fork: never used in the child

  struct stat st {};
  if (stat(path_.c_str(), &st) != 0) {
    if (!create_) return ERROR_FILE_NOT_FOUND;
    // A hive is a private store: 0600 in a directory of 0700.
    if (!EnsurePrivateDirectory(DirectoryOf(path_)) || !EnsurePrivateFile(path_)) return ERROR_CANTOPEN;
  }
  sqlite3* db = nullptr;
  // Without create_, a file that disappears after the stat makes the open fail instead of coming
  // back empty.
  const int flags = SQLITE_OPEN_READWRITE | (create_ ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
  LONG error = ErrorFromSqlite(rc);
  if (error == ERROR_SUCCESS) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    error = EnterWalMode(db);
  }
  if (error == ERROR_SUCCESS) error = Exec(db, "PRAGMA synchronous=FULL");
  int64_t version = 0;
  if (error == ERROR_SUCCESS) error = UserVersion(db, &version);
  // Version 0 marks a file with no schema yet. It is read again afterwards because another process
  // may have set it; without create_, such a file fails the format check below.
  if (error == ERROR_SUCCESS && version == 0 && create_) {
    error = CreateSchema(db);
    if (error == ERROR_SUCCESS) error = UserVersion(db, &version);
  }
  if (error == ERROR_SUCCESS && version != kFormatVersion) error = ERROR_REGISTRY_CORRUPT;
  if (error != ERROR_SUCCESS) {
    // sqlite3_open_v2 can hand back a handle even when it fails, and that must be closed as well.
    sqlite3_close_v2(db);
    db_ = nullptr;
    return error;
  }
  db_ = db;
  pid_ = getpid();
  return ERROR_SUCCESS;
}

// A writer takes the write lock at the start, so it cannot read first and then fail to upgrade
// because another process has written meanwhile.
LONG Hive::Begin(bool write) { return Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN"); }

LONG Hive::Finish(LONG bodyResult) {
  if (bodyResult == ERROR_SUCCESS) {
    const LONG error = Exec(db_, "COMMIT");
    if (error == ERROR_SUCCESS) return ERROR_SUCCESS;
    // A COMMIT that fails can leave the transaction open, and the next BEGIN would then fail.
    Exec(db_, "ROLLBACK");
    return error;
  }
  Exec(db_, "ROLLBACK");
  return bodyResult;
}

std::shared_ptr<Hive> HiveAt(const std::string& path) {
  static std::mutex mu;
  // The map is never destroyed, so shared hives remain usable during static destruction. The key
  // is the path as spelled: two spellings of one file give two hives.
  static std::map<std::string, std::shared_ptr<Hive>>* hives = new std::map<std::string, std::shared_ptr<Hive>>();
  std::lock_guard<std::mutex> lock(mu);
  auto& hive = (*hives)[path];
  if (!hive) hive = std::make_shared<Hive>(path, true);
  return hive;
}

int64_t FileTimeNow() {
  constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // File times count 100 ns steps from 1601, so the nanoseconds are divided by 100: one second
  // adds 10,000,000.
  return kUnixEpochAsFileTime + std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

std::string ToLittleEndian(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::u16string FromLittleEndian(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // An odd last byte is dropped, as it is only half a unit.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to uint8_t prevent sign extension: a byte E9 held in a signed char would otherwise
    // set the upper bits too.
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return text;
}

// Upper-cases the name and writes the high byte first, so that comparing blobs byte by byte
// follows the order of the code units: U+00FF (00 FF) comes before U+0100 (01 00), which
// ToLittleEndian's order would reverse.
std::string FoldName(std::u16string_view name) {
  const std::u16string upper = U16Upper(name);
  std::string bytes;
  bytes.reserve(upper.size() * 2);
  for (const char16_t c : upper) {
    bytes.push_back(static_cast<char>(c >> 8));
    bytes.push_back(static_cast<char>(c & 0xFF));
  }
  return bytes;
}

}  // namespace registry_detail
