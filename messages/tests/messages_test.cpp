/*
 * Checks message tables from the generator's bytes to the texts FormatMessageA returns. Most tests
 * load a module through DataFile and compare what Format gives back; a failed call comes back as
 * "<error N>", so one comparison covers both texts and error codes. DamagedModules changes single
 * places in a copy of the test module and expects the loader to refuse each copy. The registration
 * test loads the message module as code instead, calls its two exports and reads the registry
 * values they write and remove.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <elf.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/win32/msgtable.h"
#include "platform/win32/win32.h"
#include "storage/tests/fixtures.h"

namespace {

// With ALLOCATE_BUFFER the call allocates the text itself, so callers pass the address of a char
// pointer and free the result with LocalFree.
constexpr DWORD kFromModule = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE;

// A module loaded as a data file, given back at the end.
class DataFile {
 public:
  explicit DataFile(const std::string& path) : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
    // Read straight after the load, before another call can replace it. It has a meaning only when
    // get() is null.
    error_ = GetLastError();
  }
  ~DataFile() {
    if (module_) FreeLibrary(module_);
  }
  // A copy would free the same handle a second time.
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  HMODULE get() const { return module_; }
  DWORD error() const { return error_; }

 private:
  HMODULE module_;
  DWORD error_;
};

// The formatted text, or "<error N>".
std::string Format(HMODULE module, DWORD id, const std::vector<const char*>* inserts, DWORD flags = kFromModule) {
  // Null inserts and an empty list take different ways: null passes no arguments at all, while an
  // empty list passes an array that holds just the ending null pointer.
  std::vector<const char*> arguments;
  if (inserts) {
    arguments = *inserts;
    // The null pointer marks the end of the array, so an insert beyond it stays as written: with
    // the single insert "old", "%2" is still in the result.
    arguments.push_back(nullptr);
    flags |= FORMAT_MESSAGE_ARGUMENT_ARRAY;
  }
  char* text = nullptr;
  const DWORD n = FormatMessageA(flags, module, id, 0, reinterpret_cast<LPSTR>(&text), 0,
                                 inserts ? reinterpret_cast<va_list*>(arguments.data()) : nullptr);
  if (!n) return "<error " + std::to_string(GetLastError()) + ">";
  // The text is copied by its returned length before the allocated buffer is freed.
  std::string out(text, n);
  LocalFree(text);
  return out;
}

// Lets a test write its inserts as a brace list. It passes a pointer to the list, so the argument
// array is used even when the list is empty.
std::string Format(HMODULE module, DWORD id, std::vector<const char*> inserts) {
  return Format(module, id, &inserts);
}

// The inserts as a va_list, ended by a null pointer.
std::string FormatList(HMODULE module, DWORD id, ...) {
  va_list list;
  va_start(list, id);
  // This path also covers a caller's own buffer: no ALLOCATE_BUFFER flag, so the text with its
  // terminator must fit in 128 bytes.
  char buffer[128];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, module, id, 0, buffer, sizeof buffer, &list);
  va_end(list);
  return n ? std::string(buffer, n) : "<error " + std::to_string(GetLastError()) + ">";
}

TEST(MessageTable, TheMadeTableIsTheHandBuiltOne) {
  // The expected bytes are kept as a hex file, so a change to the table's layout shows up here
  // even when the generator and the reader change together.
  const Bytes golden = LoadHex("testtable.hex");
  const std::string made = testsupport::ReadWholeFile(TEST_TABLE_PATH);
  EXPECT_EQ(Bytes(made.begin(), made.end()), golden);
  // The module's file holds those bytes as its section.
  const std::string module = testsupport::ReadWholeFile(TEST_MODULE_PATH);
  // Finding the whole table as one run of bytes shows that the build put it into the module
  // unchanged.
  EXPECT_NE(module.find(made), std::string::npos);
}

TEST(MessageTable, TheMessageModuleHoldsTheTextsOfTheRecords) {
  const DataFile pellow(PELLOW_PATH);
  ASSERT_NE(pellow.get(), nullptr) << pellow.error();
  // Each row gives a message id, its inserts and the finished text. The small ids 1 to 5 are the
  // category names the event source uses.
  const struct {
    DWORD id;
    std::vector<const char*> inserts;
    const char* text;
  } rows[] = {
      {0x40000403, {"C:\\Library\\x.dat", ""}, "Could not open requested resource \"C:\\Library\\x.dat\". "},
      {0x40000461, {"old"}, "Failed to rename \"old\" to \"%2\"."},  // one insert short
      {0x40000d55, {"RasApi32.dll"}, "Could not load system file \"RasApi32.dll\"."},
      {0x80000d54, {"admin"}, "Failed to connect to Vesk Library directory using admin."},
      {0x40000f20, {"Scanner", "4.1"}, "Package \"Scanner (4.1)\" is used but is no longer maintained on parent"},
      {0x40000d50, {"\\\\SERVER\\VeltraVesk"}, "The \"\\\\SERVER\\VeltraVesk\" library update task has failed."},
      {0x80000d58, {}, "Could not establish connection with the parent library."},
      {0xc0000ff1, {"the whole text"}, "the whole text"},
      {0xc0000ff2, {"first ", "second"}, "first second"},
      {0xc0000ff3, {"a", "b", "c"}, "abc"},
      {0xc0000f12, {"scan.dat"}, "scan.dat"},
      {0x40000712, {"3"}, "The version of the Vesk Library database could not be read, unexpected version number: 3."},
      {1, {}, "Update"},
      {2, {}, "Deploy"},
      {3, {}, "Scheduler"},
      {4, {}, "Parent"},
      {5, {}, "Folder"},
      {0x200, {}, "GENERAL"},
      {0x400, {}, "VFS"},
      {0x700, {}, "MCID"},
      {0xb00, {}, "SCHED"},
      {0xd00, {}, "INDEX"},
  };
  // The id is printed in hex on a failure, as the rows write it.
  for (const auto& row : rows) EXPECT_EQ(Format(pellow.get(), row.id, row.inserts), row.text) << std::hex << row.id;
  EXPECT_EQ(Format(pellow.get(), 0x40000d01, nullptr),
            "Could not access the Vesk library. Either there is no valid library or the path is not accessible. "
            "Check that there is a shared directory for the library (by default the directory is \"Program "
            "Files\\Veltra Tarnhold\\library\" and is shared as \"VeltraVesk\") and that there is an \"/index\" "
            "subdirectory.");
  // Without arguments every insert stays as it is written.
  EXPECT_EQ(Format(pellow.get(), 0x40000461, nullptr), "Failed to rename \"%1\" to \"%2\".");
}

TEST(MessageTable, EveryEscapeOfAText) {
  const DataFile test(TEST_MODULE_PATH);
  ASSERT_NE(test.get(), nullptr) << test.error();
  // A bare {} converts to a null pointer in preference to a vector, so this call goes without
  // arguments. The result is the same, since the text has no insert.
  EXPECT_EQ(Format(test.get(), 7, {}), "a\r\nb\rc\td%e.f!g");
  EXPECT_EQ(Format(test.get(), 0x40000001, {"x", "y"}), "\"x\" and \"y\"");  // %0 ends it
  EXPECT_EQ(Format(test.get(), 0x40000001, {"x"}), "\"x\" and \"%2\"");
  const std::vector<const char*> both = {"x", "y"};
  // IGNORE_INSERTS wins over the arguments: both are given, yet the inserts stay in the text.
  EXPECT_EQ(Format(test.get(), 0x40000001, &both, kFromModule | FORMAT_MESSAGE_IGNORE_INSERTS), "\"%1\" and \"%2\"");
  // Two digits are read as one insert number: "%10" takes the tenth value and is not "%1" followed
  // by a zero. With one value, as in the next check, "%10" stays whole while "%1" is replaced.
  EXPECT_EQ(Format(test.get(), 0xc0000002, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), "10 1");
  EXPECT_EQ(Format(test.get(), 0xc0000002, {"one"}), "%10 one");
  // The null pointer ends the list as it ends an array. In the call after this one it comes after
  // the first value, so "%2" stays.
  EXPECT_EQ(FormatList(test.get(), 0x40000001, "x", "y", static_cast<const char*>(nullptr)), "\"x\" and \"y\"");
  EXPECT_EQ(FormatList(test.get(), 0x40000001, "x", static_cast<const char*>(nullptr)), "\"x\" and \"%2\"");
  char small[8];
  // The finished text has 14 characters and needs 15 bytes with its terminator. A buffer of 8
  // gives 0 and an error, not a shortened text.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE, test.get(), 7, 0, small, sizeof small, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(MessageTable, TextsGivenAsStrings) {
  // With FROM_STRING the source argument is the text itself, so no module is needed and the id is
  // passed as 0. The rows cover repeated inserts, the "!s!" format, doubled percent signs, percent
  // signs that start no escape, and "%0", which drops what follows it.
  const struct {
    const char* text;
    std::vector<const char*> inserts;
    const char* formatted;
  } rows[] = {
      {"%1 and %1", {"twice"}, "twice and twice"},
      {"%1!s!.", {"form"}, "form."},
      {"100%% sure", {}, "100% sure"},
      {"%%1 is no insert", {"x"}, "%1 is no insert"},
      {"%x stays, and so does a last %", {}, "%x stays, and so does a last %"},
      {"%3 of two", {"a", "b"}, "%3 of two"},
      {"%1!x", {"y"}, "y!x"},  // no closing "!": no format
      {"line%nnext%0gone", {}, "line\r\nnext"},
  };
  for (const auto& row : rows) {
    std::vector<const char*> arguments = row.inserts;
    // The array must end in a null pointer even for rows without inserts.
    arguments.push_back(nullptr);
    char* out = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING |
                                       FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   row.text, 0, 0, reinterpret_cast<LPSTR>(&out), 0,
                                   reinterpret_cast<va_list*>(arguments.data()));
    // Stops the test here on a failure, because the next line would build a string from a pointer
    // that was not set.
    ASSERT_NE(n, 0u) << row.text;
    EXPECT_EQ(std::string(out, n), row.formatted) << row.text;
    LocalFree(out);
  }
  char* out = nullptr;
  const char* args[] = {"1", nullptr};
  // Only the string format is expected to work on an insert: "!s!" passes in the rows above, while
  // "!d!" fails the whole call.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           "%1!d!", 0, 0, reinterpret_cast<LPSTR>(&out), 0, reinterpret_cast<va_list*>(args)),
            0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A text given as a string cannot be combined with the system's messages, so the flags
  // themselves are refused.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM,
                           "x", 0, 0, reinterpret_cast<LPSTR>(&out), 0, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(MessageTable, AnIdNoTableHoldsIsNotFound) {
  const DataFile pellow(PELLOW_PATH);
  const DataFile noTable(TYPES_LAYER_PATH);  // a module without a message table
  ASSERT_NE(pellow.get(), nullptr);
  ASSERT_NE(noTable.get(), nullptr) << noTable.error();
  // None of these ids is in the module. When the system is asked as well, 0 is found there as the
  // text for success, and the other three still end in error 317, ERROR_MR_MID_NOT_FOUND.
  for (const DWORD id : {0x12345678u, 0x40000d7eu, 0xf00u, 0u}) {
    EXPECT_EQ(Format(pellow.get(), id, nullptr), "<error 317>") << std::hex << id;
    EXPECT_EQ(Format(pellow.get(), id, nullptr, kFromModule | FORMAT_MESSAGE_FROM_SYSTEM),
              id == 0 ? "The operation completed successfully.\r\n" : "<error 317>")
        << std::hex << id;
  }
  // A module without a table gives the same error as a table without the id.
  EXPECT_EQ(Format(noTable.get(), 1, nullptr), "<error 317>");
  // The module first, then the system.
  EXPECT_EQ(Format(noTable.get(), 5, nullptr, kFromModule | FORMAT_MESSAGE_FROM_SYSTEM), "Access is denied.\r\n");
  char* text = nullptr;
  // Id 1 is in the table, as "Update", so the failure comes from the language alone and has an
  // error code of its own.
  EXPECT_EQ(FormatMessageA(kFromModule, pellow.get(), 1, 0x407, reinterpret_cast<LPSTR>(&text), 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST(MessageTable, ADataFileIsNeverRunAndOnlyItsTableIsKept) {
  HMODULE module = LoadLibraryExA(PELLOW_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // RTLD_NOLOAD only asks whether the file is already mapped. The check must stay ahead of the
  // load as code further down, which maps it.
  EXPECT_EQ(dlopen(PELLOW_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);  // not mapped as code
  // A data file has no functions to look up, so its handle is invalid for GetProcAddress although
  // FreeLibrary accepts it.
  EXPECT_EQ(GetProcAddress(module, "DllRegisterServer"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(FreeLibrary(module));
  // The first call ended the handle, so the second must fail without touching anything.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(Format(module, 1, nullptr), "<error 6>");  // a handle that was given back
  // The second parameter is reserved and must be null; any other value is refused before the path
  // matters.
  EXPECT_EQ(LoadLibraryExA(PELLOW_PATH, reinterpret_cast<HANDLE>(1), LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadLibraryExA("/no/such/module.so", nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // Without the flag the module is loaded as code, and its file's table
  // still serves FormatMessage.
  HMODULE code = LoadLibraryExA(PELLOW_PATH, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(code, nullptr);
  // The same export that could not be looked up in the data file is found now.
  EXPECT_NE(GetProcAddress(code, "DllRegisterServer"), nullptr);
  EXPECT_EQ(Format(code, 3, nullptr), "Scheduler");
  EXPECT_TRUE(FreeLibrary(code));
}

// A copy of the test module with a change made to its bytes.
class DamagedModules : public FreshRootTest {
 protected:
  // Finds the two places the rows change: the table itself, by its magic, and the section header
  // that points to it.
  void SetUp() override {
    FreshRootTest::SetUp();
    original_ = testsupport::ReadWholeFile(TEST_MODULE_PATH);
    // The first match of the magic is taken as the table. The assertion at the end of SetUp
    // confirms it, since a section must start at exactly that offset.
    table_ = original_.find(std::string(msgtable::kMagic, 4));
    ASSERT_NE(table_, std::string::npos);
    std::memcpy(&header_, original_.data(), sizeof header_);
    // The section header of the table: the one whose offset is the table's.
    for (unsigned i = 0; i < header_.e_shnum; ++i) {
      Elf64_Shdr s;
      // Copied out rather than read through a cast pointer, as a string's bytes need not be
      // aligned for the structure.
      std::memcpy(&s, original_.data() + header_.e_shoff + i * sizeof s, sizeof s);
      if (s.sh_offset == table_) section_ = size_t(header_.e_shoff + i * sizeof s);
    }
    // Offset 0 holds the ELF header and can never be a section header, so 0 serves as "not found".
    ASSERT_NE(section_, 0u);
  }
  // Loads the changed copy: the error, or 0 when it loaded.
  DWORD Load(const std::function<void(std::string&)>& change) {
    // The change is made to a fresh copy, so damage from one row never reaches the next.
    std::string bytes = original_;
    change(bytes);
    const std::string path = Root() + "/damaged.so";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before it is loaded.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    const DataFile module(path);
    return module.get() ? 0 : module.error();
  }
  // Writes in the host's byte order, which matches the table's low-byte-first numbers on a
  // little-endian machine.
  static void Put32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
  static void Put64(std::string& b, size_t at, uint64_t v) { std::memcpy(&b[at], &v, 8); }

  std::string original_;
  size_t table_ = 0;
  size_t section_ = 0;
  Elf64_Ehdr header_{};
};

TEST_F(DamagedModules, AreRefusedWithoutReadingPastWhatTheyHold) {
  const size_t t = table_, section = section_;
  // An entry is three 32-bit numbers: the id at 0, the text's offset at 4 and its length at 8. The
  // first id is 7, so writing 0x50000000 over it puts it above the second, 0x40000001, and breaks
  // the ascending order.
  const size_t firstEntry = t + msgtable::kHeaderSize;
  // The test table has three entries, and the texts follow them directly. Byte 19 of the first
  // text is its terminating null, which the last row overwrites.
  const size_t firstText = t + msgtable::kHeaderSize + 3 * msgtable::kEntrySize;
  // The rows go from the outside in: the file as a whole, the ELF header, the section headers, the
  // table's header, and last its entries and texts. In the table's header the version is at 4, the
  // count at 8 and the total size at 12.
  const struct {
    const char* what;
    std::function<void(std::string&)> change;
  } rows[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"cut inside the ELF header", [](std::string& b) { b.resize(10); }},
      {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
      {"cut inside the table", [=](std::string& b) { b.resize(t + 50); }},
      {"not an ELF file", [](std::string& b) { b[1] = 'X'; }},
      {"32-bit class", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }},
      {"section headers past the end", [=](std::string& b) { Put64(b, offsetof(Elf64_Ehdr, e_shoff), b.size()); }},
      {"section count past the end", [=](std::string& b) {
         // The count field has 16 bits, so this is the largest number of section headers it can
         // state.
         const uint16_t many = 0xFFFF;
         std::memcpy(&b[offsetof(Elf64_Ehdr, e_shnum)], &many, 2);
       }},
      {"table section past the end", [=](std::string& b) {
         // Leaves 8 bytes after the offset, fewer than the section's unchanged size.
         Put64(b, section + offsetof(Elf64_Shdr, sh_offset), b.size() - 8);
       }},
      {"table section longer than the file", [=](std::string& b) {
         // The low 32 bits of this size are all zero, so a length check done in 32 bits would take
         // it for an empty section.
         Put64(b, section + offsetof(Elf64_Shdr, sh_size), uint64_t(1) << 40);
       }},
      {"wrong magic", [=](std::string& b) { b[t] = 'X'; }},
      {"another version", [=](std::string& b) { b[t + 4] = 2; }},
      {"count past the table", [=](std::string& b) { Put32(b, t + 8, 0x7FFFFFFF); }},
      {"size of the table wrong", [=](std::string& b) { Put32(b, t + 12, 111); }},
      {"a text past the end", [=](std::string& b) { Put32(b, firstEntry + 4, 0xFFFFFF00u); }},
      {"a text longer than the table", [=](std::string& b) { Put32(b, firstEntry + 8, 0x1000); }},
      {"a text inside the entries", [=](std::string& b) { Put32(b, firstEntry + 4, 20); }},
      {"ids out of order", [=](std::string& b) { Put32(b, firstEntry, 0x50000000u); }},
      {"a text without its NUL", [=](std::string& b) { b[firstText + 19] = 'x'; }},
  };
  // The unchanged copy must load first; otherwise the refusals below could come from the copying
  // and not from the damage.
  EXPECT_EQ(Load([](std::string&) {}), 0u);
  for (const auto& row : rows) EXPECT_EQ(Load(row.change), DWORD(ERROR_BAD_EXE_FORMAT)) << row.what;
}

class MessageModuleRegistration : public FreshRootTest {};

TEST_F(MessageModuleRegistration, RegistersTheEventSourceAndTakesItAway) {
  // Loaded as code, because the two registration functions are called. RTLD_LOCAL keeps its
  // symbols from serving other libraries.
  void* module = dlopen(PELLOW_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
  auto unregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);
  // The module registers an event source but offers no COM classes. Its table is not exported
  // either: readers find it in the file by its section, not by a symbol.
  EXPECT_EQ(dlsym(module, "DllGetClassObject"), nullptr);
  EXPECT_EQ(dlsym(module, "kMessageTable"), nullptr);
  ASSERT_EQ(registerServer(), S_OK);
  const char* key = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesk Library";
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle), ERROR_SUCCESS);
  char path[PATH_MAX];
  // The module registers its full path, so the expected one is made absolute with links resolved
  // before the comparison.
  ASSERT_NE(realpath(PELLOW_PATH, path), nullptr);
  for (const char* name : {"EventMessageFile", "CategoryMessageFile"}) {
    char value[PATH_MAX] = {};
    // The size goes in as the buffer's room and comes back as the bytes stored, so it is set anew
    // for each value.
    DWORD size = sizeof value, type = 0;
    ASSERT_EQ(RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(value, path);
  }
  for (const auto& [name, expected] : {std::pair{"CategoryCount", 5u}, std::pair{"TypesSupported", 7u}}) {
    DWORD value = 0, size = sizeof value, type = 0;
    ASSERT_EQ(RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, expected) << name;
  }
  RegCloseKey(handle);
  // The registered file is the one the reporter loads as a data file.
  const DataFile registered(path);
  EXPECT_EQ(Format(registered.get(), 1, nullptr), "Update");
  EXPECT_EQ(unregisterServer(), S_OK);
  // The key itself must be gone, not just its values.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle), LONG(ERROR_FILE_NOT_FOUND));
  // Unregistering again still succeeds, since a missing key is the wanted state.
  EXPECT_EQ(unregisterServer(), S_OK);
  // Unloaded last, as the function pointers above lead into the module.
  dlclose(module);
}

}  // namespace
