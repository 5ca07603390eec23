/*
 * Drives the file functions of the Win32 layer through drive and share paths, and compares the
 * outcome with the host files below DriveC() and Root(). GetLastError is read straight after the
 * call it belongs to, since a later call may overwrite it. Within a test the steps build on one
 * another: a file that one call creates, moves or marks read-only is the starting point of the
 * next. Put, Get and Exists are given host paths, so they look at the result from outside the
 * calls under test.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/win32/tests/fixture.h"

namespace {

// Fixes the security attributes and the template handle to null, so a test spells out just the
// arguments it varies. The descriptor test calls CreateFileA itself because it needs attributes.
HANDLE Open(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return CreateFileA(name, access, share, nullptr, disposition, flags, nullptr);
}

// A failed read ends the loop just as the end of the file does, so an error shows up as a string
// that is too short.
std::string ReadAll(HANDLE h) {
  std::string out;
  char buffer[7];  // an odd size, so that reads come in pieces
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// Each disposition runs against a missing and a present file. The last two rows, 0 and 6, lie just
// outside the valid values 1 to 5 and must leave the old content alone.
TEST_F(Win32Test, DispositionsOnPresentAndMissingFiles) {
  struct Case {
    DWORD disposition;
    bool present;
    DWORD error;        // of the open; 0 when it succeeds
    DWORD lastError;    // after a successful open
    std::string after;  // the file's content afterwards ("-" absent)
  } cases[] = {
      {CREATE_NEW, false, 0, 0, ""},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, 0, "old"},
      {CREATE_ALWAYS, false, 0, 0, ""},
      {CREATE_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, "-"},
      {OPEN_EXISTING, true, 0, 0, "old"},
      {OPEN_ALWAYS, false, 0, 0, ""},
      {OPEN_ALWAYS, true, 0, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, 0, "-"},
      {TRUNCATE_EXISTING, true, 0, 0, ""},
      {0, true, ERROR_INVALID_PARAMETER, 0, "old"},
      {6, true, ERROR_INVALID_PARAMETER, 0, "old"},
  };
  const std::string native = DriveC() + "/f.dat";
  for (const auto& c : cases) {
    // Every row starts from a clean state, because the row before may have created, emptied or
    // kept the file.
    std::filesystem::remove(native);
    if (c.present) Put(native, "old");
    // The marker 12345 shows that a successful open sets the last error itself: a row that expects
    // 0 would fail if the open left the old value standing.
    SetLastError(12345);
    HANDLE h = Open("C:\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    const std::string label = std::to_string(c.disposition) + (c.present ? " present" : " missing");
    if (c.error) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << label;
      EXPECT_EQ(GetLastError(), c.error) << label;
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE) << label;
      EXPECT_EQ(GetLastError(), c.lastError) << label;
      CloseHandle(h);
    }
    // The content is read after the handle is closed. A present but empty file gives "", which the
    // "-" of an absent file keeps apart.
    EXPECT_EQ(Exists(native) ? Get(native) : "-", c.after) << label;
  }
  EXPECT_EQ(Open("C:\\nodir\\f.dat", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The last row left f.dat in place, so the refusal is about the access: truncating needs
  // GENERIC_WRITE, and this open asks for reading alone.
  EXPECT_EQ(Open("C:\\f.dat", GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Win32Test, ReadWriteSeekAndSize) {
  HANDLE h = Open("C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello, world", 12, &n, nullptr));
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(GetFileSize(h, nullptr), 12u);
  // Five back from the end of 12 bytes is offset 7, where "world" begins.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 7u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "world");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));  // at the end: success, nothing
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER at{}, moved{};
  at.QuadPart = 5;
  ASSERT_TRUE(SetFilePointerEx(h, at, &moved, FILE_BEGIN));
  EXPECT_EQ(moved.QuadPart, 5);
  // The file is cut at the current pointer, which the seek above put at 5, so "hello" remains.
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size{};
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);
  // Beyond 4 GiB through the high half.
  LONG high = 1;
  // The two halves form one distance, 1 * 2^32 + 2 = 4294967298. The low half comes back as the
  // result and the high half through the pointer.
  EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(FlushFileBuffers(h));
  ASSERT_TRUE(CloseHandle(h));
  // The pointer was far beyond the end when the handle closed, yet the file still holds five
  // bytes: moving the pointer does not grow a file.
  EXPECT_EQ(Get(DriveC() + "/rw.bin"), "hello");
  // The handle value is dead after the first close, so a second close and a read must be refused
  // instead of reaching some other file.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // Rights the handle lacks.
  HANDLE r = Open("C:\\rw.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The open succeeded with reading alone; the missing right is reported at the call that needs
  // it. Cutting the file counts as writing.
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(r);
  HANDLE w = Open("C:\\rw.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_FALSE(ReadFile(w, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(w);
  HANDLE a = Open("C:\\rw.bin", FILE_APPEND_DATA, 0, OPEN_EXISTING);
  // With FILE_APPEND_DATA alone the write goes to the end wherever the pointer stands. After this
  // seek to 0 the result is "hello!" and not "!ello".
  SetFilePointer(a, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(WriteFile(a, "!", 1, &n, nullptr));
  CloseHandle(a);
  EXPECT_EQ(Get(DriveC() + "/rw.bin"), "hello!");
}

// The same path and rights are opened twice, so the flag FILE_FLAG_BACKUP_SEMANTICS is what turns
// the refusal into a handle.
TEST_F(Win32Test, DirectoriesOpenOnlyWithBackupSemantics) {
  ASSERT_TRUE(CreateDirectoryA("C:\\dir", nullptr));
  EXPECT_EQ(Open("C:\\dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  HANDLE h = Open("C:\\dir", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME write{};
  EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &write));
  // One step of the high half is 2^32 units of 100 ns, about 429 seconds counted from 1601, so a
  // present-day write time cannot leave it at zero.
  EXPECT_NE(write.dwHighDateTime, 0u);
  CloseHandle(h);
}

// Setting the attribute must clear the write bits for owner, group and others on the host, and the
// layer must then refuse each way of changing or replacing the file until the attribute is
// cleared.
TEST_F(Win32Test, ReadOnlyIsTheOwnersWriteBitAndHoldsForEveryone) {
  Put(DriveC() + "/ro.txt", "keep");
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), FILE_ATTRIBUTE_READONLY);
  struct stat st {};
  ASSERT_EQ(stat((DriveC() + "/ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);

  // Host permissions alone would not give all these refusals: root may write whatever the mode
  // says, and POSIX deletion and renaming look at the directory, not at the mode of the file.
  EXPECT_EQ(Open("C:\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // This open asks for reading alone, but CREATE_ALWAYS would empty the file, so it is refused as
  // well.
  EXPECT_EQ(Open("C:\\ro.txt", GENERIC_READ, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Put(DriveC() + "/src.txt", "new");
  EXPECT_FALSE(CopyFileA("C:\\src.txt", "C:\\ro.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The refused copy left src.txt where it was, so the move has a source and its error is about
  // the target.
  EXPECT_FALSE(MoveFileExA("C:\\src.txt", "C:\\ro.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Reading stays allowed, and the content shows that none of the refused calls touched the file.
  HANDLE h = Open("C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "keep");
  CloseHandle(h);

  // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so setting it takes the read-only mark
  // away and the deletion goes through.
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
  // A new file created read-only is still written through its handle.
  h = Open("C:\\made-ro.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\made-ro.txt"), FILE_ATTRIBUTE_READONLY);
}

// A file made with the owner-only descriptor is 0600 whatever the umask
// allows; an existing file keeps its mode, and a descriptor that is not the
// layer's is refused before anything is made.
TEST_F(Win32Test, TheOwnerOnlyDescriptorMakesAPrivateFile) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG size = 0;
  ASSERT_TRUE(
      ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor, &size));
  EXPECT_GT(size, 0u);
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  // With no mask the created modes show unaltered: 0600 with the descriptor and 0666 without. The
  // mask belongs to the whole process, so it is put back once the modes are checked.
  const mode_t old = umask(0);
  auto modeOf = [](const std::string& native) {
    struct stat st {};
    EXPECT_EQ(stat(native.c_str(), &st), 0) << native;
    return st.st_mode & 0777;
  };
  HANDLE h = CreateFileA("C:\\private.dat", GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(modeOf(DriveC() + "/private.dat"), 0600u);
  h = CreateFileA("C:\\public.dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(modeOf(DriveC() + "/public.dat"), 0666u);
  // OPEN_ALWAYS finds public.dat from the step before, so the descriptor has nothing to create and
  // the mode stays 0666.
  h = CreateFileA("C:\\public.dat", GENERIC_WRITE, 0, &attributes, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(modeOf(DriveC() + "/public.dat"), 0666u);
  umask(old);

  char foreign[64] = "not a descriptor of the layer";
  SECURITY_ATTRIBUTES other{sizeof(SECURITY_ATTRIBUTES), foreign, FALSE};
  EXPECT_EQ(CreateFileA("C:\\other.dat", GENERIC_WRITE, 0, &other, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
  EXPECT_FALSE(Exists(DriveC() + "/other.dat"));
  // Null attributes or a null descriptor: the default permissions.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  h = CreateFileA("C:\\inherit.dat", GENERIC_WRITE, 0, &inherit, CREATE_NEW, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The descriptor is the caller's to free with LocalFree, and attributes points to it, so it goes
  // after the last create that uses it.
  LocalFree(descriptor);

  for (const char* text : {"D:P(A;;FA;;;WD)", "", "D:(A;;FA;;;OW)"}) {
    // The pointer starts as a non-null marker, so the null check proves that a failed conversion
    // clears its output. Nothing may free or read the marker.
    descriptor = reinterpret_cast<void*>(1);
    EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor, nullptr))
        << text;
    EXPECT_EQ(descriptor, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The text is the one that converted at the top of the test; here it comes with revision 2 and
  // is refused.
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)", 2, &descriptor, nullptr));
}

// One pair of files runs through the whole test: a.txt replaces b.txt, moves to d\c.txt, becomes
// C.TXT by a change of case and is then the source of the copies. A step that is moved or dropped
// changes what the later ones find.
TEST_F(Win32Test, DeleteMoveAndCopy) {
  Put(DriveC() + "/a.txt", "A");
  Put(DriveC() + "/b.txt", "B");
  EXPECT_FALSE(DeleteFileA("C:\\none.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing last part gives ERROR_FILE_NOT_FOUND, a missing directory before it
  // ERROR_PATH_NOT_FOUND. The move below draws the same line, there for its target.
  EXPECT_FALSE(DeleteFileA("C:\\nodir\\none.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
  EXPECT_FALSE(DeleteFileA("C:\\d"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Without MOVEFILE_REPLACE_EXISTING the target blocks the move, and both files must survive
  // because the next move uses them again.
  EXPECT_FALSE(MoveFileExA("C:\\a.txt", "C:\\b.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Get(DriveC() + "/b.txt"), "B");
  ASSERT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_FALSE(Exists(DriveC() + "/a.txt"));
  EXPECT_EQ(Get(DriveC() + "/b.txt"), "A");
  ASSERT_TRUE(MoveFileA("C:\\b.txt", "C:\\d\\c.txt"));
  EXPECT_EQ(Get(DriveC() + "/d/c.txt"), "A");
  // A change of case only renames.
  ASSERT_TRUE(MoveFileExA("C:\\d\\c.txt", "C:\\D\\C.TXT", 0));
  EXPECT_TRUE(Exists(DriveC() + "/d/C.TXT"));
  EXPECT_FALSE(Exists(DriveC() + "/d/c.txt"));
  EXPECT_FALSE(MoveFileExA("C:\\none", "C:\\x", 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileExA("C:\\d\\C.TXT", "C:\\nodir\\x", 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // Copy: the data, the permissions and the times.
  const std::string src = DriveC() + "/d/C.TXT";
  // 0555 has no write bit, so the copy is read-only too and shows that the mode is carried over,
  // execute bits included.
  chmod(src.c_str(), 0555);
  // The first entry is the access time and the second the modification time; the check below
  // compares the whole seconds of the second.
  const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
  utimensat(AT_FDCWD, src.c_str(), times, 0);
  ASSERT_TRUE(CopyFileA("C:\\d\\C.TXT", "C:\\copy.txt", TRUE));
  struct stat st {};
  ASSERT_EQ(stat((DriveC() + "/copy.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0555u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(Get(DriveC() + "/copy.txt"), "A");
  // The last argument, TRUE, asks for failure when the target exists. The same call succeeded
  // above because copy.txt was not there yet.
  EXPECT_FALSE(CopyFileA("C:\\d\\C.TXT", "C:\\copy.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_FALSE(CopyFileA("C:\\d", "C:\\copy2.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileA("C:\\none", "C:\\copy2.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // Onto itself the copy cannot open its target.
  chmod(src.c_str(), 0644);
  // The target names the source in another case. The write bit is back by now, so a read-only
  // refusal cannot hide the sharing error, and the source must not have been emptied.
  EXPECT_FALSE(CopyFileA("C:\\d\\C.TXT", "C:\\d\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Get(src), "A");
}

// Creation makes one level at a time, and removal takes an empty directory that is not a drive
// root. Names match in any case, as the last removal shows.
TEST_F(Win32Test, CreateAndRemoveDirectories) {
  EXPECT_TRUE(CreateDirectoryW(u"C:\\one", nullptr));
  EXPECT_FALSE(CreateDirectoryA("C:\\one", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\two\\three", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The file f serves two checks: it keeps the directory from being removed, and it is itself
  // something that is not a directory. It has to go before the removal can succeed.
  Put(DriveC() + "/one/f");
  EXPECT_FALSE(RemoveDirectoryA("C:\\one"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryA("C:\\one\\f"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(RemoveDirectoryA("C:\\none"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(DeleteFileA("C:\\one\\f"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\ONE"));
  EXPECT_FALSE(Exists(DriveC() + "/one"));
}

TEST_F(Win32Test, FileTimesThroughTheHandle) {
  Put(DriveC() + "/t.txt", "t");
  // Both times start at the Unix epoch, so the conversion can be compared with one exact constant.
  const timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (DriveC() + "/t.txt").c_str(), epoch, 0), 0);
  HANDLE h = Open("C:\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME access{}, write{};
  ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
  // FILETIME counts 100 ns steps from 1601. The 11644473600 seconds up to 1970, times 10000000,
  // give this number.
  const ULONGLONG unixEpoch = 116444736000000000ull;
  EXPECT_EQ((ULONGLONG{write.dwHighDateTime} << 32) | write.dwLowDateTime, unixEpoch);
  // 2001-09-09 01:46:40.1234567 UTC, kept to the 100 ns.
  const ULONGLONG ticks = unixEpoch + 1000000000ull * 10000000ull + 1234567;
  // The first cast keeps the low 32 bits of the count and the shift brings down the high ones.
  const FILETIME set{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const FILETIME zero{0, 0};
  ASSERT_TRUE(SetFileTime(h, nullptr, &zero, &set));  // zero: left as it is
  ASSERT_TRUE(GetFileTime(h, nullptr, &access, &write));
  EXPECT_EQ(write.dwLowDateTime, set.dwLowDateTime);
  EXPECT_EQ(write.dwHighDateTime, set.dwHighDateTime);
  EXPECT_EQ((ULONGLONG{access.dwHighDateTime} << 32) | access.dwLowDateTime, unixEpoch);
  CloseHandle(h);
  struct stat st {};
  ASSERT_EQ(stat((DriveC() + "/t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // 1234567 steps of 100 ns are 123456700 ns, so the fraction reaches the host file without
  // rounding.
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
  h = Open("C:\\t.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // This handle was opened for reading, and setting a time needs more than that.
  EXPECT_FALSE(SetFileTime(h, nullptr, nullptr, &set));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
}

// The mapping is a plain function, so no fixture is needed. ENOENT maps to ERROR_FILE_NOT_FOUND
// here; the ERROR_PATH_NOT_FOUND that other tests see for a missing directory needs more than this
// table. Several codes may share one result, as EIO and EBUSY do.
TEST(Win32Errors, ErrnoTable) {
  struct Case {
    int err;
    DWORD win32;
  } cases[] = {
      {ENOENT, ERROR_FILE_NOT_FOUND},   {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},     {EEXIST, ERROR_FILE_EXISTS},     {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {ENOSPC, ERROR_DISK_FULL},        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {EROFS, ERROR_WRITE_PROTECT}, {EIO, ERROR_GEN_FAILURE},
      {EBUSY, ERROR_GEN_FAILURE},       {0, NO_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.err), c.win32) << c.err;
}

TEST_F(Win32Test, DeleteOnCloseAndStaleHandles) {
  HANDLE h = Open("C:\\tmp.bin", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file has its name for as long as the handle is open; closing the handle is what removes
  // it.
  EXPECT_TRUE(Exists(DriveC() + "/tmp.bin"));
  CloseHandle(h);
  EXPECT_FALSE(Exists(DriveC() + "/tmp.bin"));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Test, MoveFileNeverReplaces) {
  Put(DriveC() + "/old.txt", "old");
  Put(DriveC() + "/new.txt", "new");
  SetLastError(0);
  EXPECT_FALSE(MoveFileA("C:\\old.txt", "C:\\new.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Another case of the existing name is the same name.
  EXPECT_FALSE(MoveFileA("C:\\old.txt", "C:\\NEW.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Get(DriveC() + "/old.txt"), "old");
  EXPECT_EQ(Get(DriveC() + "/new.txt"), "new");
  EXPECT_FALSE(Exists(DriveC() + "/NEW.TXT"));
}

// _stat takes drive, share and native paths. It reports a mode and a size on success, and on
// failure sets both errno and the last error.
TEST_F(Win32Test, StatOfWindowsPaths) {
  // The name has to be set before the table runs, since the share paths address this computer by
  // it, in another case.
  ASSERT_TRUE(SetComputerNameA("THISPC"));
  ASSERT_EQ(ComputerTableSet(ComputerTable::Shares, "LIB", Root() + "/shares/lib"), NO_ERROR);
  Put(DriveC() + "/dir/data.bin", "12345");
  Put(DriveC() + "/dir/setup.EXE", "x");
  Put(Root() + "/shares/lib/f", "ab");
  ASSERT_TRUE(SetFileAttributesA("C:\\dir\\data.bin", FILE_ATTRIBUTE_READONLY));
  struct Case {
    std::string path;
    int mode;         // -1: fails
    DWORD lastError;  // of a failure
  } cases[] = {
      {"C:\\dir\\data.bin", _S_IFREG | 0444, 0},
      {"C:\\dir\\setup.exe", _S_IFREG | 0777, 0},
      {"C:\\dir", _S_IFDIR | 0777, 0},
      {"C:\\", _S_IFDIR | 0777, 0},
      {Root() + "/drives/c/dir", _S_IFDIR | 0777, 0},
      {Root() + "/drives/c/dir/", _S_IFDIR | 0777, 0},  // a native path as it is
      {"\\\\thispc\\lib\\", _S_IFDIR | 0777, 0},
      {"\\\\thispc\\lib\\f", _S_IFREG | 0666, 0},
      {"C:\\dir\\", -1, ERROR_FILE_NOT_FOUND},  // a final separator
      {"\\\\thispc\\lib", -1, ERROR_FILE_NOT_FOUND},  // a share's root without one
      {"C:\\dir\\none", -1, ERROR_FILE_NOT_FOUND},
      {"C:\\nodir\\none", -1, ERROR_PATH_NOT_FOUND},
      {"C:\\dir\\*.bin", -1, ERROR_INVALID_NAME},
      {"C:", -1, ERROR_FILE_NOT_FOUND},
      {"\\\\thispc\\noshare\\", -1, ERROR_BAD_NET_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    struct _stat st {};
    SetLastError(0);
    // Both error values are cleared for each row, so what a failing row reads comes from its own
    // call.
    errno = 0;
    const int rc = _stat(c.path.c_str(), &st);
    if (c.mode < 0) {
      EXPECT_EQ(rc, -1);
      // errno is ENOENT for each failing row, whatever the cause; the last error is what tells the
      // causes apart.
      EXPECT_EQ(errno, ENOENT);
      EXPECT_EQ(GetLastError(), c.lastError);
    } else {
      ASSERT_EQ(rc, 0);
      EXPECT_EQ(st.st_mode, c.mode);
    }
  }
  struct _stat st {};
  ASSERT_EQ(_stat("C:\\dir\\data.bin", &st), 0);
  EXPECT_EQ(st.st_size, 5);
  // Drives count from 0 for A, which makes C number 2.
  EXPECT_EQ(st.st_dev, 2u);  // C:
  EXPECT_GT(st.st_mtime, 0);
}

// _fstat is given host descriptors here, and the file type in the mode is checked for a regular
// file, a directory, a pipe and a character device.
TEST_F(Win32Test, StatOfAnOpenFile) {
  Put(DriveC() + "/data.bin", "12345");
  FILE* file = std::fopen((DriveC() + "/data.bin").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  struct _stat st {};
  ASSERT_EQ(_fstat(_fileno(file), &st), 0);
  EXPECT_EQ(st.st_mode, _S_IFREG | 0666);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_GT(st.st_mtime, 0);
  std::fclose(file);

  const int directory = open(DriveC().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  ASSERT_EQ(_fstat(directory, &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  // Host file systems often report a nonzero size for a directory; the layer gives 0.
  EXPECT_EQ(st.st_size, 0);
  close(directory);

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(_fstat(pipeEnds[0], &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFIFO);
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  const int device = open("/dev/null", O_RDONLY);
  ASSERT_GE(device, 0);
  ASSERT_EQ(_fstat(device, &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFCHR);
  close(device);

  errno = 0;
  // The number was closed above. The device open in between may have been given it again, but that
  // was closed as well, so no open file stands behind it.
  EXPECT_EQ(_fstat(pipeEnds[0], &st), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(_fileno(nullptr), -1);
}

}  // namespace
