// The text form "mcidx dump" prints, and the index files the tools read
// and write.
#include "index/dump/indexdump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "index/logicexpr.h"
#include "index/mcindex.h"
#include "index/tests/packageindex.h"
#include "platform/testing/files.h"
#include "platform/testing/prefixes.h"
#include "storage/db/objecttree.h"

namespace {

const BYTE kMd5OfAbc[16] = {0x90, 0x01, 0x50, 0x98, 0x3C, 0xD2, 0x4F, 0xB0,
                            0xD6, 0x96, 0x3F, 0x7D, 0x28, 0xE1, 0x7F, 0x72};

template <typename I>
ComPtr<I> Create(IMCIndex* index, HRESULT (IMCIndex::*create)(REFIID, void**), DWORD n = 0) {
  ComPtr<I> object;
  EXPECT_EQ((index->*create)(IidOf<I>(), object.PutVoid()), S_OK);
  if (object && n) {
    const GUID id = TestId(n);
    EXPECT_EQ(object->SetMCIDID(&id), S_OK);
  }
  return object;
}

// One object of every kind (record ids in the comments; the eight root
// records are 1-8, and each member list of an object is a record of its
// own, made when the first member is added).
ComPtr<IMCIndex> IndexOfEveryKind() {
  auto index = NewMCIndex();
  auto attribute = Create<IAttribute>(index.Get(), &IMCIndex::CreateAttribute, 1);  // 9
  attribute->SetName(TextObject("Alpha \"one\"").Get());
  auto component = Create<IIndexComponent>(index.Get(), &IMCIndex::CreateComponent, 2);  // 10
  component->SetRelativePath(LocationObject("bin").Get());
  EXPECT_EQ(component->AddAttribute(attribute.Get()), S_OK);
  auto file = Create<IIndexFile>(index.Get(), &IMCIndex::CreateFile, 3);  // 12 (11: the component's attributes)
  file->SetName(TextObject("a.dll").Get());
  file->SetLocation(LocationObject("bin\\a.dll").Get());
  file->SetSize(1234);
  file->SetChecksum(kMd5OfAbc);
  file->SetInLibrary(1);
  file->SetAutoDeploy(1);
  EXPECT_EQ(component->AddFile(file.Get()), S_OK);
  auto base = Create<IPackage>(index.Get(), &IMCIndex::CreatePackage, 4);  // 14 (13: the component's files)
  base->SetName(TextObject("Base").Get());
  base->SetPublished(1);
  base->SetFlag1(TRUE);
  auto package = Create<IPackage>(index.Get(), &IMCIndex::CreatePackage, 5);  // 15
  package->SetName(TextObject("Pack").Get());
  package->SetSubscribed(1);
  package->SetComplete(1);
  package->SetRolloutNumber(3);
  EXPECT_EQ(package->SetBasePackage(base.Get()), S_OK);
  EXPECT_EQ(package->SetComponentExpr(Expression({LOGIC_HEADER, 9, LOGIC_TRUE, LOGIC_AND}).Get()), S_OK);
  auto extension = Create<IPackage>(index.Get(), &IMCIndex::CreatePackage);  // 16
  extension->SetExtension(1);
  extension->SetComplete(1);
  EXPECT_EQ(extension->SetPackageExpr(Expression({LOGIC_HEADER, LOGIC_TRUE}).Get()), S_OK);
  EXPECT_EQ(package->AddExtension(extension.Get()), S_OK);
  auto distribution = Create<IDistribution>(index.Get(), &IMCIndex::CreateDistribution);  // 18 (17: the extensions)
  distribution->SetObject(LocationObject("\\\\server\\cid").Get());
  EXPECT_EQ(distribution->SetPackage(package.Get()), S_OK);
  auto set = Create<IAttributesSet>(index.Get(), &IMCIndex::CreateAttributesSet, 6);  // 19
  set->SetType(7);
  EXPECT_EQ(set->AddAttribute(attribute.Get()), S_OK);
  Create<IIndexSchedule>(index.Get(), &IMCIndex::CreateSchedule, 7);       // 21 (20: the set's attributes)
  Create<IIndexSchedulesSet>(index.Get(), &IMCIndex::CreateSchedulesSet);  // 22
  return index;
}

std::string Printed(IMCIndex* index, HRESULT expected = S_OK) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(PrintIndex(index, out), expected);
  std::fclose(out);
  std::string printed(text, size);
  std::free(text);
  return printed;
}

TEST(IndexDump, EveryKindOnItsLine) {
  const std::string expected =
      "attributes: 1\n"
      "  9 {00000001-0000-4000-8000-000000000000} rollout=0 recflags=0x00000000 name=\"Alpha \\\"one\\\"\"\n"
      "attribute sets: 1\n"
      "  19 {00000006-0000-4000-8000-000000000000} rollout=0 recflags=0x00000000 name=- type=7 attributes=[9]\n"
      "components: 1\n"
      "  10 {00000002-0000-4000-8000-000000000000} rollout=0 recflags=0x00000000 name=- path=\"bin\" files=[12]"
      " attributes=[9]\n"
      "files: 1\n"
      "  12 {00000003-0000-4000-8000-000000000000} rollout=0 recflags=0x00000000 name=\"a.dll\""
      " location=\"bin\\\\a.dll\" size=1234 checksum=900150983CD24FB0D6963F7D28E17F72 flags=L-D-\n"
      "distributions: 1\n"
      "  18 - rollout=0 recflags=0x00000000 name=- path=\"\\\\\\\\server\\\\cid\" mode=1 checksum1=- package=15\n"
      "packages: 3\n"
      "  14 {00000004-0000-4000-8000-000000000000} rollout=0 recflags=0x00000002 name=\"Base\" flags=------P-"
      " base=- extensions=[] expr=- components=[]\n"
      "  15 {00000005-0000-4000-8000-000000000000} rollout=3 recflags=0x00000000 name=\"Pack\" flags=--S--K--"
      " base=14 extensions=[16] expr=[hdr 9 true and] components=[10]\n"
      "  16 - rollout=0 recflags=0x00000000 name=- flags=E----K-- base=- extensions=[] expr=- components=[]\n"
      "schedules: 1\n"
      "  21 {00000007-0000-4000-8000-000000000000} rollout=0 recflags=0x00000000 name=-\n"
      "schedule sets: 1\n"
      "  22 - rollout=0 recflags=0x00000000 name=-\n";
  EXPECT_EQ(Printed(IndexOfEveryKind().Get()), expected);
}

TEST(IndexDump, QuotedTextEscapes) {
  EXPECT_EQ(QuotedText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuotedText(std::string("\x01\x7F\xE9 ok", 6)), "\"\\x01\\x7F\\xE9 ok\"");
  EXPECT_EQ(QuotedText(""), "\"\"");
}

TEST(IndexDump, IndexWithoutDataBasePrintsNothing) {
  auto index = NewMCIndex();
  Bytes cut = LoadHex("empty_index.hex");
  cut.resize(30);
  ASSERT_TRUE(FAILED(StreamLoad(index.Get(), cut)));
  EXPECT_EQ(Printed(index.Get(), E_UNEXPECTED), "");
  EXPECT_EQ(PrintIndex(nullptr, stdout), E_INVALIDARG);
}

// A scratch directory of the test's own.
class IndexFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "indexdump_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void WriteBytes(const char* name, const Bytes& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  std::filesystem::path dir_;
};

// The header of an unsealed object-tree file.
Bytes FileHeader() { return {'V', 'e', 'l', 't', 'r', 'a', 'H', 'S', 0, 1, 0, 0, 0, 1, 0}; }

TEST_F(IndexFiles, WrittenIndexReadsBackTheSame) {
  auto index = IndexOfEveryKind();
  ASSERT_EQ(WriteIndexFile(Path("index.hs").c_str(), index.Get()), S_OK);
  ComPtr<IMCIndex> read;
  ASSERT_EQ(ReadIndexFile(Path("index.hs").c_str(), &read), S_OK);
  EXPECT_EQ(Printed(read.Get()), Printed(index.Get()));
  // The file holds the index with its class id.
  std::ifstream in(Path("index.hs"), std::ios::binary);
  Bytes start(31);
  in.read(reinterpret_cast<char*>(start.data()), 31);
  Bytes expected = FileHeader();
  const auto* clsid = reinterpret_cast<const BYTE*>(&CLSID_CMCIndex);
  expected.insert(expected.end(), clsid, clsid + 16);
  EXPECT_EQ(Hex(start), Hex(expected));
}

TEST_F(IndexFiles, FileHoldingTheStreamFormOpensAnIndex) {
  Bytes bytes = FileHeader();
  const Bytes golden = LoadHex("empty_index.hex");
  bytes.insert(bytes.end(), golden.begin(), golden.end());
  WriteBytes("empty.hs", bytes);
  ComPtr<IMCIndex> read;
  ASSERT_EQ(ReadIndexFile(Path("empty.hs").c_str(), &read), S_OK);
  EXPECT_EQ(Printed(read.Get()),
            "attributes: 0\nattribute sets: 0\ncomponents: 0\nfiles: 0\ndistributions: 0\npackages: 0\n"
            "schedules: 0\nschedule sets: 0\n");
}

TEST_F(IndexFiles, FilesThatHoldNoIndex) {
  Bytes nullObject = FileHeader();
  const auto* unset = reinterpret_cast<const BYTE*>(&UNSET_GUID);
  nullObject.insert(nullObject.end(), unset, unset + 16);
  WriteBytes("null.hs", nullObject);
  Bytes dateTime = FileHeader();
  const Bytes form = ObjectForm(NewDateTime(1999, 12, 31, 23, 59, 59).Get());
  dateTime.insert(dateTime.end(), form.begin(), form.end());
  WriteBytes("datetime.hs", dateTime);
  const Bytes header = FileHeader();
  WriteBytes("short.hs", Bytes(header.begin(), header.begin() + 11));

  struct Case {
    const char* name;
    HRESULT expected;
  };
  for (const Case& c : {Case{"null.hs", HS_E_DAMAGED}, Case{"datetime.hs", E_NOINTERFACE},
                        Case{"short.hs", HS_E_DAMAGED}, Case{"missing.hs", HRESULT_FROM_WIN32(2)}}) {
    ComPtr<IMCIndex> read;
    EXPECT_EQ(ReadIndexFile(Path(c.name).c_str(), &read), c.expected) << c.name;
    EXPECT_EQ(read.Get(), nullptr) << c.name;
  }
}

// Every copy of a written index cut short, and copies with one byte
// changed, read either to an index that prints or to a failure; nothing
// crashes and a failure prints nothing.
TEST_F(IndexFiles, DamagedCopiesFailCleanly) {
  ASSERT_EQ(WriteIndexFile(Path("index.hs").c_str(), IndexOfEveryKind().Get()), S_OK);
  const Bytes whole = testsupport::ReadFileBytes(Path("index.hs"));
  ASSERT_GT(whole.size(), 100u);
  auto check = [](const Bytes& bytes, const std::string& what) {
    ComPtr<IMCIndex> read;
    const HRESULT hr = ReadIndexBytes(bytes.data(), bytes.size(), &read);
    if (FAILED(hr)) {
      EXPECT_EQ(read.Get(), nullptr) << what;
      return;
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    const HRESULT printed = PrintIndex(read.Get(), out);
    std::fclose(out);
    if (FAILED(printed)) {
      EXPECT_EQ(size, 0u) << what;
    }
    std::free(text);
  };
  // Every cut in the header, every seventh after it.
  testsupport::ForEachPrefix(
      whole,
      [&](const Bytes& cut, size_t length) {
        ComPtr<IMCIndex> read;
        EXPECT_TRUE(FAILED(ReadIndexBytes(cut.data(), cut.size(), &read))) << "cut at " << length;
        check(cut, "cut at " + std::to_string(length));
      },
      0, 80, 7);
  for (size_t at = 15; at < whole.size(); at += 7) {
    for (BYTE value : {BYTE(0x00), BYTE(0xFF), BYTE(whole[at] ^ 0x01)}) {
      Bytes changed = whole;
      changed[at] = value;
      check(changed, "byte " + std::to_string(at) + " set to " + std::to_string(value));
    }
  }
}

TEST_F(IndexFiles, WriteToADirectoryThatIsMissingFails) {
  EXPECT_TRUE(FAILED(WriteIndexFile(Path("no/such/dir.hs").c_str(), NewMCIndex().Get())));
}

}  // namespace
