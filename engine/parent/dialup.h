// Preparations of the engine's task operations before they open the
// library: the dial-up line to the parent, the load-balance switch of the
// next update from the parent. The Remote Access and system event
// notification libraries are loaded by name at run time.
#pragma once

#include "platform/ras/ras.h"
#include "platform/types/hresult.h"
#include "storage/errors/errorstack.h"

constexpr DWORD EV_SYSTEM_FILE_LOAD = 0x40000d55;
constexpr DWORD EV_DIALUP_PARAMETERS = 0x40000d56;

inline constexpr char kProductKeyPath[] = "Software\\Veltra\\Tarnhold";
inline constexpr char kRemoteAccessKeyPath[] = "RemoteAccess";
// The longest entry name, in bytes of 8-bit text; a longer one names no
// entry.
constexpr size_t kMaxDialUpEntryName = 255;

// What a dial succeeded with (or found nothing to do for), and the form of
// a RAS or registry failure: kDialUpFailure | status.
constexpr HRESULT DIALUP_S_DONE = MakeHr(0x00040000u);
constexpr uint32_t kDialUpFailure = 0x80040000u;

// The dial-up state of one task operation; all zero when nothing is held.
// Its end hangs up and unloads what is still held.
struct DialUpConnection {
  HRASCONN connection = nullptr;
  HMODULE ras = nullptr;
  HMODULE sens = nullptr;

  DialUpConnection() = default;
  ~DialUpConnection();
  DialUpConnection(const DialUpConnection&) = delete;
  DialUpConnection& operator=(const DialUpConnection&) = delete;
};

// Loads both libraries and, where the settings ask for it, dials: with the
// network check on and the network alive nothing is dialled unless
// "ForceDial" is set. *result: S_OK when nothing was to be done, the
// result form of the last registry or RAS status otherwise, or the system
// error of a library or entry point that is missing (with its record on
// `records`).
void DialUpConnect(DialUpConnection* dialUp, HRESULT* result, BOOL networkCheck, CErrorStack& records);
// The same with the records on the engine's error stack; defined with the
// engine's task object, so that a program that dials without the engine
// (the task library's connection check) links this file alone.
void DialUpConnect(DialUpConnection* dialUp, HRESULT* result, BOOL networkCheck);
// Hangs up what DialUpConnect dialled and unloads both libraries.
void DialUpHangUp(DialUpConnection* dialUp);

// False only when "LoadBalance" is a REG_DWORD 0; a REG_DWORD of any value
// is set to 1 again afterwards.
bool IsLoadBalanceEnabled();
