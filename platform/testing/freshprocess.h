// A test that needs a process nothing has touched yet (a setting read once
// per process, a library that loads its providers once): it runs again in a
// new process of the same test binary, with only itself selected.
#pragma once

namespace testsupport {

// True inside the process that PassesInFreshProcess started.
bool InFreshProcess();

// Runs the test named "Suite.Name" in a new process of this binary and
// answers whether it passed there.
bool PassesInFreshProcess(const char* test);

}  // namespace testsupport
