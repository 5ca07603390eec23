/*
 * Checks the account table both through its calls and through the text file behind it. Some tests
 * add accounts and then list, verify or read the stored line; others write the file by hand and
 * see what the reader makes of it. Each test has a fresh data root, so the table starts out
 * without entries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/wnet/wnetaccounts.h"

namespace {

class AccountTable : public FreshRootTest {
 protected:
  std::string TableFile() const { return root_ + "/secrets/netaccounts"; }
  std::string Table() const { return testsupport::ReadWholeFile(TableFile()); }
  // Goes around WNetAccountAdd, so a test can store lines which that call would never write. The
  // directory is made here because no add has run to make it.
  void PutTable(const std::string& text) const {
    std::filesystem::create_directories(root_ + "/secrets");
    std::ofstream(TableFile(), std::ios::binary) << text;
  }
};

// Flattens the table into one string, so a single comparison covers fields, shares and order. An
// account without shares ends in "|;". The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string Listed() {
  std::vector<WNetAccount> accounts;
  EXPECT_EQ(WNetAccountList(&accounts), 0u);
  std::string out;
  for (const auto& a : accounts) {
    out += a.server + "|" + a.domain + "|" + a.user + "|";
    for (const auto& s : a.shares) out += s + ",";
    out += ";";
  }
  return out;
}

TEST_F(AccountTable, AddReplaceListRemove) {
  EXPECT_EQ(Listed(), "");
  ASSERT_EQ(WNetAccountAdd({"srv1", "DOM", "bob", {"share1", "share2"}}, "pw", kAccountMinIterations), 0u);
  ASSERT_EQ(WNetAccountAdd({"srv2", "", "carol", {}}, "pw", kAccountMinIterations), 0u);
  EXPECT_EQ(Listed(), "srv1|DOM|bob|share1,share2,;srv2||carol|;");
  // The same server, domain and user without regard to case: replaced in place.
  ASSERT_EQ(WNetAccountAdd({"SRV1", "dom", "BOB", {"other"}}, "new", kAccountMinIterations), 0u);
  EXPECT_EQ(Listed(), "SRV1|dom|BOB|other,;srv2||carol|;");
  // Replacing an entry replaces all of it: the old password and the old share list both stop
  // working.
  EXPECT_FALSE(WNetAccountAccepts("srv1", "DOM", "bob", "other", "pw"));
  EXPECT_TRUE(WNetAccountAccepts("srv1", "DOM", "bob", "OTHER", "new"));
  EXPECT_FALSE(WNetAccountAccepts("srv1", "DOM", "bob", "share1", "new"));
  EXPECT_TRUE(WNetAccountAccepts("Srv2", "", "Carol", "anything", "pw"));
  // An entry without a domain does not accept a user who names one.
  EXPECT_FALSE(WNetAccountAccepts("srv2", "X", "carol", "anything", "pw"));
  EXPECT_EQ(WNetAccountRemove("srv2", "", "CAROL"), 0u);
  EXPECT_EQ(WNetAccountRemove("srv2", "", "carol"), ERROR_NOT_FOUND);
  EXPECT_EQ(Listed(), "SRV1|dom|BOB|other,;");
}

// One line: server, domain, user, shares, then scheme, iterations, a
// 16-byte salt and the 32-byte PBKDF2-HMAC-SHA256 key, in hex.
TEST_F(AccountTable, StoredForm) {
  // An unusual round count, so that the stored number can only have come from the argument.
  ASSERT_EQ(WNetAccountAdd({"srv1", "", "bob", {}}, "pw", 1234), 0u);
  const std::string line = Table();
  const std::string head = "srv1\t\tbob\t*\tpbkdf2-sha256$1234$";
  ASSERT_EQ(line.compare(0, head.size(), head), 0) << line;
  // After the head come 32 hex digits of salt, a '$', 64 hex digits of key and the line end.
  ASSERT_EQ(line.size(), head.size() + 32 + 1 + 64 + 1);
  EXPECT_EQ(line[head.size() + 32], '$');
  EXPECT_EQ(line.back(), '\n');
}

// A table written by hand: the verifier of "password" with the 16-byte salt
// "saltsaltsaltsalt" and 1000 rounds of PBKDF2-HMAC-SHA256, worked out
// apart from this code.
TEST_F(AccountTable, AHandWrittenEntryIsRead) {
  PutTable(
      "srv\tDOM\tbob\tpub,Depot\tpbkdf2-sha256$1000$"
      "73616c7473616c7473616c7473616c74$"  // "saltsaltsaltsalt"
      "f275fb870144cc807c68f6a325360af3078741ce4d833d2915500abd2bb88d00\n");
  EXPECT_EQ(Listed(), "srv|DOM|bob|pub,Depot,;");
  EXPECT_TRUE(WNetAccountAccepts("SRV", "dom", "BOB", "depot", "password"));
  // One letter in another case gives another key; names ignore case, passwords do not.
  EXPECT_FALSE(WNetAccountAccepts("srv", "DOM", "bob", "depot", "Password"));
  EXPECT_FALSE(WNetAccountAccepts("srv", "DOM", "bob", "other", "password"));
  EXPECT_FALSE(WNetAccountAccepts("srv", "", "bob", "depot", "password"));
  EXPECT_FALSE(WNetAccountAccepts("srv2", "DOM", "bob", "depot", "password"));
}

TEST_F(AccountTable, BadNamesAndPasswordsAreRefused) {
  // Several of these would break the stored form: a tab parts fields, a line feed parts entries, a
  // comma parts shares and "*" means every share. The others are empty names, path separators, a
  // byte that is not UTF-8 and a name of 300 characters.
  const WNetAccount bad[] = {
      {"", "", "bob", {}},          {"srv", "", "", {}},         {"s\\rv", "", "bob", {}},
      {"srv", "d/m", "bob", {}},    {"srv", "", "b\tob", {}},    {"srv", "", "bob", {"a,b"}},
      {"srv", "", "bob", {""}},     {"srv", "", "bob", {"*"}},   {"srv", "", "bo\nb", {}},
      {"srv", "", "\xff", {}},      {std::string(300, 's'), "", "bob", {}},
  };
  for (const auto& a : bad) {
    EXPECT_EQ(WNetAccountAdd(a, "pw", kAccountMinIterations), DWORD(ERROR_INVALID_PARAMETER)) << a.server << a.user;
  }
  const WNetAccount good{"srv", "", "bob", {}};
  EXPECT_EQ(WNetAccountAdd(good, std::string(kAccountMaxPasswordBytes + 1, 'p'), kAccountMinIterations),
            DWORD(ERROR_INVALID_PARAMETER));
  // 0xC3 opens a two-byte UTF-8 character whose second byte is absent.
  EXPECT_EQ(WNetAccountAdd(good, "\xc3", kAccountMinIterations), DWORD(ERROR_INVALID_PARAMETER));
  // One below the lowest and one above the highest round count.
  EXPECT_EQ(WNetAccountAdd(good, "pw", kAccountMinIterations - 1), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WNetAccountAdd(good, "pw", kAccountMaxIterations + 1), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Listed(), "");
}

TEST_F(AccountTable, DamagedLinesAreLeftOut) {
  // Hex digits of the right lengths, 16 bytes of salt and 32 of key, so that the good line is well
  // formed.
  const std::string salt(32, '0'), key(64, 'a');
  const std::string good = "srv\t\tbob\t*\tpbkdf2-sha256$1000$" + salt + "$" + key + "\n";
  // The good line stands between damaged ones, so the reader has to skip a bad line and go on
  // instead of giving up.
  PutTable("garbage\n" + good + "srv\t\tx\t*\tpbkdf2-sha256$999$" + salt + "$" + key + "\n" +      // too few rounds
           "srv\t\ty\t*\tpbkdf2-sha256$1000$" + salt + "$" + key.substr(2) + "\n" +                  // short key
           "srv\t\tz\t*\tmd5$1000$" + salt + "$" + key + "\n" +                                       // another scheme
           "srv\t\tw\t*\tpbkdf2-sha256$99999999999$" + salt + "$" + key + "\n" +                      // huge count
           "srv\t\tv\ts,,t\tpbkdf2-sha256$1000$" + salt + "$" + key + "\n" +                          // empty share
           "srv\t\tu\t*\tpbkdf2-sha256$1000$" + salt + "$" + key + "\textra\n");                     // extra field
  EXPECT_EQ(Listed(), "srv||bob|;");
  EXPECT_FALSE(WNetAccountAccepts("srv", "", "bob", "s", "pw"));  // the key is not that of "pw"
}

TEST_F(AccountTable, AnUnusableSecretsDirectoryIsAccessDenied) {
  std::filesystem::create_directories(root_);
  // A plain file takes the directory's name, so no table can be opened or made below it.
  std::ofstream(root_ + "/secrets") << "not a directory";
  EXPECT_EQ(WNetAccountAdd({"srv", "", "bob", {}}, "pw", kAccountMinIterations), DWORD(ERROR_ACCESS_DENIED));
  std::vector<WNetAccount> accounts;
  EXPECT_EQ(WNetAccountList(&accounts), DWORD(ERROR_ACCESS_DENIED));
  // This call answers only yes or no, so an unreadable table counts as a refusal.
  EXPECT_FALSE(WNetAccountAccepts("srv", "", "bob", "s", "pw"));
}

}  // namespace
