#include "mobrey/types.h"

#include <string>

#include "mobrey/schedules.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace {

struct TypeEntry {
  const CLSID* clsid;
  const char16_t* name;
};
const TypeEntry kTypes[] = {
    {&CLSID_CSSDailySchedule, u"Daily"},
    {&CLSID_CSSWeeklySchedule, u"Weekly"},
    {&CLSID_CSSMonthlySchedule, u"Monthly"},
    {&CLSID_CSSDayOfWeekSchedule, u"Day of the week"},
};

std::u16string SubkeyOf(const CLSID& clsid) {
  OLECHAR text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return std::u16string(kScheduleTypesKey) + u"\\" + text;
}

}  // namespace

HRESULT RegisterScheduleTypes() {
  for (const TypeEntry& type : kTypes) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SubkeyOf(*type.clsid).c_str(), 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) {
      const std::u16string name(type.name);
      error = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             DWORD((name.size() + 1) * sizeof(char16_t)));
      RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(error));
  }
  return S_OK;
}

HRESULT UnregisterScheduleTypes() {
  for (const TypeEntry& type : kTypes) {
    const LONG error = RegDeleteKeyW(HKEY_LOCAL_MACHINE, SubkeyOf(*type.clsid).c_str());
    if (error != ERROR_SUCCESS && error != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
      return HRESULT_FROM_WIN32(DWORD(error));
  }
  return S_OK;
}

HRESULT EnumRegisteredTypes(std::vector<CLSID>* types) {
  if (!types) return E_INVALIDARG;
  types->clear();
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kScheduleTypesKey, 0, KEY_READ, &key);
  if (error == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return S_FALSE;
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(error));
  for (DWORD i = 0;; ++i) {
    OLECHAR name[129] = {};
    DWORD size = 129;
    error = RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (error == static_cast<LONG>(ERROR_MORE_DATA)) continue;  // longer than any class id
    if (error != ERROR_SUCCESS) break;
    CLSID clsid{};
    if (SUCCEEDED(CLSIDFromString(name, &clsid))) types->push_back(clsid);
  }
  RegCloseKey(key);
  return error == static_cast<LONG>(ERROR_NO_MORE_ITEMS) ? S_OK : HRESULT_FROM_WIN32(DWORD(error));
}

std::vector<CLSID> EnumRegisteredTypes() {
  std::vector<CLSID> found;
  EnumRegisteredTypes(&found);
  return found;
}
