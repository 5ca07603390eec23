// Writes sample stored forms into a directory: datetime.obj (the object
// form of a date-time), tree.node (a small node tree) and datetime.hst (the
// date-time in a sealed object-tree file).
#include <cstdio>
#include <string>

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/db/objecttree.h"
#include "storage/nodes/node.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/membytes.h"
#include "storage/streams/streams.h"
#include "storage/util/datetime.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

// Returns true only if the file opened, took all the bytes and closed without error. fclose stands
// first in the last test so that the file is closed even after a short write. A size of 0 leaves
// an empty file and counts as success.
bool WriteFile(const std::string& path, const BYTE* data, ULONG size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

bool WriteFile(const std::string& path, CMemBuff* buffer) { return WriteFile(path, buffer->Data(), buffer->Length()); }

// The writer is given the addresses of block and size, so both locals must outlive it. If
// WriteHSFile fails, no file is opened.
bool WriteSealed(const std::string& path, IUnknown* object) {
  BYTE* block = nullptr;
  ULONG size = 0;
  auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
  const bool ok = SUCCEEDED(WriteHSFile(TRUE, static_cast<IByteWriter*>(writer.Get()), object)) &&
                  WriteFile(path, block, size);
  // The writer goes first, as it was built on the address of block. The free then runs on success
  // and failure alike; CoTaskMemFree accepts null, so a block that was never allocated needs no
  // test.
  writer.Reset();
  CoTaskMemFree(block);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hssample DIR\n");
    return 2;
  }
  const std::string dir = argv[1];

  ComPtr<IWDateTime> date;
  if (FAILED(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid()))) return 1;
  // The results can be ignored because the CDateTime setters return S_OK for whatever values they
  // get.
  date->SetDate(1999, 12, 31);
  date->SetTime(23, 59, 59);
  auto object = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  if (FAILED(object->WriteObject(date.Get()))) return 1;

  ComPtr<IWHSNode> root;
  if (FAILED(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, root.PutVoid()))) return 1;
  IWHSNodePtr tree(root.Get());
  IWHSNodePtr library;
  // Child has to come before the calls on library, because it is what fills that wrapper.
  tree.Child(library, 1).SetU32(2, 7);
  library.Set(1, HSSetString08("main library")).Set(2, HSSetString16(u"Stra\u00dfe")).SetObject(date.Get());
  const BYTE digest[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  tree.Set(3, HSSetBlob(digest, 4)).SetS16(4, -2);
  // The chained setters above are not checked one by one. Each wrapper reports through its own
  // Result, so both are asked before anything is saved.
  if (FAILED(tree.Result()) || FAILED(library.Result())) return 1;
  auto nodeForm = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  ComPtr<IStreamable> streamable;
  if (FAILED(root.As(&streamable)) || FAILED(streamable->Save(nodeForm.Get()))) return 1;

  // The tests stop at the first file that fails, and files written before it stay in the
  // directory.
  if (!WriteFile(dir + "/datetime.obj", object.Get()) || !WriteFile(dir + "/tree.node", nodeForm.Get()) ||
      !WriteSealed(dir + "/datetime.hst", date.Get())) {
    std::fprintf(stderr, "hssample: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
