/*
 * Checks the domain calls against a "domainrole" file written into a fresh root. One test runs a
 * table of settings through Ask, which gathers the server, workstation and controller answers into
 * an Answers; the other goes through the refusals. The calls read the file anew each time, so a
 * test can change the role by rewriting it.
 */
#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <fstream>
#include <string>

#include "platform/netapi/lmaccess.h"
#include "platform/netapi/lmserver.h"
#include "platform/win32/paths.h"

namespace {

class DomainRoleTest : public FreshRootTest {
 protected:
  // The stream is a temporary, closed at the end of the statement, so the whole text is in the
  // file before the next call reads it. An earlier file is replaced.
  void Role(const std::string& text) { std::ofstream(Root() + "/domainrole") << text; }
};

// A call that fails leaves its strings empty, which is what the table expects next to
// NERR_DCNotFound.
struct Answers {
  NET_API_STATUS server = 0, workstation = 0, controller = 0;
  DWORD type = 0;
  std::u16string name, group, primary;
};

// Each answer is copied into strings before its block is freed, because the pointers in the record
// lead into that block.
Answers Ask(const WCHAR* domain = nullptr) {
  Answers a;
  LPBYTE buffer = nullptr;
  a.server = NetServerGetInfo(nullptr, 101, &buffer);
  if (a.server == NERR_Success) {
    const auto* info = reinterpret_cast<SERVER_INFO_101*>(buffer);
    a.type = info->sv101_type;
    a.name = info->sv101_name;
    NetApiBufferFree(buffer);
  }
  a.workstation = NetWkstaGetInfo(nullptr, 102, &buffer);
  if (a.workstation == NERR_Success) {
    a.group = reinterpret_cast<WKSTA_INFO_102*>(buffer)->wki102_langroup;
    NetApiBufferFree(buffer);
  }
  a.controller = NetGetDCName(nullptr, domain, &buffer);
  if (a.controller == NERR_Success) {
    a.primary = reinterpret_cast<LPWSTR>(buffer);
    NetApiBufferFree(buffer);
  }
  return a;
}

TEST_F(DomainRoleTest, EachRoleAnswersAsItsSettingSays) {
  const std::u16string me = ThisComputerName();
  // 0x8003, the flags that every role carries; the cases add at most one more.
  constexpr DWORD kBase = SV_TYPE_WORKSTATION | SV_TYPE_SERVER | SV_TYPE_SERVER_NT;
  struct Case {
    const char* what;
    const char* setting;  // null: no file
    DWORD type;
    std::u16string group;
    NET_API_STATUS controller;
    std::u16string primary;
  } cases[] = {
      {"no setting: a member server", nullptr, kBase, u"WORKGROUP", NERR_DCNotFound, u""},
      {"a member of CORP", "role=member\ndomain=CORP\nprimary=\\\\PDC1\n", kBase | SV_TYPE_DOMAIN_MEMBER, u"CORP",
       NERR_Success, u"\\\\PDC1"},
      {"the controller of CORP", " role = Controller \r\ndomain=CORP\n", kBase | SV_TYPE_DOMAIN_CTRL, u"CORP",
       NERR_Success, u"\\\\" + me},
      {"a backup whose primary is up", "role=backup\ndomain=CORP\nprimary=PDC1\n", kBase | SV_TYPE_DOMAIN_BAKCTRL,
       u"CORP", NERR_Success, u"\\\\PDC1"},
      {"a backup whose primary is not found", "role=backup\ndomain=CORP\n", kBase | SV_TYPE_DOMAIN_BAKCTRL, u"CORP",
       NERR_DCNotFound, u""},
      {"an unknown role and lines without '='", "role=emperor\nnonsense\ndomain=CORP\n",
       kBase | SV_TYPE_DOMAIN_MEMBER, u"CORP", NERR_DCNotFound, u""},
  };
  // Expectations that do not stop the test, each with the case's name, so one run shows all the
  // cases that differ.
  for (const Case& c : cases) {
    // Removes the previous case's file; otherwise a case with a null setting would read the role
    // before it.
    std::remove((Root() + "/domainrole").c_str());
    if (c.setting) Role(c.setting);
    const Answers a = Ask();
    EXPECT_EQ(a.server, NERR_Success) << c.what;
    EXPECT_EQ(a.type, c.type) << c.what;
    EXPECT_EQ(a.name, me) << c.what;
    EXPECT_EQ(a.workstation, NERR_Success) << c.what;
    EXPECT_EQ(a.group, c.group) << c.what;
    EXPECT_EQ(a.controller, c.controller) << c.what;
    EXPECT_EQ(a.primary, c.primary) << c.what;
  }
}

TEST_F(DomainRoleTest, AnotherDomainLevelOrComputerIsRefused) {
  Role("role=controller\ndomain=CORP\n");
  // Starts as a pointer that is not null, so the later check for nullptr proves that a refused
  // call clears it. The address itself is never read through.
  LPBYTE buffer = reinterpret_cast<LPBYTE>(this);
  WCHAR corp[] = u"corp", other[] = u"OTHER", elsewhere[] = u"\\\\ELSEWHERE";
  // The domain is asked in lower case while the setting has CORP: case must not matter.
  EXPECT_EQ(NetGetDCName(nullptr, corp, &buffer), NERR_Success);
  NetApiBufferFree(buffer);
  EXPECT_EQ(NetGetDCName(nullptr, other, &buffer), NERR_DCNotFound);
  EXPECT_EQ(buffer, nullptr);
  // Level 100 is valid for the workstation call and 101 for the server call; here each is given to
  // the other one.
  EXPECT_EQ(NetServerGetInfo(nullptr, 100, &buffer), ERROR_INVALID_LEVEL);
  EXPECT_EQ(NetWkstaGetInfo(nullptr, 101, &buffer), ERROR_INVALID_LEVEL);
  // No daemon can be reached for this name, so the three calls must say so instead of answering
  // for this computer.
  EXPECT_EQ(NetServerGetInfo(elsewhere, 101, &buffer), ERROR_BAD_NETPATH);
  EXPECT_EQ(NetWkstaGetInfo(elsewhere, 102, &buffer), ERROR_BAD_NETPATH);
  EXPECT_EQ(NetGetDCName(elsewhere, nullptr, &buffer), ERROR_BAD_NETPATH);
  EXPECT_EQ(NetServerGetInfo(nullptr, 101, nullptr), ERROR_INVALID_PARAMETER);
}

}  // namespace
