// The module's start, its string table and messages, properties and the
// custom action data, and the password's characters.
#include <iterator>
#include <string>

#include "install/customactions/fennick.h"
#include "platform/nls/nls.h"
#include "platform/win32/libloader.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "platform/win32/stringtable.h"

namespace fennick {
namespace {

const StringTableEntry kStrings[] = {
    {IDS_NO_CUSTOM_ACTION_DATA, "Failed to get custom action data "},
    {IDS_CANNOT_LOAD_PARDO, "Failed to load Pardo.dll"},
    {IDS_DELETE_REGISTRY_FAILED, "DeleteServerRegistry Failed Deleting registry settings"},
    {IDS_NO_REGISTER_EXPORT, "RegisterDLL failed to get address of DllRegisterServerEx in Pardo.dll"},
    {IDS_REGISTER_FAILED, "RegisterDLL failed to call DllRegisterServerEx in Pardo.dll"},
    {IDS_CREATE_SHARE_FAILED, "Failed to create share."},
    {IDS_DELETE_SHARE_FAILED, "Failed to delete share."},
    {IDS_CREATE_GROUP_FAILED, "Failed to Create Group/User: "},
    {IDS_DELETE_GROUP_FAILED, "DeleteGroup Failed to delete group and user: "},
    {IDS_SET_COMPUTER_NAME_FAILED, "MsiGetComputerName Failed to set property COMPUTER_NAME: "},
    {IDS_NO_OLD_SETTINGS,
     "Setup failed to read old Vesk Library user settings from the registry. Setup will create a new user.\n"
     "This will mean upgrading old CIDs will not work untill the newly created user has access."},
    {IDS_NO_OLD_ACCOUNT, "Setup failed to retrieve the user name and password for the old Vesk Library.\n\n"},
    {IDS_NO_DOMAIN_INFORMATION, "Failed to Get Domain information: "},
    {IDS_PRIMARY_CONTROLLER_DOWN,
     "The Primary Domain Controller is down, this product cannot be installed on this machine."},
    {IDS_NO_PASSWORD, "Setup has failed when trying to aquire a random password for the local user we create."},
    {IDS_STOP_SERVICE_FAILED, "There was an error stopping the service."},
};
static_assert(std::size(kStrings) == 16);

HINSTANCE g_module = nullptr;

// The module's start: its handle is kept, its strings handed over.
struct Attach {
  Attach() {
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&g_module), &g_module);
    if (g_module) RegisterStrings(g_module);
  }
  ~Attach() {
    if (g_module) RemoveStrings(g_module);
  }
} g_attach;

std::u16string Decimal(DWORD code) {
  const std::string digits = std::to_string(code);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::u16string SystemText(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::u16string wide = n ? CodePageToUtf16(CP_ACP, std::string_view(text, n)) : std::u16string();
  LocalFree(text);
  return wide;
}

void RegisterStrings(HINSTANCE module) { Win32SetStringTable(module, kStringLanguage, kStrings, std::size(kStrings)); }
void RemoveStrings(HINSTANCE module) { Win32RemoveStringTables(module); }
HINSTANCE TextModule() { return g_module; }

std::u16string ComposeMessage(UINT stringId, std::u16string_view tag, bool withCode, DWORD code) {
  char text[1024];
  const int n = LoadStringA(g_module, stringId, text, int(sizeof text));
  std::u16string message = n > 0 ? CodePageToUtf16(CP_ACP, std::string_view(text, size_t(n))) : std::u16string();
  message += tag;
  if (withCode) message += SystemText(code) + u"(" + Decimal(code) + u")";
  return message;
}

void SendMessage(MSIHANDLE install, Kind kind, const std::u16string& text) {
  const MSIHANDLE record = MsiCreateRecord(3);
  if (!record) return;
  MsiRecordSetStringW(record, 1, text.c_str());
  MsiProcessMessage(install, kind == Kind::Error ? INSTALLMESSAGE_ERROR : INSTALLMESSAGE_WARNING, record);
  MsiCloseHandle(record);
}

namespace {

// Asks for the size with an empty buffer, then reads into a buffer one
// character longer; `emptyFails` makes anything but "more room is needed"
// a failure of the first question.
UINT ReadProperty(MSIHANDLE install, const char16_t* name, bool emptyFails, std::u16string* value) {
  value->clear();
  WCHAR empty[1] = {0};
  DWORD size = 0;
  const UINT first = MsiGetPropertyW(install, name, empty, &size);
  if (emptyFails ? first != ERROR_MORE_DATA : (first != ERROR_MORE_DATA && first != ERROR_SUCCESS))
    return emptyFails ? UINT(ERROR_INSTALL_FAILURE) : first;
  std::u16string buffer(size_t(size) + 1, u'\0');
  DWORD room = size + 1;
  const UINT read = MsiGetPropertyW(install, name, buffer.data(), &room);
  if (read != ERROR_SUCCESS) {
    SecureZeroMemory(buffer.data(), buffer.size() * sizeof(char16_t));
    return read;
  }
  buffer.resize(room);
  value->swap(buffer);
  return ERROR_SUCCESS;
}

}  // namespace

std::u16string Property(MSIHANDLE install, const char16_t* name) {
  std::u16string value;
  ReadProperty(install, name, false, &value);
  return value;
}

UINT ReadDataNotEmpty(MSIHANDLE install, std::u16string* data) {
  return ReadProperty(install, u"CustomActionData", true, data);
}

UINT ReadData(MSIHANDLE install, std::u16string* data) {
  return ReadProperty(install, u"CustomActionData", false, data);
}

std::vector<std::u16string> SplitAtFirstTwo(std::u16string_view data) {
  std::vector<std::u16string> fields;
  const size_t first = data.find(u';');
  if (first == std::u16string_view::npos) return {std::u16string(data)};
  fields.emplace_back(data.substr(0, first));
  const size_t second = data.find(u';', first + 1);
  if (second == std::u16string_view::npos) {
    fields.emplace_back(data.substr(first + 1));
    return fields;
  }
  fields.emplace_back(data.substr(first + 1, second - first - 1));
  fields.emplace_back(data.substr(second + 1));
  return fields;
}

std::vector<std::u16string> SplitAll(std::u16string_view data) {
  std::vector<std::u16string> fields;
  size_t start = 0;
  for (;;) {
    const size_t end = data.find(u';', start);
    if (end == std::u16string_view::npos) {
      if (start < data.size() || fields.empty()) fields.emplace_back(data.substr(start));
      return fields;
    }
    fields.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
}

void Wipe(std::vector<std::u16string>* fields) {
  for (std::u16string& f : *fields) {
    if (!f.empty()) SecureZeroMemory(f.data(), f.size() * sizeof(char16_t));
    f.clear();
  }
}

bool DrawPasswordCharacters(size_t count, std::u16string* out) {
  // 210 = 3 * 70: the bytes below it fall on every character equally often.
  constexpr unsigned kUsable = 3 * kPasswordAlphabetSize;
  out->clear();
  out->reserve(count);
  unsigned char block[256];
  while (out->size() < count) {
    if (!RtlGenRandom(block, sizeof block)) {
      SecureZeroMemory(block, sizeof block);
      return false;
    }
    for (unsigned char b : block) {
      if (b < kUsable && out->size() < count) out->push_back(kPasswordAlphabet[b % kPasswordAlphabetSize]);
    }
  }
  SecureZeroMemory(block, sizeof block);
  return true;
}

}  // namespace fennick
