// The ANSI code page is the registry's setting, read when a process loads the
// registry: each case starts a fresh process of this test program that
// reports what it found.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/fresh_root.h"
#include "platform/testing/files.h"

extern char** environ;

namespace {

constexpr const char* kReportVariable = "REGISTRY_TEST_REPORT";

// The child's side: started with the report variable set, this program
// writes the page it started with and how the value reads in it, and ends
// before any test runs. The registry was loaded before this initialiser.
int ReportAndExit() {
  const char* report = std::getenv(kReportVariable);
  if (!report) return 0;
  unsigned char text[8] = {};
  DWORD size = sizeof text;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Text", 0, KEY_READ, &key) != ERROR_SUCCESS ||
      RegQueryValueExA(key, "Zhe", nullptr, nullptr, text, &size) != ERROR_SUCCESS) {
    _exit(3);
  }
  RegCloseKey(key);
  std::ofstream out(report);
  out << GetACP();
  for (DWORD i = 0; i < size; ++i) out << ' ' << static_cast<int>(text[i]);
  out.close();
  _exit(out ? 0 : 4);
}
const int kChild = ReportAndExit();

using AnsiCodePageSetting = FreshRoot;

std::string RunChild(const std::string& reportPath) {
  setenv(kReportVariable, reportPath.c_str(), 1);
  std::string self(4096, '\0');
  self.resize(static_cast<size_t>(readlink("/proc/self/exe", self.data(), self.size() - 1)));
  char* argv[] = {self.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
  unsetenv(kReportVariable);
  if (spawned != 0) return "spawn failed";
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return testsupport::ReadWholeFile(reportPath);
}

TEST_F(AnsiCodePageSetting, ComesFromTheMachineHive) {
  const struct {
    const char16_t* acp;  // null: no value
    const char* report;   // the page, then "Ж" and its NUL in that page
  } cases[] = {
      {u"1251", "1251 198 0"},
      {u"1250", "1250 63 0"},   // the page has no Ж: its default character
      {u"65001", "1252 63 0"},  // not a single-byte page: the default stays
      {u"12x", "1252 63 0"},
      {nullptr, "1252 63 0"},
  };
  HKEY text = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Text", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &text,
                            nullptr),
            ERROR_SUCCESS);
  const char16_t zhe[] = u"\u0416";
  ASSERT_EQ(RegSetValueExW(text, u"Zhe", 0, REG_SZ, reinterpret_cast<const BYTE*>(zhe), sizeof zhe), ERROR_SUCCESS);
  RegCloseKey(text);
  HKEY nls = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &nls, nullptr),
            ERROR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    if (c.acp) {
      const std::u16string value = std::u16string(c.acp) + u'\0';
      ASSERT_EQ(RegSetValueExW(nls, u"ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                               static_cast<DWORD>(value.size() * 2)),
                ERROR_SUCCESS);
    } else {
      ASSERT_EQ(RegDeleteValueW(nls, u"ACP"), ERROR_SUCCESS);
    }
    EXPECT_EQ(RunChild(root_ + "/report"), c.report);
  }
  RegCloseKey(nls);
}

}  // namespace
