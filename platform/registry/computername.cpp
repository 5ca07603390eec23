/*
 * Returns this computer's name as UTF-16 text, or an empty string if GetComputerNameW reports
 * failure.
 */
#include "platform/registry/computername.h"

#include "platform/win32/paths.h"

namespace registry_detail {

std::u16string LocalComputerName() {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::u16string(name, size) : std::u16string();
}

}  // namespace registry_detail
