// The page contents as procedure-set operators: the page's content streams
// read token by token and written again, fonts selected by their resource
// keys, colour spaces by their device family and forms in place.
//
// This is the least writer the document writer needs (with images through
// the image writer): shadings,
// patterns, non-device colour spaces and graphics-state dictionaries
// beyond line style are left out, as are annotations.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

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

struct GState {
  int fillComponents = 1, strokeComponents = 1;  // 0: a space written as nothing
};

class Writer {
 public:
  // Without options the writer writes a glyph procedure: inline images
  // there are only the masks it paints itself.
  Writer(QSStream s, PDDoc doc, PSPrintOptions *options = nullptr, PSResCollector collector = nullptr)
      : s_(s), doc_(doc), options_(options), collector_(collector) {
    line_.reserve(256);
  }
  // Operators between parts of a split procedure; 0 writes no parts.
  void SplitEvery(int count) { split_ = count; }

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
      if (lx.text == "BI" && !options_) {
        InlineMask(lx);
      } else if (lx.text == "BI") {
        std::vector<Operand> entries;
        while ((t = lx.Next()) != Tok::End && !(t == Tok::Operator && lx.text == "ID")) {
          if (t == Tok::ArrayBegin)
            entries.push_back(ReadArray(lx, 0));
          else if (entries.size() < 64)
            entries.push_back({t, lx.number, lx.text, {}});
        }
        InlineImage(lx, entries, resources);
      } else {
        Operator(lx.text, operands, resources, depth);
      }
      operands.clear();
    }
  }

  // An inline image in a glyph procedure: masks without a filter are
  // painted with imagemask; other images are passed over.
  void InlineMask(Lexer &lx) {
    double width = 0, height = 0, bits = 1;
    bool mask = false, filtered = false, inverted = false;
    std::string key;
    for (Tok t; (t = lx.Next()) != Tok::End && !(t == Tok::Operator && lx.text == "ID");) {
      if (t == Tok::ArrayBegin) {
        const Operand a = ReadArray(lx, 0);
        if ((key == "D" || key == "Decode") && a.items.size() == 2 && a.items[0].kind == Tok::Number)
          inverted = a.items[0].number == 1;
        if (key == "F" || key == "Filter") filtered = !a.items.empty();
        key.clear();
      } else if (t == Tok::Name && key.empty()) {
        key = lx.text;
      } else {
        if (key == "W" || key == "Width") width = lx.number;
        if (key == "H" || key == "Height") height = lx.number;
        if (key == "BPC" || key == "BitsPerComponent") bits = lx.number;
        if (key == "IM" || key == "ImageMask") mask = t == Tok::Operator && lx.text == "true";
        if (key == "F" || key == "Filter") filtered = true;
        key.clear();
      }
    }
    if (lx.p < lx.end) ++lx.p;  // the white space after ID
    const bool sized = width >= 1 && height >= 1 && width <= 4096 && height <= 4096 && width == std::floor(width) &&
                       height == std::floor(height);
    const size_t bytes = sized ? ((size_t)width + 7) / 8 * (size_t)height : 0;
    if (mask && bits == 1 && !filtered && sized && bytes <= 32000 && (size_t)(lx.end - lx.p) >= bytes) {
      char head[120];
      std::snprintf(head, sizeof head, "gsave sfc %d %d %s [%d 0 0 -%d 0 %d] <", (int)width, (int)height,
                    inverted ? "true" : "false", (int)width, (int)height, (int)height);
      line_ += head;
      static const char kDigits[] = "0123456789abcdef";
      for (size_t i = 0; i < bytes; ++i) {
        line_ += kDigits[lx.p[i] >> 4];
        line_ += kDigits[lx.p[i] & 15];
        if (i % 32 == 31) line_ += "\r\n";
      }
      line_ += "> imagemask grestore";
      End("");
      lx.p += bytes;
    }
    lx.SkipInlineData(false);
  }

  void Flush() {
    if (!line_.empty()) QSStreamWriteBytes(s_, line_.data(), static_cast<QSInt32>(line_.size()));
    line_.clear();
  }

  void Raw(const char *text) {
    line_ += text;
    if (line_.size() > 4096) Flush();
  }

 private:
  Operand ReadArray(Lexer &lx, int level) {
    Operand a{Tok::ArrayBegin, 0, {}, {}};
    for (Tok t; (t = lx.Next()) != Tok::End && t != Tok::ArrayEnd;) {
      if (t == Tok::ArrayBegin) {
        Operand inner = ReadArray(lx, level + 1);
        if (level < kMaxArrayDepth) a.items.push_back(std::move(inner));
      } else if (t == Tok::Number || t == Tok::String || t == Tok::Name) {
        a.items.push_back({t, lx.number, lx.text, {}});
      }
    }
    return a;
  }

  void Number(double v) {
    char buf[40];
    if (!std::isfinite(v)) v = 0;
    if (std::fabs(v) > 1e9) v = v < 0 ? -1e9 : 1e9;
    if (v == std::floor(v) && std::fabs(v) < 2e9) {
      std::snprintf(buf, sizeof buf, "%.0f ", v);
    } else {
      int n = std::snprintf(buf, sizeof buf, "%.5f", v);
      while (n > 1 && buf[n - 1] == '0') --n;
      if (buf[n - 1] == '.') --n;
      buf[n++] = ' ';
      buf[n] = 0;
    }
    line_ += buf;
  }

  void String(const std::string &bytes) {
    line_ += '(';
    for (unsigned char c : bytes) {
      if (c == '(' || c == ')' || c == '\\') {
        line_ += '\\';
        line_ += static_cast<char>(c);
      } else if (c < 32 || c > 126) {
        char oct[5];
        std::snprintf(oct, sizeof oct, "\\%03o", c);
        line_ += oct;
      } else {
        line_ += static_cast<char>(c);
      }
    }
    line_ += ") ";
  }

  void Value(const Operand &o) {
    if (o.kind == Tok::Number) {
      Number(o.number);
    } else if (o.kind == Tok::String) {
      String(o.text);
    } else if (o.kind == Tok::ArrayBegin) {
      line_ += "[";
      for (const Operand &i : o.items) Value(i);
      line_ += "] ";
    }
  }

  void End(const char *op) {
    line_ += op;
    line_ += "\r\n";
    // Level-1 procedures hold a bounded number of tokens: the operators go
    // out in parts run one after another.
    if (split_ && ++sinceSplit_ >= split_) {
      line_ += "} exec {\r\n";
      sinceSplit_ = 0;
    }
    if (line_.size() > 4096) Flush();
  }

  static bool Numbers(const std::vector<Operand> &ops, size_t from = 0) {
    for (size_t i = from; i < ops.size(); ++i)
      if (ops[i].kind != Tok::Number) return false;
    return true;
  }

  LymObj Lookup(LymObj resources, QSAtom category, const std::string &name) {
    const LymObj dict = Get(resources, category);
    if (LymObjGetType(dict) != LymTypeDict || name.empty()) return LymObjGetNull();
    return LymDictGetValue(dict, QSAtomFromString(name.c_str()));
  }

  // The components of a colour space; 0 for one written as nothing.
  int SpaceComponents(LymObj resources, const std::string &name, QSAtom *family) {
    QSAtom a = QSAtomFromString(name.c_str());
    LymObj space = LymObjGetNull();
    if (a != QSAtom_DeviceGray && a != QSAtom_DeviceRGB && a != QSAtom_DeviceCMYK && a != QSAtom_G && a != QSAtom_RGB &&
        a != QSAtom_CMYK) {
      space = Lookup(resources, QSAtom_ColorSpace, name);
      a = NameOf(space);
    }
    if (a == QSAtomNull && LymObjGetType(space) == LymTypeArray && LymArrayGetLength(space) > 0) {
      a = NameOf(LymArrayGetElem(space, 0));
      if (a == QSAtomFromString("ICCBased") && LymArrayGetLength(space) > 1) {
        const LymObj n = Get(LymArrayGetElem(space, 1), QSAtom_N);
        const QSInt32 count = LymObjGetType(n) == LymTypeInteger ? LymIntegerGetValue(n) : 0;
        a = count == 1 ? QSAtom_DeviceGray : count == 3 ? QSAtom_DeviceRGB : count == 4 ? QSAtom_DeviceCMYK : 0;
      }
      if (a == QSAtom_CalGray) a = QSAtom_DeviceGray;
      if (a == QSAtom_CalRGB) a = QSAtom_DeviceRGB;
    }
    if (a == QSAtom_G) a = QSAtom_DeviceGray;
    if (a == QSAtom_RGB) a = QSAtom_DeviceRGB;
    if (a == QSAtom_CMYK) a = QSAtom_DeviceCMYK;
    *family = a;
    return a == QSAtom_DeviceGray ? 1 : a == QSAtom_DeviceRGB ? 3 : a == QSAtom_DeviceCMYK ? 4 : 0;
  }

  void Form(LymObj form, LymObj resources, int depth) {
    if (depth >= kMaxFormDepth || !active_.insert(LymObjHashKey(form)).second) return;
    const QSErrorCode err = QSTry([&] {
      std::string content;
      ReadStream(form, &content);
      End("q");
      const LymObj matrix = Get(form, QSAtom_Matrix);
      if (LymObjGetType(matrix) == LymTypeArray && LymArrayGetLength(matrix) == 6) {
        for (QSInt32 i = 0; i < 6; ++i) Number(NumberOf(LymArrayGetElem(matrix, i)));
        End("cm");
      }
      const LymObj bbox = Get(form, QSAtom_BBox);
      if (LymObjGetType(bbox) == LymTypeArray && LymArrayGetLength(bbox) == 4) {
        double b[4];
        for (QSInt32 i = 0; i < 4; ++i) b[i] = NumberOf(LymArrayGetElem(bbox, i));
        Number(std::fmin(b[0], b[2])), Number(std::fmin(b[1], b[3]));
        Number(std::fabs(b[2] - b[0])), Number(std::fabs(b[3] - b[1]));
        End("re W n");
      }
      GState saved = gs_;
      const LymObj own = Get(form, QSAtom_Resources);
      Run(content, LymObjGetType(own) == LymTypeDict ? own : resources, depth + 1);
      gs_ = saved;
      End("Q");
    });
    active_.erase(LymObjHashKey(form));
    QSRaiseIfError(err);
  }

  void Operator(const std::string &op, std::vector<Operand> &ops, LymObj resources, int depth) {
    struct Fixed {
      const char *name;
      int count;
    };
    // clang-format off
    static const Fixed kFixed[] = {
        {"q", 0}, {"Q", 0}, {"cm", 6}, {"m", 2}, {"l", 2}, {"c", 6}, {"v", 4}, {"y", 4}, {"h", 0}, {"re", 4},
        {"f", 0}, {"F", 0}, {"f*", 0}, {"S", 0}, {"s", 0}, {"B", 0}, {"B*", 0}, {"b", 0}, {"b*", 0}, {"n", 0},
        {"W", 0}, {"W*", 0}, {"w", 1}, {"J", 1}, {"j", 1}, {"M", 1}, {"i", 1},
        {"g", 1}, {"G", 1}, {"rg", 3}, {"RG", 3}, {"k", 4}, {"K", 4},
        {"BT", 0}, {"ET", 0}, {"Tc", 1}, {"Tw", 1}, {"Tz", 1}, {"TL", 1}, {"Tr", 1}, {"Ts", 1},
        {"Td", 2}, {"TD", 2}, {"Tm", 6}, {"T*", 0}, {"d0", 2}, {"d1", 6},
    };
    // clang-format on
    for (const Fixed &f : kFixed) {
      if (op != f.name) continue;
      if (static_cast<int>(ops.size()) < f.count) return;
      const size_t from = ops.size() - f.count;
      if (!Numbers(ops, from)) return;
      for (size_t i = from; i < ops.size(); ++i) Number(ops[i].number);
      End(f.name);
      if (op == "q") stack_.push_back(gs_);
      if (op == "Q" && !stack_.empty()) gs_ = stack_.back(), stack_.pop_back();
      if (op == "g" || op == "rg" || op == "k") gs_.fillComponents = f.count;
      if (op == "G" || op == "RG" || op == "K") gs_.strokeComponents = f.count;
      return;
    }
    const Operand *last = ops.empty() ? nullptr : &ops.back();
    if (op == "Tj" || op == "'") {
      if (last && last->kind == Tok::String) Value(*last), End(op.c_str());
    } else if (op == "\"") {
      if (ops.size() >= 3 && ops[ops.size() - 1].kind == Tok::String && ops[ops.size() - 3].kind == Tok::Number &&
          ops[ops.size() - 2].kind == Tok::Number) {
        for (size_t i = ops.size() - 3; i < ops.size(); ++i) Value(ops[i]);
        End("\"");
      }
    } else if (op == "TJ") {
      if (last && last->kind == Tok::ArrayBegin) {
        line_ += "[";
        for (const Operand &i : last->items)
          if (i.kind == Tok::Number || i.kind == Tok::String) Value(i);
        line_ += "] ";
        End("TJ");
      }
    } else if (op == "d") {
      if (ops.size() >= 2 && ops[ops.size() - 2].kind == Tok::ArrayBegin && last->kind == Tok::Number) {
        line_ += "[";
        for (const Operand &i : ops[ops.size() - 2].items)
          if (i.kind == Tok::Number) Number(i.number);
        line_ += "] ";
        Number(last->number);
        End("d");
      }
    } else if (op == "Tf") {
      if (ops.size() >= 2 && ops[ops.size() - 2].kind == Tok::Name && last->kind == Tok::Number) {
        const LymObj font = Lookup(resources, QSAtom_Font, ops[ops.size() - 2].text);
        if (LymObjGetType(font) != LymTypeDict) return;
        line_ += RefName(font, true) + " ";
        Number(last->number);
        End("Tf");
      }
    } else if (op == "cs" || op == "CS") {
      if (!last || last->kind != Tok::Name) return;
      QSAtom family;
      const int n = SpaceComponents(resources, last->text, &family);
      (op == "cs" ? gs_.fillComponents : gs_.strokeComponents) = n;
      if (!n) return;
      line_ += "/";
      line_ += QSAtomGetString(family);
      line_ += " ";
      End(op.c_str());
    } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
      const int n = op[0] == 's' ? gs_.fillComponents : gs_.strokeComponents;
      if (!n || static_cast<int>(ops.size()) != n || !Numbers(ops)) return;
      for (const Operand &o : ops) Number(o.number);
      End(op[0] == 's' ? "sc" : "SC");
    } else if (op == "gs") {
      if (!last || last->kind != Tok::Name) return;
      const LymObj gs = Lookup(resources, QSAtom_ExtGState, last->text);
      auto number = [&](const char *key, const char *out) {
        const LymObj v = Get(gs, QSAtomFromString(key));
        const LymObjType t = LymObjGetType(v);
        if (t != LymTypeInteger && t != LymTypeFixed) return;
        Number(NumberOf(v));
        End(out);
      };
      number("LW", "w");
      number("LC", "J");
      number("LJ", "j");
      number("ML", "M");
    } else if (op == "Do") {
      if (!last || last->kind != Tok::Name) return;
      const LymObj x = Lookup(resources, QSAtom_XObject, last->text);
      if (LymObjGetType(x) == LymTypeStream && XObjectSubtype(x) == QSAtom_Form) Form(x, resources, depth);
      if (LymObjGetType(x) == LymTypeStream && XObjectSubtype(x) == QSAtom_Image) Image(x, resources, nullptr, 0);
    }
  }

  // An image through the image writer; one that cannot be read is left out.
  void Image(LymObj dict, LymObj resources, const unsigned char *data, QSUns32 length) {
    PSResContext ctx{s_, nullptr, nullptr, 0, options_, collector_};
    PSImage img;
    const QSErrorCode err = QSTry([&] { PSImageInit(&img, dict, resources, data != nullptr, &ctx); });
    if (err) {
      if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
      return;
    }
    img.data = data;
    img.length = length;
    Flush();
    PSWriteImage(&img, 0, &ctx);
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

  // An inline image of unfiltered samples; the data are passed over in
  // every case.
  void InlineImage(Lexer &lx, const std::vector<Operand> &entries, LymObj resources) {
    const LymDoc doc = PDDocGetLymDoc(doc_);
    LymObj dict = LymDictNew(doc, 0, (QSInt32)entries.size() / 2 + 1);
    const QSErrorCode err = QSTry([&] {
      bool filtered = false;
      for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (entries[i].kind != Tok::Name) continue;
        const QSAtom key = QSAtomFromString(entries[i].text.c_str());
        if (key == QSAtom_F || key == QSAtom_Filter) filtered = true;
        const LymObj v = MakeValue(entries[i + 1], doc);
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

 private:
  QSStream s_;
  PDDoc doc_;
  PSPrintOptions *options_;
  PSResCollector collector_;
  std::string line_;
  GState gs_;
  std::vector<GState> stack_;
  std::unordered_set<QSUns32> active_;
  int split_ = 0, sinceSplit_ = 0;
};

}  // namespace

void psw::WriteGlyphContent(QSStream stream, PDDoc doc, LymObj charProc, LymObj resources, bool level1) {
  std::string content;
  Writer::ReadStream(charProc, &content);
  Lexer lx;
  lx.p = reinterpret_cast<const unsigned char *>(content.data());
  lx.end = lx.p + content.size();
  Tok t;
  while ((t = lx.Next()) != Tok::End && t != Tok::Operator) {
  }
  Writer w(stream, doc);
  // A glyph that declares its box paints in the colour of the text: its own
  // colour operators are ignored, and gs refuses colour set there.
  if (t == Tok::Operator && lx.text == "d1") w.Raw("4 dict begin /sfc {} def /ssc {} def\r\n");
  if (level1) w.SplitEvery(50);
  const QSErrorCode err = QSTry([&] { w.Run(content, resources, 0); });
  if (t == Tok::Operator && lx.text == "d1") w.Raw("end\r\n");
  w.Flush();
  QSRaiseIfError(err);
}

extern "C" void PSWritePageContents(PDPage page, QSStream stream, PSPrintOptions *options, PSResCollector collector) {
  const LymObj dict = PDPageGetLymObj(page);
  std::string content;
  const LymObj contents = LymDictGetValue(dict, QSAtom_Contents);
  if (LymObjGetType(contents) == LymTypeArray) {
    for (QSInt32 i = 0, n = LymArrayGetLength(contents); i < n; ++i)
      Writer::ReadStream(LymArrayGetElem(contents, i), &content);
  } else {
    Writer::ReadStream(contents, &content);
  }
  Writer w(stream, PDPageGetDoc(page), options, collector);
  // User space onto the turned crop box, its lower left corner at the origin.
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
    default: std::snprintf(line, sizeof line, "1 0 0 1 %.4f %.4f cm\r\n", -l, -b); break;
  }
  w.Raw("q\r\n");
  w.Raw(line);
  std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f re W n\r\n", l, b, r - l, t - b);
  w.Raw(line);
  const QSErrorCode err = QSTry([&] { w.Run(content, PDPageGetResources(page), 0); });
  w.Raw("Q\r\n");
  w.Flush();
  QSRaiseIfError(err);
}
