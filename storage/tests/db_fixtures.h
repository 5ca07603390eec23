// Helpers shared by the object database tests: databases, records and
// their stored forms.
#pragma once

#include "storage/db/database.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/tests/dbtest_objects.h"
#include "storage/tests/fixtures.h"

// Wraps the database interfaces so that a test can build a database, fill it and carry it through
// either stored form. DataBaseStream and LoadDataBaseStream use IStreamable and bytes;
// DataBaseNode and LoadDataBaseNode use IHSStorable and a node tree. The savers expect success
// themselves, while the loaders return the load's code, because many tests want a failure.
constexpr HRESULT kAbsent = MakeHr(0x80040203u);
constexpr HRESULT kAlreadyPresent = MakeHr(0x80040204u);

inline ComPtr<IHSDataBase> NewDataBase() {
  ComPtr<IHSDataBase> database;
  EXPECT_EQ(CreateRegisteredInstance(CLSID_CHSDataBase, IID_IHSDataBase, database.PutVoid()), S_OK);
  return database;
}

inline ComPtr<IHSDataBaseRecord> NewRecord(IHSDataBase* database) {
  ComPtr<IHSDataBaseRecord> record;
  EXPECT_EQ(database->CreateRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  return record;
}

// The lookup's code is dropped on purpose: an empty pointer means that no record was found, and
// tests check for just that. Test the result before using it where the id may be absent.
inline ComPtr<IHSDataBaseRecord> RecordById(IHSDataBase* database, DWORD id) {
  ComPtr<IHSDataBaseRecord> record;
  database->GetObjectById(id, IID_IHSDataBaseRecord, record.PutVoid());
  return record;
}

inline DWORD IdOf(IHSDataBaseRecord* record) {
  DWORD id = 0;
  EXPECT_EQ(record->GetId(&id), S_OK);
  return id;
}

// A new object of the test class in a new record.
inline ComPtr<IHSDataBaseObject> NewTestObject(IHSDataBase* database, DWORD value) {
  ComPtr<IHSDataBaseObject> object;
  EXPECT_EQ(database->CreateObject(CLSID_CTestDbObject, IID_IHSDataBaseObject, object.PutVoid()), S_OK);
  // Without a pointer from TestObjectOf the value is not set, and the object is returned all the
  // same.
  if (auto* test = TestObjectOf(object.Get())) test->SetValue(value);
  return object;
}

inline ComPtr<IHSDataBaseRecord> RecordOf(IHSDataBaseObject* object) {
  ComPtr<IHSDataBaseRecord> record;
  EXPECT_EQ(object->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  return record;
}

inline Bytes DataBaseStream(IHSDataBase* database) {
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(database->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  auto buffer = NewBuffer();
  EXPECT_EQ(streamable->Save(buffer.Get()), S_OK);
  return Contents(buffer.Get());
}

// Load matches the plain Save in DataBaseStream, so bytes written by SaveWithClassId, with a class
// id in front, do not belong here.
inline HRESULT LoadDataBaseStream(IHSDataBase* database, const Bytes& bytes) {
  ComPtr<IStreamable> streamable;
  EXPECT_EQ(database->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  ReaderStream in(bytes);
  return streamable->Load(in.In());
}

inline ComPtr<IWHSNode> DataBaseNode(IHSDataBase* database) {
  ComPtr<IHSStorable> storable;
  EXPECT_EQ(database->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  auto node = NewNode();
  EXPECT_EQ(storable->Save(node.Get()), S_OK);
  return node;
}

inline HRESULT LoadDataBaseNode(IHSDataBase* database, IRHSNode* node) {
  ComPtr<IHSStorable> storable;
  EXPECT_EQ(database->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  return storable->Load(node);
}

// A copy of node under another key of root.
inline void PutNodeAt(IWHSNode* root, LONG key, IRHSNode* node) {
  ComPtr<IRHSNode> copy;
  // The clone is made with the new key first, so that source and destination agree on it when the
  // content is copied. A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(node->Clone(key, IID_IRHSNode, copy.PutVoid()), S_OK);
  ASSERT_EQ(Child(root, key)->CopyFrom(TRUE, copy.Get()), S_OK);
}

// A missing child is recorded as a test failure and gives an empty pointer, so nested calls such
// as ChildNode(ChildNode(...).Get(), 0) need the outer child to exist.
inline ComPtr<IWHSNode> ChildNode(IRHSNode* node, LONG key) {
  ComPtr<IWHSNode> child;
  EXPECT_EQ(node->GetChild(key, IID_IWHSNode, child.PutVoid()), S_OK);
  return child;
}
