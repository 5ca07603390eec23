// The inspection tool of library indexes kept in object-tree files and in
// library generation files.
// Usage: mcidx COMMAND ARGUMENTS...; with --help it prints its usage and
// exits 0, without a command or with a wrong one it prints it and exits 2.
// A file that cannot be read prints the failing HRESULT and exits 1.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "index/dump/cidlist.h"
#include "index/dump/indexdump.h"
#include "index/registrations.h"
#include "libfiles/compresseddb.h"
#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "platform/com/comptr.h"
#include "storage/nodes/nodehelpers.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations();

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A failure of a command on a file: "mcidx: FILE: 0xXXXXXXXX".
int Fail(const char* path, HRESULT hr) {
  std::fprintf(stderr, "mcidx: %s: 0x%08X\n", path, unsigned(hr));
  return kExitFailure;
}

// The index a library generation file holds (the file the library's
// pointer names, as hsdump --generation reads it): the root of its
// database, child kLibraryIndexKey.
HRESULT ReadGenerationIndex(const std::vector<BYTE>& bytes, ComPtr<IMCIndex>* index) {
  if (bytes.size() > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  DatabaseVersionRecord version;
  ComPtr<IUnknown> root;
  LibraryErrorStack().AttachThread();
  HRESULT hr = ReadCompressedDatabaseBytes(&version, bytes.data(), ULONG(bytes.size()), IID_IUnknown, root.PutVoid());
  if (SUCCEEDED(hr)) hr = CreateObjectAtPath(root.Get(), IID_IMCIndex, index->PutVoid(), {kLibraryIndexKey});
  return hr;
}

// The index of an object-tree file, or of a generation file (known by its
// header).
HRESULT ReadAnyIndexFile(const char* path, ComPtr<IMCIndex>* index) {
  std::ifstream in(path, std::ios::binary);
  char head[kDatabaseFileHeaderSize] = {};
  if (in && in.read(head, sizeof head) && std::memcmp(head, kDatabaseFileHeader, sizeof head) == 0) {
    in.seekg(0);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadGenerationIndex(bytes, index);
  }
  return ReadIndexFile(path, index);
}

// mcidx dump FILE
int RunDump(int argc, char** argv) {
  if (argc != 1) return kExitUsage;
  ComPtr<IMCIndex> index;
  HRESULT hr = ReadAnyIndexFile(argv[0], &index);
  if (SUCCEEDED(hr)) hr = PrintIndex(index.Get(), stdout);
  return FAILED(hr) ? Fail(argv[0], hr) : 0;
}

// mcidx merge LOCAL PARENT OUT [--keep-local-bases]: LOCAL's Merge with
// PARENT, the new index written to OUT. The option may stand anywhere.
int RunMerge(int argc, char** argv) {
  const char* paths[3] = {};
  int count = 0;
  BOOL keepLocalBases = FALSE;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep-local-bases") == 0)
      keepLocalBases = TRUE;
    else if (count < 3)
      paths[count++] = argv[i];
    else
      return kExitUsage;
  }
  if (count != 3) return kExitUsage;
  ComPtr<IMCIndex> local, parent, result;
  HRESULT hr = ReadIndexFile(paths[0], &local);
  if (FAILED(hr)) return Fail(paths[0], hr);
  hr = ReadIndexFile(paths[1], &parent);
  if (FAILED(hr)) return Fail(paths[1], hr);
  hr = local->Merge(parent.Get(), IID_IMCIndex, result.PutVoid(), keepLocalBases);
  if (FAILED(hr)) return Fail("merge", hr);
  hr = WriteIndexFile(paths[2], result.Get());
  return FAILED(hr) ? Fail(paths[2], hr) : 0;
}

// mcidx cidlist FILE
int RunCidList(int argc, char** argv) {
  if (argc != 1) return kExitUsage;
  return PrintCidList(argv[0], stdout, stderr) == 0 ? 0 : kExitFailure;
}

// One subcommand: its name, its arguments as the usage shows them, what it
// does, and the function that runs it on the arguments after its name. A
// function answers the exit code; kExitUsage makes main print the usage.
struct Command {
  const char* name;
  const char* arguments;
  const char* purpose;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {"dump", "FILE", "print the eight root lists of the index in FILE (or in a library generation file)", RunDump},
    {"cidlist", "FILE", "print the CID file list in FILE", RunCidList},
    {"merge", "LOCAL PARENT OUT [--keep-local-bases]",
     "merge the parent's index in PARENT into the library's in LOCAL, write the result to OUT", RunMerge},
};

void PrintUsage(FILE* out) {
  std::fprintf(out, "Usage: mcidx COMMAND ARGUMENTS\n");
  for (const Command& command : kCommands)
    std::fprintf(out, "  mcidx %s %s\n      %s\n", command.name, command.arguments, command.purpose);
  std::fprintf(out,
               "FILE is an unsealed object-tree file holding a multi-CID index; dump also reads\n"
               "a library generation file (\"/index/0000000N.db\", as hsdump --library names it).\n"
               "dump prints one line per list (NAME: COUNT), then one line per object in\n"
               "record-id order: id, MCIDID, rollout, record flags, name, and per kind:\n"
               "  package       flags (E extension, L locked, S subscribed, F flag 0x08,\n"
               "                C customised, K complete, P published, U unsupported),\n"
               "                base, extensions, component expression, selected components\n"
               "  file          location, size, checksum, flags (L in library,\n"
               "                A auto download, D auto deploy, V deployed copy verified)\n"
               "  component     path, files, attributes\n"
               "  distribution  path, mode, checksum1, package\n"
               "Objects are named by their record ids; \"-\" is an unset value.\n"
               "cidlist reads a CID file list (an unsealed object-tree file) and prints one\n"
               "line per entry: key, value and its five texts in double quotes.\n"
               "A file that cannot be read prints the failing HRESULT (exit 1).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    const int code = command.run(argc - 2, argv + 2);
    if (code == kExitUsage) PrintUsage(stderr);
    return code;
  }
  std::fprintf(stderr, "mcidx: unknown command \"%s\"\n", argv[1]);
  PrintUsage(stderr);
  return kExitUsage;
}
