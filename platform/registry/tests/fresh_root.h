// A data root of the test's own: made fresh, named by TARNHOLD_ROOT while the
// test runs, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class FreshRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-registry-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TARNHOLD_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TARNHOLD_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string HivePath(const std::string& file) const { return root_ + "/registry/" + file; }

  std::string root_;
};
