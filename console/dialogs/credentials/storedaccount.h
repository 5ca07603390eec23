// Accounts in the account store of a library's scheduler service, as the
// console's pages hold them: CStoredAccount, a temporary account that is
// removed again when its record goes; ApplyStoredAccount, the one store
// step a credentials page takes on Apply; and ShowAccountTestResult, the
// message that reports a CID location test.
//
// The store never hands a password out, so a page knows only the user
// names. A password the person did not type is null: an update then keeps
// the stored one, and a new account gets an empty one.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/winuser.h"

class CAccountManagerClient;

// The change flags of an account a page edits, as each page names them:
// add a new account, update the one it has, delete it.
struct AccountChangeBits {
  DWORD add = 1, update = 2, remove = 4;
};

// The store step of a page's Apply for one account: with the delete bit
// the account (when there is one) is removed and the id becomes 0; when
// the person then typed a new user name, it is added as a new account.
// Without it, the add bit adds the account and the update bit updates the
// one of *id. *flags keeps what is still to do after a failure (a removal
// that succeeded is not repeated) and is 0 after success. The password is
// sent only when typed; a new account without one gets an empty password.
HRESULT ApplyStoredAccount(CAccountManagerClient* store, const AccountChangeBits& bits, const std::string& userName,
                           const std::optional<std::string>& password, DWORD* flags, DWORD* id);

class CStoredAccount {
 public:
  CStoredAccount() = default;
  // Removes the held account; failures are ignored.
  ~CStoredAccount();
  CStoredAccount(const CStoredAccount&) = delete;
  CStoredAccount& operator=(const CStoredAccount&) = delete;

  // The computer of the account store (empty: this one) and the library
  // whose client id the store's sessions use.
  void SetComputer(const std::u16string& computer, const std::u16string& libraryPath = {});
  // Removes a held account, then adds this one; the record takes the new
  // id, or 0 when adding failed. The store's answer.
  HRESULT Store(const std::string& userName, const std::string& password);
  DWORD GetId() const { return id_; }
  const std::u16string& Computer() const { return computer_; }

 private:
  void Remove();

  DWORD id_ = 0;
  std::u16string computer_, library_;
};

// Reports a CID location test (CHECKCONN_S_WRITTEN: reached with the
// account; CHECKCONN_S_WRITTEN_ACCOUNT_FAILED: the account failed, but the
// library's own account reaches the folder; anything else: a failure). The
// user name is the CID account's, else the
// global account's (ids 0: no account), read from the store of `computer`.
// With `informational` a box with OK (nothing at all for a success),
// otherwise the question Yes/No with the exclamation icon. The box's
// answer; 6 (IDYES) for a success.
int ShowAccountTestResult(HWND parent, BOOL informational, HRESULT result, const std::u16string& computer,
                          const std::string& location, DWORD globalAccountId, DWORD cidAccountId,
                          const std::u16string& libraryPath = {});
