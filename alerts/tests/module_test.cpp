/*
 * Exercises the alert modules as a user of the system would: registers them with child processes,
 * sends alerts, and reads the results back from the registry, the viewers' output, the spool files
 * and COM. RunProgram yields a program's output and status, and QueryText turns a registry value
 * or its absence into a text that can be compared. The tests that go through COM must register the
 * dispatcher's module first; they unregister it at the end and check that this worked. The network
 * message test creates the dispatcher directly and needs no registration.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alerts/tests/alertfixture.h"
#include "platform/com/comptr.h"

namespace {

// What a program printed; its exit status in *status.
std::string RunProgram(const std::string& command, int* status) {
  std::string printed;
  // The command goes through the shell, so arguments with spaces need quotes, and only standard
  // output is captured. If popen fails, *status is left as it was, which is why callers start it
  // at -1.
  FILE* out = popen(command.c_str(), "r");
  if (!out) return printed;
  char buffer[1024];
  while (size_t n = fread(buffer, 1, sizeof buffer, out)) printed.append(buffer, n);
  *status = pclose(out);
  return printed;
}

// A missing key and a missing value give different marker texts, so a comparison shows which of
// the two was absent.
std::u16string QueryText(HKEY root, const char16_t* path, const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[1024] = {};
  // Two bytes are held back so that the zeroed last unit always ends the text, even if the stored
  // value has no terminator.
  DWORD size = sizeof buffer - 2, type = 0;
  const LONG error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return u"<no value>";
  // Shows the number as one digit, so it suits values from 0 to 9 only: 5 becomes "dword 5".
  if (type == REG_DWORD) return u"dword " + std::u16string(1, char16_t(u'0' + buffer[0]));
  return buffer;
}

constexpr char16_t kSourceKey[] = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vesk Library";

class AlertModules : public AlertTest {};

TEST_F(AlertModules, RegisteredModulesReportAnAlertThatTheViewerShows) {
  int status = -1;
  EXPECT_NE(RunProgram(std::string(REGSVR_PATH) + " " + PELLOW_PATH, &status).find("DllRegisterServer: 0x00000000"),
            std::string::npos);
  ASSERT_EQ(status, 0);
  RunProgram(std::string(REGSVR_PATH) + " " + ALDERON_PATH, &status);
  ASSERT_EQ(status, 0);

  char pellow[PATH_MAX];
  // The registry is expected to hold the resolved path, so the build's path is resolved before
  // comparing.
  ASSERT_NE(realpath(PELLOW_PATH, pellow), nullptr);
  const std::u16string path(pellow, pellow + std::char_traits<char>::length(pellow));
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, kSourceKey, u"EventMessageFile"), path);
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, kSourceKey, u"CategoryMessageFile"), path);
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, kSourceKey, u"CategoryCount"), u"dword 5");
  // TypesSupported is a bit mask: error 1, warning 2 and information 4 add up to 7.
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, kSourceKey, u"TypesSupported"), u"dword 7");

  // No switches are set in this test, so the entry found below depends on the event log sender
  // being on by default.
  const std::string printed =
      RunProgram(std::string(ALERTSEND_PATH) + " --type 4 --category 1 'The library was updated.'", &status);
  EXPECT_EQ(status, 0) << printed;
  EXPECT_EQ(printed, "Alert: 0x00000000\n");
  const std::string shown = RunProgram(EVTLOG_PATH, &status);
  EXPECT_EQ(status, 0);
  // Type 4 is shown as "Information", and event 0xc0000ff1 is the one used for a text that fits in
  // a single piece.
  for (const char* line : {"Record:   1\n", " UTC\n", "Type:     Information\n", "Source:   Vesk Library\n",
                           "Category: Update\n", "Event:    0xc0000ff1\n", "\nThe library was updated.\n"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
  }

  RunProgram(std::string(REGSVR_PATH) + " -u " + PELLOW_PATH, &status);
  EXPECT_EQ(status, 0);
  // Expects "<no key>" and not "<no value>": unregistering must remove the source's whole key.
  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, kSourceKey, u"EventMessageFile"), u"<no key>");
  RunProgram(std::string(REGSVR_PATH) + " -u " + ALDERON_PATH, &status);
  EXPECT_EQ(status, 0);
}

TEST_F(AlertModules, ANetMessageAlertIsShownToItsRecipient) {
  const BasicSettings flags = EnabledFor({VESK_WARNING});
  SetFlags(AlertChannel::NetMsg, flags);
  // Only the first name can be delivered to; the others contain path separators. One delivery is
  // enough for the sender to succeed, hence S_OK below.
  SetTexts(AlertChannel::NetMsg, u"Recipients", {u"admin", u"..\\x", u"a/b"});
  // Created after the registry is written, because senders load their settings when they are
  // created.
  auto* alerter = new CVeskAlerter;
  const Bstr message(u"The library needs attention."), application(u"Vesk Library");
  EXPECT_EQ(alerter->Alert(message, VESK_WARNING, 1, application), S_OK);
  alerter->Release();
  int status = -1;
  // Asks for "ADMIN" although the setting says "admin": the two spellings must reach the same
  // spool.
  const std::string shown = RunProgram(std::string(NETMSG_PATH) + " ADMIN", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(shown.find("To: ADMIN\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n\nThe library needs attention.\n"), std::string::npos) << shown;
  // The refused names left nothing anywhere but in ADMIN's spool.
  for (const auto& e : std::filesystem::recursive_directory_iterator(Root())) {
    if (e.is_regular_file() && e.path().string().find("/netmsg/") != std::string::npos) {
      EXPECT_EQ(e.path().parent_path().filename(), "ADMIN") << e.path();
    }
  }
  // Covers both readings of the backslash: as an ordinary character in a file name, and as a
  // separator that would lead out of the spool to the root.
  EXPECT_FALSE(std::filesystem::exists(Root() + "/netmsg/..\\x"));
  EXPECT_FALSE(std::filesystem::exists(Root() + "/x"));
}

TEST_F(AlertModules, EveryClassIsServedByItsProgIdThroughCom) {
  int status = -1;
  RunProgram(std::string(REGSVR_PATH) + " " + ALDERON_PATH, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  const struct {
    const char16_t* progId;
    const CLSID* clsid;
    const IID* iid;
  } rows[] = {
      {u"Alderon.VeskAlerter", &CLSID_VeskAlerter, &IID_IVeskAlerter},
      {u"Alderon.VeskMailSender", &CLSID_VeskMailSender, &IID_IVeskMailSender},
      {u"Alderon.VeskNetMessageSender", &CLSID_VeskNetMessageSender, &IID_IVeskNetMessageSender},
      {u"Alderon.VeskEventLogger", &CLSID_VeskEventLogger, &IID_IVeskEventLogger},
  };
  for (const auto& row : rows) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(row.progId, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, *row.clsid));
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, *row.iid, object.PutVoid()), S_OK);  // as the reporter asks
    // A non-null outer object asks for aggregation. IID_IUnknown is the one interface COM allows
    // in that case, so the refusal can only be about aggregation itself.
    ComPtr<IUnknown> outer;
    EXPECT_EQ(CoCreateInstance(clsid, object.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, outer.PutVoid()),
              CLASS_E_NOAGGREGATION);
  }
  // The pointers of each row were released at the end of its round, so no object outlives COM
  // here.
  CoUninitialize();
  RunProgram(std::string(REGSVR_PATH) + " -u " + ALDERON_PATH, &status);
  EXPECT_EQ(status, 0);
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(u"Alderon.VeskAlerter", &clsid), S_OK);
}

}  // namespace
