// The program's command line and the command a second instance hands on.
#include "shell_command_line.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Turns a raw command line into switch flags, file tokens and one bracketed command string, and
// works out how the main window is first shown. The text is handled in place: the switch parser
// only moves a pointer forward, while the tokenizer writes terminators and the switch removers
// close gaps, so those two need a writable buffer. ShellForwardCommand makes such a copy, parses
// the leading switches first and then takes tokens from where the parser stopped. The show rule
// reads no text, only flags already parsed.
constexpr int kHide = 0, kShowNormal = 1, kShowMinimized = 2, kShowMaximized = 3, kShow = 5;

// Removes the first match anywhere in the line, together with one space after it: "a /Embedding b"
// becomes "a b". The word is compared with its case and as a prefix, after either '-' or '/'.
bool RemoveSwitch(char *line, const char *word) {
  if (!line) return false;
  const size_t length = std::strlen(word);
  for (char *p = line; *p; ++p) {
    if ((*p != '-' && *p != '/') || std::strncmp(p + 1, word, length) != 0) continue;
    char *rest = p + 1 + length;
    if (*rest == ' ') ++rest;
    // The two ranges overlap, hence memmove; the extra byte carries the terminator along.
    std::memmove(p, rest, std::strlen(rest) + 1);
    return true;
  }
  return false;
}

// A token can be one quoted argument of a command when no double quote in
// it and no backslash at its end can end the quoted run early.
bool Quotable(const char *token) {
  const size_t length = std::strlen(token);
  return length > 0 && !std::strchr(token, '"') && token[length - 1] != '\\';
}

}  // namespace

// Reads switches only at the front of the text and returns the first character that is not part of
// one. No space is needed between them, so "/p/h" sets both. Each letter counts once: "/p /p x"
// stops at the second switch and returns "/p x".
char *ParseCommandSwitches(char *text, int *print, int *hide, int *noOpenDialog, int *noSplash, int *printTo) {
  // In the order they are tried.
  int flags[5] = {0, 0, 0, 0, 0};
  static const char kLetters[5] = {'p', 't', 'h', 'o', 's'};
  while (*text == ' ') ++text;
  while (*text) {
    bool matched = false;
    for (int i = 0; i < 5 && !matched; i++) {
      if (flags[i] || text[0] != '/' || std::tolower(static_cast<unsigned char>(text[1])) != kLetters[i]) continue;
      flags[i] = 1;
      matched = true;
      text += 2;
      while (*text == ' ') ++text;
    }
    if (!matched) break;
  }
  if (print) *print = flags[0];
  if (printTo) *printTo = flags[1];
  if (hide) *hide = flags[2];
  if (noOpenDialog) *noOpenDialog = flags[3];
  if (noSplash) *noSplash = flags[4];
  return text;
}

// Cuts one token out of the buffer and returns where the next call goes on. The token points into
// the buffer, so it lives only as long as the buffer does. Inside quotes a backslash before a
// quote keeps the run open, and both characters stay in the token; an unquoted token ends at a
// space.
char *NextCommandToken(char *text, char **token) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (!*text) {
    *token = text;
    return text;
  }
  char *end;
  if (*text == '"') {
    *token = ++text;
    end = text;
    while (*end && *end != '"') end += (end[0] == '\\' && end[1] == '"') ? 2 : 1;
  } else {
    *token = text;
    end = std::strchr(text, ' ');
    if (!end) end = text + std::strlen(text);
  }
  // At the terminator there is nothing to cut, and stepping past it would leave the buffer.
  if (!*end) return end;
  *end = 0;
  return end + 1;
}

bool HasEmbeddingSwitch(char *commandLine) { return RemoveSwitch(commandLine, "Embedding"); }
bool HasAutomationSwitch(char *commandLine) { return RemoveSwitch(commandLine, "Automation"); }

// Print-to wins over print, and hide matters only together with print. For example, /p /h "a
// b.pdf" c.pdf gives [FilePrintSilent("a b.pdf","c.pdf")]. A null line gives [FileOpen()].
std::string ShellForwardCommand(const char *commandLine) {
  std::vector<char> line(commandLine ? commandLine : "",
                         (commandLine ? commandLine : "") + std::strlen(commandLine ? commandLine : "") + 1);
  int print = 0, hide = 0, printTo = 0;
  char *rest = ParseCommandSwitches(line.data(), &print, &hide, nullptr, nullptr, &printTo);
  std::string command = printTo         ? "[FilePrintTo("
                        : print && hide ? "[FilePrintSilent("
                        : print         ? "[FilePrint("
                                        : "[FileOpen(";
  bool first = true;
  while (*rest) {
    char *token = nullptr;
    rest = NextCommandToken(rest, &token);
    // Trailing blanks yield an empty token, which is dropped here too. The comma depends on tokens
    // kept, not tokens read, so a dropped one leaves no gap in the list.
    if (!Quotable(token)) continue;
    if (!first) command += ',';
    command += '"';
    command += token;
    command += '"';
    first = false;
  }
  return command + ")]";
}

// A backslash after the first character means the name brings its own folder and is returned as it
// stands. Otherwise C:\WIN and a.ini give C:\WIN\a.ini.
std::string ShellSettingsPath(const std::string &name, const std::string &windowsFolder) {
  if (name.find('\\', 1) != std::string::npos) return name;
  std::string path = windowsFolder;
  if (path.empty() || path.back() != '\\') path += '\\';
  return path + name;
}

int ShellStartShowCommand(int showCommand, bool print, bool printTo, bool oleStarted, bool hide, bool maxApp,
                          int *noOpenDialog, int *noSplash) {
  // The order is the precedence: printing and OLE starts hide the window even when a minimized
  // start is asked for, and maximizing replaces only the two normal show values.
  if (print || printTo || oleStarted)
    showCommand = kHide;
  else if (hide)
    showCommand = kShowMinimized;
  else if (maxApp && (showCommand == kShowNormal || showCommand == kShow))
    showCommand = kShowMaximized;
  // This tests the final value, so a hidden or minimized start requested by the caller counts as
  // well. The outputs are only ever set to 1, which keeps a switch that was parsed earlier.
  if (showCommand == kHide || showCommand == kShowMinimized) {
    if (noOpenDialog) *noOpenDialog = 1;
    if (noSplash) *noSplash = 1;
  }
  return showCommand;
}
