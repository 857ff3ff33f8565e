// The content-stream writer: elements back into content-stream bytes,
// writing only what differs from the state written at the current q/Q
// level. Lines end with CR alone.
#include "pde_write.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc_entry_priv.h"
#include "pc_host.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_form.h"
#include "pde_image.h"
#include "pde_marked.h"
#include "pde_opaque.h"
#include "pde_path.h"
#include "pde_resnames.h"
#include "pde_text.h"

namespace {

// Writes a content's elements as content-stream operators, leaving out state the reader already
// has. PDEWriteContentElems settles the clip for each element, then calls the writer for its type;
// a container calls it again for its own content. PDEWriteContext carries a stack of levels, a
// base and one for each clip's open q, and each level records the state last written in it.
// Writers compare with the top level, write the difference and record it, so an operator written
// without being recorded would spoil later output. Open the context first and close it last, also
// after a raise.
constexpr QSInt32 kColumnLimit = 71;
constexpr QSInt32 kFixedGroups = 40;
constexpr QSFixed kOne = 0x10000;

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }
const char *Text(QSAtom atom) { return PC_CORE(AtomGetString, QSCoreAtomGetStringProc)(atom); }
LymObjType TypeOf(LymObj o) { return PC_LYM(LymObjGetType)(o); }
QSFixed Div(QSFixed a, QSFixed b) { return PC_SUPPORT(FixedDiv, QSFixedDivide)(a, b); }
QSFixed Mul(QSFixed a, QSFixed b) { return PC_SUPPORT(FixedMul, QSFixedMultiply)(a, b); }

// ---- Bytes ----

void Put(const PDEWriteOut *out, const void *data, QSInt32 count) {
  if (count <= 0) return;
  if (out->write(data, count, out->clientData) < count) PDERaise(PDEErrShortWrite);
}
void Put(const PDEWriteOut *out, const char *text) { Put(out, text, (QSInt32)std::strlen(text)); }
// The writes whose answer does not count: the space after a number and
// the line end of a string continuation.
void PutUnchecked(const PDEWriteOut *out, const char *text) {
  out->write(text, (QSInt32)std::strlen(text), out->clientData);
}
void EndLine(const PDEWriteOut *out) { Put(out, "\r"); }

// The space can be left off for the last number before a closing bracket, or inside a TJ array
// where the string's parenthesis already ends the number.
void Num(const PDEWriteOut *out, QSFixed v, bool space = true) {
  char buffer[40];
  PDEWriteFormatNumber(v, buffer);
  Put(out, buffer);
  if (space) PutUnchecked(out, " ");
}

void Int(const PDEWriteOut *out, QSInt32 v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%ld", (long)v);
  Put(out, buffer);
}

void Name(const PDEWriteOut *out, QSAtom name) {
  char small[64];
  // The answer is the length the text needs, even when it did not fit. Up to 62 bytes the stack
  // buffer is enough; a longer name is fetched again into a block of need + 1 bytes.
  const QSInt32 need = PDEResourceNameText(name, small, sizeof small);
  if (need < (QSInt32)sizeof small - 1) {
    Put(out, small, need);
    return;
  }
  char *big = static_cast<char *>(PDEMemAlloc((QSUns32)need + 1));
  PDEDuring(
      [&] {
        const QSInt32 n = PDEResourceNameText(name, big, need + 1);
        Put(out, big, n);
      },
      [&] { PDEMemFree(big); });
  PDEMemFree(big);
}

// "/" and the resource's name in the top content; a resource without a
// name raises rather than writing a bare "/".
void ResName(const PDEWriteOut *out, PDEWriteContext *c, PDEObject resource) {
  const QSInt32 name = PDEResourceGetName(c->top, resource);
  if (name < 0 || name == QSAtomNull) PDERaise(PDEErrBadParm);
  Name(out, (QSAtom)name);
}

// Line ends, backslashes and parentheses are escaped in both modes: a bare CR would be read back
// as a line feed, and an unmatched parenthesis would move the end of the string. With escape set,
// control bytes and bytes from 128 up are escaped too, so the output is ASCII. Byte 233 becomes a
// backslash and 351, since its octal digits are 3, 5 and 1.
void String(const PDEWriteOut *out, const unsigned char *bytes, QSInt32 length, bool escape) {
  Put(out, "(");
  QSInt32 column = 0;
  for (QSInt32 i = 0; i < length; ++i) {
    const unsigned char b = bytes[i];
    char t[8];
    QSInt32 n = 1;
    t[0] = (char)b;
    if (b == '\r' || b == '\n' || b == '\\' || b == '(' || b == ')') {
      t[0] = '\\';
      t[1] = b == '\r' ? 'r' : b == '\n' ? 'n' : (char)b;
      n = 2;
    } else if (escape && (b == '\b' || b == '\t' || b == '\f')) {
      t[0] = '\\';
      t[1] = b == '\b' ? 'b' : b == '\t' ? 't' : 'f';
      n = 2;
    } else if (escape && (b < 32 || b >= 128)) {
      t[0] = '\\';
      t[1] = (char)('0' + ((b >> 6) & 7));
      t[2] = (char)('0' + ((b >> 3) & 7));
      t[3] = (char)('0' + (b & 7));
      n = 4;
    }
    Put(out, t, n);
    column += n;
    // A backslash before a line end is read as a continuation and adds nothing to the string. The
    // test comes after a whole character has been written, so an escape is never split; a line can
    // therefore run to 75 columns.
    if (column > kColumnLimit) {
      Put(out, "\\");
      PutUnchecked(out, "\r");
      column = 0;
    }
  }
  Put(out, ")");
}

void HexString(const PDEWriteOut *out, const unsigned char *bytes, QSInt32 length) {
  Put(out, "<");
  for (QSInt32 i = 0; i < length; ++i) {
    char t[4];
    std::snprintf(t, sizeof t, "%02x", bytes[i]);
    Put(out, t, 2);
  }
  Put(out, ">");
}

// A number of a cm matrix: the fewest decimals (up to six) a reader takes
// back as the very 16.16 value. Four would move what a form or image
// draws by the matrix's rounding times the size it draws at.
void MatrixNum(const PDEWriteOut *out, QSFixed v) {
  const double x = v / 65536.0;
  char buffer[48];
  for (int decimals = 0; decimals <= 6; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    // Tries each length until the text reads back as v. For v = 21845, 0.3333 gives 21843 and is
    // refused, while 0.33333 gives 21845 and is kept. Five decimals are off by at most 0.000005 *
    // 65536 = 0.33 of a unit, so the loop always finds a match.
    if (std::nearbyint(std::strtod(buffer, nullptr) * 65536.0) == (double)v) break;
  }
  Put(out, std::strcmp(buffer, "-0") == 0 ? "0" : buffer);
  PutUnchecked(out, " ");
}

// The operands go out as a b c d and then the translation h v, the order in which cm takes them.
void CmMatrix(const PDEWriteOut *out, const QSFixedMatrix &m) {
  for (QSFixed v : {m.a, m.b, m.c, m.d, m.h, m.v}) MatrixNum(out, v);
  Put(out, "cm");
}

void Matrix(const PDEWriteOut *out, const QSFixedMatrix &m) {
  Num(out, m.a);
  Num(out, m.b);
  Num(out, m.c);
  Num(out, m.d);
  Num(out, m.h);
  Num(out, m.v);
}

// ---- Object-layer values (inline dictionaries) ----

void WriteLymObj(const PDEWriteOut *out, LymObj o);

// The callable form of PairProc, shared by all calls of WriteLymObj until PDEWriteFreeCallables
// gives it back.
void *gPairCallable = nullptr;

struct EnumOut {
  const PDEWriteOut *out;
};
// Writes one dictionary entry. The key is a name, which WriteLymObj ends with a space, so the
// value can follow directly. Values that are dictionaries or arrays recurse from here.
QSBool QSCALL PairProc(LymObj key, LymObj value, void *cd) {
  const PDEWriteOut *out = static_cast<EnumOut *>(cd)->out;
  WriteLymObj(out, key);
  WriteLymObj(out, value);
  return true;
}

// Null, numbers, booleans and names end with a space, because nothing else would part them from
// the next value; strings, dictionaries and arrays end with their own delimiter. A kind not
// listed, such as a stream, raises, as it cannot stand inline in a content stream.
void WriteLymObj(const PDEWriteOut *out, LymObj o) {
  switch (TypeOf(o)) {
    case LymTypeNull: Put(out, "null "); break;
    case LymTypeInteger:
      Int(out, PC_LYM(LymIntegerGetValue)(o));
      Put(out, " ");
      break;
    case LymTypeFixed: Num(out, PC_LYM(LymFixedGetValue)(o)); break;
    case LymTypeBoolean: Put(out, PC_LYM(LymBooleanGetValue)(o) ? "true " : "false "); break;
    case LymTypeName: {
      const QSAtom a = PC_LYM(LymNameGetAtom)(o);
      const char *t = Text(a);
      if (t && *t) {
        Name(out, a);
      } else {
        Put(out, "/");  // the empty name is a value of its own here
      }
      Put(out, " ");
      break;
    }
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *b = PC_LYM(LymStringGetBytes)(o, &n);
      String(out, b, n, false);
      break;
    }
    case LymTypeDict: {
      Put(out, "<<");
      EnumOut e = {out};
      // The procedure crosses into the host: made callable once, kept.
      if (!gPairCallable) gPairCallable = PCCallable(reinterpret_cast<void *>(PairProc));
      PC_LYM(LymObjEnum)(o, reinterpret_cast<LymObjEnumProc>(gPairCallable), &e);
      Put(out, ">>");
      break;
    }
    case LymTypeArray: {
      Put(out, "[");
      const QSInt32 n = PC_LYM(LymArrayGetLength)(o);
      for (QSInt32 i = 0; i < n; ++i) WriteLymObj(out, PC_LYM(LymArrayGetElem)(o, i));
      Put(out, "]");
      break;
    }
    default: PDERaise(PDEErrBadParm);
  }
}

// ---- Levels ----

PDEWriteLevel *Top(PDEWriteContext *c) {
  const QSInt32 n = c->levels ? PDEArrayCount(c->levels) : 0;
  if (n == 0) PDERaise(PDEErrBadParm);
  c->level = static_cast<PDEWriteLevel *>(PDEArrayGet(c->levels, n - 1));
  return c->level;
}
QSInt32 LevelCount(PDEWriteContext *c) { return c->levels ? PDEArrayCount(c->levels) : 0; }

// Mirrors a q: the new level starts with the whole recorded state of the one below, as the
// reader's state does. Its clip list is a new one, the inherited elements followed by those of the
// clip. The list holds the element pointers only; the level owns the list and LevelPop destroys
// it.
void LevelPush(PDEWriteContext *c, PDEClip clip) {
  PDEWriteLevel copy = *Top(c);
  const QSInt32 had = copy.clip ? PDEPtrListCount(copy.clip) : 0;
  const QSInt32 more = clip ? PDEClipGetNumElems(clip) : 0;
  copy.clip = nullptr;
  if (had + more > 0) {
    copy.clip = PDEPtrListNew(had + more);
    PDEDuring(
        [&] {
          for (QSInt32 i = 0; i < had; ++i) PDEPtrListInsert(copy.clip, i, PDEPtrListGet(c->level->clip, i));
          for (QSInt32 i = 0; i < more; ++i) PDEPtrListInsert(copy.clip, had + i, PDEClipGetElem(clip, i));
          PDEArrayAppend(c->levels, &copy);
        },
        [&] { PDEPtrListDestroy(copy.clip); });
  } else {
    PDEArrayAppend(c->levels, &copy);
  }
  Top(c);
}

// Mirrors a Q. The state recorded in the popped level is dropped, and the level beneath again
// describes what the reader holds.
void LevelPop(PDEWriteContext *c) {
  PDEWriteLevel *l = Top(c);
  PDEPtrListDestroy(l->clip);
  l->clip = nullptr;
  PDEArrayRemove(c->levels, PDEArrayCount(c->levels) - 1);
  c->level = LevelCount(c) ? Top(c) : nullptr;
}

// Equal paths count as the same clip element even when they are different objects, which spares a
// Q and q between elements clipped alike.
bool SameClipElem(PDEObject a, PDEObject b) { return a == b || PDEPathEqual(a, b); }

// The highest level above the base whose clip list is the clip's
// elements; 0 when none is.
QSInt32 LevelFindClip(PDEWriteContext *c, PDEClip clip) {
  const QSInt32 a = LevelCount(c);
  if (a == 0) PDERaise(PDEErrBadParm);
  const QSInt32 want = clip ? PDEClipGetNumElems(clip) : 0;
  // Level 0 is left out of the search, which lets 0 stand for not found. The lists must agree in
  // length and in order, element by element.
  for (QSInt32 i = a - 1; i >= 1; --i) {
    const PDEWriteLevel *l = static_cast<PDEWriteLevel *>(PDEArrayGet(c->levels, i));
    const QSInt32 have = l->clip ? PDEPtrListCount(l->clip) : 0;
    if (have != want) continue;
    bool same = true;
    for (QSInt32 k = 0; k < have && same; ++k) {
      same = SameClipElem(static_cast<PDEObject>(PDEPtrListGet(l->clip, k)), PDEClipGetElem(clip, k));
    }
    if (same) return i;
  }
  return 0;
}

// Clearing inText makes the next text element open a new BT and start again from an identity line
// matrix.
void EndText(const PDEWriteOut *out, PDEWriteContext *c) {
  if (!c->inText) return;
  Put(out, "ET");
  EndLine(out);
  c->inText = 0;
}

// ---- Graphics state and colour ----

bool IsFamily(QSAtom family, const char *name) { return family != QSAtomNull && std::strcmp(Text(family), name) == 0; }
QSAtom FamilyOf(PDEColorSpace space) { return PDEColorSpaceFullName(PDEColorSpaceGetName(space)); }
LymObj SpaceObject(PDEColorSpace space) {
  LymObj o;
  PDEColorSpaceGetLymObj(space, &o);
  return o;
}

// Components of a space; ICCBased and DeviceN spaces, whose count the
// space object does not answer, by their N and their names.
QSInt32 Comps(PDEColorSpace space) {
  QSInt32 n = 0;
  // A nonzero answer from QSPlugInTry means that the call raised; only then is the space's own
  // array examined. An ICCBased space has its count under N in the stream, and a DeviceN space has
  // one component for each name in its second element. With neither, the function raises.
  if (!QSPlugInTry([&] { n = PDEColorSpaceGetNumComps(space); })) return n;
  LymObj o = SpaceObject(space);
  if (TypeOf(o) != LymTypeArray || PC_LYM(LymArrayGetLength)(o) < 2) PDERaise(PDEErrColorSpaceComps);
  LymObj second = PC_LYM(LymArrayGetElem)(o, 1);
  const QSAtom family = FamilyOf(space);
  if (IsFamily(family, "ICCBased") && TypeOf(second) == LymTypeStream) {
    LymObj count = PC_LYM(LymDictGetValue)(PC_LYM(LymStreamGetDict)(second), Atom("N"));
    if (TypeOf(count) == LymTypeInteger) return PC_LYM(LymIntegerGetValue)(count);
  }
  if (IsFamily(family, "DeviceN") && TypeOf(second) == LymTypeArray) return PC_LYM(LymArrayGetLength)(second);
  PDERaise(PDEErrColorSpaceComps);
}

// Compares a colour with the last one written at this level and writes the space, where it must be
// named, and then the values. The capital operators set the stroke colour, the small ones the fill
// colour. A colour without a space is passed over and leaves the record as it was.
void WriteColor(const PDEWriteOut *out, bool upper, PDEWriteContext *c, const PDEColorSpec &spec,
                PDEColorSpec *written) {
  if (!spec.space) return;
  QSInt32 n = Comps(spec.space);
  if (n < 0) n = 0;
  if (n > 8) n = 8;
  // Only the first n values are compared, as the rest of the array means nothing for this space. A
  // gray colour is thus unchanged if its one value is, whatever the other seven hold.
  if (spec.space == written->space && std::memcmp(spec.value, written->value, sizeof(QSFixed) * (size_t)n) == 0 &&
      spec.pattern == written->pattern)
    return;
  const QSAtom family = FamilyOf(spec.space);
  const bool rgb = IsFamily(family, "DeviceRGB") || spec.space == c->defaultRGB;
  const bool gray = IsFamily(family, "DeviceGray") || spec.space == c->defaultGray;
  const bool cmyk = IsFamily(family, "DeviceCMYK");
  bool sameSpace = false;
  // Two different space objects can describe the same space. If family and underlying object
  // agree, the reader is already in that space and only the values are written.
  if (written->space && FamilyOf(written->space) == family) {
    sameSpace = PC_LYM(LymObjEqual)(SpaceObject(spec.space), SpaceObject(written->space)) != 0;
  }
  // The device operators, rg, g and k and their capitals, select their space themselves, so no cs
  // goes before them.
  if (!(sameSpace || rgb || gray || cmyk)) {
    if (TypeOf(SpaceObject(spec.space)) == LymTypeNull) {
      // A space without object (Pattern, or a family name the Resources
      // do not hold, as cs took it) goes by its name, as it was read.
      Name(out, family);
    } else {
      ResName(out, c, spec.space);
    }
    Put(out, upper ? " CS " : " cs ");
  }
  if (IsFamily(family, "Pattern")) {
    if (spec.pattern) {
      LymObj pattern;
      PDEPatternGetLymObj(spec.pattern, &pattern);
      LymObj dict = TypeOf(pattern) == LymTypeStream ? PC_LYM(LymStreamGetDict)(pattern) : pattern;
      LymObj type = TypeOf(dict) == LymTypeDict ? PC_LYM(LymDictGetValue)(dict, Atom("PaintType")) : dict;
      // PaintType 2 is a tiling pattern without colours of its own: it takes the components of the
      // underlying space, written before the pattern's name. Other patterns go by name alone.
      if (TypeOf(type) == LymTypeInteger && PC_LYM(LymIntegerGetValue)(type) == 2) {
        QSInt32 k = PDEColorSpaceGetBaseNumComps(spec.space);
        if (k > 8) k = 8;
        for (QSInt32 i = 0; i < k; ++i) Num(out, spec.value[i]);
      }
      ResName(out, c, spec.pattern);
      Put(out, upper ? " SCN" : " scn");
    }
  } else {
    for (QSInt32 i = 0; i < n; ++i) Num(out, spec.value[i]);
    if (rgb) {
      Put(out, upper ? "RG" : "rg");
    } else if (gray) {
      Put(out, upper ? "G" : "g");
    } else if (cmyk) {
      Put(out, upper ? "K" : "k");
    } else {
      Put(out, upper ? "SC" : "sc");
    }
  }
  EndLine(out);
  *written = spec;
}

enum { kWriteFill = 1, kWriteStroke = 2 };

// Writes the parts of the state the coming operator uses: the fill colour for a fill; the stroke
// colour and line settings for a stroke; the ExtGState in every case. A colour that is not needed
// is neither written nor recorded, so a later element that does use it still sees the difference.
// With what = 0 only the ExtGState is looked at.
void WriteGState(const PDEWriteOut *out, const PDEGraphicState *gs, QSInt32 what, PDEWriteContext *c) {
  if (!gs) return;
  PDEWriteLevel *l = Top(c);
  if (what & kWriteFill) WriteColor(out, false, c, gs->fillColor, &l->gstate.fillColor);
  if (what & kWriteStroke) {
    WriteColor(out, true, c, gs->strokeColor, &l->gstate.strokeColor);
    bool any = false;
    if (gs->flatness != l->gstate.flatness) {
      Num(out, gs->flatness);
      Put(out, "i ");
      l->gstate.flatness = gs->flatness;
      any = true;
    }
    // A width of 0 that was never set is the default width of 1.
    const QSFixed width = gs->lineWidth == 0 && !(gs->flags & kPDELineWidthSet) ? kOne : gs->lineWidth;
    if (width != l->gstate.lineWidth) {
      Num(out, width);
      Put(out, "w ");
      l->gstate.lineWidth = width;
      any = true;
    }
    if (gs->miterLimit != l->gstate.miterLimit) {
      Num(out, gs->miterLimit);
      Put(out, "M ");
      l->gstate.miterLimit = gs->miterLimit;
      any = true;
    }
    if (gs->lineCap != l->gstate.lineCap) {
      Int(out, gs->lineCap);
      Put(out, " J ");
      l->gstate.lineCap = gs->lineCap;
      any = true;
    }
    if (gs->lineJoin != l->gstate.lineJoin) {
      Int(out, gs->lineJoin);
      Put(out, " j ");
      l->gstate.lineJoin = gs->lineJoin;
      any = true;
    }
    // The count is brought into 0 to PDEDashMax before it is used as an array bound. The loop
    // compares only the entries in use, and only if phase and count already agree.
    QSInt32 count = gs->dashCount < 0 ? 0 : gs->dashCount > PDEDashMax ? PDEDashMax : gs->dashCount;
    bool dashDiffers = gs->dashPhase != l->gstate.dashPhase || count != l->gstate.dashCount;
    for (QSInt32 i = 0; i < count && !dashDiffers; ++i) dashDiffers = gs->dash[i] != l->gstate.dash[i];
    if (dashDiffers) {
      Put(out, "[");
      for (QSInt32 i = 0; i < count; ++i) Num(out, gs->dash[i], i + 1 < count);
      Put(out, "]");
      Num(out, gs->dashPhase);
      Put(out, "d ");
      l->gstate.dashPhase = gs->dashPhase;
      l->gstate.dashCount = count;
      std::memcpy(l->gstate.dash, gs->dash, sizeof gs->dash);
      any = true;
    }
    if (any) EndLine(out);
  }
  // A null state after a named one still has to be undone, so the default ExtGState is named for
  // it. Where the Resources have no ExtGState there is nothing to name, and the whole step is
  // skipped.
  if (c->hasExtGState && gs->extGState != l->gstate.extGState) {
    PDEExtGState named = gs->extGState ? gs->extGState : c->defaultExtGState;
    if (named) {
      ResName(out, c, named);
      Put(out, " gs ");
    }
    l->gstate.extGState = gs->extGState;
  }
}

// ---- Paths ----

QSInt32 OperandCount(PDEPathOp op) {
  // The order is that of the operators in kOps in WritePathOps: m, l, c, v, y, re, h. The two
  // tables must change together. The range check below also covers the later use of op as an index
  // into kOps.
  static const QSInt32 kCounts[kPDEPathOpCount] = {2, 2, 6, 4, 4, 4, 0};
  if (op < 0 || op >= kPDEPathOpCount) PDERaise(PDEErrBadParm);
  return kCounts[op];
}

// A linear part that keeps lengths: stroking in user space draws the same.
bool KeepsLengths(const QSFixedMatrix &m) {
  const double a = m.a / 65536.0, b = m.b / 65536.0, c = m.c / 65536.0, d = m.d / 65536.0;
  // The rows of the matrix must have length 1 and be at right angles, within a thousandth. A
  // quarter turn (0 1 -1 0) passes; a scaling by 2 gives 4 - 1 = 3 and fails.
  const double eps = 1e-3;
  return std::fabs(a * a + b * b - 1) < eps && std::fabs(c * c + d * d - 1) < eps && std::fabs(a * c + b * d) < eps;
}

// A 16.16 value, or the limit error: a value no number as written holds
// is refused rather than changed.
QSFixed Held(int64_t v) {
  if (v > INT32_MAX || v < INT32_MIN) PDERaise(PDEErrLimit);
  return (QSFixed)v;
}

// A point (16.16, in 64 bits: a rectangle's far corner may pass 32767)
// brought through the matrix.
QSFixedPoint Bake(const QSFixedMatrix &m, int64_t x, int64_t y) {
  const double fx = (double)x, fy = (double)y;
  const double tx = (m.a * fx + m.c * fy) / 65536.0 + m.h, ty = (m.b * fx + m.d * fy) / 65536.0 + m.v;
  if (!(std::fabs(tx) < 2147483647.0 && std::fabs(ty) < 2147483647.0)) PDERaise(PDEErrLimit);
  // A point that fits 16.16 goes through the host's transform; one beyond it takes the result
  // computed in doubles. A rectangle at 20000 that is 20000 wide has its far corner at 40000, too
  // large for 16.16, yet under a scaling of 0.5 it lands on 20000 and can be written.
  if (x == (QSFixed)x && y == (QSFixed)y) {
    QSFixedPoint p = {(QSFixed)x, (QSFixed)y}, t;
    PC_SUPPORT(FixedMatrixTransform, QSFixedMatrixTransform)(&t, &m, &p);
    return t;
  }
  return {(QSFixed)std::nearbyint(tx), (QSFixed)std::nearbyint(ty)};
}

// A rectangle turned or slanted by the matrix is no rectangle in user
// space: each becomes its four sides in the path.
void SidesOfRects(PDEPath path) {
  PDEPathRec *r = reinterpret_cast<PDEPathRec *>(path);
  const unsigned char *data = static_cast<const unsigned char *>(r->data);
  const QSInt32 length = r->data ? r->dataLength : 0;
  // The first pass counts the rectangles and checks that each operator's operands lie within the
  // data. The second pass walks the same bytes and relies on that check.
  QSInt32 rects = 0;
  for (QSInt32 at = 0; at + 4 <= length;) {
    PDEPathOp op;
    std::memcpy(&op, data + at, 4);
    const QSInt32 n = OperandCount(op);
    if (at + 4 + 4 * n > length) PDERaise(PDEErrBadParm);
    rects += op == kPDERect;
    at += 4 + 4 * n;
  }
  if (rects == 0) return;
  // A rectangle takes 4 + 16 = 20 bytes. Its sides take 12 for the move, 36 for three lines and 4
  // for the close, 52 in all, so each rectangle adds 32. The test keeps the sum below from
  // overflowing.
  if (rects > (0x7FFFFFF - length) / 32) PDERaise(PDEErrLimit);
  const QSInt32 grown = length + 32 * rects;
  unsigned char *sides = static_cast<unsigned char *>(PDEMemAlloc((QSUns32)grown));
  PDEDuring(
      [&] {
        QSInt32 to = 0;
        auto put = [&](PDEPathOp op, const QSFixed *v, QSInt32 n) {
          std::memcpy(sides + to, &op, 4);
          if (n) std::memcpy(sides + to + 4, v, 4 * (size_t)n);
          to += 4 + 4 * n;
        };
        for (QSInt32 at = 0; at + 4 <= length;) {
          PDEPathOp op;
          std::memcpy(&op, data + at, 4);
          const QSInt32 n = OperandCount(op);
          QSFixed v[6];
          std::memcpy(v, data + at + 4, 4 * (size_t)n);
          if (op == kPDERect) {
            // The record holds a corner with width and height. 10 20 30 40 becomes a move to 10
            // 20, lines to 40 20, 40 60 and 10 60, and a close, which draws the fourth side.
            const QSFixed x0 = v[0], y0 = v[1], x1 = Held((int64_t)v[0] + v[2]), y1 = Held((int64_t)v[1] + v[3]);
            const QSFixed corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            for (QSInt32 i = 0; i < 4; ++i) put(i ? kPDELineTo : kPDEMoveTo, corners[i], 2);
            put(kPDEClosePath, nullptr, 0);
          } else {
            put(op, v, n);
          }
          at += 4 + 4 * n;
        }
        PDEPathSetData(path, sides, to);
      },
      [&] { PDEMemFree(sides); });
  PDEMemFree(sides);
}

// Writes the construction operators. With bake set, a matrix that is not
// the identity is applied to the points first, stored back into the path,
// and the path's matrix becomes the identity.
void WritePathOps(const PDEWriteOut *out, PDEPath path, bool bake) {
  PDEPathRec *r = reinterpret_cast<PDEPathRec *>(path);
  const bool transform = bake && !PDEMatrixIsIdentity(&r->elem.matrix);
  // Scaling and moving leave a rectangle a rectangle, so only a matrix with b or c set needs the
  // sides spelt out.
  if (transform && (r->elem.matrix.b != 0 || r->elem.matrix.c != 0)) SidesOfRects(path);
  // Read only now, because SidesOfRects may have given the path new data and a new length.
  unsigned char *data = static_cast<unsigned char *>(r->data);
  const QSInt32 length = r->data ? r->dataLength : 0;
  const QSFixedMatrix m = r->elem.matrix;
  QSInt32 at = 0;
  while (at + 4 <= length) {
    PDEPathOp op;
    std::memcpy(&op, data + at, 4);
    const QSInt32 n = OperandCount(op);
    if (at + 4 + 4 * n > length) PDERaise(PDEErrBadParm);
    QSFixed v[6];
    std::memcpy(v, data + at + 4, 4 * (size_t)n);
    if (transform) {
      if (op == kPDERect) {
        // Both corners go through the matrix, and width and height are the difference. Under a
        // scaling by 2 and a move of 5, 10 20 30 40 has its corners at 25 45 and 85 125 and is
        // written as 25 45 60 80.
        const QSFixedPoint t0 = Bake(m, v[0], v[1]);
        const QSFixedPoint t1 = Bake(m, (int64_t)v[0] + v[2], (int64_t)v[1] + v[3]);
        v[0] = t0.h;
        v[1] = t0.v;
        v[2] = Held((int64_t)t1.h - t0.h);
        v[3] = Held((int64_t)t1.v - t0.v);
      } else {
        for (QSInt32 i = 0; i + 1 < n; i += 2) {
          const QSFixedPoint t = Bake(m, v[i], v[i + 1]);
          v[i] = t.h;
          v[i + 1] = t.v;
        }
      }
      // The new points replace the old ones in the path itself. They belong with the identity
      // matrix set after the loop; with the old matrix left in place, a second writing would apply
      // it twice.
      std::memcpy(data + at + 4, v, 4 * (size_t)n);
    }
    for (QSInt32 i = 0; i < n; ++i) Num(out, v[i]);
    static const char *const kOps[kPDEPathOpCount] = {"m", "l", "c", "v", "y", "re", "h"};
    Put(out, kOps[op]);
    EndLine(out);
    at += 4 + 4 * n;
  }
  // Bytes left over after the last whole operator mean damaged data.
  if (at != length) PDERaise(PDEErrBadParm);
  if (transform) PDEMatrixSetIdentity(&r->elem.matrix);
}

// The table is searched from the most specific entry down: a stroke with an even-odd fill (5) must
// be met before the plain stroke (1), or its fill would be lost. The entry with no bits matches
// anything and so has to be last. A value of 6 has no stroke bit and comes out as f*.
const char *PaintOperator(QSInt32 paint) {
  static const struct {
    QSInt32 bits;
    const char *op;
  } kOps[] = {{5, "B*"}, {3, "B"}, {1, "S"}, {4, "f*"}, {2, "f"}, {0, "n"}};
  for (const auto &o : kOps)
    if ((paint & o.bits) == o.bits) return o.op;
  return "n";
}

void WritePath(const PDEWriteOut *out, PDEPath path, PDEWriteContext *c) {
  PDEPathRec *r = reinterpret_cast<PDEPathRec *>(path);
  if (!r->data || r->dataLength <= 0) return;
  QSInt32 what = 0;
  if (r->paintOp & kPDEStroke) what |= kWriteStroke;
  if (r->paintOp & (kPDEFill | kPDEEoFill)) what |= kWriteFill;
  // Written ahead of the q below, so that the recorded state still holds after the Q.
  WriteGState(out, r->elem.gstate, what, c);
  // A stroke under a matrix that scales keeps the matrix: line widths and
  // dashes are measured in the space the path is stroked in.
  const bool keep = (r->paintOp & kPDEStroke) && !KeepsLengths(r->elem.matrix);
  // Example: a width of 1 under a scaling of 2 has to appear 2 wide. With the points baked and the
  // matrix gone it would be 1 wide. The q here needs no LevelPush, as nothing but the matrix
  // changes before its Q.
  if (keep) {
    Put(out, "q ");
    CmMatrix(out, r->elem.matrix);
    EndLine(out);
  }
  WritePathOps(out, path, !keep);
  Put(out, PaintOperator(r->paintOp));
  EndLine(out);
  if (keep) {
    Put(out, "Q");
    EndLine(out);
  }
}

// ---- Text ----

// 32-bit: a text may have more runs than 16 bits count.
struct Group {
  QSInt32 first, count;  // runs first to first + count - 1
};

// All that decides whether two runs can share a TJ array, gathered by ReadRun.
struct RunInfo {
  PDEFont font;
  PDETextState state;
  PDEGraphicState gs;
  bool hasGState;
  QSFixedMatrix m;
};

void ReadRun(PDEText text, QSInt32 i, RunInfo *r) {
  r->font = PDETextGetFont(text, kPDETextRun, i);
  PDETextGetTextState(text, kPDETextRun, i, &r->state, sizeof r->state);
  // Cleared first because SameGroup compares the whole record byte by byte; leftovers in a run
  // without a graphics state would make equal runs differ.
  std::memset(&r->gs, 0, sizeof r->gs);
  r->hasGState = QSPlugInTry([&] { PDETextGetGState(text, kPDETextRun, i, &r->gs, sizeof r->gs); }) == 0;
  PDETextGetMatrix(text, kPDETextRun, i, &r->m);
}

// The horizontal position m.h is the one part of the matrix left out, as a TJ number can bridge a
// gap along the line. A difference in m.v means another line and starts a new group.
bool SameGroup(const RunInfo &a, const RunInfo &b) {
  return a.font == b.font && a.state.charSpacing == b.state.charSpacing && a.state.wordSpacing == b.state.wordSpacing &&
         a.state.renderMode == b.state.renderMode && a.hasGState == b.hasGState &&
         std::memcmp(&a.gs, &b.gs, sizeof a.gs) == 0 && a.m.v == b.m.v && a.m.a == b.m.a && a.m.b == b.m.b &&
         a.m.c == b.m.c && a.m.d == b.m.d;
}

// Whether the move from x to the run's start can be a TJ number: one
// that a number as written holds (thousandths of text space, within
// +-32767); a wider gap starts a new position instead.
bool GapFits(int64_t x, const QSFixedMatrix &m) {
  const int64_t gap = x - m.h;
  if (gap == 0) return true;
  if (m.a == 0 || gap > INT32_MAX || gap < INT32_MIN) return false;
  // A run that ends at 100 with the next one at 112, under a matrix with a = 12, needs -12 / 12 *
  // 1000 = -1000, which fits. With a = 0.1 the same gap would need -120000, so the next run gets a
  // position of its own.
  return std::fabs((double)gap / (double)m.a * 1000.0) < 32767.0;
}

void WriteCodes(const PDEWriteOut *out, PDEText text, QSInt32 run) {
  // Called without a buffer, PDETextGetText answers the length only; the second call fetches the
  // codes. Up to 256 bytes stay on the stack, and only a heap block is freed.
  const QSInt32 n = PDETextGetText(text, kPDETextRun, run, nullptr);
  unsigned char small[256];
  unsigned char *codes = n <= (QSInt32)sizeof small ? small : static_cast<unsigned char *>(PDEMemAlloc((QSUns32)n));
  PDEDuring(
      [&] {
        PDETextGetText(text, kPDETextRun, run, codes);
        String(out, codes, n, true);
      },
      [&] {
        if (codes != small) PDEMemFree(codes);
      });
  if (codes != small) PDEMemFree(codes);
}

// The value a reader takes from a number as written: at most five
// integer digits and four decimals, so the mantissa is exact and one
// division rounds it.
double ReadBack(QSFixed v) {
  // Goes through the text on purpose. The value 21845 is 0.333328, but it is written as 0.3333,
  // and 0.3333 is what the reader calculates with.
  char buffer[40];
  PDEWriteFormatNumber(v, buffer);
  const char *c = buffer;
  const bool negative = *c == '-';
  if (negative) ++c;
  double mantissa = 0, scale = 1;
  bool point = false;
  for (; *c; ++c) {
    if (*c == '.') {
      point = true;
      continue;
    }
    if (*c < '0' || *c > '9') break;
    mantissa = mantissa * 10 + (*c - '0');
    if (point) scale *= 10;
  }
  const double value = mantissa / scale;
  return negative ? -value : value;
}

// The 16.16 number that writes as v rounded to four decimals.
QSFixed Nearest(double v) {
  if (!(v == v)) return 0;
  // Rounds to four decimals first and to 16.16 after. 0.33337 becomes 0.3334 and then 21850, which
  // is written as 0.3334 again. Values out of range are held at the nearest end, and one that is
  // not a number has become 0 above.
  const double q = std::floor(v * 10000.0 + 0.5) / 10000.0 * 65536.0;
  if (q >= 2147483647.0) return 0x7FFFFFFF;
  if (q <= -2147483648.0) return (QSFixed)0x80000000u;
  return (QSFixed)std::floor(q + 0.5);
}

// Where a reader puts the line after "tx ty Td" from the line w.
void MoveRead(PDEWriteMatrix *w, double tx, double ty) {
  // The operands are in the line's own space, so they pass through its linear part: under a
  // scaling of 12, a move of -1.25 lowers the line by 15.
  w->h += w->a * tx + w->c * ty;
  w->v += w->b * tx + w->d * ty;
}

// The per-call leading: the value a reader holds after the last TL
// written in this call.
struct Leading {
  bool written = false;
  double value = 0;
};

// Relative moves start from where the reader's line is, computed from the
// numbers as written, so their rounding never adds up down a page.
void WritePosition(const PDEWriteOut *out, PDEWriteLevel *l, const QSFixedMatrix &R, Leading *leading) {
  // M is the matrix last asked for, in 16.16; W is what the reader holds after reading the rounded
  // numbers. M decides whether the linear part has changed, while distances are measured from W.
  // Each way out has to update both.
  QSFixedMatrix &M = l->lineMatrix;
  PDEWriteMatrix &W = l->lineRead;
  const auto matrix = [&] {
    Matrix(out, R);
    Put(out, "Tm");
    EndLine(out);
    W = {ReadBack(R.a), ReadBack(R.b), ReadBack(R.c), ReadBack(R.d), ReadBack(R.h), ReadBack(R.v)};
    M = R;
  };
  if (M.a != R.a || M.b != R.b || M.c != R.c || M.d != R.d) {
    matrix();
    return;
  }
  const double dx = R.h / 65536.0 - W.h, dy = R.v / 65536.0 - W.v;
  double x, y;
  // Without turn or slant each axis is a plain division, which avoids the rounding of the full
  // inverse below.
  if (W.b == 0 && W.c == 0 && W.a != 0 && W.d != 0) {
    x = dx / W.a;
    y = dy / W.d;
  } else {
    // Solves for the operands with the inverse of the reader's linear part. If there is none, the
    // identity stands in, and the landing test below decides whether the result can be used.
    const double det = W.a * W.d - W.b * W.c;
    double ia = 1, ib = 0, ic = 0, id = 1;
    if (det != 0) {
      ia = W.d / det;
      ib = -W.b / det;
      ic = -W.c / det;
      id = W.a / det;
    }
    x = dx * ia + dy * ic;
    y = dx * ib + dy * id;
  }
  const QSFixed tx = Nearest(x), ty = Nearest(y);
  PDEWriteMatrix byTd = W;
  MoveRead(&byTd, ReadBack(tx), ReadBack(ty));
  // A move that lands farther off than half the last decimal, and than the
  // matrix would, gives way to the matrix.
  const double ex = R.h / 65536.0, ey = R.v / 65536.0, slack = 1e-7;
  // A step of 14 down under a scaling of 12 needs -1.1667, which moves 14.0004. That is off by
  // 0.0004, more than the 0.00005 allowed, so Tm is written. A step of 15 needs -1.25, which is
  // exact, and Td or T* is used.
  if (std::fabs(byTd.h - ex) > std::max(std::fabs(ReadBack(R.h) - ex), 0.00005) + slack ||
      std::fabs(byTd.v - ey) > std::max(std::fabs(ReadBack(R.v) - ey), 0.00005) + slack) {
    matrix();
    return;
  }
  // T* also moves x when c is not zero; Td is used then. T* is used only
  // where the leading as written lands exactly where Td would.
  if (M.h == R.h && M.d != 0 && M.c == 0) {
    PDEWriteMatrix byLeading = W;
    // With lines at 700, 685 and 670 under a scaling of 12, the second writes 1.25 TL and T*. For
    // the third the leading of 1.25 already lands exactly right, and T* alone is enough.
    if (leading->written) MoveRead(&byLeading, 0, -leading->value);
    const bool same = leading->written && byLeading.h == byTd.h && byLeading.v == byTd.v;
    const QSFixed L = Nearest(-ReadBack(ty));
    byLeading = W;
    MoveRead(&byLeading, 0, -ReadBack(L));
    if (same || (byLeading.h == byTd.h && byLeading.v == byTd.v)) {
      if (!same) {
        Num(out, L);
        Put(out, "TL ");
        leading->written = true;
        leading->value = ReadBack(L);
      }
      Put(out, "T*");
      // Takes the position computed for Td, which the test above found equal to that of T*.
      W = byTd;
      M = R;
      return;
    }
  }
  Num(out, tx);
  Num(out, ty);
  Put(out, "Td");
  EndLine(out);
  W = byTd;
  M = R;
}

void WriteText(const PDEWriteOut *out, PDEText text, PDEWriteContext *c, bool clipMode) {
  const QSInt32 runs = PDETextGetNumRuns(text);
  if (runs <= 0) return;
  reinterpret_cast<PDEContentRec *>(c->top)->procSets |= 1;
  // BT resets the reader's line matrix, so the level's two records of it are reset as well. Text
  // that goes on inside an open BT keeps them and can move on from the last line.
  if (!c->inText) {
    PDEMatrixSetIdentity(&Top(c)->lineMatrix);
    Top(c)->lineRead = {1, 0, 0, 1, 0, 0};
  }

  Group fixed[kFixedGroups];
  // A group needs at least one run, so an array of runs entries is always large enough. Up to 40
  // runs it stays on the stack.
  Group *groups = runs <= kFixedGroups ? fixed : static_cast<Group *>(PDEMemCallocRaise((QSUns32)runs, sizeof(Group)));
  PDEDuring(
      [&] {
        QSInt32 count = 0;
        RunInfo first, info;
        int64_t nextX = 0;  // where the previous run ends
        for (QSInt32 i = 0; i < runs; ++i) {
          // A run without characters (an empty string shown) writes
          // nothing and is passed over: a group starts and ends with
          // runs that have characters, so none after it is skipped.
          if (PDETextRunGetNumChars(text, i) <= 0) continue;
          ReadRun(text, i, &info);
          QSFixedPoint adv = {0, 0};
          PDETextGetAdvanceWidth(text, kPDETextRun | kPDETextPageSpace, i, &adv);
          const bool joins = count > 0 && SameGroup(first, info) && adv.v == 0 && GapFits(nextX, info.m);
          // Moved on only after the gap to this run has been tested, as GapFits needs the end of
          // the run before.
          nextX = (int64_t)info.m.h + adv.h;
          if (joins) {
            // The count spans from the first run to this one and takes in empty runs between them:
            // runs 0 and 2 around an empty run 1 give a count of 3. The loop that writes the group
            // passes over run 1 again.
            groups[count - 1].count = i - groups[count - 1].first + 1;
          } else {
            groups[count].first = i;
            groups[count].count = 1;
            ++count;
            first = info;
          }
        }
        if (!c->inText) {
          Put(out, "BT");
          EndLine(out);
          c->inText = 1;
        }
        // Starts unset for each text element, so the first T* of an element always has a TL
        // written before it.
        Leading leading;
        for (QSInt32 g = 0; g < count; ++g) {
          const QSInt32 r = groups[g].first;
          RunInfo ri;
          ReadRun(text, r, &ri);
          QSInt32 rm = ri.state.renderMode;
          if (clipMode) {
            // Mode 7 adds the glyphs to the clip without painting them, so no colours or other
            // graphics state are written for it.
            rm = 7;
          } else {
            QSInt32 what = 0;
            if (rm == 0 || rm == 2) what |= kWriteFill;
            if (rm == 1 || rm == 2) what |= kWriteStroke;
            if (ri.hasGState) WriteGState(out, &ri.gs, what, c);
          }
          PDEWriteLevel *l = Top(c);
          bool any = false;
          if (l->font != ri.font) {
            // The font is set at size 1 because the size sits in the text matrix. Two runs in one
            // font at different sizes thus differ in their matrix and need no new Tf.
            ResName(out, c, ri.font);
            Put(out, " 1 Tf ");
            l->font = ri.font;
            any = true;
          }
          if (l->textState.charSpacing != ri.state.charSpacing) {
            Num(out, ri.state.charSpacing);
            Put(out, "Tc ");
            l->textState.charSpacing = ri.state.charSpacing;
            any = true;
          }
          if (l->textState.wordSpacing != ri.state.wordSpacing) {
            Num(out, ri.state.wordSpacing);
            Put(out, "Tw ");
            l->textState.wordSpacing = ri.state.wordSpacing;
            any = true;
          }
          if (l->textState.renderMode != rm) {
            Int(out, rm);
            Put(out, " Tr ");
            l->textState.renderMode = rm;
            any = true;
          }
          if (any) EndLine(out);
          WritePosition(out, l, ri.m, &leading);
          if (groups[g].count == 1) {
            WriteCodes(out, text, r);
            Put(out, "Tj");
            EndLine(out);
            continue;
          }
          Put(out, "[");
          // Holds where the previous run ended, in the same space as the runs' h, so that the loop
          // can tell the gap before each run.
          int64_t x = ri.m.h;
          for (QSInt32 k = r; k < r + groups[g].count; ++k) {
            if (PDETextRunGetNumChars(text, k) <= 0) continue;
            QSFixedMatrix mk;
            PDETextGetMatrix(text, kPDETextRun, k, &mk);
            // A positive number moves left and a negative one right, in thousandths of text space.
            // Runs that meet exactly get no number. GapFits has kept the value within what the
            // 16.16 arithmetic here can hold.
            if (k != r && x != mk.h) Num(out, Mul(Div((QSFixed)(x - mk.h), mk.a), 1000 * kOne), false);
            WriteCodes(out, text, k);
            QSFixedPoint adv = {0, 0};
            PDETextGetAdvanceWidth(text, kPDETextRun | kPDETextPageSpace, k, &adv);
            x = (int64_t)mk.h + adv.h;
          }
          Put(out, "]TJ");
          EndLine(out);
        }
      },
      [&] {
        if (groups != fixed) PDEMemFree(groups);
      });
  if (groups != fixed) PDEMemFree(groups);
}

// ---- Clips ----

void WriteClipPaths(const PDEWriteOut *out, PDEClip clip, PDEWriteContext *c) {
  const QSInt32 n = PDEClipGetNumElems(clip);
  // Each path cuts the clip down further, so the result is where all elements overlap.
  for (QSInt32 i = 0; i < n; ++i) {
    PDEObject e = PDEClipGetElem(clip, i);
    switch (PDEObjectGetType(e)) {
      case kPDEText: WriteText(out, e, c, true); break;
      case kPDEPath: {
        PDEPathRec *r = reinterpret_cast<PDEPathRec *>(e);
        if (!r->data || r->dataLength <= 0) break;
        WritePathOps(out, e, true);
        // The n ends the path without painting it, so that it serves as a clip only.
        Put(out, (r->paintOp & kPDEFill) ? "W n" : "W* n");
        EndLine(out);
        break;
      }
      default: break;
    }
  }
  // Text clips take effect when their text object ends.
  EndText(out, c);
}

// Brings the open q levels into line with the clip wanted. If the top level already has it,
// nothing is written and neighbouring elements share one q. Otherwise levels are closed down to
// one that matches, or to the base, where a q is opened for the new clip.
void WriteClipChange(const PDEWriteOut *out, PDEClip clip, PDEWriteContext *c) {
  const QSInt32 a = LevelCount(c);
  if (a == 0) PDERaise(PDEErrBadParm);
  if (a == 1 && !clip) return;
  QSInt32 t = 0;
  if (a >= 2) {
    // The result is the level to keep: a - 1 leaves things as they are, a lower one closes those
    // above it, and 0 closes down to the base.
    t = LevelFindClip(c, clip);
    if (t < a - 1) {
      for (QSInt32 i = a - 1; i > t; --i) {
        // A Q may not stand between BT and ET, so the text object is closed first.
        EndText(out, c);
        Put(out, "Q ");
        LevelPop(c);
      }
      EndLine(out);
    }
  }
  // At t above 0 a level with this very clip is still open and is used again. Only from the base
  // does a new clip have to be written.
  if (t == 0 && clip) {
    EndText(out, c);
    Put(out, "q");
    EndLine(out);
    // The level first: what the clip's text writes is undone by its Q.
    LevelPush(c, clip);
    WriteClipPaths(out, clip, c);
  }
}

// ---- Images, forms, XObjects, marked content ----

void WriteInlineFilters(const PDEWriteOut *out, PDEImage image) {
  // Called without an array, PDEImageGetFilterArray answers the number of filters, which gives the
  // size to allocate for the second call.
  const QSInt32 n = PDEImageGetFilterArray(image, nullptr);
  if (n <= 0) return;
  PDEFilterArray *filters = static_cast<PDEFilterArray *>(PDEMemAlloc((QSUns32)PDEFilterArraySize(n)));
  PDEDuring(
      [&] {
        PDEImageGetFilterArray(image, filters);
        bool parms = false;
        Put(out, n > 1 ? "/F [" : "/F ");
        for (QSInt32 i = 0; i < n; ++i) {
          if (i) Put(out, " ");
          Name(out, filters->spec[i].filterName);
          parms = parms || TypeOf(filters->spec[i].decodeParms) != LymTypeNull;
        }
        if (n > 1) Put(out, "]");
        EndLine(out);
        // If one filter has parameters, an entry is written for each, null where there are none,
        // so that the entries line up with the filter names.
        if (parms) {
          Put(out, n > 1 ? "/DP [" : "/DP ");
          for (QSInt32 i = 0; i < n; ++i) WriteLymObj(out, filters->spec[i].decodeParms);
          if (n > 1) Put(out, "]");
          EndLine(out);
        }
      },
      [&] { PDEMemFree(filters); });
  PDEMemFree(filters);
}

// Draws the image in a q and Q of its own, either by its name with Do or spelt out between BI and
// EI. The Q undoes the matrix and a mask's colour, so no level is pushed for it.
void WriteImage(const PDEWriteOut *out, PDEImage image, PDEWriteContext *c) {
  PDEImageRec *r = reinterpret_cast<PDEImageRec *>(image);
  PDEImageAttrs attrs;
  PDEImageGetAttrs(image, &attrs, sizeof attrs);
  const bool mask = (attrs.flags & kPDEImageIsMask) != 0;
  PDEContentRec *top = reinterpret_cast<PDEContentRec *>(c->top);
  PDEColorSpace space = PDEImageGetColorSpace(image);
  QSAtom family = QSAtomNull;
  bool indexed = false;
  if (mask) {
    top->procSets |= 2;
  } else if (space) {
    family = FamilyOf(space);
    if (IsFamily(family, "Indexed")) {
      top->procSets |= 8;
      indexed = true;
      family = PDEColorSpaceFullName(PDEColorSpaceGetBase(space));
    }
    top->procSets |= (IsFamily(family, "DeviceGray") || IsFamily(family, "CalGray")) ? 2 : 4;
  }
  // Of the state only the ExtGState (its alpha, blend mode) acts on an image.
  WriteGState(out, r->elem.gstate, 0, c);
  Put(out, "q ");
  // A mask is painted in the fill colour. It is written after the q, so the reader loses it at the
  // Q; the level's record is therefore put back, and later elements compare with the colour that
  // is really in force.
  if (mask && space) {
    PDEWriteLevel *l = Top(c);
    const PDEColorSpec previous = l->gstate.fillColor;
    PDEColorSpec spec = {};
    spec.space = space;
    std::memcpy(spec.value, r->color.value, sizeof spec.value);
    spec.pattern = r->color.pattern;
    WriteColor(out, false, c, spec, &l->gstate.fillColor);
    l->gstate.fillColor = previous;
  }
  CmMatrix(out, r->elem.matrix);
  EndLine(out);
  if (PDEImageIsLymObj(image) || (attrs.flags & kPDEImageIsLymObj)) {
    ResName(out, c, image);
    Put(out, " Do");
    EndLine(out);
    Put(out, "Q");
    EndLine(out);
    return;
  }
  Put(out, "BI");
  EndLine(out);
  Put(out, "/W ");
  Int(out, attrs.width);
  EndLine(out);
  Put(out, "/H ");
  Int(out, attrs.height);
  EndLine(out);
  QSInt32 comps = 1;
  if (!mask) {
    Put(out, "/BPC ");
    Int(out, attrs.bitsPerComponent);
    EndLine(out);
    // Only a device base can be spelt out in the image: an indexed space
    // over another goes by its name in the Resources, as other spaces do.
    if (indexed && !IsFamily(family, "DeviceGray") && !IsFamily(family, "DeviceRGB") && !IsFamily(family, "DeviceCMYK"))
      indexed = false;
    Put(out, indexed ? "/CS [/I " : "/CS ");
    if (IsFamily(family, "DeviceGray")) {
      Put(out, "/G");
    } else if (IsFamily(family, "DeviceRGB")) {
      Put(out, "/RGB");
    } else if (IsFamily(family, "DeviceCMYK")) {
      Put(out, "/CMYK");
    } else if (!indexed && space && TypeOf(SpaceObject(space)) != LymTypeNull) {
      // A space of the Resources is named there; its family alone is no
      // colour space.
      ResName(out, c, space);
    } else if (family != QSAtomNull) {
      Name(out, family);
    }
    // Decides how many Decode numbers follow, two for each component. An indexed image has one
    // component whatever its base; an image mask keeps the 1 set above.
    comps = indexed ? 1 : (space ? Comps(space) : 1);
    if (indexed) {
      const QSInt32 hival = PDEColorSpaceGetHiVal(space);
      Put(out, " ");
      Int(out, hival);
      Put(out, " ");
      EndLine(out);
      // The table's size (the lookup takes no null buffer to tell it).
      const QSInt32 size = PDEColorSpaceGetBaseNumComps(space) * (hival + 1);
      // The table has hival + 1 entries of one byte for each base component: an RGB base with a
      // hival of 255 takes 3 * 256 = 768 bytes, written as 1536 hex digits. At least one byte is
      // asked for when the size comes to 0.
      unsigned char *lookup = static_cast<unsigned char *>(PDEMemAlloc(size > 0 ? (QSUns32)size : 1u));
      PDEDuring(
          [&] {
            PDEColorSpaceGetLookup(space, lookup);
            HexString(out, lookup, size);
          },
          [&] { PDEMemFree(lookup); });
      PDEMemFree(lookup);
      Put(out, "]");
    }
    EndLine(out);
    if (attrs.flags & kPDEImageInterpolate) {
      Put(out, "/I true");
      EndLine(out);
    }
  } else {
    Put(out, "/IM true");
    EndLine(out);
  }
  if (attrs.flags & kPDEImageHaveDecode) {
    Put(out, "/D [");
    // At most eight numbers are written, enough for four components; an RGB image writes six.
    const QSInt32 n = 2 * comps > 8 ? 8 : 2 * comps;
    for (QSInt32 i = 0; i < n; ++i) Num(out, attrs.decode[i], i + 1 < n);
    Put(out, "]");
    EndLine(out);
  }
  QSInt32 length = PDEImageGetDataLen(image);
  QSInt32 encoded = 0;
  if (PDEImageDataIsEncoded(image, &encoded)) {
    // Encoded data name their filters, or they could not be read back.
    length = encoded;
    WriteInlineFilters(out, image);
  }
  // The reader skips one white-space byte after ID and takes all that follows as data. This one
  // line ends with a line feed: a CR followed by data that start with a line feed could be read as
  // a single line end.
  Put(out, "ID\n");
  if (length > 0) {
    void *data = PDEMemAlloc((QSUns32)length);
    PDEDuring(
        [&] {
          PDEImageGetData(image, 0, data);
          Put(out, data, length);
        },
        [&] { PDEMemFree(data); });
    PDEMemFree(data);
  }
  EndLine(out);
  Put(out, "EI Q");
  EndLine(out);
}

// Tells beforehand whether WriteColor could name what the colour needs, so that WriteForm can
// avoid the raise from ResName. A space without an object goes by its family name, and the device
// spaces have operators of their own.
bool Named(PDEWriteContext *c, const PDEColorSpec &spec) {
  if (spec.pattern && PDEResourceGetName(c->top, spec.pattern) < 0) return false;
  if (!spec.space || TypeOf(SpaceObject(spec.space)) == LymTypeNull) return true;
  const QSAtom family = FamilyOf(spec.space);
  if (IsFamily(family, "DeviceRGB") || IsFamily(family, "DeviceGray") || IsFamily(family, "DeviceCMYK")) return true;
  return PDEResourceGetName(c->top, spec.space) >= 0;
}

void WriteForm(const PDEWriteOut *out, PDEForm form, PDEWriteContext *c) {
  // The form draws with the colours and line state it was drawn under,
  // when the names that takes are there (a form reports no resources of
  // its state).
  const PDEGraphicState *gs = reinterpret_cast<PDEElementRec *>(form)->gstate;
  // One missing name leaves out the whole state, so a form never gets half of it. Fill and stroke
  // are both written because the form's own operators inherit both.
  if (gs && Named(c, gs->fillColor) && Named(c, gs->strokeColor) &&
      (!gs->extGState || PDEResourceGetName(c->top, gs->extGState) >= 0))
    WriteGState(out, gs, kWriteFill | kWriteStroke, c);
  Put(out, "q ");
  CmMatrix(out, reinterpret_cast<PDEElementRec *>(form)->matrix);
  EndLine(out);
  ResName(out, c, form);
  Put(out, " Do");
  EndLine(out);
  Put(out, "Q");
  EndLine(out);
}

// Written with no q and no matrix of its own: the object is drawn in the coordinates in force at
// this point.
void WriteXObjectRef(const PDEWriteOut *out, PDEObject xobject, PDEWriteContext *c) {
  ResName(out, c, xobject);
  Put(out, " Do");
  EndLine(out);
}

// Finishes what WritePlace or WriteContainer began with the tag. Without properties that is MP or
// BMC; with them DP or BDC, after either the resource name or the dictionary itself. The tag was
// written without a space, and the slash or << that follows is enough to end it.
void WriteMarkProps(const PDEWriteOut *out, PDEObject mark, PDEWriteContext *c, bool container) {
  LymObj props;
  QSBool isInline = 0;
  const QSBool has =
      container ? PDEContainerGetDict(mark, &props, &isInline) : PDEPlaceGetDict(mark, &props, &isInline);
  if (!has) {
    Put(out, container ? " BMC" : " MP");
  } else if (!isInline) {
    if (container) Put(out, " ");
    ResName(out, c, mark);
    Put(out, container ? " BDC" : " DP");
  } else {
    WriteLymObj(out, props);
    Put(out, container ? " BDC" : " DP");
  }
  EndLine(out);
}

// The text object is left open, as a marked point may stand inside one.
void WritePlace(const PDEWriteOut *out, PDEPlace place, PDEWriteContext *c) {
  Name(out, PDEPlaceGetMCTag(place));
  WriteMarkProps(out, place, c, false);
}

void WriteContainer(const PDEWriteOut *out, PDEContainer box, PDEWriteContext *c) {
  Name(out, PDEContainerGetMCTag(box));
  WriteMarkProps(out, box, c, true);
  PDEContent previous = c->current;
  PDEDuring(
      [&] {
        PDEContent inner = PDEContainerGetContent(box);
        // The depth and the text state on entry are kept to tell what the content itself opened. A
        // BT that was open before the container may stay open past the EMC.
        const QSInt32 levels = LevelCount(c);
        const bool inText = c->inText != 0;
        if (inner) {
          // Only current changes; top stays the outermost content, and resource names are still
          // looked up there.
          c->current = inner;
          PDEWriteContentElems(out, inner, c, true);
        }
        // What the sequence opened it closes: BT/ET and q/Q nest within it.
        if (!inText) EndText(out, c);
        // Text has to end before the levels close, even text that was open on entry, since Q may
        // not stand inside BT and ET.
        if (LevelCount(c) > levels) {
          EndText(out, c);
          while (LevelCount(c) > levels) {
            Put(out, "Q ");
            LevelPop(c);
          }
          EndLine(out);
        }
        Put(out, "EMC");
        EndLine(out);
      },
      [&] { c->current = previous; });
  c->current = previous;
}

// An operator kept as it was read: its state, then the operator under its
// own CTM; its names are those of the Resources it was read with.
void WriteOpaque(const PDEWriteOut *out, PDEObject opaque, PDEWriteContext *c) {
  const PDEOpaqueRec *r = reinterpret_cast<const PDEOpaqueRec *>(opaque);
  WriteGState(out, r->elem.gstate, kWriteFill | kWriteStroke, c);
  Put(out, "q ");
  if (!PDEMatrixIsIdentity(&r->elem.matrix)) {
    CmMatrix(out, r->elem.matrix);
    EndLine(out);
  }
  // The bytes go out as they were kept. Whatever state they set ends at the Q below, so the
  // level's record stays true without their being parsed.
  Put(out, r->text, r->length);
  EndLine(out);
  Put(out, "Q");
  EndLine(out);
}

}  // namespace

// The client is a PDEWriteBuffer, which starts zeroed. Its data may move whenever it grows, so
// callers should read the pointer from the record each time and free it from there.
QSInt32 PDEWriteBufferProc(const void *data, QSInt32 count, void *client) {
  PDEWriteBuffer *b = static_cast<PDEWriteBuffer *>(client);
  if (count <= 0) return 0;
  // The sum is made in 64 bits so that it cannot wrap. Growth adds the bytes needed and 1024 more:
  // the first write of 10 bytes makes a capacity of 1034. A size past the signed 32-bit range
  // raises instead.
  if ((int64_t)b->used + count > b->capacity) {
    const int64_t grown = (int64_t)b->capacity + count + 1024;
    if (grown > 0x7FFFFFFF) PDERaise(PDEErrNoMemory);
    b->data = static_cast<char *>(PDEMemRealloc(b->data, (QSUns32)grown));
    b->capacity = (QSInt32)grown;
  }
  std::memcpy(b->data + b->used, data, (size_t)count);
  b->used += count;
  return count;
}

// Clearing the pointer lets the next dictionary make a new callable, so writing may go on after
// this call.
void PDEWriteFreeCallables(void) {
  if (gPairCallable) PC_CORE(CallbackDestroy, void(QSCALL *)(void *))(gPairCallable);
  gPairCallable = nullptr;
}

// Writes a 16.16 value with up to four decimals. ReadBack relies on getting the very text that Num
// writes, so both must go through here.
void PDEWriteFormatNumber(QSFixed value, char buffer[40]) {
  PC_SUPPORT(FixedToCString, QSFixedToDecimal)(value, buffer, 39, 4);
}

// The base level records the default graphics state, the one a reader starts with. A first element
// that uses default values therefore writes no operators for them.
void PDEWriteContextOpen(PDEWriteContext *c) {
  c->levels = PDEArrayNew(sizeof(PDEWriteLevel));
  PDEWriteLevel base;
  std::memset(&base, 0, sizeof base);
  PDEDefaultGState(&base.gstate, sizeof base.gstate);
  PDEMatrixSetIdentity(&base.lineMatrix);
  base.lineRead = {1, 0, 0, 1, 0, 0};
  // Kept apart from the level because WriteColor replaces the level's fill colour;
  // PDEWriteContextClose releases the space from here.
  c->baseGray = base.gstate.fillColor.space;
  PDEArrayAppend(c->levels, &base);
  Top(c);
}

void PDEWriteContextClose(PDEWriteContext *c) {
  // Reached when the context was never fully opened or is closed a second time. The fields are
  // cleared on both ways out, so another close frees nothing twice.
  if (!c->levels) {
    PDERelease(c->baseGray);
    c->baseGray = nullptr;
    return;
  }
  const QSInt32 n = PDEArrayCount(c->levels);
  // After a raise several levels may still be open, each owning its clip list. The lists are
  // destroyed one by one before the array that points to them.
  for (QSInt32 i = n - 1; i >= 0; --i) {
    PDEWriteLevel *l = static_cast<PDEWriteLevel *>(PDEArrayGet(c->levels, i));
    PDEPtrListDestroy(l->clip);
    l->clip = nullptr;
  }
  PDEArrayDestroy(c->levels);
  c->levels = nullptr;
  c->level = nullptr;
  PDEColorSpace gray = c->baseGray;
  c->baseGray = nullptr;
  PDERelease(gray);
}

// Writes the elements in order. With nested set, the text object and levels still open at the end
// are left for WriteContainer to settle before its EMC.
void PDEWriteContentElems(const PDEWriteOut *out, PDEContent content, PDEWriteContext *c, QSBool nested) {
  PDEContentRec *rec = reinterpret_cast<PDEContentRec *>(content);
  // Starts from nothing for each writing; the text and image writers add their bits to the top
  // content.
  rec->procSets = 0;
  const QSInt32 n = PDEContentGetNumElems(content);
  for (QSInt32 i = 0; i < n; ++i) {
    PDEElement e = PDEContentGetElem(content, i);
    const PDEType kind = PDEObjectGetType(e);
    // An XObject reference is drawn under whatever clip is open; the other elements have theirs
    // settled first.
    if (kind != kPDEXObject) WriteClipChange(out, PDEElementGetClip(e), c);
    switch (kind) {
      // The one drawing element that does not end the text object, so texts in a row under the
      // same clip share one BT and ET.
      case kPDEText: WriteText(out, e, c, false); break;
      case kPDEPath:
        EndText(out, c);
        WritePath(out, e, c);
        break;
      case kPDEImage:
        EndText(out, c);
        WriteImage(out, e, c);
        break;
      case kPDEForm:
        EndText(out, c);
        WriteForm(out, e, c);
        break;
      case kPDEXObject:
        EndText(out, c);
        WriteXObjectRef(out, e, c);
        break;
      case kPDEPlace: WritePlace(out, e, c); break;
      case kPDEContainer: WriteContainer(out, e, c); break;
      case kPDEOpaque:
        EndText(out, c);
        WriteOpaque(out, e, c);
        break;
      default: break;
    }
  }
  // Asking for no clip writes the Q for a clip still open. Text is ended first, also when no level
  // is open and WriteClipChange returns at once.
  if (!nested) {
    EndText(out, c);
    WriteClipChange(out, nullptr, c);
  }
}

// With the flag set, d1 takes six numbers, the glyph's advance and its bounding box; otherwise d0
// takes the advance alone. The values must hold as many as the flag calls for.
void PDEWriteCharProcHeader(const PDEWriteOut *out, QSUns32 flags, const QSFixed *values) {
  const QSInt32 n = (flags & kPDEContentCacheDevice) ? 6 : 2;
  for (QSInt32 i = 0; i < n; ++i) Num(out, values[i]);
  Put(out, n == 6 ? "d1" : "d0");
  EndLine(out);
}
