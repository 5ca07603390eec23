/*
 * Runs one installation through the installer's COM object, on a worker thread or, with
 * InitInstance, on the caller's, and reports the outcome to the page as a command. initdata has to
 * come before either start, since Body reads the request without a lock. Progress comes back
 * through the sink, which passes it to the progress bar on the user-interface thread. The worker
 * and the thread object share one State, whose finished and orphaned flags decide which of the two
 * releases the COM references when the object goes.
 */
#include "install/setup/installthread.h"

#include <condition_variable>
#include <future>
#include <mutex>

#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "platform/com/combstr.h"
#include "platform/registry/registry.h"
#include "platform/ui/app.h"
#include "platform/ui/services.h"
#include "platform/ui/winuser.h"

namespace {

std::atomic<LONG> g_liveSinks{0};

// Runs `call` on the user-interface thread and waits for it (at once when
// this is that thread, or when no application runs).
void OnUiThread(const std::function<void()>& call) {
  if (UiIsUiThread()) {
    call();
    return;
  }
  // The promise is shared because the posted call may still be inside set_value when the waiting
  // thread wakes and leaves this function.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!UiPostToUiThread([call, done] {
        call();
        done->set_value();
      })) {
    call();
    return;
  }
  finished.wait();
}

void ShowOnUiThread(UINT textId, UINT icon) {
  OnUiThread([textId, icon] { SetupMessageBox(nullptr, SetupString(textId), MB_OK | icon); });
}

bool WriteLocations(const std::u16string& active, const std::u16string& site) {
  HKEY key = nullptr;
  // Opens the key without creating it, so a missing key counts as a failed write.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  auto put = [key](const char16_t* name, const std::u16string& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  };
  const bool written = put(u"ActiveLocation", active) && put(u"SiteLocation", site);
  RegCloseKey(key);
  return written;
}

}  // namespace

// ---- The sink ------------------------------------------------------------------

CInstallerEventSink::CInstallerEventSink(HWND progressBar) : bar_(progressBar) { ++g_liveSinks; }

CInstallerEventSink::~CInstallerEventSink() { --g_liveSinks; }

LONG CInstallerEventSink::Live() { return g_liveSinks; }

HRESULT CInstallerEventSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInstallerEvents)) {
    *ppv = static_cast<IInstallerEvents*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CInstallerEventSink::AddRef() { return ++count_; }

ULONG CInstallerEventSink::Release() {
  // The new count is kept in a local because count_ is gone after the delete. The first reference
  // comes from the AddRef that follows new in Body.
  const ULONG count = --count_;
  if (count == 0) delete this;
  return count;
}

// An entry holds a message, its wParam and its lParam. The lambda can take the list by reference
// because OnUiThread returns after the call has run; the installer's call therefore waits until
// the bar has handled the messages.
void CInstallerEventSink::Send(std::initializer_list<std::array<LPARAM, 3>> messages) {
  if (!bar_) return;
  const std::vector<std::array<LPARAM, 3>> list(messages);
  const HWND bar = bar_;
  OnUiThread([bar, &list] {
    if (!IsWindow(bar)) return;
    for (const auto& m : list) SendMessageW(bar, UINT(m[0]), WPARAM(m[1]), m[2]);
  });
}

HRESULT CInstallerEventSink::InitProgress(LONG total, LONG position) {
  // PBM_SETRANGE packs both limits into 16 bits each, so a total of 70000 arrives as 4464;
  // SetRange and SetTotal send the full 32 bits.
  Send({{PBM_SETRANGE, 0, MAKELPARAM(0, WORD(total))}, {PBM_SETPOS, position, 0}});
  return S_OK;
}

HRESULT CInstallerEventSink::SetTotal(LONG, LONG total) {
  Send({{PBM_SETRANGE32, 0, total}});
  return S_OK;
}

HRESULT CInstallerEventSink::SetStep(LONG step, LONG) {
  Send({{PBM_SETSTEP, step, 0}});
  return S_OK;
}

HRESULT CInstallerEventSink::SetPosition(LONG position, LONG) {
  Send({{PBM_SETPOS, position, 0}});
  return S_OK;
}

HRESULT CInstallerEventSink::Advance(LONG delta, LONG) {
  Send({{PBM_DELTAPOS, delta, 0}});
  return S_OK;
}

HRESULT CInstallerEventSink::SetRange(LONG low, LONG high) {
  Send({{PBM_SETRANGE32, low, high}});
  return S_OK;
}

HRESULT CInstallerEventSink::StepIt() {
  Send({{PBM_STEPIT, 0, 0}});
  return S_OK;
}

HRESULT CInstallerEventSink::Notify() { return S_OK; }

HRESULT CInstallerEventSink::NotifyValue(LONG) { return S_OK; }

// ---- The thread -------------------------------------------------------------------

struct CInstallThread::State {
  InstallRequest request;
  IInstaller* installer = nullptr;
  CInstallerEventSink* sink = nullptr;
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;
  // The page is there to hear the outcome (touched on the UI thread only).
  bool pageAlive = true;
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;  // the worker has posted its outcome
  bool orphaned = false;  // the thread object went while the worker ran

  // Unadvise needs the connection point, so it comes before the point's release. Clearing the
  // members makes a second call do nothing.
  void Release() {
    if (point && cookie) point->Unadvise(cookie);
    if (point) point->Release();
    if (sink) sink->Release();
    if (installer) installer->Release();
    point = nullptr;
    sink = nullptr;
    installer = nullptr;
    cookie = 0;
  }
};

CInstallThread::CInstallThread() : state_(std::make_shared<State>()) {}

CInstallThread::~CInstallThread() {
  // An outcome still queued for the user-interface thread then skips the page. The flag has no
  // lock, so the destructor must run on that thread.
  state_->pageAlive = false;
  if (!thread_.joinable()) {
    state_->Release();
    return;
  }
  // The lock makes the choice final: either the worker has finished and is joined, and the
  // references are released here, or it finds orphaned set and releases them itself at the end of
  // Body.
  std::unique_lock<std::mutex> guard(state_->lock);
  if (state_->finished) {
    guard.unlock();
    thread_.join();
    state_->Release();
  } else {
    state_->orphaned = true;
    guard.unlock();
    thread_.detach();
  }
}

void CInstallThread::initdata(InstallRequest request) { state_->request = std::move(request); }

const InstallRequest& CInstallThread::Request() const { return state_->request; }

bool CInstallThread::CreateThread() {
  // The thread stays joinable after its work is done, so one object starts at most one worker.
  if (thread_.joinable()) return false;
  // The worker holds the state: it outlives the object when the object
  // goes first.
  thread_ = std::thread([state = state_] { Body(state); });
  return true;
}

bool CInstallThread::Running() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return thread_.joinable() && !state_->finished;
}

void CInstallThread::WaitForOutcome() {
  std::unique_lock<std::mutex> guard(state_->lock);
  // Returns at once if the outcome is already posted, and does not return if no run was started.
  // It handles no messages while it waits, so the user-interface thread must not wait here: the
  // worker's progress calls need that thread.
  state_->changed.wait(guard, [this] { return state_->finished; });
}

bool CInstallThread::InitInstance() {
  Body(state_);
  return true;
}

void CInstallThread::Body(const std::shared_ptr<State>& state) {
  const InstallRequest& request = state->request;
  HRESULT result = E_UNEXPECTED;
  CLSID clsid{};
  if (SUCCEEDED(CLSIDFromProgID(kInstallerProgId, &clsid))) {
    MULTI_QI interfaces[2] = {{&IID_IInstaller, nullptr, S_OK}, {&IID_IConnectionPointContainer, nullptr, S_OK}};
    std::u16string target = request.targetComputer;
    // No authentication information: the process's own session on the
    // target.
    COSERVERINFO server{0, target.data(), nullptr, 0};
    // Both interfaces are asked for in one activation, so they belong to the same object. The call
    // can succeed with one of them missing, which is why each hr is tested as well. With local
    // equal to 1 no server is named.
    const HRESULT created =
        CoCreateInstanceEx(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                           request.local == 1 ? nullptr : &server, 2, interfaces);
    auto* container = SUCCEEDED(created) && SUCCEEDED(interfaces[1].hr)
                          ? static_cast<IConnectionPointContainer*>(static_cast<void*>(interfaces[1].pItf))
                          : nullptr;
    if (SUCCEEDED(created) && SUCCEEDED(interfaces[0].hr) && interfaces[0].pItf) {
      state->installer = static_cast<IInstaller*>(static_cast<void*>(interfaces[0].pItf));
      if (!state->sink) {
        state->sink = new CInstallerEventSink(request.progressBar);
        state->sink->AddRef();
      }
      IConnectionPoint* point = nullptr;
      // Progress is optional: without a connection point the installation goes on silently, and
      // after a failed Advise it starts once the user has closed the message.
      if (container && SUCCEEDED(container->FindConnectionPoint(IID_IInstallerEvents, &point)) && point) {
        DWORD cookie = 0;
        if (SUCCEEDED(point->Advise(static_cast<IInstallerEvents*>(state->sink), &cookie))) {
          state->point = point;
          state->cookie = cookie;
        } else {
          point->Release();
          ShowOnUiThread(IDS_NO_CALLBACK, MB_ICONSTOP);
        }
      }
    } else if (SUCCEEDED(created) && interfaces[0].pItf) {
      interfaces[0].pItf->Release();
    }
    if (container) container->Release();
  }
  if (state->installer) {
    BSTR folder = SysAllocString(request.packageFolder.c_str());
    BSTR file = SysAllocString(request.packageFile.c_str());
    BSTR properties = SysAllocString(request.properties.c_str());
    result = state->installer->InitiateInstall(folder, file, properties);
    SysFreeString(folder);
    SysFreeString(file);
    SysFreeString(properties);
  }
  int command = kInstallFailedCommand;
  if (InstallSucceeded(result)) {
    // A failed write brings a warning but leaves the outcome a success, since the product is
    // installed by then. Results 1641 and 3010 come this way too.
    if (!WriteLocations(request.activeLocation, request.siteLocation))
      ShowOnUiThread(IDS_REGISTRY_WRITE_FAILED, MB_ICONEXCLAMATION);
    command = kInstallSucceededCommand;
  }
  // Posted without waiting; the captured state keeps the request alive until the call has run,
  // even if the thread object is gone.
  UiPostToUiThread([state, command] {
    if (state->pageAlive && state->request.page) state->request.page(command);
  });
  // finished is set after the post, so a caller released from WaitForOutcome knows that the
  // outcome was handed over, not that the page has dealt with it.
  std::unique_lock<std::mutex> guard(state->lock);
  state->finished = true;
  state->changed.notify_all();
  if (state->orphaned) {
    guard.unlock();
    state->Release();
  }
}
