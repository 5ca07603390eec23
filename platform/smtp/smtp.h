// A small SMTP client (RFC 5321): one message to its recipients over one
// plain connection, every connect, send and receive bounded by the socket
// layer's timeout setting ("HttpTimeout").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types/hresult.h"

// The outcomes of a delivery.
constexpr HRESULT SMTP_E_CONNECT = MakeHr(0x88880001u);       // cannot connect
constexpr HRESULT SMTP_E_SESSION = MakeHr(0x88880002u);       // greeting, EHLO/HELO or MAIL refused
constexpr HRESULT SMTP_E_NO_RECIPIENT = MakeHr(0x88880003u);  // no recipient accepted
constexpr HRESULT SMTP_E_MESSAGE = MakeHr(0x88880004u);       // DATA refused
constexpr HRESULT SMTP_E_TIMEOUT = MakeHr(0x88880005u);       // timeout or connection lost
constexpr HRESULT SMTP_E_SETTINGS = MakeHr(0x88880006u);      // incomplete settings, a line break in a header

// The bounds of a reply: each line, its CR LF included, and the lines of
// one multi-line reply.
constexpr size_t kSmtpMaxReplyLine = 4096;
constexpr size_t kSmtpMaxReplyLines = 100;
constexpr uint16_t kSmtpDefaultPort = 25;

struct SmtpDelivery {
  std::string server;                   // "host" or "host:port"
  std::string heloName;                 // this computer's name
  std::string sender;                   // "address" or "Name <address>"
  std::vector<std::string> recipients;  // each as the sender
};

struct SmtpOutcome {
  std::vector<std::string> accepted;  // the addresses the server took
  std::vector<std::string> refused;
};

// The host and port of a "Server" setting: port 25 when none is given;
// false for an empty host or a port that is not 1-65535.
bool ParseSmtpServer(std::string_view server, std::string* host, uint16_t* port);

// The address of "Name <address>" or of a bare address; false when it is
// empty or holds a blank, a control character, "<" or ">" or a non-ASCII
// byte.
bool SmtpAddress(std::string_view text, std::string* address);

// The DATA part of a message: every line end made CR LF, a line that starts
// with "." given one more, and the final "." line.
std::string SmtpDataOf(std::string_view message);

// Delivers `message` (the whole Internet message) through the conversation
// greeting, EHLO (HELO when EHLO is refused), MAIL FROM, one RCPT TO for
// each recipient, DATA and QUIT. S_OK when the server took the message for
// at least one recipient; otherwise one of the SMTP_E codes above. Nothing
// is sent when the settings are incomplete (SMTP_E_SETTINGS).
HRESULT SmtpSend(const SmtpDelivery& delivery, std::string_view message, SmtpOutcome* outcome);
