// The recording port and its player.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "record_priv.h"

namespace {

// ---- registration tables ----

constexpr int kTableSize = 32;
GPortPaintReader paintReaders[kTableSize];
const GPortMaskProducer *maskProducers[kTableSize];

template <class T>
QSInt32 registerIn(T *table, T entry) {
  if (entry == nullptr) return -1;
  for (int i = 0; i < kTableSize; ++i) {
    if (table[i] == entry) return i;
    if (table[i] == nullptr) {
      table[i] = entry;
      return i;
    }
  }
  return -1;
}

template <class T>
QSInt32 indexIn(T *table, T entry) {
  for (int i = 0; entry != nullptr && i < kTableSize; ++i)
    if (table[i] == entry) return i;
  return -1;
}

template <class T>
T lookup(T *table, QSInt32 index) {
  return index >= 0 && index < kTableSize ? table[index] : nullptr;
}

// ---- recording ----

GPortRecorder *rec(GPort *p) { return reinterpret_cast<GPortRecorder *>(p); }

void put(GPort *p, const void *data, QSInt32 n) {
  if (n <= 0) return;
  GPortRecordSink *s = rec(p)->sink;
  if (s != nullptr && s->proc != nullptr) s->proc(s, GPortSinkWrite, const_cast<void *>(data), &n);
}

// A record without variable parts: the opcode and its words in one write.
void record(GPort *p, QSInt32 op, std::initializer_list<QSInt32> words) {
  QSInt32 buf[12];
  QSInt32 n = 0;
  buf[n++] = op;
  for (QSInt32 w : words) buf[n++] = w;
  put(p, buf, n * 4);
}

QSInt32 present(const void *ptr) { return ptr != nullptr ? 1 : 0; }

bool uncoloured(GPort *p) {
  return p->kind == GPortKindPatternCell && (GPortPatternCellGetFlags(p) & GPortPatternUncoloured) != 0;
}

void colourWords(const GPortColor *c, QSInt32 out[8]) {
  out[0] = present(c->colorant);
  out[1] = c->tint;
  out[2] = c->model;
  out[3] = c->calibrated;
  for (int i = 0; i < 4; ++i) out[4 + i] = c->c[i];
}

void putName(GPort *p, const char *name) {
  if (name == nullptr) return;
  const size_t len = std::strlen(name) + 1;
  const QSInt32 l = len > 0x7FFFFFF0 ? 0 : static_cast<QSInt32>(len);
  put(p, &l, 4);
  put(p, name, l);
}

GPort *recDestroy(GPort *p, QSInt32 flags) { return GPortBaseDestroy(p, flags); }
void recNewPath(GPort *p) { record(p, GPortOpNewPath, {}); }
void recMoveTo(GPort *p, const GPortPoint *a) { record(p, GPortOpMoveTo, {a->x, a->y}); }
void recMoveToRelative(GPort *p, const GPortPoint *a) { record(p, GPortOpMoveToRelative, {a->x, a->y}); }
void recLineTo(GPort *p, const GPortPoint *a) { record(p, GPortOpLineTo, {a->x, a->y}); }
void recCurveTo(GPort *p, const GPortPoint *a, const GPortPoint *b, const GPortPoint *c) {
  record(p, GPortOpCurveTo, {a->x, a->y, b->x, b->y, c->x, c->y});
}
void recCurveToV(GPort *p, const GPortPoint *b, const GPortPoint *c) {
  record(p, GPortOpCurveToV, {b->x, b->y, c->x, c->y});
}
void recClosePath(GPort *p) { record(p, GPortOpClosePath, {}); }
void recClip(GPort *p) { record(p, GPortOpClip, {}); }
void recEOClip(GPort *p) { record(p, GPortOpEOClip, {}); }
void recClipStroke(GPort *p) { record(p, GPortOpClipStroke, {}); }
void recGSave(GPort *p) { record(p, GPortOpGSave, {}); }
void recGRestore(GPort *p) { record(p, GPortOpGRestore, {}); }
void recConcat(GPort *p, const void *m, QSInt32 form) {
  if (m == nullptr) return;
  QSInt32 buf[8];
  buf[0] = GPortOpConcatMatrix;
  std::memcpy(buf + 1, m, 24);
  buf[7] = form;
  put(p, buf, sizeof buf);
}
void recTranslate(GPort *p, QSFixed x, QSFixed y) { record(p, GPortOpTranslate, {x, y}); }
void recScale(GPort *p, QSFixed x, QSFixed y) { record(p, GPortOpScale, {x, y}); }
void recSetLineWidth(GPort *p, QSFixed w) { record(p, GPortOpSetLineWidth, {w}); }
void recSetDash(GPort *p, QSFixed phase, QSInt32 count, const QSFixed *a) {
  if (a == nullptr || count < 0) count = 0;
  record(p, GPortOpSetDash, {phase, count});
  if (count > 0 && count <= 0x1FFFFFFF) put(p, a, count * 4);
}
void recSetLineCap(GPort *p, QSInt32 v) { record(p, GPortOpSetLineCap, {v}); }
void recSetLineJoin(GPort *p, QSInt32 v) { record(p, GPortOpSetLineJoin, {v}); }
void recSetMiterLimit(GPort *p, QSFixed v) { record(p, GPortOpSetMiterLimit, {v}); }
void recSetColor(GPort *p, const GPortColor *c) {
  if (c == nullptr || uncoloured(p)) return;
  QSInt32 buf[9];
  buf[0] = GPortOpSetColor;
  colourWords(c, buf + 1);
  put(p, buf, sizeof buf);
  putName(p, c->colorant);
}
void recSetColorFull(GPort *p, const GPortColorFull *c) {
  if (c == nullptr || uncoloured(p)) return;
  QSInt32 buf[10];
  buf[0] = GPortOpSetColorFull;
  colourWords(&c->color, buf + 1);
  buf[9] = c->extra;
  put(p, buf, sizeof buf);
  putName(p, c->color.colorant);
}
void recSetColorExtra(GPort *p, const QSInt32 *e) {
  if (e != nullptr && !uncoloured(p)) record(p, GPortOpSetColorExtra, {*e});
}
void recSetGray(GPort *p, QSFixed g) {
  if (!uncoloured(p)) record(p, GPortOpSetGray, {g});
}
void recSetRGB(GPort *p, QSFixed r, QSFixed g, QSFixed b) {
  if (!uncoloured(p)) record(p, GPortOpSetRGBColor, {r, g, b});
}
void recSetCMYK(GPort *p, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
  if (!uncoloured(p)) record(p, GPortOpSetCMYKColor, {c, m, y, k});
}
void recSetCalGray(GPort *p, QSFixed g) {
  if (!uncoloured(p)) record(p, GPortOpSetCalGray, {g});
}
void recSetCalRGB(GPort *p, QSFixed r, QSFixed g, QSFixed b) {
  if (!uncoloured(p)) record(p, GPortOpSetCalRGB, {r, g, b});
}
void recSetCalCMYK(GPort *p, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
  if (!uncoloured(p)) record(p, GPortOpSetCalCMYK, {c, m, y, k});
}
void recSetLab(GPort *p, QSFixed l, QSFixed a, QSFixed b) {
  if (!uncoloured(p)) record(p, GPortOpSetLab, {l, a, b});
}
template <QSInt32 Op, class T>
void recSpace(GPort *p, const T *space) {
  if (space == nullptr) return;
  QSInt32 buf[1 + sizeof(T) / 4];
  buf[0] = Op;
  std::memcpy(buf + 1, space, sizeof(T));
  put(p, buf, sizeof buf);
}
void recSetOverprint(GPort *p, QSInt32 v) { record(p, GPortOpSetOverprint, {v}); }
void recSetColorProc(GPort *p, GPortPaintProcRec *obj, void *data) {
  if (obj == nullptr) {
    record(p, GPortOpSetColorProc, {-2});
    return;
  }
  // A reader nobody registered cannot be named in a list: the record says
  // so, and playing stops there.
  const QSInt32 index = indexIn(paintReaders, reinterpret_cast<GPortPaintReader>(obj->reader));
  record(p, GPortOpSetColorProc, {index});
  if (index >= 0 && obj->write != nullptr) obj->write(obj, data, rec(p)->sink);
}
void recFill(GPort *p) { record(p, GPortOpFill, {}); }
void recEOFill(GPort *p) { record(p, GPortOpEOFill, {}); }
void recStroke(GPort *p) { record(p, GPortOpStroke, {}); }

int decodeBytes(int kind) {
  switch (kind) {
    case GPortGray: return 8;
    case GPortRGB: return 24;
    case GPortCMYK: return 32;
    case GPortLab: return 24;
    default: return 0;
  }
}

// Bytes of samples a recorded image carries; -1 when they cannot be
// carried (the record then says the samples are absent).
int64_t sampleBytes(const GPortImage *im) {
  const int64_t rows = static_cast<int64_t>(im->y1) - im->y0;
  if (im->samples == nullptr || rows < 0 || im->rowBytes < 0) return -1;
  const int64_t n = rows * im->rowBytes;
  return n > 0x7FFFFFFF ? -1 : n;
}

void recDrawImage(GPort *p, const GPortImage *im, const void *m, QSInt32 flags) {
  if (im == nullptr || m == nullptr) return;
  const int64_t samples = sampleBytes(im);
  const QSInt32 palette = im->palette != nullptr && im->paletteCount > 0 && im->paletteCount <= 0x1FFFFFFF
                              ? im->paletteCount
                              : 0;
  QSInt32 buf[1 + 12 + 6 + 1] = {};
  buf[0] = GPortOpDrawImage;
  QSInt16 corners[4] = {im->x0, im->y0, im->x1, im->y1};
  std::memcpy(buf + 1, corners, 8);
  buf[3] = samples >= 0 ? 1 : 0;
  buf[4] = im->rowBytes;
  uint8_t kf[4] = {im->colorKind, im->formatFlags, 0, 0};
  std::memcpy(kf + 2, &im->bitsPerPixel, 2);
  std::memcpy(buf + 5, kf, 4);
  buf[6] = present(im->decode);
  buf[7] = palette;
  buf[8] = palette > 0 ? 1 : 0;
  std::memcpy(buf + 13, m, 24);
  buf[19] = flags;
  put(p, buf, sizeof buf);
  if (im->decode != nullptr) put(p, im->decode, decodeBytes(im->colorKind));
  if (palette > 0) put(p, im->palette, palette * 4);
  if (samples > 0) put(p, im->samples, static_cast<QSInt32>(samples));
}

void nodeWords(const GPortMaskNode *n, QSInt32 producer, QSInt32 dataLen, QSInt32 wordCount, QSInt32 out[17]) {
  out[0] = 0;
  out[1] = n->producerWords1[0];
  out[2] = n->producerWords1[1];
  out[3] = producer;
  out[4] = dataLen > 0 ? 1 : 0;
  out[5] = dataLen;
  for (int i = 0; i < 6; ++i) out[6 + i] = n->producerWords2[i];
  out[12] = wordCount > 0 ? 1 : 0;
  out[13] = wordCount;
  out[14] = n->flags;
  out[15] = n->x;
  out[16] = n->y;
}

void recFillMasks(GPort *p, void *chain, QSInt32 mode) {
  const GPortMaskNode *first = static_cast<const GPortMaskNode *>(chain);
  QSInt32 n = 0;
  for (const GPortMaskNode *k = first; k != nullptr && n < 0x7FFFFFFF; k = k->next) ++n;
  if (n == 0) return;
  record(p, GPortOpFillMasks, {mode, n});
  for (const GPortMaskNode *k = first; k != nullptr; k = k->next) {
    const QSInt32 dataLen = k->data != nullptr && k->dataLength > 0 ? k->dataLength : 0;
    const QSInt32 words = k->words != nullptr && k->wordCount > 0 && k->wordCount <= 0x1FFFFFFF ? k->wordCount : 0;
    QSInt32 w[17];
    nodeWords(k, indexIn(maskProducers, k->producer), dataLen, words, w);
    put(p, w, sizeof w);
    put(p, k->data, dataLen);
    put(p, k->words, words * 4);
  }
}

void recAddComment(GPort *p, QSInt32 kind, const void *data, QSInt32 length) {
  if (data == nullptr && length > 0) length = 0;
  record(p, GPortOpAddComment, {kind, length});
  put(p, data, length);
}

void recSetPattern(GPort *p, void *cell, const void *m, QSInt32 form) { GPortRecordSetPattern(p, cell, m, form); }

// Not recorded: they keep the base port's behaviour.
void recIgnore(GPort *) {}
void recSetStrokeAdjust(GPort *, QSInt32) {}
DevBool recResume(GPort *) { return 1; }
DevBool recCheckError(GPort *) { return 0; }

#define REC_ENTRY(name, ret, params, args) nullptr,
GPortProcs makeRecorderProcs() {
  GPortProcs t = {GPORT_OPERATIONS(REC_ENTRY)};
  t.SetStrokeAdjust = recSetStrokeAdjust;
  t.BeginBatch = t.SuspendBatch = t.EndBatch = t.SetError = recIgnore;
  t.ResumeBatch = recResume;
  t.CheckError = recCheckError;
  t.Destroy = recDestroy;
  t.NewPath = recNewPath;
  t.MoveTo = recMoveTo;
  t.MoveToRelative = recMoveToRelative;
  t.LineTo = recLineTo;
  t.CurveTo = recCurveTo;
  t.CurveToV = recCurveToV;
  t.ClosePath = recClosePath;
  t.Clip = recClip;
  t.EOClip = recEOClip;
  t.ClipStroke = recClipStroke;
  t.GSave = recGSave;
  t.GRestore = recGRestore;
  t.ConcatMatrix = recConcat;
  t.Translate = recTranslate;
  t.Scale = recScale;
  t.SetLineWidth = recSetLineWidth;
  t.SetDash = recSetDash;
  t.SetLineCap = recSetLineCap;
  t.SetLineJoin = recSetLineJoin;
  t.SetMiterLimit = recSetMiterLimit;
  t.SetColor = recSetColor;
  t.SetColorFull = recSetColorFull;
  t.SetColorExtra = recSetColorExtra;
  t.SetGray = recSetGray;
  t.SetRGBColor = recSetRGB;
  t.SetCMYKColor = recSetCMYK;
  t.SetCalGray = recSetCalGray;
  t.SetCalRGB = recSetCalRGB;
  t.SetCalCMYK = recSetCalCMYK;
  t.SetLab = recSetLab;
  t.SetCalGraySpace = recSpace<GPortOpSetCalGraySpace, GPortCalGray>;
  t.SetCalRGBSpace = recSpace<GPortOpSetCalRGBSpace, GPortCalRGB>;
  t.SetCalCMYKSpace = recSpace<GPortOpSetCalCMYKSpace, GPortCalCMYK>;
  t.SetLabSpace = recSpace<GPortOpSetLabSpace, GPortLabSpace>;
  t.SetOverprint = recSetOverprint;
  t.SetColorProc = recSetColorProc;
  t.SetPattern = recSetPattern;
  t.Fill = recFill;
  t.EOFill = recEOFill;
  t.Stroke = recStroke;
  t.DrawImage = recDrawImage;
  t.FillMasks = recFillMasks;
  t.AddComment = recAddComment;
  return t;
}
#undef REC_ENTRY

// ---- playing ----

// A buffer for a variable part: small parts stay inside, larger ones grow
// from the allocator as their bytes actually arrive, so that a length read
// from a damaged list never reserves more than the list holds.
struct VarBuffer {
  const GPortAllocator *alloc;
  uint8_t local[64];
  uint8_t *heap = nullptr;
  size_t cap = 0;
  explicit VarBuffer(const GPortAllocator *a) : alloc(a) {}
  ~VarBuffer() { GPortFree(alloc, heap); }
  VarBuffer(const VarBuffer &) = delete;
  VarBuffer &operator=(const VarBuffer &) = delete;
  uint8_t *data() { return heap != nullptr ? heap : local; }
};

enum class Stop { No, End, Bad };

struct Player {
  GPortRecordSink *sink;
  const GPortAllocator *alloc;
  GPort *target;
  GPortRecordCommentProc comment;

  bool read(void *data, QSInt32 n) {
    if (n <= 0) return true;
    QSInt32 count = n;
    sink->proc(sink, GPortSinkRead, data, &count);
    return count == n;
  }
  template <size_t N>
  bool words(QSInt32 (&w)[N]) {
    return read(w, static_cast<QSInt32>(N * 4));
  }
  bool fill(VarBuffer &b, int64_t n) {
    const GPortAllocator *alloc = b.alloc;
    if (n < 0 || n > 0x7FFFFFFF) return false;
    if (static_cast<size_t>(n) <= sizeof b.local) return read(b.local, static_cast<QSInt32>(n));
    size_t got = 0;
    while (got < static_cast<size_t>(n)) {
      const size_t chunk = static_cast<size_t>(n) - got < 65536 ? static_cast<size_t>(n) - got : 65536;
      if (got + chunk > b.cap) {
        size_t want = b.cap * 2 > got + chunk ? b.cap * 2 : got + chunk;
        if (want > static_cast<size_t>(n)) want = static_cast<size_t>(n);
        uint8_t *grown = static_cast<uint8_t *>(GPortAlloc(alloc, want));
        if (grown == nullptr) return false;
        if (got > 0) std::memcpy(grown, b.heap, got);
        GPortFree(alloc, b.heap);
        b.heap = grown;
        b.cap = want;
      }
      if (!read(b.heap + got, static_cast<QSInt32>(chunk))) return false;
      got += chunk;
    }
    return true;
  }
  Stop playOne();
  Stop playImage();
  Stop playMasks();
  Stop playColour(bool full);
  Stop playPattern(bool byReference);
  Stop playColorProc();
};

bool finiteFloats(const void *m) {
  float f[6];
  std::memcpy(f, m, sizeof f);
  for (float v : f)
    if (!std::isfinite(v)) return false;
  return true;
}

Stop Player::playColour(bool full) {
  QSInt32 w[9];
  if (!read(w, full ? 36 : 32)) return Stop::Bad;
  GPortColorFull c = {};
  c.color.tint = w[1];
  c.color.model = w[2];
  c.color.calibrated = w[3];
  for (int i = 0; i < 4; ++i) c.color.c[i] = w[4 + i];
  if (full) c.extra = w[8];
  VarBuffer name(alloc);
  if (w[0] != 0) {
    QSInt32 len;
    if (!read(&len, 4) || len < 1 || !fill(name, len)) return Stop::Bad;
    name.data()[len - 1] = 0;
    c.color.colorant = reinterpret_cast<const char *>(name.data());
  }
  if (target == nullptr) return Stop::No;
  if (full)
    GPortSetColorFull(target, &c);
  else
    GPortSetColor(target, &c.color);
  return Stop::No;
}

// Samples must hold every row the image's width asks for.
bool imageSane(const GPortImage &im) {
  if (im.x1 < im.x0 || im.y1 < im.y0 || im.rowBytes < 0) return false;
  if (im.bitsPerPixel < 0 || im.bitsPerPixel > 64) return false;
  const int64_t need = ((static_cast<int64_t>(im.x1) - im.x0) * im.bitsPerPixel + 7) / 8;
  return im.samples == nullptr || im.y1 == im.y0 || need <= im.rowBytes;
}

Stop Player::playImage() {
  QSInt32 w[19];
  if (!words(w)) return Stop::Bad;
  GPortImage im = {};
  QSInt16 corners[4];
  std::memcpy(corners, w, 8);
  im.x0 = corners[0], im.y0 = corners[1], im.x1 = corners[2], im.y1 = corners[3];
  im.rowBytes = w[3];
  uint8_t kf[4];
  std::memcpy(kf, w + 4, 4);
  im.colorKind = kf[0];
  im.formatFlags = kf[1];
  std::memcpy(&im.bitsPerPixel, kf + 2, 2);
  const QSInt32 flags = w[18];
  if ((flags & GPortImageFloatMatrix) && !finiteFloats(w + 12)) return Stop::Bad;
  VarBuffer decode(alloc), palette(alloc), samples(alloc);
  if (w[5] != 0) {
    const int n = decodeBytes(im.colorKind);
    if (!fill(decode, n)) return Stop::Bad;
    if (n > 0) im.decode = reinterpret_cast<const QSFixed *>(decode.data());
  }
  if (w[6] != 0) {
    if (w[6] < 0 || w[6] > 0x1FFFFFFF || !fill(palette, static_cast<int64_t>(w[6]) * 4)) return Stop::Bad;
    im.paletteCount = w[6];
    im.palette = palette.data();
  }
  if (w[2] != 0) {
    const int64_t rows = static_cast<int64_t>(im.y1) - im.y0;
    if (rows < 0 || im.rowBytes < 0 || !fill(samples, rows * im.rowBytes)) return Stop::Bad;
    im.samples = samples.data();
  }
  if (!imageSane(im)) return Stop::Bad;
  if (target != nullptr) GPortDrawImageFull(target, &im, w + 12, flags);
  return Stop::No;
}

// Node storage for one FillMasks record; grown as nodes arrive.
struct NodeArray {
  const GPortAllocator *alloc;
  GPortMaskNode *nodes = nullptr;
  uint8_t **buffers = nullptr;  // two a node: data, words
  QSInt32 count = 0, cap = 0;
  ~NodeArray() {
    for (QSInt32 i = 0; i < 2 * count; ++i) GPortFree(alloc, buffers[i]);
    GPortFree(alloc, buffers);
    GPortFree(alloc, nodes);
  }
  GPortMaskNode *add() {
    if (count == cap) {
      const QSInt32 c = cap == 0 ? 8 : cap * 2;
      auto *n = static_cast<GPortMaskNode *>(GPortAlloc(alloc, sizeof(GPortMaskNode) * static_cast<size_t>(c)));
      auto *b = static_cast<uint8_t **>(GPortAlloc(alloc, sizeof(uint8_t *) * 2 * static_cast<size_t>(c)));
      if (n == nullptr || b == nullptr) {
        GPortFree(alloc, n);
        GPortFree(alloc, b);
        return nullptr;
      }
      if (count > 0) {
        std::memcpy(n, nodes, sizeof(GPortMaskNode) * static_cast<size_t>(count));
        std::memcpy(b, buffers, sizeof(uint8_t *) * 2 * static_cast<size_t>(count));
      }
      GPortFree(alloc, nodes);
      GPortFree(alloc, buffers);
      nodes = n, buffers = b, cap = c;
    }
    buffers[2 * count] = buffers[2 * count + 1] = nullptr;
    std::memset(&nodes[count], 0, sizeof(GPortMaskNode));
    return &nodes[count++];
  }
};

Stop Player::playMasks() {
  QSInt32 head[2];
  if (!words(head)) return Stop::Bad;
  const QSInt32 mode = head[0], n = head[1];
  if (n < 0) return Stop::Bad;
  NodeArray arr{alloc};
  for (QSInt32 i = 0; i < n; ++i) {
    QSInt32 w[17];
    if (!words(w)) return Stop::Bad;
    GPortMaskNode *node = arr.add();
    if (node == nullptr) return Stop::Bad;
    node->producerWords1[0] = w[1];
    node->producerWords1[1] = w[2];
    node->producer = lookup(maskProducers, w[3]);
    if (node->producer == nullptr) return Stop::Bad;
    for (int k = 0; k < 6; ++k) node->producerWords2[k] = w[6 + k];
    node->flags = w[14];
    node->x = w[15];
    node->y = w[16];
    if (w[4] != 0) {
      if (w[5] <= 0) return Stop::Bad;
      VarBuffer b(alloc);
      if (!fill(b, w[5])) return Stop::Bad;
      uint8_t *own = static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(w[5])));
      if (own == nullptr) return Stop::Bad;
      std::memcpy(own, b.data(), static_cast<size_t>(w[5]));
      arr.buffers[2 * i] = own;
      node->data = own;
      node->dataLength = w[5];
    }
    if (w[12] != 0) {
      if (w[13] <= 0 || w[13] > 0x1FFFFFFF) return Stop::Bad;
      VarBuffer b(alloc);
      if (!fill(b, static_cast<int64_t>(w[13]) * 4)) return Stop::Bad;
      uint8_t *own = static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(w[13]) * 4));
      if (own == nullptr) return Stop::Bad;
      std::memcpy(own, b.data(), static_cast<size_t>(w[13]) * 4);
      arr.buffers[2 * i + 1] = own;
      node->words = reinterpret_cast<const QSInt32 *>(own);
      node->wordCount = w[13];
    }
  }
  for (QSInt32 i = 0; i + 1 < arr.count; ++i) arr.nodes[i].next = &arr.nodes[i + 1];
  if (target != nullptr) GPortFillMasks(target, arr.count > 0 ? arr.nodes : nullptr, mode);
  return Stop::No;
}

Stop Player::playColorProc() {
  QSInt32 index;
  if (!read(&index, 4)) return Stop::Bad;
  if (index == -2) {
    if (target != nullptr) GPortSetColorProc(target, nullptr, nullptr);
    return Stop::No;
  }
  GPortPaintReader reader = lookup(paintReaders, index);
  GPortPaintProcRec *obj = nullptr;
  void *data = nullptr;
  if (reader == nullptr || !reader(sink, &obj, &data) || obj == nullptr) return Stop::Bad;
  if (target != nullptr)
    GPortSetColorProc(target, obj, data);
  else if (obj->release != nullptr)
    obj->release(obj, data);
  return Stop::No;
}

Stop Player::playPattern(bool byReference) {
  QSInt32 ref[8];
  QSInt32 back = 0;
  if (byReference) {
    if (!words(ref)) return Stop::Bad;
    sink->proc(sink, GPortSinkTell, nullptr, &back);
    // The header must be an earlier one.
    if (ref[0] < 0 || ref[0] >= back) return Stop::Bad;
    QSInt32 at = ref[0];
    sink->proc(sink, GPortSinkSeek, nullptr, &at);
  }
  QSInt32 h[16];
  if (!words(h)) return Stop::Bad;
  const QSInt32 length = h[1];
  const QSInt32 *matrix = byReference ? ref + 1 : h + 2;
  const QSInt32 form = byReference ? ref[7] : h[8];
  if (length < 0 || (form != 0 && !finiteFloats(matrix))) return Stop::Bad;
  GPort *cell = GPortPatternCellCreate(alloc, h + 9, h + 13, h[15]);
  if (cell == nullptr) return Stop::Bad;
  VarBuffer bytes(GPortLibraryAllocator());
  bool ok = fill(bytes, length) && GPortPatternCellAppend(cell, bytes.data(), length);
  if (ok && target != nullptr) GPortSetPattern(target, cell, matrix, form);
  GPortPatternCellRelease(cell);
  if (byReference) sink->proc(sink, GPortSinkSeek, nullptr, &back);
  return ok ? Stop::No : Stop::Bad;
}

Stop Player::playOne() {
  QSInt32 op;
  QSInt32 count = 4;
  sink->proc(sink, GPortSinkRead, &op, &count);
  if (count == 0) {
    // The end, unless one to three bytes of a cut opcode are left.
    uint8_t byte;
    QSInt32 one = 1;
    sink->proc(sink, GPortSinkRead, &byte, &one);
    return one == 1 ? Stop::Bad : Stop::End;
  }
  if (count != 4 || op < 0 || op >= GPortOpCount) return Stop::Bad;
  QSInt32 w[8];
  auto need = [&](int n) { return read(w, n * 4); };
  GPort *t = target;
  auto pt = [&](int i) { return GPortPoint{w[i], w[i + 1]}; };
  switch (op) {
    case GPortOpAddComment: {
      if (!need(2)) return Stop::Bad;
      const QSInt32 len = w[1] > 0 ? w[1] : 0;
      VarBuffer b(alloc);
      if (!fill(b, len)) return Stop::Bad;
      if (comment != nullptr) comment(t, w[0], len > 0 ? b.data() : nullptr, w[1]);
      return Stop::No;
    }
    case GPortOpNewPath:
    case GPortOpClosePath:
    case GPortOpClip:
    case GPortOpEOClip:
    case GPortOpClipStroke:
    case GPortOpGSave:
    case GPortOpGRestore:
    case GPortOpFill:
    case GPortOpEOFill:
    case GPortOpStroke:
      if (t == nullptr) return Stop::No;
      switch (op) {
        case GPortOpNewPath: GPortNewPath(t); break;
        case GPortOpClosePath: GPortClosePath(t); break;
        case GPortOpClip: GPortClip(t); break;
        case GPortOpEOClip: GPortEOClip(t); break;
        case GPortOpClipStroke: GPortClipStroke(t); break;
        case GPortOpGSave: GPortGSave(t); break;
        case GPortOpGRestore: GPortGRestore(t); break;
        case GPortOpFill: GPortFill(t); break;
        case GPortOpEOFill: GPortEOFill(t); break;
        default: GPortStroke(t); break;
      }
      return Stop::No;
    case GPortOpMoveTo:
    case GPortOpMoveToRelative:
    case GPortOpLineTo:
    case GPortOpTranslate:
    case GPortOpScale: {
      if (!need(2)) return Stop::Bad;
      if (t == nullptr) return Stop::No;
      const GPortPoint a = pt(0);
      if (op == GPortOpMoveTo) GPortMoveTo(t, &a);
      if (op == GPortOpMoveToRelative) GPortMoveToRelative(t, &a);
      if (op == GPortOpLineTo) GPortLineTo(t, &a);
      if (op == GPortOpTranslate) GPortTranslate(t, w[0], w[1]);
      if (op == GPortOpScale) GPortScale(t, w[0], w[1]);
      return Stop::No;
    }
    case GPortOpCurveTo: {
      if (!need(6)) return Stop::Bad;
      const GPortPoint a = pt(0), b = pt(2), c = pt(4);
      if (t != nullptr) GPortCurveTo(t, &a, &b, &c);
      return Stop::No;
    }
    case GPortOpCurveToV: {
      if (!need(4)) return Stop::Bad;
      const GPortPoint b = pt(0), c = pt(2);
      if (t != nullptr) GPortCurveToV(t, &b, &c);
      return Stop::No;
    }
    case GPortOpConcatMatrix:
      if (!need(7)) return Stop::Bad;
      if (w[6] != 0 && !finiteFloats(w)) return Stop::Bad;
      if (t != nullptr) GPortConcatMatrix(t, w, w[6]);
      return Stop::No;
    case GPortOpSetDash: {
      if (!need(2)) return Stop::Bad;
      const QSInt32 n = w[1] > 0 ? w[1] : 0;
      if (n > 0x1FFFFFFF) return Stop::Bad;
      VarBuffer b(alloc);
      if (!fill(b, static_cast<int64_t>(n) * 4)) return Stop::Bad;
      if (t != nullptr) GPortSetDash(t, w[0], n, reinterpret_cast<const QSFixed *>(b.data()));
      return Stop::No;
    }
    case GPortOpSetLineWidth:
    case GPortOpSetLineCap:
    case GPortOpSetLineJoin:
    case GPortOpSetMiterLimit:
    case GPortOpSetColorExtra:
    case GPortOpSetGray:
    case GPortOpSetCalGray:
    case GPortOpSetOverprint:
      if (!need(1)) return Stop::Bad;
      if (t == nullptr) return Stop::No;
      switch (op) {
        case GPortOpSetLineWidth: GPortSetLineWidth(t, w[0]); break;
        case GPortOpSetLineCap: GPortSetLineCap(t, w[0]); break;
        case GPortOpSetLineJoin: GPortSetLineJoin(t, w[0]); break;
        case GPortOpSetMiterLimit: GPortSetMiterLimit(t, w[0]); break;
        case GPortOpSetColorExtra: GPortSetColorExtra(t, w); break;
        case GPortOpSetGray: GPortSetGray(t, w[0]); break;
        case GPortOpSetCalGray: GPortSetCalGray(t, w[0]); break;
        default: GPortSetOverprint(t, w[0]); break;
      }
      return Stop::No;
    case GPortOpSetRGBColor:
    case GPortOpSetCalRGB:
    case GPortOpSetLab:
      if (!need(3)) return Stop::Bad;
      if (t == nullptr) return Stop::No;
      if (op == GPortOpSetRGBColor) GPortSetRGBColor(t, w[0], w[1], w[2]);
      if (op == GPortOpSetCalRGB) GPortSetCalRGB(t, w[0], w[1], w[2]);
      if (op == GPortOpSetLab) GPortSetLab(t, w[0], w[1], w[2]);
      return Stop::No;
    case GPortOpSetCMYKColor:
    case GPortOpSetCalCMYK:
      if (!need(4)) return Stop::Bad;
      if (t == nullptr) return Stop::No;
      if (op == GPortOpSetCMYKColor)
        GPortSetCMYKColor(t, w[0], w[1], w[2], w[3]);
      else
        GPortSetCalCMYK(t, w[0], w[1], w[2], w[3]);
      return Stop::No;
    case GPortOpSetColor:
    case GPortOpSetColorFull:
      return playColour(op == GPortOpSetColorFull);
    case GPortOpSetCalGraySpace: {
      GPortCalGray s;
      if (!read(&s, sizeof s)) return Stop::Bad;
      if (t != nullptr) GPortSetCalGraySpace(t, &s);
      return Stop::No;
    }
    case GPortOpSetCalRGBSpace: {
      GPortCalRGB s;
      if (!read(&s, sizeof s)) return Stop::Bad;
      if (t != nullptr) GPortSetCalRGBSpace(t, &s);
      return Stop::No;
    }
    case GPortOpSetCalCMYKSpace: {
      GPortCalCMYK s;
      if (!read(&s, sizeof s)) return Stop::Bad;
      if (t != nullptr) GPortSetCalCMYKSpace(t, &s);
      return Stop::No;
    }
    case GPortOpSetLabSpace: {
      GPortLabSpace s;
      if (!read(&s, sizeof s)) return Stop::Bad;
      if (t != nullptr) GPortSetLabSpace(t, &s);
      return Stop::No;
    }
    case GPortOpDrawImage:
      return playImage();
    case GPortOpFillMasks:
      return playMasks();
    case GPortOpSetPattern:
    case GPortOpSetPatternRef:
      return playPattern(op == GPortOpSetPatternRef);
    default:
      return playColorProc();
  }
}

}  // namespace

// Built on first use: the pattern cell copies it while other files start.
const GPortProcs *GPortRecorderProcs() {
  static const GPortProcs table = makeRecorderProcs();
  return &table;
}

void GPortRecorderConstruct(GPortRecorder *r, const GPortProcs *procs, const GPortAllocator *alloc, QSInt32 kind,
                            GPortRecordSink *sink) {
  GPortConstruct(&r->base, procs, alloc, kind, nullptr);
  r->sink = sink;
}

void GPortRecordSetPattern(GPort *p, void *source, const void *m, QSInt32 form) {
  GPort *cell = static_cast<GPort *>(source);
  if (cell == nullptr || m == nullptr || !GPortIsPatternCell(cell)) return;
  const QSInt32 n = GPortPatternCellLength(cell);
  uint8_t *bytes = n > 0 ? static_cast<uint8_t *>(GPortAlloc(&p->alloc, static_cast<size_t>(n))) : nullptr;
  if (n > 0 && bytes == nullptr) return;
  GPortPatternCellReadAll(cell, bytes);  // before writing: the source may be this very cell
  const QSInt32 op = GPortOpSetPattern;
  put(p, &op, 4);
  QSInt32 h[16];
  h[0] = 0;
  GPortRecordSink *s = rec(p)->sink;
  if (s != nullptr && s->proc != nullptr) s->proc(s, GPortSinkTell, nullptr, &h[0]);
  h[1] = n;
  std::memcpy(h + 2, m, 24);
  h[8] = form;
  std::memcpy(h + 9, GPortPatternCellGetBBox(cell), 16);
  std::memcpy(h + 13, GPortPatternCellGetStep(cell), 8);
  h[15] = GPortPatternCellGetFlags(cell);
  put(p, h, sizeof h);
  put(p, bytes, n);
  GPortFree(&p->alloc, bytes);
}

extern "C" {

QSInt32 GPortRegisterPaintReader(GPortPaintReader reader) { return registerIn(paintReaders, reader); }
QSInt32 GPortRegisterMaskProducer(const GPortMaskProducer *producer) { return registerIn(maskProducers, producer); }

GPort *GPortRecorderCreate(const GPortAllocator *alloc, GPortRecordSink *sink) {
  if (alloc == nullptr) return nullptr;
  auto *r = static_cast<GPortRecorder *>(GPortAlloc(alloc, sizeof(GPortRecorder)));
  if (r == nullptr) return nullptr;
  GPortRecorderConstruct(r, GPortRecorderProcs(), alloc, GPortKindDisplayList, sink);
  return &r->base;
}

GPortRecordSink *GPortRecorderSink(GPort *p) {
  if (p == nullptr || (p->kind != GPortKindDisplayList && p->kind != GPortKindPatternCell)) return nullptr;
  return rec(p)->sink;
}

DevBool GPortRecorderPlay(GPort *recorder, GPort *target, GPortRecordCommentProc comment) {
  GPortRecordSink *sink = GPortRecorderSink(recorder);
  if (sink == nullptr || sink->proc == nullptr) return 0;
  Player pl{sink, &recorder->alloc, target, comment};
  QSInt32 start = 0;
  sink->proc(sink, GPortSinkSeek, nullptr, &start);
  for (;;) {
    const Stop s = pl.playOne();
    if (s == Stop::End) return 1;
    if (s == Stop::Bad) {
      if (target != nullptr) target->procs->SetError(target);
      return 0;
    }
  }
}

}  // extern "C"
