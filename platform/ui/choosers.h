// Small modal questions of the console host: a choice from a list (the
// snap-ins that may be added) and a file name (Open, Save As).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/winuser.h"

// TRUE with the index of the chosen item; FALSE when the person cancels or
// there is nothing to choose.
UIAPI BOOL UiChooseFromList(HWND owner, const std::u16string& caption, const std::u16string& prompt,
                            const std::vector<std::u16string>& items, int* chosen);
// TRUE with the file's path. The filter is the platform's form:
// "Console files (*.tcf)". A name without an extension gets the filter's.
UIAPI BOOL UiAskFileName(HWND owner, bool save, const std::u16string& caption, const std::u16string& filter,
                         const std::u16string& initial, std::u16string* path);

// For tests and scripted runs: the question that is open now, or null; and
// its answer as if given by the person (an index or a path; -1 or an empty
// path cancels). False when nothing is open or the answer does not fit.
UIAPI HWND UiOpenQuestion();
UIAPI bool UiAnswerChoice(int index);
UIAPI bool UiAnswerFileName(const std::u16string& path);
