// The list chooser and the file-name question.
#include "platform/ui/choosers.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/internal.h"

using namespace ui_internal;

namespace {

// Asks two modal questions with Qt dialogs built on the stack: a pick from a list and a file name.
// While exec() runs its nested event loop, the globals point at the open dialog, so code called
// from that loop can find it and answer through UiAnswerChoice or UiAnswerFileName. The asking
// function then clears the globals and reads the answer from the dialog, which still exists.
QPointer<QDialog> g_open;
QPointer<QListWidget> g_list;
QPointer<QFileDialog> g_files;

}  // namespace

BOOL UiChooseFromList(HWND owner, const std::u16string& caption, const std::u16string& prompt,
                      const std::vector<std::u16string>& items, int* chosen) {
  if (!chosen || items.empty() || !ApplicationStarted()) return FALSE;
  QWidget* ownerWidget = owner ? WidgetOf(owner) : nullptr;
  // An owner that was given but resolves to no widget fails the call; only a null owner opens a
  // dialog without one.
  if (owner && !ownerWidget) return FALSE;
  QDialog dialog(ownerWidget);
  dialog.setWindowTitle(ToQString(caption));
  dialog.setFont(DialogFont(8));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(ToQString(prompt), &dialog);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* list = new QListWidget(&dialog);
  for (const std::u16string& item : items) list->addItem(ToQString(item));
  // The first row is preselected, so OK pressed at once answers index 0.
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  dialog.resize(380, 300);
  g_open = &dialog;
  g_list = list;
  const int result = dialog.exec();
  g_open = nullptr;
  g_list = nullptr;
  if (result != QDialog::Accepted || list->currentRow() < 0) return FALSE;
  *chosen = list->currentRow();
  return TRUE;
}

BOOL UiAskFileName(HWND owner, bool save, const std::u16string& caption, const std::u16string& filter,
                   const std::u16string& initial, std::u16string* path) {
  if (!path || !ApplicationStarted()) return FALSE;
  QWidget* ownerWidget = owner ? WidgetOf(owner) : nullptr;
  if (owner && !ownerWidget) return FALSE;
  QFileDialog dialog(ownerWidget, ToQString(caption), QString(), ToQString(filter));
  // Qt's own dialog is used because UiAnswerFileName drives it through its widget methods.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!initial.empty()) dialog.selectFile(ToQString(initial));
  // The extension the filter names, for a name given without one.
  const QString text = ToQString(filter);
  const qsizetype star = text.indexOf(QStringLiteral("*."));
  // From "Console files (*.tcf)" the text after "*." is "tcf)", and cutting at ")" leaves "tcf".
  // With "(*.tcf *.xml)" the cut at the space keeps the first extension, again "tcf".
  if (star >= 0) dialog.setDefaultSuffix(text.mid(star + 2).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 0, 0));
  g_open = &dialog;
  g_files = &dialog;
  const int result = dialog.exec();
  g_open = nullptr;
  g_files = nullptr;
  if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
  *path = FromQString(dialog.selectedFiles().first());
  return TRUE;
}

HWND UiOpenQuestion() { return g_open ? HandleForWidget(g_open.data()) : nullptr; }

bool UiAnswerChoice(int index) {
  if (!g_open || !g_list) return false;
  if (index < 0) {
    g_open->reject();
    return true;
  }
  // An index past the end leaves the question open.
  if (index >= g_list->count()) return false;
  g_list->setCurrentRow(index);
  g_open->accept();
  return true;
}

bool UiAnswerFileName(const std::u16string& path) {
  if (!g_files) return false;
  if (path.empty()) {
    g_files->reject();
    return true;
  }
  // accept() is protected in QFileDialog, so the call after this one goes by name through the
  // meta-object.
  g_files->selectFile(ToQString(path));
  // As the person's OK does; the dialog checks the name as it checks a typed one.
  QMetaObject::invokeMethod(g_files.data(), "accept", Qt::DirectConnection);
  return true;
}
