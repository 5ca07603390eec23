// Small multi-CID indexes for the merge tests, each object in one line, and
// a short text of what an index lists. Every object gets the MCIDID
// TestId(n) of the number it is made with, and the text names it by that
// number.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "index/indexenums.h"
#include "index/logicexpr.h"
#include "index/tests/packageindex.h"
#include "storage/strings/stringholders.h"

// The index file flags of the builder.
constexpr DWORD kInLibrary = 0x01, kAutoDownload = 0x02, kAutoDeploy = 0x04, kFileFlag08 = 0x08;

class IndexBuilder {
 public:
  IndexBuilder() { EXPECT_EQ(CreateLocalInstance(CLSID_CMCIndex, IID_IMCIndex, index_.PutVoid()), S_OK); }

  IMCIndex* Index() const { return index_.Get(); }

  ComPtr<IAttribute> Attribute(DWORD n) { return Make<IAttribute>(&IMCIndex::CreateAttribute, n); }

  ComPtr<IAttributesSet> AttributesSet(DWORD n, std::initializer_list<IAttribute*> attributes) {
    auto set = Make<IAttributesSet>(&IMCIndex::CreateAttributesSet, n);
    for (IAttribute* attribute : attributes) EXPECT_EQ(set->AddAttribute(attribute), S_OK);
    return set;
  }

  ComPtr<IIndexComponent> Component(DWORD n, std::initializer_list<IAttribute*> attributes, DWORD rollout = 0) {
    auto component = Make<IIndexComponent>(&IMCIndex::CreateComponent, n, rollout);
    for (IAttribute* attribute : attributes) EXPECT_EQ(component->AddAttribute(attribute), S_OK);
    return component;
  }

  // A file in the root list of files, of component when one is given.
  ComPtr<IIndexFile> File(IIndexComponent* component, DWORD n, const char* location, DWORD flags = 0) {
    auto file = Make<IIndexFile>(&IMCIndex::CreateFile, n);
    if (location) {
      EXPECT_EQ(file->SetLocation(LocationObject(location).Get()), S_OK);
    }
    file->SetInLibrary(flags & kInLibrary);
    file->SetAutoDownload(flags & kAutoDownload);
    file->SetAutoDeploy(flags & kAutoDeploy);
    file->SetFlag08(flags & kFileFlag08);
    if (component) {
      EXPECT_EQ(component->AddFile(file.Get()), S_OK);
    }
    return file;
  }

  // A package with exactly these flags (kPackage* bits).
  ComPtr<IPackage> Package(DWORD n, BYTE flags, DWORD rollout = 0) {
    auto package = Make<IPackage>(&IMCIndex::CreatePackage, n, rollout);
    SetFlags(package.Get(), flags);
    return package;
  }

  // The base package set through the package, which refuses cycles.
  static void Base(IPackage* package, IPackage* base) {
    const BYTE flags = FlagsOf(package);
    EXPECT_EQ(package->SetBasePackage(base), S_OK);
    SetFlags(package, flags);
  }
  // The base link written into the record, as a damaged file holds it.
  static void LinkBase(IPackage* package, IPackage* base) {
    ComPtr<IHSDataBaseRecord> record;
    EXPECT_EQ(package->QueryRecord(IID_IHSDataBaseRecord, record.PutVoid()), S_OK);
    DWORD key = 3;
    EXPECT_EQ(record->SetLinkObject(&key, base, 0), S_OK);
  }

  // The component expression "any of these attributes"; the flags stay.
  static void Select(IPackage* package, std::initializer_list<IAttribute*> attributes) {
    std::vector<DWORD> values{LOGIC_HEADER};
    for (IAttribute* attribute : attributes) {
      values.push_back(IdOf(attribute));
      if (values.size() > 2) values.push_back(LOGIC_OR);
    }
    SelectExpression(package, values);
  }
  // An external-form expression as it stands; the flags stay.
  static void SelectExpression(IPackage* package, const std::vector<DWORD>& values) {
    ComPtr<IU32Array> expression;
    EXPECT_EQ(NewLogicExprArray(&expression), S_OK);
    for (DWORD v : values) expression->Add(v, nullptr);
    const BYTE flags = FlagsOf(package);
    EXPECT_EQ(package->SetComponentExpr(expression.Get()), S_OK);
    SetFlags(package, flags);
  }

  ComPtr<IDistribution> Cid(DWORD n, IPackage* package, const char* path, IIndexSchedulesSet* set = nullptr) {
    auto cid = Make<IDistribution>(&IMCIndex::CreateDistribution, n);
    if (package) {
      EXPECT_EQ(cid->SetPackage(package), S_OK);
    }
    EXPECT_EQ(cid->SetObject(LocationObject(path).Get()), S_OK);
    if (set) {
      EXPECT_EQ(cid->SetSchedulesSet(set), S_OK);
    }
    return cid;
  }

  // A schedule whose schedule object is a string data of the text.
  ComPtr<IIndexSchedule> Schedule(DWORD n, const char* text) {
    auto schedule = Make<IIndexSchedule>(&IMCIndex::CreateSchedule, n);
    EXPECT_EQ(schedule->SetScheduleObject(LocationObject(text).Get()), S_OK);
    return schedule;
  }

  ComPtr<IIndexSchedulesSet> SchedulesSet(DWORD n, std::initializer_list<IIndexSchedule*> schedules,
                                          std::initializer_list<DWORD> jobIds) {
    auto set = Make<IIndexSchedulesSet>(&IMCIndex::CreateSchedulesSet, n);
    for (IIndexSchedule* schedule : schedules) EXPECT_EQ(set->AddSchedule(schedule), S_OK);
    auto ids = NewObject<IU32Array>(CLSID_CU32Array);
    for (DWORD id : jobIds) ids->Add(id, nullptr);
    EXPECT_EQ(set->SetJobIds(ids.Get()), S_OK);
    return set;
  }

  static void SetFlags(IPackage* package, BYTE flags) {
    const std::pair<HRESULT (IPackage::*)(DWORD), BYTE> bits[] = {
        {&IPackage::SetExtension, 0x01},  {&IPackage::SetLocked, 0x02},   {&IPackage::SetSubscribed, 0x04},
        {&IPackage::SetFlag08, 0x08},     {&IPackage::SetCustomised, 0x10}, {&IPackage::SetComplete, 0x20},
        {&IPackage::SetPublished, 0x40}, {&IPackage::SetUnsupported, 0x80}};
    for (const auto& [set, bit] : bits) (package->*set)(flags & bit);
  }

 private:
  template <typename I>
  ComPtr<I> Make(HRESULT (IMCIndex::*create)(REFIID, void**), DWORD n, DWORD rollout = 0) {
    ComPtr<I> object;
    EXPECT_EQ((index_.Get()->*create)(IidOf<I>(), object.PutVoid()), S_OK);
    const GUID id = TestId(n);
    EXPECT_EQ(object->SetMCIDID(&id), S_OK);
    object->SetRolloutNumber(rollout);
    return object;
  }

  ComPtr<IMCIndex> index_;
};

// The number an object was made with (the first u32 of its MCIDID), 0 for
// an object without one.
inline DWORD NumberOf(IIndexObject* object) {
  const GUID* id = nullptr;
  return object->GetMCIDID(&id) == S_OK && id ? id->Data1 : 0;
}

inline std::string TextOf(IUnknown* object) {
  if (!object) return "";
  object->AddRef();
  IRStringDataPtr text(object);  // takes over the reference just added
  const CMBCSString value = text.ToMBCSString();
  return value.GetBuffer() ? value.GetBuffer() : "";
}

// The numbers of the objects an enumerator lists, in ascending order.
template <typename I>
std::string NumbersIn(IUnknown* enumerator) {
  std::vector<DWORD> numbers;
  ComPtr<IIndexObjectEnum> items;
  if (!enumerator || FAILED(enumerator->QueryInterface(IID_IIndexObjectEnum, items.PutVoid()))) return "?";
  items->Reset();
  for (;;) {
    ComPtr<I> item;
    if (items->NextAs(1, IidOf<I>(), item.PutVoid(), nullptr) != S_OK || !item) break;
    numbers.push_back(NumberOf(item.Get()));
  }
  std::sort(numbers.begin(), numbers.end());
  std::string out;
  for (DWORD n : numbers) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// One line per root list that lists something, each object by number with
// what the merge decides about it:
//   packages: P<n>[<flags> r<rollout> b<base> c<selected components>]
//     flags as letters: X extension, L locked, S subscribed, 8 flag 0x08,
//     C customised, F complete, P published, U unsupported
//   components: C<n>[r<rollout> f<files> a<attributes>]
//   files: F<n>[<in, dl, dp, 8> <location>]
//   cids: D<n>[p<package> s<schedules set> <path>]
//   schedules: S<n>[<schedule object's text>]
//   sets: Q<n>[s<schedules> j<job ids>]
//   attributes: A<n> ...   attrsets: T<n>[a<attributes>]
class IndexSummary {
 public:
  static std::string Of(IMCIndex* index) {
    std::string out;
    Line(&out, "packages", Each<IPackage>(index, &IMCIndex::EnumPackages, Package));
    Line(&out, "components", Each<IIndexComponent>(index, &IMCIndex::EnumComponents, Component));
    Line(&out, "files", Each<IIndexFile>(index, &IMCIndex::EnumFiles, File));
    Line(&out, "cids", Each<IDistribution>(index, &IMCIndex::EnumDistributions, Cid));
    Line(&out, "schedules", Each<IIndexSchedule>(index, &IMCIndex::EnumSchedules, Schedule));
    Line(&out, "sets", Each<IIndexSchedulesSet>(index, &IMCIndex::EnumSchedulesSets, Set));
    Line(&out, "attributes", Each<IAttribute>(index, &IMCIndex::EnumAttributes, Attribute));
    Line(&out, "attrsets", Each<IAttributesSet>(index, &IMCIndex::EnumAttributesSets, AttributesSet));
    return out;
  }

 private:
  template <typename I>
  static std::string Each(IMCIndex* index, HRESULT (IMCIndex::*list)(REFIID, void**),
                          std::string (*describe)(I*)) {
    ComPtr<IIndexObjectEnum> items;
    if ((index->*list)(IID_IIndexObjectEnum, items.PutVoid()) != S_OK) return "?";
    std::map<DWORD, std::string> byNumber;
    items->Reset();
    for (;;) {
      ComPtr<I> item;
      if (items->NextAs(1, IidOf<I>(), item.PutVoid(), nullptr) != S_OK || !item) break;
      byNumber[NumberOf(item.Get())] = describe(item.Get());
    }
    std::string out;
    for (const auto& [n, text] : byNumber) out += (out.empty() ? "" : " ") + text;
    return out;
  }
  static void Line(std::string* out, const char* name, const std::string& items) {
    if (!items.empty()) *out += std::string(name) + ": " + items + "\n";
  }
  static std::string Fields(const std::string& fields) { return fields.empty() ? "" : "[" + fields + "]"; }
  static void Add(std::string* fields, const std::string& field) {
    if (!field.empty()) *fields += (fields->empty() ? "" : " ") + field;
  }
  static std::string Rollout(IIndexObject* object) {
    DWORD rollout = 0;
    object->GetRolloutNumber(&rollout);
    return rollout ? "r" + std::to_string(rollout) : "";
  }
  template <typename I>
  static std::string Linked(const char* prefix, IUnknown* enumerator) {
    const std::string numbers = NumbersIn<I>(enumerator);
    return numbers.empty() ? "" : prefix + numbers;
  }

  static std::string Package(IPackage* package) {
    std::string flags;
    const BYTE bits = FlagsOf(package);
    const char letters[] = "XLS8CFPU";
    for (int i = 0; i < 8; ++i)
      if (bits & (1 << i)) flags += letters[i];
    std::string fields;
    Add(&fields, flags);
    Add(&fields, Rollout(package));
    ComPtr<IPackage> base;
    if (package->GetBasePackage(IID_IPackage, base.PutVoid()) == S_OK)
      Add(&fields, "b" + std::to_string(NumberOf(base.Get())));
    ComPtr<IUnknown> components;
    if (package->EnumComponents(IID_IUnknown, components.PutVoid()) == S_OK)
      Add(&fields, Linked<IIndexComponent>("c", components.Get()));
    return "P" + std::to_string(NumberOf(package)) + Fields(fields);
  }
  static std::string Component(IIndexComponent* component) {
    std::string fields;
    Add(&fields, Rollout(component));
    ComPtr<IUnknown> files, attributes;
    if (component->EnumFiles(IID_IUnknown, files.PutVoid()) == S_OK)
      Add(&fields, Linked<IIndexFile>("f", files.Get()));
    if (component->EnumAttributes(IID_IUnknown, attributes.PutVoid()) == S_OK)
      Add(&fields, Linked<IAttribute>("a", attributes.Get()));
    return "C" + std::to_string(NumberOf(component)) + Fields(fields);
  }
  static std::string File(IIndexFile* file) {
    std::string fields;
    if (file->IsInLibrary() == S_OK) Add(&fields, "in");
    if (file->IsAutoDownload() == S_OK) Add(&fields, "dl");
    if (file->IsAutoDeploy() == S_OK) Add(&fields, "dp");
    if (file->GetFlag08() == S_OK) Add(&fields, "8");
    ComPtr<IUnknown> location;
    if (file->GetLocation(IID_IUnknown, location.PutVoid()) == S_OK) Add(&fields, TextOf(location.Get()));
    return "F" + std::to_string(NumberOf(file)) + Fields(fields);
  }
  static std::string Cid(IDistribution* cid) {
    std::string fields;
    ComPtr<IPackage> package;
    ComPtr<IIndexSchedulesSet> set;
    ComPtr<IUnknown> path;
    if (cid->GetPackage(IID_IPackage, package.PutVoid()) == S_OK)
      Add(&fields, "p" + std::to_string(NumberOf(package.Get())));
    if (cid->GetSchedulesSet(IID_IIndexSchedulesSet, set.PutVoid()) == S_OK)
      Add(&fields, "s" + std::to_string(NumberOf(set.Get())));
    if (cid->GetObject(IID_IUnknown, path.PutVoid()) == S_OK) Add(&fields, TextOf(path.Get()));
    return "D" + std::to_string(NumberOf(cid)) + Fields(fields);
  }
  static std::string Schedule(IIndexSchedule* schedule) {
    ComPtr<IUnknown> object;
    schedule->GetScheduleObject(IID_IUnknown, object.PutVoid());
    return "S" + std::to_string(NumberOf(schedule)) + Fields(TextOf(object.Get()));
  }
  static std::string Set(IIndexSchedulesSet* set) {
    std::string fields;
    ComPtr<IUnknown> schedules;
    if (set->EnumSchedules(IID_IUnknown, schedules.PutVoid()) == S_OK)
      Add(&fields, Linked<IIndexSchedule>("s", schedules.Get()));
    ComPtr<IU32Array> jobs;
    if (set->GetJobIds(IID_IU32Array, jobs.PutVoid()) == S_OK) {
      std::string ids;
      for (DWORD id : ValuesOf(jobs.Get())) ids += (ids.empty() ? "" : ",") + std::to_string(id);
      if (!ids.empty()) Add(&fields, "j" + ids);
    }
    return "Q" + std::to_string(NumberOf(set)) + Fields(fields);
  }
  static std::string Attribute(IAttribute* attribute) { return "A" + std::to_string(NumberOf(attribute)); }
  static std::string AttributesSet(IAttributesSet* set) {
    std::string fields;
    ComPtr<IUnknown> attributes;
    if (set->EnumAttributes(IID_IUnknown, attributes.PutVoid()) == S_OK)
      Add(&fields, Linked<IAttribute>("a", attributes.Get()));
    return "T" + std::to_string(NumberOf(set)) + Fields(fields);
  }
};
