// Compiles a package description into a package.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/msi/engine/description.h"
#include "platform/msi/engine/package.h"
#include "platform/types/toolusage.h"

namespace {

constexpr char kUsage[] =
    "usage: msipack DESCRIPTION PACKAGE [--files FOLDER]\n"
    "  Compiles the package description DESCRIPTION into the package PACKAGE (a\n"
    "  file that exists is replaced). The files and modules the description names\n"
    "  are taken from FOLDER, by default the folder that holds DESCRIPTION.\n"
    "  The package is checked as the installer checks it before it is written.\n"
    "Exit status: 0 written, 1 a description or a file that will not do, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--files") == 0)) return PrintToolUsage(stderr, kUsage);
  const std::string description = argv[1], output = argv[2];
  std::string folder = argc == 5 ? argv[4] : description.substr(0, description.find_last_of('/') + 1);
  if (folder.empty()) folder = ".";
  std::ifstream in(description, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "msipack: cannot read %s\n", description.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  Package package;
  std::string why;
  if (ParsePackageDescription(text.str(), folder, &package, &why) != 0) {
    std::fprintf(stderr, "msipack: %s: %s\n", description.c_str(), why.c_str());
    return 1;
  }
  if (WritePackage(package, output, &why) != 0) {
    std::fprintf(stderr, "msipack: %s: %s\n", output.c_str(), why.c_str());
    return 1;
  }
  return 0;
}
