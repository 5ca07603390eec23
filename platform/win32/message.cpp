// Message texts: the system's own, and those of the modules' message tables, with their inserts.
#include "platform/win32/message.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/datafile.h"
#include "platform/win32/internal.h"
#include "platform/nls/nls.h"
#include "platform/win32/misc.h"

using namespace win32_internal;

namespace {

// Turns a message, given as a string or looked up by number in a module's table or the built-in
// list, into finished text with its percent escapes and inserts replaced. The 8-bit entry point
// does the work: it picks the source, expands it into a string of its own, then copies that to the
// caller's buffer or to a new block. The wide entry point converts its source to the ANSI code
// page, calls the 8-bit one and converts the result back. The highest insert number is found
// before expansion, because it bounds how many arguments are read.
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
    {258, "The wait operation timed out.\r\n"},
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
    {1460, "This operation returned because the timeout period expired.\r\n"},
    {1603, "Fatal error during installation.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
    {2221, "The user name could not be found.\r\n"},
    {2223, "The group already exists.\r\n"},
    {2224, "The account already exists.\r\n"},
    {2245, "The password is shorter than required.\r\n"},
    {2250, "The network connection could not be found.\r\n"},
    // HRESULTs of other facilities.
    {0x8000FFFFu, "Catastrophic failure\r\n"},
    {0x8004130Cu, "The Task Scheduler service is not installed on this computer.\r\n"},
};

// 0x80070005 is looked up as 5 and gives "Access is denied."; an HRESULT of another facility has
// to be listed under its full value. Null when the code is not in the table.
const char* FindSystemText(DWORD code) {
  // An HRESULT of the Win32 facility names its code.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  for (const SystemText& t : kSystemTexts) {
    if (t.code == code) return t.text;
  }
  return nullptr;
}

// Only decides whether a lookup by number may go ahead: the language is not passed on to the
// module or system lookup, so each accepted value yields the same text.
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
  // The first digit must be 1 to 9, which leaves "%0" to be handled as an escape. `*end` is not
  // written when 0 is returned.
  if (i >= text.size() || text[i] < '1' || text[i] > '9') return 0;
  int number = text[i] - '0';
  *end = i + 1;
  // At most two digits are taken, so the range is 1 to 99: "%123" is insert 12 followed by a
  // literal "3".
  if (*end < text.size() && text[*end] >= '0' && text[*end] <= '9') number = number * 10 + (text[(*end)++] - '0');
  return number;
}

// The highest insert a text names.
int HighestInsert(const std::string& text) {
  int highest = 0;
  // Stops one short of the end, since a "%" in last place has nothing after it. In "%%1" the
  // second "%" is skipped together with the first, so the "1" is plain text and the result is 0.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t end = 0;
    if (const int n = InsertNumber(text, i + 1, &end)) highest = n > highest ? n : highest;
    ++i;  // "%%" is no insert
  }
  return highest;
}

// The inserts the caller gave: texts up to the first null pointer and never
// more than the text names, or the counted values.
struct Inserts {
  bool counted = false;
  std::vector<const char*> texts;
  const DWORD_PTR* values = nullptr;
  size_t count = 0;

  size_t Size() const { return counted ? count : texts.size(); }
};

// Picks one of three argument layouts: a counted block of values, an array of text pointers, or a
// va_list. The counted flag matters only together with the array flag. The pointers are borrowed
// from the caller, not copied, so they must stay valid until the expansion is done.
Inserts GivenInserts(DWORD flags, va_list* arguments, int wanted) {
  Inserts inserts;
  if (!arguments || (flags & FORMAT_MESSAGE_IGNORE_INSERTS) || wanted == 0) return inserts;
  if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    if (flags & FORMAT_MESSAGE_COUNTED_ARGUMENTS) {
      const auto* given = reinterpret_cast<const FormatMessageArguments*>(arguments);
      inserts.counted = true;
      inserts.values = given->values;
      // A null value array counts as empty, so its inserts are left as written instead of being
      // read.
      inserts.count = given->values ? given->count : 0;
      return inserts;
    }
    const auto* array = reinterpret_cast<const char* const*>(arguments);
    // Neither the array nor the va_list below carries a length, so reading ends at the highest
    // insert the text names or at the first null. Given "a", null, "c", only insert 1 is available
    // and "%3" stays as written.
    for (int i = 0; i < wanted && array[i]; ++i) inserts.texts.push_back(array[i]);
    return inserts;
  }
  va_list list;
  // Reads from a copy, so the caller's va_list is not advanced.
  va_copy(list, *arguments);
  for (int i = 0; i < wanted; ++i) {
    const char* insert = va_arg(list, const char*);
    if (!insert) break;
    inserts.texts.push_back(insert);
  }
  va_end(list);
  return inserts;
}

// The longest width or precision a format may ask for.
constexpr unsigned kMaxFieldWidth = 4096;

// One value by a printf conversion (see FORMAT_MESSAGE_COUNTED_ARGUMENTS);
// false when `spec` is no conversion this layer knows. A null text leaves
// *shown false.
bool FormatValue(std::string_view spec, DWORD_PTR value, std::string* out, bool* shown) {
  size_t i = 0;
  std::string head = "%";
  while (i < spec.size() && std::strchr("-+ #0", spec[i])) head.push_back(spec[i++]);
  // The first pass reads the width, the second a "." and the precision; both may be absent. A "*"
  // is not accepted in either place, so printf is never led to fetch an argument that was not
  // passed.
  for (int part = 0; part < 2; ++part) {
    if (part == 1) {
      if (i >= spec.size() || spec[i] != '.') break;
      head.push_back(spec[i++]);
    }
    unsigned n = 0;
    while (i < spec.size() && spec[i] >= '0' && spec[i] <= '9') {
      n = n * 10 + unsigned(spec[i] - '0');
      // Tested after each digit, so `n` cannot overflow however long the digit run is, and the
      // fixed buffer below is large enough for a full width and precision.
      if (n > kMaxFieldWidth) return false;
      head.push_back(spec[i++]);
    }
  }
  // The size prefix is left out of `head`; each conversion adds the length modifier that fits the
  // type it casts to. That is how "I64d" becomes "lld", which the host's printf understands.
  int size = 32;
  if (spec.substr(i, 3) == "I64") {
    size = 64, i += 3;
  } else if (spec.substr(i, 2) == "ll") {
    size = 64, i += 2;
  } else if (i < spec.size() && spec[i] == 'l') {
    ++i;
  } else if (i < spec.size() && spec[i] == 'h') {
    size = 16, ++i;
  }
  // Exactly one character, the conversion, must remain. This refuses an empty format as well as
  // trailing text such as "d " or "dx".
  if (i + 1 != spec.size()) return false;
  const char conversion = spec[i];
  char buffer[2 * kMaxFieldWidth + 64];
  int n = -1;
  *shown = true;
  switch (conversion) {
    case 's': {
      // An "l" prefix leaves `size` at 32, so "ls" has to be found by its letter; a wide text must
      // not be read as an 8-bit one.
      if (size != 32 || spec.find('l') != std::string_view::npos) return false;
      const auto* text = reinterpret_cast<const char*>(value);
      if (!text) {
        *shown = false;
        return true;
      }
      // The text itself may be longer than any field.
      const std::string format = head + "s";
      // Measured first, then printed into a vector of that size plus the NUL. A precision still
      // applies: ".3s" with "abcdef" gives "abc".
      const int needed = std::snprintf(nullptr, 0, format.c_str(), text);
      if (needed < 0) return false;
      std::vector<char> whole(size_t(needed) + 1);
      std::snprintf(whole.data(), whole.size(), format.c_str(), text);
      out->append(whole.data(), size_t(needed));
      return true;
    }
    case 'c':
      if (size != 32) return false;
      n = std::snprintf(buffer, sizeof buffer, (head + "c").c_str(), int(static_cast<unsigned char>(value)));
      break;
    case 'd':
    case 'i':
      // The value is cut to the size asked for and then sign-extended: 0xFFFF prints as -1 with
      // "hd" but as 65535 with "d".
      if (size == 64) n = std::snprintf(buffer, sizeof buffer, (head + "lld").c_str(), static_cast<long long>(value));
      else if (size == 16) n = std::snprintf(buffer, sizeof buffer, (head + "d").c_str(), int(int16_t(value)));
      else n = std::snprintf(buffer, sizeof buffer, (head + "ld").c_str(), long(int32_t(value)));
      break;
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      const std::string tail(1, conversion);
      // Same cut as for signed values, but zero-extended, so 0x12345 with "hx" prints 2345.
      if (size == 64) {
        n = std::snprintf(buffer, sizeof buffer, (head + "ll" + tail).c_str(), static_cast<unsigned long long>(value));
      } else if (size == 16) {
        n = std::snprintf(buffer, sizeof buffer, (head + tail).c_str(), unsigned(uint16_t(value)));
      } else {
        n = std::snprintf(buffer, sizeof buffer, (head + "l" + tail).c_str(), static_cast<unsigned long>(uint32_t(value)));
      }
      break;
    }
    default:
      return false;
  }
  if (n < 0 || size_t(n) >= sizeof buffer) return false;
  out->append(buffer, size_t(n));
  return true;
}

// The text with its escapes and inserts; 0 or the error.
DWORD ExpandMessage(const std::string& text, DWORD flags, va_list* arguments, std::string* out) {
  // `arguments` may be null; then there are no inserts and each one in the text is copied as
  // written.
  const Inserts inserts = GivenInserts(flags, arguments, HighestInsert(text));
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    // Checked before each step, so repeated long inserts stop soon after the limit instead of
    // growing without bound. The check at the end covers what the last step added.
    if (out->size() > kMaxMessageText) return ERROR_NOT_ENOUGH_MEMORY;
    // A "%" that ends the text has nothing to escape and is copied as it is.
    if (text[i] != '%' || i + 1 == text.size()) {
      out->push_back(text[i]);
      continue;
    }
    size_t end = 0;
    if (const int number = InsertNumber(text, i + 1, &end)) {
      // An optional format between "!"s.
      std::string_view spec = "s";
      if (end < text.size() && text[end] == '!') {
        // Without a closing "!" there is no format: the "!" stays in the text and the insert is
        // shown as a plain string.
        const size_t close = text.find('!', end + 1);
        if (close != std::string::npos) {
          // In "%1!s!x" the number ends at 2 and the closing "!" is at 4, so `spec` is "s" and
          // `end` becomes 5, the place of the "x".
          spec = std::string_view(text).substr(end + 1, close - end - 1);
          if (!inserts.counted && spec != "s") return ERROR_INVALID_PARAMETER;
          end = close + 1;
        }
      }
      bool shown = false;
      if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && size_t(number) <= inserts.Size()) {
        if (inserts.counted) {
          if (!FormatValue(spec, inserts.values[number - 1], out, &shown)) return ERROR_INVALID_PARAMETER;
        } else {
          // Goes straight to the output and is not scanned again, so a "%" inside an insert stays
          // literal.
          out->append(inserts.texts[size_t(number) - 1]);
          shown = true;
        }
      }
      // An insert that is ignored, not supplied or a null text is copied from the message
      // unchanged, its format included.
      if (!shown) out->append(text, i, end - i);
      // One before `end`, because the loop's own increment moves on to it.
      i = end - 1;
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case '0':
        // "%0" ends the message: whatever follows it is dropped, and no line break is added.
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
        // An unknown escape keeps its "%", so "%z" comes out as "%z".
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
  // A string cannot be combined with the other sources, while module and system may be given
  // together. `buffer` is needed even when a block is allocated, since it then holds the address
  // of the pointer to fill in.
  if (!sources || (fromString && sources != FORMAT_MESSAGE_FROM_STRING) || (fromString && !source) || !buffer) {
    return Fail(ERROR_INVALID_PARAMETER, 0u);
  }
  std::string found;
  if (fromString) {
    found = static_cast<const char*>(source);
  } else {
    if (!KnownLanguage(languageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND, 0u);
    // Starts as not found, so that a call naming only the system source goes straight to the
    // system lookup.
    DWORD error = ERROR_MR_MID_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
      error = FindModuleMessage(static_cast<HMODULE>(const_cast<void*>(source)), messageId, &found);
      // Only a missing message falls through to the system texts; any other module error ends the
      // call with that error.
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
    // When allocating, `size` is a minimum: a text of 10 characters with size 64 gets 64 bytes,
    // with size 0 it gets 11. The block comes zeroed, which supplies the NUL, and is released with
    // LocalFree.
    const size_t bytes = text.size() + 1 > size ? text.size() + 1 : size;
    auto* block = static_cast<char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
    if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
    std::memcpy(block, text.data(), text.size());
    *reinterpret_cast<char**>(buffer) = block;
  } else {
    // `size` includes the NUL, so a text of 10 characters needs 11. A buffer that is too small is
    // left untouched.
    if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  }
  // An empty text also returns 0, so the cleared last error is what tells it from a failure.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(text.size());
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments) {
  if (!buffer) return Fail(ERROR_INVALID_PARAMETER, 0u);
  // Inserts are 8-bit texts in this layer: the wide form takes none.
  if (arguments && !(flags & FORMAT_MESSAGE_IGNORE_INSERTS)) return Fail(ERROR_INVALID_PARAMETER, 0u);
  // Declared outside the block below because `source` is pointed into it and must stay valid
  // through the FormatMessageA call.
  std::string narrowSource;
  if (flags & FORMAT_MESSAGE_FROM_STRING) {
    if (!source) return Fail(ERROR_INVALID_PARAMETER, 0u);
    const auto* wide = static_cast<const WCHAR*>(source);
    // A length of -1 makes the count include the NUL, which is therefore converted into the string
    // as well.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return Fail(ERROR_INVALID_PARAMETER, 0u);
    narrowSource.resize(size_t(n));
    WideCharToMultiByte(CP_ACP, 0, wide, -1, narrowSource.data(), n, nullptr, nullptr);
    source = narrowSource.c_str();
  }
  char* narrow = nullptr;
  // Has FormatMessageA allocate whatever the caller asked for, since the narrow length is not
  // known beforehand. The block belongs to this function, which frees it once the text is
  // converted.
  const DWORD length = FormatMessageA(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, source, messageId, languageId,
                                      reinterpret_cast<LPSTR>(&narrow), 0, arguments);
  if (!length) return 0;
  // `length` excludes the NUL, so `units` does too; the terminator is accounted for separately
  // below.
  const int units = MultiByteToWideChar(CP_ACP, 0, narrow, int(length), nullptr, 0);
  std::u16string text(size_t(units > 0 ? units : 0), u'\0');
  if (units > 0) MultiByteToWideChar(CP_ACP, 0, narrow, int(length), text.data(), units);
  LocalFree(narrow);
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // Counted in characters, as `size` is, and turned into bytes only for the allocation.
    const size_t count = text.size() + 1 > size ? text.size() + 1 : size;
    auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, count * sizeof(WCHAR)));
    if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
    std::memcpy(block, text.data(), text.size() * sizeof(WCHAR));
    *reinterpret_cast<WCHAR**>(buffer) = block;
  } else {
    if (text.size() + 1 > size) return Fail(ERROR_INSUFFICIENT_BUFFER, 0u);
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = u'\0';
  }
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(text.size());
}
