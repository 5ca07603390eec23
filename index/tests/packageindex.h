// Small indexes for the package tests: a database with the two root lists
// that packages read (every package, every component), and makers of the
// objects that hang in them.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "index/indexenums.h"
#include "index/logicexpr.h"
#include "index/package.h"
#include "index/tests/testobjects.h"
#include "storage/strings/stringholders.h"

// The MCIDID {xxxxxxxx-0000-4000-8000-000000000000} of a small number.
inline GUID TestId(DWORD n) {
  GUID id = MakeGuid("{00000000-0000-4000-8000-000000000000}");
  id.Data1 = n;
  return id;
}

// An expression array (unsorted, duplicates kept) of the values.
inline ComPtr<IU32Array> Expression(std::initializer_list<DWORD> values) {
  ComPtr<IU32Array> array;
  EXPECT_EQ(NewLogicExprArray(&array), S_OK);
  for (DWORD v : values) array->Add(v, nullptr);
  return array;
}

// The record ids an enumerator lists.
inline std::vector<DWORD> IdsOf(IUnknown* enumerator) {
  ComPtr<IIndexObjectEnum> objects;
  ComPtr<IU32Array> ids;
  EXPECT_EQ(enumerator->QueryInterface(IID_IIndexObjectEnum, objects.PutVoid()), S_OK);
  EXPECT_EQ(objects->GetIdList(IID_IU32Array, ids.PutVoid()), S_OK);
  return ValuesOf(ids.Get());
}

inline std::vector<DWORD> IdsOf(std::initializer_list<IUnknown*> objects) {
  std::vector<DWORD> ids;
  for (IUnknown* object : objects) ids.push_back(IdOf(object));
  return ids;
}

// A translatable name, a string-data location.
inline ComPtr<IUnknown> TextObject(const char* text) {
  IZarnStringArrayPtr name(text);
  return ComPtr<IUnknown>(name.Get());
}
inline ComPtr<IUnknown> LocationObject(const char* text) {
  IRStringDataPtr location(text);
  return ComPtr<IUnknown>(location.Get());
}

class TestIndex {
 public:
  TestIndex() : database_(NewDataBase()) {
    packages_ = Root(MCIDX_PACKAGES);
    components_ = Root(MCIDX_COMPONENTS);
  }

  IHSDataBase* DataBase() const { return database_.Get(); }

  // A package in the root list; an MCIDID (TestId(n)) when n is not 0.
  ComPtr<IPackage2> Package(DWORD n = 0, DWORD rollout = 0) {
    auto package = NewObjectIn<IPackage2>(database_.Get(), CLSID_CPackage);
    Identify(package.Get(), n, rollout);
    List(packages_.Get(), package.Get());
    return package;
  }

  ComPtr<IAttribute> Attribute(DWORD n = 0) {
    auto attribute = NewObjectIn<IAttribute>(database_.Get(), CLSID_CAttribute);
    Identify(attribute.Get(), n, 0);
    return attribute;
  }

  // A component in the root list, carrying the attributes.
  ComPtr<IIndexComponent> Component(std::initializer_list<IAttribute*> attributes, DWORD n = 0,
                                    DWORD rollout = 0) {
    auto component = NewObjectIn<IIndexComponent>(database_.Get(), CLSID_CIndexComponent);
    Identify(component.Get(), n, rollout);
    for (IAttribute* attribute : attributes) EXPECT_EQ(component->AddAttribute(attribute), S_OK);
    List(components_.Get(), component.Get());
    return component;
  }

  // Objects made elsewhere (an import) into the root lists.
  void ListPackage(IUnknown* package) { List(packages_.Get(), package); }
  void ListComponent(IUnknown* component) { List(components_.Get(), component); }

  // A file of component with that name and location.
  ComPtr<IIndexFile> File(IIndexComponent* component, const char* name, const char* location,
                          bool inLibrary = true) {
    auto file = NewObjectIn<IIndexFile>(database_.Get(), CLSID_CIndexFile);
    file->SetName(TextObject(name).Get());
    file->SetLocation(LocationObject(location).Get());
    file->SetInLibrary(inLibrary ? 1 : 0);
    EXPECT_EQ(component->AddFile(file.Get()), S_OK);
    return file;
  }

 private:
  ComPtr<IHSDataBaseRecord> Root(const GUID& mcidid) {
    ComPtr<IHSDataBaseRecord> root;
    EXPECT_EQ(database_->CreateRecord(IID_IHSDataBaseRecord, root.PutVoid()), S_OK);
    EXPECT_EQ(root->SetMCIDID(&mcidid), S_OK);
    return root;
  }
  static void List(IHSDataBaseRecord* root, IUnknown* object) {
    DWORD key = 0;
    EXPECT_EQ(root->SetLinkObject(&key, object, 0), S_OK);
  }
  static void Identify(IIndexObject* object, DWORD n, DWORD rollout) {
    if (n) {
      const GUID id = TestId(n);
      EXPECT_EQ(object->SetMCIDID(&id), S_OK);
    }
    object->SetRolloutNumber(rollout);
  }

  ComPtr<IHSDataBase> database_;
  ComPtr<IHSDataBaseRecord> packages_, components_;
};

// The package's flags as its eight getters answer them.
inline BYTE FlagsOf(IPackage* package) {
  const std::pair<HRESULT (IPackage::*)(), BYTE> bits[] = {
      {&IPackage::IsExtension, 0x01}, {&IPackage::IsLocked, 0x02},     {&IPackage::IsSubscribed, 0x04},
      {&IPackage::GetFlag08, 0x08},   {&IPackage::IsCustomised, 0x10}, {&IPackage::IsComplete, 0x20},
      {&IPackage::IsPublished, 0x40}, {&IPackage::IsUnsupported, 0x80}};
  BYTE flags = 0;
  for (const auto& [get, bit] : bits)
    if ((package->*get)() == S_OK) flags = BYTE(flags | bit);
  return flags;
}

// The evaluation of an external-form expression over an id list.
inline HRESULT Evaluate(std::initializer_list<DWORD> expression, std::initializer_list<DWORD> ids) {
  auto list = NewObject<IU32Array>(CLSID_CU32Array);
  for (DWORD id : ids) list->Add(id, nullptr);
  return EvaluateLogicExpr(Expression(expression).Get(), list.Get());
}
