// Property sheets and wizards, and the console host's sheets on them.
#include "platform/ui/propsheet.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/internal.h"

using namespace ui_internal;

namespace {

// Shows dialog templates as the tabs of a property sheet or the pages of a wizard, and leaves the
// decisions to an owner: button clicks, tab clicks, Escape and the close box become UiSheetEvents
// calls, and the owner answers through the UiSheet functions. A Sheet record, found by its
// window's handle and freed with the window, holds the pages, the buttons and the current page. An
// owner creates the sheet, inserts pages, makes their windows, picks the current one and then
// shows it. HostSheet is such an owner for modeless property sheets.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The slot belongs to the tab widget or the stack once inserted. `window` stays null until
// UiSheetCreatePageWindow and may go stale later, so its users test it with IsWindow.
struct Page {
  UiSheetPageInfo info;
  const UiDialogTemplate* dialogTemplate = nullptr;
  QWidget* slot = nullptr;    // the tab, or the wizard's page with its header
  QWidget* holder = nullptr;  // where the page's window goes
  HWND window = nullptr;
};

// What the owner asked for. In a wizard, whether Next or Finish can be seen also depends on
// wizardFlags; IsShown puts the two together.
struct Button {
  QPushButton* widget = nullptr;
  bool hidden = false;  // by the owner
  bool enabled = true;
};

class SheetDialog;

// Shared by the dialog, the button handlers and the handle table; the handler of the window's
// `destroyed` signal deletes it.
struct Sheet {
  SheetDialog* window = nullptr;
  HWND handle = nullptr;
  UiSheetKind kind = UiSheetKind::Properties;
  UiSheetEvents* events = nullptr;
  QTabWidget* tabs = nullptr;
  QStackedWidget* stack = nullptr;
  QPixmap watermark;
  QPixmap header;
  std::vector<Page> pages;
  // An index into `pages`, or -1 for none. Inserting and removing pages shift it so that it keeps
  // naming the same page.
  int current = -1;
  // Set while the code itself changes tabs, so that the currentChanged handler does not take this
  // for a person's choice.
  bool quietTabs = false;
  bool shown = false;
  std::map<int, Button> buttons;
  DWORD wizardFlags = PSWIZB_BACK | PSWIZB_NEXT;
  INT_PTR result = 0;
  // A wizard without a caption of its own shows its current page's title;
  // this is the one it showed last, so that a caption set since stays.
  QString pageTitle;
};

std::map<HWND, Sheet*>& Sheets() {
  // Left allocated on purpose of lifetime: a sheet destroyed late in the process's exit can still
  // take its entry out.
  static auto* sheets = new std::map<HWND, Sheet*>;
  return *sheets;
}

Sheet* SheetOf(HWND handle) {
  const auto it = Sheets().find(handle);
  if (it == Sheets().end() || !IsWindow(handle)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return it->second;
}

// Works from the record and not from the widget's visibility, so it also answers before the sheet
// is on the screen. Next and Finish exclude each other: PSWIZB_BACK | PSWIZB_FINISH gives Finish
// and no Next, and PSWIZB_DISABLEDFINISH does the same with a Finish that UiSheetSetWizardButtons
// leaves disabled.
bool IsShown(const Sheet* sheet, int id) {
  const auto it = sheet->buttons.find(id);
  if (it == sheet->buttons.end() || it->second.hidden) return false;
  if (sheet->kind == UiSheetKind::Wizard) {
    const bool finish = (sheet->wizardFlags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    if (id == ID_WIZNEXT) return !finish;
    if (id == ID_WIZFINISH) return finish;
  }
  return true;
}

// Brings the widgets in line with the record; whatever changes `buttons` or wizardFlags must call
// this afterwards.
void ShowButtons(Sheet* sheet) {
  for (auto& [id, button] : sheet->buttons) {
    button.widget->setVisible(IsShown(sheet, id));
    button.widget->setEnabled(button.enabled);
  }
  // The button that Enter presses: OK in a property sheet; in a wizard Next while it is shown,
  // otherwise Finish.
  const int preferred =
      sheet->kind == UiSheetKind::Properties ? IDOK : IsShown(sheet, ID_WIZNEXT) ? ID_WIZNEXT : ID_WIZFINISH;
  for (auto& [id, button] : sheet->buttons) button.widget->setDefault(id == preferred);
}

// A person's command: only a button that is shown and enabled.
void Command(Sheet* sheet, int id) {
  // Clicks, Escape, the close box and UiPressSheetButton all pass this test, so a disabled or
  // hidden Cancel also stops Escape and the close box.
  const auto it = sheet->buttons.find(id);
  if (it == sheet->buttons.end() || !IsShown(sheet, id) || !it->second.enabled || !sheet->events) return;
  // The owner may destroy the sheet in this call, so nothing here touches the record after it.
  sheet->events->OnSheetCommand(sheet->handle, id);
}

class SheetDialog final : public QDialog {
 public:
  SheetDialog(QWidget* owner, Sheet* sheet) : QDialog(owner), sheet_(sheet) {}

 protected:
  // Escape.
  void reject() override { Command(sheet_, IDCANCEL); }
  // The event is refused in every case: the close box is just a Cancel command, and the owner ends
  // the sheet with UiSheetEnd or by destroying the window.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (!property(kNoCloseProperty).toBool()) Command(sheet_, IDCANCEL);
  }
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    // A sheet that is hidden and shown again does not report a second time.
    if (sheet_->shown) return;
    sheet_->shown = true;
    if (sheet_->events) sheet_->events->OnSheetShown(sheet_->handle);
  }

 private:
  Sheet* sheet_;
};

// A handle without a picture gives an empty pixmap of height 0, which the header's height
// calculation relies on.
QPixmap PictureOf(HBITMAP bitmap) {
  const QImage image = ImageOf(bitmap);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

QSize TemplateSize(const UiDialogTemplate* dialog) {
  int baseX = 0, baseY = 0;
  UiDialogBaseUnits(dialog, &baseX, &baseY);
  const RECT r = UiDialogUnitsToPixels(RECT{0, 0, dialog->cx, dialog->cy}, baseX, baseY);
  return QSize(int(r.right), int(r.bottom));
}

void White(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
  // Without this a child widget would not paint its own background, and the white would not show.
  widget->setAutoFillBackground(true);
}

QFrame* Line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// The widgets around a page: its slot and its holder.
void MakeSlot(Sheet* sheet, Page* page) {
  // Made without a parent; adding it to the slot's layout gives it one. Its size is fixed to the
  // template's, since the page's window is put at its corner later and is not stretched.
  auto* holder = new QWidget;
  holder->setFixedSize(TemplateSize(page->dialogTemplate));
  page->holder = holder;
  auto* slot = new QWidget;
  page->slot = slot;
  if (sheet->kind == UiSheetKind::Properties) {
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(holder, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    return;
  }
  // An exterior page is all white, with the watermark at the left and the page beside it.
  if (page->info.exterior) {
    White(slot);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* watermark = new QLabel(slot);
    watermark->setObjectName(QStringLiteral("watermark"));
    watermark->setPixmap(sheet->watermark);
    watermark->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(watermark, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(10, 10, 10, 10);
    column->addWidget(holder, 0, Qt::AlignLeft | Qt::AlignTop);
    column->addStretch(1);
    layout->addLayout(column, 1);
    return;
  }
  // An interior page has a white band with title, subtitle and picture, then a line, then the
  // page.
  auto* layout = new QVBoxLayout(slot);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* band = new QWidget(slot);
  band->setObjectName(QStringLiteral("header"));
  White(band);
  auto* bandLayout = new QHBoxLayout(band);
  bandLayout->setContentsMargins(22, 8, 8, 8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  auto* title = new QLabel(ToQString(page->info.headerTitle), band);
  title->setObjectName(QStringLiteral("headerTitle"));
  title->setFont(DialogFont(8, 700));
  auto* subtitle = new QLabel(ToQString(page->info.headerSubtitle), band);
  subtitle->setObjectName(QStringLiteral("headerSubtitle"));
  subtitle->setIndent(15);
  subtitle->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(subtitle);
  texts->addStretch(1);
  bandLayout->addLayout(texts, 1);
  auto* picture = new QLabel(band);
  picture->setObjectName(QStringLiteral("headerBitmap"));
  picture->setPixmap(sheet->header);
  bandLayout->addWidget(picture, 0, Qt::AlignRight | Qt::AlignVCenter);
  // The 16 is the band's upper and lower margin of 8 each. A picture 49 pixels high gives 65;
  // without a picture 0 + 16 is below the minimum, so the band gets 58.
  band->setMinimumHeight(std::max(58, sheet->header.height() + 16));
  layout->addWidget(band);
  layout->addWidget(Line(slot));
  auto* column = new QVBoxLayout;
  column->setContentsMargins(21, 8, 21, 8);
  column->addWidget(holder, 0, Qt::AlignLeft | Qt::AlignTop);
  column->addStretch(1);
  layout->addLayout(column, 1);
}

void AddButton(Sheet* sheet, QHBoxLayout* row, int id, const char16_t* text) {
  auto* widget = new QPushButton(ToQString(text), sheet->window);
  widget->setObjectName(QString::number(id));
  // Buttons in a QDialog are auto-default unless told otherwise, and the focused one would then
  // take Enter from the button that ShowButtons chose.
  widget->setAutoDefault(false);
  row->addWidget(widget);
  sheet->buttons[id] = Button{widget, false, true};
  Sheet* target = sheet;
  // The window is the connection's context, so the handler goes with it and cannot run on a freed
  // record.
  QObject::connect(widget, &QPushButton::clicked, sheet->window, [target, id] { Command(target, id); });
}

}  // namespace

HWND UiCreateSheet(HWND owner, UiSheetKind kind, const std::u16string& caption, HBITMAP watermark, HBITMAP header,
                   UiSheetEvents* events) {
  QWidget* ownerWidget = nullptr;
  // A stale owner fails before anything is made; a null owner is allowed.
  if (owner && !(ownerWidget = WidgetOf(owner))) return nullptr;
  auto* sheet = new Sheet;
  sheet->kind = kind;
  sheet->events = events;
  sheet->watermark = PictureOf(watermark);
  sheet->header = PictureOf(header);
  sheet->window = new SheetDialog(ownerWidget, sheet);
  sheet->window->setWindowTitle(ToQString(caption));
  sheet->window->setFont(DialogFont(8));
  auto* layout = new QVBoxLayout(sheet->window);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (kind == UiSheetKind::Properties) {
    sheet->tabs = new QTabWidget(sheet->window);
    layout->addWidget(sheet->tabs);
    AddButton(sheet, buttons, IDOK, u"OK");
    AddButton(sheet, buttons, IDCANCEL, u"Cancel");
    AddButton(sheet, buttons, ID_APPLY_NOW, u"&Apply");
    // Nothing has changed yet. Only the record is set here; ShowButtons below passes it to the
    // widget.
    sheet->buttons[ID_APPLY_NOW].enabled = false;
    layout->addLayout(buttons);
  } else {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sheet->stack = new QStackedWidget(sheet->window);
    layout->addWidget(sheet->stack, 1);
    layout->addWidget(Line(sheet->window));
    buttons->setContentsMargins(11, 11, 11, 11);
    AddButton(sheet, buttons, ID_WIZBACK, u"< &Back");
    AddButton(sheet, buttons, ID_WIZNEXT, u"&Next >");
    AddButton(sheet, buttons, ID_WIZFINISH, u"Finish");
    buttons->addSpacing(8);
    AddButton(sheet, buttons, IDCANCEL, u"Cancel");
    layout->addLayout(buttons);
  }
  ShowButtons(sheet);
  sheet->handle = HandleForWidget(sheet->window);
  Sheets()[sheet->handle] = sheet;
  const HWND handle = sheet->handle;
  // The signal comes late in the window's destruction, after its child widgets are gone, so the
  // record outlives everything that points to it. The handle is captured by value because the
  // table needs it for the erase.
  QObject::connect(sheet->window, &QObject::destroyed, [handle, sheet] {
    Sheets().erase(handle);
    delete sheet;
  });
  if (sheet->tabs) {
    QObject::connect(sheet->tabs, &QTabWidget::currentChanged, sheet->window, [sheet](int index) {
      // Qt has already switched when this runs. With page 0 current and a click on tab 2, index is
      // 2: the tabs go back to 0 quietly, the owner hears 2, and the page changes if the owner
      // calls UiSheetSetCurrentPage with it.
      if (sheet->quietTabs || index == sheet->current) return;
      // The owner decides: the sheet stays on its page until it is told.
      sheet->quietTabs = true;
      sheet->tabs->setCurrentIndex(sheet->current);
      sheet->quietTabs = false;
      // Comes last, because the owner may destroy the sheet here.
      if (sheet->events) sheet->events->OnSheetTabChosen(sheet->handle, index);
    });
  }
  return handle;
}

int UiSheetInsertPage(HWND handle, int before, const UiSheetPageInfo& entry) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return -1;
  // The template is looked up before the sheet is touched, so a missing one leaves the sheet as it
  // was.
  HRSRC found = FindResourceW(entry.module, MAKEINTRESOURCEW(entry.templateId), RT_DIALOG);
  if (!found) return -1;
  Page page;
  page.info = entry;
  page.dialogTemplate = static_cast<const UiDialogTemplate*>(LockResource(LoadResource(entry.module, found)));
  MakeSlot(sheet, &page);
  const int count = int(sheet->pages.size());
  // With three pages, -1 or 7 appends at 3, while 1 puts the page before the present second one.
  const int at = before < 0 || before > count ? count : before;
  // A tab widget selects its first tab by itself and signals it; that is not a person's choice.
  sheet->quietTabs = true;
  if (sheet->tabs) {
    const std::u16string title =
        entry.title.empty() && page.dialogTemplate->caption ? page.dialogTemplate->caption : entry.title;
    sheet->tabs->insertTab(at, page.slot, ToQString(title));
  } else {
    sheet->stack->insertWidget(at, page.slot);
  }
  // Keeps the shown page: with page 2 current, an insertion at 1 makes it 3. With no current page,
  // -1 stays -1, as `at` is never negative.
  if (sheet->current >= at) ++sheet->current;
  if (sheet->tabs && sheet->current >= 0) sheet->tabs->setCurrentIndex(sheet->current);
  if (sheet->stack && sheet->current >= 0) sheet->stack->setCurrentIndex(sheet->current);
  sheet->quietTabs = false;
  sheet->pages.insert(sheet->pages.begin() + at, page);
  // A visible sheet grows for a larger page but does not shrink. A sheet not yet shown is sized
  // when it is run or opened.
  if (sheet->window->isVisible()) sheet->window->resize(sheet->window->size().expandedTo(sheet->window->sizeHint()));
  return at;
}

BOOL UiSheetRemovePage(HWND handle, int index) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return FALSE;
  if (index < 0 || index >= int(sheet->pages.size())) return Fail(ERROR_INVALID_PARAMETER);
  sheet->quietTabs = true;
  QWidget* slot = sheet->pages[size_t(index)].slot;
  if (sheet->tabs) sheet->tabs->removeTab(index);
  else sheet->stack->removeWidget(slot);
  // Neither removeTab nor removeWidget deletes the slot, so it is done here; the holder and the
  // page's window go with it.
  delete slot;
  sheet->pages.erase(sheet->pages.begin() + index);
  // Removing the current page leaves none, and the owner has to choose the next one. Removing an
  // earlier page moves the index down: with 3 current, removing 1 gives 2.
  if (sheet->current == index) sheet->current = -1;
  else if (sheet->current > index) --sheet->current;
  if (sheet->tabs && sheet->current >= 0) sheet->tabs->setCurrentIndex(sheet->current);
  if (sheet->stack && sheet->current >= 0) sheet->stack->setCurrentIndex(sheet->current);
  sheet->quietTabs = false;
  return TRUE;
}

int UiSheetPageCount(HWND handle) {
  Sheet* sheet = SheetOf(handle);
  return sheet ? int(sheet->pages.size()) : 0;
}

HWND UiSheetCreatePageWindow(HWND handle, int index, DialogNotifyProc notify, void* context) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return nullptr;
  if (index < 0 || index >= int(sheet->pages.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Page& page = sheet->pages[size_t(index)];
  // A window that still exists is returned as it is; the notify and context of the later call are
  // then ignored.
  if (page.window && IsWindow(page.window)) return page.window;
  const HWND holder = HandleForWidget(page.holder);
  page.window = UiCreateDialogFromTemplate(page.dialogTemplate, page.info.module, holder, notify, context);
  // The record keeps a null window, so a later call tries again.
  if (!page.window) return nullptr;
  QWidget* pageWidget = WidgetOf(page.window);
  pageWidget->move(0, 0);
  pageWidget->show();
  return page.window;
}

// Null also for a page whose window was not made yet; only a bad sheet handle sets the last error
// here.
HWND UiSheetPageWindow(HWND handle, int index) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet || index < 0 || index >= int(sheet->pages.size())) return nullptr;
  const HWND window = sheet->pages[size_t(index)].window;
  return window && IsWindow(window) ? window : nullptr;
}

BOOL UiSheetSetCurrentPage(HWND handle, int index) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return FALSE;
  if (index < 0 || index >= int(sheet->pages.size())) return Fail(ERROR_INVALID_PARAMETER);
  // Set without asking the owner, as the call is the owner's own decision; quietTabs keeps the
  // switch from coming back as a tab click.
  sheet->current = index;
  sheet->quietTabs = true;
  if (sheet->tabs) sheet->tabs->setCurrentIndex(index);
  else sheet->stack->setCurrentIndex(index);
  sheet->quietTabs = false;
  const QString shown = sheet->window->windowTitle();
  // With an empty caption, a page titled "Welcome" sets the caption and pageTitle. On the next
  // page the caption still equals pageTitle and is replaced. Had the owner set "Setup" in between,
  // the two would differ and "Setup" would stay.
  if (sheet->kind == UiSheetKind::Wizard && (shown.isEmpty() || shown == sheet->pageTitle)) {
    const Page& page = sheet->pages[size_t(index)];
    sheet->pageTitle = ToQString(page.info.title.empty() && page.dialogTemplate->caption
                                     ? std::u16string(page.dialogTemplate->caption)
                                     : page.info.title);
    sheet->window->setWindowTitle(sheet->pageTitle);
  }
  return TRUE;
}

int UiSheetCurrentPage(HWND handle) {
  Sheet* sheet = SheetOf(handle);
  return sheet ? sheet->current : -1;
}

BOOL UiSheetSetWizardButtons(HWND handle, DWORD flags) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return FALSE;
  if (sheet->kind != UiSheetKind::Wizard) return Fail(ERROR_INVALID_PARAMETER);
  // The flags replace the former set and overwrite what UiSheetEnableButton said of these three
  // buttons; `hidden` is kept. PSWIZB_BACK alone gives a disabled Next and no Finish.
  sheet->wizardFlags = flags;
  sheet->buttons[ID_WIZBACK].enabled = (flags & PSWIZB_BACK) != 0;
  sheet->buttons[ID_WIZNEXT].enabled = (flags & PSWIZB_NEXT) != 0;
  sheet->buttons[ID_WIZFINISH].enabled = (flags & PSWIZB_FINISH) != 0;
  ShowButtons(sheet);
  return TRUE;
}

namespace {

// A button of the sheet's kind; null with the error for a stale sheet or
// a button the kind lacks.
Button* ButtonOf(HWND handle, int id, Sheet** sheet) {
  *sheet = SheetOf(handle);
  if (!*sheet) return nullptr;
  const auto it = (*sheet)->buttons.find(id);
  if (it == (*sheet)->buttons.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Points into a map whose entries are not removed, so it is good until the sheet is destroyed.
  return &it->second;
}

}  // namespace

BOOL UiSheetSetButtonText(HWND handle, int id, const std::u16string& text) {
  Sheet* sheet = nullptr;
  Button* button = ButtonOf(handle, id, &sheet);
  if (!button) return FALSE;
  button->widget->setText(ToQString(text));
  return TRUE;
}

BOOL UiSheetShowButton(HWND handle, int id, BOOL shown) {
  Sheet* sheet = nullptr;
  Button* button = ButtonOf(handle, id, &sheet);
  if (!button) return FALSE;
  // Showing lifts just the owner's own hiding: Finish still does not appear while the wizard flags
  // ask for Next.
  button->hidden = !shown;
  ShowButtons(sheet);
  return TRUE;
}

BOOL UiSheetEnableButton(HWND handle, int id, BOOL enabled) {
  Sheet* sheet = nullptr;
  Button* button = ButtonOf(handle, id, &sheet);
  if (!button) return FALSE;
  button->enabled = enabled != FALSE;
  ShowButtons(sheet);
  return TRUE;
}

// Each out pointer may be null. `shown` and `enabled` are told separately, so a hidden button can
// be reported as enabled. The text keeps its mnemonic mark, as in "&Apply".
BOOL UiSheetButtonState(HWND handle, int id, BOOL* shown, BOOL* enabled, std::u16string* text) {
  Sheet* sheet = nullptr;
  const Button* button = ButtonOf(handle, id, &sheet);
  if (!button) return FALSE;
  if (shown) *shown = IsShown(sheet, id);
  if (enabled) *enabled = button->enabled;
  if (text) *text = FromQString(button->widget->text());
  return TRUE;
}

INT_PTR UiSheetRunModal(HWND handle) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return -1;
  // A run that ends without UiSheetEnd answers 0, not the result of an earlier run.
  sheet->result = 0;
  sheet->window->adjustSize();
  sheet->window->setModal(true);
  // Blocks in an event loop of its own until the dialog is done; the owner's events arrive during
  // this call.
  sheet->window->exec();
  // The events may have destroyed the sheet meanwhile.
  Sheet* after = SheetOf(handle);
  return after ? after->result : -1;
}

BOOL UiSheetEnd(HWND handle, INT_PTR result) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return FALSE;
  // Stored apart from the dialog's own result, because done() takes an int and an INT_PTR may be
  // wider.
  sheet->result = result;
  // Hides the window and ends the loop of UiSheetRunModal, but does not destroy the sheet: its
  // pages and state can still be read.
  sheet->window->done(int(result));
  return TRUE;
}

bool UiSheetButtonEnabled(HWND handle, int id) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet) return false;
  const auto it = sheet->buttons.find(id);
  return it != sheet->buttons.end() && IsShown(sheet, id) && it->second.enabled;
}

// Takes the same way as a click. True says that the button could be pressed, not that the owner
// did anything.
bool UiPressSheetButton(HWND handle, int id) {
  Sheet* sheet = SheetOf(handle);
  if (!sheet || !UiSheetButtonEnabled(handle, id)) return false;
  Command(sheet, id);
  return true;
}

// ---- The console host's sheets ----------------------------------------------------------

namespace {

class HostSheet;
// From a page's window to its sheet, since a page that reports a change knows just its own handle.
std::map<HWND, HostSheet*>& PageSheets() {
  static auto* pages = new std::map<HWND, HostSheet*>;
  return *pages;
}

void PageNotify(HWND page, int controlId, WORD code, void* context) {
  auto* events = static_cast<PropertyPageEvents*>(context);
  if (events) events->OnCommand(page, controlId, code);
}

// A sheet that every page of is made at once and that OK and Apply apply
// in order; it deletes itself when it closes.
class HostSheet final : public UiSheetEvents {
 public:
  HostSheet(std::vector<PropertyPageSpec> pages, std::function<void(int)> closed)
      : entries_(std::move(pages)), closed_(std::move(closed)) {}

  // Makes the sheet and all page windows, then initializes the pages, then shows the sheet. False
  // leaves the object to the caller; after true it belongs to itself.
  bool Open(HWND owner, const std::u16string& caption) {
    handle_ = UiCreateSheet(owner, UiSheetKind::Properties, caption, nullptr, nullptr, this);
    if (!handle_) return false;
    for (const PropertyPageSpec& entry : entries_) {
      UiSheetPageInfo page;
      page.module = entry.module;
      page.templateId = entry.templateId;
      page.title = entry.title;
      // Pages are appended, so a page has the same index in the sheet, in entries_ and in
      // windows_; ApplyAll counts on this.
      const int index = UiSheetInsertPage(handle_, -1, page);
      windows_.push_back(UiSheetCreatePageWindow(handle_, index, PageNotify, entry.events));
      PageSheets()[windows_.back()] = this;
    }
    // A second pass, so that every page window exists and is in PageSheets before a page is
    // initialized; a page may already report a change from here.
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].events->OnInitPage(windows_[i]);
    if (!windows_.empty()) UiSheetSetCurrentPage(handle_, 0);
    auto* window = static_cast<QDialog*>(WidgetOf(handle_));
    // Modeless: show() returns at once, and the end is told through closed_.
    window->setModal(false);
    window->adjustSize();
    window->show();
    return true;
  }
  HWND Handle() const { return handle_; }
  void Changed() { UiSheetEnableButton(handle_, ID_APPLY_NOW, TRUE); }

  void OnSheetCommand(HWND, int command) override {
    if (command == ID_APPLY_NOW) {
      ApplyAll();
    } else if (command == IDOK) {
      // Finish deletes this object, so no member may be used after it.
      if (ApplyAll()) Finish(IDOK);
    } else if (command == IDCANCEL) {
      Finish(IDCANCEL);
    }
  }
  // Agrees to every tab chosen; the sheet itself has gone back to the old page and waits for this
  // call.
  void OnSheetTabChosen(HWND, int index) override { UiSheetSetCurrentPage(handle_, index); }
  void OnSheetShown(HWND) override {}

 private:
  // Every page applies in order; false at the first that refuses, which
  // becomes the current page.
  bool ApplyAll() {
    // Pages before the one that refuses stay applied. If the second of three refuses, the first
    // has stored its values, the third is not asked, the second is shown and the sheet stays open.
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].events->OnApply(windows_[i])) {
        UiSheetSetCurrentPage(handle_, int(i));
        return false;
      }
    }
    UiSheetEnableButton(handle_, ID_APPLY_NOW, FALSE);
    return true;
  }

  // The order matters: pages are detached first, then the caller and the pages are told, and the
  // object goes last.
  void Finish(int result) {
    if (result == IDCANCEL) {
      for (size_t i = 0; i < entries_.size(); ++i) entries_[i].events->OnCancel(windows_[i]);
    }
    // From here on UiPropertyPageChanged finds no sheet for these pages and does nothing.
    for (HWND window : windows_) PageSheets().erase(window);
    // The window outlives this object until its deferred deletion; without this a late command
    // would reach a deleted owner.
    if (Sheet* sheet = SheetOf(handle_)) sheet->events = nullptr;
    if (closed_) closed_(result);
    // The last use of the pages' event objects, after closed_ has been told.
    for (PropertyPageSpec& entry : entries_) entry.events->OnPageGone();
    // Looked up again, because the calls above may have destroyed the window.
    if (QWidget* window = WidgetOf(handle_)) {
      window->hide();
      // This may run inside the click signal of one of the window's buttons, so the window must
      // not be deleted on the spot.
      window->deleteLater();
    }
    delete this;
  }

  std::vector<PropertyPageSpec> entries_;
  std::vector<HWND> windows_;
  std::function<void(int)> closed_;
  HWND handle_ = nullptr;
};

}  // namespace

HWND UiCreatePropertySheet(HWND owner, const std::u16string& caption, const std::vector<PropertyPageSpec>& pages,
                           std::function<void(int result)> closed) {
  if (owner && !WidgetOf(owner)) return nullptr;
  // All pages are checked before anything is made, so a bad one leaves no half-built sheet. A
  // missing template keeps the lookup's error; missing events give ERROR_INVALID_PARAMETER.
  for (const PropertyPageSpec& entry : pages) {
    HRSRC found = FindResourceW(entry.module, MAKEINTRESOURCEW(entry.templateId), RT_DIALOG);
    if (!found || !entry.events) {
      if (found) SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  auto* sheet = new HostSheet(pages, std::move(closed));
  if (!sheet->Open(owner, caption)) {
    // A sheet that did not open still belongs to this function, and `closed` is not called for it.
    delete sheet;
    return nullptr;
  }
  return sheet->Handle();
}

// A handle that belongs to no open sheet is ignored, so a page may call this while its sheet is
// closing.
void UiPropertyPageChanged(HWND page) {
  const auto it = PageSheets().find(page);
  if (it != PageSheets().end()) it->second->Changed();
}
