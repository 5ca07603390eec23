// The console host: shows the snap-ins of a console file in a window with
// the scope tree, the result pane, the menus and the status bar.
//   tarnhold-console [FILE.tcf]
//   tarnhold-console --dump FILE
//   tarnhold-console --picture PNG [FILE.tcf]
//   tarnhold-console --help
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/host/consolehost.h"
#include "console/host/dump.h"
#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "storage/com/registrations.h"

namespace {

const char kUsage[] =
    "usage: tarnhold-console [FILE.tcf]\n"
    "       tarnhold-console --dump FILE\n"
    "       tarnhold-console --picture PNG [FILE.tcf]\n"
    "       tarnhold-console --help\n"
    "\n"
    "Shows the console file FILE.tcf (a new console without one): the scope tree\n"
    "of its snap-ins, the result pane and the status bar. The File menu makes a\n"
    "new console, opens and saves console files and adds the snap-ins registered\n"
    "on this computer.\n"
    "\n"
    "  --dump FILE      lists the entries of a console file and what they hold\n"
    "  --picture PNG    shows the console, saves a picture of its window as PNG\n"
    "                   and ends, for runs without a person\n"
    "  --help           prints this text\n"
    "\n"
    "With TARNHOLD_MESSAGE_ANSWER set (ok, yes, no or cancel) message boxes are\n"
    "written to standard error and answered so. The exit status is 0 when the\n"
    "console closed normally, 1 when a console file given could not be opened\n"
    "or dumped, 2 for a wrong command line.\n";

// Leaves a path alone when it is empty, starts with a slash, holds a backslash or has a colon as
// its second character, as in "C:x.tcf". With the current directory /home/u, "a/../b.tcf" becomes
// /home/u/b.tcf.
std::u16string PathArgument(const char* text) {
  std::string path = text;
  // A native relative path is taken from the current directory.
  if (!path.empty() && path[0] != '/' && path.find('\\') == std::string::npos &&
      !(path.size() > 1 && path[1] == ':')) {
    path = std::filesystem::absolute(path).lexically_normal().string();
  }
  std::u16string wide;
  Utf8ToUtf16(path, &wide);
  return wide;
}

}  // namespace

// The whole command line is checked before COM or the UI starts, so the help text and a usage
// error return with nothing to undo.
int main(int argc, char** argv) {
  const char* file = nullptr;
  const char* dump = nullptr;
  const char* picture = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // A dump combines with neither a file nor a picture, in whichever order they come. As the last
    // argument, without a value, the option falls through to the usage error.
    if (!std::strcmp(argv[i], "--dump") && i + 1 < argc && !dump && !file && !picture) {
      dump = argv[++i];
    } else if (!std::strcmp(argv[i], "--picture") && i + 1 < argc && !picture && !dump) {
      picture = argv[++i];
    } else if (argv[i][0] != '-' && !file && !dump) {
      file = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ReadStorageRegistrations();
  // A dump needs no window and ends before the UI is started.
  if (dump) return DumpConsoleFile(PathArgument(dump));
  UiInitApplication(&argc, argv);
  int status = 0;
  {
    // The block ends the host, and with it the snap-in interfaces it holds, before CoUninitialize
    // runs.
    ConsoleHost host;
    // A failed open doesn't end the run: the window still appears with an empty console, and the
    // failure is kept for the exit status.
    if (file && !host.OpenFile(PathArgument(file))) status = 1;
    host.Window()->Show();
    if (picture) {
      // No event loop runs on this path, so pending window events are handled here before the
      // picture is taken.
      UiProcessEvents(200);
      if (!host.Window()->SavePicture(picture)) {
        std::fprintf(stderr, "tarnhold-console: cannot write %s\n", picture);
        status = 1;
      }
    } else {
      const int loop = UiRunEventLoop();
      // The loop's result counts only after a good start: a failed open followed by a normal close
      // still gives 1.
      if (status == 0) status = loop;
    }
  }
  CoUninitialize();
  return status;
}
