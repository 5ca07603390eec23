// The small forms the host daemon's interfaces (hostapi.h) carry inside a
// BSTR, and the codes of their results; both sides use these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace hostwire {

// A list of texts: each a count of two units (high half, low half) and its
// units.
std::u16string PackList(const std::vector<std::u16string>& fields);
// False for a list that does not hold whole fields.
bool UnpackList(std::u16string_view packed, std::vector<std::u16string>* fields);
// A list of records of `width` fields each.
bool UnpackRecords(std::u16string_view packed, size_t width, std::vector<std::vector<std::u16string>>* records);

// Bytes in the units of a BSTR (two to a unit, little-endian, the last one
// padded with 0); the byte count travels beside it.
BSTR BytesToBstr(std::string_view bytes);
// False when size does not fit the units.
bool BstrToBytes(BSTR text, DWORD size, std::string* bytes);

// A BSTR of a text (null for a null text), and back.
BSTR Bstr(std::u16string_view text);
std::u16string Text(BSTR text);

// The HRESULT of a Win32 or network code, and the code of an HRESULT that
// came back: S_OK 0, FACILITY_WIN32 its code; a call that did not reach
// the daemon (the connection failed or ended) `unreachable`; anything else
// ERROR_GEN_FAILURE.
HRESULT FromWin32(DWORD code);
DWORD ToWin32(HRESULT hr, DWORD unreachable);
// Whether an HRESULT says the daemon could not be reached.
bool Unreachable(HRESULT hr);

// A REG_DWORD of HKLM "Software\Veltra\Tarnhold" (the daemon's and the
// surrogate's times), read each time it is asked for; 0, missing or of
// another type gives the fallback.
DWORD ProductSetting(const char16_t* name, DWORD fallback);

// Texts of numbers in records.
std::u16string Number(uint64_t value);
uint64_t NumberOf(const std::u16string& text);

}  // namespace hostwire
