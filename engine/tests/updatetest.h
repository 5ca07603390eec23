// What the tests of the update from the parent, the library file check and
// the downloads share: definition texts of small packages made from a
// description, a parent and a library built from them, and looks at file
// entries and directories.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/parent/libraryupdate.h"
#include "engine/tests/synctest.h"
#include "storage/strings/stringholders.h"
#include "storage/util/relativelocation.h"

namespace updatetest {

using namespace synctest;

// One file of a package. The entry's size and checksum are those of
// content; the file is written into the directory when present.
struct TestFile {
  std::string id;  // empty: the entry has no identifier
  std::string location;  // empty: the entry has no location
  std::string content;
  bool present = true;
  std::string name;  // empty: the location's last name
  bool autoDownload = false;
  bool autoDeploy = false;
};

struct TestPackage {
  std::string id;
  std::string name;
  std::vector<TestFile> files;
  bool latest = false;  // carries the "Latest" attribute
};

inline TestFile File(std::string id, std::string location, std::string content) {
  TestFile file;
  file.id = std::move(id);
  file.location = std::move(location);
  file.content = std::move(content);
  return file;
}
inline TestPackage Package(std::string id, std::string name, std::vector<TestFile> files) {
  TestPackage package;
  package.id = std::move(id);
  package.name = std::move(name);
  package.files = std::move(files);
  return package;
}

inline std::string Ids(unsigned kind, unsigned n) {
  char text[48];
  std::snprintf(text, sizeof text, "{%02X%06X-0000-4000-8000-%012X}", kind, n, n);
  return text;
}
inline GUID IdOf(const std::string& text) {
  GUID id{};
  guid_detail::Parse(text.c_str(), text.size(), id);
  return id;
}

inline std::string LastName(const std::string& location) {
  const size_t slash = location.find_last_of("/\\");
  return slash == std::string::npos ? location : location.substr(slash + 1);
}

// The definition text: the attributes set of the package headings with a
// version attribute, and for each package a selecting attribute, one
// component with its files and the package itself.
inline std::string PdlOf(const std::vector<TestPackage>& packages) {
  std::string pdl =
      "version = new Attribute().SetMCIDID({B1000001-0000-4000-8000-000000000001}).SetName(\"4.5\");\n"
      "latest = new Attribute().SetMCIDID({8A8882F9-0BC9-11D5-95D9-00105A305DE9}).SetName(\"Latest\");\n"
      "headings = new AttributesSet().SetMCIDID({E2BF5A06-9B4C-11D3-B0C7-00105A305A2B}).SetName(\"Versions\")"
      ".AddAttribute(version);\n";
  unsigned n = 0;
  for (const TestPackage& p : packages) {
    ++n;
    const std::string tag = "p" + std::to_string(n);
    pdl += tag + "_sel = new Attribute().SetMCIDID(" + Ids(0xB2, n) + ");\n";
    std::string list;
    unsigned f = 0;
    for (const TestFile& file : p.files) {
      const std::string var = tag + "_f" + std::to_string(++f);
      pdl += var + " = new File()" + (file.id.empty() ? "" : ".SetMCIDID(" + file.id + ")") + ".SetName(\"" +
             (file.name.empty() ? LastName(file.location) : file.name) + "\").SetSize(" +
             std::to_string(file.content.size()) + ").SetChecksum(" + Md5Guid(file.content) + ")";
      if (!file.location.empty()) pdl += ".SetLocation(\"" + file.location + "\")";
      if (file.autoDownload) pdl += ".SetAutoDownload(true)";
      if (file.autoDeploy) pdl += ".SetAutoDeploy(true)";
      pdl += ";\n";
      list += (list.empty() ? "" : ", ") + var;
    }
    pdl += tag + "_c = new Component().SetMCIDID(" + Ids(0xD0, n) + ").SetRelativePath(\"" + tag + "\").AddAttribute(" +
           tag + "_sel)" + (list.empty() ? "" : ".AddFile(" + list + ")") + ";\n";
    pdl += tag + " = new Package().SetMCIDID(" + p.id + ").SetName(\"" + p.name + "\").AddAttribute(version" +
           (p.latest ? ", latest" : "") + ").SetComponentExpr(" + tag + "_sel);\n";
  }
  return pdl;
}

inline LibraryPlan PlanOf(const std::vector<TestPackage>& packages) {
  LibraryPlan plan;
  plan.pdl = PdlOf(packages);
  for (const TestPackage& p : packages)
    for (const TestFile& file : p.files)
      if (file.present && !file.location.empty()) plan.files.push_back({file.location, file.content});
  return plan;
}

class UpdateTest : public SyncTest {
 protected:
  void BuildParentOf(const std::vector<TestPackage>& packages) {
    ASSERT_EQ(enginetest::BuildLibrary(parent_, PlanOf(packages)), S_OK);
  }
  void BuildLibraryOf(const std::vector<TestPackage>& packages) {
    LibraryPlan plan = PlanOf(packages);
    plan.parents = {{2, parent_}};
    ASSERT_EQ(enginetest::BuildLibrary(lib_, plan), S_OK);
  }
  ComPtr<CSyncMCIDDB> OpenWithParent() {
    auto sync = NewSync();
    EXPECT_EQ(OpenLib(sync.Get(), TRUE), S_OK);
    EXPECT_NE(sync->ParentIndex(), nullptr);
    return sync;
  }

  // Saves the library with its package no longer subscribed and, when
  // asked, with package flag 0x08 (prepared by its download window).
  void Unsubscribe(const std::string& id, bool byWindow = false) {
    auto sync = NewSync();
    ASSERT_EQ(OpenLib(sync.Get(), FALSE), S_OK);
    ComPtr<IPackage> package;
    const GUID guid = IdOf(id);
    ASSERT_EQ(sync->LibraryIndex()->FindObject(&guid, IID_IPackage, package.PutVoid()), S_OK);
    ASSERT_EQ(package->SetSubscribed(FALSE), S_OK);
    ASSERT_EQ(package->SetFlag08(byWindow), S_OK);
    sync->SetChanged();
    ASSERT_EQ(sync->Commit(), S_OK);
  }

  static ComPtr<IIndexFile> FileOf(IMCIndex* index, const std::string& id) {
    ComPtr<IIndexFile> file;
    const GUID guid = IdOf(id);
    if (index) index->FindObject(&guid, IID_IIndexFile, file.PutVoid());
    return file;
  }
  static bool InLibrary(IMCIndex* index, const std::string& id) {
    auto file = FileOf(index, id);
    return file && file->IsInLibrary() == S_OK;
  }
  static std::string LocationText(IMCIndex* index, const std::string& id) {
    auto file = FileOf(index, id);
    ComPtr<IUnknown> location;
    std::string text;
    if (!file || FAILED(file->GetLocation(IID_IUnknown, location.PutVoid())) ||
        FAILED(StringObjectText(location.Get(), &text)))
      return "<none>";
    return text;
  }
  bool LibFileIs(const std::string& location, const std::string& content) const {
    return std::filesystem::exists(lib_ + location) && Contents(lib_ + location) == content;
  }
  void WriteLibFile(const std::string& location, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(lib_ + location).parent_path());
    std::ofstream(lib_ + location, std::ios::binary) << content;
  }
  // Every file below a directory with its content.
  static std::map<std::string, std::string> Tree(const std::string& directory) {
    std::map<std::string, std::string> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(directory))
      if (e.is_regular_file()) tree[e.path().string()] = Contents(e.path().string());
    return tree;
  }
  static int TypeCount(WORD type) {
    int n = 0;
    for (ULONG i = 0; i < EngineErrorStack().GetCount(); ++i)
      if (EngineErrorStack().GetAt(i).type == type) ++n;
    return n;
  }
};

}  // namespace updatetest
