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
#include "platform/ui/resources.h"
#include "platform/ui/winuser.h"

// Key 12 of the library settings node: the library's global CID account.
inline constexpr LONG kGlobalCidAccountKey = 12;
// Key 10: the library's default CID integrity level; key 13: 1 once the
// network account was configured.
inline constexpr LONG kDefaultCidIntegrityKey = 10;
inline constexpr LONG kNetworkAccountConfiguredKey = 13;

// The outcomes of the CID folder check that count as reached: with the
// account, or by the library's own account when the given one failed.
inline constexpr HRESULT kCidFolderReached = MakeHr(0x00040D2Bu);
inline constexpr HRESULT kCidFolderReachedByLibrary = MakeHr(0x00040D2Au);

// The id in key 12; 0 when missing or no library is open.
DWORD ReadGlobalCidAccount(CLibrarySession* session);
// The account id of the CID record; 0 when it has none or cannot say.
DWORD ReadCidAccount(IDistribution* cid);

// Runs the CID folder check (create 0 verifies, else creates the folder)
// from the services computer as a long operation with the status text of
// textId, and answers its outcome.
HRESULT RunCidFolderCheck(CLibrarySession* session, DWORD accountId, DWORD fallbackAccountId,
                          const std::string& location, DWORD create, UINT textId);

// The question after a verify check: kCidFolderReached answers IDYES at
// once; kCidFolderReachedByLibrary asks 677, any other outcome 676 (680
// when neither account is given). %2 is the user name of the CID account,
// else of the global one (682 when there is none). Yes/No, exclamation.
int AskAboutCidFolderCheck(HWND owner, CLibrarySession* session, HRESULT outcome, const std::string& location,
                           DWORD globalAccountId, DWORD cidAccountId);

// An account of the services computer's store that lives as long as this
// record (or until Clear): it holds a user name and a password that the
// person typed, never a copy of a stored account.
class CTemporaryAccount {
 public:
  explicit CTemporaryAccount(CLibrarySession* session) : session_(session) {}
  ~CTemporaryAccount() { Clear(); }
  CTemporaryAccount(const CTemporaryAccount&) = delete;
  CTemporaryAccount& operator=(const CTemporaryAccount&) = delete;

  // Removes a held account, then adds this one; the id is 0 when adding
  // failed.
  HRESULT Store(const std::string& userName, const std::string& password);
  // Removes the held account (failures are ignored); the id becomes 0.
  void Clear();
  DWORD Id() const { return id_; }

 private:
  CLibrarySession* session_;
  DWORD id_ = 0;
};

// Calls of the account store of the session's services computer, each
// on a connection of its own: E_FAIL without a library.
HRESULT AddStoredAccount(CLibrarySession* session, const std::string& userName, const std::string& password,
                         DWORD* id);
// A null password keeps the stored one.
HRESULT SetStoredAccount(CLibrarySession* session, const std::string& userName, const char* password, DWORD id);
HRESULT RemoveStoredAccount(CLibrarySession* session, DWORD id);
HRESULT GetStoredAccountName(CLibrarySession* session, DWORD id, std::string* userName);

// A string of the session's resources formatted with its inserts.
std::u16string FormatText(CLibrarySession* session, UINT id, const std::vector<UiInsert>& inserts);
