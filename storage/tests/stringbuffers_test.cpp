// The string buffer classes and the holders that turn them into string
// objects and back.
#include <functional>

#include "platform/nls/nls.h"
#include "storage/strings/stringconvert.h"
#include "storage/strings/stringholders.h"
#include "storage/tests/string_helpers.h"
#include "storage/util/datetime.h"

namespace {

// A null buffer and an empty text are different states here, so the null one gets a visible mark.
// It also keeps std::string from being built from a null pointer, which is undefined.
std::string TextOf(const CANSIString& s) { return s.GetBuffer() ? s.GetBuffer() : "<null>"; }
std::string TextOf(const CMBCSString& s) { return s.GetBuffer() ? s.GetBuffer() : "<null>"; }

// Capacity counts units including the NUL. Appending reuses the buffer when length + length + 1
// fits and otherwise allocates just that much: "ab" with room for 10 plus "cd" needs 5 and stays
// at 10, while "ab" with room for 3 grows to 5.
TEST(StringBuffers, CapacitiesAfterAppending) {
  struct Case {
    const char* name;
    CANSIString left;
    CANSIString right;
    std::string text;
    ULONG capacity;
    bool inPlace;
  } cases[] = {
      {"null + abc", CANSIString(nullptr, 0), CANSIString("abc"), "abc", 4, false},
      {"room left: in place", CANSIString("ab", 10), CANSIString("cd"), "abcd", 10, true},
      {"no room: exactly the need", CANSIString("ab"), CANSIString("cd"), "abcd", 5, false},
      {"exactly enough room", CANSIString("ab", 5), CANSIString("cd"), "abcd", 5, true},
      {"an operand without capacity", CANSIString("ab"), CANSIString(nullptr, 0), "ab", 3, true},
      {"an empty operand with capacity", CANSIString("ab"), CANSIString(""), "ab", 3, true},
  };
  for (auto& c : cases) {
    // An unchanged address is the proof that the text grew in place. Rows with inPlace false make
    // no claim about the address, since a new block may lie anywhere.
    const char* before = c.left.GetBuffer();
    c.left += c.right;
    EXPECT_EQ(TextOf(c.left), c.text) << c.name;
    EXPECT_EQ(c.left.GetCapacity(), c.capacity) << c.name;
    if (c.inPlace) {
      EXPECT_EQ(c.left.GetBuffer(), before) << c.name;
    }
  }

  // Source and target are one object. The need is 5 units and the capacity 3, so the old text must
  // stay readable until both halves are in the new buffer.
  CANSIString twice("ab");
  twice += twice;
  EXPECT_EQ(TextOf(twice), "abab");
  // The sum starts as a copy of the left operand, capacity included: the 4 units needed fit into
  // its 8.
  const CANSIString sum = CANSIString("x", 8) + CANSIString("yz");
  EXPECT_EQ(TextOf(sum), "xyz");
  EXPECT_EQ(sum.GetCapacity(), 8u);

  // For wide strings capacity is in units and size in bytes: three letters and the NUL are 4
  // units, or 8 bytes.
  CUnicodeString wide(u"ab");
  wide += CUnicodeString(u"c");
  EXPECT_EQ(std::u16string(wide.GetBuffer()), u"abc");
  EXPECT_EQ(wide.GetCapacity(), 4u);
  EXPECT_EQ(wide.GetSize(), 8u);
  CMBCSString mbcs("ab");
  mbcs += CMBCSString("cd");
  EXPECT_EQ(mbcs.GetCapacity(), 5u);
}

// The order is null, then empty, then by unit value without regard to locale. Bytes compare as
// unsigned: 0xE9 sorts after "a" (0x61), although as a signed char it would be negative, and "Z"
// (0x5A) sorts before "a".
TEST(StringBuffers, OrderingAndEquality) {
  const CANSIString null(nullptr, 0), empty(""), a("a"), b("b"), upperZ("Z"), acute("\xE9");
  // The operands are references to the named strings above, which outlive the table.
  struct Case {
    const CANSIString& left;
    const CANSIString& right;
    bool equal, less;
  } cases[] = {
      {null, null, true, false},   {null, empty, false, true}, {empty, null, false, false},
      {null, a, false, true},      {a, b, false, true},        {b, a, false, false},
      {upperZ, a, false, true},    {a, acute, false, true},    {a, a, true, false},
      {empty, empty, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.left == c.right, c.equal) << TextOf(c.left) << " == " << TextOf(c.right);
    EXPECT_EQ(c.left < c.right, c.less) << TextOf(c.left) << " < " << TextOf(c.right);
  }
  EXPECT_TRUE(a == "a");
  EXPECT_TRUE(null < "");
  // A null pointer ranks as the null string, the lowest value, so no text is less than it.
  EXPECT_FALSE(a < static_cast<const char*>(nullptr));
  EXPECT_TRUE(CMBCSString("\xC9") < CMBCSString("\xE9"));  // case-sensitive
  EXPECT_TRUE(CUnicodeString(u"Z") < CUnicodeString(u"a"));
  EXPECT_TRUE(CUnicodeString(nullptr, 0) == CUnicodeString(nullptr, 0));
}

// A copy takes over the source's capacity as well as its text. Assignment does the same even when
// that shrinks the target: "longer text" needs 12 units, yet the target ends with 10.
TEST(StringBuffers, CopiesKeepTheCapacity) {
  const CANSIString source("x", 10);
  CANSIString copy(source);
  EXPECT_EQ(copy.GetCapacity(), 10u);
  EXPECT_EQ(TextOf(copy), "x");
  // Both objects must own separate buffers, or an in-place append to one would show up in the
  // other.
  EXPECT_NE(copy.GetBuffer(), source.GetBuffer());
  CANSIString assigned("longer text");
  assigned = source;
  EXPECT_EQ(assigned.GetCapacity(), 10u);
  EXPECT_EQ(TextOf(assigned), "x");
  // Self-assignment must not release the buffer before it has been read.
  assigned = assigned;
  EXPECT_EQ(TextOf(assigned), "x");
  // Three measures of one string: length 1 is the text, size 2 adds the NUL, and capacity 10 is
  // the room allocated.
  EXPECT_EQ(source.GetSize(), 2u);
  EXPECT_EQ(source.GetLength(), 1u);
  EXPECT_EQ(*source.At(0), 'x');
  // Valid indexes end at 9 for a capacity of 10; the first one past the buffer gives null instead
  // of a pointer.
  EXPECT_EQ(source.At(10), nullptr);

  const CMBCSString mbcs(source);
  EXPECT_EQ(mbcs.GetCapacity(), 2u);  // the source's size
  // Changing the kind turns a null string into an empty one, so null does not survive this
  // conversion.
  const CANSIString back(CMBCSString(nullptr, 0));
  EXPECT_EQ(TextOf(back), "");
}

TEST(StringBuffers, UnicodeFromTheANSICodePage) {
  // The literal is split because a hex escape takes all hex digits that follow: "\xDFe" would be
  // read as a single escape.
  const CUnicodeString wide{CMBCSString("Gr\xFC\xDF" "e")};
  ASSERT_NE(wide.GetBuffer(), nullptr);
  EXPECT_EQ(std::u16string(wide.GetBuffer()), u"Gr\u00FC\u00DFe");
  // The result has 7 units of room, one more than the five characters and their NUL fill.
  EXPECT_EQ(wide.GetCapacity(), 7u);

  // The page must be set before the constructor runs, because the conversion happens there, and
  // set back at once: later tests expect 1252 as the ANSI code page.
  SetAnsiCodePage(874);  // 0xDB has no character in it
  const CUnicodeString invalid{CMBCSString("a\xDB")};
  SetAnsiCodePage(1252);
  // A constructor returns no code, so a failed conversion shows as a null string; the valid "a"
  // before the bad byte is not kept.
  EXPECT_EQ(invalid.GetBuffer(), nullptr);
  EXPECT_EQ(invalid.GetCapacity(), 0u);
}

// A holder wraps text in a new translatable string with one variant, and reading it back goes
// through the choice among variants. Result() reports the latest outcome, reading included.
TEST(StringHolders, TextThroughATranslatableStringAndBack) {
  IZarnStringArrayPtr fromAnsi{CANSIString("abc")};
  ASSERT_EQ(fromAnsi.Result(), S_OK);
  // The fields are unit width, byte order, encoding, code page, language and bytes.
  EXPECT_EQ(VariantsOf(fromAnsi.Get()), (std::vector<StringFields>{{0, 0, STRING_ANSI, 0, 0, "abc"}}));
  EXPECT_EQ(TextOf(fromAnsi.ToANSIString()), "abc");
  EXPECT_EQ(fromAnsi.Result(), S_OK);

  IZarnStringArrayPtr fromMbcs("Gr\xFC\xDF" "e");
  ASSERT_EQ(fromMbcs.Result(), S_OK);
  // A plain char text is stored as MBCS with the actual ANSI page 1252, whereas a CANSIString
  // above became STRING_ANSI with page 0.
  EXPECT_EQ(VariantsOf(fromMbcs.Get()), (std::vector<StringFields>{{0, 0, STRING_MBCS, 1252, 0, "Gr\xFC\xDF" "e"}}));
  EXPECT_EQ(TextOf(fromMbcs.ToMBCSString()), "Gr\xFC\xDF" "e");

  IZarnStringArrayPtr fromNative(
      static_cast<INativeStringBase*>(new CUnicodeNativeString(u"\u20AC", 0x407)));  // the holder takes it over
  ASSERT_EQ(fromNative.Result(), S_OK);
  EXPECT_EQ(TextOf(fromNative.ToANSIString()), "\x80");
  // The reading replaced the S_OK of the construction. STR_S_NOT_EXACT is still a success, so
  // callers need SUCCEEDED rather than a comparison with S_OK.
  EXPECT_EQ(fromNative.Result(), STR_S_NOT_EXACT) << "language 0 was asked for";
}

TEST(StringHolders, AFailedHolderGivesTheEmptyTextAndKeepsItsCode) {
  IZarnStringArrayPtr none(static_cast<INativeStringBase*>(nullptr));
  EXPECT_TRUE(FAILED(none.Result()));
  // Saved before the reading, because a reading can change Result(), as the euro case above shows.
  const HRESULT failure = none.Result();
  const CANSIString text = none.ToANSIString();
  EXPECT_EQ(text.GetBuffer(), nullptr);
  EXPECT_EQ(none.Result(), failure);

  auto empty = NewTranslatable({});
  IRNativeString08Ptr fromEmpty(static_cast<IUnknown*>(empty.Get()));
  // The holder took over the reference although its construction failed, so the ComPtr must let go
  // of it or the object would be released twice.
  empty.Detach();
  EXPECT_EQ(fromEmpty.Result(), STR_E_NO_VARIANT);
  EXPECT_EQ(fromEmpty.ToMBCSString().GetBuffer(), nullptr);
  EXPECT_EQ(fromEmpty.Result(), STR_E_NO_VARIANT);

  ComPtr<IUnknown> date;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, date.PutVoid()), S_OK);
  // The date object is a valid COM object that offers no string interface, so the failure comes
  // from asking for one and not from a null pointer.
  IRStringDataPtr notText(date.Detach());
  EXPECT_EQ(notText.Result(), E_NOINTERFACE);
  EXPECT_EQ(notText.ToANSIString().GetLength(), 0u);
  EXPECT_EQ(notText.Result(), E_NOINTERFACE);
}

TEST(StringHolders, NativeStringsAndStringData) {
  IRNativeString08Ptr native(CMBCSString("caf\xE9"));
  ASSERT_EQ(native.Result(), S_OK);
  EXPECT_EQ(FieldsOf(native.Get()), (StringFields{0, 0, STRING_MBCS, 1252, 0, "caf\xE9"}));
  EXPECT_EQ(TextOf(native.ToANSIString()), "caf\xE9");

  auto uk = Unicode(u"colour", 0x809), de = Ansi("Farbe", 0x407);
  auto translatable = NewTranslatable({uk.Get(), de.Get()});
  translatable->AddRef();  // for the holder to take over
  // Neither variant has language 0, so English of any country comes before German. The text is
  // converted to MBCS with code page 0 and keeps its language, 0x809.
  IRStringDataPtr best(static_cast<IUnknown*>(translatable.Get()));
  EXPECT_EQ(best.Result(), STR_S_NOT_EXACT) << "language 0 was asked for";
  ASSERT_TRUE(best.Get());
  EXPECT_EQ(FieldsOf(best.Get()), (StringFields{0, 0, STRING_MBCS, 0, 0x809, "colour"}));
  EXPECT_EQ(TextOf(best.ToMBCSString()), "colour");
  ULONG count = 0;
  translatable->GetCount(&count);
  // Two original variants plus the MBCS one the holder made: reading through a holder changes the
  // object it reads.
  EXPECT_EQ(count, 3u) << "the converted variant was added";

  IRStringDataPtr own(static_cast<IUnknown*>(Ansi("plain").Detach()));
  ASSERT_EQ(own.Result(), S_OK);
  EXPECT_EQ(TextOf(own.ToANSIString()), "plain");
  IRStringDataPtr fromText("text");
  // Text given directly carries the ANSI page 1252, while a variant converted on reading carries
  // page 0.
  EXPECT_EQ(FieldsOf(fromText.Get()), (StringFields{0, 0, STRING_MBCS, 1252, 0, "text"}));
}

TEST(StringHolders, AVariantThatNeedsNoConvertingIsReadAsItStands) {
  // Read as IRStringDataPtr reads it: the first reading converts the ANSI
  // text and adds the MBCS variant of code page 0 the next reading chooses.
  auto ansi = Ansi("f12.bin");
  auto translatable = NewTranslatable({ansi.Get()});
  // A marker value, so that a refused call that still wrote to the output would be noticed.
  std::string text = "unchanged";
  EXPECT_FALSE(UnconvertedVariantText(translatable.Get(), &text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(VariantsOf(translatable.Get()).size(), 1u) << "nothing was converted or added";
  translatable->AddRef();  // for the holder to take over
  IRStringDataPtr first(static_cast<IUnknown*>(translatable.Get()));
  EXPECT_EQ(TextOf(first.ToMBCSString()), "f12.bin");
  // The added variant is the precondition of the next call: with the ANSI variant alone it would
  // be refused, as it was before.
  ASSERT_EQ(VariantsOf(translatable.Get()).size(), 2u);
  ASSERT_TRUE(UnconvertedVariantText(translatable.Get(), &text));
  EXPECT_EQ(text, "f12.bin");
  EXPECT_EQ(VariantsOf(translatable.Get()).size(), 2u);

  // The variant the factory chooses, not the first of the right form; the
  // text ends at a NUL, as the holder's text does.
  auto english = Mbcs("english", 0, 0x409), neutral = Mbcs(std::string("neu\0tral", 8), 0, 0);
  // "english" comes first and is MBCS with page 0 too, so a search by form alone would find it.
  // Language 0 is what the reading asks for, so the neutral variant wins.
  auto chosen = NewTranslatable({english.Get(), neutral.Get()});
  ASSERT_TRUE(UnconvertedVariantText(chosen.Get(), &text));
  EXPECT_EQ(text, "neu");
  chosen->AddRef();
  IRStringDataPtr held(static_cast<IUnknown*>(chosen.Get()));
  EXPECT_EQ(TextOf(held.ToMBCSString()), text);
  // The temporary variant is released at the end of this statement, so the translatable string has
  // to keep its own hold on it.
  auto ansiNeutral = NewTranslatable({english.Get(), Ansi("neutral").Get()});
  EXPECT_FALSE(UnconvertedVariantText(ansiNeutral.Get(), &text)) << "the neutral ANSI variant is chosen";
  auto codePage = NewTranslatable({Mbcs("page", 1252).Get()});
  EXPECT_FALSE(UnconvertedVariantText(codePage.Get(), &text)) << "code page 1252 is converted to 0";

  // No variants, string data of its own, no text at all.
  auto empty = NewTranslatable({});
  EXPECT_FALSE(UnconvertedVariantText(empty.Get(), &text));
  // MBCS data of page 0 would need no converting, but it is refused because it is not a
  // translatable string.
  EXPECT_FALSE(UnconvertedVariantText(Mbcs("own", 0).Get(), &text));
  EXPECT_FALSE(UnconvertedVariantText(nullptr, &text));
  ComPtr<IUnknown> date;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, date.PutVoid()), S_OK);
  EXPECT_FALSE(UnconvertedVariantText(date.Get(), &text));
  // Still the text of the last successful call: none of the refusals wrote to it.
  EXPECT_EQ(text, "neu");
}

// Text is accepted when all its characters are ASCII and its form is ANSI, Unicode or MBCS of the
// current ANSI page; a refusal leaves the output alone.
TEST(StringHolders, AsciiStringDataInAnyPageThatKeepsIt) {
  std::string text;
  ASSERT_TRUE(AsciiStringData(Ansi("plain").Get(), &text));
  EXPECT_EQ(text, "plain");
  ASSERT_TRUE(AsciiStringData(Unicode(u"wide").Get(), &text));
  EXPECT_EQ(text, "wide");
  ASSERT_TRUE(AsciiStringData(Mbcs("page", GetACP()).Get(), &text));
  EXPECT_EQ(text, "page");
  // The page decides here, not the bytes: the same four ASCII letters were accepted with the ANSI
  // page.
  EXPECT_FALSE(AsciiStringData(Mbcs("page", 932).Get(), &text));
  EXPECT_FALSE(AsciiStringData(Ansi("caf\xE9").Get(), &text));
  EXPECT_FALSE(AsciiStringData(Unicode(u"caf\u00E9").Get(), &text));
  EXPECT_EQ(text, "page");
}

// One reader for every kind of string object: it gives what the holder gives,
// with the same variant added to a translatable string.
TEST(StringHolders, AStringObjectsTextIsTheHoldersText) {
  // Building a ComPtr from a raw pointer adds a reference, so the string outlives the holder that
  // made it.
  const auto native = [](const char* text) -> ComPtr<IUnknown> {
    IRNativeString08Ptr made(text);
    return ComPtr<IUnknown>(made.Get());
  };
  const struct {
    const char* name;
    // A function instead of an object, because each case needs two equal but separate objects.
    std::function<ComPtr<IUnknown>()> make;
    std::string text;
  } cases[] = {
      {"ASCII string data", [] { return ComPtr<IUnknown>(Ansi("plain").Get()); }, "plain"},
      {"ANSI string data", [] { return ComPtr<IUnknown>(Ansi("caf\xE9").Get()); }, "caf\xE9"},
      {"Unicode string data", [] { return ComPtr<IUnknown>(Unicode(u"caf\u00E9").Get()); }, "caf\xE9"},
      {"a zero byte ends it", [] { return ComPtr<IUnknown>(Mbcs(std::string("neu\0tral", 8), GetACP()).Get()); },
       "neu"},
      {"an ASCII native string", [&] { return native("plain"); }, "plain"},
      {"an MBCS native string", [&] { return native("caf\xE9"); }, "caf\xE9"},
      {"a translatable string's best variant",
       [] {
         return ComPtr<IUnknown>(NewTranslatable({Unicode(u"colour", 0x809).Get(), Ansi("Farbe", 0x407).Get()}).Get());
       },
       "colour"},
      {"a variant read as it stands", [] { return ComPtr<IUnknown>(NewTranslatable({Mbcs("f12", 0).Get()}).Get()); },
       "f12"},
  };
  for (const auto& c : cases) {
    // One object is read by the function and its twin by the holder. With a single object the
    // second reader would find the variant the first one had added, and a difference could go
    // unseen.
    const ComPtr<IUnknown> object = c.make(), twin = c.make();
    std::string text;
    ASSERT_EQ(StringObjectText(object.Get(), &text), S_OK) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    twin->AddRef();  // for the holder to take over
    IRNativeString08Ptr held(twin.Get());
    EXPECT_EQ(TextOf(held.ToMBCSString()), text) << c.name;
    ComPtr<IZarnStringArray> read, readByHolder;
    // Translatable strings offer this interface; for the other kinds there is no variant list to
    // compare.
    if (SUCCEEDED(object->QueryInterface(IID_IZarnStringArray, read.PutVoid())) &&
        SUCCEEDED(twin->QueryInterface(IID_IZarnStringArray, readByHolder.PutVoid()))) {
      EXPECT_EQ(VariantsOf(read.Get()), VariantsOf(readByHolder.Get())) << c.name;
    }
  }

  // A locator reader takes no translatable string; what is no string, or
  // none, is refused, and the text stays as it was.
  std::string text = "unchanged";
  auto translatable = NewTranslatable({Ansi("plain").Get()});
  EXPECT_EQ(StringObjectText(translatable.Get(), &text, StringObjects::kNoTranslatable), E_NOINTERFACE);
  // The refusal comes before any choosing or converting, so no variant was added.
  EXPECT_EQ(VariantsOf(translatable.Get()).size(), 1u);
  ComPtr<IUnknown> date;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, date.PutVoid()), S_OK);
  EXPECT_EQ(StringObjectText(date.Get(), &text), E_NOINTERFACE);
  // A null object is a bad argument, while an object that holds no text lacks the interface.
  EXPECT_EQ(StringObjectText(nullptr, &text), E_INVALIDARG);
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
