// The check list controls: the image toggles of the list view, and the
// check list box whose checks only the mouse changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/tests/wizard_demo/listsdialog.h"
#include "platform/ui/app.h"
#include "platform/ui/testing/input.h"

namespace {

class CheckList : public ::testing::Test {
 protected:
  void TearDown() override { UiProcessEvents(0); }
};

TEST_F(CheckList, AToggleStepsThroughTwoOrThreeStates) {
  const struct {
    bool threeState;
    int before;
    int after;
  } table[] = {
      {false, 0, 1}, {false, 1, 0}, {false, 2, 0}, {true, 0, 1}, {true, 1, 2}, {true, 2, 0}, {true, 3, 0},
  };
  for (const auto& row : table) {
    EXPECT_EQ(CImageCheckListCtrl::NextImage(row.before, row.threeState), row.after);
    // On a row of the model, and on one the view shows.
    ListsDialog dialog;
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) dialog.Show();
      dialog.images.SetThreeState(row.threeState ? 1 : 0);
      const int item = dialog.packages.AddRow({u"Package", u"1.0"});
      dialog.images.SetItemImage(item, row.before);
      dialog.images.ToggleItemImage(item);
      EXPECT_EQ(dialog.images.GetItemImage(item), row.after) << row.threeState << row.before << " pass " << pass;
    }
  }
}

TEST_F(CheckList, TheSpaceBarLeavesTheCheckAndTheArrowsStillMove) {
  ListsDialog dialog;
  CDialogControls& controls = dialog.Controls();
  for (const char16_t* name : {u"Nightly update", u"Weekly deploy", u"Monthly check"}) {
    controls.AddString(IDC_SCHEDULES, name);
  }
  const HWND window = dialog.Show();
  const HWND list = GetDlgItem(window, IDC_SCHEDULES);
  ASSERT_NE(list, nullptr);
  controls.SetCurSel(IDC_SCHEDULES, 0);
  EXPECT_EQ(dialog.schedules.GetCheck(0), 0);
  ASSERT_TRUE(UiTestKeyClick(list, VK_SPACE));
  EXPECT_EQ(dialog.schedules.GetCheck(0), 0);
  ASSERT_TRUE(UiTestKeyClick(list, VK_DOWN));
  EXPECT_EQ(controls.CurSel(IDC_SCHEDULES), 1);
  ASSERT_TRUE(UiTestKeyClick(list, VK_SPACE));
  EXPECT_EQ(dialog.schedules.GetCheck(1), 0);
  // The mouse on the check box changes it and tells the dialog.
  ASSERT_TRUE(UiTestClickCheckBox(list, 2));
  EXPECT_EQ(dialog.schedules.GetCheck(2), 1);
  EXPECT_NE(std::find(dialog.heard.begin(), dialog.heard.end(), std::pair<int, WORD>(IDC_SCHEDULES, CLBN_CHKCHANGE)),
            dialog.heard.end());
  // Without the key handler the same list's space bar checks the entry.
  UiSetKeyDownFilter(list, nullptr, nullptr);
  controls.SetCurSel(IDC_SCHEDULES, 0);
  ASSERT_TRUE(UiTestKeyClick(list, VK_SPACE));
  EXPECT_EQ(dialog.schedules.GetCheck(0), 1);
}

}  // namespace
