// "Security" against a directory of the tests' own: the members shown, and
// what Apply does to the scheduler's access group.
#include <gtest/gtest.h>

#include "console/dialogs/options/securitypage.h"
#include "console/res/strings.h"
#include "console/tests/options/fakedirectory.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/ui/testing/scriptedmessages.h"

namespace {

using Page = CSecurityPage;

FakeDirectory Group() {
  FakeDirectory d;
  d.members = {{u"SVC\\alice", SidTypeUser},
               {u"BUILTIN\\Administrators", SidTypeAlias},
               {u"SVC\\alice", SidTypeUser},
               {u"CORP", SidTypeDomain},
               {u"SVC\\gone", SidTypeDeletedAccount}};
  return d;
}

std::vector<std::u16string> Shown(const Page& page) {
  std::vector<std::u16string> names;
  for (int i = 0; i < page.Controls().Count(Page::kTrustees); ++i)
    names.push_back(page.Controls().ItemText(Page::kTrustees, i));
  return names;
}

class SecurityPage : public FreshRootTest {};

TEST_F(SecurityPage, ShowsUsersAndGroupsOnceAndNothingElse) {
  FakeDirectory d = Group();
  Page page(nullptr, u"SVC", nullptr, TRUE, nullptr, &d);
  page.OnInitDialog();
  EXPECT_EQ(Shown(page), (std::vector<std::u16string>{u"SVC\\alice", u"BUILTIN\\Administrators"}));
  EXPECT_EQ(page.Controls().ItemImage(Page::kTrustees, 0), kImageUser);
  EXPECT_EQ(page.Controls().ItemImage(Page::kTrustees, 1), kImageGroup);
  EXPECT_EQ(page.Trustees().Count(), 3u);
  EXPECT_TRUE(page.Controls().Enabled(Page::kAddRemove));
  // The services account of a computer that has none: empty, and no
  // account dialog was given, so Change waits for one.
  EXPECT_EQ(page.AccountName(), u"");
  EXPECT_FALSE(page.Controls().Enabled(Page::kChange));
  Page readOnly(nullptr, u"SVC", nullptr, FALSE, nullptr, &d);
  readOnly.OnInitDialog();
  EXPECT_FALSE(readOnly.Controls().Enabled(Page::kAddRemove));
}

struct ApplyCase {
  const char* what;
  DWORD readError, laterReadError, addError, deleteError;
  std::vector<std::u16string> changes;  // made in the group, in order
  UINT message;                          // 0: Apply succeeds
  const char16_t* text;                  // a part of the message's text
};

class SecurityPageApply : public SecurityPage, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(SecurityPageApply, ChangesTheGroupAddingFirst) {
  const ApplyCase& c = GetParam();
  FakeDirectory d = Group();
  d.readError = c.readError;
  ScriptedMessageBoxes boxes;
  Page page(nullptr, u"SVC", nullptr, TRUE, nullptr, &d);
  page.OnInitDialog();
  d.readError = c.laterReadError;
  d.addError = c.addError;
  d.deleteError = c.deleteError;
  boxes.shown.clear();
  // The administrator's new list: Administrators stays, alice goes, bob comes.
  CTrusteeList& list = page.Trustees();
  list.RemoveAll();
  list.Append(kImageGroup, "BUILTIN\\Administrators", kTrusteeGroup);
  list.Append(kImageTypedUser, "SVC\\bob", kTrusteeUser);
  page.OnTrusteesChosen();
  EXPECT_EQ(page.OnApply(), c.message == 0) << c.what;
  EXPECT_EQ(d.changes, c.changes) << c.what;
  EXPECT_EQ(page.TrusteesChanged(), c.message != 0);
  if (c.message) {
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find(c.text), std::u16string::npos) << c.what;
  } else {
    EXPECT_TRUE(boxes.shown.empty());
    // The domain member the page never showed is still there.
    EXPECT_TRUE(std::any_of(d.members.begin(), d.members.end(),
                            [](const DirectoryMember& m) { return m.name == u"CORP"; }));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecurityPageApply,
    ::testing::Values(
        ApplyCase{"added, then removed; a domain member kept", 0, 0, 0, 0, {u"+SVC\\bob", u"-SVC\\alice"}, 0, u""},
        ApplyCase{"the first read failed: refused, nothing changed",
                  5, 0, 0, 0, {}, IDS_READ_TRUSTEES_FAILED, u"error code 0x00000005"},
        ApplyCase{"the read at Apply fails", 0, 53, 0, 0, {}, IDS_SET_TRUSTEES_FAILED, u"error 0x35."},
        ApplyCase{"adding fails: nothing removed, the code in hexadecimal",
                  0, 0, 1387, 0, {}, IDS_SET_TRUSTEES_FAILED, u"on SVC, error 0x56b."},
        ApplyCase{"removing fails", 0, 0, 0, 1377, {u"+SVC\\bob"}, IDS_SET_TRUSTEES_FAILED, u"error 0x561."}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(SecurityPage, TheFirstReadFailingIsShownWithTheComputer) {
  FakeDirectory d = Group();
  d.readError = 53;
  ScriptedMessageBoxes boxes;
  Page page(nullptr, u"SVC", nullptr, TRUE, nullptr, &d);
  page.OnInitDialog();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            u"It was not possible to read the list of trustees from the computer SVC; error code 0x00000035.");
  EXPECT_TRUE(Shown(page).empty());
}

TEST_F(SecurityPage, ChangeThenCancelChangesNothing) {
  FakeDirectory d = Group();
  Page page(nullptr, u"SVC", nullptr, TRUE, nullptr, &d);
  std::u16string offered;
  page.SetChangeCredentials([&](std::u16string* user, std::string*) {
    offered = *user;
    return false;
  });
  page.OnInitDialog();
  EXPECT_TRUE(page.Controls().Enabled(Page::kChange));
  page.Controls().SetText(Page::kAccount, u"SVC\\tasks");
  page.Notify(Page::kChange, BN_CLICKED);
  EXPECT_EQ(offered, u"SVC\\tasks");
  EXPECT_FALSE(page.AccountChanged());
  EXPECT_FALSE(page.IsModified());
  // Apply with nothing changed leaves the group alone.
  EXPECT_TRUE(page.OnApply());
  EXPECT_TRUE(d.changes.empty());
}

TEST_F(SecurityPage, TheServicesAccountIsReadFromTheTaskClassesRegistration) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Classes\\AppID\\{1974B752-532F-11D4-87E8-00104BB79039}", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  const std::u16string account = u"SVC\\tasks";
  ASSERT_EQ(RegSetValueExW(key, u"RunAs", 0, REG_SZ, reinterpret_cast<const BYTE*>(account.c_str()),
                           DWORD((account.size() + 1) * 2)),
            0);
  RegCloseKey(key);
  FakeDirectory d = Group();
  Page page(nullptr, u"", nullptr, TRUE, nullptr, &d);
  EXPECT_EQ(page.AccountName(), account);
  page.OnInitDialog();
  EXPECT_EQ(page.Controls().Text(Page::kAccount), account);
}

}  // namespace
