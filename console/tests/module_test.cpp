// The console module: its registration, its four entry points, its texts
// and its unload check.
#include <gtest/gtest.h>

#include <string>

#include "console/tests/hostfixture.h"
#include "platform/root/testing/run_tool.h"
#include "platform/ui/resources.h"

namespace {

class CorrinModule : public HostFixture {};

TEST_F(CorrinModule, RegsvrWritesTheSnapinKeyAndTakesItAway) {
  // The tools run as processes of their own, so the test's root reaches them through the
  // environment. The trailing space separates the assignment from the command that follows.
  const std::string env = "TARNHOLD_ROOT=" + Root() + " ";
  const ToolRun registered = RunTool(env + REGSVR_PATH + " " + CORRIN_PATH);
  EXPECT_EQ(registered.exitCode, 0) << registered.out;
  // The single quotes keep the backslashes whole on the command line.
  const std::string key = "'HKLM\\Software\\Veltra\\Tarnhold\\Console\\SnapIns'";
  const ToolRun dump = RunTool(env + REGTOOL_PATH + " dump " + key);
  EXPECT_EQ(dump.exitCode, 0) << dump.out;
  // One search string spans two lines of the dump, so the name must be the first value directly
  // under the snap-in's key.
  EXPECT_NE(dump.out.find("[HKLM\\Software\\Veltra\\Tarnhold\\Console\\SnapIns\\{540F4008-3092-47BB-AD66-A9F6A668B5FD}]\n"
                          "  \"NameString\" = REG_SZ \"Vesk Library\""),
            std::string::npos)
      << dump.out;
  // One key per node type, the folders' and the rows'.
  EXPECT_NE(dump.out.find("NodeTypes\\{6D7F4522-EEBB-11D3-B118-00105A305A2B}]"), std::string::npos);
  EXPECT_NE(dump.out.find("NodeTypes\\{FE571642-EDD1-11D3-B115-00105A305A2B}]"), std::string::npos);
  const ToolRun classes = RunTool(env + REGTOOL_PATH + " dump 'HKCR\\Corrin.Corrin'");
  EXPECT_NE(classes.out.find("{540F4008-3092-47BB-AD66-A9F6A668B5FD}"), std::string::npos) << classes.out;
  EXPECT_EQ(RunTool(env + REGSVR_PATH + " -u " + CORRIN_PATH).exitCode, 0);
  // The exit code is left unchecked here; the test asks only that the class id is gone from the
  // output, whether or not the parent key remains.
  const ToolRun after = RunTool(env + REGTOOL_PATH + " dump " + key);
  EXPECT_EQ(after.out.find("{540F4008"), std::string::npos) << after.out;
}

TEST_F(CorrinModule, ItExportsOnlyItsFourEntryPoints) {
  // Lists the dynamic symbols the module defines itself, sorted by name, which is why the expected
  // string below is in alphabetical order.
  const ToolRun symbols = RunTool(std::string("nm -D --defined-only ") + CORRIN_PATH);
  ASSERT_EQ(symbols.exitCode, 0) << symbols.out;
  std::string names;
  size_t start = 0;
  while (start < symbols.out.size()) {
    const size_t end = symbols.out.find('\n', start);
    const std::string line = symbols.out.substr(start, end - start);
    // The name is what follows the last space of a line. With no space at all, rfind gives npos,
    // npos + 1 wraps to 0 and the whole line is taken.
    names += line.substr(line.rfind(' ') + 1) + " ";
    // Needed for a last line without a line break: end + 1 would wrap to 0 and the loop would
    // start over for ever.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(names, "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer ");
}

TEST_F(CorrinModule, String52AndTheRootNameComeFromItsResources) {
  // An address inside the module is enough for UiModuleOf to find the handle that the resource
  // calls need.
  void* entry = dlsym(Module(CORRIN_PATH), "DllGetClassObject");
  const HINSTANCE module = UiModuleOf(entry);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(UiLoadString(module, 52), u"Vesk Library");
  EXPECT_EQ(UiLoadString(module, 6), u"Veltra Vesk Library");
  EXPECT_EQ(UiLoadString(module, 131), u"Error 0x%1!X! occured while undeleting the item.");
  char ansi[64];
  // The 64 byte buffer holds 63 characters and the terminating null, which the result does not
  // count.
  EXPECT_EQ(LoadStringA(module, 20016, ansi, sizeof ansi), 63);  // cut to the buffer
  int width = 0, height = 0;
  EXPECT_TRUE(UiImageSize(LoadIconW(module, MAKEINTRESOURCEW(1)), &width, &height));
  EXPECT_EQ(width, 16);
  // AddSnapin goes by class id, so the module must be registered first.
  ASSERT_EQ(RegisterModule(CORRIN_PATH), S_OK);
  ASSERT_EQ(host_->AddSnapin(kCorrinClsid), S_OK);
  EXPECT_NE(host_->FindScope({u"Vesk Library"}), 0u);
}

TEST_F(CorrinModule, ItStaysLoadedWhileAConsoleShowsIt) {
  auto canUnload = Entry<HRESULT (*)()>(CORRIN_PATH, "DllCanUnloadNow");
  ASSERT_EQ(RegisterModule(CORRIN_PATH), S_OK);
  // Loading and registering alone hold nothing, so this is the state the module must come back to
  // at the end.
  EXPECT_EQ(canUnload(), S_OK);
  ASSERT_EQ(host_->AddSnapin(kCorrinClsid), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);  // its objects and its save-prompt hook
  // The answer must be waiting before NewConsole is called, because the console asks about saving
  // before it lets its snap-ins go.
  boxes_.Answer(IDNO);
  ASSERT_TRUE(host_->NewConsole());
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
