// A component: a group of index files under a relative path, with the
// attributes it carries and a digest over its files.
#pragma once

#include "index/indexobject.h"
#include "storage/strings/stringdata.h"

// The relative path at node key 11 and first in the stream, then the
// common part; link list 1 holds the attributes, link list 2 the files.
class CIndexComponent final
    : public CIndexObjectImpl<IIndexComponent, CLSID_CIndexComponent, INDEX_KIND_COMPONENT>,
      public IHashable {
 public:
  explicit CIndexComponent(HRESULT* hr);
  ~CIndexComponent() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT GetRelativePath(REFIID riid, void** ppv) override { return Hand(relativePath_, riid, ppv); }
  HRESULT SetRelativePath(IUnknown* path) override { return Keep(&relativePath_, path); }
  HRESULT AddFile(IUnknown* file) override;
  HRESULT AddAttribute(IUnknown* attribute) override;
  HRESULT EnumFiles(REFIID riid, void** ppv) override;
  HRESULT EnumAttributes(REFIID riid, void** ppv) override;
  HRESULT RemoveFile(IUnknown* file) override;
  HRESULT RemoveAttribute(IUnknown* attribute) override;

  // MD5 over the 16-byte identity values of the files (the MCIDID with the
  // rollout number added to its first u32), in ascending byte order; equal
  // values all count. Computed afresh on every call.
  HRESULT GetHash(BYTE* digest) override;

 private:
  IUnknown* relativePath_ = nullptr;
};

DECLARE_CLASS_REGISTRATION(CIndexComponent);
