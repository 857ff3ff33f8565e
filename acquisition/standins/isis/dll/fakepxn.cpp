// A scriptable scanner driver for tests. Copies of this library go into
// the PIXTRAN folder as NAME.PXN; each reads the script NAME.SCR beside it
// when it is first asked something:
//   name TEXT               the driver's name
//   version TEXT            the driver's version text
//   scanner TEXT            the next scanner it serves (any number)
//   tag TAG VALUE           a 32-bit tag value (decimal or 0x hex)
//   rational TAG NUM DEN    a rational tag
//   choices TAG VALUE...    the choices of a tag
//   colormap VALUE...       the entries of the colour map
//   data PATH               the page's bytes, in the driver's own layout
//   pnm PATH                a raw PBM, PGM or PPM file: its size, kind and rows
//   stop BYTES              the page ends after that many bytes
//   end CODE                the code the page ends with (default: end of page)
//   error TEXT              the driver's text for codes it raises
//   pages N                 pages in the feeder (default 1)
//   start CODE              starting a transfer fails with that code
//   trace                   every message is appended to NAME.TRC
// Its settings in isis.ini: the key "Resolution" of section NAME.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "isis_toolkit.h"

namespace {

// Plays back a scripted scanner through one exported entry. Each message makes sure the script is
// loaded into gScript, then answers from its fields or changes them, so a tag that was set or a
// resolution read from the settings is what later queries return. A transfer is a run start, which
// takes a page and rewinds, followed by run steps that copy bytes until the page's limit and then
// give the end code. All state is one global for the loaded library, so callers share the same
// page position and feeder count.
HINSTANCE gInstance = nullptr;

struct Script {
  bool read = false;
  std::string base, folder;
  std::string name, version;
  std::vector<std::string> scanners;
  std::map<QSUns32, QSInt32> tags;
  std::map<QSUns32, std::pair<QSInt32, QSInt32>> rationals;
  std::map<QSUns32, std::vector<QSInt32>> choices;
  std::vector<QSInt32> colormap;
  std::string data;
  // Negative means no cut; 0 would end the page before its first byte.
  long long stop = -1;
  int pages = 1;
  QSInt32 startCode = 0;
  QSInt32 endCode = PixEndOfPage;
  std::string error;
  bool trace = false;
  size_t position = 0;
};
Script gScript;

// Base 0 reads 0x101 as 257, but also 010 as octal 8; a word without digits gives 0. Parsing in 64
// bits lets 0xff800000 wrap to a negative value instead of being clamped by a 32-bit long.
QSInt32 Number(const std::string &word) { return static_cast<QSInt32>(std::strtoll(word.c_str(), nullptr, 0)); }

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string ReadFile(const std::string &path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char chunk[65536];
  while (in && bytes.size() < limit) {
    in.read(chunk, sizeof chunk);
    // The last read is usually short and sets the fail state; gcount still holds its bytes, so
    // they are kept before the loop ends.
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
  }
  // Whole chunks are appended, so the text can pass the limit by part of a chunk.
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

// Skips white space and # comments, then reads decimal digits, leaving `at` on the first character
// after them.
bool HeaderNumber(const std::string &d, size_t &at, long &value) {
  while (at < d.size() && (std::isspace(static_cast<unsigned char>(d[at])) || d[at] == '#')) {
    if (d[at] == '#')
      while (at < d.size() && d[at] != '\n') ++at;
    else
      ++at;
  }
  size_t start = at;
  // Digits stop being taken once the value reaches 1000000, so it stays below 10000000 and cannot
  // overflow a long.
  value = 0;
  while (at < d.size() && d[at] >= '0' && d[at] <= '9' && value < 1000000) value = value * 10 + (d[at++] - '0');
  return at > start;
}

void LoadPnm(Script &s, const std::string &path) {
  std::string d = ReadFile(path, 64u << 20);
  // Only the raw kinds P4, P5 and P6 pass. Each early return comes before the first assignment, so
  // a bad header leaves the script as it was.
  if (d.size() < 3 || d[0] != 'P' || d[1] < '4' || d[1] > '6') return;
  size_t at = 2;
  long width = 0, height = 0, maxval = 1;
  if (!HeaderNumber(d, at, width) || !HeaderNumber(d, at, height)) return;
  // A P4 bitmap has no maximum value in its header. For the others it is read only to step past
  // it.
  if (d[1] != '4' && !HeaderNumber(d, at, maxval)) return;
  // Exactly one white space byte ends the header; skipping more could swallow pixel bytes that
  // look like spaces.
  ++at;
  int samples = d[1] == '6' ? 3 : 1;
  // These replace tags from earlier script lines, and later tag lines replace these.
  s.tags[PixTagWidth] = width;
  s.tags[PixTagLength] = height;
  s.tags[PixTagBitsPerSample] = d[1] == '4' ? 1 : 8;
  s.tags[PixTagSamplesPerPixel] = samples;
  // A 1 bit in a PBM is black, hence 0 (white is zero); grey is 1 and RGB is 2.
  s.tags[PixTagPhotometric] = d[1] == '4' ? 0 : d[1] == '5' ? 1 : 2;
  // `at` may now be one past the end, where substr would throw.
  s.data = at < d.size() ? d.substr(at) : "";
}

void ReadScript() {
  Script &s = gScript;
  if (s.read) return;
  // Set before any return, so a missing script is not looked for again and the defaults stand.
  s.read = true;
  char path[MAX_PATH + 1] = "";
  DWORD n = GetModuleFileNameA(gInstance, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  path[n] = 0;
  std::string full = path;
  size_t slash = full.rfind('\\'), dot = full.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash) return;
  s.folder = full.substr(0, slash);
  s.base = full.substr(slash + 1, dot - slash - 1);
  std::istringstream lines(ReadFile(s.folder + "\\" + s.base + ".SCR", 1u << 20));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word, rest;
    words >> word;
    // Keeps the spaces inside a text: "scanner Model A" gives "Model A". The split words in `v`
    // serve the numeric lines.
    std::getline(words >> std::ws, rest);
    std::istringstream args(rest);
    std::vector<std::string> v;
    for (std::string a; args >> a;) v.push_back(a);
    if (word == "name") s.name = rest;
    if (word == "version") s.version = rest;
    if (word == "scanner") s.scanners.push_back(rest);
    if (word == "tag" && v.size() == 2) s.tags[static_cast<QSUns32>(Number(v[0]))] = Number(v[1]);
    if (word == "rational" && v.size() == 3)
      s.rationals[static_cast<QSUns32>(Number(v[0]))] = {Number(v[1]), Number(v[2])};
    if (word == "choices" && !v.empty())
      for (size_t i = 1; i < v.size(); ++i) s.choices[static_cast<QSUns32>(Number(v[0]))].push_back(Number(v[i]));
    if (word == "colormap")
      for (const std::string &a : v) s.colormap.push_back(Number(a));
    // The path is used as written, so a relative one starts at the process's current folder, not
    // the script's.
    if (word == "data") s.data = ReadFile(rest, 64u << 20);
    if (word == "pnm") LoadPnm(s, rest);
    if (word == "stop" && v.size() == 1) s.stop = std::atoll(v[0].c_str());
    if (word == "pages" && v.size() == 1) s.pages = static_cast<int>(Number(v[0]));
    if (word == "start" && v.size() == 1) s.startCode = Number(v[0]);
    if (word == "end" && v.size() == 1) s.endCode = Number(v[0]);
    if (word == "error") s.error = rest;
    if (word == "trace") s.trace = true;
  }
}

// The file is opened and closed for each line, so earlier lines are already written if the host
// process dies.
void Trace(const std::string &line) {
  if (!gScript.trace) return;
  std::ofstream out(gScript.folder + "\\" + gScript.base + ".TRC", std::ios::app);
  out << line << "\n";
}

QSInt32 Text(QSUns32 code, char *result) {
  std::string text;
  if (code == PIX_TEXT_VERSION) {
    text = gScript.version;
  } else if (code == PIX_TEXT_DRIVER_NAME) {
    text = gScript.name;
  } else if ((code & 0xffffu) == 0 && code != 0) {
    // Descriptions are asked as -(150 + n); codes the driver raised are
    // far below.
    QSInt32 n = -static_cast<QSInt16>(code >> 16) - 150;
    // For 0xff690000 the high half is -151, so n is 1, the second scanner. A raised -4426 gives n
    // = 4276 and so the error text. An index past the list gives an empty text, still with result
    // 0.
    if (n >= 0 && n < 1000) {
      if (static_cast<size_t>(n) < gScript.scanners.size()) text = gScript.scanners[static_cast<size_t>(n)];
    } else {
      text = gScript.error;
    }
  }
  size_t n = text.size() < PixTextSize - 1 ? text.size() : PixTextSize - 1;
  std::memcpy(result, text.data(), n);
  result[n] = 0;
  return 0;
}

// The driver's saved resolution from isis.ini, read within bounds.
void LoadSettings(const char *file) {
  char windows[MAX_PATH + 1] = "";
  UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  if (!file || n == 0 || n >= MAX_PATH || strnlen(file, 64) >= 64) return;
  // WritePrivateProfileStringA puts a bare file name in the Windows folder too, so this finds what
  // SaveSettings wrote.
  std::string text = ReadFile(std::string(windows) + "\\" + file, IsisIniMaxFile);
  char value[16];
  if (IsisIniRead(text.data(), text.size(), gScript.base.c_str(), "Resolution", value, sizeof value)) {
    QSInt32 dpi = Number(value);
    // A value outside 1 to 9600 leaves the script's resolution in place.
    if (dpi > 0 && dpi <= 9600) {
      gScript.rationals[PixTagXResolution] = {dpi, 1};
      gScript.rationals[PixTagYResolution] = {dpi, 1};
    }
  }
}

void SaveSettings(const char *file) {
  auto found = gScript.rationals.find(PixTagXResolution);
  // The zero check guards the division below, which drops any fraction: 601/2 is saved as 300.
  if (!file || found == gScript.rationals.end() || found->second.second == 0) return;
  std::string dpi = std::to_string(found->second.first / found->second.second);
  WritePrivateProfileStringA(gScript.base.c_str(), "Resolution", dpi.c_str(), file);
}

QSInt32 RunStep(PixRunStep *step) {
  Script &s = gScript;
  if (!step || !step->buffer || step->size <= 0) return -1;
  size_t limit = s.data.size();
  if (s.stop >= 0 && static_cast<size_t>(s.stop) < limit) limit = static_cast<size_t>(s.stop);
  // The end code comes only once nothing is left. With 100 bytes, a stop of 70 and a 32-byte
  // buffer, the steps return 32, 32, 6 and then the end code.
  if (s.position >= limit) return s.endCode;
  size_t n =
      limit - s.position < static_cast<size_t>(step->size) ? limit - s.position : static_cast<size_t>(step->size);
  std::memcpy(step->buffer, s.data.data() + s.position, n);
  s.position += n;
  return static_cast<QSInt32>(n);
}

}  // namespace

extern "C" __declspec(dllexport) QSInt32 PIXCALL
    PixDriverEntry(void *, QSUns32 message, uintptr_t argument, void *result) {
  ReadScript();
  Script &s = gScript;
  char line[96];
  // For these messages the argument is a text pointer or a window, which differs from run to run,
  // so the trace shows the name or 0 instead.
  bool named = message == PixMsgLoadSettings || message == PixMsgSaveSettings;
  bool window = message == PixMsgSetDialog || message == PixMsgConfigure;
  std::snprintf(line, sizeof line, "message %lu %llu", static_cast<unsigned long>(message),
                static_cast<unsigned long long>(named || window ? 0 : argument));
  if (named && argument)
    std::snprintf(line, sizeof line, "message %lu %.40s", static_cast<unsigned long>(message),
                  reinterpret_cast<const char *>(argument));
  if (message == PixMsgSetLong && result)
    std::snprintf(line, sizeof line, "set %llu %ld", static_cast<unsigned long long>(argument),
                  static_cast<long>(*static_cast<QSInt32 *>(result)));
  // Run steps are left out, as their number depends on the caller's buffer size.
  if (message != PixMsgRunStep) Trace(line);
  // For example, 0x00020140 is tag 320 with index 2.
  QSUns32 tag = static_cast<QSUns32>(argument & 0xffffu), index = static_cast<QSUns32>((argument >> 16) & 0xffffu);
  switch (message) {
    case PixMsgGetText: return result ? Text(static_cast<QSUns32>(argument), static_cast<char *>(result)) : -1;
    case PixMsgGetLong: {
      if (!result) return -1;
      // The colour map is answered from its own list, so a value set for this tag is not seen
      // here.
      if (tag == PixTagColorMap) {
        if (index >= s.colormap.size()) return -4460;
        *static_cast<QSInt32 *>(result) = s.colormap[index];
        return 0;
      }
      auto found = s.tags.find(tag);
      if (found == s.tags.end()) return -4460;
      *static_cast<QSInt32 *>(result) = found->second;
      return 0;
    }
    case PixMsgGetRational: {
      auto found = s.rationals.find(tag);
      if (!result || found == s.rationals.end()) return -4460;
      static_cast<QSInt32 *>(result)[0] = found->second.first;
      static_cast<QSInt32 *>(result)[1] = found->second.second;
      return 0;
    }
    case PixMsgSetLong:
      if (!result) return -1;
      // Adds the tag if the script had none; the value is not compared with the tag's choices.
      s.tags[tag] = *static_cast<QSInt32 *>(result);
      return 0;
    case PixMsgChoiceCount: {
      auto found = s.choices.find(tag);
      if (!result || found == s.choices.end()) return -4460;
      *static_cast<QSInt32 *>(result) = static_cast<QSInt32>(found->second.size());
      return 0;
    }
    case PixMsgChoiceGet: {
      auto found = s.choices.find(tag);
      if (!result || found == s.choices.end() || index >= found->second.size()) return -4460;
      *static_cast<QSInt32 *>(result) = found->second[index];
      return 0;
    }
    case PixMsgPageLoaded:
      if (!result) return -1;
      *static_cast<QSInt32 *>(result) = s.pages > 0 ? 2 : 0;
      return 0;
    case PixMsgLoadSettings: LoadSettings(reinterpret_cast<const char *>(argument)); return 0;
    case PixMsgSaveSettings: SaveSettings(reinterpret_cast<const char *>(argument)); return 0;
    case PixMsgRunStart:
      // Checked before the feeder, so a start that fails by script uses up no page.
      if (s.startCode < 0) return s.startCode;
      if (s.pages <= 0) return PixNoPaper;
      --s.pages;
      // Rewinding makes every page deliver the same bytes.
      s.position = 0;
      // The run is only a non-null token; RunStep works from gScript and does not look at it.
      if (result) *static_cast<void **>(result) = &gScript;
      return 0;
    case PixMsgRunStep: return RunStep(reinterpret_cast<PixRunStep *>(argument));
    // Messages without a case, such as initialize and run end, succeed without doing anything.
    default: return 0;
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Needed before the first message: with a null handle GetModuleFileNameA names the host program,
  // and the script would be sought beside that.
  if (reason == DLL_PROCESS_ATTACH) gInstance = instance;
  return TRUE;
}
