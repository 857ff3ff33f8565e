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

using namespace psw;

namespace {

bool Numbers(const std::vector<Operand> &ops, size_t from = 0) {
  for (size_t i = from; i < ops.size(); ++i)
    if (ops[i].kind != Tok::Number) return false;
  return true;
}

// A named resource the operator needs; its absence fails the content.
LymObj Need(LymObj resources, QSAtom category, const std::string &name) {
  const LymObj v = LookupResource(resources, category, name);
  if (LymObjGetType(v) == LymTypeNull) QSRaiseNoReturn(PDErrContentNoNamedResource);
  return v;
}

}  // namespace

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
  for (Tok t; (t = rd.Next()) != Tok::End;) {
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
      operands.push_back(ReadArray(rd, 0));
      continue;
    }
    if (t == Tok::ArrayEnd) continue;
    if (t != Tok::Operator) {
      operands.push_back(Operand{t, rd.number(), rd.text(), {}});
      if (operands.size() > 64) operands.erase(operands.begin());
      continue;
    }
    if (rd.row() == PDOp_BI) {
      Count(OperatorOf(PDOp_BI).letters);
      const size_t afterBI = rd.Offset();
      std::vector<Operand> entries;
      while ((t = rd.Next()) != Tok::End && !(t == Tok::Operator && rd.text() == "ID")) {
        if (t == Tok::ArrayBegin)
          entries.push_back(ReadArray(rd, 0));
        else if (entries.size() < 64)
          entries.push_back({t, rd.number(), rd.text(), {}});
      }
      InlineImage(rd, entries, resources, afterBI);
    } else {
      Operator(rd.row(), operands, resources, depth);
    }
    operands.clear();
  }
}

Operand ContentWriter::ReadArray(ContentReader &rd, int depth) {
  Operand a{Tok::ArrayBegin, 0, {}, {}};
  for (Tok t; (t = rd.Next()) != Tok::End && t != Tok::ArrayEnd;) {
    if (t == Tok::ArrayBegin) {
      Operand inner = ReadArray(rd, depth + 1);
      if (depth < kMaxArrayDepth && a.items.size() < 100000) a.items.push_back(std::move(inner));
    } else if (a.items.size() < 100000) {
      a.items.push_back({t, rd.number(), rd.text(), {}});
    }
  }
  return a;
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
    Count(letters);
    for (size_t i = ops.size() - numbers; i < ops.size(); ++i) Number(ops[i].number);
    End(op.name);
    return;
  }
  if (TextOperator(row, ops, resources)) return;
  switch (row) {
    case PDOp_j:
    case PDOp_J:
    case PDOp_Tr:
      if (!last || last->kind != Tok::Number) return;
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
    case PDOp_sc:
    case PDOp_SC:
    case PDOp_scn:
    case PDOp_SCN: {
      size_t from = ops.size();
      while (from > 0 && ops[from - 1].kind == Tok::Number) --from;
      const bool pattern = (row == PDOp_scn || row == PDOp_SCN) && last && last->kind == Tok::Name;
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
      End(op.name);
      return;
    }
    case PDOp_cs:
    case PDOp_CS: {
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
      End(op.name);
      Line();
      return;
    }
    case PDOp_gs: {
      if (!last || last->kind != Tok::Name) return;
      const LymObj gs = Need(resources, QSAtom_ExtGState, last->text);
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
      Count(letters);
      Operand dash = ops[ops.size() - 2];
      dash.items.erase(
          std::remove_if(dash.items.begin(), dash.items.end(), [](const Operand &o) { return o.kind != Tok::Number; }),
          dash.items.end());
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
    default:
      if (letters == 0) {
        Count(letters);
        End(op.name);
      }
      return;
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
