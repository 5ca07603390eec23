// The stored forms of index objects against hand-built fixtures: each is
// written byte for byte by our code and read back to an equal object.
#include <gtest/gtest.h>

#include "index/attributes.h"
#include "index/component.h"
#include "index/indexfile.h"
#include "index/tests/testobjects.h"

namespace {

const BYTE kMd5OfAbc[16] = {0x90, 0x01, 0x50, 0x98, 0x3C, 0xD2, 0x4F, 0xB0,
                            0xD6, 0x96, 0x3F, 0x7D, 0x28, 0xE1, 0x7F, 0x72};

// Builds the object that both the stream and the node fixture describe. No location is set, which
// ExpectFileFlags06 relies on when it expects kAbsent.
ComPtr<IIndexFile> FileFlags06() {
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  file->SetAutoDownload(1);
  file->SetAutoDeploy(1);
  file->SetChecksum(kMd5OfAbc);
  file->SetSize(1234);
  return file;
}

// Holds for any copy of FileFlags06 read back from storage. The yes/no getters answer S_OK or
// S_FALSE, both of which are success codes, so they are compared exactly and not tested with
// SUCCEEDED.
void ExpectFileFlags06(IIndexFile* file) {
  EXPECT_EQ(file->IsInLibrary(), S_FALSE);
  EXPECT_EQ(file->IsAutoDownload(), S_OK);
  EXPECT_EQ(file->IsAutoDeploy(), S_OK);
  EXPECT_EQ(file->GetFlag08(), S_FALSE);
  const BYTE* checksum = nullptr;
  // A failed ASSERT leaves only this helper, not the calling test, but it keeps the null checksum
  // from being read below.
  ASSERT_EQ(file->GetChecksum(&checksum), S_OK);
  EXPECT_EQ(Bytes(checksum, checksum + 16), Bytes(kMd5OfAbc, kMd5OfAbc + 16));
  DWORD size = 0;
  file->GetSize(&size);
  EXPECT_EQ(size, 1234u);
  ComPtr<IUnknown> location;
  EXPECT_EQ(file->GetLocation(IID_IUnknown, location.PutVoid()), kAbsent);
}

TEST(Golden, AttributeWithClassId) {
  const Bytes golden = LoadHex("attribute_empty.hex");
  auto attribute = NewObject<IAttribute>(CLSID_CAttribute);
  const Saved saved = StreamSave(attribute.Get(), true);
  // kNullObject is the expected result of these stream saves and loads even though the bytes are
  // complete; the node saves and loads further down return S_OK instead.
  EXPECT_EQ(saved.hr, kNullObject);
  EXPECT_EQ(Hex(saved.bytes), Hex(golden));

  // As an object of the stream: the class comes from the class id.
  auto buffer = BufferOf(golden);
  ComPtr<IAttribute> read;
  ASSERT_EQ(buffer->ReadObject(IID_IAttribute, read.PutVoid()), S_OK);
  DWORD kind = 0;
  read->GetKind(&kind);
  // Nothing in this test sets a kind, so 2 is what a new attribute must report after its trip
  // through the stream.
  EXPECT_EQ(kind, 2u);
  EXPECT_EQ(Hex(StreamSave(read.Get(), true).bytes), Hex(golden));
}

TEST(Golden, AttributeWithDateTime) {
  const Bytes golden = LoadHex("attribute_datetime.hex");
  auto attribute = NewObject<IAttribute>(CLSID_CAttribute);
  attribute->SetUTCDateTime(NewDateTime(2003, 1, 1, 0, 0, 0).Get());
  const Saved saved = StreamSave(attribute.Get());
  EXPECT_EQ(saved.hr, kNullObject);
  EXPECT_EQ(Hex(saved.bytes), Hex(golden));

  auto read = NewObject<IAttribute>(CLSID_CAttribute);
  // Saved without the class id flag, so the caller creates an object of the right class before
  // loading, unlike ReadObject in the test above.
  ASSERT_EQ(StreamLoad(read.Get(), golden), kNullObject);
  ComPtr<IRDateTime> time;
  ASSERT_EQ(read->GetUTCDateTime(IID_IRDateTime, time.PutVoid()), S_OK);
  LONG f[6] = {};
  time->GetDate(&f[0], &f[1], &f[2]);
  time->GetTime(&f[3], &f[4], &f[5]);
  // Year, month and day fill f[0] to f[2], and hour, minute and second f[3] to f[5], so the date
  // set above must come back as 2003, 1, 1, 0, 0, 0.
  EXPECT_EQ(std::vector<LONG>(f, f + 6), (std::vector<LONG>{2003, 1, 1, 0, 0, 0}));
  EXPECT_FALSE(Held(&IIndexObject::GetName, read.Get()));
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

TEST(Golden, IndexFileStream) {
  const Bytes golden = LoadHex("indexfile_flags06.hex");
  const Saved saved = StreamSave(FileFlags06().Get());
  EXPECT_EQ(saved.hr, kNullObject);
  EXPECT_EQ(Hex(saved.bytes), Hex(golden));

  auto read = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_EQ(StreamLoad(read.Get(), golden), kNullObject);
  ExpectFileFlags06(read.Get());
  // Saving the loaded object again also catches a stored field that was lost on loading but that
  // the getters above do not look at.
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

TEST(Golden, IndexFileNode) {
  const Bytes golden = LoadHex("indexfile_node.hex");
  auto node = NewNode();
  ASSERT_EQ(NodeSave(FileFlags06().Get(), node.Get()), S_OK);
  EXPECT_EQ(Hex(TreeForm(node.Get())), Hex(golden));

  auto read = NewObject<IIndexFile>(CLSID_CIndexFile);
  // The temporary node lives until the end of the full expression, so it outlasts the load that
  // reads from it.
  ASSERT_EQ(NodeLoad(read.Get(), NodeFromTree(golden).Get()), S_OK);
  ExpectFileFlags06(read.Get());
  auto again = NewNode();
  // Saves into a second, empty node, so nothing left from the first save can make the trees match.
  ASSERT_EQ(NodeSave(read.Get(), again.Get()), S_OK);
  EXPECT_EQ(Hex(TreeForm(again.Get())), Hex(golden));
}

TEST(Golden, AttributeSetStream) {
  const Bytes golden = LoadHex("attrset_type7.hex");
  auto set = NewObject<IAttributesSet>(CLSID_CAttributesSet);
  set->SetType(7);
  EXPECT_EQ(Hex(StreamSave(set.Get()).bytes), Hex(golden));

  auto read = NewObject<IAttributesSet>(CLSID_CAttributesSet);
  ASSERT_EQ(StreamLoad(read.Get(), golden), kNullObject);
  DWORD type = 0;
  read->GetType(&type);
  // Checked through the getter as well as the bytes, so a type that is written correctly but not
  // read back shows up here.
  EXPECT_EQ(type, 7u);
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

TEST(Golden, ComponentWithoutPath) {
  const Bytes golden = LoadHex("component_nopath.hex");
  auto component = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  EXPECT_EQ(Hex(StreamSave(component.Get()).bytes), Hex(golden));

  auto read = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  // A new component has no path, so without this line the kAbsent check below would pass even if
  // loading skipped the stored null and left the old value in place.
  read->SetRelativePath(NewNode().Get());  // replaced by the stored null
  ASSERT_EQ(StreamLoad(read.Get(), golden), kNullObject);
  ComPtr<IUnknown> path;
  EXPECT_EQ(read->GetRelativePath(IID_IUnknown, path.PutVoid()), kAbsent);
  EXPECT_EQ(Hex(StreamSave(read.Get()).bytes), Hex(golden));
}

TEST(Golden, AttributeNodeWithClassIdOnly) {
  const Bytes golden = LoadHex("attribute_node_classid.hex");
  auto node = NewNode();
  // The node already holds values under children 5, 1 and 11 before the attribute is saved into
  // it. The result must still match the fixture, which the save into an empty node at the end of
  // the test has to match too.
  DataOf(Child(node.Get(), 5).Get())->SetU32(9);
  DataOf(Child(node.Get(), 1).Get())->SetString08("old name");
  DataOf(Child(node.Get(), 11).Get())->SetU32(3);
  auto attribute = NewObject<IAttribute>(CLSID_CAttribute);
  ASSERT_EQ(NodeSave(attribute.Get(), node.Get(), true), S_OK);
  EXPECT_EQ(Hex(TreeForm(node.Get())), Hex(golden));

  // The node names its class: the object comes back from it.
  ComPtr<IAttribute> read;
  // The caller names only the interface it wants; the class is taken from the node, which is why
  // the save above passes true.
  ASSERT_EQ(CreateObjectFromNode(NodeFromTree(golden).Get(), IID_IAttribute, read.PutVoid()), S_OK);
  const CLSID* clsid = nullptr;
  read->GetClassID(&clsid);
  EXPECT_TRUE(IsEqualCLSID(*clsid, CLSID_CAttribute));
  auto again = NewNode();
  ASSERT_EQ(NodeSave(read.Get(), again.Get(), true), S_OK);
  EXPECT_EQ(Hex(TreeForm(again.Get())), Hex(golden));
}

}  // namespace
