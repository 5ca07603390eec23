/*
 * Carries out a client's calls on the scheduler, passing its client id to the host when jobs are
 * added, removed or listed. A client can add a job from objects, or have the session make memory
 * streams, fill them and hand them back. AddJobFromStreamsEx then takes those streams off the
 * session, seals them, reads one allowed object from each, checks the task's paths and only then
 * gives the job to the host. Session calls that need the host's store or tasks first check that
 * the host is initialised. The session's lock guards its list of streams, and each stream has its
 * own lock for its bytes.
 */
#include "scheduler/session.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/com/combstr.h"
#include "storage/status.h"

namespace {

bool IsSeparator(OLECHAR c) { return c == u'\\' || c == u'/'; }

// COM answers the same IUnknown pointer for an object whichever interface is asked, so two
// pointers name one object exactly when their identities are equal. Null, or a failed query, gives
// null.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_IUnknown, identity.PutVoid());
  return identity;
}

}  // namespace

bool IsAcceptedTaskPath(const OLECHAR* path, UINT length) {
  if (!path || length == 0 || length > kMaxTaskPath) return false;
  const std::u16string_view text(path, length);
  // An embedded NUL would make code that stops at the terminator see a shorter path than the one
  // checked here.
  if (text.find(u'\0') != std::u16string_view::npos) return false;
  if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') {
    // \\server\share, and never a device path.
    const size_t serverEnd = text.find(u'\\', 2);
    if (serverEnd == std::u16string_view::npos || serverEnd == 2) return false;
    const std::u16string_view server = text.substr(2, serverEnd - 2);
    if (server == u"?" || server == u".") return false;
    const size_t shareEnd = text.find(u'\\', serverEnd + 1);
    const size_t shareLength = (shareEnd == std::u16string_view::npos ? text.size() : shareEnd) - serverEnd - 1;
    return shareLength > 0;
  }
  const OLECHAR drive = text[0];
  // The separator is required: "C:" and "C:lib" depend on a current directory and are refused.
  if (text.size() >= 3 && ((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z')) &&
      text[1] == u':' && IsSeparator(text[2]))
    return true;
  return text[0] == u'/';
}

// ---- CSessionStream -------------------------------------------------------------------------

void* CSessionStream::FindInterface(REFIID riid) {
  return FindInterfaceOf<IoutStream, IinStream, IinStreamExtent>(this, riid);
}

HRESULT CSessionStream::Write(const BYTE* data, ULONG count, ULONG* written) {
  if (written) *written = 0;
  if (count && !data) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  if (sealed_) return STG_E_REVERTED;
  // The bytes held never exceed the bound, so the subtraction cannot wrap. With a bound of 100 and
  // 90 held, 10 more fit and 11 are refused whole.
  if (count > maxBytes_ - bytes_.size()) return STG_E_MEDIUMFULL;
  return ComGuard([&] {
    bytes_.insert(bytes_.end(), data, data + count);
    // Set after the insert, so that an insert that throws leaves the count at 0.
    if (written) *written = count;
    return S_OK;
  });
}

HRESULT CSessionStream::Read(BYTE* buffer, ULONG count, ULONG* read) {
  if (read) *read = 0;
  if (count == 0) return S_OK;
  if (!buffer) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  // position_ never passes the size, so the difference cannot wrap. A request for 16 bytes with 10
  // left copies 10 and answers HS_S_END_OF_DATA, a success code: callers must look at the count.
  const size_t n = std::min<size_t>(count, bytes_.size() - position_);
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (read) *read = ULONG(n);
  return n < count ? HS_S_END_OF_DATA : S_OK;
}

HRESULT CSessionStream::GetRemaining(ULONGLONG* left) {
  if (!left) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  *left = bytes_.size() - position_;
  return S_OK;
}

bool CSessionStream::PeekClassId(CLSID* clsid) {
  std::lock_guard<std::mutex> guard(lock_);
  // The position stays where it is, so that the object's reader still meets the class id first.
  if (bytes_.size() - position_ < 16) return false;
  *clsid = GuidFromBytes(bytes_.data() + position_);
  return true;
}

void CSessionStream::Seal() {
  std::lock_guard<std::mutex> guard(lock_);
  sealed_ = true;
}

void CSessionStream::Drop() {
  std::lock_guard<std::mutex> guard(lock_);
  // Swapping with an empty vector gives the memory back, which clear() need not do. The position
  // returns to 0 with it, to stay within the size.
  std::vector<BYTE>().swap(bytes_);
  position_ = 0;
}

// ---- CSSClientSession ------------------------------------------------------------------------

void* CSSClientSession::FindInterface(REFIID riid) {
  return FindInterfaceOf<ISSClientSession3, ISSClientSession2, ISSClientSession>(this, riid);
}

bool CSSClientSession::HoldsStream(IUnknown* object) {
  // The identity is asked for before the lock is taken, as the object comes from the client and
  // its code should not run under the session's lock.
  const ComPtr<IUnknown> identity = IdentityOf(object);
  if (!identity) return false;
  std::lock_guard<std::mutex> guard(lock_);
  return std::any_of(streams_.begin(), streams_.end(),
                     [&](const ComPtr<CSessionStream>& s) { return IdentityOf(static_cast<IoutStream*>(s.Get())).Get() == identity.Get(); });
}

// Finding and erasing happen under one lock, so of two calls naming the same stream only one gets
// it. The caller then holds the list's reference, and the slot counts no more towards
// kMaxSessionStreams.
ComPtr<CSessionStream> CSSClientSession::TakeStream(IUnknown* object) {
  const ComPtr<IUnknown> identity = IdentityOf(object);
  ComPtr<CSessionStream> taken;
  if (!identity) return taken;
  std::lock_guard<std::mutex> guard(lock_);
  const auto at = std::find_if(streams_.begin(), streams_.end(), [&](const ComPtr<CSessionStream>& s) {
    return IdentityOf(static_cast<IoutStream*>(s.Get())).Get() == identity.Get();
  });
  if (at == streams_.end()) return taken;
  taken = std::move(*at);
  streams_.erase(at);
  return taken;
}

HRESULT CSSClientSession::ReadAllowedObject(CSessionStream* stream, const ClassAllowList& allowed, REFIID riid,
                                            void** ppv) {
  *ppv = nullptr;
  // The class is checked before a byte of the object is read.
  CLSID clsid{};
  if (!stream->PeekClassId(&clsid)) return HS_E_DAMAGED;
  if (!FindAllowedClass(allowed, clsid)) return REGDB_E_CLASSNOTREG;
  HRESULT hr = ComGuard([&] { return stream->ReadObject(riid, ppv); });
  // A success without an object becomes a failure, so that callers may use the pointer whenever
  // the result succeeded.
  if (SUCCEEDED(hr) && !*ppv) hr = HS_E_DAMAGED;
  return hr;
}

// Passes a failure through, and makes the job object only when the caller asked for one; the
// record is not read otherwise.
HRESULT CSSClientSession::Added(HRESULT hr, const JobRecord& record, REFIID riid, void** job) {
  if (FAILED(hr) || !job) return hr;
  return CreateJob(record, riid, job);
}

HRESULT CSSClientSession::AddJob(ISSTask* task, ISSSchedule* schedule, IUnknown*, REFIID riid, void** job) {
  if (job) *job = nullptr;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  // Either one may be missing, but not both.
  if (!task && !schedule) return E_INVALIDARG;
  JobRecord record;
  return Added(host_->AddJob(clientId_, task, schedule, &record, nullptr), record, riid, job);
}

HRESULT CSSClientSession::RemoveJob(LONG jobId) {
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  return host_->RemoveJob(clientId_, DWORD(jobId));
}

HRESULT CSSClientSession::EnumJobs(REFIID riid, void** jobs) {
  if (!jobs) return E_POINTER;
  *jobs = nullptr;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  std::vector<JobRecord> records;
  // The records are copied out for this client id and then moved into the enumerator, which gets a
  // list of its own.
  const HRESULT hr = host_->Store().Snapshot(clientId_, &records);
  return FAILED(hr) ? hr : CreateJobEnum(std::move(records), riid, jobs);
}

HRESULT CSSClientSession::CreateStream(REFIID riid, void** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  return ComGuard([&]() -> HRESULT {
    std::lock_guard<std::mutex> guard(lock_);
    if (streams_.size() >= kMaxSessionStreams) return STG_E_TOOMANYOPENFILES;
    auto made = ComPtr<CSessionStream>::Adopt(new CSessionStream(host_->MaxStreamBytes()));
    const HRESULT hr = made->QueryInterface(riid, stream);
    // Listed only if the interface was granted; for an unsupported riid the new stream is released
    // and takes up no slot.
    if (SUCCEEDED(hr)) streams_.push_back(std::move(made));
    return hr;
  });
}

HRESULT CSSClientSession::AddJobFromStreams(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid,
                                            void** job) {
  return AddJobFromStreamsEx(taskStream, scheduleStream, riid, job, nullptr);
}

HRESULT CSSClientSession::AddJobFromStreamsEx(IUnknown* taskStream, IUnknown* scheduleStream, REFIID riid,
                                              void** job, ISSTask** task) {
  if (job) *job = nullptr;
  if (task) *task = nullptr;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  if (!taskStream) return E_UNEXPECTED;
  // Only this session's own streams, each once.
  if (!HoldsStream(taskStream) || (scheduleStream && !HoldsStream(scheduleStream))) return E_INVALIDARG;
  const ComPtr<CSessionStream> taskBytes = TakeStream(taskStream);
  const ComPtr<CSessionStream> scheduleBytes = scheduleStream ? TakeStream(scheduleStream) : ComPtr<CSessionStream>();
  // The same stream passed twice gets past the check above, but the first take removes it and the
  // second finds nothing. A concurrent call that took a stream in between ends here too.
  if (!taskBytes || (scheduleStream && !scheduleBytes)) return E_INVALIDARG;
  // The client may still hold the stream. Sealing it before the read keeps writes out between the
  // check of the class id and the reading of the object.
  taskBytes->Seal();
  if (scheduleBytes) scheduleBytes->Seal();

  const SchedulerClasses& classes = host_->Classes();
  ComPtr<ISSTask> carrier;
  HRESULT hr = ReadAllowedObject(taskBytes.Get(), classes.tasks, IID_ISSTask, carrier.PutVoid());
  // Dropped whether or not the read succeeded, so a client that keeps its reference does not keep
  // the bytes in memory.
  taskBytes->Drop();
  ComPtr<ISSSchedule> schedule;
  if (SUCCEEDED(hr) && scheduleBytes)
    hr = ReadAllowedObject(scheduleBytes.Get(), classes.schedules, IID_ISSSchedule, schedule.PutVoid());
  if (scheduleBytes) scheduleBytes->Drop();
  if (FAILED(hr)) return hr;

  // The paths the task will work on.
  ComPtr<IKoTaskInfo> info;
  if (SUCCEEDED(carrier.As(&info))) {
    for (auto get : {&IKoTaskInfo::GetLibraryPath, &IKoTaskInfo::GetParentOverridePath}) {
      ComBstr path;
      hr = (info.Get()->*get)(path.Put());
      if (FAILED(hr)) return hr;
      // Only S_OK is taken as an answer with a path; other success codes pass without one. S_OK
      // with a null or empty string is refused, since its length is 0.
      if (hr == S_OK && !IsAcceptedTaskPath(path.Get(), SysStringLen(path.Get()))) return E_INVALIDARG;
    }
  }

  JobRecord record;
  ComPtr<ISSTask> running;
  // The running task is requested from the host only when the caller wants it.
  hr = host_->AddJob(clientId_, carrier.Get(), schedule.Get(), &record, task ? &running : nullptr);
  if (FAILED(hr)) return hr;
  hr = Added(hr, record, riid, job);
  // Handed over as the last step; on a failure before it, the smart pointer releases the task and
  // the caller's pointer stays null.
  if (SUCCEEDED(hr) && task) *task = running.Detach();
  return hr;
}

HRESULT CSSClientSession::GetAccountManager(REFIID, void** manager) {
  if (manager) *manager = nullptr;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  return E_NOTIMPL;  // comes with the scheduler's account store
}

HRESULT CSSClientSession::GetRunningTasks(REFIID riid, void** tasks) {
  if (!tasks) return E_POINTER;
  *tasks = nullptr;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  return CreateRunningTaskList(host_->RunningTasks().Snapshot(), riid, tasks);
}

HRESULT CSSClientSession::GetTaskProgress(BSTR libraryPath, BSTR* text, float* percent) {
  if (!text || !percent) return E_INVALIDARG;
  *text = nullptr;
  *percent = 0;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  // Null means any library. An empty string that is not null goes on as a path of length 0
  // instead.
  if (!libraryPath) return host_->RunningTasks().Progress(nullptr, text, percent);
  const std::u16string_view path(libraryPath, SysStringLen(libraryPath));
  return host_->RunningTasks().Progress(&path, text, percent);
}

HRESULT CSSClientSession::RemoveRunningTask(const GUID* taskId) {
  if (!taskId) return E_INVALIDARG;
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  // An id that is not listed is no error: removing the same task twice answers S_OK, then S_FALSE.
  return host_->RunningTasks().Remove(*taskId) ? S_OK : S_FALSE;
}

HRESULT CSSClientSession::SetLibraryAccount(LONG, LONG) {
  if (!host_->IsInitialised()) return SS_E_NOT_INITIALISED;
  return E_NOTIMPL;  // comes with the scheduler's account store
}

HRESULT CreateClientSession(CSSSchedulerService* host, REFGUID clientId, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!host) return E_INVALIDARG;
  return ComGuard([&] {
    auto* session = new CSSClientSession(host, clientId);
    const HRESULT hr = session->QueryInterface(riid, ppv);
    // Gives up the creating reference. After a successful query the caller's reference keeps the
    // session alive; after a failed one this destroys it.
    session->Release();
    return hr;
  });
}
