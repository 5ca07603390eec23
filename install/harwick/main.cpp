// Harwick: see harwick.h. It has no usage text of its own beyond --help:
// its command line is the one argument text setup gives it.
#include <cstdio>
#include <cstring>

#include "install/harwick/harwick.h"
#include "platform/com/com.h"
#include "platform/win32/processapi.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: Harwick.exe SOURCE;DESTINATION;COMMAND\n"
        "  COMMAND copy      stage the installer files of SOURCE (a folder ending in \\) into DESTINATION\n"
        "  COMMAND register  register Kobbel of DESTINATION; with nobody logged on interactively, let its\n"
        "                    COM application start without one\n"
        "  anything else     only create DESTINATION (a local folder ending in \\)\n"
        "The whole command line after the program name is the argument. Exit code: 0, or a Win32 error\n"
        "(87 without two \";\", 123 for a path that is not accepted).\n");
    return 0;
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const DWORD result = HarwickMain(GetCommandLineW());
  CoUninitialize();
  ExitProcess(result);
}
