// Message texts: the system's own, and those of the modules' message tables, with their inserts.
#include "platform/win32/message.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/datafile.h"
#include "platform/win32/internal.h"
#include "platform/win32/misc.h"

using namespace win32_internal;

namespace {

struct SystemText {
  DWORD code;
  const char* text;
};

// Sorted by code.
constexpr SystemText kSystemTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {13, "The data is invalid.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {50, "The request is not supported.\r\n"},
    {53, "The network path was not found.\r\n"},
    {66, "The network resource type is not correct.\r\n"},
    {67, "The network name cannot be found.\r\n"},
    {80, "The file exists.\r\n"},
    {86, "The specified network password is not correct.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {1053, "The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, "An instance of the service is already running.\r\n"},
    {1058, "The service cannot be started because it is disabled.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1066, "The service has returned a service-specific error code.\r\n"},
    {1067, "The process terminated unexpectedly.\r\n"},
    {1069, "The service did not start due to a logon failure.\r\n"},
    {1073, "The specified service already exists.\r\n"},
    {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1168, "Element not found.\r\n"},
    {1200, "The specified device name is invalid.\r\n"},
    {1208, "An extended error has occurred.\r\n"},
    {1219,
     "Multiple connections to a server or shared resource by the same user, using more than one user name, are not "
     "allowed. Disconnect all previous connections to the server or shared resource and try again.\r\n"},
    {1222, "The network is not present or not started.\r\n"},
    {1326, "The user name or password is incorrect.\r\n"},
    {1331, "The account is currently disabled.\r\n"},
    {1332, "No mapping between account names and security IDs was done.\r\n"},
    {1376, "The specified local group does not exist.\r\n"},
    {1377, "The specified account name is not a member of the group.\r\n"},
    {1378, "The specified account name is already a member of the group.\r\n"},
    {1379, "The specified local group already exists.\r\n"},
    {1387, "A member could not be added to or removed from the local group because the member does not exist.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
    {2221, "The user name could not be found.\r\n"},
    {2223, "The group already exists.\r\n"},
    {2224, "The account already exists.\r\n"},
    {2245, "The password is shorter than required.\r\n"},
    {2250, "The network connection could not be found.\r\n"},
};

const char* FindSystemText(DWORD code) {
  // An HRESULT of the Win32 facility names its code.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  for (const SystemText& t : kSystemTexts) {
    if (t.code == code) return t.text;
  }
  return nullptr;
}

bool KnownLanguage(DWORD language) {
  switch (language) {
    case 0:
    case 0x400:  // neutral, default
    case 0x800:  // the system's default
    case 0x409:  // English (US)
      return true;
    default:
      return false;
  }
}

// The longest text a message may expand to.
constexpr size_t kMaxMessageText = 1u << 20;

// The number of an insert at text[i] (just after its "%"), and where it
// ends; 0 when none starts there.
int InsertNumber(const std::string& text, size_t i, size_t* end) {
  if (i >= text.size() || text[i] < '1' || text[i] > '9') return 0;
  int number = text[i] - '0';
  *end = i + 1;
  if (*end < text.size() && text[*end] >= '0' && text[*end] <= '9') number = number * 10 + (text[(*end)++] - '0');
  return number;
}

enum class InsertKind { Unnamed, Text, Signed, Unsigned };

// The form of an insert: the text, or a number with its printf conversion.
struct InsertForm {
  InsertKind kind = InsertKind::Text;
  std::string conversion;  // "%02ld" for a number
};

// The form between the "!"s after an insert: "s", or a long number's printf
// form ([-+ #0] flags, a width and a precision of at most two digits each,
// "l", then d, i, u, x or X). False for any other.
bool ParseForm(std::string_view form, InsertForm* out) {
  if (form == "s") {
    *out = {InsertKind::Text, {}};
    return true;
  }
  size_t at = 0;
  while (at < form.size() && std::strchr("-+ #0", form[at])) ++at;
  auto digits = [&] {
    size_t n = 0;
    while (at < form.size() && form[at] >= '0' && form[at] <= '9' && n < 3) ++at, ++n;
    return n;
  };
  if (digits() > 2) return false;
  if (at < form.size() && form[at] == '.') {
    ++at;
    if (digits() > 2) return false;
  }
  if (form.size() != at + 2 || form[at] != 'l' || !std::strchr("diuxX", form[at + 1])) return false;
  const bool isSigned = form[at + 1] == 'd' || form[at + 1] == 'i';
  *out = {isSigned ? InsertKind::Signed : InsertKind::Unsigned, "%" + std::string(form)};
  return true;
}

// The insert at text[i] (just after its "%"): its number, its form and where
// it ends; 0 when none starts there, -1 for a form this layer does not know.
// Without a closing "!" there is no form.
int ParseInsert(const std::string& text, size_t i, InsertForm* form, size_t* end) {
  const int number = InsertNumber(text, i, end);
  *form = {};
  if (number == 0 || *end >= text.size() || text[*end] != '!') return number;
  const size_t close = text.find('!', *end + 1);
  if (close == std::string::npos) return number;
  if (!ParseForm(std::string_view(text).substr(*end + 1, close - *end - 1), form)) return -1;
  *end = close + 1;
  return number;
}

// The kind of each insert the text names, by number less one; false when
// the text names an unknown form, or one insert both as a text and as a
// number.
bool InsertKinds(const std::string& text, std::vector<InsertKind>* kinds) {
  kinds->clear();
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    InsertForm form;
    size_t end = 0;
    const int n = ParseInsert(text, i + 1, &form, &end);
    if (n < 0) return false;
    ++i;  // "%%" is no insert
    if (n == 0) continue;
    if (kinds->size() < size_t(n)) kinds->resize(size_t(n), InsertKind::Unnamed);
    InsertKind& kind = (*kinds)[size_t(n) - 1];
    const bool number = form.kind != InsertKind::Text;
    if (kind != InsertKind::Unnamed && (kind != InsertKind::Text) != number) return false;
    kind = form.kind;
    i = end - 1;
  }
  return true;
}

struct Insert {
  const char* text = nullptr;  // a text insert
  LONG number = 0;             // a number insert (its bits, for an unsigned form)
};

// The inserts the caller gave, never more than the text names: a text
// insert that is a null pointer ends them; a number is a value, so 0 is a
// number like any other.
std::vector<Insert> Inserts(DWORD flags, va_list* arguments, const std::vector<InsertKind>& kinds) {
  std::vector<Insert> inserts;
  if (!arguments || (flags & FORMAT_MESSAGE_IGNORE_INSERTS) || kinds.empty()) return inserts;
  auto isNumber = [&](size_t i) { return kinds[i] == InsertKind::Signed || kinds[i] == InsertKind::Unsigned; };
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    const auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
    for (size_t i = 0; i < kinds.size(); ++i) {
      Insert insert;
      if (isNumber(i)) {
        insert.number = LONG(DWORD(array[i]));
      } else {
        insert.text = reinterpret_cast<const char*>(array[i]);
        if (!insert.text) break;
      }
      inserts.push_back(insert);
    }
    return inserts;
  }
  va_list list;
  va_copy(list, *arguments);
  for (size_t i = 0; i < kinds.size(); ++i) {
    Insert insert;
    if (isNumber(i)) {
      insert.number = va_arg(list, LONG);
    } else {
      insert.text = va_arg(list, const char*);
      if (!insert.text) break;
    }
    inserts.push_back(insert);
  }
  va_end(list);
  return inserts;
}

// A number insert in its printf form.
std::string FormatNumber(const InsertForm& form, LONG number) {
  char buffer[256];
  const int n =
      form.kind == InsertKind::Signed
          ? std::snprintf(buffer, sizeof buffer, form.conversion.c_str(), long(number))
          : std::snprintf(buffer, sizeof buffer, form.conversion.c_str(), static_cast<unsigned long>(ULONG(number)));
  return n > 0 ? std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1) : std::string();
}

// The text with its escapes and inserts; 0 or the error.
DWORD ExpandMessage(const std::string& text, DWORD flags, va_list* arguments, std::string* out) {
  std::vector<InsertKind> kinds;
  if (!InsertKinds(text, &kinds)) return ERROR_INVALID_PARAMETER;
  const std::vector<Insert> inserts = Inserts(flags, arguments, kinds);
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (out->size() > kMaxMessageText) return ERROR_NOT_ENOUGH_MEMORY;
    if (text[i] != '%' || i + 1 == text.size()) {
      out->push_back(text[i]);
      continue;
    }
    InsertForm form;
    size_t end = 0;
    if (const int number = ParseInsert(text, i + 1, &form, &end)) {
      if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && size_t(number) <= inserts.size()) {
        const Insert& insert = inserts[size_t(number) - 1];
        if (form.kind == InsertKind::Text) {
          out->append(insert.text);
        } else {
          out->append(FormatNumber(form, insert.number));
        }
      } else {
        out->append(text, i, end - i);
      }
      i = end - 1;
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case '0':
        return NO_ERROR;
      case 'n':
        out->append("\r\n");
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      case '%':
      case '.':
      case '!':
        out->push_back(next);
        break;
      default:
        out->push_back('%');
        out->push_back(next);
    }
  }
  return out->size() > kMaxMessageText ? ERROR_NOT_ENOUGH_MEMORY : NO_ERROR;
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments) {
  const DWORD sources = flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM);
  const bool fromString = flags & FORMAT_MESSAGE_FROM_STRING;
  if (!sources || (fromString && sources != FORMAT_MESSAGE_FROM_STRING) || (fromString && !source) || !buffer) {
    return Fail(ERROR_INVALID_PARAMETER, 0u);
  }
  std::string found;
  if (fromString) {
    found = static_cast<const char*>(source);
  } else {
    if (!KnownLanguage(languageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND, 0u);
    DWORD error = ERROR_MR_MID_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      error = FindModuleMessage(static_cast<HMODULE>(const_cast<void*>(source)), messageId, &found);
      if (error != NO_ERROR && error != ERROR_MR_MID_NOT_FOUND) return Fail(error, 0u);
    }
    if (error != NO_ERROR && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
      const char* system = FindSystemText(messageId);
      if (system) {
        found = system;
        error = NO_ERROR;
      }
    }
    if (error != NO_ERROR) return Fail(ERROR_MR_MID_NOT_FOUND, 0u);
  }
  std::string text;
  if (const DWORD error = ExpandMessage(found, flags, arguments, &text)) return Fail(error, 0u);
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    const size_t bytes = text.size() + 1 > size ? text.size() + 1 : size;
    auto* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
    if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
    std::memcpy(block, text.data(), text.size());
    *reinterpret_cast<char**>(buffer) = block;
  } else {
    if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  }
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(text.size());
}
