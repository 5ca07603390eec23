// The built module: what it exports, and that it works loaded from a
// sealed memory file, as the installer loads it.
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/msi/session.h"
#include "platform/nls/nls.h"
#include "platform/testing/files.h"
#include "platform/win32/libloader.h"

namespace {

TEST(FennickModule, ExportsTheActionsAndExistShareOnly) {
  const ToolRun run = RunTool(std::string("nm -D --defined-only ") + FENNICK_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::vector<std::string> names;
  std::istringstream lines(run.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.push_back(name);
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {
      "CheckNT4BDCWithPDCDown", "CreateGroup",       "CreateShare",      "DeleteGroup",
      "DeleteServerRegistry",   "DeleteServerRegistryRollback", "DeleteShare", "ExistShare",
      "GetDomainInformation",   "GetLibraryLocation", "GetOldAccount",   "GetPassword",
      "HideCancelButton",       "MsiGetComputerName", "RegisterDLL",     "SetSpecialUser",
      "StopServices"};
  EXPECT_EQ(names, expected);
}

class FennickImageTest : public FreshRootTest {};

TEST_F(FennickImageTest, WorksFromASealedImage) {
  const std::string bytes = testsupport::ReadWholeFile(FENNICK_PATH);
  Win32ModuleImage* image = Win32ModuleImageFromBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  ASSERT_NE(image, nullptr);
  const HMODULE module = Win32LoadModuleImage(image);
  Win32FreeModuleImage(image);
  ASSERT_NE(module, nullptr);
  using Action = UINT (*)(MSIHANDLE);
  const auto createShare = reinterpret_cast<Action>(GetProcAddress(module, "CreateShare"));
  const auto hideCancel = reinterpret_cast<Action>(GetProcAddress(module, "HideCancelButton"));
  const auto existShare = reinterpret_cast<int (*)(const char*, const char*)>(GetProcAddress(module, "ExistShare"));
  ASSERT_TRUE(createShare && hideCancel && existShare);

  MsiSession deferred(true);
  deferred.Set(u"CustomActionData", u"");
  const MSIHANDLE install = MsiOpenSession(&deferred);
  EXPECT_EQ(createShare(install), 1603u);
  EXPECT_EQ(hideCancel(install), 0u);
  MsiCloseSession(install);
  const std::vector<MsiMessage> messages = deferred.TakeMessages();
  ASSERT_EQ(messages.size(), 2u);
  // Its own string table, under the handle of the image it came from.
  EXPECT_EQ(Utf16ToUtf8Replacing(messages[0].Text(1)),
            "Failed to get custom action data (CreateShare):Fatal error during installation.\r\n(1603)");
  EXPECT_EQ(messages[1].Kind(), DWORD(INSTALLMESSAGE_COMMONDATA));
  EXPECT_EQ(existShare("Missing", "C:\\Lib"), 1);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
