#include "console/wizards/cid/cidcommon.h"

#include "console/core/snapinitem.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/res/strings.h"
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

std::unique_ptr<CAccountManagerClient> OpenAccountStore(CLibrarySession* session) {
  std::u16string computer, library;
  if (!session || FAILED(session->GetServicesComputer(&computer)) || FAILED(session->GetLibraryPath(&library)))
    return nullptr;
  return std::make_unique<CAccountManagerClient>(computer, library);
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
  std::u16string computer, library;
  session->GetServicesComputer(&computer);
  session->GetLibraryPath(&library);
  return ShowAccountTestResult(owner, FALSE, outcome, computer, location, globalAccountId, cidAccountId, library);
}

HRESULT CTypedAccount::Store(const std::string& userName, const std::string& password) {
  std::u16string computer, library;
  HRESULT hr = session_->GetServicesComputer(&computer);
  if (SUCCEEDED(hr)) hr = session_->GetLibraryPath(&library);
  if (FAILED(hr)) return hr;
  if (!account_) {
    account_ = std::make_unique<CStoredAccount>();
    account_->SetComputer(computer, library);
  }
  return account_->Store(userName, password);
}
