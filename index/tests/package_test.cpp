// The package object: its interfaces, flags, stored forms, links, default
// CID path and attribute test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "index/tests/packageindex.h"
#include "platform/com/com.h"

namespace {

constexpr HRESULT kNoChild = MakeHr(0x80040501u);

// The flags byte of the stream form of a package without objects: after
// the three null markers.
BYTE StoredFlagsOf(IUnknown* package) {
  const Saved saved = StreamSave(package);
  EXPECT_GE(saved.bytes.size(), 49u);
  return saved.bytes.size() > 48 ? saved.bytes[48] : 0;
}

DWORD LastIdOf(IPackage2* package) {
  DWORD id = 0;
  EXPECT_EQ(package->GetLastNotificationId(&id), S_OK);
  return id;
}

TEST(Package, AnswersItsInterfacesOnTwoPointers) {
  auto package = NewObject<IPackage2>(CLSID_CPackage);
  ComPtr<IUnknown> unknown, plain;
  ComPtr<IHashable> hashable;
  ASSERT_EQ(package->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ASSERT_EQ(package->QueryInterface(IID_IPackage, plain.PutVoid()), S_OK);
  ASSERT_EQ(package->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(package.Get()));
  EXPECT_EQ(plain.Get(), static_cast<IUnknown*>(package.Get()));
  EXPECT_NE(static_cast<void*>(hashable.Get()), static_cast<void*>(package.Get()));
  // Every secondary pointer leads back to the same object.
  for (const GUID* iid : {&IID_IHashable, &IID_IHSStorable, &IID_IStreamable, &IID_IIndexObject,
                          &IID_IHSDataBaseObject}) {
    ComPtr<IUnknown> secondary, back;
    ASSERT_EQ(package->QueryInterface(*iid, secondary.PutVoid()), S_OK);
    ASSERT_EQ(secondary->QueryInterface(IID_IPackage2, back.PutVoid()), S_OK);
    EXPECT_EQ(back.Get(), static_cast<IUnknown*>(package.Get()));
  }
  ComPtr<IUnknown> none;
  EXPECT_EQ(package->QueryInterface(IID_IAttribute, none.PutVoid()), E_NOINTERFACE);

  DWORD kind = 0;
  const CLSID* clsid = nullptr;
  EXPECT_EQ(package->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(package->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(*clsid, CLSID_CPackage));
  EXPECT_EQ(package->GetClassID(nullptr), E_INVALIDARG);
  EXPECT_EQ(package->GetLastNotificationId(nullptr), E_INVALIDARG);
}

struct FlagCase {
  const char* name;
  HRESULT (IPackage::*get)();
  HRESULT (IPackage::*set)(DWORD);
  BYTE bit;
};

const FlagCase kFlags[] = {
    {"extension", &IPackage::IsExtension, &IPackage::SetExtension, 0x01},
    {"locked", &IPackage::IsLocked, &IPackage::SetLocked, 0x02},
    {"subscribed", &IPackage::IsSubscribed, &IPackage::SetSubscribed, 0x04},
    {"flag 08", &IPackage::GetFlag08, &IPackage::SetFlag08, 0x08},
    {"customised", &IPackage::IsCustomised, &IPackage::SetCustomised, 0x10},
    {"complete", &IPackage::IsComplete, &IPackage::SetComplete, 0x20},
    {"published", &IPackage::IsPublished, &IPackage::SetPublished, 0x40},
    {"unsupported", &IPackage::IsUnsupported, &IPackage::SetUnsupported, 0x80},
};

TEST(Package, EachFlagIsOneBit) {
  for (const FlagCase& flag : kFlags) {
    auto package = NewObject<IPackage2>(CLSID_CPackage);
    for (const FlagCase& other : kFlags) EXPECT_EQ((package.Get()->*other.get)(), S_FALSE) << other.name;
    EXPECT_EQ((package.Get()->*flag.set)(7), S_OK) << flag.name;
    EXPECT_EQ((package.Get()->*flag.get)(), S_OK) << flag.name;
    EXPECT_EQ(StoredFlagsOf(package.Get()), flag.bit) << flag.name;
    for (const FlagCase& other : kFlags) {
      if (other.bit != flag.bit) {
        EXPECT_EQ((package.Get()->*other.get)(), S_FALSE) << flag.name << " " << other.name;
      }
    }
    EXPECT_EQ((package.Get()->*flag.set)(0), S_OK);
    EXPECT_EQ((package.Get()->*flag.get)(), S_FALSE) << flag.name;
    EXPECT_EQ(StoredFlagsOf(package.Get()), 0) << flag.name;
  }
}

TEST(PackageNode, FlagsTwoAreTheDefaultAndNotWritten) {
  auto locked = NewObject<IPackage2>(CLSID_CPackage);
  locked->SetLocked(1);
  auto node = NewNode();
  ASSERT_EQ(NodeSave(locked.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 11));
  auto read = NewObject<IPackage2>(CLSID_CPackage);
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  EXPECT_EQ(FlagsOf(read.Get()), 0x02);

  auto clear = NewObject<IPackage2>(CLSID_CPackage);
  auto node0 = NewNode();
  ASSERT_EQ(NodeSave(clear.Get(), node0.Get()), S_OK);
  BYTE stored = 0xFF;
  EXPECT_EQ(GetNodePathValue(node0.Get(), HSGetU08(&stored), {11}), S_OK);
  EXPECT_EQ(stored, 0);
  ASSERT_EQ(NodeLoad(read.Get(), node0.Get()), S_OK);
  EXPECT_EQ(FlagsOf(read.Get()), 0x00);

  // An empty node loads the defaults over whatever the package held.
  read->SetPublished(1);
  read->SetLastNotificationId(9);
  ASSERT_EQ(NodeLoad(read.Get(), NewNode().Get()), S_OK);
  EXPECT_EQ(FlagsOf(read.Get()), 0x02);
  EXPECT_EQ(LastIdOf(read.Get()), 0u);
}

TEST(PackageNode, LastNotificationIdZeroIsNotWritten) {
  auto package = NewObject<IPackage2>(CLSID_CPackage);
  auto node = NewNode();
  ASSERT_EQ(NodeSave(package.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 15));

  package->SetLastNotificationId(0xFFFFFFF0u);
  ASSERT_EQ(NodeSave(package.Get(), node.Get()), S_OK);
  DWORD stored = 0;
  EXPECT_EQ(GetNodePathValue(node.Get(), HSGetU32(&stored), {15}), S_OK);
  EXPECT_EQ(stored, 0xFFFFFFF0u);
  auto read = NewObject<IPackage2>(CLSID_CPackage);
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  EXPECT_EQ(LastIdOf(read.Get()), 0xFFFFFFF0u);

  // Set back to 0, the child goes again.
  package->SetLastNotificationId(0);
  ASSERT_EQ(NodeSave(package.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 15));
}

TEST(PackageNode, ExpressionsAndPathRoundTrip) {
  TestIndex index;
  auto package = index.Package();
  auto path = TextObject("C:\\Program Files\\Av");
  ASSERT_EQ(package->SetComponentExprArray(Expression({LOGIC_HEADER, LOGIC_FALSE, LOGIC_NOT}).Get()), S_OK);
  ASSERT_EQ(package->SetPackageExprArray(Expression({LOGIC_HEADER, LOGIC_TRUE}).Get()), S_OK);
  ASSERT_EQ(package->SetDefCIDPath(path.Get()), S_OK);
  package->SetUnsupported(1);
  ASSERT_EQ(FlagsOf(package.Get()), 0xA0);  // complete too: the package has no files

  auto node = NewNode();
  ASSERT_EQ(NodeSave(package.Get(), node.Get()), S_OK);
  for (LONG key : {11, 12, 13, 14}) EXPECT_TRUE(HasChild(node.Get(), key)) << key;
  auto read = NewObject<IPackage2>(CLSID_CPackage);
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  ComPtr<IU32Array> component, packageExpr;
  ASSERT_EQ(read->GetComponentExprArray(IID_IU32Array, component.PutVoid()), S_OK);
  ASSERT_EQ(read->GetPackageExprArray(IID_IU32Array, packageExpr.PutVoid()), S_OK);
  EXPECT_EQ(ValuesOf(component.Get()), (std::vector<DWORD>{LOGIC_HEADER, LOGIC_FALSE, LOGIC_NOT}));
  EXPECT_EQ(ValuesOf(packageExpr.Get()), (std::vector<DWORD>{LOGIC_HEADER, LOGIC_TRUE}));
  ComPtr<IUnknown> readPath;
  EXPECT_EQ(read->GetDefCIDPath(IID_IZarnStringArray, readPath.PutVoid()), S_OK);
  EXPECT_EQ(FlagsOf(read.Get()), 0xA0);

  // Cleared fields remove their children.
  auto empty = NewObject<IPackage2>(CLSID_CPackage);
  ASSERT_EQ(NodeSave(empty.Get(), node.Get()), S_OK);
  for (LONG key : {12, 13, 14}) EXPECT_FALSE(HasChild(node.Get(), key)) << key;
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  EXPECT_EQ(read->GetComponentExprArray(IID_IU32Array, component.PutVoid()), kAbsent);
  EXPECT_EQ(read->GetDefCIDPath(IID_IUnknown, readPath.PutVoid()), E_UNEXPECTED);  // no path and no record
}

TEST(PackageNode, NullNodesAreRefused) {
  auto package = NewObject<IPackage2>(CLSID_CPackage);
  ComPtr<IHSStorable> storable;
  ASSERT_EQ(package->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  EXPECT_EQ(storable->Load(static_cast<IRHSNode*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(storable->Save(static_cast<IWHSNode*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(storable->SaveWithClassId(static_cast<IWHSNode*>(nullptr)), E_INVALIDARG);
}

// The keys of node's own children, ascending.
std::vector<LONG> KeysOf(IRHSNode* node) {
  ComPtr<IHSNodeEnum> children;
  EXPECT_EQ(node->EnumChildren(IID_IHSNodeEnum, children.PutVoid()), S_OK);
  std::vector<LONG> keys;
  for (ComPtr<IRHSNode> child; children->Next(1, child.Put(), nullptr) == S_OK;) {
    LONG key = 0;
    child->GetKey(&key);
    keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// What the stored forms keep of a package, as one text.
std::string StoredStateOf(IPackage2* package) {
  std::string state = "flags " + std::to_string(FlagsOf(package)) + " id " + std::to_string(LastIdOf(package));
  ComPtr<IU32Array> expr;
  for (auto get : {&IPackage2::GetComponentExprArray, &IPackage2::GetPackageExprArray}) {
    state += " [";
    if ((package->*get)(IID_IU32Array, expr.PutVoid()) == S_OK)
      for (DWORD v : ValuesOf(expr.Get())) state += std::to_string(v) + ",";
    state += "]";
  }
  ComPtr<IUnknown> path;
  state += package->GetDefCIDPath(IID_IUnknown, path.PutVoid()) == S_OK ? " path" : " no path";
  for (auto get : {&IIndexObject::GetName, &IIndexObject::GetDescription, &IIndexObject::GetUTCDateTime,
                   &IIndexObject::GetExtraObject})
    state += Held(get, package) ? " +" : " -";
  return state;
}

// The persistence's edge cases: which own keys a package's Save writes,
// and that SaveWithClassId leaves only those (with the class id) for
// CreateFromNode to make an equal package of.
struct PersistenceCase {
  const char* name;
  void (*prepare)(IPackage2* package);
  std::vector<LONG> keys;
};

const PersistenceCase kPersistence[] = {
    {"locked only, number 0", [](IPackage2* p) { p->SetLocked(1); }, {-5, -4, -3, -2}},
    {"flags 0", [](IPackage2*) {}, {-5, -4, -3, -2, 11}},
    {"number and flags", [](IPackage2* p) {
       p->SetLastNotificationId(12);
       p->SetSubscribed(1);
     },
     {-5, -4, -3, -2, 11, 15}},
    {"expressions, path and common part",
     [](IPackage2* p) {
       p->SetLocked(1);
       p->SetComponentExprArray(Expression({LOGIC_HEADER, LOGIC_TRUE}).Get());
       p->SetPackageExprArray(Expression({LOGIC_HEADER, LOGIC_FALSE, LOGIC_NOT}).Get());
       p->SetDefCIDPath(TextObject("D:\\cid").Get());
       p->SetName(TextObject("name").Get());
       p->SetExtraObject(NewNode().Get());
     },
     {-5, -4, -3, -2, 1, 4, 11, 12, 13, 14}},
};

TEST(PackagePersistence, SaveWithClassIdKeepsOnlyTheSavedKeysAndMakesAnEqualPackage) {
  for (const PersistenceCase& c : kPersistence) {
    SCOPED_TRACE(c.name);
    TestIndex index;
    auto package = index.Package();
    c.prepare(package.Get());
    const std::string before = StoredStateOf(package.Get());
    auto node = NewNode();
    for (LONG key : {-6, 0, 5, 16, 20}) DataOf(Child(node.Get(), key).Get())->SetU32(3);
    ASSERT_EQ(NodeSave(package.Get(), node.Get(), true), S_OK);
    EXPECT_EQ(KeysOf(node.Get()), c.keys);
    ComPtr<IHSStorableFactory> factory;
    ASSERT_EQ(GetRegisteredClassObject(CLSID_CPackage, IID_IHSStorableFactory, factory.PutVoid()), S_OK);
    ComPtr<IPackage2> made;
    ASSERT_EQ(factory->CreateFromNode(node.Get(), IID_IPackage2, made.PutVoid()), S_OK);
    EXPECT_EQ(StoredStateOf(made.Get()), before);
  }
}

ComPtr<IPackage2> Flags46Id7() {
  auto package = NewObject<IPackage2>(CLSID_CPackage);
  package->SetPublished(1);
  package->SetSubscribed(1);
  package->SetLocked(1);
  package->SetLastNotificationId(7);
  return package;
}

struct VersionCase {
  const char* fixture;
  const GUID* format;
  DWORD readId;
};

TEST(PackageStream, GoldenFormsOfBothVersions) {
  const VersionCase versions[] = {{"package_v1.hex", &FORMAT_ID_DATABASE_V1, 0},
                                  {"package_v2.hex", &FORMAT_ID_DATABASE_V2, 7}};
  for (const VersionCase& v : versions) {
    const Bytes golden = LoadHex(v.fixture);
    FormatWriter writer(v.format);
    ComPtr<IStreamable> streamable;
    auto package = Flags46Id7();
    ASSERT_EQ(package->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
    EXPECT_EQ(streamable->Save(writer.Out()), kNullObject) << v.fixture;
    EXPECT_EQ(Hex(writer.Written()), Hex(golden)) << v.fixture;

    ReaderStream in(golden);
    in.stream->SetFormatId(*v.format);
    auto read = NewObject<IPackage2>(CLSID_CPackage);
    read->SetLastNotificationId(99);
    ComPtr<IStreamable> readable;
    ASSERT_EQ(read->QueryInterface(IID_IStreamable, readable.PutVoid()), S_OK);
    EXPECT_EQ(readable->Load(in.In()), S_OK) << v.fixture;
    EXPECT_EQ(FlagsOf(read.Get()), 0x46) << v.fixture;
    EXPECT_EQ(LastIdOf(read.Get()), v.readId) << v.fixture;
  }
}

TEST(PackageStream, AStreamWithoutFormatIdKeepsTheLastNotificationId) {
  const Saved saved = StreamSave(Flags46Id7().Get());
  EXPECT_EQ(Hex(saved.bytes), Hex(LoadHex("package_v2.hex")));
  auto read = NewObject<IPackage2>(CLSID_CPackage);
  ASSERT_EQ(StreamLoad(read.Get(), saved.bytes), S_OK);  // a byte-reader stream without an id
  EXPECT_EQ(LastIdOf(read.Get()), 7u);
  auto buffer = BufferOf(saved.bytes);  // and a memory buffer
  auto again = NewObject<IPackage2>(CLSID_CPackage);
  ComPtr<IStreamable> streamable;
  ASSERT_EQ(again->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  ASSERT_EQ(streamable->Load(buffer.Get()), S_OK);
  EXPECT_EQ(LastIdOf(again.Get()), 7u);
}

TEST(PackageStream, AShortStreamFailsAndKeepsWhatWasRead) {
  Bytes bytes = LoadHex("package_v2.hex");
  bytes.resize(49 + 2);  // the flags, then half the id
  auto read = NewObject<IPackage2>(CLSID_CPackage);
  EXPECT_TRUE(FAILED(StreamLoad(read.Get(), bytes)));
  EXPECT_EQ(FlagsOf(read.Get()), 0x46);

  ComPtr<IStreamable> streamable;
  ASSERT_EQ(read->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  EXPECT_EQ(streamable->Load(nullptr), E_INVALIDARG);
  EXPECT_EQ(FlagsOf(read.Get()), 0x02);  // the load's defaults came first
  EXPECT_EQ(streamable->Save(nullptr), E_INVALIDARG);
}

TEST(PackageStream, TheFactoryMakesPackagesFromStreams) {
  ComPtr<IStreamableFactory> factory;
  ASSERT_EQ(GetRegisteredClassObject(CLSID_CPackage, IID_IStreamableFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  auto buffer = BufferOf(LoadHex("package_v2.hex"));
  ComPtr<IPackage2> made;
  ASSERT_TRUE(SUCCEEDED(factory->CreateFromStream(buffer.Get(), IID_IPackage2, made.PutVoid())));
  EXPECT_EQ(made->IsPublished(), S_OK);
  EXPECT_EQ(LastIdOf(made.Get()), 7u);

  // With its class id, as an object of a stream.
  const Saved saved = StreamSave(made.Get(), true);
  auto objects = BufferOf(saved.bytes);
  ComPtr<IPackage> read;
  ASSERT_EQ(objects->ReadObject(IID_IPackage, read.PutVoid()), S_OK);
  EXPECT_EQ(read->IsSubscribed(), S_OK);
}

TEST(PackageLinks, SingleLinksAndTheirAbsence) {
  TestIndex index;
  auto package = index.Package();
  ComPtr<IUnknown> got;
  EXPECT_EQ(package->GetBasePackage(IID_IPackage, got.PutVoid()), kAbsent);
  EXPECT_EQ(package->GetDeployDLL(IID_IIndexFile, got.PutVoid()), kAbsent);
  EXPECT_EQ(package->GetConfigDLL(IID_IIndexFile, got.PutVoid()), kAbsent);

  auto component = index.Component({});
  auto first = index.File(component.Get(), "a.dll", "\\a.dll");
  auto second = index.File(component.Get(), "b.dll", "\\b.dll");
  EXPECT_EQ(package->SetDeployDLL(first.Get()), S_OK);
  EXPECT_EQ(package->SetDeployDLL(second.Get()), S_OK);  // replaces
  EXPECT_EQ(package->SetConfigDLL(first.Get()), S_OK);
  ComPtr<IIndexFile> deploy, config;
  ASSERT_EQ(package->GetDeployDLL(IID_IIndexFile, deploy.PutVoid()), S_OK);
  ASSERT_EQ(package->GetConfigDLL(IID_IIndexFile, config.PutVoid()), S_OK);
  EXPECT_EQ(IdOf(deploy.Get()), IdOf(second.Get()));
  EXPECT_EQ(IdOf(config.Get()), IdOf(first.Get()));

  for (auto set : {&IPackage::AddAttribute, &IPackage::RemoveAttribute, &IPackage::SetBasePackage,
                   &IPackage::SetDeployDLL, &IPackage::SetConfigDLL, &IPackage::AddExtension,
                   &IPackage::RemoveExtension, &IPackage::MatchesPackageExpr, &IPackage::SetComponentExprArray,
                   &IPackage::SetPackageExprArray})
    EXPECT_EQ((package.Get()->*set)(nullptr), E_INVALIDARG);

  auto unbound = NewObject<IPackage2>(CLSID_CPackage);
  EXPECT_EQ(unbound->AddAttribute(index.Attribute().Get()), E_UNEXPECTED);
  EXPECT_EQ(unbound->SetBasePackage(package.Get()), E_UNEXPECTED);
  EXPECT_EQ(unbound->GetBasePackage(IID_IPackage, got.PutVoid()), E_UNEXPECTED);
}

TEST(PackageLinks, DefaultCidPathComesUpTheBaseChain) {
  TestIndex index;
  auto top = index.Package(), middle = index.Package(), bottom = index.Package();
  ASSERT_EQ(middle->SetBasePackage(top.Get()), S_OK);
  ASSERT_EQ(bottom->SetBasePackage(middle.Get()), S_OK);
  ComPtr<IUnknown> path;
  EXPECT_EQ(bottom->GetDefCIDPath(IID_IUnknown, path.PutVoid()), kAbsent);

  auto topPath = TextObject("C:\\Top"), middlePath = TextObject("C:\\Middle");
  top->SetDefCIDPath(topPath.Get());
  ASSERT_EQ(bottom->GetDefCIDPath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(path.Get(), topPath.Get());
  middle->SetDefCIDPath(middlePath.Get());
  ASSERT_EQ(bottom->GetDefCIDPath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(path.Get(), middlePath.Get());
  EXPECT_EQ(middle->SetDefCIDPath(nullptr), S_OK);
  ASSERT_EQ(bottom->GetDefCIDPath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(path.Get(), topPath.Get());
  EXPECT_EQ(bottom->GetDefCIDPath(IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST(PackageLinks, HasAttributeLooksAtBaseAndExtensions) {
  TestIndex index;
  auto own = index.Attribute(1), ofBase = index.Attribute(2), ofBaseExtension = index.Attribute(3),
       carriedByNone = index.Attribute(4);
  auto package = index.Package(), base = index.Package(), extension = index.Package();
  ASSERT_EQ(package->AddAttribute(own.Get()), S_OK);
  ASSERT_EQ(base->AddAttribute(ofBase.Get()), S_OK);
  ASSERT_EQ(extension->AddAttribute(ofBaseExtension.Get()), S_OK);
  ASSERT_EQ(extension->SetPackageExpr(Expression({LOGIC_HEADER, LOGIC_TRUE}).Get()), S_OK);
  ASSERT_EQ(base->AddExtension(extension.Get()), S_OK);
  ASSERT_EQ(package->SetBasePackage(base.Get()), S_OK);

  for (DWORD n : {1u, 2u, 3u}) {
    const GUID id = TestId(n);
    EXPECT_EQ(package->HasAttribute(&id), S_OK) << n;
  }
  for (DWORD n : {4u, 77u}) {  // known to the database but carried by none; unknown
    const GUID id = TestId(n);
    EXPECT_EQ(package->HasAttribute(&id), S_FALSE) << n;
  }
  const GUID ownId = TestId(1);
  EXPECT_EQ(base->HasAttribute(&ownId), S_FALSE);
  EXPECT_EQ(package->HasAttribute(nullptr), E_INVALIDARG);
  EXPECT_EQ(NewObject<IPackage2>(CLSID_CPackage)->HasAttribute(&ownId), E_UNEXPECTED);
  (void)carriedByNone;
}

}  // namespace
