// The setup program: its command line and registration, the exit codes of
// the wizard run, and the real binary closed from outside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "install/setup/setupapp.h"
#include "install/setup/tests/scriptedinstaller.h"
#include "install/setup/tests/wizardfixture.h"

extern char** environ;

namespace {

using namespace wizardtest;

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class SetupProgram : public WizardTest {
 protected:
  // Runs the wizard of `app` on the sheet, doing `script` once it shows;
  // answers the exit code.
  int RunWizard(CSetupApp& app, CSetupPropertySheet& sheet, std::function<void()> script) {
    UiPostToUiThread(std::move(script));
    app.RunWizard(sheet);
    return app.ExitCode();
  }
  // Presses Next `times` times, letting the buttons arrive before each.
  static void Next(CSetupPropertySheet& sheet, int times) {
    for (int i = 0; i < times; ++i) {
      Settle();
      EXPECT_TRUE(sheet.PressButton(ID_WIZNEXT)) << i;
    }
    Settle();
  }
  // Calls `then` on the user-interface thread once `ready` holds.
  static void When(std::function<bool()> ready, std::function<void()> then) {
    UiPostDelayed(20, [ready, then] {
      if (ready())
        then();
      else
        When(ready, then);
    });
  }
};

TEST_F(SetupProgram, TheCommandLineDecidesBetweenRegistrationAndTheWizard) {
  const std::u16string appIdKey = u"AppID\\{1DBDBAD6-5634-4215-A9DB-F37AF3F8E46A}";
  struct Case {
    std::vector<std::u16string> arguments;
    SetupCommand command;
  };
  const Case cases[] = {
      {{u"/regserver"}, SetupCommand::RegServer},
      {{u"-UNREGSERVER"}, SetupCommand::UnregServer},
      {{u"/RegServer", u"/UnregServer"}, SetupCommand::RegServer},  // the first wins
      {{u"/UnregServer", u"/RegServer"}, SetupCommand::UnregServer},
      {{u"library", u"-RegServer"}, SetupCommand::RegServer},
      {{u"x/regserver"}, SetupCommand::RegServer},  // after a "/" anywhere
      {{u"library"}, SetupCommand::Wizard},
      {{}, SetupCommand::Wizard},
      {{u"-x"}, SetupCommand::Wizard},
      {{u"RegServer"}, SetupCommand::Wizard},
      {{u"/RegServerX"}, SetupCommand::Wizard},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += Narrow(a) + " ";
    EXPECT_EQ(ScanSetupCommandLine(c.arguments), c.command) << line;
  }
  // Registration: exit 0 and no wizard; the keys come and go, "AppID" stays.
  CSetupApp registering;
  EXPECT_EQ(registering.Run({u"/regserver"}), 0);
  EXPECT_EQ(Narrow(RegistryText(HKEY_CLASSES_ROOT, appIdKey, nullptr)), "Setup");
  EXPECT_EQ(Narrow(RegistryText(HKEY_CLASSES_ROOT, u"AppID\\Setup.EXE", u"AppID")),
            "{1DBDBAD6-5634-4215-A9DB-F37AF3F8E46A}");
  CSetupApp unregistering;
  EXPECT_EQ(unregistering.Run({u"-UNREGSERVER"}), 0);
  EXPECT_FALSE(KeyExists(appIdKey));
  EXPECT_FALSE(KeyExists(u"AppID\\Setup.EXE"));
  EXPECT_TRUE(KeyExists(u"AppID"));
  // Unregistering what is not there is no failure either.
  CSetupApp again;
  EXPECT_EQ(again.Run({u"/UnregServer"}), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SetupProgram, CancelOnWelcomeEndsWithOne) {
  CSetupApp app(&services_);
  CSetupPropertySheet sheet(&services_);
  EXPECT_EQ(RunWizard(app, sheet, [&sheet] { sheet.PressButton(IDCANCEL); }), 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(SetupProgram, CancelOfARemoteRunDropsTheTargetsConnection) {
  CSetupApp app(&services_);
  CSetupPropertySheet sheet(&services_);
  WriteProductValue(u"InstallerShare", u"VeskInstall");
  const int code = RunWizard(app, sheet, [&] {
    sheet.m_welcome.Controls().CheckRadio(IDC_LOCAL_INSTALL, IDC_REMOTE_INSTALL, IDC_REMOTE_INSTALL);
    Next(sheet, 1);
    sheet.m_network.Controls().SetText(IDC_TARGET, u"TARGET1");
    Next(sheet, 1);
    sheet.PressButton(IDCANCEL);
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(services_.disconnected, (std::vector<std::u16string>{u"\\\\TARGET1\\c$"}));
}

TEST_F(SetupProgram, AFailedInstallationThenFinishEndsWithTwo) {
  // No installer class: the installation fails.
  services_.shares[u"|Tolvarn"] = u"C:\\Central";
  WriteProductValue(u"InstallerPath", u"C:\\Inst");
  CSetupApp app(&services_);
  CSetupPropertySheet sheet(&services_);
  const int code = RunWizard(app, sheet, [&] {
    Next(sheet, 3);  // Install
    When([&] { return sheet.ButtonEnabled(ID_WIZFINISH) && !sheet.ButtonEnabled(IDCANCEL); },
         [&] { sheet.PressButton(ID_WIZFINISH); });
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
}

TEST_F(SetupProgram, ASuccessfulInstallationThenFinishEndsWithZero) {
  InstallerScript script;
  ScriptedInstallerClass installer(&script);
  services_.shares[u"|Tolvarn"] = u"C:\\Central";
  WriteProductValue(u"InstallerPath", u"C:\\Inst");
  CSetupApp app(&services_);
  CSetupPropertySheet sheet(&services_);
  const int code = RunWizard(app, sheet, [&] {
    Next(sheet, 3);
    When([&] { return sheet.ButtonEnabled(ID_WIZFINISH) && !sheet.ButtonEnabled(IDCANCEL); },
         [&] { sheet.PressButton(ID_WIZFINISH); });
  });
  EXPECT_EQ(code, 0);
}

TEST_F(SetupProgram, ClosingWhileTheInstallerWorksEndsWithTwo) {
  InstallerScript script;
  script.holdUntilReleased = true;
  ScriptedInstallerClass installer(&script);
  services_.shares[u"|Tolvarn"] = u"C:\\Central";
  WriteProductValue(u"InstallerPath", u"C:\\Inst");
  boxes_.Answer(IDYES);
  CSetupApp app(&services_);
  CSetupPropertySheet sheet(&services_);
  const int code = RunWizard(app, sheet, [&] {
    Next(sheet, 3);
    When([&] { return sheet.ButtonEnabled(IDCANCEL); }, [&] { sheet.PressButton(IDCANCEL); });
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(boxes_.shown.size(), 1u);
  // The installation goes on; it ends before this computer does.
  ScriptedInstaller::LetGo();
  sheet.m_progress.InstallThread().WaitForOutcome();
  Settle();
}

TEST_F(SetupProgram, TheProgramPrintsItsUsage) {
  EXPECT_EQ(std::system(SETUP_PATH " --help > /dev/null"), 0);
}

// The real program, off screen: a close request from outside on Welcome
// ends it with 1 and shows nothing.
TEST_F(SetupProgram, TheProgramGivenSigtermOnWelcomeExitsWithOne) {
  const std::string errors = Scratch() + "/stderr";
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TARNHOLD_ROOT=" + Root(),
                                  "TARNHOLD_MESSAGE_ANSWER=ok", "LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("TARNHOLD_", 0) != 0 &&
        entry.rfind("LSAN_OPTIONS=", 0) != 0 &&
        entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char program[] = SETUP_PATH;
  char library[] = "library";
  char* argv[] = {program, library, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait until the program takes SIGTERM itself, and a little more for the
  // wizard to come up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool catching = false;
  while (!catching && std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) catching = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    if (!catching) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(catching);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::ifstream in(errors);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.find("message box:"), std::string::npos) << written;
}

}  // namespace
