/*
 * Prints a CID file list as text, one line per entry. PrintCidList loads the whole file and passes
 * the bytes to PrintCidListBytes, which decodes the list and writes each entry as it reaches it.
 * When an entry in the middle cannot be had, the lines before it are therefore already on out when
 * the failing HRESULT comes back.
 */
#include "index/dump/cidlist.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "index/deployfile.h"
#include "index/dump/indexdump.h"
#include "platform/com/com.h"
#include "storage/db/objecttree.h"
#include "storage/status.h"
#include "storage/streams/membytes.h"
#include "storage/strings/stringdata.h"

namespace {

// The 8-bit text of a slot; an empty slot or one without text is "".
std::string SlotText(IDeployFile* entry, DeployFileSlot slot) {
  ComPtr<IRStringData> data;
  if (FAILED(GetDeployFileSlot(entry, slot, IID_IRStringData, data.PutVoid())) || !data) return {};
  ULONG length = 0;
  // The first call has no buffer and asks only for the length; the second fills a string of that
  // size, which is then cut to the length the second call gives.
  if (FAILED(data->GetString08(nullptr, 0, &length)) || length == 0) return {};
  std::string text(length, '\0');
  if (FAILED(data->GetString08(text.data(), length, &length))) return {};
  text.resize(length);
  return text;
}

}  // namespace

HRESULT PrintCidListBytes(const unsigned char* data, unsigned long size, FILE* out) {
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, ULONG(size)));
  ComPtr<IDeployFileArray> list;
  HRESULT hr = ReadHSFile(IID_IDeployFileArray, list.PutVoid(), static_cast<IByteReader*>(reader.Get()), FALSE);
  if (FAILED(hr)) return hr;
  if (!list) return HS_E_DAMAGED;
  ULONG count = 0;
  list->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IDeployFile> entry;
    hr = list->GetAt(entry.Put(), i);
    if (FAILED(hr)) return hr;
    GUID key{};
    DWORD value = 0;
    entry->GetKey(&key);
    entry->GetValue(&value);
    std::fprintf(out, "%s %u", GuidToString(key).c_str(), unsigned(value));
    // SlotText answers "" for a slot it cannot read, so each line holds kDeployFileSlots texts and
    // the columns stay in place.
    for (ULONG slot = 0; slot < kDeployFileSlots; ++slot)
      std::fprintf(out, " %s", QuotedText(SlotText(entry.Get(), DeployFileSlot(slot))).c_str());
    std::fputc('\n', out);
  }
  return S_OK;
}

int PrintCidList(const char* path, FILE* out, FILE* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(err, "mcidx: %s: cannot be opened\n", path);
    return 1;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size goes on as a 32-bit number: without this check a file of 0x100000005 bytes would be
  // decoded as if it had 5.
  if (bytes.size() > 0xFFFFFFFFu) {
    std::fprintf(err, "mcidx: %s: 0x%08X\n", path, unsigned(E_OUTOFMEMORY));
    return 1;
  }
  const HRESULT hr = PrintCidListBytes(bytes.data(), static_cast<unsigned long>(bytes.size()), out);
  if (FAILED(hr)) {
    std::fprintf(err, "mcidx: %s: 0x%08X\n", path, unsigned(hr));
    return 1;
  }
  return 0;
}
