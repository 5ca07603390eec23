// The sheets of the start page's shortcuts: the central installations
// whose contents are up to date (483), the packages of the library with a
// check per row (482), the download prompt (490), and one package's
// General page (4047) in the package sheet.
//
// The pages are models: their rows and controls are made at construction,
// the view shows them; tests drive the handlers directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/core/snapinpropertypage.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/packageitem.h"
#include "console/dialogs/listctrlex.h"
#include "console/framework/dialog.h"
#include "index/indexinterfaces.h"
#include "storage/strings/nativestring.h"

class CLibrarySession;

// The default-package attribute of the packages page's filter.
inline constexpr GUID kDefaultPackageAttribute = MakeGuid("{EBF360A1-0EED-11D5-95DD-00105A305DE9}");

// ---- Central installations -------------------------------------------------------------

class CCidsPage final : public CSnapinPropertyPage {
 public:
  struct Row {
    std::unique_ptr<CCidItem> cid;
    DWORD state = 0;
    std::string name;
    std::string location;
    int sequence = 0;
  };

  CCidsPage(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session, HINSTANCE module,
            UINT captionId = 0, DWORD pageFlags = 0);
  ~CCidsPage() override;

  BOOL OnCommand(int id, WORD code) override;
  // A click in the list on a row (-1: none).
  void OnListClick(int row);
  // "&View CID" and "&Start deployment" on the selected row.
  void OnViewCid();
  void OnStartDeployment();

  const std::vector<std::unique_ptr<Row>>& Rows() const { return rows_; }

 private:
  Row* RowAt(int listRow) const;
  void Fill();

  CLibrarySession* session_;
  CListCtrlEx list_;
  std::vector<std::unique_ptr<Row>> rows_;
};

// ---- Packages -------------------------------------------------------------------------------

class CPackagesPage final : public CSnapinPropertyPage {
 public:
  // The row flags and the filter bits.
  static constexpr DWORD kChecked = 0x1;
  static constexpr DWORD kDefault = 0x4;
  static constexpr DWORD kMostRecent = 0x8;

  struct Row {
    std::unique_ptr<CPackageItem> package;
    DWORD flags = 0;
    DWORD initial = 0;  // the flags as the page was opened
    std::string name;
    std::string description;
    std::string version;
    int sequence = 0;
  };

  CPackagesPage(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session, HINSTANCE module,
                UINT captionId = 0, DWORD pageFlags = 0);
  ~CPackagesPage() override;

  // Whether a row is listed under the filter.
  static bool RowShown(DWORD filter, DWORD flags, bool deleted);
  // The filter the page opens with: 8, plus 4 when some package lacks the
  // default attribute and no subscribed one does; and the check of 4114.
  static DWORD InitialFilter(bool someLacksDefault, bool someSubscribedLacksDefault, bool* defaultOnlyChecked);

  BOOL OnCommand(int id, WORD code) override;
  // A click in the list on a row (-1: none), on its check image or not.
  void OnListClick(int row, bool onImage);
  // "&Properties" or a double-click: the package's General page.
  void OnProperties();
  // The subscriptions of the rows whose check changed: FALSE when the
  // library could not be put into edit mode or the commit failed.
  BOOL ApplySubscriptions();
  BOOL OnApply() override;

  DWORD Filter() const { return filter_; }
  const std::vector<std::unique_ptr<Row>>& Rows() const { return rows_; }
  // The row records listed, in list order.
  std::vector<Row*> ListedRows() const;

 private:
  void Fill();
  Row* RowAt(int listRow) const;

  IMCIndex* index_;
  CLibrarySession* session_;
  CListCtrlEx list_;
  HIMAGELIST images_ = nullptr;
  DWORD filter_ = kMostRecent;
  std::vector<std::unique_ptr<Row>> rows_;
};

// ---- One package's General page --------------------------------------------------------

class CPackageGeneralPage final : public CSnapinPropertyPage {
 public:
  // The item must outlive the page.
  CPackageGeneralPage(CPackageItem* package, IConsoleHost* host, HINSTANCE module, UINT captionId = 0,
                      DWORD pageFlags = 0);

 private:
  CPackageItem* package_;
};

// ---- The sheets -------------------------------------------------------------------------------

class CCidPropertySheet final : public CPropertySheetEx {
 public:
  CCidPropertySheet(IMCIndex* index, CLibrarySession* session, INativeStringFactory* factory, HINSTANCE module,
                    UINT captionId, HWND parent = nullptr, UINT firstPage = 0);
  ~CCidPropertySheet() override;
  CCidsPage* Page() const { return page_.get(); }

 private:
  std::unique_ptr<CCidsPage> page_;
};

class CPackagePropertySheet final : public CPropertySheetEx {
 public:
  // The packages page.
  CPackagePropertySheet(IMCIndex* index, CLibrarySession* session, INativeStringFactory* factory, HINSTANCE module,
                        UINT captionId, HWND parent = nullptr, UINT firstPage = 0);
  // One package's General page.
  CPackagePropertySheet(CPackageItem* package, IConsoleHost* host, HINSTANCE module, UINT captionId,
                        HWND parent = nullptr, UINT firstPage = 0);
  ~CPackagePropertySheet() override;
  CPackagesPage* Packages() const { return packages_.get(); }
  CPackageGeneralPage* General() const { return general_.get(); }

 private:
  std::unique_ptr<CPackagesPage> packages_;
  std::unique_ptr<CPackageGeneralPage> general_;
};

// ---- The download prompt ---------------------------------------------------------------------

// DoModal answers 6 for "&Yes", 7 for "&Later" and 2 for "&No", which is
// also what closing the dialog answers.
class CDownloadPromptDlg final : public CModalDialog {
 public:
  static constexpr INT_PTR kYes = 6;
  static constexpr INT_PTR kLater = 7;
  static constexpr INT_PTR kNo = 2;
  CDownloadPromptDlg(const std::u16string& text, HINSTANCE module);
  BOOL OnCommand(int id, WORD code) override;
};
