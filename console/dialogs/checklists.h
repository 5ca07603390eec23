// Two list controls whose entries the person switches on and off.
//
// CClickCheckListBox: a check list box in which only the mouse changes a
// check: the space bar is swallowed, every other key (the arrows) works as
// in any list box.
//
// CImageCheckListCtrl: a list view whose small-image index of each row is
// its check state: 0 and 1, or 0, 1 and 2 with three states.
#pragma once

#include "console/framework/dialog.h"

class CClickCheckListBox : public CDialogItem {
 public:
  // `style`: BS_AUTOCHECKBOX or BS_AUTO3STATE.
  explicit CClickCheckListBox(UINT style = BS_AUTOCHECKBOX);
  ~CClickCheckListBox() override;
  // The key-down handler: TRUE swallows the key (the space bar).
  BOOL OnKeyDown(UINT virtualKey);
  int GetCheck(int index) const { return Controls().ItemCheck(Id(), index); }
  BOOL SetCheck(int index, int check) { return Controls().SetItemCheck(Id(), index, check); }

 protected:
  // The list becomes a check list and, with a view, its keys pass here.
  void OnAttach() override;

 private:
  static BOOL KeyDown(HWND control, UINT virtualKey, void* context);
  UINT style_;
};

class CImageCheckListCtrl : public CDialogItem {
 public:
  CImageCheckListCtrl() = default;
  // The image list (not owned) becomes the list's small-image list as soon
  // as the control is attached.
  explicit CImageCheckListCtrl(HIMAGELIST images) : images_(images) {}
  void SetThreeState(int threeState) { threeState_ = threeState; }
  int GetItemImage(int item) const;
  void SetItemImage(int item, int image);
  // Three states: 2 or more becomes 0, anything else one more. Two
  // states: 0 becomes 1, anything else 0.
  void ToggleItemImage(int item);
  // The next image of a toggle.
  static int NextImage(int image, bool threeState);

 protected:
  void OnAttach() override;

 private:
  HIMAGELIST images_ = nullptr;
  int threeState_ = 0;
};
