/*
 * Loads the guard module as a shared object and checks two things: that its exported function
 * finds both registered classes, and that the dynamic symbol table defines no other name beyond
 * those the linker adds.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(LinkerGuard, ModuleHoldsItsClassesAfterLoading) {
  // RTLD_NOW resolves symbols at once, so a missing one fails the load here and not at a later
  // call.
  void* module = dlopen(GUARD_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using HoldsFn = int (*)();
  auto holds = reinterpret_cast<HoldsFn>(dlsym(module, "GuardModuleHoldsClasses"));
  ASSERT_NE(holds, nullptr);
  EXPECT_EQ(holds(), 1);
  dlclose(module);
}

TEST(LinkerGuard, ModuleExportsOnlyItsCEntryPoints) {
  const std::string command = std::string(NM_PROGRAM) + " -D --defined-only " + GUARD_MODULE_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  ASSERT_EQ(pclose(pipe), 0) << output;

  // Symbols the linker defines in every shared object.
  const std::set<std::string> linkerSymbols = {"_edata", "_end", "__bss_start", "_init", "_fini"};
  std::set<std::string> exported;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, kind, name;
    fields >> address >> kind >> name;
    // Lines with fewer than three fields leave name empty and are skipped.
    if (!name.empty() && !linkerSymbols.count(name)) exported.insert(name);
  }
  EXPECT_EQ(exported, std::set<std::string>{"GuardModuleHoldsClasses"}) << output;
}

}  // namespace
