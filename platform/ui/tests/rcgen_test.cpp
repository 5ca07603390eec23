// The resource compiler: its output for a hand-written script, the
// defaults of the statements, and the scripts it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/root/testing/run_tool.h"
#include "platform/ui/resources.h"

// Runs the resource compiler as a separate python3 process and checks its exit code, its printed
// text and the file it writes; one test instead reads the compiled kControls table linked into the
// program. Scripts and output live in a Scratch directory that goes away with its object. Exit
// code 0 means a table was written, 1 that the script was refused and no output left, and 2 that
// the arguments were wrong.
extern const UiResourceTable kControls;

namespace {

// Binary mode keeps the bytes as they are, so a comparison also covers line ends. A file that
// cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rcgen-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given, so `pattern` holds the real name by the
    // time it is copied. If it fails, the directory name is empty.
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the tool is started with the path.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
};

// The command is joined with spaces and without quotes, so neither path may contain a space. The
// table is named kTable whatever the script is.
ToolRun Rcgen(const std::string& script, const std::string& output) {
  return RunTool(std::string("/usr/bin/python3 ") + RCGEN_PATH + " " + script + " " + output + " kTable");
}

TEST(Rcgen, AThreeLineScriptCompilesToTheGoldenTable) {
  const Scratch scratch;
  const std::string output = scratch.Dir() + "/three_lines.cpp";
  // The script's own directory is where its pictures and headers are found.
  const ToolRun run = RunTool(std::string("cd ") + UI_FIXTURES + " && /usr/bin/python3 " + RCGEN_PATH +
                              " three_lines.rc " + output + " kThreeLines");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // The comparison is byte for byte: a change to the generator's layout or header comment needs a
  // new golden file too.
  EXPECT_EQ(Read(output), Read(std::string(UI_GOLDEN) + "/three_lines.cpp"));
}

TEST(Rcgen, StatementsKeepTheResourceCompilersDefaults) {
  ASSERT_EQ(kControls.dialogCount, 1u);
  const UiDialogTemplate& d = kControls.dialogs[0];
  EXPECT_EQ(d.id, 200u);
  EXPECT_EQ(d.style, 0x80C800C0u);  // the STYLE line, with WS_CAPTION for CAPTION
  EXPECT_EQ(std::u16string(d.caption), u"Controls");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(std::u16string(d.fontName), u"MS Shell Dlg");
  // The rows below are matched by position, in the order of the table. This must stop the test on
  // a wrong count, since the loop would otherwise read past the controls.
  ASSERT_EQ(d.controlCount, 14u);
  struct Row {
    int id;
    UiControlKind kind;
    DWORD style;
  } rows[] = {
      {-1, UI_LTEXT, WS_CHILD | WS_VISIBLE | WS_GROUP},
      {1001, UI_EDITTEXT, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | 0x80},
      {1002, UI_COMBOBOX, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
      {1003, UI_LISTBOX, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY},
      {1004, UI_AUTOCHECKBOX, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
      {-1, UI_GROUPBOX, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
      {1005, UI_AUTORADIOBUTTON, WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON},
      {1006, UI_AUTORADIOBUTTON, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON},
      {1007, UI_PUSHBUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
      {1008, UI_CONTROL, WS_CHILD | WS_VISIBLE | SS_ICON},
      {1009, UI_CONTROL, WS_CHILD | WS_VISIBLE | 0x1},
      {1010, UI_EDITTEXT, WS_CHILD | WS_BORDER | WS_TABSTOP | ES_MULTILINE | 0x40},  // NOT WS_VISIBLE
      {IDOK, UI_DEFPUSHBUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {IDCANCEL, UI_PUSHBUTTON, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(d.controls[i].id, rows[i].id) << i;
    EXPECT_EQ(d.controls[i].kind, rows[i].kind) << i;
    EXPECT_EQ(d.controls[i].style, rows[i].style) << i;
  }
  // Index 9 is control 1008, made by a generic CONTROL statement, which has to name its window
  // class.
  EXPECT_EQ(std::u16string(d.controls[9].className), u"Static");
  EXPECT_EQ(d.controls[2].cy, 60);  // a combo box keeps its open height
  ASSERT_EQ(kControls.imageCount, 2u);
  ASSERT_EQ(kControls.stringCount, 4u);
}

TEST(Rcgen, RefusesWhatItCannotCompileWithTheLineAndTheReason) {
  struct Row {
    const char* script;
    const char* message;  // after "script.rc:"
  } rows[] = {
      {"MENUITEM \"x\", 1\n", "1: a statement is missing"},
      {"1 MENU BEGIN END\n", "1: MENU is no statement of this compiler"},
      {"STRINGTABLE BEGIN\n UNKNOWN \"x\"\nEND\n", "2: UNKNOWN is not defined"},
      {"STRINGTABLE BEGIN 5 \"a\" 5 \"b\" END\n", "1: string 5 is there twice"},
      {"STRINGTABLE BEGIN 5 \"open\nEND\n", "1: a text is not closed"},
      {"STRINGTABLE BEGIN 5 \"a\\q\" END\n", "1: unknown escape \\q"},
      {"STRINGTABLE BEGIN 70000 \"a\" END\n", "1: a string id lies between 0 and 65535"},
      {"1 DIALOGEX 0, 0 10, 10 BEGIN END\n", "1: a comma is missing"},
      {"1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 10\nEND\n", "4: a comma is missing"},
      {"1 DIALOGEX 0, 0, 10, 10 BEGIN SCROLLBAR 1, 0, 0, 1, 1 END\n", "1: SCROLLBAR is no control of this compiler"},
      {"1 DIALOGEX 0, 0, 10, 10 BEGIN EDITTEXT NOT 1, 0, 0, 1, 1 END\n", "1: NOT stands only in a style"},
      {"1 DIALOGEX 0, 0, 10, 10 BEGIN EDITTEXT 70000, 0, 0, 1, 1 END\n", "1: a control id lies between -1 and 65535"},
      {"1 ICON \"missing.png\"\n", "1: missing.png cannot be read"},
      {"1 ICON \"fake.png\"\n", "1: fake.png is no PNG file"},
      {"1 ICON \"square.png\"\n1 ICON \"square.png\"\n", "2: icon 1 is there twice"},
      {"#if 2\n#endif\n", "1: #if takes only 0 or 1"},
      {"#ifdef X\n", "1: #if is not closed"},
      {"#error stop\n", "1: unknown directive #error"},
      {"#define A B\n#define B A\nSTRINGTABLE BEGIN A \"x\" END\n", "is defined through itself"},
  };
  for (const Row& row : rows) {
    const Scratch scratch;
    // The three picture cases need different files: fake.png has the name of a PNG but the first
    // bytes of a GIF, square.png is a real one, and missing.png is never written. Each row gets
    // the same directory, so the script alone decides the outcome.
    scratch.Write("fake.png", "GIF89a");
    std::filesystem::copy_file(std::string(UI_FIXTURES) + "/square.png", scratch.Dir() + "/square.png");
    const std::string script = scratch.Write("script.rc", row.script);
    const ToolRun run = Rcgen(script, scratch.Dir() + "/out.cpp");
    EXPECT_EQ(run.exitCode, 1) << row.script;
    // Looks for the message anywhere in the output. That is why the last row can leave out the
    // line number.
    EXPECT_NE(run.out.find(row.message), std::string::npos) << row.script << " gave: " << run.out;
    // A refused script must not leave a half-written table that a build could pick up.
    EXPECT_FALSE(std::filesystem::exists(scratch.Dir() + "/out.cpp")) << row.script;
  }
}

// A combo box's type is a value of two bits: the script's type replaces
// the default simple box rather than joining it (CBS_SIMPLE | CBS_DROPDOWN
// would be a drop-down list, whose text cannot be typed).
TEST(Rcgen, AComboBoxsOwnTypeReplacesTheDefaultOne) {
  const struct {
    // Pasted straight after the control's height, so it brings its own comma, or is empty to get
    // the defaults alone.
    const char* style;
    const char* compiled;  // the control's style in the table
  } rows[] = {
      {"", "0x50010001u"},
      {", WS_VSCROLL", "0x50210001u"},
      {", CBS_DROPDOWN | WS_VSCROLL", "0x50210002u"},
      {", CBS_DROPDOWNLIST", "0x50010003u"},
      {", CBS_SIMPLE | NOT WS_TABSTOP", "0x50000001u"},
  };
  // The type sits in the lowest two bits. CBS_DROPDOWN gives 2 in place of the default 1, where
  // joining them would give 3; WS_VSCROLL adds 0x00200000, and NOT WS_TABSTOP takes 0x00010000
  // away.
  for (const auto& row : rows) {
    const Scratch scratch;
    const std::string script =
        scratch.Write("script.rc", std::string("1 DIALOGEX 0, 0, 10, 10 BEGIN COMBOBOX 5, 0, 0, 10, 40") + row.style + " END\n");
    const ToolRun run = Rcgen(script, scratch.Dir() + "/out.cpp");
    ASSERT_EQ(run.exitCode, 0) << row.style << ": " << run.out;
    const std::string table = Read(scratch.Dir() + "/out.cpp");
    // The searched text begins at the row's opening brace and ends with the number's suffix, so
    // the whole style must match and not just its first digits.
    EXPECT_NE(table.find(std::string("{UI_COMBOBOX, 5, nullptr, nullptr, ") + row.compiled), std::string::npos)
        << row.style << " gave:\n" << table;
  }
}

TEST(Rcgen, PrintsItsUsage) {
  const ToolRun help = RunTool(std::string("/usr/bin/python3 ") + RCGEN_PATH + " --help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("rcgen.py SCRIPT OUTPUT.cpp TABLE"), std::string::npos);
  // One argument where three are needed is a usage error, told apart from a refused script by its
  // exit code.
  EXPECT_EQ(RunTool(std::string("/usr/bin/python3 ") + RCGEN_PATH + " only-one").exitCode, 2);
}

}  // namespace
