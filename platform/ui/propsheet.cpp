// The console host's property sheets.
#include "platform/ui/propsheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/internal.h"

using namespace ui_internal;

namespace {

struct Page {
  PropertyPageSpec spec;
  HWND dialog = nullptr;
};

struct Sheet {
  QDialog* window = nullptr;
  HWND handle = nullptr;
  QTabWidget* tabs = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* apply = nullptr;
  std::vector<Page> pages;
  std::function<void(int)> closed;
  bool done = false;
};

std::map<HWND, Sheet*>& Sheets() {
  static auto* sheets = new std::map<HWND, Sheet*>;
  return *sheets;
}
std::map<HWND, Sheet*>& PageSheets() {
  static auto* pages = new std::map<HWND, Sheet*>;
  return *pages;
}

void PageNotify(HWND page, int controlId, WORD code, void* context) {
  auto* events = static_cast<PropertyPageEvents*>(context);
  if (events) events->OnCommand(page, controlId, code);
}

void Finish(Sheet* sheet, int result) {
  if (sheet->done) return;
  sheet->done = true;
  if (result == IDCANCEL) {
    for (Page& page : sheet->pages) page.spec.events->OnCancel(page.dialog);
  }
  Sheets().erase(sheet->handle);
  for (Page& page : sheet->pages) PageSheets().erase(page.dialog);
  if (sheet->closed) sheet->closed(result);
  for (Page& page : sheet->pages) page.spec.events->OnPageGone();
  sheet->window->hide();
  sheet->window->deleteLater();
  delete sheet;
}

// Every page applies in order; false at the first that refuses, which
// becomes the current page.
bool ApplyAll(Sheet* sheet) {
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    if (!sheet->pages[i].spec.events->OnApply(sheet->pages[i].dialog)) {
      sheet->tabs->setCurrentIndex(int(i));
      return false;
    }
  }
  sheet->apply->setEnabled(false);
  return true;
}

}  // namespace

HWND UiCreatePropertySheet(HWND owner, const std::u16string& caption, const std::vector<PropertyPageSpec>& pages,
                           std::function<void(int result)> closed) {
  QWidget* ownerWidget = nullptr;
  if (owner && !(ownerWidget = WidgetOf(owner))) return nullptr;
  std::vector<const UiDialogTemplate*> templates;
  for (const PropertyPageSpec& spec : pages) {
    HRSRC found = FindResourceW(spec.module, MAKEINTRESOURCEW(spec.templateId), RT_DIALOG);
    if (!found || !spec.events) {
      if (found) SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    templates.push_back(static_cast<const UiDialogTemplate*>(LockResource(LoadResource(spec.module, found))));
  }
  auto* sheet = new Sheet;
  sheet->closed = std::move(closed);
  sheet->window = new QDialog(ownerWidget);
  sheet->window->setWindowTitle(ToQString(caption));
  sheet->window->setFont(DialogFont(8));
  sheet->window->setModal(false);
  auto* layout = new QVBoxLayout(sheet->window);
  sheet->tabs = new QTabWidget(sheet->window);
  layout->addWidget(sheet->tabs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  sheet->ok = new QPushButton(QStringLiteral("OK"), sheet->window);
  sheet->cancel = new QPushButton(QStringLiteral("Cancel"), sheet->window);
  sheet->apply = new QPushButton(QStringLiteral("&Apply"), sheet->window);
  sheet->ok->setDefault(true);
  sheet->apply->setEnabled(false);
  buttons->addWidget(sheet->ok);
  buttons->addWidget(sheet->cancel);
  buttons->addWidget(sheet->apply);
  layout->addLayout(buttons);
  sheet->handle = HandleForWidget(sheet->window);
  Sheets()[sheet->handle] = sheet;
  QSize largest;
  for (size_t i = 0; i < pages.size(); ++i) {
    auto* holder = new QWidget;
    const HWND holderHandle = HandleForWidget(holder);
    Page page{pages[i], nullptr};
    page.dialog = UiCreateDialogFromTemplate(templates[i], pages[i].module, holderHandle, PageNotify, pages[i].events);
    QWidget* pageWidget = WidgetOf(page.dialog);
    pageWidget->move(0, 0);
    pageWidget->show();
    largest = largest.expandedTo(pageWidget->size());
    holder->setMinimumSize(pageWidget->size());
    const std::u16string title = pages[i].title.empty() && templates[i]->caption ? templates[i]->caption : pages[i].title;
    sheet->tabs->addTab(holder, ToQString(title));
    PageSheets()[page.dialog] = sheet;
    sheet->pages.push_back(page);
  }
  for (Page& page : sheet->pages) page.spec.events->OnInitPage(page.dialog);
  const HWND handle = sheet->handle;
  QObject::connect(sheet->ok, &QPushButton::clicked, sheet->window, [handle] { UiPressSheetButton(handle, IDOK); });
  QObject::connect(sheet->cancel, &QPushButton::clicked, sheet->window,
                   [handle] { UiPressSheetButton(handle, IDCANCEL); });
  QObject::connect(sheet->apply, &QPushButton::clicked, sheet->window,
                   [handle] { UiPressSheetButton(handle, ID_APPLY_NOW); });
  QObject::connect(sheet->window, &QDialog::rejected, sheet->window, [handle] {
    const auto it = Sheets().find(handle);
    if (it != Sheets().end()) Finish(it->second, IDCANCEL);
  });
  sheet->window->adjustSize();
  sheet->window->show();
  return handle;
}

void UiPropertyPageChanged(HWND page) {
  const auto it = PageSheets().find(page);
  if (it != PageSheets().end()) it->second->apply->setEnabled(true);
}

bool UiSheetButtonEnabled(HWND sheetHandle, int button) {
  const auto it = Sheets().find(sheetHandle);
  if (it == Sheets().end()) return false;
  Sheet* sheet = it->second;
  return button == ID_APPLY_NOW ? sheet->apply->isEnabled() : button == IDOK || button == IDCANCEL;
}

bool UiPressSheetButton(HWND sheetHandle, int button) {
  const auto it = Sheets().find(sheetHandle);
  if (it == Sheets().end() || !UiSheetButtonEnabled(sheetHandle, button)) return false;
  Sheet* sheet = it->second;
  if (button == ID_APPLY_NOW) {
    ApplyAll(sheet);
  } else if (button == IDOK) {
    if (ApplyAll(sheet)) Finish(sheet, IDOK);
  } else {
    Finish(sheet, IDCANCEL);
  }
  return true;
}
