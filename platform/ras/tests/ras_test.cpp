// The platform's "RasApi32.dll", reached as callers reach it: by name
// through the module table.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ras/ras.h"
#include "platform/win32/libloader.h"

namespace {

// The cast is unchecked: F must match the real signature. A missing export gives a null pointer,
// which the ASSERT_TRUE below catches before any call.
template <typename F>
F Entry(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

TEST(Ras, TheBuiltInModuleHasNoEntryNoConnectionAndDialsNothing) {
  const HMODULE module = LoadLibraryA("RasApi32.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  // This second load is balanced by the FreeLibrary right after it; the first one keeps the module
  // loaded until the end of the test.
  EXPECT_EQ(LoadLibraryA("RASAPI32"), module);  // the same module, by any case
  EXPECT_TRUE(FreeLibrary(module));

  auto validate = Entry<RasValidateEntryNameAFunction>(module, "RasValidateEntryNameA");
  auto properties = Entry<RasGetEntryPropertiesAFunction>(module, "RasGetEntryPropertiesA");
  auto params = Entry<RasGetEntryDialParamsAFunction>(module, "RasGetEntryDialParamsA");
  auto enumerate = Entry<RasEnumConnectionsAFunction>(module, "RasEnumConnectionsA");
  auto dial = Entry<RasDialAFunction>(module, "RasDialA");
  auto hangUp = Entry<RasHangUpAFunction>(module, "RasHangUpA");
  ASSERT_TRUE(validate && properties && params && enumerate && dial && hangUp);

  for (const char* name : {"Office", "", "x"}) EXPECT_EQ(validate(nullptr, name), 0u) << name;

  RASENTRYA entry{};
  entry.dwSize = kRasEntrySize;
  DWORD entrySize = sizeof entry;
  EXPECT_EQ(properties(nullptr, "Office", &entry, &entrySize, nullptr, nullptr), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);

  RASDIALPARAMSA dialParams{};
  dialParams.dwSize = kRasDialParamsSize;
  std::strcpy(dialParams.szEntryName, "Office");
  // Starts as TRUE so that the check proves the call cleared it. The count of 7 and the non-null
  // handle further down serve the same end.
  BOOL saved = TRUE;
  EXPECT_EQ(params(nullptr, &dialParams, &saved), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  EXPECT_FALSE(saved);

  RASCONNA connection{};
  connection.dwSize = kRasConnSize;
  DWORD bytes = sizeof connection;
  DWORD count = 7;
  EXPECT_EQ(enumerate(&connection, &bytes, &count), 0u);
  EXPECT_EQ(count, 0u);
  // With no room announced, dwSize is not looked at and the call still succeeds.
  bytes = 0;
  count = 7;
  EXPECT_EQ(enumerate(&connection, &bytes, &count), 0u);  // nothing to list needs no room
  EXPECT_EQ(count, 0u);
  // A wrong record size is refused only when *bytes covers the size member, so `bytes` is set back
  // to the full size first.
  connection.dwSize = 12;
  bytes = sizeof connection;
  EXPECT_EQ(enumerate(&connection, &bytes, &count), ERROR_INVALID_SIZE);

  // Any non-null value will do, as the handle is only overwritten and never followed.
  HRASCONN handle = reinterpret_cast<HRASCONN>(&connection);
  EXPECT_EQ(dial(nullptr, nullptr, &dialParams, 0, nullptr, &handle), ERROR_CANNOT_FIND_PHONEBOOK_ENTRY);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(hangUp(nullptr), 0u);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
