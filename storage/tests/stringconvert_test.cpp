// Native strings, their factories and the converters: conversions, the
// choice among the variants of a translatable string, and the text
// operations of the three kinds.
#include "platform/nls/nls.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringconvert.h"
#include "storage/tests/string_helpers.h"

namespace {

// A converter that only counts its calls and refuses every pair.
int g_countedCalls = 0;
// The refusal code lets the search go on to the next converter. Registered after the library's
// own, this one is reached when those before it have not produced a result, so its count shows
// whether the search ran to the end.
HRESULT CountingConvertor(DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD, DWORD, char**, WCHAR**, ULONG*) {
  ++g_countedCalls;
  return STR_E_NOT_APPLICABLE;
}

TEST(StringConversion, ConvertsBetweenTheKinds) {
  // Registration lasts for the whole process and needs a free slot, so this has to run before the
  // test below that fills the table.
  ASSERT_EQ(RegisterStringConvertor(CountingConvertor, "counting"), S_OK);
  struct Case {
    const char* name;
    // Fields in order: unit width (0 for 8 bits, 1 for 16), byte order (1 for swapped), encoding,
    // code page, language, bytes. A swapped unit 0x4100 therefore reads as 0x0041, "A".
    StringFields source;
    CLSID factory;
    DWORD codePage;
    // The exact code matters. Characters the target page lacks become "?" and still give S_OK: 932
    // text "A", 82 A0 is two characters and ends as "A?" in 1252. STR_S_NOT_EXACT marks the source
    // that was wrapped without reaching the factory's own form.
    HRESULT expected;
    StringFields result;
    int convertorCalls;  // of the counting converter, which comes last
  } cases[] = {
      {"empty ANSI to Unicode", {0, 0, STRING_ANSI, 0, 0, ""}, CLSID_CUnicodeNativeStringStringFactory, 0, S_OK,
       {1, 0, STRING_UNICODE, 0, 0, ""}, 0},
      {"ANSI to Unicode", {0, 0, STRING_ANSI, 0, 0x407, "Gr\xFC\xDF" "e"}, CLSID_CUnicodeNativeStringStringFactory, 0,
       S_OK, {1, 0, STRING_UNICODE, 0, 0x407, Units(u"Gr\u00FC\u00DFe")}, 0},
      {"invalid 932 to Unicode", {0, 0, STRING_MBCS, 932, 0, "a\x81"}, CLSID_CUnicodeNativeStringStringFactory, 0,
       STR_E_CONVERSION_FAILED, {}, 1},
      {"932 to Unicode", {0, 0, STRING_MBCS, 932, 0, "\x82\xA0"}, CLSID_CUnicodeNativeStringStringFactory, 0, S_OK,
       {1, 0, STRING_UNICODE, 0, 0, Units(u"\u3042")}, 0},
      {"U+0100 to ANSI 1252", {1, 0, STRING_UNICODE, 0, 0, Units(u"x\u0100")}, CLSID_CANSINativeStringStringFactory, 0,
       S_OK, {0, 0, STRING_ANSI, 0, 0, "x?"}, 0},
      {"Unicode to MBCS 1252", {1, 0, STRING_UNICODE, 0, 0, Units(u"\u20AC")},
       CLSID_CWin32MBCSNativeStringStringFactory, 1252, S_OK, {0, 0, STRING_MBCS, 1252, 0, "\x80"}, 0},
      {"932 to 1252 through MBCS to MBCS", {0, 0, STRING_MBCS, 932, 0, "A\x82\xA0"},
       CLSID_CWin32MBCSNativeStringStringFactory, 1252, S_OK, {0, 0, STRING_MBCS, 1252, 0, "A?"}, 0},
      {"MBCS to ANSI", {0, 0, STRING_MBCS, 1252, 0, "\xE9"}, CLSID_CANSINativeStringStringFactory, 0, S_OK,
       {0, 0, STRING_ANSI, 0, 0, "\xE9"}, 0},
      {"ANSI to MBCS 932", {0, 0, STRING_ANSI, 0, 0, "ok"}, CLSID_CWin32MBCSNativeStringStringFactory, 932, S_OK,
       {0, 0, STRING_MBCS, 932, 0, "ok"}, 0},
      {"already ANSI", {0, 0, STRING_ANSI, 0, 0, "abc"}, CLSID_CANSINativeStringStringFactory, 0, S_OK,
       {0, 0, STRING_ANSI, 0, 0, "abc"}, 0},
      {"already MBCS 932, even invalid", {0, 0, STRING_MBCS, 932, 0, "\x81"},
       CLSID_CWin32MBCSNativeStringStringFactory, 932, S_OK, {0, 0, STRING_MBCS, 932, 0, "\x81"}, 0},
      {"swapped units are put in order without a converter", {1, 1, STRING_UNICODE, 0, 0, Units(u"\u4100")},
       CLSID_CUnicodeNativeStringStringFactory, 0, S_OK, {1, 0, STRING_UNICODE, 0, 0, Units(u"A")}, 0},
      {"no converter for ANSI with a code page", {0, 0, STRING_ANSI, 1252, 0, "a"},
       CLSID_CANSINativeStringStringFactory, 0, STR_E_NOT_APPLICABLE, {}, 1},
      {"Unicode encoding in 8-bit units is wrapped as it is", {0, 0, STRING_UNICODE, 0, 0, "ab"},
       CLSID_CUnicodeNativeStringStringFactory, 0, STR_S_NOT_EXACT, {0, 0, STRING_UNICODE, 0, 0, "ab"}, 0},
  };
  for (const auto& c : cases) {
    // Reset for each row, since the counter is shared by the whole file.
    g_countedCalls = 0;
    auto source = MakeData(c.source);
    ComPtr<IUnknown> made;
    // A source already in the factory's encoding and page is taken without conversion and so
    // without validation: the lone lead byte 81 passes from 932 to 932 but fails on the way to
    // Unicode.
    EXPECT_EQ(Factory(c.factory)->CreateFromStringData(source.Get(), c.codePage, nullptr, IID_IUnknown, made.PutVoid()),
              c.expected)
        << c.name;
    // The invalid 932 row has one call as well: a failed conversion does not stop the search, and
    // its STR_E_CONVERSION_FAILED is not replaced by the refusal that follows.
    EXPECT_EQ(g_countedCalls, c.convertorCalls) << c.name;
    if (SUCCEEDED(c.expected)) {
      ASSERT_TRUE(made) << c.name;
      EXPECT_EQ(FieldsOf(made.Get()), c.result) << c.name;
    } else {
      // A failure leaves the output pointer empty, so callers have nothing to release.
      EXPECT_FALSE(made) << c.name;
    }
  }
}

TEST(StringConversion, ANativeStringIsASourceToo) {
  // Adopt takes over the reference the new object is born with; building a ComPtr from the raw
  // pointer would add a second one and leak the object.
  auto native = ComPtr<IWNativeString08>::Adopt(new CANSINativeString("abc", 0x409));
  ComPtr<IRNativeString16> wide;
  ASSERT_EQ(Factory(CLSID_CUnicodeNativeStringStringFactory)
                ->CreateFromStringData(native.Get(), 0, nullptr, IID_IRNativeString16, wide.PutVoid()),
            S_OK);
  // The language 0x409 travels with the text, and the code page is 0 because Unicode has none.
  EXPECT_EQ(FieldsOf(wide.Get()), (StringFields{1, 0, STRING_UNICODE, 0, 0x409, Units(u"abc")}));
}

// The table is shared by the process and stays full afterwards, so any later registration fails.
// The entries added here refuse all pairs and leave the results of other conversions as they were.
TEST(StringConversion, TheTableHoldsAtMost256Convertors) {
  // The library's own seven are in already.
  ASSERT_GE(StringConvertorCount(), 7u);
  // Starting from the current count makes the loop independent of earlier registrations: from 8
  // entries, for example, it adds 248.
  for (ULONG i = StringConvertorCount(); i < 256; ++i)
    ASSERT_EQ(RegisterStringConvertor(CountingConvertor, "counting"), S_OK) << i;
  EXPECT_EQ(StringConvertorCount(), 256u);
  EXPECT_EQ(RegisterStringConvertor(CountingConvertor, "counting"), STR_E_CONVERTOR_TABLE_FULL);
  EXPECT_EQ(StringConvertorCount(), 256u);
}

// The length is both input and output: source units going in, converted units coming out. The
// caller owns the buffer and releases it with std::free.
TEST(StringConversion, BufferConversionsOfEmptyAndEmbeddedNuls) {
  WCHAR* wide = nullptr;
  ULONG length = 0;
  ASSERT_EQ(MultiByteToUnicodeBuffer("", 1252, &wide, &length), S_OK);
  // Even an empty text gives a real buffer, so null is no sign of emptiness.
  EXPECT_NE(wide, nullptr);
  EXPECT_EQ(length, 0u);
  std::free(wide);
  // The explicit length is what carries the text past its inner NUL; a search for the terminator
  // would stop after "a".
  length = 3;
  ASSERT_EQ(MultiByteToUnicodeBuffer("a\0b", 1252, &wide, &length), S_OK);
  EXPECT_EQ(std::u16string(wide, length), std::u16string(u"a\0b", 3));
  char* narrow = nullptr;
  // The length still holds the 3 units reported by the call before, which makes it the right input
  // here.
  ASSERT_EQ(UnicodeToMultiByteBuffer(wide, &narrow, 1252, &length), S_OK);
  EXPECT_EQ(std::string(narrow, length), std::string("a\0b", 3));
  std::free(wide);
  std::free(narrow);
  length = 1;
  // An unknown code page gives the same code as text that is invalid in a known one.
  EXPECT_EQ(MultiByteToUnicodeBuffer("a", 12345, &wide, &length), STR_E_CONVERSION_FAILED);
}

// A compact row for the selection table; codePage is ignored when the encoding is Unicode.
struct Variant {
  const char* text;
  DWORD encoding;
  DWORD codePage;
  DWORD language;
};

ComPtr<IWStringData> MakeVariant(const Variant& v) {
  if (v.encoding == STRING_UNICODE) {
    std::u16string wide;
    // Widening unit by unit is right for ASCII alone: a byte from 0x80 up would need a code page,
    // and where char is signed it would turn into 0xFFxx.
    for (const char* p = v.text; *p; ++p) wide.push_back(char16_t(*p));
    return MakeData({1, 0, STRING_UNICODE, 0, v.language, Units(wide)});
  }
  return MakeData({0, 0, v.encoding, v.codePage, v.language, v.text});
}

// Language ranks first: the one asked for, then neutral, then English of any country, then others.
// Encoding and code page decide among variants of equal language. Asked for 0x40C with 0x809 and
// 0x407 at hand, the factory takes the 0x809 text.
TEST(StringSelection, ChoosesByLanguageThenForm) {
  struct Case {
    const char* name;
    std::vector<Variant> variants;
    CLSID factory;
    DWORD codePage, language;
    // S_OK means the variant had the language asked for, and STR_S_NOT_EXACT that another language
    // stood in for it. In the last row the 0x407 variant ranks first but its lone lead byte cannot
    // be converted, so the neutral one is used and the result is not exact.
    HRESULT expected;
    std::string chosen;  // the text of the variant chosen
  } cases[] = {
      {"the neutral variant before another language",
       {{"en", STRING_ANSI, 0, 0x409}, {"neutral", STRING_ANSI, 0, 0}}, CLSID_CANSINativeStringStringFactory, 0,
       0x407, STR_S_NOT_EXACT, "neutral"},
      {"English of any country before another language",
       {{"uk", STRING_ANSI, 0, 0x809}, {"de", STRING_ANSI, 0, 0x407}}, CLSID_CANSINativeStringStringFactory, 0,
       0x40C, STR_S_NOT_EXACT, "uk"},
      {"the language asked for", {{"de", STRING_ANSI, 0, 0x407}, {"neutral", STRING_ANSI, 0, 0}},
       CLSID_CANSINativeStringStringFactory, 0, 0x407, S_OK, "de"},
      {"the factory's own encoding", {{"ansi", STRING_ANSI, 0, 0x407}, {"wide", STRING_UNICODE, 0, 0x407}},
       CLSID_CUnicodeNativeStringStringFactory, 0, 0x407, S_OK, "wide"},
      {"the code page asked for", {{"a", STRING_MBCS, 1250, 0}, {"b", STRING_MBCS, 1252, 0}},
       CLSID_CWin32MBCSNativeStringStringFactory, 1252, 0, S_OK, "b"},
      {"equal scores keep the variants' order", {{"first", STRING_ANSI, 0, 0}, {"second", STRING_ANSI, 0, 0}},
       CLSID_CANSINativeStringStringFactory, 0, 0, S_OK, "first"},
      {"a variant that cannot be converted gives way",
       {{"\x81", STRING_MBCS, 932, 0x407}, {"next", STRING_MBCS, 1252, 0}}, CLSID_CUnicodeNativeStringStringFactory,
       0, 0x407, STR_S_NOT_EXACT, "next"},
  };
  for (const auto& c : cases) {
    std::vector<ComPtr<IWStringData>> held;
    auto translatable = NewTranslatable({}, false);
    for (const auto& v : c.variants) {
      held.push_back(MakeVariant(v));
      // The order of adding matters, because it settles ties between equal scores.
      ASSERT_EQ(translatable->Add(held.back().Get(), nullptr), S_OK);
    }
    ComPtr<IUnknown> made;
    // The fourth argument is 0, so a converted variant is not added to the translatable string.
    EXPECT_EQ(Factory(c.factory)->CreateFromTranslatable(translatable.Get(), c.codePage, c.language, 0, IID_IUnknown,
                                                         made.PutVoid()),
              c.expected)
        << c.name;
    ASSERT_TRUE(made) << c.name;
    StringFields result = FieldsOf(made.Get());
    std::string text = result.bytes;
    if (result.width == kStringWidth16) {
      text.clear();
      // Takes the low byte of each 16-bit unit, which undoes the widening in MakeVariant and lets
      // both widths be compared with the same expected text.
      for (size_t i = 0; i < result.bytes.size(); i += 2) text.push_back(result.bytes[i]);
    }
    EXPECT_EQ(text, c.chosen) << c.name;
  }
}

// An array with no variants and an object that is no array at all get the same code, so a caller
// cannot tell them apart by the result.
TEST(StringSelection, TranslatableWithoutVariants) {
  auto empty = NewTranslatable({});
  ComPtr<IUnknown> made;
  auto factory = Factory(CLSID_CANSINativeStringStringFactory);
  EXPECT_EQ(factory->CreateFromTranslatable(empty.Get(), 0, 0, 1, IID_IUnknown, made.PutVoid()), STR_E_NO_VARIANT);
  auto notAnArray = Ansi("x");
  EXPECT_EQ(factory->CreateFromTranslatable(notAnArray.Get(), 0, 0, 1, IID_IUnknown, made.PutVoid()),
            STR_E_NO_VARIANT);
}

TEST(StringSelection, FallbackAddsTheConvertedVariantOnce) {
  auto mbcs = Mbcs("Gr\xFC\xDF" "e", 1252);
  auto translatable = NewTranslatable({mbcs.Get()});
  auto factory = Factory(CLSID_CUnicodeNativeStringStringFactory);
  ULONG count = 0;

  ComPtr<IRNativeString16> made;
  // With the flag at 0 the converted string goes to the caller alone.
  ASSERT_EQ(factory->CreateFromTranslatable(translatable.Get(), 0, 0, 0, IID_IRNativeString16, made.PutVoid()), S_OK);
  translatable->GetCount(&count);
  EXPECT_EQ(count, 1u) << "no fallback flag: nothing added";

  // The first request converts the MBCS variant and adds the Unicode result. The second finds that
  // result already in the factory's own encoding and uses it, so the count stays at 2 instead of
  // growing with each request.
  for (int request = 0; request < 2; ++request) {
    ASSERT_EQ(factory->CreateFromTranslatable(translatable.Get(), 0, 0, 1, IID_IRNativeString16, made.PutVoid()),
              S_OK);
    translatable->GetCount(&count);
    EXPECT_EQ(count, 2u) << request;
  }
  const StringFields wide{1, 0, STRING_UNICODE, 0, 0, Units(u"Gr\u00FC\u00DFe")};
  // The added variant stands before the original in the list, not after it.
  EXPECT_EQ(VariantsOf(translatable.Get()), (std::vector<StringFields>{wide, FieldsOf(mbcs.Get())}));
  EXPECT_EQ(FieldsOf(made.Get()), wide);
}

// Follows the two-step protocol: a call without a buffer gives the room needed, a second one fills
// it. Ch appears in no parameter, so callers have to name the template arguments.
template <typename Native, typename Ch>
std::basic_string<Ch> TextOf(Native* native) {
  ULONG needed = 0;
  EXPECT_EQ(native->GetString(nullptr, 0, &needed), S_OK);
  std::basic_string<Ch> text(needed, Ch(0));
  EXPECT_EQ(native->GetString(text.data(), needed, &needed), S_OK);
  // The room includes the NUL, which is cut off here. The test for 0 keeps the unsigned
  // subtraction from wrapping to a huge length.
  text.resize(needed ? needed - 1 : 0);
  return text;
}

TEST(NativeString, GetStringReportsTheRoomNeeded) {
  auto empty = ComPtr<IWNativeString08>::Adopt(new CANSINativeString);
  ULONG needed = 0;
  EXPECT_EQ(empty->GetString(nullptr, 0, &needed), S_OK);
  // An empty string still needs one unit, for its NUL.
  EXPECT_EQ(needed, 1u);
  auto emptyWide = ComPtr<IWNativeString16>::Adopt(new CUnicodeNativeString);
  EXPECT_EQ(emptyWide->GetString(nullptr, 0, &needed), S_OK);
  EXPECT_EQ(needed, 1u);

  auto abc = ComPtr<IWNativeString08>::Adopt(new CANSINativeString("abc", 0));
  // Three outcomes for "abc": with room for 4 or more the text and its NUL are written and 4 is
  // reported; with exactly 3 the text is written without a NUL, still S_OK, and 3 is reported;
  // with less nothing is written. A caller must therefore not rely on a terminator when size
  // equals the length.
  struct Case {
    ULONG size;
    HRESULT expected;
    ULONG needed;
    std::string buffer;
  } cases[] = {
      {5, S_OK, 4, std::string("abc\0x", 5)},
      {4, S_OK, 4, std::string("abc\0x", 5)},
      {3, S_OK, 3, "abcxx"},
      {2, HS_E_BUFFER_TOO_SMALL, 3, "xxxxx"},
  };
  for (const auto& c : cases) {
    // The filler shows which units were written, among them a write past the size given.
    char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(abc->GetString(buffer, c.size, &needed), c.expected) << c.size;
    EXPECT_EQ(needed, c.needed) << c.size;
    // Built with an explicit length, since the buffer may hold no NUL.
    EXPECT_EQ(std::string(buffer, 5), c.buffer) << c.size;
  }
}

// "a", the hiragana A (82 A0 in 932) and "b": three characters in four
// bytes for the MBCS kind.
const char kMixed932[] = "a\x82\xA0" "b";

// Goes through the factory because the page has to be 932, while the constructor of
// CMBCSNativeString uses the ANSI page. EXPECT is used since a fatal assertion cannot stand in a
// function that returns a value.
ComPtr<IRNativeString08> Mbcs932() {
  ComPtr<IRNativeString08> native;
  EXPECT_EQ(Factory(CLSID_CWin32MBCSNativeStringStringFactory)
                ->CreateFromStringData(Mbcs(kMixed932, 932).Get(), 932, nullptr, IID_IRNativeString08,
                                       native.PutVoid()),
            S_OK);
  return native;
}

// Both ends of a range are included, and the MBCS kind counts characters: 1..1 of its text is the
// two bytes 82 A0. As with GetString, a buffer that fits the text exactly gets no NUL and S_OK.
TEST(NativeString, SubStringRangesOfTheThreeKinds) {
  auto ansi = ComPtr<IWNativeString08>::Adopt(new CANSINativeString("abc", 0));
  auto mbcs = Mbcs932();
  auto wide = ComPtr<IWNativeString16>::Adopt(new CUnicodeNativeString(u"abc", 0));
  const std::string untouched(6, 'x');
  // The kinds differ at the edges. For last = length, ANSI copies the string's own NUL and adds
  // another, and the other two refuse. A reversed range such as 2..1 is empty text for ANSI and
  // Unicode but an error for MBCS. With too little room ANSI and Unicode write what fits, "ab" of
  // "abc", while MBCS writes nothing and so never splits a character.
  struct Case {
    const char* kind;
    ULONG first, last, size;
    HRESULT expected;
    std::string buffer;  // six units after the call, each 16-bit unit shown by its low byte
  } cases[] = {
      {"ANSI", 0, 2, 6, S_OK, std::string("abc\0xx", 6)},
      {"ANSI", 1, 3, 6, S_OK, std::string("bc\0\0xx", 6)},  // last = length takes the NUL
      {"ANSI", 0, 4, 6, E_INVALIDARG, untouched},
      {"ANSI", 2, 1, 6, S_OK, std::string("\0xxxxx", 6)},
      {"ANSI", 0, 2, 2, HS_E_BUFFER_TOO_SMALL, "abxxxx"},
      {"ANSI", 0, 2, 3, S_OK, "abcxxx"},
      {"Unicode", 0, 2, 6, S_OK, std::string("abc\0xx", 6)},
      {"Unicode", 1, 3, 6, E_INVALIDARG, untouched},
      {"Unicode", 2, 1, 6, S_OK, std::string("\0xxxxx", 6)},
      {"Unicode", 0, 2, 2, HS_E_BUFFER_TOO_SMALL, "abxxxx"},
      {"MBCS", 1, 1, 6, S_OK, std::string("\x82\xA0\0xxx", 6)},
      {"MBCS", 1, 2, 6, S_OK, std::string("\x82\xA0" "b\0xx", 6)},
      {"MBCS", 0, 3, 6, E_INVALIDARG, untouched},
      {"MBCS", 2, 1, 6, E_INVALIDARG, untouched},
      {"MBCS", 0, 2, 3, HS_E_BUFFER_TOO_SMALL, untouched},
      {"MBCS", 0, 1, 3, S_OK, "a\x82\xA0xxx"},
  };
  for (const auto& c : cases) {
    std::string buffer(6, 'x');
    HRESULT hr;
    // The first letter of the kind selects the object. The 16-bit buffer is reduced to low bytes
    // so that all rows share one form of expectation.
    if (c.kind[0] == 'U') {
      std::u16string units(6, u'x');
      hr = wide->GetSubString(c.first, c.last, units.data(), c.size);
      for (size_t i = 0; i < 6; ++i) buffer[i] = char(units[i]);
    } else {
      hr = (c.kind[0] == 'A' ? static_cast<IRNativeString08*>(ansi.Get()) : mbcs.Get())
               ->GetSubString(c.first, c.last, buffer.data(), c.size);
    }
    EXPECT_EQ(hr, c.expected) << c.kind << " " << c.first << ".." << c.last << " in " << c.size;
    EXPECT_EQ(buffer, c.buffer) << c.kind << " " << c.first << ".." << c.last << " in " << c.size;
  }
}

// GetLength counts characters and GetByteLength bytes: 3 against 4 for the mixed text. Buffers
// must be sized by the second, ranges built from the first.
TEST(NativeString, LengthsAndSubStringsCountCharacters) {
  auto mbcs = Mbcs932();
  ULONG characters = 0, units = 0;
  EXPECT_EQ(mbcs->GetLength(&characters), S_OK);
  EXPECT_EQ(mbcs->GetByteLength(&units), S_OK);
  EXPECT_EQ(characters, 3u);
  EXPECT_EQ(units, 4u);

  ComPtr<IRNativeString08> part;
  ASSERT_EQ(mbcs->SubString(1, 2, IID_IRNativeString08, part.PutVoid()), S_OK);
  // Characters 1 and 2 are the bytes 82 A0 62; the new string keeps encoding and code page.
  EXPECT_EQ(FieldsOf(part.Get()), (StringFields{0, 0, STRING_MBCS, 932, 0, "\x82\xA0" "b"}));
  EXPECT_EQ(mbcs->SubString(2, 1, IID_IRNativeString08, part.PutVoid()), E_INVALIDARG);
  EXPECT_EQ(mbcs->SubString(0, 4, IID_IRNativeString08, part.PutVoid()), E_INVALIDARG);

  auto ansi = ComPtr<IWNativeString08>::Adopt(new CANSINativeString("abc", 0x409));
  ASSERT_EQ(ansi->SubString(1, 3, IID_IRNativeString08, part.PutVoid()), S_OK);
  // The range 1..3 reaches the NUL, which becomes a real third unit of the new string, not just
  // its terminator.
  EXPECT_EQ(FieldsOf(part.Get()), (StringFields{0, 0, STRING_ANSI, 0, 0x409, std::string("bc\0", 3)}));
  ComPtr<IUnknown> wrongKind;
  // A substring stays of its source's kind, so an ANSI string cannot give a 16-bit one.
  EXPECT_EQ(ansi->SubString(0, 0, IID_IRNativeString16, wrongKind.PutVoid()), E_NOINTERFACE);

  // This character lies above U+FFFF and takes a surrogate pair, so the Unicode kind counts two
  // for what a reader sees as one.
  auto wide = ComPtr<IWNativeString16>::Adopt(new CUnicodeNativeString(u"\U0001F600", 0));
  EXPECT_EQ(wide->GetLength(&characters), S_OK);
  EXPECT_EQ(characters, 2u);  // 16-bit units
}

TEST(NativeString, SettersMakeNewTextOfTheirKind) {
  auto mbcs = ComPtr<IWNativeString08>::Adopt(new CMBCSNativeString("ab", 0x407));
  // The constructor takes text and language; the code page comes from the system's ANSI page.
  EXPECT_EQ(FieldsOf(mbcs.Get()), (StringFields{0, 0, STRING_MBCS, GetACP(), 0x407, "ab"}));
  ASSERT_EQ(mbcs->Append("cd"), S_OK);
  EXPECT_EQ(FieldsOf(mbcs.Get()), (StringFields{0, 0, STRING_MBCS, GetACP(), 0x407, "abcd"}));
  // SetString replaces the language together with the text, while Append above left it alone.
  // Encoding and page belong to the kind and stay.
  ASSERT_EQ(mbcs->SetString("x", 0x409), S_OK);
  EXPECT_EQ(FieldsOf(mbcs.Get()), (StringFields{0, 0, STRING_MBCS, GetACP(), 0x409, "x"}));
  EXPECT_EQ(mbcs->SetString(nullptr, 0), E_INVALIDARG);

  auto wide = ComPtr<IWNativeString16>::Adopt(new CUnicodeNativeString);
  ASSERT_EQ(wide->SetString(u"f\u00FC", 0x407), S_OK);
  ASSERT_EQ(wide->Append(u"r"), S_OK);
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((TextOf<IWNativeString16, WCHAR>(wide.Get())), u"f\u00FCr");

  // The string data handed out is a copy.
  ComPtr<IWStringData> copy;
  ASSERT_EQ(mbcs->GetStringData(IID_IWStringData, copy.PutVoid()), S_OK);
  // Writes other text and another encoding into the copy; the native string must still read "x"
  // afterwards.
  ASSERT_EQ(copy->SetString08(0, "zz", 2, STRING_ANSI, 0, 0), S_OK);
  EXPECT_EQ((TextOf<IWNativeString08, char>(mbcs.Get())), "x");

  ComPtr<IRNativeString08> clone;
  ASSERT_EQ(mbcs->Clone(IID_IRNativeString08, clone.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(clone.Get()), FieldsOf(mbcs.Get()));
}

// The stored node carries the class id besides the data, which is how reading can create the right
// object without being told its class.
TEST(NativeString, NodeFormKeepsTheClassAndItsData) {
  auto made = ComPtr<IWNativeString08>::Adopt(new CMBCSNativeString("Gr\xFC\xDF" "e", 0x407));
  auto node = NewNode();
  ASSERT_EQ(SaveObjectToNode(node.Get(), made.Get()), S_OK);
  CLSID clsid{};
  ASSERT_EQ(ReadNodeClassId(node.Get(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_CMBCSNativeString));
  // Child 1 holds the string data's fields.
  IRHSNodePtr stored(node.Get()), fields;
  // Start values that differ from those expected, so a field that was not read cannot pass
  // unnoticed.
  DWORD encoding = 0, codePage = 0, language = 0;
  stored.Child(fields, 1);
  fields.GetU32(4, &encoding).GetU32(5, &codePage).GetU32(6, &language);
  // The chained calls return the holder and not a code, so the outcome is taken from Result()
  // before the values are compared.
  ASSERT_EQ(fields.Result(), S_OK);
  EXPECT_EQ(encoding, DWORD(STRING_MBCS));
  EXPECT_EQ(codePage, 1252u);
  EXPECT_EQ(language, 0x407u);

  // Through the node's stream form and back.
  auto copy = NewNode();
  // The tree is written out and loaded into a fresh node, so the object read below depends on the
  // stored form alone and not on the first node.
  ReaderStream in(TreeForm(node.Get()));
  ComPtr<IStreamable> loader;
  ASSERT_EQ(copy.As(&loader), S_OK);
  ASSERT_EQ(loader->Load(in.In()), S_OK);
  ComPtr<IRNativeString08> read;
  ASSERT_EQ(CreateObjectFromNode(copy.Get(), IID_IRNativeString08, read.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(read.Get()), FieldsOf(made.Get()));

  auto withoutData = NewNode();
  ComPtr<IHSStorable> storable;
  ASSERT_EQ(read.As(&storable), S_OK);
  // An empty node has no child with the string data, and loading reports that instead of giving an
  // empty string.
  EXPECT_EQ(storable->Load(withoutData.Get()), HS_E_NO_CHILD);
}

TEST(NativeString, TheANSIFactoryAlsoMakesEmptyStrings) {
  ComPtr<IRNativeString08> made;
  // The factory's class id is used with a string interface: the object created is itself usable as
  // an empty string, with no source text needed.
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CANSINativeStringStringFactory, IID_IRNativeString08, made.PutVoid()),
            S_OK);
  EXPECT_EQ((TextOf<IRNativeString08, char>(made.Get())), "");
}

}  // namespace
