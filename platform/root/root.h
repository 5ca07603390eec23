// The data root of the computer this process runs on: every platform layer
// keeps its state (registry hives, tables, secrets, event log) under it.
#pragma once

#include <string>

// TARNHOLD_ROOT when set; otherwise /var/lib/tarnhold for root and
// ~/.local/share/tarnhold for any other account. Read on every call, so a
// test may point its process at a fresh root. No trailing separator.
std::string ComputerDataRoot();

// ComputerDataRoot() joined with a relative part ("registry/HKLM.db").
std::string ComputerDataPath(const std::string& relative);

// Creates a directory and its missing parents (mode 0755, or the given one
// for the last component); true when it exists afterwards.
bool EnsureDirectory(const std::string& path, unsigned mode = 0755);
