// The indexes the item tests run on, built through the index classes: a
// package P, a customised package C1 on P and C2 on C1, an extension E whose
// package expression holds for P, and two CIDs, one of P and one of C2.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/indexitem.h"
#include "console/dialogs/items/packageitem.h"
#include "index/logicexpr.h"
#include "index/tests/packageindex.h"
#include "storage/com/classreg.h"
#include "storage/strings/stringholders.h"

inline ComPtr<IHSDataBaseRecord> RecordOf(IIndexObject* object) {
  ComPtr<IHSDataBaseRecord> record;
  EXPECT_EQ(object->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  return record;
}

// A base link as a loaded file can hold it, past the setter's cycle check.
inline void LinkBaseAtRecordLevel(IIndexObject* package, IIndexObject* base) {
  DWORD key = 3;
  ASSERT_EQ(RecordOf(package)->SetLinkRecord(&key, RecordOf(base).Get(), 0), S_OK);
}

// Damage a loaded file can hold, for which adding the package as an
// extension fails with another code than a refusal: the attribute links
// under its package expression's operands are gone.
inline void DropPackageExprLinks(IPackage* package) {
  ComPtr<IU32Array> stored;
  ASSERT_EQ(package->GetPackageExprArray(IID_IU32Array, stored.PutVoid()), S_OK);
  ASSERT_EQ(ReleaseLogicExprLinks(RecordOf(package).Get(), stored.Get()), S_OK);
}

// The extensions applied to a package, in their order.
inline std::vector<IPackage*> ExtensionsOf(IPackage* package) {
  std::vector<IPackage*> found;
  ComPtr<IPackageEnum> extensions;
  EXPECT_EQ(package->EnumExtensions(IID_IPackageEnum, extensions.PutVoid()), S_OK);
  if (!extensions) return found;
  ForEachItem(extensions.Get(), [&](IPackage* extension) {
    found.push_back(extension);
    return S_OK;
  });
  return found;
}

// References held on an object.
inline ULONG ReferencesOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

class ItemsIndex {
 public:
  ItemsIndex() {
    index = NewMCIndex();
    EXPECT_EQ(GetNativeStringFactory(CLSID_CWin32MBCSNativeStringStringFactory, factory.Put()), S_OK);
    platforms = Set(kPlatformsSetId, "Platform");
    versions = Set(kVersionsSetId, "Version");
    windows = Attribute("Windows", TestId(1), platforms.Get());
    version = Attribute("3.5", TestId(2), versions.Get());
    p = Package("P");
    p->AddAttribute(windows.Get());
    p->AddAttribute(version.Get());
    p->SetDefCIDPath(LocationObject("\\Vesk").Get());
    c1 = Package("C1");
    c1->SetCustomised(1);
    EXPECT_EQ(c1->SetBasePackage(p.Get()), S_OK);
    c2 = Package("C2");
    c2->SetCustomised(1);
    EXPECT_EQ(c2->SetBasePackage(c1.Get()), S_OK);
    e = Extension("E", windows.Get());
    cid1 = Cid(p.Get(), "\\\\srv\\Cids\\One");
    cid2 = Cid(c2.Get(), "\\\\srv\\Cids\\Two");
  }

  ComPtr<IAttributesSet> Set(const GUID& id, const char* name) {
    ComPtr<IAttributesSet> set;
    EXPECT_EQ(index->CreateAttributesSet(IID_IAttributesSet, set.PutVoid()), S_OK);
    EXPECT_EQ(set->SetMCIDID(&id), S_OK);
    set->SetName(TextObject(name).Get());
    return set;
  }

  ComPtr<IAttribute> Attribute(const char* name, const GUID& id, IAttributesSet* set = nullptr) {
    ComPtr<IAttribute> attribute;
    EXPECT_EQ(index->CreateAttribute(IID_IAttribute, attribute.PutVoid()), S_OK);
    EXPECT_EQ(attribute->SetMCIDID(&id), S_OK);
    attribute->SetName(TextObject(name).Get());
    if (set) {
      EXPECT_EQ(set->AddAttribute(attribute.Get()), S_OK);
    }
    return attribute;
  }

  ComPtr<IPackage> Package(const char* name) {
    ComPtr<IPackage> package;
    EXPECT_EQ(index->CreatePackage(IID_IPackage, package.PutVoid()), S_OK);
    package->SetName(TextObject(name).Get());
    return package;
  }

  // An extension package whose package expression asks for the attribute.
  ComPtr<IPackage> Extension(const char* name, IAttribute* wanted) {
    ComPtr<IPackage> extension = Package(name);
    extension->SetExtension(1);
    DWORD id = 0;
    EXPECT_EQ(wanted->GetId(&id), S_OK);
    EXPECT_EQ(extension->SetPackageExpr(Expression({LOGIC_HEADER, id}).Get()), S_OK);
    return extension;
  }

  ComPtr<IDistribution> Cid(IPackage* package, const char* location) {
    ComPtr<IDistribution> cid;
    EXPECT_EQ(index->CreateDistribution(IID_IDistribution, cid.PutVoid()), S_OK);
    EXPECT_EQ(cid->SetPackage(package), S_OK);
    if (location) {
      EXPECT_EQ(cid->SetObject(LocationObject(location).Get()), S_OK);
    }
    return cid;
  }

  std::unique_ptr<CPackageItem> Item(IPackage* package) {
    HRESULT hr = E_FAIL;
    auto item = std::make_unique<CPackageItem>(&hr, package, index.Get(), factory.Get(), nullptr);
    EXPECT_EQ(hr, S_OK);
    return item;
  }

  std::unique_ptr<CCidItem> Item(IDistribution* cid) {
    HRESULT hr = E_FAIL;
    auto item = std::make_unique<CCidItem>(&hr, cid, index.Get(), factory.Get(), nullptr);
    EXPECT_EQ(hr, S_OK);
    return item;
  }

  ComPtr<IMCIndex> index;
  ComPtr<INativeStringFactory> factory;
  ComPtr<IAttributesSet> platforms, versions;
  ComPtr<IAttribute> windows, version;
  ComPtr<IPackage> p, c1, c2, e;
  ComPtr<IDistribution> cid1, cid2;
};
