// The database file: its header, the bzip2 stream after it, the version word
// and the root object inside. The size limit is set low so that a stream
// that expands far is refused quickly.
#include "libfiles/compresseddb.h"
#include "platform/com/comptr.h"
#include "platform/registry/registry.h"
#include "storage/streams/membytes.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::ReadRegistrations();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    const DWORD mib = 8;
    RegSetValueExW(key, u"DatabaseSizeLimit", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mib), sizeof mib);
    RegCloseKey(key);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, ULONG(size)));
  DatabaseVersionRecord version;
  ComPtr<IUnknown> root;
  ReadCompressedDatabase(&version, IID_IRVFSFile, static_cast<IByteReader*>(file.Get()), IID_IUnknown,
                         root.PutVoid());
  return 0;
}
