// The messages of the configuration tool: a table compiled in, keyed by
// language and id, looked up in the language of the user's locale, and the
// one routine that prints them.
#pragma once

#include <cstdarg>
#include <span>
#include <string>

#include "tool/xml/xmltext.h"

// The ids of the messages.
enum QuilletMessage : DWORD {
  MSG_USAGE = 1,
  MSG_UNRECOGNISED_QUALIFIER = 2,
  MSG_COMPLETED = 3,
  MSG_NO_LIBRARY_PATH = 4,
  MSG_NO_XML_PATH = 5,
  MSG_LIBRARY_NOT_LOADED = 6,
  MSG_LIBRARY_NOT_CONVERTED = 7,
  MSG_XML_NOT_SAVED = 8,
  MSG_XML_NOT_LOADED = 9,
  MSG_NOT_PREPARED = 10,
  MSG_NOT_IMPORTED = 11,
  MSG_LIBRARY_NOT_SAVED = 12,
  MSG_DOWNLOAD_FAILED = 13,
  MSG_DOWNLOAD_FAILED_CODE = 14,
  MSG_DOWNLOAD_SUCCEEDED = 15,
  MSG_DOWNLOADING = 16,
  MSG_PARENTS_FAILED = 17,
  MSG_PACKAGES_FAILED = 18,
  MSG_CIDS_FAILED = 19,
  MSG_NOTIFICATIONS_FAILED = 20,
  MSG_GLOBAL_FAILED = 21,
  MSG_SCHEDULES_FAILED = 22,
  MSG_UNKNOWN_SCHEDULE_SET = 23,
  MSG_SCHEDULE_NOT_ACTIVATED = 24,
  MSG_ACCOUNT_NOT_IMPORTED = 25,
  MSG_IMPORTED = 26,
  MSG_LIBRARY_UPDATE_SCHEDULE = 27,
  MSG_NO_EMAIL_SETTINGS = 28,
  MSG_NO_NETMSG_SETTINGS = 29,
  MSG_NO_EVENTLOG_SETTINGS = 30,
  MSG_WRONG_LIBRARY_FORMAT = 31,
  MSG_CHECKING_PARENT = 104,
  MSG_PARENT_ACCESSIBLE = 105,
  MSG_PARENT_NOT_ACCESSIBLE = 106,
  // The tool's own.
  MSG_PASSPHRASE_PROMPT = 200,
  MSG_PASSPHRASE_AGAIN = 201,
  MSG_PASSWORDS_LEFT_OUT = 202,
  MSG_PROGRESS = 203,
  MSG_PASSPHRASES_DIFFER = 205,
  MSG_XML_WRITABLE_BY_OTHERS = 206,
  MSG_PASSPHRASE_TOO_LONG = 207,
};

// One text of the table: a printf format.
struct MessageText {
  WORD language;
  DWORD id;
  const char* text;
};

// The language of the tool's texts, English (United States).
constexpr WORD kQuilletLanguage = 0x0409;
constexpr WORD PrimaryLanguageOf(WORD language) { return WORD(language & 0x3FF); }

// The tool's table.
std::span<const MessageText> QuilletMessages();

// The text of an id in a table: the exact language first, then the first
// text of the same primary language, then English (United States); null
// when the table has none of them.
const char* FindMessage(std::span<const MessageText> table, WORD language, DWORD id);

// The language of the messages: the locale named by LC_ALL, LC_MESSAGES or
// LANG (the first that is set and not empty).
WORD MessageLanguageFromEnvironment();

// Prints the tool's messages in one language to a sink (standard output
// unless a test takes them). A message is printed as a line: a text that
// does not end in a line break is given one.
class CMessages {
 public:
  explicit CMessages(XmlMessageSink sink = XmlStandardOutput(), WORD language = MessageLanguageFromEnvironment());

  // The text itself, with its printf arguments; empty for an unknown id.
  std::string Format(DWORD id, ...) const;
  // Prints the message and answers status, so that a caller prints and
  // returns in one step.
  HRESULT Print(HRESULT status, DWORD id, ...) const;
  // The same without a status.
  void Show(DWORD id, ...) const;
  const XmlMessageSink& Sink() const { return sink_; }
  WORD Language() const { return language_; }

 private:
  std::string FormatList(DWORD id, va_list arguments) const;
  void Emit(std::string text) const;

  XmlMessageSink sink_;
  WORD language_;
};
