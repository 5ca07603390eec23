// The texts of event-log entries, from the message files their sources
// registered.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/eventlog/eventlogreader.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/win32/libloader.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"

namespace {

// Counted in bytes, as RegQueryValueExW reports sizes, so at most 16384 UTF-16 units. A larger
// value counts as naming no file.
constexpr DWORD kMaxFileListBytes = 32768;

// The files that a source's value names, as ANSI paths; none when the
// source or the value is missing.
std::vector<std::string> MessageFiles(const std::string& source, const char16_t* value) {
  std::vector<std::string> files;
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
  std::u16string wideSource;
  // An empty name would leave the path at the Application key itself, whose values belong to no
  // single source.
  if (source.empty() || !Utf8ToUtf16(source, &wideSource)) return files;
  key += wideSource;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return files;
  DWORD type = 0, size = 0;
  std::u16string list;
  if (RegQueryValueExW(handle, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size <= kMaxFileListBytes) {
    // One unit more than the reported size, zero-filled, so the text ends in a NUL even when the
    // stored value has none: 10 bytes give 6 units. A value that grew since the first query no
    // longer fits `size`; that query fails and the list stays empty.
    list.resize(size / 2 + 1);
    if (RegQueryValueExW(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(list.data()), &size) !=
        ERROR_SUCCESS) {
      list.clear();
    }
    list.resize(std::char_traits<char16_t>::length(list.c_str()));
  }
  RegCloseKey(handle);
  size_t start = 0;
  // The last piece ends at list.size(), so start becomes size + 1 and the loop stops: for "a;b"
  // the pieces start at 0 and 2, then start is 4. An empty list makes one pass with an empty path,
  // which is skipped.
  while (start <= list.size()) {
    size_t end = list.find(u';', start);
    if (end == std::u16string::npos) end = list.size();
    const std::u16string path = list.substr(start, end - start);
    BOOL lossy = FALSE;
    // n includes the terminating NUL, so a usable path has n > 1. A path that the ANSI page cannot
    // hold is skipped, since a substituted character would name a different file.
    const int n = path.empty() ? 0 : WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (n > 1 && !lossy) {
      std::string narrow(size_t(n), '\0');
      WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), n, nullptr, nullptr);
      narrow.pop_back();
      files.push_back(std::move(narrow));
    }
    start = end + 1;
  }
  return files;
}

// The message `id` of the first file that holds it, formatted with the
// inserts (or with inserts left as they are when `inserts` is null).
bool FormatFromFiles(const std::vector<std::string>& files, DWORD id, const std::vector<std::string>* inserts,
                     std::string* text) {
  std::vector<const char*> arguments;
  if (inserts) {
    for (const std::string& s : *inserts) arguments.push_back(s.c_str());
  }
  arguments.push_back(nullptr);  // the end of the inserts
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                      (inserts ? FORMAT_MESSAGE_ARGUMENT_ARRAY : FORMAT_MESSAGE_IGNORE_INSERTS);
  for (const std::string& file : files) {
    // Mapped as data, so none of the file's code runs.
    HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) continue;
    char* buffer = nullptr;
    va_list* list = inserts ? reinterpret_cast<va_list*>(const_cast<char**>(arguments.data())) : nullptr;
    // With these flags the call stores a buffer of its own through &buffer, to be released with
    // LocalFree, and reads the last parameter as an array of pointers. A length of 0 means no
    // message here, and the next file is tried.
    const DWORD length = FormatMessageA(flags, module, id, 0, reinterpret_cast<LPSTR>(&buffer), 0, list);
    FreeLibrary(module);
    if (length) {
      text->assign(buffer, length);
      LocalFree(buffer);
      return true;
    }
  }
  return false;
}

}  // namespace

bool EventLogMessageText(const EventLogEntry& entry, std::string* text) {
  if (FormatFromFiles(MessageFiles(entry.source, u"EventMessageFile"), entry.eventId, &entry.strings, text)) {
    return true;
  }
  char head[64];
  std::snprintf(head, sizeof head, "The description of event 0x%08x", unsigned(entry.eventId));
  *text = std::string(head) + " of source \"" + entry.source + "\" cannot be found.";
  if (!entry.strings.empty()) {
    *text += " The entry holds:";
    for (const std::string& s : entry.strings) *text += " \"" + s + "\"";
  }
  return false;
}

std::string EventLogCategoryName(const EventLogEntry& entry) {
  if (entry.category == 0) return "None";
  std::string name;
  // The category number is itself the message id in the category file. No inserts belong to it,
  // hence the null.
  if (!FormatFromFiles(MessageFiles(entry.source, u"CategoryMessageFile"), entry.category, nullptr, &name)) {
    name = '(';
    name += std::to_string(entry.category);
    name += ')';
    return name;
  }
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}
