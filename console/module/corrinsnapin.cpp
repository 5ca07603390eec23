#include "console/module/corrinsnapin.h"

#include "console/core/libraryimages.h"
#include "console/core/nodetypes.h"
#include "console/res/strings.h"
#include "platform/ui/resources.h"
#include "platform/win32/misc.h"

namespace {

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
  SetLibraryImages(host, CorrinModule());
  // The console's main window belongs to this thread.
  savePromptHook_.Install(GetCurrentThreadId());
  // It shows the wait cursor while the console is busy.
  HWND main = nullptr;
  if (SUCCEEDED(host->GetMainWindow(&main)) && main) mainFrameHook_.Install(main);
  return S_OK;
}

std::unique_ptr<CSnapinScopeNode> CCorrinSnapin::CreateRoot() { return std::make_unique<CLibraryRootNode>(this); }
