// Customised packages: the customisations page in the wizard and in the
// package sheet, with the tests' customisation provider as the
// configuration library of the extensions E and F (built once for each),
// the nested sheet of one
// customisation and the new-customised-package command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/core/librarynodes.h"
#include "console/tests/sheets/packagefixture.h"
#include "console/wizards/package/customisation.h"
#include "engine/testsupport/libraryfixture.h"
#include "platform/testing/files.h"

namespace {

// Next from the welcome page to the customisations page; the name page is
// given a name and a description on the way.
void ToCustomisations(CCustomisationWizard& wizard) {
  UiProcessEvents(30);  // the wizard buttons are posted
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  UiProcessEvents(10);
  // The second Next leaves the base page for the name page. The page's controls are filled only
  // after it has become the active page.
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  CDialogControls& c = wizard.NamePage().Controls();
  c.SetText(IDC_PACKAGE_NAME, u"N");
  c.SetText(IDC_PACKAGE_DESCRIPTION, u"D");
  // The notice is sent once both texts are in place, so the handler sees the finished page. The
  // buttons it asks for are posted, hence the event pass before Next is pressed.
  wizard.NamePage().Notify(IDC_PACKAGE_DESCRIPTION, EN_CHANGE);
  UiProcessEvents(10);  // the wizard buttons are posted
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  // A failed ASSERT returns from this helper only, not from the test that called it. A caller that
  // depends on the arrival has to check the active page itself.
  ASSERT_EQ(wizard.GetActivePage(), &wizard.CustomisationsPage());
}

bool Contains(const std::u16string& text, const std::u16string& part) { return text.find(part) != text.npos; }

// A new customised package of P, in the session's index.
std::unique_ptr<CPackageItem> NewCustomised(CPackageItem* base) {
  std::unique_ptr<CPackageItem> made;
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failure
  // the test goes on, and the caller may receive an empty pointer.
  EXPECT_EQ(base->CreateCustomisedPackage("N", "D", &made), S_OK);
  return made;
}

// Exactly one customisation matches P: it is preselected, checked on an
// editable page and grey on a read-only one.
TEST_F(PackageSheetTest, CustomisationWizardPreselectsTheOneMatchingCustomisation) {
  auto made = NewCustomised(Item("P"));
  // The wizard is given a plain pointer to the item, so made is declared first and outlives it.
  // The wizard's window is not created here: the candidates and the preselection can be read as
  // soon as the wizard is constructed.
  CCustomisationWizard wizard(nullptr, made.get(), session_);
  ASSERT_EQ(wizard.CustomisationsPage().Candidates(), 1u);
  EXPECT_EQ(wizard.CustomisationsPage().Selected(0), 1);
  for (const BOOL editable : {TRUE, FALSE}) {
    auto sheet = Sheet(Item("C1"), editable);
    // Page indexes start at 0, so 4 is the fifth page, the Customisations tab.
    ASSERT_TRUE(sheet->SetActivePage(4));
    CDialogControls& c = sheet->Customisations()->Controls();
    ASSERT_EQ(sheet->Customisations()->Candidates(), 1u);
    ASSERT_EQ(c.Count(IDC_CUSTOMISATIONS_LIST), 1);
    EXPECT_EQ(c.ItemText(IDC_CUSTOMISATIONS_LIST, 0), u"E");
    EXPECT_EQ(c.ItemCheck(IDC_CUSTOMISATIONS_LIST, 0), editable ? BST_CHECKED : BST_INDETERMINATE);
    sheet->PressButton(IDCANCEL);
  }
}

// The command makes the package, runs the wizard on it and, unless the
// wizard finished, takes the package out of the index again.
TEST_F(PackageSheetTest, CustomisationWizardCommandKeepsThePackageOnlyOnFinish) {
  // Walks the packages of the session's index afresh at every call, so a package added or removed
  // between two calls shows in the number. The callback returns S_OK to keep the walk going.
  const auto count = [&] {
    ComPtr<IPackageEnum> all;
    EXPECT_EQ(session_->Index()->EnumPackages(IID_IPackageEnum, all.PutVoid()), S_OK);
    int n = 0;
    ForEachItem(all.Get(), [&](IPackage*) {
      ++n;
      return S_OK;
    });
    return n;
  };
  // Taken once, ahead of both passes, so Cancel has to run first. With 10 packages before, Cancel
  // must leave 10 and Finish 11; in the other order the Cancel pass would start from 11 and miss
  // its expected 10.
  const int before = count();
  for (const bool finish : {false, true}) {
    SCOPED_TRACE(finish ? "Finish" : "Cancel");
    std::u16string caption;
    // The hook is called with the wizard while NewCustomisedPackage is running, and presses the
    // buttons a user would. It reads the name before anything is typed, which gives the default
    // name the command chose.
    SetCustomisationSheetHook([&](CExtensionWizardSheet* wizard) {
      caption = static_cast<CCustomisationWizard*>(wizard)->NamePage().Controls().Text(IDC_PACKAGE_NAME);
      if (!finish) {
        wizard->PressButton(IDCANCEL);
        return;
      }
      // Jumps straight to the last page. The event pass that follows delivers the posted button
      // state, without which Finish might not be there to press yet.
      wizard->SetActivePage(wizard->GetPageCount() - 1);
      UiProcessEvents(10);
      // If Finish cannot be pressed the wizard is cancelled, so the command still returns and the
      // failure shows as S_FALSE where S_OK was expected.
      if (!wizard->PressButton(ID_WIZFINISH)) wizard->PressButton(IDCANCEL);
    });
    const HRESULT hr = session_->NewCustomisedPackage(Item("P"), nullptr);
    // The hook holds references to caption and finish, which end with this pass of the loop, so it
    // is removed before they go.
    SetCustomisationSheetHook(nullptr);
    EXPECT_EQ(caption, u"New package");
    // S_FALSE is a success code too, so SUCCEEDED could not tell Cancel from Finish. The exact
    // value is compared.
    EXPECT_EQ(hr, finish ? S_OK : S_FALSE);
    EXPECT_EQ(count(), finish ? before + 1 : before);
  }
  // Both passes gave their package the same name. The cancelled one has left the index, so the
  // item found here is the one from the Finish pass.
  CPackageItem* made = Item("New package");
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsSubscribed());
  EXPECT_TRUE(made->IsCustomised());
}

// E and F both match P, each with the provider as its configuration library.
class CustomisationTest : public PackageSheetTest {
 protected:
  // The order of the steps matters. The fixture's index gets F and the two configuration files
  // before the base SetUp runs, while Root() and session_ are used only after it. A fatal failure
  // in here keeps the test body from running, but TearDown still runs.
  void SetUp() override {
    fixture.Extension("F", fixture.windows.Get());
    bytes_[0] = testsupport::ReadWholeFile(CUSTOMISATION_PROVIDER_E);
    bytes_[1] = testsupport::ReadWholeFile(CUSTOMISATION_PROVIDER_F);
    ASSERT_FALSE(bytes_[0].empty() || bytes_[1].empty());
    Configure(fixture.e.Get(), "e.so", bytes_[0]);
    Configure(Extension("F"), "f.so", bytes_[1]);
    PackageSheetTest::SetUp();
    library_ = Root() + "/library";
    std::filesystem::create_directories(library_ + "/config");
    // These are the same bytes whose digest Configure stored, under the file name it recorded, so
    // the library's file agrees with its checksum. Each stream is a temporary that is closed, and
    // so written out, at the end of its statement.
    std::ofstream(library_ + "/config/e.so", std::ios::binary) << bytes_[0];
    std::ofstream(library_ + "/config/f.so", std::ios::binary) << bytes_[1];
    logPath_ = Root() + "/provider.log";
    // The path reaches the providers through the environment, so it is set before a test body can
    // load one. The variable belongs to the whole process, which is why TearDown removes it again.
    setenv("CUSTOMISATION_PROVIDER_LOG", logPath_.c_str(), 1);
    session_->SetLibrary(NarrowToWide(library_), u"SRV");
  }
  void TearDown() override {
    unsetenv("CUSTOMISATION_PROVIDER_LOG");
    PackageSheetTest::TearDown();
  }
  // Finds a package of the fixture's index by its name, wrapping each one in a short-lived item
  // just to read that name. The result is a borrowed pointer without a reference of its own, or
  // null if no name matches. The walk does not stop at a match, so the last of several equal names
  // would win.
  IPackage* Extension(const char* name) {
    ComPtr<IPackageEnum> all;
    EXPECT_EQ(fixture.index->EnumPackages(IID_IPackageEnum, all.PutVoid()), S_OK);
    IPackage* found = nullptr;
    ForEachItem(all.Get(), [&](IPackage* package) {
      CPackageItem item(nullptr, package, fixture.index.Get(), fixture.factory.Get(), nullptr);
      std::string text;
      if (SUCCEEDED(item.GetName(&text)) && text == name) found = package;
      return S_OK;
    });
    return found;
  }
  void Configure(IPackage* package, const std::string& name, const std::string& bytes) {
    // Stops on the null that Extension returns for an unknown name.
    ASSERT_NE(package, nullptr);
    ComPtr<IIndexFile> file;
    ASSERT_EQ(fixture.index->CreateFile(IID_IIndexFile, file.PutVoid()), S_OK);
    // For "e.so" the stored location is \config\e.so, relative to the library's folder.
    ASSERT_EQ(file->SetLocation(LocationObject(("\\config\\" + name).c_str()).Get()), S_OK);
    ASSERT_EQ(file->SetInLibrary(1), S_OK);
    // An MD5 digest is 16 bytes long.
    BYTE digest[16];
    enginetest::Md5Bytes(bytes, digest);
    ASSERT_EQ(file->SetChecksum(digest), S_OK);
    // The file is attached last. If an earlier step fails, the helper returns and the package is
    // not left with a half-filled configuration file.
    ASSERT_EQ(package->SetConfigDLL(file.Get()), S_OK);
  }
  std::string Log() const { return testsupport::ReadWholeFile(logPath_); }
  static int EntryOf(CDialogControls& c, const std::u16string& text) {
    return c.FindStringExact(IDC_CUSTOMISATIONS_LIST, text);
  }

  std::string bytes_[2], library_, logPath_;
};

TEST_F(CustomisationTest, CustomisationWizardNextBackDeselectRemovesPagesAndSummary) {
  auto made = NewCustomised(Item("P"));
  CCustomisationWizard wizard(nullptr, made.get(), session_);
  ASSERT_TRUE(wizard.Create());
  ToCustomisations(wizard);
  CCustomisationsPage& page = wizard.CustomisationsPage();
  // Repeats the helper's own check, because a failure inside ToCustomisations would not have ended
  // this test.
  ASSERT_EQ(wizard.GetActivePage(), &page);
  ASSERT_EQ(page.Candidates(), 2u);
  EXPECT_EQ(page.Selected(0) + page.Selected(1), 0);  // two candidates: none preselected
  CDialogControls& c = page.Controls();
  const int e = EntryOf(c, u"E"), f = EntryOf(c, u"F");
  ASSERT_GE(e, 0);
  ASSERT_GE(f, 0);
  c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, e, BST_CHECKED);
  c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, f, BST_CHECKED);
  // One notice after both checks, so the handler sees the final pair.
  page.Notify(IDC_CUSTOMISATIONS_LIST, CLBN_CHKCHANGE);
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  // Five pages are the wizard's own: welcome, base, name, customisations and completion. The two
  // checked customisations add one host page each, 5 + 2 = 7; with F unchecked below it is 5 + 1 =
  // 6.
  EXPECT_EQ(wizard.GetPageCount(), 7);
  EXPECT_EQ(wizard.HostPages().size(), 2u);
  // The summary is built on request, without going to the completion page first.
  std::u16string summary = wizard.CompletionPage().BuildSummary();
  EXPECT_TRUE(Contains(summary, u"Customisations applied:\r\n   E\r\n   F\r\n")) << WideToNarrow(summary);
  EXPECT_TRUE(Contains(summary, u"Customisation e:")) << WideToNarrow(summary);
  EXPECT_TRUE(Contains(summary, u"Customisation f:")) << WideToNarrow(summary);
  // Both were given the package's settings node.
  EXPECT_NE(Log().find("e attach\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("f attach\n"), std::string::npos);

  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZBACK));
  ASSERT_EQ(wizard.GetActivePage(), &page);
  // Uses the entry index found before the page was left, so this relies on the list keeping its
  // order while the wizard moves on and back.
  c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, f, BST_UNCHECKED);
  page.Notify(IDC_CUSTOMISATIONS_LIST, CLBN_CHKCHANGE);
  UiProcessEvents(10);
  ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
  EXPECT_EQ(wizard.GetPageCount(), 6);
  ASSERT_EQ(wizard.HostPages().size(), 1u);
  summary = wizard.CompletionPage().BuildSummary();
  EXPECT_TRUE(Contains(summary, u"Customisations applied:\r\n   E\r\n")) << WideToNarrow(summary);
  // The check above would also pass on the earlier summary, where E comes first and F follows it.
  // Only the absence of F's line shows that the list became shorter.
  EXPECT_FALSE(Contains(summary, u"   F\r\n")) << WideToNarrow(summary);
  EXPECT_TRUE(Contains(summary, u"Customisation e:"));
  EXPECT_FALSE(Contains(summary, u"Customisation f:"));
  // Read before the wizard is cancelled, so the release must come from unchecking F and not from
  // the wizard's end.
  EXPECT_NE(Log().find("f released\n"), std::string::npos);
  wizard.PressButton(IDCANCEL);
}

// OK on the Customisations tab, with the applied E unchecked and a new
// candidate checked whose adding fails. E_INVALIDARG from SetExtensions
// (an extension that does not match the package) counts as success: no
// message, and the sheet closes. Any other failure shows 125 with the code
// once and keeps the sheet open, and the package keeps E (the departure
// of SetExtensions). The other failures come from damage a loaded library
// file can hold.
TEST_F(CustomisationTest, CustomisationsTabInvalidArgCountsAsSuccessOtherFailuresShow125AndKeepExtensions) {
  // The ways a candidate is spoilt once it stands checked in the list. Each one makes
  // SetExtensions fail at a different point, with the code given in its row.
  enum class Damage { Unmatched, BaseIsNoPackage, ExprLinksGone };
  const struct {
    const char* name;
    const char16_t* candidate;
    Damage damage;
    HRESULT hr;            // what SetExtensions answers
    const char16_t* code;  // as the message shows it
  } cases[] = {
      {"an extension that does not match", u"V1", Damage::Unmatched, E_INVALIDARG, nullptr},
      {"a base link that leads to an attribute", u"V2", Damage::BaseIsNoPackage, E_NOINTERFACE, u"Error 0x80004002 "},
      {"an expression whose attribute links are gone", u"V3", Damage::ExprLinksGone, E_UNEXPECTED,
       u"Error 0x8000FFFF "},
  };
  IPackage* c1 = Item("C1")->GetPackage();
  IPackage* e = Item("E")->GetPackage();
  // The candidates borrow E's own expression, so whatever makes E match C1 makes them match too.
  ComPtr<IU32Array> wantedByE;
  ASSERT_EQ(e->GetPackageExpr(IID_IU32Array, wantedByE.PutVoid()), S_OK);
  // A new attribute that C1 does not have. It serves two rows: its id makes an expression C1
  // cannot meet, and the attribute itself is the wrong kind of object for a base link to lead to.
  ComPtr<IAttribute> other;
  ASSERT_EQ(session_->Index()->CreateAttribute(IID_IAttribute, other.PutVoid()), S_OK);
  DWORD otherId = 0;
  ASSERT_EQ(other->GetId(&otherId), S_OK);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Puts C1 back to having E alone. The first row ends with no extensions at all, so without
    // this the second would not find E checked.
    ASSERT_EQ(c1->ClearExtensions(), S_OK);
    ASSERT_EQ(c1->AddExtension(e), S_OK);
    // The candidate matches C1 as E does, until the sheet is open.
    ComPtr<IPackage> candidate;
    // The candidates of earlier rows are not taken out of the index, so every row has its own
    // name, by which EntryOf finds the right entry.
    ASSERT_EQ(session_->Index()->CreatePackage(IID_IPackage, candidate.PutVoid()), S_OK);
    ASSERT_EQ(candidate->SetName(TextObject(WideToNarrow(row.candidate).c_str()).Get()), S_OK);
    ASSERT_EQ(candidate->SetExtension(1), S_OK);
    ASSERT_EQ(candidate->SetPackageExpr(wantedByE.Get()), S_OK);

    auto sheet = Sheet(Item("C1"), TRUE);
    ASSERT_TRUE(sheet->SetActivePage(4));
    CCustomisationsPage* page = sheet->Customisations();
    CDialogControls& c = page->Controls();
    const int applied = EntryOf(c, u"E"), added = EntryOf(c, row.candidate);
    ASSERT_GE(applied, 0);
    ASSERT_GE(added, 0);
    EXPECT_EQ(c.ItemCheck(IDC_CUSTOMISATIONS_LIST, applied), BST_CHECKED);
    c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, applied, BST_UNCHECKED);
    c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, added, BST_CHECKED);
    page->Notify(IDC_CUSTOMISATIONS_LIST, CLBN_CHKCHANGE);
    // The damage waits until the candidate is listed and checked. An unmatched package, for one,
    // would not have been offered as a candidate, and OK would have had nothing to add.
    switch (row.damage) {
      case Damage::Unmatched:
        ASSERT_EQ(candidate->SetPackageExpr(Expression({LOGIC_HEADER, otherId}).Get()), S_OK);
        break;
      case Damage::BaseIsNoPackage:
        LinkBaseAtRecordLevel(candidate.Get(), other.Get());
        break;
      case Damage::ExprLinksGone:
        DropPackageExprLinks(candidate.Get());
        break;
    }
    host->messages.clear();
    sheet->PressButton(IDOK);
    UiProcessEvents(10);
    EXPECT_TRUE(boxes.shown.empty());  // the message goes through the console host
    // The E_INVALIDARG row has a null code, which must not be turned into a string, so the text
    // checks stay inside this branch.
    if (row.hr != E_INVALIDARG) {
      std::u16string expected;
      ASSERT_TRUE(UiFormatString(Module(), IDS_CUSTOMISATIONS_FAILED, {static_cast<unsigned long>(row.hr)}, &expected));
      // Checks the wording of the expected text itself: E_NOINTERFACE has to appear as 0x80004002.
      // Comparing the two messages alone would not notice a code formatted wrongly in both.
      EXPECT_TRUE(Contains(expected, row.code)) << WideToNarrow(expected);
      EXPECT_EQ(host->messages, std::vector<std::u16string>{expected});
      EXPECT_FALSE(sheet->Ended());
      EXPECT_EQ(sheet->GetActivePage(), page);
      EXPECT_EQ(ExtensionsOf(c1), std::vector<IPackage*>{e});
      ASSERT_TRUE(sheet->PressButton(IDCANCEL));
      // Still one message: Cancel neither reports the failure again nor touches the extensions.
      EXPECT_EQ(host->messages.size(), 1u);
      EXPECT_EQ(ExtensionsOf(c1), std::vector<IPackage*>{e});
    } else {
      EXPECT_TRUE(host->messages.empty());
      EXPECT_TRUE(sheet->Ended());
      EXPECT_EQ(sheet->Result(), IDOK);
      EXPECT_TRUE(ExtensionsOf(c1).empty());  // E unchecked, the candidate refused
    }
  }
}

// The nested sheet of one customisation stands off by (50, 100) the first
// time it is shown, and only then.
TEST_F(CustomisationTest, CustomisationPropertiesSheetMovesOnce) {
  auto sheet = Sheet(Item("C1"), TRUE);
  ASSERT_TRUE(sheet->SetActivePage(4));
  CCustomisationsPage* page = sheet->Customisations();
  CDialogControls& c = page->Controls();
  const int e = EntryOf(c, u"E");
  c.SetCurSel(IDC_CUSTOMISATIONS_LIST, e);
  c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, e, BST_CHECKED);
  page->Notify(IDC_CUSTOMISATIONS_LIST, CLBN_CHKCHANGE);
  // The selection notice is sent only after Validate has accepted the checked entry. After that
  // the test expects Properties to be enabled and the entry to have a provider.
  ASSERT_TRUE(page->Validate());
  page->Notify(IDC_CUSTOMISATIONS_LIST, LBN_SELCHANGE);
  ASSERT_TRUE(c.Enabled(IDC_CUSTOMISATIONS_PROPERTIES));
  // The entry's data, not its place in the list, is the candidate index that Provider takes.
  IPageProvider* provider = page->Provider(size_t(c.ItemData(IDC_CUSTOMISATIONS_LIST, e)));
  ASSERT_NE(provider, nullptr);
  // Shows the nested sheet once and returns where it stood. With a second rectangle given, it also
  // hides the sheet, shows it again and measures it once more. The provider is shared by both
  // calls, so each sheet is cancelled and cleared before the next is made.
  const auto place = [&](BOOL move, RECT* again) {
    CCustomisationPropertiesSheet nested(u"Properties for E", nullptr, TRUE, move, Module());
    nested.AddProvider(provider);
    nested.AddProviderPages(nested.Context());
    EXPECT_TRUE(nested.Create());
    UiProcessEvents(30);
    RECT rect{};
    GetWindowRect(nested.GetSafeHwnd(), &rect);
    if (again) {
      ShowWindow(nested.GetSafeHwnd(), SW_HIDE);
      UiProcessEvents(10);
      ShowWindow(nested.GetSafeHwnd(), SW_SHOW);
      UiProcessEvents(30);
      GetWindowRect(nested.GetSafeHwnd(), again);
    }
    nested.PressButton(IDCANCEL);
    UiProcessEvents(10);
    nested.Clear();
    return rect;
  };
  const RECT plain = place(FALSE, nullptr);
  RECT again{};
  const RECT moved = place(TRUE, &again);
  // Only differences are compared, since the platform picks the starting place. If the plain sheet
  // stands at (200, 150), the moved one must be at (250, 250) and still be there after the second
  // showing, not at (300, 350).
  EXPECT_EQ(moved.left - plain.left, 50);
  EXPECT_EQ(moved.top - plain.top, 100);
  EXPECT_EQ(again.left, moved.left);
  EXPECT_EQ(again.top, moved.top);
  sheet->PressButton(IDCANCEL);
}

// Pictures of every page of the wizard, the Customisations tab and the
// nested sheet, in console/screenshots/.
TEST_F(CustomisationTest, ScreenshotsOfTheCustomisationWizard) {
  std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
  const auto save = [](HWND window, const std::string& name) {
    UiProcessEvents(30);
    const std::string path = std::string(CONSOLE_SCREENSHOTS) + "/" + name;
    // Must hold before the size is asked for, because file_size throws when there is no such file.
    ASSERT_TRUE(UiSaveWindowPicture(window, path));
    EXPECT_GT(std::filesystem::file_size(path), 3000u);
  };
  auto made = NewCustomised(Item("P"));
  CCustomisationWizard wizard(nullptr, made.get(), session_);
  ASSERT_TRUE(wizard.Create());
  const char* const names[] = {"customisation-wizard-4040-welcome.png", "customisation-wizard-4050-base.png",
                               "customisation-wizard-4046-name.png", "customisation-wizard-4052-customisations.png",
                               "customisation-wizard-provider-page.png", "customisation-wizard-4043-completion.png"};
  save(wizard.GetSafeHwnd(), names[0]);
  // Each step presses Next and then saves the page it arrives at, so names[step] has to follow the
  // wizard's page order.
  for (int step = 1; step < 6; ++step) {
    // E is checked just before the customisations page is left, after its picture was taken. This
    // adds the provider's page; without it the wizard would be one page short of the six names.
    if (step == 4) {
      CDialogControls& c = wizard.CustomisationsPage().Controls();
      c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, EntryOf(c, u"E"), BST_CHECKED);
      c.SetCurSel(IDC_CUSTOMISATIONS_LIST, EntryOf(c, u"E"));
      wizard.CustomisationsPage().Notify(IDC_CUSTOMISATIONS_LIST, LBN_SELCHANGE);
    }
    ASSERT_TRUE(wizard.PressButton(ID_WIZNEXT));
    if (step == 2) {
      wizard.NamePage().Controls().SetText(IDC_PACKAGE_DESCRIPTION, u"A copy of P for the branch offices");
      // The event pass inside save delivers the button changes this notice causes, so the next
      // Next finds its button ready.
      wizard.NamePage().Notify(IDC_PACKAGE_DESCRIPTION, EN_CHANGE);
    }
    save(wizard.GetSafeHwnd(), names[step]);
  }
  wizard.PressButton(IDCANCEL);
  auto sheet = std::make_unique<CPackageSettingsSheet>(u"C1 Properties", nullptr, TRUE, TRUE, Item("C1"), session_,
                                                       Module());
  ASSERT_TRUE(sheet->Create());
  ASSERT_TRUE(sheet->SetActivePage(4));
  CDialogControls& c = sheet->Customisations()->Controls();
  c.SetCurSel(IDC_CUSTOMISATIONS_LIST, EntryOf(c, u"E"));
  c.SetItemCheck(IDC_CUSTOMISATIONS_LIST, EntryOf(c, u"E"), BST_CHECKED);
  sheet->Customisations()->Notify(IDC_CUSTOMISATIONS_LIST, CLBN_CHKCHANGE);
  ASSERT_TRUE(sheet->Customisations()->Validate());
  sheet->Customisations()->Notify(IDC_CUSTOMISATIONS_LIST, LBN_SELCHANGE);
  // The nested sheet opens from within the BN_CLICKED notice below, so the hook is in place before
  // that. It takes the picture and then cancels the sheet, which lets the notice return.
  SetCustomisationSheetHook([&](CExtensionWizardSheet* nested) {
    save(nested->GetSafeHwnd(), "customisation-properties-sheet.png");
    nested->PressButton(IDCANCEL);
  });
  sheet->Customisations()->Notify(IDC_CUSTOMISATIONS_PROPERTIES, BN_CLICKED);
  SetCustomisationSheetHook(nullptr);
  EXPECT_TRUE(std::filesystem::exists(std::string(CONSOLE_SCREENSHOTS) + "/customisation-properties-sheet.png"));
  sheet->PressButton(IDCANCEL);
}

}  // namespace
