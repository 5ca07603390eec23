/*
 * Runs CLocalVFS through its IWVFS interface on a real directory tree and compares three results:
 * the HRESULT, the records on the library error stack, and what std::filesystem then finds on
 * disk. The fixture gives a test its own temporary root in which drives/c/Lib stands for C:\Lib,
 * so a test lays out files by native path and addresses them by locator, such as "/index/db.inf".
 * The error stack gathers records throughout a test, so a test that asks what one call recorded
 * empties it before that call. A file system must be connected before its other operations answer
 * with anything but VFS_E_NOT_CONNECTED.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "platform/win32/paths.h"
#include "storage/com/registrations.h"
#include "storage/strings/stringdata.h"

namespace {

// Runs while the file's statics are initialised, ahead of the tests; the call is what counts, and
// nothing here reads the value.
[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

class LocalVfsTest : public ::testing::Test {
 protected:
  // The order matters: the root is named in the environment before the drives table is read, and
  // Lib exists before a test connects to it.
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-vfs-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so afterwards pattern holds the name of the directory
    // it made. A failure here leaves SetUp, and gtest then skips the test body.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TARNHOLD_ROOT", root_.c_str(), 1);
    ComputerTableRead(ComputerTable::Drives);  // C: is <root>/drives/c
    lib_ = root_ + "/drives/c/Lib";
    std::filesystem::create_directories(lib_);
    LibraryErrorStack().AttachThread();
  }
  void TearDown() override {
    LibraryErrorStack().DetachThread();
    // remove_all deletes a symbolic link itself and does not follow it, so the links some tests
    // plant need no cleanup of their own.
    std::filesystem::remove_all(root_);
    unsetenv("TARNHOLD_ROOT");
  }
  // EXPECT, not ASSERT, because a gtest fatal assertion can't stand in a function that returns a
  // value. A failed Connect is reported and the unconnected object is still returned.
  ComPtr<IWVFS> Connected(const char* root = "C:\\Lib") {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(root));
    EXPECT_EQ(vfs->Connect(), S_OK);
    return vfs;
  }
  // Malformed text such as "../sentinel" also has to give a locator here: the tests expect the
  // refusal from the file system call that receives it, not from CreateLocator.
  static ComPtr<IUnknown> Locator(const std::string& text) {
    ComPtr<IUnknown> locator;
    EXPECT_EQ(CreateLocator(text.c_str(), locator.Put()), S_OK);
    return locator;
  }
  static void Put(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
  static bool HasRecord(DWORD event) { return FindRecord(event) != nullptr; }
  // The first record of the event in index order, or null. The pointer leads into the error stack,
  // so use it before the next ClearRecords.
  static const ErrorRecord* FindRecord(DWORD event) {
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i)
      if (LibraryErrorStack().GetAt(i).messageId == event) return &LibraryErrorStack().GetAt(i);
    return nullptr;
  }
  // A missing record gives the one text "(no record)", so a comparison fails with a readable
  // difference and no null has to be handled.
  static std::vector<std::string> Inserts(DWORD event) {
    const ErrorRecord* record = FindRecord(event);
    return record ? record->inserts : std::vector<std::string>{"(no record)"};
  }
  // Attaching again starts the thread with no records; RemainingEdgeCases relies on this when it
  // expects a count of 0 after a call that succeeds.
  static void ClearRecords() {
    LibraryErrorStack().DetachThread();
    LibraryErrorStack().AttachThread();
  }
  // The first line without its newline. A missing file gives "", the same as an empty one, so a
  // check against non-empty text also shows that the file exists.
  static std::string Content(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
  }
  // Every name below a native directory, with the content of its files.
  static std::set<std::string> Listing(const std::string& dir) {
    std::set<std::string> names;
    // A file is listed as path=first line and a directory as path/, so two listings differ when a
    // name was added or removed or a first line changed. The iterator does not go into directories
    // reached through links.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      names.insert(e.path().string() + (e.is_regular_file() ? "=" + Content(e.path().string()) : "/"));
    return names;
  }
  // Both are native paths: root_ is the temporary directory, lib_ the directory that C:\Lib names.
  std::string root_, lib_;
};

TEST_F(LocalVfsTest, ConnectingAndTheRoot) {
  auto vfs = Connected();
  // Connecting twice is a success with its own code, while disconnecting twice is an error.
  EXPECT_EQ(vfs->Connect(), VFS_S_ALREADY_CONNECTED);
  EXPECT_EQ(vfs->Disconnect(), S_OK);
  EXPECT_EQ(vfs->Disconnect(), VFS_E_NOT_CONNECTED);
  // The missing connection is reported even for a call that passes no place for the result.
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/x").Get(), IID_IRVFSFile, nullptr), VFS_E_NOT_CONNECTED);
  EXPECT_TRUE(HasRecord(EV_VFS_NOT_CONNECTED));

  Put(lib_ + "/plain", "x");
  // The path exists but is a file: Connect answers "not found", and the record tells this apart
  // from a path that isn't there.
  auto onFile = ComPtr<IWVFS>::Adopt(new CLocalVFS("C:\\Lib\\plain"));
  EXPECT_EQ(onFile->Connect(), VFS_E_NOT_FOUND);
  EXPECT_TRUE(HasRecord(EV_VFS_NOT_A_DIRECTORY));
  auto missing = ComPtr<IWVFS>::Adopt(new CLocalVFS("C:\\Nowhere"));
  EXPECT_TRUE(FAILED(missing->Connect()));
  EXPECT_TRUE(HasRecord(EV_VFS_CANNOT_VERIFY));
}

TEST_F(LocalVfsTest, ReadWriteAndClose) {
  auto vfs = Connected();
  ComPtr<IWVFSFile> out;
  // TRUE asks for a new file, which works here because data.bin doesn't exist yet; the same call
  // further down fails because it does.
  ASSERT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/data.bin").Get(), TRUE, IID_IWVFSFile, out.PutVoid()), S_OK);
  ASSERT_EQ(out->Write(reinterpret_cast<const BYTE*>("hello"), 5), S_OK);
  EXPECT_EQ(out->Close(), S_OK);
  // Once closed, a file refuses a second Close as well as a Write.
  EXPECT_EQ(out->Close(), VFS_E_CLOSED);
  EXPECT_EQ(out->Write(reinterpret_cast<const BYTE*>("x"), 1), VFS_E_CLOSED);
  ComPtr<IWVFSFile> again;
  EXPECT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/data.bin").Get(), TRUE, IID_IWVFSFile, again.PutVoid()),
            VFS_E_CANNOT_OPEN);  // create-new on an existing file
  EXPECT_TRUE(HasRecord(EV_VFS_CANNOT_CREATE));

  // With a null result pointer OpenRead only asks whether the file exists. A missing file is then
  // VFS_E_NOT_FOUND, while a real open of the same name, near the end of this test, gives
  // VFS_E_CANNOT_OPEN.
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/data.bin").Get(), IID_IRVFSFile, nullptr), S_OK);
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/none.bin").Get(), IID_IRVFSFile, nullptr), VFS_E_NOT_FOUND);
  ComPtr<IRVFSFile> in;
  ASSERT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/data.bin").Get(), IID_IRVFSFile, in.PutVoid()), S_OK);
  BYTE buffer[8];
  ULONG read = 0;
  // The file holds 5 bytes: the first read takes 3, the second asks for 8 and gets the remaining
  // 2, the third gets 0. A short read is a success code, so a reader finds the end by the count
  // and not by a failure.
  EXPECT_EQ(in->Read(buffer, 3, &read), S_OK);
  EXPECT_EQ(in->Read(buffer, 8, &read), VFS_S_SHORT_READ);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(in->Read(buffer, 8, &read), VFS_S_SHORT_READ);
  EXPECT_EQ(read, 0u);
  // A file outlives its file system's connection.
  vfs->Disconnect();
  EXPECT_EQ(in->Close(), S_OK);
  EXPECT_EQ(in->Close(), VFS_E_CLOSED);
  ComPtr<IRVFSFile> none;
  // The same object can be connected again after Disconnect, and the open and the deletes below
  // need that.
  vfs->Connect();
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/none.bin").Get(), IID_IRVFSFile, none.PutVoid()), VFS_E_CANNOT_OPEN);
  EXPECT_EQ(vfs->Delete(IID_IUnknown, Locator("/data.bin").Get()), S_OK);
  EXPECT_EQ(vfs->Delete(IID_IUnknown, Locator("/data.bin").Get()), VFS_E_DELETE);
}

// What an open of a file that is not there reports, for each way of not
// being there, and that a name in its other case is still found.
TEST_F(LocalVfsTest, OpeningAMissingFileRecordsWhyItFailed) {
  std::filesystem::create_directories(lib_ + "/Dir");
  Put(lib_ + "/Dir/Present.txt", "present");
  Put(lib_ + "/Plain", "plain");
  // The target, Dir/Gone, is never created, so the link exists but leads to nothing.
  std::filesystem::create_symlink(lib_ + "/Dir/Gone", lib_ + "/Dangling");
  auto vfs = Connected();
  // A missing name in an existing directory is "file not found". When a step before the last name
  // is missing, or is a file as with /Plain, it is "path not found". The caller gets the same
  // HRESULT for both, so the difference shows in the record and in GetLastError.
  const struct {
    const char* locator;
    HRESULT hr;       // the answer
    HRESULT record;   // the hr of the record of event EV_VFS_CANNOT_OPEN, or S_OK for none
  } cases[] = {
      {"/Dir/missing.txt", VFS_E_CANNOT_OPEN, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"/NoDir/missing.txt", VFS_E_CANNOT_OPEN, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {"/Plain/missing.txt", VFS_E_CANNOT_OPEN, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {"/dir/PRESENT.TXT", S_OK, S_OK},
      {"/Dir/Present.txt", S_OK, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locator);
    ClearRecords();
    ComPtr<IRVFSFile> in;
    EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator(c.locator).Get(), IID_IRVFSFile, in.PutVoid()), c.hr);
    const ErrorRecord* record = FindRecord(EV_VFS_CANNOT_OPEN);
    if (c.record == S_OK) {
      EXPECT_EQ(record, nullptr);
      ASSERT_TRUE(in);
      BYTE text[16] = {};
      ULONG got = 0;
      // "present" has 7 bytes and the buffer 16, so a complete read is reported as a short one.
      EXPECT_EQ(in->Read(text, sizeof text, &got), VFS_S_SHORT_READ);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(text), got), "present");
      continue;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hr, c.record);
    // The record names the native path: for "/Dir/missing.txt" this builds C:\Lib\Dir\missing.txt.
    std::string path = std::string("C:\\Lib") + c.locator;
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(record->inserts.at(0), path);
    // HRESULT_FROM_WIN32 keeps the Win32 code in the low 16 bits, so 0x80070002 gives 2,
    // ERROR_FILE_NOT_FOUND. The last error must still be set after the open has returned.
    EXPECT_EQ(GetLastError(), DWORD(c.record & 0xFFFF));
  }
  // A link that leads nowhere is refused, not taken for a missing file.
  ClearRecords();
  ComPtr<IRVFSFile> in;
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/Dangling").Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_INVALID_NAME);
}

TEST_F(LocalVfsTest, PathLengthLimit) {
  auto vfs = Connected();  // "C:\Lib" is 6 bytes
  // 259 bytes and the terminating null fill the 260 of MAX_PATH. This name passes the length check
  // and fails only because no such file exists; one byte more is refused for its length.
  const std::string fits = "/" + std::string(252, 'n');  // 6 + 253 = 259
  const std::string over = "/" + std::string(253, 'n');  // 260
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator(fits).Get(), IID_IRVFSFile, nullptr), VFS_E_NOT_FOUND);
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator(over).Get(), IID_IRVFSFile, nullptr), VFS_E_PATH_TOO_LONG);
  EXPECT_TRUE(HasRecord(EV_VFS_PATH_TOO_LONG));
}

TEST_F(LocalVfsTest, DirectoriesAndTheirFiles) {
  auto vfs = Connected();
  // The trailing slash makes "deep" a directory to create too, and the missing "index" above it is
  // made in the same call.
  EXPECT_EQ(vfs->CreateDirectory(IID_IUnknown, Locator("/index/deep/").Get()), S_OK);
  EXPECT_EQ(vfs->CreateDirectory(IID_IUnknown, Locator("/index/deep/").Get()), VFS_S_DIRECTORY_PRESENT);
  EXPECT_TRUE(std::filesystem::is_directory(lib_ + "/index/deep"));
  Put(lib_ + "/index/0000000A.db", "a");
  Put(lib_ + "/index/db.inf", "b");
  ComPtr<IVFSEnum> e;
  ASSERT_EQ(vfs->OpenDirectory(IID_IUnknown, Locator("/index/").Get(), IID_IVFSEnum, e.PutVoid()), S_OK);
  IUnknown* items[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(e->Next(4, items, &fetched), S_FALSE);  // two files; the directory is passed over
  ASSERT_EQ(fetched, 2u);
  std::set<std::string> names;
  for (ULONG i = 0; i < fetched; ++i) {
    // Next hands over a reference with each item; Adopt takes it without adding another, so it is
    // released at the end of the pass.
    ComPtr<IUnknown> item = ComPtr<IUnknown>::Adopt(items[i]);
    ComPtr<IRVFSFile> file;
    // An item of the enumeration is itself a locator that the file system accepts, with no path to
    // put together first.
    EXPECT_EQ(vfs->OpenRead(IID_IUnknown, item.Get(), IID_IRVFSFile, file.PutVoid()), S_OK);
    ComPtr<IUnknown> native;
    ASSERT_EQ(vfs->GetNativePath(item.Get(), IID_IRStringData, native.Put()), S_OK);
    ComPtr<IRStringData> data;
    ASSERT_EQ(native.As(&data), S_OK);
    char text[300] = {};
    ULONG length = 0;
    data->GetString08(text, sizeof text, &length);
    names.insert(text);
  }
  // Compared as a set, because the order in which a directory yields its files is not fixed.
  EXPECT_EQ(names, (std::set<std::string>{"C:\\Lib\\index\\0000000A.db", "C:\\Lib\\index\\db.inf"}));
  e->Reset();
  // Skip succeeds when it can pass over the full number: both files here, then none left for the
  // next one.
  EXPECT_EQ(e->Skip(2), S_OK);
  EXPECT_EQ(e->Skip(1), S_FALSE);
  ComPtr<IVFSEnum> copy;
  EXPECT_EQ(e->Clone(copy.Put()), E_NOTIMPL);
  EXPECT_EQ(vfs->Rename(IID_IUnknown, Locator("/index/db.inf").Get(), IID_IUnknown, Locator("/index/db2.inf").Get()), S_OK);
  EXPECT_TRUE(std::filesystem::exists(lib_ + "/index/db2.inf"));
}

TEST_F(LocalVfsTest, LocatorsNeverLeaveTheRoot) {
  const std::string outside = root_ + "/drives/c";
  Put(outside + "/sentinel", "keep me");
  std::filesystem::create_directory(outside + "/Secret");
  Put(outside + "/Secret/file", "secret");
  std::filesystem::create_directory_symlink(outside + "/Secret", lib_ + "/link");
  auto vfs = Connected();
  // One form each: a parent step at the start, parent steps that climb past the root, a server
  // path, a drive letter, no leading slash, a wildcard, a "." step and a control character.
  const char* refused[] = {"../sentinel", "/a/../../sentinel", "//srv/share/x", "/C:/sentinel", "sentinel",
                           "/a*b", "/./x", "/a\x01"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto locator = Locator(text);
    ComPtr<IRVFSFile> in;
    ComPtr<IWVFSFile> out;
    ComPtr<IUnknown> native;
    EXPECT_EQ(vfs->OpenRead(IID_IUnknown, locator.Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_INVALID_NAME);
    // FALSE also allows an existing file to be opened, so a refusal can't come from the create-new
    // rule.
    EXPECT_EQ(vfs->OpenWrite(IID_IUnknown, locator.Get(), FALSE, IID_IWVFSFile, out.PutVoid()), VFS_E_INVALID_NAME);
    EXPECT_EQ(vfs->Delete(IID_IUnknown, locator.Get()), VFS_E_INVALID_NAME);
    EXPECT_EQ(vfs->GetNativePath(locator.Get(), IID_IRStringData, native.Put()), VFS_E_INVALID_NAME);
  }
  // Through a link that leads out of the root: neither read nor written.
  ComPtr<IRVFSFile> in;
  ComPtr<IWVFSFile> out;
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/link/file").Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_INVALID_NAME);
  EXPECT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/link/new").Get(), FALSE, IID_IWVFSFile, out.PutVoid()),
            VFS_E_INVALID_NAME);
  EXPECT_FALSE(std::filesystem::exists(outside + "/Secret/new"));
  std::ifstream sentinel(outside + "/sentinel");
  std::string content;
  std::getline(sentinel, content);
  EXPECT_EQ(content, "keep me");
  // The three entries are Lib, sentinel and Secret: nothing was created beside the root and
  // nothing was removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 3);
  EXPECT_TRUE(HasRecord(EV_VFS_CANNOT_OPEN));
}

TEST_F(LocalVfsTest, LinksDeeperDownAreCheckedWhereTheyLead) {
  const std::string outside = root_ + "/drives/c/Secret";
  std::filesystem::create_directories(outside);
  Put(outside + "/file", "secret");
  std::filesystem::create_directories(lib_ + "/a/b/inner");
  Put(lib_ + "/a/b/inner/file", "inner");
  // Both links lie three levels down, so checking the first step of a locator would not be enough.
  // "out" leads outside the root, "in" to a directory within it.
  std::filesystem::create_directory_symlink(outside, lib_ + "/a/b/out");
  std::filesystem::create_directory_symlink(lib_ + "/a/b/inner", lib_ + "/a/b/in");
  auto vfs = Connected();
  ComPtr<IRVFSFile> in;
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/a/b/out/file").Get(), IID_IRVFSFile, in.PutVoid()),
            VFS_E_INVALID_NAME);
  ComPtr<IWVFSFile> out;
  EXPECT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/a/b/out/new").Get(), FALSE, IID_IWVFSFile, out.PutVoid()),
            VFS_E_INVALID_NAME);
  EXPECT_FALSE(std::filesystem::exists(outside + "/new"));
  // A link that stays inside the root is followed.
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/a/b/in/file").Get(), IID_IRVFSFile, in.PutVoid()), S_OK);
}

// The root's own place is taken from the connection only while its path
// still leads to the directory connected to: a root put aside after the
// connection, its path then a link to another directory or a new directory
// of the same name, is checked where it leads now.
TEST_F(LocalVfsTest, ARootReplacedAfterTheConnectionIsCheckedWhereItLeadsNow) {
  const std::string outside = root_ + "/drives/c/Outside", aside = root_ + "/drives/c/Aside";
  std::filesystem::create_directories(outside + "/pkg");
  Put(outside + "/pkg/file", "outside");
  std::filesystem::create_directories(lib_ + "/pkg");
  Put(lib_ + "/pkg/file", "inside");
  auto vfs = Connected();
  ComPtr<IRVFSFile> in;
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/pkg/file").Get(), IID_IRVFSFile, in.PutVoid()), S_OK);
  in.Reset();
  std::filesystem::rename(lib_, aside);
  // From here C:\Lib leads to outside, where pkg/file also exists, so the refusal below can't be
  // mistaken for a missing file.
  std::filesystem::create_directory_symlink(outside, lib_);
  ComPtr<IWVFSFile> out;
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/pkg/file").Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_INVALID_NAME);
  EXPECT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/pkg/new").Get(), FALSE, IID_IWVFSFile, out.PutVoid()),
            VFS_E_INVALID_NAME);
  EXPECT_FALSE(std::filesystem::exists(outside + "/pkg/new"));
  // A directory of its own at the root's path again: inside.
  std::filesystem::remove(lib_);
  // remove took away the link and not the directory it led to, so the root's path is free for a
  // real directory. The connection made at the start is still in use.
  std::filesystem::create_directories(lib_ + "/pkg");
  Put(lib_ + "/pkg/file", "new");
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/pkg/file").Get(), IID_IRVFSFile, in.PutVoid()), S_OK);
}

TEST_F(LocalVfsTest, RemainingEdgeCases) {
  // The computer and the share are registered in upper case and the table below writes
  // \\srv\share, so the names must match without regard to case.
  ASSERT_TRUE(SetComputerNameA("SRV"));
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "SHARE", root_ + "/shares/share"), NO_ERROR);
  std::filesystem::create_directories(root_ + "/shares/share/Lib");
  auto vfs = Connected();
  Put(lib_ + "/plain", "a file");
  auto connect = [](const char* root) { return ComPtr<IWVFS>::Adopt(new CLocalVFS(root))->Connect(); };
  // Takes the operation as a member pointer, so that CreateDirectory and RemoveDirectory share one
  // helper. The last slash of the text counts: "/index/sub/" creates sub, while "/fresh/sub"
  // creates fresh and takes sub for a file name.
  auto call = [&](HRESULT (IWVFS::*op)(REFIID, IUnknown*), const char* text) {
    return (vfs.Get()->*op)(IID_IUnknown, Locator(text).Get());
  };
  auto rename = [&](const char* from, const char* to) {
    return vfs->Rename(IID_IUnknown, Locator(from).Get(), IID_IUnknown, Locator(to).Get());
  };
  auto isDir = [&](const char* rel) { return std::filesystem::is_directory(lib_ + rel); };
  // The rows run in order and build on each other: /index/sub is created, found present, keeps
  // /index from being removed, and is then removed itself. Moving a row changes what later ones
  // find.
  struct Case {
    const char* name;
    std::function<HRESULT()> run;
    HRESULT expected;
    DWORD event;                       // 0: no record
    std::vector<std::string> inserts;  // of that record, when given
    std::function<bool()> after;       // null: nothing more to check
  } cases[] = {
      // A share's root is known with its separator, a directory without one.
      {"UNC root without separator", [&] { return connect("\\\\srv\\share"); }, S_OK, 0, {}, nullptr},
      {"UNC root with separator", [&] { return connect("\\\\srv\\share\\Lib\\"); }, S_OK, 0, {}, nullptr},
      {"missing share verified as \\\\srv\\gone\\", [&] { return connect("\\\\srv\\gone"); },
       HRESULT_FROM_WIN32(ERROR_BAD_NET_NAME), EV_VFS_CANNOT_VERIFY, {"\\\\srv\\gone\\"}, nullptr},
      {"missing directory verified as \\\\srv\\share\\Nope", [&] { return connect("\\\\srv\\share\\Nope\\"); },
       HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), EV_VFS_CANNOT_VERIFY, {"\\\\srv\\share\\Nope"}, nullptr},
      {"/index/sub/ creates both", [&] { return call(&IWVFS::CreateDirectory, "/index/sub/"); }, S_OK, 0, {},
       [&] { return isDir("/index/sub"); }},
      {"/index/sub/ again", [&] { return call(&IWVFS::CreateDirectory, "/index/sub/"); }, VFS_S_DIRECTORY_PRESENT, 0,
       {}, nullptr},
      {"/fresh/sub creates only fresh", [&] { return call(&IWVFS::CreateDirectory, "/fresh/sub"); }, S_OK, 0, {},
       [&] { return isDir("/fresh") && !std::filesystem::exists(lib_ + "/fresh/sub"); }},
      {"a prefix that is a file", [&] { return call(&IWVFS::CreateDirectory, "/plain/x/"); }, VFS_E_CREATE_DIRECTORY,
       EV_VFS_CANNOT_VERIFY, {"C:\\Lib\\plain"}, [&] { return !isDir("/plain"); }},
      {"removing a directory that is not empty", [&] { return call(&IWVFS::RemoveDirectory, "/index"); },
       VFS_E_DELETE, EV_VFS_CANNOT_REMOVE_DIRECTORY, {"C:\\Lib\\index"}, [&] { return isDir("/index/sub"); }},
      {"removing an empty directory", [&] { return call(&IWVFS::RemoveDirectory, "/index/sub"); }, S_OK, 0, {},
       [&] { return !std::filesystem::exists(lib_ + "/index/sub"); }},
      {"renaming onto an existing name", [&] {
         // Written when the row runs and not when the table is built, because /index comes into
         // being only through an earlier row.
         Put(lib_ + "/index/a.db", "a");
         Put(lib_ + "/index/b.db", "b");
         return rename("/index/a.db", "/index/b.db");
       }, VFS_E_RENAME, EV_VFS_CANNOT_RENAME, {"C:\\Lib\\index\\a.db", "C:\\Lib\\index\\b.db"},
       [&] { return Content(lib_ + "/index/a.db") == "a" && Content(lib_ + "/index/b.db") == "b"; }},
      {"renaming to a new name", [&] { return rename("/index/a.db", "/index/c.db"); }, S_OK, 0, {},
       [&] { return Content(lib_ + "/index/c.db") == "a" && !std::filesystem::exists(lib_ + "/index/a.db"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecords();
    EXPECT_EQ(c.run(), c.expected);
    if (c.event) {
      if (!c.inserts.empty()) {
        EXPECT_EQ(Inserts(c.event), c.inserts);
      }
      EXPECT_TRUE(HasRecord(c.event));
    } else {
      // A row without an event demands an empty stack, so a success that leaves a stray record
      // fails too.
      EXPECT_EQ(LibraryErrorStack().GetCount(), 0u);
    }
    if (c.after) {
      EXPECT_TRUE(c.after());
    }
  }

  // The enumerator over three files.
  Put(lib_ + "/index/d.db", "d");
  // The table has left b.db and c.db in /index, and d.db makes three; sub is gone by now.
  ComPtr<IVFSEnum> e;
  ASSERT_EQ(vfs->OpenDirectory(IID_IUnknown, Locator("/index/").Get(), IID_IVFSEnum, e.PutVoid()), S_OK);
  IUnknown* items[3] = {};
  // Starts at a wrong value, so the checks show that Next sets the count itself.
  ULONG fetched = 9;
  EXPECT_EQ(e->Skip(2), S_OK);
  // Two of the three files were skipped, so a request for three gets one and answers S_FALSE. The
  // other slots keep their null, which is why the release loop tests each.
  EXPECT_EQ(e->Next(3, items, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  for (IUnknown*& item : items)
    if (item) item->Release();
  EXPECT_EQ(e->Reset(), S_OK);
  // Asking for exactly as many as there are is S_OK; the end shows only at the next step, the Skip
  // below.
  EXPECT_EQ(e->Next(3, items, &fetched), S_OK);
  EXPECT_EQ(fetched, 3u);
  for (IUnknown*& item : items) item->Release();
  EXPECT_EQ(e->Skip(1), S_FALSE);
  ComPtr<IVFSEnum> copy;
  EXPECT_EQ(e->Clone(copy.Put()), E_NOTIMPL);
}

TEST_F(LocalVfsTest, NewOperationsRefuseLocatorsOutsideTheRoot) {
  const std::string beside = root_ + "/drives/c/sentinel";
  std::filesystem::create_directories(beside + "/sub");
  Put(beside + "/keep", "keep me");
  Put(lib_ + "/inside", "inside");
  std::filesystem::create_directory_symlink(beside, lib_ + "/link");
  // Taken before the first call, so that the comparison at the end covers all the refused
  // operations together.
  const std::set<std::string> before = Listing(beside);
  auto vfs = Connected();
  // The last four lead to the directory beside the root, by parent steps or through the link.
  // "sub" and "keep" exist there and "made" could be created, so an operation that got through
  // would succeed or change the listing.
  const char* refused[] = {"../x", "/a/../../x", "//srv/share/x", "/C:/x", "x", "/a*b",
                           "../sentinel/sub", "/../sentinel/keep", "/link/sub", "/link/made/"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto locator = Locator(text);
    auto inside = Locator("/inside");
    // A refused locator is recorded by its own text, as it was given, and not as a native path;
    // the second insert is empty.
    const std::vector<std::string> record = {text, ""};
    ClearRecords();
    EXPECT_EQ(vfs->CreateDirectory(IID_IUnknown, locator.Get()), VFS_E_INVALID_NAME);
    EXPECT_EQ(Inserts(EV_VFS_CANNOT_OPEN), record);
    ClearRecords();
    EXPECT_EQ(vfs->RemoveDirectory(IID_IUnknown, locator.Get()), VFS_E_INVALID_NAME);
    EXPECT_EQ(Inserts(EV_VFS_CANNOT_OPEN), record);
    ClearRecords();
    // The bad locator stands once as the source and once as the target, each time with a valid one
    // on the other side, so each side must be checked by itself.
    EXPECT_EQ(vfs->Rename(IID_IUnknown, locator.Get(), IID_IUnknown, inside.Get()), VFS_E_INVALID_NAME);
    EXPECT_EQ(Inserts(EV_VFS_CANNOT_OPEN), record);
    ClearRecords();
    EXPECT_EQ(vfs->Rename(IID_IUnknown, inside.Get(), IID_IUnknown, locator.Get()), VFS_E_INVALID_NAME);
    EXPECT_EQ(Inserts(EV_VFS_CANNOT_OPEN), record);
    EXPECT_EQ(Content(lib_ + "/inside"), "inside");  // neither file was touched
  }
  EXPECT_EQ(Listing(beside), before);
  // The two entries are "inside" and "link".
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(lib_), std::filesystem::directory_iterator()), 2);
}

TEST_F(LocalVfsTest, RenamingSeesAnExistingNameInItsOtherCase) {
  auto vfs = Connected();
  ASSERT_EQ(vfs->CreateDirectory(IID_IUnknown, Locator("/index/").Get()), S_OK);
  Put(lib_ + "/index/x.tmp", "new");
  Put(lib_ + "/index/0000000A.db", "old");
  // The target differs from 0000000A.db only in case. On a native file system that tells case
  // apart, a plain rename would put a second file beside it, so the existing name has to be looked
  // up without regard to case.
  EXPECT_EQ(vfs->Rename(IID_IUnknown, Locator("/index/x.tmp").Get(), IID_IUnknown, Locator("/index/0000000a.db").Get()),
            VFS_E_RENAME);
  EXPECT_TRUE(HasRecord(EV_VFS_CANNOT_RENAME));
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(lib_ + "/index")) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"0000000A.db", "x.tmp"}));
  EXPECT_EQ(Content(lib_ + "/index/0000000A.db"), "old");
  // A change of case of the file's own name is a rename.
  EXPECT_EQ(vfs->Rename(IID_IUnknown, Locator("/index/X.TMP").Get(), IID_IUnknown, Locator("/index/x.TMP").Get()),
            S_OK);
  EXPECT_TRUE(std::filesystem::exists(lib_ + "/index/x.TMP"));
}

TEST_F(LocalVfsTest, ANativeRootKeepsItsSeparators) {
  // The root is given as a native path with forward slashes, not as C:\Lib.
  auto vfs = Connected(lib_.c_str());
  ASSERT_EQ(vfs->CreateDirectory(IID_IUnknown, Locator("/index/deep/").Get()), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(lib_ + "/index/deep"));
  ComPtr<IUnknown> native;
  // The locator mixes both separators, and the native path comes back with the root's forward
  // slash throughout.
  ASSERT_EQ(vfs->GetNativePath(Locator("/index\\db.inf").Get(), IID_IRStringData, native.Put()), S_OK);
  ComPtr<IRStringData> data;
  ASSERT_EQ(native.As(&data), S_OK);
  char text[300] = {};
  ULONG length = 0;
  data->GetString08(text, sizeof text, &length);
  EXPECT_EQ(std::string(text), lib_ + "/index/db.inf");
  ComPtr<IRVFSFile> in;
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/index/none").Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_CANNOT_OPEN);
  EXPECT_EQ(Inserts(EV_VFS_CANNOT_OPEN), (std::vector<std::string>{lib_ + "/index/none", ""}));
  Put(lib_ + "/index/a", "a");
  EXPECT_EQ(vfs->Rename(IID_IUnknown, Locator("/index/a").Get(), IID_IUnknown, Locator("/index/deep/b").Get()), S_OK);
  EXPECT_EQ(Content(lib_ + "/index/deep/b"), "a");
  // The rename above put b into deep, so the directory is not empty and stays.
  EXPECT_EQ(vfs->RemoveDirectory(IID_IUnknown, Locator("/index/deep").Get()), VFS_E_DELETE);
  EXPECT_EQ(Inserts(EV_VFS_CANNOT_REMOVE_DIRECTORY), (std::vector<std::string>{lib_ + "/index/deep"}));
}

TEST_F(LocalVfsTest, ARootTooLongIsKeptAndRefused) {
  // 3 + 300 = 303 bytes, over the limit of 259. The record must hold the whole text, not a
  // shortened one.
  const std::string root = "C:\\" + std::string(300, 'r');
  auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(root.c_str()));
  EXPECT_EQ(vfs->Connect(), VFS_E_NOT_FOUND);
  EXPECT_EQ(Inserts(EV_VFS_PATH_TOO_LONG), (std::vector<std::string>{root}));
  ComPtr<IRVFSFile> in;
  ComPtr<IUnknown> native;
  // After the failed Connect each operation answers "not connected", even for the empty locator in
  // the last line.
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/x").Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_NOT_CONNECTED);
  EXPECT_EQ(vfs->CreateDirectory(IID_IUnknown, Locator("/x/").Get()), VFS_E_NOT_CONNECTED);
  EXPECT_EQ(vfs->RemoveDirectory(IID_IUnknown, Locator("/x").Get()), VFS_E_NOT_CONNECTED);
  EXPECT_EQ(vfs->Rename(IID_IUnknown, Locator("/x").Get(), IID_IUnknown, Locator("/y").Get()), VFS_E_NOT_CONNECTED);
  EXPECT_EQ(vfs->GetNativePath(Locator("").Get(), IID_IRStringData, native.Put()), VFS_E_NOT_CONNECTED);
}

}  // namespace
