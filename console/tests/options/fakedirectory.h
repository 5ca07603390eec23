// An account directory for the tests: computers, domains with their
// controllers, the names each lists, and the members of one local group,
// with a record of what was asked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "console/dialogs/options/accountdirectory.h"
#include "platform/nls/nls.h"

// Answers the directory questions of the code under test from public fields that a test fills in,
// so no real server is asked. A failing call returns its error code and leaves the output
// arguments as they were. The maps are searched by exact key, so names put in controllers, users,
// globalGroups and accounts must already be upper case; the calls fold what they are given before
// the search. Size-only look-ups, display pages and member changes are also written down, in
// order, for the test to check afterwards. The fields are read afresh on each call, so a test can
// change the answers midway.
class FakeDirectory final : public AccountDirectory {
 public:
  struct Account {
    std::u16string domain;
    SID_NAME_USE use = SidTypeUser;
  };

  DWORD workstationError = 0;
  std::u16string workgroup = u"WORKGROUP";
  std::map<std::u16string, std::u16string> controllers;  // domain (upper case) -> "\\NAME"
  DWORD serverType = 0x3;
  // By server (upper case, no backslashes): users and global groups.
  std::map<std::u16string, std::vector<std::u16string>> users, globalGroups;
  std::vector<std::u16string> localGroups;
  // AccountSid searches this by the name exactly as given, without folding case, so the key must
  // be spelled as in localGroups.
  std::map<std::u16string, std::string> sids;  // local group -> SID text
  std::vector<std::u16string> trusts;
  // By "COMPUTER|NAME", upper case: what a look-up finds.
  std::map<std::u16string, Account> accounts;
  std::vector<std::u16string> lookups;  // "COMPUTER|NAME" as asked
  // Caps a page whatever the caller asks for. It must stay above 0: with 0 a non-empty list would
  // answer 234 without ever moving on.
  DWORD pageStep = 1000;
  std::vector<DWORD> pages;  // the sizes handed out

  std::vector<DirectoryMember> members;
  DWORD readError = 0, addError = 0, deleteError = 0;
  std::vector<std::u16string> changes;  // "+name", "-name" in order

  static std::u16string Key(std::u16string server) {
    while (!server.empty() && server.front() == u'\\') server.erase(0, 1);
    return U16Upper(server);
  }

  DWORD WorkstationDomain(const std::u16string&, std::u16string* domain) override {
    if (workstationError) return workstationError;
    *domain = workgroup;
    return 0;
  }
  // The same answer as DomainController, so a test cannot tell from the result which of the two
  // was called.
  DWORD AnyDomainController(const std::u16string& domain, std::u16string* controller) override {
    return DomainController(domain, controller);
  }
  DWORD DomainController(const std::u16string& domain, std::u16string* controller) override {
    const auto found = controllers.find(U16Upper(domain));
    if (found == controllers.end()) return 2453;
    *controller = found->second;
    return 0;
  }
  DWORD ServerType(const std::u16string&, DWORD* type) override {
    *type = serverType;
    return 0;
  }
  DWORD DisplayPage(const std::u16string& server, DWORD level, DWORD index, DWORD entries,
                    std::vector<std::u16string>* names, DWORD* next) override {
    // The [] operator adds an empty list for an unknown server, so such a server answers with
    // success and no names. Every level but 1 reads the global groups.
    const auto& all = (level == 1 ? users : globalGroups)[Key(server)];
    // The inner min keeps the unsigned subtraction from wrapping when index lies past the end.
    // With 2501 names, index 2000 and 1000 entries asked, 501 are left and count is 501.
    const size_t count = std::min<size_t>({all.size() - std::min<size_t>(index, all.size()), entries, pageStep});
    for (size_t i = 0; i < count; ++i) names->push_back(all[index + i]);
    *next = DWORD(index + count);
    pages.push_back(DWORD(count));
    // 234 tells the caller to ask again from *next. For 2501 names the calls at 0 and 1000 return
    // 234, and the one at 2000 returns 0 together with its last 501 names.
    return index + count < all.size() ? 234 : 0;
  }
  DWORD LocalGroups(const std::u16string&, std::vector<std::u16string>* names) override {
    *names = localGroups;
    return 0;
  }
  DWORD TrustedDomains(const std::u16string&, std::vector<std::u16string>* names) override {
    *names = trusts;
    return 0;
  }
  DWORD LookupName(const std::u16string& computer, const std::u16string& name, bool sizesOnly,
                   std::u16string* domain, SID_NAME_USE* use) override {
    const std::u16string key = U16Upper(computer + u"|" + name);
    // Only the sizing call is recorded, so a look-up made as sizing call plus real call counts
    // once.
    if (sizesOnly) lookups.push_back(key);
    const auto found = accounts.find(key);
    if (found == accounts.end()) return 1332;  // ERROR_NONE_MAPPED
    // A name that exists still fails the sizing call, as LookupAccountName does with buffers that
    // are too small; domain and use are not set yet.
    if (sizesOnly) return 122;
    *domain = found->second.domain;
    *use = found->second.use;
    return 0;
  }
  DWORD AccountSid(const std::u16string&, const std::u16string& name, std::string* sid) override {
    const auto found = sids.find(name);
    if (found == sids.end()) return 1332;
    *sid = found->second;
    return 0;
  }
  DWORD GroupMembers(const std::u16string&, const std::u16string&, std::vector<DirectoryMember>* out) override {
    if (readError) return readError;
    *out = members;
    return 0;
  }
  DWORD AddGroupMembers(const std::u16string&, const std::u16string&,
                        const std::vector<std::u16string>& names) override {
    // Tested before addError, so a call without names succeeds even when a failure is set up.
    if (names.empty()) return 0;
    if (addError) return addError;
    // Names are appended without a check for duplicates, and as users whatever they are elsewhere
    // in the directory.
    for (const auto& n : names) {
      changes.push_back(u"+" + n);
      members.push_back({n, SidTypeUser});
    }
    return 0;
  }
  DWORD DeleteGroupMembers(const std::u16string&, const std::u16string&,
                           const std::vector<std::u16string>& names) override {
    if (names.empty()) return 0;
    if (deleteError) return deleteError;
    for (const auto& n : names) {
      // Recorded even if no member matches. The removal below ignores case and takes out every
      // match.
      changes.push_back(u"-" + n);
      std::erase_if(members, [&](const DirectoryMember& m) { return U16Upper(m.name) == U16Upper(n); });
    }
    return 0;
  }
};
