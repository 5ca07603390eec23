// The settings of a website parent: the keys read into the connection
// record, and the passwords kept in the secrets store.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "engine/parent/siteparams.h"
#include "engine/sync/syncmciddb.h"
#include "engine/tasks/lumettasks.h"
#include "engine/testsupport/libraryfixture.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "platform/root/testing/fresh_root.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringbuffers.h"

namespace {

using enginetest::StringObject;

// One value of a settings node: a word or a text.
struct Value {
  // The number of a child directly under the settings node; Settings uses it as a one-step path.
  LONG key;
  std::optional<WORD> word;
  std::optional<std::string> text;
};
// W and T fill one of the two optionals and leave the other empty, so an entry sets one key with
// one type.
Value W(LONG key, WORD word) { return {key, word, std::nullopt}; }
Value T(LONG key, const std::string& text) { return {key, std::nullopt, text}; }

// Builds a fresh node from the list; an empty list gives a node without keys. The checks are
// EXPECT and not ASSERT because a failing ASSERT returns without a value, which does not compile
// in a function that has to return one.
ComPtr<IWHSNode> Settings(const std::vector<Value>& values) {
  ComPtr<IWHSNode> node;
  EXPECT_EQ(CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, node.PutVoid()), S_OK);
  for (const Value& v : values) {
    if (v.word) {
      EXPECT_EQ(SetNodePathValue(node.Get(), HSSetU16(*v.word), {v.key}), S_OK);
    }
    if (v.text) {
      EXPECT_EQ(SetMBCSStringAt(node.Get(), v.key, CMBCSString(v.text->c_str())), S_OK);
    }
  }
  return node;
}

// Keeps a null pointer apart from an empty string: a row that expects "" wants a real empty
// string, while "(null)" wants the pointer itself to be null.
std::string Text(const char* text) { return text ? std::string(text) : std::string("(null)"); }

TEST(SiteParams, KeysFillTheConnectionRecord) {
  const std::string url = "http://127.0.0.1:8080/P";
  struct Row {
    const char* what;
    std::vector<Value> values;
    std::string user, password, proxyServer, proxyUser, proxyPassword, extraText;
    DWORD options;
    DWORD proxyPort;
  };
  // Keys 4, 7 and 15 switch on the values that follow them: without key 7 the server in key 8 and
  // the port in key 9 are both dropped, and the port reads 0. Key 7 alone gives options 1, key 15
  // alone gives 2, both together give 3, and key 14 alone also gives 3.
  const std::vector<Row> rows = {
      {"nothing but the address", {}, "", "", "", "", "", "(null)", 0, 0},
      {"an account", {W(4, 1), T(5, "ann"), T(6, "pw")}, "ann", "pw", "", "", "", "(null)", 0, 0},
      // Only 1 means yes: 2 sends no account.
      {"key 4 = 2", {W(4, 2), T(5, "ann"), T(6, "pw")}, "", "", "", "", "", "(null)", 0, 0},
      {"a proxy", {W(7, 1), T(8, "proxy.example"), W(9, 3128)}, "", "", "proxy.example", "", "", "(null)", 1, 3128},
      {"a proxy without key 7", {T(8, "proxy.example"), W(9, 3128)}, "", "", "", "", "", "(null)", 0, 0},
      {"proxy account", {W(10, 1), T(11, "pu"), T(12, "pp")}, "", "", "", "pu", "pp", "(null)", 0, 0},
      {"a script", {W(15, 1), T(16, "http://wpad/proxy.pac")}, "", "", "", "", "", "http://wpad/proxy.pac", 2, 0},
      {"key 15 = 0 keeps no script", {W(15, 0), T(16, "http://wpad/proxy.pac")}, "", "", "", "", "", "(null)", 0, 0},
      {"detection", {W(14, 1)}, "", "", "", "", "", "(null)", 3, 0},
      {"proxy and script", {W(7, 1), T(8, "px"), W(9, 80), W(15, 1), T(16, "s")}, "", "", "px", "", "", "s", 3, 80},
      // A value of another type is not set.
      {"text in a word key", {T(4, "1"), T(5, "ann")}, "", "", "", "", "", "(null)", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Value> values = row.values;
    // The address goes into every case here, because the read fails without key 3, as
    // AddressIsRequired shows.
    values.push_back(T(3, url));
    auto node = Settings(values);
    SiteSettings site;
    ASSERT_EQ(ReadSiteSettings(node.Get(), &site), S_OK);
    // The record holds plain char pointers, so site has to stay in scope until the comparisons
    // below are done.
    const SiteConnectionParams p = site.Params();
    EXPECT_EQ(site.url, url);
    EXPECT_STREQ(p.userAgent, "Veltra/VeskLib/1.1 RC1/0189");
    EXPECT_EQ(Text(p.userName), row.user);
    EXPECT_EQ(Text(p.password), row.password);
    EXPECT_EQ(p.domain, nullptr);
    // The port is 80 although the address names 8080: the port in the address shows up in url and
    // not in this field.
    EXPECT_EQ(p.port, 80u);
    EXPECT_EQ(p.options, row.options);
    EXPECT_EQ(Text(p.proxyServer), row.proxyServer);
    EXPECT_EQ(Text(p.proxyUserName), row.proxyUser);
    EXPECT_EQ(Text(p.proxyPassword), row.proxyPassword);
    EXPECT_EQ(p.proxyDomain, nullptr);
    EXPECT_EQ(p.proxyPort, row.proxyPort);
    EXPECT_EQ(Text(p.extraText), row.extraText);
    EXPECT_EQ(p.extraNumber, 0u);
  }
}

// The first argument adds 1 and the second adds 2, so both give 3; the third alone also gives 3.
// These match the options that keys 7, 15 and 14 produce above. Unlike key 4, where only 1 means
// yes, a first argument of 5 counts as set and still gives 1.
TEST(SiteParams, ProxyModeRule) {
  EXPECT_EQ(SiteProxyMode(0, 0, 0), 0u);
  EXPECT_EQ(SiteProxyMode(1, 0, 0), 1u);
  EXPECT_EQ(SiteProxyMode(0, 1, 0), 2u);
  EXPECT_EQ(SiteProxyMode(0, 0, 1), 3u);
  EXPECT_EQ(SiteProxyMode(1, 1, 0), 3u);
  EXPECT_EQ(SiteProxyMode(5, 0, 0), 1u);
}

TEST(SiteParams, AddressIsRequired) {
  auto node = Settings({W(4, 1), T(5, "ann")});
  SiteSettings site;
  EXPECT_TRUE(FAILED(ReadSiteSettings(node.Get(), &site)));
}

// Different spellings of one path must lead to the same secret. Slashes become backslashes, the
// doubled and the trailing separator go, and letters become lower case, so "C:/Libraries//Lib\"
// turns into "c:\libraries\lib". The two leading backslashes of a share path stay. The parent's
// number and the kind of password complete the name.
TEST(SiteParams, SecretNameIsOfTheNormalisedPath) {
  EXPECT_EQ(ParentSecretName("C:/Libraries//Lib\\", 1, ParentSecret::Web), "Tarnhold:Parent:c:\\libraries\\lib:1:web");
  EXPECT_EQ(ParentSecretName("\\\\Server\\Share\\Lib", 2, ParentSecret::Proxy),
            "Tarnhold:Parent:\\\\server\\share\\lib:2:proxy");
}

class SiteParamsStore : public FreshRootTest {};

TEST_F(SiteParamsStore, PasswordsRoundTripAndAreDeleted) {
  std::string read;
  EXPECT_EQ(ReadParentPassword("C:\\Lib", 1, ParentSecret::Web, &read), S_FALSE);
  ASSERT_EQ(StoreParentPassword("C:\\Lib", 1, ParentSecret::Web, "s3cret"), S_OK);
  ASSERT_EQ(StoreParentPassword("C:\\Lib", 1, ParentSecret::Proxy, "other"), S_OK);
  EXPECT_EQ(ReadParentPassword("c:/lib/", 1, ParentSecret::Web, &read), S_OK);
  EXPECT_EQ(read, "s3cret");
  // The number belongs to the name, so parent 2 has no password. The string still held "s3cret"
  // from the read above, so the next check proves that a miss empties it.
  EXPECT_EQ(ReadParentPassword("C:\\Lib", 2, ParentSecret::Web, &read), S_FALSE);
  EXPECT_EQ(read, "");
  // Storing an empty password deletes the entry: the next read gives S_FALSE and not an empty
  // success. The proxy password of the same parent is a separate entry and stays.
  ASSERT_EQ(StoreParentPassword("C:\\Lib", 1, ParentSecret::Web, ""), S_OK);
  EXPECT_EQ(ReadParentPassword("C:\\Lib", 1, ParentSecret::Web, &read), S_FALSE);
  EXPECT_EQ(ReadParentPassword("C:\\Lib", 1, ParentSecret::Proxy, &read), S_OK);
  EXPECT_EQ(read, "other");
}

// A library whose primary parent is a website on a port where nothing
// listens, its web password still in the database.
TEST_F(SiteParamsStore, PasswordInTheDatabaseMovesToTheStore) {
  const std::string lib = Root() + "/Lib";
  enginetest::LibraryPlan plan;
  plan.pdl = "p = new Package().SetMCIDID({E0000003-0000-4000-8000-000000000003}).SetName(\"A\");\n";
  ASSERT_EQ(enginetest::BuildLibrary(lib, plan), S_OK);
  {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(lib.c_str()));
    ASSERT_EQ(vfs->Connect(), S_OK);
    DatabaseVersionRecord version{2, 2, 0};
    IUnknown* lock = nullptr;
    ComPtr<IWHSNode> root, settings;
    ASSERT_EQ(LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.PutVoid(), &lock), S_OK);
    ASSERT_EQ(OpenNodePath(TRUE, root.Get(), IID_IWHSNode, settings.PutVoid(), {1, 1}), S_OK);
    ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU08(3), {1}), S_OK);
    ASSERT_EQ(SetMBCSStringAt(settings.Get(), 3, CMBCSString("http://127.0.0.1:9/P")), S_OK);
    // With key 4 at 1 the account in keys 5 and 6 counts; with another value it would be read as
    // no account.
    ASSERT_EQ(SetNodePathValue(settings.Get(), HSSetU16(1), {4}), S_OK);
    ASSERT_EQ(SetMBCSStringAt(settings.Get(), 5, CMBCSString("ann")), S_OK);
    ASSERT_EQ(SetMBCSStringAt(settings.Get(), 6, CMBCSString("in-the-db")), S_OK);
    ASSERT_EQ(SaveLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.Get(), &lock), S_OK);
    ReleaseLibraryDatabaseLock(&lock);
  }
  EngineErrorStack().AttachThread();
  {
    auto sync = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
    // Open succeeds even though nothing answers at the parent's address.
    ASSERT_EQ(sync->Open(nullptr, StringObject(lib).Get(), nullptr, TRUE), S_OK);
    // The test has changed nothing itself, so the flag comes from Open moving the password; the
    // Commit then saves the settings without it.
    EXPECT_TRUE(sync->IsChanged());
    EXPECT_EQ(sync->Commit(), S_OK);
  }
  // The inner block has released the synchronisation object by now, so it does its work while the
  // thread is still attached.
  EngineErrorStack().DetachThread();
  std::string read;
  EXPECT_EQ(ReadParentPassword(lib, 1, ParentSecret::Web, &read), S_OK);
  EXPECT_EQ(read, "in-the-db");
  // The saved settings keep key 6 as an empty text.
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(lib.c_str()));
  ASSERT_EQ(vfs->Connect(), S_OK);
  DatabaseVersionRecord version{2, 2, 0};
  IUnknown* lock = nullptr;
  ComPtr<IWHSNode> root;
  ASSERT_EQ(LoadLibraryDatabase(&version, vfs.Get(), IID_IWHSNode, root.PutVoid(), &lock), S_OK);
  ReleaseLibraryDatabaseLock(&lock);
  ComPtr<IWHSNode> settings;
  ASSERT_EQ(OpenNodePath(TRUE, root.Get(), IID_IWHSNode, settings.PutVoid(), {1, 1}), S_OK);
  CMBCSString stored;
  ASSERT_EQ(GetMBCSStringAt(settings.Get(), 6, &stored), S_OK);
  // Key 6 must still exist, since the read above has to succeed, but its buffer may be null or
  // empty.
  EXPECT_STREQ(stored.GetBuffer() ? stored.GetBuffer() : "", "");
  CMBCSString user;
  ASSERT_EQ(GetMBCSStringAt(settings.Get(), 5, &user), S_OK);
  EXPECT_STREQ(user.GetBuffer(), "ann");
}

}  // namespace
