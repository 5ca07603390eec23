// The console file: its bytes against a hand-built file, the round trip,
// and damaged files, which load nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/host/consolefile.h"
#include "console/tests/hostfixture.h"

namespace {

// The first three fields stand little-endian in the file: 00112233-4455-6677 becomes 33 22 11 00
// 55 44 77 66. The last eight bytes keep the order of the text.
const CLSID kFirst = MakeGuid("{00112233-4455-6677-8899-AABBCCDDEEFF}");

// A console with one snap-in, hand-built.
const std::vector<uint8_t> kSmallFile = {
    'T', 'C', 'F', '1',    // magic
    0x03, 0x00, 0x00, 0x00,  // three entries
    // "Host": 16 bytes of window, one name "Pk"
    0x04, 0x00, 'H', 0, 'o', 0, 's', 0, 't', 0,
    0x18, 0x00, 0x00, 0x00,
    0x0A, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x2C, 0x01, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x02, 0x00, 'P', 0, 'k', 0,
    // "SnapIns": one CLSID
    0x07, 0x00, 'S', 0, 'n', 0, 'a', 0, 'p', 0, 'I', 0, 'n', 0, 's', 0,
    0x14, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,
    0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
    // "SnapIn.0/SnapinRoot": two bytes
    0x13, 0x00, 'S', 0, 'n', 0, 'a', 0, 'p', 0, 'I', 0, 'n', 0, '.', 0, '0', 0, '/', 0, 'S', 0, 'n', 0, 'a', 0,
    'p', 0, 'i', 0, 'n', 0, 'R', 0, 'o', 0, 'o', 0, 't', 0,
    0x02, 0x00, 0x00, 0x00,
    'a', 'b',
};

// The decoded form of kSmallFile, to be changed together with it: 300 is 2C 01 00 00 there and 200
// is C8 00 00 00. snapins and streams run in parallel, so the bytes 'a', 'b' belong to kFirst.
ConsoleFileContents SmallContents() {
  ConsoleFileContents contents;
  contents.host = ConsoleHostState{10, 20, 300, 200, {u"Pk"}};
  contents.snapins = {kFirst};
  contents.streams = {{'a', 'b'}};
  return contents;
}

TEST(ConsoleFile, TheBytesOfAHandBuiltFile) {
  // Both directions are held against fixed bytes. A round trip alone would still pass if the
  // writer and the reader shared the same mistake in the layout.
  EXPECT_EQ(EncodeConsoleFile(SmallContents()), kSmallFile);
  ConsoleFileContents read;
  std::string reason;
  ASSERT_TRUE(DecodeConsoleFile(kSmallFile.data(), kSmallFile.size(), &read, &reason)) << reason;
  EXPECT_EQ(read.host.x, 10);
  EXPECT_EQ(read.host.height, 200);
  EXPECT_EQ(read.host.selectedPath, std::vector<std::u16string>{u"Pk"});
  ASSERT_EQ(read.snapins.size(), 1u);
  EXPECT_TRUE(IsEqualGUID(read.snapins[0], kFirst));
  EXPECT_EQ(read.streams[0], (std::vector<uint8_t>{'a', 'b'}));
}

TEST(ConsoleFile, AFileWrittenAndReadBackGivesTheSameEntries) {
  ConsoleFileContents contents;
  // A negative position has to keep its sign, and the accented name has to survive as UTF-16.
  contents.host = ConsoleHostState{-5, 7, 1024, 700, {u"Demo library", u"Packages", u"\u00C9t\u00E9"}};
  contents.snapins = {kFirst, kDemoClsid, kFirst};  // the same snap-in twice is two snap-ins
  // One stream is empty, and one of 70000 bytes is longer than 65535, so a length cut to 16 bits
  // would show.
  contents.streams = {{}, std::vector<uint8_t>(70000, 0x5A), {1, 2, 3}};
  const std::vector<uint8_t> bytes = EncodeConsoleFile(contents);
  std::vector<ConsoleFileEntry> entries;
  std::string reason;
  // Reads the level of names and data first, which shows the order of the entries and that the
  // number in a stream's name counts from 0.
  ASSERT_TRUE(ReadConsoleFileEntries(bytes.data(), bytes.size(), &entries, &reason)) << reason;
  std::vector<std::u16string> names;
  for (const ConsoleFileEntry& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Host", u"SnapIns", u"SnapIn.0/SnapinRoot", u"SnapIn.1/SnapinRoot",
                                                 u"SnapIn.2/SnapinRoot"}));
  ConsoleFileContents read;
  ASSERT_TRUE(DecodeConsoleFile(bytes.data(), bytes.size(), &read, &reason)) << reason;
  // Encoding what was read and comparing the bytes covers all the encoded fields at once.
  EXPECT_EQ(EncodeConsoleFile(read), bytes);
  EXPECT_EQ(read.host.selectedPath, contents.host.selectedPath);
  EXPECT_EQ(read.streams, contents.streams);

  // Written to disk in place of an old file, and read again.
  const std::string dir = (std::filesystem::temp_directory_path() / "tcf-roundtrip").string();
  std::filesystem::create_directories(dir);
  // Copies the path char by char into UTF-16, which is right for an ASCII temporary directory.
  const std::u16string path = std::u16string(dir.begin(), dir.end()) + u"/console.tcf";
  // The temporary stream closes at the end of this statement, so the old file is on disk before it
  // is replaced.
  std::ofstream(dir + "/console.tcf") << "old";
  ASSERT_EQ(WriteConsoleFileBytes(path, bytes), S_OK);
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadConsoleFileBytes(path, &back, &reason)) << reason;
  EXPECT_EQ(back, bytes);
  // No file with the .part ending may stay beside the new one after a successful write.
  EXPECT_FALSE(std::filesystem::exists(dir + "/console.tcf.part"));
  std::filesystem::remove_all(dir);
}

// The small file with a change made to it.
std::vector<uint8_t> Changed(size_t at, std::vector<uint8_t> bytes, size_t remove = 0) {
  // Works on a copy, removing first and inserting at the same offset. Changed(8, {0x00, 0x01}, 2)
  // thus overwrites the first name's length 4 with 0x0100, which is 256. With remove left at 0 the
  // bytes are added and the rest moves back.
  std::vector<uint8_t> out = kSmallFile;
  out.erase(out.begin() + long(at), out.begin() + long(at + remove));
  out.insert(out.begin() + long(at), bytes.begin(), bytes.end());
  return out;
}

// Builds a file from raw entries without the encoder, which could not be asked for duplicate or
// unknown names. The count is given apart from the entries and only its low 16 bits are written.
std::vector<uint8_t> WithEntries(uint32_t count, const std::vector<std::pair<std::u16string, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> out = {'T', 'C', 'F', '1', uint8_t(count), uint8_t(count >> 8), 0, 0};
  for (const auto& [name, data] : entries) {
    // The name's length goes out as one byte and a zero, so names here must stay under 256
    // characters.
    out.push_back(uint8_t(name.size()));
    out.push_back(0);
    for (char16_t c : name) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8)});
    const uint32_t n = uint32_t(data.size());
    // The data's length is written little-endian in four bytes, as in kSmallFile.
    out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

// A valid Host entry of 18 bytes: x 10, y 20, width 44 + 256 = 300, height 200, then a 16-bit
// count of 0 names.
std::vector<uint8_t> Host() {
  return {10, 0, 0, 0, 20, 0, 0, 0, 44, 1, 0, 0, 200, 0, 0, 0, 0, 0};
}

// The count and the number of CLSIDs are separate so that they can contradict each other:
// Snapins(2, 1) announces two and holds the 16 bytes of one.
std::vector<uint8_t> Snapins(uint32_t count, size_t ids) {
  std::vector<uint8_t> out = {uint8_t(count), uint8_t(count >> 8), 0, 0};
  // Grows the four count bytes by 16 for each id, filled with 0x11, so all the ids are the same
  // CLSID. That is no damage in itself, since a console may hold a snap-in twice.
  out.resize(4 + ids * 16, 0x11);
  return out;
}

// The offsets given to Changed follow the layout of kSmallFile: 4 is the entry count, 8 the length
// of the name Host, and 18 (8 + 2 + 4 * 2) the length of its data. The length 01 00 00 01 is
// 0x01000001, one byte over 16 MiB. The count 67 is one too many, since Host, SnapIns and 64
// streams make 66.
TEST(ConsoleFile, DamagedFilesAreRefusedWithTheirReason) {
  struct Row {
    std::vector<uint8_t> bytes;
    const char* reason;
  } rows[] = {
      {{}, "it is not a console file"},
      {{'X', 'C', 'F', '1', 0, 0, 0, 0}, "it is not a console file"},
      {{'T', 'C', 'F', '2', 0, 0, 0, 0}, "its version is not known"},
      {{'T', 'C', 'F'}, "it ends before its version"},
      {{'T', 'C', 'F', '1', 0}, "it ends before its number of entries"},
      {{'T', 'C', 'F', '1', 67, 0, 0, 0}, "it has more entries than a console file can hold"},
      {Changed(8, {0x00, 0x00}, 2), "an entry's name has a length of 0"},
      {Changed(8, {0x00, 0x01}, 2), "an entry's name has a length of 256"},
      {Changed(18, {0xFF, 0x00, 0x00, 0x00}, 4), "the entry Host runs past the end of the file"},
      {Changed(18, {0x01, 0x00, 0x00, 0x01}, 4), "the entry Host is larger than 16 MiB"},
      {Changed(kSmallFile.size(), {0x00}), "it has 1 bytes after its last entry"},
      {Changed(4, {0x04}, 1), "it ends inside the name of an entry"},
      {WithEntries(2, {{u"Host", Host()}, {u"Host", Host()}}), "the entry Host is there twice"},
      {WithEntries(2, {{u"Host", Host()}, {u"Other", {}}}), "Other is not an entry of a console file"},
      {WithEntries(1, {{u"SnapIns", Snapins(0, 0)}}), "it has no Host entry"},
      {WithEntries(1, {{u"Host", Host()}}), "it has no SnapIns entry"},
      {WithEntries(2, {{u"Host", {1, 2, 3}}, {u"SnapIns", Snapins(0, 0)}}), "its Host entry is damaged"},
      {WithEntries(2, {{u"Host", {10, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0}},
                       {u"SnapIns", Snapins(0, 0)}}),
       "its Host entry is damaged"},  // a window of width 0
      {WithEntries(2, {{u"Host", Host()}, {u"SnapIns", Snapins(65, 65)}}), "it names more than 64 snap-ins"},
      {WithEntries(2, {{u"Host", Host()}, {u"SnapIns", Snapins(2, 1)}}), "its SnapIns entry is damaged"},
      {WithEntries(2, {{u"Host", Host()}, {u"SnapIns", Snapins(1, 1)}}), "the stream of snap-in 0 is missing"},
      {WithEntries(3, {{u"Host", Host()}, {u"SnapIns", Snapins(1, 1)}, {u"SnapIn.01/SnapinRoot", {}}}),
       "SnapIn.01/SnapinRoot is not an entry of a console file"},
      {WithEntries(4, {{u"Host", Host()}, {u"SnapIns", Snapins(1, 1)}, {u"SnapIn.0/SnapinRoot", {}},
                       {u"SnapIn.1/SnapinRoot", {}}}),
       "it holds the stream of a snap-in it does not name"},
  };
  for (const Row& row : rows) {
    // Starts filled rather than empty, so a decoder that cleared or half filled its output before
    // failing would be noticed.
    ConsoleFileContents contents = SmallContents();
    std::string reason;
    EXPECT_FALSE(DecodeConsoleFile(row.bytes.data(), row.bytes.size(), &contents, &reason)) << row.reason;
    EXPECT_EQ(reason, row.reason);
    EXPECT_EQ(contents.snapins.size(), 1u) << row.reason;  // left as it was
  }
}

class ConsoleFileOnTheHost : public HostFixture {};

TEST_F(ConsoleFileOnTheHost, TheSameFileCutAtEveryByteIsRefusedWithAMessageAndAnEmptyConsole) {
  AddDemo();
  const std::string file = Scratch("demo.tcf");
  ASSERT_TRUE(host_->SaveAs(Wide(file)));
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the loop below from passing on a file too short to hold anything.
  ASSERT_GT(whole.size(), 100u);
  const std::string cut = Scratch("cut.tcf");
  // Starts at 0, the empty file, and stops one byte before the whole one, which is tried after the
  // loop.
  for (size_t size = 0; size < whole.size(); ++size) {
    // A console that shows something before the file is opened.
    if (host_->SnapinCount() == 0) {
      // A refused file leaves the console empty, so the demo goes in again before the next cut.
      // Without it the later rounds could not show that opening a bad file empties the console.
      ASSERT_EQ(host_->AddSnapin(kDemoClsid), S_OK);
    }
    // Truncates the previous cut and closes the file at the end of the statement, before the host
    // opens it.
    std::ofstream(cut, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(whole.data()),
                                                                  std::streamsize(size));
    // The list of shown boxes keeps growing, so it is emptied for the count of exactly one below.
    boxes_.shown.clear();
    EXPECT_FALSE(host_->OpenFile(Wide(cut))) << size;
    ASSERT_EQ(boxes_.shown.size(), 1u) << size;
    // rfind from position 0 tests for a prefix. The reason after it depends on where the file was
    // cut and is not compared.
    EXPECT_EQ(boxes_.shown[0].text.rfind(u"The console file " + Wide(cut) + u" cannot be opened: ", 0), 0u) << size;
    EXPECT_EQ(host_->SnapinCount(), 0u) << size;
    EXPECT_TRUE(host_->FindScope({u"Demo library"}) == 0) << size;
  }
  boxes_.shown.clear();
  // The counter-check: without it a host that refused all files would pass the loop.
  EXPECT_TRUE(host_->OpenFile(Wide(file)));  // the whole file opens
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(host_->SnapinCount(), 1u);
}

}  // namespace
