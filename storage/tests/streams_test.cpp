#include <functional>

#include "storage/strings/nativestring.h"
#include "storage/strings/stringbuffers.h"
#include "storage/tests/fixtures.h"
#include "storage/tests/storable_only.h"
#include "storage/util/datetime.h"

namespace {

TEST(MemBuff, ReadToTheEndStartsOverAndShortReadsSayEnd) {
  auto buffer = BufferOf({1, 2, 3, 4, 5, 6});
  BYTE out[10] = {};
  ULONG read = 99;
  ASSERT_EQ(buffer->Read(out, 6, &read), S_OK);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(buffer->Position(), 0u);  // read to its end: back to the start
  ASSERT_EQ(buffer->Read(out, 2, &read), S_OK);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);

  EXPECT_EQ(buffer->Read(out, 10, &read), HS_S_END_OF_DATA);  // 10 asked, 4 left
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(buffer->Read(out, 10, &read), HS_S_END_OF_DATA);
  EXPECT_EQ(read, 0u);

  EXPECT_EQ(buffer->Read(nullptr, 0, &read), S_OK);
  EXPECT_EQ(buffer->Read(nullptr, 1, &read), E_INVALIDARG);
}

TEST(MemBuff, ReserveAndClearFollowTheBlockRule) {
  auto buffer = NewBuffer();
  EXPECT_EQ(buffer->Capacity(), 0u);
  ASSERT_TRUE(buffer->Reserve(513, false));
  EXPECT_EQ(buffer->Capacity(), 1024u);
  ASSERT_TRUE(buffer->Reserve(512, false));
  EXPECT_EQ(buffer->Capacity(), 1024u);  // fits with little slack: kept
  ASSERT_TRUE(buffer->Reserve(40000, false));
  EXPECT_EQ(buffer->Capacity(), 40448u);
  ASSERT_EQ(buffer->Clear(), S_OK);
  EXPECT_EQ(buffer->Capacity(), 512u);  // far larger than needed: shrinks
  EXPECT_EQ(buffer->Length(), 0u);
}

TEST(MemBuff, StorableFormRoundTrips) {
  auto source = BufferOf({9, 8, 7});
  auto stream = NewBuffer();
  ASSERT_EQ(stream->WriteObject(static_cast<IinStream*>(source.Get())), S_OK);
  const Bytes form = Contents(stream.Get());
  ASSERT_EQ(form.size(), 16u + 4 + 3);
  EXPECT_EQ(Bytes(form.begin() + 16, form.end()), Bytes({3, 0, 0, 0, 9, 8, 7}));
  ComPtr<IinStream> copy;
  ASSERT_EQ(stream->ReadObject(IID_IinStream, copy.PutVoid()), S_OK);
  BYTE out[3];
  ULONG read = 0;
  ASSERT_EQ(copy->Read(out, 3, &read), S_OK);
  EXPECT_EQ(Bytes(out, out + 3), Bytes({9, 8, 7}));
}

TEST(Streams, TextEncodings) {
  struct Case {
    std::function<HRESULT(IoutStream*)> write;
    Bytes bytes;
  } cases[] = {
      {[](IoutStream* s) { return s->WriteString08(""); }, {0, 0, 0, 0}},
      {[](IoutStream* s) { return s->WriteString08("ab"); }, {2, 0, 0, 0, 'a', 'b'}},
      {[](IoutStream* s) { return s->WriteString16(u"ab"); }, {4, 0, 0, 0, 'a', 0, 'b', 0}},
      {[](IoutStream* s) { return s->WriteS16(-2); }, {0xFE, 0xFF}},
      {[](IoutStream* s) { return s->WriteU08(0x1234); }, {0x34}},
      {[](IoutStream* s) { return s->WriteS32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    auto buffer = NewBuffer();
    ASSERT_EQ(c.write(buffer.Get()), S_OK);
    EXPECT_EQ(Contents(buffer.Get()), c.bytes);
  }

  auto buffer = BufferOf({4, 0, 0, 0, 'a', 0, 'b', 0, 2, 0, 0, 0, 'x', 'y'});
  WCHAR wide[3];
  ASSERT_EQ(buffer->ReadString16(wide, 3), S_OK);  // exactly the text and its NUL
  EXPECT_EQ(std::u16string(wide), u"ab");
  char narrow[3];
  ASSERT_EQ(buffer->ReadString08(narrow, 3), S_OK);
  EXPECT_STREQ(narrow, "xy");
}

TEST(Streams, ByteReaderStreamTurnsTheReadersEndIntoTheStreamsEnd) {
  ReaderStream in({1, 2, 3});
  BYTE out[8];
  ULONG read = 0;
  EXPECT_EQ(in.In()->Read(out, 8, &read), HS_S_END_OF_DATA);
  EXPECT_EQ(read, 3u);

  // The format id is answered with the stream itself.
  static constexpr GUID format = MakeGuid("{F24CF845-EAD1-4BFD-859B-E061CD73DE87}");
  ComPtr<IUnknown> asked;
  EXPECT_EQ(in.In()->QueryInterface(format, asked.PutVoid()), E_NOINTERFACE);
  in.stream->SetFormatId(format);
  ASSERT_EQ(in.In()->QueryInterface(format, asked.PutVoid()), S_OK);
  EXPECT_EQ(asked.Get(), static_cast<IUnknown*>(in.In()));

  HRESULT hr = S_OK;
  auto* bad = new CByteReaderInStream(static_cast<IinStream*>(NewBuffer().Get()), &hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  bad->Release();
}

TEST(Streams, ObjectWithBothInterfacesIsWrittenByItsStreamForm) {
  ComPtr<IWDateTime> date;
  ASSERT_EQ(CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid()), S_OK);
  const Bytes form = ObjectForm(date.Get());
  ASSERT_EQ(form.size(), 16u + 24);
  EXPECT_TRUE(IsEqualGUID(GuidFromBytes(form.data()), CLSID_CDateTime));
}

TEST(Streams, ObjectDataFormAndReadInto) {
  // A stream-form object: just its fields.
  ComPtr<IWDateTime> date;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid());
  date->SetDate(2001, 2, 3);
  auto buffer = NewBuffer();
  ASSERT_EQ(buffer->WriteObjectData(date.Get()), S_OK);
  EXPECT_EQ(buffer->Length(), 24u);
  ComPtr<IWDateTime> other;
  CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, other.PutVoid());
  ASSERT_EQ(buffer->ReadInto(other.Get()), S_OK);
  SHORT order = 9;
  other->Compare(date.Get(), &order);
  EXPECT_EQ(order, 0);

  // A node-only object: a node of its fields, without class id or marker.
  auto* source = new CTestNodeOnly;
  source->SetField(41);
  auto nodeBuffer = NewBuffer();
  ASSERT_EQ(nodeBuffer->WriteObjectData(static_cast<ITestField*>(source)), S_OK);
  EXPECT_TRUE(IsEqualGUID(GuidFromBytes(nodeBuffer->Data()), CLSID_CHSNode));
  auto* target = new CTestNodeOnly;
  ASSERT_EQ(nodeBuffer->ReadInto(static_cast<ITestField*>(target)), S_OK);
  EXPECT_EQ(target->Field(), 41u);
  source->Release();
  target->Release();
}

TEST(ChainedStreams, FirstFailureSticksAndNothingMoreIsWritten) {
  auto buffer = NewBuffer();
  IoutStreamPtr out(buffer.Get());
  out.WriteU32(1).WriteGUID(static_cast<const GUID*>(nullptr)).WriteU32(2).WriteString08("more");
  EXPECT_EQ(out.Result(), E_INVALIDARG);
  EXPECT_EQ(buffer->Length(), 4u);
  EXPECT_EQ(out.WriteValue(3.5).Result(), E_INVALIDARG);  // still the first failure

  IoutStreamPtr typeless(buffer.Get());
  EXPECT_EQ(typeless.WriteValue(3.5).Result(), E_NOTIMPL);

  IoutStreamPtr none;
  EXPECT_EQ(none.WriteU32(1).Result(), HS_E_ABSENT);
}

// A typed value cut short is damaged data, not the end of the data.
TEST(ChainedStreams, DepartureAShortTypedValueIsDamagedData) {
  IinStreamPtr in(BufferOf({1, 0}).Get());
  WORD w = 0;
  DWORD d = 0;
  EXPECT_EQ(in.ReadU16(&w).ReadU32(&d).ReadU16(&w).Result(), HS_E_DAMAGED);
  EXPECT_EQ(w, 1);
  auto two = BufferOf({7, 0});
  EXPECT_EQ(two->ReadU32(&d), HS_E_DAMAGED);
}

// The two 8-bit text kinds in a stream: MBCS text as the object form of a
// native string, ANSI text as String08.
TEST(ChainedStreams, TextBuffersHaveTheirStoredForms) {
  auto buffer = NewBuffer();
  IoutStreamPtr out(buffer.Get());
  ASSERT_EQ(out.WriteMBCSString(CMBCSString("abc")).Result(), S_OK);
  EXPECT_EQ(Contents(buffer.Get()), LoadHex("native_string_mbcs_abc.hex"));
  auto ansi = NewBuffer();
  IoutStreamPtr ansiOut(ansi.Get());
  ASSERT_EQ(ansiOut.WriteANSIString(CANSIString("abc")).WriteANSIString(CANSIString(nullptr, 0)).Result(), S_OK);
  EXPECT_EQ(Contents(ansi.Get()), (Bytes{3, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}));

  // Read back, in one chain over both forms; the MBCS form is an object of
  // the native string's own class.
  Bytes both = LoadHex("native_string_mbcs_abc.hex");
  both.insert(both.end(), {2, 0, 0, 0, 'x', 'y'});
  IinStreamPtr in(BufferOf(both).Get());
  CMBCSString mbcs;
  CANSIString text;
  ASSERT_EQ(in.ReadMBCSString(&mbcs).ReadANSIString(&text).Result(), S_OK);
  EXPECT_STREQ(mbcs.GetBuffer(), "abc");
  EXPECT_STREQ(text.GetBuffer(), "xy");
  IinStreamPtr asObject(BufferOf(LoadHex("native_string_mbcs_abc.hex")).Get());
  ComPtr<IRNativeString08> native;
  ASSERT_EQ(asObject.ReadObject(IID_IRNativeString08, native.PutVoid()).Result(), S_OK);
  EXPECT_NE(native.Get(), nullptr);
}

TEST(ChainedStreams, TextBuffersKeepTheHoldersRules) {
  // An ANSI text is read through 2048 bytes: 2047 and its NUL fit.
  const std::string fits(2047, 'a'), tooLong(2048, 'b');
  auto buffer = NewBuffer();
  IoutStreamPtr out(buffer.Get());
  ASSERT_EQ(out.WriteANSIString(CANSIString(fits.c_str())).WriteANSIString(CANSIString(tooLong.c_str())).Result(),
            S_OK);
  IinStreamPtr in(buffer.Get());
  CANSIString read("kept");
  ASSERT_EQ(in.ReadANSIString(&read).Result(), S_OK);
  EXPECT_EQ(std::string(read.GetBuffer()), fits);
  CANSIString kept("kept");
  EXPECT_EQ(in.ReadANSIString(&kept).Result(), HS_E_BUFFER_TOO_SMALL);
  EXPECT_STREQ(kept.GetBuffer(), "kept");
  CMBCSString untouched("kept");
  EXPECT_EQ(in.ReadMBCSString(&untouched).Result(), HS_E_BUFFER_TOO_SMALL);  // the first failure sticks
  EXPECT_STREQ(untouched.GetBuffer(), "kept");

  // After a failure nothing more is written.
  auto sink = NewBuffer();
  IoutStreamPtr failed(sink.Get());
  failed.WriteGUID(static_cast<const GUID*>(nullptr)).WriteMBCSString(CMBCSString("x")).WriteANSIString(
      CANSIString("y"));
  EXPECT_EQ(failed.Result(), E_INVALIDARG);
  EXPECT_EQ(sink->Length(), 0u);

  // No stream held; no place to read into; a stored object that is no text.
  IoutStreamPtr none;
  EXPECT_EQ(none.WriteMBCSString(CMBCSString("x")).Result(), HS_E_ABSENT);
  IinStreamPtr noneIn;
  EXPECT_EQ(noneIn.ReadANSIString(&kept).Result(), HS_E_ABSENT);
  IinStreamPtr nowhere(BufferOf({0, 0, 0, 0}).Get());
  EXPECT_EQ(nowhere.ReadANSIString(nullptr).Result(), E_INVALIDARG);
  auto other = NewBuffer();
  ASSERT_EQ(other->WriteObject(nullptr), HS_S_NULL_OBJECT);
  IinStreamPtr notText(other.Get());
  EXPECT_TRUE(FAILED(notText.ReadMBCSString(&untouched).Result()));
  EXPECT_STREQ(untouched.GetBuffer(), "kept");
}

}  // namespace
