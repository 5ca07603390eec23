// What the host link (platform/host) gives this layer for a server that
// the hosts table names: a log-on session on that computer, proved by its
// host daemon, which the process's later calls to it then carry.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/wintypes.h"

struct WNetSessionsRemote {
  // 0, ERROR_LOGON_FAILURE (a wrong password or an unknown account),
  // ERROR_ACCESS_DENIED (an administrative share for an account that is
  // not an administrator there), ERROR_BAD_NET_NAME, or ERROR_BAD_NETPATH
  // when the computer cannot be reached.
  virtual DWORD Open(const std::u16string& server, const std::u16string& share, const std::u16string& user,
                     std::string_view passwordUtf8) = 0;
  virtual DWORD Close(const std::u16string& server) = 0;

 protected:
  ~WNetSessionsRemote() = default;
};
