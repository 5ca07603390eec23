#include "libfiles/librarydump.h"

#include <cinttypes>
#include <set>
#include <string>

#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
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
    const std::string id = IsEqualGUID(state.id, UNSET_GUID) ? "none" : GuidToString(state.id);
    std::fprintf(out, "%s: generation %" PRIu32 ", id %s, valid\n", name, uint32_t(state.generation), id.c_str());
  }
}

}  // namespace

int PrintLibraryState(const char* root, std::FILE* out) {
  LibraryErrorStack().AttachThread();
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(root));
  HRESULT hr = vfs->Connect();
  if (FAILED(hr)) {
    std::fprintf(out, "hsdump: cannot open the library %s: 0x%08" PRIX32 "\n", root, uint32_t(hr));
    return 2;
  }
  std::fprintf(out, "library %s\n", root);
  PrintPointer(vfs.Get(), "db.inf", out);
  PrintPointer(vfs.Get(), "db2.inf", out);

  ComPtr<IUnknown> handle;
  hr = ReadLibraryDatabase(nullptr, vfs.Get(), IID_IRHSNode, nullptr, handle.Put());
  if (SUCCEEDED(hr)) {
    std::fprintf(out, "current generation: %s\n", DatabaseNamesOf(handle.Get())->CurrentText().c_str());
  } else {
    std::fprintf(out, "current generation: cannot be read: 0x%08" PRIX32 "\n", uint32_t(hr));
  }

  std::set<std::string> files;
  ComPtr<IUnknown> index;
  ComPtr<IVFSEnum> entries;
  if (SUCCEEDED(CreateLocator("/index/", index.Put())) &&
      SUCCEEDED(vfs->OpenDirectory(IID_IUnknown, index.Get(), IID_IVFSEnum, entries.PutVoid()))) {
    IUnknown* item = nullptr;
    ULONG fetched = 0;
    while (entries->Next(1, &item, &fetched) == S_OK && fetched == 1) {
      std::string text;
      if (SUCCEEDED(LocatorTextOf(item, &text))) {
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
  LibraryErrorStack().PushMarker();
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
