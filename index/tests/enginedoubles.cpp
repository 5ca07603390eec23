/*
 * Serves notification and description files from tables and plays a deployment host whose results
 * the test sets. Constructing the services object installs it as provider; the readers and hosts
 * it then makes keep a plain pointer back to it, take their data from it and write their counts
 * and records into it. It must outlive them all, since even the host's destructor writes to it.
 */
#include "index/tests/enginedoubles.h"

namespace {

class CTableNotificationReader final : public INotificationReaderImpl {
 public:
  explicit CTableNotificationReader(CTestEngineServices* services) : services_(services) {}

  bool Load(LPCWSTR path) override {
    // Recorded before the lookup, so a path whose load fails is listed too.
    services_->opened.emplace_back(path);
    auto file = services_->notificationFiles.find(path);
    if (services_->failLoads || file == services_->notificationFiles.end()) return false;
    rows_ = file->second;
    return true;
  }
  bool NextMessage() override {
    // The cursor starts at the largest size_t, so adding 1 wraps to 0 and the first call lands on
    // row 0. With two rows the calls give true, true, false, and the cursor stays on row 1.
    if (cursor_ + 1 >= rows_.size()) return false;
    ++cursor_;
    return true;
  }
  bool GetMessageId(DWORD* id) override {
    if (cursor_ >= rows_.size()) return false;
    *id = rows_[cursor_].id;
    // The id has been written even when 0 or 0xFFFFFFFF makes this false; before the first
    // NextMessage it is left untouched.
    return *id != 0 && *id != 0xFFFFFFFFu;
  }
  bool ReadMessageForLanguage(NotificationMessage* message, LPCWSTR language) override {
    services_->languages.emplace_back(language);
    if (cursor_ >= rows_.size() || rows_[cursor_].text == u"!") return false;
    message->number = rows_[cursor_].id;
    message->text = rows_[cursor_].text;
    return true;
  }
  bool FormatText(NotificationMessage* message, std::u16string* text) override {
    // Depends on the number stored by ReadMessageForLanguage, and appends to the text instead of
    // replacing it.
    if (message->number == 0) return false;
    *text += message->text;
    return true;
  }

 private:
  CTestEngineServices* services_;
  std::vector<NotificationRow> rows_;
  size_t cursor_ = size_t(-1);
};

class CTableDescriptionReader final : public IDescriptionReaderImpl {
 public:
  explicit CTableDescriptionReader(CTestEngineServices* services) : services_(services) {}

  bool Load(LPCWSTR path) override {
    services_->opened.emplace_back(path);
    auto file = services_->descriptionFiles.find(path);
    if (services_->failLoads || file == services_->descriptionFiles.end()) return false;
    text_ = file->second;
    return true;
  }
  bool GetDescription(std::u16string* text) override {
    if (text_.empty()) return false;
    *text = text_;
    return true;
  }

 private:
  CTestEngineServices* services_;
  std::u16string text_;
};

class CRecordingDeploymentHost final : public IDeploymentHostImpl {
 public:
  explicit CRecordingDeploymentHost(CTestEngineServices* services) : services_(services) {}
  ~CRecordingDeploymentHost() override { ++services_->hostsGone; }

  HRESULT LoadDeploymentDll(CMBCSString libraryPath, IRStringData* cidPath, IDistribution* distribution,
                            IRHSNode* settings, IPackage* package, WORD integrity, IWVFS* libraryVfs) override {
    const char* path = libraryPath.GetBuffer();
    // Keeps bare pointers without taking references, so they serve for comparison only while the
    // caller holds the objects.
    services_->loads.push_back(
        {path ? path : "", cidPath, distribution, settings, package, integrity, libraryVfs});
    return services_->loadResult;
  }
  HRESULT Run() override {
    ++services_->runs;
    return services_->runResult;
  }

 private:
  CTestEngineServices* services_;
};

}  // namespace

CTestEngineServices::CTestEngineServices() { InstallEngineServices(this); }

// Clears the provider instead of restoring an earlier one, so the lifetimes of two such objects
// must not overlap.
CTestEngineServices::~CTestEngineServices() { InstallEngineServices(nullptr); }

std::unique_ptr<INotificationReaderImpl> CTestEngineServices::MakeNotificationReader(BYTE mode) {
  ++notificationReadersMade;
  modes.push_back(mode);
  return std::make_unique<CTableNotificationReader>(this);
}

std::unique_ptr<IDescriptionReaderImpl> CTestEngineServices::MakeDescriptionReader() {
  ++descriptionReadersMade;
  return std::make_unique<CTableDescriptionReader>(this);
}

std::unique_ptr<IDeploymentHostImpl> CTestEngineServices::MakeDeploymentHost() {
  ++hostsMade;
  return std::make_unique<CRecordingDeploymentHost>(this);
}
