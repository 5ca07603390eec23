// Writes a small database as a generation file through the local file
// system: DIR/index/0000000a.db.
// Usage: gensample DIR
#include <cinttypes>
#include <cstdio>

#include "libfiles/compresseddb.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/nodes/node.h"

namespace {

// The initialiser runs before main, so the storage classes are registered by the time SampleTree
// calls CreateRegisteredInstance; the value itself is not read.
[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

// Makes the child under key and hands back its data interface, through which the caller sets the
// value. The local child pointer is released on return, so the returned reference is the one the
// caller holds.
ComPtr<IWHSNodeData> ValueOf(IWHSNode* parent, LONG key) {
  ComPtr<IWHSNode> child;
  ComPtr<IWHSNodeData> data;
  if (SUCCEEDED(parent->CreateChild(key, IID_IWHSNode, child.PutVoid()))) child.As(&data);
  return data;
}

// A root with the database's name and number, and three packages below
// key 5, each with a name and a size.
HRESULT SampleTree(ComPtr<IWHSNode>* root) {
  HRESULT hr = CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, root->PutVoid());
  if (FAILED(hr)) return hr;
  // 10 is 0xa, the number in the file name 0000000a.db that main writes.
  ValueOf(root->Get(), 1)->SetU32(10);
  ValueOf(root->Get(), 2)->SetString08("Demo library");
  ComPtr<IWHSNode> packages;
  hr = (*root)->CreateChild(5, IID_IWHSNode, packages.PutVoid());
  if (FAILED(hr)) return hr;
  const struct {
    const char* name;
    DWORD size;
  } items[] = {{"Engine 4.1", 1843200}, {"Definitions 2026-07", 9175040}, {"Console", 524288}};
  // Keys count up from 1 in array order, so "Engine 4.1" lands at 5/1 with its name at 5/1/1 and
  // its size at 5/1/2, and "Console" lands at 5/3.
  LONG key = 1;
  for (const auto& item : items) {
    ComPtr<IWHSNode> package;
    hr = packages->CreateChild(key++, IID_IWHSNode, package.PutVoid());
    if (FAILED(hr)) return hr;
    ValueOf(package.Get(), 1)->SetString08(item.name);
    ValueOf(package.Get(), 2)->SetU32(item.size);
  }
  return S_OK;
}

// Returns 1 so that main can report a failed step and leave in one statement; wrong usage exits
// with 2 instead.
int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "gensample: %s: 0x%08" PRIX32 "\n", what, uint32_t(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gensample DIR\n");
    return 2;
  }
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(argv[1]));
  HRESULT hr = vfs->Connect();
  if (FAILED(hr)) return Fail("cannot open the directory", hr);
  ComPtr<IUnknown> directory, name;
  // Each step runs only if the one before it succeeded, so hr keeps the first failure and one
  // check covers all three. The directory is made first because the file opened below lies in it.
  hr = CreateLocator("/index/", directory.Put());
  if (SUCCEEDED(hr)) hr = CreateLocator("/index/0000000a.db", name.Put());
  if (SUCCEEDED(hr)) hr = vfs->CreateDirectory(IID_IUnknown, directory.Get());
  if (FAILED(hr)) return Fail("cannot make the index directory", hr);
  ComPtr<IWVFSFile> file;
  hr = vfs->OpenWrite(IID_IUnknown, name.Get(), FALSE, IID_IWVFSFile, file.PutVoid());
  if (FAILED(hr)) return Fail("cannot create the file", hr);
  ComPtr<IWHSNode> root;
  hr = SampleTree(&root);
  if (FAILED(hr)) return Fail("cannot build the tree", hr);
  DatabaseVersionRecord version{2, 2, 1};
  hr = WriteCompressedDatabase(&version, IID_IWVFSFile, file.Get(), IID_IWHSNode, root.Get());
  if (FAILED(hr)) return Fail("cannot write the database", hr);
  std::printf("wrote %s/index/0000000a.db (version %" PRIu32 ")\n", argv[1], version.version);
  return 0;
}
