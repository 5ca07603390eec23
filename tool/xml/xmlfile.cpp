#include "tool/xml/xmlfile.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "platform/com/comstream.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/misc.h"
#include "platform/win32/securityapi.h"
#include "storage/com/objectbase.h"

namespace {

constexpr char kOwnerOnly[] = "D:P(A;;FA;;;OW)";
constexpr int kTemporaryAttempts = 8;
constexpr DWORD kWriteChunk = 1u << 20;
constexpr HRESULT kXmlFileTooLarge = MakeHr(0x800700DFu);  // ERROR_FILE_TOO_LARGE

// A sequential stream that reads an open file, for the document's load.
class CFileReadStream final : public ISequentialStream, public CObjectBase {
 public:
  explicit CFileReadStream(HANDLE file) : file_(file) {}
  ~CFileReadStream() override { CloseHandle(file_); }
  OBJECT_BASE_UNKNOWN
  void* FindInterface(REFIID riid) override { return FindInterfaceOf<ISequentialStream>(this, riid); }

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    DWORD got = 0;
    if (!ReadFile(file_, buffer, size, &got, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    if (read) *read = got;
    return got == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  HANDLE file_;
};

std::u16string Terminated(std::u16string_view text) { return std::u16string(text); }

HRESULT LastError() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// A new file beside the target that nobody else can read, named by the
// target and a random suffix; INVALID_HANDLE_VALUE when none can be made.
HANDLE CreatePrivateTemporary(const std::u16string& target, std::u16string* name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kOwnerOnly, SDDL_REVISION_1, &descriptor, nullptr))
    return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kTemporaryAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    GUID random{};
    if (FAILED(CoCreateGuid(&random))) break;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".~%08X", unsigned(random.Data1));
    *name = target + std::u16string(suffix, suffix + std::char_traits<char>::length(suffix));
    file = CreateFileW(name->c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  LocalFree(descriptor);
  return file;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const DWORD chunk = DWORD(std::min<size_t>(kWriteChunk, bytes.size() - at));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + at, chunk, &written, nullptr) || written == 0) return false;
    at += written;
  }
  return true;
}

}  // namespace

HRESULT LoadXmlConfiguration(std::u16string_view path, std::u16string_view passphrase, CXmlLibrary* library,
                             const XmlMessageSink& sink) {
  *library = CXmlLibrary();
  const std::string shown = XmlMessageText(path);
  auto print = [&](const std::string& message) {
    if (sink) sink(message);
  };
  const std::u16string name = Terminated(path);
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const HRESULT hr = LastError();
    print("Could not open SNF file: " + shown + "\n");
    return hr;
  }
  auto stream = ComPtr<ISequentialStream>::Adopt(new (std::nothrow) CFileReadStream(file));
  if (!stream) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }

  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr =
      CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, document.PutVoid());
  BSTR property = SUCCEEDED(hr) ? SysAllocString(u"MaxXMLSize") : nullptr;
  if (SUCCEEDED(hr) && !property) hr = E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) {
    VARIANT bound;
    VariantInit(&bound);
    bound.vt = VT_I4;
    bound.lVal = LONG(kXmlConfigurationMaxBytes >> 10);
    hr = document->setProperty(property, bound);
  }
  SysFreeString(property);
  if (SUCCEEDED(hr)) hr = document->put_async(VARIANT_FALSE);
  if (SUCCEEDED(hr)) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = stream.Get();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    hr = document->load(source, &loaded);
    if (SUCCEEDED(hr) && loaded != VARIANT_TRUE) {
      HRESULT reason = XML_E_MALFORMED;
      document->GetLoadError(&reason);
      hr = FAILED(reason) ? reason : XML_E_MALFORMED;
    }
  }
  ComPtr<IXMLDOMElement> root;
  if (SUCCEEDED(hr) && (document->get_documentElement(root.Put()) != S_OK || !root)) hr = XML_E_MALFORMED;
  if (FAILED(hr)) {
    print("Could not parse XML file: " + shown + "\n");
    return hr;
  }
  CXmlReader reader(passphrase, sink);
  return library->Read(root.Get(), reader);
}

HRESULT WriteXmlConfiguration(const CXmlLibrary& library, std::u16string_view passphrase, std::string* bytes,
                              const XmlMessageSink& sink) {
  bytes->clear();
  const CPasswordCipher cipher(passphrase, library.srcLocation);
  CXmlLineWriter writer(cipher, sink);
  const HRESULT hr = library.Write(writer);
  if (FAILED(hr)) return hr;
  if (writer.Bytes().size() > kXmlConfigurationMaxBytes)
    return writer.Fail("Could not write Library: the file would be larger than 64 MiB\n", kXmlFileTooLarge);
  return ComGuard([&] {
    *bytes = writer.Bytes();
    return S_OK;
  });
}

HRESULT SaveXmlConfiguration(std::u16string_view path, const CXmlLibrary& library, std::u16string_view passphrase,
                             const XmlMessageSink& sink) {
  std::string bytes;
  HRESULT hr = WriteXmlConfiguration(library, passphrase, &bytes, sink);
  if (FAILED(hr)) return hr;
  const std::u16string target = Terminated(path);
  std::u16string temporary;
  HANDLE file = target.empty() ? INVALID_HANDLE_VALUE : CreatePrivateTemporary(target, &temporary);
  if (file == INVALID_HANDLE_VALUE) return kXmlSaveCannotOpen;
  const bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
  hr = written ? S_OK : LastError();
  CloseHandle(file);
  if (SUCCEEDED(hr) &&
      !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    hr = LastError();
  if (FAILED(hr)) DeleteFileW(temporary.c_str());
  return hr;
}
