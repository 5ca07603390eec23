// For the tests of the sheet framework and the pictures: the demo wizard
// (welcome, two middle pages, completion) and the demo sheet with two
// tabs, over the settings of a connection; and a page whose answers a test
// chooses.
#pragma once

#include <string>
#include <vector>

#include "console/framework/dataexchange.h"
#include "console/tests/wizard_demo/wizarddemo.h"
#include "console/wizards/wizardbase.h"

// Builds a demo wizard and a demo sheet that edit one ConnectionSettings owned by the caller. A
// page copies the settings into its own members when constructed, DoDataExchange moves those
// members to and from the controls, and ApplyChanges writes them back, so the settings stay
// untouched until a page is applied. The wizard and the sheet hold their pages as members and hand
// their addresses to the base class. CScriptedPage stands apart: it has no settings, only answers
// and counters for a test.
extern const UiResourceTable kWizardDemoResources;

inline HINSTANCE DemoWizardModule() {
  static const HINSTANCE module = UiRegisterResourceTable(&kWizardDemoResources);
  return module;
}

// The pages keep a plain pointer to this, so it has to outlive the wizard or sheet built over it.
struct ConnectionSettings {
  std::u16string server = u"parent.example.net";
  UINT port = 80;
  UINT timeout = 30;
  int enabled = BST_CHECKED;
  // Counts from zero into kScheduleNames, so the default 1 is Weekly. GetSummary shows "none" for
  // a value outside 0 to 2.
  int schedule = 1;  // daily, weekly, monthly
  int kind = 0;
};

inline const char16_t* const kScheduleNames[] = {u"Daily", u"Weekly", u"Monthly"};
// The position in this list is what kind stores, so a new order would change the meaning of stored
// values: 0 is Website.
inline const char16_t* const kKindNames[] = {u"Website", u"Network share", u"CD"};

// The server, port and time-out: a wizard's first middle page, or the
// General tab of the demo sheet.
class CDemoNamePage : public CWizardPage, public ISummarySource {
 public:
  // The template decides the role. With IDD_DEMO_NAME the page gets a wizard title and subtitle
  // and no tab caption; with another template it gets the General caption and no titles.
  CDemoNamePage(CWizardSheet* owner, ConnectionSettings* settings, int position = kMiddle,
                UINT templateId = IDD_DEMO_NAME)
      : CWizardPage(owner, templateId, position, templateId == IDD_DEMO_NAME ? 0 : IDS_GENERAL_TAB,
                    templateId == IDD_DEMO_NAME ? IDS_NAME_TITLE : 0,
                    templateId == IDD_DEMO_NAME ? IDS_NAME_SUBTITLE : 0, DemoWizardModule()),
        settings_(settings),
        server(settings->server),
        port(settings->port),
        timeout(settings->timeout) {}

  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, IDC_NAME, server);
    DDX_Text(dx, IDC_PORT, port);
    // As in MFC, the range check directly follows the exchange of the control it belongs to, so
    // that a failure points at that field.
    DDV_MinMaxUInt(dx, port, 10, 600);
    DDX_Text(dx, IDC_TIMEOUT, timeout);
  }
  // Reads the control and not the server member, which holds the typed text only after an
  // exchange.
  BOOL Validate() override { return Controls().Text(IDC_NAME).empty() ? FALSE : TRUE; }
  BOOL ApplyChanges() override {
    ++applies;
    settings_->server = server;
    settings_->port = port;
    settings_->timeout = timeout;
    return TRUE;
  }
  BOOL OnCommand(int id, WORD code) override {
    // Only a change of text in one of the three edit fields marks the page as changed. FALSE
    // leaves any other command unhandled.
    if (code != EN_CHANGE || (id != IDC_NAME && id != IDC_PORT && id != IDC_TIMEOUT)) return FALSE;
    OnPageChanged();
    return TRUE;
  }
  void GetSummary(std::u16string* text) override {
    // The digits are ASCII, so widening them one by one is exact. The text comes from the page's
    // members, so the summary shows new values before they are applied, for example "Server:
    // parent.example.net, port 80".
    const std::string digits = std::to_string(port);
    *text = u"Server: " + server + u", port " + std::u16string(digits.begin(), digits.end());
  }

  ConnectionSettings* settings_;
  std::u16string server;
  UINT port;
  UINT timeout;
  int applies = 0;
};

// When and how: the wizard's second middle page, or the Advanced tab.
class CDemoOptionsPage : public CWizardPage, public ISummarySource {
 public:
  CDemoOptionsPage(CWizardSheet* owner, ConnectionSettings* settings, UINT templateId = IDD_DEMO_OPTIONS)
      : CWizardPage(owner, templateId, kMiddle, templateId == IDD_DEMO_OPTIONS ? 0 : IDS_ADVANCED_TAB,
                    templateId == IDD_DEMO_OPTIONS ? IDS_OPTIONS_TITLE : 0,
                    templateId == IDD_DEMO_OPTIONS ? IDS_OPTIONS_SUBTITLE : 0, DemoWizardModule()),
        settings_(settings),
        enabled(settings->enabled),
        schedule(settings->schedule),
        kind(settings->kind) {
    // The lists are the model's from the start; the view shows them.
    for (const char16_t* name : kKindNames) Controls().AddString(IDC_KIND, name);
    // This list is only filled: DoDataExchange does not read it, and a selection in it does not
    // mark the page as changed.
    for (const char16_t* server : {u"parent.example.net", u"mirror.example.net", u"backup.example.net"}) {
      Controls().AddString(IDC_SERVERS, server);
    }
  }

  void DoDataExchange(CDataExchange* dx) override {
    DDX_Check(dx, IDC_ENABLED, enabled);
    // A template may lack the radio buttons. Then schedule keeps the value copied from the
    // settings, and ApplyChanges writes it back unchanged. With the buttons, IDC_DAILY names the
    // first of the group and schedule is the position within it.
    if (Controls().Has(IDC_DAILY)) DDX_Radio(dx, IDC_DAILY, schedule);
    DDX_CBIndex(dx, IDC_KIND, kind);
  }
  BOOL ApplyChanges() override {
    ++applies;
    settings_->enabled = enabled;
    settings_->schedule = schedule;
    settings_->kind = kind;
    return TRUE;
  }
  BOOL OnCommand(int id, WORD code) override {
    // Buttons report BN_CLICKED and the combo box CBN_SELCHANGE, so each id is tested together
    // with the code its kind of control sends.
    if ((code == BN_CLICKED && (id == IDC_ENABLED || id == IDC_DAILY || id == IDC_WEEKLY || id == IDC_MONTHLY)) ||
        (code == CBN_SELCHANGE && id == IDC_KIND)) {
      OnPageChanged();
      return TRUE;
    }
    return FALSE;
  }
  void GetSummary(std::u16string* text) override {
    *text = u"Schedule: ";
    *text += schedule >= 0 && schedule < 3 ? kScheduleNames[schedule] : u"none";
  }

  ConnectionSettings* settings_;
  int enabled;
  int schedule;
  int kind;
  int applies = 0;
};

class CDemoWizard : public CWizardSheet {
 public:
  explicit CDemoWizard(ConnectionSettings* settings, HWND parent = nullptr)
      : CWizardSheet(IDS_DEMO_WIZARD, IDB_DEMO_WATERMARK, IDB_DEMO_HEADER, parent, 0, DemoWizardModule()),
        welcome(this, IDD_DEMO_WELCOME, 0, DemoWizardModule()),
        name(this, settings),
        options(this, settings),
        done(this, IDD_DEMO_DONE, 0, DemoWizardModule()) {
    SetWizardMode();
    // The pages are complete by now, since members are constructed before this body runs. The
    // order of these calls is the order of the pages.
    AddPage(&welcome);
    AddPage(&name);
    AddPage(&options);
    AddPage(&done);
    // Both sources are members of the same wizard, so the completion page can ask them for their
    // text as long as it exists itself.
    done.AddSummarySource(&name);
    done.AddSummarySource(&options);
    SetCompletionNote(u"The library connects to the server at its next update.");
  }

  // The base class and the completion page hold addresses of these members, so a wizard has to
  // stay where it was built.
  CWizardWelcomePage welcome;
  CDemoNamePage name;
  CDemoOptionsPage options;
  CWizardCompletionPage done;
};

class CDemoSheet : public CWizardSheet {
 public:
  // There is no call of SetWizardMode here, which leaves the pages as tabs. kPropertiesPage may be
  // used before its declaration because a constructor sees the whole class.
  explicit CDemoSheet(ConnectionSettings* settings, HWND parent = nullptr)
      : CWizardSheet(IDS_DEMO_SHEET, 0, 0, parent, 0, DemoWizardModule()),
        general(this, settings, kPropertiesPage, IDD_DEMO_GENERAL),
        advanced(this, settings, IDD_DEMO_ADVANCED) {
    AddPage(&general);
    AddPage(&advanced);
  }
  // A page of a Properties sheet has no place in a wizard.
  static constexpr int kPropertiesPage = -1;

  CDemoNamePage general;
  CDemoOptionsPage advanced;
};

// A page whose answers the test sets, and that counts what it was asked.
class CScriptedPage : public CWizardPage {
 public:
  CScriptedPage(CWizardSheet* owner, int position, UINT templateId = IDD_DEMO_OPTIONS)
      : CWizardPage(owner, templateId, position, 0, IDS_OPTIONS_TITLE, IDS_OPTIONS_SUBTITLE, DemoWizardModule()) {}

  BOOL Validate() override { return valid; }
  BOOL ApplyChanges() override {
    ++applies;
    // Noted during the call, so that a test can check afterwards what IsApplying() said while the
    // page was being applied.
    appliedWhileApplying = IsApplying();
    return applyAnswer;
  }
  BOOL OnSetActive() override {
    // Counted before the refusal, so attempts that showAnswer turns down are included. A refused
    // page also skips the base class's activation.
    ++activations;
    if (!showAnswer) return FALSE;
    return CWizardPage::OnSetActive();
  }
  // By the Windows property sheet convention, 0 lets the wizard move on and -1 keeps it on this
  // page.
  LRESULT OnWizardNext() override { return nextAnswer; }
  LRESULT OnWizardBack() override { return backAnswer; }
  const char* PageClass() const override { return pageClass; }

  BOOL valid = TRUE;
  BOOL applyAnswer = TRUE;
  BOOL showAnswer = TRUE;
  LRESULT nextAnswer = 0;
  LRESULT backAnswer = 0;
  const char* pageClass = "CScriptedPage";
  int applies = 0;
  int activations = 0;
  bool appliedWhileApplying = false;
};
