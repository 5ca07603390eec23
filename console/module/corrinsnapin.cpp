#include "console/module/corrinsnapin.h"

#include "console/core/nodetypes.h"
#include "console/res/strings.h"
#include "platform/ui/resources.h"
#include "platform/win32/misc.h"

namespace {

// The images of the module's icons, by their index in the host's list.
constexpr struct {
  LONG index;
  UINT icon;
} kImages[] = {
    {0, IDI_LIBRARY}, {1, IDI_FOLDER},   {2, IDI_FOLDER_OPEN}, {3, IDI_PACKAGE},
    {4, IDI_INSTALLATION}, {5, IDI_SCHEDULE}, {6, IDI_WASTE_BIN},
};

class CLibraryRootNode final : public CSnapinScopeNode {
 public:
  explicit CLibraryRootNode(CSnapinComponentData* owner)
      : CSnapinScopeNode(owner, nullptr, WideToNarrow(UiLoadString(CorrinModule(), IDS_VESK_LIBRARY)), 0) {}
  GUID NodeType() const override { return NODETYPE_LIBRARY_ROOT; }
  HRESULT BuildChildren() override { return S_OK; }
};

}  // namespace

CCorrinSnapin::CCorrinSnapin() : CSnapinComponentData(CLSID_Corrin) {}

HRESULT CCorrinSnapin::Initialize(IConsoleHost* host) {
  const HRESULT hr = CSnapinComponentData::Initialize(host);
  if (FAILED(hr)) return hr;
  for (const auto& image : kImages) {
    if (HICON icon = LoadIconW(CorrinModule(), MAKEINTRESOURCEW(image.icon))) host->SetImage(image.index, icon);
  }
  // The console's main window belongs to this thread.
  savePromptHook_.Install(GetCurrentThreadId());
  return S_OK;
}

std::unique_ptr<CSnapinScopeNode> CCorrinSnapin::CreateRoot() { return std::make_unique<CLibraryRootNode>(this); }
