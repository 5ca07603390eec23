// Lines typed at the console: standard input read one line at a time, with
// the terminal's echo off for a secret.
#pragma once

#include <cstddef>

#include "platform/win32/wintypes.h"

// Whether standard input is a terminal that a person types at.
WINBASEAPI BOOL IsConsoleInput();

// Reads one line of standard input into buffer (at most size bytes, no
// NUL added), without its line end; a CR before the LF is dropped too.
// Nothing past the line's LF is read, so the next call reads the next
// line. With a terminal on standard input the prompt (when not null) goes
// to standard error first, and with hidden the terminal's echo is off
// until the line is read, after which a line break goes to standard error.
// 0; ERROR_HANDLE_EOF when the input ended before any byte came;
// ERROR_INSUFFICIENT_BUFFER when the line is longer than size (the rest of
// it is read and dropped, and *length is 0). The caller wipes the buffer.
WINBASEAPI DWORD ReadConsoleLine(const char* prompt, BOOL hidden, char* buffer, size_t size, size_t* length);
