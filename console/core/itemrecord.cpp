/*
 * Packs an item record into its fixed bytes and unpacks it again, shifting numbers byte by byte so
 * that the layout does not depend on the machine's byte order.
 */
#include "console/core/itemrecord.h"

#include <cstring>

#include "console/snapin/snapin.h"

void WriteItemRecord(const SnapinItemRecord& record, uint8_t out[kItemRecordSize]) {
  const auto guid = GuidToBytes(record.instance);
  std::memcpy(out, guid.data(), 16);
  // A cookie of 0x0102 gives byte 16 = 0x02 and byte 17 = 0x01.
  for (int i = 0; i < 8; ++i) out[16 + i] = uint8_t(record.cookie >> (8 * i));
  for (int i = 0; i < 4; ++i) out[24 + i] = uint8_t(record.kind >> (8 * i));
  std::memset(out + 28, 0, 4);
}

bool ReadItemRecord(const uint8_t* bytes, size_t size, SnapinItemRecord* record) {
  if (!bytes || size != kItemRecordSize) return false;
  // Filled as a local, so a rejected record leaves the caller's untouched.
  SnapinItemRecord read;
  read.instance = GuidFromBytes(bytes);
  for (int i = 0; i < 8; ++i) read.cookie |= uint64_t(bytes[16 + i]) << (8 * i);
  for (int i = 0; i < 4; ++i) read.kind |= uint32_t(bytes[24 + i]) << (8 * i);
  for (int i = 28; i < 32; ++i) {
    if (bytes[i] != 0) return false;
  }
  if (read.kind != SNAPIN_SCOPE_ITEM && read.kind != SNAPIN_RESULT_ITEM) return false;
  *record = read;
  return true;
}
