// The start-page controls as the console meets them: Corrin.ocx registered
// with regsvr, the controls made by ProgID through the registry, their
// methods called by name, their events by dispatch id.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"
#include "platform/ui/app.h"
#include "platform/ui/services.h"
#include "platform/ui/testing/input.h"
#include "platform/ui/testing/look.h"
#include "platform/ui/windows.h"
#include "startpage/res/resource.h"

namespace {

constexpr char16_t kConfig[] = u"Corrin.Config";
constexpr char16_t kOpenSite[] = u"Corrin.OpenSite";

// The events by dispatch id, as both controls declare them.
const std::map<LONG, std::u16string> kEvents = {
    {1, u"click1"}, {2, u"click2"}, {3, u"click3"},   {4, u"click4"},    {5, u"click5"},
    {6, u"click6"}, {7, u"click7"}, {8, u"click8"}, {9, u"starting"}, {10, u"stopping"},
};

std::string Picture(const char* name) { return std::string(STARTPAGE_SCREENSHOTS) + "/" + name; }

using Texts = std::vector<std::u16string>;

// What the console's sink hears, by dispatch id.
class Sink final : public HostedWidgetSink {
 public:
  // Ids are kept in order of arrival, so a test can check which events came and in what sequence.
  // The window is ignored, because each sink is connected to one control only.
  void OnWidgetEvent(HWND, LONG dispatchId) override { heard.push_back(dispatchId); }
  std::vector<LONG> heard;
};

// The window the controls are made in: a window of its own without
// controls.
const UiDialogTemplate kHostTemplate = {
    1, 0, 0, 100, 100, DS_SETFONT | WS_POPUP | WS_CAPTION, 0, u"Host", 8, u"MS Shell Dlg", 400, 0, DEFAULT_CHARSET,
    nullptr, 0};

// Each test runs with Corrin.ocx registered and one visible host window, in which Make creates the
// controls. Controls that a test leaves behind are children of host_ and go when TearDown destroys
// it. The helpers that take a control and an id look inside the dialog from DialogOf, since the
// ids belong to that dialog's children and not to the control's own.
class StartPage : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    // Registration has to follow the base SetUp, so that what Regsvr writes lands in the root
    // prepared for this test.
    Register();
    // The table forgets what an earlier test put there: each control is
    // found through the registry.
    UiRegisterHostedWidget(kConfig, nullptr, nullptr);
    UiRegisterHostedWidget(kOpenSite, nullptr, nullptr);
    host_ = UiCreateDialogFromTemplate(&kHostTemplate, nullptr, nullptr, nullptr, nullptr);
    // A fatal assertion ends SetUp here, before the calls below would work on a null window.
    ASSERT_NE(host_, nullptr);
    MoveWindow(host_, 0, 0, 700, 560, TRUE);
    ShowWindow(host_, SW_SHOW);
  }
  void TearDown() override {
    // The host and the controls in it go first, while the root they were registered in still
    // stands.
    DestroyWindow(host_);
    // A test may have set a locale of its own; the default is put back so that later tests in the
    // same process do not run under it.
    UiSetLocale(nullptr);
    FreshRootTest::TearDown();
  }

  // The flags are joined to the path without a separator, so they must be empty or end in a space:
  // "-u " gives "-u <path>", while "-u" would run into the file name.
  static ToolRun Regsvr(const std::string& flags) {
    return RunTool(std::string(REGSVR_PATH) + " " + flags + CORRIN_OCX_PATH);
  }
  // ASSERT_EQ can stand only in a function that returns void. The helpers that return a value use
  // EXPECT instead, and leave it to the test to stop.
  static void Register() { ASSERT_EQ(Regsvr("").exitCode, 0); }

  // A control made by the table of hosted widgets inside the host window.
  HWND Make(const char16_t* progId) {
    // The failure is only recorded here and a null window is returned, so a test that goes on to
    // use the control checks it once more with ASSERT_NE.
    const HWND made = UiCreateHostedWidget(progId, host_);
    EXPECT_NE(made, nullptr);
    return made;
  }
  // The dialog inside a control that holds its buttons and texts.
  static HWND DialogOf(HWND control) { return FindWindowExW(control, nullptr, nullptr, nullptr); }
  static HWND Item(HWND control, int id) { return GetDlgItem(DialogOf(control), id); }
  // The buffer starts zeroed and holds 511 characters and the terminator; a longer text would be
  // compared cut short. The longest text expected in these tests, the welcome paragraph, is well
  // below that.
  static std::u16string Text(HWND control, int id) {
    WCHAR text[512] = {};
    GetDlgItemTextW(DialogOf(control), id, text, 512);
    return text;
  }
  static std::u16string WindowText(HWND window) {
    WCHAR text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
  }
  // The value is in screen coordinates. It serves only to compare windows of the same host with
  // one another, so where the host lies does not matter.
  static int Top(HWND window) {
    RECT rect{};
    EXPECT_TRUE(GetWindowRect(window, &rect));
    return int(rect.top);
  }
  static UiTestLook Look(HWND window) {
    UiTestLook look;
    EXPECT_TRUE(UiTestLookOf(window, &look));
    return look;
  }
  // WM_GETFONT yields only a handle; UiGetFont turns it into a description whose character set can
  // be compared.
  static UiFont FontOf(HWND window) {
    UiFont font;
    EXPECT_TRUE(UiGetFont(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), &font));
    return font;
  }

  HWND host_ = nullptr;
};

// Calls a method by name, as a host that knows only names and values does.
bool CallByName(HWND control, const char16_t* name, std::vector<UiValue> args, UiValue* result) {
  return UiCallControlMethod(control, name, args, result);
}

// The expected lines are searched for inside each key's dump, so further values under a key do not
// disturb the test. The same list of keys is then used to show that unregistering leaves none of
// them behind.
TEST_F(StartPage, RegsvrWritesTheClassesTheProgIdsAndTheTypeLibraryKey) {
  const std::string file = CORRIN_OCX_PATH;
  struct Key {
    const char* key;
    std::vector<std::string> lines;
  } keys[] = {
      {"HKCR\\CLSID\\{AD9FF8E3-0420-49E5-BA9D-2D50FF40E1DD}",
       {"[HKCR\\CLSID\\{AD9FF8E3-0420-49E5-BA9D-2D50FF40E1DD}\\InprocServer32]\n  (default) = REG_SZ \"" + file + "\"\n"
        "  \"ThreadingModel\" = REG_SZ \"Apartment\"\n",
        "[HKCR\\CLSID\\{AD9FF8E3-0420-49E5-BA9D-2D50FF40E1DD}\\ProgID]\n  (default) = REG_SZ \"Corrin.Config\"\n",
        "\\TypeLib]\n  (default) = REG_SZ \"{067AE291-CFB0-4D14-874B-482E3F6C18A1}\"\n"}},
      {"HKCR\\CLSID\\{19421B12-B1F4-40A7-8C93-A7B5E27F6988}",
       {"[HKCR\\CLSID\\{19421B12-B1F4-40A7-8C93-A7B5E27F6988}\\InprocServer32]\n  (default) = REG_SZ \"" + file + "\"\n",
        "[HKCR\\CLSID\\{19421B12-B1F4-40A7-8C93-A7B5E27F6988}\\ProgID]\n  (default) = REG_SZ \"Corrin.OpenSite\"\n"}},
      {"HKCR\\Corrin.Config", {"[HKCR\\Corrin.Config\\CLSID]\n  (default) = REG_SZ \"{AD9FF8E3-0420-49E5-BA9D-2D50FF40E1DD}\"\n"}},
      {"HKCR\\Corrin.OpenSite",
       {"[HKCR\\Corrin.OpenSite\\CLSID]\n  (default) = REG_SZ \"{19421B12-B1F4-40A7-8C93-A7B5E27F6988}\"\n"}},
      {"HKCR\\TypeLib\\{067AE291-CFB0-4D14-874B-482E3F6C18A1}",
       {"[HKCR\\TypeLib\\{067AE291-CFB0-4D14-874B-482E3F6C18A1}\\1.0]\n  (default) = REG_SZ \"Corrin\"\n",
        "[HKCR\\TypeLib\\{067AE291-CFB0-4D14-874B-482E3F6C18A1}\\1.0\\0\\win32]\n  (default) = REG_SZ \"" + file + "\"\n"}},
  };
  for (const Key& k : keys) {
    // The single quotes keep the backslashes and braces of the key name literal on the command
    // line.
    const ToolRun dump = RunTool(std::string(REGTOOL_PATH) + " dump '" + k.key + "'");
    EXPECT_EQ(dump.exitCode, 0) << k.key << "\n" << dump.out;
    for (const std::string& line : k.lines) EXPECT_NE(dump.out.find(line), std::string::npos) << line << dump.out;
  }
  const ToolRun removed = Regsvr("-u ");
  EXPECT_EQ(removed.exitCode, 0) << removed.out;
  for (const Key& k : keys) {
    // A dump that fails is the sign that the key is gone.
    EXPECT_NE(RunTool(std::string(REGTOOL_PATH) + " dump '" + k.key + "'").exitCode, 0) << k.key;
  }
  // Without the registry's classes the host finds no control.
  SetLastError(0);
  // The last error was set to 0 just before, so the code checked next must come from this call.
  // SetUp has emptied the table entry for this ProgID, which leaves the registry as the place to
  // look.
  EXPECT_EQ(UiCreateHostedWidget(kConfig, host_), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Comparing whole sets makes the test fail both for a missing entry point and for any additional
// symbol that becomes visible in the module.
TEST_F(StartPage, TheModuleExportsOnlyItsFourComEntryPoints) {
  const ToolRun nm = RunTool(std::string("nm -D --defined-only ") + CORRIN_OCX_PATH);
  ASSERT_EQ(nm.exitCode, 0) << nm.out;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  // The symbol name is what follows the last space: "0000000000001139 T DllCanUnloadNow" gives
  // "DllCanUnloadNow". On a line without a space rfind returns npos, and npos + 1 wraps to 0, so
  // the whole line is taken.
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"}));
}

TEST_F(StartPage, TheHostMakesBothControlsByProgId) {
  for (const char16_t* progId : {kConfig, kOpenSite}) {
    const HWND control = Make(progId);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(GetParent(control), host_);
    EXPECT_TRUE(UiHasHostedWidget(progId));
    EXPECT_NE(DialogOf(control), nullptr);
    // The library's own lookup and the plain search for the first child window must agree, because
    // the other tests reach every button and text through DialogOf.
    EXPECT_EQ(UiHostedControlDialog(control), DialogOf(control));
    DestroyWindow(control);
  }
}

TEST_F(StartPage, ConfigShowsTheRowsAndGroupsOfTheConfigurationSteps) {
  const HWND config = Make(kConfig);
  ASSERT_NE(config, nullptr);
  UiProcessEvents();
  // The rows, top to bottom: each button beside its explanation.
  const int buttons[] = {IDC_SELECT_PARENT, IDC_SCHEDULE_DOWNLOADS, IDC_SELECT_PACKAGES, IDC_DOWNLOAD_PACKAGES,
                         IDC_START_ADMIN};
  const char16_t* labels[] = {u"Select Parent", u"Schedule Downloads", u"Select Packages", u"Download Packages",
                              u"Start PlimAdmin"};
  // Starting at -1 lets the first row pass even at the very top of the screen; after it each row
  // must lie strictly below the one before.
  int above = -1;
  for (size_t i = 0; i < std::size(buttons); ++i) {
    EXPECT_EQ(Text(config, buttons[i]), labels[i]);
    const int y = Top(Item(config, buttons[i]));
    EXPECT_GT(y, above);
    above = y;
  }
  // The line lies between row 4 and row 5.
  const HWND line = Item(config, IDC_ADMIN_LINE);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Look(line).line, UiTestLine::Horizontal);
  EXPECT_GT(Top(line), Top(Item(config, IDC_FAILED_STATUS)));
  EXPECT_LT(Top(line), Top(Item(config, IDC_START_ADMIN)));
  EXPECT_EQ(Text(config, IDC_CONFIGURATION_GROUP), u"Configuration");
  EXPECT_EQ(Text(config, IDC_NOTIFICATIONS_GROUP), u"Notifications");
  Texts explanations;
  for (HWND text = FindWindowExW(DialogOf(config), nullptr, u"Static", nullptr); text;
       text = FindWindowExW(DialogOf(config), text, u"Static", nullptr)) {
    // The dialog holds other Static windows too, such as the status texts, so the explanations are
    // picked out by their opening words. There must be five, one for each button.
    if (WindowText(text).starts_with(u"Click here")) explanations.push_back(WindowText(text));
  }
  EXPECT_EQ(explanations.size(), 5u);
  EXPECT_NE(std::find(explanations.begin(), explanations.end(),
                      u"Click here to select the \"parent\" for your library. The parent is the location "
                      u"from which packages and updates are downloaded."),
            explanations.end());
  // The status texts are bold and empty until the console fills them; the
  // warning is dark red; the notifications a read-only box without a frame.
  for (int id : {IDC_PARENT_STATUS, IDC_SCHEDULE_STATUS, IDC_PACKAGES_STATUS, IDC_DOWNLOAD_STATUS, IDC_FAILED_STATUS,
                 IDC_WARNING, IDC_NOTIFICATION}) {
    // The look is read from the window itself, so this also fails for an id that is absent from
    // the dialog, which the comparison with an empty text alone would not show.
    EXPECT_TRUE(Look(Item(config, id)).bold) << id;
    EXPECT_EQ(Text(config, id), u"") << id;
  }
  EXPECT_EQ(Look(Item(config, IDC_WARNING)).text, RGB(0x80, 0, 0));
  const UiTestLook box = Look(Item(config, IDC_NOTIFICATION));
  EXPECT_TRUE(box.readOnly);
  EXPECT_FALSE(box.framed);
  EXPECT_TRUE(box.scrollBarAlways);
  EXPECT_EQ(Look(config).background, RGB(0xFF, 0xFF, 0xFF));
  EXPECT_TRUE(Look(config).fillsBackground);
}

TEST_F(StartPage, OpenSiteWelcomesWithTwoSetupRows) {
  const HWND site = Make(kOpenSite);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(Text(site, IDC_WELCOME), u"Welcome to Vesk Library");
  const UiTestLook heading = Look(Item(site, IDC_WELCOME));
  EXPECT_TRUE(heading.bold);
  // At 96 pixels to the inch this is 9.75 * 96 / 72 = 13.
  EXPECT_EQ(heading.fontPixels, 13);  // 9.75 points
  EXPECT_EQ(Text(site, IDC_WELCOME_TEXT),
            u"To start using Vesk Library, you must create or open a library. A library is a central location in which "
            u"you download software packages and make them available to workstations or other \"child\" libraries.");
  EXPECT_EQ(Text(site, IDC_SETUP_GROUP), u"Setup");
  const HWND create = Item(site, IDC_CREATE_LIBRARY);
  const HWND open = Item(site, IDC_OPEN_LIBRARY);
  ASSERT_TRUE(create && open);
  // The buttons were fetched by id; finding the same windows by class and caption shows that each
  // id carries the right caption.
  EXPECT_EQ(FindWindowExW(DialogOf(site), nullptr, u"Button", u"Create library"), create);
  EXPECT_EQ(FindWindowExW(DialogOf(site), nullptr, u"Button", u"Open library"), open);
  EXPECT_EQ(WindowText(create), u"Create library");
  EXPECT_EQ(WindowText(open), u"Open library");
  EXPECT_TRUE(Look(create).defaultButton);
  EXPECT_LT(Top(create), Top(open));
}

// The calls are gathered in a table and run in order on one control. Each check sees the state
// that earlier calls left, so every step that changes something is undone before the next one: a
// disabled button is enabled again, a filled text is emptied.
TEST_F(StartPage, ConfigsMethodsCalledByName) {
  const HWND config = Make(kConfig);
  ASSERT_NE(config, nullptr);
  // EnableButton and GetButtonState count from 1, so the button at index n has number n + 1. This
  // is not the order on screen: the schedule button is number 5 here but stands in the second row.
  const int buttons[] = {IDC_SELECT_PARENT, IDC_SELECT_PACKAGES, IDC_DOWNLOAD_PACKAGES, IDC_START_ADMIN,
                         IDC_SCHEDULE_DOWNLOADS};  // by EnableButton's numbers
  // SetText's number n fills slot n - 1. Slot 3, the failed status, is the exception: number 4 is
  // accepted and answered with 1, yet changes no text.
  const int texts[] = {IDC_PARENT_STATUS, IDC_PACKAGES_STATUS, IDC_DOWNLOAD_STATUS, IDC_FAILED_STATUS,
                       IDC_SCHEDULE_STATUS, IDC_WARNING, IDC_NOTIFICATION};
  // Both helpers read the windows anew at every call, so a check sees the state after its own call
  // and not the one at the time the table was built.
  auto states = [&] {
    std::vector<bool> enabled;
    for (int id : buttons) enabled.push_back(IsWindowEnabled(GetDlgItem(DialogOf(config), id)));
    return enabled;
  };
  auto contents = [&] {
    Texts all;
    for (int id : texts) all.push_back(Text(config, id));
    return all;
  };
  using Check = std::function<void()>;
  // One row of the table: the method and its arguments, the value it must return, and a check of
  // what it did to the windows.
  struct Call {
    const char* what;
    const char16_t* method;
    std::vector<UiValue> args;
    UiValue expected;
    Check check;
  };
  const std::vector<bool> allOn(5, true);
  auto onlyOff = [](size_t n) {
    std::vector<bool> v(5, true);
    v[n] = false;
    return v;
  };
  std::vector<Call> calls = {
      {"button 9 changes nothing", u"EnableButton", {true, 9}, UiValue(true), [&] { EXPECT_EQ(states(), allOn); }},
      {"text 4 changes nothing", u"SetText", {4, std::u16string(u"x")}, UiValue(int32_t(1)),
       [&] { EXPECT_EQ(contents(), Texts(7)); }},
  };
  for (size_t n = 0; n < 5; ++n) {
    // The check runs long after this loop has ended, so n is captured by value; the references go
    // to objects that live until the end of the test.
    calls.push_back({"a button disabled", u"EnableButton", {false, int(n + 1)}, UiValue(true), [&, n] {
                       EXPECT_EQ(states(), onlyOff(n)) << "button " << n + 1;
                       UiValue state;
                       ASSERT_TRUE(CallByName(config, u"GetButtonState", {int(n + 1)}, &state));
                       EXPECT_EQ(state, UiValue(int32_t(-1)));  // disabled, and still -1
                     }});
    calls.push_back({"and enabled again", u"EnableButton", {true, int(n + 1)}, UiValue(true),
                     [&] { EXPECT_EQ(states(), allOn); }});
  }
  const struct {
    int number;
    size_t slot;  // in texts
  } setTexts[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {6, 5}, {7, 6}};
  for (const auto& t : setTexts) {
    const std::u16string text = u"text " + std::u16string(1, char16_t(u'0' + t.number));
    // For the same reason t and text are copied into the check, as both are gone once this loop
    // moves on.
    calls.push_back({"a status text", u"SetText", {t.number, text}, UiValue(int32_t(1)), [&, t, text] {
                       Texts expected(7);
                       expected[t.slot] = text;
                       EXPECT_EQ(contents(), expected) << "text " << t.number;
                       // The text is emptied directly, without SetText, so that the next check
                       // again finds one filled text among seven.
                       SetDlgItemTextW(DialogOf(config), texts[t.slot], u"");
                     }});
  }
  for (const Call& call : calls) {
    UiValue result;
    ASSERT_TRUE(CallByName(config, call.method, call.args, &result)) << call.what;
    EXPECT_EQ(result, call.expected) << call.what;
    // The type is compared as well as the value, because a caller that works by name sees the
    // difference between, say, a Boolean and a 32-bit integer.
    EXPECT_EQ(UiTypeOf(result), UiTypeOf(call.expected)) << call.what;
    call.check();
  }
  UiValue language;
  ASSERT_TRUE(CallByName(config, u"GetLangID", {}, &language));
  EXPECT_EQ(UiTypeOf(language), UiValueType::Int16);  // 16 bits
  EXPECT_EQ(int(std::get<int16_t>(language)), int(GetUserDefaultLangID()));
  // OpenSite has none of them.
  UiValue none;
  EXPECT_FALSE(CallByName(Make(kOpenSite), u"SetText", {1, std::u16string(u"x")}, &none));
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

// Every click gets a control and a sink of its own, so nothing heard from one button can be
// counted for another.
TEST_F(StartPage, EachButtonRaisesItsEventAndNoOther) {
  struct Click {
    const char16_t* progId;
    int button;
    LONG event;
  } clicks[] = {
      {kConfig, IDC_SELECT_PARENT, 1},   {kConfig, IDC_SELECT_PACKAGES, 2},   {kConfig, IDC_DOWNLOAD_PACKAGES, 3},
      {kConfig, IDC_START_ADMIN, 4},     {kConfig, IDC_SCHEDULE_DOWNLOADS, 5}, {kOpenSite, IDC_OPEN_LIBRARY, 6},
      {kOpenSite, IDC_CREATE_LIBRARY, 7},
  };
  for (const Click& click : clicks) {
    const HWND control = Make(click.progId);
    ASSERT_NE(control, nullptr);
    UiProcessEvents();  // past `starting`
    Sink sink;
    // The sink is connected only after `starting` has gone out, so the click is the sole source of
    // what it hears.
    const DWORD cookie = UiAdviseWidget(control, &sink);
    ASSERT_TRUE(UiTestClick(Item(control, click.button)));
    // Every event the control raises reaches the sink: this one, once.
    for (const auto& [id, name] : kEvents) {
      // Counting id by id shows which event came too often or not at all; the comparison after the
      // loop also rules out ids that are not in kEvents.
      EXPECT_EQ(std::count(sink.heard.begin(), sink.heard.end(), id), id == click.event ? 1 : 0);
    }
    EXPECT_EQ(sink.heard, std::vector<LONG>{click.event});
    // The sink is disconnected before the control goes, and so does not hear `stopping`.
    UiUnadviseWidget(control, cookie);
    DestroyWindow(control);
  }
}

TEST_F(StartPage, TheDispatchIdsNameTheEvents) {
  // A host connects by id: each of the ten ids is an event of both
  // controls by its name and reaches the sinks with that id.
  for (const char16_t* progId : {kConfig, kOpenSite}) {
    const HWND control = Make(progId);
    // The control's own `starting` is let out before the sink connects; otherwise 9 would be heard
    // twice.
    UiProcessEvents();
    Sink sink;
    const DWORD cookie = UiAdviseWidget(control, &sink);
    std::vector<LONG> expected;
    for (const auto& [id, name] : kEvents) {
      ASSERT_EQ(UiControlEventId(control, name), id) << "event " << id;
      if (id == 10) continue;  // stopping comes at the end only
      ASSERT_TRUE(UiRaiseControlEvent(control, name)) << "event " << id;
      // The map runs in ascending order of id, so the expected list becomes 1 to 9 in sequence.
      expected.push_back(id);
    }
    EXPECT_EQ(sink.heard, expected);
    // An unknown name yields 0, which is none of the ids in use, and sets the last error.
    EXPECT_EQ(UiControlEventId(control, u"click9"), 0);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    UiUnadviseWidget(control, cookie);
    DestroyWindow(control);
  }
}

TEST_F(StartPage, StartingComesOnceAfterCreationAndStoppingAtTheEnd) {
  for (const char16_t* progId : {kConfig, kOpenSite}) {
    const HWND control = Make(progId);
    ASSERT_NE(control, nullptr);
    // The host advises once it has the control; `starting` waits for that.
    Sink sink;
    UiAdviseWidget(control, &sink);
    // Creating the control must not raise the event by itself: a host can only connect after
    // creation, and would miss it.
    EXPECT_TRUE(sink.heard.empty());
    UiProcessEvents(20);
    EXPECT_EQ(sink.heard, std::vector<LONG>{9});
    // A second round of events shows that `starting` is not repeated.
    UiProcessEvents(20);
    EXPECT_EQ(sink.heard, std::vector<LONG>{9});
    // The sink is still connected here and must hear 10 before DestroyWindow returns, as no events
    // are processed in between. It is declared after the control was made but outlives it, since
    // the control is destroyed inside the loop body.
    DestroyWindow(control);
    EXPECT_EQ(sink.heard, (std::vector<LONG>{9, 10}));
  }
}

// A new control is made for every question, so each answer reflects the registry at that moment
// and not what an earlier control may have read.
TEST_F(StartPage, ThePrimarySitesAreTheDefaultWebParentSetting) {
  auto sites = [&](const char16_t* method) {
    UiValue result;
    EXPECT_TRUE(CallByName(Make(kConfig), method, {}, &result));
    return result;
  };
  const UiValue placeholder(Texts{u"http://parent.example.com/"});
  // As long as DefaultWebParent is not set, both methods return the same list with one placeholder
  // address; once it is set, both return that value instead.
  EXPECT_EQ(sites(u"GetPrimarySites"), placeholder);
  EXPECT_EQ(sites(u"GetSecondarySites"), placeholder);
  const ToolRun set = RunTool(std::string(REGTOOL_PATH) +
                              " set 'HKLM\\Software\\Veltra\\Tarnhold' DefaultWebParent sz http://updates.example.org/vesk/");
  ASSERT_EQ(set.exitCode, 0) << set.out;
  const UiValue setting(Texts{u"http://updates.example.org/vesk/"});
  EXPECT_EQ(sites(u"GetPrimarySites"), setting);
  EXPECT_EQ(sites(u"GetSecondarySites"), setting);
}

// The test runs with locale 1041 (Japanese) and again with 1033 (US English), so it also shows
// that the character set goes back to normal for other users.
TEST_F(StartPage, AJapaneseUserGetsTheShiftJisCharacterSetOnTheFourStatusTexts) {
  const int four[] = {IDC_PARENT_STATUS, IDC_PACKAGES_STATUS, IDC_DOWNLOAD_STATUS, IDC_SCHEDULE_STATUS};
  const int others[] = {IDC_WARNING, IDC_NOTIFICATION, IDC_FAILED_STATUS};
  for (const LCID lcid : {LCID(1041), LCID(1033)}) {
    UiLocale locale;
    locale.lcid = lcid;
    // The locale is set before the control is made, and every pass makes a new one, so the fonts
    // are chosen under the locale being tested.
    UiSetLocale(&locale);
    const HWND config = Make(kConfig);
    ASSERT_NE(config, nullptr);
    UiValue language;
    ASSERT_TRUE(CallByName(config, u"GetLangID", {}, &language));
    EXPECT_EQ(int(std::get<int16_t>(language)), int(lcid));
    const BYTE expected = lcid == 1041 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    for (int id : four) {
      EXPECT_EQ(FontOf(Item(config, id)).charset, expected) << lcid << " " << id;
      const UiTestLook look = Look(Item(config, id));
      ASSERT_FALSE(look.fontFamilies.empty()) << id;
      // Under the Japanese locale another family must come first in the list; under the other one
      // it must be DejaVu Sans.
      EXPECT_EQ(look.fontFamilies.front() == u"DejaVu Sans", lcid != 1041) << id;
    }
    // The remaining texts must not change their character set in either pass.
    for (int id : others) EXPECT_NE(FontOf(Item(config, id)).charset, SHIFTJIS_CHARSET) << lcid << " " << id;
    DestroyWindow(config);
  }
}

// The pictures are written for people to look at. The test itself checks only that each file is
// made and has a plausible size; it does not compare the image with a reference.
TEST_F(StartPage, Screenshots) {
  struct Shot {
    const char16_t* progId;
    const char* name;
    bool filled;
  } shots[] = {
      {kOpenSite, "opensite.png", false},
      {kConfig, "config-empty.png", false},
      {kConfig, "config-filled.png", true},
  };
  for (const Shot& shot : shots) {
    const HWND control = Make(shot.progId);
    ASSERT_NE(control, nullptr);
    if (shot.filled) {
      UiValue ignored;
      // The first number is SetText's; 4 is left out because it fills no text.
      const std::pair<int, std::u16string> texts[] = {
          {1, u"http://parent.example.com/"},
          {5, u"Every day at 02:00"},
          {2, u"12 packages selected"},
          {3, u"Last download: 30/12/2025 22:15"},
          {6, u"The last download of 2 packages did not complete."},
          {7, u"Virus definitions 4.12 are available.\nThe mail scanner was updated.\n"
              u"Three CIDs are waiting for deployment.\nThe parent answered in 1.2 s."},
      };
      for (const auto& [number, text] : texts) ASSERT_TRUE(CallByName(control, u"SetText", {number, text}, &ignored));
      // Button 4 is the one that starts the admin program, so the filled picture also shows a
      // disabled button.
      ASSERT_TRUE(CallByName(control, u"EnableButton", {false, 4}, &ignored));
    }
    UiProcessEvents(20);
    // Written beside its name and moved there, for a run of the same test
    // that may write it at the same time.
    const std::string part = Picture(shot.name) + "." + std::to_string(getpid());
    ASSERT_TRUE(UiSaveWindowPicture(control, part)) << shot.name;
    // Both names are in the same directory, so the rename replaces an older picture in one step,
    // and a reader never meets a half-written file.
    std::filesystem::rename(part, Picture(shot.name));
    EXPECT_GT(std::filesystem::file_size(Picture(shot.name)), 4000u) << shot.name;
    DestroyWindow(control);
  }
}

}  // namespace
