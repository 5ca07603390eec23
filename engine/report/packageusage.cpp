#include "engine/report/packageusage.h"

#include <algorithm>
#include <vector>

#include "index/package.h"
#include "platform/com/comptr.h"
#include "storage/status.h"
#include "storage/strings/stringholders.h"

namespace {

bool IsUnsupported(IPackage* package) { return package->IsUnsupported() == S_OK; }

}  // namespace

HRESULT IndexObjectName(IIndexObject* object, std::string* text) {
  ComPtr<IUnknown> name;
  HRESULT hr = object->GetName(IID_IUnknown, name.PutVoid());
  if (FAILED(hr)) return hr;
  return StringObjectText(name.Get(), text);
}

HRESULT ListPackageAttributes(IMCIndex* index, IPackage* package, std::string* text) {
  if (!index || !package || !text) return E_INVALIDARG;
  ComPtr<IAttributesSet> set;
  HRESULT hr = index->FindObject(&kPackageHeadingAttributesSet, IID_IAttributesSet, set.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IIndexObjectEnum> attributes;
  hr = package->EnumAttributesInSet(set.Get(), IID_IIndexObjectEnum, attributes.PutVoid());
  if (FAILED(hr)) return hr;
  return JoinObjectNames(attributes.Get(), text, nullptr);
}

HRESULT JoinObjectNames(IIndexObjectEnum* objects, std::string* text, ULONG* count) {
  if (count) *count = 0;
  if (!objects || !text) return E_INVALIDARG;
  ULONG joined = 0;
  HRESULT hr;
  for (;;) {
    ComPtr<IIndexObject> object;
    hr = objects->NextAs(1, IID_IIndexObject, object.PutVoid(), nullptr);
    if (hr != S_OK || !object) break;
    std::string name;
    if (FAILED(IndexObjectName(object.Get(), &name))) continue;
    if (joined > 0) *text += ", ";
    *text += name;
    ++joined;
    if (count) *count = joined;
  }
  return hr == S_FALSE && joined > 0 ? S_OK : hr;
}

HRESULT GetRootBasePackage(IPackage* package, IPackage** root) {
  if (!root) return E_INVALIDARG;
  *root = nullptr;
  if (!package) return E_UNEXPECTED;
  // A damaged index may link the chain into a cycle, or one deeper than
  // the package walks go: it has no root.
  ComPtr<IPackage> at(package);
  std::vector<IPackage*> seen{package};
  for (;;) {
    ComPtr<IPackage> base;
    const HRESULT hr = at->GetBasePackage(IID_IPackage, base.PutVoid());
    if (hr == HS_E_ABSENT) break;
    if (FAILED(hr)) return hr;
    if (!base || std::find(seen.begin(), seen.end(), base.Get()) != seen.end() ||
        seen.size() >= size_t(kMaxPackageWalkDepth))
      return E_UNEXPECTED;
    seen.push_back(base.Get());
    at = base;
  }
  return at->QueryInterface(IID_IPackage, reinterpret_cast<void**>(root));
}

HRESULT IsPackageInCID(IMCIndex* index, IPackage* package, BOOL* inCid) {
  if (!inCid) return E_INVALIDARG;
  *inCid = FALSE;
  if (!index) return S_FALSE;
  if (!package) return E_INVALIDARG;
  ComPtr<IDistributionEnum> cids;
  HRESULT hr = index->EnumDistributions(IID_IDistributionEnum, cids.PutVoid());
  if (FAILED(hr)) return hr;
  hr = cids->Reset();
  while (SUCCEEDED(hr) && !*inCid) {
    ComPtr<IDistribution> cid;
    hr = cids->NextTyped(1, cid.Put(), nullptr);
    if (hr != S_OK || !cid) break;
    if (cid->TestFlag1() == S_OK) continue;
    ComPtr<IPackage> deployed;
    if (cid->GetPackage(IID_IPackage, deployed.PutVoid()) == S_OK && deployed.Get() == package) *inCid = TRUE;
  }
  return hr;
}

BOOL IsBaseOfPackage(IMCIndex* index, IPackage* package) {
  if (!index || !package) return FALSE;
  ComPtr<IPackageEnum> packages;
  if (FAILED(index->EnumPackages(IID_IPackageEnum, packages.PutVoid())) || FAILED(packages->Reset())) return FALSE;
  BOOL isBase = FALSE;
  ForEachItem(packages.Get(), [&](IPackage* other) {
    if (other->TestFlag1() == S_OK || other->IsExtension() == S_OK || other->IsCustomised() != S_OK) return S_OK;
    ComPtr<IPackage> base;
    if (SUCCEEDED(other->GetBasePackage(IID_IPackage, base.PutVoid())) && base.Get() == package) isBase = TRUE;
    return S_OK;
  });
  return isBase;
}

BOOL IsPackageUsed(IMCIndex* index, IPackage* package) {
  if (!index || !package) return FALSE;
  BOOL inCid = FALSE;
  IsPackageInCID(index, package, &inCid);
  return inCid || IsBaseOfPackage(index, package) || package->IsPublished() == S_OK;
}

BOOL IsUsedButUnsupported(IMCIndex* index, IPackage* package) {
  if (!index || !package) return FALSE;
  return IsPackageUsed(index, package) && IsUnsupported(package);
}

BOOL IsUsedButNotSubscribed(IMCIndex* index, IPackage* package) {
  if (!index || !package) return FALSE;
  ComPtr<IPackage> root;
  if (SUCCEEDED(GetRootBasePackage(package, root.Put())) && root && IsUnsupported(root.Get())) return FALSE;
  if (IsBaseOfPackage(index, package)) return FALSE;
  if (package->IsSubscribed() == S_OK) return FALSE;
  if (package->IsPublished() == S_OK) return TRUE;
  BOOL inCid = FALSE;
  IsPackageInCID(index, package, &inCid);
  return inCid;
}
