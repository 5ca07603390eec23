// The model of the configuration file: one class for each kind of element,
// holding texts as UTF-16 and numbers as numbers, each with a read
// operation from its DOM node and a write operation to the line writer, and
// the generic collection of the five repeated sections.
//
// Every element object knows its depth in the tree and writes its lines
// with that many tabs; a parent makes its children one level further down,
// so new children come from the Add operations. The writer writes every
// attribute, and the reader requires every one it writes, except a custom
// entry's "id" and the element ExportOptions. Children are selected by
// name, so their order in a file does not matter.
//
// The layout, in the order of writing (depth in tabs):
//   0 <Library srclocation='%1' srcservices='%2'>
//   1   <PrimaryParent>, <SecondaryParent>: URL, UNC, SelectedProtocol,
//         ProxyServer, ProxyServerPort, WebAccount, ProxyAccount
//   1   <Notifications>: NotificationMethod ...
//   1   <Packages>: Package ...
//   1   <CustomisedPackages>: CustomisedPackage (Package ..., CustomSettings)
//   1   <CIDS>: CID (Package ..., CIDPath, CIDIntegrity, CIDAccount)
//   1   <Schedules>: Schedule (ScheduleTime ...)
//   1   LibraryAccount, CIDDefaultAccount, LibraryIntegrity,
//       DefaultCIDIntegrity
//   0 </Library>
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/xml/xmldom.h"
#include "tool/xml/xmlreader.h"
#include "tool/xml/xmlwriter.h"

// What an account's password attribute gave on reading.
enum class XmlPassword {
  None,          // the file holds none: password='' encrypted='No'
  Known,         // opened with the passphrase, or clear text with encrypted='No'
  Undecryptable  // sealed, and the passphrase does not open it
};

// LibraryAccount, CIDDefaultAccount, CIDAccount, WebAccount, ProxyAccount:
// "<%1 username='%2' password='%3' encrypted='%4' use='%5'/>". The password
// is written sealed under the writer's passphrase (encrypted='Yes'), or left
// out (password='' encrypted='No') without one or when it is empty; never in
// clear. The password is wiped when the object goes.
class CXmlAccount {
 public:
  CXmlAccount(std::u16string element, int depth) : element_(std::move(element)), depth_(depth) {}
  ~CXmlAccount();
  CXmlAccount(const CXmlAccount&) = default;
  CXmlAccount& operator=(const CXmlAccount&) = default;

  const std::u16string& Element() const { return element_; }
  int Depth() const { return depth_; }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlAccount&) const = default;

  std::u16string username;
  std::u16string password;
  bool use = false;
  XmlPassword passwordState = XmlPassword::None;

 private:
  std::u16string element_;
  int depth_;
};

// PrimaryParent or SecondaryParent, opened "<%1>" and closed "</%1>".
class CXmlParent {
 public:
  CXmlParent(std::u16string element, int depth);

  const std::u16string& Element() const { return element_; }
  int Depth() const { return depth_; }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlParent&) const = default;

  std::u16string url;                // <URL src='%1'/>
  std::u16string unc;                // <UNC src='%1'/>
  LONG protocol = kXmlProtocolNone;  // <SelectedProtocol type='%1'/>
  std::u16string proxyServer;        // <ProxyServer url='%1' use='%2'/>
  bool useProxy = false;
  LONG proxyPort = 0;        // <ProxyServerPort number='%1!ld!'/>
  CXmlAccount webAccount;    // WebAccount
  CXmlAccount proxyAccount;  // ProxyAccount

 private:
  std::u16string element_;
  int depth_;
};

// "<NotificationMethod name='%1' guid='%2'>", "<NotificationMethodEnabled/>"
// when the method is on, then "<NotificationDetail>" with one empty element
// for each kind logged, "</NotificationDetail>", "</NotificationMethod>".
class CXmlNotificationMethod {
 public:
  explicit CXmlNotificationMethod(int depth) : depth_(depth) {}

  int Depth() const { return depth_; }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlNotificationMethod&) const = default;

  std::u16string name;
  GUID guid{};
  bool enabled = false;
  bool logSystemErrors = false;
  bool logSystemWarnings = false;
  bool logSystemInfo = false;
  bool logSystemVerbose = false;
  bool logPackageNotifications = false;
  bool logPackageInformation = false;

 private:
  int depth_;
};

// "<Package name='%1' version='%2' guid='%3' packguid='%4' subscribed='%5'
// published='%6'/>".
class CXmlPackage {
 public:
  explicit CXmlPackage(int depth) : depth_(depth) {}

  int Depth() const { return depth_; }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlPackage&) const = default;

  std::u16string name;
  std::u16string version;
  GUID guid{};
  GUID packguid{};
  bool subscribed = false;
  bool published = false;

 private:
  int depth_;
};

// A custom setting of a customised package, an element named by the entry:
// "<%1 type='%2!ld!' subtype='%3!ld!' value='%4'/>", with " id='%5'" before
// the "/>" when the entry has an identifier. The type is the tag of the
// setting's value in the package's settings node: a blob (HSV_BLOB) is held
// as bytes and written as hex, every other value as its text. A name that
// is no element name (IsXmlElementName) fails the section, naming the entry.
class CXmlCustomEntry {
 public:
  explicit CXmlCustomEntry(int depth) : depth_(depth) {}

  int Depth() const { return depth_; }
  bool IsBinary() const;
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlCustomEntry&) const = default;

  std::u16string name;
  LONG type = 0;
  LONG subtype = 0;
  std::u16string value;  // every type but a blob
  std::string binary;    // a blob's bytes
  std::optional<std::u16string> id;

 private:
  int depth_;
};

// "<CustomisedPackage name='%1' guid='%2' subscribed='%3' published='%4'
// rollout='%5!ld!'>", a Package for each package it holds, "<CustomSettings>"
// with the custom entries, "</CustomSettings>", "</CustomisedPackage>".
class CXmlCustomisedPackage {
 public:
  explicit CXmlCustomisedPackage(int depth) : depth_(depth) {}

  int Depth() const { return depth_; }
  CXmlPackage& AddPackage() { return packages.emplace_back(depth_ + 1); }
  CXmlCustomEntry& AddEntry() { return entries.emplace_back(depth_ + 2); }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlCustomisedPackage&) const = default;

  std::u16string name;
  GUID guid{};
  bool subscribed = false;
  bool published = false;
  LONG rollout = 0;
  std::vector<CXmlPackage> packages;
  std::vector<CXmlCustomEntry> entries;

 private:
  int depth_;
};

// "<CID name='%1' guid='%2' rollout='%3!ld!'>", its Package elements,
// "<CIDPath src='%1'/>", "<CIDIntegrity level='%1'/>", its CIDAccount,
// "</CID>".
class CXmlCid {
 public:
  explicit CXmlCid(int depth) : account(u"CIDAccount", depth + 1), depth_(depth) {}

  int Depth() const { return depth_; }
  CXmlPackage& AddPackage() { return packages.emplace_back(depth_ + 1); }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlCid&) const = default;

  std::u16string name;
  GUID guid{};
  LONG rollout = 0;
  std::vector<CXmlPackage> packages;
  std::u16string path;
  LONG integrity = kXmlIntegrityMedium;
  CXmlAccount account;

 private:
  int depth_;
};

// "<ScheduleTime entry='%1!02ld!:%2!02ld!' type='%3!ld!'/>".
class CXmlScheduleTime {
 public:
  explicit CXmlScheduleTime(int depth) : depth_(depth) {}

  int Depth() const { return depth_; }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlScheduleTime&) const = default;

  LONG hour = 0;
  LONG minute = 0;
  LONG type = 0;

 private:
  int depth_;
};

// "<Schedule guid='%1'>", a ScheduleTime for each time, "</Schedule>".
class CXmlSchedule {
 public:
  explicit CXmlSchedule(int depth) : depth_(depth) {}

  int Depth() const { return depth_; }
  CXmlScheduleTime& AddTime() { return times.emplace_back(depth_ + 1); }
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader);
  HRESULT Write(CXmlLineWriter& writer) const;
  bool operator==(const CXmlSchedule&) const = default;

  GUID guid{};
  std::vector<CXmlScheduleTime> times;

 private:
  int depth_;
};

// One repeated section: the section element holding one child element for
// each object. The collection owns its objects; Add makes each one a level
// below the section.
template <typename T>
class CXmlCollection {
 public:
  CXmlCollection(const char* section, const char* child, int depth) : section_(section), child_(child), depth_(depth) {}

  T& Add() { return items_.emplace_back(depth_ + 1); }
  size_t Count() const { return items_.size(); }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void Clear() { items_.clear(); }
  int Depth() const { return depth_; }
  bool operator==(const CXmlCollection&) const = default;

  // One object for each child of the child element's name, in document
  // order; other children are passed over. The first object that fails
  // ends the read.
  HRESULT Read(IXMLDOMNode* node, const CXmlReader& reader) {
    items_.clear();
    const std::u16string child(child_.begin(), child_.end());
    for (const ComPtr<IXMLDOMNode>& element : CXmlReader::Elements(node, child)) {
      const HRESULT hr = Add().Read(element.Get(), reader);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // The opening line, each object in the order held, the closing line.
  HRESULT Write(CXmlLineWriter& writer) const {
    writer.Line(depth_, "<%1>", {XmlValue::Word(section_)});
    for (const T& item : items_) item.Write(writer);
    return writer.Line(depth_, "</%1>", {XmlValue::Word(section_)});
  }
  const std::string& Section() const { return section_; }

 private:
  std::string section_;  // ASCII
  std::string child_;
  int depth_;
  std::vector<T> items_;
};

// The sections of a file, as the tool reports them.
enum class XmlSection : size_t {
  Library,  // srclocation, srcservices, the library accounts and integrities, ExportOptions
  Parents,
  Notifications,
  Packages,
  CustomisedPackages,
  Cids,
  Schedules,
};
constexpr size_t kXmlSectionCount = 7;

// What a file's ExportOptions element gave; the writer writes none.
struct XmlExportOptions {
  std::optional<std::u16string> dbVersion;
  std::optional<std::u16string> preserveDbVersion;
  bool operator==(const XmlExportOptions&) const = default;
};

// The document element.
class CXmlLibrary {
 public:
  CXmlLibrary();

  // Reads every section of the document element. S_OK when all read;
  // otherwise E_FAIL, with the sections that failed marked (Failed) and left
  // empty, and the others read. A document element other than Library
  // fails every section.
  HRESULT Read(IXMLDOMNode* node, CXmlReader& reader);
  // Writes every line after the header. The first failure ends the writing
  // and is answered (the writer's bytes are then not a file).
  HRESULT Write(CXmlLineWriter& writer) const;
  bool Failed(XmlSection section) const { return failed_[size_t(section)]; }
  bool operator==(const CXmlLibrary&) const = default;

  std::u16string srcLocation;
  std::u16string srcServices;
  std::optional<XmlExportOptions> exportOptions;
  CXmlParent primaryParent;
  CXmlParent secondaryParent;
  CXmlCollection<CXmlNotificationMethod> notifications;
  CXmlCollection<CXmlPackage> packages;
  CXmlCollection<CXmlCustomisedPackage> customisedPackages;
  CXmlCollection<CXmlCid> cids;
  CXmlCollection<CXmlSchedule> schedules;
  CXmlAccount libraryAccount;
  CXmlAccount cidDefaultAccount;
  LONG libraryIntegrity = kXmlIntegrityMedium;
  LONG defaultCidIntegrity = kXmlIntegrityMedium;

 private:
  // Empties a section that failed, and marks it.
  void FailSection(XmlSection section);

  std::array<bool, kXmlSectionCount> failed_{};
};
