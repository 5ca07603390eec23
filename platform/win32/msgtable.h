// The message table of a module: a section of the module's ELF file that
// FormatMessage reads (see LoadLibraryExA with LOAD_LIBRARY_AS_DATAFILE).
//
// The section ".tarnhold.msgtable", all numbers little-endian:
//   0   4  magic "TMSG"
//   4   2  version, 1
//   6   2  header size, 16
//   8   4  count of entries
//   12  4  size of the whole table (header, entries, texts)
//   16  count entries of 12 bytes, sorted by id, no id twice:
//          4 id, 4 offset of the text from the table's start, 4 its length
//   then the texts, 8-bit, each followed by a NUL that its length leaves out.
#pragma once

#include <cstdint>

namespace msgtable {

constexpr char kSectionName[] = ".tarnhold.msgtable";
constexpr char kMagic[4] = {'T', 'M', 'S', 'G'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 12;
// The bounds a reader holds a table to.
constexpr uint32_t kMaxTextLength = 65535;
constexpr uint32_t kMaxTableSize = 16u << 20;

}  // namespace msgtable
