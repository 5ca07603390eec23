// The name of the computer this process runs on (the Win32 layer's
// GetComputerName), as RegConnectRegistry compares machine names with it.
#pragma once

#include <string>

namespace registry_detail {
std::u16string LocalComputerName();
}
