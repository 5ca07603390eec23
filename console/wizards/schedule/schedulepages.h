// The schedule wizard, the schedule properties sheet and the parameters
// sheet, and the two pages they share.
//
// A schedule's stored object is a node: child 1 holds the class id of its
// kind (WriteNodeClassId), child 2 the kind's parameters, which only the
// kind reads and writes. The kinds are the class ids registered under HKLM
// "software\veltra\mobrey\types"; each is created from this module's own
// class registry as a page provider whose pages edit child 2. A stored
// class id is only compared with the registered ones, never created.
//
// A schedule never holds another kind's parameters: when a kind other than
// the one child 2 belongs to is attached or stored, child 2 is emptied
// first, so the new kind starts from its defaults.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "console/wizards/extension/extensionsheet.h"
#include "storage/interfaces.h"
#include "storage/strings/nativestring.h"

class CLibrarySession;
class CScheduleResultItem;

// Name and description (406 in the properties sheet, 410 in the wizard).
class CScheduleNamePage : public CWizardPage, public ISummarySource {
 public:
  CScheduleNamePage(CWizardSheet* owner, UINT templateId, BOOL editable, CScheduleResultItem* item, UINT captionId,
                    CLibrarySession* session);

  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL Validate() override;
  BOOL ApplyChanges() override;
  LRESULT OnWizardNext() override;
  void GetSummary(std::u16string* text) override;
  const char* PageClass() const override { return "CScheduleNamePage"; }

  const std::u16string& Name() const { return name_; }
  const std::u16string& Description() const { return description_; }

 private:
  BOOL editable_;
  std::u16string name_;
  std::u16string description_;
  CScheduleResultItem* item_;
  CLibrarySession* session_;
  std::vector<CScheduleResultItem*> schedules_;
};

// The kind of the schedule (426 in the properties sheet, 427 in the
// wizard): drop-down 4070 lists the registered kinds by name.
class CScheduleTypePage : public CWizardPage, public ISummarySource {
 public:
  CScheduleTypePage(CExtensionWizardSheet* owner, UINT templateId, BOOL editable, CScheduleResultItem* item,
                    INativeStringFactory* factory, LCID locale, UINT captionId, CLibrarySession* session);
  ~CScheduleTypePage() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(int id, WORD code) override;
  BOOL Validate() override;
  BOOL ApplyChanges() override;
  LRESULT OnWizardNext() override;
  void GetSummary(std::u16string* text) override;
  const char* PageClass() const override { return "CScheduleTypePage"; }

  // The kind whose pages the sheet hosts now; the selected entry's kind.
  IPageProvider* AppliedKind() const { return applied_; }
  IPageProvider* SelectedKind() const { return selected_; }
  // Edit schedule (4071): the parameters sheet of the selected kind.
  void OnEditSchedule();

 private:
  // The kinds and the stored object, once (the dialog's initialisation,
  // or the first call that needs them without a view).
  void Load();
  void OnSelectionChange();
  // The selected kind becomes the sheet's provider, attached to child 2.
  void ApplySelectedKind();
  // Child 2, emptied first when it holds another kind's parameters.
  HRESULT ParametersFor(const CLSID& kind, IWHSNode** parameters);
  std::u16string SelectedName() const;

  CExtensionWizardSheet* sheet_;
  BOOL editable_;
  CScheduleResultItem* item_;
  ComPtr<INativeStringFactory> factory_;
  LCID locale_;
  CLibrarySession* session_;
  bool loaded_ = false;
  IPageProvider* applied_ = nullptr;
  IPageProvider* selected_ = nullptr;
  int initialSelection_ = -1;
  ComPtr<IWHSNode> object_;
  std::map<IPageProvider*, CLSID> kinds_;
  std::vector<ComPtr<IPageProvider>> owned_;
  std::vector<CLSID> registered_;
  // The kind child 2 belongs to; none when it is not known.
  bool parametersKnown_ = false;
  CLSID parametersKind_{};
};

// Creates a schedule: welcome 409, name 410, type 427, the kind's pages,
// completion 408.
class CScheduleWizard : public CExtensionWizardSheet {
 public:
  CScheduleWizard(HWND parent, CScheduleResultItem* item, INativeStringFactory* factory, LCID locale,
                  CLibrarySession* session, BOOL offset);
  CScheduleNamePage& NamePage() { return name_; }
  CScheduleTypePage& TypePage() { return type_; }
  CWizardCompletionPage& CompletionPage() { return done_; }

 protected:
  void OnProviderPageAdded(CExtensionPageHost* host) override;
  void OnProviderPageRemoved(CExtensionPageHost* host) override;

 private:
  CWizardWelcomePage welcome_;
  CScheduleNamePage name_;
  CScheduleTypePage type_;
  CWizardCompletionPage done_;
};

// Edits a schedule: General 406 and Schedule 426.
class CSchedulePropertySheet : public CExtensionWizardSheet {
 public:
  CSchedulePropertySheet(std::u16string caption, HWND parent, BOOL editable, CScheduleResultItem* item,
                         INativeStringFactory* factory, LCID locale, CLibrarySession* session);
  CScheduleNamePage& NamePage() { return name_; }
  CScheduleTypePage& TypePage() { return type_; }

 private:
  CScheduleNamePage name_;
  CScheduleTypePage type_;
};

// The pages of one kind, opened from the type page.
class CScheduleParametersSheet : public CExtensionWizardSheet {
 public:
  CScheduleParametersSheet(std::u16string caption, HWND parent, BOOL editable, INativeStringFactory* factory,
                           LCID locale, BOOL offset, HINSTANCE module);
};

// Runs one of the three sheets modally. A hook set here sees each sheet
// just before it is shown (a scripted run drives it from there); null
// removes it.
using ScheduleSheetHook = void (*)(CExtensionWizardSheet* sheet, void* context);
void SetScheduleSheetHook(ScheduleSheetHook hook, void* context);
INT_PTR RunScheduleSheet(CExtensionWizardSheet* sheet);
