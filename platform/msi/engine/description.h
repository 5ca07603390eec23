// The text a package is written in before msipack compiles it
// (FORMAT.md, "The description").
//
// One section a table, "[Table]", then one row a line: its fields in the
// table's column order, separated by "|", blanks around each field left
// out; fields left off at the end take their column's default. "#" starts
// a comment line. A File row ends, in place of its SHA-256 and bytes, with
// the file it is made of, and a Binary row likewise: a relative path below
// the folder the files are taken from.
#pragma once

#include <string>

#include "platform/msi/engine/package.h"

// 0, or ERROR_INVALID_DATA with *why naming the line and what is wrong
// with it, or the error of a file that cannot be read.
DWORD ParsePackageDescription(const std::string& text, const std::string& filesFolder, Package* package,
                              std::string* why);
