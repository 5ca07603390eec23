// What the synchronisation object's tests share: a fresh data root, parents
// P and S and a library Lib built by the fixture builder, file system
// doubles and a look at the engine's records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/testsupport/libraryfixture.h"
#include "index/indexenums.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "storage/nodes/nodehelpers.h"

namespace synctest {

using namespace enginetest;

// The packages that tell the three indexes apart.
inline constexpr GUID kParentPackage = MakeGuid("{E0000001-0000-4000-8000-000000000001}");
// Each library is built with just one of these ids, so finding one in an index proves which
// database that index came from.
inline constexpr GUID kSecondaryPackage = MakeGuid("{E0000002-0000-4000-8000-000000000002}");
inline constexpr GUID kLibraryPackage = MakeGuid("{E0000003-0000-4000-8000-000000000003}");

// A package with one file that the builder writes into the directory.
inline LibraryPlan PackageLibrary(const GUID& package, const std::string& content) {
  LibraryPlan plan;
  // File and component get the same ids in each library; only the package id and the content
  // differ. The size in the script is taken from the content, so the two cannot drift apart.
  plan.files = {{"/pkg/a.dat", content}};
  plan.pdl = "f = new File().SetMCIDID({C0000001-0000-4000-8000-000000000001})\n"
             "    .SetLocation(\"/pkg/a.dat\").SetSize(" +
             std::to_string(content.size()) +
             ")\n"
             "    .SetChecksum(CreateGUIDFromFile(\"@LIB@/pkg/a.dat\"));\n"
             "c = new Component().SetMCIDID({D0000001-0000-4000-8000-000000000001})\n"
             "    .SetRelativePath(\"pkg\").AddFile(f);\n"
             "p = new Package().SetMCIDID(" +
             GuidToString(package) + ").SetName(\"Package\");\n";
  return plan;
}

// A file system that answers every open with one refusal.
class CRefusingVFS final : public IRVFS, public CObjectBase {
 public:
  // The refusal is chosen by the test, which can then look for exactly this code in the records.
  explicit CRefusingVFS(HRESULT refusal) : refusal_(refusal) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IRVFS>(this, riid); }
  // Connecting succeeds on purpose: the refusal then comes from opening a file, a later step than
  // a parent that cannot be reached at all.
  HRESULT Connect() override { return S_OK; }
  HRESULT Disconnect() override { return S_OK; }
  HRESULT OpenRead(REFIID, IUnknown*, REFIID, void** out) override {
    if (out) *out = nullptr;
    return refusal_;
  }
  HRESULT OpenDirectory(REFIID, IUnknown*, REFIID, void** out) override {
    if (out) *out = nullptr;
    return refusal_;
  }
  HRESULT GetNativePath(IUnknown*, REFIID, IUnknown** result) override {
    *result = nullptr;
    return E_NOTIMPL;
  }

 private:
  HRESULT refusal_;
};

// Each test starts with an empty root and an attached error stack, and builds only the libraries
// it needs. SetUp merely names the three directories, so a test can also leave them missing.
class SyncTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    // The base set-up comes first because the paths below need its root; TearDown undoes the steps
    // in the reverse order.
    EngineErrorStack().AttachThread();
    parent_ = Root() + "/P";
    secondary_ = Root() + "/S";
    lib_ = Root() + "/Lib";
  }
  void TearDown() override {
    EngineErrorStack().DetachThread();
    FreshRootTest::TearDown();
  }

  // P and S saved once (their pointers carry an id); Lib with the parents.
  void BuildParents() {
    LibraryPlan p = PackageLibrary(kParentPackage, "parent");
    p.saves = 1;
    ASSERT_EQ(BuildLibrary(parent_, p), S_OK);
    LibraryPlan s = PackageLibrary(kSecondaryPackage, "secondary");
    s.saves = 1;
    ASSERT_EQ(BuildLibrary(secondary_, s), S_OK);
  }
  // The order of the parents counts: the first is the primary with identity 1 and cache1.dat, the
  // second the secondary with identity 2 and cache2.dat. The paths need not exist, which is how
  // the tests get an unreachable parent.
  void BuildLib(const std::string& primary, const std::string& secondary) {
    LibraryPlan plan = PackageLibrary(kLibraryPackage, "library");
    plan.parents = {{2, primary}, {2, secondary}};
    ASSERT_EQ(BuildLibrary(lib_, plan), S_OK);
  }
  void BuildAll() {
    BuildParents();
    BuildLib(parent_, secondary_);
  }

  // Adopt takes over the reference that comes with new, so the last pointer to go ends the object,
  // including its save if it is open and changed.
  static ComPtr<CSyncMCIDDB> NewSync() { return ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB); }
  HRESULT OpenLib(CSyncMCIDDB* sync, BOOL withParent, const std::string& override = "") {
    // An empty override becomes a null pointer, which leaves Open to use the parents stored in the
    // library.
    ComPtr<IUnknown> o = override.empty() ? ComPtr<IUnknown>() : StringObject(override);
    return sync->Open(nullptr, StringObject(lib_).Get(), o.Get(), withParent);
  }

  static bool HasPackage(IMCIndex* index, const GUID& package) {
    // A missing index counts as not having the package, so a test fails on its expectation instead
    // of crashing.
    if (!index) return false;
    ComPtr<IPackage> found;
    return SUCCEEDED(index->FindObject(&package, IID_IPackage, found.PutVoid()));
  }
  // Counts records that match in both event and result code; Events counts an event whatever its
  // code.
  static int Records(DWORD event, HRESULT hr) {
    int n = 0;
    for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i) {
      const ErrorRecord& r = EngineErrorStack().GetAt(i);
      if (r.messageId == event && r.hr == hr) ++n;
    }
    return n;
  }
  static int Events(DWORD event) {
    int n = 0;
    for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i)
      if (EngineErrorStack().GetAt(i).messageId == event) ++n;
    return n;
  }
  // Gives the first match or null. The pointer leads into the stack itself, so it must be used
  // before ClearRecords.
  static const ErrorRecord* Record(DWORD event) {
    for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i)
      if (EngineErrorStack().GetAt(i).messageId == event) return &EngineErrorStack().GetAt(i);
    return nullptr;
  }
  static void ClearRecords() {
    // Ends attached again, which keeps the detach in TearDown paired.
    EngineErrorStack().DetachThread();
    EngineErrorStack().AttachThread();
  }

  // The generation files of a directory's "index" folder.
  static std::set<std::string> Generations(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory + "/index")) {
      const std::string name = e.path().filename().string();
      // The pointer files and parent caches lie in the same folder and are left out by their
      // extension. A set makes the comparison independent of directory order.
      if (e.path().extension() == ".db") names.insert(name);
    }
    return names;
  }
  // The current generation as the pointer names it ("00000001.db").
  static std::string Current(const std::string& directory) {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(directory.c_str()));
    vfs->Connect();
    const PointerFileState state = ReadPointerFile(vfs.Get(), "/index/db.inf");
    // A library without a valid pointer counts as generation 0. Otherwise the number is written in
    // hex, so generation 10 gives "0000000a.db".
    if (!state.valid) return "00000000.db";
    char name[16];
    std::snprintf(name, sizeof name, "%08x.db", unsigned(state.generation));
    return name;
  }
  static GUID PointerId(const std::string& directory) {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(directory.c_str()));
    vfs->Connect();
    return ReadPointerFile(vfs.Get(), "/index/db.inf").id;
  }
  static std::string Contents(const std::string& path) { return testsupport::ReadWholeFile(path); }
  // The identity stored for parent 1 or 2 in the object's library store.
  static GUID StoredIdentity(CSyncMCIDDB* sync, LONG which) {
    ComPtr<IWHSNode> node;
    GUID id = UNSET_GUID;
    // Reads from the object's own tree, so the library must be open. A missing node and an
    // unreadable id both give UNSET_GUID, so that value means no usable identity.
    if (FAILED(OpenNodePath(TRUE, sync->LibraryRoot(), IID_IWHSNode, node.PutVoid(), {1, which, 13})) ||
        FAILED(ReadNodeClassId(node.Get(), &id)))
      return UNSET_GUID;
    return id;
  }

  std::string parent_, secondary_, lib_;
};

}  // namespace synctest
