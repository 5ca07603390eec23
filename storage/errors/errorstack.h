// Error records collected per thread while a long operation runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types/hresult.h"

struct ErrorRecord {
  HRESULT hr = static_cast<HRESULT>(0xFFFFFFFFu);
  DWORD messageId = 0xFFFFFFFFu;
  DWORD type = 0xFFFFFFFFu;  // 1 error, 2 warning, 4 success or information
  std::vector<std::string> inserts;  // up to three, in order
};

// A record as callers that work in UTF-16 hand it over.
struct ErrorRecordW {
  HRESULT hr;
  DWORD messageId;
  DWORD type;
  const WCHAR* inserts[3];
};

using ErrorRecordArray = std::vector<ErrorRecord>;

constexpr DWORD kMarkerMessageId = 0xFFFF;

// One stack per module; each thread that attaches gets its own array of
// records, freed when it detaches or ends. Two stacks never share records.
class CErrorStack {
 public:
  CErrorStack();
  ~CErrorStack();
  CErrorStack(const CErrorStack&) = delete;
  CErrorStack& operator=(const CErrorStack&) = delete;

  BOOL AttachThread();
  BOOL DetachThread();
  // Records when the thread is attached; always returns hr.
  HRESULT Push(HRESULT hr, DWORD messageId, DWORD type, const char* insert1 = nullptr,
               const char* insert2 = nullptr, const char* insert3 = nullptr);
  HRESULT PushWide(const ErrorRecordW& record);
  void PushMarker();
  // Removes the last marker and every record above it; without a marker, all.
  void PopToMarker();
  ULONG GetCount() const;
  // index must be below GetCount().
  const ErrorRecord& GetAt(ULONG index) const;
  bool IsAttached() const;
  // Takes ownership of records (null detaches); 0 when it cannot be stored.
  BOOL SetThreadRecords(ErrorRecordArray* records);

  static bool IsMarker(const ErrorRecord& record);
  static void AddInsert(ErrorRecord& record, const char* text);

 private:
  ErrorRecordArray* Records() const;
  uint64_t id_;
};
