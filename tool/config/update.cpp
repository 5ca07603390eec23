#include "tool/config/update.h"

#include <cmath>
#include <string>
#include <utility>

#include "platform/com/remote.h"
#include "scheduler/client/libraryclient.h"

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

// What the wait prints: message 203 each time the text or the whole
// percentage changes from what the task showed before (at first, no text
// at 0%).
class ProgressLines {
 public:
  explicit ProgressLines(const CMessages& messages) : messages_(messages) {}
  void Tell(const OLECHAR* text, float percent) {
    const std::u16string said = text ? text : u"";
    const int whole = std::isfinite(percent) ? int(std::floor(std::fmin(std::fmax(percent, 0.0f), 100.0f))) : 0;
    if (last_.first == said && last_.second == whole) return;
    last_ = {said, whole};
    messages_.Show(MSG_PROGRESS, whole, XmlMessageText(said).c_str());
  }

 private:
  const CMessages& messages_;
  std::pair<std::u16string, int> last_{u"", 0};
};

HRESULT Connect(const LibraryLocation& library, const UpdateOptions& options, ComPtr<ISSHost>* host) {
  if (options.connect) return options.connect(library, host->Put());
  return ConnectScheduler(library.local ? nullptr : library.servicesComputer.c_str(), host->Put());
}

}  // namespace

int RunUpdateCommand(const LibraryLocation& library, const CMessages& messages, const UpdateOptions& options) {
  ComPtr<IUnknown> check, update;
  if (FAILED(MakeUpdateTasks(library, messages, &check, &update))) {
    messages.Show(MSG_LIBRARY_NOT_LOADED);
    return messages.Print(kFailed, MSG_DOWNLOAD_FAILED);
  }
  const GUID client = MakeLibraryClientId(library.path);
  ComPtr<ISSHost> host;
  HRESULT connected = S_OK;
  if (check) {
    messages.Show(MSG_CHECKING_PARENT);
    connected = Connect(library, options, &host);
    RunNowOptions once;
    const HRESULT hr = SUCCEEDED(connected) ? RunNow(host.Get(), client, check.Get(), nullptr, once) : connected;
    check.Reset();
    if (hr != S_OK) {
      messages.Show(MSG_PARENT_NOT_ACCESSIBLE, unsigned(hr));
      return messages.Print(kFailed, MSG_DOWNLOAD_FAILED);
    }
    messages.Show(MSG_PARENT_ACCESSIBLE);
  }
  messages.Show(MSG_DOWNLOADING);
  if (!host) connected = Connect(library, options, &host);
  ProgressLines lines(messages);
  RunNowOptions wait;
  wait.wait = true;
  wait.pollMilliseconds = options.pollMilliseconds;
  const DWORD seconds = options.waitSeconds ? options.waitSeconds : UpdateWaitSecondsSetting();
  wait.waitMilliseconds = seconds >= 0xFFFFFFFFu / 1000 ? 0xFFFFFFFEu : seconds * 1000;
  wait.progress = [&lines](const OLECHAR* text, float percent) { lines.Tell(text, percent); };
  HRESULT hr = SUCCEEDED(connected) ? RunNow(host.Get(), client, update.Get(), library.path.c_str(), wait) : connected;
  if (hr == RUNNOW_E_WAIT_TIMEOUT) hr = RPC_E_TIMEOUT;
  if (FAILED(hr)) {
    messages.Show(MSG_DOWNLOAD_FAILED_CODE, unsigned(hr));
    return messages.Print(kFailed, MSG_DOWNLOAD_FAILED);
  }
  messages.Show(MSG_DOWNLOAD_SUCCEEDED);
  return messages.Print(kSucceeded, MSG_COMPLETED);
}
