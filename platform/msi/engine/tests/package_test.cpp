/*
 * Checks the package format from both ends: packages built in memory are written, read back and
 * compared in printed form, while others are made or altered with plain SQL to see what the reader
 * takes and refuses. The printed form is the common measure, since a package read from a file and
 * one compiled from a description must both print like the one built in code. It shows payloads by
 * digest and size only, so the bytes are compared apart from it. The tests share no files, as each
 * works in a temporary folder made before it and removed after it.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/msi/engine/description.h"
#include "platform/msi/engine/package.h"
#include "platform/msi/engine/tests/packagefixture.h"
#include "platform/testing/files.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's in place, so the pattern has to be a writable
    // string, and it is the folder's path only after the call.
    std::string pattern = (fs::temp_directory_path() / "tarnhold-msi-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // With an error code remove_all reports a failure there instead of throwing, so a folder that
    // cannot be removed does not fail the test.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Changes a package behind the writer's back. The file must exist already, because the open
  // flags do not let SQLite create it. A failed ASSERT leaves only this function, and the calling
  // test goes on.
  static void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
    // The message is SQLite's own allocation and is freed here; after a success the pointer is
    // still null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(db);
  }
  std::string folder_;
};

// A package with a row in every table.
Package EveryTable() {
  // Starts from the small package, so its rows come first in each table that is added to. A change
  // to a row here or in the small package has to be made in kEveryTableText as well.
  Package p = SmallPackage();
  p.properties.push_back({u"OldPassword", u"", u"", true});
  p.properties.push_back({u"ActiveLocation", u"", u"SOFTWARE\\Veltra\\Tarnhold\\ActiveLocation", false});
  // The leading 2 is the set-group-ID bit, which shows that a mode is kept to four octal digits
  // and not just the usual three.
  p.directories.push_back({u"TOLVARNDIR", u"[TQSHARELOCATION]", 02770, u"CREATETQSHARE=\"yes\""});
  p.binaries = {{u"Actions", Sha256Bytes("module bytes"), "module bytes"}};
  p.selfRegs = {{u"tool", true, false}};
  p.execs = {{u"Register", PackagePhase::Install, 10, u"[INSTALLDIR]tool", u"/Register", u"/Unregister"}};
  p.accounts = {{u"ServiceAccount", u"VeskLibUser1", u"VESKLIBUSER1_PASSWORD", u"VeskLibrary Users", true}};
  p.serviceControls = {{u"Scheduler", PackagePhase::Install, u"QuormScheduler", true}};
  // Sets neither run, stops nor hidden, so this row also pins their defaults, printed as
  // immediate, 1 and 0. The next action leaves out its kind, which has to print as call.
  PackageCustomAction set;
  set.action = u"SetLibrary";
  set.kind = PackageCustomAction::Kind::Set;
  set.source = u"LIBRARYDIR";
  set.target = u"[INSTALLDIR]Library";
  PackageCustomAction call;
  call.action = u"RegisterDLL";
  call.source = u"Actions";
  call.target = u"RegisterDLL";
  call.run = PackageCustomAction::Run::Deferred;
  call.stops = false;
  call.data = u"[INSTALLDIR];[VESKLIBUSER1_PASSWORD]";
  call.hidden = true;
  p.customActions = {set, call};
  // Added behind step 200 but expected between 100 and 200 in the printed text: steps are printed
  // by sequence number, not in the order they were added. Both steps name an action from
  // customActions, as a step of no action is refused.
  p.installSequence.push_back({150, u"SetLibrary", u"NOT LIBRARYDIR"});
  p.installSequence.push_back({300, u"RegisterDLL", u""});
  return p;
}

// The printed form of EveryTable(), compared character by character. An empty field keeps its
// separators, so it shows as two spaces between bars or as one space at the end of a line. Modes
// are octal with four digits, flags are 0 or 1, and a payload is its length, such as 17 bytes for
// the script in tool. The digests of the payloads are set by the test before it compares.
constexpr char kEveryTableText[] =
    "[Property]\n"
    "# Property | Value | Registry | Hidden\n"
    "ProductCode | {0B5D2C1E-7A44-4F0C-9E61-3D2A8B6F9C10} |  | 0\n"
    "ProductName | Small product |  | 0\n"
    "INSTALLDIR | C:\\Program Files\\Small\\ |  | 0\n"
    "OldPassword |  |  | 1\n"
    "ActiveLocation |  | SOFTWARE\\Veltra\\Tarnhold\\ActiveLocation | 0\n"
    "\n[Directory]\n"
    "# Directory | Path | Mode | Condition\n"
    "INSTALLDIR | [INSTALLDIR] | 0750 | \n"
    "TOLVARNDIR | [TQSHARELOCATION] | 2770 | CREATETQSHARE=\"yes\"\n"
    "\n[File]\n"
    "# File | Directory | Name | Mode | SHA256 | Data\n"
    "tool | INSTALLDIR | tool | 0755 | "
    "b3ccf64c1ad7dfbf1ecdcbb2b1b9c4be94e7ac7adbd3c4a2ba2a96a2f1ad31b1 | (17 bytes)\n"
    "notes | INSTALLDIR | notes.txt | 0644 | "
    "93e0a2e6a1e5ed8ac9b3ab5c4dd5c2ef0c82ff4d7ea9a16a1c3a1a7f97e0aa4c | (6 bytes)\n"
    "\n[Binary]\n"
    "# Binary | SHA256 | Data\n"
    "Actions | @MODULE@ | (12 bytes)\n"
    "\n[SelfReg]\n"
    "# File | Register | Unregister\n"
    "tool | 1 | 0\n"
    "\n[Exec]\n"
    "# Exec | Phase | Sequence | Program | Arguments | Rollback\n"
    "Register | install | 10 | [INSTALLDIR]tool | /Register | /Unregister\n"
    "\n[Account]\n"
    "# Account | Name | Password | Groups | Hidden\n"
    "ServiceAccount | VeskLibUser1 | VESKLIBUSER1_PASSWORD | VeskLibrary Users | 1\n"
    "\n[ServiceControl]\n"
    "# ServiceControl | Phase | Name | Event\n"
    "Scheduler | install | QuormScheduler | start\n"
    "\n[CustomAction]\n"
    "# Action | Kind | Source | Target | Run | Stops | Data | Hidden\n"
    "SetLibrary | set | LIBRARYDIR | [INSTALLDIR]Library | immediate | 1 |  | 0\n"
    "RegisterDLL | call | Actions | RegisterDLL | deferred | 0 | [INSTALLDIR];[VESKLIBUSER1_PASSWORD] | 1\n"
    "\n[InstallSequence]\n"
    "# Sequence | Action | Condition\n"
    "100 | CreateFolders | \n"
    "150 | SetLibrary | NOT LIBRARYDIR\n"
    "200 | InstallFiles | \n"
    "300 | RegisterDLL | \n"
    "\n[RemoveSequence]\n"
    "# Sequence | Action | Condition\n"
    "100 | RemoveFiles | \n"
    "200 | RemoveFolders | \n";

std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The byte is taken as unsigned, as a negative char would index before the digits. The high half
  // comes first: 0xAF gives 10 and 15, so \"af\".
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// The printed form names every table in the format's order, each row in
// its column order, payloads by size only; reading the written package
// gives the same form again.
TEST_F(PackageTest, WrittenAndReadBackWhole) {
  Package p = EveryTable();
  std::string expected = kEveryTableText;
  const std::string tool = HexOf(Sha256Bytes("#!/bin/sh\nexit 0\n")), notes = HexOf(Sha256Bytes("notes\n"));
  // Each digest is found by its first characters and overwritten whole: 32 bytes make 64 hex
  // digits, and @MODULE@ is 8 characters long. If a mark is missing from the text, find gives npos
  // and replace throws, so the test cannot pass by accident.
  expected.replace(expected.find("b3cc"), 64, tool);
  expected.replace(expected.find("93e0"), 64, notes);
  expected.replace(expected.find("@MODULE@"), 8, HexOf(Sha256Bytes("module bytes")));
  EXPECT_EQ(PrintPackageTables(p), expected);

  std::string why;
  ASSERT_EQ(WritePackage(p, Path("every.msi"), &why), ERROR_SUCCESS) << why;
  Package read;
  ASSERT_EQ(OpenPackage(Path("every.msi"), &read, &why), ERROR_SUCCESS) << why;
  EXPECT_EQ(PrintPackageTables(read), expected);
  // The printed form holds no payload bytes, so they are compared here.
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[0].bytes, "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(read.binaries[0].bytes, "module bytes");
  // The finished package stands alone; nothing under the .new name may stay beside it.
  EXPECT_FALSE(fs::exists(Path("every.msi.new")));
}

// The schema is the format: these statements, and the two marks.
TEST_F(PackageTest, TheSchemaIsTheFormat) {
  std::string why;
  ASSERT_EQ(WritePackage(SmallPackage(), Path("small.msi"), &why), ERROR_SUCCESS) << why;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(Path("small.msi").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  // SQLite keeps the text of each CREATE TABLE statement, so quoting, spacing and column order all
  // count in the comparison. The row order is the order of creation. Asking for tables only leaves
  // out the indexes SQLite makes by itself for the text keys.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_schema WHERE type = 'table' ORDER BY rowid", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  std::string schema;
  while (sqlite3_step(stmt) == SQLITE_ROW) schema += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) + std::string("\n");
  sqlite3_finalize(stmt);
  // An INTEGER PRIMARY KEY is the row's own number in SQLite, so in a written package no two steps
  // of one sequence can share a number.
  EXPECT_EQ(schema,
            "CREATE TABLE \"Property\" (\"Property\" TEXT NOT NULL PRIMARY KEY, \"Value\" TEXT NOT NULL, \"Registry\" "
            "TEXT NOT NULL, \"Hidden\" INTEGER NOT NULL)\n"
            "CREATE TABLE \"Directory\" (\"Directory\" TEXT NOT NULL PRIMARY KEY, \"Path\" TEXT NOT NULL, \"Mode\" "
            "INTEGER NOT NULL, \"Condition\" TEXT NOT NULL)\n"
            "CREATE TABLE \"File\" (\"File\" TEXT NOT NULL PRIMARY KEY, \"Directory\" TEXT NOT NULL, \"Name\" TEXT NOT "
            "NULL, \"Mode\" INTEGER NOT NULL, \"SHA256\" TEXT NOT NULL, \"Data\" BLOB NOT NULL)\n"
            "CREATE TABLE \"Binary\" (\"Binary\" TEXT NOT NULL PRIMARY KEY, \"SHA256\" TEXT NOT NULL, \"Data\" BLOB NOT "
            "NULL)\n"
            "CREATE TABLE \"SelfReg\" (\"File\" TEXT NOT NULL PRIMARY KEY, \"Register\" INTEGER NOT NULL, "
            "\"Unregister\" INTEGER NOT NULL)\n"
            "CREATE TABLE \"Exec\" (\"Exec\" TEXT NOT NULL PRIMARY KEY, \"Phase\" TEXT NOT NULL, \"Sequence\" INTEGER "
            "NOT NULL, \"Program\" TEXT NOT NULL, \"Arguments\" TEXT NOT NULL, \"Rollback\" TEXT NOT NULL)\n"
            "CREATE TABLE \"Account\" (\"Account\" TEXT NOT NULL PRIMARY KEY, \"Name\" TEXT NOT NULL, \"Password\" TEXT "
            "NOT NULL, \"Groups\" TEXT NOT NULL, \"Hidden\" INTEGER NOT NULL)\n"
            "CREATE TABLE \"ServiceControl\" (\"ServiceControl\" TEXT NOT NULL PRIMARY KEY, \"Phase\" TEXT NOT NULL, "
            "\"Name\" TEXT NOT NULL, \"Event\" TEXT NOT NULL)\n"
            "CREATE TABLE \"CustomAction\" (\"Action\" TEXT NOT NULL PRIMARY KEY, \"Kind\" TEXT NOT NULL, \"Source\" "
            "TEXT NOT NULL, \"Target\" TEXT NOT NULL, \"Run\" TEXT NOT NULL, \"Stops\" INTEGER NOT NULL, \"Data\" TEXT "
            "NOT NULL, \"Hidden\" INTEGER NOT NULL)\n"
            "CREATE TABLE \"InstallSequence\" (\"Sequence\" INTEGER NOT NULL PRIMARY KEY, \"Action\" TEXT NOT NULL, "
            "\"Condition\" TEXT NOT NULL)\n"
            "CREATE TABLE \"RemoveSequence\" (\"Sequence\" INTEGER NOT NULL PRIMARY KEY, \"Action\" TEXT NOT NULL, "
            "\"Condition\" TEXT NOT NULL)\n");
  // Reads both marks as one row. The result of the prepare is not checked here, but without a
  // statement the step below cannot return a row.
  sqlite3_prepare_v2(db, "SELECT (SELECT application_id FROM pragma_application_id), user_version FROM pragma_user_version",
                     -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The same number as 1414024531, which the package made by hand sets in decimal.
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 0x54484D53);
  EXPECT_EQ(sqlite3_column_int(stmt, 1), 1);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// A package made by hand, with SQL alone, as another tool would make it.
TEST_F(PackageTest, AHandMadePackageIsRead) {
  // Leaves an empty file, which SQLite opens as a database without tables. It has to be there
  // first, since Sql() opens only files that exist.
  const std::string path = Path("hand.msi");
  { std::ofstream(path).flush(); }
  const std::string sha = HexOf(Sha256Bytes("hi"));
  // Looser than what the writer makes: the names are unquoted, only Property has a key, and
  // columns may be NULL. The reader has to accept this as long as the tables, their columns and
  // the two marks are right. Modes are plain decimal integers here, as SQL has no octal: 448 is 7
  // * 64, or 0700, and 384 is 6 * 64, or 0600.
  Sql(path,
      "PRAGMA application_id=1414024531; PRAGMA user_version=1;"
      "CREATE TABLE Property (Property TEXT PRIMARY KEY, Value TEXT, Registry TEXT, Hidden INTEGER);"
      "CREATE TABLE Directory (Directory TEXT, Path TEXT, Mode INTEGER, Condition TEXT);"
      "CREATE TABLE File (File TEXT, Directory TEXT, Name TEXT, Mode INTEGER, SHA256 TEXT, Data BLOB);"
      "CREATE TABLE Binary (Binary TEXT, SHA256 TEXT, Data BLOB);"
      "CREATE TABLE SelfReg (File TEXT, Register INTEGER, Unregister INTEGER);"
      "CREATE TABLE Exec (Exec TEXT, Phase TEXT, Sequence INTEGER, Program TEXT, Arguments TEXT, Rollback TEXT);"
      "CREATE TABLE Account (Account TEXT, Name TEXT, Password TEXT, Groups TEXT, Hidden INTEGER);"
      "CREATE TABLE ServiceControl (ServiceControl TEXT, Phase TEXT, Name TEXT, Event TEXT);"
      "CREATE TABLE CustomAction (Action TEXT, Kind TEXT, Source TEXT, Target TEXT, Run TEXT, Stops INTEGER, "
      "Data TEXT, Hidden INTEGER);"
      "CREATE TABLE InstallSequence (Sequence INTEGER, Action TEXT, Condition TEXT);"
      "CREATE TABLE RemoveSequence (Sequence INTEGER, Action TEXT, Condition TEXT);"
      "INSERT INTO Property VALUES ('ProductCode', '{11111111-2222-3333-4444-555555555555}', NULL, 0);"
      "INSERT INTO Directory VALUES ('TARGET', 'D:\\Target', 448, NULL);"
      "INSERT INTO File VALUES ('hi', 'TARGET', 'hi.txt', 384, '" + sha + "', CAST('hi' AS BLOB));"
      "INSERT INTO InstallSequence VALUES (20, 'InstallFiles', NULL), (10, 'CreateFolders', 'NOT Installed');");
  Package p;
  std::string why;
  ASSERT_EQ(OpenPackage(path, &p, &why), ERROR_SUCCESS) << why;
  ASSERT_EQ(p.directories.size(), 1u);
  EXPECT_EQ(p.directories[0].mode, 0700u);
  // Stored as NULL, and read as an empty text.
  EXPECT_EQ(p.directories[0].condition, u"");
  ASSERT_EQ(p.files.size(), 1u);
  EXPECT_EQ(p.files[0].name, u"hi.txt");
  EXPECT_EQ(p.files[0].mode, 0600u);
  EXPECT_EQ(p.files[0].bytes, "hi");
  ASSERT_EQ(p.installSequence.size(), 2u);
  // Step 20 was inserted before step 10.
  EXPECT_EQ(p.installSequence[0].action, u"CreateFolders");  // by sequence number
  EXPECT_EQ(p.installSequence[0].condition, u"NOT Installed");
}

// Each change makes a good package one that is refused whole, with a
// reason that names what is wrong.
TEST_F(PackageTest, WhatIsRefused) {
  // The SQL makes one change to a good package, so a refusal can come only from that change. Some
  // cases lean on SQLite's loose typing: 'x' stays a text in the integer column Mode because it
  // cannot be converted, and the cast of X'C0AF' to TEXT keeps its bytes unchecked, though they
  // are no valid UTF-8. The views, triggers and indexes show that the reader looks at everything
  // in the schema, not just at the tables it needs.
  struct Case {
    const char* what;
    const char* sql;
    // A part of the message that has to appear in it, so the wording around it may change freely.
    const char* reason;
  } cases[] = {
      {"a file named ../x", "UPDATE File SET Name = '../x' WHERE File = 'notes'", "no relative name"},
      {"a file named with a drive", "UPDATE File SET Name = 'C:x' WHERE File = 'notes'", "no relative name"},
      {"a file named by an absolute path", "UPDATE File SET Name = '/etc/passwd' WHERE File = 'notes'",
       "no relative name"},
      {"a file named ..", "UPDATE File SET Name = '..' WHERE File = 'notes'", "no relative name"},
      {"a file in no folder", "UPDATE File SET Directory = 'NOWHERE' WHERE File = 'notes'", "in no folder"},
      {"a payload that does not match its SHA-256", "UPDATE File SET Data = X'00' WHERE File = 'notes'",
       "do not match its SHA-256"},
      {"a SHA-256 that is no hex", "UPDATE File SET SHA256 = 'xyz' WHERE File = 'notes'", "no SHA-256"},
      {"an unknown table", "CREATE TABLE Extra (x TEXT)", "the table \"Extra\""},
      {"a view", "CREATE VIEW Everything AS SELECT * FROM File", "the view \"Everything\""},
      {"a trigger", "CREATE TRIGGER Touch AFTER INSERT ON File BEGIN DELETE FROM File; END", "the trigger"},
      {"an index of its own", "CREATE INDEX ByName ON File (Name)", "the index \"ByName\""},
      {"a column too many", "ALTER TABLE File ADD COLUMN Extra TEXT", "columns of File"},
      {"a missing table", "DROP TABLE Account", "no table Account"},
      {"a text in an integer column", "UPDATE File SET Mode = 'x'", "File.Mode is no integer"},
      {"a mode out of range", "UPDATE File SET Mode = 65536", "File.Mode is no file mode"},
      {"a word that is not one", "INSERT INTO ServiceControl VALUES ('S', 'always', 'Svc', 'start')",
       "ServiceControl.Phase is none of its words"},
      {"another application", "PRAGMA application_id = 1", "no package of this format"},
      {"another version", "PRAGMA user_version = 2", "no package of this format"},
      {"a step of no action", "INSERT INTO InstallSequence VALUES (300, 'Nothing', '')", "which is no action"},
      {"a condition that does not parse", "UPDATE InstallSequence SET Condition = '(NOT Installed' WHERE Sequence = 100",
       "no closing parenthesis"},
      {"a control character", "UPDATE Property SET Value = 'a' || char(10) WHERE Property = 'ProductName'",
       "control character"},
      {"no product code", "DELETE FROM Property WHERE Property = 'ProductCode'", "ProductCode"},
      {"a text that is no UTF-8", "UPDATE Property SET Value = CAST(X'C0AF' AS TEXT) WHERE Property = 'ProductName'",
       "is no UTF-8"},
  };
  std::string why;
  ASSERT_EQ(WritePackage(SmallPackage(), Path("good.msi"), &why), ERROR_SUCCESS) << why;
  for (const Case& c : cases) {
    const std::string path = Path("bad.msi");
    // A new copy for each case, so that no change carries over into the next one.
    fs::copy_file(Path("good.msi"), path, fs::copy_options::overwrite_existing);
    Sql(path, c.sql);
    Package p;
    // Emptied so that the reason of the case before cannot satisfy this one.
    why.clear();
    EXPECT_EQ(OpenPackage(path, &p, &why), ERROR_INSTALL_FAILURE) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    // A refusal hands over no files, even where only one row of the package is wrong.
    EXPECT_TRUE(p.files.empty()) << c.what;
  }
  {
    // The block closes the stream, so the text is in the file before it is opened as a package.
    std::ofstream(Path("text.msi")) << "not a database at all, just text that goes on for a while";
  }
  Package p;
  // A path that exists but holds no package is a failed installation; only a path with nothing
  // there gives the code for a package that cannot be opened.
  EXPECT_EQ(OpenPackage(Path("text.msi"), &p, &why), ERROR_INSTALL_FAILURE);
  EXPECT_EQ(OpenPackage(Path("missing.msi"), &p, &why), ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  EXPECT_EQ(OpenPackage(folder_, &p, &why), ERROR_INSTALL_FAILURE);  // a folder
}

// The writer checks the package as the reader would, and writes nothing
// that the reader would refuse.
TEST_F(PackageTest, TheWriterRefusesWhatTheReaderWould) {
  Package p = SmallPackage();
  p.files[1].name = u"../x";
  std::string why;
  EXPECT_EQ(WritePackage(p, Path("bad.msi"), &why), ERROR_INSTALL_FAILURE);
  EXPECT_FALSE(fs::exists(Path("bad.msi")));
  // Each check starts again from the good package, as the change before would cause a refusal by
  // itself. files[1] is notes.txt.
  p = SmallPackage();
  // Only the bytes change, so the digest recorded for them no longer fits.
  p.files[1].bytes = "changed";
  EXPECT_EQ(WritePackage(p, Path("bad.msi"), &why), ERROR_INSTALL_FAILURE);
  p = SmallPackage();
  // Windows names do not differ by case, so both files would land in the same place.
  p.files.push_back(MakeFile(u"again", u"INSTALLDIR", u"NOTES.TXT", 0644, "x"));  // the same name in another case
  EXPECT_EQ(WritePackage(p, Path("bad.msi"), &why), ERROR_INSTALL_FAILURE);
  p = SmallPackage();
  p.installSequence.push_back({300, u"RemoveFiles", u""});  // a removal's action
  EXPECT_EQ(WritePackage(p, Path("bad.msi"), &why), ERROR_INSTALL_FAILURE);
  // Covers the three refusals above, which all use this path.
  EXPECT_FALSE(fs::exists(Path("bad.msi")));
}

TEST_F(PackageTest, ADescriptionCompiles) {
  // The last field of a [File] row names the file to take the payload from, relative to the folder
  // given to the parser, so both files have to be there before it runs.
  std::ofstream(Path("tool")) << "#!/bin/sh\nexit 0\n";
  std::ofstream(Path("notes.txt")) << "notes\n";
  // Differs in layout from the printed form on purpose of the comparison below: it has a comment,
  // a blank line, padded fields and rows that leave out their last fields. The empty mode of notes
  // has to become 0644, and the backslash that ends the INSTALLDIR value has to stay part of it.
  // No digest is given, as a description has no field for one.
  const std::string text =
      "# The small product.\n"
      "[Property]\n"
      "ProductCode | {0B5D2C1E-7A44-4F0C-9E61-3D2A8B6F9C10}\n"
      "ProductName | Small product\n"
      "INSTALLDIR  | C:\\Program Files\\Small\\\n"
      "\n"
      "[Directory]\n"
      "INSTALLDIR | [INSTALLDIR] | 0750\n"
      "[File]\n"
      "tool  | INSTALLDIR | tool      | 0755 | tool\n"
      "notes | INSTALLDIR | notes.txt |      | notes.txt\n"
      "[InstallSequence]\n"
      "100 | CreateFolders\n"
      "200 | InstallFiles\n"
      "[RemoveSequence]\n"
      "100 | RemoveFiles\n"
      "200 | RemoveFolders\n";
  Package p;
  std::string why;
  ASSERT_EQ(ParsePackageDescription(text, folder_, &p, &why), ERROR_SUCCESS) << why;
  // The digests are part of the printed form, so this also shows that the right payloads were read
  // from the folder.
  EXPECT_EQ(PrintPackageTables(p), PrintPackageTables(SmallPackage()));

  struct Case {
    const char* what;
    const char* text;
    const char* reason;
  } cases[] = {
      {"an unknown table", "[Nothing]\n", "line 1: no table is named [Nothing]"},
      {"a row before a table", "x | y\n", "line 1: a row before the first table"},
      {"too many fields", "[SelfReg]\ntool | 1 | 1 | 1\n", "line 2: more fields"},
      {"a flag that is none", "[Property]\nA | b | | maybe\n", "neither yes nor no"},
      {"a word that is none", "[CustomAction]\nA | call | B | C | later\n", "none of the words"},
      {"a number that is none", "[InstallSequence]\nfirst | CreateFolders\n", "\"first\" is no number"},
      {"a file outside the folder", "[File]\nx | D | x | | ../x\n", "no relative path"},
      {"a file that is not there", "[Binary]\nB | missing.so\n", "cannot read"},
  };
  for (const Case& c : cases) {
    why.clear();
    // A description that does not compile has a code of its own, apart from the one for a package
    // that is refused.
    EXPECT_EQ(ParsePackageDescription(c.text, folder_, &p, &why), ERROR_INVALID_DATA) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

}  // namespace
