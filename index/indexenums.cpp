#include "index/indexenums.h"

#include "platform/com/comptr.h"
#include "storage/streams/storable.h"

namespace {

// The factory of enumerator class Enum: one pointer, IIndexEnumFactory.
template <typename Enum>
class CIndexEnumFactory final : public IIndexEnumFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    return FindInterfaceOf<IIndexEnumFactory, IClassFactory>(static_cast<IIndexEnumFactory*>(this), riid);
  }

  // An empty enumerator: a new list, no database. outer is not looked at.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    return Make([](HRESULT* hr) { return new (std::nothrow) Enum(nullptr, nullptr, hr); }, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
  // Over the list and database of another enumerator (an object or a
  // record enumerator); the shared cursor goes back to the start.
  HRESULT CreateFromEnum(IUnknown* source, REFIID riid, void** ppv) override {
    return Make([&](HRESULT* hr) { return new (std::nothrow) Enum(source, hr); }, riid, ppv);
  }
  HRESULT CreateFromEnum2(IUnknown* source, REFIID riid, void** ppv) override {
    return CreateFromEnum(source, riid, ppv);
  }
  HRESULT CreateFromIds(IUnknown* ids, IUnknown* database, REFIID riid, void** ppv) override {
    return Make([&](HRESULT* hr) { return new (std::nothrow) Enum(ids, database, hr); }, riid, ppv);
  }

 private:
  // The creation reference goes in every case: a refused riid, or a failed
  // construction, leaves no enumerator behind.
  template <typename Construct>
  static HRESULT Make(Construct&& construct, REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    return ComGuard([&] {
      HRESULT hr = S_OK;
      Enum* made = construct(&hr);
      if (!made) return E_OUTOFMEMORY;
      if (SUCCEEDED(hr)) hr = made->QueryInterface(riid, ppv);
      made->Release();
      return hr;
    });
  }
};

// The three names live from the module's start to its end.
struct PackageFileNames {
  PackageFileNames()
      : notification(SysAllocString(u"snf.xml")),
        notificationEx(SysAllocString(u"sgnf.xml")),
        description(SysAllocString(u"sdf.xml")) {}
  ~PackageFileNames() {
    SysFreeString(notification);
    SysFreeString(notificationEx);
    SysFreeString(description);
  }
  PackageFileNames(const PackageFileNames&) = delete;
  PackageFileNames& operator=(const PackageFileNames&) = delete;
  BSTR notification;
  BSTR notificationEx;
  BSTR description;
} g_packageFileNames;

}  // namespace

#define REGISTER_INDEX_ENUM_CLASS(Class) \
  const HRESULT g_register##Class = RegisterClassCreator(&Class::kClassId, FactoryClassCreator<CIndexEnumFactory<Class>>, #Class)
REGISTER_INDEX_ENUM_CLASS(CAttributeEnum);
REGISTER_INDEX_ENUM_CLASS(CAttributesSetEnum);
REGISTER_INDEX_ENUM_CLASS(CIndexComponentEnum);
REGISTER_INDEX_ENUM_CLASS(CIndexFileEnum);
REGISTER_INDEX_ENUM_CLASS(CPackageEnum);
REGISTER_INDEX_ENUM_CLASS(CDistributionEnum);
REGISTER_INDEX_ENUM_CLASS(CIndexScheduleEnum);
REGISTER_INDEX_ENUM_CLASS(CIndexSchedulesSetEnum);
#undef REGISTER_INDEX_ENUM_CLASS

BSTR PackageNotificationFileName() { return g_packageFileNames.notification; }
BSTR PackageNotificationExFileName() { return g_packageFileNames.notificationEx; }
BSTR PackageDescriptionFileName() { return g_packageFileNames.description; }
