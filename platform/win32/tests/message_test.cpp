#include <gtest/gtest.h>

#include <cstdarg>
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

TEST(Win32Strings, IsBadStringPtrIsANullCheck) {
  EXPECT_TRUE(IsBadStringPtrA(nullptr, UINTPTR_MAX));
  EXPECT_FALSE(IsBadStringPtrA("", UINTPTR_MAX));
  EXPECT_FALSE(IsBadStringPtrA("text", 2));
  EXPECT_FALSE(IsBadStringPtrA(nullptr, 0));  // nothing to read
}

// Number inserts: their printf forms, mixed with texts in an argument array
// and in a va_list, and a 0 that does not end the inserts.
std::string FromArray(const char* text, std::vector<DWORD_PTR> inserts) {
  char* out = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, text,
                     0, 0, reinterpret_cast<LPSTR>(&out), 0, reinterpret_cast<va_list*>(inserts.data()));
  std::string formatted = n ? std::string(out, n) : "<error " + std::to_string(GetLastError()) + ">";
  LocalFree(out);
  return formatted;
}

std::string FromList(const char* text, ...) {
  va_list list;
  va_start(list, text);
  char* out = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING, text, 0, 0,
                                 reinterpret_cast<LPSTR>(&out), 0, &list);
  va_end(list);
  std::string formatted = n ? std::string(out, n) : "<error " + std::to_string(GetLastError()) + ">";
  LocalFree(out);
  return formatted;
}

DWORD_PTR Number(LONG value) { return DWORD_PTR(DWORD(value)); }
DWORD_PTR Text(const char* value) { return reinterpret_cast<DWORD_PTR>(value); }

TEST(Win32Messages, NumberInsertsInTheirPrintfForms) {
  const struct {
    const char* text;
    std::vector<DWORD_PTR> inserts;
    const char* formatted;
  } rows[] = {
      {"%1!ld!", {Number(-1)}, "-1"},
      {"%1!02ld!:%2!02ld!", {Number(5), Number(30)}, "05:30"},
      {"%1!02ld!", {Number(123)}, "123"},
      {"%1!ld! and %2", {Number(0), Text("text")}, "0 and text"},  // 0 is a number, no end
      {"%1!lu! %1!lX! %1!08lx!", {Number(-1)}, "4294967295 FFFFFFFF ffffffff"},
      {"[%1!-4ld!] [%1!+ld!] [%1!.3ld!]", {Number(7)}, "[7   ] [+7] [007]"},
      {"<%1 type='%2!ld!' value='%3'/>",
       {Text("Entry"), Number(11), Text("%1!ld!")},
       "<Entry type='11' value='%1!ld!'/>"},
      {"%2!ld! before %1", {Text("one"), Number(2)}, "2 before one"},
  };
  for (const auto& row : rows) EXPECT_EQ(FromArray(row.text, row.inserts), row.formatted) << row.text;
  EXPECT_EQ(FromList("%1 %2!ld! %3!02lu!", "a", LONG(-12), ULONG(4)), "a -12 04");
  // A text and a number cannot share an insert, and forms beyond these are unknown.
  for (const char* text : {"%1 %1!ld!", "%1!d!", "%1!lf!", "%1!123ld!", "%1!lld!", "%1!l!"})
    EXPECT_EQ(FromArray(text, {Number(1), 0}), "<error 87>") << text;
}

}  // namespace
