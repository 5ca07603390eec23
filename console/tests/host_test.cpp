// The console host with the demo snap-in: the tree and its lists, the
// filter, editing, the verbs, paste and drag, property sheets, hosted
// widgets and console files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "console/dialogs/saveprompthook.h"
#include "console/tests/hostfixture.h"
#include "platform/root/testing/run_tool.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/windows.h"

namespace {

using Names = std::vector<std::u16string>;

class ConsoleHostTest : public HostFixture {};

TEST_F(ConsoleHostTest, TheDemoTreeAndAListWithItsFilter) {
  const HSCOPEITEM root = AddDemo();
  ASSERT_NE(root, 0u);
  EXPECT_TRUE(host_->Dirty());
  const HSCOPEITEM packages = Folder(u"Packages");
  ASSERT_NE(packages, 0u);
  EXPECT_NE(Folder(u"Schedules"), 0u);
  EXPECT_NE(Folder(u"Waste bin"), 0u);
  EXPECT_EQ(host_->ScopePath(packages), (Names{u"Demo library", u"Packages"}));
  host_->SelectScope(packages);
  ConsoleWindow* window = host_->Window();
  ASSERT_TRUE(window->ResultListShown());
  const std::vector<ConsoleColumn> columns = window->Columns();
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[1].title, u"Version");
  EXPECT_EQ(Shown(), (Names{u"Anti-virus engine", u"Virus definitions", u"Mail scanner", u"Management agent"}));
  EXPECT_EQ(window->StatusText(0), u"Packages");
  EXPECT_EQ(window->StatusText(1), u"4 items");
  EXPECT_EQ(window->StatusText(2), u"Demo library");
  // The filter row: each column's text, every column must pass.
  struct Row {
    const char16_t* name;
    const char16_t* description;
    Names shown;
  } filters[] = {
      {u"MAN", u"", {u"Management agent"}},
      {u"", u"daily", {u"Virus definitions"}},
      {u"n", u"e", {u"Anti-virus engine", u"Virus definitions", u"Mail scanner", u"Management agent"}},
      {u"v", u"files", {u"Anti-virus engine"}},
      {u"nothing", u"", {}},
      {u"", u"", {u"Anti-virus engine", u"Virus definitions", u"Mail scanner", u"Management agent"}},
  };
  for (const Row& row : filters) {
    window->SetFilterText(0, row.name);
    host_->OnFilterChanged(0, row.name);
    window->SetFilterText(2, row.description);
    host_->OnFilterChanged(2, row.description);
    EXPECT_EQ(Shown(), row.shown) << std::u16string(row.name).size();
  }
  // Sorting by a header.
  window->SortRows(0, true);
  EXPECT_EQ(Shown(), (Names{u"Anti-virus engine", u"Mail scanner", u"Management agent", u"Virus definitions"}));
}

TEST_F(ConsoleHostTest, EditingTheNameAndTheDescriptionButNotTheVersion) {
  AddDemo();
  host_->SelectScope(Folder(u"Packages"));
  const HRESULTITEM row = host_->FindRow(u"Mail scanner");
  ASSERT_NE(row, 0u);
  host_->SelectRow(row);
  const std::vector<ConsoleMenuItem> menu = host_->MenuOf(ConsolePane::Result, row);
  EXPECT_NE(ConsoleHost::CommandOf(menu, u"Re&name"), 0);
  EXPECT_NE(ConsoleHost::CommandOf(menu, u"Edit Description"), 0);
  EXPECT_EQ(ConsoleHost::CommandOf(menu, u"Edit Version"), 0);
  EXPECT_TRUE(host_->OnEditDone(ConsolePane::Result, row, 0, u"Post scanner"));
  EXPECT_TRUE(host_->OnEditDone(ConsolePane::Result, row, 2, u"Checks what arrives"));
  EXPECT_EQ(host_->Window()->CellText(row, 0), u"Post scanner");
  EXPECT_EQ(host_->Window()->CellText(row, 2), u"Checks what arrives");
  // An empty name is refused and the old one stays.
  EXPECT_FALSE(host_->OnEditDone(ConsolePane::Result, row, 0, u""));
  EXPECT_EQ(host_->Window()->CellText(row, 0), u"Post scanner");
}

TEST_F(ConsoleHostTest, DeleteMovesARowToTheBinAndPasteOrDragBringsItBack) {
  AddDemo();
  const HSCOPEITEM packages = Folder(u"Packages");
  const HSCOPEITEM bin = Folder(u"Waste bin");
  host_->SelectScope(packages);
  HRESULTITEM row = host_->FindRow(u"Mail scanner");
  host_->SelectRow(row);
  ASSERT_TRUE(Choose(ConsolePane::Result, row, u"&Delete"));
  EXPECT_EQ(host_->FindRow(u"Mail scanner"), 0u);
  host_->SelectScope(bin);
  row = host_->FindRow(u"Mail scanner");
  ASSERT_NE(row, 0u);
  // A deleted row offers Undelete, and can be copied.
  const std::vector<ConsoleMenuItem> menu = host_->MenuOf(ConsolePane::Result, row);
  EXPECT_NE(ConsoleHost::CommandOf(menu, u"Undelete"), 0);
  EXPECT_EQ(ConsoleHost::CommandOf(menu, u"&Delete"), 0);
  ASSERT_TRUE(Choose(ConsolePane::Result, row, u"&Copy"));
  host_->SelectScope(packages);
  ASSERT_TRUE(Choose(ConsolePane::Scope, packages, u"&Paste"));
  EXPECT_NE(host_->FindRow(u"Mail scanner"), 0u);
  host_->SelectScope(bin);
  EXPECT_EQ(Shown(), Names{});
  // Once more by dragging it from the bin's list onto the packages folder.
  host_->SelectScope(packages);
  row = host_->FindRow(u"Virus definitions");
  host_->SelectRow(row);
  host_->OnKey(ConsoleKey::Delete, ConsolePane::Result, row);
  host_->SelectScope(bin);
  row = host_->FindRow(u"Virus definitions");
  host_->OnDrop(ConsolePane::Result, row, true, packages);
  EXPECT_EQ(Shown(), Names{});
  // A live package is no paste: the packages folder takes only what the bin holds.
  host_->SelectScope(packages);
  row = host_->FindRow(u"Management agent");
  host_->OnDrop(ConsolePane::Result, row, false, Folder(u"Schedules"));
  host_->SelectScope(Folder(u"Schedules"));
  EXPECT_EQ(Shown(), (Names{u"Nightly", u"Weekly"}));
  host_->SelectScope(packages);
  EXPECT_EQ(Shown().size(), 4u);
}

TEST_F(ConsoleHostTest, AnItemOfAnotherSnapinIsNoPaste) {
  AddDemo();
  ASSERT_EQ(host_->AddSnapin(kDemoClsid), S_OK);  // a second demo library, another instance
  // Both roots are named alike; the second is the last one.
  std::vector<HSCOPEITEM> roots;
  for (HSCOPEITEM id = 1; id < 1000; ++id) {
    if (host_->ScopePath(id) == Names{u"Demo library"}) roots.push_back(id);
  }
  ASSERT_EQ(roots.size(), 2u);
  host_->Window()->ExpandScope(roots[1], true);
  // The first library's packages folder, and a row in the second's bin.
  const HSCOPEITEM firstPackages = Folder(u"Packages");
  HSCOPEITEM secondPackages = 0, secondBin = 0;
  for (HSCOPEITEM id = roots[1] + 1; id < roots[1] + 10; ++id) {
    const Names path = host_->ScopePath(id);
    if (path == Names{u"Demo library", u"Packages"}) secondPackages = id;
    if (path == Names{u"Demo library", u"Waste bin"}) secondBin = id;
  }
  ASSERT_NE(secondPackages, 0u);
  ASSERT_NE(firstPackages, secondPackages);
  host_->SelectScope(secondPackages);
  HRESULTITEM row = host_->FindRow(u"Mail scanner");
  host_->SelectRow(row);
  host_->OnKey(ConsoleKey::Delete, ConsolePane::Result, row);
  host_->SelectScope(secondBin);
  row = host_->FindRow(u"Mail scanner");
  host_->SelectRow(row);
  host_->OnKey(ConsoleKey::Copy, ConsolePane::Result, row);
  // Pasted into the other library, it is refused: the record is not that library's.
  host_->SelectScope(firstPackages);
  host_->OnKey(ConsoleKey::Paste, ConsolePane::Scope, firstPackages);
  EXPECT_EQ(Shown().size(), 4u);
  host_->OnDrop(ConsolePane::Result, row, true, firstPackages);
  host_->SelectScope(firstPackages);
  EXPECT_EQ(Shown().size(), 4u);
  host_->SelectScope(secondBin);
  EXPECT_EQ(Shown(), Names{u"Mail scanner"});
}

// How a sheet ends decides what reaches the row: OK alone must deliver the
// change its page posts while the sheet closes, Apply then OK delivers both,
// Cancel delivers nothing, and a row deleted before the change runs gets
// nothing either (its successor in the bin keeps the old name).
TEST_F(ConsoleHostTest, TheChangeOfAPageReachesItsRowHoweverTheSheetEnds) {
  AddDemo();
  auto lastPage = Entry<HWND (*)()>(DEMO_SNAPIN_PATH, "DemoLastPage");
  auto changes = Entry<LONG (*)()>(DEMO_SNAPIN_PATH, "DemoPropertyChanges");
  struct Case {
    const char* name;
    bool applyFirst;
    int close;
    bool deleteRow;
    LONG delivered;
    const char16_t* shownName;  // in Packages, or in the bin when deleted
  };
  const Case cases[] = {
      {"OK alone", false, IDOK, false, 1, u"Changed by OK"},
      {"Apply then OK", true, IDOK, false, 2, u"Changed by OK"},
      {"Cancel", false, IDCANCEL, false, 0, u"Mail scanner"},
      {"Apply then Cancel", true, IDCANCEL, false, 1, u"Changed by OK"},
      {"OK, the row deleted before the change runs", false, IDOK, true, 0, u"Mail scanner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->SelectScope(Folder(u"Packages"));
    HRESULTITEM row = host_->FindRow(u"Mail scanner");
    ASSERT_NE(row, 0u);
    host_->SelectRow(row);
    const LONG before = changes();
    ASSERT_TRUE(Choose(ConsolePane::Result, row, u"P&roperties"));
    const HWND sheet = host_->LastSheet();
    const HWND page = lastPage();
    ASSERT_TRUE(IsWindow(page));
    SetDlgItemTextW(page, 1000, u"Changed by OK");
    if (c.applyFirst) {
      ASSERT_TRUE(UiPressSheetButton(sheet, ID_APPLY_NOW));
      UiProcessEvents(20);
    }
    ASSERT_TRUE(UiPressSheetButton(sheet, c.close));
    if (c.deleteRow) host_->OnKey(ConsoleKey::Delete, ConsolePane::Result, row);
    UiProcessEvents(20);
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(changes(), before + c.delivered);
    host_->SelectScope(Folder(c.deleteRow ? u"Waste bin" : u"Packages"));
    row = host_->FindRow(c.shownName);
    ASSERT_NE(row, 0u);
    EXPECT_EQ(host_->Window()->CellText(row, 0), c.shownName);
    // Back to the starting name for the next case.
    if (c.deleteRow) {
      ASSERT_TRUE(Choose(ConsolePane::Result, row, u"Undelete"));
    } else if (std::u16string(c.shownName) != u"Mail scanner") {
      host_->SelectRow(row);
      EXPECT_TRUE(host_->OnEditDone(ConsolePane::Result, row, 0, u"Mail scanner"));
    }
  }
}

TEST_F(ConsoleHostTest, APropertyPageAppliesThroughAPostedPropertyChange) {
  AddDemo();
  host_->SelectScope(Folder(u"Packages"));
  const HRESULTITEM row = host_->FindRow(u"Mail scanner");
  host_->SelectRow(row);
  ASSERT_TRUE(host_->VerbEnabled(SNAPIN_VERB_PROPERTIES));
  auto lastPage = Entry<HWND (*)()>(DEMO_SNAPIN_PATH, "DemoLastPage");
  auto changes = Entry<LONG (*)()>(DEMO_SNAPIN_PATH, "DemoPropertyChanges");
  const LONG before = changes();
  ASSERT_TRUE(Choose(ConsolePane::Result, row, u"P&roperties"));
  const HWND sheet = host_->LastSheet();
  ASSERT_NE(sheet, nullptr);
  const HWND page = lastPage();
  ASSERT_TRUE(IsWindow(page));
  WCHAR text[64];
  GetDlgItemTextW(page, 1000, text, 64);
  EXPECT_EQ(std::u16string(text), u"Mail scanner");
  SetDlgItemTextW(page, 1000, u"Post scanner");
  EXPECT_TRUE(UiSheetButtonEnabled(sheet, ID_APPLY_NOW));
  ASSERT_TRUE(UiPressSheetButton(sheet, ID_APPLY_NOW));
  EXPECT_EQ(host_->Window()->CellText(row, 0), u"Mail scanner");  // posted, not yet run
  UiProcessEvents(20);
  EXPECT_EQ(changes(), before + 1);
  EXPECT_EQ(host_->Window()->CellText(row, 0), u"Post scanner");
  // An empty name keeps the sheet open.
  SetDlgItemTextW(page, 1000, u"");
  EXPECT_TRUE(UiPressSheetButton(sheet, IDOK));
  EXPECT_TRUE(IsWindow(page));
  ASSERT_TRUE(UiPressSheetButton(sheet, IDCANCEL));
  UiProcessEvents(20);
  EXPECT_FALSE(IsWindow(page));
  EXPECT_EQ(changes(), before + 1);
  // A double click runs the default verb, Properties.
  host_->OnResultActivated(row);
  EXPECT_NE(host_->LastSheet(), sheet);
  ASSERT_TRUE(UiPressSheetButton(host_->LastSheet(), IDCANCEL));
}

TEST_F(ConsoleHostTest, TheSnapinsMenuCommands) {
  AddDemo();
  const HSCOPEITEM packages = Folder(u"Packages");
  host_->SelectScope(packages);
  const std::vector<ConsoleMenuItem> menu = host_->MenuOf(ConsolePane::Scope, packages);
  // "Add package" is a New item: it lies in the New submenu.
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu[0].text, u"&New");
  ASSERT_EQ(menu[0].children.size(), 1u);
  EXPECT_EQ(menu[0].children[0].text, u"Add package");
  EXPECT_EQ(menu[0].children[0].statusText, u"Adds a package to the list.");
  ASSERT_TRUE(Choose(ConsolePane::Scope, packages, u"Add package"));
  EXPECT_NE(host_->FindRow(u"New package"), 0u);
  EXPECT_EQ(Shown().size(), 5u);
  // A command of a menu that is gone does nothing.
  host_->SelectScope(Folder(u"Schedules"));
  host_->OnMenuCommand(menu[0].children[0].command);
  host_->SelectScope(packages);
  EXPECT_EQ(Shown().size(), 5u);
}

TEST_F(ConsoleHostTest, TheRootShowsAHostedWidgetWhoseEventsReachTheSnapin) {
  const HSCOPEITEM root = AddDemo();
  host_->SelectScope(root);
  EXPECT_FALSE(host_->Window()->ResultListShown());
  auto events = Entry<LONG (*)()>(DEMO_SNAPIN_PATH, "DemoWidgetEvents");
  const LONG before = events();
  auto startPage = Entry<HWND (*)()>(DEMO_SNAPIN_PATH, "DemoStartPage");
  const HWND open = GetDlgItem(startPage(), 1011);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(IsWindowVisible(open));
  SendMessageW(open, BM_CLICK, 0, 0);  // as the person's click
  EXPECT_EQ(events(), before + 1);
  // The start page's button opened the packages.
  EXPECT_EQ(host_->Window()->SelectedScope(), Folder(u"Packages"));
  EXPECT_TRUE(host_->Window()->ResultListShown());
}

TEST_F(ConsoleHostTest, TheRootShowsTheConfigStartPageFoundThroughTheRegistry) {
  // The start-page controls are known to the host by their ProgID alone.
  const ToolRun registered = RunTool("TARNHOLD_ROOT=" + Root() + " " + REGSVR_PATH + " " + CORRIN_OCX_PATH);
  ASSERT_EQ(registered.exitCode, 0) << registered.out;
  UiRegisterHostedWidget(u"Corrin.Config", nullptr, nullptr);
  auto setStartPage = Entry<void (*)(const char16_t*)>(DEMO_SNAPIN_PATH, "DemoSetStartPage");
  setStartPage(u"Corrin.Config");
  const HSCOPEITEM root = AddDemo();
  host_->SelectScope(root);
  EXPECT_FALSE(host_->Window()->ResultListShown());
  UiProcessEvents(20);  // the control's `starting`
  const HWND config = Entry<HWND (*)()>(DEMO_SNAPIN_PATH, "DemoHostedWidget")();
  ASSERT_TRUE(IsWindow(config));
  const HWND steps = FindWindowExW(config, nullptr, nullptr, nullptr);
  const HWND selectParent = FindWindowExW(steps, nullptr, u"Button", u"Select Parent");
  ASSERT_NE(selectParent, nullptr);
  auto events = Entry<LONG (*)()>(DEMO_SNAPIN_PATH, "DemoWidgetEvents");
  const LONG before = events();
  SendMessageW(selectParent, BM_CLICK, 0, 0);  // as the person's click: event 1
  // The snap-in's handler of event 1 opened the packages, whose list took
  // the page's place: the page said `stopping` as it went.
  EXPECT_EQ(host_->Window()->SelectedScope(), Folder(u"Packages"));
  EXPECT_EQ(events(), before + 2);
  EXPECT_FALSE(IsWindow(config));
  setStartPage(nullptr);
}

TEST_F(ConsoleHostTest, AConsoleSavedAndOpenedAgainShowsWhatItShowed) {
  AddDemo();
  host_->SelectScope(Folder(u"Packages"));
  const HRESULTITEM row = host_->FindRow(u"Mail scanner");
  ASSERT_TRUE(host_->OnEditDone(ConsolePane::Result, row, 0, u"Post scanner"));
  host_->Window()->SetGeometry(30, 40, 800, 500);
  const std::string file = Scratch("saved.tcf");
  ASSERT_TRUE(host_->SaveAs(Wide(file)));
  EXPECT_FALSE(host_->Dirty());
  EXPECT_TRUE(host_->PromptToSave());  // nothing to ask
  EXPECT_TRUE(boxes_.shown.empty());

  ConsoleHost again;
  ASSERT_TRUE(again.OpenFile(Wide(file)));
  EXPECT_EQ(again.SnapinCount(), 1u);
  EXPECT_EQ(again.FilePath(), Wide(file));
  EXPECT_FALSE(again.Dirty());
  EXPECT_EQ(again.ScopePath(again.Window()->SelectedScope()), (Names{u"Demo library", u"Packages"}));
  EXPECT_NE(again.FindRow(u"Post scanner"), 0u);
  EXPECT_EQ(again.FindRow(u"Mail scanner"), 0u);
  int x, y, width, height;
  again.Window()->Geometry(&x, &y, &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 500);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(ConsoleHostTest, AFileThatNamesAnUnregisteredClassOrWhoseSnapinRefusesItsStreamLoadsNothing) {
  struct Row {
    std::vector<CLSID> snapins;
    std::vector<std::vector<uint8_t>> streams;
    const char16_t* says;
  } rows[] = {
      {{kCorrinClsid}, {{}}, u"which is not registered on this computer"},  // a class the fixture left out
      {{MakeGuid("{7E570047-0000-4000-8000-0000DEADBEEF}")}, {{}}, u"which is not registered on this computer"},
      {{kDemoClsid, kDemoClsid}, {{}, {1, 2, 3}}, u"refused its settings"},  // a good one, then a bad one
      // A registered snap-in whose own load answers "class not registered"
      // (its stream names a class nobody registered) is a snap-in that
      // refused its settings, not an unregistered one.
      {{kDemoClsid, kDemoClsid},
       {{}, {0x47, 0x00, 0x57, 0x7E, 0x00, 0x00, 0x00, 0x40, 0x80, 0x00, 0x00, 0x00, 0xDE, 0xAD, 0xBE, 0xEF}},
       u"its snap-in Demo library {"},
  };
  for (const Row& row : rows) {
    ConsoleFileContents contents;
    contents.snapins = row.snapins;
    contents.streams = row.streams;
    // The first demo stream is a good one, from a console that saved it.
    if (row.snapins[0] == kDemoClsid) {
      ConsoleHost saver;
      ASSERT_EQ(saver.AddSnapin(kDemoClsid), S_OK);
      ASSERT_TRUE(saver.SaveAs(Wide(Scratch("good.tcf"))));
      std::ifstream in(Scratch("good.tcf"), std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ConsoleFileContents good;
      std::string reason;
      ASSERT_TRUE(DecodeConsoleFile(bytes.data(), bytes.size(), &good, &reason));
      contents.streams[0] = good.streams[0];
    }
    const std::string file = Scratch("refused.tcf");
    ASSERT_EQ(WriteConsoleFileBytes(Wide(file), EncodeConsoleFile(contents)), S_OK);
    AddDemo();
    boxes_.shown.clear();
    EXPECT_FALSE(host_->OpenFile(Wide(file)));
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_NE(boxes_.shown[0].text.find(row.says), std::u16string::npos);
    EXPECT_EQ(host_->SnapinCount(), 0u);
  }
}

TEST_F(ConsoleHostTest, ClosingAChangedConsoleAsksToSaveIt) {
  AddDemo();
  boxes_.Answer(IDCANCEL);
  EXPECT_FALSE(host_->OnCloseRequested());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, u"Save console settings to Console1?");
  // New asks too, and No leaves an empty console.
  boxes_.Answer(IDNO);
  EXPECT_TRUE(host_->NewConsole());
  EXPECT_EQ(host_->SnapinCount(), 0u);
  EXPECT_FALSE(host_->Dirty());
  EXPECT_EQ(boxes_.shown.size(), 2u);
}

// The host's own prompt, answered by the console module's hook.
class SavePromptOnTheHost : public HostFixture {
 protected:
  void TearDown() override {
    SavePromptAnswerAutomatically() = 0;
    SavePromptAnswerYes() = 0;
    SavePromptSaveOnceMore() = 0;
    HostFixture::TearDown();
  }
};

TEST_F(SavePromptOnTheHost, TheHostAsksTheHooksFirstAndThePersonWhenTheSettingSaysSo) {
  ASSERT_EQ(RegisterModule(CORRIN_PATH), S_OK);
  ASSERT_EQ(host_->AddSnapin(kCorrinClsid), S_OK);
  // The module's own copy of the settings is not this test's: the module's
  // hook answers by its settings, which are "Prompt user" until the options
  // page changes them. The person is asked and cancels.
  ASSERT_TRUE(host_->Dirty());
  boxes_.Answer(IDCANCEL);
  EXPECT_FALSE(host_->PromptToSave());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].caption, u"Tarnhold console");
  EXPECT_EQ(boxes_.shown[0].text, u"Save console settings to Console1?");
  EXPECT_EQ(boxes_.shown[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
  boxes_.Answer(IDNO);
  EXPECT_TRUE(host_->PromptToSave());  // not saved, and the console may close
  EXPECT_TRUE(host_->FilePath().empty());
}

}  // namespace
