// The plug-in's strings by number, through the language rule.
#include "gl_strings.h"

#include "gl_ui.h"

const char *GLString(int number) {
  // One buffer per number: a caller may hold several at once.
  static char texts[51][256];
  if (number < 0 || number >= 51) return "";
  return LoadPluginString(number, texts[number], sizeof texts[number]);
}
