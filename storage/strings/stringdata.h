// One text value with its character width, byte order, encoding, code page
// and language: the unit every string object of the library is made of.
#pragma once

#include <initializer_list>

#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"

// The text found under key 7 or 8 of a stored string data: whether a blob
// is there, and its bytes.
struct StoredStringText {
  bool blob = false;
  const BYTE* bytes = nullptr;
  ULONG size = 0;
};

// The encoding stored in every string data object.
enum StringEncoding : DWORD {
  STRING_ANSI = 0,     // 8-bit text in the computer's ANSI code page; code page field 0
  STRING_UNICODE = 1,  // 16-bit text; code page field 0
  STRING_MBCS = 3,     // 8-bit text in the code page of the code page field
};

// Widths: 8-bit or 16-bit units.
constexpr DWORD kStringWidth8 = 0;
constexpr DWORD kStringWidth16 = 1;
// Type words: 16-bit units in this machine's (little-endian) byte order, or
// in the opposite one.
constexpr DWORD kStringNativeOrder = 0;
constexpr DWORD kStringSwappedOrder = 1;

COM_INTERFACE(IRStringData) : IUnknown {
  // Either pointer may be null, not both.
  virtual HRESULT GetFormat(DWORD* width, DWORD* type) = 0;
  // length (optional) always receives the stored length; with a buffer the
  // text is copied without a terminator when it fits in size units, and
  // 0x80040200 answers a smaller size.
  virtual HRESULT GetString08(char* buffer, ULONG size, ULONG* length) = 0;
  virtual HRESULT GetString16(WCHAR* buffer, ULONG size, ULONG* length) = 0;
  virtual HRESULT GetEncoding(DWORD* encoding, DWORD* codePage) = 0;
  virtual HRESULT GetLanguage(DWORD* language) = 0;
  virtual HRESULT Clone(REFIID riid, void** ppv) = 0;

 protected:
  ~IRStringData() = default;
};
DECLARE_IID(IRStringData, "{5952A6B5-8214-11D3-B096-00105A305A2B}");

COM_INTERFACE(IWStringData) : IRStringData {
  virtual HRESULT CopyFrom(IUnknown* source) = 0;
  virtual HRESULT SetString08(DWORD type, const char* text, ULONG length, DWORD encoding, DWORD codePage,
                              DWORD language) = 0;
  virtual HRESULT SetString16(DWORD type, const WCHAR* text, ULONG length, DWORD encoding, DWORD codePage,
                              DWORD language) = 0;

 protected:
  ~IWStringData() = default;
};
DECLARE_IID(IWStringData, "{5952A6B6-8214-11D3-B096-00105A305A2B}");

// A 16-byte MD5 digest of an object's content.
COM_INTERFACE(IHashable) : IUnknown {
  virtual HRESULT GetHash(BYTE* digest) = 0;

 protected:
  ~IHashable() = default;
};
DECLARE_IID(IHashable, "{E3E0EEC1-36F5-11D4-87C1-00104BB79039}");

// The MD5 of the given blocks, one after the other, into digest[16]: any
// failure of the digest gives E_UNEXPECTED.
struct DigestBlock {
  const void* data;
  size_t size;
};
HRESULT DigestOf(std::initializer_list<DigestBlock> blocks, BYTE* digest);

inline constexpr CLSID CLSID_CZarnStringData = MakeGuid("{5952A6B7-8214-11D3-B096-00105A305A2B}");

class CZarnStringData final : public IWStringData, public IHashable, public IHSStorable, public CObjectBase {
 public:
  CZarnStringData() = default;
  // Width 0 takes length bytes, width 1 length 16-bit units; any other width
  // (or a failed allocation) leaves the object empty.
  CZarnStringData(const void* text, ULONG length, DWORD width, DWORD type, DWORD encoding, DWORD codePage,
                  DWORD language);
  ~CZarnStringData() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetFormat(DWORD* width, DWORD* type) override;
  HRESULT GetString08(char* buffer, ULONG size, ULONG* length) override;
  HRESULT GetString16(WCHAR* buffer, ULONG size, ULONG* length) override;
  HRESULT GetEncoding(DWORD* encoding, DWORD* codePage) override;
  HRESULT GetLanguage(DWORD* language) override;
  HRESULT Clone(REFIID riid, void** ppv) override;

  HRESULT CopyFrom(IUnknown* source) override;
  HRESULT SetString08(DWORD type, const char* text, ULONG length, DWORD encoding, DWORD codePage,
                      DWORD language) override;
  HRESULT SetString16(DWORD type, const WCHAR* text, ULONG length, DWORD encoding, DWORD codePage,
                      DWORD language) override;

  HRESULT GetHash(BYTE* digest) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;

  // Load of a node whose children 1-6 hold numbers (numbers[0] under key
  // 1) and whose children 7 and 8 hold text08 and text16; S_FALSE, nothing
  // loaded, when the text its encoding names is not a blob.
  HRESULT LoadStored(const DWORD numbers[6], const StoredStringText& text08, const StoredStringText& text16);

 private:
  struct Fields {
    DWORD width = 0, type = 0, length = 0, encoding = 0, codePage = 0, language = 0;
  };
  HRESULT Store(const void* text, size_t bytes, const Fields& fields);
  // The checks of a stored form's numbers; the key its text must be under.
  static HRESULT CheckStored(const Fields& read, LONG* textKey);
  HRESULT AdoptStored(Fields read, BYTE* text, ULONG size);

  BYTE* text_ = nullptr;  // exactly length units, no terminator
  Fields f_;
};

DECLARE_CLASS_REGISTRATION(CZarnStringData);
