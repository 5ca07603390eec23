/*
 * Runs a Python peer as a child process on a loopback port and reads back what it recorded. Start
 * writes the users file and hands the script its mode, port and log path. Log and Output read
 * files in the directory that Start stored, so Start must come first.
 */
#include "libfiles/tests/ntlmpeer.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/net/tests/loopback.h"
#include "platform/testing/files.h"

bool NtlmPeer::Start(const std::string& dir, const std::string& mode, const std::vector<std::string>& accounts) {
  dir_ = dir;
  std::string users;
  for (const std::string& account : accounts) users += account + "\n";
  if (!WriteTextFile(dir + "/ntlm-users", users)) return false;
  // A port found free may be taken before the peer binds it: try another.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = loopback::FreePort();
    // env sets NTLM_USER_FILE for the child alone, leaving the test's own environment as it was.
    if (process_.Start({"/usr/bin/env", "NTLM_USER_FILE=" + dir + "/ntlm-users", "/usr/bin/python3", NTLM_PEER_SCRIPT,
                        mode, std::to_string(port_), dir + "/ntlm.log"},
                       dir + "/ntlm.out", port_, 10000)) {
      return true;
    }
  }
  return false;
}

std::vector<NtlmPeer::Entry> NtlmPeer::Log(size_t lines, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<Entry> entries;
  for (;;) {
    // Each round parses the whole file again, so entries kept from the round before would be
    // counted twice.
    entries.clear();
    std::istringstream text(testsupport::ReadWholeFile(dir_ + "/ntlm.log"));
    for (std::string line; std::getline(text, line);) {
      Entry e;
      std::istringstream fields(line);
      std::string field;
      int* numbers[] = {&e.connection, &e.status, &e.proxyMessage, &e.serverMessage};
      bool whole = true;
      for (int* number : numbers) {
        whole = whole && std::getline(fields, field, '|');
        if (whole) *number = std::atoi(field.c_str());
      }
      // The request takes the rest of the line and may itself hold a '|'. A line still being
      // written, such as "2|407|1", has no fourth number and is skipped; the next round reads it
      // again.
      if (!whole || !std::getline(fields, e.request)) continue;
      entries.push_back(e);
    }
    // On timeout the caller gets what is there, possibly fewer than lines entries.
    if (entries.size() >= lines || std::chrono::steady_clock::now() >= deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string NtlmPeer::Output() const { return testsupport::ReadWholeFile(dir_ + "/ntlm.out"); }
