// Type 1 charstring numbers and operators, and the growable buffers that
// collect converted glyphs and Subrs entries.
#include "cff_priv.h"

#include <initializer_list>

// Uses the shortest Type 1 form and returns its length. 100 becomes the byte 239; 300 becomes 247
// 192, since 300 - 108 = 192. A zero is stored after the number but not counted, so out needs room
// for 6 bytes.
int T1EncodeInt(int32_t v, uint8_t* out) {
  int n;
  if (v >= -107 && v <= 107) {
    out[0] = static_cast<uint8_t>(v + 139);
    n = 1;
  } else if (v >= 108 && v <= 1131) {
    out[0] = static_cast<uint8_t>(((v - 108) >> 8) + 247);
    out[1] = static_cast<uint8_t>((v - 108) & 255);
    n = 2;
  } else if (v >= -1131 && v <= -108) {
    out[0] = static_cast<uint8_t>(((-v - 108) >> 8) + 251);
    out[1] = static_cast<uint8_t>((-v - 108) & 255);
    n = 2;
  } else {
    uint32_t u = static_cast<uint32_t>(v);
    out[0] = 255;
    out[1] = static_cast<uint8_t>(u >> 24);
    out[2] = static_cast<uint8_t>(u >> 16);
    out[3] = static_cast<uint8_t>(u >> 8);
    out[4] = static_cast<uint8_t>(u);
    n = 5;
  }
  out[n] = 0;
  return n;
}

static int32_t RoundHalfAway(double t) { return static_cast<int32_t>(t >= 0 ? t + 0.5 : t - 0.5); }

// Writes a fraction as numerator, denominator and div. 0.5 matches at tenths and gives 5 10 div.
// The longest result is 12 bytes plus the uncounted zero.
int T1EncodeFixed(int32_t v, uint8_t* out) {
  if ((v & 0xFFFF) == 0) return T1EncodeInt(v >> 16, out);
  double f = v / 65536.0;
  int32_t n = 0, d = 0;
  for (int32_t den : {10, 100}) {
    double t = den * f;
    int32_t r = RoundHalfAway(t);
    if (t - r >= -0.001 && t - r <= 0.001) {
      n = r;
      d = den;
      break;
    }
  }
  if (d == 0) {
    // Tries every denominator in turn: 21845/65536 fails at 10 and 100 but matches at 3, giving 1
    // 3 div. If none matches, the loop ends with the value rounded to 499ths.
    for (int32_t den = 1; den <= 499; ++den) {
      double t = den * f;
      n = RoundHalfAway(t);
      d = den;
      if (t - n > -0.001 && t - n < 0.001) break;
    }
  }
  int len = T1EncodeInt(n, out);
  len += T1EncodeInt(d, out + len);
  out[len++] = 12;
  out[len++] = 12;
  out[len] = 0;
  return len;
}

int T1BufInit(CFFConvContext* c, T1CharBuffer* b, uint32_t size, uint32_t entries) {
  *b = T1CharBuffer{};
  if (size < 16) size = 16;
  void* block = nullptr;
  if (!c->procs.resize(&block, size)) return CFFNoMemory;
  b->base = static_cast<uint8_t*>(block);
  b->size = size;
  block = nullptr;
  // If this allocation fails, base is already held by the buffer, so the caller still has to run
  // T1BufFree.
  if (!c->procs.resize(&block, entries * 4)) return CFFNoMemory;
  b->entryOffsets = static_cast<uint32_t*>(block);
  b->maxEntries = entries;
  return CFFOk;
}

int T1BufFree(CFFConvContext* c, T1CharBuffer* b) {
  int rc = CFFOk;
  void* block = b->base;
  if (!c->procs.resize(&block, 0)) rc = CFFNoMemory;
  block = b->entryOffsets;
  if (!c->procs.resize(&block, 0)) rc = CFFNoMemory;
  *b = T1CharBuffer{};
  return rc;
}

// Doubles the buffer until count fits: with size 16, used 10 and count 20 it becomes 32. The base
// may move, so pointers into the buffer do not outlive an append. Failures are also stored in
// cv->error for the callers that return nothing.
int T1BufAppend(CSConverter* cv, T1CharBuffer* b, const uint8_t* bytes, uint32_t count) {
  if (count > b->size - b->used) {
    uint64_t size = b->size ? b->size : 16;
    while (size - b->used < count) size *= 2;
    // Buffers stay far below 4 GB: the glyph work budget bounds them.
    if (size > 0x7FFFFFFF) {
      cv->error = CFFNoMemory;
      return CFFNoMemory;
    }
    void* block = b->base;
    if (!cv->font->procs.resize(&block, static_cast<uint32_t>(size))) {
      cv->error = CFFNoMemory;
      return CFFNoMemory;
    }
    b->base = static_cast<uint8_t*>(block);
    b->size = static_cast<uint32_t>(size);
  }
  if (count) cv->font->procs.copy(b->base + b->used, bytes, count);
  b->used += count;
  return CFFOk;
}

void T1BufAppendOp(CSConverter* cv, T1CharBuffer* b, uint16_t op) {
  uint8_t bytes[2] = {static_cast<uint8_t>(op >> 8), static_cast<uint8_t>(op & 255)};
  // One-byte operators are held in the high byte of op; a high byte of 12 is the escape, which
  // needs the second byte too.
  T1BufAppend(cv, b, bytes, bytes[0] == 12 ? 2 : 1);
}

void T1BufAppendFixed(CSConverter* cv, T1CharBuffer* b, int32_t v) {
  uint8_t bytes[16];
  int n = T1EncodeFixed(v, bytes);
  T1BufAppend(cv, b, bytes, static_cast<uint32_t>(n));
}

void T1BufAppendInt(CSConverter* cv, T1CharBuffer* b, int32_t v) {
  uint8_t bytes[8];
  int n = T1EncodeInt(v, bytes);
  T1BufAppend(cv, b, bytes, static_cast<uint32_t>(n));
}

// Marks the current end of the bytes as the start of a new entry. There is no closing call:
// whatever is appended next belongs to it until another entry is begun.
int T1BufBeginEntry(CSConverter* cv, T1CharBuffer* b) {
  if (b->entryCount + 1 >= b->maxEntries) {
    uint64_t entries = static_cast<uint64_t>(b->maxEntries ? b->maxEntries : 8) * 2;
    if (entries * 4 > 0x7FFFFFFF) {
      cv->error = CFFNoMemory;
      return CFFNoMemory;
    }
    void* block = b->entryOffsets;
    if (!cv->font->procs.resize(&block, static_cast<uint32_t>(entries * 4))) {
      cv->error = CFFNoMemory;
      return CFFNoMemory;
    }
    b->entryOffsets = static_cast<uint32_t*>(block);
    b->maxEntries = static_cast<uint32_t>(entries);
  }
  b->entryOffsets[b->entryCount++] = b->used;
  return CFFOk;
}

int T1BufEntry(const T1CharBuffer* b, uint32_t i, const uint8_t** start, uint32_t* length) {
  if (i >= b->entryCount) return CFFNoEntry;
  uint32_t from = b->entryOffsets[i];
  // An entry ends where the next one starts, and the last one at the end of the bytes used.
  uint32_t to = i + 1 < b->entryCount ? b->entryOffsets[i + 1] : b->used;
  *start = b->base + from;
  *length = to - from;
  return CFFOk;
}
