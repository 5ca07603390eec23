// The performance data of the processes the host daemon knows.
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/registry/winperf.h"
#include "platform/win32/processtable.h"

namespace {

// Builds a block of performance data in memory and answers the query for it: one object with one
// counter, the process id, and an instance per process. PerfQueryValue turns the process table
// into pairs of pid and name, PerfProcessData lays them out, and the finished bytes go to the
// caller's buffer. The block is a header, the object, the counter definition and then the
// instances, and the lengths written into the structures have to match that order.
template <typename T>
void Put(std::string* out, const T& value) {
  out->append(reinterpret_cast<const char*>(&value), sizeof value);
}

void Align(std::string* out, size_t to) {
  while (out->size() % to) out->push_back('\0');
}

}  // namespace

std::string PerfProcessData(const std::vector<std::pair<DWORD, std::u16string>>& processes) {
  std::string instances;
  for (const auto& [pid, name] : processes) {
    PERF_INSTANCE_DEFINITION i{};
    const std::u16string n = name + u'\0';
    i.NameOffset = sizeof i;
    i.NameLength = DWORD(n.size() * 2);
    std::string one;
    Put(&one, i);
    one.append(reinterpret_cast<const char*>(n.data()), n.size() * 2);
    Align(&one, 8);
    // The length is known only now that the name and the padding are in. ByteLength is the
    // structure's first member, so the copy lands at offset 0. A 24-byte definition with the name
    // "ab" takes 24 + 6 = 30 bytes, padded to 32.
    std::memcpy(one.data(), &(i.ByteLength = DWORD(one.size())), sizeof(DWORD));
    PERF_COUNTER_BLOCK block{};
    block.ByteLength = sizeof block + sizeof(DWORD);
    Put(&one, block);
    Put(&one, pid);
    instances += one;
  }
  PERF_OBJECT_TYPE object{};
  PERF_COUNTER_DEFINITION counter{};
  counter.ByteLength = sizeof counter;
  counter.CounterNameTitleIndex = kPerfProcessIdCounter;
  counter.CounterType = PERF_COUNTER_RAWCOUNT;
  counter.CounterSize = sizeof(DWORD);
  counter.CounterOffset = sizeof(PERF_COUNTER_BLOCK);
  object.HeaderLength = sizeof object;
  object.DefinitionLength = sizeof object + sizeof counter;
  object.TotalByteLength = DWORD(object.DefinitionLength + instances.size());
  object.ObjectNameTitleIndex = kPerfProcessObject;
  object.NumCounters = 1;
  object.NumInstances = LONG(processes.size());
  PERF_DATA_BLOCK head{};
  std::memcpy(head.Signature, u"PERF", sizeof head.Signature);
  head.LittleEndian = 1;
  head.Version = 1;
  head.Revision = 1;
  head.HeaderLength = sizeof head;
  head.NumObjectTypes = 1;
  head.DefaultObject = LONG(kPerfProcessObject);
  head.TotalByteLength = DWORD(sizeof head + object.TotalByteLength);
  std::string out;
  Put(&out, head);
  Put(&out, object);
  Put(&out, counter);
  out += instances;
  return out;
}

// The value "230" of the performance data: 0, ERROR_MORE_DATA for a short
// buffer (with the size needed), ERROR_FILE_NOT_FOUND for another name.
LONG PerfQueryValue(LPCWSTR name, LPDWORD type, LPBYTE data, LPDWORD size) {
  static const std::u16string kProcess = u"230";
  if (!name || std::u16string(name) != kProcess) return ERROR_FILE_NOT_FOUND;
  std::vector<ProcessTableEntry> entries;
  std::vector<std::pair<DWORD, std::u16string>> processes;
  // When the table can't be read the list stays empty, and the block is still well formed, with
  // NumInstances 0.
  if (ProcessTableRead(&entries) == 0) {
    for (const auto& e : entries) processes.emplace_back(e.pid, u"process");
  }
  const std::string blob = PerfProcessData(processes);
  if (type) *type = REG_BINARY;
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // The capacity has to be saved first, since *size is overwritten with the length needed.
  const DWORD have = *size;
  *size = DWORD(blob.size());
  if (!data) return ERROR_SUCCESS;
  if (have < blob.size()) return ERROR_MORE_DATA;
  std::memcpy(data, blob.data(), blob.size());
  return ERROR_SUCCESS;
}
