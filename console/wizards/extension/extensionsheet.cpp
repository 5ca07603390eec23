#include "console/wizards/extension/extensionsheet.h"

#include <algorithm>

// ---- CExtensionWizardSheet --------------------------------------------------------------

CExtensionWizardSheet::CExtensionWizardSheet(std::u16string caption, HWND parent, DWORD context, UINT watermarkId,
                                             UINT headerId, HINSTANCE module)
    : CWizardSheet(std::move(caption), watermarkId, headerId, parent, 0, module), context_(context) {}

CExtensionWizardSheet::~CExtensionWizardSheet() {
  // The hosts go before the providers whose pages they hold.
  for (CExtensionPageHost* host : hosts_) delete host;
  hosts_.clear();
}

void CExtensionWizardSheet::SetWizardMode() {
  CWizardSheet::SetWizardMode();
  wizard_ = 1;
}

void CExtensionWizardSheet::AddProvider(IPageProvider* provider) {
  if (provider) providers_.emplace_back(provider);
}

void CExtensionWizardSheet::RemoveProvider(IPageProvider* provider) {
  const auto it = std::find_if(providers_.begin(), providers_.end(),
                               [provider](const ComPtr<IPageProvider>& held) { return held.Get() == provider; });
  if (it != providers_.end()) providers_.erase(it);
}

void CExtensionWizardSheet::RemoveProviderPages() {
  for (CExtensionPageHost* host : hosts_) {
    OnProviderPageRemoved(host);
    RemovePage(host);
    delete host;
  }
  hosts_.clear();
  if (trailingAdded_) {
    RemovePage(trailing_);
    trailingAdded_ = false;
  }
}

void CExtensionWizardSheet::Clear() {
  RemoveProviderPages();
  providers_.clear();
}

void CExtensionWizardSheet::AddProviderPages(DWORD providerContext) {
  RemoveProviderPages();
  // A provider may be removed by what its pages do: walk a copy.
  const std::vector<ComPtr<IPageProvider>> providers = providers_;
  for (const ComPtr<IPageProvider>& provider : providers) {
    ComPtr<IEnumProviderPages> pages;
    if (FAILED(provider->EnumPages(providerContext, wizard_, IID_IEnumProviderPages, pages.PutVoid())) || !pages)
      continue;
    for (;;) {
      ComPtr<IProviderPage> page;
      ULONG fetched = 0;
      if (pages->Next(1, page.Put(), &fetched) != S_OK || !page) break;
      DWORD templateId = 0;
      HINSTANCE module = nullptr;
      if (page->GetTemplate(&templateId, &module) != S_OK) continue;
      auto* host = new CExtensionPageHost(this, page.Get(), templateId & 0xFFFF, context_, module);
      AddPage(host);
      OnProviderPageAdded(host);
      hosts_.push_back(host);
    }
  }
  if (trailing_) {
    AddPage(trailing_);
    trailingAdded_ = true;
  }
}

BOOL CExtensionWizardSheet::ValidatePages() {
  BOOL result = CWizardSheet::ValidatePages();
  if (!result || providers_.empty()) return result;
  // Every provider is asked, and each one's refusal counts.
  for (const ComPtr<IPageProvider>& provider : providers_) {
    if (provider->Commit(GetSafeHwnd()) != S_OK) result = FALSE;
  }
  return result;
}

// ---- CExtensionPageHost ------------------------------------------------------------------

CExtensionPageHost::CExtensionPageHost(CExtensionWizardSheet* sheet, IProviderPage* page, UINT templateId,
                                       DWORD context, HINSTANCE module)
    : CWizardPage(sheet, templateId, kMiddle, 0, 0, 0, module), sheet_(sheet), page_(page), context_(context) {}

BOOL CExtensionPageHost::OnInitDialog() {
  const BOOL result = CWizardPage::OnInitDialog();
  page_->OnInitPage(GetSafeHwnd(), context_);
  return result;
}

BOOL CExtensionPageHost::OnSetActive() {
  if (sheet_->IsWizard() && page_->GetPageFlags(GetSafeHwnd()) == kProviderPageNotInWizard) return FALSE;
  if (refused_) return FALSE;
  if (!activated_) {
    activated_ = true;
    if (page_->OnFirstActivate(GetSafeHwnd()) != S_OK) {
      refused_ = true;
      return FALSE;
    }
  }
  return CWizardPage::OnSetActive();
}

BOOL CExtensionPageHost::OnKillActive() {
  if (!CWizardPage::OnKillActive()) return FALSE;
  return !activated_ || page_->Apply(GetSafeHwnd()) == S_OK;
}

BOOL CExtensionPageHost::OnCommand(int id, WORD code) {
  BOOL changed = FALSE;
  const LRESULT handled = page_->OnCommand(GetSafeHwnd(), WORD(id), code, &changed);
  if (changed && activated_) OnPageChanged();
  if (handled) return TRUE;
  return CWizardPage::OnCommand(id, code);
}

LRESULT CExtensionPageHost::OnWizardNext() {
  if (page_->Validate(GetSafeHwnd()) != S_OK) return -1;
  return CWizardPage::OnWizardNext();
}

BOOL CExtensionPageHost::Validate() { return page_->Validate(GetSafeHwnd()) == S_OK; }

BOOL CExtensionPageHost::ApplyChanges() { return !activated_ || page_->Apply(GetSafeHwnd()) == S_OK; }

void CExtensionPageHost::GetSummary(std::u16string* text) {
  if (!text) return;
  if (activated_) page_->Apply(GetSafeHwnd());
  if (page_->GetPageFlags(GetSafeHwnd()) != 0) return;
  ULONG required = 0;
  if (FAILED(page_->GetSummaryText(nullptr, 0, &required)) || required == 0) return;
  std::u16string buffer(required, u'\0');
  if (FAILED(page_->GetSummaryText(buffer.data(), required, nullptr))) return;
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  *text += buffer;
}
