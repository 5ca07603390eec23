/*
 * Tests saving an object to a file, loading it back and checking its seal, with a date as the
 * object. Each test works below a temporary root that TARNHOLD_ROOT points to, so "C:\Cid" is the
 * directory drives/c/Cid there. The file is therefore reached two ways: through CStoredObjectFile
 * by its drive path, and directly through dir_ to inspect or alter its bytes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "libfiles/localvfs.h"
#include "libfiles/storedobject.h"
#include "platform/com/comptr.h"
#include "platform/testing/files.h"
#include "platform/win32/paths.h"
#include "storage/com/classreg.h"
#include "storage/db/objecttree.h"
#include "storage/strings/stringdata.h"
#include "storage/util/datetime.h"

namespace {

class StoredObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X's, so the pattern must be a writable string
    // that ends in them.
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnhold-stored-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("TARNHOLD_ROOT", root_.c_str(), 1);
    // Reads the drives only once the variable names the new root.
    ComputerTableRead(ComputerTable::Drives);
    dir_ = root_ + "/drives/c/Cid";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    unsetenv("TARNHOLD_ROOT");
  }
  std::string root_, dir_;
};

TEST_F(StoredObjectTest, SavesAndLoadsASealedFileInItsDirectory) {
  CStoredObjectFile file;
  ComPtr<IWDateTime> date;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid()), S_OK);
  date->SetDate(2026, 12, 30);
  EXPECT_EQ(file.Save(TRUE, date.Get()), E_UNEXPECTED);  // no directory or name yet
  void* unset = nullptr;
  EXPECT_EQ(file.GetName(IID_IRStringData, &unset), HS_E_ABSENT);
  ASSERT_EQ(file.SetDirectory("C:\\Cid"), S_OK);
  ASSERT_EQ(file.SetName("/mcidchk.dat"), S_OK);
  ASSERT_EQ(file.Save(TRUE, date.Get()), S_OK);
  ASSERT_EQ(file.Save(TRUE, date.Get()), S_OK);  // the old file is replaced
  const std::string bytes = testsupport::ReadWholeFile(dir_ + "/mcidchk.dat");
  EXPECT_EQ(bytes.size(), 9u + 4 + 2 + 16 + 24 + 16);
  // The length is given because the zero after the eight letters belongs to the nine bytes
  // compared; a plain literal would stop before it.
  EXPECT_EQ(bytes.substr(0, 9), std::string("VeltraHS\0", 9));

  ComPtr<IRDateTime> back;
  ASSERT_EQ(file.Load(IID_IRDateTime, back.PutVoid(), TRUE), S_OK);
  // Starts at a value that does not mean equal, so a Compare that wrote nothing would fail the
  // check.
  SHORT order = 9;
  back->Compare(date.Get(), &order);
  EXPECT_EQ(order, 0);

  // A file the object did not write, to show that DeleteAll empties the whole directory.
  std::ofstream(dir_ + "/other.txt") << "x";
  ASSERT_EQ(file.DeleteAll(), S_OK);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  EXPECT_EQ(file.Load(IID_IRDateTime, back.PutVoid(), TRUE), VFS_E_CANNOT_OPEN);
}

// A file whose seal does not match loads with 0x80040201: the object comes
// with the code, for a caller to show, never to take as good.
TEST_F(StoredObjectTest, ASealThatDoesNotMatchLoadsWithItsCode) {
  CStoredObjectFile file;
  ComPtr<IWDateTime> date;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid()), S_OK);
  date->SetDate(2026, 12, 30);
  ASSERT_EQ(file.SetDirectory("C:\\Cid"), S_OK);
  ASSERT_EQ(file.SetName("/mcidchk.dat"), S_OK);
  ASSERT_EQ(file.Save(TRUE, date.Get()), S_OK);
  {
    // Opening for both reading and writing keeps the contents. Only the lowest bit of the last
    // byte is flipped, so the size stays the same, and the block closes the file before Load.
    std::fstream seal(dir_ + "/mcidchk.dat", std::ios::in | std::ios::out | std::ios::binary);
    seal.seekg(-1, std::ios::end);
    const char last = char(seal.get());
    seal.seekp(-1, std::ios::end);
    seal.put(char(last ^ 1));
  }
  ComPtr<IRDateTime> back;
  EXPECT_EQ(file.Load(IID_IRDateTime, back.PutVoid(), TRUE), HS_E_SEAL_MISMATCH);
  ASSERT_TRUE(back);
  SHORT order = 9;
  back->Compare(date.Get(), &order);
  EXPECT_EQ(order, 0);
  // Unsealed, the same file reads as good: the seal is not looked at.
  ComPtr<IRDateTime> unsealed;
  EXPECT_EQ(file.Load(IID_IRDateTime, unsealed.PutVoid(), FALSE), S_OK);
}

TEST_F(StoredObjectTest, RefusesTextsThatAreNotStringData) {
  CStoredObjectFile file;
  // The cast selects the overload that takes an object instead of a text.
  EXPECT_EQ(file.SetDirectory(static_cast<IUnknown*>(nullptr)), E_INVALIDARG);
  ComPtr<IWDateTime> notText;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, notText.PutVoid());
  EXPECT_EQ(file.SetName(notText.Get()), E_NOINTERFACE);
  EXPECT_EQ(file.SetOwner(nullptr), E_NOTIMPL);
}

}  // namespace
