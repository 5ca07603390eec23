// The system's message texts.
#include "platform/win32/message.h"

#include <cstring>
#include <string_view>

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
    {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
    {1168, "Element not found.\r\n"},
    {1200, "The specified device name is invalid.\r\n"},
    {1208, "An extended error has occurred.\r\n"},
    {1219,
     "Multiple connections to a server or shared resource by the same user, using more than one user name, are not "
     "allowed. Disconnect all previous connections to the server or shared resource and try again.\r\n"},
    {1222, "The network is not present or not started.\r\n"},
    {1326, "The user name or password is incorrect.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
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

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_STRING)) ||
      !buffer) {
    return Fail(ERROR_INVALID_PARAMETER, 0u);
  }
  if (!KnownLanguage(languageId)) return Fail(ERROR_RESOURCE_LANG_NOT_FOUND, 0u);
  const char* found = FindSystemText(messageId);
  if (!found) return Fail(ERROR_MR_MID_NOT_FOUND, 0u);
  const std::string_view text = found;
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
