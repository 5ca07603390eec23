/*
 * Evaluates conditions over properties, fills property values into templates and splits
 * "NAME=value" settings. A condition goes through ConditionParser, whose methods call each other
 * from the loosest binding to the tightest: Or, And, Not, Comparison, Operand, with a parenthesis
 * leading back to Or. They share one position in the text and the first error found. Property
 * values come from the caller's lookup, while the setting parsers share TakeName and TakeQuoted
 * and look nothing up.
 */
#include "platform/msi/engine/formatting.h"

#include <string>

namespace {

constexpr size_t kMaxNameUnits = 72;
// Bounds the recursion, so that a long run of "NOT" or "(" ends in an error and not in an
// exhausted stack. Both kinds count towards the same depth.
constexpr int kMaxConditionDepth = 64;

bool IsNameStart(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; }
bool IsNameUnit(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
  return out;
}

// The condition's evaluator: a recursive descent over its text.
class ConditionParser {
 public:
  ConditionParser(std::u16string_view text, const PropertyLookup& lookup) : text_(text), lookup_(lookup) {}

  // An empty or blank condition holds. Text left over after a full expression is an error, so "A
  // B" fails at B.
  bool Parse(bool* holds) {
    Skip();
    if (pos_ == text_.size()) {
      *holds = true;
      return true;
    }
    if (!Or(holds)) return false;
    Skip();
    if (pos_ != text_.size()) return Fail("unexpected text");
    return true;
  }
  const std::string& why() const { return why_; }

 private:
  // Positions are reported from 1. The first message stays, and the false result carries the
  // failure up through all callers.
  bool Fail(const char* what) {
    if (why_.empty()) why_ = std::string(what) + " at " + std::to_string(pos_ + 1) + " in \"" + Narrow(text_) + "\"";
    return false;
  }
  void Skip() {
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }
  // A keyword as a whole word, in any case.
  bool Keyword(std::u16string_view word) {
    Skip();
    if (text_.size() - pos_ < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
      char16_t c = text_[pos_ + i];
      if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
      if (c != word[i]) return false;
    }
    // The word must end here: "ORDER" is not the keyword OR followed by "DER". On a mismatch only
    // blanks have been skipped, so the caller can try something else at the same place.
    if (pos_ + word.size() < text_.size() && IsNameUnit(text_[pos_ + word.size()])) return false;
    pos_ += word.size();
    return true;
  }
  bool Or(bool* holds) {
    if (!And(holds)) return false;
    // The right side is parsed even when the left already decides the result. The position has to
    // move past it, and an error there must be found whatever the property values are.
    while (Keyword(u"OR")) {
      bool right = false;
      if (!And(&right)) return false;
      *holds = *holds || right;
    }
    return true;
  }
  bool And(bool* holds) {
    if (!Not(holds)) return false;
    while (Keyword(u"AND")) {
      bool right = false;
      if (!Not(&right)) return false;
      *holds = *holds && right;
    }
    return true;
  }
  // NOT takes in a whole comparison: NOT A = "1" means NOT (A = "1").
  bool Not(bool* holds) {
    if (Keyword(u"NOT")) {
      if (++depth_ > kMaxConditionDepth) return Fail("nested too deeply");
      bool inner = false;
      if (!Not(&inner)) return false;
      --depth_;
      *holds = !inner;
      return true;
    }
    return Comparison(holds);
  }
  bool Comparison(bool* holds) {
    Skip();
    if (pos_ < text_.size() && text_[pos_] == u'(') {
      if (++depth_ > kMaxConditionDepth) return Fail("nested too deeply");
      ++pos_;
      if (!Or(holds)) return false;
      Skip();
      if (pos_ >= text_.size() || text_[pos_] != u')') return Fail("no closing parenthesis");
      ++pos_;
      --depth_;
      return true;
    }
    std::u16string left;
    bool leftIsName = false;
    if (!Operand(&left, &leftIsName)) return false;
    Skip();
    // With A set to "1", A <> "2" compares false against equal == false, which gives true.
    // Comparison is by exact text, with case, and "10" and "10.0" differ. A lone operand holds
    // when its value is not empty.
    bool equal = false;
    if (text_.substr(pos_, 2) == u"<>") {
      pos_ += 2;
    } else if (pos_ < text_.size() && text_[pos_] == u'=') {
      equal = true;
      ++pos_;
    } else {
      *holds = !left.empty();
      return true;
    }
    std::u16string right;
    bool rightIsName = false;
    if (!Operand(&right, &rightIsName)) return false;
    *holds = (left == right) == equal;
    return true;
  }
  bool Operand(std::u16string* value, bool* isName) {
    Skip();
    if (pos_ >= text_.size()) return Fail("a value is missing");
    if (text_[pos_] == u'"') {
      // The next quote ends the text; a doubled quote is no escape here, unlike in TakeQuoted.
      const size_t close = text_.find(u'"', pos_ + 1);
      if (close == std::u16string_view::npos) return Fail("no closing quote");
      *value = std::u16string(text_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
      *isName = false;
      return true;
    }
    if (!IsNameStart(text_[pos_])) return Fail("a name or a quoted text is missing");
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameUnit(text_[pos_])) ++pos_;
    const std::u16string_view name = text_.substr(start, pos_ - start);
    if (name.size() > kMaxNameUnits) return Fail("a name is too long");
    for (std::u16string_view word : {u"NOT", u"AND", u"OR"}) {
      bool same = name.size() == word.size();
      for (size_t i = 0; same && i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        same = c == word[i];
      }
      if (same) {
        // Goes back to the start of the word so that the message points at it, as in "A AND OR B".
        pos_ = start;
        return Fail("a keyword stands where a value should");
      }
    }
    *value = lookup_(name);
    *isName = true;
    return true;
  }

  std::u16string_view text_;
  // Held by reference, so the lookup must outlive the parser.
  const PropertyLookup& lookup_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::string why_;
};

// A quoted value from `pos` (at the opening quote) by the property-string
// rules; false for an unclosed quote. *pos ends past the closing quote.
bool TakeQuoted(std::u16string_view text, size_t* pos, std::u16string* value) {
  // A doubled quote stands for one quote: "a""b" gives a"b. When the quote is never closed, *pos
  // stays put but *value holds what was read.
  value->clear();
  for (size_t i = *pos + 1; i < text.size(); ++i) {
    if (text[i] != u'"') {
      *value += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'"') {
      *value += u'"';
      ++i;
      continue;
    }
    *pos = i + 1;
    return true;
  }
  return false;
}

// NAME= at `pos`; false unless a property name is followed by "=".
bool TakeName(std::u16string_view text, size_t* pos, std::u16string* name) {
  // Everything from pos to the first "=" must be the name, so a blank before the sign, as in "A
  // =1", is refused.
  const size_t equals = text.find(u'=', *pos);
  if (equals == std::u16string_view::npos) return false;
  *name = std::u16string(text.substr(*pos, equals - *pos));
  if (!IsPropertyName(*name)) return false;
  *pos = equals + 1;
  return true;
}

}  // namespace

bool IsPropertyName(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxNameUnits || !IsNameStart(name[0])) return false;
  for (char16_t c : name) {
    if (!IsNameUnit(c)) return false;
  }
  return true;
}

bool IsPublicProperty(std::u16string_view name) {
  if (!IsPropertyName(name)) return false;
  for (char16_t c : name) {
    if (c >= u'a' && c <= u'z') return false;
  }
  return true;
}

// On failure *holds is left as it was, and why may be null when the message is not wanted.
DWORD EvaluateCondition(std::u16string_view condition, const PropertyLookup& lookup, bool* holds, std::string* why) {
  ConditionParser parser(condition, lookup);
  bool result = false;
  if (!parser.Parse(&result)) {
    if (why) *why = parser.why();
    return ERROR_INVALID_DATA;
  }
  *holds = result;
  return ERROR_SUCCESS;
}

// Never fails: a bracket that opens no property name is kept as text. With C set to "5", "[C]"
// gives "5".
std::u16string FormatTemplate(std::u16string_view text, const PropertyLookup& lookup) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'[') {
      out += text[i];
      continue;
    }
    const size_t close = text.find(u']', i + 1);
    if (close == std::u16string_view::npos) {
      out += text[i];
      continue;
    }
    // "[\c]": the character c itself; "]" closes after it.
    if (i + 3 < text.size() && text[i + 1] == u'\\' && text[i + 3] == u']') {
      out += text[i + 2];
      i += 3;
      continue;
    }
    const std::u16string_view name = text.substr(i + 1, close - i - 1);
    if (!IsPropertyName(name)) {
      // Only the bracket is copied and the scan goes on right behind it, so a name further in is
      // still found: "[a b [C]]" becomes "[a b 5]".
      out += text[i];
      continue;
    }
    // The value goes to the output without being scanned, so brackets inside it are not expanded
    // again.
    out += lookup(name);
    i = close;
  }
  return out;
}

// Settings keep their order and repeated names, which are left to the caller. After an error the
// list holds those read before it.
DWORD ParsePropertyString(std::u16string_view text, std::vector<PropertySetting>* settings) {
  settings->clear();
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos == text.size()) return ERROR_SUCCESS;
    PropertySetting setting;
    if (!TakeName(text, &pos, &setting.first)) return ERROR_INVALID_COMMAND_LINE;
    if (pos < text.size() && text[pos] == u'"') {
      if (!TakeQuoted(text, &pos, &setting.second)) return ERROR_INVALID_COMMAND_LINE;
      // A blank or the end must follow the closing quote, so A="x"B=1 is refused.
      if (pos < text.size() && !IsBlank(text[pos])) return ERROR_INVALID_COMMAND_LINE;
    } else {
      const size_t start = pos;
      while (pos < text.size() && !IsBlank(text[pos])) ++pos;
      setting.second = std::u16string(text.substr(start, pos - start));
    }
    settings->push_back(std::move(setting));
  }
}

// Takes one word as a single setting, so an unquoted value runs to the end, blanks included: "A=b
// c" gives "b c", where ParsePropertyString would stop at "b" and fail on "c". On failure *setting
// is unchanged.
DWORD ParsePropertyArgument(std::u16string_view word, PropertySetting* setting) {
  size_t pos = 0;
  PropertySetting parsed;
  if (!TakeName(word, &pos, &parsed.first)) return ERROR_INVALID_COMMAND_LINE;
  if (pos < word.size() && word[pos] == u'"') {
    if (!TakeQuoted(word, &pos, &parsed.second) || pos != word.size()) return ERROR_INVALID_COMMAND_LINE;
  } else {
    parsed.second = std::u16string(word.substr(pos));
  }
  *setting = std::move(parsed);
  return ERROR_SUCCESS;
}
