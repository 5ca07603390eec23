// For tests with real processes: texts both ways, waiting, and the
// environment of a child that runs on a data root of its own.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/nls/nls.h"

extern char** environ;

namespace rpctesting {

inline std::string Narrow(const std::u16string& s) {
  std::string out;
  Utf16ToUtf8(s, &out);
  return out;
}
inline std::u16string Wide(const std::string& s) {
  std::u16string out;
  Utf8ToUtf16(s, &out);
  return out;
}

// Polls until done() or the time is up; true when done.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// This process's environment with TARNHOLD_ROOT naming root: the texts,
// and the pointers posix_spawn takes (valid while the texts live).
struct ChildEnvironment {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};
inline void MakeChildEnvironment(const std::string& root, ChildEnvironment* env) {
  env->texts = {"TARNHOLD_ROOT=" + root};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "TARNHOLD_ROOT=", 14) != 0) env->texts.push_back(*e);
  }
  env->pointers.clear();
  for (auto& e : env->texts) env->pointers.push_back(e.data());
  env->pointers.push_back(nullptr);
}

}  // namespace rpctesting
