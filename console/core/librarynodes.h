// The library's tree: the root, the folders Packages (with All,
// Unsubscribed, Subscribed and Published), Central installations,
// Schedules and the waste bin, or the placeholder of a library that cannot
// be opened; their result views and their rows. Every folder reads its
// rows from the open index again when the session refreshes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/core/librarysession.h"
#include "console/dialogs/items/ciditem.h"
#include "console/dialogs/items/packageitem.h"
#include "console/dialogs/items/scheduleitem.h"

// The commands of the rows.
enum LibraryCommand : LONG {
  kCmdSubscribe = 100,
  kCmdUnsubscribe = 101,
  kCmdPublish = 102,
  kCmdStopPublishing = 103,
  kCmdAddCid = 106,
  kCmdCustomisedCopy = 107,
  kCmdUndelete = 113,
  kCmdNewSchedule = 114,
  kCmdUpdateCid = 120,
  kCmdUpdateCidChecksum = 127,
  kCmdMultipleCids = 128,
  // The root's commands (ids of our own).
  kCmdEditLibrary = 140,
  kCmdCommitChanges = 141,
  kCmdRollbackChanges = 142,
  kCmdUpdateNow = 143,
  kCmdStartAdminTool = 144,
  kCmdOptions = 145,
  kCmdLibraryProperties = 146,
  kCmdCentralInstallationsSheet = 147,

  // The CID row's Properties.
  kCmdCidProperties = 150,
};

// The integrity levels of a CID update.
inline constexpr WORD kIntegrityStoredSetting = 3;
inline constexpr WORD kIntegrityAllFiles = 2;

// Which packages a packages folder shows.
enum class PackageFilter { All, Unsubscribed, Subscribed, Published };
// The states of a package a row is chosen by.
struct PackageStates {
  bool subscribed = false;
  bool published = false;
  bool deleted = false;
};
// Whether a folder of that filter shows the package: never one in the
// waste bin.
bool PackageFolderShows(PackageFilter filter, const PackageStates& states);

// The common base of the library's folders: a name from the string table,
// a node type, and rows read again on every refresh.
class CLibraryFolderNode : public CSnapinScopeNode {
 public:
  CLibraryFolderNode(CLibrarySession* session, CSnapinItem* parent, UINT nameId, const GUID& nodeType, int image);
  GUID NodeType() const override { return nodeType_; }
  HRESULT BuildChildren() override { return S_OK; }
  // Fills the view's rows from the open index; the children's as well.
  virtual HRESULT Populate();
  CLibrarySession* Session() const { return session_; }

 protected:
  // Removes the rows, then adds the folder's own.
  void ClearRows();
  virtual HRESULT AddRows() { return S_OK; }

 private:
  CLibrarySession* session_;
  GUID nodeType_;
};

// The events of the start-page controls the root answers.
enum class StartPageEvent { Starting, SelectParent, SelectPackages, DownloadPackages, StartAdminTool,
                            ScheduleDownloads, OpenLibrary, CreateLibrary, Other };

class CLibraryRootNode final : public CLibraryFolderNode, public HostedWidgetSink {
 public:
  explicit CLibraryRootNode(CLibrarySession* session);
  ~CLibraryRootNode() override;
  // Builds the tree for the session's state: the folders of an open
  // library, the placeholder of one that failed, nothing without one.
  HRESULT Rebuild();
  HRESULT BuildChildren() override;
  // The start-page control of the result pane: "Corrin.OpenSite" without
  // a library, "Corrin.Config" with one; none until the start-page
  // controls are registered.
  HRESULT GetResultWidget(std::u16string* progId) override;
  HRESULT OnWidgetReady(HWND widget) override;
  void OnWidgetEvent(HWND widget, LONG dispatchId) override;
  // Editing, committing and rolling back, update now and the
  // administration tool, as the state allows them.
  HRESULT AddMenuItems(IContextMenuCallback* menu) override;
  HRESULT OnCommand(LONG commandId) override;
  // What an event of the control does.
  HRESULT OnStartPageEvent(StartPageEvent event);
  // The status texts of the Config control: 1 the primary parent, 2 the
  // subscribed packages, 5 the update schedules.
  std::vector<std::pair<int32_t, std::u16string>> ConfigTexts() const;
  // The library sheet: every page (a negative number) or the pages of one
  // page number, with the start page's suggested website addresses.
  HRESULT ShowLibraryProperties(int pageNumber);
  // The start page's sheets: the packages (caption 482), the central
  // installations (488), and the download prompt, whose "&Yes" downloads
  // from the parent now ("&Later" and "&No" leave it to the schedules).
  HRESULT ShowPackages();
  HRESULT ShowCentralInstallations();
  HRESULT PromptDownload();
  // The website addresses the start-page control suggests; none without it.
  std::vector<std::u16string> SuggestedSites() const;

 private:
  HWND widget_ = nullptr;
};

class CInaccessibleLibraryNode final : public CLibraryFolderNode {
 public:
  CInaccessibleLibraryNode(CLibrarySession* session, CSnapinItem* parent);
};

class CPackagesNode final : public CLibraryFolderNode {
 public:
  CPackagesNode(CLibrarySession* session, CSnapinItem* parent, UINT nameId, const GUID& nodeType,
                PackageFilter filter);
  PackageFilter Filter() const { return filter_; }

 protected:
  HRESULT AddRows() override;

 private:
  PackageFilter filter_;
};

class CCentralInstallationsNode final : public CLibraryFolderNode {
 public:
  CCentralInstallationsNode(CLibrarySession* session, CSnapinItem* parent);

 protected:
  HRESULT AddRows() override;
};

class CScheduleResultItem;

class CSchedulesNode final : public CLibraryFolderNode {
 public:
  CSchedulesNode(CLibrarySession* session, CSnapinItem* parent);
  // The folder's schedule rows, in folder order.
  void ListSchedules(std::vector<CScheduleResultItem*>* list) const;
  // Command 114, "New Schedule", while the library is being edited: the
  // schedule wizard (CLibrarySession::NewSchedule).
  HRESULT AddMenuItems(IContextMenuCallback* menu) override;
  HRESULT OnCommand(LONG commandId) override;

 protected:
  HRESULT AddRows() override;
};

class CWasteBinNode final : public CLibraryFolderNode {
 public:
  CWasteBinNode(CLibrarySession* session, CSnapinItem* parent);

 protected:
  HRESULT AddRows() override;
};

// ---- Rows ----------------------------------------------------------------------

// The base of the library's rows: deleting asks first and moves the row
// into the waste bin; command 113 moves it back.
class CLibraryRowBase : public CSnapinResultItem {
 public:
  CLibraryRowBase(CLibraryFolderNode* folder, int image, bool deleted);
  CLibrarySession* Session() const { return session_; }
  bool Deleted() const { return deleted_; }
  HRESULT OnDelete() override;
  HRESULT AddMenuItems(IContextMenuCallback* menu) override;
  HRESULT OnCommand(LONG commandId) override;

 protected:
  // The question before the delete; the move itself.
  virtual int AskDelete() = 0;
  virtual HRESULT MoveToBin(bool into) = 0;
  virtual HRESULT AddLiveMenuItems(IContextMenuCallback*) { return S_OK; }
  virtual HRESULT OnLiveCommand(LONG) { return S_FALSE; }
  HRESULT AddCommand(IContextMenuCallback* menu, UINT textId, UINT statusId, LONG command) const;

 private:
  HRESULT Move(bool into);
  CLibrarySession* session_;
  bool deleted_;
};

class CCidResultItem final : public CLibraryRowBase {
 public:
  CCidResultItem(CLibraryFolderNode* folder, std::unique_ptr<CCidItem> cid, bool deleted);
  GUID NodeType() const override;
  CCidItem* Cid() const { return cid_.get(); }
  // The CID's sheet.
  HRESULT OnDoubleClick() override;

 protected:
  int AskDelete() override;
  HRESULT MoveToBin(bool into) override;
  HRESULT AddLiveMenuItems(IContextMenuCallback* menu) override;
  HRESULT OnLiveCommand(LONG commandId) override;

 private:
  std::unique_ptr<CCidItem> cid_;
};

class CPackageResultItem final : public CLibraryRowBase {
 public:
  CPackageResultItem(CLibraryFolderNode* folder, std::unique_ptr<CPackageItem> package, bool deleted);
  GUID NodeType() const override;
  CPackageItem* Package() const { return package_.get(); }
  // The package's properties sheet, captioned with string 120 and the
  // name; editable while the library is being edited. Applied while
  // editing: the library is marked changed; applied otherwise: string 104.
  HRESULT ShowProperties();
  HRESULT OnDoubleClick() override;
  HRESULT OnQueryRename(int column) override;
  HRESULT OnRename(int column, const std::u16string& text) override;

 protected:
  int AskDelete() override;
  HRESULT MoveToBin(bool into) override;
  HRESULT AddLiveMenuItems(IContextMenuCallback* menu) override;
  HRESULT OnLiveCommand(LONG commandId) override;

 private:
  std::unique_ptr<CPackageItem> package_;
};

class CScheduleResultItem final : public CLibraryRowBase {
 public:
  CScheduleResultItem(CLibraryFolderNode* folder, std::unique_ptr<CScheduleItem> schedule, bool deleted);
  GUID NodeType() const override;
  CScheduleItem* Schedule() const { return schedule_.get(); }
  // Write the schedule's name and description, and the row's cells.
  HRESULT SetName(const std::string& text);
  HRESULT SetDescription(const std::string& text);
  // The Properties command: the schedule's properties sheet, captioned
  // "<name> Properties". Applied while editing, the library is committed;
  // applied while not, the person is told that the changes are lost.
  // *changed tells whether the sheet changed anything; the answer is the
  // sheet's (IDOK or IDCANCEL).
  INT_PTR ShowProperties(BOOL editable, HWND parent, BOOL* changed);
  // The default verb opens the properties.
  HRESULT OnDoubleClick() override;

 protected:
  int AskDelete() override;
  HRESULT MoveToBin(bool into) override;

 private:
  std::unique_ptr<CScheduleItem> schedule_;
};

// The package columns, by position; the view's titles and widths.
enum PackageColumn : int {
  kPkgName, kPkgVersion, kPkgUpdateType, kPkgMaintained, kPkgSubscribed, kPkgHasCids, kPkgUsedByCustomised,
  kPkgPublished, kPkgDownloaded, kPkgFullUpdateAfter, kPkgDescription, kPkgPlatform, kPkgType, kPkgTimeIssued,
  kPackageColumnCount
};
