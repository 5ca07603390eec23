// Made by rcgen from three_lines.rc; edit the script, not this file.
#include "platform/ui/resources.h"

namespace {

// Holds two strings and one dialog as constant arrays, which the table at the end joins by pointer
// and count.
const UiStringEntry kStrings[] = {
    {6, u"Say \"hi\"\n"},
    {52, u"Vesk Library"},
};

const UiDialogControl kDialog100Controls[] = {
    {UI_LTEXT, -1, u"&Name:", nullptr, 0x50020000u, 0x00000000u, 7, 9, 30, 8},
    {UI_EDITTEXT, 1000, nullptr, nullptr, 0x50010080u, 0x00000000u, 40, 7, 73, 12},
};

const UiDialogTemplate kDialogs[] = {
    {100, 0, 0, 120, 40, 0x80C80040u, 0x00000000u, u"Demo", 8, u"MS Shell Dlg", 0, 0, 1, kDialog100Controls, 2},
};

}  // namespace

// A const at namespace scope stays local to its file unless it is first declared extern, as here.
extern const UiResourceTable kThreeLines;
const UiResourceTable kThreeLines = {kStrings, 2, kDialogs, 1, nullptr, 0};
