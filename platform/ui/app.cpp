// The application, its event loop and thread, pictures of windows, and the
// table of hosted widgets.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPixmap>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/internal.h"
#include "platform/ui/qtbridge.h"
#include "platform/ui/services.h"

using namespace ui_internal;

namespace {

// Stays null when the host program made its own QApplication, which is why ApplicationStarted also
// asks Qt for the instance.
QApplication* g_application = nullptr;
// QApplication keeps these for its life.
int g_argc = 1;
char g_program[] = "tarnhold";
char* g_argv[] = {g_program, nullptr};

// The context is handed back to the factory as it is; the table does not own it.
struct HostedClass {
  HostedWidgetFactory factory;
  void* context;
};
// Guards both tables and the cookie counter. It is not recursive, so factories, sinks and
// ResolveHostedClass are called without it.
std::mutex g_lock;
std::map<std::u16string, HostedClass>& HostedClasses() {
  // Never deleted, so the table stays usable while static objects are destroyed at exit.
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
// Starts at 1 because UiAdviseWidget answers 0 for failure.
DWORD g_nextCookie = 1;

// Makes lookups ignore case: "Probe.View" and "PROBE.VIEW" share one entry.
std::u16string Folded(const std::u16string& progId) { return U16Lower(progId); }

// The factory of a ProgID's class from its in-process server, entered into
// the table; false when the registry or the server gives none.
bool ResolveHostedClass(const std::u16string& progId) {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progId.c_str(), &clsid))) return false;
  IHostedWidgetClass* widgetClass = nullptr;
  if (FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IHostedWidgetClass,
                              reinterpret_cast<void**>(&widgetClass)))) {
    return false;
  }
  HostedWidgetFactory factory = nullptr;
  void* context = nullptr;
  const HRESULT hr = widgetClass->GetWidgetFactory(&factory, &context);
  // The table keeps factory and context beyond this release, so neither may depend on the class
  // object staying alive.
  widgetClass->Release();
  // A null factory must be stopped here: UiRegisterHostedWidget would take it as a removal and
  // still answer NO_ERROR.
  return SUCCEEDED(hr) && factory && UiRegisterHostedWidget(progId, factory, context) == NO_ERROR;
}

}  // namespace

namespace ui_internal {
bool ApplicationStarted() { return g_application != nullptr || QApplication::instance() != nullptr; }
}  // namespace ui_internal

void UiInitApplication(int* argc, char** argv) {
  if (ApplicationStarted()) return;
  // Without a display QApplication would end the process, so the offscreen platform is chosen, and
  // before the constructor reads the variable.
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  if (argc && argv && *argc > 0) {
    g_application = new QApplication(*argc, argv);
  } else {
    g_application = new QApplication(g_argc, g_argv);
  }
  QApplication::setFont(DialogFont(8));
  // Closing the last window must not end the event loop; UiQuit does that.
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
  // The test comes last, so 0 milliseconds still gives one full pass.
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
  // Queued even when the caller is on the user-interface thread, so the call never runs before
  // this function returns.
  QMetaObject::invokeMethod(QApplication::instance(), std::move(call), Qt::QueuedConnection);
  return true;
}

bool UiPostDelayed(int milliseconds, std::function<void()> call) {
  if (!ApplicationStarted() || !call) return false;
  // With the application as context the call runs on its thread.
  QTimer::singleShot(milliseconds, QApplication::instance(), std::move(call));
  return true;
}

// Shared with the wakers, which hold it weakly and so may outlive the UiEventWait. The flag
// remembers a wake that comes while no loop runs.
struct UiEventWait::State {
  std::atomic<bool> woken{false};
  // The loop of the run under way, on the user-interface thread.
  QEventLoop* loop = nullptr;
  // What the wakes of other threads are posted to; under `lock`.
  std::mutex lock;
  QObject* context = nullptr;
};

// The context belongs to the constructing thread, and queued wakes run there; it has to be the
// thread that calls Run, since `loop` has no lock.
UiEventWait::UiEventWait() : state_(std::make_shared<State>()) { state_->context = new QObject; }

UiEventWait::~UiEventWait() {
  // Calls still on their way to the context are dropped with it.
  std::lock_guard<std::mutex> guard(state_->lock);
  delete state_->context;
  // A waker that already holds the state finds null here and posts nothing.
  state_->context = nullptr;
}

bool UiEventWait::Run(DWORD milliseconds) {
  // Taking the flag uses up the wake: several wakes before a Run count as one. True means woken,
  // false means the time ran out.
  if (state_->woken.exchange(false)) return true;
  if (!ApplicationStarted() || milliseconds == 0) {
    UiProcessEvents(0);
    return state_->woken.exchange(false);
  }
  QEventLoop loop;
  QTimer timer;
  if (milliseconds != INFINITE) {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QTimer takes an int, so longer waits are cut to 0x7FFFFFFF milliseconds, about 24.8 days.
    timer.start(int(std::min<DWORD>(milliseconds, 0x7FFFFFFF)));
  }
  // An event handled inside exec may call Run again on this object; the outer loop is put back
  // when the inner one ends.
  QEventLoop* outer = state_->loop;
  state_->loop = &loop;
  // A wake between the test above and the start of the loop is seen here.
  if (!state_->woken.load()) loop.exec();
  state_->loop = outer;
  return state_->woken.exchange(false);
}

std::function<void()> UiEventWait::Waker() const {
  std::weak_ptr<State> weak = state_;
  return [weak] {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    // Set before the post, so that Run finds the flag true once the queued call has ended its
    // loop.
    state->woken = true;
    std::lock_guard<std::mutex> guard(state->lock);
    if (!state->context || !ApplicationStarted()) return;
    QMetaObject::invokeMethod(
        state->context,
        [weak] {
          // Looked up anew, because the wait may have ended or been destroyed before this call is
          // handled.
          const std::shared_ptr<State> alive = weak.lock();
          if (alive && alive->loop) alive->loop->quit();
        },
        Qt::QueuedConnection);
  };
}

void UiEventWait::Wake() const { Waker()(); }

bool UiSaveWindowPicture(HWND window, const std::string& path) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  const QString file = QString::fromStdString(path);
  // Saving does not create missing directories.
  QDir().mkpath(QFileInfo(file).absolutePath());
  return widget->grab().save(file, "PNG");
}

DWORD UiRegisterHostedWidget(const std::u16string& progId, HostedWidgetFactory factory, void* context) {
  if (progId.empty()) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(g_lock);
  // A null factory removes the entry; registering a name again replaces it.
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
  // Two lookups at most: if the table has no entry, the class is resolved from its server and
  // looked up once more. The lock is released in between because registering takes it too.
  for (bool resolved = false;; resolved = true) {
    {
      std::lock_guard<std::mutex> guard(g_lock);
      const auto it = HostedClasses().find(Folded(progId));
      if (it != HostedClasses().end()) {
        found = it->second;
        break;
      }
    }
    if (resolved || !ResolveHostedClass(progId)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
  }
  HWND made = found.factory(parent, found.context);
  QWidget* widget = WidgetOf(made);
  if (!widget) return nullptr;
  // The first hosted widget brings a layout without margins and fills the parent; later ones are
  // added to the layout found there.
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
  // The cookie must belong to this widget: one given out for another window is refused and stays
  // valid.
  if (it == Advices().end() || it->second.widget != widget) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Advices().erase(it);
  return TRUE;
}

void UiFireWidgetEvent(HWND widget, LONG dispatchId) {
  // The sinks are copied and called after the lock is released, so a sink may advise or unadvise
  // from its own callback.
  std::vector<HostedWidgetSink*> sinks;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& [cookie, advice] : Advices()) {
      if (advice.widget == widget) sinks.push_back(advice.sink);
    }
  }
  for (HostedWidgetSink* sink : sinks) sink->OnWidgetEvent(widget, dispatchId);
}

namespace ui_internal {

HWND RegisterPane(QWidget* pane) {
  pane->setFont(DialogFont(8));
  // Takes the parent's size of this moment; no layout is set up here.
  if (QWidget* parent = pane->parentWidget()) pane->resize(parent->size());
  WindowInfo info;
  info.kind = WindowKind::Pane;
  const HWND handle = RegisterWindow(pane, info);
  pane->show();
  return handle;
}

}  // namespace ui_internal

HWND UiCreatePane(HWND parent) {
  QWidget* parentWidget = WidgetOf(parent);
  if (!parentWidget) return nullptr;
  return RegisterPane(new QWidget(parentWidget));
}

QWidget* UiWidgetOfHandle(HWND window) { return WidgetOf(window); }
HWND UiHandleOfWidget(QWidget* widget) { return widget ? HandleForWidget(widget) : nullptr; }

namespace {

// Carries a signal to the event loop: the handler writes a byte to the second end, and the
// notifier watches the first. A handler may call only async-signal-safe functions, and write is
// one.
int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_signalNotifier = nullptr;
std::function<void()> g_closeCall;

void OnCloseSignal(int) {
  const char byte = 1;
  // If the pipe is full the byte is lost, which does no harm: the pipe is readable already and the
  // notifier will fire.
  [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}

}  // namespace

bool UiOnCloseSignal(std::function<void()> call) {
  // The notifier and g_closeCall are used on the user-interface thread without a lock.
  if (!ApplicationStarted() || !UiIsUiThread()) return false;
  // An empty call restores the default actions; pipe and notifier stay for a later call.
  if (!call) {
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    g_closeCall = nullptr;
    return true;
  }
  if (g_signalPipe[0] < 0) {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    g_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QApplication::instance());
    QObject::connect(g_signalNotifier, &QSocketNotifier::activated, [] {
      char bytes[16];
      // Empties the pipe until the non-blocking read fails, so several signals in a row can end in
      // one call.
      while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
      }
      if (g_closeCall) g_closeCall();
    });
  }
  // Stored before the handlers are installed, so the first signal already finds it.
  g_closeCall = std::move(call);
  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  // Lets interrupted system calls that can be restarted go on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return true;
}
