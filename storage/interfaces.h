// The interfaces of stored objects: byte sources and sinks, typed streams,
// the storable contract, node values and nodes.
#pragma once

#include "platform/com/com.h"

COM_INTERFACE(IRHSNode);
COM_INTERFACE(IWHSNode);
COM_INTERFACE(IinStream);
COM_INTERFACE(IoutStream);

// Raw bytes under the typed streams.
COM_INTERFACE(IByteReader) : IUnknown {
  // Answers 0x00040411 when fewer than count bytes were left.
  virtual HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IByteReader() = default;
};
DECLARE_IID(IByteReader, "{B8333C42-2A4B-11D3-B037-00105A305A2B}");

COM_INTERFACE(IByteWriter) : IUnknown {
  virtual HRESULT Write(const BYTE* data, ULONG count) = 0;
  virtual HRESULT Close() = 0;

 protected:
  ~IByteWriter() = default;
};
DECLARE_IID(IByteWriter, "{FF9CC591-2AE0-11D3-B037-00105A305A2B}");

COM_INTERFACE(IinStream) : IUnknown {
  // Raw bytes: 0x00040202 when the end of the data came first.
  virtual HRESULT Read(BYTE* buffer, ULONG count, ULONG* read) = 0;
  // Typed values: a value cut short by the end of the data answers 0x80040503.
  virtual HRESULT ReadU08(BYTE* value) = 0;
  virtual HRESULT ReadU16(WORD* value) = 0;
  virtual HRESULT ReadU32(DWORD* value) = 0;
  virtual HRESULT ReadS08(char* value) = 0;
  virtual HRESULT ReadS16(SHORT* value) = 0;
  virtual HRESULT ReadS32(LONG* value) = 0;
  // capacity counts bytes with the NUL; a stored text that does not fit
  // answers 0x80040200 and copies nothing.
  virtual HRESULT ReadString08(char* buffer, ULONG capacity) = 0;
  // capacity counts UTF-16 units with the NUL; an odd byte count is damage.
  virtual HRESULT ReadString16(WCHAR* buffer, ULONG capacity) = 0;
  virtual HRESULT ReadGUID(GUID* value) = 0;
  virtual HRESULT ReadObject(REFIID riid, void** ppv) = 0;
  virtual HRESULT ReadInto(IUnknown* object) = 0;

 protected:
  ~IinStream() = default;
};
DECLARE_IID(IinStream, "{23260B97-6BF6-4BD8-8CD7-D9DFC20BA6BD}");

COM_INTERFACE(IoutStream) : IUnknown {
  virtual HRESULT Write(const BYTE* data, ULONG count, ULONG* written) = 0;
  // Each writes the low bytes of its 32-bit argument.
  virtual HRESULT WriteU08(DWORD value) = 0;
  virtual HRESULT WriteU16(DWORD value) = 0;
  virtual HRESULT WriteU32(DWORD value) = 0;
  virtual HRESULT WriteS08(LONG value) = 0;
  virtual HRESULT WriteS16(LONG value) = 0;
  virtual HRESULT WriteS32(LONG value) = 0;
  virtual HRESULT WriteString08(const char* text) = 0;
  virtual HRESULT WriteString16(const WCHAR* text) = 0;
  virtual HRESULT WriteGUID(const GUID* value) = 0;
  virtual HRESULT WriteObject(IUnknown* object) = 0;
  virtual HRESULT WriteObjectData(IUnknown* object) = 0;

 protected:
  ~IoutStream() = default;
};
DECLARE_IID(IoutStream, "{9C67C5C2-A2E2-4EAA-9E4C-6C3BD72EE267}");

COM_INTERFACE(IHSStorable) : IUnknown {
  virtual HRESULT Load(IRHSNode* node) = 0;
  virtual HRESULT Save(IWHSNode* node) = 0;
  virtual HRESULT SaveWithClassId(IWHSNode* node) = 0;

 protected:
  ~IHSStorable() = default;
};
DECLARE_IID(IHSStorable, "{69AE2281-7026-11D3-8714-00104BB79039}");

COM_INTERFACE(IStreamable) : IUnknown {
  virtual HRESULT Load(IinStream* stream) = 0;
  virtual HRESULT Save(IoutStream* stream) = 0;
  virtual HRESULT SaveWithClassId(IoutStream* stream) = 0;

 protected:
  ~IStreamable() = default;
};
DECLARE_IID(IStreamable, "{21B18CF4-4708-4E35-8934-41E056789E6E}");

COM_INTERFACE(IHSStorableFactory) : IClassFactory {
  virtual HRESULT CreateFromNode(IRHSNode* node, REFIID riid, void** ppv) = 0;

 protected:
  ~IHSStorableFactory() = default;
};
DECLARE_IID(IHSStorableFactory, "{9FE2CC01-7193-11D3-8716-00104BB79039}");

COM_INTERFACE(IStreamableFactory) : IClassFactory {
  virtual HRESULT CreateFromStream(IinStream* stream, REFIID riid, void** ppv) = 0;

 protected:
  ~IStreamableFactory() = default;
};
DECLARE_IID(IStreamableFactory, "{16DACAE6-9E7C-484F-B11B-283FEDB2988C}");

// The tags of a node value.
enum HSValueType : LONG {
  HSV_EMPTY = 0,
  HSV_BOOL = 1,
  HSV_S08 = 2,
  HSV_U08 = 3,
  HSV_S16 = 4,
  HSV_U16 = 5,
  HSV_S32 = 6,
  HSV_U32 = 7,
  HSV_STRING16 = 9,
  HSV_STRING08 = 10,
  HSV_BLOB = 11,
  HSV_INTERFACE = 12,
  HSV_OBJECT = 13,
};

COM_INTERFACE(IRHSNodeData) : IUnknown {
  virtual HRESULT GetType(LONG* type) = 0;
  virtual HRESULT IsEqual(IRHSNodeData* other) = 0;
  virtual HRESULT GetBool(LONG* value) = 0;
  virtual HRESULT GetS08(char* value) = 0;
  virtual HRESULT GetU08(BYTE* value) = 0;
  virtual HRESULT GetS16(SHORT* value) = 0;
  virtual HRESULT GetU16(WORD* value) = 0;
  virtual HRESULT GetS32(LONG* value) = 0;
  virtual HRESULT GetU32(DWORD* value) = 0;
  virtual HRESULT GetBlob(BYTE* buffer, ULONG size, ULONG* length) = 0;
  virtual HRESULT GetString16(WCHAR* buffer, ULONG size, ULONG* length) = 0;
  virtual HRESULT GetString08(char* buffer, ULONG size, ULONG* length) = 0;
  virtual HRESULT GetObject(REFIID riid, void** ppv) = 0;

 protected:
  ~IRHSNodeData() = default;
};
DECLARE_IID(IRHSNodeData, "{3420B033-353C-11D3-B045-00105A305A2B}");

COM_INTERFACE(IWHSNodeData) : IRHSNodeData {
  virtual HRESULT SetBool(LONG value) = 0;
  virtual HRESULT SetS08(char value) = 0;
  virtual HRESULT SetU08(BYTE value) = 0;
  virtual HRESULT SetS16(SHORT value) = 0;
  virtual HRESULT SetU16(WORD value) = 0;
  virtual HRESULT SetS32(LONG value) = 0;
  virtual HRESULT SetU32(DWORD value) = 0;
  virtual HRESULT SetString16(const WCHAR* text) = 0;
  virtual HRESULT SetString08(const char* text) = 0;
  virtual HRESULT SetBlob(const BYTE* data, ULONG length) = 0;
  virtual HRESULT CopyFrom(IRHSNodeData* source) = 0;
  virtual HRESULT SetInterface(IUnknown* object) = 0;
  virtual HRESULT SetObject(IUnknown* object) = 0;

 protected:
  ~IWHSNodeData() = default;
};
DECLARE_IID(IWHSNodeData, "{3420B034-353C-11D3-B045-00105A305A2B}");

COM_INTERFACE(IRHSNode) : IUnknown {
  virtual HRESULT GetChild(LONG key, REFIID riid, void** ppv) = 0;
  virtual HRESULT GetParent(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetChildCount(LONG* count) = 0;
  virtual HRESULT EnumChildren(REFIID riid, void** ppv) = 0;
  virtual HRESULT GetKey(LONG* key) = 0;
  virtual HRESULT GetData(REFIID riid, void** ppv) = 0;
  virtual HRESULT Clone(LONG newKey, REFIID riid, void** ppv) = 0;
  virtual HRESULT IsEqual(IRHSNode* other) = 0;

 protected:
  ~IRHSNode() = default;
};
DECLARE_IID(IRHSNode, "{3420B035-353C-11D3-B045-00105A305A2B}");

COM_INTERFACE(IWHSNode) : IRHSNode {
  virtual HRESULT RemoveAllChildren() = 0;
  virtual HRESULT CreateChild(LONG key, REFIID riid, void** ppv) = 0;
  virtual HRESULT RemoveChild(LONG key) = 0;
  virtual HRESULT CopyFrom(BOOL recursive, IRHSNode* source) = 0;

 protected:
  ~IWHSNode() = default;
};
DECLARE_IID(IWHSNode, "{3420B036-353C-11D3-B045-00105A305A2B}");

COM_INTERFACE(IHSNodeEnum) : IUnknown {
  virtual HRESULT Next(ULONG count, IRHSNode** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IHSNodeEnum** copy) = 0;

 protected:
  ~IHSNodeEnum() = default;
};
DECLARE_IID(IHSNodeEnum, "{DF019AC0-383E-11D3-B048-00105A305A2B}");

COM_INTERFACE(IHSNodeByteLoad) : IUnknown {
  virtual HRESULT LoadFromBytes(IUnknown* byteReader) = 0;

 protected:
  ~IHSNodeByteLoad() = default;
};
DECLARE_IID(IHSNodeByteLoad, "{ACFB2C32-3903-11D3-B049-00105A305A2B}");

COM_INTERFACE(IHSNodeByteSave) : IUnknown {
  // The block is allocated with CoTaskMemAlloc; the caller frees it.
  virtual HRESULT SaveToMemory(BYTE** buffer, ULONG* size) = 0;
  virtual HRESULT SaveToBytes(IUnknown* byteWriter) = 0;

 protected:
  ~IHSNodeByteSave() = default;
};
DECLARE_IID(IHSNodeByteSave, "{8B2D2E81-4D96-11D4-B173-00105A305A2B}");

// Answered by every node; it has no operations of its own.
inline constexpr IID IID_IHSNodeMarker = MakeGuid("{ACFB2C31-3903-11D3-B049-00105A305A2B}");

// The null object in the object form; also "not set" for identifiers.
inline constexpr GUID UNSET_GUID = MakeGuid("{427F5651-C80D-11D3-B0EB-00105A305A2B}");
// Announces an object stored as a node tree in the object form.
inline constexpr GUID NODE_TREE_MARKER = MakeGuid("{2E579984-1632-471C-A089-1102CB3084EF}");

inline constexpr CLSID CLSID_CHSNode = MakeGuid("{D98085D1-7586-11D3-B08A-00105A305A2B}");
inline constexpr CLSID CLSID_CMemBuff = MakeGuid("{D7A237D5-5FEC-4F18-888D-1901D6D85EFF}");
