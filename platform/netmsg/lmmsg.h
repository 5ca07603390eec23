// Network messages to the users of this computer: NetMessageBufferSend
// delivers a text to a recipient's message spool, and the spool's reader
// stands in for the messenger's pop-up (the netmsg tool).
//
// The spool of a recipient is the directory <root>/netmsg/<NAME>/, NAME the
// recipient's name in upper case. Each message is one file, written under a
// temporary name and then renamed, so a reader never sees half a message:
//   From: <sender>\n To: <NAME>\n Date: <YYYY-MM-DDTHH:MM:SSZ, UTC>\n \n <text, UTF-8>
// Its name, "<20-digit nanoseconds since 1970>-<process>-<sequence>.msg",
// orders the messages oldest first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/netapi/lmshare.h"

constexpr NET_API_STATUS NERR_NameNotFound = 2273;

// The longest text a message may carry, in bytes of its UTF-16 form.
constexpr DWORD kNetMessageMaxBytes = 1u << 20;
// The longest recipient name.
constexpr size_t kNetMessageMaxName = 64;

// Delivers `buffer` (UTF-16 text of `bufferLength` bytes; NULs at its end are
// dropped) to `messageName` on `serverName`: null, empty or this computer's
// name (with or without the leading "\\"), or another computer, whose host
// daemon takes it into that computer's spool (ERROR_BAD_NETPATH when it
// cannot be reached); this computer's daemon delivers for a process that
// cannot write the spool itself. `fromName` null or empty sends as this
// computer.
// A recipient must be 1-64 letters, digits or "-_.$", and neither "." nor
// "..": anything else gives NERR_NameNotFound. A null buffer, an odd length,
// a text over kNetMessageMaxBytes or a sender name with a control character
// give ERROR_INVALID_PARAMETER; a spool that cannot be written its Win32
// error. NERR_Success when the message is in the spool.
NETAPI NET_API_STATUS NetMessageBufferSend(LPCWSTR serverName, LPCWSTR messageName, LPCWSTR fromName, LPBYTE buffer,
                                           DWORD bufferLength);

// A recipient's spool name: the name in upper case; false when it is not
// one that NetMessageBufferSend accepts.
bool NetMessageSpoolName(std::u16string_view name, std::string* spoolName);

struct SpooledNetMessage {
  std::string from;
  std::string to;
  std::string date;
  std::string text;  // UTF-8
};

// The messages in a recipient's spool, oldest first; `take` removes each one
// read. A file that is not a message of the spool's form is passed over and
// counted in *skipped (when given). 0, NERR_NameNotFound for a name that is
// not valid, or the Win32 error of a spool that cannot be read; a spool that
// does not exist yet holds no message.
DWORD NetMessageSpoolRead(std::u16string_view recipient, bool take, std::vector<SpooledNetMessage>* messages,
                          size_t* skipped = nullptr);

// Delivers a message into this computer's spool (what NetMessageBufferSend
// and the host daemon do with a message); the same checks as above.
NET_API_STATUS NetMessageDeliver(std::u16string_view messageName, std::u16string_view from, std::u16string_view text);

// A message to a computer's host daemon (the provider of the host link
// library, platform/win32/hostlink.h); server null for this computer's.
struct NetMessageRemote {
  virtual NET_API_STATUS Send(const char16_t* server, std::u16string_view recipient, std::u16string_view from,
                              std::u16string_view text) = 0;

 protected:
  ~NetMessageRemote() = default;
};
