// The parents: keys 1 to 12 of both parent settings nodes and the two
// blocks of the file, the kinds both ways, the 16-bit flags, the passwords
// in the secrets store, and the addresses an import refuses.
#include "engine/parent/siteparams.h"
#include "storage/nodes/nodehelpers.h"
#include "tool/tests/configfixture.h"
#include "tool/config/values.h"

namespace configtest {
namespace {

class Parents : public ConfigTest {};

// The result of the read is not checked. The string starts empty and the tests compare it with
// non-empty text, so a password that was not read shows as a mismatch. Parent 1 is the primary.
std::string StoredPassword(LONG which, ParentSecret kind) {
  std::string password;
  ReadParentPassword("\\\\LIBSRV\\L\\", which, kind, &password);
  return password;
}

// Both passes expect the same user names, flags and addresses; only the two password fields depend
// on withPasswords.
TEST_F(Parents, ExportMapsTheTwelveKeysOntoTheBlocks) {
  BuildFixture();
  for (bool withPasswords : {false, true}) {
    const CXmlLibrary file = Exported(withPasswords);
    const CXmlParent& primary = file.primaryParent;
    EXPECT_EQ(primary.protocol, kXmlProtocolUrl);
    EXPECT_EQ(primary.url, u"http://parent.example/lib/");
    EXPECT_EQ(primary.unc, u"");
    EXPECT_TRUE(primary.webAccount.use);
    EXPECT_EQ(primary.webAccount.username, u"webuser");
    EXPECT_EQ(primary.webAccount.password, withPasswords ? u"pw-web" : u"");
    EXPECT_TRUE(primary.useProxy);
    EXPECT_EQ(primary.proxyServer, u"proxy.example");
    EXPECT_EQ(primary.proxyPort, 8080);
    EXPECT_TRUE(primary.proxyAccount.use);
    EXPECT_EQ(primary.proxyAccount.username, u"CORP\\proxyuser");
    EXPECT_EQ(primary.proxyAccount.password, withPasswords ? u"pw-proxy" : u"");
    const CXmlParent& secondary = file.secondaryParent;
    EXPECT_EQ(secondary.protocol, kXmlProtocolUnc);
    EXPECT_EQ(secondary.unc, u"\\\\PARENT\\VeltraVesk");
    // The secondary parent stores just its kind and path, so this checks that missing account and
    // proxy flags export as off.
    EXPECT_FALSE(secondary.webAccount.use || secondary.useProxy || secondary.proxyAccount.use);
  }
}

// Stores each kind, exports it, imports the result and reads the kind again. Kind 4, for example,
// exports as None and comes back as 0, while 2 and 3 return unchanged. An import therefore
// normalises kinds that the file cannot express.
TEST_F(Parents, KindsZeroToFourMapBothWaysAndOnlyPathAndWebsiteSurvive) {
  BuildFixture();
  const struct {
    BYTE kind;
    LONG protocol;
    BYTE back;
  } cases[] = {{0, kXmlProtocolNone, 0}, {1, kXmlProtocolNone, 0}, {2, kXmlProtocolUnc, 2},
               {3, kXmlProtocolUrl, 3},  {4, kXmlProtocolNone, 0}};
  for (const auto& c : cases) {
    {
      // The inner block releases the engine's object before the export and the import open the
      // library themselves.
      auto sync = OpenForChanges();
      ASSERT_EQ(SetNodePathValue(sync->LibraryRoot(), HSSetU08(c.kind), {1, 1, 1}), S_OK);
      Save(sync.Get());
    }
    CXmlLibrary file = Exported();
    EXPECT_EQ(file.primaryParent.protocol, c.protocol) << int(c.kind);
    // A block of kind None or UNC needs no web address.
    if (c.protocol == kXmlProtocolUnc) file.primaryParent.unc = u"\\\\PARENT\\Other";
    ASSERT_EQ(Imported(file), S_OK) << printed_;
    // 99 is not a kind in the table, so a read that leaves the variable alone cannot pass for a
    // match.
    BYTE kind = 99;
    EXPECT_EQ(GetNodePathValue(Loaded()->Root(), HSGetU08(&kind), {1, 1, 1}), S_OK);
    EXPECT_EQ(kind, c.back) << int(c.kind);
  }
}

// Runs the steps of Imported one by one to look at the secrets store between them. The web
// password stays "pw-web" through conversion and save and becomes "new-web" in ApplyAfterSave, so
// a failed save would not leave a password that belongs to unsaved settings.
TEST_F(Parents, ImportWritesSixteenBitFlagsAndKeepsThePasswordsOutOfTheDatabase) {
  BuildFixture();
  CXmlLibrary file = Exported();
  CXmlParent& primary = file.primaryParent;
  primary.url = u"https://other.example/vesk/";
  primary.webAccount.username = u"otheruser";
  primary.webAccount.password = u"new-web";
  primary.webAccount.passwordState = XmlPassword::Known;
  // Turning the proxy off does not drop its port: key 7 becomes 0 while key 9 still takes 3128.
  primary.useProxy = false;
  primary.proxyPort = 3128;
  primary.proxyAccount.use = false;

  auto config = Loaded(true);
  config->Document() = file;
  ASSERT_EQ(config->Convert(ConfigDirection::Import), S_OK) << printed_;
  // The password is stored only once the database is.
  EXPECT_EQ(StoredPassword(1, ParentSecret::Web), "pw-web");
  ASSERT_EQ(config->SaveLibrary(), S_OK);
  EXPECT_EQ(StoredPassword(1, ParentSecret::Web), "pw-web");
  EXPECT_TRUE(config->ApplyAfterSave());
  EXPECT_EQ(StoredPassword(1, ParentSecret::Web), "new-web");
  // Without a password in the file the stored one stays.
  EXPECT_EQ(StoredPassword(1, ParentSecret::Proxy), "pw-proxy");

  auto read = Loaded();
  IWHSNode* root = read->Root();
  std::u16string text;
  ComPtr<IWHSNode> node;
  ASSERT_EQ(OpenNodePath(FALSE, root, IID_IWHSNode, node.PutVoid(), {1, 1}), S_OK);
  EXPECT_EQ(ReadText(node.Get(), 3, &text), S_OK);
  EXPECT_EQ(text, u"https://other.example/vesk/");
  EXPECT_EQ(ReadText(node.Get(), 5, &text), S_OK);
  EXPECT_EQ(text, u"otheruser");
  for (LONG key : {6, 12}) {
    EXPECT_EQ(ReadText(node.Get(), key, &text), S_OK) << key;
    EXPECT_EQ(text, u"") << key;
  }
  // Each key is read twice. The 16-bit read has to give the value, and the 32-bit read has to
  // fail, which proves that the import kept the stored width and not just the number.
  const struct {
    LONG key;
    WORD value;
  } flags[] = {{4, 1}, {7, 0}, {9, 3128}, {10, 0}};
  for (const auto& f : flags) {
    WORD word = 99;
    EXPECT_EQ(GetNodePathValue(node.Get(), HSGetU16(&word), {f.key}), S_OK) << f.key;
    EXPECT_EQ(word, f.value) << f.key;
    DWORD wide = 0;
    EXPECT_EQ(GetNodePathValue(node.Get(), HSGetU32(&wide), {f.key}), HS_E_WRONG_TYPE) << f.key;
  }
}

TEST_F(Parents, ImportIntoADatabaseWithoutTheSecondaryParentCreatesIt) {
  BuildBareLibrary();
  {
    // With FALSE the path is opened without being created, so the error shows that the node is
    // really absent before the import.
    ComPtr<IUnknown> none;
    EXPECT_EQ(OpenNodePath(FALSE, Loaded()->Root(), IID_IUnknown, none.PutVoid(), {1, 2}), HS_E_NO_CHILD);
  }
  CXmlLibrary file = Exported();
  EXPECT_EQ(file.secondaryParent.protocol, kXmlProtocolNone);
  file.secondaryParent.protocol = kXmlProtocolUrl;
  file.secondaryParent.url = u"http://backup.example/";
  ASSERT_EQ(Imported(file), S_OK) << printed_;
  BYTE kind = 0;
  EXPECT_EQ(GetNodePathValue(Loaded()->Root(), HSGetU08(&kind), {1, 2, 1}), S_OK);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(Exported().secondaryParent.url, u"http://backup.example/");
}

// Each case spoils one aspect of a valid block. The address that counts is the one the protocol
// selects: a website without a url fails even when a path is given. Port 65536 is the first value
// that does not fit 16 bits.
TEST_F(Parents, AddressesThatAreNoWebAddressOrNoAbsolutePathAreRefused) {
  BuildFixture();
  const auto before = IndexFiles();
  const struct {
    const char* what;
    LONG protocol;
    std::u16string url, unc;
    LONG port;
  } cases[] = {
      {"another scheme", kXmlProtocolUrl, u"ftp://parent.example/", u"", 0},
      {"a web address without a host", kXmlProtocolUrl, u"http://", u"", 0},
      {"a relative path", kXmlProtocolUnc, u"", u"parents\\one", 0},
      {"a bare drive", kXmlProtocolUnc, u"", u"C:", 0},
      {"a UNC path without a share", kXmlProtocolUnc, u"", u"\\\\PARENT\\", 0},
      {"a website selected without its address", kXmlProtocolUrl, u"", u"\\\\PARENT\\lib", 0},
      {"a path selected without it", kXmlProtocolUnc, u"http://parent.example/", u"", 0},
      {"a port past 16 bits", kXmlProtocolUrl, u"http://parent.example/", u"", 65536},
      {"a line break in the address", kXmlProtocolUrl, u"http://parent.example/\nx", u"", 0},
  };
  for (const auto& c : cases) {
    CXmlLibrary file = Exported();
    // The edits go to the secondary block, so the primary stays as exported and the failure comes
    // from the values of this case.
    file.secondaryParent.protocol = c.protocol;
    file.secondaryParent.url = c.url;
    file.secondaryParent.unc = c.unc;
    file.secondaryParent.proxyPort = c.port;
    // The export above prints the NetMsg message, so the text is cleared after it and before the
    // conversion whose message is compared.
    printed_.clear();
    auto config = Loaded(true);
    config->Document() = file;
    EXPECT_EQ(config->Convert(ConfigDirection::Import), E_UNEXPECTED) << c.what;
    EXPECT_EQ(printed_, "Failed to process parent library settings.\n") << c.what;
  }
  EXPECT_EQ(IndexFiles(), before);
}

TEST_F(Parents, PasswordsStayOnTheServicesComputer) {
  BuildFixture();
  auto config = Loaded();
  // The context pairs the open LIBSRV library with a location on another computer. Only the
  // location differs from an ordinary export, so it alone decides that the passwords are left out.
  LibraryLocation elsewhere = LocateLibrary(u"\\\\OTHER\\L\\");
  ASSERT_FALSE(elsewhere.local);
  ConfigContext exporting(ConfigDirection::Export, config->Root(), config->Index(), elsewhere, messages_);
  exporting.withPasswords = true;
  CXmlLibrary file;
  ASSERT_EQ(ConvertParents(exporting, file), S_OK);
  EXPECT_EQ(file.primaryParent.webAccount.password, u"");
  EXPECT_TRUE(exporting.passwordsLeftOut);

  file.primaryParent.webAccount.password = u"new-web";
  file.primaryParent.webAccount.passwordState = XmlPassword::Known;
  // One password is readable and the other did not decrypt. On another computer both lead to the
  // same message, and no step is queued for after the save.
  file.primaryParent.proxyAccount.passwordState = XmlPassword::Undecryptable;
  ConfigContext importing(ConfigDirection::Import, config->Root(), config->Index(), elsewhere, messages_);
  ASSERT_EQ(ConvertParents(importing, file), S_OK);
  EXPECT_TRUE(importing.afterSave.empty());
  EXPECT_EQ(printed_,
            "Account details for webuser where not imported.\n"
            "Account details for CORP\\proxyuser where not imported.\n");
  // A dry run says nothing.
  printed_.clear();
  // The location is local again, so the silence and the empty queue come from dryRun and not from
  // the other computer.
  ConfigContext dry(ConfigDirection::Import, config->Root(), config->Index(), LocateLibrary(kLibraryPath), messages_);
  dry.dryRun = true;
  ASSERT_EQ(ConvertParents(dry, file), S_OK);
  EXPECT_TRUE(dry.afterSave.empty());
  EXPECT_EQ(printed_, "");
}

}  // namespace
}  // namespace configtest
