// The schedule types as the console lists them: one subkey per kind under
// HKLM "software\veltra\mobrey\types", named by the kind's class id in its
// text form, its default value the kind's name.
#pragma once

#include <vector>

#include "platform/types/guid.h"
#include "platform/types/hresult.h"

// The key that holds the types, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kScheduleTypesKey[] = u"software\\veltra\\mobrey\\types";

// Writes the four subkeys (again, when they are there); the first failure
// is answered as an HRESULT.
HRESULT RegisterScheduleTypes();
// Removes the four subkeys; subkeys that are not there are no failure.
HRESULT UnregisterScheduleTypes();
// The class ids of the subkeys, in the order of their names: a name (up to
// 128 characters) that is no class id is passed over, and a missing key
// gives none.
std::vector<CLSID> EnumRegisteredTypes();
// The same as an HRESULT: S_FALSE when the key is missing, the registry's
// error when it cannot be read to its end (what was read stays in `types`).
HRESULT EnumRegisteredTypes(std::vector<CLSID>* types);
