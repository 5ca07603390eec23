// Reading the computer's event log (eventlog.h), for the event viewer, the
// tests and the console's log view, and the texts of its entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/wintypes.h"

struct EventLogEntry {
  uint64_t record = 0;
  int64_t generated = 0;  // seconds since 1970, UTC
  int64_t written = 0;
  std::string source;
  WORD category = 0;
  DWORD eventId = 0;
  WORD type = 0;
  std::string computer;
  std::string user;
  std::vector<std::string> strings;  // UTF-8
  std::string data;
};

// A stored entry that does not hold what an entry holds.
constexpr DWORD ERROR_EVENTLOG_FILE_CORRUPT = 1500;

// The entries with record numbers from `firstRecord` on, oldest first, at
// most `limit` of them. An entry whose stored form is damaged ends the read
// with ERROR_EVENTLOG_FILE_CORRUPT. A log that does not exist yet holds no
// entry. 0 or the error.
DWORD EventLogRead(uint64_t firstRecord, size_t limit, std::vector<EventLogEntry>* entries);
// The number of entries and the newest record number (0 when none).
DWORD EventLogCount(uint64_t* count, uint64_t* newestRecord);

// "Error", "Warning", "Information", "Success", "Audit Success",
// "Audit Failure", or "Type <n>".
std::string EventTypeName(WORD type);

// The entry's text: the message of its event id in the source's
// "EventMessageFile" (several files separated by ";") under HKLM
// "SYSTEM\CurrentControlSet\Services\EventLog\Application\<source>", with its strings
// as inserts, its line ends kept. When no file holds the id, a text that
// says so and lists the strings. Answers whether the message was found.
bool EventLogMessageText(const EventLogEntry& entry, std::string* text);
// The name of the entry's category from the source's
// "CategoryMessageFile", its final line end removed; "None" for 0 and the
// number in parentheses when no file holds it.
std::string EventLogCategoryName(const EventLogEntry& entry);
