#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/msi/engine/formatting.h"

namespace {

PropertyLookup From(const std::map<std::u16string, std::u16string>& values) {
  return [values](std::u16string_view name) {
    const auto it = values.find(std::u16string(name));
    return it == values.end() ? std::u16string() : it->second;
  };
}

const std::map<std::u16string, std::u16string> kProperties = {
    {u"UseOldName", u"yes"}, {u"CREATETQSHARE", u"no"}, {u"SHARE", u"VeltraVesk"}, {u"SAME", u"VeltraVesk"}};

TEST(MsiConditions, WhatHolds) {
  struct Case {
    const char16_t* condition;
    bool holds;
  } cases[] = {
      {u"", true},
      {u"   ", true},
      {u"UseOldName", true},
      {u"Missing", false},
      {u"NOT Missing", true},
      {u"not UseOldName", false},
      {u"UseOldName=\"yes\"", true},
      {u"UseOldName = \"Yes\"", false},  // with case
      {u"UseOldName<>\"yes\"", false},
      {u"Missing<>\"yes\"", true},
      {u"Missing=\"\"", true},
      {u"SHARE=SAME", true},
      {u"\"a\"=\"a\"", true},
      {u"\"\"", false},
      {u"CREATETQSHARE=\"yes\" OR UseOldName", true},
      {u"CREATETQSHARE=\"yes\" AND UseOldName", false},
      {u"NOT Missing AND CREATETQSHARE=\"no\"", true},
      {u"Missing OR SHARE AND Missing", false},  // AND binds closer than OR
      {u"(Missing OR SHARE) AND UseOldName", true},
      {u"NOT (Missing OR SHARE)", false},
      {u"NOT NOT SHARE", true},
      {u"Missing or SHARE", true},
      {u"ORANGE", false},  // a name that begins like a keyword
  };
  for (const Case& c : cases) {
    bool holds = !c.holds;
    std::string why;
    EXPECT_EQ(EvaluateCondition(c.condition, From(kProperties), &holds, &why), ERROR_SUCCESS)
        << std::string(c.condition, c.condition + std::char_traits<char16_t>::length(c.condition)) << ": " << why;
    EXPECT_EQ(holds, c.holds) << std::string(c.condition, c.condition + std::char_traits<char16_t>::length(c.condition));
  }
}

TEST(MsiConditions, WhatDoesNotParse) {
  const char16_t* cases[] = {
      u"(SHARE",   u"SHARE)",     u"SHARE =",   u"= \"x\"",   u"\"open", u"SHARE AND", u"AND SHARE",
      u"SHARE >< SAME", u"NOT",   u"SHARE SAME", u"SHARE = OR", u"1SHARE", u"a = b = c",
  };
  for (const char16_t* c : cases) {
    bool holds = false;
    std::string why;
    EXPECT_EQ(EvaluateCondition(c, From(kProperties), &holds, &why), ERROR_INVALID_DATA)
        << std::string(c, c + std::char_traits<char16_t>::length(c));
    EXPECT_FALSE(why.empty());
  }
  std::u16string deep(100, u'(');
  deep += u"SHARE" + std::u16string(100, u')');
  bool holds = false;
  EXPECT_EQ(EvaluateCondition(deep, From(kProperties), &holds), ERROR_INVALID_DATA);
}

TEST(MsiTemplates, PropertiesAndEscapes) {
  const std::map<std::u16string, std::u16string> values = {
      {u"INSTALLDIR", u"C:\\Program Files\\Veltra Tarnhold\\"}, {u"P", u"pa;ss"}};
  struct Case {
    const char16_t* text;
    const char16_t* result;
  } cases[] = {
      {u"[INSTALLDIR];[INSTALLDIR];[P]", u"C:\\Program Files\\Veltra Tarnhold\\;C:\\Program Files\\Veltra Tarnhold\\;pa;ss"},
      {u"[INSTALLDIR]Library", u"C:\\Program Files\\Veltra Tarnhold\\Library"},
      {u"[Missing]x", u"x"},
      {u"[\\[]INSTALLDIR[\\]]", u"[INSTALLDIR]"},
      {u"[not a name]", u"[not a name]"},
      {u"[", u"["},
      {u"a]b", u"a]b"},
      {u"[[P]]", u"[pa;ss]"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTemplate(c.text, From(values)), c.result);
}

TEST(MsiPropertyStrings, TheInstallerRules) {
  // The request's string, as the setup wizard writes it.
  std::vector<PropertySetting> settings;
  ASSERT_EQ(ParsePropertyString(u"INSTALLDIR=\"C:\\Program Files\\Veltra Tarnhold\\\" SHARENAME=\"VeltraVesk\" "
                                u"CREATETQSHARE=\"no\"  REINSTALL=\"ALL\" REINSTALLMODE=\"vamus\" ",
                                &settings),
            ERROR_SUCCESS);
  const std::vector<PropertySetting> expected = {{u"INSTALLDIR", u"C:\\Program Files\\Veltra Tarnhold\\"},
                                                 {u"SHARENAME", u"VeltraVesk"},
                                                 {u"CREATETQSHARE", u"no"},
                                                 {u"REINSTALL", u"ALL"},
                                                 {u"REINSTALLMODE", u"vamus"}};
  EXPECT_EQ(settings, expected);

  struct Case {
    const char16_t* text;
    DWORD result;
    std::vector<PropertySetting> settings;
  } cases[] = {
      {u"A=1 B=two", ERROR_SUCCESS, {{u"A", u"1"}, {u"B", u"two"}}},
      {u"A=\"say \"\"hi\"\"\"", ERROR_SUCCESS, {{u"A", u"say \"hi\""}}},
      {u"A= B=\"\"", ERROR_SUCCESS, {{u"A", u""}, {u"B", u""}}},
      {u"", ERROR_SUCCESS, {}},
      {u"A", ERROR_INVALID_COMMAND_LINE, {}},
      {u"A=\"open", ERROR_INVALID_COMMAND_LINE, {}},
      {u"A=\"x\"y", ERROR_INVALID_COMMAND_LINE, {}},
      {u"1A=x", ERROR_INVALID_COMMAND_LINE, {}},
      {u"=x", ERROR_INVALID_COMMAND_LINE, {}},
  };
  for (const Case& c : cases) {
    std::vector<PropertySetting> got;
    EXPECT_EQ(ParsePropertyString(c.text, &got), c.result);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(got, c.settings);
    }
  }
}

// One word of a command line, which the shell has grouped already.
TEST(MsiPropertyStrings, OneWordOfACommandLine) {
  struct Case {
    const char16_t* word;
    DWORD result;
    PropertySetting setting;
  } cases[] = {
      {u"INSTALLDIR=C:\\Program Files\\Veltra Tarnhold\\", ERROR_SUCCESS,
       {u"INSTALLDIR", u"C:\\Program Files\\Veltra Tarnhold\\"}},
      {u"A=\"q \"\"x\"\"\"", ERROR_SUCCESS, {u"A", u"q \"x\""}},
      {u"A=", ERROR_SUCCESS, {u"A", u""}},
      {u"A=b=c", ERROR_SUCCESS, {u"A", u"b=c"}},
      {u"A=\"x\" y", ERROR_INVALID_COMMAND_LINE, {}},
      {u"no equals", ERROR_INVALID_COMMAND_LINE, {}},
  };
  for (const Case& c : cases) {
    PropertySetting got;
    EXPECT_EQ(ParsePropertyArgument(c.word, &got), c.result);
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(got, c.setting);
    }
  }
}

TEST(MsiPropertyNames, PublicAndPrivate) {
  EXPECT_TRUE(IsPublicProperty(u"VESKLIBUSER1_PASSWORD"));
  EXPECT_TRUE(IsPublicProperty(u"A.B"));
  EXPECT_FALSE(IsPublicProperty(u"UseOldName"));
  EXPECT_FALSE(IsPublicProperty(u"CustomActionData"));
  EXPECT_FALSE(IsPropertyName(u""));
  EXPECT_FALSE(IsPropertyName(u"A B"));
  EXPECT_FALSE(IsPropertyName(std::u16string(73, u'A')));
  EXPECT_TRUE(IsPropertyName(std::u16string(72, u'A')));
}

}  // namespace
