// The library sheet's primary parent page on computer A against the
// scheduler service of the services computer SVC, each with its data root
// and host daemon, and a web parent served by nginx on loopback that wants
// a Basic account: the website check that SVC runs, the passwords that
// reach SVC's secrets store and never the library's generations, and the
// secret deleted when the address changes without a new password; and
// Update now after OK, which SVC runs with the password it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/core/librarydatabase.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/scheduler/servicesession.h"
#include "console/tests/session/sessionfakes.h"
#include "console/tests/sheets/parentsecret.h"
#include "console/wizards/library/libraryproperties.h"
#include "console/wizards/library/librarysheet.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "libfiles/tests/peers.h"
#include "console/tests/servicescomputer.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/win32/paths.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"

namespace {

namespace fs = std::filesystem;

constexpr CLSID kSheetSnapin = MakeGuid("{6B2C3D4E-5F60-4728-9394-A5B6C7D8E9F4}");
const int kAnchor = 0;
const std::u16string kLibraryPath = u"L:\\Lib";
constexpr char kUser[] = "libuser";
constexpr char kRightPassword[] = "Nginx-Right-7q";
constexpr char kWrongPassword[] = "Wrong-Guess-3z";

// The text's UTF-16LE bytes, as a wide copy of it would be stored.
std::string Utf16Bytes(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

// The regular files under root that hold the text, in UTF-8 or UTF-16LE.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& text) {
  std::vector<std::string> found;
  const std::string wide = Utf16Bytes(text);
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    const std::string bytes = hosttest::ReadFile(it->path().string());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
      found.push_back(it->path().string());
  }
  return found;
}

class ParentPageAgainstNginx : public ServicesComputerFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    MakeComputers(2, true, {"A", "SVC"});
    // SVC runs the scheduler as its service with the task module; A's root
    // is one of SVC's Administrators.
    ASSERT_NO_FATAL_FAILURE(StartScheduler({ALDERON_PATH, PELLOW_PATH, PARDO_PATH}));
    ASSERT_NO_FATAL_FAILURE(AdmitConsoleRoot());

    // The web parent: one library under /private/, one account.
    web_ = std::make_unique<TestDir>();
    fs::create_directories(*web_ / "www/private/index");
    ASSERT_TRUE(WriteTextFile(*web_ / "www/private/index/db.inf", "generation 1\n"));
    ASSERT_TRUE(WriteHtpasswd(web_->Path(), kUser, kRightPassword));
    ASSERT_TRUE(nginx_.Start(web_->Path(), kBasicAuthServers)) << nginx_.ErrorLog();
    site_ = "http://127.0.0.1:" + std::to_string(nginx_.Port()) + "/private";
  }

  // A's library on its drive L:, its primary parent a website not yet
  // named.
  void NewLibrary() {
    On(A());
    library_ = Scratch() + "/A-drive/Lib";
    fs::create_directories(library_);
    ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "L:", Scratch() + "/A-drive"), 0u);
    ComPtr<IWHSNode> root = FreshNode();
    ComPtr<IWHSNode> parent;
    ASSERT_EQ(OpenNodePath(TRUE, root.Get(), IID_IWHSNode, parent.PutVoid(), {kParentSettingsNode, 1}), S_OK);
    ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU08(kParentWebsite), {1}), S_OK);
    ASSERT_EQ(SaveObjectAtPath(root.Get(), fixture_.index.Get(), {kLibraryIndexKey}), S_OK);
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(library_.c_str()));
    ASSERT_EQ(vfs->Connect(), S_OK);
    ASSERT_EQ(CreateLibraryDatabase(vfs.Get(), IID_IWHSNode, root.Get()), S_OK);
    OpenSession(kLibraryPath);
  }
  // The session on the library at path, with SVC as its services computer,
  // locked for editing.
  void OpenSession(const std::u16string& path) {
    On(A());
    session_ = new ServiceSession(kSheetSnapin, UiModuleOf(&kAnchor), &files_);
    ASSERT_EQ(session_->Initialize(host_.Get()), S_OK);
    session_->SetLibrary(path, u"SVC");
    ASSERT_EQ(session_->OpenLibrary(false), S_OK);
    ASSERT_EQ(session_->EnterEditMode(false), S_OK);
  }

  void TearDown() override {
    if (session_) {
      On(A());
      session_->Destroy();
      static_cast<ISnapinComponentData*>(session_)->Release();
    }
    UiProcessEvents(0);
    nginx_.Stop();
    web_.reset();
    HostFixture::TearDown();
  }

  // The library sheet of the root node's Properties, with its pages on
  // the session's library, started without a view.
  std::unique_ptr<CLibrarySettingsSheet> Sheet() {
    On(A());
    consoleSettings_.Reset();
    librarySettings_.Reset();
    schedules_.Reset();
    LibrarySheetContext context;
    EXPECT_EQ(LibrarySheetContextOf(session_, u"Vesk Library", -1, {}, &consoleSettings_, &librarySettings_,
                                    &schedules_, &context),
              S_OK);
    auto sheet = std::make_unique<CLibrarySettingsSheet>(context);
    sheet->Start();
    EXPECT_TRUE(sheet->ChooseTab(1));
    return sheet;
  }
  // The address as a person types it into the page.
  static void TypeAddress(CParentPage* page, const std::string& address) {
    page->Controls().SetText(IDC_PARENT_ADDRESS, NarrowToWide(address));
    page->Notify(IDC_PARENT_ADDRESS, CBN_EDITCHANGE);
  }
  // What the access dialog hands the page on OK: the account, and the
  // password when one was typed.
  static void SetAccount(CParentPage* page, std::optional<std::string> password) {
    ParentAccessRecord record = page->AccessRecord();
    record.useAccount = 1;
    record.userName = kUser;
    record.password = std::move(password);
    page->TakeAccessRecord(record);
  }
  // The steps after the sheet, as the root node's Properties takes them.
  void Finish(const CLibrarySettingsSheet& sheet) {
    LibrarySheetOutcome outcome;
    outcome.applied = sheet.IsApplied() != FALSE;
    FinishLibraryProperties(session_, outcome);
  }
  // The requests nginx logged, read once the log has been still for a
  // moment (a check is over when Apply returns, its lines follow it).
  std::vector<AccessEntry> Requests() const { return nginx_.Log(SIZE_MAX, 1500); }
  // The check's requests since `from`: each for the test file; the Basic
  // user on every one that carries an account; the last one's status.
  static int CheckOutcome(const std::vector<AccessEntry>& requests, size_t from) {
    if (requests.size() <= from) return 0;
    for (size_t i = from; i < requests.size(); ++i) {
      const AccessEntry& r = requests[i];
      EXPECT_NE(r.request.find("GET /private/index/db.inf "), std::string::npos) << r.request;
      if (r.authorization != "-") {
        EXPECT_EQ(r.user, kUser);
      }
    }
    return requests.back().status;
  }
  // Key 3 of the primary parent's node in the library being edited.
  std::string StoredAddress() const {
    ComPtr<IWHSNode> node;
    CMBCSString text;
    if (FAILED(OpenNodePath(FALSE, librarySettings_.Get(), IID_IWHSNode, node.PutVoid(), {kParentSettingsNode, 1})) ||
        FAILED(GetMBCSStringAt(node.Get(), 3, &text)))
      return "";
    return text.GetBuffer() ? text.GetBuffer() : "";
  }
  // SVC's stored web password of the primary parent (S_FALSE: none).
  HRESULT StoredPassword(std::string* password) {
    On(B());
    const HRESULT hr = ReadParentWebPassword(WideToNarrow(kLibraryPath), 1, password);
    On(A());
    return hr;
  }
  static std::string Listing(const std::vector<AccessEntry>& requests) {
    std::string text;
    for (const auto& r : requests)
      text += r.connection + "|" + std::to_string(r.requests) + "|" + r.user + "|" + r.authorization + "|" +
              std::to_string(r.status) + "|" + r.request + "\n";
    return text;
  }
  std::string MessageTexts() const {
    std::string texts;
    for (const auto& shown : boxes_.shown) texts += Utf16ToCodePage(CP_ACP, shown.text) + "\n";
    return texts;
  }

  std::unique_ptr<TestDir> web_;
  NginxPeer nginx_;
  std::string site_;
  std::string library_;
  ItemsIndex fixture_;
  CLibraryDatabaseFiles files_;
  ComPtr<RecordingHost> host_ = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  ServiceSession* session_ = nullptr;
  ComPtr<IWHSNode> consoleSettings_, librarySettings_;
  ComPtr<IIndexSchedulesSet> schedules_;
  ScriptedMessageBoxes boxes_;
};

TEST_F(ParentPageAgainstNginx, TheServicesComputerChecksATypedPasswordAndKeepsItOutOfTheLibrary) {
  ASSERT_NO_FATAL_FAILURE(NewLibrary());
  // The key SVC keeps the password under.
  EXPECT_EQ(ParentWebSecretName(WideToNarrow(kLibraryPath), 1), "Tarnhold:Parent:l:\\lib:1:web");

  // A wrong password: SVC's check is refused by nginx, 537 under Apply, the
  // page stays and nothing is stored.
  auto sheet = Sheet();
  CParentPage* primary = sheet->PrimaryParent();
  TypeAddress(primary, site_);
  SetAccount(primary, kWrongPassword);
  ASSERT_TRUE(sheet->PressButton(ID_APPLY_NOW));
  ASSERT_EQ(boxes_.shown.size(), 1u) << MessageTexts();
  EXPECT_EQ(boxes_.shown[0].textId, UINT(IDS_WEBSITE_PARENT_UNREACHABLE));
  EXPECT_NE(boxes_.shown[0].text.find(u"primary"), std::u16string::npos);
  EXPECT_FALSE(sheet->Ended());
  EXPECT_EQ(StoredAddress(), "");
  EXPECT_EQ(sheet->GetActivePage(), primary);
  std::vector<AccessEntry> requests = Requests();
  EXPECT_EQ(CheckOutcome(requests, 0), 401) << Listing(requests) << hosttest::ReadFile(B().log);
  EXPECT_NE(std::find_if(requests.begin(), requests.end(), [](const AccessEntry& r) { return r.user == kUser; }),
            requests.end())
      << Listing(requests);
  std::string stored;
  EXPECT_EQ(StoredPassword(&stored), S_FALSE);

  // The right one passes without a word, and SVC keeps it.
  boxes_.shown.clear();
  SetAccount(primary, kRightPassword);
  ASSERT_TRUE(sheet->PressButton(ID_APPLY_NOW));
  EXPECT_TRUE(boxes_.shown.empty()) << MessageTexts();
  EXPECT_EQ(StoredAddress(), site_);
  const size_t wrong = requests.size();
  requests = Requests();
  EXPECT_EQ(CheckOutcome(requests, wrong), 200) << Listing(requests);
  EXPECT_EQ(requests.back().user, kUser);
  const size_t checked = requests.size();
  EXPECT_EQ(StoredPassword(&stored), S_OK);
  EXPECT_EQ(stored, kRightPassword);

  // Another setting changed, then OK: no second check.
  sheet->Integrity()->Notify(IDC_LIBRARY_LEVEL_HIGH, BN_CLICKED);
  ASSERT_TRUE(sheet->PressButton(IDOK));
  EXPECT_TRUE(sheet->Ended());
  EXPECT_TRUE(boxes_.shown.empty()) << MessageTexts();
  EXPECT_EQ(Requests().size(), checked) << Listing(Requests());
  // The library marked changed and committed.
  Finish(*sheet);
  sheet.reset();

  // Reopened: nothing to apply. The parent page touched with its values
  // as they were and applied, then only the integrity level changed: no
  // check either, the account's password was not typed in this sheet.
  sheet = Sheet();
  primary = sheet->PrimaryParent();
  EXPECT_EQ(primary->Controls().Text(IDC_PARENT_ADDRESS), NarrowToWide(site_));
  EXPECT_EQ(primary->AccessRecord().userName, kUser);
  EXPECT_FALSE(primary->AccessRecord().password.has_value());
  EXPECT_FALSE(sheet->PressButton(ID_APPLY_NOW));
  TypeAddress(primary, site_);
  ASSERT_TRUE(sheet->PressButton(ID_APPLY_NOW));
  EXPECT_TRUE(boxes_.shown.empty()) << MessageTexts();
  sheet->Integrity()->Notify(IDC_LIBRARY_LEVEL_NONE, BN_CLICKED);
  ASSERT_TRUE(sheet->PressButton(IDOK));
  EXPECT_TRUE(boxes_.shown.empty()) << MessageTexts();
  EXPECT_EQ(Requests().size(), checked) << Listing(Requests());
  Finish(*sheet);
  sheet.reset();
  EXPECT_EQ(StoredPassword(&stored), S_OK);
  EXPECT_EQ(stored, kRightPassword);

  // No generation of the library holds a password: each decompressed (its
  // 15-byte head skipped) holds the parent's address and no password.
  std::vector<std::string> generations;
  for (const auto& entry : fs::directory_iterator(library_ + "/index")) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 3 && name[0] == '0' && name.substr(name.size() - 3) == ".db") generations.push_back(entry.path());
  }
  std::sort(generations.begin(), generations.end());
  ASSERT_GE(generations.size(), 3u);  // the first, and the two commits
  for (const std::string& generation : generations) {
    SCOPED_TRACE(generation);
    const ToolRun plain = RunTool("tail -c +16 '" + generation + "' | bzip2 -dc");
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_FALSE(plain.out.empty());
    for (const std::string& password : {std::string(kRightPassword), std::string(kWrongPassword)}) {
      EXPECT_EQ(plain.out.find(password), std::string::npos);
      EXPECT_EQ(plain.out.find(Utf16Bytes(password)), std::string::npos);
    }
  }
  const ToolRun newest = RunTool("tail -c +16 '" + generations.back() + "' | bzip2 -dc");
  EXPECT_NE(newest.out.find(site_), std::string::npos);
}

TEST_F(ParentPageAgainstNginx, ANewAddressWithoutAPasswordDeletesTheSecretOnTheServicesComputer) {
  ASSERT_NO_FATAL_FAILURE(NewLibrary());
  // The password typed once and checked.
  auto sheet = Sheet();
  CParentPage* primary = sheet->PrimaryParent();
  TypeAddress(primary, site_);
  SetAccount(primary, kRightPassword);
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ASSERT_TRUE(sheet->Ended()) << MessageTexts();
  Finish(*sheet);
  sheet.reset();
  const std::vector<AccessEntry> requests = Requests();
  ASSERT_EQ(CheckOutcome(requests, 0), 200) << Listing(requests);
  std::string stored;
  ASSERT_EQ(StoredPassword(&stored), S_OK);
  EXPECT_EQ(stored, kRightPassword);
  // The store is sealed: its file does not hold the password as text.
  EXPECT_EQ(FilesHolding(B().root, kRightPassword), std::vector<std::string>{});

  // Another address and no password typed: no check, and the secret is
  // gone rather than sent to another server.
  sheet = Sheet();
  primary = sheet->PrimaryParent();
  TypeAddress(primary, site_ + "/other");
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ASSERT_TRUE(sheet->Ended()) << MessageTexts();
  EXPECT_TRUE(boxes_.shown.empty()) << MessageTexts();
  Finish(*sheet);
  sheet.reset();
  EXPECT_EQ(Requests().size(), requests.size()) << Listing(Requests());
  EXPECT_EQ(StoredPassword(&stored), S_FALSE);
  EXPECT_EQ(stored, "");
  EXPECT_EQ(FilesHolding(B().root, kRightPassword), std::vector<std::string>{});
  EXPECT_EQ(FilesHolding(A().root, kRightPassword), std::vector<std::string>{});
}

TEST_F(ParentPageAgainstNginx, UpdateNowAfterOkFetchesTheParentWithTheBasicUser) {
  // SVC's library Lib with the engine registered there, and its parent P
  // served by nginx under /private/.
  const std::string where = Scratch() + "/road";
  const ToolRun made =
      Tool(B(), std::string("/bin/bash '") + MAKE_LIBRARY_SCRIPT + "' '" + BUILD_TREE + "' '" + where + "'");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  fs::create_directory_symlink(where + "/srv/P", *web_ / "www/private/P");
  const std::string library = where + "/Lib";
  ASSERT_FALSE(fs::exists(library + "/pkgA"));
  ASSERT_NO_FATAL_FAILURE(OpenSession(NarrowToWide(library)));

  // The primary parent becomes the website, with the account and its
  // password; the check passes.
  auto sheet = Sheet();
  CParentPage* primary = sheet->PrimaryParent();
  primary->Controls().CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_WEBSITE);
  primary->Notify(IDC_PARENT_WEBSITE, BN_CLICKED);
  TypeAddress(primary, site_ + "/P");
  SetAccount(primary, kRightPassword);
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ASSERT_TRUE(sheet->Ended()) << MessageTexts() << hosttest::ReadFile(B().log);
  EXPECT_TRUE(boxes_.shown.empty()) << MessageTexts();
  Finish(*sheet);
  sheet.reset();
  const size_t checked = Requests().size();
  ASSERT_GT(checked, 0u);

  // Update now: SVC's engine takes the password from its store.
  EXPECT_EQ(session_->DownloadFromParent(), S_OK) << hosttest::ReadFile(B().log);
  const std::vector<AccessEntry> requests = Requests();
  ASSERT_GT(requests.size(), checked) << Listing(requests);
  bool fetched = false;
  for (size_t i = checked; i < requests.size(); ++i) {
    if (requests[i].authorization != "-") {
      EXPECT_EQ(requests[i].user, kUser) << requests[i].request;
    }
    fetched = fetched || (requests[i].status == 200 && requests[i].user == kUser &&
                          requests[i].request.find("/private/P/") != std::string::npos);
  }
  EXPECT_TRUE(fetched) << Listing(requests);
  const ToolRun diff = RunTool("diff -r '" + where + "/srv/P/pkgA' '" + library + "/pkgA'");
  EXPECT_EQ(diff.exitCode, 0) << diff.out;
}

}  // namespace
