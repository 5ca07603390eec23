#include "startpage/controls.h"

#include <QFrame>
#include <QMetaObject>
#include <QPalette>
#include <QPlainTextEdit>

#include <atomic>
#include <string>

#include "platform/ui/app.h"
#include "platform/ui/qtbridge.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"
#include "startpage/res/resource.h"
#include "platform/registry/registry.h"

const ControlEvent kControlEvents[10] = {
    {1, "click1()", &StartPageControl::click1},     {2, "click2()", &StartPageControl::click2},
    {3, "click3()", &StartPageControl::click3},     {4, "click4()", &StartPageControl::click4},
    {5, "click5()", &StartPageControl::click5},     {6, "click6()", &StartPageControl::click6},
    {7, "click7()", &StartPageControl::click7},     {8, "click8()", &StartPageControl::click8},
    {9, "starting()", &StartPageControl::starting}, {10, "stopping()", &StartPageControl::stopping},
};

namespace {

constexpr LANGID kJapanese = 1041;
const QColor kDarkRed(0x80, 0x00, 0x00);

std::atomic<int> g_live{0};

void PaintWhite(QWidget* widget) {
  if (!widget) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The status texts of Config, in bold; the four that the console fills
// with names of the library take the Japanese character set for a
// Japanese user.
struct StatusText {
  int controlId;
  bool takesUserCharset;
};
constexpr StatusText kStatusTexts[] = {
    {IDC_PARENT_STATUS, true},   {IDC_SCHEDULE_STATUS, true}, {IDC_PACKAGES_STATUS, true},
    {IDC_DOWNLOAD_STATUS, true}, {IDC_FAILED_STATUS, false},  {IDC_WARNING, false},
    {IDC_NOTIFICATION, false},
};

// The buttons by EnableButton's numbers, and the texts by SetText's.
int ButtonOf(qint32 number) {
  switch (number) {
    case 1: return IDC_SELECT_PARENT;
    case 2: return IDC_SELECT_PACKAGES;
    case 3: return IDC_DOWNLOAD_PACKAGES;
    case 4: return IDC_START_ADMIN;
    case 5: return IDC_SCHEDULE_DOWNLOADS;
    default: return 0;
  }
}

int TextOf(qint32 number) {
  switch (number) {
    case 1: return IDC_PARENT_STATUS;
    case 2: return IDC_PACKAGES_STATUS;
    case 3: return IDC_DOWNLOAD_STATUS;
    case 5: return IDC_SCHEDULE_STATUS;
    case 6: return IDC_WARNING;
    case 7: return IDC_NOTIFICATION;
    default: return 0;
  }
}

std::u16string Utf16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

}  // namespace

// ---- Both controls -----------------------------------------------------------------------

StartPageControl::StartPageControl(QWidget* parent, HINSTANCE module, UINT dialogId) : QWidget(parent) {
  ++g_live;
  handle_ = UiHandleOfWidget(this);
  PaintWhite(this);
  for (const ControlEvent& event : kControlEvents) {
    const LONG id = event.dispatchId;
    connect(this, event.member, this, [this, id] { UiFireWidgetEvent(handle_, id); });
  }
  dialog_ = UiCreateDialog(module, dialogId, handle_, &StartPageControl::Notify, this);
  if (QWidget* dialog = UiWidgetOfHandle(dialog_)) {
    PaintWhite(dialog);
    setMinimumSize(dialog->size());
  }
}

StartPageControl::~StartPageControl() {
  emit stopping();
  --g_live;
}

int StartPageControl::LiveCount() { return g_live.load(); }

void StartPageControl::QueueStarting() {
  QMetaObject::invokeMethod(this, [this] { emit starting(); }, Qt::QueuedConnection);
}

void StartPageControl::Notify(HWND, int controlId, WORD code, void* context) {
  if (code == BN_CLICKED) static_cast<StartPageControl*>(context)->OnClick(controlId);
}

// ---- Config ---------------------------------------------------------------------------------

Config::Config(QWidget* parent, HINSTANCE module) : StartPageControl(parent, module, IDD_CONFIG) {
  const bool japanese = GetUserDefaultLangID() == kJapanese;
  for (const StatusText& text : kStatusTexts) {
    const BYTE charset = japanese && text.takesUserCharset ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    UiSetControlFont(GetDlgItem(Dialog(), text.controlId), UiFont{8, FW_BOLD, false, charset});
  }
  if (QWidget* warning = UiWidgetOfHandle(GetDlgItem(Dialog(), IDC_WARNING))) {
    QPalette palette = warning->palette();
    palette.setColor(QPalette::WindowText, kDarkRed);
    warning->setPalette(palette);
  }
  if (auto* box = qobject_cast<QPlainTextEdit*>(UiWidgetOfHandle(GetDlgItem(Dialog(), IDC_NOTIFICATION)))) {
    box->setFrameShape(QFrame::NoFrame);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  QueueStarting();
}

qint16 Config::GetLangID() const { return qint16(GetUserDefaultLangID()); }

bool Config::EnableButton(bool enable, qint32 button) {
  if (const int id = ButtonOf(button)) EnableWindow(GetDlgItem(Dialog(), id), enable);
  return true;
}

qint32 Config::GetButtonState(qint32) const { return -1; }

qint32 Config::SetText(qint32 control, const QString& text) {
  if (const int id = TextOf(control)) SetDlgItemTextW(Dialog(), id, Utf16(text).c_str());
  return 1;
}

QStringList Config::GetPrimarySites() const { return {DefaultWebParent()}; }

QStringList Config::GetSecondarySites() const { return {DefaultWebParent()}; }

void Config::OnClick(int controlId) {
  switch (controlId) {
    case IDC_SELECT_PARENT: emit click1(); break;
    case IDC_SELECT_PACKAGES: emit click2(); break;
    case IDC_DOWNLOAD_PACKAGES: emit click3(); break;
    case IDC_START_ADMIN: emit click4(); break;
    case IDC_SCHEDULE_DOWNLOADS: emit click5(); break;
    default: break;
  }
}

// ---- OpenSite -------------------------------------------------------------------------------

OpenSite::OpenSite(QWidget* parent, HINSTANCE module) : StartPageControl(parent, module, IDD_OPENSITE) {
  UiSetControlFont(GetDlgItem(Dialog(), IDC_WELCOME), UiFont{9.75, FW_BOLD, false, ANSI_CHARSET});
  QueueStarting();
}

void OpenSite::OnClick(int controlId) {
  if (controlId == IDC_OPEN_LIBRARY) emit click6();
  else if (controlId == IDC_CREATE_LIBRARY) emit click7();
}

// ---- The setting ------------------------------------------------------------------------------

QString DefaultWebParent() {
  HKEY key = nullptr;
  std::u16string text;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    WCHAR value[2048] = {};
    DWORD type = 0, size = sizeof value - sizeof(WCHAR);
    if (RegQueryValueExW(key, u"DefaultWebParent", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      text.assign(value, size / sizeof(WCHAR));
      while (!text.empty() && text.back() == u'\0') text.pop_back();
    }
    RegCloseKey(key);
  }
  if (text.empty()) return QString::fromLatin1(kDefaultWebParent);
  return QString::fromUtf16(text.data(), qsizetype(text.size()));
}
