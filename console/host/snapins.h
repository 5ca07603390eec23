// The snap-ins a console may show: the classes registered below
// HKLM "Software\Veltra\Tarnhold\Console\SnapIns", each key named by its
// CLSID with its "NameString". The host creates these classes and no other.
#pragma once

#include <string>
#include <vector>

#include "console/snapin/snapin.h"

struct RegisteredSnapin {
  CLSID clsid;
  std::u16string name;
};

// In the order of the registry's keys; keys that are no CLSID are passed over.
std::vector<RegisteredSnapin> ListRegisteredSnapins();
// The name of a registered snap-in; false when the class is no snap-in.
bool FindRegisteredSnapin(const CLSID& clsid, std::u16string* name);
// A new component data of a registered snap-in, through its in-process
// server; REGDB_E_CLASSNOTREG for a class that is not a registered snap-in.
HRESULT CreateSnapin(const CLSID& clsid, ISnapinComponentData** out);
