// The index file: its flags, checksum and size, their stored forms and the
// two kinds of copy.
#include <gtest/gtest.h>

#include "index/indexfile.h"
#include "index/tests/testobjects.h"
#include "storage/tests/string_helpers.h"

namespace {

const BYTE kChecksum[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct Flag {
  const char* name;
  HRESULT (IIndexFile::*set)(DWORD);
  HRESULT (IIndexFile::*test)();
  BYTE bit;
};

const Flag kFlags[] = {
    {"InLibrary", &IIndexFile::SetInLibrary, &IIndexFile::IsInLibrary, 0x01},
    {"AutoDownload", &IIndexFile::SetAutoDownload, &IIndexFile::IsAutoDownload, 0x02},
    {"AutoDeploy", &IIndexFile::SetAutoDeploy, &IIndexFile::IsAutoDeploy, 0x04},
    {"Flag08", &IIndexFile::SetFlag08, &IIndexFile::GetFlag08, 0x08},
};

// The four flags as the getters see them.
BYTE FlagsOf(IIndexFile* file) {
  BYTE flags = 0;
  for (const Flag& f : kFlags) {
    const HRESULT hr = (file->*f.test)();
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << f.name;
    if (hr == S_OK) flags |= f.bit;
  }
  return flags;
}

DWORD SizeOf(IIndexFile* file) {
  DWORD size = 0;
  EXPECT_EQ(file->GetSize(&size), S_OK);
  return size;
}

Bytes ChecksumOf(IIndexFile* file) {
  const BYTE* checksum = nullptr;
  file->GetChecksum(&checksum);
  return Bytes(checksum, checksum + 16);
}

const auto kUnset = GuidToBytes(UNSET_GUID);

TEST(IndexFile, NewFileAnswers) {
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  EXPECT_EQ(FlagsOf(file.Get()), 0);
  const BYTE* checksum = nullptr;
  EXPECT_EQ(file->GetChecksum(&checksum), S_FALSE);
  EXPECT_EQ(Bytes(checksum, checksum + 16), Bytes(kUnset.begin(), kUnset.end()));
  EXPECT_EQ(SizeOf(file.Get()), 0u);
  EXPECT_EQ(file->GetSize(nullptr), E_INVALIDARG);
  ComPtr<IUnknown> location;
  EXPECT_EQ(file->GetLocation(IID_IUnknown, location.PutVoid()), kAbsent);
}

void PrintTo(const Flag& f, std::ostream* out) { *out << f.name; }

class EveryFileFlag : public ::testing::TestWithParam<Flag> {};
INSTANTIATE_TEST_SUITE_P(Flags, EveryFileFlag, ::testing::ValuesIn(kFlags),
                         [](const auto& info) { return std::string(info.param.name); });

// Any non-zero value sets the flag; zero clears that flag only.
TEST_P(EveryFileFlag, SetAndClearOnlyItsBit) {
  const Flag& f = GetParam();
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_EQ((file.Get()->*f.set)(2), S_OK);
  EXPECT_EQ(FlagsOf(file.Get()), f.bit);
  for (const Flag& other : kFlags) (file.Get()->*other.set)(0x80000000u);
  EXPECT_EQ(FlagsOf(file.Get()), 0x0F);
  ASSERT_EQ((file.Get()->*f.set)(0), S_OK);
  EXPECT_EQ(FlagsOf(file.Get()), 0x0F & ~f.bit);
}

TEST(IndexFile, ChecksumAddressShowsLaterChanges) {
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  const BYTE* address = nullptr;
  file->GetChecksum(&address);
  ASSERT_EQ(file->SetChecksum(kChecksum), S_OK);
  EXPECT_EQ(Bytes(address, address + 16), Bytes(kChecksum, kChecksum + 16));
  const BYTE* again = nullptr;
  EXPECT_EQ(file->GetChecksum(&again), S_OK);
  EXPECT_EQ(again, address);
}

TEST(IndexFile, UnsetChecksumAndZeroFlagsLeaveNoChild) {
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  file->SetChecksum(kChecksum);
  file->SetInLibrary(1);
  auto node = NewNode();
  ASSERT_EQ(NodeSave(file.Get(), node.Get()), S_OK);
  ASSERT_TRUE(HasChild(node.Get(), 12));
  ASSERT_TRUE(HasChild(node.Get(), 13));
  file->SetChecksum(kUnset.data());
  EXPECT_EQ(file->GetChecksum(nullptr), E_INVALIDARG);
  const BYTE* checksum = nullptr;
  EXPECT_EQ(file->GetChecksum(&checksum), S_FALSE);
  file->SetInLibrary(0);
  ASSERT_EQ(NodeSave(file.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 12));
  EXPECT_FALSE(HasChild(node.Get(), 13));
  EXPECT_TRUE(HasChild(node.Get(), 14));  // the size is always written

  auto loaded = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_EQ(NodeLoad(loaded.Get(), node.Get()), S_OK);
  EXPECT_EQ(FlagsOf(loaded.Get()), 0);
}

TEST(IndexFile, NodeWithoutChecksumLoadsTheRest) {
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  file->SetLocation(Ansi("pkg\\a.dat").Get());
  file->SetAutoDeploy(1);
  file->SetFlag08(1);
  file->SetChecksum(kChecksum);
  file->SetSize(77);
  auto node = NewNode();
  ASSERT_EQ(NodeSave(file.Get(), node.Get()), S_OK);
  ASSERT_EQ(node->RemoveChild(13), S_OK);

  auto loaded = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_EQ(NodeLoad(loaded.Get(), node.Get()), S_OK);
  ComPtr<IUnknown> location;
  ASSERT_EQ(loaded->GetLocation(IID_IUnknown, location.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(location.Get()).bytes, "pkg\\a.dat");
  EXPECT_EQ(FlagsOf(loaded.Get()), 0x0C);
  EXPECT_EQ(ChecksumOf(loaded.Get()), Bytes(kUnset.begin(), kUnset.end()));
  EXPECT_EQ(SizeOf(loaded.Get()), 77u);

  // A node without any own child: no location, size 0, flags and checksum
  // as they were.
  loaded->SetChecksum(kChecksum);
  ASSERT_EQ(NodeLoad(loaded.Get(), NewNode().Get()), S_OK);
  EXPECT_EQ(loaded->GetLocation(IID_IUnknown, location.PutVoid()), kAbsent);
  EXPECT_EQ(SizeOf(loaded.Get()), 0u);
  EXPECT_EQ(FlagsOf(loaded.Get()), 0x0C);
  EXPECT_EQ(ChecksumOf(loaded.Get()), Bytes(kChecksum, kChecksum + 16));
}

TEST(IndexFile, StreamRoundTripAndShortStream) {
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  file->SetLocation(Ansi("pkg\\b.dat").Get());
  file->SetInLibrary(1);
  file->SetChecksum(kChecksum);
  file->SetSize(0xFFFFFFFFu);
  const Saved saved = StreamSave(file.Get());
  ASSERT_TRUE(SUCCEEDED(saved.hr));
  auto loaded = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_TRUE(SUCCEEDED(StreamLoad(loaded.Get(), saved.bytes)));
  EXPECT_EQ(FlagsOf(loaded.Get()), 0x01);
  EXPECT_EQ(ChecksumOf(loaded.Get()), Bytes(kChecksum, kChecksum + 16));
  EXPECT_EQ(SizeOf(loaded.Get()), 0xFFFFFFFFu);
  EXPECT_EQ(Hex(StreamSave(loaded.Get()).bytes), Hex(saved.bytes));

  // Cut inside the checksum: the reader's failure, location and flags kept.
  const size_t locationBytes = ObjectForm(Ansi("pkg\\b.dat").Get()).size();
  const Bytes cut(saved.bytes.begin(), saved.bytes.begin() + long(locationBytes + 1 + 8));
  auto partial = NewObject<IIndexFile>(CLSID_CIndexFile);
  EXPECT_EQ(StreamLoad(partial.Get(), cut), MakeHr(0x80040503u));
  ComPtr<IUnknown> location;
  EXPECT_EQ(partial->GetLocation(IID_IUnknown, location.PutVoid()), S_OK);
  EXPECT_EQ(FlagsOf(partial.Get()), 0x01);
  EXPECT_EQ(ChecksumOf(partial.Get()), Bytes(kUnset.begin(), kUnset.end()));
}

// Bits 0x10-0x80 are kept as loaded, and not copied.
TEST(IndexFile, MeaninglessBitsAreKeptButNotCopied) {
  Bytes stream = StreamSave(NewObject<IIndexFile>(CLSID_CIndexFile).Get()).bytes;
  stream[16] = 0xF2;  // the flags byte after the location's null marker
  auto file = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_EQ(StreamLoad(file.Get(), stream), kNullObject);
  EXPECT_EQ(FlagsOf(file.Get()), 0x02);
  EXPECT_EQ(StreamSave(file.Get()).bytes[16], 0xF2);
  auto copy = NewObject<IIndexFile>(CLSID_CIndexFile);
  ASSERT_EQ(copy->CopyFrom(TRUE, file.Get()), S_OK);
  EXPECT_EQ(StreamSave(copy.Get()).bytes[16], 0x02);
}

struct CopyCase {
  const char* name;
  BOOL copyAll;
  BYTE flags;
  bool sourceLocation;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class FileCopy : public ::testing::TestWithParam<CopyCase> {};
INSTANTIATE_TEST_SUITE_P(Cases, FileCopy,
                         ::testing::Values(CopyCase{"Definition", FALSE, 0x06, false},
                                           CopyCase{"Everything", TRUE, 0x0F, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FileCopy, TakesWhatItsKindTakes) {
  const CopyCase& c = GetParam();
  auto source = NewObject<IIndexFile>(CLSID_CIndexFile);
  auto sourceLocation = Ansi("from\\parent.dat");
  auto ownLocation = Ansi("own\\copy.dat");
  source->SetLocation(sourceLocation.Get());
  for (const Flag& f : kFlags) (source.Get()->*f.set)(1);
  source->SetChecksum(kChecksum);
  source->SetSize(42);
  auto target = NewObject<IIndexFile>(CLSID_CIndexFile);
  target->SetLocation(ownLocation.Get());
  target->SetSize(9);
  ASSERT_EQ(target->CopyFrom(c.copyAll, source.Get()), S_OK);
  EXPECT_EQ(FlagsOf(target.Get()), c.flags);
  EXPECT_EQ(ChecksumOf(target.Get()), Bytes(kChecksum, kChecksum + 16));
  EXPECT_EQ(SizeOf(target.Get()), 42u);
  ComPtr<IUnknown> location;
  ASSERT_EQ(target->GetLocation(IID_IUnknown, location.PutVoid()), S_OK);
  EXPECT_EQ(location.Get(), Identity(c.sourceLocation ? sourceLocation.Get() : ownLocation.Get()));
}

TEST(IndexFile, CopyKeepsWhatTheSourceLacks) {
  auto source = NewObject<IIndexFile>(CLSID_CIndexFile);
  source->SetInLibrary(1);  // meaningless without a location to copy
  auto target = NewObject<IIndexFile>(CLSID_CIndexFile);
  auto own = Ansi("own");
  target->SetLocation(own.Get());
  target->SetChecksum(kChecksum);
  target->SetAutoDownload(1);
  ASSERT_EQ(target->CopyFrom(TRUE, source.Get()), S_OK);
  ComPtr<IUnknown> location;
  ASSERT_EQ(target->GetLocation(IID_IUnknown, location.PutVoid()), S_OK);
  EXPECT_EQ(location.Get(), Identity(own.Get()));
  EXPECT_EQ(ChecksumOf(target.Get()), Bytes(kChecksum, kChecksum + 16));  // the source has none
  EXPECT_EQ(FlagsOf(target.Get()), 0);  // flags are reset first
  EXPECT_EQ(target->CopyFrom(TRUE, NewObject<IAttribute>(CLSID_CAttribute).Get()), E_NOINTERFACE);
}

}  // namespace
