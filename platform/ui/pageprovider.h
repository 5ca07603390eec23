// The contract between a sheet that hosts pages it does not know and the
// components that bring them (a schedule kind, a package's configuration
// library): a page provider hands out page objects, each of which names a
// dialog template of its own module and handles that dialog's controls
// through the dialog-item calls. The console calls it; the components
// implement it. Every method answers S_OK for success or a yes; any other
// value is a failure or a no.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/ui/winuser.h"

COM_INTERFACE(IProviderPage);

// The enumerator of a provider's pages: the caller releases every page it
// receives and the enumerator when done.
COM_INTERFACE(IEnumProviderPages) : IUnknown {
  // count is always 1: S_OK with one page, anything else at the end.
  virtual HRESULT Next(ULONG count, IProviderPage** page, ULONG* fetched) = 0;

 protected:
  ~IEnumProviderPages() = default;
};
DECLARE_IID(IEnumProviderPages, "{AF5748E4-F8C7-11D3-B122-00105A305A2B}");

COM_INTERFACE(IPageProvider) : IUnknown {
  // The provider's name and description as string objects, asked for riid.
  virtual HRESULT GetName(LCID locale, REFIID riid, void** object) = 0;
  virtual HRESULT GetDescription(LCID locale, REFIID riid, void** object) = 0;
  // The node that holds the provider's values (a schedule kind's
  // parameters node); the provider reads and writes there.
  virtual HRESULT AttachNode(IUnknown* node) = 0;
  // The pages for this sheet: wizard is 1 in a wizard, 0 in a Properties
  // sheet; riid is IID_IEnumProviderPages.
  virtual HRESULT EnumPages(DWORD context, DWORD wizard, REFIID riid, void** enumerator) = 0;
  // Once all pages were applied (Finish or OK): S_OK lets the sheet close.
  virtual HRESULT Commit(HWND sheet) = 0;

 protected:
  ~IPageProvider() = default;
};
DECLARE_IID(IPageProvider, "{AF5748E1-F8C7-11D3-B122-00105A305A2B}");

// A page of a provider. It is received from the enumerator; nobody asks it
// for an interface id.
COM_INTERFACE(IProviderPage) : IUnknown {
  // The template's id (its low 16 bits) and the module whose resources hold
  // it (null: the host's own).
  virtual HRESULT GetTemplate(DWORD* templateId, HINSTANCE* module) = 0;
  // The page's paragraph of a completion summary, in UTF-16 characters:
  // without a buffer only the length (with its NUL) is answered.
  virtual HRESULT GetSummaryText(WCHAR* buffer, ULONG length, ULONG* required) = 0;
  // The page's dialog was made.
  virtual HRESULT OnInitPage(HWND page, DWORD context) = 0;
  // 1: the page is not shown in wizards; any non-zero value: no summary
  // paragraph; 0: an ordinary page.
  virtual DWORD GetPageFlags(HWND page) = 0;
  // Stores the page's values.
  virtual HRESULT Apply(HWND page) = 0;
  // The page is about to be shown for the first time: S_OK shows it.
  virtual HRESULT OnFirstActivate(HWND page) = 0;
  // S_OK when the page's input is complete.
  virtual HRESULT Validate(HWND page) = 0;
  // A control's notification: non-zero when the page handled it; *changed
  // is set when the page's data changed.
  virtual LRESULT OnCommand(HWND page, WORD control, WORD code, BOOL* changed) = 0;

 protected:
  ~IProviderPage() = default;
};

// The flag of GetPageFlags that keeps a page out of wizards.
inline constexpr DWORD kProviderPageNotInWizard = 1;
