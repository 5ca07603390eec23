// What the index tests share: a stand-in multi-CID index and helpers for
// databases, objects and their stored forms.
#pragma once

#include <vector>

#include "index/indexobject.h"
#include "platform/com/com.h"
#include "storage/arrays/arrays.h"
#include "storage/tests/fixtures.h"
#include "storage/util/datetime.h"

constexpr HRESULT kAbsent = MakeHr(0x80040203u);
constexpr HRESULT kAlreadyPresent = MakeHr(0x80040204u);
constexpr HRESULT kNullObject = MakeHr(0x00040201u);

// A new multi-CID index with a new database.
inline ComPtr<IMCIndex> NewMCIndex() {
  ComPtr<IMCIndex> index;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CMCIndex, IID_IMCIndex, index.PutVoid()), S_OK);
  return index;
}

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

// A stream over a memory byte writer that carries a format id, as the
// database file's writer makes them.
struct FormatWriter {
  explicit FormatWriter(const GUID* format) {
    writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
    HRESULT hr = S_OK;
    stream = ComPtr<CByteWriterOutStream>::Adopt(new CByteWriterOutStream(static_cast<IByteWriter*>(writer.Get()), &hr));
    EXPECT_EQ(hr, S_OK);
    if (format) stream->SetFormatId(*format);
  }
  ~FormatWriter() { CoTaskMemFree(block); }
  IoutStream* Out() const { return static_cast<IoutStream*>(stream.Get()); }
  Bytes Written() const { return Bytes(block, block + size); }

  BYTE* block = nullptr;
  ULONG size = 0;
  ComPtr<CMemoryByteWriter> writer;
  ComPtr<CByteWriterOutStream> stream;
};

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

// Load, Save and SaveWithClassId of both stored forms refuse null.
inline void ExpectStoredFormsRefuseNull(IUnknown* object) {
  ComPtr<IHSStorable> storable;
  ComPtr<IStreamable> streamable;
  ASSERT_EQ(object->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  EXPECT_EQ(storable->Load(nullptr), E_INVALIDARG);
  EXPECT_EQ(storable->Save(nullptr), E_INVALIDARG);
  EXPECT_EQ(storable->SaveWithClassId(nullptr), E_INVALIDARG);
  EXPECT_EQ(streamable->Load(nullptr), E_INVALIDARG);
  EXPECT_EQ(streamable->Save(nullptr), E_INVALIDARG);
  EXPECT_EQ(streamable->SaveWithClassId(nullptr), E_INVALIDARG);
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
