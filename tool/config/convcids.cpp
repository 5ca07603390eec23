// The CIDs. Export writes each CID's record; import finds or creates each
// CID by its MCIDID, and changes its location only when the new one
// differs from the old one regardless of case, so that the checksum of
// what was deployed into it survives.
#include "engine/logon/credentials.h"
#include "index/indexenums.h"
#include "platform/nls/nls.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"
#include "tool/config/accounts.h"
#include "tool/config/convert.h"
#include "tool/config/packages.h"
#include "tool/config/values.h"

namespace {

// The integrity modes a CID takes: 0 none, 1 names and sizes, 2 checksums.
constexpr LONG kHighestCidMode = 2;

HRESULT LocationOf(IDistribution* cid, std::string* location) {
  location->clear();
  ComPtr<IUnknown> path;
  HRESULT hr = cid->GetObject(IID_IUnknown, path.PutVoid());
  if (hr == HS_E_ABSENT) return S_FALSE;
  if (SUCCEEDED(hr)) hr = StringObjectText(path.Get(), location);
  return hr;
}

HRESULT ExportCid(ConfigContext& context, IDistribution* cid, CXmlCid* record) {
  HRESULT hr = NameOfObject(cid, &record->name);
  if (FAILED(hr)) return hr;
  record->guid = IdOfObject(cid);
  DWORD rollout = 0;
  hr = cid->GetRolloutNumber(&rollout);
  if (FAILED(hr)) return hr;
  record->rollout = LONG(rollout);
  ComPtr<IPackage> package;
  hr = cid->GetPackage(IID_IPackage, package.PutVoid());
  if (SUCCEEDED(hr)) hr = DescribePackage(context.index, package.Get(), &record->AddPackage());
  if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  std::string location;
  hr = LocationOf(cid, &location);
  if (FAILED(hr)) return hr;
  record->path = WideOf(location);
  WORD mode = 0;
  hr = cid->GetMode(&mode);
  if (FAILED(hr)) return hr;
  record->integrity = mode;
  DWORD account = 0;
  ComPtr<IDistribution2> numbered;
  if (SUCCEEDED(cid->QueryInterface(IID_IDistribution2, numbered.PutVoid()))) {
    hr = numbered->GetValue(&account);
    if (FAILED(hr)) return hr;
  }
  ExportAccount(context, account, kCidAccountValueBytes, &record->account);
  return S_OK;
}

// A new CID with that MCIDID and a schedules set of its own, as the
// console makes one.
HRESULT CreateCid(IMCIndex* index, const CXmlCid& record, ComPtr<IDistribution2>* cid) {
  HRESULT hr = index->CreateDistribution(IID_IDistribution2, cid->PutVoid());
  if (SUCCEEDED(hr)) hr = (*cid)->SetMCIDID(&record.guid);
  if (SUCCEEDED(hr)) hr = (*cid)->SetRolloutNumber(DWORD(record.rollout));
  ComPtr<IIndexSchedulesSet> set;
  GUID setId{};
  if (SUCCEEDED(hr)) hr = index->CreateSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid());
  if (SUCCEEDED(hr)) hr = index->GenerateGUID(&setId);
  if (SUCCEEDED(hr)) hr = set->SetMCIDID(&setId);
  if (SUCCEEDED(hr)) hr = (*cid)->SetSchedulesSet(set.Get());
  return hr;
}

HRESULT ImportCid(ConfigContext& context, const CXmlCid& record) {
  std::string location;
  if (!IsAbsoluteLocation(record.path) || !AnsiOf(record.path, &location) || record.packages.empty() ||
      record.integrity < 0 || record.integrity > kHighestCidMode)
    return E_INVALIDARG;
  ComPtr<IPackage> package;
  HRESULT hr = FindPackage(context.index, record.packages.front().guid, &package);
  if (FAILED(hr)) return hr;

  ComPtr<IDistribution2> cid;
  hr = context.index->FindObject(&record.guid, IID_IDistribution2, cid.PutVoid());
  if (hr == HS_E_ABSENT) hr = CreateCid(context.index, record, &cid);
  if (SUCCEEDED(hr)) hr = SetNameOfObject(cid.Get(), record.name);

  ComPtr<IPackage> current;
  if (SUCCEEDED(hr) && (FAILED(cid->GetPackage(IID_IPackage, current.PutVoid())) ||
                        !IsEqualGUID(IdOfObject(current.Get()), record.packages.front().guid)))
    hr = cid->SetPackage(package.Get());

  std::string old;
  if (SUCCEEDED(hr) && (LocationOf(cid.Get(), &old) != S_OK ||
                        _mbsicmp(reinterpret_cast<const unsigned char*>(old.c_str()),
                                 reinterpret_cast<const unsigned char*>(location.c_str())) != 0)) {
    IRStringDataPtr path(CMBCSString(location.c_str()));
    hr = FAILED(path.Result()) ? path.Result() : cid->SetObject(path.Get());
  }

  WORD mode = 0;
  if (SUCCEEDED(hr) && (FAILED(cid->GetMode(&mode)) || mode != WORD(record.integrity)))
    hr = cid->SetMode(WORD(record.integrity));

  DWORD account = 0;
  if (SUCCEEDED(hr)) hr = cid->GetValue(&account);
  if (SUCCEEDED(hr)) {
    DWORD imported = account;
    ImportAccount(context, record.account, kCidAccountValueBytes, &imported);
    if (imported != account) hr = cid->SetValue(imported);
  }
  return hr;
}

}  // namespace

HRESULT ConvertCids(ConfigContext& context, CXmlLibrary& file) {
  if (!context.Exporting()) {
    for (const CXmlCid& record : file.cids) {
      const HRESULT hr = ImportCid(context, record);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  ComPtr<IDistributionEnum> cids;
  HRESULT hr = context.index->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  if (SUCCEEDED(hr))
    hr = ForEachItem(cids.Get(), [&](IDistribution* cid) {
      const HRESULT exported = ExportCid(context, cid, &file.cids.Add());
      return FAILED(exported) ? exported : S_OK;
    });
  return hr;
}
