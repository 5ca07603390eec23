// The inside of Fennick, the module of the product package's custom
// actions: its constants, its string table and messages, the readers of a
// deferred action's data, the domain questions several actions ask, and
// the password and service steps. The exports are in exports.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/msi/msiquery.h"
#include "platform/netapi/lmserver.h"

namespace fennick {

// The local account that runs the library's services.
inline constexpr char16_t kServiceAccount[] = u"VeskLibUser1";
// The 70 characters a password is drawn from.
inline constexpr char16_t kPasswordAlphabet[] =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890_@#~!\u00A3$%";
inline constexpr size_t kPasswordAlphabetSize = 70;
inline constexpr size_t kPasswordLength = 15;
// The product's registry key under HKLM.
inline constexpr char16_t kProductKey[] = u"SOFTWARE\\veltra\\Tarnhold";
// The secret an earlier installation's task account keeps its password in:
// "SCM:" and the Update task class's AppID.
inline constexpr char16_t kOldPasswordSecret[] = u"SCM:{1974B754-532F-11D4-87E8-00104BB79039}";
// The log-on list that a value named after an account keeps it off.
inline constexpr char16_t kSpecialAccountsKey[] =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\SpecialAccounts\\UserList";
// The services of earlier installations, stopped in this order.
inline constexpr const char16_t* kOldServices[] = {u"Veltra Messaging", u"Veltra Message Log", u"QuormScheduler"};

// ---- the string table (language 2057) ----

inline constexpr WORD kStringLanguage = 2057;
enum StringId : UINT {
  IDS_NO_CUSTOM_ACTION_DATA = 1,
  IDS_CANNOT_LOAD_PARDO = 2,
  IDS_DELETE_REGISTRY_FAILED = 3,
  IDS_NO_REGISTER_EXPORT = 4,
  IDS_REGISTER_FAILED = 5,
  IDS_CREATE_SHARE_FAILED = 6,
  IDS_DELETE_SHARE_FAILED = 7,
  IDS_CREATE_GROUP_FAILED = 9,
  IDS_DELETE_GROUP_FAILED = 10,
  IDS_SET_COMPUTER_NAME_FAILED = 13,
  IDS_NO_OLD_SETTINGS = 15,
  IDS_NO_OLD_ACCOUNT = 16,
  IDS_NO_DOMAIN_INFORMATION = 17,
  IDS_PRIMARY_CONTROLLER_DOWN = 18,
  IDS_NO_PASSWORD = 19,
  IDS_STOP_SERVICE_FAILED = 20,
};
// Hands the table to the platform under the module's handle, and takes it
// back.
void RegisterStrings(HINSTANCE module);
void RemoveStrings(HINSTANCE module);
// The module whose table the messages read: this module's own.
HINSTANCE TextModule();

// ---- messages ----

// The system's text for a Win32 code in the user's default language;
// empty when it has none.
std::u16string SystemText(DWORD code);

// A message: the string's text (empty when the string cannot be loaded),
// then the tag, then, with a code, the system's text for the code and the
// code in decimal in parentheses.
std::u16string ComposeMessage(UINT stringId, std::u16string_view tag = {}, bool withCode = false, DWORD code = 0);
// Sends the text to the installer in field 1 of a record of three fields,
// as an error or a warning.
enum class Kind { Error, Warning };
void SendMessage(MSIHANDLE install, Kind kind, const std::u16string& text);
inline void Report(MSIHANDLE install, Kind kind, UINT stringId) { SendMessage(install, kind, ComposeMessage(stringId)); }
inline void Report(MSIHANDLE install, Kind kind, UINT stringId, DWORD code, std::u16string_view tag = {}) {
  SendMessage(install, kind, ComposeMessage(stringId, tag, true, code));
}

// ---- installer properties ----

// A property by the size query and a read one character longer; empty
// when it is empty or cannot be read.
std::u16string Property(MSIHANDLE install, const char16_t* name);

// ---- the custom action data ----

// The reader of the share, group and rollback actions: the size query
// must answer that more room is needed, so empty data fails (1603); a
// failed read answers the installer's code.
UINT ReadDataNotEmpty(MSIHANDLE install, std::u16string* data);
// RegisterDLL's reader: empty data is data; only the installer's own
// failure fails.
UINT ReadData(MSIHANDLE install, std::u16string* data);
// Cut at the first two ";": fields 0, 1 and 2, the last absent when
// there is no second ";" (and 1 absent when there is no ";").
std::vector<std::u16string> SplitAtFirstTwo(std::u16string_view data);
// Cut at every ";": a trailing ";" adds no empty field, empty data gives
// one empty field.
std::vector<std::u16string> SplitAll(std::u16string_view data);
// Overwrites every field with zeros.
void Wipe(std::vector<std::u16string>* fields);

// ---- the domain ----

// What GetServerAndDomainName asks the network: this computer's server
// information (level 101: its type bits and name), the name of the
// domain's primary controller (beginning with "\\"), and the workstation
// information (level 102: the domain's name).
struct DomainQueries {
  NET_API_STATUS (*serverInfo)(DWORD* type, std::u16string* name);
  NET_API_STATUS (*primaryController)(std::u16string* name);
  NET_API_STATUS (*workstationDomain)(std::u16string* domain);
};
// The queries in use: those of this computer, or a test's (null puts back
// this computer's).
const DomainQueries& CurrentDomainQueries();
void UseDomainQueries(const DomainQueries* queries);

struct DomainInfo {
  bool isController = false;
  std::u16string server;  // "\\" and a name, or empty
  std::u16string domain;
};
// The domain-controller flag, the server name and the domain name, and a
// network status.
NET_API_STATUS GetServerAndDomainName(DomainInfo* info);

// The local group calls of CreateGroup and DeleteGroup, on a server ("\\"
// and its name, or empty for this computer). Members travel as the bytes
// of their SIDs.
struct LocalGroupCalls {
  NET_API_STATUS (*add)(const std::u16string& server, const std::u16string& group, const std::u16string& comment);
  NET_API_STATUS (*remove)(const std::u16string& server, const std::u16string& group);
  // The local name of S-1-5-32-544 (LookupAccountSid, starting with
  // buffers of 128 characters and enlarging them while asked to).
  DWORD (*administratorsName)(const std::u16string& server, std::u16string* name);
  NET_API_STATUS (*members)(const std::u16string& server, const std::u16string& group,
                            std::vector<std::string>* sids);
  NET_API_STATUS (*addMembers)(const std::u16string& server, const std::u16string& group,
                               const std::vector<std::string>& sids);
};
const LocalGroupCalls& CurrentLocalGroupCalls();
void UseLocalGroupCalls(const LocalGroupCalls* calls);

constexpr NET_API_STATUS ERROR_MEMBER_IN_ALIAS = 1378;
constexpr NET_API_STATUS ERROR_ALIAS_EXISTS = 1379;
constexpr NET_API_STATUS ERROR_NO_SUCH_ALIAS = 1376;
constexpr NET_API_STATUS NERR_GroupExists = 2223;
constexpr NET_API_STATUS NERR_UserNotFound = 2221;

// CheckNT4BDCWithPDCDown for a system of the given major version.
UINT CheckPrimaryControllerDown(MSIHANDLE install, DWORD majorVersion);

// ---- passwords and services ----

// `count` characters, each drawn uniformly from the alphabet by the
// system's random generator (bytes of 210 and above are drawn again, so
// no character is likelier than another). False when the generator fails.
bool DrawPasswordCharacters(size_t count, std::u16string* out);

// Stops one service and waits while it stops: 0 when it is stopped, does
// not exist or is not running; otherwise the Win32 error, or
// ERROR_SERVICE_REQUEST_TIMEOUT when it is still stopping and no call
// failed.
DWORD StopOneService(const char16_t* name);

}  // namespace fennick
