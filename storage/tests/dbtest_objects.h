// Test classes for the object database: a small storable database object
// with its index-object factory, and an enumerator class with its factory.
#pragma once

#include "storage/com/registrations.h"
#include "storage/db/dbobject.h"

COM_INTERFACE(ITestDbValue) : IUnknown {
  virtual DWORD Value() = 0;
  virtual void SetValue(DWORD value) = 0;
  // The copyAll argument of the last CopyFrom, or -1.
  virtual int LastCopyAll() = 0;

 protected:
  ~ITestDbValue() = default;
};
DECLARE_IID(ITestDbValue, "{5E1F0012-0000-4000-8000-0000000000C3}");

inline constexpr CLSID CLSID_CTestDbObject = MakeGuid("{5E1F0010-0000-4000-8000-0000000000C1}");
inline constexpr CLSID CLSID_CTestObjectEnum = MakeGuid("{5E1F0011-0000-4000-8000-0000000000C2}");

// One u32 field: node key 11, stream u32.
class CTestDbObject final : public CHSDataBaseObject, public ITestDbValue, public IHSStorable, public IStreamable {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT GetClassID(const CLSID** clsid) override;

  DWORD Value() override { return value_; }
  void SetValue(DWORD value) override { value_ = value; }
  int LastCopyAll() override { return lastCopyAll_; }

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // The list helpers, open to the tests.
  using CHSDataBaseObject::AddToList;
  using CHSDataBaseObject::CreateLinkedRecord;
  using CHSDataBaseObject::EnumLinkObjects;
  using CHSDataBaseObject::GetLinkObject;
  using CHSDataBaseObject::GetLinkedObject;
  using CHSDataBaseObject::LinkObject;
  using CHSDataBaseObject::RemoveFromList;

 private:
  DWORD value_ = 0;
  int lastCopyAll_ = -1;
};

// The C++ object behind an object of the test class (checked).
CTestDbObject* TestObjectOf(IUnknown* object);

class CTestObjectEnum final : public CRecordIdEnumBase<IIndexObjectEnum, CIndexObjectEnum, true> {
 public:
  using CRecordIdEnumBase::CRecordIdEnumBase;
};

DECLARE_CLASS_REGISTRATION(CTestDbObject);
DECLARE_CLASS_REGISTRATION(CTestObjectEnum);
