// Times the merge of a generated parent index into a generated library
// index of the same size: 300 packages, 3000 components and 30000 files on
// each side, then every size doubled. No outside tool does this work, so
// the numbers are tracked from run to run, not compared with another's.
// Usage: indexmergebench [PACKAGES]   (300 unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "index/indexinterfaces.h"
#include "index/indexsteps.h"
#include "index/logicexpr.h"
#include "index/registrations.h"
#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/strings/stringholders.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations();

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

constexpr DWORD kComponentsPerPackage = 10;
constexpr DWORD kFilesPerComponent = 10;

// The MCIDID of object n of a kind; both sides use the same ones.
GUID IdOf(WORD kind, DWORD n) {
  GUID id = MakeGuid("{00000000-0000-4B1E-8C5D-3A7F00000000}");
  id.Data1 = n;
  id.Data2 = kind;
  return id;
}

template <typename I>
ComPtr<I> Create(CallSteps& step, IMCIndex* index, HRESULT (IMCIndex::*create)(REFIID, void**), WORD kind, DWORD n,
                 DWORD rollout) {
  return CreateIdentified<I>(step, index, create, IdOf(kind, n), rollout);
}

// One side: every package selects its components through an attribute of
// its own. The parent publishes and subscribes everything at rollout 2;
// the library subscribes the same packages, half of them at rollout 1
// (the parent's copy is newer) and half at 3 (its own copy is), holds
// every file and has one CID per ten packages.
HRESULT Build(IMCIndex* index, DWORD packages, bool parent) {
  CallSteps step;
  for (DWORD p = 0; p < packages && SUCCEEDED(step.Result()); ++p) {
    const DWORD rollout = parent ? 2 : (p % 2 ? 3 : 1);
    auto attribute = Create<IAttribute>(step, index, &IMCIndex::CreateAttribute, 1, p, 0);
    for (DWORD c = 0; c < kComponentsPerPackage && SUCCEEDED(step.Result()); ++c) {
      const DWORD componentNumber = p * kComponentsPerPackage + c;
      auto component =
          Create<IIndexComponent>(step, index, &IMCIndex::CreateComponent, 2, componentNumber, rollout);
      if (component) step(component->AddAttribute(attribute.Get()));
      for (DWORD f = 0; f < kFilesPerComponent && component && SUCCEEDED(step.Result()); ++f) {
        const DWORD fileNumber = componentNumber * kFilesPerComponent + f;
        auto file = Create<IIndexFile>(step, index, &IMCIndex::CreateFile, 3, fileNumber, rollout);
        if (!file) break;
        char text[64];
        std::snprintf(text, sizeof text, "p%u\\f%u.dat", unsigned(p), unsigned(fileNumber));
        IRStringDataPtr location(text);
        step(file->SetLocation(location.Get()));
        step(file->SetSize(fileNumber));
        step(file->SetInLibrary(parent ? 0 : 1));
        step(component->AddFile(file.Get()));
      }
    }
    auto package = Create<IPackage>(step, index, &IMCIndex::CreatePackage, 4, p, rollout);
    ComPtr<IU32Array> expression;
    step(NewLogicExprArray(&expression));
    DWORD attributeId = 0;
    if (attribute) step(attribute->GetId(&attributeId));
    if (FAILED(step.Result())) break;
    expression->Add(LOGIC_HEADER, nullptr);
    expression->Add(attributeId, nullptr);
    step(package->SetComponentExpr(expression.Get()));
    step(package->SetSubscribed(1));
    if (parent) step(package->SetPublished(1));
    if (!parent && p % 10 == 0) {
      auto cid = Create<IDistribution>(step, index, &IMCIndex::CreateDistribution, 5, p, 0);
      char text[64];
      std::snprintf(text, sizeof text, "\\\\server\\cid%u", unsigned(p));
      IRStringDataPtr path(text);
      if (cid) step(cid->SetObject(path.Get()));
      if (cid) step(cid->SetPackage(package.Get()));
    }
  }
  return step.Result();
}

HRESULT NewIndex(ComPtr<IMCIndex>* index) {
  return CreateRegisteredInstance(CLSID_CMCIndex, IID_IMCIndex, index->PutVoid());
}

// Builds both sides and merges them; prints the sizes and the merge time.
bool Run(DWORD packages) {
  ComPtr<IMCIndex> library, parent, result;
  const auto buildStart = Clock::now();
  HRESULT hr = NewIndex(&library);
  if (SUCCEEDED(hr)) hr = NewIndex(&parent);
  if (SUCCEEDED(hr)) hr = Build(parent.Get(), packages, true);
  if (SUCCEEDED(hr)) hr = Build(library.Get(), packages, false);
  const double buildSeconds = Seconds(buildStart);
  if (FAILED(hr)) {
    std::fprintf(stderr, "indexmergebench: building the indexes failed: 0x%08X\n", unsigned(hr));
    return false;
  }
  const auto mergeStart = Clock::now();
  hr = library->Merge(parent.Get(), IID_IMCIndex, result.PutVoid(), FALSE);
  const double mergeSeconds = Seconds(mergeStart);
  if (FAILED(hr)) {
    std::fprintf(stderr, "indexmergebench: the merge failed: 0x%08X\n", unsigned(hr));
    return false;
  }
  const DWORD components = packages * kComponentsPerPackage;
  std::printf("%6u packages %7u components %8u files per side: merge %8.3f s  (building both %.3f s)\n",
              unsigned(packages), unsigned(components), unsigned(components * kFilesPerComponent), mergeSeconds,
              buildSeconds);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD packages = 300;
  if (argc == 2) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[1], &end, 10);
    if (!end || *end || n == 0 || n > 100000) {
      std::fprintf(stderr, "usage: indexmergebench [PACKAGES]\n");
      return 2;
    }
    packages = DWORD(n);
  } else if (argc > 2) {
    std::fprintf(stderr, "usage: indexmergebench [PACKAGES]\n");
    return 2;
  }
  std::printf("Index merge (a parent into a library of the same size). No outside tool does this work:\n"
              "the times are tracked from run to run, not compared.\n");
  std::fflush(stdout);
  if (!Run(packages) || !Run(packages * 2)) return 1;
  return 0;
}
