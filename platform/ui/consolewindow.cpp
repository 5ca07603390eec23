// The console host's window on Qt Widgets.
#include "platform/ui/consolewindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <set>

#include "platform/ui/app.h"
#include "platform/ui/internal.h"

using namespace ui_internal;

namespace {

// Shows a scope tree on the left and, on the right, a stack holding either a result list with
// filter edits or a pane for a hosted widget. The host drives the window with its own nonzero ids;
// maps turn an id into a tree item, and the item carries its id back in a data role. What the
// person does goes the other way, as calls on ConsoleWindowEvents. The trees signal item changes
// made by code as well as typed ones, so Quiet and the recorded edit decide which of them the host
// hears about.
constexpr int kIdRole = Qt::UserRole;
constexpr char kDragFormat[] = "application/x-tarnhold-console-item";

// Answers 0 for a null item. InsertScope and InsertRow refuse 0 as an id, so it can stand for "no
// item" in every event.
UINT_PTR IdOf(const QTreeWidgetItem* item) { return item ? UINT_PTR(item->data(0, kIdRole).toULongLong()) : 0; }

class MainWindow;

// The trees of both panes: they drag their items as (pane, id); only the
// scope tree takes drops, and tells them to the host rather than moving
// anything itself.
class PaneTree final : public QTreeWidget {
 public:
  PaneTree(ConsolePane pane, ConsoleWindowEvents* events, QWidget* parent)
      : QTreeWidget(parent), pane_(pane), events_(events) {}

 protected:
  QStringList mimeTypes() const override { return {QString::fromLatin1(kDragFormat)}; }
  // The payload is "pane:id" in decimal, with 0 for the scope pane and 1 for the result pane: row
  // 42 of the result list travels as "1:42". Only the first of the dragged items is sent.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    if (items.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    const QString text = QStringLiteral("%1:%2").arg(pane_ == ConsolePane::Scope ? 0 : 1).arg(IdOf(items.first()));
    data->setData(QString::fromLatin1(kDragFormat), text.toLatin1());
    return data;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (pane_ == ConsolePane::Scope && event->mimeData()->hasFormat(QString::fromLatin1(kDragFormat))) {
      event->acceptProposedAction();
    } else {
      event->ignore();
    }
  }
  // The format was checked when the drag entered; here only the place matters, so empty space
  // below the items refuses the drop.
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (pane_ == ConsolePane::Scope && itemAt(event->position().toPoint())) event->acceptProposedAction();
    else event->ignore();
  }
  void dropEvent(QDropEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    const QList<QByteArray> parts = event->mimeData()->data(QString::fromLatin1(kDragFormat)).split(':');
    // Data without the console's format comes back empty and splits into a single part, so the
    // size check turns it away too.
    if (pane_ != ConsolePane::Scope || !target || parts.size() != 2) {
      event->ignore();
      return;
    }
    const ConsolePane from = parts[0] == "0" ? ConsolePane::Scope : ConsolePane::Result;
    const UINT_PTR id = UINT_PTR(parts[1].toULongLong());
    // A plain drop means move, one with Ctrl held means copy. That goes to the host only: Qt is
    // told CopyAction in both cases, because an item view removes the dragged rows from its own
    // tree when a drag ends as a move.
    const bool move = !(event->modifiers() & Qt::ControlModifier);
    // The host moves or copies; the tree itself changes nothing.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    events_->OnDrop(from, id, move, IdOf(target));
  }

 private:
  ConsolePane pane_;
  // Borrowed, not owned: the host's events object must outlive the tree.
  ConsoleWindowEvents* events_;
};

// Closing asks the host first, and a refusal keeps the window open. An accepted close hides the
// window; the object itself lives until QtConsoleWindow deletes it.
class MainWindow final : public QMainWindow {
 public:
  explicit MainWindow(ConsoleWindowEvents* events) : events_(events) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (events_->OnCloseRequested()) event->accept();
    else event->ignore();
  }

 private:
  ConsoleWindowEvents* events_;
};

// QObject is a base so that this object can be the context of its lambda connections and the event
// filter of both trees.
class QtConsoleWindow final : public ConsoleWindow, public QObject {
 public:
  explicit QtConsoleWindow(ConsoleWindowEvents* events) : events_(events) {
    window_ = new MainWindow(events);
    window_->setFont(DialogFont(8));
    window_->resize(900, 560);
    auto* splitter = new QSplitter(Qt::Horizontal, window_);
    scope_ = new PaneTree(ConsolePane::Scope, events, splitter);
    scope_->setHeaderHidden(true);
    scope_->setColumnCount(1);
    scope_->setContextMenuPolicy(Qt::CustomContextMenu);
    scope_->setDragEnabled(true);
    scope_->setAcceptDrops(true);
    scope_->setDropIndicatorShown(true);
    scope_->setDragDropMode(QAbstractItemView::DragDrop);
    scope_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    scope_->installEventFilter(this);

    stack_ = new QStackedWidget(splitter);
    listPage_ = new QWidget(stack_);
    auto* listLayout = new QVBoxLayout(listPage_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    result_ = new PaneTree(ConsolePane::Result, events, listPage_);
    result_->setRootIsDecorated(false);
    result_->setUniformRowHeights(true);
    result_->setAllColumnsShowFocus(true);
    // Sorting lets a click on the header reorder the rows, so a row's position says nothing about
    // when it was inserted; rows are found by id.
    result_->setSortingEnabled(true);
    result_->setContextMenuPolicy(Qt::CustomContextMenu);
    result_->setDragEnabled(true);
    result_->setDragDropMode(QAbstractItemView::DragOnly);
    result_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    result_->setColumnCount(1);
    result_->setHeaderLabels({QString()});
    result_->installEventFilter(this);
    // The bar has no layout of its own. PlaceFilters positions each edit by hand over its column.
    filterBar_ = new QWidget(listPage_);
    filterBar_->hide();
    listLayout->addWidget(filterBar_);
    listLayout->addWidget(result_);
    stack_->addWidget(listPage_);
    splitter->addWidget(scope_);
    splitter->addWidget(stack_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    splitter->setSizes({240, 660});
    window_->setCentralWidget(splitter);

    fileMenu_ = window_->menuBar()->addMenu(QStringLiteral("&File"));
    actionMenu_ = window_->menuBar()->addMenu(QStringLiteral("&Action"));
    RestoreStatusOnHide(fileMenu_);
    RestoreStatusOnHide(actionMenu_);
    // The menu is rebuilt each time it opens, so it fits the item in use at that moment. The
    // result list counts only when it has both the focus and a current item; otherwise the menu is
    // for the scope tree's current item.
    QObject::connect(actionMenu_, &QMenu::aboutToShow, this, [this] {
      actionMenu_->clear();
      const bool scopeFocused = !result_->hasFocus() || !result_->currentItem();
      const ConsolePane pane = scopeFocused ? ConsolePane::Scope : ConsolePane::Result;
      const UINT_PTR item = scopeFocused ? IdOf(scope_->currentItem()) : IdOf(result_->currentItem());
      Fill(actionMenu_, events_->OnContextMenu(pane, item));
    });

    for (QLabel*& label : status_) {
      label = new QLabel(window_);
      label->setFrameShape(QFrame::StyledPanel);
      label->setFrameShadow(QFrame::Sunken);
      label->setMinimumWidth(120);
    }
    // The left pane has the stretch and takes the spare width; the other two stay at the right.
    window_->statusBar()->addWidget(status_[0], 1);
    window_->statusBar()->addPermanentWidget(status_[1]);
    window_->statusBar()->addPermanentWidget(status_[2]);
    window_->statusBar()->setSizeGripEnabled(false);

    // The signal also comes with a null item when the tree loses its current one; the host is not
    // told of that.
    QObject::connect(scope_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
      if (item) events_->OnScopeSelected(IdOf(item));
    });
    QObject::connect(scope_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
      const UINT_PTR id = IdOf(item);
      ShowImage(item, true);
      // insert().second is true only the first time an id is expanded, so the host can fill in
      // children on demand, once. Deleting the item or clearing the tree forgets the id, and a new
      // item with the same id is reported again.
      if (expandedOnce_.insert(id).second) events_->OnScopeExpanding(id);
    });
    QObject::connect(scope_, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { ShowImage(item, false); });
    QObject::connect(result_, &QTreeWidget::itemSelectionChanged, this, [this] {
      const QList<QTreeWidgetItem*> selected = result_->selectedItems();
      events_->OnResultSelected(selected.isEmpty() ? 0 : IdOf(selected.first()));
    });
    QObject::connect(result_, &QTreeWidget::itemActivated, this,
                     [this](QTreeWidgetItem* item) { events_->OnResultActivated(IdOf(item)); });
    // A right click makes the item current before the menu is asked for, so the host has heard of
    // the selection by then. On empty space the current item stays and the menu is requested for
    // id 0.
    QObject::connect(scope_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      QTreeWidgetItem* item = scope_->itemAt(at);
      if (item) scope_->setCurrentItem(item);
      Popup(ConsolePane::Scope, IdOf(item), scope_->viewport()->mapToGlobal(at));
    });
    QObject::connect(result_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
      QTreeWidgetItem* item = result_->itemAt(at);
      Popup(ConsolePane::Result, IdOf(item), result_->viewport()->mapToGlobal(at));
    });
    // This signal comes for changed icons, flags and data too, not just finished edits;
    // EditChanged sorts them out.
    QObject::connect(scope_, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem* item, int column) { EditChanged(ConsolePane::Scope, item, column); });
    QObject::connect(result_, &QTreeWidget::itemChanged, this,
                     [this](QTreeWidgetItem* item, int column) { EditChanged(ConsolePane::Result, item, column); });
    QHeaderView* header = result_->header();
    // Resizing, moving or scrolling columns shifts them under the filter edits, so each of these
    // signals lays the edits out again.
    QObject::connect(header, &QHeaderView::sectionResized, this, [this] { PlaceFilters(); });
    QObject::connect(header, &QHeaderView::sectionMoved, this, [this] { PlaceFilters(); });
    QObject::connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceFilters(); });
    QObject::connect(result_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceFilters(); });
    handle_ = HandleForWidget(window_);
  }

  // The trees, menus and labels are Qt children of the window, so this one delete frees them. The
  // members their connections use are still alive while the destructor's body runs.
  ~QtConsoleWindow() override { delete window_; }

  HWND Handle() const override { return handle_; }
  void SetTitle(const std::u16string& title) override { window_->setWindowTitle(ToQString(title)); }

  void SetFileMenu(const std::vector<ConsoleMenuItem>& items) override {
    fileMenu_->clear();
    Fill(fileMenu_, items);
  }

  // Only stores the icon. Items pick it up when their own image is next set, so register an image
  // before inserting the items that use it.
  void SetImage(int index, HICON icon) override { images_[index] = IconOf(icon); }

  // Parent 0 makes a top-level item. An id of 0, an id already present or an unknown parent is
  // ignored without a report.
  void InsertScope(UINT_PTR id, UINT_PTR parent, const std::u16string& text, int image, int openImage,
                   bool hasChildren) override {
    if (!id || scopeItems_.count(id)) return;
    QTreeWidgetItem* above = parent ? Lookup(scopeItems_, parent) : nullptr;
    if (parent && !above) return;
    QTreeWidgetItem* item = above ? new QTreeWidgetItem(above) : new QTreeWidgetItem(scope_);
    item->setData(0, kIdRole, QVariant(qulonglong(id)));
    item->setFlags(item->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    scopeItems_[id] = item;
    Quiet([&] { SetScopeFields(item, text, image, openImage, hasChildren); });
  }

  void UpdateScope(UINT_PTR id, const std::u16string& text, int image, int openImage, bool hasChildren) override {
    if (QTreeWidgetItem* item = Lookup(scopeItems_, id)) {
      Quiet([&] { SetScopeFields(item, text, image, openImage, hasChildren); });
    }
  }

  // The subtree's ids leave the maps first, since Forget reads them from the items. Deleting the
  // item also deletes its children and can move the current item, which calls the host; by then no
  // map holds a dangling pointer.
  void DeleteScope(UINT_PTR id) override {
    QTreeWidgetItem* item = Lookup(scopeItems_, id);
    if (!item) return;
    Forget(item);
    delete item;
  }

  void ExpandScope(UINT_PTR id, bool expand) override {
    if (QTreeWidgetItem* item = Lookup(scopeItems_, id)) item->setExpanded(expand);
  }

  // Goes through the tree's current item, so a change of selection made here reaches
  // OnScopeSelected just as a click does.
  void SelectScope(UINT_PTR id) override {
    if (QTreeWidgetItem* item = Lookup(scopeItems_, id)) scope_->setCurrentItem(item);
  }

  UINT_PTR SelectedScope() const override { return IdOf(scope_->currentItem()); }

  std::u16string ScopeText(UINT_PTR id) const override {
    const QTreeWidgetItem* item = Lookup(scopeItems_, id);
    return item ? FromQString(item->text(0)) : std::u16string();
  }

  // The tree deletes its items itself, so the map of pointers has to be emptied with it. Clearing
  // expandedOnce_ lets reused ids report their first expansion again.
  void ClearScope() override {
    Quiet([&] { scope_->clear(); });
    scopeItems_.clear();
    expandedOnce_.clear();
  }

  void EditScope(UINT_PTR id) override {
    QTreeWidgetItem* item = Lookup(scopeItems_, id);
    if (!item) return;
    BeginEdit(ConsolePane::Scope, scope_, item, 0);
  }

  void ShowResultList() override {
    DropWidgetPane();
    stack_->setCurrentWidget(listPage_);
  }

  // Each call makes a new pane and deletes the former one with whatever widgets are in it. The
  // layout has no margins, so a widget added to it fills the whole pane.
  HWND ShowResultWidgetPane() override {
    DropWidgetPane();
    widgetPage_ = new QWidget(stack_);
    auto* layout = new QVBoxLayout(widgetPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(widgetPage_);
    stack_->setCurrentWidget(widgetPage_);
    WindowInfo info;
    info.kind = WindowKind::Pane;
    return RegisterWindow(widgetPage_, info);
  }

  bool ResultListShown() const override { return stack_->currentWidget() == listPage_; }

  // Starts the result list afresh: the rows go, and so do the old filter edits with their texts.
  // An empty list of columns becomes one default column, so the tree keeps at least one.
  void SetColumns(const std::vector<ConsoleColumn>& columns) override {
    ClearRows();
    columns_ = columns;
    if (columns_.empty()) columns_.push_back(ConsoleColumn{});
    QStringList titles;
    for (const ConsoleColumn& c : columns_) titles << ToQString(c.title);
    result_->setColumnCount(int(columns_.size()));
    result_->setHeaderLabels(titles);
    const QFontMetrics metrics(result_->header()->font());
    for (int i = 0; i < int(columns_.size()); ++i) {
      // A width of 0 or less means to fit the title: one that measures 40 pixels gets a column of
      // 64.
      const int width = columns_[size_t(i)].width > 0 ? columns_[size_t(i)].width
                                                      : metrics.horizontalAdvance(titles[i]) + 24;
      result_->header()->resizeSection(i, width);
      const int format = columns_[size_t(i)].format;
      result_->headerItem()->setTextAlignment(
          i, (format == CONSOLE_COLUMN_RIGHT ? Qt::AlignRight : format == CONSOLE_COLUMN_CENTER ? Qt::AlignHCenter
                                                                                              : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    }
    // Column -1 is no sort column, so new rows stay in the order of insertion until a header click
    // or SortRows chooses one.
    result_->sortByColumn(-1, Qt::AscendingOrder);
    for (QLineEdit* edit : filters_) delete edit;
    filters_.clear();
    for (int i = 0; i < int(columns_.size()); ++i) {
      auto* edit = new QLineEdit(filterBar_);
      edit->setObjectName(QStringLiteral("filter%1").arg(i));
      edit->setPlaceholderText(QStringLiteral("Filter"));
      // textEdited comes from typing alone, so SetFilterText does not call the host back. The
      // index is captured by value because each edit answers for its own column.
      QObject::connect(edit, &QLineEdit::textEdited, this,
                       [this, i](const QString& text) { events_->OnFilterChanged(i, FromQString(text)); });
      filters_.push_back(edit);
      // A child added to a parent that is already visible stays hidden until it is shown itself.
      edit->show();
    }
    PlaceFilters();
  }

  // The stored columns keep the widths they were given; the current ones, which the person may
  // have dragged, are read from the header here. Before the first SetColumns the answer is empty.
  std::vector<ConsoleColumn> Columns() const override {
    std::vector<ConsoleColumn> out = columns_;
    for (int i = 0; i < int(out.size()); ++i) out[size_t(i)].width = result_->header()->sectionSize(i);
    return out;
  }

  // Visibility is set first because PlaceFilters does nothing while the bar is hidden.
  void SetFilterRowShown(bool shown) override {
    filterBar_->setVisible(shown);
    PlaceFilters();
  }

  std::u16string FilterText(int column) const override {
    if (column < 0 || column >= int(filters_.size())) return {};
    return FromQString(filters_[size_t(column)]->text());
  }

  void SetFilterText(int column, const std::u16string& text) override {
    if (column >= 0 && column < int(filters_.size())) filters_[size_t(column)]->setText(ToQString(text));
  }

  // An id of 0 or one already present is ignored. Cells beyond the last column are dropped,
  // missing ones stay blank, and an image that is not registered gives no icon.
  void InsertRow(UINT_PTR id, const std::vector<std::u16string>& cells, int image) override {
    if (!id || rowItems_.count(id)) return;
    auto* item = new QTreeWidgetItem;
    item->setData(0, kIdRole, QVariant(qulonglong(id)));
    item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    Quiet([&] {
      for (int i = 0; i < int(cells.size()) && i < result_->columnCount(); ++i) item->setText(i, ToQString(cells[size_t(i)]));
      if (images_.count(image)) item->setIcon(0, images_[image]);
      result_->addTopLevelItem(item);
    });
    rowItems_[id] = item;
  }

  void SetCell(UINT_PTR id, int column, const std::u16string& text) override {
    QTreeWidgetItem* item = Lookup(rowItems_, id);
    if (!item || column < 0 || column >= result_->columnCount()) return;
    Quiet([&] { item->setText(column, ToQString(text)); });
  }

  std::u16string CellText(UINT_PTR id, int column) const override {
    const QTreeWidgetItem* item = Lookup(rowItems_, id);
    return item ? FromQString(item->text(column)) : std::u16string();
  }

  void SetRowImage(UINT_PTR id, int image) override {
    QTreeWidgetItem* item = Lookup(rowItems_, id);
    if (!item) return;
    Quiet([&] { item->setIcon(0, images_.count(image) ? images_[image] : QIcon()); });
  }

  // The map entry goes before the item, because the deletion can change the selection and so call
  // the host.
  void DeleteRow(UINT_PTR id) override {
    QTreeWidgetItem* item = Lookup(rowItems_, id);
    if (!item) return;
    rowItems_.erase(id);
    delete item;
  }

  void ClearRows() override {
    Quiet([&] { result_->clear(); });
    rowItems_.clear();
  }

  // An unknown id, 0 included, clears the selection instead of leaving the old row marked.
  void SelectRow(UINT_PTR id) override {
    QTreeWidgetItem* item = Lookup(rowItems_, id);
    if (item) result_->setCurrentItem(item);
    else result_->clearSelection();
  }

  UINT_PTR SelectedRow() const override {
    const QList<QTreeWidgetItem*> selected = result_->selectedItems();
    return selected.isEmpty() ? 0 : IdOf(selected.first());
  }

  // The ids come in the order shown, after any sorting, not in the order of insertion.
  std::vector<UINT_PTR> Rows() const override {
    std::vector<UINT_PTR> out;
    for (int i = 0; i < result_->topLevelItemCount(); ++i) out.push_back(IdOf(result_->topLevelItem(i)));
    return out;
  }

  void SortRows(int column, bool ascending) override {
    result_->sortByColumn(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  }

  void EditCell(UINT_PTR id, int column) override {
    QTreeWidgetItem* item = Lookup(rowItems_, id);
    if (!item || column < 0 || column >= result_->columnCount()) return;
    BeginEdit(ConsolePane::Result, result_, item, column);
  }

  // The left text is also kept in savedStatus_, which is what the pane returns to when a menu that
  // showed its own hints closes.
  void SetStatusText(const std::u16string& left, const std::u16string& middle, const std::u16string& right) override {
    status_[0]->setText(ToQString(left));
    status_[1]->setText(ToQString(middle));
    status_[2]->setText(ToQString(right));
    savedStatus_ = status_[0]->text();
  }

  std::u16string StatusText(int pane) const override {
    return pane >= 0 && pane < 3 ? FromQString(status_[pane]->text()) : std::u16string();
  }

  void SetGeometry(int x, int y, int width, int height) override {
    window_->move(x, y);
    window_->resize(width, height);
  }

  void Geometry(int* x, int* y, int* width, int* height) const override {
    *x = window_->x();
    *y = window_->y();
    *width = window_->width();
    *height = window_->height();
  }

  void Show() override { window_->show(); }
  void Enable(bool enable) override { window_->setEnabled(enable); }
  bool IsEnabled() const override { return window_->isEnabled(); }

  bool SavePicture(const std::string& path) override { return UiSaveWindowPicture(handle_, path); }

 protected:
  // Turns a few key presses on either tree into commands for the host. Answering true keeps the
  // tree from handling the key as well; false lets everything else through.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool scope = watched == scope_;
    if (watched != scope_ && watched != result_) return false;
    ConsoleKey meaning;
    // The mask drops the keypad flag that Enter on the number pad carries, so Alt with that key
    // also means Properties.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (key->key() == Qt::Key_Delete && !mods) meaning = ConsoleKey::Delete;
    else if (key->key() == Qt::Key_F2 && !mods) meaning = ConsoleKey::Rename;
    else if (key->key() == Qt::Key_F5 && !mods) meaning = ConsoleKey::Refresh;
    else if (key->key() == Qt::Key_C && mods == Qt::ControlModifier) meaning = ConsoleKey::Copy;
    else if (key->key() == Qt::Key_X && mods == Qt::ControlModifier) meaning = ConsoleKey::Cut;
    else if (key->key() == Qt::Key_V && mods == Qt::ControlModifier) meaning = ConsoleKey::Paste;
    else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::AltModifier)
      meaning = ConsoleKey::Properties;
    else return false;
    // The scope tree reports its current item, but the result list its selected row, so with
    // nothing selected there the id is 0.
    const UINT_PTR item = scope ? IdOf(scope_->currentItem()) : SelectedRow();
    events_->OnKey(meaning, scope ? ConsolePane::Scope : ConsolePane::Result, item);
    return true;
  }

 private:
  template <typename Map>
  static QTreeWidgetItem* Lookup(const Map& map, UINT_PTR id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }

  // Runs a change that EditChanged must ignore. The former value is restored rather than false,
  // because calls nest: SetScopeFields runs inside one Quiet, and ShowImage opens another that
  // must not end the outer one early.
  template <typename F>
  void Quiet(F&& change) {
    const bool was = quiet_;
    quiet_ = true;
    change();
    quiet_ = was;
  }

  // Both image indexes are stored on the item so that ShowImage can switch between them later. A
  // negative openImage means the same picture: image 3 with openImage -1 stores 3 twice.
  void SetScopeFields(QTreeWidgetItem* item, const std::u16string& text, int image, int openImage, bool hasChildren) {
    item->setText(0, ToQString(text));
    item->setData(0, kIdRole + 1, image);
    item->setData(0, kIdRole + 2, openImage < 0 ? image : openImage);
    // With hasChildren the expander shows even before there are any children; expanding the item
    // is then what prompts the host to add them.
    item->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    ShowImage(item, item->isExpanded());
  }

  void ShowImage(QTreeWidgetItem* item, bool open) {
    const int image = item->data(0, open ? kIdRole + 2 : kIdRole + 1).toInt();
    Quiet([&] { item->setIcon(0, images_.count(image) ? images_[image] : QIcon()); });
  }

  // Drops the ids of an item and everything below it from the maps. It deletes nothing, so the ids
  // can still be read; the caller deletes the item afterwards.
  void Forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
    scopeItems_.erase(IdOf(item));
    expandedOnce_.erase(IdOf(item));
  }

  // Items are not editable otherwise, so the flag is set just for this edit and EditChanged takes
  // it away. The edit is recorded before the editor opens, because the change signal is matched
  // against that record.
  void BeginEdit(ConsolePane pane, QTreeWidget* tree, QTreeWidgetItem* item, int column) {
    editing_ = Editing{pane, IdOf(item), column, item->text(column), true};
    Quiet([&] { item->setFlags(item->flags() | Qt::ItemIsEditable); });
    tree->setCurrentItem(item, column);
    tree->editItem(item, column);
  }

  // Lets through only the change that finishes the recorded edit: same pane, id and column, and
  // not made inside Quiet.
  void EditChanged(ConsolePane pane, QTreeWidgetItem* item, int column) {
    if (quiet_ || !editing_.active || editing_.pane != pane || editing_.id != IdOf(item) || editing_.column != column) {
      return;
    }
    // The record is copied and marked inactive before the host is called, so changes the host
    // makes in OnEditDone are not taken for the end of this edit. If it refuses "B" typed over
    // "A", the cell goes back to "A".
    const Editing edit = editing_;
    editing_.active = false;
    Quiet([&] { item->setFlags(item->flags() & ~Qt::ItemIsEditable); });
    if (!events_->OnEditDone(pane, edit.id, column, FromQString(item->text(column)))) {
      // The host's item lives on; its id may have gone meanwhile.
      QTreeWidgetItem* still = pane == ConsolePane::Scope ? Lookup(scopeItems_, edit.id) : Lookup(rowItems_, edit.id);
      if (still) Quiet([&] { still->setText(column, edit.oldText); });
    }
  }

  // Puts each filter edit over its column. sectionViewportPosition already allows for scrolling:
  // with left at 2, a column that starts at 100, is 80 wide and is scrolled by 30 gets its edit at
  // 72, 80 wide.
  void PlaceFilters() {
    if (!filterBar_->isVisible() || filters_.empty()) return;
    QHeaderView* header = result_->header();
    const int height = filters_.front()->sizeHint().height();
    filterBar_->setFixedHeight(height);
    const int left = result_->viewport()->geometry().left() + result_->frameWidth();
    for (int i = 0; i < int(filters_.size()); ++i) {
      filters_[size_t(i)]->setGeometry(left + header->sectionViewportPosition(i), 0, header->sectionSize(i), height);
    }
  }

  // removeWidget only takes the page out of the stack; the delete frees it with the widgets
  // inside. The null pointer makes a second call harmless.
  void DropWidgetPane() {
    if (!widgetPage_) return;
    stack_->removeWidget(widgetPage_);
    delete widgetPage_;
    widgetPage_ = nullptr;
  }

  // Adds to what the menu already holds, so a menu that is used again is cleared by the caller.
  // Children are tested first: an entry with children becomes a submenu whatever its command, and
  // command 0 without children is a separator.
  void Fill(QMenu* menu, const std::vector<ConsoleMenuItem>& items) {
    for (const ConsoleMenuItem& entry : items) {
      if (!entry.children.empty()) {
        QMenu* submenu = menu->addMenu(ToQString(entry.text));
        RestoreStatusOnHide(submenu);
        Fill(submenu, entry.children);
        continue;
      }
      if (entry.command == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(ToQString(entry.text));
      action->setEnabled(entry.enabled);
      action->setCheckable(entry.checked);
      action->setChecked(entry.checked);
      // The command and the status text are copied into the lambdas, because the entries may be
      // gone by the time the person picks one.
      const int command = entry.command;
      const QString status = ToQString(entry.statusText);
      QObject::connect(action, &QAction::triggered, this, [this, command] { events_->OnMenuCommand(command); });
      QObject::connect(action, &QAction::hovered, this, [this, status] { status_[0]->setText(status); });
    }
  }

  // The left pane shows a highlighted item's status text until its menu closes.
  void RestoreStatusOnHide(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToHide, this, [this] { status_[0]->setText(savedStatus_); });
  }

  // No items means no menu. exec() returns after the menu closes, so the menu and its actions can
  // live on the stack.
  void Popup(ConsolePane pane, UINT_PTR item, const QPoint& where) {
    const std::vector<ConsoleMenuItem> items = events_->OnContextMenu(pane, item);
    if (items.empty()) return;
    QMenu menu(window_);
    RestoreStatusOnHide(&menu);
    Fill(&menu, items);
    menu.exec(where);
  }

  // The one in-place edit under way. oldText is kept for the case that the host refuses the new
  // text.
  struct Editing {
    ConsolePane pane = ConsolePane::Scope;
    UINT_PTR id = 0;
    int column = 0;
    QString oldText;
    bool active = false;
  };

  ConsoleWindowEvents* events_;
  MainWindow* window_ = nullptr;
  HWND handle_ = nullptr;
  PaneTree* scope_ = nullptr;
  PaneTree* result_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* listPage_ = nullptr;
  QWidget* widgetPage_ = nullptr;
  QWidget* filterBar_ = nullptr;
  std::vector<QLineEdit*> filters_;
  std::vector<ConsoleColumn> columns_;
  QMenu* fileMenu_ = nullptr;
  QMenu* actionMenu_ = nullptr;
  QLabel* status_[3] = {};
  QString savedStatus_;
  std::map<int, QIcon> images_;
  // The trees own the items; these maps only point at them, so an entry has to go whenever its
  // item is deleted.
  std::map<UINT_PTR, QTreeWidgetItem*> scopeItems_;
  std::map<UINT_PTR, QTreeWidgetItem*> rowItems_;
  std::set<UINT_PTR> expandedOnce_;
  Editing editing_;
  bool quiet_ = false;
};

}  // namespace

// Widgets cannot be made before the application has started, and every event goes to `events`, so
// either lack answers null. The events object must outlive the window, which stays hidden until
// Show.
std::unique_ptr<ConsoleWindow> ConsoleWindow::Create(ConsoleWindowEvents* events) {
  if (!ApplicationStarted() || !events) return nullptr;
  return std::make_unique<QtConsoleWindow>(events);
}
