// Modules loaded at run time. A bare Windows library name ("SECUR32.DLL",
// "netapi32") is looked up, without regard to case and with ".dll" added
// when it has no extension, in the by-name module table, which says which
// shared object stands for it; a name with no entry finds nothing
// (ERROR_MOD_NOT_FOUND). A name with a directory part is a path: it is
// mapped like any other Windows path and its shared object is loaded.
//
// An HMODULE is the module's base address (as GetModuleFileName takes it);
// each LoadLibraryA adds a reference that FreeLibrary gives back.
#pragma once

#include "platform/win32/wintypes.h"

// Entry points are handed out untyped; the caller casts one to its own
// form (a cast from this form is never a warning).
using FARPROC = void (*)();

constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// Null with ERROR_INVALID_PARAMETER for a null name, ERROR_MOD_NOT_FOUND for
// an empty one, a bare name without a table entry or a file that does not
// load.
WINBASEAPI HMODULE LoadLibraryA(LPCSTR name);
// Null with ERROR_PROC_NOT_FOUND when the module lacks the name (an ordinal
// finds nothing), ERROR_INVALID_HANDLE for a module this layer did not load.
WINBASEAPI FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// FALSE with ERROR_INVALID_HANDLE for a module this layer did not load.
// A module loaded as a data file is given back as well.
WINBASEAPI BOOL FreeLibrary(HMODULE module);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// The module that holds an address, the name then being that address
// (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS): *module its base address, the
// program's own or any shared object's. No reference is added, so the
// flags must hold GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT as well;
// other flags, a name that is no address or a null module give
// ERROR_INVALID_PARAMETER, an address in no module ERROR_MOD_NOT_FOUND
// (*module, when given, is then null).
WINBASEAPI BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module);

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x2;
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;

// With LOAD_LIBRARY_AS_DATAFILE the module's file is read, not loaded: its
// code never runs and only its message table (msgtable.h) is kept, for
// FormatMessageA. Each such load gives a handle of its own, with its low
// bit set, that GetProcAddress refuses; a file that is not a module of this
// platform, or whose table does not hold together, gives
// ERROR_BAD_EXE_FORMAT. Without that flag (LOAD_WITH_ALTERED_SEARCH_PATH
// changes nothing here) it loads as LoadLibraryA does. A file handle gives
// ERROR_INVALID_PARAMETER.
WINBASEAPI HMODULE LoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags);

// Adds or replaces the table entry of a bare Windows name: the shared
// object that stands for it, a native path (a relative one is found beside
// the platform's own layers). A null or empty target removes the entry.
// ERROR_INVALID_PARAMETER for a name that is empty or has a directory part.
DWORD Win32SetModuleEntry(LPCSTR windowsName, LPCSTR target);

// Verified loads. A module image is a file's bytes read once into a memory
// file that is then sealed against every change, so the bytes a caller
// checks (Win32ModuleImageBytes) are the bytes that load
// (Win32LoadModuleImage, through the memory file's /proc/self/fd path).
// The image's dependencies resolve from the process. A null or empty name
// is refused before anything is opened (ERROR_MOD_NOT_FOUND; null
// ERROR_INVALID_PARAMETER as above), a file that is not a regular file
// gives ERROR_BAD_EXE_FORMAT, one above kWin32ModuleImageLimit bytes
// ERROR_FILE_TOO_LARGE.
struct Win32ModuleImage;
constexpr uint64_t kWin32ModuleImageLimit = 256ull * 1024 * 1024;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
WINBASEAPI Win32ModuleImage* Win32ReadModuleImage(LPCSTR name);
// The image's bytes, read-only, valid while the image lives.
WINBASEAPI const BYTE* Win32ModuleImageBytes(const Win32ModuleImage* image, uint64_t* size);
// Loads the image as LoadLibraryA loads a file: FreeLibrary gives the
// module back. Null with ERROR_MOD_NOT_FOUND when it does not load.
WINBASEAPI HMODULE Win32LoadModuleImage(Win32ModuleImage* image);
// Frees the image (a module loaded from it stays loaded); null does nothing.
WINBASEAPI void Win32FreeModuleImage(Win32ModuleImage* image);

// How many times this layer has asked the system loader to load a module,
// for the tests that must see that nothing was loaded.
WINBASEAPI DWORD Win32ModuleLoadCount();
