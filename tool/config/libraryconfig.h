// The library configuration object of the tool: one library's database,
// loaded through the engine's file access, and one configuration file,
// with the converters between them.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/sync/syncmciddb.h"
#include "libfiles/compresseddb.h"
#include "tool/config/convert.h"

// The format of the library databases that an import writes into: the one
// this system writes.
constexpr DWORD kImportableDatabaseVersion = 2;

// The classes the tool makes in its own process, registered once.
int RegisterConfigClasses();

class CLibraryConfig {
 public:
  CLibraryConfig(LibraryLocation library, const CMessages& messages);
  // Without SaveLibrary, a lock that is held is given up, nothing is
  // saved, and the accounts the import added are removed.
  ~CLibraryConfig();
  CLibraryConfig(const CLibraryConfig&) = delete;
  CLibraryConfig& operator=(const CLibraryConfig&) = delete;

  // Reads the library database. Without holdLock, as any reader does;
  // with it, under the library's lock "mcid.lok", which stays held until
  // SaveLibrary or the object's end: a lock that another writer holds is
  // tried again 21 times, a second apart, as the engine's Open does.
  HRESULT LoadLibrary(bool holdLock);
  // Reads the configuration file. A file that accounts other than its
  // owner may change is refused. The passphrase opens its passwords.
  HRESULT LoadXml(std::u16string_view path, std::u16string_view passphrase);
  // The file holds passwords that the passphrase given did not open.
  bool XmlHoldsSealedPasswords() const;
  // Writes the file, its passwords sealed under the passphrase (left out
  // without one).
  HRESULT SaveXml(std::u16string_view path, std::u16string_view passphrase);

  // Whether the library can take an import: its database in the format
  // this system writes (else message 31), and the parents, packages and
  // schedules of the file converted into this object as a dry run.
  HRESULT PrepareImport();
  // Every section, in the dispatcher's order; a failing one prints its
  // message. Export takes the passwords when withPasswords is set.
  HRESULT Convert(ConfigDirection direction, bool withPasswords = false);
  // Export left out a password it was to take.
  bool PasswordsLeftOut() const { return passwordsLeftOut_; }

  // Saves the database as a new generation and ends the lock; when the save
  // fails, the accounts the import added are removed.
  HRESULT SaveLibrary();
  // Then the settings kept outside the database; false when one failed
  // (its message printed).
  bool ApplyAfterSave();

  CXmlLibrary& Document() { return document_; }
  IWHSNode* Root() const { return root_.Get(); }
  IMCIndex* Index() const { return index_.Get(); }
  const DatabaseVersionRecord& Version() const { return version_; }
  void SetLockWaitForTesting(CSyncMCIDDB::LockWait wait) { lockWait_ = std::move(wait); }
  // The account manager an import writes through; by default the one of
  // the scheduler service of the library's services computer.
  using AccountManagerSource = std::function<HRESULT(ISSAccountManager** manager)>;
  void SetAccountManagerSource(AccountManagerSource source) { accountSource_ = std::move(source); }
  // The accounts an import added to the store, until it is saved.
  const std::vector<LONG>& AddedAccounts() const { return added_; }

 private:
  HRESULT Run(ConfigDirection direction, bool dryRun, bool withPasswords,
              const std::vector<ConfigSection>& sections);
  HRESULT AccountManager(ISSAccountManager** manager);
  // Removes the accounts the import added.
  void RemoveAddedAccounts();

  LibraryLocation library_;
  const CMessages& messages_;
  ComPtr<CSyncMCIDDB> locked_;  // the library under its lock
  ComPtr<IWHSNode> root_;
  ComPtr<IMCIndex> index_;
  DatabaseVersionRecord version_{};
  CXmlLibrary document_;
  bool passwordsLeftOut_ = false;
  std::vector<std::function<bool()>> afterSave_;
  CSyncMCIDDB::LockWait lockWait_;
  AccountManagerSource accountSource_;
  ComPtr<ISSAccountManager> accounts_;
  HRESULT accountsResult_ = S_FALSE;  // S_FALSE until the manager is asked for
  std::vector<LONG> added_;
};
