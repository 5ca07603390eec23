/*
 * Loads an object database from a stream and prints it record by record. PrintDataBase checks the
 * class id if there is one, loads the whole database and walks its records by index; PrintRecord
 * prints the plain values of one record, then goes from the record data to the record object for
 * its links and its stored object. A load failure goes back to the caller, while trouble inside a
 * record becomes a line of the output and the walk goes on.
 */
#include "libfiles/tools/hsdump_database.h"

#include <cinttypes>
#include <cstdio>

#include "platform/com/comptr.h"
#include "storage/db/database.h"
#include "storage/status.h"

namespace {

void PrintLinks(IHSDataBaseRecord* record) {
  ComPtr<IHSDataBaseLinkEnum> links;
  if (FAILED(record->EnumLinks(IID_IHSDataBaseLinkEnum, links.PutVoid()))) {
    std::printf("    links: cannot be read\n");
    return;
  }
  int shown = 0;
  for (;;) {
    DWORD key = 0, data = 0, id = 0;
    ComPtr<IUnknown> linked;
    const HRESULT hr = links->Next(&key, &data, IID_IUnknown, linked.PutVoid());
    // HS_E_ABSENT is a failure code but not the end: the link exists and its target does not, so
    // it is printed with a note. S_FALSE or another failure ends the list.
    if (hr == S_FALSE || (FAILED(hr) && hr != HS_E_ABSENT)) break;
    record->GetLinkId(key, &id, nullptr);
    std::printf("    link %" PRIu32 " \u2192 %" PRIu32 " (data %" PRIu32 ")%s\n", key, id, data,
                hr == HS_E_ABSENT ? ", no such record" : "");
    ++shown;
  }
  if (!shown) std::printf("    no links\n");
}

void PrintRecord(IHSDataBaseRecordData* data) {
  DWORD id = 0, flags = 0, uses = 0, rollout = 0;
  const GUID* mcidid = nullptr;
  data->GetId(&id);
  // Only S_OK counts as having an id; another success code is printed as "unset", and the pointer
  // is not followed.
  const bool haveMcidid = data->GetMCIDID(&mcidid) == S_OK;
  data->GetFlags(&flags);
  data->GetUseCount(&uses);
  data->GetRolloutNumber(&rollout);
  std::printf("  record %" PRIu32 "\n", id);
  std::printf("    MCIDID %s\n", haveMcidid ? GuidToString(*mcidid).c_str() : "unset");
  std::printf("    flags 0x%08" PRIX32 ", use count %" PRIu32 ", rollout number %" PRIu32 "\n", flags, uses, rollout);
  ComPtr<IHSDataBaseRecord> record;
  if (FAILED(data->GetObject(IID_IHSDataBaseRecord, record.PutVoid()))) {
    std::printf("    no record object\n");
    return;
  }
  PrintLinks(record.Get());
  ComPtr<IHSDataBaseObject> object;
  const CLSID* clsid = nullptr;
  if (FAILED(record->GetObject(IID_IHSDataBaseObject, object.PutVoid())))
    std::printf("    object: none\n");
  else if (SUCCEEDED(object->GetClassID(&clsid)) && clsid)
    std::printf("    object of class %s\n", GuidToString(*clsid).c_str());
  else
    std::printf("    object of unknown class\n");
}

}  // namespace

HRESULT PrintDataBase(IinStream* stream, bool withClassId) {
  if (withClassId) {
    GUID clsid{};
    HRESULT hr = stream->ReadGUID(&clsid);
    if (FAILED(hr)) return hr;
    // The id has been consumed by now, so the stream stands at the start of the database's own
    // data.
    if (!IsEqualGUID(clsid, CLSID_CHSDataBase)) return E_INVALIDARG;
  }
  auto database = ComPtr<CHSDataBase>::Adopt(new CHSDataBase);
  HRESULT hr = static_cast<IStreamable*>(database.Get())->Load(stream);
  if (FAILED(hr)) return hr;
  const ULONG count = database->RecordCount();
  std::printf("database, %" PRIu32 " record%s, next id %" PRIu32 "\n", count, count == 1 ? "" : "s",
              database->NextId());
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IHSDataBaseRecordData> data;
    // A record that cannot be fetched is passed over, so fewer records may be printed than the
    // count above says.
    if (SUCCEEDED(database->GetRecordDataAt(i, IID_IHSDataBaseRecordData, data.PutVoid()))) PrintRecord(data.Get());
  }
  return S_OK;
}
