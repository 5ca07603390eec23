// The event log's sources, its database and the copy sent to the system log.
#include "platform/eventlog/eventlog.h"

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/eventlog/eventlogreader.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

// How long SQLite retries a lock held by another connection before a call gives SQLITE_BUSY, which
// callers see as ERROR_SHARING_VIOLATION.
constexpr int kBusyTimeoutMs = 30000;
// Used when the registry gives no usable MaxEntries, 0 included.
constexpr DWORD kDefaultMaxEntries = 100000;
// In bytes, for the message text alone; the head, source, type and event number of the datagram
// come on top.
constexpr size_t kMirrorTextLimit = 8192;
constexpr char kLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// AUTOINCREMENT keeps a record number from being used again after its row is pruned, so numbers
// keep rising and a reader can continue from the last one it saw. The user_version set at the end
// marks the schema as made: OpenLog runs this text when it finds 0. A change of columns has to be
// matched in the INSERT of Write, the SELECT of EventLogRead and the column indexes of ReadRow.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries("
    " record INTEGER PRIMARY KEY AUTOINCREMENT,"
    " generated INTEGER NOT NULL,"
    " written INTEGER NOT NULL,"
    " source TEXT NOT NULL,"
    " category INTEGER NOT NULL,"
    " event INTEGER NOT NULL,"
    " type INTEGER NOT NULL,"
    " computer TEXT NOT NULL,"
    " user TEXT NOT NULL,"
    " count INTEGER NOT NULL,"
    " strings BLOB NOT NULL,"
    " data BLOB NOT NULL);"
    "PRAGMA user_version=1;";

// Maps SQLite results to Win32 errors. The low byte is the primary code, so extended codes fall in
// with their family: SQLITE_BUSY_SNAPSHOT, 517, masks to 5, SQLITE_BUSY. Codes not listed become
// ERROR_GEN_FAILURE.
DWORD ErrorOfSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return NO_ERROR;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_SHARING_VIOLATION;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_CANTOPEN:
      return ERROR_PATH_NOT_FOUND;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
      return ERROR_EVENTLOG_FILE_CORRUPT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// Finalizes on every way out, early returns included. A statement has to go before its connection,
// because sqlite3_close refuses to close one that still has statements; locals declared after the
// connection are destroyed in that order.
struct StatementCloser {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The result code goes to *rc and must be checked before the statement is used, since the pointer
// is null when preparing failed.
StatementPtr Prepare(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* s = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
  return StatementPtr(s);
}

std::string LogPath() { return ComputerDataPath("eventlog/Application.db"); }

// Opens the log; `create` makes the file and its schema when missing.
DWORD OpenLog(bool create, sqlite3** out) {
  *out = nullptr;
  const std::string path = LogPath();
  // Existence and permission are told apart here, because SQLite would report both as a failure to
  // open. A log that can be read but not written is refused for readers too, as the connection is
  // opened read-write in both cases.
  if (access(path.c_str(), F_OK) == 0) {
    if (access(path.c_str(), R_OK | W_OK) != 0) return ERROR_ACCESS_DENIED;
  } else if (!create) {
    // A missing file is reported as such when the directory can be searched or does not exist. Any
    // other failure, such as a directory closed to this user, means the log may well exist, so it
    // is a denial; OpenForReading would otherwise show it as an empty log.
    return access(ComputerDataPath("eventlog").c_str(), X_OK) == 0 || errno == ENOENT ? ERROR_FILE_NOT_FOUND
                                                                                      : ERROR_ACCESS_DENIED;
  } else if (!EnsurePrivateDirectory(ComputerDataPath("eventlog")) || !EnsurePrivateFile(path)) {
    return ERROR_PATH_NOT_FOUND;
  }
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when the open fails, and it must be closed all
    // the same.
    sqlite3_close(db);
    return ErrorOfSqlite(rc);
  }
  // Set before the first statement, so that the schema transaction below also waits for other
  // openers.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (create) {
    // The first opener makes the schema; the others find it made.
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Stays -1 when the version could not be read, so the schema is run for a version that was
    // really read as 0.
    int version = -1;
    if (rc == SQLITE_OK) {
      // The statement lives in this inner block and is finalized before the schema and COMMIT run.
      StatementPtr s = Prepare(db, "PRAGMA user_version", &rc);
      if (rc == SQLITE_OK && sqlite3_step(s.get()) == SQLITE_ROW) version = sqlite3_column_int(s.get(), 0);
    }
    // Tables and version number are written in one transaction, so another process sees both or
    // neither.
    if (rc == SQLITE_OK && version == 0) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    rc = rc == SQLITE_OK ? sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) : rc;
    if (rc != SQLITE_OK) {
      // The result is ignored: when BEGIN itself failed there is nothing to roll back, and the
      // error to return is the first one.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      return ErrorOfSqlite(rc);
    }
    // Readers and writers in other processes go on while an entry is
    // written; a switch that another opener holds up is made by a later one.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  }
  *out = db;
  return NO_ERROR;
}

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using LogPtr = std::unique_ptr<sqlite3, SqliteCloser>;

// The log for reading; 0 and no connection when there is no log yet.
DWORD OpenForReading(LogPtr* db) {
  sqlite3* raw = nullptr;
  const DWORD error = OpenLog(false, &raw);
  if (error == NO_ERROR) db->reset(raw);
  return error == ERROR_FILE_NOT_FOUND ? NO_ERROR : error;
}

// What a HANDLE from Register points to. Either remote is set and db stays null, or db is the
// connection that belongs to process pid. The names and maxEntries are filled in before the handle
// is published and not changed afterwards; db and pid change in Write, under lock.
struct EventSource {
  EventLogRemote* remote = nullptr;  // the host daemon keeps the log for this process
  std::string source;    // UTF-8
  std::string computer;  // UTF-8
  DWORD maxEntries = kDefaultMaxEntries;
  pid_t pid = 0;
  std::mutex lock;
  LogPtr db;  // guarded by lock; opened again in a child process
};

std::mutex g_sourcesLock;
std::set<EventSource*>* g_sources = nullptr;  // guarded by g_sourcesLock

// The caller must hold g_sourcesLock. The set is made on first use and not deleted, so it is still
// there for calls made while static objects are being destroyed.
std::set<EventSource*>& Sources() {
  if (!g_sources) g_sources = new std::set<EventSource*>;
  return *g_sources;
}

// Compares the pointer's value with the registered ones and does not follow it, so a null or
// made-up handle is just not found.
bool IsKnownSource(EventSource* source) {
  std::lock_guard<std::mutex> guard(g_sourcesLock);
  return Sources().count(source) != 0;
}

// Read once for each registration, so a changed setting reaches sources registered later and not
// handles already open.
DWORD MaxEntriesSetting() {
  HKEY key = nullptr;
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLogKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    // The value must be a REG_DWORD of four bytes. On any mismatch the number is set back to 0,
    // since the query may have written part of it, and 0 then selects the default.
    if (RegQueryValueExA(key, "MaxEntries", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      value = 0;
    }
    RegCloseKey(key);
  }
  return value ? value : kDefaultMaxEntries;
}

// Checks the names, opens the log and publishes the handle last, so no half-filled source can be
// found in the set. Failure gives null with the reason in GetLastError.
HANDLE Register(const WCHAR* server, std::u16string source) {
  if (!IsThisComputer(server)) {
    SetLastError(ERROR_BAD_NETPATH);
    return nullptr;
  }
  // The length counts UTF-16 units, before the conversion to UTF-8. EventLogWrite applies the same
  // three conditions and has to change along with them.
  if (source.empty() || source.size() > kEventLogMaxSourceName || source.find(u'\\') != std::u16string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto entry = std::make_unique<EventSource>();
  entry->source = Utf16ToUtf8Replacing(source);
  entry->computer = Utf16ToUtf8Replacing(ThisComputerName());
  entry->maxEntries = MaxEntriesSetting();
  sqlite3* db = nullptr;
  if (const DWORD error = OpenLog(true, &db)) {
    // A log this process cannot open is written through the host daemon.
    entry->remote = DataRootIsAnothers() ? HostLinkProvider<EventLogRemote>("TarnholdEventLogRemote") : nullptr;
    // Without a provider of the daemon the error reported is that of the open, which is the cause
    // the caller can act on.
    if (!entry->remote) {
      SetLastError(error);
      return nullptr;
    }
  }
  entry->db.reset(db);
  // Remembers which process opened the connection, for the check after a fork in Write.
  entry->pid = getpid();
  std::lock_guard<std::mutex> guard(g_sourcesLock);
  // From here the set's entry stands for ownership: the object lives until DeregisterEventSource
  // removes and deletes it.
  EventSource* handle = entry.release();
  Sources().insert(handle);
  SetLastError(NO_ERROR);
  return handle;
}

// One entry as it goes into the database.
struct NewEntry {
  WORD type;
  WORD category;
  DWORD eventId;
  std::string user;
  std::vector<std::string> strings;
  std::string data;
};

void MirrorToSystemLog(const EventLogEntry& entry);

// Stores one entry and prunes old ones in a single transaction, then copies the entry to the
// system log. The source's lock is held throughout, so reports on one handle run one after the
// other; other handles and processes are kept apart by SQLite's own locking. The arguments must
// have been checked by the caller.
DWORD Write(EventSource* source, NewEntry entry, int64_t generated) {
  std::lock_guard<std::mutex> guard(source->lock);
  // The daemon's call takes no time, so `generated` is not passed on; pruning and the copy to the
  // system log are not done on this side either.
  if (source->remote)
    return source->remote->Report(source->source, entry.type, entry.category, entry.eventId, entry.user, entry.strings,
                                  entry.data);
  if (source->pid != getpid()) {
    // A child process must not use, nor close, its parent's connection.
    (void)source->db.release();
    sqlite3* db = nullptr;
    if (const DWORD error = OpenLog(true, &db)) return error;
    source->db.reset(db);
    source->pid = getpid();
  }
  sqlite3* db = source->db.get();
  std::string packed;
  // Each string is followed by a NUL, the last one too: "a" and "bc" become the 5 bytes a 0 b c 0.
  // The strings must hold no NUL themselves, or UnpackStrings would find more of them than the
  // stored count.
  for (const std::string& s : entry.strings) packed.append(s).push_back('\0');
  // Takes the write lock at once instead of at the first INSERT, so waiting for other writers
  // happens here, before anything was changed.
  int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorOfSqlite(rc);
  const int64_t written = int64_t(std::time(nullptr));
  {
    // The block ends the statement before the entry's strings are moved into `stored`:
    // SQLITE_STATIC binds pointers to their memory without a copy.
    StatementPtr insert = Prepare(db,
                                  "INSERT INTO entries(generated, written, source, category, event, type, computer,"
                                  " user, count, strings, data) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                                  &rc);
    if (rc == SQLITE_OK) {
      sqlite3_stmt* s = insert.get();
      sqlite3_bind_int64(s, 1, generated);
      sqlite3_bind_int64(s, 2, written);
      sqlite3_bind_text(s, 3, source->source.data(), int(source->source.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 4, entry.category);
      // Bound as 64 bits because an event id is unsigned: 0xC0000001 would turn negative as an
      // int, and ReadRow takes a negative id as corruption.
      sqlite3_bind_int64(s, 5, entry.eventId);
      sqlite3_bind_int(s, 6, entry.type);
      sqlite3_bind_text(s, 7, source->computer.data(), int(source->computer.size()), SQLITE_STATIC);
      sqlite3_bind_text(s, 8, entry.user.data(), int(entry.user.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 9, int(entry.strings.size()));
      // With no strings or no data the pointer is still not null, as std::string gives it, so
      // SQLite stores an empty blob. A null pointer would bind NULL and break the NOT NULL
      // columns.
      sqlite3_bind_blob(s, 10, packed.data(), int(packed.size()), SQLITE_STATIC);
      sqlite3_bind_blob(s, 11, entry.data.data(), int(entry.data.size()), SQLITE_STATIC);
      rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
  }
  // Read right after the insert on this connection; the value means something only if rc is still
  // SQLITE_OK.
  const int64_t record = sqlite3_last_insert_rowid(db);
  if (rc == SQLITE_OK) {
    StatementPtr prune = Prepare(db, "DELETE FROM entries WHERE record <= ?", &rc);
    if (rc == SQLITE_OK) {
      // Keeps the newest maxEntries numbers: record 100005 with a limit of 100000 deletes up to 5
      // and leaves 6 to 100005. For record 50 the bound is negative and nothing goes. The
      // subtraction is signed for that reason.
      sqlite3_bind_int64(prune.get(), 1, record - int64_t(source->maxEntries));
      rc = sqlite3_step(prune.get()) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
    }
  }
  rc = rc == SQLITE_OK ? sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) : rc;
  // A failed prune or commit takes the new entry back too, so an error return means that nothing
  // was stored.
  if (rc != SQLITE_OK) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ErrorOfSqlite(rc);
  }
  EventLogEntry stored;
  stored.record = uint64_t(record);
  stored.generated = generated;
  stored.written = written;
  stored.source = source->source;
  stored.category = entry.category;
  stored.eventId = entry.eventId;
  stored.type = entry.type;
  stored.computer = source->computer;
  stored.user = std::move(entry.user);
  stored.strings = std::move(entry.strings);
  // Comes after the commit, so the system log gets no entry that the database rejected. Its
  // outcome does not change the result.
  MirrorToSystemLog(stored);
  return NO_ERROR;
}

// The common body of the A and W calls; `convert` turns one caller string into UTF-8 or refuses
// it. All arguments are checked and copied before Write is called, so a bad one leaves no trace in
// the log.
template <typename Char, typename Convert>
BOOL Report(HANDLE handle, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings, DWORD dataSize,
            const Char** strings, const void* rawData, Convert convert) {
  // Taken before any waiting on the lock or the database, so it tells when the event was reported;
  // Write takes the `written` time later.
  const int64_t generated = int64_t(std::time(nullptr));
  auto* source = static_cast<EventSource*>(handle);
  if (!IsKnownSource(source)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool knownType = type == EVENTLOG_SUCCESS || type == EVENTLOG_ERROR_TYPE || type == EVENTLOG_WARNING_TYPE ||
                         type == EVENTLOG_INFORMATION_TYPE || type == EVENTLOG_AUDIT_SUCCESS ||
                         type == EVENTLOG_AUDIT_FAILURE;
  // A count without its pointer is refused, as is a pointer missing for data. With a count or size
  // of 0 the pointer is ignored, whatever it is.
  if (!knownType || numStrings > kEventLogMaxStrings || (numStrings && !strings) || dataSize > kEventLogMaxData ||
      (dataSize && !rawData) || (userSid && !IsValidSid(userSid))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  NewEntry entry{type, category, eventId, {}, {}, {}};
  for (WORD i = 0; i < numStrings; ++i) {
    std::string text;
    if (!strings[i] || !convert(strings[i], &text)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    entry.strings.push_back(std::move(text));
  }
  if (userSid) {
    char* sidText = nullptr;
    // A SID that is valid but does not convert leaves the user empty and the report goes on.
    if (ConvertSidToStringSidA(userSid, &sidText) && sidText) entry.user = sidText;
    LocalFree(sidText);
  }
  // The size decides, not a terminator, so the data may contain zero bytes.
  if (dataSize) entry.data.assign(static_cast<const char*>(rawData), dataSize);
  const DWORD error = Write(source, std::move(entry), generated);
  SetLastError(error);
  return error == NO_ERROR;
}

// A W string of at most the longest length, kept whole.
bool ConvertWide(const WCHAR* text, std::string* out) {
  // Counts units up to the terminating NUL. A longer string is refused and not cut, which makes
  // the whole report fail.
  const std::u16string_view view(text, std::char_traits<char16_t>::length(text));
  if (view.size() > kEventLogMaxStringLength) return false;
  *out = Utf16ToUtf8Replacing(view);
  return true;
}

// CP_ACP text to UTF-16; false when it does not convert.
bool WidenAnsi(const char* text, std::u16string* out) {
  // A call without a buffer measures the text, without its NUL. For 3 units the buffer gets 4,
  // since the second call writes the NUL too, and is then cut back to 3.
  const size_t units = AnsiToWide(nullptr, text, 0);
  if (units == size_t(-1)) return false;
  out->assign(units + 1, u'\0');
  AnsiToWide(out->data(), text, units + 1);
  out->resize(units);
  return true;
}

// An A string through the ANSI code page.
bool ConvertAnsi(const char* text, std::string* out) {
  std::u16string wide;
  // Goes through UTF-16, so the length limit counts the same units for A and W strings.
  return WidenAnsi(text, &wide) && ConvertWide(wide.c_str(), out);
}

// ---- The copy in the system log ---------------------------------------------

int SyslogSeverity(WORD type) {
  switch (type) {
    case EVENTLOG_ERROR_TYPE:
      return 3;
    case EVENTLOG_WARNING_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
      return 4;
    default:
      return 6;
  }
}

// Best effort: every failure just returns, because the entry is already stored. The function sends
// one datagram per entry and keeps no socket open.
void MirrorToSystemLog(const EventLogEntry& entry) {
  const char* env = std::getenv("TARNHOLD_SYSLOG");
  // An unset and an empty variable both mean the usual socket.
  const std::string path = env && *env ? env : "/dev/log";
  sockaddr_un address{};
  // The path must leave room in sun_path for its NUL, which the copy below includes; a longer one
  // is skipped instead of being cut to another path.
  if (path.size() >= sizeof address.sun_path || access(path.c_str(), W_OK) != 0) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  std::string text;
  EventLogMessageText(entry, &text);
  // Line breaks become spaces so that one entry stays one line in the system log.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (text.size() > kMirrorTextLimit) text.resize(kMirrorTextLimit);
  const time_t now = time_t(entry.written);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  char head[96];
  // The number in brackets is facility times 8 plus severity, with facility 1 for user messages:
  // an error gives 8 + 3, so "<11>".
  std::snprintf(head, sizeof head, "<%d>%s eventlog[%d]: ", 8 + SyslogSeverity(entry.type), stamp, int(getpid()));
  char event[16];
  std::snprintf(event, sizeof event, "0x%08x", unsigned(entry.eventId));
  const std::string datagram = head + entry.source + ": " + EventTypeName(entry.type) + " " + event + ": " + text;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // MSG_DONTWAIT drops the copy when the receiver's queue is full. The caller holds the source's
  // lock, so waiting here would hold up its other reports.
  sendto(fd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
         socklen_t(sizeof address));
  close(fd);
}

// ---- Reading ------------------------------------------------------------------

// The stored strings of an entry, each ended by a NUL; false when the blob
// does not hold exactly `count` of them within the bounds of a report.
bool UnpackStrings(const char* blob, size_t size, int64_t count, std::vector<std::string>* out) {
  if (count < 0 || count > kEventLogMaxStrings) return false;
  size_t pos = 0;
  for (int64_t i = 0; i < count; ++i) {
    // The test against size comes first, so an empty blob, whose pointer may be null, is not
    // searched.
    const void* nul = pos < size ? std::memchr(blob + pos, '\0', size - pos) : nullptr;
    if (!nul) return false;
    const size_t end = size_t(static_cast<const char*>(nul) - blob);
    if (end - pos > kEventLogMaxStringLength * 3) return false;  // three UTF-8 bytes at most per unit
    out->emplace_back(blob + pos, end - pos);
    pos = end + 1;
  }
  // Bytes left after the last string mean that count and blob do not belong together.
  return pos == size;
}

std::string ColumnText(sqlite3_stmt* s, int column) {
  // The text is fetched before its length, as SQLite may convert the value and
  // sqlite3_column_bytes then counts the converted form. A NULL column gives an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return text ? std::string(text, size_t(sqlite3_column_bytes(s, column))) : std::string();
}

// Fills an entry from a row in the column order of EventLogRead's SELECT. False means values that
// Write could not have stored; the entry may be partly filled by then.
bool ReadRow(sqlite3_stmt* s, EventLogEntry* entry) {
  const int64_t record = sqlite3_column_int64(s, 0);
  const int64_t category = sqlite3_column_int64(s, 4), event = sqlite3_column_int64(s, 5),
                type = sqlite3_column_int64(s, 6);
  // Checked at 64 bits, before the casts below: a category of 65537 would otherwise quietly become
  // 1.
  if (record <= 0 || category < 0 || category > 0xFFFF || event < 0 || event > 0xFFFFFFFFll || type < 0 ||
      type > 0xFFFF) {
    return false;
  }
  entry->record = uint64_t(record);
  entry->generated = sqlite3_column_int64(s, 1);
  entry->written = sqlite3_column_int64(s, 2);
  entry->source = ColumnText(s, 3);
  entry->category = WORD(category);
  entry->eventId = DWORD(event);
  entry->type = WORD(type);
  entry->computer = ColumnText(s, 7);
  entry->user = ColumnText(s, 8);
  const int dataSize = sqlite3_column_bytes(s, 11);
  if (dataSize < 0 || DWORD(dataSize) > kEventLogMaxData) return false;
  const auto* data = static_cast<const char*>(sqlite3_column_blob(s, 11));
  // SQLite returns a null pointer for an empty blob, which is an entry without data and no error.
  if (data) entry->data.assign(data, size_t(dataSize));
  const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, 10));
  const int blobSize = sqlite3_column_bytes(s, 10);
  return blobSize >= 0 && UnpackStrings(blob, size_t(blobSize), sqlite3_column_int64(s, 9), &entry->strings);
}

}  // namespace

// Widens both names through the ANSI code page and joins the W call in Register. A null server is
// passed on as an empty name.
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
  std::u16string wideServer, wideSource;
  if (!source || (server && !WidenAnsi(server, &wideServer)) || !WidenAnsi(source, &wideSource)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(wideServer.c_str(), wideSource);
}

HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source) {
  if (!source) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(server, source);
}

// The handle is taken out of the set first, so that later lookups fail and a second call gives
// ERROR_INVALID_HANDLE. Deleting the source closes its connection.
BOOL DeregisterEventSource(HANDLE eventLog) {
  auto* source = static_cast<EventSource*>(eventLog);
  {
    std::lock_guard<std::mutex> guard(g_sourcesLock);
    if (!Sources().erase(source)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  {
    // A report still running on another thread finishes first.
    std::lock_guard<std::mutex> guard(source->lock);
  }
  delete source;
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCSTR* strings, LPVOID rawData) {
  // ConvertAnsi makes each string UTF-8 by way of UTF-16; the W call below differs in the
  // converter alone.
  return Report(eventLog, type, category, eventId, userSid, numStrings, dataSize, strings, rawData, ConvertAnsi);
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData) {
  return Report(eventLog, type, category, eventId, userSid, numStrings, dataSize, strings, rawData, ConvertWide);
}

std::string EventTypeName(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS:
      return "Success";
    case EVENTLOG_ERROR_TYPE:
      return "Error";
    case EVENTLOG_WARNING_TYPE:
      return "Warning";
    case EVENTLOG_INFORMATION_TYPE:
      return "Information";
    case EVENTLOG_AUDIT_SUCCESS:
      return "Audit Success";
    case EVENTLOG_AUDIT_FAILURE:
      return "Audit Failure";
    default:
      // Reached for numbers outside the six types, which a stored row can hold since ReadRow
      // checks just the range: 3 gives "Type 3".
      return "Type " + std::to_string(type);
  }
}

// Returns up to `limit` entries in rising order, starting at firstRecord or the next number still
// there after pruning. To read on, pass the last record plus 1. No log yet gives success and no
// entries.
DWORD EventLogRead(uint64_t firstRecord, size_t limit, std::vector<EventLogEntry>* entries) {
  entries->clear();
  LogPtr db;
  if (const DWORD error = OpenForReading(&db)) return error;
  if (!db) return NO_ERROR;
  int rc = SQLITE_OK;
  StatementPtr s = Prepare(db.get(),
                           "SELECT record, generated, written, source, category, event, type, computer, user,"
                           " count, strings, data FROM entries WHERE record >= ? ORDER BY record LIMIT ?",
                           &rc);
  if (rc != SQLITE_OK) return ErrorOfSqlite(rc);
  // Clamped because SQLite's integers are signed: a larger value would turn negative, which would
  // match every record here and mean "no limit" for the LIMIT below.
  sqlite3_bind_int64(s.get(), 1, int64_t(firstRecord > uint64_t(INT64_MAX) ? INT64_MAX : firstRecord));
  sqlite3_bind_int64(s.get(), 2, int64_t(limit > size_t(INT64_MAX) ? INT64_MAX : limit));
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    EventLogEntry entry;
    // One bad row ends the reading; the entries before it stay in the vector along with the error.
    if (!ReadRow(s.get(), &entry)) return ERROR_EVENTLOG_FILE_CORRUPT;
    entries->push_back(std::move(entry));
  }
  // The loop also ends on errors, so the last code has to tell the end of the rows from a failure.
  return rc == SQLITE_DONE ? NO_ERROR : ErrorOfSqlite(rc);
}

DWORD EventLogCount(uint64_t* count, uint64_t* newestRecord) {
  *count = 0;
  *newestRecord = 0;
  LogPtr db;
  if (const DWORD error = OpenForReading(&db)) return error;
  if (!db) return NO_ERROR;
  int rc = SQLITE_OK;
  // MAX over an empty table is NULL, which IFNULL turns into 0. After pruning the newest record
  // exceeds the count, so neither can be worked out from the other.
  StatementPtr s = Prepare(db.get(), "SELECT COUNT(*), IFNULL(MAX(record), 0) FROM entries", &rc);
  if (rc != SQLITE_OK) return ErrorOfSqlite(rc);
  rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) return ErrorOfSqlite(rc);
  *count = uint64_t(sqlite3_column_int64(s.get(), 0));
  *newestRecord = uint64_t(sqlite3_column_int64(s.get(), 1));
  return NO_ERROR;
}

// Writes a single entry without a handle, from texts already in UTF-8. It checks what Register and
// Report check, then uses a source of its own for one call of Write.
DWORD EventLogWrite(const std::string& source, WORD type, WORD category, DWORD eventId, const std::string& userSid,
                    const std::vector<std::string>& strings, const std::string& data) {
  std::u16string wideSource;
  if (!Utf8ToUtf16(source, &wideSource) || wideSource.empty() || wideSource.size() > kEventLogMaxSourceName ||
      wideSource.find(u'\\') != std::u16string::npos)
    return ERROR_INVALID_PARAMETER;
  // The same list of types as in Report; a new type has to be added to both.
  const bool knownType = type == EVENTLOG_SUCCESS || type == EVENTLOG_ERROR_TYPE || type == EVENTLOG_WARNING_TYPE ||
                         type == EVENTLOG_INFORMATION_TYPE || type == EVENTLOG_AUDIT_SUCCESS ||
                         type == EVENTLOG_AUDIT_FAILURE;
  if (!knownType || strings.size() > kEventLogMaxStrings || data.size() > kEventLogMaxData)
    return ERROR_INVALID_PARAMETER;
  for (const std::string& text : strings) {
    std::u16string wide;
    // The limit counts UTF-16 units, as in ConvertWide. A std::string can hold a NUL, which would
    // split it in two when the stored strings are unpacked, so it is refused here.
    if (!Utf8ToUtf16(text, &wide) || wide.size() > kEventLogMaxStringLength || text.find('\0') != std::string::npos)
      return ERROR_INVALID_PARAMETER;
  }
  if (!userSid.empty()) {
    PSID sid = nullptr;
    // The conversion serves as a check of the syntax; what gets stored is the text as it was
    // passed in.
    if (!ConvertStringSidToSidA(userSid.c_str(), &sid)) return ERROR_INVALID_PARAMETER;
    LocalFree(sid);
  }
  // Lives on the stack and is not put into the set, so no handle refers to it and its connection
  // closes on return. Its remote stays null, so Write goes to the database and an open that fails
  // is reported, not forwarded to the daemon.
  EventSource entry;
  entry.source = source;
  entry.computer = Utf16ToUtf8Replacing(ThisComputerName());
  entry.maxEntries = MaxEntriesSetting();
  sqlite3* db = nullptr;
  if (const DWORD error = OpenLog(true, &db)) return error;
  entry.db.reset(db);
  entry.pid = getpid();
  return Write(&entry, NewEntry{type, category, eventId, userSid, strings, data}, int64_t(std::time(nullptr)));
}
