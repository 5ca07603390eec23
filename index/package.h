// A package: the unit a library subscribes to, downloads, publishes and
// deploys. It lists no files itself: its component expression selects the
// components of the index whose attributes satisfy it, its base package and
// extensions add theirs, and its files are those of all these components.
#pragma once

#include <functional>
#include <string>

#include "index/indexobject.h"
#include "storage/db/database.h"
#include "storage/strings/stringdata.h"

// The format ids that the library database file's streams carry; a stream
// that answers neither is written and read as version 2.
inline constexpr GUID FORMAT_ID_DATABASE_V1 = MakeGuid("{93F6D579-17BB-43D1-8FCB-6D4ACAC91330}");
inline constexpr GUID FORMAT_ID_DATABASE_V2 = MakeGuid("{F24CF845-EAD1-4BFD-859B-E061CD73DE87}");

// The package flags.
constexpr BYTE kPackageExtension = 0x01;
constexpr BYTE kPackageLocked = 0x02;
constexpr BYTE kPackageSubscribed = 0x04;
constexpr BYTE kPackageFlag08 = 0x08;
constexpr BYTE kPackageCustomised = 0x10;
constexpr BYTE kPackageComplete = 0x20;
constexpr BYTE kPackagePublished = 0x40;
constexpr BYTE kPackageUnsupported = 0x80;
// What a node without the flags child loads; it is never written.
constexpr BYTE kPackageDefaultNodeFlags = kPackageLocked;

// How deep a walk along base packages and extensions may go.
constexpr int kMaxPackageWalkDepth = 64;

// Node children: 11 flags (u8, absent when 2), 12 package expression, 13
// component expression, 14 default CID path, 15 last notification id (u32,
// absent when 0), then the common children. Stream: default CID path,
// component expression, package expression (objects, the null marker when
// unset), u8 flags, u32 last notification id (left out only in streams
// that answer FORMAT_ID_DATABASE_V1), the common part. The links of the
// record (attributes, extensions, base package, the two library files and
// one per expression operand) are saved with the record.
class CPackage final : public CIndexObjectImpl<IPackage2, CLSID_CPackage, INDEX_KIND_PACKAGE>,
                       public IHashable,
                       public IHSImportIdMapTarget {
 public:
  explicit CPackage(HRESULT* hr);
  ~CPackage() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  HRESULT CopyFrom(BOOL copyAll, IUnknown* source) override;
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;

  HRESULT IsSubscribed() override { return TestFlag(kPackageSubscribed); }
  HRESULT SetSubscribed(DWORD on) override { return SetFlag(kPackageSubscribed, on); }
  HRESULT IsExtension() override { return TestFlag(kPackageExtension); }
  HRESULT SetExtension(DWORD on) override { return SetFlag(kPackageExtension, on); }
  HRESULT IsLocked() override { return TestFlag(kPackageLocked); }
  HRESULT SetLocked(DWORD on) override { return SetFlag(kPackageLocked, on); }
  HRESULT IsComplete() override { return TestFlag(kPackageComplete); }
  HRESULT SetComplete(DWORD on) override { return SetFlag(kPackageComplete, on); }
  HRESULT IsCustomised() override { return TestFlag(kPackageCustomised); }
  HRESULT SetCustomised(DWORD on) override { return SetFlag(kPackageCustomised, on); }
  HRESULT GetFlag08() override { return TestFlag(kPackageFlag08); }
  HRESULT SetFlag08(DWORD on) override { return SetFlag(kPackageFlag08, on); }
  HRESULT IsPublished() override { return TestFlag(kPackagePublished); }
  HRESULT SetPublished(DWORD on) override { return SetFlag(kPackagePublished, on); }
  HRESULT IsUnsupported() override { return TestFlag(kPackageUnsupported); }
  HRESULT SetUnsupported(DWORD on) override { return SetFlag(kPackageUnsupported, on); }

  HRESULT AddAttribute(IUnknown* attribute) override;
  HRESULT HasAttribute(const GUID* mcidid) override;
  HRESULT SetComponentExpr(IUnknown* expression) override;
  HRESULT GetComponentExpr(REFIID riid, void** ppv) override;
  HRESULT SetPackageExpr(IUnknown* expression) override;
  HRESULT GetPackageExpr(REFIID riid, void** ppv) override;
  HRESULT SetBasePackage(IUnknown* package) override;
  HRESULT GetDeployDLL(REFIID riid, void** ppv) override;
  HRESULT SetDeployDLL(IUnknown* file) override;
  HRESULT GetConfigDLL(REFIID riid, void** ppv) override;
  HRESULT SetConfigDLL(IUnknown* file) override;
  HRESULT GetBasePackage(REFIID riid, void** ppv) override;
  HRESULT SetDefCIDPath(IUnknown* path) override { return Keep(&defaultCidPath_, path); }
  HRESULT GetDefCIDPath(REFIID riid, void** ppv) override;
  HRESULT AddExtension(IUnknown* package) override;
  HRESULT RemoveExtension(IUnknown* package) override;
  HRESULT ClearExtensions() override;
  HRESULT MatchesPackageExpr(IUnknown* package) override;
  HRESULT EnumExtensions(REFIID riid, void** ppv) override;
  HRESULT EnumEffectiveAttributes(REFIID riid, void** ppv) override;
  HRESULT EnumAttributesInSet(IUnknown* set, REFIID riid, void** ppv) override;
  HRESULT EnumMatchingPackages(REFIID riid, void** ppv) override;
  HRESULT EnumComponents(REFIID riid, void** ppv) override;
  HRESULT EnumFiles(REFIID riid, void** ppv) override;
  HRESULT UpdateComplete() override;
  HRESULT SetComponentExprArray(IUnknown* expression) override;
  HRESULT GetComponentExprArray(REFIID riid, void** ppv) override { return Hand(componentExpr_, riid, ppv); }
  HRESULT SetPackageExprArray(IUnknown* expression) override;
  HRESULT GetPackageExprArray(REFIID riid, void** ppv) override { return Hand(packageExpr_, riid, ppv); }
  HRESULT GetContentHash(BYTE* digest) override;
  HRESULT UpdateExtensions() override;
  HRESULT RemoveAttribute(IUnknown* attribute) override;

  HRESULT SetLastNotificationId(DWORD id) override;
  HRESULT GetLastNotificationId(DWORD* id) override;
  HRESULT GetNotifications(BSTR* text, LPCWSTR folder, BOOL all) override;
  HRESULT GetDescriptionEx(REFIID riid, void** ppv, LPCWSTR folder) override;
  HRESULT GetNotificationsEx(BSTR* text, LPCWSTR folder, BOOL all, DWORD sinceId, DWORD* maxId) override;
  HRESULT GetNotificationsForLanguage(BSTR* text, LPCWSTR folder, BOOL all, LPCWSTR language) override;
  HRESULT GetNotificationsExForLanguage(BSTR* text, LPCWSTR folder, BOOL all, LPCWSTR language, DWORD sinceId,
                                        DWORD* maxId) override;

  // The package digest: the identity values of the selected components in
  // ascending byte order, then the content digest.
  HRESULT GetHash(BYTE* digest) override;

  HRESULT SetImportIdMap(IUnknown* idMap) override;

 private:
  HRESULT TestFlag(BYTE bit) const { return (flags_ & bit) ? S_OK : S_FALSE; }
  HRESULT SetFlag(BYTE bit, DWORD on);
  void ReleaseFields();

  // The expressions.
  HRESULT SetExpression(IU32Array** field, IUnknown* expression);
  HRESULT TakeExpressionArray(IU32Array** field, IUnknown* expression);
  HRESULT GetExpression(IU32Array* field, REFIID riid, void** ppv);
  // A copy of source's stored expression for this package's record, its
  // operands linked to this database's copies of the source's attributes.
  HRESULT RebuildExpression(IHSDataBaseRecord* source, IU32Array* stored, IU32Array** rebuilt);
  HRESULT FindCopyOfRecord(IHSDataBase* from, IHSDataBase* to, DWORD sourceId, DWORD* copyId);

  // Calls visit with the base package (when there is one), then with each
  // extension; visit answers S_OK to go on, any other answer ends the walk
  // and is returned.
  HRESULT ForBaseAndExtensions(const std::function<HRESULT(IPackage*)>& visit);
  // Refuses (E_INVALIDARG) a package that is this one or whose base and
  // extension links reach this one.
  HRESULT RefuseCycle(IPackage* package);
  // The extension test and link of AddExtension; *refused tells a refusal
  // from other failures.
  HRESULT AdmitExtension(IUnknown* package, bool* refused);
  // The record of an index root list, enumerated as enumClass (sorted).
  HRESULT EnumRootList(const GUID& root, REFCLSID enumClass, REFIID riid, void** ppv);
  HRESULT NewIdList(ComPtr<IU32Array>* list);
  HRESULT EnumOverIds(REFCLSID enumClass, IU32Array* ids, REFIID riid, void** ppv);
  HRESULT DataBase(ComPtr<IHSDataBase>* database);

  // The location of the first of the package's files whose lower-cased
  // name contains name; S_OK with an empty location when none does.
  HRESULT FindFileLocation(const std::u16string& name, std::u16string* location);
  // folder followed by the location of that file, once the location passed
  // the relative-location check; S_FALSE (empty path) without such a file.
  HRESULT PackageFilePath(const std::u16string& name, LPCWSTR folder, std::u16string* path);

  IU32Array* componentExpr_ = nullptr;
  IU32Array* packageExpr_ = nullptr;
  IUnknown* defaultCidPath_ = nullptr;
  BYTE flags_ = 0;
  DWORD lastNotificationId_ = 0;
  IU32u32Array* importIdMap_ = nullptr;  // only during an import's CopyFrom
};

DECLARE_CLASS_REGISTRATION(CPackage);
