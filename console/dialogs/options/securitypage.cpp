#include "console/dialogs/options/securitypage.h"

#include <algorithm>

#include "console/dialogs/items/routines.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/options/alertsettings.h"
#include "console/dialogs/scheduler/checks.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/dialogs/scheduler/session.h"
#include "console/framework/dataexchange.h"
#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"
#include "platform/ui/resources.h"
#include "platform/ui/services.h"
#include "tasks/taskregistration.h"

namespace {

// The scheduler's answer when the account is no administrator there.
constexpr HRESULT kNotAdministrator = HRESULT(0x80040B19u);

std::u16string TaskAppIdKey() {
  OLECHAR id[39] = {};
  StringFromGUID2(CLSID_DeployAll, id, 39);
  return std::u16string(u"Software\\Classes\\AppID\\") + reinterpret_cast<const char16_t*>(id);
}

bool Shown(SID_NAME_USE use) {
  return use == SidTypeUser || use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup;
}

bool Contains(const std::vector<std::u16string>& names, const std::u16string& name) {
  const std::u16string upper = U16Upper(name);
  return std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return U16Upper(n) == upper; });
}

}  // namespace

const char16_t* CSecurityPage::GroupName() { return u"VeskLibrary Users"; }

CSecurityPage::CSecurityPage(IConsoleHost* host, std::u16string computer, CLibrarySessionBase* session, BOOL canEdit,
                             IStatusSink* status, AccountDirectory* directory)
    : CSnapinPropertyPage(host, kTemplate),
      computer_(std::move(computer)),
      session_(session),
      canEdit_(canEdit),
      status_(status),
      directory_(directory ? directory : NetworkAccountDirectory()) {
  CRegistry registry;
  if (registry.Connect(HKEY_LOCAL_MACHINE, computer_) && registry.Open(TaskAppIdKey(), KEY_READ))
    registry.QueryString(u"RunAs", &account_);
}

std::u16string CSecurityPage::Server() const {
  return computer_.rfind(u"\\\\", 0) == 0 ? computer_ : u"\\\\" + computer_;
}

void CSecurityPage::DoDataExchange(CDataExchange* dx) { DDX_Text(dx, kAccount, account_); }

void CSecurityPage::Show(UINT textId, const std::vector<UiInsert>& inserts) {
  UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), textId, IDS_VESK_LIBRARY, MB_OK, inserts);
}

BOOL CSecurityPage::OnInitDialog() {
  Controls().SetImageList(kTrustees, TrusteeImages());
  Controls().InsertColumn(kTrustees, 0, u"", LVCFMT_LEFT, kColumnWidth);
  const DWORD status = ReadTrustees();
  if (status != 0 && status != ERROR_NO_MORE_ITEMS) {
    readStatus_ = status;
    // The text takes its inserts as printf does.
    std::u16string text;
    const HINSTANCE module = FrameworkResourceModule();
    UiFormatPrintfString(module, IDS_READ_TRUSTEES_FAILED, {computer_, unsigned(status)}, &text);
    const std::u16string caption = UiLoadString(module, IDS_VESK_LIBRARY);
    MessageBoxW(GetSafeHwnd(), text.c_str(), caption.c_str(), MB_OK);
  } else {
    FillList();
  }
  Controls().Enable(kAddRemove, canEdit_ != FALSE);
  Controls().Enable(kChange, static_cast<bool>(change_));
  return CSnapinPropertyPage::OnInitDialog();
}

DWORD CSecurityPage::ReadTrustees() {
  trustees_.RemoveAll();
  std::vector<DirectoryMember> members;
  const DWORD status = directory_->GroupMembers(Server(), GroupName(), &members);
  if (status) return status;
  trustees_.Reserve(members.size());
  for (const auto& m : members) {
    if (m.use == SidTypeUser)
      trustees_.Append(kImageUser, Utf16ToCodePage(CP_ACP, m.name), kTrusteeUser);
    else if (Shown(m.use))
      trustees_.Append(kImageGroup, Utf16ToCodePage(CP_ACP, m.name), kTrusteeGroup);
  }
  return 0;
}

void CSecurityPage::FillList() {
  Controls().DeleteAllItems(kTrustees);
  for (const Trustee& t : trustees_.Entries()) {
    const std::u16string name = CodePageToUtf16(CP_ACP, t.name);
    bool present = false;
    for (int i = 0; i < Controls().Count(kTrustees) && !present; ++i)
      present = Controls().ItemText(kTrustees, i) == name;
    if (present) continue;
    const int row = Controls().InsertItem(kTrustees, Controls().Count(kTrustees), name);
    Controls().SetItemImage(kTrustees, row, t.image);
  }
}

BOOL CSecurityPage::OnCommand(int id, WORD code) {
  if (id == kAddRemove && code == BN_CLICKED) {
    std::string nameSource;
    CGrantAccessDlg dialog(&nameSource, computer_, TrusteeImages(), &trustees_, GetSafeHwnd(), directory_);
    if (dialog.DoModal() == IDOK) OnTrusteesChosen();
    return TRUE;
  }
  if (id == kChange && code == BN_CLICKED) {
    account_ = Controls().Text(kAccount);
    std::u16string user = account_;
    std::string password;
    if (change_ && change_(&user, &password)) {
      account_ = user;
      SecureZeroMemory(password_.data(), password_.size());
      password_ = std::move(password);
      Controls().SetText(kAccount, account_);
      accountChanged_ = true;
      SetModified(TRUE);
    }
    return TRUE;
  }
  return CSnapinPropertyPage::OnCommand(id, code);
}

void CSecurityPage::OnTrusteesChosen() {
  FillList();
  SetModified(TRUE);
  trusteesChanged_ = true;
}

DWORD CSecurityPage::ApplyTrustees() {
  std::vector<DirectoryMember> current;
  if (const DWORD status = directory_->GroupMembers(Server(), GroupName(), &current)) return status;
  std::vector<std::u16string> wanted, present, added, removed;
  for (const Trustee& t : trustees_.Entries()) wanted.push_back(CodePageToUtf16(CP_ACP, t.name));
  for (const auto& m : current) present.push_back(m.name);
  for (const auto& w : wanted)
    if (!Contains(present, w) && !Contains(added, w)) added.push_back(w);
  // Members the page does not show (a domain, another use) stay.
  for (const auto& m : current)
    if (Shown(m.use) && !Contains(wanted, m.name) && !Contains(removed, m.name)) removed.push_back(m.name);
  if (const DWORD status = directory_->AddGroupMembers(Server(), GroupName(), added)) return status;
  return directory_->DeleteGroupMembers(Server(), GroupName(), removed);
}

BOOL CSecurityPage::ApplyAccount() {
  std::u16string computer, library;
  if (session_) {
    session_->GetServicesComputer(&computer);
    session_->GetLibraryPath(&library);
  }
  HRESULT result = E_FAIL;
  if (session_) {
    // The account lives in the store only while it is made the tasks' account.
    CAccountManagerClient store(computer, library);
    LONG id = 0;
    result = store.AddAccount(Utf16ToCodePage(CP_ACP, account_), password_, &id);
    if (SUCCEEDED(result)) {
      CSetLibraryAccountOperation operation(session_, id, 0);
      const std::string title = Utf16ToCodePage(CP_ACP, computer);
      CBusyCursor busy;
      RunLongOperation(status_, &operation, nullptr, IDS_SETTING_ACCOUNT, &busy, title.c_str(), nullptr, nullptr);
      result = operation.Result();
      store.RemoveAccount(id);
    }
  }
  if (result == S_OK) {
    accountChanged_ = false;
    SecureZeroMemory(password_.data(), password_.size());
    password_.clear();
    return TRUE;
  }
  const HINSTANCE module = FrameworkResourceModule();
  std::u16string explanation = SystemErrorText(module, result);
  if (result == kNotAdministrator) UiFormatString(module, IDS_NOT_ADMINISTRATOR, {account_, computer_}, &explanation);
  Show(IDS_SET_ACCOUNT_FAILED, {computer_, unsigned(result), explanation});
  return FALSE;
}

BOOL CSecurityPage::OnApply() {
  if (trusteesChanged_) {
    if (readStatus_) {
      // What the group holds was never read: applying the list would drop
      // members nobody saw.
      std::u16string text;
      const HINSTANCE module = FrameworkResourceModule();
      UiFormatPrintfString(module, IDS_READ_TRUSTEES_FAILED, {computer_, unsigned(readStatus_)}, &text);
      const std::u16string caption = UiLoadString(module, IDS_VESK_LIBRARY);
      MessageBoxW(GetSafeHwnd(), text.c_str(), caption.c_str(), MB_OK);
      return FALSE;
    }
    if (const DWORD error = ApplyTrustees()) {
      Show(IDS_SET_TRUSTEES_FAILED, {computer_, unsigned(error)});
      return FALSE;
    }
    trusteesChanged_ = false;
  }
  if (accountChanged_ && !ApplyAccount()) return FALSE;
  return CSnapinPropertyPage::OnApply();
}
