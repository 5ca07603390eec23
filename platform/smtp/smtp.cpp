/*
 * Delivers one message over one connection. SmtpSend checks all settings and addresses before it
 * opens anything, then hands a connected Connection to Converse, which sends a command and reads
 * its reply in strict turn. One HRESULT runs through the conversation: a step runs only while it
 * is S_OK, so the first failure is the one reported. Bytes received beyond the current line wait
 * in Connection for the next read.
 */
#include "platform/smtp/smtp.h"

#include <cstring>

#include "platform/net/winsock.h"
#include "platform/smtp/mime.h"

namespace {

// Lost means the bytes stopped coming; Malformed means they came but are no reply. ReadReply turns
// the first into the timeout code and the second into the code of the step at hand.
enum class Reply { Ok, Lost, Malformed };

// One connection to the server and the bytes received but not yet read.
class Connection {
 public:
  // A failed WSAStartup is remembered: Open then refuses, and the destructor leaves out
  // WSACleanup, which must match a successful start.
  Connection() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Connection() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Tries only the first IPv4 address of the host. Call it once per object, as it overwrites
  // socket_; after a failed connect the destructor still closes the socket.
  bool Open(const std::string& host, uint16_t port) {
    if (!started_) return false;
    hostent* entry = gethostbyname(host.c_str());
    if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return false;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr, entry->h_addr_list[0], sizeof address.sin_addr);
    return connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }

  bool Send(std::string_view bytes) {
    // A short count is a failure too; the rest is not sent again.
    return send(socket_, bytes.data(), int(bytes.size()), 0) == int(bytes.size());
  }

  // One reply: its lines "NNN-text" and the last "NNN text" (or "NNN"),
  // all with the same code.
  Reply Read(int* code) {
    *code = 0;
    // The bound keeps a server that goes on sending "250-" lines from holding the client for ever.
    for (size_t lines = 0; lines < kSmtpMaxReplyLines; ++lines) {
      std::string line;
      const Reply got = ReadLine(&line);
      if (got != Reply::Ok) return got;
      if (line.size() < 3 || line[0] < '2' || line[0] > '5' || line[1] < '0' || line[1] > '9' || line[2] < '0' ||
          line[2] > '9' || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
        return Reply::Malformed;
      }
      const int lineCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      // "250-a" followed by "354 b" is malformed: the lines of one reply must agree. The first
      // line has nothing to agree with.
      if (lines && lineCode != *code) return Reply::Malformed;
      *code = lineCode;
      if (line.size() == 3 || line[3] == ' ') return Reply::Ok;
    }
    return Reply::Malformed;
  }

 private:
  // A line without its line end (LF or CR LF), at most kSmtpMaxReplyLine
  // bytes with it.
  Reply ReadLine(std::string* line) {
    // Looks in the kept bytes before it receives, since one recv may bring several lines or only
    // part of one.
    for (;;) {
      const size_t lf = pending_.find('\n');
      if (lf != std::string::npos) {
        if (lf + 1 > kSmtpMaxReplyLine) return Reply::Malformed;
        line->assign(pending_, 0, lf > 0 && pending_[lf - 1] == '\r' ? lf - 1 : lf);
        pending_.erase(0, lf + 1);
        return Reply::Ok;
      }
      // With this many bytes and no line end, the line is too long whatever follows, so the buffer
      // stops growing here.
      if (pending_.size() >= kSmtpMaxReplyLine) return Reply::Malformed;
      char buffer[1024];
      const int n = recv(socket_, buffer, int(sizeof buffer), 0);
      if (n <= 0) return Reply::Lost;  // closed, reset or the time bound reached
      pending_.append(buffer, size_t(n));
    }
  }

  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  std::string pending_;
};

// Reads a reply: S_OK with its code, the timeout code when the connection
// fails, `refused` for a reply that is not one.
HRESULT ReadReply(Connection& c, HRESULT refused, int* code) {
  switch (c.Read(code)) {
    case Reply::Ok:
      return S_OK;
    case Reply::Lost:
      return SMTP_E_TIMEOUT;
    default:
      return refused;
  }
}

// `refused` is what a malformed reply becomes. A well-formed reply gives S_OK even when its code
// is a refusal, so the caller must look at `code` as well.
HRESULT Command(Connection& c, const std::string& line, HRESULT refused, int* code) {
  return c.Send(line + "\r\n") ? ReadReply(c, refused, code) : SMTP_E_TIMEOUT;
}

HRESULT Converse(Connection& c, const SmtpDelivery& delivery, const std::string& sender,
                 const std::vector<std::string>& recipients, std::string_view message, SmtpOutcome* outcome) {
  int code = 0;
  HRESULT hr = ReadReply(c, SMTP_E_SESSION, &code);
  if (hr == S_OK && code != 220) hr = SMTP_E_SESSION;
  const std::string helo = delivery.heloName.empty() ? "localhost" : delivery.heloName;
  if (hr == S_OK) hr = Command(c, "EHLO " + helo, SMTP_E_SESSION, &code);
  // Any code but 250 to EHLO leads to HELO, for servers that know only the older greeting.
  if (hr == S_OK && code != 250) hr = Command(c, "HELO " + helo, SMTP_E_SESSION, &code);
  if (hr == S_OK && code != 250) hr = SMTP_E_SESSION;
  if (hr == S_OK) hr = Command(c, "MAIL FROM:<" + sender + ">", SMTP_E_SESSION, &code);
  if (hr == S_OK && code != 250) hr = SMTP_E_SESSION;
  for (size_t i = 0; hr == S_OK && i < recipients.size(); ++i) {
    hr = Command(c, "RCPT TO:<" + recipients[i] + ">", SMTP_E_NO_RECIPIENT, &code);
    // A refused recipient does not end the delivery. The accepted list is filled here, before
    // DATA, so it can hold addresses even when the message itself is refused later; the HRESULT
    // decides.
    if (hr == S_OK) (code == 250 || code == 251 ? outcome->accepted : outcome->refused).push_back(recipients[i]);
  }
  if (hr == S_OK && outcome->accepted.empty()) hr = SMTP_E_NO_RECIPIENT;
  if (hr == S_OK) hr = Command(c, "DATA", SMTP_E_MESSAGE, &code);
  if (hr == S_OK && code != 354) hr = SMTP_E_MESSAGE;
  // Sent without Command, because SmtpDataOf already ends the data with its "." line.
  if (hr == S_OK) hr = c.Send(SmtpDataOf(message)) ? ReadReply(c, SMTP_E_MESSAGE, &code) : SMTP_E_TIMEOUT;
  if (hr == S_OK && code != 250) hr = SMTP_E_MESSAGE;
  // The server has the message, or has refused it: its answer to QUIT
  // changes nothing.
  if (hr != SMTP_E_TIMEOUT) Command(c, "QUIT", S_OK, &code);
  return hr;
}

}  // namespace

// Sets *port even when it answers false; *host is written only on success.
bool ParseSmtpServer(std::string_view server, std::string* host, uint16_t* port) {
  const size_t colon = server.rfind(':');
  *port = kSmtpDefaultPort;
  if (colon != std::string_view::npos) {
    const std::string_view digits = server.substr(colon + 1);
    // Five digits reach at most 99999, so the sum cannot overflow before the range check.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (const char d : digits) {
      if (d < '0' || d > '9') return false;
      value = value * 10 + unsigned(d - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = uint16_t(value);
    server = server.substr(0, colon);
  }
  if (server.empty()) return false;
  for (const char c : server) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  host->assign(server);
  return true;
}

bool SmtpAddress(std::string_view text, std::string* address) {
  const size_t open = text.rfind('<');
  if (open != std::string_view::npos) {
    const size_t close = text.find('>', open);
    // Only blanks may follow the ">": "x <a@b> y" is refused.
    if (close == std::string_view::npos || close + 1 != text.find_last_not_of(' ') + 1) return false;
    text = text.substr(open + 1, close - open - 1);
  } else {
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    text = first == std::string_view::npos ? std::string_view() : text.substr(first, last - first + 1);
  }
  if (text.empty()) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // The address goes into a command line between "<" and ">", so a line break or a bracket in it
    // would change the command.
    if (u <= ' ' || u >= 0x7F || c == '<' || c == '>') return false;
  }
  address->assign(text);
  return true;
}

std::string SmtpDataOf(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  // True from the start, so that a dot opening the message is doubled as well.
  bool lineStart = true;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  // Ends an unfinished last line so that the final "." stands alone: "a" becomes "a", ".", each
  // with CR LF. A message that already ends in a line end gets no extra blank line.
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

HRESULT SmtpSend(const SmtpDelivery& delivery, std::string_view message, SmtpOutcome* outcome) {
  // Cleared before the checks, so an early return leaves no results of an earlier delivery.
  outcome->accepted.clear();
  outcome->refused.clear();
  std::string host, sender;
  uint16_t port = 0;
  // heloName goes into the EHLO line as it is, so a line break in it would start another command.
  if (!ParseSmtpServer(delivery.server, &host, &port) || HasLineBreak(delivery.heloName) ||
      !SmtpAddress(delivery.sender, &sender) || delivery.recipients.empty()) {
    return SMTP_E_SETTINGS;
  }
  std::vector<std::string> recipients;
  for (const std::string& r : delivery.recipients) {
    std::string address;
    // One bad address refuses the whole delivery, before any connection is made.
    if (!SmtpAddress(r, &address)) return SMTP_E_SETTINGS;
    recipients.push_back(address);
  }
  Connection connection;
  if (!connection.Open(host, port)) return SMTP_E_CONNECT;
  return Converse(connection, delivery, sender, recipients, message, outcome);
}
