/*
 * Turns a message's fields into the text that goes on the wire. ComposeMail drives the rest: it
 * folds the recipients, escapes control characters in subject and body, and only then encodes
 * them, the subject through EncodedHeaderText and the body through QuotedPrintable. The sender,
 * the recipients and the message id are copied in unchanged, so the caller must hand them over
 * ready for a header. Nothing here keeps state between calls.
 */
#include "platform/smtp/mime.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "platform/nls/nls.h"
#include "platform/win32/misc.h"

namespace {

// Counts the "=" of a soft break but not the CR LF.
constexpr size_t kQpLine = 76;
// An encoded word "=?utf-8?B?" + base64 + "?=" of at most 75 characters
// holds 60 base64 characters, that is 45 bytes of text.
constexpr size_t kEncodedWordBytes = 45;
constexpr char kHex[] = "0123456789ABCDEF";

// Control characters other than tab count as not ASCII, so a header text that holds one is encoded
// and not written raw.
bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || (static_cast<unsigned char>(c) < 0x20 && c != '\t')) return false;
  }
  return true;
}

std::string Base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, and one more for the NUL that
  // EVP_EncodeBlock writes: 45 bytes need 60 + 1. The resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// Appends one line of text (without its line end) in quoted-printable.
void EncodeLine(std::string_view line, std::string* out) {
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    std::string piece;
    // A blank or tab stays as it is inside the line; as the last character it becomes "=20" or
    // "=09", since mail systems may strip white space at a line end.
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
      piece.assign(1, char(c));
    } else {
      piece = {'=', kHex[c >> 4], kHex[c & 0xF]};
    }
    // Room for the piece and, unless it ends the line, a soft break's "=".
    if (width + piece.size() + (last ? 0 : 1) > kQpLine) {
      // The break goes before the whole piece, so an escape is never cut: after 74 characters,
      // "=C3" would need 74 + 3 + 1 = 78 and moves to the next line.
      out->append("=\r\n");
      width = 0;
    }
    out->append(piece);
    width += piece.size();
  }
}

}  // namespace

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      EncodeLine(text.substr(start), &out);
      break;
    }
    EncodeLine(text.substr(start, end - start), &out);
    out.append("\r\n");
    // CR LF is skipped as one line end; a lone CR or LF counts as one too.
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    if (start == text.size()) break;
  }
  return out;
}

std::string EncodedHeaderText(std::string_view utf8) {
  // Plain text with "=?" in it is encoded as well, or a reader could take it for an encoded word.
  if (IsAscii(utf8) && utf8.find("=?") == std::string_view::npos) return std::string(utf8);
  std::string out;
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = std::min(utf8.size(), start + kEncodedWordBytes);
    // Never end a word inside a character: step back over continuation bytes.
    while (end < utf8.size() && end > start + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // A line that starts with a blank continues the header; readers drop the fold between two
    // encoded words.
    if (!out.empty()) out.append("\r\n ");
    out.append("=?utf-8?B?").append(Base64(utf8.substr(start, end - start))).append("?=");
    start = end;
  }
  return out;
}

std::string MailDate(time_t when) {
  tm parts{};
  gmtime_r(&when, &parts);
  // Fixed English names, because strftime would follow the locale.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[parts.tm_wday % 7], parts.tm_mday,
                kMonths[parts.tm_mon % 12], parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string NewMessageId(std::string_view host) {
  unsigned char random[8] = {};
  if (!RtlGenRandom(random, sizeof random)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    for (size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(now.tv_nsec >> (i * 4));
  }
  std::string id = "<";
  for (const unsigned char b : random) id += {kHex[b >> 4], kHex[b & 0xF]};
  id += '.';
  id += std::to_string(static_cast<long long>(time(nullptr)));
  id += '@';
  std::string name;
  for (const char c : host) {
    // Anything but letters, digits, "-" and "." is dropped, so the host cannot bring "<", ">", "@"
    // or a line break into the id.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (c >= 'A' && c <= 'Z') name += char(c - 'A' + 'a');
    else if (keep) name += c;
  }
  return id + (name.empty() ? "localhost" : name) + ">";
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string ComposeMail(const MailMessage& message) {
  std::string out = "From: " + message.from + "\r\n";
  // Built apart from `out` so that lineStart and size() count from the start of the header.
  std::string to = "To: ";
  size_t lineStart = 0;
  for (size_t i = 0; i < message.to.size(); ++i) {
    if (i) {
      to += ",";
      // Fold before an entry that would make the line, with the comma that
      // follows it, longer than 78.
      const size_t comma = i + 1 < message.to.size() ? 1 : 0;
      if (to.size() - lineStart + 1 + message.to[i].size() + comma > 78) {
        to += "\r\n";
        lineStart = to.size();
      }
      to += " ";
    }
    to += message.to[i];
  }
  out += to + "\r\n";
  // Escaping comes first: it makes a CR printable, so a subject in ASCII stays readable instead of
  // turning into base64.
  out += "Subject: " + EncodedHeaderText(EscapeControls(message.subject, false, true)) + "\r\n";
  out += "Date: " + MailDate(message.date) + "\r\n";
  out += "Message-ID: " + message.messageId + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/plain; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: quoted-printable\r\n";
  out += "\r\n";
  std::string body = QuotedPrintable(EscapeControls(message.body, true, true));
  // The size test keeps size() - 2 from wrapping round on a body shorter than two characters.
  if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) body += "\r\n";
  return out + body;
}
