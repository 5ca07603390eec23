// The base of the readers of a package's XML files: one file opened
// through the XML document class, and the look-ups the readers make in it.
// Every failure answers false and reports nothing.
#pragma once

#include <string>

#include "platform/com/comptr.h"
#include "platform/com/comstream.h"
#include "platform/xml/xmldom.h"

// One XML file opened through the document class: the stream, the document
// and the child nodes of its document element (the root list), all held
// from Load to the destruction or the next Load.
class CXmlFile {
 public:
  CXmlFile() = default;
  virtual ~CXmlFile() = default;
  CXmlFile(const CXmlFile&) = delete;
  CXmlFile& operator=(const CXmlFile&) = delete;

  // Opens and parses the file; false for a file that does not open, does
  // not load or has no document element.
  virtual bool Load(LPCWSTR path);

  // The child at position when it is an element of exactly that name; the
  // out node is cleared first and on every failure.
  static bool GetChildElement(IXMLDOMNodeList* list, LONG position, ComPtr<IXMLDOMNode>* node, LPCWSTR name);
  // The text of the node's attribute of that name.
  static bool GetAttribute(IXMLDOMNode* node, LPCWSTR name, std::u16string* text);
  // The text of the child element of that name whose language attribute
  // fits the wanted language best (priorities 0-5, below); among equals the
  // text that sorts first by character codes.
  static bool FindTextForLanguage(IXMLDOMNodeList* list, LPCWSTR elementName, LPCWSTR languageAttribute,
                                  LPCWSTR wantedLanguage, std::u16string* text);
  // The priority of a text in language for the wanted one: 0 the same, 1 its
  // two-letter form, 2 the same two letters, 3 "en", 4 any "en", 5 none.
  static int LanguagePriority(const std::u16string& language, const std::u16string& wanted);

 protected:
  IXMLDOMNodeList* RootList() const { return rootList_.Get(); }

 private:
  ComPtr<IStream> stream_;
  ComPtr<IXMLDOMDocument> document_;
  ComPtr<IXMLDOMNodeList> rootList_;
};
