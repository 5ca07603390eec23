// Pictures of the console with a library open, one for each folder, and
// of the placeholder of a library that cannot be opened: for a person to
// look at, in the build's console/screenshots/.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "console/core/librarysession.h"
#include "console/core/nodetypes.h"
#include "console/core/snapinmodule.h"
#include "console/host/consolehost.h"
#include "console/tests/items/itemsindex.h"
#include "console/tests/session/sessionfakes.h"
#include "platform/com/com.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

// Renders a console window with the library snap-in and saves a picture of it for each folder. The
// fixture prepares an index, stores it in the fake database and registers a class factory; adding
// the snap-in to the host then makes the factory create the session, which the tests reach through
// the factory. A test opens the library, and Take selects a folder by its path and writes the
// file. The checks cover only that a folder is found and that a picture of some size results; what
// it shows is left to the eye.
constexpr CLSID kPictureSnapin = MakeGuid("{0B1C2D3E-4F50-4617-8283-94A5B6C7D8EB}");
// Its address names this program's module for the registration and the session; the value is not
// used.
const int kAnchor = 0;

std::string Picture(const std::string& name) { return std::string(CONSOLE_SCREENSHOTS) + "/" + name; }

// Makes the sessions the host asks for, on the test's fakes.
class SessionFactory final : public IClassFactory, public CObjectBase {
 public:
  // The services are pointers to the fixture's fakes, so the fakes must outlive the sessions made
  // here.
  explicit SessionFactory(LibrarySessionServices services) : services_(services) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IClassFactory>(this, riid); }
  // The new session starts with one reference; QueryInterface adds the caller's and Release gives
  // up the first, which leaves the host as owner.
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    made = new CLibrarySession(kPictureSnapin, UiModuleOf(&kAnchor), services_);
    const HRESULT hr = static_cast<ISnapinComponentData*>(made)->QueryInterface(riid, ppv);
    static_cast<ISnapinComponentData*>(made)->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  // Borrowed, without a reference: it is good for as long as the host keeps the snap-in, and a
  // further CreateInstance replaces it.
  CLibrarySession* made = nullptr;

 private:
  LibrarySessionServices services_;
};

class LibraryScreenshots : public FreshRootTest {
 protected:
  // The index gets its names, schedules and flags before it is stored, and the class is registered
  // before AddSnapin asks for it. The library path is set last, since the session exists only once
  // the host has made it.
  void SetUp() override {
    FreshRootTest::SetUp();
    std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
    ASSERT_EQ(fixture.p->SetSubscribed(1), S_OK);
    ASSERT_EQ(fixture.cid1->SetName(TextObject("Workstations").Get()), S_OK);
    ASSERT_EQ(fixture.cid2->SetName(TextObject("Servers").Get()), S_OK);
    fixture.p->SetDescription(TextObject("The scanner of every workstation").Get());
    ComPtr<IIndexSchedulesSet> set;
    ASSERT_EQ(fixture.index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()), S_OK);
    ASSERT_EQ(set->SetMCIDID(&kLibrarySchedulesSetId), S_OK);
    for (const char* name : {"Nightly", "Weekly"}) {
      ComPtr<IIndexSchedule> schedule;
      ASSERT_EQ(fixture.index->CreateSchedule(IID_IIndexSchedule, schedule.PutVoid()), S_OK);
      schedule->SetName(TextObject(name).Get());
      ASSERT_EQ(set->AddSchedule(schedule.Get()), S_OK);
    }
    ASSERT_EQ(fixture.e->SetFlag1(TRUE), S_OK);  // E lies in the waste bin
    database.Store(fixture.index.Get());
    const SnapinRegistration registration{kPictureSnapin, "Library pictures", "Pictures.Library",
                                          "Pictures.Library.1", "Vesk Library", kConsoleNodeTypes,
                                          std::size(kConsoleNodeTypes)};
    ASSERT_EQ(RegisterSnapinClass(reinterpret_cast<HMODULE>(UiModuleOf(&kAnchor)), registration), S_OK);
    factory = ComPtr<SessionFactory>::Adopt(new SessionFactory({&database, &scheduler, &clock}));
    // With the class object registered in this process, the host's request for the snap-in ends in
    // this factory, which can pass the fakes to the session.
    ASSERT_EQ(CoRegisterClassObject(kPictureSnapin, static_cast<IClassFactory*>(factory.Get()),
                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    host = std::make_unique<ConsoleHost>();
    host->Window()->Show();
    // A fixed size keeps the pictures comparable from run to run.
    host->Window()->SetGeometry(0, 0, 1100, 560);
    ASSERT_EQ(host->AddSnapin(kPictureSnapin), S_OK);
    ASSERT_NE(factory->made, nullptr);
    factory->made->SetLibrary(u"\\\\srv\\Lib", u"SRV");
  }
  // The host goes first, while the factory and the fakes that its session uses still exist. The
  // events left over from closing the window are handled before the class is revoked.
  void TearDown() override {
    host.reset();
    UiProcessEvents(0);
    CoRevokeClassObject(cookie);
    FreshRootTest::TearDown();
  }
  // The path holds the display names from the root down. A name that doesn't match gives item 0,
  // and the picture's name then tells which folder was missing.
  void Take(const std::vector<std::u16string>& path, const std::string& name) {
    const HSCOPEITEM item = host->FindScope(path);
    ASSERT_NE(item, 0u) << name;
    host->SelectScope(item);
    // Gives the window 50 ms of events, so that the pane of the newly selected folder is laid out
    // and painted before it is saved.
    UiProcessEvents(50);
    ASSERT_TRUE(host->Window()->SavePicture(Picture(name)));
    // A low bound on the file size notices an empty or broken file; it says nothing about the
    // content.
    EXPECT_GT(std::filesystem::file_size(Picture(name)), 2000u);
  }

  ItemsIndex fixture;
  // Declared before the database and the scheduler, which take its address when they are built.
  CallLog log;
  FakeDatabase database{&log};
  FakeScheduler scheduler{&log};
  FakeClock clock;
  ScriptedMessageBoxes boxes;
  ComPtr<SessionFactory> factory;
  DWORD cookie = 0;
  std::unique_ptr<ConsoleHost> host;
};

TEST_F(LibraryScreenshots, EachFolderOfAnOpenLibrary) {
  ASSERT_EQ(factory->made->OpenLibrary(false), S_OK);
  const struct {
    std::vector<std::u16string> path;
    const char* picture;
  } folders[] = {
      {{u"Vesk Library", u"Packages"}, "library-packages.png"},
      {{u"Vesk Library", u"Packages", u"All"}, "library-packages-all.png"},
      {{u"Vesk Library", u"Packages", u"Unsubscribed"}, "library-packages-unsubscribed.png"},
      {{u"Vesk Library", u"Packages", u"Subscribed"}, "library-packages-subscribed.png"},
      {{u"Vesk Library", u"Packages", u"Published"}, "library-packages-published.png"},
      {{u"Vesk Library", u"Central installations"}, "library-central-installations.png"},
      {{u"Vesk Library", u"Schedules"}, "library-schedules.png"},
      {{u"Vesk Library", u"Waste bin contents"}, "library-waste-bin.png"},
  };
  for (const auto& folder : folders) Take(folder.path, folder.picture);
}

TEST_F(LibraryScreenshots, ThePlaceholderOfALibraryThatCannotBeOpened) {
  // Must be set before the open. The open's result is not looked at, because the placeholder node
  // that Take finds by its text is the proof of the failure.
  database.readFailure = E_ACCESSDENIED;
  factory->made->OpenLibrary(true);
  Take({u"Vesk Library", u"Library is inaccessible."}, "library-inaccessible.png");
}

}  // namespace
