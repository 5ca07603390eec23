/*
 * Makes two test classes available through the class registry: a storable database object holding
 * one number, and an enumerator. Static initialisation registers a creator for each; the creator
 * makes a factory, and the factory makes, loads or wraps the instances. A shared template handles
 * reference counting and failure for factories and enumerators alike, while the object factory
 * passes its work to a storable factory and adds the link to a record.
 */
#include "storage/tests/dbtest_objects.h"

#include <new>

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/streams/streams.h"

namespace {

// The index-object factory of the test class.
class CTestDbObjectFactory final : public IIndexObjectFactory, public IStreamableFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    // The class inherits IUnknown along two interface paths, so the same one must answer for
    // IUnknown each time; COM compares these pointers to tell whether two references mean the same
    // object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ||
        IsEqualIID(riid, IID_IHSStorableFactory) || IsEqualIID(riid, IID_IIndexObjectFactory))
      return static_cast<IIndexObjectFactory*>(this);
    if (IsEqualIID(riid, IID_IStreamableFactory)) return static_cast<IStreamableFactory*>(this);
    return nullptr;
  }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return storable_.CreateInstance(nullptr, riid, ppv); }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
  HRESULT CreateFromNode(IRHSNode* node, REFIID riid, void** ppv) override {
    return storable_.CreateFromNode(node, riid, ppv);
  }
  HRESULT CreateFromStream(IinStream* stream, REFIID riid, void** ppv) override {
    return storable_.CreateFromStream(stream, riid, ppv);
  }
  HRESULT CreateForRecord(IHSDataBaseRecord* record, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<IHSDataBaseObject> object;
    // Asks for the database interface first, because the object must be attached and handed to the
    // record before the caller's riid is considered. Each step runs only if the one before
    // succeeded, and on failure the holder drops its reference while *ppv stays null.
    HRESULT hr = CreateInstance(nullptr, IID_IHSDataBaseObject, object.PutVoid());
    if (SUCCEEDED(hr)) hr = object->AttachRecord(record);
    if (SUCCEEDED(hr)) hr = record->SetObject(object.Get());
    return FAILED(hr) ? hr : object->QueryInterface(riid, ppv);
  }

 private:
  CStorableFactory<CTestDbObject> storable_;  // makes and loads the objects
};

// make returns a new object with one reference and reports a construction failure through its
// HRESULT argument. On success the count goes from 1 to 2 in QueryInterface and back to 1 in
// Release, which leaves the caller's reference; on failure or a refused riid, Release gives up the
// creation reference and *ppv stays null.
template <typename Make>
HRESULT HandOut(Make&& make, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  auto* made = make(&hr);
  if (SUCCEEDED(hr)) hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

class CTestObjectEnumFactory final : public IIndexEnumFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) || IsEqualIID(riid, IID_IIndexEnumFactory))
      return static_cast<IIndexEnumFactory*>(this);
    return nullptr;
  }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    return HandOut([](HRESULT* hr) { return new CTestObjectEnum(nullptr, nullptr, TRUE, hr); }, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
  HRESULT CreateFromEnum(IUnknown* source, REFIID riid, void** ppv) override {
    return HandOut([&](HRESULT* hr) { return new CTestObjectEnum(source, TRUE, hr); }, riid, ppv);
  }
  HRESULT CreateFromEnum2(IUnknown* source, REFIID riid, void** ppv) override { return CreateFromEnum(source, riid, ppv); }
  HRESULT CreateFromIds(IUnknown* ids, IUnknown* database, REFIID riid, void** ppv) override {
    return HandOut([&](HRESULT* hr) { return new CTestObjectEnum(ids, database, TRUE, hr); }, riid, ppv);
  }
};

// The creator the class registry calls: a new factory, asked for riid.
template <typename Factory>
HRESULT CreatorOf(REFIID riid, void** ppv) {
  return HandOut([](HRESULT*) { return new Factory; }, riid, ppv);
}

}  // namespace

const HRESULT g_registerCTestDbObject = RegisterClassCreator(&CLSID_CTestDbObject, CreatorOf<CTestDbObjectFactory>, "CTestDbObject");
const HRESULT g_registerCTestObjectEnum =
    RegisterClassCreator(&CLSID_CTestObjectEnum, CreatorOf<CTestObjectEnumFactory>, "CTestObjectEnum");

void* CTestDbObject::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IUnknown)) return static_cast<IHSDataBaseObject*>(this);
  if (void* found = FindDataBaseObject(riid)) return found;
  return FindInterfaceOf<ITestDbValue, IHSStorable, IStreamable>(this, riid);
}

// The pointer returned carries no reference, since value releases its own on return; it lasts only
// as long as the caller's hold on object. Null, or an object without ITestDbValue, gives null.
CTestDbObject* TestObjectOf(IUnknown* object) {
  ComPtr<ITestDbValue> value;
  if (!object || FAILED(object->QueryInterface(IID_ITestDbValue, value.PutVoid()))) return nullptr;
  return static_cast<CTestDbObject*>(value.Get());
}

HRESULT CTestDbObject::CopyFrom(BOOL copyAll, IUnknown* source) {
  if (!source) return E_INVALIDARG;
  // Recorded before the copy can fail, so LastCopyAll shows the argument even of a failed copy; a
  // null source leaves the earlier value.
  lastCopyAll_ = copyAll;
  HRESULT hr = CopyBaseFrom(source);
  ComPtr<ITestDbValue> from;
  if (SUCCEEDED(hr)) hr = source->QueryInterface(IID_ITestDbValue, from.PutVoid());
  // Reached only after the base copy and the interface query succeeded, so a failure leaves the
  // number unchanged.
  if (SUCCEEDED(hr)) value_ = from->Value();
  return hr;
}

HRESULT CTestDbObject::GetClassID(const CLSID** clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = &CLSID_CTestDbObject;
  return S_OK;
}

HRESULT CTestDbObject::Load(IRHSNode* node) { return IRHSNodePtr(node).GetU32(11, &value_).Result(); }
HRESULT CTestDbObject::Save(IWHSNode* node) { return IWHSNodePtr(node).SetU32(11, value_).Result(); }
HRESULT CTestDbObject::SaveWithClassId(IWHSNode* node) { return SaveNodeWithClassId(this, node, CLSID_CTestDbObject); }
HRESULT CTestDbObject::Load(IinStream* stream) { return IinStreamPtr(stream).ReadU32(&value_).Result(); }
HRESULT CTestDbObject::Save(IoutStream* stream) { return IoutStreamPtr(stream).WriteU32(value_).Result(); }
HRESULT CTestDbObject::SaveWithClassId(IoutStream* stream) {
  return SaveStreamWithClassId(this, stream, CLSID_CTestDbObject);
}
