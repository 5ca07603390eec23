// The write in place and its flushes: one file at a time, or deferred to
// one flush of the file system at the end of a pass.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "libfiles/durable.h"
#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "libfiles/tests/forwardingvfs.h"
#include "platform/com/comptr.h"
#include "platform/testing/files.h"
#include "platform/win32/paths.h"
#include "storage/com/objectbase.h"
#include "storage/com/registrations.h"

namespace {

// Filled in during static initialisation, so the storage registrations are read before a test body
// runs; the value itself is never looked at.
[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

// Points at the running test's calls_ from the end of SetUp to the start of TearDown. It is null
// outside that span, and Note then drops the call.
std::vector<std::string>* g_calls = nullptr;

void Note(const std::string& call) {
  if (g_calls) g_calls->push_back(call);
}

// The file CNotingVFS::OpenWrite hands out. It also answers IVFSDurableFile, so a flush asked of
// the file passes through here and can be noted before it reaches the real file.
class CNotingFile final : public IWVFSFile, public IVFSDurableFile, public CObjectBase {
 public:
  explicit CNotingFile(IWVFSFile* inner) : inner_(inner) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFSFile, IVFSDurableFile>(this, riid); }
  HRESULT Write(const BYTE* data, ULONG size) override {
    Note("Write");
    return inner_->Write(data, size);
  }
  HRESULT Close() override {
    Note("Close");
    return inner_->Close();
  }
  // The inner file is held as a plain IWVFSFile, so the flush goes through FlushVFSFile rather
  // than a direct call on IVFSDurableFile.
  HRESULT FlushFile() override {
    Note("FlushFile");
    return FlushVFSFile(inner_.Get());
  }

 private:
  ComPtr<IWVFSFile> inner_;
};

// The local file system with every call of the write in place noted; a
// file-system flush can be made to fail.
class CNotingVFS final : public CForwardingVFS {
 public:
  // The name is kept as a bare pointer, so it must outlive the object; the tests pass string
  // literals. It tells the flushes of two file systems apart in one list.
  CNotingVFS(IWVFS* inner, const char* name) : CForwardingVFS(ComPtr<IWVFS>(inner)), name_(name) {}
  // The inner file is opened as IWVFSFile whatever riid asks for, because the wrapper is what
  // answers riid. A failed open is passed on with nothing wrapped, though it is still noted.
  HRESULT OpenWrite(REFIID li, IUnknown* l, BOOL createNew, REFIID riid, void** out) override {
    Note("OpenWrite");
    ComPtr<IWVFSFile> file;
    const HRESULT hr = inner_->OpenWrite(li, l, createNew, IID_IWVFSFile, file.PutVoid());
    if (FAILED(hr)) return hr;
    // Adopt takes over the reference that new gives, and QueryInterface adds the caller's own. If
    // riid is not answered, the wrapper goes at the end of this statement and takes its reference
    // to the inner file with it.
    return ComPtr<CNotingFile>::Adopt(new CNotingFile(file.Get()))->QueryInterface(riid, out);
  }
  HRESULT Delete(REFIID li, IUnknown* l) override {
    Note("Delete");
    return inner_->Delete(li, l);
  }
  HRESULT FlushDirectory(REFIID li, IUnknown* l) override {
    Note("FlushDirectory");
    return durable_->FlushDirectory(li, l);
  }
  // The call is noted before the failure is chosen, so a flush made to fail still shows in the
  // list. The real file system is not reached in that case.
  HRESULT FlushFileSystem() override {
    Note(std::string("FlushFileSystem ") + name_);
    return failFlush ? VFS_E_WRITE : durable_->FlushFileSystem();
  }

  bool failFlush = false;

 private:
  const char* name_;
};

class DurableTest : public ::testing::Test {
 protected:
  // The order counts: the root variable must be set before the drive table is read, because C: is
  // looked up under that root, and C:\Lib must exist before Connected opens it.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-durable-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TARNHOLD_ROOT", root_.c_str(), 1);
    ComputerTableRead(ComputerTable::Drives);  // C: is <root>/drives/c
    lib_ = root_ + "/drives/c/Lib";
    std::filesystem::create_directories(lib_ + "/d");
    LibraryErrorStack().AttachThread();
    g_calls = &calls_;
  }
  // The list is let go first, since calls_ dies with the fixture and g_calls would otherwise point
  // at a dead vector.
  void TearDown() override {
    g_calls = nullptr;
    LibraryErrorStack().DetachThread();
    std::filesystem::remove_all(root_);
    unsetenv("TARNHOLD_ROOT");
  }
  // Each call builds its own CLocalVFS over the same directory. Two results therefore share their
  // files but count as separate file systems for a deferred flush. The local one is connected
  // before it is wrapped.
  ComPtr<CNotingVFS> Connected(const char* name = "fs") {
    auto local = ComPtr<IWVFS>::Adopt(new CLocalVFS("C:\\Lib"));
    EXPECT_EQ(local->Connect(), S_OK);
    return ComPtr<CNotingVFS>::Adopt(new CNotingVFS(local.Get(), name));
  }
  // The content goes out in a single Write, so a successful Put leaves exactly one Write in the
  // list. With flushDirectory false the directory's own flush is left out.
  static HRESULT Put(IWVFS* vfs, const std::string& target, const std::string& content, bool flushDirectory = true) {
    return WriteFileInPlace(vfs, target, ".tmp", flushDirectory, [&](IWVFSFile* out) {
      return out->Write(reinterpret_cast<const BYTE*>(content.data()), ULONG(content.size()));
    });
  }
  // Reads through the host path rather than the file system under test, so looking at a file adds
  // nothing to calls_. The marker text keeps a missing file apart from an empty one.
  std::string Content(const std::string& relative) const {
    std::string bytes;
    return testsupport::ReadWholeFile(lib_ + relative, &bytes) ? bytes : "(missing)";
  }

  std::string root_, lib_;
  std::vector<std::string> calls_;
};

using Calls = std::vector<std::string>;

// The flush must come before the close, while the file is still open to be flushed. The second Put
// passes false and so lacks FlushDirectory: five calls, then four. CNotingVFS does not override
// Rename, so a rename would not appear here.
TEST_F(DurableTest, WithoutAScopeEachFileAndItsDirectoryAreFlushed) {
  auto vfs = Connected();
  ASSERT_EQ(Put(vfs.Get(), "/d/a", "one"), S_OK);
  ASSERT_EQ(Put(vfs.Get(), "/d/b", "two", false), S_OK);
  EXPECT_EQ(calls_, (Calls{"OpenWrite", "Write", "FlushFile", "Close", "FlushDirectory",  //
                           "OpenWrite", "Write", "FlushFile", "Close"}));
  EXPECT_EQ(Content("/d/a"), "one");
  EXPECT_EQ(Content("/d/b"), "two");
}

TEST_F(DurableTest, AScopeDefersTheFlushesToOneFlushOfEachFileSystem) {
  auto first = Connected("first"), second = Connected("second");
  {
    DeferredFlush pass;
    ASSERT_EQ(Put(first.Get(), "/d/a", "one"), S_OK);
    ASSERT_EQ(Put(first.Get(), "/d/b", "two"), S_OK);
    // This write did not ask for a directory flush, yet its file system is still flushed below:
    // the file's own flush was put off too.
    ASSERT_EQ(Put(second.Get(), "/d/c", "three", false), S_OK);
    // The files are in place, whole, before the flush.
    EXPECT_EQ(Content("/d/a"), "one");
    EXPECT_EQ(Content("/d/c"), "three");
    EXPECT_FALSE(std::filesystem::exists(lib_ + "/d/a.tmp"));
    EXPECT_EQ(calls_, (Calls{"OpenWrite", "Write", "Close",  //
                             "OpenWrite", "Write", "Close",  //
                             "OpenWrite", "Write", "Close"}));
    calls_.clear();
    EXPECT_EQ(pass.Flush(), S_OK);
    // Three files on two file systems give two flushes, in the order in which the file systems
    // were first written to.
    EXPECT_EQ(calls_, (Calls{"FlushFileSystem first", "FlushFileSystem second"}));
    // A second flush has nothing left to do.
    calls_.clear();
    EXPECT_EQ(pass.Flush(), S_OK);
    EXPECT_TRUE(calls_.empty());
  }
  // The scope's end restores the flush of each file.
  calls_.clear();
  ASSERT_EQ(Put(first.Get(), "/d/a", "again", false), S_OK);
  EXPECT_EQ(calls_, (Calls{"OpenWrite", "Write", "FlushFile", "Close"}));
}

// Leaving the scope drops what was deferred instead of flushing it, so a caller that wants the
// data on disk has to call Flush itself.
TEST_F(DurableTest, AScopeEndedWithoutFlushFlushesNothing) {
  auto vfs = Connected();
  {
    DeferredFlush pass;
    ASSERT_EQ(Put(vfs.Get(), "/d/a", "one"), S_OK);
  }
  EXPECT_EQ(calls_, (Calls{"OpenWrite", "Write", "Close"}));
  EXPECT_EQ(DeferredFlush::Current(), nullptr);
}

// Each scope keeps its own set of file systems. The inner one takes the writes made while it is
// current, and its end makes the outer one current again, with the earlier write still waiting
// there.
TEST_F(DurableTest, ANestedScopeFlushesWhatWasWrittenInsideIt) {
  auto outerFs = Connected("outer"), innerFs = Connected("inner");
  DeferredFlush outer;
  ASSERT_EQ(Put(outerFs.Get(), "/d/a", "one"), S_OK);
  {
    DeferredFlush inner;
    EXPECT_EQ(DeferredFlush::Current(), &inner);
    ASSERT_EQ(Put(innerFs.Get(), "/d/b", "two"), S_OK);
    calls_.clear();
    EXPECT_EQ(inner.Flush(), S_OK);
    EXPECT_EQ(calls_, (Calls{"FlushFileSystem inner"}));
  }
  EXPECT_EQ(DeferredFlush::Current(), &outer);
  calls_.clear();
  EXPECT_EQ(outer.Flush(), S_OK);
  EXPECT_EQ(calls_, (Calls{"FlushFileSystem outer"}));
}

// The failing file system is written first, so its flush also comes first. That the healthy one
// follows shows that the pass carries on after an error and gives the error back at the end.
TEST_F(DurableTest, AFailedFlushIsAnsweredAndTheOtherFileSystemsStillFlushed) {
  auto failing = Connected("failing"), healthy = Connected("healthy");
  failing->failFlush = true;
  DeferredFlush pass;
  ASSERT_EQ(Put(failing.Get(), "/d/a", "one"), S_OK);
  ASSERT_EQ(Put(healthy.Get(), "/d/b", "two"), S_OK);
  calls_.clear();
  EXPECT_EQ(pass.Flush(), VFS_E_WRITE);
  EXPECT_EQ(calls_, (Calls{"FlushFileSystem failing", "FlushFileSystem healthy"}));
}

// The first Put runs before the scope exists, so its flushes are done and cleared away before the
// failing write starts.
TEST_F(DurableTest, AFailedWriteUnderAScopeLeavesTheTargetAndNothingToFlush) {
  auto vfs = Connected();
  ASSERT_EQ(Put(vfs.Get(), "/d/a", "old"), S_OK);
  calls_.clear();
  DeferredFlush pass;
  // The callback fails without writing, so the list holds no Write. The temporary file is closed
  // and then deleted, and the file system is not entered for the later flush.
  EXPECT_EQ(WriteFileInPlace(vfs.Get(), "/d/a", ".tmp", true, [](IWVFSFile*) { return VFS_E_WRITE; }), VFS_E_WRITE);
  EXPECT_EQ(Content("/d/a"), "old");
  EXPECT_FALSE(std::filesystem::exists(lib_ + "/d/a.tmp"));
  EXPECT_EQ(calls_, (Calls{"OpenWrite", "Close", "Delete"}));
  calls_.clear();
  EXPECT_EQ(pass.Flush(), S_OK);
  EXPECT_TRUE(calls_.empty());
}

// The current scope is kept per thread. The other thread finds none and flushes its file at once,
// although pass is alive on this one.
TEST_F(DurableTest, AScopeHoldsOnlyForItsOwnThread) {
  auto vfs = Connected();
  DeferredFlush pass;
  std::thread other([&] {
    EXPECT_EQ(DeferredFlush::Current(), nullptr);
    EXPECT_EQ(Put(vfs.Get(), "/d/a", "one", false), S_OK);
  });
  // Note appends without a lock, so calls_ may be read only after the other thread has ended.
  other.join();
  EXPECT_EQ(calls_, (Calls{"OpenWrite", "Write", "FlushFile", "Close"}));
}

TEST_F(DurableTest, TheLocalFileSystemFlushesItselfOnceConnected) {
  auto local = ComPtr<IWVFS>::Adopt(new CLocalVFS("C:\\Lib"));
  ComPtr<IVFSDurable> durable;
  ASSERT_EQ(local->QueryInterface(IID_IVFSDurable, durable.PutVoid()), S_OK);
  EXPECT_EQ(durable->FlushFileSystem(), VFS_E_NOT_CONNECTED);
  ASSERT_EQ(local->Connect(), S_OK);
  EXPECT_EQ(durable->FlushFileSystem(), S_OK);
}

// Reading /proc/self/fd opens a descriptor of its own, which is counted as well. Each count
// includes it, so the difference between two counts is still exact.
size_t OpenDescriptors() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The root a connected file system flushes through is held while it is
// connected, and let go when it disconnects or goes.
TEST_F(DurableTest, TheLocalFileSystemHoldsItsRootOnlyWhileConnected) {
  const size_t before = OpenDescriptors();
  {
    auto local = ComPtr<IWVFS>::Adopt(new CLocalVFS("C:\\Lib"));
    ComPtr<IVFSDurable> durable;
    ASSERT_EQ(local->QueryInterface(IID_IVFSDurable, durable.PutVoid()), S_OK);
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(local->Connect(), S_OK);
      EXPECT_EQ(OpenDescriptors(), before + 1);
      EXPECT_EQ(durable->FlushFileSystem(), S_OK);
      EXPECT_EQ(local->Disconnect(), S_OK);
      EXPECT_EQ(OpenDescriptors(), before);
    }
    // Left connected on purpose: here the release of the last reference has to give the descriptor
    // back, without a Disconnect.
    ASSERT_EQ(local->Connect(), S_OK);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(DurableTest, AnUnnamedFileAppearsWholeOnlyWhenLinked) {
  const std::string directory = lib_ + "/d";
  // Directory order is unspecified, which does no harm here because the result is compared only
  // with lists of no name or one name.
  auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) found.push_back(entry.path().filename());
    return found;
  };
  {
    CUnnamedFile file;
    ASSERT_TRUE(file.Open(directory));
    ASSERT_TRUE(file.Write("half", 4));
    EXPECT_EQ(names(), std::vector<std::string>{});
    // The move hands the open file over and leaves the source closed. moved ends with this block
    // without being linked, which is the case checked next.
    CUnnamedFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
  }
  // Closed without a name, it is gone.
  EXPECT_EQ(names(), std::vector<std::string>{});

  CUnnamedFile file;
  ASSERT_TRUE(file.Open(directory));
  const std::string body(100000, 'b');
  ASSERT_TRUE(file.Write(body.data(), body.size()));
  EXPECT_EQ(file.Link(directory + "/new.bin"), S_OK);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Content("/d/new.bin"), body);

  // A name taken by then is not replaced.
  ASSERT_TRUE(file.Open(directory));
  ASSERT_TRUE(file.Write("other", 5));
  // 0x800700B7 is ERROR_ALREADY_EXISTS (183, or 0xB7) as an HRESULT.
  EXPECT_EQ(file.Link(directory + "/new.bin"), HRESULT(0x800700B7));
  EXPECT_EQ(Content("/d/new.bin"), body);
  EXPECT_EQ(names(), std::vector<std::string>{"new.bin"});
  // The refused link has already ended the file, so there is nothing left to link under another
  // name; it has to be opened and written again.
  EXPECT_EQ(file.Link(directory + "/later.bin"), E_UNEXPECTED);

  EXPECT_FALSE(file.Open(directory + "/missing"));
  EXPECT_FALSE(file.Write("x", 1));
}

TEST_F(DurableTest, TheWriteBehindWritesBackOncePerMarkPassed) {
  CWriteBehind behind(lib_, 1000);
  // One byte short of the first mark. The writers add 4 * 50 * 100 = 20000, which makes 20999 in
  // total and passes 20 marks, hence the upper bound below. One write-back may answer several
  // marks, so the lower bound is 1.
  behind.Written(999);
  // Several threads count at once; every mark passed wakes the thread, which
  // writes back what was written by the time it begins.
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i)
    writers.emplace_back([&] {
      for (int n = 0; n < 50; ++n) behind.Written(100);
    });
  for (auto& writer : writers) writer.join();
  // The write-back runs on its own thread, so it is polled for, up to 500 * 10 ms = 5 s, instead
  // of being expected at once.
  for (int wait = 0; wait < 500 && behind.WriteBacks() == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(behind.WriteBacks(), 1u);
  EXPECT_LE(behind.WriteBacks(), 20u);

  CWriteBehind quiet(lib_, 1u << 20);
  quiet.Written(1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(quiet.WriteBacks(), 0u);
}

// Starting a file's write-back changes neither the file nor what may be
// done with it next, and a path without a file is harmless.
TEST_F(DurableTest, StartingAWriteBackLeavesTheFileAsItWas) {
  const std::string directory = lib_ + "/d";
  const std::string first(300000, 'f'), second(5000, 's');
  CUnnamedFile file;
  ASSERT_TRUE(file.Open(directory));
  ASSERT_TRUE(file.Write(first.data(), first.size()));
  // Started between two writes, so the later write has to land behind the first 300000 bytes and
  // the linked file has to hold 305000.
  file.StartWriteBack();
  ASSERT_TRUE(file.IsOpen());
  ASSERT_TRUE(file.Write(second.data(), second.size()));
  ASSERT_EQ(file.Link(directory + "/whole.bin"), S_OK);
  EXPECT_EQ(Content("/d/whole.bin"), first + second);

  StartWriteBack(directory + "/whole.bin");
  EXPECT_EQ(Content("/d/whole.bin"), first + second);
  StartWriteBack(directory + "/missing.bin");
  StartWriteBack(directory);
  EXPECT_FALSE(std::filesystem::exists(directory + "/missing.bin"));
}

}  // namespace
