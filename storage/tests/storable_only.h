// A test class that stores itself only in nodes: one U32 field at key 11.
#pragma once

#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"

COM_INTERFACE(ITestField) : IUnknown {
  virtual DWORD Field() = 0;
  virtual void SetField(DWORD value) = 0;

 protected:
  ~ITestField() = default;
};
DECLARE_IID(ITestField, "{5E1F0002-0000-4000-8000-0000000000B2}");

inline constexpr CLSID CLSID_CTestNodeOnly = MakeGuid("{5E1F0001-0000-4000-8000-0000000000B1}");

class CTestNodeOnly final : public ITestField, public IHSStorable, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ITestField, IHSStorable>(this, riid); }
  DWORD Field() override { return field_; }
  void SetField(DWORD value) override { field_ = value; }
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;

 private:
  DWORD field_ = 0;
};

// A class whose node load always fails, to watch the factory clean up.
inline constexpr CLSID CLSID_CTestFailingLoad = MakeGuid("{5E1F0003-0000-4000-8000-0000000000B3}");

class CTestFailingLoad final : public IHSStorable, public IStreamable, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IHSStorable, IStreamable>(this, riid); }
  HRESULT Load(IRHSNode*) override { return E_FAIL; }
  HRESULT Save(IWHSNode*) override { return S_OK; }
  HRESULT SaveWithClassId(IWHSNode*) override { return S_OK; }
  HRESULT Load(IinStream*) override { return E_FAIL; }
  HRESULT Save(IoutStream*) override { return S_OK; }
  HRESULT SaveWithClassId(IoutStream*) override { return S_OK; }
};

DECLARE_CLASS_REGISTRATION(CTestNodeOnly);
DECLARE_CLASS_REGISTRATION(CTestFailingLoad);
