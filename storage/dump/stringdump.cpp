/*
 * Prints string objects as indented lines of text, one for each piece of string data, with its
 * format, encoding and language. PrintStringObject finds out by interface queries which kind it
 * was given and brings each kind down to IRStringData, which PrintStringData then prints. TextOf
 * turns the stored units into UTF-16 where it can, and Shown makes that printable as UTF-8. Output
 * goes straight to stdout, and nesting is carried by the depth argument, two spaces a level.
 */
#include "storage/dump/stringdump.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "storage/com/classreg.h"
#include "storage/nodes/nodehelpers.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/strings/stringdata.h"

namespace {

const char* EncodingName(DWORD encoding) {
  switch (encoding) {
    case STRING_ANSI: return "ANSI";
    case STRING_UNICODE: return "Unicode";
    case STRING_MBCS: return "MBCS";
    default: return "unknown";
  }
}

// UTF-16 text shown as UTF-8 in double quotes; quotes, backslashes and
// control characters (and unpaired surrogates) as \uHHHH.
std::string Shown(const std::u16string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A high surrogate counts as a pair only with a low one right after it: D83D DE00 is converted
    // as one character, while D83D before a letter stands alone and is escaped.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    std::string utf8;
    // A failed conversion also ends in the escape branch, which is how unpaired surrogates get
    // there.
    if (c >= 0x20 && c != u'"' && c != u'\\' && Utf16ToUtf8(std::u16string_view(&text[i], pair ? 2 : 1), &utf8)) {
      out += utf8;
      i += pair ? 1 : 0;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
      out += escaped;
    }
  }
  return out + "\"";
}

// The text of a string data object as it reads in its code page; 8-bit text
// that is not valid there is shown as its bytes.
std::string TextOf(IRStringData* data, DWORD width, DWORD encoding, DWORD codePage) {
  ULONG length = 0;
  if (width == kStringWidth16) {
    // The first call, with no buffer, only asks for the length; the second fills a buffer of that
    // size.
    data->GetString16(nullptr, 0, &length);
    std::u16string units(length, u'\0');
    if (FAILED(data->GetString16(units.data(), length, &length))) return "(unreadable)";
    return Shown(units);
  }
  data->GetString08(nullptr, 0, &length);
  std::string bytes(length, '\0');
  if (FAILED(data->GetString08(bytes.data(), length, &length))) return "(unreadable)";
  // MultiByteToWideChar fails on a length of 0, so without this line an empty string would be
  // shown as a bare "bytes".
  if (bytes.empty()) return "\"\"";
  // Only MBCS text uses the code page stored with it; other 8-bit text is read in the system's
  // ANSI code page.
  const UINT page = encoding == STRING_MBCS ? codePage : CP_ACP;
  // The API takes the length as an int, so anything above 0x7FFFFFFF skips the conversion. Zero
  // units, from that or from invalid bytes, leads to the hex form below, such as "bytes 81 0A".
  const int units = length <= 0x7FFFFFFF ? MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), int(length),
                                                               nullptr, 0)
                                         : 0;
  if (units > 0) {
    std::u16string wide(size_t(units), u'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), int(length), wide.data(), units);
    return Shown(wide);
  }
  std::string hex = "bytes";
  for (unsigned char b : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, " %02X", b);
    hex += digits;
  }
  return hex;
}

void PrintStringData(const char* label, IRStringData* data, int depth) {
  DWORD width = 0, type = 0, encoding = 0, codePage = 0, language = 0;
  data->GetFormat(&width, &type);
  data->GetEncoding(&encoding, &codePage);
  data->GetLanguage(&language);
  std::printf("%*s%s %s: width %" PRIu32 ", type word %" PRIu32 ", encoding %" PRIu32 " (%s), code page %" PRIu32
              ", language %" PRIu32,
              depth * 2, "", label, TextOf(data, width, encoding, codePage).c_str(), width, type, encoding,
              EncodingName(encoding), codePage, language);
  // The language is repeated in hex when set: 1033 is followed by (0x0409).
  if (language) std::printf(" (0x%04" PRIX32 ")", language);
  std::printf("\n");
}

// Names the class of a native string. The 16-bit kind is known by its interface; the others are
// saved with their class id into a fresh node, and the id is read back from there.
const char* NativeKind(IUnknown* object) {
  ComPtr<IWNativeString16> wide;
  if (SUCCEEDED(object->QueryInterface(IID_IWNativeString16, wide.PutVoid()))) return "CUnicodeNativeString";
  ComPtr<IHSStorable> storable;
  ComPtr<IWHSNode> fields;
  CLSID clsid{};
  // The 8-bit kinds differ only in their class id.
  if (SUCCEEDED(object->QueryInterface(IID_IHSStorable, storable.PutVoid())) &&
      SUCCEEDED(CreateRegisteredInstance(CLSID_CHSNode, IID_IWHSNode, fields.PutVoid())) &&
      SUCCEEDED(storable->SaveWithClassId(fields.Get())) && SUCCEEDED(ReadNodeClassId(fields.Get(), &clsid)))
    return IsEqualGUID(clsid, CLSID_CANSINativeString) ? "CANSINativeString" : "CMBCSNativeString";
  // Reached when any step of saving or reading the class id fails.
  return "native string";
}

}  // namespace

// The three kinds are tried in turn, and false comes back only when none fits, so the caller can
// go on to other forms. True means the kind was recognised, not that everything in it could be
// printed.
bool PrintStringObject(IUnknown* object, int depth) {
  ComPtr<IRStringData> data;
  if (SUCCEEDED(object->QueryInterface(IID_IRStringData, data.PutVoid()))) {
    PrintStringData("CZarnStringData", data.Get(), depth);
    return true;
  }
  ComPtr<INativeStringBase> native;
  if (SUCCEEDED(object->QueryInterface(IID_INativeStringBase, native.PutVoid()))) {
    // A native string that gives no string data prints nothing but still counts as handled.
    if (SUCCEEDED(native->GetStringData(IID_IRStringData, data.PutVoid())))
      PrintStringData(NativeKind(object), data.Get(), depth);
    return true;
  }
  ComPtr<IZarnStringArray> array;
  if (FAILED(object->QueryInterface(IID_IZarnStringArray, array.PutVoid()))) return false;
  ComPtr<IHashable> hashable;
  // What tells a translatable string from a plain array here is that it also answers IHashable.
  const bool translatable = SUCCEEDED(array.As(&hashable));
  ULONG count = 0;
  array->GetCount(&count);
  std::printf("%*s%s %s, %" PRIu32 " %s\n", depth * 2, "", translatable ? "CTranslatableString" : "CZarnStringArray",
              GuidToString(translatable ? CLSID_CTranslatableString : CLSID_CZarnStringArray).c_str(), count,
              translatable ? "variants" : "items");
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    // The first item that cannot be fetched ends the list, so fewer lines than the printed count
    // may follow.
    if (FAILED(array->GetAt(item.Put(), i))) break;
    if (SUCCEEDED(item.As(&data))) {
      PrintStringData("variant", data.Get(), depth + 1);
    } else {
      std::printf("%*sitem %" PRIu32 ": not string data\n", (depth + 1) * 2, "", i);
    }
  }
  return true;
}
