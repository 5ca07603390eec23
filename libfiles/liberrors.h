// The error stack the library's code pushes its records on. The module that
// holds the library gives it its own stack; until then the library keeps
// one of its own.
#pragma once

#include "storage/errors/errorstack.h"

CErrorStack& LibraryErrorStack();
// Makes `stack` the one LibraryErrorStack gives (null: the library's own
// again). The stack must outlive the library's use of it.
void SetLibraryErrorStack(CErrorStack* stack);
