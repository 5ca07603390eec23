// The share helpers of the utility library and the names of files on shares.
#include <cstring>

#include "platform/netapi/lmshare.h"
#include "platform/nls/nls.h"
#include "platform/wnet/wnetname.h"
#include "storage/win32/win32util.h"

namespace {

constexpr DWORD kBadData = 13;  // ERROR_INVALID_DATA

int Report(int result, int code, DWORD error, int* codeOut, DWORD* errorOut) {
  if (codeOut) *codeOut = code;
  if (errorOut) *errorOut = error;
  return result;
}

// A text in wide form for the network calls; null stays null.
bool Wide(const char* text, WCHAR** out) {
  *out = nullptr;
  return !text || UtilAnsiToWideAlloc(text, out);
}

bool SameText(const char* a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b)) == 0;
}

}  // namespace

int UtilAddNetShare(const char* server, const char* shareName, const char* path, const char* remark,
                    DWORD permissions, int* code, DWORD* error) {
  if (!shareName || !path) return Report(0, 1, kBadData, code, error);
  WCHAR *wideServer = nullptr, *wideName = nullptr, *widePath = nullptr, *wideRemark = nullptr;
  DWORD result = kBadData;
  if (Wide(server, &wideServer) && Wide(shareName, &wideName) && Wide(path, &widePath) &&
      Wide(remark ? remark : "", &wideRemark)) {
    SHARE_INFO_2 info{wideName, STYPE_DISKTREE, wideRemark, permissions, SHI_USES_UNLIMITED, 0, widePath, nullptr};
    result = NetShareAdd(wideServer, 2, reinterpret_cast<LPBYTE>(&info), nullptr);
  }
  UtilLocalFree(&wideServer);
  UtilLocalFree(&wideName);
  UtilLocalFree(&widePath);
  UtilLocalFree(&wideRemark);
  return Report(result == NERR_Success ? 1 : 0, result == NERR_Success ? 0 : 1, result, code, error);
}

int UtilDeleteNetShare(const char* server, const char* shareName, int* code, DWORD* error) {
  if (!shareName) return Report(0, 1, kBadData, code, error);
  WCHAR *wideServer = nullptr, *wideName = nullptr;
  DWORD result = kBadData;
  if (Wide(server, &wideServer) && Wide(shareName, &wideName)) result = NetShareDel(wideServer, wideName, 0);
  UtilLocalFree(&wideServer);
  UtilLocalFree(&wideName);
  return Report(result == NERR_Success ? 1 : 0, result == NERR_Success ? 0 : 1, result, code, error);
}

int UtilGetUniversalName(const char* path, UtilString* name, int* code, DWORD* error) {
  if (!path || !name) return Report(0, 1, ERROR_INVALID_PARAMETER, code, error);
  alignas(8) char buffer[1024];
  DWORD size = sizeof buffer;
  const DWORD result = WNetGetUniversalNameA(path, UNIVERSAL_NAME_INFO_LEVEL, buffer, &size);
  const char* universal = reinterpret_cast<UNIVERSAL_NAME_INFOA*>(buffer)->lpUniversalName;
  const bool ok = result == ERROR_SUCCESS && universal && *universal ? name->Assign(universal) : name->Assign(path);
  return ok ? Report(1, 0, 0, code, error) : Report(0, -12, ERROR_OUTOFMEMORY, code, error);
}

int UtilIsSameFile(const char* first, const char* second) {
  if (!first || !second) return 0;
  if (SameText(first, second)) return 1;
  UtilString a, b;
  if (UtilGetShortPathName(first, &a) && UtilGetShortPathName(second, &b) && SameText(a.c_str(), b.c_str())) return 1;
  if (UtilGetUniversalName(first, &a) && UtilGetUniversalName(second, &b) && SameText(a.c_str(), b.c_str())) return 1;
  return 0;
}
