// Prints a stored object or node tree as an indented tree.
// Usage: hsdump [--node | --object | --sealed | --database | --generation] FILE
// An object-tree file is recognised by its magic; --sealed checks its seal.
// A database generation file is recognised by its header.
// hsdump --library DIR shows a library's pointer files, current generation,
// generation files and lock.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "index/registrations.h"
#include "libfiles/compresseddb.h"
#include "libfiles/liberrors.h"
#include "libfiles/librarydump.h"
#include "libfiles/tools/hsdump_database.h"
#include "storage/dump/treedump.h"
#include "mobrey/registrations.h"
#include "platform/com/comptr.h"
#include "platform/types/toolusage.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/util/datetime.h"

namespace {

// The library index classes and the schedule kinds too: a library's
// generation file holds its index.
[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations();

// The offset is the reader's position when reading stopped, a hint to where the stored form breaks
// off or goes wrong. The result 1 is the exit code for content that cannot be read; a file that
// cannot be opened or is too large gives 2.
int Fail(const char* what, HRESULT hr, ULONG offset) {
  std::printf("hsdump: %s: 0x%08" PRIX32 " at offset %" PRIu32 "\n", what, uint32_t(hr), offset);
  return 1;
}

// Reads the whole file form through ReadHSFile, which is told by sealed whether to check the seal.
// Success can still leave the object null, which is printed as such and is not an error.
int DumpObjectTreeFile(const std::vector<BYTE>& bytes, bool sealed) {
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  ComPtr<IUnknown> object;
  HRESULT hr = ReadHSFile(IID_IUnknown, object.PutVoid(), static_cast<IByteReader*>(reader.Get()), sealed);
  if (FAILED(hr)) return Fail("cannot read the object-tree file", hr, reader->Position());
  std::printf("object-tree file, %zu bytes: magic \"VeltraHS\", file version 1, content version 1, %s\n",
              bytes.size(), sealed ? "seal checked" : "seal not checked");
  if (!object) {
    std::printf("  null object\n");
  } else {
    HsdumpPrintObject(object.Get(), 1);
  }
  // Without --sealed a seal at the end stays unread, so leftover bytes are reported with the hint
  // that they may be one. They do not change the exit code.
  if (reader->Position() != bytes.size())
    std::printf("(%zu bytes after the object%s)\n", bytes.size() - reader->Position(), sealed ? "" : ": a seal?");
  return 0;
}

// A generation file: its header, its bzip2 stream, the version word with the
// format id it gives, and the root object.
int DumpGenerationFile(const std::vector<BYTE>& bytes) {
  DatabaseVersionRecord version;
  ComPtr<IUnknown> root;
  // Attached before the read, so that the records a failure leaves on this thread's error stack
  // can be listed below with their inserted texts.
  LibraryErrorStack().AttachThread();
  HRESULT hr = ReadCompressedDatabaseBytes(&version, bytes.data(), ULONG(bytes.size()), IID_IUnknown, root.PutVoid());
  if (FAILED(hr)) {
    std::printf("hsdump: cannot read the generation file: 0x%08" PRIX32 "\n", uint32_t(hr));
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) {
      const ErrorRecord& record = LibraryErrorStack().GetAt(i);
      std::printf("  event 0x%08" PRIX32, record.messageId);
      for (const auto& insert : record.inserts) std::printf(" \"%s\"", insert.c_str());
      std::printf("\n");
    }
    return 1;
  }
  std::printf("generation file, %zu bytes: header \"DOVODEVI V1.0 \" checked\n", bytes.size());
  // A bzip2 stream opens with "BZh" and a digit from 1 to 9, so the byte at index 3 after the file
  // header is the block size in units of 100 000 bytes. The character is printed as it stands: '9'
  // gives "900 000-byte blocks". The read has already succeeded here, so the byte exists.
  const BYTE level = bytes[kDatabaseFileHeaderSize + 3];
  std::printf("bzip2 stream, block size %c (%c00 000-byte blocks)\n", level, level);
  // Version 1 is shown with the V1 format id, and every other version with the V2 id.
  std::printf("version %" PRIu32 ", format id %s\n", version.version,
              GuidToString(version.version == 1 ? DATABASE_FORMAT_V1 : DATABASE_FORMAT_V2).c_str());
  if (!root) {
    std::printf("  null object\n");
  } else {
    HsdumpPrintObject(root.Get(), 1);
  }
  return 0;
}

int Usage(std::FILE* out) {
  return PrintToolUsage(out, "usage: hsdump [--node | --object | --sealed | --database | --generation] FILE\n"
                             "       hsdump --library DIR\n"
                             "  Prints a stored object, node tree, object database or library generation file\n"
                             "  as an indented tree (an object-tree file and a generation file are recognised\n"
                             "  by their headers; --sealed checks the seal), or a library's pointer files,\n"
                             "  current generation, generation files and lock.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  // kGuess means that no form was named on the command line, and the content decides below. sealed
  // is kept apart from the mode because it both selects the object-tree file form and asks for the
  // seal check.
  enum { kGuess, kNode, kObject, kDataBase, kGeneration } mode = kGuess;
  bool sealed = false;
  const char* path = nullptr;
  // Of several mode options the last one wins. --library with a directory returns at once,
  // whatever else follows. A second file name clears path and ends the loop, so the usage text is
  // printed instead of one of the files being picked.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--node")) mode = kNode;
    else if (!std::strcmp(argv[i], "--object")) mode = kObject;
    else if (!std::strcmp(argv[i], "--sealed")) sealed = true;
    else if (!std::strcmp(argv[i], "--database")) mode = kDataBase;
    else if (!std::strcmp(argv[i], "--generation")) mode = kGeneration;
    else if (!std::strcmp(argv[i], "--library") && i + 1 < argc) return PrintLibraryState(argv[i + 1], stdout);
    else if (!path) path = argv[i];
    else path = nullptr, i = argc;
  }
  if (!path) return Usage(stderr);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hsdump: cannot open %s\n", path);
    return 2;
  }
  // The extra parentheses around the first iterator keep this a variable; without them the line
  // would declare a function named bytes.
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The readers take the length as a 32-bit ULONG, so a larger file would be cut down silently by
  // the casts below.
  if (bytes.size() > 0xFFFFFFFFu) {
    std::fprintf(stderr, "hsdump: %s is too large\n", path);
    return 2;
  }
  // The order of the tests matters. A generation header counts only when no mode was given, while
  // the object-tree magic below is followed even if --node or --object was given. The size is
  // compared first so that memcmp stays inside the buffer.
  if (mode == kGeneration || (mode == kGuess && bytes.size() >= kDatabaseFileHeaderSize &&
                               std::memcmp(bytes.data(), kDatabaseFileHeader, kDatabaseFileHeaderSize) == 0))
    return DumpGenerationFile(bytes);
  if (sealed || (bytes.size() >= sizeof kObjectTreeMagic &&
                 std::memcmp(bytes.data(), kObjectTreeMagic, sizeof kObjectTreeMagic) == 0))
    return DumpObjectTreeFile(bytes, sealed);
  // A database with its class id in front, or --database for its bare stream form.
  const bool databaseObject = bytes.size() >= 16 && IsEqualGUID(GuidFromBytes(bytes.data()), CLSID_CHSDataBase);
  if (mode == kGuess && databaseObject) mode = kDataBase;
  // A file that starts with a class id known to the dump is taken as an object; anything else is
  // tried as a node tree, which has no id in front. A file of 12 bytes cannot hold the 16-byte id,
  // so it goes to the node reader.
  if (mode == kGuess) mode = bytes.size() >= 16 && HsdumpKnownName(GuidFromBytes(bytes.data())) ? kObject : kNode;

  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(bytes.data(), ULONG(bytes.size())));
  HRESULT hr = S_OK;
  auto stream = ComPtr<CByteReaderInStream>::Adopt(new CByteReaderInStream(static_cast<IByteReader*>(reader.Get()), &hr));
  IinStream* input = static_cast<IinStream*>(stream.Get());

  if (mode == kDataBase) {
    // databaseObject tells PrintDataBase whether to read the class id first. With --database on a
    // bare stream it is false, and loading starts at byte 0.
    hr = PrintDataBase(input, databaseObject);
    if (FAILED(hr)) return Fail("cannot read the database", hr, reader->Position());
  } else if (mode == kNode) {
    ComPtr<IWHSNode> root;
    ComPtr<IStreamable> loader;
    hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, root.PutVoid());
    // The empty node is created first and then fills itself through its IStreamable side, so root
    // and loader are two interfaces of one object.
    if (SUCCEEDED(hr)) hr = root.As(&loader);
    if (SUCCEEDED(hr)) hr = loader->Load(input);
    if (FAILED(hr)) return Fail("cannot read the node tree", hr, reader->Position());
    std::printf("node tree, %zu bytes\n", bytes.size());
    HsdumpPrintTree(root.Get(), 1);
  } else {
    ComPtr<IUnknown> object;
    hr = input->ReadObject(IID_IUnknown, object.PutVoid());
    if (FAILED(hr)) return Fail("cannot read the object", hr, reader->Position());
    std::printf("object form, %zu bytes\n", bytes.size());
    if (!object) {
      std::printf("  null object\n");
    } else {
      HsdumpPrintObject(object.Get(), 1);
    }
  }
  // All three forms read through the same reader, so its position shows how much was used. If a
  // file of 1000 bytes is read up to 984, this reports 16 bytes; the exit code stays 0.
  if (reader->Position() != bytes.size())
    std::printf("(%zu bytes after the end of the stored form)\n", bytes.size() - reader->Position());
  return 0;
}
