#include "console/wizards/cid/cidlocationpage.h"

#include "console/core/snapinitem.h"
#include "console/dialogs/items/routines.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/services.h"

namespace {

// \\server\share...: a backslash at or after the third character that is
// not the last one.
bool HasSharePart(const std::u16string& text) {
  if (text.size() < 3 || text[0] != u'\\' || text[1] != u'\\') return false;
  for (size_t i = 2; i + 1 < text.size(); ++i)
    if (text[i] == u'\\') return true;
  return false;
}

}  // namespace

CCidLocationPage::CCidLocationPage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId,
                                   CCidItem* cid, CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, captionId, captionId ? IDS_CID_LOCATION_TITLE : 0,
                  captionId ? IDS_CID_LOCATION_SUBTITLE : 0, session->Resources()),
      editable_(editable),
      cid_(cid),
      session_(session),
      temporary_(session) {
  globalAccount_ = ReadGlobalCidAccount(session_);
  cidAccount_ = ReadCidAccount(cid_->GetDistribution());
  InitLocations();
}

void CCidLocationPage::LinkCredentialsPage(CWizardPage* page, std::function<void(const std::string&)> setLocation) {
  credentials_ = page;
  setLocation_ = std::move(setLocation);
  PassLocation();
}

HRESULT CCidLocationPage::SetTestAccount(const std::string& userName, const std::string& password) {
  return temporary_.Store(userName, password);
}

void CCidLocationPage::ClearTestAccount() {
  temporary_.Clear();
  cidAccount_ = 0;
}

void CCidLocationPage::PassLocation() {
  if (setLocation_) setLocation_(WideToNarrow(custom_));
}

void CCidLocationPage::InitLocations() {
  std::u16string root;
  session_->GetDefaultCidRoot(&root);
  std::string defaultPath, current, location, defaultLocation;
  cid_->GetPackageDefCidPath(&defaultPath);
  cid_->GetLocation(&current);
  BuildCidLocation(&location, &defaultLocation, &mode_, current, WideToNarrow(root), defaultPath);
  custom_ = NarrowToWide(location);
  default_ = NarrowToWide(defaultLocation);
  PassLocation();
}

BOOL CCidLocationPage::OnInitDialog() {
  quiet_ = true;
  const BOOL result = CWizardPage::OnInitDialog();
  InitLocations();
  Controls().SetText(IDC_CID_DEFAULT_TEXT, default_);
  Controls().SetText(IDC_CID_LOCATION, custom_);
  return result;
}

void CCidLocationPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_CID_LOCATION, custom_);
  DDX_Text(dx, IDC_CID_DEFAULT_TEXT, default_);
}

BOOL CCidLocationPage::Validate() {
  if (!HasWindow()) return TRUE;
  UpdateData(TRUE);
  return custom_.empty() ? FALSE : TRUE;
}

BOOL CCidLocationPage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  quiet_ = true;
  Controls().SetText(IDC_CID_DEFAULT_TEXT, default_);
  Controls().SetText(IDC_CID_LOCATION, custom_);
  if (mode_ == 0) {
    Controls().SetCheck(IDC_CID_DEFAULT_LOCATION, BST_CHECKED);
    Controls().SetCheck(IDC_CID_CUSTOM_LOCATION, BST_UNCHECKED);
    OnDefaultClicked();
  } else {
    Controls().SetCheck(IDC_CID_CUSTOM_LOCATION, BST_CHECKED);
    Controls().SetCheck(IDC_CID_DEFAULT_LOCATION, BST_UNCHECKED);
    OnCustomClicked();
  }
  validated_ = 0;
  quiet_ = false;
  return shown;
}

void CCidLocationPage::PostButtons(DWORD buttons) {
  if (HasWindow() && Sheet() && Sheet()->IsWizardSheet()) Sheet()->SetWizardButtons(buttons);
}

void CCidLocationPage::OnDefaultClicked() {
  const bool checked = Controls().Check(IDC_CID_DEFAULT_LOCATION) == BST_CHECKED;
  Controls().Enable(IDC_CID_DEFAULT_TEXT, checked);
  if (checked) {
    OnCustomClicked();
    PostButtons(PSWIZB_BACK | PSWIZB_NEXT);
    std::u16string root;
    session_->GetDefaultCidRoot(&root);
    std::string defaultPath, defaultLocation;
    cid_->GetPackageDefCidPath(&defaultPath);
    BuildCidLocation(nullptr, &defaultLocation, nullptr, "", WideToNarrow(root), defaultPath);
    default_ = NarrowToWide(defaultLocation);
    mode_ = 0;
    custom_ = default_;
    PassLocation();
    const bool wasQuiet = quiet_;
    quiet_ = true;
    Controls().SetText(IDC_CID_DEFAULT_TEXT, default_);
    Controls().SetText(IDC_CID_LOCATION, custom_);
    quiet_ = wasQuiet;
  }
  Changed();
}

void CCidLocationPage::OnCustomClicked() {
  OnLocationChanged();
  const bool checked = Controls().Check(IDC_CID_CUSTOM_LOCATION) == BST_CHECKED;
  Controls().Enable(IDC_CID_LOCATION, editable_ && checked);
  Controls().Enable(IDC_CID_BROWSE, editable_ && checked);
  if (checked) {
    OnDefaultClicked();
    custom_ = Controls().Text(IDC_CID_LOCATION);
    mode_ = 1;
    PassLocation();
  }
  Changed();
}

void CCidLocationPage::OnLocationChanged() {
  const std::u16string text = Controls().Text(IDC_CID_LOCATION);
  Validate();
  if (HasSharePart(text)) {
    PassLocation();
    PostButtons(PSWIZB_BACK | PSWIZB_NEXT);
  } else {
    PostButtons(PSWIZB_BACK);
  }
  Changed();
}

void CCidLocationPage::OnBrowse() {
  UpdateData(TRUE);
  std::u16string path;
  if (!ShellBrowseForFolder(GetSafeHwnd(), u"", &path, u"\\\\", BIF_RETURNONLYFSDIRS)) return;
  custom_ = path;
  UpdateData(FALSE);
  Validate();
  Changed();
}

BOOL CCidLocationPage::OnCommand(int id, WORD code) {
  if (id == IDC_CID_LOCATION && code == EN_CHANGE) {
    if (!quiet_) OnLocationChanged();
    return TRUE;
  }
  if (code != BN_CLICKED) return CWizardPage::OnCommand(id, code);
  switch (id) {
    case IDC_CID_DEFAULT_LOCATION: OnDefaultClicked(); return TRUE;
    case IDC_CID_CUSTOM_LOCATION: OnCustomClicked(); return TRUE;
    case IDC_CID_BROWSE: OnBrowse(); return TRUE;
    default: return CWizardPage::OnCommand(id, code);
  }
}

std::string CCidLocationPage::ChosenLocation() const { return WideToNarrow(mode_ == 0 ? default_ : custom_); }

LRESULT CCidLocationPage::OnWizardNext() {
  if (HasWindow()) UpdateData(TRUE);
  return CheckLocation(ChosenLocation(), mode_) ? 0 : -1;
}

BOOL CCidLocationPage::CheckLocation(const std::string& location, int) {
  const std::string canonical = CanonicalizePath(location);
  BOOL used = FALSE;
  IsCidLocationUsed(session_->Index(), canonical, &used, cid_->GetDistribution());
  if (used) {
    UiMessageBoxId(GetSafeHwnd(), session_->Resources(), IDS_CID_LOCATION_USED, IDS_VESK_LIBRARY,
                   MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  const HRESULT outcome =
      RunCidFolderCheck(session_, CidTestAccount(), globalAccount_, canonical, 0, IDS_CHECKING_CID_LOCATION);
  return AskAboutCidFolderCheck(GetSafeHwnd(), session_, outcome, canonical, globalAccount_, CidTestAccount()) ==
                 IDYES
             ? TRUE
             : FALSE;
}

BOOL CCidLocationPage::ApplyChanges() {
  const std::string location = ChosenLocation();
  if (credentials_ && credentials_->HasWindow() && credentials_->Validate()) credentials_->ApplyChanges();
  // The record's own account is the CID's test account from now on.
  temporary_.Clear();
  cidAccount_ = ReadCidAccount(cid_->GetDistribution());
  const std::string canonical = CanonicalizePath(location);
  BOOL result = TRUE;
  if (!validated_) result = CheckLocation(canonical, mode_);
  if (!result) {
    validated_ = 0;
    return FALSE;
  }
  validated_ = 1;
  cid_->SetLocation(canonical);
  Changed();
  RunCidFolderCheck(session_, CidTestAccount(), globalAccount_, canonical, 1, IDS_CREATING_CID_PATH);
  return TRUE;
}

void CCidLocationPage::GetSummary(std::u16string* text) {
  *text = FormatText(session_, IDS_CID_SUMMARY_LOCATION, {custom_});
}
