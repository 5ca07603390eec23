#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/win32.h"

namespace {

constexpr DWORD kSystemText = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;

std::string SystemText(DWORD code, DWORD language = LANG_NEUTRAL_DEFAULT) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(kSystemText, nullptr, code, language, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : "<none>";
  LocalFree(text);
  return out;
}

TEST(Win32Messages, SystemTexts) {
  struct Case {
    DWORD code;
    const char* text;
  } cases[] = {
      {0, "The operation completed successfully.\r\n"},
      {5, "Access is denied.\r\n"},
      {53, "The network path was not found.\r\n"},
      {67, "The network name cannot be found.\r\n"},
      {86, "The specified network password is not correct.\r\n"},
      {1114, "A dynamic link library (DLL) initialization routine failed.\r\n"},
      {1208, "An extended error has occurred.\r\n"},
      {1219,
       "Multiple connections to a server or shared resource by the same user, using more than one user name, are "
       "not allowed. Disconnect all previous connections to the server or shared resource and try again.\r\n"},
      {1326, "The user name or password is incorrect.\r\n"},
      {2250, "The network connection could not be found.\r\n"},
      {0x8007052E, "The user name or password is incorrect.\r\n"},  // the HRESULT of a Win32 code
  };
  for (const Case& c : cases) EXPECT_EQ(SystemText(c.code), c.text) << c.code;
  EXPECT_EQ(SystemText(5, 0), "Access is denied.\r\n");
  EXPECT_EQ(SystemText(5, 0x409), "Access is denied.\r\n");
}

TEST(Win32Messages, Failures) {
  char* text = nullptr;
  for (const DWORD code : {7u, 99999u, 0x80040005u, 0x8004845Au}) {
    EXPECT_EQ(FormatMessageA(kSystemText, nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u) << code;
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(FormatMessageA(kSystemText, nullptr, 5, 0x407, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 5, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The program holds no message table: the system's text is found after it.
  EXPECT_EQ(FormatMessageA(kSystemText | FORMAT_MESSAGE_FROM_HMODULE, nullptr, 5, 0, reinterpret_cast<LPSTR>(&text),
                           0, nullptr),
            19u);
  LocalFree(text);
  text = nullptr;
  EXPECT_EQ(FormatMessageA(kSystemText, nullptr, 5, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(text, nullptr);
}

TEST(Win32Messages, IntoTheCallersBuffer) {
  char buffer[20];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  ASSERT_EQ(FormatMessageA(flags, nullptr, 5, 0, buffer, sizeof buffer, nullptr), 19u);
  EXPECT_STREQ(buffer, "Access is denied.\r\n");
  EXPECT_EQ(FormatMessageA(flags, nullptr, 5, 0, buffer, 19, nullptr), 0u);  // no room for the NUL
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// The counted inserts with their printf forms, as the console's texts use
// them: numbers of 32 bits unless asked wider, zero and negative numbers
// included, a null text shown as written.
TEST(Win32Messages, CountedInsertsWithNumberForms) {
  struct Row {
    const char* text;
    std::vector<DWORD_PTR> values;
    const char* formatted;
  } rows[] = {
      {"%1 (%2!ld!)", {DWORD_PTR("New CID"), 2}, "New CID (2)"},
      {"%1!ld!", {0}, "0"},
      {"%1!ld!", {0xFFFFFFFFu}, "-1"},
      {"Error 0x%1!X! occured", {0x80070005u}, "Error 0x80070005 occured"},
      {"0x%1!x!", {0x8004010Fu}, "0x8004010f"},
      {"%1!02ld!:%2!02ld!", {3, 7}, "03:07"},
      {"%1!08x!", {0xBEEF}, "0000beef"},
      {"%1!u!", {0xFFFFFFFFu}, "4294967295"},
      {"%1!I64u!", {~DWORD_PTR(0)}, "18446744073709551615"},
      {"%1!-4s!|", {DWORD_PTR("ab")}, "ab  |"},
      {"%1!s! and %1", {DWORD_PTR("twice")}, "twice and twice"},
      {"%1!s!", {0}, "%1!s!"},      // a null text
      {"%1 %2!ld!", {DWORD_PTR("one")}, "one %2!ld!"},  // not given
      {"%1!c!", {'A'}, "A"},
  };
  for (const Row& row : rows) {
    const FormatMessageArguments arguments{row.values.data(), DWORD(row.values.size())};
    char buffer[128];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                       FORMAT_MESSAGE_COUNTED_ARGUMENTS,
                                   row.text, 0, 0, buffer, sizeof buffer,
                                   reinterpret_cast<va_list*>(const_cast<FormatMessageArguments*>(&arguments)));
    ASSERT_NE(n, 0u) << row.text;
    EXPECT_EQ(std::string(buffer, n), row.formatted) << row.text;
  }
  // Forms that are no conversion of this layer.
  for (const char* text : {"%1!*d!", "%1!ls!", "%1!q!", "%1!99999d!", "%1!ld x!"}) {
    const DWORD_PTR value = 5;
    const FormatMessageArguments arguments{&value, 1};
    char buffer[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                 FORMAT_MESSAGE_COUNTED_ARGUMENTS,
                             text, 0, 0, buffer, sizeof buffer,
                             reinterpret_cast<va_list*>(const_cast<FormatMessageArguments*>(&arguments))),
              0u)
        << text;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << text;
  }
}

TEST(Win32Strings, IsBadStringPtrIsANullCheck) {
  EXPECT_TRUE(IsBadStringPtrA(nullptr, UINTPTR_MAX));
  EXPECT_FALSE(IsBadStringPtrA("", UINTPTR_MAX));
  EXPECT_FALSE(IsBadStringPtrA("text", 2));
  EXPECT_FALSE(IsBadStringPtrA(nullptr, 0));  // nothing to read
}

// Number inserts mixed with texts in a counted array: a 0 is a number like
// any other, and a text insert is copied, never read as a template. Without
// the count the inserts are texts, and a number form is refused.
std::string FromCounted(const char* text, std::vector<DWORD_PTR> inserts, DWORD extra = FORMAT_MESSAGE_COUNTED_ARGUMENTS) {
  const FormatMessageArguments counted{inserts.data(), DWORD(inserts.size())};
  const void* arguments = extra & FORMAT_MESSAGE_COUNTED_ARGUMENTS ? static_cast<const void*>(&counted)
                                                                    : static_cast<const void*>(inserts.data());
  char* out = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | extra, text, 0, 0,
      reinterpret_cast<LPSTR>(&out), 0, reinterpret_cast<va_list*>(const_cast<void*>(arguments)));
  std::string formatted = n ? std::string(out, n) : "<error " + std::to_string(GetLastError()) + ">";
  LocalFree(out);
  return formatted;
}

DWORD_PTR Number(LONG value) { return DWORD_PTR(DWORD(value)); }
DWORD_PTR Text(const char* value) { return reinterpret_cast<DWORD_PTR>(value); }

TEST(Win32Messages, NumbersAndTextsMixInACountedArray) {
  const struct {
    const char* text;
    std::vector<DWORD_PTR> inserts;
    const char* formatted;
  } rows[] = {
      {"%1!ld! and %2", {Number(0), Text("text")}, "0 and text"},
      {"%1!lu! %1!lX! %1!08lx!", {Number(-1)}, "4294967295 FFFFFFFF ffffffff"},
      {"[%1!-4ld!] [%1!+ld!] [%1!.3ld!]", {Number(7)}, "[7   ] [+7] [007]"},
      {"<%1 type='%2!ld!' value='%3'/>",
       {Text("Entry"), Number(11), Text("%1!ld!")},
       "<Entry type='11' value='%1!ld!'/>"},
      {"%2!ld! before %1", {Text("one"), Number(2)}, "2 before one"},
  };
  for (const auto& row : rows) EXPECT_EQ(FromCounted(row.text, row.inserts), row.formatted) << row.text;
  EXPECT_EQ(FromCounted("%1!ld!", {Number(1), 0}, 0), "<error 87>");
}

}  // namespace
