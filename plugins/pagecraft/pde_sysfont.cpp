// The system font list and the "PDSysFont" procedures.
#include "pde_sysfont.h"

#include <cstring>

#include "pagecraft.h"
#include "pc_host.h"
#include "pde_errors.h"
#include "pde_kit.h"
#include "pde_sysfont_qfm.h"

namespace {

// The listed fonts, each held by one reference. It is null until a build has started and again
// after FreeList, so readers test it first.
PDEPtrList gList = nullptr;
bool gWindowMade = false;
// Nonzero while a successful QFMConnect is in force. It decides whether a build asks the manager
// for fonts and whether a disconnect is due.
QSInt16 gManagerConnected = 0;

void DestroySysFont(PDEObject object) { PDEObjectFree(object); }

const PDEObjectProcs kSysFontProcs = {DestroySysFont, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }

// a x b / c, rounded half away from zero; -1 when c is 0.
QSInt32 MulDiv(QSInt32 a, QSInt32 b, QSInt32 c) {
  if (c == 0) return -1;
  // The 64-bit product cannot overflow. Signs are taken off so that adding half the divisor rounds
  // both directions alike: 550, 1000 and 2048 give (550000 + 1024) / 2048 = 269, and -550 gives
  // -269.
  long long p = (long long)a * b;
  const bool negative = (p < 0) != (c < 0);
  unsigned long long up = p < 0 ? (unsigned long long)-p : (unsigned long long)p;
  unsigned long long uc = c < 0 ? (unsigned long long)-(long long)c : (unsigned long long)c;
  unsigned long long q = (up + uc / 2) / uc;
  return negative ? -(QSInt32)q : (QSInt32)q;
}

bool IsTrueType(const PDESysFontRec *f) { return f->attrs.type == gPCAtoms[PCAtomTrueType]; }

// Read byte by byte, low byte first, so the records need no alignment; the bytes FE FF give -2.
// Bounds are the caller's to check.
QSInt16 Int16At(const unsigned char *p, QSUns32 at) { return (QSInt16)(QSUns16)(p[at] | p[at + 1] << 8); }
QSUns16 Uns16At(const unsigned char *p, QSUns32 at) { return (QSUns16)(p[at] | p[at + 1] << 8); }
QSUns32 Uns32At(const unsigned char *p, QSUns32 at) {
  return (QSUns32)p[at] | (QSUns32)p[at + 1] << 8 | (QSUns32)p[at + 2] << 16 | (QSUns32)p[at + 3] << 24;
}

PDESysFontRec *Check(PDESysFont font) {
  if (PDEObjectValidate(font) != kPDESysFont) PDERaise(PDEErrBadParm);
  return reinterpret_cast<PDESysFontRec *>(font);
}

// Flags, char set and encoding of a TrueType face.
void AttrsFromLogFont(PDEFontAttrs &a, const PDELogFontA &lf) {
  // An italic, fixed-pitch roman face of char set 0 ends with 0x40 + 1 + 2 + 0x20 = 0x63.
  QSUns32 flags = lf.italic ? 0x40u : 0u;
  if ((lf.pitchAndFamily & 3) == 1) flags |= 1u;  // FIXED_PITCH
  if ((lf.pitchAndFamily & 0xF0) == 0x10)
    flags |= 2u;  // FF_ROMAN
  else if ((lf.pitchAndFamily & 0xF0) == 0x40)
    flags |= 8u;  // FF_SCRIPT
  // Exactly one of 0x20 and 4 is set, in step with charSet and encoding; Identify reads the same 4
  // bit for the manager's fonts.
  if (lf.charSet == 0) {
    a.flags = flags | 0x20u;
    a.charSet = gPCAtoms[PCAtomRoman];
    a.encoding = gPCAtoms[PCAtomWinAnsiEncoding];
  } else {
    a.flags = flags | 4u;
    a.charSet = QSAtomNull;
    a.encoding = QSAtomNull;
  }
}

// Lists one TrueType face. The answer is 1 for a face that was added or passed over, and 0 when
// adding it failed.
QSBool FaceProc(const PDELogFontA *face, QSUns32 fontType, QSInt32 trueTypeFaces, void *) {
  if (fontType != kPDETrueTypeFontType) return 1;
  PDEObject object = nullptr;
  // Errors are caught here so that none passes through the enumerator making the call; `object`
  // lives outside the lambda so that the failure branch can release it.
  const QSErrorCode code = QSPlugInTry([&] {
    char name[64];
    size_t n = 0;
    // Spaces are dropped, and the loop stops at the array's end even without a terminator. "Times
    // New Roman" becomes "TimesNewRoman".
    for (size_t i = 0; i < sizeof face->faceName && face->faceName[i]; ++i)
      if (face->faceName[i] != ' ') name[n++] = face->faceName[i];
    name[n] = 0;
    // With a single TrueType face the bare name is enough. Otherwise weight 700 and italic add
    // ",BoldItalic", while weight 400 does not count as bold.
    if (trueTypeFaces > 1) {
      const bool bold = face->weight > 400;
      const char *suffix = bold && face->italic ? ",BoldItalic" : bold ? ",Bold" : face->italic ? ",Italic" : "";
      std::strcat(name, suffix);
    }
    object = PDEObjectNew(kPDESysFont, sizeof(PDESysFontRec), &kSysFontProcs);
    PDESysFontRec *f = reinterpret_cast<PDESysFontRec *>(object);
    f->logFont = *face;
    f->attrs.name = Atom(name);
    f->attrs.type = gPCAtoms[PCAtomTrueType];
    AttrsFromLogFont(f->attrs, *face);
    // The log font already supplied char set and encoding, so Identify returns at once and never
    // asks the manager about this face.
    f->identified = 1;
    // Inserted last: from here the list owns the reference, while an error up to this point leaves
    // the object to the branch below.
    PDEPtrListInsert(gList, PDEPtrListCount(gList), object);
  });
  if (code) {
    PDERelease(object);
    return 0;
  }
  return 1;
}

// A font of the manager: Type 1 or multiple master; its flags, char set and
// encoding stay zero until it is measured.
QSBool QSCALL ManagerFontProc(const PDELogFontA *logFont, const char *name, QSUns32 typeWord, void *) {
  if (!(typeWord & (kPDEQFMType1 | kPDEQFMMultipleMaster))) return 1;
  PDEObject object = nullptr;
  const QSErrorCode code = QSPlugInTry([&] {
    if (!logFont || !name) PDERaise(PDEErrBadParm);
    object = PDEObjectNew(kPDESysFont, sizeof(PDESysFontRec), &kSysFontProcs);
    PDESysFontRec *f = reinterpret_cast<PDESysFontRec *>(object);
    // The multiple master bit wins when both bits are set.
    f->attrs.type = (typeWord & kPDEQFMMultipleMaster) ? Atom("MMType1_K") : gPCAtoms[PCAtomType1];
    f->attrs.name = Atom(name);
    f->logFont = *logFont;
    PDEPtrListInsert(gList, PDEPtrListCount(gList), object);
  });
  if (code) {
    PDERelease(object);
    return 0;
  }
  return 1;
}

void FreeList() {
  // gList is cleared before the releases, so it never points at a list being taken apart.
  PDEPtrList list = gList;
  gList = nullptr;
  if (!list) return;
  for (QSInt32 i = 0; i < PDEPtrListCount(list); ++i) PDERelease(static_cast<PDEObject>(PDEPtrListGet(list, i)));
  PDEPtrListDestroy(list);
}

// Errors end the building quietly; what was found stays listed. The
// manager's fonts come first, in its order.
void BuildList() {
  (void)QSPlugInTry([&] {
    if (!gPCMainWindow) PDERaise(PDEErrFailed);  // no device context: no list at all
    // Callers run FreeList first; assigning over a live list would lose it and its references.
    gList = PDEPtrListNew(16);
    // The answer is ignored, so a manager that cannot enumerate still leaves the system faces to
    // be listed.
    if (gManagerConnected) pdeqfm::QFMEnumFonts(kPDEQFMEnumFlags, ManagerFontProc, nullptr);
    // A false answer discards the manager's fonts too and leaves gList null; the raise then ends
    // in the enclosing try.
    if (!PDESysPlatEnumFaces(FaceProc, nullptr)) {
      FreeList();
      PDERaise(PDEErrFailed);
    }
  });
}

// Runs use(record, size) on the manager's record of the kind for the face,
// when the manager handles the face and hands the record over; false
// otherwise. The record is exactly as large as the manager said.
template <class Use>
bool WithManagerRecord(const PDELogFontA &face, QSInt32 kind, Use &&use) {
  // `use` must not raise: the record is freed, the earlier font selected back and the context
  // closed only after it returns.
  PDESysFontContext context;
  std::memset(&context, 0, sizeof context);
  if (!PDESysPlatContextOpen(&face, &context)) return false;
  bool done = false;
  void *previous = nullptr;
  const QSInt32 answer = pdeqfm::QFMSelectObject(context.dc, context.font, kPDEQFMSelectHow, &previous);
  if (answer == kPDEQFMHandled || answer == kPDEQFMHandledAlso) {
    QSUns16 size = 0;
    unsigned char scratch[256] = {};
    // The first call passes no buffers and asks for the size alone; the second fills the record.
    // Zero means success in both.
    if (pdeqfm::QFMGetFontInfo(kPDEQFMInfoVersion, context.dc, kind, nullptr, nullptr, &size) == 0 && size > 0) {
      if (unsigned char *record = static_cast<unsigned char *>(PDEMemCalloc(1, size))) {
        // `got` goes in as the room available and may come back different, so the smaller figure
        // is passed on and `use` is never told of more than was allocated.
        QSUns16 got = size;
        if (pdeqfm::QFMGetFontInfo(kPDEQFMInfoVersion, context.dc, kind, scratch, record, &got) == 0)
          done = use(record, got < size ? got : size);
        PDEMemFree(record);
      }
    }
    PDESysPlatContextSelect(&context, previous);
  }
  PDESysPlatContextClose(&context);
  return done;
}

// The manager's metrics of a Type 1 font into the record; a record too
// short for the fields read gives none.
bool MeasureType1(PDESysFontRec *f) {
  return WithManagerRecord(f->logFont, kPDEQFMInfoMetrics, [f](const unsigned char *r, QSUns32 size) {
    // Tested before the first store, so a short record leaves the attributes as they were.
    if (size < kPDEQFMMetricsEnd) return false;
    PDEFontAttrs &a = f->attrs;
    a.flags = Uns32At(r, kPDEQFMFlagsAt);
    // The box edges become 16.16 while the other metrics stay whole numbers: -168 is stored as
    // -11010048. Even -32768 times 65536 fits 32 bits.
    a.left = Int16At(r, kPDEQFMBoxLeftAt) * 65536;
    a.top = Int16At(r, kPDEQFMBoxTopAt) * 65536;
    a.right = Int16At(r, kPDEQFMBoxRightAt) * 65536;
    a.bottom = Int16At(r, kPDEQFMBoxBottomAt) * 65536;
    a.missingWidth = Int16At(r, kPDEQFMMissingWidthAt);
    a.stemV = Int16At(r, kPDEQFMStemVAt);
    a.stemH = Int16At(r, kPDEQFMStemHAt);
    a.capHeight = Int16At(r, kPDEQFMCapHeightAt);
    a.xHeight = Int16At(r, kPDEQFMXHeightAt);
    a.ascent = Int16At(r, kPDEQFMAscentAt);
    a.descent = Int16At(r, kPDEQFMDescentAt);
    a.leading = Int16At(r, kPDEQFMLeadingAt);
    a.italicAngle = Int16At(r, kPDEQFMItalicAngleAt);
    return true;
  });
}

// The manager's widths of a Type 1 font: min(count, 256) from the offset
// the record gives, the rest zero. An offset or count that reaches past
// the record gives none.
bool Type1Widths(const PDESysFontRec *f, QSInt16 widths[256]) {
  return WithManagerRecord(f->logFont, kPDEQFMInfoWidths, [widths](const unsigned char *r, QSUns32 size) {
    if (size < kPDEQFMWidthsHeaderEnd) return false;
    const QSUns32 count = Uns16At(r, kPDEQFMWidthCountAt);
    const QSUns32 at = Uns16At(r, kPDEQFMWidthsOffsetAt);
    // With a count of 224, codes 224 to 255 get width 0.
    const QSUns32 n = count < 256 ? count : 256;
    // The offset is tested first because size - at would wrap in unsigned arithmetic. A 520-byte
    // record with 256 widths at offset 8 needs 512 bytes and just fits.
    if (at > size || n * 2 > size - at) return false;
    for (QSUns32 i = 0; i < 256; ++i) widths[i] = i < n ? Int16At(r, at + i * 2) : (QSInt16)0;
    return true;
  });
}

// Char set and encoding of a manager's font, from the flags it measures.
void Identify(PDESysFontRec *f) {
  if (f->identified) return;
  // A raise leaves `identified` at 0, so the next call measures again.
  if (!MeasureType1(f)) PDERaise(PDEErrFailed);
  if (f->attrs.flags & 4u) {
    f->attrs.charSet = QSAtomNull;
    f->attrs.encoding = QSAtomNull;
  } else {
    f->attrs.charSet = gPCAtoms[PCAtomRoman];
    f->attrs.encoding = gPCAtoms[PCAtomWinAnsiEncoding];
  }
  f->identified = 1;
}

// Measures a TrueType face into the record; false when the metrics failed.
bool Measure(PDESysFontRec *f) {
  PDESysTextMetrics m;
  std::memset(&m, 0, sizeof m);
  if (!PDESysPlatMeasure(&f->logFont, &m)) return false;
  // The em is the height without internal leading, for example 2355 - 307 = 2048, and the metrics
  // are scaled to 1000 units of it. Zero or less is refused before anything is divided or stored.
  const QSInt32 em = m.height - m.internalLeading;
  if (em <= 0) return false;
  PDEFontAttrs &a = f->attrs;
  const QSInt32 avg = MulDiv(m.aveCharWidth, 1000, em);
  a.missingWidth = (QSInt16)avg;
  a.avgWidth = (QSInt16)avg;
  a.maxWidth = (QSInt16)MulDiv(m.maxCharWidth, 1000, em);
  a.ascent = (QSInt16)MulDiv(m.ascent, 1000, em);
  a.descent = (QSInt16)MulDiv(m.descent, 1000, em);
  a.leading = (QSInt16)MulDiv(m.externalLeading, 1000, em);
  // Estimated from the ascent in whole numbers: 905 gives a cap height of 724 and an x height of
  // 506.
  a.capHeight = (QSInt16)(a.ascent * 4 / 5);
  a.xHeight = (QSInt16)(a.capHeight * 7 / 10);
  // A quarter of the average width, scaled by weight over 550: an average of 441 gives 110, then
  // 80 at weight 400 and 140 at weight 700.
  a.stemV = (QSInt16)((QSInt32)(avg * 25 / 100) * m.weight / 550);
  // These three edges are fixed; only the right one follows the face. A negative `outline` matches
  // neither branch below and keeps the earlier right edge.
  a.left = -250 * 65536;
  a.bottom = -250 * 65536;
  a.top = 1000 * 65536;
  if (m.outline > 0)
    a.right = MulDiv(m.outlineRight, 1000, em) * 65536;
  else if (m.outline == 0)
    a.right = a.maxWidth * 65536;
  return true;
}

}  // namespace

void PDESysFontListInit(void) {
  FreeList();
  // An existing connection is kept, so a repeated call does not connect again.
  if (!gManagerConnected) gManagerConnected = pdeqfm::QFMConnect() ? 1 : 0;
  PDEDuring([] { BuildList(); },
            [] {
              if (gManagerConnected) pdeqfm::QFMDisconnect();
              gManagerConnected = 0;
            });
  if (!gWindowMade) {
    if (!PDESysPlatWindowCreate()) PDERaise(PDEErrFailed);
    gWindowMade = true;
  }
}

// Undoes PDESysFontListInit. Each step tests its own state, so a second call finds nothing to do.
void PDESysFontListFree(void) {
  FreeList();
  if (gWindowMade) {
    gWindowMade = false;
    PDESysPlatWindowDestroy();
  }
  if (gManagerConnected) pdeqfm::QFMDisconnect();
  gManagerConnected = 0;
}

// Connection and window stay as they are; fonts handed out earlier lose the list's reference.
void PDESysFontListRebuild(void) {
  FreeList();
  BuildList();
}

QSInt32 PDESysFontCount(void) { return gList ? PDEPtrListCount(gList) : 0; }

QSBool PDESysFontManagerConnected(void) { return gManagerConnected ? 1 : 0; }

// Fonts are passed without an added reference, and a zero answer from proc ends the walk.
extern "C" void QSCALL PDEEnumSysFonts(PDEEnumSysFontsProc proc, void *clientData) {
  if (!gList || !proc) return;
  for (QSInt32 i = 0; i < PDEPtrListCount(gList); ++i)
    if (!proc(static_cast<PDESysFont>(PDEPtrListGet(gList, i)), clientData)) return;
}

// Returns the first match in list order, without adding a reference. The size is not used. With
// neither bit 1 nor bit 2 in flags the first font matches, and attrs may be null.
extern "C" PDESysFont QSCALL PDEFindSysFont(const PDEFontAttrs *attrs, QSInt32, QSUns32 flags) {
  if (!gList) return nullptr;
  if (!attrs && (flags & 3u)) PDERaise(PDEErrBadParm);
  for (QSInt32 i = 0; i < PDEPtrListCount(gList); ++i) {
    PDESysFontRec *f = static_cast<PDESysFontRec *>(PDEPtrListGet(gList, i));
    if ((flags & 1u) && (f->attrs.name != attrs->name || f->attrs.charSet != attrs->charSet)) continue;
    if ((flags & 2u) && f->attrs.type != attrs->type) continue;
    return &f->head;
  }
  return nullptr;
}

extern "C" PDESysFont QSCALL PDEFindSysFontForFont(PDEFont font, QSUns32 flags) {
  PDEFontAttrs a;
  std::memset(&a, 0, sizeof a);
  PDEFontGetAttrs(font, &a, sizeof a);
  return PDEFindSysFont(&a, sizeof a, flags);
}

extern "C" void QSCALL PDESysFontGetAttrs(PDESysFont font, void *buffer, QSInt32 size) {
  PDESysFontRec *f = Check(font);
  if (!buffer || size < 0) PDERaise(PDEErrBadParm);
  std::memset(buffer, 0, (size_t)size);
  const bool measured = IsTrueType(f) ? Measure(f) : MeasureType1(f);
  // Copied before the failure is raised, so the caller still receives what the record holds, such
  // as the name, as far as size reaches.
  std::memcpy(buffer, &f->attrs, (size_t)size < sizeof f->attrs ? (size_t)size : sizeof f->attrs);
  if (!measured) PDERaise(PDEErrFailed);
}

extern "C" void QSCALL PDESysFontGetWidths(PDESysFont font, QSInt16 widths[256]) {
  PDESysFontRec *f = Check(font);
  if (!widths) PDERaise(PDEErrBadParm);
  if (!IsTrueType(f)) {
    if (!Type1Widths(f, widths)) PDERaise(PDEErrFailed);
    return;
  }
  QSInt32 raw[256];
  QSInt32 em = 0;
  if (!PDESysPlatCharWidths(&f->logFont, raw, &em) || em <= 0) PDERaise(PDEErrFailed);
  // A raw width of 1139 in an em of 2048 becomes 556.
  for (int i = 0; i < 256; ++i) widths[i] = (QSInt16)MulDiv(raw[i], 1000, em);
}

extern "C" QSInt32 QSCALL PDESysFontGetEncoding(PDESysFont font, QSAtom *encoding) {
  PDESysFontRec *f = Check(font);
  Identify(f);
  // Derived from the char set, so a manager's font has to be identified first; that happens even
  // when `encoding` is null.
  if (encoding) *encoding = f->attrs.charSet == gPCAtoms[PCAtomRoman] ? gPCAtoms[PCAtomWinAnsiEncoding] : QSAtomNull;
  return 0;
}

extern "C" void QSCALL PDESysFontGetInfo(PDESysFont font, void *buffer, QSInt32 size) {
  PDESysFontRec *f = Check(font);
  if (!buffer || size < 0) PDERaise(PDEErrBadParm);
  // Done before the buffer is cleared, so a raise leaves the buffer untouched.
  Identify(f);
  std::memset(buffer, 0, (size_t)size);
  // A size that covers two atoms gets name and type.
  const QSAtom info[4] = {f->attrs.name, f->attrs.type, f->attrs.charSet, f->attrs.encoding};
  std::memcpy(buffer, info, (size_t)size < sizeof info ? (size_t)size : sizeof info);
}

extern "C" QSAtom QSCALL PDESysFontGetName(PDESysFont font) { return Check(font)->attrs.name; }
