// The program's command line: switches, file tokens, the OLE switches, and
// the command a second instance hands to the running one. Texts are cut in
// place; nothing here allocates except ShellForwardCommand.
#ifndef SHELL_COMMAND_LINE_H
#define SHELL_COMMAND_LINE_H

#include <string>

// Reads the switches /p (print), /t (print to), /h (hide), /o (no open
// dialog) and /s (no splash) at the front of text, each once, ignoring
// case and the spaces behind them; any out pointer may be null. Answers
// the rest of the text (the file list).
char *ParseCommandSwitches(char *text, int *print, int *hide, int *noOpenDialog, int *noSplash, int *printTo);

// Cuts the next token out of text (a double-quoted run, where \" does not
// end the run, or a run up to the next space) and answers the position
// behind it; at the end the token is the empty text.
char *NextCommandToken(char *text, char **token);

// Finds "-Embedding" or "/Embedding" (respectively "Automation") anywhere
// in the line, removes it with the blank behind it and answers true.
bool HasEmbeddingSwitch(char *commandLine);
bool HasAutomationSwitch(char *commandLine);

// The bracketed command that forwards a command line to the running
// instance: "[FileOpen(...)]", "[FilePrint(...)]", "[FilePrintSilent(...)]"
// or "[FilePrintTo(...)]". Every file name becomes one quoted argument, so
// no name can close the command or add another; a token that cannot be
// quoted safely (it holds a double quote or ends with a backslash) is left
// out.
std::string ShellForwardCommand(const char *commandLine);

// The settings file: a name holding a backslash past its first character
// is used as it stands, else it lies in the Windows folder.
std::string ShellSettingsPath(const std::string &name, const std::string &windowsFolder);

// The show command of the main window at start-up, from the command line's
// switches and the MaxApp setting; sets both suppress flags when the
// window starts hidden or minimized. Show commands are Win32's (SW_*).
int ShellStartShowCommand(int showCommand, bool print, bool printTo, bool oleStarted, bool hide, bool maxApp,
                          int *noOpenDialog, int *noSplash);

#endif
