#include "index/component.h"

#include "index/indexenums.h"
#include "storage/arrays/arrays.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

REGISTER_INDEX_CLASS(CIndexComponent);

namespace {
constexpr LONG kRelativePathKey = 11;
constexpr DWORD kAttributesList = 1;
constexpr DWORD kFilesList = 2;
}  // namespace

CIndexComponent::CIndexComponent(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  relativePath_ = nullptr;
}

CIndexComponent::~CIndexComponent() {
  if (relativePath_) relativePath_->Release();
}

void* CIndexComponent::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IHashable)) return static_cast<IHashable*>(this);
  return CIndexObjectImpl::FindInterface(riid);
}

// The path is shared with the source; the lists stay with the records.
HRESULT CIndexComponent::CopyFrom(BOOL, IUnknown* source) {
  if (!source) return E_INVALIDARG;
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IIndexComponent> from;
  hr = source->QueryInterface(IID_IIndexComponent, from.PutVoid());
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> path;
  hr = from->GetRelativePath(IID_IUnknown, path.PutVoid());
  if (hr == HS_E_ABSENT) return S_OK;
  return FAILED(hr) ? hr : SetRelativePath(path.Get());
}

HRESULT CIndexComponent::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  HRESULT hr = SaveObjectField(node, kRelativePathKey, relativePath_);
  return FAILED(hr) ? hr : SaveCommon(node);
}

HRESULT CIndexComponent::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  LoadObjectField(node, kRelativePathKey, &relativePath_);
  return LoadCommon(node);
}

HRESULT CIndexComponent::Save(IoutStream* stream) { return SaveAfterObject(stream, relativePath_); }
HRESULT CIndexComponent::Load(IinStream* stream) { return LoadAfterObject(stream, &relativePath_); }

HRESULT CIndexComponent::AddFile(IUnknown* file) { return AddMember(kFilesList, file); }
HRESULT CIndexComponent::AddAttribute(IUnknown* attribute) { return AddMember(kAttributesList, attribute); }
HRESULT CIndexComponent::RemoveFile(IUnknown* file) { return RemoveMember(kFilesList, file); }
HRESULT CIndexComponent::RemoveAttribute(IUnknown* attribute) { return RemoveMember(kAttributesList, attribute); }

HRESULT CIndexComponent::EnumFiles(REFIID riid, void** ppv) {
  return EnumMembers(kFilesList, CLSID_CIndexFileEnum, riid, ppv);
}

HRESULT CIndexComponent::EnumAttributes(REFIID riid, void** ppv) {
  return EnumMembers(kAttributesList, CLSID_CAttributeEnum, riid, ppv);
}

HRESULT CIndexComponent::GetHash(BYTE* digest) {
  if (!digest) return E_INVALIDARG;
  return ComGuard([&] {
    CIndexDigest md5;
    ComPtr<IIndexFileEnum> files;
    HRESULT hr = md5.Init();
    if (SUCCEEDED(hr)) hr = EnumFiles(IID_IIndexFileEnum, files.PutVoid());
    if (SUCCEEDED(hr)) hr = md5.CollectIdentities(files.Get());
    if (SUCCEEDED(hr)) hr = md5.UpdateWithCollected();
    return FAILED(hr) ? hr : md5.Final(digest);
  });
}
