#include "console/dialogs/options/grantaccess.h"

#include "console/framework/framework.h"
#include "console/res/strings.h"
#include "platform/nls/nls.h"
#include "platform/ui/resources.h"
#include "platform/ui/services.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"

namespace {

constexpr int kColumnWidth = 280;

std::u16string Wide(const std::string& ansi) { return CodePageToUtf16(CP_ACP, ansi); }
std::string Ansi(const std::u16string& wide) { return Utf16ToCodePage(CP_ACP, wide); }

std::u16string Bare(std::u16string name) {
  while (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  return name;
}

bool SameText(const std::u16string& a, const std::u16string& b) { return U16Upper(a) == U16Upper(b); }
bool BeginsWith(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// A SID of the built-in domain: S-1-5-32-...
bool IsBuiltinSid(const std::string& sid) { return sid.rfind("S-1-5-32-", 0) == 0; }

}  // namespace

void CTrusteeList::Append(int image, std::string name, int kind) {
  if (name.size() > kTrusteeNameMax) name.resize(kTrusteeNameMax);
  entries_.push_back({image, std::move(name), kind});
}

bool CTrusteeList::operator==(const CTrusteeList& other) const {
  if (entries_.size() != other.entries_.size()) return false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Trustee &a = entries_[i], &b = other.entries_[i];
    if (a.image != b.image || a.name != b.name || a.kind != b.kind) return false;
  }
  return true;
}

HIMAGELIST TrusteeImages() {
  static HIMAGELIST images = [] {
    HIMAGELIST list = ImageList_Create(16, 16, 0, 4, 1);
    const HINSTANCE module = FrameworkResourceModule();
    for (const UINT icon : {IDI_TRUSTEE_USER, IDI_TRUSTEE_GROUP, IDI_TRUSTEE_USER, IDI_TRUSTEE_GROUP})
      ImageList_AddIcon(list, LoadIconW(module, MAKEINTRESOURCEW(icon)));
    return list;
  }();
  return images;
}

CGrantAccessDlg::CGrantAccessDlg(std::string* nameSource, std::u16string computer, HIMAGELIST images,
                                 CTrusteeList* trustees, HWND parent, AccountDirectory* directory)
    : CModalDialog(kTemplate),
      nameSource_(nameSource),
      computer_(Bare(std::move(computer))),
      images_(images),
      trustees_(trustees),
      parent_(parent),
      directory_(directory ? directory : NetworkAccountDirectory()) {
  // Local names are prefixed with the computer's name, also for this one.
  if (computer_.empty()) computer_ = ThisComputerName();
  std::u16string domain;
  if (directory_->WorkstationDomain(computer_, &domain) != 0) return;
  if (directory_->AnyDomainController(domain, &controller_) != 0) {
    controller_.clear();
    DWORD type = 0;
    if (directory_->ServerType(computer_, &type) == 0 && (type & 0x8))
      controller_ = u"\\\\" + computer_;
    else
      noController_ = true;
  }
  domain_ = domain;
  if (nameSource_) *nameSource_ = Ansi(domain);
}

BOOL CGrantAccessDlg::OnInitDialog() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  majorVersion_ = GetVersionExA(&version) ? version.dwMajorVersion : 0;
  for (const int list : {kAvailableList, kGrantedList}) {
    Controls().SetImageList(list, images_);
    Controls().InsertColumn(list, 0, u"", LVCFMT_LEFT, kColumnWidth);
  }
  if (trustees_)
    for (const Trustee& t : trustees_->Entries()) {
      const int row = Controls().InsertItem(kGrantedList, Controls().Count(kGrantedList), Wide(t.name));
      Controls().SetItemImage(kGrantedList, row, t.image);
    }
  Refresh();
  if (!noController_) FillDomains();
  Controls().Enable(kRemove, false);
  Controls().Enable(kTypedName, false);
  Controls().Enable(kAddTyped, false);
  Controls().Show(kCreate, false);
  return CModalDialog::OnInitDialog();
}

void CGrantAccessDlg::FillDomains() {
  const std::u16string source = nameSource_ ? Wide(*nameSource_) : std::u16string();
  auto add = [&](const std::u16string& name) {
    if (name.empty()) return;
    for (int i = 0; i < Controls().Count(kNameSource); ++i)
      if (BeginsWith(Controls().ItemText(kNameSource, i), name)) return;
    Controls().AddString(kNameSource, name);
  };
  add(source);
  if (majorVersion_ >= 5) {
    std::vector<std::u16string> trusted;
    directory_->TrustedDomains(computer_, &trusted);
    for (const auto& name : trusted) add(name);
  }
  for (int i = 0; i < Controls().Count(kNameSource); ++i)
    if (BeginsWith(Controls().ItemText(kNameSource, i), source)) {
      Controls().SetCurSel(kNameSource, i);
      break;
    }
}

void CGrantAccessDlg::Refresh() {
  Controls().DeleteAllItems(kAvailableList);
  AddGroups();
  if (Controls().Check(kShowUsers) == BST_CHECKED) AddUsers();
}

void CGrantAccessDlg::AddAvailable(const std::u16string& name, int image) {
  const int row = Controls().InsertItem(kAvailableList, Controls().Count(kAvailableList), name);
  Controls().SetItemImage(kAvailableList, row, image);
}

void CGrantAccessDlg::AddDisplayed(const std::u16string& server, DWORD level, const std::u16string& prefix,
                                   int image) {
  DWORD index = 0, error = ERROR_MORE_DATA;
  while (error == ERROR_MORE_DATA) {
    std::vector<std::u16string> names;
    DWORD next = index;
    error = directory_->DisplayPage(server, level, index, kDisplayStep, &names, &next);
    if (error != 0 && error != ERROR_MORE_DATA) break;
    for (const auto& n : names) AddAvailable(prefix + u"\\" + n, image);
    if (next == index) break;
    index = next;
  }
}

void CGrantAccessDlg::AddGroups() {
  if (!controller_.empty()) {
    AddDisplayed(controller_, 3, domain_, kImageGroup);
    return;
  }
  std::vector<std::u16string> groups;
  if (directory_->LocalGroups(computer_, &groups) != 0) return;
  for (const auto& g : groups) {
    std::string sid;
    const bool builtin = directory_->AccountSid(computer_, g, &sid) == 0 && IsBuiltinSid(sid);
    AddAvailable((builtin ? std::u16string(u"BUILTIN") : computer_) + u"\\" + g, kImageGroup);
  }
}

void CGrantAccessDlg::AddUsers() {
  if (controller_.empty())
    AddDisplayed(computer_, 1, computer_, kImageUser);
  else
    AddDisplayed(controller_, 1, domain_, kImageUser);
}

int CGrantAccessDlg::FindGranted(const std::u16string& name) const {
  for (int i = 0; i < Controls().Count(kGrantedList); ++i)
    if (SameText(Controls().ItemText(kGrantedList, i), name)) return i;
  return -1;
}

void CGrantAccessDlg::AddGranted(const std::u16string& name, int image) {
  if (FindGranted(name) >= 0) return;
  const int row = Controls().InsertItem(kGrantedList, Controls().Count(kGrantedList), name);
  Controls().SetItemImage(kGrantedList, row, image);
}

void CGrantAccessDlg::OnAddSelected() {
  const int row = Controls().NextItem(kAvailableList, -1, LVNI_SELECTED);
  if (row < 0) return;
  AddGranted(Controls().ItemText(kAvailableList, row), Controls().ItemImage(kAvailableList, row));
}

void CGrantAccessDlg::OnRemoveSelected() {
  const int row = Controls().NextItem(kGrantedList, -1, LVNI_SELECTED);
  if (row >= 0) Controls().DeleteItem(kGrantedList, row);
  UpdateRemove();
}

void CGrantAccessDlg::UpdateRemove() {
  Controls().Enable(kRemove, Controls().NextItem(kGrantedList, -1, LVNI_SELECTED) >= 0);
}

void CGrantAccessDlg::OnDomainChosen() {
  const int chosen = Controls().CurSel(kNameSource);
  if (chosen < 0) return;
  domain_ = Controls().ItemText(kNameSource, chosen);
  controller_.clear();
  noController_ = false;
  if (directory_->AnyDomainController(domain_, &controller_) != 0) {
    controller_.clear();
    noController_ = true;
  }
  Refresh();
}

void CGrantAccessDlg::OnAddTyped() {
  const std::u16string typed = Controls().Text(kTypedName);
  if (typed.empty()) return;
  const size_t slash = typed.find(u'\\');
  const std::u16string typedDomain = slash == std::u16string::npos ? std::u16string() : typed.substr(0, slash);
  const std::u16string account = slash == std::u16string::npos ? typed : typed.substr(slash + 1);
  std::u16string ask;
  if (!controller_.empty()) {
    std::u16string found;
    ask = !typedDomain.empty() && directory_->DomainController(typedDomain, &found) == 0 ? found : controller_;
  } else {
    ask = computer_;
  }
  ask = Bare(ask);
  std::u16string domain;
  SID_NAME_USE use = SidTypeUnknown;
  if (directory_->LookupName(ask, typed, true, &domain, &use) != ERROR_INSUFFICIENT_BUFFER) {
    UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), IDS_ACCOUNT_NOT_FOUND, IDS_VESK_LIBRARY,
                   MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (directory_->LookupName(ask, typed, false, &domain, &use) != 0) return;
  if (use == SidTypeUser || use == SidTypeGroup || use == SidTypeAlias || use == SidTypeWellKnownGroup) {
    AddGranted(domain + u"\\" + account, use == SidTypeUser ? kImageTypedUser : kImageTypedGroup);
    return;
  }
  UiMessageBoxId(GetSafeHwnd(), FrameworkResourceModule(), IDS_ONLY_USERS_AND_GROUPS, IDS_VESK_LIBRARY,
                 MB_OK | MB_ICONEXCLAMATION);
}

BOOL CGrantAccessDlg::OnCommand(int id, WORD code) {
  switch (id) {
    case kShowUsers:
      if (code != BN_CLICKED) break;
      if (Controls().Check(kShowUsers) == BST_CHECKED)
        AddUsers();
      else
        Refresh();
      return TRUE;
    case kAdd:
      if (code == BN_CLICKED) OnAddSelected();
      return TRUE;
    case kRemove:
      if (code == BN_CLICKED) OnRemoveSelected();
      return TRUE;
    case kAvailableList:
      if (code == NM_DBLCLK) OnAddSelected();
      return TRUE;
    case kGrantedList:
      if (code == NM_DBLCLK)
        OnRemoveSelected();
      else if (code == NM_CLICK || code == LVN_ITEMCHANGED)
        UpdateRemove();
      return TRUE;
    case kTypeIn:
      if (code == BN_CLICKED) {
        const bool on = Controls().Check(kTypeIn) == BST_CHECKED;
        Controls().Enable(kTypedName, on);
        Controls().Enable(kAddTyped, on);
      }
      return TRUE;
    case kAddTyped:
      if (code == BN_CLICKED) OnAddTyped();
      return TRUE;
    case kNameSource:
      if (code == CBN_SELCHANGE) OnDomainChosen();
      return TRUE;
    default:
      break;
  }
  return CModalDialog::OnCommand(id, code);
}

void CGrantAccessDlg::OnOK() {
  if (trustees_) {
    trustees_->RemoveAll();
    for (int i = 0; i < Controls().Count(kGrantedList); ++i) {
      const int image = Controls().ItemImage(kGrantedList, i);
      const int kind = image == kImageUser || image == kImageTypedUser ? kTrusteeUser : kTrusteeGroup;
      trustees_->Append(image, Ansi(Controls().ItemText(kGrantedList, i)), kind);
    }
  }
  EndDialog(IDOK);
}

std::vector<std::u16string> CGrantAccessDlg::AvailableNames() const {
  std::vector<std::u16string> names;
  for (int i = 0; i < Controls().Count(kAvailableList); ++i) names.push_back(Controls().ItemText(kAvailableList, i));
  return names;
}

std::vector<std::u16string> CGrantAccessDlg::GrantedNames() const {
  std::vector<std::u16string> names;
  for (int i = 0; i < Controls().Count(kGrantedList); ++i) names.push_back(Controls().ItemText(kGrantedList, i));
  return names;
}

INT_PTR CGrantAccessChooser::ChooseAccounts(const std::u16string&, const std::u16string& computer, HWND parent,
                                            std::vector<ChosenAccount>* chosen) {
  std::string source;
  CTrusteeList trustees;
  CGrantAccessDlg dialog(&source, computer, TrusteeImages(), &trustees, parent, directory_);
  const INT_PTR result = dialog.DoModal();
  if (result == IDOK && chosen)
    for (const Trustee& t : trustees.Entries()) chosen->push_back({Wide(t.name), t.kind});
  return result;
}
