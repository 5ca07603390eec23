/*
 * Answers from the registry which snap-ins exist, and creates them. FindRegisteredSnapin is the
 * one test of being registered, a key named by the CLSID with a readable name; the listing and
 * CreateSnapin both go through it and so agree.
 */
#include "console/host/snapins.h"

#include "platform/registry/registry.h"

namespace {

bool ReadName(HKEY key, std::u16string* name) {
  DWORD type = 0, size = 0;
  std::u16string valueName(kSnapInNameValue, kSnapInNameValue + sizeof kSnapInNameValue - 1);
  // The first query gets only type and size. The limit is in bytes, so 2048 allows 1024 UTF-16
  // units.
  if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
      size > 2048) {
    return false;
  }
  std::u16string text(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  // The size may count a terminator: "AB" stored with one is 6 bytes, hence 3 units, and the loop
  // below trims it to 2.
  text.resize(size / 2);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  *name = text;
  return true;
}

std::u16string KeyPath() { return std::u16string(kSnapInsKey, kSnapInsKey + sizeof kSnapInsKey - 1); }

}  // namespace

std::vector<RegisteredSnapin> ListRegisteredSnapins() {
  std::vector<RegisteredSnapin> out;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; ++i) {
    WCHAR name[64];
    DWORD size = 64;
    if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    CLSID clsid{};
    if (FAILED(CLSIDFromString(name, &clsid))) continue;
    std::u16string shown;
    if (FindRegisteredSnapin(clsid, &shown)) out.push_back({clsid, shown});
  }
  RegCloseKey(key);
  return out;
}

bool FindRegisteredSnapin(const CLSID& clsid, std::u16string* name) {
  // A CLSID in braces takes 38 characters, plus the terminator.
  OLECHAR id[39];
  StringFromGUID2(clsid, id, 39);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (KeyPath() + u"\\" + id).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  std::u16string found;
  const bool named = ReadName(key, &found);
  RegCloseKey(key);
  if (!named) return false;
  // An empty name still counts as registered; the CLSID text stands in for it.
  if (name) *name = found.empty() ? std::u16string(id) : found;
  return true;
}

HRESULT CreateSnapin(const CLSID& clsid, ISnapinComponentData** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Checked first, so that a class known to COM but not listed as a snap-in is never created.
  if (!FindRegisteredSnapin(clsid, nullptr)) return REGDB_E_CLASSNOTREG;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISnapinComponentData,
                          reinterpret_cast<void**>(out));
}
