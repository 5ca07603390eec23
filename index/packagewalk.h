// The guard of the walks that follow a package's base package and
// extensions. A loaded file can hold a cycle of such links; every walk
// keeps the packages on its current path (per thread and per kind of walk)
// and ends with E_UNEXPECTED when it meets one of them again or goes
// deeper than kMaxPackageWalkDepth. A package reached twice along two
// different paths is no cycle and is walked both times.
#pragma once

#include "index/package.h"

enum class PackageWalk : int {
  kDefCIDPath,
  kHasAttribute,
  kEffectiveAttributes,
  kComponents,
  kContentHash,
  kDeploymentSource,
  kMergeBaseChain,
  kDerivedFrom,  // the console's test of a package's base chain
  kCount
};

// One package's step of a walk: on the path while the step lives.
class CPackageWalkStep {
 public:
  CPackageWalkStep(PackageWalk kind, const void* package) : path_(PathOf(kind)) {
    for (int i = 0; i < path_.depth; ++i)
      if (path_.packages[i] == package) return;  // a cycle: hr_ stays E_UNEXPECTED
    if (path_.depth >= kMaxPackageWalkDepth) return;
    path_.packages[path_.depth++] = package;
    hr_ = S_OK;
  }
  ~CPackageWalkStep() {
    if (hr_ == S_OK) --path_.depth;
  }
  CPackageWalkStep(const CPackageWalkStep&) = delete;
  CPackageWalkStep& operator=(const CPackageWalkStep&) = delete;

  HRESULT Result() const { return hr_; }

 private:
  struct Path {
    const void* packages[kMaxPackageWalkDepth];
    int depth;
  };
  static Path& PathOf(PackageWalk kind) {
    thread_local Path paths[int(PackageWalk::kCount)] = {};
    return paths[int(kind)];
  }

  Path& path_;
  HRESULT hr_ = E_UNEXPECTED;
};
