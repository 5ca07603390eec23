#include "console/wizards/cid/cidpages.h"

#include "console/core/snapinitem.h"
#include "console/dialogs/credentials/ndsinfodlg.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "console/wizards/cid/cidcommon.h"
#include "console/wizards/cid/cidlocationpage.h"
#include "index/indexenums.h"

namespace {

constexpr UINT kTextLimit = 1024;

// The header texts belong to the wizard's pages only.
UINT HeaderOf(UINT captionId, UINT id) { return captionId ? id : 0; }

bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> x, y;
  a->QueryInterface(IID_IUnknown, x.PutVoid());
  b->QueryInterface(IID_IUnknown, y.PutVoid());
  return x.Get() == y.Get();
}

}  // namespace

// ---- Name and description ---------------------------------------------------------------------

CCidNamePage::CCidNamePage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                           CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, captionId, HeaderOf(captionId, IDS_CID_NAME_TITLE),
                  HeaderOf(captionId, IDS_CID_NAME_SUBTITLE), session->Resources()),
      editable_(editable),
      cid_(cid),
      session_(session) {
  std::string text;
  if (SUCCEEDED(cid_->GetName(&text))) name_ = NarrowToWide(text);
  text.clear();
  cid_->GetDescription(&text);
  description_ = NarrowToWide(text);
}

void CCidNamePage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_CID_NAME, name_);
  DDX_Text(dx, IDC_CID_DESCRIPTION, description_);
}

BOOL CCidNamePage::Validate() {
  if (!HasWindow()) return TRUE;
  UpdateData(TRUE);
  for (int id : {IDC_CID_NAME, IDC_CID_DESCRIPTION}) {
    Controls().Enable(id, editable_ != FALSE);
    Controls().LimitText(id, kTextLimit);
  }
  return !name_.empty() && !description_.empty();
}

BOOL CCidNamePage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  Validate();
  return shown;
}

BOOL CCidNamePage::ApplyChanges() {
  cid_->SetName(WideToNarrow(name_));
  cid_->SetDescription(WideToNarrow(description_));
  return TRUE;
}

BOOL CCidNamePage::OnCommand(int id, WORD code) {
  if (code != EN_CHANGE || (id != IDC_CID_NAME && id != IDC_CID_DESCRIPTION)) return CWizardPage::OnCommand(id, code);
  OnPageChanged();
  return TRUE;
}

void CCidNamePage::GetSummary(std::u16string* text) {
  *text = FormatText(session_, IDS_CID_SUMMARY_NAME, {name_, description_});
}

// ---- Package ----------------------------------------------------------------------------------

CCidPackagePage::CCidPackagePage(CWizardSheet* owner, UINT templateId, BOOL editable, UINT captionId, CCidItem* cid,
                                 CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, captionId, HeaderOf(captionId, IDS_CID_PACKAGE_TITLE),
                  HeaderOf(captionId, IDS_CID_PACKAGE_SUBTITLE), session->Resources()),
      editable_(editable),
      cid_(cid),
      session_(session) {}

CCidPackagePage::~CCidPackagePage() = default;

BOOL CCidPackagePage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  CDialogControls& c = Controls();
  c.ResetContent(IDC_CID_PACKAGE_LIST);
  items_.clear();
  ComPtr<IPackage> current;
  IMCIndex* index = session_->Index();
  IUnknown* held = cid_->GetPackage();
  ComPtr<IPackageEnum> packages;
  if (index && held && SUCCEEDED(held->QueryInterface(IID_IPackage, current.PutVoid())) &&
      SUCCEEDED(index->EnumPackages(IID_IPackageEnum, packages.PutVoid()))) {
    const std::u16string versionFormat = UiLoadString(session_->Resources(), IDS_VERSION);
    const std::u16string latestFormat = UiLoadString(session_->Resources(), IDS_LATEST_VERSION);
    int selected = -1;
    ForEachItem(packages.Get(), [&](IPackage* package) {
      HRESULT made = S_OK;
      auto item = std::make_unique<CPackageItem>(&made, package, index, session_->StringFactory(), session_);
      if (item->IsDeleted() || item->TestDeployAttributes() != S_OK ||
          !session_->IsAlternativePackage(current.Get(), package, FALSE))
        return S_OK;
      std::string name, version;
      item->GetName(&name);
      item->FormatVersionText(WideToNarrow(versionFormat), WideToNarrow(latestFormat), &version);
      const int at = c.AddString(IDC_CID_PACKAGE_LIST,
                                 FormatText(session_, IDS_CID_PACKAGE_ENTRY, {NarrowToWide(name), NarrowToWide(version)}));
      if (at < 0) return S_OK;
      c.SetItemData(IDC_CID_PACKAGE_LIST, at, LPARAM(items_.size()));
      if (SameObject(package, current.Get())) selected = at;
      items_.push_back(std::move(item));
      return S_OK;
    });
    c.SetCurSel(IDC_CID_PACKAGE_LIST, selected);
  }
  c.SetCheck(IDC_CID_ALTERNATIVE_PACKAGE, BST_UNCHECKED);
  EnableList();
  initial_ = c.CurSel(IDC_CID_PACKAGE_LIST);
  current_ = initial_;
  ShowSelected();
  return result;
}

void CCidPackagePage::EnableList() {
  const bool allowed = editable_ && Controls().Has(IDC_CID_ALTERNATIVE_PACKAGE) &&
                       Controls().Check(IDC_CID_ALTERNATIVE_PACKAGE) == BST_CHECKED;
  Controls().Enable(IDC_CID_PACKAGE_LIST, allowed);
}

CPackageItem* CCidPackagePage::Selected() const {
  const int at = Controls().CurSel(IDC_CID_PACKAGE_LIST);
  if (at < 0) return nullptr;
  const size_t slot = size_t(Controls().ItemData(IDC_CID_PACKAGE_LIST, at));
  return slot < items_.size() ? items_[slot].get() : nullptr;
}

void CCidPackagePage::ShowSelected() {
  std::string name, description, platform, version;
  if (CPackageItem* item = Selected()) {
    item->GetName(&name);
    item->GetIndexDescription(&description);
    item->GetPlatformsText(&platform);
    item->FormatVersionText(WideToNarrow(UiLoadString(session_->Resources(), IDS_VERSION)),
                            WideToNarrow(UiLoadString(session_->Resources(), IDS_LATEST_VERSION)), &version);
  }
  CDialogControls& c = Controls();
  c.SetText(IDC_CID_PACKAGE_NAME, NarrowToWide(name));
  c.SetText(IDC_CID_PACKAGE_DESCRIPTION, NarrowToWide(description));
  c.SetText(IDC_CID_PACKAGE_PLATFORM, NarrowToWide(platform));
  c.SetText(IDC_CID_PACKAGE_VERSION, NarrowToWide(version));
}

void CCidPackagePage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  if (dx->saveAndValidate) current_ = Controls().CurSel(IDC_CID_PACKAGE_LIST);
}

BOOL CCidPackagePage::Validate() {
  if (HasWindow()) UpdateData(TRUE);
  return TRUE;
}

BOOL CCidPackagePage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  if (shown) {
    ShowSelected();
    Validate();
  }
  return shown;
}

BOOL CCidPackagePage::ApplyChanges() {
  if (current_ >= 0 && current_ != initial_) {
    const size_t slot = size_t(Controls().ItemData(IDC_CID_PACKAGE_LIST, current_));
    if (slot < items_.size() && SUCCEEDED(cid_->SetPackage(*items_[slot]))) {
      initial_ = current_;
      OnPageChanged();
    }
  }
  return TRUE;
}

BOOL CCidPackagePage::OnCommand(int id, WORD code) {
  if (id == IDC_CID_ALTERNATIVE_PACKAGE && code == BN_CLICKED) {
    EnableList();
    return TRUE;
  }
  if (id == IDC_CID_PACKAGE_LIST && code == CBN_SELCHANGE) {
    if (Controls().CurSel(IDC_CID_PACKAGE_LIST) != initial_) OnPageChanged();
    ShowSelected();
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}

void CCidPackagePage::GetSummary(std::u16string* text) {
  text->clear();
  CPackageItem* item = HasWindow() || Controls().CurSel(IDC_CID_PACKAGE_LIST) >= 0 ? Selected() : nullptr;
  if (!item) return;
  std::string name, platform;
  item->GetName(&name);
  item->GetPlatformsText(&platform);
  *text = FormatText(session_, IDS_CID_SUMMARY_PACKAGE, {NarrowToWide(name), NarrowToWide(platform)});
}

// ---- Integrity level --------------------------------------------------------------------------

CCIDIntegrityPage::CCIDIntegrityPage(CWizardSheet* owner, UINT templateId, BOOL, UINT captionId, CCidItem* cid,
                                     CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, captionId, HeaderOf(captionId, IDS_CID_INTEGRITY_TITLE),
                  HeaderOf(captionId, IDS_CID_INTEGRITY_SUBTITLE), session->Resources()),
      cid_(cid),
      session_(session) {}

BOOL CCIDIntegrityPage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  WORD level = 1;
  if (FAILED(cid_->GetDistribution()->GetMode(&level))) level = 1;
  const int checked = level == 0 ? IDC_CID_LEVEL_NONE : level == 2 ? IDC_CID_LEVEL_HIGH : IDC_CID_LEVEL_STANDARD;
  for (int id : {IDC_CID_LEVEL_NONE, IDC_CID_LEVEL_STANDARD, IDC_CID_LEVEL_HIGH})
    Controls().SetCheck(id, id == checked ? BST_CHECKED : BST_UNCHECKED);
  return result;
}

BOOL CCIDIntegrityPage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  Validate();
  return shown;
}

WORD CCIDIntegrityPage::CheckedLevel() const {
  if (Controls().Check(IDC_CID_LEVEL_NONE) == BST_CHECKED) return 0;
  if (Controls().Check(IDC_CID_LEVEL_STANDARD) == BST_CHECKED) return 1;
  if (Controls().Check(IDC_CID_LEVEL_HIGH) == BST_CHECKED) return 2;
  return 1;
}

BOOL CCIDIntegrityPage::ApplyChanges() {
  if (HasWindow()) cid_->GetDistribution()->SetMode(CheckedLevel());
  return TRUE;
}

BOOL CCIDIntegrityPage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED || (id != IDC_CID_LEVEL_NONE && id != IDC_CID_LEVEL_STANDARD && id != IDC_CID_LEVEL_HIGH))
    return CWizardPage::OnCommand(id, code);
  OnPageChanged();
  return TRUE;
}

void CCIDIntegrityPage::GetSummary(std::u16string* text) {
  std::u16string level;
  if (HasWindow()) {
    if (Controls().Check(IDC_CID_LEVEL_NONE) == BST_CHECKED) level = UiLoadString(session_->Resources(), IDS_CID_LEVEL_NONE);
    else if (Controls().Check(IDC_CID_LEVEL_STANDARD) == BST_CHECKED)
      level = UiLoadString(session_->Resources(), IDS_CID_LEVEL_STANDARD);
    else if (Controls().Check(IDC_CID_LEVEL_HIGH) == BST_CHECKED)
      level = UiLoadString(session_->Resources(), IDS_CID_LEVEL_HIGH);
  }
  *text = FormatText(session_, IDS_CID_SUMMARY_INTEGRITY, {level});
}

// ---- The wizard's credentials -----------------------------------------------------------------

CCidWizardCredentialsPage::CCidWizardCredentialsPage(CWizardSheet* owner, UINT templateId, CCidLocationPage* location,
                                                     CCidItem* cid, CLibrarySession* session)
    : CWizardPage(owner, templateId, kMiddle, 0, IDS_CID_CREDENTIALS_TITLE, IDS_CID_CREDENTIALS_SUBTITLE,
                  session->Resources()),
      location_(location),
      cid_(cid),
      session_(session) {}

CCidWizardCredentialsPage::~CCidWizardCredentialsPage() {
  for (std::u16string* text : {&password_, &confirm_})
    for (char16_t& c : *text) c = 0;
}

BOOL CCidWizardCredentialsPage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  Controls().SetCheck(IDC_CID_GLOBAL, BST_CHECKED);
  Controls().SetCheck(IDC_CID_INDIVIDUAL, BST_UNCHECKED);
  EnableIndividual(false);
  return result;
}

void CCidWizardCredentialsPage::EnableIndividual(bool on) {
  for (int id : {IDC_CID_USER_NAME, IDC_CID_PASSWORD, IDC_CID_CONFIRM, IDC_NDS_DETAILS}) Controls().Enable(id, on);
}

void CCidWizardCredentialsPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_CID_USER_NAME, user_);
  DDX_Text(dx, IDC_CID_PASSWORD, password_);
  DDX_Text(dx, IDC_CID_CONFIRM, confirm_);
  if (!dx->saveAndValidate || dx->Failed()) return;
  individual_ = Controls().Check(IDC_CID_INDIVIDUAL) == BST_CHECKED;
  if (password_ != confirm_) {
    dx->PrepareControl(IDC_CID_PASSWORD);
    dx->Fail(UiLoadString(session_->Resources(), IDS_PASSWORDS_DIFFER));
  }
}

LRESULT CCidWizardCredentialsPage::OnWizardNext() {
  if (!UpdateData(TRUE)) return -1;
  if (individual_) location_->SetTestAccount(WideToNarrow(user_), WideToNarrow(password_));
  else location_->ClearTestAccount();
  return 0;
}

BOOL CCidWizardCredentialsPage::ApplyChanges() {
  ComPtr<IDistribution2> record;
  std::unique_ptr<CAccountManagerClient> store = OpenAccountStore(session_);
  if (!store || FAILED(cid_->GetDistribution()->QueryInterface(IID_IDistribution2, record.PutVoid()))) return TRUE;
  // Added once for the run of the wizard, updated by a later Finish, and
  // removed again when a later Finish finds "Global".
  const AccountChangeBits bits;
  DWORD flags = !individual_ ? (added_ ? bits.remove : 0) : added_ ? bits.update : bits.add;
  if (!flags) return TRUE;
  const std::string user = individual_ ? WideToNarrow(user_) : std::string();
  if (SUCCEEDED(ApplyStoredAccount(store.get(), bits, user, WideToNarrow(password_), &flags, &added_)))
    record->SetValue(added_);
  return TRUE;
}

BOOL CCidWizardCredentialsPage::OnCommand(int id, WORD code) {
  if (code == BN_CLICKED && (id == IDC_CID_GLOBAL || id == IDC_CID_INDIVIDUAL)) {
    EnableIndividual(id == IDC_CID_INDIVIDUAL);
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_NDS_DETAILS) {
    const std::string text = WideToNarrow(Controls().Text(IDC_CID_USER_NAME));
    CNdsInfoDlg dialog(&text, GetSafeHwnd());
    if (dialog.DoModal() == IDOK) {
      std::string combined;
      dialog.GetNdsText(&combined);
      Controls().SetText(IDC_CID_USER_NAME, NarrowToWide(combined));
    }
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}
