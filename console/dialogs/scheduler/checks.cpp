#include "console/dialogs/scheduler/checks.h"

#include "platform/nls/nls.h"
#include "console/dialogs/scheduler/runtask.h"
#include "console/dialogs/scheduler/session.h"
#include "platform/com/comptr.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/interfaces.h"
#include "storage/com/classreg.h"
#include "tasks/carriers.h"

namespace {

// The settings in slot order; the first failure ends them.
struct SettingsWriter {
  ICheckConnSettings* to;
  HRESULT hr = S_OK;
  template <typename F>
  SettingsWriter& Then(F&& set) {
    if (SUCCEEDED(hr)) hr = set(to);
    return *this;
  }
};

HRESULT FillSettings(ICheckConnSettings* s, const std::string& address, const std::string& user,
                     const std::string& password, WORD port, LONG option, const std::string& proxyAddress,
                     const std::string& proxyUser, const std::string& proxyPassword, WORD proxyPort,
                     const std::string& extra, const std::string& testFile) {
  return SettingsWriter{s}
      .Then([&](ICheckConnSettings* c) { return c->SetAddress(address.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetUserName(user.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetPassword(password.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetPort(port); })
      .Then([&](ICheckConnSettings* c) { return c->SetOption(option); })
      .Then([&](ICheckConnSettings* c) { return c->SetProxyAddress(proxyAddress.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetProxyUserName(proxyUser.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetProxyPassword(proxyPassword.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetProxyPort(proxyPort); })
      .Then([&](ICheckConnSettings* c) { return c->SetExtraText(extra.c_str()); })
      .Then([&](ICheckConnSettings* c) { return c->SetTestFile(testFile.c_str()); })
      .hr;
}

const std::string kNone;

}  // namespace

CConnectionCheckOperation::CConnectionCheckOperation(CLibrarySessionBase* session, const GUID& check)
    : CWorkerThread(true), session_(session), check_(check) {}

CConnectionCheckOperation::~CConnectionCheckOperation() { WaitForThreadEnd(); }

HRESULT CConnectionCheckOperation::Run() {
  ComPtr<ISSHost> host;
  std::u16string library;
  HRESULT hr = ServicesSchedulerHost(session_, true, &host);
  if (SUCCEEDED(hr)) hr = session_->GetLibraryPath(&library);
  ComPtr<ICheckConnTask> task;
  if (SUCCEEDED(hr)) hr = CreateTaskCarrier(CLSID_CheckConnTask, IID_ICheckConnTask, task.PutVoid());
  if (SUCCEEDED(hr)) hr = task->SetCheck(check_);
  ComPtr<ICheckConnSettings> settings;
  if (SUCCEEDED(hr)) hr = task.As(&settings);
  if (SUCCEEDED(hr)) hr = ApplySettings(settings.Get());
  if (FAILED(hr)) return hr;
  return RunTaskNow(host.Get(), library, task.Get(), RunTaskMode{});
}

CCheckParentOperation::CCheckParentOperation(CLibrarySessionBase* session, ParentConnection settings)
    : CConnectionCheckOperation(session, kCheckParentLogin), settings_(std::move(settings)) {}

CCheckParentOperation::~CCheckParentOperation() {
  WaitForThreadEnd();
  WipeText(&settings_.password);
  WipeText(&settings_.proxyPassword);
}

HRESULT CCheckParentOperation::ApplySettings(ICheckConnSettings* s) {
  if (!s) return E_INVALIDARG;
  const ParentConnection& p = settings_;
  const bool account = p.useAccount == 1, proxy = p.useProxy != 0, proxyAccount = p.proxyAccount == 1;
  // The proxy mode as the engine builds it from the same three choices.
  LONG option = 0;
  if (proxy) option |= 1;
  if (p.configScript) option |= 2;
  if (p.autoDetect) option |= 3;
  return FillSettings(s, p.address, account ? p.userName : kNone, account ? p.password : kNone, kParentPort, option,
                      proxy ? p.proxyAddress : kNone, proxyAccount ? p.proxyUserName : kNone,
                      proxyAccount ? p.proxyPassword : kNone, proxy ? p.proxyPort : WORD(0),
                      p.configScript ? p.configScriptAddress : kNone, kParentTestFile);
}

CCheckShareOperation::CCheckShareOperation(CLibrarySessionBase* session, ShareCheck settings)
    : CConnectionCheckOperation(session, settings.create ? kCheckCreateCidFolder : kCheckVerifyCidFolder),
      settings_(std::move(settings)) {}

CCheckShareOperation::~CCheckShareOperation() { WaitForThreadEnd(); }

HRESULT CCheckShareOperation::ApplySettings(ICheckConnSettings* s) {
  if (!s) return E_INVALIDARG;
  std::u16string computer;
  const HRESULT hr = Session() ? Session()->GetServicesComputer(&computer) : E_INVALIDARG;
  if (FAILED(hr)) return hr;
  const DWORD fallback = settings_.fallbackAccountId;
  return FillSettings(s, kNone, kNone, kNone, WORD(fallback & 0xFFFF), LONG(settings_.accountId), kNone, kNone, kNone,
                      WORD(fallback >> 16), Utf16ToCodePage(CP_ACP, computer), settings_.location);
}

CTestMailOperation::CTestMailOperation(CLibrarySessionBase* session, std::string sender, std::string recipient,
                                       std::string server)
    : CConnectionCheckOperation(session, kCheckTestMail),
      sender_(std::move(sender)),
      recipient_(std::move(recipient)),
      server_(std::move(server)) {}

CTestMailOperation::~CTestMailOperation() { WaitForThreadEnd(); }

HRESULT CTestMailOperation::ApplySettings(ICheckConnSettings* s) {
  if (!s) return E_INVALIDARG;
  return FillSettings(s, server_, kNone, kNone, 0, 0, sender_, kNone, kNone, 0, recipient_, kNone);
}

CSetLibraryAccountOperation::CSetLibraryAccountOperation(CLibrarySessionBase* session, LONG accountId,
                                                         LONG createUser)
    : CWorkerThread(true), session_(session), accountId_(accountId), createUser_(createUser) {}

CSetLibraryAccountOperation::~CSetLibraryAccountOperation() { WaitForThreadEnd(); }

HRESULT CSetLibraryAccountOperation::Run() {
  ComPtr<ISSHost> host;
  std::u16string library;
  HRESULT hr = ServicesSchedulerHost(session_, true, &host);
  if (SUCCEEDED(hr)) hr = session_->GetLibraryPath(&library);
  ComPtr<ISSClientSession3> client;
  if (SUCCEEDED(hr)) hr = host->OpenClientSession(IID_ISSClientSession3, client.PutVoid(), MakeLibraryClientId(library));
  if (SUCCEEDED(hr)) hr = client->SetLibraryAccount(accountId_, createUser_);
  return hr;
}
