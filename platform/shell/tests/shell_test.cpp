// The shell: "explore" opens only a folder that exists, the levels the
// browsers show, and the browsers themselves.
#include <gtest/gtest.h>

#include <QTimer>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/root/testing/fresh_root.h"
#include "platform/shell/shellapi.h"
#include "platform/ui/app.h"
#include "platform/win32/paths.h"

// LeakSanitizer looks this function up by its C name at run time, hence extern "C"; leaks with
// libfontconfig.so in their stack are then not reported. Without the sanitizer nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Each test gets two drives, a share, two mounted computers and a fake opener. The opener runs as
// a process of its own, so what it was given comes back through the file Root()/opened, which
// Opened() reads.
class ShellTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    UiInitApplication(nullptr, nullptr);
    ASSERT_TRUE(SetComputerNameA("THISPC"));
    namespace fs = std::filesystem;
    fs::create_directories(Root() + "/c/Lib/Cid");
    fs::create_directories(Root() + "/d");
    fs::create_directories(Root() + "/pub/Area");
    fs::create_directories(Root() + "/other-data");
    // A plain file: explore must refuse it, and the listing of C:\Lib must leave it out.
    std::ofstream(Root() + "/c/Lib/readme.txt") << "x";
    ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "C:", Root() + "/c"), 0u);
    ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "D:", Root() + "/d"), 0u);
    ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "PUB", Root() + "/pub"), 0u);
    ASSERT_EQ(ComputerTableSet(ComputerTable::MountPoints, "OTHER\\DATA", Root() + "/other-data"), 0u);
    // Added after OTHER, yet TheLevelsOfTheBrowsers expects ALPHA first, so the order of insertion
    // is not the order shown.
    ASSERT_EQ(ComputerTableSet(ComputerTable::MountPoints, "ALPHA\\X", Root() + "/other-data"), 0u);
    // A stand-in for the desktop's opener that writes down what it was given.
    std::filesystem::create_directories(Root() + "/bin");
    opener_ = Root() + "/bin/xdg-open";
    // The script appends its first argument and a line feed, which is why the expected strings end
    // in "\n". The stream is a temporary that closes at the end of the statement; Linux refuses to
    // run a file still open for writing.
    std::ofstream(opener_) << "#!/bin/sh\necho \"$1\" >> \"" << Root() << "/opened\"\n";
    chmod(opener_.c_str(), 0755);
    // Taken before PATH changes below and before a test touches the display variables.
    saved_ = Saved{Get("PATH"), Get("DISPLAY"), Get("WAYLAND_DISPLAY")};
    // The fake's folder comes first so that it shadows an installed xdg-open.
    setenv("PATH", (Root() + "/bin:/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    Put("PATH", saved_.path);
    Put("DISPLAY", saved_.display);
    Put("WAYLAND_DISPLAY", saved_.wayland);
    FreshRootTest::TearDown();
  }
  // The bool tells an unset variable from an empty one, so that Put can unset it again instead of
  // leaving it empty.
  static std::pair<bool, std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return {v != nullptr, v ? v : ""};
  }
  static void Put(const char* name, const std::pair<bool, std::string>& value) {
    if (value.first) setenv(name, value.second.c_str(), 1);
    else unsetenv(name);
  }
  // What the opener was given, after waiting a little for it to run.
  std::string Opened(bool expectSomething) const {
    // Polls for up to 200 * 10 ms = 2 s, and only when a start is expected.
    for (int i = 0; i < 200 && expectSomething && !std::filesystem::exists(Root() + "/opened"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A file that was never made reads as an empty string, which is how the tests see that nothing
    // ran.
    std::ifstream in(Root() + "/opened");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all;
  }
  static int Explore(const char16_t* path, const char16_t* verb = u"explore") {
    return int(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, path, nullptr, nullptr, SW_SHOWNORMAL)));
  }

  struct Saved {
    std::pair<bool, std::string> path, display, wayland;
  } saved_;
  std::string opener_;
};

TEST_F(ShellTest, ExploreOpensOnlyAFolderThatExists) {
  // With a display set, each refusal below comes from the path or the verb, not from the lack of a
  // desktop.
  setenv("DISPLAY", ":99", 1);
  struct Row {
    const char16_t* path;
    const char16_t* verb;
    int answer;
  } refused[] = {
      {u"C:\\Lib\\readme.txt", u"explore", SE_ERR_FNF},  // a file
      {u"C:\\Lib\\Missing", u"explore", SE_ERR_FNF},     // a missing folder
      {u"C:\\Nowhere\\Deeper", u"explore", SE_ERR_PNF},  // a folder in a missing one
      {u"Q:\\", u"explore", SE_ERR_PNF},                 // a drive the map lacks
      {u"\\\\NOBODY\\share", u"explore", SE_ERR_PNF},    // a computer nobody mounted
      {u"", u"explore", SE_ERR_FNF},
      {u"C:\\Lib", u"open", SE_ERR_NOASSOC},             // another verb
  };
  for (const Row& row : refused) EXPECT_EQ(Explore(row.path, row.verb), row.answer);
  // Absence cannot be polled for, so a wrongly started opener gets 100 ms to leave its mark.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Opened(false), "");  // nothing was started
  EXPECT_GT(Explore(u"C:\\Lib\\Cid"), 32);
  EXPECT_EQ(Opened(true), Root() + "/c/Lib/Cid\n");
  // The script appends, and Opened() waits only until the file exists: a leftover would end the
  // next wait at once and put the first path before the second.
  std::filesystem::remove(Root() + "/opened");
  // The verb in capitals and the folder in small letters are both matched regardless of case; the
  // opener still gets the name as it is on disk, "Area".
  EXPECT_GT(int(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "EXPLORE", "\\\\THISPC\\PUB\\area", nullptr,
                                                          nullptr, SW_SHOWNORMAL))),
            32);
  EXPECT_EQ(Opened(true), Root() + "/pub/Area\n");
}

TEST_F(ShellTest, ExploreWithoutADesktopOrAnOpenerStartsNothing) {
  // The opener is still on PATH here, so the answer comes from the display variables alone. The
  // second half turns this round: a display, but no opener.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(Explore(u"C:\\Lib"), SE_ERR_NOASSOC);
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(Explore(u"C:\\Lib"), SE_ERR_NOASSOC);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Opened(false), "");
}

TEST_F(ShellTest, TheLevelsOfTheBrowsers) {
  auto names = [](const std::u16string& path) {
    std::vector<std::u16string> out;
    for (const ShellEntry& e : ShellFolderEntries(path)) out.push_back(e.name + u"=" + e.path);
    return out;
  };
  using V = std::vector<std::u16string>;
  EXPECT_EQ(names(u""), (V{u"C:=C:\\", u"D:=D:\\", u"Network=\\\\"}));
  EXPECT_EQ(names(u"\\\\"), (V{u"THISPC=\\\\THISPC", u"ALPHA=\\\\ALPHA", u"OTHER=\\\\OTHER"}));
  // The computer is found whatever the case, and the paths below it keep the spelling that was
  // asked for.
  EXPECT_EQ(names(u"\\\\thispc"), (V{u"PUB=\\\\thispc\\PUB"}));
  EXPECT_EQ(names(u"\\\\OTHER"), (V{u"DATA=\\\\OTHER\\DATA"}));
  EXPECT_EQ(names(u"C:\\"), (V{u"Lib=C:\\Lib"}));
  EXPECT_EQ(names(u"C:\\Lib"), (V{u"Cid=C:\\Lib\\Cid"}));  // folders only
  EXPECT_EQ(names(u"\\\\THISPC\\PUB"), (V{u"Area=\\\\THISPC\\PUB\\Area"}));
  EXPECT_EQ(names(u"C:\\Missing"), V{});
}

TEST_F(ShellTest, TheBrowsersChooseAFolderAndAComputer) {
  std::u16string chosen;
  // The person opens the tree to a folder and presses OK.
  QTimer::singleShot(0, [this] {
    ASSERT_NE(ShellOpenBrowser(), nullptr);
    UiSaveWindowPicture(ShellOpenBrowser(), std::string(SHELL_SCREENSHOTS) + "/folder-browser.png");
    // A refused answer leaves the browser open, so the next one can still be given.
    EXPECT_FALSE(ShellAnswerBrowser(u"\\\\"));  // the network root is no folder
    EXPECT_TRUE(ShellAnswerBrowser(u"\\\\THISPC\\PUB\\Area"));
  });
  ASSERT_TRUE(ShellBrowseForFolder(nullptr, u"Select the folder of the CID.", &chosen, u"C:\\Lib\\Cid",
                                   BIF_RETURNONLYFSDIRS));
  EXPECT_EQ(chosen, u"\\\\THISPC\\PUB\\Area");
  // Queued before the modal call below, which blocks; the timer fires once the browser runs its
  // event loop.
  QTimer::singleShot(0, [] { ShellAnswerBrowser(u""); });
  EXPECT_FALSE(ShellBrowseForFolder(nullptr, u"Cancel me.", &chosen, u"", BIF_RETURNONLYFSDIRS));
  std::u16string computer;
  QTimer::singleShot(0, [] {
    UiSaveWindowPicture(ShellOpenBrowser(), std::string(SHELL_SCREENSHOTS) + "/computer-browser.png");
    EXPECT_FALSE(ShellAnswerBrowser(u"\\\\OTHER\\DATA"));  // computers only
    EXPECT_TRUE(ShellAnswerBrowser(u"\\\\OTHER"));
  });
  ASSERT_TRUE(ShellBrowseForComputer(nullptr, u"Select the computer of the services.", &computer));
  // The name comes back without the two backslashes of its path.
  EXPECT_EQ(computer, u"OTHER");
  EXPECT_EQ(ShellOpenBrowser(), nullptr);
}

// Notes each call in order and gives fixed answers, so a test can tell that the shell's own code
// was passed over.
class RecordingShell final : public ShellService {
 public:
  HINSTANCE Execute(HWND, const std::u16string& verb, const std::u16string& file, int) override {
    calls.push_back(u"execute " + verb + u" " + file);
    // Above 32 and so a success, but not SE_OPENED (42), which marks the answer as this class's
    // own.
    return reinterpret_cast<HINSTANCE>(INT_PTR(33));
  }
  BOOL BrowseForFolder(HWND, const std::u16string& prompt, std::u16string* path, const std::u16string&,
                       UINT) override {
    calls.push_back(u"folder " + prompt);
    *path = u"C:\\Chosen";
    return TRUE;
  }
  BOOL BrowseForComputer(HWND, const std::u16string& prompt, std::u16string* computer) override {
    calls.push_back(u"computer " + prompt);
    *computer = u"SERVER";
    return TRUE;
  }
  std::vector<std::u16string> calls;
};

TEST_F(ShellTest, TestsReplaceAllThree) {
  RecordingShell recording;
  ShellService* previous = ShellSetService(&recording);
  // The folder does not exist, so the shell's own service would refuse it; 33 shows that no path
  // check comes before the service.
  EXPECT_EQ(Explore(u"C:\\Nowhere"), 33);
  std::u16string path, computer;
  EXPECT_TRUE(ShellBrowseForFolder(nullptr, u"p", &path, u"", 0));
  EXPECT_TRUE(ShellBrowseForComputer(nullptr, u"q", &computer));
  EXPECT_EQ(path, u"C:\\Chosen");
  EXPECT_EQ(computer, u"SERVER");
  EXPECT_EQ(recording.calls, (std::vector<std::u16string>{u"execute explore C:\\Nowhere", u"folder p", u"computer q"}));
  // The recorder lives on this test's stack and must be taken out before it goes. The checks above
  // are EXPECT, not ASSERT, so a failure still reaches this line.
  EXPECT_EQ(ShellSetService(previous), &recording);
}

}  // namespace
