#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/win32/win32.h"

namespace {

bool IsTheTypesLayer(HMODULE module) {
  char path[PATH_MAX];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  std::error_code ignored;
  return n > 0 && std::filesystem::equivalent(std::string(path, n), TYPES_LAYER_PATH, ignored);
}

// A module table entry for one test, taken away afterwards.
class ModuleEntry {
 public:
  ModuleEntry(const char* name, const char* target) : name_(name) {
    EXPECT_EQ(Win32SetModuleEntry(name, target), NO_ERROR);
  }
  ~ModuleEntry() { Win32SetModuleEntry(name_.c_str(), nullptr); }

 private:
  std::string name_;
};

TEST(Win32Modules, BareNamesGoThroughTheTable) {
  ModuleEntry entry("LANGUAGE.DLL", TYPES_LAYER_PATH);
  SetLastError(0);
  const HMODULE module = LoadLibraryA("language.dll");
  ASSERT_NE(module, nullptr);
  // The same module under every spelling the table takes.
  const HMODULE again = LoadLibraryA("LANGUAGE");
  EXPECT_EQ(again, module);
  EXPECT_TRUE(IsTheTypesLayer(module));

  const FARPROC proc = GetProcAddress(module, "SetLastError");
  ASSERT_NE(proc, nullptr);
  reinterpret_cast<void (*)(DWORD)>(proc)(4321);
  EXPECT_EQ(GetLastError(), 4321u);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntryPoint"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(uintptr_t(1))), nullptr);  // an ordinal
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_NE(GetProcAddress(module, "GetLastError"), nullptr);  // one reference is left
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetProcAddress(module, "GetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

int ProgramFunction() { return 7; }

TEST(Win32Modules, TheModuleOfAnAddress) {
  constexpr DWORD kFlags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  HMODULE layer = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(kFlags, reinterpret_cast<LPCSTR>(&SetLastError), &layer));
  EXPECT_TRUE(IsTheTypesLayer(layer));
  const HMODULE loaded = LoadLibraryA(TYPES_LAYER_PATH);
  EXPECT_EQ(loaded, layer);
  EXPECT_TRUE(FreeLibrary(loaded));

  HMODULE program = nullptr;
  ASSERT_TRUE(GetModuleHandleExA(kFlags, reinterpret_cast<LPCSTR>(&ProgramFunction), &program));
  EXPECT_NE(program, layer);
  char path[PATH_MAX], self[PATH_MAX];
  const DWORD n = GetModuleFileNameA(program, path, sizeof path);
  const DWORD m = GetModuleFileNameA(nullptr, self, sizeof self);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(path, n), std::string(self, m));

  struct Row {
    const char* what;
    DWORD flags;
    const void* address;
    DWORD error;
  };
  static int aStatic = 0;
  const std::unique_ptr<int> onTheHeap(new int(0));
  const Row rows[] = {
      {"a reference wanted", GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<const void*>(&ProgramFunction),
       ERROR_INVALID_PARAMETER},
      {"a name", GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, "tarnhold_types", ERROR_INVALID_PARAMETER},
      {"pinned", kFlags | GET_MODULE_HANDLE_EX_FLAG_PIN, &aStatic, ERROR_INVALID_PARAMETER},
      {"no address", kFlags, nullptr, ERROR_INVALID_PARAMETER},
      {"heap memory", kFlags, onTheHeap.get(), ERROR_MOD_NOT_FOUND},
  };
  for (const Row& row : rows) {
    HMODULE module = reinterpret_cast<HMODULE>(uintptr_t(1));
    SetLastError(0);
    EXPECT_FALSE(GetModuleHandleExA(row.flags, static_cast<LPCSTR>(row.address), &module)) << row.what;
    EXPECT_EQ(GetLastError(), row.error) << row.what;
    EXPECT_EQ(module, nullptr) << row.what;
  }
  EXPECT_FALSE(GetModuleHandleExA(kFlags, reinterpret_cast<LPCSTR>(&ProgramFunction), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32Modules, RelativeTargetsLieBesideTheLayers) {
  ModuleEntry entry("lang2.dll", "libtarnhold_types.so");
  const HMODULE module = LoadLibraryA("LANG2.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(IsTheTypesLayer(module));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Modules, NamesWithoutAnEntryFindNothing) {
  struct Case {
    const char* name;
    DWORD error;
  } cases[] = {
      {nullptr, ERROR_INVALID_PARAMETER},
      {"", ERROR_MOD_NOT_FOUND},  // never the program itself
      {"CLXWIN32.DLL", ERROR_MOD_NOT_FOUND},
      {"CALWIN32.DLL", ERROR_MOD_NOT_FOUND},
      {"NETWIN32.DLL", ERROR_MOD_NOT_FOUND},
      {"LOCWIN32.DLL", ERROR_MOD_NOT_FOUND},
      {"libtarnhold_types.so", ERROR_MOD_NOT_FOUND},  // a native name is no table entry
      {"C:\\missing\\x.dll", ERROR_MOD_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(c.name), nullptr) << (c.name ? c.name : "(null)");
    EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
  }
  EXPECT_EQ(Win32SetModuleEntry("", "x.so"), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Win32SetModuleEntry("dir\\x.dll", "x.so"), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Win32SetModuleEntry(nullptr, "x.so"), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(Win32Modules, AnEntryCanBeTakenAway) {
  {
    ModuleEntry entry("gone.dll", TYPES_LAYER_PATH);
    const HMODULE module = LoadLibraryA("gone.dll");
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
  }
  EXPECT_EQ(LoadLibraryA("gone.dll"), nullptr);
}

TEST(Win32Modules, APathIsLoadedAsItIs) {
  const HMODULE module = LoadLibraryA(TYPES_LAYER_PATH);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "GetLastError"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace

namespace {

TEST(Win32ModuleImages, TheSealedBytesAreTheFileAndLoad) {
  const DWORD loadsBefore = Win32ModuleLoadCount();
  Win32ModuleImage* image = Win32ReadModuleImage(TYPES_LAYER_PATH);
  ASSERT_NE(image, nullptr);
  uint64_t size = 0;
  const BYTE* bytes = Win32ModuleImageBytes(image, &size);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(size, std::filesystem::file_size(TYPES_LAYER_PATH));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "\x7f" "ELF");
  EXPECT_EQ(Win32ModuleLoadCount(), loadsBefore);  // reading loads nothing

  const HMODULE module = Win32LoadModuleImage(image);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Win32ModuleLoadCount(), loadsBefore + 1);
  Win32FreeModuleImage(image);  // the module stays
  // A copy of its own: its last error is not the process's.
  const FARPROC set = GetProcAddress(module, "SetLastError");
  const FARPROC get = GetProcAddress(module, "GetLastError");
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  SetLastError(1);
  reinterpret_cast<void (*)(DWORD)>(set)(5678);
  EXPECT_EQ(reinterpret_cast<DWORD (*)()>(get)(), 5678u);
  EXPECT_EQ(GetLastError(), 1u);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
}

TEST(Win32ModuleImages, RefusedNamesNeverReachTheLoader) {
  const std::string directory = std::filesystem::path(TYPES_LAYER_PATH).parent_path().string();
  const std::string missing = directory + "/missing.so";
  struct Case {
    const char* name;
    DWORD error;
  };
  const Case cases[] = {
      {nullptr, ERROR_INVALID_PARAMETER},
      {"", ERROR_MOD_NOT_FOUND},
      {"C:\\missing\\x.dll", ERROR_MOD_NOT_FOUND},
      {missing.c_str(), ERROR_FILE_NOT_FOUND},
      {directory.c_str(), ERROR_BAD_EXE_FORMAT},  // not a regular file
  };
  const DWORD loadsBefore = Win32ModuleLoadCount();
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(Win32ReadModuleImage(c.name), nullptr) << (c.name ? c.name : "(null)");
    EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryExA("", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(Win32LoadModuleImage(nullptr), nullptr);
  EXPECT_EQ(Win32ModuleLoadCount(), loadsBefore);
}

}  // namespace
