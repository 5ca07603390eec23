#include "console/dialogs/credentials/storedaccount.h"

#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"
#include "platform/ui/services.h"
#include "tasks/taskclasses.h"

HRESULT ApplyStoredAccount(CAccountManagerClient* store, const AccountChangeBits& bits, const std::string& userName,
                           const std::optional<std::string>& password, DWORD* flags, DWORD* id) {
  if (!store || !flags || !id) return E_POINTER;
  if (*flags == 0) return S_OK;
  if (*flags & bits.remove) {
    if (*id != 0) {
      const HRESULT hr = store->RemoveAccount(LONG(*id));
      if (FAILED(hr)) return hr;
      *id = 0;
    }
    // What was typed after the delete becomes a new account.
    *flags = userName.empty() ? 0 : bits.add;
    if (*flags == 0) return S_OK;
  }
  HRESULT hr;
  if ((*flags & bits.add) || *id == 0) {
    LONG made = 0;
    hr = store->AddAccount(userName, password.value_or(std::string()), &made);
    if (hr == S_OK) *id = DWORD(made);
  } else {
    hr = store->SetAccount(userName, password ? password->c_str() : nullptr, LONG(*id));
  }
  if (FAILED(hr)) return hr;
  *flags = 0;
  return S_OK;
}

CStoredAccount::~CStoredAccount() { Remove(); }

void CStoredAccount::SetComputer(const std::u16string& computer, const std::u16string& libraryPath) {
  computer_ = computer;
  library_ = libraryPath;
}

void CStoredAccount::Remove() {
  if (id_ == 0) return;
  CAccountManagerClient store(computer_, library_);
  store.RemoveAccount(LONG(id_));
  id_ = 0;
}

HRESULT CStoredAccount::Store(const std::string& userName, const std::string& password) {
  CAccountManagerClient store(computer_, library_);
  if (id_ != 0) {
    store.RemoveAccount(LONG(id_));
    id_ = 0;
  }
  LONG made = 0;
  const HRESULT hr = store.AddAccount(userName, password, &made);
  if (hr == S_OK) id_ = DWORD(made);
  return hr;
}

int ShowAccountTestResult(HWND parent, BOOL informational, HRESULT result, const std::u16string& computer,
                          const std::string& location, DWORD globalAccountId, DWORD cidAccountId,
                          const std::u16string& libraryPath) {
  const HINSTANCE module = FrameworkResourceModule();
  CAccountManagerClient store(computer, libraryPath);
  std::string user;
  bool account = false;
  if (cidAccountId != 0) {
    account = true;
    store.GetAccount(LONG(cidAccountId), &user);
  }
  if ((cidAccountId == 0 || user.empty()) && globalAccountId != 0) {
    account = true;
    user.clear();
    store.GetAccount(LONG(globalAccountId), &user);
  }
  const std::u16string where = CodePageToUtf16(CP_ACP, location);
  const std::u16string who = account ? CodePageToUtf16(CP_ACP, user) : UiLoadString(module, IDS_UNKNOWN_USER);
  UINT text;
  if (result == CHECKCONN_S_WRITTEN) {
    if (!informational) return IDYES;
    text = account ? IDS_CID_ACCESSED_USING : IDS_CID_ACCESSED;
  } else if (result == CHECKCONN_S_WRITTEN_ACCOUNT_FAILED) {
    text = informational ? IDS_CID_OWN_RIGHTS : IDS_CID_OWN_RIGHTS_ASK;
  } else if (account) {
    text = informational ? IDS_CID_FAILED_USING : IDS_CID_FAILED_USING_ASK;
  } else {
    text = informational ? IDS_CID_FAILED : IDS_CID_FAILED_ASK;
  }
  const UINT type = informational ? UINT(MB_OK) : UINT(MB_YESNO | MB_ICONEXCLAMATION);
  const int answer = UiMessageBoxId(parent, module, text, IDS_VESK_LIBRARY, type, {where, who});
  return result == CHECKCONN_S_WRITTEN ? IDYES : answer;
}
