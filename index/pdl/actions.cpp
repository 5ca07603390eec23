// What each construct of the language does: arithmetic, bindings, strings,
// GUIDs, dates, logic arrays and the operations on the target index.
#include <string>
#include <vector>

#include "index/indexinterfaces.h"
#include "index/logicexpr.h"
#include "index/pdl/pdlstate.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/nls/nls.h"
#include "storage/com/classreg.h"
#include "storage/strings/nativestring.h"
#include "storage/strings/stringarray.h"
#include "storage/strings/stringdata.h"
#include "storage/util/datetime.h"

namespace pdl {

namespace {

// Carries out the language's constructs on symbols: operands arrive as Symbol pointers, and a
// construct with a value hands back a new temporary through out. Bind turns such a temporary into
// a named variable, and the setters and list operations pass a symbol's object on to the target
// index's COM objects. Logic expressions are built bottom up as word arrays in postfix order,
// which SetExpression then gives to a package. Failures come back as an HRESULT, in several places
// with a reason set first for the report.
constexpr HRESULT kDivideByZero = MakeHr(0x80020012u);  // DISP_E_DIVBYZERO
constexpr HRESULT kOverflow = MakeHr(0x8002000Au);      // DISP_E_OVERFLOW

constexpr DWORD kLogicMarker = 0xFFFFFFB0u;
constexpr DWORD kLogicNot = 0xFFFFFF04u;

template <typename I>
HRESULT As(const Symbol* entry, ComPtr<I>* out) {
  if (!entry || !entry->object) return E_UNEXPECTED;
  return entry->object->QueryInterface(IidOf<I>(), out->PutVoid());
}

Symbol* NewInteger(uint32_t value) {
  Symbol* entry = NewTemp(Kind::Integer);
  entry->integer = value;
  return entry;
}

// A temporary holding the object (the entry takes the reference).
template <typename I>
Symbol* NewObjectTemp(Kind kind, ComPtr<I>& object) {
  Symbol* entry = NewTemp(kind);
  // The reference moves into the entry and the caller's pointer is empty afterwards, so the caller
  // must reach the object through the entry from then on.
  entry->object = static_cast<IUnknown*>(object.Detach());
  return entry;
}

HRESULT NewStringArray(ComPtr<IZarnStringArray>* array) {
  HRESULT hr = CreateRegisteredInstance(CLSID_CZarnStringArray, IID_IZarnStringArray, array->PutVoid());
  // The items keep the order in which they are added.
  if (SUCCEEDED(hr)) hr = (*array)->SetSorted(0);
  return hr;
}

// Hexadecimal digit pairs into bytes.
HRESULT HexBytes(const std::string& text, std::string* bytes) {
  if (text.size() % 2) return E_INVALIDARG;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return E_INVALIDARG;
    // The first digit is the high half: "4A" gives 4 * 16 + 10 = 74, the letter J.
    bytes->push_back(char(hi * 16 + lo));
  }
  return S_OK;
}

// The words of a logic array.
HRESULT LogicWords(const Symbol* logic, std::vector<DWORD>* words) {
  ComPtr<IU32Array> array;
  HRESULT hr = As(logic, &array);
  ULONG count = 0;
  if (SUCCEEDED(hr)) hr = array->GetCount(&count);
  for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    DWORD word = 0;
    hr = array->GetAt(&word, i);
    words->push_back(word);
  }
  return hr;
}

HRESULT NewLogic(const std::vector<DWORD>& words, Symbol** out) {
  ComPtr<IU32Array> array;
  HRESULT hr = NewLogicExprArray(&array);
  for (DWORD word : words)
    if (SUCCEEDED(hr)) hr = array->Add(word, nullptr);
  if (FAILED(hr)) return hr;
  *out = NewObjectTemp(Kind::Logic, array);
  return S_OK;
}

// Why a package refused another as its extension.
void ExplainRefusedExtension(const Symbol* extension) {
  ComPtr<IPackage> package;
  ComPtr<IU32Array> expression;
  const std::string name = NameForReport(extension);
  if (SUCCEEDED(As(extension, &package)) &&
      package->GetPackageExpr(IID_IU32Array, expression.PutVoid()) == MakeHr(0x80040203u)) {
    SetFailureReason("the package \"" + name + "\" has no package expression");
    return;
  }
  // The other two causes cannot be told apart from here, so the text names both.
  SetFailureReason("the package expression of \"" + name +
                   "\" does not hold for this package, or the two packages would extend each other");
}

}  // namespace

// The literal carries a mark for a number that did not fit; this is where the mark becomes an
// error.
HRESULT CheckNumber(Symbol* literal) { return literal->overflow ? kOverflow : S_OK; }

// Works on unsigned 32-bit values that wrap without an error: 3 - 5 gives 4294967294, and 65536 *
// 65536 gives 0.
HRESULT Arithmetic(char op, Symbol* a, Symbol* b, Symbol** out) {
  const uint32_t x = a->integer, y = b->integer;
  uint32_t result = 0;
  switch (op) {
    case '+': result = x + y; break;
    case '-': result = x - y; break;
    case '*': result = x * y; break;
    // Any operator other than the three above divides. The quotient is cut off, so 7 / 2 is 3, and
    // a zero divisor is caught because dividing by it is undefined in C++.
    default:
      if (y == 0) return kDivideByZero;
      result = x / y;
      break;
  }
  *out = NewInteger(result);
  return S_OK;
}

HRESULT Negate(Symbol* a, Symbol** out) {
  *out = NewInteger(0u - a->integer);
  return S_OK;
}

// Gives a name its value once; a name that has a kind already is refused, as is a name bound to
// itself. What happens to the value depends on whether it is a variable or a temporary.
HRESULT Bind(Symbol* name, Symbol* value, Symbol** out) {
  if (name->kind != Kind::NameOnly || name == value) {
    SetFailureReason("\"" + name->name + "\" is bound already");
    return E_UNEXPECTED;
  }
  if (value->named) {
    // The branch for named values does not copy the guid field, so a GUID variable is turned away
    // before anything is changed.
    if (value->kind == Kind::Guid) {
      SetFailureReason("the GUID variable \"" + value->name + "\" takes no second name");
      return E_UNEXPECTED;
    }
    name->kind = value->kind;
    name->integer = value->integer;
    if (value->object) {
      name->object = value->object;
      // Both variables now point at one object, and each needs a reference of its own. A change
      // made through one name shows through the other.
      name->object->AddRef();
    }
  } else {
    name->kind = value->kind;
    name->integer = value->integer;
    name->guid = value->guid;
    // A temporary is used up: its reference passes to the name, hence no AddRef here, and
    // DropTaken disposes of the entry that gave it away.
    name->object = value->object;
    DropTaken(value);
  }
  // Runs after kind and object are set, since it depends on both.
  if (IsIndexObject(name->kind)) NoteBinding(name->object, name->name);
  MakeNewest(name);
  *out = name;
  return S_OK;
}

HRESULT AssignInteger(Symbol* variable, Symbol* value) {
  variable->integer = value->integer;
  return S_OK;
}

// Derives the GUID from a digest of the text, with no file involved. On failure out is left
// untouched.
HRESULT GuidFromString(Symbol* text, Symbol** out) {
  std::string narrow;
  HRESULT hr = NarrowText(text->object, &narrow);
  Symbol* made = nullptr;
  if (SUCCEEDED(hr)) {
    made = NewTemp(Kind::Guid);
    hr = DigestGuid(&narrow, nullptr, &made->guid);
  }
  if (SUCCEEDED(hr)) *out = made;
  return hr;
}

// The text is optional: with a null text the digest is made from the file alone, else from both.
// The file symbol holds the file's name and must not be null.
HRESULT GuidFromFile(Symbol* text, Symbol* file, Symbol** out) {
  std::string narrowText, name;
  HRESULT hr = text ? NarrowText(text->object, &narrowText) : S_OK;
  if (SUCCEEDED(hr)) hr = NarrowText(file->object, &name);
  Symbol* made = nullptr;
  if (SUCCEEDED(hr)) {
    made = NewTemp(Kind::Guid);
    hr = DigestGuid(text ? &narrowText : nullptr, &name, &made->guid);
  }
  if (SUCCEEDED(hr)) *out = made;
  return hr;
}

// A string value is an array of translations; a bare literal becomes an array with one item, in
// ANSI and with language 0.
HRESULT StringFromText(Symbol* literal, Symbol** out) {
  ComPtr<IZarnStringArray> array;
  ComPtr<IWStringData> item;
  HRESULT hr = NewStringArray(&array);
  if (SUCCEEDED(hr)) hr = CreateRegisteredInstance(CLSID_CZarnStringData, IID_IWStringData, item.PutVoid());
  if (SUCCEEDED(hr))
    hr = item->SetString08(kStringNativeOrder, literal->text.data(), ULONG(literal->text.size()), STRING_ANSI, 0, 0);
  if (SUCCEEDED(hr)) hr = array->Add(item.Get(), nullptr);
  if (FAILED(hr)) return hr;
  *out = NewObjectTemp(Kind::String, array);
  return S_OK;
}

// Starts with no items; AddString puts in one translation at a time.
HRESULT NewString(Symbol** out) {
  ComPtr<IZarnStringArray> array;
  HRESULT hr = NewStringArray(&array);
  if (FAILED(hr)) return hr;
  *out = NewObjectTemp(Kind::String, array);
  return S_OK;
}

// Adds one translation to a string. Without an encoding the literal is taken as ANSI text as
// written; for UNICODE and MBCS it must be hexadecimal digit pairs. The language has no default,
// so its symbol must not be null.
HRESULT AddString(Symbol* strings, Symbol* language, Symbol* encoding, Symbol* literal) {
  const uint32_t code = encoding ? encoding->integer : STRING_ANSI;
  if (code != STRING_ANSI && code != STRING_UNICODE && code != STRING_MBCS) {
    SetFailureReason("the encoding " + std::to_string(code) + " is none of SBCS, UNICODE and MBCS");
    return E_UNEXPECTED;
  }
  ComPtr<IZarnStringArray> array;
  ComPtr<IWStringData> item;
  HRESULT hr = As(strings, &array);
  if (SUCCEEDED(hr)) hr = CreateRegisteredInstance(CLSID_CZarnStringData, IID_IWStringData, item.PutVoid());
  if (FAILED(hr)) return hr;
  const DWORD lang = language->integer;
  if (code == STRING_ANSI) {
    hr = item->SetString08(kStringNativeOrder, literal->text.data(), ULONG(literal->text.size()), STRING_ANSI, 0,
                           lang);
  } else {
    std::string bytes;
    hr = HexBytes(literal->text, &bytes);
    if (FAILED(hr)) SetFailureReason("the text \"" + literal->text + "\" is no pairs of hexadecimal digits");
    if (SUCCEEDED(hr) && code == STRING_UNICODE) {
      // An odd count leaves the last unit's high byte 0 ("480069" is "Hi").
      if (bytes.size() % 2) bytes.push_back('\0');
      std::u16string units;
      // Two bytes make one unit, low byte first: the digits "4800" are the bytes 0x48 and 0x00 and
      // give the unit 0x0048, "H".
      for (size_t i = 0; i < bytes.size(); i += 2)
        units.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
      hr = item->SetString16(kStringNativeOrder, units.data(), ULONG(units.size()), STRING_UNICODE, 0, lang);
    } else if (SUCCEEDED(hr)) {
      // MBCS bytes are tagged with the code page of the system that runs this code, so the same
      // source can mean other characters on a system with another code page.
      hr = item->SetString08(kStringNativeOrder, bytes.data(), ULONG(bytes.size()), STRING_MBCS, GetACP(), lang);
    }
  }
  return FAILED(hr) ? hr : array->Add(item.Get(), nullptr);
}

HRESULT NewIndexObject(Kind kind, Symbol** out) {
  IMCIndex* index = TargetIndex();
  if (!index) {
    SetFailureReason("there is no index to compile into");
    return E_UNEXPECTED;
  }
  ComPtr<IUnknown> object;
  // Stays in place for a kind that is no index object, so such a call fails below without creating
  // anything.
  HRESULT hr = E_UNEXPECTED;
  switch (kind) {
    case Kind::Attribute: hr = index->CreateAttribute(IID_IAttribute, object.PutVoid()); break;
    case Kind::AttributesSet: hr = index->CreateAttributesSet(IID_IAttributesSet, object.PutVoid()); break;
    case Kind::Component: hr = index->CreateComponent(IID_IIndexComponent, object.PutVoid()); break;
    case Kind::File: hr = index->CreateFile(IID_IIndexFile, object.PutVoid()); break;
    case Kind::Package: hr = index->CreatePackage(IID_IPackage, object.PutVoid()); break;
    default: break;
  }
  if (FAILED(hr)) return hr;
  if (!object) return E_UNEXPECTED;
  Symbol* made = NewObjectTemp(kind, object);
  // Noted before the package defaults are set, so the object is on record even when one of those
  // calls fails.
  NoteNewObject(made->object);
  // New packages start out subscribed, published and locked; SetPackageFlag can lift the lock
  // later. The package is reached through the symbol, because the local pointer gave up its
  // reference.
  if (kind == Kind::Package) {
    ComPtr<IPackage> package;
    hr = As(made, &package);
    if (SUCCEEDED(hr)) hr = package->SetSubscribed(1);
    if (SUCCEEDED(hr)) hr = package->SetPublished(1);
    if (SUCCEEDED(hr)) hr = package->SetLocked(1);
    if (FAILED(hr)) return hr;
  }
  *out = made;
  return S_OK;
}

// The date object is created and wrapped first, and ConvertDate then fills it in place. The symbol
// is handed out after a successful conversion, so no caller sees an unset date.
HRESULT DateFromString(Symbol* strings, Symbol** out) {
  std::string narrow;
  HRESULT hr = NarrowText(strings->object, &narrow);
  ComPtr<IWDateTime> date;
  if (SUCCEEDED(hr)) hr = CreateRegisteredInstance(CLSID_CDateTime, IID_IWDateTime, date.PutVoid());
  if (FAILED(hr)) return hr;
  Symbol* made = NewObjectTemp(Kind::Date, date);
  hr = ConvertDate(narrow, made->object);
  if (SUCCEEDED(hr)) *out = made;
  if (FAILED(hr)) SetFailureReason("can't convert \"" + narrow + "\" to a date (DD/MM/YYYY hh:mm:ss)");
  return hr;
}

HRESULT ApplySetter(Symbol* object, const Setter& setter) {
  ComPtr<IIndexObject> target;
  HRESULT hr = As(object, &target);
  if (FAILED(hr)) return hr;
  Symbol* arg = setter.argument;
  switch (setter.op) {
    case SetterOp::Name: return target->SetName(arg->object);
    case SetterOp::Description: return target->SetDescription(arg->object);
    case SetterOp::MCIDID: {
      // An MCIDID names one object in the index, so one that is taken is reported by its text form
      // to help find the double use in the source.
      const HRESULT hr = target->SetMCIDID(&arg->guid);
      if (hr == MakeHr(0x80040204u))
        SetFailureReason("the MCIDID " + GuidToString(arg->guid) + " belongs to another object already");
      return hr;
    }
    case SetterOp::UTCDateTime: return target->SetUTCDateTime(arg->object);
    case SetterOp::RolloutNumber: return target->SetRolloutNumber(arg->integer);
  }
  return E_UNEXPECTED;
}

HRESULT SetAttributesSetType(Symbol* set, uint32_t type) {
  ComPtr<IAttributesSet> target;
  HRESULT hr = As(set, &target);
  return FAILED(hr) ? hr : target->SetType(type);
}

HRESULT NewList(Symbol* first, Symbol** out) {
  Symbol* list = NewTemp(Kind::List);
  // The list keeps pointers to the item symbols and takes no references, so the symbols must live
  // until AddFromList has run.
  list->items.push_back(first);
  *out = list;
  return S_OK;
}

HRESULT AppendToList(Symbol* list, Symbol* item) {
  list->items.push_back(item);
  return S_OK;
}

// Adds the items in the order they are listed and stops at the first failure; items before it stay
// added. For extensions the order matters: AddExtension tests against the attributes the package
// has at that moment, so an extension that needs an attribute brought by another must come after
// it.
HRESULT AddFromList(Symbol* object, ListOp op, Symbol* list) {
  for (Symbol* item : list->items) {
    HRESULT hr = E_UNEXPECTED;
    if (op == ListOp::Files || (op == ListOp::Attributes && object->kind == Kind::Component)) {
      ComPtr<IIndexComponent> component;
      hr = As(object, &component);
      if (SUCCEEDED(hr)) hr = op == ListOp::Files ? component->AddFile(item->object) : component->AddAttribute(item->object);
    } else if (op == ListOp::Attributes && object->kind == Kind::AttributesSet) {
      ComPtr<IAttributesSet> set;
      hr = As(object, &set);
      if (SUCCEEDED(hr)) hr = set->AddAttribute(item->object);
    } else {
      // What is left is a package: its extensions, or attributes for an object that is neither a
      // component nor an attributes set.
      ComPtr<IPackage> package;
      hr = As(object, &package);
      if (SUCCEEDED(hr))
        hr = op == ListOp::Extensions ? package->AddExtension(item->object) : package->AddAttribute(item->object);
      // E_INVALIDARG is the package's way of refusing an extension; other failures keep their bare
      // code.
      if (hr == E_INVALIDARG && op == ListOp::Extensions) ExplainRefusedExtension(item);
    }
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SetExpression(Symbol* package, bool component, Symbol* logic) {
  ComPtr<IPackage> target;
  HRESULT hr = As(package, &target);
  if (FAILED(hr)) return hr;
  // The words built here hold attribute ids. The package imports them into its own stored form,
  // and also refreshes its complete flag or its extensions.
  return component ? target->SetComponentExpr(logic->object) : target->SetPackageExpr(logic->object);
}

HRESULT SetPackageFlag(Symbol* package, PackageFlag flag, bool on) {
  ComPtr<IPackage> target;
  HRESULT hr = As(package, &target);
  if (FAILED(hr)) return hr;
  switch (flag) {
    case PackageFlag::Lock: return target->SetLocked(on ? 1 : 0);
    case PackageFlag::Extension: return target->SetExtension(on ? 1 : 0);
    case PackageFlag::Unsupported: return target->SetUnsupported(on ? 1 : 0);
  }
  return E_UNEXPECTED;
}

HRESULT SetPackageLink(Symbol* package, PackageLink link, Symbol* target) {
  ComPtr<IPackage> from;
  HRESULT hr = As(package, &from);
  if (FAILED(hr)) return hr;
  // Returns early because the automatic download below is for DLL files and has no meaning for a
  // base package.
  if (link == PackageLink::BasePackage) return from->SetBasePackage(target->object);
  hr = link == PackageLink::DeployDLL ? from->SetDeployDLL(target->object) : from->SetConfigDLL(target->object);
  ComPtr<IIndexFile> file;
  if (SUCCEEDED(hr)) hr = As(target, &file);
  // A file that a package needs for deployment or configuration is marked for automatic download
  // as well, so the source need not say so. This is set after the link succeeded.
  return FAILED(hr) ? hr : file->SetAutoDownload(1);
}

// One construct serves three kinds of object, and the kind decides which path is set: a
// component's relative path, a package's default CID path, or a file's location for what remains.
HRESULT SetPathString(Symbol* object, Symbol* strings) {
  // The text as a multibyte string of the system's code page.
  ComPtr<INativeStringFactory> factory;
  ComPtr<INativeStringBase> native;
  ComPtr<IUnknown> data;
  HRESULT hr = GetNativeStringFactory(CLSID_CWin32MBCSNativeStringStringFactory, factory.Put());
  if (SUCCEEDED(hr)) hr = factory->CreateFromTranslatable(strings->object, 0, 0, 0, IID_INativeStringBase, native.PutVoid());
  if (SUCCEEDED(hr)) hr = native->GetStringData(IID_IUnknown, data.PutVoid());
  if (FAILED(hr)) return hr;
  if (object->kind == Kind::Component) {
    ComPtr<IIndexComponent> component;
    hr = As(object, &component);
    return FAILED(hr) ? hr : component->SetRelativePath(data.Get());
  }
  if (object->kind == Kind::Package) {
    ComPtr<IPackage> package;
    hr = As(object, &package);
    return FAILED(hr) ? hr : package->SetDefCIDPath(data.Get());
  }
  ComPtr<IIndexFile> file;
  hr = As(object, &file);
  return FAILED(hr) ? hr : file->SetLocation(data.Get());
}

HRESULT SetFileFlag(Symbol* file, FileFlag flag, bool on) {
  ComPtr<IIndexFile> target;
  HRESULT hr = As(file, &target);
  if (FAILED(hr)) return hr;
  // Any flag other than AutoDownload sets automatic deployment.
  return flag == FileFlag::AutoDownload ? target->SetAutoDownload(on ? 1 : 0) : target->SetAutoDeploy(on ? 1 : 0);
}

HRESULT SetChecksum(Symbol* file, Symbol* guid) {
  ComPtr<IIndexFile> target;
  HRESULT hr = As(file, &target);
  // The checksum is the 16 bytes of the GUID as they lie in memory. On a little-endian machine the
  // first three fields are thus reversed against the written form: a GUID that begins 00112233
  // gives the bytes 33 22 11 00.
  return FAILED(hr) ? hr : target->SetChecksum(reinterpret_cast<const BYTE*>(&guid->guid));
}

HRESULT SetSize(Symbol* file, Symbol* integer) {
  ComPtr<IIndexFile> target;
  HRESULT hr = As(file, &target);
  // The size comes from a 32-bit integer, so 4294967295 is the largest that can be given.
  return FAILED(hr) ? hr : target->SetSize(integer->integer);
}

HRESULT LogicConstant(bool value, Symbol** out) {
  // Takes the same two-word shape as an operand, with a fixed word in place of the attribute id,
  // so operators can combine it like any other.
  return NewLogic({kLogicMarker, value ? 0xFFFFFF07u : 0xFFFFFF08u}, out);
}

// The attribute is written as its record id, so its object must be able to answer one at this
// point.
HRESULT LogicOperand(Symbol* attribute, Symbol** out) {
  ComPtr<IIndexObject> object;
  DWORD id = 0;
  HRESULT hr = As(attribute, &object);
  if (SUCCEEDED(hr)) hr = object->GetId(&id);
  return FAILED(hr) ? hr : NewLogic({kLogicMarker, id}, out);
}

// Postfix order: the words of a, those of b, then the operator. With the marker as M, the arrays M
// 5 and M 9 give M 5 M 9 op. No brackets are needed, since the order in which the calls nest fixes
// the grouping.
HRESULT LogicBinary(Symbol* a, Symbol* b, uint32_t op, Symbol** out) {
  std::vector<DWORD> words;
  HRESULT hr = LogicWords(a, &words);
  if (SUCCEEDED(hr)) hr = LogicWords(b, &words);
  if (FAILED(hr)) return hr;
  words.push_back(op);
  return NewLogic(words, out);
}

// Also postfix, with one operand: M 5 becomes M 5 not. The operand's own array is left as it was,
// and a new one is made.
HRESULT LogicNot(Symbol* a, Symbol** out) {
  std::vector<DWORD> words;
  HRESULT hr = LogicWords(a, &words);
  if (FAILED(hr)) return hr;
  words.push_back(kLogicNot);
  return NewLogic(words, out);
}

}  // namespace pdl
