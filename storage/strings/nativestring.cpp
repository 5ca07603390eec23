/*
 * Implements native string objects in a char and a WCHAR form, together with the factories that
 * make them. Each string holds one reference to a string data object, and its text, encoding, code
 * page and language are read from there. A change to the text fills a fresh data object and swaps
 * it in, so a failed change leaves the old text in place. Character positions come from a table of
 * start offsets, which the MBCS kind builds by code page. Cloning and cutting substrings go
 * through the factory of the string's own kind, looked up in the class registry, so the factory
 * registrations must have run first.
 */
#include "storage/strings/nativestring.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/strings/stringconvert.h"

REGISTER_STORABLE_CLASS(CMBCSNativeString, CLSID_CMBCSNativeString);
REGISTER_STORABLE_CLASS(CANSINativeString, CLSID_CANSINativeString);
REGISTER_STORABLE_CLASS(CUnicodeNativeString, CLSID_CUnicodeNativeString);

namespace {

// A new factory object for every request.
template <typename T>
HRESULT StringFactoryCreator(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // The factory's creation reference is dropped after QueryInterface, so the caller's reference is
  // what keeps it alive, and a refused riid frees it at once.
  auto* factory = new (std::nothrow) T;
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

// These overloads pick the 8-bit or 16-bit call by the unit type, so that the template below can
// be written once for both. A null buffer with size 0 is used to ask for the length.
HRESULT GetUnits(IRStringData* data, char* buffer, ULONG size, ULONG* length) {
  return data->GetString08(buffer, size, length);
}
HRESULT GetUnits(IRStringData* data, WCHAR* buffer, ULONG size, ULONG* length) {
  return data->GetString16(buffer, size, length);
}
HRESULT SetUnits(IWStringData* data, const char* text, ULONG length, DWORD encoding, DWORD codePage,
                 DWORD language) {
  return data->SetString08(kStringNativeOrder, text, length, encoding, codePage, language);
}
HRESULT SetUnits(IWStringData* data, const WCHAR* text, ULONG length, DWORD encoding, DWORD codePage,
                 DWORD language) {
  return data->SetString16(kStringNativeOrder, text, length, encoding, codePage, language);
}

// A native string of kind T around data, as its own IUnknown.
template <typename T>
IUnknown* Wrap(IWStringData* data) {
  // The constructor takes its own reference to data, so the caller still has to release its own.
  // Null comes back both for null data and when memory runs out.
  if (!data) return nullptr;
  auto* made = new (std::nothrow) T(data);
  // The cast goes through Write because FindInterface answers IUnknown with that same base;
  // another base would give the object a second identity.
  return made ? static_cast<IUnknown*>(static_cast<typename T::Write*>(made)) : nullptr;
}

}  // namespace

// Registration happens while static objects are initialized, as the initial value of a constant
// named after the class.
#define REGISTER_STRING_FACTORY(Class) \
  DECLARE_CLASS_REGISTRATION(Class);   \
  const HRESULT g_register##Class = RegisterClassCreator(&CLSID_##Class, StringFactoryCreator<Class>, #Class)

REGISTER_STRING_FACTORY(CWin32MBCSNativeStringStringFactory);
REGISTER_STRING_FACTORY(CANSINativeStringStringFactory);
REGISTER_STRING_FACTORY(CUnicodeNativeStringStringFactory);

HRESULT GetNativeStringFactory(REFCLSID factory, INativeStringFactory** out) {
  return GetRegisteredClassObject(factory, IID_INativeStringFactory, reinterpret_cast<void**>(out));
}

template <typename Ch>
CNativeString<Ch>::CNativeString() {
  // A failed allocation cannot be reported from a constructor. The methods that need existing data
  // test data_ and answer E_OUTOFMEMORY instead; SetString and Load can still supply data later.
  if (auto* data = new (std::nothrow) CZarnStringData) data_ = data;
}

template <typename Ch>
CNativeString<Ch>::CNativeString(IWStringData* data) : data_(data) {
  // The data is shared, not copied. This class replaces data_ rather than writing into it, so
  // changes made through this string do not reach other holders.
  if (data_) data_->AddRef();
}

template <typename Ch>
CNativeString<Ch>::~CNativeString() {
  if (data_) data_->Release();
}

template <typename Ch>
void* CNativeString<Ch>::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_INativeStringBase) ||
      IsEqualIID(riid, IidOf<Read>()) || IsEqualIID(riid, IidOf<Write>()))
    return static_cast<Write*>(this);
  if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
  return nullptr;
}

// Asks for the length first, sizes the text to it, then fetches the units. The length leaves out
// the terminating NUL, which basic_string supplies itself. Encoding is not returned, so callers
// that need it ask data_ separately.
template <typename Ch>
HRESULT CNativeString<Ch>::ReadText(Text* text, DWORD* codePage, DWORD* language) const {
  if (!data_) return E_OUTOFMEMORY;
  return ComGuard([&] {
    ULONG length = 0;
    HRESULT hr = GetUnits(data_, static_cast<Ch*>(nullptr), 0, &length);
    if (FAILED(hr)) return hr;
    text->assign(length, Ch(0));
    if (FAILED(hr = GetUnits(data_, text->data(), length, &length))) return hr;
    if (FAILED(hr = data_->GetEncoding(nullptr, codePage))) return hr;
    return data_->GetLanguage(language);
  });
}

// Every change of content passes through here. The fresh object is filled completely before the
// old one is released, so a failing fill costs nothing but the new object. Success codes other
// than S_OK are answered as S_OK.
template <typename Ch>
template <typename Fill>
HRESULT CNativeString<Ch>::ReplaceWith(Fill&& fill) {
  auto* fresh = new (std::nothrow) CZarnStringData;
  if (!fresh) return E_OUTOFMEMORY;
  const HRESULT hr = fill(fresh);
  if (FAILED(hr)) {
    fresh->Release();
    return hr;
  }
  if (data_) data_->Release();
  data_ = fresh;
  return S_OK;
}

template <typename Ch>
HRESULT CNativeString<Ch>::Replace(const Text& text, DWORD encoding, DWORD codePage, DWORD language) {
  // Lengths are passed on as ULONG; without this test the cast below would silently cut a longer
  // text.
  if (text.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  return ReplaceWith([&](CZarnStringData* fresh) {
    return SetUnits(fresh, text.data(), ULONG(text.size()), encoding, codePage, language);
  });
}

// On success starts holds one offset per character plus a closing one for the end, so the number
// of characters is starts.size() - 1, and even an empty text has one entry.
template <typename Ch>
HRESULT CNativeString<Ch>::ReadCharacters(Text* text, std::basic_string<ULONG>* starts, DWORD* codePage,
                                          DWORD* language) const {
  HRESULT hr = ReadText(text, codePage, language);
  if (SUCCEEDED(hr)) CharacterStarts(*text, *codePage, starts);
  return hr;
}

template <typename Ch>
void CNativeString<Ch>::CharacterStarts(const Text& text, DWORD, std::basic_string<ULONG>* starts) const {
  // Here every unit is a character: a text of 3 units gives 0, 1, 2, 3. The two halves of a UTF-16
  // surrogate pair therefore count as two.
  starts->resize(text.size() + 1);
  for (size_t i = 0; i <= text.size(); ++i) (*starts)[i] = ULONG(i);
}

void CMBCSNativeString::CharacterStarts(const Text& text, DWORD codePage, std::basic_string<ULONG>* starts) const {
  // Characters of the text's code page, up to the first NUL; a code page
  // out of range steps byte by byte.
  const WORD page = codePage > 0xFFFF ? WORD(0xFFFF) : WORD(codePage);
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  const char* p = begin;
  starts->clear();
  // In a double-byte code page, the four bytes A, lead, trail, B give the starts 0, 1, 3 and the
  // closing 4, which makes three characters.
  while (p < end && *p) {
    starts->push_back(ULONG(p - begin));
    p = CharNextExA(page, p, 0);
  }
  // The closing offset is limited to the end of the text, in case the last step went past it.
  starts->push_back(ULONG(std::min(p, end) - begin));
}

template <typename Ch>
HRESULT CNativeString<Ch>::GetLength(ULONG* length) {
  if (!length) return E_INVALIDARG;
  return ComGuard([&] {
    Text text;
    std::basic_string<ULONG> starts;
    DWORD codePage = 0, language = 0;
    HRESULT hr = ReadCharacters(&text, &starts, &codePage, &language);
    if (SUCCEEDED(hr)) *length = ULONG(starts.size() - 1);
    return hr;
  });
}

// Answers the stored length in units of Ch, without the NUL. Characters are not examined, so a
// double-byte character counts as two here but as one in GetLength, and units after an embedded
// NUL are counted as well.
template <typename Ch>
HRESULT CNativeString<Ch>::GetByteLength(ULONG* length) {
  if (!length) return E_INVALIDARG;
  if (!data_) return E_OUTOFMEMORY;
  return GetUnits(data_, static_cast<Ch*>(nullptr), 0, length);
}

template <typename Ch>
HRESULT CNativeString<Ch>::GetStringData(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // The caller gets what the data's Clone makes, not data_ itself.
  return data_ ? data_->Clone(riid, ppv) : E_OUTOFMEMORY;
}

// The copy is made by the factory of this kind from the present data, with the data's own code
// page passed along and no translatable source.
template <typename Ch>
HRESULT CNativeString<Ch>::Clone(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!data_) return E_OUTOFMEMORY;
  DWORD codePage = 0;
  HRESULT hr = data_->GetEncoding(nullptr, &codePage);
  ComPtr<INativeStringFactory> factory;
  if (SUCCEEDED(hr)) hr = GetNativeStringFactory(FactoryId(), factory.Put());
  if (SUCCEEDED(hr)) hr = factory->CreateFromStringData(data_, codePage, nullptr, riid, ppv);
  return hr;
}

// Both indexes are inclusive and count characters. For HELLO, 1 to 3 gives begin 1 and end 4, thus
// ELL. The part keeps the encoding, code page and language of the whole.
template <typename Ch>
HRESULT CNativeString<Ch>::SubString(ULONG first, ULONG last, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  return ComGuard([&] {
    Text text;
    std::basic_string<ULONG> starts;
    DWORD encoding = 0, codePage = 0, language = 0;
    HRESULT hr = ReadCharacters(&text, &starts, &codePage, &language);
    if (SUCCEEDED(hr)) hr = data_->GetEncoding(&encoding, nullptr);
    if (FAILED(hr)) return hr;
    const ULONG characters = ULONG(starts.size() - 1);
    // last may equal the number of characters, which names the NUL. An empty text therefore
    // accepts just 0 to 0.
    if (first > last || last > characters) return E_INVALIDARG;
    // The character after the last is the terminating NUL.
    const ULONG begin = starts[first];
    // With last on the NUL the span includes it: HELLO from 1 to 5 passes 5 units, ELLO and the
    // NUL. Reading that unit is valid because c_str() ends in one.
    const ULONG end = last == characters ? starts[characters] + 1 : starts[last + 1];
    ComPtr<IWStringData> part = ComPtr<IWStringData>::Adopt(new CZarnStringData);
    if (FAILED(hr = SetUnits(part.Get(), text.c_str() + begin, end - begin, encoding, codePage, language))) return hr;
    ComPtr<INativeStringFactory> factory;
    if (FAILED(hr = GetNativeStringFactory(FactoryId(), factory.Put()))) return hr;
    // The part is wrapped as it is, with no conversion. The new string takes its own reference, so
    // the one held by part can go at the end of the scope.
    ComPtr<IUnknown> made = ComPtr<IUnknown>::Adopt(factory->WrapStringData(part.Get()));
    return made ? made->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
  });
}

// For a text of 5 units, a null buffer answers needed 6. Size 4 fails with needed 5 and copies
// nothing. Size 5 succeeds without a NUL and needed 5, and size 6 adds the NUL with needed 6.
// Callers passing the exact length must not expect termination.
template <typename Ch>
HRESULT CNativeString<Ch>::GetString(Ch* buffer, ULONG size, ULONG* needed) {
  if (!data_) return E_OUTOFMEMORY;
  ULONG length = 0;
  HRESULT hr = GetUnits(data_, static_cast<Ch*>(nullptr), 0, &length);
  if (FAILED(hr)) return hr;
  if (!buffer) {
    if (needed) *needed = length + 1;
    return S_OK;
  }
  if (size < length) {
    if (needed) *needed = length;
    return HS_E_BUFFER_TOO_SMALL;
  }
  if (FAILED(hr = GetUnits(data_, buffer, size, &length))) return hr;
  if (size > length) buffer[length] = Ch(0);
  if (needed) *needed = size > length ? length + 1 : length;
  return S_OK;
}

template <typename Ch>
HRESULT CNativeString<Ch>::GetSubString(ULONG first, ULONG last, Ch* buffer, ULONG size) {
  if (!buffer) return E_INVALIDARG;
  return ComGuard([&] {
    Text text;
    std::basic_string<ULONG> starts;
    DWORD codePage = 0, language = 0;
    HRESULT hr = ReadCharacters(&text, &starts, &codePage, &language);
    if (FAILED(hr)) return hr;
    const ULONG characters = ULONG(starts.size() - 1);
    // The kinds of string differ in how they treat edge cases, and these flags carry the
    // differences so that the copying is written once.
    const SubStringRules rules = GetSubStringRules();
    // This test comes before the one for a reversed range, so last must be in range even then.
    // Where last may not equal the length, an empty text refuses every call.
    if (rules.lastMayBeLength ? last > characters : last >= characters) return E_INVALIDARG;
    if (first > last) {
      if (!rules.reversedIsEmpty) return E_INVALIDARG;
      if (size) buffer[0] = Ch(0);
      return S_OK;
    }
    const ULONG begin = starts[first];
    const ULONG end = last == characters ? starts[characters] + 1 : starts[last + 1];
    const ULONG span = end - begin;
    // For a span of 3 and a size of 2, this leaves the buffer untouched. Without the flag the
    // first 2 units are copied below and the same error follows.
    if (rules.checkSpanFirst && span > size) return HS_E_BUFFER_TOO_SMALL;
    const ULONG copied = std::min(span, size);
    std::copy(text.c_str() + begin, text.c_str() + begin + copied, buffer);
    if (copied < span) return HS_E_BUFFER_TOO_SMALL;
    // The NUL is added when there is room left; an exact fit succeeds without one.
    if (span < size) buffer[span] = Ch(0);
    return S_OK;
  });
}

template <typename Ch>
HRESULT CNativeString<Ch>::SetString(const Ch* text, DWORD language) {
  if (!text) return E_INVALIDARG;
  return ComGuard([&] {
    DWORD codePage = 0;
    // An MBCS string keeps the code page it already has, since the new text brings none. Other
    // kinds pass 0.
    if (Encoding() == STRING_MBCS && data_) data_->GetEncoding(nullptr, &codePage);
    return Replace(Text(text, std::char_traits<Ch>::length(text)), Encoding(), codePage, language);
  });
}

// The units are joined without conversion, so text must already be in the string's code page.
// Encoding, code page and language stay as they were, unlike SetString, which takes the encoding
// of the kind and the language given.
template <typename Ch>
HRESULT CNativeString<Ch>::Append(const Ch* text) {
  if (!text) return E_INVALIDARG;
  return ComGuard([&] {
    Text current;
    DWORD encoding = 0, codePage = 0, language = 0;
    HRESULT hr = ReadText(&current, &codePage, &language);
    if (SUCCEEDED(hr)) hr = data_->GetEncoding(&encoding, nullptr);
    if (FAILED(hr)) return hr;
    current.append(text, std::char_traits<Ch>::length(text));
    return Replace(current, encoding, codePage, language);
  });
}

template <typename Ch>
HRESULT CNativeString<Ch>::Load(IRHSNode* node) {
  ComPtr<IRHSNode> child;
  // The string data lies in the child at path 1, the same path Save writes to; the two must change
  // together.
  HRESULT hr = OpenNodePath(FALSE, node, IID_IRHSNode, child.PutVoid(), {1});
  if (FAILED(hr)) return hr;
  return ReplaceWith([&](CZarnStringData* fresh) { return fresh->Load(child.Get()); });
}

// Does what Load does, but from values already read, without a node.
template <typename Ch>
HRESULT CNativeString<Ch>::LoadStored(const DWORD numbers[6], const StoredStringText& text08,
                                      const StoredStringText& text16) {
  return ReplaceWith([&](CZarnStringData* fresh) { return fresh->LoadStored(numbers, text08, text16); });
}

template <typename Ch>
HRESULT CNativeString<Ch>::Save(IWHSNode* node) {
  if (!data_) return E_OUTOFMEMORY;
  return SaveStorableAtPath(node, data_, {1});
}

template <typename Ch>
HRESULT CNativeString<Ch>::SaveWithClassId(IWHSNode* node) {
  return SaveNodeWithClassId(this, node, ClassId());
}

// A null text is stored as an empty one that still carries the encoding, code page and language.
template <typename Ch>
void CNativeString<Ch>::SetInitialText(const Ch* text, DWORD encoding, DWORD codePage, DWORD language) {
  // A text that cannot be copied leaves the string empty.
  ComGuard([&] { return Replace(text ? Text(text, std::char_traits<Ch>::length(text)) : Text(), encoding, codePage, language); });
}

// The member definitions are in this source, so these two instantiations are what other sources
// link against.
template class CNativeString<char>;
template class CNativeString<WCHAR>;

// New text of the MBCS kind takes the computer's ANSI code page.
CMBCSNativeString::CMBCSNativeString(const char* text, DWORD language) {
  SetInitialText(text, STRING_MBCS, GetACP(), language);
}

CANSINativeString::CANSINativeString(const char* text, DWORD language) {
  SetInitialText(text, STRING_ANSI, 0, language);
}

CUnicodeNativeString::CUnicodeNativeString(const WCHAR* text, DWORD language) {
  SetInitialText(text, STRING_UNICODE, 0, language);
}

// The kind of factory fixes width and encoding through GetTargets, while the code page asked for
// first goes through TargetCodePage.
HRESULT CNativeStringFactoryBase::CreateFromStringData(IUnknown* source, DWORD codePage, IUnknown* translatable,
                                                       REFIID riid, void** ppv) {
  const Targets targets = GetTargets();
  return ConvertStringData(this, targets.width, targets.encoding, TargetCodePage(codePage), source, translatable, riid,
                           ppv);
}

HRESULT CNativeStringFactoryBase::CreateFromTranslatable(IUnknown* translatable, DWORD codePage, DWORD language,
                                                         DWORD fallback, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IZarnStringArray> variants;
  ULONG count = 0;
  // A null source, one without the array interface, a failed count and an empty array all get the
  // same answer.
  if (!translatable || FAILED(translatable->QueryInterface(IID_IZarnStringArray, variants.PutVoid())) ||
      FAILED(variants->GetCount(&count)) || count == 0)
    return STR_E_NO_VARIANT;
  const Targets targets = GetTargets();
  std::vector<TranslationRecord> records;
  HRESULT hr = SelectTranslation(targets.secondaryEncoding, targets.secondaryCodePage, targets.encoding, codePage,
                                 language, variants.Get(), &records);
  if (FAILED(hr)) return hr;
  // This value stands if no record was selected. Otherwise the records are tried in order until
  // one converts, and if none does, the last error is returned.
  hr = STR_E_NO_VARIANT;
  for (const auto& record : records) {
    // The translatable source is handed on to the conversion just when fallback is above 0.
    hr = CreateFromStringData(record.data, codePage, fallback > 0 ? translatable : nullptr, riid, ppv);
    if (SUCCEEDED(hr)) break;
  }
  // Must run before the return below, so that the records are released after failure as well as
  // success.
  ReleaseTranslationRecords(&records);
  if (FAILED(hr)) return hr;
  // Another language than the one asked for is a fallback.
  ComPtr<INativeStringBase> made;
  ComPtr<IRStringData> data;
  DWORD chosen = 0;
  // If the made string cannot tell its language, the plain success stands. If 1031 was asked for
  // and 1033 was chosen, the answer is STR_S_NOT_EXACT, with the object still in *ppv.
  if (SUCCEEDED(static_cast<IUnknown*>(*ppv)->QueryInterface(IID_INativeStringBase, made.PutVoid())) &&
      SUCCEEDED(made->GetStringData(IID_IRStringData, data.PutVoid())) && SUCCEEDED(data->GetLanguage(&chosen)) &&
      chosen != language)
    hr = STR_S_NOT_EXACT;
  return hr;
}

IUnknown* CWin32MBCSNativeStringStringFactory::WrapStringData(IWStringData* data) {
  return Wrap<CMBCSNativeString>(data);
}

// This kind of factory also answers IClassFactory, which leads to CreateInstance below; all other
// ids go to the base.
void* CANSINativeStringStringFactory::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IClassFactory)) return static_cast<IClassFactory*>(this);
  return CNativeStringFactoryBase::FindInterface(riid);
}

IUnknown* CANSINativeStringStringFactory::WrapStringData(IWStringData* data) {
  return Wrap<CANSINativeString>(data);
}

HRESULT CANSINativeStringStringFactory::CreateInstance(IUnknown*, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  auto* made = new (std::nothrow) CANSINativeString;
  if (!made) return E_OUTOFMEMORY;
  HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

IUnknown* CUnicodeNativeStringStringFactory::WrapStringData(IWStringData* data) {
  return Wrap<CUnicodeNativeString>(data);
}

// These are the classes CreateStoredString has a branch for. A class added here but not there
// would be accepted and then refused with E_INVALIDARG.
bool IsStoredStringClass(const CLSID& clsid) {
  return IsEqualGUID(clsid, CLSID_CZarnStringData) || IsEqualGUID(clsid, CLSID_CMBCSNativeString) ||
         IsEqualGUID(clsid, CLSID_CANSINativeString) || IsEqualGUID(clsid, CLSID_CUnicodeNativeString);
}

namespace {

template <typename T>
HRESULT CreateStored(const DWORD numbers[6], const StoredStringText& text08, const StoredStringText& text16,
                     REFIID riid, void** ppv) {
  auto* object = new (std::nothrow) T;
  if (!object) return E_OUTOFMEMORY;
  HRESULT hr = ComGuard([&] { return object->LoadStored(numbers, text08, text16); });
  // Just S_OK goes on to hand out the object. After any other answer *ppv stays null, as the
  // caller set it, and the release below frees the object.
  if (hr == S_OK) hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace

// Picks the type by class id and passes the stored values on unchanged. The native string kinds
// put them into a fresh data object, while CZarnStringData takes them itself.
HRESULT CreateStoredString(const CLSID& clsid, const DWORD numbers[6], const StoredStringText& text08,
                           const StoredStringText& text16, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (IsEqualGUID(clsid, CLSID_CZarnStringData))
    return CreateStored<CZarnStringData>(numbers, text08, text16, riid, ppv);
  if (IsEqualGUID(clsid, CLSID_CMBCSNativeString))
    return CreateStored<CMBCSNativeString>(numbers, text08, text16, riid, ppv);
  if (IsEqualGUID(clsid, CLSID_CANSINativeString))
    return CreateStored<CANSINativeString>(numbers, text08, text16, riid, ppv);
  if (IsEqualGUID(clsid, CLSID_CUnicodeNativeString))
    return CreateStored<CUnicodeNativeString>(numbers, text08, text16, riid, ppv);
  return E_INVALIDARG;
}
