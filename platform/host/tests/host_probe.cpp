// A client of the host daemon's tests that runs as a process of its own
// (under another account, or beside the test as a second client).
//   host_probe lsa-get KEY          prints the NTSTATUS of LsaRetrievePrivateData
//   host_probe report SOURCE TEXT   reports an information entry to the event
//                                   log; prints the error (0 when written)
//   host_probe class-at ENDPOINT CLSID
//                                   prints the HRESULT of asking the process at
//                                   ENDPOINT for the class object
//   host_probe activate CLSID [COMPUTER]
//                                   activates the class, prints "pid uid caller
//                                   transport" of its object, waits for the end
//                                   of standard input, then prints the HRESULT
//                                   of one more call
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/remote.h"
#include "platform/eventlog/eventlog.h"
#include "platform/host/tests/hosttest.h"
#include "platform/nls/nls.h"
#include "platform/rpc/rpc.h"
#include "platform/secrets/lsa.h"

namespace {

int LsaGet(const char* keyText) {
  std::u16string key;
  Utf8ToUtf16(keyText, &key);
  LSA_HANDLE policy = nullptr;
  NTSTATUS status = LsaOpenPolicy(nullptr, nullptr, POLICY_GET_PRIVATE_INFORMATION, &policy);
  if (status == STATUS_SUCCESS) {
    LSA_UNICODE_STRING k{USHORT(key.size() * 2), USHORT(key.size() * 2), key.data()};
    PLSA_UNICODE_STRING data = nullptr;
    status = LsaRetrievePrivateData(policy, &k, &data);
    LsaFreeMemory(data);
    LsaClose(policy);
  }
  std::printf("0x%08X\n", unsigned(status));
  return 0;
}

int Report(const char* source, const char* text) {
  HANDLE log = RegisterEventSourceA(nullptr, source);
  DWORD error = log ? 0 : GetLastError();
  if (log && !ReportEventA(log, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, &text, nullptr)) error = GetLastError();
  if (log) DeregisterEventSource(log);
  std::printf("%u\n", unsigned(error));
  return 0;
}

int ClassAt(const char* endpointText, const char* clsidText) {
  std::u16string endpoint, text;
  Utf8ToUtf16(endpointText, &endpoint);
  Utf8ToUtf16(clsidText, &text);
  CLSID clsid{};
  if (FAILED(CLSIDFromString(text.c_str(), &clsid))) return 2;
  IUnknown* object = nullptr;
  const HRESULT hr = RpcGetClassObjectAt(endpoint.c_str(), clsid, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (object) object->Release();
  std::printf("0x%08X\n", unsigned(hr));
  return 0;
}

int Activate(const char* clsidText, const char* computer) {
  std::u16string text, server;
  Utf8ToUtf16(clsidText, &text);
  if (computer) Utf8ToUtf16(computer, &server);
  CLSID clsid{};
  if (FAILED(CLSIDFromString(text.c_str(), &clsid))) return 2;
  COSERVERINFO info{0, server.data(), nullptr, 0};
  MULTI_QI qi{&IID_IHostTestObject, nullptr, S_OK};
  const HRESULT hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        computer ? &info : nullptr, 1, &qi);
  if (FAILED(hr) || FAILED(qi.hr)) {
    std::printf("failed 0x%08X\n", unsigned(FAILED(hr) ? hr : qi.hr));
    return 1;
  }
  auto* object = static_cast<IHostTestObject*>(qi.pItf);
  LONG pid = 0, uid = 0;
  BSTR caller = nullptr;
  DWORD transport = 0;
  object->Who(&pid, &uid, &caller, &transport);
  std::string who;
  if (caller) Utf16ToUtf8(caller, &who);
  SysFreeString(caller);
  std::printf("%ld %ld %s %u\n", long(pid), long(uid), who.c_str(), unsigned(transport));
  std::fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  LONG echoed = 0;
  std::printf("0x%08X\n", unsigned(object->Echo(1, &echoed)));
  object->Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: host_probe lsa-get KEY | report SOURCE TEXT | class-at ENDPOINT CLSID |\n"
                "                  activate CLSID [COMPUTER]\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "lsa-get") == 0) return LsaGet(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "report") == 0) return Report(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "class-at") == 0) return ClassAt(argv[2], argv[3]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "activate") == 0)
    return Activate(argv[2], argc == 4 ? argv[3] : nullptr);
  return 2;
}
