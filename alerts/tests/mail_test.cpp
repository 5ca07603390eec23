/*
 * Checks the e-mail sender against an SMTP peer in a child process, and against bare loopback
 * ports where no conversation may take place. Settings builds the sender's settings in memory,
 * Send delivers one alert with them, and the tests compare the HRESULT and the files in which the
 * peer recorded what it took. The peer must be started before its address is asked for, since
 * Server() is made from the port it reported. Messages are numbered from 1, so a test that sends
 * several through one peer has to count along.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "alerts/tests/alertfixture.h"
#include "alerts/tests/smtppeer.h"
#include "platform/net/tests/loopback.h"
#include "platform/net/tests/settings.h"
#include "platform/win32/paths.h"

namespace {

class MailSender : public AlertTest {
 protected:
  void SetUp() override {
    // The base runs first because the peer's directory is made inside Root(), and mkdir does not
    // create missing parents.
    AlertTest::SetUp();
    peerDirectory_ = Root() + "/peer";
    ASSERT_EQ(mkdir(peerDirectory_.c_str(), 0755), 0);
  }
  static SenderSettings Settings(const std::string& server, std::vector<std::u16string> recipients,
                                 std::u16string sender = u"Library <library@example.org>") {
    SenderSettings s = DefaultSenderSettings(AlertChannel::Email);
    s.flags.bEnabled = 1;
    s.server.assign(server.begin(), server.end());
    s.sender = std::move(sender);
    s.recipients = std::move(recipients);
    return s;
  }
  static HRESULT Send(const SenderSettings& settings, std::u16string_view text,
                      std::u16string_view application = u"Vesk Library", LONG type = VESK_ERROR) {
    // The sender is made on the heap and given up through Release, never deleted here. The result
    // is kept in `hr` before that, and both BSTRs outlive the call.
    auto* sender = new CVeskMailSender(settings);
    const Bstr message(text), source(application);
    const HRESULT hr = sender->SendAlert(message, type, 1, source);
    sender->Release();
    return hr;
  }
  static std::string Computer() { return ThisComputerNameA(); }

  std::string peerDirectory_;
  SmtpPeer peer_;
};

TEST_F(MailSender, TheConversationEndsAsThePeerAnswers) {
  // A short timeout lets the silent row end in SMTP_E_TIMEOUT well inside the five seconds that
  // each row is allowed.
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 1));
  // One accepted recipient is enough for S_OK, and the envelope then names only that one. With all
  // refused the message is not sent, so no envelope file is expected.
  const struct {
    const char* what;
    std::vector<std::string> refused;
    bool silent;
    HRESULT expected;
    const char* envelope;  // of the message the peer took; null: none
  } rows[] = {
      {"one of two refused", {"bad@example.org"}, false, S_OK, "from library@example.org\nrcpt ok@example.org\n"},
      {"both refused", {"bad@example.org", "ok@example.org"}, false, SMTP_E_NO_RECIPIENT, nullptr},
      {"never greets", {}, true, SMTP_E_TIMEOUT, nullptr},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(peer_.Start(peerDirectory_, row.refused, row.silent)) << row.what;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(Settings(peer_.Server(), {u"ok@example.org", u"bad@example.org"}), u"text"), row.expected)
        << row.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << row.what;
    const std::string envelope = peer_.Record(1, "envelope");
    if (row.envelope) {
      EXPECT_EQ(envelope, "helo " + Computer() + "\n" + row.envelope) << row.what;
    } else {
      EXPECT_EQ(envelope, "") << row.what;
    }
    peer_.Stop();
    // Both files have to go before the next row. A leftover envelope would look like a message
    // taken in a row that expects none, and Start takes the first non-empty port file it sees,
    // which would be the stopped peer's.
    std::remove((peerDirectory_ + "/1.envelope").c_str());
    std::remove((peerDirectory_ + "/peer.port").c_str());
  }
}

TEST_F(MailSender, NothingListeningCannotBeConnected) {
  // The port is free and nothing is started on it, so the failure comes from connecting and not
  // from a later step of the conversation.
  const uint16_t port = loopback::FreePort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(Send(Settings("127.0.0.1:" + std::to_string(port), {u"ok@example.org"}), u"text"), SMTP_E_CONNECT);
}

TEST_F(MailSender, TheTextArrivesWholeAfterDecoding) {
  ASSERT_TRUE(peer_.Start(peerDirectory_));
  // The text holds the hard cases together: a line with only a dot, which ends the data in SMTP
  // unless it is stuffed, letters outside ASCII, bare line feeds, and no line break at the end.
  // The decoded copy below has CRLF throughout and one at the end.
  ASSERT_EQ(Send(Settings(peer_.Server(), {u"ok@example.org"}), u"line one\n.\nPr\u00fcfung \u20ac", u"Vesk Library",
                 VESK_PACKAGE_MAINTENANCE),
            S_OK);
  // The literal is split after \xbc because a hex escape takes every hex digit that follows, and
  // the "f" of "fung" is one.
  EXPECT_EQ(peer_.Record(1, "decoded"),
            "Subject: Vesk Library: Package maintenance\n\nline one\r\n.\r\nPr\xc3\xbc" "fung \xe2\x82\xac\r\n");
  const std::string data = peer_.Record(1, "data");
  for (const char* header :
       {"From: Library <library@example.org>\r\n", "To: ok@example.org\r\n", "\r\nDate: ", "\r\nMessage-ID: <",
        "MIME-Version: 1.0\r\n", "Content-Type: text/plain; charset=utf-8\r\n",
        "Content-Transfer-Encoding: quoted-printable\r\n"}) {
    EXPECT_NE(data.find(header), std::string::npos) << header << data;
  }
  // The line that holds only a dot went out stuffed and came back as it was.
  EXPECT_NE(data.find("\r\n.\r\n"), std::string::npos) << data;
}

TEST_F(MailSender, TheSubjectNamesTheApplicationAndTheLevel) {
  ASSERT_TRUE(peer_.Start(peerDirectory_));
  const struct {
    LONG type;
    const char* words;
  } rows[] = {{VESK_ERROR, "Error"},
              {VESK_WARNING, "Warning"},
              {VESK_INFO, "Information"},
              {VESK_RUNTIME, "Run-time"},
              {VESK_PACKAGE_MAINTENANCE, "Package maintenance"},
              {VESK_DOWNLOAD_INFO, "Download information"}};
  // One peer serves all the rows, so the n-th row is the n-th message; the ASSERT on Send keeps
  // the count in step.
  int n = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(Send(Settings(peer_.Server(), {u"ok@example.org"}), u"x", u"Pr\u00fcfung \u20ac", row.type), S_OK);
    const std::string decoded = peer_.Record(++n, "decoded");
    // The subject is the first line of the decoded file, so cutting at the first line feed leaves
    // just that line to compare.
    EXPECT_EQ(decoded.substr(0, decoded.find('\n')), std::string("Subject: Pr\xc3\xbc" "fung \xe2\x82\xac: ") + row.words);
  }
  // Not ASCII, so it went as an encoded word.
  EXPECT_NE(peer_.Record(1, "data").find("Subject: =?utf-8?B?"), std::string::npos);
}

TEST_F(MailSender, LineBreaksInHeaderTextsAndIncompleteSettingsConnectNowhere) {
  uint16_t port = 0;
  // A bare listener is enough here: the system completes a connection into the backlog before
  // anyone accepts it. Accepting after Send has returned therefore still reveals an attempt that
  // was already given up.
  const int listener = loopback::Listen(4, &port);
  ASSERT_GE(listener, 0);
  const std::string server = "127.0.0.1:" + std::to_string(port);
  const struct {
    const char* what;
    SenderSettings settings;
    std::u16string application;
  } rows[] = {
      {"sender", Settings(server, {u"ok@example.org"}, u"a@b\r\nBcc: x@y"), u"Vesk Library"},
      {"recipient", Settings(server, {u"ok@example.org", u"c@d\nBcc: x@y"}), u"Vesk Library"},
      {"subject", Settings(server, {u"ok@example.org"}), u"Vesk\r\nBcc: x@y"},
      {"no server", Settings("", {u"ok@example.org"}), u"Vesk Library"},
      {"no recipient", Settings(server, {}), u"Vesk Library"},
      {"no sender", Settings(server, {u"ok@example.org"}, u""), u"Vesk Library"},
      {"sender not ASCII", Settings(server, {u"ok@example.org"}, u"Pr\u00fcfung <a@b>"), u"Vesk Library"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Send(row.settings, u"text", row.application), SMTP_E_SETTINGS) << row.what;
    const int accepted = loopback::Accept(listener, 100);
    EXPECT_LT(accepted, 0) << row.what;
    // Closing a connection that should not exist keeps it from disturbing the rows after it.
    if (accepted >= 0) loopback::Close(accepted);
  }
  loopback::Close(listener);
}

TEST_F(MailSender, TheTestMailGoesWhereItIsToldWithItsOwnTextAndTheSettingsUnread) {
  ASSERT_TRUE(peer_.Start(peerDirectory_, {"refused@example.org"}));
  // Settings that would go elsewhere, from someone else.
  auto* sender = new CVeskMailSender(Settings("192.0.2.1:25", {u"other@example.org"}, u"other@example.org"));
  ComPtr<IVeskMailSender2> test;
  ASSERT_EQ(sender->QueryInterface(IID_IVeskMailSender2, test.PutVoid()), S_OK);
  ComPtr<IVeskMailSender> older;
  EXPECT_EQ(sender->QueryInterface(IID_IVeskMailSender, older.PutVoid()), S_OK);
  // The first reference goes here; `test` and `older` hold their own, so the object lives on for
  // the calls below.
  sender->Release();
  const std::string address = peer_.Server();
  const std::u16string server(address.begin(), address.end());
  const struct {
    const char* what;
    std::u16string sender, recipient;
    HRESULT expected;
  } rows[] = {
      {"taken", u"library@example.org", u"admin@example.org", S_OK},
      {"the recipient refused", u"library@example.org", u"refused@example.org", SMTP_E_NO_RECIPIENT},
      {"no sender", u"", u"admin@example.org", SMTP_E_SETTINGS},
      {"a line break in the recipient", u"library@example.org", u"a@b\r\nBcc: x@y", SMTP_E_SETTINGS},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(test->SendTestMail(Bstr(server), Bstr(row.sender), Bstr(row.recipient)), row.expected) << row.what;
  }
  // Only the first row gets as far as being taken, so record 1 belongs to it. Its sender and
  // recipient are the call's arguments and not those the object was created with.
  EXPECT_EQ(peer_.Record(1, "envelope"), "helo " + Computer() + "\nfrom library@example.org\nrcpt admin@example.org\n");
  EXPECT_EQ(peer_.Record(1, "decoded"), std::string("Subject: ") + kTestMailSubject + "\n\n" +
                                            "This e-mail was sent by the Vesk Library to test its e-mail settings. "
                                            "It needs no answer.\r\n");
  EXPECT_EQ(peer_.Record(2, "envelope"), "");  // only the first was taken
  EXPECT_EQ(test->SendTestMail(nullptr, Bstr(u"a@b"), Bstr(u"c@d")), E_POINTER);
}

}  // namespace
