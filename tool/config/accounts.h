// The accounts of the scheduler's account store that a configuration
// names by their numbers: the library's account, the default CID account
// and the accounts of the CIDs.
//
// Export reads their user names and passwords from the store of the
// services computer as the engine reads a CID's account, so only on that
// computer; elsewhere the passwords are left out and the user names come
// from the account manager of the scheduler there. Import writes them through the
// account manager of the scheduler service of the services computer: a new
// account is added before the database is saved, since its number goes
// into the database, and removed again when the import ends without a
// save; a changed account is set once the database is saved. A password
// goes to the service only when the file carries one.
#pragma once

#include "tool/config/convert.h"

// The export of the account with that number: use when it is not 0; the
// user name, and the password when passwords are exported, from the
// store. A password that cannot be read is left out (passwordsLeftOut);
// the user name then comes from the account manager.
void ExportAccount(ConfigContext& context, DWORD number, DWORD limit, CXmlAccount* account);

// What an import may do with an account of the file that the store does
// not hold under its number: add it (a CID's and the default CID account,
// whose numbers the database keeps), or only report it (the library's,
// whose number the scheduler keeps).
enum class NewAccount { Add, Report };

// The import of an account of the file over the account with that number:
// *number becomes 0 when the file uses none. An account that the store
// already holds as the file gives it (the same user name, and the same
// password when the file carries one) stays as it is; one whose password
// did not open is left out (message 25). Otherwise, when the
// store has an account under the number, SetAccount with the file's user
// name and its password (null when the file carries none), after the save;
// when it has none and the file carries a password, AddAccount, and
// *number becomes the new account's; anything else prints message 25 with
// the user name and keeps the number. A dry run writes nothing.
void ImportAccount(ConfigContext& context, const CXmlAccount& account, DWORD limit, DWORD* number,
                   NewAccount whenNew = NewAccount::Add);
