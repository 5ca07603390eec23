// The stand-in for share connections: reachability through the tables only.
#include "platform/win32/wnet.h"

#include "platform/win32/internal.h"

using namespace win32_internal;

namespace {

// One body serves both entry points: C is the character type of the two strings, and the remote
// name is widened before parsing. The order of the checks picks the answer, so a call with a user
// name and a printer type gets ERROR_LOGON_FAILURE, not ERROR_BAD_DEV_TYPE.
template <typename C, typename Resource>
DWORD AddConnection(const Resource* resource, const C* password, const C* userName) {
  if (!resource || !resource->lpRemoteName) return Fail(ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER);
  if (password || userName) return Fail(ERROR_LOGON_FAILURE, ERROR_LOGON_FAILURE);
  if (resource->dwType != RESOURCETYPE_DISK && resource->dwType != RESOURCETYPE_ANY) {
    return Fail(ERROR_BAD_DEV_TYPE, ERROR_BAD_DEV_TYPE);
  }
  // An empty local name passes like a null one.
  if (resource->lpLocalName && resource->lpLocalName[0]) return Fail(ERROR_BAD_DEVICE, ERROR_BAD_DEVICE);
  std::u16string remote;
  if (!WidenArgument(resource->lpRemoteName, &remote)) return Fail(ERROR_BAD_NET_NAME, ERROR_BAD_NET_NAME);
  WinPath path;
  // A drive path and a server without a share get the same answer as a name that does not parse.
  if (ParsePath(remote, {}, &path) != NO_ERROR || path.kind != RootKind::Unc || path.share.empty()) {
    return Fail(ERROR_BAD_NET_NAME, ERROR_BAD_NET_NAME);
  }
  // Only the share itself has to be reached; the rest of the path is the caller's.
  path.parts.clear();
  Resolved r;
  // Only the verdict counts here; what was resolved into r is dropped.
  if (Resolve(path, &r) != NO_ERROR) return Fail(ERROR_BAD_NET_NAME, ERROR_BAD_NET_NAME);
  SetLastError(NO_ERROR);
  return NO_ERROR;
}

}  // namespace

DWORD WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR userName, DWORD) {
  return AddConnection(resource, password, userName);
}

DWORD WNetAddConnection2W(LPNETRESOURCEW resource, LPCWSTR password, LPCWSTR userName, DWORD) {
  return AddConnection(resource, password, userName);
}
