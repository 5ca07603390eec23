// The readers of a package's XML files: the notification file ("snf.xml",
// and "sgnf.xml" with the global notifications) and the description file
// ("sdf.xml"), behind the reader classes of the index objects. Each reader
// is made, loaded once from a library path, read and destroyed; every
// failure answers false and reports nothing.
#pragma once

#include <string>

#include "engine/report/xmlfile.h"
#include "index/engineservices.h"

// The messages of a notification file: in package mode the children of
// its first child "Product" (which must carry "id" and "UUID"), in global
// mode the children of the document element. The walk ends at the first
// child that is not a "Message" element.
class CXmlNotificationReader final : public CXmlFile, public INotificationReaderImpl {
 public:
  explicit CXmlNotificationReader(bool globalMode) : global_(globalMode) {}

  bool Load(LPCWSTR path) override;
  // The next child when it is a "Message"; the cursor stays otherwise.
  bool NextMessage() override;
  // The current message's number: its "ID" from the second character on as
  // an unsigned decimal number; false for 0 and 4294967295.
  bool GetMessageId(DWORD* id) override;
  // The number, "IssuedAt" and the "text" child chosen by "xml:lang";
  // without a text the number becomes 0 and the answer is false.
  bool ReadMessageForLanguage(NotificationMessage* message, LPCWSTR language) override;
  // Appends "    <issued at>: <text>", a carriage return put before every
  // line feed of the text; false for a message of number 0.
  bool FormatText(NotificationMessage* message, std::u16string* text) override;

  // The number the C run-time's unsigned conversion in base 10 reads from
  // text: leading white space and a sign allowed, stops at the first
  // character that is not a digit, 4294967295 on overflow.
  static DWORD ParseUnsigned(const std::u16string& text);

 private:
  bool global_;
  ComPtr<IXMLDOMNodeList> messages_;
  LONG cursor_ = -1;
  ComPtr<IXMLDOMNode> current_;
  std::u16string productId_;
  std::u16string productUuid_;
};

// The description of a description file: the "description" child of
// "Product"'s sixth child "Description" in English, else the "default"
// attribute of "Description".
class CXmlDescriptionReader final : public CXmlFile, public IDescriptionReaderImpl {
 public:
  bool Load(LPCWSTR path) override;
  bool GetDescription(std::u16string* text) override;

 private:
  ComPtr<IXMLDOMNodeList> product_;
};

// The engine's provider to the index objects: these readers and the
// deployment host.
IEngineServices& EngineReaderServices();
