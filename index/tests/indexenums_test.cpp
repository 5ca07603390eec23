// The index enumerators: the family's classes and factories, fetching,
// the shared cursor, changes to the set and merges.
#include <gtest/gtest.h>

#include <vector>

#include "index/indexenums.h"
#include "index/package.h"
#include "index/tests/testobjects.h"
#include "storage/arrays/arrays.h"

namespace {

struct EnumClass {
  const char* name;
  const CLSID* clsid;
  const IID* typed;
};

const EnumClass kFamily[] = {
    {"CAttributeEnum", &CLSID_CAttributeEnum, &IID_IAttributeEnum},
    {"CAttributesSetEnum", &CLSID_CAttributesSetEnum, &IID_IAttributesSetEnum},
    {"CIndexComponentEnum", &CLSID_CIndexComponentEnum, &IID_IIndexComponentEnum},
    {"CIndexFileEnum", &CLSID_CIndexFileEnum, &IID_IIndexFileEnum},
    {"CPackageEnum", &CLSID_CPackageEnum, &IID_IPackageEnum},
    {"CDistributionEnum", &CLSID_CDistributionEnum, &IID_IDistributionEnum},
    {"CIndexScheduleEnum", &CLSID_CIndexScheduleEnum, &IID_IIndexScheduleEnum},
    {"CIndexSchedulesSetEnum", &CLSID_CIndexSchedulesSetEnum, &IID_IIndexSchedulesSetEnum},
};

void PrintTo(const EnumClass& c, std::ostream* out) { *out << c.name; }

class EveryEnumClass : public ::testing::TestWithParam<EnumClass> {};
INSTANTIATE_TEST_SUITE_P(Family, EveryEnumClass, ::testing::ValuesIn(kFamily),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EveryEnumClass, EmptyEnumeratorFromItsFactory) {
  const EnumClass& c = GetParam();
  ComPtr<IIndexEnumFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(*c.clsid, IID_IIndexEnumFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  ComPtr<IUnknown> made;
  ASSERT_EQ(factory->CreateInstance(nullptr, *c.typed, made.PutVoid()), S_OK);

  // The typed interface is the identity; IIndexObjectEnum a second pointer
  // on the same object; another class's interface is refused.
  ComPtr<IUnknown> unknown;
  ComPtr<IIndexObjectEnum> generic;
  ASSERT_EQ(made->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(unknown.Get(), made.Get());
  ASSERT_EQ(made->QueryInterface(IID_IIndexObjectEnum, generic.PutVoid()), S_OK);
  EXPECT_NE(static_cast<void*>(generic.Get()), static_cast<void*>(made.Get()));
  ASSERT_EQ(generic->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(unknown.Get(), made.Get());
  for (const EnumClass& other : kFamily) {
    if (IsEqualCLSID(*other.clsid, *c.clsid)) continue;
    ComPtr<IUnknown> refused;
    EXPECT_EQ(made->QueryInterface(*other.typed, refused.PutVoid()), E_NOINTERFACE) << other.name;
  }

  // A new list, no database.
  IUnknown* item = nullptr;
  ULONG fetched = 7;
  EXPECT_EQ(generic->Next(0, &item, &fetched), S_OK);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(generic->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ComPtr<IUnknown> part;
  EXPECT_EQ(generic->GetDataBase(IID_IUnknown, part.PutVoid()), kAbsent);
  EXPECT_EQ(generic->GetIdList(IID_IU32Array, part.PutVoid()), S_OK);
  ULONG count = 9;
  ASSERT_EQ(generic->GetCount(&count), S_OK);
  EXPECT_EQ(count, 0u);

  // A refused riid leaves no enumerator behind.
  const LONG before = CObjectBase::ModuleObjectCount();
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IRDateTime, part.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateFromIds(nullptr, nullptr, IID_IRDateTime, part.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(CObjectBase::ModuleObjectCount(), before);
}

// A database with three index files, and an enumerator over their ids.
struct ThreeFiles {
  ThreeFiles() {
    for (int i = 0; i < 3; ++i) {
      files.push_back(NewObjectIn<IIndexFile>(database.Get(), CLSID_CIndexFile));
      files.back()->SetSize(DWORD(100 + i));
      ids->Add(IdOf(files.back().Get()), nullptr);
    }
    EXPECT_EQ(GetRegisteredClassObject(CLSID_CIndexFileEnum, IID_IIndexEnumFactory, factory.PutVoid()), S_OK);
  }
  ComPtr<IIndexFileEnum> Enumerator(IUnknown* over, IUnknown* db) {
    ComPtr<IIndexFileEnum> made;
    EXPECT_EQ(factory->CreateFromIds(over, db, IID_IIndexFileEnum, made.PutVoid()), S_OK);
    return made;
  }
  ComPtr<IIndexFileEnum> Enumerator() { return Enumerator(ids.Get(), database.Get()); }

  ComPtr<IHSDataBase> database = NewDataBase();
  ComPtr<IU32Array> ids = NewObject<IU32Array>(CLSID_CU32Array);
  std::vector<ComPtr<IIndexFile>> files;
  ComPtr<IIndexEnumFactory> factory;
};

DWORD SizeOf(IIndexFile* file) {
  DWORD size = 0;
  file->GetSize(&size);
  return size;
}

// Releases the fetched items; their sizes in order.
std::vector<DWORD> Sizes(IIndexFile** items, ULONG fetched) {
  std::vector<DWORD> sizes;
  for (ULONG i = 0; i < fetched; ++i) {
    sizes.push_back(SizeOf(items[i]));
    items[i]->Release();
  }
  return sizes;
}

TEST(IndexEnum, FetchesInSteps) {
  ThreeFiles three;
  auto files = three.Enumerator();
  IIndexFile* items[2] = {};
  ULONG fetched = 0;
  ASSERT_EQ(files->NextTyped(2, items, &fetched), S_OK);
  EXPECT_EQ(Sizes(items, fetched), (std::vector<DWORD>{100, 101}));
  ASSERT_EQ(files->NextTyped(2, items, &fetched), S_FALSE);
  EXPECT_EQ(Sizes(items, fetched), (std::vector<DWORD>{102}));
  EXPECT_EQ(files->NextTyped(1, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // Skip passes over that many items.
  ASSERT_EQ(files->Reset(), S_OK);
  ASSERT_EQ(files->Skip(2), S_OK);
  ASSERT_EQ(files->NextTyped(1, items, &fetched), S_OK);
  EXPECT_EQ(Sizes(items, fetched), (std::vector<DWORD>{102}));
  files->Reset();
  EXPECT_EQ(files->Skip(4), S_FALSE);
  EXPECT_EQ(files->NextTyped(1, items, &fetched), S_FALSE);

  // An id without a record ends the call with what was fetched so far.
  three.ids->Add(999, nullptr);
  files = three.Enumerator();
  IIndexFile* four[4] = {};
  EXPECT_EQ(files->NextTyped(4, four, &fetched), kAbsent);
  EXPECT_EQ(Sizes(four, fetched), (std::vector<DWORD>{100, 101, 102}));
}

TEST(IndexEnum, CloneTypedSharesTheCursor) {
  ThreeFiles three;
  auto files = three.Enumerator();
  IIndexFile* item = nullptr;
  ASSERT_EQ(files->NextTyped(1, &item, nullptr), S_OK);
  item->Release();
  ComPtr<IIndexFileEnum> clone;
  ASSERT_EQ(files->CloneTyped(clone.Put()), S_OK);  // back to the start
  EXPECT_EQ(files->CloneTyped(nullptr), E_INVALIDARG);
  ASSERT_EQ(clone->NextTyped(1, &item, nullptr), S_OK);
  EXPECT_EQ(Sizes(&item, 1), (std::vector<DWORD>{100}));
  ASSERT_EQ(files->NextTyped(1, &item, nullptr), S_OK);
  EXPECT_EQ(Sizes(&item, 1), (std::vector<DWORD>{101}));  // moved by the clone's fetch

  // Clone gives a generic enumerator over the same list.
  ComPtr<IIndexObjectEnum> generic;
  ASSERT_EQ(files->Clone(generic.Put()), S_OK);
  ComPtr<IIndexFileEnum> typed;
  EXPECT_EQ(generic->QueryInterface(IID_IIndexFileEnum, typed.PutVoid()), E_NOINTERFACE);
  IUnknown* object = nullptr;
  ASSERT_EQ(generic->Next(1, &object, nullptr), S_OK);
  object->Release();
  ASSERT_EQ(files->NextTyped(1, &item, nullptr), S_OK);
  EXPECT_EQ(Sizes(&item, 1), (std::vector<DWORD>{101}));
}

TEST(IndexEnum, FromAnotherEnumerator) {
  ThreeFiles three;
  auto files = three.Enumerator();
  IIndexFile* item = nullptr;
  files->NextTyped(1, &item, nullptr);
  item->Release();
  for (auto create : {&IIndexEnumFactory::CreateFromEnum, &IIndexEnumFactory::CreateFromEnum2}) {
    ComPtr<IIndexFileEnum> made;
    ASSERT_EQ((three.factory.Get()->*create)(files.Get(), IID_IIndexFileEnum, made.PutVoid()), S_OK);
    ASSERT_EQ(made->NextTyped(1, &item, nullptr), S_OK);  // the shared cursor went back
    EXPECT_EQ(Sizes(&item, 1), (std::vector<DWORD>{100}));
  }
  // A source without a database gives one without.
  ComPtr<IIndexFileEnum> empty, made;
  ASSERT_EQ(three.factory->CreateInstance(nullptr, IID_IIndexFileEnum, empty.PutVoid()), S_OK);
  ASSERT_EQ(three.factory->CreateFromEnum(empty.Get(), IID_IIndexFileEnum, made.PutVoid()), S_OK);
  ComPtr<IUnknown> database;
  EXPECT_EQ(made->GetDataBase(IID_IUnknown, database.PutVoid()), kAbsent);
  EXPECT_EQ(three.factory->CreateFromEnum(NewNode().Get(), IID_IIndexFileEnum, made.PutVoid()), E_NOINTERFACE);
}

TEST(IndexEnum, IdsWithoutDataBaseAreAnError) {
  ThreeFiles three;
  auto files = three.Enumerator(three.ids.Get(), nullptr);
  IIndexFile* item = nullptr;
  IUnknown* object = nullptr;
  ULONG fetched = 5;
  EXPECT_EQ(files->NextTyped(1, &item, &fetched), E_UNEXPECTED);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(files->Next(1, &object, nullptr), E_UNEXPECTED);
  EXPECT_EQ(files->NextAs(1, IID_IIndexFile, reinterpret_cast<void**>(&item), nullptr), E_UNEXPECTED);
  EXPECT_EQ(files->Next(0, &object, nullptr), S_OK);
  // The generic enumerator of the same list answers the same.
  ComPtr<IIndexObjectEnum> generic;
  ASSERT_EQ(files->Clone(generic.Put()), S_OK);
  EXPECT_EQ(generic->Next(1, &object, nullptr), E_UNEXPECTED);
  // Once the list is used up it is the end, database or not.
  files->Skip(3);
  EXPECT_EQ(files->NextTyped(1, &item, nullptr), S_FALSE);
}

TEST(IndexEnum, AddAndRemove) {
  ThreeFiles three;
  ComPtr<IIndexFileEnum> files;
  ASSERT_EQ(three.factory->CreateInstance(nullptr, IID_IIndexFileEnum, files.PutVoid()), S_OK);
  ASSERT_EQ(files->Add(three.files[1].Get()), S_OK);
  EXPECT_EQ(files->Add(three.files[1].Get()), kAlreadyPresent);
  ULONG count = 0;
  files->GetCount(&count);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(files->Remove(three.files[1].Get()), S_OK);
  EXPECT_EQ(files->Remove(three.files[1].Get()), kAbsent);
  files->GetCount(&count);
  EXPECT_EQ(count, 0u);
  // Something without a record is refused by its own answer.
  EXPECT_EQ(files->Add(NewObject<IIndexFile>(CLSID_CIndexFile).Get()), E_UNEXPECTED);
  EXPECT_EQ(files->AddIds(nullptr), E_INVALIDARG);
}

TEST(IndexEnum, MergeKeepsToOneDataBase) {
  ThreeFiles three;
  auto all = three.Enumerator();

  // Into an enumerator without a database: it takes the other's.
  ComPtr<IIndexFileEnum> merged;
  ASSERT_EQ(three.factory->CreateInstance(nullptr, IID_IIndexFileEnum, merged.PutVoid()), S_OK);
  ASSERT_EQ(merged->Merge(all.Get()), S_OK);
  ComPtr<IUnknown> database;
  ASSERT_EQ(merged->GetDataBase(IID_IUnknown, database.PutVoid()), S_OK);
  EXPECT_EQ(database.Get(), Identity(three.database.Get()));
  ULONG count = 0;
  merged->GetCount(&count);
  EXPECT_EQ(count, 3u);
  IIndexFile* items[3] = {};
  ULONG fetched = 0;
  ASSERT_EQ(merged->NextTyped(3, items, &fetched), S_OK);
  EXPECT_EQ(Sizes(items, fetched), (std::vector<DWORD>{100, 101, 102}));

  // Across databases: refused, nothing added.
  ThreeFiles other;
  auto foreign = other.Enumerator();
  ComPtr<IIndexFileEnum> one;
  ASSERT_EQ(three.factory->CreateInstance(nullptr, IID_IIndexFileEnum, one.PutVoid()), S_OK);
  ASSERT_EQ(one->Add(three.files[0].Get()), S_OK);
  ASSERT_EQ(one->Merge(all.Get()), S_OK);  // same database: each id once
  EXPECT_EQ(one->Merge(foreign.Get()), E_INVALIDARG);
  one->GetCount(&count);
  EXPECT_EQ(count, 3u);
}

TEST(IndexEnum, ItemsComeInTheClassesInterface) {
  auto database = NewDataBase();
  auto package = NewObjectIn<IPackage>(database.Get(), CLSID_CPackage);
  ComPtr<IIndexEnumFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(CLSID_CPackageEnum, IID_IIndexEnumFactory, factory.PutVoid()), S_OK);
  ComPtr<IPackageEnum> packages;
  ASSERT_EQ(factory->CreateFromIds(nullptr, database.Get(), IID_IPackageEnum, packages.PutVoid()), S_OK);
  ASSERT_EQ(packages->Add(package.Get()), S_OK);

  ComPtr<IPackage> typed;
  ASSERT_EQ(packages->NextTyped(1, typed.Put(), nullptr), S_OK);
  EXPECT_EQ(typed.Get(), package.Get());
  packages->Reset();
  ComPtr<IUnknown> plain;
  ASSERT_EQ(packages->Next(1, plain.Put(), nullptr), S_OK);
  ComPtr<IHSDataBaseObject> asDbObject;
  package->QueryInterface(IID_IHSDataBaseObject, asDbObject.PutVoid());
  EXPECT_EQ(plain.Get(), static_cast<IUnknown*>(asDbObject.Get()));
  EXPECT_NE(plain.Get(), static_cast<IUnknown*>(package.Get()));

  // An object of another kind is refused in the item interface.
  auto file = NewObjectIn<IIndexFile>(database.Get(), CLSID_CIndexFile);
  ASSERT_EQ(packages->Add(file.Get()), S_OK);
  packages->Reset();
  IPackage* two[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(packages->NextTyped(2, two, &fetched), E_NOINTERFACE);
  ASSERT_EQ(fetched, 1u);
  two[0]->Release();
}

TEST(PackageFileNames, LiveForTheModule) {
  EXPECT_EQ(std::u16string(PackageNotificationFileName()), u"snf.xml");
  EXPECT_EQ(std::u16string(PackageNotificationExFileName()), u"sgnf.xml");
  EXPECT_EQ(std::u16string(PackageDescriptionFileName()), u"sdf.xml");
  EXPECT_EQ(SysStringLen(PackageNotificationExFileName()), 8u);
}

}  // namespace
