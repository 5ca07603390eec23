// String tables of modules and LoadStringA.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/internal.h"
#include "platform/win32/stringtable.h"

using namespace win32_internal;

namespace {

// Win32SetStringTable fills one of these before it takes the lock and then moves it into the
// module's vector; LoadStringA walks that vector and copies a text out while it still holds the
// lock.
struct LanguageTable {
  WORD language;
  std::map<UINT, std::string> texts;
};

std::mutex g_lock;
// Each module's tables in the order they were given; guarded by g_lock.
std::map<HINSTANCE, std::vector<LanguageTable>>* g_tables = nullptr;

// Callers hold g_lock, which also covers the creation on first use. The map is never deleted, so a
// module that removes its tables during process exit still finds it.
std::map<HINSTANCE, std::vector<LanguageTable>>& Tables() {
  if (!g_tables) g_tables = new std::map<HINSTANCE, std::vector<LanguageTable>>;
  return *g_tables;
}

}  // namespace

DWORD Win32SetStringTable(HINSTANCE module, WORD language, const StringTableEntry* entries, size_t count) {
  if (!module || (!entries && count)) return ERROR_INVALID_PARAMETER;
  LanguageTable table{language, {}};
  for (size_t i = 0; i < count; ++i) {
    // emplace refuses an id that is already there. Leaving at this point touches nothing shared,
    // so a bad array keeps the module's former table in force.
    if (!entries[i].text || !table.texts.emplace(entries[i].id, entries[i].text).second) {
      return ERROR_INVALID_PARAMETER;
    }
  }
  std::lock_guard<std::mutex> guard(g_lock);
  std::vector<LanguageTable>& tables = Tables()[module];
  for (LanguageTable& existing : tables) {
    // Replacing in place keeps the language's position, and so its turn in LoadStringA's search.
    if (existing.language == language) {
      existing = std::move(table);
      return NO_ERROR;
    }
  }
  tables.push_back(std::move(table));
  return NO_ERROR;
}

DWORD Win32RemoveStringTables(HINSTANCE module) {
  std::lock_guard<std::mutex> guard(g_lock);
  return Tables().erase(module) ? NO_ERROR : ERROR_RESOURCE_NAME_NOT_FOUND;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size) {
  if (!buffer || size < 1) return Fail(ERROR_INVALID_PARAMETER, 0);
  buffer[0] = '\0';
  std::lock_guard<std::mutex> guard(g_lock);
  const auto tables = Tables().find(module);
  if (tables == Tables().end()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
  for (const LanguageTable& table : tables->second) {
    const auto it = table.texts.find(id);
    if (it == table.texts.end()) continue;
    // "Hello" with size 4 gives n = 3: "Hel", a NUL and the answer 3.
    const size_t n = std::min(it->second.size(), size_t(size) - 1);
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    SetLastError(NO_ERROR);
    return int(n);
  }
  return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, 0);
}
