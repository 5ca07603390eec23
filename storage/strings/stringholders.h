// Holders that turn plain text into string objects and string objects back
// into plain text. Each holds one interface reference and the HRESULT of its
// last operation, which callers read instead of catching exceptions; the
// text getters of a holder that failed give the empty text.
#pragma once

#include <string>

#include "storage/status.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/strings/stringbuffers.h"

// One interface reference and the result of the holder's last operation.
template <typename I>
class CStringObjectHolder {
 public:
  CStringObjectHolder(const CStringObjectHolder&) = delete;
  CStringObjectHolder& operator=(const CStringObjectHolder&) = delete;

  HRESULT Result() const { return hr_; }
  I* Get() const { return held_; }

 protected:
  CStringObjectHolder() = default;
  ~CStringObjectHolder() {
    if (held_) held_->Release();
  }
  // False (recording HS_E_ABSENT when nothing is held) once the holder failed.
  bool Usable() {
    if (SUCCEEDED(hr_) && !held_) hr_ = HS_E_ABSENT;
    return SUCCEEDED(hr_);
  }

  I* held_ = nullptr;
  HRESULT hr_ = S_OK;
};

// The variants of a translatable string.
class IZarnStringArrayPtr : public CStringObjectHolder<IZarnStringArray> {
 public:
  // One variant: the text's bytes as ANSI text, language-neutral.
  explicit IZarnStringArrayPtr(const CANSIString& text);
  // One variant: MBCS text in the computer's ANSI code page, language-neutral.
  explicit IZarnStringArrayPtr(const CMBCSString& text);
  explicit IZarnStringArrayPtr(const char* text);
  // One variant: the native string's text. Takes over the caller's reference.
  explicit IZarnStringArrayPtr(INativeStringBase* native);

  // The best variant for the neutral language, converted (and added as a
  // variant when a conversion was needed).
  CANSIString ToANSIString();
  CMBCSString ToMBCSString();

 private:
  void HoldOneVariant(IUnknown* variant);
  template <typename Buffer>
  Buffer ToBuffer(REFCLSID factory);
};

// An 8-bit native string of the MBCS kind.
class IRNativeString08Ptr : public CStringObjectHolder<IRNativeString08> {
 public:
  // A new native string of the text in the computer's ANSI code page.
  explicit IRNativeString08Ptr(const CANSIString& text);
  explicit IRNativeString08Ptr(const CMBCSString& text);
  explicit IRNativeString08Ptr(const char* text);
  // A translatable string (one that answers IZarnStringArray) gives its best
  // variant for the neutral language, adding the converted text to it; any
  // other object is converted as string data (or a native string). Takes
  // over the caller's reference.
  explicit IRNativeString08Ptr(IUnknown* object);

  CMBCSString ToMBCSString();
  CANSIString ToANSIString();

 private:
  void HoldText(const char* text);
};

// A string data object.
class IRStringDataPtr : public CStringObjectHolder<IRStringData> {
 public:
  // The string data of a new MBCS native string of the text.
  explicit IRStringDataPtr(const CANSIString& text);
  explicit IRStringDataPtr(const CMBCSString& text);
  explicit IRStringDataPtr(const char* text);
  // An object's own string data, or a translatable string's best variant as
  // IRNativeString08Ptr chooses it. Takes over the caller's reference.
  explicit IRStringDataPtr(IUnknown* object);

  CMBCSString ToMBCSString();
  CANSIString ToANSIString();

 private:
  void HoldText(const char* text);
};

// How stored texts of the two 8-bit kinds are kept, in nodes and in
// streams alike: an MBCS text as a native string object of its own class,
// an ANSI text as a plain 8-bit value read through a buffer of
// kStoredANSITextBuffer bytes (a longer text answers 0x80040200).
constexpr ULONG kStoredANSITextBuffer = 2048;
// The text of a stored string object as MBCS text, through the MBCS native
// string factory; takes over the caller's reference. *text is left as it
// was on failure.
HRESULT StoredMBCSText(IUnknown* object, CMBCSString* text);

// The text of string data in the ANSI page, Unicode or the computer's MBCS
// page that is all ASCII (the same in every page): false for any other.
bool AsciiStringData(IRStringData* data, std::string* text);
// The text IRStringDataPtr(object).ToMBCSString() gives for a translatable
// string whose chosen variant is already MBCS text of the form that
// reading converts to, so that the reading converts nothing and adds no
// variant: false for any other object, which is then read that way.
bool UnconvertedVariantText(IUnknown* object, std::string* text);

// The text of an 8-bit native string, up to its first zero byte.
HRESULT NativeStringText(IRNativeString08* native, std::string* text);

// Which objects StringObjectText reads.
enum class StringObjects {
  kAll,             // string data, native strings and translatable strings
  kNoTranslatable,  // a translatable string answers E_NOINTERFACE
};

// The 8-bit text of a string object in the computer's MBCS code page, as
// IRNativeString08Ptr(object).ToMBCSString() gives it: string data, a native
// string, or a translatable string's best variant for the neutral language.
// Text in ASCII, the same in every page, is read without a conversion. The
// text ends at its first zero byte; *text is left as it was on failure.
HRESULT StringObjectText(IUnknown* object, std::string* text, StringObjects read = StringObjects::kAll);
