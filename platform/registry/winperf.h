// The platform's binary layout of performance data, as
// RegQueryValueEx(HKEY_PERFORMANCE_DATA, "230") gives the process object:
// a PERF_DATA_BLOCK, then each object type with its counter definitions
// and its instances, each instance followed by its counter block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types/types.h"

struct PERF_DATA_BLOCK {
  WCHAR Signature[4];  // "PERF"
  DWORD LittleEndian;  // 1
  DWORD Version;
  DWORD Revision;
  DWORD TotalByteLength;
  DWORD HeaderLength;
  DWORD NumObjectTypes;
  LONG DefaultObject;
  WORD SystemTime[8];
  int64_t PerfTime;
  int64_t PerfFreq;
  int64_t PerfTime100nSec;
  DWORD SystemNameLength;
  DWORD SystemNameOffset;
};

struct PERF_OBJECT_TYPE {
  DWORD TotalByteLength;
  DWORD DefinitionLength;  // to the first instance
  DWORD HeaderLength;      // to the first counter definition
  DWORD ObjectNameTitleIndex;
  DWORD ObjectNameTitle;
  DWORD ObjectHelpTitleIndex;
  DWORD ObjectHelpTitle;
  DWORD DetailLevel;
  DWORD NumCounters;
  LONG DefaultCounter;
  LONG NumInstances;
  DWORD CodePage;
  int64_t PerfTime;
  int64_t PerfFreq;
};

struct PERF_COUNTER_DEFINITION {
  DWORD ByteLength;
  DWORD CounterNameTitleIndex;
  DWORD CounterNameTitle;
  DWORD CounterHelpTitleIndex;
  DWORD CounterHelpTitle;
  LONG DefaultScale;
  DWORD DetailLevel;
  DWORD CounterType;
  DWORD CounterSize;
  DWORD CounterOffset;  // in the instance's counter block
};

struct PERF_INSTANCE_DEFINITION {
  DWORD ByteLength;  // with the name after it: to the counter block
  DWORD ParentObjectTitleIndex;
  DWORD ParentObjectInstance;
  LONG UniqueID;
  DWORD NameOffset;
  DWORD NameLength;  // bytes, with the NUL
};

struct PERF_COUNTER_BLOCK {
  DWORD ByteLength;  // with the counters
};

constexpr DWORD kPerfProcessObject = 230;
constexpr DWORD kPerfProcessIdCounter = 784;
constexpr DWORD PERF_COUNTER_RAWCOUNT = 0x00010000;

// The process object of these processes (id and name), in that layout.
std::string PerfProcessData(const std::vector<std::pair<DWORD, std::u16string>>& processes);
