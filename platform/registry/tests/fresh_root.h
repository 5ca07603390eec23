// A data root of the test's own, with the path of a hive file in it.
#pragma once

#include <string>

#include "platform/root/testing/fresh_root.h"

class FreshRoot : public FreshRootTest {
 protected:
  std::string HivePath(const std::string& file) const { return root_ + "/registry/" + file; }
};
