// The process-wide cache of decoded resources and the records of its kinds.
#ifndef RESOURCE_CACHE_PRIV_H
#define RESOURCE_CACHE_PRIV_H

#include <vector>

#include "content_priv.h"

struct PDResCacheEntry;
typedef QSBool (*PDResDecodeProc)(PDResCacheEntry *entry, PDContentMachine client);
typedef void (*PDResFreeProc)(PDResCacheEntry *entry);

struct PDResCacheEntry {
  QSInt32 serial;  // owner's serial, -1 for names and unknown owners
  QSUns32 hashKey;
  LymObj object;
  QSAtom kind;
  QSInt16 stale;
  QSInt16 useCount;
  PDResDecodeProc decode;
  PDResFreeProc free;
};

struct PDFormRecord {
  PDResCacheEntry header;
  PDContentMachine machine;
  QSFixedRect bbox;
  QSFixedMatrix matrix;
  QSInt16 ownResources;  // set when the form uses the caller's Resources
};

struct PDPatternRecord {
  PDResCacheEntry header;
  PDContentMachine machine;
  QSFixedRect bbox;
  QSFixedMatrix matrix;
  QSInt32 paintType, tilingType;
  QSFixed xStep, yStep;
  QSInt16 flag;
};

struct PDExtGStateRecord {
  PDResCacheEntry header;
  QSInt16 hasSA, hasOP, hasTR, hasBG, hasUCR, hasHT, hasHTP;
  QSInt16 sa, op;
  QSInt16 trSingle;
  LymObj tr[4];
  LymObj bg, ucr, ht;
  QSInt32 htp[2];
};

enum { PDSpaceDevice = 0, PDSpaceCIE = 1, PDSpaceSpecial = 2 };

struct PDColorSpaceRecord {
  PDResCacheEntry header;
  QSInt32 spaceClass;
  QSAtom family;
  uint8_t components;
  QSFixed cal[18];
  QSInt16 hival;
  unsigned char *lookup;
  QSUns16 lookupLength;
  QSAtom colorant;
};

struct PDFunctionRecord {
  PDResCacheEntry header;
  QSInt16 functionType;  // 0 sampled, 2 exponential
  float *domain;
  float *range;  // null for an exponential function without one
  QSInt32 m, n;
  QSAtom name;
  QSInt32 sampled;
  QSInt32 bitsPerSample;
  QSInt32 *size;
  float *encode;
  float *decode;
  QSInt16 hasProc;
  QSUns32 sampleBytes;
  unsigned char *samples;  // read on first use
  // Exponential: C0 + x^N (C1 - C0), n values each.
  float *c0, *c1;
  float exponent;
};

// Colour operations used by painting: send the state's fill or stroke colour
// to the port (nothing while a glyph box is declared).
void PDContentSetFillPaint(PDContentMachine m);
void PDContentSetStrokePaint(PDContentMachine m);
// With the calibrated-colour switch on: hands the port the parameters of
// the CalGray, CalRGB or Lab space a colour or image in `space` is in (the
// space itself or its Indexed, Separation or Pattern base).
void PDContentSendSpaceParameters(PDContentMachine m, LymObj space);
// Colour records.
void PDColorSetGray(PDStateColor *c, QSFixed level);
bool PDColorIsBlack(const PDStateColor *c);
bool PDColorIsWhite(const PDStateColor *c);
// Evaluates a tint transform at input: n outputs in 16.16. A transform that
// cannot be evaluated is drawn past: warning 0x2007003C, every output the
// input, and false.
bool PDContentEvalFunction(PDContentMachine m, QSFixed input, LymObj function, QSFixed *outputs, QSInt32 n);
// A sampled function at inCount inputs: answers its output count, 0 when
// it is not a sampled function of that many inputs or cannot be evaluated.
QSInt32 PDFunctionEvaluate(LymObj function, const double *inputs, QSInt32 inCount, double *outputs, QSInt32 outMax);
PDContentActionProc PDContentColourAction(QSInt16 row);
PDContentActionProc PDContentPathAction(QSInt16 row);

// Function samples beyond this many bytes are refused.
#define PDFunctionMaxSampleBytes (16u << 20)

#ifdef __cplusplus
extern "C" {
#endif

// Raises QSErrBadParm for a kind never registered; null for a null object or
// a decode that answered false.
PDResCacheEntry *PDResCacheAcquire(QSAtom kind, LymObj object, PDContentMachine client);
void PDResCacheRelease(PDResCacheEntry *entry);
void PDResCacheRegisterKind(QSAtom kind, QSInt32 recordSize, PDResDecodeProc decode, PDResFreeProc free);
void PDResCacheInit(void);
void PDResCacheFreeDocument(LymDoc doc);
void PDResCacheMarkStale(LymDoc doc);
void PDResCacheShutDown(void);
// Entries in the cache now (for tests).
QSInt32 PDResCacheCount(void);
QSBool QSCALL PDResCachePurge(QSInt32 amount, void *clientData);
// The kinds of the content module, registered at its start-up.
void PDResCacheRegisterContentKinds(void);

LymObj PDContentMachineFindResource(PDContentMachine m, QSAtom category, QSAtom name);
LymObj PDResourcesFindInherited(LymObj dict, QSAtom category, QSAtom name);
void PDContentMachineGetDefaultSpace(PDContentMachine m, QSAtom family, LymObj *object, QSAtom *outFamily);
// At content opening: DefaultGray and DefaultRGB of the ColorSpace resources.
void PDContentMachineLookUpDefaultSpaces(PDContentMachine m);

#ifdef __cplusplus
}
#endif

// Holds an acquired entry (null allowed) and releases it at the end of the
// scope, also when something is raised.
template <typename Record>
struct PDResHold {
  PDResCacheEntry *e = nullptr;
  explicit PDResHold(PDResCacheEntry *entry) : e(entry) {}
  PDResHold(const PDResHold &) = delete;
  PDResHold &operator=(const PDResHold &) = delete;
  ~PDResHold() { PDResCacheRelease(e); }
  Record *operator->() const { return reinterpret_cast<Record *>(e); }
  explicit operator bool() const { return e != nullptr; }
};
using PDSpaceHold = PDResHold<PDColorSpaceRecord>;

#endif
