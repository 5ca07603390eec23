// The account table of the network layer: who may connect to which shares.
//
// Each entry holds a server (compared without case), an optional domain,
// a user name, the shares it opens (or all, "*") and a verifier of the
// password (platform/win32/verifier.h); the password itself is never kept.
// The table lives with the computer's secrets (platform/secrets/
// secretfiles.h), one line an entry:
//   server TAB domain TAB user TAB shares TAB pbkdf2-sha256$iterations$salt$key
// with shares "*" or names joined by commas, salt and key in hex, every
// text UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/verifier.h"
#include "platform/win32/wintypes.h"

constexpr uint32_t kAccountDefaultIterations = kVerifierDefaultIterations;
constexpr uint32_t kAccountMinIterations = kVerifierMinIterations;
constexpr uint32_t kAccountMaxIterations = kVerifierMaxIterations;
constexpr size_t kAccountMaxPasswordBytes = kVerifierMaxPasswordBytes;

constexpr DWORD ERROR_NOT_FOUND = 1168;

struct WNetAccount {
  std::string server;               // without leading backslashes
  std::string domain;               // empty: none
  std::string user;
  std::vector<std::string> shares;  // empty: every share of the server
};

// Adds the entry, or replaces the one of the same server, domain and user.
// ERROR_INVALID_PARAMETER for an empty server or user, a name holding a
// backslash, slash, comma (shares), tab or line break, an empty share name,
// a password longer than kAccountMaxPasswordBytes, text that is not UTF-8, or
// iterations outside kAccountMin..MaxIterations; ERROR_ACCESS_DENIED when the
// secrets directory cannot be used; ERROR_CANTWRITE when the table cannot be
// written.
DWORD WNetAccountAdd(const WNetAccount& account, std::string_view passwordUtf8,
                     uint32_t iterations = kAccountDefaultIterations);
// ERROR_NOT_FOUND when there is no such entry.
DWORD WNetAccountRemove(std::string_view server, std::string_view domain, std::string_view user);
// The entries in stored order, without their verifiers. A damaged line is
// left out.
DWORD WNetAccountList(std::vector<WNetAccount>* accounts);

// Whether the entry of server, domain and user opens the share and the
// password matches its verifier (all texts UTF-8).
bool WNetAccountAccepts(std::string_view server, std::string_view domain, std::string_view user,
                        std::string_view share, std::string_view passwordUtf8);
