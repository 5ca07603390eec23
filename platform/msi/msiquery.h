// The calls a custom action makes on the installer that runs it: read and
// set the installer's properties, build records, hand the installer a
// message, close handles.
//
// Every handle (the installation's, a record's) lives in one table of the
// process. The installer opens the installation handle before it calls an
// action and closes it afterwards; whatever else the action opened and did
// not close is reported as left open when the action returns
// (session.h), and closed then.
#pragma once

#include "platform/types/lasterror.h"
#include "platform/types/types.h"

#define MSIAPI extern "C" __attribute__((visibility("default")))

using MSIHANDLE = DWORD;

// The kinds of message MsiProcessMessage takes (the high byte of its type;
// the low bits of ERROR and WARNING messages may carry button and icon
// flags, which are kept with the message).
enum INSTALLMESSAGE : DWORD {
  INSTALLMESSAGE_FATALEXIT = 0x00000000,
  INSTALLMESSAGE_ERROR = 0x01000000,
  INSTALLMESSAGE_WARNING = 0x02000000,
  INSTALLMESSAGE_USER = 0x03000000,
  INSTALLMESSAGE_INFO = 0x04000000,
  INSTALLMESSAGE_ACTIONSTART = 0x08000000,
  INSTALLMESSAGE_ACTIONDATA = 0x09000000,
  INSTALLMESSAGE_PROGRESS = 0x0A000000,
  INSTALLMESSAGE_COMMONDATA = 0x0B000000,
};
constexpr DWORD kInstallMessageKindMask = 0xFF000000u;

constexpr int IDOK = 1;

constexpr DWORD ERROR_INSTALL_USEREXIT = 1602;
constexpr DWORD ERROR_INSTALL_FAILURE = 1603;
constexpr DWORD ERROR_FUNCTION_FAILED = 1627;
constexpr DWORD ERROR_INVALID_HANDLE_STATE = 1609;

// A record field that holds no integer.
constexpr int MSI_NULL_INTEGER = int(0x80000000u);
// The most fields a record may have.
constexpr UINT kMsiRecordFieldLimit = 65535;

// The value of a property; an unknown property is an empty one. *size is
// the buffer's room in characters on the way in and the value's length
// without its NUL on the way out.
//  - The value fits (with its NUL): it is copied, ERROR_SUCCESS.
//  - It does not: what fits is copied and cut with a NUL (nothing for a
//    size of 0), ERROR_MORE_DATA.
//  - An empty value with a size of 0 is ERROR_SUCCESS with *size 0: asking
//    for the size with an empty buffer tells an empty value from one that
//    needs room.
//  - A null buffer asks only for the length: ERROR_SUCCESS.
// ERROR_INVALID_HANDLE for a handle that is no installation's,
// ERROR_INVALID_PARAMETER for a null name, or a buffer without a size.
MSIAPI UINT MsiGetPropertyW(MSIHANDLE install, LPCWSTR name, LPWSTR value, DWORD* size);
// Sets a property; a null or empty value removes it. An installation that
// runs a deferred action holds only that action's data: setting there is
// ERROR_FUNCTION_FAILED. ERROR_INVALID_PARAMETER for a null or empty name.
MSIAPI UINT MsiSetPropertyW(MSIHANDLE install, LPCWSTR name, LPCWSTR value);

// A record of fields 0 to `fields`, every one null; 0 above the limit.
MSIAPI MSIHANDLE MsiCreateRecord(UINT fields);
// ERROR_INVALID_HANDLE for a handle that is no record's,
// ERROR_INVALID_PARAMETER for a field past the record's last. A null
// text makes the field null.
MSIAPI UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, LPCWSTR value);
MSIAPI UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value);
// The record's last field number; -1 (as UINT) for a handle that is no
// record's.
MSIAPI UINT MsiRecordGetFieldCount(MSIHANDLE record);
// MSI_NULL_INTEGER for a null or text field, a field past the last or a
// handle that is no record's.
MSIAPI int MsiRecordGetInteger(MSIHANDLE record, UINT field);
// A field as text (an integer in decimal, null as empty), by the size
// rules of MsiGetPropertyW.
MSIAPI UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, LPWSTR value, DWORD* size);

// Hands the installer a message: ERROR, WARNING, COMMONDATA, INFO and USER
// messages are kept with their fields (session.h) and answered IDOK; a
// message of any other kind is answered 0 (not handled). -1 for a handle
// that is no installation's or a record handle that is no record's.
MSIAPI int MsiProcessMessage(MSIHANDLE install, INSTALLMESSAGE type, MSIHANDLE record);

// Closes a handle: ERROR_SUCCESS (also for 0), ERROR_INVALID_HANDLE for
// one that is not open. An installation handle is the installer's to
// close: an action closing it gets ERROR_INVALID_HANDLE_STATE.
MSIAPI UINT MsiCloseHandle(MSIHANDLE handle);
