#include "console/wizards/cid/cidcommon.h"

#include "console/core/snapinitem.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/res/strings.h"
#include "platform/ui/services.h"
#include "storage/nodes/nodehelpers.h"

DWORD ReadGlobalCidAccount(CLibrarySession* session) {
  ComPtr<IWHSNode> settings;
  DWORD id = 0;
  if (!session || FAILED(session->GetLibrarySettings(settings.Put())) ||
      FAILED(GetNodePathValue(settings.Get(), HSGetU32(&id), {kGlobalCidAccountKey})))
    return 0;
  return id;
}

DWORD ReadCidAccount(IDistribution* cid) {
  ComPtr<IDistribution2> record;
  DWORD id = 0;
  if (!cid || FAILED(cid->QueryInterface(IID_IDistribution2, record.PutVoid())) || FAILED(record->GetValue(&id)))
    return 0;
  return id;
}

namespace {

std::unique_ptr<CAccountManagerClient> OpenAccountStore(CLibrarySession* session) {
  std::u16string computer, library;
  if (!session || FAILED(session->GetServicesComputer(&computer)) || FAILED(session->GetLibraryPath(&library)))
    return nullptr;
  return std::make_unique<CAccountManagerClient>(computer, library);
}

}  // namespace

HRESULT AddStoredAccount(CLibrarySession* session, const std::string& userName, const std::string& password,
                         DWORD* id) {
  *id = 0;
  std::unique_ptr<CAccountManagerClient> store = OpenAccountStore(session);
  if (!store) return E_FAIL;
  LONG made = 0;
  const HRESULT hr = store->AddAccount(userName, password, &made);
  if (hr == S_OK) *id = DWORD(made);
  return hr;
}

HRESULT SetStoredAccount(CLibrarySession* session, const std::string& userName, const char* password, DWORD id) {
  std::unique_ptr<CAccountManagerClient> store = OpenAccountStore(session);
  return store ? store->SetAccount(userName, password, LONG(id)) : E_FAIL;
}

HRESULT RemoveStoredAccount(CLibrarySession* session, DWORD id) {
  std::unique_ptr<CAccountManagerClient> store = OpenAccountStore(session);
  return store ? store->RemoveAccount(LONG(id)) : E_FAIL;
}

HRESULT GetStoredAccountName(CLibrarySession* session, DWORD id, std::string* userName) {
  std::unique_ptr<CAccountManagerClient> store = OpenAccountStore(session);
  return store ? store->GetAccount(LONG(id), userName) : E_FAIL;
}

HRESULT RunCidFolderCheck(CLibrarySession* session, DWORD accountId, DWORD fallbackAccountId,
                          const std::string& location, DWORD create, UINT textId) {
  if (!session) return E_INVALIDARG;
  std::u16string computer;
  session->GetServicesComputer(&computer);
  const std::string title = WideToNarrow(computer);
  CCheckShareOperation check(session, ShareCheck{accountId, fallbackAccountId, location, create});
  CHostStatusSink status(session->Host());
  RunLongOperation(&status, &check, nullptr, textId, nullptr, title.c_str(), session, nullptr);
  return check.Result();
}

std::u16string FormatText(CLibrarySession* session, UINT id, const std::vector<UiInsert>& inserts) {
  std::u16string text;
  if (!UiFormatString(session->Resources(), id, inserts, &text)) text = UiLoadString(session->Resources(), id);
  return text;
}

int AskAboutCidFolderCheck(HWND owner, CLibrarySession* session, HRESULT outcome, const std::string& location,
                           DWORD globalAccountId, DWORD cidAccountId) {
  if (outcome == kCidFolderReached) return IDYES;
  std::string user;
  if (cidAccountId) GetStoredAccountName(session, cidAccountId, &user);
  if (user.empty() && globalAccountId) GetStoredAccountName(session, globalAccountId, &user);
  const bool account = cidAccountId || globalAccountId;
  const std::u16string who = account ? NarrowToWide(user) : UiLoadString(session->Resources(), IDS_UNKNOWN_USER);
  UINT question = IDS_CID_ACCESS_FAILED;
  if (outcome == kCidFolderReachedByLibrary) question = IDS_CID_ACCESS_FAILED_LIBRARY_CAN;
  else if (!account) question = IDS_CID_ACCESS_FAILED_NO_ACCOUNT;
  return UiMessageBoxId(owner, session->Resources(), question, IDS_VESK_LIBRARY, MB_YESNO | MB_ICONEXCLAMATION,
                        {NarrowToWide(location), who});
}

HRESULT CTemporaryAccount::Store(const std::string& userName, const std::string& password) {
  Clear();
  return AddStoredAccount(session_, userName, password, &id_);
}

void CTemporaryAccount::Clear() {
  if (!id_) return;
  RemoveStoredAccount(session_, id_);
  id_ = 0;
}
