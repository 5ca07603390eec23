/*
 * Keeps one text as a malloc'ed run of units in text_, described by f_, and copies, hashes, saves
 * and loads the pair. The setters, Clone and CopyFrom end in Store, which copies the caller's
 * bytes; Load and LoadStored end in AdoptStored, which takes over a buffer they allocated. Both
 * replace text_ and f_ together once nothing can fail any more, so a failed call leaves the
 * previous text in place. Getters copy units out without converting them. Stored 16-bit text is
 * little-endian whatever the type word says, so Save and AdoptStored swap units held in the
 * opposite order.
 */
#include "storage/strings/stringdata.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/util/md5.h"

REGISTER_STORABLE_CLASS(CZarnStringData, CLSID_CZarnStringData);

namespace {

// Node keys of the stored form.
constexpr LONG kKeyWidth = 1, kKeyType = 2, kKeyLength = 3, kKeyEncoding = 4, kKeyCodePage = 5, kKeyLanguage = 6;
constexpr LONG kKeyText08 = 7, kKeyText16 = 8;

// 8-bit encodings keep their text under key 7, every other under key 8.
bool IsNarrowEncoding(DWORD encoding) { return encoding == STRING_ANSI || encoding == STRING_MBCS; }

// Works in place, so bytes must hold 2 * units bytes; 00 41 becomes 41 00. A second pass restores
// the first order, which lets saving and loading share it.
void SwapUnits(BYTE* bytes, size_t units) {
  for (size_t i = 0; i < units; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

// A null buffer makes this a size query. The length is written before the size check, so after
// HS_E_BUFFER_TOO_SMALL the caller knows what to allocate: 5 units into a size of 3 sets
// *lengthOut to 5 and leaves the buffer untouched.
template <typename Ch>
HRESULT CopyUnits(const BYTE* text, DWORD length, Ch* buffer, ULONG size, ULONG* lengthOut) {
  if (lengthOut) *lengthOut = length;
  if (!buffer) return S_OK;
  if (length > size) return HS_E_BUFFER_TOO_SMALL;
  if (length) std::memcpy(buffer, text, size_t(length) * sizeof(Ch));
  return S_OK;
}

void PutLittleEndian(BYTE* out, DWORD value) {
  for (int i = 0; i < 4; ++i) out[i] = BYTE(value >> (8 * i));
}

}  // namespace

CZarnStringData::CZarnStringData(const void* text, ULONG length, DWORD width, DWORD type, DWORD encoding,
                                 DWORD codePage, DWORD language) {
  if (width == kStringWidth8)
    SetString08(type, static_cast<const char*>(text), length, encoding, codePage, language);
  else if (width == kStringWidth16)
    SetString16(type, static_cast<const WCHAR*>(text), length, encoding, codePage, language);
}

CZarnStringData::~CZarnStringData() { std::free(text_); }

void* CZarnStringData::FindInterface(REFIID riid) {
  // IUnknown is reachable through three bases, but COM compares its pointer for identity, so it
  // must be answered through the same base every time. The one IWStringData pointer also serves
  // IRStringData, its base.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRStringData) || IsEqualIID(riid, IID_IWStringData))
    return static_cast<IWStringData*>(this);
  if (IsEqualIID(riid, IID_IHashable)) return static_cast<IHashable*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  return nullptr;
}

HRESULT CZarnStringData::GetFormat(DWORD* width, DWORD* type) {
  if (!width && !type) return E_INVALIDARG;
  if (width) *width = f_.width;
  if (type) *type = f_.type;
  return S_OK;
}

HRESULT CZarnStringData::GetString08(char* buffer, ULONG size, ULONG* length) {
  // A 16-bit text holds twice as many bytes as its length: reading length
  // bytes of it stays inside.
  return CopyUnits(text_, f_.length, buffer, size, length);
}

HRESULT CZarnStringData::GetString16(WCHAR* buffer, ULONG size, ULONG* length) {
  // An 8-bit text has only length bytes: it cannot be read as 16-bit units.
  if (f_.width != kStringWidth16 && f_.length && buffer) return E_UNEXPECTED;
  return CopyUnits(text_, f_.length, buffer, size, length);
}

HRESULT CZarnStringData::GetEncoding(DWORD* encoding, DWORD* codePage) {
  if (!encoding && !codePage) return E_INVALIDARG;
  if (encoding) *encoding = f_.encoding;
  if (codePage) *codePage = f_.codePage;
  return S_OK;
}

HRESULT CZarnStringData::GetLanguage(DWORD* language) {
  if (!language) return E_INVALIDARG;
  *language = f_.language;
  return S_OK;
}

HRESULT CZarnStringData::Clone(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto* copy = new (std::nothrow) CZarnStringData;
  if (!copy) return E_OUTOFMEMORY;
  const size_t unit = f_.width == kStringWidth16 ? 2 : 1;
  HRESULT hr = copy->Store(text_, size_t(f_.length) * unit, f_);
  if (SUCCEEDED(hr)) hr = copy->QueryInterface(riid, ppv);
  // Drops the creation reference: after a successful QueryInterface the caller's reference keeps
  // the copy alive, and after a failure this destroys it.
  copy->Release();
  return hr;
}

// bytes must equal fields.length times the unit size, since the getters and GetHash derive their
// byte counts from f_ alone. A null text is accepted only with 0 bytes.
HRESULT CZarnStringData::Store(const void* text, size_t bytes, const Fields& fields) {
  if (!text && bytes) return E_INVALIDARG;
  BYTE* copy = nullptr;
  if (bytes) {
    copy = static_cast<BYTE*>(std::malloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, text, bytes);
  }
  // The old text goes only after the copy exists, so text may point into text_ itself and a failed
  // malloc changes nothing.
  std::free(text_);
  text_ = copy;
  f_ = fields;
  return S_OK;
}

HRESULT CZarnStringData::SetString08(DWORD type, const char* text, ULONG length, DWORD encoding, DWORD codePage,
                                     DWORD language) {
  return Store(text, length, {kStringWidth8, type, length, encoding, codePage, language});
}

HRESULT CZarnStringData::SetString16(DWORD type, const WCHAR* text, ULONG length, DWORD encoding, DWORD codePage,
                                     DWORD language) {
  return Store(text, size_t(length) * 2, {kStringWidth16, type, length, encoding, codePage, language});
}

// Reads everything through the source's IRStringData before a setter replaces anything, so the
// source may be this object. Only the width decides which getter and setter are used; the other
// fields are taken as reported.
HRESULT CZarnStringData::CopyFrom(IUnknown* source) {
  if (!source) return E_INVALIDARG;
  IRStringData* from = nullptr;
  HRESULT hr = source->QueryInterface(IID_IRStringData, reinterpret_cast<void**>(&from));
  if (FAILED(hr)) return hr;
  hr = ComGuard([&] {
    DWORD width = 0, type = 0, encoding = 0, codePage = 0, language = 0;
    HRESULT r = from->GetFormat(&width, &type);
    if (SUCCEEDED(r)) r = from->GetEncoding(&encoding, &codePage);
    if (SUCCEEDED(r)) r = from->GetLanguage(&language);
    if (FAILED(r)) return r;
    ULONG length = 0;
    if (width == kStringWidth8) {
      if (FAILED(r = from->GetString08(nullptr, 0, &length))) return r;
      std::string text(length, '\0');
      if (FAILED(r = from->GetString08(text.data(), length, &length))) return r;
      return SetString08(type, text.data(), length, encoding, codePage, language);
    }
    if (width == kStringWidth16) {
      if (FAILED(r = from->GetString16(nullptr, 0, &length))) return r;
      std::u16string text(length, u'\0');
      if (FAILED(r = from->GetString16(text.data(), length, &length))) return r;
      return SetString16(type, text.data(), length, encoding, codePage, language);
    }
    return E_INVALIDARG;
  });
  from->Release();
  return hr;
}

HRESULT DigestOf(std::initializer_list<DigestBlock> blocks, BYTE* digest) {
  CMd5Digest* md5 = nullptr;
  try {
    md5 = new CMd5Digest;
  } catch (...) {
    return E_UNEXPECTED;
  }
  // ok latches the first failure: later blocks are then skipped by short-circuiting, yet Release
  // is still reached. A block whose size does not fit the ULONG that Update takes counts as a
  // failure too.
  bool ok = SUCCEEDED(md5->Init());
  for (const DigestBlock& b : blocks)
    ok = ok && b.size <= 0xFFFFFFFFu && SUCCEEDED(md5->Update(static_cast<const BYTE*>(b.data), ULONG(b.size)));
  ULONG written = 0;
  ok = ok && SUCCEEDED(md5->Final(digest, 16, &written)) && written == 16;
  md5->Release();
  return ok ? S_OK : E_UNEXPECTED;
}

// Six little-endian numbers (language, width, type word, length, encoding,
// code page), then the text.
HRESULT CZarnStringData::GetHash(BYTE* digest) {
  if (!digest) return E_INVALIDARG;
  BYTE numbers[24];
  // This order is part of the digest's value, so changing it changes the hashes. Five 16-bit units
  // add 10 bytes after these 24. The text goes in as held, so the same characters in native and
  // swapped order hash differently.
  const DWORD values[6] = {f_.language, f_.width, f_.type, f_.length, f_.encoding, f_.codePage};
  for (int i = 0; i < 6; ++i) PutLittleEndian(numbers + 4 * i, values[i]);
  size_t textBytes = 0;
  if (f_.width == kStringWidth8) textBytes = f_.length;
  if (f_.width == kStringWidth16) textBytes = size_t(f_.length) * 2;
  return DigestOf({{numbers, sizeof numbers}, {text_, textBytes}}, digest);
}

// Node form: keys 1-6 width, type word, length, encoding, code page and
// language as U32; the text as a blob under key 7 (8-bit encodings) or key 8
// (16-bit units, each little-endian).
HRESULT CZarnStringData::Save(IWHSNode* node) {
  IWHSNodePtr n(node);
  n.SetU32(kKeyWidth, f_.width)
      .SetU32(kKeyType, f_.type)
      .SetU32(kKeyLength, f_.length)
      .SetU32(kKeyEncoding, f_.encoding)
      .SetU32(kKeyCodePage, f_.codePage)
      .SetU32(kKeyLanguage, f_.language);
  if (FAILED(n.Result())) return n.Result();
  const bool narrow = IsNarrowEncoding(f_.encoding);
  // A text whose width does not fit its encoding has no stored form.
  if (f_.width != (narrow ? kStringWidth8 : kStringWidth16)) return E_UNEXPECTED;
  if (narrow) return n.Set(kKeyText08, HSSetBlob(text_, f_.length)).Result();
  // 0x7FFFFFFF units double to 0xFFFFFFFE bytes, the largest even count a ULONG holds; one unit
  // more would wrap to 0 in the cast below.
  if (f_.length > 0x7FFFFFFFu) return E_UNEXPECTED;
  const size_t bytes = size_t(f_.length) * 2;
  // The swap needs a copy because text_ must keep its order after saving. malloc(0) may return
  // null, which would look like a failed allocation, hence at least 1 byte.
  BYTE* units = static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
  if (!units) return E_OUTOFMEMORY;
  if (bytes) std::memcpy(units, text_, bytes);
  if (f_.type == kStringSwappedOrder) SwapUnits(units, f_.length);
  HRESULT hr = n.Set(kKeyText16, HSSetBlob(units, ULONG(bytes))).Result();
  std::free(units);
  return hr;
}

// Accepts ANSI or MBCS with width 0, whose text is under key 7, and Unicode with width 1, under
// key 8; other combinations are HS_E_DAMAGED. Type word, code page and language are not checked.
HRESULT CZarnStringData::CheckStored(const Fields& read, LONG* textKey) {
  if (read.width > kStringWidth16) return HS_E_DAMAGED;
  if (read.encoding != STRING_ANSI && read.encoding != STRING_UNICODE && read.encoding != STRING_MBCS)
    return HS_E_DAMAGED;
  const bool narrow = IsNarrowEncoding(read.encoding);
  if (read.width != (narrow ? kStringWidth8 : kStringWidth16)) return HS_E_DAMAGED;
  *textKey = narrow ? kKeyText08 : kKeyText16;
  return S_OK;
}

// Takes over text (size bytes) as the stored text of read's form.
HRESULT CZarnStringData::AdoptStored(Fields read, BYTE* text, ULONG size) {
  const bool narrow = IsNarrowEncoding(read.encoding);
  // The length comes from the blob's size and replaces the number read under key 3, so it always
  // matches the buffer: 10 bytes under key 8 give 5 units.
  read.length = narrow ? size : size / 2;
  if (!narrow && read.type == kStringSwappedOrder) SwapUnits(text, read.length);
  std::free(text_);
  text_ = text;
  f_ = read;
  return S_OK;
}

HRESULT CZarnStringData::Load(IRHSNode* node) {
  Fields read;
  IRHSNodePtr n(node);
  n.GetU32(kKeyWidth, &read.width)
      .GetU32(kKeyType, &read.type)
      .GetU32(kKeyLength, &read.length)
      .GetU32(kKeyEncoding, &read.encoding)
      .GetU32(kKeyCodePage, &read.codePage)
      .GetU32(kKeyLanguage, &read.language);
  if (FAILED(n.Result())) return n.Result();
  LONG key = 0;
  HRESULT hr = CheckStored(read, &key);
  if (FAILED(hr)) return hr;
  ULONG size = 0;
  hr = GetNodePathValue(node, HSGetBlob(nullptr, 0, &size), {key});
  if (FAILED(hr)) return hr;
  if (key == kKeyText16 && size % 2) return HS_E_DAMAGED;
  BYTE* text = static_cast<BYTE*>(std::malloc(size ? size : 1));
  if (!text) return E_OUTOFMEMORY;
  // Until AdoptStored takes it over, the buffer belongs to this method, so a failed read has to
  // free it.
  hr = GetNodePathValue(node, HSGetBlob(text, size, &size), {key});
  if (FAILED(hr)) {
    std::free(text);
    return hr;
  }
  return AdoptStored(read, text, size);
}

// The encoding alone picks the text; the other one is ignored even when present. The bytes are
// copied because the object later passes text_ to free, while stored.bytes stays the caller's.
HRESULT CZarnStringData::LoadStored(const DWORD numbers[6], const StoredStringText& text08,
                                    const StoredStringText& text16) {
  const Fields read{numbers[kKeyWidth - 1],    numbers[kKeyType - 1],     numbers[kKeyLength - 1],
                    numbers[kKeyEncoding - 1], numbers[kKeyCodePage - 1], numbers[kKeyLanguage - 1]};
  LONG key = 0;
  HRESULT hr = CheckStored(read, &key);
  if (FAILED(hr)) return hr;
  const StoredStringText& stored = key == kKeyText08 ? text08 : text16;
  if (!stored.blob) return S_FALSE;
  if (key == kKeyText16 && stored.size % 2) return HS_E_DAMAGED;
  BYTE* text = static_cast<BYTE*>(std::malloc(stored.size ? stored.size : 1));
  if (!text) return E_OUTOFMEMORY;
  if (stored.size) std::memcpy(text, stored.bytes, stored.size);
  return AdoptStored(read, text, stored.size);
}

HRESULT CZarnStringData::SaveWithClassId(IWHSNode* node) {
  return SaveNodeWithClassId(this, node, CLSID_CZarnStringData);
}
