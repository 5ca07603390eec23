#include "tool/xml/xmlreader.h"
#include "platform/win32/misc.h"

#include <utility>

namespace {

std::u16string Widen(const char* ascii) {
  std::u16string out;
  while (*ascii) out.push_back(char16_t(static_cast<unsigned char>(*ascii++)));
  return out;
}

bool IsElement(IXMLDOMNode* node) {
  DOMNodeType type{};
  return SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT;
}

}  // namespace

CXmlReader::CXmlReader(std::u16string_view passphrase, XmlMessageSink sink)
    : passphrase_(passphrase), sink_(std::move(sink)), cipher_(std::make_unique<CPasswordCipher>(passphrase_, u"")) {}

CXmlReader::~CXmlReader() { SecureZeroMemory(passphrase_.data(), passphrase_.size() * sizeof(char16_t)); }

void CXmlReader::SetSourceLocation(std::u16string_view srcLocation) {
  cipher_ = std::make_unique<CPasswordCipher>(passphrase_, srcLocation);
}

void CXmlReader::Print(std::string_view message) const {
  if (sink_) sink_(message);
}

std::u16string CXmlReader::NameOf(IXMLDOMNode* node) {
  std::u16string name;
  BSTR text = nullptr;
  if (node && SUCCEEDED(node->get_nodeName(&text)) && text) name.assign(text, SysStringLen(text));
  SysFreeString(text);
  return name;
}

std::vector<ComPtr<IXMLDOMNode>> CXmlReader::Elements(IXMLDOMNode* node, std::u16string_view name) {
  std::vector<ComPtr<IXMLDOMNode>> elements;
  ComPtr<IXMLDOMNodeList> children;
  LONG length = 0;
  if (!node || FAILED(node->get_childNodes(children.Put())) || !children || FAILED(children->get_length(&length)))
    return elements;
  for (LONG i = 0; i < length; ++i) {
    ComPtr<IXMLDOMNode> child;
    if (children->get_item(i, child.Put()) != S_OK || !child || !IsElement(child.Get())) continue;
    if (!name.empty() && NameOf(child.Get()) != name) continue;
    elements.push_back(std::move(child));
  }
  return elements;
}

ComPtr<IXMLDOMNode> CXmlReader::Child(IXMLDOMNode* node, std::u16string_view name) {
  std::vector<ComPtr<IXMLDOMNode>> found = Elements(node, name);
  return found.empty() ? ComPtr<IXMLDOMNode>() : std::move(found.front());
}

HRESULT CXmlReader::RequiredChild(IXMLDOMNode* node, std::u16string_view name, ComPtr<IXMLDOMNode>* child) {
  *child = Child(node, name);
  return *child ? S_OK : E_FAIL;
}

HRESULT CXmlReader::CouldNotRetrieve(const char* name) const {
  Print(std::string("Could not retrieve ") + name + "\n");
  return E_FAIL;
}

HRESULT CXmlReader::Fetch(IXMLDOMNode* node, const char* name, std::u16string* value) const {
  value->clear();
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (!node || node->get_attributes(attributes.Put()) != S_OK || !attributes) return CouldNotRetrieve(name);
  BSTR wanted = SysAllocString(Widen(name).c_str());
  if (!wanted) return E_OUTOFMEMORY;
  ComPtr<IXMLDOMNode> item;
  const HRESULT hr = attributes->getNamedItem(wanted, item.Put());
  SysFreeString(wanted);
  if (FAILED(hr)) return CouldNotRetrieve(name);
  if (hr == S_FALSE || !item) return S_FALSE;
  ComPtr<IXMLDOMAttribute> attribute;
  if (FAILED(item.As(&attribute))) return CouldNotRetrieve(name);
  VARIANT fetched;
  VariantInit(&fetched);
  const bool isText = SUCCEEDED(attribute->get_value(&fetched)) && fetched.vt == VT_BSTR && fetched.bstrVal;
  if (isText) value->assign(fetched.bstrVal, SysStringLen(fetched.bstrVal));
  VariantClear(&fetched);
  return isText ? S_OK : CouldNotRetrieve(name);
}

HRESULT CXmlReader::Text(IXMLDOMNode* node, const char* name, std::u16string* value) const {
  const HRESULT hr = Fetch(node, name, value);
  if (hr == S_FALSE) {
    Print(std::string("There is no ") + name + " attribute in this node\n");
    return E_FAIL;
  }
  return hr;
}

HRESULT CXmlReader::OptionalText(IXMLDOMNode* node, const char* name, std::optional<std::u16string>* value) const {
  value->reset();
  std::u16string text;
  const HRESULT hr = Fetch(node, name, &text);
  if (hr == S_OK) *value = std::move(text);
  return hr;
}

namespace {

// A required attribute decoded by parse; "Could not retrieve" when it does
// not decode.
template <typename T, typename Parse>
HRESULT Decoded(const CXmlReader& reader, IXMLDOMNode* node, const char* name, T* value, Parse parse) {
  std::u16string text;
  HRESULT hr = reader.Text(node, name, &text);
  if (SUCCEEDED(hr) && !parse(text, value)) hr = reader.CouldNotRetrieve(name);
  return hr;
}

}  // namespace

HRESULT CXmlReader::Bool(IXMLDOMNode* node, const char* name, bool* value) const {
  return Decoded(*this, node, name, value, ParseXmlBool);
}

HRESULT CXmlReader::Long(IXMLDOMNode* node, const char* name, LONG* value) const {
  return Decoded(*this, node, name, value, ParseXmlLong);
}

HRESULT CXmlReader::Guid(IXMLDOMNode* node, const char* name, GUID* value) const {
  return Decoded(*this, node, name, value, ParseXmlGuid);
}

HRESULT CXmlReader::Hex(IXMLDOMNode* node, const char* name, std::string* bytes) const {
  return Decoded(*this, node, name, bytes, ParseXmlHex);
}

HRESULT CXmlReader::Integrity(IXMLDOMNode* node, const char* name, LONG* level) const {
  return Decoded(*this, node, name, level, [](std::u16string_view text, LONG* out) {
    *out = ParseXmlIntegrity(text);  // any text reads
    return true;
  });
}

HRESULT CXmlReader::Protocol(IXMLDOMNode* node, const char* name, LONG* protocol) const {
  return Decoded(*this, node, name, protocol, ParseXmlProtocol);
}
