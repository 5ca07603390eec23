// What the library database tests share: a fresh data root with a library
// at C:\Lib, trees that carry one marker value, a file system wrapper that
// stops a process at its Nth mutating call, and child processes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "libfiles/durable.h"
#include "libfiles/liberrors.h"
#include "libfiles/librarydb.h"
#include "libfiles/localvfs.h"
#include "libfiles/tests/forwardingvfs.h"
#include "platform/com/comptr.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/win32/paths.h"
#include "storage/com/registrations.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/tests/fixtures.h"

namespace librarytest {

inline const int g_classes = ReadStorageRegistrations();

// A tree whose value at key 1 is the marker.
inline ComPtr<IWHSNode> Tree(DWORD marker) {
  ComPtr<IWHSNode> node = NewNode();
  EXPECT_EQ(SetNodePathValue(node.Get(), HSSetU32(marker), {1}), S_OK);
  return node;
}

inline DWORD MarkerOf(IUnknown* root) {
  DWORD marker = 0xFFFFFFFFu;
  if (!root || FAILED(GetNodePathValue(root, HSGetU32(&marker), {1}))) return 0xFFFFFFFFu;
  return marker;
}

inline ComPtr<IUnknown> Loc(const std::string& text) {
  ComPtr<IUnknown> locator;
  EXPECT_EQ(CreateLocator(text.c_str(), locator.Put()), S_OK);
  return locator;
}

inline std::string NameText(IUnknown* handle) {
  CDatabaseNames* names = DatabaseNamesOf(handle);
  return names ? names->CurrentText() : "(no handle)";
}

// Stops the process at the Nth mutating call (open for writing, write,
// fsync, rename, delete, close, directory creation): N goes to the pipe and
// the process waits to be killed.
struct FaultPlan {
  static inline std::atomic<int> calls{0};
  static inline int stopAt = 0;  // 0: never
  static inline int pipeFd = -1;
  static void Step() {
    const int n = ++calls;
    if (stopAt && n == stopAt) {
      if (pipeFd >= 0) {
        const ssize_t put = write(pipeFd, &n, sizeof n);
        (void)put;
      }
      for (;;) pause();
    }
  }
};

class CFaultFile final : public IWVFSFile, public IVFSDurableFile, public CObjectBase {
 public:
  explicit CFaultFile(IWVFSFile* inner) : inner_(inner) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IWVFSFile, IVFSDurableFile>(this, riid); }
  HRESULT Write(const BYTE* data, ULONG size) override {
    FaultPlan::Step();
    return inner_->Write(data, size);
  }
  HRESULT Close() override {
    FaultPlan::Step();
    return inner_->Close();
  }
  HRESULT FlushFile() override {
    FaultPlan::Step();
    return FlushVFSFile(inner_.Get());
  }

 private:
  ComPtr<IWVFSFile> inner_;
};

// The library through the fault plan; reads also count opens per locator.
class CFaultVFS final : public CForwardingVFS {
 public:
  explicit CFaultVFS(IWVFS* inner) : CForwardingVFS(ComPtr<IWVFS>(inner)) {}
  HRESULT OpenRead(REFIID li, IUnknown* l, REFIID riid, void** out) override {
    std::string text;
    LocatorTextOf(l, &text);
    if (out) ++opened[text];
    return inner_->OpenRead(li, l, riid, out);
  }
  HRESULT OpenWrite(REFIID li, IUnknown* l, BOOL createNew, REFIID riid, void** out) override {
    FaultPlan::Step();
    ComPtr<IWVFSFile> file;
    HRESULT hr = inner_->OpenWrite(li, l, createNew, IID_IWVFSFile, file.PutVoid());
    if (FAILED(hr)) return hr;
    auto wrapped = ComPtr<CFaultFile>::Adopt(new CFaultFile(file.Get()));
    return wrapped->QueryInterface(riid, out);
  }
  HRESULT Delete(REFIID li, IUnknown* l) override {
    FaultPlan::Step();
    return inner_->Delete(li, l);
  }
  HRESULT CreateDirectory(REFIID li, IUnknown* l) override {
    FaultPlan::Step();
    return inner_->CreateDirectory(li, l);
  }
  HRESULT Rename(REFIID a, IUnknown* from, REFIID b, IUnknown* to) override {
    FaultPlan::Step();
    return inner_->Rename(a, from, b, to);
  }
  HRESULT FlushDirectory(REFIID, IUnknown* l) override {
    FaultPlan::Step();
    return FlushVFSDirectory(inner_.Get(), l);
  }
  HRESULT FlushFileSystem() override {
    FaultPlan::Step();
    return CForwardingVFS::FlushFileSystem();
  }

  std::map<std::string, int> opened;
};

class LibraryTest : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ComputerTableRead(ComputerTable::Drives);  // C: is <root>/drives/c
    lib_ = Root() + "/drives/c/Lib";
    std::filesystem::create_directories(lib_);
    LibraryErrorStack().AttachThread();
  }
  void TearDown() override {
    LibraryErrorStack().DetachThread();
    FreshRootTest::TearDown();
  }
  static ComPtr<IWVFS> Connected(const char* root = "C:\\Lib") {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(root));
    EXPECT_EQ(vfs->Connect(), S_OK);
    return vfs;
  }
  ComPtr<IWVFS> Library() { return Connected(); }
  static void Create(IUnknown* vfs, DWORD marker = 0) {
    ASSERT_EQ(CreateLibraryDatabase(vfs, IID_IWHSNode, Tree(marker).Get()), S_OK);
  }
  // A locked load and a save of a tree with the marker.
  static HRESULT Save(IUnknown* vfs, DWORD marker) {
    DatabaseVersionRecord version;
    ComPtr<IUnknown> lock;
    ComPtr<IRHSNode> root;
    HRESULT hr = LoadLibraryDatabase(&version, vfs, IID_IRHSNode, root.PutVoid(), lock.Put());
    if (FAILED(hr)) return hr;
    IUnknown* handle = lock.Detach();
    return SaveLibraryDatabase(&version, vfs, IID_IWHSNode, Tree(marker).Get(), &handle);
  }
  // The marker of the current tree read without the lock, or ~0.
  static DWORD Read(IUnknown* vfs, std::string* name = nullptr) {
    ComPtr<IRHSNode> root;
    ComPtr<IUnknown> handle;
    if (FAILED(ReadLibraryDatabase(nullptr, vfs, IID_IRHSNode, root.PutVoid(), handle.Put()))) return 0xFFFFFFFFu;
    if (name) *name = NameText(handle.Get());
    return MarkerOf(root.Get());
  }
  std::string Index(const std::string& name) const { return lib_ + "/index/" + name; }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Contents(const std::string& path) { return testsupport::ReadWholeFile(path); }
  static bool HasRecord(DWORD event, HRESULT hr) {
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) {
      const ErrorRecord& r = LibraryErrorStack().GetAt(i);
      if (r.messageId == event && r.hr == hr) return true;
    }
    return false;
  }
  static bool HasEvent(DWORD event) {
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i)
      if (LibraryErrorStack().GetAt(i).messageId == event) return true;
    return false;
  }
  static std::string InsertOf(DWORD event) {
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i) {
      const ErrorRecord& r = LibraryErrorStack().GetAt(i);
      if (r.messageId == event && !r.inserts.empty()) return r.inserts[0];
    }
    return "(no record)";
  }

  std::string lib_;
};

// Runs body in a child process; the child writes to `fd` and ends with
// body's status. The parent gets the pid and the read end.
struct Process {
  pid_t pid = -1;
  int fd = -1;
  static Process Start(const std::function<int(int)>& body) {
    int pipes[2];
    EXPECT_EQ(pipe(pipes), 0);
    Process child;
    child.pid = fork();
    if (child.pid == 0) {
      close(pipes[0]);
      LibraryErrorStack().AttachThread();
      const int status = body(pipes[1]);
      _exit(status);
    }
    close(pipes[1]);
    child.fd = pipes[0];
    return child;
  }
  // The next int the child sent, or -1 when it ended without one.
  int Receive() const {
    int value = -1;
    return read(fd, &value, sizeof value) == sizeof value ? value : -1;
  }
  int Wait() {
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    if (fd >= 0) close(fd);
    fd = -1;
    return status;
  }
  void Kill() {
    if (pid > 0) kill(pid, SIGKILL);
    Wait();
  }
};

inline void Send(int fd, int value) {
  const ssize_t put = write(fd, &value, sizeof value);
  (void)put;
}

}  // namespace librarytest
