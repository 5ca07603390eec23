// The NTLM client against the published NTLMv2 example: user "User",
// domain "Domain", password "Password", workstation "COMPUTER", server
// challenge 0123456789abcdef, time 0, client challenge aa*8 and random
// session key 55*16.
#include "platform/sspi/ntlm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/hex.h"

using testsupport::BytesOfHex;

namespace {

using ntlm::Bytes;
using testsupport::HexOf;

// The example's Challenge message.
const char* const kChallenge =
    "4e544c4d53535000 02000000"  // signature, type 2
    "0c000c00 38000000"          // TargetNameFields: 12 bytes at 0x38
    "33828ae2"                   // flags
    "0123456789abcdef"           // server challenge
    "0000000000000000"           // reserved
    "24002400 44000000"          // TargetInfoFields: 36 bytes at 0x44
    "06007017 0000000f"          // version 6.0.6000, revision 15
    "530065007200760065007200"   // "Server"
    "02000c00 44006f006d00610069006e00"  // MsvAvNbDomainName "Domain"
    "01000c00 530065007200760065007200"  // MsvAvNbComputerName "Server"
    "00000000";                           // MsvAvEOL

// The example's Authenticate message.
const char* const kAuthenticate =
    "4e544c4d53535000 03000000"  // signature, type 3
    "18001800 6c000000"          // LmChallengeResponseFields: 24 at 0x6c
    "54005400 84000000"          // NtChallengeResponseFields: 84 at 0x84
    "0c000c00 48000000"          // DomainNameFields: 12 at 0x48
    "08000800 54000000"          // UserNameFields: 8 at 0x54
    "10001000 5c000000"          // WorkstationFields: 16 at 0x5c
    "10001000 d8000000"          // EncryptedRandomSessionKeyFields: 16 at 0xd8
    "358288e2"                   // flags
    "0501280a 0000000f"          // version 5.1.2600, revision 15
    "44006f006d00610069006e00"   // "Domain"
    "5500730065007200"           // "User"
    "43004f004d0050005500540045005200"  // "COMPUTER"
    "86c35097ac9cec102554764a57cccc19 aaaaaaaaaaaaaaaa"  // LMv2 response
    "68cd0ab851e51c96aabc927bebef6a1c"                   // NTProofStr
    "0101 0000 00000000 0000000000000000 aaaaaaaaaaaaaaaa 00000000"  // blob header, time 0
    "02000c00 44006f006d00610069006e00"
    "01000c00 530065007200760065007200"
    "00000000 00000000"                  // MsvAvEOL, four zeros
    "c5dad2544fc9799094ce1ce90bc9d03e";  // encrypted random session key

// Fixed surroundings: time 0, the client challenge first and the random
// session key after it, version 5.1.2600, workstation "COMPUTER".
class FixedEnvironment : public ntlm::Environment {
 public:
  uint64_t Now() override { return now; }
  bool Random(BYTE* out, size_t size) override {
    std::memset(out, calls++ == 0 ? 0xAA : 0x55, size);
    return true;
  }
  ntlm::Version OsVersion() override { return {5, 1, 2600, 15}; }
  std::u16string Workstation() override { return u"COMPUTER"; }

  uint64_t now = 0;
  int calls = 0;
};

std::string HexOf(const ntlm::Key16& key) { return HexOf(key.bytes, 16); }

class Ntlm : public ::testing::Test {
 protected:
  void SetUp() override {
    crypto_ = ntlm::Crypto::Instance();
    ASSERT_NE(crypto_, nullptr);
    auto identity = std::make_shared<ntlm::Identity>();
    identity->user = u"User";
    identity->domain = u"Domain";
    ASSERT_TRUE(ntlm::NtHash(*crypto_, u"Password", identity->ntHash));
    identity_ = identity;
  }

  // Negotiate, then Authenticate for `challenge`.
  SECURITY_STATUS Run(const Bytes& challenge, Bytes& out) {
    ntlm::Client client(*crypto_, identity_, environment_);
    Bytes negotiate;
    EXPECT_EQ(client.Negotiate(negotiate), SEC_E_OK);
    return client.Authenticate(challenge.data(), challenge.size(), out);
  }

  const ntlm::Crypto* crypto_ = nullptr;
  std::shared_ptr<const ntlm::Identity> identity_;
  FixedEnvironment environment_;
};

TEST_F(Ntlm, KeysAndResponsesOfTheExample) {
  EXPECT_EQ(HexOf(identity_->ntHash), "a4f49c406510bdcab6824ee7c30fd852");
  ntlm::Key16 ntowf;
  ASSERT_TRUE(ntlm::NtowfV2(*crypto_, identity_->ntHash, u"User", u"Domain", ntowf));
  EXPECT_EQ(HexOf(ntowf), "0c868a403bfd7a93a3001ef22ef02e3f");

  const Bytes challenge = BytesOfHex(kChallenge);
  ntlm::Challenge read;
  ASSERT_EQ(ntlm::ParseChallenge(challenge.data(), challenge.size(), read), SEC_E_OK);
  EXPECT_EQ(read.flags, 0xe28a8233u);
  EXPECT_FALSE(read.hasTimestamp);
  Bytes pairs = read.targetInfo;
  pairs.insert(pairs.end(), 4, 0);
  const BYTE client[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  ntlm::Responses responses;
  ASSERT_TRUE(ntlm::ComputeResponses(*crypto_, ntowf, read.serverChallenge, client, 0, pairs, false, responses));
  EXPECT_EQ(HexOf(responses.ntProofStr), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(HexOf(responses.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
  EXPECT_EQ(HexOf(responses.lmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");

  ntlm::Key16 random;
  std::memset(random.bytes, 0x55, 16);
  BYTE encrypted[16];
  ASSERT_TRUE(crypto_->Rc4(responses.sessionBaseKey, random.bytes, 16, encrypted));
  EXPECT_EQ(HexOf(encrypted, 16), "c5dad2544fc9799094ce1ce90bc9d03e");
}

TEST_F(Ntlm, AuthenticateMessageOfTheExampleByteForByte) {
  Bytes out;
  ASSERT_EQ(Run(BytesOfHex(kChallenge), out), SEC_E_OK);
  EXPECT_EQ(HexOf(out), HexOf(BytesOfHex(kAuthenticate)));
}

TEST_F(Ntlm, NegotiateIsFortyBytesWithTheVersion) {
  ntlm::Client client(*crypto_, identity_, environment_);
  Bytes negotiate;
  ASSERT_EQ(client.Negotiate(negotiate), SEC_E_OK);
  EXPECT_EQ(HexOf(negotiate), HexOf(BytesOfHex("4e544c4d53535000 01000000"
                                        "078208e2"           // UNICODE OEM REQUEST_TARGET NTLM ALWAYS_SIGN
                                                             // EXTENDED_SESSIONSECURITY VERSION 128 KEY_EXCH 56
                                        "0000000000000000"   // DomainNameFields: empty
                                        "0000000000000000"   // WorkstationFields: empty
                                        "0501280a0000000f")));  // 5.1.2600, revision 15
  EXPECT_EQ(negotiate.size(), ntlm::kNegotiateSize);
  // One Negotiate per context, and no Authenticate twice.
  EXPECT_EQ(client.Negotiate(negotiate), SEC_E_OUT_OF_SEQUENCE);
  const Bytes challenge = BytesOfHex(kChallenge);
  Bytes out;
  ASSERT_EQ(client.Authenticate(challenge.data(), challenge.size(), out), SEC_E_OK);
  EXPECT_EQ(client.Authenticate(challenge.data(), challenge.size(), out), SEC_E_OUT_OF_SEQUENCE);
  ntlm::Client fresh(*crypto_, identity_, environment_);
  EXPECT_EQ(fresh.Authenticate(challenge.data(), challenge.size(), out), SEC_E_OUT_OF_SEQUENCE);
}

// A challenge with a timestamp and MsvAvFlags gets the flag of the MIC, a
// zero LMv2 response and a MIC over the three messages under the exported
// session key (the random one, as the server negotiates key exchange).
TEST_F(Ntlm, TimestampBringsTheMicAndAZeroLmResponse) {
  const Bytes challenge = BytesOfHex(
      "4e544c4d53535000 02000000 00000000 38000000 35828ae2 0123456789abcdef 0000000000000000"
      "20002000 38000000 060070170000000f"
      "02000400 44004f00"                    // MsvAvNbDomainName "DO"
      "06000400 01000000"                    // MsvAvFlags: 1
      "07000800 0011223344556677"            // MsvAvTimestamp
      "00000000");
  ASSERT_EQ(challenge.size(), 0x38u + 0x20u);
  Bytes out;
  ntlm::Client client(*crypto_, identity_, environment_);
  Bytes negotiate;
  ASSERT_EQ(client.Negotiate(negotiate), SEC_E_OK);
  ASSERT_EQ(client.Authenticate(challenge.data(), challenge.size(), out), SEC_E_OK);
  ASSERT_GE(out.size(), 88u);
  auto word = [&](size_t at) { return size_t(out[at] | (out[at + 1] << 8)); };
  auto dword = [&](size_t at) { return size_t(word(at) | (word(at + 2) << 16)); };
  // The payload starts after the MIC: domain first.
  EXPECT_EQ(dword(32), 88u);
  // LMv2 is Z(24).
  ASSERT_EQ(word(12), 24u);
  EXPECT_EQ(HexOf(out.data() + dword(16), 24), std::string(48, '0'));
  // The blob carries the server's time and its pairs, MsvAvFlags with 0x2.
  const size_t nt = dword(24);
  ASSERT_EQ(word(20), 16u + 28u + 0x20u + 4u);
  EXPECT_EQ(HexOf(out.data() + nt + 16 + 8, 8), "0011223344556677");
  EXPECT_EQ(HexOf(out.data() + nt + 16 + 28, 0x20),
            "0200040044004f00" "0600040003000000" "070008000011223344556677" "00000000");
  // The MIC, recomputed with the random session key 55*16.
  Bytes zeroed = out;
  std::memset(zeroed.data() + 72, 0, 16);
  ntlm::Key16 exported;
  std::memset(exported.bytes, 0x55, 16);
  ntlm::Key16 mic;
  using View = std::basic_string_view<BYTE>;
  ASSERT_TRUE(crypto_->HmacMd5(exported,
                               {View(negotiate.data(), negotiate.size()), View(challenge.data(), challenge.size()),
                                View(zeroed.data(), zeroed.size())},
                               mic));
  EXPECT_EQ(HexOf(out.data() + 72, 16), HexOf(mic));
  // The time given by the surroundings is not used when the server sends one.
  EXPECT_EQ(environment_.now, 0u);
}

// Without key exchange no session key goes out and the MIC is keyed with
// the session base key; without a timestamp the blob has the current time
// and no MsvAvFlags is added.
TEST_F(Ntlm, WithoutKeyExchangeOrTimestamp) {
  Bytes challenge = BytesOfHex(kChallenge);
  challenge[23] &= 0xBF;  // clear NEGOTIATE_KEY_EXCH
  environment_.now = 0x01D0A1B2C3D4E5F6ull;
  Bytes out;
  ASSERT_EQ(Run(challenge, out), SEC_E_OK);
  EXPECT_EQ(out.size(), 0xd8u);  // no encrypted key after the NT response
  EXPECT_EQ(out[52], 0);         // EncryptedRandomSessionKeyFields length 0
  EXPECT_EQ(HexOf(out.data() + 0x84 + 16 + 8, 8), "f6e5d4c3b2a1d001");
  EXPECT_EQ(out[63] & 0x40, 0);
}

TEST_F(Ntlm, DamagedChallengesAreInvalidTokens) {
  const Bytes good = BytesOfHex(kChallenge);
  struct Patch {
    size_t at;
    const char* bytes;
  };
  struct Damage {
    const char* what;
    size_t dropped;      // bytes cut off the end
    const char* added;   // bytes added at the end
    std::vector<Patch> patches;
  };
  const Damage table[] = {
      {"truncated header", good.size() - 31, "", {}},
      {"no TargetInfoFields", good.size() - 40, "", {}},
      {"wrong signature", 0, "", {{7, "01"}}},
      {"wrong type", 0, "", {{8, "03"}}},
      {"TargetInfo past the end", 0, "", {{44, "64000000"}}},
      {"TargetInfo in the header", 0, "", {{44, "20000000"}}},
      {"TargetInfo length overflow", 0, "", {{40, "ffffffff"}}},
      {"TargetInfo offset overflow", 0, "", {{44, "ffffffff"}}},
      {"TargetInfo without MsvAvEOL", 4, "", {{40, "2000"}}},
      {"pair longer than the list", 0, "", {{68 + 2, "2000"}}},
      {"timestamp of the wrong size", 0, "", {{68, "0700"}}},
      {"MsvAvEOL with a value", 0, "abcd", {{40, "2600"}, {100, "00000200"}}},
  };
  for (const Damage& row : table) {
    Bytes bytes(good.begin(), good.end() - long(row.dropped));
    const Bytes added = BytesOfHex(row.added);
    bytes.insert(bytes.end(), added.begin(), added.end());
    for (const Patch& patch : row.patches) {
      const Bytes b = BytesOfHex(patch.bytes);
      std::memcpy(bytes.data() + patch.at, b.data(), b.size());
    }
    // An exact-size copy, so that any read past the end is caught.
    std::unique_ptr<BYTE[]> exact(new BYTE[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    ntlm::Challenge read;
    EXPECT_EQ(ntlm::ParseChallenge(exact.get(), bytes.size(), read), SEC_E_INVALID_TOKEN) << row.what;
    Bytes out;
    ntlm::Client client(*crypto_, identity_, environment_);
    Bytes negotiate;
    client.Negotiate(negotiate);
    EXPECT_EQ(client.Authenticate(exact.get(), bytes.size(), out), SEC_E_INVALID_TOKEN) << row.what;
  }
  ntlm::Challenge read;
  EXPECT_EQ(ntlm::ParseChallenge(nullptr, 0, read), SEC_E_INVALID_TOKEN);
}

TEST_F(Ntlm, ChallengeWithoutTargetInfoOrUnicode) {
  // No TargetInfo at all: the blob holds MsvAvEOL alone.
  Bytes bare = BytesOfHex("4e544c4d53535000 02000000 0000000020000000 01020800 0123456789abcdef");
  ntlm::Challenge read;
  ASSERT_EQ(ntlm::ParseChallenge(bare.data(), bare.size(), read), SEC_E_OK);
  EXPECT_FALSE(read.hasTargetInfo);
  Bytes out;
  ASSERT_EQ(Run(bare, out), SEC_E_OK);
  EXPECT_EQ(out[20], 16 + 28 + 4 + 4);  // NTProofStr, blob header, MsvAvEOL, four zeros
  // Only OEM text offered: refused, the client speaks UTF-16 alone.
  bare[20] = 0x02;
  EXPECT_EQ(Run(bare, out), SEC_E_INVALID_TOKEN);
}

// What squid's fake NTLM helper sends: a 32-byte header whose TargetName
// offset is garbage. The name is never read, so the challenge is taken.
TEST_F(Ntlm, TargetNameIsNotRead) {
  const Bytes challenge = BytesOfHex(
      "4e544c4d53535000 02000000"
      "09000900 aeaaaaaa"  // TargetNameFields: 9 bytes at 0xaaaaaaae
      "078208e2 b38c9bceff612089 0000000000003a00"
      "574f524b47524f5550");  // "WORKGROUP"
  Bytes out;
  ASSERT_EQ(Run(challenge, out), SEC_E_OK);
  EXPECT_EQ(out[8], 3);
}

TEST(NtlmText, UpperCaseFollowsTheCodePageRepertoire) {
  EXPECT_EQ(ntlm::UpperCase(u"user"), u"USER");
  EXPECT_EQ(ntlm::UpperCase(u"J\u00f6rg"), u"J\u00d6RG");
  // à-þ but ÷; ÿ, œ, š, ž, ƒ get capitals outside Latin-1; ß, µ, ª and º
  // have none; other characters stay.
  EXPECT_EQ(ntlm::UpperCase(u"\u00e0\u00f7\u00fe\u00ff\u0153\u0161\u017e\u0192"),
            u"\u00c0\u00f7\u00de\u0178\u0152\u0160\u017d\u0191");
  EXPECT_EQ(ntlm::UpperCase(u"\u00df\u00b5\u00aa\u00ba1-_"), u"\u00df\u00b5\u00aa\u00ba1-_");
  EXPECT_EQ(ntlm::UpperCase(u"\u03b1\u0430"), u"\u03b1\u0430");
}

}  // namespace
