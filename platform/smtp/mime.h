// The Internet message form of a plain-text mail: headers, RFC 2047 encoded
// words for header texts that are not ASCII, and a UTF-8 body in
// quoted-printable. Every line of the result ends with CR LF.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

struct MailMessage {
  std::string from;             // the From header as it stands (ASCII)
  std::vector<std::string> to;  // one To entry each (ASCII)
  std::string subject;          // UTF-8
  std::string body;             // UTF-8; its lines end in LF or CR LF
  time_t date = 0;              // UTC
  std::string messageId;        // "<...@...>"
};

// The quoted-printable form (RFC 2045): line ends become hard CR LF breaks,
// lines are at most 76 characters (soft breaks "=" CR LF), and "=", bytes
// outside the printable ASCII range and a blank or tab before a line end
// are written as "=XX".
std::string QuotedPrintable(std::string_view text);

// A header text as it goes on the wire: ASCII text without "=?" as it
// stands; anything else as encoded words "=?utf-8?B?...?=" of at most 75
// characters each, folded onto lines of their own, never splitting a
// character.
std::string EncodedHeaderText(std::string_view utf8);

// The date in the form of RFC 5322, in UTC: "Tue, 01 Feb 2022 03:04:05 +0000".
std::string MailDate(time_t when);

// A new message id for a mail sent from `host`: "<random.time@host>".
std::string NewMessageId(std::string_view host);

// True when the text holds a CR or an LF.
bool HasLineBreak(std::string_view text);

// The whole message: From, To, Subject, Date, Message-ID, MIME-Version,
// Content-Type "text/plain; charset=utf-8", Content-Transfer-Encoding
// "quoted-printable", a blank line and the body. The subject and the body
// are shown as they are: their control characters escaped (EscapeControls),
// but for the body's line breaks and tabs, so that no text of theirs can
// start a header line or steer the reader's terminal.
std::string ComposeMail(const MailMessage& message);
