#include "platform/netapi/lmaccess.h"

#include "platform/win32/paths.h"

NET_API_STATUS NetLocalGroupGetMembers(LPCWSTR server, LPCWSTR group, DWORD level, LPBYTE* buffer, DWORD,
                                       LPDWORD read, LPDWORD total, DWORD*) {
  if (!buffer || !group || !read || !total) return ERROR_INVALID_PARAMETER;
  *buffer = nullptr;
  *read = *total = 0;
  if (level != 3) return 124;  // ERROR_INVALID_LEVEL
  if (!IsThisComputer(server)) return ERROR_BAD_NETPATH;
  return NERR_GroupNotFound;
}
