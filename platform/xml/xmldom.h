// The XML document object model of the system: the part of the DOM that its
// readers of XML files call, as an in-process COM class on pugixml.
//
// A document loads once from a stream and is then only read. A load refuses
// what a file from another computer must not bring in: any document type
// declaration (so no entity is ever defined, fetched or expanded), a file
// larger than the setting "XmlMaxFileSize" (REG_DWORD, bytes, HKEY_LOCAL_MACHINE
// "Software\Veltra\Tarnhold"; 1 MiB when missing, 0 or above 64 MiB), and
// elements nested deeper than 64. The text may be UTF-8, UTF-16 (with a byte
// order mark, or starting "<?" without one), ISO-8859-1, US-ASCII or one of
// the single-byte Windows pages 874 and 1250-1258 named by the XML
// declaration ("windows-1252"); any other encoding fails the load. A reader
// whose files outgrow the setting gives its document a bound of its own
// (the property "MaxXMLSize" of IXMLDOMDocument2), up to the same 64 MiB.
//
// White space between elements is not a node; comments, processing
// instructions, text and CDATA sections are, so child positions count them.
// Element and attribute names are kept and compared exactly.
//
// The interfaces derive from IUnknown: no script client reaches them, so
// they carry none of the automation slots.
#pragma once

#include "platform/com/com.h"

// ---- VARIANT --------------------------------------------------------------------

using VARTYPE = WORD;
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_UNKNOWN = 13,
};

// A tagged value of one of the kinds above.
struct VARIANT {
  VARTYPE vt;
  WORD reserved1;
  WORD reserved2;
  WORD reserved3;
  union {
    BSTR bstrVal;
    IUnknown* punkVal;
    VARIANT_BOOL boolVal;
    LONG lVal;
    LONGLONG llVal;
  };
};

// VT_EMPTY.
COMAPI void VariantInit(VARIANT* value);
// Frees a BSTR, releases an interface, and leaves VT_EMPTY.
COMAPI HRESULT VariantClear(VARIANT* value);

// ---- Codes ----------------------------------------------------------------------

// Why the last load of a document failed (IXMLDOMDocument::GetLoadError).
constexpr HRESULT XML_E_MALFORMED = MakeHr(0x80040E01u);  // not well-formed XML
constexpr HRESULT XML_E_DOCTYPE = MakeHr(0x80040E02u);    // a document type declaration
constexpr HRESULT XML_E_TOO_LARGE = MakeHr(0x80040E03u);  // more bytes than the setting allows
constexpr HRESULT XML_E_TOO_DEEP = MakeHr(0x80040E04u);   // elements nested deeper than 64
constexpr HRESULT XML_E_ENCODING = MakeHr(0x80040E05u);   // an unknown encoding, or text invalid in it
constexpr HRESULT XML_E_STREAM = MakeHr(0x80040E06u);     // the source could not be read

constexpr DWORD kXmlDefaultMaxFileSize = 1u << 20;
constexpr DWORD kXmlLargestMaxFileSize = 64u << 20;
constexpr int kXmlMaxNesting = 64;

// The size limit that loads apply now.
COMAPI DWORD XmlMaxFileSize();

// ---- Interfaces -------------------------------------------------------------------

enum DOMNodeType : LONG {
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
};

COM_INTERFACE(IXMLDOMNodeList);
COM_INTERFACE(IXMLDOMNamedNodeMap);

// Every node. Names: an element's or attribute's own, a processing
// instruction's target, "#text", "#cdata-section", "#comment", "#document".
COM_INTERFACE(IXMLDOMNode) : IUnknown {
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  // The children in document order (none for an attribute).
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  // An element's attributes; S_FALSE and null for any other node.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // A VT_BSTR: an element's or the document's text content (the text and
  // CDATA below it, joined in document order), any other node's value.
  virtual HRESULT get_nodeTypedValue(VARIANT* value) = 0;

 protected:
  ~IXMLDOMNode() = default;
};
DECLARE_IID(IXMLDOMNode, "{2933BF80-7B36-11D2-B20E-00C04F983E60}");

COM_INTERFACE(IXMLDOMNodeList) : IUnknown {
  // S_FALSE and null for an index outside the list.
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};
DECLARE_IID(IXMLDOMNodeList, "{2933BF82-7B36-11D2-B20E-00C04F983E60}");

COM_INTERFACE(IXMLDOMNamedNodeMap) : IUnknown {
  // The attribute of exactly that name; S_FALSE and null when there is none.
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
  virtual HRESULT get_length(LONG* length) = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};
DECLARE_IID(IXMLDOMNamedNodeMap, "{2933BF83-7B36-11D2-B20E-00C04F983E60}");

COM_INTERFACE(IXMLDOMAttribute) : IXMLDOMNode {
  virtual HRESULT get_name(BSTR* name) = 0;
  // A VT_BSTR.
  virtual HRESULT get_value(VARIANT* value) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};
DECLARE_IID(IXMLDOMAttribute, "{2933BF85-7B36-11D2-B20E-00C04F983E60}");

COM_INTERFACE(IXMLDOMElement) : IXMLDOMNode {
 protected:
  ~IXMLDOMElement() = default;
};
DECLARE_IID(IXMLDOMElement, "{2933BF86-7B36-11D2-B20E-00C04F983E60}");

COM_INTERFACE(IXMLDOMDocument) : IXMLDOMNode {
  // S_FALSE and null before a successful load.
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
  // Loads are always synchronous; the value is kept and read back.
  virtual HRESULT put_async(VARIANT_BOOL async) = 0;
  virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
  // Reads a VT_UNKNOWN source that answers ISequentialStream to its end.
  // S_OK and VARIANT_TRUE when the document loaded; S_FALSE and
  // VARIANT_FALSE when it did not (the document is then empty);
  // E_INVALIDARG for a source of another kind.
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
  // S_OK after a successful load, else the XML_E code of the last failure.
  virtual HRESULT GetLoadError(HRESULT* reason) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};
DECLARE_IID(IXMLDOMDocument, "{2933BF81-7B36-11D2-B20E-00C04F983E60}");

// The document with its properties. One property is known: "MaxXMLSize",
// a VT_I4 number of KiB from 1 to 65536, the most bytes that a later load of
// this document reads, in place of the setting "XmlMaxFileSize". A property
// of another name gives E_INVALIDARG, a value of another type
// DISP_E_TYPEMISMATCH and one outside that range E_INVALIDARG, leaving the
// property as it was. getProperty answers the bound that loads apply now,
// in KiB rounded down.
COM_INTERFACE(IXMLDOMDocument2) : IXMLDOMDocument {
  virtual HRESULT setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT getProperty(BSTR name, VARIANT* value) = 0;

 protected:
  ~IXMLDOMDocument2() = default;
};
DECLARE_IID(IXMLDOMDocument2, "{2933BF95-7B36-11D2-B20E-00C04F983E60}");

constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHr(0x80020005u);

// The document class, in the process's class table while the layer is
// loaded (in-process server context).
inline constexpr CLSID CLSID_DOMDocument = MakeGuid("{2933BF90-7B36-11D2-B20E-00C04F983E60}");
