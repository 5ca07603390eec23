#include "scheduler/client/libraryclient.h"

#include <chrono>
#include <thread>

#include "platform/com/combstr.h"
#include "platform/com/comptr.h"
#include "platform/com/remote.h"
#include "platform/crypto/sealing.h"
#include "platform/nls/nls.h"
#include "storage/streams/streams.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The bytes of a GUID in network order: each field big-endian.
std::vector<BYTE> NetworkOrder(REFGUID g) {
  std::vector<BYTE> b;
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(BYTE(g.Data1 >> shift));
  b.push_back(BYTE(g.Data2 >> 8));
  b.push_back(BYTE(g.Data2));
  b.push_back(BYTE(g.Data3 >> 8));
  b.push_back(BYTE(g.Data3));
  b.insert(b.end(), g.Data4, g.Data4 + 8);
  return b;
}

}  // namespace

GUID NameBasedGuid(REFGUID nameSpace, const std::vector<BYTE>& name) {
  std::vector<BYTE> data = NetworkOrder(nameSpace);
  data.insert(data.end(), name.begin(), name.end());
  BYTE digest[kSha1Bytes] = {};
  CryptoSha1(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), digest);
  digest[6] = BYTE((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = BYTE((digest[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  GUID g{};
  g.Data1 = (DWORD(digest[0]) << 24) | (DWORD(digest[1]) << 16) | (DWORD(digest[2]) << 8) | DWORD(digest[3]);
  g.Data2 = WORD((digest[4] << 8) | digest[5]);
  g.Data3 = WORD((digest[6] << 8) | digest[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = digest[8 + i];
  return g;
}

std::u16string CanonicalLibraryPath(std::u16string_view path) {
  while (!path.empty() && IsBlank(path.front())) path.remove_prefix(1);
  while (!path.empty() && IsBlank(path.back())) path.remove_suffix(1);
  std::u16string canonical(path);
  for (char16_t& c : canonical)
    if (c == u'/') c = u'\\';
  while (!canonical.empty() && canonical.back() == u'\\') canonical.pop_back();
  return U16Upper(canonical);
}

GUID MakeLibraryClientId(std::u16string_view libraryPath) {
  const std::u16string canonical = CanonicalLibraryPath(libraryPath);
  std::vector<BYTE> name;
  name.reserve(canonical.size() * 2);
  for (char16_t c : canonical) {
    name.push_back(BYTE(c));
    name.push_back(BYTE(c >> 8));
  }
  return NameBasedGuid(kLibraryClientId, name);
}

HRESULT CopyObjectToServiceStream(IUnknown* object, IoutStream* serviceStream) {
  if (!object || !serviceStream) return E_INVALIDARG;
  ComPtr<IoutStream> local;
  HRESULT hr = CreateMemBuff(IID_IoutStream, local.PutVoid());
  if (SUCCEEDED(hr)) hr = local->WriteObject(object);
  ComPtr<IinStream> reader;
  if (SUCCEEDED(hr)) hr = local.As(&reader);
  ComPtr<IinStreamExtent> extent;
  if (SUCCEEDED(hr)) hr = local.As(&extent);
  ULONGLONG size = 0;
  if (SUCCEEDED(hr) && extent->GetRemaining(&size) != S_OK) hr = E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  BYTE block[kServiceStreamBlock];
  while (size > 0) {
    const ULONG wanted = ULONG(size < kServiceStreamBlock ? size : kServiceStreamBlock);
    ULONG read = 0;
    hr = reader->Read(block, wanted, &read);
    if (FAILED(hr)) return hr;
    if (read != wanted) return E_UNEXPECTED;
    ULONG written = 0;
    hr = serviceStream->Write(block, read, &written);
    if (FAILED(hr)) return hr;
    if (written != read) return STG_E_MEDIUMFULL;
    size -= read;
  }
  return S_OK;
}

HRESULT ConnectScheduler(const OLECHAR* computer, ISSHost** host) {
  if (!host) return E_POINTER;
  *host = nullptr;
  COSERVERINFO server{0, const_cast<OLECHAR*>(computer), nullptr, 0};
  MULTI_QI qi{&IID_ISSHost, nullptr, S_OK};
  const bool remote = computer && computer[0];
  const HRESULT hr = CoCreateInstanceEx(CLSID_QuormScheduler, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        remote ? &server : nullptr, 1, &qi);
  if (FAILED(hr)) return hr;
  if (FAILED(qi.hr)) return qi.hr;
  *host = static_cast<ISSHost*>(qi.pItf);
  return S_OK;
}

HRESULT OpenAccountManager(ISSClientSession2* session, ISSAccountManager** manager) {
  if (!session || !manager) return E_POINTER;
  *manager = nullptr;
  ComPtr<ISSAccountManager> made;
  HRESULT hr = session->GetAccountManager(IID_ISSAccountManager, made.PutVoid());
  if (SUCCEEDED(hr))
    hr = CoSetProxyBlanket(made.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, COLE_DEFAULT_PRINCIPAL,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (SUCCEEDED(hr)) *manager = made.Detach();
  return hr;
}

HRESULT RunNow(ISSHost* host, REFGUID clientId, IUnknown* task, const OLECHAR* libraryPath,
               const RunNowOptions& options) {
  if (!host || !task) return E_INVALIDARG;
  ComPtr<ISSClientSession2> session;
  HRESULT hr = host->OpenClientSession(IID_ISSClientSession2, session.PutVoid(), clientId);
  ComPtr<IoutStream> stream;
  if (SUCCEEDED(hr)) hr = session->CreateStream(IID_IoutStream, stream.PutVoid());
  if (SUCCEEDED(hr)) hr = CopyObjectToServiceStream(task, stream.Get());
  ComPtr<IKoJob> job;
  ComPtr<ISSTask> recreated;
  if (SUCCEEDED(hr))
    hr = session->AddJobFromStreamsEx(stream.Get(), nullptr, IID_IKoJob, job.PutVoid(), recreated.Put());
  if (FAILED(hr)) return hr;
  recreated.Reset();
  if (options.wait) {
    ComBstr path;
    if (libraryPath && !(*path.Put() = SysAllocString(libraryPath))) return E_OUTOFMEMORY;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      ComBstr text;
      float percent = 0;
      const HRESULT progress = session->GetTaskProgress(path.Get(), text.Put(), &percent);
      if (progress != S_OK) break;  // S_FALSE: nothing of the library runs; or a failure
      if (options.progress) options.progress(text.Get(), percent);
      const auto waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (options.waitMilliseconds != 0xFFFFFFFFu && waited + options.pollMilliseconds > options.waitMilliseconds)
        return RUNNOW_E_WAIT_TIMEOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(options.pollMilliseconds));
    }
  }
  return job->GetResult();
}
