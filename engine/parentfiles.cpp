// The parent's files: the file system of one set of parent settings, the
// copy of a file into the library and the check of a library file against
// its index entry.
#include <cstring>
#include <new>
#include <string>

#include "engine/lumettasks.h"
#include "engine/siteparams.h"
#include "engine/syncmciddb.h"
#include "libfiles/durable.h"
#include "libfiles/localvfs.h"
#include "libfiles/webparent.h"
#include "platform/registry/registry.h"
#include "platform/types/faultpoint.h"
#include "platform/win32/fileapi.h"
#include "storage/md5.h"
#include "storage/nodehelpers.h"
#include "storage/stringbuffers.h"
#include "storage/stringdata.h"
#include "storage/win32util.h"

namespace {

constexpr LONG kKindKey = 1;
constexpr LONG kPathKey = 2;
constexpr BYTE kKindPath = 2;
constexpr BYTE kKindWebsite = 3;
constexpr HRESULT kUnknownParentKind = MakeHr(0x80040203u);

constexpr ULONG kCopyBuffer = 65536;
constexpr ULONG kVerifyPiece = 4096;
constexpr char kServerInfo[] = "/index/server.inf";

// The temporary file of a copy lies beside its destination under the
// destination's name and this ending; a destination that itself ends so
// is refused, so no copied file can take the name.
constexpr char kCopySuffix[] = ".~copy~";

ULONG CopyReadSize() {
  DWORD value = 0;
  UtilRegQueryDword(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", "InternetBufferSize", &value);
  return value >= 1 && value <= 65535 ? ULONG(value) : kCopyBuffer;
}

// Copies every byte of source into target, `size` at a time.
HRESULT CopyBytes(IRVFSFile* source, IWVFSFile* target, ULONG size) {
  static_assert(kCopyBuffer <= 65536);
  auto* buffer = new (std::nothrow) BYTE[kCopyBuffer];
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  for (;;) {
    ULONG got = 0;
    hr = source->Read(buffer, size, &got);
    if (FAILED(hr)) break;
    if (got > size) got = size;
    const bool last = hr != S_OK || got == 0;
    if (got) {
      const HRESULT written = target->Write(buffer, got);
      if (FAILED(written)) {
        hr = written;
        break;
      }
    }
    if (!last) FAULT_POINT("library-copy-middle");
    if (last) {
      hr = S_OK;
      break;
    }
  }
  delete[] buffer;
  return hr;
}

}  // namespace

HRESULT CSyncMCIDDB::ConnectParent(IUnknown* settings, REFIID riid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (connector_) return connector_(settings, riid, out);
  BYTE kind = 0;
  HRESULT hr = GetNodePathValue(settings, HSGetU08(&kind), {kKindKey});
  if (FAILED(hr)) return hr;
  // Product CDs are never connected here; websites come with the web
  // parent's connection settings.
  if (kind == kKindWebsite) return ConnectWebParent(settings, riid, out);
  if (kind != kKindPath) return kUnknownParentKind;
  CMBCSString path;
  hr = GetMBCSStringAt(settings, kPathKey, &path);
  if (FAILED(hr)) return hr;
  auto* made = new (std::nothrow) CLocalVFS(path.GetBuffer() ? path.GetBuffer() : "");
  if (!made) return E_OUTOFMEMORY;
  auto vfs = ComPtr<IRVFS>::Adopt(made);
  hr = vfs->Connect();
  if (FAILED(hr)) return hr;
  return vfs->QueryInterface(riid, out);
}

// One password of a web parent: the one still kept in the settings is used,
// moved to the secrets store and blanked in the settings (saved at the
// next Commit); else the store's.
void CSyncMCIDDB::TakeParentPassword(IUnknown* settings, LONG key, ParentSecret kind, bool wanted,
                                     std::string* password) {
  std::string library;
  if (!connectingParent_ || !library_ || FAILED(LocatorTextOf(library_.Get(), &library))) return;
  if (!password->empty()) {
    ComPtr<IWHSNode> node;
    if (SUCCEEDED(StoreParentPassword(library, connectingParent_, kind, *password)) &&
        SUCCEEDED(settings->QueryInterface(IID_IWHSNode, node.PutVoid())) &&
        SUCCEEDED(SetMBCSStringAt(node.Get(), key, CMBCSString(""))))
      changed_ = TRUE;
    return;
  }
  if (wanted) ReadParentPassword(library, connectingParent_, kind, password);
}

HRESULT CSyncMCIDDB::ConnectWebParent(IUnknown* settings, REFIID riid, void** out) {
  SiteSettings site;
  HRESULT hr = ReadSiteSettings(settings, &site);
  if (FAILED(hr)) return hr;
  TakeParentPassword(settings, kParentPasswordKey, ParentSecret::Web, site.useAccount == 1, &site.password);
  TakeParentPassword(settings, kParentProxyPasswordKey, ParentSecret::Proxy, site.proxyAuth == 1,
                     &site.proxyPassword);
  const SiteConnectionParams params = site.Params();
  HRESULT made = S_OK;
  auto* parent = new (std::nothrow) CWebParent(&made, site.url.c_str(), &params);
  if (!parent) return E_OUTOFMEMORY;
  auto vfs = ComPtr<IRVFS>::Adopt(static_cast<IRVFS*>(parent));
  if (FAILED(made)) return made;
  hr = vfs->Connect();
  if (FAILED(hr)) return hr;
  return vfs->QueryInterface(riid, out);
}

HRESULT CSyncMCIDDB::CopyFileToLibrary(IUnknown* source, IUnknown* destination, BOOL fromParent) {
  const ULONG readSize = CopyReadSize();
  if (fromParent && !serverInfoApplied_) {
    serverInfoApplied_ = 1;
    ComPtr<IWebParent> web;
    if (parentVfs_ && SUCCEEDED(parentVfs_->QueryInterface(IID_IWebParent, web.PutVoid()))) {
      EngineErrorStack().PushMarker();
      web->ApplyServerInfo(kServerInfo);
      EngineErrorStack().PopToMarker();
    }
  }
  IRVFS* from = fromParent ? parentVfs_.Get() : static_cast<IRVFS*>(libraryVfs_.Get());
  if (!from || !libraryVfs_) return E_UNEXPECTED;
  ComPtr<IRVFSFile> input;
  HRESULT hr = from->OpenRead(IID_IUnknown, source, IID_IRVFSFile, input.PutVoid());
  if (FAILED(hr)) return hr;

  // The finished copy takes the destination's place in one rename, so a
  // reader sees the old file or the new one, never a part.
  std::string target;
  hr = LocatorTextOf(destination, &target);
  if (SUCCEEDED(hr))
    hr = WriteFileInPlace(libraryVfs_.Get(), target, kCopySuffix, true,
                          [&](IWVFSFile* output) { return CopyBytes(input.Get(), output, readSize); });
  input->Close();
  return hr;
}

HRESULT CSyncMCIDDB::VerifyLibraryFile(IUnknown* locator, IIndexFile* file) {
  if (!file) return E_INVALIDARG;
  if (!libraryVfs_) return E_UNEXPECTED;
  ComPtr<IRVFSFile> input;
  EngineErrorStack().PushMarker();
  HRESULT hr = libraryVfs_->OpenRead(IID_IUnknown, locator, IID_IRVFSFile, input.PutVoid());
  EngineErrorStack().PopToMarker();
  if (FAILED(hr)) return S_FALSE;
  const BYTE* expected = nullptr;
  if (file->GetChecksum(&expected) != S_OK || !expected) {
    input->Close();
    return S_OK;
  }
  auto digest = ComPtr<IMd5Digest>::Adopt(new (std::nothrow) CMd5Digest);
  if (!digest) {
    input->Close();
    return E_OUTOFMEMORY;
  }
  hr = digest->Init();
  BYTE piece[kVerifyPiece];
  while (SUCCEEDED(hr)) {
    ULONG got = 0;
    hr = input->Read(piece, sizeof piece, &got);
    if (FAILED(hr) || got == 0) break;
    if (got > sizeof piece) got = sizeof piece;
    const HRESULT read = hr;
    hr = digest->Update(piece, got);
    if (SUCCEEDED(hr) && read != S_OK) break;
  }
  BYTE actual[16] = {};
  ULONG written = 0;
  if (SUCCEEDED(hr)) hr = digest->Final(actual, sizeof actual, &written);
  input->Close();
  if (FAILED(hr)) return hr;
  return std::memcmp(actual, expected, sizeof actual) == 0 ? S_OK : SYNC_S_CHECKSUM_DIFFERS;
}
