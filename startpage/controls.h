// The start-page controls of the console's root node: OpenSite, the
// welcome page while no library is open, and Config, the steps of
// configuring an open library. They only show buttons and texts: each
// button raises an event the console handles, and the console fills
// Config's status texts through its methods, which it calls by name.
//
// Each control is a hosted control of the user-interface layer, made from
// its dialog template: its events reach the sinks advised on its handle by
// dispatch id (kControlEvents), and its methods are called by name.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/app.h"

// The events of both controls, by dispatch id.
extern const std::vector<UiControlEvent> kControlEvents;

class StartPageControl {
 public:
  virtual ~StartPageControl();
  StartPageControl(const StartPageControl&) = delete;
  StartPageControl& operator=(const StartPageControl&) = delete;

  // The handle the sinks advise on; the control goes with its window.
  HWND Handle() const { return handle_; }
  // The dialog that holds the control's buttons and texts.
  HWND Dialog() const { return dialog_; }
  // The controls alive in this process.
  static int LiveCount();

 protected:
  StartPageControl();
  // Makes the window inside `parent`; false when it cannot be made (the
  // object is then its maker's to delete).
  bool Create(HWND parent, HINSTANCE module, const UiHostedControlClass* controlClass);
  // A button of the dialog was clicked.
  virtual void OnClick(int controlId) = 0;
  // Tells the host's sinks of one of kControlEvents.
  void Raise(const char16_t* event) const;
  // A font the control gives its texts; it lives as long as the control.
  HFONT Font(double points, int weight, BYTE charset);
  // The class of a control made from the template `dialogId`, with the
  // events of kControlEvents and the methods given.
  static UiHostedControlClass ClassOf(UINT dialogId, std::vector<UiControlMethod> methods);

 private:
  static void Notify(HWND dialog, int controlId, WORD code, void* context);
  static void Destroyed(void* context);

  HWND handle_ = nullptr;
  HWND dialog_ = nullptr;
  std::vector<HFONT> fonts_;
};

class Config final : public StartPageControl {
 public:
  // The control inside `parent`, or null; it is deleted with its window.
  static HWND Make(HWND parent, HINSTANCE module);

  // The user's language (the locale service's).
  int16_t GetLangID() const;
  // Enables or disables one button: 1 Select Parent, 2 Select Packages,
  // 3 Download Packages, 4 Start PlimAdmin, 5 Schedule Downloads; any other
  // number changes nothing. True in every case.
  bool EnableButton(bool enable, int32_t button);
  // -1 for every button, whatever its state.
  int32_t GetButtonState(int32_t button) const;
  // Sets a status text: 1 selected parent, 2 selected packages, 3 last
  // download, 5 schedule, 6 warning, 7 notifications; 4 and any other
  // number change nothing. 1 in every case.
  int32_t SetText(int32_t control, const std::u16string& text);
  // One address each: the default web parent (a setting).
  std::vector<std::u16string> GetPrimarySites() const;
  std::vector<std::u16string> GetSecondarySites() const;

 protected:
  void OnClick(int controlId) override;

 private:
  Config() = default;
  // The status texts' fonts and colours, once the dialog is made.
  void Dress();
};

class OpenSite final : public StartPageControl {
 public:
  static HWND Make(HWND parent, HINSTANCE module);

 protected:
  void OnClick(int controlId) override;

 private:
  OpenSite() = default;
};

// The default web parent: REG_SZ "DefaultWebParent" under HKLM
// "Software\Veltra\Tarnhold", else kDefaultWebParent.
std::u16string DefaultWebParent();
inline constexpr char16_t kDefaultWebParent[] = u"http://parent.example.com/";
