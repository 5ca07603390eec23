// The start-page controls as the console meets them: Corrin.ocx registered
// with regsvr, the controls made by ProgID through the registry, their
// methods called by name, their events by dispatch id.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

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
#include "platform/ui/qtbridge.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"
#include "startpage/res/resource.h"

namespace {

constexpr char16_t kConfig[] = u"Corrin.Config";
constexpr char16_t kOpenSite[] = u"Corrin.OpenSite";

// The events by dispatch id, as both controls declare them.
const std::map<LONG, const char*> kEvents = {
    {1, "click1()"}, {2, "click2()"}, {3, "click3()"},   {4, "click4()"},    {5, "click5()"},
    {6, "click6()"}, {7, "click7()"}, {8, "click8()"}, {9, "starting()"}, {10, "stopping()"},
};

std::string Picture(const char* name) { return std::string(STARTPAGE_SCREENSHOTS) + "/" + name; }

// What the console's sink hears, by dispatch id.
class Sink final : public HostedWidgetSink {
 public:
  void OnWidgetEvent(HWND, LONG dispatchId) override { heard.push_back(dispatchId); }
  std::vector<LONG> heard;
};

class StartPage : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    Register();
    // The table forgets what an earlier test put there: each control is
    // found through the registry.
    UiRegisterHostedWidget(kConfig, nullptr, nullptr);
    UiRegisterHostedWidget(kOpenSite, nullptr, nullptr);
    host_ = std::make_unique<QWidget>();
    host_->resize(700, 560);
    host_->show();
  }
  void TearDown() override {
    host_.reset();
    UiSetLocale(nullptr);
    FreshRootTest::TearDown();
  }

  static ToolRun Regsvr(const std::string& flags) {
    return RunTool(std::string(REGSVR_PATH) + " " + flags + CORRIN_OCX_PATH);
  }
  static void Register() { ASSERT_EQ(Regsvr("").exitCode, 0); }

  // A control made by the table of hosted widgets inside the host window.
  HWND Make(const char16_t* progId) {
    const HWND made = UiCreateHostedWidget(progId, UiHandleOfWidget(host_.get()));
    EXPECT_NE(made, nullptr);
    return made;
  }
  static QWidget* Widget(HWND control) { return UiWidgetOfHandle(control); }
  // The dialog inside a control that holds its buttons and texts.
  static HWND DialogOf(HWND control) {
    QWidget* widget = Widget(control);
    const auto children = widget ? widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                                 : QList<QWidget*>();
    return children.isEmpty() ? nullptr : UiHandleOfWidget(children.front());
  }
  static QWidget* Item(HWND control, int id) { return UiWidgetOfHandle(GetDlgItem(DialogOf(control), id)); }
  static std::u16string Text(HWND control, int id) {
    WCHAR text[512] = {};
    GetDlgItemTextW(DialogOf(control), id, text, 512);
    return text;
  }

  std::unique_ptr<QWidget> host_;
};

// Calls a method by name, as a host that knows only names and values does:
// each QVariant converted to the parameter's type, the result in a QVariant
// of the return type. False when there is no such method.
bool CallByName(QObject* object, const char* name, QVariantList args, QVariant* result) {
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.name() != name || method.parameterCount() != args.size()) continue;
    QGenericArgument given[2];
    for (int p = 0; p < int(args.size()); ++p) {
      if (!args[p].convert(method.parameterMetaType(p))) return false;
      given[p] = QGenericArgument(method.parameterMetaType(p).name(), args[p].constData());
    }
    *result = QVariant(method.returnMetaType(), nullptr);
    const bool called = QMetaObject::invokeMethod(object, name, Qt::DirectConnection,
                                                  QGenericReturnArgument(method.returnMetaType().name(), result->data()),
                                                  given[0], given[1]);
    return called;
  }
  return false;
}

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
    const ToolRun dump = RunTool(std::string(REGTOOL_PATH) + " dump '" + k.key + "'");
    EXPECT_EQ(dump.exitCode, 0) << k.key << "\n" << dump.out;
    for (const std::string& line : k.lines) EXPECT_NE(dump.out.find(line), std::string::npos) << line << dump.out;
  }
  const ToolRun removed = Regsvr("-u ");
  EXPECT_EQ(removed.exitCode, 0) << removed.out;
  for (const Key& k : keys) {
    EXPECT_NE(RunTool(std::string(REGTOOL_PATH) + " dump '" + k.key + "'").exitCode, 0) << k.key;
  }
  // Without the registry's classes the host finds no control.
  SetLastError(0);
  EXPECT_EQ(UiCreateHostedWidget(kConfig, UiHandleOfWidget(host_.get())), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(StartPage, TheModuleExportsOnlyItsFourComEntryPoints) {
  const ToolRun nm = RunTool(std::string("nm -D --defined-only ") + CORRIN_OCX_PATH);
  ASSERT_EQ(nm.exitCode, 0) << nm.out;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"}));
}

TEST_F(StartPage, TheHostMakesBothControlsByProgId) {
  for (const char16_t* progId : {kConfig, kOpenSite}) {
    const HWND control = Make(progId);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(Widget(control)->parentWidget(), host_.get());
    EXPECT_TRUE(UiHasHostedWidget(progId));
    EXPECT_NE(DialogOf(control), nullptr);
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
  int above = -1;
  for (size_t i = 0; i < std::size(buttons); ++i) {
    EXPECT_EQ(Text(config, buttons[i]), labels[i]);
    const int y = Item(config, buttons[i])->y();
    EXPECT_GT(y, above);
    above = y;
  }
  // The line lies between row 4 and row 5.
  const auto* line = qobject_cast<QFrame*>(Item(config, IDC_ADMIN_LINE));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->frameShape(), QFrame::HLine);
  EXPECT_GT(line->y(), Item(config, IDC_FAILED_STATUS)->y());
  EXPECT_LT(line->y(), Item(config, IDC_START_ADMIN)->y());
  EXPECT_EQ(Text(config, IDC_CONFIGURATION_GROUP), u"Configuration");
  EXPECT_EQ(Text(config, IDC_NOTIFICATIONS_GROUP), u"Notifications");
  std::vector<QString> explanations;
  for (QLabel* label : Widget(config)->findChildren<QLabel*>()) {
    if (label->text().startsWith(QStringLiteral("Click here"))) explanations.push_back(label->text());
  }
  EXPECT_EQ(explanations.size(), 5u);
  EXPECT_NE(std::find(explanations.begin(), explanations.end(),
                      QStringLiteral("Click here to select the \"parent\" for your library. The parent is the location "
                                     "from which packages and updates are downloaded.")),
            explanations.end());
  // The status texts are bold and empty until the console fills them; the
  // warning is dark red; the notifications a read-only box without a frame.
  for (int id : {IDC_PARENT_STATUS, IDC_SCHEDULE_STATUS, IDC_PACKAGES_STATUS, IDC_DOWNLOAD_STATUS, IDC_FAILED_STATUS,
                 IDC_WARNING, IDC_NOTIFICATION}) {
    EXPECT_TRUE(Item(config, id)->font().bold()) << id;
    EXPECT_EQ(Text(config, id), u"") << id;
  }
  EXPECT_EQ(Item(config, IDC_WARNING)->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
  const auto* box = qobject_cast<QPlainTextEdit*>(Item(config, IDC_NOTIFICATION));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_EQ(box->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Widget(config)->palette().color(QPalette::Window), QColor(Qt::white));
}

TEST_F(StartPage, OpenSiteWelcomesWithTwoSetupRows) {
  const HWND site = Make(kOpenSite);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(Text(site, IDC_WELCOME), u"Welcome to Vesk Library");
  const QFont heading = Item(site, IDC_WELCOME)->font();
  EXPECT_TRUE(heading.bold());
  EXPECT_EQ(heading.pixelSize(), 13);  // 9.75 points
  EXPECT_EQ(Text(site, IDC_WELCOME_TEXT),
            u"To start using Vesk Library, you must create or open a library. A library is a central location in which "
            u"you download software packages and make them available to workstations or other \"child\" libraries.");
  EXPECT_EQ(Text(site, IDC_SETUP_GROUP), u"Setup");
  auto* create = qobject_cast<QPushButton*>(Item(site, IDC_CREATE_LIBRARY));
  auto* open = qobject_cast<QPushButton*>(Item(site, IDC_OPEN_LIBRARY));
  ASSERT_TRUE(create && open);
  EXPECT_EQ(create->text(), QStringLiteral("Create library"));
  EXPECT_EQ(open->text(), QStringLiteral("Open library"));
  EXPECT_TRUE(create->isDefault());
  EXPECT_LT(create->y(), open->y());
}

TEST_F(StartPage, ConfigsMethodsCalledByName) {
  const HWND config = Make(kConfig);
  ASSERT_NE(config, nullptr);
  QObject* control = Widget(config);
  const int buttons[] = {IDC_SELECT_PARENT, IDC_SELECT_PACKAGES, IDC_DOWNLOAD_PACKAGES, IDC_START_ADMIN,
                         IDC_SCHEDULE_DOWNLOADS};  // by EnableButton's numbers
  const int texts[] = {IDC_PARENT_STATUS, IDC_PACKAGES_STATUS, IDC_DOWNLOAD_STATUS, IDC_FAILED_STATUS,
                       IDC_SCHEDULE_STATUS, IDC_WARNING, IDC_NOTIFICATION};
  auto states = [&] {
    std::vector<bool> enabled;
    for (int id : buttons) enabled.push_back(IsWindowEnabled(GetDlgItem(DialogOf(config), id)));
    return enabled;
  };
  auto contents = [&] {
    std::vector<std::u16string> all;
    for (int id : texts) all.push_back(Text(config, id));
    return all;
  };
  using Check = std::function<void()>;
  struct Call {
    const char* what;
    const char* method;
    QVariantList args;
    QVariant expected;
    Check check;
  };
  const std::vector<bool> allOn(5, true);
  auto onlyOff = [](size_t n) {
    std::vector<bool> v(5, true);
    v[n] = false;
    return v;
  };
  std::vector<Call> calls = {
      {"button 9 changes nothing", "EnableButton", {true, 9}, QVariant(true), [&] { EXPECT_EQ(states(), allOn); }},
      {"text 4 changes nothing", "SetText", {4, QStringLiteral("x")}, QVariant(qint32(1)),
       [&] { EXPECT_EQ(contents(), std::vector<std::u16string>(7)); }},
  };
  for (size_t n = 0; n < 5; ++n) {
    calls.push_back({"a button disabled", "EnableButton", {false, int(n + 1)}, QVariant(true), [&, n] {
                       EXPECT_EQ(states(), onlyOff(n)) << "button " << n + 1;
                       QVariant state;
                       ASSERT_TRUE(CallByName(control, "GetButtonState", {int(n + 1)}, &state));
                       EXPECT_EQ(state, QVariant(qint32(-1)));  // disabled, and still -1
                     }});
    calls.push_back({"and enabled again", "EnableButton", {true, int(n + 1)}, QVariant(true),
                     [&] { EXPECT_EQ(states(), allOn); }});
  }
  const struct {
    int number;
    size_t slot;  // in texts
  } setTexts[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {6, 5}, {7, 6}};
  for (const auto& t : setTexts) {
    const QString text = QStringLiteral("text %1").arg(t.number);
    calls.push_back({"a status text", "SetText", {t.number, text}, QVariant(qint32(1)), [&, t, text] {
                       std::vector<std::u16string> expected(7);
                       expected[t.slot] = reinterpret_cast<const char16_t*>(text.utf16());
                       EXPECT_EQ(contents(), expected) << "text " << t.number;
                       SetDlgItemTextW(DialogOf(config), texts[t.slot], u"");
                     }});
  }
  for (const Call& call : calls) {
    QVariant result;
    ASSERT_TRUE(CallByName(control, call.method, call.args, &result)) << call.what;
    EXPECT_EQ(result, call.expected) << call.what;
    EXPECT_EQ(result.metaType(), call.expected.metaType()) << call.what;
    call.check();
  }
  QVariant language;
  ASSERT_TRUE(CallByName(control, "GetLangID", {}, &language));
  EXPECT_EQ(language.metaType(), QMetaType::fromType<qint16>());  // 16 bits
  EXPECT_EQ(language.toInt(), int(GetUserDefaultLangID()));
  // OpenSite has none of them.
  QVariant none;
  EXPECT_FALSE(CallByName(Widget(Make(kOpenSite)), "SetText", {1, QStringLiteral("x")}, &none));
}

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
    const DWORD cookie = UiAdviseWidget(control, &sink);
    std::map<LONG, std::unique_ptr<QSignalSpy>> spies;
    for (const auto& [id, signal] : kEvents) {
      spies[id] = std::make_unique<QSignalSpy>(Widget(control), (std::string("2") + signal).c_str());
      ASSERT_TRUE(spies[id]->isValid()) << signal;
    }
    auto* button = qobject_cast<QAbstractButton*>(Item(control, click.button));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    for (const auto& [id, spy] : spies) EXPECT_EQ(spy->count(), id == click.event ? 1 : 0) << kEvents.at(id);
    EXPECT_EQ(sink.heard, std::vector<LONG>{click.event});
    UiUnadviseWidget(control, cookie);
    DestroyWindow(control);
  }
}

TEST_F(StartPage, TheDispatchIdsNameTheEvents) {
  // A host connects by id: each of the ten ids is a signal of both controls
  // and reaches the sinks with that id.
  for (const char16_t* progId : {kConfig, kOpenSite}) {
    const HWND control = Make(progId);
    UiProcessEvents();
    Sink sink;
    const DWORD cookie = UiAdviseWidget(control, &sink);
    std::vector<LONG> expected;
    for (const auto& [id, signal] : kEvents) {
      if (id == 10) continue;  // stopping comes at the end only
      const QByteArray name = QByteArray(signal).chopped(2);
      ASSERT_GE(Widget(control)->metaObject()->indexOfSignal(signal), 0) << signal;
      ASSERT_TRUE(QMetaObject::invokeMethod(Widget(control), name.constData(), Qt::DirectConnection)) << signal;
      expected.push_back(id);
    }
    EXPECT_EQ(sink.heard, expected);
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
    EXPECT_TRUE(sink.heard.empty());
    UiProcessEvents(20);
    EXPECT_EQ(sink.heard, std::vector<LONG>{9});
    UiProcessEvents(20);
    EXPECT_EQ(sink.heard, std::vector<LONG>{9});
    DestroyWindow(control);
    EXPECT_EQ(sink.heard, (std::vector<LONG>{9, 10}));
  }
}

TEST_F(StartPage, ThePrimarySitesAreTheDefaultWebParentSetting) {
  auto sites = [&](const char* method) {
    QVariant result;
    EXPECT_TRUE(CallByName(Widget(Make(kConfig)), method, {}, &result));
    return result;
  };
  const QVariant placeholder(QStringList{QStringLiteral("http://parent.example.com/")});
  EXPECT_EQ(sites("GetPrimarySites"), placeholder);
  EXPECT_EQ(sites("GetSecondarySites"), placeholder);
  const ToolRun set = RunTool(std::string(REGTOOL_PATH) +
                              " set 'HKLM\\Software\\Veltra\\Tarnhold' DefaultWebParent sz http://updates.example.org/vesk/");
  ASSERT_EQ(set.exitCode, 0) << set.out;
  const QVariant setting(QStringList{QStringLiteral("http://updates.example.org/vesk/")});
  EXPECT_EQ(sites("GetPrimarySites"), setting);
  EXPECT_EQ(sites("GetSecondarySites"), setting);
}

TEST_F(StartPage, AJapaneseUserGetsTheShiftJisCharacterSetOnTheFourStatusTexts) {
  const int four[] = {IDC_PARENT_STATUS, IDC_PACKAGES_STATUS, IDC_DOWNLOAD_STATUS, IDC_SCHEDULE_STATUS};
  const int others[] = {IDC_WARNING, IDC_NOTIFICATION, IDC_FAILED_STATUS};
  for (const LCID lcid : {LCID(1041), LCID(1033)}) {
    UiLocale locale;
    locale.lcid = lcid;
    UiSetLocale(&locale);
    const HWND config = Make(kConfig);
    ASSERT_NE(config, nullptr);
    QVariant language;
    ASSERT_TRUE(CallByName(Widget(config), "GetLangID", {}, &language));
    EXPECT_EQ(language.toInt(), int(lcid));
    const BYTE expected = lcid == 1041 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    for (int id : four) {
      UiFont font;
      ASSERT_TRUE(UiGetControlFont(GetDlgItem(DialogOf(config), id), &font));
      EXPECT_EQ(font.charset, expected) << lcid << " " << id;
      EXPECT_EQ(Item(config, id)->font().families().front() == QStringLiteral("DejaVu Sans"), lcid != 1041) << id;
    }
    for (int id : others) {
      UiFont font;
      ASSERT_TRUE(UiGetControlFont(GetDlgItem(DialogOf(config), id), &font));
      EXPECT_NE(font.charset, SHIFTJIS_CHARSET) << lcid << " " << id;
    }
    DestroyWindow(config);
  }
}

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
      QObject* widget = Widget(control);
      QVariant ignored;
      const std::pair<int, QString> texts[] = {
          {1, QStringLiteral("http://parent.example.com/")},
          {5, QStringLiteral("Every day at 02:00")},
          {2, QStringLiteral("12 packages selected")},
          {3, QStringLiteral("Last download: 30/12/2025 22:15")},
          {6, QStringLiteral("The last download of 2 packages did not complete.")},
          {7, QStringLiteral("Virus definitions 4.12 are available.\nThe mail scanner was updated.\n"
                             "Three CIDs are waiting for deployment.\nThe parent answered in 1.2 s.")},
      };
      for (const auto& [number, text] : texts) ASSERT_TRUE(CallByName(widget, "SetText", {number, text}, &ignored));
      ASSERT_TRUE(CallByName(widget, "EnableButton", {false, 4}, &ignored));
    }
    UiProcessEvents(20);
    // Written beside its name and moved there, for a run of the same test
    // that may write it at the same time.
    std::filesystem::create_directories(STARTPAGE_SCREENSHOTS);
    const std::string part = Picture(shot.name) + "." + std::to_string(getpid());
    ASSERT_TRUE(Widget(control)->grab().save(QString::fromStdString(part), "PNG")) << shot.name;
    std::filesystem::rename(part, Picture(shot.name));
    EXPECT_GT(std::filesystem::file_size(Picture(shot.name)), 4000u) << shot.name;
    DestroyWindow(control);
  }
}

}  // namespace
