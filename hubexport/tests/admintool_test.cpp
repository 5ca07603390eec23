#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>

#include "hubexport/api/hubexp.h"
#include "hubexport/tests/fixture.h"

namespace {

using hubtest::HubExportTest;
namespace fs = std::filesystem;

// Where copies of the stand-in lie for one search.
enum Place { kNowhere = 0, kTool = 1, kBeside = 2, kSystem = 4, kWindows = 8, kCurrent = 16, kPath = 32 };

struct Search {
  const char* what;
  const char* lastStartup;  // "<tool>" for the tool's absolute path; null: no such line
  mode_t settingsMode;      // 0: no settings file
  int places;
  Place started;  // kNowhere: none starts, and the answer is false
};

class AdminToolSearch : public HubExportTest {
 protected:
  // Runs StartAdminTool of a copy of the library in `dir`/lib, as the
  // console would: loaded by file name, through its C entry points.
  bool StartFrom(const std::string& dir) {
    const std::string library = dir + "/lib/libDrellin.so";
    fs::create_directories(dir + "/lib");
    fs::copy_file(DRELLIN_PATH, library, fs::copy_options::overwrite_existing);
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(module, nullptr) << dlerror();
    if (!module) return false;
    auto create = reinterpret_cast<CreatePlimHubExpProc>(dlsym(module, kCreatePlimHubExp));
    auto destroy = reinterpret_cast<DeletePlimHubExpProc>(dlsym(module, kDeletePlimHubExp));
    EXPECT_TRUE(create && destroy);
    PlimHubExpBase* exporter = create ? create() : nullptr;
    const bool started = exporter && exporter->StartAdminTool();
    if (exporter) destroy(exporter);
    dlclose(module);
    return started;
  }

  static void PutTool(const std::string& dir) {
    fs::create_directories(dir);
    fs::copy_file(PLIMADMIN_PATH, dir + "/PlimAdmin.EXE", fs::copy_options::overwrite_existing);
  }
};

TEST_F(AdminToolSearch, TheToolIsFoundOnlyWhereItMayBeTrusted) {
  const Search searches[] = {
      {"a valid LastStartupPath starts that program", "<tool>", 0644, kTool | kBeside | kWindows, kTool},
      {"without it, the program beside the library", nullptr, 0644, kTool | kBeside | kWindows, kBeside},
      {"with neither, the one in the Windows directory", nullptr, 0, kWindows, kWindows},
      {"the system directory comes before the Windows directory", nullptr, 0, kSystem | kWindows, kSystem},
      {"a settings file that others may write is not read", "<tool>", 0666, kTool | kWindows, kWindows},
      {"a relative LastStartupPath is ignored", "PlimAdmin.EXE", 0644, kCurrent | kWindows, kWindows},
      {"a LastStartupPath with a folder but relative is ignored", "tool\\PlimAdmin.EXE", 0644,
       kTool | kCurrent | kWindows, kWindows},
      {"a LastStartupPath that names a folder is ignored", "<folder>", 0644, kTool | kWindows, kWindows},
      {"found nowhere: false, and never the current directory's or PATH's", nullptr, 0644, kCurrent | kPath,
       kNowhere},
  };
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  char savedCwd[4096];
  ASSERT_NE(getcwd(savedCwd, sizeof savedCwd), nullptr);
  int number = 0;
  for (const Search& s : searches) {
    const std::string dir = root_ + "/search" + std::to_string(++number);
    const std::string where[] = {dir + "/tool", dir + "/lib", SystemDir(), WindowsDir(), dir + "/cwd", dir + "/path"};
    fs::remove(Settings());
    fs::remove(Log());
    fs::remove(SystemDir() + "/PlimAdmin.EXE");
    fs::remove(WindowsDir() + "/PlimAdmin.EXE");
    for (int i = 0; i < 6; ++i) {
      if (s.places & (1 << i)) PutTool(where[i]);
    }
    fs::create_directories(dir + "/cwd");
    if (s.settingsMode) {
      std::string text = "[Configuration]\r\n";
      if (s.lastStartup) {
        const std::string named = std::string(s.lastStartup) == "<tool>"     ? where[0] + "/PlimAdmin.EXE"
                                  : std::string(s.lastStartup) == "<folder>" ? where[0]
                                                                             : s.lastStartup;
        text += "LastStartupPath=" + named + "\r\n";
      }
      Put(Settings(), text);
      ASSERT_EQ(chmod(Settings().c_str(), s.settingsMode), 0);
    }
    ASSERT_EQ(chdir((dir + "/cwd").c_str()), 0);
    setenv("PATH", (dir + "/path:" + savedPath).c_str(), 1);
    const bool started = StartFrom(dir);
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_EQ(chdir(savedCwd), 0);

    EXPECT_EQ(started, s.started != kNowhere) << s.what;
    if (s.started != kNowhere) {
      int index = 0;
      while ((1 << index) != s.started) ++index;
      const std::string expected = fs::canonical(where[index] + "/PlimAdmin.EXE").string();
      const std::string line = hubtest::WaitForContent(Log());
      EXPECT_EQ(line.substr(0, expected.size() + 1), expected + " ") << s.what << ": " << line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(Exists(Log())) << s.what << ": " << Get(Log());
    }
    EXPECT_EQ(testsupport::ZombieChildren(), 0) << s.what;
  }
}

}  // namespace
