// Values of calls: the RpcValue type, the reader the generated stubs use,
// and the conversions to and from the wire's Value union.
#include <kj/debug.h>

#include <utility>

#include "platform/com/com.h"
#include "platform/rpc/internal.h"

// ---- RpcValue ------------------------------------------------------------------------------

RpcValue RpcValue::Number(RpcKind kind, uint64_t value) {
  // The kN8 to kN64 kinds share this 64-bit field. The width is applied only when the value is
  // read or sent: 0x1FF stored as kN8 comes out of RpcReader::N8 and goes into ToWire as 0xFF.
  RpcValue v;
  v.kind = kind;
  v.number = value;
  return v;
}

RpcValue RpcValue::Float(float value) {
  RpcValue v;
  v.kind = RpcKind::kF32;
  v.real = value;
  return v;
}

RpcValue RpcValue::Guid(REFGUID value) {
  RpcValue v;
  v.kind = RpcKind::kGuid;
  v.guid = value;
  return v;
}

RpcValue RpcValue::Bstr(const char16_t* text, size_t units) {
  // The pointer alone decides null: a non-null text of 0 units is an empty string, and ToWire and
  // FromWire keep the two apart. The length is counted in units, so NULs inside the text are kept.
  RpcValue v;
  v.kind = RpcKind::kBstr;
  v.isNull = text == nullptr;
  if (text) v.text.assign(text, units);
  return v;
}

RpcValue RpcValue::Bytes(const void* data, size_t size, bool isNull) {
  // Null is told by the flag, not by the pointer, because an empty block may come with a null
  // pointer. With isNull false and size 0 the value is an empty block, and data is not read.
  RpcValue v;
  v.kind = RpcKind::kBytes;
  v.isNull = isNull;
  if (!isNull && size) v.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return v;
}

RpcValue RpcValue::Interface(REFIID iid, IUnknown* object) {
  // The value takes a reference of its own, which Reset gives back; the caller still owns the one
  // it came with.
  RpcValue v;
  v.kind = RpcKind::kInterface;
  v.guid = iid;
  v.isNull = object == nullptr;
  v.object = object;
  if (object) object->AddRef();
  return v;
}

RpcValue RpcValue::ByValue(REFCLSID clsid, std::vector<uint8_t> form) {
  RpcValue v;
  v.kind = RpcKind::kByValue;
  v.guid = clsid;
  v.bytes = std::move(form);
  return v;
}

RpcValue RpcValue::NullByValue() {
  RpcValue v;
  v.kind = RpcKind::kByValue;
  v.isNull = true;
  return v;
}

// The field is cleared before Release runs, so if the object's destruction leads back to this
// value, a second Reset finds null and doesn't release twice.
void RpcValue::Reset() {
  if (object) std::exchange(object, nullptr)->Release();
}

// Overwrites object without releasing it, so a reference this value already holds must be given up
// first, as Reset does. The reference moves over without AddRef, and the source becomes kNone, a
// kind that ToWire refuses and no reader method asks for.
void RpcValue::MoveFrom(RpcValue& other) noexcept {
  kind = other.kind;
  number = other.number;
  real = other.real;
  guid = other.guid;
  isNull = other.isNull;
  text = std::move(other.text);
  bytes = std::move(other.bytes);
  object = std::exchange(other.object, nullptr);
  other.kind = RpcKind::kNone;
}

// ---- The stubs' reader --------------------------------------------------------------------

RpcValue* RpcReader::Next(RpcKind kind) {
  // The first mismatch is final: bad_ stays set and later reads fail too, even where their kind
  // would fit. With the values {kN32, kBstr}, N32() then N64() then Bstr() gives the number, 0 and
  // null. Stubs can therefore read every parameter in order and look at the failure once,
  // afterwards.
  if (bad_ || next_ >= values_->size() || (*values_)[next_].kind != kind) {
    bad_ = true;
    return nullptr;
  }
  return &(*values_)[next_++];
}

uint8_t RpcReader::N8() {
  RpcValue* v = Next(RpcKind::kN8);
  return v ? uint8_t(v->number) : 0;
}
uint16_t RpcReader::N16() {
  RpcValue* v = Next(RpcKind::kN16);
  return v ? uint16_t(v->number) : 0;
}
uint32_t RpcReader::N32() {
  RpcValue* v = Next(RpcKind::kN32);
  return v ? uint32_t(v->number) : 0;
}
uint64_t RpcReader::N64() {
  RpcValue* v = Next(RpcKind::kN64);
  return v ? v->number : 0;
}
float RpcReader::F32() {
  RpcValue* v = Next(RpcKind::kF32);
  return v ? v->real : 0.0f;
}
GUID RpcReader::Guid() {
  RpcValue* v = Next(RpcKind::kGuid);
  return v ? v->guid : GUID{};
}

// Null stands for a null text, a failed read and a failed allocation alike; only the second sets
// bad_. The caller owns the BSTR and frees it with SysFreeString.
BSTR RpcReader::Bstr() {
  RpcValue* v = Next(RpcKind::kBstr);
  if (!v || v->isNull) return nullptr;
  return SysAllocStringLen(v->text.data(), UINT(v->text.size()));
}

// Moves the text out of the value instead of copying it, so a value can be read this way only
// once. A failed read also reports isNull.
std::u16string RpcReader::Text(bool* isNull) {
  RpcValue* v = Next(RpcKind::kBstr);
  *isNull = !v || v->isNull;
  return v ? std::move(v->text) : std::u16string();
}

std::vector<uint8_t> RpcReader::Bytes(bool* isNull) {
  RpcValue* v = Next(RpcKind::kBytes);
  *isNull = !v || v->isNull;
  return v ? std::move(v->bytes) : std::vector<uint8_t>();
}

IUnknown* RpcReader::Interface(REFIID iid) {
  RpcValue* v = Next(RpcKind::kInterface);
  if (!v) return nullptr;
  // The kind has matched and the position has moved on, but an interface of another IID than the
  // stub expects would be called through the wrong vtable. It counts as a failed read like any
  // other mismatch.
  if (!IsEqualIID(v->guid, iid)) {
    bad_ = true;
    return nullptr;
  }
  return v->TakeObject();
}

// The pointer leads into the reader's own vector and is valid only as long as that vector is
// neither resized nor destroyed; null after a failed read.
RpcValue* RpcReader::ByValue() { return Next(RpcKind::kByValue); }

namespace rpc {

// ---- GUIDs -------------------------------------------------------------------------------------

void GuidToBytes(REFGUID g, kj::byte out[16]) {
  // The first three fields go out lowest byte first, whatever the byte order of the machine, and
  // Data4 as it stands. A Data1 of 0x00020400 becomes 00 04 02 00. GuidFromBytes must mirror this
  // exactly.
  for (int i = 0; i < 4; ++i) out[i] = kj::byte(g.Data1 >> (8 * i));
  out[4] = kj::byte(g.Data2);
  out[5] = kj::byte(g.Data2 >> 8);
  out[6] = kj::byte(g.Data3);
  out[7] = kj::byte(g.Data3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = g.Data4[i];
}

bool GuidFromBytes(capnp::Data::Reader bytes, GUID* out) {
  // Any other length leaves *out untouched, so callers must not use it after false.
  if (bytes.size() != 16) return false;
  const kj::byte* b = bytes.begin();
  out->Data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  out->Data2 = uint16_t(b[4] | b[5] << 8);
  out->Data3 = uint16_t(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) out->Data4[i] = b[8 + i];
  return true;
}

capnp::CapabilityServerSet<ComObject>& ServerSetOf() {
  // One set for the whole process: getLocalServer recognizes only servers added to the very set it
  // is asked on, so ExportObject and ImportObject must share it. It is never destroyed, which
  // keeps it usable for capabilities dropped late in process exit.
  static auto* set = new capnp::CapabilityServerSet<ComObject>;
  return *set;
}

HRESULT ExportObject(Connection& connection, ExportHint& hint, ComObject::Client* out) {
  // An object that is itself a proxy is sent as the capability behind it, so the receiver reaches
  // the real object without a detour through this process.
  if (hint.remote) {
    *out = hint.remote->client;
    return S_OK;
  }
  if (auto it = connection.exports.find(hint.identity); it != connection.exports.end()) {
    *out = it->second->Self();
    return S_OK;
  }
  // Checked after the lookup, so an object already exported on this connection can still be sent
  // when the table is full.
  if (connection.exports.size() >= kRpcMaxExportsPerConnection) return HRESULT_FROM_WIN32(RPC_S_OUT_OF_RESOURCES);
  auto server = kj::heap<ComObjectServer>(connection, hint.identity);
  // The map keeps a plain pointer, taken before ownership of the server moves into the capability
  // made by the set.
  connection.exports[hint.identity] = server.get();
  *out = ServerSetOf().add(kj::mv(server));
  return S_OK;
}

namespace {
[[noreturn]] void BadValue(const char* why) { throw KJ_EXCEPTION(FAILED, "bad value on the wire", why); }
}  // namespace

kj::Promise<void> ImportObject(Connection& connection, ComObject::Client client, Imported* into) {
  Connection* conn = &connection;
  // A capability that comes home is turned back into the object itself, not into a proxy that
  // calls its own process. The answer arrives later, so into and the connection must outlive the
  // promise; FromWire keeps into alive on the heap.
  return ServerSetOf().getLocalServer(client).then([into, client, conn](kj::Maybe<ComObject::Server&> server) mutable {
    KJ_IF_MAYBE(s, server) {
      into->local = kj::downcast<ComObjectServer>(*s).Identity();
      // Balanced by the Release in ~Imported.
      into->local->AddRef();
    } else {
      into->remote = MakeRemoteRef(kj::mv(client), *conn);
    }
  });
}

ExportHint& ExportHint::operator=(ExportHint&& o) noexcept {
  if (this != &o) {
    if (identity) identity->Release();
    identity = std::exchange(o.identity, nullptr);
    remote = std::move(o.remote);
  }
  return *this;
}

ExportHint::~ExportHint() {
  if (identity) identity->Release();
}

Imported::~Imported() {
  if (local) local->Release();
}

Outgoing Prepare(RpcValues values) {
  Outgoing out;
  // hints runs parallel to values, and ToWire looks up both with the same index; entries of other
  // kinds and of null interfaces stay empty.
  out.hints.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    RpcValue& v = values[i];
    if (v.kind != RpcKind::kInterface || !v.object) continue;
    out.hints[i].remote = RemoteOf(v.object);
    void* identity = nullptr;
    // COM promises one IUnknown pointer per object, whichever interface is asked. Two parameters
    // holding different interfaces of one object thus find the same entry in exports. An object
    // that fails the query stands as its own identity, with an AddRef to match the Release in
    // ~ExportHint.
    if (FAILED(v.object->QueryInterface(IID_IUnknown, &identity)) || !identity) {
      v.object->AddRef();
      identity = v.object;
    }
    out.hints[i].identity = static_cast<IUnknown*>(identity);
  }
  out.values = std::move(values);
  return out;
}

capnp::Orphan<capnp::List<Value>> NewWireList(capnp::Orphanage orphanage, size_t count) {
  return orphanage.newOrphan<capnp::List<Value>>(capnp::uint(count));
}

// The list must have at least as many entries as outgoing has values. A failure returns at once
// and leaves the list partly filled, so the message must not be sent then.
HRESULT ToWire(Connection* connection, Outgoing& outgoing, capnp::List<Value>::Builder list) {
  const size_t maxBlock = RpcMaxBlockBytes();
  for (size_t i = 0; i < outgoing.values.size(); ++i) {
    const RpcValue& v = outgoing.values[i];
    auto b = list[capnp::uint(i)];
    switch (v.kind) {
      case RpcKind::kN8:
        b.setN8(uint8_t(v.number));
        break;
      case RpcKind::kN16:
        b.setN16(uint16_t(v.number));
        break;
      case RpcKind::kN32:
        b.setN32(uint32_t(v.number));
        break;
      case RpcKind::kN64:
        b.setN64(v.number);
        break;
      case RpcKind::kF32:
        b.setF32(v.real);
        break;
      case RpcKind::kGuid: {
        kj::byte g[16];
        GuidToBytes(v.guid, g);
        b.setGuid(capnp::Data::Reader(g, 16));
        break;
      }
      case RpcKind::kBstr: {
        if (v.isNull) {
          // Adopting an empty orphan selects the bstr member but leaves its pointer null, which
          // FromWire sees as !hasBstr(). An empty text goes through initBstr(0) and has a pointer,
          // so it arrives as empty, not null. Blocks of bytes do the same.
          b.adoptBstr(capnp::Orphan<capnp::Data>());
          break;
        }
        // The bound is in bytes and a unit takes two, sent low byte first: u"A" is 41 00.
        if (v.text.size() * 2 > maxBlock) return HR_RPC_X_BAD_STUB_DATA;
        auto data = b.initBstr(capnp::uint(v.text.size() * 2));
        for (size_t u = 0; u < v.text.size(); ++u) {
          data[2 * u] = kj::byte(v.text[u]);
          data[2 * u + 1] = kj::byte(v.text[u] >> 8);
        }
        break;
      }
      case RpcKind::kBytes:
        if (v.isNull) {
          b.adoptBytes(capnp::Orphan<capnp::Data>());
          break;
        }
        if (v.bytes.size() > maxBlock) return HR_RPC_X_BAD_STUB_DATA;
        b.initBytes(capnp::uint(v.bytes.size()));
        if (!v.bytes.empty()) memcpy(b.getBytes().begin(), v.bytes.data(), v.bytes.size());
        break;
      case RpcKind::kInterface: {
        auto iface = b.initIface();
        kj::byte g[16];
        GuidToBytes(v.guid, g);
        iface.setIid(capnp::Data::Reader(g, 16));
        if (v.object) {
          // Without a connection there is nothing to export on, so only null interfaces can pass.
          if (!connection) return E_INVALIDARG;
          ComObject::Client client = nullptr;
          const HRESULT hr = ExportObject(*connection, outgoing.hints[i], &client);
          if (FAILED(hr)) return hr;
          iface.setObject(kj::mv(client));
        }
        break;
      }
      case RpcKind::kByValue: {
        auto byValue = b.initByValue();
        // A null object is marked by the CLSID left unset, which FromWire tests with hasClsid().
        if (v.isNull) break;
        if (v.bytes.size() > maxBlock) return HR_RPC_X_BAD_STUB_DATA;
        kj::byte g[16];
        GuidToBytes(v.guid, g);
        byValue.setClsid(capnp::Data::Reader(g, 16));
        byValue.setForm(capnp::Data::Reader(v.bytes.data(), v.bytes.size()));
        break;
      }
      case RpcKind::kNone:
        return HR_RPC_X_BAD_STUB_DATA;
    }
  }
  return S_OK;
}

kj::Promise<Incoming> FromWire(Connection* connection, capnp::List<Value>::Reader list) {
  const size_t maxBlock = RpcMaxBlockBytes();
  // No method has that many parameters: refused before anything is made of them.
  if (list.size() > kRpcMaxValuesPerCall) BadValue("more values than any method takes");
  auto incoming = kj::heap<Incoming>();
  Incoming* in = incoming.get();
  // Both vectors get their full size before the loop, because ImportObject keeps pointers into
  // imports that a later resize would break. pending is declared after incoming and so is
  // destroyed first if BadValue throws midway: no import can then write into freed memory.
  in->values.resize(list.size());
  in->imports.resize(list.size());
  kj::Vector<kj::Promise<void>> pending;
  for (capnp::uint i = 0; i < list.size(); ++i) {
    auto r = list[i];
    RpcValue& v = in->values[i];
    switch (r.which()) {
      case Value::N8:
        v = RpcValue::Number(RpcKind::kN8, r.getN8());
        break;
      case Value::N16:
        v = RpcValue::Number(RpcKind::kN16, r.getN16());
        break;
      case Value::N32:
        v = RpcValue::Number(RpcKind::kN32, r.getN32());
        break;
      case Value::N64:
        v = RpcValue::Number(RpcKind::kN64, r.getN64());
        break;
      case Value::F32:
        v = RpcValue::Float(r.getF32());
        break;
      case Value::GUID: {
        GUID g;
        if (!GuidFromBytes(r.getGuid(), &g)) BadValue("a GUID of another length than 16 bytes");
        v = RpcValue::Guid(g);
        break;
      }
      case Value::BSTR: {
        v.kind = RpcKind::kBstr;
        v.isNull = !r.hasBstr();
        if (v.isNull) break;
        auto data = r.getBstr();
        // Two bytes make one unit, so 6 bytes are 3 units and 5 bytes are refused.
        if (data.size() % 2 || data.size() > maxBlock) BadValue("a text of an odd or too large size");
        v.text.resize(data.size() / 2);
        for (size_t u = 0; u < v.text.size(); ++u) v.text[u] = char16_t(data[2 * u] | data[2 * u + 1] << 8);
        break;
      }
      case Value::BYTES: {
        v.kind = RpcKind::kBytes;
        v.isNull = !r.hasBytes();
        if (v.isNull) break;
        auto data = r.getBytes();
        if (data.size() > maxBlock) BadValue("a block over the bound");
        v.bytes.assign(data.begin(), data.end());
        break;
      }
      case Value::IFACE: {
        auto iface = r.getIface();
        v.kind = RpcKind::kInterface;
        if (!GuidFromBytes(iface.getIid(), &v.guid)) BadValue("an IID of another length than 16 bytes");
        v.isNull = !iface.hasObject();
        if (v.isNull) break;
        if (!connection) BadValue("an interface where none may come");
        pending.add(ImportObject(*connection, iface.getObject(), &in->imports[i]));
        break;
      }
      case Value::BY_VALUE: {
        auto byValue = r.getByValue();
        v.kind = RpcKind::kByValue;
        v.isNull = !byValue.hasClsid();
        if (v.isNull) break;
        if (!GuidFromBytes(byValue.getClsid(), &v.guid)) BadValue("a CLSID of another length than 16 bytes");
        auto form = byValue.getForm();
        if (form.size() > maxBlock) BadValue("a stream form over the bound");
        v.bytes.assign(form.begin(), form.end());
        break;
      }
      default:
        BadValue("a value of an unknown kind");
    }
  }
  // The continuation owns incoming until every import has settled, then moves it out. With no
  // interfaces the join is of nothing and completes directly.
  return kj::joinPromises(pending.releaseAsArray()).then([incoming = kj::mv(incoming)]() mutable {
    return kj::mv(*incoming);
  });
}

// Second half of FromWire: binds each imported object to the interface its value names. *out is
// written only when all of them succeed.
HRESULT Finish(Incoming& incoming, RpcValues* out) {
  for (size_t i = 0; i < incoming.values.size(); ++i) {
    RpcValue& v = incoming.values[i];
    if (v.kind != RpcKind::kInterface || v.isNull) continue;
    Imported& imported = incoming.imports[i];
    if (imported.local) {
      void* p = nullptr;
      // QueryInterface returns a reference that the value now owns; the one in imported.local is
      // released separately by ~Imported.
      if (FAILED(imported.local->QueryInterface(v.guid, &p)) || !p) return E_NOINTERFACE;
      v.object = static_cast<IUnknown*>(p);
    } else if (imported.remote) {
      HRESULT hr = S_OK;
      v.object = NewProxy(std::move(imported.remote), v.guid, &hr);
      if (!v.object) return hr;
    } else {
      return HR_RPC_X_BAD_STUB_DATA;
    }
  }
  *out = std::move(incoming.values);
  return S_OK;
}

}  // namespace rpc
