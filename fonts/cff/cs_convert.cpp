// Type 2 charstrings interpreted and rewritten as Type 1 charstrings:
// path operators, widths, subroutines inlined.
#include "cff_priv.h"

#include <new>

namespace {

// Operators interpreted per glyph, subroutine calls included: bounds the
// time and output of nested subroutines that call each other repeatedly.
constexpr uint32_t kGlyphWorkLimit = 50000;

int32_t Arg(const CSConverter* cv, int i) { return cv->stack[i].value; }

// The sum is formed in 64 bits and then clamped, so a glyph with huge deltas pins its coordinate
// at the int32 limit instead of overflowing a signed integer.
int32_t Add(int32_t a, int32_t b) { return CFFSaturateInt32(int64_t{a} + b); }

// Num takes a 16.16 value and Int a plain integer: Num(cv, 65536) and Int(cv, 1) both write the
// number 1.
void Num(CSConverter* cv, int32_t v) { T1BufAppendFixed(cv, &cv->chars, v); }
void Int(CSConverter* cv, int32_t v) { T1BufAppendInt(cv, &cv->chars, v); }
void Out(CSConverter* cv, uint16_t op) { T1BufAppendOp(cv, &cv->chars, op); }

// Keeps the absolute current point in step with the relative moves that are written. Flex depends
// on it, because its closing subroutine call takes absolute end coordinates.
void Move(CSConverter* cv, int32_t dx, int32_t dy) {
  cv->x = Add(cv->x, dx);
  cv->y = Add(cv->y, dy);
}

// The six deltas are three points, each relative to the one before, so the current point ends up
// moved by a+c+e and b+d+f.
void Curve(CSConverter* cv, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  CSPrepareOp(cv, 2, 1, false, 0);
  Num(cv, a), Num(cv, b), Num(cv, c), Num(cv, d), Num(cv, e), Num(cv, f);
  Out(cv, FSCodeRrcurveto);
  Move(cv, Add(Add(a, c), e), Add(Add(b, d), f));
}

void Line(CSConverter* cv, int32_t dx, int32_t dy) {
  CSPrepareOp(cv, 2, 1, false, 0);
  Num(cv, dx), Num(cv, dy);
  Out(cv, FSCodeRlineto);
  Move(cv, dx, dy);
}

// hvcurveto and vhcurveto, alternating from `horizontal`.
void AlternatingCurves(CSConverter* cv, bool horizontal) {
  int n = cv->count;
  int i = 0;
  while (n - i >= 4) {
    // Needed for the short forms written below. When the last curve goes through Curve instead,
    // the second call finds the path already open and adds nothing.
    CSPrepareOp(cv, 2, 1, false, 0);
    int32_t a = Arg(cv, i), b = Arg(cv, i + 1), c = Arg(cv, i + 2), d = Arg(cv, i + 3);
    // Five operands left mean the last curve has an extra end delta, so its end tangent need not
    // follow an axis and only rrcurveto can hold it. With n = 9, i = 0 writes a short form and i =
    // 4 comes here.
    if (n - i == 5) {
      int32_t f = Arg(cv, i + 4);
      if (horizontal)
        Curve(cv, a, 0, b, c, f, d);
      else
        Curve(cv, 0, a, b, c, d, f);
      return;
    }
    Num(cv, a), Num(cv, b), Num(cv, c), Num(cv, d);
    if (horizontal) {
      Out(cv, FSCodeHvcurveto);
      Move(cv, Add(a, b), Add(c, d));
    } else {
      Out(cv, FSCodeVhcurveto);
      Move(cv, Add(b, d), Add(a, c));
    }
    horizontal = !horizontal;
    i += 4;
  }
}

int Endchar(CSConverter* cv, bool* done) {
  *done = true;
  // Four operands are the accented-character form. With five, the first is the width and
  // CSPrepareOp takes it off; with six, one is left over and the glyph is refused.
  if (cv->count >= 4) {
    CSPrepareOp(cv, 0, 0, true, 4);
    if (cv->count != 4) return CFFBadCharstring;
    // The first seac operand is the accent's side bearing; 0 agrees with the 0 side bearing that
    // CSPrepareOp writes in hsbw.
    Int(cv, 0);
    for (int i = 0; i < 4; ++i) Num(cv, Arg(cv, i));
    Out(cv, FSCodeSeac);
    return CFFOk;
  }
  CSPrepareOp(cv, 1, 1, true, 0);
  if (cv->count != 0) return CFFBadCharstring;
  Out(cv, FSCodeEndchar);
  return CFFOk;
}

// Points the shared cursor at the subroutine's bytes and runs CSInterpret one level deeper.
// Operands, path state and hint state live in the converter, so they carry over in both directions
// and the output lands inline at the place of the call.
int CallSubr(CSConverter* cv, int depth, bool global, bool* done) {
  if (cv->count == 0) return CFFMissingOperands;
  int32_t n = CFFOperandAsInt(cv->font, cv->stack[cv->count - 1]);
  const uint8_t* s;
  const uint8_t* e;
  int rc = CFFSubrLookup(cv->font, n, global, &s, &e);
  if (rc) return rc;
  --cv->count;  // the operands before the number go to the subroutine
  const uint8_t* savedCursor = cv->cursor;
  const uint8_t* savedEnd = cv->end;
  cv->cursor = s;
  cv->end = e;
  rc = CSInterpret(cv, depth + 1, done);
  // After an endchar inside the subroutine the callers unwind at once, and the cursor need not go
  // back: CSConvertGlyph sets it afresh for the next glyph.
  if (rc || *done) return rc;
  cv->cursor = savedCursor;
  cv->end = savedEnd;
  return CFFOk;
}

}  // namespace

// Writes what is still owed before an operator, in the order hsbw, closepath or opening move,
// stems. A pathRole of 2 draws, 1 ends an open subpath and 0 leaves the path alone; a hintRole of
// 1 flushes waiting stems. With width set, the operator may carry the glyph width on top of its
// own n operands. Callers must fetch such operands after this call, since taking the width shifts
// the stack.
void CSPrepareOp(CSConverter* cv, int pathRole, int hintRole, bool width, int n) {
  // hsbw comes first in a Type 1 charstring: anything written while the
  // width is still pending writes it before itself.
  bool writes = pathRole == 2 || (pathRole == 1 && cv->pathState == 2) ||
                (hintRole == 1 && cv->hintState == 1 && cv->stemCount > 0);
  if (cv->widthPending && (width || writes)) {
    int32_t w = cv->font->defaultWidthX;
    // A surplus operand is the width, stored as a difference from nominalWidthX: with n = 2, the
    // operands -50 10 20 and a nominal width of 600 give 550 and leave 10 20. Without a surplus
    // the default width stands.
    if (width && cv->count > n) {
      w = Add(cv->font->nominalWidthX, Arg(cv, 0));
      for (int i = 1; i < cv->count; ++i) cv->stack[i - 1] = cv->stack[i];
      --cv->count;
    }
    Int(cv, 0);
    Num(cv, w);
    Out(cv, FSCodeHsbw);
    cv->width = w;
    cv->widthPending = 0;
  }
  if (pathRole == 1) {
    if (cv->pathState == 2) Out(cv, FSCodeClosepath);
    cv->pathState = 1;
  } else if (pathRole == 2) {
    // Drawing before any moveto gets a move of 0 first, so that the path has a starting point.
    if (cv->pathState == 0) {
      Int(cv, 0);
      Out(cv, FSCodeHmoveto);
    }
    cv->pathState = 2;
  }
  if (hintRole == 1) {
    // A failure here is not lost: it is kept in cv->error, which CSInterpret looks at once the
    // operator is finished.
    if (cv->hintState == 1) CSEmitHints(cv, &cv->chars, false);
    cv->hintState = 0;
  } else if (hintRole == 2) {
    cv->hintState = 1;
  } else if (hintRole == 3) {
    cv->hintState = 2;
  }
}

// Runs operators until return, endchar or an error. After a return the result is CFFOk with *done
// untouched; endchar sets *done, which ends the callers too. Depth 0 is the glyph itself.
int CSInterpret(CSConverter* cv, int depth, bool* done) {
  if (depth > CFFMaxDepth) return CFFTooDeep;
  for (;;) {
    if (cv->cursor >= cv->end) return CFFBadCharstring;
    // The counter is reset only per glyph, so nested calls share one budget. The depth limit alone
    // would not do: two calls in each level double the work with every level.
    if (++cv->work > kGlyphWorkLimit) return CFFBadCharstring;
    int rc = CFFReadToken(&cv->cursor, cv->end, &cv->op, cv->stack, &cv->count, false, true);
    if (rc) return rc;
    // Taken before CSPrepareOp can remove a width, so n is for the cases that pass width as false;
    // stems and movetos use cv->count again after the call.
    int n = cv->count;
    switch (cv->op) {
      case FSCodeHstem:
      case FSCodeHstemhm:
      case FSCodeVstem:
      case FSCodeVstemhm: {
        // Stem operands come in pairs, so an odd count means a leading width: for 5 operands, 5 &
        // ~1 is 4 and the surplus one is taken as the width.
        CSPrepareOp(cv, 0, 0, true, cv->count & ~1);
        CSAddStems(cv, (cv->op == FSCodeHstem || cv->op == FSCodeHstemhm) ? FSCodeHstem : FSCodeVstem);
        break;
      }
      case FSCodeVmoveto:
      case FSCodeHmoveto:
      case FSCodeRmoveto: {
        int need = cv->op == FSCodeRmoveto ? 2 : 1;
        CSPrepareOp(cv, 1, 1, true, need);
        if (cv->count < need) return CFFBadCharstring;
        if (cv->op == FSCodeRmoveto) {
          Num(cv, Arg(cv, 0)), Num(cv, Arg(cv, 1));
          Move(cv, Arg(cv, 0), Arg(cv, 1));
        } else {
          Num(cv, Arg(cv, 0));
          if (cv->op == FSCodeVmoveto)
            Move(cv, 0, Arg(cv, 0));
          else
            Move(cv, Arg(cv, 0), 0);
        }
        Out(cv, cv->op);
        break;
      }
      case FSCodeRlineto:
        for (int i = 0; i + 1 < n; i += 2) Line(cv, Arg(cv, i), Arg(cv, i + 1));
        break;
      case FSCodeHlineto:
      case FSCodeVlineto: {
        bool horizontal = cv->op == FSCodeHlineto;
        for (int i = 0; i < n; ++i, horizontal = !horizontal) {
          // The Type 1 forms take a single delta, so a run of n operands becomes n operators of
          // alternating direction.
          CSPrepareOp(cv, 2, 1, false, 0);
          Num(cv, Arg(cv, i));
          Out(cv, horizontal ? FSCodeHlineto : FSCodeVlineto);
          if (horizontal)
            Move(cv, Arg(cv, i), 0);
          else
            Move(cv, 0, Arg(cv, i));
        }
        break;
      }
      case FSCodeRrcurveto:
        for (int i = 0; i + 5 < n; i += 6)
          Curve(cv, Arg(cv, i), Arg(cv, i + 1), Arg(cv, i + 2), Arg(cv, i + 3), Arg(cv, i + 4), Arg(cv, i + 5));
        break;
      case FSCodeRcurveline: {
        int i = 0;
        // Stops with two operands left for the closing line: n = 14 gives curves at 0 and 6 and a
        // line at 12.
        for (; n - i > 2 && i + 5 < n; i += 6)
          Curve(cv, Arg(cv, i), Arg(cv, i + 1), Arg(cv, i + 2), Arg(cv, i + 3), Arg(cv, i + 4), Arg(cv, i + 5));
        if (i + 1 < n) Line(cv, Arg(cv, i), Arg(cv, i + 1));
        break;
      }
      case FSCodeRlinecurve: {
        int i = 0;
        // Lines run until exactly one curve's operands remain: n = 10 gives lines at 0 and 2 and a
        // curve at 4.
        for (; n - i > 6; i += 2) Line(cv, Arg(cv, i), Arg(cv, i + 1));
        if (n - i == 6)
          Curve(cv, Arg(cv, i), Arg(cv, i + 1), Arg(cv, i + 2), Arg(cv, i + 3), Arg(cv, i + 4), Arg(cv, i + 5));
        break;
      }
      case FSCodeVvcurveto: {
        int i = 0;
        int32_t dx1 = 0;
        // An odd count means a leading cross-axis delta, which belongs to the first curve only;
        // the loop clears it after use.
        if (n & 1) dx1 = Arg(cv, i++);
        for (; i + 3 < n; i += 4) {
          Curve(cv, dx1, Arg(cv, i), Arg(cv, i + 1), Arg(cv, i + 2), 0, Arg(cv, i + 3));
          dx1 = 0;
        }
        break;
      }
      case FSCodeHhcurveto: {
        int i = 0;
        int32_t dy1 = 0;
        if (n & 1) dy1 = Arg(cv, i++);
        for (; i + 3 < n; i += 4) {
          Curve(cv, Arg(cv, i), dy1, Arg(cv, i + 1), Arg(cv, i + 2), Arg(cv, i + 3), 0);
          dy1 = 0;
        }
        break;
      }
      case FSCodeHvcurveto:
      case FSCodeVhcurveto: AlternatingCurves(cv, cv->op == FSCodeHvcurveto); break;
      case FSCodeFlex:
      case FSCodeHflex:
      case FSCodeHflex1:
      case FSCodeFlex1:
        rc = CSFlexOperator(cv);
        if (rc) return rc;
        break;
      case FSCodeHintmask:
      case FSCodeCntrmask:
        rc = cv->op == FSCodeHintmask ? CSHintMask(cv) : CSCounterMask(cv);
        if (rc) return rc;
        break;
      case FSCodeCallsubr:
      case FSCodeCallgsubr:
        rc = CallSubr(cv, depth, cv->op == FSCodeCallgsubr, done);
        if (rc || *done) return rc;
        continue;  // the operands stay for the next operator
      case FSCodeReturn:
        // A return outside any subroutine has no caller to go back to.
        if (depth == 0) return CFFBadCharstring;
        return CFFOk;
      case FSCodeEndchar:
        rc = Endchar(cv, done);
        if (rc) return rc;
        cv->count = 0;
        return static_cast<int>(cv->error);
      case FSCodeDotsection:
        CSPrepareOp(cv, 1, 1, false, 0);
        if (cv->count != 0) return CFFBadCharstring;
        Out(cv, FSCodeDotsection);
        break;
      case FSCodeRestart:
        CSPrepareOp(cv, 0, 0, true, 0);
        Int(cv, 0), Int(cv, 6);
        Out(cv, FSCodeCallothersubr);
        break;
      default: return CFFBadCharstring;
    }
    cv->count = 0;
    // The append helpers return nothing, so their failures are collected here, once per operator.
    if (cv->error) return static_cast<int>(cv->error);
  }
}

int CSConverterCreate(uint32_t size, CFFConvContext* font, CSConverter** out) {
  void* block = nullptr;
  if (!font->procs.resize(&block, sizeof(CSConverter))) return CFFNoMemory;
  CSConverter* cv = new (block) CSConverter();
  cv->font = font;
  // The cap keeps size * 2 within 32 bits. This is only a first allocation; T1BufAppend enlarges
  // the buffer when needed.
  int rc = T1BufInit(font, &cv->chars, size > 0x3FFFFFFF ? 0x3FFFFFFF : size * 2, 500);
  if (!rc) rc = T1BufInit(font, &cv->subrs, 8000, 1000);
  if (rc) {
    CSConverterFree(&cv);
    return rc;
  }
  // Subrs 0 to 4 of the flex and hint-replacement mechanism:
  // 3 0 callothersubr pop pop setcurrentpoint; 0 1 callothersubr;
  // 0 2 callothersubr; (empty); 1 3 callothersubr pop callsubr.
  static const uint8_t kFixed[5][10] = {
      {142, 139, 12, 16, 12, 17, 12, 17, 12, 33},
      {139, 140, 12, 16},
      {139, 141, 12, 16},
      {},
      {140, 142, 12, 16, 12, 17, 10},
  };
  static const uint32_t kLen[5] = {10, 4, 4, 0, 7};
  // These must be the first entries, because flex calls Subrs 0 to 2 and hint replacement calls 4
  // by number; entries added by CSHintMask therefore start at 5.
  for (int i = 0; i < 5; ++i) {
    T1BufBeginEntry(cv, &cv->subrs);
    T1BufAppend(cv, &cv->subrs, kFixed[i], kLen[i]);
  }
  if (cv->error) {
    rc = static_cast<int>(cv->error);
    CSConverterFree(&cv);
    return rc;
  }
  *out = cv;
  return CFFOk;
}

int CSConverterFree(CSConverter** pcv) {
  CSConverter* cv = *pcv;
  if (cv == nullptr) return CFFOk;
  // Kept aside because the converter is destroyed before its own block is given back through the
  // font's procs.
  CFFConvContext* font = cv->font;
  int rc = T1BufFree(font, &cv->chars);
  if (T1BufFree(font, &cv->subrs)) rc = CFFNoMemory;
  cv->~CSConverter();
  void* block = cv;
  if (!font->procs.resize(&block, 0)) rc = CFFNoMemory;
  *pcv = nullptr;
  return rc;
}

int CSConvertGlyph(CSConverter* cv, const uint8_t* bytes, uint32_t length) {
  cv->count = 0;
  cv->pathState = 0;
  cv->stemCount = 0;
  // State 1 means that stems may be waiting, so the first operator with hintRole 1 writes those
  // collected up to then.
  cv->hintState = 1;
  cv->initialHints = 1;
  cv->widthPending = 1;
  cv->x = cv->y = 0;
  cv->work = 0;
  cv->cursor = bytes;
  cv->end = bytes + length;
  int rc = T1BufBeginEntry(cv, &cv->chars);
  if (rc) return rc;
  bool done = false;
  rc = CSInterpret(cv, 0, &done);
  if (!rc && !done) rc = CFFBadCharstring;
  return rc;
}

namespace {

// Replaces what was written of glyph i with an empty outline that keeps the
// width, and tells the client why.
int WriteEmptyGlyph(CSConverter* cv, uint32_t i, int code) {
  // Only the bytes are dropped. The entry itself stays, so entry numbers in chars go on matching
  // glyph numbers.
  cv->chars.used = cv->chars.entryOffsets[i];
  cv->error = 0;
  Int(cv, 0);
  // With the width still pending no hsbw was reached, so cv->width would belong to an earlier
  // glyph.
  Num(cv, cv->widthPending ? cv->font->defaultWidthX : cv->width);
  Out(cv, FSCodeHsbw);
  Out(cv, FSCodeEndchar);
  if (cv->error) return static_cast<int>(cv->error);
  const CFFConvContext* c = cv->font;
  if (c->procs.warning) c->procs.warning(code, i, c->clientData);
  return CFFOk;
}

}  // namespace

int CFFCharStringsPositionOk(const CFFConvContext* c, const uint8_t* p) {
  if (p < c->start || p >= c->end) return CFFBadPosition;
  if (static_cast<size_t>(c->end - p) < static_cast<size_t>(c->offSize) + 3) return CFFBadPosition;
  return CFFOk;
}

// Converts the glyphs in index order, so entry i of chars is glyph i. The before callback runs
// ahead of each glyph and can set the subroutines and widths it needs. On success the caller owns
// *out; on failure *out is not written.
int CSConvertAllGlyphs(CFFConvContext* c, CSConverter** out, CSBeforeGlyphProc before, void* data) {
  if (c->charStrings == nullptr) return CFFNoCharStrings;
  int rc = CFFCharStringsPositionOk(c, c->charStrings);
  if (rc) return rc;
  CFFIndex ix;
  const uint8_t* next;
  rc = CFFReadIndex(c, c->charStrings, &ix, &next);
  if (rc) return rc;
  uint32_t total = ix.count ? CFFPeekOffset(ix.offSize, ix.offsets + size_t{ix.count} * ix.offSize) : 0;
  CSConverter* cv = nullptr;
  rc = CSConverterCreate(total, c, &cv);
  if (rc) return rc;
  for (uint32_t i = 0; i < ix.count; ++i) {
    const uint8_t* s = nullptr;
    uint32_t len = 0;
    // Remembered so that hint subroutines of a glyph that fails can be taken back; otherwise they
    // would stay in Subrs with no caller.
    uint32_t subrCount = cv->subrs.entryCount, subrsUsed = cv->subrs.used;
    int missing = CFFIndexElement(c, ix, i, &s, &len);
    if (before) before(c, i, data);
    rc = CSConvertGlyph(cv, missing ? nullptr : s, missing ? 0 : len);
    if (rc && missing) rc = missing;
    bool begun = cv->chars.entryCount == i + 1;
    // Running out of memory ends the whole conversion, as does a failure before the glyph's entry
    // was begun, since then there is nothing to rewind to.
    if (rc && rc != CFFNoMemory && cv->error != CFFNoMemory && begun) {
      // One glyph that cannot be converted costs that glyph, not the font.
      cv->subrs.entryCount = subrCount;
      cv->subrs.used = subrsUsed;
      rc = WriteEmptyGlyph(cv, i, rc);
    }
    if (rc) {
      CSConverterFree(&cv);
      return rc;
    }
  }
  *out = cv;
  return CFFOk;
}
