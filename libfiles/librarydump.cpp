/*
 * Prints a text report on a library, taken from a local directory or from a web parent. Both
 * routes connect first and return 2 if that fails, then print each pointer file separately before
 * asking the database layer which generation is current. The local route goes on to list the index
 * directory and probe the lock, and that probe settles its return value. A failed read after
 * connecting becomes a line of the report and does not end it.
 */
#include "libfiles/librarydump.h"

#include <cinttypes>
#include <cstring>
#include <set>
#include <string>

#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "libfiles/webparent.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/win32/win32.h"

namespace {

void PrintPointer(IUnknown* vfs, const char* name, std::FILE* out) {
  const PointerFileState state = ReadPointerFile(vfs, (std::string("/index/") + name).c_str());
  if (!state.found) {
    std::fprintf(out, "%s: missing\n", name);
  } else if (!state.valid) {
    std::fprintf(out, "%s: damaged\n", name);
  } else {
    // A pointer file without an id can still be valid; its id then stays UNSET_GUID and prints as
    // "none".
    const std::string id = IsEqualGUID(state.id, UNSET_GUID) ? "none" : GuidToString(state.id);
    std::fprintf(out, "%s: generation %" PRIu32 ", id %s, valid\n", name, uint32_t(state.generation), id.c_str());
  }
}

void PrintCurrentGeneration(IUnknown* vfs, std::FILE* out) {
  ComPtr<IUnknown> handle;
  const HRESULT hr = ReadLibraryDatabase(nullptr, vfs, IID_IRHSNode, nullptr, handle.Put());
  if (SUCCEEDED(hr)) {
    // The handle was just made by the database layer, which is why the lookup of its names is used
    // without a null check.
    std::fprintf(out, "current generation: %s\n", DatabaseNamesOf(handle.Get())->CurrentText().c_str());
  } else {
    std::fprintf(out, "current generation: cannot be read: 0x%08" PRIX32 "\n", uint32_t(hr));
  }
}

bool IsWebAddress(const char* root) {
  const std::string text(root);
  auto starts = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && CompareNoCase(std::string_view(text).substr(0, n), prefix) == 0;
  };
  return starts("http://") || starts("https://");
}

// A web parent offers no directory listing and no lock: what the library
// reads from it is its pointer files and its current generation.
int PrintWebLibraryState(const char* url, std::FILE* out) {
  // The constructor reports through hr. Starting from a failure means Connect runs only after the
  // constructor has stored a success.
  HRESULT hr = E_FAIL;
  auto parent = ComPtr<CWebParent>::Adopt(new CWebParent(&hr, url, nullptr));
  if (SUCCEEDED(hr)) hr = parent->Connect();
  if (FAILED(hr)) {
    std::fprintf(out, "hsdump: cannot open the library %s: 0x%08" PRIX32 "\n", url, uint32_t(hr));
    return 2;
  }
  std::fprintf(out, "library %s\n", url);
  PrintPointer(static_cast<IRVFS*>(parent.Get()), "db.inf", out);
  PrintPointer(static_cast<IRVFS*>(parent.Get()), "db2.inf", out);
  ComPtr<IUnknown> current;
  std::string name;
  // With neither an id nor a cache passed, nothing is copied to a local cache; only the current
  // locator is asked for.
  hr = LoadDatabaseGeneration(nullptr, static_cast<IRVFS*>(parent.Get()), IID_IRHSNode, nullptr, IID_IUnknown,
                              current.PutVoid(), IID_IUnknown, nullptr, nullptr, nullptr, nullptr);
  if (SUCCEEDED(hr)) hr = LocatorTextOf(current.Get(), &name);
  if (SUCCEEDED(hr)) {
    std::fprintf(out, "current generation: %s\n", name.c_str());
  } else {
    std::fprintf(out, "current generation: cannot be read: 0x%08" PRIX32 "\n", uint32_t(hr));
  }
  return 0;
}

}  // namespace

int PrintLibraryState(const char* root, std::FILE* out) {
  LibraryErrorStack().AttachThread();
  if (IsWebAddress(root)) return PrintWebLibraryState(root, out);
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(root));
  HRESULT hr = vfs->Connect();
  if (FAILED(hr)) {
    std::fprintf(out, "hsdump: cannot open the library %s: 0x%08" PRIX32 "\n", root, uint32_t(hr));
    return 2;
  }
  std::fprintf(out, "library %s\n", root);
  PrintPointer(vfs.Get(), "db.inf", out);
  PrintPointer(vfs.Get(), "db2.inf", out);

  PrintCurrentGeneration(vfs.Get(), out);

  // The set puts the names in order, whatever order the directory enumeration yields.
  std::set<std::string> files;
  ComPtr<IUnknown> index;
  ComPtr<IVFSEnum> entries;
  // If the index directory cannot be opened the set stays empty, and the report says "none" just
  // as for a directory without such files.
  if (SUCCEEDED(CreateLocator("/index/", index.Put())) &&
      SUCCEEDED(vfs->OpenDirectory(IID_IUnknown, index.Get(), IID_IVFSEnum, entries.PutVoid()))) {
    IUnknown* item = nullptr;
    ULONG fetched = 0;
    while (entries->Next(1, &item, &fetched) == S_OK && fetched == 1) {
      std::string text;
      if (SUCCEEDED(LocatorTextOf(item, &text))) {
        // Without a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole text.
        // "/index/0000000A.db" becomes "0000000A.db"; "db.inf" is then dropped for its suffix.
        const std::string name = text.substr(text.rfind('/') + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && (name.substr(dot) == ".db" || name.substr(dot) == ".tmp")) files.insert(name);
      }
      item->Release();
    }
  }
  std::fprintf(out, "generation files:");
  for (const std::string& name : files) std::fprintf(out, " %s", name.c_str());
  std::fprintf(out, "%s\n", files.empty() ? " none" : "");

  // A shared read open: a writer holding the lock shares nothing. The file
  // is never opened for writing here, so never truncated.
  ComPtr<IUnknown> lockName;
  ComPtr<IRVFSFile> lock;
  CreateLocator("/mcid.lok", lockName.Put());
  // The marker lets the records of a failed probe be discarded, since a held or absent lock is an
  // expected answer here.
  LibraryErrorStack().PushMarker();
  // Cleared so that a sharing violation left by an earlier call cannot make the lock look held.
  // The code is read back before PopToMarker, which might change it.
  SetLastError(0);
  hr = vfs->OpenRead(IID_IUnknown, lockName.Get(), IID_IRVFSFile, lock.PutVoid());
  const DWORD error = GetLastError();
  LibraryErrorStack().PopToMarker();
  if (SUCCEEDED(hr)) {
    lock->Close();
    std::fprintf(out, "lock: free\n");
  } else if (error == ERROR_SHARING_VIOLATION) {
    std::fprintf(out, "lock: held\n");
  } else {
    std::fprintf(out, "lock: no lock file (not a library)\n");
    return 2;
  }
  return 0;
}
