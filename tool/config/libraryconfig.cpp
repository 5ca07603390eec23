#include "tool/config/libraryconfig.h"

#include "engine/progress/progress.h"
#include "engine/tasks/lumettasks.h"
#include "index/registrations.h"
#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "mobrey/registrations.h"
#include "platform/win32/securityapi.h"
#include "scheduler/client/libraryclient.h"
#include "storage/com/registrations.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"
#include "tasks/carriers.h"
#include "tool/config/values.h"
#include "tool/xml/xmlfile.h"

int RegisterConfigClasses() {
  static const int registered = [] {
    const int count = ReadStorageRegistrations() + ReadIndexRegistrations() + RegisterProgressClasses() +
                      RegisterSyncClasses() + ReadScheduleRegistrations() + ReadTaskRegistrations();
    SetLibraryErrorStack(&EngineErrorStack());
    return count;
  }();
  return registered;
}

namespace {

ComPtr<IUnknown> PathObject(const std::u16string& path, HRESULT* hr) {
  std::string ansi;
  if (!AnsiOf(path, &ansi)) {
    *hr = E_INVALIDARG;
    return {};
  }
  IRStringDataPtr text(CMBCSString(ansi.c_str()));
  *hr = text.Result();
  return ComPtr<IUnknown>(text.Get());
}

}  // namespace

CLibraryConfig::CLibraryConfig(LibraryLocation library, const CMessages& messages)
    : library_(std::move(library)), messages_(messages) {
  RegisterConfigClasses();
}

CLibraryConfig::~CLibraryConfig() {
  index_.Reset();
  root_.Reset();
  if (locked_) locked_->Rollback();
  RemoveAddedAccounts();
}

HRESULT CLibraryConfig::AccountManager(ISSAccountManager** manager) {
  *manager = nullptr;
  if (accountsResult_ == S_FALSE) {
    if (accountSource_) {
      accountsResult_ = accountSource_(accounts_.Put());
    } else {
      ComPtr<ISSHost> host;
      ComPtr<ISSClientSession2> session;
      accountsResult_ = ConnectScheduler(library_.local ? nullptr : library_.servicesComputer.c_str(), host.Put());
      if (SUCCEEDED(accountsResult_))
        accountsResult_ = host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(),
                                                  MakeLibraryClientId(library_.path));
      if (SUCCEEDED(accountsResult_)) accountsResult_ = OpenAccountManager(session.Get(), accounts_.Put());
    }
    if (SUCCEEDED(accountsResult_) && !accounts_) accountsResult_ = E_NOINTERFACE;
    if (accountsResult_ == S_FALSE) accountsResult_ = S_OK;
  }
  if (FAILED(accountsResult_)) return accountsResult_;
  *manager = accounts_.Get();
  accounts_->AddRef();
  return S_OK;
}

void CLibraryConfig::RemoveAddedAccounts() {
  for (const LONG id : added_)
    if (accounts_) accounts_->RemoveAccount(id);
  added_.clear();
}

HRESULT CLibraryConfig::LoadLibrary(bool holdLock) {
  HRESULT hr = S_OK;
  ComPtr<IUnknown> path = PathObject(library_.path, &hr);
  if (FAILED(hr)) return hr;
  if (holdLock) {
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    if (lockWait_) sync->SetLockWaitForTesting(lockWait_);
    hr = sync->Open(nullptr, path.Get(), nullptr, FALSE);
    if (FAILED(hr)) return hr;
    locked_ = sync;
    root_ = ComPtr<IWHSNode>(sync->LibraryRoot());
    index_ = ComPtr<IMCIndex>(sync->LibraryIndex());
    return S_OK;
  }
  ComPtr<IWVFS> files;
  hr = CSyncMCIDDB::ConnectLibrary(path.Get(), IID_IWVFS, files.PutVoid());
  ComPtr<IUnknown> handle;
  if (SUCCEEDED(hr))
    hr = ReadLibraryDatabase(&version_, files.Get(), IID_IWHSNode, root_.PutVoid(), handle.Put());
  if (SUCCEEDED(hr)) hr = CreateObjectAtPath(root_.Get(), IID_IMCIndex, index_.PutVoid(), {kLibraryIndexKey});
  return hr;
}

HRESULT CLibraryConfig::LoadXml(std::u16string_view path, std::u16string_view passphrase) {
  const std::u16string name(path);
  BOOL writable = FALSE;
  if (FileWritableByOthersW(name.c_str(), &writable) == 0 && writable)
    return messages_.Print(E_ACCESSDENIED, MSG_XML_WRITABLE_BY_OTHERS, XmlMessageText(path).c_str());
  return LoadXmlConfiguration(path, passphrase, &document_, messages_.Sink());
}

bool CLibraryConfig::XmlHoldsSealedPasswords() const {
  bool sealed = false;
  const auto look = [&](const CXmlAccount& account) {
    sealed = sealed || account.passwordState == XmlPassword::Undecryptable;
  };
  look(document_.primaryParent.webAccount);
  look(document_.primaryParent.proxyAccount);
  look(document_.secondaryParent.webAccount);
  look(document_.secondaryParent.proxyAccount);
  for (const CXmlCid& cid : document_.cids) look(cid.account);
  look(document_.libraryAccount);
  look(document_.cidDefaultAccount);
  return sealed;
}

HRESULT CLibraryConfig::SaveXml(std::u16string_view path, std::u16string_view passphrase) {
  return SaveXmlConfiguration(path, document_, passphrase, messages_.Sink());
}

HRESULT CLibraryConfig::Run(ConfigDirection direction, bool dryRun, bool withPasswords,
                            const std::vector<ConfigSection>& sections) {
  if (!root_ || !index_) return E_UNEXPECTED;
  ConfigContext context(direction, root_.Get(), index_.Get(), library_, messages_);
  context.dryRun = dryRun;
  context.withPasswords = withPasswords;
  context.accountManager = [this](ISSAccountManager** manager) { return AccountManager(manager); };
  if (direction == ConfigDirection::Export) {
    document_ = CXmlLibrary();
    document_.srcLocation = library_.path;
    document_.srcServices = library_.servicesComputer;
  }
  const HRESULT hr = ConvertSections(context, document_, sections);
  passwordsLeftOut_ = context.passwordsLeftOut;
  added_.insert(added_.end(), context.addedAccounts.begin(), context.addedAccounts.end());
  if (SUCCEEDED(hr) && !dryRun) afterSave_ = std::move(context.afterSave);
  return hr;
}

HRESULT CLibraryConfig::PrepareImport() {
  if (version_.version != kImportableDatabaseVersion)
    return messages_.Print(E_FAIL, MSG_WRONG_LIBRARY_FORMAT);
  return Run(ConfigDirection::Import, true, false, PreparedSections());
}

HRESULT CLibraryConfig::Convert(ConfigDirection direction, bool withPasswords) {
  return Run(direction, false, withPasswords, AllSections());
}

HRESULT CLibraryConfig::SaveLibrary() {
  if (!locked_) return E_UNEXPECTED;
  index_.Reset();
  root_.Reset();
  locked_->SetChanged();
  const HRESULT hr = locked_->Commit();
  locked_.Reset();
  if (FAILED(hr)) {
    afterSave_.clear();
    RemoveAddedAccounts();
  } else {
    added_.clear();
  }
  return hr;
}

bool CLibraryConfig::ApplyAfterSave() {
  bool all = true;
  for (const auto& write : afterSave_) all = write() && all;
  afterSave_.clear();
  return all;
}
