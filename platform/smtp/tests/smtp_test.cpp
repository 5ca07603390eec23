/*
 * Runs SmtpSend against a loopback peer that plays back fixed text and checks the code it returns.
 * ScriptedServer takes one connection on its own thread, sends a greeting, collects what the
 * client writes and may send one more batch of replies. One test breaks the reply rules; the other
 * sits exactly on the limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/net/tests/loopback.h"
#include "platform/net/tests/settings.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/smtp/smtp.h"

namespace {

// A peer that answers the first connection with `greeting` and whatever
// else comes with `replies`, then closes.
class ScriptedServer {
 public:
  ScriptedServer(std::string greeting, std::string replies)
      : listener_(loopback::Listen(1, &port_)), greeting_(std::move(greeting)), replies_(std::move(replies)) {
    thread_ = std::thread([this] {
      const int fd = loopback::Accept(listener_, 5000);
      if (fd < 0) return;
      loopback::WriteAll(fd, greeting_);
      received_ = loopback::ReadFor(fd, 300);
      if (!replies_.empty()) {
        loopback::WriteAll(fd, replies_);
        received_ += loopback::ReadFor(fd, 300);
      }
      loopback::Close(fd);
    });
  }
  ~ScriptedServer() {
    // Joined before the listener is closed, since the thread accepts on it and uses the strings,
    // which are destroyed after this body.
    thread_.join();
    loopback::Close(listener_);
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Received() const { return received_; }

 private:
  uint16_t port_ = 0;
  // Must stay declared after port_: Listen writes the port through &port_, and a port_ initialised
  // later would be set back to 0.
  int listener_;
  std::string greeting_, replies_, received_;
  std::thread thread_;
};

class SmtpReplies : public FreshRootTest {};

TEST_F(SmtpReplies, RepliesOutsideTheirBoundsEndTheSession) {
  ASSERT_TRUE(testsettings::SetDword(u"HttpTimeout", 2));
  std::string manyLines;
  // Exactly the allowed number of lines, each continued by its hyphen; the final line added in the
  // row goes one over.
  for (size_t i = 0; i < kSmtpMaxReplyLines; ++i) manyLines += "220-line\r\n";
  const struct {
    const char* what;
    std::string greeting;
    HRESULT expected;
  } rows[] = {
      {"a line over 4 KiB", "220 " + std::string(kSmtpMaxReplyLine, 'x') + "\r\n", SMTP_E_SESSION},
      {"more than 100 lines", manyLines + "220 last\r\n", SMTP_E_SESSION},
      {"not a reply", "hello there\r\n", SMTP_E_SESSION},
      {"codes that change", "220-one\r\n250 two\r\n", SMTP_E_SESSION},
      {"refused service", "554 no service here\r\n", SMTP_E_SESSION},
      {"closed before a whole line", "220 half", SMTP_E_TIMEOUT},
  };
  for (const auto& row : rows) {
    ScriptedServer server(row.greeting, "");
    SmtpOutcome outcome;
    EXPECT_EQ(SmtpSend({server.Server(), "HOST", "a@b", {"c@d"}}, "x", &outcome), row.expected) << row.what;
  }
}

TEST_F(SmtpReplies, ALongestLineAndAHundredLinesAreTaken) {
  std::string hundred;
  for (size_t i = 0; i + 1 < kSmtpMaxReplyLines; ++i) hundred += "220-line\r\n";
  hundred += "220 " + std::string(kSmtpMaxReplyLine - 6, 'x') + "\r\n";  // with its CR LF exactly 4 KiB
  // EHLO refused, HELO taken, the sender refused: the session stops there.
  ScriptedServer server(hundred, "502 no EHLO\r\n250 hello\r\n550 not you\r\n");
  SmtpOutcome outcome;
  EXPECT_EQ(SmtpSend({server.Server(), "HOST", "Name <a@b>", {"c@d"}}, "x", &outcome), SMTP_E_SESSION);
  // A refused greeting would also give SMTP_E_SESSION, so it is the EHLO that shows the reply at
  // both limits was accepted.
  EXPECT_NE(server.Received().find("EHLO HOST\r\n"), std::string::npos) << server.Received();
}

}  // namespace
