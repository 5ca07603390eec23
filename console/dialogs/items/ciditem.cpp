#include "console/dialogs/items/ciditem.h"

#include "console/dialogs/items/packageitem.h"
#include "platform/nls/nls.h"

CCidItem::CCidItem(HRESULT* result, IDistribution* cid, IMCIndex* index, INativeStringFactory* factory,
                   CLibrarySession* session)
    : CIndexItemBase(index, factory, session), CIndexObjectItem(index, factory, session), cid_(cid) {
  deleted_ = ReadWasteBinMark(cid_.Get());
  if (result) *result = S_OK;
}

CCidItem::CCidItem(const CCidItem& other)
    : CIndexItemBase(other), CIndexObjectItem(other), cid_(other.cid_), deleted_(ReadWasteBinMark(cid_.Get())) {}

CCidItem::~CCidItem() = default;

HRESULT CCidItem::GetName(std::string* text) const { return ReadIndexObjectName(cid_.Get(), text, GetStringFactory()); }

HRESULT CCidItem::SetName(const std::string& text) { return WriteIndexObjectName(cid_.Get(), text); }

HRESULT CCidItem::GetDescription(std::string* text) const {
  return ReadIndexObjectDescription(cid_.Get(), text, GetStringFactory());
}

HRESULT CCidItem::SetDescription(const std::string& text) { return WriteIndexObjectDescription(cid_.Get(), text); }

HRESULT CCidItem::GetLocation(std::string* text) const {
  if (!text) return E_INVALIDARG;
  if (!cid_) return E_UNEXPECTED;
  ComPtr<IUnknown> location;
  HRESULT hr = cid_->GetObject(IID_IUnknown, location.PutVoid());
  std::string read;
  if (SUCCEEDED(hr)) hr = GetObjectText(location.Get(), &read);
  if (SUCCEEDED(hr)) *text = read;
  return hr;
}

HRESULT CCidItem::SetLocation(const std::string& text) {
  if (!cid_) return E_UNEXPECTED;
  ComPtr<IUnknown> location;
  HRESULT hr = MakeStringObject(text, IID_IUnknown, location.PutVoid());
  if (FAILED(hr)) return hr;
  std::string current;
  if (SUCCEEDED(GetLocation(&current)) && _mbsicmp(reinterpret_cast<const unsigned char*>(current.c_str()),
                                                   reinterpret_cast<const unsigned char*>(text.c_str())) == 0)
    return S_OK;
  return cid_->SetObject(location.Get());
}

HRESULT CCidItem::GetPackageDefCidPath(std::string* text) const {
  if (!text) return E_INVALIDARG;
  if (!cid_) return E_UNEXPECTED;
  ComPtr<IPackage> package;
  ComPtr<IUnknown> path;
  HRESULT hr = cid_->GetPackage(IID_IPackage, package.PutVoid());
  if (SUCCEEDED(hr)) hr = package->GetDefCIDPath(IID_IUnknown, path.PutVoid());
  std::string read;
  if (SUCCEEDED(hr)) hr = GetObjectText(path.Get(), &read);
  if (SUCCEEDED(hr)) *text = read;
  return hr;
}

IUnknown* CCidItem::GetPackage() const {
  if (!cid_) return nullptr;
  ComPtr<IUnknown> package;
  if (FAILED(cid_->GetPackage(IID_IUnknown, package.PutVoid()))) return nullptr;
  // The record keeps its own reference; the caller holds none.
  return package.Get();
}

HRESULT CCidItem::SetPackage(const CPackageItem& package) {
  return cid_ ? cid_->SetPackage(package.GetPackage()) : E_UNEXPECTED;
}

HRESULT CCidItem::GetSchedulesSet(REFIID riid, void** ppv) const {
  return cid_ ? cid_->GetSchedulesSet(riid, ppv) : E_UNEXPECTED;
}

HRESULT CCidItem::TestFlag() const { return cid_ ? cid_->GetFlag01() : E_UNEXPECTED; }

HRESULT CCidItem::SetFlag(int on) { return cid_ ? cid_->SetFlag01(DWORD(on)) : E_UNEXPECTED; }

HRESULT CCidItem::Lock() { return SetWasteBinMark(cid_.Get(), TRUE, &deleted_); }

HRESULT CCidItem::Unlock() { return SetWasteBinMark(cid_.Get(), FALSE, &deleted_); }
