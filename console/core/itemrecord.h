// The 32-byte item record that a data object carries (format
// SNAPIN_CF_ITEM_RECORD), all numbers little-endian:
//   0   16  the component data's instance GUID (stored form), made at
//           Initialize from the system's random source
//   16   8  the item's cookie in that component data's table of live items
//   24   4  the item's kind: 1 scope, 2 result
//   28   4  0
// A cookie is only ever looked up in the table of the component data whose
// instance GUID the record carries; it is never a pointer. A record of
// another component data (another console, another process) names no item
// here.
#pragma once

#include <cstdint>

#include "platform/types/guid.h"

constexpr size_t kItemRecordSize = 32;

struct SnapinItemRecord {
  GUID instance{};
  uint64_t cookie = 0;
  uint32_t kind = 0;
};

void WriteItemRecord(const SnapinItemRecord& record, uint8_t out[kItemRecordSize]);
// False for a size other than 32, a kind other than 1 or 2, or bytes 28-31
// that are not 0.
bool ReadItemRecord(const uint8_t* bytes, size_t size, SnapinItemRecord* record);
