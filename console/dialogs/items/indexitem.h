// The bases of the console's wrappers of index objects, and the session's
// helper for the index objects of fixed id.
//
// Every wrapper (CCidItem, CPackageItem, CLibraryIndexHelper) holds one
// CIndexItemBase: the library index and the string factory, one reference
// each, and the session controller, which it does not count. The wrappers
// reach it through CIndexObjectItem and, for packages, CPackageItemCore as
// well; it is a virtual base, so an item holds it once however many paths
// lead to it, and only the most-derived class constructs it (the
// initialisers the intermediate classes give are not used then).
#pragma once

#include <string>

#include "console/dialogs/items/schedulessetid.h"
#include "index/indexenums.h"
#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "storage/strings/nativestring.h"
#include "storage/util/datetime.h"

// The console's session controller.
class CLibrarySession;

class CIndexItemBase {
 public:
  CIndexItemBase(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session);
  // A copy takes references of its own.
  CIndexItemBase(const CIndexItemBase& other) = default;
  CIndexItemBase& operator=(const CIndexItemBase&) = delete;
  virtual ~CIndexItemBase();

  // Without a reference added.
  IMCIndex* GetIndex() const { return index_.Get(); }
  INativeStringFactory* GetStringFactory() const { return factory_.Get(); }
  CLibrarySession* GetSession() const { return session_; }

 private:
  ComPtr<IMCIndex> index_;
  ComPtr<INativeStringFactory> factory_;
  CLibrarySession* session_ = nullptr;
};

// Text of the objects of the index, through the item's string factory and
// the user's locale (the locale service).
class CIndexObjectItem : public virtual CIndexItemBase {
 public:
  CIndexObjectItem(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session);
  CIndexObjectItem(const CIndexObjectItem& other) = default;
  ~CIndexObjectItem() override = default;

  // GetStringObjectText with the item's factory: "*" and the failure when
  // the object cannot be read.
  HRESULT GetObjectText(IUnknown* object, std::string* text) const;
  // CreateStringObject: a new string-data object holding the text.
  HRESULT MakeStringObject(const std::string& text, REFIID riid, void** ppv) const;
  // The names of the objects an enumerator gives from where it stands,
  // joined by ", ". A name that cannot be had or read is taken as empty
  // and joined all the same. *text starts empty and *count (when given) at
  // 0; the answer is the one that ended the walk: S_FALSE at the end, or
  // the enumerator's failure.
  HRESULT JoinObjectNames(IIndexObjectEnum* objects, std::string* text, ULONG* count) const;
  // The name of the container's member of that MCIDID (the index's
  // FindObject): the first failure, or the conversion's answer; *text is
  // empty when a step failed.
  HRESULT GetMemberName(IMCIndex* container, const GUID& key, std::string* text) const;
  // FileTimeToText.
  HRESULT GetDateTimeText(IRDateTime* time, std::string* text, BOOL toLocal) const;
};

// The name and the description of an index object, as the wrappers show
// and set them, through the factory and the user's locale. A name read is
// set only on success; a description read is empty after a failure. The
// description is asked for as any string object, not only a translatable
// one: the index keeps what was set, and the console itself sets string
// data.
HRESULT ReadIndexObjectName(IIndexObject* object, std::string* text, INativeStringFactory* factory);
HRESULT ReadIndexObjectDescription(IIndexObject* object, std::string* text, INativeStringFactory* factory);
HRESULT WriteIndexObjectName(IIndexObject* object, const std::string& text);
HRESULT WriteIndexObjectDescription(IIndexObject* object, const std::string& text);

// Record flag 1 of an index object, the waste-bin mark: 1 when it is set
// (0 for a null object); and the mark set or cleared, *mark following only
// when the object took the change.
int ReadWasteBinMark(IIndexObject* object);
HRESULT SetWasteBinMark(IIndexObject* object, BOOL on, int* mark);

// The ids of the index objects the console looks up.
inline constexpr GUID kPlatformsSetId = MakeGuid("{E92656F1-9912-11D3-B0C6-00105A305A2B}");
inline constexpr GUID kPackageTypesId = MakeGuid("{E2BF5A01-9B4C-11D3-B0C7-00105A305A2B}");
inline constexpr GUID kVersionsSetId = MakeGuid("{E2BF5A06-9B4C-11D3-B0C7-00105A305A2B}");
inline constexpr GUID kAuxSchedulesSetId = MakeGuid("{9CC2ED62-0719-11D4-B131-00105A305A2B}");

// The session's accessors of the index objects of fixed id.
class CLibraryIndexHelper final : public CIndexObjectItem {
 public:
  CLibraryIndexHelper(IMCIndex* index, INativeStringFactory* factory, CLibrarySession* session);

  // The names of the platforms set, the package types object and the
  // versions set (the columns' titles).
  HRESULT GetPlatformsSetName(std::string* text) const;
  HRESULT GetTypesSetName(std::string* text) const;
  HRESULT GetVersionsSetName(std::string* text) const;
  // The library's two schedules sets, found or, when the index has none of
  // that id, created with it.
  HRESULT GetLibrarySchedulesSet(REFIID riid, void** ppv) const;
  HRESULT GetAuxSchedulesSet(REFIID riid, void** ppv) const;

 private:
  HRESULT FindOrCreateSchedulesSet(const GUID& id, REFIID riid, void** ppv) const;
};
