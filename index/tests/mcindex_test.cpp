// The multi-CID index: its root lists, finders and creators, its stored
// forms, its factory and its GUID chain.
#include "index/mcindex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "index/indexenums.h"
#include "index/tests/packageindex.h"
#include "storage/nodes/nodehelpers.h"

namespace {

using EnumSlot = HRESULT (IMCIndex::*)(REFIID, void**);
using CreateSlot = HRESULT (IMCIndex::*)(REFIID, void**);

// The root-list MCIDIDs in the order a new index makes their records.
const GUID* const kRootsInIdOrder[] = {&MCIDX_ATTRIBUTES,  &MCIDX_ATTRIBUTESSETS, &MCIDX_COMPONENTS,
                                       &MCIDX_DISTRIBUTIONS, &MCIDX_PACKAGES,     &MCIDX_FILES,
                                       &MCIDX_SCHEDULES,   &MCIDX_SCHEDULESSETS};

// EXPECT rather than ASSERT here and in the helpers below: ASSERT returns without a value and does
// not compile in a function that returns one.
ComPtr<IMCIndexFactory> Factory() {
  ComPtr<IMCIndexFactory> factory;
  EXPECT_EQ(GetLocalClassObject(CLSID_CMCIndex, IID_IMCIndexFactory, factory.PutVoid()), S_OK);
  return factory;
}

// Goes through the class object as a client would. Creation also draws the random bytes that start
// the GUID chain, so a replaced random source must be in place before this call.
ComPtr<IMCIndex> NewIndex() {
  ComPtr<IMCIndex> index;
  EXPECT_EQ(Factory()->CreateInstance(nullptr, IID_IMCIndex, index.PutVoid()), S_OK);
  return index;
}

// Gives tests the records behind the index. It needs an index with an open database: after a
// failed load QueryDatabase answers kAbsent and the expectation here fails.
ComPtr<IHSDataBase> DataBaseOf(IMCIndex* index) {
  ComPtr<IHSDataBase> database;
  EXPECT_EQ(index->QueryDatabase(IID_IHSDataBase, database.PutVoid()), S_OK);
  return database;
}

// The record id of a root list, 0 when it has none.
DWORD RootId(IHSDataBase* database, const GUID& mcidid) {
  ComPtr<IHSDataBaseRecord> record;
  if (FAILED(database->GetObjectByMCIDID(&mcidid, IID_IHSDataBaseRecord, record.PutVoid()))) return 0;
  DWORD id = 0;
  record->GetId(&id);
  return id;
}

// The position in the result names the root and the value is its record id, with 0 holding the
// place of a missing one. {1, 2, 3, 4, 9, 5, 6, 7} therefore says that the fifth root, the
// packages' list, is record 9.
std::vector<DWORD> RootIds(IMCIndex* index) {
  auto database = DataBaseOf(index);
  std::vector<DWORD> ids;
  for (const GUID* root : kRootsInIdOrder) ids.push_back(RootId(database.Get(), *root));
  return ids;
}

// Takes the enumerator as a member pointer so that one helper serves all the lists. The ids come
// in list order, which the creator test relies on to see that new objects are appended.
std::vector<DWORD> Listed(IMCIndex* index, EnumSlot slot) {
  ComPtr<IIndexObjectEnum> objects;
  EXPECT_EQ((index->*slot)(IID_IIndexObjectEnum, objects.PutVoid()), S_OK);
  return objects ? IdsOf(objects.Get()) : std::vector<DWORD>{};
}

// The order is free, but AllListed compares two indexes position by position through this table. A
// list that is not named here is not compared by the round trip tests, nor checked for stray
// objects by the creator test.
const EnumSlot kEnumSlots[] = {&IMCIndex::EnumAttributes, &IMCIndex::EnumFiles,         &IMCIndex::EnumAttributesSets,
                               &IMCIndex::EnumDistributions, &IMCIndex::EnumPackages, &IMCIndex::EnumComponents,
                               &IMCIndex::EnumSchedules,  &IMCIndex::EnumSchedulesSets};

// Record ids mean something only within one database or a stored copy of it, so compare the result
// with that of a copy and not with that of an unrelated index.
std::vector<std::vector<DWORD>> AllListed(IMCIndex* index) {
  std::vector<std::vector<DWORD>> lists;
  for (EnumSlot slot : kEnumSlots) lists.push_back(Listed(index, slot));
  return lists;
}

// An index holding a package, a component with an attribute and a file,
// an attribute set and a schedule, each with an MCIDID.
ComPtr<IMCIndex> FilledIndex() {
  // The creators already put each object in its root list. The links added at the end make the
  // attribute shared by three holders, its root list, the component and the set, so a round trip
  // has to bring back links as well as objects.
  auto index = NewIndex();
  ComPtr<IPackage2> package;
  ComPtr<IIndexComponent> component;
  ComPtr<IAttribute> attribute;
  ComPtr<IIndexFile> file;
  ComPtr<IAttributesSet> set;
  ComPtr<IIndexSchedule> schedule;
  EXPECT_EQ(index->CreatePackage(IID_IPackage2, package.PutVoid()), S_OK);
  EXPECT_EQ(index->CreateComponent(IID_IIndexComponent, component.PutVoid()), S_OK);
  EXPECT_EQ(index->CreateAttribute(IID_IAttribute, attribute.PutVoid()), S_OK);
  EXPECT_EQ(index->CreateFile(IID_IIndexFile, file.PutVoid()), S_OK);
  EXPECT_EQ(index->CreateAttributesSet(IID_IAttributesSet, set.PutVoid()), S_OK);
  EXPECT_EQ(index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
  // The numbers follow the order of the list below: the package gets TestId(1), the component
  // TestId(2), and so on to TestId(6) for the schedule. The stream round trip looks the package up
  // by TestId(1), so keep it first.
  DWORD n = 1;
  // The element type is spelled out because the pointers are of different interfaces, and a bare
  // braced list would give the loop no common type.
  for (IIndexObject* object : std::initializer_list<IIndexObject*>{
           package.Get(), component.Get(), attribute.Get(), file.Get(), set.Get(), schedule.Get()}) {
    const GUID id = TestId(n++);
    EXPECT_EQ(object->SetMCIDID(&id), S_OK);
  }
  EXPECT_EQ(component->AddAttribute(attribute.Get()), S_OK);
  EXPECT_EQ(component->AddFile(file.Get()), S_OK);
  EXPECT_EQ(set->AddAttribute(attribute.Get()), S_OK);
  return index;
}

// Fills the whole request with one value, so every index made while this source is set starts its
// GUID chain from the same state.
HRESULT SetAllRandom(BYTE* out, size_t size) {
  std::memset(out, 0xAB, size);
  return S_OK;
}
// An unusual code on purpose: a caller that gets exactly this value back knows that the source's
// own failure was passed on and not replaced by a general one.
HRESULT FailRandom(BYTE*, size_t) { return HRESULT_FROM_WIN32(38); }  // ERROR_HANDLE_EOF

// Replaces the random source for one test.
class RandomSourceScope {
 public:
  // The source is static in CMCIndex and so shared by all indexes. The setter hands back the
  // source it replaces, and the destructor puts that one back even when a failed ASSERT leaves the
  // test early.
  explicit RandomSourceScope(MCIndexRandomSource source) : previous_(CMCIndex::SetRandomSourceForTesting(source)) {}
  ~RandomSourceScope() { CMCIndex::SetRandomSourceForTesting(previous_); }

 private:
  MCIndexRandomSource previous_;
};

// The 16 bytes md5sum prints for what the shell command pipes into it.
Bytes Md5sumOf(const std::string& command) {
  // The digest comes from a separate program so that the index's own MD5 is not checked against
  // itself. This needs popen and a shell that finds printf and md5sum.
  FILE* pipe = popen((command + " | md5sum").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return {};
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  EXPECT_TRUE(read);
  Bytes digest;
  // The line starts with 32 hex digits, two for each byte: i = 3 reads characters 6 and 7. If
  // nothing was read the loop does not run and the digest stays empty.
  for (int i = 0; i < 16 && read; ++i) digest.push_back(BYTE(std::stoul(std::string(line + 2 * i, 2), nullptr, 16)));
  return digest;
}

// A printf command that writes the bytes (octal escapes, as every printf
// of the shell understands them).
std::string PrintfOf(const Bytes& bytes) {
  // The bytes are escaped because a zero byte would end the command string. The single quotes keep
  // the shell from touching the backslashes, so that printf gets to interpret them.
  std::string command = "printf '";
  char escape[8];
  for (BYTE b : bytes) {
    // Always three digits, so that a digit following in the text is not taken into the escape.
    // Byte 0x56 becomes \126 and a zero byte \000; with its terminator an escape takes 5 of the 8
    // characters.
    std::snprintf(escape, sizeof escape, "\\%03o", unsigned(b));
    command += escape;
  }
  return command + "'";
}

// The bytes as they lie in memory, not in the order of the printed GUID, whose first three fields
// are numbers. The digest is compared with this memory form.
Bytes BytesOf(const GUID& guid) {
  const auto* p = reinterpret_cast<const BYTE*>(&guid);
  return Bytes(p, p + sizeof guid);
}

// Takes the bytes by value, so the caller's state stays as it was and can be hashed again without
// the text. The terminating zero of the text is not appended.
Bytes Plus(Bytes bytes, const char* text) {
  bytes.insert(bytes.end(), text, text + std::strlen(text));
  return bytes;
}

TEST(MCIndex, NewIndexHasEightRootRecordsInInitOrder) {
  auto index = NewIndex();
  EXPECT_EQ(RootIds(index.Get()), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
  for (const auto& list : AllListed(index.Get())) EXPECT_TRUE(list.empty());
  // The next record of the database comes after them.
  ComPtr<IHSDataBaseRecord> record;
  // Asks the database itself for a record: id 9 shows that making the index used up exactly the
  // ids 1 to 8 and no further record was made and dropped.
  ASSERT_EQ(DataBaseOf(index.Get())->CreateRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  DWORD id = 0;
  record->GetId(&id);
  EXPECT_EQ(id, 9u);
}

TEST(MCIndex, AnswersItsThreeInterfacesOnly) {
  auto index = NewIndex();
  ComPtr<IUnknown> unknown;
  ComPtr<IHSStorable> storable;
  ComPtr<IStreamable> streamable;
  ComPtr<IIndexObject> other;
  EXPECT_EQ(index->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  // COM identity: the IUnknown answer must be one fixed pointer, and here it is the IMCIndex
  // pointer itself. Both sides go to void* so that plain addresses are compared.
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(index.Get()));
  EXPECT_EQ(index->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  EXPECT_EQ(index->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  EXPECT_EQ(index->QueryInterface(IID_IIndexObject, other.PutVoid()), E_NOINTERFACE);
}

// Each creator makes an object of its kind in its own list only.
struct CreatorCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  CreateSlot create;
  EnumSlot list;
  DWORD kind;
};

class MCIndexCreators : public ::testing::TestWithParam<CreatorCase> {};

// Follows one object from its creation: its kind, its place in the lists, then the two ways to
// find it. The record id exists from the start, while the MCIDID has to be set first.
TEST_P(MCIndexCreators, CreateListsTheNewObjectInItsListOnly) {
  const CreatorCase& c = GetParam();
  auto index = NewIndex();
  ComPtr<IIndexObject> object;
  ASSERT_EQ((index.Get()->*c.create)(IID_IIndexObject, object.PutVoid()), S_OK);
  DWORD kind = 0;
  object->GetKind(&kind);
  EXPECT_EQ(kind, c.kind);
  const DWORD id = IdOf(object.Get());
  // Walks all the lists and not just the expected one, so a creator that links its object into a
  // second list fails too.
  for (EnumSlot slot : kEnumSlots)
    EXPECT_EQ(Listed(index.Get(), slot), slot == c.list ? std::vector<DWORD>{id} : std::vector<DWORD>{});
  // Found at once by its record id, by its MCIDID once it has one.
  ComPtr<IIndexObject> found;
  ASSERT_EQ(index->FindObjectEx(id, IID_IIndexObject, found.PutVoid()), S_OK);
  EXPECT_EQ(found.Get(), object.Get());
  const GUID mcidid = TestId(77);
  // Looked up before the MCIDID is set, to show that the later success comes from SetMCIDID alone.
  // The object needs no second registration with the index.
  EXPECT_EQ(index->FindObject(&mcidid, IID_IIndexObject, found.PutVoid()), kAbsent);
  ASSERT_EQ(object->SetMCIDID(&mcidid), S_OK);
  ASSERT_EQ(index->FindObject(&mcidid, IID_IIndexObject, found.PutVoid()), S_OK);
  EXPECT_EQ(found.Get(), object.Get());
  // A second object of the kind goes behind the first.
  ComPtr<IIndexObject> second;
  ASSERT_EQ((index.Get()->*c.create)(IID_IIndexObject, second.PutVoid()), S_OK);
  EXPECT_EQ(Listed(index.Get(), c.list), (std::vector<DWORD>{id, IdOf(second.Get())}));
}

// A new kind of object needs a row here and its enumerator in kEnumSlots; otherwise the check that
// other lists stay empty passes it by.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, MCIndexCreators,
    ::testing::Values(
        CreatorCase{"Attribute", &IMCIndex::CreateAttribute, &IMCIndex::EnumAttributes, INDEX_KIND_ATTRIBUTE},
        CreatorCase{"AttributesSet", &IMCIndex::CreateAttributesSet, &IMCIndex::EnumAttributesSets,
                    INDEX_KIND_ATTRIBUTESSET},
        CreatorCase{"Component", &IMCIndex::CreateComponent, &IMCIndex::EnumComponents, INDEX_KIND_COMPONENT},
        CreatorCase{"File", &IMCIndex::CreateFile, &IMCIndex::EnumFiles, INDEX_KIND_FILE},
        CreatorCase{"Distribution", &IMCIndex::CreateDistribution, &IMCIndex::EnumDistributions,
                    INDEX_KIND_DISTRIBUTION},
        CreatorCase{"Package", &IMCIndex::CreatePackage, &IMCIndex::EnumPackages, INDEX_KIND_PACKAGE},
        CreatorCase{"Schedule", &IMCIndex::CreateSchedule, &IMCIndex::EnumSchedules, INDEX_KIND_SCHEDULE},
        CreatorCase{"SchedulesSet", &IMCIndex::CreateSchedulesSet, &IMCIndex::EnumSchedulesSets,
                    INDEX_KIND_SCHEDULESSET}),
    [](const ::testing::TestParamInfo<CreatorCase>& info) { return std::string(info.param.name); });

TEST(MCIndex, CreatorAskedForAnInterfaceTheObjectLacksLeavesItListed) {
  auto index = NewIndex();
  ComPtr<IPackage> wrong;
  // The attribute is made and linked before it is asked for the interface. The failure does not
  // undo that, so the caller gets no pointer but the list has grown by one.
  EXPECT_EQ(index->CreateAttribute(IID_IPackage, wrong.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(wrong.Get(), nullptr);
  EXPECT_EQ(Listed(index.Get(), &IMCIndex::EnumAttributes).size(), 1u);
  EXPECT_EQ(index->CreateAttribute(IID_IAttribute, nullptr), E_INVALIDARG);
}

TEST(MCIndex, FindObjectFindsAnAttributeWhateverListItSitsIn) {
  auto index = NewIndex();
  auto database = DataBaseOf(index.Get());
  ComPtr<IAttribute> listed;
  ASSERT_EQ(index->CreateAttribute(IID_IAttribute, listed.PutVoid()), S_OK);
  // One made in the database and linked from the packages' list.
  auto stray = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  ComPtr<IHSDataBaseRecord> packages;
  ASSERT_EQ(database->GetObjectByMCIDID(&MCIDX_PACKAGES, IID_IHSDataBaseRecord, packages.PutVoid()), S_OK);
  // Puts an attribute behind the packages' root record, where no creator would place it. A
  // FindObject that searched the attributes' list would miss this one as well as the loose one.
  ASSERT_EQ(packages->SetLinkObject(nullptr, stray.Get(), 0), S_OK);
  // And one in no list at all.
  auto loose = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  DWORD n = 10;
  // The three get TestId(10), TestId(11) and TestId(12) in this order. All are found, so the
  // search goes by the records of the database and not by the root lists.
  for (IAttribute* attribute : {listed.Get(), stray.Get(), loose.Get()}) {
    const GUID id = TestId(n++);
    ASSERT_EQ(attribute->SetMCIDID(&id), S_OK);
    ComPtr<IAttribute> found;
    ASSERT_EQ(index->FindObject(&id, IID_IAttribute, found.PutVoid()), S_OK);
    EXPECT_EQ(found.Get(), attribute);
  }
  ComPtr<IPackage> notAPackage;
  const GUID id = TestId(10);
  // TestId(10) is the listed attribute. The object is found and then lacks the interface, which
  // gives E_NOINTERFACE; an id that no record has gives kAbsent, as in the next line.
  EXPECT_EQ(index->FindObject(&id, IID_IPackage, notAPackage.PutVoid()), E_NOINTERFACE);
  EXPECT_EQ(index->FindObjectEx(4242, IID_IAttribute, notAPackage.PutVoid()), kAbsent);
  EXPECT_EQ(index->FindObject(nullptr, IID_IAttribute, notAPackage.PutVoid()), E_INVALIDARG);
  EXPECT_EQ(index->FindObject(&id, IID_IAttribute, nullptr), E_INVALIDARG);
  EXPECT_EQ(index->EnumAttributes(IID_IAttributeEnum, nullptr), E_INVALIDARG);
  EXPECT_EQ(index->QueryDatabase(IID_IHSDataBase, nullptr), E_INVALIDARG);
}

TEST(MCIndex, RootRecordIsFoundButHasNoObject) {
  auto index = NewIndex();
  ComPtr<IUnknown> object;
  EXPECT_EQ(index->FindObject(&MCIDX_PACKAGES, IID_IUnknown, object.PutVoid()), kAbsent);
  // Record 1 is the attributes' root list. It exists in the database, but a record without an
  // object behind it is answered like one that does not exist.
  EXPECT_EQ(index->FindObjectEx(1, IID_IUnknown, object.PutVoid()), kAbsent);
}

TEST(MCIndex, StreamRoundTripKeepsRecordsAndLists) {
  auto index = FilledIndex();
  const Saved saved = StreamSave(index.Get());
  ASSERT_EQ(saved.hr, S_OK);
  ComPtr<IStreamableFactory> factory;
  ASSERT_EQ(GetLocalClassObject(CLSID_CMCIndex, IID_IStreamableFactory, factory.PutVoid()), S_OK);
  ReaderStream in(saved.bytes);
  ComPtr<IMCIndex> loaded;
  // The stream was saved without a class id, so the reader has to know the class and go to its
  // factory. The class id test below covers the form that names its own class.
  ASSERT_EQ(factory->CreateFromStream(in.In(), IID_IMCIndex, loaded.PutVoid()), S_OK);
  EXPECT_EQ(RootIds(loaded.Get()), RootIds(index.Get()));
  // Equal ids are the point here: objects refer to each other by record, so a load that numbered
  // the records anew would not pass even with the same objects in the same order.
  EXPECT_EQ(AllListed(loaded.Get()), AllListed(index.Get()));
  // No record was added on the way: the stored form is the same.
  EXPECT_EQ(Hex(StreamSave(loaded.Get()).bytes), Hex(saved.bytes));
  const GUID packageId = TestId(1);
  ComPtr<IPackage> package;
  EXPECT_EQ(loaded->FindObject(&packageId, IID_IPackage, package.PutVoid()), S_OK);
}

TEST(MCIndex, NodeRoundTripKeepsRecordsAndLists) {
  auto index = FilledIndex();
  auto node = NewNode();
  ASSERT_EQ(NodeSave(index.Get(), node.Get()), S_OK);
  // The index keeps its database under key 1 of the node. A node without that child cannot be
  // loaded, as FailedLoadLeavesNoDataBase checks.
  EXPECT_TRUE(HasChild(node.Get(), 1));
  ComPtr<IMCIndex> loaded;
  ASSERT_EQ(Factory()->CreateFromNode(node.Get(), IID_IMCIndex, loaded.PutVoid()), S_OK);
  EXPECT_EQ(RootIds(loaded.Get()), RootIds(index.Get()));
  EXPECT_EQ(AllListed(loaded.Get()), AllListed(index.Get()));
  EXPECT_EQ(Hex(StreamSave(loaded.Get()).bytes), Hex(StreamSave(index.Get()).bytes));
}

TEST(MCIndex, SavedWithClassIdComesBackThroughTheRegistry) {
  auto index = FilledIndex();
  auto node = NewNode();
  ASSERT_EQ(NodeSave(index.Get(), node.Get(), true), S_OK);
  CLSID clsid{};
  ASSERT_EQ(ReadNodeClassId(node.Get(), &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_CMCIndex));
  ComPtr<IMCIndex> fromNode;
  // Nothing here names the class: the loader takes it from the id stored in the node. ReadObject
  // does the same below with the id that the stream carries.
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IMCIndex, fromNode.PutVoid()), S_OK);
  EXPECT_EQ(AllListed(fromNode.Get()), AllListed(index.Get()));

  const Saved saved = StreamSave(index.Get(), true);
  ASSERT_EQ(saved.hr, S_OK);
  ReaderStream in(saved.bytes);
  ComPtr<IMCIndex> fromStream;
  ASSERT_EQ(in.In()->ReadObject(IID_IMCIndex, fromStream.PutVoid()), S_OK);
  EXPECT_EQ(AllListed(fromStream.Get()), AllListed(index.Get()));
}

// Saving with the class id into a node that already holds children (of an
// earlier save of something else) leaves only the index's own.
TEST(MCIndex, SaveWithClassIdClearsTheNodeFirst) {
  auto index = FilledIndex();
  auto node = NewNode();
  // Keys 5 and -6 are not among those the index writes, so only clearing removes them. Key 1 is
  // where the database goes and holds a plain number here, which the save has to replace.
  ASSERT_EQ(IWHSNodePtr(node.Get()).SetU32(5, 7).SetU32(-6, 8).SetU32(1, 9).Result(), S_OK);
  ASSERT_EQ(NodeSave(index.Get(), node.Get(), true), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 5));
  EXPECT_FALSE(HasChild(node.Get(), -6));
  LONG children = 0;
  ASSERT_EQ(node->GetChildCount(&children), S_OK);
  EXPECT_EQ(children, 5);  // the database under key 1 and the class id under -2 to -5
  ComPtr<IMCIndex> loaded;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IMCIndex, loaded.PutVoid()), S_OK);
  EXPECT_EQ(AllListed(loaded.Get()), AllListed(index.Get()));
}

TEST(MCIndex, DataBaseLackingOneRootRecordGetsThatOneOnly) {
  // Seven root records (no packages' list); the attributes' list links an
  // attribute.
  auto database = NewDataBase();
  std::vector<DWORD> before;
  for (const GUID* root : kRootsInIdOrder) {
    // Comparing addresses is enough because the table holds pointers to these same GUID objects.
    if (root == &MCIDX_PACKAGES) continue;
    ComPtr<IHSDataBaseRecord> record;
    ASSERT_EQ(database->CreateRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
    ASSERT_EQ(record->SetMCIDID(root), S_OK);
  }
  auto attribute = NewObjectIn<IAttribute>(database.Get(), CLSID_CAttribute);
  ComPtr<IHSDataBaseRecord> attributes;
  ASSERT_EQ(database->GetObjectByMCIDID(&MCIDX_ATTRIBUTES, IID_IHSDataBaseRecord, attributes.PutVoid()), S_OK);
  ASSERT_EQ(attributes->SetLinkObject(nullptr, attribute.Get(), 0), S_OK);
  // The seven root records took ids 1 to 7 and the attribute the next one. The missing root can
  // therefore only become record 9.
  ASSERT_EQ(IdOf(attribute.Get()), 8u);

  auto node = NewNode();
  // The node gets the bare database, without an index having saved it. This is the way to hand the
  // factory a database that lacks a root record.
  ASSERT_EQ(StoreObjectValue(node.Get(), database.Get()), S_OK);
  ComPtr<IMCIndex> index;
  ASSERT_EQ(Factory()->CreateOnNode(node.Get(), IID_IMCIndex, index.PutVoid()), S_OK);
  // In table order the first four roots keep 1 to 4, the packages' list is the new record 9, and
  // the files, schedules and schedule sets keep 5, 6 and 7. Existing records are not renumbered,
  // so the link to attribute 8 still holds.
  EXPECT_EQ(RootIds(index.Get()), (std::vector<DWORD>{1, 2, 3, 4, 9, 5, 6, 7}));
  EXPECT_EQ(Listed(index.Get(), &IMCIndex::EnumAttributes), std::vector<DWORD>{8});
  EXPECT_TRUE(Listed(index.Get(), &IMCIndex::EnumPackages).empty());

  // Opened again, nothing more is made.
  const Bytes stored = StreamSave(index.Get()).bytes;
  ComPtr<IMCIndex> again;
  ASSERT_EQ(Factory()->CreateOnNodeEx(node.Get(), IID_IMCIndex, again.PutVoid()), S_OK);
  EXPECT_EQ(Hex(StreamSave(again.Get()).bytes), Hex(stored));
}

TEST(MCIndex, FailedLoadLeavesNoDataBase) {
  // Starts from a filled index, so the checks below show that a failed load also gives up the
  // database the index had before, rather than falling back to it.
  auto index = FilledIndex();
  Bytes cut = LoadHex("empty_index.hex");
  cut.resize(cut.size() - 20);
  EXPECT_TRUE(FAILED(StreamLoad(index.Get(), cut)));

  ComPtr<IUnknown> object;
  // Without a database this call answers kAbsent, while the finders, enumerators, creators and the
  // save answer E_UNEXPECTED. Callers that tell the two apart depend on the difference.
  EXPECT_EQ(index->QueryDatabase(IID_IHSDataBase, object.PutVoid()), kAbsent);
  EXPECT_EQ(index->EnumPackages(IID_IPackageEnum, object.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(index->EnumAttributes(IID_IAttributeEnum, object.PutVoid()), E_UNEXPECTED);
  const GUID id = TestId(1);
  EXPECT_EQ(index->FindObject(&id, IID_IUnknown, object.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(index->FindObjectEx(1, IID_IUnknown, object.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(index->CreatePackage(IID_IUnknown, object.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(object.Get(), nullptr);
  EXPECT_EQ(StreamSave(index.Get()).hr, E_UNEXPECTED);
  // The out pointer is cleared, as on every failure.
  void* stale = &object;
  // The object pointer above was null all along and could not show any clearing. A pointer that
  // starts with some other value can.
  EXPECT_EQ(index->EnumComponents(IID_IUnknown, &stale), E_UNEXPECTED);
  EXPECT_EQ(stale, nullptr);
  stale = &object;
  EXPECT_EQ(index->QueryDatabase(IID_IUnknown, &stale), kAbsent);
  EXPECT_EQ(stale, nullptr);

  // A node without child 1 fails the same way; a good load opens it again.
  auto empty = NewNode();
  EXPECT_TRUE(FAILED(NodeLoad(index.Get(), empty.Get())));
  EXPECT_EQ(index->QueryDatabase(IID_IHSDataBase, object.PutVoid()), kAbsent);
  // The same index object is used again: a failed load leaves it without a database but still able
  // to take a good one.
  ASSERT_EQ(StreamLoad(index.Get(), LoadHex("empty_index.hex")), S_OK);
  EXPECT_EQ(RootIds(index.Get()), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(MCIndex, NullArgumentsOfTheStoredForms) {
  auto index = NewIndex();
  ExpectStoredFormsRefuseNull(index.Get());
  // A refused load argument keeps the index open.
  EXPECT_EQ(RootIds(index.Get()).size(), 8u);
  ComPtr<IUnknown> database;
  // This is the contrast to a load that fails halfway: a null argument is refused before the
  // present database is given up.
  EXPECT_EQ(index->QueryDatabase(IID_IHSDataBase, database.PutVoid()), S_OK);
}

TEST(MCIndex, GoldenEmptyIndex) {
  const Bytes golden = LoadHex("empty_index.hex");
  // The bytes are the same for every new index although each starts its GUID chain from its own
  // random bytes, so the chain's state is not part of the stored form. A change in the order of
  // the root records or in their form shows here.
  EXPECT_EQ(Hex(StreamSave(NewIndex().Get()).bytes), Hex(golden));
  // Read back, it keeps its eight records and makes no others.
  auto read = NewIndex();
  // The target already has eight root records of its own. The load replaces them, so the ids are 1
  // to 8 again and do not go on from 9.
  ASSERT_EQ(StreamLoad(read.Get(), golden), S_OK);
  EXPECT_EQ(RootIds(read.Get()), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

TEST(MCIndexFactory, InterfacesAndPlainSlots) {
  auto factory = Factory();
  for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory, &IID_IHSStorableFactory, &IID_IMCIndexFactory}) {
    ComPtr<IUnknown> same;
    ASSERT_EQ(factory->QueryInterface(*iid, same.PutVoid()), S_OK);
    EXPECT_EQ(static_cast<void*>(same.Get()), static_cast<void*>(factory.Get()));
  }
  ComPtr<IStreamableFactory> second;
  ASSERT_EQ(factory->QueryInterface(IID_IStreamableFactory, second.PutVoid()), S_OK);
  // The streamable factory is a separate interface pointer, so code must get it through
  // QueryInterface. Casting the factory pointer would give the wrong address.
  EXPECT_NE(static_cast<void*>(second.Get()), static_cast<void*>(factory.Get()));
  EXPECT_EQ(factory->LockServer(TRUE), E_NOTIMPL);
  EXPECT_EQ(factory->CreateFromNode(NewNode().Get(), IID_IMCIndex, nullptr), E_INVALIDARG);
  EXPECT_EQ(factory->CreateOnNode(NewNode().Get(), IID_IMCIndex, nullptr), E_INVALIDARG);
  EXPECT_EQ(factory->CreateEmpty(nullptr, IID_IMCIndex, nullptr), E_INVALIDARG);
  EXPECT_EQ(second->CreateFromStream(nullptr, IID_IMCIndex, nullptr), E_INVALIDARG);
}

TEST(MCIndexFactory, OuterObjectIsNotLookedAt) {
  auto outer = NewIndex();
  ComPtr<IMCIndex> index;
  // A COM class that refuses aggregation would answer CLASS_E_NOAGGREGATION to an outer object.
  // This one ignores the argument and makes a stand-alone index, which the identity check at the
  // end confirms.
  ASSERT_EQ(Factory()->CreateInstance(outer.Get(), IID_IMCIndex, index.PutVoid()), S_OK);
  EXPECT_NE(index.Get(), outer.Get());
  EXPECT_EQ(RootIds(index.Get()).size(), 8u);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(index->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(index.Get()));
}

TEST(MCIndexFactory, NodeConstructors) {
  auto factory = Factory();
  // CreateEmpty leaves the node alone, even one holding a database.
  auto filled = FilledIndex();
  auto node = NewNode();
  ASSERT_EQ(StoreObjectValue(node.Get(), DataBaseOf(filled.Get()).Get()), S_OK);
  ComPtr<IMCIndex> empty;
  ASSERT_EQ(factory->CreateEmpty(node.Get(), IID_IMCIndex, empty.PutVoid()), S_OK);
  // The node holds a filled database, yet the result equals the empty stored index. CreateEmpty
  // must therefore not load from the node, and the next call shows that it accepts a null one.
  EXPECT_EQ(Hex(StreamSave(empty.Get()).bytes), Hex(LoadHex("empty_index.hex")));
  ASSERT_EQ(factory->CreateEmpty(nullptr, IID_IMCIndex, empty.PutVoid()), S_OK);
  // The node forms open the database the node holds.
  ComPtr<IMCIndex> onNode;
  // Unlike CreateEmpty, this form needs a node that holds a database. An empty node or a null one
  // makes it fail, as the last checks show.
  ASSERT_EQ(factory->CreateOnNodeEx(node.Get(), IID_IMCIndex, onNode.PutVoid()), S_OK);
  EXPECT_EQ(AllListed(onNode.Get()), AllListed(filled.Get()));
  EXPECT_EQ(Hex(StreamSave(onNode.Get()).bytes), Hex(StreamSave(filled.Get()).bytes));
  // A node without a database: the constructor's failure, no object.
  ComPtr<IMCIndex> none;
  EXPECT_TRUE(FAILED(factory->CreateOnNode(NewNode().Get(), IID_IMCIndex, none.PutVoid())));
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_TRUE(FAILED(factory->CreateOnNodeEx(nullptr, IID_IMCIndex, none.PutVoid())));
  EXPECT_EQ(none.Get(), nullptr);
}

TEST(MCIndexFactory, CreateFromDamagedStreamHandsOutNothing) {
  ComPtr<IStreamableFactory> factory;
  ASSERT_EQ(GetLocalClassObject(CLSID_CMCIndex, IID_IStreamableFactory, factory.PutVoid()), S_OK);
  Bytes cut = LoadHex("empty_index.hex");
  cut.resize(40);
  ReaderStream in(cut);
  ComPtr<IMCIndex> index;
  // A failed load into an existing index leaves the caller with an index without a database. Here
  // the caller had none before, so the half-made one must not get out.
  EXPECT_TRUE(FAILED(factory->CreateFromStream(in.In(), IID_IMCIndex, index.PutVoid())));
  EXPECT_EQ(index.Get(), nullptr);
}

TEST(MCIndexGuid, TwoCallsDiffer) {
  auto index = NewIndex();
  GUID first{}, second{};
  ASSERT_EQ(index->GenerateGUID(&first), S_OK);
  ASSERT_EQ(index->GenerateGUID(&second), S_OK);
  EXPECT_FALSE(IsEqualGUID(first, second));
  EXPECT_EQ(index->GenerateGUID(nullptr), E_INVALIDARG);
}

// Uses the real random source, so the two chains differ by their start and not by the number of
// calls made.
TEST(MCIndexGuid, TwoFreshIndexesStartDifferentChains) {
  GUID a{}, b{};
  ASSERT_EQ(NewIndex()->GenerateGUID(&a), S_OK);
  ASSERT_EQ(NewIndex()->GenerateGUID(&b), S_OK);
  EXPECT_FALSE(IsEqualGUID(a, b));
}

TEST(MCIndexGuid, ChainFromZeroStateFollowsTheDigestRule) {
  HRESULT hr = E_FAIL;
  // Made directly because the setter for the state belongs to the class and not to IMCIndex. The
  // constructor reports through hr, which has to be checked before the object is used.
  auto index = ComPtr<CMCIndex>::Adopt(new CMCIndex(&hr));
  ASSERT_EQ(hr, S_OK);
  const BYTE zero[16] = {};
  // The rule checked from here: each GUID is the MD5 of the state followed by the generator text,
  // and the state then becomes the MD5 of the state alone. With 16 zero bytes the first GUID
  // hashes those bytes and the text, the second hashes MD5 of the zeros and the text.
  index->SetGeneratorStateForTesting(zero);
  GUID first{}, second{};
  ASSERT_EQ(index->GenerateGUID(&first), S_OK);
  ASSERT_EQ(index->GenerateGUID(&second), S_OK);

  // printf '\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000Veltra Multi CID Index GUID Generator' | md5sum
  const Bytes zeroState(16, 0);
  EXPECT_EQ(Hex(BytesOf(first)), Hex(Md5sumOf(PrintfOf(Plus(zeroState, CMCIndex::kGeneratorText)))));
  // The state moved on to the MD5 of the 16 zero bytes.
  const Bytes nextState = Md5sumOf(PrintfOf(zeroState));
  EXPECT_EQ(Hex(BytesOf(second)), Hex(Md5sumOf(PrintfOf(Plus(nextState, CMCIndex::kGeneratorText)))));
}

TEST(MCIndexGuid, SameStartSameChain) {
  // Has to stand before both indexes: the random bytes are drawn when an index is made, and
  // replacing the source later would not change a chain already started.
  RandomSourceScope fixed(SetAllRandom);
  auto a = NewIndex();
  auto b = NewIndex();
  // Goes three steps, so that the way the state moves on is compared and not just the first GUID.
  for (int i = 0; i < 3; ++i) {
    GUID x{}, y{};
    ASSERT_EQ(a->GenerateGUID(&x), S_OK);
    ASSERT_EQ(b->GenerateGUID(&y), S_OK);
    EXPECT_TRUE(IsEqualGUID(x, y)) << i;
  }
}

TEST(MCIndexGuid, WithoutRandomBytesNoIndexIsMade) {
  RandomSourceScope failing(FailRandom);
  // The factory itself draws no random bytes and can still be had. The failure comes when it makes
  // an index, whichever of its constructors is used.
  auto factory = Factory();
  ComPtr<IMCIndex> index;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMCIndex, index.PutVoid()), HRESULT_FROM_WIN32(38));
  EXPECT_EQ(index.Get(), nullptr);
  EXPECT_EQ(factory->CreateEmpty(nullptr, IID_IMCIndex, index.PutVoid()), HRESULT_FROM_WIN32(38));
  EXPECT_EQ(index.Get(), nullptr);
  // The stream is a good one, so the error can only come from the random source. It has to arrive
  // unchanged through the stream factory too.
  ReaderStream in(LoadHex("empty_index.hex"));
  ComPtr<IStreamableFactory> streams;
  ASSERT_EQ(factory->QueryInterface(IID_IStreamableFactory, streams.PutVoid()), S_OK);
  EXPECT_EQ(streams->CreateFromStream(in.In(), IID_IMCIndex, index.PutVoid()), HRESULT_FROM_WIN32(38));
  EXPECT_EQ(index.Get(), nullptr);
}

}  // namespace
