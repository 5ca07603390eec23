/*
 * Creates the two start-page controls and carries traffic both ways between their dialogs and the
 * host. Make allocates a control, Create ties it to a hosted window, and from then on the window's
 * callbacks reach the object through a context pointer. A click passes through Notify to the
 * control's own OnClick, which raises a named event; a method call by name passes through a lambda
 * to a Config method that changes a dialog item. The window's end deletes the object, and with it
 * the fonts it made. A process-wide count of live controls tells the module whether it may be
 * unloaded.
 */
#include "startpage/controls.h"

#include <atomic>
#include <string>
#include <utility>

#include "platform/registry/registry.h"
#include "platform/ui/services.h"
#include "platform/ui/windows.h"
#include "startpage/res/resource.h"

// OnClick raises these events by name, so a name changed here must be changed there too. The ids
// of starting and stopping must stay equal to kStarting and kStopping.
const std::vector<UiControlEvent> kControlEvents = {
    {1, u"click1"}, {2, u"click2"}, {3, u"click3"},   {4, u"click4"},    {5, u"click5"},
    {6, u"click6"}, {7, u"click7"}, {8, u"click8"}, {9, u"starting"}, {10, u"stopping"},
};

namespace {

constexpr LONG kStarting = 9;
constexpr LONG kStopping = 10;
// The full language id, 0x0411, is compared, not just its primary language part.
constexpr LANGID kJapanese = 1041;
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDarkRed = RGB(0x80, 0x00, 0x00);

// Raised in the constructor and lowered in the destructor. DllCanUnloadNow reads it through
// LiveCount, so a control still alive keeps the module loaded.
std::atomic<int> g_live{0};

// The status texts of Config, in bold; the four that the console fills
// with names of the library take the Japanese character set for a
// Japanese user.
struct StatusText {
  int controlId;
  // Matters only for a Japanese user; for others both values lead to the same font.
  bool takesUserCharset;
};
constexpr StatusText kStatusTexts[] = {
    {IDC_PARENT_STATUS, true},   {IDC_SCHEDULE_STATUS, true}, {IDC_PACKAGES_STATUS, true},
    {IDC_DOWNLOAD_STATUS, true}, {IDC_FAILED_STATUS, false},  {IDC_WARNING, false},
    {IDC_NOTIFICATION, false},
};

// The buttons by EnableButton's numbers, and the texts by SetText's.
int ButtonOf(int32_t number) {
  switch (number) {
    case 1: return IDC_SELECT_PARENT;
    case 2: return IDC_SELECT_PACKAGES;
    case 3: return IDC_DOWNLOAD_PACKAGES;
    case 4: return IDC_START_ADMIN;
    case 5: return IDC_SCHEDULE_DOWNLOADS;
    // 0 means that no button has this number, and EnableButton then leaves the dialog alone.
    default: return 0;
  }
}

int TextOf(int32_t number) {
  switch (number) {
    case 1: return IDC_PARENT_STATUS;
    case 2: return IDC_PACKAGES_STATUS;
    case 3: return IDC_DOWNLOAD_STATUS;
    case 5: return IDC_SCHEDULE_STATUS;
    case 6: return IDC_WARNING;
    case 7: return IDC_NOTIFICATION;
    default: return 0;
  }
}

// The control a method is called on.
Config* ConfigOf(void* context) { return static_cast<Config*>(static_cast<StartPageControl*>(context)); }

}  // namespace

// ---- Both controls -----------------------------------------------------------------------

StartPageControl::StartPageControl() { ++g_live; }

StartPageControl::~StartPageControl() {
  // The texts were only lent these fonts, so the control that made them deletes them.
  for (HFONT font : fonts_) UiDeleteFont(font);
  --g_live;
}

int StartPageControl::LiveCount() { return g_live.load(); }

bool StartPageControl::Create(HWND parent, HINSTANCE module, const UiHostedControlClass* controlClass) {
  // The context must be passed as a StartPageControl pointer, because Notify, Destroyed and
  // ConfigOf cast the void pointer back to exactly that type. ConfigOf goes on to Config only from
  // there.
  handle_ = UiCreateHostedControl(parent, module, controlClass, static_cast<StartPageControl*>(this));
  if (!handle_) return false;
  // The dialog exists only once the hosted control does, so code that uses Dialog() has to wait
  // until Create has returned true.
  dialog_ = UiHostedControlDialog(handle_);
  UiSetBackgroundColor(handle_, kWhite);
  UiSetBackgroundColor(dialog_, kWhite);
  return true;
}

void StartPageControl::Raise(const char16_t* event) const { UiRaiseControlEvent(handle_, event); }

HFONT StartPageControl::Font(double points, int weight, BYTE charset) {
  const HFONT font = UiCreateFont(points, weight, FALSE, charset);
  // Keeping the handle here is what gets the font deleted with the control; one made elsewhere
  // would not be.
  fonts_.push_back(font);
  return font;
}

UiHostedControlClass StartPageControl::ClassOf(UINT dialogId, std::vector<UiControlMethod> methods) {
  return UiHostedControlClass{dialogId, std::move(methods), kControlEvents, kStarting, kStopping,
                              &StartPageControl::Notify, &StartPageControl::Destroyed};
}

void StartPageControl::Notify(HWND, int controlId, WORD code, void* context) {
  // Other notification codes are dropped here, so OnClick sees clicks only.
  if (code == BN_CLICKED) static_cast<StartPageControl*>(context)->OnClick(controlId);
}

// The virtual destructor lets this delete a Config or an OpenSite through the base pointer.
// Nothing may use the object afterwards.
void StartPageControl::Destroyed(void* context) { delete static_cast<StartPageControl*>(context); }

// ---- Config ---------------------------------------------------------------------------------

HWND Config::Make(HWND parent, HINSTANCE module) {
  using Args = const std::vector<UiValue>&;
  // Built at the first call and kept for later ones, so the pointer given to Create does not
  // dangle when Make returns. Each lambda reads its arguments by position and exact type, so the
  // type list in a row and the std::get calls beside it must change together.
  static const UiHostedControlClass kClass = ClassOf(
      IDD_CONFIG,
      {
          {u"GetLangID", UiValueType::Int16, {}, [](void* c, Args) -> UiValue { return ConfigOf(c)->GetLangID(); }},
          {u"EnableButton", UiValueType::Bool, {UiValueType::Bool, UiValueType::Int32},
           [](void* c, Args a) -> UiValue { return ConfigOf(c)->EnableButton(std::get<bool>(a[0]), std::get<int32_t>(a[1])); }},
          {u"GetButtonState", UiValueType::Int32, {UiValueType::Int32},
           [](void* c, Args a) -> UiValue { return ConfigOf(c)->GetButtonState(std::get<int32_t>(a[0])); }},
          {u"SetText", UiValueType::Int32, {UiValueType::Int32, UiValueType::String},
           [](void* c, Args a) -> UiValue {
             return ConfigOf(c)->SetText(std::get<int32_t>(a[0]), std::get<std::u16string>(a[1]));
           }},
          {u"GetPrimarySites", UiValueType::StringList, {},
           [](void* c, Args) -> UiValue { return ConfigOf(c)->GetPrimarySites(); }},
          {u"GetSecondarySites", UiValueType::StringList, {},
           [](void* c, Args) -> UiValue { return ConfigOf(c)->GetSecondarySites(); }},
      });
  // Make owns the object only until Create succeeds. After that the window does, so only the
  // failure path deletes it.
  auto* control = new Config;
  if (!control->Create(parent, module, &kClass)) {
    delete control;
    return nullptr;
  }
  control->Dress();
  return control->Handle();
}

void Config::Dress() {
  const bool japanese = GetUserDefaultLangID() == kJapanese;
  const HFONT plain = Font(8, FW_BOLD, ANSI_CHARSET);
  // A user who is not Japanese gets one font for all the texts. A Japanese user gets two, the
  // second for the rows marked takesUserCharset.
  const HFONT user = japanese ? Font(8, FW_BOLD, SHIFTJIS_CHARSET) : plain;
  for (const StatusText& text : kStatusTexts) {
    // WM_SETFONT does not hand the font over, so it must live as long as the text uses it. FALSE
    // asks for no immediate redraw.
    SendDlgItemMessageW(Dialog(), text.controlId, WM_SETFONT, reinterpret_cast<WPARAM>(text.takesUserCharset ? user : plain),
                        FALSE);
  }
  UiSetTextColor(GetDlgItem(Dialog(), IDC_WARNING), kDarkRed);
}

// A language id is an unsigned 16-bit number, while the method is declared as Int16: 1041 stays
// 1041, but an id above 0x7FFF comes out negative.
int16_t Config::GetLangID() const { return int16_t(GetUserDefaultLangID()); }

bool Config::EnableButton(bool enable, int32_t button) {
  // Button 3 becomes IDC_DOWNLOAD_PACKAGES; button 6 becomes 0, which skips the call.
  if (const int id = ButtonOf(button)) EnableWindow(GetDlgItem(Dialog(), id), enable);
  return true;
}

int32_t Config::GetButtonState(int32_t) const { return -1; }

int32_t Config::SetText(int32_t control, const std::u16string& text) {
  // These numbers are separate from EnableButton's: 4 is a button there but no text here.
  if (const int id = TextOf(control)) SetDlgItemTextW(Dialog(), id, text.c_str());
  return 1;
}

// The setting is read at each call, so a changed value shows at the next one.
std::vector<std::u16string> Config::GetPrimarySites() const { return {DefaultWebParent()}; }

std::vector<std::u16string> Config::GetSecondarySites() const { return {DefaultWebParent()}; }

// The digit in each event name is the number ButtonOf gives the same button.
void Config::OnClick(int controlId) {
  switch (controlId) {
    case IDC_SELECT_PARENT: Raise(u"click1"); break;
    case IDC_SELECT_PACKAGES: Raise(u"click2"); break;
    case IDC_DOWNLOAD_PACKAGES: Raise(u"click3"); break;
    case IDC_START_ADMIN: Raise(u"click4"); break;
    case IDC_SCHEDULE_DOWNLOADS: Raise(u"click5"); break;
    default: break;
  }
}

// ---- OpenSite -------------------------------------------------------------------------------

HWND OpenSite::Make(HWND parent, HINSTANCE module) {
  // The empty list means that this control offers no methods to call by name.
  static const UiHostedControlClass kClass = ClassOf(IDD_OPENSITE, {});
  auto* control = new OpenSite;
  if (!control->Create(parent, module, &kClass)) {
    delete control;
    return nullptr;
  }
  SendDlgItemMessageW(control->Dialog(), IDC_WELCOME, WM_SETFONT,
                      reinterpret_cast<WPARAM>(control->Font(9.75, FW_BOLD, ANSI_CHARSET)), FALSE);
  return control->Handle();
}

void OpenSite::OnClick(int controlId) {
  // The numbering goes on after Config's five buttons, as both controls share one event table.
  if (controlId == IDC_OPEN_LIBRARY) Raise(u"click6");
  else if (controlId == IDC_CREATE_LIBRARY) Raise(u"click7");
}

// ---- The setting ------------------------------------------------------------------------------

std::u16string DefaultWebParent() {
  HKEY key = nullptr;
  std::u16string text;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    WCHAR value[2048] = {};
    // Holding back one character keeps the zeroed buffer terminated: 4096 bytes less 2 leaves
    // 4094. A longer value makes the query fail, and the default is used.
    DWORD type = 0, size = sizeof value - sizeof(WCHAR);
    if (RegQueryValueExW(key, u"DefaultWebParent", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      // The size comes back in bytes and usually counts the stored terminator. "ab" with its zero
      // is 6 bytes, so 3 characters are copied and the loop cuts them to 2.
      text.assign(value, size / sizeof(WCHAR));
      while (!text.empty() && text.back() == u'\0') text.pop_back();
    }
    RegCloseKey(key);
  }
  // A missing key, a missing value, another type and an empty text all end here with the default.
  return text.empty() ? std::u16string(kDefaultWebParent) : text;
}
