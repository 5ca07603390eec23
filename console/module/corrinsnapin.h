// The console module's snap-in class: the component data that the
// console host creates for "Vesk Library". Until the library session
// takes its place it shows the library's root node alone, and it owns the
// save-prompt hook of its console.
#pragma once

#include <memory>

#include "console/core/componentdata.h"
#include "console/dialogs/saveprompthook.h"

// The snap-in's class id and ProgIDs.
inline constexpr CLSID CLSID_Corrin = MakeGuid("{540F4008-3092-47BB-AD66-A9F6A668B5FD}");
inline constexpr char kCorrinProgId[] = "Corrin.Corrin.1";
inline constexpr char kCorrinVersionIndependentProgId[] = "Corrin.Corrin";

// The module's handle, as its start-up found it.
HINSTANCE CorrinModule();

class CCorrinSnapin final : public CSnapinComponentData {
 public:
  CCorrinSnapin();
  HRESULT Initialize(IConsoleHost* host) override;

 protected:
  std::unique_ptr<CSnapinScopeNode> CreateRoot() override;

 private:
  SavePromptHook savePromptHook_;
};
