// "Notifications", "Email Settings" and "Network Messaging Settings": the
// enable rules, the flags, the recipients, and what reaches this
// computer's registry (the services computer's is in the hosts tests).
#include <gtest/gtest.h>

#include "console/dialogs/options/alertspage.h"
#include "console/res/strings.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

using Page = CAlertsPage;

// A channel whose loads and saves are counted and whose dialog answers as
// the test says.
class CountedChannel final : public AlertSenderSettings {
 public:
  explicit CountedChannel(AlertChannel channel) : AlertSenderSettings(channel) {}
  // Counts and then does the real work, so the tests can check both the number of calls and what
  // reached the registry.
  DWORD Load(const std::u16string& computer) override {
    ++loads;
    return AlertSenderSettings::Load(computer);
  }
  DWORD Save(const std::u16string& computer) override {
    ++saves;
    return AlertSenderSettings::Save(computer);
  }
  // Does not forward, unlike Load and Save: no dialog opens, and the result is whatever the test
  // put into answer.
  int Configure() override {
    ++configured;
    return answer;
  }
  int loads = 0, saves = 0, configured = 0, answer = IDOK;
};

// The pointers watch objects that the page owns. They are unset before Take and dangle once the
// page is gone, so read them only while the page lives.
struct Channels {
  CountedChannel *email, *eventLog, *netMsg;
  std::vector<std::unique_ptr<AlertSenderSettings>> Take() {
    std::vector<std::unique_ptr<AlertSenderSettings>> all;
    // The assignment inside the call keeps the raw pointer at the moment ownership passes to the
    // vector. The order is e-mail, event log, network message; the tests pick methods by index.
    all.emplace_back(email = new CountedChannel(AlertChannel::Email));
    all.emplace_back(eventLog = new CountedChannel(AlertChannel::EventLog));
    all.emplace_back(netMsg = new CountedChannel(AlertChannel::NetMsg));
    return all;
  }
};

class AlertsPage : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    // The chosen method is static and outlives a page, so without this reset here and in TearDown
    // a test would start with the method the last one chose.
    Page::SetSelectedMethod(0);
    HKEY key = nullptr;
    // Saving needs the product key to exist, and the fresh root does not promise it. The test of
    // the missing key deletes it again.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    RegCloseKey(key);
  }
  void TearDown() override {
    Page::SetSelectedMethod(0);
    FreshRootTest::TearDown();
  }
  // False for any failure to open, not just for a missing key.
  static bool ChannelKeyExists(const char16_t* channel) {
    HKEY key = nullptr;
    const std::u16string path = std::u16string(u"Software\\Veltra\\Tarnhold\\") + channel;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
  }
  // Notify does not toggle the box as a real click would, so the new state is set first and the
  // handler then reads it.
  static void Click(Page& page, int id, UINT check) {
    page.Controls().SetCheck(id, check);
    page.Notify(id, BN_CLICKED);
  }
  // As with Click, the selection must be in place before the notification that makes the page read
  // it.
  static void Choose(Page& page, int method) {
    page.Controls().SetCurSel(Page::kMethod, method);
    page.Notify(Page::kMethod, CBN_SELCHANGE);
  }
};

struct RuleCase {
  int method;
  BYTE enabled, errors;
};

TEST_F(AlertsPage, TheEnableRules) {
  const int all[] = {Page::kActivity,  Page::kInfoIcon,    Page::kInfoText, Page::kVerbose,
                     Page::kWarnings,  Page::kCompleted,   Page::kDownloads, Page::kMaintenance,
                     Page::kConfigure, Page::kDisable,     Page::kMethod};
  // Twelve combinations, each with a page and channels of its own, so no flag carries over. The
  // static method does carry over, but Choose sets it each time.
  for (const int method : {0, 1, 2})
    for (const BYTE enabled : {0, 1})
      for (const BYTE errors : {0, 1}) {
        Channels channels;
        Page page(nullptr, u"", channels.Take());
        page.OnInitDialog();
        Choose(page, method);
        // Sets the flag on the chosen channel directly; the click after it gives the box the
        // matching state. The box says "disable", so it is the inverse of bEnabled.
        page.Settings(method).Flags().bEnabled = enabled;
        Click(page, Page::kDisable, enabled ? BST_UNCHECKED : BST_CHECKED);
        Click(page, Page::kActivity, errors ? BST_CHECKED : BST_UNCHECKED);
        std::map<int, bool> expected;
        // Starts with everything enabled and then takes away what the rules forbid, so a control
        // without a rule is expected to be enabled.
        for (const int id : all) expected[id] = true;
        if (!enabled) {
          // With alerts off, just the box that turns them on again and the method list stay
          // usable.
          for (const int id : all) expected[id] = id == Page::kDisable || id == Page::kMethod;
        } else {
          // These five follow the activity box; downloads and maintenance do not. With the event
          // log enabled and activity clear, these five and Configure are disabled, and the other
          // five of the eleven controls remain enabled.
          for (const int id : {Page::kInfoIcon, Page::kInfoText, Page::kVerbose, Page::kWarnings, Page::kCompleted})
            expected[id] = errors != 0;
          expected[Page::kConfigure] = method != Page::kEventLog;
        }
        for (const int id : all)
          EXPECT_EQ(page.Controls().Enabled(id), expected[id])
              << "method " << method << " enabled " << int(enabled) << " errors " << int(errors) << " control " << id;
      }
}

TEST_F(AlertsPage, ClearingActivityClearsItsThreeKindsForGood) {
  Channels channels;
  Page page(nullptr, u"", channels.Take());
  page.OnInitDialog();
  // Alerts are off by default for e-mail, so they are turned on before the boxes below are used.
  Click(page, Page::kDisable, BST_UNCHECKED);
  for (const int id : {Page::kActivity, Page::kWarnings, Page::kVerbose, Page::kCompleted, Page::kDownloads,
                       Page::kMaintenance})
    Click(page, id, BST_CHECKED);
  Click(page, Page::kActivity, BST_UNCHECKED);
  // A reference to the page's live flags, not a copy, so the check after the last click reads the
  // new state.
  const BasicSettings& f = page.WorkingFlags();
  // A sum of 0 means that all three are clear, as none of them can be negative.
  EXPECT_EQ(f.bWarnings + f.bRuntime + f.bInfo, 0);
  EXPECT_EQ(f.bDownloadInfo, 1);
  EXPECT_EQ(f.bPackageMaintenance, 1);
  for (const int id : {Page::kWarnings, Page::kVerbose, Page::kCompleted})
    EXPECT_EQ(page.Controls().Check(id), BST_UNCHECKED);
  // Checking activity again does not bring the three kinds back: clearing it has wiped the flags,
  // not merely disabled the boxes.
  Click(page, Page::kActivity, BST_CHECKED);
  EXPECT_EQ(f.bWarnings + f.bRuntime + f.bInfo, 0);
  EXPECT_TRUE(page.IsModified());
}

TEST_F(AlertsPage, SwitchingTheMethodAndBackWritesNothingAndIsRemembered) {
  {
    Channels channels;
    Page page(nullptr, u"", channels.Take());
    // The constructor has already loaded each channel, before OnInitDialog. Switching methods
    // later shows these loaded settings.
    EXPECT_EQ(channels.email->loads + channels.eventLog->loads + channels.netMsg->loads, 3);
    page.OnInitDialog();
    // Defaults: e-mail with errors and package maintenance, alerts off.
    EXPECT_EQ(page.Controls().Check(Page::kDisable), BST_CHECKED);
    EXPECT_EQ(page.Controls().Check(Page::kActivity), BST_CHECKED);
    Choose(page, Page::kEventLog);
    EXPECT_EQ(page.Controls().Check(Page::kDisable), BST_UNCHECKED);
    EXPECT_EQ(page.Controls().Check(Page::kVerbose), BST_CHECKED);
    EXPECT_FALSE(page.Controls().Enabled(Page::kConfigure));
    Choose(page, Page::kEmail);
    EXPECT_FALSE(page.IsModified());
    // Apply on an unmodified page succeeds without saving, so the zero below also holds for a
    // person who just looks around and presses OK.
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(channels.email->saves + channels.eventLog->saves + channels.netMsg->saves, 0);
    // Chosen after Apply and never applied itself, yet the next page opens with it: the choice is
    // remembered as it is made.
    Choose(page, Page::kNetMsg);
  }
  EXPECT_FALSE(ChannelKeyExists(u"Email"));
  EXPECT_FALSE(ChannelKeyExists(u"EventLog"));
  EXPECT_FALSE(ChannelKeyExists(u"NetMsg"));
  // The next page shows the method chosen last.
  Channels channels;
  Page again(nullptr, u"", channels.Take());
  again.OnInitDialog();
  EXPECT_EQ(again.Controls().CurSel(Page::kMethod), Page::kNetMsg);
  EXPECT_EQ(again.Controls().Check(Page::kDisable), BST_CHECKED);
}

TEST_F(AlertsPage, ConfigureMarksThePageOnlyOnOk) {
  for (const int answer : {IDCANCEL, IDOK}) {
    Channels channels;
    Page page(nullptr, u"", channels.Take());
    page.OnInitDialog();
    // Set before the click, as Configure returns it at once.
    channels.netMsg->answer = answer;
    Choose(page, Page::kNetMsg);
    page.Notify(Page::kConfigure, BN_CLICKED);
    EXPECT_EQ(channels.netMsg->configured, 1);
    // The dialog ran in both rounds; what marks the page is its result. After Cancel the page must
    // stay unmodified, or Apply would write settings nobody changed.
    EXPECT_EQ(page.IsModified(), answer == IDOK);
    EXPECT_EQ(page.ChangedFlag(), answer == IDOK);
  }
}

TEST_F(AlertsPage, ApplyWritesEveryChannelInItsForm) {
  Channels channels;
  Page page(nullptr, u"", channels.Take());
  page.OnInitDialog();
  // One change to the e-mail channel is enough: Apply then saves each of the three channels, not
  // just the one that was touched.
  Click(page, Page::kDisable, BST_UNCHECKED);
  EXPECT_TRUE(page.OnApply());
  EXPECT_FALSE(page.IsModified());
  EXPECT_EQ(channels.email->saves, 1);
  EXPECT_EQ(channels.eventLog->saves, 1);
  EXPECT_EQ(channels.netMsg->saves, 1);
  // The senders read what the page wrote.
  SenderSettings read;
  // Reads through the senders' own function rather than through the page, so a difference between
  // the written and the expected form would be noticed.
  EXPECT_EQ(ReadSenderSettings(HKEY_LOCAL_MACHINE, AlertChannel::Email, &read), 0);
  EXPECT_EQ(read.flags.bEnabled, 1);
  EXPECT_EQ(read.flags.bErrors, 1);
  EXPECT_EQ(ReadSenderSettings(HKEY_LOCAL_MACHINE, AlertChannel::EventLog, &read), 0);
  // Nothing was clicked for the event log, so this is the value it was loaded with, now written
  // out.
  EXPECT_EQ(read.flags.bRuntime, 1);
}

TEST_F(AlertsPage, AMissingProductKeyIsShownAndKeepsThePageModified) {
  HKEY software = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra", 0, KEY_ALL_ACCESS, &software), 0);
  // RegDeleteKeyW refuses a key that has subkeys. It works here because no channel has been saved
  // yet.
  ASSERT_EQ(RegDeleteKeyW(software, u"Tarnhold"), 0);
  RegCloseKey(software);
  Channels channels;
  Page page(nullptr, u"", channels.Take());
  page.OnInitDialog();
  Click(page, Page::kDisable, BST_UNCHECKED);
  // Must exist before OnApply, so that the failure message is caught here and not put on the
  // screen.
  ScriptedMessageBoxes boxes;
  EXPECT_FALSE(page.OnApply());
  // Three channels fail to save, but the person sees one message.
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].textId, UINT(IDS_ALERTS_SAVE_FAILED));
  // rfind with position 0 tests for a prefix: it gives 0 when the text starts this way. The part
  // after it is left open.
  EXPECT_EQ(boxes.shown[0].text.rfind(u"The alert settings could not be saved on ", 0), 0u) << boxes.shown[0].text.size();
  EXPECT_TRUE(page.IsModified());
  EXPECT_TRUE(page.ChangedFlag());
  // Each channel was still tried.
  EXPECT_EQ(channels.email->saves + channels.eventLog->saves + channels.netMsg->saves, 3);
}

// ---- The dialogs ------------------------------------------------------------------

using Email = CEmailSettingsDlg;

// SetText alone does not tell the dialog anything; the EN_CHANGE that follows makes it update its
// buttons.
void Type(CDialogModel& dialog, int id, const std::u16string& text) {
  dialog.Controls().SetText(id, text);
  dialog.Notify(id, EN_CHANGE);
}

// Takes the base class and uses the e-mail dialog's control id for the list. The network message
// dialog is read through the same ids, so the two must keep them in common.
std::vector<std::u16string> Listed(const CDialogModel& dialog) {
  std::vector<std::u16string> entries;
  for (int i = 0; i < dialog.Controls().Count(Email::kRecipients); ++i)
    entries.push_back(dialog.Controls().ItemText(Email::kRecipients, i));
  return entries;
}

TEST(EmailDialog, RecipientsAreSortedAndTheButtonsFollowTheFields) {
  Email dialog(nullptr, nullptr);
  dialog.recipients = {u"zed@example.org"};
  dialog.OnInitDialog();
  // OnInitDialog moves the recipients into the list box and OnOK collects them again; in between
  // the vector is empty.
  EXPECT_TRUE(dialog.recipients.empty());
  for (const int id : {Email::kAdd, Email::kRemove, Email::kTest}) EXPECT_FALSE(dialog.Controls().Enabled(id)) << id;
  Type(dialog, Email::kRecipient, u"b@example.org");
  EXPECT_TRUE(dialog.Controls().Enabled(Email::kAdd));
  dialog.Notify(Email::kAdd, BN_CLICKED);
  Type(dialog, Email::kRecipient, u"a@example.org");
  dialog.Notify(Email::kAdd, BN_CLICKED);
  // Works without typing again because adding leaves the text in the field.
  dialog.Notify(Email::kAdd, BN_CLICKED);  // the same twice is allowed
  EXPECT_EQ(Listed(dialog), (std::vector<std::u16string>{u"a@example.org", u"a@example.org", u"b@example.org",
                                                         u"zed@example.org"}));
  EXPECT_EQ(dialog.Controls().Focus(), Email::kRecipient);
  Type(dialog, Email::kRecipient, u"");
  EXPECT_FALSE(dialog.Controls().Enabled(Email::kAdd));
  // Test needs a sender, a server and a recipient.
  Type(dialog, Email::kSender, u"library@example.org");
  // A recipient and a sender are there, but the server is still missing.
  EXPECT_FALSE(dialog.Controls().Enabled(Email::kTest));
  Type(dialog, Email::kServer, u"mail");
  EXPECT_TRUE(dialog.Controls().Enabled(Email::kTest));
  // Remove: the selected entry, by the button or a double click.
  dialog.Controls().SetCurSel(Email::kRecipients, 0);
  // Setting the selection from code sends no notification, so the test sends the one that enables
  // Remove.
  dialog.Notify(Email::kRecipients, LBN_SELCHANGE);
  EXPECT_TRUE(dialog.Controls().Enabled(Email::kRemove));
  dialog.Notify(Email::kRemove, BN_CLICKED);
  // Removing an entry leaves nothing selected, so the button has to go off again.
  EXPECT_FALSE(dialog.Controls().Enabled(Email::kRemove));
  // After the first removal the list is a, b, zed, so index 2 is zed; the double click leaves a
  // and b.
  dialog.Controls().SetCurSel(Email::kRecipients, 2);
  dialog.Notify(Email::kRecipients, LBN_DBLCLK);
  EXPECT_EQ(Listed(dialog), (std::vector<std::u16string>{u"a@example.org", u"b@example.org"}));
  dialog.OnOK();
  EXPECT_EQ(dialog.recipients, (std::vector<std::u16string>{u"a@example.org", u"b@example.org"}));
  EXPECT_EQ(dialog.sender, u"library@example.org");
  EXPECT_EQ(dialog.server, u"mail");
}

TEST(EmailDialog, TestWithoutAServerFailsAtOnce) {
  Email dialog(nullptr, nullptr);
  dialog.recipients = {u"a@example.org"};
  dialog.sender = u"library@example.org";
  dialog.OnInitDialog();
  ScriptedMessageBoxes boxes;
  // The notification goes straight to the handler, whether or not the button is enabled. The
  // handler must therefore cope with an empty server itself.
  dialog.Notify(Email::kTest, BN_CLICKED);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, u"Failed to send a test email");
  EXPECT_EQ(boxes.shown[0].caption, u"Mail sender test");
  // The type also carries the buttons, so the mask picks out the icon bits for the comparison.
  EXPECT_EQ(boxes.shown[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
}

TEST(NetMsgDialog, KeepsRecipientsAsTheEmailDialogDoes) {
  CNetMsgSettingsDlg dialog;
  dialog.recipients = {u"SVC"};
  dialog.OnInitDialog();
  Type(dialog, Email::kRecipient, u"ADMIN");
  dialog.Notify(Email::kAdd, BN_CLICKED);
  EXPECT_EQ(Listed(dialog), (std::vector<std::u16string>{u"ADMIN", u"SVC"}));
  // The list is sorted, so ADMIN, added last, comes first and index 1 is SVC.
  dialog.Controls().SetCurSel(Email::kRecipients, 1);
  dialog.Notify(Email::kRecipients, LBN_SELCHANGE);
  dialog.Notify(Email::kRemove, BN_CLICKED);
  dialog.OnOK();
  EXPECT_EQ(dialog.recipients, (std::vector<std::u16string>{u"ADMIN"}));
}

}  // namespace
