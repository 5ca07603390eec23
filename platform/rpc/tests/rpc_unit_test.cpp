// The call layer's pieces that need no second process: values on the wire,
// the stubs' reader, and the hosts table's entries.
#include <gtest/gtest.h>

#include <capnp/message.h>

#include "platform/rpc/internal.h"
#include "platform/rpc/testing/wire.h"
#include "platform/rpc/transport.h"

namespace {

// A value through the wire form and back (no connection: no interfaces).
HRESULT RoundTrip(RpcValue value, RpcValue* back, kj::WaitScope& scope) {
  // The message owns the memory that list points into, so it has to outlive both the writing and
  // the reading below.
  capnp::MallocMessageBuilder message;
  auto list = message.initRoot<rpcwire::ComObject::InvokeParams>().initArgs(1);
  rpc::Outgoing outgoing;
  outgoing.values.push_back(std::move(value));
  outgoing.hints.resize(1);
  // A refusal by ToWire comes back as its HRESULT with *back left untouched; the oversized block
  // at the end of the next test relies on this.
  const HRESULT hr = rpc::ToWire(nullptr, outgoing, list);
  if (FAILED(hr)) return hr;
  // FromWire needs a connection only for interfaces; none comes here.
  rpc::Incoming incoming = rpc::FromWire(nullptr, list.asReader()).wait(scope);
  *back = std::move(incoming.values[0]);
  return S_OK;
}

TEST(RpcWire, ValuesKeepTheirKindNullnessAndBytes) {
  // FromWire returns a promise, and wait() on it needs an event loop and a WaitScope on this
  // thread.
  kj::EventLoop loop;
  kj::WaitScope scope(loop);
  struct Case {
    const char* name;
    RpcValue value;
  };
  // The numbers have all bits set for their width, so a lost byte or a sign extension shows: 0xFF
  // must not come back as 0xFFFFFFFFFFFFFFFF. Null and empty stand side by side because they have
  // to stay different. U+10348 takes two UTF-16 units, which with the x makes the length 3.
  Case cases[] = {
      {"n8", RpcValue::Number(RpcKind::kN8, 0xFF)},
      {"n16", RpcValue::Number(RpcKind::kN16, 0xFFFF)},
      {"n32", RpcValue::Number(RpcKind::kN32, 0xFFFFFFFFu)},
      {"n64", RpcValue::Number(RpcKind::kN64, 0xFFFFFFFFFFFFFFFFull)},
      {"float", RpcValue::Float(-0.5f)},
      {"guid", RpcValue::Guid(MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}"))},
      {"null BSTR", RpcValue::Bstr(nullptr, 0)},
      {"empty BSTR", RpcValue::Bstr(u"", 0)},
      {"BSTR", RpcValue::Bstr(u"x\U00010348", 3)},
      {"null block", RpcValue::Bytes(nullptr, 0, true)},
      {"empty block", RpcValue::Bytes(nullptr, 0)},
      {"null interface", RpcValue::Interface(IID_IUnknown, nullptr)},
      {"null by-value object", RpcValue::NullByValue()},
      {"by-value object", RpcValue::ByValue(MakeGuid("{D7A237D5-5FEC-4F18-888D-1901D6D85EFF}"), {0, 0, 0, 0})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    RpcValue back;
    // RoundTrip consumes its argument, so it gets a copy and c.value stays whole for the
    // comparisons. A failure ends the test here, since back would hold nothing to compare.
    ASSERT_EQ(RoundTrip(rpctesting::PlainCopy(c.value), &back, scope), S_OK);
    EXPECT_EQ(back.kind, c.value.kind);
    EXPECT_EQ(back.number, c.value.number);
    EXPECT_EQ(back.real, c.value.real);
    EXPECT_TRUE(IsEqualGUID(back.guid, c.value.guid));
    EXPECT_EQ(back.isNull, c.value.isNull);
    EXPECT_EQ(back.text, c.value.text);
    EXPECT_EQ(back.bytes, c.value.bytes);
  }
  // Text travels as UTF-16 with the low byte first: U+00E9 becomes E9 00. The expected string is
  // given its length of 2 because its last byte is a NUL.
  EXPECT_EQ(rpctesting::WireBytesOf(RpcValue::Bstr(u"\u00E9", 1)), std::string("\xE9\x00", 2));
  // A block over the bound is refused before it goes.
  RpcValue back;
  // The temporary string lives until the whole expression ends, so its pointer holds throughout
  // RoundTrip.
  EXPECT_EQ(RoundTrip(RpcValue::Bytes(std::string(RpcMaxBlockBytes() + 1, 'x').data(), RpcMaxBlockBytes() + 1), &back,
                      scope),
            HR_RPC_X_BAD_STUB_DATA);
}

TEST(RpcWire, MalformedValuesAreRefused) {
  kj::EventLoop loop;
  kj::WaitScope scope(loop);
  struct Case {
    const char* name;
    std::function<void(rpcwire::Value::Builder)> fill;
  };
  // A GUID has 16 bytes, so 15 is one short and 17 one over; UTF-16 text has two bytes a unit, so
  // 3 bytes cannot be text.
  const Case cases[] = {
      {"a GUID of 15 bytes", [](rpcwire::Value::Builder v) { v.initGuid(15); }},
      {"a text of an odd size", [](rpcwire::Value::Builder v) { v.initBstr(3); }},
      {"an IID of 4 bytes", [](rpcwire::Value::Builder v) { v.initIface().initIid(4); }},
      {"a CLSID of 17 bytes", [](rpcwire::Value::Builder v) { v.initByValue().initClsid(17); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capnp::MallocMessageBuilder message;
    auto list = message.initRoot<rpcwire::ComObject::InvokeParams>().initArgs(1);
    c.fill(list[0]);
    // The throw may come from FromWire itself or from wait(); the macro covers both.
    EXPECT_ANY_THROW(rpc::FromWire(nullptr, list.asReader()).wait(scope));
  }
  // More values than any method takes.
  capnp::MallocMessageBuilder message;
  auto many = message.initRoot<rpcwire::ComObject::InvokeParams>().initArgs(kRpcMaxValuesPerCall + 1);
  EXPECT_ANY_THROW(rpc::FromWire(nullptr, many.asReader()).wait(scope));
  // The second initRoot gives the message a new root, so many is not used from here on. With one
  // value over the limit refused and exactly the limit accepted, the pair pins the bound.
  auto most = message.initRoot<rpcwire::ComObject::InvokeParams>().initArgs(kRpcMaxValuesPerCall);
  for (auto v : most) v.setN8(1);
  EXPECT_EQ(rpc::FromWire(nullptr, most.asReader()).wait(scope).values.size(), kRpcMaxValuesPerCall);
}

TEST(RpcReader, ValuesOfAnotherKindOrCountAreBad) {
  RpcValues values;
  values.push_back(RpcValue::Number(RpcKind::kN32, 5));
  values.push_back(RpcValue::Guid(IID_IUnknown));
  {
    // Each block starts a new reader on the same two values, so no block depends on how far
    // another one read.
    RpcReader r(&values);
    EXPECT_EQ(r.N32(), 5u);
    EXPECT_TRUE(IsEqualGUID(r.Guid(), IID_IUnknown));
    EXPECT_TRUE(r.End());
  }
  {
    RpcReader r(&values);
    // A read of the wrong kind returns 0 instead of throwing; only Bad() tells it from a real 0.
    EXPECT_EQ(r.N16(), 0u);  // a 32-bit number is no 16-bit one
    EXPECT_TRUE(r.Bad());
    EXPECT_FALSE(r.End());
  }
  {
    RpcReader r(&values);
    r.N32();
    EXPECT_FALSE(r.End());  // one left over
  }
  {
    RpcValues one;
    one.push_back(RpcValue::Interface(IID_IUnknown, nullptr));
    RpcReader r(&one);
    // The stored pointer is null as well, so the result alone proves nothing; Bad() shows that the
    // IID was compared.
    EXPECT_EQ(r.Interface(IID_IClassFactory), nullptr);  // of another IID
    EXPECT_TRUE(r.Bad());
  }
}

TEST(RpcHosts, EntriesParse) {
  // The port column counts only for accepted entries. An entry without a port gets the default,
  // 70000 exceeds 65535, and a host name is refused because only dotted IPv4 addresses with four
  // parts are taken.
  struct Case {
    const char* text;
    bool ok;
    uint16_t port;
  } cases[] = {
      {"127.0.0.2:7000", true, 7000}, {"10.1.2.3", true, kRpcDefaultPort}, {"10.1.2.3:0", false, 0},
      {"10.1.2.3:70000", false, 0},   {"10.1.2:80", false, 0},            {"host.example:80", false, 0},
      {"10.1.2.3:", false, 0},        {"10.1.2.3:8x", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    rpc::HostAddress parsed;
    EXPECT_EQ(rpc::ParseHostAddress(c.text, &parsed), c.ok);
    if (c.ok) {
      EXPECT_EQ(parsed.port, c.port);
    }
  }
}

}  // namespace
