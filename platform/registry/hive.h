// One hive: a SQLite database of keys and values, and the transactions the
// registry functions run on it. Internal to the registry layer.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/registry/utf16le.h"
#include "platform/types/lasterror.h"
#include "platform/types/types.h"

namespace registry_detail {

// The stored form of a hive (user_version 1):
//   keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent, name BLOB, folded BLOB,
//        class BLOB or NULL, written INTEGER)
//   vals(key, name BLOB, folded BLOB, type INTEGER, data BLOB)
// Names and classes are UTF-16LE as given; `folded` is the upper-cased name
// in UTF-16BE, so that comparing it byte by byte orders by code unit. Key 1
// is the hive's root (parent 0, empty name). `written` is a FILETIME count.
constexpr int64_t kRootKey = 1;

// A Win32 code for a SQLite result.
LONG ErrorFromSqlite(int rc);

// A prepared statement; a failed prepare leaves every Step failing with the
// prepare's code.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  // Always binds a blob (an empty one for size 0), never NULL.
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindNull(int index);

  // SQLITE_ROW, SQLITE_DONE or the failure.
  int Step();
  // Steps to the end; SQLITE_DONE or the failure.
  int Run();

  int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string Blob(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepareRc_ = SQLITE_OK;
};

class Hive {
 public:
  // `create`: make the file and its schema when missing; otherwise a missing
  // file fails with ERROR_FILE_NOT_FOUND on first use.
  Hive(std::string path, bool create);
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  const std::string& path() const { return path_; }

  // Runs `body(db)` in one transaction: deferred for reads, immediate for
  // writes. A write commits when the body answers ERROR_SUCCESS and rolls
  // back otherwise. Calls on one hive are serialised within the process.
  template <typename Body>
  LONG Read(Body&& body) {
    return Run(false, [&](sqlite3* db) -> LONG { return body(db); });
  }
  template <typename Body>
  LONG Write(Body&& body) {
    return Run(true, [&](sqlite3* db) -> LONG { return body(db); });
  }

 private:
  template <typename Body>
  LONG Run(bool write, Body&& body) {
    std::lock_guard<std::mutex> lock(mu_);
    LONG error = Connect();
    if (error != ERROR_SUCCESS) return error;
    error = Begin(write);
    if (error != ERROR_SUCCESS) return error;
    error = body(db_);
    return Finish(error);
  }

  LONG Connect();
  LONG Begin(bool write);
  LONG Finish(LONG bodyResult);

  std::string path_;
  bool create_;
  std::mutex mu_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;  // the process that opened db_
};

// The hive for a database file, one per path in a process.
std::shared_ptr<Hive> HiveAt(const std::string& path);

// The current time as a FILETIME count (100 ns since 1601-01-01 UTC).
int64_t FileTimeNow();

}  // namespace registry_detail
