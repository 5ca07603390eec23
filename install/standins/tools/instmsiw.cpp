// instmsiw.exe, the engine installer that setup runs on a target before
// the package: the installer stand-in needs no engine of its own, so it
// only checks that it was asked as setup asks.
//   instmsiw.exe /q /c:"msiinst /delayrebootq"
#include <cstdio>
#include <cstring>

#include "install/harwick/harwick.h"
#include "platform/types/toolusage.h"
#include "platform/win32/processapi.h"

namespace {

constexpr char kUsage[] =
    "usage: instmsiw.exe /q /c:\"msiinst /delayrebootq\"\n"
    "  the installer engine's setup, a placeholder: exits 0 when its parameters are exactly\n"
    "  these, and 1 otherwise; it changes nothing.\n";

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  return HarwickArguments(GetCommandLineW()) == u"/q /c:\"msiinst /delayrebootq\"" ? 0 : 1;
}
