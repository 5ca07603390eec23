/*
 * Turns text buffers into string objects and back. Each holder keeps one interface reference in
 * held_ and the outcome in hr_: constructors from text build a native string or string data, while
 * those given an object take over the caller's reference to it. The conversions back to a buffer
 * read a native string, record a failure in hr_ and then return an empty buffer. The functions
 * that fill a std::string try plain ASCII text or an unconverted variant before paying for a
 * conversion.
 */
#include "storage/strings/stringholders.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "storage/strings/stringconvert.h"

namespace {

// The text of a native string, asked for its size first.
template <typename Buffer>
HRESULT ReadNative(IRNativeString08* native, Buffer* out) {
  ULONG needed = 0;
  HRESULT hr = native->GetString(nullptr, 0, &needed);
  if (FAILED(hr)) return hr;
  Buffer text(nullptr, needed);
  if (!text.GetBuffer()) return E_OUTOFMEMORY;
  // *out is assigned only after this second call succeeds, so a failed read leaves the caller's
  // text as it was.
  if (FAILED(hr = native->GetString(text.GetBuffer(), needed, &needed))) return hr;
  *out = text;
  return S_OK;
}

// A new MBCS native string of the text: one reference, or null.
CMBCSNativeString* NewMBCSNative(const char* text) { return new (std::nothrow) CMBCSNativeString(text, 0); }

// Needs a terminated text. The cast matters where char is signed: byte 0xE9 would be negative
// there and pass as below 0x80.
bool IsAsciiText(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) >= 0x80) return false;
  return true;
}

HRESULT MBCSFactory(INativeStringFactory** factory) {
  return GetNativeStringFactory(CLSID_CWin32MBCSNativeStringStringFactory, factory);
}

}  // namespace

IZarnStringArrayPtr::IZarnStringArrayPtr(const CANSIString& text) {
  auto* data = new (std::nothrow) CZarnStringData;
  if (!data) {
    hr_ = E_OUTOFMEMORY;
    return;
  }
  hr_ = data->SetString08(kStringNativeOrder, text.GetBuffer(), text.GetLength(), STRING_ANSI, 0, 0);
  if (SUCCEEDED(hr_)) HoldOneVariant(static_cast<IWStringData*>(data));
  data->Release();
}

IZarnStringArrayPtr::IZarnStringArrayPtr(const CMBCSString& text) : IZarnStringArrayPtr(text.GetBuffer()) {}

// A failed allocation stays null through both casts, so it arrives in the constructor below and
// becomes E_OUTOFMEMORY there.
IZarnStringArrayPtr::IZarnStringArrayPtr(const char* text)
    : IZarnStringArrayPtr(static_cast<INativeStringBase*>(static_cast<IWNativeString08*>(NewMBCSNative(text)))) {}

// Takes over the caller's reference and releases it whether or not the string data could be had.
IZarnStringArrayPtr::IZarnStringArrayPtr(INativeStringBase* native) {
  // Null: a native string that could not be made.
  if (!native) {
    hr_ = E_OUTOFMEMORY;
    return;
  }
  ComPtr<IUnknown> data;
  hr_ = native->GetStringData(IID_IUnknown, data.PutVoid());
  if (SUCCEEDED(hr_)) HoldOneVariant(data.Get());
  native->Release();
}

void IZarnStringArrayPtr::HoldOneVariant(IUnknown* variant) {
  auto* translatable = new (std::nothrow) CTranslatableString;
  if (!translatable) {
    hr_ = E_OUTOFMEMORY;
    return;
  }
  // On success held_ keeps the creation reference of the new object, so no Release follows; on
  // failure that reference is dropped here.
  hr_ = translatable->Add(variant, nullptr);
  if (SUCCEEDED(hr_))
    held_ = translatable;
  else
    translatable->Release();
}

template <typename Buffer>
Buffer IZarnStringArrayPtr::ToBuffer(REFCLSID factoryId) {
  if (!Usable()) return Buffer();
  ComPtr<INativeStringFactory> factory;
  ComPtr<IRNativeString08> native;
  HRESULT hr = GetNativeStringFactory(factoryId, factory.Put());
  if (SUCCEEDED(hr)) hr = factory->CreateFromTranslatable(held_, 0, 0, 1, IID_IRNativeString08, native.PutVoid());
  Buffer text;
  if (SUCCEEDED(hr)) {
    // Only a failed read replaces hr: a success code other than S_OK from the factory stays
    // visible in hr_ after a good read.
    const HRESULT read = ReadNative(native.Get(), &text);
    if (FAILED(read)) hr = read;
  }
  hr_ = hr;
  return SUCCEEDED(hr) ? text : Buffer();
}

CANSIString IZarnStringArrayPtr::ToANSIString() { return ToBuffer<CANSIString>(CLSID_CANSINativeStringStringFactory); }

CMBCSString IZarnStringArrayPtr::ToMBCSString() {
  return ToBuffer<CMBCSString>(CLSID_CWin32MBCSNativeStringStringFactory);
}

IRNativeString08Ptr::IRNativeString08Ptr(const CANSIString& text) { HoldText(text.GetBuffer()); }
IRNativeString08Ptr::IRNativeString08Ptr(const CMBCSString& text) { HoldText(text.GetBuffer()); }
IRNativeString08Ptr::IRNativeString08Ptr(const char* text) { HoldText(text); }

void IRNativeString08Ptr::HoldText(const char* text) {
  CMBCSNativeString* native = NewMBCSNative(text);
  held_ = native;
  hr_ = native ? S_OK : E_OUTOFMEMORY;
}

// Consumes the caller's reference: owned releases it on each later return, also when no factory is
// found. variants is only a probe: an object with IZarnStringArray goes through the choice of a
// variant, anything else is converted as single string data.
IRNativeString08Ptr::IRNativeString08Ptr(IUnknown* object) {
  if (!object) {
    hr_ = E_INVALIDARG;
    return;
  }
  ComPtr<IUnknown> owned = ComPtr<IUnknown>::Adopt(object);
  ComPtr<INativeStringFactory> factory;
  if (FAILED(hr_ = MBCSFactory(factory.Put()))) return;
  ComPtr<IZarnStringArray> variants;
  void** out = reinterpret_cast<void**>(&held_);
  if (SUCCEEDED(object->QueryInterface(IID_IZarnStringArray, variants.PutVoid())))
    hr_ = factory->CreateFromTranslatable(object, 0, 0, 1, IID_IRNativeString08, out);
  else
    hr_ = factory->CreateFromStringData(object, 0, nullptr, IID_IRNativeString08, out);
}

CMBCSString IRNativeString08Ptr::ToMBCSString() {
  if (!Usable()) return CMBCSString();
  CMBCSString text;
  const HRESULT hr = ReadNative(held_, &text);
  if (FAILED(hr)) {
    hr_ = hr;
    return CMBCSString();
  }
  return text;
}

CANSIString IRNativeString08Ptr::ToANSIString() { return CANSIString(ToMBCSString()); }

// Takes over the caller's reference to object through the holder's constructor. text may be null
// to test the conversion alone, and is untouched on failure.
HRESULT StoredMBCSText(IUnknown* object, CMBCSString* text) {
  IRNativeString08Ptr native(object);
  CMBCSString read = native.ToMBCSString();
  if (FAILED(native.Result())) return native.Result();
  if (text) *text = read;
  return native.Result();
}

IRStringDataPtr::IRStringDataPtr(const CANSIString& text) { HoldText(text.GetBuffer()); }
IRStringDataPtr::IRStringDataPtr(const CMBCSString& text) { HoldText(text.GetBuffer()); }
IRStringDataPtr::IRStringDataPtr(const char* text) { HoldText(text); }

void IRStringDataPtr::HoldText(const char* text) {
  CMBCSNativeString* native = NewMBCSNative(text);
  if (!native) {
    hr_ = E_OUTOFMEMORY;
    return;
  }
  hr_ = native->GetStringData(IID_IRStringData, reinterpret_cast<void**>(&held_));
  native->Release();
}

// Consumes the caller's reference on each path. String data is held directly and an object with
// variants is reduced to its chosen one; for anything else hr_ keeps the failure of the first
// QueryInterface.
IRStringDataPtr::IRStringDataPtr(IUnknown* object) {
  if (!object) {
    hr_ = E_INVALIDARG;
    return;
  }
  hr_ = object->QueryInterface(IID_IRStringData, reinterpret_cast<void**>(&held_));
  if (SUCCEEDED(hr_)) {
    object->Release();
    return;
  }
  ComPtr<IZarnStringArray> variants;
  if (FAILED(object->QueryInterface(IID_IZarnStringArray, variants.PutVoid()))) {
    object->Release();
    return;
  }
  // chosen takes over the reference to object, so unlike in the branches above nothing is released
  // here.
  IRNativeString08Ptr chosen(object);
  hr_ = chosen.Result();
  if (FAILED(hr_)) return;
  const HRESULT hr = chosen.Get()->GetStringData(IID_IRStringData, reinterpret_cast<void**>(&held_));
  if (FAILED(hr)) hr_ = hr;
}

CMBCSString IRStringDataPtr::ToMBCSString() {
  if (!Usable()) return CMBCSString();
  // The holder built next releases the reference it is given; without this AddRef, held_ would
  // lose its own.
  held_->AddRef();
  IRNativeString08Ptr native(held_);
  CMBCSString text = native.ToMBCSString();
  if (FAILED(native.Result())) hr_ = native.Result();
  return text;
}

CANSIString IRStringDataPtr::ToANSIString() { return CANSIString(ToMBCSString()); }

// False means only that this shortcut does not apply, and text is then unchanged. The three
// accepted encodings are those whose units below 0x80 are copied as they stand; other code pages
// are left to the converters.
bool AsciiStringData(IRStringData* data, std::string* text) {
  DWORD width = 0, type = 0, encoding = 0, codePage = 0;
  if (FAILED(data->GetFormat(&width, &type)) || FAILED(data->GetEncoding(&encoding, &codePage))) return false;
  const bool known = (encoding == STRING_ANSI && codePage == 0) || (encoding == STRING_UNICODE && codePage == 0) ||
                     (encoding == STRING_MBCS && codePage == GetACP());
  ULONG length = 0;
  if (!known) return false;
  if (width == kStringWidth8) {
    char small[512];
    if (FAILED(data->GetString08(small, sizeof small, &length)) || length > sizeof small) return false;
    for (ULONG i = 0; i < length; ++i)
      if (static_cast<unsigned char>(small[i]) >= 0x80) return false;
    // Units after a NUL are still checked for ASCII but not returned: "ab", NUL, "cd" gives "ab".
    text->assign(small, strnlen(small, length));
    return true;
  }
  if (width != kStringWidth16) return false;
  WCHAR wide[512];
  if (FAILED(data->GetString16(wide, 512, &length)) || length > 512) return false;
  std::string narrow(length, '\0');
  for (ULONG i = 0; i < length; ++i) {
    // An 'A' in swapped order is read as 0x4100 and becomes 0x0041 here; without the exchange it
    // would be refused as non-ASCII.
    const WCHAR unit = type == kStringSwappedOrder ? WCHAR((wide[i] >> 8) | (wide[i] << 8)) : wide[i];
    if (unit >= 0x80) return false;
    narrow[i] = char(unit);
  }
  text->assign(narrow.c_str());
  return true;
}

bool UnconvertedVariantText(IUnknown* object, std::string* text) {
  ComPtr<IZarnStringArray> variants;
  ComPtr<IRStringData> own;
  ULONG count = 0;
  // String data of its own is read as that.
  if (!object || SUCCEEDED(object->QueryInterface(IID_IRStringData, own.PutVoid())) ||
      FAILED(object->QueryInterface(IID_IZarnStringArray, variants.PutVoid())) ||
      FAILED(variants->GetCount(&count)) || count == 0)
    return false;
  // The choice of the MBCS factory for the neutral language and code page 0.
  constexpr auto targets = CWin32MBCSNativeStringStringFactory::kTargets;
  std::vector<TranslationRecord> records;
  if (FAILED(SelectTranslation(targets.secondaryEncoding, targets.secondaryCodePage, targets.encoding, 0, 0,
                               variants.Get(), &records)))
    return false;
  bool read = false;
  if (!records.empty()) {
    // best borrows the reference in records, so it must not be used after
    // ReleaseTranslationRecords. The variant has to match the factory's own width and encoding
    // with code page 0; with any difference a conversion is needed and read stays false.
    IRStringData* best = records.front().data;
    DWORD width = 0, type = 0, encoding = 0, codePage = 0;
    ULONG length = 0;
    if (SUCCEEDED(best->GetFormat(&width, &type)) && width == targets.width &&
        SUCCEEDED(best->GetEncoding(&encoding, &codePage)) && encoding == targets.encoding && codePage == 0 &&
        SUCCEEDED(best->GetString08(nullptr, 0, &length))) {
      std::string bytes(length, '\0');
      ULONG got = length;
      read = SUCCEEDED(best->GetString08(bytes.data(), length, &got)) && got <= length;
      if (read) text->assign(bytes.c_str());
    }
  }
  ReleaseTranslationRecords(&records);
  return read;
}

HRESULT NativeStringText(IRNativeString08* native, std::string* text) {
  if (!native || !text) return E_INVALIDARG;
  ULONG needed = 0;
  HRESULT hr = native->GetString(nullptr, 0, &needed);
  if (FAILED(hr)) return hr;
  // At least 1 byte keeps back() valid for a native string that reports 0. The zero forced into
  // the last byte bounds the assign, which stops at the first NUL.
  std::vector<char> buffer(needed ? needed : 1, '\0');
  hr = native->GetString(buffer.data(), ULONG(buffer.size()), &needed);
  if (FAILED(hr)) return hr;
  buffer.back() = '\0';
  text->assign(buffer.data());
  return S_OK;
}

// Goes from the cheapest reading to the dearest, each shortcut falling through when it does not
// apply. object is only borrowed, unlike in StoredMBCSText.
HRESULT StringObjectText(IUnknown* object, std::string* text, StringObjects read) {
  if (!object || !text) return E_INVALIDARG;
  // An 8-bit native string's own text, and string data, when in ASCII.
  ComPtr<IRNativeString08> own;
  if (SUCCEEDED(object->QueryInterface(IID_IRNativeString08, own.PutVoid()))) {
    char small[512];
    ULONG needed = 0;
    // memchr comes before IsAsciiText, which walks to a NUL without a bound of its own.
    if (SUCCEEDED(own->GetString(small, sizeof small, &needed)) && needed <= sizeof small &&
        std::memchr(small, 0, sizeof small) && IsAsciiText(small)) {
      text->assign(small);
      return S_OK;
    }
  }
  ComPtr<IRStringData> data;
  if (SUCCEEDED(object->QueryInterface(IID_IRStringData, data.PutVoid())) && AsciiStringData(data.Get(), text))
    return S_OK;
  ComPtr<IZarnStringArray> variants;
  // An object with a native interface is not treated as translatable, even when its text failed
  // the ASCII test above; it is converted as string data, as is every object when read is not
  // kAll.
  const bool translatable = read == StringObjects::kAll && !own &&
                            SUCCEEDED(object->QueryInterface(IID_IZarnStringArray, variants.PutVoid()));
  // A translatable string's chosen variant that needs no conversion is read
  // without a native string being made.
  if (translatable && UnconvertedVariantText(object, text)) return S_OK;
  ComPtr<INativeStringFactory> factory;
  HRESULT hr = MBCSFactory(factory.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IRNativeString08> native;
  if (translatable)
    hr = factory->CreateFromTranslatable(object, 0, 0, 1, IID_IRNativeString08, native.PutVoid());
  else
    hr = factory->CreateFromStringData(object, 0, nullptr, IID_IRNativeString08, native.PutVoid());
  return FAILED(hr) ? hr : NativeStringText(native.Get(), text);
}
