// The configuration file of the tool: the bytes read as a configuration,
// and what reads written again. A file written from what was read must read
// back to a model that writes the same bytes.
#include <cstdlib>
#include <string>

#include "tests/fuzz/fuzzsupport.h"
#include "tool/xml/xmlfile.h"

namespace {

std::u16string g_path;

std::string Written(const CXmlLibrary& library) {
  std::string bytes;
  return SUCCEEDED(WriteXmlConfiguration(library, u"", &bytes, nullptr)) ? bytes : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string path = fuzz::ScratchRoot() + "/config.xml";
  g_path.assign(path.begin(), path.end());  // the scratch root's path is ASCII
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  fuzz::WriteScratchFile("config.xml", data, size);
  CXmlLibrary library;
  if (LoadXmlConfiguration(g_path, u"", &library, nullptr) != S_OK) return 0;
  const std::string first = Written(library);
  if (first.empty()) return 0;  // a value the file cannot carry
  fuzz::WriteScratchFile("config.xml", reinterpret_cast<const uint8_t*>(first.data()), first.size());
  CXmlLibrary again;
  if (LoadXmlConfiguration(g_path, u"", &again, nullptr) != S_OK || Written(again) != first) std::abort();
  return 0;
}
