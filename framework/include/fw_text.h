// Text helpers of the framework that need no window: the number parsing
// and message formatting of dialog data exchange, file-dialog filters and
// the choice of resource module.
#ifndef FW_TEXT_H
#define FW_TEXT_H

#include <string>

// Reads a whole number: optional blanks, an optional sign, digits, optional
// blanks, nothing else. False for anything else or a value outside long's
// range (the value is then untouched).
bool FwParseLong(const char *text, long *value);
// The same for an unsigned value (no sign allowed but "+").
bool FwParseULong(const char *text, unsigned long *value);
// Reads a decimal number (blanks around it allowed, nothing else).
bool FwParseDouble(const char *text, double *value);

// Replaces %1 and %2 in pattern by the arguments (missing ones by "").
std::string FwFormatArgs(const char *pattern, const char *arg1, const char *arg2 = nullptr);

// A filter written as "Text|*.a;*.b|Other|*.c|" for the file dialogs,
// with each "|" turned into a NUL and a final double NUL.
std::string FwFilterFromBars(const char *bars);

// The two resource modules a program reads its resources from: its own
// module (1) and the language module (2). Select makes one current and
// answers which one was current before, so a caller can switch back.
class CFwResourceChoice {
 public:
  CFwResourceChoice() = default;
  CFwResourceChoice(void *program, void *library) : program_(program), library_(library), current_(program) {}
  void SetModules(void *program, void *library) {
    program_ = program;
    library_ = library;
  }
  // which: 1 the program, 2 the language module; anything else leaves the
  // choice. Answers the previous choice (1 or 2).
  int Select(int which);
  void *Current() const { return current_; }
  void SetCurrent(void *module) { current_ = module; }
  void *Program() const { return program_; }
  void *Library() const { return library_; }

 private:
  void *program_ = nullptr;
  void *library_ = nullptr;
  void *current_ = nullptr;
};

#endif
