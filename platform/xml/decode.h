// The text of a document as the parser takes it (internal to the layer).
#pragma once

#include <string>
#include <string_view>

#include "platform/types/hresult.h"

// The document's bytes as UTF-8 without a byte order mark: the encoding
// comes from the byte order mark, else the XML declaration, else UTF-8.
// XML_E_ENCODING for an encoding the layer does not know, or bytes that are
// not valid in the encoding (a NUL character included).
HRESULT DecodeDocument(std::string_view bytes, std::string* utf8);
