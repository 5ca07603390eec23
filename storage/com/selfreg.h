// Self-registration of COM classes (CLSID, ProgID, AppID and server keys)
// and the account routines that a run-as AppID needs. 8-bit text
// throughout, converted through the ANSI code page.
#pragma once

#include <string>

#include "platform/registry/registry.h"
#include "platform/secrets/lsa.h"
#include "platform/types/guid.h"
#include "platform/types/hresult.h"

// Writes the class's keys under HKCR of the computer the module lives on:
// 0, or the error reaching that computer's registry (53 for another
// computer, or for a network name longer than the limits).
LONG RegisterComServer(HMODULE module, const CLSID& clsid, const char* description,
                       const char* versionIndependentProgId, const char* progId, const char* threadingModel,
                       const char* localService);
// The same for a module of the given file name.
LONG RegisterComServerFile(const char* fileName, const CLSID& clsid, const char* description,
                           const char* versionIndependentProgId, const char* progId, const char* threadingModel,
                           const char* localService);
// Deletes CLSID\{clsid}, both ProgIDs and AppID\{clsid} under HKCR; always 0.
LONG UnregisterComServer(const CLSID& clsid, const char* versionIndependentProgId, const char* progId);

// The 38-character braced form; false when the buffer holds fewer than 39.
BOOL CLSIDToAnsiString(const CLSID& clsid, char* buffer, ULONG size);
// E_INVALIDARG for more than 39 characters; else the braced form's parse.
HRESULT AnsiStringToCLSID(const void* text, ULONG length, BOOL wide, CLSID* clsid);

// Deletes a key with all its subkeys, depth first; the first Win32 error.
LONG DeleteRegistryKeyTree(HKEY root, const char* path);
// Creates path (or path\subkey) and sets its default value when one is given.
BOOL SetRegistryKeyValue(HKEY root, const char* path, const char* subkey, const char* value);
// Sets a named REG_SZ value of an existing key.
BOOL SetRegistryValue(HKEY root, const char* path, const char* name, const char* value);
// Deletes a named value; 0 only when the key cannot be opened.
BOOL DeleteRegistryValue(HKEY root, const char* path, const char* name);

// The SID of the process's user, or of an open token's, in a block the
// caller frees with LocalFree; 0 or the Win32 error.
DWORD GetProcessUserSid(PSID* sid);
DWORD GetTokenUserSid(HANDLE token, PSID* sid);
// The SID of an account by name, in a block the caller frees with LocalFree.
DWORD LookupAccountSidByName(const char* machine, const char* account, PSID* sid);
// Adds one right to an account: 0, the lookup's Win32 error or the LSA status.
LONG GrantAccountRight(const char* machine, const char* account, const char* right);
// Stores the run-as password of an AppID as private data "SCM:{appid}" and
// grants the account "SeBatchLogonRight". The password is wiped from every
// buffer this routine made.
LONG SetAppIdRunAsPassword(const char* machine, const char* appId, const char* account, const char* password);

// The kind of operating system: 0, 4, 8, 12, 20, 24, 28 or 32.
DWORD GetWindowsVersionCode();
// The local path of a file on a disk share, as its server sees it: 0, or -1.
int ParseUncServerName(const char* unc, char* localPath, ULONG size);

// The limits of a network name: server, share and whole path.
constexpr size_t kMaxServerName = 255;
constexpr size_t kMaxShareName = 80;
constexpr size_t kMaxUncPath = 260;

// Splits \\server\share\rest (rest keeps its leading backslash, may be
// empty); false when the text is not of that form or breaks a limit.
bool SplitUncName(const char* unc, std::string* server, std::string* share, std::string* rest);
