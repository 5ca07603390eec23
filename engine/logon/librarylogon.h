// The record of the task object's library log-on (CLumetTasks::LoginToLibrary).
#pragma once

#include "platform/types/types.h"

constexpr DWORD EV_LIBRARY_CONNECT_FAILED = 0x80000d54;
