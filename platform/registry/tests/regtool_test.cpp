// regtool dump: the whole tree below a key, with typed values, as text.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/tests/fresh_root.h"
#include "platform/root/testing/run_tool.h"

namespace {

using Regtool = FreshRoot;

// Runs regtool with the test's root; stderr is folded into the output.
ToolRun RunRegtool(const std::string& arguments) { return RunTool(std::string(REGTOOL_PATH) + " " + arguments); }

// The bytes go in exactly as given, with their own count, so a test can store text without its NUL
// or data of an unknown type.
void Set(HKEY key, const char16_t* name, DWORD type, const std::string& data) {
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())),
            ERROR_SUCCESS);
}

// The caller closes the key it gets. A failed creation is recorded but does not stop the test,
// which then goes on with a null key.
HKEY Create(const char16_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

TEST_F(Regtool, DumpsATreeWithTypedValues) {
  using std::string_literals::operator""s;
  HKEY product = Create(u"Software\\Veltra\\Tarnhold");
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first. Each byte
  // pair is one UTF-16 unit, low byte first.
  Set(product, u"ActiveLocation", REG_SZ, "\\\0\\\0S\0R\0V\0\\\0L\0i\0b\0\0\0"s);
  Set(product, u"SchedulerActive", REG_DWORD, "\x01\0\0\0"s);
  Set(product, u"", REG_EXPAND_SZ, "%\0T\0%\0\0\0"s);
  Set(product, u"Quote", REG_SZ, "\"\0\n\0\0\0"s);
  // One unit and no NUL after it, which the dump has to point out.
  Set(product, u"Partial", REG_SZ, "a\0"s);
  // The lowest and the highest bit are set, so a signed or truncated print would show another
  // number than 9223372036854775809.
  Set(product, u"Big", REG_QWORD, "\x01\0\0\0\0\0\0\x80"s);
  HKEY email = Create(u"Software\\Veltra\\Tarnhold\\Email");
  Set(email, u"Settings", REG_BINARY, "\x01\x00\xFF"s);
  Set(email, u"Recipients", REG_MULTI_SZ, "a\0@\0x\0\0\0b\0\0\0\0\0"s);
  // 0x20 has no type name, so the dump falls back to the number 32 and the bytes in hex.
  Set(email, u"Odd", 0x20, "\x05"s);
  RegCloseKey(Create(u"Software\\Veltra\\Tarnhold\\Email\\Empty"));
  RegCloseKey(Create(u"Software\\Veltra\\Tarnhold\\NetMsg"));
  RegCloseKey(email);
  RegCloseKey(product);

  // The single quotes keep the shell from taking the backslashes. The root stays in lower case in
  // the output, while the trailing backslash goes.
  const ToolRun run = RunRegtool("dump 'hklm\\Software\\Veltra\\Tarnhold\\'");
  EXPECT_EQ(run.exitCode, 0);
  // Values come sorted by name with the default first, not in the order they were set, and a key's
  // whole subtree comes before its next sibling: Email\Empty before NetMsg.
  EXPECT_EQ(run.out,
            "[hklm\\Software\\Veltra\\Tarnhold]\n"
            "  (default) = REG_EXPAND_SZ \"%T%\"\n"
            "  \"ActiveLocation\" = REG_SZ \"\\\\SRV\\Lib\"\n"
            "  \"Big\" = REG_QWORD 0x8000000000000001 (9223372036854775809)\n"
            "  \"Partial\" = REG_SZ \"a\" (no terminating NUL)\n"
            "  \"Quote\" = REG_SZ \"\\\"\\u000A\"\n"
            "  \"SchedulerActive\" = REG_DWORD 0x00000001 (1)\n"
            "[hklm\\Software\\Veltra\\Tarnhold\\Email]\n"
            "  \"Odd\" = type 32 05 (1 byte)\n"
            "  \"Recipients\" = REG_MULTI_SZ \"a@x\" \"b\"\n"
            "  \"Settings\" = REG_BINARY 01 00 FF (3 bytes)\n"
            "[hklm\\Software\\Veltra\\Tarnhold\\Email\\Empty]\n"
            "[hklm\\Software\\Veltra\\Tarnhold\\NetMsg]\n");
}

TEST_F(Regtool, RefusesWhatItCannotShow) {
  RegCloseKey(Create(u"Software"));
  // Exit code 1 stands for a registry call that failed, 2 for arguments that make no sense. Both
  // ways of naming a computer end in the same message.
  const struct {
    const char* arguments;
    int exitCode;
    const char* out;
  } cases[] = {
      {"dump 'HKLM\\Software\\Missing'", 1, "regtool: HKLM\\Software\\Missing: error 2\n"},
      {"dump '\\\\OTHER\\HKLM\\Software'", 1, "regtool: \\\\OTHER\\HKLM\\Software: error 53\n"},
      {"--computer OTHER dump 'HKLM\\Software'", 1, "regtool: \\\\OTHER\\HKLM\\Software: error 53\n"},
      {"dump 'HKXX\\Software'", 2, "regtool: unknown root key in HKXX\\Software\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = RunRegtool(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
  }
  const ToolRun usage = RunRegtool("list HKLM");
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.out.rfind("usage: regtool [--computer NAME] dump KEY", 0), 0u);
  // With a backslash let through, X would be read as the root key of computer OTHER.
  EXPECT_EQ(RunRegtool("--computer 'OTHER\\X' dump HKLM").exitCode, 2);
}

TEST_F(Regtool, SetsValuesThatDumpShows) {
  ASSERT_EQ(RunRegtool("set 'HKLM\\Software\\Veltra\\Tarnhold' HttpTimeout dword 0x1E").exitCode, 0);
  ASSERT_EQ(RunRegtool("set 'HKLM\\Software\\Veltra\\Tarnhold' Location sz 'C:\\Library'").exitCode, 0);
  ASSERT_EQ(RunRegtool("set 'HKLM\\Software\\Veltra\\Tarnhold' '' sz default").exitCode, 0);
  HKEY key = nullptr;
  // The path is in lower case here, so this also checks that keys are found whatever their case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\veltra\\tarnhold", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, value = 0, size = 4;
  ASSERT_EQ(RegQueryValueExW(key, u"HttpTimeout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_DWORD));
  EXPECT_EQ(value, 30u);
  RegCloseKey(key);
  EXPECT_EQ(RunRegtool("dump 'HKLM\\Software\\Veltra\\Tarnhold'").out,
            "[HKLM\\Software\\Veltra\\Tarnhold]\n"
            "  (default) = REG_SZ \"default\"\n"
            "  \"HttpTimeout\" = REG_DWORD 0x0000001E (30)\n"
            "  \"Location\" = REG_SZ \"C:\\Library\"\n");
  // One more than 0xFFFFFFFF, the smallest number that no longer fits.
  const ToolRun bad = RunRegtool("set 'HKLM\\Software' N dword 4294967296");
  EXPECT_EQ(bad.exitCode, 2);
}

}  // namespace
