@0xbffc0adcba7b08df;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("rpcwire");
# The calls between processes. A connection's bootstrap capability is its
# Endpoint; hello gives the Session of the caller; every exported COM
# object is one ComObject whatever its interfaces. Which values a method
# takes and gives is written down in interfaces.ridl, not here.

interface Endpoint {
  # principal: "COMPUTER\account" of the caller, as its computer vouches for
  # it. Over TLS the peer holds that computer's certificate; on a local
  # socket only this computer's host daemon may vouch for an account of
  # another computer (the calls it passes on). Any other local caller is
  # the account its socket names.
  hello @0 (version :UInt32, principal :Text) -> (result :UInt32, session :Session);
}

interface Session {
  # A class object published with CLSCTX_LOCAL_SERVER, for activation.
  getClassObject @0 (clsid :Data, iid :Data, level :UInt32) -> (result :UInt32, object :ComObject);
  # The object table: objects exported by the process, those exported on
  # this connection, and the connections it serves.
  counts @1 (level :UInt32) -> (result :UInt32, objects :UInt32, connectionObjects :UInt32, connections :UInt32);
  # The host daemon's relay: the session of another computer's host daemon,
  # reached over TLS, on which this computer vouches for the caller.
  relay @2 (computer :Text, level :UInt32) -> (result :UInt32, session :Session);
}

interface ComObject {
  # One method of one interface: method is the slot in the interface's
  # table (QueryInterface is 0), level the caller's authentication level.
  invoke @0 (iid :Data, method :UInt16, level :UInt32, args :List(Value))
      -> (result :UInt32, outputs :List(Value));
}

struct Value {
  union {
    n8 @0 :UInt8;
    n16 @1 :UInt16;
    n32 @2 :UInt32;
    n64 @3 :UInt64;
    f32 @4 :Float32;
    # The 16 stored bytes of a GUID.
    guid @5 :Data;
    # UTF-16LE units; an unset pointer is the null BSTR.
    bstr @6 :Data;
    # Bytes; an unset pointer is a null block.
    bytes @7 :Data;
    # An interface pointer: its IID and the object, unset for null.
    iface :group {
      iid @8 :Data;
      object @9 :ComObject;
    }
    # A storable object by value: its CLSID and the bytes its stream form
    # holds after the CLSID; an unset CLSID is the null object.
    byValue :group {
      clsid @10 :Data;
      form @11 :Data;
    }
  }
}
