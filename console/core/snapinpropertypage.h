// The base of the console's property pages: a page that knows the console
// host, marks itself modified (which enables Apply), sets the sheet's
// buttons from its validity and hands an applied change to its item.
#pragma once

#include "console/framework/propertysheet.h"
#include "console/snapin/snapin.h"

class CSnapinPropertyPage : public CPropertyPageEx {
 public:
  // `pageFlags` are added to the page's own (PSP_HIDEHEADER, ...).
  CSnapinPropertyPage(IConsoleHost* host, UINT templateId, UINT captionId = 0, DWORD pageFlags = 0,
                      HINSTANCE module = nullptr);

  IConsoleHost* Host() const { return host_; }
  // The handle the item's CreatePropertyPages got, for ApplyToItem.
  void SetItemHandle(LONG_PTR handle) { itemHandle_ = handle; }

  // The page's state changed: it is kept, and Apply follows it.
  void SetModifiedState(BOOL modified) { SetModified(modified); }
  // Whether the page's input is complete; TRUE by default.
  virtual BOOL IsPageValid();
  // The sheet's buttons from the page's validity: in a wizard Back and,
  // when valid, Next; otherwise the sheet's OK button.
  void UpdateSheetButtons();
  // Reads the controls; when that succeeds, the item hears
  // SNAPIN_PROPERTY_CHANGE with `param` (posted by the host) and the page
  // is no longer modified. FALSE when reading failed.
  BOOL ApplyToItem(LPARAM param);

 private:
  IConsoleHost* host_;
  LONG_PTR itemHandle_ = 0;
};
