// CInstallThread and its sink against the scripted installer object of
// this process: the results that count as success, what is written and
// posted, the connection point, and the progress bar the sink drives.
#include <gtest/gtest.h>

#include <chrono>

#include "install/setup/installthread.h"
#include "install/setup/res/strings.h"
#include "install/setup/resources.h"
#include "install/setup/tests/scriptedinstaller.h"
#include "install/setup/tests/wizardfixture.h"

namespace {

using namespace wizardtest;

class InstallThread : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    dialog_ = UiCreateDialog(SetupResources(), IDD_SETUP_PROGRESS, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog_, nullptr);
    bar_ = GetDlgItem(dialog_, IDC_PROGRESS_BAR);
  }
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    WizardTest::TearDown();
  }
  InstallRequest Request() {
    InstallRequest request;
    request.packageFolder = u"D:\\Lib\\";
    request.packageFile = u"Veltra Vesk Library.msi";
    request.properties = u"INSTALLDIR=\"D:\\Lib\\\" ";
    request.activeLocation = u"TARGET1";
    request.siteLocation = u"\\\\TARGET1\\VeltraVesk";
    request.local = 1;
    request.progressBar = bar_;
    request.page = [this](int command) { commands_.push_back(command); };
    return request;
  }
  // Runs one installation to its outcome.
  void Install(CInstallThread& thread, InstallRequest request) {
    thread.initdata(std::move(request));
    ASSERT_TRUE(thread.CreateThread());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (commands_.empty() && std::chrono::steady_clock::now() < deadline) UiProcessEvents(10);
    ASSERT_EQ(commands_.size(), 1u);
  }
  int Position() { return int(SendMessageW(bar_, PBM_GETPOS, 0, 0)); }
  PBRANGE Range() {
    PBRANGE range{};
    SendMessageW(bar_, PBM_GETRANGE, TRUE, LPARAM(&range));
    return range;
  }

  HWND dialog_ = nullptr;
  HWND bar_ = nullptr;
  std::vector<int> commands_;
  InstallerScript script_;
};

TEST_F(InstallThread, TheInstallersResultsDecideTheOutcome) {
  ScriptedInstallerClass installer(&script_);
  struct Case {
    HRESULT result;
    int command;
  };
  const Case cases[] = {{0, 1027}, {1641, 1027}, {3010, 1027}, {1603, 1026}, {1, 1026}, {E_FAIL, 1026}};
  for (const Case& c : cases) {
    WriteProductValue(u"ActiveLocation", u"before");
    WriteProductValue(u"SiteLocation", u"before");
    commands_.clear();
    script_.result = c.result;
    {
      CInstallThread thread;
      Install(thread, Request());
    }
    EXPECT_EQ(commands_, std::vector<int>{c.command}) << c.result;
    const bool written = c.command == 1027;
    EXPECT_EQ(Narrow(ReadProductValue(u"ActiveLocation")), written ? "TARGET1" : "before");
    EXPECT_EQ(Narrow(ReadProductValue(u"SiteLocation")), written ? "\\\\TARGET1\\VeltraVesk" : "before");
    EXPECT_TRUE(Boxes().empty());
  }
  // The package went with its folder, file and properties, each time.
  std::lock_guard<std::mutex> guard(ScriptedInstaller::Lock());
  ASSERT_EQ(ScriptedInstaller::Calls().size(), std::size(cases));
  EXPECT_EQ(Narrow(ScriptedInstaller::Calls()[0]), "D:\\Lib\\|Veltra Vesk Library.msi|INSTALLDIR=\"D:\\Lib\\\" ");
}

TEST_F(InstallThread, AClassThatIsNotRegisteredFailsAndWritesNothing) {
  CInstallThread thread;
  Install(thread, Request());
  EXPECT_EQ(commands_, std::vector<int>{1026});
  EXPECT_EQ(Narrow(ReadProductValue(u"ActiveLocation")), "(none)");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(InstallThread, TheSinkIsAdvisedAndUnadvisedOnlyWithAConnectionPoint) {
  ScriptedInstallerClass installer(&script_);
  bool sawSink = true;
  script_.report = [&sawSink](IInstallerEvents* sink) { sawSink = sink != nullptr; };
  // No container: no sink, no message, the outcome as usual.
  script_.offerContainer = false;
  {
    CInstallThread thread;
    Install(thread, Request());
  }
  EXPECT_FALSE(sawSink);
  EXPECT_EQ(ScriptedInstaller::Advised(), 0);
  EXPECT_EQ(commands_, std::vector<int>{1027});
  EXPECT_TRUE(Boxes().empty());
  // With one the sink hears the installation and is unadvised when the
  // thread object goes.
  script_.offerContainer = true;
  commands_.clear();
  {
    CInstallThread thread;
    Install(thread, Request());
    EXPECT_TRUE(sawSink);
    EXPECT_EQ(ScriptedInstaller::Advised(), 1);
    EXPECT_EQ(ScriptedInstaller::Unadvised(), 0);
  }
  EXPECT_EQ(ScriptedInstaller::Unadvised(), 1);
  EXPECT_EQ(CInstallerEventSink::Live(), 0);
  // A failed Advise: 112 with the stop icon, and the installation goes on.
  script_.adviseResult = CONNECT_E_ADVISELIMIT;
  commands_.clear();
  {
    CInstallThread thread;
    Install(thread, Request());
  }
  EXPECT_FALSE(sawSink);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].type & MB_ICONMASK, UINT(MB_ICONSTOP));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Could not setup callback: Progress report will not work, but the "
                                               "installation should still go through."}));
  EXPECT_EQ(commands_, std::vector<int>{1027});
  EXPECT_EQ(ScriptedInstaller::Calls().size(), 3u);
}

TEST_F(InstallThread, AMissingProductKeyGives114AndStillSuccess) {
  ScriptedInstallerClass installer(&script_);
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold"), ERROR_SUCCESS);
  CInstallThread thread;
  Install(thread, Request());
  EXPECT_EQ(commands_, std::vector<int>{1027});
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "Failed to write local registry settings, you will have to open the created database."}));
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold", 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(InstallThread, TheInstallersProgressMovesTheBar) {
  ScriptedInstallerClass installer(&script_);
  std::vector<int> positions;
  // Called on the worker: each call is done on the bar when it returns.
  script_.report = [this, &positions](IInstallerEvents* sink) {
    sink->InitProgress(70000, 0);
    sink->SetRange(0, 4);
    for (int i = 1; i <= 4; ++i) {
      sink->SetPosition(i, 0);
      positions.push_back(int(SendMessageW(bar_, PBM_GETPOS, 0, 0)));
    }
    sink->Notify();
    sink->NotifyValue(3);
  };
  CInstallThread thread;
  Install(thread, Request());
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(InstallThread, EachSinkMethodSendsItsProgressBarMessages) {
  auto* sink = new CInstallerEventSink(bar_);
  EXPECT_EQ(sink->AddRef(), 1u);
  // InitProgress takes the total as 16 bits: 70000 is 4464.
  EXPECT_EQ(sink->InitProgress(70000, 12), S_OK);
  EXPECT_EQ(Range().iLow, 0);
  EXPECT_EQ(Range().iHigh, 4464);
  EXPECT_EQ(Position(), 12);
  EXPECT_EQ(sink->SetTotal(99, 70000), S_OK);
  EXPECT_EQ(Range().iHigh, 70000);
  EXPECT_EQ(sink->SetPosition(100, 5), S_OK);
  EXPECT_EQ(Position(), 100);
  EXPECT_EQ(sink->Advance(50, 0), S_OK);
  EXPECT_EQ(Position(), 150);
  EXPECT_EQ(sink->SetStep(25, 0), S_OK);
  EXPECT_EQ(sink->StepIt(), S_OK);
  EXPECT_EQ(Position(), 175);
  EXPECT_EQ(sink->SetRange(10, 20), S_OK);
  EXPECT_EQ(Range().iLow, 10);
  EXPECT_EQ(Range().iHigh, 20);
  EXPECT_EQ(sink->Notify(), S_OK);
  EXPECT_EQ(sink->NotifyValue(1), S_OK);
  // Its interfaces.
  void* out = nullptr;
  EXPECT_EQ(sink->QueryInterface(IID_IInstaller, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sink->QueryInterface(IID_IConnectionPoint, &out), E_NOINTERFACE);
  EXPECT_EQ(sink->QueryInterface(IID_IInstallerEvents, nullptr), E_POINTER);
  ASSERT_EQ(sink->QueryInterface(IID_IInstallerEvents, &out), S_OK);
  EXPECT_EQ(out, static_cast<IInstallerEvents*>(sink));
  ASSERT_EQ(sink->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(sink->Release(), 2u);
  EXPECT_EQ(sink->Release(), 1u);
  // A bar that is gone hears nothing, and nothing fails.
  DestroyWindow(dialog_);
  EXPECT_EQ(sink->SetPosition(3, 0), S_OK);
  EXPECT_EQ(sink->StepIt(), S_OK);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(CInstallerEventSink::Live(), 0);
  // No bar at all: nothing is sent either.
  auto* barless = new CInstallerEventSink(nullptr);
  barless->AddRef();
  EXPECT_EQ(barless->InitProgress(5, 1), S_OK);
  barless->Release();
}

TEST_F(InstallThread, AThreadObjectThatGoesWhileTheInstallerWorksPostsNothing) {
  ScriptedInstallerClass installer(&script_);
  script_.holdUntilReleased = true;
  {
    CInstallThread thread;
    thread.initdata(Request());
    ASSERT_TRUE(thread.CreateThread());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ScriptedInstaller::Calls().empty() && std::chrono::steady_clock::now() < deadline) UiProcessEvents(10);
    EXPECT_TRUE(thread.Running());
  }
  ScriptedInstaller::LetGo();
  for (int i = 0; i < 50 && CInstallerEventSink::Live() != 0; ++i) UiProcessEvents(20);
  Settle();
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(CInstallerEventSink::Live(), 0);
}

}  // namespace
