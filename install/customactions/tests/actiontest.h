// For the tests of the custom actions: a test computer's root, an
// installation to call an action in, and scripted answers to the domain
// and local group questions, each kept in a call log.
#pragma once

#include <gtest/gtest.h>

#include "platform/root/testing/fresh_root.h"

#include <string>
#include <vector>

#include "install/customactions/exports.h"
#include "install/customactions/fennick.h"
#include "platform/msi/session.h"
#include "platform/nls/nls.h"
#include "platform/win32/paths.h"

// What an action did: its answer, the messages it sent ("E text",
// "W text", or "C n n" for common data) and the session it ran in.
struct ActionRun {
  UINT result = 0;
  std::vector<std::string> messages;
  std::vector<MsiMessage> raw;
};

inline std::string Narrow(std::u16string_view text) { return Utf16ToUtf8Replacing(text); }

// The domain as a script answers it; every question goes into the log.
struct DomainScript {
  NET_API_STATUS serverStatus = 0;
  DWORD type = 0x3;  // a workstation and a server: a member server
  std::u16string name = u"LIBSERVER";
  NET_API_STATUS primaryStatus = 0;
  std::u16string primary = u"\\\\PDC";
  NET_API_STATUS workstationStatus = 0;
  std::u16string domain = u"CORP";
};
inline DomainScript g_domain;
inline std::vector<std::string> g_calls;

inline const fennick::DomainQueries kScriptedDomain = {
    [](DWORD* type, std::u16string* name) {
      g_calls.push_back("server");
      *type = g_domain.type;
      *name = g_domain.serverStatus ? u"" : g_domain.name;
      return g_domain.serverStatus;
    },
    [](std::u16string* name) {
      g_calls.push_back("primary");
      *name = g_domain.primaryStatus ? u"" : g_domain.primary;
      return g_domain.primaryStatus;
    },
    [](std::u16string* domain) {
      g_calls.push_back("workstation");
      *domain = g_domain.workstationStatus ? u"" : g_domain.domain;
      return g_domain.workstationStatus;
    },
};

inline DomainScript MemberServer() { return DomainScript(); }
inline DomainScript ControllerOf(const char16_t* domain) {
  DomainScript d;
  d.type = 0x3 | SV_TYPE_DOMAIN_CTRL;
  d.domain = domain;
  return d;
}

// Local groups as a script answers them, each call logged with its server
// and names.
struct GroupScript {
  NET_API_STATUS addStatus = 0;
  NET_API_STATUS removeStatus = 0;
  DWORD lookupStatus = 0;
  std::u16string administrators = u"Administrators";
  NET_API_STATUS membersStatus = 0;
  std::vector<std::string> members = {"sid-of-admin", "sid-of-operator"};
  NET_API_STATUS addMembersStatus = 0;
};
inline GroupScript g_groups;

inline const fennick::LocalGroupCalls kScriptedGroups = {
    [](const std::u16string& server, const std::u16string& group, const std::u16string& comment) {
      g_calls.push_back("add " + Narrow(server) + " " + Narrow(group) + " (" + Narrow(comment) + ")");
      return g_groups.addStatus;
    },
    [](const std::u16string& server, const std::u16string& group) {
      g_calls.push_back("remove " + Narrow(server) + " " + Narrow(group));
      return g_groups.removeStatus;
    },
    [](const std::u16string& server, std::u16string* name) {
      g_calls.push_back("lookup " + Narrow(server));
      *name = g_groups.lookupStatus ? u"" : g_groups.administrators;
      return g_groups.lookupStatus;
    },
    [](const std::u16string& server, const std::u16string& group, std::vector<std::string>* sids) {
      g_calls.push_back("members " + Narrow(server) + " " + Narrow(group));
      *sids = g_groups.membersStatus ? std::vector<std::string>() : g_groups.members;
      return g_groups.membersStatus;
    },
    [](const std::u16string& server, const std::u16string& group, const std::vector<std::string>& sids) {
      std::string all;
      for (const std::string& s : sids) all += " " + s;
      g_calls.push_back("addMembers " + Narrow(server) + " " + Narrow(group) + ":" + all);
      return g_groups.addMembersStatus;
    },
};

class ActionTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ComputerTableRead(ComputerTable::Drives);  // a fresh root maps C:
    g_domain = MemberServer();
    g_groups = GroupScript();
    g_calls.clear();
    fennick::UseDomainQueries(&kScriptedDomain);
    fennick::UseLocalGroupCalls(&kScriptedGroups);
  }
  void TearDown() override {
    fennick::UseDomainQueries(nullptr);
    fennick::UseLocalGroupCalls(nullptr);
    FreshRootTest::TearDown();
  }

  // Calls the action in an installation with these properties (a deferred
  // one when data is given: it then sees only its CustomActionData). The
  // action must leave no handle open.
  ActionRun Call(UINT (*action)(MSIHANDLE), const std::vector<std::pair<std::u16string, std::u16string>>& properties,
                 MsiSession* session) {
    for (const auto& [name, value] : properties) session->Set(name, value);
    const MSIHANDLE mark = MsiHandleMark();
    const MSIHANDLE install = MsiOpenSession(session);
    ActionRun run;
    run.result = action(install);
    MsiCloseSession(install);
    EXPECT_TRUE(MsiCloseHandlesOpenedAfter(mark).empty()) << "a handle was left open";
    run.raw = session->TakeMessages();
    for (const MsiMessage& m : run.raw) {
      if (m.Kind() == INSTALLMESSAGE_COMMONDATA) {
        run.messages.push_back("C " + Narrow(m.Text(1)) + " " + Narrow(m.Text(2)));
      } else {
        run.messages.push_back((m.Kind() == INSTALLMESSAGE_ERROR ? "E " : "W ") + Narrow(m.Text(1)));
      }
    }
    return run;
  }
  ActionRun Immediate(UINT (*action)(MSIHANDLE),
                      const std::vector<std::pair<std::u16string, std::u16string>>& properties = {}) {
    return Call(action, properties, &session_);
  }
  ActionRun Deferred(UINT (*action)(MSIHANDLE), const std::u16string& data) {
    MsiSession deferred(true);
    return Call(action, {{u"CustomActionData", data}}, &deferred);
  }

  MsiSession session_;
};
