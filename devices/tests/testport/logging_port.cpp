/*
 * Turns calls on a port into text lines, so a test can compare what a caller drew with an expected
 * transcript. The operation table sends drawing calls to small functions that format their
 * arguments and append one line to a vector owned by the port. Values print in short form, and
 * detail mode adds hashes of bulk data such as samples, palettes and recorded lists. The port can
 * also pose as a rendering port: it then keeps a matrix stack that GSave, GRestore and
 * ConcatMatrix maintain and that matrix queries read. Posing must be set up before such a query,
 * since the query reads the top of the stack unconditionally.
 */
#include "logging_port.h"

#include "gport_record.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// One level of the matrix stack. Both forms hold the same matrix and are updated together; form
// only selects which one a query reports.
struct Posing {
  int form;  // 1 16.16, 2 float
  GPortMatrix fx;
  GPortFloatMatrix fl;
};

// The base must stay the first member, because self() casts a GPort pointer straight to a LogPort.
// The block comes raw from the port's allocator and no constructor runs, so the vectors are held
// by pointer and the fields are set one by one in LoggingPortCreate.
struct LogPort {
  GPort base;
  std::vector<std::string> *lines;
  bool error;
  bool resume;
  bool detail;
  std::vector<Posing> *posing;  // while posing as a rendering port: the matrix stack
};

LogPort *self(GPort *p) { return reinterpret_cast<LogPort *>(p); }

std::string num(QSFixed v) {
  char buf[32];
  QSFixedToDecimal(v, buf, sizeof buf, 4);
  return buf;
}

std::string pt(const GPortPoint *p) { return p ? num(p->x) + " " + num(p->y) : "null"; }

// A nonzero form means six floats, zero means six 16.16 values. The "f" prefix keeps the two apart
// in a transcript: a float identity prints as f[1 0 0 1 0 0].
std::string matrix(const void *m, QSInt32 form) {
  if (m == nullptr) return "null";
  std::string s = form ? "f[" : "[";
  for (int i = 0; i < 6; ++i) {
    if (i) s += " ";
    if (form) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(static_cast<const float *>(m)[i]));
      s += buf;
    } else {
      s += num(static_cast<const QSFixed *>(m)[i]);
    }
  }
  return s + "]";
}

// A known model prints just the components it uses, so gray shows one number and cmyk four. An
// unknown model, say 7, prints as "model7" with all four slots, since its component count can't be
// told. The colorant and tint appear only when the name is neither null nor empty.
std::string color(const GPortColor *c) {
  if (c == nullptr) return "null";
  static const char *const models[] = {"gray", "rgb", "cmyk", "lab"};
  const int n[] = {1, 3, 4, 3};
  const bool known = c->model >= 0 && c->model <= 3;
  std::string s = known ? models[c->model] : "model" + std::to_string(c->model);
  for (int i = 0; i < (known ? n[c->model] : 4); ++i) s += " " + num(c->c[i]);
  if (c->calibrated) s += " cal";
  if (c->colorant && *c->colorant) s += std::string(" '") + c->colorant + "' tint " + num(c->tint);
  return s;
}

void log(GPort *p, std::string line) { self(p)->lines->push_back(std::move(line)); }

bool detailed(GPort *p) { return self(p)->detail; }

// 32-bit FNV-1a, printed as eight hex digits. Zero bytes at a non-null pointer give the starting
// value 811c9dc5, while a null pointer gives "null", so absent and empty data differ in a
// transcript. Changing the constants would change the hashes in expected transcripts.
std::string hash(const void *data, size_t n) {
  if (data == nullptr) return "null";
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t *>(data)[i]) * 16777619u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

// Both vectors come from new and not from the port's allocator, so they are deleted here, while
// the port's fields can still be read, before the base takes over.
GPort *opDestroy(GPort *p, QSInt32 flags) {
  delete self(p)->lines;
  self(p)->lines = nullptr;
  delete self(p)->posing;
  self(p)->posing = nullptr;
  return GPortBaseDestroy(p, flags);
}
void opNewPath(GPort *p) { log(p, "NewPath"); }
void opMoveTo(GPort *p, const GPortPoint *a) { log(p, "MoveTo " + pt(a)); }
void opMoveToRelative(GPort *p, const GPortPoint *a) { log(p, "MoveToRelative " + pt(a)); }
void opLineTo(GPort *p, const GPortPoint *a) { log(p, "LineTo " + pt(a)); }
void opCurveTo(GPort *p, const GPortPoint *a, const GPortPoint *b, const GPortPoint *c) {
  log(p, "CurveTo " + pt(a) + " " + pt(b) + " " + pt(c));
}
void opCurveToV(GPort *p, const GPortPoint *b, const GPortPoint *c) { log(p, "CurveToV " + pt(b) + " " + pt(c)); }
void opClosePath(GPort *p) { log(p, "ClosePath"); }
void opClip(GPort *p) { log(p, "Clip"); }
void opEOClip(GPort *p) { log(p, "EOClip"); }
void opClipStroke(GPort *p) { log(p, "ClipStroke"); }
void opGSave(GPort *p) {
  log(p, "GSave");
  // Duplicates the top matrix, so later concatenations change the copy and GRestore brings the old
  // one back. Without posing there is no stack and the call is only logged.
  if (self(p)->posing) self(p)->posing->push_back(self(p)->posing->back());
}
void opGRestore(GPort *p) {
  log(p, "GRestore");
  // The bottom entry is never popped, however many restores arrive, because ConcatMatrix, GSave
  // and the matrix query all call back() and need at least one entry.
  if (self(p)->posing && self(p)->posing->size() > 1) self(p)->posing->pop_back();
}
// Logs the matrix, then, while posing, multiplies it into the top of the stack. The work is done
// in doubles from whichever form is current, and both forms are written back. The form itself
// doesn't change: a float matrix concatenated onto a 16.16 one is still reported as 16.16. A null
// matrix is logged and leaves the stack alone.
void opConcatMatrix(GPort *p, const void *m, QSInt32 form) {
  log(p, "ConcatMatrix " + matrix(m, form));
  if (!self(p)->posing || m == nullptr) return;
  Posing &cur = self(p)->posing->back();
  double a[6], b[6];
  float curFl[6];
  QSFixed curFx[6];
  std::memcpy(curFl, &cur.fl, sizeof curFl);
  std::memcpy(curFx, &cur.fx, sizeof curFx);
  for (int i = 0; i < 6; ++i) {
    a[i] = form ? static_cast<const float *>(m)[i] : static_cast<const QSFixed *>(m)[i] / 65536.0;
    b[i] = cur.form == 2 ? curFl[i] : curFx[i] / 65536.0;
  }
  // The given matrix first, then the current one.
  const double r[6] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
                       a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  for (int i = 0; i < 6; ++i) curFl[i] = static_cast<float>(r[i]), curFx[i] = QSDoubleToFixed(r[i]);
  std::memcpy(&cur.fl, curFl, sizeof curFl);
  std::memcpy(&cur.fx, curFx, sizeof curFx);
}
void opTranslate(GPort *p, QSFixed x, QSFixed y) { log(p, "Translate " + num(x) + " " + num(y)); }
void opScale(GPort *p, QSFixed x, QSFixed y) { log(p, "Scale " + num(x) + " " + num(y)); }
void opSetLineWidth(GPort *p, QSFixed w) { log(p, "SetLineWidth " + num(w)); }
void opSetDash(GPort *p, QSFixed phase, QSInt32 count, const QSFixed *a) {
  std::string s = "SetDash " + num(phase) + " [";
  // A null array prints as empty brackets whatever the count says.
  for (QSInt32 i = 0; a && i < count; ++i) s += (i ? " " : "") + num(a[i]);
  log(p, s + "]");
}
void opSetLineCap(GPort *p, QSInt32 v) { log(p, "SetLineCap " + std::to_string(v)); }
void opSetLineJoin(GPort *p, QSInt32 v) { log(p, "SetLineJoin " + std::to_string(v)); }
void opSetMiterLimit(GPort *p, QSFixed v) { log(p, "SetMiterLimit " + num(v)); }
void opSetStrokeAdjust(GPort *p, QSInt32 v) { log(p, "SetStrokeAdjust " + std::to_string(v)); }
void opSetColor(GPort *p, const GPortColor *c) { log(p, "SetColor " + color(c)); }
void opSetColorFull(GPort *p, const GPortColorFull *c) {
  log(p, "SetColorFull " + (c ? color(&c->color) + " extra " + std::to_string(c->extra) : std::string("null")));
}
void opSetColorExtra(GPort *p, const QSInt32 *e) { log(p, "SetColorExtra " + (e ? std::to_string(*e) : "null")); }
void opSetGray(GPort *p, QSFixed g) { log(p, "SetGray " + num(g)); }
void opSetRGBColor(GPort *p, QSFixed r, QSFixed g, QSFixed b) {
  log(p, "SetRGBColor " + num(r) + " " + num(g) + " " + num(b));
}
void opSetCMYKColor(GPort *p, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
  log(p, "SetCMYKColor " + num(c) + " " + num(m) + " " + num(y) + " " + num(k));
}
void opSetCalGray(GPort *p, QSFixed g) { log(p, "SetCalGray " + num(g)); }
void opSetCalRGB(GPort *p, QSFixed r, QSFixed g, QSFixed b) {
  log(p, "SetCalRGB " + num(r) + " " + num(g) + " " + num(b));
}
void opSetCalCMYK(GPort *p, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
  log(p, "SetCalCMYK " + num(c) + " " + num(m) + " " + num(y) + " " + num(k));
}
void opSetLab(GPort *p, QSFixed l, QSFixed a, QSFixed b) { log(p, "SetLab " + num(l) + " " + num(a) + " " + num(b)); }
// Adds a hash of the whole record in detail mode, so differences in fields that the line doesn't
// print still show. Callers may pass sizeof *s with a null s, since sizeof doesn't evaluate its
// operand.
std::string spaceHash(GPort *p, const void *s, size_t n) { return detailed(p) && s ? " #" + hash(s, n) : ""; }
void opSetCalGraySpace(GPort *p, const GPortCalGray *s) {
  log(p, (s ? "SetCalGraySpace gamma " + num(s->gamma) : "SetCalGraySpace null") + spaceHash(p, s, sizeof *s));
}
void opSetCalRGBSpace(GPort *p, const GPortCalRGB *s) {
  log(p, (s ? "SetCalRGBSpace gamma " + num(s->gamma[0]) + " " + num(s->gamma[1]) + " " + num(s->gamma[2])
            : "SetCalRGBSpace null") +
             spaceHash(p, s, sizeof *s));
}
void opSetCalCMYKSpace(GPort *p, const GPortCalCMYK *s) {
  log(p, std::string(s ? "SetCalCMYKSpace" : "SetCalCMYKSpace null") + spaceHash(p, s, sizeof *s));
}
void opSetLabSpace(GPort *p, const GPortLabSpace *s) {
  log(p, (s ? "SetLabSpace a " + num(s->aMin) + " " + num(s->aMax) + " b " + num(s->bMin) + " " + num(s->bMax)
            : "SetLabSpace null") +
             spaceHash(p, s, sizeof *s));
}
void opSetOverprint(GPort *p, QSInt32 v) { log(p, "SetOverprint " + std::to_string(v)); }
void opSetColorProc(GPort *p, GPortPaintProcRec *proc, void *) { log(p, proc ? "SetColorProc" : "SetColorProc null"); }
void opSetPattern(GPort *p, void *cell, const void *m, QSInt32 form) {
  std::string s = std::string(cell ? "SetPattern " : "SetPattern null ") + matrix(m, form);
  GPort *c = static_cast<GPort *>(cell);
  // The cell arrives as an untyped pointer, so its kind is checked before the pattern cell
  // accessors are used on it.
  if (detailed(p) && cell != nullptr && GPortIsPatternCell(c)) {
    const QSFixed *b = GPortPatternCellGetBBox(c), *st = GPortPatternCellGetStep(c);
    const QSInt32 n = GPortPatternCellLength(c);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    GPortRecordSink *sink = GPortRecorderSink(c);
    QSInt32 at = 0, count = n;
    // Seeks to the start first, so that the hash covers the recorded list from its first byte
    // wherever the sink stood before.
    sink->proc(sink, GPortSinkSeek, nullptr, &at);
    if (n > 0) sink->proc(sink, GPortSinkRead, bytes.data(), &count);
    s += " bbox " + num(b[0]) + " " + num(b[1]) + " " + num(b[2]) + " " + num(b[3]) + " step " + num(st[0]) + " " +
         num(st[1]) + " flags " + std::to_string(GPortPatternCellGetFlags(c)) + " list " + std::to_string(n) + " #" +
         hash(bytes.data(), bytes.size());
  }
  log(p, s);
}
void opFill(GPort *p) { log(p, "Fill"); }
void opEOFill(GPort *p) { log(p, "EOFill"); }
void opStroke(GPort *p) { log(p, "Stroke"); }
void opDrawImage(GPort *p, const GPortImage *im, const void *m, QSInt32 flags) {
  if (im == nullptr) {
    log(p, "DrawImage null");
    return;
  }
  // The size is the difference of the bounds, so x0 = 2 and x1 = 10 print a width of 8. The float
  // flag also tells matrix() how to read m, which is why flags must match the matrix passed.
  std::string s = "DrawImage " + std::to_string(im->x1 - im->x0) + "x" + std::to_string(im->y1 - im->y0) + " bpp " +
                  std::to_string(im->bitsPerPixel) + " kind " + std::to_string(im->colorKind) + " flags " +
                  std::to_string(flags) + " " + matrix(m, flags & GPortImageFloatMatrix);
  if (im->paletteCount) s += " palette " + std::to_string(im->paletteCount);
  if (im->maskSamples) s += " softmask " + std::to_string(im->maskBits);
  if (detailed(p)) {
    // Widened to 64 bits before the subtraction and the later product with rowBytes, so large
    // images don't overflow. Three rows of 16 bytes hash 48 bytes; a row count or rowBytes of zero
    // or less hashes none.
    const int64_t rows = static_cast<int64_t>(im->y1) - im->y0;
    // Bytes of the decode array to hash, indexed by colorKind. Kinds from 4 up have no entry and
    // print "null".
    static const int decodeBytes[4] = {8, 24, 32, 24};
    s += " at " + std::to_string(im->x0) + " " + std::to_string(im->y0) + " rb " + std::to_string(im->rowBytes) +
         " format " + std::to_string(im->formatFlags) + " samples #" +
         hash(im->samples, rows > 0 && im->rowBytes > 0 ? static_cast<size_t>(rows * im->rowBytes) : 0) + " decode " +
         (im->decode && im->colorKind < 4 ? "#" + hash(im->decode, decodeBytes[im->colorKind]) : "null") +
         " palette #" + hash(im->palette, im->paletteCount > 0 ? 4 * static_cast<size_t>(im->paletteCount) : 0);
  }
  log(p, s);
}
void opFillMasks(GPort *p, void *chain, QSInt32 mode) {
  std::string s = "FillMasks " + std::to_string(mode);
  if (detailed(p)) {
    // Walks the chain in order and writes one bracketed group for each node. Data is hashed by its
    // byte length and words at 4 bytes each. The producer is shown only as present or absent,
    // because a pointer value would differ from run to run.
    for (const GPortMaskNode *n = static_cast<const GPortMaskNode *>(chain); n != nullptr; n = n->next) {
      s += " [" + std::to_string(n->flags) + " " + num(n->x) + " " + num(n->y) + " w";
      for (QSInt32 w : n->producerWords1) s += " " + std::to_string(w);
      for (QSInt32 w : n->producerWords2) s += " " + std::to_string(w);
      s += " data " + std::to_string(n->dataLength) + " #" +
           hash(n->data, n->data ? static_cast<size_t>(n->dataLength) : 0) + " words " + std::to_string(n->wordCount) +
           " #" + hash(n->words, n->words ? 4 * static_cast<size_t>(n->wordCount) : 0) +
           (n->producer != nullptr ? " producer" : " none") + "]";
    }
  }
  log(p, s);
}
void opAddComment(GPort *p, QSInt32 kind, const void *data, QSInt32 len) {
  std::string s = "AddComment " + std::to_string(kind) + " " + std::to_string(len);
  if (detailed(p) && data != nullptr && len > 0) s += " #" + hash(data, static_cast<size_t>(len));
  log(p, s);
}
void opBeginBatch(GPort *p) { log(p, "BeginBatch"); }
void opSuspendBatch(GPort *p) { log(p, "SuspendBatch"); }
// Answers true until LoggingPortSetResumeAnswer changes it, which lets a test steer the caller
// down either path.
DevBool opResumeBatch(GPort *p) {
  log(p, "ResumeBatch");
  return self(p)->resume;
}
void opEndBatch(GPort *p) { log(p, "EndBatch"); }
// Reading the error also clears it: after one SetError, the first check returns true and the next
// returns false.
DevBool opCheckError(GPort *p) {
  log(p, "CheckError");
  const bool e = self(p)->error;
  self(p)->error = false;
  return e;
}
void opSetError(GPort *p) {
  log(p, "SetError");
  self(p)->error = true;
}

// Pastes "op" onto each name in the operation list, so the table follows the list's own order. An
// operation in the list without a matching op function here fails to compile.
#define LOG_ENTRY(name, ret, params, args) op##name,
const GPortProcs logProcs = {GPORT_OPERATIONS(LOG_ENTRY)};
#undef LOG_ENTRY

QSInt32 kindFillRegion(GPort *p, const GPortPlacedRegion *r) {
  if (r == nullptr) {
    log(p, "FillRegion null");
    return 0;
  }
  const QSDevRect &b = r->region.box;
  std::string s = "FillRegion " + std::to_string(b.left) + " " + std::to_string(b.top) + " " + std::to_string(b.right) +
                  " " + std::to_string(b.bottom);
  // The size is printed only when it differs from the bare head size, so a region of just a head
  // gives a line with its box alone.
  if (r->region.size != GPortRegionHeadSize) s += " size " + std::to_string(r->region.size);
  log(p, s);
  return 0;
}
// Returns the form of the top matrix, 1 for 16.16 and 2 for float, and fills only the output of
// that form. The other output stays untouched, so a caller must look at the result before using
// either. This query isn't logged.
DevBool kindGetMatrix(GPort *p, GPortMatrix *fx, GPortFloatMatrix *fl) {
  const Posing &cur = self(p)->posing->back();
  if (cur.form == 2) {
    if (fl) *fl = cur.fl;
    return 2;
  }
  if (fx) *fx = cur.fx;
  return 1;
}
const GPortKindProcs posingProcs = {nullptr, kindFillRegion, kindGetMatrix, nullptr, nullptr,
                                    nullptr, nullptr,        nullptr,       nullptr, nullptr};

void *heapAlloc(size_t size, void *) { return std::malloc(size); }
void heapFree(void *block, void *) { std::free(block); }
const GPortAllocator heap = {heapAlloc, heapFree, nullptr};

}  // namespace

const GPortAllocator *LoggingPortHeap() { return &heap; }

// Builds the port in a block from alloc, or from the malloc heap when alloc is null. The line
// vector comes from new instead, so alloc doesn't see that request. Returns null if either
// allocation fails.
GPort *LoggingPortCreate(const GPortAllocator *alloc, GPortDestroyHook hook) {
  if (alloc == nullptr) alloc = &heap;
  LogPort *p = static_cast<LogPort *>(GPortAlloc(alloc, sizeof(LogPort)));
  if (p == nullptr) return nullptr;
  GPortConstruct(&p->base, &logProcs, alloc, GPortKindLogging, hook);
  p->lines = new (std::nothrow) std::vector<std::string>();
  p->error = false;
  p->resume = true;
  p->detail = false;
  p->posing = nullptr;
  // The port is useless without its line list, so the block goes back to the allocator it came
  // from.
  if (p->lines == nullptr) {
    GPortFree(alloc, p);
    return nullptr;
  }
  return &p->base;
}

// The reference points into the port: later calls add to it, LoggingPortClear empties it, and it
// must not be used after the port is destroyed.
const std::vector<std::string> &LoggingPortLines(GPort *port) { return *self(port)->lines; }

std::string LoggingPortTranscript(GPort *port) {
  std::string s;
  for (const std::string &l : *self(port)->lines) {
    if (!s.empty()) s += "\n";
    s += l;
  }
  return s;
}

void LoggingPortClear(GPort *port) { self(port)->lines->clear(); }
void LoggingPortSetResumeAnswer(GPort *port, bool answer) { self(port)->resume = answer; }
void LoggingPortSetDetail(GPort *port, bool detail) { self(port)->detail = detail; }

// The float form wins when both are given, and with neither the matrix is the identity. The form
// not given is derived, so a 16.16 value of 0x18000 also becomes the float 1.5. Posing again drops
// any saved levels and starts over with a single one.
void LoggingPortPoseAsRendering(GPort *port, const GPortMatrix *fixedForm, const GPortFloatMatrix *floatForm) {
  LogPort *p = self(port);
  Posing first{};
  float fl[6];
  QSFixed fx[6];
  if (floatForm) {
    first.form = 2;
    std::memcpy(fl, floatForm, sizeof fl);
    for (int i = 0; i < 6; ++i) fx[i] = QSDoubleToFixed(fl[i]);
  } else {
    const GPortMatrix identity = {0x10000, 0, 0, 0x10000, 0, 0};
    first.form = 1;
    std::memcpy(fx, fixedForm ? fixedForm : &identity, sizeof fx);
    for (int i = 0; i < 6; ++i) fl[i] = static_cast<float>(fx[i] / 65536.0);
  }
  std::memcpy(&first.fl, fl, sizeof fl);
  std::memcpy(&first.fx, fx, sizeof fx);
  if (!p->posing) p->posing = new std::vector<Posing>();
  // The stack gets its first entry before the kind procedures are installed, because kindGetMatrix
  // relies on there being one.
  p->posing->assign(1, first);
  port->kind = GPortKindRendering;
  port->kindProcs = &posingProcs;
}
