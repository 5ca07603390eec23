// A parent library served by nginx and read through the web parent, with
// the library's cache file.
#include <gtest/gtest.h>

#include <cstdio>

#include "libfiles/librarydump.h"
#include "libfiles/tests/librarytest.h"
#include "libfiles/tests/peers.h"
#include "libfiles/webparent.h"

namespace {

using namespace librarytest;

// {PARENT} and {EXTRA} are filled in by Serve, {PORT} by NginxPeer::Start. EXTRA takes further
// directives, such as a location that fails.
constexpr const char* kLibraryServer =
    "server {\n"
    "  listen 127.0.0.1:{PORT};\n"
    "  root {PARENT};\n"
    "  {EXTRA}\n"
    "}\n";

// The parent library is written through its directory, parent_, and read over http through web_,
// while cache_ is the reading library that holds the cache file. Tests call Serve before
// LoadParent, which needs web_.
class WebLibrary : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    parentDir_ = Root() + "/drives/c/Parent";
    std::filesystem::create_directories(parentDir_);
    parent_ = Connected("C:\\Parent");
    Create(parent_.Get(), 0);
    // Ten saves make ten generations. File names carry the number as eight hex digits, so the
    // tenth is 0000000a.db.
    for (DWORD marker = 1; marker <= 10; ++marker) ASSERT_EQ(Save(parent_.Get(), marker), S_OK);
    ASSERT_TRUE(std::filesystem::exists(parentDir_ + "/index/0000000a.db"));
    cache_ = Library();
    std::filesystem::create_directories(lib_ + "/index");
    cacheName_ = Loc("/index/cache1.dat");
  }

  void Serve(const std::string& extra = "") {
    const std::string servers = Substitute(Substitute(kLibraryServer, "PARENT", parentDir_), "EXTRA", extra);
    ASSERT_TRUE(nginx_.Start(dir_.Path(), servers)) << nginx_.ErrorLog();
    // Preset to a failure, so the check below passes only if the constructor stored a result.
    HRESULT hr = E_FAIL;
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx_.Port()) + "/";
    *web_.Put() = new CWebParent(&hr, url.c_str(), nullptr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(web_->Connect(), S_OK);
  }

  HRESULT LoadParent(DWORD* marker) {
    ComPtr<IRHSNode> root;
    GUID id = id_;
    // The id goes in as a copy and is kept only on success, so a failed load leaves the one that
    // the next load starts from unchanged.
    const HRESULT hr = LoadParentIndexFile(nullptr, static_cast<IRVFS*>(web_.Get()), IID_IRHSNode, root.PutVoid(),
                                           &id, cache_.Get(), cacheName_.Get());
    if (SUCCEEDED(hr)) id_ = id;
    *marker = MarkerOf(root.Get());
    return hr;
  }

  // The requests nginx logged after the first `from`.
  std::vector<std::string> Requests(size_t from, size_t atLeast) {
    std::vector<std::string> out;
    const auto log = nginx_.Log(atLeast);
    for (size_t i = from; i < log.size(); ++i) out.push_back(log[i].request + " " + std::to_string(log[i].status));
    return out;
  }

  std::string parentDir_;
  // Destruction runs from the bottom up: web_ is released while nginx still runs, and nginx stops
  // before its directory is removed.
  TestDir dir_;
  NginxPeer nginx_;
  ComPtr<IWVFS> parent_, cache_;
  ComPtr<IUnknown> cacheName_;
  ComPtr<CWebParent> web_;
  GUID id_ = UNSET_GUID;
};

// The space after the path keeps a longer path with the same beginning from matching. The status
// is ignored, so a refused request counts as well.
bool Fetched(const std::vector<std::string>& requests, const std::string& path) {
  for (const auto& r : requests)
    if (r.find("GET " + path + " ") == 0) return true;
  return false;
}

TEST_F(WebLibrary, TheCacheSavesTheGenerationDownloadUntilTheParentSavesAgain) {
  Serve();
  DWORD marker = 0;
  ASSERT_EQ(LoadParent(&marker), S_OK);
  EXPECT_EQ(marker, 10u);
  auto first = Requests(0, 2);
  EXPECT_TRUE(Fetched(first, "/index/db.inf"));
  EXPECT_TRUE(Fetched(first, "/index/0000000a.db"));
  // The cache file is a byte for byte copy of the generation downloaded.
  EXPECT_EQ(Contents(lib_ + "/index/cache1.dat"), Contents(parentDir_ + "/index/0000000a.db"));

  ASSERT_EQ(LoadParent(&marker), S_OK);
  EXPECT_EQ(marker, 10u);
  auto second = Requests(first.size(), first.size() + 1);
  EXPECT_TRUE(Fetched(second, "/index/db.inf"));
  // The pointer file is asked for again, but no generation is. The space in ".db " ties the match
  // to the end of the path, so "/index/db.inf" does not trigger it.
  for (const auto& r : second) EXPECT_EQ(r.find(".db "), std::string::npos) << r;

  ASSERT_EQ(Save(parent_.Get(), 11), S_OK);
  ASSERT_EQ(LoadParent(&marker), S_OK);
  EXPECT_EQ(marker, 11u);
  const auto third = Requests(first.size() + second.size(), first.size() + second.size() + 2);
  // The new current generation, as the parent's pointer file names it.
  const std::string current = "/index/" + Contents(parentDir_ + "/index/db.inf").substr(0, 8) + ".db";
  EXPECT_NE(current, "/index/0000000a.db");
  EXPECT_TRUE(Fetched(third, current)) << testing::PrintToString(third);
}

TEST_F(WebLibrary, AParentWhosePointerFilesFailIsNotReadAtGenerationZero) {
  // Generation 0 would be readable, and the first generation is gone.
  std::filesystem::remove(parentDir_ + "/index/00000001.db");
  // A valid generation is placed under number 0, so a reader that took failed pointer files to
  // mean 0 would succeed and be caught.
  std::filesystem::copy_file(parentDir_ + "/index/0000000a.db", parentDir_ + "/index/00000000.db",
                             std::filesystem::copy_options::overwrite_existing);
  // The expression covers both db.inf and db2.inf, so neither pointer file can stand in for the
  // other.
  Serve("location ~ ^/index/db2?\\.inf$ { return 503; }");
  DWORD marker = 0;
  EXPECT_EQ(LoadParent(&marker), MakeHr(0x80040700u));
  const auto requests = Requests(0, 3);
  EXPECT_TRUE(Fetched(requests, "/index/db.inf")) << testing::PrintToString(requests);
  for (const auto& r : requests) EXPECT_EQ(r.find("00000000.db"), std::string::npos) << r;
}

// What hsdump --library prints.
std::string LibraryState(const std::string& root, int* status) {
  std::FILE* out = std::tmpfile();
  *status = PrintLibraryState(root.c_str(), out);
  std::rewind(out);
  std::string text;
  // A line longer than the buffer comes in pieces, which join up again in text.
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), out)) text += buffer;
  std::fclose(out);
  return text;
}

TEST_F(WebLibrary, TheDumpOfTheWebParentShowsWhatTheDirectoryShows) {
  Serve();
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx_.Port()) + "/";
  int status = -1;
  const std::string web = LibraryState(url, &status);
  EXPECT_EQ(status, 0);
  const std::string dir = LibraryState("C:\\Parent", &status);
  EXPECT_EQ(status, 0);
  // Pointer files and current generation: the three lines after the name.
  auto body = [](const std::string& text) {
    const size_t start = text.find('\n') + 1;
    size_t end = start;
    for (int i = 0; i < 3; ++i) end = text.find('\n', end) + 1;
    return text.substr(start, end - start);
  };
  EXPECT_EQ(web, "library " + url + "\n" + body(dir));
  EXPECT_NE(body(dir).find("current generation: /index/0000000a.db"), std::string::npos) << dir;
  // No library is served at this address, so the dump has to print the error code in place of a
  // generation.
  EXPECT_NE(LibraryState("http://127.0.0.1:1/", &status).find("current generation: cannot be read: 0x80040700"),
            std::string::npos);
}

}  // namespace
