// The packages and the customised packages. Export writes each package's
// record; import finds each package by its MCIDID and sets its subscribed
// and published flags, nothing else.
#include "engine/report/packageusage.h"
#include "index/indexenums.h"
#include "tool/config/convert.h"
#include "tool/config/packages.h"
#include "tool/config/values.h"

namespace {

bool IsCustomised(IPackage* package) { return package->IsCustomised() == S_OK; }

HRESULT ForEachPackage(IMCIndex* index, const std::function<HRESULT(IPackage*)>& visit) {
  ComPtr<IPackageEnum> packages;
  const HRESULT hr = index->EnumPackages(IID_IPackageEnum, packages.PutVoid());
  if (FAILED(hr)) return hr;
  return ForEachItem(packages.Get(), visit);
}

// The custom entries of a customised package belong to its configuration
// library, outside the system: they are not written, and those a file
// brings are checked and then passed over.
bool IsCustomEntryValue(const CXmlCustomEntry& entry) {
  LONG number = 0;
  switch (entry.type) {
    case HSV_BOOL:
    case HSV_S08:
    case HSV_U08:
    case HSV_S16:
    case HSV_U16:
    case HSV_S32:
    case HSV_U32:
      return ParseXmlLong(entry.value, &number);
    case HSV_STRING16:
    case HSV_STRING08:
    case HSV_BLOB:
      return true;
    default:
      return false;
  }
}

HRESULT ExportPackages(ConfigContext& context, CXmlLibrary& file) {
  return ForEachPackage(context.index, [&](IPackage* package) {
    if (IsCustomised(package)) {
      CXmlCustomisedPackage& record = file.customisedPackages.Add();
      HRESULT hr = NameOfObject(package, &record.name);
      if (FAILED(hr)) return hr;
      record.guid = IdOfObject(package);
      record.subscribed = package->IsSubscribed() == S_OK;
      record.published = package->IsPublished() == S_OK;
      DWORD rollout = 0;
      hr = package->GetRolloutNumber(&rollout);
      if (FAILED(hr)) return hr;
      record.rollout = LONG(rollout);
      // Its base, then each of its customisations.
      ComPtr<IPackage> base;
      hr = package->GetBasePackage(IID_IPackage, base.PutVoid());
      if (SUCCEEDED(hr)) hr = DescribePackage(context.index, base.Get(), &record.AddPackage());
      if (hr == HS_E_ABSENT) hr = S_OK;
      if (FAILED(hr)) return hr;
      ComPtr<IPackageEnum> customisations;
      hr = package->EnumExtensions(IID_IPackageEnum, customisations.PutVoid());
      if (SUCCEEDED(hr))
        hr = ForEachItem(customisations.Get(), [&](IPackage* customisation) {
          return DescribePackage(context.index, customisation, &record.AddPackage());
        });
      return FAILED(hr) ? hr : S_OK;
    }
    const HRESULT hr = DescribePackage(context.index, package, &file.packages.Add());
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT SetFlags(IPackage* package, bool subscribed, bool published) {
  HRESULT hr = package->SetSubscribed(subscribed ? 1 : 0);
  if (SUCCEEDED(hr)) hr = package->SetPublished(published ? 1 : 0);
  return hr;
}

HRESULT ImportPackages(ConfigContext& context, const CXmlLibrary& file) {
  for (const CXmlPackage& record : file.packages) {
    ComPtr<IPackage> package;
    HRESULT hr = FindPackage(context.index, record.guid, &package);
    if (SUCCEEDED(hr)) hr = SetFlags(package.Get(), record.subscribed, record.published);
    if (FAILED(hr)) return hr;
  }
  for (const CXmlCustomisedPackage& record : file.customisedPackages) {
    ComPtr<IPackage> package;
    HRESULT hr = FindPackage(context.index, record.guid, &package);
    if (SUCCEEDED(hr) && !IsCustomised(package.Get())) hr = E_INVALIDARG;
    // The packages it is made of are the index's: they must be there, and
    // are not changed.
    for (const CXmlPackage& part : record.packages) {
      ComPtr<IPackage> found;
      if (SUCCEEDED(hr)) hr = FindPackage(context.index, part.guid, &found);
    }
    for (const CXmlCustomEntry& entry : record.entries)
      if (SUCCEEDED(hr) && !IsCustomEntryValue(entry)) hr = E_INVALIDARG;
    if (SUCCEEDED(hr)) hr = SetFlags(package.Get(), record.subscribed, record.published);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT DescribePackage(IMCIndex* index, IPackage* package, CXmlPackage* record) {
  HRESULT hr = NameOfObject(package, &record->name);
  if (FAILED(hr)) return hr;
  std::string versions;
  hr = ListPackageAttributes(index, package, &versions);
  // A library without the versions set, or a package with no version,
  // has an empty version text.
  if (FAILED(hr) && hr != HS_E_ABSENT) return hr;
  record->version = WideOf(versions);
  record->guid = IdOfObject(package);
  ComPtr<IPackage> root;
  hr = GetRootBasePackage(package, root.Put());
  if (FAILED(hr)) return hr;
  record->packguid = IdOfObject(root.Get());
  record->subscribed = package->IsSubscribed() == S_OK;
  record->published = package->IsPublished() == S_OK;
  return S_OK;
}

HRESULT FindPackage(IMCIndex* index, REFGUID id, ComPtr<IPackage>* package) {
  return index->FindObject(&id, IID_IPackage, package->PutVoid());
}

HRESULT ConvertPackages(ConfigContext& context, CXmlLibrary& file) {
  return context.Exporting() ? ExportPackages(context, file) : ImportPackages(context, file);
}
