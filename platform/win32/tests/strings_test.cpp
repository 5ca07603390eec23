/*
 * Checks the string tables that LoadStringA reads, which are registered per module and language
 * with Win32SetStringTable. The tables outlive a single test, so the fixture removes them after
 * each one. The tests cover the cut to the buffer, the errors for unknown or bad arguments, and
 * how tables of several languages are searched and replaced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/stringtable.h"

namespace {

// Any address serves as a module's instance handle for the table.
int g_moduleA = 0;
int g_moduleB = 0;
HINSTANCE ModuleA() { return &g_moduleA; }
HINSTANCE ModuleB() { return &g_moduleB; }

class StringTables : public ::testing::Test {
 protected:
  // The results are ignored because a test may have left a module without tables, which is
  // reported as an error.
  void TearDown() override {
    Win32RemoveStringTables(ModuleA());
    Win32RemoveStringTables(ModuleB());
  }
};

TEST_F(StringTables, TextsAreCutAtTheBufferSizeMinusOne) {
  const std::string longText(600, 'x');
  const StringTableEntry entries[] = {{46, "Opening library..."}, {7, longText.c_str()}, {8, ""}};
  ASSERT_EQ(Win32SetStringTable(ModuleA(), 2057, entries, 3), NO_ERROR);
  struct Case {
    UINT id;
    int size;
    int answer;
    std::string text;
  };
  // The answer leaves out the NUL. Text 46 has 18 characters, so a size of 19 holds it whole, 18
  // cuts it to 17 and 1 leaves room for the NUL alone.
  const Case cases[] = {
      {46, 512, 18, "Opening library..."},
      {46, 19, 18, "Opening library..."},
      {46, 18, 17, "Opening library.."},
      {46, 1, 0, ""},
      {7, 512, 511, std::string(511, 'x')},
      {8, 512, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[600];
    // No NUL is left in the buffer, so the one that ends the text must come from the call.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadStringA(ModuleA(), c.id, buffer, c.size), c.answer) << c.id << " " << c.size;
    EXPECT_EQ(std::string(buffer), c.text) << c.id << " " << c.size;
  }
}

TEST_F(StringTables, UnknownModulesAndIdsFindNothing) {
  const StringTableEntry entries[] = {{1, "one"}};
  ASSERT_EQ(Win32SetStringTable(ModuleA(), 2057, entries, 1), NO_ERROR);
  // Holds text beforehand so that the check below proves a failed lookup empties the buffer.
  char buffer[16] = "junk";
  SetLastError(0);
  EXPECT_EQ(LoadStringA(ModuleB(), 1, buffer, sizeof buffer), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(LoadStringA(ModuleA(), 2, buffer, sizeof buffer), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadStringA(ModuleA(), 1, nullptr, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadStringA(ModuleA(), 1, buffer, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_EQ(Win32RemoveStringTables(ModuleA()), NO_ERROR);
  // A second removal finds nothing, which shows that the first took all the module's tables.
  EXPECT_EQ(Win32RemoveStringTables(ModuleA()), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadStringA(ModuleA(), 1, buffer, sizeof buffer), 0);
}

TEST_F(StringTables, TablesAreCopiedCheckedAndReplacedPerLanguage) {
  std::string text = "first";
  const StringTableEntry first[] = {{5, text.c_str()}};
  ASSERT_EQ(Win32SetStringTable(ModuleA(), 2057, first, 1), NO_ERROR);
  // Of the same length as "first", so it overwrites the characters that the entry points to.
  text = "XXXXX";  // the layer holds its own copy
  char buffer[16];
  EXPECT_EQ(LoadStringA(ModuleA(), 5, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "first");

  // A second language is searched after the first; the same language again
  // replaces its table.
  const StringTableEntry other[] = {{5, "autre"}, {6, "six"}};
  ASSERT_EQ(Win32SetStringTable(ModuleA(), 1036, other, 2), NO_ERROR);
  // Text 5 is in both tables and the earlier one wins; text 6 is only in the second, so the search
  // must go on past the first.
  EXPECT_EQ(LoadStringA(ModuleA(), 5, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "first");
  EXPECT_EQ(LoadStringA(ModuleA(), 6, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "six");
  const StringTableEntry replaced[] = {{9, "nine"}};
  ASSERT_EQ(Win32SetStringTable(ModuleA(), 2057, replaced, 1), NO_ERROR);
  // The new table for 2057 takes the place of the whole old one and has no text 5, so the search
  // now reaches "autre" in 1036.
  EXPECT_EQ(LoadStringA(ModuleA(), 5, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "autre");

  // A repeated id or a null text makes the whole call fail, and the last check shows that no part
  // of such a table was stored.
  const StringTableEntry twice[] = {{1, "a"}, {1, "b"}};
  const StringTableEntry noText[] = {{1, nullptr}};
  EXPECT_EQ(Win32SetStringTable(ModuleB(), 2057, twice, 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Win32SetStringTable(ModuleB(), 2057, noText, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Win32SetStringTable(nullptr, 2057, first, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Win32SetStringTable(ModuleB(), 2057, nullptr, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Win32RemoveStringTables(ModuleB()), ERROR_RESOURCE_NAME_NOT_FOUND);  // nothing was kept
}

}  // namespace
