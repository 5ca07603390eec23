#include "console/wizards/cid/multiplecids.h"

#include "console/core/snapinitem.h"
#include "console/dialogs/items/routines.h"
#include "console/framework/dataexchange.h"
#include "console/res/strings.h"
#include "console/wizards/cid/cidcommon.h"
#include "platform/shell/shellapi.h"
#include "tasks/taskclasses.h"

std::vector<std::string> ParseCidLocations(const std::string& text) {
  std::vector<std::string> locations;
  size_t start = 0;
  for (size_t end = text.find(';'); end != std::string::npos; start = end + 1, end = text.find(';', start)) {
    std::string piece;
    for (char c : text.substr(start, end - start)) {
      if (c == ';' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'') continue;
      piece += c == '/' ? '\\' : c;
    }
    const size_t first = piece.find_first_not_of(' ');
    piece.erase(0, first == std::string::npos ? piece.size() : first);
    while (!piece.empty() && (piece.back() == '\\' || piece.back() == ' ')) piece.pop_back();
    locations.push_back(piece);
  }
  return locations;
}

std::u16string CidConflictsNote(CLibrarySession* session, const std::vector<CidEntry>& entries, bool overwrite) {
  bool managed = false, inaccessible = false;
  for (const CidEntry& entry : entries) {
    managed = managed || entry.managed;
    inaccessible = inaccessible || !entry.accessible;
  }
  std::u16string note;
  if (managed) note = UiLoadString(session->Resources(), overwrite ? IDS_CIDS_OVERWRITTEN : IDS_CIDS_LEFT_UNCHANGED);
  if (inaccessible) note += UiLoadString(session->Resources(), IDS_CIDS_INACCESSIBLE);
  return note;
}

// ---- Computer shares ----------------------------------------------------------------------------

CComputerSharesPage::CComputerSharesPage(CAddMultipleCidsWizard* owner, CLibrarySession* session,
                                         CPackageItem* package)
    : CWizardPage(owner, IDD_MULTIPLE_CIDS_SHARES, kMiddle, IDS_ADD_MULTIPLE_CIDS_WIZARD, IDS_CID_SHARES_TITLE,
                  IDS_CID_SHARES_SUBTITLE, session->Resources()),
      wizard_(owner),
      session_(session),
      package_(package) {}

void CComputerSharesPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  if (!dx->saveAndValidate) {
    std::string path;
    if (package_) package_->GetDefCidPath(&path);
    for (char& c : path)
      if (c == '/') c = '\\';
    path.erase(0, path.find_first_not_of('\\') == std::string::npos ? path.size() : path.find_first_not_of('\\'));
    std::u16string share = u"Tolvarn\\" + NarrowToWide(path);
    DDX_Text(dx, IDC_CID_SHARE_PATH, share);
  }
  DDX_Text(dx, IDC_CID_SHARE_LIST, list_);
}

void CComputerSharesPage::AddComputer() {
  std::u16string computer;
  if (!ShellBrowseForComputer(GetSafeHwnd(), UiLoadString(session_->Resources(), IDS_CID_BROWSE_SERVER), &computer))
    return;
  std::u16string share = Controls().Text(IDC_CID_SHARE_PATH);
  for (char16_t& c : share)
    if (c == u'/') c = u'\\';
  Controls().SetText(IDC_CID_SHARE_LIST, Controls().Text(IDC_CID_SHARE_LIST) + u"\\\\" + computer + u"\\" + share + u";\r\n");
}

BOOL CComputerSharesPage::OnCommand(int id, WORD code) {
  if (id == IDC_CID_COMPUTER && code == BN_CLICKED) {
    AddComputer();
    return TRUE;
  }
  return CWizardPage::OnCommand(id, code);
}

LRESULT CComputerSharesPage::OnWizardNext() {
  if (HasWindow() && !UpdateData(TRUE)) return -1;
  std::vector<CidEntry>& entries = wizard_->Entries();
  entries.clear();
  const DWORD global = ReadGlobalCidAccount(session_);
  for (const std::string& location : ParseCidLocations(WideToNarrow(list_))) {
    CidEntry entry;
    entry.location = location;
    BOOL used = FALSE;
    IsCidLocationUsed(session_->Index(), location, &used, nullptr);
    entry.managed = used ? 1 : 0;
    // Only verified here: the folders are made after Finish.
    const HRESULT outcome = RunCidFolderCheck(session_, 0, global, location, 0, IDS_CHECKING_CID_LOCATION);
    entry.accessible = outcome == CHECKCONN_S_WRITTEN || outcome == CHECKCONN_S_WRITTEN_ACCOUNT_FAILED ? 1 : 0;
    entries.push_back(entry);
  }
  return 0;
}

void CComputerSharesPage::GetSummary(std::u16string* text) {
  text->clear();
  for (const CidEntry& entry : wizard_->Entries()) {
    if (entry.managed) *text += u"(*)";
    if (!entry.accessible) *text += u"(?)";
    *text += u"\t" + NarrowToWide(entry.location) + u"\r\n";
  }
  if (wizard_->Entries().empty()) *text = UiLoadString(session_->Resources(), IDS_CID_LIST_NONE);
}

// ---- Conflicts ----------------------------------------------------------------------------------

CCidConflictsPage::CCidConflictsPage(CAddMultipleCidsWizard* owner, CLibrarySession* session)
    : CWizardPage(owner, IDD_MULTIPLE_CIDS_CONFLICTS, kMiddle, IDS_ADD_MULTIPLE_CIDS_WIZARD, IDS_CID_CONFLICTS_TITLE,
                  IDS_CID_CONFLICTS_SUBTITLE, session->Resources()),
      wizard_(owner),
      session_(session) {}

BOOL CCidConflictsPage::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  Controls().SetCheck(IDC_CID_OVERWRITE, BST_CHECKED);
  Controls().SetCheck(IDC_CID_IGNORE, BST_UNCHECKED);
  return result;
}

void CCidConflictsPage::DoDataExchange(CDataExchange* dx) {
  CWizardPage::DoDataExchange(dx);
  if (dx->saveAndValidate) overwrite_ = Controls().Check(IDC_CID_OVERWRITE) == BST_CHECKED;
}

bool CCidConflictsPage::Overwrite() const {
  return HasWindow() ? Controls().Check(IDC_CID_OVERWRITE) == BST_CHECKED : overwrite_;
}

void CCidConflictsPage::GetSummary(std::u16string* text) {
  text->clear();
  wizard_->SetCompletionNote(CidConflictsNote(session_, wizard_->Entries(), Overwrite()));
}

// ---- The wizard ---------------------------------------------------------------------------------

CAddMultipleCidsWizard::CAddMultipleCidsWizard(HWND parent, CLibrarySession* session, CPackageItem* package)
    : CWizardSheet(u"", IDB_WIZARD_WATERMARK, IDB_WIZARD_HEADER, parent, 0, session->Resources()),
      welcome(this, IDD_MULTIPLE_CIDS_WELCOME, IDS_ADD_MULTIPLE_CIDS_WIZARD, session->Resources()),
      shares(this, session, package),
      conflicts(this, session),
      done(this, IDD_MULTIPLE_CIDS_COMPLETION, IDS_ADD_MULTIPLE_CIDS_WIZARD, session->Resources()) {
  SetWizardMode();
  AddPage(&welcome);
  AddPage(&shares);
  AddPage(&conflicts);
  AddPage(&done);
  done.AddSummarySource(&shares);
  done.AddSummarySource(&conflicts);
}
