// "Grant access to Groups and Users" against a directory of the tests' own:
// where the names come from with and without a domain controller, the
// typed names, and what OK and Cancel leave in the caller's list.
#include <gtest/gtest.h>

#include "console/dialogs/options/grantaccess.h"
#include "console/res/strings.h"
#include "console/tests/options/fakedirectory.h"
#include "platform/ui/testing/scriptedmessages.h"
#include "platform/win32/paths.h"

namespace {

using Dlg = CGrantAccessDlg;

// A services computer SVC in a workgroup, or a member of CORP whose
// controller is DC1.
FakeDirectory Workgroup() {
  FakeDirectory d;
  d.localGroups = {u"Administrators", u"VeskLibrary Users"};
  // The first SID lies in the BUILTIN domain, S-1-5-32, and the second does not. The tests expect
  // the prefix to follow from that: BUILTIN\Administrators, but SVC\VeskLibrary Users.
  d.sids = {{u"Administrators", "S-1-5-32-544"}, {u"VeskLibrary Users", "S-1-5-21-1-2-3-1001"}};
  // Controllers stays empty here, so each question for a domain controller fails.
  d.users[u"SVC"] = {u"alice", u"bob"};
  // The fake does not take a domain part off a name, so each spelling that a test types needs its
  // own entry. All three lead to the same SVC account.
  d.accounts[u"SVC|ALICE"] = {u"SVC", SidTypeUser};
  d.accounts[u"SVC|X\\ALICE"] = {u"SVC", SidTypeUser};
  d.accounts[u"SVC|SVC\\ALICE"] = {u"SVC", SidTypeUser};
  d.accounts[u"SVC|ADMINISTRATORS"] = {u"BUILTIN", SidTypeAlias};
  // This entry and the next resolve, but to kinds that the dialog must refuse, unlike a name that
  // is not found at all.
  d.accounts[u"SVC|SVC$"] = {u"SVC", SidTypeComputer};
  d.accounts[u"SVC|WORKGROUP"] = {u"", SidTypeDomain};
  return d;
}

// Starts from Workgroup, so SVC's own groups, users and accounts remain. They are what the dialog
// falls back to when a chosen domain has no controller.
FakeDirectory Domain() {
  FakeDirectory d = Workgroup();
  d.workgroup = u"CORP";
  d.controllers[u"CORP"] = u"\\\\DC1";
  d.controllers[u"OTHER"] = u"\\\\DC2";
  d.globalGroups[u"DC1"] = {u"Domain Users", u"Domain Admins"};
  d.users[u"DC1"] = {u"carol"};
  d.trusts = {u"OTHER", u"CORPNET", u"COR"};
  // There is no SVC|BOB entry, so bob resolves only if the controller is asked.
  d.accounts[u"DC1|BOB"] = {u"CORP", SidTypeUser};
  d.accounts[u"DC2|OTHER\\DAVE"] = {u"OTHER", SidTypeUser};
  // MISSING has no controller, so the name goes whole to DC1, the current domain's. The answer
  // carries CORP, which is why the granted entry reads CORP\erin.
  d.accounts[u"DC1|MISSING\\ERIN"] = {u"CORP", SidTypeUser};
  d.accounts[u"DC1|CORP\\STAFF"] = {u"CORP", SidTypeGroup};
  return d;
}

// Builds the expected lists. The parentheses of the call also keep the commas together inside
// EXPECT_EQ, where a bare braced list would be split into several macro arguments.
std::vector<std::u16string> Names(std::initializer_list<const char16_t*> names) {
  return std::vector<std::u16string>(names.begin(), names.end());
}

TEST(GrantAccess, WithoutAControllerTheComputersOwnNamesAreListed) {
  FakeDirectory d = Workgroup();
  std::string source;
  CTrusteeList trustees;
  Dlg dialog(&source, u"\\\\SVC", nullptr, &trustees, nullptr, &d);
  // Checked before OnInitDialog: the constructor alone must look for the controller and fill in
  // source.
  EXPECT_TRUE(dialog.NoDomainController());
  EXPECT_EQ(source, "WORKGROUP");
  dialog.OnInitDialog();
  // Built-in groups under BUILTIN, the others under the computer's name.
  EXPECT_EQ(dialog.AvailableNames(), Names({u"BUILTIN\\Administrators", u"SVC\\VeskLibrary Users"}));
  EXPECT_EQ(dialog.Controls().ItemImage(Dlg::kAvailableList, 0), kImageGroup);
  // No domain list without a controller.
  EXPECT_EQ(dialog.Controls().Count(Dlg::kNameSource), 0);
  // SetCheck gives the box its state, and Notify then delivers the click to which the dialog
  // responds. The tests make both steps, in this order, for each box they click.
  dialog.Controls().SetCheck(Dlg::kShowUsers, BST_CHECKED);
  dialog.Notify(Dlg::kShowUsers, BN_CLICKED);
  EXPECT_EQ(dialog.AvailableNames(),
            Names({u"BUILTIN\\Administrators", u"SVC\\VeskLibrary Users", u"SVC\\alice", u"SVC\\bob"}));
  // Items 0 and 1 are the groups, so item 2 is the first user, alice.
  EXPECT_EQ(dialog.Controls().ItemImage(Dlg::kAvailableList, 2), kImageUser);
  dialog.Controls().SetCheck(Dlg::kShowUsers, BST_UNCHECKED);
  dialog.Notify(Dlg::kShowUsers, BN_CLICKED);
  EXPECT_EQ(dialog.AvailableNames().size(), 2u);
}

TEST(GrantAccess, ThisComputerGivenAsAnEmptyNameIsNamedInTheList) {
  FakeDirectory d = Workgroup();
  // The computer's real name is known only at run time. Key folds it in the same way as
  // DisplayPage will when it searches.
  d.users[FakeDirectory::Key(ThisComputerName())] = {u"carl"};
  std::string source;
  CTrusteeList trustees;
  Dlg dialog(&source, u"", nullptr, &trustees, nullptr, &d);
  dialog.OnInitDialog();
  dialog.Controls().SetCheck(Dlg::kShowUsers, BST_CHECKED);
  dialog.Notify(Dlg::kShowUsers, BN_CLICKED);
  // Written out as a vector because Names takes only literals, and two of these names are put
  // together at run time. The extra parentheses protect the commas from the macro.
  EXPECT_EQ(dialog.AvailableNames(), (std::vector<std::u16string>{u"BUILTIN\\Administrators",
                                                                  ThisComputerName() + u"\\VeskLibrary Users",
                                                                  ThisComputerName() + u"\\carl"}));
}

TEST(GrantAccess, WithAControllerTheDomainsNamesComeInPages) {
  FakeDirectory d = Domain();
  // With carol already there, DC1 now has 2501 users, enough for two full pages and a part of a
  // third.
  for (int i = 0; i < 2500; ++i) d.users[u"DC1"].push_back(u"u" + CodePageToUtf16(CP_ACP, std::to_string(i)));
  std::string source;
  CTrusteeList trustees;
  Dlg dialog(&source, u"SVC", nullptr, &trustees, nullptr, &d);
  EXPECT_EQ(dialog.DomainController(), u"\\\\DC1");
  EXPECT_EQ(source, "CORP");
  dialog.OnInitDialog();
  // Only the controller's global groups appear; SVC's local groups, which this directory also
  // holds, must not.
  EXPECT_EQ(dialog.AvailableNames(), Names({u"CORP\\Domain Users", u"CORP\\Domain Admins"}));
  // The domains, sorted: the name source, then each trust unless an entry
  // begins with it ("COR" is left out: "CORP" begins with it).
  std::vector<std::u16string> domains;
  for (int i = 0; i < dialog.Controls().Count(Dlg::kNameSource); ++i)
    domains.push_back(dialog.Controls().ItemText(Dlg::kNameSource, i));
  EXPECT_EQ(domains, Names({u"CORP", u"CORPNET", u"OTHER"}));
  EXPECT_EQ(dialog.Controls().ItemText(Dlg::kNameSource, dialog.Controls().CurSel(Dlg::kNameSource)), u"CORP");
  // Listing the global groups has already recorded a page. Clearing it leaves just the pages of
  // the click below, which also shows that the groups are not read again.
  d.pages.clear();
  dialog.Controls().SetCheck(Dlg::kShowUsers, BST_CHECKED);
  dialog.Notify(Dlg::kShowUsers, BN_CLICKED);
  EXPECT_EQ(d.pages, (std::vector<DWORD>{1000, 1000, 501}));
  EXPECT_EQ(dialog.AvailableNames().size(), 2u + 2501u);
  // Index 2 comes right after the two groups; carol was put in before the numbered users, and the
  // order of the directory is kept.
  EXPECT_EQ(dialog.AvailableNames()[2], u"CORP\\carol");
  // Another domain without a controller: the computer's own names.
  dialog.Controls().SetCurSel(Dlg::kNameSource, 2);
  // The dialog works on d itself, so removing the controller now makes the question asked on the
  // selection change fail. Item 2 of the sorted list is OTHER.
  d.controllers.erase(u"OTHER");
  dialog.Notify(Dlg::kNameSource, CBN_SELCHANGE);
  EXPECT_EQ(dialog.Domain(), u"OTHER");
  EXPECT_TRUE(dialog.NoDomainController());
  EXPECT_EQ(dialog.AvailableNames().front(), u"BUILTIN\\Administrators");
}

TEST(GrantAccess, AComputerThatIsItsOwnControllerListsItsDomainNames) {
  FakeDirectory d = Workgroup();
  d.workgroup = u"SOLO";
  // No controllers entry is made, so the extra 0x8 bit in the server type is what leads the dialog
  // to take SVC itself as the controller.
  d.serverType = 0x8 | 0x3;
  // Stored without backslashes: the dialog asks for \\SVC and Key reduces that to SVC.
  d.globalGroups[u"SVC"] = {u"Solo Staff"};
  std::string source;
  CTrusteeList trustees;
  Dlg dialog(&source, u"SVC", nullptr, &trustees, nullptr, &d);
  EXPECT_EQ(dialog.DomainController(), u"\\\\SVC");
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.AvailableNames(), Names({u"SOLO\\Solo Staff"}));
}

// One typed name and its expected outcome. A row with null in granted expects the list to stay as
// it was; its image is then not looked at. A row with neither granted nor message is a name
// already in the list, which is passed over silently.
struct TypedCase {
  const char* what;
  bool domain;             // CORP with its controller, else the workgroup
  const char16_t* typed;
  const char16_t* asked;   // "COMPUTER|NAME" of the first look-up
  const char16_t* granted; // the new entry, or null
  int image;
  UINT message;  // 0: none
};

class GrantAccessTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(GrantAccessTyped, IsLookedUpWhereTheDialogSays) {
  const TypedCase& c = GetParam();
  FakeDirectory d = c.domain ? Domain() : Workgroup();
  std::string source;
  CTrusteeList trustees;
  // One entry is there from the start, so the rows that resolve to SVC\alice again have a
  // duplicate to meet.
  trustees.Append(kImageUser, "SVC\\alice", kTrusteeUser);
  Dlg dialog(&source, u"SVC", nullptr, &trustees, nullptr, &d);
  dialog.OnInitDialog();
  dialog.Controls().SetCheck(Dlg::kTypeIn, BST_CHECKED);
  dialog.Notify(Dlg::kTypeIn, BN_CLICKED);
  EXPECT_TRUE(dialog.Controls().Enabled(Dlg::kTypedName));
  EXPECT_TRUE(dialog.Controls().Enabled(Dlg::kAddTyped));
  dialog.Controls().SetText(Dlg::kTypedName, c.typed);
  // Put in place before the click, so that a message box is recorded for the checks below.
  ScriptedMessageBoxes boxes;
  dialog.Notify(Dlg::kAddTyped, BN_CLICKED);
  // Exactly one look-up is allowed, so a name that fails at one computer must not be tried at
  // another. ASSERT stops the test before lookups[0] would be read from an empty vector.
  ASSERT_EQ(d.lookups.size(), 1u);
  EXPECT_EQ(d.lookups[0], c.asked);
  std::vector<std::u16string> expected = {u"SVC\\alice"};
  if (c.granted) expected.push_back(c.granted);
  EXPECT_EQ(dialog.GrantedNames(), expected);
  // A new entry goes behind SVC\alice, hence index 1.
  if (c.granted) {
    EXPECT_EQ(dialog.Controls().ItemImage(Dlg::kGrantedList, 1), c.image);
  }
  if (c.message) {
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].textId, c.message);
  } else {
    EXPECT_TRUE(boxes.shown.empty());
  }
}

// The granted text joins the domain that the look-up returned to the last part of the typed name,
// in the case typed: MISSING\erin with the answer CORP gives CORP\erin. The same rule turns
// X\alice into SVC\alice, a duplicate. Duplicates are found without regard to case, as SVC\ALICE
// shows. Test names are built from the row's position, since the descriptions hold characters that
// gtest does not accept in names; a row put in the middle therefore renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Names, GrantAccessTyped,
    ::testing::Values(
        TypedCase{"no backslash, no controller: the computer", false, u"bob2", u"SVC|BOB2", nullptr, 0,
                  IDS_ACCOUNT_NOT_FOUND},
        TypedCase{"a domain part without a controller is not used to choose", false, u"X\\alice", u"SVC|X\\ALICE",
                  nullptr, 0, 0},
        TypedCase{"no backslash, with a controller: the controller", true, u"bob", u"DC1|BOB", u"CORP\\bob",
                  kImageTypedUser, 0},
        TypedCase{"a typed domain: its controller", true, u"OTHER\\dave", u"DC2|OTHER\\DAVE", u"OTHER\\dave",
                  kImageTypedUser, 0},
        TypedCase{"a domain without a controller: the current one", true, u"MISSING\\erin", u"DC1|MISSING\\ERIN",
                  u"CORP\\erin", kImageTypedUser, 0},
        TypedCase{"a group", true, u"CORP\\staff", u"DC1|CORP\\STAFF", u"CORP\\staff", kImageTypedGroup, 0},
        TypedCase{"an alias", false, u"Administrators", u"SVC|ADMINISTRATORS", u"BUILTIN\\Administrators",
                  kImageTypedGroup, 0},
        TypedCase{"a computer account", false, u"SVC$", u"SVC|SVC$", nullptr, 0, IDS_ONLY_USERS_AND_GROUPS},
        TypedCase{"a domain", false, u"WORKGROUP", u"SVC|WORKGROUP", nullptr, 0, IDS_ONLY_USERS_AND_GROUPS},
        TypedCase{"the same name in another case", false, u"SVC\\ALICE", u"SVC|SVC\\ALICE", nullptr, 0, 0}),
    [](const ::testing::TestParamInfo<TypedCase>& info) { return "Case" + std::to_string(info.index); });

TEST(GrantAccess, OkTakesTheGrantedListAndCancelKeepsTheCallers) {
  FakeDirectory d = Workgroup();
  std::string source;
  CTrusteeList trustees;
  trustees.Append(kImageUser, "SVC\\alice", kTrusteeUser);
  trustees.Append(kImageTypedGroup, "BUILTIN\\Users", kTrusteeGroup);
  // A copy made before any dialog has seen the list, for the comparison after Cancel.
  const CTrusteeList before = trustees;
  {
    Dlg dialog(&source, u"SVC", nullptr, &trustees, nullptr, &d);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.GrantedNames(), Names({u"SVC\\alice", u"BUILTIN\\Users"}));
    EXPECT_FALSE(dialog.Controls().Enabled(Dlg::kRemove));
    // Remove the first, add an available group twice: it is there once.
    dialog.Controls().SetItemState(Dlg::kGrantedList, 0, LVIS_SELECTED, LVIS_SELECTED);
    // Selecting an item in code is followed by the click notification, on which the dialog enables
    // Remove.
    dialog.Notify(Dlg::kGrantedList, NM_CLICK);
    EXPECT_TRUE(dialog.Controls().Enabled(Dlg::kRemove));
    dialog.Notify(Dlg::kRemove, BN_CLICKED);
    // With the removed item its selection is gone too, so Remove must be disabled again.
    EXPECT_FALSE(dialog.Controls().Enabled(Dlg::kRemove));
    dialog.Controls().SetItemState(Dlg::kAvailableList, 0, LVIS_SELECTED, LVIS_SELECTED);
    dialog.Notify(Dlg::kAdd, BN_CLICKED);
    // The item is still selected, so the double click tries to add the same group a second time.
    dialog.Notify(Dlg::kAvailableList, NM_DBLCLK);
    EXPECT_EQ(dialog.GrantedNames(), Names({u"BUILTIN\\Users", u"BUILTIN\\Administrators"}));
    dialog.OnCancel();
  }
  EXPECT_TRUE(trustees == before);
  {
    Dlg dialog(&source, u"SVC", nullptr, &trustees, nullptr, &d);
    dialog.OnInitDialog();
    dialog.Controls().SetItemState(Dlg::kGrantedList, 0, LVIS_SELECTED, LVIS_SELECTED);
    // A double click in the granted list removes the entry, here SVC\alice, just as one in the
    // available list adds it.
    dialog.Notify(Dlg::kGrantedList, NM_DBLCLK);
    dialog.Controls().SetItemState(Dlg::kAvailableList, 0, LVIS_SELECTED, LVIS_SELECTED);
    dialog.Notify(Dlg::kAvailableList, NM_DBLCLK);
    dialog.OnOK();
  }
  // Asserted because At(1) below needs two entries.
  ASSERT_EQ(trustees.Count(), 2u);
  EXPECT_EQ(trustees.At(0).name, "BUILTIN\\Users");
  // The entry that the caller supplied keeps its typed-group image on the way through the dialog,
  // while the group added from the available list has the plain group image.
  EXPECT_EQ(trustees.At(0).image, kImageTypedGroup);
  EXPECT_EQ(trustees.At(0).kind, kTrusteeGroup);
  EXPECT_EQ(trustees.At(1).name, "BUILTIN\\Administrators");
  EXPECT_EQ(trustees.At(1).image, kImageGroup);
  EXPECT_EQ(trustees.At(1).kind, kTrusteeGroup);
  // OK with nothing granted empties the list.
  {
    Dlg dialog(&source, u"SVC", nullptr, &trustees, nullptr, &d);
    dialog.OnInitDialog();
    // Empties the control directly, without Remove. OK must therefore build the caller's list from
    // what the control shows at that moment.
    dialog.Controls().DeleteAllItems(Dlg::kGrantedList);
    dialog.OnOK();
  }
  EXPECT_EQ(trustees.Count(), 0u);
}

TEST(GrantAccess, ANameLongerThanTheListHoldsIsCut) {
  CTrusteeList trustees;
  trustees.Append(kImageUser, std::string(300, 'n'), kTrusteeUser);
  // Holds only while kTrusteeNameMax is at most 300, the length appended above; a larger limit
  // needs a longer name here.
  EXPECT_EQ(trustees.At(0).name.size(), kTrusteeNameMax);
}

}  // namespace
