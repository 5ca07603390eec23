// Message boxes and the prompt hooks, the clock, the user's locale and the
// wait cursor.
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/ui/internal.h"
#include "platform/ui/services.h"
#include "platform/win32/misc.h"
#include "platform/win32/timeapi.h"

using namespace ui_internal;

namespace {

// ---- Message boxes ---------------------------------------------------------

// The buttons a request shows, with their answers, in order.
std::vector<std::pair<std::u16string, int>> ButtonsOf(const MessageBoxRequest& request) {
  std::vector<std::pair<std::u16string, int>> buttons;
  if (!request.buttons.empty()) {
    const int answers[] = {IDYES, IDNO, IDCANCEL};
    for (size_t i = 0; i < request.buttons.size() && i < 3; ++i) buttons.emplace_back(request.buttons[i], answers[i]);
    return buttons;
  }
  switch (request.type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{u"OK", IDOK}, {u"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{u"&Abort", IDABORT}, {u"&Retry", IDRETRY}, {u"&Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{u"&Yes", IDYES}, {u"&No", IDNO}, {u"Cancel", IDCANCEL}};
    case MB_YESNO: return {{u"&Yes", IDYES}, {u"&No", IDNO}};
    case MB_RETRYCANCEL: return {{u"&Retry", IDRETRY}, {u"Cancel", IDCANCEL}};
    default: return {{u"OK", IDOK}};
  }
}

// The answer a word names, among the buttons a request has; else its first.
int AnswerNamed(const MessageBoxRequest& request, const std::string& word) {
  const auto buttons = ButtonsOf(request);
  int wanted = IDOK;
  if (word == "yes") wanted = IDYES;
  else if (word == "no") wanted = IDNO;
  else if (word == "cancel") wanted = IDCANCEL;
  for (const auto& [label, answer] : buttons) {
    if (answer == wanted) return answer;
  }
  if (wanted == IDCANCEL) {
    for (const auto& [label, answer] : buttons) {
      if (answer == IDNO) return answer;
    }
  }
  return buttons.front().second;
}

void WriteToStandardError(const MessageBoxRequest& request) {
  std::fprintf(stderr, "message box: %s: %s\n", Utf16ToUtf8Replacing(request.caption).c_str(),
               Utf16ToUtf8Replacing(request.text).c_str());
  std::fflush(stderr);
}

// For runs without a person: TARNHOLD_MESSAGE_ANSWER names the answer.
class AnsweringService final : public MessageBoxService {
 public:
  explicit AnsweringService(std::string word) : word_(std::move(word)) {}
  int Show(const MessageBoxRequest& request) override {
    WriteToStandardError(request);
    return AnswerNamed(request, word_);
  }

 private:
  std::string word_;
};

// The box the window service shows now, with its buttons' answers.
QPointer<QMessageBox> g_openBox;
std::map<QAbstractButton*, int>* g_openAnswers = nullptr;

class WindowService final : public MessageBoxService {
 public:
  int Show(const MessageBoxRequest& request) override {
    if (!ApplicationStarted()) {
      WriteToStandardError(request);
      return ButtonsOf(request).front().second;
    }
    QMessageBox box(WidgetOf(request.owner));
    if (!request.owner) SetLastError(NO_ERROR);
    box.setWindowTitle(ToQString(request.caption));
    box.setText(ToQString(request.text));
    box.setTextFormat(Qt::PlainText);
    switch (request.type & MB_ICONMASK) {
      case MB_ICONHAND: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONASTERISK: box.setIcon(QMessageBox::Information); break;
      default: box.setIcon(QMessageBox::NoIcon);
    }
    std::map<QAbstractButton*, int> answers;
    const auto buttons = ButtonsOf(request);
    const size_t defaultButton = (request.type & MB_DEFMASK) >> 8;
    for (size_t i = 0; i < buttons.size(); ++i) {
      const int answer = buttons[i].second;
      const auto role = answer == IDCANCEL ? QMessageBox::RejectRole
                        : (answer == IDNO || answer == IDIGNORE) ? QMessageBox::NoRole
                                                                 : QMessageBox::AcceptRole;
      QPushButton* button = box.addButton(ToQString(buttons[i].first), role);
      answers[button] = answer;
      if (i == defaultButton) box.setDefaultButton(button);
    }
    g_openBox = &box;
    g_openAnswers = &answers;
    box.exec();
    g_openBox = nullptr;
    g_openAnswers = nullptr;
    const auto it = answers.find(box.clickedButton());
    if (it != answers.end()) return it->second;
    // Escape or the close box: Cancel where there is one.
    for (const auto& [label, answer] : buttons) {
      if (answer == IDCANCEL) return answer;
    }
    return buttons.front().second;
  }
};

std::mutex g_lock;
MessageBoxService* g_service = nullptr;

MessageBoxService* Service() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_service) return g_service;
  static WindowService windows;
  static AnsweringService* answering = [] {
    const char* word = std::getenv("TARNHOLD_MESSAGE_ANSWER");
    return word && *word ? new AnsweringService(word) : nullptr;
  }();
  return answering ? static_cast<MessageBoxService*>(answering) : &windows;
}

// ---- Prompt hooks ------------------------------------------------------------

struct Hook {
  PromptHookProc procedure;
  DWORD thread;
};
std::mutex g_hookLock;
std::map<DWORD, std::vector<Hook*>>& Hooks() {
  static auto* hooks = new std::map<DWORD, std::vector<Hook*>>;
  return *hooks;
}

// The hook set before `hook` on its thread, or the newest one for null.
Hook* Older(DWORD thread, const Hook* hook) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  const auto it = Hooks().find(thread);
  if (it == Hooks().end() || it->second.empty()) return nullptr;
  const std::vector<Hook*>& list = it->second;
  if (!hook) return list.back();
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == hook) return i > 0 ? list[i - 1] : nullptr;
  }
  return nullptr;
}

// ---- The clock, the locale, the wait cursor ------------------------------------

ClockService* g_clock = nullptr;

struct LocaleRow {
  const char* language;
  const char* country;  // null: the language's default
  LCID lcid;
  const char16_t* shortDate;
};
const LocaleRow kLocales[] = {
    {"en", "US", 0x0409, u"M/d/yyyy"},   {"en", "GB", 0x0809, u"dd/MM/yyyy"}, {"en", "AU", 0x0C09, u"d/MM/yyyy"},
    {"en", "CA", 0x1009, u"dd/MM/yyyy"}, {"en", "IE", 0x1809, u"dd/MM/yyyy"}, {"en", nullptr, 0x0409, u"M/d/yyyy"},
    {"de", "DE", 0x0407, u"dd.MM.yyyy"}, {"de", "AT", 0x0C07, u"dd.MM.yyyy"}, {"de", "CH", 0x0807, u"dd.MM.yyyy"},
    {"de", nullptr, 0x0407, u"dd.MM.yyyy"}, {"fr", "FR", 0x040C, u"dd/MM/yyyy"}, {"fr", "CA", 0x0C0C, u"yyyy-MM-dd"},
    {"fr", nullptr, 0x040C, u"dd/MM/yyyy"}, {"it", nullptr, 0x0410, u"dd/MM/yyyy"},
    {"es", nullptr, 0x0C0A, u"dd/MM/yyyy"}, {"nl", nullptr, 0x0413, u"d-M-yyyy"},
    {"sv", nullptr, 0x041D, u"yyyy-MM-dd"}, {"pt", "BR", 0x0416, u"dd/MM/yyyy"},
    {"pt", nullptr, 0x0816, u"dd/MM/yyyy"}, {"ru", nullptr, 0x0419, u"dd.MM.yyyy"},
    {"pl", nullptr, 0x0415, u"dd.MM.yyyy"}, {"ja", nullptr, 0x0411, u"yyyy/MM/dd"},
    {"zh", nullptr, 0x0804, u"yyyy/M/d"}, {"ko", nullptr, 0x0412, u"yyyy-MM-dd"},
};

std::mutex g_localeLock;
UiLocale* g_locale = nullptr;

UiLocale CurrentLocale() {
  std::lock_guard<std::mutex> guard(g_localeLock);
  if (g_locale) return *g_locale;
  return UiLocaleFromEnvironment();
}

WaitCursorService* g_waitService = nullptr;
int g_waitDepth = 0;

class QtWaitCursor final : public WaitCursorService {
 public:
  void Show(bool waiting) override {
    if (!ApplicationStarted()) return;
    if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
  }
};

const char16_t* const kDayNames[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                                     u"Saturday"};
const char16_t* const kMonthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};

std::u16string Digits(unsigned value, size_t width) {
  std::u16string out;
  do {
    out.insert(out.begin(), char16_t(u'0' + value % 10));
    value /= 10;
  } while (value);
  while (out.size() < width) out.insert(out.begin(), u'0');
  return out;
}

// The number of units with their NUL as the W calls answer them.
int Answer(const std::u16string& text, LPWSTR buffer, int size) {
  const int needed = int(text.size()) + 1;
  if (size == 0) return needed;
  if (!buffer || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), size_t(needed) * sizeof(char16_t));
  return needed;
}

bool IsUserLocale(LCID locale) {
  return locale == LOCALE_USER_DEFAULT || locale == 0x800 || locale == 0 || locale == CurrentLocale().lcid;
}

}  // namespace

// ---- Message boxes -------------------------------------------------------------

MessageBoxService* UiSetMessageBoxService(MessageBoxService* service) {
  std::lock_guard<std::mutex> guard(g_lock);
  MessageBoxService* previous = g_service;
  g_service = service;
  return previous;
}

int UiShowMessageBox(const MessageBoxRequest& request) {
  if (request.owner && !IsWindow(request.owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (Hook* newest = Older(GetCurrentThreadId(), nullptr)) {
    int answer = 0;
    if (newest->procedure(HCBT_ACTIVATE, &request, &answer) && answer) return answer;
  }
  return Service()->Show(request);
}

HWND UiOpenMessageBox() { return g_openBox ? HandleForWidget(g_openBox.data()) : nullptr; }

bool UiAnswerMessageBox(int answer) {
  if (!g_openBox || !g_openAnswers) return false;
  for (const auto& [button, value] : *g_openAnswers) {
    if (value == answer) {
      button->click();
      return true;
    }
  }
  return false;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxRequest request;
  request.owner = owner;
  request.text = text ? text : u"";
  request.caption = caption ? caption : u"Error";
  request.type = type;
  return UiShowMessageBox(request);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  MessageBoxRequest request;
  request.owner = owner;
  request.text = AnsiToWide(text);
  request.caption = caption ? AnsiToWide(caption) : u"Error";
  request.type = type;
  return UiShowMessageBox(request);
}

int UiMessageBoxId(HWND owner, HINSTANCE module, UINT textId, UINT captionId, UINT type,
                   const std::vector<UiInsert>& inserts) {
  MessageBoxRequest request;
  request.owner = owner;
  request.textId = textId;
  request.type = type;
  if (!UiFormatString(module, textId, inserts, &request.text)) request.text = UiLoadString(module, textId);
  if (captionId) request.caption = UiLoadString(module, captionId);
  return UiShowMessageBox(request);
}

int UiMessageBoxCustom(HWND owner, const std::u16string& text, const std::u16string& caption, UINT icon,
                       const std::vector<std::u16string>& buttons) {
  if (buttons.empty() || buttons.size() > 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  MessageBoxRequest request;
  request.owner = owner;
  request.text = text;
  request.caption = caption;
  request.type = icon & MB_ICONMASK;
  request.buttons = buttons;
  return UiShowMessageBox(request);
}

// ---- Prompt hooks ----------------------------------------------------------------

HHOOK SetPromptHook(PromptHookProc procedure, DWORD threadId) {
  if (!procedure || !threadId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* hook = new Hook{procedure, threadId};
  std::lock_guard<std::mutex> guard(g_hookLock);
  Hooks()[threadId].push_back(hook);
  return reinterpret_cast<HHOOK>(hook);
}

BOOL UnhookPrompt(HHOOK handle) {
  auto* hook = reinterpret_cast<Hook*>(handle);
  std::lock_guard<std::mutex> guard(g_hookLock);
  for (auto& [thread, list] : Hooks()) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == hook) {
        list.erase(it);
        delete hook;
        return TRUE;
      }
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

LRESULT CallNextPromptHook(HHOOK handle, int code, const MessageBoxRequest* prompt, int* answer) {
  const auto* hook = reinterpret_cast<const Hook*>(handle);
  DWORD thread = 0;
  {
    std::lock_guard<std::mutex> guard(g_hookLock);
    for (const auto& [t, list] : Hooks()) {
      for (const Hook* h : list) {
        if (h == hook) thread = t;
      }
    }
  }
  if (!thread) return 0;
  Hook* next = Older(thread, hook);
  return next ? next->procedure(code, prompt, answer) : 0;
}

size_t UiPromptHookCount(DWORD threadId) {
  std::lock_guard<std::mutex> guard(g_hookLock);
  const auto it = Hooks().find(threadId);
  return it == Hooks().end() ? 0 : it->second.size();
}

// ---- The clock -----------------------------------------------------------------------

ClockService* UiSetClock(ClockService* clock) {
  std::lock_guard<std::mutex> guard(g_lock);
  ClockService* previous = g_clock;
  g_clock = clock;
  return previous;
}

void UiGetSystemTimeAsFileTime(FILETIME* utc) {
  ClockService* clock = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    clock = g_clock;
  }
  if (clock) clock->Now(utc);
  else GetSystemTimeAsFileTime(utc);
}

void GetLocalTime(SYSTEMTIME* local) {
  FILETIME utc{}, here{};
  UiGetSystemTimeAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &here)) here = utc;
  FileTimeToSystemTime(&here, local);
}

// ---- The user's locale ---------------------------------------------------------------

UiLocale UiLocaleFromEnvironment() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  // language[_COUNTRY][.codeset][@modifier]
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  const size_t bar = name.find('_');
  const std::string language = name.substr(0, bar);
  const std::string country = bar == std::string::npos ? std::string() : name.substr(bar + 1);
  UiLocale locale;
  for (const LocaleRow& row : kLocales) {
    if (language != row.language) continue;
    if (row.country && country != row.country) continue;
    locale.lcid = row.lcid;
    locale.shortDate = row.shortDate;
    return locale;
  }
  return locale;
}

void UiSetLocale(const UiLocale* locale) {
  std::lock_guard<std::mutex> guard(g_localeLock);
  delete g_locale;
  g_locale = locale ? new UiLocale(*locale) : nullptr;
}

LCID GetUserDefaultLCID() { return CurrentLocale().lcid; }
LANGID GetUserDefaultLangID() { return LANGID(CurrentLocale().lcid & 0xFFFF); }

int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR buffer, int size) {
  if ((type & 0xFFFF) != LOCALE_SSHORTDATE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (!IsUserLocale(locale) || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Answer(CurrentLocale().shortDate, buffer, size);
}

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR picture, LPWSTR buffer, int size) {
  if (!IsUserLocale(locale) || size < 0 || (picture && flags)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SYSTEMTIME now{};
  if (!date) {
    GetLocalTime(&now);
    date = &now;
  }
  if (date->wMonth < 1 || date->wMonth > 12 || date->wDayOfWeek > 6) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string pattern = picture ? std::u16string(picture) : CurrentLocale().shortDate;
  std::u16string out;
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      const size_t close = pattern.find(u'\'', i + 1);
      if (close == i + 1) out.push_back(u'\'');  // '' is a quote
      else out.append(pattern, i + 1, (close == std::u16string::npos ? pattern.size() : close) - i - 1);
      i = close == std::u16string::npos ? pattern.size() : close + 1;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    if (c == u'd') {
      if (run >= 4) out += kDayNames[date->wDayOfWeek];
      else if (run == 3) out += std::u16string(kDayNames[date->wDayOfWeek]).substr(0, 3);
      else out += Digits(date->wDay, run);
    } else if (c == u'M') {
      if (run >= 4) out += kMonthNames[date->wMonth - 1];
      else if (run == 3) out += std::u16string(kMonthNames[date->wMonth - 1]).substr(0, 3);
      else out += Digits(date->wMonth, run);
    } else if (c == u'y') {
      if (run <= 2) out += Digits(date->wYear % 100, run == 1 ? 1 : 2);
      else out += Digits(date->wYear, 4);
    } else {
      out.append(run, c);
    }
    i += run;
  }
  return Answer(out, buffer, size);
}

// ---- The wait cursor -------------------------------------------------------------------

WaitCursorService* UiSetWaitCursorService(WaitCursorService* service) {
  std::lock_guard<std::mutex> guard(g_lock);
  WaitCursorService* previous = g_waitService;
  g_waitService = service;
  return previous;
}

void UiBeginWaitCursor() {
  WaitCursorService* service = nullptr;
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    first = g_waitDepth++ == 0;
    service = g_waitService;
  }
  static QtWaitCursor qt;
  if (first) (service ? service : &qt)->Show(true);
}

void UiEndWaitCursor() {
  WaitCursorService* service = nullptr;
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_waitDepth == 0) return;
    last = --g_waitDepth == 0;
    service = g_waitService;
  }
  static QtWaitCursor qt;
  if (last) (service ? service : &qt)->Show(false);
}

bool UiIsWaitCursorShown() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_waitDepth > 0;
}
