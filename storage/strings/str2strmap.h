// A map of 8-bit texts to 8-bit texts, kept in key order, on one pair array.
#pragma once

#include "storage/arrays/arrays.h"

COM_INTERFACE(IStr2StrMap) : IUnknown {
  // 0x80040204 when the key is present (the first value stays).
  virtual HRESULT Add(const char* key, const char* value) = 0;
  // *value points into the map; S_FALSE with a null value when absent.
  virtual HRESULT GetValue(const char* key, const char** value) = 0;
  virtual HRESULT Reset() = 0;
  // Both null and S_FALSE after the last pair.
  virtual HRESULT Next(const char** key, const char** value) = 0;
  // E_INVALIDARG when the key is absent.
  virtual HRESULT Remove(const char* key) = 0;
  virtual HRESULT RemoveAll() = 0;

 protected:
  ~IStr2StrMap() = default;
};
DECLARE_IID(IStr2StrMap, "{C466CE91-9E6A-11D3-8743-00104BB79039}");

inline constexpr CLSID CLSID_CStr2StrMap = MakeGuid("{C466CE95-9E6A-11D3-8743-00104BB79039}");

class CStr2StrMap final : public IStr2StrMap, public CObjectBase {
 public:
  // *hr receives the result of creating the pair array.
  explicit CStr2StrMap(HRESULT* hr);
  ~CStr2StrMap() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IStr2StrMap>(this, riid); }

  HRESULT Add(const char* key, const char* value) override;
  HRESULT GetValue(const char* key, const char** value) override;
  HRESULT Reset() override;
  HRESULT Next(const char** key, const char** value) override;
  HRESULT Remove(const char* key) override;
  HRESULT RemoveAll() override;

 private:
  IStr2StrMapArray* pairs_ = nullptr;
};

DECLARE_CLASS_REGISTRATION(CStr2StrMap);
