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

// A directory that only this process's account may use: made 0700 (with its
// missing parents 0755) when missing, and made 0700 again when it is wider.
// False when it is no directory, another account owns it (unless this
// process runs as root) or this account cannot read, write and enter it.
bool EnsurePrivateDirectory(const std::string& path);
