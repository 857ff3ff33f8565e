// The command line's switches and tokens, the OLE switches, the command a
// second instance forwards, the settings path and the start-up show
// command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_command_line.h"

namespace {

struct Parsed {
  int print, printTo, hide, noOpen, noSplash;
  std::vector<std::string> tokens;
};

Parsed Parse(const std::string &line) {
  // The parser takes a writable, zero-ended buffer, so the line is copied. The pointers it returns
  // lead into this copy, and the tokens become strings before it goes away.
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  Parsed p{};
  // The outputs come in another order than the fields of Parsed: printTo is last here and second
  // there.
  char *rest = ParseCommandSwitches(text.data(), &p.print, &p.hide, &p.noOpen, &p.noSplash, &p.printTo);
  while (*rest) {
    char *token = nullptr;
    rest = NextCommandToken(rest, &token);
    // An empty token at the very end is dropped, while one with text after it is kept: "\"\" b"
    // yields an empty token and "b".
    if (*token || *rest) p.tokens.push_back(token);
  }
  return p;
}

TEST(CommandLine, SwitchesTokensAndTheForwardedCommandFollowTheirRules) {
  // A switch is taken once and needs no space after it: in "/p /p x" the second "/p" is already a
  // token, and "/px" prints "x". The first thing that is no switch ends the switches.
  struct Case {
    const char *line;
    int print, printTo, hide, noOpen, noSplash;
    std::vector<std::string> tokens;
    const char *forwarded;
  };
  // clang-format off
  const Case cases[] = {
      {"", 0, 0, 0, 0, 0, {}, "[FileOpen()]"},
      {"a.pdf", 0, 0, 0, 0, 0, {"a.pdf"}, "[FileOpen(\"a.pdf\")]"},
      {"/p a.pdf", 1, 0, 0, 0, 0, {"a.pdf"}, "[FilePrint(\"a.pdf\")]"},
      {"/P a.pdf", 1, 0, 0, 0, 0, {"a.pdf"}, "[FilePrint(\"a.pdf\")]"},
      {"/p /h a.pdf", 1, 0, 1, 0, 0, {"a.pdf"}, "[FilePrintSilent(\"a.pdf\")]"},
      {"/t a.pdf P D O", 0, 1, 0, 0, 0, {"a.pdf", "P", "D", "O"}, "[FilePrintTo(\"a.pdf\",\"P\",\"D\",\"O\")]"},
      {"/p /p x", 1, 0, 0, 0, 0, {"/p", "x"}, "[FilePrint(\"/p\",\"x\")]"},
      {"/px", 1, 0, 0, 0, 0, {"x"}, "[FilePrint(\"x\")]"},
      {"/o /s a b", 0, 0, 0, 1, 1, {"a", "b"}, "[FileOpen(\"a\",\"b\")]"},
      {"/h/o", 0, 0, 1, 1, 0, {}, "[FileOpen()]"},
      {"/x a", 0, 0, 0, 0, 0, {"/x", "a"}, "[FileOpen(\"/x\",\"a\")]"},
      // Quoted names keep their spaces; an inner \" stays as it is.
      {"\"my file.pdf\" b", 0, 0, 0, 0, 0, {"my file.pdf", "b"}, "[FileOpen(\"my file.pdf\",\"b\")]"},
      {"\"a\\\"b\" c", 0, 0, 0, 0, 0, {"a\\\"b", "c"}, "[FileOpen(\"c\")]"},
      {"\"open end", 0, 0, 0, 0, 0, {"open end"}, "[FileOpen(\"open end\")]"},
      // Only a space ends an unquoted token, not a tab.
      {"a\tb c", 0, 0, 0, 0, 0, {"a\tb", "c"}, "[FileOpen(\"a\tb\",\"c\")]"},
      // No name adds a command: it stays one quoted argument.
      {"\"x)][AppExit][FileOpen(y.pdf\"", 0, 0, 0, 0, 0, {"x)][AppExit][FileOpen(y.pdf"},
       "[FileOpen(\"x)][AppExit][FileOpen(y.pdf\")]"},
      {"x)][AppExit][FileOpen(y", 0, 0, 0, 0, 0, {"x)][AppExit][FileOpen(y"},
       "[FileOpen(\"x)][AppExit][FileOpen(y\")]"},
      // A backslash before the closing quote runs the quote on to the end.
      {"\"c:\\dir\\\\\" a.pdf", 0, 0, 0, 0, 0, {"c:\\dir\\\\\" a.pdf"}, "[FileOpen()]"},
      // A name ending in a backslash would run its quote on: left out.
      {"dir\\ b", 0, 0, 0, 0, 0, {"dir\\", "b"}, "[FileOpen(\"b\")]"},
      {"\"\" b", 0, 0, 0, 0, 0, {"", "b"}, "[FileOpen(\"b\")]"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    Parsed p = Parse(c.line);
    EXPECT_EQ(p.print, c.print);
    EXPECT_EQ(p.printTo, c.printTo);
    EXPECT_EQ(p.hide, c.hide);
    EXPECT_EQ(p.noOpen, c.noOpen);
    EXPECT_EQ(p.noSplash, c.noSplash);
    EXPECT_EQ(p.tokens, c.tokens);
    // The raw line goes in, not the parsed tokens. The two columns differ where a name cannot be
    // quoted in the command: "dir\\" is a token but is left out here.
    EXPECT_EQ(ShellForwardCommand(c.line), c.forwarded);
  }
}

TEST(CommandLine, SwitchOutputsMayBeNone) {
  // Switches are still consumed when their result is not wanted, so the returned pointer stands at
  // "rest".
  char text[] = "/p /h /t rest";
  EXPECT_STREQ(ParseCommandSwitches(text, nullptr, nullptr, nullptr, nullptr, nullptr), "rest");
}

TEST(CommandLine, TheOleSwitchesAreFoundAnywhereAndRemoved) {
  struct Case {
    const char *line;
    bool embedding, automation;
    const char *after;
  };
  // clang-format off
  const Case cases[] = {
      {"-Embedding", true, false, ""},
      {"/Embedding a.pdf", true, false, "a.pdf"},
      {"a.pdf x-Embeddingy", true, false, "a.pdf xy"},
      {"-embedding", false, false, "-embedding"},
      {"/Automation /p", false, true, "/p"},
      {"Embedding", false, false, "Embedding"},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    // Both calls work on the same buffer, and the first has removed its switch before the second
    // looks. The match respects case but not word limits: "x-Embeddingy" becomes "xy".
    EXPECT_EQ(HasEmbeddingSwitch(text.data()), c.embedding);
    EXPECT_EQ(HasAutomationSwitch(text.data()), c.automation);
    EXPECT_STREQ(text.data(), c.after);
  }
}

TEST(CommandLine, TheSettingsFileLiesInTheWindowsFolderUnlessNamedWithAFolder) {
  EXPECT_EQ(ShellSettingsPath("QUILTESS.INI", "C:\\windows"), "C:\\windows\\QUILTESS.INI");
  // A folder that already ends in a backslash gets no second one.
  EXPECT_EQ(ShellSettingsPath("QUILTESS.INI", "C:\\"), "C:\\QUILTESS.INI");
  // A leading backslash alone does not count as a folder, so the name is still joined to the
  // Windows folder and keeps its own backslash.
  EXPECT_EQ(ShellSettingsPath("\\QUILTESS.INI", "C:\\windows"), "C:\\windows\\\\QUILTESS.INI");
  EXPECT_EQ(ShellSettingsPath("D:\\x\\Q.INI", "C:\\windows"), "D:\\x\\Q.INI");
  // Applied twice, a full path stays.
  EXPECT_EQ(ShellSettingsPath(ShellSettingsPath("Q.INI", "C:\\w"), "C:\\w"), "C:\\w\\Q.INI");
}

TEST(CommandLine, TheStartShowCommandFollowsTheSwitches) {
  // The values are those of the Windows SW_ constants, so kShow is 5 and kNoActivate is 4.
  enum { kHide = 0, kNormal = 1, kMin = 2, kMax = 3, kShow = 5, kNoActivate = 4 };
  // Printing and OLE hide the window, and the hide switch minimises it. The wish for a maximised
  // window counts for kNormal and kShow alone: kNoActivate with maxApp stays 4.
  struct Case {
    int show;
    bool print, printTo, ole, hide, maxApp;
    int want, noOpen;
  };
  // clang-format off
  const Case cases[] = {
      {kNormal, false, false, false, false, false, kNormal, 0},
      {kNormal, false, false, false, false, true, kMax, 0},
      {kShow, false, false, false, false, true, kMax, 0},
      {kNoActivate, false, false, false, false, true, kNoActivate, 0},
      {kNormal, false, false, false, true, true, kMin, 1},
      {kNormal, true, false, false, false, true, kHide, 1},
      {kNormal, false, true, false, false, false, kHide, 1},
      {kNormal, false, false, true, false, false, kHide, 1},
      {kMin, false, false, false, false, true, kMin, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    int noOpen = 0, noSplash = 0;
    EXPECT_EQ(ShellStartShowCommand(c.show, c.print, c.printTo, c.ole, c.hide, c.maxApp, &noOpen, &noSplash), c.want);
    EXPECT_EQ(noOpen, c.noOpen);
    // The splash follows the same column as opening: a start that is hidden or minimised
    // suppresses both.
    EXPECT_EQ(noSplash, c.noOpen);
  }
}

}  // namespace
