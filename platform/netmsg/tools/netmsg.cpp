// Shows the network messages of a recipient of this computer, oldest first,
// and stands in for "net send".
//   netmsg [--take] NAME        prints NAME's messages; --take removes them
//   netmsg --send NAME TEXT     delivers TEXT to NAME
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/netmsg/lmmsg.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"

namespace {

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out, "usage: netmsg [--take] NAME\n       netmsg --send NAME TEXT\n"
                             "  Shows the network messages waiting for NAME on this computer (--take also\n"
                             "  removes them), or sends TEXT to NAME.\n");
}

int Send(const char* name, const char* text) {
  std::u16string recipient, body;
  if (!Utf8ToUtf16(name, &recipient) || !Utf8ToUtf16(text, &body)) {
    std::fprintf(stderr, "netmsg: the name and the text must be UTF-8\n");
    return 2;
  }
  const NET_API_STATUS status = NetMessageBufferSend(nullptr, recipient.c_str(), nullptr,
                                                     reinterpret_cast<LPBYTE>(body.data()),
                                                     DWORD(body.size() * sizeof(char16_t)));
  if (status != NERR_Success) {
    std::fprintf(stderr, "netmsg: cannot deliver to %s: error %u\n", name, unsigned(status));
    return 1;
  }
  return 0;
}

int Show(const char* name, bool take) {
  std::u16string recipient;
  if (!Utf8ToUtf16(name, &recipient)) return Usage();
  std::vector<SpooledNetMessage> messages;
  size_t skipped = 0;
  const DWORD error = NetMessageSpoolRead(recipient, take, &messages, &skipped);
  if (error != NO_ERROR) {
    std::fprintf(stderr, "netmsg: cannot read the messages of %s: error %u\n", name, unsigned(error));
    return 1;
  }
  // A message is shown as it was sent, its control characters escaped but
  // for its line breaks: no text can steer the terminal.
  for (size_t i = 0; i < messages.size(); ++i) {
    const SpooledNetMessage& m = messages[i];
    std::printf("%sFrom: %s\nTo: %s\nDate: %s\n\n", i ? "\n" : "", EscapeControls(m.from, false, true).c_str(),
                EscapeControls(m.to, false, true).c_str(), EscapeControls(m.date, false, true).c_str());
    const std::string text = EscapeControls(m.text, true, true);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (skipped) std::fprintf(stderr, "netmsg: %zu file(s) in the spool are not messages\n", skipped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  if (argc == 4 && !std::strcmp(argv[1], "--send")) return Send(argv[2], argv[3]);
  if (argc == 3 && !std::strcmp(argv[1], "--take")) return Show(argv[2], true);
  if (argc == 2 && argv[1][0] != '-') return Show(argv[1], false);
  return Usage();
}
