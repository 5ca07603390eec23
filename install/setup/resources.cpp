#include "install/setup/resources.h"

extern const UiResourceTable kSetupResources;

HINSTANCE SetupResources() {
  static const HINSTANCE module = UiRegisterResourceTable(&kSetupResources);
  return module;
}

std::u16string SetupString(UINT id) { return UiLoadString(SetupResources(), id); }
