// Sends one alert through the alert dispatcher that the registry names.
//   alertsend [--type N] [--category N] [--application NAME] TEXT
// The type is an alert level (1 error ... 32 download information; 4 when
// not given), the category 0 when not given, the application "Vesk Library".
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alerts/veskalert.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "platform/types/toolusage.h"

namespace {

int Usage(std::FILE* out = stderr) {
  return PrintToolUsage(out, "usage: alertsend [--type N] [--category N] [--application NAME] TEXT\n"
                             "  Sends one alert through every enabled sender of this computer (mail, network\n"
                             "  message, event log); N of --type: 1 error, 2 warning, 4 information.\n");
}

// Takes a whole decimal number from 0 to 0x7FFFFFFF. An empty text, "12x" and "-1" are refused,
// and *value then keeps what it had.
bool Number(const char* text, LONG* value) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (!*text || *end || n < 0 || n > 0x7FFFFFFFL) return false;
  *value = LONG(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) return Usage(stdout);
  LONG type = 4, category = 0;
  const char* application = "Vesk Library";
  const char* text = nullptr;
  for (int i = 1; i < argc; ++i) {
    // `++i` consumes the option's value, so the loop does not take it for the alert's text.
    if (!std::strcmp(argv[i], "--type") && i + 1 < argc) {
      if (!Number(argv[++i], &type)) return Usage();
    } else if (!std::strcmp(argv[i], "--category") && i + 1 < argc) {
      if (!Number(argv[++i], &category)) return Usage();
    } else if (!std::strcmp(argv[i], "--application") && i + 1 < argc) {
      application = argv[++i];
    } else if (!text) {
      text = argv[i];
    } else {
      // Only one free argument is accepted, so a text with spaces must be quoted.
      return Usage();
    }
  }
  if (!text) return Usage();
  std::u16string wideText, wideApplication;
  // Arguments that cannot be converted end the program before COM is started, so there is nothing
  // to undo.
  if (!Utf8ToUtf16(text, &wideText) || !Utf8ToUtf16(application, &wideApplication)) return Usage();
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  ComPtr<IVeskAlerter> alerter;
  HRESULT hr = CoCreateInstance(CLSID_VeskAlerter, nullptr, CLSCTX_INPROC_SERVER, IID_IVeskAlerter, alerter.PutVoid());
  if (SUCCEEDED(hr)) {
    BSTR message = SysAllocStringLen(wideText.data(), UINT(wideText.size()));
    BSTR source = SysAllocStringLen(wideApplication.data(), UINT(wideApplication.size()));
    // Either allocation may have failed; SysFreeString accepts null, so both are freed without a
    // check.
    hr = message && source ? alerter->Alert(message, type, category, source) : E_OUTOFMEMORY;
    SysFreeString(message);
    SysFreeString(source);
  } else {
    std::fprintf(stderr, "alertsend: the alert dispatcher cannot be created: 0x%08" PRIX32 "\n", uint32_t(hr));
  }
  // Released by hand because the pointer's destructor would run only at the end of main, after COM
  // has been shut down.
  alerter.Reset();
  CoUninitialize();
  std::printf("Alert: 0x%08" PRIX32 "\n", uint32_t(hr));
  // Compares with S_OK instead of using SUCCEEDED: when only some senders fail, Alert returns
  // their number, and a positive value such as 1 would pass as success.
  return hr == S_OK ? 0 : 1;
}
