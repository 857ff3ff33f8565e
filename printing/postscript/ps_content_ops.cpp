// The contents writer's run over a content and its operators of paths,
// graphics state and colour, each written again with its operands;
// procedure bodies split at level 1 so that no part holds more than about
// 400 tokens.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ps_content_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"
#include "resource_cache_priv.h"

using namespace psw;

namespace {

bool Numbers(const std::vector<Operand> &ops, size_t from = 0) {
  for (size_t i = from; i < ops.size(); ++i)
    if (ops[i].kind != Tok::Number) return false;
  return true;
}

// The components of a colour space; -1 when it cannot be decoded.
int Components(LymObj space) {
  int n = -1;
  QSTryIgnoreButNoMemory([&] {
    PDSpaceHold rec{PDResCacheAcquire(QSAtom_ColorSpace, space, nullptr)};
    if (rec && rec->family != QSAtom_Pattern) n = rec->components;
  });
  return n;
}

// The count of numbers the operands end with.
size_t TrailingNumbers(const std::vector<Operand> &ops, size_t end) {
  size_t n = 0;
  while (n < end && ops[end - 1 - n].kind == Tok::Number) ++n;
  return n;
}

constexpr size_t kMaxSavedColours = 1024;

}  // namespace

void ContentWriter::Skip(QSErrorCode code, const char *what) { Warn(collector_, code, what); }

void ContentWriter::Save() {
  if (savedColours_.size() < kMaxSavedColours) savedColours_.push_back(colour_);
  End("q");
}

void ContentWriter::Restore() {
  if (!savedColours_.empty()) {
    colour_ = savedColours_.back();
    savedColours_.pop_back();
  }
  End("Q");
}

void ContentWriter::Content(std::string &content, LymObj resources, int depth, const Budget &budget) {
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

void ContentWriter::Run(std::string &content, LymObj resources, int depth) {
  ContentReader rd(content);
  std::vector<Operand> operands;
  int dictDepth = 0;
  // No operator takes more than the last 64 operands.
  auto keep = [&](Operand &&o) {
    if (operands.size() >= 64) operands.erase(operands.begin());
    operands.push_back(std::move(o));
  };
  for (Tok t; (t = rd.Next()) != Tok::End;) {
    if (t == Tok::DictBegin) {
      ++dictDepth;
      keep(Operand{Tok::DictBegin, 0, {}, {}});
      continue;
    }
    if (t == Tok::DictEnd) {
      if (dictDepth > 0) --dictDepth;
      continue;
    }
    if (dictDepth > 0) continue;  // property lists: only marked-content operators take them
    if (t == Tok::ArrayBegin) {
      keep(ReadArray(rd));
      continue;
    }
    if (t == Tok::ArrayEnd) continue;
    if (t != Tok::Operator) {
      keep(Operand{t, rd.number(), rd.text(), {}});
      continue;
    }
    if (rd.row() == PDOp_BI) {
      Count(OperatorOf(PDOp_BI).letters);
      const size_t afterBI = rd.Offset();
      // The image's dictionary: at most 64 keys and values are kept.
      std::vector<Operand> entries;
      while ((t = rd.Next()) != Tok::End && !(t == Tok::Operator && rd.text() == "ID")) {
        if (t == Tok::ArrayBegin) {
          Operand array = ReadArray(rd);
          if (entries.size() < 64) entries.push_back(std::move(array));
        } else if (t == Tok::DictBegin) {
          // A dictionary value (decode parameters) is one entry.
          int nested = 1;
          while (nested > 0 && (t = rd.Next()) != Tok::End && !(t == Tok::Operator && rd.text() == "ID"))
            nested += t == Tok::DictBegin ? 1 : t == Tok::DictEnd ? -1 : 0;
          if (entries.size() < 64) entries.push_back({Tok::DictBegin, 0, {}, {}});
          if (t != Tok::DictEnd) break;
        } else if (entries.size() < 64) {
          entries.push_back({t, rd.number(), rd.text(), {}});
        }
      }
      InlineImage(rd, entries, resources, afterBI);
    } else {
      Operator(rd.row(), operands, resources, depth);
    }
    operands.clear();
  }
}

// Arrays nest without bound in a content: they are read here from a stack
// of our own, and only the outer kMaxArrayDepth levels are kept (what is
// deeper is read and dropped), so that every later walk over the operand
// (the inline image's values, the destructor) stays shallow.
Operand ContentWriter::ReadArray(ContentReader &rd) {
  constexpr size_t kMostItems = 100000;
  std::vector<Operand> open;
  open.push_back(Operand{Tok::ArrayBegin, 0, {}, {}});
  size_t dropped = 0;  // arrays open below the kept levels
  auto close = [&] {
    Operand inner = std::move(open.back());
    open.pop_back();
    if (open.back().items.size() < kMostItems) open.back().items.push_back(std::move(inner));
  };
  for (Tok t; (t = rd.Next()) != Tok::End;) {
    if (t == Tok::ArrayBegin) {
      if (dropped == 0 && open.size() <= static_cast<size_t>(kMaxArrayDepth))
        open.push_back(Operand{Tok::ArrayBegin, 0, {}, {}});
      else
        ++dropped;
    } else if (t == Tok::ArrayEnd) {
      if (dropped > 0)
        --dropped;
      else if (open.size() == 1)
        break;
      else
        close();
    } else if (dropped == 0 && open.back().items.size() < kMostItems) {
      open.back().items.push_back({t, rd.number(), rd.text(), {}});
    }
  }
  // A content that ends inside arrays closes them.
  while (open.size() > 1) close();
  return std::move(open.front());
}

// ---- Output ----

void ContentWriter::Flush() {
  if (!line_.empty()) QSStreamWriteBytes(s_, line_.data(), static_cast<QSInt32>(line_.size()));
  line_.clear();
}

void ContentWriter::Number(double v) {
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

void ContentWriter::Integer(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 32767) v = 0;
  line_ += std::to_string(static_cast<int>(std::lround(v)));
  line_ += ' ';
}

void ContentWriter::Name(const std::string &name) {
  Flush();
  QSStreamWritePSName(s_, QSAtomFromString(name.c_str()), 0, 0);
}

void ContentWriter::String(const std::string &bytes) {
  Flush();
  QSStreamWritePSString(s_, bytes.data(), static_cast<QSInt32>(bytes.size()), options_ && options_->binaryOK);
}

void ContentWriter::Line() {
  line_ += "\r\n";
  if (line_.size() > 4096) Flush();
}

void ContentWriter::End(const char *op) {
  line_ += op;
  Line();
}

// Counts an operator of the letters given against the budget; past it the
// procedure is split.
void ContentWriter::Count(int letters) {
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

void ContentWriter::Lower(int n) {
  if (budget_.reset > 0) budget_.counter -= n;
}

PSResContext ContentWriter::Ctx() {
  Flush();
  return PSResContext{s_, nullptr, nullptr, 0, options_, collector_};
}

void ContentWriter::ArrayOperand(const Operand &array, const char *separator) {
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

// ---- Operators ----

void ContentWriter::Operator(QSInt16 row, std::vector<Operand> &ops, LymObj resources, int depth) {
  const OperatorInfo &op = OperatorOf(row);
  const int letters = op.letters;
  if (letters < 0) return;
  const Operand *last = ops.empty() ? nullptr : &ops.back();
  if (row == PDOp_W || row == PDOp_WStar) {
    clip_ = row == PDOp_W ? 1 : 2;
    return;
  }
  if (op.paint) {
    // The painting of a path, with its clip.
    if (clip_) Raw(clip_ == 1 ? "W " : "W* ");
    Raw(row == PDOp_F ? "f" : op.name);
    Raw(" ");
    Line();
    Lower(clip_ ? 2 : 1);
    clip_ = 0;
    return;
  }
  if (op.numbers >= 0) {
    const int numbers = op.numbers;
    if (static_cast<int>(ops.size()) < numbers || !Numbers(ops, ops.size() - numbers)) return;
    // The line width and flatness are not negative, the miter limit at
    // least 1, as drawing takes them.
    const double v = numbers > 0 ? ops.back().number : 0;
    if (((row == PDOp_w || row == PDOp_i) && v < 0) || (row == PDOp_M && v < 1))
      return Skip(PDErrContentValueRange, op.name);
    Count(letters);
    for (size_t i = ops.size() - numbers; i < ops.size(); ++i) Number(ops[i].number);
    End(op.name);
    if (row == PDOp_g || row == PDOp_rg || row == PDOp_k)
      colour_.fill = Paint{numbers, false, -1};
    else if (row == PDOp_G || row == PDOp_RG || row == PDOp_K)
      colour_.stroke = Paint{numbers, false, -1};
    return;
  }
  if (TextOperator(row, ops, resources)) return;
  if (Colour(row, ops, resources)) return;
  switch (row) {
    case PDOp_j:
    case PDOp_J:
    case PDOp_Tr:
      // Integers within the operator's range, as drawing takes them.
      if (!last || last->kind != Tok::Number || last->number != std::floor(last->number) || last->number < 0 ||
          last->number > (row == PDOp_Tr ? 7 : 2))
        return Skip(PDErrContentOperandRange, op.name);
      Count(letters);
      Integer(last->number);
      End(op.name);
      return;
    case PDOp_ri:
      if (!last || last->kind != Tok::Name) return;
      Count(letters);
      Name(last->text);
      End(op.name);
      return;
    case PDOp_gs: {
      if (!last || last->kind != Tok::Name) return;
      const LymObj gs = LookupResource(resources, QSAtom_ExtGState, last->text);
      if (LymObjGetType(gs) == LymTypeNull) return Skip(PDErrContentNoNamedResource, "gs");
      Count(letters);
      PSResContext ctx = Ctx();
      PSWriteResourceRef(gs, QSAtom_ExtGState, &ctx);
      End("gs");
      Line();
      LineStyle(gs);
      return;
    }
    case PDOp_d: {
      if (ops.size() < 2 || ops[ops.size() - 2].kind != Tok::ArrayBegin || last->kind != Tok::Number) return;
      // Drawing takes at most 11 numbers, none negative, not all zero.
      const Operand &dash = ops[ops.size() - 2];
      bool zero = true;
      for (const Operand &o : dash.items) {
        if (o.kind != Tok::Number || o.number < 0) return Skip(PDErrContentBadDashElement, "d");
        zero = zero && o.number == 0;
      }
      if (dash.items.size() > 11) return Skip(PDErrContentDashTooLong, "d");
      if (zero && !dash.items.empty()) return Skip(PDErrContentBadDashElement, "d");
      Count(letters);
      ArrayOperand(dash);
      Number(last->number);
      End("d");
      return;
    }
    case PDOp_PS:
      if (!last || last->kind != Tok::String) return;
      Count(letters);
      // Procedure text, not shown text: as it stands.
      String(last->text);
      End("PS");
      return;
    case kRowShading: {
      // A shading the resources do not hold paints nothing.
      if (!last || last->kind != Tok::Name) return;
      const LymObj shading = LookupResource(resources, Atom("Shading"), last->text);
      if (LymObjGetType(shading) == LymTypeNull) return;
      Count(letters);
      PSResContext ctx = Ctx();
      WriteShading(shading, &ctx);
      End("sh");
      return;
    }
    case PDOp_Do: {
      if (!last || last->kind != Tok::Name) return;
      const LymObj x = LookupResource(resources, QSAtom_XObject, last->text);
      Count(letters);
      if (LymObjGetType(x) == LymTypeStream) Do(x, resources, depth);
      Line();
      return;
    }
    case PDOp_BMC:
    case PDOp_BDC:
    case PDOp_EMC:
    case PDOp_MP:
    case PDOp_DP:
    case PDOp_BX:
    case PDOp_EX:
      // Marked content and compatibility sections draw nothing; their
      // operands are not kept.
      return;
    case PDOp_q:
      Count(letters);
      Save();
      return;
    case PDOp_Q:
      Count(letters);
      Restore();
      return;
    default:
      if (letters == 0) {
        Count(letters);
        End(op.name);
      }
      return;
  }
}

// The colour spaces and colours; false for other operators. A colour is
// written only with the count of numbers its space takes (the count drawing
// asks for), and a space or pattern the resources lack is left out.
bool ContentWriter::Colour(QSInt16 row, std::vector<Operand> &ops, LymObj resources) {
  const OperatorInfo &op = OperatorOf(row);
  const Operand *last = ops.empty() ? nullptr : &ops.back();
  switch (row) {
    case PDOp_cs:
    case PDOp_CS: {
      if (!last || last->kind != Tok::Name) return true;
      const QSAtom a = QSAtomFromString(last->text.c_str());
      Paint paint;
      LymObj space = LymObjGetNull();
      if (a == QSAtom_DeviceGray || a == QSAtom_DeviceRGB || a == QSAtom_DeviceCMYK) {
        paint.components = a == QSAtom_DeviceGray ? 1 : a == QSAtom_DeviceRGB ? 3 : 4;
      } else if (a == QSAtom_Pattern) {
        paint = Paint{0, true, 0};
      } else {
        space = LookupResource(resources, QSAtom_ColorSpace, last->text);
        if (LymObjGetType(space) == LymTypeNull) {
          Skip(PDErrContentNoNamedResource, op.name);
          return true;
        }
        const bool pattern = LymObjGetType(space) == LymTypeArray && LymArrayGetLength(space) >= 1
                                 ? NameOf(LymArrayGetElem(space, 0)) == QSAtom_Pattern
                                 : NameOf(space) == QSAtom_Pattern;
        if (pattern)
          paint = Paint{0, true,
                        LymObjGetType(space) == LymTypeArray && LymArrayGetLength(space) > 1
                            ? Components(LymArrayGetElem(space, 1))
                            : 0};
        else
          paint.components = Components(space);
      }
      Count(op.letters);
      if (LymObjGetType(space) == LymTypeNull) {
        line_ += "/" + last->text + " ";
      } else {
        PSResContext ctx = Ctx();
        PSWriteResourceRef(space, QSAtom_ColorSpace, &ctx);
      }
      End(op.name);
      Line();
      (row == PDOp_cs ? colour_.fill : colour_.stroke) = paint;
      return true;
    }
    case PDOp_sc:
    case PDOp_SC:
    case PDOp_scn:
    case PDOp_SCN: {
      const Paint &paint = row == PDOp_sc || row == PDOp_scn ? colour_.fill : colour_.stroke;
      const bool named = (row == PDOp_scn || row == PDOp_SCN) && last && last->kind == Tok::Name;
      const size_t end = ops.size() - (named ? 1 : 0);
      // Drawing takes every operand since the last operator, numbers only.
      const size_t numbers = TrailingNumbers(ops, end);
      if (numbers != end) return true;
      LymObj pattern = LymObjGetNull();
      int expected = paint.pattern ? -1 : paint.components;
      if (named) {
        pattern = LookupResource(resources, QSAtom_Pattern, last->text);
        if (LymObjGetType(pattern) == LymTypeNull) {
          Skip(PDErrContentNoNamedResource, op.name);
          return true;
        }
        const LymObj paintType = Get(pattern, QSAtom_PaintType);
        const bool uncoloured = LymObjGetType(paintType) == LymTypeInteger && LymIntegerGetValue(paintType) == 2;
        expected = !uncoloured ? 0 : paint.pattern ? paint.base : paint.components;
      } else if (paint.pattern) {
        return true;  // a pattern space takes a pattern
      }
      // With a count drawing refuses, or with none where the space is not
      // known, the colour stays as it was.
      if (expected >= 0 ? numbers != static_cast<size_t>(expected) : numbers == 0 || numbers > 4) return true;
      Count(op.letters);
      for (size_t i = 0; i < numbers; ++i) Number(ops[i].number);
      if (named) {
        PSResContext ctx = Ctx();
        PSWriteResourceRef(pattern, QSAtom_Pattern, &ctx);
      }
      End(op.name);
      return true;
    }
    default: return false;
  }
}

// The line style a graphics-state dictionary sets, which the dictionary
// handed to gs does not carry, as the operators that set it.
void ContentWriter::LineStyle(LymObj gs) {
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
