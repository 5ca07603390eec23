/*
 * Converts string objects between ANSI, MBCS and Unicode, and ranks the variants of a translatable
 * string. Converters sit in one global table, filled during static initialisation;
 * RunStringConvertors tries them in order until one succeeds. ConvertStringData copies the source
 * text into buffers of its own, lets a converter replace them, builds a new data object and has
 * the factory wrap it. The format values, the buffers and the length travel together by pointer,
 * so a converter must update them as one. SelectTranslation is separate: it scores the items of an
 * array and returns them best first.
 */
#include "storage/strings/stringconvert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "storage/strings/nativestring.h"

namespace {

// Filled by module initialisers before any conversion; read without a lock.
struct ConvertorTable {
  StringConvertor entries[kMaxStringConvertors];
  ULONG count;
  bool initialised;
};
// Static storage is zeroed before any initialiser runs, so initialised reads false for whichever
// module registers first, whatever the order of the modules.
ConvertorTable g_convertors;

// Buffers of a conversion, freed when it ends.
struct TextBuffers {
  // Converters free and replace these pointers through their addresses, so the destructor frees
  // whatever is held at the end, on early error returns too. Copying is deleted because two owners
  // would free the same buffer twice.
  char* narrow = nullptr;
  WCHAR* wide = nullptr;
  TextBuffers() = default;
  TextBuffers(const TextBuffers&) = delete;
  TextBuffers& operator=(const TextBuffers&) = delete;
  ~TextBuffers() {
    std::free(narrow);
    std::free(wide);
  }
};

// Asks for at least one unit, since malloc(0) may return null and callers take null for lack of
// memory. No room for a NUL is added: the length travels beside the buffer.
template <typename Ch>
Ch* AllocateUnits(ULONG units) {
  return static_cast<Ch*>(std::malloc(size_t(units ? units : 1) * sizeof(Ch)));
}

// The text's units converted to 16 bits: the old buffer goes.
HRESULT Widen(UINT fromCodePage, DWORD newCodePage, DWORD* changed, DWORD* width, DWORD* encoding,
              DWORD* codePage, char** text08, WCHAR** text16, ULONG* length) {
  // The conversion works on locals, so a failure leaves the caller's text, length and format
  // untouched and a later converter can still be tried.
  WCHAR* wide = nullptr;
  ULONG units = *length;
  HRESULT hr = MultiByteToUnicodeBuffer(*text08, fromCodePage, &wide, &units);
  if (FAILED(hr)) return hr;
  std::free(*text08);
  *text08 = nullptr;
  std::free(*text16);
  *text16 = wide;
  *length = units;
  *width = kStringWidth16;
  *encoding = STRING_UNICODE;
  *codePage = newCodePage;
  *changed = 1;
  return S_OK;
}

// The reverse of Widen: the 16-bit buffer is freed and an 8-bit one takes its place, with length
// now counted in bytes. The code page used to convert and the one recorded are separate arguments,
// because ANSI text is converted with CP_ACP but labelled otherwise.
HRESULT Narrow(UINT toCodePage, DWORD newEncoding, DWORD newCodePage, DWORD* changed, DWORD* width,
               DWORD* encoding, DWORD* codePage, char** text08, WCHAR** text16, ULONG* length) {
  char* narrow = nullptr;
  ULONG bytes = *length;
  HRESULT hr = UnicodeToMultiByteBuffer(*text16, &narrow, toCodePage, &bytes);
  if (FAILED(hr)) return hr;
  std::free(*text16);
  *text16 = nullptr;
  std::free(*text08);
  *text08 = narrow;
  *length = bytes;
  *width = kStringWidth8;
  *encoding = newEncoding;
  *codePage = newCodePage;
  *changed = 1;
  return S_OK;
}

// Both sides are 8-bit, so only text08 is replaced, and that happens inside
// MultiByteToMultiByteBuffer once the conversion has succeeded.
HRESULT Recode(UINT fromCodePage, UINT toCodePage, DWORD newEncoding, DWORD newCodePage, DWORD* changed,
               DWORD* width, DWORD* encoding, DWORD* codePage, char** text08, ULONG* length) {
  HRESULT hr = MultiByteToMultiByteBuffer(text08, fromCodePage, toCodePage, length);
  if (FAILED(hr)) return hr;
  *width = kStringWidth8;
  *encoding = newEncoding;
  *codePage = newCodePage;
  *changed = 1;
  return S_OK;
}

// True only for the one pairing a converter handles. The width is tested along with the encoding
// because it decides which of the two buffers holds the text.
bool Applies(DWORD wantedEncoding, DWORD encoding, DWORD width, DWORD ifWanted, DWORD ifEncoding, DWORD ifWidth) {
  return wantedEncoding == ifWanted && encoding == ifEncoding && width == ifWidth;
}

// Keeps the seven signatures identical, so that each fits the StringConvertor table. The type
// parameter is unnamed because none of them uses it; swapped 16-bit text is put in native order
// before they run.
#define CONVERTOR_ARGS                                                                                      \
  DWORD *changed, DWORD *width, DWORD * /*type*/, DWORD *encoding, DWORD *codePage, DWORD wantedEncoding, \
      DWORD wantedCodePage, char **text08, WCHAR **text16, ULONG *length

HRESULT StrConvertorANSIToUnicode(CONVERTOR_ARGS) {
  (void)wantedCodePage;
  if (!Applies(wantedEncoding, *encoding, *width, STRING_UNICODE, STRING_ANSI, kStringWidth8))
    return STR_E_NOT_APPLICABLE;
  // ANSI text is read with the system code page whatever its label says, and the label passes
  // through unchanged.
  return Widen(CP_ACP, *codePage, changed, width, encoding, codePage, text08, text16, length);
}

HRESULT StrConvertorUnicodeToMBCS(CONVERTOR_ARGS) {
  if (!Applies(wantedEncoding, *encoding, *width, STRING_MBCS, STRING_UNICODE, kStringWidth16))
    return STR_E_NOT_APPLICABLE;
  return Narrow(wantedCodePage, STRING_MBCS, wantedCodePage, changed, width, encoding, codePage, text08, text16,
                length);
}

HRESULT StrConvertorUnicodeToANSI(CONVERTOR_ARGS) {
  (void)wantedCodePage;
  if (!Applies(wantedEncoding, *encoding, *width, STRING_ANSI, STRING_UNICODE, kStringWidth16))
    return STR_E_NOT_APPLICABLE;
  return Narrow(CP_ACP, STRING_ANSI, *codePage, changed, width, encoding, codePage, text08, text16, length);
}

HRESULT StrConvertorMBCSToUnicode(CONVERTOR_ARGS) {
  (void)wantedCodePage;
  if (!Applies(wantedEncoding, *encoding, *width, STRING_UNICODE, STRING_MBCS, kStringWidth8))
    return STR_E_NOT_APPLICABLE;
  // Here the label is the real source code page; once the text is Unicode it is set to 0.
  return Widen(*codePage, 0, changed, width, encoding, codePage, text08, text16, length);
}

HRESULT StrConvertorMBCSToMBCS(CONVERTOR_ARGS) {
  (void)text16;
  if (!Applies(wantedEncoding, *encoding, *width, STRING_MBCS, STRING_MBCS, kStringWidth8))
    return STR_E_NOT_APPLICABLE;
  return Recode(*codePage, wantedCodePage, STRING_MBCS, wantedCodePage, changed, width, encoding, codePage, text08,
                length);
}

HRESULT StrConvertorMBCSToANSI(CONVERTOR_ARGS) {
  (void)text16;
  (void)wantedCodePage;
  if (!Applies(wantedEncoding, *encoding, *width, STRING_ANSI, STRING_MBCS, kStringWidth8))
    return STR_E_NOT_APPLICABLE;
  // The target is the system ANSI code page, recorded as 0 and not as CP_ACP's actual page number.
  return Recode(*codePage, CP_ACP, STRING_ANSI, 0, changed, width, encoding, codePage, text08, length);
}

HRESULT StrConvertorANSIToMBCS(CONVERTOR_ARGS) {
  (void)text16;
  if (!Applies(wantedEncoding, *encoding, *width, STRING_MBCS, STRING_ANSI, kStringWidth8))
    return STR_E_NOT_APPLICABLE;
  return Recode(CP_ACP, wantedCodePage, STRING_MBCS, wantedCodePage, changed, width, encoding, codePage, text08,
                length);
}

#undef CONVERTOR_ARGS

// The library's own converters, in the order every lookup tries them.
HRESULT RegisterLibraryConvertors() {
  // The seven pairings exclude one another, so their order does not change which one applies. They
  // take up seven of the kMaxStringConvertors places.
  const std::pair<StringConvertor, const char*> convertors[] = {
      {StrConvertorANSIToUnicode, "StrConvertorANSIToUnicode"},
      {StrConvertorUnicodeToMBCS, "StrConvertorUnicodeToMBCS"},
      {StrConvertorUnicodeToANSI, "StrConvertorUnicodeToANSI"},
      {StrConvertorMBCSToUnicode, "StrConvertorMBCSToUnicode"},
      {StrConvertorMBCSToMBCS, "StrConvertorMBCSToMBCS"},
      {StrConvertorMBCSToANSI, "StrConvertorMBCSToANSI"},
      {StrConvertorANSIToMBCS, "StrConvertorANSIToMBCS"},
  };
  HRESULT result = S_OK;
  for (const auto& [convertor, name] : convertors) {
    const HRESULT hr = RegisterStringConvertor(convertor, name);
    // One failure does not stop the rest from being registered; the last failure is what gets
    // returned.
    if (FAILED(hr)) result = hr;
  }
  return result;
}

// Exists for its initialiser, which fills the table when the module is loaded; the value itself is
// not read.
[[maybe_unused]] const HRESULT g_libraryConvertors = RegisterLibraryConvertors();

}  // namespace

HRESULT RegisterStringConvertor(StringConvertor convertor, const char*) {
  auto& table = g_convertors;
  // The first registration clears the table, so the full check is needed only from the second one
  // on.
  if (!table.initialised) {
    std::fill(std::begin(table.entries), std::end(table.entries), nullptr);
    table.count = 0;
    table.initialised = true;
  } else if (table.count == kMaxStringConvertors) {
    return STR_E_CONVERTOR_TABLE_FULL;
  }
  table.entries[table.count++] = convertor;
  return S_OK;
}

ULONG StringConvertorCount() { return g_convertors.initialised ? g_convertors.count : 0; }

// The first success ends the search. A converter that applied but failed does not, yet its error
// outranks STR_E_NOT_APPLICABLE: results of not applicable, conversion failed, not applicable
// return the conversion failure. Only the first such error is kept.
HRESULT RunStringConvertors(DWORD* changed, DWORD* width, DWORD* type, DWORD* encoding, DWORD* codePage,
                            DWORD wantedEncoding, DWORD wantedCodePage, char** text08, WCHAR** text16,
                            ULONG* length) {
  const auto& table = g_convertors;
  if (!table.initialised || table.count == 0) return STR_E_NO_CONVERTOR;
  HRESULT last = STR_E_NOT_APPLICABLE;
  HRESULT applied = S_OK;
  for (ULONG i = 0; i < table.count; ++i) {
    last = table.entries[i](changed, width, type, encoding, codePage, wantedEncoding, wantedCodePage, text08, text16,
                            length);
    if (SUCCEEDED(last)) return last;
    if (last != STR_E_NOT_APPLICABLE && SUCCEEDED(applied)) applied = last;
  }
  return FAILED(applied) ? applied : last;
}

// Makes a buffer the caller must free. On entry length is the count of bytes, on success the count
// of 16-bit units: four bytes forming two double-byte characters give 2. On failure out is null
// and length keeps its value.
HRESULT MultiByteToUnicodeBuffer(const char* text, UINT codePage, WCHAR** out, ULONG* length) {
  if (!out || !length || (!text && *length)) return E_INVALIDARG;
  *out = nullptr;
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here with a
  // real buffer and length 0.
  if (*length == 0) {
    *out = AllocateUnits<WCHAR>(1);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  if (*length > ULONG(INT_MAX)) return STR_E_CONVERSION_FAILED;
  // The first call only measures. The flag makes an invalid byte sequence fail instead of being
  // replaced, and the explicit length means that no NUL is added.
  const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, int(*length), nullptr, 0);
  if (units <= 0) return STR_E_CONVERSION_FAILED;
  WCHAR* wide = AllocateUnits<WCHAR>(ULONG(units));
  if (!wide) return E_OUTOFMEMORY;
  if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, int(*length), wide, units) != units) {
    std::free(wide);
    return STR_E_CONVERSION_FAILED;
  }
  *out = wide;
  *length = ULONG(units);
  return S_OK;
}

HRESULT UnicodeToMultiByteBuffer(const WCHAR* text, char** out, UINT codePage, ULONG* length) {
  if (!out || !length || (!text && *length)) return E_INVALIDARG;
  *out = nullptr;
  if (*length == 0) {
    *out = AllocateUnits<char>(1);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  if (*length > ULONG(INT_MAX)) return STR_E_CONVERSION_FAILED;
  // No flags are set, so a character that the code page lacks is replaced by a substitute and the
  // call still succeeds; unlike the way to Unicode, this one can lose text.
  const int bytes = WideCharToMultiByte(codePage, 0, text, int(*length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return STR_E_CONVERSION_FAILED;
  char* narrow = AllocateUnits<char>(ULONG(bytes));
  if (!narrow) return E_OUTOFMEMORY;
  if (WideCharToMultiByte(codePage, 0, text, int(*length), narrow, bytes, nullptr, nullptr) != bytes) {
    std::free(narrow);
    return STR_E_CONVERSION_FAILED;
  }
  *out = narrow;
  *length = ULONG(bytes);
  return S_OK;
}

// Goes through UTF-16, as there is no direct call between two code pages. The caller's buffer is
// freed only after both steps succeed, so on failure text and length are as before.
HRESULT MultiByteToMultiByteBuffer(char** text, UINT fromCodePage, UINT toCodePage, ULONG* length) {
  if (!text || !length) return E_INVALIDARG;
  WCHAR* wide = nullptr;
  ULONG units = *length;
  HRESULT hr = MultiByteToUnicodeBuffer(*text, fromCodePage, &wide, &units);
  if (FAILED(hr)) return hr;
  char* converted = nullptr;
  hr = UnicodeToMultiByteBuffer(wide, &converted, toCodePage, &units);
  std::free(wide);
  if (FAILED(hr)) return hr;
  std::free(*text);
  *text = converted;
  *length = units;
  return S_OK;
}

// The source may offer IRStringData itself or be a native string that hands it out. The
// translatable argument is optional; when given, it must be an array, and a converted text is
// added to it. The result is returned through ppv with a reference of its own.
HRESULT ConvertStringData(INativeStringFactory* factory, DWORD targetWidth, DWORD targetEncoding,
                          DWORD targetCodePage, IUnknown* source, IUnknown* translatable, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!factory || !source) return E_INVALIDARG;
  ComPtr<IRStringData> data;
  HRESULT hr = source->QueryInterface(IID_IRStringData, data.PutVoid());
  if (FAILED(hr)) {
    ComPtr<INativeStringBase> native;
    hr = source->QueryInterface(IID_INativeStringBase, native.PutVoid());
    if (SUCCEEDED(hr)) hr = native->GetStringData(IID_IRStringData, data.PutVoid());
    if (FAILED(hr)) return hr;
  }
  ComPtr<IZarnStringArray> variants;
  if (translatable && FAILED(hr = translatable->QueryInterface(IID_IZarnStringArray, variants.PutVoid()))) return hr;

  DWORD changed = 0, width = 0, type = 0, encoding = 0, codePage = 0, language = 0;
  if (FAILED(hr = data->GetFormat(&width, &type)) || FAILED(hr = data->GetEncoding(&encoding, &codePage)) ||
      FAILED(hr = data->GetLanguage(&language)))
    return hr;
  TextBuffers text;
  ULONG length = 0;
  if (width == kStringWidth8) {
    // The call with a null buffer asks for the length; the second one fills the buffer of that
    // size.
    if (FAILED(hr = data->GetString08(nullptr, 0, &length))) return hr;
    if (!(text.narrow = AllocateUnits<char>(length))) return E_OUTOFMEMORY;
    if (FAILED(hr = data->GetString08(text.narrow, length, &length))) return hr;
  } else if (width == kStringWidth16) {
    if (FAILED(hr = data->GetString16(nullptr, 0, &length))) return hr;
    if (!(text.wide = AllocateUnits<WCHAR>(length))) return E_OUTOFMEMORY;
    if (FAILED(hr = data->GetString16(text.wide, length, &length))) return hr;
    if (type == kStringSwappedOrder) {
      // Swaps the two bytes of each unit: 0x4100 gives 0x0041 from the right shift, and the cast
      // drops what the left shift pushed beyond 16 bits. Converters expect native order, so this
      // comes before them.
      for (ULONG i = 0; i < length; ++i) text.wide[i] = WCHAR((text.wide[i] >> 8) | (text.wide[i] << 8));
      type = kStringNativeOrder;
      changed = 1;
    }
  } else {
    return E_INVALIDARG;
  }
  data.Reset();

  // A difference in width alone starts no conversion; targetWidth only counts in the final check
  // for an exact result.
  if (encoding != targetEncoding || codePage != targetCodePage) {
    hr = RunStringConvertors(&changed, &width, &type, &encoding, &codePage, targetEncoding, targetCodePage,
                             &text.narrow, &text.wide, &length);
    if (FAILED(hr)) return hr;
  }
  // Called once for the result and once for the array, so the two hold separate objects made from
  // the same buffers.
  auto makeData = [&](ComPtr<IWStringData>* out) -> HRESULT {
    auto* made = new (std::nothrow) CZarnStringData;
    if (!made) return E_OUTOFMEMORY;
    *out = ComPtr<IWStringData>::Adopt(made);
    return width == kStringWidth8 ? made->SetString08(type, text.narrow, length, encoding, codePage, language)
                                  : made->SetString16(type, text.wide, length, encoding, codePage, language);
  };
  ComPtr<IWStringData> result;
  if (FAILED(hr = makeData(&result))) return hr;
  // A byte swap sets changed as well, so swapped text is added in native order even when no
  // converter ran.
  if (variants && changed) {
    // The converted text becomes a variant of its own: the next choice
    // finds it without converting.
    ComPtr<IWStringData> variant;
    if (FAILED(hr = makeData(&variant))) return hr;
    if (FAILED(hr = variants->Add(variant.Get(), nullptr))) return hr;
  }
  ComPtr<IUnknown> wrapped = ComPtr<IUnknown>::Adopt(factory->WrapStringData(result.Get()));
  if (!wrapped) return E_OUTOFMEMORY;
  hr = wrapped->QueryInterface(riid, ppv);
  // Success is downgraded when the format still differs from the request. ANSI text labelled 1252
  // and wanted as Unicode with code page 0 keeps 1252 through Widen, so it ends as
  // STR_S_NOT_EXACT.
  if (SUCCEEDED(hr) && (width != targetWidth || encoding != targetEncoding || codePage != targetCodePage))
    hr = STR_S_NOT_EXACT;
  return hr;
}

// Language outweighs everything else: all the encoding and code page points add up to 204, less
// than the 512 for English. An exact language with only the secondary pair matching scores 2048 +
// 8 + 4 = 2060, while a neutral text matching all four scores 1024 + 204 = 1228. The mask keeps
// the primary language, so 0x0409 and 0x0809 both count as English.
DWORD TranslationScore(DWORD language, DWORD encoding, DWORD codePage, DWORD secondaryEncoding,
                       DWORD secondaryCodePage, DWORD wantedEncoding, DWORD wantedCodePage, DWORD wantedLanguage) {
  constexpr DWORD kPrimaryLanguageMask = 0x3FF;
  constexpr DWORD kEnglish = 9;
  DWORD score = 0;
  if (language == wantedLanguage)
    score = 2048;
  else if (language == 0)
    score = 1024;
  else if ((language & kPrimaryLanguageMask) == kEnglish)
    score = 512;
  if (encoding == wantedEncoding) score += 128;
  if (codePage == wantedCodePage) score += 64;
  if (encoding == secondaryEncoding) score += 8;
  if (codePage == secondaryCodePage) score += 4;
  return score;
}

// Each record owns a reference through a raw pointer, so clearing the vector alone would leak the
// data objects.
void ReleaseTranslationRecords(std::vector<TranslationRecord>* records) {
  for (auto& r : *records)
    if (r.data) r.data->Release();
  records->clear();
}

// Appends one record per item, with its score and its index in the array, and sorts them by
// falling score. An empty array returns S_OK and adds nothing. The caller then owns the references
// and gives them back with ReleaseTranslationRecords.
HRESULT SelectTranslation(DWORD secondaryEncoding, DWORD secondaryCodePage, DWORD wantedEncoding,
                          DWORD wantedCodePage, DWORD wantedLanguage, IZarnStringArray* array,
                          std::vector<TranslationRecord>* records) {
  if (!array || !records) return E_INVALIDARG;
  return ComGuard([&]() -> HRESULT {
    ULONG count = 0;
    HRESULT hr = array->GetCount(&count);
    // With the room made in advance, push_back does not reallocate in the loop. Records already in
    // the vector stay and are sorted with the new ones.
    if (SUCCEEDED(hr)) records->reserve(records->size() + count);
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
      ComPtr<IUnknown> item;
      ComPtr<IRStringData> data;
      DWORD language = 0, encoding = 0, codePage = 0;
      if (FAILED(hr = array->GetAt(item.Put(), i)) || FAILED(hr = item.As(&data)) ||
          FAILED(hr = data->GetLanguage(&language)) || FAILED(hr = data->GetEncoding(&encoding, &codePage)))
        break;
      records->push_back({TranslationScore(language, encoding, codePage, secondaryEncoding, secondaryCodePage,
                                           wantedEncoding, wantedCodePage, wantedLanguage),
                          i, data.Get()});
      // The record has taken over the reference, so the ComPtr must let go without releasing it.
      data.Detach();
    }
    if (FAILED(hr)) {
      // Empties the whole vector, including records that were there before the call.
      ReleaseTranslationRecords(records);
      return hr;
    }
    // Being stable, the sort keeps items of equal score in array order, so the lower index comes
    // first.
    std::stable_sort(records->begin(), records->end(),
                     [](const TranslationRecord& a, const TranslationRecord& b) { return a.score > b.score; });
    return S_OK;
  });
}
