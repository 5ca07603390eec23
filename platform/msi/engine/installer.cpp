// The two passes of a run, the script's steps and their undoing, the log
// and the installation's record.
#include "platform/msi/engine/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <memory>
#include <set>

#include "platform/crypto/sealing.h"
#include "platform/msi/engine/package.h"
#include "platform/msi/session.h"
#include "platform/netapi/lmaccess.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/service/winsvc.h"
#include "platform/win32/libloader.h"
#include "platform/win32/misc.h"
#include "platform/win32/paths.h"
#include "platform/win32/processapi.h"

namespace {

using Action = PackageCustomAction;

// A program the script runs may take this long.
constexpr DWORD kProgramTimeoutMs = 10 * 60 * 1000;
// A service asked to stop has this long to do so.
constexpr DWORD kServiceStopTimeoutMs = 30 * 1000;
// Properties that say what the run is, never what an installation ran with.
constexpr std::u16string_view kRequestProperties[] = {u"REMOVE", u"REINSTALL", u"REINSTALLMODE"};
constexpr char16_t kStars[] = u"**********";

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8Replacing(text); }
std::u16string Wide(std::string_view text) { return CodePageToUtf16(CP_UTF8, text); }
std::u16string Number(int64_t n) { return Wide(std::to_string(n)); }

// The log: one line a step, every hidden value starred out.
class Log {
 public:
  ~Log() {
    if (fd_ >= 0) close(fd_);
    for (std::u16string& s : secrets_) MsiWipe(&s);
  }
  bool Open(const std::string& path) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd_ >= 0;
  }
  // A value that must never show.
  void Secret(std::u16string_view value) {
    if (value.empty()) return;
    for (const std::u16string& s : secrets_) {
      if (s == value) return;
    }
    secrets_.emplace_back(value);
    // The longest first, so that a secret inside another never leaves the rest showing.
    std::stable_sort(secrets_.begin(), secrets_.end(),
                     [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  }
  // The text with every secret starred out, control characters escaped.
  std::string Clean(std::u16string_view text) const {
    std::u16string out(text);
    for (const std::u16string& s : secrets_) {
      for (size_t at = out.find(s); at != std::u16string::npos; at = out.find(s, at + 10))
        out.replace(at, s.size(), kStars);
    }
    std::string utf8 = EscapeControls(Utf8(out), true, true);
    MsiWipe(&out);
    return utf8;
  }
  void Line(std::u16string_view text) {
    if (fd_ < 0) return;
    const std::string line = Clean(text) + "\n";
    for (size_t put = 0; put < line.size();) {
      const ssize_t n = write(fd_, line.data() + put, line.size() - put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      put += size_t(n);
    }
  }

 private:
  int fd_ = -1;
  std::vector<std::u16string> secrets_;
};

// The record of an installation.
struct Record {
  bool exists = false;
  std::u16string package;
  std::vector<PropertySetting> properties;
  std::vector<std::u16string> folders;
  std::vector<std::u16string> accounts;  // the accounts the installation made
  std::vector<std::u16string> keys;      // keys under HKLM its run made
};

std::u16string RecordKey(const std::u16string& productCode) { return std::u16string(kInstallRecordsKey) + u"\\" + productCode; }

std::vector<std::u16string> ReadMulti(HKEY key, const char16_t* name) {
  DWORD type = 0, size = 0;
  std::vector<std::u16string> items;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
    return items;
  std::u16string data(size / 2 + 1, u'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
    return items;
  data.resize(size / 2);
  for (size_t start = 0; start < data.size();) {
    const size_t end = data.find(u'\0', start);
    const std::u16string item = data.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    if (item.empty()) break;
    items.push_back(item);
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  return items;
}

LONG WriteMulti(HKEY key, const char16_t* name, const std::vector<std::u16string>& items) {
  std::u16string data;
  for (const std::u16string& item : items) data += item + u'\0';
  data += u'\0';
  return RegSetValueExW(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                        DWORD(data.size() * 2));
}

Record ReadRecord(const std::u16string& productCode) {
  Record record;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordKey(productCode).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return record;
  record.exists = true;
  for (const std::u16string& item : ReadMulti(key, u"Properties")) {
    const size_t equals = item.find(u'=');
    if (equals != std::u16string::npos && IsPublicProperty(item.substr(0, equals)))
      record.properties.emplace_back(item.substr(0, equals), item.substr(equals + 1));
  }
  record.folders = ReadMulti(key, u"Folders");
  record.accounts = ReadMulti(key, u"Accounts");
  record.keys = ReadMulti(key, u"Keys");
  WCHAR package[MAX_PATH * 4] = {};
  DWORD type = 0, size = sizeof package - sizeof(WCHAR);
  if (RegQueryValueExW(key, u"Package", nullptr, &type, reinterpret_cast<BYTE*>(package), &size) == ERROR_SUCCESS &&
      type == REG_SZ)
    record.package = package;
  RegCloseKey(key);
  return record;
}

// Deletes the record, and the keys above it that it leaves empty.
void DeleteRecord(const std::u16string& productCode) {
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, RecordKey(productCode).c_str());
  std::u16string parent = kInstallRecordsKey;
  for (int i = 0; i < 2; ++i) {
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, parent.c_str()) != ERROR_SUCCESS) break;  // not empty
    parent = parent.substr(0, parent.rfind(u'\\'));
  }
}

LONG WriteRecord(const std::u16string& productCode, const Record& record) {
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey(productCode).c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) return error;
  std::vector<std::u16string> properties;
  for (const PropertySetting& p : record.properties) properties.push_back(p.first + u"=" + p.second);
  const std::u16string package = record.package + u'\0';
  error = RegSetValueExW(key, u"Package", 0, REG_SZ, reinterpret_cast<const BYTE*>(package.data()),
                         DWORD(package.size() * 2));
  if (error == ERROR_SUCCESS) error = WriteMulti(key, u"Properties", properties);
  if (error == ERROR_SUCCESS) error = WriteMulti(key, u"Folders", record.folders);
  if (error == ERROR_SUCCESS && !record.accounts.empty()) error = WriteMulti(key, u"Accounts", record.accounts);
  if (error == ERROR_SUCCESS && !record.keys.empty()) error = WriteMulti(key, u"Keys", record.keys);
  RegCloseKey(key);
  return error;
}

bool KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Deletes a key under HKLM when it holds neither keys nor values.
void DeleteKeyIfEmpty(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subKeys = 1, values = 1;
  const LONG error = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (error == ERROR_SUCCESS && subKeys == 0 && values == 0) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// A Windows path that starts at a drive's root or a share, or a native
// absolute path (which the path layer takes as it is).
bool IsAbsolutePath(std::u16string_view path) {
  if (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) return true;
  if (!path.empty() && path[0] == u'/') return true;
  return path.size() >= 3 && path[0] == u'\\' && path[1] == u'\\';
}

std::u16string WithSeparator(std::u16string path) {
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  return path;
}

// The root of an absolute path ("C:\" or "\\server\share\") and its
// components after it.
void SplitWindowsPath(std::u16string_view path, std::u16string* root, std::vector<std::u16string>* parts) {
  size_t start = 3;
  if (path[0] == u'/' && (path.size() < 2 || path[1] != u'/')) {
    start = 1;  // a native path
  } else if (path[0] == u'\\' || path[0] == u'/') {
    int separators = 0;
    start = path.size();
    for (size_t i = 2; i < path.size(); ++i) {
      if ((path[i] == u'\\' || path[i] == u'/') && ++separators == 2) {
        start = i + 1;
        break;
      }
    }
  }
  *root = WithSeparator(std::u16string(path.substr(0, start)));
  parts->clear();
  std::u16string part;
  for (size_t i = start; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\' || path[i] == u'/') {
      if (!part.empty()) parts->push_back(part);
      part.clear();
    } else {
      part += path[i];
    }
  }
}

DWORD NativeOf(const std::u16string& path, std::string* native) {
  const DWORD error = Win32NativePathW(path.c_str(), native);
  return error ? error : (native->empty() ? DWORD(ERROR_PATH_NOT_FOUND) : DWORD(ERROR_SUCCESS));
}

// A name beside `native` that nothing else has: ".msirun-<what>-XXXXXX".
std::string UniqueBeside(const std::string& nativeDirectory, const char* what, int* fd) {
  std::string name = nativeDirectory + "/.msirun-" + what + "-XXXXXX";
  *fd = mkstemp(name.data());
  return *fd >= 0 ? name : std::string();
}

std::string DirectoryOf(const std::string& native) {
  const size_t slash = native.rfind('/');
  return slash == 0 ? std::string("/") : native.substr(0, slash);
}

// A step of the script: what it does, and what it leaves to undo or to
// finish once the whole script has run.
struct Step {
  std::u16string what;                    // for the log
  std::function<DWORD(Step&)> run;        // 0, or the failure
  std::function<void()> undo;             // set by run when there is something to undo
  std::function<void()> commit;           // likewise, for after the last step
  bool stops = true;                      // a failure ends the run
  bool rollback = false;                  // a rollback action: scheduled, run only when undoing
  std::u16string secret;                  // data to wipe with the script
};

class Installer {
 public:
  Installer(const Package& package, const InstallRequest& request) : package_(package), request_(request) {}
  ~Installer() {
    for (Step& step : script_) MsiWipe(&step.secret);
    for (auto& [name, module] : modules_) {
      if (module) FreeLibrary(module);
    }
  }

  DWORD Run(const Record& record);
  Log& log() { return log_; }

 private:
  // ---- properties ----
  std::u16string Get(std::u16string_view name) const { return session_.Get(name); }
  PropertyLookup Lookup() const {
    return [this](std::u16string_view name) { return session_.Get(name); };
  }
  bool IsHidden(std::u16string_view name) const {
    const PackageProperty* p = package_.FindProperty(name);
    return p && p->hidden;
  }
  // Every hidden value known now becomes a secret of the log.
  void LearnSecrets() {
    for (const PackageProperty& p : package_.properties) {
      if (p.hidden) log_.Secret(session_.Get(p.name));
    }
  }
  void SetProperty(std::u16string_view name, std::u16string_view value, const char16_t* by) {
    session_.Set(name, value);
    LearnSecrets();
    log_.Line(std::u16string(u"Property set by ") + by + u": " + std::u16string(name) + u" = " +
              (IsHidden(name) ? std::u16string(kStars) : std::u16string(value)));
  }
  void SetUpProperties(const Record& record);
  std::u16string Format(std::u16string_view text) const { return FormatTemplate(text, Lookup()); }

  // ---- the first pass ----
  DWORD Schedule(const std::vector<PackageStep>& sequence);
  DWORD ScheduleStandard(std::u16string_view action);
  DWORD ScheduleFolders(bool makeThem);
  void Add(std::u16string what, std::function<DWORD(Step&)> run, bool stops = true) {
    Step step;
    step.what = std::move(what);
    step.run = std::move(run);
    step.stops = stops;
    script_.push_back(std::move(step));
  }
  DWORD Refuse(const std::u16string& why) {
    Message(true, why);
    return ERROR_INSTALL_FAILURE;
  }
  void Message(bool error, const std::u16string& text) {
    log_.Line((error ? u"Error: " : u"Warning: ") + text);
    if (request_.message) request_.message(error, log_.Clean(text));
  }

  // ---- actions ----
  HMODULE ModuleOf(const PackageBinary& binary);
  DWORD Call(const Action& action, MsiSession* session);
  DWORD CallDeferred(const Action& action, const std::u16string& data);

  // ---- the second pass ----
  DWORD RunScript();
  void Undo(size_t done);
  DWORD MakeFolder(const std::u16string& path, uint32_t mode, Step& step);
  DWORD PlaceFile(const std::u16string& directory, const PackageFile& file, Step& step);
  DWORD TakeAwayFile(const std::u16string& path, Step& step);
  DWORD RemoveFolder(const std::u16string& path, Step& step);
  DWORD RegisterModule(const std::u16string& path, bool registering);
  DWORD RunProgram(const std::u16string& program, const std::u16string& arguments);
  DWORD ControlOneService(const std::u16string& name, bool start);
  DWORD MakeAccount(const PackageAccount& account, Step& step);
  DWORD JoinGroup(const std::u16string& account, const std::u16string& group, Step& step);
  DWORD RemoveAccount(const std::u16string& name);

  const Package& package_;
  const InstallRequest& request_;
  MsiSession session_;
  Log log_;
  std::vector<Step> script_;
  std::map<std::u16string, HMODULE> modules_;
  std::u16string productCode_;
  std::set<std::u16string> foldersScheduled_;   // directory keys made this run
  std::vector<std::u16string> foldersMade_;     // Windows paths, as the script made them
  std::vector<std::u16string> oldFolders_;      // what the record says earlier runs made
  std::vector<std::u16string> accountsMade_;    // by this run's script
  std::vector<std::u16string> keysAbsent_;      // the product's keys that were not there when the run began
  std::vector<std::pair<std::u16string, std::u16string>> joins_;  // account, group: after every other step
  Record oldRecord_;
};

void Installer::SetUpProperties(const Record& record) {
  for (const PackageProperty& p : package_.properties) session_.Set(p.name, p.value);
  for (const PropertySetting& p : record.properties) session_.Set(p.first, p.second);
  for (const PackageProperty& p : package_.properties) {
    if (p.registry.empty()) continue;
    const size_t slash = p.registry.rfind(u'\\');
    const std::u16string keyName = p.registry.substr(0, slash), valueName = p.registry.substr(slash + 1);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    std::u16string value(kMaxTextUnits + 1, u'\0');
    DWORD type = 0, size = DWORD(value.size() * 2);
    const LONG error =
        RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(key);
    if (error == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      value.resize(size / 2);
      while (!value.empty() && value.back() == u'\0') value.pop_back();
      session_.Set(p.name, value);
    }
    MsiWipe(&value);
  }
  for (const PropertySetting& p : request_.properties) session_.Set(p.first, p.second);
  session_.Set(u"ProductCode", productCode_);
  session_.Set(u"REMOVE", request_.remove ? u"ALL" : u"");
  session_.Set(u"Installed", record.exists ? u"1" : u"");
  LearnSecrets();
  for (const std::u16string& name : session_.Names()) {
    log_.Line(u"Property at the start: " + name + u" = " + (IsHidden(name) ? std::u16string(kStars) : Get(name)));
  }
}

DWORD Installer::Run(const Record& record) {
  oldRecord_ = record;
  oldFolders_ = record.folders;
  productCode_ = package_.FindProperty(u"ProductCode")->value;
  SetUpProperties(record);
  // The keys the product's settings live in (the registry places of its
  // properties) and the keys above them: those not there yet, when the run
  // made them, are the installation's.
  for (const PackageProperty& p : package_.properties) {
    for (size_t end = p.registry.rfind(u'\\'); end != std::u16string::npos && end > 0;
         end = p.registry.rfind(u'\\', end - 1)) {
      const std::u16string k = p.registry.substr(0, end);
      if (k.find(u'\\') == std::u16string::npos) break;  // a top key such as SOFTWARE is the computer's
      if (!KeyExists(k) && std::find(keysAbsent_.begin(), keysAbsent_.end(), k) == keysAbsent_.end())
        keysAbsent_.push_back(k);
    }
  }
  if (request_.remove) {
    // The folders' properties, as the installation had them.
    if (const DWORD error = ScheduleFolders(false)) return error;
  }
  const auto& sequence = request_.remove ? package_.removeSequence : package_.installSequence;
  if (const DWORD error = Schedule(sequence)) return error;
  // An account joins its groups once the script has made them.
  for (const auto& [account, group] : joins_) {
    Add(u"account " + account + u" joins " + group,
        [this, account, group](Step& step) { return JoinGroup(account, group, step); });
  }

  // The record, last: written after an installation, deleted after a removal.
  if (request_.remove) {
    Add(u"the installation's record is deleted", [this](Step& step) {
      DeleteRecord(productCode_);
      step.undo = [this] { WriteRecord(productCode_, oldRecord_); };
      // The keys the installations made, deepest first, when nothing is left in them.
      step.commit = [this] {
        std::vector<std::u16string> keys = oldRecord_.keys;
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
        for (const std::u16string& k : keys) DeleteKeyIfEmpty(k);
      };
      return DWORD(ERROR_SUCCESS);
    });
  } else {
    Record now;
    now.exists = true;
    now.package = Wide(request_.package);
    for (const std::u16string& name : session_.Names()) {
      const bool request = std::find(std::begin(kRequestProperties), std::end(kRequestProperties), name) !=
                           std::end(kRequestProperties);
      if (IsPublicProperty(name) && !IsHidden(name) && !request) now.properties.emplace_back(name, Get(name));
    }
    Add(u"the installation's record is written", [this, now](Step& step) mutable {
      now.folders = oldFolders_;
      now.accounts = oldRecord_.accounts;
      now.keys = oldRecord_.keys;
      for (const std::u16string& k : keysAbsent_) {
        if (KeyExists(k) && std::find(now.keys.begin(), now.keys.end(), k) == now.keys.end()) now.keys.push_back(k);
      }
      for (const std::u16string& a : accountsMade_) {
        if (std::find(now.accounts.begin(), now.accounts.end(), a) == now.accounts.end()) now.accounts.push_back(a);
      }
      for (const std::u16string& f : foldersMade_) {
        if (std::find(now.folders.begin(), now.folders.end(), f) == now.folders.end()) now.folders.push_back(f);
      }
      const LONG error = WriteRecord(productCode_, now);
      step.undo = [this] {
        DeleteRecord(productCode_);
        if (oldRecord_.exists) WriteRecord(productCode_, oldRecord_);
      };
      return DWORD(error);
    });
  }
  for (const std::u16string& name : session_.Names()) {
    log_.Line(u"Property at the end of the first pass: " + name + u" = " +
              (IsHidden(name) ? std::u16string(kStars) : Get(name)));
  }
  return RunScript();
}

// ---- the first pass ----

DWORD Installer::Schedule(const std::vector<PackageStep>& sequence) {
  for (const PackageStep& step : sequence) {
    bool holds = false;
    if (EvaluateCondition(step.condition, Lookup(), &holds) != ERROR_SUCCESS)
      return Refuse(u"the condition of " + step.action + u" cannot be read");
    if (!holds) {
      log_.Line(u"Skipped: " + step.action + u" (" + step.condition + u")");
      continue;
    }
    const Action* action = package_.FindCustomAction(step.action);
    if (!action) {
      log_.Line(u"Scheduled: " + step.action);
      if (const DWORD error = ScheduleStandard(step.action)) return error;
      continue;
    }
    if (action->kind == Action::Kind::Set) {
      SetProperty(action->source, Format(action->target), action->action.c_str());
      continue;
    }
    if (action->run == Action::Run::Immediate) {
      const DWORD result = Call(*action, &session_);
      if (result != ERROR_SUCCESS && action->stops) {
        Message(true, u"The installation stops: " + action->action + u" answered " + Number(result) + u".");
        return ERROR_INSTALL_FAILURE;
      }
      continue;
    }
    std::u16string data = Format(action->data);
    if (action->hidden) log_.Secret(data);
    log_.Line(u"Scheduled: " + action->action + (action->run == Action::Run::Rollback ? u" (rollback)" : u"") +
              u", data " + (action->hidden ? std::u16string(kStars) : u"\"" + data + u"\""));
    Step scheduled;
    scheduled.what = action->action;
    scheduled.stops = action->stops;
    scheduled.rollback = action->run == Action::Run::Rollback;
    scheduled.secret = data;
    scheduled.run = [this, action](Step& self) { return CallDeferred(*action, self.secret); };
    MsiWipe(&data);
    script_.push_back(std::move(scheduled));
  }
  return ERROR_SUCCESS;
}

// The folders whose condition holds: their properties are set to their
// paths; with makeThem, the script makes them.
DWORD Installer::ScheduleFolders(bool makeThem) {
  for (const PackageDirectory& d : package_.directories) {
    bool holds = false;
    if (EvaluateCondition(d.condition, Lookup(), &holds) != ERROR_SUCCESS || !holds) continue;
    const std::u16string path = WithSeparator(Format(d.path));
    if (!IsAbsolutePath(path)) return Refuse(u"the folder " + d.key + u" is no absolute path: \"" + path + u"\"");
    session_.Set(d.key, path);
    foldersScheduled_.insert(d.key);
    if (makeThem) Add(u"folder " + path, [this, path, mode = d.mode](Step& step) { return MakeFolder(path, mode, step); });
  }
  return ERROR_SUCCESS;
}

DWORD Installer::ScheduleStandard(std::u16string_view action) {
  const PackagePhase phase = request_.remove ? PackagePhase::Remove : PackagePhase::Install;
  if (action == u"CreateFolders") return ScheduleFolders(true);
  if (action == u"InstallFiles" || action == u"RemoveFiles") {
    for (const PackageFile& f : package_.files) {
      if (!foldersScheduled_.count(f.directory)) {
        if (request_.remove) continue;  // never installed
        return Refuse(u"the folder of the file " + f.key + u" is not made");
      }
      const std::u16string directory = Get(f.directory);
      if (request_.remove) {
        Add(u"file removed " + directory + f.name,
            [this, path = directory + f.name](Step& step) { return TakeAwayFile(path, step); });
      } else {
        Add(u"file " + directory + f.name, [this, directory, &f](Step& step) { return PlaceFile(directory, f, step); });
      }
    }
    return ERROR_SUCCESS;
  }
  if (action == u"RemoveFolders") {
    // Deepest first: each folder the installations made, when it is empty.
    for (auto it = oldFolders_.rbegin(); it != oldFolders_.rend(); ++it) {
      Add(u"folder removed " + *it, [this, path = *it](Step& step) { return RemoveFolder(path, step); });
    }
    return ERROR_SUCCESS;
  }
  if (action == u"SelfRegModules" || action == u"SelfUnregModules") {
    const bool registering = action == u"SelfRegModules";
    for (const PackageSelfReg& s : package_.selfRegs) {
      if (registering ? !s.registerOnInstall : !s.unregisterOnRemove) continue;
      const PackageFile* file = package_.FindFile(s.file);
      if (!foldersScheduled_.count(file->directory)) continue;
      const std::u16string path = Get(file->directory) + file->name;
      Add((registering ? u"registration of " : u"unregistration of ") + path,
          [this, path, registering](Step& step) {
            const DWORD error = RegisterModule(path, registering);
            if (error == ERROR_SUCCESS) step.undo = [this, path, registering] { RegisterModule(path, !registering); };
            return error;
          },
          registering);
    }
    return ERROR_SUCCESS;
  }
  if (action == u"ExecPrograms") {
    for (const PackageExec& e : package_.execs) {
      if (e.phase != phase) continue;
      const std::u16string program = Format(e.program), arguments = Format(e.arguments),
                           rollback = Format(e.rollback);
      if (!IsAbsolutePath(program)) return Refuse(u"the program of " + e.key + u" is no absolute path");
      Add(u"program " + program + u" " + arguments, [this, program, arguments, rollback](Step& step) {
        const DWORD error = RunProgram(program, arguments);
        if (error == ERROR_SUCCESS && !rollback.empty())
          step.undo = [this, program, rollback] { RunProgram(program, rollback); };
        return error;
      });
    }
    return ERROR_SUCCESS;
  }
  if (action == u"ControlServices") {
    for (const PackageServiceControl& s : package_.serviceControls) {
      if (s.phase != phase) continue;
      Add((s.start ? u"service started " : u"service stopped ") + s.name, [this, name = s.name, start = s.start](Step& step) {
        const DWORD error = ControlOneService(name, start);
        if (error == ERROR_SUCCESS) step.undo = [this, name, start] { ControlOneService(name, !start); };
        return error;
      });
    }
    return ERROR_SUCCESS;
  }
  if (action == u"CreateAccounts") {
    for (const PackageAccount& a : package_.accounts) {
      // An account is never made without a password.
      if (Get(a.passwordProperty).empty())
        return Refuse(u"the account " + a.name + u" has no password: " + a.passwordProperty + u" is empty");
      Add(u"account " + a.name, [this, &a](Step& step) { return MakeAccount(a, step); });
      size_t start = 0;
      while (start <= a.groups.size()) {
        size_t end = a.groups.find(u';', start);
        if (end == std::u16string::npos) end = a.groups.size();
        if (end > start) joins_.emplace_back(a.name, a.groups.substr(start, end - start));
        start = end + 1;
      }
    }
    return ERROR_SUCCESS;
  }
  if (action == u"RemoveAccounts") {
    // Only the accounts an installation made, and only the package's.
    for (const PackageAccount& a : package_.accounts) {
      const bool made = std::any_of(oldRecord_.accounts.begin(), oldRecord_.accounts.end(),
                                    [&](const std::u16string& m) { return U16Upper(m) == U16Upper(a.name); });
      if (!made) continue;
      Add(u"account removed " + a.name, [this, name = a.name](Step&) { return RemoveAccount(name); });
    }
    return ERROR_SUCCESS;
  }
  return Refuse(u"the installer has no action " + std::u16string(action));
}

// ---- actions ----

HMODULE Installer::ModuleOf(const PackageBinary& binary) {
  const auto known = modules_.find(binary.name);
  if (known != modules_.end()) return known->second;
  HMODULE module = nullptr;
  Win32ModuleImage* image =
      Win32ModuleImageFromBytes(reinterpret_cast<const BYTE*>(binary.bytes.data()), binary.bytes.size());
  if (image) {
    // The digest of the sealed bytes: exactly what will load.
    uint64_t size = 0;
    const BYTE* sealed = Win32ModuleImageBytes(image, &size);
    BYTE digest[kSha256Bytes];
    if (CryptoSha256(std::string_view(reinterpret_cast<const char*>(sealed), size_t(size)), digest) &&
        std::string(reinterpret_cast<const char*>(digest), sizeof digest) == binary.sha256) {
      module = Win32LoadModuleImage(image);
    } else {
      log_.Line(u"The module " + binary.name + u" does not match its SHA-256");
    }
    Win32FreeModuleImage(image);
  }
  if (!module) log_.Line(u"The module " + binary.name + u" cannot be loaded: " + Number(GetLastError()));
  modules_[binary.name] = module;
  return module;
}

DWORD Installer::Call(const Action& action, MsiSession* session) {
  log_.Line(u"Action start: " + action.action + u" (" + action.source + u"!" + action.target + u")");
  const HMODULE module = ModuleOf(*package_.FindBinary(action.source));
  std::string entry;
  Utf16ToUtf8(action.target, &entry);
  const FARPROC proc = module ? GetProcAddress(module, entry.c_str()) : nullptr;
  if (!proc) {
    Message(true, u"The action " + action.action + u" cannot be run: its module or entry point is missing");
    return ERROR_INSTALL_FAILURE;
  }
  const MSIHANDLE mark = MsiHandleMark();
  const MSIHANDLE handle = MsiOpenSession(session);
  const DWORD result = reinterpret_cast<UINT (*)(MSIHANDLE)>(proc)(handle);
  MsiCloseSession(handle);
  const std::vector<MSIHANDLE> left = MsiCloseHandlesOpenedAfter(mark);
  if (!left.empty()) log_.Line(u"The action " + action.action + u" left " + Number(int64_t(left.size())) + u" handle(s) open");
  LearnSecrets();
  for (const MsiMessage& m : session->TakeMessages()) {
    switch (m.Kind()) {
      case INSTALLMESSAGE_ERROR:
        Message(true, m.Text(1));
        break;
      case INSTALLMESSAGE_WARNING:
        Message(false, m.Text(1));
        break;
      default: {
        std::u16string fields;
        for (size_t i = 0; i < m.fields.size(); ++i) fields += (i ? u", " : u"") + m.Text(i);
        log_.Line(u"Message " + Number(m.Kind() >> 24) + u" from " + action.action + u": {" + fields + u"}");
      }
    }
  }
  log_.Line(u"Action ended: " + action.action + u". Return value " + Number(result) + u".");
  return result;
}

DWORD Installer::CallDeferred(const Action& action, const std::u16string& data) {
  MsiSession deferred(true);
  deferred.Set(u"CustomActionData", data);
  deferred.Set(u"ProductCode", productCode_);
  return Call(action, &deferred);
}

// ---- the second pass ----

DWORD Installer::RunScript() {
  log_.Line(u"The script runs: " + Number(int64_t(script_.size())) + u" step(s)");
  const auto progress = [this](size_t done) {
    if (request_.progress) request_.progress(done, script_.size());
  };
  progress(0);
  for (size_t i = 0; i < script_.size(); ++i) {
    Step& step = script_[i];
    if (step.rollback) {
      progress(i + 1);
      continue;
    }
    const DWORD error = step.run(step);
    progress(i + 1);
    if (error == ERROR_SUCCESS) continue;
    log_.Line(u"Failed (" + Number(error) + u"): " + step.what);
    if (!step.stops) continue;
    Message(true, u"The installation failed at " + step.what + u" (" + Number(error) + u"); it is undone.");
    Undo(i);
    return ERROR_INSTALL_FAILURE;
  }
  for (Step& step : script_) {
    if (step.commit) step.commit();
  }
  log_.Line(u"The script has run.");
  return ERROR_SUCCESS;
}

// Undoes the steps before `failed`, the last first; a rollback action
// scheduled among them runs in its place.
void Installer::Undo(size_t failed) {
  for (size_t i = failed; i-- > 0;) {
    Step& step = script_[i];
    if (step.rollback) {
      log_.Line(u"Rollback: " + step.what);
      step.run(step);
    } else if (step.undo) {
      log_.Line(u"Undone: " + step.what);
      step.undo();
    }
  }
}

DWORD Installer::MakeFolder(const std::u16string& path, uint32_t mode, Step& step) {
  std::u16string current;
  std::vector<std::u16string> parts;
  SplitWindowsPath(path, &current, &parts);
  std::vector<std::string> made;
  std::vector<std::u16string> madeWindows;
  std::string native;
  DWORD error = NativeOf(current, &native);
  for (size_t i = 0; error == ERROR_SUCCESS && i < parts.size(); ++i) {
    current += parts[i] + u"\\";
    error = NativeOf(current, &native);
    if (error) break;
    struct stat st {};
    if (lstat(native.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) error = ERROR_DIRECTORY;
      continue;
    }
    if (mkdir(native.c_str(), 0755) != 0) {
      error = Win32ErrorFromErrno(errno);
      break;
    }
    made.push_back(native);
    madeWindows.push_back(current);
  }
  struct stat before {};
  if (error == ERROR_SUCCESS && stat(native.c_str(), &before) != 0) error = Win32ErrorFromErrno(errno);
  if (error == ERROR_SUCCESS && chmod(native.c_str(), mode) != 0) error = Win32ErrorFromErrno(errno);
  const mode_t oldMode = before.st_mode & 07777;
  const bool existed = made.empty();
  step.undo = [made, native, oldMode, existed] {
    if (existed) chmod(native.c_str(), oldMode);
    for (auto it = made.rbegin(); it != made.rend(); ++it) rmdir(it->c_str());
  };
  if (error == ERROR_SUCCESS) foldersMade_.insert(foldersMade_.end(), madeWindows.begin(), madeWindows.end());
  return error;
}

DWORD Installer::PlaceFile(const std::u16string& directory, const PackageFile& file, Step& step) {
  std::string target;
  if (const DWORD error = NativeOf(directory + file.name, &target)) return error;
  int fd = -1;
  const std::string fresh = UniqueBeside(DirectoryOf(target), "new", &fd);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  DWORD error = ERROR_SUCCESS;
  for (size_t put = 0; put < file.bytes.size() && error == ERROR_SUCCESS;) {
    const ssize_t n = write(fd, file.bytes.data() + put, file.bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = Win32ErrorFromErrno(errno);
    else put += size_t(n);
  }
  if (error == ERROR_SUCCESS && (fchmod(fd, file.mode) != 0 || fsync(fd) != 0)) error = Win32ErrorFromErrno(errno);
  close(fd);
  std::string backup;
  struct stat st {};
  if (error == ERROR_SUCCESS && lstat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = ERROR_ACCESS_DENIED;
    } else {
      int backupFd = -1;
      backup = UniqueBeside(DirectoryOf(target), "old", &backupFd);
      if (backupFd < 0 || rename(target.c_str(), backup.c_str()) != 0) error = Win32ErrorFromErrno(errno);
      if (backupFd >= 0) close(backupFd);
    }
  }
  if (error == ERROR_SUCCESS && rename(fresh.c_str(), target.c_str()) != 0) error = Win32ErrorFromErrno(errno);
  if (error != ERROR_SUCCESS) {
    unlink(fresh.c_str());
    if (!backup.empty()) rename(backup.c_str(), target.c_str());
    return error;
  }
  step.undo = [target, backup] {
    if (backup.empty()) unlink(target.c_str());
    else rename(backup.c_str(), target.c_str());
  };
  if (!backup.empty()) step.commit = [backup] { unlink(backup.c_str()); };
  return ERROR_SUCCESS;
}

DWORD Installer::TakeAwayFile(const std::u16string& path, Step& step) {
  std::string target;
  if (NativeOf(path, &target) != ERROR_SUCCESS) return ERROR_SUCCESS;  // its folder is gone already
  struct stat st {};
  if (lstat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return ERROR_SUCCESS;
  int fd = -1;
  const std::string backup = UniqueBeside(DirectoryOf(target), "old", &fd);
  if (fd < 0) return Win32ErrorFromErrno(errno);
  close(fd);
  if (rename(target.c_str(), backup.c_str()) != 0) {
    const DWORD error = Win32ErrorFromErrno(errno);
    unlink(backup.c_str());
    return error;
  }
  step.undo = [target, backup] { rename(backup.c_str(), target.c_str()); };
  step.commit = [backup] { unlink(backup.c_str()); };
  return ERROR_SUCCESS;
}

// A folder goes once the whole script has run, when it is empty: the
// files taken away before it leave their backups in it until then.
DWORD Installer::RemoveFolder(const std::u16string& path, Step& step) {
  std::string native;
  if (NativeOf(path, &native) != ERROR_SUCCESS) return ERROR_SUCCESS;
  step.commit = [this, native, path] {
    if (rmdir(native.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST))
      log_.Line(u"Kept, as it is not empty: " + path);
  };
  return ERROR_SUCCESS;
}

DWORD Installer::RegisterModule(const std::u16string& path, bool registering) {
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return GetLastError();
  const FARPROC proc = GetProcAddress(module, registering ? "DllRegisterServer" : "DllUnregisterServer");
  DWORD error = ERROR_PROC_NOT_FOUND;
  if (proc) {
    const HRESULT hr = reinterpret_cast<HRESULT (*)()>(proc)();
    error = hr >= 0 ? DWORD(ERROR_SUCCESS) : DWORD(hr);
  }
  FreeLibrary(module);
  return error;
}

DWORD Installer::RunProgram(const std::u16string& program, const std::u16string& arguments) {
  std::u16string commandLine = u"\"" + program + u"\"" + (arguments.empty() ? u"" : u" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return GetLastError();
  DWORD exitCode = STILL_ACTIVE;
  const DWORD waited = WaitForSingleObject(process.hProcess, kProgramTimeoutMs);
  if (waited == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) return ERROR_SERVICE_REQUEST_TIMEOUT;
  if (exitCode != 0) log_.Line(u"The program ended with " + Number(exitCode) + u": " + program);
  return exitCode == 0 ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_INSTALL_FAILURE);
}

DWORD Installer::ControlOneService(const std::u16string& name, bool start) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return GetLastError();
  SC_HANDLE service = OpenServiceW(manager, name.c_str(), SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
  DWORD error = service ? DWORD(ERROR_SUCCESS) : GetLastError();
  if (service && start) {
    if (!StartServiceW(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) error = GetLastError();
  } else if (service) {
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      if (GetLastError() != ERROR_SERVICE_NOT_ACTIVE) error = GetLastError();
    } else {
      const DWORD began = GetTickCount();
      while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
             GetTickCount() - began < kServiceStopTimeoutMs)
        Sleep(200);
      if (status.dwCurrentState != SERVICE_STOPPED) error = ERROR_SERVICE_REQUEST_TIMEOUT;
    }
  }
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return error;
}

// An account of this computer, hidden when the package says so. One that
// is there already is not the installation's: it gets the password and
// stays when the product goes.
DWORD Installer::MakeAccount(const PackageAccount& account, Step& step) {
  std::u16string password = Get(account.passwordProperty);
  USER_INFO_HOST info{};
  info.usrih_name = const_cast<LPWSTR>(account.name.c_str());
  info.usrih_password = password.data();
  info.usrih_comment = const_cast<LPWSTR>(u"");
  info.usrih_hidden = account.hidden ? TRUE : FALSE;
  DWORD error = NetUserAdd(nullptr, USER_INFO_LEVEL_HOST, reinterpret_cast<LPBYTE>(&info), nullptr);
  if (error == NERR_UserExists) {
    log_.Line(u"The account " + account.name + u" is there already: it gets the new password and is kept");
    USER_INFO_1003 change{password.data()};
    error = NetUserSetInfo(nullptr, account.name.c_str(), 1003, reinterpret_cast<LPBYTE>(&change), nullptr);
  } else if (error == NERR_Success) {
    accountsMade_.push_back(account.name);
    step.undo = [this, name = account.name] {
      NetUserDel(nullptr, name.c_str());
      accountsMade_.erase(std::remove(accountsMade_.begin(), accountsMade_.end(), name), accountsMade_.end());
    };
  }
  MsiWipe(&password);
  if (error != NERR_Success) log_.Line(u"The account " + account.name + u" cannot be made: " + Number(error));
  return error;
}

DWORD Installer::JoinGroup(const std::u16string& account, const std::u16string& group, Step& step) {
  LOCALGROUP_MEMBERS_INFO_3 member{const_cast<LPWSTR>(account.c_str())};
  const DWORD error = NetLocalGroupAddMembers(nullptr, group.c_str(), 3, reinterpret_cast<LPBYTE>(&member), 1);
  if (error == ERROR_MEMBER_IN_ALIAS) return ERROR_SUCCESS;
  if (error == NERR_Success) {
    step.undo = [account, group] {
      LOCALGROUP_MEMBERS_INFO_3 m{const_cast<LPWSTR>(account.c_str())};
      NetLocalGroupDelMembers(nullptr, group.c_str(), 3, reinterpret_cast<LPBYTE>(&m), 1);
    };
  } else {
    log_.Line(u"The account " + account + u" cannot join " + group + u": " + Number(error));
  }
  return error;
}

// A removed account cannot come back (its password is not kept), so its
// removal has nothing to undo.
DWORD Installer::RemoveAccount(const std::u16string& name) {
  const DWORD error = NetUserDel(nullptr, name.c_str());
  if (error == NERR_UserNotFound) return ERROR_SUCCESS;
  if (error != NERR_Success) log_.Line(u"The account " + name + u" cannot be removed: " + Number(error));
  return error;
}

}  // namespace

DWORD RunInstaller(const InstallRequest& request) {
  for (const PropertySetting& p : request.properties) {
    if (!IsPublicProperty(p.first)) {
      if (request.message) request.message(true, "\"" + Utf8(p.first) + "\" is no public property");
      return ERROR_INVALID_COMMAND_LINE;
    }
  }
  Package package;
  std::string why;
  DWORD error = OpenPackage(request.package, &package, &why);
  if (error) {
    if (request.message) request.message(true, "the package is refused: " + why);
    if (!request.log.empty()) {
      Log log;
      if (log.Open(request.log)) log.Line(u"The package is refused: " + Wide(why));
    }
    return error;
  }
  const Record record = ReadRecord(package.FindProperty(u"ProductCode")->value);
  if (request.remove && !record.exists) return ERROR_UNKNOWN_PRODUCT;
  auto installer = std::make_unique<Installer>(package, request);
  if (!request.log.empty() && !installer->log().Open(request.log)) {
    if (request.message) request.message(true, "the log cannot be written");
    return ERROR_INSTALL_FAILURE;
  }
  const std::time_t now = std::time(nullptr);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&now));
  installer->log().Line(Wide(std::string(request.remove ? "Removal" : "Installation") + " of " + request.package +
                             " started " + stamp + " UTC"));
  error = installer->Run(record);
  installer->log().Line(u"The run ended: " + Number(error) + u".");
  return error;
}
