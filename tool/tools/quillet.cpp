// quillet: exports a library's configuration to an XML file, imports one
// into a library, and has a library download its updates from the parent
// through the scheduler service of its services computer. Its usage is
// message 1 of the tool; it prints it for --help, or for no command.
#include <string>
#include <vector>

#include "tool/config/driver.h"

int main(int argc, char** argv) {
  const CMessages messages;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h"))
    return messages.Print(0, MSG_USAGE);
  return RunQuillet(arguments, messages);
}
