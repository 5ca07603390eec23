// The CID update: a table of scenes, each an initial CID and a change of
// the package, then one update whose CID tree, CID file list and records
// are compared; the CID lock against other processes; a copy that fails
// half way; crafted file lists; the progress of a large copy.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "engine/progress/progress.h"
#include "engine/tests/cidupdatetest.h"
#include "engine/testsupport/percenttask.h"
#include "index/pdl/pdl.h"
#include "libfiles/librarylock.h"
#include "libfiles/storedobject.h"
#include "libfiles/tests/librarytest.h"
#include "platform/testing/files.h"
#include "platform/win32/win32.h"

using namespace cidtest;

namespace {

const std::string kA = "alpha\n";
const std::string kC = "gamma\n";
const std::string kSetup = "setup version 1";

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7) % 26);
  return bytes;
}
const std::string kB = Pattern(10000);

// The package's deployment object through the old interface: the flags it
// sets and clears in PreDeployment and what that call answers.
class TestDeployment final : public IDeployment, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IDeployment>(this, riid); }

  HRESULT PreDeployment(IRHSNode*, IRStringData*, IDistribution*, DWORD* flags) override {
    calls.push_back("Pre");
    *flags = (*flags | set) & ~clear;
    return preResult;
  }
  HRESULT IntermediateDeployment(IRHSNode*, IRStringData*, IDistribution*, IDeployFileArray* files, DWORD*) override {
    ULONG count = 0;
    files->GetCount(&count);
    calls.push_back("Intermediate " + std::to_string(count));
    return S_OK;
  }
  HRESULT PostDeployment(IRHSNode*, IRStringData*, IDistribution*, DWORD*) override {
    calls.push_back("Post");
    return S_OK;
  }

  DWORD set = 0, clear = 0;
  HRESULT preResult = S_OK;
  std::vector<std::string> calls;
};

// A package of four files: a.txt, b.bin and setup.exe in the CID's own
// folder, c.txt in "/sub/".
class CidUpdate : public CidScene {
 public:
  void SetUp() override {
    CidScene::SetUp();
    top_ = Component("/");
    sub_ = Component("/sub/");
    a_ = File(top_.Get(), 1, "a.txt", "/pkg/a.txt", kA);
    b_ = File(top_.Get(), 2, "b.bin", "/pkg/b.bin", kB);
    c_ = File(sub_.Get(), 3, "c.txt", "/pkg/sub/c.txt", kC);
    setup_ = File(top_.Get(), 4, "setup.exe", "/pkg/setup.exe", kSetup);
  }
  std::string At(const char* relative) const { return cid_ + "/" + relative; }

  ComPtr<IIndexComponent> top_, sub_;
  ComPtr<IIndexFile> a_, b_, c_, setup_;
};

std::string Copied(const char* from, const char* to) {
  return std::string("4 C0000D2C 00000000 \"") + from + "\" \"" + to + "\"";
}

// An entry of the printed list.
std::string Listed(DWORD n, DWORD state, const char* name, const char* library, const char* cid) {
  char key[64];
  std::snprintf(key, sizeof key, "{%08X-0000-4000-8000-000000000000}", unsigned(n));
  return std::string(key) + " " + std::to_string(state) + " \"" + name + "\" \"" + library + "\" \"<root>/lib" +
         library + "\" \"" + cid + "\" \"<root>/shares/cid" + cid + "\"";
}
std::string ListedA(DWORD state) { return Listed(1, state, "a.txt", "/pkg/a.txt", "/a.txt"); }
std::string ListedB(DWORD state) { return Listed(2, state, "b.bin", "/pkg/b.bin", "/b.bin"); }
std::string ListedC(DWORD state) { return Listed(3, state, "c.txt", "/pkg/sub/c.txt", "/sub/c.txt"); }
std::string ListedSetup(DWORD state) { return Listed(4, state, "setup.exe", "/pkg/setup.exe", "/setup.exe"); }

const std::vector<std::string> kAllCopied = {Copied("/pkg/a.txt", "/a.txt"), Copied("/pkg/b.bin", "/b.bin"),
                                             Copied("/pkg/sub/c.txt", "/sub/c.txt"),
                                             Copied("/pkg/setup.exe", "/setup.exe")};
const std::map<std::string, std::string> kFullTree = {
    {"a.txt", kA}, {"b.bin", kB}, {"setup.exe", kSetup}, {"sub/c.txt", kC}};

using Tree = std::map<std::string, std::string>;
Tree With(Tree tree, const std::string& path, const std::string& content) {
  tree[path] = content;
  return tree;
}
Tree Without(Tree tree, const std::string& path) {
  tree.erase(path);
  return tree;
}

// The states of a.txt, b.bin, c.txt and setup.exe in the printed list.
std::vector<std::string> AllListed(DWORD a, DWORD b, DWORD c, DWORD setup) {
  return {ListedA(a), ListedB(b), ListedC(c), ListedSetup(setup)};
}

// One scene; what a row leaves out is the quiet update of an unchanged CID.
struct Scene {
  const char* what = "";
  std::function<void(CidUpdate&)> before = nullptr;
  WORD level = 0;
  DWORD set = 0, clear = 0;  // of the deployment object's PreDeployment
  HRESULT preResult = S_OK;
  HRESULT hr = S_OK;
  std::vector<std::string> records = {};
  Tree tree = kFullTree;
  std::vector<std::string> list = AllListed(2, 2, 2, 2);
  std::function<void(CidUpdate&)> check = nullptr;
};

void FirstUpdate(CidUpdate& t) { ASSERT_EQ(t.Update(0), S_OK); }
void ShortCopy(CidUpdate& t) {
  FirstUpdate(t);
  std::filesystem::resize_file(t.At("b.bin"), kB.size() - 1);
}
void FileRemoved(CidUpdate& t) {
  FirstUpdate(t);
  ASSERT_EQ(t.top_->RemoveFile(t.a_.Get()), S_OK);
}
// An update stopped after it put the list aside, and the package then lost
// a file.
void FileRemovedAfterAStop(CidUpdate& t) {
  FileRemoved(t);
  std::filesystem::rename(t.At("mcidchk.dat"), t.At("mcidchk.old"));
}
// Every file of the package copied but a.txt, which it dropped.
const std::vector<std::string> kCopiedButA = {Copied("/pkg/b.bin", "/b.bin"), Copied("/pkg/sub/c.txt", "/sub/c.txt"),
                                              Copied("/pkg/setup.exe", "/setup.exe")};
void NoListAside(CidUpdate& t) { EXPECT_FALSE(std::filesystem::exists(t.At("mcidchk.old"))); }

const char kCidB[] = "\"<root>/shares/cid/b.bin\"";
const char kCidC[] = "\"<root>/shares/cid/sub/c.txt\"";
const char kCidSetup[] = "\"<root>/shares/cid/setup.exe\"";

// clang-format off
TEST_F(CidUpdate, Scenes) {
  const Scene scenes[] = {
      {.what = "first update of an empty folder", .records = kAllCopied, .list = AllListed(1, 1, 1, 1)},
      {.what = "level 0, nothing changed", .before = FirstUpdate},
      {.what = "level 1, a copy one byte short", .before = ShortCopy, .level = 1,
       .records = {std::string("2 80000D36 00000000 ") + kCidB, Copied("/pkg/b.bin", "/b.bin")},
       .list = AllListed(2, 1, 2, 2)},
      {.what = "level 1, a copy one byte short, names only", .before = ShortCopy, .level = 1,
       .set = DEPLOY_NAMES_ONLY, .tree = With(kFullTree, "b.bin", kB.substr(0, kB.size() - 1))},
      {.what = "level 2, byte 9000 of 10000 changed",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::string changed = kB;
         changed[9000] = '#';
         WriteFileBytes(t.At("b.bin"), changed);
       },
       .level = 2,
       .records = {std::string("2 80000D34 00040D16 ") + kCidB, Copied("/pkg/b.bin", "/b.bin")},
       .list = AllListed(2, 1, 2, 2)},
      {.what = "a read-only copy is replaced",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         ASSERT_TRUE(SetFileAttributesA(t.At("a.txt").c_str(), FILE_ATTRIBUTE_READONLY));
         std::filesystem::remove(t.At("mcidchk.dat"));
         t.SetContent(t.a_.Get(), "/pkg/a.txt", "alpha, second version\n");
       },
       .records = kAllCopied, .tree = With(kFullTree, "a.txt", "alpha, second version\n"),
       .list = AllListed(1, 1, 1, 1),
       .check = [](CidUpdate& t) {
         EXPECT_EQ(GetFileAttributesA(t.At("a.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
       }},
      {.what = "level 2, a copy deleted",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::filesystem::remove(t.At("sub/c.txt"));
       },
       .level = 2,
       .records = {std::string("1 40000D29 80070002 ") + kCidC, std::string("2 80000D35 00000001 ") + kCidC,
                   Copied("/pkg/sub/c.txt", "/sub/c.txt")},
       .list = AllListed(2, 2, 1, 2)},
      {.what = "level 1, a copy deleted",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::filesystem::remove(t.At("sub/c.txt"));
       },
       .level = 1,
       .records = {std::string("2 80000D35 80070002 ") + kCidC, Copied("/pkg/sub/c.txt", "/sub/c.txt")},
       .list = AllListed(2, 2, 1, 2)},
      {.what = "level 1, a folder deleted, which the update makes before it looks at its files",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::filesystem::remove_all(t.At("sub"));
       },
       .level = 1,
       .records = {std::string("2 80000D35 80070002 ") + kCidC, Copied("/pkg/sub/c.txt", "/sub/c.txt")},
       .list = AllListed(2, 2, 1, 2)},
      {.what = "level 1, a copy renamed in another case",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::filesystem::rename(t.At("b.bin"), t.At("B.BIN"));
       },
       .level = 1, .tree = Without(With(kFullTree, "B.BIN", kB), "b.bin")},
      {.what = "a file removed from the package", .before = FileRemoved, .tree = Without(kFullTree, "a.txt"),
       .list = {ListedB(2), ListedC(2), ListedSetup(2)}},
      {.what = "a file removed from the package, stale files kept", .before = FileRemoved,
       .clear = DEPLOY_DELETE_STALE, .list = AllListed(0, 2, 2, 2)},
      {.what = "a file removed from the package after an update that stopped", .before = FileRemovedAfterAStop,
       .records = kCopiedButA,
       .tree = Without(kFullTree, "a.txt"), .list = {ListedB(1), ListedC(1), ListedSetup(1)}, .check = NoListAside},
      {.what = "a file removed from the package after an update that stopped, stale files kept",
       .before = FileRemovedAfterAStop, .clear = DEPLOY_DELETE_STALE,
       .records = kCopiedButA,
       .list = AllListed(0, 1, 1, 1), .check = NoListAside},
      {.what = "a list aside beside the list is not read, and goes",
       .before = [](CidUpdate& t) {
         FileRemoved(t);
         WriteFileBytes(t.At("mcidchk.old"), "not a list at all");
       },
       .tree = Without(kFullTree, "a.txt"), .list = {ListedB(2), ListedC(2), ListedSetup(2)}, .check = NoListAside},
      {.what = "a damaged list aside is silent, and goes",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::filesystem::remove(t.At("mcidchk.dat"));
         WriteFileBytes(t.At("mcidchk.old"), "not a list at all");
       },
       .records = kAllCopied, .list = AllListed(1, 1, 1, 1), .check = NoListAside},
      {.what = "level 2, setup.exe aside under the lock and matching", .before = FirstUpdate, .level = 2},
      {.what = "level 1, setup.exe aside under the lock", .before = FirstUpdate, .level = 1},
      // A departure: the old setup.exe lies aside under the lock and is
      // judged corrupt, where the plain rule reported a failed open (an
      // error) and a missing file.
      {.what = "a new setup.exe stays after the release; the old one aside is judged corrupt, not missing",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         t.SetContent(t.setup_.Get(), "/pkg/setup.exe", "setup version 2");
       },
       .level = 2,
       .records = {std::string("2 80000D34 00040D16 ") + kCidSetup, Copied("/pkg/setup.exe", "/setup.exe")},
       .tree = With(kFullTree, "setup.exe", "setup version 2"), .list = AllListed(2, 2, 2, 1),
       .check = [](CidUpdate& t) { EXPECT_FALSE(std::filesystem::exists(t.At("sxrename.lok"))); }},
      {.what = "one library file under two components",
       .before = [](CidUpdate& t) { ASSERT_EQ(t.sub_->AddFile(t.a_.Get()), S_OK); },
       .records = {Copied("/pkg/a.txt", "/sub/a.txt"), Copied("/pkg/a.txt", "/a.txt"), Copied("/pkg/b.bin", "/b.bin"),
                   Copied("/pkg/sub/c.txt", "/sub/c.txt"), Copied("/pkg/setup.exe", "/setup.exe")},
       .tree = With(kFullTree, "sub/a.txt", kA),
       .list = {Listed(1, 1, "a.txt", "/pkg/a.txt", "/sub/a.txt"), ListedA(1), ListedB(1), ListedC(1),
                ListedSetup(1)}},
      {.what = "PreDeployment fails",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         std::filesystem::remove(t.At("a.txt"));
         ASSERT_EQ(t.sub_->RemoveFile(t.c_.Get()), S_OK);
       },
       .preResult = E_FAIL, .hr = E_FAIL, .records = {"1 40000D30 80004005"}, .tree = Without(kFullTree, "a.txt"),
       .list = AllListed(1, 1, 1, 1),  // the list of the first update, untouched
       .check = [](CidUpdate& t) {
         CLibraryLock lock;  // released: another writer takes it
         EXPECT_EQ(lock.Prepare(t.cid_.c_str(), "setup.exe"), S_OK);
         EXPECT_EQ(lock.Release(), S_OK);
       }},
      {.what = "a damaged file list",
       .before = [](CidUpdate& t) {
         FirstUpdate(t);
         WriteFileBytes(t.At("mcidchk.dat"), "not a list at all");
       },
       .records = kAllCopied, .list = AllListed(1, 1, 1, 1)},
  };
// clang-format on
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.what);
    TearDown();
    SetUp();
    if (scene.before) scene.before(*this);
    auto deployment = ComPtr<TestDeployment>::Adopt(new TestDeployment);
    deployment->set = scene.set;
    deployment->clear = scene.clear;
    deployment->preResult = scene.preResult;
    EXPECT_EQ(Update(scene.level, deployment.Get()), scene.hr);
    EXPECT_EQ(deployment->calls, std::vector<std::string>{"Pre"});
    EXPECT_EQ(Records(), scene.records);
    EXPECT_EQ(Tree(), scene.tree);
    EXPECT_EQ(CidList(), scene.list);
    EXPECT_TRUE(std::filesystem::exists(At("setup.exe")));
    EXPECT_FALSE(std::filesystem::exists(At("sxrename.lok")));
    if (scene.check) scene.check(*this);
  }
}

// A setup program whose name is in another case than the lock's guarded
// name: each update moves it aside and puts it back under its own name, so
// the CID keeps the name its file list records and nothing is copied again.
TEST_F(CidScene, ASetupProgramKeepsItsCaseThroughEveryUpdate) {
  auto top = Component("/");
  File(top.Get(), 4, "SETUP.exe", "/pkg/SETUP.exe", kSetup);
  for (const WORD level : {WORD(2), WORD(2), WORD(1), WORD(0)}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(Update(level), S_OK);
    EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{"SETUP.exe", kSetup}}));
    ASSERT_EQ(CidList().size(), 1u);
    EXPECT_NE(CidList()[0].find("\"/SETUP.exe\" \"<root>/shares/cid/SETUP.exe\""), std::string::npos) << CidList()[0];
  }
  EXPECT_EQ(RecordIds(), std::vector<DWORD>{});  // the last, quiet update
}

// A component's relative path and where its file lands in the CID: a path
// without a separator at its end gets one between it and the name, in a
// hand-built index and in one the package definition compiler made.
struct FolderCase {
  const char* relativePath;
  const char* cidFile;  // the file's path in the CID tree
  const char* listed;   // its CID location in the file list
};
const FolderCase kFolders[] = {
    {"/Extras", "Extras/ReadMe.TXT", "/Extras/ReadMe.TXT"},
    {"/Extras/", "Extras/ReadMe.TXT", "/Extras/ReadMe.TXT"},
    {"/Extras/More", "Extras/More/ReadMe.TXT", "/Extras/More/ReadMe.TXT"},
    {"\\Extras", "Extras/ReadMe.TXT", R"(\\Extras\\ReadMe.TXT)"},  // as the list prints it
    {"/", "ReadMe.TXT", "/ReadMe.TXT"},
};

TEST_F(CidScene, AComponentPathWithoutASeparatorIsAFolder) {
  for (const bool compiled : {false, true}) {
    for (const FolderCase& c : kFolders) {
      SCOPED_TRACE(std::string(compiled ? "compiled " : "hand-built ") + "\"" + c.relativePath + "\"");
      TearDown();
      SetUp();
      if (compiled) {
        const std::string pdl = Root() + "/extras.pdl";
        WriteFileBytes(lib_ + "/pkg/ReadMe.TXT", "read me\n");
        WriteFileBytes(pdl, std::string("f = new File().SetMCIDID({00000007-0000-4000-8000-000000000000})"
                                        ".SetName(\"ReadMe.TXT\").SetLocation(\"/pkg/ReadMe.TXT\");\n"
                                        "c = new Component().SetRelativePath(\"") +
                                c.relativePath + "\").AddFile(f);\n");
        HRESULT hr = E_FAIL;
        SetPdlTargetIndex(&hr, index_.Get());
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(CompilePdlFile(pdl.c_str()), S_OK);
        ReleasePdlTargetIndex();
      } else {
        File(Component(c.relativePath).Get(), 7, "ReadMe.TXT", "/pkg/ReadMe.TXT", "read me\n");
      }
      EXPECT_EQ(Update(0), S_OK);
      EXPECT_EQ(Tree(), (std::map<std::string, std::string>{{c.cidFile, "read me\n"}}));
      ASSERT_EQ(CidList().size(), 1u);
      EXPECT_NE(CidList()[0].find(std::string(" \"") + c.listed + "\" "), std::string::npos) << CidList()[0];
    }
  }
}

// The deployment object's other two calls, with the flags it set.
TEST_F(CidUpdate, IntermediateAndPostDeploymentSeeTheListAndRun) {
  auto deployment = ComPtr<TestDeployment>::Adopt(new TestDeployment);
  deployment->set = DEPLOY_INTERMEDIATE | DEPLOY_POST;
  EXPECT_EQ(Update(0, deployment.Get()), S_OK);
  EXPECT_EQ(deployment->calls, (std::vector<std::string>{"Pre", "Intermediate 4", "Post"}));
  EXPECT_EQ(Tree(), kFullTree);
}

// A recorded entry that names a place outside the CID deletes nothing, and
// the recorded native paths are never used.
TEST_F(CidUpdate, ACraftedFileListReachesNothingOutsideTheCid) {
  const std::string victim = Root() + "/victim";
  const std::string outside = Root() + "/outside.txt";
  WriteFileBytes(victim, "keep me");
  WriteFileBytes(outside, kA);  // what the library holds: a match if it were read
  std::filesystem::create_directories(cid_);
  ComPtr<IDeployFileArray> list = NewObject<IDeployFileArray>(CLSID_CDeployFileArray);
  auto entry = [&](DWORD n, const char* name, const char* location, const char* native) {
    auto file = NewObject<IDeployFile>(CLSID_CDeployFile);
    const GUID key = TestId(n);
    file->SetKey(&key);
    file->SetValue(2);
    file->SetObject1(LocationObject(name).Get());
    file->SetObject2(LocationObject("/pkg/a.txt").Get());
    file->SetObject3(LocationObject(outside.c_str()).Get());
    file->SetObject4(LocationObject(location).Get());
    file->SetObject5(LocationObject(native).Get());
    EXPECT_EQ(list->Add(file.Get(), nullptr), S_OK);
  };
  entry(1, "a.txt", "/a.txt", outside.c_str());
  entry(9, "victim", "..\\..\\victim", victim.c_str());
  {
    CStoredObjectFile file;
    ASSERT_EQ(file.SetDirectory(cid_.c_str()), S_OK);
    ASSERT_EQ(file.SetName("/mcidchk.dat"), S_OK);
    ASSERT_EQ(file.Save(FALSE, list.Get()), S_OK);
  }
  EXPECT_EQ(Update(2), S_OK);
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
  EXPECT_EQ(Tree(), kFullTree);
  const std::vector<std::string> records = Records();
  for (const std::string& record : records) EXPECT_EQ(record.find("outside.txt"), std::string::npos) << record;
  // a.txt was judged by this run's CID copy, which is missing.
  EXPECT_EQ(records.at(0), "1 40000D29 80070002 \"<root>/shares/cid/a.txt\"");
  EXPECT_EQ(records.at(1), "2 80000D35 00000001 \"<root>/shares/cid/a.txt\"");
  EXPECT_EQ(CidList(), (std::vector<std::string>{ListedA(1), ListedB(1), ListedC(1), ListedSetup(1)}));
}

// A recorded entry that names one of the CID's own files deletes nothing:
// not the place setup.exe lies aside under while the update runs, not the
// lock, not the list kept aside.
TEST_F(CidUpdate, ACraftedFileListNeverDeletesTheCidsOwnFiles) {
  ASSERT_EQ(Update(2), S_OK);
  struct stat lock {};
  ASSERT_EQ(stat(At("write.lok").c_str(), &lock), 0);
  ComPtr<IDeployFileArray> list;
  CStoredObjectFile stored;
  ASSERT_EQ(stored.SetDirectory(cid_.c_str()), S_OK);
  ASSERT_EQ(stored.SetName("/mcidchk.dat"), S_OK);
  ASSERT_EQ(stored.Load(IID_IDeployFileArray, list.PutVoid(), FALSE), S_OK);
  const char* const own[] = {"/SXRENAME.LOK", "/write.lok", "/mcidchk.old"};
  for (DWORD n = 0; n < std::size(own); ++n) {
    auto file = NewObject<IDeployFile>(CLSID_CDeployFile);
    const GUID key = TestId(20 + n);
    file->SetKey(&key);
    file->SetValue(2);
    file->SetObject1(LocationObject("own").Get());
    file->SetObject2(LocationObject("/pkg/a.txt").Get());
    file->SetObject3(LocationObject((lib_ + "/pkg/a.txt").c_str()).Get());
    file->SetObject4(LocationObject(own[n]).Get());
    file->SetObject5(LocationObject((cid_ + own[n]).c_str()).Get());
    ASSERT_EQ(list->Add(file.Get(), nullptr), S_OK);
  }
  ASSERT_EQ(stored.Save(FALSE, list.Get()), S_OK);

  EXPECT_EQ(Update(2), S_OK);
  EXPECT_EQ(testsupport::ReadWholeFile(At("setup.exe")), kSetup);
  EXPECT_EQ(Tree(), kFullTree);
  struct stat after {};
  ASSERT_EQ(stat(At("write.lok").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, lock.st_ino);
  for (const char* name : own) {
    const std::string refused = std::string("1 40000403 8007007B \"") + name + "\" \"\"";
    const std::vector<std::string> records = Records();
    EXPECT_NE(std::find(records.begin(), records.end(), refused), records.end()) << name;
  }
  EXPECT_EQ(CidList(), AllListed(2, 2, 2, 2));
}

// A component path or a file name that leads out of the CID.
TEST_F(CidUpdate, LocationsOutsideTheCidAreRefused) {
  auto outsidePath = Component("/../escape/");
  File(outsidePath.Get(), 7, "x.txt", "/pkg/x.txt", "x");
  EXPECT_EQ(Update(0), MakeHr(0x8007007Bu));
  EXPECT_EQ(RecordIds(), (std::vector<DWORD>{0x40000403u, 0x40000d33u}));
  EXPECT_FALSE(std::filesystem::exists(Root() + "/shares/escape"));
  EXPECT_EQ(CidList(), std::vector<std::string>{"(none)"});
}

// A package file, or a folder of one, that would take one of the CID's own
// names: the CID's list, the list kept aside, the lock file or the place
// setup.exe lies aside under, in the spellings the file system takes for
// them.
struct CidOwnRow {
  const char* name;
  const char* path;  // the component's relative path
  const char* file;  // the file's name; null: the path itself is the row
};

class CidOwnFiles : public CidUpdate, public ::testing::WithParamInterface<CidOwnRow> {};

TEST_P(CidOwnFiles, AreNeverWrittenForAPackageAndAMendedPackageConverges) {
  const CidOwnRow& row = GetParam();
  const std::string hostile = "hostile bytes";
  ASSERT_EQ(Update(0), S_OK);
  struct stat before {};
  ASSERT_EQ(stat(At("write.lok").c_str(), &before), 0);
  const std::string lockBytes = testsupport::ReadWholeFile(At("write.lok"));
  auto component = std::string(row.path) == "/" ? top_ : Component(row.path);
  auto file = File(component.Get(), 9, row.file ? row.file : "h.bin", "/pkg/hostile.bin", hostile);

  EXPECT_EQ(Update(0), MakeHr(0x8007007Bu));
  const std::vector<std::string> records = Records();
  ASSERT_FALSE(records.empty());
  const std::string expected = row.file ? "1 40000D2B 8007007B \"/pkg/hostile.bin\" \"" + std::string(row.path) + row.file + "\""
                                        : "1 40000D33 8007007B";
  EXPECT_EQ(records.back(), expected);
  struct stat after {};
  ASSERT_EQ(stat(At("write.lok").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(testsupport::ReadWholeFile(At("write.lok")), lockBytes);
  EXPECT_FALSE(std::filesystem::exists(At("sxrename.lok")));
  EXPECT_EQ(testsupport::ReadWholeFile(At("setup.exe")), kSetup);
  for (const auto& e : std::filesystem::recursive_directory_iterator(cid_)) {
    if (e.is_regular_file()) {
      EXPECT_EQ(testsupport::ReadWholeFile(e.path().string()).find(hostile), std::string::npos) << e.path();
    } else if (e.path().filename() != "sub") {
      ADD_FAILURE() << "a folder was made: " << e.path();
    }
  }

  // Mended: the file under a name of its own, in a folder of its own.
  file->SetName(TextObject("h.bin").Get());
  component->SetRelativePath(LocationObject(std::string(row.path) == "/" ? "/" : "/h/").Get());
  EXPECT_EQ(Update(0), S_OK);
  const std::string placed = std::string(row.path) == "/" ? "h.bin" : "h/h.bin";
  EXPECT_EQ(Tree(), With(kFullTree, placed, hostile));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CidOwnFiles,
    ::testing::Values(CidOwnRow{"List", "/", "mcidchk.dat"}, CidOwnRow{"ListInCapitals", "/", "MCIDCHK.DAT"},
                      CidOwnRow{"ListAside", "/", "mcidchk.old"}, CidOwnRow{"Lock", "/", "write.lok"},
                      CidOwnRow{"LockWithATrailingDot", "/", "Write.Lok."},
                      CidOwnRow{"SetupAside", "/", "sxrename.lok"},
                      CidOwnRow{"LockBehindABackslash", "\\", "write.lok"},
                      CidOwnRow{"SetupAsideBehindABlankFolder", "/ /", "sxrename.lok"},
                      CidOwnRow{"ListBehindADoubledSeparator", "/ //", "mcidchk.dat"},
                      CidOwnRow{"LockAsAFolder", "/write.lok/", nullptr},
                      CidOwnRow{"SetupAsideAsAFolder", "\\SXRENAME.LOK\\", nullptr},
                      CidOwnRow{"ListAsAFolder", "/mcidchk.dat/", nullptr}),
    [](const ::testing::TestParamInfo<CidOwnRow>& info) { return std::string(info.param.name); });

TEST_F(CidUpdate, AFileNameOutsideTheCidFailsItsCopy) {
  File(top_.Get(), 7, "..\\..\\x.txt", "/pkg/x.txt", "x");
  EXPECT_EQ(Update(0), MakeHr(0x8007007Bu));
  const std::vector<DWORD> ids = RecordIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), 0x40000d2bu);
  EXPECT_FALSE(std::filesystem::exists(Root() + "/x.txt"));
  EXPECT_EQ(CidList(), std::vector<std::string>{"(none)"});
}

// A copy that stops half way: in a child whose file size limit is below the
// new file's size.
TEST_F(CidUpdate, ACopyFailingHalfWayKeepsTheOldTargetAndLeavesNoList) {
  const std::string large = Pattern(200000);
  ASSERT_EQ(Update(0), S_OK);
  SetContent(b_.Get(), "/pkg/b.bin", large);
  ASSERT_TRUE(std::filesystem::exists(At("mcidchk.dat")));
  librarytest::Process child = librarytest::Process::Start([this](int fd) {
    EngineErrorStack().AttachThread();
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const HRESULT hr = Update(2);
    librarytest::Send(fd, int(hr));
    const std::vector<DWORD> ids = RecordIds();
    librarytest::Send(fd, ids.empty() ? 0 : int(ids.back()));
    return 0;
  });
  const int hr = child.Receive();
  const int last = child.Receive();
  child.Wait();
  EXPECT_TRUE(FAILED(HRESULT(hr))) << std::hex << hr;
  EXPECT_EQ(DWORD(last), 0x40000d2bu);
  EXPECT_FALSE(std::filesystem::exists(At("mcidchk.dat")));
  EXPECT_TRUE(std::filesystem::exists(At("mcidchk.old")));  // the first update's list, aside
  EXPECT_EQ(ReadWholeFile(At("b.bin")), kB);
  EXPECT_FALSE(std::filesystem::exists(At("b.bin.~cidcopy")));
  // The next update copies everything, and its list stands for the one aside.
  ASSERT_EQ(Update(0), S_OK);
  EXPECT_EQ(ReadWholeFile(At("b.bin")), large);
  EXPECT_EQ(CidList(), (std::vector<std::string>{ListedA(1), ListedB(1), ListedC(1), ListedSetup(1)}));
  EXPECT_FALSE(std::filesystem::exists(At("mcidchk.old")));
}

// The CID lock.

int g_sleeps = 0;
void CountSleep(DWORD milliseconds) {
  EXPECT_EQ(milliseconds, 1000u);
  ++g_sleeps;
}

TEST_F(CidUpdate, ALockHeldByAnotherWriterFailsTheUpdate) {
  std::filesystem::create_directories(cid_);
  const std::string cid = cid_;
  librarytest::Process holder = librarytest::Process::Start([cid](int fd) {
    CLibraryLock lock;
    if (lock.Prepare(cid.c_str(), "setup.exe") != S_OK) return 1;
    librarytest::Send(fd, 1);
    for (;;) pause();
  });
  ASSERT_EQ(holder.Receive(), 1);
  EXPECT_EQ(Update(0), LOCK_E_HELD);
  holder.Kill();
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(0, 2), "4 ");  // the first failure is counted, not yet an error
  EXPECT_EQ(records[0].substr(11, 8), "80040A00");
  EXPECT_TRUE(Tree().empty());
  EXPECT_EQ(CidList(), std::vector<std::string>{"(none)"});
}

TEST_F(CidUpdate, ASetupHeldOpenIsWaitedFor21TimesThenFails) {
  ASSERT_EQ(Update(0), S_OK);
  const std::string setup = At("setup.exe");
  librarytest::Process reader = librarytest::Process::Start([setup](int fd) {
    const HANDLE file = CreateFileA(setup.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    librarytest::Send(fd, 1);
    for (;;) pause();
  });
  ASSERT_EQ(reader.Receive(), 1);
  g_sleeps = 0;
  const CCIDUpdater::SleepFunction previous = CCIDUpdater::SetLockSleep(&CountSleep);
  EXPECT_EQ(Update(0), E_UNEXPECTED);
  CCIDUpdater::SetLockSleep(previous);
  reader.Kill();
  EXPECT_EQ(g_sleeps, 21);
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(11, 8), "80040A02");
  EXPECT_EQ(ReadWholeFile(setup), kSetup);
}

TEST_F(CidUpdate, ASetupLeftAsideByACrashIsBackAfterTheNextUpdate) {
  ASSERT_EQ(Update(0), S_OK);
  std::filesystem::rename(At("setup.exe"), At("sxrename.lok"));
  EXPECT_EQ(Update(0), S_OK);
  EXPECT_EQ(ReadWholeFile(At("setup.exe")), ReadWholeFile(lib_ + "/pkg/setup.exe"));
  EXPECT_FALSE(std::filesystem::exists(At("sxrename.lok")));
  EXPECT_EQ(Tree(), kFullTree);
}

// The digests of two files.
TEST_F(CidUpdate, CompareFileDigestsAnswers) {
  WriteFileBytes(Root() + "/one", "same");
  WriteFileBytes(Root() + "/two", "same");
  WriteFileBytes(Root() + "/three", "other");
  const std::string one = Root() + "/one", two = Root() + "/two", three = Root() + "/three";
  const std::string missing = Root() + "/missing";
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(one.c_str(), two.c_str()), S_OK);
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(one.c_str(), three.c_str()), CID_S_DIGESTS_DIFFER);
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(missing.c_str(), one.c_str()), S_FALSE);
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(one.c_str(), missing.c_str()), E_UNEXPECTED);
  EXPECT_EQ(Records(), (std::vector<std::string>{"1 40000D29 80070002 \"<root>/missing\"",
                                                 "1 40000D29 80070002 \"<root>/missing\""}));
}

// With the library copy's checksum only the CID file is read.
TEST_F(CidUpdate, CompareFileDigestsWithAChecksumReadsOnlyTheCidFile) {
  WriteFileBytes(Root() + "/cid", "same");
  BYTE same[16], other[16];
  Md5Of("same", same);
  Md5Of("other", other);
  const std::string cid = Root() + "/cid", missing = Root() + "/missing";
  const ULONGLONG before = CCIDUpdater::LibraryBytesHashed();
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(cid.c_str(), missing.c_str(), same), S_OK);
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(cid.c_str(), missing.c_str(), other), CID_S_DIGESTS_DIFFER);
  EXPECT_EQ(CCIDUpdater::CompareFileDigests(missing.c_str(), cid.c_str(), same), S_FALSE);
  EXPECT_EQ(CCIDUpdater::LibraryBytesHashed(), before);
  EXPECT_EQ(Records(), std::vector<std::string>{"1 40000D29 80070002 \"<root>/missing\""});
}

// A level-2 update of an unchanged CID whose index holds the checksums
// reads no library copy, not even one gone from the library; a damaged
// CID copy is still found and copied again.
TEST_F(CidUpdate, ALevel2UpdateWithChecksumsHashesNoLibraryCopy) {
  ASSERT_EQ(Update(2), S_OK);
  const ULONGLONG before = CCIDUpdater::LibraryBytesHashed();
  std::filesystem::remove(lib_ + "/pkg/a.txt");
  WriteFileBytes(At("sub/c.txt"), "gammA\n");
  EXPECT_EQ(Update(2), S_OK);
  EXPECT_EQ(CCIDUpdater::LibraryBytesHashed(), before);
  EXPECT_EQ(Records(), (std::vector<std::string>{"2 80000D34 00040D16 " + std::string(kCidC),
                                                 Copied("/pkg/sub/c.txt", "/sub/c.txt")}));
  EXPECT_EQ(Tree(), kFullTree);
  EXPECT_EQ(CidList(), AllListed(2, 2, 1, 2));
}

// Without checksums each library copy is hashed once in a deploy run,
// however many CIDs it reaches, and afresh in the next run.
TEST_F(CidUpdate, ADeployRunHashesALibraryCopyWithoutAChecksumOnce) {
  const BYTE* unset = reinterpret_cast<const BYTE*>(&UNSET_GUID);
  for (auto* file : {a_.Get(), b_.Get(), c_.Get(), setup_.Get()}) ASSERT_EQ(file->SetChecksum(unset), S_OK);
  const ULONGLONG library = kA.size() + kB.size() + kC.size() + kSetup.size();
  ASSERT_EQ(Update(1), S_OK);
  ULONGLONG before = CCIDUpdater::LibraryBytesHashed();
  EXPECT_EQ(Update(2), S_OK);
  EXPECT_EQ(Update(2), S_OK);
  // setup.exe lies aside under the lock: its library copy is read for the
  // CID copy and again for the one aside.
  EXPECT_EQ(CCIDUpdater::LibraryBytesHashed() - before, 2 * (library + kSetup.size()));
  {
    CCIDUpdater::DeployRun run;
    before = CCIDUpdater::LibraryBytesHashed();
    EXPECT_EQ(Update(2), S_OK);
    CCIDUpdater::DeployRun inner;
    EXPECT_EQ(Update(2), S_OK);
    EXPECT_EQ(CCIDUpdater::LibraryBytesHashed() - before, library);
    EXPECT_EQ(Records(), std::vector<std::string>{});
  }
  // A changed library copy is seen by the next run.
  WriteFileBytes(lib_ + "/pkg/a.txt", "alphA\n");
  CCIDUpdater::DeployRun next;
  before = CCIDUpdater::LibraryBytesHashed();
  EXPECT_EQ(Update(2), S_OK);
  EXPECT_EQ(CCIDUpdater::LibraryBytesHashed() - before, library);
  EXPECT_EQ(Records(), (std::vector<std::string>{"2 80000D34 00040D16 \"<root>/shares/cid/a.txt\"",
                                                 Copied("/pkg/a.txt", "/a.txt")}));
  EXPECT_EQ(ReadWholeFile(At("a.txt")), "alphA\n");
}

// A level-1 update of a package large enough for its list's files to be
// looked for ahead of the walk judges each file as a look of its own
// would: the records (with the last error a failed look leaves), the
// states, the copies.
TEST_F(CidUpdate, ALevel1UpdateOfALongListJudgesEachFileAsItsOwnLookWould) {
  auto many = Component("/many/");
  std::vector<ComPtr<IIndexFile>> files;
  auto name = [](int n) { return "f" + std::to_string(n) + ".txt"; };
  for (int n = 10; n < 110; ++n)
    files.push_back(File(many.Get(), DWORD(n), name(n).c_str(), "/pkg/many/" + name(n), "file " + std::to_string(n)));
  ASSERT_EQ(Update(1), S_OK);
  ASSERT_EQ(Records().size(), 104u);
  const std::string cid = "\"<root>/shares/cid/many/";
  std::filesystem::remove(At("many/f20.txt"));                           // missing
  WriteFileBytes(At("many/f30.txt"), "short");                            // another size
  std::filesystem::rename(At("many/f40.txt"), At("many/F40.TXT"));        // in another case
  SetContent(files[50 - 10].Get(), "/pkg/many/f50.txt", "file 50, longer");  // the library copy grew
  ASSERT_EQ(many->RemoveFile(files[70 - 10].Get()), S_OK);                // stale
  auto added = File(many.Get(), 200, "f200.txt", "/pkg/many/f200.txt", "file 200");
  ASSERT_EQ(Update(1), S_OK);
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           "2 80000D35 80070002 " + cid + "f20.txt\"",
                           "2 80000D36 80070002 " + cid + "f30.txt\"",  // the last error of the look before
                           "2 80000D36 80070002 " + cid + "f50.txt\"",
                           Copied("/pkg/many/f20.txt", "/many/f20.txt"),
                           Copied("/pkg/many/f30.txt", "/many/f30.txt"),
                           Copied("/pkg/many/f50.txt", "/many/f50.txt"),
                           Copied("/pkg/many/f200.txt", "/many/f200.txt"),
                       }));
  std::map<std::string, std::string> tree = kFullTree;
  for (int n = 10; n < 110; ++n)
    if (n != 70) tree["many/" + name(n)] = "file " + std::to_string(n);
  tree.erase("many/f40.txt");
  tree["many/F40.TXT"] = "file 40";
  tree["many/f50.txt"] = "file 50, longer";
  tree["many/f200.txt"] = "file 200";
  EXPECT_EQ(Tree(), tree);
  // A third update finds nothing to do.
  ASSERT_EQ(Update(1), S_OK);
  EXPECT_EQ(Records(), std::vector<std::string>{});
  EXPECT_EQ(Tree(), tree);
}

// A file is matched with the first entry in list order of its key and CID
// location (compared without case); an entry of the same key elsewhere is
// stale.
TEST_F(CidUpdate, AFileTakesTheFirstEntryOfItsKeyAndLocation) {
  ASSERT_EQ(Update(1), S_OK);
  ComPtr<IDeployFileArray> list = NewObject<IDeployFileArray>(CLSID_CDeployFileArray);
  auto entry = [&](DWORD n, const char* location) {
    auto file = NewObject<IDeployFile>(CLSID_CDeployFile);
    const GUID key = TestId(n);
    file->SetKey(&key);
    file->SetValue(2);
    file->SetObject1(LocationObject("a.txt").Get());
    file->SetObject2(LocationObject("/pkg/a.txt").Get());
    file->SetObject4(LocationObject(location).Get());
    EXPECT_EQ(list->Add(file.Get(), nullptr), S_OK);
  };
  entry(1, "/old/a.txt");
  entry(1, "/A.TXT");
  entry(2, "/b.bin");
  entry(3, "/sub/c.txt");
  entry(4, "/setup.exe");
  {
    CStoredObjectFile file;
    ASSERT_EQ(file.SetDirectory(cid_.c_str()), S_OK);
    ASSERT_EQ(file.SetName("/mcidchk.dat"), S_OK);
    ASSERT_EQ(file.Save(FALSE, list.Get()), S_OK);
  }
  WriteFileBytes(At("old/a.txt"), kA);
  EXPECT_EQ(Update(2), S_OK);
  EXPECT_EQ(Records(), std::vector<std::string>{});
  EXPECT_EQ(Tree(), kFullTree);
  EXPECT_EQ(CidList(), AllListed(2, 2, 2, 2));
}

// Progress of a large copy.

using enginetest::CPercentTask;

int g_textModule = 0;

TEST_F(CidUpdate, PercentagesNeverGoDownWithinALargeFile) {
  for (auto* file : {a_.Get(), c_.Get(), setup_.Get()}) top_->RemoveFile(file), sub_->RemoveFile(file);
  SetContent(b_.Get(), "/pkg/b.bin", Pattern(10 * 1024 * 1024 + 123));
  RegisterEngineStrings(&g_textModule);
  StartTaskProgress(&g_textModule);
  ASSERT_NE(GetTaskProgress(), nullptr);
  auto task = ComPtr<CPercentTask>::Adopt(new CPercentTask);
  SetCurrentTask(task.Get());
  cid_record_->SetIndex(index_.Get());  // the size of the file comes from the index
  EXPECT_EQ(Update(0), S_OK);
  cid_record_->SetIndex(nullptr);
  DWORD position = 0, total = 0;
  ComPtr<IRProgressEntry> entry;
  ASSERT_EQ(GetTaskProgress()->QueryInterface(IID_IRProgressEntry, entry.PutVoid()), S_OK);
  entry->GetPosition(&position, 0);
  entry->GetTotal(&total, 0);
  SetCurrentTask(nullptr);
  EndTaskProgress();
  RemoveEngineStrings(&g_textModule);
  EXPECT_EQ(total, DWORD(10 * 1024 * 1024 + 123));
  EXPECT_EQ(position, total);
  // One report per block and one for the file.
  ASSERT_GE(task->percents.size(), size_t(2560));
  for (size_t i = 1; i < task->percents.size(); ++i)
    ASSERT_GE(task->percents[i], task->percents[i - 1]) << "report " << i;
  EXPECT_GT(task->percents.back(), task->percents.front());
}

}  // namespace

namespace {

// A new list takes the walk's entries once the walk is over, sorted by key;
// files that share a key (the index gives a file whose id is taken another
// one, the same for both here) come out as when each was added at once: the
// later one first.
TEST_F(CidUpdate, ANewListOrdersFilesOfOneKeyAsWhenEachWasAddedAtOnce) {
  File(top_.Get(), 2, "b2.bin", "/pkg/b2.bin", "another file of key 2");
  File(top_.Get(), 9, "z.bin", "/pkg/z.bin", "last key");
  File(top_.Get(), 2, "b3.bin", "/pkg/b3.bin", "a third file of key 2");
  ASSERT_EQ(Update(0), S_OK);
  EXPECT_EQ(Records(), (std::vector<std::string>{
                           Copied("/pkg/a.txt", "/a.txt"), Copied("/pkg/b.bin", "/b.bin"),
                           Copied("/pkg/sub/c.txt", "/sub/c.txt"), Copied("/pkg/setup.exe", "/setup.exe"),
                           Copied("/pkg/z.bin", "/z.bin"), Copied("/pkg/b3.bin", "/b3.bin"),
                           Copied("/pkg/b2.bin", "/b2.bin")}));
  const std::string shared = "{427F5651-C80D-11D3-B0EB-00105A305A2B} 1 ";
  const auto sharing = [&](const std::string& name) {
    return shared + "\"" + name + "\" \"/pkg/" + name + "\" \"<root>/lib/pkg/" + name + "\" \"/" + name +
           "\" \"<root>/shares/cid/" + name + "\"";
  };
  EXPECT_EQ(CidList(), (std::vector<std::string>{ListedA(1), ListedB(1), ListedC(1), ListedSetup(1),
                                                 Listed(9, 1, "z.bin", "/pkg/z.bin", "/z.bin"), sharing("b3.bin"),
                                                 sharing("b2.bin")}));
}

}  // namespace
