// A small writer of a library, for the crash and syscall tests: creates a
// library (create), or loads it under the lock and saves a tree carrying a
// marker (save MARKER), or reads it (read). Not installed.
//
// Usage: librarywriter ROOT create|save MARKER|read
// Prints the events of the records of a failure, "event 0x40000716".
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/nodes/nodehelpers.h"

namespace {

ComPtr<IWHSNode> Tree(DWORD marker) {
  ComPtr<IWHSNode> node;
  if (FAILED(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()))) return node;
  SetNodePathValue(node.Get(), HSSetU32(marker), {1});
  return node;
}

int Report(const char* what, HRESULT hr) {
  std::printf("%s failed: 0x%08" PRIX32 "\n", what, uint32_t(hr));
  for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) {
    const ErrorRecord& r = LibraryErrorStack().GetAt(i);
    if (!CErrorStack::IsMarker(r)) std::printf("event 0x%08" PRIX32 "\n", uint32_t(r.messageId));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (!std::strcmp(argv[2], "save") && argc < 4)) {
    std::fprintf(stderr, "usage: librarywriter ROOT create|save MARKER|read\n");
    return 2;
  }
  ReadStorageRegistrations();
  LibraryErrorStack().AttachThread();
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(argv[1]));
  HRESULT hr = vfs->Connect();
  if (FAILED(hr)) return Report("connect", hr);
  if (!std::strcmp(argv[2], "create")) {
    hr = CreateLibraryDatabase(vfs.Get(), IID_IWHSNode, Tree(0).Get());
    return FAILED(hr) ? Report("create", hr) : 0;
  }
  DatabaseVersionRecord version;
  if (!std::strcmp(argv[2], "read")) {
    ComPtr<IRHSNode> root;
    ComPtr<IUnknown> handle;
    hr = ReadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, root.PutVoid(), handle.Put());
    if (FAILED(hr)) return Report("read", hr);
    DWORD marker = 0;
    GetNodePathValue(root.Get(), HSGetU32(&marker), {1});
    std::printf("%s marker %" PRIu32 "\n", DatabaseNamesOf(handle.Get())->CurrentText().c_str(), uint32_t(marker));
    return 0;
  }
  ComPtr<IRHSNode> root;
  ComPtr<IUnknown> lock;
  hr = LoadLibraryDatabase(&version, vfs.Get(), IID_IRHSNode, root.PutVoid(), lock.Put());
  if (FAILED(hr)) return Report("load", hr);
  IUnknown* handle = lock.Detach();
  hr = SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, Tree(DWORD(std::strtoul(argv[3], nullptr, 10))).Get(),
                           &handle);
  return FAILED(hr) ? Report("save", hr) : 0;
}
