// The multi-CID index: the root object of a library database. It owns one
// object database and, inside it, the eight root-list records (found by
// their fixed MCIDIDs) from which every object of each kind is linked.
#pragma once

#include "index/indexinterfaces.h"
#include "platform/com/comptr.h"
#include "storage/com/objectbase.h"

// The factory of the index: the class factory and node factory slots, then
// the three node constructors.
COM_INTERFACE(IMCIndexFactory) : IHSStorableFactory {
  // A new index built on node: its database is the object the node holds
  // (or is read through the node's class id).
  virtual HRESULT CreateOnNode(IRHSNode* node, REFIID riid, void** ppv) = 0;
  // The same through the (node, createNew = 0) constructor.
  virtual HRESULT CreateOnNodeEx(IRHSNode* node, REFIID riid, void** ppv) = 0;
  // A new index with a new, empty database; node is not used.
  virtual HRESULT CreateEmpty(IRHSNode* node, REFIID riid, void** ppv) = 0;

 protected:
  ~IMCIndexFactory() = default;
};
DECLARE_IID(IMCIndexFactory, "{20E738A1-7BC8-11D3-8720-00104BB79039}");

// Fills size bytes with random bytes; S_OK or the failure.
using MCIndexRandomSource = HRESULT (*)(BYTE* out, size_t size);

class CMCIndex final : public IMCIndex, public IHSStorable, public IStreamable, public CObjectBase {
 public:
  static constexpr const CLSID& kClassId = CLSID_CMCIndex;
  // The text behind every generated GUID (its 37 bytes, no terminator).
  static constexpr char kGeneratorText[] = "Veltra Multi CID Index GUID Generator";

  // A new, empty database.
  explicit CMCIndex(HRESULT* hr);
  // The database the node holds.
  CMCIndex(HRESULT* hr, IRHSNode* node);
  // The first form when createNew is non-zero, the second otherwise.
  CMCIndex(HRESULT* hr, IRHSNode* node, BOOL createNew);
  ~CMCIndex() override;

  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override;

  // IMCIndex.
  HRESULT Merge(IUnknown* other, REFIID riid, void** result, BOOL keepLocalBases) override;
  HRESULT GenerateGUID(GUID* out) override;
  HRESULT EnumAttributes(REFIID riid, void** ppv) override;
  HRESULT EnumFiles(REFIID riid, void** ppv) override;
  HRESULT EnumAttributesSets(REFIID riid, void** ppv) override;
  HRESULT EnumDistributions(REFIID riid, void** ppv) override;
  HRESULT EnumPackages(REFIID riid, void** ppv) override;
  HRESULT EnumComponents(REFIID riid, void** ppv) override;
  HRESULT EnumSchedules(REFIID riid, void** ppv) override;
  HRESULT EnumSchedulesSets(REFIID riid, void** ppv) override;
  HRESULT FindObject(const GUID* mcidid, REFIID riid, void** ppv) override;
  HRESULT FindObjectEx(DWORD id, REFIID riid, void** ppv) override;
  HRESULT CreateFile(REFIID riid, void** ppv) override;
  HRESULT CreateComponent(REFIID riid, void** ppv) override;
  HRESULT CreateAttributesSet(REFIID riid, void** ppv) override;
  HRESULT CreateAttribute(REFIID riid, void** ppv) override;
  HRESULT CreateDistribution(REFIID riid, void** ppv) override;
  HRESULT CreatePackage(REFIID riid, void** ppv) override;
  HRESULT CreateSchedule(REFIID riid, void** ppv) override;
  HRESULT CreateSchedulesSet(REFIID riid, void** ppv) override;
  HRESULT QueryDatabase(REFIID riid, void** ppv) override;

  // IHSStorable: child 1 holds the database with its class id.
  HRESULT Load(IRHSNode* node) override;
  HRESULT Save(IWHSNode* node) override;
  HRESULT SaveWithClassId(IWHSNode* node) override;
  // IStreamable: the database in the object form.
  HRESULT Load(IinStream* stream) override;
  HRESULT Save(IoutStream* stream) override;
  HRESULT SaveWithClassId(IoutStream* stream) override;

  // Finds the eight root records, creating only the missing ones.
  HRESULT Init();

  // For tests: the state the next GenerateGUID starts from.
  void SetGeneratorStateForTesting(const BYTE state[16]);
  // For tests: where new indexes take their starting state from (null
  // restores the system generator); answers the previous source.
  static MCIndexRandomSource SetRandomSourceForTesting(MCIndexRandomSource source);

 private:
  // The eight lists, in the order of the root-record fields.
  enum List : int {
    kAttributes,
    kAttributesSets,
    kComponents,
    kFiles,
    kDistributions,
    kPackages,
    kSchedules,
    kSchedulesSets,
    kListCount
  };

  void SeedGenerator(HRESULT* hr);
  void CreateNewDataBase(HRESULT* hr);
  void CreateDataBaseOn(HRESULT* hr, IRHSNode* node);
  void ReleaseLists();
  void ReleaseAll();
  HRESULT EnumList(List list, REFIID riid, void** ppv);
  HRESULT CreateInList(List list, REFIID riid, void** ppv);

  ComPtr<IHSDataBase> database_;
  ComPtr<IHSDataBaseRecord> lists_[kListCount];
  BYTE generatorState_[16] = {};
};
