// The Win32 utility library: registry, path and directory, file, temporary
// file, packed-file, text and log-on helpers over the platform's Win32 calls.
// Plain functions, no COM objects.
//
// Every operation returns 1 (done) or 0 (failed) and reports, through two
// optional out-parameters at the end of its argument list, a library result
// code (kUtil*) and the Win32 error. Any out-parameter may be null. Holders
// that receive a result lose their previous text first and stay empty on
// failure. Texts are CP_ACP (multibyte-aware where they are scanned).
//
// Nothing here changes the process's current directory except
// UtilSetCurrentDirectory: directory walks look at absolute paths.
#pragma once

#include "platform/registry/registry.h"
#include "platform/win32/win32.h"
#include "platform/wnet/wnet.h"
#include "storage/win32/utilcontainers.h"

// Library result codes.
constexpr int kUtilOk = 0;
constexpr int kUtilFailed = 1;                   // bad argument (87), memory (14) or the failing call's error
constexpr int kUtilNoExpandedSize = -1;          // the uncompressed size of a file cannot be read
constexpr int kUtilCopyFailed = -5;              // copying a program for a start failed
constexpr int kUtilNoServerEnd = -7;             // no backslash after the server name (1210)
constexpr int kUtilEmptyShare = -8;              // empty share name (1215)
constexpr int kUtilBadDrivePath = -9;            // not letter, colon, backslash (3)
constexpr int kUtilCreateDirectoryFailed = -10;  // CreateDirectory failed
constexpr int kUtilBadPath = -11;                // null or malformed network path (3); path name query failed
constexpr int kUtilOutOfMemory = -12;            // (14)
constexpr int kUtilPathNotFound = -21;           // (3)
constexpr int kUtilAccessDenied = -22;           // (5)
constexpr int kUtilStartFailed = -24;            // CreateProcess failed

// Drive codes of UtilCheckPath, from GetDriveType of the path's root.
constexpr int kUtilDriveRemovable = -14;
constexpr int kUtilDriveFixed = -15;
constexpr int kUtilDriveRemote = -16;
constexpr int kUtilDriveCdrom = -17;
constexpr int kUtilDriveRamdisk = -18;
constexpr int kUtilDriveNoRootDir = -19;
constexpr int kUtilDriveUnknown = -20;

int UtilDriveCode(UINT driveType);
// The library code for a failed SetCurrentDirectory error: -21 for
// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND, -22 for ERROR_ACCESS_DENIED,
// else 1.
int UtilCodeOfDirectoryError(DWORD error);

// ---- Registry ---------------------------------------------------------------

// RegOpenKeyEx; a null subkey fails with 13.
int UtilRegOpenKey(HKEY root, const char* subKey, REGSAM access, HKEY* key, int* code = nullptr,
                   DWORD* error = nullptr);
// A string value (subkey null: the root itself), opened for reading, into a
// new zero-filled buffer of the value's size + 1 (free with free()); *size,
// when given, receives the value's size in bytes.
int UtilRegQueryString(HKEY root, const char* subKey, const char* valueName, char** buffer, DWORD* size,
                       int* code = nullptr, DWORD* error = nullptr);
// The same into a holder, NUL-terminated at the value's size. *status
// receives 0, or the failing registry call's error.
int UtilRegQueryStringValue(HKEY root, const char* subKey, const char* valueName, UtilString* value,
                            DWORD* status = nullptr, int* code = nullptr);
// A 4-byte value; *value is written only when one was read.
int UtilRegQueryDword(HKEY root, const char* subKey, const char* valueName, DWORD* value, int* code = nullptr,
                      DWORD* error = nullptr);
// RegSetValueEx through the key (subkey null: the root) opened for writing.
int UtilRegSetValue(HKEY root, const char* subKey, const char* valueName, DWORD type, const void* data,
                    DWORD size, int* code = nullptr, DWORD* error = nullptr);
// Deletes a key and everything below it, children first. Returns the Win32
// error: ERROR_BADKEY (1010) for a null or empty subkey.
LONG UtilRegDeleteKeyTree(HKEY root, const char* subKey);
// A key path and a last component joined by a backslash: the parent is
// opened and the last component deleted as a key (without subkeys), as a key
// tree, or as a value. A path without a backslash is refused (87).
int UtilRegDeleteKeyPath(HKEY root, const char* path, int* code = nullptr, DWORD* error = nullptr);
int UtilRegDeleteKeyTreePath(HKEY root, const char* path, int* code = nullptr, DWORD* error = nullptr);
int UtilRegDeleteValuePath(HKEY root, const char* path, int* code = nullptr, DWORD* error = nullptr);

// ---- Paths and directories ----------------------------------------------------

struct LogonContext;

// Splits a drive path (X:\rest) or a network path (\\server\share\rest).
// Drive form: *rootOrServer = path, *rest = path + 3, no share (*share and
// *shareEnd null). Network form: *rootOrServer at the server, *share at the
// share, *shareEnd at the backslash or NUL that ends the share, *rest after
// that backslash (or at the NUL). Codes: -11 null path or malformed network
// path, -7 no backslash after the server, -8 empty share, -9 bad drive path.
BOOL UtilParsePath(const char* path, BOOL* isNetwork, const char** rootOrServer, const char** rest,
                   const char** share, const char** shareEnd, int* code = nullptr, DWORD* error = nullptr);
// Checks the root of a path: with a log-on context, the access test on the
// root through the context's access method 1 (-21 when the root does not
// exist); then *driveCode from GetDriveType of the root. The context's
// impersonation is reverted at the end.
int UtilCheckPath(const char* path, LogonContext* context, int* driveCode, int* code = nullptr,
                  DWORD* error = nullptr);
int UtilSetCurrentDirectory(const char* path, int* code = nullptr, DWORD* error = nullptr);
// Creates every missing directory of a drive, network or native absolute
// path, one level at a time (-10 with the error when one cannot be made).
// Each directory it created is pushed to the front of *created (deepest
// first) as a message node (path, 0, 0); the one that could not be made goes
// to *failed as (path, high 16 bits, low 16 bits of the error). A root that
// cannot be reached fails as UtilSetCurrentDirectory would (-21, -22 or 1),
// a level present but not a directory with -10. Returns 1 when the whole
// path exists afterwards.
int UtilCreateDirectoryPath(const char* path, UtilListNode** created, UtilListNode** failed, DWORD* error,
                            int* code = nullptr);
// Every directory prefix of a path below its root, deepest first, as
// message nodes; nothing is looked at on disk.
int UtilGetPathPrefixes(const char* path, UtilListNode** prefixes, int* code = nullptr, DWORD* error = nullptr);
// RemoveDirectory of each message node's text in list order; a success
// appends (path, 0, 0) to *removed, a failure (path, high, low 16 bits of the
// error) to *failed. Returns 1 unless memory runs out (-12).
int UtilRemoveDirectory(UtilListNode* list, UtilListNode** removed, UtilListNode** failed, int* code = nullptr,
                        DWORD* error = nullptr);
int UtilGetCurrentDirectory(UtilString* path, int* code = nullptr, DWORD* error = nullptr);
int UtilGetSystemDirectory(UtilString* path, int* code = nullptr, DWORD* error = nullptr);
int UtilGetTempDirectory(UtilString* path, int* code = nullptr, DWORD* error = nullptr);
// -11 with the error when the query fails.
int UtilGetShortPathName(const char* path, UtilString* shortPath, int* code = nullptr, DWORD* error = nullptr);
int UtilGetFullPathName(const char* path, UtilString* fullPath, int* code = nullptr, DWORD* error = nullptr);
// The module's path, split at its last separator into the directory
// (without the separator) and the file name. Any holder may be null.
int UtilGetModulePath(HMODULE module, UtilString* fullPath, UtilString* fileName, UtilString* directory,
                      int* code = nullptr, DWORD* error = nullptr);
// directory + "\" (unless it is empty or ends with a separator) + name;
// with quote, the whole in double quotes.
int UtilBuildPath(UtilString* out, const char* directory, const char* name, BOOL quote, int* code = nullptr,
                  DWORD* error = nullptr);

// ---- Files ------------------------------------------------------------------

// The creation, access and write times (each out may be null), in local time
// when asked.
int UtilGetFileTimes(const char* path, FILETIME* creation, FILETIME* access, FILETIME* write, BOOL local,
                     int* code = nullptr, DWORD* error = nullptr);
int UtilSetFileTimes(const char* path, const FILETIME* creation, const FILETIME* access, const FILETIME* write,
                     int* code = nullptr, DWORD* error = nullptr);
// A last component "." or ".." counts as done; a read-only file is made
// writable first.
int UtilDeleteFile(const char* path, DWORD* error = nullptr);
// As UtilDeleteFile, trying again up to `retries` times a second apart; a
// file that is not there counts as done.
int UtilDeleteFileRetrying(const char* path, DWORD retries, int* code = nullptr, DWORD* error = nullptr);
// Copies over an existing (even read-only) target; the target ends with the
// source's times and attributes.
int UtilCopyFile(const char* source, const char* target, DWORD* error = nullptr);
// Deletes a directory and everything in it. A symbolic link anywhere in the
// tree (the directory itself included) is removed as a link, never followed.
// Goes on past failures and reports the first.
int UtilDeleteDirectoryTree(const char* directory, int* code = nullptr, DWORD* error = nullptr);
// Creates directory\<prefix><n>.TMP for the first n of 0..49 not taken
// (ERROR_ACCESS_DENIED stops at once). Without a handle out the file is
// closed and deleted again: only the name is reserved.
int UtilCreateTempFile(const char* directory, const char* prefix, UtilString* name, HANDLE* handle,
                       int* code = nullptr, DWORD* error = nullptr);
// directory\<base><n>[.<extension>] for n = 0..9999, the base cut so that
// base and number have at most 8 characters; created and reserved as above.
int UtilCreateUniqueFile(const char* directory, const char* fileName, UtilString* name, HANDLE* handle,
                         int* code = nullptr, DWORD* error = nullptr);
// The temporary directory joined with the name, or else with the name and
// n = 0..99, made with UtilCreateDirectoryPath.
int UtilCreateUniqueTempDirectory(const char* name, UtilString* path, UtilListNode** created, int* code = nullptr,
                                  DWORD* error = nullptr);
// Copies the program to "VORSK<n>.TMP" inside a new private directory
// (mode 0700) under the temporary directory and starts that copy with the
// command line "firstPart[ secondPart]", without waiting. *copyPath receives
// the copy's path; the copy and its directory stay for the caller to remove.
int UtilSpawnCopy(const char* program, const char* firstPart, const char* secondPart, UtilString* copyPath,
                  int* code = nullptr, DWORD* error = nullptr);

// ---- Packed and compressed files ----------------------------------------------

constexpr int kPackedHeaderValid = 0;
constexpr int kPackedHeaderNoPath = 1;
constexpr int kPackedHeaderOpenFailed = 2;
constexpr int kPackedHeaderNotAFile = 3;  // opened, but not readable as a byte file
constexpr int kPackedHeaderDamaged = 4;   // read error, no name terminator or wrong signature

// The 520-byte packed-file header: bytes 0-259 the uncompressed name
// (NUL-terminated), 260-263 the uncompressed size (u32 LE), 264-267 "DOVO".
// Returns one of kPackedHeader*; name and size may be null.
int UtilReadPackedHeader(const char* path, UtilString* name, DWORD* size);
// From the packed-file header, else through LZ expansion (-1 with the
// mapped LZ error when that fails too).
int UtilGetUncompressedSize(const char* path, DWORD* size, int* code = nullptr, DWORD* error = nullptr);
// The name the file expands to, without its directory.
int UtilGetExpandedName(const char* path, UtilString* name, int* code = nullptr, DWORD* error = nullptr);
DWORD UtilLzErrorToWin32(INT lzError);

// ---- Texts in LocalAlloc'ed memory ----------------------------------------------

// CP_ACP (MB_PRECOMPOSED) to UTF-16, zero-filled; a null text gives null
// and 0.
BOOL UtilAnsiToWideAlloc(const char* text, WCHAR** wide, int* code = nullptr, DWORD* error = nullptr);
BOOL UtilWideToAnsiAlloc(const WCHAR* text, char** ansi, int* code = nullptr, DWORD* error = nullptr);
BOOL UtilDupAnsiAlloc(const char* text, char** copy, int* code = nullptr, DWORD* error = nullptr);
BOOL UtilDupWideAlloc(const WCHAR* text, WCHAR** copy, int* code = nullptr, DWORD* error = nullptr);
// *text becomes a new block holding *text and more; the old block is freed.
BOOL UtilAppendWideAlloc(WCHAR** text, const WCHAR* more, int* code = nullptr, DWORD* error = nullptr);
// Frees the buffer (when not null) and nulls the pointer.
void UtilLocalFree(char** buffer);
void UtilLocalFree(WCHAR** buffer);

// ---- Shares and names of files on them ------------------------------------------

// Adds a disk share (server null: this computer); the error out is the
// network call's result, 13 when a text is missing or does not convert.
int UtilAddNetShare(const char* server, const char* shareName, const char* path, const char* remark,
                    DWORD permissions, int* code = nullptr, DWORD* error = nullptr);
int UtilDeleteNetShare(const char* server, const char* shareName, int* code = nullptr, DWORD* error = nullptr);
// The UNC name of a path on a network drive, else the path itself.
int UtilGetUniversalName(const char* path, UtilString* name, int* code = nullptr, DWORD* error = nullptr);
// 1 when two paths name one file: equal texts without regard to case, else
// equal short names, else equal universal names.
int UtilIsSameFile(const char* first, const char* second);

// ---- Log-on context ---------------------------------------------------------------

// Flags of an access method: what the access test tries, in this order.
constexpr DWORD kLogonTryOwnIdentity = 0x01;
constexpr DWORD kLogonTryTokens = 0x02;
constexpr DWORD kLogonTryDefaultConnection = 0x08;
constexpr DWORD kLogonAllMethods = 0x0F;        // tokens, credentials, default connection, own identity
constexpr DWORD kLogonOnlyStartToken = 0x10;    // only the token at the method's start index
constexpr DWORD kLogonOnlyStartCredentials = 0x20;
constexpr DWORD kLogonSkipTest = 0x40;          // succeed at once without testing

// Four lists: tokens {handle, owns}, user names (each with the server its
// pair is for), passwords, access methods {flags, start index}. Every node
// carries its index as the first word of its payload.
struct LogonContext {
  UtilListNode* tokens = nullptr;
  UtilListNode* userNames = nullptr;
  UtilListNode* passwords = nullptr;
  UtilListNode* methods = nullptr;
};

void LogonContextInit(LogonContext* context);
// Closes owned token handles; password and user-name memory is cleared
// before it is freed.
void LogonContextFree(LogonContext* context);
// The token's index is the count of tokens before it.
int LogonContextAddToken(LogonContext* context, HANDLE token, BOOL owns, DWORD* index, int* code = nullptr,
                         DWORD* error = nullptr);
int LogonContextFindToken(LogonContext* context, DWORD index, HANDLE* token, BOOL* owns, int* code = nullptr,
                          DWORD* error = nullptr);
// An access method takes the index asked for when it is 0 or 1, else the
// count of methods + 255.
int LogonContextAddAccessMethod(LogonContext* context, DWORD requestedIndex, DWORD flags, DWORD startIndex,
                                DWORD* index, int* code = nullptr, DWORD* error = nullptr);
// The access method of an index.
int LogonContextFindTokenEx(LogonContext* context, DWORD index, DWORD* flags, DWORD* startIndex,
                            int* code = nullptr, DWORD* error = nullptr);
int LogonContextImpersonate(LogonContext* context, DWORD index, int* code = nullptr, DWORD* error = nullptr);
int LogonContextRevert(LogonContext* context, int* code = nullptr, DWORD* error = nullptr);
// A user name and password for one server (a name, leading backslashes
// dropped); either may be empty, not both. The pair is offered only to that
// server's network paths.
int LogonContextAddCredentials(LogonContext* context, const char* server, const char* user, const char* password,
                               DWORD* index = nullptr, int* code = nullptr, DWORD* error = nullptr);
// Pointers into the context, valid while it lives.
int LogonContextFindCredentials(LogonContext* context, DWORD index, const char** server, const char** user,
                                const char** password, int* code = nullptr, DWORD* error = nullptr);
// Whether the path (with parent, the path cut at its last backslash) can be
// reached through the access method of that index. A path that does not
// exist is a successful test, not accessible. A successful token test leaves
// the thread impersonating; the caller reverts.
int LogonContextTestAccess(LogonContext* context, const char* path, DWORD methodIndex, BOOL parent,
                           BOOL* accessible, int* code = nullptr, DWORD* error = nullptr);

// The identity calls of the access test and the directory check it makes,
// replaceable (for tests); a null member, or null calls, is the system's.
struct UtilIdentityCalls {
  BOOL (*revertToSelf)();
  BOOL (*impersonate)(HANDLE token);
  DWORD (*addConnection)(LPNETRESOURCEA resource, LPCSTR password, LPCSTR userName, DWORD flags);
  // 0 when the directory exists and may be entered, else the Win32 error.
  DWORD (*checkDirectory)(const char* path);
};
// Set before other threads use the library.
void UtilSetIdentityCalls(const UtilIdentityCalls* calls);
// The system's directory check: the path exists, is a directory, and may be
// searched.
DWORD UtilCheckDirectory(const char* path);
