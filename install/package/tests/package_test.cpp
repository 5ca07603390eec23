// The product package as the build makes it, run by msirun as a user runs it.
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/registry/registry.h"
#include "platform/testing/files.h"

namespace {

namespace fs = std::filesystem;

class ProductPackageTest : public FreshRootTest {
 protected:
  static ToolRun Msirun(const std::string& arguments) { return RunTool(std::string(MSIRUN_PATH) + " " + arguments); }
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The tables the description makes, payloads aside: its sequences,
// actions and files, as the installer reads them.
TEST_F(ProductPackageTest, ItsTables) {
  const ToolRun run = Msirun("--tables " + Quoted(PACKAGE_PATH));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::string shown = std::regex_replace(run.out, std::regex("[0-9a-f]{64}"), "<sha256>");
  shown = std::regex_replace(shown, std::regex("\\([0-9]+ bytes\\)"), "(<size>)");
  EXPECT_EQ(shown, testsupport::ReadWholeFile(GOLDEN_DIR "/tables.txt"));
}

// Without a host daemon this computer has no service control manager to
// reach: the run stops at StopServices, the first step that needs one, and
// nothing has changed. (With the daemon, the whole installation runs.)
TEST_F(ProductPackageTest, WithoutAHostDaemonTheRunStopsAtStopServices) {
  const std::string log = Scratch() + "/install.log";
  const ToolRun run = Msirun("/i " + Quoted(PACKAGE_PATH) +
                             " 'INSTALLDIR=C:\\Program Files\\Veltra Tarnhold\\' SHARENAME=VeltraVesk "
                             "CREATETQSHARE=yes 'TQSHARELOCATION=C:\\Tolvarn\\' /l " + Quoted(log));
  EXPECT_EQ(run.exitCode, 1603 & 0xFF);
  EXPECT_NE(run.out.find("msirun: error: There was an error stopping the service.The RPC server is unavailable."),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("msirun: the run failed (1603)"), std::string::npos);
  const std::string text = testsupport::ReadWholeFile(log);
  EXPECT_NE(text.find("Action ended: MsiGetComputerName. Return value 0."), std::string::npos) << text;
  EXPECT_EQ(text.find("Action start: GetPassword"), std::string::npos);
  EXPECT_FALSE(fs::exists(Root() + "/drives/c/Program Files"));
  EXPECT_FALSE(fs::exists(Root() + "/shares.tab"));
  EXPECT_FALSE(fs::exists(Root() + "/secrets"));
}

// A removal whose last deferred action fails runs the rollback of
// DeleteServerRegistry, which was scheduled before it: the two locations
// are back. The product is Fennick itself, with a removal that fails.
TEST_F(ProductPackageTest, AFailedRemovalPutsTheLocationsBack) {
  fs::copy_file(FENNICK_PATH, Scratch() + "/Fennick.so");
  std::ofstream(Scratch() + "/failing.pkg")
      << "[Property]\n"
         "ProductCode    | {3C02822F-59C2-4423-BD6F-8A12BD353426}\n"
         "ActiveLocation | | SOFTWARE\\veltra\\Tarnhold\\ActiveLocation\n"
         "SiteLocation   | | SOFTWARE\\veltra\\Tarnhold\\SiteLocation\n"
         "[Binary]\n"
         "Fennick | Fennick.so\n"
         "[CustomAction]\n"
         "DeleteServerRegistryRollback | call | Fennick | DeleteServerRegistryRollback | rollback | no | "
         "[ActiveLocation];[SiteLocation]\n"
         "DeleteServerRegistry | call | Fennick | DeleteServerRegistry | deferred | no\n"
         "MadeToFail | call | Fennick | CreateShare | deferred | yes |\n"
         "[RemoveSequence]\n"
         "390 | DeleteServerRegistryRollback\n"
         "400 | DeleteServerRegistry\n"
         "900 | MadeToFail\n";
  const std::string package = Scratch() + "/failing.msi";
  ToolRun run = RunTool(std::string(MSIPACK_PATH) + " " + Quoted(Scratch() + "/failing.pkg") + " " + Quoted(package));
  ASSERT_EQ(run.exitCode, 0) << run.out;
  ASSERT_EQ(Msirun("/i " + Quoted(package)).exitCode, 0);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string active = u"\\\\LIBSERVER\\VeltraVesk", site = u"C:\\Program Files\\Veltra Tarnhold\\Library";
  RegSetValueExW(key, u"ActiveLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(active.c_str()),
                 DWORD(active.size() * 2 + 2));
  RegSetValueExW(key, u"SiteLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(site.c_str()),
                 DWORD(site.size() * 2 + 2));
  RegCloseKey(key);

  const std::string log = Scratch() + "/remove.log";
  run = Msirun("/x " + Quoted(package) + " /l " + Quoted(log));
  EXPECT_EQ(run.exitCode, 1603 & 0xFF) << run.out;
  const std::string text = testsupport::ReadWholeFile(log);
  EXPECT_NE(text.find("Action ended: DeleteServerRegistry. Return value 0."), std::string::npos) << text;
  EXPECT_NE(text.find("Rollback: DeleteServerRegistryRollback"), std::string::npos) << text;
  auto value = [](const char16_t* name) {
    HKEY k = nullptr;
    WCHAR data[256] = {};
    DWORD size = sizeof data - 2;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra\\Tarnhold", 0, KEY_READ, &k) != ERROR_SUCCESS)
      return std::u16string(u"(no key)");
    const LONG error = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(k);
    return error == ERROR_SUCCESS ? std::u16string(data) : std::u16string(u"(none)");
  };
  EXPECT_EQ(value(u"ActiveLocation"), active);
  EXPECT_EQ(value(u"SiteLocation"), site);
  // The record stays: another removal is tried (and fails again), not taken
  // for one of a product that is not installed.
  EXPECT_EQ(Msirun("/x " + Quoted(package)).exitCode, 1603 & 0xFF);
}

}  // namespace
