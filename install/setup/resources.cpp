#include "install/setup/resources.h"

#include <string>

#include "install/setup/res/strings.h"
#include "platform/win32/message.h"
#include "platform/ui/services.h"
#include "platform/win32/misc.h"

extern const UiResourceTable kSetupResources;

HINSTANCE SetupResources() {
  static const HINSTANCE module = UiRegisterResourceTable(&kSetupResources);
  return module;
}

std::u16string SetupString(UINT id) { return UiLoadString(SetupResources(), id); }

std::u16string SetupDecimal(DWORD value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string SetupErrorText(DWORD status) {
  std::u16string text;
  LPWSTR message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, status, LANG_NEUTRAL_DEFAULT, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  if (length && message)
    text.assign(message, length);
  else
    text = SetupString(IDS_UNKNOWN_SYSTEM_ERROR_CODE);
  LocalFree(message);
  return text + u"(" + SetupDecimal(status & 0xFFFF) + u")";
}

int SetupMessageBox(HWND owner, const std::u16string& text, UINT type) {
  return MessageBoxW(owner, text.c_str(), SetupString(IDS_SETUP_CAPTION).c_str(), type);
}
