// Shadings: the operand of "sh" and the shading of a type 2 pattern, as
// procedures that build the shading dictionary when run. The procedure
// sets run them inside "stopped", so an interpreter without shadings (or a
// shading it refuses) leaves the page as it was.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

using namespace psw;

namespace {

// Strings of the output language hold at most this many bytes.
constexpr QSUns32 kMaxStringBytes = 65535;
constexpr int kMaxFunctionDepth = 8;
constexpr QSInt32 kMaxStitched = 64;
constexpr int kMaxFunctions = 256;
constexpr size_t kMaxCalculatorBytes = 65536;

bool IsNumber(LymObj v) {
  const LymObjType t = LymObjGetType(v);
  return t == LymTypeInteger || t == LymTypeFixed;
}

double NumberOf(LymObj v) {
  if (LymObjGetType(v) == LymTypeInteger) return LymIntegerGetValue(v);
  if (LymObjGetType(v) == LymTypeFixed) return LymFixedGetValue(v) / 65536.0;
  return 0;
}

QSInt32 IntegerOf(LymObj v, QSInt32 fallback) {
  return LymObjGetType(v) == LymTypeInteger ? LymIntegerGetValue(v) : fallback;
}

// An array of count numbers (any count when count is negative).
bool Numbers(LymObj a, QSInt32 count) {
  if (LymObjGetType(a) != LymTypeArray) return false;
  const QSInt32 n = LymArrayGetLength(a);
  if ((count >= 0 && n != count) || n > 4096) return false;
  for (QSInt32 i = 0; i < n; ++i)
    if (!IsNumber(LymArrayGetElem(a, i))) return false;
  return true;
}

bool Booleans(LymObj a, QSInt32 count) {
  if (LymObjGetType(a) != LymTypeArray || LymArrayGetLength(a) != count) return false;
  for (QSInt32 i = 0; i < count; ++i)
    if (LymObjGetType(LymArrayGetElem(a, i)) != LymTypeBoolean) return false;
  return true;
}

// The operators a calculator function may use.
bool CalculatorOperator(const std::string &op) {
  // clang-format off
  static const char *const kOps[] = {
      "abs", "add", "atan", "ceiling", "cos", "cvi", "cvr", "div", "exp", "floor", "idiv", "ln", "log", "mod",
      "mul", "neg", "round", "sin", "sqrt", "sub", "truncate", "and", "bitshift", "eq", "false", "ge", "gt",
      "le", "lt", "ne", "not", "or", "true", "xor", "if", "ifelse", "copy", "dup", "exch", "index", "pop", "roll",
  };
  // clang-format on
  for (const char *o : kOps)
    if (op == o) return true;
  return false;
}

// The program of a calculator function as procedure text of numbers,
// braces and calculator operators only; empty when it holds anything else.
std::string CalculatorText(LymObj stream) {
  std::string code;
  QSStream data = LymStreamOpenData(stream, 2);
  const QSErrorCode err = QSTry([&] {
    char buffer[4096];
    for (QSInt32 got; (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) {
      if (code.size() + got > kMaxCalculatorBytes) QSRaiseNoReturn(PDErrContentDataTooLong);
      code.append(buffer, got);
    }
  });
  QSStreamClose(data);
  if (err) {
    if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
    return "";
  }
  std::string out;
  int depth = 0;
  bool opened = false;
  for (size_t i = 0; i < code.size();) {
    const unsigned char c = code[i];
    if (c == '%') {
      while (i < code.size() && code[i] != '\r' && code[i] != '\n') ++i;
      continue;
    }
    if (std::strchr(" \t\r\n\f", c) || c == 0) {
      ++i;
      continue;
    }
    if (c == '{' || c == '}') {
      depth += c == '{' ? 1 : -1;
      if (depth < 0 || depth > 64) return "";
      if (c == '{') opened = true;
      out += static_cast<char>(c);
      out += ' ';
      ++i;
      continue;
    }
    size_t j = i;
    while (j < code.size() && !std::strchr(" \t\r\n\f{}%()<>[]/", code[j]) && code[j] != 0) ++j;
    if (j == i) return "";  // a delimiter no calculator holds
    const std::string token = code.substr(i, j - i);
    char *end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end && *end == 0 && std::isfinite(v) && token.find_first_of("xXnN") == std::string::npos) {
      char number[40];
      PSFormatNumber(v, number);
      out += number;
    } else if (CalculatorOperator(token)) {
      out += token;
    } else {
      return "";
    }
    out += ' ';
    i = j;
  }
  if (!opened || depth != 0) return "";
  return out;
}

class ShadingWriter {
 public:
  explicit ShadingWriter(PSResContext *ctx) : ctx_(ctx), s_(ctx->stream) {}

  // Whether the function (or array of functions) of inputs inputs can be
  // written.
  bool FunctionOK(LymObj f, int inputs, int depth) {
    // Stitching functions that share their parts are written out in full:
    // the count bounds what they expand to.
    if (depth > kMaxFunctionDepth || ++functions_ > kMaxFunctions) return false;
    if (LymObjGetType(f) == LymTypeArray) {
      const QSInt32 n = LymArrayGetLength(f);
      if (n < 1 || n > 32 || depth > 0) return false;
      for (QSInt32 i = 0; i < n; ++i)
        if (!FunctionOK(LymArrayGetElem(f, i), inputs, depth + 1)) return false;
      return true;
    }
    const LymObjType t = LymObjGetType(f);
    if (t != LymTypeDict && t != LymTypeStream) return false;
    if (!Numbers(Get(f, QSAtom_Domain), 2 * inputs)) return false;
    const LymObj range = Get(f, QSAtom_Range);
    if (LymObjGetType(range) != LymTypeNull && !Numbers(range, -1)) return false;
    switch (IntegerOf(Get(f, QSAtom_FunctionType), -1)) {
      case 0: return SampledBytes(f, inputs) > 0;
      case 2:
        return inputs == 1 && IsNumber(Get(f, QSAtom_N)) &&
               (LymObjGetType(Get(f, Atom("C0"))) == LymTypeNull || Numbers(Get(f, Atom("C0")), -1)) &&
               (LymObjGetType(Get(f, Atom("C1"))) == LymTypeNull || Numbers(Get(f, Atom("C1")), -1));
      case 3: {
        const LymObj fs = Get(f, Atom("Functions"));
        if (inputs != 1 || LymObjGetType(fs) != LymTypeArray) return false;
        const QSInt32 k = LymArrayGetLength(fs);
        if (k < 1 || k > kMaxStitched || !Numbers(Get(f, Atom("Bounds")), k - 1) ||
            !Numbers(Get(f, QSAtom_Encode), 2 * k))
          return false;
        for (QSInt32 i = 0; i < k; ++i) {
          const LymObj sub = LymArrayGetElem(fs, i);
          if (LymObjGetType(sub) == LymTypeArray || !FunctionOK(sub, 1, depth + 1)) return false;
        }
        return true;
      }
      case 4: {
        const QSInt32 n = Numbers(range, -1) ? LymArrayGetLength(range) / 2 : 0;
        return t == LymTypeStream && n >= 1 && n <= 8 && (inputs == 1 || inputs == 2) && !CalculatorText(f).empty();
      }
      default: return false;
    }
  }

  // The bytes of a sampled function's table; 0 when it cannot be written.
  QSUns32 SampledBytes(LymObj f, int inputs) {
    if (LymObjGetType(f) != LymTypeStream) return 0;
    const LymObj size = Get(f, QSAtom_Size);
    const LymObj range = Get(f, QSAtom_Range);
    if (!Numbers(size, inputs) || !Numbers(range, -1) || LymArrayGetLength(range) < 2) return 0;
    const QSInt32 bits = IntegerOf(Get(f, QSAtom_BitsPerSample), 0);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32)
      return 0;
    uint64_t total = (uint64_t)(LymArrayGetLength(range) / 2) * (uint64_t)bits;
    for (QSInt32 i = 0; i < inputs; ++i) {
      const LymObj v = LymArrayGetElem(size, i);
      if (LymObjGetType(v) != LymTypeInteger || LymIntegerGetValue(v) < 1) return 0;
      total *= (uint64_t)LymIntegerGetValue(v);
      if (total > (uint64_t)kMaxStringBytes * 8) return 0;
    }
    const uint64_t bytes = (total + 7) / 8;
    return bytes <= kMaxStringBytes ? (QSUns32)bytes : 0;
  }

  bool ShadingOK(LymObj sh) {
    const LymObjType t = LymObjGetType(sh);
    if (t != LymTypeDict && t != LymTypeStream) return false;
    const QSInt32 type = IntegerOf(Get(sh, Atom("ShadingType")), 0);
    const LymObj space = Get(sh, QSAtom_ColorSpace);
    const QSAtom family = LymObjGetType(space) == LymTypeArray ? NameOf(LymArrayGetElem(space, 0)) : NameOf(space);
    if (family == QSAtomNull || family == QSAtom_Pattern) return false;
    if (family == QSAtom_Indexed && type < 4) return false;
    const LymObj fn = Get(sh, QSAtom_Function);
    const bool hasFunction = LymObjGetType(fn) != LymTypeNull;
    switch (type) {
      case 1:
        return FunctionOK(fn, 2, 0) &&
               (LymObjGetType(Get(sh, QSAtom_Domain)) == LymTypeNull || Numbers(Get(sh, QSAtom_Domain), 4));
      case 2:
      case 3:
        return Numbers(Get(sh, Atom("Coords")), type == 2 ? 4 : 6) && FunctionOK(fn, 1, 0) &&
               (LymObjGetType(Get(sh, QSAtom_Domain)) == LymTypeNull || Numbers(Get(sh, QSAtom_Domain), 2));
      case 4:
      case 5:
      case 6:
      case 7: {
        if (t != LymTypeStream || (hasFunction && !FunctionOK(fn, 1, 0))) return false;
        const QSInt32 coord = IntegerOf(Get(sh, Atom("BitsPerCoordinate")), 0);
        const QSInt32 comp = IntegerOf(Get(sh, QSAtom_BitsPerComponent), 0);
        if (coord < 1 || coord > 32 || comp < 1 || comp > 16 || !Numbers(Get(sh, QSAtom_Decode), -1)) return false;
        if (type == 5 && IntegerOf(Get(sh, Atom("VerticesPerRow")), 0) < 2) return false;
        if (type != 5 && IntegerOf(Get(sh, Atom("BitsPerFlag")), 0) < 2) return false;
        return MeshBytes(sh) > 0;
      }
      default: return false;
    }
  }

  // The decoded mesh data, when it fits one string.
  QSUns32 MeshBytes(LymObj sh) {
    if (meshRead_) return static_cast<QSUns32>(mesh_.size());
    meshRead_ = true;
    QSStream data = LymStreamOpenData(sh, 2);
    const QSErrorCode err = QSTry([&] {
      char buffer[4096];
      for (QSInt32 got; (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) {
        if (mesh_.size() + got > kMaxStringBytes) QSRaiseNoReturn(PDErrContentDataTooLong);
        mesh_.append(buffer, got);
      }
    });
    QSStreamClose(data);
    if (err) {
      if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
      mesh_.clear();
    }
    return static_cast<QSUns32>(mesh_.size());
  }

  void Text(const char *text) { QSStreamWriteCString(s_, text); }

  void Number(double v) {
    char buffer[40];
    PSFormatNumber(v, buffer);
    QSStreamWriteCString(s_, buffer);
    QSStreamWriteCString(s_, " ");
  }

  // "/Key [values] " for an array of numbers or booleans; nothing when absent.
  void Entry(LymObj dict, const char *key) {
    const LymObj v = Get(dict, Atom(key));
    const LymObjType t = LymObjGetType(v);
    if (t == LymTypeNull) return;
    QSStreamPrintf(s_, "/%s ", key);
    if (t == LymTypeArray)
      Array(v);
    else
      Value(v);
  }

  void Array(LymObj v) {
    Text("[");
    for (QSInt32 i = 0, n = LymObjGetType(v) == LymTypeArray ? LymArrayGetLength(v) : 0; i < n; ++i)
      Value(LymArrayGetElem(v, i));
    Text("] ");
  }

  void Value(LymObj v) {
    if (LymObjGetType(v) == LymTypeBoolean)
      Text(LymBooleanGetValue(v) ? "true " : "false ");
    else
      Number(NumberOf(v));
  }

  void Hex(const unsigned char *data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string line = "<";
    for (size_t i = 0; i < length; ++i) {
      line += kDigits[data[i] >> 4];
      line += kDigits[data[i] & 15];
      if (i % 32 == 31) line += "\r\n";
      if (line.size() > 4000) QSStreamWriteBytes(s_, line.data(), (QSInt32)line.size()), line.clear();
    }
    line += "> ";
    QSStreamWriteBytes(s_, line.data(), (QSInt32)line.size());
  }

  void Function(LymObj f, int inputs) {
    if (LymObjGetType(f) == LymTypeArray) {
      Text("[");
      for (QSInt32 i = 0, n = LymArrayGetLength(f); i < n; ++i) Function(LymArrayGetElem(f, i), inputs);
      Text("] ");
      return;
    }
    const QSInt32 type = IntegerOf(Get(f, QSAtom_FunctionType), -1);
    if (type == 4) {
      // Sampled when the shading is built: the program of a calculator
      // function is the procedure the procedure sets' f4s runs.
      Text("<< /FunctionType 0 ");
      Entry(f, "Domain");
      Entry(f, "Range");
      Text("/Decode ");
      Array(Get(f, QSAtom_Range));
      QSStreamPrintf(s_, "/Size [%s] /BitsPerSample 8 /DataSource ", inputs == 1 ? "256" : "33 33");
      Text(CalculatorText(f).c_str());
      Array(Get(f, QSAtom_Domain));
      Array(Get(f, QSAtom_Range));
      QSStreamPrintf(s_, "[%s] f4s >> ", inputs == 1 ? "256" : "33 33");
      return;
    }
    QSStreamPrintf(s_, "<< /FunctionType %d ", (int)type);
    Entry(f, "Domain");
    Entry(f, "Range");
    if (type == 0) {
      Entry(f, "Size");
      Entry(f, "BitsPerSample");
      Entry(f, "Order");
      Entry(f, "Encode");
      Entry(f, "Decode");
      const QSUns32 bytes = SampledBytes(f, inputs);
      std::string samples;
      QSStream data = LymStreamOpenData(f, 2);
      const QSErrorCode err = QSTry([&] {
        char buffer[4096];
        for (QSInt32 got; samples.size() < bytes && (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;)
          samples.append(buffer, got);
      });
      QSStreamClose(data);
      if (err && QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
      samples.resize(bytes, '\0');  // a short table is completed with zeros
      Text("/DataSource ");
      Hex(reinterpret_cast<const unsigned char *>(samples.data()), samples.size());
    } else if (type == 2) {
      Entry(f, "C0");
      Entry(f, "C1");
      Entry(f, "N");
    } else if (type == 3) {
      Entry(f, "Bounds");
      Entry(f, "Encode");
      Text("/Functions ");
      Function(Get(f, Atom("Functions")), 1);
    }
    Text(">> ");
  }

  // The shading dictionary; the caller has checked it with ShadingOK.
  void Shading(LymObj sh, bool pattern) {
    const QSInt32 type = IntegerOf(Get(sh, Atom("ShadingType")), 0);
    QSStreamPrintf(s_, "<< /ShadingType %d /ColorSpace ", (int)type);
    PSWriteResourceRef(Get(sh, QSAtom_ColorSpace), QSAtom_ColorSpace, ctx_);
    // The background fills a pattern's cell; "sh" paints the shading only.
    if (pattern) Entry(sh, "Background");
    if (Numbers(Get(sh, QSAtom_BBox), 4)) Entry(sh, "BBox");
    if (LymObjGetType(Get(sh, Atom("AntiAlias"))) == LymTypeBoolean) Entry(sh, "AntiAlias");
    if (type == 1) {
      Entry(sh, "Domain");
      if (Numbers(Get(sh, QSAtom_Matrix), 6)) Entry(sh, "Matrix");
    } else if (type == 2 || type == 3) {
      Entry(sh, "Coords");
      Entry(sh, "Domain");
      if (Booleans(Get(sh, Atom("Extend")), 2)) Entry(sh, "Extend");
    } else {
      Entry(sh, "BitsPerCoordinate");
      Entry(sh, "BitsPerComponent");
      if (type == 5)
        Entry(sh, "VerticesPerRow");
      else
        Entry(sh, "BitsPerFlag");
      Entry(sh, "Decode");
      Text("/DataSource ");
      Hex(reinterpret_cast<const unsigned char *>(mesh_.data()), mesh_.size());
    }
    const LymObj fn = Get(sh, QSAtom_Function);
    if (LymObjGetType(fn) != LymTypeNull) {
      Text("/Function ");
      Function(fn, type == 1 ? 2 : 1);
    }
    Text(">> ");
  }

 private:
  PSResContext *ctx_;
  QSStream s_;
  std::string mesh_;
  bool meshRead_ = false;
  int functions_ = 0;
};

}  // namespace

void psw::WriteShading(LymObj shading, PSResContext *ctx) {
  ShadingWriter w(ctx);
  if (!w.ShadingOK(shading)) {
    QSStreamWriteCString(ctx->stream, "{null} ");
    return;
  }
  QSStreamWriteCString(ctx->stream, "{");
  w.Shading(shading, false);
  QSStreamWriteCString(ctx->stream, "} ");
}

void psw::WriteShadingPattern(LymObj pattern, PSResContext *ctx) {
  QSStream s = ctx->stream;
  ShadingWriter w(ctx);
  const LymObj shading = Get(pattern, Atom("Shading"));
  if (!w.ShadingOK(shading)) {
    QSStreamWriteCString(s, "{null} matrix makeShPat ");
    return;
  }
  QSStreamWriteCString(s, "{<< /PatternType 2 /Shading ");
  w.Shading(shading, true);
  QSStreamWriteCString(s, ">>} ");
  const LymObj matrix = Get(pattern, QSAtom_Matrix);
  if (Numbers(matrix, 6)) {
    QSStreamWriteCString(s, "[");
    for (QSInt32 i = 0; i < 6; ++i) w.Number(NumberOf(LymArrayGetElem(matrix, i)));
    QSStreamWriteCString(s, "] ");
  } else {
    QSStreamWriteCString(s, "matrix ");
  }
  QSStreamWriteCString(s, "makeShPat ");
}
