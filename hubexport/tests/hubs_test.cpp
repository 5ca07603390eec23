#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <optional>
#include <set>

#include "hubexport/plimhubexp.h"
#include "hubexport/tests/fixture.h"
#include "platform/nls/nls.h"
#include "platform/testing/processes.h"
#include "platform/win32/profile.h"
#include "platform/win32/syncapi.h"

namespace {

using hubtest::HubExportTest;
using hubtest::StandIn;
using Clock = std::chrono::steady_clock;

using testsupport::Utf16LeFile;

long ElapsedMs(Clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// ---- Hub records -----------------------------------------------------------------------

TEST(HubRecord, AHubPathSplitsIntoServerAndShare) {
  struct Case {
    const char16_t* text;
    const char16_t* server;
    const char16_t* share;
    const char16_t* path;
  } cases[] = {
      {u"\\\\srv\\cids", u"srv", u"cids", u"\\\\srv\\cids"},
      {u"\\\\srv\\cids\\W95Inst\\", u"srv", u"cids\\W95Inst", u"\\\\srv\\cids\\W95Inst"},
      {u"\\\\srv", u"srv", u"", u"\\\\srv"},
      {u"\\\\srv\\", u"srv", u"", u"\\\\srv"},
      {u"\\\\ srv \\ cids \\", u"srv", u"cids", u"\\\\srv\\cids"},
      {u"srv\\share", u"srv", u"share", u"\\\\srv\\share"},
  };
  for (const auto& c : cases) {
    CActCIDData hub;
    hub.SetHubPath(c.text);
    EXPECT_EQ(hub.Server(), c.server);
    EXPECT_EQ(hub.Share(), c.share);
    EXPECT_EQ(hub.HubPath(), c.path);
  }
  // A text without a "\" past its first two characters sets only the
  // server; a null text sets nothing.
  CActCIDData hub;
  hub.SetHubPath(u"\\\\old\\share");
  hub.SetHubPath(u"\\\\new");
  EXPECT_EQ(hub.HubPath(), u"\\\\new\\share");
  hub.SetHubPath(nullptr);
  EXPECT_EQ(hub.HubPath(), u"\\\\new\\share");
  EXPECT_EQ(hub.Enabled(), 1);
  EXPECT_EQ(hub.Description(), u"");
}

TEST(HubRecord, OnePairPerSlotInTheOrderSet) {
  CActCIDData hub;
  EXPECT_NE(hub.GetCID(PLIM_PRODUCT_NT_ALPHA), nullptr);
  EXPECT_EQ(std::u16string(hub.GetCID(PLIM_PRODUCT_NT_ALPHA)), u"");  // never set: empty
  hub.SetCID(PLIM_PRODUCT_WIN95, u"\\\\s\\c\\W95Inst", FALSE);
  hub.SetCID(PLIM_PRODUCT_NT_INTEL, u"\\\\s\\c\\NTInst\\i386", FALSE);
  hub.SetCID(PLIM_PRODUCT_WIN95, u"\\\\s\\c\\other", FALSE);  // replaces in its place
  ASSERT_EQ(hub.Cids().size(), 2u);
  EXPECT_EQ(hub.Cids()[0].first, PLIM_PRODUCT_WIN95);
  EXPECT_EQ(hub.Cids()[0].second, u"\\\\s\\c\\other");
  EXPECT_EQ(std::u16string(hub.GetCID(PLIM_PRODUCT_NT_INTEL)), u"\\\\s\\c\\NTInst\\i386");
  hub.SetCID(PLIM_PRODUCT_NT_ALPHA, nullptr, FALSE);  // no path: nothing
  EXPECT_EQ(hub.Cids().size(), 2u);
  hub.SetCID(PLIM_PRODUCT_NT_ALPHA, u"\\\\s\\c\\NTInst\\Axp", TRUE);  // cleared first
  ASSERT_EQ(hub.Cids().size(), 1u);
  EXPECT_EQ(hub.Cids()[0].first, PLIM_PRODUCT_NT_ALPHA);
  hub.SetCID(PLIM_PRODUCT_NONE, nullptr, TRUE);  // clear without a path empties the list
  EXPECT_TRUE(hub.Cids().empty());
  EXPECT_EQ(std::u16string(hub.GetCID(PLIM_PRODUCT_NT_ALPHA)), u"");
}

TEST(HubExporter, AddTakesItsCidsInTheOddOrderAndRefusesNoPath) {
  PlimHubExp exporter;
  EXPECT_EQ(exporter.Add(nullptr, u"x", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(exporter.HubCount(), 0u);
  EXPECT_EQ(exporter.Add(u"\\\\a\\b", u"three", u"one", u"two", u"d"), 1);
  EXPECT_EQ(exporter.Add(u"\\\\c\\d", nullptr, nullptr, nullptr, nullptr), 2);
  EXPECT_EQ(exporter.HubCount(), 2u);
}

// ---- Saves: the file before, the hubs added, the file after -----------------------------------

// The settings file of hubs in the layout a save leaves: "PlimHubs", then
// each hub's section; each hub is its path, "Enabled" and its other lines.
struct Hub {
  std::string path;
  std::vector<std::string> lines;  // after Enabled=..., e.g. "CID1=3,\\s\c\W95Inst"
  const char* enabled = "1";
};
std::string HubsFile(const std::vector<Hub>& hubs) {
  std::string text = "[PlimHubs]\r\n";
  for (size_t i = 0; i < hubs.size(); ++i) text += "Hub" + std::to_string(i + 1) + "=" + hubs[i].path + "\r\n";
  for (size_t i = 0; i < hubs.size(); ++i) {
    text += "[Hub" + std::to_string(i + 1) + "]\r\nEnabled=" + hubs[i].enabled + "\r\n";
    for (const auto& line : hubs[i].lines) text += line + "\r\n";
  }
  return text;
}

TEST_F(HubExportTest, SavesMergeHubsIntoTheSettingsFileAsTheToolKeepsIt) {
  using AddHubs = std::function<void(PlimHubExp*)>;
  const std::string longText(3000, 'L');
  std::vector<Hub> five;
  for (int i = 1; i <= 5; ++i) five.push_back({"\\\\s" + std::to_string(i) + "\\cids", {"Description=hub " + std::to_string(i)}});
  std::vector<Hub> six = five;
  six.push_back({"\\\\s6\\cids", {"CID1=1,\\\\s6\\cids\\NTInst\\i386", "Description=sixth"}});
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: no file
    AddHubs add;
    bool saved;
    std::optional<std::string> after;  // none: no file
  } cases[] = {
      {"no hub: false, and no file is made", std::nullopt, [](PlimHubExp*) {}, false, std::nullopt},
      {"no hub: false, and the file is untouched", std::string("[PlimHubs]\nHub1=\\\\a\\b\n"), [](PlimHubExp*) {},
       false, std::string("[PlimHubs]\nHub1=\\\\a\\b\n")},
      {"a new file", std::nullopt,
       [](PlimHubExp* e) { e->Add(u"\\\\srv\\cids", u"\\\\srv\\cids\\W95Inst", nullptr, nullptr, u"Test"); }, true,
       std::string("[PlimHubs]\r\nHub1=\\\\srv\\cids\r\n[Hub1]\r\nEnabled=1\r\nCID1=3,\\\\srv\\cids\\W95Inst\r\n"
                   "Description=Test\r\n")},
      {"\\\\SRV\\CIDS replaces Hub2 \\\\srv\\cids and takes the new CIDs",
       std::string("[Configuration]\r\nLogFile=C:\\log.txt\r\n[PlimHubs]\r\nHub1=\\\\alpha\\share\r\nHub2=\\\\srv\\cids\r\n"
                   "[Hub1]\r\nEnabled=1\r\nCID1=1,\\\\alpha\\share\\NTInst\\i386\r\nDescription=First\r\n"
                   "[Hub2]\r\nEnabled=0\r\nCID1=3,\\\\srv\\cids\\old\r\nDescription=Old\r\n"),
       [](PlimHubExp* e) {
         e->Add(u"\\\\SRV\\CIDS", u"\\\\SRV\\CIDS\\W95Inst", u"\\\\SRV\\CIDS\\NTInst\\i386", nullptr, u"New");
       },
       true,
       std::string("[Configuration]\r\nLogFile=C:\\log.txt\r\n[PlimHubs]\r\nHub1=\\\\alpha\\share\r\nHub2=\\\\SRV\\CIDS\r\n"
                   "[Hub1]\r\nEnabled=1\r\nCID1=1,\\\\alpha\\share\\NTInst\\i386\r\nDescription=First\r\n"
                   "[Hub2]\r\nEnabled=1\r\nCID1=3,\\\\SRV\\CIDS\\W95Inst\r\nCID2=1,\\\\SRV\\CIDS\\NTInst\\i386\r\n"
                   "Description=New\r\n")},
      {"Hub1, Hub2 and Hub4: Hub4 is no longer listed, its section stays",
       std::string("[PlimHubs]\r\nHub1=\\\\a\\one\r\nHub2=\\\\b\\two\r\nHub4=\\\\d\\four\r\n[Hub1]\r\nEnabled=1\r\n"
                   "Description=One\r\n[Hub2]\r\nEnabled=1\r\nDescription=Two\r\n[Hub4]\r\nEnabled=1\r\n"
                   "Description=Four\r\n"),
       [](PlimHubExp* e) { e->Add(u"\\\\a\\one", nullptr, nullptr, nullptr, u"One again"); }, true,
       std::string("[Hub4]\r\nEnabled=1\r\nDescription=Four\r\n[PlimHubs]\r\nHub1=\\\\a\\one\r\nHub2=\\\\b\\two\r\n"
                   "[Hub1]\r\nEnabled=1\r\nDescription=One again\r\n[Hub2]\r\nEnabled=1\r\nDescription=Two\r\n")},
      {"five hubs and one new one give Hub1 to Hub6", HubsFile(five),
       [](PlimHubExp* e) { e->Add(u"\\\\s6\\cids", nullptr, u"\\\\s6\\cids\\NTInst\\i386", nullptr, u"sixth"); }, true,
       HubsFile(six)},
      {"a CID of slot 7 is dropped, one of slot 2 stays, reading stops at the first gap",
       std::string("[PlimHubs]\r\nHub1=\\\\x\\c\r\n[Hub1]\r\nEnabled=1\r\nCID1=7,\\\\x\\c\\bad\r\nCID2=2,\\\\x\\c\\NTInst\\Axp\r\n"
                   "CID3=no comma\r\nCID4=3,\\\\x\\c\\W95Inst\r\nCID6=1,\\\\x\\c\\never\r\nDescription=x\r\n"),
       [](PlimHubExp* e) { e->Add(u"\\\\y\\c", nullptr, nullptr, nullptr, nullptr); }, true,
       HubsFile({{"\\\\x\\c", {"CID1=2,\\\\x\\c\\NTInst\\Axp", "CID2=3,\\\\x\\c\\W95Inst", "Description=x"}},
                 {"\\\\y\\c", {"Description="}}})},
      {"an empty slot-3 text sets no pair", std::nullopt,
       [](PlimHubExp* e) { e->Add(u"\\\\srv\\cids", u"", u"\\\\srv\\cids\\NTInst\\i386", nullptr, nullptr); }, true,
       HubsFile({{"\\\\srv\\cids", {"CID1=1,\\\\srv\\cids\\NTInst\\i386", "Description="}}})},
      {"a hub without a server is left out; the file's hubs are written back",
       HubsFile({{"\\\\a\\b", {"Description=kept"}, "0"}}),
       [](PlimHubExp* e) { e->Add(u"\\\\", u"\\\\x", nullptr, nullptr, nullptr); }, true,
       HubsFile({{"\\\\a\\b", {"Description=kept"}, "0"}})},
      {"the servers keep the order first met, a server's hubs theirs",
       HubsFile({{"\\\\zed\\one", {"Description="}}, {"\\\\abc\\one", {"Description="}}, {"\\\\ZED\\two", {"Description="}}}),
       [](PlimHubExp* e) {
         e->Add(u"\\\\new\\x", nullptr, nullptr, nullptr, nullptr);
         e->Add(u"\\\\Zed\\One", nullptr, nullptr, nullptr, nullptr);
       },
       true,
       HubsFile({{"\\\\ZED\\two", {"Description="}}, {"\\\\Zed\\One", {"Description="}}, {"\\\\abc\\one", {"Description="}},
                 {"\\\\new\\x", {"Description="}}})},
      {"a value longer than the 2040-character buffer is cut",
       HubsFile({{"\\\\a\\b", {"Description=" + longText}}}),
       [](PlimHubExp* e) { e->Add(u"\\\\c\\d", nullptr, nullptr, nullptr, nullptr); }, true,
       HubsFile({{"\\\\a\\b", {"Description=" + longText.substr(0, 2039)}}, {"\\\\c\\d", {"Description="}}})},
      {"a UTF-16LE file stays UTF-16LE",
       Utf16LeFile(u"[PlimHubs]\r\nHub1=\\\\a\\b\r\n[Hub1]\r\nEnabled=1\r\nDescription=B\u00FCro \u65E5\u672C\r\n"),
       [](PlimHubExp* e) { e->Add(u"\\\\c\\d", nullptr, nullptr, nullptr, u"\u00E9"); }, true,
       Utf16LeFile(u"[PlimHubs]\r\nHub1=\\\\a\\b\r\nHub2=\\\\c\\d\r\n[Hub1]\r\nEnabled=1\r\nDescription=B\u00FCro "
                 u"\u65E5\u672C\r\n[Hub2]\r\nEnabled=1\r\nDescription=\u00E9\r\n")},
      {"a CP_ACP file with \xC3\xA9 stays CP_ACP",
       std::string("[PlimHubs]\r\nHub1=\\\\a\\b\r\n[Hub1]\r\nEnabled=1\r\nDescription=caf\xE9\r\n"),
       [](PlimHubExp* e) { e->Add(u"\\\\c\\d", nullptr, nullptr, nullptr, u"d\u00E9j\u00E0 \u65E5"); }, true,
       std::string("[PlimHubs]\r\nHub1=\\\\a\\b\r\nHub2=\\\\c\\d\r\n[Hub1]\r\nEnabled=1\r\nDescription=caf\xE9\r\n"
                   "[Hub2]\r\nEnabled=1\r\nDescription=d\xE9j\xE0 ?\r\n")},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Settings());
    if (c.before) Put(Settings(), *c.before);
    PlimHubExp exporter;
    c.add(&exporter);
    const size_t held = exporter.HubCount();
    EXPECT_EQ(exporter.Save(), c.saved) << c.what;
    EXPECT_EQ(exporter.HubCount(), c.saved ? 0u : held) << c.what;
    if (c.after) {
      EXPECT_EQ(Get(Settings()), *c.after) << c.what;
    } else {
      EXPECT_FALSE(Exists(Settings())) << c.what;
    }
  }
}

TEST_F(HubExportTest, AFileThatDidNotChangeKeepsItsNumberingFromSaveToSave) {
  PlimHubExp exporter;
  exporter.Add(u"\\\\zz\\x", nullptr, nullptr, nullptr, nullptr);
  exporter.Add(u"\\\\aa\\y", nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(exporter.Save());
  const std::string first = Get(Settings());
  for (int i = 0; i < 3; ++i) {
    exporter.Add(u"\\\\aa\\y", nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(exporter.Save());
    EXPECT_EQ(Get(Settings()), first);
  }
  EXPECT_FALSE(exporter.Save());  // the hubs went with the save
}

// ---- The lock ---------------------------------------------------------------------------------

TEST_F(HubExportTest, WhileTheToolHoldsTheLockSaveFailsAndTheFileStays) {
  const std::string before = HubsFile({{"\\\\a\\b", {"Description="}}});
  Put(Settings(), before);
  StandIn tool({"--hold", "30"});
  ASSERT_EQ(tool.FirstLine(), "holding");
  PlimHubExp exporter(200);
  exporter.Add(u"\\\\c\\d", nullptr, nullptr, nullptr, nullptr);
  const auto start = Clock::now();
  EXPECT_FALSE(exporter.Save());
  EXPECT_GE(ElapsedMs(start), 190);
  EXPECT_LT(ElapsedMs(start), 5000);
  EXPECT_EQ(Get(Settings()), before);
  EXPECT_EQ(exporter.HubCount(), 1u);  // held for a later save
  // A holder killed frees the lock: the next save succeeds at once.
  tool.Kill();
  PlimHubExp patient;  // the time-out of 120 s
  patient.Add(u"\\\\e\\f", nullptr, nullptr, nullptr, nullptr);
  const auto again = Clock::now();
  EXPECT_TRUE(patient.Save());
  EXPECT_LT(ElapsedMs(again), 2000);
  EXPECT_TRUE(exporter.Save());
  EXPECT_EQ(Get(Settings()),
            HubsFile({{"\\\\a\\b", {"Description="}}, {"\\\\e\\f", {"Description="}}, {"\\\\c\\d", {"Description="}}}));
}

TEST_F(HubExportTest, OneObjectTakesTheLockAsOftenAsItLikes) {
  PlimHubExp exporter(200);
  auto othersMayTake = [] {
    return testsupport::RunInChildren(1, [](int) {
      const HANDLE mutex = CreateMutexW(nullptr, FALSE, kPlimLockName);
      return WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0 ? 0 : 1;
    });
  };
  ASSERT_TRUE(exporter.Lock().Take());
  ASSERT_TRUE(exporter.Lock().Take());
  EXPECT_EQ(exporter.Lock().Depth(), 2);
  EXPECT_FALSE(othersMayTake());
  // A save inside takes it once more and gives back only its own.
  exporter.Add(u"\\\\a\\b", nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(exporter.Save());
  EXPECT_EQ(exporter.Lock().Depth(), 2);
  exporter.Lock().Release();
  EXPECT_FALSE(othersMayTake());
  exporter.Lock().Release();
  EXPECT_EQ(exporter.Lock().Depth(), 0);
  EXPECT_TRUE(othersMayTake());
  exporter.Lock().Release();  // one too many changes nothing
  EXPECT_EQ(exporter.Lock().Depth(), 0);
}

TEST_F(HubExportTest, TwoProcessesSavingAtOnceLoseNoHub) {
  constexpr int kHubs = 50;
  EXPECT_TRUE(testsupport::RunInChildren(2, [](int p) {
    PlimHubExp exporter;
    for (int i = 0; i < kHubs; ++i) {
      const std::string path = "\\\\p" + std::to_string(p) + "-" + std::to_string(i) + "\\share";
      const std::u16string wide(path.begin(), path.end());
      exporter.Add(wide.c_str(), nullptr, nullptr, nullptr, nullptr);
      if (!exporter.Save()) return 1;
    }
    return 0;
  }));
  const ProfileImage image = ProfileImage::Parse(Get(Settings()));
  std::set<std::u16string> listed;
  CActCIDData hub;
  for (int n = 1; ReadHub(image, n, &hub); ++n) listed.insert(hub.HubPath());
  EXPECT_EQ(listed.size(), size_t(2 * kHubs));
}

TEST_F(HubExportTest, AWriteThatFailsLeavesTheOldFileAndKeepsTheHubs) {
  const std::string before = HubsFile({{"\\\\a\\b", {"Description="}}});
  Put(Settings(), before);
  PlimHubExp exporter;
  exporter.Add(u"\\\\held\\hub", u"\\\\held\\hub\\W95Inst", nullptr, nullptr, u"kept for later");
  // The new file cannot grow past the old one's size: its write fails.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = before.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool failed = !exporter.Save();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(failed);
  EXPECT_EQ(Get(Settings()), before);
  EXPECT_EQ(exporter.HubCount(), 1u);
  EXPECT_EQ(exporter.Lock().Depth(), 0);  // and the lock went back
  ASSERT_TRUE(exporter.Save());
  EXPECT_EQ(Get(Settings()),
            HubsFile({{"\\\\a\\b", {"Description="}},
                      {"\\\\held\\hub", {"CID1=3,\\\\held\\hub\\W95Inst", "Description=kept for later"}}}));
}

TEST_F(HubExportTest, ASettingsFileThatCannotBeReadIsNotReplaced) {
  // Overwriting a file that could not be read would lose every hub in it.
  const std::string big = HubsFile({{"\\\\a\\b", {"Description="}}}) + std::string(size_t(kProfileFileLimit), ';');
  Put(Settings(), big);
  PlimHubExp exporter;
  exporter.Add(u"\\\\c\\d", nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(exporter.Save());
  EXPECT_EQ(std::filesystem::file_size(Settings()), big.size());
  EXPECT_EQ(exporter.HubCount(), 1u);
}

}  // namespace
