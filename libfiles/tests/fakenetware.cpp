// A stand-in for the NetWare client libraries, for tests: it exports every
// entry point the client resolves, records the calls it gets (never a
// password: only whether it was the expected one) and fails the call it is
// told to fail.
#include <cstdio>
#include <cstring>
#include <string>

#include "libfiles/netware.h"

// C linkage keeps the names unmangled, so they can be looked up as plain strings; default
// visibility exports them even from a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The two handles differ, so the log shows which of them a call was given.
constexpr NWDSContextHandle kContext = 7;
constexpr NWCONN_HANDLE kConnection = 9;
// The flags NWDSGetContext reports. A later NWDSSetContext in the log can be compared with them to
// see which bits the client changed.
constexpr DWORD kInitialFlags = DCV_XLATE_STRINGS | DCV_CANONICALIZE_NAMES | 0x04;

std::string g_log;
std::string g_failName;
int g_failOccurrence = 0;  // 1 = the first call of that name
int g_failCode = 0;
// Calls of g_failName counted since the failure was set; calls of other names do not count.
int g_seen = 0;
std::string g_expectedPassword;
NWLocaleConversion g_locale{1, 850, {}};

// A null pointer gives an empty string, and a character of 0x80 or above becomes a question mark,
// which keeps the log plain ASCII.
std::string Ascii(const WCHAR* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

// Records the call; its answer is the injected failure or 0.
NWCODE Call(const char* name, const std::string& arguments = "") {
  if (!g_log.empty()) g_log += ' ';
  g_log += name;
  if (!arguments.empty()) g_log += "(" + arguments + ")";
  // The count goes up only when the name matches. With occurrence 2 the first such call makes it 1
  // and passes, the second makes it 2 and fails, and the third passes again. The call is logged
  // before this, so a failed one shows too.
  if (g_failName == name && ++g_seen == g_failOccurrence) return g_failCode;
  return 0;
}

std::string Number(unsigned long value) { return std::to_string(value); }

}  // namespace

// To be called between tests, since the state is global to the library. The locale record is left
// alone, as nothing changes it.
FAKE_EXPORT void FakeNetWareReset() {
  g_log.clear();
  g_failName.clear();
  g_failOccurrence = g_failCode = g_seen = 0;
  g_expectedPassword.clear();
}
// Holds one failure at a time: a second call replaces the first and starts the count afresh from
// here.
FAKE_EXPORT void FakeNetWareFail(const char* name, int occurrence, int code) {
  g_failName = name;
  g_failOccurrence = occurrence;
  g_failCode = code;
  g_seen = 0;
}
FAKE_EXPORT void FakeNetWareExpectPassword(const char* password) { g_expectedPassword = password; }
// The pointer leads into g_log and is good only until the next recorded call or reset, so a caller
// that keeps the text must copy it.
FAKE_EXPORT const char* FakeNetWareLog() { return g_log.c_str(); }

FAKE_EXPORT NWCODE NWCallsInit(void*, void*) { return Call("NWCallsInit"); }
FAKE_EXPORT NWCODE NWCallsTerm(void*) { return Call("NWCallsTerm"); }
FAKE_EXPORT NWCODE NWCLXInit(void*, void*) { return Call("NWCLXInit"); }
FAKE_EXPORT NWCODE NWCLXTerm(void*) { return Call("NWCLXTerm"); }
FAKE_EXPORT NWCODE NWNetInit(void*, void*) { return Call("NWNetInit"); }
FAKE_EXPORT NWCODE NWNetTerm(void*) { return Call("NWNetTerm"); }
// There is no error code to return here, so a failure set for this name has no effect beyond the
// log. The result is a literal and must not be written to.
FAKE_EXPORT char* NWLsetlocale(LONG category, const char* locale) {
  Call("NWLsetlocale", Number(ULONG(category)) + "," + locale);
  return const_cast<char*>("C");
}
FAKE_EXPORT NWLocaleConversion* NWLlocaleconv(NWLocaleConversion* record) {
  Call("NWLlocaleconv");
  *record = g_locale;
  return record;
}
FAKE_EXPORT NWCODE NWInitUnicodeTables(LONG country, LONG codePage) {
  return Call("NWInitUnicodeTables", Number(ULONG(country)) + "," + Number(ULONG(codePage)));
}
FAKE_EXPORT NWCODE NWFreeUnicodeTables() { return Call("NWFreeUnicodeTables"); }
// The handle is filled in even when the call is told to fail, so the client has to go by the code
// and not by the handle.
FAKE_EXPORT NWCODE NWDSCreateContextHandle(NWDSContextHandle* context) {
  *context = kContext;
  return Call("NWDSCreateContextHandle");
}
FAKE_EXPORT NWCODE NWDSGetContext(NWDSContextHandle context, LONG key, void* value) {
  // Other keys leave the caller's buffer untouched.
  if (key == DCK_FLAGS) std::memcpy(value, &kInitialFlags, sizeof kInitialFlags);
  return Call("NWDSGetContext", Number(context) + "," + Number(ULONG(key)));
}
// The key decides how the value is read: DCK_FLAGS as a DWORD, shown in hex, and any other key as
// a wide string. At most 10 characters and the terminator go into hex, so 16 are enough.
FAKE_EXPORT NWCODE NWDSSetContext(NWDSContextHandle context, LONG key, const void* value) {
  std::string shown;
  if (key == DCK_FLAGS) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", *static_cast<const DWORD*>(value));
    shown = hex;
  } else {
    shown = Ascii(static_cast<const WCHAR*>(value));
  }
  return Call("NWDSSetContext", Number(context) + "," + Number(ULONG(key)) + "," + shown);
}
FAKE_EXPORT NWCODE NWDSLogin(NWDSContextHandle context, DWORD flags, const WCHAR* object, const char* password,
                             DWORD validity) {
  // Only this verdict reaches the log; a null password counts as wrong.
  const char* verdict = password && g_expectedPassword == password ? "password-ok" : "password-wrong";
  return Call("NWDSLogin", Number(context) + "," + Number(flags) + "," + Ascii(object) + "," + verdict + "," +
                               Number(validity));
}
FAKE_EXPORT NWCODE NWDSOpenConnToNDSServer(NWDSContextHandle context, const WCHAR* server, NWCONN_HANDLE* connection) {
  *connection = kConnection;
  return Call("NWDSOpenConnToNDSServer", Number(context) + "," + Ascii(server));
}
FAKE_EXPORT NWCODE NWDSAuthenticateConn(NWDSContextHandle context, NWCONN_HANDLE connection) {
  return Call("NWDSAuthenticateConn", Number(context) + "," + Number(connection));
}
FAKE_EXPORT NWCODE NWLogoutFromFileServer(NWCONN_HANDLE connection) {
  return Call("NWLogoutFromFileServer", Number(connection));
}
FAKE_EXPORT NWCODE NWCCCloseConn(NWCONN_HANDLE connection) { return Call("NWCCCloseConn", Number(connection)); }
FAKE_EXPORT NWCODE NWDSLogout(NWDSContextHandle context) { return Call("NWDSLogout", Number(context)); }
FAKE_EXPORT NWCODE NWDSFreeContext(NWDSContextHandle context) { return Call("NWDSFreeContext", Number(context)); }

// Resolved by the client but never called by it.
#define FAKE_UNCALLED(name) \
  FAKE_EXPORT NWCODE name() { return Call("unexpected-" #name); }
// These take no parameters because C linkage resolves by name alone. A stray call is logged with
// the unexpected prefix, so it breaks a comparison with the expected log. Defining
// FAKE_NETWARE_WITHOUT_WHOAMI leaves out NWDSWhoAmI, which gives a library that lacks that entry
// point.
FAKE_UNCALLED(NWCCOpenConnByName)
FAKE_UNCALLED(NWLoginToFileServer)
FAKE_UNCALLED(NWDSCanDSAuthenticate)
FAKE_UNCALLED(NWDSFreeFilter)
FAKE_UNCALLED(NWDSFreeBuf)
FAKE_UNCALLED(NWDSCloseIteration)
FAKE_UNCALLED(NWDSItrDestroy)
FAKE_UNCALLED(NWDSGetObjectName)
FAKE_UNCALLED(NWDSGetObjectCount)
FAKE_UNCALLED(NWDSSearch)
FAKE_UNCALLED(NWDSItrGetNext)
FAKE_UNCALLED(NWDSItrCreateSearch)
FAKE_UNCALLED(NWDSPutFilter)
FAKE_UNCALLED(NWDSAddFilterToken)
FAKE_UNCALLED(NWDSInitBuf)
FAKE_UNCALLED(NWDSAllocBuf)
FAKE_UNCALLED(NWDSAllocFilter)
FAKE_UNCALLED(NWDSDuplicateContextHandle)
#ifndef FAKE_NETWARE_WITHOUT_WHOAMI
FAKE_UNCALLED(NWDSWhoAmI)
#endif
