// The custom-action calls over the process's handle table.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/msi/session.h"
#include "platform/win32/misc.h"

namespace {

// Serves installation handles and record handles from one map under one lock; a non-null session
// pointer is what tells the two apart. A call first resolves its handle there, then works on the
// session's properties and messages or on the record's fields. Sessions are borrowed and must
// outlive their handles, while records live in the map itself. Handle numbers rise, so a mark
// taken before an action finds the records it left open. Texts may be secret, so values are wiped
// before they are dropped.
struct Entry {
  MsiSession* session = nullptr;  // an installation handle
  std::vector<MsiField> fields;   // a record: fields 0 to its last
};

std::mutex g_lock;
// Starts at 1, which leaves 0 free to mean that no handle was made.
MSIHANDLE g_next = 1;
std::map<MSIHANDLE, Entry>& Table() {
  // Never deleted, so calls made while static objects are being destroyed still find the table.
  static auto* table = new std::map<MSIHANDLE, Entry>;
  return *table;
}

// Null for an unknown handle and for a record's alike. The lock is released on return, so it does
// not cover what the caller then does with the session.
MsiSession* SessionOf(MSIHANDLE handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Table().find(handle);
  return it == Table().end() ? nullptr : it->second.session;
}

// Runs `body` on the record's fields under the table's lock; false for a
// handle that is no record's.
template <typename Body>
bool WithRecord(MSIHANDLE handle, Body&& body) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Table().find(handle);
  if (it == Table().end() || it->second.session) return false;
  // The lock is still held here and is not recursive: a body that called SessionOf or another
  // locking function would deadlock.
  body(it->second.fields);
  return true;
}

void WipeFields(std::vector<MsiField>* fields) {
  for (MsiField& f : *fields) MsiWipe(&f.text);
}

// A text into a caller's buffer by the size rules of MsiGetPropertyW.
UINT CopyOut(const std::u16string& text, LPWSTR buffer, DWORD* size) {
  const DWORD length = DWORD(text.size());
  if (!buffer) {
    if (size) *size = length;
    return ERROR_SUCCESS;
  }
  if (!size) return ERROR_INVALID_PARAMETER;
  // Read before the next line overwrites it, since *size is both the room and the answer.
  const DWORD room = *size;
  *size = length;
  // Without this case 0 < 0 would fail below and an empty value would be answered ERROR_MORE_DATA.
  if (length == 0 && room == 0) return ERROR_SUCCESS;
  // Strictly less, to leave room for the NUL: "abc" fits a room of 4. With a room of 3 it is cut
  // to "ab" and a NUL, and *size says 3, so the caller retries with 3 + 1.
  if (length < room) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[length] = 0;
    return ERROR_SUCCESS;
  }
  if (room > 0) {
    std::copy(text.begin(), text.begin() + (room - 1), buffer);
    buffer[room - 1] = 0;
  }
  return ERROR_MORE_DATA;
}

std::u16string FieldText(const MsiField& field) {
  switch (field.kind) {
    case MsiField::Kind::Integer: {
      const std::string digits = std::to_string(field.integer);
      return std::u16string(digits.begin(), digits.end());
    }
    case MsiField::Kind::Text:
      return field.text;
    case MsiField::Kind::Null:
      break;
  }
  return {};
}

}  // namespace

// ---- the session ----

void MsiWipe(std::u16string* text) {
  // Clearing alone would leave the characters in the buffer. Only the current length is zeroed, so
  // wipe a text before shortening it or assigning to it.
  if (!text->empty()) SecureZeroMemory(text->data(), text->size() * sizeof(char16_t));
  text->clear();
}

std::u16string MsiMessage::Text(size_t field) const {
  return field < fields.size() ? FieldText(fields[field]) : std::u16string();
}

// Messages already handed out by TakeMessages are no longer in the list, so only those still kept
// are wiped here.
MsiSession::~MsiSession() {
  for (auto& [name, value] : properties_) MsiWipe(&value);
  for (MsiMessage& m : messages_) WipeFields(&m.fields);
}

void MsiSession::Set(std::u16string_view name, std::u16string_view value) {
  const auto it = properties_.find(name);
  if (it != properties_.end()) {
    // Wiped before the new value is assigned, which may free or only partly overwrite the old
    // buffer. The new value must therefore not point into the stored one.
    MsiWipe(&it->second);
    if (value.empty()) {
      properties_.erase(it);
      return;
    }
    it->second.assign(value);
    return;
  }
  if (!value.empty()) properties_.emplace(std::u16string(name), std::u16string(value));
}

std::u16string MsiSession::Get(std::u16string_view name) const {
  const auto it = properties_.find(name);
  return it == properties_.end() ? std::u16string() : it->second;
}

bool MsiSession::Has(std::u16string_view name) const { return properties_.find(name) != properties_.end(); }

std::vector<std::u16string> MsiSession::Names() const {
  std::vector<std::u16string> names;
  for (const auto& [name, value] : properties_) names.push_back(name);
  return names;
}

std::vector<MsiMessage> MsiSession::TakeMessages() {
  std::vector<MsiMessage> taken;
  // The swap empties the session's list, so a message is handed out once.
  taken.swap(messages_);
  return taken;
}

MSIHANDLE MsiOpenSession(MsiSession* session) {
  if (!session) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  const MSIHANDLE handle = g_next++;
  Table()[handle].session = session;
  return handle;
}

void MsiCloseSession(MSIHANDLE install) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Table().find(install);
  // A record's handle is ignored here, and the session object itself is not deleted.
  if (it != Table().end() && it->second.session) Table().erase(it);
}

MSIHANDLE MsiHandleMark() {
  std::lock_guard<std::mutex> guard(g_lock);
  // The last number given out: with g_next at 8 the mark is 7, and upper_bound(7) later starts at
  // handle 8.
  return g_next - 1;
}

std::vector<MSIHANDLE> MsiCloseHandlesOpenedAfter(MSIHANDLE mark) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<MSIHANDLE> left;
  for (auto it = Table().upper_bound(mark); it != Table().end();) {
    // Installation handles stay open even past the mark; MsiCloseSession ends those.
    if (it->second.session) {
      ++it;
      continue;
    }
    // The number is noted before the erase, which invalidates the iterator and returns the next
    // one.
    left.push_back(it->first);
    WipeFields(&it->second.fields);
    it = Table().erase(it);
  }
  return left;
}

size_t MsiOpenHandleCount() {
  std::lock_guard<std::mutex> guard(g_lock);
  return Table().size();
}

// ---- the calls of an action ----

UINT MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, DWORD* size) {
  if (!name) return ERROR_INVALID_PARAMETER;
  MsiSession* session = SessionOf(install);
  if (!session) return ERROR_INVALID_HANDLE;
  std::u16string text = session->Get(name);
  const UINT result = CopyOut(text, value, size);
  // Get returned a copy of the value, which must not outlive the call in freed memory.
  MsiWipe(&text);
  return result;
}

UINT MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value) {
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  MsiSession* session = SessionOf(install);
  if (!session) return ERROR_INVALID_HANDLE;
  if (session->deferred()) return ERROR_FUNCTION_FAILED;
  // A null value becomes an empty view, which Set takes as removal; building a view from a null
  // pointer would be undefined.
  session->Set(name, value ? std::u16string_view(value) : std::u16string_view());
  return ERROR_SUCCESS;
}

MSIHANDLE MsiCreateRecord(UINT fields) {
  if (fields > kMsiRecordFieldLimit) return 0;
  std::lock_guard<std::mutex> guard(g_lock);
  const MSIHANDLE handle = g_next++;
  // One more than asked, for field 0: MsiCreateRecord(2) makes fields 0, 1 and 2, and
  // MsiRecordGetFieldCount takes the one off again.
  Table()[handle].fields.resize(size_t(fields) + 1);
  return handle;
}

namespace {

// Gives one field of a record a new value through `set`.
template <typename Set>
UINT SetField(MSIHANDLE record, UINT field, Set set) {
  UINT result = ERROR_SUCCESS;
  if (!WithRecord(record, [&](std::vector<MsiField>& fields) {
        if (field >= fields.size()) {
          result = ERROR_INVALID_PARAMETER;
          return;
        }
        // Wiped whatever the new kind is, so a field turned into an integer or null keeps no old
        // text.
        MsiWipe(&fields[field].text);
        set(fields[field]);
      }))
    return ERROR_INVALID_HANDLE;
  return result;
}

}  // namespace

UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value) {
  return SetField(record, field, [value](MsiField& f) {
    f.kind = value ? MsiField::Kind::Text : MsiField::Kind::Null;
    if (value) f.text = value;
  });
}

UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value) {
  return SetField(record, field, [value](MsiField& f) {
    // Stored as null so that the field reads as empty text, not as "-2147483648".
    f.kind = value == MSI_NULL_INTEGER ? MsiField::Kind::Null : MsiField::Kind::Integer;
    f.integer = value;
  });
}

UINT MsiRecordGetFieldCount(MSIHANDLE record) {
  UINT count = UINT(-1);
  WithRecord(record, [&](std::vector<MsiField>& fields) { count = UINT(fields.size() - 1); });
  return count;
}

int MsiRecordGetInteger(MSIHANDLE record, UINT field) {
  int value = MSI_NULL_INTEGER;
  WithRecord(record, [&](std::vector<MsiField>& fields) {
    // Text is not parsed: a field set to the text "12" still answers MSI_NULL_INTEGER.
    if (field < fields.size() && fields[field].kind == MsiField::Kind::Integer) value = fields[field].integer;
  });
  return value;
}

UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, LPWSTR value, DWORD* size) {
  std::u16string text;
  UINT result = ERROR_SUCCESS;
  if (!WithRecord(record, [&](std::vector<MsiField>& fields) {
        if (field >= fields.size()) result = ERROR_INVALID_PARAMETER;
        else text = FieldText(fields[field]);
      }))
    return ERROR_INVALID_HANDLE;
  // The field was copied under the lock; the caller's buffer is written after its release.
  if (result == ERROR_SUCCESS) result = CopyOut(text, value, size);
  MsiWipe(&text);
  return result;
}

int MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record) {
  MsiSession* session = SessionOf(install);
  if (!session) return -1;
  MsiMessage message;
  message.type = DWORD(type);
  // The fields are copied, so the action still owns its record and may close it at once.
  if (!WithRecord(record, [&](std::vector<MsiField>& fields) { message.fields = fields; })) return -1;
  switch (message.Kind()) {
    case INSTALLMESSAGE_ERROR:
    case INSTALLMESSAGE_WARNING:
    case INSTALLMESSAGE_USER:
    case INSTALLMESSAGE_INFO:
    case INSTALLMESSAGE_COMMONDATA:
      session->AddMessage(std::move(message));
      return IDOK;
    default:
      // Nobody keeps a message of another kind, so its copy of the fields is wiped here.
      WipeFields(&message.fields);
      return 0;
  }
}

UINT MsiCloseHandle(MSIHANDLE handle) {
  if (handle == 0) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Table().find(handle);
  if (it == Table().end()) return ERROR_INVALID_HANDLE;
  if (it->second.session) return ERROR_INVALID_HANDLE_STATE;
  // Erasing only frees the memory, so the texts are wiped first.
  WipeFields(&it->second.fields);
  Table().erase(it);
  return ERROR_SUCCESS;
}
