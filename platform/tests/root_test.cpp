#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/root/root.h"

namespace {

TEST(DataRoot, FollowsTheEnvironment) {
  const auto dir = std::filesystem::temp_directory_path() / ("tarnhold-root-" + std::to_string(getpid()));
  setenv("TARNHOLD_ROOT", (dir.string() + "//").c_str(), 1);
  EXPECT_EQ(ComputerDataRoot(), dir.string());
  EXPECT_EQ(ComputerDataPath("registry/HKLM.db"), dir.string() + "/registry/HKLM.db");
  EXPECT_TRUE(EnsureDirectory(ComputerDataPath("a/b/c")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  std::filesystem::remove_all(dir);
  unsetenv("TARNHOLD_ROOT");
  EXPECT_EQ(ComputerDataRoot(), geteuid() == 0 ? std::string("/var/lib/tarnhold")
                                              : std::string(std::getenv("HOME")) + "/.local/share/tarnhold");
}

}  // namespace
