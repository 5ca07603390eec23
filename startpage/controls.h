// The start-page controls of the console's root node: OpenSite, the
// welcome page while no library is open, and Config, the steps of
// configuring an open library. They only show buttons and texts: each
// button raises an event the console handles, and the console fills
// Config's status texts through its methods, which it calls by name.
//
// Each control is a widget of the table of hosted widgets: its events are
// Qt signals and reach the sinks advised on its handle by dispatch id
// (kControlEvents); its methods are invokable by name with QMetaObject.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/ui/winuser.h"

class StartPageControl;

// The events of both controls, by dispatch id.
struct ControlEvent {
  LONG dispatchId;
  const char* signal;  // the signal's normalised signature
  void (StartPageControl::*member)();
};
extern const ControlEvent kControlEvents[10];

class StartPageControl : public QWidget {
  Q_OBJECT

 public:
  ~StartPageControl() override;
  // The handle the sinks advise on.
  HWND Handle() const { return handle_; }
  // The dialog that holds the control's buttons and texts.
  HWND Dialog() const { return dialog_; }
  // The controls alive in this process.
  static int LiveCount();

 signals:
  void click1();
  void click2();
  void click3();
  void click4();
  void click5();
  void click6();
  void click7();
  void click8();
  void starting();
  void stopping();

 protected:
  StartPageControl(QWidget* parent, HINSTANCE module, UINT dialogId);
  // A button of the dialog was clicked.
  virtual void OnClick(int controlId) = 0;
  // `starting` comes after the control is made, once the host had the
  // chance to advise on it.
  void QueueStarting();

 private:
  static void Notify(HWND dialog, int controlId, WORD code, void* context);

  HWND handle_ = nullptr;
  HWND dialog_ = nullptr;
};

class Config final : public StartPageControl {
  Q_OBJECT

 public:
  Config(QWidget* parent, HINSTANCE module);

  // The user's language (the locale service's).
  Q_INVOKABLE qint16 GetLangID() const;
  // Enables or disables one button: 1 Select Parent, 2 Select Packages,
  // 3 Download Packages, 4 Start PlimAdmin, 5 Schedule Downloads; any other
  // number changes nothing. True in every case.
  Q_INVOKABLE bool EnableButton(bool enable, qint32 button);
  // -1 for every button, whatever its state.
  Q_INVOKABLE qint32 GetButtonState(qint32 button) const;
  // Sets a status text: 1 selected parent, 2 selected packages, 3 last
  // download, 5 schedule, 6 warning, 7 notifications; 4 and any other
  // number change nothing. 1 in every case.
  Q_INVOKABLE qint32 SetText(qint32 control, const QString& text);
  // One address each: the default web parent (a setting).
  Q_INVOKABLE QStringList GetPrimarySites() const;
  Q_INVOKABLE QStringList GetSecondarySites() const;

 protected:
  void OnClick(int controlId) override;
};

class OpenSite final : public StartPageControl {
  Q_OBJECT

 public:
  OpenSite(QWidget* parent, HINSTANCE module);

 protected:
  void OnClick(int controlId) override;
};

// The default web parent: REG_SZ "DefaultWebParent" under HKLM
// "Software\Veltra\Tarnhold", else kDefaultWebParent.
QString DefaultWebParent();
inline constexpr char kDefaultWebParent[] = "http://parent.example.com/";
