// Sheets that host pages of page providers (platform/ui/pageprovider.h):
// each page object a provider hands out is wrapped in a host page on the
// wizard base, made from the template the page object names in its own
// module, and inserted into the sheet.
//
// Every AddProviderPages rebuilds all provider pages from scratch, in
// provider order, with the trailing page (a wizard's completion page) last.
// At Finish or OK every provider is asked to commit once the pages were
// applied, and the sheet closes only when all of them accept.
#pragma once

#include <vector>

#include "console/wizards/wizardbase.h"
#include "platform/com/comptr.h"
#include "platform/ui/pageprovider.h"

class CExtensionPageHost;

class CExtensionWizardSheet : public CWizardSheet {
 public:
  // `context` is handed to every host page and from there to the page
  // objects (the customisation sheets pass their editable flag).
  CExtensionWizardSheet(std::u16string caption, HWND parent, DWORD context, UINT watermarkId, UINT headerId,
                        HINSTANCE module = nullptr);
  ~CExtensionWizardSheet() override;

  // PSH_WIZARD97 and the wizard flag handed to EnumPages.
  void SetWizardMode();
  DWORD WizardFlag() const { return wizard_; }
  DWORD Context() const { return context_; }

  // The provider is appended with a reference of its own; removing one
  // that is not there does nothing.
  void AddProvider(IPageProvider* provider);
  void RemoveProvider(IPageProvider* provider);
  const std::vector<ComPtr<IPageProvider>>& Providers() const { return providers_; }
  // The page added after all provider pages (not owned).
  void SetTrailingPage(CWizardPage* page) { trailing_ = page; }

  // The provider pages and the trailing page go; then the providers.
  virtual void Clear();
  // Rebuilds the provider pages: `providerContext` goes to EnumPages. A
  // provider whose EnumPages fails, or a page object whose GetTemplate
  // fails, contributes no page.
  virtual void AddProviderPages(DWORD providerContext);
  void RemoveProviderPages();
  const std::vector<CExtensionPageHost*>& HostPages() const { return hosts_; }

  // The base's ValidatePages, then Commit of every provider with the
  // sheet's window: TRUE only when all of them answered S_OK.
  BOOL ValidatePages() override;

 protected:
  virtual void OnProviderPageAdded(CExtensionPageHost*) {}
  virtual void OnProviderPageRemoved(CExtensionPageHost*) {}

 private:
  DWORD context_;
  std::vector<ComPtr<IPageProvider>> providers_;
  std::vector<CExtensionPageHost*> hosts_;
  DWORD wizard_ = 0;
  CWizardPage* trailing_ = nullptr;
  bool trailingAdded_ = false;
};

// One page object inside a sheet. It holds a reference on the page object
// from construction to destruction; the page object is asked to apply only
// once it was activated.
class CExtensionPageHost : public CWizardPage, public ISummarySource {
 public:
  CExtensionPageHost(CExtensionWizardSheet* sheet, IProviderPage* page, UINT templateId, DWORD context,
                     HINSTANCE module);

  IProviderPage* Page() const { return page_.Get(); }
  bool Activated() const { return activated_; }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  BOOL OnCommand(int id, WORD code) override;
  LRESULT OnWizardNext() override;
  BOOL Validate() override;
  BOOL ApplyChanges() override;
  // The host exchanges no data of its own.
  void DoDataExchange(CDataExchange*) override {}
  void GetSummary(std::u16string* text) override;
  const char* PageClass() const override { return "CExtensionPageHost"; }

 private:
  CExtensionWizardSheet* sheet_;
  ComPtr<IProviderPage> page_;
  DWORD context_;
  bool activated_ = false;
  // OnFirstActivate refused: the page is skipped for good.
  bool refused_ = false;
};
