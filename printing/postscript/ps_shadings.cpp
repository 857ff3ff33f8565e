// Shadings: the operand of "sh" and the shading of a type 2 pattern, as
// procedures that build the shading dictionary when run. The procedure
// sets run them inside "stopped", so an interpreter without shadings (or a
// shading it refuses) leaves the page as it was.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
// Counts each visit, not each distinct object. Without it, stitching functions of 64 parts nested
// three deep could expand a small file to 64 * 64 * 64 = 262144 written functions.
constexpr int kMaxFunctions = 256;
constexpr size_t kMaxCalculatorBytes = 65536;

bool IsNumber(LymObj v) {
  const LymObjType t = LymObjGetType(v);
  return t == LymTypeInteger || t == LymTypeFixed;
}

// Fixed values hold 16 fraction bits, so a raw 98304 gives 98304 / 65536 = 1.5. Anything that is
// not a number gives 0, so code that must tell the two apart uses IsNumber or Numbers first.
double NumberOf(LymObj v) {
  if (LymObjGetType(v) == LymTypeInteger) return LymIntegerGetValue(v);
  if (LymObjGetType(v) == LymTypeFixed) return LymFixedGetValue(v) / 65536.0;
  return 0;
}

// Takes integers only: a fixed 8.0 gives the fallback, which the checks below choose so that their
// range tests refuse it.
QSInt32 IntegerOf(LymObj v, QSInt32 fallback) {
  return LymObjGetType(v) == LymTypeInteger ? LymIntegerGetValue(v) : fallback;
}

// An array of count numbers (any count when count is negative).
bool Numbers(LymObj a, QSInt32 count) {
  if (LymObjGetType(a) != LymTypeArray) return false;
  const QSInt32 n = LymArrayGetLength(a);
  // The limit of 4096 holds even when count is negative. An empty array passes then, so callers
  // that need entries test the length themselves.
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
  // Reads the whole decoded program, then rebuilds it token by token with one space after each, so
  // "{dup mul}% square" becomes "{ dup mul } ". Calculator::Parse relies on that form, as it knows
  // no separators but spaces and braces.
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
    // Running out of memory is passed on once the stream is closed; other read errors, the length
    // limit included, just make the function unusable.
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
      // A closing brace too many is caught at once, before a later opening one could balance the
      // count again, as in "} {".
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
    // strtod also takes hexadecimal, infinity and NaN, which are not calculator numbers. Searching
    // for x and n keeps "0x10" from passing as 16; the finite test stops "inf" and overflowing
    // values such as 1e999.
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
  // Tests balance only. Text before the first brace, or a second procedure after the first, passes
  // here and is refused by Parse.
  if (!opened || depth != 0) return "";
  return out;
}

// A calculator program run in the writer: numbers, booleans and the
// calculator operators over a bounded stack.
class Calculator {
 public:
  // Reads the program text CalculatorText gives; false when it is no
  // procedure.
  bool Parse(const std::string &text) {
    size_t at = 0;
    nodes_.clear();
    const int root = ParseProc(text, &at, 0);
    if (root < 0) return false;
    while (at < text.size() && text[at] == ' ') ++at;
    root_ = root;
    return at == text.size();
  }

  // The outputs of the program for the inputs; false when it fails or does
  // not leave exactly count values.
  bool Run(const double *in, int inputs, double *out, int count) {
    stack_.clear();
    // Inputs go in as reals even when they are whole, so a program has to apply cvi before using
    // one with idiv, mod, index or other operators that want integers.
    for (int i = 0; i < inputs; ++i) stack_.push_back({in[i], false, false});
    // The stack must hold exactly the outputs, the first one at the bottom. Leftover values fail
    // the run just as missing ones do.
    if (!Exec(root_, 0) || static_cast<int>(stack_.size()) != count) return false;
    for (int i = 0; i < count; ++i) {
      if (stack_[i].boolean || !std::isfinite(stack_[i].v)) return false;
      out[i] = stack_[i].v;
    }
    return true;
  }

 private:
  // A boolean keeps 0 or 1 in v. The integer flag marks values the integer operators accept; it is
  // never set together with boolean.
  struct Value {
    double v;
    bool integer, boolean;
  };
  // One flat list holds the whole program: the items of a procedure are indexes into nodes_, in
  // the order they run.
  struct Node {
    int kind;  // 0 number, 1 operator, 2 procedure
    double v = 0;
    bool integer = false;
    std::string op;
    std::vector<int> items;  // of a procedure
  };
  static constexpr size_t kMaxStack = 100;

  int ParseProc(const std::string &text, size_t *at, int depth) {
    while (*at < text.size() && text[*at] == ' ') ++*at;
    if (*at >= text.size() || text[*at] != '{' || depth > 64) return -1;
    ++*at;
    // The procedure's node is added before its contents and reached later by index, not by
    // reference, because nested calls add nodes and may move the vector's storage.
    const int index = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{2, 0, false, {}, {}});
    for (;;) {
      while (*at < text.size() && text[*at] == ' ') ++*at;
      if (*at >= text.size()) return -1;
      if (text[*at] == '}') {
        ++*at;
        return index;
      }
      int item;
      if (text[*at] == '{') {
        item = ParseProc(text, at, depth + 1);
        if (item < 0) return -1;
      } else {
        size_t end = *at;
        while (end < text.size() && text[end] != ' ' && text[end] != '{' && text[end] != '}') ++end;
        const std::string token = text.substr(*at, end - *at);
        *at = end;
        Node n{1, 0, false, {}, {}};
        char *stop = nullptr;
        const double v = std::strtod(token.c_str(), &stop);
        if (stop && *stop == 0) {
          n.kind = 0;
          n.v = v;
          // A number without a point counts as an integer while it fits 32 bits: 3 does, while 0.5
          // and 4000000000 become reals.
          n.integer = token.find('.') == std::string::npos && std::fabs(v) < 2147483648.0;
        } else {
          n.op = token;
        }
        item = static_cast<int>(nodes_.size());
        nodes_.push_back(std::move(n));
      }
      nodes_[index].items.push_back(item);
    }
  }

  bool Pop(Value *v) {
    if (stack_.empty()) return false;
    *v = stack_.back();
    stack_.pop_back();
    return true;
  }
  bool Push(double v, bool integer = false, bool boolean = false) {
    // An infinite or undefined result, such as exp with a negative base and a fractional exponent,
    // ends the run here instead of reaching the samples.
    if (!std::isfinite(v) || stack_.size() >= kMaxStack) return false;
    stack_.push_back({v, integer, boolean});
    return true;
  }
  static bool Whole(const Value &v) { return v.integer && !v.boolean; }

  // Runs the items in order. A false from any step ends the whole run, so operators may leave the
  // stack half popped when they fail; Run clears it at its next start.
  bool Exec(int proc, int depth) {
    if (depth > 64) return false;
    const std::vector<int> &items = nodes_[proc].items;
    for (size_t i = 0; i < items.size(); ++i) {
      const Node &n = nodes_[items[i]];
      if (n.kind == 0) {
        if (!Push(n.v, n.integer)) return false;
        continue;
      }
      if (n.kind == 2) {
        // A procedure is the operand of the if or ifelse that follows.
        const bool twoBodies = i + 2 < items.size() && nodes_[items[i + 1]].kind == 2 &&
                               nodes_[items[i + 2]].kind == 1 && nodes_[items[i + 2]].op == "ifelse";
        const bool oneBody = i + 1 < items.size() && nodes_[items[i + 1]].kind == 1 && nodes_[items[i + 1]].op == "if";
        Value c;
        // The condition was pushed before the bodies were met, so it is on top of the stack now.
        // It has to be a boolean: a number 1 fails the run.
        if ((!twoBodies && !oneBody) || !Pop(&c) || !c.boolean) return false;
        if (twoBodies) {
          if (!Exec(c.v != 0 ? items[i] : items[i + 1], depth + 1)) return false;
          // Moves to the ifelse itself; the loop's own increment then steps past it.
          i += 2;
        } else {
          if (c.v != 0 && !Exec(items[i], depth + 1)) return false;
          i += 1;
        }
        continue;
      }
      if (!Operator(n.op)) return false;
    }
    return true;
  }

  bool Operator(const std::string &op) {
    Value a, b;
    // The top of the stack is the second operand: for "7 2 sub", y takes 2 and x takes 7, which
    // gives 5.
    auto num2 = [&](Value *x, Value *y) { return Pop(y) && Pop(x) && !x->boolean && !y->boolean; };
    auto compare = [&](auto test) {
      if (!Pop(&b) || !Pop(&a) || a.boolean != b.boolean) return false;
      return Push(test(a.v, b.v) ? 1 : 0, false, true);
    };
    if (op == "add" || op == "sub" || op == "mul") {
      if (!num2(&a, &b)) return false;
      const double r = op == "add" ? a.v + b.v : op == "sub" ? a.v - b.v : a.v * b.v;
      // The result stays an integer only when both operands were and it still fits: 2000000000
      // added to itself becomes the real 4000000000.
      return Push(r, a.integer && b.integer && std::fabs(r) < 2147483648.0);
    }
    // The result is a real even when whole: "6 2 div" gives 3, but idiv or index will not take it
    // without cvi.
    if (op == "div") return num2(&a, &b) && b.v != 0 && Push(a.v / b.v);
    if (op == "idiv" || op == "mod") {
      if (!num2(&a, &b) || !Whole(a) || !Whole(b) || b.v == 0) return false;
      // Both cut toward zero: "-7 2 idiv" gives -3, and mod gives -1, with the sign of the first
      // operand.
      const long long x = (long long)a.v, y = (long long)b.v;
      return Push(op == "idiv" ? (double)(x / y) : (double)(x % y), true);
    }
    if (op == "abs" || op == "neg") {
      if (!Pop(&a) || a.boolean) return false;
      return Push(op == "abs" ? std::fabs(a.v) : -a.v, a.integer);
    }
    if (op == "ceiling") return Pop(&a) && !a.boolean && Push(std::ceil(a.v), a.integer);
    if (op == "floor") return Pop(&a) && !a.boolean && Push(std::floor(a.v), a.integer);
    // Halves go up, for negative values too: 2.5 gives 3 and -2.5 gives -2.
    if (op == "round") return Pop(&a) && !a.boolean && Push(std::floor(a.v + 0.5), a.integer);
    if (op == "truncate") return Pop(&a) && !a.boolean && Push(std::trunc(a.v), a.integer);
    if (op == "cvi") return Pop(&a) && !a.boolean && std::fabs(a.v) < 2147483648.0 && Push(std::trunc(a.v), true);
    if (op == "cvr") return Pop(&a) && !a.boolean && Push(a.v);
    if (op == "sqrt") return Pop(&a) && !a.boolean && a.v >= 0 && Push(std::sqrt(a.v));
    if (op == "sin" || op == "cos") {
      if (!Pop(&a) || a.boolean) return false;
      const double r = a.v * std::numbers::pi / 180;
      return Push(op == "sin" ? std::sin(r) : std::cos(r));
    }
    if (op == "atan") {
      if (!num2(&a, &b) || (a.v == 0 && b.v == 0)) return false;
      // atan2 gives -180 to 180 degrees here, and negative angles are moved up by 360: "-1 0 atan"
      // comes out as -90 and becomes 270.
      double d = std::atan2(a.v, b.v) * 180 / std::numbers::pi;
      if (d < 0) d += 360;
      return Push(d);
    }
    if (op == "exp") return num2(&a, &b) && Push(std::pow(a.v, b.v));
    if (op == "ln" || op == "log") {
      if (!Pop(&a) || a.boolean || a.v <= 0) return false;
      return Push(op == "ln" ? std::log(a.v) : std::log10(a.v));
    }
    if (op == "true" || op == "false") return Push(op == "true" ? 1 : 0, false, true);
    if (op == "not") {
      if (!Pop(&a)) return false;
      if (a.boolean) return Push(a.v != 0 ? 0 : 1, false, true);
      return Whole(a) && Push((double)~(long long)a.v, true);
    }
    if (op == "and" || op == "or" || op == "xor") {
      if (!Pop(&b) || !Pop(&a) || a.boolean != b.boolean) return false;
      if (!a.boolean && (!Whole(a) || !Whole(b))) return false;
      const long long x = (long long)a.v, y = (long long)b.v;
      // Booleans are held as 0 or 1, so the same bit operations serve both kinds; a mixed pair was
      // refused above.
      const long long r = op == "and" ? (x & y) : op == "or" ? (x | y) : (x ^ y);
      return Push((double)r, !a.boolean, a.boolean);
    }
    if (op == "bitshift") {
      if (!num2(&a, &b) || !Whole(a) || !Whole(b) || std::fabs(b.v) > 31) return false;
      // The shift works on 32 unsigned bits, so a right shift brings in zeros: -4 shifted by -1
      // gives 2147483646, not -2. A positive count shifts left: "5 2 bitshift" gives 20.
      const uint32_t x = (uint32_t)(int32_t)a.v;
      const int n = (int)b.v;
      return Push((double)(int32_t)(n >= 0 ? x << n : x >> -n), true);
    }
    if (op == "eq") return compare([](double x, double y) { return x == y; });
    if (op == "ne") return compare([](double x, double y) { return x != y; });
    if (op == "ge") return compare([](double x, double y) { return x >= y; });
    if (op == "gt") return compare([](double x, double y) { return x > y; });
    if (op == "le") return compare([](double x, double y) { return x <= y; });
    if (op == "lt") return compare([](double x, double y) { return x < y; });
    if (op == "pop") return Pop(&a);
    if (op == "dup") return !stack_.empty() && stack_.size() < kMaxStack && (stack_.push_back(stack_.back()), true);
    if (op == "exch") {
      if (stack_.size() < 2) return false;
      std::swap(stack_[stack_.size() - 1], stack_[stack_.size() - 2]);
      return true;
    }
    if (op == "index") {
      // Counts from the top once the operand is gone: with 10 20 30 on the stack, "1 index" reads
      // slot 3 - 1 - 1 = 1 and pushes 20.
      if (!Pop(&a) || !Whole(a) || a.v < 0 || a.v >= (double)stack_.size() || stack_.size() >= kMaxStack) return false;
      stack_.push_back(stack_[stack_.size() - 1 - (size_t)a.v]);
      return true;
    }
    if (op == "copy") {
      if (!Pop(&a) || !Whole(a) || a.v < 0 || a.v > (double)stack_.size() || stack_.size() + (size_t)a.v > kMaxStack)
        return false;
      const size_t n = (size_t)a.v, from = stack_.size() - n;
      for (size_t k = 0; k < n; ++k) stack_.push_back(stack_[from + k]);
      return true;
    }
    if (op == "roll") {
      if (!Pop(&b) || !Pop(&a) || !Whole(a) || !Whole(b) || a.v < 0 || a.v > (double)stack_.size()) return false;
      const long long n = (long long)a.v;
      if (n == 0) return true;
      // Brings j into 0 to n - 1, so a negative j rolls the other way: -1 with n = 3 becomes 2.
      long long j = (long long)b.v % n;
      if (j < 0) j += n;
      // With a b c on the stack, "3 1 roll" makes c the first of the three and leaves c a b.
      std::rotate(stack_.end() - n, stack_.end() - j, stack_.end());
      return true;
    }
    // Also reached by an if or ifelse that has no procedure before it.
    return false;
  }

  std::vector<Node> nodes_;
  std::vector<Value> stack_;
  int root_ = -1;
};

// The samples of a calculator function of inputs inputs: 256 (one input)
// or 33 by 33 (two) over its domain, 8 bits an output over its range;
// empty when the program fails at any of them.
std::string CalculatorSamples(LymObj f, int inputs) {
  Calculator calc;
  if (!calc.Parse(CalculatorText(f))) return "";
  const LymObj domain = Get(f, QSAtom_Domain), range = Get(f, QSAtom_Range);
  const int outputs = LymArrayGetLength(range) / 2;
  // Even two inputs with eight outputs stay within one string: 33 * 33 * 8 = 8712 bytes.
  const int size = inputs == 1 ? 256 : 33;
  std::string samples;
  // The caller must have checked that Domain has two numbers for each input and Range one to eight
  // pairs, as FunctionOK does: out has room for eight values.
  double in[2], out[8];
  for (int j = 0; j < (inputs == 2 ? size : 1); ++j)
    for (int i = 0; i < size; ++i) {
      // The first input varies fastest.
      for (int k = 0; k < inputs; ++k) {
        const double d0 = NumberOf(LymArrayGetElem(domain, 2 * k)), d1 = NumberOf(LymArrayGetElem(domain, 2 * k + 1));
        // Dividing by size - 1 puts the first and last samples on the ends of the domain: for 0 to
        // 1 and 256 samples, i = 255 gives 1.
        in[k] = d0 + (d1 - d0) * (k == 0 ? i : j) / (size - 1);
      }
      if (!calc.Run(in, inputs, out, outputs)) return "";
      for (int k = 0; k < outputs; ++k) {
        const double r0 = NumberOf(LymArrayGetElem(range, 2 * k)), r1 = NumberOf(LymArrayGetElem(range, 2 * k + 1));
        // A range of a single value would divide by zero, so such an output is stored as 0.
        const double t = r1 == r0 ? 0 : (out[k] - r0) / (r1 - r0);
        // Outputs outside the range are clamped to its ends. An output of 0.5 in the range 0 to 1
        // becomes lround(127.5) = 128.
        samples += static_cast<char>(std::lround(std::clamp(t, 0.0, 1.0) * 255));
      }
    }
  return samples;
}

// Checks a shading, then writes it. ShadingOK must run first and succeed: it also loads the mesh
// data that Shading writes, and Shading does not repeat its checks. Each shading needs its own
// object, since the function count and the mesh data stay in it.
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
        // The k parts have k - 1 bounds between them and one Encode pair each: 3 parts need 2
        // bounds and 6 Encode numbers.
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
        // Range, optional for other types, is required here because the samples are scaled by it.
        // The program is already run over the whole grid at this point, so a failure at any sample
        // refuses the shading before its output begins.
        const QSInt32 n = Numbers(range, -1) ? LymArrayGetLength(range) / 2 : 0;
        return t == LymTypeStream && n >= 1 && n <= 8 && (inputs == 1 || inputs == 2) &&
               !CalculatorSamples(f, inputs).empty();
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
    // Samples are packed without gaps across the whole table: 3 outputs of 8 bits with a Size of
    // 256 make 6144 bits, which is 768 bytes.
    uint64_t total = (uint64_t)(LymArrayGetLength(range) / 2) * (uint64_t)bits;
    for (QSInt32 i = 0; i < inputs; ++i) {
      const LymObj v = LymArrayGetElem(size, i);
      if (LymObjGetType(v) != LymTypeInteger || LymIntegerGetValue(v) < 1) return 0;
      total *= (uint64_t)LymIntegerGetValue(v);
      // Tested after each factor, so the product cannot overflow 64 bits: it is at most 524280
      // before it is multiplied by a size below 2^31.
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
    // Types 1 to 3 compute their colours through a function over a continuous range, which does
    // not suit indexes into a colour table. The mesh types may still use an Indexed space.
    if (family == QSAtom_Indexed && type < 4) return false;
    const LymObj fn = Get(sh, QSAtom_Function);
    const bool hasFunction = LymObjGetType(fn) != LymTypeNull;
    switch (type) {
      case 1:
        // An absent function fails here, since FunctionOK refuses a null. The mesh types below
        // accept that, as their data can carry the colours.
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
    // The stream is decoded once; a failed read is remembered too, as an empty mesh_, which
    // ShadingOK then refuses.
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
      // The interpreter ignores line breaks inside a hex string; they keep the output lines to 64
      // digits.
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
      // Sampled here: the program runs in the writer, and what goes out is
      // the samples it gives.
      const std::string samples = CalculatorSamples(f, inputs);
      Text("<< /FunctionType 0 ");
      Entry(f, "Domain");
      Entry(f, "Range");
      Text("/Decode ");
      // A Decode equal to Range undoes the scaling of CalculatorSamples: byte 0 gives the lower
      // end and 255 the upper.
      Array(Get(f, QSAtom_Range));
      // These sizes must match the grid that CalculatorSamples fills.
      QSStreamPrintf(s_, "/Size [%s] /BitsPerSample 8 /DataSource ", inputs == 1 ? "256" : "33 33");
      Hex(reinterpret_cast<const unsigned char *>(samples.data()), samples.size());
      Text(">> ");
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
        // Stops once enough has arrived; what the last read brings beyond that is cut off by the
        // resize. A read error other than lack of memory keeps the data so far, and zeros fill the
        // rest.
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
      // The parts go out as one bracketed array through the array branch above, each written in
      // full even when two entries are the same object.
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
    // An optional entry of the wrong shape is left out instead of spoiling the shading, and the
    // interpreter falls back on its default.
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
      // Only type 1 takes two inputs, the coordinates of a point; the others take one parameter.
      Function(fn, type == 1 ? 2 : 1);
    }
    Text(">> ");
  }

 private:
  PSResContext *ctx_;
  QSStream s_;
  std::string mesh_;
  bool meshRead_ = false;
  // Running total over the checks of one writer; it is not reset.
  int functions_ = 0;
};

}  // namespace

void psw::WriteShading(LymObj shading, PSResContext *ctx) {
  ShadingWriter w(ctx);
  // The check comes before the opening brace, so a refused shading leaves no half-written
  // dictionary. It still yields one procedure, so whatever follows finds its operand.
  if (!w.ShadingOK(shading)) {
    Warn(ctx->collector, PDErrContentBadPattern, "sh");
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
    Warn(ctx->collector, PDErrContentBadPattern, "shading pattern");
    // Keeps the shape of the normal path, a procedure and then a matrix, so makeShPat finds both
    // operands.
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
    // Without six numbers the language's own matrix operator supplies the identity.
    QSStreamWriteCString(s, "matrix ");
  }
  QSStreamWriteCString(s, "makeShPat ");
}
