// What the element classes read a configuration document with: children
// selected by name, attributes read by name and decoded, and the messages
// of what could not be read.
//
// A missing attribute prints "There is no <name> attribute in this node"; a
// value that cannot be fetched or decoded prints "Could not retrieve
// <name>". Both fail the read with E_FAIL. A missing child element fails it
// without a message of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/xml/xmldom.h"
#include "tool/xml/xmlcipher.h"
#include "tool/xml/xmltext.h"

class CXmlReader {
 public:
  // The passphrase opens the sealed passwords once the document's source
  // location is known (SetSourceLocation).
  CXmlReader(std::u16string_view passphrase, XmlMessageSink sink);
  ~CXmlReader();
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  void SetSourceLocation(std::u16string_view srcLocation);
  const CPasswordCipher& Cipher() const { return *cipher_; }
  void Print(std::string_view message) const;

  // The node's name; empty when it has none.
  static std::u16string NameOf(IXMLDOMNode* node);
  // The element children, in document order: all of them, or those of that
  // name.
  static std::vector<ComPtr<IXMLDOMNode>> Elements(IXMLDOMNode* node, std::u16string_view name = {});
  // The first element child of that name (null when there is none).
  static ComPtr<IXMLDOMNode> Child(IXMLDOMNode* node, std::u16string_view name);
  // The first element child of that name; E_FAIL when there is none.
  static HRESULT RequiredChild(IXMLDOMNode* node, std::u16string_view name, ComPtr<IXMLDOMNode>* child);

  // Required attributes.
  HRESULT Text(IXMLDOMNode* node, const char* name, std::u16string* value) const;
  HRESULT Bool(IXMLDOMNode* node, const char* name, bool* value) const;
  HRESULT Long(IXMLDOMNode* node, const char* name, LONG* value) const;
  HRESULT Guid(IXMLDOMNode* node, const char* name, GUID* value) const;
  HRESULT Hex(IXMLDOMNode* node, const char* name, std::string* bytes) const;
  HRESULT Integrity(IXMLDOMNode* node, const char* name, LONG* level) const;
  HRESULT Protocol(IXMLDOMNode* node, const char* name, LONG* protocol) const;
  // An attribute that may be absent: S_OK with the value, S_FALSE with none.
  HRESULT OptionalText(IXMLDOMNode* node, const char* name, std::optional<std::u16string>* value) const;

  // "Could not retrieve <name>", and E_FAIL.
  HRESULT CouldNotRetrieve(const char* name) const;

 private:
  // S_OK with the text, S_FALSE when the attribute is absent, E_FAIL when
  // its value cannot be fetched (a message printed).
  HRESULT Fetch(IXMLDOMNode* node, const char* name, std::u16string* value) const;

  std::u16string passphrase_;
  XmlMessageSink sink_;
  std::unique_ptr<CPasswordCipher> cipher_;
};
