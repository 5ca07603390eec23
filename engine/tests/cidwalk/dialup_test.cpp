// The dial-up and the load-balance switch: the dial table over the scripted
// module, the platform's own modules, and the switch's value.
#include <gtest/gtest.h>

#include <string>

#include "engine/parent/dialup.h"
#include "engine/tasks/lumettasks.h"
#include "engine/tests/cidwalk/fakedialup.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/win32/libloader.h"

namespace {

void SetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}
void SetDword(const char* name, DWORD value) {
  SetValue(HKEY_LOCAL_MACHINE, kProductKeyPath, name, REG_DWORD, &value, sizeof value);
}
void SetString(HKEY root, const char* path, const char* name, const std::string& text) {
  // The size of a REG_SZ value counts its NUL, so "Office" is stored as 7 bytes.
  SetValue(root, path, name, REG_SZ, text.c_str(), DWORD(text.size() + 1));
}

class DialUp : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    EngineErrorStack().AttachThread();
  }
  void TearDown() override {
    // Puts back the default modules, since a test may have mapped these names to the fake or
    // removed one of them.
    Win32SetModuleEntry("RasApi32.dll", "libtarnhold_ras.so");
    Win32SetModuleEntry("SensApi.dll", "libtarnhold_sens.so");
    EngineErrorStack().DetachThread();
    FreshRootTest::TearDown();
  }
  // The scripted module in the place of both libraries, held by the test
  // so its script lasts across the engine's loads.
  void UseFake(const FakeDialUpScript& script) {
    // Both names lead to the same file, so one script and one call list serve the RAS calls and
    // the network check alike.
    ASSERT_EQ(Win32SetModuleEntry("RasApi32.dll", FAKE_DIALUP_PATH), 0u);
    ASSERT_EQ(Win32SetModuleEntry("SensApi.dll", FAKE_DIALUP_PATH), 0u);
    fake_ = LoadLibraryA("RasApi32.dll");
    ASSERT_NE(fake_, nullptr);
    // The module is loaded at run time and not linked, so its control functions are reached by
    // name and cast to the types in fakedialup.h.
    reinterpret_cast<FakeDialUpSetFunction>(GetProcAddress(fake_, "FakeDialUpSet"))(&script);
  }
  std::string Calls() {
    return reinterpret_cast<FakeDialUpCallsFunction>(GetProcAddress(fake_, "FakeDialUpCalls"))();
  }
  HMODULE fake_ = nullptr;
};

enum class Source { RemoteAccess, InternetProfile, None };
enum class Connected { No, Same, OtherCase };

TEST_F(DialUp, TheDialTable) {
  struct Row {
    bool alive, force;
    Source source;
    bool saved;
    Connected connected;
  };
  std::vector<Row> rows;
  // The loops give 2 * 2 * 3 * 2 * 3 = 72 rows.
  for (bool alive : {true, false})
    for (bool force : {false, true})
      for (Source source : {Source::RemoteAccess, Source::InternetProfile, Source::None})
        for (bool saved : {true, false})
          for (Connected connected : {Connected::No, Connected::Same, Connected::OtherCase})
            rows.push_back({alive, force, source, saved, connected});
  for (const Row& row : rows) {
    // The framework has already run SetUp once and will run TearDown after the last row. Starting
    // each row with TearDown keeps the pairs balanced and gives the row a fresh registry and error
    // stack.
    TearDown();
    SetUp();
    SetDword("ForceDial", row.force ? 1 : 0);
    if (row.source == Source::RemoteAccess) SetString(HKEY_LOCAL_MACHINE, kProductKeyPath, "RemoteAccess", "Office");
    if (row.source == Source::InternetProfile) {
      // RemoteAccess is written as an empty string and not left out, so these rows also show that
      // an empty name falls through to the user's InternetProfile.
      SetString(HKEY_LOCAL_MACHINE, kProductKeyPath, "RemoteAccess", "");
      SetString(HKEY_CURRENT_USER, kRemoteAccessKeyPath, "InternetProfile", "Office");
    }
    FakeDialUpScript script;
    script.alive = row.alive;
    script.passwordSaved = row.saved;
    // An unrelated connection is up in every row, so finding "Office" means looking past the first
    // entry.
    script.connected[0] = "Other";
    if (row.connected == Connected::Same) script.connected[1] = "Office";
    if (row.connected == Connected::OtherCase) script.connected[1] = "OFFICE";
    UseFake(script);

    const bool skipped = row.alive && !row.force;
    const bool named = row.source != Source::None;
    // Dialling needs a saved password and no connection of exactly that name. "OFFICE" does not
    // count as "Office", so the OtherCase rows still dial.
    const bool dials = !skipped && named && row.saved && row.connected != Connected::Same;
    // The result does not depend on whether a dial took place. With force on, a named entry and no
    // saved password, dials is false and the result is still DIALUP_S_DONE.
    const HRESULT expected = skipped ? S_OK : !named ? MakeHr(0x80040002u) : DIALUP_S_DONE;
    const std::string where = std::string("alive ") + (row.alive ? "1" : "0") + " force " + (row.force ? "1" : "0") +
                              " source " + std::to_string(int(row.source)) + " saved " + (row.saved ? "1" : "0") +
                              " connected " + std::to_string(int(row.connected));
    DialUpConnection dialUp;
    HRESULT result = E_FAIL;
    DialUpConnect(&dialUp, &result, TRUE);
    EXPECT_EQ(result, expected) << where;
    EXPECT_EQ(Calls().find("RasDialA:Office") != std::string::npos, dials) << where << ": " << Calls();
    EXPECT_EQ(Calls().find("RasValidateEntryNameA") != std::string::npos, !skipped && named) << where;
    DialUpHangUp(&dialUp);
    // Only a connection that this object dialled is hung up; one that was already up stays up.
    EXPECT_EQ(Calls().find("RasHangUpA") != std::string::npos, dials) << where << ": " << Calls();
    EXPECT_EQ(EngineErrorStack().GetCount(), 0u) << where;
    // Releases the test's own hold, and only after the last use of Calls(), which reads the list
    // inside the module.
    FreeLibrary(fake_);
  }
}

TEST_F(DialUp, AnOverlongEntryNameNamesNoEntry) {
  SetDword("ForceDial", 1);
  // 256 characters take 257 bytes with the NUL. The name is dropped rather than cut short, and the
  // search goes on to InternetProfile, which this test never writes.
  SetString(HKEY_LOCAL_MACHINE, kProductKeyPath, "RemoteAccess", std::string(256, 'x'));
  UseFake(FakeDialUpScript{});
  DialUpConnection dialUp;
  HRESULT result = E_FAIL;
  DialUpConnect(&dialUp, &result, TRUE);
  EXPECT_EQ(result, MakeHr(0x80040002u));  // the fallback key is missing
  // The exact match shows that the network is asked even when ForceDial is set, and that no RAS
  // function is called without an entry name.
  EXPECT_EQ(Calls(), "IsNetworkAlive ");
  FreeLibrary(fake_);
}

TEST_F(DialUp, TheDefaultModulesSayTheNetworkIsAliveAndNoRasCallIsMade) {
  SetString(HKEY_LOCAL_MACHINE, kProductKeyPath, "RemoteAccess", "Office");
  DialUpConnection dialUp;
  HRESULT result = E_FAIL;
  DialUpConnect(&dialUp, &result, TRUE);
  EXPECT_EQ(result, S_OK);
  // Both libraries stay loaded after a connect that dialled nothing, so DialUpHangUp is needed in
  // that case too; it clears both pointers.
  EXPECT_NE(dialUp.ras, nullptr);
  EXPECT_NE(dialUp.sens, nullptr);
  EXPECT_EQ(dialUp.connection, nullptr);
  DialUpHangUp(&dialUp);
  EXPECT_EQ(dialUp.ras, nullptr);
  EXPECT_EQ(dialUp.sens, nullptr);
}

TEST_F(DialUp, ForceDialWithTheDefaultModulesDialsNothing) {
  SetDword("ForceDial", 1);
  SetString(HKEY_LOCAL_MACHINE, kProductKeyPath, "RemoteAccess", "Office");
  DialUpConnection dialUp;
  HRESULT result = E_FAIL;
  DialUpConnect(&dialUp, &result, TRUE);
  // DIALUP_S_DONE comes back although no connection handle was obtained, so a caller must look at
  // the handle to know whether a line is up.
  EXPECT_EQ(result, DIALUP_S_DONE);
  EXPECT_EQ(dialUp.connection, nullptr);
}

TEST_F(DialUp, AMissingLibraryIsRecordedAndNothingIsDialled) {
  ASSERT_EQ(Win32SetModuleEntry("SensApi.dll", nullptr), 0u);
  DialUpConnection dialUp;
  // Starts as success, so the failure checked below must have been written by DialUpConnect.
  HRESULT result = S_OK;
  DialUpConnect(&dialUp, &result, TRUE);
  EXPECT_EQ(result, MakeHr(0x8007007Eu));  // ERROR_MOD_NOT_FOUND
  ASSERT_EQ(EngineErrorStack().GetCount(), 1u);
  const ErrorRecord& r = EngineErrorStack().GetAt(0);
  EXPECT_EQ(r.messageId, EV_SYSTEM_FILE_LOAD);
  EXPECT_EQ(r.inserts, std::vector<std::string>{"SensApi.dll"});
  EXPECT_NE(dialUp.ras, nullptr);  // kept until the hang-up
}

class LoadBalance : public FreshRootTest {};

TEST_F(LoadBalance, AZeroTurnsItOffOnceAndOtherValuesAreLeft) {
  struct Case {
    int kind;  // 0 absent, 1 REG_DWORD, 2 REG_SZ
    DWORD value;
    bool first, second;
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProductKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // A stored 0 answers false once and is then replaced, so the second call answers true. A missing
  // value and a value of another type both count as on.
  for (const Case& c : {Case{1, 0, false, true}, Case{1, 7, true, true}, Case{0, 0, true, true},
                        Case{2, 0, true, true}}) {
    // The key is shared by all cases, so the previous value must go first; the absent case depends
    // on it.
    RegDeleteValueA(key, "LoadBalance");
    if (c.kind == 1) RegSetValueExA(key, "LoadBalance", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.value), 4);
    if (c.kind == 2) RegSetValueExA(key, "LoadBalance", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
    EXPECT_EQ(IsLoadBalanceEnabled(), c.first) << c.kind;
    EXPECT_EQ(IsLoadBalanceEnabled(), c.second) << c.kind;
    DWORD type = 0, size = 8;
    BYTE data[8] = {};
    const LONG read = RegQueryValueExA(key, "LoadBalance", nullptr, &type, data, &size);
    if (c.kind == 0) {
      EXPECT_EQ(read, LONG(ERROR_FILE_NOT_FOUND));  // nothing created
    } else if (c.kind == 1) {
      // This is the low byte of the little-endian DWORD. It is 1 after the 0 and after the 7
      // alike, so both DWORD cases end with a stored 1.
      EXPECT_EQ(data[0], 1);
    } else {
      EXPECT_EQ(type, REG_SZ);  // neither used nor rewritten
      EXPECT_EQ(data[0], '0');
    }
  }
  RegCloseKey(key);
}

}  // namespace
