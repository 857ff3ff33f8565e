// The shared debug log: switched on from WIN.INI [Orvane] "Log", filtered
// by "LogLevel", one line appended per call to a file that two processes
// share. The file starts over once it reaches its size limit.
#include <cstdio>
#include <cstring>

#include "plugin_kit.h"

namespace {

bool gSwitchesRead = false;
QSInt16 gLog = 0;
QSInt16 gLogLevel = 0;

}  // namespace

void PlugInKitForgetLogSwitches() { gSwitchesRead = false; }

std::string PlugInLogSourceField(const char *sourcePath, QSInt32 line) {
  const char *path = sourcePath ? sourcePath : "";
  const char *slash = std::strrchr(path, '\\');
  std::string field = slash ? slash + 1 : path;
  field += ',';
  field += std::to_string(line);
  if (field.size() < 17) field.append(17 - field.size(), ' ');
  return field;
}

std::string PlugInLogLine(const char *sourcePath, QSInt32 line, const char *message, const PlugInKitTime &t) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "{%02d:%02d:%02d, %02d/%02d/%02d}", t.hour % 100, t.minute % 100, t.second % 100,
                t.month % 100, t.day % 100, t.year % 100);
  std::string text = PlugInLogSourceField(sourcePath, line);
  text += ' ';
  text += stamp;
  text += "    ";
  text += message ? message : "";
  text += '\n';
  return text;
}

void PlugInLog(const char *sourcePath, QSInt32 line, const char *message, QSInt16 level) {
  const PlugInKitSystem &sys = PlugInKitCurrentSystem();
  if (!gSwitchesRead) {
    gLog = static_cast<QSInt16>(sys.getProfileInt ? sys.getProfileInt("Orvane", "Log", 0) : 0);
    gLogLevel = static_cast<QSInt16>(sys.getProfileInt ? sys.getProfileInt("Orvane", "LogLevel", 0) : 0);
    gSwitchesRead = true;
  }
  if (gLog == 0 || gLogLevel < level || !sys.logPath) return;
  PlugInKitTime now{};
  if (sys.localTime) sys.localTime(&now);
  std::string text = PlugInLogLine(sourcePath, line, message, now);
  std::FILE *file = std::fopen(sys.logPath, "a");
  if (!file) return;
  long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  long bytes = static_cast<long>(text.size());
#ifdef _WIN32
  bytes += 1;  // the line's end is written as two bytes
#endif
  if (size < 0 || size + bytes > sys.logLimit) {
    // Full (or of unknown size): start the file over.
    file = std::freopen(sys.logPath, "w", file);
    if (!file) return;
  }
  std::fputs(text.c_str(), file);
  std::fclose(file);
}
