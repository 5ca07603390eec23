// The CID share connection: which account a CID uses, the decryption of
// its stored password, and what a failure leaves (never the password).
#include "engine/report/report.h"
#include "engine/tests/alertdoubles.h"
#include "engine/tests/cidwalk/cidwalktest.h"
#include "platform/crypto/testing/referencerc2.h"
#include "platform/eventlog/eventlogreader.h"
#include "platform/root/testing/run_tool.h"

namespace cidwalktest {
namespace {

// SetUp stores this string as the key material and also encrypts both accounts' passwords with it,
// so they decrypt as set up. A test that wants decryption to fail changes only one of the two
// sides.
constexpr char kMaterial[] = "store key material";

class Credentials : public CidWalkTest {
 protected:
  // Each password is set twice, once as the share's account and once encrypted in the store. A
  // connection therefore succeeds by default, and a test makes it fail by rewriting only the
  // stored copy.
  void SetUp() override {
    CidWalkTest::SetUp();
    OpenLibrary();
    Share("SRV", "cids");
    Account("SRV", "VESK", "five", {}, "pw-five");
    Account("SRV", "VESK", "twelve", {}, "pw-twelve");
    ASSERT_EQ(enginetest::StoreKeyMaterial(kMaterial), S_OK);
    StoreAccount("5", u"VESK\\five", u"pw-five", kMaterial);
    StoreAccount("12", u"VESK\\twelve", u"pw-twelve", kMaterial);
  }
  // Gives the user of the first connection call only, and an empty string if there was none. A
  // test that connects more than once must clear the call records in between, or it reads the
  // earlier user again.
  std::string UserOfConnect() {
    for (const WNetCallRecord& r : WNetCallRecords())
      if (r.call == "WNetAddConnection2A") return r.userName;
    return "";
  }
};

TEST_F(Credentials, TheCidsOwnAccountElseTheDefaultElseNone) {
  struct Case {
    DWORD own, byDefault;
    const char* user;  // "" no connection
  };
  // Own account 5 wins over default 12, and own account 0 falls back to 12. With 0 in both places
  // ConnectCID still answers S_OK but makes no connection, so the result alone does not tell
  // whether a share was connected.
  for (const Case& c : {Case{5, 12, "VESK\\five"}, Case{0, 12, "VESK\\twelve"}, Case{0, 0, ""}}) {
    // Without this the second round would still find VESK\five from the first, since UserOfConnect
    // returns the earliest match.
    WNetClearCallRecords();
    SetDefaultAccount(c.byDefault);
    auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, c.own);
    EXPECT_EQ(sync_->ConnectCID(cid.Get()), S_OK) << c.own << " " << c.byDefault;
    EXPECT_EQ(UserOfConnect(), c.user) << c.own << " " << c.byDefault;
    // The connection is ended inside the loop because all rounds share one synchronisation object.
    EXPECT_EQ(sync_->DisconnectCID(), S_OK);
  }
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

// A CID record of the old table only: the distribution's IDistribution
// slots, no IDistribution2.
class OldRecord final : public IDistribution, public CObjectBase {
 public:
  explicit OldRecord(IDistribution* real) : real_(real) {}
  // FindInterface below offers only IDistribution and IIndexObject. A query for IDistribution2 on
  // this wrapper therefore fails, although the wrapped record has that interface.
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IDistribution, IIndexObject>(this, riid); }
// Both lists are passed with their own parentheses, which keeps their commas from splitting the
// macro's arguments. The names in args must match those in params, because the generated body
// hands them straight to the wrapped record.
#define FORWARD(name, params, args) \
  HRESULT name params override { return real_->name args; }
  FORWARD(AttachRecord, (IUnknown * r), (r))
  FORWARD(QueryRecord, (REFIID i, void** p), (i, p))
  FORWARD(GetId, (DWORD * id), (id))
  FORWARD(GetMCIDID, (const GUID** id), (id))
  FORWARD(SetMCIDID, (const GUID* id), (id))
  FORWARD(CopyFrom, (BOOL a, IUnknown* s), (a, s))
  FORWARD(GetClassID, (const CLSID** c), (c))
  FORWARD(TestFlag0, (), ())
  FORWARD(SetFlag0, (BOOL on), (on))
  FORWARD(TestFlag1, (), ())
  FORWARD(SetFlag1, (BOOL on), (on))
  FORWARD(SetRolloutNumber, (DWORD n), (n))
  FORWARD(NextRolloutNumber, (DWORD * n), (n))
  FORWARD(GetRolloutNumber, (DWORD * n), (n))
  FORWARD(GetName, (REFIID i, void** p), (i, p))
  FORWARD(SetName, (IUnknown * n), (n))
  FORWARD(GetDescription, (REFIID i, void** p), (i, p))
  FORWARD(SetDescription, (IUnknown * n), (n))
  FORWARD(GetUTCDateTime, (REFIID i, void** p), (i, p))
  FORWARD(SetUTCDateTime, (IUnknown * n), (n))
  FORWARD(GetKind, (DWORD * k), (k))
  FORWARD(GetIndex, (REFIID i, void** p), (i, p))
  FORWARD(SetIndex, (IUnknown * n), (n))
  FORWARD(GetExtraObject, (REFIID i, void** p), (i, p))
  FORWARD(SetExtraObject, (IUnknown * n), (n))
  FORWARD(SetPackage, (IUnknown * n), (n))
  FORWARD(SetSchedulesSet, (IUnknown * n), (n))
  FORWARD(SetObject, (IUnknown * n), (n))
  FORWARD(GetPackage, (REFIID i, void** p), (i, p))
  FORWARD(GetSchedulesSet, (REFIID i, void** p), (i, p))
  FORWARD(GetObject, (REFIID i, void** p), (i, p))
  FORWARD(Deploy, (DWORD f, IUnknown* v, WORD o), (f, v, o))
  FORWARD(IsPackageCurrent, (), ())
  FORWARD(SetFlag01, (DWORD on), (on))
  FORWARD(GetFlag01, (), ())
  FORWARD(HasSchedules, (BOOL * r), (r))
  FORWARD(GetChecksum1, (const BYTE** v), (v))
  FORWARD(SetChecksum1, (const BYTE* v), (v))
  FORWARD(GetChecksum2, (const BYTE** v), (v))
  FORWARD(SetChecksum2, (const BYTE* v), (v))
  FORWARD(SetMode, (WORD m), (m))
  FORWARD(GetMode, (WORD * m), (m))
#undef FORWARD

 private:
  ComPtr<IDistribution> real_;
};

// The wrapped record carries account 5, but that number cannot be read through the old table. The
// connection must therefore be made as the default, 12, and not as VESK\five.
TEST_F(Credentials, ARecordWithoutTheNewTableUsesTheDefault) {
  SetDefaultAccount(12);
  auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, 5);
  auto old = ComPtr<OldRecord>::Adopt(new OldRecord(cid.Get()));
  EXPECT_EQ(sync_->ConnectCID(old.Get()), S_OK);
  EXPECT_EQ(UserOfConnect(), "VESK\\twelve");
}

TEST_F(Credentials, RecordFlagOneRefusesBeforeAnAccountIsRead) {
  // The third argument marks the record as locked. Account 5 is valid and would connect, so the
  // empty call list shows that the refusal comes before any network call.
  auto cid = AddCid("\\\\SRV\\cids\\one", true, true, 0, 5);
  EXPECT_EQ(sync_->ConnectCID(cid.Get()), E_UNEXPECTED);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Credentials, AMissingStoreKeyIsAccessDenied) {
  // RegDeleteKeyA does not delete a key that still has sub-keys, so the two accounts made by SetUp
  // must go before their parent.
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSecureKeyPath) + "\\5").c_str()), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSecureKeyPath) + "\\12").c_str()), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSecureKeyPath), ERROR_SUCCESS);
  auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, 5);
  // A store that is missing altogether is an error, unlike a missing account number in an existing
  // store, which ReadAccountOfStore answers with S_FALSE.
  EXPECT_EQ(sync_->ConnectCID(cid.Get()), E_ACCESSDENIED);
}

TEST_F(Credentials, AWrongPasswordGivesOneWarningNamingTheFolderAndTheUser) {
  // Overwrites account 5 with a password that decrypts correctly but differs from the share's
  // pw-five, so the failure comes from the log-on and not from the decryption.
  StoreAccount("5", u"VESK\\five", u"Zq7-secret", kMaterial);
  auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, 5);
  const HRESULT hr = sync_->ConnectCID(cid.Get());
  EXPECT_EQ(hr, MakeHr(0x8007052Eu));  // ERROR_LOGON_FAILURE
  ASSERT_EQ(EngineErrorStack().GetCount(), 1u);
  const ErrorRecord& r = EngineErrorStack().GetAt(0);
  EXPECT_EQ(r.messageId, EV_CID_CONNECT_FAILED);
  EXPECT_EQ(r.hr, hr);
  EXPECT_EQ(r.type, 2u);
  // The order of the inserts matters: the folder comes first, then the user.
  EXPECT_EQ(r.inserts, (std::vector<std::string>{"\\\\SRV\\cids\\one", "VESK\\five"}));
}

TEST_F(Credentials, WrongKeyMaterialConnectsNothingAndRecordsNothing) {
  // Replaced after SetUp has encrypted the passwords with kMaterial, so the stored bytes no longer
  // match the key. ConnectCID then skips the connection quietly, whereas a password refused by the
  // share gives a warning.
  ASSERT_EQ(enginetest::StoreKeyMaterial("other material"), S_OK);
  auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, 5);
  EXPECT_EQ(sync_->ConnectCID(cid.Get()), S_OK);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

// The password encrypted by another RC2: the base provider's key by hand.
TEST_F(Credentials, AVectorOfAnIndependentRc2Decrypts) {
  const std::u16string text = u"pw-five";
  std::vector<BYTE> plain;
  // Writes each UTF-16 unit low byte first, so 'p' becomes 70 00. The seven characters give 14
  // bytes, and the two-byte NUL added next makes 16.
  for (char16_t c : text) plain.insert(plain.end(), {BYTE(c), BYTE(c >> 8)});
  plain.insert(plain.end(), {0, 0});
  // A separate cipher is used because a mistake common to EncryptPassword and the engine would
  // cancel out in a round trip.
  const std::vector<BYTE> cipher = cryptotest::ReferenceEncrypt(kMaterial, plain);
  StoreAccount("5", u"VESK\\five", cipher);
  auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, 5);
  EXPECT_EQ(sync_->ConnectCID(cid.Get()), S_OK);
  EXPECT_EQ(UserOfConnect(), "VESK\\five");
  // The user name shows only that a connection was tried; the result 0 shows that the share
  // accepted the decrypted password.
  EXPECT_EQ(WNetCallRecords().back().result, 0u);
}

TEST_F(Credentials, APasswordReachesNoRecordNoEventAndNoAlert) {
  StoreAccount("5", u"VESK\\five", u"Zq7-secret", kMaterial);
  auto cid = AddCid("\\\\SRV\\cids\\one", true, false, 0, 5);
  EXPECT_EQ(sync_->UpdateAllCIDs(), S_OK);
  // Makes sure the failure really happened. Without a warning the searches below would pass
  // without proving anything.
  ASSERT_GE(Count(EV_CID_CONNECT_FAILED), 1);
  for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i)
    for (const std::string& insert : EngineErrorStack().GetAt(i).inserts)
      EXPECT_EQ(insert.find("Zq7-secret"), std::string::npos) << insert;
  // The report through the real message and alert modules: the event log.
  char pellow[PATH_MAX];
  ASSERT_NE(realpath(PELLOW_PATH, pellow), nullptr);
  RegisterEventMessageFile(pellow);
  ToolRun run = RunTool(std::string(REGSVR_PATH) + " " + PELLOW_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  run = RunTool(std::string(REGSVR_PATH) + " " + ALDERON_PATH);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(ReportTaskEvents(&EngineErrorStack(), &EngineMessageModuleLocator(), kEngineEventSource,
                             kCategoryDeploy),
            S_OK);
  std::vector<EventLogEntry> entries;
  ASSERT_EQ(EventLogRead(1, 100, &entries), 0u);
  ASSERT_FALSE(entries.empty());
  bool named = false;
  for (const EventLogEntry& e : entries)
    for (const std::string& s : e.strings) {
      EXPECT_EQ(s.find("Zq7-secret"), std::string::npos) << s;
      named = named || s.find("VESK\\five") != std::string::npos;
    }
  EXPECT_TRUE(named);  // the warning did reach the log
  const std::string all = EverythingUnderRoot();
  EXPECT_EQ(all.find("Zq7-secret"), std::string::npos);
  // The narrow search cannot match UTF-16 text, where a zero byte follows each of these letters.
  // The ten characters are searched again as 20 raw bytes, with an explicit length because a C
  // string would end at the first zero.
  const std::u16string wide = u"Zq7-secret";
  EXPECT_EQ(all.find(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)), std::string::npos);
}

TEST_F(Credentials, AStoredAccountIsReadByItsNumber) {
  std::string user = "old";
  SecretText password;
  ASSERT_EQ(ReadAccountOfStore(12, kCidAccountValueBytes, &user, &password), S_OK);
  EXPECT_EQ(user, "VESK\\twelve");
  EXPECT_EQ(password.Text(), "pw-twelve");
  // No such number; a user name longer than the limit.
  EXPECT_EQ(ReadAccountOfStore(7, kCidAccountValueBytes, &user, &password), S_FALSE);
  // The previous call left VESK\twelve and its password in these variables, so a miss must clear
  // both outputs and not just return S_FALSE.
  EXPECT_EQ(user, "");
  EXPECT_EQ(password.Text(), "");
  // VESK\twelve has 11 characters and cannot fit in 8 bytes. A name over the limit gives the same
  // S_FALSE as an unknown number.
  EXPECT_EQ(ReadAccountOfStore(12, 8, &user, &password), S_FALSE);
  // A password the key does not open.
  StoreAccount("9", u"VESK\\nine", u"pw-nine", "other material");
  EXPECT_EQ(ReadAccountOfStore(9, kCidAccountValueBytes, &user, &password), E_UNEXPECTED);
  // The user name is cleared too, although only the password failed to decrypt, so a caller never
  // gets half an account.
  EXPECT_EQ(user, "");
  EXPECT_EQ(password.Text(), "");
  EXPECT_EQ(EngineErrorStack().GetCount(), 0u);
}

}  // namespace
}  // namespace cidwalktest
