#include "tool/config/messages.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/nls/nls.h"

namespace {

constexpr char kUsage[] =
    "NORVAL imports and exports Vesk Library configuration settings and downloads updates from the parent "
    "library.\n"
    "Version 1.1\n"
    "\n"
    "NORVAL \"Import\"|\"Export\"|\"Update\" [LIBUNCPATH] [XMLFILEPATH]\n"
    "\n"
    "  Import   Imports the configuration settings from the file at XMLFILEPATH into the\n"
    "           Vesk Library at LIBUNCPATH.\n"
    "  Export   Exports the configuration settings of the Vesk Library at LIBUNCPATH to the\n"
    "           file at XMLFILEPATH.\n"
    "  Update   Downloads updates to the Vesk Library at LIBUNCPATH from its parent library.\n"
    "\n"
    "Values on exit - ERRORLEVEL:\n"
    "  0 - Success\n"
    "  >0 - Other error value\n"
    "\n"
    "Example:\n"
    "  NORVAL Export \"\\\\LIBSRV\\VeltraVesk\\\" C:\\Config.xml\n";

constexpr MessageText kMessages[] = {
    {kQuilletLanguage, MSG_USAGE, kUsage},
    {kQuilletLanguage, MSG_UNRECOGNISED_QUALIFIER, "\nUnrecognised command-line qualifier: %s.\n\n"},
    {kQuilletLanguage, MSG_COMPLETED, "Norval successfully completed the command."},
    {kQuilletLanguage, MSG_NO_LIBRARY_PATH, "\nLibrary path not specified.\n\n"},
    {kQuilletLanguage, MSG_NO_XML_PATH, "\nXML file path not specified.\n\n"},
    {kQuilletLanguage, MSG_LIBRARY_NOT_LOADED, "Failed to load the Vesk Library database file.\n\n"},
    {kQuilletLanguage, MSG_LIBRARY_NOT_CONVERTED, "Failed to convert Vesk Library database.\n\n"},
    {kQuilletLanguage, MSG_XML_NOT_SAVED, "Failed to save XML file.\n\n"},
    {kQuilletLanguage, MSG_XML_NOT_LOADED, "Failed to load the XML configuration file.\n\n"},
    {kQuilletLanguage, MSG_NOT_PREPARED, "Failed to prepare the Vesk Library database for import.\n\n"},
    {kQuilletLanguage, MSG_NOT_IMPORTED, "Failed to import XML configuraton to the Vesk Library database.\n\n"},
    {kQuilletLanguage, MSG_LIBRARY_NOT_SAVED, "Failed to save the Vesk Library database.\n\n"},
    {kQuilletLanguage, MSG_DOWNLOAD_FAILED, "Failed to download updates from parent\n"},
    {kQuilletLanguage, MSG_DOWNLOAD_FAILED_CODE, "Download failed: 0x%08X.\n"},
    {kQuilletLanguage, MSG_DOWNLOAD_SUCCEEDED, "Download succeeded.\n"},
    {kQuilletLanguage, MSG_DOWNLOADING, "Downloading updates from parent...\n"},
    {kQuilletLanguage, MSG_PARENTS_FAILED, "Failed to process parent library settings.\n"},
    {kQuilletLanguage, MSG_PACKAGES_FAILED, "Failed to process package configuration.\n"},
    {kQuilletLanguage, MSG_CIDS_FAILED, "Failed to process CID configuration.\n"},
    {kQuilletLanguage, MSG_NOTIFICATIONS_FAILED, "Failed to process notification configuration.\n"},
    {kQuilletLanguage, MSG_GLOBAL_FAILED, "Failed to process global library settings.\n"},
    {kQuilletLanguage, MSG_SCHEDULES_FAILED, "Failed to process schedule settings.\n"},
    {kQuilletLanguage, MSG_UNKNOWN_SCHEDULE_SET, "Unrecognised schedule guid specified in XML.\n"},
    {kQuilletLanguage, MSG_SCHEDULE_NOT_ACTIVATED, "Specified schedule in XML was not activated."},
    {kQuilletLanguage, MSG_ACCOUNT_NOT_IMPORTED, "Account details for %s where not imported."},
    {kQuilletLanguage, MSG_IMPORTED, "Imported"},
    {kQuilletLanguage, MSG_LIBRARY_UPDATE_SCHEDULE, "Library update schedule"},
    {kQuilletLanguage, MSG_NO_EMAIL_SETTINGS, "Email smtp configuration not found on %s. It will not be exported.\n"},
    {kQuilletLanguage, MSG_NO_NETMSG_SETTINGS,
     "Network messaging configuration not found on %s. It will not be exported.\n"},
    {kQuilletLanguage, MSG_NO_EVENTLOG_SETTINGS, "Eventlog configuration not found on %s. It will not be exported.\n"},
    {kQuilletLanguage, MSG_WRONG_LIBRARY_FORMAT, "Norval can only import configuration to Vesk Library 1.1.\n"},
    {kQuilletLanguage, MSG_CHECKING_PARENT, "Checking that parent is accessible...\n"},
    {kQuilletLanguage, MSG_PARENT_ACCESSIBLE, "Parent is accessible.\n"},
    {kQuilletLanguage, MSG_PARENT_NOT_ACCESSIBLE, "Parent could not be accessed 0x%08X.\n"},
    {kQuilletLanguage, MSG_PASSPHRASE_PROMPT, "Passphrase for the account passwords: "},
    {kQuilletLanguage, MSG_PASSPHRASE_AGAIN, "The same passphrase again: "},
    {kQuilletLanguage, MSG_PASSWORDS_LEFT_OUT, "Account passwords were left out of the file.\n"},
    {kQuilletLanguage, MSG_PROGRESS, "%d%% %s\n"},
    {kQuilletLanguage, MSG_PASSPHRASES_DIFFER, "The two passphrases differ.\n"},
    {kQuilletLanguage, MSG_XML_WRITABLE_BY_OTHERS, "Accounts other than its owner may change the file %s.\n"},
    {kQuilletLanguage, MSG_PASSPHRASE_TOO_LONG, "The passphrase is longer than 1024 bytes.\n"},
};

}  // namespace

std::span<const MessageText> QuilletMessages() { return kMessages; }

const char* FindMessage(std::span<const MessageText> table, WORD language, DWORD id) {
  const MessageText* primary = nullptr;
  const MessageText* english = nullptr;
  for (const MessageText& row : table) {
    if (row.id != id) continue;
    if (row.language == language) return row.text;
    if (!primary && PrimaryLanguageOf(row.language) == PrimaryLanguageOf(language)) primary = &row;
    if (!english && row.language == kQuilletLanguage) english = &row;
  }
  if (primary) return primary->text;
  return english ? english->text : nullptr;
}

WORD MessageLanguageFromEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return WORD(LocaleIdOfName(value) & 0xFFFF);
  }
  return kQuilletLanguage;
}

CMessages::CMessages(XmlMessageSink sink, WORD language) : sink_(std::move(sink)), language_(language) {}

std::string CMessages::FormatList(DWORD id, va_list arguments) const {
  const char* text = FindMessage(QuilletMessages(), language_, id);
  if (!text) return {};
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, text, arguments);
  std::string out;
  if (length > 0) {
    std::vector<char> buffer(size_t(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), text, again);
    out.assign(buffer.data(), size_t(length));
  }
  va_end(again);
  return out;
}

std::string CMessages::Format(DWORD id, ...) const {
  va_list arguments;
  va_start(arguments, id);
  std::string text = FormatList(id, arguments);
  va_end(arguments);
  return text;
}

void CMessages::Emit(std::string text) const {
  if (text.empty() || !sink_) return;
  if (text.back() != '\n') text += '\n';
  sink_(text);
}

HRESULT CMessages::Print(HRESULT status, DWORD id, ...) const {
  va_list arguments;
  va_start(arguments, id);
  Emit(FormatList(id, arguments));
  va_end(arguments);
  return status;
}

void CMessages::Show(DWORD id, ...) const {
  va_list arguments;
  va_start(arguments, id);
  Emit(FormatList(id, arguments));
  va_end(arguments);
}
