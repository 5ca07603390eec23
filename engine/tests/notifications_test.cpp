// The notifications of a library update: packages of a real multi-CID
// index whose notification files lie in a library directory of the test's
// own, read by the engine's readers; the alert goes to the test's
// dispatcher, and once to the real alert module and event log.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/progress/progress.h"
#include "engine/report/notifications.h"
#include "engine/report/packageusage.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tests/alertdoubles.h"
#include "index/tests/indexbuilder.h"
#include "platform/eventlog/eventlogreader.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"

namespace {

// The module of the test's own code, whose string table the engine's code
// in this binary reads.
HINSTANCE ThisModule() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&ThisModule), &info) ? info.dli_fbase : nullptr;
}

// One message of a notification file: its number and English text. Each
// is issued at "d<number>".
struct Message {
  DWORD number;
  const char* text;
};

std::string Messages(char letter, const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) {
    const std::string n = std::to_string(m.number);
    out += std::string("<Message ID=\"") + letter + n + "\" IssuedAt=\"d" + n + "\" Urgent=\"0\"><text xml:lang=\"en\">" +
           m.text + "</text></Message>";
  }
  return out;
}

std::string GlobalFile(const std::vector<Message>& messages) {
  return "<GlobalNotifications>" + Messages('G', messages) + "</GlobalNotifications>";
}

std::string PackageFile(const std::vector<Message>& messages) {
  return "<Notifications><Product id=\"P\" UUID=\"{00000001-0000-4000-8000-000000000000}\">" + Messages('M', messages) +
         "</Product></Notifications>";
}

// The line FormatText makes of a message.
std::string Line(const Message& m) { return "    d" + std::to_string(m.number) + ": " + m.text; }

struct PushedRecord {
  HRESULT hr;
  DWORD messageId;
  DWORD type;
  std::vector<std::string> inserts;
  bool operator==(const PushedRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PushedRecord& r) {
  out << std::hex << "{0x" << uint32_t(r.hr) << ", 0x" << r.messageId << std::dec << ", type " << r.type;
  for (const std::string& insert : r.inserts) out << ", \"" << insert << "\"";
  return out << "}";
}

class Notifications : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    library_ = Root() + "/lib";
    std::filesystem::create_directories(library_);
    libraryObject_ = LocationObject(library_.c_str());
    alerter_ = ComPtr<RecordingAlerter>::Adopt(new RecordingAlerter);
    factory_ = ComPtr<AlerterFactory>::Adopt(new AlerterFactory(alerter_.Get()));
    ASSERT_EQ(CoRegisterClassObject(CLSID_VeskAlerter, factory_.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    RegisterEngineStrings(ThisModule());
    ASSERT_TRUE(EngineErrorStack().AttachThread());
  }
  void TearDown() override {
    EngineErrorStack().DetachThread();
    RemoveEngineStrings(ThisModule());
    if (cookie_) CoRevokeClassObject(cookie_);
    FreshRootTest::TearDown();
  }

  // A package of the index named P<n>, with the flags, whose one component
  // holds the notification files given as (file name, content); each file
  // lies at "\p<n>\<file name>" in the library.
  ComPtr<IPackage> AddPackage(DWORD n, BYTE flags, std::vector<std::pair<const char*, std::string>> files = {}) {
    auto selector = index_.Attribute(1000 + n);
    auto component = index_.Component(2000 + n, {selector.Get()});
    DWORD fileNumber = 3000 + 10 * n;
    for (const auto& [name, content] : files) {
      const std::string folder = "p" + std::to_string(n);
      std::filesystem::create_directories(library_ + "/" + folder);
      std::ofstream(library_ + "/" + folder + "/" + name, std::ios::binary) << content;
      auto file = index_.File(component.Get(), fileNumber++, ("\\" + folder + "\\" + name).c_str(), kInLibrary);
      EXPECT_EQ(file->SetName(TextObject(name).Get()), S_OK);
    }
    auto package = index_.Package(n, flags);
    EXPECT_EQ(package->SetName(TextObject(("P" + std::to_string(n)).c_str()).Get()), S_OK);
    IndexBuilder::Select(package.Get(), {selector.Get()});
    return package;
  }

  HRESULT Send() { return SendNotifications({index_.Index(), libraryObject_.Get(), &last_, &changed_}); }

  // The alert texts the dispatcher received.
  std::vector<std::string> AlertTexts() const {
    std::vector<std::string> texts;
    for (const Received& alert : alerter_->alerts) {
      EXPECT_EQ(alert.type, 16);
      EXPECT_EQ(alert.category, 1);
      EXPECT_EQ(alert.application, "Vesk Library");
      texts.push_back(alert.text);
    }
    return texts;
  }

  static std::vector<PushedRecord> Records() {
    std::vector<PushedRecord> records;
    for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i) {
      const ErrorRecord& r = EngineErrorStack().GetAt(i);
      records.push_back({r.hr, r.messageId, r.type, r.inserts});
    }
    return records;
  }

  static DWORD LastIdOf(IPackage* package) {
    ComPtr<IPackage2> withNumber;
    EXPECT_EQ(package->QueryInterface(IID_IPackage2, withNumber.PutVoid()), S_OK);
    DWORD id = 0;
    EXPECT_EQ(withNumber->GetLastNotificationId(&id), S_OK);
    return id;
  }

  std::string library_;
  ComPtr<IUnknown> libraryObject_;
  IndexBuilder index_;
  DWORD last_ = 0;
  BOOL changed_ = FALSE;
  ComPtr<RecordingAlerter> alerter_;
  ComPtr<AlerterFactory> factory_;
  DWORD cookie_ = 0;
};

const Message kThree{3, "three"}, kSix{6, "six"}, kSeven{7, "seven"};

TEST_F(Notifications, OnlyGlobalNewsAfterTheLastNumberIsSentOnce) {
  AddPackage(1, 0, {{"sgnf.xml", GlobalFile({kThree, kSix, kSeven})}});
  last_ = 5;
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Global notifications: \r\n" + Line(kSix) + "\r\n" + Line(kSeven)});
  EXPECT_EQ(last_, 7u);
  EXPECT_TRUE(changed_);
  // Nothing new: no dispatcher, nothing sent, the end of the walk.
  changed_ = FALSE;
  EXPECT_EQ(Send(), S_FALSE);
  EXPECT_EQ(factory_->created, 1);
  EXPECT_EQ(alerter_->alerts.size(), 1u);
  EXPECT_EQ(last_, 7u);
  EXPECT_FALSE(changed_);
}

TEST_F(Notifications, GlobalNewsComesFirstThenEachSubscribedPackageUnderItsName) {
  AddPackage(1, 0, {{"sgnf.xml", GlobalFile({{1, "global"}})}});
  AddPackage(2, kPackageSubscribed, {{"snf.xml", PackageFile({{1, "two a"}, {2, "two b"}})}});
  AddPackage(3, 0, {{"snf.xml", PackageFile({{1, "not subscribed"}})}});
  ComPtr<IPackage> p4 = AddPackage(4, kPackageSubscribed, {{"snf.xml", PackageFile({{4, "four"}})}});
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(),
            std::vector<std::string>{"Global notifications: \r\n    d1: global"
                                     "\r\n\r\nNotifications for P2:\r\n    d1: two a\r\n    d2: two b"
                                     "\r\n\r\nNotifications for P4:\r\n    d4: four"});
  EXPECT_EQ(last_, 1u);
  EXPECT_EQ(LastIdOf(p4.Get()), 4u);
}

TEST_F(Notifications, PackageNewsAloneStartsWithItsHeading) {
  AddPackage(1, 0);
  AddPackage(2, kPackageSubscribed, {{"snf.xml", PackageFile({{9, "nine"}})}});
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Notifications for P2:\r\n    d9: nine"});
  EXPECT_FALSE(changed_);  // no global number moved
}

TEST_F(Notifications, TheFirstPackagesOwnNewsIsIncluded) {
  ComPtr<IPackage> first = AddPackage(
      1, kPackageSubscribed, {{"sgnf.xml", GlobalFile({{2, "global"}})}, {"snf.xml", PackageFile({{5, "own"}})}});
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Global notifications: \r\n    d2: global"
                                                   "\r\n\r\nNotifications for P1:\r\n    d5: own"});
  EXPECT_EQ(LastIdOf(first.Get()), 5u);
  EXPECT_EQ(last_, 2u);
}

TEST_F(Notifications, AStringThatCannotBeLoadedBecomesAQuestionMark) {
  RemoveEngineStrings(ThisModule());
  AddPackage(1, kPackageSubscribed, {{"sgnf.xml", GlobalFile({{2, "global"}})}, {"snf.xml", PackageFile({{5, "own"}})}});
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"? " + Line({2, "global"}) + "\r\n\r\n? P1:\r\n" + Line({5, "own"})});
}

TEST_F(Notifications, AFileThatCannotBeReadAddsNothing) {
  AddPackage(1, 0, {{"sgnf.xml", "<GlobalNotifications><Message"}});
  AddPackage(2, kPackageSubscribed, {{"snf.xml", "<!DOCTYPE x [<!ENTITY e \"e\">]><x/>"}});
  AddPackage(3, kPackageSubscribed, {{"snf.xml", PackageFile({{1, "readable"}})}});
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Notifications for P3:\r\n    d1: readable"});
  EXPECT_TRUE(Records().empty());
}

TEST_F(Notifications, UsedPackagesThatTheLibraryShouldNotUseAreReported) {
  AddPackage(1, kPackagePublished | kPackageUnsupported);                       // not maintained (and not subscribed)
  AddPackage(2, kPackageExtension | kPackagePublished | kPackageUnsupported);   // an extension: neither
  AddPackage(3, kPackagePublished);                                             // not subscribed
  AddPackage(4, kPackagePublished | kPackageSubscribed);                        // as it should be
  AddPackage(5, kPackageUnsupported);                                           // not used
  EXPECT_EQ(Send(), S_FALSE);  // nothing to send
  EXPECT_EQ(factory_->created, 0);
  // No heading attributes set in this index: the version stays empty.
  EXPECT_EQ(Records(), (std::vector<PushedRecord>{{E_FAIL, 0x40000F20, 1, {"P1", ""}},
                                                  {S_OK, 0x80000F21, 2, {"P3", ""}}}));
}

TEST_F(Notifications, TheVersionTextListsTheHeadingAttributesAfterLatest) {
  auto named = [&](DWORD n, const char* name) {
    auto attribute = index_.Attribute(n);
    EXPECT_EQ(attribute->SetName(TextObject(name).Get()), S_OK);
    return attribute;
  };
  auto win32 = named(11, "Win32"), server = named(12, "Server"), other = named(13, "Other");
  auto latest = named(14, "Latest");
  EXPECT_EQ(latest->SetMCIDID(&kLatestPackageAttribute), S_OK);
  auto set = index_.AttributesSet(15, {win32.Get(), server.Get()});
  EXPECT_EQ(set->SetMCIDID(&kPackageHeadingAttributesSet), S_OK);

  const struct {
    std::vector<IAttribute*> attributes;
    const char* version;
  } kCases[] = {
      {{win32.Get(), server.Get(), latest.Get()}, "Latest Win32, Server"},
      {{server.Get(), other.Get()}, "Server"},
      {{latest.Get()}, "Latest "},
      {{other.Get()}, ""},
  };
  DWORD n = 20;
  std::vector<PushedRecord> expected;
  for (const auto& c : kCases) {
    ComPtr<IPackage> package = AddPackage(n, kPackagePublished | kPackageUnsupported);
    for (IAttribute* attribute : c.attributes) EXPECT_EQ(package->AddAttribute(attribute), S_OK);
    std::string name, version;
    EXPECT_EQ(GetPackageTexts(index_.Index(), package.Get(), &name, &version), S_OK);
    EXPECT_EQ(version, c.version);
    expected.push_back({E_FAIL, 0x40000F20, 1, {"P" + std::to_string(n), c.version}});
    ++n;
  }
  EXPECT_EQ(CheckPackagesInUse(index_.Index()), S_OK);
  EXPECT_EQ(Records(), expected);
}

TEST_F(Notifications, ADispatcherThatCannotBeMadeLeavesEveryNumberAsItWas) {
  AddPackage(1, 0, {{"sgnf.xml", GlobalFile({kThree, kSix})}});
  ComPtr<IPackage> p2 = AddPackage(2, kPackageSubscribed, {{"snf.xml", PackageFile({{4, "four"}})}});
  last_ = 5;
  factory_->fails = true;
  EXPECT_EQ(Send(), E_FAIL);
  EXPECT_EQ(factory_->created, 1);
  EXPECT_EQ(last_, 5u);
  EXPECT_FALSE(changed_);
  EXPECT_EQ(LastIdOf(p2.Get()), 0u);
  // The next run sends the same notifications.
  factory_->fails = false;
  EXPECT_EQ(Send(), S_OK);
  EXPECT_EQ(AlertTexts(), std::vector<std::string>{"Global notifications: \r\n" + Line(kSix) +
                                                   "\r\n\r\nNotifications for P2:\r\n    d4: four"});
  EXPECT_EQ(last_, 6u);
  EXPECT_EQ(LastIdOf(p2.Get()), 4u);
}

TEST_F(Notifications, TheAlertsResultIsTheAnswer) {
  AddPackage(1, 0, {{"sgnf.xml", GlobalFile({kSix})}});
  alerter_->alertResult = HRESULT(2);  // two senders failed
  EXPECT_EQ(Send(), HRESULT(2));
  EXPECT_EQ(last_, 6u);  // sent, though not by every sender
}

TEST_F(Notifications, WithoutAnIndexOrPackagesNothingHappens) {
  EXPECT_EQ(SendNotifications({nullptr, libraryObject_.Get(), &last_, &changed_}), E_UNEXPECTED);
  EXPECT_EQ(Send(), S_FALSE);  // an index without packages
  EXPECT_EQ(factory_->created, 0);
  EXPECT_TRUE(Records().empty());
}

// The real alert module and message module, registered in the test's data
// root, and the event viewer.
TEST_F(Notifications, TheRealSendersLogTheAlertAsOneInformationEntry) {
  CoRevokeClassObject(cookie_);  // the registered dispatcher, not the test's
  cookie_ = 0;
  for (const char* module : {PELLOW_PATH, ALDERON_PATH}) {
    const ToolRun run = RunTool(std::string(REGSVR_PATH) + " " + module);
    ASSERT_EQ(run.exitCode, 0) << run.out;
  }
  char pellow[PATH_MAX];
  ASSERT_NE(realpath(PELLOW_PATH, pellow), nullptr);
  RegisterEventMessageFile(pellow);
  AddPackage(1, 0, {{"sgnf.xml", GlobalFile({kSix})}});
  AddPackage(2, kPackageSubscribed, {{"snf.xml", PackageFile({{4, "four"}})}});
  EXPECT_EQ(Send(), S_OK);

  const std::string text = "Global notifications: \r\n" + Line(kSix) + "\r\n\r\nNotifications for P2:\r\n    d4: four";
  std::vector<EventLogEntry> entries;
  ASSERT_EQ(EventLogRead(1, 100, &entries), 0u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, 4);
  EXPECT_EQ(entries[0].category, 1);
  EXPECT_EQ(entries[0].strings, std::vector<std::string>{text});
  const ToolRun run = RunTool(EVTLOG_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  for (const char* line : {"Type:     Information\n", "Source:   Vesk Library\n", "Category: Update\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
  // The viewer shows each line end as one line feed.
  EXPECT_NE(run.out.find("Global notifications: \n    d6: six\n\nNotifications for P2:\n    d4: four\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
