// Child processes for the tests that need more than one process.
#pragma once

#include <functional>

namespace testsupport {

// Runs `body` in `count` children made by fork, each with its index, each
// ending with what its body answers; true when every one ended with 0.
bool RunInChildren(int count, const std::function<int(int index)>& body);

// The children of this process that have ended and are not reaped (state
// Z, as ps shows them).
int ZombieChildren();

}  // namespace testsupport
