// The glyph names of a font shown through its built-in encoding: read from
// the Encoding of its embedded program's clear text (compact programs are
// converted to Type 1 first), or, for a standard font that is not
// embedded, from its standard metrics. The word finder turns them into
// characters (ligatures, and symbols such as braces, that the standard
// names would misread).
#include "docfont_priv.h"

#include <cctype>
#include <cstring>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"

namespace {

// The clear text before the encrypted part, at most this long.
constexpr size_t kMostClearText = 256 * 1024;

struct ClearText {
  std::string text;
  bool past = false;  // the names are past: the rest is read and dropped
};

QSInt16 QSCALL Begin(void *) { return 1; }
void QSCALL End(QSBool, void *) {}
// A stop would count as a program that cannot be written: what follows the
// clear text is taken and dropped.
QSInt16 QSCALL Collect(QSInt32 type, const void *data, QSInt32 count, void *client) {
  auto *c = static_cast<ClearText *>(client);
  if (type == PDSegmentBinary) c->past = true;
  if (c->past) return 1;
  if (type == PDSegmentText && data && count > 0) c->text.append(static_cast<const char *>(data), (size_t)count);
  return c->text.size() <= kMostClearText ? 1 : 0;
}

// A PostScript token reader over the clear text: names keep their slash,
// strings and comments are passed over.
class Tokens {
 public:
  explicit Tokens(const std::string &t) : t_(t) {}
  bool Next(std::string *out) {
    for (;;) {
      while (at_ < t_.size() && std::isspace((unsigned char)t_[at_])) ++at_;
      if (at_ >= t_.size()) return false;
      const char c = t_[at_];
      if (c == '%') {
        while (at_ < t_.size() && t_[at_] != '\r' && t_[at_] != '\n') ++at_;
        continue;
      }
      if (c == '(') {
        for (int depth = 0; at_ < t_.size(); ++at_) {
          if (t_[at_] == '\\') {
            ++at_;
          } else if (t_[at_] == '(') {
            ++depth;
          } else if (t_[at_] == ')' && --depth == 0) {
            ++at_;
            break;
          }
        }
        continue;
      }
      const size_t start = at_++;
      if (!std::strchr("{}[]", c))
        while (at_ < t_.size() && !std::isspace((unsigned char)t_[at_]) && !std::strchr("{}[]()/%", t_[at_])) ++at_;
      *out = t_.substr(start, at_ - start);
      return true;
    }
  }

 private:
  const std::string &t_;
  size_t at_ = 0;
};

bool Integer(const std::string &s, int *out) {
  if (s.empty() || s.size() > 4) return false;
  for (char c : s)
    if (!std::isdigit((unsigned char)c)) return false;
  *out = std::atoi(s.c_str());
  return true;
}

// The names of "/Encoding StandardEncoding def" or of the "dup code /name
// put" entries that follow /Encoding; false when the text has none.
bool EncodingNames(const std::string &text, std::vector<const char *> *names) {
  Tokens tokens(text);
  std::string t;
  while (tokens.Next(&t) && t != "/Encoding") {
  }
  if (t != "/Encoding") return false;
  std::string window[4];
  bool any = false;
  for (int guard = 0; guard < 8192 && tokens.Next(&t); ++guard) {
    if (t == "StandardEncoding") {
      const PDEncodingRec *std = PDGetPredefinedEncoding(PDEncodingStandard);
      if (!std) return false;
      for (int c = 0; c < 256; ++c) (*names)[(size_t)c] = std->names[c];
      return true;
    }
    if (t == "def" || t == "readonly") break;
    for (int k = 0; k < 3; ++k) window[k] = window[k + 1];
    window[3] = t;
    int code;
    if (window[0] == "dup" && Integer(window[1], &code) && code < 256 && window[2].size() > 1 && window[2][0] == '/' &&
        window[3] == "put") {
      (*names)[(size_t)code] = QSAtomGetString(QSAtomFromString(window[2].c_str() + 1));
      any = true;
    }
  }
  return any;
}

void ReadNames(PDDocFontRec *f, std::vector<const char *> *names) {
  names->assign(256, nullptr);
  if (LymObjGetType(PDFontDescriptorOf(f->head.dict)) == LymTypeDict) {
    ClearText clear;
    const PDFontProgramSink sink = {sizeof sink, Begin, End, Collect};
    const QSErrorCode err = QSTry([&] { PDFontWriteEmbeddedProgram(AsFont(f), 0, &sink, &clear); });
    if (err == QSErrFileNotYet || err == QSErrNoMemory) QSRaiseNoReturn(err);
    if (EncodingNames(clear.text, names)) return;
  }
  // A standard font that is not embedded: the names of its metrics.
  const PDBase14Data *std = PDBase14Find(PDFontName(f));
  if (!std) return;
  for (const PDBase14Glyph &g : std->glyphs)
    if (g.code >= 0 && g.code < 256 && g.name) (*names)[(size_t)g.code] = g.name;
}

}  // namespace

extern "C" const char *const *PDFontGetBuiltInGlyphNames(PDFont font, QSBool *standardSet) {
  PDDocFontRec *f = PDFontValidate(font);
  if (standardSet) *standardSet = f->charSet == PDCharSetStandard;
  if (f->encodingIndex != PDEncodingBuiltIn || f->head.subtype == QSAtom_Type0 || f->head.subtype == QSAtom_Type3)
    return nullptr;
  PDFontTableState *state = FontState(f);
  auto found = state->builtInNames.find(f->index);
  if (found == state->builtInNames.end()) {
    std::vector<const char *> names;
    ReadNames(f, &names);
    found = state->builtInNames.emplace(f->index, std::move(names)).first;
  }
  for (const char *name : found->second)
    if (name) return found->second.data();
  return nullptr;
}
