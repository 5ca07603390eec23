// The common part of every index object (name, description, UTC date-time,
// extra object and owning index, with their stored forms and their copy),
// the interface table every index class is built on, and the one factory
// and registration every index class uses.
#pragma once

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/db/dbobject.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/storable.h"
#include "storage/util/md5.h"

// The fields and algorithms shared by the index classes. The interface
// entries are given by CIndexObjectImpl below, which forwards to these.
class CIndexObject : public CHSDataBaseObject {
 public:
  HRESULT GetName(REFIID riid, void** ppv) { return Hand(name_, riid, ppv); }
  HRESULT SetName(IUnknown* name) { return Keep(&name_, name); }
  HRESULT GetDescription(REFIID riid, void** ppv) { return Hand(description_, riid, ppv); }
  HRESULT SetDescription(IUnknown* description) { return Keep(&description_, description); }
  HRESULT GetUTCDateTime(REFIID riid, void** ppv) { return Hand(utcDateTime_, riid, ppv); }
  HRESULT SetUTCDateTime(IUnknown* dateTime) { return Keep(&utcDateTime_, dateTime); }
  HRESULT GetExtraObject(REFIID riid, void** ppv) { return Hand(extraObject_, riid, ppv); }
  HRESULT SetExtraObject(IUnknown* object) { return Keep(&extraObject_, object); }
  HRESULT GetIndex(REFIID riid, void** ppv) { return Hand(index_, riid, ppv); }
  HRESULT SetIndex(IUnknown* index);

 protected:
  // The concrete constructors take the same out HRESULT and leave their
  // own fields alone when it reports a failure.
  explicit CIndexObject(HRESULT* hr);
  ~CIndexObject() override;

  // The database-object part, then name, description, extra object and
  // UTC date-time, each shared with the source; an unset field of the
  // source leaves this object's field as it was.
  HRESULT CopyCommonFrom(IUnknown* source);
  // Children 1-4 of the object's node.
  HRESULT LoadCommon(IRHSNode* node);
  HRESULT SaveCommon(IWHSNode* node);
  // The four objects in the order name, description, UTC date-time, extra
  // object; the answer is the last one's (0x00040201 for a null extra
  // object).
  HRESULT LoadCommon(IinStream* stream);
  HRESULT SaveCommon(IoutStream* stream);

  // An object of the class's own at child key: saved there with
  // SaveObjectAtPath, the child removed while the object is null; loaded
  // from it, a missing or unreadable child leaving the field null.
  static HRESULT SaveObjectField(IWHSNode* node, LONG key, IUnknown* object);
  static void LoadObjectField(IRHSNode* node, LONG key, IUnknown** field);
  // The stream form of a class whose own part is one object: that object
  // (the null marker while null), then the common part. Loading releases
  // the field first, also for a null stream, and reads the object as I.
  HRESULT SaveAfterObject(IoutStream* stream, IUnknown* object);
  template <typename I>
  HRESULT LoadAfterObject(IinStream* stream, I** field) {
    if (*field) (*field)->Release();
    *field = nullptr;
    if (!stream) return E_INVALIDARG;
    HRESULT hr = stream->ReadObject(IidOf<I>(), reinterpret_cast<void**>(field));
    return FAILED(hr) ? hr : LoadCommon(stream);
  }

  // Link lists of the object's record: members are added under keys the
  // list record chooses and enumerated in ascending record id by an
  // enumerator of class enumClass. Without a record: E_UNEXPECTED.
  HRESULT AddMember(DWORD list, IUnknown* member) {
    DWORD key = 0;
    return AddToList(list, &key, 0, member);
  }
  HRESULT RemoveMember(DWORD list, IUnknown* member) { return RemoveFromList(list, member); }
  HRESULT EnumMembers(DWORD list, REFCLSID enumClass, REFIID riid, void** ppv) {
    return GetLinkedObject(list, enumClass, riid, ppv, TRUE);
  }

  // The getter of an optional object field: 0x80040203 while unset.
  static HRESULT Hand(IUnknown* held, REFIID riid, void** ppv);
  // The setter: the new pointer as given, with one reference (null clears).
  static HRESULT Keep(IUnknown** field, IUnknown* object);

 private:
  void ReleaseCommon();

  IUnknown* name_ = nullptr;
  IUnknown* description_ = nullptr;
  IUnknown* utcDateTime_ = nullptr;
  IUnknown* extraObject_ = nullptr;
  IMCIndex* index_ = nullptr;
};


// An index object's identity value: its MCIDID (the bytes it holds also
// while unset) with its rollout number added to the first little-endian
// u32, wrapping. The unit of the component and package digests.
HRESULT IdentityValueOf(IIndexObject* object, GUID* value);

// The digests of index objects: MD5 over 16-byte values, some updated in
// their place and some collected and then taken in ascending byte order
// (equal values all count).
class CIndexDigest {
 public:
  // Makes the collection (through the class registry) and the MD5 object
  // (E_OUTOFMEMORY when it cannot be allocated).
  HRESULT Init();
  HRESULT Update(const BYTE* value);  // 16 bytes
  HRESULT Update(const GUID& value);
  HRESULT Collect(const GUID& value);
  HRESULT Collect(const BYTE* value);  // 16 bytes
  // Collects the identity values of the further items of a typed index
  // enumerator.
  template <typename Enum>
  HRESULT CollectIdentities(Enum* items) {
    for (;;) {
      ComPtr<typename Enum::ItemInterface> item;
      HRESULT hr = items->NextTyped(1, item.Put(), nullptr);
      if (hr != S_OK || !item) return FAILED(hr) ? hr : S_OK;
      GUID value;
      hr = IdentityValueOf(item.Get(), &value);
      if (SUCCEEDED(hr)) hr = Collect(value);
      if (FAILED(hr)) return hr;
    }
  }
  // Updates with the collected values, in order.
  HRESULT UpdateWithCollected();
  HRESULT Final(BYTE* digest);  // 16 bytes

 private:
  ComPtr<IGUIDArray> collected_;
  ComPtr<IMd5Digest> md5_;
};

// Reads the value of child key of node without creating the child; a
// missing child answers 0x80040500, as a missing field does.
HRESULT ReadFieldAt(IRHSNode* node, LONG key, const HSGetter& getter);

// The interface table of an index class whose primary interface is Primary
// (derived from IIndexObject). The class itself gives CopyFrom and the four
// Load and Save entries; it may widen FindInterface.
template <typename Primary, const CLSID& kClsid, DWORD kKind>
class CIndexObjectImpl : public Primary, public IHSStorable, public IStreamable, public CIndexObject {
 public:
  static constexpr const CLSID& kClassId = kClsid;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IidOf<Primary>())) return static_cast<Primary*>(this);
    if (IsEqualIID(riid, IID_IHSStorable)) return static_cast<IHSStorable*>(this);
    if (IsEqualIID(riid, IID_IStreamable)) return static_cast<IStreamable*>(this);
    if (IsEqualIID(riid, IID_IIndexObject)) return static_cast<IIndexObject*>(static_cast<Primary*>(this));
    return FindDataBaseObject(riid);
  }

  // The database-object part, unchanged.
  HRESULT AttachRecord(IUnknown* record) override { return CHSDataBaseObject::AttachRecord(record); }
  HRESULT QueryRecord(REFIID riid, void** ppv) override { return CHSDataBaseObject::QueryRecord(riid, ppv); }
  HRESULT GetId(DWORD* id) override { return CHSDataBaseObject::GetId(id); }
  HRESULT GetMCIDID(const GUID** mcidid) override { return CHSDataBaseObject::GetMCIDID(mcidid); }
  HRESULT SetMCIDID(const GUID* mcidid) override { return CHSDataBaseObject::SetMCIDID(mcidid); }
  HRESULT TestFlag0() override { return CHSDataBaseObject::TestFlag0(); }
  HRESULT SetFlag0(BOOL on) override { return CHSDataBaseObject::SetFlag0(on); }
  HRESULT TestFlag1() override { return CHSDataBaseObject::TestFlag1(); }
  HRESULT SetFlag1(BOOL on) override { return CHSDataBaseObject::SetFlag1(on); }
  HRESULT SetRolloutNumber(DWORD number) override { return CHSDataBaseObject::SetRolloutNumber(number); }
  HRESULT NextRolloutNumber(DWORD* number) override { return CHSDataBaseObject::NextRolloutNumber(number); }
  HRESULT GetRolloutNumber(DWORD* number) override { return CHSDataBaseObject::GetRolloutNumber(number); }

  HRESULT GetClassID(const CLSID** clsid) override {
    if (!clsid) return E_INVALIDARG;
    *clsid = &kClsid;
    return S_OK;
  }
  HRESULT GetKind(DWORD* kind) override {
    if (!kind) return E_INVALIDARG;
    *kind = kKind;
    return S_OK;
  }

  // The common part.
  HRESULT GetName(REFIID riid, void** ppv) override { return CIndexObject::GetName(riid, ppv); }
  HRESULT SetName(IUnknown* name) override { return CIndexObject::SetName(name); }
  HRESULT GetDescription(REFIID riid, void** ppv) override { return CIndexObject::GetDescription(riid, ppv); }
  HRESULT SetDescription(IUnknown* description) override { return CIndexObject::SetDescription(description); }
  HRESULT GetUTCDateTime(REFIID riid, void** ppv) override { return CIndexObject::GetUTCDateTime(riid, ppv); }
  HRESULT SetUTCDateTime(IUnknown* dateTime) override { return CIndexObject::SetUTCDateTime(dateTime); }
  HRESULT GetIndex(REFIID riid, void** ppv) override { return CIndexObject::GetIndex(riid, ppv); }
  HRESULT SetIndex(IUnknown* index) override { return CIndexObject::SetIndex(index); }
  HRESULT GetExtraObject(REFIID riid, void** ppv) override { return CIndexObject::GetExtraObject(riid, ppv); }
  HRESULT SetExtraObject(IUnknown* object) override { return CIndexObject::SetExtraObject(object); }

  // Every child of the node goes; the class id, then the class's own Save.
  HRESULT SaveWithClassId(IWHSNode* node) override {
    if (!node) return E_INVALIDARG;
    node->RemoveAllChildren();
    HRESULT hr = WriteNodeClassId(node, &kClsid);
    return FAILED(hr) ? hr : static_cast<IHSStorable*>(this)->Save(node);
  }
  // The class id (its write is not checked: a failing stream fails Save
  // too), then the class's own Save.
  HRESULT SaveWithClassId(IoutStream* stream) override {
    if (!stream) return E_INVALIDARG;
    stream->WriteGUID(&kClsid);
    return static_cast<IStreamable*>(this)->Save(stream);
  }

 protected:
  explicit CIndexObjectImpl(HRESULT* hr) : CIndexObject(hr) {}
};

// The factory of index class T: IIndexObjectFactory on the first pointer,
// IStreamableFactory on the second. T is constructed with an out HRESULT;
// the storable factory makes and loads the objects.
template <typename T>
class CIndexObjectFactory final : public IIndexObjectFactory, public IStreamableFactory, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ||
        IsEqualIID(riid, IID_IHSStorableFactory) || IsEqualIID(riid, IID_IIndexObjectFactory))
      return static_cast<IIndexObjectFactory*>(this);
    if (IsEqualIID(riid, IID_IStreamableFactory)) return static_cast<IStreamableFactory*>(this);
    return nullptr;
  }

  // outer is not looked at; a refused riid leaves no object behind.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return objects_.CreateInstance(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return E_NOTIMPL; }
  HRESULT CreateFromNode(IRHSNode* node, REFIID riid, void** ppv) override {
    return objects_.CreateFromNode(node, riid, ppv);
  }
  HRESULT CreateFromStream(IinStream* stream, REFIID riid, void** ppv) override {
    return objects_.CreateFromStream(stream, riid, ppv);
  }

  // A new object attached to record and made the record's object.
  HRESULT CreateForRecord(IHSDataBaseRecord* record, REFIID riid, void** ppv) override {
    if (!ppv || !record) return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<IHSDataBaseObject> object;
    HRESULT hr = CreateInstance(nullptr, IID_IHSDataBaseObject, object.PutVoid());
    if (SUCCEEDED(hr)) hr = object->AttachRecord(record);
    if (SUCCEEDED(hr)) hr = record->SetObject(object.Get());
    return FAILED(hr) ? hr : object->QueryInterface(riid, ppv);
  }

 private:
  CStorableFactory<T> objects_;
};

// Defines the registration static of an index class (under its class name);
// the class also needs a line in the index registration list.
#define REGISTER_INDEX_CLASS(Class)  \
  DECLARE_CLASS_REGISTRATION(Class); \
  const HRESULT g_register##Class = RegisterClassCreator(&Class::kClassId, FactoryClassCreator<CIndexObjectFactory<Class>>, #Class)
