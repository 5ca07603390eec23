#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msi/session.h"

namespace {

// A session with its handle, closed at the end of the test.
class Installation {
 public:
  explicit Installation(bool deferred = false) : session(deferred), handle(MsiOpenSession(&session)) {}
  ~Installation() { MsiCloseSession(handle); }
  MsiSession session;
  MSIHANDLE handle;
};

// The size rules of a property read, each with the buffer's room, what the
// call answers, the size it gives back and the text left in the buffer.
TEST(MsiProperties, TheSizeRulesOfARead) {
  Installation install;
  install.session.Set(u"DATA", u"abc");
  struct Case {
    const char* what;
    const char16_t* name;
    DWORD room;
    UINT result;
    DWORD size;
    std::u16string buffer;
  } cases[] = {
      {"size query of a value", u"DATA", 0, ERROR_MORE_DATA, 3, u"?"},
      {"size query of an empty value", u"EMPTY", 0, ERROR_SUCCESS, 0, u"?"},
      {"room for the text but not its NUL", u"DATA", 3, ERROR_MORE_DATA, 3, u"ab"},
      {"room for the text and its NUL", u"DATA", 4, ERROR_SUCCESS, 3, u"abc"},
      {"more room", u"DATA", 10, ERROR_SUCCESS, 3, u"abc"},
      {"an empty value with room", u"EMPTY", 5, ERROR_SUCCESS, 0, u""},
      {"room for one", u"DATA", 1, ERROR_MORE_DATA, 3, u""},
  };
  for (const Case& c : cases) {
    WCHAR buffer[16] = {u'?', 0};
    DWORD size = c.room;
    EXPECT_EQ(MsiGetPropertyW(install.handle, c.name, buffer, &size), c.result) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_EQ(std::u16string(buffer), c.buffer) << c.what;
  }
  DWORD size = 99;
  EXPECT_EQ(MsiGetPropertyW(install.handle, u"DATA", nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  WCHAR buffer[4];
  EXPECT_EQ(MsiGetPropertyW(install.handle, u"DATA", buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiGetPropertyW(install.handle, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiGetPropertyW(install.handle + 1000, u"DATA", buffer, &size), ERROR_INVALID_HANDLE);
}

TEST(MsiProperties, SetReplaceAndRemove) {
  Installation install;
  EXPECT_EQ(MsiSetPropertyW(install.handle, u"Name", u"one"), ERROR_SUCCESS);
  EXPECT_EQ(install.session.Get(u"Name"), u"one");
  EXPECT_EQ(MsiSetPropertyW(install.handle, u"Name", u"two"), ERROR_SUCCESS);
  EXPECT_EQ(install.session.Get(u"Name"), u"two");
  EXPECT_FALSE(install.session.Has(u"NAME"));  // names keep their case
  EXPECT_EQ(MsiSetPropertyW(install.handle, u"Name", u""), ERROR_SUCCESS);
  EXPECT_FALSE(install.session.Has(u"Name"));
  EXPECT_EQ(MsiSetPropertyW(install.handle, u"Name", u"three"), ERROR_SUCCESS);
  EXPECT_EQ(MsiSetPropertyW(install.handle, u"Name", nullptr), ERROR_SUCCESS);
  EXPECT_FALSE(install.session.Has(u"Name"));
  EXPECT_EQ(MsiSetPropertyW(install.handle, u"", u"x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiSetPropertyW(install.handle, nullptr, u"x"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiSetPropertyW(0, u"Name", u"x"), ERROR_INVALID_HANDLE);

  // A deferred action reads its data and sets nothing.
  Installation deferred(true);
  deferred.session.Set(u"CustomActionData", u"a;b");
  EXPECT_EQ(MsiSetPropertyW(deferred.handle, u"Name", u"x"), ERROR_FUNCTION_FAILED);
  WCHAR buffer[8];
  DWORD size = 8;
  EXPECT_EQ(MsiGetPropertyW(deferred.handle, u"CustomActionData", buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"a;b");
}

TEST(MsiRecords, FieldsAndTheirBounds) {
  const MSIHANDLE record = MsiCreateRecord(2);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(MsiRecordGetFieldCount(record), 2u);
  EXPECT_EQ(MsiRecordSetInteger(record, 1, 2), ERROR_SUCCESS);
  EXPECT_EQ(MsiRecordSetStringW(record, 2, u"text"), ERROR_SUCCESS);
  EXPECT_EQ(MsiRecordSetStringW(record, 3, u"past the last"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiRecordSetInteger(record, 3, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiRecordGetInteger(record, 1), 2);
  EXPECT_EQ(MsiRecordGetInteger(record, 2), MSI_NULL_INTEGER);
  EXPECT_EQ(MsiRecordGetInteger(record, 0), MSI_NULL_INTEGER);
  WCHAR buffer[8];
  DWORD size = 8;
  EXPECT_EQ(MsiRecordGetStringW(record, 1, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"2");
  size = 8;
  EXPECT_EQ(MsiRecordGetStringW(record, 2, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"text");
  size = 0;
  EXPECT_EQ(MsiRecordGetStringW(record, 0, buffer, &size), ERROR_SUCCESS);  // null: empty
  EXPECT_EQ(MsiRecordSetStringW(record, 2, nullptr), ERROR_SUCCESS);
  size = 8;
  EXPECT_EQ(MsiRecordGetStringW(record, 2, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(MsiCloseHandle(record), ERROR_SUCCESS);
  EXPECT_EQ(MsiCloseHandle(record), ERROR_INVALID_HANDLE);
  EXPECT_EQ(MsiRecordSetInteger(record, 1, 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(MsiRecordGetFieldCount(record), UINT(-1));
  EXPECT_EQ(MsiCreateRecord(kMsiRecordFieldLimit + 1), 0u);
  EXPECT_EQ(MsiCloseHandle(0), ERROR_SUCCESS);
}

// The kinds of message the installer keeps, with their fields; an
// installation handle is no record, and a record no installation.
TEST(MsiMessages, KeptWithTheirFields) {
  Installation install;
  struct Case {
    DWORD type;
    int answer;
    bool kept;
  } cases[] = {
      {INSTALLMESSAGE_ERROR, IDOK, true},
      {INSTALLMESSAGE_WARNING | 0x30, IDOK, true},  // with an icon flag
      {INSTALLMESSAGE_COMMONDATA, IDOK, true},
      {INSTALLMESSAGE_INFO, IDOK, true},
      {INSTALLMESSAGE_PROGRESS, 0, false},
      {INSTALLMESSAGE_ACTIONSTART, 0, false},
  };
  for (const Case& c : cases) {
    const MSIHANDLE record = MsiCreateRecord(3);
    MsiRecordSetStringW(record, 1, u"text");
    MsiRecordSetInteger(record, 2, 7);
    EXPECT_EQ(MsiProcessMessage(install.handle, INSTALLMESSAGE(c.type), record), c.answer) << c.type;
    const std::vector<MsiMessage> taken = install.session.TakeMessages();
    ASSERT_EQ(taken.size(), c.kept ? 1u : 0u) << c.type;
    if (c.kept) {
      EXPECT_EQ(taken[0].type, c.type);
      ASSERT_EQ(taken[0].fields.size(), 4u);
      EXPECT_EQ(taken[0].Text(1), u"text");
      EXPECT_EQ(taken[0].Text(2), u"7");
      EXPECT_EQ(taken[0].fields[3].kind, MsiField::Kind::Null);
      EXPECT_EQ(taken[0].Text(9), u"");
    }
    MsiCloseHandle(record);
  }
  const MSIHANDLE record = MsiCreateRecord(1);
  EXPECT_EQ(MsiProcessMessage(record, INSTALLMESSAGE_ERROR, record), -1);
  EXPECT_EQ(MsiProcessMessage(install.handle, INSTALLMESSAGE_ERROR, install.handle), -1);
  EXPECT_EQ(MsiRecordSetInteger(install.handle, 1, 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(MsiCloseHandle(install.handle), ERROR_INVALID_HANDLE_STATE);
  MsiCloseHandle(record);
  EXPECT_TRUE(install.session.messages().empty());
}

// What an action leaves open is found, and closed, when it returns; the
// installation's own handle is not the action's.
TEST(MsiHandles, WhatAnActionLeavesOpenIsReported) {
  const size_t before = MsiOpenHandleCount();
  const MSIHANDLE older = MsiCreateRecord(0);
  const MSIHANDLE mark = MsiHandleMark();
  Installation install;
  const MSIHANDLE closed = MsiCreateRecord(1);
  const MSIHANDLE left1 = MsiCreateRecord(1);
  const MSIHANDLE left2 = MsiCreateRecord(2);
  MsiCloseHandle(closed);
  EXPECT_EQ(MsiCloseHandlesOpenedAfter(mark), (std::vector<MSIHANDLE>{left1, left2}));
  EXPECT_EQ(MsiRecordGetFieldCount(left1), UINT(-1));  // closed now
  EXPECT_TRUE(MsiCloseHandlesOpenedAfter(mark).empty());
  EXPECT_EQ(MsiRecordGetFieldCount(older), 0u);  // opened before the mark
  MsiCloseHandle(older);
  EXPECT_EQ(MsiOpenHandleCount(), before + 1);  // the installation's
}

}  // namespace
