// The interfaces and class ids of the index objects: the common interface
// of every object of a library database, the interfaces of the eight index
// classes and the kind codes.
#pragma once

#include "storage/db/dbinterfaces.h"

// What GetKind answers for each index class.
enum IndexObjectKind : DWORD {
  INDEX_KIND_NONE = 0,  // the common base itself
  INDEX_KIND_PACKAGE = 1,
  INDEX_KIND_ATTRIBUTE = 2,
  INDEX_KIND_ATTRIBUTESSET = 3,
  INDEX_KIND_COMPONENT = 4,
  INDEX_KIND_FILE = 5,
  INDEX_KIND_DISTRIBUTION = 6,
  INDEX_KIND_SCHEDULE = 7,
  INDEX_KIND_SCHEDULESSET = 8,
};

// The multi-CID index: the root object of a library database. It owns the
// object database and the eight root lists (one per object kind) that link
// every object of that kind. Objects handed out carry a reference for the
// caller.
COM_INTERFACE(IMCIndex) : IUnknown {
  // Builds a new index from this one (the library's) and other (its
  // parent's). This index is only read; other's package objects may be
  // changed when keepLocalBases re-bases one, so other must not be reused
  // afterwards. On failure *result stays unset.
  virtual HRESULT Merge(IUnknown* other, REFIID riid, void** result, BOOL keepLocalBases) = 0;
  // The next value of this index's GUID chain; always S_OK.
  virtual HRESULT GenerateGUID(GUID* out) = 0;
  // Enumerators over the root lists, in record-id order; E_UNEXPECTED
  // when the list's root record is missing.
  virtual HRESULT EnumAttributes(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumFiles(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumAttributesSets(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumDistributions(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumPackages(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumComponents(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumSchedules(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumSchedulesSets(REFIID riid, void** ppv) = 0;
  // The object of any kind with that MCIDID or record id; 0x80040203 when
  // there is none.
  virtual HRESULT FindObject(const GUID* mcidid, REFIID riid, void** ppv) = 0;
  virtual HRESULT FindObjectEx(DWORD id, REFIID riid, void** ppv) = 0;
  // A new object with its class's defaults, linked from its root list.
  virtual HRESULT CreateFile(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateComponent(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateAttributesSet(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateAttribute(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateDistribution(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreatePackage(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateSchedule(REFIID riid, void** ppv) = 0;
  virtual HRESULT CreateSchedulesSet(REFIID riid, void** ppv) = 0;
  // The object database; 0x80040203 when there is none (a failed load).
  virtual HRESULT QueryDatabase(REFIID riid, void** ppv) = 0;

 protected:
  ~IMCIndex() = default;
};
DECLARE_IID(IMCIndex, "{B4D06461-27BC-11D3-86D4-00104BB79039}");

// Every object of a library database. Slots 3-7 and 10-16 are those of the
// database-object part, unchanged; CopyFrom and GetClassID also serve as
// the IHSDataBaseObject entries of the same names.
COM_INTERFACE(IIndexObject) : IUnknown {
  virtual HRESULT AttachRecord(IUnknown* record) = 0;
  virtual HRESULT QueryRecord(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetId(DWORD* id) = 0;
  // S_FALSE while the MCIDID is unset.
  virtual HRESULT GetMCIDID(const GUID** mcidid) = 0;
  virtual HRESULT SetMCIDID(const GUID* mcidid) = 0;
  // Copies the common part and the class's own fields from another index
  // object; the four common objects are shared, never cloned.
  virtual HRESULT CopyFrom(BOOL copyAll, IUnknown* source) = 0;
  virtual HRESULT GetClassID(const CLSID** clsid) = 0;
  virtual HRESULT TestFlag0() = 0;
  virtual HRESULT SetFlag0(BOOL on) = 0;
  virtual HRESULT TestFlag1() = 0;
  virtual HRESULT SetFlag1(BOOL on) = 0;
  virtual HRESULT SetRolloutNumber(DWORD number) = 0;
  virtual HRESULT NextRolloutNumber(DWORD* number) = 0;
  virtual HRESULT GetRolloutNumber(DWORD* number) = 0;
  // The getters answer 0x80040203 while the field is unset, otherwise the
  // held object's QueryInterface; the setters keep the object as given
  // (null clears).
  virtual HRESULT GetName(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetName(IUnknown* name) = 0;
  virtual HRESULT GetDescription(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetDescription(IUnknown* description) = 0;
  virtual HRESULT GetUTCDateTime(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetUTCDateTime(IUnknown* dateTime) = 0;
  virtual HRESULT GetKind(DWORD* kind) = 0;
  virtual HRESULT GetIndex(REFIID riid, void** ppv) = 0;
  // Keeps what the object answers for IMCIndex; that answer is returned.
  virtual HRESULT SetIndex(IUnknown* index) = 0;
  virtual HRESULT GetExtraObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetExtraObject(IUnknown* object) = 0;

 protected:
  ~IIndexObject() = default;
};
DECLARE_IID(IIndexObject, "{6C855031-CFF2-11D3-8769-00104BB79039}");

// One property that packages and components carry: the common part only.
COM_INTERFACE(IAttribute) : IIndexObject {
 protected:
  ~IAttribute() = default;
};
DECLARE_IID(IAttribute, "{B4D06465-27BC-11D3-86D4-00104BB79039}");

// Attributes grouped under a set type; the attributes are link list 1 of
// the set's record. Without a record the list operations answer
// E_UNEXPECTED.
COM_INTERFACE(IAttributesSet) : IIndexObject {
  virtual HRESULT AddAttribute(IUnknown* attribute) = 0;
  // A CAttributeEnum over the attributes in ascending record id.
  virtual HRESULT EnumAttributes(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetType(DWORD* type) = 0;
  virtual HRESULT SetType(DWORD type) = 0;
  // 0x80040203 when the attribute is not in the list.
  virtual HRESULT RemoveAttribute(IUnknown* attribute) = 0;

 protected:
  ~IAttributesSet() = default;
};
DECLARE_IID(IAttributesSet, "{B4D06464-27BC-11D3-86D4-00104BB79039}");

// A group of index files under a relative path, with the attributes it
// carries: link list 1 the attributes, link list 2 the files.
COM_INTERFACE(IIndexComponent) : IIndexObject {
  virtual HRESULT GetRelativePath(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetRelativePath(IUnknown* path) = 0;
  virtual HRESULT AddFile(IUnknown* file) = 0;
  virtual HRESULT AddAttribute(IUnknown* attribute) = 0;
  virtual HRESULT EnumFiles(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumAttributes(REFIID riid, void** ppv) = 0;
  virtual HRESULT RemoveFile(IUnknown* file) = 0;
  virtual HRESULT RemoveAttribute(IUnknown* attribute) = 0;

 protected:
  ~IIndexComponent() = default;
};
DECLARE_IID(IIndexComponent, "{B4D06463-27BC-11D3-86D4-00104BB79039}");

// One file of a package: where it lies, its size and checksum, and the four
// flags that say how the library treats it. Flag setters take any non-zero
// value as set; flag getters answer S_OK when set, S_FALSE when clear.
COM_INTERFACE(IIndexFile) : IIndexObject {
  virtual HRESULT SetLocation(IUnknown* location) = 0;
  virtual HRESULT GetLocation(REFIID riid, void** ppv) = 0;
  // 0x01: the library holds a verified copy.
  virtual HRESULT SetInLibrary(DWORD on) = 0;
  virtual HRESULT IsInLibrary() = 0;
  // 0x02: downloaded from the parent in every download pass.
  virtual HRESULT SetAutoDownload(DWORD on) = 0;
  virtual HRESULT IsAutoDownload() = 0;
  // 0x04: copied a second time to the place its name gives.
  virtual HRESULT SetAutoDeploy(DWORD on) = 0;
  virtual HRESULT IsAutoDeploy() = 0;
  // 0x08: that second copy is verified.
  virtual HRESULT SetFlag08(DWORD on) = 0;
  virtual HRESULT GetFlag08() = 0;
  // The address of the file's own 16 bytes, valid while the file lives;
  // S_FALSE while they hold UNSET_GUID.
  virtual HRESULT GetChecksum(const BYTE** checksum) = 0;
  virtual HRESULT SetChecksum(const BYTE* checksum) = 0;
  virtual HRESULT GetSize(DWORD* size) = 0;
  virtual HRESULT SetSize(DWORD size) = 0;

 protected:
  ~IIndexFile() = default;
};
DECLARE_IID(IIndexFile, "{DCA485F5-2A1E-11D3-86D7-00104BB79039}");

// A package: the unit a library subscribes to and deploys. Its flags, its
// links (1 attributes, 2 extensions, 3 base package, 4 deployment library,
// 5 configuration library) and the two logic expressions over attribute
// ids that select its components and admit it as an extension. Flag
// setters take any non-zero value as set; getters answer S_OK when set,
// S_FALSE when clear.
COM_INTERFACE(IPackage) : IIndexObject {
  virtual HRESULT IsSubscribed() = 0;  // 0x04
  virtual HRESULT SetSubscribed(DWORD on) = 0;
  virtual HRESULT IsExtension() = 0;  // 0x01
  virtual HRESULT SetExtension(DWORD on) = 0;
  virtual HRESULT IsLocked() = 0;  // 0x02
  virtual HRESULT SetLocked(DWORD on) = 0;
  virtual HRESULT IsComplete() = 0;  // 0x20
  virtual HRESULT SetComplete(DWORD on) = 0;
  virtual HRESULT IsCustomised() = 0;  // 0x10
  virtual HRESULT SetCustomised(DWORD on) = 0;
  virtual HRESULT GetFlag08() = 0;  // 0x08
  virtual HRESULT SetFlag08(DWORD on) = 0;
  virtual HRESULT IsPublished() = 0;  // 0x40
  virtual HRESULT SetPublished(DWORD on) = 0;
  virtual HRESULT IsUnsupported() = 0;  // 0x80
  virtual HRESULT SetUnsupported(DWORD on) = 0;
  virtual HRESULT AddAttribute(IUnknown* attribute) = 0;
  // S_OK when the package, its base package or one of its extensions has
  // the attribute of that MCIDID; S_FALSE otherwise.
  virtual HRESULT HasAttribute(const GUID* mcidid) = 0;
  // The expressions are given and taken with attribute record ids as
  // operands; the package keeps them with link keys of its record.
  virtual HRESULT SetComponentExpr(IUnknown* expression) = 0;
  virtual HRESULT GetComponentExpr(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetPackageExpr(IUnknown* expression) = 0;
  virtual HRESULT GetPackageExpr(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetBasePackage(IUnknown* package) = 0;
  virtual HRESULT GetDeployDLL(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetDeployDLL(IUnknown* file) = 0;
  virtual HRESULT GetConfigDLL(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetConfigDLL(IUnknown* file) = 0;
  virtual HRESULT GetBasePackage(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetDefCIDPath(IUnknown* path) = 0;
  // The package's own path, else the nearest one up its base chain.
  virtual HRESULT GetDefCIDPath(REFIID riid, void** ppv) = 0;
  virtual HRESULT AddExtension(IUnknown* package) = 0;
  virtual HRESULT RemoveExtension(IUnknown* package) = 0;
  virtual HRESULT ClearExtensions() = 0;
  // S_OK when package's package expression holds for this package.
  virtual HRESULT MatchesPackageExpr(IUnknown* package) = 0;
  virtual HRESULT EnumExtensions(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumEffectiveAttributes(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumAttributesInSet(IUnknown* set, REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumMatchingPackages(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumComponents(REFIID riid, void** ppv) = 0;
  virtual HRESULT EnumFiles(REFIID riid, void** ppv) = 0;
  // Sets 0x20 and answers S_OK when every file is in the library; clears
  // it and answers S_FALSE otherwise.
  virtual HRESULT UpdateComplete() = 0;
  // The expressions in their kept form, shared as they are.
  virtual HRESULT SetComponentExprArray(IUnknown* expression) = 0;
  virtual HRESULT GetComponentExprArray(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetPackageExprArray(IUnknown* expression) = 0;
  virtual HRESULT GetPackageExprArray(REFIID riid, void** ppv) = 0;
  // MD5 over the package's identity and the content digests of its base
  // package and extensions.
  virtual HRESULT GetContentHash(BYTE* digest) = 0;
  virtual HRESULT UpdateExtensions() = 0;
  virtual HRESULT RemoveAttribute(IUnknown* attribute) = 0;

 protected:
  ~IPackage() = default;
};
DECLARE_IID(IPackage, "{B4D06466-27BC-11D3-86D4-00104BB79039}");

// The package with its notifications and description: one table with
// IPackage, whose slots it continues.
COM_INTERFACE(IPackage2) : IPackage {
  virtual HRESULT SetLastNotificationId(DWORD id) = 0;
  virtual HRESULT GetLastNotificationId(DWORD* id) = 0;
  virtual HRESULT GetNotifications(BSTR* text, LPCWSTR folder, BOOL all) = 0;
  virtual HRESULT GetDescriptionEx(REFIID riid, void** ppv, LPCWSTR folder) = 0;
  virtual HRESULT GetNotificationsEx(BSTR* text, LPCWSTR folder, BOOL all, DWORD sinceId, DWORD* maxId) = 0;
  virtual HRESULT GetNotificationsForLanguage(BSTR* text, LPCWSTR folder, BOOL all, LPCWSTR language) = 0;
  virtual HRESULT GetNotificationsExForLanguage(BSTR* text, LPCWSTR folder, BOOL all, LPCWSTR language,
                                                DWORD sinceId, DWORD* maxId) = 0;

 protected:
  ~IPackage2() = default;
};
DECLARE_IID(IPackage2, "{680A47FB-002B-4C9E-858A-FF251E75D1A9}");

// The record of one CID: its path, the package it receives (link 1), the
// schedules set that says when it is updated (link 2), its integrity mode
// (0 none, 1 names and sizes, 2 checksums) and the digest of the package
// content last deployed into it.
COM_INTERFACE(IDistribution) : IIndexObject {
  virtual HRESULT SetPackage(IUnknown* package) = 0;
  virtual HRESULT SetSchedulesSet(IUnknown* set) = 0;
  // The CID's path (a string object); setting it forgets the deployed
  // digest.
  virtual HRESULT SetObject(IUnknown* path) = 0;
  virtual HRESULT GetPackage(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetSchedulesSet(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetObject(REFIID riid, void** ppv) = 0;
  // Runs the package's deployment library for the CID through the engine's
  // deployment host; S_FALSE when the CID is current and force is 0, or
  // the package never deployed is not complete.
  virtual HRESULT Deploy(DWORD force, IUnknown* cidVfs, WORD options) = 0;
  // S_OK when the package's present digest is the one last deployed,
  // S_FALSE when not or never deployed, 0x80040203 when the package is
  // not complete.
  virtual HRESULT IsPackageCurrent() = 0;
  virtual HRESULT SetFlag01(DWORD on) = 0;
  virtual HRESULT GetFlag01() = 0;
  // Tells whether job ids were published for the schedules set (the set's
  // job-id list holds one), not whether it holds schedules.
  virtual HRESULT HasSchedules(BOOL* result) = 0;
  // The addresses stay valid while the object lives; S_FALSE while unset.
  virtual HRESULT GetChecksum1(const BYTE** value) = 0;
  virtual HRESULT SetChecksum1(const BYTE* value) = 0;
  virtual HRESULT GetChecksum2(const BYTE** value) = 0;
  virtual HRESULT SetChecksum2(const BYTE* value) = 0;
  virtual HRESULT SetMode(WORD mode) = 0;
  virtual HRESULT GetMode(WORD* mode) = 0;

 protected:
  ~IDistribution() = default;
};
DECLARE_IID(IDistribution, "{DCA485F4-2A1E-11D3-86D7-00104BB79039}");

// The distribution with its account number and lock-failure count: one
// table with IDistribution, whose slots it continues.
COM_INTERFACE(IDistribution2) : IDistribution {
  // The stored account the engine connects to the CID's share with; 0 is
  // the library's default CID account.
  virtual HRESULT SetValue(DWORD value) = 0;
  virtual HRESULT GetValue(DWORD* value) = 0;
  // Counts a failed attempt to lock the CID for writing and reports it.
  virtual HRESULT RecordLockFailure(HRESULT hr) = 0;
  virtual HRESULT ResetLockFailures() = 0;

 protected:
  ~IDistribution2() = default;
};
DECLARE_IID(IDistribution2, "{F4182C36-66F3-4E6D-A90B-FF0671EC9D98}");

// One schedule definition, kept as an opaque storable object.
COM_INTERFACE(IIndexSchedule) : IIndexObject {
  virtual HRESULT SetScheduleObject(IUnknown* schedule) = 0;
  // 0x80040203 while none is held; the object is shared, not copied.
  virtual HRESULT GetScheduleObject(REFIID riid, void** ppv) = 0;

 protected:
  ~IIndexSchedule() = default;
};
DECLARE_IID(IIndexSchedule, "{666F66B1-019F-11D4-879E-00104BB79039}");

// The schedules of a CID and the scheduler job ids published for them.
COM_INTERFACE(IIndexSchedulesSet) : IIndexObject {
  virtual HRESULT AddSchedule(IUnknown* schedule) = 0;
  virtual HRESULT RemoveSchedule(IUnknown* schedule) = 0;
  virtual HRESULT EnumSchedules(REFIID riid, void** ppv) = 0;
  // A new copy of the job-id list (CloneAs): changing it leaves the set's
  // own list as it was.
  virtual HRESULT GetJobIds(REFIID riid, void** ppv) = 0;
  virtual HRESULT SetJobIds(IUnknown* ids) = 0;

 protected:
  ~IIndexSchedulesSet() = default;
};
DECLARE_IID(IIndexSchedulesSet, "{666F66B3-019F-11D4-879E-00104BB79039}");

// The MCIDIDs of the eight root-list records of an index.
inline constexpr GUID MCIDX_ATTRIBUTES = MakeGuid("{9C7AB7C3-B462-11D3-8757-00104BB79039}");
inline constexpr GUID MCIDX_ATTRIBUTESSETS = MakeGuid("{9C7AB7C4-B462-11D3-8757-00104BB79039}");
inline constexpr GUID MCIDX_COMPONENTS = MakeGuid("{9C7AB7C5-B462-11D3-8757-00104BB79039}");
inline constexpr GUID MCIDX_FILES = MakeGuid("{9C7AB7C6-B462-11D3-8757-00104BB79039}");
inline constexpr GUID MCIDX_PACKAGES = MakeGuid("{9C7AB7C7-B462-11D3-8757-00104BB79039}");
inline constexpr GUID MCIDX_DISTRIBUTIONS = MakeGuid("{9C7AB7C8-B462-11D3-8757-00104BB79039}");
inline constexpr GUID MCIDX_SCHEDULES = MakeGuid("{666F66B9-019F-11D4-879E-00104BB79039}");
inline constexpr GUID MCIDX_SCHEDULESSETS = MakeGuid("{666F66BA-019F-11D4-879E-00104BB79039}");

inline constexpr CLSID CLSID_CMCIndex = MakeGuid("{20E738A2-7BC8-11D3-8720-00104BB79039}");
inline constexpr CLSID CLSID_CPackage = MakeGuid("{267196B0-7715-11D3-871C-00104BB79039}");
inline constexpr CLSID CLSID_CAttribute = MakeGuid("{3BF79A31-614B-11D3-8704-00104BB79039}");
inline constexpr CLSID CLSID_CAttributesSet = MakeGuid("{413222D3-652C-11D3-8707-00104BB79039}");
inline constexpr CLSID CLSID_CIndexComponent = MakeGuid("{3BF79A32-614B-11D3-8704-00104BB79039}");
inline constexpr CLSID CLSID_CIndexFile = MakeGuid("{3BF79A34-614B-11D3-8704-00104BB79039}");
inline constexpr CLSID CLSID_CDistribution = MakeGuid("{3BF79A33-614B-11D3-8704-00104BB79039}");
inline constexpr CLSID CLSID_CIndexSchedule = MakeGuid("{666F66B2-019F-11D4-879E-00104BB79039}");
inline constexpr CLSID CLSID_CIndexSchedulesSet = MakeGuid("{666F66B4-019F-11D4-879E-00104BB79039}");
