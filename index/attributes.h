// Attributes (one property that packages and components carry) and
// attribute sets (attributes grouped under a set type).
#pragma once

#include "index/indexobject.h"

// The common part and nothing more.
class CAttribute final : public CIndexObjectImpl<IAttribute, CLSID_CAttribute, INDEX_KIND_ATTRIBUTE> {
 public:
  explicit CAttribute(HRESULT* hr) : CIndexObjectImpl(hr) {}

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override { return LoadCommon(node); }
  HRESULT Save(IWHSNode* node) override { return SaveCommon(node); }
  HRESULT Load(IinStream* stream) override { return LoadCommon(stream); }
  HRESULT Save(IoutStream* stream) override { return SaveCommon(stream); }
};

// The set type at node key 11 and first in the stream; the attributes are
// link list 1 of the set's record, saved with the record.
class CAttributesSet final
    : public CIndexObjectImpl<IAttributesSet, CLSID_CAttributesSet, INDEX_KIND_ATTRIBUTESSET> {
 public:
  explicit CAttributesSet(HRESULT* hr);

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT AddAttribute(IUnknown* attribute) override;
  HRESULT EnumAttributes(REFIID riid, void** ppv) override;
  HRESULT GetType(DWORD* type) override;
  HRESULT SetType(DWORD type) override;
  HRESULT RemoveAttribute(IUnknown* attribute) override;

 private:
  DWORD setType_ = 0;
};

DECLARE_CLASS_REGISTRATION(CAttribute);
DECLARE_CLASS_REGISTRATION(CAttributesSet);
