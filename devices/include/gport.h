// Graphics ports: objects with a table of 51 operations in a fixed order
// (path construction, clipping, graphics-state stack, transformation, line
// attributes, colour, painting, images, glyph masks, batches and a sticky
// error flag), reached through one C entry point per operation.
//
// Ports never raise. A port that runs out of memory or meets an impossible
// argument sets its error flag; owners read it with GPortCheckError.
#ifndef GPORT_H
#define GPORT_H

#include "gport_alloc.h"
#include "gport_region.h"

typedef struct GPort GPort;

enum GPortKind { GPortKindRendering = 0, GPortKindDisplayList = 3, GPortKindPatternCell = 5, GPortKindGDI = 6 };

typedef struct GPortMatrix {
  QSFixed a, b, c, d, tx, ty;
} GPortMatrix;
typedef struct GPortFloatMatrix {
  float a, b, c, d, tx, ty;
} GPortFloatMatrix;

enum { GPortGray = 0, GPortRGB = 1, GPortCMYK = 2, GPortLab = 3 };

// The colour as the colour operators hand it (eight words).
typedef struct GPortColor {
  const char *colorant;  // null or empty for process colours
  QSFixed tint;
  QSInt32 model;       // GPortGray .. GPortLab
  QSInt32 calibrated;  // 1: in the current calibrated space of the model
  QSFixed c[4];
} GPortColor;
// The port's full form: the colour and a word the device procedures read.
typedef struct GPortColorFull {
  GPortColor color;
  QSInt32 extra;
} GPortColorFull;

// The image record. Callers of GPortDrawImage fill in the head up to and
// including palette; GPortDrawImageFull reads the soft-mask part too.
typedef struct GPortImage {
  QSInt16 x0, y0, x1, y1;  // sample bounds, x1 and y1 exclusive
  const uint8_t *samples;  // sample (x0, y0)
  QSInt32 rowBytes;
  uint8_t colorKind;    // GPortGray .. GPortLab
  uint8_t formatFlags;  // bit 0 little-endian wide samples; bit 1 device pixels
  QSInt16 bitsPerPixel;
  const QSFixed *decode;  // a pair per component, or null
  QSInt32 paletteCount;
  const uint8_t *palette;      // four bytes per entry
  const uint8_t *maskSamples;  // soft mask with the same bounds, or null
  QSInt32 maskRowBytes;
  QSInt32 maskBits;
  const QSFixed *maskDecode;
} GPortImage;
#define GPortImageHeadSize offsetof(GPortImage, maskSamples)

enum { GPortImageFloatMatrix = 1, GPortImageMask = 2, GPortImageCalibrated = 4 };

typedef struct GPortCalGray {
  QSFixed white[3], black[3], gamma;
} GPortCalGray;
typedef struct GPortCalRGB {
  QSFixed white[3], black[3], gamma[3], matrix[9];
} GPortCalRGB;
typedef struct GPortCalCMYK {
  QSInt32 words[54];
} GPortCalCMYK;
typedef struct GPortLabSpace {
  QSFixed white[3], black[3], aMin, aMax, bMin, bMax;
} GPortLabSpace;

// The argument of GPortClipToRegion and GPortFillRegion.
typedef struct GPortPlacedRegion {
  QSInt32 format;  // below 256
  QSInt16 x, y;    // translation the region was built at; x = -32768: unshifted
  GPortRegion region;
} GPortPlacedRegion;

typedef struct GPortPaintProcRec GPortPaintProcRec;
typedef DevBool (*GPortPaintProc)(GPortPaintProcRec *obj, void *paintData, const DevMatrix *deviceMatrix, void *device,
                                  const GPortRegion *area, const GPortRegion *clip, const GPortPoint *originShift,
                                  QSInt32 flags);
struct GPortPaintProcRec {
  GPortPaintProc paint;
  void *reserved;
  void (*release)(GPortPaintProcRec *obj, void *paintData);
  DevBool (*write)(GPortPaintProcRec *obj, void *paintData, void *streamWriter);
  void *reader;  // rebuilds the object from a display list
};

typedef struct GPortMaskProcs {
  void *directDraw, *bounds, *render;
} GPortMaskProcs;

// The procedures of GPortMaskProcs (stored there as plain pointers).
// Direct drawing answers true when it drew the mask itself; bounds gives
// the mask's device rectangle and whether it wants 8-bit coverage (false:
// nothing to draw); render fills the cleared mask rows.
typedef DevBool (*GPortMaskDirectProc)(const GPortMaskProcs *procs, void *client, QSInt32 flags, GPort *port,
                                       const QSDevRect *clipBox, const DevMatrix *matrix, QSInt32 factor, QSInt32 x,
                                       QSInt32 y);
typedef DevBool (*GPortMaskBoundsProc)(const GPortMaskProcs *procs, void *client, QSInt32 flags,
                                       const DevMatrix *matrix, const QSDevRect *clipBox, QSDevRect *rect,
                                       DevBool *eightBit);
typedef void (*GPortMaskRenderProc)(const GPortMaskProcs *procs, void *client, const DevMatrix *matrix,
                                    DevBool eightBit, uint8_t *rows, const QSDevRect *rect, QSInt32 rowBytes,
                                    QSInt32 factor, QSInt32 x, QSInt32 y);
// Flags of GPortDrawCallback: bit 0 clip to the mask, bit 1 paint it; the
// port adds these for the client.
enum { GPortMaskClip = 1, GPortMaskPaint = 2, GPortMaskNoPatternDeep = 1 << 29, GPortMaskRectClip = 1 << 30 };
#define GPortMaskBlack ((QSInt32)0x80000000)

typedef void (*GPortDestroyHook)(void *clientData);

// The operations in table order: X(name, result, parameters, arguments).
// clang-format off
#define GPORT_OPERATIONS(X)                                                                                  \
  X(Destroy, GPort *, (GPort * port, QSInt32 flags), (port, flags))                                          \
  X(NewPath, void, (GPort * port), (port))                                                                   \
  X(MoveTo, void, (GPort * port, const GPortPoint *p), (port, p))                                           \
  X(MoveToRelative, void, (GPort * port, const GPortPoint *delta), (port, delta))                           \
  X(LineTo, void, (GPort * port, const GPortPoint *p), (port, p))                                           \
  X(CurveTo, void, (GPort * port, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end),       \
    (port, c1, c2, end))                                                                                     \
  X(CurveToV, void, (GPort * port, const GPortPoint *c2, const GPortPoint *end), (port, c2, end))           \
  X(ClosePath, void, (GPort * port), (port))                                                                 \
  X(Clip, void, (GPort * port), (port))                                                                      \
  X(EOClip, void, (GPort * port), (port))                                                                    \
  X(ClipStroke, void, (GPort * port), (port))                                                                \
  X(GSave, void, (GPort * port), (port))                                                                     \
  X(GRestore, void, (GPort * port), (port))                                                                  \
  X(ConcatMatrix, void, (GPort * port, const void *matrix, QSInt32 form), (port, matrix, form))             \
  X(Translate, void, (GPort * port, QSFixed tx, QSFixed ty), (port, tx, ty))                                 \
  X(Scale, void, (GPort * port, QSFixed sx, QSFixed sy), (port, sx, sy))                                     \
  X(SetLineWidth, void, (GPort * port, QSFixed width), (port, width))                                        \
  X(SetDash, void, (GPort * port, QSFixed phase, QSInt32 count, const QSFixed *array), (port, phase, count, array)) \
  X(SetLineCap, void, (GPort * port, QSInt32 style), (port, style))                                          \
  X(SetLineJoin, void, (GPort * port, QSInt32 style), (port, style))                                         \
  X(SetMiterLimit, void, (GPort * port, QSFixed limit), (port, limit))                                       \
  X(SetStrokeAdjust, void, (GPort * port, QSInt32 flag), (port, flag))                                       \
  X(SetColor, void, (GPort * port, const GPortColor *color), (port, color))                                  \
  X(SetColorFull, void, (GPort * port, const GPortColorFull *color), (port, color))                          \
  X(SetColorExtra, void, (GPort * port, const QSInt32 *extra), (port, extra))                                \
  X(SetGray, void, (GPort * port, QSFixed gray), (port, gray))                                               \
  X(SetRGBColor, void, (GPort * port, QSFixed r, QSFixed g, QSFixed b), (port, r, g, b))                     \
  X(SetCMYKColor, void, (GPort * port, QSFixed c, QSFixed m, QSFixed y, QSFixed k), (port, c, m, y, k))      \
  X(SetCalGray, void, (GPort * port, QSFixed gray), (port, gray))                                            \
  X(SetCalRGB, void, (GPort * port, QSFixed r, QSFixed g, QSFixed b), (port, r, g, b))                       \
  X(SetCalCMYK, void, (GPort * port, QSFixed c, QSFixed m, QSFixed y, QSFixed k), (port, c, m, y, k))        \
  X(SetLab, void, (GPort * port, QSFixed l, QSFixed a, QSFixed b), (port, l, a, b))                          \
  X(SetCalGraySpace, void, (GPort * port, const GPortCalGray *space), (port, space))                         \
  X(SetCalRGBSpace, void, (GPort * port, const GPortCalRGB *space), (port, space))                           \
  X(SetCalCMYKSpace, void, (GPort * port, const GPortCalCMYK *space), (port, space))                         \
  X(SetLabSpace, void, (GPort * port, const GPortLabSpace *space), (port, space))                            \
  X(SetOverprint, void, (GPort * port, QSInt32 flag), (port, flag))                                          \
  X(SetColorProc, void, (GPort * port, GPortPaintProcRec * proc, void *paintData), (port, proc, paintData))  \
  X(SetPattern, void, (GPort * port, void *cell, const void *matrix, QSInt32 form), (port, cell, matrix, form)) \
  X(Fill, void, (GPort * port), (port))                                                                      \
  X(EOFill, void, (GPort * port), (port))                                                                    \
  X(Stroke, void, (GPort * port), (port))                                                                    \
  X(DrawImage, void, (GPort * port, const GPortImage *image, const void *matrix, QSInt32 flags),            \
    (port, image, matrix, flags))                                                                            \
  X(FillMasks, void, (GPort * port, void *chain, QSInt32 mode), (port, chain, mode))                         \
  X(AddComment, void, (GPort * port, QSInt32 kind, const void *data, QSInt32 length), (port, kind, data, length)) \
  X(BeginBatch, void, (GPort * port), (port))                                                                \
  X(SuspendBatch, void, (GPort * port), (port))                                                              \
  X(ResumeBatch, DevBool, (GPort * port), (port))                                                            \
  X(EndBatch, void, (GPort * port), (port))                                                                  \
  X(CheckError, DevBool, (GPort * port), (port))                                                             \
  X(SetError, void, (GPort * port), (port))
// clang-format on

#define GPORT_PROC_FIELD(name, ret, params, args) ret(*name) params;
typedef struct GPortProcs {
  GPORT_OPERATIONS(GPORT_PROC_FIELD)
} GPortProcs;
#undef GPORT_PROC_FIELD

// Operations that only some kinds serve; a kind without them gives the
// neutral answers of the entry points below.
typedef struct GPortKindProcs {
  DevBool (*clipToRegion)(GPort *port, const GPortPlacedRegion *r);
  QSInt32 (*fillRegion)(GPort *port, const GPortPlacedRegion *r);
  DevBool (*getMatrix)(GPort *port, GPortMatrix *fixedOut, GPortFloatMatrix *floatOut);
  QSInt32 (*getSaveDepth)(GPort *port);
  void (*setMatrix)(GPort *port, const void *matrix, QSInt32 form);
  QSInt32 (*gRestoreAll)(GPort *port);
  QSInt32 (*drawCallback)(GPort *port, const GPortMaskProcs *procs, void *clientData, QSInt32 flags);
  DevBool (*classifyRect)(GPort *port, const QSDevRect *rect);
  void (*setMaskMode)(GPort *port, QSInt32 *mode, QSInt32 *factor);
  void *(*setClient)(GPort *port, void *proc, void *data);
} GPortKindProcs;

// The base of every kind; a kind's own fields follow.
struct GPort {
  const GPortProcs *procs;
  GPortAllocator alloc;
  QSInt32 kind;
  GPortDestroyHook destroyHook;
  void *clientData;
  const GPortKindProcs *kindProcs;  // null: none
};

#ifdef __cplusplus
extern "C" {
#endif

// The base table: every operation does nothing; ResumeBatch answers true,
// CheckError false, Destroy frees the port through its allocator.
const GPortProcs *GPortBaseProcs(void);
// Sets the table, kind and hook; clears the client data and kind procs.
void GPortConstruct(GPort *port, const GPortProcs *procs, const GPortAllocator *alloc, QSInt32 kind,
                    GPortDestroyHook hook);
// Base destruction: restores the base table, calls the hook once, and
// with flag bit 0 frees the port through its allocator. Kinds call it last.
GPort *GPortBaseDestroy(GPort *port, QSInt32 flags);

// C entry points: the port first, the rest passed on unchanged.
void GPortDestroy(GPort *port);  // null: nothing
void GPortNewPath(GPort *port);
void GPortMoveTo(GPort *port, const GPortPoint *p);
void GPortMoveToRelative(GPort *port, const GPortPoint *delta);
void GPortLineTo(GPort *port, const GPortPoint *p);
void GPortCurveTo(GPort *port, const GPortPoint *c1, const GPortPoint *c2, const GPortPoint *end);
void GPortCurveToV(GPort *port, const GPortPoint *c2, const GPortPoint *end);
void GPortClosePath(GPort *port);
void GPortClip(GPort *port);
void GPortEOClip(GPort *port);
void GPortClipStroke(GPort *port);
void GPortGSave(GPort *port);
void GPortGRestore(GPort *port);
void GPortConcatMatrix(GPort *port, const void *matrix, QSInt32 form);
void GPortTranslate(GPort *port, QSFixed tx, QSFixed ty);
void GPortScale(GPort *port, QSFixed sx, QSFixed sy);
void GPortSetLineWidth(GPort *port, QSFixed width);
void GPortSetDash(GPort *port, QSFixed phase, QSInt32 count, const QSFixed *array);
void GPortSetLineCap(GPort *port, QSInt32 style);
void GPortSetLineJoin(GPort *port, QSInt32 style);
void GPortSetMiterLimit(GPort *port, QSFixed limit);
void GPortSetStrokeAdjust(GPort *port, QSInt32 flag);
void GPortSetColor(GPort *port, const GPortColor *color);
void GPortSetColorFull(GPort *port, const GPortColorFull *color);
void GPortSetColorExtra(GPort *port, const QSInt32 *extra);
void GPortSetGray(GPort *port, QSFixed gray);
void GPortSetRGBColor(GPort *port, QSFixed r, QSFixed g, QSFixed b);
void GPortSetCMYKColor(GPort *port, QSFixed c, QSFixed m, QSFixed y, QSFixed k);
void GPortSetCalGray(GPort *port, QSFixed gray);
void GPortSetCalRGB(GPort *port, QSFixed r, QSFixed g, QSFixed b);
void GPortSetCalCMYK(GPort *port, QSFixed c, QSFixed m, QSFixed y, QSFixed k);
void GPortSetLab(GPort *port, QSFixed l, QSFixed a, QSFixed b);
// With a null port these set the library's default space of that kind,
// which graphics states created afterwards start with.
void GPortSetCalGraySpace(GPort *port, const GPortCalGray *space);
void GPortSetCalRGBSpace(GPort *port, const GPortCalRGB *space);
void GPortSetCalCMYKSpace(GPort *port, const GPortCalCMYK *space);
void GPortSetLabSpace(GPort *port, const GPortLabSpace *space);
void GPortSetOverprint(GPort *port, QSInt32 flag);
void GPortSetColorProc(GPort *port, GPortPaintProcRec *proc, void *paintData);
// cell: a pattern cell; matrix: six words, floats when form is nonzero.
void GPortSetPattern(GPort *port, void *cell, const void *matrix, QSInt32 form);
void GPortAddComment(GPort *port, QSInt32 kind, const void *data, QSInt32 length);
void GPortFill(GPort *port);
void GPortEOFill(GPort *port);
void GPortStroke(GPort *port);
// Copies the head of the record and hands DrawImage a null soft mask.
void GPortDrawImage(GPort *port, const GPortImage *image, const void *matrix, QSInt32 flags);
void GPortDrawImageFull(GPort *port, const GPortImage *image, const void *matrix, QSInt32 flags);
void GPortFillMasks(GPort *port, void *chain, QSInt32 mode);
DevBool GPortCheckError(GPort *port);
// Codes of GPortControl: EndBatch, BeginBatch, SuspendBatch, ResumeBatch
// (its answer); every other code answers true.
enum { GPortControlEnd = 0, GPortControlBegin = 1, GPortControlSuspend = 2, GPortControlResume = 3 };
DevBool GPortControl(GPort *port, QSInt32 code);

// The library's default calibrated spaces (set through a null port).
const GPortCalGray *GPortDefaultCalGraySpace(void);
const GPortCalRGB *GPortDefaultCalRGBSpace(void);
const GPortCalCMYK *GPortDefaultCalCMYKSpace(void);
const GPortLabSpace *GPortDefaultLabSpace(void);
// Counts changes of the default spaces, so that state makers can tell
// whether their cached copies are current.
QSUns32 GPortDefaultSpacesGeneration(void);

// Creation. The rendering port is built by the constructor its module
// registers; without one creation answers null. The constructor builds
// into `port` (allocated through `alloc`, of the size it registered);
// device null means every open device.
typedef DevBool (*GPortRenderingConstructor)(GPort *port, const GPortAllocator *alloc, GPortDestroyHook hook,
                                             void *device);
void GPortRegisterRenderingPort(GPortRenderingConstructor ctor, size_t portSize);
GPort *GPortCreate(const GPortAllocator *alloc, QSInt32 ignored, GPortDestroyHook hook, void *device);
GPort *GPortCreateForAllDevices(const GPortAllocator *alloc, QSInt32 ignored, GPortDestroyHook hook);

// Non-virtual operations.
QSInt32 GPortGetKind(GPort *port);
GPort *GPortSetClientData(GPort *port, void *data);
void *GPortGetClientData(GPort *port);
void *GPortSetClient(GPort *port, void *proc, void *data);
DevBool GPortClipToRegion(GPort *port, const GPortPlacedRegion *r);
QSInt32 GPortFillRegion(GPort *port, const GPortPlacedRegion *r);
DevBool GPortGetMatrix(GPort *port, GPortMatrix *fixedOut, GPortFloatMatrix *floatOut);
QSInt32 GPortGetSaveDepth(GPort *port);
void GPortSetMatrix(GPort *port, const void *matrix, QSInt32 form);
QSInt32 GPortGRestoreAll(GPort *port);
QSInt32 GPortDrawCallback(GPort *port, const GPortMaskProcs *procs, void *clientData, QSInt32 flags);
DevBool GPortClassifyRect(GPort *port, const QSDevRect *rect);  // 1 inside, 0 partly, 255 outside
void GPortSetMaskMode(GPort *port, QSInt32 *mode, QSInt32 *factor);

#ifdef __cplusplus
}
#endif

#endif
