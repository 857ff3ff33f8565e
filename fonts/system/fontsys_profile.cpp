// Profile (INI) files: "[section]" lines and "key=value" lines under them.
// Names of sections and keys compare without case; blanks around names and
// values are dropped, and so are quotes around a whole value. Lines that
// begin with ';' are comments. A write rewrites the whole file.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fontsys_priv.h"

namespace fontsys {
namespace {

// A carriage return is dropped from the end but not from the start.
std::string Trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Both texts must end together, so "Key" does not match "Key2".
bool SameNoCase(const std::string &a, const char *b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return i == a.size() && !b[i];
}

// A file that cannot be opened gives no lines, which lets ProfileWrite create it. Carriage returns
// are removed here because the writer adds its own.
std::vector<std::string> ReadLines(const std::string &file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The section named by a header line, or false for another line.
bool SectionOf(const std::string &line, std::string *name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // Text after the bracket is ignored: "[ Debug ] x" names the section "Debug".
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

bool Entry(const std::string &line, std::string *key, std::string *value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  // Splits at the first equals sign, so "a=b=c" has the key "a" and the value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  std::string v = Trim(t.substr(eq + 1));
  // Removes one matching pair of quotes after trimming, so blanks inside the quotes survive.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  *value = v;
  return !key->empty();
}

}  // namespace

// Sections repeated under one name are read as one, and repeated keys are all kept in file order.
bool ProfileRead(const std::string &file, const char *section, ProfileEntries *out) {
  out->clear();
  bool found = false, inside = false;
  std::string name, key, value;
  for (const std::string &line : ReadLines(file)) {
    if (SectionOf(line, &name)) {
      inside = SameNoCase(name, section);
      found = found || inside;
    } else if (inside && Entry(line, &key, &value)) {
      out->emplace_back(key, value);
    }
  }
  return found;
}

// The first matching key wins. An absent file, section or key gives false and leaves *out
// untouched.
bool ProfileGetString(const std::string &file, const char *section, const char *key, std::string *out) {
  ProfileEntries entries;
  ProfileRead(file, section, &entries);
  for (const auto &[k, v] : entries)
    if (SameNoCase(k, key)) {
      *out = v;
      return true;
    }
  return false;
}

// The default serves for a missing key alone: "12abc" reads as 12, and a value without leading
// digits reads as 0.
QSInt32 ProfileGetInt(const std::string &file, const char *section, const char *key, QSInt32 def) {
  std::string v;
  if (!ProfileGetString(file, section, key, &v)) return def;
  return (QSInt32)std::strtol(v.c_str(), nullptr, 10);
}

bool ProfileWrite(const std::string &file, const char *section, const char *key, const char *value) {
  std::vector<std::string> lines = ReadLines(file), out;
  bool inside = false, done = false, seen = false;
  std::string name, k, v;
  // Sets done even when nothing is written, so the entry goes in once at most and later duplicates
  // of the key are dropped.
  const auto addEntry = [&] {
    if (!done && key && value) out.push_back(std::string(key) + "=" + value);
    done = true;
  };
  for (const std::string &line : lines) {
    if (SectionOf(line, &name)) {
      // The section ends here without the key having been met, so the new entry goes just before
      // the next header.
      if (inside) addEntry();
      inside = SameNoCase(name, section);
      if (inside) seen = true;
      // With a null key the header is skipped here and the section's lines below, which removes
      // the section whole.
      if (inside && !key) continue;
    } else if (inside) {
      if (!key) continue;
      if (Entry(line, &k, &v) && SameNoCase(k, key)) {
        addEntry();
        continue;
      }
    }
    out.push_back(line);
  }
  // Covers a section that runs to the end of the file, where no later header triggers the
  // insertion.
  if (inside) addEntry();
  // A missing section is added at the end, but not for a removal, which has nothing to add.
  if (!seen && key && value) {
    out.push_back("[" + std::string(section) + "]");
    addEntry();
  }
  // Opening empties the file, so this must come after ReadLines has taken in the old contents.
  std::ofstream o(file, std::ios::binary | std::ios::trunc);
  for (const std::string &line : out) o << line << "\r\n";
  return static_cast<bool>(o.flush());
}

}  // namespace fontsys
