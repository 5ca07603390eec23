#include "platform/win32/tests/fixture.h"

namespace {

// The SZDD header: magic, method 'A', the missing last character, the
// expanded size (u32 LE).
std::string Szdd(char method, char last, uint32_t size, const std::string& payload) {
  std::string bytes = "\x53\x5A\x44\x44\x88\xF0\x27\x33";
  bytes += method;
  bytes += last;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
  return bytes + payload;
}

TEST_F(Win32Test, SzddHeaderGivesSizeAndName) {
  // 53 5A 44 44 88 F0 27 33 | 41 ('A') | 45 ('E') | 40 E2 01 00 (123456) | payload
  Put(DriveC() + "/dist/SETUP.EX_", Szdd('A', 'E', 123456, "\xFF\x4D\x5A\x90"));
  OFSTRUCT of{};
  char name[] = "C:\\dist\\setup.ex_";
  const INT h = LZOpenFileA(name, &of, OF_READ);
  ASSERT_GE(h, 0);
  EXPECT_EQ(of.cBytes, sizeof of);
  EXPECT_STREQ(of.szPathName, "C:\\dist\\setup.ex_");
  EXPECT_EQ(LZSeek(h, 0, 2), 123456);
  EXPECT_EQ(LZSeek(h, -6, 1), 123450);
  EXPECT_EQ(LZSeek(h, 0, 0), 0);
  EXPECT_EQ(LZSeek(h, 1, 2), LZERROR_BADVALUE);
  EXPECT_EQ(LZSeek(h, -1, 0), LZERROR_BADVALUE);
  LZClose(h);
  EXPECT_EQ(LZSeek(h, 0, 0), LZERROR_BADINHANDLE);

  char expanded[MAX_PATH] = {};
  char source[] = "C:\\dist\\SETUP.EX_";
  EXPECT_EQ(GetExpandedNameA(source, expanded), 1);
  EXPECT_STREQ(expanded, "C:\\dist\\SETUP.EXE");
  WCHAR wideExpanded[MAX_PATH] = {};
  std::u16string wideSource = u"C:\\dist\\SETUP.EX_";
  EXPECT_EQ(GetExpandedNameW(wideSource.data(), wideExpanded), 1);
  EXPECT_EQ(std::u16string(wideExpanded), u"C:\\dist\\SETUP.EXE");
}

TEST_F(Win32Test, PlainAndOddFiles) {
  struct Case {
    const char* file;
    std::string bytes;
    LONG size;         // LZSeek to the end, or the LZOpenFile error
    const char* name;  // GetExpandedName, or null when it fails like the open
  } cases[] = {
      {"PLAIN.TX_", "just some text", 14, "C:\\PLAIN.TX_"},
      {"SHORT.TX_", std::string("\x53\x5A\x44\x44\x88\xF0\x27\x33\x41", 9), 9, "C:\\SHORT.TX_"},  // header cut
      {"NOCHAR.DA_", Szdd('A', '\0', 5, "12345"), 5, "C:\\NOCHAR.DA_"},
      {"OTHER.BI_", Szdd('B', 'N', 5, "12345"), LZERROR_UNKNOWNALG, nullptr},
      {"EMPTY", "", 0, "C:\\EMPTY"},
  };
  for (const auto& c : cases) {
    Put(DriveC() + "/" + c.file, c.bytes);
    std::string path = std::string("C:\\") + c.file;
    const INT h = LZOpenFileA(path.data(), nullptr, OF_READ);
    if (c.size < 0) {
      EXPECT_EQ(h, c.size) << c.file;
    } else {
      ASSERT_GE(h, 0) << c.file;
      EXPECT_EQ(LZSeek(h, 0, 2), c.size) << c.file;
      LZClose(h);
    }
    char expanded[MAX_PATH] = {};
    const INT r = GetExpandedNameA(path.data(), expanded);
    if (c.name) {
      EXPECT_EQ(r, 1) << c.file;
      EXPECT_STREQ(expanded, c.name) << c.file;
    } else {
      EXPECT_EQ(r, c.size) << c.file;
    }
  }
  OFSTRUCT of{};
  char missing[] = "C:\\none.tx_";
  EXPECT_EQ(LZOpenFileA(missing, &of, OF_READ), LZERROR_BADINHANDLE);
  EXPECT_EQ(of.nErrCode, ERROR_FILE_NOT_FOUND);
  char expanded[MAX_PATH];
  EXPECT_EQ(GetExpandedNameA(missing, expanded), LZERROR_BADINHANDLE);
  EXPECT_EQ(GetExpandedNameA(nullptr, expanded), LZERROR_BADVALUE);
  char plain[] = "C:\\PLAIN.TX_";
  EXPECT_EQ(LZOpenFileA(plain, nullptr, 0x0002 /* OF_READWRITE */), LZERROR_BADVALUE);
}

}  // namespace
