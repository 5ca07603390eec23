// PlimAdmin.EXE: a stand-in for the administration tool, which lies outside
// the system, for the tests of the hub export. It reads the settings file,
// takes its lock as the tool does, records where it lies, and says in its
// log file that it was started.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hubexport/api/hubexp.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"
#include "platform/win32/win32.h"

namespace {

constexpr char kUsage[] =
    "usage: PlimAdmin.EXE [--list | --hold SECONDS | --record]\n"
    "A stand-in for the administration tool, for the tests of the hub export.\n"
    "  --list          prints the hubs of the settings file, each with its section\n"
    "  --hold SECONDS  takes the settings file's lock, prints \"holding\", holds it\n"
    "                  for SECONDS and releases it\n"
    "  --record        writes its own path as LastStartupPath and a log file\n"
    "                  beside it as LogFile into section Configuration\n"
    "  (nothing)       appends a line with its path and the time to its log file:\n"
    "                  LogFile, or PlimAdmin.log in the Windows directory\n"
    "The settings file is PlimAdmin.INI in the Windows directory.\n";

// The exporter reads its values with the same limit, so both sides see a long value alike.
constexpr size_t kValueBuffer = 2040;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8Replacing(text); }

// A return of 4096 means the path was cut off and 0 that the call failed; both give an empty text.
std::u16string OwnPath() {
  WCHAR path[4096];
  const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  return n > 0 && n < 4096 ? std::u16string(path, n) : std::u16string();
}

// The separator stays on the result, so a file name can be appended directly: "/a/b.exe" gives
// "/a/". A path without one gives an empty text.
std::u16string Folder(const std::u16string& path) {
  const size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

// A file that does not exist yet counts as loaded, as it does in the exporter's Save; any other
// load error is reported and fails.
bool LoadSettings(ProfileImage* settings) {
  std::string native;
  if (Win32ProfilePath(kPlimSettingsFile, &native) != NO_ERROR) return false;
  const DWORD error = settings->Load(native);
  if (error == NO_ERROR || error == ERROR_FILE_NOT_FOUND) return true;
  std::fprintf(stderr, "PlimAdmin.EXE: cannot read %s (error %u)\n", native.c_str(), unsigned(error));
  return false;
}

// Numbering ends at the first gap, as in MergeHubs: with Hub1 and Hub3 present, only Hub1 is
// listed.
int List() {
  ProfileImage settings;
  if (!LoadSettings(&settings)) return 1;
  for (int n = 1;; ++n) {
    const std::string number = std::to_string(n);
    const std::u16string name = u"Hub" + std::u16string(number.begin(), number.end());
    const std::u16string path = settings.Read(u"PlimHubs", name, u"", kValueBuffer);
    if (path.empty()) break;
    std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(path).c_str());
    for (const std::u16string& key : settings.KeyNames(name)) {
      std::printf("  %s=%s\n", Utf8(key).c_str(), Utf8(settings.Read(name, key, u"", kValueBuffer)).c_str());
    }
  }
  return 0;
}

int Hold(const char* seconds) {
  char* end = nullptr;
  const long hold = std::strtol(seconds, &end, 10);
  // The whole argument must be a number, so "5x" is refused. The limit of one day also keeps the
  // product below in range: 86400 * 1000 fits a 32-bit DWORD.
  if (!end || *end || hold < 0 || hold > 86400) return PrintToolUsage(stderr, kUsage);
  const HANDLE lock = CreateMutexW(nullptr, FALSE, kPlimLockName);
  // A failed creation is turned into WAIT_FAILED so that one test covers both. An abandoned mutex
  // does pass to the waiter, so it counts as taken and has to be released.
  const DWORD taken = lock ? WaitForSingleObject(lock, kPlimLockTimeoutMs) : WAIT_FAILED;
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) {
    std::fprintf(stderr, "PlimAdmin.EXE: the settings file's lock was not taken\n");
    return 1;
  }
  std::printf("holding\n");
  // Output to a pipe is buffered, so without the flush a waiting reader would see the word only at
  // exit, after the lock is gone.
  std::fflush(stdout);
  Sleep(DWORD(hold) * 1000);
  ReleaseMutex(lock);
  CloseHandle(lock);
  return 0;
}

int Record() {
  const std::u16string self = OwnPath();
  const std::u16string log = Folder(self) + u"PlimAdmin.log";
  const HANDLE lock = CreateMutexW(nullptr, FALSE, kPlimLockName);
  const DWORD taken = lock ? WaitForSingleObject(lock, kPlimLockTimeoutMs) : WAIT_FAILED;
  if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return 1;
  // Both values are written under one hold of the lock. The exporter's Save loads the file and
  // writes it back whole, so a change made between those steps would be lost.
  const bool written = WritePrivateProfileStringW(u"Configuration", u"LastStartupPath", self.c_str(), kPlimSettingsFile) &&
                       WritePrivateProfileStringW(u"Configuration", u"LogFile", log.c_str(), kPlimSettingsFile);
  ReleaseMutex(lock);
  CloseHandle(lock);
  // Opening creates the log file when it is missing and writes nothing to it. The exporter accepts
  // a LogFile setting only if it names an existing regular file.
  const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return written && file != INVALID_HANDLE_VALUE ? 0 : 1;
}

int Started() {
  ProfileImage settings;
  // The result is ignored on purpose of the fallback: with no LogFile value to be had, the log
  // goes to the Windows directory.
  LoadSettings(&settings);
  std::u16string log = settings.Read(u"Configuration", u"LogFile", u"", kValueBuffer);
  if (log.empty()) {
    WCHAR windows[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so n serves as a length
    // only below MAX_PATH.
    log = std::u16string(windows, n < MAX_PATH ? n : 0) + u"/PlimAdmin.log";
  }
  SYSTEMTIME now{};
  FILETIME utc{}, local{};
  GetSystemTimeAsFileTime(&utc);
  FileTimeToLocalFileTime(&utc, &local);
  FileTimeToSystemTime(&local, &now);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  const std::string line = Utf8(OwnPath()) + " " + stamp + "\n";
  // Append access puts each line at the end of the file, so the records of earlier starts stay.
  const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as a failure too.
  return ok && written == line.size() ? 0 : 1;
}

}  // namespace

// The exporter starts the program with nothing but its quoted path on the command line, so the
// case without arguments must remain the one that logs the start. An option with too many or too
// few arguments gets the usage text on stderr.
int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return PrintToolUsage(stdout, kUsage);
  if (argc == 1) return Started();
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) return List();
  if (argc == 2 && std::strcmp(argv[1], "--record") == 0) return Record();
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return Hold(argv[2]);
  return PrintToolUsage(stderr, kUsage);
}
