// What the index tests share: a stand-in multi-CID index and helpers for
// databases, objects and their stored forms.
#pragma once

#include <vector>

#include "index/indexobject.h"
#include "storage/arrays.h"
#include "storage/datetime.h"
#include "storage/tests/fixtures.h"

constexpr HRESULT kAbsent = MakeHr(0x80040203u);
constexpr HRESULT kAlreadyPresent = MakeHr(0x80040204u);
constexpr HRESULT kNullObject = MakeHr(0x00040201u);

// Something that answers IMCIndex.
class CTestIndex final : public IMCIndex, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IMCIndex>(this, riid); }

  HRESULT Merge(IUnknown*, REFIID, void**, BOOL) override { return E_NOTIMPL; }
  HRESULT GenerateGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT EnumAttributes(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumFiles(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumAttributesSets(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumDistributions(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumPackages(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumComponents(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumSchedules(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT EnumSchedulesSets(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT FindObject(const GUID*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT FindObjectEx(DWORD, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateFile(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateComponent(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateAttributesSet(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateAttribute(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateDistribution(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreatePackage(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateSchedule(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT CreateSchedulesSet(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT QueryDatabase(REFIID, void**) override { return E_NOTIMPL; }
};

// The values of an array in order, from its start.
inline std::vector<DWORD> ValuesOf(IUnknown* object) {
  ComPtr<IU32Array> array;
  EXPECT_EQ(object->QueryInterface(IID_IU32Array, array.PutVoid()), S_OK);
  std::vector<DWORD> values;
  ULONG count = 0;
  array->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    DWORD v = 0;
    array->GetAt(&v, i);
    values.push_back(v);
  }
  return values;
}

inline ComPtr<IHSDataBase> NewDataBase() {
  ComPtr<IHSDataBase> database;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CHSDataBase, IID_IHSDataBase, database.PutVoid()), S_OK);
  return database;
}

// A new object of class clsid, unbound.
template <typename I>
ComPtr<I> NewObject(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(CreateRegisteredInstance(clsid, IidOf<I>(), object.PutVoid()), S_OK);
  return object;
}

// A new object of class clsid in a new record of database.
template <typename I>
ComPtr<I> NewObjectIn(IHSDataBase* database, REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(database->CreateObject(clsid, IidOf<I>(), object.PutVoid()), S_OK);
  return object;
}

// The object of the record id of database, asked for I.
template <typename I>
ComPtr<I> ObjectOfRecord(IHSDataBase* database, DWORD id) {
  ComPtr<IHSDataBaseRecord> record;
  ComPtr<I> object;
  EXPECT_EQ(database->GetObjectById(id, IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  if (record) {
    EXPECT_EQ(record->GetObject(IidOf<I>(), object.PutVoid()), S_OK);
  }
  return object;
}

inline DWORD IdOf(IUnknown* object) {
  ComPtr<IHSDataBaseObject> bound;
  DWORD id = 0;
  EXPECT_EQ(object->QueryInterface(IID_IHSDataBaseObject, bound.PutVoid()), S_OK);
  EXPECT_EQ(bound->GetId(&id), S_OK);
  return id;
}

// The object's IUnknown, for identity comparisons.
inline IUnknown* Identity(IUnknown* object) {
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  return unknown.Get();  // the object stays alive through the caller's reference
}

inline ComPtr<IWDateTime> NewDateTime(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second) {
  auto time = NewObject<IWDateTime>(CLSID_CDateTime);
  time->SetDate(year, month, day);
  time->SetTime(hour, minute, second);
  return time;
}

// The stream form of object's Save or SaveWithClassId, with its answer.
struct Saved {
  Bytes bytes;
  HRESULT hr;
};
inline Saved StreamSave(IUnknown* object, bool withClassId = false) {
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(object->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  auto buffer = NewBuffer();
  const HRESULT hr = withClassId ? streamable->SaveWithClassId(buffer.Get()) : streamable->Save(buffer.Get());
  return {Contents(buffer.Get()), hr};
}

inline HRESULT StreamLoad(IUnknown* object, const Bytes& bytes) {
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(object->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  ReaderStream in(bytes);
  return streamable->Load(in.In());
}

inline HRESULT NodeSave(IUnknown* object, IWHSNode* node, bool withClassId = false) {
  ComPtr<IHSStorable> storable;
  EXPECT_EQ(object->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  return withClassId ? storable->SaveWithClassId(node) : storable->Save(node);
}

inline HRESULT NodeLoad(IUnknown* object, IRHSNode* node) {
  ComPtr<IHSStorable> storable;
  EXPECT_EQ(object->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  return storable->Load(node);
}

inline bool HasChild(IRHSNode* node, LONG key) {
  ComPtr<IRHSNode> child;
  return SUCCEEDED(node->GetChild(key, IID_IRHSNode, child.PutVoid()));
}

// A node tree read from its stream form.
inline ComPtr<IWHSNode> NodeFromTree(const Bytes& bytes) {
  auto node = NewNode();
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(node->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  ReaderStream in(bytes);
  EXPECT_EQ(streamable->Load(in.In()), S_OK);
  return node;
}

// The object a getter of the common part holds, as IUnknown (null when unset).
inline ComPtr<IUnknown> Held(HRESULT (IIndexObject::*getter)(REFIID, void**), IIndexObject* object) {
  ComPtr<IUnknown> held;
  (object->*getter)(IID_IUnknown, held.PutVoid());
  return held;
}
