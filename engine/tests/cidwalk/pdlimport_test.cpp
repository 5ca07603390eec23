// The import of a package definition file into the library's index.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "engine/tests/cidwalk/cidwalktest.h"

namespace cidwalktest {
namespace {

constexpr GUID kImported = MakeGuid("{E0000009-0000-4000-8000-000000000009}");

class ImportPdl : public CidWalkTest {
 protected:
  void SetUp() override {
    CidWalkTest::SetUp();
    OpenLibrary();
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  bool Has(const GUID& id) {
    ComPtr<IPackage> package;
    return Index() && SUCCEEDED(Index()->FindObject(&id, IID_IPackage, package.PutVoid()));
  }
};

TEST_F(ImportPdl, ASyntaxErrorLeavesTheIndexAndTheFlag) {
  IMCIndex* before = Index();
  const std::string path = Write("bad.pdl", "p = new Package(.SetName(\"x\");\n");
  EXPECT_EQ(sync_->ImportPDL(StringObject(path).Get()), E_UNEXPECTED);
  EXPECT_EQ(Index(), before);
  EXPECT_TRUE(Has(kPackageId));
  EXPECT_FALSE(sync_->IsChanged());
}

TEST_F(ImportPdl, ACorrectFileReplacesTheIndexAndCommitSavesIt) {
  const std::string path = Write("good.pdl", "p = new Package().SetMCIDID({E0000009-0000-4000-8000-000000000009});\n");
  EXPECT_EQ(sync_->ImportPDL(StringObject(path).Get()), S_OK);
  EXPECT_TRUE(Has(kImported));
  EXPECT_FALSE(Has(kPackageId));
  EXPECT_TRUE(sync_->IsChanged());
  ASSERT_EQ(sync_->Commit(), S_OK);
  auto again = ComPtr<CSyncMCIDDB>::Adopt(new CSyncMCIDDB);
  ASSERT_EQ(again->Open(nullptr, StringObject(lib_).Get(), nullptr, FALSE), S_OK);
  ComPtr<IPackage> package;
  EXPECT_EQ(again->LibraryIndex()->FindObject(&kImported, IID_IPackage, package.PutVoid()), S_OK);
}

// A token longer than the scanner may hold (6 MB against a 4 MB limit) ends the compile with a
// failure; the process goes on and imports the next file. The import runs
// in a new process of this binary whose memory is limited (the sanitizer's
// allocator by its options, else the data limit), so the scanner's buffer
// cannot grow.
class ImportPdlChild : public ImportPdl {};

TEST_F(ImportPdlChild, AnOverlongTokenFailsAndTheNextImportWorks) {
  if (!std::getenv("TARNHOLD_IMPORT_CHILD")) GTEST_SKIP() << "run by ImportPdl.AFatalScannerErrorFailsAndTheProcessGoesOn";
  // Written in blocks: the test itself stays within the limit.
  const std::string longToken = Root() + "/long.pdl";
  {
    std::ofstream out(longToken, std::ios::binary);
    out << "p = ";
    const std::string block(1u << 20, 'a');
    for (int i = 0; i < 6; ++i) out << block;
    out << ";\n";
  }
  const std::string good = Write("good.pdl", "p = new Package().SetMCIDID({E0000009-0000-4000-8000-000000000009});\n");
  // A sanitizer's allocator caps the child's allocations itself (the
  // options the parent gives it); a data limit would starve its own heap.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  std::ifstream status("/proc/self/status");
  std::string line;
  unsigned long dataKb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmData:", 0) == 0) dataKb = std::strtoul(line.c_str() + 7, nullptr, 10);
  rlimit limit{};
  getrlimit(RLIMIT_DATA, &limit);
  limit.rlim_cur = rlim_t(dataKb) * 1024 + (3u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_DATA, &limit), 0);
#endif
  EXPECT_TRUE(FAILED(sync_->ImportPDL(StringObject(longToken).Get())));
  EXPECT_TRUE(Has(kPackageId));
  EXPECT_EQ(sync_->ImportPDL(StringObject(good).Get()), S_OK);
  EXPECT_TRUE(Has(kImported));
}

TEST_F(ImportPdl, AFatalScannerErrorFailsAndTheProcessGoesOn) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TARNHOLD_IMPORT_CHILD", "1", 1);
    setenv("ASAN_OPTIONS", "max_allocation_size_mb=4:allocator_may_return_null=1:detect_leaks=0", 1);
    const char* threads = std::getenv("TSAN_OPTIONS");
    setenv("TSAN_OPTIONS",
           ((threads ? std::string(threads) + ":" : std::string()) + "max_allocation_size_mb=4:allocator_may_return_null=1")
               .c_str(),
           1);
    execl("/proc/self/exe", "child", "--gtest_filter=ImportPdlChild.*", static_cast<char*>(nullptr));
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace cidwalktest
