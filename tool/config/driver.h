// The command line of the configuration tool: the command, the library's
// path and the configuration file's, the order of the steps of each
// command, their messages and the exit status.
#pragma once

#include <string>
#include <vector>

#include "tool/config/messages.h"

enum class QuilletCommand { None, Import, Export, Update };

// The command a word selects: "Import", "Export" and "Update", in that
// order, compared without regard to case over the word's length, so that
// any prefix selects. An empty word selects none.
QuilletCommand SelectCommand(const std::string& word);

// Runs the command of the arguments (those after the program's name) and
// answers the exit status: 0 when it succeeded, 1 when it failed.
int RunQuillet(const std::vector<std::string>& arguments, const CMessages& messages);
