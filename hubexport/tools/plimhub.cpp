// plimhub: the hub export library without the console. It loads
// libDrellin.so by its file name, as the console does, adds the hubs of its
// arguments, saves them and starts the administration tool, printing each
// result.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hubexport/api/hubexp.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"

namespace {

constexpr char kUsage[] =
    "usage: plimhub [--library FILE] [HUB [--cid1 PATH] [--cid2 PATH] [--cid3 PATH] [--desc TEXT]]...\n"
    "               [--save] [--start]\n"
    "Hands hubs to the administration tool through the hub export library.\n"
    "  HUB            a hub to add, \\\\server\\share; the options after it are its own:\n"
    "  --cid1 PATH    its CID for Windows NT on Intel (slot 1)\n"
    "  --cid2 PATH    its CID for Windows NT on Alpha (slot 2)\n"
    "  --cid3 PATH    its CID for Windows 95 (slot 3)\n"
    "  --desc TEXT    its description\n"
    "  --save         merges the hubs into the settings file PlimAdmin.INI\n"
    "  --start        starts the administration tool\n"
    "  --library FILE the library to load (by default libDrellin.so in ../lib beside\n"
    "                 this program)\n"
    "Prints what each call answers: the number of hubs held after each add, then\n"
    "true or false for --save and --start. Exit status: 0 when every call\n"
    "succeeded, 1 when one failed or the library does not load, 2 for a usage error.\n";

struct Hub {
  std::u16string path;
  std::u16string cid[4];  // by slot; 0 is not used
  bool hasDescription = false;
  std::u16string description;
};

const WCHAR* OrNull(const std::u16string& text) { return text.empty() ? nullptr : text.c_str(); }

std::string DefaultLibrary() {
  char self[4096];
  const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, n < sizeof self ? n : 0);
  const size_t cut = path.rfind('/');
  return (cut == std::string::npos ? std::string(".") : path.substr(0, cut)) + "/../lib/" + kDrellinFileName;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  std::string library = DefaultLibrary();
  std::vector<Hub> hubs;
  bool save = false, start = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    std::u16string value;
    if (hasValue && !Utf8ToUtf16(argv[i + 1], &value)) return PrintToolUsage(stderr, kUsage);
    if (arg == "--save") {
      save = true;
    } else if (arg == "--start") {
      start = true;
    } else if (arg == "--library" && hasValue) {
      library = argv[++i];
    } else if ((arg == "--cid1" || arg == "--cid2" || arg == "--cid3") && hasValue && !hubs.empty()) {
      hubs.back().cid[arg[5] - '0'] = value;
      ++i;
    } else if (arg == "--desc" && hasValue && !hubs.empty()) {
      hubs.back().hasDescription = true;
      hubs.back().description = value;
      ++i;
    } else if (arg.rfind("--", 0) != 0) {
      Hub hub;
      if (!Utf8ToUtf16(arg, &hub.path)) return PrintToolUsage(stderr, kUsage);
      hubs.push_back(std::move(hub));
    } else {
      return PrintToolUsage(stderr, kUsage);
    }
  }
  if (hubs.empty() && !save && !start) return PrintToolUsage(stderr, kUsage);

  const HMODULE module = LoadLibraryA(library.c_str());
  auto create = module ? reinterpret_cast<CreatePlimHubExpProc>(GetProcAddress(module, kCreatePlimHubExp)) : nullptr;
  auto destroy = module ? reinterpret_cast<DeletePlimHubExpProc>(GetProcAddress(module, kDeletePlimHubExp)) : nullptr;
  if (!create || !destroy) {
    std::fprintf(stderr, "plimhub: %s does not load as the hub export library (error %u)\n", library.c_str(),
                 unsigned(GetLastError()));
    return 1;
  }
  PlimHubExpBase* exporter = create();
  if (!exporter) {
    std::fprintf(stderr, "plimhub: no exporter\n");
    return 1;
  }
  bool ok = true;
  for (const Hub& hub : hubs) {
    const int held = exporter->Add(hub.path.c_str(), OrNull(hub.cid[3]), OrNull(hub.cid[1]), OrNull(hub.cid[2]),
                                   hub.hasDescription ? hub.description.c_str() : nullptr);
    std::printf("%d\n", held);
    ok = ok && held > 0;
  }
  if (save) {
    const bool saved = exporter->Save();
    std::printf("%s\n", saved ? "true" : "false");
    ok = ok && saved;
  }
  if (start) {
    const bool started = exporter->StartAdminTool();
    std::printf("%s\n", started ? "true" : "false");
    ok = ok && started;
  }
  destroy(exporter);
  FreeLibrary(module);
  return ok ? 0 : 1;
}
