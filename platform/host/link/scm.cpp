// The provider of the service control calls (platform/service/winsvc.h):
// a computer's manager is its daemon's IHostServiceManager.
#include <atomic>
#include <string>
#include <vector>

#include "platform/host/hostapi.h"
#include "platform/host/hostwire.h"
#include "platform/host/link/daemon.h"
#include "platform/service/winsvc.h"
#include "platform/win32/misc.h"

using namespace hostwire;
using hostlink::HeldBstr;

namespace {

// A BSTR of an optional text; a password's is wiped before it is freed.
struct OptionalBstr {
  HeldBstr held;
  bool secret = false;
  OptionalBstr(const std::u16string* text, bool isSecret) : held(text ? Bstr(*text) : nullptr), secret(isSecret) {}
  ~OptionalBstr() {
    if (secret && held.p) SecureZeroMemory(held.p, SysStringByteLen(held.p));
  }
};

DWORD Code(HRESULT hr) { return ToWin32(hr, RPC_S_SERVER_UNAVAILABLE); }

class Manager final : public ServiceManagerRemote {
 public:
  explicit Manager(IHostServiceManager* manager) : manager_(manager) {}

  DWORD Create(const std::u16string& name, const std::u16string* display, DWORD type, DWORD start,
               const std::u16string& imagePath, const std::u16string* account,
               const std::u16string* password) override {
    HeldBstr n(Bstr(name)), i(Bstr(imagePath));
    OptionalBstr d(display, false), a(account, false), p(password, true);
    return Code(manager_->Create(n.p, d.held.p, type, start, i.p, a.held.p, p.held.p));
  }
  DWORD Exists(const std::u16string& name, std::u16string* canonical) override {
    HeldBstr n(Bstr(name)), c;
    const DWORD error = Code(manager_->Exists(n.p, c.Put()));
    if (!error) *canonical = Text(c.p);
    return error;
  }
  DWORD Start(const std::u16string& name, const std::vector<std::u16string>& args) override {
    HeldBstr n(Bstr(name)), a(Bstr(PackList(args)));
    return Code(manager_->Start(n.p, a.p));
  }
  DWORD Control(const std::u16string& name, DWORD control, ServiceControlState* state) override {
    HeldBstr n(Bstr(name));
    const DWORD error =
        Code(manager_->Control(n.p, control, &state->state, &state->exitCode, &state->specificExitCode, &state->pid));
    state->type = SERVICE_WIN32_OWN_PROCESS;
    state->controls = state->state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    return error;
  }
  DWORD Query(const std::u16string& name, ServiceControlState* state) override {
    HeldBstr n(Bstr(name));
    DWORD error = Code(manager_->Query(n.p, &state->type, &state->state, &state->controls, &state->exitCode,
                                       &state->specificExitCode, &state->pid));
    if (!error && (state->state == SERVICE_START_PENDING || state->state == SERVICE_STOP_PENDING))
      error = Code(manager_->QueryProgress(n.p, &state->checkPoint, &state->waitHint));
    return error;
  }
  DWORD ChangeConfig(const std::u16string& name, DWORD type, DWORD start, const std::u16string* imagePath,
                     const std::u16string* display, const std::u16string* account,
                     const std::u16string* password) override {
    HeldBstr n(Bstr(name));
    OptionalBstr i(imagePath, false), d(display, false), a(account, false), p(password, true);
    return Code(manager_->ChangeConfig(n.p, type, start, i.held.p, d.held.p, a.held.p, p.held.p));
  }
  DWORD Delete(const std::u16string& name) override {
    HeldBstr n(Bstr(name));
    return Code(manager_->Delete(n.p));
  }
  void AddRef() override { ++references_; }
  void Release() override {
    if (--references_ == 0) delete this;
  }

 private:
  ~Manager() { manager_->Release(); }

  IHostServiceManager* manager_;  // counted
  std::atomic<int> references_{1};
};

class Control final : public ServiceControlRemote {
 public:
  DWORD Connect(const char16_t* machine, ServiceManagerRemote** manager) override {
    *manager = nullptr;
    IHostServiceManager* object = nullptr;
    const HRESULT hr = hostlink::Daemon(machine, IID_IHostServiceManager, reinterpret_cast<void**>(&object));
    if (FAILED(hr)) return Code(hr);
    *manager = new Manager(object);
    return NO_ERROR;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ServiceControlRemote* TarnholdServiceControlRemote() {
  static Control provider;
  return &provider;
}
