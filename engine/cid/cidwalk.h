// The records and results of the CID updates from the library and of the
// CID share connection (CSyncMCIDDB::UpdateAllCIDs, UpdateCIDs, ConnectCID).
#pragma once

#include "platform/types/hresult.h"

constexpr DWORD EV_CIDS_NOT_UPDATED = 0x40000d0f;
constexpr DWORD EV_CID_LIST_FAILED = 0x40000d1f;
constexpr DWORD EV_CID_UPDATE_FAILED = 0x40000d26;
constexpr DWORD EV_CID_PACKAGE_INCOMPLETE = 0x80000d27;
constexpr DWORD EV_CID_UP_TO_DATE = 0xc0000d3a;
constexpr DWORD EV_CID_UPDATED = 0xc0000d3f;
constexpr DWORD EV_CID_CONNECT_FAILED = 0x80000d40;

// What UpdateAllCIDs answers for a library without a CID.
constexpr HRESULT SYNC_S_NO_CIDS = MakeHr(0x00040d27u);

// The library store's node with the default CID account number.
constexpr LONG kDefaultCidAccountNode = 12;
