#include <dlfcn.h>

#include <set>

#include "hubexport/plimhubexp.h"
#include "hubexport/tests/fixture.h"
#include "platform/root/testing/run_tool.h"

namespace {

using hubtest::HubExportTest;

// The four members, by the names the compiler gives them.
constexpr char kAddSymbol[] = "_ZN10PlimHubExp3AddEPKDsS1_S1_S1_S1_";
constexpr char kSaveSymbol[] = "_ZN10PlimHubExp4SaveEv";
constexpr char kGetCidSymbol[] = "_ZNK11CActCIDData6GetCIDE13PLIM_PRODUCTS";
constexpr char kSetCidSymbol[] = "_ZN11CActCIDData6SetCIDE13PLIM_PRODUCTSPKDsi";

TEST(DrellinLibrary, ExportsItsEntryPointsAndMembersAndNothingElse) {
  const ToolRun nm = RunTool(std::string("nm -D --defined-only ") + DRELLIN_PATH);
  ASSERT_EQ(nm.exitCode, 0) << nm.out;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.rfind(' ');
    if (space != std::string::npos) names.insert(line.substr(space + 1));
  }
  EXPECT_EQ(names, (std::set<std::string>{"CreatePlimHubExp", "DeletePlimHubExp", kAddSymbol, kSaveSymbol,
                                          kGetCidSymbol, kSetCidSymbol}));
}

TEST_F(HubExportTest, TheLibraryWorksThroughItsExportsAlone) {
  void* module = dlopen(DRELLIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto create = reinterpret_cast<CreatePlimHubExpProc>(dlsym(module, kCreatePlimHubExp));
  auto destroy = reinterpret_cast<DeletePlimHubExpProc>(dlsym(module, kDeletePlimHubExp));
  using AddMember = int (*)(PlimHubExp*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*);
  using SaveMember = bool (*)(PlimHubExp*);
  using GetCidMember = const WCHAR* (*)(const CActCIDData*, PLIM_PRODUCTS);
  using SetCidMember = void (*)(CActCIDData*, PLIM_PRODUCTS, const WCHAR*, BOOL);
  auto add = reinterpret_cast<AddMember>(dlsym(module, kAddSymbol));
  auto save = reinterpret_cast<SaveMember>(dlsym(module, kSaveSymbol));
  auto getCid = reinterpret_cast<GetCidMember>(dlsym(module, kGetCidSymbol));
  auto setCid = reinterpret_cast<SetCidMember>(dlsym(module, kSetCidSymbol));
  ASSERT_TRUE(create && destroy && add && save && getCid && setCid);

  // The console's way: the base's slots.
  PlimHubExpBase* exporter = create();
  ASSERT_NE(exporter, nullptr);
  EXPECT_FALSE(exporter->Save());
  EXPECT_EQ(exporter->Add(u"\\\\srv\\cids", u"\\\\srv\\cids\\W95Inst", nullptr, nullptr, u"Test"), 1);
  // The exported members on the library's own object.
  auto* own = static_cast<PlimHubExp*>(exporter);
  EXPECT_EQ(add(own, u"\\\\two\\cids", nullptr, u"\\\\two\\cids\\NTInst\\i386", nullptr, nullptr), 2);
  EXPECT_TRUE(save(own));
  EXPECT_EQ(Get(Settings()),
            "[PlimHubs]\r\nHub1=\\\\srv\\cids\r\nHub2=\\\\two\\cids\r\n[Hub1]\r\nEnabled=1\r\n"
            "CID1=3,\\\\srv\\cids\\W95Inst\r\nDescription=Test\r\n[Hub2]\r\nEnabled=1\r\n"
            "CID1=1,\\\\two\\cids\\NTInst\\i386\r\nDescription=\r\n");
  EXPECT_FALSE(exporter->Save());
  destroy(exporter);
  destroy(nullptr);

  CActCIDData hub;
  setCid(&hub, PLIM_PRODUCT_NT_ALPHA, u"\\\\s\\c\\NTInst\\Axp", FALSE);
  EXPECT_EQ(std::u16string(getCid(&hub, PLIM_PRODUCT_NT_ALPHA)), u"\\\\s\\c\\NTInst\\Axp");
  EXPECT_EQ(std::u16string(getCid(&hub, PLIM_PRODUCT_WIN95)), u"");
  setCid(&hub, PLIM_PRODUCT_NONE, nullptr, TRUE);
  EXPECT_TRUE(hub.Cids().empty());
  dlclose(module);
}

}  // namespace
