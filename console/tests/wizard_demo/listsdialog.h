// For the tests of the list controls: the demo's dialog with a check list
// (4051) and a list view (4104), shown without waiting.
#pragma once

#include "console/dialogs/checklists.h"
#include "console/dialogs/listctrlex.h"
#include "console/tests/wizard_demo/demowizard.h"
#include "platform/ui/app.h"

class ListsDialog : public CModalDialog {
 public:
  ListsDialog() : CModalDialog(IDD_DEMO_LISTS, DemoWizardModule()) {
    schedules.Attach(this, IDC_SCHEDULES);
    packages.Attach(this, IDC_PACKAGES);
    images.Attach(this, IDC_PACKAGES);
  }
  ~ListsDialog() override { DestroyView(); }
  // The view, shown and active.
  HWND Show() {
    const HWND window = CreateView(nullptr);
    ShowWindow(window, SW_SHOW);
    UiProcessEvents(10);
    return window;
  }
  BOOL OnInitDialog() override {
    CModalDialog::OnInitDialog();
    // The key filter reaches the new view's widget.
    schedules.Attach(this, IDC_SCHEDULES);
    return TRUE;
  }
  BOOL OnCommand(int id, WORD code) override {
    heard.emplace_back(id, code);
    return CModalDialog::OnCommand(id, code);
  }

  CClickCheckListBox schedules;
  CListCtrlEx packages;
  CImageCheckListCtrl images;
  std::vector<std::pair<int, WORD>> heard;
};
