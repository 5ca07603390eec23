// The three alert senders.
#include "alerts/senders.h"

#include <ctime>

#include "platform/eventlog/eventlog.h"
#include "platform/netmsg/lmmsg.h"
#include "platform/nls/nls.h"
#include "platform/smtp/mime.h"
#include "platform/win32/paths.h"

namespace {

// The length comes from the BSTR itself, so embedded NULs are kept. The view borrows the
// characters and is valid only while the BSTR lives.
std::u16string_view TextOf(BSTR text) { return std::u16string_view(text, SysStringLen(text)); }

// A header text of the settings: printable ASCII only, so that nothing
// but what was configured reaches the headers.
bool AsciiHeaderText(std::u16string_view text, std::string* out) {
  out->clear();
  for (const char16_t c : text) {
    // Refusing the whole text, rather than replacing the character, keeps an address from being
    // altered silently; below 0x80 the cast to char is exact.
    if (c >= 0x80) return false;
    out->push_back(char(c));
  }
  return true;
}

HRESULT NetMessageResult(NET_API_STATUS status) {
  switch (status) {
    case NERR_Success:
      return S_OK;
    case NERR_NameNotFound:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_PARAMETER:
      return NETMSG_E_RECIPIENT;
    default:
      return NETMSG_E_SPOOL;
  }
}

// The thread's last error as a failure.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK, so a failed call that left no error code would otherwise be
  // reported as a success.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

std::vector<std::u16string> SplitAlertText(std::u16string_view text, DWORD* eventId) {
  std::vector<std::u16string> pieces;
  // An empty text takes this path too and gives one empty piece, so an event has at least one
  // string.
  if (text.size() <= kAlertPieceLength) {
    pieces.emplace_back(text);
    *eventId = EV_ALERT_TEXT;
    return pieces;
  }
  // With 70000 characters the pieces hold 32766, 32766 and 4468. With 100000 the third is full as
  // well, and the last 1702 characters are left out.
  for (size_t start = 0; start < text.size() && pieces.size() < 3; start += kAlertPieceLength) {
    pieces.emplace_back(text.substr(start, kAlertPieceLength));
  }
  *eventId = pieces.size() == 2 ? EV_ALERT_TEXT_TWO_PIECES : EV_ALERT_TEXT_THREE_PIECES;
  return pieces;
}

HRESULT CVeskMailSender::SendAlert(BSTR message, LONG type, LONG, BSTR application) {
  if (!message || !application) return E_POINTER;
  return ComGuard([&] {
    // For the application "Vesk Library" and VESK_ERROR the subject is "Vesk Library: Error". The
    // category does not appear in the mail.
    return Mail(settings_.server, settings_.sender, settings_.recipients,
                Utf16ToUtf8Replacing(TextOf(application)) + ": " + LevelWords(type),
                Utf16ToUtf8Replacing(TextOf(message)));
  });
}

HRESULT CVeskMailSender::SendTestMail(BSTR server, BSTR sender, BSTR recipient) {
  if (!server || !sender || !recipient) return E_POINTER;
  return ComGuard([&] {
    return Mail(std::u16string(TextOf(server)), std::u16string(TextOf(sender)), {std::u16string(TextOf(recipient))},
                kTestMailSubject, kTestMailBody);
  });
}

HRESULT CVeskMailSender::Mail(const std::u16string& server, const std::u16string& sender,
                              const std::vector<std::u16string>& recipients, const std::string& subject,
                              const std::string& body) {
  SmtpDelivery delivery;
  MailMessage mail;
  // A CR or LF inside a header value would end that header and start another, so the texts are
  // checked before the message is composed.
  if (!AsciiHeaderText(sender, &mail.from) || !AsciiHeaderText(server, &delivery.server) || HasLineBreak(mail.from)) {
    return SMTP_E_SETTINGS;
  }
  for (const std::u16string& r : recipients) {
    std::string recipient;
    if (!AsciiHeaderText(r, &recipient) || HasLineBreak(recipient)) return SMTP_E_SETTINGS;
    mail.to.push_back(recipient);
  }
  mail.subject = subject;
  if (HasLineBreak(mail.subject)) return SMTP_E_SETTINGS;
  delivery.heloName = ThisComputerNameA();
  delivery.sender = mail.from;
  delivery.recipients = mail.to;
  mail.body = body;
  mail.date = time(nullptr);
  // The id is built from heloName, which must therefore be set by now.
  mail.messageId = NewMessageId(delivery.heloName);
  SmtpOutcome outcome;
  return SmtpSend(delivery, ComposeMail(mail), &outcome);
}

HRESULT CVeskNetMessageSender::SendAlert(BSTR message, LONG, LONG, BSTR application) {
  if (!message || !application) return E_POINTER;
  if (settings_.recipients.empty()) return SMTP_E_SETTINGS;
  const std::u16string_view text = TextOf(message);
  // The limit is in bytes and the text in two-byte characters, hence the half. A text too long is
  // refused before the first send, and the mapping above turns the code into NETMSG_E_RECIPIENT.
  if (text.size() > kNetMessageMaxBytes / 2) return NetMessageResult(ERROR_INVALID_PARAMETER);
  HRESULT first = S_OK;
  bool delivered = false;
  for (const std::u16string& recipient : settings_.recipients) {
    // The null server name means this computer. The length is passed in bytes: five characters are
    // 10.
    const HRESULT hr = NetMessageResult(NetMessageBufferSend(
        nullptr, recipient.c_str(), nullptr, reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.data())),
        DWORD(text.size() * sizeof(char16_t))));
    if (SUCCEEDED(hr)) {
      // One delivery outweighs the failures around it. If none succeeds, the earliest failure is
      // returned, so NETMSG_E_RECIPIENT followed by NETMSG_E_SPOOL gives NETMSG_E_RECIPIENT.
      delivered = true;
    } else if (first == S_OK) {
      first = hr;
    }
  }
  return delivered ? S_OK : first;
}

HRESULT CVeskEventLogger::SendAlert(BSTR message, LONG type, LONG category, BSTR application) {
  if (!message || !application) return E_POINTER;
  // The event log takes the category as a WORD; without this test 65537 would be logged as
  // category 1.
  if (category < 0 || category > 0xFFFF) return E_INVALIDARG;
  return ComGuard([&] {
    DWORD eventId = 0;
    const std::vector<std::u16string> pieces = SplitAlertText(TextOf(message), &eventId);
    std::vector<const WCHAR*> strings;
    // The pointers refer to the buffers in pieces, which must stay unchanged and alive until
    // ReportEventW returns.
    for (const std::u16string& piece : pieces) strings.push_back(piece.c_str());
    const std::u16string source(TextOf(application));
    HANDLE log = RegisterEventSourceW(nullptr, source.c_str());
    if (!log) return LastErrorResult();
    const WORD eventType = type == VESK_ERROR     ? EVENTLOG_ERROR_TYPE
                           : type == VESK_WARNING ? EVENTLOG_WARNING_TYPE
                                                  : EVENTLOG_INFORMATION_TYPE;
    HRESULT hr = S_OK;
    if (!ReportEventW(log, eventType, WORD(category), eventId, nullptr, WORD(strings.size()), 0, strings.data(),
                      nullptr)) {
      // The error is taken before DeregisterEventSource, which may overwrite the thread's last
      // error.
      hr = LastErrorResult();
    }
    DeregisterEventSource(log);
    return hr;
  });
}
