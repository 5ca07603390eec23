/*
 * Runs the console: it keeps the scope tree, the result rows and the loaded snap-ins, and carries
 * requests between the snap-ins and the window. A snap-in's calls arrive through its SnapinSite,
 * which adds the snap-in they come from, so that the methods here can refuse ids of other
 * snap-ins. Events of the window arrive in the On methods and go out as notifications through
 * NotifyItem. scope_, rows_ and columns_ mirror what the window shows and have to change together
 * with it, while shown_ names the scope item that owns the result pane. Work that must wait is
 * posted to the user-interface thread and checks, when it runs, that its target still exists.
 */
#include "console/host/consolehost.h"

#include <algorithm>

#include "console/host/snapins.h"
#include "platform/nls/nls.h"
#include "platform/ui/app.h"
#include "platform/ui/choosers.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/services.h"
#include "storage/com/objectbase.h"
#include "storage/streams/streams.h"

namespace {

// The commands of the File menu.
enum FileCommand { kNew = 1, kOpen, kSave, kSaveAs, kAddSnapin, kExit };

constexpr char16_t kFileFilter[] = u"Console files (*.tcf)";
constexpr int kImagesPerSnapin = 1000;

// When the conversion fails, each byte becomes one unit, so the reason still reaches the person in
// some form.
std::u16string Wide(const std::string& utf8) {
  std::u16string out;
  return Utf8ToUtf16(utf8, &out) ? out : std::u16string(utf8.begin(), utf8.end());
}

// The length comes from the BSTR itself, so zero units inside the text are kept; a null BSTR is an
// empty text.
std::u16string FromBstr(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

std::u16string HexCode(HRESULT hr) {
  static const char digits[] = "0123456789ABCDEF";
  std::u16string out = u"0x";
  // Eight digits, the highest first. The cast to unsigned keeps the sign bit from spreading in the
  // shift: for 0x80004005 the first digit is 8.
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(char16_t(digits[(uint32_t(hr) >> shift) & 0xF]));
  return out;
}

std::u16string GuidText(const GUID& id) {
  // The text form of a GUID has 38 characters with its braces, and one more for the closing zero.
  OLECHAR text[39];
  StringFromGUID2(id, text, 39);
  return text;
}

// The snap-in's menu items, gathered by insertion point.
class MenuCollector final : public IContextMenuCallback, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IContextMenuCallback>(this, riid); }
  HRESULT AddItem(const SNAPIN_MENUITEM* item) override {
    if (!item || !item->name) return E_INVALIDARG;
    // The item is copied with its pointers, but its texts may not outlive this call. So they are
    // copied beside it, and later code reads texts[i] and statusTexts[i], not items[i].name. The
    // three lists must grow together.
    items.push_back(*item);
    texts.emplace_back(item->name);
    statusTexts.emplace_back(item->statusBarText ? item->statusBarText : u"");
    return S_OK;
  }
  std::vector<SNAPIN_MENUITEM> items;
  std::vector<std::u16string> texts;
  std::vector<std::u16string> statusTexts;
};

// The pages a snap-in hands the Properties verb.
class SheetCollector final : public IPropertySheetCallback, public CObjectBase {
 public:
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IPropertySheetCallback>(this, riid); }
  HRESULT AddPage(ISnapinPropertyPage* page) override {
    if (!page) return E_POINTER;
    pages.emplace_back(page);
    return S_OK;
  }
  std::vector<ComPtr<ISnapinPropertyPage>> pages;
};

}  // namespace

// The IConsoleHost of one snap-in: every call reaches the host with the
// snap-in it came from; after the snap-in is gone every call is refused.
class SnapinSite final : public IConsoleHost, public CObjectBase {
 public:
  SnapinSite(ConsoleHost* host, int serial) : host_(host), serial_(serial) {}
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<IConsoleHost>(this, riid); }

  // The pointer is not owned. Until it is set, calls that go through Call are refused.
  void Attach(ConsoleHost::Snapin* snapin) { snapin_ = snapin; }
  // A snap-in may hold its site longer than the host holds the snap-in. With both pointers null,
  // Call answers E_UNEXPECTED and does not reach into a host or snap-in that has gone.
  void Detach() {
    host_ = nullptr;
    snapin_ = nullptr;
  }
  ConsoleHost* Host() const { return host_; }
  int Serial() const { return serial_; }

  HRESULT InsertScopeItem(SNAPIN_SCOPEITEM* item) override {
    return Call([&] { return host_->InsertScopeItem(snapin_, item); });
  }
  HRESULT DeleteScopeItem(HSCOPEITEM id, BOOL withItem) override {
    return Call([&] { return host_->DeleteScopeItem(snapin_, id, withItem); });
  }
  HRESULT SetScopeItem(const SNAPIN_SCOPEITEM* item) override {
    return Call([&] { return host_->SetScopeItem(snapin_, item); });
  }
  HRESULT ExpandScopeItem(HSCOPEITEM id, BOOL expand) override {
    return Call([&] { return host_->ExpandScopeItem(snapin_, id, expand); });
  }
  HRESULT SelectScopeItem(HSCOPEITEM id) override {
    return Call([&] { return host_->SelectScopeItem(snapin_, id); });
  }
  HRESULT GetScopeCookie(HSCOPEITEM id, ULONG_PTR* cookie) override {
    return Call([&] { return host_->GetScopeCookie(snapin_, id, cookie); });
  }
  HRESULT InsertResultItem(SNAPIN_RESULTITEM* item) override {
    return Call([&] { return host_->InsertResultItem(snapin_, item); });
  }
  HRESULT UpdateResultItem(HRESULTITEM id, LONG column) override {
    return Call([&] { return host_->UpdateResultItem(snapin_, id, column); });
  }
  HRESULT DeleteResultItem(HRESULTITEM id) override {
    return Call([&] { return host_->DeleteResultItem(snapin_, id); });
  }
  HRESULT DeleteAllResultItems() override { return Call([&] { return host_->DeleteAllResultItems(snapin_); }); }
  HRESULT ResetColumns() override { return Call([&] { return host_->ResetColumns(snapin_); }); }
  HRESULT InsertColumn(LONG index, LPCOLESTR title, LONG format, LONG width) override {
    return Call([&] { return host_->InsertColumn(snapin_, index, title, format, width); });
  }
  HRESULT GetColumnFilter(LONG column, BSTR* text) override {
    return Call([&] { return host_->GetColumnFilter(snapin_, column, text); });
  }
  HRESULT SetVerbState(DWORD verb, DWORD state, BOOL on) override {
    return Call([&] { return host_->SetVerbState(snapin_, verb, state, on); });
  }
  HRESULT SetDefaultVerb(DWORD verb) override { return Call([&] { return host_->SetDefaultVerb(snapin_, verb); }); }
  HRESULT MessageBox(LPCOLESTR text, LPCOLESTR caption, UINT type, int* answer) override {
    return Call([&]() -> HRESULT {
      MessageBoxRequest request;
      request.owner = host_->MainWindow();
      request.text = text ? text : u"";
      request.caption = caption ? caption : kConsoleCaption;
      request.type = type;
      // A result of 0 means that no answer came from the box, and is reported as E_FAIL.
      const int result = UiShowMessageBox(request);
      if (answer) *answer = result;
      return result ? S_OK : E_FAIL;
    });
  }
  HRESULT SetStatusText(LPCOLESTR left, LPCOLESTR middle, LPCOLESTR right) override {
    return Call([&]() -> HRESULT {
      ConsoleWindow* window = host_->Window();
      // A null text leaves its pane as it is, by writing the present text back.
      window->SetStatusText(left ? std::u16string(left) : window->StatusText(0),
                            middle ? std::u16string(middle) : window->StatusText(1),
                            right ? std::u16string(right) : window->StatusText(2));
      if (left && host_->statusObserver_) host_->statusObserver_(left);
      return S_OK;
    });
  }
  HRESULT GetMainWindow(HWND* window) override {
    return Call([&]() -> HRESULT {
      if (!window) return E_POINTER;
      *window = host_->MainWindow();
      return S_OK;
    });
  }
  HRESULT EnableMainWindow(BOOL enable) override {
    return Call([&] {
      host_->Window()->Enable(enable);
      return S_OK;
    });
  }
  HRESULT PostToUiThread(IUiCallback* callback, LPARAM param) override {
    if (!callback) return E_POINTER;
    // This reference keeps the callback alive until it has been invoked. It is released in one of
    // two places: by the posted function after Invoke, or below when posting failed.
    callback->AddRef();
    const bool posted = UiPostToUiThread([callback, param] {
      callback->Invoke(param);
      callback->Release();
    });
    if (!posted) callback->Release();
    return posted ? S_OK : E_UNEXPECTED;
  }
  HRESULT PropertyChangeNotify(LONG_PTR handle, LPARAM param) override {
    // The site holds itself until the posted function has run, since the snap-in may let go of it
    // before then.
    AddRef();
    const bool posted = UiPostToUiThread([this, handle, param] {
      // host_ is looked at when the function runs, not when it is posted: a site detached in
      // between drops the change.
      if (host_) host_->PropertyChanged(handle, param);
      Release();
    });
    if (!posted) Release();
    return posted ? S_OK : E_UNEXPECTED;
  }
  HRESULT SetImage(LONG index, HICON icon) override {
    return Call([&] { return host_->SetImage(snapin_, index, icon); });
  }

 private:
  // The common gate of the calls that use the host: it refuses them before Attach and after
  // Detach, so their bodies may use host_ and snapin_ without a test.
  template <typename F>
  HRESULT Call(F&& body) {
    if (!host_ || !snapin_) return E_UNEXPECTED;
    return ComGuard(body);
  }

  ConsoleHost* host_;
  ConsoleHost::Snapin* snapin_ = nullptr;
  // Gives the snap-in its own range of image numbers (ImageIndex).
  int serial_;
};

// A page of the host's property sheet, handing the sheet's events to the
// snap-in's page.
class PageAdapter final : public PropertyPageEvents {
 public:
  explicit PageAdapter(ComPtr<ISnapinPropertyPage> page) : page_(std::move(page)) {}
  void OnInitPage(HWND page) override { page_->OnInitPage(page); }
  void OnCommand(HWND page, int controlId, WORD code) override { page_->OnCommand(page, controlId, code); }
  // Only S_OK counts as applied; S_FALSE is a success code, yet it is reported to the sheet as a
  // refusal.
  bool OnApply(HWND page) override { return page_->OnApply(page) == S_OK; }
  void OnCancel(HWND page) override { page_->OnCancel(page); }
  // The sheet tells this last, once: the adapter goes with its page.
  void OnPageGone() override { delete this; }
  ISnapinPropertyPage* Page() const { return page_.Get(); }

 private:
  ComPtr<ISnapinPropertyPage> page_;
};

// ---- The host ------------------------------------------------------------------------

ConsoleHost::ConsoleHost() : window_(ConsoleWindow::Create(this)) {
  // The commands are the FileCommand values 1 to 6, which OnMenuCommand knows by their range;
  // entries with command 0 run nothing.
  window_->SetFileMenu({
      {kNew, u"&New", u"Starts a new, empty console.", true, false, {}},
      {kOpen, u"&Open...", u"Opens a console file.", true, false, {}},
      {kSave, u"&Save", u"Saves the console to its file.", true, false, {}},
      {kSaveAs, u"Save &As...", u"Saves the console to another file.", true, false, {}},
      {0, u"", u"", true, false, {}},
      {kAddSnapin, u"A&dd snap-in...", u"Adds a snap-in to the console.", true, false, {}},
      {0, u"", u"", true, false, {}},
      {kExit, u"E&xit", u"Closes the console.", true, false, {}},
  });
  window_->SetStatusText(u"Ready", u"", u"");
  UpdateTitle();
}

ConsoleHost::~ConsoleHost() {
  // Open sheets end first, as if cancelled.
  std::vector<HWND> open;
  // The windows are gathered first because cancelling a sheet can run its closing function, which
  // may erase from sheets_ and would break a loop over it.
  for (const auto& [handle, sheet] : sheets_) {
    if (sheet.window) open.push_back(sheet.window);
  }
  for (HWND window : open) UiPressSheetButton(window, IDCANCEL);
  // Clear still tells the snap-ins that they are going and uses the window, so the window is
  // released after it.
  Clear();
  window_.reset();
}

// The console is changed when the host's own list changed or when a snap-in says so. S_OK means
// yes and S_FALSE no, and a snap-in without ISnapinPersist has nothing to save and does not count.
bool ConsoleHost::Dirty() const {
  if (hostDirty_) return true;
  for (const auto& snapin : snapins_) {
    ComPtr<ISnapinPersist> persist;
    if (SUCCEEDED(snapin->data.As(&persist)) && persist->IsDirty() == S_OK) return true;
  }
  return false;
}

std::u16string ConsoleHost::DisplayName() const {
  if (path_.empty()) return u"Console1";
  // A path "C:\a\b.tcf" is shown as "b.tcf"; both kinds of separator are known.
  const size_t slash = path_.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
}

void ConsoleHost::UpdateTitle() { window_->SetTitle(std::u16string(kConsoleCaption) + u" - " + DisplayName()); }

// True means that the caller may drop the present console: nothing had changed, it was saved, or
// the person chose No.
bool ConsoleHost::PromptToSave() {
  if (!Dirty()) return true;
  MessageBoxRequest request;
  request.owner = MainWindow();
  request.caption = kConsoleCaption;
  request.text = u"Save console settings to " + DisplayName() + u"?";
  request.type = MB_YESNOCANCEL | MB_ICONEXCLAMATION;
  switch (UiShowMessageBox(request)) {
    // A save that fails, or whose file name is not given, also answers false, so the changes are
    // not lost.
    case IDYES: return Save();
    case IDNO: return true;
    default: return false;
  }
}

void ConsoleHost::Refused(const std::u16string& text) {
  MessageBoxRequest request;
  request.owner = MainWindow();
  request.caption = kConsoleCaption;
  request.text = text;
  request.type = MB_OK | MB_ICONHAND;
  UiShowMessageBox(request);
}

// Takes the console apart in a fixed order: notifications that need the records, then the records
// and the window, then the snap-ins. It asks nothing, so callers prompt before it when changes
// matter.
void ConsoleHost::Clear() {
  if (shown_) {
    // Sent while scope_ and the component still exist, because NotifyItem finds the snap-in
    // through the item's entry.
    NotifyItem(ConsolePane::Scope, shown_, SNAPIN_SHOW, FALSE, LPARAM(shown_));
    shown_ = 0;
  }
  // A sheet can stay open longer than its snap-in; PropertyChanged drops the changes of a sheet
  // whose snap-in is null.
  for (auto& [handle, sheet] : sheets_) sheet.snapin = nullptr;
  // The data object came from a snap-in, so it is let go before that snap-in is destroyed.
  clipboard_.Reset();
  menu_.clear();
  rows_.clear();
  scope_.clear();
  columns_.clear();
  ResetVerbs();
  if (window_) {
    window_->ClearScope();
    window_->SetColumns({});
    window_->ShowResultList();
  }
  resultWidget_ = nullptr;
  resultWidgetProgId_.clear();
  for (auto& snapin : snapins_) {
    // The component goes before the component data that made it, and the site is detached last, so
    // calls made from within Destroy still find the host.
    if (snapin->component) snapin->component->Destroy();
    if (snapin->data) snapin->data->Destroy();
    snapin->site->Detach();
  }
  snapins_.clear();
}

bool ConsoleHost::NewConsole() {
  if (!PromptToSave()) return false;
  Clear();
  path_.clear();
  hostDirty_ = false;
  UpdateTitle();
  return true;
}

// Makes a snap-in and brings it to the point where it can be shown, without touching the tree.
// `stream` is its saved state, or null for one newly added. *made is set only on success; a
// failure after the site is made takes back what was built.
HRESULT ConsoleHost::MakeSnapin(const CLSID& clsid, const std::vector<uint8_t>* stream,
                                std::unique_ptr<Snapin>* made) {
  auto snapin = std::make_unique<Snapin>();
  snapin->clsid = clsid;
  if (!FindRegisteredSnapin(clsid, &snapin->name)) return REGDB_E_CLASSNOTREG;
  HRESULT hr = CreateSnapin(clsid, snapin->data.Put());
  if (FAILED(hr)) return hr;
  snapin->site = ComPtr<SnapinSite>::Adopt(new SnapinSite(this, ++siteSerial_));
  // Attached before Initialize, so that calls the snap-in makes on its site during Initialize are
  // accepted.
  snapin->site->Attach(snapin.get());
  hr = snapin->data->Initialize(snapin->site.Get());
  // A newly added snap-in is not asked to load; one from a file loads even an empty stream when it
  // has ISnapinPersist. A stream with content for a snap-in without that interface leaves the
  // error standing, and the load fails.
  if (SUCCEEDED(hr) && stream) {
    ComPtr<ISnapinPersist> persist;
    hr = snapin->data.As(&persist);
    if (SUCCEEDED(hr)) {
      auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
      ULONG written = 0;
      if (!stream->empty()) hr = buffer->Write(stream->data(), ULONG(stream->size()), &written);
      if (SUCCEEDED(hr)) hr = persist->Load(buffer.Get());
    } else if (stream->empty()) {
      hr = S_OK;  // a snap-in without state keeps none
    }
  }
  // The component is made after the state has been loaded, so it starts from the loaded settings.
  if (SUCCEEDED(hr)) hr = snapin->data->CreateComponent(snapin->component.Put());
  if (SUCCEEDED(hr)) hr = snapin->component->Initialize(snapin->site.Get());
  if (FAILED(hr)) {
    // The component is still null when the failure came before or from CreateComponent.
    if (snapin->component) snapin->component->Destroy();
    snapin->data->Destroy();
    snapin->site->Detach();
    return hr;
  }
  *made = std::move(snapin);
  return S_OK;
}

// Puts a finished snap-in into the console with a root item of its own. The root has cookie 0 and
// parent 0 and is marked as having children, so it can be opened before the snap-in has inserted
// any.
void ConsoleHost::Show(std::unique_ptr<Snapin> snapin) {
  // Still valid after the move: the vector takes over the pointer, and the snap-in itself stays
  // where it is.
  Snapin* s = snapin.get();
  snapins_.push_back(std::move(snapin));
  const HSCOPEITEM root = nextScope_++;
  s->root = root;
  // Recorded before the window hears of the item, so that an event the window raises for it finds
  // an entry.
  scope_[root] = ScopeEntry{s, 0, 0, {}, true};
  SNAPIN_DISPLAYINFO info{};
  info.cookie = 0;
  // The registered name serves when the snap-in gives no text of its own.
  std::u16string text = s->name;
  int image = -1, openImage = -1;
  if (SUCCEEDED(s->data->GetDisplayInfo(&info))) {
    if (info.text && SysStringLen(info.text)) text = FromBstr(info.text);
    image = info.image;
    openImage = info.openImage;
  }
  // Freed on either path; info starts zeroed, and freeing a null BSTR does nothing.
  SysFreeString(info.text);
  window_->InsertScope(root, 0, text, ImageIndex(s, image), ImageIndex(s, openImage), true);
}

// Replaces the console with the one in the file. The present console is dropped even when the file
// turns out unreadable, so the caller has to have called PromptToSave, as the Open command does.
// After a failure the console is empty and has no path.
bool ConsoleHost::OpenFile(const std::u16string& path) {
  std::vector<uint8_t> bytes;
  std::string reason;
  ConsoleFileContents contents;
  const bool read = ReadConsoleFileBytes(path, &bytes, &reason) &&
                    DecodeConsoleFile(bytes.data(), bytes.size(), &contents, &reason);
  Clear();
  path_.clear();
  hostDirty_ = false;
  UpdateTitle();
  const std::u16string shownPath = path;
  if (!read) {
    Refused(u"The console file " + shownPath + u" cannot be opened: " + Wide(reason) + u".");
    return false;
  }
  // Every snap-in is made and loaded before any is shown: a file that
  // fails anywhere loads nothing.
  std::vector<std::unique_ptr<Snapin>> made;
  for (size_t i = 0; i < contents.snapins.size(); ++i) {
    std::unique_ptr<Snapin> snapin;
    const HRESULT hr = MakeSnapin(contents.snapins[i], &contents.streams[i], &snapin);
    if (FAILED(hr)) {
      // The snap-ins made so far are in no list of the host yet, so Clear would not reach them,
      // and they are taken apart here.
      for (auto& m : made) {
        m->component->Destroy();
        m->data->Destroy();
        m->site->Detach();
      }
      made.clear();
      // Only the registry says a snap-in is not registered: a registered
      // one whose own load fails may answer any code, that one too.
      std::u16string name;
      Refused(!FindRegisteredSnapin(contents.snapins[i], &name)
                  ? u"The console file " + shownPath + u" cannot be opened: it names the snap-in " +
                        GuidText(contents.snapins[i]) + u", which is not registered on this computer."
                  : u"The console file " + shownPath + u" cannot be opened: its snap-in " + name + u" " +
                        GuidText(contents.snapins[i]) + u" refused its settings (error " + HexCode(hr) + u").");
      return false;
    }
    made.push_back(std::move(snapin));
  }
  for (auto& snapin : made) Show(std::move(snapin));
  // Set only now, so that a failed open does not leave a name under which Save would overwrite the
  // file.
  path_ = path;
  window_->SetGeometry(contents.host.x, contents.host.y, contents.host.width, contents.host.height);
  if (!contents.host.selectedPath.empty()) {
    // FindScope answers 0 when a name on the saved path no longer exists, and then no item is
    // selected here.
    if (const HSCOPEITEM selected = FindScope(contents.host.selectedPath)) SelectScope(selected);
  }
  hostDirty_ = false;
  UpdateTitle();
  return true;
}

// Gathers what a save writes. When a snap-in cannot save, the person is told, *ok is false and the
// contents are incomplete, so they must not be written.
ConsoleFileContents ConsoleHost::Contents(bool* ok) {
  ConsoleFileContents contents;
  *ok = true;
  window_->Geometry(&contents.host.x, &contents.host.y, &contents.host.width, &contents.host.height);
  // Clamped to the range that DecodeHost accepts; otherwise a window of height 0 would give a file
  // that cannot be opened again.
  contents.host.width = std::clamp(contents.host.width, 1, 32767);
  contents.host.height = std::clamp(contents.host.height, 1, 32767);
  const HSCOPEITEM selected = window_->SelectedScope();
  if (selected) contents.host.selectedPath = ScopePath(selected);
  for (const auto& snapin : snapins_) {
    contents.snapins.push_back(snapin->clsid);
    // Stays empty for a snap-in without ISnapinPersist but is added all the same, so that
    // streams[i] belongs to snapins[i].
    std::vector<uint8_t> stream;
    ComPtr<ISnapinPersist> persist;
    if (SUCCEEDED(snapin->data.As(&persist))) {
      auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
      const HRESULT hr = persist->Save(buffer.Get(), TRUE);
      // A larger entry would be refused by ReadConsoleFileEntries, so it is refused here, while
      // the old file is still whole. Having no code of its own, it is shown as E_OUTOFMEMORY.
      if (FAILED(hr) || buffer->Length() > kMaxConsoleEntryData) {
        Refused(u"The console cannot be saved: the snap-in " + snapin->name + u" could not save its settings (error " +
                HexCode(FAILED(hr) ? hr : E_OUTOFMEMORY) + u").");
        *ok = false;
        return contents;
      }
      stream.assign(buffer->Data(), buffer->Data() + buffer->Length());
    }
    contents.streams.push_back(std::move(stream));
  }
  return contents;
}

bool ConsoleHost::SaveAs(const std::u16string& path) {
  bool ok = false;
  const ConsoleFileContents contents = Contents(&ok);
  if (!ok) return false;
  const HRESULT hr = WriteConsoleFileBytes(path, EncodeConsoleFile(contents));
  if (FAILED(hr)) {
    Refused(u"The console cannot be saved to " + path + u" (error " + HexCode(hr) + u").");
    return false;
  }
  // The path and the title change only after the write has succeeded: a failed Save As leaves the
  // console with its old name and still marked as changed.
  path_ = path;
  hostDirty_ = false;
  UpdateTitle();
  return true;
}

// A console without a path asks for one. False, also when the person gives none, tells
// PromptToSave to stop what was about to replace the console.
bool ConsoleHost::Save() {
  if (!path_.empty()) return SaveAs(path_);
  std::u16string chosen;
  if (!UiAskFileName(MainWindow(), true, u"Save As", kFileFilter, u"Console1.tcf", &chosen)) return false;
  return SaveAs(chosen);
}

// The snap-in may already be in the console: each call makes another one with its own site and
// root. Nothing changes when it cannot be made.
HRESULT ConsoleHost::AddSnapin(const CLSID& clsid) {
  std::unique_ptr<Snapin> snapin;
  const HRESULT hr = MakeSnapin(clsid, nullptr, &snapin);
  if (FAILED(hr)) return hr;
  Show(std::move(snapin));
  hostDirty_ = true;
  return S_OK;
}

// Maps a snap-in's image number to the window's. Each site owns a block of 1000: image 5 of the
// site with serial 3 is 3005. Numbers outside 0 to 999 give -1, for no image, so they cannot fall
// into another snap-in's block.
int ConsoleHost::ImageIndex(const Snapin* snapin, int image) const {
  if (image < 0 || image >= kImagesPerSnapin) return -1;
  return snapin->site->Serial() * kImagesPerSnapin + image;
}

// ---- The tree ---------------------------------------------------------------------------

HSCOPEITEM ConsoleHost::FindScope(const std::vector<std::u16string>& path) {
  if (path.empty()) return 0;
  HSCOPEITEM at = 0;
  // The first name is compared with the roots. When two roots have the same text, the one added
  // first is taken.
  for (const auto& snapin : snapins_) {
    if (window_->ScopeText(snapin->root) == path[0]) {
      at = snapin->root;
      break;
    }
  }
  for (size_t i = 1; at && i < path.size(); ++i) {
    // A step below a node that was never opened opens it first.
    window_->ExpandScope(at, true);
    HSCOPEITEM next = 0;
    // The children are read after the expansion, since a snap-in may insert them in answer to
    // SNAPIN_EXPAND.
    for (HSCOPEITEM child : scope_[at].children) {
      if (window_->ScopeText(child) == path[i]) {
        next = child;
        break;
      }
    }
    // One step without a match makes `at` 0, which ends the loop and is the answer; a partly
    // matching path finds nothing.
    at = next;
  }
  return at;
}

std::vector<std::u16string> ConsoleHost::ScopePath(HSCOPEITEM id) const {
  std::vector<std::u16string> path;
  // Climbs from the item by the parent ids and puts each text in front, so the root comes first,
  // the order that FindScope expects. A root's parent is 0 and ends the climb.
  for (HSCOPEITEM at = id; at; at = scope_.count(at) ? scope_.at(at).parent : 0) {
    path.insert(path.begin(), window_->ScopeText(at));
  }
  return path;
}

void ConsoleHost::SelectScope(HSCOPEITEM id) { window_->SelectScope(id); }

// Id 0 stands above the snap-ins and has their roots as children; an unknown id has none.
std::vector<HSCOPEITEM> ConsoleHost::ScopeChildren(HSCOPEITEM id) const {
  if (!id) {
    std::vector<HSCOPEITEM> roots;
    for (const auto& snapin : snapins_) roots.push_back(snapin->root);
    return roots;
  }
  const auto it = scope_.find(id);
  return it == scope_.end() ? std::vector<HSCOPEITEM>() : it->second.children;
}

// Compares the first column only; 0 means that no row matches.
HRESULTITEM ConsoleHost::FindRow(const std::u16string& text) const {
  for (const auto& [id, row] : rows_) {
    if (window_->CellText(id, 0) == text) return id;
  }
  return 0;
}

void ConsoleHost::SelectRow(HRESULTITEM id) { window_->SelectRow(id); }

// Asks the snap-in again for the item's text and images. When it cannot answer, the window keeps
// what it shows.
void ConsoleHost::ShowScopeTexts(HSCOPEITEM id) {
  const auto it = scope_.find(id);
  if (it == scope_.end()) return;
  SNAPIN_DISPLAYINFO info{};
  info.cookie = it->second.cookie;
  if (FAILED(it->second.snapin->data->GetDisplayInfo(&info))) return;
  window_->UpdateScope(id, FromBstr(info.text), ImageIndex(it->second.snapin, info.image),
                       ImageIndex(it->second.snapin, info.openImage),
                       it->second.hasChildren || !it->second.children.empty());
  SysFreeString(info.text);
}

HRESULT ConsoleHost::InsertScopeItem(Snapin* snapin, SNAPIN_SCOPEITEM* item) {
  if (!item) return E_POINTER;
  // Parent 0 means the snap-in's root.
  const HSCOPEITEM parent = item->parent ? item->parent : snapin->root;
  const auto above = scope_.find(parent);
  // A snap-in may insert only below its own items; the parent of another one is refused like an
  // unknown id.
  if (above == scope_.end() || above->second.snapin != snapin) return E_INVALIDARG;
  const HSCOPEITEM id = nextScope_++;
  // The mask tells which fields of the item are filled in; the others are not read and get a
  // default.
  const bool children = (item->mask & SDI_CHILDREN) ? item->children != FALSE : false;
  scope_[id] = ScopeEntry{snapin, (item->mask & SDI_PARAM) ? item->cookie : 0, parent, {}, children};
  above->second.children.push_back(id);
  std::u16string text;
  int image = (item->mask & SDI_IMAGE) ? item->image : -1;
  // An item without an image for its open state shows the normal one.
  int openImage = (item->mask & SDI_OPENIMAGE) ? item->openImage : image;
  // SNAPIN_TEXTCALLBACK is a marker compared by address and not a text to read, so it is tested
  // before displayName is used as one.
  if ((item->mask & SDI_STR) && item->displayName == SNAPIN_TEXTCALLBACK) {
    SNAPIN_DISPLAYINFO info{};
    info.cookie = scope_[id].cookie;
      if (SUCCEEDED(snapin->data->GetDisplayInfo(&info))) text = FromBstr(info.text);
    SysFreeString(info.text);
  } else if ((item->mask & SDI_STR) && item->displayName) {
    text = item->displayName;
  }
  window_->InsertScope(id, parent, text, ImageIndex(snapin, image), ImageIndex(snapin, openImage), children);
  item->id = id;
  return S_OK;
}

// Drops the records of an item and of all below it, children first. Taking the item out of its
// parent's list and out of the window's tree is left to the caller, DeleteScopeItem.
void ConsoleHost::ForgetScope(HSCOPEITEM id) {
  const auto it = scope_.find(id);
  if (it == scope_.end()) return;
  for (HSCOPEITEM child : it->second.children) ForgetScope(child);
  // The result pane belonged to the item that goes. With shown_ at 0, calls that insert rows or
  // columns are refused until another item is shown.
  if (shown_ == id) {
    shown_ = 0;
    rows_.clear();
    window_->ClearRows();
  }
  scope_.erase(id);
}

// Removes everything below the item, and with `withItem` the item too. So withItem FALSE empties a
// node that stays in the tree.
HRESULT ConsoleHost::DeleteScopeItem(Snapin* snapin, HSCOPEITEM id, BOOL withItem) {
  const auto it = scope_.find(id);
  if (it == scope_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  if (withItem && id == snapin->root) return E_INVALIDARG;  // the root is the host's
  // A copy, so that the loop does not depend on an entry that calls into the window might change.
  const std::vector<HSCOPEITEM> children = it->second.children;
  for (HSCOPEITEM child : children) {
    ForgetScope(child);
    window_->DeleteScope(child);
  }
  // Looked up again, not through `it`, because the calls above may have led to changes in scope_.
  if (!scope_.count(id)) return S_OK;
  scope_[id].children.clear();
  if (withItem) {
    // Not 0 here, as roots were refused above.
    const HSCOPEITEM parent = scope_[id].parent;
    auto& siblings = scope_[parent].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), id), siblings.end());
    ForgetScope(id);
    window_->DeleteScope(id);
  }
  return S_OK;
}

HRESULT ConsoleHost::SetScopeItem(Snapin* snapin, const SNAPIN_SCOPEITEM* item) {
  if (!item) return E_POINTER;
  const auto it = scope_.find(item->id);
  if (it == scope_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  // Only the cookie is taken from `item`; texts and images are asked of the snap-in for the new
  // cookie, whatever the other fields say.
  if (item->mask & SDI_PARAM) it->second.cookie = item->cookie;
  ShowScopeTexts(item->id);
  return S_OK;
}

HRESULT ConsoleHost::ExpandScopeItem(Snapin* snapin, HSCOPEITEM id, BOOL expand) {
  const auto it = scope_.find(id);
  if (it == scope_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  window_->ExpandScope(id, expand);
  return S_OK;
}

HRESULT ConsoleHost::SelectScopeItem(Snapin* snapin, HSCOPEITEM id) {
  const auto it = scope_.find(id);
  if (it == scope_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  // OnScopeSelected ignores a selection that comes while one is under way, so a direct call here
  // would be lost.
  if (selecting_) {
    // Asked while another item is being selected: after that selection.
    UiPostToUiThread([this, id, alive = std::weak_ptr<bool>(alive_)] {
      // By the time this runs the host may be gone, which the expired pointer tells, or the item
      // may have been deleted.
      if (!alive.expired() && scope_.count(id)) window_->SelectScope(id);
    });
  } else {
    window_->SelectScope(id);
  }
  return S_OK;
}

HRESULT ConsoleHost::GetScopeCookie(Snapin* snapin, HSCOPEITEM id, ULONG_PTR* cookie) {
  if (!cookie) return E_POINTER;
  const auto it = scope_.find(id);
  if (it == scope_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  *cookie = it->second.cookie;
  return S_OK;
}

// ---- The result pane ---------------------------------------------------------------------

void ConsoleHost::ShowRow(HRESULTITEM id, LONG column) {
  const auto it = rows_.find(id);
  if (it == rows_.end()) return;
  for (int c = 0; c < int(columns_.size()); ++c) {
    // A negative column stands for all of them.
    if (column >= 0 && c != column) continue;
    SNAPIN_DISPLAYINFO info{};
    info.cookie = it->second.cookie;
    info.column = c;
    // A cell that the snap-in cannot answer for keeps its old text, and the other cells are still
    // brought up to date.
    if (FAILED(it->second.snapin->component->GetDisplayInfo(&info))) continue;
    window_->SetCell(id, c, FromBstr(info.text));
    // A row has one image, which goes with its first column.
    if (c == 0) window_->SetRowImage(id, ImageIndex(it->second.snapin, info.image));
    SysFreeString(info.text);
  }
}

HRESULT ConsoleHost::InsertResultItem(Snapin* snapin, SNAPIN_RESULTITEM* item) {
  if (!item) return E_POINTER;
  // Rows are taken only from the snap-in whose item is shown, and only while the list, not a
  // widget, fills the pane. shown_ is tested first because scope_[0] would create an entry.
  if (!shown_ || scope_[shown_].snapin != snapin || !window_->ResultListShown()) return E_UNEXPECTED;
  const HRESULTITEM id = nextRow_++;
  rows_[id] = RowEntry{snapin, (item->mask & RDI_PARAM) ? item->cookie : 0};
  // At least one cell, so that cells[0] exists before any column has been inserted.
  std::vector<std::u16string> cells(std::max<size_t>(columns_.size(), 1));
  if ((item->mask & RDI_STR) && item->text && item->text != SNAPIN_TEXTCALLBACK) cells[0] = item->text;
  window_->InsertRow(id, cells, ImageIndex(snapin, (item->mask & RDI_IMAGE) ? item->image : -1));
  // The marker asks for the texts by callback. This comes after InsertRow, since ShowRow sets
  // cells of a row that is already in the window.
  if ((item->mask & RDI_STR) && item->text == SNAPIN_TEXTCALLBACK) ShowRow(id, -1);
  item->id = id;
  return S_OK;
}

HRESULT ConsoleHost::UpdateResultItem(Snapin* snapin, HRESULTITEM id, LONG column) {
  const auto it = rows_.find(id);
  if (it == rows_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  // There is no lower limit: a negative column passes and refreshes the whole row.
  if (column >= LONG(columns_.size())) return E_INVALIDARG;
  ShowRow(id, column);
  return S_OK;
}

HRESULT ConsoleHost::DeleteResultItem(Snapin* snapin, HRESULTITEM id) {
  const auto it = rows_.find(id);
  if (it == rows_.end() || it->second.snapin != snapin) return E_INVALIDARG;
  // The record goes before the window's row, so if the window reports the row during the removal,
  // it is already unknown here.
  rows_.erase(it);
  window_->DeleteRow(id);
  return S_OK;
}

HRESULT ConsoleHost::DeleteAllResultItems(Snapin* snapin) {
  if (!shown_ || scope_[shown_].snapin != snapin) return E_UNEXPECTED;
  rows_.clear();
  window_->ClearRows();
  return S_OK;
}

HRESULT ConsoleHost::ResetColumns(Snapin* snapin) {
  if (!shown_ || scope_[shown_].snapin != snapin) return E_UNEXPECTED;
  // The rows go with the columns; InsertColumn would otherwise refuse the new ones.
  rows_.clear();
  columns_.clear();
  window_->SetColumns({});
  return S_OK;
}

HRESULT ConsoleHost::InsertColumn(Snapin* snapin, LONG index, LPCOLESTR title, LONG format, LONG width) {
  if (!shown_ || scope_[shown_].snapin != snapin) return E_UNEXPECTED;
  // An index equal to the number of columns appends. At most 64 columns are taken.
  if (index < 0 || index > LONG(columns_.size()) || columns_.size() >= 64) return E_INVALIDARG;
  if (!rows_.empty()) return E_UNEXPECTED;  // columns come before rows
  columns_.insert(columns_.begin() + index, ConsoleColumn{title ? title : u"", int(format), int(width)});
  window_->SetColumns(columns_);
  return S_OK;
}

HRESULT ConsoleHost::GetColumnFilter(Snapin* snapin, LONG column, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!shown_ || scope_[shown_].snapin != snapin) return E_UNEXPECTED;
  if (column < 0 || column >= LONG(columns_.size())) return E_INVALIDARG;
  const std::u16string filter = window_->FilterText(int(column));
  *text = SysAllocStringLen(filter.data(), UINT(filter.size()));
  return *text ? S_OK : E_OUTOFMEMORY;
}

// The snap-in is not looked at, because the verbs belong to the present selection and not to a
// snap-in. `state` is a set of flags, so one call can change both the enabled and the hidden
// state.
HRESULT ConsoleHost::SetVerbState(Snapin*, DWORD verb, DWORD state, BOOL on) {
  // The verb is used as an index into the arrays below, so an unknown one must be refused here.
  if (verb == SNAPIN_VERB_NONE || verb > SNAPIN_VERB_CUT) return E_INVALIDARG;
  if (state & SNAPIN_VERB_ENABLED) verbEnabled_[verb] = on != FALSE;
  if (state & SNAPIN_VERB_HIDDEN) verbHidden_[verb] = on != FALSE;
  return S_OK;
}

HRESULT ConsoleHost::SetDefaultVerb(Snapin*, DWORD verb) {
  // SNAPIN_VERB_NONE is accepted here, unlike in SetVerbState, and means that there is no default.
  if (verb > SNAPIN_VERB_CUT) return E_INVALIDARG;
  defaultVerb_ = verb;
  return S_OK;
}

HRESULT ConsoleHost::SetImage(Snapin* snapin, LONG index, HICON icon) {
  if (index < 0 || index >= kImagesPerSnapin) return E_INVALIDARG;
  window_->SetImage(ImageIndex(snapin, int(index)), icon);
  return S_OK;
}

// The range is tested before the arrays are read, so any number may be asked about. A verb that is
// both enabled and hidden counts as not enabled.
bool ConsoleHost::VerbEnabled(DWORD verb) const {
  return verb > SNAPIN_VERB_NONE && verb <= SNAPIN_VERB_CUT && verbEnabled_[verb] && !verbHidden_[verb];
}

// Called at each change of selection, before SNAPIN_SELECT is sent: the snap-in then turns on the
// verbs that fit the new item, and none are left over from the old one.
void ConsoleHost::ResetVerbs() {
  std::fill(std::begin(verbEnabled_), std::end(verbEnabled_), false);
  std::fill(std::begin(verbHidden_), std::end(verbHidden_), false);
  defaultVerb_ = SNAPIN_VERB_NONE;
}

// ---- Items and their requests --------------------------------------------------------------

ComPtr<ISnapinDataObject> ConsoleHost::ObjectOf(ConsolePane pane, UINT_PTR item) {
  // Stays null when the item is unknown or the snap-in gives no object for it, so callers test the
  // result.
  ComPtr<ISnapinDataObject> object;
  if (pane == ConsolePane::Scope) {
    const auto it = scope_.find(item);
    if (it != scope_.end()) it->second.snapin->data->QueryDataObject(it->second.cookie, SNAPIN_SCOPE_ITEM, object.Put());
  } else {
    const auto it = rows_.find(item);
    if (it != rows_.end()) {
      it->second.snapin->component->QueryDataObject(it->second.cookie, SNAPIN_RESULT_ITEM, object.Put());
    }
  }
  return object;
}

// Scope items are served by the component data and rows by the component, as in ObjectOf. The
// result is null when the item is gone or the snap-in does not have the interface.
template <typename I>
ComPtr<I> ConsoleHost::TargetOf(ConsolePane pane, UINT_PTR item) {
  ComPtr<I> target;
  if (pane == ConsolePane::Scope) {
    const auto it = scope_.find(item);
    if (it != scope_.end()) it->second.snapin->data.As(&target);
  } else {
    const auto it = rows_.find(item);
    if (it != rows_.end()) it->second.snapin->component.As(&target);
  }
  return target;
}

// The one way by which events about an item reach its snap-in; the answer is the snap-in's own,
// except for an item without a data object.
HRESULT ConsoleHost::NotifyItem(ConsolePane pane, UINT_PTR item, DWORD event, LPARAM arg, LPARAM param) {
  const ComPtr<ISnapinDataObject> object = ObjectOf(pane, item);
  // This also guards the lookups with [] below, which would make an empty entry for an unknown id.
  if (!object) return E_INVALIDARG;
  if (pane == ConsolePane::Scope) {
    // What the view shows goes to the component; the tree to the component data.
    Snapin* snapin = scope_[item].snapin;
    if (event == SNAPIN_EXPAND || event == SNAPIN_PASTE || event == SNAPIN_QUERY_PASTE) {
      return snapin->data->Notify(object.Get(), event, arg, param);
    }
    return snapin->component->Notify(object.Get(), event, arg, param);
  }
  return rows_[item].snapin->component->Notify(object.Get(), event, arg, param);
}

void ConsoleHost::OnScopeSelected(UINT_PTR scope) {
  // Asking for another selection from inside a notification must not start this again halfway;
  // SelectScopeItem posts such requests.
  if (selecting_ || !scope_.count(scope)) return;
  selecting_ = true;
  // The old item loses the selection first and is hidden second, while its rows are still there.
  // The new one gets the reverse: shown first, then selected.
  if (shown_ && shown_ != scope && scope_.count(shown_)) {
    const HSCOPEITEM old = shown_;
    NotifyItem(ConsolePane::Scope, old, SNAPIN_SELECT, FALSE, TRUE);
    NotifyItem(ConsolePane::Scope, old, SNAPIN_SHOW, FALSE, LPARAM(old));
  }
  ResetVerbs();
  rows_.clear();
  columns_.clear();
  window_->SetColumns({});
  // The status panes are the new item's to fill.
  window_->SetStatusText(u"Ready", u"", u"");
  // Set before SNAPIN_SHOW goes out, because InsertColumn and InsertResultItem accept calls only
  // from the snap-in of the shown item, and a snap-in fills its view in answer to that event.
  shown_ = scope;
  Snapin* snapin = scope_[scope].snapin;
  BSTR progId = nullptr;
  LONG options = 0;
  const HRESULT view = snapin->component->GetResultViewType(scope_[scope].cookie, &progId, &options);
  const std::u16string widget = FromBstr(progId);
  SysFreeString(progId);
  resultWidget_ = nullptr;
  resultWidgetProgId_.clear();
  // A widget is used only when the answer is S_OK and names one; all other answers, failures too,
  // give the list.
  if (view == S_OK && !widget.empty()) {
    const HWND pane = window_->ShowResultWidgetPane();
    if (const HWND made = UiCreateHostedWidget(widget, pane)) {
      resultWidget_ = made;
      resultWidgetProgId_ = widget;
      // Sent before SNAPIN_SHOW, so that the snap-in knows its widget when it is told to fill the
      // view.
      NotifyItem(ConsolePane::Scope, scope, SNAPIN_WIDGET_READY, LPARAM(made), 0);
    }
  } else {
    window_->ShowResultList();
    window_->SetFilterRowShown((options & SNAPIN_VIEW_FILTER) != 0);
  }
  NotifyItem(ConsolePane::Scope, scope, SNAPIN_SHOW, TRUE, LPARAM(scope));
  NotifyItem(ConsolePane::Scope, scope, SNAPIN_SELECT, TRUE, TRUE);
  selecting_ = false;
}

void ConsoleHost::OnScopeExpanding(UINT_PTR scope) {
  if (scope_.count(scope)) NotifyItem(ConsolePane::Scope, scope, SNAPIN_EXPAND, TRUE, LPARAM(scope));
}

void ConsoleHost::OnResultSelected(UINT_PTR row) {
  // While a scope item is being selected the rows are being replaced, and their selection is of no
  // interest.
  if (selecting_) return;
  ResetVerbs();
  if (row && rows_.count(row)) {
    // The last argument tells the component what was selected: FALSE for a row, TRUE for the scope
    // item.
    NotifyItem(ConsolePane::Result, row, SNAPIN_SELECT, TRUE, FALSE);
  } else if (shown_) {
    // With no row selected the verbs become those of the shown scope item again.
    NotifyItem(ConsolePane::Scope, shown_, SNAPIN_SELECT, TRUE, TRUE);
  }
}

void ConsoleHost::OnResultActivated(UINT_PTR row) {
  if (!rows_.count(row)) return;
  const HRESULT hr = NotifyItem(ConsolePane::Result, row, SNAPIN_DBLCLICK, 0, 0);
  // S_FALSE leaves the double click to the host, which then runs the default verb, but only when
  // that is Properties.
  if (hr == S_FALSE && defaultVerb_ == SNAPIN_VERB_PROPERTIES) Properties(ConsolePane::Result, row);
}

std::vector<ConsoleMenuItem> ConsoleHost::MenuOf(ConsolePane pane, UINT_PTR item) {
  return OnContextMenu(pane, item);
}

std::vector<ConsoleMenuItem> ConsoleHost::OnContextMenu(ConsolePane pane, UINT_PTR item) {
  // The commands of the menu before stop working here. Numbers are not used again, so an old
  // command finds nothing and does not run a new entry.
  menu_.clear();
  std::vector<ConsoleMenuItem> out;
  if (pane == ConsolePane::Result && !item) {
    // The list's background is the shown scope item.
    pane = ConsolePane::Scope;
    item = shown_;
  }
  if (pane == ConsolePane::Scope && !scope_.count(item)) return out;
  if (pane == ConsolePane::Result && !rows_.count(item)) return out;
  // The verbs are those of the item the menu is for.
  if (pane == ConsolePane::Scope && item != window_->SelectedScope()) window_->SelectScope(item);
  // Selecting comes before the menu is built: it resets the verbs and lets the snap-in set those
  // of this item, which VerbEnabled reads below.
  if (pane == ConsolePane::Result && item != window_->SelectedRow()) window_->SelectRow(item);
  auto add = [&](std::vector<ConsoleMenuItem>* to, std::u16string text, std::u16string status, MenuAction action,
                 bool enabled = true, bool checked = false) {
    // OnMenuCommand takes 1 to 6 for the File menu, so these numbers have to lie above that range.
    const int command = nextMenuCommand_++;
    menu_[command] = action;
    to->push_back(ConsoleMenuItem{command, std::move(text), std::move(status), enabled, checked, {}});
  };
  ComPtr<ISnapinContextMenu> menu = TargetOf<ISnapinContextMenu>(pane, item);
  const ComPtr<ISnapinDataObject> object = ObjectOf(pane, item);
  std::vector<ConsoleMenuItem> added, tasks, views;
  if (menu && object) {
    auto collector = ComPtr<MenuCollector>::Adopt(new MenuCollector);
    menu->AddMenuItems(object.Get(), collector.Get());
    for (size_t i = 0; i < collector->items.size(); ++i) {
      const SNAPIN_MENUITEM& entry = collector->items[i];
      // An item for a place not listed here goes to the top level of the menu.
      std::vector<ConsoleMenuItem>* to = entry.insertionPointId == SNAPIN_INSERT_NEW    ? &added
                                         : entry.insertionPointId == SNAPIN_INSERT_TASK ? &tasks
                                         : entry.insertionPointId == SNAPIN_INSERT_VIEW ? &views
                                                                                        : &out;
      add(to, collector->texts[i], collector->statusTexts[i],
          MenuAction{MenuAction::Snapin, int(entry.commandId), pane, item},
          !(entry.flags & (MF_GRAYED | MF_DISABLED)), (entry.flags & MF_CHECKED) != 0);
    }
  }
  // The submenus are headings with command 0 and appear only when they have entries.
  if (!added.empty()) out.push_back(ConsoleMenuItem{0, u"&New", u"", true, false, added});
  if (!tasks.empty()) out.push_back(ConsoleMenuItem{0, u"All Tas&ks", u"", true, false, tasks});
  if (!views.empty()) out.push_back(ConsoleMenuItem{0, u"&View", u"", true, false, views});
  std::vector<ConsoleMenuItem> verbs;
  struct VerbText {
    DWORD verb;
    const char16_t* text;
    const char16_t* status;
  } const kVerbs[] = {
      {SNAPIN_VERB_CUT, u"Cu&t", u"Removes the item and keeps it for a paste."},
      {SNAPIN_VERB_COPY, u"&Copy", u"Keeps the item for a paste."},
      {SNAPIN_VERB_PASTE, u"&Paste", u"Pastes the item that was cut or copied."},
      {SNAPIN_VERB_DELETE, u"&Delete", u"Deletes the item."},
      {SNAPIN_VERB_RENAME, u"Re&name", u"Renames the item."},
      {SNAPIN_VERB_REFRESH, u"Re&fresh", u"Shows the item as it is now."},
      {SNAPIN_VERB_PROPERTIES, u"P&roperties", u"Shows the item's properties."},
  };
  for (const VerbText& v : kVerbs) {
    if (!VerbEnabled(v.verb)) continue;
    // Paste needs both the snap-in's consent and something to paste.
    if (v.verb == SNAPIN_VERB_PASTE && !clipboard_) continue;
    add(&verbs, v.text, v.status, MenuAction{MenuAction::Verb, int(v.verb), pane, item});
    if (v.verb == SNAPIN_VERB_RENAME && pane == ConsolePane::Result) {
      // Other cells that the snap-in lets the person edit.
      for (int c = 1; c < int(columns_.size()); ++c) {
        // Renaming covers column 0; each further column is asked about by itself. With four
        // columns the snap-in gets three questions, for 1, 2 and 3, and each S_OK adds an Edit
        // entry.
        if (NotifyItem(pane, item, SNAPIN_QUERY_RENAME, c, 0) == S_OK) {
          add(&verbs, u"Edit " + columns_[size_t(c)].title, u"Edits this cell of the item.",
              MenuAction{MenuAction::Edit, c, pane, item});
        }
      }
    }
  }
  if (!out.empty() && !verbs.empty()) out.push_back(ConsoleMenuItem{});
  out.insert(out.end(), verbs.begin(), verbs.end());
  return out;
}

// Searches an entry's submenu before going on to the next entry, and answers 0 when nothing
// matches. The text must match whole, with its ampersand: "&Delete", not "Delete". Headings,
// having command 0, are passed over themselves.
int ConsoleHost::CommandOf(const std::vector<ConsoleMenuItem>& menu, const std::u16string& text) {
  for (const ConsoleMenuItem& entry : menu) {
    if (entry.command && entry.text == text) return entry.command;
    if (const int inner = CommandOf(entry.children, text)) return inner;
  }
  return 0;
}

// Gives back the snap-in's own number for a command of the last menu, or -1 when the command is
// unknown or belongs to the host.
LONG ConsoleHost::SnapinCommandOf(int command) const {
  const auto it = menu_.find(command);
  return it == menu_.end() || it->second.kind != MenuAction::Snapin ? -1 : LONG(it->second.value);
}

void ConsoleHost::OnMenuCommand(int command) {
  if (command >= kNew && command <= kExit) {
    RunMenuCommand(MenuAction{MenuAction::File, command, ConsolePane::Scope, 0});
    return;
  }
  const auto it = menu_.find(command);
  if (it == menu_.end()) return;
  // A copy, because running the action can clear menu_, by a new console or another menu, while
  // the action is still in use.
  const MenuAction action = it->second;
  RunMenuCommand(action);
}

void ConsoleHost::RunMenuCommand(const MenuAction& action) {
  switch (action.kind) {
    case MenuAction::File:
      switch (action.value) {
        case kNew: NewConsole(); break;
        case kOpen: {
          std::u16string chosen;
          // The question about saving comes before the choice of a file. The present console is
          // dropped by OpenFile only after both were answered.
          if (PromptToSave() && UiAskFileName(MainWindow(), false, u"Open", kFileFilter, u"", &chosen)) {
            OpenFile(chosen);
          }
          break;
        }
        case kSave: Save(); break;
        case kSaveAs: {
          std::u16string chosen;
          if (UiAskFileName(MainWindow(), true, u"Save As", kFileFilter, path_, &chosen)) SaveAs(chosen);
          break;
        }
        case kAddSnapin: {
          const std::vector<RegisteredSnapin> registered = ListRegisteredSnapins();
          std::vector<std::u16string> names;
          // The names are in the order of `registered`, so the chosen index fits both lists.
          for (const RegisteredSnapin& r : registered) names.push_back(r.name);
          int chosen = -1;
          if (names.empty()) {
            Refused(u"No snap-in is registered on this computer.");
          } else if (UiChooseFromList(MainWindow(), u"Add snap-in", u"Choose the snap-in to add to the console:", names,
                                      &chosen)) {
            const HRESULT hr = AddSnapin(registered[size_t(chosen)].clsid);
            if (FAILED(hr)) Refused(u"The snap-in " + names[size_t(chosen)] + u" cannot be added (error " + HexCode(hr) + u").");
          }
          break;
        }
        case kExit:
          OnCloseRequested();
          break;
        default: break;
      }
      break;
    case MenuAction::Verb: DoVerb(DWORD(action.value), action.pane, action.item); break;
    case MenuAction::Edit: Rename(action.pane, action.item, action.value); break;
    case MenuAction::Snapin: {
      // Target and object are looked up anew, since the item may have gone after the menu was
      // built; in that case nothing happens.
      ComPtr<ISnapinContextMenu> menu = TargetOf<ISnapinContextMenu>(action.pane, action.item);
      const ComPtr<ISnapinDataObject> object = ObjectOf(action.pane, action.item);
      if (menu && object) menu->Command(action.value, object.Get());
      break;
    }
  }
}

void ConsoleHost::OnKey(ConsoleKey key, ConsolePane pane, UINT_PTR item) {
  DWORD verb = SNAPIN_VERB_NONE;
  switch (key) {
    case ConsoleKey::Delete: verb = SNAPIN_VERB_DELETE; break;
    case ConsoleKey::Rename: verb = SNAPIN_VERB_RENAME; break;
    case ConsoleKey::Refresh: verb = SNAPIN_VERB_REFRESH; break;
    case ConsoleKey::Copy: verb = SNAPIN_VERB_COPY; break;
    case ConsoleKey::Cut: verb = SNAPIN_VERB_CUT; break;
    case ConsoleKey::Paste: verb = SNAPIN_VERB_PASTE; break;
    case ConsoleKey::Properties: verb = SNAPIN_VERB_PROPERTIES; break;
  }
  // Keys obey the same verbs as the menu: a key for a verb that is not enabled, or without an
  // item, does nothing.
  if (item && VerbEnabled(verb)) DoVerb(verb, pane, item);
}

void ConsoleHost::DoVerb(DWORD verb, ConsolePane pane, UINT_PTR item) {
  switch (verb) {
    case SNAPIN_VERB_DELETE: NotifyItem(pane, item, SNAPIN_DELETE, 0, 0); break;
    case SNAPIN_VERB_RENAME: Rename(pane, item, 0); break;
    case SNAPIN_VERB_REFRESH: NotifyItem(pane, item, SNAPIN_REFRESH, 0, 0); break;
    case SNAPIN_VERB_COPY:
    case SNAPIN_VERB_CUT:
      // The clipboard holds the snap-in's data object. A cut changes nothing yet: clipboardCut_ is
      // handed to the snap-in at the paste.
      clipboard_ = ObjectOf(pane, item);
      clipboardCut_ = verb == SNAPIN_VERB_CUT;
      break;
    case SNAPIN_VERB_PASTE:
      if (clipboard_) {
        // A paste onto a row goes into the scope item whose rows are shown.
        const HSCOPEITEM target = pane == ConsolePane::Scope ? item : shown_;
        // A reference of its own, because Paste may empty clipboard_ while the object is still in
        // use.
        const ComPtr<ISnapinDataObject> source = clipboard_;
        Paste(source.Get(), clipboardCut_, target);
      }
      break;
    case SNAPIN_VERB_PROPERTIES: Properties(pane, item); break;
    default: break;
  }
}

void ConsoleHost::Rename(ConsolePane pane, UINT_PTR item, int column) {
  // The snap-in is asked before editing starts, and anything but S_OK, such as S_FALSE, stops it.
  if (NotifyItem(pane, item, SNAPIN_QUERY_RENAME, column, 0) != S_OK) return;
  if (pane == ConsolePane::Scope) window_->EditScope(item);
  else window_->EditCell(item, column);
}

bool ConsoleHost::OnEditDone(ConsolePane pane, UINT_PTR item, int column, const std::u16string& text) {
  // The text travels as a bare pointer, good only during this call; a snap-in that keeps the name
  // has to copy it.
  const HRESULT hr = NotifyItem(pane, item, SNAPIN_RENAME, column, reinterpret_cast<LPARAM>(text.c_str()));
  // The item shows what the snap-in keeps, whatever it answered.
  if (pane == ConsolePane::Scope) ShowScopeTexts(item);
  else ShowRow(item, -1);
  return hr == S_OK;
}

// Used by the Paste verb and by a drop. The target is asked with SNAPIN_QUERY_PASTE first, and
// SNAPIN_PASTE follows only after S_OK.
void ConsoleHost::Paste(ISnapinDataObject* source, bool cut, HSCOPEITEM target) {
  if (!source || !scope_.count(target)) return;
  if (NotifyItem(ConsolePane::Scope, target, SNAPIN_QUERY_PASTE, reinterpret_cast<LPARAM>(source), 0) != S_OK) return;
  const HRESULT hr = NotifyItem(ConsolePane::Scope, target, SNAPIN_PASTE, reinterpret_cast<LPARAM>(source), cut);
  // An object that was cut is pasted once, whereas a copied one stays for more. The comparison
  // keeps a move by dragging from emptying a clipboard that holds something else.
  if (hr == S_OK && cut && clipboard_.Get() == source) clipboard_.Reset();
}

void ConsoleHost::OnDrop(ConsolePane fromPane, UINT_PTR from, bool move, UINT_PTR toScope) {
  // An item dropped on itself is left alone.
  if (fromPane == ConsolePane::Scope && from == toScope) return;
  const ComPtr<ISnapinDataObject> source = ObjectOf(fromPane, from);
  if (source) Paste(source.Get(), move, toScope);
}

void ConsoleHost::OnFilterChanged(int column, const std::u16string&) {
  // Only the column is sent; the snap-in fetches the text with GetColumnFilter.
  if (shown_ && window_->ResultListShown()) NotifyItem(ConsolePane::Scope, shown_, SNAPIN_FILTER_CHANGE, column, 0);
}

// Collects the pages of the item's snap-in, wraps each in a PageAdapter and opens a sheet beside
// the window without waiting for it. The record in sheets_ ties the sheet to its snap-in until the
// changes it posted have been delivered.
void ConsoleHost::Properties(ConsolePane pane, UINT_PTR item) {
  ComPtr<ISnapinPropertySheet> sheet = TargetOf<ISnapinPropertySheet>(pane, item);
  const ComPtr<ISnapinDataObject> object = ObjectOf(pane, item);
  if (!sheet || !object || sheet->QueryPagesFor(object.Get()) != S_OK) return;
  auto collector = ComPtr<SheetCollector>::Adopt(new SheetCollector);
  // The snap-in gets this number with its pages and hands it back in PropertyChangeNotify, by
  // which PropertyChanged finds the sheet.
  const LONG_PTR handle = nextSheet_++;
  if (FAILED(sheet->CreatePropertyPages(collector.Get(), handle, object.Get())) || collector->pages.empty()) return;
  Sheet entry;
  entry.snapin = pane == ConsolePane::Scope ? scope_[item].snapin : rows_[item].snapin;
  entry.pane = pane;
  entry.object = object;
  std::vector<PropertyPageSpec> specs;
  for (const auto& page : collector->pages) {
    PropertyPageSpec spec;
    BSTR title = nullptr;
    // A page that cannot describe itself is left out, and the others are still shown.
    if (FAILED(page->GetPage(&spec.module, &spec.templateId, &title))) continue;
    spec.title = FromBstr(title);
    SysFreeString(title);
    // Once the sheet exists the adapter belongs to it and deletes itself in OnPageGone.
    auto* adapter = new PageAdapter(page);
    spec.events = adapter;
    entry.pages.push_back(adapter);
    specs.push_back(spec);
  }
  std::u16string name = pane == ConsolePane::Scope ? window_->ScopeText(item) : window_->CellText(item, 0);
  entry.held = collector->pages;
  // Stored before the sheet is made, so that a change reported while it is being made finds its
  // entry.
  sheets_[handle] = std::move(entry);
  lastSheet_ = UiCreatePropertySheet(MainWindow(), name + u" Properties", specs, [this, handle](int) {
    // OK posts the pages' changes just before the sheet closes. The entry,
    // and the pages the changes may point into, stay until those have run.
    const auto it = sheets_.find(handle);
    if (it == sheets_.end()) return;
    // The window is closing, so the host's destructor must no longer press its Cancel button.
    it->second.window = nullptr;
    const bool posted = UiPostToUiThread([this, handle, alive = std::weak_ptr<bool>(alive_)] {
      // The host may have gone before this runs; the expired pointer then keeps it from touching
      // sheets_.
      if (!alive.expired()) sheets_.erase(handle);
    });
    if (!posted) sheets_.erase(it);
  });
  if (!lastSheet_) {
    // Without a sheet, OnPageGone will not come, so the adapters are deleted here.
    for (PageAdapter* adapter : sheets_[handle].pages) delete adapter;
    sheets_.erase(handle);
    return;
  }
  sheets_[handle].window = lastSheet_;
}

void ConsoleHost::PropertyChanged(LONG_PTR handle, LPARAM param) {
  const auto it = sheets_.find(handle);
  // A sheet already erased, or one whose snap-in went with Clear, has nobody left to tell.
  if (it == sheets_.end() || !it->second.snapin) return;
  Snapin* snapin = it->second.snapin;
  if (it->second.pane == ConsolePane::Scope) {
    snapin->data->Notify(it->second.object.Get(), SNAPIN_PROPERTY_CHANGE, 0, param);
  } else {
    snapin->component->Notify(it->second.object.Get(), SNAPIN_PROPERTY_CHANGE, 0, param);
  }
}

// False keeps the console open, because the person cancelled or the save failed. The Exit command
// comes this way too, so both ask the same question.
bool ConsoleHost::OnCloseRequested() {
  if (!PromptToSave()) return false;
  UiQuit(0);
  return true;
}
