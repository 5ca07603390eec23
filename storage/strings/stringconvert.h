// Conversions between the kinds of string data: the process's table of
// converter functions, the buffer conversions they use, and the choice of
// the best variant of a translatable string.
#pragma once

#include <vector>

#include "storage/strings/stringarray.h"
#include "storage/strings/stringdata.h"

COM_INTERFACE(INativeStringFactory);

constexpr HRESULT STR_E_NO_CONVERTOR = MakeHr(0x80040C01u);        // no converter registered
constexpr HRESULT STR_E_NO_VARIANT = MakeHr(0x80040C03u);          // a translatable string without variants
constexpr HRESULT STR_E_CONVERTOR_TABLE_FULL = MakeHr(0x80040C04u);
constexpr HRESULT STR_E_NOT_APPLICABLE = MakeHr(0x80040C05u);      // a converter refuses this pair
constexpr HRESULT STR_E_CONVERSION_FAILED = MakeHr(0x80040C06u);   // invalid input, or nothing came out
constexpr HRESULT STR_S_NOT_EXACT = MakeHr(0x00040C07u);           // another form or language than asked

constexpr ULONG kMaxStringConvertors = 256;

// A converter either converts the text in place (replacing the buffer it
// converts from by a new one, freeing the old, updating width, encoding,
// code page and length and setting *changed to 1) or refuses with
// 0x80040C05. Buffers come from malloc; lengths count units.
using StringConvertor = HRESULT (*)(DWORD* changed, DWORD* width, DWORD* type, DWORD* encoding, DWORD* codePage,
                                    DWORD wantedEncoding, DWORD wantedCodePage, char** text08, WCHAR** text16,
                                    ULONG* length);

// Appends to the process's table (name is not kept); 0x80040C04 once it
// holds 256.
HRESULT RegisterStringConvertor(StringConvertor convertor, const char* name);
// How many converters the table holds, for diagnostics.
ULONG StringConvertorCount();
// The converters in registration order until one succeeds. When none does,
// the failure of a converter that applied but could not convert, or else
// the last refusal; 0x80040C01 with an empty table.
HRESULT RunStringConvertors(DWORD* changed, DWORD* width, DWORD* type, DWORD* encoding, DWORD* codePage,
                            DWORD wantedEncoding, DWORD wantedCodePage, char** text08, WCHAR** text16,
                            ULONG* length);

// The buffer conversions (no terminator added; NULs inside the length are
// converted like any character). An invalid sequence, or nothing produced,
// gives 0x80040C06; a length of 0 gives a one-unit buffer.
HRESULT MultiByteToUnicodeBuffer(const char* text, UINT codePage, WCHAR** out, ULONG* length);
// Characters the code page lacks become its default character.
HRESULT UnicodeToMultiByteBuffer(const WCHAR* text, char** out, UINT codePage, ULONG* length);
// Replaces *text by its conversion from one code page to the other.
HRESULT MultiByteToMultiByteBuffer(char** text, UINT fromCodePage, UINT toCodePage, ULONG* length);

// The source's string data converted to the targets and wrapped by the
// factory; see INativeStringFactory::CreateFromStringData.
HRESULT ConvertStringData(INativeStringFactory* factory, DWORD targetWidth, DWORD targetEncoding,
                          DWORD targetCodePage, IUnknown* source, IUnknown* translatable, REFIID riid, void** ppv);

struct TranslationRecord {
  DWORD score;
  ULONG index;
  IRStringData* data;  // one reference
};

// Scores every variant of array for the wanted language, encoding and code
// page (and the secondary pair) and orders the records best first; equal
// scores keep the variants' order.
HRESULT SelectTranslation(DWORD secondaryEncoding, DWORD secondaryCodePage, DWORD wantedEncoding,
                          DWORD wantedCodePage, DWORD wantedLanguage, IZarnStringArray* array,
                          std::vector<TranslationRecord>* records);
void ReleaseTranslationRecords(std::vector<TranslationRecord>* records);

// The score of one variant.
DWORD TranslationScore(DWORD language, DWORD encoding, DWORD codePage, DWORD secondaryEncoding,
                       DWORD secondaryCodePage, DWORD wantedEncoding, DWORD wantedCodePage, DWORD wantedLanguage);
