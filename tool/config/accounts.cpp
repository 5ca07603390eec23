#include "tool/config/accounts.h"

#include <string>

#include "engine/logon/credentials.h"
#include "tool/config/values.h"

void ExportAccount(ConfigContext& context, DWORD number, DWORD limit, CXmlAccount* account) {
  account->use = number != 0;
  account->username.clear();
  account->password.clear();
  if (number == 0) return;
  std::string user;
  SecretText password;
  const HRESULT hr = context.library.local ? ReadAccountOfStore(number, limit, &user, &password) : E_ACCESSDENIED;
  if (hr == S_OK) {
    account->username = WideOf(user);
    if (context.withPasswords) account->password = WideOf(password.Text());
  } else if (FAILED(hr) && context.withPasswords) {
    context.passwordsLeftOut = true;
  }
}

namespace {

// The stored account is the file's: the same user name, and the same
// password when the file carries one.
bool IsStored(const CXmlAccount& account, const std::string& user, SecretText& password) {
  if (account.passwordState == XmlPassword::Undecryptable || WideOf(user) != account.username) return false;
  if (account.passwordState == XmlPassword::None) return true;
  SecretText given;
  return AnsiOf(account.password, &given.Text()) && given.Text() == password.Text();
}

}  // namespace

void ImportAccount(ConfigContext& context, const CXmlAccount& account, DWORD limit, DWORD* number) {
  if (!account.use) {
    *number = 0;
    return;
  }
  std::string user;
  SecretText password;
  const HRESULT hr =
      context.library.local && *number != 0 ? ReadAccountOfStore(*number, limit, &user, &password) : S_FALSE;
  if (hr == S_OK && IsStored(account, user, password)) return;
  context.Note(MSG_ACCOUNT_NOT_IMPORTED,
               XmlMessageText(account.username.empty() ? account.Element() : account.username).c_str());
}
