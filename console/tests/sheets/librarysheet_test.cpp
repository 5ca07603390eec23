// The library sheet: its page sets, the General page, the two parent pages
// with their keys 1 to 16 and their checks, and the integrity page, driven
// as models (the sheet started without a view) on settings nodes built
// here, with a website check of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/core/snapinitem.h"
#include "console/res/strings.h"
#include "storage/tests/fixtures.h"
#include "console/wizards/library/librarysheet.h"
#include "scheduler/interfaces.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringbuffers.h"

namespace {

const int kAnchor = 0;
HINSTANCE Module() { return UiModuleOf(&kAnchor); }

std::string TextAt(IWHSNode* node, LONG key) {
  CMBCSString text;
  if (FAILED(GetMBCSStringAt(node, key, &text))) return "<none>";
  return text.GetBuffer() ? text.GetBuffer() : "";
}
// The ASSERT ends only this helper when it fails; the calling test goes on and fails at its own
// checks.
void SetTextAt(IWHSNode* node, LONG key, const char* text) {
  ASSERT_EQ(SetMBCSStringAt(node, key, CMBCSString(text)), S_OK);
}
WORD WordAt(IWHSNode* node, LONG key) {
  // 0xEEEE stays in place when the child is missing or its data is not read as 16 bits. The
  // largest word stored in these tests is 8080, so the marker cannot be mistaken for a stored
  // value.
  WORD value = 0xEEEE;
  ComPtr<IRHSNode> child;
  ComPtr<IRHSNodeData> data;
  if (SUCCEEDED(node->GetChild(key, IID_IRHSNode, child.PutVoid())) &&
      SUCCEEDED(child->GetData(IID_IRHSNodeData, data.PutVoid())))
    data->GetU16(&value);
  return value;
}
BYTE ByteAt(IWHSNode* node, LONG key) {
  // 0xEE is the marker for a key that is missing or not read as a byte. Parent types run from 0 to
  // 3 here, so a result of 0xEE for key 1 means that no type was written.
  BYTE value = 0xEE;
  ComPtr<IRHSNode> child;
  ComPtr<IRHSNodeData> data;
  if (SUCCEEDED(node->GetChild(key, IID_IRHSNode, child.PutVoid())) &&
      SUCCEEDED(child->GetData(IID_IRHSNodeData, data.PutVoid())))
    data->GetU08(&value);
  return value;
}
std::u16string Text16At(IWHSNode* node, LONG key) {
  WCHAR buffer[512] = {};
  ULONG length = 0;
  if (FAILED(GetNodePathValue(node, HSGetString16(buffer, 512, &length), {key}))) return u"<none>";
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// The parents' controls.
constexpr int kParentControls[] = {IDC_PARENT_CD,      IDC_PARENT_UNC,     IDC_PARENT_WEBSITE,    IDC_PARENT_UNC_PATH,
                                   IDC_PARENT_BROWSE,  IDC_PARENT_ADDRESS, IDC_PARENT_SET_ACCESS, IDC_PARENT_CD_DRIVE};

// Returns the id of the checked parent radio button, or 0 when none of the three is checked.
int CheckedRadio(CParentPage* page) {
  for (int id : {IDC_PARENT_WEBSITE, IDC_PARENT_UNC, IDC_PARENT_CD})
    if (page->Controls().Check(id) == BST_CHECKED) return id;
  return 0;
}

// The sheet runs without a window on two bare settings nodes: console holds the path, the services
// computer and the CD drive, library holds the parents and the integrity levels. The two callbacks
// given to the sheet record their calls in the vectors below, so a test can check what would have
// gone to the website and to the password store.
class LibrarySheetTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_EQ(SetNodePathValue(console.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"\\\\srv\\Lib")), {1}),
              S_OK);
    // Key 2 is the services computer. The website check is handed this name, which is why tests
    // expect SRV in checkComputers.
    ASSERT_EQ(SetNodePathValue(console.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"SRV")), {2}), S_OK);
  }
  // The parent settings node n (made when missing).
  ComPtr<IWHSNode> Parent(LONG n) {
    ComPtr<IWHSNode> node;
    // TRUE makes the missing nodes, so even a call meant for reading creates the parent. A test
    // about a missing parent must open the path with FALSE instead. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    EXPECT_EQ(OpenNodePath(TRUE, library.Get(), IID_IWHSNode, node.PutVoid(), {kParentSettingsNode, n}), S_OK);
    return node;
  }
  // Takes the nodes that console and library hold at the time of the call. A test that replaces
  // library with a new node must do so before it builds the context, or the sheet would work on
  // the old one. pageSet keeps its default, with which the General, parent and integrity pages are
  // all present.
  LibrarySheetContext Context(BOOL editing = TRUE) {
    LibrarySheetContext context;
    context.caption = u"Library Properties";
    context.editing = editing;
    context.consoleSettings = console.Get();
    context.librarySettings = library.Get();
    context.suggestions = suggestions;
    context.libraryOpen = TRUE;
    context.module = Module();
    return context;
  }
  std::unique_ptr<CLibrarySettingsSheet> Sheet(const LibrarySheetContext& context) {
    // Both callbacks capture the fixture, so the sheet must not outlive it; each test keeps the
    // sheet in a local variable.
    auto sheet = std::make_unique<CLibrarySettingsSheet>(
        context, [this](const ParentConnection& connection, const std::u16string& computer) {
          checks.push_back(connection.address);
          checkComputers.push_back(computer);
          checkPasswords.push_back(connection.password);
          // Read when the check runs and not when the sheet is built, so checkAnswer may be set at
          // any time before the button is pressed.
          return checkAnswer;
        },
        [this](LONG slot, LONG kind, const std::string& password) {
          // One line for each call: slot, kind, password. A password typed for the secondary
          // parent gives "2 web TypedSecret"; an empty password, which deletes the stored one,
          // gives "2 web " with its final blank.
          secrets.push_back(std::to_string(slot) + (kind == kSSParentWebPassword ? " web " : " proxy ") + password);
          return S_OK;
        });
    // Start loads the pages from the nodes without a view, after which their controls can be read
    // and set.
    sheet->Start();
    return sheet;
  }
  // A folder that holds a library's probe file, as a path of the C: drive.
  std::string ParentLibrary(const char* name) {
    // For the name Parent the probe file is drives/c/Parent/index/db.inf under the test root, and
    // the path handed back is C:\Parent.
    const std::filesystem::path folder = std::filesystem::path(Root()) / "drives" / "c" / name / "index";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "db.inf") << "[Library]\n";
    return std::string("C:\\") + name;
  }

  ComPtr<IWHSNode> console = NewNode();
  ComPtr<IWHSNode> library = NewNode();
  std::vector<std::u16string> suggestions;
  std::vector<std::string> checks;
  std::vector<std::u16string> checkComputers;
  std::vector<std::string> checkPasswords;
  std::vector<std::string> secrets;
  // The answer of the website check. It succeeds unless a test sets a failure.
  HRESULT checkAnswer = S_OK;
  ScriptedMessageBoxes boxes;
};

// ---- Page sets -------------------------------------------------------------------

TEST_F(LibrarySheetTest, LibrarySheetPageSets) {
  // Each set is a bit mask: page number 1 gives 0x6, the bits of both parents, while 2 gives 0x4,
  // the secondary parent alone. General is there in every row, even where bit 0x1 is clear, and
  // the integrity page comes with 0x1. A closed library leaves General alone, although its mask is
  // 0xFFFF.
  const struct {
    int pageNumber;
    BOOL open;
    DWORD set;
    std::vector<UINT> templates;
  } kCases[] = {
      {-1, TRUE, 0xFFFF, {IDD_LIBRARY_GENERAL, IDD_PARENT, IDD_PARENT, IDD_LIBRARY_INTEGRITY}},
      {1, TRUE, 0x6, {IDD_LIBRARY_GENERAL, IDD_PARENT, IDD_PARENT}},
      {2, TRUE, 0x4, {IDD_LIBRARY_GENERAL, IDD_PARENT}},
      {3, TRUE, 0x8, {IDD_LIBRARY_GENERAL}},  // with the update schedules
      {0, TRUE, 0x1, {IDD_LIBRARY_GENERAL, IDD_LIBRARY_INTEGRITY}},
      {-1, FALSE, 0xFFFF, {IDD_LIBRARY_GENERAL}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pageNumber);
    EXPECT_EQ(LibraryPageSet(c.pageNumber), c.set);
    LibrarySheetContext context = Context();
    context.pageSet = LibraryPageSet(c.pageNumber);
    context.libraryOpen = c.open;
    auto sheet = Sheet(context);
    std::vector<UINT> templates;
    for (int i = 0; i < sheet->GetPageCount(); ++i) templates.push_back(sheet->GetPage(i)->TemplateId());
    EXPECT_EQ(templates, c.templates);
    // The static list is worked out from the context alone and must match the pages of the started
    // sheet, in the same order.
    EXPECT_EQ(CLibrarySettingsSheet::PageTemplates(context), c.templates);
  }
  // The tabs of the parents.
  auto sheet = Sheet(Context());
  EXPECT_EQ(sheet->PrimaryParent()->Title(), u"Primary parent");
  EXPECT_EQ(sheet->SecondaryParent()->Title(), u"Secondary parent");
  EXPECT_EQ(sheet->General()->Title(), u"General");
}

// ---- Loading the parents ----------------------------------------------------------------

TEST_F(LibrarySheetTest, ParentPageLoadsTheStoredTypesDepartureKey3WithoutKey1) {
  // The same stored type can give different radio buttons on the two pages. Type 0 selects Website
  // on the primary page but the CD button, labelled None, on the secondary one; types 1, 2 and 3
  // select the same button on both.
  const struct {
    int storedType;  // -1: no key 1
    int primaryRadio, secondaryRadio;
    std::u16string shownAddress;
  } kCases[] = {
      {0, IDC_PARENT_WEBSITE, IDC_PARENT_CD, u"http://parent.example"},
      {1, IDC_PARENT_CD, IDC_PARENT_CD, u"http://parent.example"},
      {2, IDC_PARENT_UNC, IDC_PARENT_UNC, u"http://parent.example"},
      {3, IDC_PARENT_WEBSITE, IDC_PARENT_WEBSITE, u"http://parent.example"},
      // Key 3 is shown even without key 1 (where a missing key 1 used to
      // hide it, and OK then wrote the empty address over it).
      {-1, IDC_PARENT_WEBSITE, IDC_PARENT_WEBSITE, u"http://parent.example"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.storedType);
    // A new node for each row, so that the row without key 1 does not find the type stored by the
    // row before it.
    library = NewNode();
    // Both parents get identical data, so a difference between the radio buttons comes from the
    // page and not from the settings.
    for (LONG n : {1, 2}) {
      ComPtr<IWHSNode> parent = Parent(n);
      if (c.storedType >= 0) {
        ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU08(BYTE(c.storedType)), {1}), S_OK);
      }
      SetTextAt(parent.Get(), 3, "http://parent.example");
    }
    auto sheet = Sheet(Context());
    EXPECT_EQ(CheckedRadio(sheet->PrimaryParent()), c.primaryRadio);
    EXPECT_EQ(CheckedRadio(sheet->SecondaryParent()), c.secondaryRadio);
    // The address is loaded whatever the type is, so it is still there when the person switches to
    // Website.
    EXPECT_EQ(sheet->PrimaryParent()->Controls().Text(IDC_PARENT_ADDRESS), c.shownAddress);
  }
}

TEST_F(LibrarySheetTest, ParentPageControlsOfEachPage) {
  // No parent node exists here, so the texts and hidden controls come from the pages themselves.
  // Both use one template: the primary page hides the CD button, and the secondary page shows it
  // with a new label.
  auto sheet = Sheet(Context());
  CDialogControls& primary = sheet->PrimaryParent()->Controls();
  CDialogControls& secondary = sheet->SecondaryParent()->Controls();
  EXPECT_EQ(primary.Text(IDC_PARENT_PROMPT), u"Select the default parent for this library.");
  EXPECT_FALSE(primary.Shown(IDC_PARENT_CD));
  EXPECT_EQ(secondary.Text(IDC_PARENT_PROMPT), u"Select an alternative parent for this library.");
  EXPECT_TRUE(secondary.Shown(IDC_PARENT_CD));
  EXPECT_EQ(secondary.Text(IDC_PARENT_CD), u"&None");
  EXPECT_FALSE(secondary.Shown(IDC_PARENT_CD_DRIVE));
}

// ---- The General page ---------------------------------------------------------------------

TEST_F(LibrarySheetTest, LibrarySheetGeneralPageFillsTheServerUntilTheComputerIsTyped) {
  // Not editing, because the library path is read-only while the library is being edited.
  auto sheet = Sheet(Context(FALSE));
  CLibraryGeneralPage* general = sheet->General();
  CDialogControls& c = general->Controls();
  // Setting the text counts as typing: the page reacts to it with no separate Notify. The server
  // is the part between the two leading backslashes and the next one, here NEWSRV.
  c.SetText(IDC_GENERAL_LIBRARY_PATH, u"\\\\NEWSRV\\Lib");
  EXPECT_EQ(c.Text(IDC_GENERAL_SERVICES_COMPUTER), u"NEWSRV");
  c.SetText(IDC_GENERAL_LIBRARY_PATH, u"\\\\OTHER\\Lib");
  EXPECT_EQ(c.Text(IDC_GENERAL_SERVICES_COMPUTER), u"OTHER");
  c.SetText(IDC_GENERAL_LIBRARY_PATH, u"not a UNC path");
  // No server can be taken from this text, so the last one found stays instead of being cleared.
  EXPECT_EQ(c.Text(IDC_GENERAL_SERVICES_COMPUTER), u"OTHER");
  // Typed by the person: the path no longer fills it.
  c.SetText(IDC_GENERAL_SERVICES_COMPUTER, u"SERVICES");
  c.SetText(IDC_GENERAL_LIBRARY_PATH, u"\\\\THIRD\\Lib");
  EXPECT_EQ(c.Text(IDC_GENERAL_SERVICES_COMPUTER), u"SERVICES");
  EXPECT_TRUE(general->Changed());
}

TEST_F(LibrarySheetTest, LibrarySheetGeneralPageStoresThePathWithoutTrailingBackslashAndBlank) {
  auto sheet = Sheet(Context(FALSE));
  sheet->General()->Controls().SetText(IDC_GENERAL_LIBRARY_PATH, u"\\\\srv\\Other\\ ");
  ASSERT_TRUE(sheet->PressButton(IDOK));
  EXPECT_EQ(sheet->Result(), IDOK);
  EXPECT_EQ(Text16At(console.Get(), 1), u"\\\\srv\\Other");
  // The fixture stored SRV in capitals; the lower-case srv shows that the computer was filled
  // again from the typed path and then stored.
  EXPECT_EQ(Text16At(console.Get(), 2), u"srv");
  EXPECT_TRUE(sheet->GeneralChanged());
  // Blanks and tabs go from both ends, then the final slash or backslash. For the second row the
  // blank is removed first, which brings the slash to the end where it can be removed too. An
  // empty path stays empty.
  const struct {
    const char16_t* typed;
    const char16_t* stored;
  } kCases[] = {{u"\\\\a\\b\\", u"\\\\a\\b"}, {u"\\\\a\\b/ ", u"\\\\a\\b"}, {u" C:\\Lib \t", u"C:\\Lib"}, {u"", u""}};
  for (const auto& c : kCases) EXPECT_EQ(CLibraryGeneralPage::NormalisePath(c.typed), c.stored) << WideToNarrow(c.typed);
}

TEST_F(LibrarySheetTest, LibrarySheetGeneralPageUpgradeBoxOnlyForTheOldFormat) {
  for (BOOL old : {FALSE, TRUE}) {
    LibrarySheetContext context = Context();
    context.oldFormat = old;
    auto sheet = Sheet(context);
    CDialogControls& c = sheet->General()->Controls();
    EXPECT_EQ(c.Shown(IDC_GENERAL_UPGRADE), old != FALSE);
    EXPECT_EQ(c.Shown(IDC_GENERAL_UPGRADE_NOTE), old != FALSE);
    // Without the old format the box is hidden, so there is nothing to tick and the rest applies
    // to the old format alone.
    if (!old) continue;
    c.SetCheck(IDC_GENERAL_UPGRADE, BST_CHECKED);
    // SetCheck changes the box alone; the click has to be reported with Notify, as a window would
    // do it.
    sheet->General()->Notify(IDC_GENERAL_UPGRADE, BN_CLICKED);
    ASSERT_TRUE(sheet->PressButton(IDOK));
    EXPECT_TRUE(sheet->UpgradeRequested());
    // The path was not touched: asking for the upgrade is enough to count as a change of the
    // General page.
    EXPECT_TRUE(sheet->GeneralChanged());
  }
}

TEST_F(LibrarySheetTest, ParentPageControlsFollowTheEditState) {
  {
    ComPtr<IWHSNode> parent = Parent(1);
    // Type 2 is the UNC path, so the primary page starts with that button chosen. The secondary
    // parent gets no node and starts at None.
    ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU08(2), {1}), S_OK);
  }
  for (BOOL editing : {FALSE, TRUE}) {
    SCOPED_TRACE(editing);
    auto sheet = Sheet(Context(editing));
    // The path is locked in edit mode, while the services computer can be typed in both states.
    EXPECT_EQ(sheet->General()->Controls().ReadOnly(IDC_GENERAL_LIBRARY_PATH), editing != FALSE);
    EXPECT_FALSE(sheet->General()->Controls().ReadOnly(IDC_GENERAL_SERVICES_COMPUTER));
    CDialogControls& primary = sheet->PrimaryParent()->Controls();
    if (!editing) {
      // Out of edit mode every parent control is off, whichever type is stored.
      for (int id : kParentControls) EXPECT_FALSE(primary.Enabled(id)) << id;
      for (int id : kParentControls) EXPECT_FALSE(sheet->SecondaryParent()->Controls().Enabled(id)) << id;
      continue;
    }
    // UNC path chosen: its edit and Browse; then Website: the address and
    // Set access.
    EXPECT_TRUE(primary.Enabled(IDC_PARENT_UNC_PATH));
    EXPECT_TRUE(primary.Enabled(IDC_PARENT_BROWSE));
    EXPECT_FALSE(primary.Enabled(IDC_PARENT_ADDRESS));
    EXPECT_FALSE(primary.Enabled(IDC_PARENT_SET_ACCESS));
    // CheckRadio clears the whole group from the first id to the second and checks the third.
    // Notify must follow, because it is the click that makes the page enable the matching
    // controls.
    primary.CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_WEBSITE);
    sheet->PrimaryParent()->Notify(IDC_PARENT_WEBSITE, BN_CLICKED);
    EXPECT_FALSE(primary.Enabled(IDC_PARENT_UNC_PATH));
    EXPECT_FALSE(primary.Enabled(IDC_PARENT_BROWSE));
    EXPECT_TRUE(primary.Enabled(IDC_PARENT_ADDRESS));
    EXPECT_TRUE(primary.Enabled(IDC_PARENT_SET_ACCESS));
    EXPECT_TRUE(sheet->PrimaryParent()->IsModified());
    // "&None" of the secondary page.
    CDialogControls& secondary = sheet->SecondaryParent()->Controls();
    // With None chosen neither the address nor the UNC path applies, so both stay disabled
    // although the library is being edited.
    EXPECT_EQ(CheckedRadio(sheet->SecondaryParent()), IDC_PARENT_CD);
    EXPECT_FALSE(secondary.Enabled(IDC_PARENT_ADDRESS));
    EXPECT_FALSE(secondary.Enabled(IDC_PARENT_UNC_PATH));
  }
}

// ---- Parent values -----------------------------------------------------------------------

TEST_F(LibrarySheetTest, ParentPageStoresTheUncPathWithAFinalBackslash) {
  // The probe file makes the folder pass as a library, so the reachability check stays quiet and
  // no message box is expected.
  const std::string path = ParentLibrary("Parent");
  // The node must exist beforehand, since a parent page without a node stores nothing.
  Parent(1);
  auto sheet = Sheet(Context());
  // The page has to be shown once: a parent page that was never active leaves its node alone on
  // OK.
  ASSERT_TRUE(sheet->ChooseTab(1));
  CParentPage* primary = sheet->PrimaryParent();
  primary->Controls().CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_UNC);
  primary->Notify(IDC_PARENT_UNC, BN_CLICKED);
  primary->Controls().SetText(IDC_PARENT_UNC_PATH, NarrowToWide(path + "\\\\ "));
  ASSERT_TRUE(sheet->PressButton(IDOK));
  EXPECT_EQ(sheet->Result(), IDOK);
  EXPECT_TRUE(boxes.shown.empty());
  ComPtr<IWHSNode> stored = Parent(1);
  EXPECT_EQ(ByteAt(stored.Get(), 1), 2);
  EXPECT_EQ(TextAt(stored.Get(), 2), path + "\\");
}

TEST_F(LibrarySheetTest, ParentPageUncCheckMessagesUnderApplyAndOk) {
  // The UNC path is left empty in each row, so the check fails. Apply can only report it, and the
  // sheet stays open. OK asks whether to correct the settings: Yes keeps the sheet open, No stores
  // them and ends it.
  const struct {
    bool apply;
    int answer;
    UINT text;
    bool ended;
  } kCases[] = {
      {true, IDOK, IDS_UNC_PARENT_UNREACHABLE, false},
      {false, IDYES, IDS_UNC_PARENT_UNREACHABLE_ASK, false},  // Yes: correct the settings
      {false, IDNO, IDS_UNC_PARENT_UNREACHABLE_ASK, true},    // No: keep them
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // A set of boxes for each row, so that the count of shown messages starts at zero. The answer
    // has to be queued before the button is pressed.
    ScriptedMessageBoxes messages;
    messages.Answer(c.answer);
    library = NewNode();
    Parent(1);
    auto sheet = Sheet(Context());
    ASSERT_TRUE(sheet->ChooseTab(1));
    CParentPage* primary = sheet->PrimaryParent();
    primary->Controls().CheckRadio(IDC_PARENT_UNC, IDC_PARENT_CD, IDC_PARENT_UNC);
    primary->Notify(IDC_PARENT_UNC, BN_CLICKED);
    ASSERT_TRUE(sheet->PressButton(c.apply ? ID_APPLY_NOW : IDOK));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].textId, c.text);
    EXPECT_NE(messages.shown[0].text.find(u"primary"), std::u16string::npos);
    EXPECT_EQ(messages.shown[0].caption, u"Vesk Library");
    // The mask leaves only the button set of the box, so icon flags do not disturb the comparison.
    EXPECT_EQ(messages.shown[0].type & MB_TYPEMASK, UINT(c.apply ? MB_OK : MB_YESNO));
    EXPECT_EQ(sheet->Ended(), c.ended);
    // Type 2 is written when the person keeps the settings. Otherwise key 1 is still missing and
    // ByteAt gives its marker 0xEE.
    EXPECT_EQ(ByteAt(Parent(1).Get(), 1), c.ended ? 2 : 0xEE);
    if (!c.ended) {
      // The page with the failed check stays in front, so the person can correct it there.
      EXPECT_EQ(sheet->GetActivePage(), primary);
    }
  }
}

TEST_F(LibrarySheetTest, ParentPageAppendsAnUnlistedAddressOnce) {
  suggestions = {u"http://one.example", u"http://two.example"};
  const struct {
    const char* stored;
    int entries;
  } kCases[] = {{"HTTP://ONE.example", 2}, {"http://three.example", 3}, {"", 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    library = NewNode();
    SetTextAt(Parent(1).Get(), 3, c.stored);
    auto sheet = Sheet(Context());
    CDialogControls& primary = sheet->PrimaryParent()->Controls();
    EXPECT_EQ(primary.Count(IDC_PARENT_ADDRESS), c.entries);
    // The first suggestion keeps its place, so an added address does not push the list down.
    EXPECT_EQ(primary.ItemText(IDC_PARENT_ADDRESS, 0), u"http://one.example");
    // The edit field shows the address as it was stored, capitals included, even when the list
    // already has it in another spelling.
    EXPECT_EQ(primary.Text(IDC_PARENT_ADDRESS), NarrowToWide(c.stored));
  }
}

TEST_F(LibrarySheetTest, ParentPageKeysOneToSixteenRoundTripWithoutThePasswords) {
  ComPtr<IWHSNode> parent = Parent(2);
  ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU08(3), {1}), S_OK);
  SetTextAt(parent.Get(), 2, "\\\\srv\\parent\\");
  SetTextAt(parent.Get(), 3, "http://parent.example/lib");
  SetTextAt(parent.Get(), 5, "webuser");
  // Both stored passwords end in the same words, so one search of the saved bytes further down
  // finds either of them.
  SetTextAt(parent.Get(), 6, "WebSecretSentinel");
  SetTextAt(parent.Get(), 8, "proxy.example");
  SetTextAt(parent.Get(), 11, "proxyuser");
  SetTextAt(parent.Get(), 12, "ProxySecretSentinel");
  SetTextAt(parent.Get(), 16, "http://proxy.example/script.pac");
  // Pairs of key and value for the 16-bit settings. Key 9 is the proxy port and key 15 the use of
  // a configuration script; both are read back through the connection as well.
  const std::pair<LONG, WORD> words[] = {{4, 1}, {7, 1}, {9, 8080}, {10, 1}, {14, 0}, {15, 1}};
  for (const auto& [key, value] : words) ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU16(value), {key}), S_OK);
  // The CD drive is kept in the console settings and not under the parent, so it is checked on the
  // other node.
  ASSERT_EQ(SetNodePathValue(console.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"D:")), {7}), S_OK);

  auto sheet = Sheet(Context());
  CParentPage* secondary = sheet->SecondaryParent();
  EXPECT_EQ(secondary->Connection().address, "http://parent.example/lib");
  EXPECT_EQ(secondary->Connection().proxyPort, 8080);
  // The stored passwords are never read into the page.
  EXPECT_EQ(secondary->Connection().password, "");
  EXPECT_EQ(secondary->Connection().proxyPassword, "");
  // Showing the page is what makes OK write it back; without this the node would stay unchanged
  // and the round trip would prove nothing.
  ASSERT_TRUE(sheet->ChooseTab(2));
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ASSERT_EQ(sheet->Result(), IDOK);
  EXPECT_TRUE(checks.empty());  // nothing of the website changed

  ComPtr<IWHSNode> stored = Parent(2);
  EXPECT_EQ(ByteAt(stored.Get(), 1), 3);
  EXPECT_EQ(TextAt(stored.Get(), 2), "\\\\srv\\parent\\");
  EXPECT_EQ(TextAt(stored.Get(), 3), "http://parent.example/lib");
  EXPECT_EQ(TextAt(stored.Get(), 5), "webuser");
  // A password was stored here before the sheet was opened. Writing the page replaces it with an
  // empty text, and key 12 likewise.
  EXPECT_EQ(TextAt(stored.Get(), 6), "");
  EXPECT_EQ(TextAt(stored.Get(), 8), "proxy.example");
  EXPECT_EQ(TextAt(stored.Get(), 11), "proxyuser");
  EXPECT_EQ(TextAt(stored.Get(), 12), "");
  EXPECT_EQ(TextAt(stored.Get(), 16), "http://proxy.example/script.pac");
  for (const auto& [key, value] : words) EXPECT_EQ(WordAt(stored.Get(), key), value) << key;
  EXPECT_EQ(Text16At(console.Get(), 7), u"D:");
  // The whole settings tree is searched in its saved form, which would also reveal a password kept
  // under a key the test does not name.
  const Bytes bytes = ObjectForm(library.Get());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("SecretSentinel"), std::string::npos);

  // Read back by a new sheet: the same values.
  auto again = Sheet(Context());
  const ParentConnection& read = again->SecondaryParent()->Connection();
  EXPECT_EQ(read.userName, "webuser");
  EXPECT_EQ(read.proxyAddress, "proxy.example");
  EXPECT_EQ(read.configScript, 1);
  EXPECT_EQ(read.configScriptAddress, "http://proxy.example/script.pac");
  EXPECT_EQ(again->SecondaryParent()->UncPath(), "\\\\srv\\parent\\");
}

TEST_F(LibrarySheetTest, ParentPageNeverShownLeavesItsNodeAsItWasDeparture) {
  ComPtr<IWHSNode> parent = Parent(1);
  // No key 1: a page that never was shown must not write a type, nor an
  // empty address over key 3.
  SetTextAt(parent.Get(), 3, "http://parent.example");
  SetTextAt(parent.Get(), 6, "KeptAsItWas");
  ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU16(7), {9}), S_OK);
  // The saved form of the whole node is compared, so a change to any key is noticed, not just to
  // those read one by one below.
  const Bytes before = ObjectForm(parent.Get());
  auto sheet = Sheet(Context());
  // OK without ChooseTab: General is the page in front, and the parent pages were loaded but never
  // shown.
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ASSERT_EQ(sheet->Result(), IDOK);
  // The integrity page wrote keys 9 and 10 of the library settings node,
  // not of the parent node.
  EXPECT_EQ(ObjectForm(Parent(1).Get()), before);
  EXPECT_EQ(TextAt(Parent(1).Get(), 3), "http://parent.example");
  EXPECT_EQ(ByteAt(Parent(1).Get(), 1), 0xEE);
  // A page that was shown would have cleared this password, so its survival proves that the node
  // was not written at all.
  EXPECT_EQ(TextAt(Parent(1).Get(), 6), "KeptAsItWas");
}

TEST_F(LibrarySheetTest, ParentPageWithoutANodeWritesNothing) {
  // Parent is not called anywhere in this test, because it would create the node whose absence is
  // being checked.
  auto sheet = Sheet(Context());
  ASSERT_TRUE(sheet->ChooseTab(1));
  ASSERT_TRUE(sheet->ChooseTab(2));
  ASSERT_TRUE(sheet->PressButton(IDOK));
  ASSERT_EQ(sheet->Result(), IDOK);
  ComPtr<IWHSNode> parents;
  // FALSE opens the path without making it, so a failure means that OK did not create the parents'
  // node.
  EXPECT_NE(OpenNodePath(FALSE, library.Get(), IID_IWHSNode, parents.PutVoid(), {kParentSettingsNode}), S_OK);
  // Without a parent node the CD drive is not stored in the console settings either.
  EXPECT_EQ(Text16At(console.Get(), 7), u"<none>");
}

TEST_F(LibrarySheetTest, ParentPageWebsiteCheckRunsOnlyForAChangeItCanCheckDeparture) {
  // A failing answer in the unchanged row would block Apply if the check ran, so the row passes
  // only when it is skipped. The last row does the same for an address that goes with an account.
  const struct {
    const char* name;
    bool changeAddress;
    WORD useAccount;
    HRESULT answer;
    size_t checks;
    bool applied;
  } kCases[] = {
      {"unchanged", false, 0, E_FAIL, 0, true},
      {"changed, reachable", true, 0, S_OK, 1, true},
      {"changed, unreachable", true, 0, E_FAIL, 1, false},
      // The password lives on the services computer: not checked here.
      {"changed, with an account", true, 1, E_FAIL, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedMessageBoxes messages;
    // Each row starts from a Website parent with the old address, and key 4 says whether an
    // account is used.
    library = NewNode();
    checks.clear();
    checkAnswer = c.answer;
    ComPtr<IWHSNode> parent = Parent(1);
    ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU08(3), {1}), S_OK);
    SetTextAt(parent.Get(), 3, "http://old.example");
    ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU16(c.useAccount), {4}), S_OK);
    auto sheet = Sheet(Context());
    ASSERT_TRUE(sheet->ChooseTab(1));
    CParentPage* primary = sheet->PrimaryParent();
    if (c.changeAddress) primary->Controls().SetText(IDC_PARENT_ADDRESS, u"http://new.example");
    // The edit is reported in every row, the unchanged one included. The check must therefore
    // depend on comparing the values and not on the fact that a notification came.
    primary->Notify(IDC_PARENT_ADDRESS, CBN_EDITCHANGE);
    ASSERT_TRUE(sheet->PressButton(ID_APPLY_NOW));
    EXPECT_EQ(checks.size(), c.checks);
    if (!checks.empty()) {
      EXPECT_EQ(checks[0], "http://new.example");
      EXPECT_EQ(checkComputers[0], u"SRV");
    }
    EXPECT_EQ(messages.shown.size(), c.applied ? 0u : 1u);
    if (!c.applied) {
      EXPECT_EQ(messages.shown[0].textId, UINT(IDS_WEBSITE_PARENT_UNREACHABLE));
    }
    // A refused Apply must leave the old address in the node; the new one is stored only when the
    // row applies and the address was changed.
    EXPECT_EQ(TextAt(Parent(1).Get(), 3), c.applied && c.changeAddress ? "http://new.example" : "http://old.example");
  }
}

TEST_F(LibrarySheetTest, ParentPagePasswordsGoToTheServicesComputerOnlyDeparture) {
  using Secrets = std::vector<std::string>;
  // An optional without a value means that no password was typed, which is different from an empty
  // one. A typed password gives a single call and no separate deletion before it. Changing the
  // address or the user concerns the web password alone; no proxy call is expected.
  const struct {
    const char* name;
    const char16_t* address;  // null: unchanged
    const char* user;         // null: unchanged
    std::optional<std::string> web, proxy;
    Secrets sent;
    size_t checks;
  } kCases[] = {
      {"nothing changed", nullptr, nullptr, std::nullopt, std::nullopt, {}, 0},
      // Another server or account: the old secret is deleted.
      {"address changed", u"http://new.example", nullptr, std::nullopt, std::nullopt, {"2 web "}, 0},
      {"user changed", nullptr, "other", std::nullopt, std::nullopt, {"2 web "}, 0},
      // A typed password replaces it, and lets the check run.
      {"address and password", u"http://new.example", nullptr, "TypedSecret", std::nullopt, {"2 web TypedSecret"}, 1},
      {"proxy password", nullptr, nullptr, std::nullopt, "ProxySecret", {"2 proxy ProxySecret"}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    library = NewNode();
    secrets.clear();
    checks.clear();
    checkPasswords.clear();
    ComPtr<IWHSNode> parent = Parent(2);
    ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU08(3), {1}), S_OK);
    SetTextAt(parent.Get(), 3, "http://old.example");
    // Key 4 set to 1 means that an account is used. The check is then skipped unless a password
    // was typed, which is why four rows expect 0 checks and one expects 1.
    ASSERT_EQ(SetNodePathValue(parent.Get(), HSSetU16(1), {4}), S_OK);
    SetTextAt(parent.Get(), 5, "user");
    auto sheet = Sheet(Context());
    ASSERT_TRUE(sheet->ChooseTab(2));
    CParentPage* secondary = sheet->SecondaryParent();
    if (c.address) secondary->Controls().SetText(IDC_PARENT_ADDRESS, c.address);
    // What the access dialog hands back on OK: the page takes its values.
    ParentAccessRecord record = secondary->AccessRecord();
    // The page cannot offer a password it never read, so the record says unchanged until the
    // person types one.
    EXPECT_FALSE(record.password.has_value());
    EXPECT_EQ(record.userName, "user");
    if (c.user) record.userName = c.user;
    record.password = c.web;
    record.proxyPassword = c.proxy;
    // The record goes to the page directly, so the access dialog itself is not needed here.
    secondary->TakeAccessRecord(record);
    ASSERT_TRUE(sheet->PressButton(IDOK));
    EXPECT_EQ(sheet->Result(), IDOK);
    // Slot 2 is the secondary parent. The whole list is compared, so an extra call or a wrong
    // order fails as well.
    EXPECT_EQ(secrets, c.sent);
    EXPECT_EQ(checks.size(), c.checks);
    if (c.checks) {
      // The check receives the password just typed, since the stored one cannot be read back by
      // the page.
      EXPECT_EQ(checkPasswords[0], *c.web);
    }
    // Keys 6 and 12 stay empty in the library database.
    const Bytes bytes = ObjectForm(library.Get());
    // Both typed passwords contain the word Secret, so this one search covers the web and the
    // proxy password.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Secret"), std::string::npos);
  }
}

// ---- Integrity checking ---------------------------------------------------------------------

TEST_F(LibrarySheetTest, LibraryIntegrityLevelsLoadClickAndStore) {
  // Key 9 holds the library level and key 10 the default CID level: 0 is None, 1 Standard and 2
  // High. A missing key shows as Standard, and so does 3, which is outside the range. The two keys
  // get different values in most rows, so mixing them up would be noticed.
  const struct {
    int library, cid;  // -1: not stored
    int libraryRadio, cidRadio;
  } kCases[] = {
      {-1, -1, IDC_LIBRARY_LEVEL_STANDARD, IDC_DEFAULT_CID_LEVEL_STANDARD},
      {0, 2, IDC_LIBRARY_LEVEL_NONE, IDC_DEFAULT_CID_LEVEL_HIGH},
      {2, 0, IDC_LIBRARY_LEVEL_HIGH, IDC_DEFAULT_CID_LEVEL_NONE},
      {3, 1, IDC_LIBRARY_LEVEL_STANDARD, IDC_DEFAULT_CID_LEVEL_STANDARD},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.library);
    library = NewNode();
    if (c.library >= 0) {
      ASSERT_EQ(SetNodePathValue(library.Get(), HSSetU16(WORD(c.library)), {9}), S_OK);
    }
    if (c.cid >= 0) {
      ASSERT_EQ(SetNodePathValue(library.Get(), HSSetU16(WORD(c.cid)), {10}), S_OK);
    }
    auto sheet = Sheet(Context());
    CDialogControls& page = sheet->Integrity()->Controls();
    // All three buttons of the group are checked, so a second one left selected fails too.
    for (int id : {IDC_LIBRARY_LEVEL_NONE, IDC_LIBRARY_LEVEL_STANDARD, IDC_LIBRARY_LEVEL_HIGH})
      EXPECT_EQ(page.Check(id), id == c.libraryRadio ? BST_CHECKED : BST_UNCHECKED) << id;
    for (int id : {IDC_DEFAULT_CID_LEVEL_NONE, IDC_DEFAULT_CID_LEVEL_STANDARD, IDC_DEFAULT_CID_LEVEL_HIGH})
      EXPECT_EQ(page.Check(id), id == c.cidRadio ? BST_CHECKED : BST_UNCHECKED) << id;
  }
  // A node without levels, so both groups start at Standard and the values stored at the end come
  // from the clicks.
  library = NewNode();
  auto sheet = Sheet(Context());
  CLibraryIntegrityPage* integrity = sheet->Integrity();
  // The click is enough here: the page moves the selection itself, with no CheckRadio before it as
  // on the parent pages.
  integrity->Notify(IDC_LIBRARY_LEVEL_HIGH, BN_CLICKED);
  integrity->Notify(IDC_DEFAULT_CID_LEVEL_NONE, BN_CLICKED);
  EXPECT_EQ(integrity->Controls().Check(IDC_LIBRARY_LEVEL_STANDARD), UINT(BST_UNCHECKED));
  std::u16string summary;
  integrity->GetSummary(&summary);
  // The summary follows the buttons at once; nothing has been stored in the node yet.
  EXPECT_EQ(summary, u"Library Integrity Check:\r\n   High\r\nDefault CID Integrity Check:\r\n   None\r\n");
  ASSERT_TRUE(sheet->PressButton(IDOK));
  // High is stored as 2 and None as 0. WordAt gives 0xEEEE for a missing key, so the 0 was really
  // written.
  EXPECT_EQ(WordAt(library.Get(), 9), 2);
  EXPECT_EQ(WordAt(library.Get(), 10), 0);
}

}  // namespace
