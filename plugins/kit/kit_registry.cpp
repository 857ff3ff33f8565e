// Plug-in settings: default text values of their own keys under the
// maker's key of the current user.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin_kit.h"

// Spaces in the whole joined path become underscores, so "My Section" and "My_Section" name the
// same key. Backslashes inside valuePath stay and add key levels. The three names must not be
// null; the callers here check that first.
std::string PlugInRegKeyPath(const char *product, const char *section, const char *valuePath) {
  std::string path = "Software\\Orvane\\";
  path += product;
  path += '\\';
  path += section;
  path += '\\';
  path += valuePath;
  for (char &c : path)
    if (c == ' ') c = '_';
  return path;
}

// A null text deletes the key instead of writing. The result is the length of the text written, 0
// when the write did not happen, and -1 for a null name or a delete that failed.
QSInt16 PlugInRegSetString(const char *product, const char *section, const char *valuePath, const char *text) {
  if (!product || !section || !valuePath) return -1;
  const PlugInKitSystem &sys = PlugInKitCurrentSystem();
  std::string path = PlugInRegKeyPath(product, section, valuePath);
  if (!text) return sys.regDelete && sys.regDelete(path.c_str()) ? 0 : -1;
  if (!sys.regSet || !sys.regSet(path.c_str(), text)) return 0;
  return static_cast<QSInt16>(std::strlen(text));
}

QSInt16 PlugInRegGetString(const char *product, const char *section, const char *valuePath, const char *defaultText,
                           char *buffer, QSInt32 maxLength) {
  if (!product || !section || !valuePath) return -1;
  if (!buffer || maxLength <= 0) return 0;
  const PlugInKitSystem &sys = PlugInKitCurrentSystem();
  std::string path = PlugInRegKeyPath(product, section, valuePath);
  char value[1000] = "";
  const char *text = sys.regGet && sys.regGet(path.c_str(), value, 999) ? value : defaultText;
  if (!text) text = "";
  size_t n = std::strlen(text);
  // maxLength counts the ending zero: with 5, "0123456789" is cut to "0123" and 4 is returned.
  if (n > static_cast<size_t>(maxLength) - 1) n = static_cast<size_t>(maxLength) - 1;
  // memmove lets defaultText and buffer overlap.
  std::memmove(buffer, text, n);
  buffer[n] = 0;
  return static_cast<QSInt16>(n);
}

// The default travels as text through the string getter. A stored value without leading digits
// reads as 0, not as the default.
QSInt32 PlugInRegGetInt(const char *product, const char *section, const char *valuePath, QSInt32 defaultNumber) {
  char fallback[24];
  std::snprintf(fallback, sizeof fallback, "%ld", static_cast<long>(defaultNumber));
  char text[50] = "";
  PlugInRegGetString(product, section, valuePath, fallback, text, sizeof text);
  return static_cast<QSInt32>(std::atol(text));
}

QSInt16 PlugInRegSetInt(const char *product, const char *section, const char *valuePath, QSInt32 number) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(number));
  return PlugInRegSetString(product, section, valuePath, text);
}
