#include "console/core/snapinpropertypage.h"

CSnapinPropertyPage::CSnapinPropertyPage(IConsoleHost* host, UINT templateId, UINT captionId, DWORD pageFlags,
                                         HINSTANCE module)
    : CPropertyPageEx(templateId, captionId, 0, 0, module), host_(host) {
  SetFlags(Flags() | pageFlags);
}

BOOL CSnapinPropertyPage::IsPageValid() { return TRUE; }

void CSnapinPropertyPage::UpdateSheetButtons() {
  CPropertySheetEx* sheet = Sheet();
  if (!sheet) return;
  const BOOL valid = IsPageValid();
  if (sheet->IsWizardSheet()) {
    sheet->SetWizardButtons(valid ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
  } else {
    sheet->EnableButton(IDOK, valid != FALSE);
  }
}

BOOL CSnapinPropertyPage::ApplyToItem(LPARAM param) {
  if (!UpdateData(TRUE)) return FALSE;
  if (host_ && itemHandle_) host_->PropertyChangeNotify(itemHandle_, param);
  SetModified(FALSE);
  return TRUE;
}
