#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/win32/tests/fixture.h"

namespace {

class SecurityTest : public Win32Test {};

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(sid, &text));
  std::string out = text ? text : "";
  LocalFree(text);
  return out;
}

TEST_F(SecurityTest, TheProcessTokenNamesTheEffectiveAccount) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed));
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  EXPECT_EQ(GetLengthSid(sid), 16u);
  EXPECT_EQ(SidText(sid), "S-1-22-1-" + std::to_string(geteuid()));
  // Binary form: revision 1, two sub-authorities, authority 22 big-endian.
  const BYTE head[8] = {1, 2, 0, 0, 0, 0, 0, 22};
  EXPECT_EQ(std::memcmp(sid, head, 8), 0);
  EXPECT_TRUE(ImpersonateLoggedOnUser(token));
  EXPECT_TRUE(RevertToSelf());
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(ImpersonateLoggedOnUser(token));  // closed
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SecurityTest, LookupAccountName) {
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  char computer[32];
  DWORD computerSize = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &computerSize));

  BYTE sid[16];
  char domain[64];
  struct Case {
    const char* system;
    std::string account;
    DWORD error;
  } cases[] = {
      {nullptr, me->pw_name, 0},
      {computer, std::string(computer) + "\\" + me->pw_name, 0},
      {nullptr, "no-such-account-here", ERROR_NONE_MAPPED},
      {nullptr, std::string("OTHERBOX\\") + me->pw_name, ERROR_NONE_MAPPED},
      {"\\\\OTHERBOX", me->pw_name, RPC_S_SERVER_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    DWORD sidSize = sizeof sid, domainSize = sizeof domain;
    SID_NAME_USE use{};
    const BOOL ok = LookupAccountNameA(c.system, c.account.c_str(), sid, &sidSize, domain, &domainSize, &use);
    EXPECT_EQ(ok, c.error == 0) << c.account;
    if (ok) {
      EXPECT_EQ(SidText(sid), "S-1-22-1-" + std::to_string(me->pw_uid));
      EXPECT_STREQ(domain, computer);
      EXPECT_EQ(use, SidTypeUser);
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.account;
    }
  }
  // A size query first, as callers do.
  DWORD sidSize = 0, domainSize = 0;
  EXPECT_FALSE(LookupAccountNameA(nullptr, me->pw_name, nullptr, &sidSize, nullptr, &domainSize, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(sidSize, 16u);
  EXPECT_EQ(domainSize, computerSize + 1);
}

}  // namespace

namespace {

TEST_F(SecurityTest, AFileThatGroupOrOthersMayWriteIsWritableByOthers) {
  const std::string native = root_ + "/files/config.xml";
  Put(native, "x");
  const std::u16string path(native.begin(), native.end());
  const struct {
    mode_t mode;
    BOOL writable;
  } cases[] = {{0600, FALSE}, {0644, FALSE}, {0400, FALSE}, {0620, TRUE}, {0602, TRUE}, {0666, TRUE}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(native.c_str(), c.mode), 0);
    BOOL writable = 2;
    EXPECT_EQ(FileWritableByOthersW(path.c_str(), &writable), 0u);
    EXPECT_EQ(writable, c.writable) << std::oct << c.mode;
  }
  // Through a link, the file it names counts.
  const std::string link = root_ + "/files/link.xml";
  ASSERT_EQ(symlink(native.c_str(), link.c_str()), 0);
  BOOL writable = FALSE;
  EXPECT_EQ(FileWritableByOthersW(std::u16string(link.begin(), link.end()).c_str(), &writable), 0u);
  EXPECT_EQ(writable, TRUE);
  EXPECT_EQ(FileWritableByOthersW(u"C:\\missing.xml", &writable), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(writable, FALSE);
}

}  // namespace
