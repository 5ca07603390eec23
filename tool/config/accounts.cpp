#include "tool/config/accounts.h"

#include <memory>
#include <string>

#include "engine/logon/credentials.h"
#include "platform/com/combstr.h"
#include "platform/win32/misc.h"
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
    return;
  }
  if (FAILED(hr) && context.withPasswords) context.passwordsLeftOut = true;
  // Another computer's store (or one this process cannot read) gives the
  // user name through its scheduler's account manager, never a password.
  ComPtr<ISSAccountManager> manager;
  ComBstr name, never;
  if (hr != S_FALSE && context.accountManager && SUCCEEDED(context.accountManager(manager.Put())) && manager &&
      SUCCEEDED(manager->GetAccount(LONG(number), name.Put(), never.Put())) && name.Get())
    account->username = name.Get();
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

// A BSTR that may hold a password: wiped before it is freed.
class SecretBstr {
 public:
  explicit SecretBstr(const std::u16string& text)
      : text_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
  ~SecretBstr() {
    if (text_) SecureZeroMemory(text_, SysStringByteLen(text_));
    SysFreeString(text_);
  }
  SecretBstr(const SecretBstr&) = delete;
  SecretBstr& operator=(const SecretBstr&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

// The store holds an account under the number.
bool StoreHolds(ISSAccountManager* manager, DWORD number) {
  if (number == 0) return false;
  ComBstr user, never;
  return SUCCEEDED(manager->GetAccount(LONG(number), user.Put(), never.Put()));
}

}  // namespace

void ImportAccount(ConfigContext& context, const CXmlAccount& account, DWORD limit, DWORD* number,
                   NewAccount whenNew) {
  if (!account.use) {
    *number = 0;
    return;
  }
  const std::string shown = XmlMessageText(account.username.empty() ? account.Element() : account.username);
  std::string user;
  SecretText password;
  if (context.library.local && *number != 0 && ReadAccountOfStore(*number, limit, &user, &password) == S_OK &&
      IsStored(account, user, password))
    return;
  if (context.dryRun) return;
  // A password that did not open (a wrong passphrase, or a changed file)
  // leaves its whole account out, user name and all.
  if (account.passwordState == XmlPassword::Undecryptable) {
    context.Note(MSG_ACCOUNT_NOT_IMPORTED, shown.c_str());
    return;
  }
  const bool withPassword = account.passwordState == XmlPassword::Known;
  ComPtr<ISSAccountManager> manager;
  if (!context.accountManager || FAILED(context.accountManager(manager.Put())) || !manager) {
    context.Note(MSG_ACCOUNT_NOT_IMPORTED, shown.c_str());
    return;
  }
  if (StoreHolds(manager.Get(), *number)) {
    // Set once the database is saved, so that a failed import changes no
    // stored account.
    auto name = std::make_shared<SecretBstr>(account.username);
    auto secret = std::make_shared<SecretBstr>(account.password);
    const CMessages& messages = context.messages;
    const LONG id = LONG(*number);
    context.afterSave.push_back([&messages, manager, name, secret, withPassword, id, shown] {
      if (!name->Get() || (withPassword && !secret->Get()) ||
          FAILED(manager->SetAccount(name->Get(), withPassword ? secret->Get() : nullptr, id)))
        messages.Show(MSG_ACCOUNT_NOT_IMPORTED, shown.c_str());
      return true;
    });
    return;
  }
  if (!withPassword || whenNew != NewAccount::Add) {
    context.Note(MSG_ACCOUNT_NOT_IMPORTED, shown.c_str());
    return;
  }
  const SecretBstr name(account.username), secret(account.password);
  LONG added = 0;
  if (!name.Get() || !secret.Get() || FAILED(manager->AddAccount(name.Get(), secret.Get(), &added)) || added <= 0) {
    context.Note(MSG_ACCOUNT_NOT_IMPORTED, shown.c_str());
    return;
  }
  context.addedAccounts.push_back(added);
  *number = DWORD(added);
}
