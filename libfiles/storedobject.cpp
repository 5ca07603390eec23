#include "libfiles/storedobject.h"

#include <new>
#include <string>

#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/db/objecttree.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringdata.h"
#include "storage/strings/stringholders.h"
#include "storage/vfs.h"

namespace {

HRESULT Keep(IUnknown* text, IUnknown** slot) {
  if (!text) return E_INVALIDARG;
  IUnknown* data = nullptr;
  HRESULT hr = text->QueryInterface(IID_IRStringData, reinterpret_cast<void**>(&data));
  if (FAILED(hr)) return hr;
  if (*slot) (*slot)->Release();
  *slot = data;
  return S_OK;
}

HRESULT KeepText(const char* text, IUnknown** slot) {
  if (!text) return E_INVALIDARG;
  ComPtr<IWNativeString08> native;
  HRESULT hr = CreateRegisteredInstance(CLSID_CMBCSNativeString, IID_IWNativeString08, native.PutVoid());
  if (SUCCEEDED(hr)) hr = native->SetString(text, 0);
  ComPtr<IUnknown> data;
  if (SUCCEEDED(hr)) hr = native->GetStringData(IID_IRStringData, data.PutVoid());
  return SUCCEEDED(hr) ? Keep(data.Get(), slot) : hr;
}

}  // namespace

CStoredObjectFile::CStoredObjectFile(IWVFS* vfs) : vfs_(vfs) {
  if (vfs_) vfs_->AddRef();
}

CStoredObjectFile::~CStoredObjectFile() {
  if (directory_) directory_->Release();
  if (name_) name_->Release();
  if (vfs_) vfs_->Release();
}

HRESULT CStoredObjectFile::SetDirectory(IUnknown* text) { return Keep(text, &directory_); }
HRESULT CStoredObjectFile::SetName(IUnknown* text) { return Keep(text, &name_); }
HRESULT CStoredObjectFile::SetDirectory(const char* text) { return KeepText(text, &directory_); }
HRESULT CStoredObjectFile::SetName(const char* text) { return KeepText(text, &name_); }

HRESULT CStoredObjectFile::GetDirectory(REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return directory_ ? directory_->QueryInterface(riid, out) : HS_E_ABSENT;
}

HRESULT CStoredObjectFile::GetName(REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  return name_ ? name_->QueryInterface(riid, out) : HS_E_ABSENT;
}

HRESULT CStoredObjectFile::Ready(bool needName) {
  if (!directory_ || (needName && !name_)) return E_UNEXPECTED;
  if (!ready_) {
    if (!vfs_) {
      std::string root;
      HRESULT hr = StringObjectText(directory_, &root);
      if (FAILED(hr)) return hr;
      auto* local = new (std::nothrow) CLocalVFS(root.c_str());
      if (!local) return E_OUTOFMEMORY;
      vfs_ = local;
    }
    ready_ = true;
  }
  HRESULT hr = vfs_->Connect();
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CStoredObjectFile::Save(BOOL withDigest, IUnknown* object) {
  HRESULT hr = Ready(true);
  if (FAILED(hr)) return hr;
  vfs_->Delete(IID_IRStringData, name_);  // an old file may or may not be there
  ComPtr<IWVFSFile> writer;
  hr = vfs_->OpenWrite(IID_IRStringData, name_, TRUE, IID_IWVFSFile, writer.PutVoid());
  if (FAILED(hr)) return hr;
  return WriteHSFile(withDigest, writer.Get(), object);
}

HRESULT CStoredObjectFile::Load(REFIID riid, void** out, BOOL withDigest) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  HRESULT hr = Ready(true);
  if (FAILED(hr)) return hr;
  ComPtr<IRVFSFile> reader;
  hr = vfs_->OpenRead(IID_IRStringData, name_, IID_IRVFSFile, reader.PutVoid());
  if (FAILED(hr)) return hr;
  return ReadHSFile(riid, out, reader.Get(), withDigest);
}

HRESULT CStoredObjectFile::DeleteAll() {
  HRESULT hr = Ready(false);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> root;
  hr = KeepText("/", root.Put());
  ComPtr<IVFSEnum> entries;
  if (SUCCEEDED(hr)) hr = vfs_->OpenDirectory(IID_IRStringData, root.Get(), IID_IVFSEnum, entries.PutVoid());
  if (FAILED(hr)) return hr;
  IUnknown* entry = nullptr;
  ULONG fetched = 0;
  while (entries->Next(1, &entry, &fetched) == S_OK && fetched == 1) {
    hr = vfs_->Delete(IID_IRStringData, entry);
    entry->Release();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
