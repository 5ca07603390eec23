// The services of the user-interface layer that tests replace: message
// boxes (with the prompt hooks that may answer one), the clock, the user's
// locale and the wait cursor.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/resources.h"

// ---- Message boxes -------------------------------------------------------

// One message box as the service receives it.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string caption;
  std::u16string text;
  UINT type = MB_OK;  // buttons | icon | default button
  // The string table id of the text when it came from one (UiMessageBoxId),
  // else 0.
  UINT textId = 0;
  // Custom buttons: their labels, answering IDYES, IDNO and IDCANCEL in this
  // order; empty for the buttons of `type`.
  std::vector<std::u16string> buttons;
};

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // The answer: IDOK, IDCANCEL, IDYES, IDNO, ...
  virtual int Show(const MessageBoxRequest& request) = 0;
};

// Installs a service in place of the layer's windows (null puts them back)
// and answers the one it replaces.
UIAPI MessageBoxService* UiSetMessageBoxService(MessageBoxService* service);

// A message box owned by `owner`. The prompt hooks of the calling thread
// see it first; when one answers, nothing is shown. 0 with
// ERROR_INVALID_WINDOW_HANDLE for a stale owner.
WINUSERAPI int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
WINUSERAPI int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The text and caption by string id of a module, the text formatted with
// its inserts (UiFormatString). A caption id of 0 is no caption.
UIAPI int UiMessageBoxId(HWND owner, HINSTANCE module, UINT textId, UINT captionId, UINT type,
                         const std::vector<UiInsert>& inserts = {});
// Custom buttons (one to three) answering IDYES, IDNO and IDCANCEL; `icon`
// is an MB_ICON value.
UIAPI int UiMessageBoxCustom(HWND owner, const std::u16string& text, const std::u16string& caption, UINT icon,
                             const std::vector<std::u16string>& buttons);
// Any message box request, through the hooks and the service.
UIAPI int UiShowMessageBox(const MessageBoxRequest& request);
// For tests and scripted runs: the layer's own message box window that is
// open now, or null; and its answer as if a person gave it (false when no
// box is open or the box has no such button).
UIAPI HWND UiOpenMessageBox();
UIAPI bool UiAnswerMessageBox(int answer);

// ---- Prompt hooks ----------------------------------------------------------
//
// A hook sees every message box of its thread when it is about to come up
// (code HCBT_ACTIVATE) and may answer it in place of the user: it sets
// *answer and returns non-zero; the box is then never shown. A hook that
// does not answer passes the box on with CallNextPromptHook. The newest hook
// of a thread is asked first.
constexpr int HCBT_ACTIVATE = 5;
using PromptHookProc = LRESULT (*)(int code, const MessageBoxRequest* prompt, int* answer);
// Null with ERROR_INVALID_PARAMETER for a null procedure or thread id 0.
UIAPI HHOOK SetPromptHook(PromptHookProc procedure, DWORD threadId);
// FALSE with ERROR_INVALID_PARAMETER for a hook that is not set.
UIAPI BOOL UnhookPrompt(HHOOK hook);
// The next hook's answer, or 0 when `hook` is the last of its thread.
UIAPI LRESULT CallNextPromptHook(HHOOK hook, int code, const MessageBoxRequest* prompt, int* answer);
// The number of hooks set on a thread.
UIAPI size_t UiPromptHookCount(DWORD threadId);

// ---- The clock -------------------------------------------------------------

class ClockService {
 public:
  virtual ~ClockService() = default;
  virtual void Now(FILETIME* utc) = 0;
};
// Null puts the system's clock back; answers the one it replaces.
UIAPI ClockService* UiSetClock(ClockService* clock);
// The time now (UTC), from the clock.
UIAPI void UiGetSystemTimeAsFileTime(FILETIME* utc);
// The time now in the local time zone, from the clock.
UIAPI void GetLocalTime(SYSTEMTIME* local);

// ---- The user's locale -------------------------------------------------------

struct UiLocale {
  LCID lcid = 0x0409;
  std::u16string shortDate = u"M/d/yyyy";  // the short date picture
};
// The locale the layer reads from the environment: the first of LC_ALL,
// LC_TIME and LANG that is set ("de_DE.UTF-8"), mapped to the platform's
// locale id and its short date picture; English (United States) for "C",
// "POSIX", nothing or a locale the table lacks.
UIAPI UiLocale UiLocaleFromEnvironment();
// Replaces the user's locale (null: the environment's again).
UIAPI void UiSetLocale(const UiLocale* locale);
WINUSERAPI LCID GetUserDefaultLCID();
WINUSERAPI LANGID GetUserDefaultLangID();

constexpr DWORD LOCALE_SSHORTDATE = 0x1F;
constexpr DWORD LOCALE_USER_DEFAULT = 0x400;
constexpr DWORD DATE_SHORTDATE = 0x1;
// The user's short date picture for LOCALE_SSHORTDATE (of the user's locale
// or LOCALE_USER_DEFAULT); the length with its NUL, or 0 with
// ERROR_INVALID_FLAGS for another item, ERROR_INVALID_PARAMETER for another
// locale, ERROR_INSUFFICIENT_BUFFER. Size 0 asks for the length.
WINUSERAPI int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR buffer, int size);
// A date in a picture (null: the user's short date with DATE_SHORTDATE):
// d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy, and text in single
// quotes; English day and month names. The length with its NUL, as above.
WINUSERAPI int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR buffer,
                              int size);

// ---- The wait cursor -----------------------------------------------------------

class WaitCursorService {
 public:
  virtual ~WaitCursorService() = default;
  virtual void Show(bool waiting) = 0;
};
UIAPI WaitCursorService* UiSetWaitCursorService(WaitCursorService* service);
// Nested: the cursor waits from the first begin to the last end.
UIAPI void UiBeginWaitCursor();
UIAPI void UiEndWaitCursor();
UIAPI bool UiIsWaitCursorShown();
