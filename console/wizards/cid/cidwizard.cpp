#include "console/wizards/cid/cidwizard.h"

#include "console/res/strings.h"
#include "platform/ui/app.h"

namespace {

ComPtr<IWHSNode> LibrarySettingsOf(CLibrarySession* session) {
  ComPtr<IWHSNode> settings;
  session->GetLibrarySettings(settings.Put());
  return settings;
}

}  // namespace

CAddCidWizard::CAddCidWizard(HWND parent, CLibrarySession* session, IIndexSchedulesSet* schedules, CCidItem* cid)
    : CWizardSheet(u"", IDB_CID_WATERMARK, IDB_CID_HEADER, parent, 0, session->Resources()),
      welcome(this, IDD_CID_WELCOME, IDS_ADD_CID_WIZARD, session->Resources()),
      package(this, IDD_CID_PACKAGE_WIZARD, TRUE, IDS_ADD_CID_WIZARD, cid, session),
      name(this, IDD_CID_NAME_WIZARD, TRUE, IDS_ADD_CID_WIZARD, cid, session),
      location(this, IDD_CID_LOCATION_WIZARD, TRUE, IDS_ADD_CID_WIZARD, cid, session),
      credentials(this, IDD_CID_CREDENTIALS_WIZARD, &location, cid, session),
      schedule(this, IDD_CID_SCHEDULE_WIZARD, TRUE, IDS_ADD_CID_WIZARD, cid, session, schedules),
      integrity(this, IDD_CID_INTEGRITY_WIZARD, TRUE, IDS_ADD_CID_WIZARD, cid, session),
      done(this, IDD_CID_COMPLETION, IDS_ADD_CID_WIZARD, session->Resources()),
      schedules_(schedules) {
  SetWizardMode();
  for (CWizardPage* page : std::initializer_list<CWizardPage*>{&welcome, &package, &name, &credentials, &location,
                                                               &schedule, &integrity, &done})
    AddPage(page);
  for (ISummarySource* source :
       std::initializer_list<ISummarySource*>{&name, &package, &location, &credentials, &schedule, &integrity})
    done.AddSummarySource(source);
}

CCidSettingsSheet::CCidSettingsSheet(std::u16string caption, HWND parent, BOOL editable, CLibrarySession* session,
                                     IIndexSchedulesSet* schedules, CCidItem* cid)
    : CWizardSheet(std::move(caption), IDB_CID_WATERMARK, IDB_CID_HEADER, parent, 0, session->Resources()),
      name(this, IDD_CID_NAME_SHEET, editable, 0, cid, session),
      schedule(this, IDD_CID_SCHEDULE_SHEET, editable, 0, cid, session, schedules),
      package(this, IDD_CID_PACKAGE_SHEET, editable, 0, cid, session),
      location(this, IDD_CID_LOCATION_SHEET, editable, 0, cid, session),
      integrity(this, IDD_CID_INTEGRITY_SHEET, editable, 0, cid, session),
      credentials(this, session, cid, LibrarySettingsOf(session).Get(), &status_),
      schedules_(schedules),
      settings_(LibrarySettingsOf(session)),
      status_(session->Host()) {
  for (CWizardPage* page :
       std::initializer_list<CWizardPage*>{&name, &schedule, &package, &location, &integrity, &credentials})
    AddPage(page);
  std::string current;
  cid->GetLocation(&current);
  credentials.SetLocation(current);
  location.LinkCredentialsPage(&credentials, [this](const std::string& text) { credentials.SetLocation(text); });
}

namespace {
CidSheetShownHook& Hook() {
  static CidSheetShownHook hook;
  return hook;
}
}  // namespace

void SetCidSheetShownHook(CidSheetShownHook hook) { Hook() = std::move(hook); }

INT_PTR RunCidSheet(CWizardSheet* sheet) {
  if (Hook()) {
    CidSheetShownHook hook = Hook();
    UiPostToUiThread([hook, sheet] { hook(sheet); });
  }
  return sheet->DoModal();
}
