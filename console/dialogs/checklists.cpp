#include "console/dialogs/checklists.h"

CClickCheckListBox::CClickCheckListBox(UINT style) : style_(style) {}

CClickCheckListBox::~CClickCheckListBox() {
  if (const HWND list = Handle()) UiSetKeyDownFilter(list, nullptr, nullptr);
}

void CClickCheckListBox::OnAttach() {
  Controls().SetCheckStyle(Id(), style_);
  if (const HWND list = Handle()) UiSetKeyDownFilter(list, &CClickCheckListBox::KeyDown, this);
}

BOOL CClickCheckListBox::OnKeyDown(UINT virtualKey) { return virtualKey == VK_SPACE ? TRUE : FALSE; }

BOOL CClickCheckListBox::KeyDown(HWND, UINT virtualKey, void* context) {
  return static_cast<CClickCheckListBox*>(context)->OnKeyDown(virtualKey);
}

void CImageCheckListCtrl::OnAttach() {
  if (images_) Controls().SetImageList(Id(), images_);
}

int CImageCheckListCtrl::GetItemImage(int item) const { return Controls().ItemImage(Id(), item); }

void CImageCheckListCtrl::SetItemImage(int item, int image) { Controls().SetItemImage(Id(), item, image); }

int CImageCheckListCtrl::NextImage(int image, bool threeState) {
  if (threeState) return image >= 2 ? 0 : image + 1;
  return image == 0 ? 1 : 0;
}

void CImageCheckListCtrl::ToggleItemImage(int item) {
  SetItemImage(item, NextImage(GetItemImage(item), threeState_ != 0));
}
