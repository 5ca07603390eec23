// The text operations of the node holders, and the inserts of error records
// given in UTF-16.
#include "storage/errors/errorstack.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/stringholders.h"
#include "storage/tests/string_helpers.h"

namespace {

TEST(NodeStrings, MBCSTextRoundTripsAsANativeString) {
  auto root = NewNode();
  IWHSNodePtr writer(root.Get());
  ASSERT_EQ(writer.SetMBCSString(11, CMBCSString("Gr\xFC\xDF" "e")).Result(), S_OK);

  // Stored as an object of its own class under the key.
  auto child = Child(root.Get(), 11);
  ComPtr<IRNativeString08> stored;
  ASSERT_EQ(CreateObjectFromNode(child.Get(), IID_IRNativeString08, stored.PutVoid()), S_OK);
  EXPECT_EQ(FieldsOf(stored.Get()), (StringFields{0, 0, STRING_MBCS, 1252, 0, "Gr\xFC\xDF" "e"}));

  // Through the tree's stream form.
  auto copy = NewNode();
  ReaderStream in(TreeForm(root.Get()));
  ComPtr<IStreamable> loader;
  ASSERT_EQ(copy.As(&loader), S_OK);
  ASSERT_EQ(loader->Load(in.In()), S_OK);
  CMBCSString read;
  IRHSNodePtr reader(copy.Get());
  ASSERT_EQ(reader.GetMBCSString(11, &read).Result(), S_OK);
  ASSERT_NE(read.GetBuffer(), nullptr);
  EXPECT_EQ(std::string(read.GetBuffer()), "Gr\xFC\xDF" "e");

  CMBCSString untouched("kept");
  IRHSNodePtr missing(copy.Get());
  EXPECT_EQ(missing.GetMBCSString(12, &untouched).Result(), HS_E_NO_CHILD);
  EXPECT_EQ(std::string(untouched.GetBuffer()), "kept");
  LONG children = 0;
  copy->GetChildCount(&children);
  EXPECT_EQ(children, 1) << "a reader creates nothing";
}

TEST(NodeStrings, ANSITextIsReadThroughA2048ByteBuffer) {
  auto root = NewNode();
  IWHSNodePtr writer(root.Get());
  const std::string fits(2047, 'a'), tooLong(2048, 'b');
  writer.SetANSIString(1, CANSIString(fits.c_str())).SetANSIString(2, CANSIString(tooLong.c_str()));
  writer.SetANSIString(3, CANSIString(nullptr, 0));
  ASSERT_EQ(writer.Result(), S_OK);
  LONG tag = HSV_EMPTY;
  DataOf(Child(root.Get(), 1).Get())->GetType(&tag);
  EXPECT_EQ(tag, HSV_STRING08);

  CANSIString read;
  IRHSNodePtr reader(root.Get());
  ASSERT_EQ(reader.GetANSIString(1, &read).Result(), S_OK);
  EXPECT_EQ(std::string(read.GetBuffer()), fits);
  EXPECT_EQ(reader.GetANSIString(3, &read).Result(), S_OK);
  EXPECT_EQ(std::string(read.GetBuffer()), "");

  CANSIString kept("kept");
  IRHSNodePtr second(root.Get());
  EXPECT_EQ(second.GetANSIString(2, &kept).Result(), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(kept.GetBuffer()), "kept");
  // The chain stops at its first failure.
  EXPECT_EQ(second.GetANSIString(1, &kept).Result(), HS_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(kept.GetBuffer()), "kept");
}

TEST(ErrorStackWide, InsertsAreConvertedToTheANSICodePage) {
  CErrorStack stack;
  ASSERT_TRUE(stack.AttachThread());
  const ErrorRecordW record{E_FAIL, 7, 1, {u"Gr\u00FC\u00DFe \u20AC", u"\u0100", u""}};
  EXPECT_EQ(stack.PushWide(record), E_FAIL);
  ASSERT_EQ(stack.GetCount(), 1u);
  EXPECT_EQ(stack.GetAt(0).inserts, (std::vector<std::string>{"Gr\xFC\xDF" "e \x80", "?", ""}));
}

}  // namespace
