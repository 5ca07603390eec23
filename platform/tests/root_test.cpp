/*
 * Checks how the data root follows TARNHOLD_ROOT and which directories are made below it. Both
 * tests work in a temporary directory named with the process id, so that test processes running
 * side by side keep apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/root/root.h"

namespace {

TEST(DataRoot, FollowsTheEnvironment) {
  const auto dir = std::filesystem::temp_directory_path() / ("tarnhold-root-" + std::to_string(getpid()));
  // The two trailing slashes must not show up in the answers: "/tmp/x//" gives the root "/tmp/x",
  // and a joined path has a single slash.
  setenv("TARNHOLD_ROOT", (dir.string() + "//").c_str(), 1);
  EXPECT_EQ(ComputerDataRoot(), dir.string());
  EXPECT_EQ(ComputerDataPath("registry/HKLM.db"), dir.string() + "/registry/HKLM.db");
  EXPECT_TRUE(EnsureDirectory(ComputerDataPath("a/b/c")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  std::filesystem::remove_all(dir);
  unsetenv("TARNHOLD_ROOT");
  // Without the variable the effective user decides. HOME must be set for users other than root.
  EXPECT_EQ(ComputerDataRoot(), geteuid() == 0 ? std::string("/var/lib/tarnhold")
                                              : std::string(std::getenv("HOME")) + "/.local/share/tarnhold");
}

TEST(DataRoot, APrivateDirectoryIsMadeAndKeptOwnerOnly) {
  const auto dir = std::filesystem::temp_directory_path() / ("tarnhold-private-" + std::to_string(getpid()));
  const std::string inner = (dir / "data/scheduler").string();
  auto mode = [&] {
    struct stat st {};
    // A failed stat answers 0, which cannot pass for 0700.
    return stat(inner.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
  };
  ASSERT_TRUE(EnsurePrivateDirectory(inner));
  EXPECT_EQ(mode(), 0700u);
  // Loosened by hand, so that the next call meets an existing directory with the wrong mode.
  chmod(inner.c_str(), 0755);
  EXPECT_TRUE(EnsurePrivateDirectory(inner));  // made private again
  EXPECT_EQ(mode(), 0700u);
  const std::string file = (dir / "plain").string();
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_FALSE(EnsurePrivateDirectory(file));  // not a directory
  std::filesystem::remove_all(dir);
}

}  // namespace
