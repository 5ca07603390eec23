/*
 * Checks the private profile calls and the ProfileImage class against real files on the host. Most
 * tests put exact bytes on the disk with Put, call a Win32 function by the file's bare name, then
 * compare its answer, or the bytes that Get brings back, with what the rules demand. Both routes
 * meet in the windows folder under root_, so a test must use the host path for Put and Get and the
 * Win32 name for the calls. The last tests look at the file itself: its inode, its mode, a write
 * stopped by a resource limit and the size limit.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/nls/nls.h"
#include "platform/win32/tests/fixture.h"

namespace {

using testsupport::Utf16LeFile;

std::string Utf8(std::u16string_view text) {
  std::string out;
  Utf16ToUtf8(text, &out);
  return out;
}

class Win32ProfileTest : public Win32Test {
 protected:
  std::string WindowsDir() const { return root_ + "/windows"; }
  // The host's path, for Put, Get and stat; the Win32 calls take the bare name instead.
  std::string File(const char* name = "test.ini") const { return WindowsDir() + "/" + name; }

  // A value as GetPrivateProfileStringW gives it with a buffer of `size`;
  // "<absent>" when the default came back.
  static std::u16string Read(const char16_t* section, const char16_t* key, DWORD size = 2040,
                             const char16_t* file = u"test.ini") {
    // Filled with '#' so that the NUL checked below must have been written by the call.
    std::u16string buffer(size, u'#');
    const DWORD n = GetPrivateProfileStringW(section, key, u"<absent>", buffer.data(), size, file);
    EXPECT_EQ(buffer[n], u'\0');
    // The count decides the length, not the first NUL, so name lists with NULs inside come back
    // whole.
    return buffer.substr(0, n);
  }
};

TEST_F(Win32ProfileTest, AFileNamedWithoutAFolderLiesInTheWindowsDirectory) {
  WCHAR dir[MAX_PATH];
  // The count leaves out the closing NUL, while the answer for a short buffer includes it: hence n
  // here and n + 1 for a buffer of 3.
  const UINT n = GetWindowsDirectoryW(dir, MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Utf8(std::u16string(dir, n)), WindowsDir());
  EXPECT_TRUE(std::filesystem::is_directory(WindowsDir()));
  char narrow[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(narrow, MAX_PATH), n);
  EXPECT_EQ(GetWindowsDirectoryA(narrow, 3), n + 1);  // too small: the size needed

  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"k", u"v", u"Plain.INI"));
  // The new file takes the spelling of the caller, and the lower-case read that follows must still
  // reach it.
  EXPECT_EQ(Get(WindowsDir() + "/Plain.INI"), "[A]\r\nk=v\r\n");
  // Found again without regard to case, as every name of the layer.
  EXPECT_EQ(Read(u"A", u"k", 2040, u"plain.ini"), u"v");
  // A name with a folder is a path of the layer: here drive C.
  ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"k", u"w", u"C:\\conf\\..\\other.ini"));
  // The ".." cancels "conf" before the file is made, so it lies at the root of the drive and not
  // in the windows folder.
  EXPECT_EQ(Get(DriveC() + "/other.ini"), "[B]\r\nk=w\r\n");
  std::string native;
  // The path function answers with the error code itself, 0 for success, and not through
  // GetLastError.
  EXPECT_EQ(Win32ProfilePath(u"x.ini", &native), 0u);
  EXPECT_EQ(native, WindowsDir() + "/x.ini");
  EXPECT_EQ(Win32ProfilePath(nullptr, &native), ERROR_INVALID_PARAMETER);
  // A folder that is not there is no place for a file.
  EXPECT_FALSE(WritePrivateProfileStringW(u"B", u"k", u"w", u"C:\\none\\x.ini"));
  // A write makes a missing file but not a missing folder.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// What a read finds in a file, by the rules of the image.
TEST_F(Win32ProfileTest, ReadingFollowsTheRulesOfSettingsFiles) {
  // Blanks are trimmed before quotes are looked at, and one pair goes only if it stands at both
  // ends: ' ""x"" ' becomes '""x""' and then '"x"', while '"  q "' keeps its inner blanks. A lone
  // '"' cannot be both ends of a pair, so it stays. A key without = is present with an empty
  // value, which differs from the default that an absent key gives. After "[Open" the name runs to
  // the end of the line.
  struct Case {
    const char* what;
    std::string file;
    const char16_t* section;
    const char16_t* key;
    std::u16string expected;
  } cases[] = {
      {"names without case", "[Sec]\r\nKey=v\r\n", u"sEC", u"kEY", u"v"},
      {"the first section of a name", "[A]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n", u"A", u"k", u"1"},
      {"only the first section is searched", "[A]\r\nk=1\r\n[a]\r\nj=3\r\n", u"A", u"j", u"<absent>"},
      {"the first key of a name", "[A]\r\nk=1\r\nK=2\r\n", u"A", u"k", u"1"},
      {"blanks around names and values", "[ A ]\r\n \t k \t= \t v v \t\r\n", u"A", u"k", u"v v"},
      {"one pair of quotes goes", "[A]\r\nk= \"\"x\"\" \r\n", u"A", u"k", u"\"x\""},
      {"blanks inside quotes stay", "[A]\r\nk=\"  q \"\r\n", u"A", u"k", u"  q "},
      {"a lone quote stays", "[A]\r\nk=\"\r\n", u"A", u"k", u"\""},
      {"a quote at one end stays", "[A]\r\nk=\"x\r\n", u"A", u"k", u"\"x"},
      {"the value runs past a second =", "[A]\r\nk=a=b\r\n", u"A", u"k", u"a=b"},
      {"a key without =", "[A]\r\nflag\r\n", u"A", u"flag", u""},
      {"a comment is no key", "[A]\r\n;k=v\r\n", u"A", u";k", u"<absent>"},
      {"a section line without ]", "[Open\r\nk=v\r\n", u"Open", u"k", u"v"},
      {"text after ]", "[A] trailing\r\nk=v\r\n", u"A", u"k", u"v"},
      {"lines before any section", "k=v\r\n[A]\r\n", u"A", u"k", u"<absent>"},
      {"a key of another section", "[A]\r\nk=1\r\n[B]\r\n", u"B", u"k", u"<absent>"},
      {"lines ended by LF alone", "[A]\nk=v\nj=w", u"A", u"j", u"w"},
      {"CP_ACP text", "[A]\r\nk=caf\xE9\r\n", u"A", u"k", u"caf\u00E9"},
      {"UTF-16LE text", Utf16LeFile(u"[A]\r\nk=\u65E5\u672C\r\n"), u"A", u"k", u"\u65E5\u672C"},
      {"a byte order mark alone", "\xFF\xFE", u"A", u"k", u"<absent>"},
  };
  for (const auto& c : cases) {
    // The same name is written again for each case, so a read that answered from an earlier case's
    // contents would fail here.
    Put(File(), c.file);
    // Both sides go through UTF-8 so that a failure prints as text.
    EXPECT_EQ(Utf8(Read(c.section, c.key)), Utf8(c.expected)) << c.what;
  }
}

TEST_F(Win32ProfileTest, TheCallersBufferBoundsWhatIsRead) {
  // The value of 3000 is longer than the 2040 that Read offers, so the cut comes from the buffer
  // and not from the file.
  Put(File(), "[A]\r\nlong=" + std::string(3000, 'x') + "\r\nshort=abc\r\n");
  EXPECT_EQ(Read(u"A", u"long").size(), 2039u);  // 2040 characters give 2039
  // One place is kept for the NUL: size 3 leaves two characters, and size 1 leaves none but still
  // ends the string.
  EXPECT_EQ(Read(u"A", u"short", 3), u"ab");
  EXPECT_EQ(Read(u"A", u"short", 1), u"");
  // A default loses its trailing blanks and is cut the same way.
  std::u16string buffer(8, u'#');
  // Without its two blanks the default has 7 characters; a size of 5 leaves room for "defa" and
  // the NUL, so the answer is 4.
  EXPECT_EQ(GetPrivateProfileStringW(u"A", u"none", u"default  ", buffer.data(), 5, u"test.ini"), 4u);
  EXPECT_EQ(buffer.substr(0, 5), std::u16string(u"defa\0", 5));
  // A null default counts as an empty one.
  EXPECT_EQ(GetPrivateProfileStringW(u"A", u"none", nullptr, buffer.data(), 8, u"test.ini"), 0u);
  // The key exists, yet a null buffer gives 0 whatever size is claimed.
  EXPECT_EQ(GetPrivateProfileStringW(u"A", u"short", nullptr, nullptr, 8, u"test.ini"), 0u);

  // Without a key the names of the section's keys, without a section the
  // sections', each ended by a NUL and the list by another.
  Put(File(), "[One]\r\na=1\r\nbb=2\r\n[Two]\r\n");
  // The explicit length keeps the NULs inside the literal. The count takes in the NUL after each
  // name but not the one that ends the list: 1 + 1 + 2 + 1 = 5.
  EXPECT_EQ(Read(u"One", nullptr), std::u16string(u"a\0bb\0", 5));
  EXPECT_EQ(Read(nullptr, nullptr), std::u16string(u"One\0Two\0", 8));
  // An unknown section gives an empty list; the "<absent>" default that Read passes is not used
  // for lists.
  EXPECT_EQ(Read(u"None", nullptr), u"");
  // Cut to what fits, the last name cut, with both NULs: the answer is the
  // size less 2.
  std::u16string small(7, u'#');
  // The whole list would take 9 characters, "One", "Two" and three NULs. In 7, two places go to
  // the closing NULs, which leaves 5 for "One", its NUL and "T".
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, nullptr, small.data(), 7, u"test.ini"), 5u);
  EXPECT_EQ(small, std::u16string(u"One\0T\0\0", 7));
}

TEST_F(Win32ProfileTest, NumbersAreReadAsWindowsReadsThem) {
  Put(File(), "[N]\r\nplain=12\r\nblanks=  7  \r\nnegative=-3\r\nplus=+5\r\ntail=12abc\r\nword=abc\r\nempty=\r\n"
              "quoted=\"42\"\r\n");
  struct Case {
    const char16_t* key;
    // Digits are read up to the first other character, so "12abc" gives 12, and "abc" gives 0
    // because a value is there. An empty value counts as missing and gives the default of 99. A
    // negative number wraps into the unsigned answer: -3 is 4294967293.
    UINT expected;
  } cases[] = {
      {u"plain", 12},   {u"blanks", 7},  {u"negative", UINT(-3)}, {u"plus", 5},      {u"tail", 12},
      {u"word", 0},     {u"empty", 99},  {u"quoted", 42},         {u"missing", 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntW(u"N", c.key, 99, u"test.ini"), c.expected) << Utf8(c.key);
  }
  EXPECT_EQ(GetPrivateProfileIntW(u"N", u"plain", 99, u"missing.ini"), 99u);
}

// Each change of a file, compared byte for byte with what it must become.
TEST_F(Win32ProfileTest, WritesChangeOnlyWhatTheyNameAndEndLinesInCrLf) {
  using Step = std::function<BOOL()>;
  // Returns the write as a step to run later, once the loop has laid down the starting file. The
  // pointers are captured as they are, so the strings must outlive the table; literals do.
  auto set = [](const char16_t* s, const char16_t* k, const char16_t* v) {
    return Step([=] { return WritePrivateProfileStringW(s, k, v, u"test.ini"); });
  };
  // A change normalises the line it touches: " Key = old " set through "KEY" becomes "Key=new",
  // with the file's spelling of the key but without its blanks. Line ends are rewritten over the
  // whole file once something changes, while a delete that finds nothing keeps even a bare LF and
  // a last line without an end. A new key goes in before the blank lines that close its section,
  // so c=3 follows a=1 directly.
  struct Case {
    const char* what;
    // Serves only as a flag; the bytes come from start. The pair after and expected works the same
    // way.
    const char* before;  // null: no file
    std::string start;
    std::vector<Step> steps;
    const char* after;  // null: no file
    std::string expected;
  } cases[] = {
      {"a new file is CP_ACP", nullptr, "", {set(u"A", u"k", u"v")}, "", "[A]\r\nk=v\r\n"},
      {"a value changes in its line, the key keeps its spelling", "", "; top\r\n[Sec]\r\n Key = old \r\nother=1\r\n",
       {set(u"sec", u"KEY", u"new")}, "", "; top\r\n[Sec]\r\nKey=new\r\nother=1\r\n"},
      {"a new key after the section's last line that is not blank", "", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n",
       {set(u"A", u"c", u"3")}, "", "[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n"},
      {"a new key in a section with no keys", "", "[A]\r\n[B]\r\n", {set(u"A", u"k", u"v")}, "",
       "[A]\r\nk=v\r\n[B]\r\n"},
      {"a new section at the end", "", "[A]\r\na=1\r\n", {set(u"B", u"b", u"2")}, "", "[A]\r\na=1\r\n[B]\r\nb=2\r\n"},
      {"the first of two sections of a name", "", "[A]\r\na=1\r\n[a]\r\na=2\r\n", {set(u"a", u"a", u"9")}, "",
       "[A]\r\na=9\r\n[a]\r\na=2\r\n"},
      {"LF alone becomes CR LF", "", "[A]\na=1\n", {set(u"A", u"b", u"2")}, "", "[A]\r\na=1\r\nb=2\r\n"},
      {"the last line gets its end", "", "[A]\r\na=1", {set(u"A", u"a", u"2")}, "", "[A]\r\na=2\r\n"},
      {"a null value deletes the key", "", "[A]\r\na=1\r\nb=2\r\n", {set(u"A", u"a", nullptr)}, "", "[A]\r\nb=2\r\n"},
      {"a null key deletes the section to the next", "", "[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=2\r\n",
       {set(u"A", nullptr, nullptr)}, "", "[B]\r\nb=2\r\n"},
      {"only the first section of a name goes", "", "[A]\r\na=1\r\n[a]\r\na=2\r\n", {set(u"a", nullptr, nullptr)}, "",
       "[a]\r\na=2\r\n"},
      {"deleting what is not there leaves the bytes", "", "[A]\na=1", {set(u"A", u"zz", nullptr),
       set(u"Z", nullptr, nullptr)}, "", "[A]\na=1"},
      {"deleting makes no file", nullptr, "", {set(u"A", u"a", nullptr), set(u"A", nullptr, nullptr)}, nullptr, ""},
      {"a UTF-16LE file stays UTF-16LE", "", Utf16LeFile(u"[A]\r\na=1\r\n"), {set(u"A", u"b", u"\u65E5\u672C")}, "",
       Utf16LeFile(u"[A]\r\na=1\r\nb=\u65E5\u672C\r\n")},
      {"a CP_ACP file with \xC3\xA9 stays CP_ACP", "", "[A]\r\nname=caf\xE9\r\n", {set(u"A", u"b", u"x")}, "",
       "[A]\r\nname=caf\xE9\r\nb=x\r\n"},
      {"a character CP_ACP lacks becomes ?", nullptr, "", {set(u"A", u"k", u"\u65E5 \u00E9")}, "",
       "[A]\r\nk=? \xE9\r\n"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, or a case that begins with no file would start from old
    // contents.
    std::filesystem::remove(File());
    if (c.before) Put(File(), c.start);
    // A delete that finds nothing to delete must report success too.
    for (const auto& step : c.steps) EXPECT_TRUE(step()) << c.what;
    if (c.after) {
      EXPECT_EQ(Get(File()), c.expected) << c.what;
    } else {
      EXPECT_FALSE(Exists(File())) << c.what;
    }
  }
  // The section may not be null in a write with a key and a value; the error comes through
  // GetLastError.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, u"k", u"v", u"test.ini"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Win32ProfileTest, AnImageRoundTrips) {
  // Holds what a tidy rewrite would lose: a comment, blank lines, uneven spacing, quotes and a key
  // without =. Serialise must give all of it back as it was.
  const std::string ansi =
      "; settings\r\n\r\n[Configuration]\r\nLastStartupPath=C:\\Tools\\x.exe\r\n[PlimHubs]\r\nHub1=\\\\srv\\cids\r\n"
      "[Hub1]\r\n  Enabled = 1 \r\nCID1=3,\\\\srv\\cids\\W95Inst\r\nDescription=\"caf\xE9\"\r\nflag\r\n";
  const std::string wide = Utf16LeFile(u"[A]\r\nk=\u65E5\u672C\r\n;c\r\n\r\n[B]\r\n");
  for (const std::string& bytes : {ansi, wide}) {
    const ProfileImage image = ProfileImage::Parse(bytes);
    EXPECT_EQ(image.Serialise(), bytes);
    // A second pass shows that the output parses into the same image again.
    EXPECT_EQ(ProfileImage::Parse(image.Serialise()).Serialise(), bytes);
  }
  ProfileImage image = ProfileImage::Parse(ansi);
  EXPECT_EQ(image.FileEncoding(), ProfileImage::Encoding::Ansi);
  // Names come in file order and in the file's spelling, although the lookup of "hub1" below
  // ignores case.
  EXPECT_EQ(image.SectionNames(), (std::vector<std::u16string>{u"Configuration", u"PlimHubs", u"Hub1"}));
  EXPECT_EQ(image.KeyNames(u"hub1"), (std::vector<std::u16string>{u"Enabled", u"CID1", u"Description", u"flag"}));
  EXPECT_EQ(image.Read(u"Hub1", u"Description", u"", 2040), u"caf\u00E9");
  EXPECT_EQ(image.ReadInt(u"Hub1", u"Enabled", 0), 1u);
  EXPECT_EQ(ProfileImage::Parse(wide).FileEncoding(), ProfileImage::Encoding::Utf16);
  // An image saved and loaded again is the same file.
  std::filesystem::create_directories(WindowsDir());
  // Changes the image in memory only; nothing reaches the disk before Save.
  image.Set(u"Hub2", u"Enabled", u"0");
  ASSERT_EQ(image.Save(File()), 0u);
  ProfileImage again;
  // Load and Save answer with an error code, 0 for success.
  ASSERT_EQ(again.Load(File()), 0u);
  EXPECT_EQ(again.Serialise(), image.Serialise());
  EXPECT_EQ(Get(File()), image.Serialise());
}

TEST_F(Win32ProfileTest, AWriteReplacesTheFileInOneStepAndKeepsItsMode) {
  Put(File(), "[A]\r\na=1\r\n");
  // Differs from the 0644 that a fresh file gets below, so a kept mode cannot be mistaken for the
  // default.
  ASSERT_EQ(chmod(File().c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(stat(File().c_str(), &before), 0);
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"b", u"2", u"test.ini"));
  struct stat after {};
  ASSERT_EQ(stat(File().c_str(), &after), 0);
  // The old file still holds its inode while the new one is made, so the numbers must differ if
  // the name was switched and would match if the file was rewritten in place.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  // A default-built iterator marks the end, so this counts the entries of the folder.
  const auto entries = std::distance(std::filesystem::directory_iterator(WindowsDir()), {});
  EXPECT_EQ(entries, 1);  // and no temporary file stays
  ASSERT_TRUE(WritePrivateProfileStringW(u"A", u"k", u"v", u"fresh.ini"));
  struct stat fresh {};
  ASSERT_EQ(stat((WindowsDir() + "/fresh.ini").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 07777, 0644u);
}

TEST_F(Win32ProfileTest, AWriteThatFailsLeavesTheOldFile) {
  const std::string old = "[A]\r\na=1\r\n";
  Put(File(), old);
  // A file size limit below what the new file needs makes its write fail,
  // for root as well.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. With it ignored, the write past the limit fails with an
  // error that the layer can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The old file has 10 bytes and fits; the new one needs 43. Only the soft limit is lowered, so
  // it can be raised again without privilege.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const BOOL written = WritePrivateProfileStringW(u"A", u"b", u"a value longer than the limit", u"test.ini");
  // Taken before the limit and the handler are put back, since later calls could change it. Both
  // are restored before the checks, whose own output might otherwise hit the limit.
  const DWORD error = GetLastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_NE(error, 0u);
  EXPECT_EQ(Get(File()), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(WindowsDir()), {}), 1);
}

TEST_F(Win32ProfileTest, AFileAboveFourMebibytesIsUnreadable) {
  const std::string head = "[A]\r\nk=v\r\n";
  // The padding is one long comment line, so it adds size without adding a key. The head has 10
  // bytes, and the rest brings the file to the limit exactly.
  const std::string limit = head + std::string(size_t(kProfileFileLimit) - head.size(), ';');
  Put(File(), limit);
  EXPECT_EQ(Read(u"A", u"k"), u"v");  // exactly the limit: read
  Put(File(), limit + ";");
  // One byte more and the read falls back to its default; only the last error tells this from a
  // missing key.
  EXPECT_EQ(Read(u"A", u"k"), u"<absent>");
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  EXPECT_EQ(GetPrivateProfileIntW(u"A", u"k", 5, u"test.ini"), 5u);
  // A write leaves it alone rather than lose what it holds.
  EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k", u"w", u"test.ini"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
  // The size shows that the refused write neither cut nor replaced the file.
  EXPECT_EQ(std::filesystem::file_size(File()), kProfileFileLimit + 1);
  // Neither is a folder of that name.
  std::filesystem::create_directory(File("folder.ini"));
  EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"k", u"w", u"folder.ini"));
  EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
  ProfileImage image;
  // Load reports a missing file as an error, whereas the reading calls turn it into their default.
  EXPECT_EQ(image.Load(File("missing.ini")), ERROR_FILE_NOT_FOUND);
}

}  // namespace
