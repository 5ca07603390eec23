// For the tests of the configuration file: the model of the golden file, a
// data root of the test's own with files in it, and the messages printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/root/testing/fresh_root.h"
#include "tool/xml/xmlfile.h"

namespace xmltest {

// A text that does not parse fails the test but does not stop it; the braces are required.
inline GUID G(const char16_t* text) {
  GUID guid{};
  EXPECT_TRUE(ParseXmlGuid(text, &guid));
  return guid;
}

// Fills packages in the library's own list and in those of a customised package or a CID. The last
// two arguments are both bool, so swapping subscribed and published still compiles.
inline void SetPackage(CXmlPackage& p, const std::u16string& name, const std::u16string& version, REFGUID guid,
                       REFGUID packguid, bool subscribed, bool published) {
  p.name = name;
  p.version = version;
  p.guid = guid;
  p.packguid = packguid;
  p.subscribed = subscribed;
  p.published = published;
}

inline void SetAccount(CXmlAccount& account, const std::u16string& user, bool use) {
  account.username = user;
  account.use = use;
}

// The model that tool/tests/golden/config_small.xml holds.
inline CXmlLibrary GoldenModel() {
  // Shared below so that entries refer to one another by GUID: engine is in the library's packages
  // and again inside the customised package, and customised is both that package's own guid and
  // the guid of the package in the first CID.
  const GUID engine = G(u"{11111111-2222-4333-8444-555555555555}");
  const GUID engineBuild = G(u"{66666666-7777-4888-8999-AAAAAAAAAAAA}");
  const GUID customised = G(u"{C0FFEE00-1234-4567-89AB-CDEF01234567}");
  CXmlLibrary library;
  library.srcLocation = u"\\\\LIBSRV01\\VeskLib";
  library.srcServices = u"LIBSRV01";

  CXmlParent& primary = library.primaryParent;
  primary.url = u"http://parent.example/vesklib/";
  primary.unc = u"\\\\PARENT01\\VeskLib";
  primary.protocol = kXmlProtocolUnc;
  primary.proxyServer = u"proxy.example";
  primary.useProxy = true;
  primary.proxyPort = 8080;
  SetAccount(primary.webAccount, u"webuser", false);
  SetAccount(primary.proxyAccount, u"CORP\\proxyuser", true);
  CXmlParent& secondary = library.secondaryParent;
  secondary.url = u"http://backup.example/lib/";
  secondary.protocol = kXmlProtocolUrl;

  // Here and below, each entry is finished before the next Add on the same list, so the code does
  // not depend on earlier references staying valid when a list grows.
  CXmlNotificationMethod& mail = library.notifications.Add();
  mail.name = u"Email";
  mail.guid = G(u"{4F1A2B3C-5D6E-4F70-8192-A3B4C5D6E7F8}");
  mail.enabled = true;
  mail.logSystemErrors = mail.logSystemWarnings = mail.logPackageNotifications = true;
  CXmlNotificationMethod& log = library.notifications.Add();
  log.name = u"Event log";
  log.guid = G(u"{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}");

  SetPackage(library.packages.Add(), u"Scanner engine", u"4.1.2", engine, engineBuild, true, false);

  CXmlCustomisedPackage& servers = library.customisedPackages.Add();
  servers.name = u"Scanner for servers & clusters";
  servers.guid = customised;
  servers.subscribed = servers.published = true;
  servers.rollout = 3;
  SetPackage(servers.AddPackage(), u"Scanner engine", u"4.1.2", engine, engineBuild, true, false);
  CXmlCustomEntry& level = servers.AddEntry();
  level.name = u"ScanLevel";
  level.type = 6;
  level.value = u"3";
  level.id = u"{ABCDEF01-2345-4678-9ABC-DEF012345678}";
  CXmlCustomEntry& signature = servers.AddEntry();
  signature.name = u"Signature";
  signature.type = 11;
  signature.subtype = 1;
  // The length is given because the last byte is zero: built from the pointer alone, the string
  // would stop before it and hold 4 bytes instead of 5.
  signature.binary = std::string("\xde\xad\xbe\xef\x00", 5);

  CXmlCid& cid = library.cids.Add();
  cid.name = u"Servers";
  cid.guid = G(u"{12345678-9ABC-4DEF-8123-456789ABCDEF}");
  cid.rollout = 7;
  SetPackage(cid.AddPackage(), u"Scanner for servers & clusters", u"1.0", customised, engineBuild, true, true);
  cid.path = u"C:\\CIDs\\Servers";
  cid.integrity = 3;
  SetAccount(cid.account, u"cidwriter", true);
  CXmlCid& desktops = library.cids.Add();
  desktops.name = u"B\u00fcro desktops";
  desktops.guid = G(u"{FEDCBA98-7654-4321-8FED-CBA987654321}");
  desktops.path = u"\\\\FILESRV\\B\u00fcro";
  desktops.integrity = 1;

  CXmlSchedule& nightly = library.schedules.Add();
  nightly.guid = G(u"{0F0E0D0C-0B0A-4908-8706-050403020100}");
  // In two-digit fields these times are 02:30 and 14:05, so the hour and the minute each have a
  // value that needs a leading zero.
  CXmlScheduleTime& early = nightly.AddTime();
  early.hour = 2;
  early.minute = 30;
  early.type = 1;
  CXmlScheduleTime& afternoon = nightly.AddTime();
  afternoon.hour = 14;
  afternoon.minute = 5;
  afternoon.type = 2;
  CXmlSchedule& midnight = library.schedules.Add();
  midnight.guid = G(u"{10203040-5060-4708-9000-A0B0C0D0E0F0}");
  midnight.AddTime();

  SetAccount(library.libraryAccount, u"VESKLIB\\libsvc", true);
  SetAccount(library.cidDefaultAccount, u"VESKLIB\\cidsvc", false);
  // With the two CIDs above at 3 and 1, these make the model use each integrity level from 0 to 3
  // once.
  library.libraryIntegrity = 2;
  library.defaultCidIntegrity = 0;
  return library;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string GoldenBytes() { return ReadBytes(std::string(TOOL_GOLDEN) + "/config_small.xml"); }

// What a shell command prints; *status, when given, gets its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  // This reads standard output alone; a command whose errors matter must redirect them itself. If
  // popen fails, *status is left as it was.
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "<popen failed>";
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int result = pclose(pipe);
  if (status) *status = result;
  return out;
}

// Widens byte by byte, which is right for ASCII alone. Load passes its path through here, so the
// paths of test files must stay ASCII.
inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Replaces the one occurrence of `from`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

inline std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  size_t found = 0;
  // The search goes on behind the inserted text, so `to` may contain `from`: replacing a with aa
  // in aba gives aabaa after 2 finds. `from` must not be empty, since an empty text is found at
  // any position and the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), ++found)
    text.replace(at, from.size(), to);
  EXPECT_NE(found, 0u) << from;
  return text;
}

class XmlFileTest : public FreshRootTest {
 protected:
  // The callback keeps `this`, so it must not be used after the test object is gone. It appends,
  // while Load and Write clear messages_ first, so tests see the output of the last such call.
  XmlMessageSink Sink() {
    return [this](std::string_view message) { messages_ += message; };
  }
  std::string PathOf(const std::string& name) const { return Root() + "/" + name; }
  std::string Put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary that is closed at the end of this statement, so the bytes are
    // written out before the path is returned and read.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  // Loads the file; the messages printed are in messages_.
  HRESULT Load(const std::string& path, CXmlLibrary* library, std::u16string_view passphrase = u"") {
    messages_.clear();
    return LoadXmlConfiguration(Wide(path), passphrase, library, Sink());
  }
  HRESULT LoadBytes(const std::string& bytes, CXmlLibrary* library, std::u16string_view passphrase = u"") {
    return Load(Put("in.xml", bytes), library, passphrase);
  }
  std::string Write(const CXmlLibrary& library, std::u16string_view passphrase = u"") {
    messages_.clear();
    std::string bytes;
    EXPECT_EQ(WriteXmlConfiguration(library, passphrase, &bytes, Sink()), S_OK) << messages_;
    return bytes;
  }

  std::string messages_;
};

}  // namespace xmltest
