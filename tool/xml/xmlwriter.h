// The line writer of the configuration file: the file's bytes in memory,
// built line by line from the templates of the element classes, every text
// value escaped on its way in.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "tool/xml/xmlcipher.h"
#include "tool/xml/xmltext.h"

// The exact first line of every file.
inline constexpr char kXmlHeaderLine[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
inline constexpr char kXmlLineBreak[] = "\r\n";

// One value of a line: a text of the model (escaped by the writer), a word
// of the file's own (an element name, "Yes", a GUID: placed as it is), or a
// number.
class XmlValue {
 public:
  enum class Kind { Text, Word, Number };
  static XmlValue Text(std::u16string_view text) { return XmlValue(Kind::Text, text, {}, 0); }
  static XmlValue Word(std::string word) { return XmlValue(Kind::Word, {}, std::move(word), 0); }
  static XmlValue Number(LONG number) { return XmlValue(Kind::Number, {}, {}, number); }

  Kind kind() const { return kind_; }
  std::u16string_view text() const { return text_; }
  const std::string& word() const { return word_; }
  LONG number() const { return number_; }

 private:
  XmlValue(Kind kind, std::u16string_view text, std::string word, LONG number)
      : kind_(kind), text_(text), word_(std::move(word)), number_(number) {}
  Kind kind_;
  std::u16string_view text_;
  std::string word_;
  LONG number_;
};

class CXmlLineWriter {
 public:
  // The bytes begin with the header line. The cipher seals the accounts'
  // passwords.
  CXmlLineWriter(const CPasswordCipher& cipher, XmlMessageSink sink);

  // Appends one line and its CR LF: the template at that depth with the
  // values. A text that XML cannot carry fails the line, and the message
  // "Could not write <element>: a value holds a character that XML cannot
  // carry" names its element. The first failure is kept.
  HRESULT Line(int depth, const char* pattern, std::initializer_list<XmlValue> values);
  // Prints a message of the writing and fails the writer with hr; after the
  // first failure it prints nothing and answers that one.
  HRESULT Fail(std::string_view message, HRESULT hr);

  HRESULT Result() const { return result_; }
  const std::string& Bytes() const { return bytes_; }
  const CPasswordCipher& Cipher() const { return cipher_; }

 private:
  const CPasswordCipher& cipher_;
  XmlMessageSink sink_;
  std::string bytes_;
  HRESULT result_ = S_OK;
};
