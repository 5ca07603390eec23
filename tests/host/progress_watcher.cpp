// A process of the computer that keeps a real progress store registered
// in the computer's object directory, and prints each state of an entry it
// sees: "ID PERCENT" (the combined percentage, two decimals), one line per
// change, until its standard input ends.
//   progress_watcher
// It says "registered" once the store is in the directory; exit status 1
// when it cannot register.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "engine/progress/progress.h"
#include "platform/com/com.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::printf("usage: progress_watcher\n");
    return 0;
  }
  ReadStorageRegistrations();
  RegisterProgressClasses();
  ComPtr<IProgressStore> store;
  HRESULT hr = CreateRegisteredInstance(CLSID_CProgressStore, IID_IProgressStore, store.PutVoid());
  if (SUCCEEDED(hr)) hr = store->Register();
  if (FAILED(hr)) {
    std::printf("cannot register: 0x%08X\n", unsigned(hr));
    return 1;
  }
  std::printf("registered\n");
  std::fflush(stdout);
  std::map<std::string, std::string> seen;
  for (;;) {
    // A look every few milliseconds: the entries change as fast as the task says.
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, 5) > 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
    ComPtr<IProgressEntryEnum> entries;
    if (FAILED(store->EnumEntries(IID_IProgressEntryEnum, entries.PutVoid()))) continue;
    for (;;) {
      IRProgressEntry* entry = nullptr;
      ULONG fetched = 0;
      if (entries->Next(1, &entry, &fetched) != S_OK || !entry) break;
      GUID id{};
      float percent = 0;
      entry->GetId(&id);
      entry->GetTotalPercent(&percent);
      entry->Release();
      // An entry whose process has gone reads as nothing.
      if (IsEqualGUID(id, GUID{})) continue;
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", double(percent));
      const std::string key = GuidToString(id);
      if (seen[key] != text) {
        seen[key] = text;
        std::printf("%s %s\n", key.c_str(), text);
        std::fflush(stdout);
      }
    }
  }
  store->Unregister();
  return 0;
}
