// The event viewer: prints the entries of this computer's event log with
// their texts, formatted from the message files of their sources.
//   evtlog [--last N] [--source NAME]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/eventlog/eventlogreader.h"
#include "platform/types/toolusage.h"
#include "platform/nls/nls.h"

namespace {

constexpr size_t kBatch = 1000;

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out, "usage: evtlog [--last N] [--source NAME]\n"
                             "  Prints the records of this computer's event log, oldest first: all of them,\n"
                             "  or the last N, or those of one source.\n");
}

std::string UtcTime(int64_t seconds) {
  const time_t t = time_t(seconds);
  tm parts{};
  if (!gmtime_r(&t, &parts)) return "?";
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// The fields of an entry as the viewer shows them: as they were stored,
// with their control characters escaped, so that no text can start a line
// of its own or steer the terminal. The inserts keep their line breaks,
// which alert texts are made of.
std::string Shown(const std::string& field) { return EscapeControls(field, false, true); }

void Print(const EventLogEntry& stored) {
  EventLogEntry e = stored;
  for (std::string& insert : e.strings) insert = EscapeControls(insert, true, true);
  std::string text;
  EventLogMessageText(e, &text);
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::printf("Record:   %llu\nTime:     %s\nType:     %s\nSource:   %s\nCategory: %s\nEvent:    0x%08x\n"
              "Computer: %s\nUser:     %s\n",
              static_cast<unsigned long long>(e.record), UtcTime(e.generated).c_str(), EventTypeName(e.type).c_str(),
              Shown(e.source).c_str(), Shown(EventLogCategoryName(e)).c_str(), unsigned(e.eventId),
              Shown(e.computer).c_str(), e.user.empty() ? "-" : Shown(e.user).c_str());
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::printf("\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  unsigned long long last = 0;
  const char* source = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--last") && i + 1 < argc) {
      char* end = nullptr;
      last = std::strtoull(argv[++i], &end, 10);
      if (!*argv[i] || *end || last == 0) return Usage();
    } else if (!std::strcmp(argv[i], "--source") && i + 1 < argc) {
      source = argv[++i];
    } else {
      return Usage();
    }
  }
  uint64_t count = 0, newest = 0;
  if (const DWORD error = EventLogCount(&count, &newest)) {
    std::fprintf(stderr, "evtlog: cannot read the event log: error %u\n", unsigned(error));
    return 1;
  }
  uint64_t next = last && newest >= last ? newest - last + 1 : 1;
  for (;;) {
    std::vector<EventLogEntry> entries;
    if (const DWORD error = EventLogRead(next, kBatch, &entries)) {
      std::fprintf(stderr, "evtlog: cannot read the event log: error %u\n", unsigned(error));
      return 1;
    }
    for (const EventLogEntry& e : entries) {
      if (!source || e.source == source) Print(e);
    }
    if (entries.size() < kBatch) break;
    next = entries.back().record + 1;
  }
  return 0;
}
