// The index enumerators: one class per index class, each walking a list of
// record ids of one database and handing out the records' objects in the
// class's item interface; their shared factory; and the names of the
// package XML files.
#pragma once

#include <new>

#include "index/indexinterfaces.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/db/dbobject.h"

// A typed enumerator: the generic operations, then NextTyped (NextAs with
// the class's item interface) and CloneTyped (a new enumerator of the same
// class over the same list and database; the shared cursor goes back to
// the start).
template <typename Self, typename Item>
struct TTypedIndexEnum : IIndexObjectEnum {
  using ItemInterface = Item;
  virtual HRESULT NextTyped(ULONG count, Item** items, ULONG* fetched) = 0;
  virtual HRESULT CloneTyped(Self** copy) = 0;

 protected:
  ~TTypedIndexEnum() = default;
};

#define TARNHOLD_TYPED_INDEX_ENUM(Name, Item, iid) \
  COM_INTERFACE(Name) : TTypedIndexEnum<Name, Item> {  \
   protected:                                          \
    ~Name() = default;                                 \
  };                                                   \
  DECLARE_IID(Name, iid)
TARNHOLD_TYPED_INDEX_ENUM(IAttributeEnum, IAttribute, "{B4D06468-27BC-11D3-86D4-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IAttributesSetEnum, IAttributesSet, "{B4D06469-27BC-11D3-86D4-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IIndexComponentEnum, IIndexComponent, "{B4D06467-27BC-11D3-86D4-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IIndexFileEnum, IIndexFile, "{B4D0646A-27BC-11D3-86D4-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IPackageEnum, IPackage, "{DCA485F6-2A1E-11D3-86D7-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IDistributionEnum, IDistribution, "{DCA485F7-2A1E-11D3-86D7-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IIndexScheduleEnum, IIndexSchedule, "{666F66B5-019F-11D4-879E-00104BB79039}");
TARNHOLD_TYPED_INDEX_ENUM(IIndexSchedulesSetEnum, IIndexSchedulesSet, "{666F66B7-019F-11D4-879E-00104BB79039}");
#undef TARNHOLD_TYPED_INDEX_ENUM

inline constexpr CLSID CLSID_CAttributeEnum = MakeGuid("{5D7C1CB3-C4F2-11D3-875F-00104BB79039}");
inline constexpr CLSID CLSID_CAttributesSetEnum = MakeGuid("{5D7C1CB4-C4F2-11D3-875F-00104BB79039}");
inline constexpr CLSID CLSID_CIndexComponentEnum = MakeGuid("{5D7C1CB2-C4F2-11D3-875F-00104BB79039}");
inline constexpr CLSID CLSID_CIndexFileEnum = MakeGuid("{5D7C1CB5-C4F2-11D3-875F-00104BB79039}");
inline constexpr CLSID CLSID_CPackageEnum = MakeGuid("{5D7C1CB6-C4F2-11D3-875F-00104BB79039}");
inline constexpr CLSID CLSID_CDistributionEnum = MakeGuid("{5D7C1CB7-C4F2-11D3-875F-00104BB79039}");
inline constexpr CLSID CLSID_CIndexScheduleEnum = MakeGuid("{666F66B6-019F-11D4-879E-00104BB79039}");
inline constexpr CLSID CLSID_CIndexSchedulesSetEnum = MakeGuid("{666F66B8-019F-11D4-879E-00104BB79039}");

// A member of the family: its typed interface is the primary pointer and
// COM identity, the generic enumerator's IIndexObjectEnum a second one.
// Every generic operation is the generic enumerator's, called directly.
template <typename Typed, const CLSID& kClsid>
class CTypedIndexEnum final : public Typed, public CIndexObjectEnum {
 public:
  using Item = typename Typed::ItemInterface;
  static constexpr const CLSID& kClassId = kClsid;

  // Over ids (reset) and database, or over a new list when ids is null.
  CTypedIndexEnum(IUnknown* ids, IUnknown* database, HRESULT* hr) : CIndexObjectEnum(ids, database, TRUE, hr) {}
  // Over another enumerator's list (reset) and database.
  CTypedIndexEnum(IUnknown* source, HRESULT* hr) : CIndexObjectEnum(source, TRUE, hr) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IidOf<Typed>())) return static_cast<Typed*>(this);
    if (IsEqualIID(riid, IID_IIndexObjectEnum)) return static_cast<IIndexObjectEnum*>(static_cast<CIndexObjectEnum*>(this));
    return nullptr;
  }

  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) override {
    return CIndexObjectEnum::Next(count, items, fetched);
  }
  HRESULT Skip(ULONG count) override { return CIndexObjectEnum::Skip(count); }
  HRESULT Reset() override { return CIndexObjectEnum::Reset(); }
  HRESULT Clone(IIndexObjectEnum** copy) override { return CIndexObjectEnum::Clone(copy); }
  HRESULT NextAs(ULONG count, REFIID riid, void** items, ULONG* fetched) override {
    return CIndexObjectEnum::NextAs(count, riid, items, fetched);
  }
  HRESULT Add(IUnknown* item) override { return CIndexObjectEnum::Add(item); }
  HRESULT Remove(IUnknown* item) override { return CIndexObjectEnum::Remove(item); }
  HRESULT AddIds(IUnknown* ids) override { return CIndexObjectEnum::AddIds(ids); }
  HRESULT Merge(IUnknown* other) override { return CIndexObjectEnum::Merge(other); }
  HRESULT GetIdList(REFIID riid, void** ppv) override { return CIndexObjectEnum::GetIdList(riid, ppv); }
  HRESULT GetDataBase(REFIID riid, void** ppv) override { return CIndexObjectEnum::GetDataBase(riid, ppv); }
  HRESULT GetCount(ULONG* count) override { return CIndexObjectEnum::GetCount(count); }

  HRESULT NextTyped(ULONG count, Item** items, ULONG* fetched) override {
    return NextAs(count, IidOf<Item>(), reinterpret_cast<void**>(items), fetched);
  }
  HRESULT CloneTyped(Typed** copy) override {
    if (!copy) return E_INVALIDARG;
    *copy = nullptr;
    HRESULT hr = S_OK;
    auto* twin = new (std::nothrow) CTypedIndexEnum(ids_, database_, &hr);
    if (!twin) return E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) hr = twin->QueryInterface(IidOf<Typed>(), reinterpret_cast<void**>(copy));
    twin->Release();
    return hr;
  }
};

using CAttributeEnum = CTypedIndexEnum<IAttributeEnum, CLSID_CAttributeEnum>;
using CAttributesSetEnum = CTypedIndexEnum<IAttributesSetEnum, CLSID_CAttributesSetEnum>;
using CIndexComponentEnum = CTypedIndexEnum<IIndexComponentEnum, CLSID_CIndexComponentEnum>;
using CIndexFileEnum = CTypedIndexEnum<IIndexFileEnum, CLSID_CIndexFileEnum>;
using CPackageEnum = CTypedIndexEnum<IPackageEnum, CLSID_CPackageEnum>;
using CDistributionEnum = CTypedIndexEnum<IDistributionEnum, CLSID_CDistributionEnum>;
using CIndexScheduleEnum = CTypedIndexEnum<IIndexScheduleEnum, CLSID_CIndexScheduleEnum>;
using CIndexSchedulesSetEnum = CTypedIndexEnum<IIndexSchedulesSetEnum, CLSID_CIndexSchedulesSetEnum>;

DECLARE_CLASS_REGISTRATION(CAttributeEnum);
DECLARE_CLASS_REGISTRATION(CAttributesSetEnum);
DECLARE_CLASS_REGISTRATION(CIndexComponentEnum);
DECLARE_CLASS_REGISTRATION(CIndexFileEnum);
DECLARE_CLASS_REGISTRATION(CPackageEnum);
DECLARE_CLASS_REGISTRATION(CDistributionEnum);
DECLARE_CLASS_REGISTRATION(CIndexScheduleEnum);
DECLARE_CLASS_REGISTRATION(CIndexSchedulesSetEnum);

// Calls visit(item) for each further item of a typed index enumerator.
// visit answers S_OK to go on; any other answer ends the walk and is
// returned, as is a failure of the enumerator. The end answers S_OK.
template <typename Enum, typename Visit>
HRESULT ForEachItem(Enum* items, Visit&& visit) {
  for (;;) {
    ComPtr<typename Enum::ItemInterface> item;
    HRESULT hr = items->NextTyped(1, item.Put(), nullptr);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !item) return S_OK;
    hr = visit(item.Get());
    if (hr != S_OK) return hr;
  }
}

// The names of the package XML files, made when the module starts and
// freed when it ends.
BSTR PackageNotificationFileName();    // "snf.xml"
BSTR PackageNotificationExFileName();  // "sgnf.xml"
BSTR PackageDescriptionFileName();     // "sdf.xml"
