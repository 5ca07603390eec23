#include "console/wizards/library/librarysheet.h"

#include <algorithm>

#include "console/core/librarysession.h"
#include "console/wizards/library/libraryproperties.h"
#include "console/dialogs/items/routines.h"
#include "console/dialogs/longoperation.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "console/core/snapinitem.h"
#include "console/dialogs/credentials/credentialspages.h"
#include "console/dialogs/items/schedulessetid.h"
#include "console/wizards/schedule/updateschedulespage.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/resources.h"
#include "platform/ui/services.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/misc.h"
#include "scheduler/interfaces.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"

namespace {

// The keys of a parent settings node.
enum : LONG {
  kParentKindKey = 1, kParentPathKey = 2, kParentUrlKey = 3, kParentUseAccountKey = 4, kParentUserKey = 5,
  kParentPasswordKey = 6, kParentUseProxyKey = 7, kParentProxyServerKey = 8, kParentProxyPortKey = 9,
  kParentProxyAuthKey = 10, kParentProxyUserKey = 11, kParentProxyPasswordKey = 12, kParentAutoDetectKey = 14,
  kParentUseScriptKey = 15, kParentScriptKey = 16
};

// ---- Reading and writing the settings nodes, each value on its own ------------------

// A child's data without making the child.
ComPtr<IRHSNodeData> DataOf(IWHSNode* node, LONG key) {
  ComPtr<IRHSNode> child;
  ComPtr<IRHSNodeData> data;
  if (!node || FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid())) ||
      FAILED(child->GetData(IID_IRHSNodeData, data.PutVoid())))
    return {};
  return data;
}

bool ReadByte(IWHSNode* node, LONG key, BYTE* value) {
  ComPtr<IRHSNodeData> data = DataOf(node, key);
  BYTE read = 0;
  if (!data || FAILED(data->GetU08(&read))) return false;
  *value = read;
  return true;
}

void ReadWord(IWHSNode* node, LONG key, WORD* value) {
  ComPtr<IRHSNodeData> data = DataOf(node, key);
  WORD read = 0;
  if (data && SUCCEEDED(data->GetU16(&read))) *value = read;
}

// A string object of the node's child.
void ReadText(IWHSNode* node, LONG key, std::string* value) {
  ComPtr<IRHSNode> child;
  if (!node || FAILED(node->GetChild(key, IID_IRHSNode, child.PutVoid()))) return;
  CMBCSString text;
  if (SUCCEEDED(GetMBCSStringAt(node, key, &text))) value->assign(text.GetBuffer() ? text.GetBuffer() : "");
}

void WriteText(IWHSNode* node, LONG key, const std::string& value) {
  SetMBCSStringAt(node, key, CMBCSString(value.c_str()));
}

std::u16string ReadText16(IWHSNode* node, LONG key) {
  ComPtr<IRHSNodeData> data = DataOf(node, key);
  if (!data) return {};
  ULONG length = 0;
  if (FAILED(data->GetString16(nullptr, 0, &length)) || length == 0) return {};
  std::u16string text(length, u'\0');
  if (FAILED(data->GetString16(reinterpret_cast<WCHAR*>(text.data()), length, &length))) return {};
  text.resize(std::min<size_t>(length, text.size()));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

HRESULT WriteText16(IWHSNode* node, LONG key, const std::u16string& text) {
  return SetNodePathValue(node, HSSetString16(reinterpret_cast<const WCHAR*>(text.c_str())), {key});
}

std::string Ansi(const std::u16string& text) { return WideToNarrow(text); }
std::u16string Wide(const std::string& text) { return NarrowToWide(text); }

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

bool SameWebsite(const ParentConnection& a, const ParentConnection& b) {
  return a.address == b.address && a.useAccount == b.useAccount && a.userName == b.userName &&
         a.useProxy == b.useProxy && a.proxyAddress == b.proxyAddress && a.proxyPort == b.proxyPort &&
         a.proxyAccount == b.proxyAccount && a.proxyUserName == b.proxyUserName && a.autoDetect == b.autoDetect &&
         a.configScript == b.configScript && a.configScriptAddress == b.configScriptAddress;
}

// The real website check: the CheckConn task on the services computer.
HRESULT RunParentCheck(CLibrarySession* session, const ParentConnection& connection,
                       const std::u16string& computer) {
  if (!session) return E_UNEXPECTED;
  CCheckParentOperation operation(session, connection);
  CHostStatusSink status(session->Host());
  const std::string text = Ansi(computer);
  RunLongOperation(&status, &operation, text.c_str(), IDS_CHECKING_PARENT, nullptr, nullptr, nullptr, nullptr);
  return operation.Result();
}

}  // namespace

DWORD LibraryPageSet(int pageNumber) {
  DWORD set = pageNumber < 0 || pageNumber >= 16 ? kLibraryPagesAll : DWORD(1) << pageNumber;
  if (set & kLibraryPagesPrimary) set |= kLibraryPagesSecondary;
  return set;
}

// ---- General ----------------------------------------------------------------------------

CLibraryGeneralPage::CLibraryGeneralPage(CLibrarySettingsSheet* owner, const LibrarySheetContext& context)
    : CWizardPage(owner, IDD_LIBRARY_GENERAL, -1, 0, 0, 0, context.module),
      consoleSettings_(context.consoleSettings),
      oldFormat_(context.oldFormat),
      readOnly_(context.editing) {
  path_ = ReadText16(consoleSettings_, kConsoleLibraryPathKey);
  computer_ = ReadText16(consoleSettings_, kConsoleServicesComputerKey);
  // The controls are the model's from the start; the view shows them.
  UpdateData(FALSE);
  Controls().SetReadOnly(IDC_GENERAL_LIBRARY_PATH, readOnly_ != FALSE);
  if (oldFormat_) {
    Controls().Show(IDC_GENERAL_UPGRADE, true);
    Controls().Show(IDC_GENERAL_UPGRADE_NOTE, true);
    Controls().SetCheck(IDC_GENERAL_UPGRADE, BST_UNCHECKED);
  }
}

BOOL CLibraryGeneralPage::OnInitDialog() { return CWizardPage::OnInitDialog(); }

void CLibraryGeneralPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_GENERAL_LIBRARY_PATH, path_);
  DDX_Text(dx, IDC_GENERAL_SERVICES_COMPUTER, computer_);
  DDX_Check(dx, IDC_GENERAL_UPGRADE, upgrade_);
  if (dx->saveAndValidate && upgrade_ != BST_CHECKED) upgrade_ = BST_UNCHECKED;
}

BOOL CLibraryGeneralPage::OnCommand(int id, WORD code) {
  if (id == IDC_GENERAL_LIBRARY_PATH && code == EN_CHANGE) {
    changed_ = 1;
    SetModified(TRUE);
    std::string server;
    if (!computerTyped_ && ParseUncServer(Ansi(Controls().Text(IDC_GENERAL_LIBRARY_PATH)), &server)) {
      // Filling the computer field tells its change like typing does.
      Controls().SetText(IDC_GENERAL_SERVICES_COMPUTER, Wide(server));
      computerTyped_ = false;
    }
    return TRUE;
  }
  if (id == IDC_GENERAL_SERVICES_COMPUTER && code == EN_CHANGE) {
    changed_ = 1;
    SetModified(TRUE);
    computerTyped_ = true;
    return TRUE;
  }
  if (id == IDC_GENERAL_UPGRADE && code == BN_CLICKED) {
    changed_ = 1;
    SetModified(TRUE);
    return TRUE;
  }
  return FALSE;
}

std::u16string CLibraryGeneralPage::NormalisePath(const std::u16string& path) {
  size_t begin = 0, end = path.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (begin < end && blank(path[begin])) ++begin;
  while (end > begin && (blank(path[end - 1]) || path[end - 1] == u'\\' || path[end - 1] == u'/')) --end;
  return path.substr(begin, end - begin);
}

BOOL CLibraryGeneralPage::ApplyChanges() {
  UpdateData(TRUE);
  path_ = NormalisePath(path_);
  if (consoleSettings_) {
    WriteText16(consoleSettings_, kConsoleLibraryPathKey, path_);
    WriteText16(consoleSettings_, kConsoleServicesComputerKey, computer_);
  }
  return TRUE;
}

// ---- A parent ------------------------------------------------------------------------------

CParentPage::CParentPage(CLibrarySettingsSheet* owner, const LibrarySheetContext& context, bool primary,
                         ParentCheck check, ParentSecretsSink secrets)
    : CWizardPage(owner, IDD_PARENT, -1, primary ? IDS_PRIMARY_PARENT_TAB : IDS_SECONDARY_PARENT_TAB, 0, 0,
                  context.module),
      librarySettings_(context.librarySettings),
      consoleSettings_(context.consoleSettings),
      primary_(primary),
      editing_(context.editing),
      factory_(context.factory),
      session_(context.session),
      suggestions_(context.suggestions),
      check_(std::move(check)),
      secrets_(std::move(secrets)),
      module_(context.module) {
  if (librarySettings_)
    OpenNodePath(FALSE, librarySettings_, IID_IWHSNode, node_.PutVoid(), {kParentSettingsNode, primary ? 1 : 2});
  cdDrive_ = Ansi(ReadText16(consoleSettings_, kConsoleCdDriveKey));
  Load();
  if (factory_) factory_->AddRef();

  // The controls, as the view shows them.
  CDialogControls& c = Controls();
  const HINSTANCE strings = module_ ? module_ : Module();
  if (primary_) {
    c.SetText(IDC_PARENT_PROMPT, UiLoadString(strings, IDS_PRIMARY_PARENT_PROMPT));
    c.Show(IDC_PARENT_CD, false);
    c.Enable(IDC_PARENT_CD, false);
  } else {
    c.SetText(IDC_PARENT_PROMPT, UiLoadString(strings, IDS_SECONDARY_PARENT_PROMPT));
    c.Show(IDC_PARENT_CD_DRIVE, false);
    c.SetText(IDC_PARENT_CD, UiLoadString(strings, IDS_PARENT_NONE));
    c.Show(IDC_PARENT_CD, true);
  }
  if (!suggestions_.empty()) {
    for (const auto& address : suggestions_) c.AddString(IDC_PARENT_ADDRESS, address);
    const std::u16string current = Wide(connection_.address);
    const bool listed = std::any_of(suggestions_.begin(), suggestions_.end(),
                                    [&](const std::u16string& s) { return EqualNoCase(s, current); });
    if (!listed && !current.empty()) c.AddString(IDC_PARENT_ADDRESS, current);
  }
  UpdateData(FALSE);
  SelectAddress();
  if (type_ == kParentNotSet) {
    if (primary_) {
      c.CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_WEBSITE);
      if (c.Count(IDC_PARENT_CD_DRIVE) > 0) c.SetCurSel(IDC_PARENT_CD_DRIVE, 0);
    } else {
      c.CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_CD);
    }
  }
  UpdateControls();
}

CParentPage::~CParentPage() {
  if (factory_) factory_->Release();
  for (auto* typed : {&webPassword_, &proxyPassword_})
    if (*typed) SecureZeroMemory((*typed)->data(), (*typed)->size());
}

ParentAccessRecord CParentPage::AccessRecord() const {
  ParentAccessRecord record;
  record.useAccount = connection_.useAccount;
  record.userName = connection_.userName;
  record.password = webPassword_;
  record.useProxy = connection_.useProxy;
  record.proxyAddress = connection_.proxyAddress;
  record.proxyPort = connection_.proxyPort;
  record.proxyAuthenticate = connection_.proxyAccount;
  record.proxyUserName = connection_.proxyUserName;
  record.proxyPassword = proxyPassword_;
  record.autoDetect = connection_.autoDetect;
  record.useScript = connection_.configScript;
  record.scriptAddress = connection_.configScriptAddress;
  return record;
}

void CParentPage::TakeAccessRecord(const ParentAccessRecord& record) {
  connection_.useAccount = WORD(record.useAccount);
  connection_.userName = record.userName;
  connection_.useProxy = WORD(record.useProxy);
  connection_.proxyAddress = record.proxyAddress;
  connection_.proxyPort = WORD(record.proxyPort);
  connection_.proxyAccount = WORD(record.proxyAuthenticate);
  connection_.proxyUserName = record.proxyUserName;
  connection_.autoDetect = WORD(record.autoDetect);
  connection_.configScript = WORD(record.useScript);
  connection_.configScriptAddress = record.scriptAddress;
  SetTypedPasswords(record.password ? record.password : webPassword_,
                    record.proxyPassword ? record.proxyPassword : proxyPassword_);
  MarkModified();
}

void CParentPage::OnSetAccess() {
  UpdateData(TRUE);
  CWebServerAccessDlg dialog(TRUE, 100, 50, Sheet() ? Sheet()->GetSafeHwnd() : nullptr);
  dialog.record = AccessRecord();
  if (dialog.DoModal() == IDOK) TakeAccessRecord(dialog.record);
}

void CParentPage::SetTypedPasswords(std::optional<std::string> web, std::optional<std::string> proxy) {
  webPassword_ = std::move(web);
  proxyPassword_ = std::move(proxy);
  connection_.password = webPassword_.value_or("");
  connection_.proxyPassword = proxyPassword_.value_or("");
}

void CParentPage::SendPasswords() {
  const LONG slot = primary_ ? 1 : 2;
  const bool webMoved = connection_.address != loaded_.address || connection_.userName != loaded_.userName;
  const bool proxyMoved =
      connection_.proxyAddress != loaded_.proxyAddress || connection_.proxyUserName != loaded_.proxyUserName;
  const struct {
    const std::optional<std::string>* typed;
    bool moved;
    LONG kind;
  } kSecrets[] = {{&webPassword_, webMoved, kSSParentWebPassword}, {&proxyPassword_, proxyMoved, kSSParentProxyPassword}};
  for (const auto& secret : kSecrets) {
    if (!*secret.typed && !secret.moved) continue;
    const std::string password = secret.typed->value_or("");
    if (secrets_) {
      secrets_(slot, secret.kind, password);
    } else if (session_) {
      std::u16string path, computer;
      session_->GetLibraryPath(&path);
      session_->GetServicesComputer(&computer);
      CAccountManagerClient client(computer, path);
      client.SetParentPassword(Ansi(path), slot, secret.kind, password);
    }
  }
  loaded_ = connection_;
}

void CParentPage::Load() {
  if (!node_) return;
  IWHSNode* node = node_.Get();
  BYTE type = 0;
  // A node without key 1 is a website parent; its address is read all
  // the same.
  type_ = ReadByte(node, kParentKindKey, &type) ? type : BYTE(kParentWebsite);
  ReadText(node, kParentUrlKey, &connection_.address);
  ReadWord(node, kParentUseAccountKey, &connection_.useAccount);
  ReadText(node, kParentUserKey, &connection_.userName);
  ReadWord(node, kParentUseProxyKey, &connection_.useProxy);
  ReadText(node, kParentProxyServerKey, &connection_.proxyAddress);
  ReadWord(node, kParentProxyPortKey, &connection_.proxyPort);
  ReadWord(node, kParentProxyAuthKey, &connection_.proxyAccount);
  ReadText(node, kParentProxyUserKey, &connection_.proxyUserName);
  ReadWord(node, kParentAutoDetectKey, &connection_.autoDetect);
  ReadWord(node, kParentUseScriptKey, &connection_.configScript);
  ReadText(node, kParentScriptKey, &connection_.configScriptAddress);
  ReadText(node, kParentPathKey, &uncPath_);
  // The passwords are not read: the page never holds a stored one.
  loaded_ = connection_;
}

void CParentPage::Save() {
  if (!node_) return;
  IWHSNode* node = node_.Get();
  if (SUCCEEDED(SetNodePathValue(node, HSSetU08(type_), {kParentKindKey})) && consoleSettings_)
    WriteText16(consoleSettings_, kConsoleCdDriveKey, Wide(cdDrive_));
  WriteText(node, kParentUrlKey, connection_.address);
  const std::pair<LONG, WORD> words[] = {
      {kParentUseAccountKey, connection_.useAccount}, {kParentUseProxyKey, connection_.useProxy},
      {kParentProxyPortKey, connection_.proxyPort},   {kParentProxyAuthKey, connection_.proxyAccount},
      {kParentAutoDetectKey, connection_.autoDetect}, {kParentUseScriptKey, connection_.configScript}};
  for (const auto& [key, value] : words) SetNodePathValue(node, HSSetU16(value), {key});
  WriteText(node, kParentUserKey, connection_.userName);
  WriteText(node, kParentPasswordKey, std::string());
  WriteText(node, kParentProxyServerKey, connection_.proxyAddress);
  WriteText(node, kParentProxyUserKey, connection_.proxyUserName);
  WriteText(node, kParentProxyPasswordKey, std::string());
  WriteText(node, kParentScriptKey, connection_.configScriptAddress);
  std::string path = uncPath_;
  if (!path.empty()) path = CanonicalizePath(path) + "\\";
  WriteText(node, kParentPathKey, path);
}

BOOL CParentPage::OnSetActive() {
  shown_ = true;
  return CWizardPage::OnSetActive();
}

void CParentPage::SelectAddress() {
  // The entry of the address is the selection, so that the view, which
  // fills the entries after the text, shows it.
  CDialogControls& c = Controls();
  const std::u16string current = Wide(connection_.address);
  for (int i = 0; i < c.Count(IDC_PARENT_ADDRESS); ++i) {
    if (!EqualNoCase(c.ItemText(IDC_PARENT_ADDRESS, i), current)) continue;
    c.SetCurSel(IDC_PARENT_ADDRESS, i);
    break;
  }
  c.SetText(IDC_PARENT_ADDRESS, current);
}

BOOL CParentPage::OnInitDialog() {
  const BOOL focus = CWizardPage::OnInitDialog();
  SelectAddress();
  UpdateControls();
  return focus;
}

void CParentPage::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_PARENT_UNC_PATH, uncPath_);
  DDX_Text(dx, IDC_PARENT_ADDRESS, connection_.address);
  DDX_Text(dx, IDC_PARENT_CD_DRIVE, cdDrive_);
  CDialogControls& c = dx->Controls();
  if (dx->saveAndValidate) {
    if (c.Check(IDC_PARENT_CD) == BST_CHECKED) type_ = kParentCdOrNone;
    else if (c.Check(IDC_PARENT_UNC) == BST_CHECKED) type_ = kParentUnc;
    else if (c.Check(IDC_PARENT_WEBSITE) == BST_CHECKED) type_ = kParentWebsite;
    return;
  }
  switch (type_) {
    case kParentCdOrNone: c.CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_CD); break;
    case kParentUnc: c.CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_UNC); break;
    case kParentWebsite: c.CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_WEBSITE); break;
    default:
      for (int id : {IDC_PARENT_UNC, IDC_PARENT_WEBSITE, IDC_PARENT_CD}) c.SetCheck(id, BST_UNCHECKED);
      break;
  }
}

void CParentPage::UpdateControls() {
  UpdateData(TRUE);
  CDialogControls& c = Controls();
  const auto set = [&c](std::initializer_list<int> ids, bool on) {
    for (int id : ids) c.Enable(id, on);
  };
  if (c.Check(IDC_PARENT_CD) == BST_CHECKED) {
    set({IDC_PARENT_UNC_PATH, IDC_PARENT_BROWSE, IDC_PARENT_ADDRESS, IDC_PARENT_SET_ACCESS}, false);
    set({IDC_PARENT_CD_DRIVE}, true);
  } else if (c.Check(IDC_PARENT_UNC) == BST_CHECKED) {
    set({IDC_PARENT_UNC_PATH, IDC_PARENT_BROWSE}, true);
    set({IDC_PARENT_ADDRESS, IDC_PARENT_SET_ACCESS, IDC_PARENT_CD_DRIVE}, false);
  } else if (c.Check(IDC_PARENT_WEBSITE) == BST_CHECKED) {
    set({IDC_PARENT_ADDRESS, IDC_PARENT_SET_ACCESS}, true);
    set({IDC_PARENT_UNC_PATH, IDC_PARENT_BROWSE, IDC_PARENT_CD_DRIVE}, false);
  }
  if (!editing_)
    set({IDC_PARENT_CD, IDC_PARENT_UNC, IDC_PARENT_WEBSITE, IDC_PARENT_UNC_PATH, IDC_PARENT_BROWSE,
         IDC_PARENT_ADDRESS, IDC_PARENT_SET_ACCESS, IDC_PARENT_CD_DRIVE},
        false);
}

void CParentPage::MarkModified() {
  UpdateControls();
  SetModified(TRUE);
}

BOOL CParentPage::OnCommand(int id, WORD code) {
  switch (id) {
    case IDC_PARENT_UNC:
    case IDC_PARENT_WEBSITE:
    case IDC_PARENT_CD:
      if (code != BN_CLICKED) return FALSE;
      MarkModified();
      return TRUE;
    case IDC_PARENT_UNC_PATH:
      if (code != EN_CHANGE) return FALSE;
      MarkModified();
      return TRUE;
    case IDC_PARENT_ADDRESS:
      if (code != CBN_EDITCHANGE && code != CBN_SELCHANGE && code != EN_CHANGE)
        return FALSE;
      MarkModified();
      return TRUE;
    case IDC_PARENT_CD_DRIVE:
      if (code != CBN_SELCHANGE) return FALSE;
      MarkModified();
      return TRUE;
    case IDC_PARENT_SET_ACCESS:
      if (code != BN_CLICKED) return FALSE;
      OnSetAccess();
      return TRUE;
    case IDC_PARENT_BROWSE: {
      if (code != BN_CLICKED) return FALSE;
      UpdateData(TRUE);
      const HINSTANCE strings = module_ ? module_ : Module();
      std::u16string chosen = u"\\\\";
      if (ShellBrowseForFolder(GetSafeHwnd(), UiLoadString(strings, IDS_SELECT_PARENT_LIBRARY), &chosen, u"\\\\",
                               BIF_RETURNONLYFSDIRS)) {
        uncPath_ = Ansi(chosen);
        UpdateData(FALSE);
        MarkModified();
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

bool CParentPage::WebsiteChanged() const { return !SameWebsite(connection_, loaded_); }

BOOL CParentPage::CheckParent() {
  CDialogControls& c = Controls();
  bool website = false;
  bool passed = true;
  if (c.Check(IDC_PARENT_UNC) == BST_CHECKED) {
    passed = false;
    if (!uncPath_.empty()) {
      const std::string probe = CanonicalizePath(uncPath_) + kParentTestFile;
      const HANDLE file = CreateFileA(probe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        passed = true;
      }
    }
  } else if (c.Check(IDC_PARENT_WEBSITE) == BST_CHECKED) {
    website = true;
    // Only a website setting changed here is checked, and only with every
    // password it needs typed here: the stored ones never leave the
    // services computer.
    const bool passwordsTyped = (connection_.useAccount != 1 || webPassword_) &&
                                (connection_.proxyAccount != 1 || proxyPassword_);
    if (WebsiteChanged() && passwordsTyped) {
      std::u16string computer = ReadText16(consoleSettings_, kConsoleServicesComputerKey);
      if (computer.size() > 100) computer.resize(100);
      const HRESULT hr = check_ ? check_(connection_, computer) : RunParentCheck(session_, connection_, computer);
      passed = hr == S_OK;
    }
  }
  if (passed) return TRUE;
  const HINSTANCE strings = module_ ? module_ : Module();
  const std::u16string word = UiLoadString(strings, primary_ ? IDS_PARENT_WORD_PRIMARY : IDS_PARENT_WORD_SECONDARY);
  const HWND owner = Sheet() ? Sheet()->GetSafeHwnd() : nullptr;
  if (IsApplying()) {
    UiMessageBoxId(owner, strings, website ? IDS_WEBSITE_PARENT_UNREACHABLE : IDS_UNC_PARENT_UNREACHABLE,
                   IDS_VESK_LIBRARY, MB_OK | MB_ICONEXCLAMATION, {word});
    return FALSE;
  }
  const int answer =
      UiMessageBoxId(owner, strings, website ? IDS_WEBSITE_PARENT_UNREACHABLE_ASK : IDS_UNC_PARENT_UNREACHABLE_ASK,
                     IDS_VESK_LIBRARY, MB_YESNO | MB_ICONEXCLAMATION, {word});
  return answer == IDYES ? FALSE : TRUE;
}

BOOL CParentPage::ApplyChanges() {
  // What was never shown was never changed: nothing is written.
  if (!shown_) return TRUE;
  UpdateData(TRUE);
  if (!CheckParent()) return FALSE;
  Save();
  SendPasswords();
  OnPageChanged();
  return TRUE;
}

// ---- Integrity checking -----------------------------------------------------------------

CLibraryIntegrityPage::CLibraryIntegrityPage(CLibrarySettingsSheet* owner, const LibrarySheetContext& context)
    : CWizardPage(owner, IDD_LIBRARY_INTEGRITY, -1, 0, 0, 0, context.module),
      librarySettings_(context.librarySettings),
      module_(context.module) {
  if (librarySettings_) {
    ReadWord(librarySettings_, kLibraryIntegrityKey, &libraryLevel_);
    ReadWord(librarySettings_, kDefaultCidIntegrityKey, &cidLevel_);
  }
  CDialogControls& c = Controls();
  c.SetCheck(libraryLevel_ == 0   ? IDC_LIBRARY_LEVEL_NONE
             : libraryLevel_ == 2 ? IDC_LIBRARY_LEVEL_HIGH
                                  : IDC_LIBRARY_LEVEL_STANDARD,
             BST_CHECKED);
  c.SetCheck(cidLevel_ == 0 ? IDC_DEFAULT_CID_LEVEL_NONE : cidLevel_ == 2 ? IDC_DEFAULT_CID_LEVEL_HIGH : IDC_DEFAULT_CID_LEVEL_STANDARD,
             BST_CHECKED);
}

BOOL CLibraryIntegrityPage::OnInitDialog() { return CWizardPage::OnInitDialog(); }

BOOL CLibraryIntegrityPage::OnCommand(int id, WORD code) {
  if (code != BN_CLICKED) return FALSE;
  const struct {
    int id;
    bool library;
    WORD level;
  } kButtons[] = {{IDC_LIBRARY_LEVEL_NONE, true, 0}, {IDC_LIBRARY_LEVEL_STANDARD, true, 1},
                  {IDC_LIBRARY_LEVEL_HIGH, true, 2}, {IDC_DEFAULT_CID_LEVEL_NONE, false, 0},
                  {IDC_DEFAULT_CID_LEVEL_STANDARD, false, 1}, {IDC_DEFAULT_CID_LEVEL_HIGH, false, 2}};
  for (const auto& button : kButtons) {
    if (button.id != id) continue;
    (button.library ? libraryLevel_ : cidLevel_) = button.level;
    // The clicked button stays checked, the others of its group go.
    for (const auto& other : kButtons)
      if (other.library == button.library) Controls().SetCheck(other.id, other.id == id ? BST_CHECKED : BST_UNCHECKED);
    OnPageChanged();
    return TRUE;
  }
  return FALSE;
}

BOOL CLibraryIntegrityPage::OnSetActive() {
  const BOOL shown = CWizardPage::OnSetActive();
  Validate();
  return shown;
}

BOOL CLibraryIntegrityPage::ApplyChanges() {
  if (librarySettings_ && SUCCEEDED(SetNodePathValue(librarySettings_, HSSetU16(libraryLevel_), {kLibraryIntegrityKey})))
    SetNodePathValue(librarySettings_, HSSetU16(cidLevel_), {kDefaultCidIntegrityKey});
  OnPageChanged();
  return TRUE;
}

void CLibraryIntegrityPage::GetSummary(std::u16string* text) {
  const HINSTANCE strings = module_ ? module_ : Module();
  const CDialogControls& c = Controls();
  auto level = [&](int none, int high) {
    const UINT id = c.Check(none) == BST_CHECKED ? IDS_CID_LEVEL_NONE
                    : c.Check(high) == BST_CHECKED ? IDS_CID_LEVEL_HIGH
                                                   : IDS_CID_LEVEL_STANDARD;
    return UiLoadString(strings, id);
  };
  text->clear();
  UiFormatString(strings, IDS_INTEGRITY_SUMMARY,
                 {level(IDC_LIBRARY_LEVEL_NONE, IDC_LIBRARY_LEVEL_HIGH), level(IDC_DEFAULT_CID_LEVEL_NONE, IDC_DEFAULT_CID_LEVEL_HIGH)},
                 text);
}

// ---- The sheet --------------------------------------------------------------------------

CLibrarySettingsSheet::CLibrarySettingsSheet(const LibrarySheetContext& context, ParentCheck check,
                                             ParentSecretsSink secrets)
    : CWizardSheet(context.caption, 4313, 4314, context.parent, 0, context.module) {
  general_ = std::make_unique<CLibraryGeneralPage>(this, context);
  AddPage(general_.get());
  if (context.libraryOpen) {
    if (context.pageSet & kLibraryPagesPrimary) {
      primary_ = std::make_unique<CParentPage>(this, context, true, check, secrets);
      AddPage(primary_.get());
    }
    if (context.pageSet & kLibraryPagesSecondary) {
      secondary_ = std::make_unique<CParentPage>(this, context, false, check, secrets);
      AddPage(secondary_.get());
    }
    if ((context.pageSet & kLibraryPagesSchedules) && context.session) {
      schedules_ = std::make_unique<CUpdateSchedulesPage>(this, IDD_UPDATE_SCHEDULES, context.editing, context.session,
                                                          context.schedules);
      AddPage(schedules_.get());
    }
    if (context.pageSet & kLibraryPagesGeneral) {
      integrity_ = std::make_unique<CLibraryIntegrityPage>(this, context);
      AddPage(integrity_.get());
      if (context.session) {
        credentials_ = std::make_unique<CLibraryCredentialsPage>(this, context.session, context.librarySettings);
        AddPage(credentials_.get());
      }
    }
  }
}

CLibrarySettingsSheet::~CLibrarySettingsSheet() {
  // The pages go before the sheet that lists them.
  for (CWizardPage* page : std::vector<CWizardPage*>(Pages())) RemovePage(page);
}

std::vector<UINT> CLibrarySettingsSheet::PageTemplates(const LibrarySheetContext& context) {
  std::vector<UINT> templates{IDD_LIBRARY_GENERAL};
  if (!context.libraryOpen) return templates;
  if (context.pageSet & kLibraryPagesPrimary) templates.push_back(IDD_PARENT);
  if (context.pageSet & kLibraryPagesSecondary) templates.push_back(IDD_PARENT);
  if ((context.pageSet & kLibraryPagesSchedules) && context.session) templates.push_back(IDD_UPDATE_SCHEDULES);
  if (context.pageSet & kLibraryPagesGeneral) {
    templates.push_back(IDD_LIBRARY_INTEGRITY);
    if (context.session) templates.push_back(CLibraryCredentialsPage::kTemplate);
  }
  return templates;
}

BOOL CLibrarySettingsSheet::ValidatePages() {
  CBusyCursor busy;
  const BOOL applied = CWizardSheet::ValidatePages();
  if (applied) upgrade_ = general_->UpgradeChecked();
  return applied;
}

// ---- The root node's Properties command ----------------------------------------------------------

HRESULT LibrarySheetContextOf(CLibrarySession* session, const std::u16string& displayName, int pageNumber,
                              const std::vector<std::u16string>& suggestions, ComPtr<IWHSNode>* consoleSettings,
                              ComPtr<IWHSNode>* librarySettings, ComPtr<IIndexSchedulesSet>* schedules,
                              LibrarySheetContext* context) {
  if (!session || !consoleSettings || !librarySettings || !schedules || !context) return E_POINTER;
  HRESULT hr = session->GetConsoleLibrarySettings(consoleSettings->Put());
  if (FAILED(hr)) return hr;
  const int state = session->GetEditState();
  const BOOL open = state != kStateNoLibrary && state != kStateNotOpen;
  if (open) session->GetLibrarySettings(librarySettings->Put());
  *context = LibrarySheetContext{};
  UiFormatString(session->Resources(), IDS_PROPERTIES_CAPTION, {displayName}, &context->caption);
  context->parent = session->GetMainWindow();
  context->editing = session->IsEditing();
  context->session = session;
  context->consoleSettings = consoleSettings->Get();
  context->librarySettings = librarySettings->Get();
  context->factory = session->StringFactory();
  // The library's update schedules set, when the index has one.
  if (open && session->Index()) {
    ComPtr<IIndexSchedulesSet> set;
    if (SUCCEEDED(session->Index()->FindObject(&kLibrarySchedulesSetId, IID_IIndexSchedulesSet, set.PutVoid())))
      *schedules = set;
    context->schedules = schedules->Get();
  }
  context->suggestions = suggestions;
  context->libraryOpen = open && *librarySettings ? TRUE : FALSE;
  context->oldFormat = session->Format().IsOld();
  context->pageSet = LibraryPageSet(pageNumber);
  context->module = session->Resources();
  return S_OK;
}

INT_PTR RunLibraryProperties(CLibrarySession* session, const std::u16string& displayName, int pageNumber,
                             const std::vector<std::u16string>& suggestions) {
  ComPtr<IWHSNode> consoleSettings, librarySettings;
  ComPtr<IIndexSchedulesSet> schedules;
  LibrarySheetContext context;
  if (FAILED(LibrarySheetContextOf(session, displayName, pageNumber, suggestions, &consoleSettings, &librarySettings,
                                   &schedules, &context)))
    return IDCANCEL;
  INT_PTR result = IDCANCEL;
  LibrarySheetOutcome outcome;
  outcome.oldFormat = context.oldFormat != FALSE;
  {
    CLibrarySettingsSheet sheet(context);
    result = sheet.DoModal();
    outcome.applied = sheet.IsApplied() != FALSE;
    outcome.upgrade = sheet.UpgradeRequested();
    outcome.generalChanged = sheet.GeneralChanged();
  }
  FinishLibraryProperties(session, outcome);
  return result;
}

void FinishLibraryProperties(CLibrarySession* session, const LibrarySheetOutcome& outcome) {
  if (!session) return;
  if (outcome.applied && outcome.oldFormat && outcome.upgrade) session->RequestFormatUpgrade();
  if (outcome.applied && session->IsEditing()) session->OnLibraryChanged(TRUE);
  if (outcome.generalChanged) session->ReopenAtConsoleLocation();
}
