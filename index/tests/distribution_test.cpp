// The distribution: its answers as a new object, its stored forms with the
// lock-failure bits and the version-dependent value, the lock-failure
// records, its copy, its links and the deployment through the engine's
// host.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "index/distribution.h"
#include "index/tests/enginedoubles.h"
#include "index/tests/packageindex.h"
#include "storage/util/relativelocation.h"
#include "storage/vfs.h"

namespace {

const BYTE kChecksum2[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                             0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const BYTE kOtherDigest[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const auto kUnsetArray = GuidToBytes(UNSET_GUID);
const Bytes kUnset(kUnsetArray.begin(), kUnsetArray.end());

ComPtr<IDistribution2> NewDistribution() { return NewObject<IDistribution2>(CLSID_CDistribution); }

WORD ModeOf(IDistribution* distribution) {
  WORD mode = 0xFFFF;
  EXPECT_EQ(distribution->GetMode(&mode), S_OK);
  return mode;
}

DWORD ValueOf(IDistribution2* distribution) {
  DWORD value = 0xFFFFFFFFu;
  EXPECT_EQ(distribution->GetValue(&value), S_OK);
  return value;
}

Bytes Checksum1Of(IDistribution* distribution) {
  const BYTE* value = nullptr;
  distribution->GetChecksum1(&value);
  return value ? Bytes(value, value + 16) : Bytes();
}

// The lock-failure count as the object shows it, from 0 to 3: the third
// failure is the one reported as an error, so the count is 3 less the
// number of further RecordLockFailure calls up to that record (3 when
// none of three calls pushes it).
WORD LockFailuresOf(IDistribution2* distribution) {
  CErrorStack stack;
  stack.AttachThread();
  SetIndexEngineErrorStack(&stack);
  WORD count = 3;
  for (WORD call = 1; call <= 3; ++call) {
    distribution->RecordLockFailure(E_FAIL);
    if (stack.GetAt(stack.GetCount() - 1).type == 1) count = WORD(3 - call);
  }
  SetIndexEngineErrorStack(nullptr);
  stack.DetachThread();
  return count;
}

// A distribution whose stored flags are 0x13: flag 0x01, mode 1, two lock
// failures; checksum2 set and value 3.
ComPtr<IDistribution2> Flags13Value3() {
  auto distribution = NewDistribution();
  CErrorStack stack;  // the two records go nowhere the tests look
  SetIndexEngineErrorStack(&stack);
  distribution->RecordLockFailure(E_FAIL);
  distribution->RecordLockFailure(E_FAIL);
  SetIndexEngineErrorStack(nullptr);
  distribution->SetChecksum2(kChecksum2);
  distribution->SetValue(3);
  return distribution;
}

TEST(Distribution, ANewObjectAnswers) {
  auto distribution = NewDistribution();
  EXPECT_EQ(ModeOf(distribution.Get()), 1);
  EXPECT_EQ(distribution->GetFlag01(), S_OK);
  const BYTE* checksum = nullptr;
  EXPECT_EQ(distribution->GetChecksum1(&checksum), S_FALSE);
  EXPECT_EQ(Bytes(checksum, checksum + 16), kUnset);
  EXPECT_EQ(distribution->GetChecksum2(&checksum), S_FALSE);
  EXPECT_EQ(ValueOf(distribution.Get()), 0u);
  ComPtr<IUnknown> path;
  EXPECT_EQ(distribution->GetObject(IID_IUnknown, path.PutVoid()), kAbsent);
  EXPECT_EQ(distribution->IsPackageCurrent(), S_FALSE);
  EXPECT_EQ(distribution->GetValue(nullptr), E_INVALIDARG);
  DWORD kind = 0;
  const CLSID* clsid = nullptr;
  EXPECT_EQ(distribution->GetKind(&kind), S_OK);
  EXPECT_EQ(kind, 6u);
  EXPECT_EQ(distribution->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(*clsid, CLSID_CDistribution));
}

TEST(Distribution, ModesAndFlag01) {
  struct ModeCase {
    WORD mode;
    HRESULT hr;
    WORD after;
  };
  const ModeCase cases[] = {{2, S_OK, 2}, {0, S_OK, 0}, {1, S_OK, 1}, {3, E_INVALIDARG, 0}, {0xFFFF, E_INVALIDARG, 0}};
  auto distribution = NewDistribution();
  for (const ModeCase& c : cases) {
    distribution->SetMode(2);  // every case starts from another mode
    EXPECT_EQ(distribution->SetMode(c.mode), c.hr) << c.mode;
    EXPECT_EQ(ModeOf(distribution.Get()), c.after) << c.mode;
    EXPECT_EQ(distribution->GetFlag01(), S_OK) << "the mode leaves flag 0x01 alone";
  }
  EXPECT_EQ(distribution->SetFlag01(0), S_OK);
  EXPECT_EQ(distribution->GetFlag01(), S_FALSE);
  EXPECT_EQ(distribution->SetFlag01(0x100), S_OK);
  EXPECT_EQ(distribution->GetFlag01(), S_OK);
}

TEST(Distribution, AnswersItsInterfacesOnly) {
  auto distribution = NewDistribution();
  ComPtr<IUnknown> unknown, one, two, out;
  ASSERT_EQ(distribution->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  ASSERT_EQ(distribution->QueryInterface(IID_IDistribution, one.PutVoid()), S_OK);
  ASSERT_EQ(distribution->QueryInterface(IID_IDistribution2, two.PutVoid()), S_OK);
  EXPECT_EQ(unknown.Get(), one.Get());
  EXPECT_EQ(one.Get(), two.Get());
  for (const IID* iid : {&IID_IHSStorable, &IID_IStreamable, &IID_IIndexObject, &IID_IHSDataBaseObject})
    EXPECT_EQ(distribution->QueryInterface(*iid, out.PutVoid()), S_OK);
  for (const IID* iid : {&IID_IPackage, &IID_IHashable, &IID_IIndexFile})
    EXPECT_EQ(distribution->QueryInterface(*iid, out.PutVoid()), E_NOINTERFACE);
}

TEST(Distribution, ChecksumAddressesShowLaterChanges) {
  auto distribution = NewDistribution();
  const BYTE* held = nullptr;
  distribution->GetChecksum2(&held);
  EXPECT_EQ(distribution->SetChecksum2(kChecksum2), S_OK);
  EXPECT_EQ(Bytes(held, held + 16), Bytes(kChecksum2, kChecksum2 + 16));
  const BYTE* again = nullptr;
  EXPECT_EQ(distribution->GetChecksum2(&again), S_OK);
  EXPECT_EQ(again, held);
  EXPECT_EQ(distribution->GetChecksum1(&again), S_FALSE);  // the other one stays unset

  EXPECT_EQ(distribution->SetChecksum1(kOtherDigest), S_OK);
  EXPECT_EQ(distribution->GetChecksum1(&again), S_OK);
  EXPECT_EQ(distribution->SetObject(LocationObject("\\\\srv\\cid").Get()), S_OK);
  EXPECT_EQ(distribution->GetChecksum1(&again), S_FALSE) << "a new path forgets the deployed digest";
  ComPtr<IRStringData> path;
  EXPECT_EQ(distribution->GetObject(IID_IRStringData, path.PutVoid()), S_OK);
  EXPECT_EQ(distribution->SetObject(nullptr), S_OK);
  EXPECT_EQ(distribution->GetObject(IID_IUnknown, path.PutVoid()), kAbsent);
}

// The lock failures.

TEST(DistributionLockFailures, FourCallsPushInformationInformationErrorInformation) {
  CErrorStack stack;
  ASSERT_TRUE(stack.AttachThread());
  SetIndexEngineErrorStack(&stack);
  auto distribution = NewDistribution();
  const HRESULT given[] = {MakeHr(0x80070020u), MakeHr(0x80070021u), E_ACCESSDENIED, MakeHr(0x80040A01u)};
  for (HRESULT hr : given) EXPECT_EQ(distribution->RecordLockFailure(hr), S_OK);
  ASSERT_EQ(stack.GetCount(), 4u);
  const DWORD types[] = {4, 4, 1, 4};
  const DWORD ids[] = {0xC0000D2Du, 0xC0000D2Du, 0x40000D2Eu, 0xC0000D2Du};
  for (ULONG i = 0; i < 4; ++i) {
    const ErrorRecord& record = stack.GetAt(i);
    EXPECT_EQ(record.hr, given[i]) << i;
    EXPECT_EQ(record.type, types[i]) << i;
    EXPECT_EQ(record.messageId, ids[i]) << i;
    EXPECT_TRUE(record.inserts.empty()) << i;
  }

  EXPECT_EQ(distribution->ResetLockFailures(), S_OK);
  for (int i = 0; i < 3; ++i) distribution->RecordLockFailure(E_FAIL);
  ASSERT_EQ(stack.GetCount(), 7u);
  EXPECT_EQ(stack.GetAt(5).type, 4u);
  EXPECT_EQ(stack.GetAt(6).type, 1u) << "the count starts again after a reset";
  EXPECT_EQ(stack.GetAt(6).messageId, 0x40000D2Eu);
  SetIndexEngineErrorStack(nullptr);
}

TEST(DistributionLockFailures, TheTwoLowBitsSurviveSaveAndLoad) {
  struct CountCase {
    int failures;
    WORD loaded;
    WORD storedBits;
  };
  const CountCase cases[] = {{0, 0, 0x00}, {2, 2, 0x10}, {3, 3, 0x18}, {5, 1, 0x08}};
  for (const CountCase& c : cases) {
    auto distribution = NewDistribution();
    CErrorStack quiet;
    SetIndexEngineErrorStack(&quiet);
    for (int i = 0; i < c.failures; ++i) distribution->RecordLockFailure(E_FAIL);
    SetIndexEngineErrorStack(nullptr);

    auto node = NewNode();
    ASSERT_EQ(NodeSave(distribution.Get(), node.Get()), S_OK);
    WORD flags = 0;
    ASSERT_EQ(GetNodePathValue(node.Get(), HSGetU16(&flags), {12}), S_OK);
    EXPECT_EQ(flags, WORD(0x03 | c.storedBits)) << c.failures;
    auto fromNode = NewDistribution();
    ASSERT_EQ(NodeLoad(fromNode.Get(), node.Get()), S_OK);
    EXPECT_EQ(LockFailuresOf(fromNode.Get()), c.loaded) << c.failures;

    const Saved saved = StreamSave(distribution.Get());
    auto fromStream = NewDistribution();
    ASSERT_EQ(StreamLoad(fromStream.Get(), saved.bytes), S_OK);
    EXPECT_EQ(LockFailuresOf(fromStream.Get()), c.loaded) << c.failures;
  }
}

// The node form.

TEST(DistributionNode, ChildrenPresentAndAbsent) {
  auto empty = NewDistribution();
  auto node = NewNode();
  ASSERT_EQ(NodeSave(empty.Get(), node.Get()), S_OK);
  EXPECT_TRUE(HasChild(node.Get(), 12)) << "the flags are always written";
  for (LONG key : {11, 13, 14, 15}) EXPECT_FALSE(HasChild(node.Get(), key)) << key;

  auto full = NewDistribution();
  full->SetObject(LocationObject("\\\\srv\\cid").Get());
  full->SetChecksum2(kChecksum2);
  full->SetChecksum1(kOtherDigest);
  full->SetValue(0x01020304);
  full->SetMode(2);
  full->SetFlag01(0);
  full->SetName(TextObject("CID one").Get());
  ASSERT_EQ(NodeSave(full.Get(), node.Get()), S_OK);
  for (LONG key : {11, 12, 13, 14, 15, 1}) EXPECT_TRUE(HasChild(node.Get(), key)) << key;
  DWORD parts[4] = {};
  for (LONG i = 0; i < 4; ++i)
    ASSERT_EQ(GetNodePathValue(node.Get(), HSGetU32(&parts[i]), {13, -2 - i}), S_OK) << i;
  EXPECT_EQ(parts[0], 0x76543210u) << "checksum2 in the class-id form";

  auto read = NewDistribution();
  ASSERT_EQ(NodeLoad(read.Get(), node.Get()), S_OK);
  EXPECT_EQ(ModeOf(read.Get()), 2);
  EXPECT_EQ(read->GetFlag01(), S_FALSE);
  EXPECT_EQ(ValueOf(read.Get()), 0x01020304u);
  EXPECT_EQ(Checksum1Of(read.Get()), Bytes(kOtherDigest, kOtherDigest + 16));
  const BYTE* checksum2 = nullptr;
  EXPECT_EQ(read->GetChecksum2(&checksum2), S_OK);
  EXPECT_EQ(Bytes(checksum2, checksum2 + 16), Bytes(kChecksum2, kChecksum2 + 16));
  ComPtr<IRStringData> path;
  EXPECT_EQ(read->GetObject(IID_IRStringData, path.PutVoid()), S_OK);
  ComPtr<IUnknown> name;
  EXPECT_EQ(read->GetName(IID_IUnknown, name.PutVoid()), S_OK);

  // Saving the empty one again removes what the full one wrote.
  ASSERT_EQ(NodeSave(empty.Get(), node.Get()), S_OK);
  for (LONG key : {11, 13, 14, 15}) EXPECT_FALSE(HasChild(node.Get(), key)) << key;
}

TEST(DistributionNode, MissingChildrenLoadTheDefaultsAndKeepTheChecksums) {
  auto distribution = NewDistribution();
  distribution->SetObject(LocationObject("\\\\srv\\cid").Get());
  distribution->SetChecksum1(kOtherDigest);
  distribution->SetMode(0);
  distribution->SetValue(9);
  auto node = NewNode();
  ASSERT_EQ(NodeLoad(distribution.Get(), node.Get()), S_OK);
  ComPtr<IUnknown> path;
  EXPECT_EQ(distribution->GetObject(IID_IUnknown, path.PutVoid()), kAbsent);
  EXPECT_EQ(ModeOf(distribution.Get()), 1);
  EXPECT_EQ(distribution->GetFlag01(), S_OK);
  EXPECT_EQ(ValueOf(distribution.Get()), 0u);
  EXPECT_EQ(Checksum1Of(distribution.Get()), Bytes(kOtherDigest, kOtherDigest + 16));

  // A flags child of the wrong type counts as missing.
  ASSERT_EQ(SetNodePathValue(node.Get(), HSSetU32(0), {12}), S_OK);
  distribution->SetMode(2);
  ASSERT_EQ(NodeLoad(distribution.Get(), node.Get()), S_OK);
  EXPECT_EQ(ModeOf(distribution.Get()), 1);
}

TEST(DistributionNode, NullNodesAndStreamsAreRefused) {
  auto distribution = NewDistribution();
  distribution->SetObject(LocationObject("\\\\srv\\cid").Get());
  ComPtr<IHSStorable> storable;
  ComPtr<IStreamable> streamable;
  ASSERT_EQ(distribution->QueryInterface(IID_IHSStorable, storable.PutVoid()), S_OK);
  ASSERT_EQ(distribution->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  EXPECT_EQ(storable->Load(static_cast<IRHSNode*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(storable->Save(static_cast<IWHSNode*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(storable->SaveWithClassId(static_cast<IWHSNode*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(streamable->Save(nullptr), E_INVALIDARG);
  EXPECT_EQ(streamable->SaveWithClassId(static_cast<IoutStream*>(nullptr)), E_INVALIDARG);
  ComPtr<IUnknown> path;
  EXPECT_EQ(distribution->GetObject(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(streamable->Load(nullptr), E_INVALIDARG);
  EXPECT_EQ(distribution->GetObject(IID_IUnknown, path.PutVoid()), kAbsent) << "released also for a null stream";
}

TEST(DistributionNode, TheFactoryMakesDistributionsFromNodesWithTheirClassId) {
  auto node = NewNode();
  ASSERT_EQ(NodeSave(Flags13Value3().Get(), node.Get(), true), S_OK);
  ComPtr<IDistribution2> made;
  ASSERT_EQ(CreateObjectFromNode(node.Get(), IID_IDistribution2, made.PutVoid()), S_OK);
  EXPECT_EQ(ValueOf(made.Get()), 3u);
  EXPECT_EQ(LockFailuresOf(made.Get()), 2);
}

// The stream form.

TEST(DistributionStream, GoldenFormsOfBothVersions) {
  struct VersionCase {
    const char* fixture;
    const GUID* format;
    DWORD value;
  };
  const VersionCase versions[] = {{"distribution_v1.hex", &FORMAT_ID_DATABASE_V1, 0},
                                  {"distribution_v2.hex", &FORMAT_ID_DATABASE_V2, 3}};
  for (const VersionCase& v : versions) {
    const Bytes golden = LoadHex(v.fixture);
    FormatWriter writer(v.format);
    ComPtr<IStreamable> streamable;
    ASSERT_EQ(Flags13Value3()->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
    EXPECT_TRUE(SUCCEEDED(streamable->Save(writer.Out()))) << v.fixture;
    EXPECT_EQ(Hex(writer.Written()), Hex(golden)) << v.fixture;

    ReaderStream in(golden);
    in.stream->SetFormatId(*v.format);
    auto read = NewDistribution();
    read->SetValue(99);
    ComPtr<IStreamable> readable;
    ASSERT_EQ(read->QueryInterface(IID_IStreamable, readable.PutVoid()), S_OK);
    EXPECT_EQ(readable->Load(in.In()), S_OK) << v.fixture;
    EXPECT_EQ(ValueOf(read.Get()), v.value) << v.fixture;
    EXPECT_EQ(ModeOf(read.Get()), 1) << v.fixture;
    EXPECT_EQ(read->GetFlag01(), S_OK) << v.fixture;
    const BYTE* checksum = nullptr;
    EXPECT_EQ(read->GetChecksum2(&checksum), S_OK) << v.fixture;
    EXPECT_EQ(Bytes(checksum, checksum + 16), Bytes(kChecksum2, kChecksum2 + 16)) << v.fixture;
    EXPECT_EQ(read->GetChecksum1(&checksum), S_FALSE) << v.fixture;
    EXPECT_EQ(LockFailuresOf(read.Get()), 2) << v.fixture;
  }
}

TEST(DistributionStream, AStreamWithoutFormatIdIsVersionTwoOnBothSides) {
  const Saved saved = StreamSave(Flags13Value3().Get());  // a memory buffer answers no id
  EXPECT_EQ(Hex(saved.bytes), Hex(LoadHex("distribution_v2.hex")));
  auto read = NewDistribution();
  ASSERT_EQ(StreamLoad(read.Get(), saved.bytes), S_OK);  // a byte-reader stream without an id
  EXPECT_EQ(ValueOf(read.Get()), 3u);
  auto buffer = BufferOf(saved.bytes);
  auto again = NewDistribution();
  ComPtr<IStreamable> streamable;
  ASSERT_EQ(again->QueryInterface(IID_IStreamable, streamable.PutVoid()), S_OK);
  ASSERT_EQ(streamable->Load(buffer.Get()), S_OK);
  EXPECT_EQ(ValueOf(again.Get()), 3u);
}

TEST(DistributionStream, AShortStreamFailsAndKeepsWhatWasRead) {
  Bytes bytes = LoadHex("distribution_v2.hex");
  bytes.resize(16 * 3 + 2 + 2);  // the flags, then half the value
  auto read = NewDistribution();
  read->SetMode(0);
  read->SetValue(8);
  EXPECT_TRUE(FAILED(StreamLoad(read.Get(), bytes)));
  const BYTE* checksum = nullptr;
  EXPECT_EQ(read->GetChecksum2(&checksum), S_OK);
  EXPECT_EQ(ModeOf(read.Get()), 1) << "the flags were read";
  EXPECT_EQ(ValueOf(read.Get()), 0u);
}

TEST(DistributionStream, RoundTripWithAPathAndClassId) {
  auto distribution = Flags13Value3();
  distribution->SetObject(LocationObject("\\\\srv\\cid").Get());
  distribution->SetChecksum1(kOtherDigest);
  const Saved saved = StreamSave(distribution.Get(), true);
  ASSERT_TRUE(SUCCEEDED(saved.hr));
  auto buffer = BufferOf(saved.bytes);
  ComPtr<IDistribution2> read;
  ASSERT_EQ(buffer->ReadObject(IID_IDistribution2, read.PutVoid()), S_OK);
  EXPECT_EQ(Checksum1Of(read.Get()), Bytes(kOtherDigest, kOtherDigest + 16));
  ComPtr<IRStringData> path;
  EXPECT_EQ(read->GetObject(IID_IRStringData, path.PutVoid()), S_OK);
  EXPECT_EQ(Hex(StreamSave(read.Get(), true).bytes), Hex(saved.bytes));
}

// The copy.

TEST(DistributionCopy, TakesPathFlagsModeChecksumsAndValueButNotLinksOrLockFailures) {
  TestIndex index;
  auto package = index.Package(1);
  auto source = NewObjectIn<IDistribution2>(index.DataBase(), CLSID_CDistribution);
  auto target = NewObjectIn<IDistribution2>(index.DataBase(), CLSID_CDistribution);
  ASSERT_EQ(source->SetPackage(package.Get()), S_OK);
  auto path = LocationObject("\\\\srv\\cid");
  source->SetObject(path.Get());
  source->SetFlag01(0);
  source->SetMode(2);
  source->SetChecksum2(kChecksum2);
  source->SetChecksum1(kOtherDigest);
  source->SetValue(17);
  CErrorStack quiet;
  SetIndexEngineErrorStack(&quiet);
  source->RecordLockFailure(E_FAIL);
  source->RecordLockFailure(E_FAIL);
  SetIndexEngineErrorStack(nullptr);

  EXPECT_EQ(target->CopyFrom(TRUE, source.Get()), S_OK);
  ComPtr<IUnknown> held;
  ASSERT_EQ(target->GetObject(IID_IUnknown, held.PutVoid()), S_OK);
  EXPECT_EQ(held.Get(), Identity(path.Get())) << "the path is shared";
  EXPECT_EQ(target->GetFlag01(), S_FALSE);
  EXPECT_EQ(ModeOf(target.Get()), 2);
  EXPECT_EQ(Checksum1Of(target.Get()), Bytes(kOtherDigest, kOtherDigest + 16));
  EXPECT_EQ(ValueOf(target.Get()), 17u);
  EXPECT_EQ(target->GetPackage(IID_IUnknown, held.PutVoid()), kAbsent);
  EXPECT_EQ(LockFailuresOf(target.Get()), 0);
}

TEST(DistributionCopy, ASourceWithoutPathOrChecksumsKeepsThisObjects) {
  auto target = NewDistribution();
  auto path = LocationObject("\\\\srv\\own");
  target->SetObject(path.Get());
  target->SetChecksum1(kOtherDigest);
  target->SetChecksum2(kChecksum2);
  EXPECT_EQ(target->CopyFrom(FALSE, NewDistribution().Get()), S_OK);
  ComPtr<IUnknown> held;
  ASSERT_EQ(target->GetObject(IID_IUnknown, held.PutVoid()), S_OK);
  EXPECT_EQ(held.Get(), Identity(path.Get()));
  EXPECT_EQ(Checksum1Of(target.Get()), Bytes(kOtherDigest, kOtherDigest + 16));
  const BYTE* checksum2 = nullptr;
  EXPECT_EQ(target->GetChecksum2(&checksum2), S_OK);

  // A source with a path but no checksum1 leaves checksum1 unset.
  auto source = NewDistribution();
  source->SetObject(LocationObject("\\\\srv\\new").Get());
  EXPECT_EQ(target->CopyFrom(FALSE, source.Get()), S_OK);
  EXPECT_EQ(target->GetChecksum1(&checksum2), S_FALSE);

  EXPECT_EQ(target->CopyFrom(FALSE, nullptr), E_INVALIDARG);
  EXPECT_EQ(target->CopyFrom(FALSE, NewObject<IPackage>(CLSID_CPackage).Get()), E_NOINTERFACE);
}

// The links and schedules.

TEST(DistributionLinks, PackageAndSchedulesSetNeedARecord) {
  auto unbound = NewDistribution();
  auto package = NewObject<IPackage>(CLSID_CPackage);
  ComPtr<IUnknown> out;
  BOOL has = 7;
  EXPECT_EQ(unbound->SetPackage(nullptr), E_INVALIDARG);
  EXPECT_EQ(unbound->SetSchedulesSet(nullptr), E_INVALIDARG);
  EXPECT_EQ(unbound->SetPackage(package.Get()), E_UNEXPECTED);
  EXPECT_EQ(unbound->SetSchedulesSet(package.Get()), E_UNEXPECTED);
  EXPECT_EQ(unbound->GetPackage(IID_IUnknown, out.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(unbound->GetSchedulesSet(IID_IUnknown, out.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(unbound->HasSchedules(&has), E_UNEXPECTED);
  EXPECT_EQ(has, 7) << "not written";
  unbound->SetChecksum1(kOtherDigest);
  EXPECT_EQ(unbound->IsPackageCurrent(), E_UNEXPECTED);
}

TEST(DistributionLinks, SettingAPackageReplacesTheLink) {
  TestIndex index;
  auto first = index.Package(1), second = index.Package(2);
  auto distribution = NewObjectIn<IDistribution2>(index.DataBase(), CLSID_CDistribution);
  ComPtr<IPackage> linked;
  EXPECT_EQ(distribution->GetPackage(IID_IPackage, linked.PutVoid()), kAbsent);
  ASSERT_EQ(distribution->SetPackage(first.Get()), S_OK);
  ASSERT_EQ(distribution->SetPackage(second.Get()), S_OK);
  ASSERT_EQ(distribution->GetPackage(IID_IPackage, linked.PutVoid()), S_OK);
  EXPECT_EQ(Identity(linked.Get()), Identity(second.Get()));
  EXPECT_EQ(distribution->SetPackage(NewObject<IPackage>(CLSID_CPackage).Get()), E_UNEXPECTED)
      << "a package without a record";
}

TEST(DistributionLinks, HasSchedulesTellsWhetherJobIdsWerePublished) {
  struct JobCase {
    std::vector<DWORD> ids;
    bool linked;
    HRESULT hr;
    BOOL result;
  };
  const JobCase cases[] = {{{}, false, kAbsent, 7}, {{}, true, S_FALSE, FALSE}, {{42}, true, S_OK, TRUE},
                           {{5, 9}, true, S_OK, TRUE}};
  for (const JobCase& c : cases) {
    TestIndex index;
    auto distribution = NewObjectIn<IDistribution2>(index.DataBase(), CLSID_CDistribution);
    auto set = NewObjectIn<IIndexSchedulesSet>(index.DataBase(), CLSID_CIndexSchedulesSet);
    auto ids = NewObject<IU32Array>(CLSID_CU32Array);
    for (DWORD id : c.ids) ids->Add(id, nullptr);
    ASSERT_EQ(set->SetJobIds(ids.Get()), S_OK);
    if (c.linked) {
      ASSERT_EQ(distribution->SetSchedulesSet(set.Get()), S_OK);
    }
    BOOL result = 7;
    EXPECT_EQ(distribution->HasSchedules(&result), c.hr) << c.ids.size();
    EXPECT_EQ(result, c.result) << c.ids.size();
  }
}

// The deployment.

// A CID file system that gives "C:\Lib" followed by the locator's text as
// native path, and records the locators it was asked about.
class CTestCidVfs final : public IWVFS, public CObjectBase {
 public:
  explicit CTestCidVfs(bool writable) : writable_(writable) {}

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRVFS)) return static_cast<IRVFS*>(this);
    if (writable_ && IsEqualIID(riid, IID_IWVFS)) return static_cast<IWVFS*>(this);
    return nullptr;
  }

  HRESULT Connect() override { return S_OK; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT OpenRead(REFIID, IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT OpenDirectory(REFIID, IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) override {
    locator->AddRef();
    IRStringDataPtr text(locator);
    const CMBCSString given = text.ToMBCSString();
    asked.emplace_back(given.GetBuffer() ? given.GetBuffer() : "");
    if (FAILED(nativeResult)) return nativeResult;
    IRStringDataPtr native(("C:\\Lib" + asked.back()).c_str());
    return native.Get()->QueryInterface(riid, reinterpret_cast<void**>(result));
  }
  HRESULT OpenWrite(REFIID, IUnknown*, BOOL, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT Delete(REFIID, IUnknown*) override { return E_NOTIMPL; }
  HRESULT CreateDirectory(REFIID, IUnknown*) override { return E_NOTIMPL; }
  HRESULT RemoveDirectory(REFIID, IUnknown*) override { return E_NOTIMPL; }
  HRESULT Rename(REFIID, IUnknown*, REFIID, IUnknown*) override { return E_NOTIMPL; }

  HRESULT nativeResult = S_OK;
  std::vector<std::string> asked;

 private:
  bool writable_;
};

// A CID of package "leaf", whose base "root" carries the deployment
// library; the leaf's extra object is the settings node. Both packages
// are complete.
struct DeployScene {
  DeployScene() {
    root = index.Package(1);
    leaf = index.Package(2);
    library = NewObjectIn<IIndexFile>(index.DataBase(), CLSID_CIndexFile);
    library->SetLocation(LocationObject("\\deploy\\setup.dll").Get());
    EXPECT_EQ(root->SetDeployDLL(library.Get()), S_OK);
    EXPECT_EQ(leaf->SetBasePackage(root.Get()), S_OK);
    settings = NewNode();
    leaf->SetExtraObject(settings.Get());
    root->SetComplete(1);
    leaf->SetComplete(1);
    distribution = NewObjectIn<IDistribution2>(index.DataBase(), CLSID_CDistribution);
    cidPath = LocationObject("\\\\srv\\cid");
    distribution->SetObject(cidPath.Get());
    EXPECT_EQ(distribution->SetPackage(leaf.Get()), S_OK);
    vfs = ComPtr<CTestCidVfs>::Adopt(new CTestCidVfs(true));
  }

  Bytes Digest() const {
    ComPtr<IHashable> hashable;
    BYTE digest[16] = {};
    EXPECT_EQ(leaf->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
    EXPECT_EQ(hashable->GetHash(digest), S_OK);
    return Bytes(digest, digest + 16);
  }

  // A first deployment, then the engine's record starts afresh.
  void DeployedBefore() {
    EXPECT_EQ(distribution->Deploy(0, static_cast<IRVFS*>(vfs.Get()), 1), S_OK);
    engine.loads.clear();
    engine.runs = 0;
    vfs->asked.clear();
  }

  CTestEngineServices engine;
  TestIndex index;
  ComPtr<IPackage2> root, leaf;
  ComPtr<IIndexFile> library;
  ComPtr<IWHSNode> settings;
  ComPtr<IDistribution2> distribution;
  ComPtr<IUnknown> cidPath;
  ComPtr<CTestCidVfs> vfs;
};

enum class Checksum1 { kUnset, kDigest };

struct DeployCase {
  const char* what;
  std::function<void(DeployScene&)> setup;
  DWORD force;
  HRESULT hr;
  int loads;        // LoadDeploymentDll calls
  int runs;         // Run calls
  const char* library;  // the library path of the load
  Checksum1 after;
};

void RebaseOnAttribute(DeployScene& scene) {
  ComPtr<IHSDataBaseObject> bound;
  ComPtr<IHSDataBaseRecord> record;
  ASSERT_EQ(scene.leaf->QueryInterface(IID_IHSDataBaseObject, bound.PutVoid()), S_OK);
  ASSERT_EQ(bound->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
  DWORD key = 3;  // the base-package link
  ASSERT_EQ(record->SetLinkObject(&key, scene.index.Attribute(9).Get(), 0), S_OK);
}

void BaseCycle(DeployScene& scene) {
  ComPtr<IHSDataBaseObject> bound;
  ComPtr<IHSDataBaseRecord> rootRecord, leafRecord;
  ASSERT_EQ(scene.root->QueryInterface(IID_IHSDataBaseObject, bound.PutVoid()), S_OK);
  ASSERT_EQ(bound->QueryRecord(IID_IHSDataBaseRecord, rootRecord.PutVoid()), S_OK);
  ASSERT_EQ(scene.leaf->QueryInterface(IID_IHSDataBaseObject, bound.PutVoid()), S_OK);
  ASSERT_EQ(bound->QueryRecord(IID_IHSDataBaseRecord, leafRecord.PutVoid()), S_OK);
  DWORD key = 3;
  ASSERT_EQ(rootRecord->SetLinkRecord(&key, leafRecord.Get(), 0), S_OK);
}

// Each case deployed in a scene of its own, and what it should give.
template <size_t N>
void ExpectDeploys(const DeployCase (&cases)[N]) {
  for (const DeployCase& c : cases) {
    SCOPED_TRACE(c.what);
    DeployScene scene;
    if (c.setup) c.setup(scene);
    const Bytes before = Checksum1Of(scene.distribution.Get());
    EXPECT_EQ(scene.distribution->Deploy(c.force, static_cast<IRVFS*>(scene.vfs.Get()), 2), c.hr);
    EXPECT_EQ(int(scene.engine.loads.size()), c.loads);
    EXPECT_EQ(scene.engine.runs, c.runs);
    EXPECT_EQ(scene.engine.hostsGone, scene.engine.hostsMade) << "every host is gone after Deploy";
    if (c.loads == 1) {
      const DeploymentLoad& load = scene.engine.loads[0];
      EXPECT_EQ(load.libraryPath, c.library);
      ComPtr<IRStringData> cidPath;
      ASSERT_EQ(scene.cidPath->QueryInterface(IID_IRStringData, cidPath.PutVoid()), S_OK);
      EXPECT_EQ(load.cidPath, cidPath.Get());
      EXPECT_EQ(load.distribution, static_cast<IDistribution*>(scene.distribution.Get()));
      EXPECT_EQ(load.settings, static_cast<IRHSNode*>(scene.settings.Get()));
      EXPECT_EQ(Identity(load.package), Identity(scene.leaf.Get()));
      EXPECT_EQ(load.integrity, 2);
      EXPECT_EQ(load.libraryVfs, static_cast<IWVFS*>(scene.vfs.Get()));
    }
    const Bytes after = Checksum1Of(scene.distribution.Get());
    switch (c.after) {
      case Checksum1::kUnset:
        EXPECT_EQ(after, kUnset);
        break;
      case Checksum1::kDigest:
        EXPECT_EQ(after, scene.Digest());
        break;
    }
    if (FAILED(c.hr)) {
      EXPECT_EQ(after, before) << "a failure leaves checksum1 as it was";
    }
  }
}

TEST(DistributionDeploy, Table) {
  const char* kLibrary = "C:\\Lib\\deploy\\setup.dll";
  const DeployCase cases[] = {
      {"first deployment", nullptr, 0, S_OK, 1, 1, kLibrary, Checksum1::kDigest},
      {"current: nothing to do", [](DeployScene& s) { s.DeployedBefore(); }, 0, S_FALSE, 0, 0, nullptr,
       Checksum1::kDigest},
      {"current, forced", [](DeployScene& s) { s.DeployedBefore(); }, 1, S_OK, 1, 1, kLibrary, Checksum1::kDigest},
      {"deployed, content changed",
       [](DeployScene& s) {
         s.distribution->SetChecksum1(kOtherDigest);
       },
       0, S_OK, 1, 1, kLibrary, Checksum1::kDigest},
      {"not complete, deployed before",
       [](DeployScene& s) {
         s.DeployedBefore();
         s.leaf->SetComplete(0);
       },
       1, kAbsent, 0, 0, nullptr, Checksum1::kDigest},
      {"not complete, never deployed", [](DeployScene& s) { s.leaf->SetComplete(0); }, 1, S_FALSE, 0, 0, nullptr,
       Checksum1::kUnset},
      {"root without deployment library",
       [](DeployScene& s) {
         ComPtr<IHSDataBaseObject> bound;
         ComPtr<IHSDataBaseRecord> record;
         ASSERT_EQ(s.root->QueryInterface(IID_IHSDataBaseObject, bound.PutVoid()), S_OK);
         ASSERT_EQ(bound->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
         ASSERT_EQ(record->RemoveLink(4), S_OK);
       },
       0, S_OK, 1, 1, "", Checksum1::kDigest},
      {"the load fails", [](DeployScene& s) { s.engine.loadResult = MakeHr(0x80070002u); }, 0,
       MakeHr(0x80070002u), 1, 0, kLibrary, Checksum1::kUnset},
      {"the run fails", [](DeployScene& s) { s.engine.runResult = MakeHr(0x80040A02u); }, 0, MakeHr(0x80040A02u),
       1, 1, kLibrary, Checksum1::kUnset},
      {"the run fails after a deployment",
       [](DeployScene& s) {
         s.DeployedBefore();
         s.engine.runResult = E_FAIL;
       },
       1, E_FAIL, 1, 1, kLibrary, Checksum1::kDigest},
      {"a library location outside the CID",
       [](DeployScene& s) { s.library->SetLocation(LocationObject("..\\x.dll").Get()); }, 0,
       LOCATION_E_INVALID_NAME, 0, 0, nullptr, Checksum1::kUnset},
      {"a library location with a drive",
       [](DeployScene& s) { s.library->SetLocation(LocationObject("\\C:\\x.dll").Get()); }, 0,
       LOCATION_E_INVALID_NAME, 0, 0, nullptr, Checksum1::kUnset},
      {"a library file without location",
       [](DeployScene& s) {
         auto bare = NewObjectIn<IIndexFile>(s.index.DataBase(), CLSID_CIndexFile);
         ASSERT_EQ(s.root->SetDeployDLL(bare.Get()), S_OK);
         s.root->SetComplete(1);
       },
       0, kAbsent, 0, 0, nullptr, Checksum1::kUnset},
      {"the file system refuses the native path", [](DeployScene& s) { s.vfs->nativeResult = VFS_E_NOT_CONNECTED; },
       0, VFS_E_NOT_CONNECTED, 0, 0, nullptr, Checksum1::kUnset},
  };
  ExpectDeploys(cases);
}

// A base package that cannot be had refuses the deploy with its failure:
// nothing is loaded, rather than a deploy with an empty library path.
TEST(DistributionDeploy, DepartureABaseThatCannotBeHadRefusesTheDeploy) {
  const DeployCase cases[] = {
      {"a base that is no package", RebaseOnAttribute, 1, E_NOINTERFACE, 0, 0, nullptr, Checksum1::kUnset},
      {"a base cycle", BaseCycle, 1, E_UNEXPECTED, 0, 0, nullptr, Checksum1::kUnset},
  };
  ExpectDeploys(cases);
}

TEST(DistributionDeploy, TheFileSystemMustBeWritable) {
  DeployScene scene;
  auto readOnly = ComPtr<CTestCidVfs>::Adopt(new CTestCidVfs(false));
  EXPECT_EQ(scene.distribution->Deploy(1, static_cast<IRVFS*>(readOnly.Get()), 0), E_INVALIDARG);
  EXPECT_EQ(scene.distribution->Deploy(1, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(scene.distribution->Deploy(1, scene.cidPath.Get(), 0), E_INVALIDARG);
  EXPECT_EQ(scene.engine.hostsMade, 0);
  EXPECT_TRUE(readOnly->asked.empty());
}

TEST(DistributionDeploy, TheLocationIsCheckedBeforeTheFileSystemSeesIt) {
  DeployScene scene;
  scene.library->SetLocation(LocationObject("..\\x.dll").Get());
  EXPECT_EQ(scene.distribution->Deploy(0, static_cast<IRVFS*>(scene.vfs.Get()), 0), LOCATION_E_INVALID_NAME);
  EXPECT_TRUE(scene.vfs->asked.empty());
  scene.library->SetLocation(LocationObject("\\deploy\\setup.dll").Get());
  EXPECT_EQ(scene.distribution->Deploy(0, static_cast<IRVFS*>(scene.vfs.Get()), 0), S_OK);
  EXPECT_EQ(scene.vfs->asked, std::vector<std::string>{"\\deploy\\setup.dll"});
}

TEST(DistributionDeploy, ANewPathMakesTheCidNotCurrent) {
  DeployScene scene;
  ASSERT_EQ(scene.distribution->Deploy(0, static_cast<IRVFS*>(scene.vfs.Get()), 0), S_OK);
  EXPECT_EQ(scene.distribution->IsPackageCurrent(), S_OK);
  ASSERT_EQ(scene.distribution->SetObject(LocationObject("\\\\srv\\other").Get()), S_OK);
  EXPECT_EQ(scene.distribution->IsPackageCurrent(), S_FALSE);
  EXPECT_EQ(scene.distribution->Deploy(0, static_cast<IRVFS*>(scene.vfs.Get()), 0), S_OK);
  EXPECT_EQ(scene.engine.loads.size(), 2u);
}

TEST(DistributionDeploy, TheNearestSettingsNodeUpTheChain) {
  DeployScene scene;
  scene.leaf->SetExtraObject(TextObject("not a node").Get());  // passed over
  auto rootSettings = NewNode();
  scene.root->SetExtraObject(rootSettings.Get());
  ASSERT_EQ(scene.distribution->Deploy(0, static_cast<IRVFS*>(scene.vfs.Get()), 0), S_OK);
  ASSERT_EQ(scene.engine.loads.size(), 1u);
  EXPECT_EQ(scene.engine.loads[0].settings, static_cast<IRHSNode*>(rootSettings.Get()));

  DeployScene bare;
  bare.leaf->SetExtraObject(nullptr);
  ASSERT_EQ(bare.distribution->Deploy(0, static_cast<IRVFS*>(bare.vfs.Get()), 0), S_OK);
  ASSERT_EQ(bare.engine.loads.size(), 1u);
  EXPECT_EQ(bare.engine.loads[0].settings, nullptr);
}

TEST(DistributionDeploy, WithoutAPackageOrRecord) {
  CTestEngineServices engine;
  TestIndex index;
  auto vfs = ComPtr<CTestCidVfs>::Adopt(new CTestCidVfs(true));
  auto bound = NewObjectIn<IDistribution2>(index.DataBase(), CLSID_CDistribution);
  EXPECT_EQ(bound->Deploy(1, static_cast<IRVFS*>(vfs.Get()), 0), kAbsent);
  EXPECT_EQ(NewDistribution()->Deploy(1, static_cast<IRVFS*>(vfs.Get()), 0), E_UNEXPECTED);
  EXPECT_EQ(engine.hostsMade, 0);
}

}  // namespace
