// "Console options", the library page base, and the options sheet with a
// picture of each of its tabs and of the dialogs its pages open.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/dialogs/options/alertspage.h"
#include "console/dialogs/options/consoleoptions.h"
#include "console/dialogs/options/grantaccess.h"
#include "console/dialogs/options/securitypage.h"
#include "console/dialogs/scheduler/session.h"
#include "console/tests/options/fakedirectory.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

using Page = CConsoleOptionsPage;

// The page gets pointers to these fields, so a Values object must outlive its page. Each case
// makes a new one; the atomics also keep it from being copied.
struct Values {
  // Kept in seconds but shown in minutes: 600 appears as 10. Both defaults lie within the range
  // from 10 to 600 that Apply accepts.
  DWORD seconds = 600, messages = 50;
  std::atomic<LONG> automatic{0}, save{0}, onceMore{0};
};

struct RadioCase {
  LONG automatic, save;
  int shown;  // the radio button checked at start
};

TEST(ConsoleOptions, TheRadioButtonsAndTheTwoFlags) {
  // Two flags give four states but there are three buttons. With automatic at 0 the prompt is
  // shown whatever save holds, so {0, 1} and {0, 0} look the same.
  for (const RadioCase c : {RadioCase{1, 1, Page::kAlwaysSave}, RadioCase{0, 0, Page::kPromptSave},
                            RadioCase{1, 0, Page::kNeverSave}, RadioCase{0, 1, Page::kPromptSave}}) {
    Values v;
    v.automatic = c.automatic;
    v.save = c.save;
    Page page(nullptr, &v.seconds, &v.automatic, &v.save, &v.onceMore, &v.messages);
    page.OnInitDialog();
    for (const int id : {Page::kAlwaysSave, Page::kPromptSave, Page::kNeverSave})
      EXPECT_EQ(page.Controls().Check(id), UINT(id == c.shown ? BST_CHECKED : BST_UNCHECKED)) << c.automatic << c.save;
  }
  const struct {
    int clicked;
    LONG automatic, save, onceMore;
  } clicks[] = {{Page::kAlwaysSave, 1, 1, 0}, {Page::kPromptSave, 0, 0, 0}, {Page::kNeverSave, 1, 0, 1}};
  for (const auto& c : clicks) {
    Values v;
    Page page(nullptr, &v.seconds, &v.automatic, &v.save, &v.onceMore, &v.messages);
    page.OnInitDialog();
    // CheckRadio checks one button and clears the others of the group; the notification then tells
    // the page which one was clicked.
    page.Controls().CheckRadio(Page::kAlwaysSave, Page::kNeverSave, c.clicked);
    page.Notify(c.clicked, BN_CLICKED);
    EXPECT_TRUE(page.IsModified());
    EXPECT_EQ(v.onceMore.load(), c.onceMore);  // at once, before Apply
    // Unlike onceMore, this flag waits for Apply, so closing the sheet with Cancel would leave it
    // as it was.
    EXPECT_EQ(v.automatic.load(), 0);
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(v.automatic.load(), c.automatic);
    EXPECT_EQ(v.save.load(), c.save);
  }
}

TEST(ConsoleOptions, NeverThenAlwaysBeforeApplyLeavesSaveOnceMore) {
  Values v;
  Page page(nullptr, &v.seconds, &v.automatic, &v.save, &v.onceMore, &v.messages);
  page.OnInitDialog();
  // The first click sets onceMore at once, and the second does not take it back. Apply then writes
  // automatic and save from the last choice, so all three end at 1.
  for (const int id : {Page::kNeverSave, Page::kAlwaysSave}) {
    page.Controls().CheckRadio(Page::kAlwaysSave, Page::kNeverSave, id);
    page.Notify(id, BN_CLICKED);
  }
  ASSERT_TRUE(page.OnApply());
  EXPECT_EQ(v.onceMore.load(), 1);
  EXPECT_EQ(v.automatic.load(), 1);
  EXPECT_EQ(v.save.load(), 1);
}

TEST(ConsoleOptions, MinutesAndMessagesBetweenTenAndSixHundred) {
  for (const int field : {Page::kMinutes, Page::kMessages})
    for (const UINT value : {9u, 10u, 600u, 601u}) {
      // The values are the two limits and their nearest neighbours outside. Each goes into one
      // field while the other keeps its valid default, so a refusal can be traced to the field
      // under test.
      Values v;
      Page page(nullptr, &v.seconds, &v.automatic, &v.save, &v.onceMore, &v.messages);
      page.OnInitDialog();
      EXPECT_EQ(page.Controls().Text(Page::kMinutes), u"10");
      EXPECT_EQ(page.Controls().Text(Page::kMessages), u"50");
      page.Controls().SetText(field, CodePageToUtf16(CP_ACP, std::to_string(value)));
      page.Notify(field, EN_CHANGE);
      EXPECT_TRUE(page.IsModified());
      ScriptedMessageBoxes boxes;
      const bool fits = value >= 10 && value <= 600;
      EXPECT_EQ(page.OnApply(), fits) << field << " " << value;
      if (fits) {
        EXPECT_TRUE(boxes.shown.empty());
        // Minutes are stored as seconds: 600 becomes 36000. When the messages field was changed,
        // the interval must still be 600.
        EXPECT_EQ(v.seconds, field == Page::kMinutes ? value * 60 : 600u);
        EXPECT_EQ(v.messages, field == Page::kMessages ? value : 50u);
      } else {
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, u"Please enter an integer between 10 and 600.");
        // The focus goes to the field that was refused, so the person can correct it straight
        // away.
        EXPECT_EQ(page.Controls().Focus(), field);
        // A refused Apply writes neither value, not even that of the other field, which was within
        // the range.
        EXPECT_EQ(v.seconds, 600u);
        EXPECT_EQ(v.messages, 50u);
      }
    }
}

// Departure: a stored interval under ten minutes is not rounded up into
// the range behind the person's back; it is shown and Apply waits for a
// value the range check takes.
TEST(ConsoleOptions, DepartureAnIntervalBelowTheRangeIsShownAndRefused) {
  Values v;
  v.seconds = 90;
  Page page(nullptr, &v.seconds, &v.automatic, &v.save, &v.onceMore, &v.messages);
  page.OnInitDialog();
  // 90 / 60 in whole numbers is 1; the remaining 30 seconds are not shown.
  EXPECT_EQ(page.Controls().Text(Page::kMinutes), u"1");
  ScriptedMessageBoxes boxes;
  // Nothing has been edited, yet Apply still checks the range and refuses. The stored 90 must
  // survive that.
  EXPECT_FALSE(page.OnApply());
  EXPECT_EQ(v.seconds, 90u);
  // No EN_CHANGE follows: Apply reads the field itself, and 15 * 60 gives 900.
  page.Controls().SetText(Page::kMinutes, u"15");
  EXPECT_TRUE(page.OnApply());
  EXPECT_EQ(v.seconds, 900u);
}

class DemoLibraryPage final : public CLibraryPageBase {
 public:
  // Borrows the console options template, as the base class needs one; the test looks at nothing
  // but the change flags.
  DemoLibraryPage() : CLibraryPageBase(nullptr, Page::kTemplate) {}
};

TEST(ConsoleOptions, CollectChangesReportsTheFlagsOnce) {
  DemoLibraryPage page;
  page.MarkFirstChange(TRUE);
  EXPECT_TRUE(page.IsModified());
  page.MarkSecondChange(TRUE);
  BOOL first = FALSE, second = FALSE;
  page.CollectChanges(&first, &second);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // The outputs start different on purpose. The first call has cleared both flags, so FALSE must
  // stay FALSE and TRUE must stay TRUE: CollectChanges sets its outputs but does not reset them.
  BOOL again = FALSE, againSecond = TRUE;
  page.CollectChanges(&again, &againSecond);
  EXPECT_FALSE(again);
  EXPECT_TRUE(againSecond);  // what was already set stays set
  // The second flag alone decides the modified state when the first is clear.
  page.MarkSecondChange(FALSE);
  EXPECT_FALSE(page.IsModified());
  page.OnSettingChanged();
  EXPECT_TRUE(page.IsModified());
  // The flag set by OnSettingChanged is expected in the second output, which is why again, still
  // FALSE, is passed there. The first output already holds TRUE from before and says nothing here.
  page.CollectChanges(&first, &again);
  EXPECT_TRUE(again);
}

// ---- The sheet and the pictures ------------------------------------------------------

class Here final : public CLibrarySessionBase {
 public:
  // The comma expression assigns the path first and then returns S_OK.
  HRESULT GetLibraryPath(std::u16string* path) override { return *path = u"\\\\HERE\\Library", S_OK; }
  // Succeeds with an empty name, which matches the empty computer name the sheet is given below.
  HRESULT GetServicesComputer(std::u16string* computer) override { return computer->clear(), S_OK; }
};

class OptionsScreenshots : public FreshRootTest {
 protected:
  static std::string Picture(const char* name) {
    // Does nothing if the directory is already there, so each picture can ask for it.
    std::filesystem::create_directories(OPTIONS_SCREENSHOTS);
    return std::string(OPTIONS_SCREENSHOTS) + "/" + name;
  }
  // Returned by value, while the sheet and the dialog take a pointer: the caller must keep it in a
  // variable that outlives them.
  static FakeDirectory Directory() {
    FakeDirectory d;
    d.members = {{u"HERE\\alice", SidTypeUser}, {u"BUILTIN\\Administrators", SidTypeAlias}};
    d.localGroups = {u"Administrators", u"VeskLibrary Users"};
    d.sids = {{u"Administrators", "S-1-5-32-544"}};
    d.users[u"HERE"] = {u"alice", u"bob"};
    return d;
  }
  // Runs the dialog modally and pictures it once it shows.
  template <typename Dialog>
  static void PictureOf(Dialog& dialog, const char* name) {
    const std::string picture = Picture(name);
    bool pictured = false;
    // DoModal blocks, so the work is posted beforehand and runs inside the dialog's own loop.
    // Capturing by reference is allowed because DoModal returns only after this call has sent
    // Escape.
    UiPostDelayed(150, [&] {
      // Gives the window time to draw itself before the picture is taken.
      UiProcessEvents(30);
      pictured = UiSaveWindowPicture(dialog.GetSafeHwnd(), picture);
      // Sent even if the picture failed; otherwise DoModal would not return and the test would
      // hang.
      UiTestKeyClick(dialog.GetSafeHwnd(), VK_ESCAPE);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(pictured) << name;
    // A rough lower limit: a picture of an empty or undrawn window compresses to very little.
    EXPECT_GT(std::filesystem::file_size(picture), 2000u) << name;
  }
};

TEST_F(OptionsScreenshots, TheOptionsSheetWithItsThreeTabs) {
  Here session;
  FakeDirectory directory = Directory();
  ConsoleOptions options;
  // Declared after the session, the options and the directory it points to, so it is destroyed
  // before them.
  CConsoleOptionsSheet sheet(nullptr, &session, u"", &options, nullptr, u"Vesk Library options", nullptr, 0,
                             &directory);
  ASSERT_EQ(sheet.GetPageCount(), 3);
  // The sheet is not modal, so no loop runs behind it, and the test must handle events itself
  // after each change of tab.
  ASSERT_TRUE(sheet.Create());
  const char* const names[] = {"options-1-console-options.png", "options-2-security.png",
                               "options-3-notifications.png"};
  for (int tab = 0; tab < 3; ++tab) {
    ASSERT_TRUE(sheet.ChooseTab(tab));
    UiProcessEvents(50);
    ASSERT_TRUE(UiSaveWindowPicture(sheet.GetSafeHwnd(), Picture(names[tab])));
    EXPECT_GT(std::filesystem::file_size(Picture(names[tab])), 3000u) << names[tab];
  }
  EXPECT_EQ(sheet.GetPage(0)->Title(), u"Console options");
  EXPECT_EQ(sheet.GetPage(1)->Title(), u"Security");
  EXPECT_EQ(sheet.GetPage(2)->Title(), u"Notifications");
  sheet.PressButton(IDCANCEL);
}

TEST_F(OptionsScreenshots, TheDialogsOfThePages) {
  {
    CEmailSettingsDlg dialog(nullptr, nullptr);
    dialog.recipients = {u"admin@example.org", u"helpdesk@example.org"};
    dialog.sender = u"library@example.org";
    dialog.server = u"mail.example.org";
    PictureOf(dialog, "email-settings.png");
  }
  {
    CNetMsgSettingsDlg dialog;
    dialog.recipients = {u"ADMIN", u"HELPDESK"};
    PictureOf(dialog, "network-messaging-settings.png");
  }
  {
    FakeDirectory directory = Directory();
    // Declared before the dialog, as is the trustee list, because the dialog gets pointers to
    // both.
    std::string source;
    CTrusteeList trustees;
    trustees.Append(kImageGroup, "BUILTIN\\Administrators", kTrusteeGroup);
    trustees.Append(kImageUser, "HERE\\alice", kTrusteeUser);
    CGrantAccessDlg dialog(&source, u"HERE", TrusteeImages(), &trustees, nullptr, &directory);
    PictureOf(dialog, "grant-access.png");
  }
}

}  // namespace
