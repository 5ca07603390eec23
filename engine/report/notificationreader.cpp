#include "engine/report/notificationreader.h"

#include <memory>

#include "engine/cid/deploymenthost.h"

namespace {

bool IsCSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

// The notification reader.

bool CXmlNotificationReader::Load(LPCWSTR path) {
  cursor_ = -1;
  current_.Reset();
  messages_.Reset();
  if (!CXmlFile::Load(path)) return false;
  if (global_) {
    messages_ = ComPtr<IXMLDOMNodeList>(RootList());
    return bool(messages_);
  }
  ComPtr<IXMLDOMNode> product;
  if (!GetChildElement(RootList(), 0, &product, u"Product") || !GetAttribute(product.Get(), u"id", &productId_) ||
      !GetAttribute(product.Get(), u"UUID", &productUuid_))
    return false;
  return SUCCEEDED(product->get_childNodes(messages_.Put())) && messages_;
}

bool CXmlNotificationReader::NextMessage() {
  if (!messages_) return false;
  ++cursor_;
  const bool found = GetChildElement(messages_.Get(), cursor_, &current_, u"Message");
  if (!found) --cursor_;
  return found;
}

DWORD CXmlNotificationReader::ParseUnsigned(const std::u16string& text) {
  size_t at = 0;
  while (at < text.size() && IsCSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  uint64_t value = 0;
  bool overflow = false;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + DWORD(text[at] - u'0');
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  if (overflow) return 0xFFFFFFFFu;
  return negative ? DWORD(0u - DWORD(value)) : DWORD(value);
}

bool CXmlNotificationReader::GetMessageId(DWORD* id) {
  if (!current_) return false;
  std::u16string text;
  GetAttribute(current_.Get(), u"ID", &text);
  *id = text.size() < 2 ? 0 : ParseUnsigned(text.substr(1));
  return *id != 0 && *id != 0xFFFFFFFFu;
}

bool CXmlNotificationReader::ReadMessageForLanguage(NotificationMessage* message, LPCWSTR language) {
  DWORD number = 0;
  std::u16string issuedAt, urgent;
  if (!GetMessageId(&number) || !GetAttribute(current_.Get(), u"IssuedAt", &issuedAt) ||
      !GetAttribute(current_.Get(), u"Urgent", &urgent))
    return false;
  ComPtr<IXMLDOMNodeList> texts;
  if (FAILED(current_->get_childNodes(texts.Put())) || !texts) return false;
  std::u16string text;
  const bool found = FindTextForLanguage(texts.Get(), u"text", u"xml:lang", language, &text);
  message->number = found ? number : 0;
  message->issuedAt = std::move(issuedAt);
  message->text = std::move(text);
  return found;
}

bool CXmlNotificationReader::FormatText(NotificationMessage* message, std::u16string* text) {
  if (message->number == 0) return false;
  std::u16string line = u"    " + message->issuedAt + u": ";
  for (const char16_t c : message->text) {
    if (c == u'\n') line += u'\r';
    line += c;
  }
  *text += line;
  return true;
}

// The description reader.

bool CXmlDescriptionReader::Load(LPCWSTR path) {
  product_.Reset();
  if (!CXmlFile::Load(path)) return false;
  ComPtr<IXMLDOMNode> product;
  if (!GetChildElement(RootList(), 0, &product, u"Product")) return false;
  return SUCCEEDED(product->get_childNodes(product_.Put())) && product_;
}

bool CXmlDescriptionReader::GetDescription(std::u16string* text) {
  if (!product_) return false;
  ComPtr<IXMLDOMNode> description;
  if (!GetChildElement(product_.Get(), 5, &description, u"Description")) return false;
  ComPtr<IXMLDOMNodeList> texts;
  if (FAILED(description->get_childNodes(texts.Put())) || !texts) return false;
  text->clear();
  const bool found = FindTextForLanguage(texts.Get(), u"description", u"xml:lang", u"en", text);
  if (text->empty()) return GetAttribute(description.Get(), u"default", text);
  return found;
}

// The provider.

namespace {

class CEngineReaderServices final : public IEngineServices {
 public:
  std::unique_ptr<INotificationReaderImpl> MakeNotificationReader(BYTE mode) override {
    return std::make_unique<CXmlNotificationReader>(mode != 0);
  }
  std::unique_ptr<IDescriptionReaderImpl> MakeDescriptionReader() override {
    return std::make_unique<CXmlDescriptionReader>();
  }
  std::unique_ptr<IDeploymentHostImpl> MakeDeploymentHost() override { return MakeEngineDeploymentHost(); }
};

}  // namespace

IEngineServices& EngineReaderServices() {
  static CEngineReaderServices services;
  return services;
}
