// The object-tree file, sealed and unsealed, and the CID file list kept in
// one (an unsealed file holding a deployment file list).
#include "index/deployfile.h"
#include "platform/com/comptr.h"
#include "storage/db/objecttree.h"
#include "storage/streams/membytes.h"
#include "storage/strings/stringdata.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void WalkList(IDeployFileArray* list) {
  ULONG count = 0;
  if (FAILED(list->GetCount(&count))) return;
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IDeployFile> entry;
    if (FAILED(list->GetAt(entry.Put(), i)) || !entry) return;
    GUID key{};
    DWORD value = 0;
    entry->GetKey(&key);
    entry->GetValue(&value);
    ULONG index = 0;
    list->Find(key, &index);
    for (ULONG slot = 0; slot < kDeployFileSlots; ++slot) {
      ComPtr<IRStringData> text;
      if (FAILED(GetDeployFileSlot(entry.Get(), DeployFileSlot(slot), IID_IRStringData, text.PutVoid())) || !text)
        continue;
      char buffer[64];
      ULONG length = 0;
      text->GetString08(buffer, sizeof buffer, &length);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz::ReadRegistrations(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (BOOL sealed : {TRUE, FALSE}) {
    auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, ULONG(size)));
    ComPtr<IUnknown> object;
    if (FAILED(ReadHSFile(IID_IUnknown, object.PutVoid(), static_cast<IByteReader*>(reader.Get()), sealed)) ||
        !object)
      continue;
    ComPtr<IDeployFileArray> list;
    if (SUCCEEDED(object.As(&list))) WalkList(list.Get());
    BYTE* block = nullptr;
    ULONG written = 0;
    {
      auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &written, 0));
      WriteHSFile(sealed, static_cast<IByteWriter*>(writer.Get()), object.Get());
    }
    CoTaskMemFree(block);
  }
  return 0;
}
