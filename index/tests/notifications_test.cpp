// A package's notification and description files, read through the
// engine's readers (here their stand-ins).
#include <gtest/gtest.h>

#include "index/tests/enginedoubles.h"
#include "index/tests/packageindex.h"

namespace {

constexpr DWORD H = LOGIC_HEADER;
constexpr HRESULT kInvalidName = MakeHr(0x8007007Bu);
const char16_t kFolder[] = u"C:\\Lib";

// A package whose one component holds the files given as (name, location).
struct PackageWithFiles {
  explicit PackageWithFiles(std::initializer_list<std::pair<const char*, const char*>> files) {
    auto selector = index.Attribute();
    component = index.Component({selector.Get()});
    for (const auto& [name, location] : files) index.File(component.Get(), name, location);
    package = index.Package();
    EXPECT_EQ(package->SetComponentExpr(Expression({H, IdOf(selector.Get())}).Get()), S_OK);
  }
  TestIndex index;
  ComPtr<IIndexComponent> component;
  ComPtr<IPackage2> package;
};

// A system string the caller holds, freed at the end.
struct Text {
  Text() = default;
  explicit Text(const char16_t* initial) : bstr(SysAllocString(initial)) {}
  ~Text() { SysFreeString(bstr); }
  std::u16string Value() const { return bstr ? std::u16string(bstr) : std::u16string(); }
  BSTR bstr = nullptr;
};

DWORD LastIdOf(IPackage2* package) {
  DWORD id = 0;
  package->GetLastNotificationId(&id);
  return id;
}

TEST(PackageNotifications, NewMessagesMoveTheLastId) {
  PackageWithFiles p({{"snf.xml", "\\pkg\\snf.xml"}});
  CTestEngineServices engine;
  engine.notificationFiles[u"C:\\Lib\\pkg\\snf.xml"] = {{3, u"three"}, {5, u"five"}, {4, u"four"}};

  Text text;
  ASSERT_EQ(p.package->GetNotifications(&text.bstr, kFolder, FALSE), S_OK);
  EXPECT_EQ(text.Value(), u"three\r\nfive");  // 4 came after 5
  EXPECT_EQ(LastIdOf(p.package.Get()), 5u);
  EXPECT_EQ(engine.modes, std::vector<BYTE>{0});
  EXPECT_EQ(engine.languages, (std::vector<std::u16string>{u"en", u"en"}));

  Text again(u"untouched");
  ASSERT_EQ(p.package->GetNotifications(&again.bstr, kFolder, FALSE), S_OK);
  EXPECT_EQ(again.Value(), u"untouched");  // nothing new

  Text all;
  ASSERT_EQ(p.package->GetNotificationsForLanguage(&all.bstr, kFolder, TRUE, u"de"), S_OK);
  EXPECT_EQ(all.Value(), u"three\r\nfive\r\nfour");
  EXPECT_EQ(LastIdOf(p.package.Get()), 4u);
  EXPECT_EQ(engine.languages.back(), u"de");
}

TEST(PackageNotifications, TheExFormListsAfterSinceIdAndRaisesMaxId) {
  PackageWithFiles p({{"sgnf.xml", "\\pkg\\sgnf.xml"}});
  CTestEngineServices engine;
  engine.notificationFiles[u"C:\\Lib\\pkg\\sgnf.xml"] = {{3, u"three"}, {5, u"five"}, {4, u"four"}, {6, u"six"}};
  p.package->SetLastNotificationId(2);

  Text text;
  DWORD maxId = 0;
  ASSERT_EQ(p.package->GetNotificationsEx(&text.bstr, kFolder, FALSE, 4, &maxId), S_OK);
  EXPECT_EQ(text.Value(), u"five\r\nsix");
  EXPECT_EQ(maxId, 6u);
  EXPECT_EQ(engine.modes, std::vector<BYTE>{1});

  Text all;
  DWORD high = 9;
  ASSERT_EQ(p.package->GetNotificationsExForLanguage(&all.bstr, kFolder, TRUE, u"fr", 4, &high), S_OK);
  EXPECT_EQ(all.Value(), u"six\r\nfour\r\nfive\r\nthree");  // last first
  EXPECT_EQ(high, 9u);                                     // only ever raised
  EXPECT_EQ(LastIdOf(p.package.Get()), 2u);                // neither read nor changed
}

TEST(PackageNotifications, EachFormOpensItsOwnFile) {
  PackageWithFiles p({{"SNF.XML", "\\pkg\\snf.xml"}, {"sgnf.xml", "\\pkg\\sgnf.xml"}});
  CTestEngineServices engine;
  engine.notificationFiles[u"C:\\Lib\\pkg\\snf.xml"] = {{1, u"own"}};
  engine.notificationFiles[u"C:\\Lib\\pkg\\sgnf.xml"] = {{1, u"global"}};
  Text own, global;
  DWORD maxId = 0;
  ASSERT_EQ(p.package->GetNotificationsEx(&global.bstr, kFolder, FALSE, 0, &maxId), S_OK);
  ASSERT_EQ(p.package->GetNotifications(&own.bstr, kFolder, FALSE), S_OK);
  EXPECT_EQ(global.Value(), u"global");
  EXPECT_EQ(own.Value(), u"own");  // the name matched without regard to case
  EXPECT_EQ(engine.opened, (std::vector<std::u16string>{u"C:\\Lib\\pkg\\sgnf.xml", u"C:\\Lib\\pkg\\snf.xml"}));
}

TEST(PackageNotifications, WithoutAFileNothingIsReported) {
  PackageWithFiles p({{"readme.txt", "\\pkg\\readme.txt"}});
  CTestEngineServices engine;
  Text text(u"kept"), ex(u"kept too");
  DWORD maxId = 3;
  EXPECT_EQ(p.package->GetNotifications(&text.bstr, kFolder, TRUE), S_OK);
  EXPECT_EQ(p.package->GetNotificationsEx(&ex.bstr, kFolder, TRUE, 0, &maxId), S_OK);
  EXPECT_EQ(text.Value(), u"kept");
  EXPECT_EQ(ex.Value(), u"kept too");
  EXPECT_EQ(maxId, 3u);
  EXPECT_EQ(engine.notificationReadersMade, 0);
}

TEST(PackageNotifications, ALocationOutsideTheLibraryIsRefused) {
  for (const char* location : {"..\\..\\x\\snf.xml", "\\..\\x\\snf.xml", "\\\\server\\share\\snf.xml",
                               "\\C:\\snf.xml"}) {
    PackageWithFiles p({{"snf.xml", location}, {"sgnf.xml", location}, {"sdf.xml", location}});
    CTestEngineServices engine;
    Text text(u"kept");
    DWORD maxId = 0;
    ComPtr<IUnknown> description;
    EXPECT_EQ(p.package->GetNotifications(&text.bstr, kFolder, FALSE), kInvalidName) << location;
    EXPECT_EQ(p.package->GetNotificationsEx(&text.bstr, kFolder, FALSE, 0, &maxId), kInvalidName) << location;
    EXPECT_EQ(p.package->GetDescriptionEx(IID_IUnknown, description.PutVoid(), kFolder), kInvalidName) << location;
    EXPECT_EQ(text.Value(), u"kept");
    EXPECT_EQ(engine.notificationReadersMade + engine.descriptionReadersMade, 0) << location;
  }
}

TEST(PackageNotifications, ReaderFailuresAnswerUnexpected) {
  struct FailureCase {
    const char* what;
    std::vector<NotificationRow> rows;
    bool failLoad;
  };
  const FailureCase cases[] = {
      {"the load fails", {{1, u"one"}}, true},
      {"an id that is not valid", {{1, u"one"}, {0, u"zero"}}, false},
      {"a message that cannot be read", {{1, u"one"}, {2, u"!"}}, false},
  };
  for (const FailureCase& c : cases) {
    PackageWithFiles p({{"snf.xml", "\\snf.xml"}});
    CTestEngineServices engine;
    engine.notificationFiles[u"C:\\Lib\\snf.xml"] = c.rows;
    engine.failLoads = c.failLoad;
    Text text(u"kept");
    EXPECT_EQ(p.package->GetNotifications(&text.bstr, kFolder, FALSE), E_UNEXPECTED) << c.what;
    EXPECT_EQ(text.Value(), u"kept") << c.what;
  }

  // Without the engine's readers nothing loads.
  PackageWithFiles p({{"snf.xml", "\\snf.xml"}});
  Text text(u"kept");
  EXPECT_EQ(p.package->GetNotifications(&text.bstr, kFolder, FALSE), E_UNEXPECTED);
  EXPECT_EQ(text.Value(), u"kept");
}

TEST(PackageNotifications, NullPointersAreRefused) {
  auto package = NewObject<IPackage2>(CLSID_CPackage);
  Text text;
  DWORD maxId = 0;
  EXPECT_EQ(package->GetNotifications(nullptr, kFolder, FALSE), E_POINTER);
  EXPECT_EQ(package->GetNotifications(&text.bstr, nullptr, FALSE), E_POINTER);
  EXPECT_EQ(package->GetNotificationsEx(&text.bstr, kFolder, FALSE, 0, nullptr), E_POINTER);
  EXPECT_EQ(package->GetNotificationsEx(nullptr, kFolder, FALSE, 0, &maxId), E_POINTER);
  EXPECT_EQ(package->GetNotificationsEx(&text.bstr, nullptr, FALSE, 0, &maxId), E_POINTER);
}

std::string AnsiTextOf(IUnknown* object) {
  object->AddRef();
  IRNativeString08Ptr native(object);
  const CMBCSString text = native.ToMBCSString();
  EXPECT_EQ(native.Result(), S_OK);
  return text.GetBuffer() ? text.GetBuffer() : "";
}

TEST(PackageDescription, AnOwnDescriptionNeverOpensTheFile) {
  PackageWithFiles p({{"sdf.xml", "\\pkg\\sdf.xml"}});
  CTestEngineServices engine;
  engine.descriptionFiles[u"C:\\Lib\\pkg\\sdf.xml"] = u"from the file";
  auto own = TextObject("own words");
  p.package->SetDescription(own.Get());
  ComPtr<IUnknown> description;
  ASSERT_EQ(p.package->GetDescriptionEx(IID_IUnknown, description.PutVoid(), kFolder), S_OK);
  EXPECT_EQ(description.Get(), own.Get());
  EXPECT_EQ(engine.descriptionReadersMade, 0);
  EXPECT_TRUE(engine.opened.empty());
}

TEST(PackageDescription, TheFileGivesANewTranslatableString) {
  PackageWithFiles p({{"sdf.xml", "\\pkg\\sdf.xml"}});
  CTestEngineServices engine;
  engine.descriptionFiles[u"C:\\Lib\\pkg\\sdf.xml"] = u"Caf\u00e9 \u4e2d";  // the second has no cp1252 form
  ComPtr<IZarnStringArray> description;
  ASSERT_EQ(p.package->GetDescriptionEx(IID_IZarnStringArray, description.PutVoid(), kFolder), S_OK);
  EXPECT_EQ(AnsiTextOf(description.Get()), "Caf\xe9 ?");
  EXPECT_EQ(engine.opened, std::vector<std::u16string>{u"C:\\Lib\\pkg\\sdf.xml"});
}

TEST(PackageDescription, FailuresAnswerUnexpected) {
  {
    PackageWithFiles p({{"readme.txt", "\\readme.txt"}});  // no description file
    CTestEngineServices engine;
    ComPtr<IUnknown> description;
    EXPECT_EQ(p.package->GetDescriptionEx(IID_IUnknown, description.PutVoid(), kFolder), E_UNEXPECTED);
  }
  for (bool failLoad : {true, false}) {
    PackageWithFiles p({{"sdf.xml", "\\sdf.xml"}});
    CTestEngineServices engine;
    engine.descriptionFiles[u"C:\\Lib\\sdf.xml"] = u"";  // loads, gives no description
    engine.failLoads = failLoad;
    ComPtr<IUnknown> description;
    EXPECT_EQ(p.package->GetDescriptionEx(IID_IUnknown, description.PutVoid(), kFolder), E_UNEXPECTED);
    EXPECT_EQ(engine.descriptionReadersMade, 1);
  }
}

}  // namespace
