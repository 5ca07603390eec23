// For tests of code that connects to shares: a fresh data root on a
// computer THISPC, with helpers that add shares, mount points and accounts,
// and the network layer's connections and call record cleared.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/root/testing/fresh_root.h"
#include "platform/win32/win32.h"
#include "platform/wnet/wnet.h"
#include "platform/wnet/wnetaccounts.h"

class ShareFixture : public FreshRootTest {
 public:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_TRUE(SetComputerNameA("THISPC"));
    WNetResetConnections();
    WNetClearCallRecords();
  }
  void TearDown() override {
    WNetResetConnections();
    FreshRootTest::TearDown();
  }

  // A share of this computer (server THISPC) or, for another server, a
  // mount point; its directory is made unless `make` is false.
  std::string Share(const std::string& server, const std::string& share, bool make = true) {
    const std::string dir = root_ + "/exports/" + server + "-" + share;
    if (make) std::filesystem::create_directories(dir);
    const DWORD error = server == "THISPC" ? ComputerTableSet(ComputerTable::Shares, share, dir)
                                           : ComputerTableSet(ComputerTable::MountPoints, server + "\\" + share, dir);
    EXPECT_EQ(error, 0u);
    return dir;
  }
  // An account entry with a cheap verifier; no shares opens them all.
  static void Account(const std::string& server, const std::string& domain, const std::string& user,
                      std::vector<std::string> shares, const std::string& password) {
    ASSERT_EQ(WNetAccountAdd({server, domain, user, std::move(shares)}, password, kAccountMinIterations), 0u);
  }
  // The layer's call record as "call remote user result" lines.
  static std::vector<std::string> Calls() {
    std::vector<std::string> out;
    for (const WNetCallRecord& r : WNetCallRecords()) {
      out.push_back(r.call + " " + r.remoteName + " " + r.userName + " " + std::to_string(r.result));
    }
    return out;
  }
};
