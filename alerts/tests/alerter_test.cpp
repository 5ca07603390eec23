/*
 * Tests the alert dispatcher first with fake senders and then with the real ones. The fakes hold
 * fixed switches and results and record their calls, which shows who was handed an alert and how
 * failures are combined into one result. The tests on the AlertTest fixture let the real senders
 * load their settings from the registry, and check the order of the senders, the defaults, and
 * which stored values are accepted or refused. As a sender loads its settings when it is created,
 * values have to be stored before the load that is to see them.
 */
#include <string>
#include <vector>

#include "alerts/tests/alertfixture.h"

namespace {

// A sender with given switches that records what it was handed.
class FakeSender final : public CAlertSenderBase<IVeskAlertSender> {
 public:
  // WithFlags is static because it runs before the base class is constructed, and the base keeps
  // the settings const.
  FakeSender(const BasicSettings& flags, HRESULT result) : CAlertSenderBase(WithFlags(flags)), result_(result) {}
  HRESULT SendAlert(BSTR message, LONG type, LONG category, BSTR application) override {
    // The texts are copied because the BSTRs belong to the caller, while the records are read
    // after Alert has returned. The call is recorded before the result is given, so a failing
    // sender is seen as called too.
    calls.push_back({std::u16string(message), type, category, std::u16string(application)});
    return result_;
  }
  struct Call {
    std::u16string message;
    LONG type;
    LONG category;
    std::u16string application;
  };
  std::vector<Call> calls;

 private:
  static SenderSettings WithFlags(const BasicSettings& flags) {
    SenderSettings s;
    s.flags = flags;
    return s;
  }
  const HRESULT result_;
};

const BasicSettings kOff{};

TEST(Alerter, HandsTheAlertToTheSendersThatTakeItsLevel) {
  const BasicSettings errors = EnabledFor({VESK_ERROR});
  const BasicSettings notEnabled = [] {
    BasicSettings s = EnabledFor({VESK_ERROR, VESK_WARNING, VESK_INFO});
    // The level switches stay on, so bEnabled alone must keep this sender from being called.
    s.bEnabled = 0;
    return s;
  }();
  const struct {
    const char* what;
    BasicSettings flags[3];
    HRESULT results[3];
    LONG type;
    const char* called;  // which of the three senders were handed the alert
    HRESULT expected;
  } rows[] = {
      {"all take it, none fails", {errors, errors, errors}, {S_OK, S_OK, S_OK}, VESK_ERROR, "111", S_OK},
      {"one of three fails", {errors, errors, errors}, {SMTP_E_CONNECT, S_OK, S_OK}, VESK_ERROR, "111", HRESULT(1)},
      {"two of three fail", {errors, errors, errors}, {SMTP_E_CONNECT, NETMSG_E_SPOOL, S_OK}, VESK_ERROR, "111",
       HRESULT(2)},
      {"all fail", {errors, errors, errors}, {E_FAIL, E_FAIL, E_FAIL}, VESK_ERROR, "111", E_FAIL},
      {"the only taker fails", {kOff, kOff, errors}, {S_OK, S_OK, E_ACCESSDENIED}, VESK_ERROR, "001", E_FAIL},
      {"a sender that is not enabled", {notEnabled, errors, kOff}, {S_OK, S_OK, S_OK}, VESK_ERROR, "010", S_OK},
      {"nobody takes warnings", {errors, errors, errors}, {E_FAIL, E_FAIL, E_FAIL}, VESK_WARNING, "000", S_OK},
      {"information", {EnabledFor({VESK_INFO}), errors, EnabledFor({VESK_INFO})}, {S_OK, S_OK, S_OK}, VESK_INFO,
       "101", S_OK},
      {"run-time", {EnabledFor({VESK_RUNTIME}), kOff, kOff}, {S_OK, S_OK, S_OK}, VESK_RUNTIME, "100", S_OK},
      {"package maintenance", {kOff, EnabledFor({VESK_PACKAGE_MAINTENANCE}), kOff}, {S_OK, S_OK, S_OK},
       VESK_PACKAGE_MAINTENANCE, "010", S_OK},
      {"download information", {kOff, kOff, EnabledFor({VESK_DOWNLOAD_INFO})}, {S_OK, S_OK, E_FAIL},
       VESK_DOWNLOAD_INFO, "001", E_FAIL},
      {"warnings, one of two fails", {EnabledFor({VESK_WARNING}), kOff, EnabledFor({VESK_WARNING})},
       {E_FAIL, S_OK, S_OK}, VESK_WARNING, "101", HRESULT(1)},
  };
  // The senders that are not meant to be called often have a failing result, as in the row where
  // nobody takes warnings: a wrong call would change the returned HRESULT as well as the call
  // count.
  for (const auto& row : rows) {
    std::vector<FakeSender*> fakes;
    std::vector<ComPtr<IVeskAlertSender>> senders;
    for (int i = 0; i < 3; ++i) {
      // The raw pointer is kept to read the records later. It stays valid through the pass because
      // the local vector and the alerter both hold references to the sender.
      fakes.push_back(new FakeSender(row.flags[i], row.results[i]));
      senders.push_back(ComPtr<IVeskAlertSender>::Adopt(fakes.back()));
    }
    auto* alerter = new CVeskAlerter(senders);
    const Bstr message(u"the text"), application(u"Vesk Library");
    // The category 2 is passed with every row and is no filter: only the type decides which
    // senders are called.
    EXPECT_EQ(alerter->Alert(message, row.type, 2, application), row.expected) << row.what;
    for (int i = 0; i < 3; ++i) {
      const bool called = row.called[i] == '1';
      // An ASSERT, since calls[0] below would be out of range if the sender had not been called.
      // The count of exactly 1 also rules out a second delivery.
      ASSERT_EQ(fakes[i]->calls.size(), called ? 1u : 0u) << row.what << " sender " << i;
      if (!called) continue;
      EXPECT_EQ(fakes[i]->calls[0].message, u"the text");
      EXPECT_EQ(fakes[i]->calls[0].type, row.type);
      EXPECT_EQ(fakes[i]->calls[0].category, 2);
      EXPECT_EQ(fakes[i]->calls[0].application, u"Vesk Library");
    }
    alerter->Release();
  }
}

TEST(Alerter, ATypeThatIsNoLevelAndNullTextsAreRefused) {
  auto* fake = new FakeSender(EnabledFor({VESK_ERROR, VESK_WARNING, VESK_INFO}), S_OK);
  auto* alerter = new CVeskAlerter({ComPtr<IVeskAlertSender>::Adopt(fake)});
  const Bstr message(u"m"), application(u"a");
  // The value 3 is error (1) plus warning (2): levels are single values and cannot be combined.
  // The fake takes three levels, so the refusal comes from the type and not from switches that are
  // off.
  for (const LONG type : {0, 3, 5, 64, -1}) EXPECT_EQ(alerter->Alert(message, type, 0, application), E_INVALIDARG);
  EXPECT_EQ(alerter->Alert(nullptr, VESK_ERROR, 0, application), E_POINTER);
  EXPECT_EQ(alerter->Alert(message, VESK_ERROR, 0, nullptr), E_POINTER);
  // Covers the calls with null texts as well: a refused alert must not reach a sender.
  EXPECT_TRUE(fake->calls.empty());
  alerter->Release();
}

// The fixture is needed because the default constructor of CVeskAlerter creates senders that read
// the registry.
class AlerterWithItsSenders : public AlertTest {};

TEST_F(AlerterWithItsSenders, HoldsTheThreeSendersInTheirOrder) {
  auto* alerter = new CVeskAlerter;
  LONG count = 0;
  ASSERT_EQ(alerter->Count(&count), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(alerter->Count(nullptr), E_POINTER);
  // The same order as the constructor's push_back calls; Item counts from 1, hence the i - 1
  // below.
  const IID* kinds[] = {&IID_IVeskMailSender, &IID_IVeskNetMessageSender, &IID_IVeskEventLogger};
  for (LONG i = 1; i <= 3; ++i) {
    ComPtr<IVeskAlertSender> sender;
    // Item adds a reference, which the ComPtr releases at the end of the pass.
    ASSERT_EQ(alerter->Item(i, sender.Put()), S_OK);
    ComPtr<IUnknown> specific;
    EXPECT_EQ(sender->QueryInterface(*kinds[i - 1], specific.PutVoid()), S_OK) << i;
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(sender.As(&dispatch), S_OK);
    UINT types = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&types), E_NOTIMPL);
    EXPECT_EQ(dispatch->Invoke(0, GUID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
  }
  // The neighbours of the valid range 1 to 3, and a negative index.
  for (const LONG index : {0, 4, -1}) {
    // The pointer starts as some non-null value that is not used as a sender, so finding null
    // afterwards proves that Item cleared it on failure.
    IVeskAlertSender* sender = reinterpret_cast<IVeskAlertSender*>(alerter);
    EXPECT_EQ(alerter->Item(index, &sender), E_INVALIDARG);
    EXPECT_EQ(sender, nullptr);
  }
  EXPECT_EQ(alerter->Item(1, nullptr), E_POINTER);
  alerter->Release();
}

TEST_F(AlerterWithItsSenders, OnAFreshComputerOnlyTheEventLogTakesAlerts) {
  const BasicSettings eventLogDefaults{1, 1, 1, 1, 1, 1, 1, 0};
  // The two ones are the switches for errors and package maintenance. With bEnabled at 0 the mail
  // sender still takes no alert, not even an error.
  const BasicSettings mailDefaults{0, 0, 1, 1, 0, 0, 0, 0};
  auto* alerter = new CVeskAlerter;
  const BasicSettings expected[] = {mailDefaults, kOff, eventLogDefaults};
  for (LONG i = 1; i <= 3; ++i) {
    ComPtr<IVeskAlertSender> sender;
    ASSERT_EQ(alerter->Item(i, sender.Put()), S_OK);
    BasicSettings flags{};
    ASSERT_EQ(sender->Settings(&flags), S_OK);
    EXPECT_EQ(std::memcmp(&flags, &expected[i - 1], sizeof flags), 0) << i;
    // The start value 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, which is 0, so a
    // match shows that Enabled wrote its result.
    VARIANT_BOOL enabled = 1;
    ASSERT_EQ(sender->Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, i == 3 ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(sender->Settings(nullptr), E_POINTER);
    EXPECT_EQ(sender->Enabled(nullptr), E_POINTER);
  }
  const Bstr message(u"Library updated."), application(u"Vesk Library");
  // S_OK alone proves little, as Alert also returns it when no sender takes the alert. The two
  // file checks below show that the event log got it and that no network message was sent.
  EXPECT_EQ(alerter->Alert(message, VESK_INFO, 1, application), S_OK);
  alerter->Release();
  EXPECT_TRUE(std::filesystem::exists(Root() + "/eventlog/Application.db"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "/netmsg"));
}

TEST_F(AlerterWithItsSenders, SettingsComeFromTheRegistryWhenTheyHaveTheirForm) {
  // Differs from the defaults of the e-mail channel, so a match can only come from the stored
  // bytes.
  const BasicSettings flags{1, 0, 1, 0, 0, 1, 0, 0};
  const BasicSettings netDefaults = DefaultSenderSettings(AlertChannel::NetMsg).flags;
  const BasicSettings mailDefaults = DefaultSenderSettings(AlertChannel::Email).flags;
  // Eight bytes: taken, and the texts with them.
  SetFlags(AlertChannel::Email, flags);
  SetText(AlertChannel::Email, u"Sender", u"Library <lib@example.org>");
  SetText(AlertChannel::Email, u"Server", u"mail.example.org:2525");
  // The empty text in the middle is passed over, and the one after it must still be read.
  SetTexts(AlertChannel::Email, u"Recipients", {u"a@example.org", u"", u"b@example.org"});
  SenderSettings mail = LoadSenderSettings(AlertChannel::Email);
  EXPECT_EQ(std::memcmp(&mail.flags, &flags, 8), 0);
  EXPECT_EQ(mail.sender, u"Library <lib@example.org>");
  EXPECT_EQ(mail.server, u"mail.example.org:2525");
  EXPECT_EQ(mail.recipients, (std::vector<std::u16string>{u"a@example.org", u"b@example.org"}));
  // A text over 2048 bytes reads as empty.
  SetText(AlertChannel::Email, u"Sender", std::u16string(1024, u'x'));
  // The 1024 characters alone fill the 2048 bytes allowed; the terminating NUL brings the value to
  // 2050, just past the limit.
  EXPECT_EQ(LoadSenderSettings(AlertChannel::Email).sender, u"");
  // Seven bytes, or another type: the defaults, and nothing else is read.
  const BYTE seven[7] = {1, 1, 1, 1, 1, 1, 1};
  SetValue(AlertChannel::Email, u"Settings", REG_BINARY, seven, sizeof seven);
  mail = LoadSenderSettings(AlertChannel::Email);
  EXPECT_EQ(std::memcmp(&mail.flags, &mailDefaults, 8), 0);
  // Recipients and server are still stored from the steps above, so their being empty shows that
  // reading stopped at the invalid "Settings".
  EXPECT_TRUE(mail.recipients.empty());
  EXPECT_EQ(mail.server, u"");
  // Four characters are eight bytes: the length is right, and the type alone must cause the
  // refusal.
  SetValue(AlertChannel::NetMsg, u"Settings", REG_MULTI_SZ, u"abcd", 8);
  SetTexts(AlertChannel::NetMsg, u"Recipients", {u"ADMIN"});
  const SenderSettings net = LoadSenderSettings(AlertChannel::NetMsg);
  EXPECT_EQ(std::memcmp(&net.flags, &netDefaults, 8), 0);
  EXPECT_TRUE(net.recipients.empty());
  // The event log's eight bytes.
  const BasicSettings off{};
  SetFlags(AlertChannel::EventLog, off);
  // The event log is enabled by default, so 0 here shows that the stored bytes were taken.
  EXPECT_EQ(LoadSenderSettings(AlertChannel::EventLog).flags.bEnabled, 0);
}

TEST_F(AlerterWithItsSenders, TheSwitchesAloneAreReadAndWrittenAsTheSendersTakeThem) {
  BasicSettings read{};
  // Nothing there yet, and no product key to write under.
  EXPECT_FALSE(ReadSenderSwitches(AlertChannel::NetMsg, &read));
  // The 7 in the last byte is no on or off value; the comparison below shows that all eight bytes
  // are stored and read back unchanged.
  const BasicSettings flags{1, 1, 0, 1, 0, 1, 0, 7};
  // The write fails because it does not create the product key. The SetTexts call that follows
  // brings that key into being.
  EXPECT_EQ(WriteSenderSwitches(AlertChannel::NetMsg, flags), LONG(ERROR_FILE_NOT_FOUND));
  // Under the product key the channel's subkey is made, and the other
  // values stay as they are.
  SetTexts(AlertChannel::Email, u"Recipients", {u"a@example.org"});
  ASSERT_EQ(WriteSenderSwitches(AlertChannel::Email, flags), 0);
  ASSERT_EQ(WriteSenderSwitches(AlertChannel::NetMsg, flags), 0);
  ASSERT_TRUE(ReadSenderSwitches(AlertChannel::NetMsg, &read));
  EXPECT_EQ(std::memcmp(&read, &flags, 8), 0);
  const SenderSettings mail = LoadSenderSettings(AlertChannel::Email);
  EXPECT_EQ(std::memcmp(&mail.flags, &flags, 8), 0);
  // Writing the switches must leave the recipients stored before it in place.
  EXPECT_EQ(mail.recipients, std::vector<std::u16string>{u"a@example.org"});
  // Another form is no settings, and *flags stays.
  const BYTE seven[7] = {1, 1, 1, 1, 1, 1, 1};
  SetValue(AlertChannel::EventLog, u"Settings", REG_BINARY, seven, sizeof seven);
  // The earlier read left ones in the record. It is cleared so that the check for 0 can tell an
  // untouched record from one filled with the seven stored ones.
  read = BasicSettings{};
  EXPECT_FALSE(ReadSenderSwitches(AlertChannel::EventLog, &read));
  EXPECT_EQ(read.bEnabled, 0);
}

}  // namespace
