// The browser window of both browsers: a tree of the shell's levels that
// fills itself as it is opened.
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "platform/shell/internal.h"
#include "platform/ui/app.h"
#include "platform/ui/qtbridge.h"

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;

QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), qsizetype(text.size())); }
std::u16string U(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

class Browser;
QPointer<Browser> g_open;

class Browser final : public QDialog {
 public:
  Browser(QWidget* owner, const std::u16string& prompt, UINT flags) : QDialog(owner), flags_(flags) {
    setWindowTitle(flags & BIF_BROWSEFORCOMPUTER ? QStringLiteral("Browse for Computer")
                                                 : QStringLiteral("Browse for Folder"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(Q(prompt), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    layout->addWidget(tree_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    QObject::connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QObject::connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Fill(item); });
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { Judge(); });
    resize(360, 420);
    if (flags_ & BIF_BROWSEFORCOMPUTER) {
      auto* network = Add(nullptr, ShellEntry{u"Network", u"\\\\", ShellEntryKind::Network});
      Fill(network);
      network->setExpanded(true);
    } else {
      for (const ShellEntry& entry : ShellFolderEntries(u"")) Add(nullptr, entry);
    }
    Judge();
  }

  // Opens the tree down to `path` and selects it; false when it is not there.
  bool Select(const std::u16string& path) {
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
      const QString here = item->data(0, kPathRole).toString();
      const QString wanted = Q(path);
      if (here.compare(wanted, Qt::CaseInsensitive) == 0 ||
          (here.endsWith(QLatin1Char('\\')) && here.chopped(1).compare(wanted, Qt::CaseInsensitive) == 0)) {
        return item;
      }
      const bool network = here == QStringLiteral("\\\\");
      QString prefix = here;
      if (!prefix.endsWith(QLatin1Char('\\'))) prefix += QLatin1Char('\\');
      if (!network && !wanted.startsWith(prefix, Qt::CaseInsensitive)) return nullptr;
      Fill(item);
      for (int i = 0; i < item->childCount(); ++i) {
        if (QTreeWidgetItem* found = find(item->child(i))) {
          item->setExpanded(true);
          return found;
        }
      }
      return nullptr;
    };
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
      if (QTreeWidgetItem* found = find(tree_->topLevelItem(i))) {
        tree_->setCurrentItem(found);
        return true;
      }
    }
    return false;
  }

  bool Acceptable() const { return buttons_->button(QDialogButtonBox::Ok)->isEnabled(); }
  std::u16string Chosen() const {
    QTreeWidgetItem* item = tree_->currentItem();
    return item ? U(item->data(0, kPathRole).toString()) : std::u16string();
  }

 private:
  QTreeWidgetItem* Add(QTreeWidgetItem* parent, const ShellEntry& entry) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, Q(entry.name));
    item->setData(0, kPathRole, Q(entry.path));
    item->setData(0, kKindRole, int(entry.kind));
    const bool leaf = (flags_ & BIF_BROWSEFORCOMPUTER) && entry.kind == ShellEntryKind::Computer;
    item->setChildIndicatorPolicy(leaf ? QTreeWidgetItem::DontShowIndicator : QTreeWidgetItem::ShowIndicator);
    return item;
  }

  void Fill(QTreeWidgetItem* item) {
    if (item->data(0, kFilledRole).toBool()) return;
    item->setData(0, kFilledRole, true);
    const auto kind = ShellEntryKind(item->data(0, kKindRole).toInt());
    if ((flags_ & BIF_BROWSEFORCOMPUTER) && kind == ShellEntryKind::Computer) return;
    const std::vector<ShellEntry> entries = ShellFolderEntries(U(item->data(0, kPathRole).toString()));
    for (const ShellEntry& entry : entries) Add(item, entry);
    if (entries.empty()) item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  }

  void Judge() {
    QTreeWidgetItem* item = tree_->currentItem();
    bool ok = item != nullptr;
    if (item) {
      const auto kind = ShellEntryKind(item->data(0, kKindRole).toInt());
      if (flags_ & BIF_BROWSEFORCOMPUTER) ok = kind == ShellEntryKind::Computer;
      else if (flags_ & BIF_RETURNONLYFSDIRS) ok = kind == ShellEntryKind::Drive || kind == ShellEntryKind::Share ||
                                                   kind == ShellEntryKind::Folder;
    }
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(ok);
  }

  UINT flags_;
  QTreeWidget* tree_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace

namespace shell_internal {

BOOL RunBrowser(HWND owner, const std::u16string& prompt, std::u16string* path, const std::u16string& initial,
                UINT flags) {
  if (!UiApplicationStarted()) return FALSE;
  QWidget* ownerWidget = owner ? UiWidgetOfHandle(owner) : nullptr;
  if (owner && !ownerWidget) return FALSE;
  Browser browser(ownerWidget, prompt, flags);
  browser.setWindowModality(Qt::ApplicationModal);
  if (!initial.empty()) browser.Select(initial);
  g_open = &browser;
  const int result = browser.exec();
  g_open = nullptr;
  if (result != QDialog::Accepted || !browser.Acceptable()) return FALSE;
  *path = browser.Chosen();
  return TRUE;
}

}  // namespace shell_internal

HWND ShellOpenBrowser() {
  return g_open ? UiHandleOfWidget(g_open.data()) : nullptr;
}

bool ShellAnswerBrowser(const std::u16string& path) {
  if (!g_open) return false;
  if (path.empty()) {
    g_open->reject();
    return true;
  }
  if (!g_open->Select(path) || !g_open->Acceptable()) return false;
  g_open->accept();
  return true;
}
