// What the scheduler's clients (the configuration tool, ssctl and the
// console) share: the client id of a library, the copy of an object into a
// stream of the service, and the run of a task at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "scheduler/interfaces.h"
#include "storage/interfaces.h"

// A name-based identifier (version 5: SHA-1) of a name in a namespace,
// over the namespace's 16 bytes in network order followed by the name's.
GUID NameBasedGuid(REFGUID nameSpace, const std::vector<BYTE>& name);

// A library path as its client id is made from it: blanks trimmed at both
// ends, "/" made "\", trailing separators removed, upper case.
std::u16string CanonicalLibraryPath(std::u16string_view path);
// The client id of a library's clients: the name-based identifier of the
// canonical path, as UTF-16LE, in the namespace kLibraryClientId. Every
// client of one library shares it; two libraries never do.
GUID MakeLibraryClientId(std::u16string_view libraryPath);

// The block size of a copy into a service stream.
constexpr ULONG kServiceStreamBlock = 4096;
// Writes the object into a memory stream (IoutStream::WriteObject) and
// copies that into the service's stream in blocks of kServiceStreamBlock
// bytes; the copy ends with the object's size, and the last block holds
// only the bytes that remain.
HRESULT CopyObjectToServiceStream(IUnknown* object, IoutStream* serviceStream);

// The host of the scheduler on a computer (null or empty: this one).
HRESULT ConnectScheduler(const OLECHAR* computer, ISSHost** host);

// The session's account manager, its proxy asking for packet privacy,
// which the manager demands of its callers.
HRESULT OpenAccountManager(ISSClientSession2* session, ISSAccountManager** manager);

// The wait of RunNow ran out (ERROR_TIMEOUT).
constexpr HRESULT RUNNOW_E_WAIT_TIMEOUT = HRESULT_FROM_WIN32(1460);

struct RunNowOptions {
  // Wait until the service no longer reports a running task of the
  // library, at most waitMilliseconds, asking every pollMilliseconds.
  bool wait = false;
  DWORD waitMilliseconds = 0xFFFFFFFFu;
  DWORD pollMilliseconds = 1000;
  // Told, at each ask of the wait that found the task running, its text
  // (null when it has none) and its percentage.
  std::function<void(const OLECHAR* text, float percent)> progress;
};

// Runs a task at once through the host: a session of the client id, the
// task (a parameter carrier made in this process) copied into a stream of
// the service and added as a job without a schedule, then, when asked,
// the wait. The first failure, RUNNOW_E_WAIT_TIMEOUT when the wait ran
// out, else the result the service kept for the job's run.
HRESULT RunNow(ISSHost* host, REFGUID clientId, IUnknown* task, const OLECHAR* libraryPath,
               const RunNowOptions& options);
