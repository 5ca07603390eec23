/*
 * Packs texts, bytes and numbers into the UTF-16 units a BSTR can carry, unpacks them with bounds
 * checks, and turns Win32 codes into HRESULTs and back. Packer and unpacker must agree unit for
 * unit: a list carries no count of its fields and ends where its units end. The unpackers answer
 * malformed input with false and leave the choice of an error code to their caller.
 */
#include "platform/host/hostwire.h"

#include <cstring>

#include "platform/com/remote.h"
#include "platform/registry/registry.h"
#include "platform/types/lasterror.h"

namespace hostwire {

std::u16string PackList(const std::vector<std::u16string>& fields) {
  std::u16string out;
  for (const std::u16string& f : fields) {
    // The count in front lets a field hold any unit, even 0, and keeps empty fields: {"ab", ""}
    // packs to 0, 2, 'a', 'b', 0, 0.
    out.push_back(char16_t(f.size() >> 16));
    out.push_back(char16_t(f.size() & 0xFFFF));
    out += f;
  }
  return out;
}

bool UnpackList(std::u16string_view packed, std::vector<std::u16string>* fields) {
  fields->clear();
  size_t at = 0;
  while (at < packed.size()) {
    if (packed.size() - at < 2) return false;
    const size_t length = (size_t(packed[at]) << 16) | size_t(packed[at + 1]);
    at += 2;
    // Comparing with what is left, instead of adding length to at, keeps a huge count from
    // wrapping past the check. Fields read before a failure stay in the list.
    if (length > packed.size() - at) return false;
    fields->emplace_back(packed.substr(at, length));
    at += length;
  }
  return true;
}

bool UnpackRecords(std::u16string_view packed, size_t width, std::vector<std::vector<std::u16string>>* records) {
  records->clear();
  std::vector<std::u16string> fields;
  // An empty text gives no records and succeeds; seven fields at width 3 fail, as one is left
  // over.
  if (width == 0 || !UnpackList(packed, &fields) || fields.size() % width != 0) return false;
  for (size_t i = 0; i < fields.size(); i += width)
    records->emplace_back(fields.begin() + long(i), fields.begin() + long(i + width));
  return true;
}

BSTR BytesToBstr(std::string_view bytes) {
  std::u16string units((bytes.size() + 1) / 2, u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char16_t b = char16_t(static_cast<unsigned char>(bytes[i]));
    // The bytes 41 42 43 (hex) become the units 0x4241 and 0x0043.
    units[i / 2] = char16_t(units[i / 2] | (i % 2 ? char16_t(b << 8) : b));
  }
  return SysAllocStringLen(units.data(), UINT(units.size()));
}

bool BstrToBytes(BSTR text, DWORD size, std::string* bytes) {
  const size_t units = text ? SysStringLen(text) : 0;
  // Two units fit a size of 3 or 4 and nothing else; a null BSTR fits only size 0.
  if (units != (size_t(size) + 1) / 2) return false;
  bytes->assign(size, '\0');
  for (size_t i = 0; i < size; ++i) (*bytes)[i] = char(i % 2 ? text[i / 2] >> 8 : text[i / 2] & 0xFF);
  return true;
}

BSTR Bstr(std::u16string_view text) { return SysAllocStringLen(text.data(), UINT(text.size())); }

std::u16string Text(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

HRESULT FromWin32(DWORD code) { return code == 0 ? S_OK : HRESULT_FROM_WIN32(code); }

bool Unreachable(HRESULT hr) {
  return hr == RPC_E_DISCONNECTED || hr == RPC_E_TIMEOUT || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
         hr == HR_RPC_X_BAD_STUB_DATA || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_TOO_BUSY) || hr == REGDB_E_CLASSNOTREG;
}

DWORD ToWin32(HRESULT hr, DWORD unreachable) {
  if (SUCCEEDED(hr)) return 0;
  // Must come before the facility test: some of these codes are Win32 codes themselves and would
  // otherwise return as their own number.
  if (Unreachable(hr)) return unreachable;
  if ((uint32_t(hr) & 0xFFFF0000u) == 0x80070000u) return uint32_t(hr) & 0xFFFF;
  return ERROR_GEN_FAILURE;
}

std::u16string Number(uint64_t value) {
  const std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

uint64_t NumberOf(const std::u16string& text) {
  uint64_t value = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + uint64_t(c - u'0');
  }
  return value;
}

DWORD ProductSetting(const char16_t* name, DWORD fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0, value = 0, size = sizeof value;
  const bool read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value && value != 0;
  RegCloseKey(key);
  return read ? value : fallback;
}

}  // namespace hostwire
