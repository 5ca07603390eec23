// The session on a library's real database files: the read, the lock
// held from the check to the end of the write, and another writer's save
// found before anything is published.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/core/librarydatabase.h"
#include "console/core/librarynodes.h"
#include "console/core/nodetypes.h"
#include "console/res/strings.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/session/sessionfakes.h"
#include "libfiles/localvfs.h"
#include "platform/root/testing/fresh_root.h"

namespace {

// Runs a library session against database files in a scratch folder, with the scheduler and the
// clock faked. The fixture writes a first library and hands its path to the session; a test then
// opens the library, enters edit mode and starts a commit. The outcome is read from three places:
// the number of .db files in the index folder, the scheduler calls in the log, and the messages
// kept by the recording host. A second writer is played by calling the database functions
// directly, beside the session.
constexpr CLSID kTestSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8EA}");
// Only the address counts: UiModuleOf takes it to name this program's module, and the expected
// texts are loaded through the same address.
const int kAnchor = 0;

class CommitOnFiles : public FreshRootTest {
 protected:
  // The order matters: the folder must exist before Vfs() connects to it, and the index must lie
  // under its key in the root before the database is created from that root. The session opens
  // nothing here, so a test can still choose its moment.
  void SetUp() override {
    FreshRootTest::SetUp();
    library = Scratch() + "/Lib";
    std::filesystem::create_directories(library);
    ComPtr<IWHSNode> root = FreshNode();
    ASSERT_EQ(SaveObjectAtPath(root.Get(), fixture.index.Get(), {kLibraryIndexKey}), S_OK);
    ASSERT_EQ(CreateLibraryDatabase(Vfs().Get(), IID_IWHSNode, root.Get()), S_OK);
    session = new CLibrarySession(kTestSnapin, UiModuleOf(&kAnchor), {&files, &scheduler, &clock});
    ASSERT_EQ(session->Initialize(host.Get()), S_OK);
    session->SetLibrary(NarrowToWide(library), u"SRV");
  }
  // Destroy comes before the release of the reference that new gave. Both come before the
  // fixture's members go, because the session works with pointers to files, scheduler and clock.
  void TearDown() override {
    session->Destroy();
    static_cast<ISnapinComponentData*>(session)->Release();
    FreshRootTest::TearDown();
  }
  ComPtr<IWVFS> Vfs() const {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(library.c_str()));
    EXPECT_EQ(vfs->Connect(), S_OK);
    return vfs;
  }
  // The generation files of the index folder.
  size_t Generations() const {
    // The comparison adds 1 for a .db file and 0 for another entry, so other files in the folder
    // don't disturb the count.
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(library + "/index")) n += entry.path().extension() == ".db";
    return n;
  }
  // Another writer's save of the library as it is.
  void SaveByAnother() {
    // The lock taken by the load is handed on to the save and released last, so read and write are
    // one step to other writers. The content stays the same; the save alone makes the session's
    // copy out of date.
    DatabaseVersionRecord version{2, 2, 0};
    IUnknown* lock = nullptr;
    ComPtr<IWHSNode> root;
    ASSERT_EQ(LoadLibraryDatabase(&version, Vfs().Get(), IID_IWHSNode, root.PutVoid(), &lock), S_OK);
    ASSERT_EQ(SaveLibraryDatabase(&version, Vfs().Get(), IID_IWHSNode, root.Get(), &lock), S_OK);
    ReleaseLibraryDatabaseLock(&lock);
  }
  // Returns null when the All folder has no such row. The row belongs to the folder's view, so the
  // tests look it up again for each command and don't keep the pointer over a commit or a reread.
  CPackageResultItem* Package(const std::string& name) {
    for (size_t i = 0; i < session->Root()->Child(0)->ChildCount(); ++i) {
      CSnapinScopeNode* folder = session->Root()->Child(0)->Child(i);
      if (!IsEqualGUID(folder->NodeType(), NODETYPE_PACKAGES_ALL)) continue;
      for (const auto& row : folder->ResultView()->Rows())
        if (row->DisplayNameA() == name) return static_cast<CPackageResultItem*>(row.get());
    }
    return nullptr;
  }

  ItemsIndex fixture;
  std::string library;
  CLibraryDatabaseFiles files;
  CallLog log;
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  CLibrarySession* session = nullptr;
};

TEST_F(CommitOnFiles, ACommitWritesOneGenerationThatTheNextReadShows) {
  ASSERT_EQ(session->OpenLibrary(false), S_OK);
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  const size_t before = Generations();
  ASSERT_NE(Package("C2"), nullptr);
  // The command commits by itself: no CommitChanges follows, yet one more .db file exists and the
  // state is back to editing.
  ASSERT_EQ(Package("C2")->OnCommand(kCmdSubscribe), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_EQ(Generations(), before + 1);
  // Read back from the files: C2 is subscribed; and the next commit needs
  // no reread, its generation being the one it wrote.
  ASSERT_EQ(session->OpenLibrary(true), S_OK);
  EXPECT_TRUE(Package("C2")->Package()->IsSubscribed());
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  ASSERT_EQ(Package("C2")->OnCommand(kCmdUnsubscribe), S_OK);
  EXPECT_EQ(Generations(), before + 2);
  EXPECT_EQ(log.Count("AddLibraryJobs"), 2u);
}

TEST_F(CommitOnFiles, AnotherWritersSaveIsFoundBeforeAnythingIsPublished) {
  ASSERT_EQ(session->OpenLibrary(false), S_OK);
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  SaveByAnother();
  // Entering edit mode has left a message of its own, which would spoil the comparison of the
  // whole list below.
  host->messages.clear();
  // Counted after the other writer's save, so that an equal count at the end means the session
  // itself wrote nothing.
  const size_t before = Generations();
  // The command answers S_OK although its commit was refused; the refusal shows in the message,
  // the empty log and the unchanged file count.
  EXPECT_EQ(Package("C2")->OnCommand(kCmdSubscribe), S_OK);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{UiLoadString(UiModuleOf(&kAnchor), IDS_MODIFIED_BY_ANOTHER)}));
  EXPECT_EQ(log.Count("AddLibraryJobs"), 0u);
  EXPECT_EQ(Generations(), before);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
}

TEST_F(CommitOnFiles, AHeldLockIsTriedTenTimes) {
  ASSERT_EQ(session->OpenLibrary(false), S_OK);
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  IUnknown* held = nullptr;
  // Neither a version nor a root is asked for; the call serves to take the lock, which stays held
  // until it is released below.
  ASSERT_EQ(LoadLibraryDatabase(nullptr, Vfs().Get(), IID_IRHSNode, nullptr, &held), S_OK);
  host->messages.clear();
  EXPECT_EQ(session->OnLibraryChanged(TRUE), DB_E_LOCKED);
  // Ten tries have nine gaps between them, and no pause follows the last try.
  EXPECT_EQ(clock.pauses.size(), 9u);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{UiLoadString(UiModuleOf(&kAnchor), IDS_COMMIT_FAILED)}));
  ReleaseLibraryDatabaseLock(&held);
  // Once the other writer let go, the commit goes through.
  EXPECT_EQ(session->CommitChanges(TRUE), S_OK);
}

}  // namespace
