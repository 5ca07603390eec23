// A fresh data root for each test, with helpers for native files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/win32/win32.h"

class Win32Test : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ComputerTableRead(ComputerTable::Drives);  // a fresh root maps C:
    ASSERT_TRUE(std::filesystem::is_directory(DriveC()));
  }

  std::string DriveC() const { return root_ + "/drives/c"; }

  // Creates a native file (and its directories) holding `content`.
  static void Put(const std::string& native, const std::string& content = "") {
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream(native, std::ios::binary) << content;
  }
  static std::string Get(const std::string& native) { return testsupport::ReadWholeFile(native); }
  static bool Exists(const std::string& native) { return std::filesystem::exists(std::filesystem::symlink_status(native)); }
};
