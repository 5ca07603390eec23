// The reporting of a task's error records to the alert senders: each
// enabled sender of the alert dispatcher receives, under its own level
// switches, the task report (the records newest first, one line each) and
// the download report (the alert-text records, oldest first).
#pragma once

#include <exception>
#include <string>

#include "alerts/veskalert.h"
#include "platform/registry/registry.h"
#include "platform/win32/wintypes.h"
#include "storage/errors/errorstack.h"

// Where the registry names the message module.
struct MessageModuleLocator {
  HKEY root;
  const char* keyPath;
  const char* valueName;
};

// HKLM "...\EventLog\Application\Vesk Library", "EventMessageFile".
const MessageModuleLocator& EngineMessageModuleLocator();

// The event source of the system, and the engine's categories.
constexpr char kEngineEventSource[] = "Vesk Library";
constexpr WORD kCategoryUpdate = 1;
constexpr WORD kCategoryDeploy = 2;

// The record types the reporter tells apart, beyond error (1), warning (2)
// and success or information (4).
constexpr DWORD kRecordPackageMaintenance = 5;
constexpr DWORD kRecordAlertText = 6;

// The event whose text is its one insert.
constexpr DWORD EV_ALERT_TEXT = 0xc0000ff1;

namespace utillib {

// What a step of the reporter throws: an HRESULT and a copied text.
class hr_exception : public std::exception {
 public:
  hr_exception(HRESULT hr, std::string message) : hr_(hr), message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  HRESULT hr() const { return hr_; }

 private:
  HRESULT hr_;
  std::string message_;
};

}  // namespace utillib

// Composes the calling thread's records of `stack` and hands them to every
// enabled sender of the dispatcher. Never throws. A step that fails ends the
// report (alerts already handed to earlier senders stay sent) and leaves one
// error entry of the source "Vesk Library" in the event log, under the
// caller's category, and one line on standard error; its HRESULT is the
// result. Otherwise S_OK or S_FALSE.
HRESULT ReportTaskEvents(CErrorStack* stack, const MessageModuleLocator* locator, const char* application,
                         WORD category) noexcept;

// Loads the message module as a data file; *module null unless it loaded.
HRESULT LoadMessageModule(const MessageModuleLocator* locator, HMODULE* module) noexcept;
HRESULT ReadMessageModulePath(const MessageModuleLocator* locator, std::string* path);
// The text of one record, its inserts put in; the system's text of the id
// when the module has none. An insert's control characters are put in
// escaped (EscapeControls), so that no text of a record, a location from a
// parent say, can start a line of the report or steer a terminal; the
// record itself keeps them.
HRESULT FormatRecordText(const ErrorRecord* record, HMODULE module, std::string* text);
// The module's text of an id without inserts; empty when there is none.
std::string FormatEventMessage(HMODULE module, DWORD id);
HRESULT SystemMessageText(DWORD code, std::string* text);

// The task report and the download report into *report: S_OK when composed
// (the text may be empty), S_FALSE when the sender does not take it,
// E_INVALIDARG for a thread without records or a null module.
HRESULT ProcessLog(CErrorStack* stack, HMODULE module, DWORD levelMask, ErrorRecord* report) noexcept;
HRESULT ProcessPciLog(CErrorStack* stack, HMODULE module, DWORD levelMask, ErrorRecord* report) noexcept;

// One bit per level switch that is on (bEnabled is not part of it).
DWORD LevelMaskFromSettings(const BasicSettings& settings);
