// The table of hosted widgets, filled from the class objects that COM finds
// for a ProgID, and the hosted controls made from a dialog template, called
// by name and telling their events by dispatch id.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/app.h"
#include "platform/ui/windows.h"

// Checks that a ProgID missing from the widget table is found through the registry and a class
// object and is then kept, and that controls built from dialog 200 answer method calls and raise
// events. WidgetClass hands out MakeWidget with g_made as its context, and the counters show who
// was asked. kRecorded describes the control; its context is a Record, which Make also advises as
// the sink, so one object sees both the events and the destruction. The start event is heard only
// once UiProcessEvents has run.
extern const UiResourceTable kControls;

namespace {

constexpr CLSID kWidgetClass = MakeGuid("{5B0E0C9A-9D6E-4C7E-9E43-8D7A1B6D2F11}");

// Counts the factory's calls. Its address also serves as the factory's context, so MakeWidget can
// check that the pointer arrives unchanged.
int g_made = 0;

HWND MakeWidget(HWND parent, void* context) {
  ++g_made;
  EXPECT_EQ(context, &g_made);
  return UiCreatePane(parent);
}

// The class object a widget's module would give.
class WidgetClass final : public IHostedWidgetClass {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Other interface ids get E_NOINTERFACE and a null out pointer; a successful answer carries a
    // reference that the caller must release.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IHostedWidgetClass)) {
      *ppv = static_cast<IHostedWidgetClass*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // Reaching zero deletes nothing, because the test keeps the object on its stack. The count
  // starts at 1 for the test's own hold on it.
  ULONG Release() override { return --refs_; }
  HRESULT GetWidgetFactory(HostedWidgetFactory* factory, void** context) override {
    // Counting the requests lets the test tell a fresh lookup from one answered by the widget
    // table.
    ++asked;
    *factory = MakeWidget;
    *context = &g_made;
    return S_OK;
  }
  int asked = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

// Stores the class id as the unnamed value of the ProgID's CLSID subkey under HKEY_CLASSES_ROOT. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void SetProgId(const char16_t* progId, const char16_t* clsid) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::u16string(progId) + u"\\CLSID").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string value = clsid;
  // The size is in bytes and includes the terminator: a class id of 38 characters gives (38 + 1) *
  // 2 = 78.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class HostedWidgets : public FreshRootTest {};

TEST_F(HostedWidgets, AProgIdTheTableLacksIsFoundThroughTheRegistry) {
  WidgetClass widgetClass;
  DWORD cookie = 0;
  // The class object is a local, so its registration must be revoked before the test returns.
  ASSERT_EQ(CoRegisterClassObject(kWidgetClass, &widgetClass, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  SetProgId(u"Test.Widget", u"{5B0E0C9A-9D6E-4C7E-9E43-8D7A1B6D2F11}");
  // This ProgID has a class id, but no class object is registered for it. It fails one step later
  // than a ProgID with no key at all, yet gives the same error.
  SetProgId(u"Test.Unserved", u"{00000000-1111-2222-3333-444444444444}");
  const HINSTANCE module = UiRegisterResourceTable(&kControls);
  const HWND host = UiCreateDialog(module, 200, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  g_made = 0;

  // Asking whether the table has the name does not search the registry: the answer is no although
  // the ProgID is already registered there.
  EXPECT_FALSE(UiHasHostedWidget(u"Test.Widget"));
  const HWND first = UiCreateHostedWidget(u"Test.Widget", host);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(GetParent(first), host);
  EXPECT_EQ(widgetClass.asked, 1);
  EXPECT_TRUE(UiHasHostedWidget(u"test.WIDGET"));
  // The table has it now: the class object is not asked again.
  EXPECT_NE(UiCreateHostedWidget(u"TEST.widget", host), nullptr);
  EXPECT_EQ(widgetClass.asked, 1);
  EXPECT_EQ(g_made, 2);

  // A class without a server, and a ProgID the registry lacks.
  for (const char16_t* progId : {u"Test.Unserved", u"No.Such.Widget"}) {
    SetLastError(0);
    EXPECT_EQ(UiCreateHostedWidget(progId, host), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(UiHasHostedWidget(progId));
  }
  EXPECT_EQ(g_made, 2);

  // The widget table belongs to no module handle, so removing the resources is not relied on to
  // clear this entry; a null factory is registered over it.
  UiRegisterHostedWidget(u"Test.Widget", nullptr, nullptr);
  DestroyWindow(host);
  UiRemoveResources(module);
  CoRevokeClassObject(cookie);
}

// ---- Hosted controls ------------------------------------------------------------------

constexpr int IDC_BROWSE = 1007;
constexpr LONG kClicked = 1, kStarting = 5, kStopping = 6;

// What a host's sink hears, and what the control's class is told.
struct Record final : HostedWidgetSink {
  void OnWidgetEvent(HWND, LONG dispatchId) override { heard.push_back(dispatchId); }
  std::vector<LONG> heard;
  // Set by Make, and read by the command callback to know which control raises the event.
  HWND control = nullptr;
  int destroyed = 0;
  // A copy of `heard` taken inside the destroy callback. If kStopping is in it, the stop event
  // came before the class was told to let go.
  std::vector<LONG> heardWhenDestroyed;
};

Record* RecordOf(void* context) { return static_cast<Record*>(context); }

// Relies on the caller having converted the arguments to the declared kinds: std::get throws on
// another kind, and indexing does not check the count. The number must be a single digit, since it
// is added to u'0'; true, 3 and "x" give "yes,3,x".
UiValue Join(void*, const std::vector<UiValue>& a) {
  return std::u16string(std::get<bool>(a[0]) ? u"yes" : u"no") + u"," +
         std::u16string(1, char16_t(u'0' + std::get<int32_t>(a[1]))) + u"," + std::get<std::u16string>(a[2]);
}

// Busy and Broken return a kind other than the declared one on purpose. Busy's true can become the
// Int32 1, while Broken's 7 cannot become a list of strings.
const UiHostedControlClass kRecorded = {
    200,
    {
        {u"Echo16", UiValueType::Int16, {UiValueType::Int16}, [](void*, const std::vector<UiValue>& a) { return a[0]; }},
        {u"Join", UiValueType::String, {UiValueType::Bool, UiValueType::Int32, UiValueType::String}, &Join},
        {u"Busy", UiValueType::Int32, {}, [](void*, const std::vector<UiValue>&) { return UiValue(true); }},
        {u"Broken", UiValueType::StringList, {}, [](void*, const std::vector<UiValue>&) { return UiValue(7); }},
    },
    {{kClicked, u"Clicked"}, {kStarting, u"Starting"}, {kStopping, u"Stopping"}},
    kStarting,
    kStopping,
    [](HWND, int id, WORD code, void* context) {
      // The event is raised by name; the list of events above turns "Clicked" into the id that the
      // sink hears.
      if (id == IDC_BROWSE && code == BN_CLICKED) UiRaiseControlEvent(RecordOf(context)->control, u"Clicked");
    },
    [](void* context) {
      Record* record = RecordOf(context);
      ++record->destroyed;
      record->heardWhenDestroyed = record->heard;
    },
};

class HostedControls : public ::testing::Test {
 protected:
  // If the ASSERT fails, the test body is skipped, but TearDown still runs.
  void SetUp() override {
    module_ = UiRegisterResourceTable(&kControls);
    host_ = UiCreateDialog(module_, 200, nullptr, nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // A Record local to a test body is gone by now. A test therefore destroys its control itself,
    // or the destroy callback would run here with a dead context.
    DestroyWindow(host_);
    UiRemoveResources(module_);
  }
  // The sink is advised after the control exists, which is early enough because the start event is
  // delayed. On failure nothing more is called, so the last error is still the one from the
  // creation.
  HWND Make(Record* record, const UiHostedControlClass* controlClass = &kRecorded) {
    record->control = UiCreateHostedControl(host_, module_, controlClass, record);
    if (record->control) UiAdviseWidget(record->control, record);
    return record->control;
  }

  HINSTANCE module_ = nullptr;
  HWND host_ = nullptr;
};

TEST_F(HostedControls, MethodsAreCalledByNameWithTheirArgumentsConverted) {
  Record record;
  const HWND control = Make(&record);
  ASSERT_NE(control, nullptr);
  struct Call {
    const char16_t* name;
    std::vector<UiValue> arguments;
    UiValue answer;  // Empty: the call fails with `error`
    DWORD error;
  } calls[] = {
      {u"Echo16", {int16_t(-7)}, int16_t(-7), 0},
      {u"echo16", {7}, int16_t(7), 0},                // names without case; a 32-bit number that fits
      {u"Echo16", {true}, int16_t(1), 0},             // a truth value is a number
      {u"Echo16", {40000}, {}, ERROR_INVALID_PARAMETER},  // too large for 16 bits
      {u"Echo16", {std::u16string(u"7")}, {}, ERROR_INVALID_PARAMETER},
      {u"Echo16", {}, {}, ERROR_INVALID_PARAMETER},
      {u"Echo16", {1, 2}, {}, ERROR_INVALID_PARAMETER},
      {u"Join", {2, int16_t(3), std::u16string(u"x")}, std::u16string(u"yes,3,x"), 0},
      {u"Join", {false, 3, 4}, {}, ERROR_INVALID_PARAMETER},  // a number is no text
      {u"Busy", {}, int32_t(1), 0},                             // the answer takes the method's kind
      {u"Broken", {}, {}, ERROR_INVALID_FUNCTION},              // and fails when it cannot
      {u"Missing", {}, {}, ERROR_PROC_NOT_FOUND},
  };
  for (const Call& call : calls) {
    SetLastError(0);
    // Starts from a known text for each row, so an answer left by the row before cannot pass as
    // this one's.
    UiValue answer = std::u16string(u"untouched");
    const BOOL called = UiCallControlMethod(control, call.name, call.arguments, &answer);
    // An Empty answer marks a row that must fail, so no row can expect a successful call to return
    // Empty.
    const bool fails = UiTypeOf(call.answer) == UiValueType::Empty;
    EXPECT_EQ(called, !fails) << std::string(call.name, call.name + std::char_traits<char16_t>::length(call.name));
    if (fails) {
      EXPECT_EQ(GetLastError(), call.error);
    } else {
      EXPECT_EQ(answer, call.answer);
    }
  }
  // A window that is no hosted control has no methods; a stale one answers 1400.
  UiValue answer;
  EXPECT_FALSE(UiCallControlMethod(host_, u"Echo16", {1}, &answer));
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  DestroyWindow(control);
  EXPECT_FALSE(UiCallControlMethod(control, u"Echo16", {1}, &answer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(HostedControls, EventsReachTheSinksByIdAndStoppingComesBeforeTheClassLetsGo) {
  Record record;
  const HWND control = Make(&record);
  ASSERT_NE(control, nullptr);
  const HWND dialog = UiHostedControlDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetParent(dialog), control);
  EXPECT_EQ(GetParent(control), host_);
  // `starting` waits for what is waiting, so the host could advise first.
  EXPECT_TRUE(record.heard.empty());
  UiProcessEvents(10);
  EXPECT_EQ(record.heard, std::vector<LONG>{kStarting});
  // The click goes the whole way round: the button notifies its dialog, the class's command
  // callback raises "Clicked", and the sink hears its id before this call returns.
  SendDlgItemMessageW(dialog, IDC_BROWSE, BM_CLICK, 0, 0);
  EXPECT_EQ(record.heard, (std::vector<LONG>{kStarting, kClicked}));
  EXPECT_EQ(UiControlEventId(control, u"CLICKED"), kClicked);
  // Zero is the answer for an unknown name, so it cannot be told from an event whose id is 0.
  EXPECT_EQ(UiControlEventId(control, u"Pressed"), 0);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_FALSE(UiRaiseControlEvent(control, u"Pressed"));
  EXPECT_EQ(record.heard.size(), 2u);
  DestroyWindow(control);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_EQ(record.destroyed, 1);
  EXPECT_EQ(record.heardWhenDestroyed, (std::vector<LONG>{kStarting, kClicked, kStopping}));
  // Running the queue once more shows that nothing posted earlier still reaches the sink after the
  // control is gone.
  UiProcessEvents(10);
  EXPECT_EQ(record.heard.size(), 3u);
}

TEST_F(HostedControls, AControlGoneBeforeItsStartHearsNoStart) {
  Record record;
  ASSERT_NE(Make(&record), nullptr);
  // Destroyed while its start is still waiting: the start is dropped, but the stop is told all the
  // same.
  DestroyWindow(record.control);
  UiProcessEvents(10);
  EXPECT_EQ(record.heard, std::vector<LONG>{kStopping});
}

TEST_F(HostedControls, AControlThatCannotBeMadeLeavesNothingAndCallsNothing) {
  // Works on a copy, because kRecorded is shared by the other tests. The script has no dialog 999.
  UiHostedControlClass noTemplate = kRecorded;
  noTemplate.dialogId = 999;
  // Taken before the attempts. The stale window below is made and destroyed again, so the count
  // must come back to this value.
  const size_t live = UiLiveWindowCount();
  Record record;
  SetLastError(0);
  EXPECT_EQ(Make(&record, &noTemplate), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(UiCreateHostedControl(host_, module_, nullptr, &record), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const HWND stale = UiCreateDialog(module_, 200, nullptr, nullptr, nullptr);
  DestroyWindow(stale);
  EXPECT_EQ(UiCreateHostedControl(stale, module_, &kRecorded, &record), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  UiProcessEvents(10);
  EXPECT_EQ(UiLiveWindowCount(), live);
  // The destroy callback does not run for a control that was never made, so after a failure the
  // context is still the caller's to free.
  EXPECT_EQ(record.destroyed, 0);
  EXPECT_TRUE(record.heard.empty());
}

TEST_F(HostedControls, AControlOfTheTableStaysAsLargeAsItsDialog) {
  // The factory lambda captures nothing, so what it uses must be static. The module handle is set
  // anew on each run because the fixture registers its own.
  static HINSTANCE module = nullptr;
  static Record record;
  module = module_;
  UiRegisterHostedWidget(u"Test.Recorded", [](HWND parent, void*) {
    return UiCreateHostedControl(parent, module, &kRecorded, &record);
  }, nullptr);
  const HWND control = UiCreateHostedWidget(u"Test.Recorded", host_);
  ASSERT_NE(control, nullptr);
  ShowWindow(host_, SW_SHOW);
  // Makes the host far smaller than the dialog and lets the layout run. The control's pane must
  // still be at least as large as the dialog inside it.
  MoveWindow(host_, 0, 0, 40, 30, TRUE);
  UiProcessEvents(10);
  RECT pane{}, dialog{};
  ASSERT_TRUE(GetClientRect(control, &pane));
  ASSERT_TRUE(GetClientRect(UiHostedControlDialog(control), &dialog));
  EXPECT_GE(pane.right, dialog.right);
  EXPECT_GE(pane.bottom, dialog.bottom);
  DestroyWindow(control);
  UiRegisterHostedWidget(u"Test.Recorded", nullptr, nullptr);
}

}  // namespace
