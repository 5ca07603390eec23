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
