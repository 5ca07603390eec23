// The package definition compiler as a command: compiles package
// definition files, in one compilation, into a new library index and
// writes it as an object-tree file.
// Usage: pdlc -o INDEX FILE.pdl...
// Exit 0 when every file compiled, 1 when one did not (no INDEX is then
// written) or INDEX could not be written, 2 for a usage error; --help
// prints the usage and exits 0.
#include <cstdio>
#include <cstring>
#include <vector>

#include "index/dump/indexdump.h"
#include "index/pdl/pdl.h"
#include "index/registrations.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations();

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The usage on out: exit 0 when asked for (standard output), else 2.
int Usage(std::FILE* out = stderr) {
  std::fputs(
      "usage: pdlc -o INDEX FILE.pdl...\n"
      "  Compiles the package definition files, one after the other and with\n"
      "  their variables shared, into a new library index, and writes it to\n"
      "  INDEX as an object-tree file once every file compiled without error.\n"
      "  Relative file names in the definitions are taken from the current directory.\n",
      out);
  return out == stdout ? 0 : kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const char* output = nullptr;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (output || i + 1 >= argc) return Usage();
      output = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return Usage(stdout);
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      files.push_back(argv[i]);
    }
  }
  if (!output || files.empty()) return Usage();

  ComPtr<IMCIndex> index;
  HRESULT hr = CreateLocalInstance(CLSID_CMCIndex, IID_IMCIndex, index.PutVoid());
  if (FAILED(hr)) {
    std::fprintf(stderr, "pdlc: cannot create an index: 0x%08X\n", unsigned(hr));
    return kExitFailure;
  }
  SetPdlTargetIndex(&hr, index.Get());
  bool compiled = SUCCEEDED(hr);
  for (const char* file : files)
    if (compiled && CompilePdlFile(file) != S_OK) compiled = false;
  ReleasePdlTargetIndex();
  if (!compiled) return kExitFailure;
  hr = WriteIndexFile(output, index.Get());
  if (FAILED(hr)) {
    std::fprintf(stderr, "pdlc: %s: 0x%08X\n", output, unsigned(hr));
    return kExitFailure;
  }
  return 0;
}
