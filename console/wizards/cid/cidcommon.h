// What the CID wizards and the CID sheet share: the library's global CID
// account, the CID folder check run from the services computer, the
// question that reports its outcome, and a temporary account of the
// services computer's account store that holds what the person typed.
//
// Test accounts are references: the global one is the id in the library
// settings (key 12), the CID's own is the id in the CID record. A stored
// password never leaves the account store; only a password the person
// typed is ever sent to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/core/librarysession.h"
#include "console/dialogs/credentials/credentialspages.h"
#include "console/dialogs/credentials/storedaccount.h"
#include "console/dialogs/scheduler/schedulerclient.h"
#include "platform/ui/resources.h"
#include "platform/ui/winuser.h"

// Key 12 of the library settings node is the library's global CID account
// (credentialspages.h). Key 10: the library's default CID integrity level; key 13: 1 once the
// network account was configured.
inline constexpr LONG kDefaultCidIntegrityKey = 10;
inline constexpr LONG kNetworkAccountConfiguredKey = 13;

// The id in key 12; 0 when missing or no library is open.
DWORD ReadGlobalCidAccount(CLibrarySession* session);
// The account id of the CID record; 0 when it has none or cannot say.
DWORD ReadCidAccount(IDistribution* cid);

// Runs the CID folder check (create 0 verifies, else creates the folder)
// from the services computer as a long operation with the status text of
// textId, and answers its outcome.
HRESULT RunCidFolderCheck(CLibrarySession* session, DWORD accountId, DWORD fallbackAccountId,
                          const std::string& location, DWORD create, UINT textId);

// ShowAccountTestResult as a question, for the session's services
// computer and library: IDYES when the location may be used.
int AskAboutCidFolderCheck(HWND owner, CLibrarySession* session, HRESULT outcome, const std::string& location,
                           DWORD globalAccountId, DWORD cidAccountId);

// A temporary account of the session's services computer holding what the
// person typed; empty until Store, and after Clear.
class CTypedAccount {
 public:
  explicit CTypedAccount(CLibrarySession* session) : session_(session) {}
  HRESULT Store(const std::string& userName, const std::string& password);
  void Clear() { account_.reset(); }
  DWORD Id() const { return account_ ? account_->GetId() : 0; }

 private:
  CLibrarySession* session_;
  std::unique_ptr<CStoredAccount> account_;
};

// The account store of the session's services computer for one command;
// null without a library.
std::unique_ptr<CAccountManagerClient> OpenAccountStore(CLibrarySession* session);

// A string of the session's resources formatted with its inserts.
std::u16string FormatText(CLibrarySession* session, UINT id, const std::vector<UiInsert>& inserts);
