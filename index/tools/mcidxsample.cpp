// Writes two small library indexes into a directory as object-tree files,
// for "mcidx merge" to take:
//   parent.hs   a parent that publishes and subscribes the "Scanner"
//               package (rollout 2) with its component and file, and holds
//               an "Old scanner" that it publishes but no longer subscribes
//   library.hs  a library subscribed to an older "Scanner" (rollout 1),
//               whose copy of the file lies in the library, with a
//               customised "Scanner (site)" built on it and one CID
// Usage: mcidxsample DIR
#include <cstdio>
#include <string>

#include "index/dump/indexdump.h"
#include "index/indexsteps.h"
#include "index/logicexpr.h"
#include "index/registrations.h"
#include "storage/com/classreg.h"
#include "storage/strings/stringholders.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations();

constexpr GUID kWindows = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000001}");
constexpr GUID kBin = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000002}");
constexpr GUID kScanExe = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000003}");
constexpr GUID kScanner = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000004}");
constexpr GUID kOldScanner = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000005}");
constexpr GUID kSiteScanner = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000006}");
constexpr GUID kCid = MakeGuid("{5E0C1A70-8D2B-4F13-A6E4-000000000007}");

// A new object of index with its MCIDID, name and rollout number.
template <typename I>
ComPtr<I> Create(CallSteps& step, IMCIndex* index, HRESULT (IMCIndex::*create)(REFIID, void**), const GUID& id,
                 const char* name, DWORD rollout) {
  auto object = CreateIdentified<I>(step, index, create, id, rollout);
  if (!object) return object;
  IZarnStringArrayPtr text(name);
  step(object->SetName(text.Get()));
  return object;
}

ComPtr<IUnknown> Location(const char* text) {
  IRStringDataPtr location(text);
  return ComPtr<IUnknown>(location.Get());
}

// The "Scanner" package with its attribute, component and file, as each
// side holds it; the package selects the component through the attribute.
ComPtr<IPackage> AddScanner(CallSteps& step, IMCIndex* index, DWORD rollout, BOOL fileInLibrary) {
  auto windows = Create<IAttribute>(step, index, &IMCIndex::CreateAttribute, kWindows, "Windows", 0);
  auto bin = Create<IIndexComponent>(step, index, &IMCIndex::CreateComponent, kBin, "bin", rollout);
  auto file = Create<IIndexFile>(step, index, &IMCIndex::CreateFile, kScanExe, "scan.exe", rollout);
  auto scanner = Create<IPackage>(step, index, &IMCIndex::CreatePackage, kScanner, "Scanner", rollout);
  if (FAILED(step.Result())) return nullptr;
  step(bin->SetRelativePath(Location("bin").Get()));
  step(bin->AddAttribute(windows.Get()));
  step(file->SetLocation(Location("bin\\scan.exe").Get()));
  step(file->SetSize(rollout * 1000));
  step(file->SetInLibrary(fileInLibrary));
  step(bin->AddFile(file.Get()));
  ComPtr<IU32Array> expression;
  step(NewLogicExprArray(&expression));
  DWORD windowsId = 0;
  step(windows->GetId(&windowsId));
  if (FAILED(step.Result())) return nullptr;
  expression->Add(LOGIC_HEADER, nullptr);
  expression->Add(windowsId, nullptr);
  step(scanner->SetComponentExpr(expression.Get()));
  step(scanner->SetSubscribed(1));
  return scanner;
}

HRESULT BuildParent(IMCIndex* index) {
  CallSteps step;
  auto scanner = AddScanner(step, index, 2, FALSE);
  auto old = Create<IPackage>(step, index, &IMCIndex::CreatePackage, kOldScanner, "Old scanner", 1);
  if (FAILED(step.Result())) return step.Result();
  step(scanner->SetPublished(1));
  step(old->SetPublished(1));
  return step.Result();
}

HRESULT BuildLibrary(IMCIndex* index) {
  CallSteps step;
  auto scanner = AddScanner(step, index, 1, TRUE);
  auto site = Create<IPackage>(step, index, &IMCIndex::CreatePackage, kSiteScanner, "Scanner (site)", 0);
  auto cid = Create<IDistribution>(step, index, &IMCIndex::CreateDistribution, kCid, "Head office", 0);
  if (FAILED(step.Result())) return step.Result();
  step(site->SetBasePackage(scanner.Get()));
  step(site->SetCustomised(1));
  step(site->SetLocked(0));
  step(cid->SetObject(Location("\\\\office\\cid").Get()));
  step(cid->SetPackage(site.Get()));
  return step.Result();
}

HRESULT WriteSample(const std::string& path, HRESULT (*build)(IMCIndex*)) {
  ComPtr<IMCIndex> index;
  HRESULT hr = CreateRegisteredInstance(CLSID_CMCIndex, IID_IMCIndex, index.PutVoid());
  if (SUCCEEDED(hr)) hr = build(index.Get());
  if (SUCCEEDED(hr)) hr = WriteIndexFile(path.c_str(), index.Get());
  if (FAILED(hr)) std::fprintf(stderr, "mcidxsample: %s: 0x%08X\n", path.c_str(), unsigned(hr));
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mcidxsample DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  if (FAILED(WriteSample(dir + "/parent.hs", BuildParent))) return 1;
  if (FAILED(WriteSample(dir + "/library.hs", BuildLibrary))) return 1;
  return 0;
}
