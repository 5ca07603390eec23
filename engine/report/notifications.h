// The notifications of a library update: the records about packages the
// library uses although the parent no longer maintains them or the
// library does not subscribe to them, and the one alert that carries every
// notification that is new since the last run.
#pragma once

#include <string>

#include "index/indexinterfaces.h"

// The event messages of the package checks.
constexpr DWORD EV_PACKAGE_NOT_MAINTAINED = 0x40000F20;  // error, HRESULT 0x80004005
constexpr DWORD EV_PACKAGE_NOT_SUBSCRIBED = 0x80000F21;  // warning, S_OK

// The attribute of the packages whose version is shown as "Latest ...".
inline constexpr GUID kLatestPackageAttribute = MakeGuid("{8A8882F9-0BC9-11D5-95D9-00105A305DE9}");

// The alert: package maintenance (16), category Update (1), the system's
// application name.
constexpr LONG kNotificationAlertType = 16;
constexpr LONG kNotificationAlertCategory = 1;
constexpr char16_t kNotificationApplication[] = u"Vesk Library";

// The synchronisation object's part of a notification run: its library
// index (null when none is loaded), the string object with the library's
// path, its last notification number and its database-changed flag.
struct NotificationTarget {
  IMCIndex* index;
  IUnknown* library;
  DWORD* lastNotification;
  BOOL* changed;
};

// Pushes the package records (CheckPackagesInUse), gathers the global
// notifications after the last number and the own notifications of every
// subscribed package, the first one included, into one text, and hands
// it to the alert dispatcher. The numbers are raised as the notifications
// are read; when the dispatcher cannot be made, they and the changed flag
// are put back, so that the next run sends the same notifications.
// Answers the alert's result, the dispatcher's creation failure, or, when
// there was nothing to send, what ended the walk over the packages (S_FALSE
// at its end); E_UNEXPECTED without a library index.
HRESULT SendNotifications(const NotificationTarget& target);

// Pushes 0x40000F20 for each used package the parent no longer maintains
// and 0x80000F21 for each other used package that is not subscribed,
// extensions passed over; S_OK, or the failure of enumerating the packages.
HRESULT CheckPackagesInUse(IMCIndex* index);

// The package's name and version text as multibyte text, the inserts of
// those records: the version is the names of its attributes in the heading
// set, after "Latest " when the package has the attribute of the latest
// set. The first failure, else S_OK.
HRESULT GetPackageTexts(IMCIndex* index, IPackage* package, std::string* name, std::string* version);
