// The package definition compiler: package definition files executed
// against a multi-CID index.
//
// A compilation is SetPdlTargetIndex, any number of CompilePdlFile calls
// (variables and the GUID header name persist from file to file) and
// ReleasePdlTargetIndex, which writes the GUID header file when one was
// named and releases every value the compiled files made. One compilation
// runs at a time in a process: a thread that starts one while another
// thread's compilation is open waits until that one is released.
#pragma once

#include "platform/com/unknwn.h"

// Starts a compilation on index (asked for IMCIndex; *hr receives the
// answer). A null index gives E_INVALIDARG and leaves no target.
void SetPdlTargetIndex(HRESULT* hr, IUnknown* index);
// S_OK when the whole file was accepted and no error was reported;
// E_UNEXPECTED otherwise (also when the file cannot be opened). The path
// is a Windows or native path in the ANSI code page.
HRESULT CompilePdlFile(const char* path);
// Ends the compilation.
void ReleasePdlTargetIndex();
// Counts an error and writes its report on standard output.
void PdlReportError(const char* text, HRESULT hr);
