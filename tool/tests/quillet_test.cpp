// The program as a user runs it: its command line (standard output and
// exit status), the language of its messages, and the lookup of a message
// in a table of languages.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tool/config/driver.h"
#include "tool/tests/configfixture.h"

namespace configtest {
namespace {

// The status starts at -1, which no expectation here accepts, so a run whose pipe did not open, or
// that ended by a signal, cannot pass for an exit with 0 or 1.
struct ProgramRun {
  std::string out;
  int status = -1;
};

// Runs the built program through a shell over the library that ConfigTest lays out, and takes
// expected texts from the program's own message table, so that the long usage text is not copied
// into the tests.
class Quillet : public ConfigTest {
 protected:
  // The program with the arguments (each already quoted for the shell),
  // in the test's data root, with no input; the locale from `locale`.
  ProgramRun Program(const std::string& arguments, const std::string& locale = "LANG=en_US.UTF-8") {
    // The three locale variables are removed before the wanted one is set; otherwise the
    // environment of whoever runs the tests could choose the language. The change of directory
    // makes a relative name such as out.xml land in the test's root. Standard error joins standard
    // output, so a case compares both as one text.
    const std::string command = "cd '" + Root() + "' && env -u LC_ALL -u LC_MESSAGES -u LANG " + locale +
                                " TARNHOLD_ROOT='" + Root() + "' " + QUILLET_PATH + " " + arguments +
                                " < /dev/null 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    // The pipe is read to its end before it is closed, so the program is not cut off while it
    // still writes. The result is a wait status and not the exit status: it has to be tested with
    // WIFEXITED before the code is taken out of it.
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // The sink discards its text because Format returns the message instead of printing it.
  std::string Text(DWORD id) const { return CMessages([](std::string_view) {}, kQuilletLanguage).Format(id); }
};

TEST_F(Quillet, TheCommandLineGivesItsMessageAndItsExitStatus) {
  BuildFixture();
  const std::string usage = Text(MSG_USAGE);
  // After the C++ escapes this is '\\LIBSRV\L\' with its single quotes, and the quotes make the
  // shell pass the backslashes on unchanged.
  const std::string L = "'\\\\LIBSRV\\L\\'";
  // With fewer than two arguments the program prints its usage and exits with 0; with two or more,
  // the same usage text comes with 1, as in the import row without a file. Commands match by their
  // beginning and in either case: "i", "EX" and "upd" are taken, while "Imports" is longer than
  // the command and is refused.
  const struct {
    const char* what;
    std::string arguments;
    std::string out;
    int status;
  } cases[] = {
      {"no arguments", "", usage, 0},
      {"one argument", "export", usage, 0},
      {"--help", "--help", usage, 0},
      {"an empty command", "'' " + L, "\nUnrecognised command-line qualifier: .\n\n" + usage, 1},
      {"no command", "x " + L, "\nUnrecognised command-line qualifier: x.\n\n" + usage, 1},
      {"more than a command", "Imports " + L, "\nUnrecognised command-line qualifier: Imports.\n\n" + usage, 1},
      {"i is import: the file is read", "i " + L + " missing.xml",
       "Could not open SNF file: missing.xml\nFailed to load the XML configuration file.\n\n", 1},
      {"EX is export", "EX " + L + " out.xml",
       "Network messaging configuration not found on LIBSRV. It will not be exported.\n"
       "Account passwords were left out of the file.\n"
       "Norval successfully completed the command.\n",
       0},
      // No scheduler is registered on LIBSRV: the parent check cannot run.
      {"upd is update", "upd " + L,
       "Checking that parent is accessible...\nParent could not be accessed 0x80040154.\n"
       "Failed to download updates from parent\n",
       1},
      {"update takes no file", "update " + L + " extra",
       "Checking that parent is accessible...\nParent could not be accessed 0x80040154.\n"
       "Failed to download updates from parent\n",
       1},
      {"update of no library", "update '\\\\LIBSRV\\M\\'",
       "Failed to load the Vesk Library database file.\n\nFailed to download updates from parent\n", 1},
      {"an empty library path", "export '' a.xml", "\nLibrary path not specified.\n\n", 1},
      {"import without a file", "import " + L, usage, 1},
      {"export without a file", "export " + L, usage, 1},
      {"import with an empty file path", "import " + L + " ''", "\nXML file path not specified.\n\n", 1},
      {"no library there", "export '\\\\LIBSRV\\M\\' out.xml", "Failed to load the Vesk Library database file.\n\n",
       1},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Program(c.arguments);
    EXPECT_EQ(run.out, c.out) << c.what;
    EXPECT_EQ(run.status, c.status) << c.what;
  }
  // The file comes from the EX row; its relative name is resolved in the root because Program
  // changes the directory first.
  EXPECT_TRUE(std::filesystem::exists(Root() + "/out.xml"));
}

TEST_F(Quillet, TheMessagesOfAnotherLocaleAreTheEnglishOnes) {
  const std::string usage = Text(MSG_USAGE);
  // Each entry is the whole locale assignment of its run, so the LC_MESSAGES entry is tried with
  // LANG unset.
  for (const char* locale : {"LANG=en_GB.UTF-8", "LANG=de_DE.UTF-8", "LC_MESSAGES=fr_FR.UTF-8", "LANG=C"}) {
    const ProgramRun run = Program("", locale);
    EXPECT_EQ(run.out, usage) << locale;
    EXPECT_EQ(run.status, 0) << locale;
  }
}

TEST(QuilletMessages, TheExactLanguageThenItsPrimaryLanguageThenEnglish) {
  // The order of the rows matters. The low ten bits of a language are its primary language, so
  // 0x0C07 and 0x0807 are both German, and among rows of the same primary language the first one
  // listed wins.
  const MessageText table[] = {
      {0x0407, 1, "de-DE"}, {0x0409, 1, "en-US"}, {0x0809, 2, "en-GB"}, {0x0409, 2, "en-US"},
      {0x0C07, 3, "de-AT"}, {0x0807, 3, "de-CH"}, {0x0409, 4, "en-US"},
  };
  // Language 0x0C07 has no row for id 1 and gets de-DE through the primary language 0x07. For id
  // 2, 0x0409 gets its exact row although en-GB stands before it, while 0x1009 has no exact row
  // and takes en-GB as the first English one. 0x040C and 0x0411 share no primary language with a
  // row of their id and fall back to 0x0409. An id without rows gives null.
  const struct {
    WORD language;
    DWORD id;
    const char* text;
  } cases[] = {
      {0x0407, 1, "de-DE"}, {0x0C07, 1, "de-DE"}, {0x040C, 1, "en-US"}, {0x0409, 2, "en-US"},
      {0x1009, 2, "en-GB"}, {0x0407, 3, "de-AT"}, {0x0807, 3, "de-CH"}, {0x0411, 4, "en-US"},
      {0x0407, 5, nullptr},
  };
  for (const auto& c : cases) {
    const char* text = FindMessage(table, c.language, c.id);
    // EXPECT_STREQ accepts a null pointer on both sides, which the last row needs, and a null
    // matches nothing but another null.
    EXPECT_STREQ(text, c.text) << std::hex << c.language << " " << c.id;
  }
}

TEST(QuilletMessages, TheLanguageComesFromLcAllThenLcMessagesThenLang) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // The values are copied because the pointer from getenv may no longer hold after the setenv and
  // unsetenv calls below.
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* value = std::getenv(names[i]);
    // Unset and empty are kept apart, so that the end of the test can restore either one exactly.
    had[i] = value != nullptr;
    if (value) saved[i] = value;
  }
  // An empty variable counts as unset: in the last row LC_ALL is "" and the language still comes
  // from LC_MESSAGES, 0x0809. The encoding after the dot plays no part, since de_DE.UTF-8 gives
  // 0x0407.
  const struct {
    const char* all;
    const char* messages;
    const char* lang;
    WORD language;
  } cases[] = {
      {nullptr, nullptr, nullptr, 0x0409},         {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
      {nullptr, "en_GB", "de_DE.UTF-8", 0x0809},   {"fr_FR", "en_GB", "de_DE", 0x040C},
      {"", "en_GB", "de_DE", 0x0809},
  };
  for (const auto& c : cases) {
    const char* values[] = {c.all, c.messages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    EXPECT_EQ(MessageLanguageFromEnvironment(), c.language);
  }
  // The environment belongs to the whole process, so without this step later tests would run in
  // the locale of the last row.
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(names[i], saved[i].c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST(QuilletMessages, TheTextsAreTheTablesAndEachIsPrintedAsALine) {
  std::string printed;
  // German is asked for and English texts are expected, so this also goes through the fallback of
  // the lookup.
  const CMessages messages([&](std::string_view text) { printed += text; }, 0x0407);
  // Print hands back its first argument, whatever its value, so a caller can report a message and
  // return its result in one statement.
  EXPECT_EQ(messages.Print(7, MSG_COMPLETED), 7);
  EXPECT_EQ(messages.Print(E_FAIL, MSG_DOWNLOAD_FAILED_CODE, 0x80070005u), E_FAIL);
  messages.Show(MSG_ACCOUNT_NOT_IMPORTED, "VESK\\user");
  EXPECT_EQ(printed,
            "Norval successfully completed the command.\n"
            "Download failed: 0x80070005.\n"
            "Account details for VESK\\user where not imported.\n");
  EXPECT_EQ(messages.Format(MSG_IMPORTED), "Imported");
  EXPECT_EQ(messages.Format(MSG_LIBRARY_UPDATE_SCHEDULE), "Library update schedule");
  EXPECT_EQ(messages.Format(MSG_NOT_IMPORTED), "Failed to import XML configuraton to the Vesk Library database.\n\n");
  // An id that is not in the table formats to an empty text instead of failing.
  EXPECT_EQ(messages.Format(999), "");
}

}  // namespace
}  // namespace configtest
