#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "libfiles/liberrors.h"
#include "libfiles/localvfs.h"
#include "platform/com/comptr.h"
#include "platform/win32/paths.h"
#include "storage/registrations.h"
#include "storage/stringdata.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

class LocalVfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-vfs-XXXXXX").string();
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
    std::filesystem::remove_all(root_);
    unsetenv("TARNHOLD_ROOT");
  }
  ComPtr<IWVFS> Connected(const char* root = "C:\\Lib") {
    auto vfs = ComPtr<IWVFS>::Adopt(new CLocalVFS(root));
    EXPECT_EQ(vfs->Connect(), S_OK);
    return vfs;
  }
  static ComPtr<IUnknown> Locator(const std::string& text) {
    ComPtr<IUnknown> locator;
    EXPECT_EQ(CreateLocator(text.c_str(), locator.Put()), S_OK);
    return locator;
  }
  static void Put(const std::string& path, const std::string& content) { std::ofstream(path) << content; }
  static bool HasRecord(DWORD event) {
    for (ULONG i = 0; i < LibraryErrorStack().GetCount(); ++i)
      if (LibraryErrorStack().GetAt(i).messageId == event) return true;
    return false;
  }
  std::string root_, lib_;
};

TEST_F(LocalVfsTest, ConnectingAndTheRoot) {
  auto vfs = Connected();
  EXPECT_EQ(vfs->Connect(), VFS_S_ALREADY_CONNECTED);
  EXPECT_EQ(vfs->Disconnect(), S_OK);
  EXPECT_EQ(vfs->Disconnect(), VFS_E_NOT_CONNECTED);
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/x").Get(), IID_IRVFSFile, nullptr), VFS_E_NOT_CONNECTED);
  EXPECT_TRUE(HasRecord(EV_VFS_NOT_CONNECTED));

  Put(lib_ + "/plain", "x");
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
  ASSERT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/data.bin").Get(), TRUE, IID_IWVFSFile, out.PutVoid()), S_OK);
  ASSERT_EQ(out->Write(reinterpret_cast<const BYTE*>("hello"), 5), S_OK);
  EXPECT_EQ(out->Close(), S_OK);
  EXPECT_EQ(out->Close(), VFS_E_CLOSED);
  EXPECT_EQ(out->Write(reinterpret_cast<const BYTE*>("x"), 1), VFS_E_CLOSED);
  ComPtr<IWVFSFile> again;
  EXPECT_EQ(vfs->OpenWrite(IID_IUnknown, Locator("/data.bin").Get(), TRUE, IID_IWVFSFile, again.PutVoid()),
            VFS_E_CANNOT_OPEN);  // create-new on an existing file
  EXPECT_TRUE(HasRecord(EV_VFS_CANNOT_CREATE));

  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/data.bin").Get(), IID_IRVFSFile, nullptr), S_OK);
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/none.bin").Get(), IID_IRVFSFile, nullptr), VFS_E_NOT_FOUND);
  ComPtr<IRVFSFile> in;
  ASSERT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/data.bin").Get(), IID_IRVFSFile, in.PutVoid()), S_OK);
  BYTE buffer[8];
  ULONG read = 0;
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
  vfs->Connect();
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator("/none.bin").Get(), IID_IRVFSFile, none.PutVoid()), VFS_E_CANNOT_OPEN);
  EXPECT_EQ(vfs->Delete(IID_IUnknown, Locator("/data.bin").Get()), S_OK);
  EXPECT_EQ(vfs->Delete(IID_IUnknown, Locator("/data.bin").Get()), VFS_E_DELETE);
}

TEST_F(LocalVfsTest, PathLengthLimit) {
  auto vfs = Connected();  // "C:\Lib" is 6 bytes
  const std::string fits = "/" + std::string(252, 'n');  // 6 + 253 = 259
  const std::string over = "/" + std::string(253, 'n');  // 260
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator(fits).Get(), IID_IRVFSFile, nullptr), VFS_E_NOT_FOUND);
  EXPECT_EQ(vfs->OpenRead(IID_IUnknown, Locator(over).Get(), IID_IRVFSFile, nullptr), VFS_E_PATH_TOO_LONG);
  EXPECT_TRUE(HasRecord(EV_VFS_PATH_TOO_LONG));
}

TEST_F(LocalVfsTest, DirectoriesAndTheirFiles) {
  auto vfs = Connected();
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
    ComPtr<IUnknown> item = ComPtr<IUnknown>::Adopt(items[i]);
    ComPtr<IRVFSFile> file;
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
  EXPECT_EQ(names, (std::set<std::string>{"C:\\Lib\\index\\0000000A.db", "C:\\Lib\\index\\db.inf"}));
  e->Reset();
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
  const char* refused[] = {"../sentinel", "/a/../../sentinel", "//srv/share/x", "/C:/sentinel", "sentinel",
                           "/a*b", "/./x", "/a\x01"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto locator = Locator(text);
    ComPtr<IRVFSFile> in;
    ComPtr<IWVFSFile> out;
    ComPtr<IUnknown> native;
    EXPECT_EQ(vfs->OpenRead(IID_IUnknown, locator.Get(), IID_IRVFSFile, in.PutVoid()), VFS_E_INVALID_NAME);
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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 3);
  EXPECT_TRUE(HasRecord(EV_VFS_CANNOT_OPEN));
}

}  // namespace
