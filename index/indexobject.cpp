#include "index/indexobject.h"

#include "storage/arrays.h"
#include "storage/status.h"
#include "storage/streams.h"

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
