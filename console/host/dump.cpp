/*
 * Reads a console file, parses it once into raw entries and once into decoded contents, and prints
 * only when all of that succeeded. The raw entries set the order of the output. The host entry and
 * the snap-in list are shown from the decoded contents; every other entry goes to PrintStream,
 * which tries it as a stored object and falls back to a short hex dump.
 */
#include "console/host/dump.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "console/host/consolefile.h"
#include "console/host/snapins.h"
#include "storage/dump/treedump.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"

namespace {

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

void PrintBytes(const std::vector<uint8_t>& data) {
  std::printf("  bytes:");
  // Stops after 32 bytes, so 40 bytes of data print 32 pairs and then the dots.
  for (size_t i = 0; i < data.size() && i < 32; ++i) std::printf(" %02X", data[i]);
  std::printf("%s\n", data.size() > 32 ? " ..." : "");
}

// A stream as the stored object it holds, or its first bytes.
void PrintStream(const std::vector<uint8_t>& data) {
  if (data.empty()) {
    std::printf("  empty\n");
    return;
  }
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data.data(), ULONG(data.size())));
  HRESULT hr = S_OK;
  auto stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IByteReader*>(reader.Get()), &hr));
  ComPtr<IUnknown> object;
  // The stream's constructor reports through hr, so reading starts only on a stream that was set
  // up. A success without an object also ends in the hex dump.
  if (SUCCEEDED(hr)) hr = stream->ReadObject(IID_IUnknown, object.PutVoid());
  if (SUCCEEDED(hr) && object) {
    HsdumpPrintObject(object.Get(), 1);
    // With 100 bytes of data and the reader at 90 after the object, 10 are reported as left over.
    if (reader->Position() != data.size()) {
      std::printf("  (%zu bytes after the stored object)\n", data.size() - reader->Position());
    }
    return;
  }
  std::printf("  no stored object (0x%08" PRIX32 ")\n", uint32_t(hr));
  PrintBytes(data);
}

}  // namespace

int DumpConsoleFile(const std::u16string& path) {
  std::vector<uint8_t> bytes;
  std::string reason;
  std::vector<ConsoleFileEntry> entries;
  ConsoleFileContents contents;
  // The order counts: both parsers need the bytes of the first call, and the chain stops at the
  // first failure, whose reason is printed.
  if (!ReadConsoleFileBytes(path, &bytes, &reason) ||
      !ReadConsoleFileEntries(bytes.data(), bytes.size(), &entries, &reason) ||
      !DecodeConsoleFile(bytes.data(), bytes.size(), &contents, &reason)) {
    std::fprintf(stderr, "tarnhold-console: %s cannot be read: %s\n", Utf8(path).c_str(), reason.c_str());
    return 1;
  }
  std::printf("console file %s, %zu bytes, version 1, %zu entries\n", Utf8(path).c_str(), bytes.size(),
              entries.size());
  size_t stream = 0;
  for (const ConsoleFileEntry& entry : entries) {
    std::printf("%s: %zu bytes\n", Utf8(entry.name).c_str(), entry.data.size());
    if (entry.name == kHostEntry) {
      const ConsoleHostState& host = contents.host;
      std::printf("  window %" PRId32 ", %" PRId32 ", %" PRId32 " x %" PRId32 "\n", host.x, host.y, host.width,
                  host.height);
      std::string selected;
      // The separator is left out while the text is empty, so names A and B give "A > B".
      for (const std::u16string& name : host.selectedPath) selected += (selected.empty() ? "" : " > ") + Utf8(name);
      std::printf("  selected %s\n", selected.empty() ? "(nothing)" : selected.c_str());
    } else if (entry.name == kSnapInsEntry) {
      for (size_t i = 0; i < contents.snapins.size(); ++i) {
        std::u16string name;
        const bool known = FindRegisteredSnapin(contents.snapins[i], &name);
        std::printf("  %zu: %s %s\n", i, GuidToString(contents.snapins[i]).c_str(),
                    known ? Utf8(name).c_str() : "(not registered here)");
      }
    } else {
      PrintStream(entry.data);
      ++stream;
    }
  }
  return 0;
}
