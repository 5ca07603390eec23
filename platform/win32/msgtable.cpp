// Message tables read from module files, and modules loaded as data files.
#include "platform/win32/msgtable.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/win32/datafile.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"

namespace win32_internal {

namespace {

// The section name table of a module is small; a larger one is damage.
constexpr uint64_t kMaxNameTable = 1u << 20;

// Owns the descriptor from open to the destructor. A failed open leaves fd_ negative, so callers
// check IsOpen before they use Size or Read.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool IsOpen() const { return fd_ >= 0; }
  // The size of a regular file; false for anything else.
  bool Size(uint64_t* size) const {
    struct stat st {};
    // A directory opens read-only without an error, so a good descriptor alone does not mean a
    // file with bytes to read.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = uint64_t(st.st_size);
    return true;
  }
  // Exactly `length` bytes at `offset`, which the caller checked against the size.
  bool Read(uint64_t offset, uint64_t length, void* out) const {
    auto* p = static_cast<char*>(out);
    while (length > 0) {
      // pread may return fewer bytes than asked, so the loop advances through the rest. Zero means
      // the file ended early, for instance because it shrank after Size, and counts as failure.
      const ssize_t n = pread(fd_, p, length, off_t(offset));
      if (n <= 0) return false;
      p += n;
      offset += uint64_t(n);
      length -= uint64_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

// True when [offset, offset + length) lies inside [0, size).
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Takes the lowest byte first whatever the host's byte order; the caller makes sure that at + 3 is
// inside b. The uint8_t casts keep bytes from 0x80 up from sign-extending into the higher ones.
uint32_t Le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t Le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// Checks the header, the entries and every text of a table.
bool ValidTable(const std::string& t) {
  using namespace msgtable;
  if (t.size() < kHeaderSize || std::memcmp(t.data(), kMagic, sizeof kMagic) != 0 || Le16(t, 4) != kVersion ||
      Le16(t, 6) != kHeaderSize || Le32(t, 12) != t.size()) {
    return false;
  }
  const uint64_t count = Le32(t, 8);
  // Dividing keeps the bound free of overflow whatever count says. A table of 40 bytes has room
  // for (40 - 16) / 12 = 2 entries.
  if (count > (t.size() - kHeaderSize) / kEntrySize) return false;
  const uint64_t textsStart = kHeaderSize + count * kEntrySize;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t at = size_t(kHeaderSize + i * kEntrySize);
    const uint32_t id = Le32(t, at), offset = Le32(t, at + 4), length = Le32(t, at + 8);
    // LookUp's binary search depends on this strict order.
    if (i > 0 && Le32(t, at - kEntrySize) >= id) return false;  // sorted, no id twice
    // The text and the NUL after it lie among the texts.
    if (offset < textsStart || length > kMaxTextLength || !Inside(offset, uint64_t(length) + 1, t.size())) {
      return false;
    }
    // The check above keeps offset + length inside t. A NUL within the text is refused too, so the
    // stored length and the C string length agree.
    if (t[offset + length] != '\0' || std::memchr(t.data() + offset, '\0', length)) return false;
  }
  return true;
}

// A table that ValidTable accepted: the text of `id`.
bool LookUp(const std::string& t, DWORD id, std::string* text) {
  using namespace msgtable;
  // ReadMessageTable leaves the table empty for a module without the section, and Le32 at 8 would
  // then read past its end.
  if (t.empty()) return false;
  size_t low = 0, high = Le32(t, 8);
  // The id can only lie in entries [low, high). For id 5 among 2, 5, 7, 9: mid 2 holds 7, so high
  // becomes 2; mid 1 holds 5 and matches.
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const size_t at = kHeaderSize + mid * kEntrySize;
    const uint32_t entryId = Le32(t, at);
    if (entryId == id) {
      const uint32_t offset = Le32(t, at + 4), length = Le32(t, at + 8);
      if (!Inside(offset, length, t.size())) return false;
      text->assign(t, offset, length);
      return true;
    }
    if (entryId < id) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return false;
}

struct DataFile {
  std::string table;
};

std::mutex g_lock;
std::map<HMODULE, std::unique_ptr<DataFile>>* g_dataFiles = nullptr;  // guarded by g_lock

// Call with g_lock held. The map is made on first use and never deleted, so it stays usable while
// static objects are being destroyed.
std::map<HMODULE, std::unique_ptr<DataFile>>& DataFiles() {
  if (!g_dataFiles) g_dataFiles = new std::map<HMODULE, std::unique_ptr<DataFile>>;
  return *g_dataFiles;
}

}  // namespace

// NO_ERROR with an empty table means that the file has no message section. On an error the table
// is empty as well, because it is filled only after ValidTable has accepted the bytes.
DWORD ReadMessageTable(const std::string& native, std::string* table) {
  table->clear();
  const File file(native);
  uint64_t size = 0;
  if (!file.IsOpen() || !file.Size(&size)) return ERROR_MOD_NOT_FOUND;
  Elf64_Ehdr header{};
  if (size < sizeof header || !file.Read(0, sizeof header, &header)) return ERROR_BAD_EXE_FORMAT;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_ident[EI_VERSION] != EV_CURRENT) {
    return ERROR_BAD_EXE_FORMAT;
  }
  if (header.e_shnum == 0) return NO_ERROR;  // no sections, so no table
  // The headers are read in one go as an array of Elf64_Shdr, so the entry size must match
  // exactly, and e_shstrndx must be a valid index into that array.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
      !Inside(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), size)) {
    return ERROR_BAD_EXE_FORMAT;
  }
  std::unique_ptr<Elf64_Shdr[]> sections(new Elf64_Shdr[header.e_shnum]);
  if (!file.Read(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), sections.get())) {
    return ERROR_BAD_EXE_FORMAT;
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_type != SHT_STRTAB || names.sh_size > kMaxNameTable || !Inside(names.sh_offset, names.sh_size, size)) {
    return ERROR_BAD_EXE_FORMAT;
  }
  std::string nameTable(size_t(names.sh_size), '\0');
  if (!file.Read(names.sh_offset, names.sh_size, nameTable.data())) return ERROR_BAD_EXE_FORMAT;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr& s = sections[i];
    if (s.sh_name >= nameTable.size()) return ERROR_BAD_EXE_FORMAT;
    // The name must also end inside the name table, since the compare below takes its length from
    // this NUL.
    const size_t end = nameTable.find('\0', s.sh_name);
    if (end == std::string::npos) return ERROR_BAD_EXE_FORMAT;
    if (nameTable.compare(s.sh_name, end - s.sh_name, msgtable::kSectionName) != 0) continue;
    if (s.sh_type != SHT_PROGBITS || s.sh_size > msgtable::kMaxTableSize || !Inside(s.sh_offset, s.sh_size, size)) {
      return ERROR_BAD_EXE_FORMAT;
    }
    std::string bytes(size_t(s.sh_size), '\0');
    if (!file.Read(s.sh_offset, s.sh_size, bytes.data()) || !ValidTable(bytes)) return ERROR_BAD_EXE_FORMAT;
    *table = std::move(bytes);
    return NO_ERROR;
  }
  return NO_ERROR;
}

HMODULE LoadDataFileModule(const std::string& native, DWORD* error) {
  auto file = std::make_unique<DataFile>();
  *error = ReadMessageTable(native, &file->table);
  if (*error != NO_ERROR) return nullptr;
  // Heap blocks are aligned, so the low bit is free to mark the handle.
  const auto handle = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(file.get()) | 1u);
  std::lock_guard<std::mutex> guard(g_lock);
  // The handle was computed before this move empties `file`. Moving the unique_ptr leaves the
  // DataFile where it is, so the key stays its address with bit 0 set: a block at 0x5010 has the
  // handle 0x5011.
  DataFiles()[handle] = std::move(file);
  return handle;
}

// False means the handle is not in the map, so it was not issued by LoadDataFileModule or is
// already freed.
bool FreeDataFileModule(HMODULE module) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = DataFiles().find(module);
  if (it == DataFiles().end()) return false;
  DataFiles().erase(it);
  return true;
}

bool IsDataFileModule(HMODULE module) {
  std::lock_guard<std::mutex> guard(g_lock);
  return DataFiles().count(module) != 0;
}

DWORD FindModuleMessage(HMODULE module, DWORD id, std::string* text) {
  {
    // The lock is held through the lookup, because FreeDataFileModule could otherwise destroy the
    // table while its text is being copied. The block ends before the slower file reads below.
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = DataFiles().find(module);
    if (it != DataFiles().end()) return LookUp(it->second->table, id, text) ? NO_ERROR : ERROR_MR_MID_NOT_FOUND;
  }
  // An odd handle that is not in the map is no loaded module either, so it must not reach
  // GetModuleFileNameA.
  if (reinterpret_cast<uintptr_t>(module) & 1u) return ERROR_INVALID_HANDLE;
  char path[PATH_MAX];
  const DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // A result that fills the buffer may be a path cut short, which could name another file.
  if (n == 0 || n >= sizeof path) return ERROR_INVALID_HANDLE;
  std::string table;
  // Nothing is kept for a loaded module: each call reads its file again. A module without a table
  // ends in ERROR_MR_MID_NOT_FOUND, like a missing id.
  if (const DWORD error = ReadMessageTable(std::string(path, n), &table)) return error;
  return LookUp(table, id, text) ? NO_ERROR : ERROR_MR_MID_NOT_FOUND;
}

}  // namespace win32_internal
