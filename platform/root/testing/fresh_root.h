// For tests: a data root of the test's own, made fresh, named by
// TARNHOLD_ROOT while the test runs and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class FreshRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TARNHOLD_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TARNHOLD_ROOT");
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& Root() const { return root_; }

  std::string root_;
};
