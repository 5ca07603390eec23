#include "tool/xml/xmlmodel.h"

#include "platform/crypto/sealing.h"
#include "platform/nls/nls.h"
#include "storage/interfaces.h"
#include "platform/win32/misc.h"

namespace {

XmlValue Text(std::u16string_view text) { return XmlValue::Text(text); }
XmlValue Word(std::string word) { return XmlValue::Word(std::move(word)); }
XmlValue Number(LONG number) { return XmlValue::Number(number); }
XmlValue Bool(bool value) { return XmlValue::Word(XmlBoolText(value)); }
XmlValue Guid(REFGUID guid) { return XmlValue::Word(XmlGuidText(guid)); }
XmlValue Integrity(LONG level) { return XmlValue::Word(XmlIntegrityText(level)); }

// An element name of the model's own (ASCII) as a word of the file.
std::string Ascii(std::u16string_view name) { return std::string(name.begin(), name.end()); }

// The named child's attribute, as text.
HRESULT ChildText(IXMLDOMNode* node, std::u16string_view child, const char* attribute, const CXmlReader& reader,
                  std::u16string* value) {
  ComPtr<IXMLDOMNode> found;
  HRESULT hr = CXmlReader::RequiredChild(node, child, &found);
  if (SUCCEEDED(hr)) hr = reader.Text(found.Get(), attribute, value);
  return hr;
}

// The entry's name, or the message that it is no element name.
HRESULT CheckEntryName(std::u16string_view name, const char* doing, const XmlMessageSink& print) {
  if (IsXmlElementName(name)) return S_OK;
  print(std::string("Could not ") + doing + " custom entry " + XmlMessageText(name) + ": not an XML element name\n");
  return E_INVALIDARG;
}

}  // namespace

// ---- CXmlAccount ------------------------------------------------------------------

CXmlAccount::~CXmlAccount() { SecureZeroMemory(password.data(), password.size() * sizeof(char16_t)); }

HRESULT CXmlAccount::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  std::u16string text;
  bool encrypted = false;
  HRESULT hr = reader.Text(node, "username", &username);
  if (SUCCEEDED(hr)) hr = reader.Text(node, "password", &text);
  if (SUCCEEDED(hr)) hr = reader.Bool(node, "encrypted", &encrypted);
  if (SUCCEEDED(hr)) hr = reader.Bool(node, "use", &use);
  password.clear();
  passwordState = XmlPassword::None;
  if (FAILED(hr)) return hr;
  if (!encrypted) {
    // Not written by the tool, which never writes one in clear; read for
    // the format's sake.
    password = std::move(text);
    passwordState = password.empty() ? XmlPassword::None : XmlPassword::Known;
    return S_OK;
  }
  std::string sealed;
  if (!ParseXmlHex(text, &sealed)) return reader.CouldNotRetrieve("password");
  hr = reader.Cipher().Open(element_, username, sealed, &password);
  if (FAILED(hr)) return hr;
  passwordState = hr == S_OK ? XmlPassword::Known : XmlPassword::Undecryptable;
  return S_OK;
}

HRESULT CXmlAccount::Write(CXmlLineWriter& writer) const {
  std::string sealed;
  bool encrypted = false;
  if (writer.Cipher().HasPassphrase() && !password.empty()) {
    const HRESULT hr = writer.Cipher().Seal(element_, username, password, &sealed);
    if (FAILED(hr))
      return writer.Fail("Could not write " + Ascii(element_) + ": the password could not be sealed\n", hr);
    encrypted = true;
  }
  return writer.Line(depth_, "<%1 username='%2' password='%3' encrypted='%4' use='%5'/>",
                     {Word(Ascii(element_)), Text(username), Word(sealed), Bool(encrypted), Bool(use)});
}

// ---- CXmlParent -------------------------------------------------------------------

CXmlParent::CXmlParent(std::u16string element, int depth)
    : webAccount(u"WebAccount", depth + 1),
      proxyAccount(u"ProxyAccount", depth + 1),
      element_(std::move(element)),
      depth_(depth) {}

HRESULT CXmlParent::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  ComPtr<IXMLDOMNode> child;
  HRESULT hr = ChildText(node, u"URL", "src", reader, &url);
  if (SUCCEEDED(hr)) hr = ChildText(node, u"UNC", "src", reader, &unc);
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, u"SelectedProtocol", &child);
  if (SUCCEEDED(hr)) hr = reader.Protocol(child.Get(), "type", &protocol);
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, u"ProxyServer", &child);
  if (SUCCEEDED(hr)) hr = reader.Text(child.Get(), "url", &proxyServer);
  if (SUCCEEDED(hr)) hr = reader.Bool(child.Get(), "use", &useProxy);
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, u"ProxyServerPort", &child);
  if (SUCCEEDED(hr)) hr = reader.Long(child.Get(), "number", &proxyPort);
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, webAccount.Element(), &child);
  if (SUCCEEDED(hr)) hr = webAccount.Read(child.Get(), reader);
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, proxyAccount.Element(), &child);
  if (SUCCEEDED(hr)) hr = proxyAccount.Read(child.Get(), reader);
  return hr;
}

HRESULT CXmlParent::Write(CXmlLineWriter& writer) const {
  const int inner = depth_ + 1;
  writer.Line(depth_, "<%1>", {Word(Ascii(element_))});
  writer.Line(inner, "<URL src='%1'/>", {Text(url)});
  writer.Line(inner, "<UNC src='%1'/>", {Text(unc)});
  writer.Line(inner, "<SelectedProtocol type='%1'/>", {Word(XmlProtocolText(protocol))});
  writer.Line(inner, "<ProxyServer url='%1' use='%2'/>", {Text(proxyServer), Bool(useProxy)});
  writer.Line(inner, "<ProxyServerPort number='%1!ld!'/>", {Number(proxyPort)});
  webAccount.Write(writer);
  proxyAccount.Write(writer);
  return writer.Line(depth_, "</%1>", {Word(Ascii(element_))});
}

// ---- CXmlNotificationMethod ---------------------------------------------------------

namespace {

// The logged kinds, in the order of writing.
struct LoggedKind {
  const char16_t* element;
  const char* line;
  bool CXmlNotificationMethod::*flag;
};
constexpr LoggedKind kLoggedKinds[] = {
    {u"LogSystemErrors", "<LogSystemErrors/>", &CXmlNotificationMethod::logSystemErrors},
    {u"LogSystemWarnings", "<LogSystemWarnings/>", &CXmlNotificationMethod::logSystemWarnings},
    {u"LogSystemInfo", "<LogSystemInfo/>", &CXmlNotificationMethod::logSystemInfo},
    {u"LogSystemVerbose", "<LogSystemVerbose/>", &CXmlNotificationMethod::logSystemVerbose},
    {u"LogPackageNotifications", "<LogPackageNotifications/>", &CXmlNotificationMethod::logPackageNotifications},
    {u"LogPackageInformation", "<LogPackageInformation/>", &CXmlNotificationMethod::logPackageInformation},
};

}  // namespace

HRESULT CXmlNotificationMethod::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  HRESULT hr = reader.Text(node, "name", &name);
  if (SUCCEEDED(hr)) hr = reader.Guid(node, "guid", &guid);
  ComPtr<IXMLDOMNode> detail;
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, u"NotificationDetail", &detail);
  if (FAILED(hr)) return hr;
  enabled = bool(CXmlReader::Child(node, u"NotificationMethodEnabled"));
  for (const LoggedKind& kind : kLoggedKinds) this->*kind.flag = bool(CXmlReader::Child(detail.Get(), kind.element));
  return S_OK;
}

HRESULT CXmlNotificationMethod::Write(CXmlLineWriter& writer) const {
  writer.Line(depth_, "<NotificationMethod name='%1' guid='%2'>", {Text(name), Guid(guid)});
  if (enabled) writer.Line(depth_ + 1, "<NotificationMethodEnabled/>", {});
  writer.Line(depth_ + 1, "<NotificationDetail>", {});
  for (const LoggedKind& kind : kLoggedKinds)
    if (this->*kind.flag) writer.Line(depth_ + 2, kind.line, {});
  writer.Line(depth_ + 1, "</NotificationDetail>", {});
  return writer.Line(depth_, "</NotificationMethod>", {});
}

// ---- CXmlPackage ------------------------------------------------------------------

HRESULT CXmlPackage::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  HRESULT hr = reader.Text(node, "name", &name);
  if (SUCCEEDED(hr)) hr = reader.Text(node, "version", &version);
  if (SUCCEEDED(hr)) hr = reader.Guid(node, "guid", &guid);
  if (SUCCEEDED(hr)) hr = reader.Guid(node, "packguid", &packguid);
  if (SUCCEEDED(hr)) hr = reader.Bool(node, "subscribed", &subscribed);
  if (SUCCEEDED(hr)) hr = reader.Bool(node, "published", &published);
  return hr;
}

HRESULT CXmlPackage::Write(CXmlLineWriter& writer) const {
  return writer.Line(depth_, "<Package name='%1' version='%2' guid='%3' packguid='%4' subscribed='%5' published='%6'/>",
                     {Text(name), Text(version), Guid(guid), Guid(packguid), Bool(subscribed), Bool(published)});
}

// ---- CXmlCustomEntry --------------------------------------------------------------

bool CXmlCustomEntry::IsBinary() const { return type == HSV_BLOB; }

HRESULT CXmlCustomEntry::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  name = CXmlReader::NameOf(node);
  HRESULT hr = CheckEntryName(name, "read", [&](std::string_view message) { reader.Print(message); });
  if (SUCCEEDED(hr)) hr = reader.Long(node, "type", &type);
  if (SUCCEEDED(hr)) hr = reader.Long(node, "subtype", &subtype);
  value.clear();
  binary.clear();
  if (SUCCEEDED(hr)) hr = IsBinary() ? reader.Hex(node, "value", &binary) : reader.Text(node, "value", &value);
  if (SUCCEEDED(hr)) hr = reader.OptionalText(node, "id", &id);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CXmlCustomEntry::Write(CXmlLineWriter& writer) const {
  const HRESULT hr =
      CheckEntryName(name, "write", [&](std::string_view message) { writer.Fail(message, E_INVALIDARG); });
  if (FAILED(hr)) return hr;
  std::string element;
  Utf16ToUtf8(name, &element);  // an element name is ASCII
  const XmlValue shown = IsBinary() ? Word(XmlHexText(binary)) : Text(value);
  if (id) {
    return writer.Line(depth_, "<%1 type='%2!ld!' subtype='%3!ld!' value='%4' id='%5'/>",
                       {Word(element), Number(type), Number(subtype), shown, Text(*id)});
  }
  return writer.Line(depth_, "<%1 type='%2!ld!' subtype='%3!ld!' value='%4'/>",
                     {Word(element), Number(type), Number(subtype), shown});
}

// ---- CXmlCustomisedPackage --------------------------------------------------------

HRESULT CXmlCustomisedPackage::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  HRESULT hr = reader.Text(node, "name", &name);
  if (SUCCEEDED(hr)) hr = reader.Guid(node, "guid", &guid);
  if (SUCCEEDED(hr)) hr = reader.Bool(node, "subscribed", &subscribed);
  if (SUCCEEDED(hr)) hr = reader.Bool(node, "published", &published);
  if (SUCCEEDED(hr)) hr = reader.Long(node, "rollout", &rollout);
  packages.clear();
  entries.clear();
  for (const ComPtr<IXMLDOMNode>& package : CXmlReader::Elements(node, u"Package"))
    if (SUCCEEDED(hr)) hr = AddPackage().Read(package.Get(), reader);
  ComPtr<IXMLDOMNode> settings;
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, u"CustomSettings", &settings);
  if (SUCCEEDED(hr))
    for (const ComPtr<IXMLDOMNode>& entry : CXmlReader::Elements(settings.Get()))
      if (SUCCEEDED(hr)) hr = AddEntry().Read(entry.Get(), reader);
  return hr;
}

HRESULT CXmlCustomisedPackage::Write(CXmlLineWriter& writer) const {
  writer.Line(depth_, "<CustomisedPackage name='%1' guid='%2' subscribed='%3' published='%4' rollout='%5!ld!'>",
              {Text(name), Guid(guid), Bool(subscribed), Bool(published), Number(rollout)});
  for (const CXmlPackage& package : packages) package.Write(writer);
  writer.Line(depth_ + 1, "<CustomSettings>", {});
  for (const CXmlCustomEntry& entry : entries) entry.Write(writer);
  writer.Line(depth_ + 1, "</CustomSettings>", {});
  return writer.Line(depth_, "</CustomisedPackage>", {});
}

// ---- CXmlCid ----------------------------------------------------------------------

HRESULT CXmlCid::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  HRESULT hr = reader.Text(node, "name", &name);
  if (SUCCEEDED(hr)) hr = reader.Guid(node, "guid", &guid);
  if (SUCCEEDED(hr)) hr = reader.Long(node, "rollout", &rollout);
  packages.clear();
  for (const ComPtr<IXMLDOMNode>& package : CXmlReader::Elements(node, u"Package"))
    if (SUCCEEDED(hr)) hr = AddPackage().Read(package.Get(), reader);
  if (SUCCEEDED(hr)) hr = ChildText(node, u"CIDPath", "src", reader, &path);
  ComPtr<IXMLDOMNode> child;
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, u"CIDIntegrity", &child);
  if (SUCCEEDED(hr)) hr = reader.Integrity(child.Get(), "level", &integrity);
  if (SUCCEEDED(hr)) hr = CXmlReader::RequiredChild(node, account.Element(), &child);
  if (SUCCEEDED(hr)) hr = account.Read(child.Get(), reader);
  return hr;
}

HRESULT CXmlCid::Write(CXmlLineWriter& writer) const {
  writer.Line(depth_, "<CID name='%1' guid='%2' rollout='%3!ld!'>", {Text(name), Guid(guid), Number(rollout)});
  for (const CXmlPackage& package : packages) package.Write(writer);
  writer.Line(depth_ + 1, "<CIDPath src='%1'/>", {Text(path)});
  writer.Line(depth_ + 1, "<CIDIntegrity level='%1'/>", {Integrity(integrity)});
  account.Write(writer);
  return writer.Line(depth_, "</CID>", {});
}

// ---- CXmlScheduleTime, CXmlSchedule ---------------------------------------------

HRESULT CXmlScheduleTime::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  std::u16string entry;
  HRESULT hr = reader.Text(node, "entry", &entry);
  if (SUCCEEDED(hr)) {
    const size_t colon = entry.find(u':');
    if (colon == std::u16string::npos || !ParseXmlLong(std::u16string_view(entry).substr(0, colon), &hour) ||
        !ParseXmlLong(std::u16string_view(entry).substr(colon + 1), &minute))
      hr = reader.CouldNotRetrieve("entry");
  }
  if (SUCCEEDED(hr)) hr = reader.Long(node, "type", &type);
  return hr;
}

HRESULT CXmlScheduleTime::Write(CXmlLineWriter& writer) const {
  return writer.Line(depth_, "<ScheduleTime entry='%1!02ld!:%2!02ld!' type='%3!ld!'/>",
                     {Number(hour), Number(minute), Number(type)});
}

HRESULT CXmlSchedule::Read(IXMLDOMNode* node, const CXmlReader& reader) {
  HRESULT hr = reader.Guid(node, "guid", &guid);
  times.clear();
  for (const ComPtr<IXMLDOMNode>& time : CXmlReader::Elements(node, u"ScheduleTime"))
    if (SUCCEEDED(hr)) hr = AddTime().Read(time.Get(), reader);
  return hr;
}

HRESULT CXmlSchedule::Write(CXmlLineWriter& writer) const {
  writer.Line(depth_, "<Schedule guid='%1'>", {Guid(guid)});
  for (const CXmlScheduleTime& time : times) time.Write(writer);
  return writer.Line(depth_, "</Schedule>", {});
}

// ---- CXmlLibrary ------------------------------------------------------------------

CXmlLibrary::CXmlLibrary()
    : primaryParent(u"PrimaryParent", 1),
      secondaryParent(u"SecondaryParent", 1),
      notifications("Notifications", "NotificationMethod", 1),
      packages("Packages", "Package", 1),
      customisedPackages("CustomisedPackages", "CustomisedPackage", 1),
      cids("CIDS", "CID", 1),
      schedules("Schedules", "Schedule", 1),
      libraryAccount(u"LibraryAccount", 1),
      cidDefaultAccount(u"CIDDefaultAccount", 1) {}

void CXmlLibrary::FailSection(XmlSection section) {
  failed_[size_t(section)] = true;
  switch (section) {
    case XmlSection::Library:
      srcLocation.clear();
      srcServices.clear();
      exportOptions.reset();
      libraryAccount = CXmlAccount(libraryAccount.Element(), libraryAccount.Depth());
      cidDefaultAccount = CXmlAccount(cidDefaultAccount.Element(), cidDefaultAccount.Depth());
      libraryIntegrity = defaultCidIntegrity = kXmlIntegrityMedium;
      break;
    case XmlSection::Parents:
      primaryParent = CXmlParent(primaryParent.Element(), primaryParent.Depth());
      secondaryParent = CXmlParent(secondaryParent.Element(), secondaryParent.Depth());
      break;
    case XmlSection::Notifications:
      notifications.Clear();
      break;
    case XmlSection::Packages:
      packages.Clear();
      break;
    case XmlSection::CustomisedPackages:
      customisedPackages.Clear();
      break;
    case XmlSection::Cids:
      cids.Clear();
      break;
    case XmlSection::Schedules:
      schedules.Clear();
      break;
  }
}

HRESULT CXmlLibrary::Read(IXMLDOMNode* node, CXmlReader& reader) {
  *this = CXmlLibrary();
  if (CXmlReader::NameOf(node) != u"Library") {
    for (size_t i = 0; i < kXmlSectionCount; ++i) FailSection(XmlSection(i));
    return E_FAIL;
  }
  HRESULT library = reader.Text(node, "srclocation", &srcLocation);
  if (SUCCEEDED(library)) library = reader.Text(node, "srcservices", &srcServices);
  reader.SetSourceLocation(srcLocation);
  if (ComPtr<IXMLDOMNode> options = CXmlReader::Child(node, u"ExportOptions"); options && SUCCEEDED(library)) {
    XmlExportOptions read;
    library = reader.OptionalText(options.Get(), "dbversion", &read.dbVersion);
    if (SUCCEEDED(library)) library = reader.OptionalText(options.Get(), "preservedbversion", &read.preserveDbVersion);
    exportOptions = std::move(read);
  }

  ComPtr<IXMLDOMNode> child;
  HRESULT parents = CXmlReader::RequiredChild(node, primaryParent.Element(), &child);
  if (SUCCEEDED(parents)) parents = primaryParent.Read(child.Get(), reader);
  if (SUCCEEDED(parents)) parents = CXmlReader::RequiredChild(node, secondaryParent.Element(), &child);
  if (SUCCEEDED(parents)) parents = secondaryParent.Read(child.Get(), reader);

  auto readSection = [&](auto& collection) {
    ComPtr<IXMLDOMNode> found;
    const std::u16string name(collection.Section().begin(), collection.Section().end());
    HRESULT hr = CXmlReader::RequiredChild(node, name, &found);
    if (SUCCEEDED(hr)) hr = collection.Read(found.Get(), reader);
    return hr;
  };
  const HRESULT notificationsRead = readSection(notifications);
  const HRESULT packagesRead = readSection(packages);
  const HRESULT customisedRead = readSection(customisedPackages);
  const HRESULT cidsRead = readSection(cids);
  const HRESULT schedulesRead = readSection(schedules);

  if (SUCCEEDED(library)) library = CXmlReader::RequiredChild(node, libraryAccount.Element(), &child);
  if (SUCCEEDED(library)) library = libraryAccount.Read(child.Get(), reader);
  if (SUCCEEDED(library)) library = CXmlReader::RequiredChild(node, cidDefaultAccount.Element(), &child);
  if (SUCCEEDED(library)) library = cidDefaultAccount.Read(child.Get(), reader);
  if (SUCCEEDED(library)) library = CXmlReader::RequiredChild(node, u"LibraryIntegrity", &child);
  if (SUCCEEDED(library)) library = reader.Integrity(child.Get(), "level", &libraryIntegrity);
  if (SUCCEEDED(library)) library = CXmlReader::RequiredChild(node, u"DefaultCIDIntegrity", &child);
  if (SUCCEEDED(library)) library = reader.Integrity(child.Get(), "level", &defaultCidIntegrity);

  const std::pair<XmlSection, HRESULT> results[] = {
      {XmlSection::Library, library},
      {XmlSection::Parents, parents},
      {XmlSection::Notifications, notificationsRead},
      {XmlSection::Packages, packagesRead},
      {XmlSection::CustomisedPackages, customisedRead},
      {XmlSection::Cids, cidsRead},
      {XmlSection::Schedules, schedulesRead},
  };
  HRESULT all = S_OK;
  for (const auto& [section, hr] : results) {
    if (SUCCEEDED(hr)) continue;
    FailSection(section);
    all = E_FAIL;
  }
  return all;
}

HRESULT CXmlLibrary::Write(CXmlLineWriter& writer) const {
  writer.Line(0, "<Library srclocation='%1' srcservices='%2'>", {Text(srcLocation), Text(srcServices)});
  primaryParent.Write(writer);
  secondaryParent.Write(writer);
  notifications.Write(writer);
  packages.Write(writer);
  customisedPackages.Write(writer);
  cids.Write(writer);
  schedules.Write(writer);
  libraryAccount.Write(writer);
  cidDefaultAccount.Write(writer);
  writer.Line(1, "<LibraryIntegrity level='%1'/>", {Integrity(libraryIntegrity)});
  writer.Line(1, "<DefaultCIDIntegrity level='%1'/>", {Integrity(defaultCidIntegrity)});
  return writer.Line(0, "</Library>", {});
}
