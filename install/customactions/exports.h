// What Fennick exports, with C linkage: the product package's custom
// actions, each taking the installer's handle and answering a Win32
// status (0, 1603 or another code; the package decides what a non-zero
// answer does), and ExistShare.
#pragma once

#include "platform/msi/msiquery.h"

#define FENNICK_EXPORT extern "C" __attribute__((visibility("default")))

// Domain-controller role and domain name into ARE_WE_ON_A_DOMAIN and
// DOMAIN_NAME.
FENNICK_EXPORT UINT GetDomainInformation(MSIHANDLE install);
// LibraryLocation: the path of the share LibraryShareName without its last
// seven characters.
FENNICK_EXPORT UINT GetLibraryLocation(MSIHANDLE install);
// Deferred: registers the task classes with their surrogate and account
// through Pardo's DllRegisterServerEx.
FENNICK_EXPORT UINT RegisterDLL(MSIHANDLE install);
// On removal: deletes the product's location and scheduler values.
FENNICK_EXPORT UINT DeleteServerRegistry(MSIHANDLE install);
// Rollback of a removal: puts back ActiveLocation and SiteLocation.
FENNICK_EXPORT UINT DeleteServerRegistryRollback(MSIHANDLE install);
// Deferred: the library share, made and deleted.
FENNICK_EXPORT UINT CreateShare(MSIHANDLE install);
FENNICK_EXPORT UINT DeleteShare(MSIHANDLE install);
// Deferred: the library users' group, made (with the Administrators'
// members) and deleted.
FENNICK_EXPORT UINT CreateGroup(MSIHANDLE install);
FENNICK_EXPORT UINT DeleteGroup(MSIHANDLE install);
// Keeps the service account off the log-on list, when the list is there.
FENNICK_EXPORT UINT SetSpecialUser(MSIHANDLE install);
// COMPUTER_NAME.
FENNICK_EXPORT UINT MsiGetComputerName(MSIHANDLE install);
// OldUserName, OldPassword and UseOldName from an earlier installation.
FENNICK_EXPORT UINT GetOldAccount(MSIHANDLE install);
// Hides the installer's Cancel button.
FENNICK_EXPORT UINT HideCancelButton(MSIHANDLE install);
// Refuses a backup domain controller of NT 4 whose primary is down.
FENNICK_EXPORT UINT CheckNT4BDCWithPDCDown(MSIHANDLE install);
// VESKLIBUSER1_PASSWORD: a fresh password.
FENNICK_EXPORT UINT GetPassword(MSIHANDLE install);
// Stops the services of earlier installations.
FENNICK_EXPORT UINT StopServices(MSIHANDLE install);

// Not an action: 1 when no share of that name exists or it shares exactly
// that path, 0 when it shares another path, the network error otherwise;
// 87 without a share name or a path. Both texts are ANSI.
FENNICK_EXPORT int ExistShare(const char* shareName, const char* path);
