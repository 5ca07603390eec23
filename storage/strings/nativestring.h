// Native strings: one string data object presented as text of one kind
// (8-bit text in an explicit code page, 8-bit ANSI text, 16-bit text), and
// the factories that turn any string data, or the best variant of a
// translatable string, into a native string of their kind.
#pragma once

#include <string>

#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "storage/strings/stringdata.h"

COM_INTERFACE(INativeStringBase) : IUnknown {
  // A new native string of the same kind holding the characters
  // first..last (inclusive); last may be the length, taking the NUL.
  virtual HRESULT SubString(ULONG first, ULONG last, REFIID riid, void** ppv) = 0;
  // In characters.
  virtual HRESULT GetLength(ULONG* length) = 0;
  // In the string's own units, without a terminator.
  virtual HRESULT GetByteLength(ULONG* length) = 0;
  // A copy of the string data.
  virtual HRESULT GetStringData(REFIID riid, void** ppv) = 0;
  virtual HRESULT Clone(REFIID riid, void** ppv) = 0;

 protected:
  ~INativeStringBase() = default;
};
DECLARE_IID(INativeStringBase, "{30B45721-976E-11D3-B0C4-00105A305A2B}");

COM_INTERFACE(IRNativeString08) : INativeStringBase {
  virtual HRESULT GetString(char* buffer, ULONG size, ULONG* needed) = 0;
  virtual HRESULT GetSubString(ULONG first, ULONG last, char* buffer, ULONG size) = 0;

 protected:
  ~IRNativeString08() = default;
};
DECLARE_IID(IRNativeString08, "{5952A6B1-8214-11D3-B096-00105A305A2B}");

COM_INTERFACE(IRNativeString16) : INativeStringBase {
  virtual HRESULT GetString(WCHAR* buffer, ULONG size, ULONG* needed) = 0;
  virtual HRESULT GetSubString(ULONG first, ULONG last, WCHAR* buffer, ULONG size) = 0;

 protected:
  ~IRNativeString16() = default;
};
DECLARE_IID(IRNativeString16, "{5952A6B2-8214-11D3-B096-00105A305A2B}");

COM_INTERFACE(IWNativeString08) : IRNativeString08 {
  virtual HRESULT SetString(const char* text, DWORD language) = 0;
  virtual HRESULT Append(const char* text) = 0;

 protected:
  ~IWNativeString08() = default;
};
DECLARE_IID(IWNativeString08, "{5952A6B3-8214-11D3-B096-00105A305A2B}");

COM_INTERFACE(IWNativeString16) : IRNativeString16 {
  virtual HRESULT SetString(const WCHAR* text, DWORD language) = 0;
  virtual HRESULT Append(const WCHAR* text) = 0;

 protected:
  ~IWNativeString16() = default;
};
DECLARE_IID(IWNativeString16, "{5952A6B4-8214-11D3-B096-00105A305A2B}");

COM_INTERFACE(INativeStringFactory) : IUnknown {
  // The source (string data, or a native string) converted to this kind;
  // with a translatable string, a converted text is added to it as a new
  // variant. 0x00040C07: the result is not exactly of this kind.
  virtual HRESULT CreateFromStringData(IUnknown* source, DWORD codePage, IUnknown* translatable, REFIID riid,
                                       void** ppv) = 0;
  // The best variant for the language, converted; with fallback > 0 the
  // conversion is added to the translatable string. 0x00040C07: another
  // language was chosen, or the text is not exactly of this kind.
  virtual HRESULT CreateFromTranslatable(IUnknown* translatable, DWORD codePage, DWORD language, DWORD fallback,
                                         REFIID riid, void** ppv) = 0;
  // A new native string of this kind around data (no conversion): its own
  // IUnknown with one reference, or null.
  virtual IUnknown* WrapStringData(IWStringData* data) = 0;

 protected:
  ~INativeStringFactory() = default;
};
DECLARE_IID(INativeStringFactory, "{660F8C91-91D5-11D3-B0BF-00105A305A2B}");

inline constexpr CLSID CLSID_CMBCSNativeString = MakeGuid("{8FDA1F94-4830-11D4-B16B-00105A305A2B}");
inline constexpr CLSID CLSID_CANSINativeString = MakeGuid("{8FDA1F93-4830-11D4-B16B-00105A305A2B}");
inline constexpr CLSID CLSID_CUnicodeNativeString = MakeGuid("{8FDA1F92-4830-11D4-B16B-00105A305A2B}");
inline constexpr CLSID CLSID_CWin32MBCSNativeStringStringFactory =
    MakeGuid("{B17C0132-92AB-11D3-B0C1-00105A305A2B}");
inline constexpr CLSID CLSID_CANSINativeStringStringFactory = MakeGuid("{82FF8811-91D4-11D3-B0BF-00105A305A2B}");
inline constexpr CLSID CLSID_CUnicodeNativeStringStringFactory =
    MakeGuid("{BFED9941-92B4-11D3-B0C1-00105A305A2B}");

template <typename Ch>
struct NativeStringInterfaces;
template <>
struct NativeStringInterfaces<char> {
  using Read = IRNativeString08;
  using Write = IWNativeString08;
};
template <>
struct NativeStringInterfaces<WCHAR> {
  using Read = IRNativeString16;
  using Write = IWNativeString16;
};

// What the three native strings share: one owned string data object, which
// every setter replaces by a new one. Node form: child 1 holds the string
// data's node form.
template <typename Ch>
class CNativeString : public NativeStringInterfaces<Ch>::Write, public IHSStorable, public CObjectBase {
 public:
  using Text = std::basic_string<Ch>;
  using Read = typename NativeStringInterfaces<Ch>::Read;
  using Write = typename NativeStringInterfaces<Ch>::Write;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT SubString(ULONG first, ULONG last, REFIID riid, void** ppv) override;
  HRESULT GetLength(ULONG* length) override;
  HRESULT GetByteLength(ULONG* length) override;
  HRESULT GetStringData(REFIID riid, void** ppv) override;
  HRESULT Clone(REFIID riid, void** ppv) override;
  HRESULT GetString(Ch* buffer, ULONG size, ULONG* needed) override;
  HRESULT GetSubString(ULONG first, ULONG last, Ch* buffer, ULONG size) override;
  HRESULT SetString(const Ch* text, DWORD language) override;
  HRESULT Append(const Ch* text) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  // Load of a node whose child 1 holds the string data's values, as
  // CZarnStringData::LoadStored takes them.
  HRESULT LoadStored(const DWORD numbers[6], const StoredStringText& text08, const StoredStringText& text16);

 protected:
  // An empty string data (a failed allocation leaves none: every operation
  // then answers E_OUTOFMEMORY).
  CNativeString();
  // Around data (one new reference, no copy).
  explicit CNativeString(IWStringData* data);
  ~CNativeString() override;

  // The text as characters: the unit offset of every character start and
  // the offset of the end (where characters stop).
  virtual void CharacterStarts(const Text& text, DWORD codePage, std::basic_string<ULONG>* starts) const;
  virtual DWORD Encoding() const = 0;
  virtual const CLSID& ClassId() const = 0;
  virtual const CLSID& FactoryId() const = 0;
  // How GetSubString treats its range: last may be the length (the NUL is
  // then copied); first > last answers an empty text; a buffer too small
  // for the range copies nothing.
  struct SubStringRules {
    bool lastMayBeLength;
    bool reversedIsEmpty;
    bool checkSpanFirst;
  };
  virtual SubStringRules GetSubStringRules() const = 0;

  // The text of a new string (null: empty).
  void SetInitialText(const Ch* text, DWORD encoding, DWORD codePage, DWORD language);
  // Replaces the string data by a new one that fill made ready.
  template <typename Fill>
  HRESULT ReplaceWith(Fill&& fill);
  // Replaces the string data by a new one holding text.
  HRESULT Replace(const Text& text, DWORD encoding, DWORD codePage, DWORD language);
  HRESULT ReadText(Text* text, DWORD* codePage, DWORD* language) const;
  // The text with its character starts.
  HRESULT ReadCharacters(Text* text, std::basic_string<ULONG>* starts, DWORD* codePage, DWORD* language) const;

  IWStringData* data_ = nullptr;
};

// Whether clsid names the string data class or one of the three native
// string classes below.
bool IsStoredStringClass(const CLSID& clsid);
// The string of class clsid (see IsStoredStringClass) loaded from its
// string data's values (see CZarnStringData::LoadStored), as its factory's
// CreateFromNode would make it; S_FALSE, nothing made, when LoadStored
// answers so.
HRESULT CreateStoredString(const CLSID& clsid, const DWORD numbers[6], const StoredStringText& text08,
                           const StoredStringText& text16, REFIID riid, void** ppv);

class CMBCSNativeString final : public CNativeString<char> {
 public:
  CMBCSNativeString() = default;
  explicit CMBCSNativeString(IWStringData* data) : CNativeString(data) {}
  // The text in the computer's ANSI code page.
  CMBCSNativeString(const char* text, DWORD language);

 private:
  void CharacterStarts(const Text& text, DWORD codePage, std::basic_string<ULONG>* starts) const override;
  DWORD Encoding() const override { return STRING_MBCS; }
  const CLSID& ClassId() const override { return CLSID_CMBCSNativeString; }
  const CLSID& FactoryId() const override { return CLSID_CWin32MBCSNativeStringStringFactory; }
  SubStringRules GetSubStringRules() const override { return {false, false, true}; }
};

class CANSINativeString final : public CNativeString<char> {
 public:
  CANSINativeString() = default;
  explicit CANSINativeString(IWStringData* data) : CNativeString(data) {}
  CANSINativeString(const char* text, DWORD language);

 private:
  DWORD Encoding() const override { return STRING_ANSI; }
  const CLSID& ClassId() const override { return CLSID_CANSINativeString; }
  const CLSID& FactoryId() const override { return CLSID_CANSINativeStringStringFactory; }
  SubStringRules GetSubStringRules() const override { return {true, true, false}; }
};

class CUnicodeNativeString final : public CNativeString<WCHAR> {
 public:
  CUnicodeNativeString() = default;
  explicit CUnicodeNativeString(IWStringData* data) : CNativeString(data) {}
  CUnicodeNativeString(const WCHAR* text, DWORD language);

 private:
  DWORD Encoding() const override { return STRING_UNICODE; }
  const CLSID& ClassId() const override { return CLSID_CUnicodeNativeString; }
  const CLSID& FactoryId() const override { return CLSID_CUnicodeNativeStringStringFactory; }
  SubStringRules GetSubStringRules() const override { return {false, true, false}; }
};

// The common part of the three factories; they differ only in their
// targets and in the native string they make.
class CNativeStringFactoryBase : public INativeStringFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<INativeStringFactory>(this, riid); }

  HRESULT CreateFromStringData(IUnknown* source, DWORD codePage, IUnknown* translatable, REFIID riid,
                               void** ppv) override;
  HRESULT CreateFromTranslatable(IUnknown* translatable, DWORD codePage, DWORD language, DWORD fallback,
                                 REFIID riid, void** ppv) override;

  struct Targets {
    DWORD width;
    DWORD encoding;
    DWORD secondaryEncoding;  // the pair that breaks ties when variants are scored
    DWORD secondaryCodePage;
  };
  virtual Targets GetTargets() const = 0;
  // The code page the text is converted to, for a requested code page.
  virtual DWORD TargetCodePage(DWORD requested) const = 0;
};

class CWin32MBCSNativeStringStringFactory final : public CNativeStringFactoryBase {
 public:
  static constexpr Targets kTargets = {kStringWidth8, STRING_MBCS, 0, 0};
  IUnknown* WrapStringData(IWStringData* data) override;
  Targets GetTargets() const override { return kTargets; }
  DWORD TargetCodePage(DWORD requested) const override { return requested; }
};

class CANSINativeStringStringFactory final : public CNativeStringFactoryBase, public IClassFactory {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;
  IUnknown* WrapStringData(IWStringData* data) override;
  Targets GetTargets() const override { return {kStringWidth8, STRING_ANSI, 0, 0}; }
  DWORD TargetCodePage(DWORD) const override { return 0; }
  // An empty ANSI native string.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
};

class CUnicodeNativeStringStringFactory final : public CNativeStringFactoryBase {
 public:
  IUnknown* WrapStringData(IWStringData* data) override;
  Targets GetTargets() const override { return {kStringWidth16, STRING_UNICODE, 1, 0}; }
  DWORD TargetCodePage(DWORD) const override { return 0; }
};

// A factory through the class registry.
HRESULT GetNativeStringFactory(REFCLSID factory, INativeStringFactory** out);

DECLARE_CLASS_REGISTRATION(CMBCSNativeString);
DECLARE_CLASS_REGISTRATION(CANSINativeString);
DECLARE_CLASS_REGISTRATION(CUnicodeNativeString);
DECLARE_CLASS_REGISTRATION(CWin32MBCSNativeStringStringFactory);
DECLARE_CLASS_REGISTRATION(CANSINativeStringStringFactory);
DECLARE_CLASS_REGISTRATION(CUnicodeNativeStringStringFactory);
