// The recording port and its player.
#include "record_priv.h"

#include <cmath>
#include <cstring>

namespace {

// ---- registration tables ----

constexpr int kTableSize = 32;
// Both tables start as all nulls before any dynamic initialiser runs, so other files may register
// entries while they start up. An entry's position is what goes into a recorded list, so a list is
// played correctly only where the same entries hold the same positions as when it was recorded.
// Nothing here removes or moves an entry.
GPortPaintReader paintReaders[kTableSize];
const GPortMaskProducer *maskProducers[kTableSize];

// Finds the entry or takes the first free slot in one pass. This works because slots fill from the
// front without gaps, so the first null ends the used part. Registering A, B and then A again
// gives 0, 1 and 0.
template <class T>
QSInt32 registerIn(T *table, T entry) {
  // Null marks a free slot, so it cannot be an entry itself.
  if (entry == nullptr) return -1;
  for (int i = 0; i < kTableSize; ++i) {
    if (table[i] == entry) return i;
    if (table[i] == nullptr) {
      table[i] = entry;
      return i;
    }
  }
  // The table is full and the entry is not in it. A caller that gets -1 has an entry that no list
  // can name.
  return -1;
}

// The recording side's way from a pointer to its number. Null and unregistered entries both give
// -1, which lookup turns into null again when the list is played.
template <class T>
QSInt32 indexIn(T *table, T entry) {
  for (int i = 0; entry != nullptr && i < kTableSize; ++i)
    if (table[i] == entry) return i;
  return -1;
}

// The playing side's way from a number back to a pointer. The index comes straight from the list,
// so it is checked against the table's bounds before use; an unused slot gives null just as a bad
// index does.
template <class T>
T lookup(T *table, QSInt32 index) {
  return index >= 0 && index < kTableSize ? table[index] : nullptr;
}

// ---- the record format ----

// Every record kind once: the operand words after its opcode. The recorder
// writes and the player reads exactly these; variable parts follow as noted.
#define GPORT_RECORD_KINDS(X)                                              \
  X(AddComment, 2) /* kind, length; then length bytes */                   \
  X(NewPath, 0)                                                            \
  X(MoveTo, 2)                                                             \
  X(MoveToRelative, 2)                                                     \
  X(LineTo, 2)                                                             \
  X(CurveTo, 6)                                                            \
  X(CurveToV, 4)                                                           \
  X(ClosePath, 0)                                                          \
  X(Clip, 0)                                                               \
  X(EOClip, 0)                                                             \
  X(ClipStroke, 0)                                                         \
  X(GSave, 0)                                                              \
  X(GRestore, 0)                                                           \
  X(ConcatMatrix, 7) /* six matrix words, form */                          \
  X(Translate, 2)                                                          \
  X(Scale, 2)                                                              \
  X(SetLineWidth, 1)                                                       \
  X(SetDash, 2) /* phase, count; then count words */                       \
  X(SetLineCap, 1)                                                         \
  X(SetLineJoin, 1)                                                        \
  X(SetMiterLimit, 1)                                                      \
  X(SetColor, 8)     /* colour words; then the colorant name if present */ \
  X(SetColorFull, 9) /* colour words, extra; then the name if present */   \
  X(SetColorExtra, 1)                                                      \
  X(SetGray, 1)                                                            \
  X(SetRGBColor, 3)                                                        \
  X(SetCMYKColor, 4)                                                       \
  X(SetCalGray, 1)                                                         \
  X(SetCalRGB, 3)                                                          \
  X(SetCalCMYK, 4)                                                         \
  X(SetLab, 3)                                                             \
  X(SetCalGraySpace, sizeof(GPortCalGray) / 4)                             \
  X(SetCalRGBSpace, sizeof(GPortCalRGB) / 4)                               \
  X(SetCalCMYKSpace, sizeof(GPortCalCMYK) / 4)                             \
  X(SetLabSpace, sizeof(GPortLabSpace) / 4)                                \
  X(SetOverprint, 1)                                                       \
  X(Fill, 0)                                                               \
  X(EOFill, 0)                                                             \
  X(Stroke, 0)                                                             \
  X(DrawImage, 19)    /* image words; then decode, palette, samples */     \
  X(FillMasks, 2)     /* mode, count; then count nodes */                  \
  X(SetPattern, 16)   /* pattern header; then the cell's list */           \
  X(SetPatternRef, 8) /* header position, matrix, form */                  \
  X(SetColorProc, 1)  /* reader index; then what the writer wrote */

// The list of kinds is expanded twice, once for the word counts and once for the opcodes. kWords
// is then indexed by opcode when writing and when reading, so both sides agree on a record's
// length.
#define KIND_WORDS(name, words) static_cast<QSInt32>(words),
constexpr QSInt32 kWords[] = {GPORT_RECORD_KINDS(KIND_WORDS)};
#undef KIND_WORDS
#define KIND_OP(name, words) GPortOp##name,
constexpr QSInt32 kKindOps[] = {GPORT_RECORD_KINDS(KIND_OP)};
#undef KIND_OP
static_assert(sizeof kWords / sizeof kWords[0] == GPortOpCount, "one description per opcode");

// A count that matches does not prove the order. Two kinds swapped in the list would keep the
// count but give each the other's length, so every position is compared with its opcode at compile
// time.
constexpr bool KindsInOrder() {
  for (QSInt32 i = 0; i < GPortOpCount; ++i)
    if (kKindOps[i] != i) return false;
  return true;
}
static_assert(KindsInOrder(), "descriptions follow the opcodes");

// playOne reads the fixed words of whatever record comes next into one array, so that array has to
// be as long as the longest kind. Deriving the size keeps it right when a kind is added or a
// calibrated space structure grows.
constexpr QSInt32 MostWords() {
  QSInt32 most = 0;
  for (QSInt32 w : kWords) most = w > most ? w : most;
  return most;
}
constexpr QSInt32 kMaxWords = MostWords();

// Word positions inside the records with several fields.
enum ColourWord { kColName = 0, kColTint, kColModel, kColCalibrated, kColValues, kColExtra = 8 };
// Positions count from the word after the opcode. Words 8 to 11 have no name: they stay 0 from
// Head's initialiser and the player does not read them. With the matrix in 12 to 17 and the flags
// in 18, the record has its 19 words.
enum ImageWord {
  kImgCorners = 0,  // four 16-bit corners in two words
  kImgSamples = 2,  // samples follow
  kImgRowBytes = 3,
  kImgKind = 4,  // colour kind, format flags, 16-bit bits per pixel
  kImgDecode = 5,
  kImgPalette = 6,  // palette entries that follow
  kImgHasPalette = 7,
  kImgMatrix = 12,  // six words
  kImgFlags = 18
};
// The 16 words are laid out without gaps: the matrix takes 2 to 7, the box 9 to 12 and the step 13
// and 14. The player ignores word 0; it holds the header's own position for use by a later
// reference.
enum PatternWord {
  kPatHeaderAt = 0,
  kPatLength = 1,
  kPatMatrix = 2,
  kPatForm = 8,
  kPatBBox = 9,
  kPatStep = 13,
  kPatFlags = 15
};
// A reference carries its own matrix and form, which replace those in the header it names. Length,
// box, step and flags still come from that header.
enum PatternRefWord { kRefHeader = 0, kRefMatrix = 1, kRefForm = 7 };
// A FillMasks node: these words, then its data bytes and its words.
enum MaskNodeWord {
  kNodeWords1 = 1,  // two
  kNodeProducer = 3,
  kNodeHasData = 4,
  kNodeDataLength = 5,
  kNodeWords2 = 6,  // six
  kNodeHasWords = 12,
  kNodeWordCount = 13,
  kNodeFlags = 14,
  kNodeX = 15,
  kNodeY = 16,
  // Counted in words, so a node's fixed part is 68 bytes. Word 0 is written as 0 and not read
  // back.
  kNodeSize = 17
};

// ---- recording ----

GPortRecorder *rec(GPort *p) { return reinterpret_cast<GPortRecorder *>(p); }

// Every byte this code records goes through here, except what a paint object's own writer sends to
// the sink. Without a sink the data is dropped. The cast is needed because one callback serves
// reading and writing; n is this function's own copy, so the sink may change it without touching
// the caller's value.
void put(GPort *p, const void *data, QSInt32 n) {
  if (n <= 0) return;
  GPortRecordSink *s = rec(p)->sink;
  if (s != nullptr && s->proc != nullptr) s->proc(s, GPortSinkWrite, const_cast<void *>(data), &n);
}

// A record's opcode and fixed words, written in one piece.
template <QSInt32 Op>
struct Head {
  // The opcode and the words are the same type and adjacent, so there is no padding between them
  // and the structure can be written as it lies in memory, with no byte swapping.
  QSInt32 op = Op;
  // C++ has no zero-length arrays, so a kind without words still gets one. emit takes its length
  // from kWords and leaves that spare word out.
  QSInt32 w[kWords[Op] > 0 ? kWords[Op] : 1] = {};
};
// The length includes the opcode: a MoveTo record is (1 + 2) * 4 = 12 bytes, a Fill record 4.
template <QSInt32 Op>
void emit(GPort *p, const Head<Op> &h) {
  put(p, &h, (1 + kWords[Op]) * 4);
}
// N is deduced from the braced list at the call, so a call with too few or too many operands does
// not compile instead of shifting every record behind it.
template <QSInt32 Op, size_t N>
void record(GPort *p, const QSInt32 (&words)[N]) {
  static_assert(N == static_cast<size_t>(kWords[Op]), "words as the record kind says");
  Head<Op> h;
  for (size_t i = 0; i < N; ++i) h.w[i] = words[i];
  emit(p, h);
}
template <QSInt32 Op>
void record(GPort *p) {
  static_assert(kWords[Op] == 0, "a record without words");
  emit(p, Head<Op>{});
}

// Pointers mean nothing in a stored list, so a record keeps only whether there was one. The data
// itself follows the fixed words.
QSInt32 present(const void *ptr) { return ptr != nullptr ? 1 : 0; }

// An uncoloured cell takes its colour from the place where the pattern is used, so the colour
// setters below record nothing into one. The kind is tested first because only a pattern cell has
// these flags.
bool uncoloured(GPort *p) {
  return p->kind == GPortKindPatternCell && (GPortPatternCellGetFlags(p) & GPortPatternUncoloured) != 0;
}

// Fills words 0 to 7, which SetColor and SetColorFull share. Word 8 exists only in SetColorFull
// and is set by its recorder.
void colourWords(const GPortColor *c, QSInt32 *out) {
  out[kColName] = present(c->colorant);
  out[kColTint] = c->tint;
  out[kColModel] = c->model;
  out[kColCalibrated] = c->calibrated;
  for (int i = 0; i < 4; ++i) out[kColValues + i] = c->c[i];
}

// Writes nothing for a null name; the record's presence word has already told the player so. The
// length counts the closing zero: \"Red\" is stored as 4 and then four bytes.
void putName(GPort *p, const char *name) {
  if (name == nullptr) return;
  const size_t len = std::strlen(name) + 1;
  const QSInt32 l = len > 0x7FFFFFF0 ? 0 : static_cast<QSInt32>(len);
  put(p, &l, 4);
  put(p, name, l);
}

GPort *recDestroy(GPort *p, QSInt32 flags) { return GPortBaseDestroy(p, flags); }
void recNewPath(GPort *p) { record<GPortOpNewPath>(p); }
void recMoveTo(GPort *p, const GPortPoint *a) { record<GPortOpMoveTo>(p, {a->x, a->y}); }
void recMoveToRelative(GPort *p, const GPortPoint *a) { record<GPortOpMoveToRelative>(p, {a->x, a->y}); }
void recLineTo(GPort *p, const GPortPoint *a) { record<GPortOpLineTo>(p, {a->x, a->y}); }
void recCurveTo(GPort *p, const GPortPoint *a, const GPortPoint *b, const GPortPoint *c) {
  record<GPortOpCurveTo>(p, {a->x, a->y, b->x, b->y, c->x, c->y});
}
void recCurveToV(GPort *p, const GPortPoint *b, const GPortPoint *c) {
  record<GPortOpCurveToV>(p, {b->x, b->y, c->x, c->y});
}
void recClosePath(GPort *p) { record<GPortOpClosePath>(p); }
void recClip(GPort *p) { record<GPortOpClip>(p); }
void recEOClip(GPort *p) { record<GPortOpEOClip>(p); }
void recClipStroke(GPort *p) { record<GPortOpClipStroke>(p); }
void recGSave(GPort *p) { record<GPortOpGSave>(p); }
void recGRestore(GPort *p) { record<GPortOpGRestore>(p); }
// The six matrix words are copied bit for bit, since the form decides whether they are floats or
// fixed numbers. The player checks them as floats when the form is not zero.
void recConcat(GPort *p, const void *m, QSInt32 form) {
  if (m == nullptr) return;
  Head<GPortOpConcatMatrix> h;
  std::memcpy(h.w, m, 24);
  h.w[6] = form;
  emit(p, h);
}
void recTranslate(GPort *p, QSFixed x, QSFixed y) { record<GPortOpTranslate>(p, {x, y}); }
void recScale(GPort *p, QSFixed x, QSFixed y) { record<GPortOpScale>(p, {x, y}); }
void recSetLineWidth(GPort *p, QSFixed w) { record<GPortOpSetLineWidth>(p, {w}); }
void recSetDash(GPort *p, QSFixed phase, QSInt32 count, const QSFixed *a) {
  // The count word must match what follows, so without an array the record says 0 and the player
  // does not look for dash words.
  if (a == nullptr || count < 0) count = 0;
  record<GPortOpSetDash>(p, {phase, count});
  if (count > 0 && count <= 0x1FFFFFFF) put(p, a, count * 4);
}
void recSetLineCap(GPort *p, QSInt32 v) { record<GPortOpSetLineCap>(p, {v}); }
void recSetLineJoin(GPort *p, QSInt32 v) { record<GPortOpSetLineJoin>(p, {v}); }
void recSetMiterLimit(GPort *p, QSFixed v) { record<GPortOpSetMiterLimit>(p, {v}); }
// Record first, name second: playColour reads them in this order and looks for a name only when
// the presence word is set.
void recSetColor(GPort *p, const GPortColor *c) {
  if (c == nullptr || uncoloured(p)) return;
  Head<GPortOpSetColor> h;
  colourWords(c, h.w);
  emit(p, h);
  putName(p, c->colorant);
}
void recSetColorFull(GPort *p, const GPortColorFull *c) {
  if (c == nullptr || uncoloured(p)) return;
  Head<GPortOpSetColorFull> h;
  colourWords(&c->color, h.w);
  h.w[kColExtra] = c->extra;
  emit(p, h);
  putName(p, c->color.colorant);
}
void recSetColorExtra(GPort *p, const QSInt32 *e) {
  if (e != nullptr && !uncoloured(p)) record<GPortOpSetColorExtra>(p, {*e});
}
void recSetGray(GPort *p, QSFixed g) {
  if (!uncoloured(p)) record<GPortOpSetGray>(p, {g});
}
void recSetRGB(GPort *p, QSFixed r, QSFixed g, QSFixed b) {
  if (!uncoloured(p)) record<GPortOpSetRGBColor>(p, {r, g, b});
}
void recSetCMYK(GPort *p, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
  if (!uncoloured(p)) record<GPortOpSetCMYKColor>(p, {c, m, y, k});
}
void recSetCalGray(GPort *p, QSFixed g) {
  if (!uncoloured(p)) record<GPortOpSetCalGray>(p, {g});
}
void recSetCalRGB(GPort *p, QSFixed r, QSFixed g, QSFixed b) {
  if (!uncoloured(p)) record<GPortOpSetCalRGB>(p, {r, g, b});
}
void recSetCalCMYK(GPort *p, QSFixed c, QSFixed m, QSFixed y, QSFixed k) {
  if (!uncoloured(p)) record<GPortOpSetCalCMYK>(p, {c, m, y, k});
}
void recSetLab(GPort *p, QSFixed l, QSFixed a, QSFixed b) {
  if (!uncoloured(p)) record<GPortOpSetLab>(p, {l, a, b});
}
// The structure is copied whole, so its memory layout is the record format. The assertion ties its
// size to the word count, and setSpace reverses the copy when playing.
template <QSInt32 Op, class T>
void recSpace(GPort *p, const T *space) {
  static_assert(sizeof(T) == static_cast<size_t>(kWords[Op]) * 4, "a space is its record's words");
  if (space == nullptr) return;
  Head<Op> h;
  std::memcpy(h.w, space, sizeof(T));
  emit(p, h);
}
void recSetOverprint(GPort *p, QSInt32 v) { record<GPortOpSetOverprint>(p, {v}); }
// The index word has three cases: -2 for clearing the colour procedure, -1 for a reader that is
// not registered, and otherwise the reader's position in the table.
void recSetColorProc(GPort *p, GPortPaintProcRec *obj, void *data) {
  if (obj == nullptr) {
    record<GPortOpSetColorProc>(p, {-2});
    return;
  }
  // A reader nobody registered cannot be named in a list: the record says
  // so, and playing stops there.
  const QSInt32 index = indexIn(paintReaders, reinterpret_cast<GPortPaintReader>(obj->reader));
  record<GPortOpSetColorProc>(p, {index});
  // The writer sends its data straight to the sink, right behind the index word. The registered
  // reader must consume exactly those bytes, because the player takes whatever comes next as an
  // opcode. For an index of -1 nothing is written, as the player does not get past that record.
  if (index >= 0 && obj->write != nullptr) obj->write(obj, data, rec(p)->sink);
}
void recFill(GPort *p) { record<GPortOpFill>(p); }
void recEOFill(GPort *p) { record<GPortOpEOFill>(p); }
void recStroke(GPort *p) { record<GPortOpStroke>(p); }

// Two 4-byte values for each component: 1 * 2 * 4 = 8 for gray, 3 * 2 * 4 = 24 for RGB and Lab, 4
// * 2 * 4 = 32 for CMYK. Recorder and player both take the size from here, so an unknown kind
// carries no decode bytes on either side.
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
  // The corners are 16-bit and the product is formed in 64 bits, so it cannot overflow. Rows 10 to
  // 14 at 100 bytes a row give 400. An image without rows gives 0, which still counts as having
  // samples.
  const int64_t rows = static_cast<int64_t>(im->y1) - im->y0;
  if (im->samples == nullptr || rows < 0 || im->rowBytes < 0) return -1;
  const int64_t n = rows * im->rowBytes;
  return n > 0x7FFFFFFF ? -1 : n;
}

// Writes the fixed words and then decode, palette and samples, each only if present. playImage
// reads them in the same order with sizes worked out from the fixed words, so the two functions
// have to change together.
void recDrawImage(GPort *p, const GPortImage *im, const void *m, QSInt32 flags) {
  if (im == nullptr || m == nullptr) return;
  const int64_t samples = sampleBytes(im);
  // A palette entry is 4 bytes. The limit keeps the byte count within a signed 32-bit number:
  // 0x1FFFFFFF * 4 = 0x7FFFFFFC. The same limit guards the other word counts in this format.
  const QSInt32 palette =
      im->palette != nullptr && im->paletteCount > 0 && im->paletteCount <= 0x1FFFFFFF ? im->paletteCount : 0;
  Head<GPortOpDrawImage> h;
  QSInt16 corners[4] = {im->x0, im->y0, im->x1, im->y1};
  std::memcpy(h.w + kImgCorners, corners, 8);
  h.w[kImgSamples] = samples >= 0 ? 1 : 0;
  h.w[kImgRowBytes] = im->rowBytes;
  // Two single bytes and a 16-bit number share one word. They are copied through a byte array so
  // that their places in memory are the same when playImage takes them apart.
  uint8_t kf[4] = {im->colorKind, im->formatFlags, 0, 0};
  std::memcpy(kf + 2, &im->bitsPerPixel, 2);
  std::memcpy(h.w + kImgKind, kf, 4);
  h.w[kImgDecode] = present(im->decode);
  h.w[kImgPalette] = palette;
  h.w[kImgHasPalette] = palette > 0 ? 1 : 0;
  std::memcpy(h.w + kImgMatrix, m, 24);
  h.w[kImgFlags] = flags;
  emit(p, h);
  if (im->decode != nullptr) put(p, im->decode, decodeBytes(im->colorKind));
  if (palette > 0) put(p, im->palette, palette * 4);
  if (samples > 0) put(p, im->samples, static_cast<QSInt32>(samples));
}

// The pointers in a node are replaced by a table index, presence words and lengths. The next
// pointer is not stored at all, because the order of the nodes in the record gives the chain.
void nodeWords(const GPortMaskNode *n, QSInt32 producer, QSInt32 dataLen, QSInt32 wordCount,
               QSInt32 (&out)[kNodeSize]) {
  out[0] = 0;
  out[kNodeWords1] = n->producerWords1[0];
  out[kNodeWords1 + 1] = n->producerWords1[1];
  out[kNodeProducer] = producer;
  out[kNodeHasData] = dataLen > 0 ? 1 : 0;
  out[kNodeDataLength] = dataLen;
  for (int i = 0; i < 6; ++i) out[kNodeWords2 + i] = n->producerWords2[i];
  out[kNodeHasWords] = wordCount > 0 ? 1 : 0;
  out[kNodeWordCount] = wordCount;
  out[kNodeFlags] = n->flags;
  out[kNodeX] = n->x;
  out[kNodeY] = n->y;
}

void recFillMasks(GPort *p, void *chain, QSInt32 mode) {
  const GPortMaskNode *first = static_cast<const GPortMaskNode *>(chain);
  QSInt32 n = 0;
  // The count stands in front of the nodes, so the chain is walked once to count it and again to
  // write it. It must not change in between.
  for (const GPortMaskNode *k = first; k != nullptr && n < 0x7FFFFFFF; k = k->next) ++n;
  if (n == 0) return;
  record<GPortOpFillMasks>(p, {mode, n});
  for (const GPortMaskNode *k = first; k != nullptr; k = k->next) {
    // A null pointer or a length that is not positive is recorded as 0. The presence word, the
    // stored length and the bytes written below all come from this one value and so agree.
    const QSInt32 dataLen = k->data != nullptr && k->dataLength > 0 ? k->dataLength : 0;
    const QSInt32 words = k->words != nullptr && k->wordCount > 0 && k->wordCount <= 0x1FFFFFFF ? k->wordCount : 0;
    QSInt32 w[kNodeSize];
    // A producer that is not registered gets -1, and playing stops at that node.
    nodeWords(k, indexIn(maskProducers, k->producer), dataLen, words, w);
    put(p, w, sizeof w);
    put(p, k->data, dataLen);
    put(p, k->words, words * 4);
  }
}

// A comment with a length but no data is recorded as empty. A negative length is kept as it is and
// no bytes follow; the player passes it on to the comment callback in the same way.
void recAddComment(GPort *p, QSInt32 kind, const void *data, QSInt32 length) {
  if (data == nullptr && length > 0) length = 0;
  record<GPortOpAddComment>(p, {kind, length});
  put(p, data, length);
}

void recSetPattern(GPort *p, void *cell, const void *m, QSInt32 form) { GPortRecordSetPattern(p, cell, m, form); }

// Not recorded: they keep the base port's behaviour.
void recIgnore(GPort *) {}
void recSetStrokeAdjust(GPort *, QSInt32) {}
DevBool recResume(GPort *) { return 1; }
DevBool recCheckError(GPort *) { return 0; }

#define REC_ENTRY(name, ret, params, args) nullptr,
// Starts from a table of nulls with one entry for each operation the port knows, then fills in the
// recorded ones. An operation added to GPORT_OPERATIONS stays null here until it is assigned, and
// it also needs a record kind and a case in playOne.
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
  // Comes right after a pointer and is therefore aligned for words, which matters because callers
  // read dash, decode and palette values in place through casts.
  uint8_t local[64];
  uint8_t *heap = nullptr;
  size_t cap = 0;
  explicit VarBuffer(const GPortAllocator *a) : alloc(a) {}
  ~VarBuffer() { GPortFree(alloc, heap); }
  // A copy would hold the same heap pointer, and both destructors would free it.
  VarBuffer(const VarBuffer &) = delete;
  VarBuffer &operator=(const VarBuffer &) = delete;
  // Ask for this only after fill, which may move the bytes to a new block. Use a buffer for one
  // fill only: once there is a heap block it is returned here, even if a later short part went
  // into local.
  uint8_t *data() { return heap != nullptr ? heap : local; }
};

// No means go on with the next record, End means the list finished between two records, and Bad
// means that playing cannot continue.
enum class Stop { No, End, Bad };

// The state of one run. The sink's position is the real cursor: each play function must leave it
// just behind its record, even without a target, or the next opcode is read from the wrong place.
// The target may be null; the list is then still read and checked, and comments are still
// delivered.
struct Player {
  GPortRecordSink *sink;
  const GPortAllocator *alloc;
  GPort *target;
  GPortRecordCommentProc comment;

  // The sink receives the wanted count and writes back how many bytes it delivered. Anything short
  // of the full count is a failure, so callers do not use partly filled data.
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
    // The buffer's own allocator is used, not the player's, because its destructor frees with that
    // one. playPattern relies on this with a buffer from the library allocator.
    const GPortAllocator *alloc = b.alloc;
    if (n < 0 || n > 0x7FFFFFFF) return false;
    if (static_cast<size_t>(n) <= sizeof b.local) return read(b.local, static_cast<QSInt32>(n));
    size_t got = 0;
    while (got < static_cast<size_t>(n)) {
      // For n = 200000 the reads are three of 65536 bytes and one of 3392, and the block grows
      // from 65536 to 131072 to 200000. A list that ends early fails at the first short read,
      // before the larger blocks are requested.
      const size_t chunk = static_cast<size_t>(n) - got < 65536 ? static_cast<size_t>(n) - got : 65536;
      if (got + chunk > b.cap) {
        size_t want = b.cap * 2 > got + chunk ? b.cap * 2 : got + chunk;
        // Doubling could overshoot the known final size, so the last growth is cut to exactly n.
        if (want > static_cast<size_t>(n)) want = static_cast<size_t>(n);
        uint8_t *grown = static_cast<uint8_t *>(GPortAlloc(alloc, want));
        if (grown == nullptr) return false;
        // The allocator interface used here has no resize, so the bytes read so far are copied
        // before the old block is freed.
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
  Stop playImage(const QSInt32 *w);
  Stop playMasks(const QSInt32 *w);
  Stop playColour(const QSInt32 *w, bool full);
  Stop playPattern(const QSInt32 *w, bool byReference);
  Stop playColorProc(const QSInt32 *w);
  // Copies the words into a real structure instead of casting the pointer, which gives the setter
  // properly aligned and typed data. The structure lives only for the duration of the call.
  template <class T>
  void setSpace(const QSInt32 *w, void (*set)(GPort *, const T *)) {
    T space;
    std::memcpy(&space, w, sizeof space);
    set(target, &space);
  }
};

// The words are copied into floats because they arrive as integers. One NaN or infinity is enough
// to refuse the matrix. Call this only when the form or flag says the words are floats, as any bit
// pattern is valid for fixed numbers.
bool finiteFloats(const void *m) {
  float f[6];
  std::memcpy(f, m, sizeof f);
  for (float v : f)
    if (!std::isfinite(v)) return false;
  return true;
}

Stop Player::playColour(const QSInt32 *w, bool full) {
  GPortColorFull c = {};
  c.color.tint = w[kColTint];
  c.color.model = w[kColModel];
  c.color.calibrated = w[kColCalibrated];
  for (int i = 0; i < 4; ++i) c.color.c[i] = w[kColValues + i];
  // Only the full record has this word; for SetColor that array position was not read from the
  // list.
  if (full) c.extra = w[kColExtra];
  VarBuffer name(alloc);
  if (w[kColName] != 0) {
    QSInt32 len;
    // A stored name has at least its closing zero, so a length below 1 is refused. This also keeps
    // the index len - 1 below from going negative.
    if (!read(&len, 4) || len < 1 || !fill(name, len)) return Stop::Bad;
    // The last byte is forced to zero whatever the list holds, so code that walks the name as a C
    // string stops inside the buffer.
    name.data()[len - 1] = 0;
    c.color.colorant = reinterpret_cast<const char *>(name.data());
  }
  // Tested only after the name has been read, so that the sink stands at the next record even
  // without a target.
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
  // The bits of one row rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  // A record with a rowBytes of 1 would be refused, since a drawing routine would read past the
  // row.
  const int64_t need = ((static_cast<int64_t>(im.x1) - im.x0) * im.bitsPerPixel + 7) / 8;
  return im.samples == nullptr || im.y1 == im.y0 || need <= im.rowBytes;
}

// Rebuilds the image from the fixed words and then reads the variable parts in the recorder's
// order. The three buffers own the data and end with this function, so the image's pointers are
// good only during the draw call.
Stop Player::playImage(const QSInt32 *w) {
  GPortImage im = {};
  QSInt16 corners[4];
  std::memcpy(corners, w + kImgCorners, 8);
  im.x0 = corners[0], im.y0 = corners[1], im.x1 = corners[2], im.y1 = corners[3];
  im.rowBytes = w[kImgRowBytes];
  uint8_t kf[4];
  std::memcpy(kf, w + kImgKind, 4);
  im.colorKind = kf[0];
  im.formatFlags = kf[1];
  std::memcpy(&im.bitsPerPixel, kf + 2, 2);
  const QSInt32 flags = w[kImgFlags];
  if ((flags & GPortImageFloatMatrix) && !finiteFloats(w + kImgMatrix)) return Stop::Bad;
  VarBuffer decode(alloc), palette(alloc), samples(alloc);
  if (w[kImgDecode] != 0) {
    // The size depends on the colour kind, which must therefore be unpacked first. An unknown kind
    // gives 0 and leaves the decode pointer null.
    const int n = decodeBytes(im.colorKind);
    if (!fill(decode, n)) return Stop::Bad;
    if (n > 0) im.decode = reinterpret_cast<const QSFixed *>(decode.data());
  }
  const QSInt32 entries = w[kImgPalette];
  if (entries != 0) {
    if (entries < 0 || entries > 0x1FFFFFFF || !fill(palette, static_cast<int64_t>(entries) * 4)) return Stop::Bad;
    im.paletteCount = entries;
    im.palette = palette.data();
  }
  if (w[kImgSamples] != 0) {
    const int64_t rows = static_cast<int64_t>(im.y1) - im.y0;
    if (rows < 0 || im.rowBytes < 0 || !fill(samples, rows * im.rowBytes)) return Stop::Bad;
    im.samples = samples.data();
  }
  // Checked after all parts are read, because the row test depends on whether there are samples,
  // and before the image reaches any drawing code.
  if (!imageSane(im)) return Stop::Bad;
  if (target != nullptr) GPortDrawImageFull(target, &im, w + kImgMatrix, flags);
  return Stop::No;
}

// Node storage for one FillMasks record; grown as nodes arrive.
struct NodeArray {
  const GPortAllocator *alloc;
  GPortMaskNode *nodes = nullptr;
  uint8_t **buffers = nullptr;  // two a node: data, words
  QSInt32 count = 0, cap = 0;
  // Frees the buffers of every counted node, so playMasks can return from any point without
  // cleaning up itself. Slots that were never filled hold null, set by add.
  ~NodeArray() {
    for (QSInt32 i = 0; i < 2 * count; ++i) GPortFree(alloc, buffers[i]);
    GPortFree(alloc, buffers);
    GPortFree(alloc, nodes);
  }
  GPortMaskNode *add() {
    if (count == cap) {
      // Capacity goes 8, 16, 32 and so on as nodes really arrive. The count in the record is not
      // used to reserve memory, since it may be far larger than the list.
      const QSInt32 c = cap == 0 ? 8 : cap * 2;
      auto *n = static_cast<GPortMaskNode *>(GPortAlloc(alloc, sizeof(GPortMaskNode) * static_cast<size_t>(c)));
      auto *b = static_cast<uint8_t **>(GPortAlloc(alloc, sizeof(uint8_t *) * 2 * static_cast<size_t>(c)));
      // Both new arrays must exist before either old one is given up. On failure the old ones stay
      // in place for the destructor.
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
    // The returned pointer is good only until the next call, which may move the whole array.
    return &nodes[count++];
  }
};

Stop Player::playMasks(const QSInt32 *head) {
  const QSInt32 mode = head[0], n = head[1];
  if (n < 0) return Stop::Bad;
  NodeArray arr{alloc};
  for (QSInt32 i = 0; i < n; ++i) {
    QSInt32 w[kNodeSize];
    if (!words(w)) return Stop::Bad;
    GPortMaskNode *node = arr.add();
    if (node == nullptr) return Stop::Bad;
    node->producerWords1[0] = w[kNodeWords1];
    node->producerWords1[1] = w[kNodeWords1 + 1];
    node->producer = lookup(maskProducers, w[kNodeProducer]);
    // The table index did not lead to a producer, so the node cannot be drawn and the record is
    // refused.
    if (node->producer == nullptr) return Stop::Bad;
    for (int k = 0; k < 6; ++k) node->producerWords2[k] = w[kNodeWords2 + k];
    node->flags = w[kNodeFlags];
    node->x = w[kNodeX];
    node->y = w[kNodeY];
    if (w[kNodeHasData] != 0) {
      const QSInt32 len = w[kNodeDataLength];
      if (len <= 0) return Stop::Bad;
      // The bytes are gathered in a growing buffer first and copied to a block of their own once
      // they have all arrived. The copy is needed because the buffer ends with this block, while
      // the node must keep its data until the whole chain has been filled.
      VarBuffer b(alloc);
      if (!fill(b, len)) return Stop::Bad;
      uint8_t *own = static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(len)));
      if (own == nullptr) return Stop::Bad;
      std::memcpy(own, b.data(), static_cast<size_t>(len));
      // Storing the pointer here hands the block to the array, whose destructor frees it. Node i
      // uses slots 2 * i for data and 2 * i + 1 for words.
      arr.buffers[2 * i] = own;
      node->data = own;
      node->dataLength = len;
    }
    if (w[kNodeHasWords] != 0) {
      const QSInt32 count = w[kNodeWordCount];
      if (count <= 0 || count > 0x1FFFFFFF) return Stop::Bad;
      VarBuffer b(alloc);
      if (!fill(b, static_cast<int64_t>(count) * 4)) return Stop::Bad;
      uint8_t *own = static_cast<uint8_t *>(GPortAlloc(alloc, static_cast<size_t>(count) * 4));
      if (own == nullptr) return Stop::Bad;
      std::memcpy(own, b.data(), static_cast<size_t>(count) * 4);
      arr.buffers[2 * i + 1] = own;
      node->words = reinterpret_cast<const QSInt32 *>(own);
      node->wordCount = count;
    }
  }
  // The chain is linked only now, because growing the array moves the nodes and would leave
  // earlier links pointing into freed memory. The last node keeps the null that add gave it.
  for (QSInt32 i = 0; i + 1 < arr.count; ++i) arr.nodes[i].next = &arr.nodes[i + 1];
  if (target != nullptr) GPortFillMasks(target, arr.count > 0 ? arr.nodes : nullptr, mode);
  return Stop::No;
}

Stop Player::playColorProc(const QSInt32 *w) {
  const QSInt32 index = w[0];
  if (index == -2) {
    if (target != nullptr) GPortSetColorProc(target, nullptr, nullptr);
    return Stop::No;
  }
  GPortPaintReader reader = lookup(paintReaders, index);
  GPortPaintProcRec *obj = nullptr;
  void *data = nullptr;
  // The reader consumes the object's data from the sink and builds the object. A reader that
  // reports success without an object is treated as a failure too.
  if (reader == nullptr || !reader(sink, &obj, &data) || obj == nullptr) return Stop::Bad;
  if (target != nullptr)
    GPortSetColorProc(target, obj, data);
  else if (obj->release != nullptr)
    obj->release(obj, data);
  return Stop::No;
}

// Plays a cell stored in place, or one that an earlier SetPattern record holds. For a reference it
// jumps back to that header, reads the cell's bytes behind it and then returns to where it was.
Stop Player::playPattern(const QSInt32 *w, bool byReference) {
  const QSInt32 *ref = w;
  QSInt32 back = 0;
  QSInt32 header[kWords[GPortOpSetPattern]];
  const QSInt32 *h = w;
  if (byReference) {
    // The reference's own words have been read already, so this is the position of the next
    // record.
    sink->proc(sink, GPortSinkTell, nullptr, &back);
    // The header must be an earlier one.
    if (ref[kRefHeader] < 0 || ref[kRefHeader] >= back) return Stop::Bad;
    QSInt32 at = ref[kRefHeader];
    // The stored position is that of the header, just behind its opcode. If the opcode lies at
    // 100, the header is at 104 and takes 64 bytes, so after reading it the sink stands at 168,
    // where the cell's list begins.
    sink->proc(sink, GPortSinkSeek, nullptr, &at);
    if (!words(header)) return Stop::Bad;
    h = header;
  }
  const QSInt32 length = h[kPatLength];
  const QSInt32 *matrix = byReference ? ref + kRefMatrix : h + kPatMatrix;
  const QSInt32 form = byReference ? ref[kRefForm] : h[kPatForm];
  // The matrix is taken as floats for any form other than 0, just as in ConcatMatrix.
  if (length < 0 || (form != 0 && !finiteFloats(matrix))) return Stop::Bad;
  GPort *cell = GPortPatternCellCreate(alloc, h + kPatBBox, h + kPatStep, h[kPatFlags]);
  if (cell == nullptr) return Stop::Bad;
  VarBuffer bytes(GPortLibraryAllocator());
  bool ok = fill(bytes, length) && GPortPatternCellAppend(cell, bytes.data(), length);
  if (ok && target != nullptr) GPortSetPattern(target, cell, matrix, form);
  // The cell was created here, so it is released here on success and on failure alike.
  GPortPatternCellRelease(cell);
  // Without this the records after the pattern's first use would be played again. The earlier
  // error returns can leave the position alone, because Bad ends the run.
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
  // The range check has to come before kWords is indexed with the opcode.
  if (count != 4 || op < 0 || op >= GPortOpCount) return Stop::Bad;
  QSInt32 w[kMaxWords];
  // Reads the fixed part of any kind in one step. The variable parts are left for the cases below.
  if (!read(w, kWords[op] * 4)) return Stop::Bad;
  GPort *t = target;
  auto pt = [&](int i) { return GPortPoint{w[i], w[i + 1]}; };
  // This first switch takes the records that have more to read or something to check, and it runs
  // without a target too. Records that are complete with their fixed words fall through to the
  // second switch.
  switch (op) {
    case GPortOpAddComment: {
      const QSInt32 len = w[1] > 0 ? w[1] : 0;
      VarBuffer b(alloc);
      if (!fill(b, len)) return Stop::Bad;
      // The callback gets the recorded length unchanged, which may be zero or negative, and null
      // data in those cases. The data is gone once the callback returns.
      if (comment != nullptr) comment(t, w[0], len > 0 ? b.data() : nullptr, w[1]);
      return Stop::No;
    }
    case GPortOpSetDash: {
      const QSInt32 n = w[1] > 0 ? w[1] : 0;
      if (n > 0x1FFFFFFF) return Stop::Bad;
      VarBuffer b(alloc);
      if (!fill(b, static_cast<int64_t>(n) * 4)) return Stop::Bad;
      if (t != nullptr) GPortSetDash(t, w[0], n, reinterpret_cast<const QSFixed *>(b.data()));
      return Stop::No;
    }
    case GPortOpConcatMatrix:
      // Only checked here; the matrix is applied by the second switch, if there is a target.
      if (w[6] != 0 && !finiteFloats(w)) return Stop::Bad;
      break;
    case GPortOpSetColor:
    case GPortOpSetColorFull: return playColour(w, op == GPortOpSetColorFull);
    case GPortOpDrawImage: return playImage(w);
    case GPortOpFillMasks: return playMasks(w);
    case GPortOpSetPattern:
    case GPortOpSetPatternRef: return playPattern(w, op == GPortOpSetPatternRef);
    case GPortOpSetColorProc: return playColorProc(w);
    default: break;
  }
  // The fixed words have been consumed, so skipping the call leaves the sink at the next record.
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
    case GPortOpStroke: GPortStroke(t); break;
    case GPortOpMoveTo: {
      const GPortPoint a = pt(0);
      GPortMoveTo(t, &a);
      break;
    }
    case GPortOpMoveToRelative: {
      const GPortPoint a = pt(0);
      GPortMoveToRelative(t, &a);
      break;
    }
    case GPortOpLineTo: {
      const GPortPoint a = pt(0);
      GPortLineTo(t, &a);
      break;
    }
    case GPortOpCurveTo: {
      const GPortPoint a = pt(0), b = pt(2), c = pt(4);
      GPortCurveTo(t, &a, &b, &c);
      break;
    }
    case GPortOpCurveToV: {
      const GPortPoint b = pt(0), c = pt(2);
      GPortCurveToV(t, &b, &c);
      break;
    }
    case GPortOpConcatMatrix: GPortConcatMatrix(t, w, w[6]); break;
    case GPortOpTranslate: GPortTranslate(t, w[0], w[1]); break;
    case GPortOpScale: GPortScale(t, w[0], w[1]); break;
    case GPortOpSetLineWidth: GPortSetLineWidth(t, w[0]); break;
    case GPortOpSetLineCap: GPortSetLineCap(t, w[0]); break;
    case GPortOpSetLineJoin: GPortSetLineJoin(t, w[0]); break;
    case GPortOpSetMiterLimit: GPortSetMiterLimit(t, w[0]); break;
    case GPortOpSetColorExtra: GPortSetColorExtra(t, w); break;
    case GPortOpSetGray: GPortSetGray(t, w[0]); break;
    case GPortOpSetCalGray: GPortSetCalGray(t, w[0]); break;
    case GPortOpSetOverprint: GPortSetOverprint(t, w[0]); break;
    case GPortOpSetRGBColor: GPortSetRGBColor(t, w[0], w[1], w[2]); break;
    case GPortOpSetCalRGB: GPortSetCalRGB(t, w[0], w[1], w[2]); break;
    case GPortOpSetLab: GPortSetLab(t, w[0], w[1], w[2]); break;
    case GPortOpSetCMYKColor: GPortSetCMYKColor(t, w[0], w[1], w[2], w[3]); break;
    case GPortOpSetCalCMYK: GPortSetCalCMYK(t, w[0], w[1], w[2], w[3]); break;
    case GPortOpSetCalGraySpace: setSpace<GPortCalGray>(w, GPortSetCalGraySpace); break;
    case GPortOpSetCalRGBSpace: setSpace<GPortCalRGB>(w, GPortSetCalRGBSpace); break;
    case GPortOpSetCalCMYKSpace: setSpace<GPortCalCMYK>(w, GPortSetCalCMYKSpace); break;
    case GPortOpSetLabSpace: setSpace<GPortLabSpace>(w, GPortSetLabSpace); break;
    default: break;
  }
  return Stop::No;
}

}  // namespace

// Built on first use: the pattern cell copies it while other files start.
const GPortProcs *GPortRecorderProcs() {
  static const GPortProcs table = makeRecorderProcs();
  return &table;
}

// Sets up memory the caller has already allocated, for any port kind that records. The helpers
// cast a GPort back to GPortRecorder, so base must stay its first member, and a port that uses the
// recorder's procs must have been built as a GPortRecorder.
void GPortRecorderConstruct(GPortRecorder *r, const GPortProcs *procs, const GPortAllocator *alloc, QSInt32 kind,
                            GPortRecordSink *sink) {
  GPortConstruct(&r->base, procs, alloc, kind, nullptr);
  r->sink = sink;
}

// Records a whole cell in place: opcode, header and then the cell's own list. A null argument or a
// port that is not a pattern cell records nothing.
void GPortRecordSetPattern(GPort *p, void *source, const void *m, QSInt32 form) {
  GPort *cell = static_cast<GPort *>(source);
  if (cell == nullptr || m == nullptr || !GPortIsPatternCell(cell)) return;
  const QSInt32 n = GPortPatternCellLength(cell);
  uint8_t *bytes = n > 0 ? static_cast<uint8_t *>(GPortAlloc(&p->alloc, static_cast<size_t>(n))) : nullptr;
  // Leaves before anything is written, so running out of memory loses this pattern but does not
  // leave half a record in the list.
  if (n > 0 && bytes == nullptr) return;
  GPortPatternCellReadAll(cell, bytes);  // before writing: the source may be this very cell
  const QSInt32 op = GPortOpSetPattern;
  put(p, &op, 4);
  // The header's position lets later records name it (SetPatternRef).
  QSInt32 h[kWords[GPortOpSetPattern]];
  h[kPatHeaderAt] = 0;
  GPortRecordSink *s = rec(p)->sink;
  // Asked after the opcode has gone out and before the header does, so the position is that of the
  // header's first word, which is where playPattern seeks to.
  if (s != nullptr && s->proc != nullptr) s->proc(s, GPortSinkTell, nullptr, &h[kPatHeaderAt]);
  h[kPatLength] = n;
  std::memcpy(h + kPatMatrix, m, 24);
  h[kPatForm] = form;
  std::memcpy(h + kPatBBox, GPortPatternCellGetBBox(cell), 16);
  std::memcpy(h + kPatStep, GPortPatternCellGetStep(cell), 8);
  h[kPatFlags] = GPortPatternCellGetFlags(cell);
  put(p, h, sizeof h);
  put(p, bytes, n);
  GPortFree(&p->alloc, bytes);
}

extern "C" {

QSInt32 GPortRegisterPaintReader(GPortPaintReader reader) { return registerIn(paintReaders, reader); }
QSInt32 GPortRegisterMaskProducer(const GPortMaskProducer *producer) { return registerIn(maskProducers, producer); }

// Returns null if there is no allocator or no memory. The sink is kept as a pointer and has to
// stay valid while the port records or plays; with a null sink the port accepts calls and drops
// them.
GPort *GPortRecorderCreate(const GPortAllocator *alloc, GPortRecordSink *sink) {
  if (alloc == nullptr) return nullptr;
  auto *r = static_cast<GPortRecorder *>(GPortAlloc(alloc, sizeof(GPortRecorder)));
  if (r == nullptr) return nullptr;
  GPortRecorderConstruct(r, GPortRecorderProcs(), alloc, GPortKindDisplayList, sink);
  return &r->base;
}

GPortRecordSink *GPortRecorderSink(GPort *p) {
  // Only these two kinds are laid out as a GPortRecorder. For any other port the cast would read
  // memory that is not a sink pointer.
  if (p == nullptr || (p->kind != GPortKindDisplayList && p->kind != GPortKindPatternCell)) return nullptr;
  return rec(p)->sink;
}

// Plays the list from its start and returns 1 only if it ends cleanly between two records. On a
// bad record it returns 0, but the records before it have already reached the target. The sink's
// position is not put back afterwards.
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
      // The target is told as well as the caller, so that its own error state shows that the
      // drawing is incomplete.
      if (target != nullptr) target->procs->SetError(target);
      return 0;
    }
  }
}

}  // extern "C"
