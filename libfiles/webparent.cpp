/*
 * Forwards file-system calls to one of two HTTP connections: first_, made from the URL given to
 * the constructor, and named_, made from a URL that first_ serves as a small file. current_ points
 * at the one in use and stays unset if construction fails, which the methods answer with
 * E_UNEXPECTED. ApplyServerInfo moves current_ to named_ and disconnects first_; a failed OpenRead
 * there reconnects first_ and moves back. Since ApplyServerInfo does its work once, that return is
 * final.
 */
#include "libfiles/webparent.h"

#include <new>

#include "libfiles/httpheaders.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "storage/strings/nativestring.h"

CWebParent::CWebParent(HRESULT* result, const char* url, const SiteConnectionParams* params) {
  HRESULT dummy;
  if (!result) result = &dummy;
  *result = E_FAIL;
  CHttpVFS* first = new (std::nothrow) CHttpVFS(result, url, params);
  if (!first) {
    *result = E_FAIL;
    return;
  }
  *first_.Put() = first;
  if (FAILED(*result)) return;
  current_ = first;
  if (!params) return;
  // The named server gets the same parameters: the web parent keeps its
  // own copies of the texts.
  hasParams_ = true;
  // This copies the caller's text pointers too; the loop below points each of them at a string
  // owned by this object. Null stays null, so a missing text remains distinct from an empty one.
  kept_ = *params;
  const char* SiteConnectionParams::*fields[] = {
      &SiteConnectionParams::userAgent,     &SiteConnectionParams::userName,      &SiteConnectionParams::password,
      &SiteConnectionParams::domain,        &SiteConnectionParams::proxyServer,   &SiteConnectionParams::proxyUserName,
      &SiteConnectionParams::proxyPassword, &SiteConnectionParams::proxyDomain,   &SiteConnectionParams::extraText,
  };
  for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
    if (params->*fields[i]) {
      texts_[i] = std::string(params->*fields[i]);
      kept_.*fields[i] = texts_[i]->c_str();
    } else {
      kept_.*fields[i] = nullptr;
    }
  }
}

// Both are disconnected, not just current_, because named_ is kept after a fallback to first_.
CWebParent::~CWebParent() {
  if (first_) first_->Disconnect();
  if (named_) named_->Disconnect();
}

std::string CWebParent::CurrentUrl() const { return current_ ? current_->RootUrl() : std::string(); }

HRESULT CWebParent::Connect() { return current_ ? current_->Connect() : E_UNEXPECTED; }

HRESULT CWebParent::Disconnect() { return current_ ? current_->Disconnect() : E_UNEXPECTED; }

HRESULT CWebParent::OpenDirectory(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) {
  if (!current_) {
    if (out) *out = nullptr;
    return E_UNEXPECTED;
  }
  return current_->OpenDirectory(locatorIid, locator, riid, out);
}

HRESULT CWebParent::GetNativePath(IUnknown* locator, REFIID riid, IUnknown** result) {
  if (!current_) {
    if (result) *result = nullptr;
    return E_UNEXPECTED;
  }
  return current_->GetNativePath(locator, riid, result);
}

HRESULT CWebParent::OpenRead(REFIID locatorIid, IUnknown* locator, REFIID riid, void** out) {
  if (!current_) {
    if (out) *out = nullptr;
    return E_UNEXPECTED;
  }
  if (current_ != named_.Get()) return current_->OpenRead(locatorIid, locator, riid, out);
  // A failure at the named server leaves no records: the caller sees one
  // open, at the parent URL when the named server cannot serve it.
  LibraryErrorStack().PushMarker();
  HRESULT hr = named_->OpenRead(locatorIid, locator, riid, out);
  LibraryErrorStack().PopToMarker();
  if (SUCCEEDED(hr)) return hr;
  // What the named server was to read ahead is not fetched any more.
  named_->ReadAhead({});
  // first_ was disconnected when named_ took over, so it has to connect again. current_ moves only
  // after that succeeds; otherwise the next open tries named_ first again.
  hr = first_->Connect();
  if (FAILED(hr)) return hr;
  current_ = first_.Get();
  return first_->OpenRead(locatorIid, locator, riid, out);
}

HRESULT CWebParent::ReadAhead(const std::vector<std::string>& texts) {
  if (!current_) return E_UNEXPECTED;
  if (named_ && current_ != named_.Get()) named_->ReadAhead({});
  return current_->ReadAhead(texts);
}

HRESULT CWebParent::ApplyServerInfo(const char* fileName) {
  if (!current_) return E_UNEXPECTED;
  if (applied_) return S_FALSE;
  // Set before any work, so a failed attempt counts as well and later calls return S_FALSE.
  applied_ = true;
  ComPtr<IUnknown> locator;
  if (FAILED(CreateLocator(fileName ? fileName : "", locator.Put()))) return E_OUTOFMEMORY;
  ComPtr<IRVFSFile> file;
  HRESULT hr = first_->OpenRead(IID_IRNativeString08, locator.Get(), IID_IRVFSFile, file.PutVoid());
  if (FAILED(hr)) return hr;

  std::string text;
  BYTE piece[80];
  ULONG got = 0;
  hr = file->Read(piece, sizeof(piece), &got);
  if (FAILED(hr)) {
    file->Close();
    return hr;
  }
  // Collects the text in pieces of up to 80 bytes until a short read marks the end: 200 bytes
  // arrive as 80, 80 and 40. The limit is tested after each append, so the text exceeds it by at
  // most one piece before it is refused.
  for (;;) {
    text.append(reinterpret_cast<const char*>(piece), got);
    if (text.size() > kMaxServerInfo) {
      file->Close();
      return E_INVALIDARG;
    }
    if (hr == HTTPVFS_S_SHORT_READ) break;
    hr = file->Read(piece, sizeof(piece), &got);
    if (FAILED(hr)) break;  // what was read stands
  }
  file->Close();
  file.Reset();
  // An empty file names no server, and first_ stays in use and connected.
  if (text.empty()) return S_FALSE;
  // Passwords never drop out of TLS: an https parent may only name https.
  if (CompareNoCase(std::string_view(first_->RootUrl()).substr(0, 8), "https://") == 0 &&
      CompareNoCase(std::string_view(text).substr(0, 7), "http://") == 0)
    return E_INVALIDARG;

  if (named_) {
    named_->Disconnect();
    named_.Reset();
  }
  hr = E_FAIL;
  CHttpVFS* named = new (std::nothrow) CHttpVFS(&hr, text.c_str(), hasParams_ ? &kept_ : nullptr);
  if (!named) return E_FAIL;
  *named_.Put() = named;
  if (FAILED(hr)) {
    named_.Reset();
    return hr;
  }
  // named_ must connect before current_ moves. If it fails, it is dropped and first_ carries on as
  // before.
  hr = named_->Connect();
  if (FAILED(hr)) {
    named_.Reset();
    return hr;
  }
  current_ = named_.Get();
  return first_->Disconnect();
}
