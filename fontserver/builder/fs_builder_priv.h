// The glyph builder: scaled instances of a font, the charstring
// interpreter, outline memory and curve flattening. Builds run to their end
// inside the call; the pending code and the status calls collect the result.
#ifndef FS_BUILDER_PRIV_H
#define FS_BUILDER_PRIV_H
#include <cstdint>
#include "parser/fs_parse_priv.h"
#include "core/fs_shims_priv.h"
#include "core/fs_transform_priv.h"

// Results of the builder.
enum {
  FSBuildOK = 0,
  FSBuildAccented = 1,
  FSBuildBad = -1,
  FSBuildUnknownElement = -2,
  FSBuildDegenerate = -3,
  FSBuildNoMemory = -4,
  FSBuildAccentFailed = -8,
  FSBuildTooLarge = -9,
  FSBuildOutOfRange = -10,
  FSBuildNoData = -11,
  FSBuildTranslation = -12,
  FSBuildPending = -13,
  FSBuildReady = -14,
  FSBuildWrongState = -15,
  FSBuildBusy = -16
};

// Request flags.
enum : QSUns32 {
  FSReqHint = 0x01,
  FSReqOutline = 0x02,
  FSReqMetrics = 0x04,
  FSReqBase = 0x08,
  FSReqAccent = 0x10,
  FSReqRunImage = 0x20,
  FSReqOriented = 0x40,
  FSReqUsedSeac = 0x80,
  FSReqNoDraw = 0x400
};

// Instance flags.
enum : QSUns32 {
  FSInstSwapped = 0x10000,
  FSInstMirrorX = 0x80000,
  FSInstMirrorY = 0x400000,
  FSInstHintX = 0x40000000,
  FSInstHintY = 0x80000000,
  FSInstMidSize = 0x10,
  FSInstGlobalHints = 0x20,
  FSInstThinStems = 0x40,
  FSInstForceBold = 0x80
};

// The font's charstring data as the interpreter sees it. Offsets are
// big-endian numbers of 2, 3 or 4 bytes; another size or an entry of 0
// means not resident. Every table also carries how many entries it has and
// how many bytes its data block holds, so that no read leaves them.
struct FSCharstringSource {
  const unsigned char *direct;  // when set, the glyph's charstring
  QSInt32 directLength;
  const unsigned char *localBase, *localOffsets;
  const unsigned char *charBase, *charOffsets;
  const unsigned char *globalBase, *globalOffsets;
  QSInt32 requestedIndex;  // written before FetchCharstring
  QSInt16 localOffsetSize, charOffsetSize, globalOffsetSize;
  QSInt32 localCount, charCount, globalCount;
  QSInt32 localSize, charSize, globalSize;
};

struct FSGlyphMetrics {
  QSFixed sbX, sbY, widthX, widthY;  // character space
  QSInt32 overrideMode;              // 1, 2 or 4 replace the charstring's values
  QSFixed devSb[2], devWidth[2];
};

struct FSGlyphRequest {
  FSBuffer *buffers;  // five work buffers
  FSGlyphMetrics *metrics;
  QSFixed *bbox;      // x min, y min, x max, y max; for a seac the accent offset and the two codes
  QSFixed origin[2];  // device units
};

// Kinds handed to FetchCharstring.
enum { FSKindLocalSubr = 0, FSKindCharstring = 1, FSKindComponent = 2, FSKindGlobalSubr = 5 };

struct FSBuilderClientProcs {
  QSInt32 (*OtherSubrHook)(QSInt32 argCount, const QSFixed *args, void *clientData);
  QSInt32 (*GrowBuffer)(FSBuffer *buffer, QSInt32 extraBytes, QSInt32 flag, void *clientData);
  void *passThrough;
  QSInt32 (*GrowRunImage)(QSInt32 extraBytes, void *image, QSInt32 zero, void *clientData);
  void *(*Alloc)(QSUns32 size, void *clientData);
  void *(*Resize)(void *p, QSUns32 size, void *clientData);  // not called by the builder
  void (*Free)(void *p, void *clientData);
  // The data of the charstring or subroutine the source names (kind, and
  // the source's requested index), and its length; null when unavailable.
  const unsigned char *(*FetchCharstring)(QSInt32 kind, FSCharstringSource *source, QSInt32 *length, void *clientData);
  QSFixed ninth;  // set to 1.0 by FSBuilderNewInstance
};

// Path procedures the builder drives; points are 16.16 device values.
struct FSBuildPathProcs {
  void (*begin)(void *data);
  void (*moveTo)(const QSFixed *p, void *data);
  void (*lineTo)(const QSFixed *p, void *data);
  void (*curveTo)(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, void *data);
  void (*close)(void *data);
  void (*end)(void *data);
  void *data;
};

struct FSSnapTable {
  QSInt32 count;
  QSFixed charWidth[FSMaxStems], devWidth[FSMaxStems], target[FSMaxStems], ratio[FSMaxStems];
};

struct FSZone {
  QSFixed top, bottom, devTop, devBottom;
};

struct FSTransformInfo {
  QSFixed x, y;
  QSInt32 supersample;  // 1, 2 or 4
  QSInt32 secondFactor;
};
// What the servers build every instance with: both axis values 1.41421
// (so that hinting thins stems by 0.125 pixel), one sample per pixel.
constexpr QSFixed FSServerAxisValue = 92681;
constexpr FSTransformInfo FSServerTransformInfo{FSServerAxisValue, FSServerAxisValue, 1, 1};

struct FSRegistryItem {
  QSInt32 count;
  QSFixed *values;
};

struct FSBuilderInstance {
  QSFixed matrix[6];
  FSSnapTable snapY, snapX;  // from StdHW and StemSnapH; from StdVW and StemSnapV
  QSFixed blueScale, blueFuzz, blueShift;
  QSInt32 zoneCount;
  QSUns32 bottomMask;
  FSZone zones[FSMaxZones];
  QSFixed extentX, extentY;
  QSFixed sizeFactor;
  QSFixed expansionFactor;
  QSInt32 uniqueID;
  QSInt32 masterCount;
  QSFixed weights[FSMaxMasters];
  QSFixed strokeWidth;
  QSUns32 flags;
  QSInt32 subrCount;
  QSInt32 paintType;
  QSFixed deviceBox[4];
  QSFixed stdWidthFigure, stdWidthLarger;
  QSFixed transformInfo[2];
  QSInt32 randomSeed;
  QSFixed defaultSbX, defaultSbY, defaultWidthX, defaultWidthY;
  QSFixed *transient;
  QSInt32 transientSize;
  QSInt32 subrBias, gsubrBias, gsubrCount;
  QSInt32 supersample, secondFactor;
  FSRegistryItem registry[3];
  QSFixed corners[8];
  QSFixed nominalWidthX;
  QSInt16 charstringType;
  QSInt16 state;
  // A number no other set-up was given (0 for an instance not set up), by
  // which the stem placements of the instance are kept.
  uint64_t serial;
};

// Set-up of an instance; FSMatrixCheck is the standard check.
typedef QSInt32 (*FSMatrixCheckProc)(QSFixed *matrix, QSFixed unitsPerEm, FSBuilderInstance *inst,
                                     const FSTransformInfo *info, QSInt32 *hintX, QSInt32 *hintY);
QSInt32 FSMatrixCheck(QSFixed *matrix, QSFixed unitsPerEm, FSBuilderInstance *inst, const FSTransformInfo *info,
                      QSInt32 *hintX, QSInt32 *hintY);
QSInt32 FSInstanceSetup(const FSType1Private *hints, const QSFixed *matrix, const QSFixed *weights,
                        const FSTransformInfo *info, FSMatrixCheckProc check, FSBuilderClientProcs *procs,
                        FSBuilderInstance *inst);
QSInt32 FSSnapListClean(QSInt32 count, QSFixed *list);

// The font query of the glyph contexts: answer 1 for a ForceBold instance
// whose standard stems are thinner than one and a half pixels. 1 when it
// answered.
QSInt32 FSFontIsSmallAndFlagged(const FSBuilderInstance *inst, QSInt32 *answer);
// How far such an instance's glyphs are smeared: (27, 12.1875) character
// units in device pixels, fractions of about 0.2 and more rounded up.
void FSPixelThresholds(const FSBuilderInstance *inst, QSInt32 *x, QSInt32 *y);

// The procedure record.
struct FSBuilderProcs {
  QSInt32 (*NewInstance)(const FSType1Private *, const QSFixed *, const QSFixed *, const FSTransformInfo *,
                         FSBuilderClientProcs *, FSBuilderInstance **, void *);
  QSInt32 (*DisposeInstance)(FSBuilderInstance *, const FSBuilderClientProcs *, void *);
  QSInt32 (*Bitmap)(FSBuilderInstance *, const FSBuilderClientProcs *, FSCharstringSource *, FSGlyphRequest *, void *,
                    void *, void *);
  QSInt32 (*BitmapWithProcs)(FSBuilderInstance *, void *, FSCharstringSource *, FSGlyphRequest *, void *, void *,
                             void *);
  QSInt32 (*Outline)(FSBuilderInstance *, const FSBuilderClientProcs *, FSCharstringSource *, FSGlyphRequest *,
                     const FSBuildPathProcs *, QSUns32, void *);
  QSInt32 (*Metrics)(FSBuilderInstance *, const FSBuilderClientProcs *, FSCharstringSource *, FSGlyphRequest *, void *);
  QSInt32 (*Limits)(QSInt32 *, QSInt32 *, QSInt32 *, QSInt32 *, QSInt32 *);
  QSInt32 (*SetWeights)(const QSFixed *, QSInt32, FSBuilderInstance *);
  void (*TransformPointOriented)(const QSFixed *, QSUns32, QSFixed, QSFixed, QSFixed *);
  QSInt32 (*Idle)();
  QSInt32 (*Status)(FSBuilderInstance *);
  QSInt32 (*WaitStatus)(FSBuilderInstance *);
  QSInt32 (*Result)(FSBuilderInstance *);
  QSInt32 (*WaitResult)(FSBuilderInstance *);
  QSInt32 (*ResetState)(FSBuilderInstance *);
  QSInt32 (*SupportsMode)(QSInt32);
  QSInt32 number;  // 103
};

QSInt32 FSBuilderProcsInit(FSBuilderProcs *procs);
void FSBuilderSetUp(FSBuilderProcs *procs);
extern QSUns32 FSBuilderOptions;

QSInt32 FSBuilderNewInstance(const FSType1Private *hints, const QSFixed *matrix, const QSFixed *weights,
                             const FSTransformInfo *info, FSBuilderClientProcs *procs, FSBuilderInstance **out,
                             void *clientData);
QSInt32 FSBuilderDisposeInstance(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *clientData);
// Run-image builds. FSBuilderBitmap writes the glyph's runs into runImage
// (a GlyphRunImage); FSBuilderBitmapWithProcs keeps them in the request's
// fourth work buffer and draws them into bitmap (a GlyphBitmap), growing it
// through the caller's third procedure, which receives finishArg. Glyphs of
// 400 pixels or more answer -9; a crossing pool that cannot grow enough, -4.
struct FSCallerProcs {
  void *data;
  const FSBuilderClientProcs *procs;
};
// Run-image builds are hinted (as the instance allows) unless switched off
// here, for benchmarks that weigh what hinting costs.
void FSBuilderSetHinting(bool on);
QSInt32 FSBuilderBitmap(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                        FSGlyphRequest *request, void *reserved, void *runImage, void *clientData);
QSInt32 FSBuilderBitmapWithProcs(FSBuilderInstance *inst, void *callerProcs, FSCharstringSource *source,
                                 FSGlyphRequest *request, void *reserved, void *bitmap, void *finishArg);
QSInt32 FSBuilderOutline(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                         FSGlyphRequest *request, const FSBuildPathProcs *pathProcs, QSUns32 hintFlags,
                         void *clientData);
QSInt32 FSBuilderMetrics(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, FSCharstringSource *source,
                         FSGlyphRequest *request, void *clientData);
QSInt32 FSBuilderLimits(QSInt32 *a, QSInt32 *b, QSInt32 *c, QSInt32 *d, QSInt32 *e);
QSInt32 FSBuilderSetWeights(const QSFixed *weights, QSInt32 count, FSBuilderInstance *inst);
QSInt32 FSBuilderIdle();
QSInt32 FSBuilderStatus(FSBuilderInstance *inst);
QSInt32 FSBuilderWaitStatus(FSBuilderInstance *inst);
QSInt32 FSBuilderResult(FSBuilderInstance *inst);
QSInt32 FSBuilderWaitResult(FSBuilderInstance *inst);
QSInt32 FSBuilderResetState(FSBuilderInstance *inst);
QSInt32 FSBuilderSupportsMode(QSInt32 mode);
// Runs design-vector charstrings of a multiple-master font: Type 1, no
// drawing, ends at the first endchar.
QSInt32 FSBuildMetricsPrivate(const FSBuilderClientProcs *procs, FSCharstringSource *source, FSGlyphRequest *request,
                              const FSRegistryItem *registry, QSInt32 transientSize, void *clientData);

// Codes raised (FSRaise) deep inside a build: the entry points turn codes
// 256 to 273 into the result 256 minus the code. The pool codes go on to
// the frame that can grow the pool; a dropout pass that spends its budget
// keeps what it lit.
enum {
  FSRaiseFirst = 256,
  FSRaiseStopped = 256,     // result 0: the run stopped where it was asked to
  FSRaiseBad = 257,         // FSBuildBad
  FSRaiseNoMemory = 260,    // FSBuildNoMemory, or a pool to grow
  FSRaiseOutOfRange = 266,  // FSBuildOutOfRange
  FSRaiseNoData = 267,      // FSBuildNoData
  FSRaiseLast = 273,
  FSRaiseDropoutSpent = 274
};
constexpr QSInt32 FSRaiseOf(QSInt32 result) { return FSRaiseFirst - result; }

// The interpreter (one run; module-wide state).
QSInt32 FSInterpretCharstring(FSBuilderInstance *inst, const FSBuilderClientProcs *procs, void *clientData,
                              FSCharstringSource *source, FSGlyphRequest *request, const FSBuildPathProcs *path,
                              QSUns32 *options);

// Outline memory: a chain of blocks of 200 words of elements.
struct FSOutlineBlock {
  FSOutlineBlock *next;
  QSInt32 words[200];
};
struct FSOutlineMemory {
  void *clientData;
  const FSBuilderClientProcs *procs;
  FSOutlineBlock *first, *last;
  QSInt32 pos, limit;
  QSInt32 pendingMove;
  QSFixed pending[2];
  QSInt32 drawn;
};
enum {
  FSElemMove = 21,
  FSElemLine = 5,
  FSElemCurve = 8,
  FSElemClose = 9,
  FSElemCharEnd = 15,
  FSElemEnd = 14,
  FSElemNextBlock = 16,
  FSElemOffset = 1548
};
void OutlineGetMemory(FSOutlineMemory *outline);  // raises FSRaiseNoMemory when memory is short
void FSOutlineFree(FSOutlineMemory *outline);
// The recording procedures (data: the outline memory).
FSBuildPathProcs FSOutlineRecorder(FSOutlineMemory *outline);
void FSOutlineAddOffset(const QSFixed *point, FSOutlineMemory *outline);  // null point: offset off
void FSOutlineAddEnd(FSOutlineMemory *outline);
QSInt32 FSOutlineReplay(const FSOutlineBlock *first, const FSBuilderClientProcs *procs,
                        const FSBuildPathProcs *pathProcs, QSFixed *bbox, QSInt32 swapXY, QSInt32 parity,
                        void *clientData);

// Curve flattening into line segments.
struct FSLineSink {
  QSFixed tolerance;  // 16.16 device units
  void (*lineTo)(const QSFixed *p, void *data);
  void *data;
};
void FSCurveFlatten(const QSFixed *p0, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3, FSLineSink *sink);

// Point emitters: [0] line emitters, [1] move emitters, 16 each. Index bits:
// 0 swapped, 1 y mirrored, 2 x mirrored, 3 into the scan converter's point
// buffer.
struct FSEmitterWrap {
  const FSBuildPathProcs *caller;
  QSUns32 flags;  // the instance's orientation bits
};
typedef void (*FSPointEmitter)(const QSFixed *p, void *wrap);
extern FSPointEmitter FSPointEmitters[2][16];
void FSFillPointEmitters();
bool FSEmptyEmitters();
// The scan converter's point buffer (70 points) and its input procedure.
constexpr QSInt32 FSPointBufferSize = 70;
struct FSPointBuffer {
  QSInt32 count;
  QSFixed points[FSPointBufferSize][2];
  void (*addPoints)(const QSFixed (*points)[2], QSInt32 count, QSInt32 closing, void *data);
  void *data;
};
extern FSPointBuffer FSScanPointBuffer;

// Glue through which the servers reach the builder of a font.
QSInt32 FSInitBuildRecord(FSBuilderClientProcs *record,
                          const unsigned char *(*fetch)(QSInt32, FSCharstringSource *, QSInt32 *, void *));
QSInt32 FSFontBuildCharPath(const FSBuilderProcs *procs, FSBuilderInstance *inst,
                            const FSBuilderClientProcs *clientProcs, FSCharstringSource *source,
                            FSGlyphRequest *request, const FSPathProcs *pathProcs, void *pathClient, QSUns32 hintFlags,
                            void *clientData);
QSInt32 FSFontBuildMetrics(const FSBuilderProcs *procs, FSBuilderInstance *inst,
                           const FSBuilderClientProcs *clientProcs, FSCharstringSource *source, FSGlyphRequest *request,
                           void *clientData);
#endif
