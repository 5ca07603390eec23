// The deployment-library host with the test deployment libraries: which
// calls each variant receives, what the host answers and records, the
// verified load, and one deployment through a CID record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "engine/cid/deploymenthost.h"
#include "engine/tests/cidupdatetest.h"
#include "index/distribution.h"

using namespace cidtest;

namespace {

std::string Variant(const char* name) { return std::string(DEPLOYLIB_DIR) + "/" + name + ".so"; }

// A file that cannot be opened gives no lines, so a library that never wrote its log reads as one
// that received no calls.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A scene with a package of one file and a deployment library entry that has no checksum yet. Each
// test sets the checksum, or spoils it, before it loads.
class DeploymentHost : public CidScene {
 public:
  void SetUp() override {
    CidScene::SetUp();
    log_ = Root() + "/calls.log";
    marker_ = Root() + "/marker";
    // The variants are loaded into this process and so see its environment; both names must be set
    // before a load.
    setenv("DEPLOYLIB_LOG", log_.c_str(), 1);
    setenv("DEPLOYLIB_MARKER_FILE", marker_.c_str(), 1);
    auto top = Component("/");
    File(top.Get(), 1, "a.txt", "/pkg/a.txt", "alpha\n");
    ASSERT_EQ(index_->CreateFile(IID_IIndexFile, library_.PutVoid()), S_OK);
    // Needed for a load to be accepted: an entry that is not in the library is refused even with
    // the right checksum.
    library_->SetInLibrary(1);
    ASSERT_EQ(package_->SetDeployDLL(library_.Get()), S_OK);
  }
  void TearDown() override {
    unsetenv("DEPLOYLIB_LOG");
    unsetenv("DEPLOYLIB_MARKER_FILE");
    CidScene::TearDown();
  }

  // The deployment library's entry holds the checksum of these bytes.
  void Expect(const std::string& bytes) {
    BYTE digest[16];
    Md5Of(bytes, digest);
    library_->SetChecksum(digest);
  }
  HRESULT Load(CEngineDeploymentHost& host, const std::string& path) {
    // Drops the records left by earlier steps, so that Records afterwards shows this load and what
    // follows it.
    EngineErrorStack().PopToMarker();
    return host.LoadDeploymentDll(CMBCSString(path.c_str()), CidPath().Get(), cid_record_.Get(), nullptr,
                                  package_.Get(), 0, LibraryVfs());
  }
  ComPtr<IRStringData> CidPath() {
    ComPtr<IRStringData> path;
    EXPECT_EQ(LocationObject(cid_.c_str())->QueryInterface(IID_IRStringData, path.PutVoid()), S_OK);
    return path;
  }
  std::vector<std::string> Calls() const { return Lines(log_); }

  std::string log_, marker_;
  ComPtr<IIndexFile> library_;
};

// One variant from load to unload.
struct PlugIn {
  const char* variant;
  HRESULT load;
  HRESULT run;                       // S_OK and not run when the load fails
  std::vector<std::string> calls;    // the library's log at the end
  std::vector<std::string> records;  // from the run (the load's when it fails)
  bool builtInUpdate;                // the CID received the package's file
};

// The parts of a library's log, joined.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Runs each variant through load, run and unload, and compares the log the library wrote, the
// error records and the files in the CID. The expected logs are put together from the phases named
// here.
TEST_F(DeploymentHost, PlugIns) {
  using Log = std::vector<std::string>;
  const Log found = {"DllGetCLSID", "DllGetClassObject ours"};
  const Log newLoad = {"CreateInstance IDeployment2 yes", "Initialise 0 <root>/shares/cid package vfs"};
  const Log newRun = {"LockCid", "UpdateCid", "UnlockCid"};
  // An object refused as IDeployment2 goes at once.
  const Log oldLoad = {"Release", "CreateInstance IDeployment2 no", "CreateInstance IDeployment yes"};
  const Log oldRun = {"PreDeployment 0x3C <root>/shares/cid", "IntermediateDeployment 0x3F 1", "PostDeployment 0x3F"};
  // The status entries are asked for after the run, even one that failed. Here the first request
  // already finds none.
  const Log noStatus = {"DllGetStatusEntry first", "Release"};
  // Two entries take three requests: the first gives status 1, the second status 2, and the third
  // finds the end.
  const Log twoStatus = {"DllGetStatusEntry first", "DllGetStatusEntry next", "DllGetStatusEntry next", "Release"};
  const std::string copied = "4 C0000D2C 00000000 \"/pkg/a.txt\" \"/a.txt\"";
  const std::vector<std::string> statusRecords = {"2 80000D71 00040D01 \"status 1\"",
                                                  "2 80000D72 00040D02 \"status 2\""};
  // In the lock failure row neither UpdateCid nor UnlockCid follows, and the code comes back with
  // one record. An unlock failure also becomes the run's answer, but leaves no record. Two status
  // entries turn a new-interface run into E_FAIL, while the old interface still answers S_OK with
  // the same two records. A library without DllGetCLSID is still asked for its class object and
  // loads.
  const PlugIn plugIns[] = {
      {"deploylib_new", S_OK, S_OK, Join({found, newLoad, newRun, noStatus}), {}, false},
      {"deploylib_old", S_OK, S_OK, Join({found, oldLoad, oldRun, noStatus}), {copied}, true},
      {"deploylib_neither",
       E_FAIL,
       S_OK,
       Join({found, {"Release", "CreateInstance IDeployment2 no", "Release", "CreateInstance IDeployment no"}}),
       {},
       false},
      {"deploylib_new_lockfail",
       S_OK,
       MakeHr(0x80040a02u),
       Join({found, newLoad, {"LockCid"}, noStatus}),
       {"4 C0000D2D 80040A02"},
       false},
      {"deploylib_new_unlockfail", S_OK, MakeHr(0x80040a03u), Join({found, newLoad, newRun, noStatus}), {}, false},
      {"deploylib_status", S_OK, S_OK, Join({found, oldLoad, oldRun, twoStatus}), Join({{copied}, statusRecords}),
       true},
      {"deploylib_new_status", S_OK, E_FAIL, Join({found, newLoad, newRun, twoStatus}), statusRecords, false},
      {"deploylib_noclsid", S_OK, S_OK, Join({{"DllGetClassObject ours"}, oldLoad, oldRun, noStatus}), {copied}, true},
  };
  for (const PlugIn& plugIn : plugIns) {
    SCOPED_TRACE(plugIn.variant);
    // Each row starts from a new scene, so that no log, CID file or checksum carries over. The
    // pairs stay balanced, because the framework's own SetUp precedes the first row and its
    // TearDown follows the last.
    TearDown();
    SetUp();
    const std::string path = Variant(plugIn.variant);
    // The checksum of the variant's real bytes, so that the load passes verification and the row
    // tests what comes after it.
    Expect(ReadWholeFile(path));
    {
      // The block ends the host before the log is read below, so that calls made as late as its
      // destruction are included.
      CEngineDeploymentHost host;
      const HRESULT loaded = Load(host, path);
      EXPECT_EQ(loaded, plugIn.load);
      if (SUCCEEDED(loaded)) {
        // Nothing of the update runs during the load; a new-interface
        // object is initialised there.
        const std::vector<std::string> atLoad = Calls();
        // Stops the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(atLoad.empty());
        // The variant's name tells which interface it offers: deploylib_new_status contains "_new"
        // and must end its load with Initialise, while deploylib_noclsid does not and ends with
        // the creation of IDeployment.
        EXPECT_EQ(Rooted(atLoad.back()), std::string(plugIn.variant).find("_new") == std::string::npos
                                             ? "CreateInstance IDeployment yes"
                                             : "Initialise 0 <root>/shares/cid package vfs");
        EXPECT_EQ(Load(host, path), E_UNEXPECTED);  // once per host
        // Clears whatever the refused second load recorded, leaving only the run's records for the
        // comparison.
        EngineErrorStack().PopToMarker();
        EXPECT_EQ(host.Run(), plugIn.run);
      }
      // Read while the host still exists. When the load failed, nothing was run and these are the
      // load's records.
      EXPECT_EQ(Records(), plugIn.records);
    }
    std::vector<std::string> calls = Calls();
    // The scene's folder is replaced by <root>, the form used in the expected lines.
    for (std::string& call : calls) call = Rooted(call);
    EXPECT_EQ(calls, plugIn.calls);
    // Only the old interface leaves the copying to the host's built-in update. The new-interface
    // variants log UpdateCid but copy nothing, so neither the package's file nor mcidchk.dat
    // appears.
    EXPECT_EQ(std::filesystem::exists(cid_ + "/a.txt"), plugIn.builtInUpdate);
    EXPECT_EQ(std::filesystem::exists(cid_ + "/mcidchk.dat"), plugIn.builtInUpdate);
  }
}

// Loads that never reach the library's code.
struct Refusal {
  const char* what;
  // Takes the fixture as an argument because it must act on the scene made anew for its row.
  std::function<std::string(DeploymentHost&)> prepare;  // the path to load
  HRESULT hr;
  std::string record;
};

// Checks for each refusal the answer, the single record, whether the system loader was reached,
// and that no code of the library ran.
TEST_F(DeploymentHost, RefusedLoads) {
  // The two kinds of answer differ: E_ACCESSDENIED means that verification refused the file,
  // E_NOTIMPL that there was nothing loadable. The record holds the cause: 80070002 is file not
  // found, 8007007E module not found and 80070005 access denied. A wrong checksum is recorded as
  // 40000D16, a missing one as 40000D5A.
  const Refusal refusals[] = {
      {"a path that does not exist",
       [](DeploymentHost& t) {
         t.Expect("");
         return t.Root() + "/missing.dll";
       },
       E_NOTIMPL, "1 40000D28 80070002 \"<root>/missing.dll\""},
      {"an empty path", [](DeploymentHost&) { return std::string(); }, E_NOTIMPL, "1 40000D28 8007007E \"\""},
      {"bytes other than the index's checksum",
       [](DeploymentHost& t) {
         t.Expect("some other library");
         return Variant("deploylib_marker");
       },
       E_ACCESSDENIED, "1 40000D16 80070005 \"" + Variant("deploylib_marker") + "\""},
      {"no checksum in the index",
       [](DeploymentHost& t) {
         const auto unset = GuidToBytes(UNSET_GUID);
         t.library_->SetChecksum(unset.data());
         return Variant("deploylib_marker");
       },
       E_ACCESSDENIED, "1 40000D5A 80070005 \"" + Variant("deploylib_marker") + "\""},
      {"a deployment library not in the library",
       [](DeploymentHost& t) {
         // The checksum is right, so the cleared library flag is the only reason left for the
         // refusal.
         t.Expect(ReadWholeFile(Variant("deploylib_marker")));
         t.library_->SetInLibrary(0);
         return Variant("deploylib_marker");
       },
       E_ACCESSDENIED, "1 40000D5A 80070005 \"" + Variant("deploylib_marker") + "\""},
      {"a file that is no library",
       [](DeploymentHost& t) {
         WriteFileBytes(t.Root() + "/text.dll", "just text");
         // With a matching checksum the file passes verification, and the refusal has to come from
         // the loader.
         t.Expect("just text");
         return t.Root() + "/text.dll";
       },
       E_NOTIMPL, "1 40000D28 8007007E \"<root>/text.dll\""},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TearDown();
    SetUp();
    const std::string path = refusal.prepare(*this);
    // The count covers the whole process, so only its change across this load means anything.
    const DWORD loads = Win32ModuleLoadCount();
    {
      CEngineDeploymentHost host;
      EXPECT_EQ(Load(host, path), refusal.hr);
      EXPECT_EQ(Records(), std::vector<std::string>{refusal.record});
    }
    // The answer alone does not pick out the row that reaches the loader: the missing file also
    // gives E_NOTIMPL, but without a load attempt. The file name settles it.
    if (refusal.hr == E_NOTIMPL && path.find("text.dll") != std::string::npos)
      EXPECT_EQ(Win32ModuleLoadCount(), loads + 1);  // the loader tried, and refused it
    else
      EXPECT_EQ(Win32ModuleLoadCount(), loads);
    // The marker variant creates this file when it loads, so its absence shows that the library's
    // code did not run.
    EXPECT_FALSE(std::filesystem::exists(marker_));
    EXPECT_TRUE(Calls().empty());
  }
}

// The marker variant with its right checksum loads: the refusals above
// would have seen its marker.
TEST_F(DeploymentHost, TheMarkerVariantShowsItsLoad) {
  Expect(ReadWholeFile(Variant("deploylib_marker")));
  CEngineDeploymentHost host;
  EXPECT_EQ(Load(host, Variant("deploylib_marker")), S_OK);
  EXPECT_TRUE(std::filesystem::exists(marker_));
}

// The checksum is that of the root of the package's base chain.
TEST_F(DeploymentHost, TheChecksumComesFromTheRootBasePackage) {
  ComPtr<IPackage> leaf;
  ASSERT_EQ(index_->CreatePackage(IID_IPackage, leaf.PutVoid()), S_OK);
  // Makes a chain of two, in which the fixture's package is the root and the leaf rests on it.
  ASSERT_EQ(leaf->SetBasePackage(package_.Get()), S_OK);
  ComPtr<IIndexFile> own;
  ASSERT_EQ(index_->CreateFile(IID_IIndexFile, own.PutVoid()), S_OK);
  BYTE digest[16];
  Md5Of("not the one", digest);
  own->SetChecksum(digest);
  // Marked as present, so that absence cannot be the reason why the leaf's own library is passed
  // over.
  own->SetInLibrary(1);
  leaf->SetDeployDLL(own.Get());
  Md5Of(ReadWholeFile(Variant("deploylib_old")), digest);
  library_->SetChecksum(digest);
  BYTE expected[16] = {};
  ASSERT_TRUE(ExpectedDeploymentChecksum(leaf.Get(), expected));
  // The root's checksum must come back, although the leaf names a deployment library with a
  // checksum of its own.
  EXPECT_EQ(std::memcmp(expected, digest, 16), 0);
}

// A whole deployment through the CID record, with the engine's host as the
// index objects' provider.
class HostServices final : public IEngineServices {
 public:
  // This deployment is expected to need neither reader, so both factories return null and only the
  // host is real.
  std::unique_ptr<INotificationReaderImpl> MakeNotificationReader(BYTE) override { return nullptr; }
  std::unique_ptr<IDescriptionReaderImpl> MakeDescriptionReader() override { return nullptr; }
  std::unique_ptr<IDeploymentHostImpl> MakeDeploymentHost() override { return MakeEngineDeploymentHost(); }
};

TEST_F(DeploymentHost, ADistributionDeploysThroughTheHost) {
  const std::string bytes = ReadWholeFile(Variant("deploylib_old"));
  SetContent(library_.Get(), "/pkg/vdeploy.dll", bytes);
  library_->SetLocation(LocationObject("/pkg/vdeploy.dll").Get());
  HostServices services;
  IEngineServices* previous = InstalledEngineServices();
  InstallEngineServices(&services);
  const HRESULT hr = cid_record_->Deploy(1, LibraryVfs(), 2);
  // Restored before the first check, so that no outcome leaves the process pointing at the local
  // services object after the test.
  InstallEngineServices(previous);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(cid_record_->IsPackageCurrent(), S_OK);
  EXPECT_EQ(ReadWholeFile(cid_ + "/a.txt"), "alpha\n");
  // Guards the back() below against an empty log.
  ASSERT_FALSE(Calls().empty());
  // The plug-in object has been let go by the time Deploy returns, and nothing is called after
  // that.
  EXPECT_EQ(Calls().back(), "Release");
}

}  // namespace
