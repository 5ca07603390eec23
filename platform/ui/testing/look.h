// For tests: how a window looks to a person, read from what is drawn of the
// widget behind its handle.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

enum class UiTestLine { None, Horizontal, Vertical };

struct UiTestLook {
  COLORREF background = 0;  // the colour its background is drawn in
  bool fillsBackground = false;  // draws its own background rather than its parent's
  COLORREF text = 0;             // the colour of its text
  int fontPixels = 0;
  bool bold = false;
  bool italic = false;
  std::vector<std::u16string> fontFamilies;  // the first one that has a letter draws it
  bool framed = false;       // an edit, or a frame, with its border drawn
  bool readOnly = false;     // an edit a person cannot change
  bool scrollBarAlways = false;  // a vertical scroll bar shown whether or not it is needed
  bool defaultButton = false;    // a push button that Enter presses
  UiTestLine line = UiTestLine::None;
};

// False for a stale handle.
UIAPI bool UiTestLookOf(HWND window, UiTestLook* look);
