#include "tool/xml/xmlwriter.h"

#include <vector>

namespace {

// The element a line template opens or closes, for a message: the name
// after "<" or "</", or the first value where the name is "%1".
std::string ElementOf(const char* pattern, std::initializer_list<XmlValue> values) {
  std::string_view rest(pattern);
  while (!rest.empty() && (rest[0] == '<' || rest[0] == '/')) rest.remove_prefix(1);
  if (rest.substr(0, 2) == "%1" && values.size() > 0) {
    const XmlValue& first = *values.begin();
    return first.kind() == XmlValue::Kind::Word ? first.word() : XmlMessageText(first.text());
  }
  const size_t end = rest.find_first_of(" />");
  return std::string(rest.substr(0, end));
}

}  // namespace

CXmlLineWriter::CXmlLineWriter(const CPasswordCipher& cipher, XmlMessageSink sink)
    : cipher_(cipher), sink_(std::move(sink)) {
  bytes_ = std::string(kXmlHeaderLine) + kXmlLineBreak;
}

HRESULT CXmlLineWriter::Fail(std::string_view message, HRESULT hr) {
  if (FAILED(result_)) return result_;  // only the first failure is told
  if (sink_) sink_(message);
  result_ = hr;
  return hr;
}

HRESULT CXmlLineWriter::Line(int depth, const char* pattern, std::initializer_list<XmlValue> values) {
  if (FAILED(result_)) return result_;
  const HRESULT outcome = ComGuard([&]() -> HRESULT {
    std::vector<XmlInsert> inserts;
    inserts.reserve(values.size());
    for (const XmlValue& value : values) {
      switch (value.kind()) {
        case XmlValue::Kind::Text: {
          std::string escaped;
          if (!EscapeXmlText(value.text(), &escaped))
            return Fail(
                "Could not write " + ElementOf(pattern, values) + ": a value holds a character that XML cannot carry\n",
                E_INVALIDARG);
          inserts.push_back(XmlInsert::Text(std::move(escaped)));
          break;
        }
        case XmlValue::Kind::Word:
          inserts.push_back(XmlInsert::Text(value.word()));
          break;
        case XmlValue::Kind::Number:
          inserts.push_back(XmlInsert::Number(value.number()));
          break;
      }
    }
    std::string line;
    const HRESULT hr = FormatXmlLine(depth, pattern, inserts, &line);
    if (FAILED(hr)) return Fail("Could not write " + ElementOf(pattern, values) + "\n", hr);
    bytes_ += line;
    bytes_ += kXmlLineBreak;
    return S_OK;
  });
  if (FAILED(outcome) && SUCCEEDED(result_)) result_ = outcome;
  return outcome;
}
