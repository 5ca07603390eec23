// Writes sample string objects into a directory: translatable.obj (a
// translatable string with an ANSI and a Unicode variant) and abc.obj (the
// ANSI string data "abc"), each in the object form.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/com/comptr.h"
#include "storage/com/registrations.h"
#include "storage/streams/streams.h"
#include "storage/strings/stringarray.h"

namespace {

[[maybe_unused]] const int g_classes = ReadStorageRegistrations();

bool SaveObject(IUnknown* object, const std::string& path) {
  auto form = ComPtr<CMemBuff>::Adopt(new CMemBuff);
  if (FAILED(form->WriteObject(object))) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(form->Data()), std::streamsize(form->Length()));
  file.close();
  return !file.fail();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: strsample DIR\n");
    return 2;
  }
  const std::string dir = argv[1];

  // "Street" in British English, as ANSI text; "Straße" in German, as UTF-16.
  auto english = ComPtr<IWStringData>::Adopt(new CZarnStringData("Street", 6, kStringWidth8, kStringNativeOrder,
                                                                 STRING_ANSI, 0, 0x809));
  const std::u16string german = u"Stra\u00DFe";
  auto germanData = ComPtr<IWStringData>::Adopt(new CZarnStringData(
      german.data(), ULONG(german.size()), kStringWidth16, kStringNativeOrder, STRING_UNICODE, 0, 0x407));
  auto translatable = ComPtr<IZarnStringArray>::Adopt(new CTranslatableString);
  if (FAILED(translatable->Add(english.Get(), nullptr)) || FAILED(translatable->Add(germanData.Get(), nullptr)))
    return 1;

  auto abc = ComPtr<IWStringData>::Adopt(
      new CZarnStringData("abc", 3, kStringWidth8, kStringNativeOrder, STRING_ANSI, 0, 0));

  if (!SaveObject(translatable.Get(), dir + "/translatable.obj") || !SaveObject(abc.Get(), dir + "/abc.obj")) {
    std::fprintf(stderr, "strsample: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
