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

// ---- Private stores --------------------------------------------------------------
// The stores of the computer that only its services open themselves (the
// hives, the event log, the message spool, the secrets and the account
// table) are files of mode 0600 in directories of mode 0700, owned by the
// data root's owner. A process of another account cannot open them and
// reaches them through the host daemon instead.

// The uid that owns the data root; -1 when it does not exist.
long DataRootOwner();
// Whether this process is neither root nor the data root's owner: the
// private stores are then another account's.
bool DataRootIsAnothers();
// What root makes in a data root of another owner goes to that owner (the
// descriptor's file or directory keeps its group); nothing for any other
// process.
void GiveToDataRootOwner(int fd);
// Makes a private directory (and its missing parents, 0755): mode 0700,
// owned by the data root's owner when this process is root. An existing one
// of this process's own keeps its owner and is narrowed to 0700. True when
// it exists afterwards as a directory this process can read, write and
// enter; false for one another account owns (unless this process is root).
bool EnsurePrivateDirectory(const std::string& path);
// Makes a private file when it is missing (mode 0600, the data root's owner
// when this process is root), so that a library that creates files with
// wider modes finds it made. True when it exists afterwards as a regular
// file this process can read and write.
bool EnsurePrivateFile(const std::string& path);
