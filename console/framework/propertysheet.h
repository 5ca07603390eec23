// Property sheets and wizards: a sheet of pages, each page a dialog model
// (dialog.h) whose view is made the first time the page is shown.
//
// A sheet without PSH_WIZARD or PSH_WIZARD97 is a Properties sheet: tabs,
// OK, Cancel and Apply. Apply is enabled while any page is modified and
// runs the current page's OnApply; OK applies every page that has a view.
// A wizard shows one page at a time with Back, Next, Finish and Cancel,
// which change only through SetWizardButtons; its Wizard97 form puts the
// header title, subtitle and header bitmap over interior pages and the
// watermark beside exterior ones (PSP_HIDEHEADER).
//
// The sheet's logic is the model's: a test drives a Properties sheet
// without a view (Start, PressButton, ChooseTab), or any sheet with one
// made off screen (Create); a wizard's buttons come from its pages' views.
// DoModal answers ID_WIZFINISH (a wizard finished), IDOK (a Properties
// sheet closed with OK) or IDCANCEL.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/framework/dialog.h"
#include "platform/ui/propsheet.h"

class CPropertySheetEx;

class CPropertyPageEx : public CDialogModel {
 public:
  // The caption and the header texts are string ids of the page's module
  // (0: the template's caption, no header text).
  explicit CPropertyPageEx(UINT templateId, UINT captionId = 0, UINT headerTitleId = 0, UINT headerSubtitleId = 0,
                           HINSTANCE module = nullptr);
  ~CPropertyPageEx() override;

  DWORD Flags() const { return flags_; }
  void SetFlags(DWORD flags) { flags_ = flags; }
  // The tab's text: the caption string, or the template's caption.
  std::u16string Title() const;
  std::u16string HeaderTitle() const;
  std::u16string HeaderSubtitle() const;
  CPropertySheetEx* Sheet() const { return sheet_; }

  // The page is about to be shown: FALSE skips it. By default the
  // controls are filled again on every showing after the first.
  virtual BOOL OnSetActive();
  // The page is about to be left: by default its controls are read
  // (UpdateData); FALSE keeps it.
  virtual BOOL OnKillActive();
  // Next and Back of a wizard: 0 goes on, -1 stays, a template id jumps to
  // that page.
  virtual LRESULT OnWizardNext();
  virtual LRESULT OnWizardBack();
  // Finish: FALSE keeps the wizard open.
  virtual BOOL OnWizardFinish();
  // OK or Apply of a Properties sheet: FALSE keeps the sheet open on this
  // page. By default OnOK and TRUE.
  virtual BOOL OnApply();
  virtual void OnOK();
  // The sheet is cancelled: FALSE from OnQueryCancel keeps it open; then
  // every page that has a view hears OnCancel.
  virtual BOOL OnQueryCancel();
  virtual void OnCancel();

  // The page changed: Apply is enabled until it is applied.
  void SetModified(BOOL changed = TRUE);
  bool IsModified() const { return modified_; }

 private:
  friend class CPropertySheetEx;
  // The view inside the sheet's slot of the page.
  void JoinView(HWND window);
  void LeaveView();
  std::u16string Text(UINT id) const;

  UINT captionId_;
  UINT headerTitleId_;
  UINT headerSubtitleId_;
  DWORD flags_ = 0;
  CPropertySheetEx* sheet_ = nullptr;
  bool firstSetActive_ = true;
  bool modified_ = false;
};

class CPropertySheetEx {
 public:
  // `selectPage` is the index of the page shown first. The bitmaps are a
  // wizard's (not owned; null: none).
  explicit CPropertySheetEx(std::u16string caption, HWND parent = nullptr, UINT selectPage = 0,
                            HBITMAP watermark = nullptr, HBITMAP header = nullptr);
  virtual ~CPropertySheetEx();
  CPropertySheetEx(const CPropertySheetEx&) = delete;
  CPropertySheetEx& operator=(const CPropertySheetEx&) = delete;

  // Pages, at any time; the sheet does not own them.
  void AddPage(CPropertyPageEx* page);
  void RemovePage(CPropertyPageEx* page);
  void RemovePage(int index);
  int GetPageCount() const { return int(pages_.size()); }
  CPropertyPageEx* GetPage(int index) const;
  int GetPageIndex(const CPropertyPageEx* page) const;
  CPropertyPageEx* GetActivePage() const;
  int GetActiveIndex() const { return current_; }
  // Shows the page (made when it has no view yet); FALSE when its
  // OnSetActive refused, which leaves the current page.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPageEx* page);

  DWORD Flags() const { return flags_; }
  void SetFlags(DWORD flags) { flags_ = flags; }
  bool IsWizardSheet() const { return (flags_ & (PSH_WIZARD | PSH_WIZARD97)) != 0; }
  const std::u16string& Caption() const { return caption_; }
  void SetCaption(const std::u16string& caption);
  HWND Parent() const { return parent_; }

  // The wizard buttons (PSWIZB_BACK, PSWIZB_NEXT, PSWIZB_FINISH,
  // PSWIZB_DISABLEDFINISH), delivered later on the user-interface thread
  // (as a posted message is), to OnSetWizardButtons.
  virtual void SetWizardButtons(DWORD flags);
  // The buttons delivered last.
  DWORD WizardButtons() const { return wizardButtons_; }
  // A button's text, hiding and enabling it: IDOK, IDCANCEL, ID_APPLY_NOW,
  // ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH; kept until the view is made.
  void SetButtonText(int button, const std::u16string& text);
  void ShowButton(int button, bool shown);
  void EnableButton(int button, bool enabled);
  bool ButtonShown(int button) const;
  bool ButtonEnabled(int button) const;
  // Without its close box the sheet's frame cannot close it.
  void SetCloseBox(bool shown);
  // Moves the sheet by this much from where it was placed, once, the
  // first time it is shown.
  void SetWindowOffset(int dx, int dy);

  // Makes the view, shows it and runs it modally; the pages' views go with
  // it. -1 when the view cannot be made.
  virtual INT_PTR DoModal();
  // Makes the view and shows it without waiting (a sheet for tests, or one
  // that lives beside others); it goes when the sheet ends.
  BOOL Create();
  // Runs the sheet without a view: the first page is made active.
  void Start();
  // Ends the sheet with the result DoModal answers.
  void EndDialog(INT_PTR result);
  bool Ended() const { return ended_; }
  INT_PTR Result() const { return result_; }
  HWND GetSafeHwnd() const { return view_; }

  // What a person does, as the view hands it and tests give it: a button
  // (only one that is shown and enabled; false otherwise), another tab.
  bool PressButton(int button);
  bool ChooseTab(int index);

 protected:
  // A button before the sheet's own handling; TRUE when it was handled.
  virtual BOOL OnCommand(int button);
  // The buttons of SetWizardButtons arrive.
  virtual void OnSetWizardButtons(DWORD flags);
  // The sheet is shown for the first time (after the window offset).
  virtual void OnFirstShow();
  // A page has left the sheet (RemovePage, or the page's destruction).
  virtual void OnPageRemoved(CPropertyPageEx* page);

 private:
  class ViewEvents;
  friend class ViewEvents;
  friend class CPropertyPageEx;

  struct ButtonState {
    bool shown = true;
    bool enabled = true;
    std::u16string text;  // empty: the sheet's own
  };

  // A page that is destroyed leaves without another taking its place.
  void PageGone(CPropertyPageEx* page);
  void Remove(int index, bool replace);
  bool MakeView(HWND parent);
  void DestroyView();
  void InsertIntoView(int index);
  // Makes the page the current one when its OnSetActive takes it.
  bool Activate(int index);
  void Move(int target, int direction);
  void Navigate(int button);
  void ApplyCurrent();
  void OkAll();
  void CancelAll();
  void UpdateApply();
  void Shown();
  int IndexOfTemplate(UINT templateId) const;
  bool Known(int button) const;

  std::u16string caption_;
  HWND parent_;
  UINT selectPage_;
  HBITMAP watermark_;
  HBITMAP header_;
  DWORD flags_ = 0;
  std::vector<CPropertyPageEx*> pages_;
  int current_ = -1;
  HWND view_ = nullptr;
  std::unique_ptr<ViewEvents> events_;
  bool modal_ = false;
  bool started_ = false;
  bool ended_ = false;
  INT_PTR result_ = IDCANCEL;
  DWORD wizardButtons_ = 0;
  std::map<int, ButtonState> buttons_;
  bool closeBox_ = true;
  bool offsetPending_ = false;
  int offsetX_ = 0;
  int offsetY_ = 0;
  std::shared_ptr<bool> alive_;
};
