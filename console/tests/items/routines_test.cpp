// The console's routines: canonical paths, UNC servers, the platform
// folders, building and comparing CID locations, the date-time text, the
// registered schedule kinds, and objects of packages' configuration
// libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/dialogs/items/routines.h"
#include "engine/cid/deployment.h"
#include "engine/testsupport/libraryfixture.h"
#include "console/tests/items/itemsindex.h"
#include "mobrey/types.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/ui/services.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "storage/util/relativelocation.h"

namespace {

TEST(ConsoleRoutines, CanonicalFormsTable) {
  struct Case {
    const char* path;
    const char* canonical;
  };
  const Case cases[] = {
      {"\\\\srv\\Cids\\One", "\\\\srv\\Cids\\One"},
      {"  \\\\srv\\Cids\\One\\\\ \t", "\\\\srv\\Cids\\One"},
      {"//srv/Cids/One/", "\\\\srv\\Cids\\One"},
      {"C:\\Cids\\", "C:\\Cids"},
      {" a b ", "a b"},
      {"x\\ ", "x"},
      {"\\", ""},
      {"", ""},
  };
  // The quotes around the path in the message make blanks at its ends visible when a row fails.
  for (const Case& c : cases) EXPECT_EQ(CanonicalizePath(c.path), c.canonical) << "'" << c.path << "'";
}

TEST(ConsoleRoutines, UncServerTable) {
  // A server name of exactly kMaxUncServerName characters is still accepted; the row with one more
  // "s" is refused. The rows also ask for a separator after the server, so "\\srv" alone does not
  // parse while "\\srv\" does.
  const std::string longest(kMaxUncServerName, 's');
  struct Case {
    std::string path;
    BOOL parsed;
    std::string server;
  };
  const Case cases[] = {
      {"\\\\srv\\share\\dir", TRUE, "srv"},
      {"\\\\srv\\", TRUE, "srv"},
      {"\\\\" + longest + "\\share", TRUE, longest},
      {"\\\\" + longest + "s\\share", FALSE, ""},
      {"\\\\srv", FALSE, ""},
      {"\\\\\\share", FALSE, ""},
      {"\\srv\\share", FALSE, ""},
      {"C:\\srv\\share", FALSE, ""},
      {"", FALSE, ""},
  };
  for (const Case& c : cases) {
    // The marker shows that a refused path leaves the caller's string as it was, rather than
    // emptying it.
    std::string server = "untouched";
    EXPECT_EQ(ParseUncServer(c.path, &server), c.parsed) << c.path;
    EXPECT_EQ(server, c.parsed ? c.server : "untouched") << c.path;
  }
}

TEST(ConsoleRoutines, PlatformFoldersWithoutRegardToCase) {
  struct Case {
    const char* text;
    // The separators at both ends are part of the name: "/NTInst/i386" without the last one gives
    // slot 0.
    int slot;  // the administration tool's product slot; 0: no platform folder
  };
  const Case cases[] = {
      {"/NTInst/i386/", 1}, {"/ntinst/I386/", 1}, {"/NTINST/AXP/", 2}, {"/w95inst/", 3},
      {"/NTInst/i386", 0},  {"NTInst/i386/", 0},  {"/NTInst/", 0},     {"", 0},
  };
  for (const Case& c : cases) {
    // Compared with exactly 1, so returning the slot itself as the answer would fail for the rows
    // of slots 2 and 3.
    EXPECT_EQ(IsCidPlatformFolder(c.text), c.slot ? 1 : 0) << c.text;
    EXPECT_EQ(CidPlatformSlot(c.text), c.slot) << c.text;
  }
}

// A departure: the package's default path comes from the parent's index,
// and one that would leave the CID root (or a root that is empty) gives no
// default location, and custom mode.
TEST(ConsoleRoutines, BuildCidLocationTable_DepartsForPathsOutsideTheRoot) {
  // The root most rows share. Only the row for canonical forms and the row without a root bring
  // their own.
  const char* root = "\\\\srv\\Cids";
  struct Case {
    const char* what;
    const char* current;
    const char* root;
    const char* defaultPath;
    const char* location;
    const char* defaultLocation;
    // 0 when the location is the default one, 1 for a custom location. An empty current location
    // takes the default and so gives 0, but only if there is a default; without one the mode is 1
    // and the location stays what the caller passed.
    int mode;
  };
  // In "a\..\..\x" the first ".." only leaves "a" again, and the second one climbs above the root,
  // so the path is refused although it starts inside. A path holding just blanks and a separator
  // counts as empty after it is made canonical.
  const Case cases[] = {
      {"no location yet", "", root, "Vesk", "\\\\srv\\Cids\\Vesk", "\\\\srv\\Cids\\Vesk", 0},
      {"the default in other case", "\\\\SRV\\cids\\VESK", root, "Vesk", "\\\\srv\\Cids\\Vesk", "\\\\srv\\Cids\\Vesk",
       0},
      {"the default with a separator after it", "\\\\srv\\Cids\\Vesk\\", root, "Vesk", "\\\\srv\\Cids\\Vesk",
       "\\\\srv\\Cids\\Vesk", 0},
      {"another location", "\\\\other\\Cids\\Mine", root, "Vesk", "\\\\other\\Cids\\Mine", "\\\\srv\\Cids\\Vesk", 1},
      {"canonical root and path", "", " \\\\srv\\Cids\\ ", " /Vesk/Sub/ ", "\\\\srv\\Cids\\Vesk\\Sub",
       "\\\\srv\\Cids\\Vesk\\Sub", 0},
      {"an empty default path", "\\\\srv\\Cids\\Vesk", root, "", "\\\\srv\\Cids\\Vesk", "", 1},
      {"an empty default path and no location", "", root, "  \\ ", "", "", 1},
      {"a parent folder", "", root, "..\\x", "", "", 1},
      {"a parent folder further in", "\\\\srv\\Cids\\x", root, "a\\..\\..\\x", "\\\\srv\\Cids\\x", "", 1},
      {"a drive", "", root, "C:\\x", "", "", 1},
      {"a UNC prefix", "", root, "\\\\srv\\x", "", "", 1},
      {"no root", "", "", "Vesk", "", "", 1},
  };
  for (const Case& c : cases) {
    // Start values that no row expects, so an output that is never written fails its comparison.
    std::string location = "?", defaultLocation = "?";
    int mode = -1;
    BuildCidLocation(&location, &defaultLocation, &mode, c.current, c.root, c.defaultPath);
    EXPECT_EQ(location, c.location) << c.what;
    EXPECT_EQ(defaultLocation, c.defaultLocation) << c.what;
    EXPECT_EQ(mode, c.mode) << c.what;
    // Whatever is composed stays below the root.
    if (!defaultLocation.empty()) {
      // The root is cut off by its canonical length, since the composed path starts with that
      // form. For "\\srv\Cids", 10 characters, "\\srv\Cids\Vesk" leaves "\Vesk". The raw root of
      // the row with blanks is longer and would cut into the folder name.
      EXPECT_EQ(CheckRelativeLocation(defaultLocation.substr(CanonicalizePath(c.root).size())), S_OK) << c.what;
    }
  }
  // Each output may be left out.
  int mode = -1;
  // With both texts left out the mode must still be worked out from the default location, which an
  // empty current location takes.
  BuildCidLocation(nullptr, nullptr, &mode, "", root, "Vesk");
  EXPECT_EQ(mode, 0);
}

TEST(ConsoleRoutines, CidLocationUsedWithoutRegardToCaseAndSkipping) {
  ItemsIndex fixture;
  struct Case {
    const char* location;
    // The distribution to leave out of the search, or null for none. With cid1 left out its own
    // location counts as free, while that of the other CID is still found.
    IDistribution* skip;
    BOOL found;
  };
  const Case cases[] = {
      {"\\\\SRV\\cids\\one", nullptr, TRUE},
      {"\\\\srv\\Cids\\Two\\", nullptr, TRUE},
      {"\\\\srv\\Cids\\One", fixture.cid1.Get(), FALSE},
      {"\\\\srv\\Cids\\Two", fixture.cid1.Get(), TRUE},
      {"\\\\srv\\Cids\\Three", nullptr, FALSE},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that returns S_OK without writing
    // it fails.
    BOOL found = !c.found;
    EXPECT_EQ(IsCidLocationUsed(fixture.index.Get(), c.location, &found, c.skip), S_OK) << c.location;
    EXPECT_EQ(found, c.found) << c.location;
  }
  BOOL found = TRUE;
  // Without an index the answer is S_FALSE, and the TRUE set before must still be overwritten with
  // FALSE.
  EXPECT_EQ(IsCidLocationUsed(nullptr, "\\\\srv\\Cids\\One", &found, nullptr), S_FALSE);
  EXPECT_FALSE(found);
}

TEST(ConsoleRoutines, FindCidOfPackageSkipsDeletedCids) {
  ItemsIndex fixture;
  BOOL found = FALSE;
  // The call returns S_OK whether or not there is a CID; only the second output tells the two
  // apart. A caller that tests the HRESULT alone would take every package as having one.
  EXPECT_EQ(FindCidOfPackage(fixture.index.Get(), fixture.p.Get(), &found), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(FindCidOfPackage(fixture.index.Get(), fixture.c1.Get(), &found), S_OK);
  EXPECT_FALSE(found);
  // Flag 1 marks the CID as deleted. The same question about the same package, answered TRUE
  // above, must now give FALSE.
  ASSERT_EQ(fixture.cid1->SetFlag1(TRUE), S_OK);
  EXPECT_EQ(FindCidOfPackage(fixture.index.Get(), fixture.p.Get(), &found), S_OK);
  EXPECT_FALSE(found);
  // The last answer was already FALSE, so it is set to TRUE to show that the call without an index
  // writes it.
  found = TRUE;
  EXPECT_EQ(FindCidOfPackage(nullptr, fixture.p.Get(), &found), S_FALSE);
  EXPECT_FALSE(found);
}

TEST(ConsoleRoutines, StringObjectTextOrAStar) {
  ItemsIndex fixture;
  std::string text;
  EXPECT_EQ(GetStringObjectText(TextObject("Translated").Get(), &text, fixture.factory.Get(), 0x0409), S_OK);
  EXPECT_EQ(text, "Translated");
  EXPECT_EQ(GetStringObjectText(LocationObject("Data").Get(), &text, fixture.factory.Get(), 0x0409), S_OK);
  EXPECT_EQ(text, "Data");
  ComPtr<IUnknown> date;
  // A date-time object stands for an object that is there but has no text to give. The call must
  // fail and still leave "*" to be shown.
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IUnknown, date.PutVoid()), S_OK);
  EXPECT_TRUE(FAILED(GetStringObjectText(date.Get(), &text, fixture.factory.Get(), 0x0409)));
  EXPECT_EQ(text, "*");
  // Emptied because the text already holds "*" from the call before, which would hide a call that
  // writes nothing.
  text.clear();
  EXPECT_TRUE(FAILED(GetStringObjectText(nullptr, &text, fixture.factory.Get(), 0x0409)));
  EXPECT_EQ(text, "*");

  ComPtr<IUnknown> made;
  // A string object made by the routine itself must be readable by its counterpart.
  ASSERT_EQ(CreateStringObject("Made here", IID_IUnknown, made.PutVoid()), S_OK);
  EXPECT_EQ(GetStringObjectText(made.Get(), &text, fixture.factory.Get(), 0x0409), S_OK);
  EXPECT_EQ(text, "Made here");
}

// ---- The date-time text -------------------------------------------------------------

// The zone and the user's short date of a test, put back after it.
class ZoneAndDate {
 public:
  ZoneAndDate(const char* zone, const char16_t* shortDate) {
    // The value is copied before setenv, which may overwrite the storage getenv points into. An
    // unset variable leaves saved_ empty, so the destructor can tell it from one that was set to
    // an empty text.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    // The C library takes over a changed TZ with tzset, so it follows the change here and again in
    // the destructor.
    tzset();
    UiLocale locale;
    locale.shortDate = shortDate;
    UiSetLocale(&locale);
  }
  ~ZoneAndDate() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    // Null takes the test's locale away again; otherwise its short date would reach the tests that
    // run later in this process.
    UiSetLocale(nullptr);
  }

 private:
  std::optional<std::string> saved_;
};

ComPtr<IRDateTime> DateTime(LONG year, LONG month, LONG day, LONG hour, LONG minute, LONG second) {
  ComPtr<IRDateTime> read;
  // EXPECT and not ASSERT, because a fatal assertion of the test library can only be used in a
  // function that returns void.
  EXPECT_EQ(NewDateTime(year, month, day, hour, minute, second)->QueryInterface(IID_IRDateTime, read.PutVoid()), S_OK);
  return read;
}

TEST(ConsoleRoutines, FileTimeToTextAcrossADaylightSavingChange) {
  // The stored times are UTC. London is one hour ahead from 01:00 UTC on 26 March 2023 to 01:00
  // UTC on 29 October 2023. So 00:30 and 01:30 UTC on that October day both read 01:30, and the
  // text alone does not tell them apart.
  ZoneAndDate scene("Europe/London", u"dd/MM/yyyy");
  struct Case {
    LONG year, month, day, hour, minute, second;
    // FALSE writes the stored time without moving it to the zone: 01:00:00 stays 01:00:00 although
    // summer time has begun.
    BOOL toLocal;
    const char* text;
  };
  const Case cases[] = {
      {2023, 3, 26, 0, 59, 59, TRUE, "26/03/2023 00:59:59"},    // the last second of winter time
      {2023, 3, 26, 1, 0, 0, TRUE, "26/03/2023 02:00:00"},      // summer time begins
      {2023, 3, 26, 1, 0, 0, FALSE, "26/03/2023 01:00:00"},     // as stored
      {2023, 10, 29, 0, 30, 0, TRUE, "29/10/2023 01:30:00"},    // still summer time
      {2023, 10, 29, 1, 30, 0, TRUE, "29/10/2023 01:30:00"},    // winter time again
      {2023, 7, 15, 23, 30, 5, TRUE, "16/07/2023 00:30:05"},    // into the next day
      {2023, 12, 31, 23, 59, 59, TRUE, "31/12/2023 23:59:59"},  // winter: no offset
  };
  for (const Case& c : cases) {
    std::string text = "before";
    auto time = DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(FileTimeToText(time.Get(), c.toLocal, &text), S_OK) << c.text;
    EXPECT_EQ(text, c.text);
  }
  // The item's text is the same routine's.
  ItemsIndex fixture;
  CLibraryIndexHelper item(fixture.index.Get(), fixture.factory.Get(), nullptr);
  std::string text;
  EXPECT_EQ(item.GetDateTimeText(DateTime(2023, 3, 26, 1, 0, 0).Get(), &text, TRUE), S_OK);
  EXPECT_EQ(text, "26/03/2023 02:00:00");
  // No time at all, or a time that is no date: an empty text.
  text = "before";
  // A failing call empties the text, so an old date is never left standing beside a new item.
  EXPECT_EQ(FileTimeToText(nullptr, TRUE, &text), E_INVALIDARG);
  EXPECT_EQ(text, "");
  ComPtr<IRDateTime> unset;
  // A date-time object straight from its class, with no date set on it.
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IRDateTime, unset.PutVoid()), S_OK);
  text = "before";
  EXPECT_TRUE(FAILED(FileTimeToText(unset.Get(), FALSE, &text)));
  EXPECT_EQ(text, "");
}

// ---- Registered schedule kinds --------------------------------------------------------

class ConsoleRoutinesRegistry : public FreshRootTest {};

// An assertion that fails in here leaves only this helper, not the test that called it. The
// message narrows the path character by character, which suits the plain ASCII names used below.
void CreateKey(const std::u16string& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS)
      << std::string(path.begin(), path.end());
  RegCloseKey(key);
}

TEST_F(ConsoleRoutinesRegistry, EnumRegisteredTypesSkipsOtherNames) {
  // One entry is put in beforehand to show that the list is emptied even when the key is missing.
  std::vector<CLSID> types{GUID_NULL};
  EXPECT_EQ(EnumRegisteredTypes(&types), S_FALSE);  // no key: none
  EXPECT_TRUE(types.empty());

  const std::u16string key = kScheduleTypesKey;
  CreateKey(key);
  // A key without subkeys is S_OK with an empty list, unlike the missing key, which is S_FALSE.
  EXPECT_EQ(EnumRegisteredTypes(&types), S_OK);
  EXPECT_TRUE(types.empty());

  CreateKey(key + u"\\{0A4B2C61-0719-11D4-B131-00105A305A2B}");
  CreateKey(key + u"\\not a class id");
  // RegCreateKeyExW also makes the keys on the way, so this creates the class id's key together
  // with "settings" below it. The class id counts; the key inside it is not listed.
  CreateKey(key + u"\\{0A4B2C62-0719-11D4-B131-00105A305A2B}\\settings");
  CreateKey(key + u"\\{0A4B2C63-0719-11D4-B131-00105A305A2B");  // no closing brace
  // A name of 148 characters, where a class id in braces has 38. It must be passed over like the
  // other wrong names, with the result still S_OK.
  CreateKey(key + u"\\" + std::u16string(128 + 20, u'x'));
  ASSERT_EQ(EnumRegisteredTypes(&types), S_OK);
  // Fatal, because the next lines index the list.
  ASSERT_EQ(types.size(), 2u);
  EXPECT_EQ(types[0], MakeGuid("{0A4B2C61-0719-11D4-B131-00105A305A2B}"));
  EXPECT_EQ(types[1], MakeGuid("{0A4B2C62-0719-11D4-B131-00105A305A2B}"));
}

// ---- Configuration libraries ------------------------------------------------------------

void WriteBytes(const std::string& path, const std::string& bytes) {
  // An output stream makes no folders, so "config" has to exist before the file is opened.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps the bytes as they are, which the checksum relies on. The stream is a
  // temporary, so the file is closed by the end of this statement and can be loaded right after
  // it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A library folder with a configuration library of P, "\config\setup.dll",
// whose checksum the index holds. The libraries are the engine's test
// deployment libraries, whose DllGetCLSID names their class: one makes
// IDeployment2 objects, the other IDeployment ones.
struct ConfigScene {
  // The call to Store in the body needs the fixture and the folder, which are ready by then as
  // members. The library's bytes are kept so that a test can write a changed copy.
  ConfigScene(const std::string& folder, const char* source) : library(folder) {
    file = Store(fixture.p.Get(), source, "setup.dll", &bytes);
  }

  // The library at source as the package's configuration library, "name"
  // in the folder "config" of the library.
  ComPtr<IIndexFile> Store(IPackage* package, const char* source, const std::string& name, std::string* stored) {
    *stored = testsupport::ReadWholeFile(source);
    EXPECT_FALSE(stored->empty());
    WriteBytes(library + "/config/" + name, *stored);
    ComPtr<IIndexFile> made;
    EXPECT_EQ(fixture.index->CreateFile(IID_IIndexFile, made.PutVoid()), S_OK);
    // The index holds the location relative to the library folder, with a leading backslash, while
    // the file itself was written below library + "/config/".
    EXPECT_EQ(made->SetLocation(LocationObject(("\\config\\" + name).c_str()).Get()), S_OK);
    EXPECT_EQ(made->SetInLibrary(1), S_OK);
    BYTE digest[16];
    enginetest::Md5Bytes(*stored, digest);
    // The digest is taken from the same bytes that were written, so the file verifies until a test
    // changes one of the two.
    EXPECT_EQ(made->SetChecksum(digest), S_OK);
    EXPECT_EQ(package->SetConfigDLL(made.Get()), S_OK);
    return made;
  }

  // The list of libraries takes the loaded module of a successful call. It has to outlive the
  // object, whose code lies in that module.
  HRESULT Create(IPackage* package, REFIID riid, ComPtr<IUnknown>* object, CConfigLibraries* libraries) {
    return CreateObjectFromDll(library.c_str(), package, riid, object->PutVoid(), libraries);
  }

  ItemsIndex fixture;
  std::string library, bytes;
  // The index entry of setup.dll. Changing it after the constructor changes what the package links
  // to, as the refusal cases do.
  ComPtr<IIndexFile> file;
};

class ConsoleRoutinesConfigLibrary : public FreshRootTest {};

TEST_F(ConsoleRoutinesConfigLibrary, AVerifiedLibraryGivesItsObject) {
  ConfigScene scene(Root() + "/library", DEPLOYLIB_NEW_PATH);
  CConfigLibraries libraries;
  // The counter runs for the whole process, so only its difference from here means something.
  const DWORD loads = Win32ModuleLoadCount();
  ComPtr<IUnknown> object;
  ASSERT_EQ(scene.Create(scene.fixture.p.Get(), IID_IDeployment2, &object, &libraries), S_OK);
  ASSERT_TRUE(object);
  EXPECT_EQ(Win32ModuleLoadCount(), loads + 1);
  ComPtr<IDeployment2> deployment;
  ASSERT_EQ(object->QueryInterface(IID_IDeployment2, deployment.PutVoid()), S_OK);
  EXPECT_EQ(deployment->LockCid(), S_OK);
  EXPECT_EQ(libraries.Count(), 1u);

  // Another package's library, while the first stays loaded, gives its own
  // object, not one of the library loaded before.
  std::string oldBytes;
  auto other = scene.fixture.Package("Q");
  scene.Store(other.Get(), DEPLOYLIB_OLD_PATH, "old.dll", &oldBytes);
  ComPtr<IUnknown> old, refused;
  // The library passes its check and is loaded, but its class offers only IDeployment. The failure
  // must release it again, so the count stays at 1.
  EXPECT_EQ(scene.Create(other.Get(), IID_IDeployment2, &refused, &libraries), E_NOINTERFACE);
  EXPECT_EQ(libraries.Count(), 1u);  // given back at once
  EXPECT_EQ(scene.Create(other.Get(), IID_IDeployment, &old, &libraries), S_OK);
  EXPECT_EQ(libraries.Count(), 2u);

  // The package item asks the same way.
  ComPtr<IUnknown> second;
  EXPECT_EQ(scene.fixture.Item(scene.fixture.p.Get())
                ->CreateConfigObject(scene.library.c_str(), IID_IDeployment2, second.PutVoid(), &libraries),
            S_OK);
  // The package's library was in the list already, yet the count rises from 2 to 3: each object
  // made adds its own entry.
  EXPECT_EQ(libraries.Count(), 3u);
  // The objects go before their libraries.
  object = nullptr;
  deployment = nullptr;
  old = nullptr;
  second = nullptr;
  // Called only after the last pointer is cleared. Releasing an object after this would run code
  // of a library that may be gone.
  libraries.FreeAll();
  EXPECT_EQ(libraries.Count(), 0u);
}

// A departure: a library from the parent is loaded only the verified way,
// and what is refused is never handed to the system's loader.
TEST_F(ConsoleRoutinesConfigLibrary, RefusedLibrariesAreNeverLoaded_Departure) {
  struct Case {
    const char* what;
    // Applied to a complete, valid scene, so each row is refused for its one change alone.
    void (*change)(ConfigScene*);
    HRESULT hr;
  };
  const Case cases[] = {
      {"one byte flipped",
       [](ConfigScene* s) {
         std::string bytes = s->bytes;
         // Flips the lowest bit of the middle byte. The length stays the same and the digest in
         // the index is untouched, so only comparing the checksum can find it.
         bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
         WriteBytes(s->library + "/config/setup.dll", bytes);
       },
       E_ACCESSDENIED},
      {"an empty configuration library", [](ConfigScene* s) { s->file->SetLocation(LocationObject("").Get()); },
       HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
      {"no checksum",
       [](ConfigScene* s) {
         // A new entry that matches the valid one except that SetChecksum is never called. A
         // missing checksum is refused with the same code as a wrong one.
         ComPtr<IIndexFile> unchecked;
         s->fixture.index->CreateFile(IID_IIndexFile, unchecked.PutVoid());
         unchecked->SetLocation(LocationObject("\\config\\setup.dll").Get());
         unchecked->SetInLibrary(1);
         s->fixture.p->SetConfigDLL(unchecked.Get());
       },
       E_ACCESSDENIED},
      {"not in the library", [](ConfigScene* s) { s->file->SetInLibrary(0); }, E_ACCESSDENIED},
      {"a location above the library",
       [](ConfigScene* s) {
         // The intact file really is put one folder above the library, so the refusal comes from
         // the location and not from a missing file.
         WriteBytes(s->library + "/../setup.dll", s->bytes);
         s->file->SetLocation(LocationObject("\\..\\setup.dll").Get());
       },
       LOCATION_E_INVALID_NAME},
      {"a missing file", [](ConfigScene* s) { s->file->SetLocation(LocationObject("\\config\\gone.dll").Get()); },
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, from "library1" on, so a changed file cannot reach the next
    // case. "library0" stays free for the scene after the loop.
    ConfigScene scene(Root() + "/library" + std::to_string(++n), DEPLOYLIB_NEW_PATH);
    c.change(&scene);
    CConfigLibraries libraries;
    const DWORD loads = Win32ModuleLoadCount();
    ComPtr<IUnknown> object;
    EXPECT_EQ(scene.Create(scene.fixture.p.Get(), IID_IDeployment2, &object, &libraries), c.hr) << c.what;
    EXPECT_FALSE(object) << c.what;
    // Looking at the result alone would not do: a library could be loaded, run its start-up code
    // and then be refused. The unchanged counter shows that this did not happen.
    EXPECT_EQ(Win32ModuleLoadCount(), loads) << c.what;
    EXPECT_EQ(libraries.Count(), 0u) << c.what;
  }
  // A package without a configuration library of its own (C1 links none).
  ConfigScene scene(Root() + "/library0", DEPLOYLIB_NEW_PATH);
  CConfigLibraries libraries;
  ComPtr<IUnknown> object;
  // Having no configuration library is a result of its own, kAbsent, apart from the refusals
  // above.
  EXPECT_EQ(scene.Create(scene.fixture.c1.Get(), IID_IDeployment2, &object, &libraries), kAbsent);
  EXPECT_EQ(libraries.Count(), 0u);
}

// A token against the well-known SID table: the process's own user is
// slot 14 of class 1; the groups hold Everyone and, without an interactive
// log-on, not S-1-5-4; a thread has a token only while it takes one on.
TEST(ConsoleRoutines, IsInteractiveUserTable) {
  PSID table[kWellKnownSidSlots];
  DWORD error = 0;
  // The mask picks the slots to fill, one bit each: 0x7FFF sets bits 0 to 14, up to the slot of
  // the process's user.
  ASSERT_TRUE(BuildWellKnownSidTable(nullptr, table, 0x7FFF, &error));
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &process));
  const struct {
    const char* name;
    BOOL isProcess;
    bool impersonating;
    DWORD infoClass;
    BOOL ok;
    // The slots whose SID was found in the token. The primary group row returns TRUE with 0:
    // finding no match is not a failure.
    DWORD mask;
    DWORD error;
  } cases[] = {
      {"user", TRUE, false, 1, TRUE, WKSID_PROCESS_USER, 0},
      {"owner", TRUE, false, 4, TRUE, WKSID_PROCESS_USER, 0},
      {"primary group", TRUE, false, 5, TRUE, 0, 0},
      {"groups", TRUE, false, 2, TRUE, WKSID_EVERYONE, 0},
      {"a thread's user", FALSE, true, 1, TRUE, WKSID_PROCESS_USER, 0},
      {"a thread's groups", FALSE, true, 2, TRUE, WKSID_EVERYONE, 0},
      {"a thread without a token", FALSE, false, 1, FALSE, 0, ERROR_NO_TOKEN},
      {"class 3", TRUE, false, 3, FALSE, 0, 13},
      {"class 0", TRUE, false, 0, FALSE, 0, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.impersonating) {
      ASSERT_TRUE(ImpersonateLoggedOnUser(process));
    }
    // Starts with all bits set, so the rows that expect 0, the failing ones included, show that
    // the mask is written.
    DWORD mask = 0xFFFFFFFF;
    error = 0;
    const BOOL ok = IsInteractiveUser(c.isProcess ? GetCurrentProcess() : GetCurrentThread(), c.isProcess, table,
                                      c.infoClass, &mask, &error);
    // Done after each case and before the checks, so that the thread no longer carries a token
    // when the row without one runs.
    RevertToSelf();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(mask, c.mask);
    if (!ok) {
      EXPECT_EQ(error, c.error);
    }
  }
  // Only the slots the table holds count: a table of the interactive SID
  // alone, as the log-on check builds it, matches nothing of this process.
  PSID interactive[kWellKnownSidSlots];
  ASSERT_TRUE(BuildWellKnownSidTable(nullptr, interactive, WKSID_INTERACTIVE, &error));
  DWORD mask = 1;
  // TRUE says only that the token could be read. Whether the user is interactive has to be taken
  // from the mask, which is 0 here.
  EXPECT_TRUE(IsInteractiveUser(GetCurrentProcess(), TRUE, interactive, 2, &mask, &error));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(IsInteractiveUser(GetCurrentProcess(), TRUE, nullptr, 2, &mask, &error));
  EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
  // Each table that was built is freed once, after the last call that reads it.
  FreeWellKnownSidTable(interactive);
  FreeWellKnownSidTable(table);
  CloseHandle(process);
}

}  // namespace
