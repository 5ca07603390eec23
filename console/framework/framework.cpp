#include "console/framework/framework.h"

namespace {

HINSTANCE g_module = nullptr;

// An object of the module, not of the heap: a module that is unloaded
// takes it along.
std::u16string& Caption() {
  static std::u16string caption;
  return caption;
}

}  // namespace

HINSTANCE FrameworkResourceModule() { return g_module; }
void SetFrameworkResourceModule(HINSTANCE module) { g_module = module; }
const std::u16string& FrameworkMessageCaption() { return Caption(); }
void SetFrameworkMessageCaption(std::u16string caption) { Caption() = std::move(caption); }
