// A file system in front of another one, which does the work: the tests'
// doubles override what they watch or change.
#pragma once

#include "libfiles/durable.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"
#include "storage/vfs.h"

// Passes each call straight to inner_. A double derives from it, overrides the calls it cares
// about and reaches the real work through inner_ and durable_.
class CForwardingVFS : public IWVFS, public IVFSDurable, public CObjectBase {
 public:
  explicit CForwardingVFS(ComPtr<IWVFS> inner) : inner_(std::move(inner)) {
    // The result is ignored on purpose: durable_ stays null when the inner file system has no
    // IVFSDurable, and FindInterface reads it that way. inner itself must not be null.
    inner_->QueryInterface(IID_IVFSDurable, durable_.PutVoid());
  }

  OBJECT_BASE_UNKNOWN
  // IVFSDurable only when the file system behind answers it.
  void* FindInterface(REFIID riid) override {
    // The result is a void pointer, so the cast must choose the IVFSDurable base here; the
    // object's other bases lie at other addresses.
    if (IsEqualIID(riid, IID_IVFSDurable)) return durable_ ? static_cast<IVFSDurable*>(this) : nullptr;
    return FindInterfaceOf<IWVFS, IRVFS>(this, riid);
  }

  HRESULT Connect() override { return inner_->Connect(); }
  HRESULT Disconnect() override { return inner_->Disconnect(); }
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    return inner_->OpenRead(li, l, riid, out);
  }
  HRESULT OpenDirectory(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    return inner_->OpenDirectory(li, l, riid, out);
  }
  HRESULT GetNativePath(IUnknown* l, REFIID riid, IUnknown** result) override {
    return inner_->GetNativePath(l, riid, result);
  }
  HRESULT OpenWrite(REFIID li, IUnknown* l, BOOL createNew, REFIID riid, void** out) override {
    return inner_->OpenWrite(li, l, createNew, riid, out);
  }
  HRESULT Delete(REFIID li, IUnknown* l) override { return inner_->Delete(li, l); }
  HRESULT CreateDirectory(REFIID li, IUnknown* l) override { return inner_->CreateDirectory(li, l); }
  HRESULT RemoveDirectory(REFIID li, IUnknown* l) override { return inner_->RemoveDirectory(li, l); }
  HRESULT Rename(REFIID a, IUnknown* from, REFIID b, IUnknown* to) override { return inner_->Rename(a, from, b, to); }
  // durable_ is used unchecked in both flushes. Callers that come through QueryInterface get here
  // only if it is set; a direct call needs an inner file system that answers IVFSDurable.
  HRESULT FlushDirectory(REFIID li, IUnknown* l) override { return durable_->FlushDirectory(li, l); }
  HRESULT FlushFileSystem() override { return durable_->FlushFileSystem(); }

 protected:
  ComPtr<IWVFS> inner_;
  ComPtr<IVFSDurable> durable_;
};
