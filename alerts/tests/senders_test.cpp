/*
 * Checks the event log sender and the network message sender on their own, without the dispatcher
 * or COM activation. Each Send helper creates a sender, passes it one alert and releases it; the
 * tests then read the log or the spool back through the platform's readers. What is written stays
 * for the rest of a test, so loops either look at the newest entry or empty the spool first.
 * Failures are provoked by putting a plain file where a directory is needed.
 */
#include <fstream>
#include <string>
#include <vector>

#include "alerts/tests/alertfixture.h"
#include "platform/eventlog/eventlog.h"
#include "platform/eventlog/eventlogreader.h"
#include "platform/netmsg/lmmsg.h"

namespace {

class EventLogger : public AlertTest {
 protected:
  static HRESULT Send(std::u16string_view text, LONG type = VESK_INFO, LONG category = 1,
                      std::u16string_view application = u"Vesk Library") {
    auto* logger = new CVeskEventLogger(DefaultSenderSettings(AlertChannel::EventLog));
    const Bstr message(text), source(application);
    const HRESULT hr = logger->SendAlert(message, type, category, source);
    logger->Release();
    return hr;
  }
  static std::vector<EventLogEntry> Entries() {
    std::vector<EventLogEntry> entries;
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that has one.
    EXPECT_EQ(EventLogRead(1, 100, &entries), NO_ERROR);
    return entries;
  }
};

TEST_F(EventLogger, ALongTextIsCutIntoAtMostThreePieces) {
  // A piece holds at most 32766 characters, and the event id rises with the number of pieces.
  // 70000 gives 32766 + 32766 + 4468; 120000 exceeds the 98298 that three pieces hold, so its last
  // 21702 characters are dropped. An empty text still gives one empty piece.
  const struct {
    size_t length;
    DWORD eventId;
    std::vector<size_t> pieces;
  } rows[] = {
      {0, 0xC0000FF1u, {0}},
      {32766, 0xC0000FF1u, {32766}},
      {32767, 0xC0000FF2u, {32766, 1}},
      {40000, 0xC0000FF2u, {32766, 7234}},
      {65532, 0xC0000FF2u, {32766, 32766}},
      {70000, 0xC0000FF3u, {32766, 32766, 4468}},
      {120000, 0xC0000FF3u, {32766, 32766, 32766}},
  };
  for (const auto& row : rows) {
    std::u16string text(row.length, u'\0');
    // The repeating alphabet makes the cuts visible: 32766 % 26 is 6, so the second piece must
    // start with "g", and a character lost or doubled at a cut shifts every letter after it.
    for (size_t i = 0; i < text.size(); ++i) text[i] = u'a' + char16_t(i % 26);
    ASSERT_EQ(Send(text), S_OK) << row.length;
    const auto entries = Entries();
    ASSERT_FALSE(entries.empty());
    // Entries of earlier rows are still in the log, so the newest one is this row's.
    const EventLogEntry& e = entries.back();
    EXPECT_EQ(e.eventId, row.eventId) << row.length;
    ASSERT_EQ(e.strings.size(), row.pieces.size()) << row.length;
    size_t start = 0;
    for (size_t i = 0; i < row.pieces.size(); ++i) {
      EXPECT_EQ(e.strings[i].size(), row.pieces[i]) << row.length << " piece " << i;
      std::string expected;
      for (size_t k = start; k < start + row.pieces[i]; ++k) expected += char('a' + k % 26);
      EXPECT_EQ(e.strings[i], expected) << row.length << " piece " << i;
      start += row.pieces[i];
    }
  }
}

TEST_F(EventLogger, TheTypeGivesTheEntryTypeAndTheApplicationItsSource) {
  // Only errors and warnings keep a type of their own. The other levels, and 7, which is no single
  // level, are logged as information.
  const struct {
    LONG type;
    WORD entryType;
  } rows[] = {{VESK_ERROR, EVENTLOG_ERROR_TYPE},      {VESK_WARNING, EVENTLOG_WARNING_TYPE},
              {VESK_INFO, EVENTLOG_INFORMATION_TYPE}, {VESK_RUNTIME, EVENTLOG_INFORMATION_TYPE},
              {VESK_DOWNLOAD_INFO, EVENTLOG_INFORMATION_TYPE}, {7, EVENTLOG_INFORMATION_TYPE}};
  for (const auto& row : rows) ASSERT_EQ(Send(u"text", row.type, 2, u"Other App"), S_OK);
  const auto entries = Entries();
  ASSERT_EQ(entries.size(), std::size(rows));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, rows[i].entryType) << rows[i].type;
    EXPECT_EQ(entries[i].category, 2);
    EXPECT_EQ(entries[i].source, "Other App");
    EXPECT_EQ(entries[i].strings, std::vector<std::string>{"text"});
  }
}

TEST_F(EventLogger, FailuresOfTheLogAreItsResult) {
  EXPECT_EQ(Send(u"text", VESK_INFO, 1, u""), E_INVALIDARG);          // no source name
  // 70000 does not fit the 16 bits of a WORD, whose largest value is 65535.
  EXPECT_EQ(Send(u"text", VESK_INFO, 70000), E_INVALIDARG);           // not a category
  // Must follow the two checks above, since from here on nothing can be logged in this root. The
  // null texts below still give E_POINTER, not the path error.
  std::ofstream(Root() + "/eventlog") << "a file where the log's directory goes";
  EXPECT_EQ(Send(u"text"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  auto* logger = new CVeskEventLogger(DefaultSenderSettings(AlertChannel::EventLog));
  const Bstr text(u"x");
  EXPECT_EQ(logger->SendAlert(nullptr, 1, 1, text), E_POINTER);
  EXPECT_EQ(logger->SendAlert(text, 1, 1, nullptr), E_POINTER);
  logger->Release();
}

class NetMessageSender : public AlertTest {
 protected:
  static HRESULT Send(std::vector<std::u16string> recipients, std::u16string_view text = u"Library updated.") {
    SenderSettings settings = DefaultSenderSettings(AlertChannel::NetMsg);
    settings.flags.bEnabled = 1;
    settings.recipients = std::move(recipients);
    auto* sender = new CVeskNetMessageSender(settings);
    const Bstr message(text), application(u"Vesk Library");
    const HRESULT hr = sender->SendAlert(message, VESK_INFO, 1, application);
    sender->Release();
    return hr;
  }
  static size_t Spooled(const char16_t* who) {
    std::vector<SpooledNetMessage> messages;
    EXPECT_EQ(NetMessageSpoolRead(who, false, &messages), NO_ERROR);
    return messages.size();
  }
};

TEST_F(NetMessageSender, DeliversToThoseItCanAndFailsOnlyWhenNobodyGotIt) {
  // A bad name does not stop a good one after it. An empty name counts as a bad recipient, while
  // an empty list is a settings error.
  const struct {
    const char* what;
    std::vector<std::u16string> recipients;
    HRESULT expected;
    size_t admin;
  } rows[] = {
      {"one good name", {u"admin"}, S_OK, 1},
      {"a good and a bad name", {u"..\\x", u"ADMIN"}, S_OK, 1},
      {"bad names only", {u"a/b", u""}, NETMSG_E_RECIPIENT, 0},
      {"no recipient", {}, SMTP_E_SETTINGS, 0},
  };
  for (const auto& row : rows) {
    std::vector<SpooledNetMessage> taken;
    // Reading with `true` empties the spool; without it the second row would find two messages
    // instead of one.
    NetMessageSpoolRead(u"ADMIN", true, &taken);
    EXPECT_EQ(Send(row.recipients), row.expected) << row.what;
    EXPECT_EQ(Spooled(u"ADMIN"), row.admin) << row.what;
  }
  std::vector<SpooledNetMessage> messages;
  Send({u"ops"}, u"Pr\u00fcfung \u20ac");
  ASSERT_EQ(NetMessageSpoolRead(u"ops", false, &messages), NO_ERROR);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Pr\xc3\xbc" "fung \xe2\x82\xac");
}

TEST_F(NetMessageSender, ASpoolThatCannotBeWrittenIsItsOwnFailure) {
  // The recipient is valid, so the result must tell a spool that cannot be written from a name
  // that cannot be delivered to.
  std::ofstream(Root() + "/netmsg") << "a file where the spool goes";
  EXPECT_EQ(Send({u"admin"}), NETMSG_E_SPOOL);
}

}  // namespace
