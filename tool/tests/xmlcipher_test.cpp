// The passwords of the configuration file: sealed as an independent
// implementation seals them, bound to their account, never in clear.
#include <string>

#include "platform/nls/nls.h"
#include "tool/tests/xmlfixture.h"

namespace {

using namespace xmltest;

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so each one
// closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. The locations
// and user names with backslashes depend on this.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  // A failed conversion marks the test as failed but does not stop it, so the caller goes on with
  // whatever was converted.
  EXPECT_TRUE(Utf16ToUtf8(text, &out));
  return out;
}

// The attribute computed by /usr/bin/python3 with hashlib and the
// cryptography package.
std::string PythonVector(std::u16string_view passphrase, std::u16string_view location, std::u16string_view element,
                         std::u16string_view user, std::u16string_view password) {
  // The script takes its values by position. An empty location is still passed, as '', so the
  // values after it do not move up.
  const std::string command = "/usr/bin/python3 " + Quoted(CIPHER_VECTOR_SCRIPT) + " " + Quoted(Utf8(passphrase)) +
                              " " + Quoted(Utf8(location)) + " " + Quoted(Utf8(element)) + " " + Quoted(Utf8(user)) +
                              " " + Quoted(Utf8(password));
  int status = -1;
  std::string out = Shell(command, &status);
  // The command is printed on failure so that it can be run again by hand.
  EXPECT_EQ(status, 0) << command;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Unhexed(const std::string& hex) {
  std::string bytes;
  // Seal gives hex text but Open takes bytes, so a vector has to be converted before it can be
  // opened.
  EXPECT_TRUE(ParseXmlHex(Wide(hex), &bytes)) << hex;
  return bytes;
}

// A model whose accounts all have passwords.
CXmlLibrary WithPasswords() {
  CXmlLibrary model = GoldenModel();
  model.primaryParent.webAccount.password = u"web secret";
  model.primaryParent.proxyAccount.password = u"proxy secret";
  model.cids[0].account.password = u"cid secret";
  model.libraryAccount.password = u"library secret";
  model.cidDefaultAccount.password = u"default secret";
  // The state is set along with the password because a password that is read and opened comes back
  // as Known; the comparison of the whole model after a round trip would otherwise fail.
  for (CXmlAccount* account : {&model.primaryParent.webAccount, &model.primaryParent.proxyAccount,
                               &model.cids[0].account, &model.libraryAccount, &model.cidDefaultAccount})
    account->passwordState = XmlPassword::Known;
  return model;
}

// The value of the password attribute on the line of that element.
std::string PasswordOf(const std::string& bytes, const std::string& element) {
  // The space after the name keeps a longer element name from matching. The first element of that
  // name is taken, and its line must carry a password attribute, or the search would run on into a
  // later line.
  const size_t line = bytes.find("<" + element + " ");
  // No attribute value looks like this, so a missing element is not mistaken for an empty
  // password.
  if (line == std::string::npos) return "<no line>";
  // Ten is the length of password=' and moves the start to the first character of the value.
  const size_t start = bytes.find("password='", line) + 10;
  return bytes.substr(start, bytes.find('\'', start) - start);
}

TEST(XmlCipher, AVectorOfAnotherImplementationOpensAndIsWhatWeSeal) {
  // The second row adds an empty location, a passphrase outside ASCII and a password longer than
  // sixteen bytes.
  const struct {
    std::u16string passphrase, location, element, user, password;
  } kVectors[] = {
      {u"correct horse battery", u"\\\\LIBSRV01\\VeskLib", u"WebAccount", u"webuser", u"p\u00e4ssw\u00f6rd"},
      {u"\u00fcber-geheim", u"", u"CIDAccount", u"DOMAIN\\cid writer", u"a password longer than sixteen bytes"},
  };
  for (const auto& v : kVectors) {
    const std::string expected = PythonVector(v.passphrase, v.location, v.element, v.user, v.password);
    // One version byte, the tag and the password in UTF-8, at two hex digits a byte. The first
    // password has 8 characters but 10 bytes; with a tag of 16 bytes that makes 2 x (1 + 16 + 10)
    // = 54 digits.
    ASSERT_EQ(expected.size(), 2 * (1 + kSivTagBytes + Utf8(v.password).size())) << expected;
    const CPasswordCipher cipher(v.passphrase, v.location);
    std::u16string opened;
    ASSERT_EQ(cipher.Open(v.element, v.user, Unhexed(expected), &opened), S_OK) << expected;
    EXPECT_EQ(opened, v.password);
    std::string sealed;
    // Sealing can be compared with a fixed text because the same inputs give the same result; a
    // random part in the value would break this expectation.
    ASSERT_EQ(cipher.Seal(v.element, v.user, v.password, &sealed), S_OK);
    EXPECT_EQ(sealed, expected);
  }
  // The same through the file: the web account's line carries the vector.
  CXmlLibrary model = GoldenModel();
  // The password state is not set here: the writer decides by the password itself whether there is
  // something to seal.
  model.primaryParent.webAccount.password = kVectors[0].password;
  std::string bytes;
  ASSERT_EQ(WriteXmlConfiguration(model, kVectors[0].passphrase, &bytes, nullptr), S_OK);
  // The location is the one the model writes as srclocation, so a reader finds in the file what it
  // needs to open the password, apart from the passphrase.
  const std::string vector = PythonVector(kVectors[0].passphrase, model.srcLocation, u"WebAccount",
                                          model.primaryParent.webAccount.username, kVectors[0].password);
  EXPECT_NE(bytes.find("<WebAccount username='webuser' password='" + vector + "' encrypted='Yes' use='No'/>"),
            std::string::npos);
}

// The worked example of tool/FORMAT.md.
TEST(XmlCipher, TheWorkedExampleOfTheFormatNote) {
  std::string salt;
  // The salt is computed from the location alone, so the passwords of one library share it.
  ASSERT_TRUE(CPasswordCipher::Salt(u"\\\\LIBSRV01\\VeskLib", &salt));
  EXPECT_EQ(XmlHexText(salt), "85C0641753B38805E1EADA053D9431F5");
  const CPasswordCipher cipher(u"correct horse battery", u"\\\\LIBSRV01\\VeskLib");
  std::string sealed;
  ASSERT_EQ(cipher.Seal(u"WebAccount", u"webuser", u"secret", &sealed), S_OK);
  // These are 46 digits or 23 bytes: the version 01, a tag of 16 bytes and 6 bytes for "secret". A
  // change of this text means that files written earlier would no longer open.
  EXPECT_EQ(sealed, "01E2E88E13E4E8AA1A6988115236568ABB2B752D798719");
  // Nothing is sealed without a passphrase, or for an empty password.
  const CPasswordCipher none(u"", u"\\\\LIBSRV01\\VeskLib");
  EXPECT_EQ(none.Seal(u"WebAccount", u"webuser", u"secret", &sealed), E_INVALIDARG);
  EXPECT_EQ(cipher.Seal(u"WebAccount", u"webuser", u"", &sealed), E_INVALIDARG);
  // A refused call leaves the output empty, so the value sealed further up cannot be taken for its
  // result.
  EXPECT_EQ(sealed, "");
}

TEST_F(XmlFileTest, XmlCipherRoundTripIsTheSameEveryTime) {
  const CXmlLibrary model = WithPasswords();
  const std::string bytes = Write(model, u"passphrase");
  EXPECT_EQ(Write(model, u"passphrase"), bytes);  // deterministic
  for (const char* secret : {"web secret", "proxy secret", "cid secret", "library secret", "default secret"})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  size_t sealed = 0;
  // The search goes on one character after each match, which counts each attribute once.
  for (size_t at = bytes.find("encrypted='Yes'"); at != std::string::npos; at = bytes.find("encrypted='Yes'", at + 1))
    ++sealed;
  EXPECT_EQ(sealed, 5u);  // the accounts with a password; the others are left out
  CXmlLibrary read;
  ASSERT_EQ(LoadBytes(bytes, &read, u"passphrase"), S_OK) << messages_;
  // The equality covers the passwords as well, so each of the five opened under its own element
  // and user name.
  EXPECT_TRUE(read == model);
}

TEST_F(XmlFileTest, XmlCipherTheSamePasswordDiffersByAccountAndDoesNotMove) {
  CXmlLibrary model = GoldenModel();
  // Element, user name and location are bound into the sealed value. With user, password and
  // location the same for both accounts, a difference can come from the element name alone.
  model.primaryParent.webAccount.username = model.primaryParent.proxyAccount.username = u"same";
  model.primaryParent.webAccount.password = model.primaryParent.proxyAccount.password = u"same password";
  model.libraryAccount.password = model.cidDefaultAccount.password = u"same password";
  const std::string bytes = Write(model, u"passphrase");
  const std::string web = PasswordOf(bytes, "WebAccount");
  const std::string proxy = PasswordOf(bytes, "ProxyAccount");
  const std::string library = PasswordOf(bytes, "LibraryAccount");
  const std::string cidDefault = PasswordOf(bytes, "CIDDefaultAccount");
  EXPECT_NE(web, proxy);              // another element, the same user
  EXPECT_NE(library, cidDefault);     // another element and user
  EXPECT_EQ(web.substr(0, 2), "01");  // the version byte

  // Swapped: neither opens, and everything else still reads.
  std::string swapped = Replaced(Replaced(bytes, web, "WEB"), proxy, web);
  // The swap goes through a placeholder. Putting one value directly in the place of the other
  // would leave two equal values, and the second replacement could not tell them apart.
  swapped = Replaced(swapped, "WEB", proxy);
  CXmlLibrary read;
  // A password that does not open is no failure of the load: the account is marked and the rest of
  // the file is used.
  ASSERT_EQ(LoadBytes(swapped, &read, u"passphrase"), S_OK) << messages_;
  EXPECT_EQ(read.primaryParent.webAccount.passwordState, XmlPassword::Undecryptable);
  EXPECT_EQ(read.primaryParent.proxyAccount.passwordState, XmlPassword::Undecryptable);
  EXPECT_EQ(read.primaryParent.webAccount.password, u"");
  EXPECT_EQ(read.libraryAccount.passwordState, XmlPassword::Known);
  EXPECT_EQ(read.libraryAccount.password, u"same password");
  // A user name changed in the file moves the password to another account too.
  ASSERT_EQ(LoadBytes(Replaced(bytes, "username='VESKLIB\\libsvc'", "username='VESKLIB\\other'"), &read, u"passphrase"),
            S_OK);
  // The user name is part of what the sealed value is bound to, so an edited name makes the
  // password unreadable instead of handing it to the other account.
  EXPECT_EQ(read.libraryAccount.passwordState, XmlPassword::Undecryptable);
}

TEST_F(XmlFileTest, XmlCipherWhatDoesNotOpen) {
  const std::string bytes = Write(WithPasswords(), u"passphrase");
  const std::string web = PasswordOf(bytes, "WebAccount");
  std::string flipped = web;
  // The last digit belongs to the encrypted password, and the new one is always a different valid
  // digit, so the value keeps its length and its hex form and fails at the opening.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  // The wrong passphrase differs only in the case of its first letter. The bare 01 is valid hex
  // with no room for a tag. The other source location leaves the sealed value untouched but
  // changes the salt computed from it.
  const struct {
    const char* what;
    std::string bytes;
    std::u16string passphrase;
  } kCases[] = {
      {"a wrong passphrase", bytes, u"Passphrase"},
      {"no passphrase", bytes, u""},
      {"a changed value", Replaced(bytes, web, flipped), u"passphrase"},
      {"another version", Replaced(bytes, web, "02" + web.substr(2)), u"passphrase"},
      {"a bare version byte", Replaced(bytes, web, "01"), u"passphrase"},
      {"another source location",
       Replaced(bytes, "srclocation='\\\\LIBSRV01\\VeskLib'", "srclocation='\\\\LIBSRV02\\VeskLib'"), u"passphrase"},
  };
  for (const auto& c : kCases) {
    CXmlLibrary read;
    ASSERT_EQ(LoadBytes(c.bytes, &read, c.passphrase), S_OK) << c.what << ": " << messages_;
    // The load prints nothing about such a password; a caller learns of it from the password state
    // alone.
    EXPECT_EQ(messages_, "") << c.what;
    EXPECT_EQ(read.primaryParent.webAccount.passwordState, XmlPassword::Undecryptable) << c.what;
    EXPECT_EQ(read.primaryParent.webAccount.password, u"") << c.what;
    // The user name is kept, so the account can still be shown or used with a password entered
    // anew.
    EXPECT_EQ(read.primaryParent.webAccount.username, u"webuser") << c.what;
  }
  // Hex that is no hex is a fault of the file, not of the passphrase.
  CXmlLibrary read;
  // The value has an even number of digits, so it is the letter G that makes it unreadable. That
  // is found while the attribute is parsed, before the passphrase plays a part, and it fails the
  // whole Parents section.
  EXPECT_EQ(LoadBytes(Replaced(bytes, web, "0G"), &read, u"passphrase"), E_FAIL);
  EXPECT_EQ(messages_, "Could not retrieve password\n");
  EXPECT_TRUE(read.Failed(XmlSection::Parents));
}

TEST_F(XmlFileTest, XmlCipherAnEmptyPassphraseLeavesEveryPasswordOut) {
  const std::string bytes = Write(WithPasswords(), u"");
  // The model's five passwords leave no trace in the file, not even a mark that they existed.
  EXPECT_EQ(bytes, GoldenBytes());  // the golden file's accounts: password='' encrypted='No'
  EXPECT_EQ(bytes.find("encrypted='Yes'"), std::string::npos);
  CXmlLibrary read;
  ASSERT_EQ(LoadBytes(bytes, &read, u"passphrase"), S_OK);
  // A passphrase given for such a file does no harm: encrypted='No' with an empty value reads as
  // an account without a password.
  EXPECT_EQ(read.libraryAccount.passwordState, XmlPassword::None);
  // With a passphrase, an empty password is left out the same way: there is
  // nothing to seal.
  CXmlLibrary model = GoldenModel();
  // The state claims a known password while the text is empty; the text decides.
  model.libraryAccount.passwordState = XmlPassword::Known;
  EXPECT_EQ(PasswordOf(Write(model, u"passphrase"), "LibraryAccount"), "");
}

TEST_F(XmlFileTest, XmlCipherClearTextReadsForTheFormatsSake) {
  // Only the beginning of the element is replaced, so encrypted='No' still stands behind the new
  // value and tells the reader to take it as it is.
  const std::string bytes = Replaced(GoldenBytes(), "<WebAccount username='webuser' password=''",
                                     "<WebAccount username='webuser' password='in clear'");
  CXmlLibrary read;
  ASSERT_EQ(LoadBytes(bytes, &read), S_OK);
  EXPECT_EQ(read.primaryParent.webAccount.passwordState, XmlPassword::Known);
  EXPECT_EQ(read.primaryParent.webAccount.password, u"in clear");
  // Written again, it is sealed or left out, never in clear.
  EXPECT_EQ(Write(read, u"").find("in clear"), std::string::npos);
  // The clear value was read as Known, so with a passphrase the next save turns it into a sealed
  // one.
  EXPECT_EQ(Write(read, u"passphrase").find("in clear"), std::string::npos);
}

}  // namespace
