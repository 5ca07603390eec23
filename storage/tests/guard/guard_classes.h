/*
 * Gives the guard module's two class ids and declares their registration constants, so startup.cpp
 * can name them.
 */
#pragma once

#include "platform/types/guid.h"
#include "storage/com/registrations.h"

inline constexpr CLSID CLSID_GuardFirst = MakeGuid("{7A1C0001-0000-4000-8000-00000000A001}");
inline constexpr CLSID CLSID_GuardSecond = MakeGuid("{7A1C0002-0000-4000-8000-00000000A002}");

DECLARE_CLASS_REGISTRATION(GuardFirst);
DECLARE_CLASS_REGISTRATION(GuardSecond);
