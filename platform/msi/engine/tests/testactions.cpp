// The custom actions of the installer's tests: each does one small thing
// a test can see.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/msi/msiquery.h"
#include "platform/nls/nls.h"

#define ACTION extern "C" __attribute__((visibility("default"))) UINT

namespace {

std::u16string Property(MSIHANDLE install, const char16_t* name) {
  DWORD size = 0;
  WCHAR empty[1] = {0};
  if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return {};
  std::u16string value(size + 1, u'\0');
  ++size;
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

void Send(MSIHANDLE install, INSTALLMESSAGE kind, const std::u16string& text) {
  const MSIHANDLE record = MsiCreateRecord(3);
  MsiRecordSetStringW(record, 1, text.c_str());
  MsiProcessMessage(install, kind, record);
  MsiCloseHandle(record);
}

}  // namespace

// Deferred or rollback: CustomActionData is "FILE;WORD"; WORD goes on a line
// of its own at the end of the native file FILE.
ACTION Note(MSIHANDLE install) {
  const std::u16string data = Property(install, u"CustomActionData");
  const size_t semicolon = data.find(u';');
  if (semicolon == std::u16string::npos) return ERROR_INSTALL_FAILURE;
  std::string file, word;
  if (!Utf16ToUtf8(data.substr(0, semicolon), &file) || !Utf16ToUtf8(data.substr(semicolon + 1), &word))
    return ERROR_INSTALL_FAILURE;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return ERROR_INSTALL_FAILURE;
  word += "\n";
  const bool written = write(fd, word.data(), word.size()) == ssize_t(word.size());
  close(fd);
  return written ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Answers the installer's failure, whatever it is asked.
ACTION Fail(MSIHANDLE) { return ERROR_INSTALL_FAILURE; }

// Immediate: FROMACTION := the value of SOURCE followed by "!".
ACTION Copy(MSIHANDLE install) {
  const std::u16string value = Property(install, u"SOURCE") + u"!";
  return MsiSetPropertyW(install, u"FROMACTION", value.c_str());
}

// Leaves a record open.
ACTION Leak(MSIHANDLE) {
  MsiCreateRecord(1);
  return ERROR_SUCCESS;
}

// An error and a warning that tell the value of SECRET, and for a deferred
// action its data: a log must never show them.
ACTION Tell(MSIHANDLE install) {
  Send(install, INSTALLMESSAGE_ERROR, u"the secret is " + Property(install, u"SECRET"));
  Send(install, INSTALLMESSAGE_WARNING, u"the data is " + Property(install, u"CustomActionData"));
  const MSIHANDLE record = MsiCreateRecord(2);
  MsiRecordSetInteger(record, 1, 2);
  MsiRecordSetInteger(record, 2, 0);
  MsiProcessMessage(install, INSTALLMESSAGE_COMMONDATA, record);
  MsiCloseHandle(record);
  return ERROR_SUCCESS;
}

// Self-registration: a line "registered" or "unregistered" at the end of the
// native file that TARNHOLD_TEST_NOTES names.
namespace {

HRESULT NoteRegistration(const char* word) {
  const char* file = std::getenv("TARNHOLD_TEST_NOTES");
  if (!file) return HRESULT(0x80004005);
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return HRESULT(0x80004005);
  const std::string line = std::string(word) + "\n";
  const bool written = write(fd, line.data(), line.size()) == ssize_t(line.size());
  close(fd);
  return written ? 0 : HRESULT(0x80004005);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return NoteRegistration("registered"); }
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return NoteRegistration("unregistered");
}
