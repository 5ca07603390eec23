// The message-table section: the bytes as a module file loaded as a data
// file, then the texts of the ids its table names formatted with inserts.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/libloader.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"
#include "platform/win32/msgtable.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The ids of the first entries of the first table-like bytes, and id 1.
std::vector<DWORD> IdsIn(const uint8_t* data, size_t size) {
  std::vector<DWORD> ids{1};
  const uint8_t* end = data + size;
  for (const uint8_t* p = data; p + msgtable::kHeaderSize <= end; ++p) {
    if (std::memcmp(p, msgtable::kMagic, sizeof msgtable::kMagic) != 0) continue;
    const uint8_t* entry = p + msgtable::kHeaderSize;
    for (int i = 0; i < 8 && entry + msgtable::kEntrySize <= end; ++i, entry += msgtable::kEntrySize)
      ids.push_back(Le32(entry));
    break;
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ScratchRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteScratchFile("module.so", data, size);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 0;
  const char* inserts[] = {"first", "second", "third", nullptr};
  for (DWORD id : IdsIn(data, size)) {
    char text[512];
    FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, module, id, 0, text, sizeof text,
                   reinterpret_cast<va_list*>(const_cast<char**>(inserts)));
    char* allocated = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       module, id, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr))
      LocalFree(allocated);
  }
  FreeLibrary(module);
  return 0;
}
