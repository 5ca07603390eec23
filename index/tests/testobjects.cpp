/*
 * Applies REGISTER_INDEX_CLASS to CTestPackage, in one source file only.
 */
#include "index/tests/testobjects.h"

REGISTER_INDEX_CLASS(CTestPackage);
