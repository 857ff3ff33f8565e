// The outside font manager as the system font list sees it: its entry
// points and their signatures, the records it fills, and the binding that
// loads its module by full path and calls through the entries it resolved.
// The manager's stand-in (fonts/standins) serves the same interface.
#ifndef PDE_SYSFONT_QFM_H
#define PDE_SYSFONT_QFM_H

#include "pde_sysfont_plat.h"
#include "qs_types.h"

// The entry points, in table order.
// clang-format off
#define PDE_QFM_ENTRY_POINTS(X)                                                                                  \
  X(QFMIsUp) X(QFMAddFont) X(QFMBBoxBaseXYShowText) X(QFMBeginFontChange) X(QFMForceFontChange)                  \
  X(QFMEndFontChange) X(QFMEnumFonts) X(QFMEnumMMFonts) X(QFMFontAvailable) X(QFMFontSelected) X(QFMGetFontBBox) \
  X(QFMGetFontPaths) X(QFMGetMenuName) X(QFMGetOutline) X(QFMGetPostScriptName) X(QFMGetVersion) X(QFMRemoveFont) \
  X(QFMSelectObject) X(QFMXYShowText) X(QFMClient) X(QFMGetBuildStr) X(QFMGetFontInfo) X(QFMInstallSubstFont)    \
  X(QFMMakePFM) X(QFMMakePSS) X(QFMRemoveSubstFont) X(QFMSelectEncoding) X(QFMSetFlags)
// clang-format on

enum {
  kPDEQFMEntryCount = 28,
  kPDEQFMNotConnected = -6,
  kPDEQFMEntryMissing = -5,
  kPDEQFMBusy = -227,
  kPDEQFMHandled = -200,      // QFMSelectObject: the manager selected the font
  kPDEQFMHandledAlso = -201,  // the same, for a font it had selected before
  kPDEQFMInfoVersion = 4,     // the first argument of QFMGetFontInfo
  kPDEQFMEnumFlags = 4,       // the first argument of QFMEnumFonts
  kPDEQFMSelectHow = 2,       // the third argument of QFMSelectObject
  kPDEQFMType1 = 0x100,       // type word bits of QFMEnumFonts
  kPDEQFMMultipleMaster = 0x400
};

// The records of QFMGetFontInfo (kind 0 metrics, kind 1 widths): byte
// offsets of the little-endian fields read here.
enum {
  kPDEQFMInfoMetrics = 0,
  kPDEQFMInfoWidths = 1,
  kPDEQFMFlagsAt = 0,  // 32 bits
  kPDEQFMBoxLeftAt = 8,
  kPDEQFMBoxTopAt = 10,
  kPDEQFMBoxRightAt = 12,
  kPDEQFMBoxBottomAt = 14,
  kPDEQFMMissingWidthAt = 16,
  kPDEQFMStemVAt = 24,
  kPDEQFMStemHAt = 26,
  kPDEQFMCapHeightAt = 28,
  kPDEQFMXHeightAt = 30,
  kPDEQFMAscentAt = 34,
  kPDEQFMDescentAt = 36,
  kPDEQFMLeadingAt = 38,
  kPDEQFMItalicAngleAt = 44,
  kPDEQFMMetricsEnd = 46,  // the smallest metrics record read
  kPDEQFMWidthCountAt = 4,
  kPDEQFMWidthsOffsetAt = 56,
  kPDEQFMWidthsHeaderEnd = 58  // the smallest widths record read
};

// The signatures of the entries called here. Handles are the platform's
// (device context, font, previous object).
typedef QSBool(QSCALL *PDEQFMFontProc)(const PDELogFontA *logFont, const char *name, QSUns32 typeWord,
                                       void *clientData);
typedef QSInt32(QSCALL *PDEQFMIsUpProc)(void);
typedef QSInt32(QSCALL *PDEQFMEnumFontsProc)(QSInt32 flags, PDEQFMFontProc proc, void *clientData);
typedef QSInt32(QSCALL *PDEQFMGetFontInfoProc)(QSInt32 version, void *dc, QSInt32 kind, void *scratch, void *buffer,
                                               QSUns16 *size);
typedef QSInt32(QSCALL *PDEQFMSelectObjectProc)(void *dc, void *font, QSInt32 how, void **previous);

#ifdef __cplusplus
// The binding. Its names are kept in a namespace of their own so that a
// program that also holds the host's binding links both.
namespace pdeqfm {
// 1 when a module of the manager is bound and its manager running; 0 and
// nothing bound otherwise.
QSInt32 QFMConnect();
// 0 when freed; -6 when nothing was bound.
QSInt32 QFMDisconnect();
bool QFMConnected();
QSInt32 QFMEnumFonts(QSInt32 flags, PDEQFMFontProc proc, void *clientData);
QSInt32 QFMGetFontInfo(QSInt32 version, void *dc, QSInt32 kind, void *scratch, void *buffer, QSUns16 *size);
QSInt32 QFMSelectObject(void *dc, void *font, QSInt32 how, void **previous);
}  // namespace pdeqfm
#endif

#endif
