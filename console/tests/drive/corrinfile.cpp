// corrinfile: a console file that shows one library, for the end-to-end
// scripts: the library snap-in's state holds the console library settings
// with the library path (key 1) and the services computer (key 2), as the
// snap-in keeps them once a person has opened that library. Built for the
// tests only, never installed.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/core/librarysession.h"
#include "console/host/consolefile.h"
#include "console/module/corrinsnapin.h"
#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/interfaces.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/streams/streams.h"

namespace {

const char kUsage[] =
    "usage: corrinfile FILE.tcf LIBRARY [SERVICES-COMPUTER]\n"
    "       corrinfile --help\n"
    "\n"
    "Writes the console file FILE.tcf with the library snap-in, whose saved state\n"
    "names the library LIBRARY (a UNC path such as \\\\SERVER\\Lib, or a local path)\n"
    "and the computer whose scheduler serves it (none: this computer). Opening the\n"
    "file opens that library. Exit status 0 when the file was written, 1 when not,\n"
    "2 for a wrong command line.\n";

std::u16string Wide(const char* text) {
  std::u16string wide;
  Utf8ToUtf16(text, &wide);
  return wide;
}

// Builds the settings in a fresh in-memory node and hands back its serialized form. Each step runs
// only while hr is a success, so the first failure falls through to the return and leaves bytes as
// the caller passed it.
HRESULT StateStream(const std::u16string& library, const std::u16string& computer, std::vector<uint8_t>* bytes) {
  ComPtr<IWHSNode> settings, node;
  HRESULT hr = CreateLocalInstance(CLSID_CHSNode, IID_IWHSNode, settings.PutVoid());
  if (SUCCEEDED(hr))
    hr = OpenNodePath(TRUE, settings.Get(), IID_IWHSNode, node.PutVoid(), {kConsoleLibrarySettingsNode});
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(node.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(library.c_str())),
                          {kConsoleLibraryPathKey});
  if (SUCCEEDED(hr))
    hr = SetNodePathValue(node.Get(), HSSetString16(reinterpret_cast<const WCHAR*>(computer.c_str())),
                          {kConsoleServicesComputerKey});
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  // Written from settings, the top node, and not from node, so that the stream keeps the path down
  // to the two values.
  if (SUCCEEDED(hr)) hr = buffer->WriteObject(settings.Get());
  if (SUCCEEDED(hr)) bytes->assign(buffer->Data(), buffer->Data() + buffer->Length());
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the argument count, because --help alone gives argc 2, which the next check
  // turns away with status 2.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // argc counts the program name: 3 is file and library, 4 adds the computer. The count is tested
  // first, so argv[1] is read only when it exists.
  if (argc < 3 || argc > 4 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ReadStorageRegistrations();
  ConsoleFileContents contents;
  // Class and stream are paired by position: entry 0 of streams is the state of entry 0 of
  // snapins.
  contents.snapins.push_back(CLSID_Corrin);
  contents.streams.emplace_back();
  // Without a third argument the computer is an empty string, which is still stored under its key.
  HRESULT hr = StateStream(Wide(argv[2]), argc > 3 ? Wide(argv[3]) : std::u16string(), &contents.streams[0]);
  if (SUCCEEDED(hr)) {
    const std::string path = std::filesystem::absolute(argv[1]).string();
    hr = WriteConsoleFileBytes(Wide(path.c_str()), EncodeConsoleFile(contents));
  }
  // StateStream's COM pointers are locals, already released when it returned, so none outlives
  // this call.
  CoUninitialize();
  if (FAILED(hr)) {
    std::fprintf(stderr, "corrinfile: %s was not written (error 0x%08X)\n", argv[1], unsigned(hr));
    return 1;
  }
  return 0;
}
