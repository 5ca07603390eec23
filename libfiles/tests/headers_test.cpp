#include "libfiles/httpheaders.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const CHttpHeaderList& list) {
  Entries out;
  list.ForEach([&](const std::string& name, const std::string& value) { out.emplace_back(name, value); });
  return out;
}

TEST(NoCase, FindGivesThePositionWhateverTheCase) {
  const struct {
    const char* text;
    const char* pattern;
    size_t at;
  } table[] = {
      {"Negotiate, NTLM", "ntlm", 11},
      {"basic realm=\"x\"", "Basic", 0},
      {"abc", "", 0},
      {"abc", "abcd", std::string::npos},
      {"Keep-Alive", "alive", 5},
      {"", "a", std::string::npos},
  };
  for (const auto& row : table) EXPECT_EQ(FindNoCase(row.text, row.pattern), row.at) << row.text;
}

TEST(NoCase, CompareIgnoresCaseOnly) {
  EXPECT_EQ(CompareNoCase("Content-Length", "content-length"), 0);
  EXPECT_EQ(CompareNoCase("KEEP-ALIVE", "Keep-Alive"), 0);
  EXPECT_LT(CompareNoCase("Accept", "host"), 0);
  EXPECT_GT(CompareNoCase("user-agent", "Pragma"), 0);
  EXPECT_LT(CompareNoCase("Host", "Hosts"), 0);
  EXPECT_NE(CompareNoCase("Close", "Closed"), 0);
}

TEST(HeaderList, FindsNamesInAnyCaseAndKeepsInsertionOrderAmongEqualNames) {
  CHttpHeaderList list;
  list.Add("WWW-Authenticate", "Negotiate");
  list.Add("content-length", "12");
  list.Add("www-authenticate", "Basic realm=\"r\"");
  std::string value;
  EXPECT_TRUE(list.Find("Content-Length", value));
  EXPECT_EQ(value, "12");
  EXPECT_TRUE(list.Find("WWW-AUTHENTICATE", value));
  EXPECT_EQ(value, "Negotiate");
  EXPECT_FALSE(list.Find("Location", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(EntriesOf(list), (Entries{{"content-length", "12"},
                                      {"WWW-Authenticate", "Negotiate"},
                                      {"www-authenticate", "Basic realm=\"r\""}}));
}

TEST(HeaderList, SerializesInLowerCaseAlphabeticalOrder) {
  CHttpHeaderList list;
  std::string text;
  list.Serialize(text);
  EXPECT_EQ(text, "");
  list.Add("User-Agent", "HTTPVFS/2.0");
  list.Add("Host", "example");
  list.Add("Proxy-Connection", "Keep-Alive");
  list.Add("Accept", "*/*");
  list.Add("Pragma", "no-cache");
  list.Serialize(text);
  EXPECT_EQ(text,
            "Accept: */*\r\nHost: example\r\nPragma: no-cache\r\nProxy-Connection: Keep-Alive\r\n"
            "User-Agent: HTTPVFS/2.0\r\n");
}

TEST(HeaderList, RemoveErasesEveryEntryOfTheName) {
  CHttpHeaderList list;
  list.Add("Host", "a");
  list.Add("HOST", "b");
  list.Add("Accept", "*/*");
  EXPECT_TRUE(list.Remove("host"));
  EXPECT_FALSE(list.Remove("host"));
  EXPECT_EQ(EntriesOf(list), (Entries{{"Accept", "*/*"}}));
}

TEST(HeaderList, CopiesAreIndependent) {
  CHttpHeaderList list;
  list.Add("Host", "a");
  CHttpHeaderList copy = list;
  copy.Add("Accept", "*/*");
  EXPECT_EQ(list.Count(), 1u);
  EXPECT_EQ(copy.Count(), 2u);
}

TEST(HeaderList, LineBreaksInNamesOrValuesAreFound) {
  const struct {
    std::string name;
    std::string value;
    bool breaks;
  } table[] = {
      {"Host", "a", false},
      {"Host", "a\r\nX-Evil: 1", true},
      {"Host", "a\nb", true},
      {"Ho\rst", "a", true},
      {"Host", std::string("a\0b", 3), true},
      {"Host", "a\tb c", false},
  };
  for (const auto& row : table) {
    CHttpHeaderList list;
    list.Add(row.name, row.value);
    EXPECT_EQ(list.HoldsLineBreaks(), row.breaks) << row.value;
  }
}

TEST(HeaderList, SelectAuthSchemePrefersNtlmThenBasic) {
  const struct {
    std::vector<const char*> offers;
    DWORD scheme;
  } table[] = {
      {{}, HTTP_AUTH_NONE},
      {{"Basic realm=\"r\""}, HTTP_AUTH_BASIC},
      {{"NTLM"}, HTTP_AUTH_NTLM},
      {{"Basic realm=\"r\"", "NTLM"}, HTTP_AUTH_NTLM},
      {{"NTLM", "Basic realm=\"r\""}, HTTP_AUTH_NTLM},
      {{"Negotiate"}, HTTP_AUTH_UNSUPPORTED},
      {{"Negotiate", "Basic realm=\"r\""}, HTTP_AUTH_BASIC},
      {{"Basic realm=\"r\"", "Digest realm=\"r\""}, HTTP_AUTH_BASIC},
      {{"negotiate, ntlm"}, HTTP_AUTH_NTLM},
      {{"BASIC"}, HTTP_AUTH_BASIC},
  };
  for (const auto& row : table) {
    CHttpHeaderList list;
    list.Add("Content-Length", "0");
    for (const char* offer : row.offers) list.Add("WWW-Authenticate", offer);
    EXPECT_EQ(list.SelectAuthScheme("WWW-Authenticate"), row.scheme) << row.offers.size();
    EXPECT_EQ(list.SelectAuthScheme("Proxy-Authenticate"), HTTP_AUTH_NONE);
  }
}

TEST(HeaderList, SchemeTokenFollowsTheWordInTheFirstHeaderThatHoldsIt) {
  CHttpHeaderList list;
  list.Add("WWW-Authenticate", "Basic realm=\"r\"");
  list.Add("WWW-Authenticate", "NTLM   TlRMTVNTUAACAAAA more");
  list.Add("WWW-Authenticate", "NTLM second");
  std::string token;
  EXPECT_TRUE(list.GetSchemeToken("WWW-Authenticate", "ntlm", token));
  EXPECT_EQ(token, "TlRMTVNTUAACAAAA");
  EXPECT_FALSE(list.GetSchemeToken("Proxy-Authenticate", "NTLM", token));
  EXPECT_EQ(token, "");
  CHttpHeaderList bare;
  bare.Add("Proxy-Authenticate", "NTLM");
  EXPECT_TRUE(bare.GetSchemeToken("Proxy-Authenticate", "NTLM", token));
  EXPECT_EQ(token, "");
}

}  // namespace
