// The package definition compiler on one file, compiled into a fresh
// multi-CID index. The file lies in the scratch root, and a GUID header
// named by the file is written there too, under a fixed name.
#include <cctype>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "index/indexinterfaces.h"
#include "index/pdl/pdl.h"
#include "index/pdl/pdlstate.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Includes and GUIDs from files read what they name. A name that reaches
// into the device, process or system trees could block or never end, so
// such inputs are left out.
bool NamesSpecialFiles(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (data[i] != '/' && data[i] != '\\') continue;
    std::string word(reinterpret_cast<const char*>(data + i + 1), 3);
    for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (word == "dev" || word == "pro" || word == "sys") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Relative includes and headers stay inside the scratch root.
  if (chdir(fuzz::ScratchRoot().c_str()) != 0) return 1;
  fuzz::ReadRegistrations();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (NamesSpecialFiles(data, size)) return 0;
  const std::string path = fuzz::WriteScratchFile("input.pdl", data, size);
  ComPtr<IMCIndex> index;
  if (FAILED(CreateRegisteredInstance(CLSID_CMCIndex, IID_IMCIndex, index.PutVoid()))) return 0;
  HRESULT hr = E_FAIL;
  SetPdlTargetIndex(&hr, index.Get());
  CompilePdlFile(path.c_str());
  // Whatever header the file named, it goes to the scratch root.
  pdl::SetHeaderName(fuzz::ScratchRoot() + "/guids.h");
  ReleasePdlTargetIndex();
  std::remove((fuzz::ScratchRoot() + "/guids.h").c_str());
  return 0;
}
