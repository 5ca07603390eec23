// The readers of the package XML files as the index objects use them: the
// notification reader in package and global mode, the description reader,
// and the look-ups of their base.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/report/notificationreader.h"
#include "engine/tasks/lumettasks.h"
#include "platform/nls/nls.h"
#include "platform/root/testing/fresh_root.h"

namespace {

std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  EXPECT_TRUE(Utf8ToUtf16(utf8, &out));
  return out;
}

std::u16string FixturePath(const char* name) { return Wide(std::string(ENGINE_XML_FIXTURES) + "/" + name); }

class XmlReaders : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_TRUE(EngineErrorStack().AttachThread());
  }
  void TearDown() override {
    EngineErrorStack().DetachThread();
    FreshRootTest::TearDown();
  }

  // A file of the test's own, with that content.
  std::u16string Write(const std::string& name, const std::string& content) {
    const std::string path = Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return Wide(path);
  }

  // A global notification file of one message with these attributes and
  // children.
  std::u16string OneMessage(const std::string& attributes, const std::string& children) {
    return Write("one.xml", "<N><Message " + attributes + ">" + children + "</Message></N>");
  }

  static std::vector<std::u16string> Walk(CNotificationReader& reader) {
    std::vector<std::u16string> texts;
    while (reader.NextMessage()) {
      NotificationMessage message;
      EXPECT_TRUE(reader.ReadMessageForLanguage(&message, u"en"));
      texts.push_back(message.text);
    }
    return texts;
  }
};

// ---- The notification file -------------------------------------------------------

TEST_F(XmlReaders, APackageFileGivesItsMessagesInOrder) {
  CNotificationReader reader(0);
  ASSERT_TRUE(reader.Load(FixturePath("snf.xml").c_str()));
  ASSERT_TRUE(reader.NextMessage());
  DWORD id = 0;
  EXPECT_TRUE(reader.GetMessageId(&id));
  EXPECT_EQ(id, 3u);
  NotificationMessage message;
  ASSERT_TRUE(reader.ReadMessageForLanguage(&message, u"de"));
  EXPECT_EQ(message.number, 3u);
  EXPECT_EQ(message.issuedAt, u"2002-01-15");
  EXPECT_EQ(message.text, u"drei");
  ASSERT_TRUE(reader.NextMessage());
  ASSERT_TRUE(reader.ReadMessageForLanguage(&message, nullptr));  // "en" when none is given
  EXPECT_EQ(message.number, 6u);
  EXPECT_EQ(message.text, u"six\nsecond line");
  std::u16string line;
  ASSERT_TRUE(reader.FormatText(&message, &line));
  EXPECT_EQ(line, u"    2002-02-01: six\r\nsecond line");
  // The end: the cursor stays, but no message is current any more.
  EXPECT_FALSE(reader.NextMessage());
  EXPECT_FALSE(reader.NextMessage());
  EXPECT_FALSE(reader.GetMessageId(&id));
  EXPECT_FALSE(reader.ReadMessageForLanguage(&message, u"en"));
  EXPECT_EQ(message.number, 6u);  // untouched
}

TEST_F(XmlReaders, ACommentAfterTheSecondMessageEndsTheWalkThere) {
  CNotificationReader reader(0);
  ASSERT_TRUE(reader.Load(FixturePath("snf_comment_between.xml").c_str()));
  EXPECT_EQ(Walk(reader), (std::vector<std::u16string>{u"one", u"two"}));
}

TEST_F(XmlReaders, ProductNotFirstFailsInPackageModeAndEndsTheWalkInGlobalMode) {
  CNotificationReader package(0);
  EXPECT_FALSE(package.Load(FixturePath("snf_product_second.xml").c_str()));
  EXPECT_FALSE(package.NextMessage());
  // In global mode "Product" is a child that is not a "Message".
  CNotificationReader global(1);
  ASSERT_TRUE(global.Load(FixturePath("snf.xml").c_str()));
  EXPECT_FALSE(global.NextMessage());
  DWORD id = 0;
  EXPECT_FALSE(global.GetMessageId(&id));
  // The global file itself.
  CNotificationReader globalFile(1);
  ASSERT_TRUE(globalFile.Load(FixturePath("sgnf.xml").c_str()));
  EXPECT_EQ(Walk(globalFile), (std::vector<std::u16string>{u"global three", u"global six", u"global seven"}));
}

TEST_F(XmlReaders, FilesThatDoNotLoadGiveFalseAndNoRecord) {
  const struct {
    const char* file;
    BYTE mode;
  } kRefused[] = {
      {"malformed.xml", 0}, {"malformed.xml", 1},     {"snf_doctype.xml", 0},
      {"snf_no_uuid.xml", 0}, {"no_such_file.xml", 0},
  };
  for (const auto& c : kRefused) {
    CNotificationReader reader(c.mode);
    EXPECT_FALSE(reader.Load(FixturePath(c.file).c_str())) << c.file;
    EXPECT_FALSE(reader.NextMessage()) << c.file;
  }
  CDescriptionReader description;
  EXPECT_FALSE(description.Load(FixturePath("malformed.xml").c_str()));
  std::u16string text;
  EXPECT_FALSE(description.GetDescription(&text));
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

TEST_F(XmlReaders, TheIdIsReadFromItsSecondCharacter) {
  const struct {
    const char* attribute;  // the message's ID attribute, or none
    bool valid;
    DWORD id;
  } kIds[] = {
      {"ID=\"M42\"", true, 42},
      {"ID=\"42\"", true, 2},
      {"ID=\"M0\"", false, 0},
      {"ID=\"M4294967295\"", false, 0xFFFFFFFFu},
      {"", false, 0},
      {"ID=\"M\"", false, 0},
      {"ID=\"M 17x\"", true, 17},                  // white space first, stops at the x
      {"ID=\"M+8\"", true, 8},
      {"ID=\"M-1\"", false, 0xFFFFFFFFu},          // negated as unsigned
      {"ID=\"M99999999999\"", false, 0xFFFFFFFFu}, // an overflow
      {"ID=\"M4294967294\"", true, 0xFFFFFFFEu},
  };
  for (const auto& c : kIds) {
    SCOPED_TRACE(c.attribute);
    CNotificationReader reader(1);
    ASSERT_TRUE(reader.Load(OneMessage(c.attribute, "").c_str()));
    ASSERT_TRUE(reader.NextMessage());
    DWORD id = 12345;
    EXPECT_EQ(reader.GetMessageId(&id), c.valid);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(XmlReaders, TheTextIsChosenByLanguage) {
  const struct {
    std::vector<std::pair<const char*, const char*>> texts;  // xml:lang (null: none), text
    const char16_t* wanted;
    const char16_t* chosen;  // null: none is chosen
  } kCases[] = {
      {{{"de-CH", "Swiss"}, {"de", "German"}, {"en", "English"}}, u"de-AT", u"German"},
      {{{"de-CH", "Swiss"}, {"de", "German"}, {"en", "English"}}, u"fr", u"English"},
      {{{"en-US", "zeta"}, {"en-GB", "alpha"}}, u"fr", u"alpha"},
      {{{"en-US", "ab"}, {"en-GB", "a"}}, u"fr", u"a"},  // shorter first on a common prefix
      {{{"de-CH", "Swiss"}, {"de-AT", "Austrian"}}, u"de-AT", u"Austrian"},
      {{{"de-CH", "Swiss"}, {"en", "English"}}, u"de", u"Swiss"},
      {{{"DE", "upper"}, {"EN", "upper en"}}, u"de", nullptr},  // compared with case
      {{{nullptr, "no language"}}, u"en", nullptr},
  };
  for (const auto& c : kCases) {
    std::string children;
    for (const auto& [language, text] : c.texts)
      children += std::string("<text") + (language ? std::string(" xml:lang=\"") + language + "\"" : "") + ">" +
                  text + "</text>";
    SCOPED_TRACE(children);
    CNotificationReader reader(1);
    ASSERT_TRUE(reader.Load(OneMessage("ID=\"M5\" IssuedAt=\"today\" Urgent=\"0\"", children).c_str()));
    ASSERT_TRUE(reader.NextMessage());
    NotificationMessage message;
    EXPECT_EQ(reader.ReadMessageForLanguage(&message, c.wanted), c.chosen != nullptr);
    EXPECT_EQ(message.text, c.chosen ? c.chosen : u"");
    EXPECT_EQ(message.number, c.chosen ? 5u : 0u);  // no text, no number
    EXPECT_EQ(message.issuedAt, u"today");
  }
}

TEST_F(XmlReaders, AMessageWithoutItsAttributesIsNotRead) {
  for (const char* attributes : {"ID=\"M5\" Urgent=\"0\"", "ID=\"M5\" IssuedAt=\"today\"", "IssuedAt=\"t\" Urgent=\"0\""}) {
    SCOPED_TRACE(attributes);
    CNotificationReader reader(1);
    ASSERT_TRUE(reader.Load(OneMessage(attributes, "<text xml:lang=\"en\">x</text>").c_str()));
    ASSERT_TRUE(reader.NextMessage());
    NotificationMessage message;
    message.number = 99;
    message.text = u"untouched";
    EXPECT_FALSE(reader.ReadMessageForLanguage(&message, u"en"));
    EXPECT_EQ(message.number, 99u);
    EXPECT_EQ(message.text, u"untouched");
  }
}

TEST_F(XmlReaders, FormatTextPutsACarriageReturnBeforeEveryLineFeed) {
  CNotificationReader reader(0);
  const struct {
    const char16_t* text;
    const char16_t* line;
  } kCases[] = {
      {u"a\nb", u"    2002-02-01: a\r\nb"},
      {u"a\r\nb", u"    2002-02-01: a\r\r\nb"},
      {u"\n\n", u"    2002-02-01: \r\n\r\n"},
  };
  for (const auto& c : kCases) {
    NotificationMessage message;
    message.number = 1;
    message.issuedAt = u"2002-02-01";
    message.text = c.text;
    std::u16string line = u"kept:";
    ASSERT_TRUE(reader.FormatText(&message, &line));
    EXPECT_EQ(line, std::u16string(u"kept:") + c.line);
  }
  NotificationMessage invalid;
  invalid.issuedAt = u"2002-02-01";
  std::u16string line;
  EXPECT_FALSE(reader.FormatText(&invalid, &line));
  EXPECT_TRUE(line.empty());
}

// ---- The description file ----------------------------------------------------------

TEST_F(XmlReaders, TheDescriptionIsTheSixthChildsEnglishText) {
  const struct {
    const char* file;
    bool found;
    const char16_t* text;
  } kCases[] = {
      {"sdf.xml", true, u"The description"},
      {"sdf_default_only.xml", true, u"the default text"},
      {"sdf_description_at_4.xml", false, u""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    CDescriptionReader reader;
    ASSERT_TRUE(reader.Load(FixturePath(c.file).c_str()));
    std::u16string text;
    EXPECT_EQ(reader.GetDescription(&text), c.found);
    EXPECT_EQ(text, c.text);
  }
  // Without "Product" first the file does not load.
  CDescriptionReader notADescription;
  EXPECT_FALSE(notADescription.Load(FixturePath("snf_product_second.xml").c_str()));
}

}  // namespace
