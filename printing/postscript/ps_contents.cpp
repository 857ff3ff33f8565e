// Contents as procedure-set operators: each operator of a content stream
// written again with its operands, resources through their references,
// forms by their lookup or in place, tiling patterns and the page body
// with its printable annotations. Procedure bodies are split at level 1
// so that no part holds more than about 400 tokens.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "lym_write.h"
#include "pd_annot.h"
#include "pd_code_map.h"
#include "pd_content.h"
#include "pd_docfont.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"

using namespace psw;

namespace {

// No content is read past this many decoded bytes.
constexpr size_t kMaxContentBytes = 256u << 20;
constexpr int kMaxFormDepth = 16;
constexpr int kMaxArrayDepth = 8;

enum class Tok { End, Number, String, Name, ArrayBegin, ArrayEnd, DictBegin, DictEnd, Operator };

struct Lexer {
  const unsigned char *p, *end;
  std::string text;  // name (decoded), string bytes, operator, number text
  double number = 0;

  static bool Space(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
  static bool Delim(int c) { return std::strchr("()<>[]{}/%", c) != nullptr && c != 0; }
  static int Hex(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  Tok Next() {
    for (;;) {
      while (p < end && Space(*p)) ++p;
      if (p >= end) return Tok::End;
      if (*p != '%') break;
      while (p < end && *p != '\r' && *p != '\n') ++p;
    }
    const int c = *p;
    text.clear();
    if (c == '/') {
      ++p;
      while (p < end && !Space(*p) && !Delim(*p)) {
        int h1, h2;
        if (*p == '#' && end - p > 2 && (h1 = Hex(p[1])) >= 0 && (h2 = Hex(p[2])) >= 0) {
          text += static_cast<char>(h1 * 16 + h2);
          p += 3;
        } else {
          text += static_cast<char>(*p++);
        }
      }
      return Tok::Name;
    }
    if (c == '(') {
      ++p;
      int depth = 1;
      while (p < end) {
        int ch = *p++;
        if (ch == '\\' && p < end) {
          ch = *p++;
          switch (ch) {
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case '\r':
              if (p < end && *p == '\n') ++p;
              break;
            case '\n': break;
            default:
              if (ch >= '0' && ch <= '7') {
                int v = ch - '0';
                for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i) v = v * 8 + (*p++ - '0');
                text += static_cast<char>(v & 0xFF);
              } else {
                text += static_cast<char>(ch);
              }
          }
          continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')' && --depth == 0) break;
        text += static_cast<char>(ch);
      }
      return Tok::String;
    }
    if (c == '<') {
      if (end - p > 1 && p[1] == '<') {
        p += 2;
        return Tok::DictBegin;
      }
      ++p;
      int high = -1;
      while (p < end && *p != '>') {
        const int h = Hex(*p++);
        if (h < 0) continue;
        if (high < 0) {
          high = h;
        } else {
          text += static_cast<char>(high * 16 + h);
          high = -1;
        }
      }
      if (high >= 0) text += static_cast<char>(high * 16);
      if (p < end) ++p;
      return Tok::String;
    }
    if (c == '>') {
      p += (end - p > 1 && p[1] == '>') ? 2 : 1;
      return Tok::DictEnd;
    }
    if (c == '[') return ++p, Tok::ArrayBegin;
    if (c == ']') return ++p, Tok::ArrayEnd;
    if (c == '{' || c == '}' || c == ')') {
      ++p;
      text = static_cast<char>(c);
      return Tok::Operator;
    }
    while (p < end && !Space(*p) && !Delim(*p)) text += static_cast<char>(*p++);
    // Numbers as producers write them: signs, a point anywhere, no exponent.
    const char *s = text.c_str();
    if (*s == '+' || *s == '-' || *s == '.' || (*s >= '0' && *s <= '9')) {
      bool neg = false, digits = false, point = false, ok = true;
      double v = 0, scale = 1;
      for (; *s == '+' || *s == '-'; ++s) neg = neg != (*s == '-');
      for (; *s; ++s) {
        if (*s >= '0' && *s <= '9') {
          digits = true;
          if (point)
            scale /= 10, v += (*s - '0') * scale;
          else
            v = v * 10 + (*s - '0');
        } else if (*s == '.' && !point) {
          point = true;
        } else {
          ok = false;
          break;
        }
      }
      if (ok && digits) {
        number = neg ? -v : v;
        return Tok::Number;
      }
    }
    return Tok::Operator;
  }

  // Passes over inline image data after ID, up to and including EI.
  void SkipInlineData(bool afterID = true) {
    if (afterID && p < end) ++p;  // the white space after ID
    while (p + 1 < end) {
      if (p[0] == 'E' && p[1] == 'I' && Space(p[-1]) && (p + 2 >= end || Space(p[2]) || Delim(p[2]))) {
        p += 2;
        return;
      }
      ++p;
    }
    p = end;
  }
};

struct Operand {
  Tok kind;
  double number = 0;
  std::string text;
  std::vector<Operand> items;  // arrays
};

// The split procedure of a content written into a procedure body.
enum class Split { None, Form, Glyph };

// The token budget of one content.
struct Budget {
  int counter = 0, reset = 0;
  Split split = Split::None;
  bool inProc = false;
};

// Operand letters of the operators written, by name; an operator not in
// the table is not written.
int Letters(const std::string &op) {
  struct Sig {
    const char *name;
    int letters;
  };
  // clang-format off
  static const Sig kSig[] = {
      {"b", 0}, {"B", 0}, {"b*", 0}, {"B*", 0}, {"BT", 0}, {"ET", 0}, {"f", 0}, {"f*", 0}, {"F", 0},
      {"h", 0}, {"n", 0}, {"q", 0}, {"Q", 0}, {"s", 0}, {"S", 0}, {"T*", 0}, {"W", 0}, {"W*", 0},
      {"BX", 0}, {"EX", 0}, {"BMC", 0}, {"BDC", 0}, {"EMC", 0}, {"MP", 0}, {"DP", 0},
      {"c", 6}, {"cm", 6}, {"d1", 6}, {"Tm", 6},
      {"re", 4}, {"v", 4}, {"y", 4},
      {"d0", 2}, {"l", 2}, {"m", 2}, {"Td", 2}, {"TD", 2},
      {"i", 1}, {"M", 1}, {"Tc", 1}, {"TL", 1}, {"Ts", 1}, {"Tw", 1}, {"Tz", 1}, {"w", 1},
      {"\"", 3}, {"d", 2},
      {"g", 1}, {"G", 1}, {"k", 1}, {"K", 1}, {"rg", 1}, {"RG", 1}, {"sc", 1}, {"SC", 1},
      {"cs", 1}, {"CS", 1}, {"gs", 1}, {"ri", 1},
      {"j", 1}, {"J", 1}, {"Tr", 1}, {"Tf", 2}, {"Tj", 1}, {"'", 1}, {"TJ", 1},
      {"scn", 1}, {"SCN", 1}, {"PS", 1}, {"BI", 1}, {"Do", 1}, {"sh", 1},
  };
  // clang-format on
  for (const Sig &s : kSig)
    if (op == s.name) return s.letters;
  return -1;
}

// Operators of numbers only, with their count.
int NumberCount(const std::string &op) {
  // clang-format off
  static const char *const kSix[] = {"c", "cm", "d1", "Tm"};
  static const char *const kFour[] = {"re", "v", "y", "k", "K"};
  static const char *const kThree[] = {"rg", "RG"};
  static const char *const kTwo[] = {"d0", "l", "m", "Td", "TD"};
  static const char *const kOne[] = {"i", "M", "Tc", "TL", "Ts", "Tw", "Tz", "w", "g", "G"};
  // clang-format on
  for (const char *n : kSix)
    if (op == n) return 6;
  for (const char *n : kFour)
    if (op == n) return 4;
  for (const char *n : kThree)
    if (op == n) return 3;
  for (const char *n : kTwo)
    if (op == n) return 2;
  for (const char *n : kOne)
    if (op == n) return 1;
  return -1;
}

bool PaintOperator(const std::string &op) {
  return op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" || op == "B*" || op == "b" ||
         op == "b*" || op == "n";
}

class Writer {
 public:
  Writer(QSStream s, LymDoc doc, PSPrintOptions *options = nullptr, PSResCollector collector = nullptr)
      : s_(s), doc_(doc), options_(options), collector_(collector) {
    line_.reserve(256);
  }

  // One content with its own budget; the caller's budget comes back after
  // it, also when an error passes.
  void Content(const std::string &content, LymObj resources, int depth, const Budget &budget) {
    const Budget saved = budget_;
    const LymObj savedFont = font_;
    budget_ = budget;
    budget_.counter = budget.reset;
    font_ = LymObjGetNull();
    const QSErrorCode err = QSTry([&] { Run(content, resources, depth); });
    budget_ = saved;
    font_ = savedFont;
    QSRaiseIfError(err);
  }

  void Run(const std::string &content, LymObj resources, int depth) {
    Lexer lx;
    lx.p = reinterpret_cast<const unsigned char *>(content.data());
    lx.end = lx.p + content.size();
    std::vector<Operand> operands;
    int dictDepth = 0;
    for (Tok t; (t = lx.Next()) != Tok::End;) {
      if (t == Tok::DictBegin) {
        ++dictDepth;
        operands.push_back(Operand{Tok::DictBegin, 0, {}, {}});
        continue;
      }
      if (t == Tok::DictEnd) {
        if (dictDepth > 0) --dictDepth;
        continue;
      }
      if (dictDepth > 0) continue;  // property lists: only marked-content operators take them
      if (t == Tok::ArrayBegin) {
        operands.push_back(ReadArray(lx, 0));
        continue;
      }
      if (t == Tok::ArrayEnd) continue;
      if (t != Tok::Operator) {
        Operand o{t, lx.number, lx.text, {}};
        operands.push_back(std::move(o));
        if (operands.size() > 64) operands.erase(operands.begin());
        continue;
      }
      if (lx.text == "BI") {
        Count(Letters("BI"));
        const unsigned char *afterBI = lx.p;
        std::vector<Operand> entries;
        while ((t = lx.Next()) != Tok::End && !(t == Tok::Operator && lx.text == "ID")) {
          if (t == Tok::ArrayBegin)
            entries.push_back(ReadArray(lx, 0));
          else if (entries.size() < 64)
            entries.push_back({t, lx.number, lx.text, {}});
        }
        InlineImage(lx, entries, resources, afterBI);
      } else {
        Operator(lx.text, operands, resources, depth);
      }
      operands.clear();
    }
  }

  Operand ReadArray(Lexer &lx, int depth) {
    Operand a{Tok::ArrayBegin, 0, {}, {}};
    for (Tok t; (t = lx.Next()) != Tok::End && t != Tok::ArrayEnd;) {
      if (t == Tok::ArrayBegin) {
        Operand inner = ReadArray(lx, depth + 1);
        if (depth < kMaxArrayDepth && a.items.size() < 100000) a.items.push_back(std::move(inner));
      } else if (a.items.size() < 100000) {
        a.items.push_back({t, lx.number, lx.text, {}});
      }
    }
    return a;
  }

  void Flush() {
    if (!line_.empty()) QSStreamWriteBytes(s_, line_.data(), static_cast<QSInt32>(line_.size()));
    line_.clear();
  }

  void Raw(const char *text) { line_ += text; }

  // Numbers as the fixed writer prints them: at most four decimals.
  void Number(double v) {
    char buf[40];
    if (!std::isfinite(v)) v = 0;
    if (std::fabs(v) > 1e9) v = v < 0 ? -1e9 : 1e9;
    int n = std::snprintf(buf, sizeof buf, "%.4f", v);
    while (n > 1 && buf[n - 1] == '0') --n;
    if (buf[n - 1] == '.') --n;
    buf[n] = 0;
    if (std::strcmp(buf, "-0") == 0) std::strcpy(buf, "0");
    line_ += buf;
    line_ += ' ';
  }

  void Integer(double v) {
    if (!std::isfinite(v) || std::fabs(v) > 32767) v = 0;
    line_ += std::to_string(static_cast<int>(std::lround(v)));
    line_ += ' ';
  }

  void Name(const std::string &name) {
    Flush();
    QSStreamWritePSName(s_, QSAtomFromString(name.c_str()), 0, 0);
  }

  void String(const std::string &bytes) {
    Flush();
    QSStreamWritePSString(s_, bytes.data(), static_cast<QSInt32>(bytes.size()), options_ && options_->binaryOK);
  }

  void Line() {
    line_ += "\r\n";
    if (line_.size() > 4096) Flush();
  }

  // The operator's name and the line end.
  void End(const char *op) {
    line_ += op;
    Line();
  }

  // Counts an operator of the letters given against the budget; past it
  // the procedure is split.
  void Count(int letters) {
    if (budget_.split == Split::None || letters < 0) return;
    budget_.counter -= 1 + letters;
    if (budget_.counter >= 0) return;
    if (budget_.split == Split::Form) {
      if (budget_.reset <= 0) QSRaiseNoReturn(PSErrFormTooLong);
    } else if (budget_.reset-- <= 0) {
      QSRaiseNoReturn(PSErrGlyphProcTooLong);
    }
    Raw("} exec {");
    Line();
    budget_.counter = budget_.reset;
  }

  void Lower(int n) {
    if (budget_.reset > 0) budget_.counter -= n;
  }

  PSResContext Ctx() {
    Flush();
    return PSResContext{s_, nullptr, nullptr, 0, options_, collector_};
  }

  static bool Numbers(const std::vector<Operand> &ops, size_t from = 0) {
    for (size_t i = from; i < ops.size(); ++i)
      if (ops[i].kind != Tok::Number) return false;
    return true;
  }

  static LymObj Lookup(LymObj resources, QSAtom category, const std::string &name) {
    const LymObj dict = Get(resources, category);
    if (LymObjGetType(dict) != LymTypeDict || name.empty()) return LymObjGetNull();
    return LymDictGetValue(dict, QSAtomFromString(name.c_str()));
  }

  // A named resource the operator needs; its absence fails the content.
  static LymObj Need(LymObj resources, QSAtom category, const std::string &name) {
    const LymObj v = Lookup(resources, category, name);
    if (LymObjGetType(v) == LymTypeNull) QSRaiseNoReturn(PDErrContentNoNamedResource);
    return v;
  }

  bool Level1() const { return options_ && options_->psLevel == 1; }

  // A text string of Tj, ', " or TJ. Strings of composite fonts go
  // through the printer's CMap of their collection when there is one, else
  // as the file gives them, for the font's own CMap.
  void TextString(const std::string &bytes, int position, bool arrayMode, const char *separator) {
    if (Transcoded(bytes, position, arrayMode, separator)) return;
    if (position == 1 && arrayMode) line_ += "[";
    String(bytes);
  }

  static void Release(PDCMap cmap) {
    if (cmap) PDCMapAsCodeMap(cmap)->procs->Release(PDCMapAsCodeMap(cmap));
  }

  // The CMap of that name; null when it cannot be had.
  static PDCMap Acquire(const std::string &name) {
    PDCMap cmap = nullptr;
    const QSErrorCode err = QSTry([&] { cmap = PDCMapAcquire(name.c_str()); });
    if (err && QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
    return err ? nullptr : cmap;
  }

  // The string of a composite font in chunks of the printer's codes, each
  // run of one font number its own string; false, with nothing written,
  // when the font is not composite or a CMap is missing.
  bool Transcoded(const std::string &bytes, int position, bool arrayMode, const char *separator) {
    if (!IsName(Get(font_, QSAtom_Subtype), QSAtom_Type0)) return false;
    const PDDoc pd = static_cast<PDDoc>(LymDocGetClientData(doc_));
    if (!pd) return false;
    PDFont font = nullptr;
    const QSErrorCode found = QSTry([&] { font = PSFindResourceFont(pd, font_); });
    if (found && QSErrorIsNoMemory(found)) QSRaiseNoReturn(found);
    if (found || !font) return false;
    QSAtom collection = PDFontGetCharCollection(font);
    if ((collection == 0 || collection == QSAtomNull) && PDFontGetNumDescendants(font) > 0)
      collection = PDFontGetCharCollection(PDFontGetDescendant(font, 0));
    const char *encoding = PDFontGetEncodingName(font);
    if (collection == 0 || collection == QSAtomNull || !encoding) return false;
    const std::string coll = QSAtomGetString(collection), enc = encoding;
    PDCMap source = nullptr, target = nullptr;
    if (enc.find("Identity") != std::string::npos) {
      source = Acquire(enc);
      target = source ? Acquire(coll + (enc == "Identity-H" ? "-PS-H" : "-PS-V")) : nullptr;
      if (!target) {
        Release(source);
        return false;
      }
    } else {
      source = Acquire(coll + (enc.size() > 1 && enc.back() == 'V' ? "-PS-V" : "-PS-H"));
      if (!source) return false;
    }
    const bool japan = coll.size() >= 7 && coll.compare(coll.size() - 7, 7, "-Japan1") == 0;
    const QSErrorCode err = QSTry([&] {
      PDCodeMap src = PDCMapAsCodeMap(source), tgt = target ? PDCMapAsCodeMap(target) : nullptr;
      const unsigned char *cursor = reinterpret_cast<const unsigned char *>(bytes.data());
      QSInt32 left = static_cast<QSInt32>(bytes.size());
      int p = position;
      while (left > 0) {
        unsigned char out[1024];
        QSInt32 fontNumber = -1, size = sizeof out, count = 0;
        const QSBool ok = PDCodeMapTranscode(&src, tgt ? &tgt : nullptr, &cursor, nullptr, &left, &fontNumber, out,
                                             nullptr, &size, &count, 0);
        if (size <= 0) break;  // nothing more can be read
        if (p > 1) {
          if (arrayMode) line_ += "]";
          if (separator) line_ += std::string(separator) + " ";
        }
        if (japan && fontNumber >= 0 && fontNumber <= 3) {
          line_ += " /" + RefName(font_, false) + (fontNumber == 3 ? "AJ3 " : " ");
          Number(fontSize_);
          line_ += "Tf ";
        }
        if (p > 0 && arrayMode) line_ += "[";
        String(std::string(reinterpret_cast<const char *>(out), (size_t)size));
        ++p;
        if (!ok) break;
      }
    });
    Release(source);
    Release(target);
    QSRaiseIfError(err);
    return true;
  }

  void ArrayOperand(const Operand &array, const char *separator = nullptr) {
    int p = 0;
    for (const Operand &item : array.items) {
      ++p;
      if (item.kind == Tok::Number) {
        if (p == 1) line_ += "[";
        Number(item.number);
      } else if (item.kind == Tok::String) {
        TextString(item.text, p, true, separator);
      }
    }
    if (array.items.empty()) line_ += "[";
    line_ += "]";
    Lower(static_cast<int>(array.items.size()) + 1);
  }

  void Operator(const std::string &op, std::vector<Operand> &ops, LymObj resources, int depth) {
    const int letters = Letters(op);
    if (letters < 0) return;
    const Operand *last = ops.empty() ? nullptr : &ops.back();
    if (op == "W" || op == "W*") {
      clip_ = op == "W" ? 1 : 2;
      return;
    }
    if (PaintOperator(op)) {
      // The painting of a path, with its clip.
      if (clip_) Raw(clip_ == 1 ? "W " : "W* ");
      Raw(op == "F" ? "f" : op.c_str());
      Raw(" ");
      Line();
      Lower(clip_ ? 2 : 1);
      clip_ = 0;
      return;
    }
    const int numbers = NumberCount(op);
    if (numbers >= 0) {
      if (static_cast<int>(ops.size()) < numbers || !Numbers(ops, ops.size() - numbers)) return;
      Count(letters);
      for (size_t i = ops.size() - numbers; i < ops.size(); ++i) Number(ops[i].number);
      End(op.c_str());
      return;
    }
    if (op == "j" || op == "J" || op == "Tr") {
      if (!last || last->kind != Tok::Number) return;
      Count(letters);
      Integer(last->number);
      End(op.c_str());
    } else if (op == "ri") {
      if (!last || last->kind != Tok::Name) return;
      Count(letters);
      Name(last->text);
      End(op.c_str());
    } else if (op == "sc" || op == "SC" || op == "scn" || op == "SCN") {
      size_t from = ops.size();
      while (from > 0 && ops[from - 1].kind == Tok::Number) --from;
      const bool pattern = (op == "scn" || op == "SCN") && last && last->kind == Tok::Name;
      if (pattern) {
        from = ops.size() - 1;
        while (from > 0 && ops[from - 1].kind == Tok::Number) --from;
      }
      LymObj pat = LymObjGetNull();
      if (pattern) pat = Need(resources, QSAtom_Pattern, last->text);
      Count(letters);
      for (size_t i = from; i < ops.size(); ++i)
        if (ops[i].kind == Tok::Number) Number(ops[i].number);
      if (pattern) {
        PSResContext ctx = Ctx();
        PSWriteResourceRef(pat, QSAtom_Pattern, &ctx);
      }
      End(op.c_str());
    } else if (op == "cs" || op == "CS") {
      if (!last || last->kind != Tok::Name) return;
      const QSAtom a = QSAtomFromString(last->text.c_str());
      LymObj space = LymObjGetNull();
      const bool device =
          a == QSAtom_DeviceGray || a == QSAtom_DeviceRGB || a == QSAtom_DeviceCMYK || a == QSAtom_Pattern;
      if (!device) space = Need(resources, QSAtom_ColorSpace, last->text);
      Count(letters);
      if (device) {
        line_ += "/" + last->text + " ";
      } else {
        PSResContext ctx = Ctx();
        PSWriteResourceRef(space, QSAtom_ColorSpace, &ctx);
      }
      End(op.c_str());
      Line();
    } else if (op == "gs") {
      if (!last || last->kind != Tok::Name) return;
      const LymObj gs = Need(resources, QSAtom_ExtGState, last->text);
      Count(letters);
      PSResContext ctx = Ctx();
      PSWriteResourceRef(gs, QSAtom_ExtGState, &ctx);
      End("gs");
      Line();
      LineStyle(gs);
    } else if (op == "Tf") {
      if (ops.size() < 2 || ops[ops.size() - 2].kind != Tok::Name || last->kind != Tok::Number) return;
      const LymObj font = Lookup(resources, QSAtom_Font, ops[ops.size() - 2].text);
      if (LymObjGetType(font) != LymTypeDict) return;
      Count(letters);
      font_ = font;
      fontSize_ = last->number;
      line_ += RefName(font, true) + " ";
      Number(last->number);
      End("Tf");
    } else if (op == "Tj" || op == "'") {
      if (!last || last->kind != Tok::String) return;
      Count(letters);
      // A composite font's string may go as several: the line moves first.
      const bool composite = op == "'" && IsName(Get(font_, QSAtom_Subtype), QSAtom_Type0);
      if (composite) Raw("T* ");
      TextString(last->text, 1, false, "Tj");
      End(composite ? "Tj" : op.c_str());
    } else if (op == "\"") {
      if (ops.size() < 3 || last->kind != Tok::String || ops[ops.size() - 3].kind != Tok::Number ||
          ops[ops.size() - 2].kind != Tok::Number)
        return;
      Count(letters);
      Number(ops[ops.size() - 3].number);
      Number(ops[ops.size() - 2].number);
      // A composite font's string may go as several: the spacing is set
      // and the line moves first.
      const bool composite = IsName(Get(font_, QSAtom_Subtype), QSAtom_Type0);
      if (composite) Raw("exch Tw Tc T* ");
      TextString(last->text, 1, false, "Tj");
      End(composite ? "Tj" : "\"");
    } else if (op == "TJ") {
      if (!last || last->kind != Tok::ArrayBegin) return;
      Count(letters);
      ArrayOperand(*last, "TJ");
      End("TJ");
    } else if (op == "d") {
      if (ops.size() < 2 || ops[ops.size() - 2].kind != Tok::ArrayBegin || last->kind != Tok::Number) return;
      Count(letters);
      Operand dash = ops[ops.size() - 2];
      dash.items.erase(
          std::remove_if(dash.items.begin(), dash.items.end(), [](const Operand &o) { return o.kind != Tok::Number; }),
          dash.items.end());
      ArrayOperand(dash);
      Number(last->number);
      End("d");
    } else if (op == "PS") {
      if (!last || last->kind != Tok::String) return;
      Count(letters);
      // Procedure text, not shown text: as it stands.
      String(last->text);
      End("PS");
    } else if (op == "sh") {
      // A shading the resources do not hold paints nothing.
      if (!last || last->kind != Tok::Name) return;
      const LymObj shading = Lookup(resources, Atom("Shading"), last->text);
      if (LymObjGetType(shading) == LymTypeNull) return;
      Count(letters);
      PSResContext ctx = Ctx();
      WriteShading(shading, &ctx);
      End("sh");
    } else if (op == "Do") {
      if (!last || last->kind != Tok::Name) return;
      const LymObj x = Lookup(resources, QSAtom_XObject, last->text);
      Count(letters);
      if (LymObjGetType(x) == LymTypeStream) Do(x, resources, depth);
      Line();
    } else if (letters == 0) {
      Count(letters);
      End(op.c_str());
    }
  }

  // The line style a graphics-state dictionary sets, which the dictionary
  // handed to gs does not carry, as the operators that set it.
  void LineStyle(LymObj gs) {
    auto number = [&](QSAtom key, const char *op, bool integer) {
      const LymObj v = Get(gs, key);
      const LymObjType t = LymObjGetType(v);
      if (t != LymTypeInteger && t != LymTypeFixed) return;
      if (integer)
        Integer(NumberOf(v));
      else
        Number(NumberOf(v));
      End(op);
    };
    number(Atom("LW"), "w", false);
    number(Atom("LC"), "J", true);
    number(Atom("LJ"), "j", true);
    number(Atom("ML"), "M", false);
    number(Atom("FL"), "i", false);
    const LymObj dash = Get(gs, QSAtom_D);
    if (LymObjGetType(dash) == LymTypeArray && LymArrayGetLength(dash) == 2 &&
        LymObjGetType(LymArrayGetElem(dash, 0)) == LymTypeArray) {
      const LymObj array = LymArrayGetElem(dash, 0);
      Operand a{Tok::ArrayBegin, 0, {}, {}};
      for (QSInt32 i = 0, n = std::min<QSInt32>(LymArrayGetLength(array), 64); i < n; ++i)
        a.items.push_back({Tok::Number, NumberOf(LymArrayGetElem(array, i)), {}, {}});
      ArrayOperand(a);
      Number(NumberOf(LymArrayGetElem(dash, 1)));
      End("d");
    }
  }

  void Do(LymObj x, LymObj resources, int depth) {
    const QSAtom kind = XObjectSubtype(x);
    const LymObj opi = Get(x, QSAtom_OPI);
    const LymObj opi13 = Get(opi, Atom("1.3"));
    const bool comments = LymObjGetType(opi13) == LymTypeDict;
    if (kind == QSAtom_Image || kind == QSAtom_Form) {
      if (comments) {
        PSResContext ctx = Ctx();
        PSWriteOPIComments(opi13, &ctx);
      }
      if (kind == QSAtom_Image)
        Image(x, resources, nullptr, 0);
      else
        FormUse(x, LymObjGetType(opi) != LymTypeNull, resources, depth);
      if (comments) {
        Raw("%%EndObject");
        Line();
      }
    } else if (kind == QSAtom_PS) {
      PostScript(x);
    }
  }

  // A PostScript XObject: its data (or that of its level-1 or PS stream)
  // copied as it is.
  void PostScript(LymObj x) {
    LymObj source = x;
    if (Level1() && LymObjGetType(Get(x, QSAtom_Level1)) != LymTypeNull)
      source = Get(x, QSAtom_Level1);
    else if (LymObjGetType(Get(x, QSAtom_Subtype2)) != LymTypeNull)
      source = Get(x, QSAtom_PS);
    if (LymObjGetType(source) != LymTypeStream) return;
    const LymObj len = Get(source, QSAtom_Length);
    QSInt32 chunk = LymObjGetType(len) == LymTypeInteger ? LymIntegerGetValue(len) : 1024;
    if (chunk > 1024 || chunk <= 0) chunk = 1024;
    Flush();
    QSStream data = LymStreamOpenData(source, 2);
    const QSErrorCode err = QSTry([&] {
      char buffer[1024];
      for (QSInt32 got; (got = QSStreamRead(buffer, 1, chunk, data)) > 0;) QSStreamWriteBytes(s_, buffer, got);
    });
    QSStreamClose(data);
    QSRaiseIfError(err);
  }

  // One use of a form: its lookup run by EF, or its content in place when
  // it is large, carries OPI information or has no definition.
  void FormUse(LymObj form, bool inPlace, LymObj resources, int depth) {
    PSResourceEntry *entry = collector_ ? PSCollectorFindEntry(collector_, form) : nullptr;
    if (entry && !inPlace && LymObjIsIndirect(form) && PSEntryGetTotalSize(entry) <= PSFormDefineLimit) {
      PSResContext ctx = Ctx();
      PSWriteResourceRef(form, QSAtom_Form, &ctx);
      End("EF");
      return;
    }
    if (depth >= kMaxFormDepth || !active_.insert(LymObjHashKey(form)).second) return;
    const QSErrorCode err = QSTry([&] {
      std::string content;
      ReadStream(form, &content);
      // q and Q rather than gsave and grestore: the colours and text
      // state the procedure sets keep come back after the form.
      End("q");
      const LymObj matrix = Get(form, QSAtom_Matrix);
      if (!IdentityMatrix(matrix)) {
        for (QSInt32 i = 0; i < 6; ++i) Number(NumberOf(LymArrayGetElem(matrix, i)));
        End("cm");
      }
      const LymObj position = Get(Get(Get(form, QSAtom_OPI), Atom("1.3")), QSAtom_Position);
      if (LymObjGetType(position) == LymTypeArray && LymArrayGetLength(position) >= 8) {
        for (QSInt32 i = 0; i < 8; ++i) {
          Number(NumberOf(LymArrayGetElem(position, i)));
          if (i % 2) Raw(i == 1 ? "m " : "l ");
        }
        End("W n");
      } else {
        const LymObj bbox = Get(form, QSAtom_BBox);
        double b[4] = {0, 0, 0, 0};
        if (LymObjGetType(bbox) == LymTypeArray && LymArrayGetLength(bbox) == 4)
          for (QSInt32 i = 0; i < 4; ++i) b[i] = NumberOf(LymArrayGetElem(bbox, i));
        Number(std::fmin(b[0], b[2])), Number(std::fmin(b[1], b[3]));
        Number(std::fabs(b[2] - b[0])), Number(std::fabs(b[3] - b[1]));
        End("rectclip");
      }
      const LymObj own = Get(form, QSAtom_Resources);
      Content(content, LymObjGetType(own) == LymTypeDict ? own : resources, depth + 1,
              Budget{0, 400, Split::None, false});
      End("Q");
    });
    active_.erase(LymObjHashKey(form));
    QSRaiseIfError(err);
  }

  static bool IdentityMatrix(LymObj matrix) {
    if (LymObjGetType(matrix) != LymTypeArray || LymArrayGetLength(matrix) != 6) return true;
    static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
    for (QSInt32 i = 0; i < 6; ++i)
      if (NumberOf(LymArrayGetElem(matrix, i)) != kIdentity[i]) return false;
    return true;
  }

  // An image through the image writer; one that cannot be read is left out.
  void Image(LymObj dict, LymObj resources, const unsigned char *data, QSUns32 length) {
    PSResContext ctx = Ctx();
    PSImage img;
    const QSErrorCode err = QSTry([&] { PSImageInit(&img, dict, resources, data != nullptr, &ctx); });
    if (err) {
      if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
      return;
    }
    // A glyph that declares its box has no colour of its own: only masks
    // paint there, and the printer refuses other images.
    if (colourless_ && !img.mask) return;
    img.data = data;
    img.length = length;
    PSWriteImage(&img, budget_.inProc, &ctx);
    QSStreamWriteCRLF(s_);
  }

  LymObj MakeValue(const Operand &o, LymDoc doc) {
    switch (o.kind) {
      case Tok::Number:
        return o.number == std::floor(o.number) && std::fabs(o.number) < 1e9
                   ? LymIntegerNew(doc, 0, (QSInt32)o.number)
                   : LymFixedNew(doc, 0, (QSFixed)(o.number * 65536.0));
      case Tok::Name: return LymNameNew(doc, 0, QSAtomFromString(o.text.c_str()));
      case Tok::String: return LymStringNew(doc, 0, o.text.data(), (QSInt32)std::min<size_t>(o.text.size(), 0xFFFF));
      case Tok::ArrayBegin: {
        LymObj a = LymArrayNew(doc, 0, (QSInt32)o.items.size());
        for (size_t i = 0; i < o.items.size(); ++i) LymArrayPutElem(a, (QSInt32)i, MakeValue(o.items[i], doc));
        return a;
      }
      case Tok::Operator:
        if (o.text == "true" || o.text == "false") return LymBooleanNew(doc, 0, o.text == "true");
        return LymObjGetNull();
      default: return LymObjGetNull();
    }
  }

  // An inline image: unfiltered samples as they stand, filtered ones
  // decoded first; the data are passed over in every case.
  void InlineImage(Lexer &lx, const std::vector<Operand> &entries, LymObj resources, const unsigned char *afterBI) {
    for (size_t i = 0; i + 1 < entries.size(); i += 2)
      if (entries[i].kind == Tok::Name && (entries[i].text == "F" || entries[i].text == "Filter")) {
        FilteredImage(lx, resources, afterBI);
        return;
      }
    LymObj dict = LymDictNew(doc_, 0, (QSInt32)entries.size() / 2 + 1);
    const QSErrorCode err = QSTry([&] {
      bool filtered = false;
      for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (entries[i].kind != Tok::Name) continue;
        const QSAtom key = QSAtomFromString(entries[i].text.c_str());
        if (key == QSAtom_F || key == QSAtom_Filter) filtered = true;
        const LymObj v = MakeValue(entries[i + 1], doc_);
        if (LymObjGetType(v) != LymTypeNull) LymDictPutValue(dict, key, v);
      }
      if (lx.p < lx.end) ++lx.p;  // the white space after ID
      const unsigned char *data = lx.p;
      PSResContext ctx{s_, nullptr, nullptr, 0, options_, collector_};
      PSImage probe;
      QSUns32 length = 0;
      if (!filtered && !QSTry([&] { PSImageInit(&probe, dict, resources, 1, &ctx); })) {
        length = probe.rowBytes * (QSUns32)probe.height;
        if (length > (QSUns32)(lx.end - lx.p)) length = (QSUns32)(lx.end - lx.p);
        if (length > 0) Image(dict, resources, data, length);
        lx.p += length;
      }
    });
    LymObjDestroyDeep(dict);
    lx.SkipInlineData();
    QSRaiseIfError(err);
  }

  struct Samples {
    std::string data;
    bool kept = true;
  };

  // A filtered inline image read again from just after BI by the content
  // reader, which decodes its data; one that cannot be read is left out.
  void FilteredImage(Lexer &lx, LymObj resources, const unsigned char *afterBI) {
    QSStream in = QSMemStreamOpen(afterBI, static_cast<QSInt32>(std::min<ptrdiff_t>(lx.end - afterBI, INT32_MAX)));
    Samples samples;
    LymObj dict = LymObjGetNull();
    QSInt32 consumed = 0;
    const QSErrorCode err = QSTry([&] {
      consumed = PDContentStmReadInlineImage(
          in, 0, doc_, resources,
          [](const void *piece, QSInt32 n, void *data) -> QSBool {
            auto *got = static_cast<Samples *>(data);
            if (got->data.size() + (size_t)n > kMaxContentBytes) return got->kept = false;
            got->data.append(static_cast<const char *>(piece), (size_t)n);
            return 1;
          },
          &samples, nullptr, nullptr, &dict);
    });
    QSStreamClose(in);
    if (err) {
      if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
      lx.SkipInlineData();  // from the keyword ID on
      return;
    }
    lx.p = afterBI + consumed;
    const QSErrorCode werr = QSTry([&] {
      // The samples go decoded.
      for (QSAtom key : {QSAtom_F, QSAtom_Filter, QSAtom_DP, QSAtom_DecodeParms})
        if (LymDictHasKey(dict, key)) LymDictRemoveKey(dict, key);
      if (samples.kept && !samples.data.empty())
        Image(dict, resources, reinterpret_cast<const unsigned char *>(samples.data.data()),
              static_cast<QSUns32>(samples.data.size()));
    });
    // The space may be shared with the resources: it leaves the dictionary
    // before the dictionary goes.
    for (QSAtom k : {QSAtom_CS, QSAtom_ColorSpace})
      QSTryIgnore([&] {
        if (LymDictHasKey(dict, k)) LymDictPutValue(dict, k, LymObjGetNull());
      });
    LymObjDestroyDeep(dict);
    QSRaiseIfError(werr);
  }

 public:
  static double NumberOf(LymObj v) {
    if (LymObjGetType(v) == LymTypeInteger) return LymIntegerGetValue(v);
    if (LymObjGetType(v) == LymTypeFixed) return LymFixedGetValue(v) / 65536.0;
    return 0;
  }

  static void ReadStream(LymObj stream, std::string *out) {
    if (LymObjGetType(stream) != LymTypeStream) return;
    QSStream data = LymStreamOpenData(stream, 2);
    const QSErrorCode err = QSTry([&] {
      char buffer[8192];
      for (QSInt32 got; (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) {
        if (out->size() + got > kMaxContentBytes) break;
        out->append(buffer, got);
      }
    });
    QSStreamClose(data);
    QSRaiseIfError(err);
    out->push_back('\n');
  }

  // Whether the content holds any operator.
  // A glyph procedure that declares its box (d1) paints in the text's colour.
  void SetColourless() { colourless_ = true; }

  static bool HasOperators(const std::string &content) {
    Lexer lx;
    lx.p = reinterpret_cast<const unsigned char *>(content.data());
    lx.end = lx.p + content.size();
    for (Tok t; (t = lx.Next()) != Tok::End;)
      if (t == Tok::Operator) return true;
    return false;
  }

 private:
  QSStream s_;
  LymDoc doc_;
  PSPrintOptions *options_;
  PSResCollector collector_;
  std::string line_;
  Budget budget_;
  LymObj font_ = LymObjGetNull();
  double fontSize_ = 0;
  bool colourless_ = false;
  int clip_ = 0;
  std::unordered_set<QSUns32> active_;
};

// The content of a form or pattern stream.
std::string StreamContent(LymObj stream) {
  std::string content;
  Writer::ReadStream(stream, &content);
  return content;
}

}  // namespace

void psw::WriteGlyphContent(QSStream stream, PDDoc doc, LymObj charProc, LymObj resources, PSPrintOptions *options,
                            PSResCollector collector) {
  const bool level1 = options && options->psLevel < 2;
  const std::string content = StreamContent(charProc);
  Lexer lx;
  lx.p = reinterpret_cast<const unsigned char *>(content.data());
  lx.end = lx.p + content.size();
  Tok t;
  while ((t = lx.Next()) != Tok::End && t != Tok::Operator) {
  }
  Writer w(stream, PDDocGetLymDoc(doc), options, collector);
  // A glyph that declares its box paints in the colour of the text: its own
  // colour operators are ignored, and gs refuses colour set there.
  if (t == Tok::Operator && lx.text == "d1") {
    w.Raw("4 dict begin /sfc {} def /ssc {} def\r\n");
    w.SetColourless();
  }
  const QSErrorCode err = QSTry([&] {
    w.Content(content, resources, 0, Budget{0, 400, level1 ? Split::Glyph : Split::None, true});
  });
  if (t == Tok::Operator && lx.text == "d1") w.Raw("end\r\n");
  w.Flush();
  QSRaiseIfError(err);
}

void psw::WriteFormPaintProc(LymObj form, PSResContext *ctx) {
  QSStream s = ctx->stream;
  const bool level1 = ctx->options && ctx->options->psLevel == 1;
  QSStreamPrintf(s, "/PaintProc { pop save {\n");
  const std::string content = StreamContent(form);
  Writer w(s, LymObjGetDoc(form), ctx->options, ctx->collector);
  const QSErrorCode err = QSTry([&] {
    w.Content(content, Get(form, QSAtom_Resources), 0, Budget{0, 400, level1 ? Split::Form : Split::None, true});
  });
  w.Flush();
  QSRaiseIfError(err);
  QSStreamPrintf(s, "} exec restore } bind\n");
}

void psw::WritePattern(LymObj pattern, PSResContext *ctx) {
  QSStream s = ctx->stream;
  if (LymObjGetType(pattern) != LymTypeStream) {
    if (LymObjGetType(pattern) == LymTypeDict && LymObjGetType(Get(pattern, QSAtom_PatternType)) == LymTypeInteger &&
        LymIntegerGetValue(Get(pattern, QSAtom_PatternType)) == 2)
      WriteShadingPattern(pattern, ctx);
    else
      QSStreamWriteCString(s, "null ");
    return;
  }
  const bool level1 = ctx->options && ctx->options->psLevel == 1;
  if (level1)
    QSStreamPrintf(s, "%d dict dup begin\n", 8);
  else
    QSStreamPrintf(s, "<<\n");
  for (QSAtom key :
       {QSAtom_PatternType, QSAtom_XUID, QSAtom_PaintType, QSAtom_TilingType, QSAtom_BBox, QSAtom_XStep, QSAtom_YStep})
    PSWriteDictEntry(pattern, key, ctx);
  QSStreamPrintf(s, "/PaintProc {begin\n");
  const bool uncoloured = LymIntegerGetValue(Get(pattern, QSAtom_PaintType)) == 2;
  if (uncoloured) QSStreamPrintf(s, "q /sfc {} store /ssc {} store\n");
  const std::string content = StreamContent(pattern);
  Writer w(s, LymObjGetDoc(pattern), ctx->options, ctx->collector);
  const QSErrorCode err = QSTry([&] {
    w.Content(content, Get(pattern, QSAtom_Resources), 0, Budget{0, 400, Split::None, true});
  });
  w.Flush();
  QSRaiseIfError(err);
  if (uncoloured) QSStreamWriteCString(s, "Q ");
  QSStreamWriteCString(s, "end} bind ");
  if (level1) QSStreamWriteCString(s, "def ");
  QSStreamWriteCString(s, level1 ? "end " : ">> ");
  const LymObj matrix = Get(pattern, QSAtom_Matrix);
  if (Writer::IdentityMatrix(matrix)) {
    QSStreamWriteCString(s, "matrix ");
  } else {
    LymObjWrite(matrix, s, 0, ctx->options && ctx->options->binaryOK);
    QSStreamWriteCString(s, " ");
  }
  QSStreamWriteCString(s, "makePat ");
}

namespace {

// The transform that puts the crop box, turned by the page's rotation,
// with its lower left corner at the origin of the page.
std::string PageTransform(PDPage page) {
  QSFixedRect box;
  PDPageGetCropBox(page, &box);
  const double l = std::fmin(box.left, box.right) / 65536.0, r = std::fmax(box.left, box.right) / 65536.0;
  const double b = std::fmin(box.top, box.bottom) / 65536.0, t = std::fmax(box.top, box.bottom) / 65536.0;
  char line[200];
  const QSInt32 rotate = ((PDPageGetRotate(page) % 360) + 360) % 360;
  switch (rotate) {
    case 90: std::snprintf(line, sizeof line, "0 -1 1 0 %.4f %.4f cm\r\n", -b, r); break;
    case 180: std::snprintf(line, sizeof line, "-1 0 0 -1 %.4f %.4f cm\r\n", r, t); break;
    case 270: std::snprintf(line, sizeof line, "0 1 -1 0 %.4f %.4f cm\r\n", t, -l); break;
    default:
      if (l == 0 && b == 0) return "";
      std::snprintf(line, sizeof line, "1 0 0 1 %.4f %.4f cm\r\n", -l, -b);
      break;
  }
  return line;
}

}  // namespace

namespace {

// The page's content streams, one after another.
std::string PageContent(PDPage page) {
  std::string content;
  const LymObj contents = LymDictGetValue(PDPageGetLymObj(page), QSAtom_Contents);
  if (LymObjGetType(contents) == LymTypeArray) {
    for (QSInt32 i = 0, n = LymArrayGetLength(contents); i < n; ++i)
      Writer::ReadStream(LymArrayGetElem(contents, i), &content);
  } else {
    Writer::ReadStream(contents, &content);
  }
  return content;
}

}  // namespace

namespace {

// What the printed contents use, surveyed before the document is written:
// the codes shown with each Type 3 font, and whether any inline image is
// painted. Forms and tiling patterns are followed; a Type 3 font's glyphs
// are surveyed whole the first time it shows a code.
class UsageSurvey {
 public:
  explicit UsageSurvey(PSResCollector c) : c_(c) {}

  void Content(const std::string &content, LymObj resources, LymObj font, int depth) {
    if (depth > kMaxFormDepth) return;
    Lexer lx;
    lx.p = reinterpret_cast<const unsigned char *>(content.data());
    lx.end = lx.p + content.size();
    std::vector<LymObj> saved;  // the font at each q
    Operand last{Tok::End, 0, {}, {}};
    std::string lastName;
    for (Tok t; (t = lx.Next()) != Tok::End;) {
      if (t == Tok::Name) lastName = lx.text;
      if (t == Tok::ArrayBegin) {
        last = ReadArray(lx);
        continue;
      }
      if (t != Tok::Operator) {
        last = Operand{t, lx.number, lx.text, {}};
        continue;
      }
      const std::string &op = lx.text;
      if (op == "BI") {
        c_->inlineImages = true;
        while ((t = lx.Next()) != Tok::End && !(t == Tok::Operator && lx.text == "ID")) {
        }
        lx.SkipInlineData();
      } else if (op == "q") {
        if (saved.size() < 256) saved.push_back(font);
      } else if (op == "Q") {
        if (!saved.empty()) {
          font = saved.back();
          saved.pop_back();
        }
      } else if (op == "Tf") {
        font = Lookup(resources, QSAtom_Font, lastName);
      } else if (op == "Tj" || op == "'" || op == "\"") {
        if (last.kind == Tok::String) Show(font, last.text, depth);
      } else if (op == "TJ") {
        for (const Operand &item : last.items)
          if (item.kind == Tok::String) Show(font, item.text, depth);
      } else if (op == "Do") {
        const LymObj form = Lookup(resources, QSAtom_XObject, lastName);
        if (XObjectSubtype(form) == QSAtom_Form && First(form, font)) {
          const LymObj own = Get(form, QSAtom_Resources);
          Content(StreamContent(form), LymObjGetType(own) == LymTypeDict ? own : resources, font, depth + 1);
        }
      } else if (op == "scn" || op == "SCN") {
        const LymObj pattern = Lookup(resources, QSAtom_Pattern, lastName);
        if (LymObjGetType(pattern) == LymTypeStream && First(pattern, LymObjGetNull()))
          Content(StreamContent(pattern), Get(pattern, QSAtom_Resources), LymObjGetNull(), depth + 1);
      }
      last = Operand{Tok::End, 0, {}, {}};
      lastName.clear();
    }
  }

 private:
  static LymObj Lookup(LymObj resources, QSAtom category, const std::string &name) {
    const LymObj dict = Get(resources, category);
    if (LymObjGetType(dict) != LymTypeDict || name.empty()) return LymObjGetNull();
    return LymDictGetValue(dict, QSAtomFromString(name.c_str()));
  }

  Operand ReadArray(Lexer &lx) {
    Operand a{Tok::ArrayBegin, 0, {}, {}};
    int nested = 0;
    for (Tok t; (t = lx.Next()) != Tok::End;) {
      if (t == Tok::ArrayBegin) ++nested;
      if (t == Tok::ArrayEnd && nested-- == 0) break;
      if (t == Tok::String && a.items.size() < 65536) a.items.push_back({t, 0, lx.text, {}});
    }
    return a;
  }

  // True the first time a stream is met with this font.
  bool First(LymObj stream, LymObj font) {
    auto range = seen_.equal_range(LymObjHashKey(stream));
    for (auto it = range.first; it != range.second; ++it)
      if (LymObjEqual(it->second.first, stream) && LymObjEqual(it->second.second, font)) return false;
    seen_.emplace(LymObjHashKey(stream), std::make_pair(stream, font));
    return true;
  }

  void Show(LymObj font, const std::string &bytes, int depth) {
    if (LymObjGetType(font) != LymTypeDict || NameOf(Get(font, QSAtom_Subtype)) != QSAtom_Type3) return;
    PSResourceEntry *e = PSCollectorFindEntry(c_, font);
    if (!e) return;
    if (e->codes.empty()) {
      e->codes.assign(256, 0);
      Glyphs(font, depth);
    }
    for (unsigned char b : bytes) e->codes[b] = 1;
  }

  // The glyph procedures' own text and images.
  void Glyphs(LymObj font, int depth) {
    const LymObj procs = Get(font, Atom("CharProcs"));
    if (LymObjGetType(procs) != LymTypeDict) return;
    struct Args {
      UsageSurvey *self;
      LymObj resources;
      int depth;
    } a{this, Get(font, QSAtom_Resources), depth + 1};
    LymObjEnum(
        procs,
        [](LymObj, LymObj proc, void *data) -> QSBool {
          auto *a = static_cast<Args *>(data);
          if (LymObjGetType(proc) == LymTypeStream)
            a->self->Content(StreamContent(proc), a->resources, LymObjGetNull(), a->depth);
          return 1;
        },
        &a);
  }

  PSResCollector c_;
  std::unordered_multimap<QSUns32, std::pair<LymObj, LymObj>> seen_;
};

}  // namespace

void psw::SurveyPageUsage(PSResCollector c, PDPage page, bool annots) {
  UsageSurvey survey(c);
  if (!annots) {
    survey.Content(PageContent(page), PDPageGetResources(page), LymObjGetNull(), 0);
  } else {
    for (QSInt32 i = 0, n = PDPageGetNumAnnots(page); i < n; ++i) {
      const PDAnnot annot = PDPageGetAnnot(page, i);
      LymObj appearance;
      if (LymObjGetType(annot) == LymTypeDict && PDAnnotGetAppearance(annot, &appearance) &&
          LymObjGetType(appearance) == LymTypeStream)
        survey.Content(StreamContent(appearance), Get(appearance, QSAtom_Resources), LymObjGetNull(), 1);
    }
  }
}

extern "C" void PSWritePageContents(PDPage page, QSStream stream, PSPrintOptions *options, PSResCollector collector) {
  const std::string content = PageContent(page);
  const PDDoc doc = PDPageGetDoc(page);
  Writer w(stream, PDDocGetLymDoc(doc), options, collector);
  // The page's rotation and the crop box's origin, as the viewer shows
  // the page; then the clip to the crop box.
  w.Raw(PageTransform(page).c_str());
  QSFixedRect box;
  PDPageGetCropBox(page, &box);
  // The device rectangle's top is the box's bottom.
  QSDevRect crop;
  QSFixedRect norm{std::min(box.left, box.right), std::max(box.top, box.bottom), std::max(box.left, box.right),
                   std::min(box.top, box.bottom)};
  QSFixedRectToDevRectRound(&norm, &crop);
  if (!(options && options->eps)) {
    char line[100];
    std::snprintf(line, sizeof line, "%d %d %d %d RC", (int)crop.left, (int)crop.top, (int)(crop.right - crop.left),
                  (int)(crop.bottom - crop.top));
    w.Raw(line);
    w.Line();
  }
  const QSInt32 annots = options && options->annotations ? PDPageGetNumAnnots(page) : 0;
  const bool operators = Writer::HasOperators(content);
  if (annots > 0 && operators) w.End("save % Annots");
  if (operators) w.Content(content, PDPageGetResources(page), 0, Budget{});
  if (annots > 0 && operators) w.End("restore % Annots");
  for (QSInt32 i = 0; i < annots; ++i) {
    const PDAnnot annot = PDPageGetAnnot(page, i);
    if (LymObjGetType(annot) != LymTypeDict) continue;
    const QSUns32 flags = PDAnnotGetFlags(annot);
    LymObj appearance = LymObjGetNull();
    if ((flags & 2) || !(flags & 4) || !PDAnnotGetAppearance(annot, &appearance)) continue;
    if (LymObjGetType(appearance) != LymTypeStream) continue;
    w.End("q");
    QSFixedRect rect;
    PDAnnotGetRect(annot, &rect);
    QSFixedRect r{std::min(rect.left, rect.right), std::max(rect.top, rect.bottom), std::max(rect.left, rect.right),
                  std::min(rect.top, rect.bottom)};
    QSDevRect d;
    QSFixedRectToDevRect(&r, &d);
    char line[100];
    std::snprintf(line, sizeof line, "%d %d %d %d RC", (int)d.left, (int)d.top, (int)(d.right - d.left),
                  (int)(d.bottom - d.top));
    w.Raw(line);
    w.Line();
    QSFixedMatrix m;
    PDAnnotGetAppearanceMatrix(annot, &m);
    if (m.a != 0x10000 || m.b != 0 || m.c != 0 || m.d != 0x10000 || m.h != 0 || m.v != 0) {
      for (QSFixed v : {m.a, m.b, m.c, m.d, m.h, m.v}) w.Number(v / 65536.0);
      w.End("cm");
    }
    w.Content(StreamContent(appearance), Get(appearance, QSAtom_Resources), 0, Budget{});
    w.End("Q");
  }
  w.Flush();
}
