#include "storage/errors/errorstack.h"

#include <atomic>
#include <memory>
#include <new>
#include <unordered_map>

#include "platform/nls/nls.h"

namespace {

std::atomic<uint64_t> g_nextStackId{1};

// This thread's arrays, one per stack; freed when the thread ends.
struct ThreadRecords {
  std::unordered_map<uint64_t, std::unique_ptr<ErrorRecordArray>> byStack;
};
thread_local ThreadRecords t_records;

// UTF-16 to the 8-bit form of an insert, in the computer's ANSI code page:
// a character the page lacks becomes its default character.
std::string NarrowInsert(const WCHAR* text) {
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return std::string();
  std::string out(size_t(bytes), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), bytes, nullptr, nullptr) != bytes) return std::string();
  out.resize(size_t(bytes) - 1);
  return out;
}

}  // namespace

CErrorStack::CErrorStack() : id_(g_nextStackId++) {}

// Arrays of other threads stay keyed by this stack's unique id, so a later
// stack never sees them; each goes when its thread ends.
CErrorStack::~CErrorStack() = default;

ErrorRecordArray* CErrorStack::Records() const {
  auto it = t_records.byStack.find(id_);
  return it == t_records.byStack.end() ? nullptr : it->second.get();
}

BOOL CErrorStack::SetThreadRecords(ErrorRecordArray* records) {
  std::unique_ptr<ErrorRecordArray> owned(records);
  try {
    if (!owned) {
      t_records.byStack.erase(id_);
    } else {
      t_records.byStack[id_] = std::move(owned);
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL CErrorStack::AttachThread() {
  if (Records()) return TRUE;
  auto* fresh = new (std::nothrow) ErrorRecordArray;
  return fresh ? SetThreadRecords(fresh) : FALSE;
}

BOOL CErrorStack::DetachThread() {
  if (!Records()) return FALSE;
  return SetThreadRecords(nullptr);
}

bool CErrorStack::IsAttached() const { return Records() != nullptr; }

HRESULT CErrorStack::Push(HRESULT hr, DWORD messageId, DWORD type, const char* insert1, const char* insert2,
                          const char* insert3) {
  auto* records = Records();
  if (!records) return hr;
  try {
    ErrorRecord record;
    record.hr = hr;
    record.messageId = messageId;
    record.type = type;
    AddInsert(record, insert1);
    AddInsert(record, insert2);
    AddInsert(record, insert3);
    records->push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    // The array stays as it was.
  }
  return hr;
}

HRESULT CErrorStack::PushWide(const ErrorRecordW& record) {
  if (!Records()) return record.hr;
  try {
    std::string inserts[3];
    const char* narrow[3] = {};
    for (int i = 0; i < 3; ++i) {
      if (record.inserts[i]) {
        inserts[i] = NarrowInsert(record.inserts[i]);
        narrow[i] = inserts[i].c_str();
      }
    }
    return Push(record.hr, record.messageId, record.type, narrow[0], narrow[1], narrow[2]);
  } catch (const std::bad_alloc&) {
    return record.hr;
  }
}

void CErrorStack::PushMarker() { Push(static_cast<HRESULT>(0xFFFFFFFFu), kMarkerMessageId, 0xFFFFFFFFu); }

void CErrorStack::PopToMarker() {
  auto* records = Records();
  if (!records) return;
  for (size_t i = records->size(); i-- > 0;) {
    if (IsMarker((*records)[i])) {
      records->erase(records->begin() + static_cast<std::ptrdiff_t>(i), records->end());
      return;
    }
  }
  records->clear();
}

ULONG CErrorStack::GetCount() const {
  const auto* records = Records();
  return records ? static_cast<ULONG>(records->size()) : 0;
}

const ErrorRecord& CErrorStack::GetAt(ULONG index) const { return (*Records())[index]; }

bool CErrorStack::IsMarker(const ErrorRecord& record) {
  return static_cast<uint32_t>(record.hr) == 0xFFFFFFFFu && record.type == 0xFFFFFFFFu &&
         record.messageId >= kMarkerMessageId;
}

void CErrorStack::AddInsert(ErrorRecord& record, const char* text) {
  if (text) record.inserts.emplace_back(text);
}
