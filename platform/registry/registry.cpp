// The registry functions over the hives: handles, path walks, the access
// checks, and the A and W forms, which share one body per function.
#include "platform/registry/registry.h"

#include <unistd.h>

#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/registry/hive.h"
#include "platform/registry/remote.h"
#include "platform/root/root.h"
#include "platform/win32/hostlink.h"
#include "platform/win32/paths.h"

using namespace registry_detail;

namespace {

// Serves the Reg functions from SQLite hives on this computer or through connections to another
// computer or the host daemon. An A or W entry point calls a shared template, which checks
// arguments, converts names through Form, calls an operation on UTF-16 names and copies the
// results to the caller's buffers. An operation on a key resolves the handle to an OpenKey,
// forwards the call when the key is remote, and otherwise runs its SQL in one hive transaction
// that first checks that the key still exists. The threads of a process share the handle table,
// which has its own lock.
constexpr size_t kMaxKeyNameLength = 255;
// Both limits count UTF-16 units without the NUL. The buffers of 256 and 16384 characters in
// RegDeleteTreeW are these limits plus one, so they have to change together.
constexpr size_t kMaxValueNameLength = 16383;
// Larger values are refused: nothing the system stores comes near it, and it
// keeps every reader's allocation bounded.
constexpr size_t kMaxValueSize = 16u << 20;

// Standard and generic rights as they appear in a requested mask.
constexpr REGSAM kStandardRights = 0x001F0000;
constexpr REGSAM kKeySpecificRights = 0x3F;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr REGSAM kGenericAll = 0x10000000;
constexpr REGSAM kGenericExecute = 0x20000000;
constexpr REGSAM kGenericWrite = 0x40000000;
constexpr REGSAM kGenericRead = 0x80000000;

constexpr DWORD kKnownCreateOptions = REG_OPTION_VOLATILE | 0x4 /* backup-restore */;

// Turns a requested mask into the rights kept with a handle, which OnKey tests later. Generic bits
// add their registry equivalents and bits outside the known masks are dropped. For example,
// kGenericRead | 0x2 gives KEY_READ | 0x2, and a request for 0 gives a handle that fails OnKey's
// test.
REGSAM GrantedAccess(REGSAM desired) {
  REGSAM granted = desired & (kStandardRights | kKeySpecificRights);
  if (desired & kGenericRead) granted |= KEY_READ;
  if (desired & kGenericWrite) granted |= KEY_WRITE;
  if (desired & kGenericExecute) granted |= KEY_EXECUTE;
  if (desired & (kGenericAll | kMaximumAllowed)) granted |= KEY_ALL_ACCESS;
  return granted;
}

// ---- handles ----

using RemoteKey = std::shared_ptr<RegistryRemoteKey>;

// What a handle stands for. A local key has `hive` and `id`; a remote one has `remote` and a null
// `hive`, so code must look at `remote` before it uses `hive`. `access` is fixed when the handle
// is made.
struct OpenKey {
  std::shared_ptr<Hive> hive;
  int64_t id = 0;
  REGSAM access = 0;
  bool predefined = false;
  RemoteKey remote;  // a key of another computer, or one the host daemon keeps
};

// Takes ownership of a connection: Close runs when the last copy of the shared pointer goes. A
// shared_ptr made from null with a deleter still calls that deleter, hence the test.
RemoteKey Own(RegistryRemoteKey* key) {
  return RemoteKey(key, [](RegistryRemoteKey* k) {
    if (k) k->Close();
  });
}

RegistryRemote* Remote() { return HostLinkProvider<RegistryRemote>("TarnholdRegistryRemote"); }

thread_local bool t_localOnly = false;

// Maps handle values to open keys under one lock. The values are plain numbers and not pointers,
// so a stale or made-up handle is a failed lookup instead of a bad memory access. They run 0x1000,
// 0x1004, 0x1008 and so on.
class HandleTable {
 public:
  HKEY Add(OpenKey key) {
    std::lock_guard<std::mutex> lock(mu_);
    const uintptr_t value = next_;
    next_ += 4;
    keys_.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
  }

  // Copies the entry out so that the caller works without the lock. The copy shares ownership of
  // the hive or connection, so another thread may close the handle while an operation on it is
  // still running.
  bool Find(HKEY handle, OpenKey* out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = keys_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == keys_.end()) return false;
    *out = it->second;
    return true;
  }

  bool Remove(HKEY handle) {
    std::lock_guard<std::mutex> lock(mu_);
    return keys_.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
  }

 private:
  std::mutex mu_;
  uintptr_t next_ = 0x1000;  // never reused, never near the predefined values
  std::unordered_map<uintptr_t, OpenKey> keys_;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable();  // outlives every static destructor
  return *table;
}

// ---- walks inside a transaction ----

LONG KeyAlive(sqlite3* db, int64_t id) {
  // Ids come from AUTOINCREMENT and aren't used again after a delete, so a handle to a deleted key
  // can't start to mean a newer one.
  Statement s(db, "SELECT 1 FROM keys WHERE id = ?");
  const int rc = s.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorFromSqlite(rc);
}

// Matching on the folded name makes the lookup ignore case: `software` and `Software` fold to the
// same bytes. A missing key gives ERROR_FILE_NOT_FOUND, which ClassesKey and CreateKeyW take as
// the cue to create it.
LONG FindChild(sqlite3* db, int64_t parent, std::u16string_view name, int64_t* child) {
  Statement s(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
  const int rc = s.Bind(1, parent).BindBlob(2, FoldName(name)).Step();
  if (rc == SQLITE_ROW) {
    *child = s.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorFromSqlite(rc);
}

LONG Touch(sqlite3* db, int64_t id, int64_t now) {
  Statement s(db, "UPDATE keys SET written = ? WHERE id = ?");
  return ErrorFromSqlite(s.Bind(1, now).Bind(2, id).Run());
}

// Inserts one key and stamps the parent, whose list of subkeys has changed. It doesn't look for an
// existing child of that name: the callers have just had ERROR_FILE_NOT_FOUND from Walk in the
// same write transaction. `child` may point to the variable passed as `parent`, because that is
// taken by value.
LONG AddChild(sqlite3* db, int64_t parent, std::u16string_view name, const std::u16string* keyClass, int64_t now,
              int64_t* child) {
  Statement s(db, "INSERT INTO keys(parent, name, folded, class, written) VALUES(?, ?, ?, ?, ?)");
  s.Bind(1, parent).BindBlob(2, ToLittleEndian(name)).BindBlob(3, FoldName(name)).Bind(5, now);
  if (keyClass) {
    s.BindBlob(4, ToLittleEndian(*keyClass));
  } else {
    s.BindNull(4);
  }
  const LONG error = ErrorFromSqlite(s.Run());
  // `id` is the INTEGER PRIMARY KEY and so the rowid itself. It has to be read before another
  // insert runs on this connection.
  if (error != ERROR_SUCCESS) return error;
  *child = sqlite3_last_insert_rowid(db);
  return Touch(db, parent, now);
}

// Follows existing keys from `from`; *depth receives how many parts were found.
LONG Walk(sqlite3* db, int64_t from, const std::vector<std::u16string_view>& parts, int64_t* id, size_t* depth) {
  *id = from;
  // On ERROR_FILE_NOT_FOUND, *id is the deepest key found and *depth the index of the first
  // missing part, which is where creation resumes. For Software\A\B with only Software present,
  // *depth is 1 and *id is the id of Software. An empty list of parts gives `from` itself.
  for (*depth = 0; *depth < parts.size(); ++*depth) {
    int64_t child = 0;
    const LONG error = FindChild(db, *id, parts[*depth], &child);
    if (error != ERROR_SUCCESS) return error;
    *id = child;
  }
  return ERROR_SUCCESS;
}

// A subkey path: parts separated by backslashes. Opening skips one leading
// backslash, creating refuses it; a trailing one is ignored.
LONG SplitPath(std::u16string_view path, bool creating, std::vector<std::u16string_view>* parts) {
  // The parts are views into the caller's string, which must outlive them. An empty path leaves
  // the list empty and so means the base key itself.
  parts->clear();
  if (!path.empty() && path.front() == u'\\') {
    if (creating) return ERROR_BAD_PATHNAME;
    path.remove_prefix(1);
  }
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  for (size_t start = 0;;) {
    const size_t end = path.find(u'\\', start);
    const std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    // An empty part comes from a doubled backslash in the middle: `A\\B` splits into A, an empty
    // part and B, and is refused. `A\B\` passes, since its trailing backslash was removed above.
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (part.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    parts->push_back(part);
    if (end == std::u16string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

// ---- predefined keys ----

std::string HivePath(HKEY predefined) {
  // HKEY_CLASSES_ROOT shares the HKLM file because it is a branch of it; Resolve then moves from
  // the root to that branch. The empty string at the end marks a handle that isn't predefined,
  // which IsPredefined and Resolve depend on.
  if (predefined == HKEY_LOCAL_MACHINE || predefined == HKEY_CLASSES_ROOT) return ComputerDataPath("registry/HKLM.db");
  if (predefined == HKEY_CURRENT_USER) return ComputerDataPath("registry/HKCU-" + std::to_string(geteuid()) + ".db");
  if (predefined == HKEY_USERS) return ComputerDataPath("registry/HKU.db");
  return std::string();
}

bool IsPredefined(HKEY key) { return !HivePath(key).empty(); }

// Whether this process can open a hive itself: its file, or the directory
// it would be made in.
bool HiveReachable(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), R_OK | W_OK) == 0;
  return EnsurePrivateDirectory(path.substr(0, path.rfind('/')));
}

// The predefined keys of this computer that the host daemon keeps for this
// process, one connection each, per data root.
LONG RemoteRoot(HKEY predefined, const std::string& path, RemoteKey* out) {
  static std::mutex lock;
  static auto* roots = new std::map<std::string, RemoteKey>;  // lives until the process ends
  if (t_localOnly) return ERROR_ACCESS_DENIED;
  RegistryRemote* remote = Remote();
  if (!remote) return ERROR_ACCESS_DENIED;
  // Two predefined keys live in the HKLM file, so the path alone would give them one entry; the
  // suffix keeps their connections apart.
  const std::string key = path + (predefined == HKEY_CLASSES_ROOT ? "#classes" : "");
  std::lock_guard<std::mutex> guard(lock);
  auto it = roots->find(key);
  if (it != roots->end()) {
    *out = it->second;
    return ERROR_SUCCESS;
  }
  // Connect runs with the lock held, so two threads that ask for the same root at once end up
  // sharing one connection.
  RegistryRemoteKey* made = nullptr;
  const LONG error = remote->Connect(nullptr, predefined, &made);
  // A failure isn't cached, so the next call tries again. The key belongs to this computer, so a
  // network path error is reported as ERROR_ACCESS_DENIED.
  if (error != ERROR_SUCCESS) return error == ERROR_BAD_NETPATH ? ERROR_ACCESS_DENIED : error;
  *out = (*roots)[key] = Own(made);
  return ERROR_SUCCESS;
}

// HKEY_CLASSES_ROOT is HKLM's Software\Classes, made when first needed.
LONG ClassesKey(Hive& hive, int64_t* id) {
  static const std::vector<std::u16string_view> kPath = {u"Software", u"Classes"};
  size_t depth = 0;
  LONG error = hive.Read([&](sqlite3* db) { return Walk(db, kRootKey, kPath, id, &depth); });
  if (error != ERROR_FILE_NOT_FOUND) return error;
  return hive.Write([&](sqlite3* db) -> LONG {
    // The walk is repeated because another process may have made the keys between the two
    // transactions; `id` and `depth` must match what this one sees.
    LONG e = Walk(db, kRootKey, kPath, id, &depth);
    const int64_t now = FileTimeNow();
    // A pass adds the part at `depth` under *id and moves *id down to it. In an empty hive the
    // first pass adds Software (depth becomes 1, so the loop goes on) and the second adds Classes
    // (depth becomes 2 and the loop ends). If Software exists already, one pass is enough.
    while (e == ERROR_FILE_NOT_FOUND) {
      e = AddChild(db, *id, kPath[depth], nullptr, now, id);
      if (e == ERROR_SUCCESS) e = ++depth < kPath.size() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    }
    return e;
  });
}

LONG Resolve(HKEY handle, OpenKey* out) {
  const std::string path = HivePath(handle);
  if (path.empty()) return Handles().Find(handle, out) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  // The daemon works on the files itself, and so does a process that can reach the hive or whose
  // data root isn't another's. What is left goes through the daemon. The file check comes last, so
  // the other cases skip it.
  if (!HostLinkIsDaemon() && DataRootIsAnothers() && !HiveReachable(path)) {
    out->predefined = true;
    out->access = KEY_ALL_ACCESS;
    return RemoteRoot(handle, path, &out->remote);
  }
  out->hive = HiveAt(path);
  out->id = kRootKey;
  out->access = KEY_ALL_ACCESS;
  out->predefined = true;
  // This runs at each use of HKEY_CLASSES_ROOT, so a call on it costs a read transaction before
  // its own, plus a write one when the branch is missing.
  return handle == HKEY_CLASSES_ROOT ? ClassesKey(*out->hive, &out->id) : ERROR_SUCCESS;
}

// ---- the operations, on UTF-16 names ----

// Runs `body(db, id)` on the key a handle names, once the handle is known to
// hold `right`, in one transaction in which the key still exists.
template <typename Body>
LONG OnKey(HKEY handle, REGSAM right, bool write, Body&& body) {
  OpenKey k;
  const LONG error = Resolve(handle, &k);
  if (error != ERROR_SUCCESS) return error;
  // One bit in common is enough, so a caller that needs several rights can't ask for them in one
  // mask. The callers here pass a single right.
  if (!(k.access & right)) return ERROR_ACCESS_DENIED;
  if (k.remote) return ERROR_INVALID_HANDLE;  // the callers forward these
  auto run = [&](sqlite3* db) -> LONG {
    const LONG e = KeyAlive(db, k.id);
    return e != ERROR_SUCCESS ? e : body(db, k.id);
  };
  return write ? k.hive->Write(run) : k.hive->Read(run);
}

// The remote key of a handle, when it is one: *remote set and true.
bool RemoteOf(HKEY handle, RemoteKey* remote, LONG* error) {
  OpenKey k;
  *error = Resolve(handle, &k);
  // A handle that can't be resolved also answers true, with *error set, so that one branch in the
  // caller deals with both failure and forwarding. False means a local key, which the caller then
  // resolves again for itself.
  if (*error != ERROR_SUCCESS) return true;
  *remote = k.remote;
  return k.remote != nullptr;
}

LONG AddRemote(RegistryRemoteKey* made, PHKEY result) {
  OpenKey k;
  k.remote = Own(made);
  k.access = KEY_ALL_ACCESS;  // the other side checks
  *result = Handles().Add(std::move(k));
  return ERROR_SUCCESS;
}

LONG OpenKeyW(HKEY key, std::u16string_view subKey, REGSAM desired, PHKEY result) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) {
    if (error != ERROR_SUCCESS) return error;
    RegistryRemoteKey* made = nullptr;
    error = remote->OpenKey(subKey, desired, &made);
    return error == ERROR_SUCCESS ? AddRemote(made, result) : error;
  }
  OpenKey base;
  error = Resolve(key, &base);
  std::vector<std::u16string_view> parts;
  if (error == ERROR_SUCCESS) error = SplitPath(subKey, false, &parts);
  if (error != ERROR_SUCCESS) return error;
  int64_t id = 0;
  // The base key is checked even when `parts` is empty: Walk then runs no query and would accept a
  // key that has been deleted.
  error = base.hive->Read([&](sqlite3* db) {
    size_t depth = 0;
    const LONG e = KeyAlive(db, base.id);
    return e != ERROR_SUCCESS ? e : Walk(db, base.id, parts, &id, &depth);
  });
  if (error != ERROR_SUCCESS) return error;
  *result = Handles().Add(OpenKey{base.hive, id, GrantedAccess(desired), false, nullptr});
  return ERROR_SUCCESS;
}

// Opens the key if the whole path exists and otherwise adds what is missing. It runs as a write
// even when it ends up just opening, so that no other process can create the same key between the
// walk and the insert.
LONG CreateKeyW(HKEY key, std::u16string_view subKey, const std::u16string* keyClass, DWORD options,
                REGSAM desired, PHKEY result, LPDWORD disposition) {
  if (options & ~kKnownCreateOptions) return ERROR_INVALID_PARAMETER;
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) {
    if (error != ERROR_SUCCESS) return error;
    RegistryRemoteKey* made = nullptr;
    error = remote->CreateKey(subKey, keyClass, options, desired, &made, disposition);
    return error == ERROR_SUCCESS ? AddRemote(made, result) : error;
  }
  OpenKey base;
  error = Resolve(key, &base);
  std::vector<std::u16string_view> parts;
  if (error == ERROR_SUCCESS) error = SplitPath(subKey, true, &parts);
  if (error != ERROR_SUCCESS) return error;
  int64_t id = 0;
  bool created = false;
  error = base.hive->Write([&](sqlite3* db) -> LONG {
    size_t depth = 0;
    LONG e = KeyAlive(db, base.id);
    if (e == ERROR_SUCCESS) e = Walk(db, base.id, parts, &id, &depth);
    if (e != ERROR_FILE_NOT_FOUND) return e;
    if (!(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    const int64_t now = FileTimeNow();
    for (; depth < parts.size(); ++depth) {
      // The class goes to the last key only. For Software\A\B with Software present, the loop adds
      // A at depth 1 without a class and B at depth 2 with it. If adding B fails, the rollback
      // removes A too.
      e = AddChild(db, id, parts[depth], depth + 1 == parts.size() ? keyClass : nullptr, now, &id);
      if (e != ERROR_SUCCESS) return e;
    }
    created = true;
    return ERROR_SUCCESS;
  });
  if (error != ERROR_SUCCESS) return error;
  *result = Handles().Add(OpenKey{base.hive, id, GrantedAccess(desired), false, nullptr});
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG SetValueW(HKEY key, std::u16string_view name, DWORD type, std::string_view data) {
  // The limits hold for remote keys too, as they are tested before the call is forwarded. The data
  // is counted in its stored form, after any conversion from ANSI.
  if (name.size() > kMaxValueNameLength || data.size() > kMaxValueSize) return ERROR_INVALID_PARAMETER;
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) return error != ERROR_SUCCESS ? error : remote->SetValue(name, type, data);
  return OnKey(key, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LONG {
    // A value that exists in another case keeps its name.
    Statement s(db,
                "INSERT INTO vals(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
                "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(1, id).BindBlob(2, ToLittleEndian(name)).BindBlob(3, FoldName(name)).Bind(4, type).BindBlob(5, data);
    const LONG e = ErrorFromSqlite(s.Run());
    return e != ERROR_SUCCESS ? e : Touch(db, id, FileTimeNow());
  });
}

LONG QueryValueW(HKEY key, std::u16string_view name, DWORD* type, std::string* data) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) return error != ERROR_SUCCESS ? error : remote->QueryValue(name, type, data);
  return OnKey(key, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement s(db, "SELECT type, data FROM vals WHERE key = ? AND folded = ?");
    const int rc = s.Bind(1, id).BindBlob(2, FoldName(name)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    *type = static_cast<DWORD>(s.Int(0));
    *data = s.Blob(1);
    return ERROR_SUCCESS;
  });
}

// Removes one key with its values, but refuses a key that has subkeys; RegDeleteTreeW empties
// those from below first. An empty path means the key that the handle names.
LONG DeleteKeyW(HKEY key, std::u16string_view subKey) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) return error != ERROR_SUCCESS ? error : remote->DeleteKey(subKey);
  OpenKey base;
  error = Resolve(key, &base);
  std::vector<std::u16string_view> parts;
  if (error == ERROR_SUCCESS) error = SplitPath(subKey, false, &parts);
  if (error != ERROR_SUCCESS) return error;
  // The test against kRootKey below doesn't cover this case: HKEY_CLASSES_ROOT resolves to the id
  // of Software\Classes, not to the root.
  if (parts.empty() && base.predefined) return ERROR_ACCESS_DENIED;
  return base.hive->Write([&](sqlite3* db) -> LONG {
    int64_t id = 0;
    size_t depth = 0;
    LONG e = KeyAlive(db, base.id);
    if (e == ERROR_SUCCESS) e = Walk(db, base.id, parts, &id, &depth);
    if (e != ERROR_SUCCESS) return e;
    if (id == kRootKey) return ERROR_ACCESS_DENIED;
    Statement children(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    const int rc = children.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
    // The parent has to be looked up before the row is deleted, because its write time is updated
    // at the end.
    Statement parent(db, "SELECT parent FROM keys WHERE id = ?");
    if ((e = ErrorFromSqlite(parent.Bind(1, id).Step())) != ERROR_SUCCESS) return e;
    const int64_t parentId = parent.Int(0);
    Statement values(db, "DELETE FROM vals WHERE key = ?");
    if ((e = ErrorFromSqlite(values.Bind(1, id).Run())) != ERROR_SUCCESS) return e;
    Statement self(db, "DELETE FROM keys WHERE id = ?");
    if ((e = ErrorFromSqlite(self.Bind(1, id).Run())) != ERROR_SUCCESS) return e;
    return Touch(db, parentId, FileTimeNow());
  });
}

LONG DeleteValueW(HKEY key, std::u16string_view name) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) return error != ERROR_SUCCESS ? error : remote->DeleteValue(name);
  return OnKey(key, KEY_SET_VALUE, true, [&](sqlite3* db, int64_t id) -> LONG {
    Statement s(db, "DELETE FROM vals WHERE key = ? AND folded = ?");
    const LONG e = ErrorFromSqlite(s.Bind(1, id).BindBlob(2, FoldName(name)).Run());
    if (e != ERROR_SUCCESS) return e;
    // The DELETE succeeds even when nothing matches, and the row count tells the two cases apart.
    // It has to be read before Touch, whose UPDATE changes it.
    return sqlite3_changes(db) == 0 ? ERROR_FILE_NOT_FOUND : Touch(db, id, FileTimeNow());
  });
}

// One subkey as EnumKeyW returns it, still in UTF-16; `written` is a FILETIME count.
struct SubKeyEntry {
  std::u16string name;
  std::u16string keyClass;
  int64_t written = 0;
};

// The index-th row of a key's subkeys or values in folded-name order.
template <typename Fill>
LONG EnumRow(HKEY key, REGSAM right, const char* sql, DWORD index, Fill&& fill) {
  // `sql` takes the key id as its first parameter and the row offset as its second. With 3
  // subkeys, indexes 0 to 2 succeed and 3 gives ERROR_NO_MORE_ITEMS. A call runs a fresh query, so
  // a deletion between calls moves the later rows down by one, and a loop that deletes as it goes
  // must keep asking for index 0.
  return OnKey(key, right, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement s(db, sql);
    const int rc = s.Bind(1, id).Bind(2, index).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    fill(s);
    return ERROR_SUCCESS;
  });
}

LONG EnumKeyW(HKEY key, DWORD index, SubKeyEntry* out) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error))
    return error != ERROR_SUCCESS ? error : remote->EnumKey(index, &out->name, &out->keyClass, &out->written);
  return EnumRow(key, KEY_ENUMERATE_SUB_KEYS,
                 "SELECT name, class, written FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?", index,
                 [&](const Statement& s) {
                   out->name = FromLittleEndian(s.Blob(0));
                   out->keyClass = FromLittleEndian(s.Blob(1));
                   out->written = s.Int(2);
                 });
}

struct ValueEntry {
  std::u16string name;
  DWORD type = REG_NONE;
  std::string data;
};

LONG EnumValueW(HKEY key, DWORD index, ValueEntry* out) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error))
    return error != ERROR_SUCCESS ? error : remote->EnumValue(index, &out->name, &out->type, &out->data);
  return EnumRow(key, KEY_QUERY_VALUE,
                 "SELECT name, type, data FROM vals WHERE key = ? ORDER BY folded LIMIT 1 OFFSET ?", index,
                 [&](const Statement& s) {
                   out->name = FromLittleEndian(s.Blob(0));
                   out->type = static_cast<DWORD>(s.Int(1));
                   out->data = s.Blob(2);
                 });
}

// Lengths of names and classes are in UTF-16 units without a NUL, while maxValueLen is in bytes.
struct KeyInfo {
  std::u16string keyClass;
  DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0;
  DWORD values = 0, maxValueNameLen = 0, maxValueLen = 0;
  int64_t written = 0;
};

// A count and two longest lengths, from one row of `sql` over a key's id.
LONG Measure(sqlite3* db, const char* sql, int64_t id, DWORD* count, DWORD* first, DWORD* second) {
  // An aggregate without GROUP BY yields one row even when nothing matches, so a key without
  // children gives 0, 0, 0 and not SQLITE_DONE.
  Statement s(db, sql);
  const int rc = s.Bind(1, id).Step();
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  *count = static_cast<DWORD>(s.Int(0));
  *first = static_cast<DWORD>(s.Int(1));
  *second = static_cast<DWORD>(s.Int(2));
  return ERROR_SUCCESS;
}

LONG QueryInfoW(HKEY key, KeyInfo* out) {
  RemoteKey remote;
  LONG error = ERROR_SUCCESS;
  if (RemoteOf(key, &remote, &error)) {
    if (error != ERROR_SUCCESS) return error;
    RegistryRemoteInfo info;
    error = remote->QueryInfo(&info);
    if (error != ERROR_SUCCESS) return error;
    out->keyClass = info.keyClass;
    out->subKeys = info.subKeys;
    out->maxSubKeyLen = info.maxSubKeyLen;
    out->maxClassLen = info.maxClassLen;
    out->values = info.values;
    out->maxValueNameLen = info.maxValueNameLen;
    out->maxValueLen = info.maxValueLen;
    out->written = info.written;
    return ERROR_SUCCESS;
  }
  return OnKey(key, KEY_QUERY_VALUE, false, [&](sqlite3* db, int64_t id) -> LONG {
    Statement self(db, "SELECT class, written FROM keys WHERE id = ?");
    const int rc = self.Bind(1, id).Step();
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    out->keyClass = FromLittleEndian(self.Blob(0));
    out->written = self.Int(1);
    // LENGTH of a blob counts bytes, so names and classes are halved to UTF-16 units: a longest
    // name of 8 units is 16 bytes and gives 8. IFNULL covers a key without rows, where MAX is
    // NULL.
    const LONG e = Measure(db,
                           "SELECT COUNT(*), IFNULL(MAX(LENGTH(name)), 0) / 2, IFNULL(MAX(LENGTH(class)), 0) / 2 "
                           "FROM keys WHERE parent = ?",
                           id, &out->subKeys, &out->maxSubKeyLen, &out->maxClassLen);
    if (e != ERROR_SUCCESS) return e;
    // Value data is left in bytes. The queries share one read transaction, so the counts and
    // lengths describe the same state.
    return Measure(db,
                   "SELECT COUNT(*), IFNULL(MAX(LENGTH(name)), 0) / 2, IFNULL(MAX(LENGTH(data)), 0) "
                   "FROM vals WHERE key = ?",
                   id, &out->values, &out->maxValueNameLen, &out->maxValueLen);
  });
}

// Predefined handles aren't in the table, so closing one changes nothing and succeeds. Closing
// another handle drops the table's reference, while an operation in progress keeps its own copy.
LONG CloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG ConnectW(const std::u16string* machine, HKEY key, PHKEY result) {
  if (!IsPredefined(key)) return ERROR_INVALID_HANDLE;
  if (machine && !IsThisComputer(*machine)) {
    RegistryRemote* remote = Remote();
    if (!remote) return ERROR_BAD_NETPATH;
    // `\\HOST` and `HOST` are both accepted; Connect gets the name without leading backslashes.
    std::u16string bare = *machine;
    while (!bare.empty() && bare.front() == u'\\') bare.erase(0, 1);
    RegistryRemoteKey* made = nullptr;
    const LONG error = remote->Connect(bare.c_str(), key, &made);
    return error == ERROR_SUCCESS ? AddRemote(made, result) : error;
  }
  OpenKey k;
  const LONG error = Resolve(key, &k);
  if (error != ERROR_SUCCESS) return error;
  k.predefined = false;
  *result = Handles().Add(std::move(k));
  return ERROR_SUCCESS;
}

// ---- the A and W forms ----

// What differs between the forms: the character type of names and how
// string data crosses. W passes everything through; A converts names and
// the data of string values through the ANSI code page.
template <typename Ch>
struct Form;

// The W form: text is UTF-16 already, and string data goes through untouched, whether or not it
// ends in a NUL. A null name becomes the empty one, which stands for the default value or for the
// key itself.
template <>
struct Form<WCHAR> {
  static LONG NameIn(const WCHAR* text, std::u16string* out) {
    out->assign(text ? text : u"");
    return ERROR_SUCCESS;
  }
  static std::u16string NameOut(const std::u16string& name) { return name; }
  static std::string DataIn(DWORD, std::string_view data) { return std::string(data); }
  static std::string DataOut(DWORD, std::string data) { return data; }
};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// `count` units of UTF-16 to ANSI bytes; every unit converts (at worst to the
// default character), so only an allocation failure can stop it.
std::string ToAnsi(const std::u16string& text) {
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return std::string();
  const int units = static_cast<int>(text.size());
  // The first call measures and the second fills. With an explicit length no NUL is added, and
  // NULs inside the text are converted like other characters, which REG_MULTI_SZ data needs.
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), units, out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string FromAnsi(std::string_view text) {
  // Empty text returns early because MultiByteToWideChar fails for a length of 0, and a length
  // beyond int can't be passed to it.
  if (text.empty() || text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return std::u16string();
  const int bytes = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, out.data(), n);
  return out;
}

template <>
struct Form<char> {
  static LONG NameIn(const char* text, std::u16string* out) {
    *out = text ? FromAnsi(text) : std::u16string();
    return ERROR_SUCCESS;
  }
  static std::string NameOut(const std::u16string& name) { return ToAnsi(name); }
  static std::string DataIn(DWORD type, std::string_view data) {
    // In a single-byte code page, the 3 bytes of "ab" with its NUL are stored as 6 bytes of
    // UTF-16LE, and DataOut turns them back into 3. The sizes an A caller sees are those of the
    // converted data.
    return IsStringType(type) ? ToLittleEndian(FromAnsi(data)) : std::string(data);
  }
  static std::string DataOut(DWORD type, std::string data) {
    return IsStringType(type) ? ToAnsi(FromLittleEndian(data)) : data;
  }
};

// A name into a caller's buffer of *size characters (room for the NUL
// included); *size receives the length without the NUL.
template <typename Ch>
LONG CopyName(const std::basic_string<Ch>& name, Ch* buffer, LPDWORD size) {
  // The comparison leaves room for the NUL: "abc" needs a *size of at least 4 and sets it to 3. A
  // short buffer leaves both the buffer and *size as they were. The callers have made sure that
  // neither pointer is null.
  if (name.size() >= *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * sizeof(Ch));
  buffer[name.size()] = Ch(0);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Data into a caller's buffer: a null buffer asks for the size; a short one
// gives ERROR_MORE_DATA with the size needed.
LONG CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
  if (!size) return ERROR_SUCCESS;
  const DWORD have = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (bytes.size() > have) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

void StoreFileTime(int64_t ticks, PFILETIME out) {
  if (!out) return;
  const auto value = static_cast<uint64_t>(ticks);
  // The count 0x100000002 splits into a low half of 2 and a high half of 1.
  const DWORD halves[2] = {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
  std::memcpy(out, halves, sizeof halves);  // dwLowDateTime, dwHighDateTime
}

// Clears *result before doing the work, so that a failed call leaves a null handle and not
// whatever the caller had there.
template <typename Ch>
LONG OpenKeyT(HKEY key, const Ch* subKey, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::u16string sub;
  const LONG error = Form<Ch>::NameIn(subKey, &sub);
  return error != ERROR_SUCCESS ? error : OpenKeyW(key, sub, desired, result);
}

template <typename Ch>
LONG CreateKeyT(HKEY key, const Ch* subKey, Ch* keyClass, DWORD options, REGSAM desired, PHKEY result,
                LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::u16string sub, cls;
  LONG error = Form<Ch>::NameIn(subKey, &sub);
  if (error == ERROR_SUCCESS) error = Form<Ch>::NameIn(keyClass, &cls);
  if (error != ERROR_SUCCESS) return error;
  // A null class and an empty one stay distinct: the first is stored as NULL, the second as an
  // empty blob.
  return CreateKeyW(key, sub, keyClass ? &cls : nullptr, options, desired, result, disposition);
}

template <typename Ch>
LONG SetValueT(HKEY key, const Ch* valueName, DWORD type, const BYTE* data, DWORD size) {
  // A null pointer with size 0 is accepted and stores an empty value.
  if (!data && size != 0) return ERROR_NOACCESS;
  std::u16string name;
  const LONG error = Form<Ch>::NameIn(valueName, &name);
  if (error != ERROR_SUCCESS) return error;
  const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  // Conversion comes before the size check in SetValueW: 9 MiB of single-byte ANSI text becomes 18
  // MiB and is refused, although it was under the 16 MiB limit as given. The temporary string
  // lives until the call returns, so the view into it stays valid.
  return SetValueW(key, name, type, Form<Ch>::DataIn(type, bytes));
}

template <typename Ch>
LONG QueryValueT(HKEY key, const Ch* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  // A buffer without its size can't be bounded. A size without a buffer is allowed and asks for
  // the length.
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  LONG error = Form<Ch>::NameIn(valueName, &name);
  DWORD storedType = REG_NONE;
  std::string bytes;
  if (error == ERROR_SUCCESS) error = QueryValueW(key, name, &storedType, &bytes);
  if (error != ERROR_SUCCESS) return error;
  // The type is reported even if CopyData then finds the buffer too short.
  if (type) *type = storedType;
  return CopyData(Form<Ch>::DataOut(storedType, std::move(bytes)), data, size);
}

template <typename Ch>
LONG DeleteKeyT(HKEY key, const Ch* subKey) {
  // An empty string is allowed and means the key itself; null is refused.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  std::u16string sub;
  const LONG error = Form<Ch>::NameIn(subKey, &sub);
  return error != ERROR_SUCCESS ? error : DeleteKeyW(key, sub);
}

template <typename Ch>
LONG DeleteValueT(HKEY key, const Ch* valueName) {
  std::u16string name;
  const LONG error = Form<Ch>::NameIn(valueName, &name);
  return error != ERROR_SUCCESS ? error : DeleteValueW(key, name);
}

template <typename Ch>
LONG EnumKeyT(HKEY key, DWORD index, Ch* name, LPDWORD nameSize, LPDWORD reserved, Ch* keyClass,
              LPDWORD classSize, PFILETIME lastWrite) {
  if (!name || !nameSize || reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  SubKeyEntry entry;
  LONG error = EnumKeyW(key, index, &entry);
  if (error != ERROR_SUCCESS) return error;
  // The name is copied before the class, so when the class buffer is too short, `name` and
  // *nameSize have already been written.
  if ((error = CopyName(Form<Ch>::NameOut(entry.name), name, nameSize)) != ERROR_SUCCESS) return error;
  if (keyClass) {
    if ((error = CopyName(Form<Ch>::NameOut(entry.keyClass), keyClass, classSize)) != ERROR_SUCCESS) return error;
  } else if (classSize) {
    *classSize = static_cast<DWORD>(Form<Ch>::NameOut(entry.keyClass).size());
  }
  StoreFileTime(entry.written, lastWrite);
  return ERROR_SUCCESS;
}

template <typename Ch>
LONG EnumValueT(HKEY key, DWORD index, Ch* name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type, LPBYTE data,
                LPDWORD dataSize) {
  if (!name || !nameSize || reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  ValueEntry entry;
  LONG error = EnumValueW(key, index, &entry);
  if (error != ERROR_SUCCESS) return error;
  if ((error = CopyName(Form<Ch>::NameOut(entry.name), name, nameSize)) != ERROR_SUCCESS) return error;
  if (type) *type = entry.type;
  // With a short data buffer, the name and type are already filled in and *dataSize tells how much
  // is needed.
  return CopyData(Form<Ch>::DataOut(entry.type, std::move(entry.data)), data, dataSize);
}

template <typename Ch>
LONG QueryInfoT(HKEY key, Ch* keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                LPDWORD securityDescriptor, PFILETIME lastWrite) {
  if (reserved || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  KeyInfo info;
  LONG error = QueryInfoW(key, &info);
  if (error != ERROR_SUCCESS) return error;
  if (keyClass && (error = CopyName(Form<Ch>::NameOut(info.keyClass), keyClass, classSize)) != ERROR_SUCCESS) {
    return error;
  }
  // Without a class buffer the caller gets the length alone, in characters of its own form and
  // without the NUL.
  if (!keyClass && classSize) *classSize = static_cast<DWORD>(Form<Ch>::NameOut(info.keyClass).size());
  if (subKeys) *subKeys = info.subKeys;
  if (maxSubKeyLen) *maxSubKeyLen = info.maxSubKeyLen;
  if (maxClassLen) *maxClassLen = info.maxClassLen;
  if (values) *values = info.values;
  if (maxValueNameLen) *maxValueNameLen = info.maxValueNameLen;
  if (maxValueLen) *maxValueLen = info.maxValueLen;
  if (securityDescriptor) *securityDescriptor = 0;
  StoreFileTime(info.written, lastWrite);
  return ERROR_SUCCESS;
}

template <typename Ch>
LONG ConnectT(const Ch* machineName, HKEY key, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::u16string machine;
  const LONG error = Form<Ch>::NameIn(machineName, &machine);
  // A null name has to stay null here, because ConnectW takes that to mean this computer.
  return error != ERROR_SUCCESS ? error : ConnectW(machineName ? &machine : nullptr, key, result);
}

}  // namespace

// The character type of `subKey` picks the form: char gives Form<char> and WCHAR gives
// Form<WCHAR>. The unnamed DWORD is accepted and not looked at.
REGAPI LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return OpenKeyT(key, subKey, desired, result);
}
REGAPI LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return OpenKeyT(key, subKey, desired, result);
}

REGAPI LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR keyClass, DWORD options, REGSAM desired,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return CreateKeyT(key, subKey, keyClass, options, desired, result, disposition);
}
REGAPI LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD options, REGSAM desired,
                            LPSECURITY_ATTRIBUTES, PHKEY result, LPDWORD disposition) {
  return CreateKeyT(key, subKey, keyClass, options, desired, result, disposition);
}

REGAPI LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValueT(key, valueName, type, data, size);
}
REGAPI LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValueT(key, valueName, type, data, size);
}

REGAPI LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
  return QueryValueT(key, valueName, reserved, type, data, size);
}
LONG PerfQueryValue(LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size);

REGAPI LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
  // This handle names no hive and isn't in the table, so QueryValueT would answer
  // ERROR_INVALID_HANDLE for it.
  if (key == HKEY_PERFORMANCE_DATA) return PerfQueryValue(valueName, type, data, size);
  return QueryValueT(key, valueName, reserved, type, data, size);
}

REGAPI LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKeyT(key, subKey); }
REGAPI LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKeyT(key, subKey); }

// Deletes depth first: a subkey is emptied by a recursive call and then removed, as DeleteKeyW
// refuses a key that has children. Given a null subKey, it clears the key but keeps it. The steps
// are separate transactions, so an error midway leaves what was deleted so far deleted.
REGAPI LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  HKEY tree = nullptr;
  LONG error = RegOpenKeyExW(key, subKey ? subKey : u"", 0, KEY_ALL_ACCESS, &tree);
  if (error != ERROR_SUCCESS) return error;
  for (;;) {
    WCHAR name[256];
    DWORD size = 256;
    // The index stays 0 because the recursive call has removed the previous first subkey and the
    // rest have moved down.
    error = RegEnumKeyExW(tree, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    if (error == ERROR_SUCCESS) error = RegDeleteTreeW(tree, name);
    if (error != ERROR_SUCCESS) {
      RegCloseKey(tree);
      return error;
    }
  }
  if (!subKey) {
    // Only what lies below: the key's own values go, the key stays.
    for (;;) {
      WCHAR name[16384];
      DWORD size = 16384;
      // Index 0 again, for the same reason. Type and data aren't asked for, so a large value needs
      // no buffer here.
      error = RegEnumValueW(tree, 0, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (error == ERROR_NO_MORE_ITEMS) break;
      if (error == ERROR_SUCCESS) error = RegDeleteValueW(tree, name);
      if (error != ERROR_SUCCESS) break;
    }
    RegCloseKey(tree);
    return error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : error;
  }
  RegCloseKey(tree);
  return RegDeleteKeyW(key, subKey);
}

REGAPI LONG RegDeleteValueA(HKEY key, LPCSTR valueName) { return DeleteValueT(key, valueName); }
REGAPI LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) { return DeleteValueT(key, valueName); }

REGAPI LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR keyClass,
                          LPDWORD classSize, PFILETIME lastWrite) {
  return EnumKeyT(key, index, name, nameSize, reserved, keyClass, classSize, lastWrite);
}
REGAPI LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                          LPDWORD classSize, PFILETIME lastWrite) {
  return EnumKeyT(key, index, name, nameSize, reserved, keyClass, classSize, lastWrite);
}

REGAPI LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD dataSize) {
  return EnumValueT(key, index, name, nameSize, reserved, type, data, dataSize);
}
REGAPI LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD dataSize) {
  return EnumValueT(key, index, name, nameSize, reserved, type, data, dataSize);
}

REGAPI LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                             LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite) {
  return QueryInfoT(key, keyClass, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                    maxValueLen, securityDescriptor, lastWrite);
}
REGAPI LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                             LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite) {
  return QueryInfoT(key, keyClass, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen,
                    maxValueLen, securityDescriptor, lastWrite);
}

// HivePath knows nothing of the performance data handle, so CloseKey would look for it in the
// table and fail.
REGAPI LONG RegCloseKey(HKEY key) { return key == HKEY_PERFORMANCE_DATA ? ERROR_SUCCESS : CloseKey(key); }

REGAPI LONG RegConnectRegistryA(LPCSTR machineName, HKEY key, PHKEY result) {
  return ConnectT(machineName, key, result);
}
REGAPI LONG RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result) {
  return ConnectT(machineName, key, result);
}

// Keeps RemoteRoot from asking the daemon while the object lives. The earlier setting is saved so
// that nested scopes work: the inner destructor puts back true, the outer one false. The flag
// belongs to the thread, so the object must be destroyed on the thread that made it.
RegistryLocalOnly::RegistryLocalOnly() : previous_(t_localOnly) { t_localOnly = true; }
RegistryLocalOnly::~RegistryLocalOnly() { t_localOnly = previous_; }

// Opens the hive of the user given by `uid`, whoever runs the process. It goes to HiveAt directly
// and not through Resolve, so it isn't forwarded to the daemon, and its rights come from
// `desired`, unlike those of HKEY_CURRENT_USER.
REGAPI LONG RegOpenCurrentUserOf(uint32_t uid, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  OpenKey k;
  k.hive = HiveAt(ComputerDataPath("registry/HKCU-" + std::to_string(uid) + ".db"));
  k.id = kRootKey;
  k.access = GrantedAccess(desired);
  *result = Handles().Add(std::move(k));
  return ERROR_SUCCESS;
}
