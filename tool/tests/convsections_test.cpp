// The sections after the parents, each in both directions over the
// fixture library: packages and customised packages, CIDs, notifications,
// the global settings and the schedules.
#include "alerts/senders.h"
#include "engine/logon/credentials.h"
#include "index/indexenums.h"
#include "mobrey/schedules.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"
#include "tool/config/accounts.h"
#include "tool/config/values.h"
#include "tool/tests/configfixture.h"
#include "tool/tests/fakescheduler.h"

namespace configtest {
namespace {

std::string Text(const std::u16string& text) { return XmlMessageText(text); }

// A package record on one line.
std::string Line(const CXmlPackage& p) {
  // Joins the fields with bars, then S for subscribed and P for published, or a dash in their
  // place. Scanner light ends in its own id, the id of Scanner, and "SP"; packguid is thus the
  // base package's id, or the package's own when it has no base.
  return Text(p.name) + "|" + Text(p.version) + "|" + XmlGuidText(p.guid) + "|" + XmlGuidText(p.packguid) + "|" +
         (p.subscribed ? "S" : "-") + (p.published ? "P" : "-");
}
template <typename Records>
std::vector<std::string> Lines(const Records& records) {
  // The order of the records is kept, so a comparison of two lists checks the order of the export
  // as well as its content.
  std::vector<std::string> out;
  for (const CXmlPackage& p : records) out.push_back(Line(p));
  return out;
}
// The expected side of Line. The separators and the field order have to match it exactly, or every
// package comparison fails.
std::string PackageLine(const char* name, const char* version, const char* guid, const char* root,
                        const char* flags) {
  return std::string(name) + "|" + version + "|" + guid + "|" + root + "|" + flags;
}

// A missing object is reported with its id, but the pointer is returned all the same. Callers use
// it at once, so the id has to be one that the index holds.
ComPtr<IPackage> PackageOf(IMCIndex* index, const char* id) {
  ComPtr<IPackage> package;
  const GUID guid = Id(id);
  EXPECT_EQ(index->FindObject(&guid, IID_IPackage, package.PutVoid()), S_OK) << id;
  return package;
}

// A store in memory, which the source hands out.
ComPtr<FakeAccountManager> FakeAccounts(CLibraryConfig::AccountManagerSource* source) {
  // The lambda captures a counted pointer, so the source keeps the manager alive for as long as it
  // exists. The test gets the same object back, and can therefore change the accounts the tool
  // sees and read the calls it made.
  auto manager = ComPtr<FakeAccountManager>::Adopt(new FakeAccountManager);
  *source = [manager](ISSAccountManager** given) {
    *given = manager.Get();
    // The receiver releases what it was given, as COM expects of an out parameter, so each
    // hand-out needs a reference of its own.
    manager->AddRef();
    return S_OK;
  };
  return manager;
}

ComPtr<IDistribution2> CidOf(IMCIndex* index, const char* id) {
  ComPtr<IDistribution2> cid;
  const GUID guid = Id(id);
  EXPECT_EQ(index->FindObject(&guid, IID_IDistribution2, cid.PutVoid()), S_OK) << id;
  return cid;
}

// Returns a pointer into the collection, so that a test can edit the record in place, or null when
// no record has the id. The pointer should not be kept across an addition to the collection.
CXmlPackage* FindRecord(CXmlCollection<CXmlPackage>& packages, const char* id) {
  for (CXmlPackage& p : packages)
    if (IsEqualGUID(p.guid, Id(id))) return &p;
  return nullptr;
}

// ---- Packages ------------------------------------------------------------------

class Packages : public ConfigTest {};

// The customised package is absent from the first list and appears only among the customised ones.
// Scanner for servers has no attributes in the script; its parts carry the version, with the base
// first and the extension second.
TEST_F(Packages, ExportWritesEachPackageAndEachCustomisedPackageWithItsParts) {
  BuildFixture();
  CXmlLibrary file = Exported();
  EXPECT_EQ(Lines(file.packages), (std::vector<std::string>{
                                      PackageLine("Scanner", "4.5, build 7", kScanner, kScanner, "SP"),
                                      PackageLine("Tools & more", "4.5", kTools, kTools, "S-"),
                                      PackageLine("Server tweaks", "", kTweaks, kTweaks, "SP"),
                                      PackageLine("Scanner light", "4.5, build 7", kLight, kScanner, "SP"),
                                  }));
  ASSERT_EQ(file.customisedPackages.Count(), 1u);
  const CXmlCustomisedPackage& servers = file.customisedPackages[0];
  EXPECT_EQ(servers.name, u"Scanner for servers");
  EXPECT_TRUE(IsEqualGUID(servers.guid, Id(kServers)));
  EXPECT_TRUE(servers.subscribed && servers.published);
  EXPECT_EQ(servers.rollout, 3);
  // Its base, then its customisation; its settings are not carried.
  EXPECT_EQ(Lines(servers.packages), (std::vector<std::string>{
                                         PackageLine("Scanner", "4.5, build 7", kScanner, kScanner, "SP"),
                                         PackageLine("Server tweaks", "", kTweaks, kTweaks, "SP"),
                                     }));
  EXPECT_TRUE(servers.entries.empty());
}

// Packages are matched by id, so the changed name neither hinders the match nor reaches the index.
// The added setting has a valid type and number, which lets the import pass, yet the last check
// shows that it is not stored.
TEST_F(Packages, ImportSetsTheTwoFlagsOfThePackagesItFinds) {
  BuildFixture();
  CXmlLibrary file = Exported();
  CXmlPackage* tools = FindRecord(file.packages, kTools);
  ASSERT_NE(tools, nullptr);
  tools->subscribed = false;
  tools->published = true;
  tools->name = u"Renamed";  // names are the parent's: not imported
  file.customisedPackages[0].subscribed = false;
  CXmlCustomEntry& entry = file.customisedPackages[0].AddEntry();
  entry.name = u"ScanLevel";
  entry.type = HSV_S32;
  entry.value = u"3";
  ASSERT_EQ(Imported(file), S_OK) << printed_;
  auto config = Loaded();
  // S_FALSE is a success code that means no here. The answers are compared exactly, because
  // SUCCEEDED would accept both of them.
  EXPECT_EQ(PackageOf(config->Index(), kTools)->IsSubscribed(), S_FALSE);
  EXPECT_EQ(PackageOf(config->Index(), kTools)->IsPublished(), S_OK);
  EXPECT_EQ(PackageOf(config->Index(), kServers)->IsSubscribed(), S_FALSE);
  std::u16string name;
  ASSERT_EQ(NameOfObject(PackageOf(config->Index(), kTools).Get(), &name), S_OK);
  EXPECT_EQ(name, u"Tools & more");
  EXPECT_TRUE(Exported().customisedPackages[0].entries.empty());
}

// Each case exports anew and spoils one thing, so the changes do not add up. kTools is a useful
// wrong id: the index does hold it, but as an ordinary package, so finding the object is not
// enough for a customised package.
TEST_F(Packages, WhatTheIndexLacksOrASettingOfNoValueFailsTheSection) {
  BuildFixture();
  const auto before = IndexFiles();
  const struct {
    const char* what;
    void (*change)(CXmlLibrary&);
  } cases[] = {
      {"an unknown package", [](CXmlLibrary& f) { f.packages[0].guid = Id("{0BADBAD0-0000-4000-8000-000000000001}"); }},
      {"an unknown customised package",
       [](CXmlLibrary& f) { f.customisedPackages[0].guid = Id("{0BADBAD0-0000-4000-8000-000000000002}"); }},
      {"a customised package that is not one", [](CXmlLibrary& f) { f.customisedPackages[0].guid = Id(kTools); }},
      {"an unknown base", [](CXmlLibrary& f) {
         f.customisedPackages[0].packages[0].guid = Id("{0BADBAD0-0000-4000-8000-000000000003}");
       }},
      {"a setting of an object type", [](CXmlLibrary& f) {
         CXmlCustomEntry& e = f.customisedPackages[0].AddEntry();
         e.name = u"Object";
         e.type = HSV_OBJECT;
       }},
      {"a number that is none", [](CXmlLibrary& f) {
         CXmlCustomEntry& e = f.customisedPackages[0].AddEntry();
         e.name = u"Level";
         e.type = HSV_U16;
         e.value = u"high";
       }},
  };
  for (const auto& c : cases) {
    CXmlLibrary file = Exported();
    c.change(file);
    printed_.clear();
    // Imported returns the conversion's failure before it saves. That is why one comparison of the
    // index files after the loop covers all the cases.
    EXPECT_EQ(FAILED(Imported(file)), true) << c.what;
    EXPECT_EQ(printed_, "Failed to process package configuration.\n") << c.what;
  }
  EXPECT_EQ(IndexFiles(), before);
}

// ---- CIDs ----------------------------------------------------------------------

class Cids : public ConfigTest {};

// Runs with and without passwords; the user name is exported both times. The Desks CID stores
// account number 0, which exports as an account not in use with an empty user name.
TEST_F(Cids, ExportWritesEachCidWithItsPackageLocationLevelAndAccount) {
  BuildFixture();
  for (bool withPasswords : {false, true}) {
    CXmlLibrary file = Exported(withPasswords);
    ASSERT_EQ(file.cids.Count(), 2u);
    const CXmlCid& servers = file.cids[0];
    EXPECT_EQ(servers.name, u"Servers");
    EXPECT_TRUE(IsEqualGUID(servers.guid, Id(kServersCid)));
    // The CID names the customised package, but the id in the last column and the version come
    // from Scanner, its base.
    EXPECT_EQ(Lines(servers.packages),
              std::vector<std::string>{PackageLine("Scanner for servers", "4.5, build 7", kServers, kScanner, "SP")});
    EXPECT_EQ(servers.path, u"\\\\LIBSRV\\C1\\Servers");
    EXPECT_EQ(servers.integrity, 2);  // checksums: written through the table, "Medium"
    EXPECT_TRUE(servers.account.use);
    EXPECT_EQ(servers.account.username, u"VESK\\cidwriter");
    EXPECT_EQ(servers.account.password, withPasswords ? u"pw-cid" : u"");
    const CXmlCid& desks = file.cids[1];
    EXPECT_EQ(desks.path, u"C:\\CIDs\\Desks");
    EXPECT_EQ(desks.integrity, 1);
    EXPECT_FALSE(desks.account.use);
    EXPECT_EQ(desks.account.username, u"");
  }
}

// Covers a kept location, a changed one and a new CID in a single import. The stored checksum
// describes what was deployed to a location, so it has to survive a new name and go when the
// location really changes.
TEST_F(Cids, ImportFindsOrCreatesEachCidAndKeepsTheChecksumOfAnUnchangedLocation) {
  BuildFixture();
  const BYTE deployed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  {
    // An export does not show checksums in this test, so they are put in through the engine. Both
    // CIDs get one, which makes the later difference between them the work of the import.
    auto sync = OpenForChanges();
    ASSERT_EQ(CidOf(sync->LibraryIndex(), kServersCid)->SetChecksum1(deployed), S_OK);
    ASSERT_EQ(CidOf(sync->LibraryIndex(), kDesksCid)->SetChecksum1(deployed), S_OK);
    Save(sync.Get());
  }
  CXmlLibrary file = Exported();
  file.cids[0].path = u"\\\\libsrv\\c1\\SERVERS";  // the same location in other letters
  file.cids[0].name = u"Server farm";
  file.cids[1].path = u"C:\\CIDs\\Desktops";
  file.cids[1].integrity = 0;
  CXmlCid& added = file.cids.Add();
  added.name = u"Laptops";
  added.guid = Id("{C1D00001-0000-4000-8000-000000000003}");
  added.rollout = 4;
  // The id alone is enough for the import to find the package; its name, version and flags are
  // left unset.
  added.AddPackage().guid = Id(kLight);
  added.path = u"/srv/cids/laptops";
  added.integrity = 1;
  ASSERT_EQ(Imported(file), S_OK) << printed_;

  auto config = Loaded();
  auto servers = CidOf(config->Index(), kServersCid);
  const BYTE* checksum = nullptr;
  EXPECT_EQ(servers->GetChecksum1(&checksum), S_OK);
  std::u16string name;
  ASSERT_EQ(NameOfObject(servers.Get(), &name), S_OK);
  EXPECT_EQ(name, u"Server farm");
  auto desks = CidOf(config->Index(), kDesksCid);
  // S_FALSE tells that no checksum is held any more: Desks moved to another folder, whereas the
  // Servers path differed only in upper and lower case.
  EXPECT_EQ(desks->GetChecksum1(&checksum), S_FALSE);
  WORD mode = 9;
  EXPECT_EQ(desks->GetMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  auto laptops = CidOf(config->Index(), "{C1D00001-0000-4000-8000-000000000003}");
  ComPtr<IPackage> package;
  ASSERT_EQ(laptops->GetPackage(IID_IPackage, package.PutVoid()), S_OK);
  EXPECT_TRUE(IsEqualGUID(IdOfObject(package.Get()), Id(kLight)));
  // The file gave no schedules for the new CID, yet the import is expected to leave it with a set
  // of its own.
  ComPtr<IIndexSchedulesSet> set;
  EXPECT_EQ(laptops->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
  DWORD rollout = 0;
  EXPECT_EQ(laptops->GetRolloutNumber(&rollout), S_OK);
  EXPECT_EQ(rollout, 4u);
  const CXmlLibrary again = Exported();
  ASSERT_EQ(again.cids.Count(), 3u);
  // The path compares equal without regard to case, so the text already stored is kept and the
  // file's spelling is not written. The name, by contrast, was replaced.
  EXPECT_EQ(again.cids[0].path, u"\\\\LIBSRV\\C1\\Servers");
  EXPECT_EQ(again.cids[2].path, u"/srv/cids/laptops");
}

// The paths must be absolute, the package known and present, and the level one that a CID can
// have. Level 3 is refused here although levels 0, 1 and 2 are used elsewhere in these tests.
TEST_F(Cids, ALocationThatIsNotAbsoluteAnUnknownPackageOrAnUnknownLevelFailsTheSection) {
  BuildFixture();
  const auto before = IndexFiles();
  const struct {
    const char* what;
    void (*change)(CXmlCid&);
  } cases[] = {
      {"a relative location", [](CXmlCid& c) { c.path = u"cids\\servers"; }},
      {"a location below the parent", [](CXmlCid& c) { c.path = u"..\\servers"; }},
      {"an empty location", [](CXmlCid& c) { c.path = u""; }},
      {"an unknown package", [](CXmlCid& c) { c.packages[0].guid = Id("{0BADBAD0-0000-4000-8000-000000000001}"); }},
      {"no package", [](CXmlCid& c) { c.packages.clear(); }},
      {"the level High, which a CID has not", [](CXmlCid& c) { c.integrity = 3; }},
  };
  for (const auto& c : cases) {
    CXmlLibrary file = Exported();
    // The second CID is spoilt while the first is valid. The unchanged index files at the end show
    // that work already done for the first one is not saved either.
    c.change(file.cids[1]);
    printed_.clear();
    EXPECT_TRUE(FAILED(Imported(file))) << c.what;
    EXPECT_EQ(printed_, "Failed to process CID configuration.\n") << c.what;
  }
  EXPECT_EQ(IndexFiles(), before);
}

// No account manager is set, so the accounts cannot be written. An import still succeeds: it
// compares the file with the stored account and names one that differs, and it leaves the number
// in the CID as it was.
TEST_F(Cids, AccountsAreLeftAsTheyAreStoredAndOneOfTheFileThatDiffersIsNamed) {
  BuildFixture();
  CXmlLibrary file = Exported(true);
  // The exported password counts only when its state says that it is known, so the state is set by
  // hand. User and password then equal the stored account, and no message is expected.
  file.cids[0].account.passwordState = XmlPassword::Known;
  printed_.clear();
  ASSERT_EQ(Imported(file), S_OK);
  EXPECT_EQ(printed_, "");  // the stored account as the file gives it
  const struct {
    const char* what;
    std::u16string user, password;
    XmlPassword state;
    bool use;
    const char* printed;
    DWORD number;
  } cases[] = {
      {"no password", u"VESK\\cidwriter", u"", XmlPassword::None, true, "", kCidAccount},
      {"another password", u"VESK\\cidwriter", u"changed", XmlPassword::Known, true,
       "Account details for VESK\\cidwriter where not imported.\n", kCidAccount},
      {"a password that did not open", u"VESK\\cidwriter", u"", XmlPassword::Undecryptable, true,
       "Account details for VESK\\cidwriter where not imported.\n", kCidAccount},
      {"another user", u"VESK\\other", u"", XmlPassword::None, true,
       "Account details for VESK\\other where not imported.\n", kCidAccount},
      {"none", u"", u"", XmlPassword::None, false, "", 0},
  };
  // The cases run one after the other on the same library. The last one clears the CID's account
  // number, so a case placed after it would no longer start from kCidAccount.
  for (const auto& c : cases) {
    CXmlLibrary changed = Exported();
    CXmlAccount& account = changed.cids[0].account;
    account.username = c.user;
    account.password = c.password;
    account.passwordState = c.state;
    account.use = c.use;
    printed_.clear();
    // An account that cannot be imported is no failure of the section; the message is the only
    // sign of it.
    ASSERT_EQ(Imported(changed), S_OK) << c.what;
    EXPECT_EQ(printed_, c.printed) << c.what;
    DWORD number = 99;
    EXPECT_EQ(CidOf(Loaded()->Index(), kServersCid)->GetValue(&number), S_OK);
    EXPECT_EQ(number, c.number) << c.what;
  }
}

// The table covers the choices for one account. If the store holds its number, a difference leads
// to a set under that number; if not, a known password leads to an add and a new number. An
// undecryptable password, or a missing one for a new account, leads to a message and no write.
TEST_F(Cids, ImportWritesTheAccountsThatDifferThroughTheSchedulersAccountManager) {
  BuildFixture();
  auto manager = FakeAccounts(&accountSource_);
  using Store = std::map<LONG, std::pair<std::string, std::string>>;
  const Store holdsFive = {{kCidAccount, {"VESK\\cidwriter", "pw-cid"}}};
  // Numbers 1 and 2 are taken and 5 is missing, so the added account becomes number 3 and the CID
  // has to store 3.
  const Store lacksFive = {{1, {"VESK\\a", "a"}}, {2, {"VESK\\b", "b"}}};
  const struct {
    const char* what;
    Store store;
    std::u16string user, password;
    XmlPassword state;
    const char* printed;
    std::vector<std::string> writes;
    DWORD number;
  } cases[] = {
      {"as this computer's store holds it", holdsFive, u"VESK\\cidwriter", u"pw-cid", XmlPassword::Known, "", {},
       kCidAccount},
      {"another password", holdsFive, u"VESK\\cidwriter", u"changed", XmlPassword::Known, "",
       {"set 5 VESK\\cidwriter changed"}, kCidAccount},
      {"another user and no password: the stored password stays", holdsFive, u"VESK\\other", u"",
       XmlPassword::None, "", {"set 5 VESK\\other (null)"}, kCidAccount},
      {"a password that did not open leaves the account out", holdsFive, u"VESK\\other", u"",
       XmlPassword::Undecryptable, "Account details for VESK\\other where not imported.\n", {}, kCidAccount},
      {"a number the store lacks, with a password: a new account and its number", lacksFive, u"VESK\\new",
       u"pw-new", XmlPassword::Known, "", {"add VESK\\new pw-new -> 3"}, 3},
      {"a number the store lacks, without a password", lacksFive, u"VESK\\new", u"", XmlPassword::None,
       "Account details for VESK\\new where not imported.\n", {}, kCidAccount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The CID's number as the fixture has it.
      auto sync = OpenForChanges();
      // The case that adds an account leaves 3 in the CID. Writing 5 back before each case keeps
      // the next one from depending on it.
      ASSERT_EQ(CidOf(sync->LibraryIndex(), kServersCid)->SetValue(kCidAccount), S_OK);
      Save(sync.Get());
    }
    manager->accounts = c.store;
    // Calls and messages are cleared for each case, and printed_ only after the export, which
    // prints a message of its own.
    manager->calls.clear();
    CXmlLibrary changed = Exported();
    CXmlAccount& account = changed.cids[0].account;
    account.username = c.user;
    account.password = c.password;
    account.passwordState = c.state;
    printed_.clear();
    ASSERT_EQ(Imported(changed), S_OK);
    EXPECT_EQ(printed_, c.printed);
    // "(null)" in an expected write means that no password was passed. An empty string would be a
    // password, whereas null leaves the stored one in place.
    EXPECT_EQ(manager->Writes(), c.writes);
    DWORD number = 99;
    EXPECT_EQ(CidOf(Loaded()->Index(), kServersCid)->GetValue(&number), S_OK);
    EXPECT_EQ(number, c.number);
  }
}

// For a library on another computer the user name comes from that computer's account manager and
// the password stays empty. passwordsLeftOut is set only if passwords were asked for and an
// account exists, so number 0 does not set it.
TEST_F(Cids, ExportOfAnotherComputersLibraryTakesTheUserNameFromItsSchedulerAndNoPassword) {
  BuildFixture();
  CLibraryConfig::AccountManagerSource source;
  auto manager = FakeAccounts(&source);
  manager->accounts = {{kCidAccount, {"VESK\\remote", "never read"}}};
  // ExportAccount is called directly and gets the number as an argument, so the context needs
  // neither a root nor an index.
  ConfigContext context(ConfigDirection::Export, nullptr, nullptr, LocateLibrary(u"\\\\OTHER\\L\\"), messages_);
  ASSERT_FALSE(context.library.local);
  context.accountManager = source;
  const struct {
    const char* what;
    DWORD number;
    bool withPasswords;
    std::u16string user;
    bool leftOut;
  } cases[] = {
      {"with passwords", kCidAccount, true, u"VESK\\remote", true},
      {"without passwords", kCidAccount, false, u"VESK\\remote", false},
      {"a number the store lacks", 8, true, u"", true},
      {"none", 0, true, u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    context.withPasswords = c.withPasswords;
    // The context is shared by the cases and the export only raises this flag, so it is lowered
    // before each call.
    context.passwordsLeftOut = false;
    CXmlAccount account(u"CIDAccount", 3);
    ExportAccount(context, c.number, kCidAccountValueBytes, &account);
    // The use flag follows the number and not the lookup. Number 8 is missing from the store, so
    // it gives an account in use without a user name.
    EXPECT_EQ(account.use, c.number != 0);
    EXPECT_EQ(account.username, c.user);
    EXPECT_EQ(account.password, u"");
    EXPECT_EQ(context.passwordsLeftOut, c.leftOut);
  }
}

// An add has to happen during the conversion, because the CID must store the new number. A set can
// wait until the save. The test follows both kinds, first through an import that fails and then
// through one that is saved.
TEST_F(Cids, AnImportThatEndsUnsavedRemovesTheAccountsItAddedAndChangesNone) {
  BuildFixture();
  auto manager = FakeAccounts(&accountSource_);
  // The store holds 7 but not 5. The CID's account is therefore added, while the default account
  // can be changed under its own number.
  manager->accounts = {{kDefaultAccount, {"VESK\\deployer", "pw-default"}}};
  CXmlLibrary file = Exported();
  file.cids[0].account.username = u"VESK\\added";
  file.cids[0].account.password = u"pw-added";
  file.cids[0].account.passwordState = XmlPassword::Known;
  // The export carried no password, so this rename should reach the store as a set with a null
  // password.
  file.cidDefaultAccount.username = u"VESK\\renamed";
  // The second CID's location fails the section after the first has added
  // its account.
  CXmlLibrary broken = file;
  broken.cids[1].path = u"relative\\desks";
  {
    // The block ends the life of config. Inside it the added account still exists and is listed;
    // the removal is expected when the object is destroyed without a save.
    auto config = Loaded(true);
    config->Document() = broken;
    EXPECT_TRUE(FAILED(config->Convert(ConfigDirection::Import)));
    EXPECT_EQ(manager->Writes(), (std::vector<std::string>{"add VESK\\added pw-added -> 1"}));
    EXPECT_EQ(config->AddedAccounts(), std::vector<LONG>{1});
  }
  EXPECT_EQ(manager->Writes(), (std::vector<std::string>{"add VESK\\added pw-added -> 1", "remove 1"}));
  EXPECT_EQ(manager->accounts.size(), 1u);
  DWORD number = 0;
  EXPECT_EQ(CidOf(Loaded()->Index(), kServersCid)->GetValue(&number), S_OK);
  // The failed import was not saved, so the CID still points to account 5 and not to the removed
  // number 1.
  EXPECT_EQ(number, kCidAccount);

  // Saved: the added account stays, and the changed one is set only after
  // the save.
  manager->calls.clear();
  auto config = Loaded(true);
  config->Document() = file;
  ASSERT_EQ(config->Convert(ConfigDirection::Import), S_OK) << printed_;
  EXPECT_EQ(manager->Writes(), (std::vector<std::string>{"add VESK\\added pw-added -> 1"}));
  ASSERT_EQ(config->SaveLibrary(), S_OK);
  // The save empties the list of added accounts. From then on the database refers to number 1, so
  // the end of config must not remove that account.
  EXPECT_TRUE(config->AddedAccounts().empty());
  EXPECT_TRUE(config->ApplyAfterSave());
  // The object is destroyed before the last comparison, so that a removal made at its end would
  // show among the writes.
  config.reset();
  EXPECT_EQ(manager->Writes(), (std::vector<std::string>{"add VESK\\added pw-added -> 1",
                                                         "set 7 VESK\\renamed (null)"}));
  EXPECT_EQ(CidOf(Loaded()->Index(), kServersCid)->GetValue(&number), S_OK);
  EXPECT_EQ(number, 1u);
}

// ---- Notifications ---------------------------------------------------------------

class Notifications : public ConfigTest {};

// A channel without stored switches is left out with a message rather than exported with all
// switches off. The event log is the contrary case: it has settings, so it is exported although it
// is disabled.
TEST_F(Notifications, ExportTakesTheChannelsThatHaveSettings) {
  BuildFixture();
  const CXmlLibrary file = Exported();
  EXPECT_EQ(printed_, "Network messaging configuration not found on LIBSRV. It will not be exported.\n");
  ASSERT_EQ(file.notifications.Count(), 2u);
  const CXmlNotificationMethod& mail = file.notifications[0];
  EXPECT_EQ(mail.name, u"Email");
  EXPECT_TRUE(IsEqualGUID(mail.guid, CLSID_VeskMailSender));
  EXPECT_TRUE(mail.enabled && mail.logSystemErrors && mail.logSystemWarnings && mail.logPackageNotifications);
  EXPECT_FALSE(mail.logSystemInfo || mail.logSystemVerbose || mail.logPackageInformation);
  const CXmlNotificationMethod& log = file.notifications[1];
  EXPECT_EQ(log.name, u"EventLog");
  EXPECT_TRUE(IsEqualGUID(log.guid, CLSID_VeskEventLogger));
  EXPECT_FALSE(log.enabled);
  EXPECT_TRUE(log.logSystemErrors && log.logSystemWarnings && log.logSystemInfo && log.logSystemVerbose &&
              log.logPackageNotifications && log.logPackageInformation);
}

// The alert switches lie outside the database and are written only by ApplyAfterSave. NetMsg
// starts without settings, so a read that still fails after SaveLibrary proves that nothing was
// written too early.
TEST_F(Notifications, ImportWritesTheSettingsValueOnceTheDatabaseIsSaved) {
  BuildFixture();
  CXmlLibrary file = Exported();
  file.notifications[0].enabled = false;
  file.notifications[0].logSystemInfo = true;
  CXmlNotificationMethod& net = file.notifications.Add();
  net.name = u"NetMsg";
  net.guid = CLSID_VeskNetMessageSender;
  net.enabled = net.logSystemErrors = true;
  auto config = Loaded(true);
  config->Document() = file;
  ASSERT_EQ(config->Convert(ConfigDirection::Import), S_OK) << printed_;
  ASSERT_EQ(config->SaveLibrary(), S_OK);
  BasicSettings flags{};
  EXPECT_FALSE(ReadSenderSwitches(AlertChannel::NetMsg, &flags));
  EXPECT_TRUE(config->ApplyAfterSave());
  ASSERT_TRUE(ReadSenderSwitches(AlertChannel::Email, &flags));
  // The mail switches start as 1,0,1,1,0,1,0,0. The import turns off position 0, enabled, and
  // turns on position 6, system information; the other six have to stay.
  const BasicSettings mail{0, 0, 1, 1, 0, 1, 1, 0};
  EXPECT_EQ(std::memcmp(&flags, &mail, 8), 0);
  ASSERT_TRUE(ReadSenderSwitches(AlertChannel::NetMsg, &flags));
  const BasicSettings netFlags{1, 0, 1, 0, 0, 0, 0, 0};
  // The comparison takes in all eight bytes, so a stray switch for the new channel would be
  // noticed too.
  EXPECT_EQ(std::memcmp(&flags, &netFlags, 8), 0);
}

// Name and sender must belong together. The first pair has a valid sender under an unknown name,
// and the second joins two known values that belong to different channels.
TEST_F(Notifications, AMethodOfAnotherNameOrSenderFailsTheSection) {
  BuildFixture();
  for (const auto& [name, guid] : {std::pair<std::u16string, CLSID>{u"Pager", CLSID_VeskMailSender},
                                   std::pair<std::u16string, CLSID>{u"Email", CLSID_VeskEventLogger}}) {
    CXmlLibrary file = Exported();
    file.notifications[0].name = name;
    file.notifications[0].guid = guid;
    printed_.clear();
    EXPECT_TRUE(FAILED(Imported(file)));
    EXPECT_EQ(printed_, "Failed to process notification configuration.\n");
  }
}

// ---- Global settings -------------------------------------------------------------

class Global : public ConfigTest {};

// The two accounts are found in different places: the library's number in the registry and the
// default CID account's in key 12. The levels are keys 9 and 10 of the database.
TEST_F(Global, ExportWritesTheLibraryAndDefaultAccountsAndKeysNineAndTen) {
  BuildFixture();
  const CXmlLibrary file = Exported(true);
  EXPECT_TRUE(file.libraryAccount.use);
  EXPECT_EQ(file.libraryAccount.username, u"VESK\\librarian");
  EXPECT_EQ(file.libraryAccount.password, u"pw-library");
  EXPECT_TRUE(file.cidDefaultAccount.use);
  EXPECT_EQ(file.cidDefaultAccount.username, u"VESK\\deployer");
  EXPECT_EQ(file.cidDefaultAccount.password, u"pw-default");
  EXPECT_EQ(file.libraryIntegrity, 2);
  EXPECT_EQ(file.defaultCidIntegrity, 0);
}

// With the keys missing, both levels export as 1. BuildFixture stores 2 and 0, so this result can
// only be the default.
TEST_F(Global, ALibraryWithoutThemHasNoAccountsAndChecksNamesAndSizes) {
  BuildBareLibrary();
  const CXmlLibrary bare = Exported();
  EXPECT_FALSE(bare.libraryAccount.use);
  EXPECT_FALSE(bare.cidDefaultAccount.use);
  EXPECT_EQ(bare.libraryIntegrity, 1);
  EXPECT_EQ(bare.defaultCidIntegrity, 1);
}

// The two accounts behave differently when switched off. The default CID account is cleared by
// writing number 0 to key 12, while the library's account is only reported and stays as it was.
TEST_F(Global, ImportWritesTheLevelsAsSixteenBitsAndTheDefaultAccountsNumber) {
  BuildFixture();
  CXmlLibrary file = Exported();
  file.libraryIntegrity = 0;
  file.defaultCidIntegrity = 2;
  file.cidDefaultAccount.use = false;
  file.libraryAccount.use = false;
  printed_.clear();
  ASSERT_EQ(Imported(file), S_OK);
  // The library's account is the scheduler's: reported, and kept.
  EXPECT_EQ(printed_, "Account details for LibraryAccount where not imported.\n");
  auto config = Loaded();
  // The start values 9 and 99 are none of the expected results, so a read that did not fill the
  // variable would be noticed.
  WORD level = 9;
  EXPECT_EQ(ReadRootU16(config->Root(), {9}, &level), S_OK);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(ReadRootU16(config->Root(), {10}, &level), S_OK);
  EXPECT_EQ(level, 2);
  DWORD number = 99;
  EXPECT_EQ(ReadRootU32(config->Root(), {12}, &number), S_OK);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(Exported(true).libraryAccount.username, u"VESK\\librarian");

  printed_.clear();
  // The other edits are still in the file, but level 3 fails the section. The expected text holds
  // only that failure and no message about the account.
  file.libraryIntegrity = 3;
  EXPECT_TRUE(FAILED(Imported(file)));
  EXPECT_EQ(printed_, "Failed to process global library settings.\n");
}

// The same file is imported twice, first with an empty store and then with one that holds number
// 9. The first import reports the account and writes nothing, even though the password is known; a
// CID's account would have been added in that position.
TEST_F(Global, TheLibrarysAccountIsSetWhenTheStoreHoldsItsNumberAndNeverAdded) {
  BuildFixture();
  auto manager = FakeAccounts(&accountSource_);
  CXmlLibrary file = Exported();
  file.libraryAccount.username = u"VESK\\keeper";
  file.libraryAccount.password = u"pw-keeper";
  file.libraryAccount.passwordState = XmlPassword::Known;
  printed_.clear();
  ASSERT_EQ(Imported(file), S_OK);
  EXPECT_EQ(printed_, "Account details for VESK\\keeper where not imported.\n");
  EXPECT_TRUE(manager->Writes().empty());
  manager->accounts = {{kLibraryAccount, {"VESK\\librarian", "pw-library"}}};
  printed_.clear();
  ASSERT_EQ(Imported(file), S_OK);
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(manager->Writes(), std::vector<std::string>{"set 9 VESK\\keeper pw-keeper"});
}

// ---- Schedules -------------------------------------------------------------------

class Schedules : public ConfigTest {};

// Writes type@hour:minute without leading zeros, so two o'clock daily reads "1@2:0".
std::vector<std::string> TimesOf(const CXmlSchedule& schedule) {
  std::vector<std::string> out;
  for (const CXmlScheduleTime& t : schedule.times)
    out.push_back(std::to_string(t.type) + "@" + std::to_string(t.hour) + ":" + std::to_string(t.minute));
  return out;
}

// The type numbers follow the fixture's schedules: weekly gives 2, daily 1 and monthly 3. Within a
// set the order of creation is kept, and the import test relies on that to pick entries by
// position.
TEST_F(Schedules, ExportWritesEachSetWithTheTypeAndTimeOfEachSchedule) {
  BuildFixture();
  const CXmlLibrary file = Exported();
  ASSERT_EQ(file.schedules.Count(), 2u);
  EXPECT_TRUE(IsEqualGUID(file.schedules[0].guid, Id(kLibrarySet)));
  EXPECT_EQ(TimesOf(file.schedules[0]), (std::vector<std::string>{"2@8:30", "1@2:0"}));
  EXPECT_TRUE(IsEqualGUID(file.schedules[1].guid, Id(kServersSet)));
  EXPECT_EQ(TimesOf(file.schedules[1]), std::vector<std::string>{"3@23:15"});
}

// The MCIDIDs of a set's schedules.
std::vector<std::string> ScheduleIdsOf(IMCIndex* index, const char* set) {
  ComPtr<IIndexSchedulesSet> found;
  const GUID id = Id(set);
  EXPECT_EQ(index->FindObject(&id, IID_IIndexSchedulesSet, found.PutVoid()), S_OK);
  ComPtr<IIndexScheduleEnum> schedules;
  EXPECT_EQ(found->EnumSchedules(IID_IIndexScheduleEnum, schedules.PutVoid()), S_OK);
  std::vector<std::string> ids;
  ForEachItem(schedules.Get(), [&](IIndexSchedule* schedule) {
    ids.push_back(XmlGuidText(IdOfObject(schedule)));
    return S_OK;
  });
  return ids;
}

// A schedule is matched by its type and time, not by an id, since the file's times carry none. The
// weekly 8:30 matches and keeps its id; the daily 2:00 has no match left and goes; type 4 at 6:45
// is made anew.
TEST_F(Schedules, ImportKeepsWhatMatchesMakesWhatIsNewAndRemovesWhatIsGone) {
  BuildFixture();
  const std::vector<std::string> before = ScheduleIdsOf(Loaded()->Index(), kLibrarySet);
  ASSERT_EQ(before.size(), 2u);
  CXmlLibrary file = Exported();
  CXmlSchedule& library = file.schedules[0];
  library.times.erase(library.times.begin() + 1);  // 02:00 daily goes
  // Each new record is filled in before the next one is added, so a reference is not used after
  // its list has grown.
  CXmlScheduleTime& added = library.AddTime();       // 06:45 on a day of the week comes
  added.type = 4;
  added.hour = 6;
  added.minute = 45;
  CXmlScheduleTime& unknown = library.AddTime();  // a type no kind has
  unknown.type = 9;
  CXmlSchedule& other = file.schedules.Add();  // a set the index lacks
  other.guid = Id("{5E700001-0000-4000-8000-0000000000FF}");
  other.AddTime().type = 1;
  printed_.clear();
  // An unknown type and an unknown set are passed over with a message each, and the rest of the
  // section is still imported and saved.
  ASSERT_EQ(Imported(file), S_OK);
  EXPECT_EQ(printed_,
            "Specified schedule in XML was not activated.\n"
            "Unrecognised schedule guid specified in XML.\n");

  auto config = Loaded();
  const std::vector<std::string> after = ScheduleIdsOf(config->Index(), kLibrarySet);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);  // the weekly one, unchanged
  // The set has two schedules again, so the count alone would not show the change. The different
  // id proves that the second one is a new object and not the daily one with new values.
  EXPECT_NE(after[1], before[1]);
  EXPECT_EQ(TimesOf(Exported().schedules[0]), (std::vector<std::string>{"2@8:30", "4@6:45"}));
  // The new one: named and described as imported, the kind's defaults for
  // the rest (the first Monday).
  ComPtr<IIndexSchedule> made;
  const GUID madeId = Id(after[1].c_str());
  ASSERT_EQ(config->Index()->FindObject(&madeId, IID_IIndexSchedule, made.PutVoid()), S_OK);
  std::u16string name;
  ASSERT_EQ(NameOfObject(made.Get(), &name), S_OK);
  EXPECT_EQ(name, u"Library update schedule");
  ComPtr<IUnknown> description;
  ASSERT_EQ(made->GetDescription(IID_IUnknown, description.PutVoid()), S_OK);
  std::string text;
  ASSERT_EQ(StringObjectText(description.Get(), &text), S_OK);
  EXPECT_EQ(text, "Imported");
  // Kept as the console keeps one: the kind at child 1, its values at 2.
  ComPtr<IRHSNode> definition, kindNode;
  ASSERT_EQ(made->GetScheduleObject(IID_IRHSNode, definition.PutVoid()), S_OK);
  CLSID kind{};
  ASSERT_EQ(definition->GetChild(1, IID_IRHSNode, kindNode.PutVoid()), S_OK);
  ASSERT_EQ(ReadNodeClassId(kindNode.Get(), &kind), S_OK);
  EXPECT_TRUE(IsEqualGUID(kind, CLSID_CSSDayOfWeekSchedule));
  ComPtr<ISSSchedule> timing;
  ASSERT_EQ(ScheduleOfDefinition(definition.Get(), timing.Put()), S_OK);
  ComPtr<ISSScheduleValues> held;
  ASSERT_EQ(timing->QueryInterface(IID_ISSScheduleValues, held.PutVoid()), S_OK);
  DWORD numbers[4] = {};
  ULONG count = 0;
  ASSERT_EQ(held->GetValues(4, numbers, &count), S_OK);
  // The first two numbers are the hour and minute of the file. The file has no place for the last
  // two, so they come from the kind's defaults. Only the values counted in count are compared.
  EXPECT_EQ(std::vector<DWORD>(numbers, numbers + count), (std::vector<DWORD>{6, 45, 1, 1}));
}

// The limits are tried one step outside: hour 24, minute 60 and hour -1. The fields are signed, so
// a negative hour reaches the check as it is instead of turning into a large number.
TEST_F(Schedules, ATimeOutsideTheDayFailsTheSection) {
  BuildFixture();
  for (const auto& [hour, minute] : {std::pair<LONG, LONG>{24, 0}, {7, 60}, {-1, 0}}) {
    CXmlLibrary file = Exported();
    CXmlScheduleTime& time = file.schedules[1].AddTime();
    // Type 1 is a valid kind. An unknown type would only be skipped with a message, and the time
    // would not be what fails the section.
    time.type = 1;
    time.hour = hour;
    time.minute = minute;
    printed_.clear();
    EXPECT_TRUE(FAILED(Imported(file))) << hour << ":" << minute;
    EXPECT_EQ(printed_, "Failed to process schedule settings.\n");
  }
}

}  // namespace
}  // namespace configtest
