// The client helpers: a library's client id, the copy of an object into a
// service stream, and the run of a task at once with its bounded wait,
// against a host in this process.
#include <chrono>

#include "platform/nls/nls.h"
#include "scheduler/client/libraryclient.h"
#include "scheduler/tests/hosttest.h"

namespace {

using namespace schedtest;

std::string Text(REFGUID g) { return GuidToString(g); }

TEST(LibraryClientId, OneLibraryGivesOneIdHoweverItsPathIsWritten) {
  const struct {
    const char* name;
    std::u16string path;
    const char* id;
  } cases[] = {
      {"as written", u"\\\\SERVER\\LIBRARY", "{5AF26704-8460-57E0-B35D-A69B1B355B06}"},
      {"blanks, case and a trailing separator", u" \t\\\\server\\Library\\ ", "{5AF26704-8460-57E0-B35D-A69B1B355B06}"},
      {"forward slashes and two trailing separators", u"//Server/Library//", "{5AF26704-8460-57E0-B35D-A69B1B355B06}"},
      {"a drive path", u"c:\\lib", "{26927A65-BC2A-5E3A-97D0-9A64633760D7}"},
      {"nothing", u"   ", "{2EFA1E6E-C46C-56C4-8E1F-B082A0CD9AE0}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(MakeLibraryClientId(c.path)), c.id) << c.name;
  EXPECT_EQ(CanonicalLibraryPath(u" //server/Lib\u00e9/ "), u"\\\\SERVER\\LIB\u00c9");
  EXPECT_FALSE(IsEqualGUID(MakeLibraryClientId(u"\\\\SERVER\\LIBRARY"), MakeLibraryClientId(u"\\\\SERVER\\LIBRARY2")));
  EXPECT_FALSE(IsEqualGUID(MakeLibraryClientId(u"C:\\Lib"), kLibraryClientId));
  // The construction itself, on the namespace of domain names.
  const std::string name = "python.org";
  EXPECT_EQ(Text(NameBasedGuid(MakeGuid("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"),
                               std::vector<BYTE>(name.begin(), name.end()))),
            "{886313E1-3B8A-5372-9B90-0C9AEE199E5D}");
}

// A service stream that keeps what each Write brought.
class RecordingStream final : public COutStreamBase, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IoutStream>(this, riid); }
  HRESULT Write(const BYTE* data, ULONG count, ULONG* written) override {
    blocks.push_back(count);
    bytes.insert(bytes.end(), data, data + count);
    if (written) *written = count;
    return S_OK;
  }
  std::vector<ULONG> blocks;
  Bytes bytes;
};

TEST(CopyToServiceStream, BlocksOf4096EndWithTheObjectAndCarryNoFiller) {
  // A memory stream object's form: its class, a 32-bit length and its bytes.
  const struct {
    ULONG contentBytes;
    std::vector<ULONG> blocks;
  } cases[] = {
      {80, {100}},
      {4076, {4096}},
      {8172, {4096, 4096}},
      {8173, {4096, 4096, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentBytes);
    auto object = ComPtr<CMemBuff>::Adopt(new CMemBuff);
    const Bytes content(c.contentBytes, 0xC3);
    ASSERT_EQ(object->Write(content.data(), ULONG(content.size()), nullptr), S_OK);
    auto stream = ComPtr<RecordingStream>::Adopt(new RecordingStream);
    ASSERT_EQ(CopyObjectToServiceStream(static_cast<IMemBuff*>(object.Get()), static_cast<IoutStream*>(stream.Get())),
              S_OK);
    EXPECT_EQ(stream->blocks, c.blocks);
    auto form = ComPtr<CMemBuff>::Adopt(new CMemBuff);
    ASSERT_EQ(form->WriteObject(static_cast<IMemBuff*>(object.Get())), S_OK);
    EXPECT_EQ(stream->bytes, Bytes(form->Data(), form->Data() + form->Length()));
  }
  EXPECT_EQ(CopyObjectToServiceStream(nullptr, nullptr), E_INVALIDARG);
}

using RunNowTest = HostTest;

TEST_F(RunNowTest, ARunNowWaitsForItsOwnLibrarysTaskOnlyAndWithinItsBound) {
  CSSSchedulerService* host = Host();
  ASSERT_EQ(host->Start(), SS_S_STARTED);
  const RunNowOptions noWait;
  RunNowOptions wait;
  wait.wait = true;
  wait.pollMilliseconds = 50;
  wait.waitMilliseconds = 20000;
  RunNowOptions shortWait = wait;
  shortWait.waitMilliseconds = 300;
  // What the wait saw of the running task, ask by ask.
  std::vector<std::pair<std::u16string, float>> seen;
  wait.progress = [&seen](const OLECHAR* text, float percent) { seen.emplace_back(text ? text : u"", percent); };

  // Another library's long task runs all along.
  const GUID other = MakeLibraryClientId(u"C:\\Other");
  ASSERT_EQ(RunNow(host, other, static_cast<ISSTask*>(Task(u"C:\\Other", 60000).Get()), u"C:\\Other", noWait), S_OK);
  const struct {
    const char* name;
    DWORD runMilliseconds;
    HRESULT runResult;
    const RunNowOptions* options;
    HRESULT expected;
    std::chrono::milliseconds least;
  } cases[] = {
      {"without a wait", 2000, S_OK, &noWait, S_OK, std::chrono::milliseconds(0)},
      {"with a wait, while another library's task runs", 500, E_ABORT, &wait, S_OK, std::chrono::milliseconds(500)},
      {"with a wait that runs out", 60000, S_OK, &shortWait, RUNNOW_E_WAIT_TIMEOUT, std::chrono::milliseconds(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = RunNow(host, MakeLibraryClientId(u"C:\\Lib"),
                              static_cast<ISSTask*>(Task(u"C:\\Lib", c.runMilliseconds, c.runResult).Get()),
                              u"c:\\lib\\", *c.options);
    EXPECT_EQ(hr, c.expected);
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.least);
    // What ran is the service's own copy, made from the stream.
    EXPECT_EQ(LibraryOf(classObject_->Made().back().Get()), u"C:\\Lib");
    EXPECT_EQ(classObject_->Made().back()->RunMilliseconds(), c.runMilliseconds);
    if (c.options == &wait) {
      // Only the library's own task is told, each ask while it ran: what
      // it shows before its run starts, then what the run shows.
      ASSERT_GE(seen.size(), 2u);
      size_t running = 0;
      for (const auto& [text, percent] : seen) {
        const bool started = text == kStandInProgressText && percent == kStandInProgressPercent;
        EXPECT_TRUE(started || (text.empty() && percent == 0)) << Utf16ToUtf8Replacing(text) << " " << percent;
        running += started ? 1 : 0;
      }
      EXPECT_GE(running, 2u);
    } else {
      EXPECT_TRUE(seen.empty());
    }
    seen.clear();
  }
  // The result is the job's: a task no surrogate serves.
  ASSERT_EQ(CoRevokeClassObject(cookie_), S_OK);
  cookie_ = 0;
  EXPECT_EQ(RunNow(host, kLibraryClientId, static_cast<ISSTask*>(Task(u"C:\\Third").Get()), u"C:\\Third", wait),
            REGDB_E_CLASSNOTREG);
  // The run-now jobs were never stored.
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

}  // namespace
