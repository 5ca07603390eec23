// The library session with the fakes: opening, the console file's state,
// the edit states, the commit, the task monitor, the administration tool
// and the tree with its rows and commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "console/core/librarynodes.h"
#include "console/core/nodetypes.h"
#include "console/dialogs/saveprompthook.h"
#include "console/res/strings.h"
#include "console/tests/options/fakedirectory.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/recordinghost.h"
#include "console/tests/session/sessionfakes.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/win32/paths.h"
#include "platform/ui/app.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringbuffers.h"

namespace {

// Exercises the library session and its tree with a fake database, scheduler and clock, and a host
// that records messages and gives scripted answers. The fixture stores a small index in the
// database; a test opens a session on it, acts through the session or through rows and nodes, and
// then compares messages, edit state, stored generation and logged calls. The fakes share one log,
// so the order of locking, publishing and writing can be compared too. A commit needs an open
// library and then edit mode, and the task monitor stays off unless a test turns it on before
// opening.
constexpr CLSID kTestSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8E9}");
// Its address identifies this program's module, under which the console's texts are looked up; the
// value has no meaning.
const int kAnchor = 0;
HINSTANCE Strings() { return UiModuleOf(&kAnchor); }
// Expected messages are loaded from the same string table the session uses, so a reworded text
// doesn't break the tests that compare through this function.
std::u16string Text(UINT id) { return UiLoadString(Strings(), id); }

// A library: the item tests' index with a schedule in the library's
// update schedules set, stored in the fake database.
class SessionTest : public FreshRootTest {
 protected:
  // The flags set here decide the folder contents expected further down: P is subscribed and
  // published, C1 is subscribed only, C2 and E are neither. The two CIDs are named One and Two,
  // and the single schedule is Nightly.
  void SetUp() override {
    FreshRootTest::SetUp();
    ComPtr<IIndexSchedulesSet> set;
    ASSERT_EQ(fixture.index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
    ASSERT_EQ(set->SetMCIDID(&kLibrarySchedulesSetId), S_OK);
    ASSERT_EQ(fixture.index->CreateSchedule(IID_IIndexSchedule, nightly.PutVoid()), S_OK);
    nightly->SetName(TextObject("Nightly").Get());
    ASSERT_EQ(set->AddSchedule(nightly.Get()), S_OK);
    ASSERT_EQ(fixture.cid1->SetName(TextObject("One").Get()), S_OK);
    ASSERT_EQ(fixture.cid2->SetName(TextObject("Two").Get()), S_OK);
    ASSERT_EQ(fixture.p->SetSubscribed(1), S_OK);
    ASSERT_EQ(fixture.p->SetPublished(1), S_OK);
    ASSERT_EQ(fixture.c1->SetSubscribed(1), S_OK);
    // Comes after the changes to the index, since the sessions open what the database holds. The
    // stored library counts as generation 1, so one commit makes it 2.
    database.Store(fixture.index.Get());
    // The task monitor polls the fake scheduler every fake second, on a
    // thread of its own, and would take the answers a test scripts for the
    // session's own running-task questions; only the monitor's tests run it.
    SetTaskMonitoring(false);
  }
  // The computer's "DisableTaskMonitoring" setting, read when a monitor starts.
  void TearDown() override {
    // The sessions are closed before the base class tears down and while the fakes they point to
    // are still alive.
    sessions_.Close();
    FreshRootTest::TearDown();
  }

  // A session on the host with one view, its library set.
  CLibrarySession* NewSession(RecordingHost* on, FakeDatabase* db = nullptr, FakeScheduler* sched = nullptr,
                              FakeClock* clk = nullptr) {
    // A null service stands for the fixture's shared fake, so a test names just the one it
    // replaces. The sessions are kept by sessions_ and closed in TearDown; a test must not destroy
    // or release what it gets here.
    return sessions_.New(kTestSnapin, Strings(), {db ? db : &database, sched ? sched : &scheduler, clk ? clk : &clock},
                         on, u"\\\\srv\\Lib", u"SRV");
  }
  CLibrarySession* OpenSession() {
    CLibrarySession* session = NewSession(host.Get());
    // EXPECT is needed here: the ASSERT macros return without a value, which a function returning
    // a pointer can't do. After a failed open the caller still gets the session.
    EXPECT_EQ(session->OpenLibrary(false), S_OK);
    return session;
  }

  // Walks the tree with a stack of nodes still to visit, starting at the root, and returns the
  // first node of the type or null. The cast is unchecked, so the type asked for must be that of a
  // library folder.
  static CLibraryFolderNode* Folder(CLibrarySession* session, const GUID& type) {
    std::vector<CSnapinScopeNode*> pending{session->Root()};
    while (!pending.empty()) {
      CSnapinScopeNode* node = pending.back();
      pending.pop_back();
      if (IsEqualGUID(node->NodeType(), type)) return static_cast<CLibraryFolderNode*>(node);
      for (size_t i = 0; i < node->ChildCount(); ++i) pending.push_back(node->Child(i));
    }
    return nullptr;
  }
  // A missing folder or one without a view gives an empty list, so a comparison fails with a
  // readable difference and not with a crash.
  static std::vector<std::string> RowNames(CSnapinScopeNode* folder) {
    std::vector<std::string> names;
    if (!folder || !folder->ResultView()) return names;
    for (const auto& row : folder->ResultView()->Rows()) names.push_back(row->DisplayNameA());
    return names;
  }
  // The folder must exist and have a view. The first row of that name is returned, or null; the
  // view keeps the row, so look it up again after a step that rereads the library or moves the
  // row.
  static CLibraryRowBase* Row(CSnapinScopeNode* folder, const std::string& name) {
    for (const auto& row : folder->ResultView()->Rows())
      if (row->DisplayNameA() == name) return static_cast<CLibraryRowBase*>(row.get());
    return nullptr;
  }
  static std::vector<std::string> ChildNames(CSnapinScopeNode* node) {
    std::vector<std::string> names;
    for (size_t i = 0; i < node->ChildCount(); ++i) names.push_back(node->Child(i)->DisplayNameA());
    return names;
  }

  ItemsIndex fixture;
  ComPtr<IIndexSchedule> nightly;
  // Stands before the database and the scheduler, which take its address when they are built; both
  // write to it, which puts their calls in one order.
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ComPtr<RecordingHost> host = ComPtr<RecordingHost>::Adopt(new RecordingHost);

 private:
  // Declared last and so destroyed first, before the host and the fakes the sessions use.
  TestSessions sessions_;
};

// The index object behind a row.
ComPtr<IIndexObject> ObjectOf(CLibraryRowBase* row) {
  // The row's class tells which wrapper to ask. The wrapper's pointer is borrowed and is not
  // released here; the returned pointer holds a reference of its own. A row of another kind gives
  // an empty pointer.
  ComPtr<IIndexObject> object;
  IUnknown* behind = nullptr;
  if (auto* cid = dynamic_cast<CCidResultItem*>(row)) behind = cid->Cid()->GetDistribution();
  if (auto* package = dynamic_cast<CPackageResultItem*>(row)) behind = package->Package()->GetPackage();
  if (auto* schedule = dynamic_cast<CScheduleResultItem*>(row)) behind = schedule->Schedule()->GetSchedule();
  if (behind) {
    EXPECT_EQ(behind->QueryInterface(IID_IIndexObject, object.PutVoid()), S_OK);
  }
  return object;
}

// A context menu that keeps the command ids added to it.
struct RecordingMenu final : IContextMenuCallback, CObjectBase {
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IContextMenuCallback>(this, riid); }
  // Keeps the command id alone, in the order of the calls, so a menu can be compared with a plain
  // list of numbers.
  HRESULT AddItem(const SNAPIN_MENUITEM* item) override {
    ids.push_back(item->commandId);
    return S_OK;
  }
  std::vector<LONG> ids;
};

// Builds the expected text from the same template as the session, with the inserts filled in. If
// the formatting fails, the expectation reports it and the text goes back as it is.
std::u16string Formatted(UINT id, const std::vector<UiInsert>& inserts) {
  std::u16string text;
  EXPECT_TRUE(UiFormatString(Strings(), id, inserts, &text));
  return text;
}

// ---- Opening ------------------------------------------------------------------------

TEST_F(SessionTest, LibrarySessionOpensInStateOneWithTheTree) {
  CLibrarySession* session = OpenSession();
  EXPECT_EQ(session->GetEditState(), kStateOpen);
  EXPECT_FALSE(session->IsEditing());
  EXPECT_TRUE(host->messages.empty());
  // Opening connects to the scheduler once; the log would show a second attempt.
  EXPECT_EQ(log.Count("Connect"), 1u);
  EXPECT_EQ(ChildNames(session->Root()),
            (std::vector<std::string>{"Packages", "Central installations", "Schedules", "Waste bin contents"}));
  EXPECT_EQ(ChildNames(session->Root()->Child(0)),
            (std::vector<std::string>{"All", "Unsubscribed", "Subscribed", "Published"}));
  // The path heads the recent libraries.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(kRecentLibrariesKey), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  // The size is given in bytes, as the registry call wants it, and the zeros in the buffer end the
  // text whatever length comes back.
  char16_t recent[256] = {};
  DWORD size = sizeof recent;
  EXPECT_EQ(RegQueryValueExW(key, reinterpret_cast<LPCWSTR>(u"File1"), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(recent), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::u16string(recent), u"\\\\srv\\Lib");
}

TEST_F(SessionTest, LibrarySessionFailedReadKeepsThePreviousRootAndIndex) {
  CLibrarySession* session = OpenSession();
  // The raw pointers are kept for comparing identity: after a failed reopen the session must hold
  // the very same objects, not equal copies read again.
  IMCIndex* before = session->Index();
  IWHSNode* root = session->LibraryRoot();
  database.readFailure = MakeHr(0x80070035u);
  // The failure code comes back unchanged, and the state stays open because a library was open
  // before. On a first open the same kind of failure leads to the placeholder.
  EXPECT_EQ(session->OpenLibrary(false), MakeHr(0x80070035u));
  EXPECT_EQ(session->Index(), before);
  EXPECT_EQ(session->LibraryRoot(), root);
  EXPECT_EQ(session->GetEditState(), kStateOpen);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0],
            u"Error 0x80070035 occured while accessing server SRV. Ensure the computer name for the active services "
            u"is correct.");
}

TEST_F(SessionTest, LibrarySessionSchedulerFailuresShowTheirExactTexts) {
  // Any failure but a missing interface names the code and the computer.
  scheduler.connectResult = MakeHr(0x800706BAu);
  CLibrarySession* session = NewSession(host.Get());
  EXPECT_EQ(session->OpenLibrary(false), MakeHr(0x800706BAu));
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0],
            u"Error 0x800706BA occured while accessing server SRV. Ensure the computer name for the active services "
            u"is correct.");
  // A scheduler that lacks the interface: the incompatible-version text.
  host->messages.clear();
  scheduler.connectResult = E_NOINTERFACE;
  EXPECT_EQ(session->OpenLibrary(false), E_NOINTERFACE);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0], Formatted(IDS_VERSION_NOT_COMPATIBLE, {u"\\\\srv\\Lib"}));
}

// A console file whose library cannot reach its scheduler still loads:
// the state was read, the opened event is set, and the library shows the
// placeholder. An E_NOINTERFACE says nothing; any other code (a missing
// class too) gives the snap-in's own failure text.
TEST_F(SessionTest, LibrarySessionConsoleFileWhoseSchedulerFailsLoadsWithThePlaceholder) {
  // The state a console file holds.
  CLibrarySession* writer = NewSession(host.Get());
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  // Saving works on a session whose library was set but not opened. It happens while the scheduler
  // still answers, so the stream holds a plain, complete state for the readers below.
  ASSERT_EQ(writer->Save(static_cast<IoutStream*>(buffer.Get()), TRUE), S_OK);
  for (const HRESULT failure : {E_NOINTERFACE, REGDB_E_CLASSNOTREG, MakeHr(0x800706BAu)}) {
    SCOPED_TRACE(failure);
    scheduler.connectResult = failure;
    auto other = ComPtr<RecordingHost>::Adopt(new RecordingHost);
    // Made directly and not through NewSession, which would set a library: here the path and the
    // computer must come from the stream alone. The test therefore has to destroy and release it
    // itself.
    auto* reader = new CLibrarySession(kTestSnapin, Strings(), {&database, &scheduler, &clock});
    ASSERT_EQ(reader->Initialize(other.Get()), S_OK);
    // The same buffer serves three rounds, and a read leaves its position at the end.
    ASSERT_EQ(buffer->Rewind(), S_OK);
    // Load reports whether the state could be read, not whether the library opened; otherwise an
    // unreachable scheduler would keep the whole console file from loading.
    EXPECT_EQ(reader->Load(static_cast<IinStream*>(buffer.Get())), S_OK);
    // A wait of zero only asks whether the event is set. It has to be set after a failed open as
    // well, or a caller waiting for the open would hang.
    EXPECT_TRUE(reader->WaitOpened(0));
    if (failure == E_NOINTERFACE) {
      EXPECT_TRUE(other->messages.empty());
    } else {
      ASSERT_EQ(other->messages.size(), 1u);
      EXPECT_EQ(other->messages[0],
                Formatted(IDS_SERVER_ACCESS_FAILED, {static_cast<unsigned long>(failure), u"SRV"}));
    }
    EXPECT_EQ(reader->GetEditState(), kStateNotOpen);
    EXPECT_FALSE(reader->IsOpen());
    ASSERT_EQ(reader->Root()->ChildCount(), 1u);
    EXPECT_EQ(reader->Root()->Child(0)->DisplayNameA(), "Library is inaccessible.");
    EXPECT_TRUE(IsEqualGUID(reader->Root()->Child(0)->NodeType(), NODETYPE_INACCESSIBLE_LIBRARY));
    // The library path and the services computer came from the stream;
    // the console settings have their defaults.
    std::u16string path, computer;
    EXPECT_EQ(reader->GetLibraryPath(&path), S_OK);
    EXPECT_EQ(reader->GetServicesComputer(&computer), S_OK);
    EXPECT_EQ(path, u"\\\\srv\\Lib");
    EXPECT_EQ(computer, u"SRV");
    // The stream carries no console settings, so these are the defaults. The refresh time is kept
    // in seconds: the options test enters 20 and finds 1200, so 600 stands for 10 minutes.
    EXPECT_EQ(reader->ConsoleSetting(kConsoleRefreshKey), 600u);
    EXPECT_EQ(reader->ConsoleSetting(kConsoleLogSizeKey), 50u);
    EXPECT_EQ(reader->ConsoleSetting(kConsoleAutoAnswerKey), 0u);
    reader->Destroy();
    static_cast<ISnapinComponentData*>(reader)->Release();
  }
}

TEST_F(SessionTest, LibrarySessionReadsTheConsoleStateLaidOutByKeys) {
  // A settings tree built by hand: the console library settings node under
  // key 1 (its keys 1, 2 and 7 as UTF-16 texts), the console settings
  // under keys 3 to 6 of the root.
  ComPtr<IWHSNode> tree = FreshNode();
  ComPtr<IWHSNode> library;
  ASSERT_EQ(OpenNodePath(TRUE, tree.Get(), IID_IWHSNode, library.PutVoid(), {1}), S_OK);
  ASSERT_EQ(SetNodePathValue(library.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"\\\\srv\\Lib")), {1}), S_OK);
  ASSERT_EQ(SetNodePathValue(library.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"SRV")), {2}), S_OK);
  ASSERT_EQ(SetNodePathValue(library.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(u"F:")), {7}), S_OK);
  const DWORD values[] = {300, 1, 1, 20};
  // The index is the key minus 3, so key 3 gets 300, keys 4 and 5 get 1, and key 6 gets 20. The
  // checks below find 300 as the refresh time and 20 as the log size. The two answer settings are
  // both 1, so a mix-up between them would not show.
  for (LONG key = 3; key <= 6; ++key)
    ASSERT_EQ(SetNodePathValue(tree.Get(), HSSetU32(values[key - 3]), {key}), S_OK);
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  ASSERT_EQ(static_cast<IoutStream*>(buffer.Get())->WriteObject(tree.Get()), S_OK);
  // Copied before the load, as the reference for the comparison of bytes at the end.
  const std::vector<BYTE> written(buffer->Data(), buffer->Data() + buffer->Length());
  ASSERT_EQ(buffer->Rewind(), S_OK);

  auto* reader = new CLibrarySession(kTestSnapin, Strings(), {&database, &scheduler, &clock});
  ASSERT_EQ(reader->Initialize(host.Get()), S_OK);
  EXPECT_EQ(reader->Load(static_cast<IinStream*>(buffer.Get())), S_OK);
  std::u16string path, computer;
  reader->GetLibraryPath(&path);
  reader->GetServicesComputer(&computer);
  EXPECT_EQ(path, u"\\\\srv\\Lib");
  EXPECT_EQ(computer, u"SRV");
  EXPECT_EQ(reader->ConsoleText(kConsoleCdDriveKey), u"F:");
  EXPECT_EQ(reader->ConsoleSetting(kConsoleRefreshKey), 300u);
  EXPECT_EQ(reader->ConsoleSetting(kConsoleAutoAnswerKey), 1u);
  EXPECT_EQ(reader->ConsoleSetting(kConsoleSaveAnswerKey), 1u);
  EXPECT_EQ(reader->ConsoleSetting(kConsoleLogSizeKey), 20u);
  EXPECT_EQ(reader->GetEditState(), kStateOpen);
  // Saved again, the stream holds the same bytes.
  auto again = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  ASSERT_EQ(reader->Save(static_cast<IoutStream*>(again.Get()), TRUE), S_OK);
  // Comparing bytes, not values, also catches a changed key, a changed value type or an extra
  // default written by the save.
  EXPECT_EQ(std::vector<BYTE>(again->Data(), again->Data() + again->Length()), written);
  reader->Destroy();
  static_cast<ISnapinComponentData*>(reader)->Release();
}

TEST_F(SessionTest, LibrarySessionKeepsANativeLibraryPathAsItStands) {
  // The console file's path as written → the path the session gives the
  // scheduler and the operations.
  const struct {
    // A path that starts with two slashes or a drive letter is a Windows path and gets
    // backslashes: //srv/Lib becomes \\srv\Lib. A single leading slash marks a native path, where
    // the slashes must stay, or the folder could not be found.
    const char16_t* stored;
    const char16_t* expected;
  } kCases[] = {
      {u"\\\\srv\\Lib", u"\\\\srv\\Lib"},
      {u"//srv/Lib", u"\\\\srv\\Lib"},
      {u"L:/Lib", u"L:\\Lib"},
      {u"/srv/libraries/Lib", u"/srv/libraries/Lib"},
  };
  for (const auto& c : kCases) {
    ComPtr<IWHSNode> tree = FreshNode();
    ComPtr<IWHSNode> library;
    ASSERT_EQ(OpenNodePath(TRUE, tree.Get(), IID_IWHSNode, library.PutVoid(), {1}), S_OK);
    ASSERT_EQ(SetNodePathValue(library.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(c.stored)), {1}), S_OK);
    auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
    ASSERT_EQ(static_cast<IoutStream*>(buffer.Get())->WriteObject(tree.Get()), S_OK);
    ASSERT_EQ(buffer->Rewind(), S_OK);
    auto* reader = new CLibrarySession(kTestSnapin, Strings(), {&database, &scheduler, &clock});
    ASSERT_EQ(reader->Initialize(host.Get()), S_OK);
    // The result is not looked at: the path is taken from the stream whatever becomes of the open
    // that follows.
    reader->Load(static_cast<IinStream*>(buffer.Get()));
    std::u16string path;
    reader->GetLibraryPath(&path);
    // The difference of the two addresses is the index of the case, since c refers into the array.
    EXPECT_EQ(path, c.expected) << "case " << (&c - kCases);
    reader->Destroy();
    static_cast<ISnapinComponentData*>(reader)->Release();
  }
}

TEST_F(SessionTest, LibrarySessionWithoutALibraryAccessorsAnswerFailOrZero) {
  CLibrarySession* session = NewSession(host.Get());
  // A path was set by NewSession, but setting one doesn't open it; the state remains that of no
  // library until OpenLibrary runs.
  EXPECT_EQ(session->GetEditState(), kStateNoLibrary);
  ComPtr<IWHSNode> settings;
  EXPECT_EQ(session->GetLibrarySettings(settings.Put()), E_FAIL);
  EXPECT_FALSE(session->PackageHasCids(fixture.p.Get()));
  std::string name, description;
  EXPECT_EQ(session->MakeCidNameAndDescription(*fixture.Item(fixture.p.Get()), "\\\\srv\\c", &name, &description),
            S_FALSE);
  // The codes tell two situations apart: without a library a commit gives E_FAIL, while with an
  // open library outside edit mode it gives E_UNEXPECTED.
  EXPECT_EQ(session->CommitChanges(TRUE), E_FAIL);
  EXPECT_EQ(session->EnterEditMode(), E_UNEXPECTED);
  EXPECT_EQ(session->StartAdminTool(), E_FAIL);
  EXPECT_EQ(session->Root()->ChildCount(), 0u);
  // Without a console library settings node there is no services computer.
  auto* bare = new CLibrarySession(kTestSnapin, Strings(), {&database, &scheduler, &clock});
  std::u16string computer;
  EXPECT_EQ(bare->GetServicesComputer(&computer), E_FAIL);
  static_cast<ISnapinComponentData*>(bare)->Release();
}

TEST_F(SessionTest, LibrarySessionThatCannotOpenShowsThePlaceholder) {
  database.readFailure = E_ACCESSDENIED;
  CLibrarySession* session = NewSession(host.Get());
  EXPECT_EQ(session->OpenLibrary(false), E_ACCESSDENIED);
  // With no earlier library to fall back on, the state becomes not open, which differs from the
  // no-library state before the first attempt.
  EXPECT_EQ(session->GetEditState(), kStateNotOpen);
  ASSERT_EQ(session->Root()->ChildCount(), 1u);
  EXPECT_EQ(session->Root()->Child(0)->DisplayNameA(), "Library is inaccessible.");
  EXPECT_TRUE(IsEqualGUID(session->Root()->Child(0)->NodeType(), NODETYPE_INACCESSIBLE_LIBRARY));
}

// ---- Routines -------------------------------------------------------------------------

TEST_F(SessionTest, LibrarySessionRoutines) {
  CLibrarySession* session = OpenSession();
  // Alternatives share the root package; strictly, neither itself nor one
  // derived from a.
  const struct {
    // Worked rows: for a = C2 and b = C1 both answers are true, since C1 is not derived from C2.
    // The other way round the strict answer is false, because C2 derives from C1. P and E have
    // different root packages and fail even the loose test.
    IPackage* a;
    IPackage* b;
    BOOL strict;
    BOOL expected;
  } cases[] = {
      {fixture.c2.Get(), fixture.c1.Get(), FALSE, TRUE},  {fixture.c2.Get(), fixture.c1.Get(), TRUE, TRUE},
      {fixture.c1.Get(), fixture.c2.Get(), TRUE, FALSE},  {fixture.c1.Get(), fixture.c1.Get(), FALSE, TRUE},
      {fixture.c1.Get(), fixture.c1.Get(), TRUE, FALSE},  {fixture.p.Get(), fixture.e.Get(), FALSE, FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(session->IsAlternativePackage(c.a, c.b, c.strict), c.expected);
  // The CIDs of the open index (it is a copy of the fixture's).
  std::string name, description;
  HRESULT made = S_OK;
  ComPtr<IPackageEnum> packages;
  ASSERT_EQ(session->Index()->EnumPackages(IID_IPackageEnum, packages.PutVoid()), S_OK);
  ComPtr<IPackage> first;
  // The first package of the enumeration is P, which the names "P on ..." below rely on.
  ASSERT_EQ(packages->NextTyped(1, first.Put(), nullptr), S_OK);
  // The item is built from the session's own index and string factory, because the package comes
  // from that copy and not from the fixture.
  CPackageItem item(&made, first.Get(), session->Index(), session->StringFactory(), session);
  EXPECT_TRUE(session->PackageHasCids(first.Get()));
  EXPECT_EQ(session->MakeCidNameAndDescription(item, "\\\\srv\\x", &name, &description), S_OK);
  EXPECT_EQ(name, "P on \\\\srv\\x");
  EXPECT_EQ(description, "P on \\\\srv\\x");
  std::u16string text;
  EXPECT_EQ(session->FormatSystemError(MakeHr(0x8000FFFFu), &text), S_OK);
  EXPECT_FALSE(text.empty());
}

// ---- Edit states -----------------------------------------------------------------------

TEST_F(SessionTest, LibrarySessionEditStateTable) {
  CLibrarySession* session = OpenSession();
  EXPECT_EQ(session->GetEditState(), kStateOpen);
  // Nothing is committed before edit mode.
  EXPECT_EQ(session->CommitChanges(TRUE), E_UNEXPECTED);
  // The refusal comes before the database is touched: not even a lock was tried.
  EXPECT_EQ(log.Count("Lock"), 0u);
  // A running task refuses edit mode with its message.
  scheduler.Push({S_OK, "Update", 10});
  EXPECT_EQ(session->EnterEditMode(), S_FALSE);
  EXPECT_EQ(session->GetEditState(), kStateOpen);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0], Text(IDS_TASK_RUNNING));
  // Compares by number as well, which ties the symbol to resource id 644.
  EXPECT_EQ(host->messages[0], Text(644));
  host->messages.clear();
  EXPECT_EQ(session->EnterEditMode(), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_TRUE(session->IsEditing());
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_NOW_LOCKED)}));
  // A change: state 3 and then the commit, which leaves 2.
  CPackageResultItem* row = nullptr;
  {
    CLibraryFolderNode* all = Folder(session, NODETYPE_PACKAGES_ALL);
    row = static_cast<CPackageResultItem*>(Row(all, "P"));
    ASSERT_NE(row, nullptr);
  }
  // A rename only marks the library as changed, unlike the menu commands, which commit at once.
  // That makes it the way to see the changed state before CommitChanges.
  EXPECT_EQ(row->OnRename(kPkgName, u"P2"), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateChanged);
  EXPECT_EQ(session->CommitChanges(TRUE), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  // Generation 1 was the stored library; this one commit makes 2, and the commit of a rename
  // writes no more than one generation.
  EXPECT_EQ(database.Generation(), 2);
  // Rollback asks first; No keeps the state.
  host->answer = IDNO;
  EXPECT_EQ(session->Rollback(), S_FALSE);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  host->answer = IDYES;
  // Yes leaves edit mode altogether and rereads the stored library. The new name survives because
  // it was committed before the rollback.
  EXPECT_EQ(session->Rollback(), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateOpen);
  EXPECT_EQ(host->messages.back(), Text(IDS_DISCARD_CHANGES));
  // The stored rename is what the reread shows.
  EXPECT_NE(Row(Folder(session, NODETYPE_PACKAGES_ALL), "P2"), nullptr);
}

// ---- Commit -----------------------------------------------------------------------------

class CommitTest : public SessionTest {
 protected:
  // Clears the message that entering edit mode shows, so the commit tests can compare the complete
  // list of messages.
  CLibrarySession* Editing() {
    CLibrarySession* session = OpenSession();
    EXPECT_EQ(session->EnterEditMode(), S_OK);
    host->messages.clear();
    return session;
  }
  // A second console's scheduler and clock.
  FakeScheduler second{&log, "B."};
  FakeClock secondClock;
};

TEST_F(CommitTest, ATaskThatStartsBetweenTwoTriesEndsWithZero) {
  CLibrarySession* session = Editing();
  // The first try to lock finds the database busy, which forces a second try and with it another
  // question about running tasks.
  database.busyTries = 1;
  // Idle before the commit and before the first try; running at the second.
  scheduler.Push({S_FALSE});
  scheduler.Push({S_FALSE});
  scheduler.Push({S_OK, "Update", 5});
  // Giving way to a running task counts as no error: the result is 0, the user sees the
  // running-task message, and nothing is published or written.
  EXPECT_EQ(session->OnLibraryChanged(TRUE), 0);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_TASK_RUNNING)}));
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_EQ(log.Count("AddLibraryJobs"), 0u);
  EXPECT_EQ(database.Generation(), 1);
}

TEST_F(CommitTest, TenRetryableFailuresEndWithTheFailureTextAfterOneSecondPauses) {
  CLibrarySession* session = Editing();
  // As many busy answers as the commit has tries, so that none succeeds; one fewer would let the
  // tenth go through.
  database.busyTries = 10;
  EXPECT_EQ(session->OnLibraryChanged(TRUE), DB_E_LOCKED);
  EXPECT_EQ(database.lockTries, 10);
  // Ten tries leave nine gaps of 1000 ms. The fake clock records the pauses, so the test doesn't
  // have to wait nine seconds.
  EXPECT_EQ(clock.pauses, std::vector<DWORD>(9, 1000));
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_COMMIT_FAILED)}));
  EXPECT_EQ(log.Count("AddLibraryJobs"), 0u);
  // The state stays changed, so that the user's edits are kept and the commit can be tried again.
  EXPECT_EQ(session->GetEditState(), kStateChanged);
}

TEST_F(CommitTest, ModifiedByAnotherWarnsRefreshesAndPublishesNothing) {
  CLibrarySession* session = Editing();
  // Moves the stored library on without the session knowing, which is what the check under the
  // lock has to notice.
  database.SaveByAnother();
  // The check stands before publication: no jobs added, none removed and nothing written.
  // Publishing first would give the scheduler a library that is then not saved.
  EXPECT_EQ(session->OnLibraryChanged(TRUE), SESSION_E_MODIFIED);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_MODIFIED_BY_ANOTHER)}));
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_EQ(log.Count("AddLibraryJobs"), 0u);
  EXPECT_EQ(log.Count("RemoveAllJobs"), 0u);
  EXPECT_EQ(log.Count("Write"), 0u);
  // The refresh read the library again: the next commit goes through.
  EXPECT_EQ(session->OnLibraryChanged(TRUE), S_OK);
}

TEST_F(CommitTest, APublicationFailureRemovesTheJobsSavesAndThenWarns) {
  CLibrarySession* session = Editing();
  scheduler.publishResult = MakeHr(0x800706BAu);
  // A failed publication doesn't fail the commit. The library is saved all the same, and the user
  // is told that its jobs won't run.
  EXPECT_EQ(session->OnLibraryChanged(TRUE), S_OK);
  const long add = log.IndexOf("AddLibraryJobs");
  const long remove = log.IndexOf("RemoveAllJobs");
  const long write = log.IndexOf("Write");
  // One check for presence is enough for the later calls: a missing entry has a negative index,
  // and the removal, the write and the unlock must each lie behind the one before.
  ASSERT_GE(add, 0);
  EXPECT_LT(log.IndexOf("Lock"), add);
  EXPECT_LT(add, remove);
  // The jobs are removed before the write, so the scheduler is not left with part of a publication
  // when the library is saved.
  EXPECT_LT(remove, write);
  EXPECT_LT(write, log.IndexOf("Unlock"));
  EXPECT_EQ(database.Generation(), 2);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{
                                u"The library was saved, but its scheduled jobs could not be published on SRV (error "
                                u"0x800706BA). Scheduled updates will not run until the next successful commit."}));
  EXPECT_EQ(session->GetEditState(), kStateEditing);
}

TEST_F(CommitTest, AWriteThatFailsAfterThePublicationRepublishesTheStoredLibrary) {
  CLibrarySession* session = Editing();
  // The publication comes before the write, so a failing write leaves the scheduler with jobs of a
  // library that was not stored. The second publication puts that right.
  database.writeFailure = DB_E_DISK_FULL;
  EXPECT_EQ(session->OnLibraryChanged(TRUE), DB_E_DISK_FULL);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_COMMIT_FAILED)}));
  ASSERT_EQ(scheduler.published.size(), 2u);
  // The second publication is of another index: the one read back from
  // the stored database, after the lock was released.
  EXPECT_EQ(scheduler.published[0], session->Index());
  EXPECT_NE(scheduler.published[1], session->Index());
  // Searches for a publication from the first unlock onwards. Had there been none behind it, the
  // index would be negative and the comparison would fail.
  EXPECT_LT(log.IndexOf("Unlock"), log.IndexOf("AddLibraryJobs", size_t(log.IndexOf("Unlock"))));
  EXPECT_EQ(database.Generation(), 1);
}

TEST_F(CommitTest, LibrarySetting8IsTheUpdateFlagOfThePublication) {
  CLibrarySession* session = Editing();
  EXPECT_EQ(session->OnLibraryChanged(TRUE), S_OK);
  // Changes the stored library behind the session's back, so the session must reread it before the
  // setting can have an effect; the rollback does that.
  database.SetSetting(8, 1);
  ASSERT_EQ(session->Rollback(), S_FALSE);  // the question answered OK, not Yes
  host->answer = IDYES;
  ASSERT_EQ(session->Rollback(), S_OK);
  // Needed again because the rollback has left edit mode, and a commit outside it is refused.
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  EXPECT_EQ(session->OnLibraryChanged(TRUE), S_OK);
  EXPECT_EQ(log.Count("AddLibraryJobs"), 2u);
  // The shorter text in the line above counts both publications, with and without the flag; this
  // one counts the flagged publication alone. Together they show that the first went out without
  // it.
  EXPECT_EQ(log.Count("AddLibraryJobs(update)"), 1u);
}

TEST_F(CommitTest, TheOldFormatWarnsAndStillCommits) {
  // Must come before Editing(), which opens the library and so learns the format.
  database.SetOldFormat();
  CLibrarySession* session = Editing();
  EXPECT_EQ(session->OnLibraryChanged(TRUE), S_OK);
  ASSERT_EQ(host->messages.size(), 1u);
  // Searching backwards from position 0 can match at the start only, so this checks the beginning
  // of the message and leaves the rest open.
  EXPECT_EQ(host->messages[0].rfind(
                u"The Vesk Library configuration settings are being saved in the old Library format", 0),
            0u);
  EXPECT_EQ(database.Generation(), 2);
}

// The first commit runs on a thread and is stopped inside its publication, with the lock held. The
// second runs on the test's thread, finds the lock busy and pauses. On the third pause the first
// is let go and joined, so the next try finds a free lock and a changed library.
TEST_F(CommitTest, TheSecondSessionPublishesOnlyAfterTheFirstReleasedTheLock) {
  // Two consoles on one library; the first holds the lock while it
  // publishes.
  auto otherHost = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  CLibrarySession* a = Editing();
  CLibrarySession* b = NewSession(otherHost.Get(), &database, &second, &secondClock);
  ASSERT_EQ(b->OpenLibrary(false), S_OK);
  ASSERT_EQ(b->EnterEditMode(), S_OK);

  // Guards the two flags, which both threads read and write: publishing tells the test that the
  // lock is held, and release lets the first commit go on.
  std::mutex gate;
  std::condition_variable opened;
  bool release = false, publishing = false;
  scheduler.onPublish = [&] {
    std::unique_lock guard(gate);
    publishing = true;
    opened.notify_all();
    // The predicate covers spurious wake-ups and a release that was set before the wait began.
    // While waiting the thread gives up the mutex, which the test needs to see publishing.
    opened.wait(guard, [&] { return release; });
  };
  std::thread first([&] { EXPECT_EQ(a->OnLibraryChanged(FALSE), S_OK); });
  {
    std::unique_lock guard(gate);
    // The second commit must not start earlier, or it could get the lock first. The limit of ten
    // seconds turns a commit that doesn't publish into a failed test and not a hang.
    ASSERT_TRUE(opened.wait_for(guard, std::chrono::seconds(10), [&] { return publishing; }));
  }
  // The second commit finds the lock held; on its third pause the first
  // ends.
  secondClock.onPause = [&](int count) {
    if (count != 3) return;
    {
      // The block gives the mutex back before the join. The first thread needs it to return from
      // its wait, so joining with the mutex held would stop both for good.
      std::lock_guard guard(gate);
      release = true;
    }
    opened.notify_all();
    // Joining inside the pause makes the result certain: the first commit has written and unlocked
    // before the second tries again.
    first.join();
  };
  EXPECT_EQ(b->OnLibraryChanged(FALSE), SESSION_E_MODIFIED);
  // For the case that the third pause was not reached; destroying a thread that was not joined
  // would end the program.
  if (first.joinable()) first.join();
  const long unlock = log.IndexOf("Unlock");
  ASSERT_GE(unlock, 0);
  EXPECT_GE(log.IndexOf("LockBusy"), 0);
  // Shows that the two really met: the second was turned away while the first still held the lock.
  // Without that the test would prove nothing about waiting.
  EXPECT_LT(log.IndexOf("LockBusy"), unlock);
  // The first saved; the second found the library changed and published
  // nothing.
  EXPECT_EQ(log.Count("B.AddLibraryJobs"), 0u);
  // The check for another's changes came after the first one's unlock, so it was made under the
  // second's own lock and saw the new generation.
  EXPECT_GT(log.IndexOf("Modified"), unlock);
  EXPECT_EQ(database.Generation(), 2);
}

// ---- The task monitor -----------------------------------------------------------------

TEST_F(SessionTest, TaskMonitorShowsTheTaskInEveryViewAndRefreshesOnceAtTheEnd) {
  // Before the session opens, because the setting is read when a monitor starts.
  SetTaskMonitoring(true);
  CLibrarySession* session = OpenSession();
  auto second = ComPtr<RecordingHost>::Adopt(new RecordingHost);
  ISnapinComponent* view = nullptr;
  ASSERT_EQ(session->CreateComponent(&view), S_OK);
  ASSERT_EQ(view->Initialize(second.Get()), S_OK);
  const int before = session->ViewRefreshes();
  scheduler.Push({S_OK, "Update library", 12.4f});
  scheduler.Push({S_OK, "Update library", 50});
  scheduler.Push({S_FALSE});
  // Waits for more questions than the script has answers. The extra polls, which find no task,
  // would show up as further refreshes if the view were refreshed on idle and not at the end of a
  // task.
  ASSERT_TRUE(Eventually([&] { return scheduler.ScriptDone() && scheduler.Queries() > 6; }));
  // The monitor runs on its own thread; it is stopped before the texts and counters are compared,
  // so they can't change meanwhile.
  session->StopTaskMonitor();
  // Every view got the texts.
  EXPECT_EQ(host->status, u"Update library 50%");
  // The interface pointer is cast down in two steps, to the framework's component and then to the
  // library's own class, to reach the text that the view keeps.
  auto* library = static_cast<CLibraryComponent*>(static_cast<CSnapinComponent*>(view));
  EXPECT_EQ(library->StatusText(), u"Update library 50%");
  EXPECT_EQ(second->status, u"Update library 50%");
  // One refresh for the task's end, however many progress reports and idle polls there were.
  EXPECT_EQ(session->ViewRefreshes() - before, 1);
  EXPECT_FALSE(session->TaskRunning());
  // One poll a second.
  const auto waits = clock.Waits();
  EXPECT_TRUE(std::all_of(waits.begin(), waits.end(), [](DWORD ms) { return ms == 1000; }));
  view->Destroy();
  view->Release();
}

TEST_F(SessionTest, TaskMonitorBacksOffAfterAnErrorAndResetsTheFailure) {
  SetTaskMonitoring(true);
  OpenSession();
  scheduler.Push({MakeHr(0x800706BAu)});
  // Waits for the reset and for polls after the failing one, so that the pause after the error
  // already lies in the recorded waits.
  ASSERT_TRUE(Eventually([&] { return log.Count("Reset") >= 1 && scheduler.Queries() > 2; }));
  const auto waits = clock.Waits();
  const auto backoff = std::find(waits.begin(), waits.end(), kMonitorBackoffMs);
  ASSERT_NE(backoff, waits.end());
  // Then it polls again, once a second.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), kMonitorBackoffMs), 1);
}

TEST_F(SessionTest, TaskMonitorDisabledDoesNotPoll) {
  SetTaskMonitoring(false);
  CLibrarySession* session = OpenSession();
  const int queries = scheduler.Queries();  // the open asks nothing; edit mode asks once
  // Real time, not the fake clock's. A monitor that was running would get its fake seconds at once
  // and leave questions and waits behind within this span.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  session->StopTaskMonitor();
  EXPECT_EQ(scheduler.Queries(), queries);
  EXPECT_TRUE(clock.Waits().empty());
}

// ---- Update now and the administration tool -----------------------------------------------

TEST_F(SessionTest, LibrarySessionUpdateNowAsksFirst) {
  CLibrarySession* session = OpenSession();
  host->answer = IDNO;
  // No ends in S_FALSE before the scheduler is asked for anything. The same question appears in
  // both rounds, which is why the list below holds it twice.
  EXPECT_EQ(session->RunCidUpdate(), S_FALSE);
  EXPECT_EQ(log.Count("RunUpdate"), 0u);
  host->answer = IDYES;
  EXPECT_EQ(session->RunCidUpdate(), S_OK);
  EXPECT_EQ(log.Count("RunUpdate"), 1u);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_RUN_UPDATE_NOW), Text(IDS_RUN_UPDATE_NOW)}));
}

TEST_F(SessionTest, LibrarySessionStartAdminToolWithoutTheModuleShowsTheSupportModuleText) {
  CLibrarySession* session = OpenSession();
  // The scratch folder holds no support module, so the load is bound to fail once the question has
  // been answered with Yes.
  session->SetModuleFolder(Scratch());
  // No CID qualifies: the question first; No ends there.
  host->answer = IDNO;
  EXPECT_EQ(session->StartAdminTool(), S_FALSE);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_NO_PLIMADMIN_CIDS)}));
  host->answer = IDYES;
  host->messages.clear();
  EXPECT_EQ(session->StartAdminTool(), E_FAIL);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{
                                Text(IDS_NO_PLIMADMIN_CIDS),
                                u"The console could not load a PlimAdmin support module. PlimAdmin can not be "
                                u"started."}));
}

// ---- The root node ----------------------------------------------------------------------

HWND NoWidget(HWND, void*) { return nullptr; }

TEST_F(SessionTest, ConsoleNodesRootPaneIsTheStartPageOfTheState) {
  CLibrarySession* session = NewSession(host.Get());
  auto* root = static_cast<CLibraryRootNode*>(session->Root());
  // Starts with a text, so that the empty result below shows the call cleared it.
  std::u16string progId = u"x";
  // Until the start-page controls are registered, the pane is empty.
  EXPECT_EQ(root->GetResultWidget(&progId), S_FALSE);
  EXPECT_EQ(progId, u"");
  // The root node only needs to find the control registered under its name. A function that makes
  // no window will do, as no pane is built here.
  ASSERT_EQ(UiRegisterHostedWidget(u"Corrin.OpenSite", &NoWidget, nullptr), 0u);
  ASSERT_EQ(UiRegisterHostedWidget(u"Corrin.Config", &NoWidget, nullptr), 0u);
  EXPECT_EQ(root->GetResultWidget(&progId), S_OK);
  EXPECT_EQ(progId, u"Corrin.OpenSite");
  ASSERT_EQ(session->OpenLibrary(false), S_OK);
  EXPECT_EQ(root->GetResultWidget(&progId), S_OK);
  EXPECT_EQ(progId, u"Corrin.Config");
  // The registrations belong to the program and not to the session. Taken back, they leave the
  // pane empty again for a later test, as the first check here expects.
  UiRegisterHostedWidget(u"Corrin.OpenSite", nullptr, nullptr);
  UiRegisterHostedWidget(u"Corrin.Config", nullptr, nullptr);
}

TEST_F(SessionTest, ConsoleNodesRootCommandsFollowTheEditState) {
  CLibrarySession* session = NewSession(host.Get());
  auto* root = static_cast<CLibraryRootNode*>(session->Root());
  // Uses a new menu for each call, so the ids of an earlier state don't mix with the present ones.
  const auto commands = [&] {
    auto menu = ComPtr<RecordingMenu>::Adopt(new RecordingMenu);
    root->AddMenuItems(menu.Get());
    return menu->ids;
  };
  using Ids = std::vector<LONG>;
  EXPECT_EQ(commands(), Ids{kCmdLibraryProperties});
  ASSERT_EQ(session->OpenLibrary(false), S_OK);
  EXPECT_EQ(commands(), (Ids{kCmdEditLibrary, kCmdUpdateNow, kCmdStartAdminTool, kCmdOptions,
                             kCmdCentralInstallationsSheet, kCmdLibraryProperties}));
  // Entering edit mode swaps the edit command for the rollback; the other commands stay as they
  // were.
  EXPECT_EQ(root->OnCommand(kCmdEditLibrary), S_OK);
  EXPECT_EQ(commands(), (Ids{kCmdRollbackChanges, kCmdUpdateNow, kCmdStartAdminTool, kCmdOptions,
                             kCmdCentralInstallationsSheet, kCmdLibraryProperties}));
  // Sets the state directly, without an edit, since the menu goes by the state alone. The commit
  // that follows still writes a generation.
  session->SetEditState(kStateChanged);
  EXPECT_EQ(commands(), (Ids{kCmdCommitChanges, kCmdRollbackChanges, kCmdUpdateNow, kCmdStartAdminTool, kCmdOptions,
                             kCmdCentralInstallationsSheet, kCmdLibraryProperties}));
  EXPECT_EQ(root->OnCommand(kCmdCommitChanges), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateEditing);
  EXPECT_EQ(database.Generation(), 2);
}

TEST_F(SessionTest, TheOptionsCommandStoresTheConsoleSettingsOnOk) {
  CLibrarySession* session = OpenSession();
  FakeDirectory directory;
  ScriptedMessageBoxes boxes;
  // These return references to values that live on beyond a test, so they are set to a known start
  // here and again at the end.
  SavePromptAnswerAutomatically() = 0;
  SavePromptAnswerYes() = 0;
  // Cancel comes first, so its round starts from the defaults and can show that they are
  // untouched; after OK the values would have changed already.
  for (const int button : {IDCANCEL, IDOK}) {
    bool driven = false;
    // Queued before EditOptions, which doesn't return until the sheet closes. The function then
    // runs from the sheet's own event loop, fills in the page and presses the button that ends it.
    UiPostDelayed(200, [&] {
      UiProcessEvents(30);
      const HWND sheet = GetActiveWindow();
      const HWND options = UiSheetPageWindow(sheet, 0);
      // The chain stops at the first control that can't be reached. Checked after the sheet has
      // closed, driven tells an unfilled page from settings that were not stored.
      driven = options && SetDlgItemTextW(options, 4115, u"20") && SetDlgItemTextW(options, 4249, u"70") &&
               CheckDlgButton(options, 4000, BST_CHECKED) && CheckDlgButton(options, 4001, BST_UNCHECKED);
      UiPressSheetButton(sheet, button);
    });
    EXPECT_EQ(session->EditOptions(&directory), button == IDOK ? S_OK : S_FALSE);
    EXPECT_TRUE(driven);
    // Cancel keeps the defaults.
    EXPECT_EQ(session->ConsoleSetting(kConsoleRefreshKey), button == IDOK ? 1200u : 600u);
    EXPECT_EQ(session->ConsoleSetting(kConsoleLogSizeKey), button == IDOK ? 70u : 50u);
  }
  EXPECT_EQ(session->ConsoleSetting(kConsoleAutoAnswerKey), 1u);
  EXPECT_EQ(session->ConsoleSetting(kConsoleSaveAnswerKey), 1u);
  SavePromptAnswerAutomatically() = 0;
  SavePromptAnswerYes() = 0;
  SavePromptSaveOnceMore() = 0;
}

TEST_F(SessionTest, ConsoleNodesRootConfigTexts) {
  // The primary parent on a path.
  ComPtr<IWHSNode> stored = database.Stored();
  ComPtr<IWHSNode> primary;
  // The TRUE asks for the path to be created, since the fixture's library has no parent stored.
  ASSERT_EQ(OpenNodePath(TRUE, stored.Get(), IID_IWHSNode, primary.PutVoid(), {1, 1}), S_OK);
  ASSERT_EQ(SetNodePathValue(primary.Get(), HSSetU08(2), {1}), S_OK);
  ASSERT_EQ(SetMBCSStringAt(primary.Get(), 2, CMBCSString("\\\\parent\\Lib")), S_OK);
  // Stored again before the session opens, so that what it reads includes the parent.
  database.StoreRoot(stored.Get());
  CLibrarySession* session = OpenSession();
  using Texts = std::vector<std::pair<int32_t, std::u16string>>;
  // The number of each pair names a line of the start page, and lines without a text are left out.
  // The packages are the two subscribed ones in index order, joined by a comma.
  EXPECT_EQ(static_cast<CLibraryRootNode*>(session->Root())->ConfigTexts(),
            (Texts{{1, u"\\\\parent\\Lib"}, {2, u"P, C1"}, {5, u"Nightly"}}));
}

TEST_F(SessionTest, ConsoleNodesRootCreateLibraryRunsSetupAndOpensWhatItMade) {
  CLibrarySession* session = NewSession(host.Get());
  // Clears what NewSession set, so the path and the computer checked at the end can come only from
  // the registry values below.
  session->SetLibrary(u"", u"");
  session->SetModuleFolder(Scratch());
  // Writes a shell script that stands in for the setup program. It exits with 9 unless its first
  // argument is "library", so a result of 0 also proves that the right argument was passed.
  const auto writeSetup = [&](int code) {
    const std::string path = Scratch() + "/setup";
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "#!/bin/sh\n[ \"$1\" = library ] || exit 9\nexit %d\n", code);
    std::fclose(file);
    // The owner's rights include the one to execute, without which the script could not be
    // started.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(u"SOFTWARE\\veltra\\Tarnhold"), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const auto set = [&](const char16_t* name, const std::u16string& value) {
    // The size is in bytes and includes the closing zero, as a REG_SZ value needs: "SRV2" takes (4
    // + 1) * 2 = 10.
    RegSetValueExW(key, reinterpret_cast<LPCWSTR>(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(char16_t)));
  };
  set(u"ActiveLocation", u"SRV2");
  set(u"SiteLocation", u"\\\\srv2\\Made");
  RegCloseKey(key);
  auto* root = static_cast<CLibraryRootNode*>(session->Root());
  // Another exit code does nothing.
  writeSetup(3);
  // The registry already names a library, yet it must not be opened: only exit code 0 leads on,
  // and so the log holds no read.
  EXPECT_EQ(root->OnStartPageEvent(StartPageEvent::CreateLibrary), S_FALSE);
  EXPECT_EQ(session->GetEditState(), kStateNoLibrary);
  EXPECT_EQ(log.Count("Read"), 0u);
  writeSetup(0);
  EXPECT_EQ(root->OnStartPageEvent(StartPageEvent::CreateLibrary), S_OK);
  EXPECT_EQ(session->GetEditState(), kStateOpen);
  std::u16string path, computer;
  session->GetLibraryPath(&path);
  session->GetServicesComputer(&computer);
  // Setup reports just its exit code; where the new library lies comes from the two registry
  // values.
  EXPECT_EQ(path, u"\\\\srv2\\Made");
  EXPECT_EQ(computer, u"SRV2");
}

// ---- The tree --------------------------------------------------------------------------------

TEST(ConsoleNodes, PackageFolderShowsTable) {
  const struct {
    // The first flag decides between Subscribed and Unsubscribed, and the second adds Published
    // independently of it, so {false, true, false} appears under both Unsubscribed and Published.
    // In the last row the third flag hides the package from the four folders although the other
    // two are set.
    PackageStates states;
    bool all, unsubscribed, subscribed, published;
  } cases[] = {
      {{false, false, false}, true, true, false, false},
      {{true, false, false}, true, false, true, false},
      {{true, true, false}, true, false, true, true},
      {{false, true, false}, true, true, false, true},
      {{true, true, true}, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackageFolderShows(PackageFilter::All, c.states), c.all);
    EXPECT_EQ(PackageFolderShows(PackageFilter::Unsubscribed, c.states), c.unsubscribed);
    EXPECT_EQ(PackageFolderShows(PackageFilter::Subscribed, c.states), c.subscribed);
    EXPECT_EQ(PackageFolderShows(PackageFilter::Published, c.states), c.published);
  }
}

TEST_F(SessionTest, ConsoleNodesFoldersShowTheirRows) {
  CLibrarySession* session = OpenSession();
  using Names = std::vector<std::string>;
  // The Packages folder lists the same rows as its child All, in the order of the index.
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_PACKAGES)), (Names{"P", "C1", "C2", "E"}));
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_PACKAGES_ALL)), (Names{"P", "C1", "C2", "E"}));
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_PACKAGES_UNSUBSCRIBED)), (Names{"C2", "E"}));
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_PACKAGES_SUBSCRIBED)), (Names{"P", "C1"}));
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_PACKAGES_PUBLISHED)), (Names{"P"}));
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_SCHEDULES)), (Names{"Nightly"}));
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_WASTE_BIN)), Names{});
  EXPECT_EQ(Folder(session, NODETYPE_CENTRAL_INSTALLATIONS)->ResultView()->Rows().size(), 2u);
  std::vector<CScheduleResultItem*> schedules;
  static_cast<CSchedulesNode*>(Folder(session, NODETYPE_SCHEDULES))->ListSchedules(&schedules);
  ASSERT_EQ(schedules.size(), 1u);
  EXPECT_EQ(schedules[0]->DisplayNameA(), "Nightly");
  // Row node types: a customised package has its own.
  EXPECT_TRUE(IsEqualGUID(Row(Folder(session, NODETYPE_PACKAGES_ALL), "P")->NodeType(), NODETYPE_PACKAGE_ITEM));
  EXPECT_TRUE(
      IsEqualGUID(Row(Folder(session, NODETYPE_PACKAGES_ALL), "C1")->NodeType(), NODETYPE_CUSTOM_PACKAGE_ITEM));
  // P's cells from the item wrappers.
  const CSnapinResultItem* p = Row(Folder(session, NODETYPE_PACKAGES_ALL), "P");
  // The width of the row is checked before the cells are read by their column numbers.
  ASSERT_EQ(p->ColumnCount(), size_t(kPackageColumnCount));
  EXPECT_EQ(p->Column(kPkgVersion)->Narrow(), "3.5");
  EXPECT_EQ(p->Column(kPkgSubscribed)->Narrow(), "Yes");
  EXPECT_EQ(p->Column(kPkgHasCids)->Narrow(), "Yes");
  EXPECT_EQ(p->Column(kPkgUsedByCustomised)->Narrow(), "Yes");
  EXPECT_EQ(p->Column(kPkgPublished)->Narrow(), "Yes");
  EXPECT_EQ(p->Column(kPkgPlatform)->Narrow(), "Windows");
  // An update type that P doesn't have gives an empty cell and not a missing one.
  EXPECT_EQ(p->Column(kPkgUpdateType)->Narrow(), "");
}

TEST_F(SessionTest, ConsoleNodesColumnsAndWidths) {
  CLibrarySession* session = OpenSession();
  using Columns = std::vector<std::pair<std::u16string, LONG>>;
  // Takes title and width together, so a column that was moved, renamed or resized shows in the
  // same comparison.
  const auto columns = [&](const GUID& type) {
    Columns out;
    for (const auto& c : Folder(session, type)->ResultView()->Columns()) out.emplace_back(c.Title(), c.Width());
    return out;
  };
  EXPECT_EQ(columns(NODETYPE_CENTRAL_INSTALLATIONS),
            (Columns{{u"Name", 250}, {u"Location", 250}, {u"Package", 250}, {u"Description", 250}}));
  EXPECT_EQ(columns(NODETYPE_SCHEDULES), (Columns{{u"Name", 150}, {u"Description", 250}}));
  EXPECT_EQ(columns(NODETYPE_WASTE_BIN), (Columns{{u"Name", 150}, {u"Description", 250}}));
  EXPECT_EQ(Folder(session, NODETYPE_WASTE_BIN)->ResultView()->Title(), u"Waste bin contents");
  EXPECT_EQ(columns(NODETYPE_PACKAGES_SUBSCRIBED),
            (Columns{{u"Name", 250}, {u"Current version", 90}, {u"Update Type", 90}, {u"Maintained", 80},
                     {u"Subscribed", 80}, {u"Has CIDs", 80}, {u"Used by customised package", 80},
                     {u"Published", 80}, {u"Downloaded", 80}, {u"Full update after", 100},
                     {u"Description", 150}, {u"Platform", 300}, {u"Type", 50}, {u"Time issued", 100}}));
}

TEST_F(SessionTest, ConsoleNodesCidCommandsReachDeployOneWithTheirLevels) {
  CLibrarySession* session = OpenSession();
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  CSnapinScopeNode* cids = Folder(session, NODETYPE_CENTRAL_INSTALLATIONS);
  auto* row = static_cast<CLibraryRowBase*>(cids->ResultView()->Rows()[0].get());
  EXPECT_EQ(row->OnCommand(kCmdUpdateCid), S_OK);
  EXPECT_EQ(row->OnCommand(kCmdUpdateCidChecksum), S_OK);
  const auto entries = log.Entries();
  std::vector<std::string> deploys;
  // Keeps the deployment entries only; opening and entering edit mode have put other calls in the
  // same log.
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(deploys),
               [](const std::string& e) { return e.rfind("DeployOne", 0) == 0; });
  // The plain update passes level 3 and the checksum update level 2, in the order in which the
  // commands were given.
  EXPECT_EQ(deploys, (std::vector<std::string>{"DeployOne(3)", "DeployOne(2)"}));
}

TEST_F(SessionTest, ConsoleNodesDeleteAndUndeleteMoveEachKindThroughTheWasteBin) {
  CLibrarySession* session = OpenSession();
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  host->answer = IDYES;
  const struct {
    GUID folder;
    std::string name;
    UINT question;
  } kinds[] = {{NODETYPE_PACKAGES_ALL, "E", IDS_DELETE_PACKAGE},
               {NODETYPE_SCHEDULES, "Nightly", IDS_DELETE_SCHEDULE},
               {NODETYPE_CENTRAL_INSTALLATIONS, "One", IDS_DELETE_CID}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    host->messages.clear();
    CLibraryRowBase* row = Row(Folder(session, kind.folder), kind.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->OnDelete(), S_OK);
    EXPECT_EQ(host->messages, (std::vector<std::u16string>{Formatted(kind.question, {NarrowToWide(kind.name)})}));
    // Looked up again and not read from the old pointer, because the row has left this folder.
    EXPECT_EQ(Row(Folder(session, kind.folder), kind.name), nullptr);
    CLibraryRowBase* binned = Row(Folder(session, NODETYPE_WASTE_BIN), kind.name);
    ASSERT_NE(binned, nullptr);
    EXPECT_TRUE(binned->Deleted());
    // The index object carries flag 1, and the change was committed.
    ComPtr<IIndexObject> object = ObjectOf(binned);
    EXPECT_EQ(ReadWasteBinMark(object.Get()), 1);
    EXPECT_EQ(session->GetEditState(), kStateEditing);
    EXPECT_EQ(binned->OnCommand(kCmdUndelete), S_OK);
    EXPECT_EQ(ReadWasteBinMark(object.Get()), 0);
    EXPECT_EQ(Row(Folder(session, NODETYPE_WASTE_BIN), kind.name), nullptr);
    EXPECT_NE(Row(Folder(session, kind.folder), kind.name), nullptr);
  }
  // Every move was committed.
  EXPECT_EQ(database.Generation(), 1 + 6);
}

TEST_F(SessionTest, ConsoleNodesPackageCommandsFollowItsState) {
  CLibrarySession* session = OpenSession();
  const auto commands = [&](const std::string& name) {
    auto menu = ComPtr<RecordingMenu>::Adopt(new RecordingMenu);
    Row(Folder(session, NODETYPE_PACKAGES_ALL), name)->AddMenuItems(menu.Get());
    return menu->ids;
  };
  // Not editing: nothing that changes the library.
  EXPECT_TRUE(commands("P").empty());
  ASSERT_EQ(session->EnterEditMode(), S_OK);
  using Ids = std::vector<LONG>;
  // P and C1 are both subscribed and differ in the second command: P is published and gets 103, C1
  // is not and gets 102. C2 and E are unsubscribed and are offered the subscription alone.
  EXPECT_EQ(commands("P"), (Ids{101, 103, 106, 128, 107}));
  EXPECT_EQ(commands("C1"), (Ids{101, 102, 106, 128, 107}));
  EXPECT_EQ(commands("C2"), (Ids{100}));
  EXPECT_EQ(commands("E"), (Ids{100}));
  // Command 100 subscribes and commits.
  EXPECT_EQ(Row(Folder(session, NODETYPE_PACKAGES_ALL), "C2")->OnCommand(kCmdSubscribe), S_OK);
  // C2 comes last because the folder keeps the order of the index, not the order of subscribing.
  EXPECT_EQ(RowNames(Folder(session, NODETYPE_PACKAGES_SUBSCRIBED)), (std::vector<std::string>{"P", "C1", "C2"}));
  EXPECT_EQ(database.Generation(), 2);
}

}  // namespace

namespace {

TEST_F(SessionTest, LibrarySessionRegistryRoutinesOnThisComputer) {
  // The library list value, on the library's host: this computer.
  const std::u16string keyPath = ThisComputerName() + u"\\Lib";
  DWORD value = 0;
  EXPECT_EQ(ReadLibraryListValue(keyPath, &value), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(WriteLibraryListValue(keyPath, 7), S_OK);
  EXPECT_EQ(ReadLibraryListValue(keyPath, &value), S_OK);
  EXPECT_EQ(value, 7u);
  // The task account: none, then one.
  BOOL named = TRUE;
  EXPECT_EQ(CLibrarySession::ReadTaskAccount(ThisComputerName(), &named), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(named);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            reinterpret_cast<LPCWSTR>(u"Software\\Classes\\AppID\\{3E2E4965-2518-40A4-A72B-95FCE2809D03}"),
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string account = u"VESK\\svc";
  RegSetValueExW(key, reinterpret_cast<LPCWSTR>(u"RunAs"), 0, REG_SZ, reinterpret_cast<const BYTE*>(account.c_str()),
                 DWORD((account.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  // An empty computer name reads this computer's registry as well, and finds the account that was
  // just written here.
  EXPECT_EQ(CLibrarySession::ReadTaskAccount(u"", &named), S_OK);
  EXPECT_TRUE(named);
}

TEST_F(SessionTest, LibrarySessionDefaultCidRootFallsBackToTheLibrary) {
  CLibrarySession* session = NewSession(host.Get());
  std::u16string root;
  // No share "Tolvarn" on SRV: the library's own folder.
  EXPECT_EQ(session->GetDefaultCidRoot(&root), S_OK);
  // The library path with \CIDRoot added to it. The session isn't opened, so the path set by
  // NewSession is enough for this.
  EXPECT_EQ(root, u"\\\\srv\\Lib\\CIDRoot");
}

TEST_F(SessionTest, LibrarySessionDownloadsShowTheirTexts) {
  CLibrarySession* session = OpenSession();
  // From the parent: a failure names the error and its code.
  scheduler.downloadResult = MakeHr(0x80070035u);
  EXPECT_EQ(session->DownloadFromParent(), MakeHr(0x80070035u));
  std::u16string error;
  // The system's wording is fetched through the same routine the message uses, so the test doesn't
  // depend on the text itself. The code at the end of the message is written without 0x.
  session->FormatSystemError(MakeHr(0x80070035u), &error);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0], u"The update from your selected parent did not complete successfully.\n\n The library "
                               u"may not be accessible. Error: " + error + u" (80070035).");
  // No CD drive anywhere.
  host->messages.clear();
  // No drive is set and the drive map has no cdrom, so there is nothing to ask for; the user gets
  // the message and no download starts.
  EXPECT_EQ(session->DownloadFromCD(), S_FALSE);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{Text(IDS_NO_CD_DRIVE)}));
  // The drive of the console's settings: asked for, then its root stands
  // for the parent.
  session->SetConsoleText(kConsoleCdDriveKey, u"E:");
  host->messages.clear();
  scheduler.downloadResult = S_OK;
  EXPECT_EQ(session->DownloadFromCD(), S_OK);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{u"Insert Veltra CD into drive E:."}));
  // The setting "E:" names the drive, while the download needs its root folder, so a backslash is
  // added.
  EXPECT_EQ(log.Count("Download(E:\\)"), 1u);
  // Cancelled: nothing runs.
  host->answer = IDCANCEL;
  EXPECT_EQ(session->DownloadFromCD(), S_FALSE);
  // Still the one download from before: the cancelled request added none.
  EXPECT_EQ(log.Count("Download(E:"), 1u);
  // Without a drive in the settings, the drive map's first cdrom; a
  // failure names the drive's root.
  session->SetConsoleText(kConsoleCdDriveKey, u"");
  // A fixed disk that comes first in the map. It must be passed over, which the download from G:
  // then proves.
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "D:", Scratch() + "\tfixed"), 0u);
  ASSERT_EQ(ComputerTableSet(ComputerTable::Drives, "G:", Scratch() + "\tcdrom"), 0u);
  // Puts back the answer that the cancelled request changed; otherwise this download would be
  // cancelled too.
  host->answer = IDOK;
  host->messages.clear();
  scheduler.downloadResult = MakeHr(0x80070015u);
  EXPECT_EQ(session->DownloadFromCD(), MakeHr(0x80070015u));
  EXPECT_EQ(log.Count("Download(G:\\)"), 1u);
  session->FormatSystemError(MakeHr(0x80070015u), &error);
  EXPECT_EQ(host->messages, (std::vector<std::u16string>{
                                u"Insert Veltra CD into drive G:.",
                                u"The download from parent G:\\ did not complete successfully.\n\n The library may "
                                u"not be accessible. Error: " + error + u" (80070015)."}));
}

TEST(LibrarySessionClock, StopEndsTheWaitAndRearmReadiesIt) {
  CSystemSessionClock clock;
  // Without a stop the wait runs out after its 1 ms and answers false.
  EXPECT_FALSE(clock.WaitForStop(1));
  std::thread stopper([&] { clock.Stop(); });
  // The stop may come before or after this wait begins; it ends the wait in both cases. The minute
  // is a limit that is not used up when the stop works.
  EXPECT_TRUE(clock.WaitForStop(60000));
  stopper.join();
  // A stop stays in force until this call, so a clock that is to be used again has to be rearmed
  // first; the next wait then runs out as at the start.
  clock.Rearm();
  EXPECT_FALSE(clock.WaitForStop(1));
}

}  // namespace
