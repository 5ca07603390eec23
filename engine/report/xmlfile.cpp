/*
 * Opens an XML file as a stream, parses it through the COM document class and finds child
 * elements, attribute values and language-dependent texts in the result. Load empties the root
 * list first and fills it as its last step, so a reader that walks the root list needs a
 * successful Load before it. The look-ups are static and work only on the list or node handed in;
 * FindTextForLanguage combines the other three.
 */
#include "engine/report/xmlfile.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "libfiles/librarylock.h"
#include "platform/nls/nls.h"

namespace {

std::u16string FirstTwo(const std::u16string& text) { return text.substr(0, 2); }

// The path as text of the ANSI code page; false when the page cannot hold it.
bool MultiBytePath(LPCWSTR path, std::string* out) {
  if (!path || !path[0]) return false;
  BOOL lossy = FALSE;
  // The length -1 makes the size include the terminating null: "a.xml" gives 6, and the pop_back
  // below leaves 5 characters. A path in which a character had to be replaced is refused, since it
  // would name another file.
  const int size = WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return false;
  out->assign(size_t(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, path, -1, out->data(), size, nullptr, nullptr) != size) return false;
  out->pop_back();
  return true;
}

// The text of a VT_BSTR value; false for any other value.
bool TakeText(VARIANT* value, std::u16string* text) {
  // The value is cleared whether or not it holds text, so the caller must not use it afterwards. A
  // null BSTR counts as no text, one of length zero as an empty text.
  const bool isText = value->vt == VT_BSTR && value->bstrVal;
  if (isText) text->assign(value->bstrVal, SysStringLen(value->bstrVal));
  VariantClear(value);
  return isText;
}

}  // namespace

bool CXmlFile::Load(LPCWSTR path) {
  stream_.Reset();
  document_.Reset();
  rootList_.Reset();
  std::string narrow;
  if (!MultiBytePath(path, &narrow)) return false;
  stream_ = ComPtr<IStream>::Adopt(OpenFileStream(narrow.c_str(), TRUE));
  if (!stream_) return false;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IXMLDOMDocument, document_.PutVoid())))
    return false;
  // Makes load return only once the whole document is parsed; the root list is read straight after
  // it.
  if (FAILED(document_->put_async(VARIANT_FALSE))) return false;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_UNKNOWN;
  // The variant borrows the pointer without a reference of its own, so it must not be passed to
  // VariantClear, which would release the reference stream_ holds.
  source.punkVal = stream_.Get();
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // A document that does not parse can answer S_FALSE, which FAILED lets through, so the flag is
  // checked as well.
  if (FAILED(document_->load(source, &loaded)) || loaded != VARIANT_TRUE) return false;
  ComPtr<IXMLDOMElement> root;
  if (document_->get_documentElement(root.Put()) != S_OK || !root) return false;
  return SUCCEEDED(root->get_childNodes(rootList_.Put())) && rootList_;
}

bool CXmlFile::GetChildElement(IXMLDOMNodeList* list, LONG position, ComPtr<IXMLDOMNode>* node, LPCWSTR name) {
  node->Reset();
  if (!list) return false;
  LONG length = 0;
  if (FAILED(list->get_length(&length)) || position < 0 || position >= length) return false;
  if (FAILED(list->get_item(position, node->Put())) || !*node) return false;
  BSTR nodeName = nullptr;
  if (FAILED((*node)->get_nodeName(&nodeName))) {
    node->Reset();
    return false;
  }
  // The comparison is exact, case included. Text and comment nodes are named "#text" and
  // "#comment", so they drop out here.
  const bool same = nodeName && name && std::u16string_view(nodeName, SysStringLen(nodeName)) == name;
  SysFreeString(nodeName);
  if (!same) node->Reset();
  return same;
}

bool CXmlFile::GetAttribute(IXMLDOMNode* node, LPCWSTR name, std::u16string* text) {
  if (!node || !name) return false;
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (FAILED(node->get_attributes(attributes.Put())) || !attributes) return false;
  BSTR wanted = SysAllocString(name);
  if (!wanted) return false;
  ComPtr<IXMLDOMNode> item;
  const HRESULT hr = attributes->getNamedItem(wanted, item.Put());
  SysFreeString(wanted);
  // A missing attribute answers S_FALSE with a null item, hence the second test.
  if (FAILED(hr) || !item) return false;
  ComPtr<IXMLDOMAttribute> attribute;
  if (FAILED(item.As(&attribute))) return false;
  VARIANT value;
  VariantInit(&value);
  if (FAILED(attribute->get_value(&value))) {
    VariantClear(&value);
    return false;
  }
  return TakeText(&value, text);
}

int CXmlFile::LanguagePriority(const std::u16string& language, const std::u16string& wanted) {
  // The tests run from the weakest fit to the strongest and each overwrites the one before, so
  // their order matters. For the wanted "de-CH": "de-CH" gives 0, "de" 1, "de-DE" 2, "en" 3,
  // "en-US" 4 and "fr" 5.
  int priority = 5;
  if (FirstTwo(language) == u"en") priority = 4;
  if (language == u"en") priority = 3;
  if (FirstTwo(language) == FirstTwo(wanted)) priority = 2;
  if (language == FirstTwo(wanted)) priority = 1;
  if (language == wanted) priority = 0;
  return priority;
}

bool CXmlFile::FindTextForLanguage(IXMLDOMNodeList* list, LPCWSTR elementName, LPCWSTR languageAttribute,
                                   LPCWSTR wantedLanguage, std::u16string* text) {
  if (!list) return false;
  LONG length = 0;
  if (FAILED(list->get_length(&length))) return false;
  const std::u16string wanted = wantedLanguage ? wantedLanguage : u"";
  // Pairs compare by priority first and by text second, so the smallest pair is the best fit: (1,
  // "B") wins over (2, "A").
  std::vector<std::pair<int, std::u16string>> candidates;
  for (LONG position = 0; position < length; ++position) {
    ComPtr<IXMLDOMNode> child;
    std::u16string language;
    if (!GetChildElement(list, position, &child, elementName) ||
        !GetAttribute(child.Get(), languageAttribute, &language))
      continue;
    const int priority = LanguagePriority(language, wanted);
    if (priority == 5) continue;
    VARIANT value;
    VariantInit(&value);
    std::u16string candidate;
    if (FAILED(child->get_nodeTypedValue(&value))) {
      VariantClear(&value);
      continue;
    }
    if (TakeText(&value, &candidate)) candidates.emplace_back(priority, std::move(candidate));
  }
  // Without a usable candidate *text keeps what it held.
  if (candidates.empty()) return false;
  *text = std::min_element(candidates.begin(), candidates.end())->second;
  return true;
}
