// The reporter of a task's error records.
#include "engine/report/report.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/tasks/ansibstr.h"
#include "platform/com/comptr.h"
#include "platform/eventlog/eventlog.h"
#include "platform/nls/nls.h"
#include "platform/win32/libloader.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"

using utillib::hr_exception;

namespace {

constexpr HRESULT kMarkerHr = MakeHr(0xFFFFFFFFu);
constexpr DWORD kMarkerType = 0xFFFF;
constexpr DWORD kMarkerId = 0xFFFFFFFFu;
constexpr DWORD kGroupMask = 0xF00;

// The value a formatting buffer holds until the system allocated one.
char* const kNoBuffer = reinterpret_cast<char*>(uintptr_t(0xFFFFFFFFu));

// Frees a buffer that the system's message formatting allocated.
struct LocalFreeGuard {
  char* buffer = kNoBuffer;
  LocalFreeGuard() = default;
  LocalFreeGuard(const LocalFreeGuard&) = delete;
  LocalFreeGuard& operator=(const LocalFreeGuard&) = delete;
  ~LocalFreeGuard() {
    if (buffer != kNoBuffer && buffer) LocalFree(buffer);
  }
  bool Holds() const { return buffer != kNoBuffer && buffer; }
};

// Unloads a module.
struct FreeLibraryGuard {
  HMODULE module = nullptr;
  FreeLibraryGuard() = default;
  FreeLibraryGuard(const FreeLibraryGuard&) = delete;
  FreeLibraryGuard& operator=(const FreeLibraryGuard&) = delete;
  ~FreeLibraryGuard() {
    if (module) FreeLibrary(module);
  }
};

// Leaves the apartment that a successful CoInitializeEx joined.
struct CoUninitializeGuard {
  bool joined = false;
  CoUninitializeGuard() = default;
  CoUninitializeGuard(const CoUninitializeGuard&) = delete;
  CoUninitializeGuard& operator=(const CoUninitializeGuard&) = delete;
  ~CoUninitializeGuard() {
    if (joined) CoUninitialize();
  }
};

// Frees a BSTR.
struct BstrGuard {
  BSTR text = nullptr;
  explicit BstrGuard(BSTR t) : text(t) {}
  BstrGuard(const BstrGuard&) = delete;
  BstrGuard& operator=(const BstrGuard&) = delete;
  ~BstrGuard() { SysFreeString(text); }
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", unsigned(value));
  return text;
}

// A marker as the engine pushes it, or as the error stack's own PushMarker does.
bool IsMarker(const ErrorRecord& r) {
  return (uint32_t(r.hr) == uint32_t(kMarkerHr) && r.type == kMarkerType && r.messageId == kMarkerId) ||
         CErrorStack::IsMarker(r);
}

void ClearRecord(ErrorRecord* record) {
  record->hr = S_OK;
  record->type = 0;
  record->messageId = 0;
  record->inserts.clear();
}

// Whether the task report takes the record at `index` of `count`.
bool TakenByTaskReport(const ErrorRecord& r, ULONG index, ULONG count, DWORD mask) {
  switch (r.type) {
    case 4:
      return index == count - 1 || (mask & VESK_RUNTIME);
    case kRecordPackageMaintenance:
      return (mask & VESK_PACKAGE_MAINTENANCE) != 0;
    case kRecordAlertText:
      return false;
    default:
      return true;
  }
}

// The one entry that tells of a report that could not be delivered. On
// purpose, a report that fails leaves this trace (and a line on standard
// error) instead of vanishing without a word.
void LogUndelivered(const std::string& failure, HRESULT hr, WORD category) {
  std::string text = failure;
  text += " (0x";
  text += Hex(uint32_t(hr));
  text += "); the task report was not delivered.";
  std::fprintf(stderr, "%s: %s\n", kEngineEventSource, text.c_str());
  HANDLE source = RegisterEventSourceA(nullptr, kEngineEventSource);
  if (!source) return;
  LPCSTR strings[] = {text.c_str()};
  ReportEventA(source, EVENTLOG_ERROR_TYPE, category, EV_ALERT_TEXT, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

// Runs a step so that no exception leaves it: a thrown step gives its
// HRESULT, anything else E_UNEXPECTED.
template <typename F>
HRESULT CatchSteps(F&& body) noexcept {
  try {
    return body();
  } catch (const hr_exception& e) {
    return e.hr();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

void ThrowIfFailed(HRESULT hr, const char* failure) {
  if (FAILED(hr)) throw hr_exception(hr, failure);
}

HRESULT Report(CErrorStack* stack, const MessageModuleLocator* locator, const char* application, WORD category) {
  FreeLibraryGuard module;
  ThrowIfFailed(LoadMessageModule(locator, &module.module), "Could not locate the message module");

  CoUninitializeGuard apartment;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ThrowIfFailed(hr, "CoInitialise failed.");
  apartment.joined = true;

  ComPtr<IVeskAlerter> alerter;
  hr = CoCreateInstance(CLSID_VeskAlerter, nullptr, CLSCTX_ALL, IID_IVeskAlerter, alerter.PutVoid());
  ThrowIfFailed(hr, "CoCreateInstance of VeskAlerter failed.");
  if (!alerter) throw hr_exception(E_POINTER, "CoCreateInstance of VeskAlerter failed.");

  LONG count = -1;
  hr = alerter->Count(&count);
  ThrowIfFailed(hr, "IVeskAlerter::GetCount failed.");

  const BstrGuard applicationText(AnsiToBstr(application ? application : ""));
  for (LONG index = 1; index <= count; ++index) {
    ComPtr<IVeskAlertSender> sender;
    hr = alerter->Item(index, sender.Put());
    ThrowIfFailed(hr, "IVeskAlerter::GetItem failed.");
    if (!sender) throw hr_exception(E_POINTER, "IVeskAlerter::GetItem failed.");
    BasicSettings switches{};
    hr = sender->Settings(&switches);
    ThrowIfFailed(hr, "get_Settings failed");
    if (!switches.bEnabled) continue;
    const DWORD mask = LevelMaskFromSettings(switches);

    ErrorRecord taskReport;
    hr = ProcessLog(stack, module.module, mask, &taskReport);
    ThrowIfFailed(hr, "ProcessLog failed");
    if (hr == S_OK && !taskReport.inserts.empty() && !taskReport.inserts[0].empty()) {
      const BstrGuard text(AnsiToBstr(taskReport.inserts[0]));
      sender->SendAlert(text.text, LONG(taskReport.type), category, applicationText.text);
    }

    ErrorRecord downloadReport;
    hr = ProcessPciLog(stack, module.module, mask, &downloadReport);
    ThrowIfFailed(hr, "ProcessPciLog failed");
    if (hr == S_OK && !downloadReport.inserts.empty() && !downloadReport.inserts[0].empty()) {
      const BstrGuard text(AnsiToBstr(downloadReport.inserts[0]));
      sender->SendAlert(text.text, VESK_DOWNLOAD_INFO, category, applicationText.text);
    }
  }
  return hr == S_FALSE ? S_FALSE : S_OK;
}

}  // namespace

const MessageModuleLocator& EngineMessageModuleLocator() {
  static const MessageModuleLocator locator{
      HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesk Library",
      "EventMessageFile"};
  return locator;
}

HRESULT ReportTaskEvents(CErrorStack* stack, const MessageModuleLocator* locator, const char* application,
                         WORD category) noexcept {
  try {
    return Report(stack, locator, application, category);
  } catch (const hr_exception& e) {
    try {
      LogUndelivered(e.what(), e.hr(), category);
    } catch (...) {
    }
    return e.hr();
  } catch (...) {
    try {
      LogUndelivered("An unexpected exception ended the report", E_UNEXPECTED, category);
    } catch (...) {
    }
    return E_UNEXPECTED;
  }
}

HRESULT ReadMessageModulePath(const MessageModuleLocator* locator, std::string* path) {
  if (!path) return E_POINTER;
  path->clear();
  if (!locator || !locator->keyPath || !locator->valueName) return E_INVALIDARG;
  HKEY key = nullptr;
  LONG error = RegOpenKeyExA(locator->root, locator->keyPath, 0, KEY_QUERY_VALUE, &key);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(error));
  DWORD size = 0;
  error = RegQueryValueExA(key, locator->valueName, nullptr, nullptr, nullptr, &size);
  if (error == ERROR_SUCCESS) {
    std::vector<char> buffer(size_t(size) + 1, '\0');
    error = RegQueryValueExA(key, locator->valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                             &size);
    if (error == ERROR_SUCCESS) path->assign(buffer.data());  // up to the first zero byte
  }
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(DWORD(error));
}

HRESULT LoadMessageModule(const MessageModuleLocator* locator, HMODULE* module) noexcept {
  if (!module) return E_POINTER;
  *module = nullptr;
  return CatchSteps([&] {
    std::string path;
    const HRESULT hr = ReadMessageModulePath(locator, &path);
    if (FAILED(hr)) throw hr_exception(hr, "Could not obtain the message module path");
    *module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!*module) {
      const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
      if (FAILED(error)) {
        std::string failure = "Could not obtain module handle for '";
        failure += path;
        failure += '\'';
        throw hr_exception(error, std::move(failure));
      }
    }
    return S_OK;
  });
}

HRESULT SystemMessageText(DWORD code, std::string* text) {
  if (!text) return E_POINTER;
  LocalFreeGuard buffer;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                 reinterpret_cast<LPSTR>(&buffer.buffer), 0, nullptr);
  if (n == 0 || !buffer.Holds()) return HRESULT_FROM_WIN32(GetLastError());
  text->assign(buffer.buffer, n);
  return S_OK;
}

HRESULT FormatRecordText(const ErrorRecord* record, HMODULE module, std::string* text) {
  if (!text) return E_POINTER;
  text->clear();
  if (!record) return E_INVALIDARG;
  // The inserts, ended by a null pointer: nothing past them is read, and a
  // message that names more shows the escape as it stands.
  std::vector<std::string> shown;
  shown.reserve(record->inserts.size());
  for (const std::string& insert : record->inserts) shown.push_back(EscapeControls(insert, false, false));
  std::vector<const char*> arguments;
  for (const std::string& insert : shown) arguments.push_back(insert.c_str());
  arguments.push_back(nullptr);
  LocalFreeGuard buffer;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_ARGUMENT_ARRAY,
      module, record->messageId, 0, reinterpret_cast<LPSTR>(&buffer.buffer), 0,
      record->inserts.empty() ? nullptr : reinterpret_cast<va_list*>(const_cast<char**>(arguments.data())));
  if (n != 0 && buffer.Holds()) {
    text->assign(buffer.buffer, n);
    return S_OK;
  }
  const HRESULT first = HRESULT_FROM_WIN32(GetLastError());
  std::string system;
  if (SUCCEEDED(SystemMessageText(record->messageId, &system))) {
    *text = std::move(system);
    return S_OK;
  }
  return first;
}

std::string FormatEventMessage(HMODULE module, DWORD id) {
  LocalFreeGuard buffer;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE, module, id, 0,
                                 reinterpret_cast<LPSTR>(&buffer.buffer), 0, nullptr);
  if (n == 0 || !buffer.Holds()) return {};
  return std::string(buffer.buffer, n);
}

DWORD LevelMaskFromSettings(const BasicSettings& s) {
  DWORD mask = 0;
  if (s.bErrors) mask |= VESK_ERROR;
  if (s.bWarnings) mask |= VESK_WARNING;
  if (s.bInfo) mask |= VESK_INFO;
  if (s.bRuntime) mask |= VESK_RUNTIME;
  if (s.bPackageMaintenance) mask |= VESK_PACKAGE_MAINTENANCE;
  if (s.bDownloadInfo) mask |= VESK_DOWNLOAD_INFO;
  return mask;
}

HRESULT ProcessLog(CErrorStack* stack, HMODULE module, DWORD mask, ErrorRecord* report) noexcept {
  return CatchSteps([&] {
    if (!stack || !module || !report || stack->GetCount() == 0) return E_INVALIDARG;
    ClearRecord(report);
    const ULONG count = stack->GetCount();
    const ErrorRecord& final = stack->GetAt(count - 1);
    const DWORD gate = final.type == 1 ? VESK_ERROR : final.type == 2 ? VESK_WARNING : final.type == 4 ? VESK_INFO : 0;
    if (gate && !(mask & gate)) return S_FALSE;
    std::string composed;
    for (ULONG index = count; index-- > 0;) {
      const ErrorRecord& r = stack->GetAt(index);
      if (IsMarker(r) || !TakenByTaskReport(r, index, count, mask)) continue;
      std::string line;
      const HRESULT hr = FormatRecordText(&r, module, &line);
      if (SUCCEEDED(hr)) {
        composed += line;
        if (FAILED(r.hr)) {
          composed += ' ';
          composed += FormatEventMessage(module, r.messageId & kGroupMask);
          composed += " 0x";
          composed += Hex(uint32_t(r.hr));
        }
      } else {
        composed += "Message 0x";
        composed += Hex(r.messageId);
        composed += ", code 0x";
        composed += Hex(uint32_t(hr));
        composed += ' ';
      }
      composed += '\n';
    }
    report->hr = final.hr;
    report->type = final.type;
    report->messageId = EV_ALERT_TEXT;
    report->inserts.push_back(std::move(composed));
    return S_OK;
  });
}

HRESULT ProcessPciLog(CErrorStack* stack, HMODULE module, DWORD mask, ErrorRecord* report) noexcept {
  return CatchSteps([&] {
    if (!stack || !module || !report || stack->GetCount() == 0) return E_INVALIDARG;
    ClearRecord(report);
    if (!(mask & VESK_DOWNLOAD_INFO)) return S_FALSE;
    std::string composed;
    const ULONG count = stack->GetCount();
    for (ULONG index = 0; index < count; ++index) {
      const ErrorRecord& r = stack->GetAt(index);
      if (IsMarker(r) || r.type != kRecordAlertText) continue;
      std::string line;
      if (FAILED(FormatRecordText(&r, module, &line))) continue;
      composed += line;
      composed += '\n';
    }
    if (!composed.empty()) {
      report->type = VESK_DOWNLOAD_INFO;
      report->messageId = EV_ALERT_TEXT;
      report->inserts.push_back(std::move(composed));
    }
    return S_OK;
  });
}
