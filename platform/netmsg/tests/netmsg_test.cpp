/*
 * Sends messages through the spool API and the command-line tool, then checks both the text read
 * back and the files left under the data root. The tests need a root that starts without files,
 * because they compare exact file and message counts. Several depend on the recipient name being
 * folded to upper case, so "admin" and "ADMIN" reach one spool directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/netmsg/lmmsg.h"
#include "platform/nls/nls.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"
#include "platform/win32/paths.h"

namespace fs = std::filesystem;

namespace {

class NetMessages : public FreshRootTest {
 protected:
  // Takes the text by value because the API wants a non-const byte pointer. The length is in bytes
  // without a terminator: u"one" goes out as 6.
  NET_API_STATUS Send(const char16_t* to, std::u16string text, const char16_t* server = nullptr) {
    return NetMessageBufferSend(server, to, nullptr, reinterpret_cast<LPBYTE>(text.data()),
                                DWORD(text.size() * sizeof(char16_t)));
  }
  // A failed read is recorded but does not stop the test, since ASSERT macros cannot be used in a
  // function that returns a value.
  std::vector<SpooledNetMessage> Read(const char16_t* who, bool take = false) {
    std::vector<SpooledNetMessage> messages;
    EXPECT_EQ(NetMessageSpoolRead(who, take, &messages), NO_ERROR);
    return messages;
  }
  // Every file below the data root, relative to it.
  std::vector<std::string> FilesUnderRoot() const {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Root())) {
      // The iterator gives no fixed order, so callers may index the result only once they know it
      // holds a single file.
      if (!e.is_directory()) files.push_back(fs::relative(e.path(), Root()).string());
    }
    return files;
  }
  std::string Computer() const { return ThisComputerNameA(); }
};

TEST_F(NetMessages, DeliveredMessageIsReadBackWithItsHeaders) {
  ASSERT_EQ(Send(u"admin", u"Pr\u00fcfung \u20ac\nsecond line"), NERR_Success);
  const auto messages = Read(u"ADMIN");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].from, Computer());
  EXPECT_EQ(messages[0].to, "ADMIN");
  // The literal is split after \xbc because a hex escape takes every hex digit that follows, and
  // the "f" of "fung" would become part of it.
  EXPECT_EQ(messages[0].text, "Pr\xc3\xbc" "fung \xe2\x82\xac\nsecond line");
  // Ten characters of date, "T", eight of time and "Z" make 20. This stops the test on a mismatch,
  // so back() is not called on an empty string.
  ASSERT_EQ(messages[0].date.size(), 20u);  // 2024-05-01T12:00:00Z
  EXPECT_EQ(messages[0].date.back(), 'Z');
  // One file in the recipient's spool, nothing else anywhere.
  const auto files = FilesUnderRoot();
  ASSERT_EQ(files.size(), 1u) << testing::PrintToString(files);
  // rfind with position 0 can match only at the start, so a result of 0 means the path has this
  // prefix.
  EXPECT_EQ(files[0].rfind("netmsg/ADMIN/", 0), 0u) << files[0];
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".msg");
}

TEST_F(NetMessages, MessagesComeOldestFirstAndTakeRemovesThem) {
  // Dates are in whole seconds, so these three sends can share one; the order has to come from
  // something finer.
  for (const char16_t* text : {u"one", u"two", u"three"}) ASSERT_EQ(Send(u"Admin", text), NERR_Success);
  auto messages = Read(u"admin", true);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "one");
  EXPECT_EQ(messages[1].text, "two");
  EXPECT_EQ(messages[2].text, "three");
  EXPECT_TRUE(Read(u"admin").empty());
}

TEST_F(NetMessages, TrailingNulsAreDroppedAndAnEmptyTextIsAMessage) {
  // The explicit count of 7 keeps the two NULs in the string; built from the pointer alone it
  // would end after "hello".
  ASSERT_EQ(Send(u"ops", std::u16string(u"hello\0\0", 7)), NERR_Success);
  ASSERT_EQ(Send(u"ops", u""), NERR_Success);
  const auto messages = Read(u"ops");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "hello");
  EXPECT_EQ(messages[1].text, "");
}

TEST_F(NetMessages, NamesThatWouldLeaveTheSpoolAreRefused) {
  // One unit over the limit and exactly at it, to pin the boundary from both sides.
  const std::u16string tooLong(kNetMessageMaxName + 1, u'A');
  const std::u16string longest(kNetMessageMaxName, u'A');
  const struct {
    std::u16string name;
    NET_API_STATUS expected;
  } rows[] = {
      {u"..\\x", NERR_NameNotFound}, {u"a/b", NERR_NameNotFound},  {u"", NERR_NameNotFound},
      {u".", NERR_NameNotFound},     {u"..", NERR_NameNotFound},   {u"a b", NERR_NameNotFound},
      {u"a\\b", NERR_NameNotFound},  {u"\u00e4", NERR_NameNotFound}, {u"a:b", NERR_NameNotFound},
      {tooLong, NERR_NameNotFound},  {longest, NERR_Success},       {u"$Op.s-1_x", NERR_Success},
  };
  for (const auto& row : rows) {
    std::string shown;
    Utf16ToUtf8(row.name, &shown);
    EXPECT_EQ(Send(row.name.c_str(), u"text"), row.expected) << shown;
  }
  // A null recipient is answered like an empty one, even with no buffer given.
  EXPECT_EQ(NetMessageBufferSend(nullptr, nullptr, nullptr, nullptr, 0), NERR_NameNotFound);
  for (const auto& file : FilesUnderRoot()) EXPECT_EQ(file.rfind("netmsg/", 0), 0u) << file;
  // The accepted mixed-case name from the table appears on disk in upper case.
  EXPECT_TRUE(fs::exists(Root() + "/netmsg/$OP.S-1_X"));
  std::vector<SpooledNetMessage> messages;
  // Reading checks the name too, not just sending.
  EXPECT_EQ(NetMessageSpoolRead(u"../x", false, &messages), NERR_NameNotFound);
}

TEST_F(NetMessages, ASpoolThatIsALinkElsewhereIsNotWritten) {
  const std::string outside = Root() + "/outside";
  fs::create_directories(outside);
  fs::create_directories(Root() + "/netmsg");
  // The link must carry the upper-case name and exist before the send, or the send would use a
  // different directory.
  fs::create_directory_symlink(outside, Root() + "/netmsg/ADMIN");
  EXPECT_NE(Send(u"admin", u"text"), NERR_Success);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(NetMessages, OtherComputersAndBadBuffersAreRefused) {
  EXPECT_EQ(Send(u"admin", u"x", u"\\\\ELSEWHERE"), DWORD(ERROR_BAD_NETPATH));
  std::u16string local;
  ASSERT_TRUE(Utf8ToUtf16("\\\\" + Computer(), &local));
  EXPECT_EQ(Send(u"admin", u"x", local.c_str()), NERR_Success);
  char16_t text[] = u"abc";
  // Three bytes are one and a half UTF-16 units, so the length is refused although the pointer is
  // good.
  EXPECT_EQ(NetMessageBufferSend(nullptr, u"admin", nullptr, reinterpret_cast<LPBYTE>(text), 3),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(NetMessageBufferSend(nullptr, u"admin", nullptr, nullptr, 2), DWORD(ERROR_INVALID_PARAMETER));
  // Six bytes are three whole units, so the line break in the sender name is the only thing left
  // to refuse.
  EXPECT_EQ(NetMessageBufferSend(nullptr, u"admin", u"bad\nname", reinterpret_cast<LPBYTE>(text), 6),
            DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Send(u"admin", std::u16string(kNetMessageMaxBytes / 2 + 1, u'x')), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Send(u"admin", std::u16string(kNetMessageMaxBytes / 2, u'x')), NERR_Success);
  // Only the send to this computer by name and the one at the size limit arrived; the refused
  // calls left no message.
  EXPECT_EQ(Read(u"admin").size(), 2u);
}

TEST_F(NetMessages, FilesThatAreNotMessagesArePassedOver) {
  ASSERT_EQ(Send(u"admin", u"real"), NERR_Success);
  // The earlier send created this directory, which ofstream would not do itself. This file has the
  // right extension but no headers; the next has a header line but the wrong extension.
  std::ofstream(Root() + "/netmsg/ADMIN/00000000000000000001-1-1.msg") << "no headers here";
  std::ofstream(Root() + "/netmsg/ADMIN/notes.txt") << "From: x\n";
  std::vector<SpooledNetMessage> messages;
  size_t skipped = 0;
  ASSERT_EQ(NetMessageSpoolRead(u"admin", false, &messages, &skipped), NO_ERROR);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "real");
  // Both stray files are counted, and neither makes the read fail.
  EXPECT_EQ(skipped, 2u);
  EXPECT_TRUE(Read(u"nobody").empty());
}

TEST_F(NetMessages, ToolDeliversAndPrintsTheMessages) {
  const std::string tool = NETMSG_TOOL;
  ASSERT_EQ(std::system((tool + " --send admin 'first text'").c_str()), 0);
  ASSERT_EQ(std::system((tool + " --send admin second").c_str()), 0);
  FILE* out = popen((tool + " ADMIN").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, out)) printed.append(buffer, n);
  // pclose waits for the tool and returns its status, so it comes after the output is read to the
  // end.
  EXPECT_EQ(pclose(out), 0);
  const size_t first = printed.find("first text"), second = printed.find("second");
  EXPECT_NE(first, std::string::npos) << printed;
  EXPECT_NE(second, std::string::npos) << printed;
  EXPECT_LT(first, second);
  EXPECT_NE(printed.find("To: ADMIN\n"), std::string::npos) << printed;
  EXPECT_NE(std::system((tool + " --send ../x text 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((tool + " --take admin >/dev/null").c_str()), 0);
  // The tool removed the messages in its own process, so an empty read here also shows that both
  // use the same root.
  EXPECT_TRUE(Read(u"admin").empty());
}

// What a message holds is shown as it is, its control characters escaped
// but for its line breaks.
TEST_F(NetMessages, TheToolShowsControlCharactersEscaped) {
  // Printed raw, the carriage return would let "From: forged" overwrite the start of the line, and
  // the escape sequence would set the terminal's title.
  ASSERT_EQ(Send(u"admin", u"copy of /a\rFrom: forged\x1b]0;title\x07\nnext line"), NERR_Success);
  const ToolRun run = RunTool(std::string(NETMSG_TOOL) + " ADMIN");
  EXPECT_EQ(run.exitCode, 0);
  const std::string& printed = run.out;
  EXPECT_NE(printed.find("copy of /a\\rFrom: forged\\x1b]0;title\\x07\nnext line\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find_first_of("\r\x1b\x07"), std::string::npos) << printed;
  // The spool keeps the raw characters; escaping happens only when the tool prints.
  EXPECT_EQ(Read(u"admin").at(0).text, "copy of /a\rFrom: forged\x1b]0;title\x07\nnext line");
}

}  // namespace
