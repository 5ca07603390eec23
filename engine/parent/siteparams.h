// The connection settings of a website parent: the keys of one parent
// settings node read into SiteConnectionParams, and the parent's web and
// proxy passwords, which live in the computer's secrets store and not in
// the library database that children download.
#pragma once

#include <optional>
#include <string>

#include "libfiles/httpvfs.h"
#include "platform/com/unknwn.h"

// The user agent of every request to a web parent.
inline constexpr char kParentUserAgent[] = "Veltra/VeskLib/1.1 RC1/0189";
constexpr DWORD kParentPort = 80;

// The kind of a parent settings node (its key 1) and the key of a parent
// on a path.
constexpr LONG kParentKindKey = 1;
constexpr BYTE kParentKindPath = 2;
constexpr BYTE kParentKindWebsite = 3;
constexpr LONG kParentPathKey = 2;

// The keys of a parent settings node that a website reads.
constexpr LONG kParentUrlKey = 3;
constexpr LONG kParentUseAccountKey = 4;
constexpr LONG kParentUserKey = 5;
constexpr LONG kParentPasswordKey = 6;
constexpr LONG kParentUseProxyKey = 7;
constexpr LONG kParentProxyServerKey = 8;
constexpr LONG kParentProxyPortKey = 9;
constexpr LONG kParentProxyAuthKey = 10;
constexpr LONG kParentProxyUserKey = 11;
constexpr LONG kParentProxyPasswordKey = 12;
constexpr LONG kParentAutoDetectKey = 14;
constexpr LONG kParentUseScriptKey = 15;
constexpr LONG kParentScriptKey = 16;

// What a settings node holds for a website. The passwords are wiped when
// the object ends.
struct SiteSettings {
  SiteSettings() = default;
  ~SiteSettings();
  SiteSettings(const SiteSettings&) = delete;
  SiteSettings& operator=(const SiteSettings&) = delete;

  std::string url;
  WORD useAccount = 0;
  std::string user;
  std::string password;
  WORD proxyAuth = 0;
  std::string proxyUser;
  std::string proxyPassword;
  WORD useProxy = 0;
  std::string proxyServer;
  WORD proxyPort = 0;
  WORD autoDetect = 0;
  WORD useScript = 0;
  std::optional<std::string> script;

  // The record for the web parent; its texts point into this object.
  SiteConnectionParams Params() const;
};

// Reads key 3 (a failure is the result) and then the optional keys, each
// on its own: a key that is missing or of another type stays 0 or empty.
HRESULT ReadSiteSettings(IUnknown* settings, SiteSettings* site);

// The proxy mode of the options field: 1 with a proxy, OR 2 with a
// configuration script, OR 3 with automatic detection.
DWORD SiteProxyMode(WORD useProxy, WORD useScript, WORD autoDetect);

enum class ParentSecret { Web, Proxy };

// "Tarnhold:Parent:<normalised library path>:<1|2>:<web|proxy>". The
// library path is normalised with "\" separators, without trailing ones,
// in lower case.
std::string ParentSecretName(const std::string& libraryPath, LONG parent, ParentSecret kind);
// Stores the password (an empty one deletes the secret).
HRESULT StoreParentPassword(const std::string& libraryPath, LONG parent, ParentSecret kind,
                            const std::string& password);
// S_OK with the password, S_FALSE when the store holds none.
HRESULT ReadParentPassword(const std::string& libraryPath, LONG parent, ParentSecret kind, std::string* password);
