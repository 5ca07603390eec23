// The package definition compiler: snippets and whole files compiled into a
// fresh multi-CID index, the GUID and date conversions, the GUID header,
// the include stack, scanner failures and concurrent compilations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index/indexenums.h"
#include "index/indexinterfaces.h"
#include "index/pdl/pdl.h"
#include "index/pdl/pdlstate.h"
#include "index/registrations.h"
#include "index/tests/testobjects.h"
#include "platform/com/comptr.h"
#include "platform/root/testing/fresh_root.h"
#include "platform/root/testing/run_tool.h"
#include "platform/testing/files.h"
#include "platform/testing/hex.h"
#include "platform/win32/paths.h"
#include "storage/com/classreg.h"
#include "storage/strings/stringarray.h"
#include "storage/strings/stringdata.h"
#include "storage/util/datetime.h"

namespace {

// The test binary is a module: it reads the storage and index lists.
[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations();

// The objects of one root list of an index.
std::vector<ComPtr<IIndexObject>> Objects(IMCIndex* index, HRESULT (IMCIndex::*list)(REFIID, void**)) {
  std::vector<ComPtr<IIndexObject>> objects;
  ComPtr<IIndexObjectEnum> all;
  ComPtr<IU32Array> ids;
  // A list that cannot be read gives an empty vector and no test failure, so a caller that expects
  // objects has to check the count.
  if (FAILED((index->*list)(IID_IIndexObjectEnum, all.PutVoid())) ||
      FAILED(all->GetIdList(IID_IU32Array, ids.PutVoid())))
    return objects;
  ULONG count = 0;
  ids->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    DWORD id = 0;
    ids->GetAt(&id, i);
    ComPtr<IIndexObject> object;
    // The enumerator supplies only ids. Each one is resolved through the index, which also shows
    // that the listed objects can be found there.
    EXPECT_EQ(index->FindObjectEx(id, IID_IIndexObject, object.PutVoid()), S_OK);
    objects.push_back(object);
  }
  return objects;
}

// The words of a logic variable.
std::vector<DWORD> Words(const pdl::Symbol* logic) { return ValuesOf(logic->object); }
DWORD IdOfVar(const pdl::Symbol* object) { return IdOf(object->object); }

template <typename I>
ComPtr<I> As(const pdl::Symbol* s) {
  // Stays null for an unbound name, for a variable without an object such as an integer, and for
  // an object that lacks the interface.
  ComPtr<I> out;
  if (s && s->object) s->object->QueryInterface(IidOf<I>(), out.PutVoid());
  return out;
}

// The items of a string variable: (language, width, 8- or 16-bit text as
// UTF-8 for ASCII).
struct Item {
  DWORD language, width;
  std::string text;
  bool operator==(const Item&) const = default;
};
std::vector<Item> Items(const pdl::Symbol* s) {
  std::vector<Item> items;
  auto array = As<IZarnStringArray>(s);
  // A variable that is no string array gives an empty list, which differs from each expected list
  // in the table.
  if (!array) return items;
  ULONG count = 0;
  array->GetCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> unk;
    ComPtr<IRStringData> data;
    array->GetAt(unk.Put(), i);
    unk->QueryInterface(IID_IRStringData, data.PutVoid());
    Item item{};
    DWORD type = 0;
    data->GetLanguage(&item.language);
    // The width decides which getter is used below. The type is read only because the call returns
    // both.
    data->GetFormat(&item.width, &type);
    ULONG length = 0;
    if (item.width == kStringWidth8) {
      // The first call, without a buffer, asks for the length, and the second fills a buffer of
      // that size. The length counts no terminator, so the text compares equal to a plain literal.
      data->GetString08(nullptr, 0, &length);
      item.text.resize(length);
      data->GetString08(item.text.data(), length, &length);
    } else {
      data->GetString16(nullptr, 0, &length);
      std::u16string wide(length, u'\0');
      data->GetString16(wide.data(), length, &length);
      for (char16_t c : wide) item.text.push_back(char(c));
    }
    items.push_back(item);
  }
  return items;
}

std::string GuidText(const GUID& g) {
  // The text takes 38 characters: 32 digits, four hyphens and two braces. With the terminator that
  // is 39 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Changes the process's current directory through the path layer (which
// keeps its own view of it) and back again.
class CurrentDirectory {
 public:
  // The old directory is read in the initializer, before the body changes it.
  explicit CurrentDirectory(const std::string& to) : from_(std::filesystem::current_path()) {
    EXPECT_TRUE(SetCurrentDirectoryA(to.c_str()));
  }
  // The destructor also runs when a failed ASSERT leaves the test early, so later tests start in
  // the directory they expect.
  ~CurrentDirectory() { SetCurrentDirectoryA(from_.c_str()); }

 private:
  std::string from_;
};

class PdlTest : public FreshRootTest {
 protected:
  void SetUp() override {
    // The base class goes first, because Root() is used right after it.
    FreshRootTest::SetUp();
    dir_ = Root() + "/pdl";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // For tests that do not call Finish themselves or that stop at an ASSERT. The compilation is
    // ended before the base class takes down the root.
    if (started_) ReleasePdlTargetIndex();
    FreshRootTest::TearDown();
  }

  // Starts a compilation on a new index.
  void Start(bool withTarget = true) {
    // The index is made even when it is not set as the target, so that a test can show that
    // nothing was put into it.
    index_ = NewMCIndex();
    if (withTarget) {
      // Starts as a failure, so S_OK below must have been written by the call.
      HRESULT hr = E_FAIL;
      SetPdlTargetIndex(&hr, index_.Get());
      ASSERT_EQ(hr, S_OK);
    }
    started_ = true;
  }
  void Finish() {
    // The release is a real step of the compilation: the GUID header is written and the warnings
    // about files without an MCIDID are printed here. A test that looks at either has to call
    // Finish first.
    ReleasePdlTargetIndex();
    started_ = false;
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    // Allows names with directories in them, such as "sub/main.pdl".
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the compiler opens the file. Binary mode keeps "\r\n" as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Compiles a file of that text; stdout and stderr are kept.
  HRESULT CompileText(const std::string& text, const std::string& name = "main.pdl") {
    return CompilePath(Write(name, text));
  }
  HRESULT CompilePath(const std::string& path) {
    // The two streams are captured apart because reports go to stdout, while too deep includes and
    // scanner failures go to stderr. Both strings are replaced by each compilation, so they hold
    // the output of the latest one only.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const HRESULT hr = CompilePdlFile(path.c_str());
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return hr;
  }

  const pdl::Symbol* Var(const char* name) { return pdl::FindVariable(name); }
  uint32_t Int(const char* name) {
    const pdl::Symbol* v = Var(name);
    EXPECT_TRUE(v && v->kind == pdl::Kind::Integer) << name;
    // An unbound name gives a value that no case expects, so the caller's comparison fails too and
    // null is not followed.
    return v ? v->integer : 0xDEADBEEFu;
  }

  std::string dir_;
  ComPtr<IMCIndex> index_;
  bool started_ = false;
  std::string out_, err_;
};

// --- snippets ------------------------------------------------------------------

struct Snippet {
  const char* source;
  HRESULT result;
  const char* out;  // the exact report, or null when not looked at
  // Takes the base fixture because PdlSnippets is declared further down and itself needs this
  // type. The checks cast back down, which holds since only PdlSnippets runs them.
  std::function<void(PdlTest&)> check;
};

// Stands before each operand in the word lists below, constants such as true included. Operators
// follow their operands and have no marker.
constexpr DWORD M = 0xFFFFFFB0u;

class PdlSnippets : public PdlTest, public testing::WithParamInterface<Snippet> {
 public:
  // The checks in the table are lambdas and not members, so they cannot reach the protected
  // helpers. These public functions pass the calls on.
  uint32_t I(const char* name) { return Int(name); }
  const pdl::Symbol* V(const char* name) { return Var(name); }
  IMCIndex* Index() { return index_.Get(); }
};

const char kAttributes[] = "a = new Attribute(); b = new Attribute(); c = new Attribute();\n";

// The first rows fix the grouping. 7 / 2 * 2 is 3 * 2 = 6, and 1 - 2 - 3 is -4, so both group from
// the left. -1 + 2 is 1, as the sign belongs to the 1 alone. In -4 / 2 the dividend is read as
// 4294967292, which gives 2147483646.
const Snippet kSnippets[] = {
    {"i = 7 / 2 * 2;", S_OK, "", [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 6u); }},
    {"i = 1 - 2 - 3;", S_OK, "", [](PdlTest& t) { EXPECT_EQ(int32_t(static_cast<PdlSnippets&>(t).I("i")), -4); }},
    {"i = -1 + 2;", S_OK, "", [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 1u); }},
    // Division treats both operands as unsigned.
    {"i = -4 / 2;", S_OK, "", [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 2147483646u); }},
    {"i = 2 + 3 * (4 - 1);", S_OK, "", [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 11u); }},
    // An integer variable can be assigned again; others cannot be rebound.
    {"i = 5; i = i + 1;", S_OK, "", [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 6u); }},
    {"i = j = 4; j = 9;", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       EXPECT_EQ(s.I("i"), 4u);  // a copy was bound
       EXPECT_EQ(s.I("j"), 9u);
     }},
    // The report's column is the scanner's column after the current token,
    // less the token's length, plus one; an action runs as soon as its
    // construct is complete, before the parser reads on.
    {"i = 1 / 0; j = 5;", E_UNEXPECTED, "Error: runtime error: /: division by zero (around 1:7) (hr=0x80020012)\n",
     [](PdlTest& t) {
       // The failed statement binds nothing, but the one after it on the same line still runs. The
       // overall result remains a failure.
       auto& s = static_cast<PdlSnippets&>(t);
       EXPECT_EQ(s.V("i"), nullptr);
       EXPECT_EQ(s.I("j"), 5u);
     }},
    {"i = 3000000000;", E_UNEXPECTED, "Error: runtime error: number literal: the number is larger than 2147483647 (around 1:5) (hr=0x8002000a)\n",
     nullptr},
    {"i = 2147483647;", S_OK, "", [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 2147483647u); }},
    {"_a = 1;", E_UNEXPECTED, "Error: syntax error: unexpected character \"_\" at the start of a statement (around 1:1) (symbol: _)\n", nullptr},
    {"package = 1; new1 = 2;", S_OK, "",
     [](PdlTest& t) {
       // Keywords are matched whole and by case: "package" in small letters and "new1" are
       // ordinary names.
       EXPECT_EQ(static_cast<PdlSnippets&>(t).I("package"), 1u);
       EXPECT_EQ(static_cast<PdlSnippets&>(t).I("new1"), 2u);
     }},
    // A name scanned in a failed statement can be bound later.
    {"x x = 1; x = 2;", E_UNEXPECTED, "Error: syntax error: unexpected name \"x\", expected \"=\" (around 1:3) (symbol: x)\n",
     [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).I("x"), 2u); }},
    {"s = \"abc;", E_UNEXPECTED, "Error: syntax error: a string without its closing quote on its line (around 1:5) (symbol: \")\n", nullptr},
    {"p = new Package(); p = new Package();", E_UNEXPECTED, "Error: syntax error: \"p\" is bound already, and only an integer variable takes \"=\" again (around 1:22) (symbol: =)\n",
     [](PdlTest& t) {
       // The second statement is refused at its "=", in column 22, before "new" is read. So only
       // one package exists, and it is the one from the first statement.
       auto packages = Objects(static_cast<PdlSnippets&>(t).Index(), &IMCIndex::EnumPackages);
       ASSERT_EQ(packages.size(), 1u);
       auto package = ComPtr<IPackage>();
       packages[0]->QueryInterface(IID_IPackage, package.PutVoid());
       // A new package starts out subscribed, published and locked, and is not an extension.
       EXPECT_EQ(package->IsSubscribed(), S_OK);
       EXPECT_EQ(package->IsPublished(), S_OK);
       EXPECT_EQ(package->IsLocked(), S_OK);
       EXPECT_EQ(package->IsExtension(), S_FALSE);
     }},
    {"p = new Package(); q = p; p.Unlock();", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       ASSERT_NE(s.V("q"), nullptr);
       // A second name for an object is not a copy: both lead to the same package, so the Unlock
       // made through p is seen through q.
       EXPECT_EQ(s.V("q")->object, s.V("p")->object);
       EXPECT_EQ(As<IPackage>(s.V("q"))->IsLocked(), S_FALSE);
     }},
    {"g = {1-2-3-4-5}; h = g;", E_UNEXPECTED, "Error: runtime error: =: the GUID variable \"g\" takes no second name (around 1:18) (hr=0x8000ffff)\n",
     [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).V("h"), nullptr); }},
    {"l = new Logic(true); m = new Logic(!false);", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       // The constant true is one operand, a marker and its word. In !false the operand comes
       // first and the NOT after it.
       EXPECT_EQ(Words(s.V("l")), (std::vector<DWORD>{M, 0xFFFFFF07u}));
       EXPECT_EQ(Words(s.V("m")), (std::vector<DWORD>{M, 0xFFFFFF08u, 0xFFFFFF04u}));
     }},
    {"+l = new Logic(a && b || !c);", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       const DWORD a = IdOfVar(s.V("a")), b = IdOfVar(s.V("b")), c = IdOfVar(s.V("c"));
       // With equal ids the expected lists below could not tell a swapped operand from a right
       // one.
       EXPECT_NE(a, b);
       // "&&" binds tighter than "||": a and b are joined first, then c is negated, and the OR
       // comes last.
       EXPECT_EQ(Words(s.V("l")),
                 (std::vector<DWORD>{M, a, M, b, 0xFFFFFF01u, M, c, 0xFFFFFF04u, 0xFFFFFF02u}));
     }},
    {"+l = new Logic(a || b XOR c);", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       const DWORD a = IdOfVar(s.V("a")), b = IdOfVar(s.V("b")), c = IdOfVar(s.V("c"));
       // The OR comes out before the XOR, so the text is read as (a || b) XOR c. If XOR were the
       // tighter one, the last two operators would be in the other order.
       EXPECT_EQ(Words(s.V("l")), (std::vector<DWORD>{M, a, M, b, 0xFFFFFF02u, M, c, 0xFFFFFF03u}));
     }},
    {"+l = new Logic(a XOR b && c);", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       const DWORD a = IdOfVar(s.V("a")), b = IdOfVar(s.V("b")), c = IdOfVar(s.V("c"));
       // Here b and c are joined first, so "&&" is tighter than XOR as well, although XOR comes
       // earlier in the text.
       EXPECT_EQ(Words(s.V("l")), (std::vector<DWORD>{M, a, M, b, M, c, 0xFFFFFF01u, 0xFFFFFF03u}));
     }},
    // Operands of variables are copied: m leaves l as it was.
    {"+l = new Logic(a); m = new Logic(l && b);", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       const DWORD a = IdOfVar(s.V("a")), b = IdOfVar(s.V("b"));
       EXPECT_EQ(Words(s.V("l")), (std::vector<DWORD>{M, a}));
       EXPECT_EQ(Words(s.V("m")), (std::vector<DWORD>{M, a, M, b, 0xFFFFFF01u}));
     }},
    {"s = new String().AddString(English, UNICODE, \"480069\");", S_OK, "",
     [](PdlTest& t) {
       // UNICODE text is given as hexadecimal bytes, low byte first. 48 00 makes "H", and the
       // single 69 at the end makes "i", its missing high byte counting as 0.
       EXPECT_EQ(Items(static_cast<PdlSnippets&>(t).V("s")), (std::vector<Item>{{9, kStringWidth16, "Hi"}}));
     }},
    {"s = new String().AddString(English, \"Hello\").AddString(German, \"Hallo\");", S_OK, "",
     [](PdlTest& t) {
       // The items keep the order of the chained calls. Without an encoding argument the text is
       // taken as it is and stored with 8 bits per character.
       EXPECT_EQ(Items(static_cast<PdlSnippets&>(t).V("s")),
                 (std::vector<Item>{{9, kStringWidth8, "Hello"}, {7, kStringWidth8, "Hallo"}}));
     }},
    {"s = \"plain\"; t = new String().AddString(French, MBCS, \"4142\");", S_OK, "",
     [](PdlTest& t) {
       auto& s = static_cast<PdlSnippets&>(t);
       // A plain literal also becomes a string array with one item, and its language is 0.
       EXPECT_EQ(Items(s.V("s")), (std::vector<Item>{{0, kStringWidth8, "plain"}}));
       // MBCS text is hexadecimal like UNICODE text, but each pair is one 8-bit character: 41 42
       // gives "AB".
       EXPECT_EQ(Items(s.V("t")), (std::vector<Item>{{12, kStringWidth8, "AB"}}));
     }},
    {"s = new String().AddString(English, 2, \"41\");", E_UNEXPECTED,
     "Error: runtime error: AddString: the encoding 2 is none of SBCS, UNICODE and MBCS (around 1:18) (hr=0x8000ffff)\n",
     [](PdlTest& t) { EXPECT_EQ(static_cast<PdlSnippets&>(t).V("s"), nullptr); }},
    {"g = {1-2-3-4-5};", S_OK, "",
     [](PdlTest& t) {
       // Short groups are filled with zeros on the left. The last two groups share Data4, the 4 in
       // its first two bytes and the 5 at the end of the other six.
       EXPECT_EQ(GuidText(static_cast<PdlSnippets&>(t).V("g")->guid), "{00000001-0002-0003-0004-000000000005}");
     }},
    {"g = {6c855031-CFF2-11D3-8769-00104BB79039};", S_OK, "",
     [](PdlTest& t) {
       // Digits are read in either case and no group is changed by the way through the scanner.
       EXPECT_EQ(GuidText(static_cast<PdlSnippets&>(t).V("g")->guid), "{6C855031-CFF2-11D3-8769-00104BB79039}");
     }},
    {"g = {123456789-2-3-4-5};", E_UNEXPECTED, "Error: syntax error: the GUID {123456789-2-3-4-5} has a group longer than 8, 4, 4, 4 or 12 digits (around 1:5) "
     "(symbol: {123456789-2-3-4-5})\n",
     nullptr},
    {"g = {1-2-3-4-1234567890123};", E_UNEXPECTED,
     "Error: syntax error: the GUID {1-2-3-4-1234567890123} has a group longer than 8, 4, 4, 4 or 12 digits (around 1:5) "
     "(symbol: {1-2-3-4-1234567890123})\n", nullptr},
    {"g = CreateGUIDFromString(\"abc\");", S_OK, "",
     [](PdlTest& t) {
       // The GUID is the MD5 of the text, 900150983cd24fb0d6963f7d28e17f72, laid over the
       // structure byte by byte. The first three groups are little-endian numbers, so 90 01 50 98
       // is printed as 98500190.
       EXPECT_EQ(GuidText(static_cast<PdlSnippets&>(t).V("g")->guid), "{98500190-D23C-B04F-D696-3F7D28E17F72}");
     }},
    // The warning names the path as it was tried (see FileThatDoesNotOpen).
    {"g = CreateGUIDFromFile(\"no such file\");", S_OK, nullptr,
     [](PdlTest& t) {
       // A file that does not open costs only a warning: the compilation succeeds and g is still
       // bound.
       EXPECT_EQ(GuidText(static_cast<PdlSnippets&>(t).V("g")->guid), "{D98C1DD4-008F-04B2-E980-0998ECF8427E}");
     }},
    // The character after the header name is skipped; the rest of the line
    // is normal text, so this ";" ends the statement before it.
    {"i = 1 #pragma guidexpfile \"ids\" ;", S_OK, "", [](PdlTest& t) {
       EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 1u);
     }},
    {"#pragma guidexpfile \"ids\"xi = 1;", S_OK, "", [](PdlTest& t) {
       // The "x" directly after the closing quote is the skipped character. If it were kept, the
       // variable would be called "xi".
       EXPECT_EQ(static_cast<PdlSnippets&>(t).I("i"), 1u);
     }},
    {"i = 1; // j = 2;\n/* k = 3;\n */ m = 4;", S_OK, "",
     [](PdlTest& t) {
       // The text of both kinds of comment is dropped, and a statement can begin on the line where
       // a block comment ends.
       auto& s = static_cast<PdlSnippets&>(t);
       EXPECT_EQ(s.V("j"), nullptr);
       EXPECT_EQ(s.V("k"), nullptr);
       EXPECT_EQ(s.I("m"), 4u);
     }},
    {"GUID = 1;", E_UNEXPECTED, "Error: syntax error: unexpected \"GUID\" at the start of a statement (around 1:1) (symbol: GUID)\n", nullptr},
    {"i = 1 $ 2;", E_UNEXPECTED, "Error: syntax error: unexpected character \"$\", expected \";\" (around 1:7) (symbol: $)\n", nullptr},
    {"i = (1;", E_UNEXPECTED, "Error: syntax error: unexpected \";\", expected \")\" (around 1:7) (symbol: ;)\n", nullptr},
    // End of input inside a statement: the parser gives up.
    {"i = 1", E_UNEXPECTED, "Error: syntax error: expected \";\" after \"1\" (around 1:6) (symbol: 1)\n", nullptr},
};

TEST_P(PdlSnippets, Compile) {
  const Snippet& s = GetParam();
  std::string source = s.source;
  // The "+" is only a sign for this function and is cut off before the text is compiled.
  if (source[0] == '+') source = kAttributes + source.substr(1);
  CurrentDirectory here(dir_);  // where a header named in a snippet is written
  Start();
  EXPECT_EQ(CompileText(source), s.result) << out_;
  if (s.out) {
    EXPECT_EQ(out_, s.out);
  }
  // The variables belong to the running compilation, so they are looked at before Finish ends it.
  if (s.check) s.check(*this);
  Finish();  // the header is written here
}

INSTANTIATE_TEST_SUITE_P(Table, PdlSnippets, testing::ValuesIn(kSnippets));

// --- whole files -----------------------------------------------------------------

struct WholeFile {
  const char* name;
  const char* text;
  HRESULT result;
  const char* out;
  std::vector<const char*> bound;    // integer variables that must exist
  std::vector<const char*> unbound;  // names that must not be variables
};

class PdlFiles : public PdlTest, public testing::WithParamInterface<WholeFile> {};

// An error costs only its own statement: in "third", i, j and m are bound and k is not. CRLF
// endings give the same line and column. A lone CR is no line end but an unexpected character, and
// the recovery from it swallows the statement that follows, so j stays unbound.
const WholeFile kFiles[] = {
    {"comments", "// nothing here\n;\n/* still\n nothing */ ;;\n", S_OK, "", {}, {}},
    {"third", "i = 1;\nj = 2;\nk = = 3;\nm = 4;\n", E_UNEXPECTED, "Error: syntax error: unexpected \"=\" (around 3:5) (symbol: =)\n",
     {"i", "j", "m"}, {"k"}},
    {"third_crlf", "i = 1;\r\nj = 2;\r\nk = = 3;\r\nm = 4;\r\n", E_UNEXPECTED,
     "Error: syntax error: unexpected \"=\" (around 3:5) (symbol: =)\n", {"i", "j", "m"}, {"k"}},
    {"lone_cr", "i = 1;\rj = 2;\n", E_UNEXPECTED, "Error: syntax error: unexpected character \"\r\" at the start of a statement (around 1:7) (symbol: \r)\n", {"i"}, {"j"}},
    {"crlf_tail", "i = 1;\r\n\r\nj = i * 3;", S_OK, "", {"i", "j"}, {}},
};

TEST_P(PdlFiles, Compile) {
  const WholeFile& f = GetParam();
  Start();
  EXPECT_EQ(CompileText(f.text), f.result);
  EXPECT_EQ(out_, f.out);
  for (const char* name : f.bound) EXPECT_NE(Var(name), nullptr) << name;
  for (const char* name : f.unbound) EXPECT_EQ(Var(name), nullptr) << name;
  // None of these texts creates an object, and failed statements must not leave one in the index
  // either.
  EXPECT_TRUE(Objects(index_.Get(), &IMCIndex::EnumPackages).empty());
}

// The name field becomes part of the test name. gtest accepts only letters, digits and underscores
// there and wants each name once, which limits what a new row can be called.
INSTANTIATE_TEST_SUITE_P(Table, PdlFiles, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<WholeFile>& info) { return std::string(info.param.name); });

// --- index objects ---------------------------------------------------------------

TEST_F(PdlTest, ObjectsReachTheIndex) {
  Start();
  ASSERT_EQ(CompileText("a = new Attribute().SetName(\"A\").SetRolloutNumber(3);\n"
                        "s = new AttributesSet().SetType(MORE).AddAttribute(a, a);\n"
                        "f = new File().SetLocation(\"pkg\\setup.dll\").SetSize(1234)\n"
                        "    .SetChecksum({1-2-3-4-5}).SetAutoDeploy(true);\n"
                        "c = new Component().SetRelativePath(\"pkg\").AddAttribute(a).AddFile(f);\n"
                        "p = new Package().SetDeployDLL(f).SetExtension(true).SetUnsupported(true)\n"
                        "    .SetDescription(\"D\").SetUTCDateTime(\"31/12/1999 23:59:58\")\n"
                        "    .SetComponentExpr(true);\n"),
            S_OK)
      << out_;
  // Each "new" gives one object in the list of its kind. Naming an attribute twice in one call, or
  // a file in two places, adds no further object.
  EXPECT_EQ(Objects(index_.Get(), &IMCIndex::EnumAttributes).size(), 1u);
  EXPECT_EQ(Objects(index_.Get(), &IMCIndex::EnumAttributesSets).size(), 1u);
  EXPECT_EQ(Objects(index_.Get(), &IMCIndex::EnumComponents).size(), 1u);
  EXPECT_EQ(Objects(index_.Get(), &IMCIndex::EnumFiles).size(), 1u);
  EXPECT_EQ(Objects(index_.Get(), &IMCIndex::EnumPackages).size(), 1u);

  DWORD rollout = 0;
  EXPECT_EQ(As<IIndexObject>(Var("a"))->GetRolloutNumber(&rollout), S_OK);
  EXPECT_EQ(rollout, 3u);
  DWORD type = 0;
  As<IAttributesSet>(Var("s"))->GetType(&type);
  // MORE in the source is stored as the type 4.
  EXPECT_EQ(type, 4u);

  auto file = As<IIndexFile>(Var("f"));
  DWORD size = 0;
  file->GetSize(&size);
  EXPECT_EQ(size, 1234u);
  const BYTE* checksum = nullptr;
  ASSERT_EQ(file->GetChecksum(&checksum), S_OK);
  // The GUID's bytes in memory order.
  const BYTE expected[16] = {1, 0, 0, 0, 2, 0, 3, 0, 0, 4, 0, 0, 0, 0, 0, 5};
  // {1-2-3-4-5} is 01 00 00 00, 02 00, 03 00 for the three numbers, and then 00 04 00 00 00 00 00
  // 05 for the bytes that are kept as written.
  EXPECT_EQ(std::memcmp(checksum, expected, 16), 0);
  EXPECT_EQ(file->IsAutoDeploy(), S_OK);
  EXPECT_EQ(file->IsAutoDownload(), S_OK);  // set by SetDeployDLL
  ComPtr<IRStringData> location;
  ASSERT_EQ(file->GetLocation(IID_IRStringData, location.PutVoid()), S_OK);
  char text[32] = {};
  ULONG length = 0;
  EXPECT_EQ(location->GetString08(text, sizeof text, &length), S_OK);
  // The backslash stays in the stored path; it is no escape character in a literal and is not
  // turned into "/".
  EXPECT_EQ(std::string(text, length), "pkg\\setup.dll");
  DWORD encoding = 0, codePage = 0;
  location->GetEncoding(&encoding, &codePage);
  EXPECT_EQ(encoding, DWORD(STRING_MBCS));

  auto package = As<IPackage>(Var("p"));
  EXPECT_EQ(package->IsExtension(), S_OK);
  EXPECT_EQ(package->IsUnsupported(), S_OK);
  ComPtr<IIndexFile> deploy;
  ASSERT_EQ(package->GetDeployDLL(IID_IIndexFile, deploy.PutVoid()), S_OK);
  // Compared by id, because two interface pointers to one COM object need not be equal. The lambda
  // only reads the id in place.
  EXPECT_EQ(IdOfVar(Var("f")), [&] { DWORD id = 0; deploy->GetId(&id); return id; }());
  // Months count from 0 in the dates the compiler makes.
  ComPtr<IRDateTime> date;
  ASSERT_EQ(package->GetUTCDateTime(IID_IRDateTime, date.PutVoid()), S_OK);
  LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  date->GetDate(&y, &mo, &d);
  date->GetTime(&h, &mi, &se);
  EXPECT_EQ(std::vector<LONG>({y, mo, d, h, mi, se}), std::vector<LONG>({1999, 11, 31, 23, 59, 58}));
}

struct DateCase {
  const char* text;
  std::vector<LONG> fields;  // year, month (from 0), day, hour, minute, second; empty: fails
};

TEST_F(PdlTest, Dates) {
  // The day comes first: 1/2/2003 is the first of February, month 1 when counted from 0. A missing
  // time means midnight, but a year alone is no date.
  const DateCase cases[] = {
      {"1/2/2003", {2003, 1, 1, 0, 0, 0}},
      {"31/12/1999 23:59:58", {1999, 11, 31, 23, 59, 58}},
      {"2003", {}},
  };
  for (const DateCase& c : cases) {
    Start();
    const HRESULT hr = CompileText(std::string("p = new Package().SetUTCDateTime(\"") + c.text + "\");");
    if (c.fields.empty()) {
      EXPECT_EQ(hr, E_UNEXPECTED);
      // Column 19 is where the method name starts, after "p = new Package()" and the dot. The text
      // names "2003" directly, so a second failing case would need its own report.
      EXPECT_EQ(out_,
                "Error: runtime error: SetUTCDateTime: can't convert \"2003\" to a date (DD/MM/YYYY hh:mm:ss) "
                "(around 1:19) (hr=0x8000ffff)\n");
      // The package was created before the bad call, but the statement as a whole failed, so its
      // name is not bound.
      EXPECT_EQ(Var("p"), nullptr);
    } else {
      EXPECT_EQ(hr, S_OK) << out_;
      ComPtr<IRDateTime> date;
      ASSERT_EQ(As<IPackage>(Var("p"))->GetUTCDateTime(IID_IRDateTime, date.PutVoid()), S_OK);
      LONG y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
      date->GetDate(&y, &mo, &d);
      date->GetTime(&h, &mi, &se);
      EXPECT_EQ(std::vector<LONG>({y, mo, d, h, mi, se}), c.fields) << c.text;
    }
    // Each case binds p anew. Without ending the compilation in between, the second one would be
    // refused because p is bound already.
    Finish();
  }
}

TEST_F(PdlTest, NewWithoutTargetIsARuntimeError) {
  Start(false);
  EXPECT_EQ(CompileText("p = new Package(); i = 1;"), E_UNEXPECTED);
  EXPECT_EQ(out_, "Error: runtime error: new Package: there is no index to compile into (around 1:5) (hr=0x8000ffff)\n");
  EXPECT_EQ(Var("p"), nullptr);
  // The missing target affects only statements that create an object. Integers work without an
  // index.
  EXPECT_EQ(Int("i"), 1u);
  EXPECT_TRUE(Objects(index_.Get(), &IMCIndex::EnumPackages).empty());
}

TEST_F(PdlTest, SetTargetRefusesNull) {
  // Starts as a success, so the error below must have been written by the call.
  HRESULT hr = S_OK;
  SetPdlTargetIndex(&hr, nullptr);
  // Start was not used, so the flag is set by hand to have TearDown release the compilation state.
  started_ = true;
  EXPECT_EQ(hr, E_INVALIDARG);
}

TEST_F(PdlTest, MissingMainFile) {
  Start();
  const std::string path = dir_ + "/absent.pdl";
  EXPECT_EQ(CompilePath(path), E_UNEXPECTED);
  // This failure has no position and does not use the form of the error reports, as no text has
  // been scanned yet.
  EXPECT_EQ(out_, "error: Can't open file: " + path + " \r\n");
}

// --- GUIDs ---------------------------------------------------------------------------

// The MD5 of text followed by the file's bytes, by coreutils.
std::string Md5sum(const std::string& text, const std::string& file) {
  // printf writes the text without a line feed, and the braces join both outputs into one stream
  // for md5sum. Text and path stand in single quotes for the shell, so neither may contain one.
  const ToolRun run = RunTool("{ printf '%s' '" + text + "'; cat '" + file + "'; } | md5sum");
  // md5sum prints the 32 digits first and then the name of its input, which is cut off here.
  return run.out.substr(0, 32);
}

TEST_F(PdlTest, GuidFromTextAndFileMatchesMd5sum) {
  std::string content;
  // The scattered "\r\n" pairs would change the hash if line ends were converted on reading, so
  // the file has to be read as raw bytes.
  for (int i = 0; i < 3000; ++i) content += char('A' + i % 26) + std::string(i % 7 == 0 ? "\r\n" : "");
  const std::string file = Write("content.bin", content);  // more than one 4096-byte block
  Start();
  ASSERT_EQ(CompileText("g = CreateGUIDFromFile(\"prefix\", \"" + file + "\"); h = CreateGUIDFromFile(\"" + file +
                        "\");"),
            S_OK)
      << out_;
  // The bytes are compared in memory order, not through GuidText, so no group is turned round and
  // the digits match md5sum directly.
  EXPECT_EQ(testsupport::HexOf(&Var("g")->guid, sizeof(GUID)), Md5sum("prefix", file));
  EXPECT_EQ(testsupport::HexOf(&Var("h")->guid, sizeof(GUID)), Md5sum("", file));
}

// --- the GUID header ---------------------------------------------------------------


TEST_F(PdlTest, GuidHeaderOfTheSample) {
  {
    CurrentDirectory in(dir_);
    Start();
    EXPECT_EQ(CompilePath(PDL_FIXTURES "/sample.pdl"), S_OK) << out_;
    // Has to happen inside the block: the header is written at this point, under a name relative
    // to the current directory.
    Finish();
  }
  EXPECT_EQ(testsupport::ReadWholeFile(dir_ + "/sample.h"), testsupport::ReadWholeFile(PDL_FIXTURES "/sample.expected.h"));
  // diff ends with another code than 0 when a file is missing, so this comparison cannot pass on
  // two files that were never read.
  EXPECT_EQ(RunTool("diff '" + dir_ + "/sample.h' '" PDL_FIXTURES "/sample.expected.h'").exitCode, 0);
}

TEST_F(PdlTest, NoHeaderWithoutItsName) {
  Start();
  EXPECT_EQ(CompileText("p = new Package().SetMCIDID({1-2-3-4-5});"), S_OK);
  Finish();
  // Only the source file is in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
}

TEST_F(PdlTest, AFailedCompilationWritesNoHeader) {
  CurrentDirectory in(dir_);
  Start();
  // The error comes last, after the header name and an MCIDID are known. The header is held back
  // because the compilation failed, not for lack of content.
  EXPECT_EQ(CompileText("#pragma guidexpfile \"ids.h\"\np = new Package().SetMCIDID({1-2-3-4-5});\nq = = 1;\n"),
            E_UNEXPECTED);
  Finish();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ids.h"));
  // A later compilation that succeeds writes its header again.
  Start();
  // The failure belongs to the compilation that was finished above, and a new Start does not
  // inherit it.
  EXPECT_EQ(CompileText("#pragma guidexpfile \"ids.h\"\np = new Package().SetMCIDID({1-2-3-4-5});\n", "next.pdl"), S_OK);
  Finish();
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/ids.h"));
}

// --- what the reports say ----------------------------------------------------------

// Each report is one line that ends with a line feed: a syntax error says
// what was expected (a missing ";" where its statement ended), a run-time
// error names its method and reason where the call starts.
struct Report {
  const char* what;
  const char* source;
  const char* out;
};
const Report kReports[] = {
    {"a missing semicolon is reported where its statement ended", "p = new Package()\nq = new Package();\n",
     "Error: syntax error: expected \";\" after \")\" (around 1:18) (symbol: ))\n"},
    {"a missing semicolon at the end of the input", "i = 1;\nj = i * 2\n",
     "Error: syntax error: expected \";\" after \"2\" (around 2:10) (symbol: 2)\n"},
    {"an extension without a package expression",
     "Tools = new Package().SetName(\"Tools\");\nMain = new Package().SetPackageExpr(true);\n"
     "Main.SetName(\"Main\").AddExtension(Tools);\n",
     "Error: runtime error: AddExtension: the package \"Tools\" has no package expression (around 3:22) "
     "(hr=0x80070057)\n"},
    {"an unnamed extension is named by its name",
     "Main = new Package().SetPackageExpr(true);\nMain.AddExtension(new Package().SetName(\"Extra\"));\n",
     "Error: runtime error: AddExtension: the package \"Extra\" has no package expression (around 2:6) "
     "(hr=0x80070057)\n"},
    {"an MCIDID given twice",
     "a = new Attribute().SetMCIDID({1-2-3-4-5});\nb = new Attribute().SetName(\"b\").SetMCIDID({1-2-3-4-5});\n",
     "Error: runtime error: SetMCIDID: the MCIDID {00000001-0002-0003-0004-000000000005} belongs to another object "
     "already (around 2:34) (hr=0x80040204)\n"},
    {"text that is no hexadecimal digits", "s = new String().AddString(English, UNICODE, \"4x\");",
     "Error: runtime error: AddString: the text \"4x\" is no pairs of hexadecimal digits (around 1:18) "
     "(hr=0x80070057)\n"},
};

TEST_F(PdlTest, ReportsSayWhatIsWrongWhereItIs) {
  for (const Report& r : kReports) {
    SCOPED_TRACE(r.what);
    // Each row is compiled into its own index. The rows reuse names such as Main and the same
    // MCIDID, which would collide in a shared one.
    Start();
    EXPECT_EQ(CompileText(r.source), E_UNEXPECTED);
    EXPECT_EQ(out_, r.out);
    Finish();
  }
}

// A file that does not open is named as it was tried: a relative name from
// the current directory, an absolute one as it is.
TEST_F(PdlTest, FileThatDoesNotOpen) {
  CurrentDirectory in(dir_);
  Start();
  EXPECT_EQ(CompileText("g = CreateGUIDFromFile(\"pkg/none.bin\");"), S_OK);
  EXPECT_EQ(out_, "warning: Can't open file: pkg/none.bin (looked for as " + dir_ + "/pkg/none.bin, relative to the "
                  "current directory " + dir_ + ")\n");
  // Run in the same compilation, so it needs a new name: g is bound, and a GUID variable cannot be
  // bound again.
  EXPECT_EQ(CompileText("h = CreateGUIDFromFile(\"" + dir_ + "/none.bin\");", "two.pdl"), S_OK);
  EXPECT_EQ(out_, "warning: Can't open file: " + dir_ + "/none.bin (looked for as " + dir_ + "/none.bin)\n");
}

// The end of a compilation warns of every file a library would take from
// its parent that has no MCIDID (a library cannot ask its parent for it),
// naming its variable (or its name) and the line of its "new".
TEST_F(PdlTest, FilesWithoutAnMcididAreWarnedOfAtTheEnd) {
  Start();
  // Each file tries one rule. a has an MCIDID, and "loose" is used by nothing, so neither is
  // named. b and the inline file are reached through the component, d through the package's deploy
  // DLL.
  EXPECT_EQ(CompileText("a = new File().SetMCIDID({1-0-0-0-0});\n"
                        "b = new File();\n"
                        "c = new Component().AddFile(a, b,\n"
                        "    new File().SetName(\"inline.bin\"));\n"
                        "loose = new File();\n"
                        "d = new File();\n"
                        "p = new Package().SetDeployDLL(d);\n"),
            S_OK);
  testing::internal::CaptureStdout();
  Finish();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "warning: file \"b\" (line 2) has no MCIDID: a library cannot ask its parent for it, and its update fails\n"
            "warning: file \"inline.bin\" (line 4) has no MCIDID: a library cannot ask its parent for it, and its "
            "update fails\n"
            "warning: file \"d\" (line 6) has no MCIDID: a library cannot ask its parent for it, and its update "
            "fails\n");
}

// --- includes ------------------------------------------------------------------------

TEST_F(PdlTest, IncludesBesideTheFileWithWindowsNames) {
  Write("common.pdl", "i = 40;\n");
  Start();
  // The include uses a backslash, a step to the parent directory and capitals, while the file on
  // disk is "common.pdl" one level up.
  Write("sub/main.pdl", "#include \"..\\COMMON.pdl\"\nj = i + 2;\n");
  // Windows separators and another case in the main file's name too.
  EXPECT_EQ(CompilePath(dir_ + "\\SUB\\Main.PDL"), S_OK) << out_;
  // The line shows the name as it is written in the source, not the path that was opened.
  EXPECT_EQ(out_, "include: ..\\COMMON.pdl \r\n");
  EXPECT_EQ(Int("j"), 42u);
}

TEST_F(PdlTest, IncludeFallsBackToTheCurrentDirectory) {
  Write("cwd/shared.pdl", "i = 1;\n");
  Write("cwd/src/shared.pdl", "i = 2;\n");  // beside the includer: found first
  Start();
  HRESULT beside = E_FAIL, fallback = E_FAIL;
  {
    // The main files are compiled by absolute path, so this directory matters only for the search
    // for includes.
    CurrentDirectory in(dir_ + "/cwd");
    beside = CompileText("#include \"shared.pdl\"\nj = i;\n", "cwd/src/main.pdl");
    // There is no "shared.pdl" in "elsewhere", so the one in the current directory is taken and i
    // becomes 1.
    fallback = CompileText("#include \"shared.pdl\"\nk = i;\n", "elsewhere/main.pdl");
  }
  EXPECT_EQ(beside, S_OK);
  // The second include rebinds nothing: i is already an integer variable,
  // so "i = 1;" assigns it again.
  EXPECT_EQ(fallback, S_OK) << out_;
  // j received the value i had at that time. The later include sets i to 1 without changing j.
  EXPECT_EQ(Int("j"), 2u);
  EXPECT_EQ(Int("k"), 1u);
}

TEST_F(PdlTest, IncludedLinesCountFromOne) {
  Write("inner.pdl", "a = 1;\nb = = 2;\n");
  Start();
  EXPECT_EQ(CompileText("x = 1;\n#include \"inner.pdl\"\ny = = 3;\n"), E_UNEXPECTED);
  EXPECT_EQ(out_,
            "include: inner.pdl \r\n"
            "Error: syntax error: unexpected \"=\" (around 2:5) (symbol: =)\n"
            "Error: syntax error: unexpected \"=\" (around 3:5) (symbol: =)\n");
  EXPECT_EQ(Int("a"), 1u);
}

TEST_F(PdlTest, MissingIncludeIsAnError) {
  Start();
  // The rest of the file is still compiled, so i is bound, but the result is a failure.
  EXPECT_EQ(CompileText("#include \"nothere.pdl\"\ni = 1;\n"), E_UNEXPECTED);
  EXPECT_EQ(out_, "error: Can't open include file: nothere.pdl \r\ninclude: nothere.pdl \r\n");
  EXPECT_EQ(Int("i"), 1u);
}

TEST_F(PdlTest, IncludesNestedTooDeeply) {
  // Each file includes the next one in its first line, so all of them are open at once before any
  // assignment is reached.
  for (int n = 1; n <= 33; ++n)
    Write("f" + std::to_string(n) + ".pdl",
          "#include \"f" + std::to_string(n + 1) + ".pdl\"\nv" + std::to_string(n) + " = 1;\n");
  Start();
  EXPECT_EQ(CompileText("#include \"f1.pdl\"\nv0 = 1;\n"), E_UNEXPECTED);
  EXPECT_EQ(err_, "error: Includes nested too deeply\r\n");
  std::string includes;
  // 32 nested includes are accepted and reported, f1 to f32. The request for f33 is the one
  // refused, and it prints no line of its own.
  for (int n = 1; n <= 32; ++n) includes += "include: f" + std::to_string(n) + ".pdl \r\n";
  EXPECT_EQ(out_, includes);
  EXPECT_EQ(Var("v0"), nullptr);  // the input ended there
  // The next compile starts again at line 1 with an empty include stack.
  EXPECT_EQ(CompileText("k = = 1;", "next.pdl"), E_UNEXPECTED);
  EXPECT_EQ(out_, "Error: syntax error: unexpected \"=\" (around 1:5) (symbol: =)\n");
}

TEST_F(PdlTest, VariablesPersistAcrossFiles) {
  Start();
  EXPECT_EQ(CompileText("i = 4; p = new Package();", "one.pdl"), S_OK);
  // The second file uses both kinds of variable from the first: the integer as a value and the
  // package to call a method on.
  EXPECT_EQ(CompileText("j = i * 2; p.SetName(\"n\");", "two.pdl"), S_OK) << out_;
  EXPECT_EQ(Int("j"), 8u);
}

// --- failures of the scanner and threads ------------------------------------------

TEST_F(PdlTest, FatalScannerFailureLeavesTheProcessGoing) {
  Start();
  // A directory opens, but its reads fail.
  EXPECT_EQ(CompilePath(dir_), E_UNEXPECTED);
  // By default flex ends the process after this message. Here the call has to return an error, and
  // the next compilation has to work normally.
  EXPECT_EQ(err_, "read() in flex scanner failed\n");
  EXPECT_EQ(CompileText("i = 3;"), S_OK);
  EXPECT_EQ(Int("i"), 3u);
}

TEST_F(PdlTest, TwoThreadsCompileIntoTheirOwnIndexes) {
  // Both sources bind the same name p. If the threads shared their variables, one would be refused
  // because p is bound, and a shared target would mix the MCIDIDs.
  const std::string one = Write("one.pdl", "p = new Package().SetMCIDID({1-0-0-0-0});\n");
  const std::string two = Write("two.pdl", "p = new Package().SetMCIDID({2-0-0-0-0});\nq = new Package();\n");
  auto compile = [](const std::string& path, ComPtr<IMCIndex>* index, HRESULT* result) {
    *index = NewMCIndex();
    // Repeated so that the two threads are likely to overlap. A failed round ends the loop, which
    // keeps its error code for the check after the join.
    for (int round = 0; round < 20 && SUCCEEDED(*result); ++round) {
      ComPtr<IMCIndex> fresh = NewMCIndex();
      HRESULT hr = E_FAIL;
      // Target, compilation and release are all called on the same thread, as the state of a
      // compilation belongs to the thread that runs it. The compiler is called directly and not
      // through CompilePath, because gtest's capture of the output serves the whole process.
      SetPdlTargetIndex(&hr, fresh.Get());
      *result = SUCCEEDED(hr) ? CompilePdlFile(path.c_str()) : hr;
      ReleasePdlTargetIndex();
      *index = fresh;
    }
  };
  ComPtr<IMCIndex> first, second;
  HRESULT r1 = S_OK, r2 = S_OK;
  std::thread a(compile, one, &first, &r1), b(compile, two, &second, &r2);
  // The indexes and results are written by the threads without a lock, so they may be read only
  // after both joins.
  a.join();
  b.join();
  EXPECT_EQ(r1, S_OK);
  EXPECT_EQ(r2, S_OK);
  auto ids = [](IMCIndex* index) {
    std::vector<DWORD> firsts;
    for (auto& object : Objects(index, &IMCIndex::EnumPackages)) {
      const GUID* id = nullptr;
      // A package without an MCIDID is listed as 0, which is what q in the second file gives.
      firsts.push_back(object->GetMCIDID(&id) == S_OK ? id->Data1 : 0);
    }
    return firsts;
  };
  EXPECT_EQ(ids(first.Get()), (std::vector<DWORD>{1}));
  EXPECT_EQ(ids(second.Get()), (std::vector<DWORD>{2, 0}));
}

// --- the pdlc command ---------------------------------------------------------------

class PdlcTool : public PdlTest {};

TEST_F(PdlcTool, CompilesTheSampleParent) {
  const std::string out = dir_ + "/parent.hs";
  // The tool runs as a process of its own, so neither Start nor Finish is used here, only the
  // fixture's directory.
  const ToolRun compile = RunTool(std::string(PDLC_PATH) + " -o '" + out + "' '" PDL_FIXTURES "/parent.pdl'");
  EXPECT_EQ(compile.exitCode, 0) << compile.out;
  EXPECT_EQ(compile.out, "include: common.pdl \r\n");
  // The index is read back from disk by a second program and compared as text, which checks the
  // saved file and not just the exit code.
  const ToolRun dump = RunTool(std::string(MCIDX_PATH) + " dump '" + out + "'");
  EXPECT_EQ(dump.exitCode, 0);
  EXPECT_EQ(dump.out, testsupport::ReadWholeFile(PDL_FIXTURES "/parent.expected.dump"));
}

TEST_F(PdlcTool, AFailedCompileWritesNoIndex) {
  const std::string out = dir_ + "/parent.hs";
  const ToolRun run = RunTool(std::string(PDLC_PATH) + " -o '" + out + "' '" PDL_FIXTURES "/broken.pdl'");
  // A failed compilation ends with 1, while wrong arguments end with 2, so a script can tell them
  // apart.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Error: syntax error: unexpected package variable \"p\", expected \";\" (around 2:19) (symbol: p)\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(PdlcTool, UsageWithoutArguments) {
  // In turn: nothing at all, "-o" without its value, an output without a source, a source without
  // an output, and an unknown option.
  for (const char* arguments : {"", " -o", " -o x.hs", " x.pdl", " -x"}) {
    const ToolRun run = RunTool(std::string(PDLC_PATH) + arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    // rfind with start 0 can match only at the beginning, so this asks whether the output starts
    // with the usage line. What follows it is not checked.
    EXPECT_EQ(run.out.rfind("usage: pdlc -o INDEX FILE.pdl...\n", 0), 0u) << run.out;
  }
}

}  // namespace
