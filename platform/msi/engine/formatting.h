// The texts a package and its command line are written in: property
// names, conditions, data templates and the property string.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/msi/msiquery.h"

constexpr DWORD ERROR_INVALID_COMMAND_LINE = 1639;

// A property's value during a run; empty for one that is not set.
using PropertyLookup = std::function<std::u16string(std::u16string_view name)>;

// A property name: a letter or "_", then letters, digits, "_" and ".", at
// most 72 characters.
bool IsPropertyName(std::u16string_view name);
// A public property's name has no small letter; public properties are the
// ones a command line sets and an installation's record keeps.
bool IsPublicProperty(std::u16string_view name);

// A condition: property names, quoted texts (no quote inside), "=", "<>",
// NOT, AND, OR (in any case) and parentheses; NOT binds closest, then
// AND, then OR. A name alone holds when the property is set, a text alone
// when it is not empty; "=" and "<>" compare two values exactly, with
// case. An empty condition holds. 0 and *holds; ERROR_INVALID_DATA for a
// condition that does not parse (*why says where).
DWORD EvaluateCondition(std::u16string_view condition, const PropertyLookup& lookup, bool* holds,
                        std::string* why = nullptr);

// A data template: "[NAME]" stands for the property's value (empty when it
// is not set), "[\c]" for the character c; any other "[" is itself.
std::u16string FormatTemplate(std::u16string_view text, const PropertyLookup& lookup);

using PropertySetting = std::pair<std::u16string, std::u16string>;

// The property string of an installation request: settings NAME=value
// separated by blanks. A value in double quotes runs to the closing quote
// and may hold blanks ("" inside it is one quote); an unquoted value runs
// to the next blank. 0, or ERROR_INVALID_COMMAND_LINE for a name that is
// no property name, a missing "=", an unclosed quote or a quote followed
// by anything but a blank.
DWORD ParsePropertyString(std::u16string_view text, std::vector<PropertySetting>* settings);
// One setting as one word of a command line (NAME=value, the shell having
// grouped it already): an unquoted value is taken whole, blanks and all; a
// quoted one by the rules above. 0 or ERROR_INVALID_COMMAND_LINE.
DWORD ParsePropertyArgument(std::u16string_view word, PropertySetting* setting);
