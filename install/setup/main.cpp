// setup: installs the library on this computer or on another server of
// the network, through a wizard.
#include <string>
#include <vector>

#include "install/setup/setupapp.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/ui/app.h"

namespace {

constexpr char kUsage[] =
    "usage: setup [library] [/RegServer | /UnregServer]\n"
    "Installs the library on this computer or on another server through a wizard.\n"
    "  library        what the console passes; the wizard shows as without it\n"
    "  /RegServer     writes setup's application registration and ends\n"
    "  /UnregServer   removes it and ends\n"
    "Exit status: 0 after a successful installation (and after /RegServer or\n"
    "/UnregServer), 1 when the wizard was cancelled, 2 when an installation\n"
    "was started and did not succeed.\n";

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToUtf16OrEmpty(argv[i]));
  UiInitApplication(&argc, argv);
  CSetupApp app;
  return app.Run(arguments);
}
