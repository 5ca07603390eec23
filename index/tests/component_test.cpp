// Components: the relative path, the two lists of the record and the
// digest over the files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/component.h"
#include "index/indexenums.h"
#include "index/tests/testobjects.h"
#include "platform/testing/hex.h"
#include "storage/tests/string_helpers.h"

namespace {

// Asks for the component's second interface, IHashable, and returns the 16 digest bytes as 32 hex
// digits, lowercase like the expected constants below.
std::string HashOf(IIndexComponent* component) {
  ComPtr<IHashable> hashable;
  EXPECT_EQ(component->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
  BYTE digest[16] = {};
  EXPECT_EQ(hashable->GetHash(digest), S_OK);
  return testsupport::HexOf(digest, sizeof digest);
}

// One database for all objects of a test. Files and components made here each have a record in it,
// which the lists need: a component without one answers E_UNEXPECTED.
struct Library {
  // Sets the two inputs of a file's identity value. The rollout number is added to the GUID's
  // first 32-bit field, so 0x11111111 with rollout 2 gives 0x11111113, stored low byte first as 13
  // 11 11 11.
  ComPtr<IIndexFile> File(const GUID& mcidid, DWORD rollout) {
    auto file = NewObjectIn<IIndexFile>(database.Get(), CLSID_CIndexFile);
    EXPECT_EQ(file->SetMCIDID(&mcidid), S_OK);
    EXPECT_EQ(file->SetRolloutNumber(rollout), S_OK);
    return file;
  }
  ComPtr<IIndexComponent> Component(std::initializer_list<IIndexFile*> files) {
    auto component = NewObjectIn<IIndexComponent>(database.Get(), CLSID_CIndexComponent);
    for (IIndexFile* file : files) EXPECT_EQ(component->AddFile(file), S_OK);
    return component;
  }
  ComPtr<IHSDataBase> database = NewDataBase();
};

// The identity values of the two files below, in ascending byte order:
//   00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01  {FFFFFFFF-0000-0000-0000-000000000001} + 1 (wraps)
//   13 11 11 11 22 22 33 33 44 55 66 77 88 99 AA BB  {11111111-2222-3333-4455-66778899AABB} + 2
// printf '\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x13\x11\x11\x11\x22\x22\x33\x33\x44\x55\x66\x77\x88\x99\xAA\xBB' | md5sum
constexpr char kTwoFileDigest[] = "16c7bac392bb9d1f6bee6e49a2d435b6";
// Twice 11 00 00 00 AA AA BB BB CC CC DD DD DD DD DD DD:
// printf '\x11\x00\x00\x00\xAA\xAA\xBB\xBB\xCC\xCC\xDD\xDD\xDD\xDD\xDD\xDD\x11\x00\x00\x00\xAA\xAA\xBB\xBB\xCC\xCC\xDD\xDD\xDD\xDD\xDD\xDD' | md5sum
constexpr char kTwiceTheSameValue[] = "ed0949a13e009310fec93893b31b22c8";
// MD5 of no bytes (RFC 1321).
constexpr char kNoFiles[] = "d41d8cd98f00b204e9800998ecf8427e";

// The digest must not depend on the order in which files were added. The value of b wraps to zero
// in its first field and so sorts before a's, although its GUID is the larger one; sorting by GUID
// before the addition would give another digest. No files at all is the digest of no input, not an
// error.
TEST(ComponentDigest, OverTheSortedIdentityValues) {
  Library library;
  auto a = library.File(MakeGuid("{11111111-2222-3333-4455-66778899AABB}"), 2);
  auto b = library.File(MakeGuid("{FFFFFFFF-0000-0000-0000-000000000001}"), 1);
  EXPECT_EQ(HashOf(library.Component({a.Get(), b.Get()}).Get()), kTwoFileDigest);
  EXPECT_EQ(HashOf(library.Component({b.Get(), a.Get()}).Get()), kTwoFileDigest);
  EXPECT_EQ(HashOf(library.Component({}).Get()), kNoFiles);
}

// The digest reflects the files as they are at the call, so a result computed earlier must not be
// reused once a rollout number or the file list has changed.
TEST(ComponentDigest, FollowsTheFiles) {
  Library library;
  auto a = library.File(MakeGuid("{11111111-2222-3333-4455-66778899AABB}"), 2);
  auto b = library.File(MakeGuid("{FFFFFFFF-0000-0000-0000-000000000001}"), 1);
  auto component = library.Component({a.Get(), b.Get()});
  // Changes the file only, with no call on the component: a's value now starts with 14 instead of
  // 13.
  a->SetRolloutNumber(3);
  const std::string raised = HashOf(component.Get());
  EXPECT_NE(raised, kTwoFileDigest);
  a->SetRolloutNumber(2);
  EXPECT_EQ(HashOf(component.Get()), kTwoFileDigest);

  // Another file in b's place.
  auto c = library.File(MakeGuid("{FFFFFFFF-0000-0000-0000-000000000002}"), 1);
  ASSERT_EQ(component->RemoveFile(b.Get()), S_OK);
  ASSERT_EQ(component->AddFile(c.Get()), S_OK);
  EXPECT_NE(HashOf(component.Get()), kTwoFileDigest);

  // Nothing else counts: attributes, path, common objects.
  auto plain = library.Component({a.Get(), b.Get()});
  plain->AddAttribute(NewObjectIn<IAttribute>(library.database.Get(), CLSID_CAttribute).Get());
  plain->SetRelativePath(Ansi("dir").Get());
  plain->SetName(Ansi("name").Get());
  EXPECT_EQ(HashOf(plain.Get()), kTwoFileDigest);
}

// 0x00000010 + 1 and 0x00000011 + 0 both give 0x00000011, so two different files share one value.
// Both are hashed, 32 bytes in all; dropping equal values would hash only 16.
TEST(ComponentDigest, EqualValuesBothCount) {
  Library library;
  auto a = library.File(MakeGuid("{00000010-AAAA-BBBB-CCCC-DDDDDDDDDDDD}"), 1);
  auto b = library.File(MakeGuid("{00000011-AAAA-BBBB-CCCC-DDDDDDDDDDDD}"), 0);
  EXPECT_EQ(HashOf(library.Component({a.Get(), b.Get()}).Get()), kTwiceTheSameValue);
}

// An unbound component has no file list to hash. The null check comes before the record check,
// since a null digest pointer gives E_INVALIDARG on the same unbound object.
TEST(ComponentDigest, NeedsARecord) {
  auto component = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  ComPtr<IHashable> hashable;
  ASSERT_EQ(component->QueryInterface(IID_IHashable, hashable.PutVoid()), S_OK);
  BYTE digest[16] = {};
  EXPECT_EQ(hashable->GetHash(digest), E_UNEXPECTED);
  EXPECT_EQ(hashable->GetHash(nullptr), E_INVALIDARG);
  // The second pointer answers for the same object.
  ComPtr<IUnknown> back;
  ASSERT_EQ(hashable->QueryInterface(IID_IIndexComponent, back.PutVoid()), S_OK);
  EXPECT_EQ(back.Get(), static_cast<IUnknown*>(component.Get()));
}

// Files and attributes are kept in two separate lists. An empty list still yields an enumerator,
// whose first fetch answers S_FALSE, while removing from it answers kAbsent.
TEST(Component, ListsOfTheRecord) {
  Library library;
  auto file = library.File(MakeGuid("{00000001-0000-0000-0000-000000000000}"), 0);
  auto attribute = NewObjectIn<IAttribute>(library.database.Get(), CLSID_CAttribute);
  auto component = library.Component({});
  ComPtr<IIndexFileEnum> files;
  ComPtr<IAttributeEnum> attributes;
  ASSERT_EQ(component->EnumFiles(IID_IIndexFileEnum, files.PutVoid()), S_OK);
  ASSERT_EQ(component->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), S_OK);
  IIndexFile* oneFile = nullptr;
  EXPECT_EQ(files->NextTyped(1, &oneFile, nullptr), S_FALSE);
  EXPECT_EQ(component->RemoveAttribute(attribute.Get()), kAbsent);

  ASSERT_EQ(component->AddFile(file.Get()), S_OK);
  ASSERT_EQ(component->AddAttribute(attribute.Get()), S_OK);
  ASSERT_EQ(component->EnumFiles(IID_IIndexFileEnum, files.PutVoid()), S_OK);
  ASSERT_EQ(component->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), S_OK);
  ComPtr<IIndexFile> gotFile;
  ComPtr<IAttribute> gotAttribute;
  ASSERT_EQ(files->NextTyped(1, gotFile.Put(), nullptr), S_OK);
  ASSERT_EQ(attributes->NextTyped(1, gotAttribute.Put(), nullptr), S_OK);
  // The enumerator hands out the very object that was added, not a second one for the same record.
  EXPECT_EQ(gotFile.Get(), file.Get());
  EXPECT_EQ(gotAttribute.Get(), attribute.Get());
  ASSERT_EQ(component->RemoveAttribute(attribute.Get()), S_OK);
  ASSERT_EQ(component->EnumAttributes(IID_IAttributeEnum, attributes.PutVoid()), S_OK);
  EXPECT_EQ(attributes->NextTyped(1, gotAttribute.Put(), nullptr), S_FALSE);

  // The file and the attribute are bound here, so E_UNEXPECTED comes from the component's own
  // missing record.
  auto unbound = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  EXPECT_EQ(unbound->AddFile(file.Get()), E_UNEXPECTED);
  EXPECT_EQ(unbound->AddAttribute(attribute.Get()), E_UNEXPECTED);
  EXPECT_EQ(unbound->EnumFiles(IID_IIndexFileEnum, files.PutVoid()), E_UNEXPECTED);
  EXPECT_EQ(unbound->RemoveFile(file.Get()), E_UNEXPECTED);
}

TEST(Component, RelativePath) {
  auto component = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  ComPtr<IUnknown> path;
  EXPECT_EQ(component->GetRelativePath(IID_IUnknown, path.PutVoid()), kAbsent);
  auto text = Ansi("..\\anything\\as given");  // stored as given, checked where it is used
  ASSERT_EQ(component->SetRelativePath(text.Get()), S_OK);
  ComPtr<IRStringData> data;
  ASSERT_EQ(component->GetRelativePath(IID_IRStringData, data.PutVoid()), S_OK);
  // Identity is compared, so the component must hold the object it was given and not a copy.
  EXPECT_EQ(static_cast<IUnknown*>(data.Get()), Identity(text.Get()));

  // Node form: child 11, and none without a path.
  auto node = NewNode();
  ASSERT_EQ(NodeSave(component.Get(), node.Get()), S_OK);
  ASSERT_TRUE(HasChild(node.Get(), 11));
  auto loaded = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  ASSERT_EQ(NodeLoad(loaded.Get(), node.Get()), S_OK);
  ASSERT_EQ(loaded->GetRelativePath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(path.Get()).bytes, "..\\anything\\as given");
  ASSERT_EQ(component->SetRelativePath(nullptr), S_OK);
  EXPECT_EQ(component->GetRelativePath(IID_IUnknown, path.PutVoid()), kAbsent);
  // Saves into the node that still has child 11 from before: clearing the path has to remove that
  // child, or the next load would bring the old path back.
  ASSERT_EQ(NodeSave(component.Get(), node.Get()), S_OK);
  EXPECT_FALSE(HasChild(node.Get(), 11));
  // Here loaded still has the path of its first load, and a node without child 11 must clear it.
  ASSERT_EQ(NodeLoad(loaded.Get(), node.Get()), S_OK);
  EXPECT_EQ(loaded->GetRelativePath(IID_IUnknown, path.PutVoid()), kAbsent);

  // Stream form: the path first.
  component->SetRelativePath(text.Get());
  const Saved saved = StreamSave(component.Get());
  const Bytes pathForm = ObjectForm(text.Get());
  ASSERT_GE(saved.bytes.size(), pathForm.size());
  EXPECT_EQ(Bytes(saved.bytes.begin(), saved.bytes.begin() + long(pathForm.size())), pathForm);
  // The expected result is kNullObject, yet the path is there afterwards, because it is read
  // before the part that gives this code.
  ASSERT_EQ(StreamLoad(loaded.Get(), saved.bytes), kNullObject);
  ASSERT_EQ(loaded->GetRelativePath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(path.Get()).bytes, "..\\anything\\as given");
}

// Without a path in the source the target keeps its own; with one, a full copy makes the target
// hold the same object, so both components then share it.
TEST(Component, CopySharesThePathOrKeepsItsOwn) {
  auto source = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  auto target = NewObject<IIndexComponent>(CLSID_CIndexComponent);
  auto own = Ansi("own");
  target->SetRelativePath(own.Get());
  ASSERT_EQ(target->CopyFrom(FALSE, source.Get()), S_OK);
  ComPtr<IUnknown> path;
  ASSERT_EQ(target->GetRelativePath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(path.Get(), Identity(own.Get()));
  auto theirs = Ansi("theirs");
  source->SetRelativePath(theirs.Get());
  ASSERT_EQ(target->CopyFrom(TRUE, source.Get()), S_OK);
  ASSERT_EQ(target->GetRelativePath(IID_IUnknown, path.PutVoid()), S_OK);
  EXPECT_EQ(path.Get(), Identity(theirs.Get()));
  EXPECT_EQ(target->CopyFrom(FALSE, nullptr), E_INVALIDARG);
}

}  // namespace
