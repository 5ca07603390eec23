/*
 * Checks the message form and those parts of the SMTP client that work without a server. Most
 * tests are tables of input and exact expected output, run in a loop that prints the failing
 * input. Dates and message ids are set by hand where a whole message is compared, so its text is
 * the same on each run; NewMessageId, which is random, is matched by pattern instead.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/smtp/mime.h"
#include "platform/smtp/smtp.h"

namespace {

TEST(QuotedPrintable, EncodesByTheRulesOfItsForm) {
  // The lengths sit around the limit of 76. With 77 letters the 76th no longer fits, as it would
  // need room for a soft break (75 + 1 + 1 = 77), so the first line holds 75 and "=".
  const std::string a74(74, 'a'), a75(75, 'a'), a76(76, 'a');
  const struct {
    std::string text;
    std::string encoded;
  } rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"Pr\xc3\xbc" "fung \xe2\x82\xac", "Pr=C3=BCfung =E2=82=AC"},
      {"blank \nx", "blank=20\r\nx"},         // a blank before a line end
      {"tab\t", "tab=09"},
      {"l1\r\nl2\rl3\n", "l1\r\nl2\r\nl3\r\n"},  // every line end becomes a hard CR LF
      {"a\n.\nb", "a\r\n.\r\nb"},             // the dot is the transport's business
      {"\n\n", "\r\n\r\n"},
      {a76, a76},                             // a full line needs no break
      {a76 + "a", a75 + "=\r\naa"},
      {a74 + "\xc3\xa9", a74 + "=\r\n=C3=A9"},  // an escape is never cut
  };
  for (const auto& row : rows) EXPECT_EQ(QuotedPrintable(row.text), row.encoded) << row.text;
}

TEST(EncodedHeaderText, AsciiStaysAndAnythingElseBecomesEncodedWords) {
  EXPECT_EQ(EncodedHeaderText("Vesk Library: Error"), "Vesk Library: Error");
  // The literal is split because "f" is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(EncodedHeaderText("Pr\xc3\xbc" "fung"), "=?utf-8?B?UHLDvGZ1bmc=?=");
  EXPECT_EQ(EncodedHeaderText("Vesk Library: Pr\xc3\xbc" "fung \xe2\x82\xac"),
            "=?utf-8?B?VmVzayBMaWJyYXJ5OiBQcsO8ZnVuZyDigqw=?=");
  // ASCII, but it looks like the start of an encoded word and so must be encoded.
  EXPECT_EQ(EncodedHeaderText("=?x?"), "=?utf-8?B?PT94Pw==?=");
  // 40 two-byte characters: 80 bytes in two words, the first cut at 44
  // bytes so that no character is split.
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xc3\xbc";
  const std::string encoded = EncodedHeaderText(umlauts);
  const size_t fold = encoded.find("\r\n ");
  ASSERT_NE(fold, std::string::npos);
  // No second fold: 80 bytes give exactly two words.
  EXPECT_EQ(encoded.find("\r\n ", fold + 1), std::string::npos);
  // The first word is 10 + 60 + 2 = 72 characters: 44 bytes fill 15 base64 groups, the last with
  // one "=".
  EXPECT_LE(fold, 75u);
  // The 3 is the fold itself, CR LF and a blank. The 36 bytes left give 10 + 48 + 2 = 60
  // characters.
  EXPECT_LE(encoded.size() - fold - 3, 75u);
  EXPECT_EQ(encoded.substr(0, fold), "=?utf-8?B?w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8w7zDvMO8w7w=?=");
}

TEST(MailDate, IsTheUtcFormOfTheInternetMessage) {
  // Zero checks the padding with zeros and the start of the tables; the second value has no zero
  // fields to hide a swapped one.
  EXPECT_EQ(MailDate(0), "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(MailDate(1700000000), "Tue, 14 Nov 2023 22:13:20 +0000");
}

TEST(NewMessageId, IsUniqueAndNamesTheHost) {
  // Both ids are most likely made in the same second, so the random part has to tell them apart.
  const std::string a = NewMessageId("HOST-1"), b = NewMessageId("HOST-1");
  // Eight random bytes as 16 hex digits, the time in seconds, and the host in small letters.
  EXPECT_TRUE(std::regex_match(a, std::regex("<[0-9A-F]{16}\\.[0-9]+@host-1>"))) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::regex_match(NewMessageId(""), std::regex("<[0-9A-F]{16}\\.[0-9]+@localhost>")));
}

TEST(ComposeMail, WritesTheHeadersAndTheEncodedBody) {
  // A body without a final line end, with a line of one dot: ComposeMail adds the line end and
  // leaves the dot alone, as doubling it is SmtpDataOf's work.
  MailMessage m;
  m.from = "Library <library@example.org>";
  m.to = {"admin@example.org", "ops@example.org"};
  m.subject = "Vesk Library: Information";
  m.body = "Line one\n.\nPr\xc3\xbc" "fung";
  m.date = 1700000000;
  m.messageId = "<0011223344556677.1700000000@host>";
  EXPECT_EQ(ComposeMail(m),
            "From: Library <library@example.org>\r\n"
            "To: admin@example.org, ops@example.org\r\n"
            "Subject: Vesk Library: Information\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "Message-ID: <0011223344556677.1700000000@host>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "Line one\r\n.\r\nPr=C3=BCfung\r\n");
  // Many recipients fold the To header.
  m.to.assign(6, "someone.with.a.long.name@example.org");
  const std::string composed = ComposeMail(m);
  // The cut runs up to "Subject: " and so keeps the header's last CR LF, without which the loop
  // would miss the final line.
  const std::string to = composed.substr(composed.find("To: "), composed.find("Subject: ") - composed.find("To: "));
  size_t start = 0;
  for (size_t end; (end = to.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 78u) << to;
  }
  EXPECT_NE(to.find(",\r\n someone"), std::string::npos) << to;
}

// Control characters in the subject and the body are shown escaped: a
// carriage return cannot start a line of its own, in the headers or in the
// body, and a terminal escape reaches no reader's terminal.
TEST(ComposeMail, ShowsControlCharactersEscaped) {
  MailMessage m;
  m.from = "library@example.org";
  m.to = {"admin@example.org"};
  m.subject = "Vesk Library\rBcc: x@y";
  m.body = "copy of /a\rBcc: evil@example.org\x1b[31m\tend\r\nnext\n";
  m.date = 1700000000;
  m.messageId = "<1@host>";
  const std::string composed = ComposeMail(m);
  // The first empty line is where the headers end. Had the CR in the subject come through, the
  // comparison below would show a Bcc line of its own.
  const size_t blank = composed.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  // The 2 keeps the CR LF of the last header; the body starts after all 4 characters.
  EXPECT_EQ(composed.substr(0, blank + 2),
            "From: library@example.org\r\n"
            "To: admin@example.org\r\n"
            "Subject: Vesk Library\\rBcc: x@y\r\n"
            "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
            "Message-ID: <1@host>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n");
  // The lone CR and the escape byte come out as visible text, while the tab and the line ends stay
  // what they were.
  EXPECT_EQ(composed.substr(blank + 4), "copy of /a\\rBcc: evil@example.org\\x1b[31m\tend\r\nnext\r\n");
}

TEST(SmtpDataOf, NormalisesLineEndsAndStuffsDots) {
  const struct {
    std::string message;
    std::string data;
  } rows[] = {
      {"", ".\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {"a", "a\r\n.\r\n"},
      {"a\n.\nb", "a\r\n..\r\nb\r\n.\r\n"},
      {".x\r\n..\r\n", "..x\r\n...\r\n.\r\n"},
      {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n.\r\n"},
      {"x.y\r\n", "x.y\r\n.\r\n"},
  };
  // The rows cover a dot at the start of the message, after a line end and inside a line; only the
  // first two are doubled.
  for (const auto& row : rows) EXPECT_EQ(SmtpDataOf(row.message), row.data) << row.message;
}

TEST(ParseSmtpServer, TakesAHostAndAnOptionalPort) {
  const struct {
    const char* server;
    bool ok;
    const char* host;
    uint16_t port;
  } rows[] = {
      {"mail.example.org", true, "mail.example.org", 25}, {"127.0.0.1:2525", true, "127.0.0.1", 2525},
      {"h:65535", true, "h", 65535},                      {"h:0", false, "", 0},
      {"h:65536", false, "", 0},                          {"h:", false, "", 0},
      {":25", false, "", 0},                              {"", false, "", 0},
      {"h:2x", false, "", 0},                             {"two words", false, "", 0},
  };
  for (const auto& row : rows) {
    std::string host;
    uint16_t port = 0;
    // ASSERT ends the test here, since host and port mean nothing once the answer itself is wrong.
    ASSERT_EQ(ParseSmtpServer(row.server, &host, &port), row.ok) << row.server;
    // A refused row's host and port are only fillers and are not compared.
    if (!row.ok) continue;
    EXPECT_EQ(host, row.host);
    EXPECT_EQ(port, row.port);
  }
}

TEST(SmtpAddress, TakesTheAddressOfANamedOrBareForm) {
  const struct {
    const char* text;
    const char* address;  // null: refused
  } rows[] = {
      {"a@b", "a@b"},          {"  a@b  ", "a@b"},   {"Library <lib@example.org>", "lib@example.org"},
      {"<a@b>", "a@b"},        {"x <a@b> y", nullptr}, {"x <a@b", nullptr},
      {"", nullptr},           {"<>", nullptr},      {"a b@c", nullptr},
      {"a@b\r\nBcc: x@y", nullptr}, {"\xc3\xbc@b", nullptr},
  };
  for (const auto& row : rows) {
    std::string address;
    // A null address in the row stands for a refusal. The row with CR LF shows that an address
    // cannot carry a header line along.
    EXPECT_EQ(SmtpAddress(row.text, &address), row.address != nullptr) << row.text;
    if (row.address) {
      EXPECT_EQ(address, row.address);
    }
  }
}

// Each row spoils one setting, in the order server, HELO name, sender, recipients; the fourth has
// one good recipient and one bad, and is refused as a whole.
TEST(SmtpSend, IncompleteSettingsSendNothing) {
  const SmtpDelivery rows[] = {
      {"", "HOST", "a@b", {"c@d"}},
      {"127.0.0.1:1", "HOST", "", {"c@d"}},
      {"127.0.0.1:1", "HOST", "a@b", {}},
      {"127.0.0.1:1", "HOST", "a@b", {"c@d", "bad address"}},
      {"127.0.0.1:1", "HO\nST", "a@b", {"c@d"}},
  };
  for (const auto& row : rows) {
    SmtpOutcome outcome;
    // SmtpSend gives SMTP_E_SETTINGS only before it opens a connection, so this code also shows
    // that port 1 was never tried.
    EXPECT_EQ(SmtpSend(row, "x", &outcome), SMTP_E_SETTINGS) << row.server << " " << row.sender;
  }
}

}  // namespace
