// Kobbel, the remote installer the setup program drives: a local server
// of the class Kobbel.Installer whose object runs a package through the
// installer stand-in on its own computer and reports the run's steps to
// the sinks advised on its connection point for IInstallerEvents.
#pragma once

#include <functional>
#include <string>

#include "install/installerapi/installer.h"
#include "platform/com/remote.h"

// The installer's class (the ProgID names it) and its COM application.
inline constexpr GUID CLSID_KobbelInstaller = MakeGuid("{6D2DB469-6CA2-4088-B8A4-A84476966E65}");
inline constexpr char kKobbelAppIdText[] = "{66C36F6F-5C3D-4085-9CED-198D49D3647C}";

// Writes the ProgID, the class with its LocalServer32 (the program's
// command line) and its AppID, whose "RunAs" is "Interactive User": 0 or
// the first Win32 error.
LONG KobbelRegister(const std::u16string& commandLine);
// Removes the three keys; 0, or the first error other than a missing key.
LONG KobbelUnregister();

// A new installer object, asked for riid.
HRESULT CreateKobbelInstaller(REFIID riid, void** ppv);
// The class object the server publishes.
IClassFactory* KobbelClassObject();
// Who may call the server: root and the server's own Unix user on this
// computer, the account it runs as, and this computer's Administrators.
BOOL KobbelAccessCheck(void* context, const COM_CALLER* caller);

// The package file of an installation request: the folder, a backslash
// when it ends in none, and the file.
std::u16string KobbelPackagePath(const std::u16string& folder, const std::u16string& file);
// Runs the package with the property string on this computer: the
// installer's result, ERROR_INSTALL_PACKAGE_OPEN_FAILED (1619) for a path
// that names no file here, ERROR_INVALID_COMMAND_LINE (1639) for a
// property string that does not parse. progress(done, total) as the
// installer runs its steps.
DWORD KobbelRunPackage(const std::u16string& folder, const std::u16string& file, const std::u16string& properties,
                       const std::function<void(size_t done, size_t total)>& progress);
