// The scripted dial-up module of the tests: it stands for both "RasApi32.dll"
// and "SensApi.dll", answers as its script says and records its calls.
#pragma once

#include "platform/ras/ras.h"

struct FakeDialUpScript {
  BOOL alive = TRUE;
  DWORD validate = 183;  // the entry exists
  DWORD properties = 0;
  char deviceName[RAS_MaxDeviceName + 1] = "modem";
  DWORD dialParams = 0;
  BOOL passwordSaved = TRUE;
  // Entry names of the connections that are up (at most four).
  const char* connected[4] = {};
  DWORD dial = 0;
};

extern "C" {
using FakeDialUpSetFunction = void (*)(const FakeDialUpScript* script);
// The calls so far, each name followed by a space; cleared by the set.
using FakeDialUpCallsFunction = const char* (*)();
}
