// The root node's Properties command around the library sheet
// (librarysheet.h): runs the sheet on the session's library, captioned
// with string 120 and the display name, with the pages of one page number
// (a negative number: all pages). Afterwards, when it was applied, the
// upgrade asked for saves the library in format 2 from now on and a
// library being edited is marked changed; when the General page changed,
// keys 1 and 2 are read again and the library is reopened there. The
// answer is DoModal's.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

class CLibrarySession;

INT_PTR RunLibraryProperties(CLibrarySession* session, const std::u16string& displayName, int pageNumber,
                             const std::vector<std::u16string>& suggestions);

// What the sheet left, for the steps after it.
struct LibrarySheetOutcome {
  bool applied = false;
  bool oldFormat = false;  // the library was in format 1 when the sheet opened
  bool upgrade = false;
  bool generalChanged = false;
};
// The steps after the sheet, in this order: format 2, the library marked
// changed, the library reopened.
void FinishLibraryProperties(CLibrarySession* session, const LibrarySheetOutcome& outcome);
