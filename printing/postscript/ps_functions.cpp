// Function values: names, procedures, exponential functions and sampled
// functions with the procedure that looks their samples up.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lym_write.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filters.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"
#include "resource_cache_priv.h"

using namespace psw;

namespace {

// Turns PDF functions into PostScript text that leaves a procedure on the operand stack.
// PSDefineFunction picks the form: a named function becomes a lookup or an empty procedure, a
// stored procedure its own text, a type 2 function a short formula, and a sampled one a string of
// sample data followed by a lookup procedure. In that last form the data section has to come
// first, because the code from PSWriteSampledFunctionProc takes the filled string off the stack.
// Data is hex for level 1 and ASCII85 otherwise, which includes a context without options.
bool Level1(const PSResContext *ctx) { return ctx->options && ctx->options->psLevel == 1; }

// Names of the generated procedure, by input.
const char *const kInput[2] = {"_x", "_y"};
// Inputs after mapping from Domain to Encode, that is, as fractional positions in the sample grid.
const char *const kEncoded[2] = {"_i", "_j"};
// Grid positions on either side of the encoded input; they are equal when it falls exactly on a
// sample.
const char *const kLower[2] = {"xmin", "ymin"};
const char *const kUpper[2] = {"xmax", "ymax"};
// Grid position chosen for each input, stored by the nested procedures and read by the index code.
const char *const kParam[2] = {"px", "py"};
// One more than the inputs: the procedure after the last input's fetches the samples, so one input
// uses f1 and f2, two use f1 to f3.
const char *const kProc[3] = {"f1", "f2", "f3"};

std::string Num(double v) {
  char buffer[64];
  PSFormatNumber(v, buffer);
  return buffer;
}

// Copies exactly size bytes of the stream's decoded data into the encoder
// of the level over sink, zeros after a short read.
void CopySized(LymObj stream, bool level1, QSStream sink, QSUns32 size) {
  QSStream data = LymStreamOpenData(stream, 2);
  QSStream enc = nullptr;
  // An error is held until both streams are closed and is raised again at the end.
  const QSErrorCode err = QSTry([&] {
    // readhexstring stops when its string is full, so the hex form needs no end mark.
    enc = level1 ? FilterHexEncodeOpenNoEOD(sink) : FilterASCII85EncodeOpen(sink);
    char buffer[1024];
    QSUns32 left = size;
    while (left > 0) {
      const QSInt32 want = left < sizeof buffer ? (QSInt32)left : (QSInt32)sizeof buffer;
      const QSInt32 got = QSStreamRead(buffer, 1, want, data);
      if (got <= 0) break;
      QSStreamWriteBytes(enc, buffer, got);
      left -= (QSUns32)got;
    }
    std::memset(buffer, 0, sizeof buffer);
    while (left > 0) {
      const QSInt32 n = left < sizeof buffer ? (QSInt32)left : (QSInt32)sizeof buffer;
      QSStreamWriteBytes(enc, buffer, n);
      left -= (QSUns32)n;
    }
  });
  // Closing the encoder pushes out what it still holds; sink stays open, since the callers go on
  // writing to it.
  if (enc) QSStreamCloseChain(enc, sink);
  QSStreamClose(data);
  QSRaiseIfError(err);
}

// Writes C0 + x^N * (C1 - C0) for each output. x^N is computed once and kept on top by "exch"
// while the results collect beneath it; the last "pop" drops it. With C0 = 0.25 and C1 = 1 an
// output becomes "dup 0.750000 mul 0.250000 add exch".
void WriteExponential(const PDFunctionRecord *f, QSStream s) {
  const double d0 = f->domain[0], d1 = f->domain[1];
  QSStreamPrintf(s, "{%s %s 3 -1 roll limit %s exp\n\t", Num(d0).c_str(), Num(d1).c_str(), Num(f->exponent).c_str());
  for (QSInt32 j = 0; j < f->n; ++j)
    QSStreamPrintf(s, "dup %s mul %s add exch ", Num((double)f->c1[j] - f->c0[j]).c_str(), Num(f->c0[j]).c_str());
  QSStreamPrintf(s, "pop}\n");
}

}  // namespace

// The buffer must hold at least 40 bytes. Whole values below 2^31 in magnitude are written as
// integers, others with six decimals: 3.0 gives "3", 0.5 gives "0.500000". Infinities and NaN
// become 0, as their printed names would not scan as numbers.
extern "C" void PSFormatNumber(double value, char *buffer) {
  if (!std::isfinite(value)) value = 0;
  if (value == std::floor(value) && std::fabs(value) < 2147483648.0)
    std::snprintf(buffer, 40, "%ld", (long)value);
  else
    std::snprintf(buffer, 40, "%lf", value);
  buffer[39] = 0;
}

// Writes code that replaces the number on top of the stack by its linear image from x0..x1 to
// y0..y1. Inputs at or beyond an end give that end's y value, so the result is clamped as well.
extern "C" void PSWriteInterpolation(QSStream s, double x0, double x1, double y0, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  QSStreamPrintf(s, "\n\tdup %s ge {pop %s}\n\t\t{dup %s le {pop %s}\n\t\t\t{", Num(x1).c_str(), Num(y1).c_str(),
                 Num(x0).c_str(), Num(y0).c_str());
  if (x0 > 0) QSStreamPrintf(s, "%s sub ", Num(x0).c_str());
  if (x0 < 0) QSStreamPrintf(s, "%s add ", Num(-x0).c_str());
  // Equal ends leave nothing between them: the two tests above answer.
  if (dx != 0 && dy != dx) {
    // The scale takes the shortest exact form: 0..1 to 0..255 gives "255 mul", 0..255 to 0..1
    // gives "255 div", and 0..2 to 0..3 gives "3 2 div mul". A flat range has q = 0 and ends in
    // the first branch, so dy is not zero in the division below.
    const double q = dy / dx;
    if (q == std::floor(q)) {
      QSStreamPrintf(s, "%s mul ", Num(q).c_str());
    } else {
      const double r = dx / dy;
      if (r == std::floor(r))
        QSStreamPrintf(s, "%s div ", Num(r).c_str());
      else
        QSStreamPrintf(s, "%s %s div mul ", Num(dy).c_str(), Num(dx).c_str());
    }
  }
  if (y0 > 0) QSStreamPrintf(s, "%s add ", Num(y0).c_str());
  if (y0 < 0) QSStreamPrintf(s, "%s sub ", Num(-y0).c_str());
  QSStreamPrintf(s, "\n\t\t\t} ifelse\n\t\t} ifelse\n\t");
}

// Writes code for the sample number, with the first input varying fastest. The recursion emits the
// later inputs first, then multiplies by this size and adds this position. Sizes 4 and 3 give "0 2
// py limit 4 mul 0 3 px limit add", so px = 1, py = 2 is sample 9.
extern "C" void PSWriteSampleIndex(QSStream s, const QSInt32 *sizes, const char *const *names, QSInt32 count) {
  if (count <= 0) {
    QSStreamWriteCString(s, "0 ");
  } else if (count == 1) {
    QSStreamPrintf(s, "0 %d %s limit ", sizes[0] - 1, names[0]);
  } else {
    PSWriteSampleIndex(s, sizes + 1, names + 1, count - 1);
    QSStreamPrintf(s, "%d mul 0 %d %s limit add ", sizes[0], sizes[0] - 1, names[0]);
  }
}

extern "C" void PSWriteSampledFunctionProc(QSStream s, const PDFunctionRecord *f, QSBool spot) {
  const QSInt32 m = f->m, n = f->n, b = f->bitsPerSample;
  // The name tables cover two inputs.
  if (m < 1 || m > 2 || n < 1 || !f->domain || !f->encode || !f->decode || !f->size)
    QSRaiseNoReturn(PDErrContentBadFunction);
  // The sample string must already be on the stack; it is stored under Sample, and //Sample then
  // places it directly in the procedure body when that is scanned.
  QSStreamPrintf(s, "%d dict begin\n/local-dict currentdict def\n/Sample exch def\n{\t//local-dict begin\n\t",
                 (m + 2) * 5);
  // The last input is on top of the stack, so the names are bound in reverse.
  for (QSInt32 k = m - 1; k >= 0; --k) {
    // A spot function's first input is raised by 1/2^(b+1), which is 1/512 for 8 bits, and capped
    // at 1.
    if (spot && k == 0) QSStreamPrintf(s, "1 %s div add dup 1 gt {pop 1} if ", Num(std::ldexp(1.0, b + 1)).c_str());
    QSStreamPrintf(s, "/%s exch def\n\t", kInput[k]);
  }
  for (QSInt32 k = 0; k < m; ++k) {
    QSStreamPrintf(s, "/%s %s ", kEncoded[k], kInput[k]);
    PSWriteInterpolation(s, f->domain[2 * k], f->domain[2 * k + 1], f->encode[2 * k], f->encode[2 * k + 1]);
    QSStreamPrintf(s, "def\n\t");
  }
  for (QSInt32 k = 0; k < m; ++k)
    QSStreamPrintf(s, "/%s %s cvi def\n\t/%s %s ceiling cvi def\n\t", kLower[k], kEncoded[k], kUpper[k], kEncoded[k]);
  for (QSInt32 k = 0; k < m; ++k) {
    // The doubled braces make ifelse push a procedure instead of running it, and def binds that
    // one. An input that sits exactly on a sample thus gets the short form, with a single fetch
    // and no blending.
    QSStreamPrintf(s, "/%s\n\t%s %s eq\n\t\t{{", kProc[k], kLower[k], kUpper[k]);
    if (k > 0) QSStreamPrintf(s, "/%s exch def ", kParam[k - 1]);
    QSStreamPrintf(s, "%s %s}}\n\t\t{{", kLower[k], kProc[k + 1]);
    if (k > 0) QSStreamPrintf(s, "/%s exch def ", kParam[k - 1]);
    // The two sample arrays lie below the loop index: "3 index" reaches the
    // lower one, and after the first get only "2 index" reaches the upper
    // one. With "3 index" twice both values would come from the lower
    // array and the function would never interpolate.
    QSStreamPrintf(s,
                   "\n\t\t[ %s %s %s %s\n\t\t0 1 %d { dup 3 index exch get exch 2 index exch get\n\t\t\t%s %s %s 5 3 "
                   "roll int\n\t\t3 1 roll } for pop pop ]\n\t\t}} ifelse\n\tdef\n\t",
                   kLower[k], kProc[k + 1], kUpper[k], kProc[k + 1], n - 1, kEncoded[k], kLower[k], kUpper[k]);
  }
  QSStreamPrintf(s, "/%s\n\t{/%s exch def [\n\t ", kProc[m], kParam[m - 1]);
  PSWriteSampleIndex(s, f->size, kParam, m);
  // From here on the stack holds a bit offset: sample number times the bits of all n components.
  QSStreamPrintf(s, "%d mul ", b * n);
  if (n > 1) QSStreamPrintf(s, "%d {dup\n\t", n);
  switch (b) {
    case 1:
    case 2:
    case 4:
      // Splits the offset into byte and bit, then shifts the sample down and masks it. For b = 2
      // at bit 4 the shift is 4 - 6 = -2, followed by "3 and".
      QSStreamPrintf(s, "dup 7 and exch -3 bitshift\n\t");
      QSStreamPrintf(s, "//%s exch get exch %d sub bitshift %d and ", "Sample", 8 - b, (1 << b) - 1);
      break;
    case 8: QSStreamPrintf(s, "-3 bitshift //%s exch get ", "Sample"); break;
    case 12:
      // A 12-bit sample starts at bit 0 or bit 4 and spans two bytes. At bit 0 it is the first
      // byte and the high half of the second; at bit 4 it is the low half of the first and the
      // whole second.
      QSStreamPrintf(s, "dup 7 and /bit-offset exch def -3 bitshift /byte-offset exch def\n\t");
      QSStreamPrintf(s, "//%s byte-offset get //%s byte-offset 1 add get\n\t", "Sample", "Sample");
      QSStreamPrintf(
          s, "bit-offset 0 eq\n\t\t{-4 bitshift exch 4 bitshift or}\n\t\t{exch 15 and 8 bitshift or} ifelse\n\t");
      break;
    case 16:
    case 24:
    case 32:
      QSStreamPrintf(s, "-3 bitshift /byte-offset exch def\n\t");
      // Gathers the bytes high-order first, shifting the partial value by 8 before each new one.
      QSStreamPrintf(s, "0 0 1 %d {byte-offset add //%s exch get exch 8 bitshift or} for\n\t", b / 8 - 1, "Sample");
      break;
    default: break;
  }
  if (n > 1) QSStreamPrintf(s, "exch %d add} repeat pop\n\t", b);
  QSStreamPrintf(s, " ] } def\n\t");
  const std::string steps = Num(std::ldexp(1.0, b));
  QSStreamPrintf(s, "/rnd { %s mul 0.5 add floor %s div } def\n\t", steps.c_str(), steps.c_str());
  QSStreamPrintf(s, "%s aload pop ", kProc[0]);
  // The last component is on top, so decoding runs backwards. Each "n 1 roll" moves a finished
  // value to the bottom, and after n rounds the components are back in order.
  for (QSInt32 j = n - 1; j >= 0; --j) {
    PSWriteInterpolation(s, 0, std::ldexp(1.0, b) - 1, f->decode[2 * j], f->decode[2 * j + 1]);
    QSStreamPrintf(s, "rnd\n\t");
    if (n > 1) QSStreamPrintf(s, "%d 1 roll\n\t", n);
  }
  QSStreamPrintf(s, "end\n} bind end\n");
}

// Writes op, the encoded data and the enclosing data comments. The header needs the byte count in
// advance, so the same output first goes to a counting stream; both passes must write identical
// bytes from op to the final newline. A failure while counting leaves the output untouched.
extern "C" void PSWriteSizedDataSection(LymObj stream, const char *op, QSUns32 size, PSResContext *ctx) {
  const bool level1 = Level1(ctx);
  QSStream count = QSCountStreamOpen();
  QSInt32 length = 0;
  const QSErrorCode err = QSTry([&] {
    QSStreamPrintf(count, "%s\n", op);
    CopySized(stream, level1, count, size);
    QSStreamPrintf(count, "\n");
    QSStreamFlush(count);
    length = QSStreamTell(count);
  });
  QSStreamClose(count);
  QSRaiseIfError(err);
  QSStreamPrintf(ctx->stream, "\n%%%%BeginData: %d %s Bytes\n%s\n", length, level1 ? "Hex" : "ASCII", op);
  CopySized(stream, level1, ctx->stream, size);
  QSStreamPrintf(ctx->stream, "\n");
  QSStreamPrintf(ctx->stream, "%%%%EndData\n");
}

extern "C" void PSDefineFunction(QSAtom role, LymObj function, PSResContext *ctx) {
  PDResHold<PDFunctionRecord> f{
      PDResCacheAcquire(QSAtom_Function, function, static_cast<PDContentMachine>(ctx->machine))};
  if (!f) QSRaiseNoReturn(PDErrContentBadFunction);
  QSStream s = ctx->stream;
  if (f->name) {
    if (f->name == QSAtom_Identity) {
      QSStreamWriteCString(s, "{}");
    } else {
      QSStreamWritePSName(s, f->name, 0, 1);
      QSStreamPrintf(s, "/%a findRes ", (int)QSAtom_Function);
    }
    return;
  }
  if (f->hasProc) {
    // The procedure's text made executable.
    LymObjWrite(Get(function, QSAtom_Proc), s, !Level1(ctx), 0);
    QSStreamPrintf(s, " cvx\n");
    return;
  }
  if (f->functionType == 2) {
    if (!f->domain || !f->c0 || !f->c1) QSRaiseNoReturn(PDErrContentBadFunction);
    WriteExponential(f.operator->(), s);
    return;
  }
  // Checked before anything is written: more than two inputs have no names.
  if (!f->sampled || f->m < 1 || f->m > 2 || f->n < 1 || !f->domain || !f->size || !f->encode || !f->decode)
    QSRaiseNoReturn(PDErrContentBadFunction);
  // Builds "currentfile ... N string readstring", with the samples right after the operator's
  // line. The operator leaves the string and a boolean; the "pop" below removes the boolean.
  QSStreamWriteCString(s, "currentfile ");
  if (!Level1(ctx)) QSStreamPrintf(s, "/%a filter ", (int)QSAtom_ASCII85Decode);
  QSStreamPrintf(s, "%d string", (QSInt32)f->sampleBytes);
  PSWriteSizedDataSection(function, Level1(ctx) ? "readhexstring" : "readstring", f->sampleBytes, ctx);
  QSStreamPrintf(s, "pop\n");
  PSWriteSampledFunctionProc(s, f.operator->(), role == QSAtom_SpotFunction);
}

extern "C" void PSWriteFunctionRef(LymObj function, QSAtom role, PSResContext *ctx) {
  // A direct function dictionary has no name to be found by: written in place.
  if (LymObjGetType(function) == LymTypeDict && !LymObjIsIndirect(function))
    PSDefineFunction(role, function, ctx);
  else
    PSWriteResourceRef(function, QSAtom_Function, ctx);
}
