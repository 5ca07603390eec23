#include <cstdlib>
#include <cstring>
#include <vector>

#include "storage/nodes/node.h"
#include "storage/streams/streams.h"
#include "storage/util/md5.h"

namespace {

constexpr LONG kPayloadWidth[8] = {0, 1, 1, 1, 2, 2, 4, 4};  // by tag 0-7

bool IsNumberTag(LONG tag) { return tag >= HSV_BOOL && tag <= HSV_U32; }

}  // namespace

int HSValueSizeClass(DWORD value) {
  if (value > 0xFFFF) return 4;
  if (value & 0xF000) return 4;
  if (value & 0x0F00) return 3;
  if (value & 0x00F0) return 2;
  if (value & 0x000F) return 1;
  return 0;
}

HSNodeValue::~HSNodeValue() { Clear(); }

void HSNodeValue::Clear() {
  std::free(owned_);
  owned_ = nullptr;
  if (held_) held_->Release();
  held_ = nullptr;
  tag_ = HSV_EMPTY;
  number_ = 0;
  length_ = 0;
}

HRESULT HSNodeValue::GetType(LONG* type) {
  if (!type) return E_INVALIDARG;
  *type = tag_;
  return S_OK;
}

HRESULT HSNodeValue::GetNumber(LONG tag, DWORD* value) {
  if (!value) return E_INVALIDARG;
  if (tag_ != tag) return HS_E_WRONG_TYPE;
  *value = number_;
  return S_OK;
}

HRESULT HSNodeValue::GetBool(LONG* value) {
  DWORD n;
  HRESULT hr = GetNumber(HSV_BOOL, value ? &n : nullptr);
  if (SUCCEEDED(hr)) *value = LONG(n);
  return hr;
}

#define HS_NUMBER_GETTER(Name, Type, Tag)                   \
  HRESULT HSNodeValue::Name(Type* value) {                  \
    DWORD n;                                                \
    HRESULT hr = GetNumber(Tag, value ? &n : nullptr);      \
    if (SUCCEEDED(hr)) *value = static_cast<Type>(n);       \
    return hr;                                              \
  }
HS_NUMBER_GETTER(GetS08, char, HSV_S08)
HS_NUMBER_GETTER(GetU08, BYTE, HSV_U08)
HS_NUMBER_GETTER(GetS16, SHORT, HSV_S16)
HS_NUMBER_GETTER(GetU16, WORD, HSV_U16)
HS_NUMBER_GETTER(GetS32, LONG, HSV_S32)
HS_NUMBER_GETTER(GetU32, DWORD, HSV_U32)
#undef HS_NUMBER_GETTER

HRESULT HSNodeValue::GetBlob(BYTE* buffer, ULONG size, ULONG* length) {
  if (tag_ != HSV_BLOB) return HS_E_WRONG_TYPE;
  if (length) *length = length_;
  if (!buffer) return S_OK;
  if (size < length_) return HS_E_BUFFER_TOO_SMALL;
  if (length_) std::memcpy(buffer, owned_, length_);
  return S_OK;
}

HRESULT HSNodeValue::GetString16(WCHAR* buffer, ULONG size, ULONG* length) {
  if (tag_ != HSV_STRING16) return HS_E_WRONG_TYPE;
  return CopyOutString16(static_cast<const char16_t*>(owned_), size, buffer, length);
}

HRESULT HSNodeValue::GetString08(char* buffer, ULONG size, ULONG* length) {
  if (tag_ != HSV_STRING08) return HS_E_WRONG_TYPE;
  return CopyOutString08(static_cast<const char*>(owned_), size, buffer, length);
}

HRESULT HSNodeValue::GetObject(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  if (tag_ != HSV_INTERFACE && tag_ != HSV_OBJECT) return HS_E_WRONG_TYPE;
  *ppv = nullptr;
  if (!held_) return HS_E_ABSENT;
  if (tag_ == HSV_INTERFACE) return held_->QueryInterface(riid, ppv);
  // A new object from the serialised copy on every call.
  IMemBuff* buffer = nullptr;
  IinStream* stream = nullptr;
  HRESULT hr = held_->QueryInterface(IID_IinStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;
  if (SUCCEEDED(held_->QueryInterface(IID_IMemBuff, reinterpret_cast<void**>(&buffer)))) {
    buffer->Rewind();
    buffer->Release();
  }
  hr = stream->ReadObject(riid, ppv);
  stream->Release();
  return hr;
}

HRESULT HSNodeValue::SetNumber(LONG tag, DWORD value) {
  Clear();
  tag_ = tag;
  number_ = value;
  return S_OK;
}

HRESULT HSNodeValue::SetBool(LONG value) { return SetNumber(HSV_BOOL, DWORD(value)); }
HRESULT HSNodeValue::SetS08(char value) { return SetNumber(HSV_S08, DWORD(LONG(value))); }
HRESULT HSNodeValue::SetU08(BYTE value) { return SetNumber(HSV_U08, value); }
HRESULT HSNodeValue::SetS16(SHORT value) { return SetNumber(HSV_S16, DWORD(LONG(value))); }
HRESULT HSNodeValue::SetU16(WORD value) { return SetNumber(HSV_U16, value); }
HRESULT HSNodeValue::SetS32(LONG value) { return SetNumber(HSV_S32, DWORD(value)); }
HRESULT HSNodeValue::SetU32(DWORD value) { return SetNumber(HSV_U32, value); }

HRESULT HSNodeValue::SetOwned(LONG tag, const void* data, size_t bytes, ULONG length) {
  void* copy = std::malloc(bytes ? bytes : 1);
  if (!copy) return E_OUTOFMEMORY;
  if (bytes) std::memcpy(copy, data, bytes);
  Clear();
  tag_ = tag;
  owned_ = copy;
  length_ = length;
  return S_OK;
}

HRESULT HSNodeValue::SetString16(const WCHAR* text) {
  if (!text) text = u"";
  size_t units = 0;
  while (text[units]) ++units;
  if (units > 0x7FFFFFFEu) return E_INVALIDARG;
  return SetOwned(HSV_STRING16, text, (units + 1) * 2, ULONG(units));
}

HRESULT HSNodeValue::SetString08(const char* text) {
  if (!text) text = "";
  const size_t bytes = std::strlen(text);
  if (bytes > 0xFFFFFFFEu) return E_INVALIDARG;
  return SetOwned(HSV_STRING08, text, bytes + 1, ULONG(bytes));
}

HRESULT HSNodeValue::SetBlob(const BYTE* data, ULONG length) {
  if (!data && length) return E_INVALIDARG;
  return SetOwned(HSV_BLOB, data, length, length);
}

void HSNodeValue::SetHeld(LONG tag, IUnknown* object) {
  Clear();
  tag_ = tag;
  held_ = object;
}

HRESULT HSNodeValue::SetInterface(IUnknown* object) {
  if (object) object->AddRef();
  SetHeld(HSV_INTERFACE, object);
  return S_OK;
}

HRESULT HSNodeValue::SetObject(IUnknown* object) {
  IoutStream* buffer = nullptr;
  HRESULT hr = CreateMemBuff(IID_IoutStream, reinterpret_cast<void**>(&buffer));
  if (FAILED(hr)) return hr;
  hr = buffer->WriteObject(object);
  if (FAILED(hr)) {
    buffer->Release();  // the previous value stays
    return hr;
  }
  SetHeld(HSV_OBJECT, buffer);
  return S_OK;
}

HRESULT HSNodeValue::CopyFrom(IRHSNodeData* source) {
  if (!source) return E_INVALIDARG;
  if (source == this) return S_OK;
  LONG tag = HSV_EMPTY;
  HRESULT hr = source->GetType(&tag);
  if (FAILED(hr)) return hr;
  Clear();
  switch (tag) {
    case HSV_BOOL: {
      LONG v;
      return FAILED(hr = source->GetBool(&v)) ? hr : SetBool(v);
    }
    case HSV_S08: {
      char v;
      return FAILED(hr = source->GetS08(&v)) ? hr : SetS08(v);
    }
    case HSV_U08: {
      BYTE v;
      return FAILED(hr = source->GetU08(&v)) ? hr : SetU08(v);
    }
    case HSV_S16: {
      SHORT v;
      return FAILED(hr = source->GetS16(&v)) ? hr : SetS16(v);
    }
    case HSV_U16: {
      WORD v;
      return FAILED(hr = source->GetU16(&v)) ? hr : SetU16(v);
    }
    case HSV_S32: {
      LONG v;
      return FAILED(hr = source->GetS32(&v)) ? hr : SetS32(v);
    }
    case HSV_U32: {
      DWORD v;
      return FAILED(hr = source->GetU32(&v)) ? hr : SetU32(v);
    }
    case HSV_STRING16: {
      ULONG needed = 0;
      if (FAILED(hr = source->GetString16(nullptr, 0, &needed))) return hr;
      std::vector<WCHAR> text(needed ? needed : 1);
      if (FAILED(hr = source->GetString16(text.data(), needed, &needed))) return hr;
      return SetString16(text.data());
    }
    case HSV_STRING08: {
      ULONG needed = 0;
      if (FAILED(hr = source->GetString08(nullptr, 0, &needed))) return hr;
      std::vector<char> text(needed ? needed : 1);
      if (FAILED(hr = source->GetString08(text.data(), needed, &needed))) return hr;
      return SetString08(text.data());
    }
    case HSV_BLOB: {
      ULONG n = 0;
      if (FAILED(hr = source->GetBlob(nullptr, 0, &n))) return hr;
      std::vector<BYTE> bytes(n ? n : 1);
      if (FAILED(hr = source->GetBlob(bytes.data(), n, &n))) return hr;
      return SetBlob(bytes.data(), n);
    }
    case HSV_INTERFACE:
    case HSV_OBJECT: {
      IUnknown* object = nullptr;
      hr = source->GetObject(IID_IUnknown, reinterpret_cast<void**>(&object));
      if (hr == HS_E_ABSENT) object = nullptr;
      else if (FAILED(hr)) return hr;
      hr = tag == HSV_INTERFACE ? SetInterface(object) : SetObject(object);
      if (object) object->Release();
      return hr;
    }
    default:
      return S_OK;
  }
}

HRESULT HSNodeValue::IsEqual(IRHSNodeData* other) {
  if (!other) return E_INVALIDARG;
  LONG tag = HSV_EMPTY;
  HRESULT hr = other->GetType(&tag);
  if (FAILED(hr)) return hr;
  if (tag != tag_) return S_FALSE;
  switch (tag_) {
    case HSV_EMPTY:
      return S_OK;
    case HSV_BOOL: {
      LONG v;
      return FAILED(hr = other->GetBool(&v)) ? hr : (DWORD(v) == number_ ? S_OK : S_FALSE);
    }
    case HSV_S08:
    case HSV_U08:
    case HSV_S16:
    case HSV_U16:
    case HSV_S32:
    case HSV_U32: {
      // Every number is kept widened to 32 bits the same way on both sides.
      auto* peer = static_cast<IRHSNodeData*>(other);
      DWORD v = 0;
      switch (tag_) {
        case HSV_S08: { char x; hr = peer->GetS08(&x); v = DWORD(LONG(x)); break; }
        case HSV_U08: { BYTE x; hr = peer->GetU08(&x); v = x; break; }
        case HSV_S16: { SHORT x; hr = peer->GetS16(&x); v = DWORD(LONG(x)); break; }
        case HSV_U16: { WORD x; hr = peer->GetU16(&x); v = x; break; }
        case HSV_S32: { LONG x; hr = peer->GetS32(&x); v = DWORD(x); break; }
        default: hr = peer->GetU32(&v); break;
      }
      return FAILED(hr) ? hr : (v == number_ ? S_OK : S_FALSE);
    }
    case HSV_STRING16: {
      ULONG needed = 0;
      if (FAILED(hr = other->GetString16(nullptr, 0, &needed))) return hr;
      if (needed != length_ + 1) return S_FALSE;
      std::vector<WCHAR> text(needed);
      if (FAILED(hr = other->GetString16(text.data(), needed, &needed))) return hr;
      return std::memcmp(text.data(), owned_, size_t(length_) * 2) == 0 ? S_OK : S_FALSE;
    }
    case HSV_STRING08: {
      ULONG needed = 0;
      if (FAILED(hr = other->GetString08(nullptr, 0, &needed))) return hr;
      if (needed != length_ + 1) return S_FALSE;
      std::vector<char> text(needed);
      if (FAILED(hr = other->GetString08(text.data(), needed, &needed))) return hr;
      return std::memcmp(text.data(), owned_, length_) == 0 ? S_OK : S_FALSE;
    }
    case HSV_BLOB: {
      ULONG n = 0;
      if (FAILED(hr = other->GetBlob(nullptr, 0, &n))) return hr;
      if (n != length_) return S_FALSE;
      std::vector<BYTE> bytes(n ? n : 1);
      if (FAILED(hr = other->GetBlob(bytes.data(), n, &n))) return hr;
      return n == 0 || std::memcmp(bytes.data(), owned_, n) == 0 ? S_OK : S_FALSE;
    }
    default: {
      // Held objects are never equal; an other value holding nothing says so.
      IUnknown* object = nullptr;
      hr = other->GetObject(IID_IUnknown, reinterpret_cast<void**>(&object));
      if (object) object->Release();
      return hr == HS_E_ABSENT ? HS_E_ABSENT : S_FALSE;
    }
  }
}

// The stream form: a header byte with the size classes of the payload
// length (bits 0-2) and of the tag (bits 3-5), the tag's bytes, the length's
// bytes, then the payload.

HRESULT WriteSizedNumber(IoutStream* stream, DWORD value, int sizeClass) {
  if (sizeClass == 0) return S_OK;
  BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  return stream->Write(bytes, ULONG(sizeClass), nullptr);
}

HRESULT ReadSizedNumber(IinStream* stream, int sizeClass, DWORD* value) {
  *value = 0;
  if (sizeClass > 4) return HS_E_DAMAGED;
  if (sizeClass == 0) return S_OK;
  BYTE bytes[4] = {};
  ULONG got = 0;
  HRESULT hr = stream->Read(bytes, ULONG(sizeClass), &got);
  if (FAILED(hr)) return hr;
  if (got != ULONG(sizeClass)) return HS_E_DAMAGED;
  *value = DWORD(bytes[0]) | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24);
  return S_OK;
}


HRESULT HSNodeValue::WriteTo(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  DWORD length = 0;
  if (IsNumberTag(tag_)) length = DWORD(kPayloadWidth[tag_]);
  else if (tag_ == HSV_STRING16 || tag_ == HSV_STRING08 || tag_ == HSV_BLOB) length = length_;
  else if (tag_ == HSV_INTERFACE || tag_ == HSV_OBJECT) length = 4;
  const int lengthClass = HSValueSizeClass(length), tagClass = HSValueSizeClass(DWORD(tag_));
  const BYTE header = BYTE(lengthClass | (tagClass << 3));
  HRESULT hr = stream->Write(&header, 1, nullptr);
  if (SUCCEEDED(hr)) hr = WriteSizedNumber(stream, DWORD(tag_), tagClass);
  if (SUCCEEDED(hr)) hr = WriteSizedNumber(stream, length, lengthClass);
  if (FAILED(hr)) return hr;
  switch (tag_) {
    case HSV_EMPTY:
      return S_OK;
    case HSV_BOOL:
      return WriteSizedNumber(stream, number_ ? 1 : 0, 1);
    case HSV_STRING16:
      return length_ ? stream->Write(static_cast<const BYTE*>(owned_), length_ * 2, nullptr) : S_OK;
    case HSV_STRING08:
    case HSV_BLOB:
      return length_ ? stream->Write(static_cast<const BYTE*>(owned_), length_, nullptr) : S_OK;
    case HSV_INTERFACE:
    case HSV_OBJECT:
      return stream->WriteObject(held_);
    default:
      return WriteSizedNumber(stream, number_, int(length));
  }
}

HRESULT HSNodeValue::ReadFrom(IinStream* stream) {
  Clear();
  if (!stream) return E_INVALIDARG;
  BYTE header = 0;
  ULONG got = 0;
  HRESULT hr = stream->Read(&header, 1, &got);
  if (FAILED(hr)) return hr;
  if (got != 1) return HS_E_DAMAGED;
  return ReadAfterHeader(stream, header);
}

HRESULT HSNodeValue::ReadAfterHeader(IinStream* stream, BYTE header) {
  Clear();
  if (header & 0xC0) return HS_E_DAMAGED;
  DWORD tag = 0, length = 0;
  HRESULT hr = S_OK;
  const int tagClass = (header >> 3) & 7, lengthClass = header & 7;
  if (tagClass <= 4 && lengthClass <= 4) {
    // The tag and the length in one read.
    BYTE bytes[8] = {};
    const ULONG n = ULONG(tagClass + lengthClass);
    if (n) {
      ULONG got = 0;
      hr = stream->Read(bytes, n, &got);
      if (FAILED(hr)) return hr;
      if (got != n) return HS_E_DAMAGED;
    }
    for (int i = tagClass - 1; i >= 0; --i) tag = (tag << 8) | bytes[i];
    for (int i = lengthClass - 1; i >= 0; --i) length = (length << 8) | bytes[tagClass + i];
  } else {
    if (FAILED(hr = ReadSizedNumber(stream, tagClass, &tag))) return hr;
    if (FAILED(hr = ReadSizedNumber(stream, lengthClass, &length))) return hr;
  }
  if (tag <= HSV_U32 && tag != HSV_EMPTY) {
    if (length != DWORD(kPayloadWidth[tag])) return HS_E_DAMAGED;
    DWORD value = 0;
    if (FAILED(hr = ReadSizedNumber(stream, int(length), &value))) return hr;
    if (tag == HSV_BOOL) value = value != 0;
    else if (tag == HSV_S08) value = DWORD(LONG(int8_t(value)));
    else if (tag == HSV_S16) value = DWORD(LONG(int16_t(value)));
    return SetNumber(LONG(tag), value);
  }
  switch (tag) {
    case HSV_STRING16:
    case HSV_STRING08:
    case HSV_BLOB: {
      const ULONGLONG bytes = tag == HSV_STRING16 ? ULONGLONG(length) * 2 : length;
      std::vector<BYTE> data;
      if (FAILED(hr = ReadExactly(stream, bytes, &data))) return hr;
      if (tag == HSV_BLOB) return SetOwned(HSV_BLOB, data.data(), data.size(), length);
      data.resize(data.size() + (tag == HSV_STRING16 ? 2 : 1), 0);
      return SetOwned(LONG(tag), data.data(), data.size(), length);
    }
    case HSV_INTERFACE:
    case HSV_OBJECT: {
      IUnknown* object = nullptr;
      hr = stream->ReadObject(IID_IUnknown, reinterpret_cast<void**>(&object));
      if (FAILED(hr)) return hr;
      SetHeld(LONG(tag), object);
      return S_OK;
    }
    default:
      // A tag this library does not know is passed over and read as empty.
      return SkipExactly(stream, length);
  }
}
