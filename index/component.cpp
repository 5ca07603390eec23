#include "index/component.h"

#include "index/indexenums.h"
#include "storage/arrays.h"
#include "storage/md5.h"
#include "storage/status.h"
#include "storage/streams.h"

REGISTER_INDEX_CLASS(CIndexComponent);

namespace {
constexpr LONG kRelativePathKey = 11;
constexpr DWORD kAttributesList = 1;
constexpr DWORD kFilesList = 2;

// A file's identity value: its MCIDID with the rollout number added to the
// first little-endian u32, wrapping.
HRESULT IdentityOf(IIndexFile* file, GUID* value) {
  const GUID* mcidid = nullptr;
  DWORD rollout = 0;
  HRESULT hr = file->GetMCIDID(&mcidid);
  if (SUCCEEDED(hr)) hr = file->GetRolloutNumber(&rollout);
  if (FAILED(hr)) return hr;
  auto bytes = GuidToBytes(*mcidid);
  const DWORD first =
      (DWORD(bytes[0]) | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24)) + rollout;
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = BYTE(first >> (8 * i));
  *value = GuidFromBytes(bytes.data());
  return S_OK;
}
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
    ComPtr<IGUIDArray> values;
    HRESULT hr = CreateRegisteredInstance(CLSID_CGUIDArray, IID_IGUIDArray, values.PutVoid());
    if (FAILED(hr)) return hr;
    values->SetAllowDuplicates(TRUE);
    ComPtr<IIndexFileEnum> files;
    hr = EnumFiles(IID_IIndexFileEnum, files.PutVoid());
    if (FAILED(hr)) return hr;
    auto md5 = ComPtr<CMd5Digest>::Adopt(new (std::nothrow) CMd5Digest);
    if (!md5) return E_OUTOFMEMORY;
    hr = md5->Init();
    if (FAILED(hr)) return hr;
    for (;;) {
      ComPtr<IIndexFile> file;
      hr = files->NextTyped(1, file.Put(), nullptr);
      if (FAILED(hr)) return hr;
      if (hr == S_FALSE) break;
      GUID value;
      hr = IdentityOf(file.Get(), &value);
      if (SUCCEEDED(hr)) hr = values->Add(value, nullptr);
      if (FAILED(hr)) return hr;
    }
    GUID value;
    while ((hr = values->Next(1, &value, nullptr)) == S_OK) {
      const auto bytes = GuidToBytes(value);
      hr = md5->Update(bytes.data(), ULONG(bytes.size()));
      if (FAILED(hr)) return hr;
    }
    if (FAILED(hr)) return hr;
    return md5->Final(digest, 16, nullptr);
  });
}
