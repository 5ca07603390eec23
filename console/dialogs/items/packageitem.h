// The console's wrapper of one package of the open library index: its
// texts, its place in the chain of base packages, new CIDs and customised
// packages made from it, and the set of extensions applied to it. It
// stores nothing itself: every change goes into the package object, which
// the session saves with the library database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/dialogs/items/indexitem.h"
#include "platform/win32/wintypes.h"

class CCidItem;
class CConfigLibraries;

// Package attributes the console tests.
inline constexpr GUID kNeedsCustomisingAttribute = MakeGuid("{6D7F4521-EEBB-11D3-B118-00105A305A2B}");
inline constexpr GUID kDeployableAttribute = MakeGuid("{6D7F4520-EEBB-11D3-B118-00105A305A2B}");
inline constexpr GUID kMostRecentAttribute = MakeGuid("{8A8882F9-0BC9-11D5-95D9-00105A305DE9}");
// The three package-type attributes, in the order they are tested.
inline constexpr GUID kPackageTypeAttributes[] = {MakeGuid("{E2BF5A04-9B4C-11D3-B0C7-00105A305A2B}"),
                                                  MakeGuid("{E2BF5A03-9B4C-11D3-B0C7-00105A305A2B}"),
                                                  MakeGuid("{E2BF5A05-9B4C-11D3-B0C7-00105A305A2B}")};
// The attributes set whose one attribute's description holds a package's
// release date.
inline constexpr GUID kReleaseDateSetId = MakeGuid("{16930CA1-1E3F-409E-933A-AFF4E10A6297}");
// No attribute that fits: no platform, no single package type.
inline constexpr HRESULT ITEM_E_NO_ATTRIBUTE = MakeHr(0x80040703u);

// The core of a package item: the package and its base package (one
// reference each) and the states read when the item was made.
class CPackageItemCore : public virtual CIndexItemBase {
 public:
  // *result is always S_OK.
  CPackageItemCore(HRESULT* result, IPackage* package, IMCIndex* index, INativeStringFactory* factory,
                   CLibrarySession* session);
  CPackageItemCore(const CPackageItemCore& other) = default;
  CPackageItemCore& operator=(const CPackageItemCore&) = delete;
  ~CPackageItemCore() override;

  // Without a reference added; the base package is null when there is none.
  IPackage* GetPackage() const { return package_.Get(); }
  IPackage* GetBasePackage() const { return base_.Get(); }

  // The states as read at construction, and as changed through this item.
  bool IsSubscribed() const { return subscribed_; }
  bool IsPublished() const { return published_; }
  bool IsComplete() const { return complete_; }  // shown as downloaded
  bool IsCustomised() const { return customised_; }
  bool IsDeleted() const { return deleted_; }
  // Set when an operation changed what the package is made of; the console
  // core reads it.
  bool ItemChanged() const { return itemChanged_; }

  // Flags 0x04 and 0x40; the state follows on success.
  HRESULT Subscribe();
  HRESULT Unsubscribe();
  HRESULT Publish();
  HRESULT StopPublishing();
  // Links the base package; the item-changed flag is set when it changed.
  HRESULT SetBasePackage(const CPackageItemCore& base);
  // A new package of the index: customised (0x10), based on this package,
  // dated now (UTC, from the clock service).
  HRESULT CreateCustomisedPackage(REFIID riid, void** ppv);
  // A new CID record of the index for this package, with a new schedules
  // set of its own.
  HRESULT CreateDistribution(REFIID riid, void** ppv);
  // S_FALSE when the package must be customised before it can be deployed
  // (it carries kNeedsCustomisingAttribute and not kDeployableAttribute),
  // S_OK otherwise; failures are answered.
  HRESULT TestDeployAttributes() const;

 protected:
  void MarkItemChanged() { itemChanged_ = true; }

 private:
  HRESULT SetFlagState(HRESULT (IPackage::*set)(DWORD), DWORD on, bool* state);

  ComPtr<IPackage> package_;
  ComPtr<IPackage> base_;
  bool subscribed_ = false;
  bool published_ = false;
  bool complete_ = false;
  bool customised_ = false;
  bool deleted_ = false;
  bool itemChanged_ = false;
};

struct ExtensionRows;

class CPackageItem final : public CPackageItemCore, public CIndexObjectItem {
 public:
  // *result is always S_OK.
  CPackageItem(HRESULT* result, IPackage* package, IMCIndex* index, INativeStringFactory* factory,
               CLibrarySession* session);
  CPackageItem(const CPackageItem& other) = default;
  ~CPackageItem() override;

  using CPackageItemCore::GetPackage;

  // Set only on success.
  HRESULT GetName(std::string* text) const;
  HRESULT SetName(const std::string& text);
  // The description in the index; empty after a failure.
  HRESULT GetIndexDescription(std::string* text) const;
  // The description from the package's description file in the library at
  // libraryPath. Anything but S_OK from the package is answered as it is,
  // with the text of string 602 "Could not retrieve package description.";
  // E_NOINTERFACE, text untouched, from a package without that operation.
  HRESULT GetDescription(std::string* text, const std::u16string& libraryPath) const;
  HRESULT SetDescription(const std::string& text);
  // The default CID path (the package's own, else the nearest up its base
  // chain); set only on success.
  HRESULT GetDefCidPath(std::string* text) const;
  // The names of the package's attributes in the platforms set, joined by
  // ", "; ITEM_E_NO_ATTRIBUTE and an empty text when there is none.
  HRESULT GetPlatformsText(std::string* text) const;
  // The same with the versions set; an empty text and S_OK when there is
  // none.
  HRESULT GetVersionText(std::string* text) const;
  // The version text as the insert %1 of formatA, or of formatB when the
  // package carries kMostRecentAttribute (the packages page gives strings
  // 551 "%1" and 552 "Latest (%1)"). An empty text and the failure when the
  // version text cannot be read.
  HRESULT FormatVersionText(const std::string& formatA, const std::string& formatB, std::string* text) const;
  // The name of the one package-type attribute the package carries;
  // ITEM_E_NO_ATTRIBUTE unless exactly one of the three is carried. A
  // failing test ends the tests: with one carried before it, its failure is
  // answered.
  HRESULT GetPackageTypeName(std::string* text) const;
  // The package's date and time (UTC) as FileTimeToText gives it; empty on
  // failure.
  HRESULT GetIssueTimeText(std::string* text, BOOL toLocal) const;
  // The release date held by the root package: the description of its one
  // attribute in the release-date set, "%u/%u/%u" whose third number is
  // seconds since 1970 (UTC). E_UNEXPECTED when flag 0x08 of the root
  // package is clear, when it has not exactly one such attribute, for an
  // empty text, fewer than three numbers, or a time of 0 or 1. *date (when
  // given) is the UTC calendar time, day of week 0, milliseconds 0; its
  // year and month are cleared first.
  HRESULT GetReleaseDate(SYSTEMTIME* date) const;
  // CreateObjectFromDll of the package: an object of its configuration
  // library.
  HRESULT CreateConfigObject(const char* libraryPath, REFIID riid, void** ppv, CConfigLibraries* libraries) const;
  // The last package of the chain of base packages (the package itself
  // without a base), with a reference for the caller. The walk is guarded:
  // a cycle or a chain deeper than the bound answers E_UNEXPECTED at once.
  HRESULT GetRootPackage(IPackage** root) const;
  // S_OK when the package is this one or one of its base packages,
  // S_FALSE when not; E_INVALIDARG for null; E_UNEXPECTED without a
  // package, for a cycle of base packages or a chain deeper than the bound.
  HRESULT IsDerivedFrom(IPackage* package) const;
  // A new customised package based on this one, named and described, with
  // a new MCIDID; *item is null and the answer E_UNEXPECTED when it cannot
  // be wrapped.
  HRESULT CreateCustomisedPackage(const std::string& name, const std::string& description,
                                  std::unique_ptr<CPackageItem>* item);
  // A new CID of this package, named and described, with an empty location
  // and a new MCIDID.
  HRESULT CreateCid(const std::string& name, const std::string& description, std::unique_ptr<CCidItem>* item);
  // Adds a row for each extension applied to the package (selected), then
  // for each extension of the index whose package expression holds for
  // the root package, unless a row has it already (that row is then
  // selected). The first failure of an enumeration ends the walk and is
  // answered.
  HRESULT AddMatchingExtensions(ExtensionRows* rows);
  // Makes the package's extensions exactly the selected rows' packages, in
  // row order; the item-changed flag is set when that changed them. A
  // refusal (E_INVALIDARG) keeps the ones added before it; any other
  // failure gives the package back its former extensions.
  HRESULT SetExtensions(const ExtensionRows& rows);

 private:
  HRESULT JoinAttributeNames(const GUID& set, std::string* text, ULONG* count) const;
  HRESULT AddRow(IPackage* package, int selected, ExtensionRows* rows);
};

// The lists a package's candidate extensions are kept in, one row each.
struct ExtensionRows {
  std::vector<std::unique_ptr<CPackageItem>> items;
  // The name, and " (version)" when the version text is not empty.
  std::vector<std::string> names;
  std::vector<std::string> descriptions;  // the index descriptions
  std::vector<int> selected;              // 1: applied, or to be applied
};
