#include "index/indexobject.h"

#include <new>

#include "storage/arrays/arrays.h"
#include "storage/status.h"
#include "storage/streams/streams.h"

namespace {

// The children of the common objects, in field order.
constexpr LONG kNameKey = 1;
constexpr LONG kDescriptionKey = 2;
constexpr LONG kDateTimeKey = 3;
constexpr LONG kExtraKey = 4;

void Drop(IUnknown** field) {
  if (*field) (*field)->Release();
  *field = nullptr;
}

}  // namespace

HRESULT ReadFieldAt(IRHSNode* node, LONG key, const HSGetter& getter) {
  const HRESULT hr = ReadNodeField(node, getter, {key});
  return hr == HS_E_NO_CHILD ? HS_E_WRONG_TYPE : hr;
}

HRESULT IdentityValueOf(IIndexObject* object, GUID* value) {
  if (!object || !value) return E_INVALIDARG;
  const GUID* mcidid = nullptr;
  DWORD rollout = 0;
  HRESULT hr = object->GetMCIDID(&mcidid);
  if (SUCCEEDED(hr)) hr = object->GetRolloutNumber(&rollout);
  if (FAILED(hr)) return hr;
  if (!mcidid) return E_UNEXPECTED;
  auto bytes = GuidToBytes(*mcidid);
  const DWORD first =
      (DWORD(bytes[0]) | (DWORD(bytes[1]) << 8) | (DWORD(bytes[2]) << 16) | (DWORD(bytes[3]) << 24)) + rollout;
  for (int i = 0; i < 4; ++i) bytes[size_t(i)] = BYTE(first >> (8 * i));
  *value = GuidFromBytes(bytes.data());
  return S_OK;
}

HRESULT CIndexDigest::Init() {
  HRESULT hr = CreateRegisteredInstance(CLSID_CGUIDArray, IID_IGUIDArray, collected_.PutVoid());
  if (FAILED(hr)) return hr;
  collected_->SetAllowDuplicates(TRUE);
  auto* md5 = new (std::nothrow) CMd5Digest;
  if (!md5) return E_OUTOFMEMORY;
  md5_ = ComPtr<IMd5Digest>::Adopt(md5);
  return md5_->Init();
}

HRESULT CIndexDigest::Update(const BYTE* value) { return md5_ ? md5_->Update(value, 16) : E_UNEXPECTED; }

HRESULT CIndexDigest::Update(const GUID& value) {
  const auto bytes = GuidToBytes(value);
  return Update(bytes.data());
}

HRESULT CIndexDigest::Collect(const GUID& value) { return collected_ ? collected_->Add(value, nullptr) : E_UNEXPECTED; }

HRESULT CIndexDigest::Collect(const BYTE* value) { return Collect(GuidFromBytes(value)); }

HRESULT CIndexDigest::UpdateWithCollected() {
  if (!collected_) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  GUID value;
  while ((hr = collected_->Next(1, &value, nullptr)) == S_OK) {
    hr = Update(value);
    if (FAILED(hr)) return hr;
  }
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CIndexDigest::Final(BYTE* digest) { return md5_ ? md5_->Final(digest, 16, nullptr) : E_UNEXPECTED; }

CIndexObject::CIndexObject(HRESULT* hr) {
  if (hr) *hr = S_OK;
}

CIndexObject::~CIndexObject() {
  Drop(&name_);
  Drop(&description_);
  Drop(&utcDateTime_);
  if (index_) index_->Release();
  Drop(&extraObject_);
}

void CIndexObject::ReleaseCommon() {
  Drop(&name_);
  Drop(&description_);
  Drop(&utcDateTime_);
  Drop(&extraObject_);
}

HRESULT CIndexObject::Hand(IUnknown* held, REFIID riid, void** ppv) {
  if (!held) return HS_E_ABSENT;
  if (!ppv) return E_INVALIDARG;
  return held->QueryInterface(riid, ppv);
}

HRESULT CIndexObject::Keep(IUnknown** field, IUnknown* object) {
  if (object) object->AddRef();
  Drop(field);
  *field = object;
  return S_OK;
}

HRESULT CIndexObject::SetIndex(IUnknown* index) {
  if (index_) index_->Release();
  index_ = nullptr;
  if (!index) return S_OK;
  HRESULT hr = index->QueryInterface(IID_IMCIndex, reinterpret_cast<void**>(&index_));
  if (FAILED(hr)) index_ = nullptr;
  return hr;
}

HRESULT CIndexObject::CopyCommonFrom(IUnknown* source) {
  if (!source) return E_INVALIDARG;
  HRESULT hr = CopyBaseFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IIndexObject> from;
  hr = source->QueryInterface(IID_IIndexObject, from.PutVoid());
  if (FAILED(hr)) return hr;
  using Getter = HRESULT (IIndexObject::*)(REFIID, void**);
  struct Field {
    Getter get;
    IUnknown** mine;
  };
  const Field fields[] = {{&IIndexObject::GetName, &name_},
                          {&IIndexObject::GetDescription, &description_},
                          {&IIndexObject::GetExtraObject, &extraObject_},
                          {&IIndexObject::GetUTCDateTime, &utcDateTime_}};
  for (const Field& field : fields) {
    ComPtr<IUnknown> object;
    hr = (from.Get()->*field.get)(IID_IUnknown, object.PutVoid());
    if (hr == HS_E_ABSENT) continue;
    if (FAILED(hr)) return hr;
    Keep(field.mine, object.Get());
  }
  return S_OK;
}

// A child that is missing or cannot be read leaves its field null.
HRESULT CIndexObject::LoadCommon(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  ReleaseCommon();
  const LONG keys[] = {kNameKey, kDescriptionKey, kDateTimeKey, kExtraKey};
  IUnknown** fields[] = {&name_, &description_, &utcDateTime_, &extraObject_};
  for (int i = 0; i < 4; ++i) {
    if (FAILED(CreateObjectAtPath(node, IID_IUnknown, reinterpret_cast<void**>(fields[i]), {keys[i]})))
      Drop(fields[i]);
  }
  return S_OK;
}

HRESULT CIndexObject::SaveCommon(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  const LONG keys[] = {kNameKey, kDescriptionKey, kDateTimeKey, kExtraKey};
  IUnknown* fields[] = {name_, description_, utcDateTime_, extraObject_};
  for (int i = 0; i < 4; ++i) {
    if (!fields[i]) {
      node->RemoveChild(keys[i]);
      continue;
    }
    HRESULT hr = SaveObjectAtPath(node, fields[i], {keys[i]});
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CIndexObject::LoadCommon(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  ReleaseCommon();
  IinStreamPtr in(stream);
  in.ReadObject(reinterpret_cast<void**>(&name_))
      .ReadObject(reinterpret_cast<void**>(&description_))
      .ReadObject(reinterpret_cast<void**>(&utcDateTime_))
      .ReadObject(reinterpret_cast<void**>(&extraObject_));
  return in.Result();
}

HRESULT CIndexObject::SaveCommon(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  IoutStreamPtr out(stream);
  out.WriteObject(name_).WriteObject(description_).WriteObject(utcDateTime_).WriteObject(extraObject_);
  return out.Result();
}

HRESULT CIndexObject::SaveObjectField(IWHSNode* node, LONG key, IUnknown* object) {
  if (object) return SaveObjectAtPath(node, object, {key});
  node->RemoveChild(key);
  return S_OK;
}

void CIndexObject::LoadObjectField(IRHSNode* node, LONG key, IUnknown** field) {
  Drop(field);
  if (FAILED(CreateObjectAtPath(node, IID_IUnknown, reinterpret_cast<void**>(field), {key}))) Drop(field);
}

HRESULT CIndexObject::SaveAfterObject(IoutStream* stream, IUnknown* object) {
  if (!stream) return E_INVALIDARG;
  HRESULT hr = stream->WriteObject(object);
  return FAILED(hr) ? hr : SaveCommon(stream);
}
