#include "console/dialogs/credentials/credentialspages.h"

#include "console/core/librarysession.h"
#include "console/dialogs/credentials/ndsinfodlg.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "index/indexinterfaces.h"
#include "platform/nls/nls.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"
#include "storage/nodes/nodehelpers.h"

DWORD ReadGlobalCidAccount(IWHSNode* librarySettings) {
  DWORD id = 0;
  if (!librarySettings || FAILED(GetNodePathValue(librarySettings, HSGetU32(&id), {kGlobalCidAccountKey}))) return 0;
  return id;
}

// ---- What both pages share ---------------------------------------------------------

CCredentialsPageBase::CCredentialsPageBase(CWizardSheet* owner, UINT templateId, CLibrarySessionBase* session)
    : CWizardPage(owner, templateId, kMiddle),
      session_(session),
      store_(ComputerOf(session), LibraryOf(session)) {}

std::u16string CCredentialsPageBase::ComputerOf(CLibrarySessionBase* session) {
  std::u16string computer;
  if (session) session->GetServicesComputer(&computer);
  return computer;
}

std::u16string CCredentialsPageBase::LibraryOf(CLibrarySessionBase* session) {
  std::u16string path;
  if (session) session->GetLibraryPath(&path);
  return path;
}

bool CCredentialsPageBase::RunNdsDialog(std::string* userName) {
  CNdsInfoDlg dialog(userName, GetSafeHwnd());
  if (dialog.DoModal() != IDOK) return false;
  dialog.GetNdsText(userName);
  return true;
}

bool CCredentialsPageBase::ConfirmDelete() {
  return UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), IDS_DELETE_CREDENTIALS, IDS_DELETE_CREDENTIALS_CAPTION,
                        MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

void CCredentialsPageBase::ShowStoredPassword(int control, bool stored) {
  Controls().SetCueBanner(control, stored ? UiLoadString(FrameworkResourceModule(), IDS_STORED_PASSWORD) : u"");
}

// ---- A CID's credentials -------------------------------------------------------------

CCidCredentialsPage::CCidCredentialsPage(CWizardSheet* owner, CLibrarySessionBase* session, CCidItem* cid,
                                         IWHSNode* librarySettings, IStatusSink* status, UINT templateId)
    : CCredentialsPageBase(owner, templateId, session), cid_(cid), settings_(librarySettings), status_(status) {
  DWORD id = 0;
  if (SUCCEEDED(GetAccountId(&id)) && id != 0) {
    id_ = id;
    Store()->GetAccount(LONG(id), &user_);
  }
}

HRESULT CCidCredentialsPage::GetAccountId(DWORD* id) {
  if (!id) return E_POINTER;
  if (!cid_ || !cid_->GetDistribution()) return E_FAIL;
  ComPtr<IDistribution2> record;
  const HRESULT hr = cid_->GetDistribution()->QueryInterface(IID_IDistribution2, record.PutVoid());
  if (FAILED(hr)) return hr;
  return record->GetValue(id);
}

HRESULT CCidCredentialsPage::SetAccountId(DWORD id) {
  if (!cid_ || !cid_->GetDistribution()) return E_FAIL;
  ComPtr<IDistribution2> record;
  const HRESULT hr = cid_->GetDistribution()->QueryInterface(IID_IDistribution2, record.PutVoid());
  if (FAILED(hr)) return hr;
  return record->SetValue(id);
}

BOOL CCidCredentialsPage::OnInitDialog() {
  CCredentialsPageBase::OnInitDialog();
  Validate();
  return TRUE;
}

void CCidCredentialsPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kUserControl, user_);
  DDX_Text(dx, kPasswordControl, password_);
  if (!dx->saveAndValidate) {
    MarkFilled();
    ShowStoredPassword(kPasswordControl, id_ != 0 && !(flags_ & kDelete));
  }
}

BOOL CCidCredentialsPage::Validate() {
  if (Filled()) UpdateData(TRUE);
  Controls().Enable(kDeleteControl, id_ != 0);
  Controls().Enable(kTestControl, !user_.empty());
  return TRUE;
}

BOOL CCidCredentialsPage::OnCommand(int id, WORD code) {
  if ((id == kUserControl || id == kPasswordControl) && code == EN_CHANGE) {
    OnEdited(id);
    return TRUE;
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case kDeleteControl: OnDelete(); return TRUE;
      case kNdsControl: OnNdsDetails(); return TRUE;
      case kTestControl: OnTest(); return TRUE;
      default: break;
    }
  }
  return CCredentialsPageBase::OnCommand(id, code);
}

void CCidCredentialsPage::OnEdited(int control) {
  if (control == kPasswordControl) typed_ = true;
  if (Filled()) UpdateData(TRUE);
  flags_ |= id_ != 0 ? kUpdate : kAdd;
  OnPageChanged();
}

void CCidCredentialsPage::OnDelete() {
  DWORD id = 0;
  if (FAILED(GetAccountId(&id))) return;
  if (!ConfirmDelete()) return;
  user_.clear();
  password_.clear();
  typed_ = false;
  flags_ = kDelete;
  UpdateData(FALSE);
  OnPageChanged();
}

void CCidCredentialsPage::OnNdsDetails() {
  if (Filled()) UpdateData(TRUE);
  std::string text = user_;
  if (!RunNdsDialog(&text)) return;
  user_ = text;
  UpdateData(FALSE);
  OnEdited(kUserControl);
}

void CCidCredentialsPage::OnTest() {
  if (Filled()) UpdateData(TRUE);
  std::u16string computer, library;
  Session()->GetServicesComputer(&computer);
  Session()->GetLibraryPath(&library);
  const DWORD global = ReadGlobalCidAccount(settings_);
  CStoredAccount temporary;
  temporary.SetComputer(computer, library);
  // An account the person left as it is has its password only in the
  // store: it is checked itself.
  const bool untouched = flags_ == 0 && id_ != 0 && !typed_;
  if (!untouched) temporary.Store(user_, password_);
  const DWORD tested = untouched ? id_ : temporary.GetId();
  HRESULT result;
  {
    CCheckShareOperation operation(Session(), ShareCheck{tested, global, location_, 0});
    CBusyCursor busy;
    RunLongOperation(status_, &operation, nullptr, IDS_CHECKING_CID_LOCATION, &busy,
                     Utf16ToCodePage(CP_ACP, computer).c_str(), dynamic_cast<ITaskProgressSource*>(Session()),
                     nullptr);
    result = operation.Result();
  }
  ShowAccountTestResult(GetSafeHwnd(), TRUE, result, computer, location_, global, tested, library);
}

BOOL CCidCredentialsPage::ApplyChanges() {
  if (flags_ == 0) return TRUE;
  if (Filled()) UpdateData(TRUE);
  const DWORD before = id_;
  const HRESULT hr = ApplyStoredAccount(Store(), AccountChangeBits{kAdd, kUpdate, kDelete}, user_,
                                        Typed(typed_, password_), &flags_, &id_);
  if (FAILED(hr)) {
    // A removal that went through is recorded, so that the CID names no
    // account that is gone.
    if (id_ != before) SetAccountId(id_);
    return FALSE;
  }
  typed_ = false;
  password_.clear();
  const HRESULT written = SetAccountId(id_);
  if (HasWindow()) UpdateData(FALSE);
  return SUCCEEDED(written);
}

// ---- The library's credentials ------------------------------------------------------

CLibraryCredentialsPage::CLibraryCredentialsPage(CWizardSheet* owner, CLibrarySessionBase* session,
                                                 IWHSNode* librarySettings, UINT templateId)
    : CCredentialsPageBase(owner, templateId, session), settings_(librarySettings) {
  Load();
}

void CLibraryCredentialsPage::Load() {
  DWORD id = 0;
  if (SUCCEEDED(GetAccountId(&id)) && id != 0 && SUCCEEDED(Store()->GetAccount(LONG(id), &specialUser_))) {
    specialId_ = id;
  } else {
    specialId_ = 0;
    specialUser_.clear();
  }
  id = 0;
  if (settings_ && SUCCEEDED(GetNodePathValue(settings_, HSGetU32(&id), {kGlobalCidAccountKey})) && id != 0 &&
      SUCCEEDED(Store()->GetAccount(LONG(id), &globalUser_))) {
    globalId_ = id;
  } else {
    globalId_ = 0;
    globalUser_.clear();
  }
}

static std::u16string WithoutLeadingBackslashes(std::u16string path) {
  const size_t first = path.find_first_not_of(u'\\');
  return first == std::u16string::npos ? std::u16string() : path.substr(first);
}

HRESULT CLibraryCredentialsPage::GetAccountId(DWORD* id) {
  if (!id) return E_POINTER;
  std::u16string path, computer;
  HRESULT hr = Session()->GetLibraryPath(&path);
  if (SUCCEEDED(hr)) hr = Session()->GetServicesComputer(&computer);
  if (FAILED(hr)) return hr;
  return ReadLibraryListValue(WithoutLeadingBackslashes(path), id);
}

HRESULT CLibraryCredentialsPage::SetAccountId(DWORD id) {
  std::u16string path, computer;
  HRESULT hr = Session()->GetLibraryPath(&path);
  if (SUCCEEDED(hr)) hr = Session()->GetServicesComputer(&computer);
  if (FAILED(hr)) return hr;
  return WriteLibraryListValue(WithoutLeadingBackslashes(path), id);
}

BOOL CLibraryCredentialsPage::OnInitDialog() {
  CCredentialsPageBase::OnInitDialog();
  Validate();
  return TRUE;
}

void CLibraryCredentialsPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, kGlobalUserControl, globalUser_);
  DDX_Text(dx, kGlobalPasswordControl, globalPassword_);
  DDX_Text(dx, kGlobalConfirmControl, globalConfirm_);
  DDX_Text(dx, kSpecialUserControl, specialUser_);
  DDX_Text(dx, kSpecialPasswordControl, specialPassword_);
  if (!dx->saveAndValidate) {
    MarkFilled();
    const bool global = globalId_ != 0 && globalFlags_ != kGlobalDelete;
    ShowStoredPassword(kGlobalPasswordControl, global);
    ShowStoredPassword(kGlobalConfirmControl, global);
    ShowStoredPassword(kSpecialPasswordControl, specialId_ != 0 && specialFlags_ != kSpecialDelete);
  }
}

BOOL CLibraryCredentialsPage::Validate() {
  if (Filled()) UpdateData(TRUE);
  Controls().Enable(kSpecialDeleteControl, specialFlags_ != kSpecialDelete && specialId_ != 0);
  Controls().Enable(kGlobalDeleteControl, globalFlags_ != kGlobalDelete && globalId_ != 0);
  Controls().Enable(kTestControl, !specialUser_.empty());
  if (specialFlags_ && specialUser_.empty()) return FALSE;
  if (globalFlags_ && (globalUser_.empty() || globalPassword_ != globalConfirm_)) return FALSE;
  return TRUE;
}

BOOL CLibraryCredentialsPage::OnCommand(int id, WORD code) {
  if (code == EN_CHANGE) {
    if (id == kGlobalUserControl || id == kGlobalPasswordControl || id == kGlobalConfirmControl) {
      OnGlobalEdited(id);
      return TRUE;
    }
    if (id == kSpecialUserControl || id == kSpecialPasswordControl) {
      OnSpecialEdited(id);
      return TRUE;
    }
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case kGlobalDeleteControl: OnGlobalDelete(); return TRUE;
      case kSpecialDeleteControl: OnSpecialDelete(); return TRUE;
      case kNdsControl: OnNdsDetails(); return TRUE;
      case kTestControl: OnTest(); return TRUE;
      default: break;
    }
  }
  return CCredentialsPageBase::OnCommand(id, code);
}

void CLibraryCredentialsPage::OnGlobalEdited(int control) {
  if (control == kGlobalPasswordControl) globalTyped_ = true;
  if (control == kGlobalConfirmControl) confirmTyped_ = true;
  if (Filled()) UpdateData(TRUE);
  globalFlags_ |= globalId_ != 0 ? kGlobalUpdate : kGlobalAdd;
  OnPageChanged();
}

void CLibraryCredentialsPage::OnSpecialEdited(int control) {
  if (control == kSpecialPasswordControl) specialTyped_ = true;
  if (Filled()) UpdateData(TRUE);
  specialFlags_ |= specialId_ != 0 ? kSpecialUpdate : kSpecialAdd;
  UpdatePageState();
}

void CLibraryCredentialsPage::FocusApply() {
  if (!Owner() || !Owner()->GetSafeHwnd()) return;
  if (HWND apply = GetDlgItem(Owner()->GetSafeHwnd(), ID_APPLY_NOW)) SetFocus(apply);
}

void CLibraryCredentialsPage::OnGlobalDelete() {
  if (ConfirmDelete()) {
    globalUser_.clear();
    globalPassword_.clear();
    globalConfirm_.clear();
    globalTyped_ = confirmTyped_ = false;
    globalFlags_ = kGlobalDelete;
    UpdateData(FALSE);
    OnPageChanged();
    for (int id : {kGlobalDeleteControl, kGlobalUserControl, kGlobalPasswordControl, kGlobalConfirmControl})
      Controls().Enable(id, false);
  }
  FocusApply();
}

void CLibraryCredentialsPage::OnSpecialDelete() {
  DWORD id = 0;
  if (FAILED(GetAccountId(&id))) return;
  if (ConfirmDelete()) {
    specialUser_.clear();
    specialPassword_.clear();
    specialTyped_ = false;
    specialFlags_ = kSpecialDelete;
    UpdateData(FALSE);
    UpdatePageState();
    for (int control : {kSpecialDeleteControl, kSpecialUserControl, kSpecialPasswordControl})
      Controls().Enable(control, false);
  }
  FocusApply();
}

void CLibraryCredentialsPage::OnNdsDetails() {
  if (Filled()) UpdateData(TRUE);
  std::string text = globalUser_;
  if (!RunNdsDialog(&text)) return;
  globalUser_ = text;
  UpdateData(FALSE);
  OnGlobalEdited(kGlobalUserControl);
}

void CLibraryCredentialsPage::OnTest() {
  if (Filled()) UpdateData(TRUE);
  const HINSTANCE module = FrameworkResourceModule();
  std::u16string computer;
  if (FAILED(Session()->GetServicesComputer(&computer))) {
    UiMessageBoxId(GetSafeHwnd(), module, IDS_NO_SERVICES_COMPUTER, IDS_CREDENTIALS_TEST, MB_OK | MB_ICONERROR);
    return;
  }
  std::string share = Utf16ToCodePage(CP_ACP, computer);
  if (share.empty() || share[0] != '\\') share = "\\\\" + share;
  std::string message;
  const HRESULT hr = Store()->TestShareAccess(specialUser_, specialPassword_, share, &message);
  const std::u16string text = CodePageToUtf16(CP_ACP, message);
  const std::u16string caption = UiLoadString(module, IDS_CREDENTIALS_TEST);
  MessageBoxW(GetSafeHwnd(), text.c_str(), caption.c_str(), MB_OK | (hr == S_OK ? MB_ICONINFORMATION : MB_ICONERROR));
}

BOOL CLibraryCredentialsPage::ApplyChanges() {
  if (Filled()) UpdateData(TRUE);
  // A typed global password must be confirmed exactly.
  if (globalFlags_ && globalFlags_ != kGlobalDelete && GlobalTyped() && globalPassword_ != globalConfirm_) {
    UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), IDS_PASSWORDS_DIFFER, IDS_VESK_LIBRARY,
                   MB_OK | MB_ICONEXCLAMATION);
    Controls().SetFocus(kGlobalConfirmControl);
    return FALSE;
  }
  BOOL done = TRUE;
  if (specialFlags_) {
    const DWORD before = specialId_;
    const HRESULT hr =
        ApplyStoredAccount(Store(), AccountChangeBits{kSpecialAdd, kSpecialUpdate, kSpecialDelete}, specialUser_,
                           Typed(specialTyped_, specialPassword_), &specialFlags_, &specialId_);
    if (FAILED(hr)) {
      if (specialId_ != before) SetAccountId(specialId_);
      return FALSE;
    }
    if (FAILED(SetAccountId(specialId_))) return FALSE;
    specialTyped_ = false;
    specialPassword_.clear();
  }
  if (globalFlags_) {
    const DWORD before = globalId_;
    const HRESULT hr =
        ApplyStoredAccount(Store(), AccountChangeBits{kGlobalAdd, kGlobalUpdate, kGlobalDelete}, globalUser_,
                           Typed(GlobalTyped(), globalPassword_), &globalFlags_, &globalId_);
    HRESULT written = S_OK;
    if (globalId_ != before) {
      written = settings_ ? SetNodePathValue(settings_, HSSetU32(globalId_), {kGlobalCidAccountKey}) : E_POINTER;
    }
    done = SUCCEEDED(hr) && SUCCEEDED(written);
    if (done) {
      globalTyped_ = confirmTyped_ = false;
      globalPassword_.clear();
      globalConfirm_.clear();
      OnPageChanged();
    }
  }
  if (done && HasWindow()) UpdateData(FALSE);
  return done;
}
