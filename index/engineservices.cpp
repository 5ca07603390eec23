#include "index/engineservices.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<IEngineServices*> g_engineServices{nullptr};
std::atomic<CErrorStack*> g_engineErrorStack{nullptr};

CErrorStack& OwnErrorStack() {
  static CErrorStack stack;
  return stack;
}

// The provider's object, or none when there is no provider or it cannot
// make one.
template <typename Impl, typename Make>
std::unique_ptr<Impl> MadeByProvider(Make&& make) {
  IEngineServices* services = g_engineServices.load();
  if (!services) return nullptr;
  try {
    return make(services);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void InstallEngineServices(IEngineServices* services) { g_engineServices.store(services); }

IEngineServices* InstalledEngineServices() { return g_engineServices.load(); }

CErrorStack& IndexEngineErrorStack() {
  CErrorStack* stack = g_engineErrorStack.load();
  return stack ? *stack : OwnErrorStack();
}

void SetIndexEngineErrorStack(CErrorStack* stack) { g_engineErrorStack.store(stack); }

HRESULT PushIndexEngineError(HRESULT hr, WORD type, DWORD messageId, const char* insert1, const char* insert2,
                             const char* insert3) {
  return IndexEngineErrorStack().Push(hr, messageId, type, insert1, insert2, insert3);
}

// The notification reader.

CNotificationReader::CNotificationReader(BYTE mode)
    : impl_(MadeByProvider<INotificationReaderImpl>(
          [mode](IEngineServices* services) { return services->MakeNotificationReader(mode); })) {}

CNotificationReader::~CNotificationReader() = default;

bool CNotificationReader::Load(LPCWSTR path) { return impl_ && path && impl_->Load(path); }
bool CNotificationReader::NextMessage() { return impl_ && impl_->NextMessage(); }
bool CNotificationReader::GetMessageId(DWORD* id) { return impl_ && id && impl_->GetMessageId(id); }

bool CNotificationReader::ReadMessageForLanguage(NotificationMessage* message, LPCWSTR language) {
  return impl_ && message && impl_->ReadMessageForLanguage(message, language ? language : u"en");
}

bool CNotificationReader::FormatText(NotificationMessage* message, std::u16string* text) {
  return impl_ && message && text && impl_->FormatText(message, text);
}

// The description reader.

CDescriptionReader::CDescriptionReader()
    : impl_(MadeByProvider<IDescriptionReaderImpl>(
          [](IEngineServices* services) { return services->MakeDescriptionReader(); })) {}

CDescriptionReader::~CDescriptionReader() = default;

bool CDescriptionReader::Load(LPCWSTR path) { return impl_ && path && impl_->Load(path); }
bool CDescriptionReader::GetDescription(std::u16string* text) { return impl_ && text && impl_->GetDescription(text); }

// The deployment host.

CDeploymentHost::CDeploymentHost()
    : impl_(MadeByProvider<IDeploymentHostImpl>(
          [](IEngineServices* services) { return services->MakeDeploymentHost(); })) {}

CDeploymentHost::~CDeploymentHost() { Unload(); }

// One load per host, also when the first one failed.
HRESULT CDeploymentHost::LoadDeploymentDll(CMBCSString libraryPath, IRStringData* cidPath, IDistribution* distribution,
                                           IRHSNode* settings, IPackage* package, WORD integrity,
                                           IWVFS* libraryVfs) {
  if (!impl_ || tried_) return E_UNEXPECTED;
  tried_ = true;
  const HRESULT hr =
      impl_->LoadDeploymentDll(std::move(libraryPath), cidPath, distribution, settings, package, integrity, libraryVfs);
  loaded_ = SUCCEEDED(hr);
  return hr;
}

HRESULT CDeploymentHost::Run() { return impl_ && loaded_ ? impl_->Run() : E_UNEXPECTED; }

void CDeploymentHost::Unload() {
  loaded_ = false;
  impl_.reset();
}
