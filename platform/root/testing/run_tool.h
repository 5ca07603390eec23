// For tests: runs a command line through the shell, standard error folded
// into the output, and gives its exit code and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ToolRun {
  int exitCode = -1;
  std::string out;
};

inline ToolRun RunTool(const std::string& commandLine) {
  ToolRun run;
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The names of the symbols a shared object defines for others, as
// `nm -D --defined-only` lists them, each followed by a blank; empty when
// nm fails.
inline std::string ExportedSymbols(const std::string& module) {
  const ToolRun symbols = RunTool("nm -D --defined-only '" + module + "'");
  if (symbols.exitCode != 0) return {};
  std::string names;
  size_t start = 0;
  while (start < symbols.out.size()) {
    const size_t end = symbols.out.find('\n', start);
    const std::string line = symbols.out.substr(start, end - start);
    if (!line.empty()) names += line.substr(line.rfind(' ') + 1) + " ";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return names;
}
