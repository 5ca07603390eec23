// The accounts of the scheduler's account store that a configuration
// names by their numbers: the library's account, the default CID account
// and the accounts of the CIDs.
//
// Their user names and passwords are read from the store of the services
// computer as the engine reads a CID's account, so only on that computer;
// elsewhere they are left out. Writing them is the work of the scheduler's
// account manager, which this version does not reach: an import changes
// no stored account, and says so for every account of the file that it
// would have had to add or change.
#pragma once

#include "tool/config/convert.h"

// The export of the account with that number: use when it is not 0; the
// user name, and the password when passwords are exported, from the
// store. A password that cannot be read is left out (passwordsLeftOut).
void ExportAccount(ConfigContext& context, DWORD number, DWORD limit, CXmlAccount* account);

// The import of an account of the file over the account with that number:
// *number becomes 0 when the file uses none; an account that the store
// already holds as the file gives it (the same user name, and the same
// password when the file carries one) stays as it is; any other prints
// message 25 with the user name and keeps the number.
void ImportAccount(ConfigContext& context, const CXmlAccount& account, DWORD limit, DWORD* number);
