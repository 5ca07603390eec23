// The engine's classes as the index objects use them: without a provider
// nothing loads; with one, each object forwards to what it made.
#include <gtest/gtest.h>

#include "index/tests/enginedoubles.h"
#include "index/tests/packageindex.h"

namespace {

TEST(EngineServices, WithoutAProviderNothingLoads) {
  // Stops the test at once if a provider is still installed, because the failures expected below
  // depend on there being none.
  ASSERT_EQ(InstalledEngineServices(), nullptr);
  CNotificationReader notifications(0);
  EXPECT_FALSE(notifications.Load(u"C:\\Lib\\snf.xml"));
  EXPECT_FALSE(notifications.NextMessage());
  DWORD id = 0;
  EXPECT_FALSE(notifications.GetMessageId(&id));
  CDescriptionReader description;
  EXPECT_FALSE(description.Load(u"C:\\Lib\\sdf.xml"));
  std::u16string text;
  EXPECT_FALSE(description.GetDescription(&text));
  CDeploymentHost host;
  auto package = NewObject<IPackage>(CLSID_CPackage);
  // The package is a real object, so the refusal cannot be put down to a null package.
  EXPECT_EQ(host.LoadDeploymentDll(CMBCSString("x.dll"), nullptr, nullptr, nullptr, package.Get(), 0, nullptr),
            E_UNEXPECTED);
  EXPECT_EQ(host.Run(), E_UNEXPECTED);
}

TEST(EngineServices, TheProviderLivesWithItsObject) {
  {
    CTestEngineServices engine;
    EXPECT_EQ(InstalledEngineServices(), &engine);
  }
  EXPECT_EQ(InstalledEngineServices(), nullptr);
}

// Follows one host through run, load, second load and run, then a second host through a failed
// load. The engine is declared first, so it is destroyed after the hosts that report to it.
TEST(DeploymentHost, LoadsOnceRunsAndIsUnloadedOnEveryPath) {
  CTestEngineServices engine;
  auto package = NewObject<IPackage>(CLSID_CPackage);
  auto cidPath = LocationObject("D:\\Cid");
  ComPtr<IRStringData> path;
  ASSERT_EQ(cidPath->QueryInterface(IID_IRStringData, path.PutVoid()), S_OK);
  engine.runResult = MakeHr(0x80040A02u);
  {
    CDeploymentHost host;
    EXPECT_EQ(host.Run(), E_UNEXPECTED);  // nothing loaded yet
    EXPECT_EQ(host.LoadDeploymentDll(CMBCSString("C:\\Lib\\pkg\\deploy.dll"), path.Get(), nullptr, nullptr,
                                     package.Get(), 2, nullptr),
              S_OK);
    // The refusal must come before the double is reached: loads still has one entry at the end,
    // and hostsMade is still 1.
    EXPECT_EQ(host.LoadDeploymentDll(CMBCSString("again.dll"), path.Get(), nullptr, nullptr, package.Get(), 2,
                                     nullptr),
              E_UNEXPECTED);
    EXPECT_EQ(host.Run(), MakeHr(0x80040A02u));
    EXPECT_EQ(engine.hostsGone, 0);
  }
  EXPECT_EQ(engine.hostsMade, 1);
  EXPECT_EQ(engine.hostsGone, 1);
  // Run was called twice but counted once, so the call made before the load never reached the
  // double.
  EXPECT_EQ(engine.runs, 1);
  ASSERT_EQ(engine.loads.size(), 1u);
  EXPECT_EQ(engine.loads[0].libraryPath, "C:\\Lib\\pkg\\deploy.dll");
  // Compares identity, not content; path and package are still held here, so the recorded pointers
  // are valid.
  EXPECT_EQ(engine.loads[0].cidPath, path.Get());
  EXPECT_EQ(engine.loads[0].package, package.Get());
  EXPECT_EQ(engine.loads[0].integrity, 2);

  // A failed load: no run, and the host is gone after an explicit unload.
  engine.loadResult = E_NOTIMPL;
  CDeploymentHost failing;
  EXPECT_EQ(failing.LoadDeploymentDll(CMBCSString(""), path.Get(), nullptr, nullptr, package.Get(), 0, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(failing.Run(), E_UNEXPECTED);
  // The count is checked while the failing object is still in scope, so its destructor cannot be
  // what brings hostsGone from 1 to 2.
  failing.Unload();
  EXPECT_EQ(engine.hostsGone, 2);
  EXPECT_EQ(engine.runs, 1);
  EXPECT_EQ(engine.loads.back().libraryPath, "");
}

}  // namespace
