// The computer's event log: event sources report entries, readers list them.
//
// Entries live in one SQLite database, <root>/eventlog/Application.db (WAL
// mode, busy timeout; a private store: mode 0600 in a directory of 0700),
// one transaction per entry. A process that cannot open it reports through
// the host daemon, which writes for any local account. Each entry keeps its
// record number (counting up from 1, never reused), the times it was
// generated and written (seconds since 1970, UTC), the source, category,
// the full 32-bit event id, type, computer, user (the SID's text form, or
// empty), its insertion strings (UTF-8) and its binary data. The log keeps
// the newest entries only: the setting "MaxEntries" (REG_DWORD under HKLM
// "SYSTEM\CurrentControlSet\Services\EventLog\Application", read when a
// source is registered; 100 000 when missing or 0) bounds it, and each
// report drops the oldest entries past it.
//
// Each entry is also sent to the system log, with its formatted text, when
// the system log's socket (/dev/log, or the socket that TARNHOLD_SYSLOG
// names) takes datagrams; without it the copy is lost and the entry is
// still written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/securityapi.h"
#include "platform/win32/wintypes.h"

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// The bounds of one report.
constexpr WORD kEventLogMaxStrings = 256;
constexpr size_t kEventLogMaxStringLength = 32766;  // characters (UTF-16 units) of one string
constexpr DWORD kEventLogMaxData = 65536;           // bytes of binary data
constexpr size_t kEventLogMaxSourceName = 256;

// A handle for reporting under `source` on `server` (null, empty or this
// computer's name, with or without "\\"; another computer gives null and
// ERROR_BAD_NETPATH). The source need not be registered; its message files
// are looked up when an entry is formatted. An empty source, one over
// kEventLogMaxSourceName characters or with a backslash gives
// ERROR_INVALID_PARAMETER. A log that cannot be opened gives its error.
WINBASEAPI HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);
WINBASEAPI HANDLE RegisterEventSourceW(LPCWSTR server, LPCWSTR source);
// FALSE with ERROR_INVALID_HANDLE for a handle these calls did not give.
WINBASEAPI BOOL DeregisterEventSource(HANDLE eventLog);

// Writes one entry. ERROR_INVALID_HANDLE for an unknown handle;
// ERROR_INVALID_PARAMETER for a type other than the six above, more than
// kEventLogMaxStrings strings, a null or over-long string, a null strings
// array with a count, a user SID that is not valid, or binary data over
// kEventLogMaxData (or null with a size). The A form converts its strings
// through the ANSI code page; the W form keeps every character (a lone
// surrogate becomes U+FFFD).
WINBASEAPI BOOL ReportEventA(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                             DWORD dataSize, LPCSTR* strings, LPVOID rawData);
WINBASEAPI BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid, WORD numStrings,
                             DWORD dataSize, LPCWSTR* strings, LPVOID rawData);

// The log of this computer through its host daemon (the provider of the host
// link library, platform/win32/hostlink.h): one entry as a report makes it,
// the strings in UTF-8, the user SID in its text form or empty.
struct EventLogRemote {
  virtual DWORD Report(const std::string& source, WORD type, WORD category, DWORD eventId, const std::string& userSid,
                       const std::vector<std::string>& strings, const std::string& data) = 0;

 protected:
  ~EventLogRemote() = default;
};

// Writes one entry into this computer's log as a report of `source` would:
// what the host daemon does with a report it takes. The same bounds as
// ReportEvent; 0 or the Win32 error.
DWORD EventLogWrite(const std::string& source, WORD type, WORD category, DWORD eventId, const std::string& userSid,
                    const std::vector<std::string>& strings, const std::string& data);
