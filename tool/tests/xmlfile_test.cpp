// The configuration file as a whole: the golden file both ways, the saved
// file on disk, the reader's failures, the sections and hostile values.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tool/tests/xmlfixture.h"

namespace {

using namespace xmltest;

// ---- The golden file --------------------------------------------------------------

TEST_F(XmlFileTest, XmlGoldenWritingTheModelGivesTheFileByteForByte) {
  const std::string golden = GoldenBytes();
  // An empty read of the golden file would make the comparison below meaningless, so the test
  // stops here.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(Write(GoldenModel()), golden);
  EXPECT_EQ(messages_, "");
  const std::string saved = PathOf("saved.xml");
  ASSERT_EQ(SaveXmlConfiguration(Wide(saved), GoldenModel(), u"", Sink()), S_OK) << messages_;
  // The saved file is compared on disk, byte for byte, because the save goes a step further than
  // the writer checked above; system gives 0 when cmp ran and found no difference.
  EXPECT_EQ(std::system(("cmp -s '" + saved + "' '" + std::string(TOOL_GOLDEN) + "/config_small.xml'").c_str()), 0);
}

TEST_F(XmlFileTest, XmlGoldenReadingTheFileGivesTheModel) {
  CXmlLibrary library;
  ASSERT_EQ(Load(std::string(TOOL_GOLDEN) + "/config_small.xml", &library), S_OK) << messages_;
  EXPECT_EQ(messages_, "");
  const CXmlLibrary expected = GoldenModel();
  // Section by section first, so that a difference is easy to find.
  EXPECT_TRUE(library.primaryParent == expected.primaryParent);
  EXPECT_TRUE(library.secondaryParent == expected.secondaryParent);
  EXPECT_TRUE(library.notifications == expected.notifications);
  EXPECT_TRUE(library.packages == expected.packages);
  EXPECT_TRUE(library.customisedPackages == expected.customisedPackages);
  EXPECT_TRUE(library.cids == expected.cids);
  EXPECT_TRUE(library.schedules == expected.schedules);
  EXPECT_TRUE(library == expected);
  // The length is given because the last of the five bytes is zero; built from the literal alone,
  // the string would end after four.
  EXPECT_EQ(library.customisedPackages[0].entries[1].binary, std::string("\xde\xad\xbe\xef\x00", 5));
  // An empty password reads as None and not as a known password that happens to be empty.
  EXPECT_EQ(library.cids[0].account.passwordState, XmlPassword::None);
}

TEST_F(XmlFileTest, XmlSavedFileIsPrivateWithTheHeaderAndCrLfLines) {
  const std::string path = PathOf("out.xml");
  // A readable file is put in the place of the output first: the save has to replace its contents
  // and must not take over its mode 0644.
  Put("out.xml", "an older file");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(SaveXmlConfiguration(Wide(path), GoldenModel(), u"", Sink()), S_OK);
  EXPECT_EQ(Shell("stat -c %a '" + path + "'"), "600\n");
  EXPECT_EQ(Shell("head -1 '" + path + "'"), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n");
  const std::string bytes = ReadBytes(path);
  // Guards the next line, where a shorter text would make the subtraction wrap around.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  size_t lines = 0;
  // Both directions are checked, so a bare line feed and a bare carriage return are each found.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++lines;
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "line " << lines;
    }
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "line " << lines;
    }
  }
  // The number of lines of the golden file; the test of hostile values relies on the same number.
  EXPECT_EQ(lines, 73u);
  // Only the file itself is left in the directory.
  size_t entries = 0;
  // The comparison adds 1 for each entry except the fixture's own "drives". A temporary file left
  // behind by the save would make the sum 2.
  for (const auto& entry : std::filesystem::directory_iterator(Root())) entries += entry.path().filename() != "drives";
  EXPECT_EQ(entries, 1u);
}

TEST_F(XmlFileTest, XmlSaveToAnOutputThatCannotBeOpened) {
  const std::string path = PathOf("missing/out.xml");
  EXPECT_EQ(SaveXmlConfiguration(Wide(path), GoldenModel(), u"", Sink()), MakeHr(0x80070003u));
  // The save does not create the missing directory.
  EXPECT_FALSE(std::filesystem::exists(PathOf("missing")));
  // An empty path gives the same code as a path whose directory does not exist.
  EXPECT_EQ(SaveXmlConfiguration(u"", GoldenModel(), u"", Sink()), MakeHr(0x80070003u));
}

// A file the tool could not read back is not written.
TEST_F(XmlFileTest, XmlSaveRefusesAFileLargerThan64MiB) {
  CXmlLibrary model = GoldenModel();
  std::vector<CXmlCustomEntry>& entries = model.customisedPackages[0].entries;
  // A copy of the golden model's entry with a binary value; being a copy, it stays valid while the
  // vector grows in the loop below.
  CXmlCustomEntry entry = entries[1];
  entry.binary.assign(500000, '\x5a');  // a line of a million hex digits
  // Each binary byte is written as two hex digits, so 70 entries of 500000 bytes make 70 million
  // digits, more than the 67108864 bytes of 64 MiB. The vector is a reference into the model,
  // which therefore grows with it.
  for (int i = 0; i < 70; ++i) entries.push_back(entry);
  messages_.clear();
  std::string bytes = "left over";
  EXPECT_EQ(WriteXmlConfiguration(model, u"", &bytes, Sink()), MakeHr(0x800700DFu));
  // A refused write empties the output, so that neither the old text nor a part of the new one can
  // be used by mistake.
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(messages_, "Could not write Library: the file would be larger than 64 MiB\n");
  // Sixty entries stay, the golden model's own at the front, so at most 58 large ones are left.
  // Their 58 million digits lie above the 57671680 expected below and under the limit, which shows
  // that a large file is still written.
  entries.erase(entries.begin() + 60, entries.end());
  EXPECT_EQ(WriteXmlConfiguration(model, u"", &bytes, Sink()), S_OK);
  EXPECT_GT(bytes.size(), 55u << 20);
}

// ---- Reading ----------------------------------------------------------------------

TEST_F(XmlFileTest, XmlReaderFailures) {
  const std::string golden = GoldenBytes();
  const std::string path = PathOf("in.xml");
  // The document element is the first level: 64 more go beyond the bound.
  std::string deep;
  // Together with Library these make 65 levels, one more than the reader takes.
  for (int i = 0; i < 64; ++i) deep += "<e>";
  for (int i = 0; i < 64; ++i) deep += "</e>";
  // Errors of the parser come with their own codes and a message that names the file. Errors of
  // the reader give E_FAIL and name the attribute or entry. Each row changes one thing in a file
  // that otherwise loads, so the one message can be traced to that change. The lower-case yes
  // shows that these values are compared with their case.
  const struct {
    const char* what;
    std::string bytes;
    HRESULT hr;
    std::string messages;
  } kCases[] = {
      {"malformed XML", "<Library srclocation='x'>", XML_E_MALFORMED, "Could not parse XML file: " + path + "\n"},
      {"a document type declaration",
       Replaced(golden, "<Library ", "<!DOCTYPE Library [<!ENTITY e 'x'>]>\r\n<Library "), XML_E_DOCTYPE,
       "Could not parse XML file: " + path + "\n"},
      {"nesting deeper than 64", Replaced(golden, "</Library>", deep + "</Library>"), XML_E_TOO_DEEP,
       "Could not parse XML file: " + path + "\n"},
      {"a missing guid",
       Replaced(golden, "<Package name='Scanner engine' version='4.1.2' guid='{11111111-2222-4333-8444-555555555555}' ",
                "<Package name='Scanner engine' version='4.1.2' "),
       E_FAIL, "There is no guid attribute in this node\n"},
      {"a lower-case yes",
       Replaced(golden, "<ProxyServer url='proxy.example' use='Yes'/>", "<ProxyServer url='proxy.example' use='yes'/>"),
       E_FAIL, "Could not retrieve use\n"},
      {"a time that is no time", Replaced(golden, "entry='02:30'", "entry='0230'"), E_FAIL,
       "Could not retrieve entry\n"},
      {"a port that is no number", Replaced(golden, "number='8080'", "number='80a'"), E_FAIL,
       "Could not retrieve number\n"},
      {"an unknown protocol", Replaced(golden, "type='UNC'", "type='FTP'"), E_FAIL, "Could not retrieve type\n"},
      {"an entry whose name begins with xml", Replaced(golden, "<ScanLevel ", "<xmlScanLevel "), E_FAIL,
       "Could not read custom entry xmlScanLevel: not an XML element name\n"},
  };
  // Each load starts messages_ afresh, so there is nothing to clear between the rows.
  for (const auto& c : kCases) {
    CXmlLibrary library;
    EXPECT_EQ(LoadBytes(c.bytes, &library), c.hr) << c.what;
    EXPECT_EQ(messages_, c.messages) << c.what;
  }
  CXmlLibrary library;
  EXPECT_EQ(Load(PathOf("absent.xml"), &library), MakeHr(0x80070002u));
  EXPECT_EQ(messages_, "Could not open SNF file: " + PathOf("absent.xml") + "\n");
  // A directory gives another code than a missing file but the same message.
  EXPECT_EQ(Load(Root(), &library), MakeHr(0x80070005u));  // a directory
  EXPECT_EQ(messages_, "Could not open SNF file: " + Root() + "\n");
}

// A section that fails is marked and left empty; the others are read. The
// texts of each failure are printed in the order of the file.
TEST_F(XmlFileTest, XmlReaderSectionsFailOnTheirOwn) {
  const std::string golden = GoldenBytes();
  // A section that is absent fails without a text, while one with a bad attribute prints which one
  // it was. Renaming both tags of a section keeps the file well formed, so the reader and not the
  // parser has to notice. In the row with two faults the CID account is edited first, yet the text
  // about the web account comes first, as it does in the file.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<XmlSection> failed;
    std::string messages;
  } kCases[] = {
      {"a package without its guid",
       Replaced(golden, "<Package name='Scanner engine' version='4.1.2' guid='{11111111-2222-4333-8444-555555555555}' ",
                "<Package name='Scanner engine' version='4.1.2' "),
       {XmlSection::Packages},
       "There is no guid attribute in this node\n"},
      {"no Schedules", ReplacedAll(golden, "Schedules>", "NotSchedules>"), {XmlSection::Schedules}, ""},
      {"a CID account without use and a web account without username",
       Replaced(Replaced(golden, "<CIDAccount username='cidwriter' password='' encrypted='No' use='Yes'/>",
                         "<CIDAccount username='cidwriter' password='' encrypted='No'/>"),
                "<WebAccount username='webuser' ", "<WebAccount "),
       {XmlSection::Parents, XmlSection::Cids},
       "There is no username attribute in this node\nThere is no use attribute in this node\n"},
      {"no srcservices",
       Replaced(golden, " srcservices='LIBSRV01'", ""),
       {XmlSection::Library},
       "There is no srcservices attribute in this node\n"},
      {"no SecondaryParent", ReplacedAll(golden, "SecondaryParent>", "OtherParent>"), {XmlSection::Parents}, ""},
      {"another document element",
       Replaced(Replaced(golden, "<Library ", "<Libraries "), "</Library>", "</Libraries>"),
       {XmlSection::Library, XmlSection::Parents, XmlSection::Notifications, XmlSection::Packages,
        XmlSection::CustomisedPackages, XmlSection::Cids, XmlSection::Schedules},
       ""},
  };
  const CXmlLibrary golden_model = GoldenModel();
  for (const auto& c : kCases) {
    CXmlLibrary library;
    EXPECT_EQ(LoadBytes(c.bytes, &library), E_FAIL) << c.what;
    EXPECT_EQ(messages_, c.messages) << c.what;
    // Each section is checked in each row, so a failure that spreads to a section not listed is
    // found as well as one that is missing.
    for (size_t i = 0; i < kXmlSectionCount; ++i) {
      const XmlSection section = XmlSection(i);
      const bool failed = std::find(c.failed.begin(), c.failed.end(), section) != c.failed.end();
      EXPECT_EQ(library.Failed(section), failed) << c.what << ": section " << i;
    }
    // What was read of the sections that did not fail is all there.
    if (!library.Failed(XmlSection::Notifications)) {
      EXPECT_TRUE(library.notifications == golden_model.notifications) << c.what;
    }
    if (library.Failed(XmlSection::Packages)) {
      EXPECT_EQ(library.packages.Count(), 0u) << c.what;
    }
    // One faulty entry costs the whole collection: the golden file has two CIDs and one loses its
    // use attribute, but the other is not kept either.
    if (library.Failed(XmlSection::Cids)) {
      EXPECT_EQ(library.cids.Count(), 0u) << c.what;
    }
    if (!library.Failed(XmlSection::Cids)) {
      EXPECT_TRUE(library.cids == golden_model.cids) << c.what;
    }
    if (library.Failed(XmlSection::Parents)) {
      EXPECT_EQ(library.primaryParent.url, u"") << c.what;
    }
  }
}

// Both quote styles, a UTF-8 byte order mark, the five entities, numeric
// references, any order of children, hex in lower case, and what the
// writer leaves out.
TEST_F(XmlFileTest, XmlReaderTakesWhatXmlAllows) {
  // The mark goes in front of the XML declaration, the one place where it is allowed. The edits
  // below build on one another, so their order matters.
  std::string bytes = "\xEF\xBB\xBF" + GoldenBytes();
  bytes =
      Replaced(bytes, "<URL src='http://parent.example/vesklib/'/>", "<URL src=\"http://parent.example/vesklib/\"/>");
  // The references decode to & < > ' " then a space, A from hexadecimal 41, B from decimal 66, and
  // a tab, which is the name expected further down.
  bytes = Replaced(bytes, "name='Email'", "name=\"&amp;&lt;&gt;&apos;&quot; &#x41;&#66;&#x9;\"");
  // The Packages section before the Notifications, and a parent's children
  // turned round; comments between them.
  const size_t notifications = bytes.find("\t<Notifications>");
  const size_t packages = bytes.find("\t<Packages>");
  const size_t packagesEnd = bytes.find("\t<CustomisedPackages>");
  const std::string packageSection = bytes.substr(packages, packagesEnd - packages);
  // The position of the Notifications stays right after the erase because they stand before the
  // Packages in the golden file.
  bytes.erase(packages, packagesEnd - packages);
  bytes.insert(notifications, packageSection + "<!-- moved -->");
  // The URL line is taken out and put back in front of ProxyAccount. It is searched for in the
  // double-quoted form that the earlier edit gave it.
  bytes = Replaced(bytes, "\t\t<URL src=\"http://parent.example/vesklib/\"/>\r\n", "");
  bytes = Replaced(bytes, "\t\t<ProxyAccount username='CORP\\proxyuser'",
                   "\t\t<URL src=\"http://parent.example/vesklib/\"/>\r\n\t\t<ProxyAccount username='CORP\\proxyuser'");
  // A binary value in lower case.
  bytes = Replaced(bytes, "value='DEADBEEF00'", "value='deadbeef00'");
  // ExportOptions, which the writer never writes, and a custom entry without an id.
  bytes = Replaced(bytes, "\t<PrimaryParent>",
                   "\t<ExportOptions dbversion='3' preservedbversion='Yes'/>\r\n\t<PrimaryParent>");
  CXmlLibrary library;
  ASSERT_EQ(LoadBytes(bytes, &library), S_OK) << messages_;
  CXmlLibrary expected = GoldenModel();
  expected.notifications[0].name = u"&<>'\" AB\t";
  // The two values are kept as the texts of the attributes, so dbversion comes back as "3" and not
  // as a number.
  expected.exportOptions = XmlExportOptions{u"3", u"Yes"};
  // The moved sections, the comment and the changed quotes leave no mark on the model: apart from
  // the two fields set above, it equals the golden one.
  EXPECT_TRUE(library == expected);
  EXPECT_EQ(library.primaryParent.url, u"http://parent.example/vesklib/");
  // A missing id is kept apart from an empty one.
  EXPECT_FALSE(library.customisedPackages[0].entries[1].id.has_value());
}

TEST_F(XmlFileTest, XmlReaderTakesFilesUpTo64MiB) {
  // Beyond the bound of other XML files (1 MiB by default) and within the tool's own.
  const std::string golden = GoldenBytes();
  // The padding is a comment, so the file grows by 3 MiB while its contents stay those of the
  // golden model.
  std::string padded = Replaced(golden, "</Library>", "<!--" + std::string(3u << 20, 'p') + "-->\r\n</Library>");
  CXmlLibrary library;
  EXPECT_EQ(LoadBytes(padded, &library), S_OK) << messages_;
  EXPECT_TRUE(library == GoldenModel());
  // The 9 is what surrounds the padding: 4 characters for the opening of the comment, 3 for its
  // end and 2 for the line break. The file becomes exactly one byte too large.
  const size_t over = kXmlConfigurationMaxBytes + 1 - golden.size() - 9;
  padded = Replaced(golden, "</Library>", "<!--" + std::string(over, 'p') + "-->\r\n</Library>");
  // Checks the sum above, so that a change to the golden file or the padding cannot turn this into
  // a test of some other size.
  ASSERT_EQ(padded.size(), kXmlConfigurationMaxBytes + 1);
  EXPECT_EQ(LoadBytes(padded, &library), XML_E_TOO_LARGE);
  // The file is refused with the same message as one that cannot be parsed; the code alone tells
  // the two apart.
  EXPECT_EQ(messages_, "Could not parse XML file: " + PathOf("in.xml") + "\n");
}

// ---- The sections as lines --------------------------------------------------------

TEST(XmlSections, EmptyOnesWriteTheirOpeningAndClosingLines) {
  // No accounts are written here, so the cipher has nothing to do; the line writer just needs one.
  const CPasswordCipher cipher(u"", u"");
  // The rows hold plain function pointers, which the lambdas can become because they capture
  // nothing. The number given to each constructor is the depth of its element, written as that
  // many tabs: 1 for Packages, 2 for a method or a package. A guid that was not set is written as
  // zeros, not left out.
  const struct {
    const char* what;
    HRESULT (*write)(CXmlLineWriter&);
    std::string lines;
  } kEmpty[] = {
      {"an empty collection",
       [](CXmlLineWriter& writer) { return CXmlCollection<CXmlPackage>("Packages", "Package", 1).Write(writer); },
       "\t<Packages>\r\n\t</Packages>\r\n"},
      {"a method with no logged kinds",
       [](CXmlLineWriter& writer) {
         CXmlNotificationMethod method(2);
         method.name = u"Net send";
         return method.Write(writer);
       },
       "\t\t<NotificationMethod name='Net send' guid='{00000000-0000-0000-0000-000000000000}'>\r\n"
       "\t\t\t<NotificationDetail>\r\n"
       "\t\t\t</NotificationDetail>\r\n"
       "\t\t</NotificationMethod>\r\n"},
      {"a customised package with no packages or entries",
       [](CXmlLineWriter& writer) {
         CXmlCustomisedPackage package(2);
         package.name = u"bare";
         return package.Write(writer);
       },
       "\t\t<CustomisedPackage name='bare' guid='{00000000-0000-0000-0000-000000000000}' "
       "subscribed='No' published='No' rollout='0'>\r\n"
       "\t\t\t<CustomSettings>\r\n"
       "\t\t\t</CustomSettings>\r\n"
       "\t\t</CustomisedPackage>\r\n"},
  };
  for (const auto& row : kEmpty) {
    // Each row gets its own writer, because a writer collects its lines and starts with the XML
    // header, which the expectation includes.
    CXmlLineWriter writer(cipher, nullptr);
    ASSERT_EQ(row.write(writer), S_OK) << row.what;
    EXPECT_EQ(writer.Bytes(), std::string(kXmlHeaderLine) + "\r\n" + row.lines) << row.what;
  }
}

TEST_F(XmlFileTest, XmlSectionsEmptyOnesReadAsEmptyCollections) {
  CXmlLibrary empty;
  const std::string bytes = Write(empty);
  // The empty sections have to be written with both of their tags, since the reader counts an
  // absent section as failed.
  EXPECT_NE(bytes.find("\t<Notifications>\r\n\t</Notifications>\r\n\t<Packages>\r\n\t</Packages>\r\n"
                       "\t<CustomisedPackages>\r\n\t</CustomisedPackages>\r\n\t<CIDS>\r\n\t</CIDS>\r\n"
                       "\t<Schedules>\r\n\t</Schedules>\r\n"),
            std::string::npos);
  // The target starts filled with the golden model, so the equality below also shows that a load
  // replaces what was there instead of adding to it.
  CXmlLibrary library = GoldenModel();
  ASSERT_EQ(LoadBytes(bytes, &library), S_OK) << messages_;
  EXPECT_TRUE(library == empty);
  EXPECT_EQ(library.notifications.Count() + library.packages.Count() + library.cids.Count(), 0u);
}

// ---- Hostile values ---------------------------------------------------------------

// Values that would have closed an attribute or an element of the old
// templates stay one attribute each, and come back as they were.
TEST_F(XmlFileTest, XmlHostileValuesStayOneAttributeEach) {
  // The first value would end its attribute and add a CIDPath. The second has a line break, which
  // an XML reader turns into spaces in an attribute unless it is written as references. The third
  // holds text that looks like references, so its ampersands have to be escaped to come back as
  // typed.
  const std::u16string kHostile[] = {
      u"x'/><CIDPath src='\\\\evil\\x",
      u"a & b \"quoted\" <tag>\r\nnext line",
      u"\t' \"&#x41;&amp;",
  };
  for (const std::u16string& value : kHostile) {
    CXmlLibrary model = GoldenModel();
    // The value goes into attributes of several sections, so that one writer's escaping cannot
    // hide a gap in another's.
    model.packages[0].name = value;
    model.notifications[1].name = value;
    model.cids[1].account.username = value;
    model.customisedPackages[0].entries[0].value = value;
    model.customisedPackages[0].entries[0].id = value;
    model.srcServices = value;
    const std::string bytes = Write(model);
    CXmlLibrary read;
    ASSERT_EQ(LoadBytes(bytes, &read), S_OK) << messages_;
    // The round trip has to give back each character, so replacing or dropping the awkward ones
    // would fail here.
    EXPECT_TRUE(read == model) << XmlMessageText(value);
    EXPECT_EQ(read.cids.Count(), 2u);
    // This is the path the first value tries to push aside with its own CIDPath.
    EXPECT_EQ(read.cids[0].path, u"C:\\CIDs\\Servers");
    EXPECT_EQ(read.packages.Count(), 1u);
    // No element was planted: the file has the golden file's lines.
    size_t lines = 0;
    for (const char c : bytes) lines += c == '\n';
    // A line break written raw inside an attribute would raise this count as well.
    EXPECT_EQ(lines, 73u) << XmlMessageText(value);
  }
}

TEST_F(XmlFileTest, XmlHostileNamesAndCharactersAreRefusedOnWriting) {
  // An entry's name becomes an element name, where nothing can be escaped, so a bad one is refused
  // with its own message. The other three hold characters that XML does not admit even as
  // references: a control character, half of a surrogate pair, and a NUL, for which the string
  // needs its length of 3 or it would end after the a.
  const struct {
    const char* what;
    void (*change)(CXmlLibrary&);
    std::string message;
  } kCases[] = {
      {"an entry named 1bad", [](CXmlLibrary& m) { m.customisedPackages[0].entries[0].name = u"1bad"; },
       "Could not write custom entry 1bad: not an XML element name\n"},
      {"an entry named with a quote", [](CXmlLibrary& m) { m.customisedPackages[0].entries[0].name = u"a'b c"; },
       "Could not write custom entry a'b c: not an XML element name\n"},
      {"a control character in a package name", [](CXmlLibrary& m) { m.packages[0].name = u"bell\x07"; },
       "Could not write Package: a value holds a character that XML cannot carry\n"},
      {"a lone surrogate in a CID path",
       [](CXmlLibrary& m) { m.cids[0].path = std::u16string(u"C:\\") + char16_t(0xD801); },
       "Could not write CIDPath: a value holds a character that XML cannot carry\n"},
      {"a NUL in a user name", [](CXmlLibrary& m) { m.libraryAccount.username = std::u16string(u"a\0b", 3); },
       "Could not write LibraryAccount: a value holds a character that XML cannot carry\n"},
  };
  for (const auto& c : kCases) {
    CXmlLibrary model = GoldenModel();
    c.change(model);
    messages_.clear();
    // The text shows that a refusal clears the output, even though the lines before the bad value
    // could already have been built.
    std::string bytes = "left over";
    EXPECT_EQ(WriteXmlConfiguration(model, u"", &bytes, Sink()), E_INVALIDARG) << c.what;
    EXPECT_EQ(bytes, "") << c.what;
    EXPECT_EQ(messages_, c.message) << c.what;
    // Nothing is written to the disk either.
    messages_.clear();
    // The same model goes through the save, which has to give the writer's code and must not leave
    // an empty or partial file behind.
    EXPECT_EQ(SaveXmlConfiguration(Wide(PathOf("refused.xml")), model, u"", Sink()), E_INVALIDARG) << c.what;
    EXPECT_FALSE(std::filesystem::exists(PathOf("refused.xml"))) << c.what;
  }
}

}  // namespace
