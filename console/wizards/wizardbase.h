// The page and sheet base of the console's wizards and of the property
// sheets that share their pages.
//
// A CWizardPage has a place in its wizard (0 first, 1 middle, 2 last; any
// other value gives no wizard buttons) and two steps: Validate says
// whether the input lets the person go on and decides the buttons;
// ApplyChanges writes the page's values into what it edits, and its FALSE
// stops OK, Apply and Finish. A CWizardSheet applies all its pages in the
// order they were added (ValidatePages), pages that were never shown with
// the values they were made with.
//
// The welcome and completion pages are Wizard97 exterior pages with the
// large title 4263 in 12-point bold; the completion page shows the summary
// of its sources in 4031 and the sheet's completion note in 4317 when it
// has that control.
#pragma once

#include <string>
#include <vector>

#include "console/framework/propertysheet.h"

class CWizardSheet;

// The controls every wizard's welcome and completion pages share.
constexpr int IDC_WIZARD_TITLE = 4263;
constexpr int IDC_WIZARD_SUMMARY = 4031;
constexpr int IDC_WIZARD_NOTE = 4317;

// A page's paragraph of a completion summary.
class ISummarySource {
 public:
  virtual void GetSummary(std::u16string* text) = 0;

 protected:
  ~ISummarySource() = default;
};

class CWizardPage : public CPropertyPageEx {
 public:
  enum Position { kFirst = 0, kMiddle = 1, kLast = 2 };
  // The class name that ValidatePages makes the active page when it
  // refuses (the library sheet's parent pages).
  static constexpr char kParentPageClass[] = "CParentPage";

  CWizardPage(CWizardSheet* owner, UINT templateId, int position, UINT captionId = 0, UINT headerTitleId = 0,
              UINT headerSubtitleId = 0, HINSTANCE module = nullptr);

  // Whether the input lets the person go on; it may read the controls
  // but shows no message.
  virtual BOOL Validate();
  // Writes the page's values into what it edits; FALSE keeps the sheet.
  virtual BOOL ApplyChanges();
  // The page's class for the sheet's walk.
  virtual const char* PageClass() const { return "CWizardPage"; }

  // What the pages bind to their controls' changes: the sheet is marked
  // changed, then UpdatePageState.
  void OnPageChanged();
  // With a view: the wizard buttons from Validate; then the page counts
  // as modified (Apply is enabled in a Properties sheet).
  void UpdatePageState();
  // With a view in a wizard: the buttons of the page's place and the
  // validity, posted to the sheet (nothing for a Properties sheet).
  void UpdateWizardButtons(BOOL valid);
  // The buttons of a place and a validity.
  static DWORD WizardButtonsFor(int position, BOOL valid);

  BOOL OnSetActive() override;
  BOOL OnApply() override;
  void OnOK() override;
  BOOL OnWizardFinish() override;
  bool IsApplying() const { return applying_ != 0; }

  CWizardSheet* Owner() const { return owner_; }
  int PagePosition() const { return position_; }

 private:
  CWizardSheet* owner_;
  int position_;
  int applying_ = 0;
};

// A welcome or completion page: the large title in the title font.
class CWizardExteriorPage : public CWizardPage {
 public:
  CWizardExteriorPage(CWizardSheet* owner, UINT templateId, int position, UINT captionId, HINSTANCE module);
  ~CWizardExteriorPage() override;
  BOOL OnInitDialog() override;
  HFONT TitleFont() const { return titleFont_; }

 private:
  HFONT titleFont_;
};

class CWizardWelcomePage : public CWizardExteriorPage {
 public:
  CWizardWelcomePage(CWizardSheet* owner, UINT templateId, UINT captionId = 0, HINSTANCE module = nullptr);
};

class CWizardCompletionPage : public CWizardExteriorPage {
 public:
  CWizardCompletionPage(CWizardSheet* owner, UINT templateId, UINT captionId = 0, HINSTANCE module = nullptr);

  // Sources are not owned; the same source may come twice.
  void AddSummarySource(ISummarySource* source);
  // Removes the first place of the source; nothing when it has none.
  void RemoveSummarySource(ISummarySource* source);
  // The paragraphs of the sources in order, "\r\n" between them.
  std::u16string BuildSummary() const;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::vector<ISummarySource*> sources_;
};

class CWizardSheet : public CPropertySheetEx {
 public:
  // The bitmaps are those of `module` (null: the framework's resource
  // module) by id.
  CWizardSheet(std::u16string caption, UINT watermarkId, UINT headerId, HWND parent = nullptr, UINT selectPage = 0,
               HINSTANCE module = nullptr);
  CWizardSheet(UINT captionId, UINT watermarkId, UINT headerId, HWND parent = nullptr, UINT selectPage = 0,
               HINSTANCE module = nullptr);

  void AddPage(CWizardPage* page);
  void RemovePage(CWizardPage* page);
  const std::vector<CWizardPage*>& Pages() const { return pageList_; }

  bool IsWizard() const { return IsWizardSheet(); }
  // A wizard calls it in its constructor; a Properties sheet does not.
  void SetWizardMode() { SetFlags(Flags() | PSH_WIZARD97); }

  void SetApplied(BOOL applied) { applied_ = applied ? 1 : 0; }
  BOOL IsApplied() const { return applied_ != 0; }
  void SetChanged(BOOL changed) { changed_ = changed ? 1 : 0; }
  BOOL IsChanged() const { return changed_ != 0; }
  const std::u16string& GetCompletionNote() const { return completionNote_; }
  void SetCompletionNote(std::u16string note) { completionNote_ = std::move(note); }

  // Every page in the order added, while each accepts: its controls are
  // read when it has a view, then its ApplyChanges. A refusing page of the
  // class "CParentPage" becomes the active page; any other leaves the
  // current page.
  virtual BOOL ValidatePages();

 protected:
  // OK (its button, or Enter): the applied flag is set, then ValidatePages;
  // the sheet ends with IDOK only when that succeeds.
  BOOL OnCommand(int button) override;
  void OnPageRemoved(CPropertyPageEx* page) override;

 private:
  BYTE changed_ = 0;
  BYTE applied_ = 0;
  std::u16string completionNote_;
  std::vector<CWizardPage*> pageList_;
};
