// Where a library is and which computer runs its services, and the forms
// of address that a configuration file may give.
#pragma once

#include <string>
#include <string_view>

struct LibraryLocation {
  std::u16string path;              // as the user gave it
  std::u16string servicesComputer;  // the server of a UNC path, else this computer
  bool local = true;                // the services computer is this one
};

// A UNC path (\\SERVER\share...) names its server; a drive or native path
// names this computer.
LibraryLocation LocateLibrary(std::u16string_view path);

// An absolute location of a folder: a UNC path with a server and a share
// (\\SERVER\share...), a drive path (X:\... or X:/...) or a native path
// (/...). Relative paths, a bare drive, and texts with a control character
// are not.
bool IsAbsoluteLocation(std::u16string_view text);

// A web address of a parent: http:// or https:// (in any case) and a host.
bool IsWebAddress(std::u16string_view text);
