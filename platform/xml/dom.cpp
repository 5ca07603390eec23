// The document class and its nodes on a pugixml tree. A loaded tree is only
// read: every node, list and attribute object keeps the tree it came from
// alive, so a later load of the document never pulls it away from them.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/comptr.h"
#include "platform/com/comstream.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/xml/decode.h"
#include "platform/xml/xmldom.h"

namespace {

using Tree = std::shared_ptr<const pugi::xml_document>;

constexpr ULONG kReadChunk = 64u << 10;

// White space between elements is dropped; comments and processing
// instructions stay nodes; a document type declaration is kept as a node,
// so that it is seen and refused. Parsed as a fragment, text outside the
// document element stays too, so that it is seen and refused.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | pugi::parse_fragment;

// Reference counting for a final class, expanded in the class itself so that `delete this`
// destroys the complete type. The count starts at 1, the reference of whoever called new, which
// HandOut gives up. Release keeps the decremented value in a local, since the member is gone after
// the delete. The macro ends under public:, so members that follow it are public.
#define DOM_REFCOUNT                                                      \
  ULONG AddRef() override { return ++references_; }                       \
  ULONG Release() override {                                              \
    const ULONG left = --references_;                                     \
    if (left == 0) delete this;                                           \
    return left;                                                          \
  }                                                                       \
                                                                          \
 private:                                                                 \
  std::atomic<ULONG> references_{1};                                      \
                                                                          \
 public:

// The QueryInterface of an object that answers the interfaces listed
// (IUnknown always) with the one pointer given.
HRESULT Answer(IUnknown* self, void* pointer, REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  bool known = IsEqualIID(riid, IID_IUnknown);
  for (const IID* iid : iids) known = known || IsEqualIID(riid, *iid);
  if (!known) return E_NOINTERFACE;
  *ppv = pointer;
  self->AddRef();
  return S_OK;
}

// Passes a freshly made object to the caller under riid. The object arrives with the reference it
// was born with; QueryInterface adds the caller's and Release drops the first, so success leaves a
// count of 1, and a failed QueryInterface leaves 0, which deletes the object. A null object stands
// for a failed nothrow new.
template <typename I>
HRESULT HandOut(I* object, REFIID riid, void** ppv) {
  if (!object) return E_OUTOFMEMORY;
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT NewBstr(const char* utf8, BSTR* out) {
  std::u16string text;
  if (!Utf8ToUtf16(utf8 ? utf8 : "", &text)) return E_UNEXPECTED;  // the parser was given checked text
  *out = SysAllocStringLen(text.data(), UINT(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The variant becomes VT_BSTR only once the string exists, so after a failure it is still empty
// and VariantClear has nothing to free.
HRESULT NewBstrVariant(const std::string& utf8, VARIANT* out) {
  VariantInit(out);
  BSTR text = nullptr;
  const HRESULT hr = NewBstr(utf8.c_str(), &text);
  if (FAILED(hr)) return hr;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

// The text and CDATA below node, joined in document order.
std::string TextContent(pugi::xml_node node) {
  if (node.type() != pugi::node_element && node.type() != pugi::node_document) return node.value();
  std::string text;
  pugi::xml_node at = node.first_child();
  // A depth-first walk without recursion: down into an element that has children, otherwise up
  // until a next sibling is found, ending on the return to node. For <a>x<b>y</b>z</a> it appends
  // x, enters b, appends y, climbs back to b and moves on to z, giving "xyz". Comments and
  // processing instructions are stepped over.
  while (at) {
    if (at.type() == pugi::node_pcdata || at.type() == pugi::node_cdata) text += at.value();
    if (at.type() == pugi::node_element && at.first_child()) {
      at = at.first_child();
      continue;
    }
    while (at && !at.next_sibling() && at != node) at = at.parent();
    if (!at || at == node) break;
    at = at.next_sibling();
  }
  return text;
}

HRESULT NewNode(const Tree& tree, pugi::xml_node node, IXMLDOMNode** out);
HRESULT NewAttribute(const Tree& tree, pugi::xml_attribute attribute, IXMLDOMNode** out);

// The children of one node as a snapshot of handles. The handles are plain pointers into the tree
// and own nothing, so tree_ has to live beside them. A null parent, which is what an attribute
// passes, gives an empty list.
class CDomNodeList final : public IXMLDOMNodeList {
 public:
  CDomNodeList(Tree tree, pugi::xml_node parent) : tree_(std::move(tree)) {
    for (pugi::xml_node child : parent.children()) children_.push_back(child);
  }
  DOM_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(this, static_cast<IXMLDOMNodeList*>(this), riid, ppv, {&IID_IXMLDOMNodeList});
  }
  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0 || size_t(index) >= children_.size()) return S_FALSE;
    return NewNode(tree_, children_[size_t(index)], item);
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = LONG(children_.size());
    return S_OK;
  }

 private:
  ~CDomNodeList() = default;
  Tree tree_;
  std::vector<pugi::xml_node> children_;
};

// The attributes of one element, found by walking pugixml's linked list at each call. The cost of
// get_item therefore grows with the index, unlike that of CDomNodeList.
class CDomAttributeMap final : public IXMLDOMNamedNodeMap {
 public:
  CDomAttributeMap(Tree tree, pugi::xml_node element) : tree_(std::move(tree)), element_(element) {}
  DOM_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(this, static_cast<IXMLDOMNamedNodeMap*>(this), riid, ppv, {&IID_IXMLDOMNamedNodeMap});
  }
  HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (!name) return E_INVALIDARG;
    return ComGuard([&] {
      std::string wanted;
      // A name that is not valid UTF-16 cannot match anything in a UTF-8 tree, so it counts as not
      // found. Whole names are compared byte by byte: case matters, and a prefix is part of the
      // name.
      if (!Utf16ToUtf8(std::u16string_view(name, SysStringLen(name)), &wanted)) return S_FALSE;
      for (pugi::xml_attribute attribute : element_.attributes())
        if (wanted == attribute.name()) return NewAttribute(tree_, attribute, item);
      return S_FALSE;
    });
  }
  HRESULT get_item(LONG index, IXMLDOMNode** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index < 0) return S_FALSE;
    LONG at = 0;
    for (pugi::xml_attribute attribute : element_.attributes())
      if (at++ == index) return NewAttribute(tree_, attribute, item);
    return S_FALSE;
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    LONG count = 0;
    for (pugi::xml_attribute attribute : element_.attributes()) {
      (void)attribute;
      ++count;
    }
    *length = count;
    return S_OK;
  }

 private:
  ~CDomAttributeMap() = default;
  Tree tree_;
  pugi::xml_node element_;
};

// The node operations over Node() of the derived class, for the nodes of a
// tree and for the document itself.
template <typename Base>
class CDomNodeImpl : public Base {
 public:
  HRESULT get_nodeName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return ComGuard([&] {
      const pugi::xml_node node = Node();
      switch (node.type()) {
        case pugi::node_element:
        case pugi::node_pi:
          return NewBstr(node.name(), name);
        case pugi::node_pcdata:
          return NewBstr("#text", name);
        case pugi::node_cdata:
          return NewBstr("#cdata-section", name);
        case pugi::node_comment:
          return NewBstr("#comment", name);
        // The document is what remains for this case: CheckTree refuses a tree with a document
        // type declaration, and the parse options do not ask pugixml to keep the XML declaration
        // as a node.
        default:
          return NewBstr("#document", name);
      }
    });
  }
  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    switch (Node().type()) {
      case pugi::node_element:
        *type = NODE_ELEMENT;
        break;
      case pugi::node_pi:
        *type = NODE_PROCESSING_INSTRUCTION;
        break;
      case pugi::node_pcdata:
        *type = NODE_TEXT;
        break;
      case pugi::node_cdata:
        *type = NODE_CDATA_SECTION;
        break;
      case pugi::node_comment:
        *type = NODE_COMMENT;
        break;
      default:
        *type = NODE_DOCUMENT;
        break;
    }
    return S_OK;
  }
  HRESULT get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_POINTER;
    *children = nullptr;
    return ComGuard([&] {
      return HandOut(new (std::nothrow) CDomNodeList(Owner(), Node()), IID_IXMLDOMNodeList,
                     reinterpret_cast<void**>(children));
    });
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    if (Node().type() != pugi::node_element) return S_FALSE;
    return HandOut(new (std::nothrow) CDomAttributeMap(Owner(), Node()), IID_IXMLDOMNamedNodeMap,
                   reinterpret_cast<void**>(attributes));
  }
  HRESULT get_nodeTypedValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    return ComGuard([&] { return NewBstrVariant(TextContent(Node()), value); });
  }

 protected:
  // A derived class supplies the handle to work on and the tree that keeps it valid. Both are
  // asked for at each call, because the document's tree changes with load, while a CDomNode keeps
  // the same pair for life.
  virtual pugi::xml_node Node() const = 0;
  virtual Tree Owner() const = 0;
};

// An element, text, CDATA, comment or processing instruction of a tree.
class CDomNode final : public CDomNodeImpl<IXMLDOMElement> {
 public:
  CDomNode(Tree tree, pugi::xml_node node) : tree_(std::move(tree)), node_(node) {}
  DOM_REFCOUNT
  // Only an element answers IXMLDOMElement.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // One class serves several kinds of node, so the interface list depends on the kind; for a
    // node that is no element IID_IXMLDOMNode simply stands in the list twice.
    const bool element = node_.type() == pugi::node_element;
    return Answer(this, static_cast<IXMLDOMElement*>(this), riid, ppv,
                  {&IID_IXMLDOMNode, element ? &IID_IXMLDOMElement : &IID_IXMLDOMNode});
  }

 protected:
  pugi::xml_node Node() const override { return node_; }
  Tree Owner() const override { return tree_; }

 private:
  ~CDomNode() = default;
  Tree tree_;
  pugi::xml_node node_;
};

// An attribute seen through the node interface: its name and value double as node name and typed
// value, its child list is empty, and it has no attributes of its own.
class CDomAttribute final : public IXMLDOMAttribute {
 public:
  CDomAttribute(Tree tree, pugi::xml_attribute attribute) : tree_(std::move(tree)), attribute_(attribute) {}
  DOM_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(this, static_cast<IXMLDOMAttribute*>(this), riid, ppv, {&IID_IXMLDOMNode, &IID_IXMLDOMAttribute});
  }
  HRESULT get_nodeName(BSTR* name) override { return get_name(name); }
  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    *type = NODE_ATTRIBUTE;
    return S_OK;
  }
  HRESULT get_childNodes(IXMLDOMNodeList** children) override {
    if (!children) return E_POINTER;
    *children = nullptr;
    return ComGuard([&] {
      return HandOut(new (std::nothrow) CDomNodeList(tree_, pugi::xml_node()), IID_IXMLDOMNodeList,
                     reinterpret_cast<void**>(children));
    });
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override {
    if (!attributes) return E_POINTER;
    *attributes = nullptr;
    return S_FALSE;
  }
  HRESULT get_nodeTypedValue(VARIANT* value) override { return get_value(value); }
  HRESULT get_name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return ComGuard([&] { return NewBstr(attribute_.name(), name); });
  }
  HRESULT get_value(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    return ComGuard([&] { return NewBstrVariant(attribute_.value(), value); });
  }

 private:
  ~CDomAttribute() = default;
  Tree tree_;
  pugi::xml_attribute attribute_;
};

HRESULT NewNode(const Tree& tree, pugi::xml_node node, IXMLDOMNode** out) {
  return HandOut(new (std::nothrow) CDomNode(tree, node), IID_IXMLDOMNode, reinterpret_cast<void**>(out));
}

HRESULT NewAttribute(const Tree& tree, pugi::xml_attribute attribute, IXMLDOMNode** out) {
  return HandOut(new (std::nothrow) CDomAttribute(tree, attribute), IID_IXMLDOMNode, reinterpret_cast<void**>(out));
}

// All of the stream, up to limit bytes; XML_E_TOO_LARGE beyond them.
HRESULT ReadAll(ISequentialStream* stream, DWORD limit, std::string* bytes) {
  for (;;) {
    const size_t before = bytes->size();
    // One byte beyond the limit may be read, which tells a stream of exactly limit bytes from a
    // longer one. With a limit of 20 the first read asks for 21: 20 bytes followed by the end are
    // accepted, 21 are too large. At this point before is at most limit, so want is at least 1 and
    // a read of 0 bytes means the end. The sum is made in size_t so that it cannot wrap.
    const ULONG want = ULONG(std::min<size_t>(kReadChunk, size_t(limit) + 1 - before));
    bytes->resize(before + want);
    ULONG got = 0;
    const HRESULT hr = stream->Read(bytes->data() + before, want, &got);
    // A count above what was asked for is refused before it serves as a size. S_FALSE for a short
    // read is a success code and does not end the loop.
    if (FAILED(hr) || got > want) return XML_E_STREAM;
    bytes->resize(before + got);
    if (bytes->size() > limit) return XML_E_TOO_LARGE;
    if (got == 0) return S_OK;
  }
}

// The refusals that come after a successful parse: a document type
// declaration, nesting beyond the limit, anything but one element at the
// top.
HRESULT CheckTree(const pugi::xml_document& document) {
  int elements = 0;
  for (pugi::xml_node top : document.children()) {
    if (top.type() == pugi::node_element) ++elements;
    if (top.type() == pugi::node_pcdata || top.type() == pugi::node_cdata) return XML_E_MALFORMED;
  }
  // Empty input, comments alone or <a/><b/> all parse as a fragment, so the parser reports no
  // error for them; the count of 0 or 2 makes them malformed here.
  if (elements != 1) return XML_E_MALFORMED;
  // level: the nesting an element at `at` has (the document element's is 1).
  int level = 1;
  // The walk keeps its place in `at` and level instead of recursing, so its stack use does not
  // grow with the input. For <a><b/></a>, a is at level 1 and b at 2; climbing from b to a and on
  // to the document brings level down to 0 and ends it.
  pugi::xml_node at = document.first_child();
  while (at) {
    if (at.type() == pugi::node_doctype) return XML_E_DOCTYPE;
    // Only elements count: text inside an element at the last allowed level is visited one level
    // deeper and passes. As the test precedes the descent, the walk goes at most one level past
    // the limit.
    if (at.type() == pugi::node_element && level > kXmlMaxNesting) return XML_E_TOO_DEEP;
    if (at.type() == pugi::node_element && at.first_child()) {
      at = at.first_child();
      ++level;
      continue;
    }
    while (!at.next_sibling()) {
      at = at.parent();
      --level;
      if (at == document) return S_OK;
    }
    at = at.next_sibling();
  }
  return S_OK;
}

// Reads, decodes, parses and checks, in that order, and sets *tree only when all four succeed, so
// the caller never receives a half-loaded or refused tree.
HRESULT ParseDocument(ISequentialStream* stream, DWORD limit, Tree* tree) {
  std::string bytes;
  HRESULT hr = ReadAll(stream, limit, &bytes);
  if (FAILED(hr)) return hr;
  std::string text;
  hr = DecodeDocument(bytes, &text);
  if (FAILED(hr)) return hr;
  // The raw bytes are given up before the parser makes its own copy, which lowers the peak memory
  // for a large document.
  bytes.clear();
  bytes.shrink_to_fit();
  auto document = std::make_shared<pugi::xml_document>();
  // UTF-8 is stated and not left to detection: the declaration in text still names the source
  // encoding, such as windows-1252, which no longer holds after decoding. load_buffer copies its
  // input, so text may go away on return.
  if (!document->load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8)) return XML_E_MALFORMED;
  hr = CheckTree(*document);
  if (FAILED(hr)) return hr;
  *tree = std::move(document);
  return S_OK;
}

constexpr char16_t kMaxSizeProperty[] = u"MaxXMLSize";
// The property counts in KiB and the limits in bytes, hence the shifts by 10: a property of 2 is a
// bound of 2048 bytes.
constexpr LONG kLargestMaxSizeKiB = LONG(kXmlLargestMaxFileSize >> 10);

bool IsMaxSizeProperty(BSTR name) { return name && std::u16string_view(name, SysStringLen(name)) == kMaxSizeProperty; }

// The document is itself a node: Node() is the root of tree_, so listing children and joining text
// work on it directly. tree_ is never null, since it starts as an empty document and load falls
// back to one. load swaps the pointer and does not alter a tree in place, on which the nodes
// already handed out depend.
class CDomDocument final : public CDomNodeImpl<IXMLDOMDocument2> {
 public:
  CDomDocument() : tree_(std::make_shared<pugi::xml_document>()) {}
  DOM_REFCOUNT
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(this, static_cast<IXMLDOMDocument2*>(this), riid, ppv,
                  {&IID_IXMLDOMNode, &IID_IXMLDOMDocument, &IID_IXMLDOMDocument2});
  }
  HRESULT setProperty(BSTR name, VARIANT value) override {
    if (!IsMaxSizeProperty(name)) return E_INVALIDARG;
    if (value.vt != VT_I4) return DISP_E_TYPEMISMATCH;
    // Testing the range before the shift keeps the byte count within kXmlLargestMaxFileSize. It
    // also shuts out 0, which in maxSize_ means that the setting applies, so a bound once set can
    // be replaced but not removed.
    if (value.lVal < 1 || value.lVal > kLargestMaxSizeKiB) return E_INVALIDARG;
    maxSize_ = DWORD(value.lVal) << 10;
    return S_OK;
  }
  HRESULT getProperty(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (!IsMaxSizeProperty(name)) return E_INVALIDARG;
    value->vt = VT_I4;
    value->lVal = LONG(Limit() >> 10);
    return S_OK;
  }
  HRESULT get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    const pugi::xml_node root = tree_->document_element();
    if (!root) return S_FALSE;
    return HandOut(new (std::nothrow) CDomNode(tree_, root), IID_IXMLDOMElement, reinterpret_cast<void**>(element));
  }
  HRESULT put_async(VARIANT_BOOL async) override {
    // Remembered for get_async alone: load reads and parses the whole stream before it returns,
    // whatever the flag says.
    async_ = async;
    return S_OK;
  }
  HRESULT get_async(VARIANT_BOOL* async) override {
    if (!async) return E_POINTER;
    *async = async_;
    return S_OK;
  }
  HRESULT load(VARIANT source, VARIANT_BOOL* success) override {
    if (!success) return E_POINTER;
    *success = VARIANT_FALSE;
    if (source.vt != VT_UNKNOWN || !source.punkVal) return E_INVALIDARG;
    ComPtr<ISequentialStream> stream;
    if (FAILED(source.punkVal->QueryInterface(IID_ISequentialStream, stream.PutVoid()))) return E_INVALIDARG;
    return ComGuard([&] {
      // The old document is dropped before the new one is read, so a refused load leaves an empty
      // document and not the previous content.
      tree_ = std::make_shared<pugi::xml_document>();
      Tree loaded;
      loadError_ = ParseDocument(stream.Get(), Limit(), &loaded);
      // A refused document is not a failed call: the result is S_FALSE with *success false, and
      // the reason stays in loadError_ for GetLoadError until the next load.
      if (FAILED(loadError_)) return S_FALSE;
      tree_ = std::move(loaded);
      *success = VARIANT_TRUE;
      return S_OK;
    });
  }
  HRESULT GetLoadError(HRESULT* reason) override {
    if (!reason) return E_POINTER;
    *reason = loadError_;
    return S_OK;
  }

 protected:
  pugi::xml_node Node() const override { return *tree_; }
  Tree Owner() const override { return tree_; }

 private:
  ~CDomDocument() = default;
  // Evaluated at each load, so without a bound of its own a document follows a changed setting
  // from its next load on.
  DWORD Limit() const { return maxSize_ ? maxSize_ : XmlMaxFileSize(); }

  Tree tree_;
  DWORD maxSize_ = 0;  // 0: the setting
  VARIANT_BOOL async_ = VARIANT_TRUE;
  HRESULT loadError_ = S_OK;
};

class CDocumentFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(this, static_cast<IClassFactory*>(this), riid, ppv, {&IID_IClassFactory});
  }
  // The factory lives as long as the layer.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return ComGuard([&] { return HandOut(new (std::nothrow) CDomDocument, riid, ppv); });
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// Defined before g_documentClassRegistration on purpose: objects in one file are constructed in
// order of definition and destroyed in reverse, so the factory exists for as long as it is
// registered.
CDocumentFactory g_documentFactory;

// The document class is in the class table from the layer's loading to its
// unloading.
struct DocumentClassRegistration {
  DocumentClassRegistration() {
    CoRegisterClassObject(CLSID_DOMDocument, &g_documentFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  }
  ~DocumentClassRegistration() {
    if (cookie) CoRevokeClassObject(cookie);
  }
  DWORD cookie = 0;
} g_documentClassRegistration;

}  // namespace

// Overwrites without looking at the old content, which suits uninitialised memory; a variant that
// still holds a string or an object needs VariantClear, or what it holds leaks.
COMAPI void VariantInit(VARIANT* value) {
  if (!value) return;
  value->vt = VT_EMPTY;
  value->reserved1 = value->reserved2 = value->reserved3 = 0;
  value->llVal = 0;
}

// Gives up what the variant owns and then resets it, so a second call finds VT_EMPTY and frees
// nothing. Only VT_BSTR and VT_UNKNOWN count as owning here; other types are just emptied.
COMAPI HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  if (value->vt == VT_UNKNOWN && value->punkVal) value->punkVal->Release();
  VariantInit(value);
  return S_OK;
}

// Reads the registry at each call. A value that is missing, of another type or of the wrong size
// leaves limit at 0, which gives the default. So does a value above the largest: it is not cut
// down to the largest.
COMAPI DWORD XmlMaxFileSize() {
  DWORD limit = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, u"XmlMaxFileSize", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
      limit = value;
    RegCloseKey(key);
  }
  return limit >= 1 && limit <= kXmlLargestMaxFileSize ? limit : kXmlDefaultMaxFileSize;
}
