// Sheets driven by their owner: pages whose windows are made when asked,
// the buttons of each kind, Finish in place of Next, and every button, key
// and tab handed to the owner.
#include <gtest/gtest.h>

#include <QTabWidget>

#include <utility>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/qtbridge.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/windows.h"

extern const UiResourceTable kExtras;

namespace {

class Owner final : public UiSheetEvents {
 public:
  void OnSheetCommand(HWND, int command) override { commands.push_back(command); }
  void OnSheetTabChosen(HWND, int index) override { tabs.push_back(index); }
  void OnSheetShown(HWND) override { ++shown; }
  std::vector<int> commands;
  std::vector<int> tabs;
  int shown = 0;
};

class SheetWindows : public ::testing::Test {
 protected:
  void SetUp() override { module_ = UiRegisterResourceTable(&kExtras); }
  void TearDown() override {
    if (IsWindow(sheet_)) DestroyWindow(sheet_);
    UiProcessEvents(0);
    UiRemoveResources(module_);
  }
  UiSheetPageInfo Page(UINT id, bool exterior = false) {
    UiSheetPageInfo entry;
    entry.module = module_;
    entry.templateId = id;
    entry.exterior = exterior;
    entry.headerTitle = u"Title";
    entry.headerSubtitle = u"Subtitle";
    return entry;
  }
  BOOL Shown(int button) {
    BOOL shown = FALSE;
    UiSheetButtonState(sheet_, button, &shown, nullptr, nullptr);
    return shown;
  }

  HINSTANCE module_ = nullptr;
  HWND sheet_ = nullptr;
  Owner owner_;
};

TEST_F(SheetWindows, APropertiesSheetHandsItsButtonsAndTabsToItsOwner) {
  sheet_ = UiCreateSheet(nullptr, UiSheetKind::Properties, u"Properties", nullptr, nullptr, &owner_);
  ASSERT_NE(sheet_, nullptr);
  EXPECT_EQ(UiSheetInsertPage(sheet_, -1, Page(400)), 0);
  EXPECT_EQ(UiSheetInsertPage(sheet_, -1, Page(401)), 1);
  EXPECT_EQ(UiSheetInsertPage(sheet_, -1, Page(999)), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A page's window exists only once asked for.
  EXPECT_EQ(UiSheetPageWindow(sheet_, 1), nullptr);
  const HWND first = UiSheetCreatePageWindow(sheet_, 0, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(UiSheetCreatePageWindow(sheet_, 0, nullptr, nullptr), first);
  EXPECT_NE(GetDlgItem(first, 1101), nullptr);
  ASSERT_TRUE(UiSheetSetCurrentPage(sheet_, 0));
  ShowWindow(sheet_, SW_SHOW);
  UiProcessEvents(10);
  EXPECT_EQ(owner_.shown, 1);
  // Apply starts disabled; a disabled or a wizard's button cannot be pressed.
  EXPECT_FALSE(UiPressSheetButton(sheet_, ID_APPLY_NOW));
  EXPECT_FALSE(UiSheetSetWizardButtons(sheet_, PSWIZB_NEXT));
  EXPECT_FALSE(UiSheetShowButton(sheet_, ID_WIZNEXT, TRUE));
  UiSheetEnableButton(sheet_, ID_APPLY_NOW, TRUE);
  EXPECT_TRUE(UiPressSheetButton(sheet_, ID_APPLY_NOW));
  EXPECT_TRUE(UiPressSheetButton(sheet_, IDOK));
  // Escape and the close box are Cancel; the sheet stays for its owner to end.
  UiTestKeyClick(GetDlgItem(first, 1101), VK_ESCAPE);
  UiTestCloseWindow(sheet_);
  EXPECT_EQ(owner_.commands, (std::vector<int>{ID_APPLY_NOW, IDOK, IDCANCEL, IDCANCEL}));
  EXPECT_TRUE(IsWindowVisible(sheet_));
  // A tab a person chooses is told; the sheet stays on its page until told.
  auto* tabs = UiWidgetOfHandle(sheet_)->findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  tabs->setCurrentIndex(1);  // as a click on its tab does
  EXPECT_EQ(owner_.tabs, std::vector<int>{1});
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(UiSheetCurrentPage(sheet_), 0);
  UiSheetCreatePageWindow(sheet_, 1, nullptr, nullptr);
  ASSERT_TRUE(UiSheetSetCurrentPage(sheet_, 1));
  EXPECT_EQ(UiSheetCurrentPage(sheet_), 1);
  EXPECT_TRUE(UiSheetRemovePage(sheet_, 0));
  EXPECT_EQ(UiSheetPageCount(sheet_), 1);
  EXPECT_EQ(UiSheetCurrentPage(sheet_), 0);
  EXPECT_FALSE(IsWindow(first));
}

TEST_F(SheetWindows, AWizardShowsTheButtonsItsFlagsAsk) {
  sheet_ = UiCreateSheet(nullptr, UiSheetKind::Wizard, u"Wizard", LoadBitmapW(module_, MAKEINTRESOURCEW(10)),
                         LoadBitmapW(module_, MAKEINTRESOURCEW(11)), &owner_);
  ASSERT_NE(sheet_, nullptr);
  UiSheetInsertPage(sheet_, -1, Page(400, true));
  UiSheetInsertPage(sheet_, -1, Page(401));
  UiSheetCreatePageWindow(sheet_, 0, nullptr, nullptr);
  UiSheetSetCurrentPage(sheet_, 0);
  // Nothing enabled until the owner says so.
  ASSERT_TRUE(UiSheetSetWizardButtons(sheet_, 0));
  EXPECT_FALSE(UiSheetButtonEnabled(sheet_, ID_WIZBACK));
  EXPECT_FALSE(UiSheetButtonEnabled(sheet_, ID_WIZNEXT));
  EXPECT_TRUE(Shown(ID_WIZNEXT));
  EXPECT_FALSE(Shown(ID_WIZFINISH));
  const struct {
    DWORD flags;
    bool next;
    bool finish;
    bool backEnabled;
    bool forwardEnabled;
  } table[] = {
      {PSWIZB_NEXT, true, false, false, true},
      {PSWIZB_BACK | PSWIZB_NEXT, true, false, true, true},
      {PSWIZB_BACK | PSWIZB_FINISH, false, true, true, true},
      {PSWIZB_DISABLEDFINISH, false, true, false, false},
      {PSWIZB_BACK, true, false, true, false},
  };
  for (const auto& row : table) {
    ASSERT_TRUE(UiSheetSetWizardButtons(sheet_, row.flags));
    EXPECT_EQ(Shown(ID_WIZNEXT) != FALSE, row.next) << row.flags;
    EXPECT_EQ(Shown(ID_WIZFINISH) != FALSE, row.finish) << row.flags;
    EXPECT_EQ(UiSheetButtonEnabled(sheet_, ID_WIZBACK), row.backEnabled) << row.flags;
    EXPECT_EQ(UiSheetButtonEnabled(sheet_, row.next ? ID_WIZNEXT : ID_WIZFINISH), row.forwardEnabled) << row.flags;
  }
  // Texts and hidden buttons stay as the owner set them.
  ASSERT_TRUE(UiSheetSetButtonText(sheet_, ID_WIZFINISH, u"&Connect"));
  ASSERT_TRUE(UiSheetShowButton(sheet_, ID_WIZBACK, FALSE));
  UiSheetSetWizardButtons(sheet_, PSWIZB_BACK | PSWIZB_FINISH);
  EXPECT_FALSE(Shown(ID_WIZBACK));
  std::u16string text;
  UiSheetButtonState(sheet_, ID_WIZFINISH, nullptr, nullptr, &text);
  EXPECT_EQ(text, u"&Connect");
  EXPECT_FALSE(UiSheetSetButtonText(sheet_, ID_APPLY_NOW, u"x"));
  EXPECT_TRUE(UiPressSheetButton(sheet_, ID_WIZFINISH));
  EXPECT_FALSE(UiPressSheetButton(sheet_, ID_WIZBACK));
  EXPECT_EQ(owner_.commands, std::vector<int>{ID_WIZFINISH});
  // A modal run answers what ends it.
  UiPostDelayed(20, [this] { UiSheetEnd(sheet_, ID_WIZFINISH); });
  EXPECT_EQ(UiSheetRunModal(sheet_), ID_WIZFINISH);
  EXPECT_EQ(owner_.shown, 1);
}

// A wizard without a caption of its own is titled by its current page, as
// the person sees it; a caption of its own, given at first or set later,
// stays through every page.
TEST_F(SheetWindows, AWizardWithoutACaptionShowsItsPageTitle) {
  const struct {
    std::u16string caption;
    std::u16string later;  // set on the window after the first page
    std::u16string first, second;
  } table[] = {
      {u"", u"", u"Page one", u"Page two"},
      {u"Wizard", u"", u"Wizard", u"Wizard"},
      {u"", u"Set later", u"Page one", u"Set later"},
  };
  for (const auto& row : table) {
    sheet_ = UiCreateSheet(nullptr, UiSheetKind::Wizard, row.caption, nullptr, nullptr, &owner_);
    ASSERT_NE(sheet_, nullptr);
    UiSheetPageInfo one = Page(400, true), two = Page(401);
    one.title = u"Page one";
    two.title = u"Page two";
    UiSheetInsertPage(sheet_, -1, one);
    UiSheetInsertPage(sheet_, -1, two);
    ASSERT_TRUE(UiSheetSetCurrentPage(sheet_, 0));
    char16_t text[64] = {};
    GetWindowTextW(sheet_, text, 64);
    EXPECT_EQ(std::u16string(text), row.first) << std::string(row.caption.begin(), row.caption.end());
    if (!row.later.empty()) SetWindowTextW(sheet_, row.later.c_str());
    ASSERT_TRUE(UiSheetSetCurrentPage(sheet_, 1));
    GetWindowTextW(sheet_, text, 64);
    EXPECT_EQ(std::u16string(text), row.second) << std::string(row.later.begin(), row.later.end());
    DestroyWindow(sheet_);
    UiProcessEvents(0);
  }
}

}  // namespace
