// Writes a small object database into a directory as database.obj (its
// object form): a root record with a list record whose links lead to three
// members, one of them also linked from the root in a fixed role.
#include <cstdio>
#include <string>

#include "platform/com/comptr.h"
#include "storage/com/classreg.h"
#include "storage/com/registrations.h"
#include "storage/db/database.h"
#include "storage/streams/streams.h"

namespace {

// The initializer is there for its call, which runs ahead of the body of main and so before
// CreateRegisteredInstance is first used. The value is not read again, hence maybe_unused.
[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

constexpr GUID kRootId = MakeGuid("{0D5A7E10-3C21-4B8E-9F47-6A2B1C0D9E01}");
constexpr GUID kMemberIds[3] = {MakeGuid("{0D5A7E10-3C21-4B8E-9F47-6A2B1C0D9E11}"),
                                MakeGuid("{0D5A7E10-3C21-4B8E-9F47-6A2B1C0D9E12}"),
                                MakeGuid("{0D5A7E10-3C21-4B8E-9F47-6A2B1C0D9E13}")};
constexpr DWORD kListKey = 1;
constexpr DWORD kRoleKey = 5;

// Each step runs only while hr is a success, so the first failure skips the rest and its code is
// returned. Nothing is rolled back: records created by then are left as they are, and main then
// writes no file.
HRESULT Build(IHSDataBase* database) {
  ComPtr<IHSDataBaseRecord> root, list;
  HRESULT hr = database->CreateRecord(IID_IHSDataBaseRecord, root.PutVoid());
  if (SUCCEEDED(hr)) hr = root->SetMCIDID(&kRootId);
  if (SUCCEEDED(hr)) hr = root->SetFlag1(TRUE);
  if (SUCCEEDED(hr)) hr = root->SetRolloutNumber(3);
  if (SUCCEEDED(hr)) hr = database->CreateRecord(IID_IHSDataBaseRecord, list.PutVoid());
  // SetLinkRecord takes the address of the key, so the constant is copied into a variable first.
  DWORD key = kListKey;
  if (SUCCEEDED(hr)) hr = root->SetLinkRecord(&key, list.Get(), 0);
  // The members differ by index: rollout numbers are 1, 2 and 3, the last argument of the list
  // link is 10, 11 and 12, only the third gets SetFlag0, and only the second is also linked from
  // the root, under key 5.
  for (DWORD i = 0; i < 3 && SUCCEEDED(hr); ++i) {
    ComPtr<IHSDataBaseRecord> member;
    hr = database->CreateRecord(IID_IHSDataBaseRecord, member.PutVoid());
    if (SUCCEEDED(hr)) hr = member->SetMCIDID(&kMemberIds[i]);
    if (SUCCEEDED(hr)) hr = member->SetRolloutNumber(i + 1);
    if (SUCCEEDED(hr) && i == 2) hr = member->SetFlag0(TRUE);
    DWORD memberKey = 0;  // the list record picks 257, 258, 259
    if (SUCCEEDED(hr)) hr = list->SetLinkRecord(&memberKey, member.Get(), 10 + i);
    DWORD role = kRoleKey;
    if (SUCCEEDED(hr) && i == 1) hr = root->SetLinkRecord(&role, member.Get(), 9);
  }
  return hr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hsdbsample DIR\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/database.obj";
  ComPtr<IHSDataBase> database;
  ComPtr<IStreamable> streamable;
  auto buffer = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  HRESULT hr = CreateRegisteredInstance(CLSID_CHSDataBase, IID_IHSDataBase, database.PutVoid());
  // The records have to exist before the save below, which takes the whole database through its
  // IStreamable interface into memory.
  if (SUCCEEDED(hr)) hr = Build(database.Get());
  if (SUCCEEDED(hr)) hr = database.As(&streamable);
  if (SUCCEEDED(hr)) hr = streamable->SaveWithClassId(buffer.Get());
  if (FAILED(hr)) {
    std::fprintf(stderr, "hsdbsample: cannot build the database: 0x%08X\n", unsigned(hr));
    return 1;
  }
  // Opening with "wb" empties an existing file, so this waits until the form is complete in
  // memory; a failed build leaves an older database.obj as it was.
  FILE* f = std::fopen(path.c_str(), "wb");
  const bool written = f && std::fwrite(buffer->Data(), 1, buffer->Length(), f) == buffer->Length();
  // The order of the tests matters: fclose is skipped for a null f but still runs after a short
  // write. Its result counts too, since buffered bytes may reach the disk only at closing.
  if (!f || std::fclose(f) != 0 || !written) {
    std::fprintf(stderr, "hsdbsample: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
