// Reading compact font data in place: header, INDEXes, the token reader
// shared by DICT data and charstrings, strings, charsets and subroutines.
// Every read stays between the data's start and end.
#include "cff_priv.h"

#include <cmath>
#include <cstring>

int32_t CFFSaturateInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Converting an out-of-range double to an integer is undefined in C++, so NaN and the limits are
// dealt with before the cast.
int32_t CFFDoubleToInt32(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);  // toward zero
}

// Big-endian: the bytes 01 02 give 258. The caller must make sure that size bytes can be read.
uint32_t CFFPeekOffset(int size, const uint8_t* p) {
  if (size < 1 || size > 4) return 0;
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

// Charstrings store subroutine numbers less this bias, so that small operands reach more of them.
// With 1239 subroutines, operand -107 means number 0; with 1240 the bias is 1131.
uint16_t CFFSubrBias(uint16_t count) {
  if (count < 1240) return 107;
  if (count < 33900) return 1131;
  return 32768;
}

// Answers 0 for a pointer at or past the end, where a plain subtraction would turn into a huge
// size_t.
static size_t Remaining(const uint8_t* p, const uint8_t* end) { return p < end ? static_cast<size_t>(end - p) : 0; }

int CFFPrivatePlace(const CFFConvContext* c, const uint8_t** start, uint32_t* size) {
  if (c->stackCount < 2) return CFFMissingOperands;
  const int32_t n = CFFOperandAsInt(c, c->stack[0]), at = CFFOperandAsInt(c, c->stack[1]);
  const size_t length = static_cast<size_t>(c->end - c->start);
  // Subtracting at from length, once at is known to fit, avoids an overflowing sum: with 1000
  // bytes and at 900, n may be at most 100.
  if (n < 0 || at < 0 || static_cast<size_t>(at) > length || static_cast<size_t>(n) > length - static_cast<size_t>(at))
    return CFFBadPosition;
  *start = c->start + at;
  *size = static_cast<uint32_t>(n);
  return CFFOk;
}

// The offset counts from the start of the Private DICT, not of the font data. The caller must have
// the operand on c->stack.
int CFFPrivateSubrs(const CFFConvContext* c, const uint8_t* privateStart, CFFIndex* subrs) {
  const int32_t off = CFFOperandAsInt(c, c->stack[0]);
  if (off < 0 || static_cast<size_t>(off) >= static_cast<size_t>(c->end - privateStart)) return CFFBadElement;
  const uint8_t* next;
  return CFFReadIndex(c, privateStart + off, subrs, &next) ? CFFBadElement : CFFOk;
}

// Element i lies between offsets i and i + 1, so offsets 1, 4, 4 give an element of 3 bytes and
// then an empty one.
int CFFIndexElement(const CFFConvContext* c, const CFFIndex& index, uint32_t i, const uint8_t** start,
                    uint32_t* length) {
  if (i >= index.count || index.offsets == nullptr) return CFFBadElement;
  size_t at = static_cast<size_t>(i) * index.offSize;
  size_t room = Remaining(index.offsets, c->end);
  // Both offsets must be inside the data before they are read: with offSize 2, element 3 needs 10
  // bytes of table.
  if (at + 2u * index.offSize > room) return CFFBadElement;
  const uint8_t* p = index.offsets + at;
  uint32_t o1 = CFFPeekOffset(index.offSize, p);
  uint32_t o2 = CFFPeekOffset(index.offSize, p + index.offSize);
  if (o1 < 1 || o2 < o1) return CFFBadElement;
  // dataBase + o1 lies at or after the offsets; measure against the end.
  size_t baseRoom = Remaining(index.dataBase, c->end);
  // Start and length are tested apart, so no sum of two 32-bit values can wrap.
  if (o1 > baseRoom || o2 - o1 > baseRoom - o1) return CFFBadElement;
  *start = index.dataBase + o1;
  *length = o2 - o1;
  return CFFOk;
}

int CFFReadIndex(const CFFConvContext* c, const uint8_t* p, CFFIndex* index, const uint8_t** next, int badOffSize) {
  if (p < c->start || Remaining(p, c->end) < 3) return CFFTruncated;
  CFFIndex ix;
  ix.count = static_cast<uint16_t>((p[0] << 8) | p[1]);
  // An empty INDEX is its count alone, with no offset size or table, so the next structure follows
  // after 2 bytes.
  if (ix.count == 0) {
    *index = ix;
    *next = p + 2;
    return CFFOk;
  }
  ix.offSize = p[2];
  if (ix.offSize < 1 || ix.offSize > 4) return badOffSize;
  ix.offsets = p + 3;
  size_t table = static_cast<size_t>(ix.count + 1) * ix.offSize;
  if (table > Remaining(ix.offsets, c->end)) return CFFBadElement;
  // Offsets count from 1, so the base is one byte before the data and offset 1 lands just after
  // the table.
  ix.dataBase = ix.offsets + table - 1;
  const uint8_t* last;
  uint32_t len;
  // The end of the last element is where the next structure begins. Elements before it are checked
  // only when CFFIndexElement is asked for them.
  int rc = CFFIndexElement(c, ix, ix.count - 1u, &last, &len);
  if (rc) return rc;
  *index = ix;
  *next = last + len;
  return CFFOk;
}

int CFFReadFontSet(CFFConvContext* c) {
  if (Remaining(c->start, c->end) < 50) return CFFTruncated;
  c->major = c->start[0];
  c->minor = c->start[1];
  c->hdrSize = c->start[2];
  c->offSize = c->start[3];
  if (c->major != 1) return CFFBadVersion;
  // In short data the header size can point past the end; CFFReadIndex then answers CFFTruncated.
  const uint8_t* p = c->start + c->hdrSize;
  CFFIndex* order[4] = {&c->nameIndex, &c->topIndex, &c->stringIndex, &c->gsubrIndex};
  // The four INDEXes follow one another with no directory, so each must be read to find where the
  // next starts.
  for (int k = 0; k < 4; ++k) {
    // A String INDEX whose offset size is not 1 to 4 has its own code.
    int rc = CFFReadIndex(c, p, order[k], &p, k == 2 ? CFFBadStringIndex : CFFBadElement);
    if (rc) return rc;
  }
  c->gsubrBias = CFFSubrBias(c->gsubrIndex.count);
  return CFFOk;
}

static void PushFixed(CFFOperand* stack, uint16_t* count, int32_t v) {
  CFFOperand& o = stack[(*count)++];
  o.kind = CFFOperandFixed;
  o.value = v;
  o.text[0] = 0;
}

// Collects operands until an operator ends the token. *cursor moves only on success, and data that
// ends after whole operands gives CFFNoOperator. With keep, operands already on the stack stay
// below the new ones.
int CFFReadToken(const uint8_t** cursor, const uint8_t* end, uint16_t* op, CFFOperand* stack, uint16_t* count,
                 bool dictMode, bool keep) {
  const uint8_t* p = *cursor;
  if (!keep) *count = 0;
  while (p < end) {
    uint8_t b = *p;
    // 28 starts a number in both modes; 29 and 30 start numbers in a DICT but are operators in a
    // charstring.
    bool isOperator = b < 32 && !(dictMode && (b == 28 || b == 29 || b == 30)) && b != 28;
    if (isOperator) {
      if (b == 12) {
        if (end - p < 2) return CFFTruncated;
        *op = CFFEsc(p[1]);
        p += 2;
      } else {
        *op = CFFOp(b);
        p += 1;
      }
      *cursor = p;
      return CFFOk;
    }
    if (*count >= CFFStackSlots) return CFFStackOverflow;
    if (b >= 32 && b <= 246) {
      // One byte covers -107 to 107, with 139 as zero. Fixed operands are 16.16, hence the factor
      // 65536.
      PushFixed(stack, count, (b - 139) * 65536);
      p += 1;
    } else if (b >= 247 && b <= 254) {
      if (end - p < 2) return CFFTruncated;
      // The two-byte forms carry on from there: 247 0 is 108, 250 255 is 1131, 251 0 is -108 and
      // 254 255 is -1131.
      int v = b <= 250 ? (b - 247) * 256 + p[1] + 108 : -(b - 251) * 256 - p[1] - 108;
      PushFixed(stack, count, v * 65536);
      p += 2;
    } else if (b == 255) {
      if (end - p < 5) return CFFTruncated;
      uint32_t v = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4];
      // These four bytes are already 16.16, so they aren't scaled: 00 01 80 00 is 1.5.
      PushFixed(stack, count, static_cast<int32_t>(v));
      p += 5;
    } else if (b == 28) {
      if (end - p < 3) return CFFTruncated;
      int16_t v = static_cast<int16_t>((p[1] << 8) | p[2]);
      PushFixed(stack, count, v * 65536);
      p += 3;
    } else if (b == 29) {
      if (end - p < 5) return CFFTruncated;
      uint32_t v = (uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4];
      // A 32-bit integer may not fit 16.16, so it keeps a kind of its own and is converted on
      // request.
      CFFOperand& o = stack[(*count)++];
      o.kind = CFFOperandInt;
      o.value = static_cast<int32_t>(v);
      o.text[0] = 0;
      p += 5;
    } else {  // 30: real number, nibble-coded
      CFFOperand& o = stack[(*count)++];
      o.kind = CFFOperandReal;
      o.value = 0;
      int n = 0;
      ++p;
      bool done = false;
      while (!done) {
        if (p >= end) return CFFTruncated;
        uint8_t byte = *p++;
        // The high nibble comes first, and f ends the number even with a nibble left over: 1A 5F
        // reads as 1.5.
        for (int half = 0; half < 2 && !done; ++half) {
          int nib = half == 0 ? byte >> 4 : byte & 15;
          const char* add = "";
          char digit[2] = {0, 0};
          if (nib <= 9) {
            digit[0] = static_cast<char>('0' + nib);
            add = digit;
          } else if (nib == 0xa) {
            add = ".";
          } else if (nib == 0xb) {
            add = "E";
          } else if (nib == 0xc) {
            add = "E-";
          } else if (nib == 0xe) {
            add = "-";
          } else if (nib == 0xf) {
            done = true;
          }
          for (const char* a = add; *a; ++a) {
            // text holds 15 bytes, and the last is kept for the terminator. An E- nibble takes two
            // places.
            if (n >= 14) return CFFRealTooLong;
            o.text[n++] = *a;
          }
        }
      }
      o.text[n] = 0;
    }
  }
  return CFFNoOperator;
}

int32_t CFFOperandAsInt(const CFFConvContext* c, const CFFOperand& o) {
  switch (o.kind) {
    // The shift rounds down, so a fixed -1.5 gives -2, while the same number held as text gives
    // -1.
    case CFFOperandFixed: return o.value >> 16;
    case CFFOperandInt: return o.value;
    default: return CFFDoubleToInt32(c->procs.textToReal(o.text));
  }
}

int32_t CFFOperandAsFixed(const CFFConvContext* c, const CFFOperand& o) {
  switch (o.kind) {
    case CFFOperandFixed: return o.value;
    // Integers beyond the 16.16 range stick at the limit: 40000 * 65536 exceeds INT32_MAX.
    case CFFOperandInt: return CFFSaturateInt32(static_cast<int64_t>(o.value) * 65536);
    default: return CFFDoubleToInt32(c->procs.textToReal(o.text) * 65536.0);
  }
}

double CFFOperandAsReal(const CFFConvContext* c, const CFFOperand& o) {
  switch (o.kind) {
    case CFFOperandFixed: return o.value / 65536.0;
    case CFFOperandInt: return o.value;
    default: {
      double v = c->procs.textToReal(o.text);
      return std::isfinite(v) ? v : 0.0;
    }
  }
}

int CFFStringForSID(const CFFConvContext* c, uint32_t sid, const uint8_t** text, uint32_t* length) {
  if (sid < static_cast<uint32_t>(CFFStandardStringCount)) {
    *text = reinterpret_cast<const uint8_t*>(CFFStandardStrings[sid]);
    *length = c->procs.textLength(CFFStandardStrings[sid]);
    return CFFOk;
  }
  // The font's own strings are numbered on from the standard ones, so the first SID past those is
  // element 0. These bytes have no terminator; callers must use the length.
  return CFFIndexElement(c, c->stringIndex, sid - CFFStandardStringCount, text, length);
}

uint32_t CFFGlyphSID(CFFConvContext* c, uint32_t g) {
  // Glyph 0 is .notdef and isn't stored in a charset, which is why the lookups below use g - 1.
  if (g == 0) return 0;
  if (c->charsetData == nullptr) {
    switch (c->predefCharset) {
      case 1: return g <= CFFExpertCharsetCount ? CFFExpertCharset[g - 1].sid : 0;
      case 2: return g <= CFFExpertSubsetCount ? CFFExpertSubsetSids[g - 1] : 0;
      default: return g <= 228 ? g : 0;
    }
  }
  const uint8_t* d = c->charsetData;
  if (c->charsetFormat == 0) {
    size_t at = 2 * static_cast<size_t>(g - 1);
    if (at + 2 > Remaining(d, c->end)) return 0;
    return (d[at] << 8) | d[at + 1];
  }
  // Ranges: 3 bytes each (16-bit nLeft in format 2). The walk resumes
  // where the last one stopped when the glyph lies at or after it.
  size_t rangeSize = c->charsetFormat == 2 ? 4 : 3;
  const uint8_t* p = d;
  uint32_t first = 1;
  // A glyph before the remembered range starts the walk again from the first one.
  if (c->rangeCursor != nullptr && g >= c->rangeFirstGlyph) {
    p = c->rangeCursor;
    first = c->rangeFirstGlyph;
  }
  while (rangeSize <= Remaining(p, c->end)) {
    uint32_t sid = (p[0] << 8) | p[1];
    uint32_t nLeft = rangeSize == 4 ? ((p[2] << 8) | p[3]) : p[2];
    // Saved before the test, so the range that holds g is the one remembered for the next glyph.
    c->rangeCursor = p;
    c->rangeFirstGlyph = first;
    // g is never below first here. A range with first 1, SID 100 and nLeft 9 covers glyphs 1 to
    // 10: glyph 5 gives 104, and glyph 11 goes on to the next range.
    if (g - first <= nLeft) return (sid + (g - first)) & 0xFFFF;
    first += nLeft + 1;
    p += rangeSize;
  }
  return 0;  // not covered before the end of the data: .notdef
}

int CFFSubrLookup(const CFFConvContext* c, int32_t n, bool global, const uint8_t** start, const uint8_t** end) {
  const CFFIndex& ix = global ? c->gsubrIndex : c->localSubrs;
  // Added in 64 bits so that an extreme operand can't overflow. A sum still below zero is refused.
  int64_t i = static_cast<int64_t>(n) + (global ? c->gsubrBias : c->localBias);
  if (i < 0 || i >= ix.count) return CFFBadElement;
  const uint8_t* s;
  uint32_t len;
  int rc = CFFIndexElement(c, ix, static_cast<uint32_t>(i), &s, &len);
  if (rc) return rc;
  *start = s;
  *end = s + len;
  return CFFOk;
}
