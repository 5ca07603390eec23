#include "tool/config/driver.h"

#include "platform/com/com.h"
#include "platform/nls/nls.h"
#include "tool/config/libraryconfig.h"
#include "tool/config/passphrase.h"
#include "tool/config/update.h"

namespace {

constexpr int kSucceeded = 0;
constexpr int kFailed = 1;

bool IsPrefixOf(const std::string& word, const char* command) {
  const std::string_view name(command);
  if (word.empty() || word.size() > name.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    if (lower(word[i]) != lower(name[i])) return false;
  }
  return true;
}

std::u16string WideArgument(const std::string& text) {
  std::u16string wide;
  if (!Utf8ToUtf16(text, &wide)) wide = CodePageToUtf16(CP_ACP, text);
  return wide;
}

// Asks for the passphrase only when the file holds sealed passwords, and
// then reads the file again with it.
HRESULT LoadXmlWithPassphrase(CLibraryConfig& config, const std::u16string& path, CPassphrase& passphrase,
                              std::u16string* given) {
  HRESULT hr = config.LoadXml(path, *given);
  if (FAILED(hr) || !config.XmlHoldsSealedPasswords() || !given->empty()) return hr;
  hr = passphrase.Get(given);
  if (FAILED(hr) || given->empty()) return hr;
  return config.LoadXml(path, *given);
}

int Import(const LibraryLocation& library, const std::u16string& path, const CMessages& messages) {
  CPassphrase passphrase(messages);
  std::u16string given;
  {
    // A copy of the library takes the file first, and is thrown away.
    CLibraryConfig check(library, messages);
    if (FAILED(check.LoadLibrary(false))) return messages.Print(kFailed, MSG_LIBRARY_NOT_LOADED);
    if (FAILED(LoadXmlWithPassphrase(check, path, passphrase, &given)))
      return messages.Print(kFailed, MSG_XML_NOT_LOADED);
    if (FAILED(check.PrepareImport())) return messages.Print(kFailed, MSG_NOT_PREPARED);
  }
  CLibraryConfig config(library, messages);
  if (FAILED(config.LoadXml(path, given))) return messages.Print(kFailed, MSG_XML_NOT_LOADED);
  if (FAILED(config.LoadLibrary(true))) return messages.Print(kFailed, MSG_LIBRARY_NOT_LOADED);
  if (FAILED(config.Convert(ConfigDirection::Import))) return messages.Print(kFailed, MSG_NOT_IMPORTED);
  if (FAILED(config.SaveLibrary())) return messages.Print(kFailed, MSG_LIBRARY_NOT_SAVED);
  if (!config.ApplyAfterSave()) return kFailed;
  return messages.Print(kSucceeded, MSG_COMPLETED);
}

int Export(const LibraryLocation& library, const std::u16string& path, const CMessages& messages) {
  CLibraryConfig config(library, messages);
  if (FAILED(config.LoadLibrary(false))) return messages.Print(kFailed, MSG_LIBRARY_NOT_LOADED);
  CPassphrase passphrase(messages);
  std::u16string given;
  if (FAILED(passphrase.Get(&given))) return messages.Print(kFailed, MSG_XML_NOT_SAVED);
  if (FAILED(config.Convert(ConfigDirection::Export, !given.empty())))
    return messages.Print(kFailed, MSG_LIBRARY_NOT_CONVERTED);
  if (FAILED(config.SaveXml(path, given))) return messages.Print(kFailed, MSG_XML_NOT_SAVED);
  if (given.empty() || config.PasswordsLeftOut()) messages.Show(MSG_PASSWORDS_LEFT_OUT);
  return messages.Print(kSucceeded, MSG_COMPLETED);
}

int Run(const std::vector<std::string>& arguments, const CMessages& messages) {
  // Fewer than two arguments: how to use the tool.
  if (arguments.size() < 2) return messages.Print(kSucceeded, MSG_USAGE);
  const QuilletCommand command = SelectCommand(arguments[0]);
  if (command == QuilletCommand::None) {
    messages.Show(MSG_UNRECOGNISED_QUALIFIER, XmlMessageText(WideArgument(arguments[0])).c_str());
    return messages.Print(kFailed, MSG_USAGE);
  }
  if (arguments[1].empty()) return messages.Print(kFailed, MSG_NO_LIBRARY_PATH);
  const LibraryLocation library = LocateLibrary(WideArgument(arguments[1]));
  // Update needs no file: a third argument is ignored.
  if (command == QuilletCommand::Update) return RunUpdateCommand(library, messages);
  // Import and export need the file: without one, how to use the tool.
  if (arguments.size() < 3) return messages.Print(kFailed, MSG_USAGE);
  if (arguments[2].empty()) return messages.Print(kFailed, MSG_NO_XML_PATH);
  const std::u16string path = WideArgument(arguments[2]);
  return command == QuilletCommand::Import ? Import(library, path, messages) : Export(library, path, messages);
}

}  // namespace

QuilletCommand SelectCommand(const std::string& word) {
  if (IsPrefixOf(word, "Import")) return QuilletCommand::Import;
  if (IsPrefixOf(word, "Export")) return QuilletCommand::Export;
  if (IsPrefixOf(word, "Update")) return QuilletCommand::Update;
  return QuilletCommand::None;
}

int RunQuillet(const std::vector<std::string>& arguments, const CMessages& messages) {
  const HRESULT joined = CoInitialize(nullptr);
  const int status = Run(arguments, messages);
  if (SUCCEEDED(joined)) CoUninitialize();
  return status;
}
