// The application, its event loop and thread, pictures of windows, and the
// table of hosted widgets.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/internal.h"
#include "platform/ui/qtbridge.h"
#include "platform/ui/services.h"

using namespace ui_internal;

namespace {

QApplication* g_application = nullptr;
// QApplication keeps these for its life.
int g_argc = 1;
char g_program[] = "tarnhold";
char* g_argv[] = {g_program, nullptr};

struct HostedClass {
  HostedWidgetFactory factory;
  void* context;
};
std::mutex g_lock;
std::map<std::u16string, HostedClass>& HostedClasses() {
  static auto* classes = new std::map<std::u16string, HostedClass>;
  return *classes;
}
struct Advice {
  HWND widget;
  HostedWidgetSink* sink;
};
std::map<DWORD, Advice>& Advices() {
  static auto* advices = new std::map<DWORD, Advice>;
  return *advices;
}
DWORD g_nextCookie = 1;

std::u16string Folded(const std::u16string& progId) { return U16Lower(progId); }

}  // namespace

namespace ui_internal {
bool ApplicationStarted() { return g_application != nullptr || QApplication::instance() != nullptr; }
}  // namespace ui_internal

void UiInitApplication(int* argc, char** argv) {
  if (ApplicationStarted()) return;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  if (argc && argv && *argc > 0) {
    g_application = new QApplication(*argc, argv);
  } else {
    g_application = new QApplication(g_argc, g_argv);
  }
  QApplication::setFont(DialogFont(8));
  QApplication::setQuitOnLastWindowClosed(false);
}

bool UiApplicationStarted() { return ApplicationStarted(); }

int UiRunEventLoop() { return ApplicationStarted() ? QApplication::exec() : -1; }

void UiQuit(int code) {
  if (ApplicationStarted()) QApplication::exit(code);
}

void UiProcessEvents(int milliseconds) {
  if (!ApplicationStarted()) return;
  QElapsedTimer timer;
  timer.start();
  do {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::sendPostedEvents(nullptr, 0);
    // Windows closed by a program are deleted here too.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (milliseconds > 0) QThread::msleep(1);
  } while (timer.elapsed() < milliseconds);
}

bool UiIsUiThread() {
  return ApplicationStarted() && QThread::currentThread() == QApplication::instance()->thread();
}

bool UiPostToUiThread(std::function<void()> call) {
  if (!ApplicationStarted() || !call) return false;
  QMetaObject::invokeMethod(QApplication::instance(), std::move(call), Qt::QueuedConnection);
  return true;
}

bool UiPostDelayed(int milliseconds, std::function<void()> call) {
  if (!ApplicationStarted() || !call) return false;
  QTimer::singleShot(milliseconds, QApplication::instance(), std::move(call));
  return true;
}

bool UiSaveWindowPicture(HWND window, const std::string& path) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  const QString file = QString::fromStdString(path);
  QDir().mkpath(QFileInfo(file).absolutePath());
  return widget->grab().save(file, "PNG");
}

DWORD UiRegisterHostedWidget(const std::u16string& progId, HostedWidgetFactory factory, void* context) {
  if (progId.empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  if (!factory) HostedClasses().erase(Folded(progId));
  else HostedClasses()[Folded(progId)] = HostedClass{factory, context};
  return NO_ERROR;
}

bool UiHasHostedWidget(const std::u16string& progId) {
  std::lock_guard<std::mutex> guard(g_lock);
  return HostedClasses().count(Folded(progId)) != 0;
}

HWND UiCreateHostedWidget(const std::u16string& progId, HWND parent) {
  QWidget* parentWidget = WidgetOf(parent);
  if (!parentWidget) return nullptr;
  HostedClass found{};
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = HostedClasses().find(Folded(progId));
    if (it == HostedClasses().end()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    found = it->second;
  }
  HWND made = found.factory(parent, found.context);
  QWidget* widget = WidgetOf(made);
  if (!widget) return nullptr;
  if (!parentWidget->layout()) {
    auto* layout = new QVBoxLayout(parentWidget);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  parentWidget->layout()->addWidget(widget);
  widget->show();
  return made;
}

DWORD UiAdviseWidget(HWND widget, HostedWidgetSink* sink) {
  if (!IsWindow(widget)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!sink) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  const DWORD cookie = g_nextCookie++;
  Advices().emplace(cookie, Advice{widget, sink});
  return cookie;
}

BOOL UiUnadviseWidget(HWND widget, DWORD cookie) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Advices().find(cookie);
  if (it == Advices().end() || it->second.widget != widget) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Advices().erase(it);
  return TRUE;
}

void UiFireWidgetEvent(HWND widget, LONG dispatchId) {
  std::vector<HostedWidgetSink*> sinks;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& [cookie, advice] : Advices()) {
      if (advice.widget == widget) sinks.push_back(advice.sink);
    }
  }
  for (HostedWidgetSink* sink : sinks) sink->OnWidgetEvent(widget, dispatchId);
}

HWND UiCreatePane(HWND parent) {
  QWidget* parentWidget = WidgetOf(parent);
  if (!parentWidget) return nullptr;
  auto* pane = new QWidget(parentWidget);
  pane->setFont(DialogFont(8));
  pane->resize(parentWidget->size());
  WindowInfo info;
  info.kind = WindowKind::Pane;
  const HWND handle = RegisterWindow(pane, info);
  pane->show();
  return handle;
}

QWidget* UiWidgetOfHandle(HWND window) { return WidgetOf(window); }
HWND UiHandleOfWidget(QWidget* widget) { return widget ? HandleForWidget(widget) : nullptr; }
