// A calendar date and time of day, stored as given.
#pragma once

#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"

// Read access to a date and time is split from write access: IWDateTime derives from this
// interface, so a holder of the writer can also read and compare. The protected destructors keep
// callers from deleting through an interface pointer.
COM_INTERFACE(IRDateTime) : IUnknown {
  virtual HRESULT GetTime(LONG* hour, LONG* minute, LONG* second) = 0;
  virtual HRESULT GetDate(LONG* year, LONG* month, LONG* day) = 0;
  // result: 1 when this is later, -1 when earlier, 0 when equal.
  virtual HRESULT Compare(IRDateTime* other, SHORT* result) = 0;

 protected:
  ~IRDateTime() = default;
};
DECLARE_IID(IRDateTime, "{E2BF5A0D-9B4C-11D3-B0C7-00105A305A2B}");

COM_INTERFACE(IWDateTime) : IRDateTime {
  virtual HRESULT SetTime(LONG hour, LONG minute, LONG second) = 0;
  virtual HRESULT SetDate(LONG year, LONG month, LONG day) = 0;

 protected:
  ~IWDateTime() = default;
};
DECLARE_IID(IWDateTime, "{E2BF5A0E-9B4C-11D3-B0C7-00105A305A2B}");

inline constexpr CLSID CLSID_CDateTime = MakeGuid("{E2BF5A0F-9B4C-11D3-B0C7-00105A305A2B}");

// One object offers the date through IWDateTime and stores it in two forms, chosen by overload: a
// node (IRHSNode, IWHSNode) or a stream (IinStream, IoutStream).
class CDateTime final : public IWDateTime, public IHSStorable, public IStreamable, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT GetTime(LONG* hour, LONG* minute, LONG* second) override;
  HRESULT GetDate(LONG* year, LONG* month, LONG* day) override;
  HRESULT Compare(IRDateTime* other, SHORT* result) override;
  HRESULT SetTime(LONG hour, LONG minute, LONG second) override;
  HRESULT SetDate(LONG year, LONG month, LONG day) override;

  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

 private:
  // A new object holds zeros throughout, which is no calendar date. The fields are unsigned while
  // the interface passes LONG, so converting -1 gives 0xFFFFFFFF, which compares as larger than
  // any real value.
  DWORD hour_ = 0, minute_ = 0, second_ = 0, year_ = 0, month_ = 0, day_ = 0;
};

DECLARE_CLASS_REGISTRATION(CDateTime);
