/*
 * Exercises the registry calls in their W and A forms and compares data, sizes, types and error
 * codes with fixed expectations. Most tests make keys with Create or Open, fill them with
 * SetValue, and read them back with Value, SubKeys or ValueNames. StoredValues bypasses those
 * calls and reads the SQLite file, so the stored form is checked independently. A failure inside a
 * helper is recorded but does not end the calling test, which goes on with whatever the helper
 * returned. Sizes passed by pointer are both input and output, so they are set again before a call
 * that reuses them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/fresh_root.h"
#include "platform/win32/paths.h"

namespace {

using Registry = FreshRoot;

// Bytes above 0x7F and zeros can be listed as plain ints; push_back keeps the zeros, which a C
// string literal would cut at.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// UTF-16LE of the text followed by one NUL, as a REG_SZ holds it.
std::string Sz(std::u16string_view text) {
  // The low byte goes first by arithmetic, whatever the host's byte order: u"AB" becomes 41 00 42
  // 00 and then 00 00.
  std::string out;
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out + std::string(2, '\0');
}

// The pointer refers to the string's own storage, so the string must outlive the call it is passed
// to.
const BYTE* Data(const std::string& bytes) { return reinterpret_cast<const BYTE*>(bytes.data()); }
DWORD Size(const std::string& bytes) { return static_cast<DWORD>(bytes.size()); }

// The caller owns the key returned and closes it. A null disposition is passed on as it is, for
// callers that don't ask whether the key was new.
HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
            ERROR_SUCCESS);
  return key;
}

HKEY Open(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), ERROR_SUCCESS);
  return key;
}

void SetValue(HKEY key, const char16_t* name, DWORD type, const std::string& data) {
  // ASSERT_EQ returns from this helper only; the calling test carries on after a failed write.
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, Data(data), Size(data)), ERROR_SUCCESS);
}

// The whole value, through a size query and a read.
std::string Value(HKEY key, const char16_t* name, DWORD* type = nullptr) {
  DWORD size = 0;
  // With a null buffer the call only reports the size. That size then serves as the capacity of
  // the second call, whose own answer trims the result.
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  std::string data(size, '\0');
  EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size), ERROR_SUCCESS);
  data.resize(size);
  return data;
}

// Every name an enumeration gives, in its order.
template <typename Enumerate>
std::vector<std::u16string> Names(Enumerate enumerate) {
  // Asks for index 0, 1, 2 and so on until ERROR_NO_MORE_ITEMS. Any other error is recorded and
  // also ends the loop, which would otherwise have no end if the call kept failing.
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // Goes in as the capacity in characters, NUL included, and comes back as the length without
    // it, so it has to be reset for each index. 256 has room for the longest key name, 255
    // characters, and its NUL.
    DWORD size = 256;
    const LONG error = enumerate(i, name, &size);
    if (error == ERROR_NO_MORE_ITEMS) return names;
    EXPECT_EQ(error, ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) return names;
    names.emplace_back(name, size);
  }
}

std::vector<std::u16string> SubKeys(HKEY key) {
  return Names([key](DWORD i, WCHAR* name, DWORD* size) {
    return RegEnumKeyExW(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<std::u16string> ValueNames(HKEY key) {
  return Names([key](DWORD i, WCHAR* name, DWORD* size) {
    return RegEnumValueW(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

// One row of a key's stored form, read from the hive file itself.
struct StoredValue {
  // StoredValues fills this struct by position, with type last, so a change in the order of the
  // fields must be matched there.
  std::string keyName, keyFolded, valueName, valueFolded, data;
  // No DWORD type equals -1, so a type that was never filled in cannot pass for a real one.
  int64_t type = -1;
};

std::string Column(sqlite3_stmt* s, int column) {
  // SQLite gives a null pointer for a zero-length blob as well as for NULL; both become an empty
  // string here. The bytes are copied because the pointer holds only until the next step or
  // finalize.
  const void* p = sqlite3_column_blob(s, column);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(s, column)))
           : std::string();
}

std::vector<StoredValue> StoredValues(const std::string& file) {
  std::vector<StoredValue> rows;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // The inner join leaves out keys that have no values. Sorting by key id and then folded name
  // makes the row order predictable.
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "SELECT k.name, k.folded, v.name, v.folded, v.type, v.data "
                               "FROM keys k JOIN vals v ON v.key = k.id ORDER BY k.id, v.folded",
                               -1, &s, nullptr),
            SQLITE_OK);
  // If the prepare failed, s is null and the loop is skipped; finalize and close both accept null.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    // Column 5, the data, comes before column 4, the type, to follow the order of the struct's
    // fields.
    rows.push_back({Column(s, 0), Column(s, 1), Column(s, 2), Column(s, 3), Column(s, 5), sqlite3_column_int64(s, 4)});
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

TEST_F(Registry, AStringIsStoredAsUtf16LeWithItsNul) {
  DWORD disposition = 0;
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Veltra", KEY_ALL_ACCESS, &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  SetValue(key, u"Name", REG_SZ, Sz(u"AB"));

  DWORD type = REG_NONE, size = 0;
  // A size query still fills in the type, although no data is asked for.
  ASSERT_EQ(RegQueryValueExW(key, u"Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);  // the NUL counts
  EXPECT_EQ(Value(key, u"Name"), Bytes({0x41, 0x00, 0x42, 0x00, 0x00, 0x00}));
  RegCloseKey(key);

  const std::vector<StoredValue> rows = StoredValues(HivePath("HKLM.db"));
  // "Software" was made on the way to "Veltra" but holds no value, so the join gives one row only.
  ASSERT_EQ(rows.size(), 1u);
  // "Veltra" as written, UTF-16LE
  EXPECT_EQ(rows[0].keyName, Bytes({0x56, 0x00, 0x65, 0x00, 0x6C, 0x00, 0x74, 0x00, 0x72, 0x00, 0x61, 0x00}));
  // "VELTRA", UTF-16BE: the comparison form
  EXPECT_EQ(rows[0].keyFolded, Bytes({0x00, 0x56, 0x00, 0x45, 0x00, 0x4C, 0x00, 0x54, 0x00, 0x52, 0x00, 0x41}));
  EXPECT_EQ(rows[0].valueName, Bytes({0x4E, 0x00, 0x61, 0x00, 0x6D, 0x00, 0x65, 0x00}));    // "Name"
  // With the high byte first, comparing bytes gives the order of the code units. U+00C4 is 00 C4
  // and sorts before U+0416, 04 16; with the low byte first, C4 00 would sort after 16 04.
  EXPECT_EQ(rows[0].valueFolded, Bytes({0x00, 0x4E, 0x00, 0x41, 0x00, 0x4D, 0x00, 0x45}));  // "NAME"
  // The number is written out because it is what the file holds for REG_SZ.
  EXPECT_EQ(rows[0].type, 1);
  EXPECT_EQ(rows[0].data, Bytes({0x41, 0x00, 0x42, 0x00, 0x00, 0x00}));
}

TEST_F(Registry, ValuesKeepTheirExactBytes) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Bytes");
  // Type and length are not checked against each other: a REG_SZ may have three bytes and a
  // REG_DWORD two, and an unnamed type number comes back unchanged.
  const struct {
    const char16_t* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {u"dword", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},  // 0x12345678, little-endian
      {u"multi", REG_MULTI_SZ, Bytes({'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0})},  // "a", "bc", end
      {u"expand", REG_EXPAND_SZ, Sz(u"%TEMP%\\x")},
      {u"binary", REG_BINARY, Bytes({0x00, 0xFF, 0x80, 0x00})},
      {u"empty", REG_BINARY, std::string()},
      {u"unterminated", REG_SZ, Bytes({'h', 0, 'i', 0})},  // kept as given, no NUL added
      {u"odd", REG_SZ, Bytes({'h', 0, 'i'})},
      {u"short dword", REG_DWORD, Bytes({0x01, 0x02})},
      {u"typeless", 0x12345, Bytes({0x01})},
  };
  // All values are written before the first is read, so a write that disturbed an earlier value
  // would show.
  for (const auto& c : cases) SetValue(key, c.name, c.type, c.data);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + U16Length(c.name)));
    DWORD type = REG_NONE;
    EXPECT_EQ(Value(key, c.name, &type), c.data);
    EXPECT_EQ(type, c.type);
  }
  RegCloseKey(key);
}

TEST_F(Registry, AShortBufferGivesMoreDataWithTheSizeNeeded) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Sizes");
  SetValue(key, u"v", REG_SZ, Sz(u"AB"));
  const struct {
    DWORD buffer;
    LONG result;
  } cases[] = {{0, ERROR_MORE_DATA}, {5, ERROR_MORE_DATA}, {6, ERROR_SUCCESS}, {100, ERROR_SUCCESS}};
  // The value takes 6 bytes, so 5 is one short and 6 fits exactly. Whatever the result, the call
  // reports the full size and the type. A capacity of 0 with a real buffer is ERROR_MORE_DATA,
  // unlike the size query with a null buffer, which succeeds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer);
    BYTE buffer[100] = {};
    DWORD size = c.buffer, type = REG_NONE;
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, &type, buffer, &size), c.result);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);
  }
  // The A form reports the size of the converted text.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // Two characters and the NUL, one byte each: half of the 6 bytes that are stored.
  EXPECT_EQ(size, 3u);
  char text[3];
  size = 2;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  size = 3;
  EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  // Both strings are built with an explicit length, so the NUL takes part in the comparison.
  EXPECT_EQ(std::string(text, 3), std::string("AB\0", 3));
  RegCloseKey(key);
}

TEST_F(Registry, ArgumentsAreChecked) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Args");
  DWORD reserved = 0, size = 4;
  BYTE buffer[4];
  // Null data is refused when the size says there are bytes to read, and accepted when the size is
  // 0.
  EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegSetValueExW(key, u"v", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);  // an empty value
  // The reserved argument has to be null; what it points to does not matter.
  EXPECT_EQ(RegQueryValueExW(key, u"v", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
  // A buffer without a size leaves its capacity unknown, so the call is refused.
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key, u"missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
  // 16 MiB and one byte, 16,777,217 in all, is over the limit for one value.
  const std::string tooLarge((16u << 20) + 1, 'x');
  EXPECT_EQ(RegSetValueExW(key, u"big", 0, REG_BINARY, Data(tooLarge), Size(tooLarge)), ERROR_INVALID_PARAMETER);

  // Starts as a non-null value so that the null check after the failed open proves the call
  // cleared it.
  HKEY out = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"x", 0, nullptr, 0x2, KEY_ALL_ACCESS, nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);  // links are not kept
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  WCHAR name[8];
  DWORD nameSize = 8;
  // Both enumerations need the name buffer and its size: here the buffer is missing, in the next
  // call the size.
  EXPECT_EQ(RegEnumKeyExW(key, 0, nullptr, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValueW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, TheDefaultValueHasAnEmptyOrNullName) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Default");
  SetValue(key, nullptr, REG_SZ, Sz(u"d"));
  EXPECT_EQ(Value(key, u""), Sz(u"d"));
  // Written under the empty name and read back under null: both spellings reach one value, so the
  // list below has a single entry.
  SetValue(key, u"", REG_SZ, Sz(u"e"));
  EXPECT_EQ(Value(key, nullptr), Sz(u"e"));
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u""});
  RegCloseKey(key);
}

TEST_F(Registry, KeyNamesCompareWithoutCase) {
  HKEY first = Create(HKEY_LOCAL_MACHINE, u"Software\\Veltra");
  HKEY second = Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\veltra");
  // Written through one handle and read through the other, which shows that both spellings opened
  // the same key.
  SetValue(second, u"Through", REG_DWORD, Bytes({7, 0, 0, 0}));
  EXPECT_EQ(Value(first, u"THROUGH"), Bytes({7, 0, 0, 0}));

  DWORD disposition = 0;
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"software\\VELTRA", KEY_READ, &disposition));
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  HKEY software = Open(HKEY_LOCAL_MACHINE, u"Software");
  EXPECT_EQ(SubKeys(software), std::vector<std::u16string>{u"Veltra"});  // the case it was made with

  // Beyond ASCII too.
  RegCloseKey(Create(software, u"\u00C4rger"));
  // Open fails the test unless the capital and the small umlaut fold to the same character.
  RegCloseKey(Open(software, u"\u00E4RGER"));

  // A value written again in another case keeps its first name.
  SetValue(first, u"Value", REG_DWORD, Bytes({1, 0, 0, 0}));
  SetValue(first, u"VALUE", REG_DWORD, Bytes({2, 0, 0, 0}));
  // One entry for the two writes, with the spelling of the first; the data read next is that of
  // the second.
  EXPECT_EQ(ValueNames(first), (std::vector<std::u16string>{u"Through", u"Value"}));
  EXPECT_EQ(Value(first, u"value"), Bytes({2, 0, 0, 0}));
  for (HKEY k : {first, second, software}) RegCloseKey(k);
}

TEST_F(Registry, EnumerationFollowsTheFoldedNames) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Order");
  // Folded, "_" (0x5F) sorts after every letter; unfolded it would sort before "b".
  for (const char16_t* name : {u"b", u"_x", u"A", u"c"}) {
    // Keys and values get the same names in the same mixed order, so both lists must come out
    // sorted and not as they were made.
    RegCloseKey(Create(key, name));
    SetValue(key, name, REG_DWORD, Bytes({0, 0, 0, 0}));
  }
  // The empty name sorts before all others, which puts "A" at index 1 among the values but at
  // index 0 among the subkeys.
  SetValue(key, u"", REG_SZ, Sz(u""));
  EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"A", u"b", u"c", u"_x"}));
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"", u"A", u"b", u"c", u"_x"}));

  WCHAR name[2];
  DWORD size = 1;  // no room for "A" and its NUL
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 1;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 2;
  // The four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(RegEnumKeyExW(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // Data through the enumeration, with its size rule.
  BYTE data[4];
  // One byte less than the DWORD needs. The call still gives the type and the full size of 4, as a
  // query does.
  DWORD dataSize = 3, type = REG_NONE;
  size = 2;
  EXPECT_EQ(RegEnumValueW(key, 1, name, &size, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 4u);
  EXPECT_EQ(type, REG_DWORD);
  RegCloseKey(key);
}

TEST_F(Registry, DeletingKeys) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, u"Software\\Parent");
  RegCloseKey(Create(parent, u"Child"));
  SetValue(parent, u"v", REG_DWORD, Bytes({1, 0, 0, 0}));

  // The order matters: the parent can be deleted only once "Child" is gone, and the refused
  // attempt must leave both in place for the calls that follow.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Parent"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\Parent\\Missing"), ERROR_FILE_NOT_FOUND);
  // The name is relative to the handle and ignores case, like the path in the A call after it.
  EXPECT_EQ(RegDeleteKeyW(parent, u"CHILD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\parent"), ERROR_SUCCESS);

  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Parent", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  // The handle still open on it answers that its key is gone.
  DWORD size = 0;
  // Reading, writing and creating below the deleted key all give ERROR_KEY_DELETED, which is
  // distinct from a missing value or a bad handle.
  EXPECT_EQ(RegQueryValueExW(parent, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(parent, u"v", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(parent, u"Again", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr), ERROR_KEY_DELETED);
  RegCloseKey(parent);

  // A key made again under the same name starts without the old values.
  HKEY again = Create(HKEY_LOCAL_MACHINE, u"Software\\Parent");
  EXPECT_TRUE(ValueNames(again).empty());
  EXPECT_EQ(RegDeleteKeyW(again, u""), ERROR_SUCCESS);  // an empty name: the key itself
  RegCloseKey(again);

  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);  // a hive's root stays

  HKEY values = Create(HKEY_LOCAL_MACHINE, u"Software\\Values");
  SetValue(values, u"gone", REG_DWORD, Bytes({1, 0, 0, 0}));
  EXPECT_EQ(RegDeleteValueW(values, u"GONE"), ERROR_SUCCESS);
  // The same value again, in its original case: the first deletion had already removed it.
  EXPECT_EQ(RegDeleteValueW(values, u"gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(ValueNames(values).empty());
  RegCloseKey(values);
}

TEST_F(Registry, DeletingATree) {
  HKEY tree = Create(HKEY_LOCAL_MACHINE, u"Software\\Tree");
  SetValue(tree, u"top", REG_DWORD, Bytes({1, 0, 0, 0}));
  // These paths make five keys below the tree: a, a\b, a\b\c, a\b2 and d. The deletion thus has to
  // reach three levels down and more than one branch.
  for (const char16_t* path : {u"a\\b\\c", u"a\\b2", u"d"}) {
    HKEY sub = Create(tree, path);
    SetValue(sub, u"v", REG_DWORD, Bytes({2, 0, 0, 0}));
    RegCloseKey(sub);
  }
  // Without a name: everything below goes, the key stays.
  EXPECT_EQ(RegDeleteTreeW(tree, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(ValueNames(tree).empty());
  // Starts at 9 so that the 0 expected below must have come from the call.
  DWORD subKeys = 9;
  ASSERT_EQ(RegQueryInfoKeyW(tree, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  // The emptied key is still a working parent, here for two new levels.
  RegCloseKey(Create(tree, u"again\\deeper"));
  RegCloseKey(tree);
  // With a name: the key and all below it.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\tree"), ERROR_SUCCESS);
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tree", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  // A second deletion finds nothing, so a missing tree is an error and not a silent success.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\Tree"), ERROR_FILE_NOT_FOUND);
}

// One entry for each result column of the table in EachCallChecksTheRightItNeeds.
enum class Op { QueryValue, SetValue, DeleteValue, EnumValue, EnumKey, CreateKey, OpenExisting, QueryInfo };

// Makes one call with the given handle and returns its error code. It relies on the caller's
// setup: "v", "d" and "sub" must exist and "new" must not, or a result would reflect the data
// instead of the right.
LONG Perform(HKEY key, Op op) {
  BYTE data[8];
  DWORD size = sizeof data;
  WCHAR name[16];
  DWORD nameSize = 16;
  HKEY sub = nullptr;
  LONG error = ERROR_SUCCESS;
  const std::string four = Bytes({1, 2, 3, 4});
  switch (op) {
    case Op::QueryValue: return RegQueryValueExW(key, u"v", nullptr, nullptr, data, &size);
    // Writes "w" and not "v", so the value that QueryValue reads stays as the setup made it.
    case Op::SetValue: return RegSetValueExW(key, u"w", 0, REG_BINARY, Data(four), 4);
    case Op::DeleteValue: return RegDeleteValueW(key, u"d");
    case Op::EnumValue: return RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, data, &size);
    case Op::EnumKey: return RegEnumKeyExW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
    case Op::CreateKey:
      // The same call as for OpenExisting below; only the missing key makes it need the right to
      // create.
      error = RegCreateKeyExW(key, u"new", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
      break;
    case Op::OpenExisting:
      error = RegCreateKeyExW(key, u"sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr);
      break;
    case Op::QueryInfo:
      return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  }
  // sub is still null when the call was refused, and then there is nothing to close.
  if (sub) RegCloseKey(sub);
  return error;
}

TEST_F(Registry, EachCallChecksTheRightItNeeds) {
  // In the table the generic rights give the same rows as KEY_READ and KEY_WRITE, and the maximum
  // allowed the same row as KEY_ALL_ACCESS.
  constexpr REGSAM kGenericRead = 0x80000000, kGenericWrite = 0x40000000, kMaximumAllowed = 0x02000000;
  constexpr LONG Y = ERROR_SUCCESS, N = ERROR_ACCESS_DENIED;
  const struct {
    REGSAM access;
    // openExisting is Y in every row: reaching an existing key through the create call asks for no
    // particular right on the parent handle.
    LONG query, set, del, enumValue, enumKey, create, openExisting, info;
  } rows[] = {
      {KEY_READ, Y, N, N, Y, Y, N, Y, Y},
      {KEY_WRITE, N, Y, Y, N, N, Y, Y, N},
      {KEY_QUERY_VALUE, Y, N, N, Y, N, N, Y, Y},
      {KEY_SET_VALUE, N, Y, Y, N, N, N, Y, N},
      {KEY_ENUMERATE_SUB_KEYS, N, N, N, N, Y, N, Y, N},
      {KEY_CREATE_SUB_KEY, N, N, N, N, N, Y, Y, N},
      {KEY_ALL_ACCESS, Y, Y, Y, Y, Y, Y, Y, Y},
      {kGenericRead, Y, N, N, Y, Y, N, Y, Y},
      {kGenericWrite, N, Y, Y, N, N, Y, Y, N},
      {kMaximumAllowed, Y, Y, Y, Y, Y, Y, Y, Y},
  };
  HKEY setup = Create(HKEY_LOCAL_MACHINE, u"Software\\Access");
  RegCloseKey(Create(setup, u"sub"));
  SetValue(setup, u"v", REG_DWORD, Bytes({1, 0, 0, 0}));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.access);
    const std::pair<Op, LONG> expected[] = {
        {Op::QueryValue, row.query},     {Op::SetValue, row.set},         {Op::DeleteValue, row.del},
        {Op::EnumValue, row.enumValue},  {Op::EnumKey, row.enumKey},      {Op::CreateKey, row.create},
        {Op::OpenExisting, row.openExisting}, {Op::QueryInfo, row.info},
    };
    for (const auto& [op, result] : expected) {
      SCOPED_TRACE(static_cast<int>(op));
      // An earlier round may have deleted "d" or made "new". Restoring both through the
      // full-access handle before each call keeps the rounds independent.
      SetValue(setup, u"d", REG_DWORD, Bytes({1, 0, 0, 0}));
      // The result is ignored because "new" is often not there.
      RegDeleteKeyW(setup, u"new");
      // The key is opened afresh with only this row's rights, since access belongs to the handle
      // and not to the key.
      HKEY key = Open(HKEY_LOCAL_MACHINE, u"Software\\Access", row.access);
      EXPECT_EQ(Perform(key, op), result);
      RegCloseKey(key);
    }
  }
  // A refused write changes nothing.
  HKEY reader = Open(HKEY_LOCAL_MACHINE, u"Software\\Access", KEY_READ);
  EXPECT_EQ(RegDeleteValueW(reader, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Value(reader, u"v"), Bytes({1, 0, 0, 0}));
  RegCloseKey(reader);
  RegCloseKey(setup);
}

TEST_F(Registry, SubkeyPaths) {
  // Has to exist first: the case that opens "\Software" relies on it.
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software"));
  // The limit applies to each name and not to the path: "Software\" and 255 characters make 264
  // and are accepted, while one character more in the last name is refused.
  const std::u16string longest(255, u'x'), tooLong(256, u'x');
  // The cases run in order, and some opens depend on the create before them. A leading backslash
  // is refused when creating but accepted when opening; a trailing one is ignored.
  const struct {
    bool create;
    std::u16string path;
    LONG result;
  } cases[] = {
      {true, u"Software\\\\Gap", ERROR_BAD_PATHNAME},
      {true, u"\\Software\\Lead", ERROR_BAD_PATHNAME},
      {false, u"\\Software", ERROR_SUCCESS},
      {true, u"Software\\Trail\\", ERROR_SUCCESS},
      {false, u"Software\\Trail", ERROR_SUCCESS},
      {true, u"Software\\" + longest, ERROR_SUCCESS},
      {false, u"Software\\" + longest, ERROR_SUCCESS},
      {true, u"Software\\" + tooLong, ERROR_INVALID_PARAMETER},
      {false, u"Software\\" + tooLong, ERROR_INVALID_PARAMETER},
      {false, u"", ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    HKEY key = nullptr;
    const LONG error = c.create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, KEY_READ,
                                                  nullptr, &key, nullptr)
                                : RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, KEY_READ, &key);
    EXPECT_EQ(error, c.result);
    // key is null at the start of each round, so this also checks that a failed call hands out no
    // handle.
    EXPECT_EQ(key != nullptr, c.result == ERROR_SUCCESS);
    if (key) RegCloseKey(key);
  }
}

TEST_F(Registry, CreatingMakesTheKeysOnTheWay) {
  DWORD disposition = 0;
  WCHAR keyClass[] = u"Kind";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A\\B\\C", 0, keyClass, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  // The disposition speaks of the last key, C.
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"A\\B", KEY_READ, &disposition));
  // A\B was never asked for by itself, so finding it shows that the first call made it.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  // The class belongs to the last key only.
  HKEY b = Open(HKEY_LOCAL_MACHINE, u"A\\B");
  WCHAR name[8], cls[8];
  DWORD nameSize = 8, classSize = 8;
  // The subkey's class is read through its parent: both buffers take a capacity in characters and
  // give back a length without the NUL.
  ASSERT_EQ(RegEnumKeyExW(b, 0, name, &nameSize, nullptr, cls, &classSize, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, nameSize), u"C");
  EXPECT_EQ(std::u16string(cls, classSize), u"Kind");
  // Reset to the full capacity, so the 0 below is the call's answer for B, which was made only on
  // the way.
  classSize = 8;
  ASSERT_EQ(RegQueryInfoKeyW(b, cls, &classSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(classSize, 0u);
  RegCloseKey(b);
}

TEST_F(Registry, QueryInfoKeyCountsAndMeasures) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Info");
  WCHAR cls[] = u"cls";
  for (const char16_t* name : {u"ab", u"abcd"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, name, 0, cls, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  SetValue(key, u"x", REG_DWORD, Bytes({1, 0, 0, 0}));
  SetValue(key, u"long name", REG_SZ, Sz(u"1234"));
  // security starts at 99 so that the 0 expected below has to be written by the call.
  DWORD subKeys = 0, maxSubKey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0, security = 99;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, &maxClass, &values, &maxValueName,
                             &maxValue, &security, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  EXPECT_EQ(maxSubKey, 4u);  // characters, without the NUL
  EXPECT_EQ(maxClass, 3u);
  EXPECT_EQ(values, 2u);
  // The nine characters of "long name", space included.
  EXPECT_EQ(maxValueName, 9u);
  // "1234" and its NUL are five units of two bytes, more than the four bytes of the DWORD.
  EXPECT_EQ(maxValue, 10u);  // bytes
  EXPECT_EQ(security, 0u);

  // The last write time: a FILETIME of now.
  struct {
    DWORD low, high;
  } written{};
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, reinterpret_cast<PFILETIME>(&written)),
            ERROR_SUCCESS);
  const int64_t ticks = (static_cast<int64_t>(written.high) << 32) | written.low;
  // A FILETIME counts steps of 100 nanoseconds from 1601. The constant is the distance to 1970,
  // and each second since then adds 10,000,000, so 1970 plus one second is 116444736010000000.
  const int64_t now = 116444736000000000 + static_cast<int64_t>(time(nullptr)) * 10000000;
  // Ten minutes of tolerance in either direction: enough to catch a wrong unit or epoch without
  // depending on how fast the test runs.
  EXPECT_LT(std::llabs(ticks - now), 600LL * 10000000);
  RegCloseKey(key);
}

TEST_F(Registry, ClassesRootIsTheMachineSoftwareClasses) {
  HKEY cls = Create(HKEY_CLASSES_ROOT, u"AppID\\{6FABD121-541A-11D4-87E9-00104BB79039}");
  SetValue(cls, u"dllsurrogate", REG_SZ, Sz(u""));
  RegCloseKey(cls);
  // Opened through the machine's path and with small hex digits, so both the mapping and the
  // folding must work.
  HKEY machine = Open(HKEY_LOCAL_MACHINE, u"Software\\Classes\\AppID\\{6fabd121-541a-11d4-87e9-00104bb79039}");
  EXPECT_EQ(Value(machine, u"DllSurrogate"), Sz(u""));
  RegCloseKey(machine);
  HKEY leading = Open(HKEY_CLASSES_ROOT, u"\\AppID");
  // Only the one class was created under AppID, so one subkey is seen through the path with a
  // leading backslash as well.
  EXPECT_EQ(SubKeys(leading).size(), 1u);
  RegCloseKey(leading);
  // The empty name means the root itself. It is refused like a hive's root, although it stands for
  // a key inside the machine's hive.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED);
}

TEST_F(Registry, EachAccountHasItsOwnCurrentUserHive) {
  RegCloseKey(Create(HKEY_CURRENT_USER, u"RemoteAccess"));
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"RemoteAccess", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"RemoteAccess", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
  // The file name carries the effective user id: for id 1000 it is HKCU-1000.db.
  EXPECT_TRUE(std::filesystem::exists(HivePath("HKCU-" + std::to_string(geteuid()) + ".db")));
}

TEST_F(Registry, ConnectingReachesOnlyThisComputer) {
  const std::u16string local = ThisComputerName();
  // The cases below use OTHER as a foreign name, which would not hold on a computer of that name.
  ASSERT_NE(local, u"OTHER");
  RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Veltra"));
  const struct {
    // A string object cannot stand for a null pointer, so a flag tells null from the empty name.
    bool null;
    std::u16string machine;
    LONG result;
  } cases[] = {
      {true, u"", ERROR_SUCCESS},
      {false, u"", ERROR_SUCCESS},
      {false, local, ERROR_SUCCESS},
      {false, u"\\\\" + local, ERROR_SUCCESS},
      {false, U16Lower(local), ERROR_SUCCESS},
      {false, u"\\\\OTHER", ERROR_BAD_NETPATH},
      {false, u"OTHER", ERROR_BAD_NETPATH},
  };
  for (const auto& c : cases) {
    const char16_t* machine = c.null ? nullptr : c.machine.c_str();
    SCOPED_TRACE(std::string(c.machine.begin(), c.machine.end()));
    HKEY remote = nullptr;
    ASSERT_EQ(RegConnectRegistryW(machine, HKEY_LOCAL_MACHINE, &remote), c.result);
    if (c.result != ERROR_SUCCESS) {
      EXPECT_EQ(remote, nullptr);
      continue;
    }
    // The connected handle serves as a root: a key made through the local one is found under it.
    HKEY key = Open(remote, u"Software\\Veltra", KEY_READ);
    EXPECT_NE(key, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(remote), ERROR_SUCCESS);
  }
  HKEY remote = nullptr;
  EXPECT_EQ(RegConnectRegistryA("\\\\OTHER", HKEY_CLASSES_ROOT, &remote), ERROR_BAD_NETPATH);
  // The computer's name is the root's setting once it has one.
  const std::u16string host = ThisComputerName();
  ASSERT_TRUE(SetComputerNameW(u"LIBSRV"));
  // The new name counts at once, with leading backslashes and in another case.
  EXPECT_EQ(RegConnectRegistryW(u"\\\\libsrv", HKEY_LOCAL_MACHINE, &remote), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(remote), ERROR_SUCCESS);
  // If the computer already had this name, it is still the right one and the refusal could not be
  // expected.
  if (host != u"LIBSRV") {
    EXPECT_EQ(RegConnectRegistryW(host.c_str(), HKEY_LOCAL_MACHINE, &remote), ERROR_BAD_NETPATH);
  }

  HKEY plain = Open(HKEY_LOCAL_MACHINE, u"Software");
  EXPECT_EQ(RegConnectRegistryW(nullptr, plain, &remote), ERROR_INVALID_HANDLE);  // only predefined keys
  RegCloseKey(plain);
}

TEST_F(Registry, Handles) {
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // predefined: nothing to close
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The first close invalidates the handle, so closing it again and querying through it both give
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(0x12345), u"v", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  // A predefined key the layer does not keep (HKEY_CURRENT_CONFIG); the
  // performance data's key has only its process object.
  EXPECT_EQ(RegQueryValueExW(TARNHOLD_PREDEFINED_KEY(0x80000005u), u"v", nullptr, nullptr, nullptr, &size),
            ERROR_INVALID_HANDLE);
  // The handle is accepted here and only the value is missing, hence a different error from the
  // one above.
  EXPECT_EQ(RegQueryValueExW(HKEY_PERFORMANCE_DATA, u"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The 32-bit handle value is sign-extended to 64 bits: 0x80000002 becomes 0xFFFFFFFF80000002.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), static_cast<uintptr_t>(0xFFFFFFFF80000002ull));
}

TEST_F(Registry, AnsiFormsConvertThroughTheAnsiCodePage) {
  // The expected bytes below belong to code page 1252, so the test sets it and does not depend on
  // the default.
  SetAnsiCodePage(1252);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Caf\xE9", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // ansi is what goes in and comes back through the A calls, and stored is what the W call sees.
  // Text doubles here from 3 to 6 and from 5 to 10 bytes, with each NUL counted; binary and DWORD
  // data stay the same.
  const struct {
    const char* name;
    DWORD type;
    std::string ansi, stored;
  } cases[] = {
      {"sz", REG_SZ, std::string("\x80\xE9", 3), Bytes({0xAC, 0x20, 0xE9, 0x00, 0x00, 0x00})},  // "€é"
      {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5), Bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
      {"binary", REG_BINARY, std::string("\xE9", 1), Bytes({0xE9})},  // not text: unchanged
      {"Na\xEFve", REG_DWORD, Bytes({1, 0, 0, 0}), Bytes({1, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RegSetValueExA(key, c.name, 0, c.type, Data(c.ansi), Size(c.ansi)), ERROR_SUCCESS);
    std::u16string wide;
    // The cast to unsigned char stops sign extension: 0xEF becomes U+00EF and not U+FFEF. Widening
    // byte by byte is enough because the names used here have the same numbers in the code page
    // and in Unicode.
    for (const char* p = c.name; *p; ++p) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
    EXPECT_EQ(Value(key, wide.c_str()), c.stored);
    char back[16] = {};
    DWORD size = sizeof back, type = REG_NONE;
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(back), &size), ERROR_SUCCESS);
    // Compared with the reported length, so the NULs inside and at the end of the text must
    // survive both conversions.
    EXPECT_EQ(std::string(back, size), c.ansi);
  }
  char name[16];
  DWORD nameSize = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "Software");
  HKEY software = Open(HKEY_LOCAL_MACHINE, u"Software");
  nameSize = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(software, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "Caf\xE9");
  // A character the page lacks comes back as its default character.
  RegCloseKey(Create(software, u"\u0416"));
  nameSize = sizeof name;
  // Index 1, because the Cyrillic letter sorts after the name starting with "C".
  ASSERT_EQ(RegEnumKeyExA(software, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "?");
  RegCloseKey(software);
  RegCloseKey(key);
}

TEST_F(Registry, AHiveFileItCannotReadGivesAClearError) {
  // fopen and sqlite3_open do not make directories. Both files are put in place before the test's
  // first registry call, so the layer meets them when it opens the hives.
  std::filesystem::create_directories(root_ + "/registry");
  {
    // Not a database at all.
    std::FILE* f = std::fopen(HivePath("HKLM.db").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is no hive, only text long enough to be read as a header of something", f);
    std::fclose(f);
  }
  {
    // A database of a later format.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(HivePath("HKU.db").c_str(), &db), SQLITE_OK);
    // The file is a valid, empty database; only its version number makes it unreadable as a hive.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_USERS}) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, u"Software", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    // Creating gives the same error as opening: a hive that cannot be read is not treated as an
    // empty one to be filled.
    EXPECT_EQ(RegCreateKeyExW(root, u"Software", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
  }
}

}  // namespace
