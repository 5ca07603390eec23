// The package XML files: the bytes as a notification file (package and
// global mode) and as a description file, each read to its end.
#include <memory>
#include <string>

#include "engine/report/notificationreader.h"
#include "tests/fuzz/fuzzsupport.h"

// The readers' provider also makes deployment hosts, which this program
// never asks for.
std::unique_ptr<IDeploymentHostImpl> MakeEngineDeploymentHost() { return nullptr; }

namespace {

std::u16string g_path;

void ReadNotifications(bool global) {
  CXmlNotificationReader reader(global);
  if (!reader.Load(g_path.c_str())) return;
  for (int i = 0; i < 1000 && reader.NextMessage(); ++i) {
    DWORD id = 0;
    reader.GetMessageId(&id);
    for (const char16_t* language : {u"en-US", u"de", u""}) {
      NotificationMessage message;
      if (!reader.ReadMessageForLanguage(&message, language)) continue;
      std::u16string text;
      reader.FormatText(&message, &text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string path = fuzz::ScratchRoot() + "/package.xml";
  g_path.assign(path.begin(), path.end());  // the scratch root's path is ASCII
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  fuzz::WriteScratchFile("package.xml", data, size);
  ReadNotifications(false);
  ReadNotifications(true);
  CXmlDescriptionReader description;
  if (description.Load(g_path.c_str())) {
    std::u16string text;
    description.GetDescription(&text);
  }
  return 0;
}
