// For tests: a data root of the test's own, made fresh, named by
// TARNHOLD_ROOT while the test runs and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/testing/files.h"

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
  // Every byte of every file under the root, to look for a secret.
  std::string EverythingUnderRoot() const {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      if (!e.is_regular_file()) continue;
      all += testsupport::ReadWholeFile(e.path().string());
    }
    return all;
  }

  std::string root_;
};
