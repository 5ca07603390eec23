// The console file (.tcf) of tarnhold-console: what it holds, its bytes,
// and its reading and writing. The layout is in FORMAT.md beside this file.
#pragma once

#include <string>
#include <vector>

#include "platform/types/guid.h"
#include "platform/types/hresult.h"

constexpr char kConsoleFileMagic[4] = {'T', 'C', 'F', '1'};
constexpr size_t kMaxConsoleSnapins = 64;
constexpr size_t kMaxConsoleEntryData = 16u << 20;
constexpr size_t kMaxConsoleFile = 64u << 20;
constexpr size_t kMaxEntryName = 255;
constexpr size_t kMaxScopePath = 64;
constexpr size_t kMaxScopeName = 1024;

struct ConsoleFileEntry {
  std::u16string name;
  std::vector<uint8_t> data;
};

// The window and the selection.
struct ConsoleHostState {
  int32_t x = 40;
  int32_t y = 40;
  int32_t width = 900;
  int32_t height = 560;
  // Display names from a snap-in's root down to the selected scope item.
  std::vector<std::u16string> selectedPath;
};

struct ConsoleFileContents {
  ConsoleHostState host;
  std::vector<CLSID> snapins;
  // The stream "SnapinRoot" of each snap-in, in the order of `snapins`.
  std::vector<std::vector<uint8_t>> streams;
};

// The entry names.
constexpr char16_t kHostEntry[] = u"Host";
constexpr char16_t kSnapInsEntry[] = u"SnapIns";
std::u16string SnapinStreamEntry(size_t index);

// The file's bytes: Host, SnapIns, then each snap-in's stream in order.
std::vector<uint8_t> EncodeConsoleFile(const ConsoleFileContents& contents);
// The entries as they lie in the file, after the checks of the layout (the
// magic and version, every length against what is left, nothing after the
// last entry). False with the reason, a sentence for a person.
bool ReadConsoleFileEntries(const uint8_t* bytes, size_t size, std::vector<ConsoleFileEntry>* entries,
                            std::string* reason);
// The contents, after every check of FORMAT.md; *contents is left as it was
// when false.
bool DecodeConsoleFile(const uint8_t* bytes, size_t size, ConsoleFileContents* contents, std::string* reason);

// A file's bytes, at most kMaxConsoleFile of them; the path is a path of
// the path layer (Windows form or native). False with the reason.
bool ReadConsoleFileBytes(const std::u16string& path, std::vector<uint8_t>* bytes, std::string* reason);
// Writes the bytes in place of the file: a temporary beside it, flushed and
// renamed over it, and the directory flushed. The old file stays on failure.
HRESULT WriteConsoleFileBytes(const std::u16string& path, const std::vector<uint8_t>& bytes);
