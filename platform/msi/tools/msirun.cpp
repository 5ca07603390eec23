// Installs or removes a package on this computer, or prints its tables.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/msi/engine/installer.h"
#include "platform/msi/engine/package.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/win32/paths.h"

namespace {

constexpr char kUsage[] =
    "usage: msirun /i PACKAGE [NAME=value ...] [/l LOG]\n"
    "       msirun /x PACKAGE [NAME=value ...] [/l LOG]\n"
    "       msirun --tables PACKAGE\n"
    "  /i        installs the package on this computer (the data root TARNHOLD_ROOT names)\n"
    "  /x        removes what its installation put there\n"
    "  NAME=value  sets a public property (a name without small letters); a value\n"
    "            may be quoted, \"\" inside the quotes being one quote\n"
    "  /l LOG    writes the run's log to LOG (hidden properties show as stars)\n"
    "  --tables  prints the package's tables, payloads by size and SHA-256\n"
    "  Options compare without case, with '/' or '-'. PACKAGE and LOG are native or\n"
    "  Windows paths.\n"
    "Exit status: the installer's result, of which a shell sees the low byte (in\n"
    "parentheses): 0 done; 1603 (67) failed and undone, or the package refused\n"
    "before anything changed; 1605 (69) a removal of what is not installed, which\n"
    "says nothing; 1619 (83) no package; 1639 (103) a bad command line. A failure\n"
    "prints the whole result on standard error.\n";

bool IsOption(const char* arg, const char* name) {
  return (arg[0] == '/' || arg[0] == '-') && _stricmp(arg + 1, name) == 0;
}

int BadCommandLine(const char* why) {
  std::fprintf(stderr, "msirun: %s (1639)\n", why);
  std::fputs(kUsage, stderr);
  return int(ERROR_INVALID_COMMAND_LINE);
}

bool NativePath(const char* path, std::string* native) { return Win32NativePathA(path, native) == 0 && !native->empty(); }

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  if (argc == 3 && std::strcmp(argv[1], "--tables") == 0) {
    std::string native, why;
    Package package;
    const DWORD error = NativePath(argv[2], &native) ? OpenPackage(native, &package, &why)
                                                      : DWORD(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
    if (error) {
      std::fprintf(stderr, "msirun: %s: %s (%u)\n", argv[2], why.empty() ? "no such package" : why.c_str(),
                   unsigned(error));
      return int(error);
    }
    std::fputs(PrintPackageTables(package).c_str(), stdout);
    return 0;
  }
  if (argc < 3) return BadCommandLine("an action and a package are needed");
  InstallRequest request;
  if (IsOption(argv[1], "i")) {
    request.remove = false;
  } else if (IsOption(argv[1], "x")) {
    request.remove = true;
  } else {
    return BadCommandLine("the first word is /i or /x");
  }
  if (!NativePath(argv[2], &request.package)) {
    std::fprintf(stderr, "msirun: %s: no such package (1619)\n", argv[2]);
    return int(ERROR_INSTALL_PACKAGE_OPEN_FAILED);
  }
  for (int i = 3; i < argc; ++i) {
    if (IsOption(argv[i], "l")) {
      if (i + 1 >= argc || !NativePath(argv[i + 1], &request.log)) return BadCommandLine("/l needs a log's path");
      ++i;
      continue;
    }
    std::u16string word;
    PropertySetting setting;
    if (!Utf8ToUtf16(argv[i], &word) || ParsePropertyArgument(word, &setting) != 0)
      return BadCommandLine((std::string("\"") + argv[i] + "\" is no NAME=value").c_str());
    request.properties.push_back(std::move(setting));
  }
  request.message = [](bool error, const std::string& text) {
    std::fprintf(stderr, "msirun: %s: %s\n", error ? "error" : "warning", text.c_str());
  };
  const DWORD result = RunInstaller(request);
  if (result == 0) std::printf("msirun: %s\n", request.remove ? "removed" : "installed");
  else if (result != ERROR_UNKNOWN_PRODUCT) std::fprintf(stderr, "msirun: the run failed (%u)\n", unsigned(result));
  return int(result);
}
