/*
 * Reports entries through the public event-log calls and checks what the reader functions, the
 * system log socket and the viewer tool then show of them. Most tests report through one handle
 * that the fixture registers on first use, then read the log back from record 1. Anything that
 * registration reads, such as the entry bound, must therefore be set before a test's first report.
 * Where the calls cannot produce a situation, a test goes around them: it edits the SQLite file
 * directly or forks a second reporting process.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/eventlogreader.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"
#include "platform/win32/paths.h"

namespace {

class EventLog : public FreshRootTest {
 protected:
  // The environment belongs to the whole process, so a socket path left set would carry over into
  // the next test. The handle goes before the base class does its own teardown.
  void TearDown() override {
    if (source_) DeregisterEventSource(source_);
    unsetenv("TARNHOLD_SYSLOG");
    FreshRootTest::TearDown();
  }
  // `name` counts only in the call that registers the handle; later calls return the held one
  // whatever name they pass.
  HANDLE Source(const char16_t* name = u"Test Source") {
    if (!source_) source_ = RegisterEventSourceW(nullptr, name);
    EXPECT_NE(source_, nullptr) << GetLastError();
    return source_;
  }
  // Sends no user SID and no binary data; tests that need them call ReportEventW themselves.
  // `strings` is taken by value because the call wants a pointer to non-const elements.
  BOOL Report(WORD type, WORD category, DWORD id, std::vector<const char16_t*> strings) {
    return ReportEventW(Source(), type, category, id, nullptr, WORD(strings.size()), 0, strings.data(), nullptr);
  }
  std::vector<EventLogEntry> All() {
    std::vector<EventLogEntry> entries;
    // The limit lies above the default bound of 100 000 entries, so this reads the whole log.
    EXPECT_EQ(EventLogRead(1, 1000000, &entries), NO_ERROR);
    return entries;
  }
  // Call this before the first Source() or Report(): the bound is read when the source is
  // registered, so a later change would not reach the held handle. A failed ASSERT here leaves
  // only this helper, not the test.
  void SetMaxEntries(DWORD max) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "MaxEntries", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&max), sizeof max),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  HANDLE source_ = nullptr;
};

TEST_F(EventLog, AnEntryKeepsEverythingThatWasReported) {
  // S-1-22-1-1000: revision 1, two sub-authorities, authority 22.
  const BYTE sid[16] = {1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, 0xE8, 3, 0, 0};
  // The empty string in the middle must survive as a string of its own, neither dropped nor merged
  // with its neighbours.
  const char16_t* strings[] = {u"Pr\u00fcfung \u20ac", u"", u"third"};
  // The zero byte in the middle shows that the data is kept by its size and not cut at a NUL.
  const char data[] = {'\x01', '\x00', '\xff'};
  // Taken before the report to close the chain checked below: before <= generated <= written <=
  // now.
  const int64_t before = int64_t(std::time(nullptr));
  ASSERT_TRUE(ReportEventW(Source(), EVENTLOG_WARNING_TYPE, 3, 0xC0000FF1u, const_cast<BYTE*>(sid), 3, sizeof data,
                           strings, const_cast<char*>(data)));
  const auto entries = All();
  ASSERT_EQ(entries.size(), 1u);
  const EventLogEntry& e = entries[0];
  EXPECT_EQ(e.record, 1u);
  EXPECT_GE(e.generated, before);
  EXPECT_LE(e.generated, e.written);
  EXPECT_LE(e.written, int64_t(std::time(nullptr)));
  EXPECT_EQ(e.source, "Test Source");
  EXPECT_EQ(e.category, 3);
  EXPECT_EQ(e.eventId, 0xC0000FF1u);
  EXPECT_EQ(e.type, EVENTLOG_WARNING_TYPE);
  char computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  EXPECT_EQ(e.computer, computer);
  EXPECT_EQ(e.user, "S-1-22-1-1000");
  // The literal is split after \xbc because the f of "fung" is a hex digit and would otherwise be
  // read as part of the escape.
  EXPECT_EQ(e.strings, (std::vector<std::string>{"Pr\xc3\xbc" "fung \xe2\x82\xac", "", "third"}));
  EXPECT_EQ(e.data, std::string(data, sizeof data));
}

TEST_F(EventLog, TheAFormConvertsThroughTheAnsiPageAndRecordsCountUp) {
  // Registers its own handle, since the fixture's Source() uses the W form. The name must pass
  // through the same conversion as the strings.
  HANDLE source = RegisterEventSourceA(nullptr, "Caf\xe9");  // 1252: é
  ASSERT_NE(source, nullptr);
  // In the ANSI page 0xFC and 0xDF are one byte each; stored as UTF-8 they become C3 BC and C3 9F.
  const char* strings[] = {"gr\xfc\xdf"};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 7, nullptr, 1, 0, strings, nullptr));
  EXPECT_TRUE(DeregisterEventSource(source));
  const auto entries = All();
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].record, i + 1);
    EXPECT_EQ(entries[i].source, "Caf\xc3\xa9");
    EXPECT_EQ(entries[i].strings, std::vector<std::string>{"gr\xc3\xbc\xc3\x9f"});
  }
}

TEST_F(EventLog, TheLogKeepsOnlyTheNewestEntriesPastItsBound) {
  SetMaxEntries(3);
  // Event ids 0 to 4 become records 1 to 5. With a bound of 3, records 1 and 2 are dropped and 3
  // to 5 keep their numbers, so record 5 carries event id 4.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Report(EVENTLOG_INFORMATION_TYPE, 1, DWORD(i), {}));
  const auto entries = All();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].record, 3u);
  EXPECT_EQ(entries[2].record, 5u);
  EXPECT_EQ(entries[2].eventId, 4u);
  uint64_t count = 0, newest = 0;
  ASSERT_EQ(EventLogCount(&count, &newest), NO_ERROR);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(newest, 5u);
  std::vector<EventLogEntry> from;
  // A limit of 1 from record 4 must give record 4, the oldest match, not the newest entry.
  ASSERT_EQ(EventLogRead(4, 1, &from), NO_ERROR);
  ASSERT_EQ(from.size(), 1u);
  EXPECT_EQ(from[0].record, 4u);
}

TEST_F(EventLog, BadReportsAreRefusedAndWriteNothing) {
  // One string exactly at the bound, accepted further down, and one a single character past it.
  const std::u16string longest(kEventLogMaxStringLength, u'x'), tooLong(kEventLogMaxStringLength + 1, u'x');
  // 257 strings, each valid, so that only their count can cause the refusal.
  std::vector<const char16_t*> many(kEventLogMaxStrings + 1, u"s");
  const BYTE badSid[8] = {9, 0, 0, 0, 0, 0, 0, 0};
  // Each row breaks one rule. Type 3 is the error and warning values combined (1 | 2), which shows
  // that types are not flags to be joined; 32 is the next bit after the last valid type, 16.
  const struct {
    const char* what;
    WORD type;
    WORD count;
    const char16_t** strings;
    DWORD dataSize;
    const void* data;
    const void* sid;
  } rows[] = {
      {"type 3", 3, 0, nullptr, 0, nullptr, nullptr},
      {"type 32", 32, 0, nullptr, 0, nullptr, nullptr},
      {"too many strings", EVENTLOG_ERROR_TYPE, WORD(many.size()), many.data(), 0, nullptr, nullptr},
      {"strings missing", EVENTLOG_ERROR_TYPE, 1, nullptr, 0, nullptr, nullptr},
      {"data missing", EVENTLOG_ERROR_TYPE, 0, nullptr, 4, nullptr, nullptr},
      {"data too long", EVENTLOG_ERROR_TYPE, 0, nullptr, kEventLogMaxData + 1, longest.data(), nullptr},
      {"bad sid", EVENTLOG_ERROR_TYPE, 0, nullptr, 0, nullptr, badSid},
  };
  for (const auto& row : rows) {
    EXPECT_FALSE(ReportEventW(Source(), row.type, 0, 1, const_cast<void*>(row.sid), row.count, row.dataSize,
                              row.strings, const_cast<void*>(row.data)))
        << row.what;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << row.what;
  }
  const char16_t* nullString[] = {u"a", nullptr};
  EXPECT_FALSE(Report(EVENTLOG_ERROR_TYPE, 0, 1, {nullString[0], nullString[1]}));
  EXPECT_FALSE(Report(EVENTLOG_ERROR_TYPE, 0, 1, {tooLong.c_str()}));
  // Checks all the refusals above at once, so it has to come before the first report that
  // succeeds.
  EXPECT_TRUE(All().empty());
  EXPECT_TRUE(Report(EVENTLOG_ERROR_TYPE, 0, 1, {longest.c_str()}));
  ASSERT_EQ(All().size(), 1u);
  // The text is ASCII, so its UTF-8 size in bytes equals its length in characters.
  EXPECT_EQ(All()[0].strings[0].size(), kEventLogMaxStringLength);
  // The address of a local variable is a non-null value that no registration returned.
  int notAHandle = 0;
  EXPECT_FALSE(ReportEventW(&notAHandle, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeregisterEventSource(&notAHandle));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(EventLog, SourcesAreRegisteredOnThisComputerOnly) {
  const std::u16string tooLong(kEventLogMaxSourceName + 1, u's');
  const struct {
    const char16_t* server;
    const char16_t* source;
    DWORD error;
  } rows[] = {
      {u"\\\\ELSEWHERE", u"S", ERROR_BAD_NETPATH}, {nullptr, u"", ERROR_INVALID_PARAMETER},
      {nullptr, u"a\\b", ERROR_INVALID_PARAMETER}, {nullptr, tooLong.c_str(), ERROR_INVALID_PARAMETER},
      {nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(RegisterEventSourceW(row.server, row.source), nullptr);
    EXPECT_EQ(GetLastError(), row.error);
  }
  char computer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof computer;
  ASSERT_TRUE(GetComputerNameA(computer, &size));
  // This computer's own name behind "\\" counts as local, unlike the first row above.
  HANDLE local = RegisterEventSourceA((std::string("\\\\") + computer).c_str(), "S");
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(DeregisterEventSource(local));
  // Deregistering ends the handle, so a second call with the same value is refused.
  EXPECT_FALSE(DeregisterEventSource(local));
}

TEST_F(EventLog, ADamagedStoredEntryEndsTheRead) {
  ASSERT_TRUE(Report(EVENTLOG_ERROR_TYPE, 0, 1, {u"one", u"two"}));
  // A second connection to the same database, because no report can store an entry that
  // contradicts itself.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((Root() + "/eventlog/Application.db").c_str(), &db), SQLITE_OK);
  const char* damages[] = {
      "UPDATE entries SET count = 3",                // fewer strings than counted
      "UPDATE entries SET count = 1",                // more
      "UPDATE entries SET strings = x'6f6e65'",      // no NUL at the end
      "UPDATE entries SET count = 100000",           // past the bound of a report
      "UPDATE entries SET type = 70000",             // not a WORD
  };
  for (const char* damage : damages) {
    // Restores every column that the damages touch, so that they do not add up; a new damage to
    // another column must be undone here too. The blob is "one" and "two", each followed by a NUL,
    // which matches the count of 2.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE entries SET count = 2, strings = x'6f6e650074776f00', type = 1", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    // Shows that the restored entry reads well, so the error below comes from the damage alone.
    ASSERT_EQ(All().size(), 1u);
    ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<EventLogEntry> entries;
    EXPECT_EQ(EventLogRead(1, 10, &entries), ERROR_EVENTLOG_FILE_CORRUPT) << damage;
  }
  sqlite3_close(db);
}

TEST_F(EventLog, EntriesOfTwoProcessesAllArriveWithTheirOwnNumbers) {
  // Registers the source before the fork, so that parent and child both report through the handle
  // opened here.
  ASSERT_TRUE(Report(EVENTLOG_INFORMATION_TYPE, 0, 0, {}));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    // Report stands before `&& ok` so that it still runs after an earlier failure.
    for (int i = 0; i < 50; ++i) ok = Report(EVENTLOG_INFORMATION_TYPE, 0, 1, {u"child"}) && ok;
    // The child's expectations never reach the parent's test result, so the exit status carries
    // the outcome. _exit keeps the child from going on into teardown and the remaining tests.
    _exit(ok ? 0 : 1);
  }
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Report(EVENTLOG_INFORMATION_TYPE, 0, 2, {u"parent"}));
  int status = 0;
  // The child must have finished before the log is read, or some of its 50 entries could be
  // missing from the count.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto entries = All();
  ASSERT_EQ(entries.size(), 101u);
  std::set<uint64_t> records;
  for (const auto& e : entries) records.insert(e.record);
  // 1 + 50 + 50 entries. 101 different numbers counted from 1, the largest being 101, leave
  // neither a gap nor a duplicate.
  EXPECT_EQ(records.size(), 101u);
  EXPECT_EQ(*records.rbegin(), 101u);
}

TEST_F(EventLog, EachEntryIsCopiedToTheSystemLogWhenItsSocketExists) {
  const std::string path = Root() + "/log.sock";
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that at least one zero byte of the cleared address remains after the path as
  // its end.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  setenv("TARNHOLD_SYSLOG", path.c_str(), 1);
  ASSERT_TRUE(Report(EVENTLOG_ERROR_TYPE, 0, 0xC0000FF1u, {u"line one\nline two"}));
  char datagram[9000] = {};
  // The copy must already be queued when Report returns. Without waiting, a missing datagram fails
  // the test at once instead of hanging it.
  const ssize_t n = recv(fd, datagram, sizeof datagram - 1, MSG_DONTWAIT);
  close(fd);
  ASSERT_GT(n, 0);
  const std::string text(datagram, size_t(n));
  // The priority is facility * 8 + severity, here 1 * 8 + 3 = 11.
  EXPECT_EQ(text.rfind("<11>", 0), 0u) << text;  // user facility, error
  EXPECT_NE(text.find("Test Source: Error 0xc0000ff1: "), std::string::npos) << text;
  // The line break inside the string arrives as a space, which keeps the copy on one line.
  EXPECT_NE(text.find("\"line one line two\""), std::string::npos) << text;
  // With the socket gone the entry is still written.
  unlink(path.c_str());
  EXPECT_TRUE(Report(EVENTLOG_ERROR_TYPE, 0, 2, {}));
  EXPECT_EQ(All().size(), 2u);
}

TEST_F(EventLog, TextsOfASourceWithoutMessageFilesSayTheyAreMissing) {
  ASSERT_TRUE(Report(EVENTLOG_INFORMATION_TYPE, 0, 0x40000403u, {u"C:\\x", u"more"}));
  // Category 3 without a category file exercises the number in parentheses; the entry above has
  // category 0, which gives "None" without any lookup.
  ASSERT_TRUE(Report(EVENTLOG_INFORMATION_TYPE, 3, 5, {}));
  const auto entries = All();
  ASSERT_EQ(entries.size(), 2u);
  std::string text;
  EXPECT_FALSE(EventLogMessageText(entries[0], &text));
  EXPECT_EQ(text,
            "The description of event 0x40000403 of source \"Test Source\" cannot be found. The entry holds: "
            "\"C:\\x\" \"more\"");
  EXPECT_EQ(EventLogCategoryName(entries[0]), "None");
  EXPECT_EQ(EventLogCategoryName(entries[1]), "(3)");
  EXPECT_EQ(EventTypeName(EVENTLOG_AUDIT_FAILURE), "Audit Failure");
  EXPECT_EQ(EventTypeName(3), "Type 3");
}

TEST_F(EventLog, TheViewerPrintsEveryEntry) {
  ASSERT_TRUE(Report(EVENTLOG_INFORMATION_TYPE, 0, 0x10, {u"first"}));
  ASSERT_TRUE(Report(EVENTLOG_WARNING_TYPE, 0, 0x11, {u"second"}));
  FILE* out = popen((std::string(EVTLOG_TOOL) + " --last 1").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string printed;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, out)) printed.append(buffer, n);
  // pclose gives the wait status, which is 0 only when the tool exited normally with code 0.
  EXPECT_EQ(pclose(out), 0);
  EXPECT_NE(printed.find("Record:   2\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Type:     Warning\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Event:    0x00000011\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find(" UTC\n"), std::string::npos) << printed;
  // With --last 1 the older entry must not appear at all.
  EXPECT_EQ(printed.find("first"), std::string::npos) << printed;
  // Asking for zero entries is a usage error, so the tool must exit with a failure.
  EXPECT_NE(std::system((std::string(EVTLOG_TOOL) + " --last 0 2>/dev/null").c_str()), 0);
}

// A text holding a carriage return and a terminal escape stays as it was
// stored; the viewer shows both escaped, so that neither a line of its own
// nor a command to the terminal comes of them. Line breaks stay.
TEST_F(EventLog, TheViewerShowsControlCharactersEscaped) {
  // The carriage return would let the text overwrite its line with a false record number, and ESC
  // [2J clears a terminal's screen. U+009B is a control character too, stored in UTF-8 as the two
  // bytes C2 9B.
  const std::u16string hostile = u"/pkg/a\rRecord:   99\x1b[2J\x7f\u009b";
  ASSERT_TRUE(Report(EVENTLOG_ERROR_TYPE, 0, 0x12, {hostile.c_str(), u"one\ntwo"}));
  const auto entries = All();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].strings[0], "/pkg/a\rRecord:   99\x1b[2J\x7f\xc2\x9b");
  const ToolRun run = RunTool(std::string(EVTLOG_TOOL) + " --last 1");
  EXPECT_EQ(run.exitCode, 0);
  const std::string& printed = run.out;
  // The controls appear as visible escapes, while the line break between "one" and "two" is still
  // a real one.
  EXPECT_NE(printed.find("\"/pkg/a\\rRecord:   99\\x1b[2J\\x7f\\u009b\" \"one\ntwo\""), std::string::npos) << printed;
  EXPECT_EQ(printed.find_first_of("\r\x1b\x7f"), std::string::npos) << printed;
  // Searched as a pair, because the byte 9B alone may also be part of an ordinary UTF-8 character.
  EXPECT_EQ(printed.find("\xc2\x9b"), std::string::npos) << printed;
}

}  // namespace
