// The XML document class: loads from a stream, the nodes it lists, the
// encodings it reads and the documents it refuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/comstream.h"
#include "platform/nls/nls.h"
#include "platform/registry/registry.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/testing/files.h"
#include "platform/xml/xmldom.h"

namespace {

// A sequential stream over bytes held in memory, handed out in reads of at
// most `chunk` bytes; it counts the bytes read.
class MemoryStream final : public ISequentialStream {
 public:
  explicit MemoryStream(std::string bytes, size_t chunk = 4096) : bytes_(std::move(bytes)), chunk_(chunk) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream)) return E_NOINTERFACE;
    *ppv = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // Hands out the least of what was asked for, chunk_ and what remains, so the reader under test
  // has to cope with short reads. S_FALSE marks a read that fell short, the end included, where n
  // is 0.
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    const size_t n = std::min({size_t(size), chunk_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, static_cast<char*>(buffer));
    at_ += n;
    *read = ULONG(n);
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

  size_t BytesRead() const { return at_; }

 private:
  ~MemoryStream() = default;
  ULONG references_ = 1;
  std::string bytes_;
  size_t chunk_;
  size_t at_ = 0;
};

std::string Fixture(const char* name) {
  std::string text;
  EXPECT_TRUE(testsupport::ReadWholeFile(std::string(XML_FIXTURES) + "/" + name, &text)) << name;
  return text;
}

// Takes the BSTR by its stored length; null gives an empty string. The caller still owns the BSTR
// afterwards, while TakeBstr frees it.
std::string Narrow(BSTR text) {
  std::string out;
  if (text) Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)), &out);
  return out;
}

std::string TakeBstr(BSTR text) {
  std::string out = Narrow(text);
  SysFreeString(text);
  return out;
}

std::string NameOf(IXMLDOMNode* node) {
  BSTR name = nullptr;
  EXPECT_EQ(node->get_nodeName(&name), S_OK);
  return TakeBstr(name);
}

// value needs no VariantInit, since get_nodeTypedValue initialises it. The text is copied out
// before VariantClear frees it, and the type is tested again because EXPECT_EQ does not stop the
// helper.
std::string TextOf(IXMLDOMNode* node) {
  VARIANT value;
  EXPECT_EQ(node->get_nodeTypedValue(&value), S_OK);
  EXPECT_EQ(value.vt, VT_BSTR);
  std::string text = value.vt == VT_BSTR ? Narrow(value.bstrVal) : "";
  VariantClear(&value);
  return text;
}

// Gives each test a document made through CoCreateInstance, and a Load that gathers what one load
// reports. All loads of a test go to the same document_, so a test can see what a later load does
// to the results of an earlier one. lastRead_ is the number of bytes the latest load took from its
// stream.
class XmlDocument : public FreshRootTest {
 protected:
  void SetUp() override {
    FreshRootTest::SetUp();
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                               IID_IXMLDOMDocument, document_.PutVoid()),
              S_OK);
    ASSERT_EQ(document_->put_async(VARIANT_FALSE), S_OK);
  }

  // The load's HRESULT, its success flag and the reason of a failure.
  struct Loaded {
    HRESULT hr;
    VARIANT_BOOL success;
    HRESULT reason;
  };
  Loaded Load(std::string bytes, size_t chunk = 4096) {
    auto stream = ComPtr<MemoryStream>::Adopt(new MemoryStream(std::move(bytes), chunk));
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    // The variant borrows the pointer and is not cleared, as clearing would release a reference it
    // does not own. The stream has to outlive the load anyway, for BytesRead below.
    source.punkVal = stream.Get();
    // These start values show whether the calls wrote their results: E_FAIL is no expected
    // outcome, and 1 is neither VARIANT_TRUE nor VARIANT_FALSE.
    Loaded loaded{E_FAIL, 1, E_FAIL};
    loaded.hr = document_->load(source, &loaded.success);
    EXPECT_EQ(document_->GetLoadError(&loaded.reason), S_OK);
    lastRead_ = stream->BytesRead();
    return loaded;
  }

  // A refusal is a load that returns S_FALSE, keeps its reason in the document and leaves no
  // document element, whatever was loaded before.
  void ExpectRefused(const std::string& bytes, HRESULT reason) {
    const Loaded loaded = Load(bytes);
    EXPECT_EQ(loaded.hr, S_FALSE);
    EXPECT_EQ(loaded.success, VARIANT_FALSE);
    EXPECT_EQ(loaded.reason, reason);
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(document_->get_documentElement(root.Put()), S_FALSE);
    EXPECT_FALSE(root);
  }

  ComPtr<IXMLDOMElement> Element() {
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(document_->get_documentElement(root.Put()), S_OK);
    return root;
  }

  // The list is released on return while the child lives on, which works because a node holds the
  // tree itself and not the list it came from.
  static ComPtr<IXMLDOMNode> Child(IXMLDOMNode* node, LONG index) {
    ComPtr<IXMLDOMNodeList> children;
    EXPECT_EQ(node->get_childNodes(children.Put()), S_OK);
    ComPtr<IXMLDOMNode> child;
    EXPECT_EQ(children->get_item(index, child.Put()), S_OK);
    return child;
  }

  static LONG ChildCount(IXMLDOMNode* node) {
    ComPtr<IXMLDOMNodeList> children;
    EXPECT_EQ(node->get_childNodes(children.Put()), S_OK);
    LONG length = -1;
    EXPECT_EQ(children->get_length(&length), S_OK);
    return length;
  }

  ComPtr<IXMLDOMDocument> document_;
  size_t lastRead_ = 0;
};

// ---- Nodes ------------------------------------------------------------------------

TEST_F(XmlDocument, WhiteSpaceBetweenElementsIsNoChildWhileACommentIs) {
  const Loaded loaded = Load(Fixture("children.xml"));
  ASSERT_EQ(loaded.hr, S_OK);
  EXPECT_EQ(loaded.success, VARIANT_TRUE);
  EXPECT_EQ(loaded.reason, S_OK);
  ComPtr<IXMLDOMElement> root = Element();
  EXPECT_EQ(NameOf(root.Get()), "root");
  ASSERT_EQ(ChildCount(root.Get()), 4);
  // In document order, which is also the order of the item indices. A comment answers a fixed
  // name, while a processing instruction answers its target and an element its name with the case
  // kept.
  const struct {
    const char* name;
    DOMNodeType type;
  } kChildren[] = {
      {"first", NODE_ELEMENT},
      {"#comment", NODE_COMMENT},
      {"note", NODE_PROCESSING_INSTRUCTION},
      {"Second", NODE_ELEMENT},
  };
  for (LONG i = 0; i < 4; ++i) {
    ComPtr<IXMLDOMNode> child = Child(root.Get(), i);
    EXPECT_EQ(NameOf(child.Get()), kChildren[i].name) << i;
    DOMNodeType type{};
    EXPECT_EQ(child->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, kChildren[i].type) << i;
  }
  // Past the end: no node.
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(children.Put()), S_OK);
  ComPtr<IXMLDOMNode> none;
  // Four children have the indices 0 to 3, so 4 is the first one past the end. The -1 below checks
  // that a negative index does not slip through the conversion to an unsigned one.
  EXPECT_EQ(children->get_item(4, none.Put()), S_FALSE);
  EXPECT_FALSE(none);
  EXPECT_EQ(children->get_item(-1, none.Put()), S_FALSE);
  // The comment's value, and an element's text: its text and CDATA joined.
  EXPECT_EQ(TextOf(Child(root.Get(), 1).Get()), " a comment is a child ");
  EXPECT_EQ(TextOf(Child(root.Get(), 3).Get()), "text and <data>below");
}

TEST_F(XmlDocument, AttributesAreFoundByTheirExactNames) {
  ASSERT_EQ(Load(Fixture("children.xml")).hr, S_OK);
  ComPtr<IXMLDOMNode> first = Child(Element().Get(), 0);
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(first->get_attributes(attributes.Put()), S_OK);
  LONG length = 0;
  EXPECT_EQ(attributes->get_length(&length), S_OK);
  EXPECT_EQ(length, 2);
  // The last two rows differ from an existing name by case alone and by the missing prefix alone.
  const struct {
    const char16_t* name;
    const char* value;  // null: not found
  } kLookups[] = {
      {u"xml:lang", "de-CH"},
      {u"a", "1"},
      {u"A", nullptr},
      {u"lang", nullptr},
  };
  for (const auto& lookup : kLookups) {
    BSTR name = SysAllocString(lookup.name);
    ComPtr<IXMLDOMNode> item;
    const HRESULT hr = attributes->getNamedItem(name, item.Put());
    SysFreeString(name);
    if (!lookup.value) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_FALSE(item);
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ComPtr<IXMLDOMAttribute> attribute;
    ASSERT_EQ(item.As(&attribute), S_OK);
    VARIANT value;
    ASSERT_EQ(attribute->get_value(&value), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(Narrow(value.bstrVal), lookup.value);
    VariantClear(&value);
  }
  // A comment has no attributes, and is no element.
  ComPtr<IXMLDOMNode> comment = Child(Element().Get(), 1);
  EXPECT_EQ(comment->get_attributes(attributes.Put()), S_FALSE);
  EXPECT_FALSE(attributes);
  ComPtr<IXMLDOMElement> element;
  // Comments and elements come from the same class, whose objects could all be cast to an element,
  // so the refusal has to come from its QueryInterface.
  EXPECT_EQ(comment.As(&element), E_NOINTERFACE);
}

TEST_F(XmlDocument, NodesOutliveALaterLoad) {
  ASSERT_EQ(Load("<a><b>kept</b></a>").hr, S_OK);
  ComPtr<IXMLDOMNode> b = Child(Element().Get(), 0);
  // This load drops the document's own hold on the first tree. From here on b alone keeps that
  // tree alive, and without its share the text read below would come from freed memory.
  ASSERT_EQ(Load("<c/>").hr, S_OK);
  EXPECT_EQ(NameOf(Element().Get()), "c");
  EXPECT_EQ(TextOf(b.Get()), "kept");
}

TEST_F(XmlDocument, ReadsAStreamThatHandsOutFewBytesAtATime) {
  // With seven bytes at a time every Read comes back short, so the loader has to go on after
  // S_FALSE and stop only at a read of 0 bytes.
  const Loaded loaded = Load(Fixture("children.xml"), 7);
  EXPECT_EQ(loaded.hr, S_OK);
  EXPECT_EQ(ChildCount(Element().Get()), 4);
}

TEST_F(XmlDocument, TakesOnlyAStreamSource) {
  // Starts at a value that is not VARIANT_FALSE, so the check below proves that load sets the flag
  // even when it rejects its argument.
  VARIANT_BOOL success = 1;
  VARIANT source;
  VariantInit(&source);
  EXPECT_EQ(document_->load(source, &success), E_INVALIDARG);
  EXPECT_EQ(success, VARIANT_FALSE);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(u"file.xml");
  EXPECT_EQ(document_->load(source, &success), E_INVALIDARG);
  VariantClear(&source);
  // An object that is no stream.
  ComPtr<IXMLDOMDocument> other;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, other.PutVoid()),
            S_OK);
  source.vt = VT_UNKNOWN;
  // other is a working object, so the refusal comes from its QueryInterface for the stream
  // interface. The variant only borrows the pointer and is therefore not cleared.
  source.punkVal = other.Get();
  EXPECT_EQ(document_->load(source, &success), E_INVALIDARG);
}

// ---- Encodings --------------------------------------------------------------------

TEST_F(XmlDocument, ReadsUtf16LittleEndianWithAByteOrderMark) {
  // FF FE, then "<t>Prüfung €</t>" in UTF-16LE (ü 00FC, € 20AC).
  std::string bytes = "\xFF\xFE";
  // Each unit goes out low byte first, and every character here fits one unit: ü becomes FC 00 and
  // € becomes AC 20.
  for (char16_t unit : std::u16string(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><t>Pr\u00FCfung \u20AC</t>")) {
    bytes += char(unit & 0xFF);
    bytes += char(unit >> 8);
  }
  ASSERT_EQ(Load(bytes).hr, S_OK);
  // The literal is split after BC because a hex escape takes in every hex digit that follows, and
  // the f of "fung" is one.
  EXPECT_EQ(TextOf(Element().Get()), "Pr\xC3\xBC" "fung \xE2\x82\xAC");
  // Big-endian without a byte order mark, known by its opening "<?".
  std::string bigEndian;
  for (char16_t unit : std::u16string(u"<?xml version=\"1.0\"?><t>\u00FC</t>")) {
    // High byte first, so the document opens with 00 3C 00 3F, the pattern that stands in for the
    // missing mark.
    bigEndian += char(unit >> 8);
    bigEndian += char(unit & 0xFF);
  }
  ASSERT_EQ(Load(bigEndian).hr, S_OK);
  EXPECT_EQ(TextOf(Element().Get()), "\xC3\xBC");
  // An odd byte, or half of a surrogate pair, is no UTF-16.
  ExpectRefused(bytes + "x", XML_E_ENCODING);
  // After the mark come "<t>", the lone high surrogate D800 stored as 00 D8, and "</t>": 2 + 6 + 2
  // + 8 = 18 bytes. The length is given because the literal contains zero bytes.
  ExpectRefused(std::string("\xFF\xFE<\0t\0>\0\x00\xD8<\0/\0t\0>\0", 18), XML_E_ENCODING);
}

TEST_F(XmlDocument, ReadsTheDeclaredSingleBytePages) {
  const struct {
    const char* declared;
    std::string body;  // in that encoding
    const char* utf8;
  } kCases[] = {
      // windows-1252: FC is ü, 80 is the euro sign.
      {"windows-1252", "Pr\xFC" "fung \x80", "Pr\xC3\xBC" "fung \xE2\x82\xAC"},
      // ISO-8859-1: FC is ü, A4 the currency sign.
      {"ISO-8859-1", "Pr\xFC" "fung \xA4", "Pr\xC3\xBC" "fung \xC2\xA4"},
      // windows-1250: 9A is š.
      {"Windows-1250", "\x9A", "\xC5\xA1"},
      {"UTF-8", "Pr\xC3\xBC" "fung", "Pr\xC3\xBC" "fung"},
  };
  for (const auto& c : kCases) {
    const std::string bytes =
        std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?>\n<t a=\"" + c.body + "\">" + c.body + "</t>";
    ASSERT_EQ(Load(bytes).hr, S_OK) << c.declared;
    EXPECT_EQ(TextOf(Element().Get()), c.utf8) << c.declared;
  }
}

TEST_F(XmlDocument, AnEncodingItDoesNotKnowOrTextInvalidInItFails) {
  // Covers a name no converter knows, a Windows page outside the accepted range, a byte invalid in
  // the declared or the default encoding, a UTF-32 mark and a NUL character. The strings with zero
  // bytes carry explicit lengths, as std::string would otherwise stop at the first of them.
  const std::string kRefused[] = {
      "<?xml version=\"1.0\" encoding=\"EBCDIC-CP-US\"?><t/>",
      "<?xml version=\"1.0\" encoding=\"windows-1300\"?><t/>",
      "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><t>\xFC</t>",
      "<?xml version=\"1.0\"?><t>\xFC</t>",  // UTF-8 by default: a lone FC is invalid
      std::string("\xFF\xFE\0\0<\0\0\0", 8),  // UTF-32
      std::string("<t>\0</t>", 8),
  };
  for (const std::string& bytes : kRefused) ExpectRefused(bytes, XML_E_ENCODING);
}

// ---- Refusals ---------------------------------------------------------------------

TEST_F(XmlDocument, ADocumentTypeDeclarationIsRefusedAndNothingExpanded) {
  for (const char* name : {"doctype_internal_entity.xml", "entity_bomb.xml"}) {
    SCOPED_TRACE(name);
    ExpectRefused(Fixture(name), XML_E_DOCTYPE);
    // ExpectRefused looks for a document element only. The child list is checked as well, because
    // a document type declaration left in the tree would show up there and not as an element.
    ComPtr<IXMLDOMNodeList> top;
    ASSERT_EQ(document_->get_childNodes(top.Put()), S_OK);
    LONG length = -1;
    EXPECT_EQ(top->get_length(&length), S_OK);
    EXPECT_EQ(length, 0);
  }
}

TEST_F(XmlDocument, AnExternalEntityIsNeverFetched) {
  // A listener on loopback and a file under the root: the entities name
  // both, and neither is reached.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0, so the system picks a free one; getsockname below reads back which, for
  // use in the URL.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::string secretPath = Root() + "/secret.txt";
  std::ofstream(secretPath) << "file-entity-text";
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.dtd";

  // One document names an outside resource as its external subset, the other as entities that its
  // text then uses.
  const std::string documents[] = {
      "<?xml version=\"1.0\"?>\n<!DOCTYPE note SYSTEM \"" + url + "\">\n<note/>",
      "<?xml version=\"1.0\"?>\n<!DOCTYPE note [\n  <!ENTITY web SYSTEM \"" + url +
          "\">\n  <!ENTITY file SYSTEM \"file://" + secretPath + "\">\n]>\n<note>&web;&file;</note>",
  };
  for (const std::string& document : documents) ExpectRefused(document, XML_E_DOCTYPE);
  // The socket is non-blocking, so accept returns at once when no connection is waiting. A fetch
  // would have left one in the queue, even though nothing accepted it during the loads.
  EXPECT_EQ(accept(listener, nullptr, nullptr), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  close(listener);
}

TEST_F(XmlDocument, AFileOverTheLimitIsRefusedWithoutReadingItAll) {
  // 2 MiB of well-formed XML.
  std::string big = "<big>";
  // "<big>" and "</big>" take 5 + 6 = 11 bytes, so this filler brings the whole to exactly 2 MiB.
  big.append((2u << 20) - 11, 'x');
  big += "</big>";
  ASSERT_EQ(big.size(), 2u << 20);
  ExpectRefused(big, XML_E_TOO_LARGE);
  // The loader takes one byte past the limit to learn that the stream goes on, and leaves the rest
  // unread.
  EXPECT_EQ(lastRead_, kXmlDefaultMaxFileSize + 1);
  // Exactly the limit loads.
  std::string limit = "<big>";
  limit.append(kXmlDefaultMaxFileSize - 11, 'x');
  limit += "</big>";
  EXPECT_EQ(Load(limit).hr, S_OK);
}

TEST_F(XmlDocument, TheSizeLimitIsASetting) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // 100 is taken as it stands. 0 and one above the largest are out of range, and both give the
  // default, not the nearest allowed value.
  const struct {
    DWORD value;
    DWORD limit;
  } kSettings[] = {{100, 100}, {0, kXmlDefaultMaxFileSize}, {kXmlLargestMaxFileSize + 1, kXmlDefaultMaxFileSize}};
  for (const auto& setting : kSettings) {
    ASSERT_EQ(RegSetValueExA(key, "XmlMaxFileSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&setting.value), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(XmlMaxFileSize(), setting.limit) << setting.value;
  }
  const DWORD small = 20;
  ASSERT_EQ(RegSetValueExA(key, "XmlMaxFileSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&small), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // "<a></a>" takes 7 bytes, so 13 digits make exactly 20 and the 14 below make 21. The document
  // was created before the setting was written, which shows that the limit is read at the load.
  EXPECT_EQ(Load("<a>0123456789012</a>").hr, S_OK);  // 20 bytes
  ExpectRefused("<a>01234567890123</a>", XML_E_TOO_LARGE);
}

// A document's own bound, for a reader whose files outgrow the setting:
// it takes the place of the setting and stops at the same largest value.
TEST_F(XmlDocument, ADocumentMayHaveASizeBoundOfItsOwn) {
  ComPtr<IXMLDOMDocument2> document;
  ASSERT_EQ(document_.As(&document), S_OK);
  BSTR name = SysAllocString(u"MaxXMLSize");
  auto kib = [](LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
  };
  auto current = [&] {
    VARIANT v;
    EXPECT_EQ(document->getProperty(name, &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    return v.lVal;
  };
  EXPECT_EQ(current(), LONG(kXmlDefaultMaxFileSize >> 10));
  // The rows run in order on one document: a refused value leaves the bound alone, and the last
  // accepted one, 2, is what holds afterwards. 65536 KiB is 64 MiB, the largest bound, and 65537
  // is the first value beyond it.
  const struct {
    LONG value;
    HRESULT hr;
  } kValues[] = {{0, E_INVALIDARG}, {-1, E_INVALIDARG}, {65537, E_INVALIDARG}, {65536, S_OK}, {2, S_OK}};
  for (const auto& row : kValues) EXPECT_EQ(document->setProperty(name, kib(row.value)), row.hr) << row.value;
  EXPECT_EQ(current(), 2);
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  // The variant borrows name, which is freed once further down, so text is not cleared.
  text.bstrVal = name;
  EXPECT_EQ(document->setProperty(name, text), DISP_E_TYPEMISMATCH);
  BSTR other = SysAllocString(u"ProhibitDTD");
  EXPECT_EQ(document->setProperty(other, kib(1)), E_INVALIDARG);
  SysFreeString(other);
  EXPECT_EQ(current(), 2);
  SysFreeString(name);

  // 2 KiB: beyond the setting's 20 bytes, and no further.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Veltra\\Tarnhold", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD small = 20;
  ASSERT_EQ(RegSetValueExA(key, "XmlMaxFileSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&small), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The tags take 7 bytes, so the two documents are 2048 and 2049 bytes long: the full 2 KiB loads
  // and one byte more does not, though the setting alone would allow 20.
  std::string fits = "<a>" + std::string(2048 - 7, 'x') + "</a>";
  EXPECT_EQ(Load(fits).hr, S_OK);
  ExpectRefused("<a>" + std::string(2048 - 6, 'x') + "</a>", XML_E_TOO_LARGE);
  EXPECT_EQ(lastRead_, 2049u);
}

TEST_F(XmlDocument, NestingDeeperThan64IsRefused) {
  // Builds depth elements inside one another. An opening tag takes 3 bytes, so in nested(63) the
  // offset 63 * 3 lies just inside the innermost element, where an inserted element is the 64th
  // level.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += "deepest";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  EXPECT_EQ(Load(nested(64)).hr, S_OK);
  EXPECT_EQ(TextOf(Element().Get()), "deepest");
  ExpectRefused(nested(65), XML_E_TOO_DEEP);
  // Text and comments below the 64th element are no deeper element.
  EXPECT_EQ(Load(nested(63).insert(63 * 3, "<e><!--c--><?p?></e>")).hr, S_OK);
}

TEST_F(XmlDocument, MalformedXmlFailsTheLoad) {
  // The unclosed <b> fails in the parser itself. The other inputs parse as fragments and are
  // refused by the check of the top level: no element, bare text, two elements, or text after the
  // element.
  const char* kMalformed[] = {
      "<a><b></a>",
      "",
      "just text",
      "<a/><b/>",
      "<a/>trailing",
  };
  for (const char* bytes : kMalformed) {
    SCOPED_TRACE(bytes);
    ExpectRefused(bytes, XML_E_MALFORMED);
  }
}

}  // namespace
