// The items of the snap-in framework: column titles, the filter, cells,
// copies, menu commands and the dispatch of the console's notifications.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/core/componentdata.h"
#include "console/tests/recordinghost.h"
#include "console/tests/testsnapin.h"
#include "platform/com/comptr.h"

namespace {

// Tests the item classes by their visible results, from single objects up to full dispatch. The
// early tests build a column or a row on its own, with a TestSnapin whose Folder() supplies a tree
// without any host. The later ones initialize the component data with a RecordingHost, act through
// the view or through Notify, and read back what the host noted in its columns, rows, order, scope
// and verbs. There the steps depend on each other: Initialize comes before the view or a component
// is used, and Destroy comes last.
TEST(SnapinItems, AColumnTitleKeepsAtMost63Characters) {
  struct Row {
    size_t length;
    size_t shown;
  } rows[] = {{0, 0}, {1, 1}, {62, 62}, {63, 63}, {64, 63}, {200, 63}};
  for (const Row& row : rows) {
    std::u16string title;
    // The letters repeat every 26 places, so a cut at the wrong end or a shifted text fails as
    // well as a wrong length. For length 64 the letter at index 63, an 'l', is the one that must
    // go.
    for (size_t i = 0; i < row.length; ++i) title.push_back(char16_t(u'a' + i % 26));
    const CSnapinColumnDefinition column(title, 0, 120);
    EXPECT_EQ(column.Title(), title.substr(0, row.shown)) << row.length;
    EXPECT_EQ(column.Width(), 120);
  }
}

TEST(SnapinItems, TheFilterOfARow) {
  TestSnapin owner;
  struct Row {
    std::vector<std::string> cells;
    std::vector<FilterEntry> filters;
    bool passes;
    const char* what;
  } rows[] = {
      {{"Mail scanner", "1.9"}, {}, true, "no filters"},
      {{"Mail scanner", "1.9"}, {u"", u""}, true, "empty filters"},
      {{"Mail scanner", "1.9"}, {u"MAIL"}, true, "another letter case"},
      {{"Mail scanner", "1.9"}, {u"l sc"}, true, "a match in the middle"},
      {{"Mail scanner", "1.9"}, {u"mailer"}, false, "no match"},
      {{"Mail scanner", "1.9"}, {u"mail", u"2"}, false, "every column must pass"},
      {{"Mail scanner", "1.9"}, {u"mail", u".9"}, true, "both columns pass"},
      {{"Mail scanner", "1.9"}, {FilterEntry(), u"1"}, true, "an unreadable entry passes"},
      {{"Mail scanner", "1.9"}, {FilterEntry(), FilterEntry()}, true, "nothing readable"},
      {{"Caf\xE9 menu"}, {u"\u00C9"}, true, "a letter outside ASCII, lower-cased"},
      {{""}, {u"x"}, false, "an empty cell does not hold a text"},
  };
  // Filters pair with cells by position and all of them have to pass. With {"mail", "2"} the first
  // is found in "Mail scanner", but "2" is not in "1.9", so the row fails. In the row with the
  // accent, the cell's byte E9 has to widen to U+00E9, which is also what the filter's U+00C9
  // becomes in lower case.
  for (const Row& row : rows) {
    CSnapinResultItem item(&owner, nullptr, 0);
    for (const std::string& cell : row.cells) item.AddColumnValue(cell);
    item.SetFilters(row.filters);
    EXPECT_EQ(item.PassesFilters(), row.passes) << row.what;
  }
}

TEST(SnapinItems, SettingACellOutsideTheRowChangesNothingAndACopyKeepsItsOwner) {
  TestSnapin owner;
  CSnapinScopeNode* parent = owner.Folder();
  CSnapinResultItem item(&owner, parent, 4, -1);
  item.AddColumnValue("first");
  item.AddColumnValue("second");
  // The row has two cells, so -1 lies just before the first, 2 just past the last and 99 far
  // outside. SetCell must ignore all three and must not add a cell.
  for (int index : {-1, 2, 99}) item.SetCell(index, "changed");
  EXPECT_EQ(item.Column(0)->Narrow(), "first");
  EXPECT_EQ(item.Column(1)->Narrow(), "second");
  item.SetCell(1, "changed");
  EXPECT_EQ(item.Column(1)->Wide(), u"changed");  // the wide copy follows a change
  EXPECT_EQ(item.DisplayNameW(), u"first");
  EXPECT_EQ(item.OpenImage(), 4);  // a negative open image is the closed one

  CSnapinResultItem copy(item);
  EXPECT_EQ(copy.Owner(), &owner);
  EXPECT_EQ(copy.Parent(), parent);
  EXPECT_EQ(copy.Image(), 4);
  EXPECT_EQ(copy.OpenImage(), 4);
  // The cookie is the key by which the owner finds an item. If the copy shared it, ItemOf could
  // not tell the two apart, and removing one would affect the lookup of the other.
  EXPECT_NE(copy.Cookie(), item.Cookie());  // a live item of its own
  EXPECT_EQ(owner.ItemOf(copy.Cookie()), &copy);
  EXPECT_EQ(copy.Column(1)->Narrow(), "changed");
}

TEST(SnapinItems, TheDefaultHandlersAndTheTwoThatAnswerOne) {
  TestSnapin owner;
  CSnapinResultItem item(&owner, nullptr, 0);
  EXPECT_EQ(item.OnSelect(TRUE, TRUE), S_OK);
  EXPECT_EQ(item.OnExpand(TRUE, 1), S_OK);
  EXPECT_EQ(item.OnShow(TRUE, 1), S_OK);
  EXPECT_EQ(item.OnRefresh(), S_OK);
  EXPECT_EQ(item.OnDelete(), S_OK);
  EXPECT_EQ(item.OnQueryRename(0), S_OK);
  EXPECT_EQ(item.OnRename(0, u"x"), S_OK);
  EXPECT_EQ(item.OnCreatePages(nullptr, 0), S_OK);
  EXPECT_EQ(item.OnDoubleClick(), S_OK);
  EXPECT_EQ(item.OnPaste(&item, FALSE), S_OK);
  EXPECT_EQ(item.OnFilterChange(0), S_OK);
  EXPECT_EQ(item.OnPropertyChange(0), S_OK);
  // The value 1 is S_FALSE, which is a success code: SUCCEEDED would accept it just like S_OK, so
  // a caller has to compare the value itself.
  EXPECT_EQ(item.OnQueryPages(), 1);  // no pages
  EXPECT_EQ(item.OnQueryPaste(&item), 1);  // no paste
  std::u16string progId;
  EXPECT_EQ(owner.Folder()->GetResultWidget(&progId), E_NOTIMPL);
  EXPECT_EQ(owner.Folder()->OnWidgetReady(nullptr), E_NOTIMPL);
}

TEST(SnapinItems, AMenuCommandTakesItsTextsFromTheStringTable) {
  TestSnapin owner;
  // Stands in for the console's menu. It notes what AddMenuCommand passes on, and its answer can
  // be set to a failure.
  class Menu final : public IContextMenuCallback, public CObjectBase {
   public:
    OBJECT_BASE_UNKNOWN
    void* FindInterface(REFIID riid) override { return FindInterfaceOf<IContextMenuCallback>(this, riid); }
    HRESULT AddItem(const SNAPIN_MENUITEM* item) override {
      // The texts are copied into strings here, so the checks after the call do not depend on how
      // long the caller keeps its buffers.
      text = item->name;
      status = item->statusBarText;
      command = item->commandId;
      insertion = item->insertionPointId;
      flags = item->flags;
      special = item->specialFlags;
      return answer;
    }
    std::u16string text, status;
    // special starts at -1 so that the later check for 0 proves that AddItem really wrote it.
    LONG command = 0, insertion = 0, flags = 0, special = -1;
    HRESULT answer = S_OK;
  };
  auto menu = ComPtr<Menu>::Adopt(new Menu);
  const HINSTANCE module = TestStrings();
  EXPECT_EQ(owner.Folder()->AddMenuCommand(menu.Get(), module, 20050, 20051, 120, SNAPIN_INSERT_TASK, MF_GRAYED),
            S_OK);
  EXPECT_EQ(menu->text, u"Update CID");
  EXPECT_EQ(menu->status, u"Update CID now");
  EXPECT_EQ(menu->command, 120);
  EXPECT_EQ(menu->insertion, SNAPIN_INSERT_TASK);
  EXPECT_EQ(menu->flags, MF_GRAYED);
  EXPECT_EQ(menu->special, 0);
  menu->answer = E_ACCESSDENIED;  // what the menu answers is the answer
  EXPECT_EQ(owner.Folder()->AddMenuCommand(menu.Get(), module, 20050, 20051, 120, SNAPIN_INSERT_TOP, 0),
            E_ACCESSDENIED);
}

TEST(SnapinItems, AViewSetsUpItsHeaderAndInsertsTheRowsThatPass) {
  // Declared before the owner, so the host is destroyed after it.
  auto host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  TestSnapin owner;
  ASSERT_EQ(owner.Initialize(host.Get()), S_OK);
  CSnapinResultView* view = owner.Folder()->ResultView();
  ASSERT_EQ(view->SetupHeader(host.Get()), S_OK);
  ASSERT_EQ(host->columns.size(), 2u);
  EXPECT_EQ(host->columns[0].title, u"Name");
  EXPECT_EQ(host->columns[1].width, 80);
  // The rows are "Anti-virus scanner", "Mail scanner" and "Agent". "SCAN" is found in the first
  // two whatever the letter case, and the unreadable second entry holds nothing back, so two rows
  // are left.
  host->filters[0] = u"SCAN";
  host->filters[1] = std::nullopt;  // cannot be read
  ASSERT_EQ(view->ApplyFilters(host.Get()), S_OK);
  ASSERT_EQ(host->order.size(), 2u);  // "Anti-virus scanner" and "Mail scanner"
  const auto& first = host->rows[host->order[0]];
  EXPECT_TRUE(first.textByCallback);
  EXPECT_EQ(owner.ItemOf(first.cookie)->DisplayNameW(), u"Anti-virus scanner");
  // The link has to hold both ways: the host's record leads to the item by its cookie, and the
  // item knows the id the host gave it.
  EXPECT_EQ(static_cast<CSnapinResultItem*>(owner.ItemOf(first.cookie))->HostId(), host->order[0]);
  // A row the console refuses keeps no id, and nothing else happens.
  host->refuseRows = true;
  CSnapinResultItem* row = view->Rows().front().get();
  // ApplyFilters has already given this row an id. Without the reset, the check for 0 below would
  // see that old id and say nothing about the refused insertion.
  row->SetHostId(0);
  EXPECT_EQ(view->InsertRow(host.Get(), row), E_FAIL);
  EXPECT_EQ(row->HostId(), 0u);
  owner.Destroy();
}

TEST(SnapinItems, TheComponentDispatchesNotificationsToTheItemsHandlers) {
  auto host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  auto owner = ComPtr<TestSnapin>::Adopt(new TestSnapin);
  ASSERT_EQ(owner->Initialize(host.Get()), S_OK);
  ComPtr<ISnapinComponent> component;
  ASSERT_EQ(owner->CreateComponent(component.Put()), S_OK);
  ASSERT_EQ(component->Initialize(host.Get()), S_OK);
  // The root's expansion inserts its children once.
  ComPtr<ISnapinDataObject> root;
  // Cookie 0 with SNAPIN_SCOPE_ITEM asks for the root itself.
  ASSERT_EQ(owner->QueryDataObject(0, SNAPIN_SCOPE_ITEM, root.Put()), S_OK);
  ASSERT_EQ(owner->Notify(root.Get(), SNAPIN_EXPAND, TRUE, 1), S_OK);
  ASSERT_EQ(owner->Notify(root.Get(), SNAPIN_EXPAND, TRUE, 1), S_OK);
  // The two are the folders "Items" and "Other". If the second expansion inserted them again, the
  // count would be 4.
  EXPECT_EQ(host->scope.size(), 2u);
  // Showing the folder fills the list.
  ComPtr<ISnapinDataObject> folder;
  ASSERT_EQ(owner->QueryDataObject(owner->Folder()->Cookie(), SNAPIN_SCOPE_ITEM, folder.Put()), S_OK);
  // The folder is named to the component by the id the host knows it by, so the root's expansion,
  // which inserts the folder, has to come first.
  ASSERT_EQ(component->Notify(folder.Get(), SNAPIN_SHOW, TRUE, LPARAM(owner->Folder()->HostId())), S_OK);
  EXPECT_EQ(host->order.size(), 3u);
  host->filters[0] = u"mail";
  host->filters[1] = u"";
  ASSERT_EQ(component->Notify(folder.Get(), SNAPIN_FILTER_CHANGE, 0, 0), S_OK);
  // Only "Mail scanner" contains "mail", so order[0] is that row for the rest of the test.
  EXPECT_EQ(host->order.size(), 1u);
  EXPECT_EQ(owner->Folder()->filterChanges, 1);
  // A row's handlers.
  const ULONG_PTR cookie = host->rows[host->order[0]].cookie;
  ComPtr<ISnapinDataObject> row;
  ASSERT_EQ(component->QueryDataObject(cookie, SNAPIN_RESULT_ITEM, row.Put()), S_OK);
  // TestRow::OnSelect enables the rename verb only if its second parameter, selected, is true. The
  // check on the verb therefore also proves that the flags reach the handler in the right places.
  EXPECT_EQ(component->Notify(row.Get(), SNAPIN_SELECT, TRUE, FALSE), S_OK);
  EXPECT_TRUE(host->verbs[SNAPIN_VERB_RENAME]);
  EXPECT_EQ(component->Notify(row.Get(), SNAPIN_RENAME, 0, LPARAM(u"Post scanner")), S_OK);
  SNAPIN_DISPLAYINFO info{cookie, 0, nullptr, 0, 0};
  ASSERT_EQ(component->GetDisplayInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.text), u"Post scanner");
  // GetDisplayInfo hands over a BSTR that the caller has to free. The comparison above works on a
  // copy, so nothing uses the text after this.
  SysFreeString(info.text);
  ComPtr<ISnapinPropertySheet> sheet;
  ASSERT_EQ(component.As(&sheet), S_OK);
  // Neither TestRow nor TestFolder overrides OnQueryPages, so the default answer of 1 comes
  // through as S_FALSE for both.
  EXPECT_EQ(sheet->QueryPagesFor(row.Get()), S_FALSE);
  EXPECT_EQ(sheet->QueryPagesFor(folder.Get()), S_FALSE);
  EXPECT_EQ(component->CompareObjects(row.Get(), row.Get()), S_OK);
  EXPECT_EQ(component->CompareObjects(row.Get(), folder.Get()), S_FALSE);
  // A notification of a row that is gone reaches nothing.
  ASSERT_TRUE(owner->Folder()->ResultView()->RemoveRow(static_cast<CSnapinResultItem*>(owner->ItemOf(cookie))));
  // The data object outlives the row it was made for, so the component has to notice that the item
  // is gone instead of calling a handler on it.
  EXPECT_EQ(component->Notify(row.Get(), SNAPIN_DELETE, 0, 0), E_INVALIDARG);
  EXPECT_EQ(owner->ItemOf(cookie), nullptr);
  component->Destroy();
  component.Reset();
  owner->Destroy();
  // The three data objects are still held here, so they must not keep items alive or be counted as
  // items.
  EXPECT_EQ(owner->LiveItems(), 0u);
}

}  // namespace
