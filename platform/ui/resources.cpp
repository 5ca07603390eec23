// The resource tables of modules, the texts with their inserts, and the
// pictures behind icon and bitmap handles.
#include <dlfcn.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/nls/nls.h"
#include "platform/ui/internal.h"
#include "platform/ui/resources.h"
#include "platform/win32/message.h"
#include "platform/win32/misc.h"

using namespace ui_internal;

namespace {

constexpr UINT kTypeBitmap = 2;
constexpr UINT kTypeIcon = 3;
constexpr UINT kTypeDialog = 5;
constexpr UINT kTypeString = 6;
constexpr UINT kTypeGroupIcon = 14;

// What FindResource hands out.
struct ResourceRef {
  HINSTANCE module;
  UINT type;
  UINT id;
  const void* data;
  DWORD size;
};

// A picture a handle stands for.
struct Picture {
  HINSTANCE module;
  QImage image;
};

struct Module {
  const UiResourceTable* table = nullptr;
  std::map<UINT, std::u16string_view> strings;
  std::map<UINT, const UiDialogTemplate*> dialogs;
  std::map<std::pair<UINT, UINT>, const UiImageEntry*> images;  // (kind, id)
  std::vector<std::unique_ptr<ResourceRef>> refs;
  std::map<std::pair<UINT, UINT>, void*> loaded;  // (kind, id) -> picture handle
};

std::mutex g_lock;
std::map<HINSTANCE, Module>& Modules() {
  static auto* modules = new std::map<HINSTANCE, Module>;
  return *modules;
}
std::map<const void*, Picture>& Pictures() {
  static auto* pictures = new std::map<const void*, Picture>;
  return *pictures;
}
std::set<const ResourceRef*>& Refs() {
  static auto* refs = new std::set<const ResourceRef*>;
  return *refs;
}
// Picture handles are addresses of the layer's own that are never reused.
uintptr_t g_nextPicture = 0x70000;

// Checks a table and indexes it.
DWORD IndexTable(const UiResourceTable* table, Module* out) {
  if (!table) return ERROR_INVALID_PARAMETER;
  if ((table->stringCount && !table->strings) || (table->dialogCount && !table->dialogs) ||
      (table->imageCount && !table->images)) {
    return ERROR_INVALID_PARAMETER;
  }
  out->table = table;
  for (UINT i = 0; i < table->stringCount; ++i) {
    const UiStringEntry& e = table->strings[i];
    if (!e.text || !out->strings.emplace(e.id, std::u16string_view(e.text)).second) return ERROR_INVALID_PARAMETER;
  }
  for (UINT i = 0; i < table->dialogCount; ++i) {
    const UiDialogTemplate& d = table->dialogs[i];
    if ((d.controlCount && !d.controls) || !out->dialogs.emplace(d.id, &d).second) return ERROR_INVALID_PARAMETER;
  }
  for (UINT i = 0; i < table->imageCount; ++i) {
    const UiImageEntry& e = table->images[i];
    if (!e.png || !out->images.emplace(std::make_pair(UINT(e.kind), e.id), &e).second) return ERROR_INVALID_PARAMETER;
  }
  return NO_ERROR;
}

void ForgetModule(HINSTANCE module) {
  auto it = Modules().find(module);
  if (it == Modules().end()) return;
  for (const auto& ref : it->second.refs) Refs().erase(ref.get());
  for (const auto& [key, handle] : it->second.loaded) Pictures().erase(handle);
  Modules().erase(it);
}

// The strings of a table for LoadStringA, in CP_ACP.
DWORD GiveAnsiStrings(HINSTANCE module, const UiResourceTable* table) {
  std::vector<std::string> texts;
  texts.reserve(table->stringCount);
  for (UINT i = 0; i < table->stringCount; ++i) texts.push_back(WideToAnsi(table->strings[i].text));
  std::vector<StringTableEntry> entries;
  entries.reserve(texts.size());
  for (UINT i = 0; i < table->stringCount; ++i) entries.push_back({table->strings[i].id, texts[i].c_str()});
  Win32RemoveStringTables(module);
  return entries.empty() ? DWORD(NO_ERROR) : Win32SetStringTable(module, 0, entries.data(), entries.size());
}

UINT TypeNumber(const void* type) {
  if (!type || !IS_INTRESOURCE(type)) return 0;
  return UINT(reinterpret_cast<UINT_PTR>(type));
}

HRSRC Find(HINSTANCE module, const void* name, const void* type) {
  const UINT kind = TypeNumber(type);
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Modules().find(module);
  if (it == Modules().end() || !kind ||
      (kind != kTypeBitmap && kind != kTypeIcon && kind != kTypeGroupIcon && kind != kTypeDialog &&
       kind != kTypeString)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const UINT id = UINT(reinterpret_cast<UINT_PTR>(name));
  Module& m = it->second;
  const void* data = nullptr;
  DWORD size = 0;
  if (kind == kTypeDialog) {
    const auto d = m.dialogs.find(id);
    if (d != m.dialogs.end()) data = d->second, size = sizeof(UiDialogTemplate);
  } else if (kind == kTypeString) {
    const auto s = m.strings.find(id);
    if (s != m.strings.end()) data = s->second.data(), size = DWORD(s->second.size() * 2);
  } else {
    const UINT imageKind = kind == kTypeBitmap ? UI_BITMAP : UI_ICON;
    const auto e = m.images.find({imageKind, id});
    if (e != m.images.end()) data = e->second->png, size = e->second->size;
  }
  if (!data) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  for (const auto& ref : m.refs) {
    if (ref->type == kind && ref->id == id) return reinterpret_cast<HRSRC>(ref.get());
  }
  m.refs.push_back(std::make_unique<ResourceRef>(ResourceRef{module, kind, id, data, size}));
  Refs().insert(m.refs.back().get());
  return reinterpret_cast<HRSRC>(m.refs.back().get());
}

void* LoadPicture(HINSTANCE module, UINT kind, const void* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Modules().find(module);
  if (it == Modules().end() || !name || !IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const UINT id = UINT(reinterpret_cast<UINT_PTR>(name));
  Module& m = it->second;
  if (const auto loaded = m.loaded.find({kind, id}); loaded != m.loaded.end()) return loaded->second;
  const auto entry = m.images.find({kind, id});
  if (entry == m.images.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  QImage image;
  if (!image.loadFromData(entry->second->png, int(entry->second->size), "PNG")) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  void* handle = reinterpret_cast<void*>(g_nextPicture);
  g_nextPicture += 0x10;
  Pictures().emplace(handle, Picture{module, image});
  m.loaded.emplace(std::make_pair(kind, id), handle);
  return handle;
}

// One insert as the counted arguments of FormatMessageA take it.
struct PreparedInserts {
  std::vector<std::string> texts;
  std::vector<DWORD_PTR> values;
};

// Rewrites the text's inserts so that each form fits its insert: a number
// named in a text form ("%1", "%1!s!") becomes "%1!I64d!"; a text named in
// a number form is refused.
bool FitForms(const std::string& text, const std::vector<UiInsert>& inserts, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out->push_back(text[i]);
      continue;
    }
    size_t end = i + 1;
    int number = 0;
    if (text[end] >= '1' && text[end] <= '9') {
      number = text[end++] - '0';
      if (end < text.size() && text[end] >= '0' && text[end] <= '9') number = number * 10 + (text[end++] - '0');
    }
    if (!number) {
      out->append(text, i, 2);
      ++i;
      continue;
    }
    std::string spec;
    bool hasSpec = false;
    if (end < text.size() && text[end] == '!') {
      const size_t close = text.find('!', end + 1);
      if (close != std::string::npos) {
        spec = text.substr(end + 1, close - end - 1);
        hasSpec = true;
        end = close + 1;
      }
    }
    const bool textForm = !hasSpec || (!spec.empty() && spec.back() == 's');
    if (size_t(number) <= inserts.size()) {
      const UiInsert& insert = inserts[size_t(number) - 1];
      if (insert.isNumber && textForm) {
        *out += '%';
        *out += std::to_string(number) + "!I64d!";
        i = end - 1;
        continue;
      }
      if (!insert.isNumber && !textForm) return false;
    }
    out->append(text, i, end - i);
    i = end - 1;
  }
  return true;
}

BOOL FormatUtf8(const std::string& text, const std::vector<UiInsert>& inserts, std::u16string* out) {
  out->clear();
  std::string fitted;
  if (!FitForms(text, inserts, &fitted)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PreparedInserts prepared;
  prepared.texts.reserve(inserts.size());
  for (const UiInsert& insert : inserts) {
    std::string utf8;
    if (!insert.isNumber) Utf16ToUtf8(insert.text, &utf8);
    prepared.texts.push_back(std::move(utf8));
  }
  for (size_t i = 0; i < inserts.size(); ++i) {
    prepared.values.push_back(inserts[i].isNumber ? DWORD_PTR(inserts[i].number)
                                                  : reinterpret_cast<DWORD_PTR>(prepared.texts[i].c_str()));
  }
  const FormatMessageArguments arguments{prepared.values.data(), DWORD(prepared.values.size())};
  char* formatted = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_COUNTED_ARGUMENTS,
                                 fitted.c_str(), 0, 0, reinterpret_cast<LPSTR>(&formatted), 0,
                                 reinterpret_cast<va_list*>(const_cast<FormatMessageArguments*>(&arguments)));
  if (!n) return FALSE;
  const bool converted = Utf8ToUtf16(std::string_view(formatted, n), out);
  LocalFree(formatted);
  if (!converted) {
    out->clear();
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

namespace ui_internal {

QImage ImageOf(const void* handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = Pictures().find(handle);
  return it == Pictures().end() ? QImage() : it->second.image;
}

QIcon IconOf(HICON icon) {
  const QImage image = ImageOf(icon);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

std::u16string AnsiToWide(const char* text) { return text ? CodePageToUtf16(CP_ACP, text) : std::u16string(); }

std::string WideToAnsi(const std::u16string& text) { return Utf16ToCodePage(CP_ACP, text); }

}  // namespace ui_internal

DWORD UiRegisterResources(HINSTANCE module, const UiResourceTable* table) {
  if (!module) return ERROR_INVALID_PARAMETER;
  Module indexed;
  if (const DWORD error = IndexTable(table, &indexed)) return error;
  if (const DWORD error = GiveAnsiStrings(module, table)) return error;
  std::lock_guard<std::mutex> guard(g_lock);
  ForgetModule(module);
  Modules().emplace(module, std::move(indexed));
  return NO_ERROR;
}

HINSTANCE UiRegisterResourceTable(const UiResourceTable* table) {
  // An address of the layer's own, kept for the life of the process, is a
  // handle no module has and no later table gets.
  static std::vector<std::unique_ptr<char[]>> handles;
  static std::mutex handlesLock;
  std::lock_guard<std::mutex> guard(handlesLock);
  handles.push_back(std::make_unique<char[]>(16));
  HINSTANCE handle = handles.back().get();
  if (const DWORD error = UiRegisterResources(handle, table)) {
    handles.pop_back();
    SetLastError(error);
    return nullptr;
  }
  return handle;
}

DWORD UiRemoveResources(HINSTANCE module) {
  Win32RemoveStringTables(module);
  std::lock_guard<std::mutex> guard(g_lock);
  if (!Modules().count(module)) return ERROR_RESOURCE_NAME_NOT_FOUND;
  ForgetModule(module);
  return NO_ERROR;
}

HINSTANCE UiModuleOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return info.dli_fbase;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(g_lock);
  if (size > 0) buffer[0] = u'\0';
  const auto it = Modules().find(module);
  const std::u16string_view* text = nullptr;
  if (it != Modules().end()) {
    const auto entry = it->second.strings.find(id);
    if (entry != it->second.strings.end()) text = &entry->second;
  }
  if (!text) {
    if (size == 0) *reinterpret_cast<LPCWSTR*>(buffer) = nullptr;
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  const std::u16string_view found = *text;
  SetLastError(NO_ERROR);
  if (size == 0) {
    *reinterpret_cast<LPCWSTR*>(buffer) = found.data();
    return int(found.size());
  }
  const size_t n = std::min(found.size(), size_t(size) - 1);
  std::memcpy(buffer, found.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
  return int(n);
}

HRSRC FindResourceW(HINSTANCE module, LPCWSTR name, LPCWSTR type) { return Find(module, name, type); }
HRSRC FindResourceA(HINSTANCE module, LPCSTR name, LPCSTR type) { return Find(module, name, type); }

HGLOBAL LoadResource(HINSTANCE, HRSRC resource) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto* ref = reinterpret_cast<const ResourceRef*>(resource);
  if (!Refs().count(ref)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<void*>(ref->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HINSTANCE, HRSRC resource) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto* ref = reinterpret_cast<const ResourceRef*>(resource);
  if (!Refs().count(ref)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return ref->size;
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) { return static_cast<HICON>(LoadPicture(module, UI_ICON, name)); }
HICON LoadIconA(HINSTANCE module, LPCSTR name) { return static_cast<HICON>(LoadPicture(module, UI_ICON, name)); }
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadPicture(module, UI_BITMAP, name));
}
HBITMAP LoadBitmapA(HINSTANCE module, LPCSTR name) {
  return static_cast<HBITMAP>(LoadPicture(module, UI_BITMAP, name));
}

BOOL UiImageSize(const void* image, int* width, int* height) {
  const QImage found = ImageOf(image);
  if (found.isNull()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (width) *width = found.width();
  if (height) *height = found.height();
  return TRUE;
}

RECT UiDialogUnitsToPixels(const RECT& units, int baseX, int baseY) {
  // The platform's MulDiv: rounded half away from zero.
  auto mulDiv = [](LONG value, int times, int by) {
    const long long product = static_cast<long long>(value) * times;
    const long long half = by / 2;
    return LONG(product >= 0 ? (product + half) / by : -((-product + half) / by));
  };
  return RECT{mulDiv(units.left, baseX, 4), mulDiv(units.top, baseY, 8), mulDiv(units.right, baseX, 4),
              mulDiv(units.bottom, baseY, 8)};
}

std::u16string UiLoadString(HINSTANCE module, UINT id) {
  LPCWSTR text = nullptr;
  const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? std::u16string(text, size_t(n)) : std::u16string();
}

BOOL UiFormatText(const std::u16string& text, const std::vector<UiInsert>& inserts, std::u16string* out) {
  std::string utf8;
  if (!Utf16ToUtf8(text, &utf8)) {
    out->clear();
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return FormatUtf8(utf8, inserts, out);
}

BOOL UiFormatString(HINSTANCE module, UINT id, const std::vector<UiInsert>& inserts, std::u16string* out) {
  LPCWSTR text = nullptr;
  const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || !text) {
    out->clear();
    return FALSE;
  }
  return UiFormatText(std::u16string(text, size_t(n)), inserts, out);
}

BOOL UiFormatPrintfString(HINSTANCE module, UINT id, const std::vector<UiInsert>& inserts, std::u16string* out) {
  LPCWSTR text = nullptr;
  const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  std::string utf8;
  if (n <= 0 || !text || !Utf16ToUtf8(std::u16string_view(text, size_t(n)), &utf8)) {
    out->clear();
    return FALSE;
  }
  return FormatUtf8(UiNumberPrintfForms(utf8), inserts, out);
}

std::string UiNumberPrintfForms(const std::string& text) {
  std::string out;
  int next = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += "%%";
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-+ #0", text[j])) ++j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    if (j < text.size() && text[j] == '.') {
      ++j;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    }
    if (text.compare(j, 3, "I64") == 0) j += 3;
    else if (text.compare(j, 2, "ll") == 0) j += 2;
    else if (j < text.size() && (text[j] == 'l' || text[j] == 'h')) ++j;
    if (j < text.size() && std::strchr("diuxXocs", text[j]) && text[j]) {
      out += '%';
      out += std::to_string(next++) + "!" + text.substr(i + 1, j - i) + "!";
      i = j;
    } else {
      out += "%%";
    }
  }
  return out;
}
