#include "index/attributes.h"

#include "index/indexenums.h"
#include "storage/streams/streams.h"

REGISTER_INDEX_CLASS(CAttribute);
REGISTER_INDEX_CLASS(CAttributesSet);

namespace {
constexpr LONG kSetTypeKey = 11;
constexpr DWORD kAttributesList = 1;
}  // namespace

HRESULT CAttribute::CopyFrom(BOOL, IUnknown* source) { return CopyCommonFrom(source); }

CAttributesSet::CAttributesSet(HRESULT* hr) : CIndexObjectImpl(hr) {
  if (hr && FAILED(*hr)) return;
  setType_ = 0;
}

// The type comes over; the attributes stay with the source's record.
HRESULT CAttributesSet::CopyFrom(BOOL, IUnknown* source) {
  HRESULT hr = CopyCommonFrom(source);
  if (FAILED(hr)) return hr;
  ComPtr<IAttributesSet> from;
  hr = source->QueryInterface(IID_IAttributesSet, from.PutVoid());
  if (FAILED(hr)) return hr;
  DWORD type = 0;
  hr = from->GetType(&type);
  return FAILED(hr) ? hr : SetType(type);
}

HRESULT CAttributesSet::Save(IWHSNode* node) {
  if (!node) return E_INVALIDARG;
  const HRESULT own = SetNodePathValue(node, HSSetU32(setType_), {kSetTypeKey});
  const HRESULT common = SaveCommon(node);
  return FAILED(common) ? common : own;
}

// A node without child 11 keeps the type as it was, loads the common part
// and answers the read's failure.
HRESULT CAttributesSet::Load(IRHSNode* node) {
  if (!node) return E_INVALIDARG;
  DWORD type = 0;
  const HRESULT own = ReadFieldAt(node, kSetTypeKey, HSGetU32(&type));
  if (SUCCEEDED(own)) setType_ = type;
  const HRESULT common = LoadCommon(node);
  return FAILED(common) ? common : own;
}

HRESULT CAttributesSet::Save(IoutStream* stream) {
  if (!stream) return E_INVALIDARG;
  stream->WriteU32(setType_);
  return SaveCommon(stream);
}

HRESULT CAttributesSet::Load(IinStream* stream) {
  if (!stream) return E_INVALIDARG;
  stream->ReadU32(&setType_);
  return LoadCommon(stream);
}

HRESULT CAttributesSet::AddAttribute(IUnknown* attribute) { return AddMember(kAttributesList, attribute); }

HRESULT CAttributesSet::EnumAttributes(REFIID riid, void** ppv) {
  return EnumMembers(kAttributesList, CLSID_CAttributeEnum, riid, ppv);
}

HRESULT CAttributesSet::GetType(DWORD* type) {
  if (!type) return E_INVALIDARG;
  *type = setType_;
  return S_OK;
}

HRESULT CAttributesSet::SetType(DWORD type) {
  setType_ = type;
  return S_OK;
}

HRESULT CAttributesSet::RemoveAttribute(IUnknown* attribute) { return RemoveMember(kAttributesList, attribute); }
