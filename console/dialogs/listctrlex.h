// The list view of the console's pages: columns as wide as their titles
// need, rows of texts, and one selected and focused row.
#pragma once

#include <string>
#include <vector>

#include "console/framework/dialog.h"

class CListCtrlEx : public CDialogItem {
 public:
  CListCtrlEx() = default;
  void SetFullRowSelect(bool on) { fullRowSelect_ = on; }
  void SetGridLines(bool on) { gridLines_ = on; }

  // Appends a column as wide as its text and one letter "W", but at least
  // `minimumLetters` letters "W", in the control's font; left-aligned with
  // `left`, right-aligned otherwise. The new number of columns, or -1.
  int AddColumn(const std::u16string& text, int minimumLetters, bool left);
  // The same with a text of the dialog's string table.
  int AddColumnId(UINT textId, int minimumLetters, bool left);
  int ColumnCount() const { return columns_; }
  // Appends a row: the first text, then the other columns'. Its index.
  int AddRow(const std::vector<std::u16string>& texts);
  // The row that is both focused and selected, or -1.
  int GetSelectedIndex() const;
  // Selects and focuses the row, taking both from the row that had them,
  // and repaints; the control gets the focus when asked. A row outside
  // the list only gets the focus moved (when asked) and answers -1.
  int SelectItem(int row, bool focus);

 protected:
  // The extended styles of the flags: full-row selection, grid lines.
  void OnAttach() override;

 private:
  int columns_ = 0;
  bool fullRowSelect_ = true;
  bool gridLines_ = false;
};
