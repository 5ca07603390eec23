// A client's session with the scheduler: the jobs it adds carry its client
// id, its enumeration shows only those, and the streams it fills inside
// the service hold the objects of the jobs it adds from streams.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/comptr.h"
#include "scheduler/host.h"
#include "storage/com/objectbase.h"
#include "storage/streams/streams.h"

// The longest library path or parent override a task may carry, in UTF-16
// units.
constexpr size_t kMaxTaskPath = 260;
// A path a task may work on: a UNC path (\\server\share...), a drive path
// (X:\...) or an absolute native path (/...), of at most kMaxTaskPath units
// and without NUL; not a device path (\\?\, \\.\).
bool IsAcceptedTaskPath(const OLECHAR* path, UINT length);

// A memory stream of one session: bytes only, at most a bound of them, and
// read back once by the service.
class CSessionStream final : public CInStreamBase, public COutStreamBase, public CObjectBase {
 public:
  explicit CSessionStream(ULONG maxBytes) : maxBytes_(maxBytes) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  // Appends all of data or nothing: STG_E_MEDIUMFULL past the bound,
  // STG_E_REVERTED once the service has taken the stream.
  HRESULT Write(const BYTE* data, ULONG count, ULONG* written) override;
  HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) override;
  HRESULT GetRemaining(ULONGLONG* left) override;
  // A service stream takes bytes, never a caller's object, which the
  // service would have to call back: E_NOTIMPL.
  HRESULT WriteObject(IUnknown*) override { return E_NOTIMPL; }
  HRESULT WriteObjectData(IUnknown*) override { return E_NOTIMPL; }

  // The first 16 bytes as a class id; false when fewer were written.
  bool PeekClassId(CLSID* clsid);
  // After this, writes fail and the bytes are dropped once read.
  void Seal();
  void Drop();

 private:
  const ULONG maxBytes_;
  std::mutex lock_;
  std::vector<BYTE> bytes_;
  size_t position_ = 0;
  bool sealed_ = false;
};

constexpr HRESULT STG_E_REVERTED = MakeHr(0x80030102u);

class CSSClientSession final : public ISSClientSession3, public CObjectBase {
 public:
  CSSClientSession(CSSSchedulerService* host, REFGUID clientId) : host_(host), clientId_(clientId) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT AddJob(ISSTask* task, ISSSchedule* schedule, IUnknown* reserved, REFIID riid, void** job) override;
  HRESULT RemoveJob(LONG jobId) override;
  HRESULT EnumJobs(REFIID riid, void** jobs) override;
  HRESULT CreateStream(REFIID riid, void** stream) override;
  HRESULT AddJobFromStreams(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job) override;
  HRESULT GetAccountManager(REFIID riid, void** manager) override;
  HRESULT GetRunningTasks(REFIID riid, void** tasks) override;
  HRESULT GetTaskProgress(BSTR libraryPath, BSTR* text, float* percent) override;
  HRESULT RemoveRunningTask(const GUID* taskId) override;
  HRESULT AddJobFromStreamsEx(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid, void** job,
                              ISSTask** task) override;
  HRESULT SetLibraryAccount(LONG accountId, LONG createUser) override;

 private:
  // The session's stream that object is, taken off the session's list;
  // null when it is none of them.
  ComPtr<CSessionStream> TakeStream(IUnknown* object);
  bool HoldsStream(IUnknown* object);
  // One object of an allowed class from a stream, the bytes after it unread.
  HRESULT ReadAllowedObject(CSessionStream* stream, const ClassAllowList& allowed, REFIID riid, void** ppv);
  HRESULT Added(HRESULT hr, const JobRecord& record, REFIID riid, void** job);

  const ComPtr<CSSSchedulerService> host_;
  const GUID clientId_;
  std::mutex lock_;  // the streams
  std::vector<ComPtr<CSessionStream>> streams_;
};

// A new session of the host for a client id, asked for riid.
HRESULT CreateClientSession(CSSSchedulerService* host, REFGUID clientId, REFIID riid, void** ppv);
