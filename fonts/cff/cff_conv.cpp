// The converter's entry points: creation over a compact font set, writing
// one font as a Type 1 program, and destruction.
#include "cff_priv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A context can write several fonts in turn, so what the last one left must go, including output
// still in the buffer.
void ResetForWrite(CFFConvContext* c) {
  c->encrypting = 0;
  c->fill = 0;
  c->hasFixedPitch = c->hasItalicAngle = c->hasUnderlinePos = c->hasUnderlineThick = 0;
  c->hasPaintType = c->hasFontMatrix = c->hasEncoding = 0;
  c->fontInfoCount = c->fontDictCount = 0;
  c->charstringType = 2;
  c->hasUniqueID = 0;
  c->charStrings = nullptr;
  c->privateSize = 0;
  c->privateStart = nullptr;
  T1ResetPrivate(c);
  c->predefCharset = 0;
  c->charsetData = nullptr;
  c->charsetFormat = 0;
  // Without this, CFFGlyphSID could resume its range walk inside the previous font's charset.
  c->rangeCursor = nullptr;
  c->rangeFirstGlyph = 0;
}

// Settings for writing font `fontIndex` and its name and Top DICT (null
// where the set has none); false when the set has no such font.
bool SelectFont(CFFConvContext* c, int fontIndex, int lenIV, int hex, int eexec, int fontType) {
  c->lenIV = static_cast<int16_t>(lenIV);
  c->hex = hex ? 1 : 0;
  c->eexec = eexec;
  c->fontType = fontType;
  c->fontIndex = fontIndex;
  ResetForWrite(c);
  c->fontName = nullptr;
  c->fontNameLen = 0;
  c->topDict = nullptr;
  c->topDictLen = 0;
  if (fontIndex < 0 || fontIndex >= c->nameIndex.count) return false;
  const uint8_t* s;
  uint32_t len;
  // A name or Top DICT that can't be read stays null and the answer is still true;
  // CFFConvWriteCIDFont tests for both itself.
  if (CFFIndexElement(c, c->nameIndex, static_cast<uint32_t>(fontIndex), &s, &len) == 0) {
    c->fontName = s;
    c->fontNameLen = len;
  }
  if (CFFIndexElement(c, c->topIndex, static_cast<uint32_t>(fontIndex), &s, &len) == 0) {
    c->topDict = s;
    c->topDictLen = len;
  }
  return true;
}

// Size 0 frees the block and nulls the pointer. When realloc fails, *block is unchanged and the
// caller still owns it.
int StdResize(void** block, uint32_t size) {
  if (size == 0) {
    std::free(*block);
    *block = nullptr;
    return 1;
  }
  void* p = std::realloc(*block, size);
  if (p == nullptr) return 0;
  *block = p;
  return 1;
}

uint32_t StdTextLength(const char* text) { return static_cast<uint32_t>(std::strlen(text)); }

void StdCopy(void* dest, const void* src, uint32_t count) { std::memcpy(dest, src, count); }

// dest must have room for 48 bytes; longer text is cut to 47 characters and a terminator.
void StdFormat(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(dest, 48, format, args);
  va_end(args);
}

double StdTextToReal(const char* text) { return std::strtod(text, nullptr); }

void NoSink(const uint8_t*, uint16_t, uint32_t, void*) {}

const CFFConvCallbacks kStandard = {NoSink, StdResize, StdTextLength, StdCopy, StdFormat, StdTextToReal, nullptr};

}  // namespace

const CFFConvCallbacks* CFFConvStandardCallbacks() { return &kStandard; }

// The context points into data without copying it, so data must outlive the context. *out is set
// only on success.
int CFFConvCreate(const uint8_t* data, uint32_t length, CFFConvContext** out, const CFFConvCallbacks* procs,
                  uint16_t bufferSize, void* clientData) {
  if (data == nullptr || length < 50) return CFFTruncated;
  void* block = nullptr;
  if (!procs->resize(&block, sizeof(CFFConvContext))) return CFFNoMemory;
  std::memset(block, 0, sizeof(CFFConvContext));
  // Must follow the memset, which would otherwise wipe defaults such as the offSize of 1 in the
  // CFFIndex members.
  CFFConvContext* c = new (block) CFFConvContext;
  c->start = data;
  c->end = data + length;
  c->procs = *procs;
  c->clientData = clientData;
  c->charstringType = 2;
  // The buffer can't exceed the 4096 bytes of out: 0 and 5000 both become 4096, while 100 stays.
  c->bufSize = (bufferSize == 0 || bufferSize > 4096) ? 4096 : bufferSize;
  int rc = CFFReadFontSet(c);
  if (rc) {
    // Destruction frees the block through c->procs, so procs has to be set before reading can
    // fail.
    CFFConvDestroy(&c);
    return rc;
  }
  *out = c;
  return CFFOk;
}

int CFFConvWriteType1(CFFConvContext* c, int fontIndex, int lenIV, int hex, int eexec, int fontType) {
  if (c == nullptr) return CFFBadElement;
  // Values 0 to 3 are kept, larger ones become 4, the size of lenIVFill, and negative ones become
  // -1.
  if (lenIV > 3) lenIV = 4;
  if (lenIV < 0) lenIV = -1;
  std::memset(c->lenIVFill, 'q', sizeof c->lenIVFill);
  std::memset(c->eexecFill, 'q', sizeof c->eexecFill);
  int rc = CFFBadElement;
  if (SelectFont(c, fontIndex, lenIV, hex, eexec, fontType)) rc = T1WriteFontProgram(c);
  // Runs after a failure too; if SelectFont refused the index, the buffer has already been
  // emptied.
  T1OutFlush(c);
  return rc;
}

int CFFConvWriteCIDFont(CFFConvContext* c, int fontIndex) {
  if (c == nullptr) return CFFBadElement;
  int rc = CFFBadElement;
  if (SelectFont(c, fontIndex, -1, 0, 0, 1) && c->fontName && c->topDict) rc = T1WriteCIDFontProgram(c);
  T1OutFlush(c);
  return rc;
}

int CFFConvDestroy(CFFConvContext** pc) {
  if (pc == nullptr || *pc == nullptr) return CFFOk;
  CFFConvContext* c = *pc;
  // Copied out first because procs lives in the block being destroyed. Since *pc is nulled, a
  // second call with the same pointer does nothing.
  CFFResizeProc resize = c->procs.resize;
  c->~CFFConvContext();
  void* block = c;
  *pc = nullptr;
  return resize(&block, 0) ? CFFOk : CFFNoMemory;
}
