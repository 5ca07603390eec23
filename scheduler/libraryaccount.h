// The library account: the stored account under which the library's tasks
// run, set up inside the service so that its password never leaves it.
//
// The steps, in order:
//  1. the account is read from the account store, its password decrypted;
//  2. with the create flag: an empty password gives E_INVALIDARG and
//     nothing is made; otherwise a hidden local account with the comment
//     kLibraryAccountComment, a member of "Administrators" and of the
//     access group (when the computer has that group), is made, and an
//     account of that name that exists already is left as it is; a name
//     of another computer cannot be made (NERR_BadUsername), and an
//     account that cannot join "Administrators" is removed again;
//  3. the proof: the account is a member of "Administrators" and logs on
//     with its password; else SS_E_ACCOUNT_NOT_VERIFIED. The privileges
//     such a log-on needs elsewhere ("SeTcbPrivilege",
//     "SeChangeNotifyPrivilege") have no counterpart here, so there is
//     nothing to enable;
//  4. the task library registers its classes to run under the account
//     (RegisterTaskLibraryAccount), and its status is the answer.
// Every copy of the password is wiped on every path. The service never
// makes a Unix user: the account is one of the computer's own table
// (platform/netapi/lmaccess.h).
#pragma once

#include <string>

#include "scheduler/interfaces.h"

inline constexpr char16_t kLibraryAccountComment[] = u"Veltra Vesk Library account";

// The steps above for a stored account.
HRESULT SetUpLibraryAccount(LONG accountId, bool createUser);

// The surrogate host program of the task classes: "brossel" beside the
// program that runs the service.
std::u16string TaskSurrogatePath();

// Loads the task library by the path that
// HKCR\CLSID\{DeployAll}\InprocServer32 gives, under the COM runtime's rule
// for module paths,
// calls its DllRegisterServerEx(1, surrogate, account, password) and
// answers its status; REGDB_E_CLASSNOTREG or CO_E_DLLNOTFOUND when the
// library is not registered or not there, CO_E_ERRORINDLL when it lacks
// the export.
HRESULT RegisterTaskLibraryAccount(const WCHAR* surrogate, const WCHAR* account, const WCHAR* password);
