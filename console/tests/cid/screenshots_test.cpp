// Pictures of every page of the Add CID, Add multiple CIDs and network
// account wizards and of every tab of the CID sheet, for a person to look
// at, in the build's console/screenshots/.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/tests/cid/cidfixture.h"
#include "console/wizards/cid/cidwizard.h"
#include "console/wizards/cid/multiplecids.h"
#include "console/wizards/cid/networkaccount.h"
#include "platform/ui/app.h"

namespace {

// CONSOLE_SCREENSHOTS comes from the build as a string, so Picture("cid-sheet-1") gives the path
// of cid-sheet-1.png in that directory.
std::string Picture(const std::string& name) { return std::string(CONSOLE_SCREENSHOTS) + "/" + name + ".png"; }

// Each page in turn, shown as the person sees it.
void PictureEveryPage(CWizardSheet& sheet, const std::string& prefix) {
  // Made before the first picture is saved; an existing directory is no error, so pictures of an
  // earlier run are written over.
  std::filesystem::create_directories(CONSOLE_SCREENSHOTS);
  ASSERT_TRUE(sheet.Create());
  for (int i = 0; i < sheet.GetPageCount(); ++i) {
    // A wizard goes from page to page by index, while a tabbed sheet has to be switched through
    // its tabs. A failed assertion here returns from this helper and marks the test as failed.
    if (sheet.IsWizard()) ASSERT_TRUE(sheet.SetActivePage(i)) << i;
    else ASSERT_TRUE(sheet.ChooseTab(i)) << i;
    // Events run between the page change and the picture, so that painting still waiting in the
    // queue gets its turn.
    UiProcessEvents(30);
    // Names count from 1: the page of index 0 becomes add-cid-wizard-1.png.
    const std::string name = prefix + "-" + std::to_string(i + 1);
    ASSERT_TRUE(UiSaveWindowPicture(sheet.GetSafeHwnd(), Picture(name))) << name;
    // Catches a picture reported as saved whose file is empty. What the picture shows is left to
    // the person looking.
    EXPECT_TRUE(std::filesystem::file_size(Picture(name)) > 0) << name;
  }
  sheet.PressButton(IDCANCEL);
}

class CidScreenshots : public CidFixture {};

TEST_F(CidScreenshots, AddCidWizardPages) {
  Open();
  ComPtr<IDistribution> record;
  ASSERT_EQ(PackageItem(fixture.p.Get())->CreateDistribution(IID_IDistribution, record.PutVoid()), S_OK);
  auto cid = Item(record.Get());
  cid->SetName("Workstations");
  cid->SetDescription("The scanner for every workstation");
  CAddCidWizard wizard(nullptr, session(), nullptr, cid.get());
  PictureEveryPage(wizard, "add-cid-wizard");
}

TEST_F(CidScreenshots, CidSheetTabs) {
  Open();
  auto cid = Item(CidNamed("One").Get());
  CCidSettingsSheet sheet(u"One Properties", nullptr, TRUE, session(), nullptr, cid.get());
  PictureEveryPage(sheet, "cid-sheet");
}

TEST_F(CidScreenshots, AddMultipleCidsWizardPages) {
  Open();
  auto package = PackageItem(fixture.p.Get());
  CAddMultipleCidsWizard wizard(nullptr, session(), package.get());
  wizard.shares.Controls().SetText(IDC_CID_SHARE_LIST, u"\\\\pc7\\Tolvarn\\Vesk;\r\n\\\\pc8\\Tolvarn\\Vesk;\r\n");
  // The same two shares as in the list's text above, set directly so the later pages have entries
  // without the wizard working them out.
  wizard.Entries() = {{"\\\\pc7\\Tolvarn\\Vesk", 0, 1}, {"\\\\pc8\\Tolvarn\\Vesk", 1, 0}};
  PictureEveryPage(wizard, "add-multiple-cids-wizard");
}

TEST_F(CidScreenshots, NetworkAccountWizardPages) {
  Open();
  CNetworkAccountWizard wizard(nullptr, session());
  wizard.accountName = u"svc-library";
  PictureEveryPage(wizard, "network-account-wizard");
}

}  // namespace
