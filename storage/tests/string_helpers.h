// Helpers shared by the tests of the string objects.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/strings/stringdata.h"
#include "storage/tests/fixtures.h"

// What a string data object holds, field by field.
struct StringFields {
  DWORD width = 0, type = 0, encoding = 0, codePage = 0, language = 0;
  std::string bytes;  // the text in memory order: length units of its width
  bool operator==(const StringFields&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StringFields& f) {
  out << "{width " << f.width << ", type " << f.type << ", encoding " << f.encoding << ", code page " << f.codePage
      << ", language 0x" << std::hex << f.language << std::dec << ", bytes " << Hex(Bytes(f.bytes.begin(), f.bytes.end()))
      << "}";
  return out;
}

// The 16 bytes of a class id, then the parts.
inline Bytes AfterClassId(const GUID& id, std::initializer_list<Bytes> parts = {}) {
  const auto idBytes = GuidToBytes(id);
  Bytes out(idBytes.begin(), idBytes.end());
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline std::string Units(std::u16string_view units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

inline ComPtr<IWStringData> MakeData(const StringFields& f) {
  auto data = ComPtr<IWStringData>::Adopt(new CZarnStringData);
  const ULONG length = ULONG(f.width == kStringWidth16 ? f.bytes.size() / 2 : f.bytes.size());
  HRESULT hr = f.width == kStringWidth16
                   ? data->SetString16(f.type, reinterpret_cast<const WCHAR*>(f.bytes.data()), length, f.encoding,
                                       f.codePage, f.language)
                   : data->SetString08(f.type, f.bytes.data(), length, f.encoding, f.codePage, f.language);
  EXPECT_EQ(hr, S_OK);
  return data;
}

inline ComPtr<IWStringData> Ansi(const std::string& text, DWORD language = 0) {
  return MakeData({kStringWidth8, 0, STRING_ANSI, 0, language, text});
}
inline ComPtr<IWStringData> Mbcs(const std::string& text, DWORD codePage, DWORD language = 0) {
  return MakeData({kStringWidth8, 0, STRING_MBCS, codePage, language, text});
}
inline ComPtr<IWStringData> Unicode(std::u16string_view text, DWORD language = 0) {
  return MakeData({kStringWidth16, 0, STRING_UNICODE, 0, language, Units(text)});
}

// Everything a string data object (or a native string's data) holds.
inline StringFields FieldsOf(IUnknown* object) {
  StringFields f;
  ComPtr<IRStringData> data;
  if (FAILED(object->QueryInterface(IID_IRStringData, data.PutVoid()))) {
    ComPtr<INativeStringBase> native;
    EXPECT_EQ(object->QueryInterface(IID_INativeStringBase, native.PutVoid()), S_OK);
    if (!native) return f;
    EXPECT_EQ(native->GetStringData(IID_IRStringData, data.PutVoid()), S_OK);
  }
  EXPECT_EQ(data->GetFormat(&f.width, &f.type), S_OK);
  EXPECT_EQ(data->GetEncoding(&f.encoding, &f.codePage), S_OK);
  EXPECT_EQ(data->GetLanguage(&f.language), S_OK);
  ULONG length = 0;
  if (f.width == kStringWidth16) {
    data->GetString16(nullptr, 0, &length);
    std::u16string units(length, u'\0');
    EXPECT_EQ(data->GetString16(units.data(), length, &length), S_OK);
    f.bytes = Units(units);
  } else {
    data->GetString08(nullptr, 0, &length);
    f.bytes.assign(length, '\0');
    EXPECT_EQ(data->GetString08(f.bytes.data(), length, &length), S_OK);
  }
  return f;
}

inline ComPtr<IZarnStringArray> NewTranslatable(std::initializer_list<IUnknown*> variants, bool sorted = true) {
  auto t = ComPtr<IZarnStringArray>::Adopt(new CTranslatableString);
  if (!sorted) {
    EXPECT_EQ(t->SetSorted(0), S_OK);
  }
  for (IUnknown* v : variants) EXPECT_EQ(t->Add(v, nullptr), S_OK);
  return t;
}

// The variants of an array as a set (their order follows pointer values).
inline std::vector<StringFields> VariantsOf(IZarnStringArray* array) {
  ULONG count = 0;
  array->GetCount(&count);
  std::vector<StringFields> out;
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    EXPECT_EQ(array->GetAt(item.Put(), i), S_OK);
    out.push_back(FieldsOf(item.Get()));
  }
  std::sort(out.begin(), out.end(), [](const StringFields& a, const StringFields& b) {
    return std::tie(a.encoding, a.language, a.bytes) < std::tie(b.encoding, b.language, b.bytes);
  });
  return out;
}

inline ComPtr<INativeStringFactory> Factory(REFCLSID clsid) {
  ComPtr<INativeStringFactory> factory;
  EXPECT_EQ(GetNativeStringFactory(clsid, factory.Put()), S_OK);
  return factory;
}
