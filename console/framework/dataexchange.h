// The data exchange between a dialog's fields and its controls: each DDX
// call moves one value (into the control when loading, out of it when
// saving), each DDV call checks a value just saved. A failed check shows
// the platform's text, puts the focus on the control the value came from
// and ends the exchange: the calls after it do nothing, and UpdateData
// answers FALSE.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

class CDialogModel;
class CDialogControls;

// The texts of the failed checks.
inline constexpr char16_t kParseUIntText[] = u"Please enter a positive integer.";
inline constexpr char16_t kParseIntText[] = u"Please enter an integer.";
inline constexpr char16_t kIntRangeText[] = u"Please enter an integer between %1 and %2.";

class CDataExchange {
 public:
  CDataExchange(CDialogModel* dialog, bool saveAndValidate);

  const bool saveAndValidate;
  CDialogModel* const dialog;
  CDialogControls& Controls() const;

  // The control that a failed check of the next DDV puts the focus on.
  void PrepareControl(int id) { lastControl_ = id; }
  int LastControl() const { return lastControl_; }
  // Shows the message (owned by the dialog's view), puts the focus on the
  // prepared control and ends the exchange.
  void Fail(const std::u16string& message);
  bool Failed() const { return failed_; }

 private:
  int lastControl_ = 0;
  bool failed_ = false;
};

// Texts: wide, and CP_ACP.
void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
void DDX_Text(CDataExchange* dx, int id, std::string& value);
// Numbers: blanks around the digits are allowed; anything else, a sign on
// an unsigned value or a value too large fails with the platform's text.
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
// A check box: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* dx, int id, int& value);
// A group of radio buttons that starts at `firstId` and runs through the
// radio buttons after it in template order, up to the next control that
// starts a group or is no radio button: the index of the checked one, -1
// for none.
void DDX_Radio(CDataExchange* dx, int firstId, int& value);
// The selected index of a combo box or a list box, -1 for none.
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
// The entries of a combo box or list box, in order.
void DDX_ListContents(CDataExchange* dx, int id, std::vector<std::u16string>& entries);

// Range checks of a saved number ("Please enter an integer between %1 and
// %2."); nothing when loading.
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
