// The import's file names and messages: the selection of the open-file
// dialog, its order, the new document's title, the temporary file's name
// and the error box.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "qv_viewer_slots.h"
#include "snapload.h"

namespace {

// Turns the dialog's selection into ordered full paths, and error kinds into message text. The
// selection is split first, then sorted, then joined to its folder, and each step relies on entry
// 0 being the folder when there are several entries. Texts come from the plug-in's string
// resources, with built-in English wording where a title, button or message is empty. The cast
// here matters because isalnum is undefined for negative char values.
bool Word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Decides at the first differing byte, and a name that is a prefix of the other comes first.
// Digits are not read as numbers, so "img10" precedes "img2". A letter or digit sorts after
// punctuation, so "a-b" precedes "ab".
int CompareFileNames(const char *a, const char *b) {
  size_t i = 0;
  while (a[i] && a[i] == b[i]) ++i;
  if (a[i] == b[i]) return 0;
  if (!a[i]) return -1;
  if (!b[i]) return 1;
  const bool wa = Word(a[i]), wb = Word(b[i]);
  if (wa && wb) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]) ? 1 : -1;
  return wa ? 1 : -1;
}

std::vector<std::string> ImportSelectionEntries(const std::string &selection) {
  std::vector<std::string> entries;
  for (size_t at = 0; at < selection.size();) {
    const size_t end = selection.find('\0', at);
    const std::string entry = selection.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // An empty entry marks the end of the list. "C:\pics", "a.tif" and "b.tif", each ended by a
    // NUL and followed by one more, give three entries.
    if (entry.empty()) break;
    entries.push_back(entry);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return entries;
}

void ImportSortNames(std::vector<std::string> *entries) {
  // Each position from the first name on against every later one.
  for (size_t i = 1; i < entries->size(); ++i)
    for (size_t j = i + 1; j < entries->size(); ++j)
      if (CompareFileNames((*entries)[i].c_str(), (*entries)[j].c_str()) > 0) std::swap((*entries)[i], (*entries)[j]);
}

std::vector<std::string> ImportFullPaths(const std::vector<std::string> &entries) {
  // A single entry is already a full path, so it is returned unchanged.
  if (entries.size() <= 1) return entries;
  std::string folder = entries[0];
  // A folder that ends in a separator (either) takes none.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  std::vector<std::string> paths;
  for (size_t i = 1; i < entries.size(); ++i) paths.push_back(folder + entries[i]);
  return paths;
}

std::string ImportNewTitle(const std::vector<std::string> &paths) {
  // Only a single file lends its name to the document.
  if (paths.size() != 1) {
    char title[100] = "";
    if (!*PlugInLoadString(23, title, sizeof title)) std::strcpy(title, "Untitled.pdf");
    return title;
  }
  std::string name = paths[0];
  // The folder is cut off before the dot is looked for, so a dot in a folder name does no harm.
  // "C:\my.pics\scan.01.tif" becomes "scan.01.pdf".
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name + ".pdf";
}

std::string ImportLastFolder(const std::vector<std::string> &entries) {
  if (entries.empty()) return "";
  if (entries.size() > 1) return entries[0];
  const size_t slash = entries[0].rfind('\\');
  return slash == std::string::npos ? std::string() : entries[0].substr(0, slash);
}

std::string ImportFilter() {
  char text[250] = "";
  PlugInLoadString(25, text, sizeof text);
  std::string filter(text);
  for (char &c : filter)
    if (c == '\r') c = '\0';
  // Together with the terminator that c_str adds, this ends the list with two NULs, as the Windows
  // file dialog expects.
  filter.push_back('\0');
  return filter;
}

std::string ImportTempName(const std::string &folder) {
  if (folder.empty()) return "";
  return ImportCurrentPlatform().createTempFile(folder);
}

QSInt32 ImportMessageId(QSInt32 kind) {
  // Indexed by kind, and several kinds share a message: 7 and 9 both give 7, while 8 and 11 both
  // give 8. Kinds outside 1 to 26 pass through as their own id.
  static const QSInt32 kIds[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  7,  10, 8,  9, 13,
                                 14, 15, 10, 13, 12, 11, 15, 14, 16, 17, 18, 19, 20};
  return kind >= 1 && kind <= 26 ? kIds[kind] : kind;
}

std::string ImportErrorText(QSInt32 kind, const char *name) {
  char format[501] = "";
  // Falls back in two steps: to string 21 when the kind's own message is empty, then to the fixed
  // text.
  if (!*PlugInLoadString(ImportMessageId(kind), format, 500)) PlugInLoadString(21, format, 500);
  if (!*format) std::strcpy(format, "Unknown conversion error.");
  // Only a lone %s takes the name; any other % stands as it is.
  std::string text;
  bool used = false;
  for (const char *p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && !used) {
      // A null name simply removes the placeholder.
      text += name ? name : "";
      used = true;
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

void ImportShowError(QSInt32 kind, const char *name) {
  const std::string text = ImportErrorText(kind, name);
  char button[51] = "";
  if (!*PlugInLoadString(24, button, sizeof button)) std::strcpy(button, "OK");
  reinterpret_cast<QSInt16(QSCALL *)(QSInt16, const char *, const char *, const char *, const char *, QSBool)>(
      gPlugInView[QVAlertSEL])(1, text.c_str(), button, nullptr, nullptr, 1);
}
