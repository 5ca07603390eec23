// The pieces the actions share: messages, the two readers of custom action
// data, the domain questions and the password's characters.
#include "install/customactions/tests/actiontest.h"

#include <map>

namespace {

using fennick::ComposeMessage;

TEST_F(ActionTest, MessagesAreComposedFromTheTable) {
  struct Case {
    UINT id;
    const char16_t* tag;
    bool withCode;
    DWORD code;
    const char16_t* text;
  } cases[] = {
      {1, u"(CreateShare):", true, 87, u"Failed to get custom action data (CreateShare):The parameter is incorrect.\r\n(87)"},
      {1, u"(CreateGroup): ", true, 1603,
       u"Failed to get custom action data (CreateGroup): Fatal error during installation.\r\n(1603)"},
      {6, u"", true, 2118, u"Failed to create share.(2118)"},  // a code without a system text
      {17, u"", true, 50, u"Failed to Get Domain information: The request is not supported.\r\n(50)"},
      {2, u"", false, 0, u"Failed to load Pardo.dll"},
      {15, u"", false, 0,
       u"Setup failed to read old Vesk Library user settings from the registry. Setup will create a new user.\n"
       u"This will mean upgrading old CIDs will not work untill the newly created user has access."},
      {19, u"", false, 0, u"Setup has failed when trying to aquire a random password for the local user we create."},
      {8, u"(RegisterDLL):", true, 5, u"(RegisterDLL):Access is denied.\r\n(5)"},  // no string 8: empty text
      {99, u"", false, 0, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeMessage(c.id, c.tag, c.withCode, c.code), c.text) << c.id;
  // Sixteen strings, of language 2057.
  int found = 0;
  for (UINT id = 1; id <= 20; ++id) found += ComposeMessage(id).empty() ? 0 : 1;
  EXPECT_EQ(found, 16);
}

// The two readers differ on empty data, and cut it differently.
TEST_F(ActionTest, TheTwoReadersOfCustomActionData) {
  struct Case {
    const char16_t* data;
    UINT notEmpty;  // the share, group and rollback actions' reader
    std::vector<std::u16string> firstTwo;
    std::vector<std::u16string> all;  // RegisterDLL's
  } cases[] = {
      {u"", ERROR_INSTALL_FAILURE, {u""}, {u""}},
      {u"a", 0, {u"a"}, {u"a"}},
      {u"a;b", 0, {u"a", u"b"}, {u"a", u"b"}},
      {u"a;b;", 0, {u"a", u"b", u""}, {u"a", u"b"}},
      {u"a;b;c;d", 0, {u"a", u"b", u"c;d"}, {u"a", u"b", u"c", u"d"}},
      {u"a;;b;", 0, {u"a", u"", u"b;"}, {u"a", u"", u"b"}},
      {u";", 0, {u"", u""}, {u""}},
  };
  for (const Case& c : cases) {
    MsiSession deferred(true);
    deferred.Set(u"CustomActionData", c.data);
    const MSIHANDLE install = MsiOpenSession(&deferred);
    std::u16string read;
    EXPECT_EQ(fennick::ReadDataNotEmpty(install, &read), c.notEmpty) << Narrow(c.data);
    EXPECT_EQ(fennick::ReadData(install, &read), 0u) << Narrow(c.data);
    EXPECT_EQ(read, c.data);
    MsiCloseSession(install);
    EXPECT_EQ(fennick::SplitAtFirstTwo(c.data), c.firstTwo) << Narrow(c.data);
    EXPECT_EQ(fennick::SplitAll(c.data), c.all) << Narrow(c.data);
  }
  std::u16string read;
  EXPECT_EQ(fennick::ReadData(12345, &read), ERROR_INVALID_HANDLE);  // the installer's own code
  EXPECT_EQ(fennick::ReadDataNotEmpty(12345, &read), ERROR_INSTALL_FAILURE);
}

TEST_F(ActionTest, GetServerAndDomainName) {
  struct Case {
    const char* what;
    DomainScript script;
    NET_API_STATUS status;
    bool controller;
    const char16_t* server;
    const char16_t* domain;
    std::vector<std::string> calls;
  };
  auto with = [](DWORD type, NET_API_STATUS server, NET_API_STATUS primary, NET_API_STATUS workstation) {
    DomainScript d;
    d.type = type;
    d.serverStatus = server;
    d.primaryStatus = primary;
    d.workstationStatus = workstation;
    return d;
  };
  const Case cases[] = {
      {"a member server", with(0x3, 0, 0, 0), 0, false, u"\\\\LIBSERVER", u"", {"server"}},
      {"a primary controller", with(0xB, 0, 0, 0), 0, true, u"\\\\LIBSERVER", u"CORP", {"server", "workstation"}},
      {"a backup controller", with(0x13, 0, 0, 0), 0, true, u"\\\\PDC", u"CORP", {"server", "primary", "workstation"}},
      {"a backup controller, primary not found", with(0x13, 0, 2453, 0), 0, true, u"", u"CORP",
       {"server", "primary", "workstation"}},
      {"a backup controller, primary not reached", with(0x13, 0, 53, 0), 53, true, u"\\\\LIBSERVER", u"",
       {"server", "primary"}},
      {"no server information", with(0xB, 50, 0, 0), 50, false, u"", u"", {"server"}},
      {"no workstation information", with(0xB, 0, 0, 5), 5, true, u"\\\\LIBSERVER", u"", {"server", "workstation"}},
  };
  for (const Case& c : cases) {
    g_domain = c.script;
    g_calls.clear();
    fennick::DomainInfo info;
    info.domain = u"left over";
    EXPECT_EQ(fennick::GetServerAndDomainName(&info), c.status) << c.what;
    EXPECT_EQ(info.isController, c.controller) << c.what;
    EXPECT_EQ(info.server, c.server) << c.what;
    EXPECT_EQ(info.domain, c.domain) << c.what;
    EXPECT_EQ(g_calls, c.calls) << c.what;
  }
  // This computer without a domain-role setting: a member server.
  fennick::UseDomainQueries(nullptr);
  fennick::DomainInfo info;
  EXPECT_EQ(fennick::GetServerAndDomainName(&info), 0u);
  EXPECT_FALSE(info.isController);
  EXPECT_EQ(info.server, u"\\\\" + ThisComputerName());
  EXPECT_EQ(info.domain, u"");
}

// 700 000 characters: every one in the alphabet, and every character
// drawn within 10 % of 10 000 times. A draw of a byte modulo 70 would
// give the last 46 characters about 8 200 each.
TEST_F(ActionTest, PasswordCharactersHaveNoBias) {
  std::u16string drawn;
  ASSERT_TRUE(fennick::DrawPasswordCharacters(700000, &drawn));
  ASSERT_EQ(drawn.size(), 700000u);
  const std::u16string alphabet = fennick::kPasswordAlphabet;
  ASSERT_EQ(alphabet.size(), fennick::kPasswordAlphabetSize);
  std::map<char16_t, int> counts;
  for (char16_t c : drawn) ++counts[c];
  EXPECT_EQ(counts.size(), 70u);
  for (const auto& [c, n] : counts) {
    EXPECT_NE(alphabet.find(c), std::u16string::npos) << int(c);
    EXPECT_GE(n, 9000) << Narrow(std::u16string(1, c));
    EXPECT_LE(n, 11000) << Narrow(std::u16string(1, c));
  }
}

}  // namespace
