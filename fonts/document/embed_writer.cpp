// The embedded font program of a document font, handed to a sink in the
// segments of a PFB file; compact programs are converted to Type 1 first.
#include "docfont_priv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cff_conv.h"
#include "qs_byterange.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_stream.h"
#include "qs_text.h"

namespace {

// Finds a font's embedded program and passes it to the caller's sink between a begin and an end
// call. Data goes out as typed segments: a call with null data announces the type and length, and
// calls with the bytes follow. Type 1 and TrueType data is streamed by its stored lengths, while a
// compact program to be converted is read whole into a Block and run through the converter, whose
// callbacks feed the same sink. A sink that refuses a segment stops the writing with
// PDErrBadFontProgram. Success or failure is noted in the font's flags, unless data has yet to
// arrive.
constexpr QSInt32 kPiece = 2046;
constexpr QSInt32 kCompactPiece = 4096;
// Eight zero lines of 65 bytes with their carriage returns, and 12 bytes for cleartomark with its
// own: 520 + 12 = 532.
constexpr QSInt32 kTrailerBytes = 532;
constexpr uint8_t kReportedProgram = 0x2;

[[noreturn]] void Bad() { QSRaiseNoReturn(PDErrBadFontProgram); }

// Eight lines of 64 zeros, then cleartomark: the end of a Type 1 program
// whose third segment the document left out.
const char *Trailer() {
  static char text[kTrailerBytes + 1];
  if (!text[0]) {
    char *p = text;
    for (int line = 0; line < 8; ++line) {
      memset(p, '0', 64);
      p[64] = '\r';
      p += 65;
    }
    memcpy(p, "cleartomark\r", 12);
  }
  return text;
}

// A missing sink or segment procedure counts as acceptance, so the program is still read and
// checked.
void Segment(const PDFontProgramSink *sink, void *client, QSInt32 type, const void *data, QSInt32 count) {
  if (sink && sink->segment && !sink->segment(type, data, count, client)) Bad();
}

// Reads up to count bytes; all of them or the stream's end.
QSInt32 ReadSome(QSStream s, void *buffer, QSInt32 count) { return QSStreamRead(buffer, 1, count, s); }

// The whole decoded stream in one block of at most PDFontProgramMaxBytes
// (anything longer is refused: a small stream may decode to gigabytes).
struct Block {
  uint8_t *data = nullptr;
  QSInt32 size = 0;
  ~Block() { QSMemFree(data); }
};
// The capacity runs 4096, 8192, 16384 and so on; comparing it with half the limit first keeps the
// doubling from passing the limit. A read that yields nothing ends the loop.
void ReadAll(QSStream s, Block *b) {
  QSInt32 cap = 0;
  for (;;) {
    if (b->size == cap) {
      // A block full at the limit may hold exactly the whole stream, so one more byte is tried,
      // and the program is accepted only if there is none.
      if (cap >= PDFontProgramMaxBytes) {
        uint8_t probe;
        if (ReadSome(s, &probe, 1) == 0) return;
        Bad();
      }
      // Doubling keeps the copying linear.
      cap = cap == 0 ? kCompactPiece : cap > PDFontProgramMaxBytes / 2 ? PDFontProgramMaxBytes : cap * 2;
      b->data = static_cast<uint8_t *>(QSMemReallocChecked(b->data, (QSUns32)cap));
    }
    const QSInt32 n = ReadSome(s, b->data + b->size, cap - b->size);
    if (n <= 0) return;
    b->size += n;
  }
}

// The converter's client record.
struct CompactClient {
  const PDFontProgramSink *sink;
  void *client;
  // Set when the sink refuses a segment, after which further output is dropped. The callback keeps
  // the error here rather than raising through the converter, and ConvertCompact raises it later.
  QSErrorCode error;
};

void PDCompactSegmentOut(const uint8_t *bytes, uint16_t count, uint32_t encrypted, void *data) {
  auto *c = static_cast<CompactClient *>(data);
  if (c->error || !c->sink || !c->sink->segment) return;
  const QSInt32 type = encrypted ? PDSegmentBinary : PDSegmentText;
  if (!c->sink->segment(type, nullptr, count, c->client) || !c->sink->segment(type, bytes, count, c->client))
    c->error = PDErrBadFontProgram;
}

int PDCompactRealloc(void **block, uint32_t size) {
  if (size == 0) {
    QSMemFree(*block);
    *block = nullptr;
    return 1;
  }
  void *grown = QSMemRealloc(*block, size);
  if (!grown) return 0;
  *block = grown;
  return 1;
}

uint32_t PDCompactStrLen(const char *text) { return (uint32_t)QSStrLen(text); }
void PDCompactMemCopy(void *dest, const void *src, uint32_t count) { QSMemCopy(dest, src, (QSInt32)(uint16_t)count); }
double PDCompactStrToD(const char *text) { return strtod(text, nullptr); }
void CompactFormat(char *dest, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(dest, 64, format, args);
  va_end(args);
}

const CFFConvCallbacks kCompactProcs = {PDCompactSegmentOut, PDCompactRealloc, PDCompactStrLen, PDCompactMemCopy,
                                        CompactFormat,       PDCompactStrToD,  nullptr};

// The stream data in segments of the given lengths.
void WriteSegments(QSStream s, const PDFontProgramSink *sink, void *client, const QSInt32 (*segs)[2], int count) {
  uint8_t *buffer = static_cast<uint8_t *>(QSMemAllocChecked(kPiece));
  auto freeBuffer = QSScopeExit([&] { QSMemFree(buffer); });
  for (int i = 0; i < count; ++i) {
    const QSInt32 type = segs[i][0];
    QSInt32 left = segs[i][1];
    // Each segment is announced with its full length and then sent in pieces: 5000 bytes go as
    // 2046, 2046 and 908. An end segment has only the announcement, and an empty one gets a single
    // data call of length 0. A stream that runs out early raises, though earlier pieces have
    // already reached the sink.
    Segment(sink, client, type, nullptr, left);
    if (type == PDSegmentEnd) continue;
    if (left == 0) Segment(sink, client, type, buffer, 0);
    while (left > 0) {
      const QSInt32 want = left < kPiece ? left : kPiece;
      if (ReadSome(s, buffer, want) != want) Bad();
      Segment(sink, client, type, buffer, want);
      left -= want;
    }
  }
}

QSInt32 Length(LymObj dict, QSAtom key) { return LymIntegerGetValue(LymDictGetValue(dict, key)); }

// The stream's compact program converted by write(converter), which
// answers the converter's result, to the sink, and the end of it; raises
// for a program that does not convert.
template <typename Write>
void ConvertCompact(QSStream stream, const PDFontProgramSink *sink, void *client, Write write) {
  CompactClient record{sink, client, 0};
  Block block;
  ReadAll(stream, &block);
  CFFConvContext *ctx = nullptr;
  if (CFFConvCreate(block.data, (uint32_t)block.size, &ctx, &kCompactProcs, kPiece, &record) != CFFOk) Bad();
  const int result = write(ctx);
  // The context goes before either check below can raise, so a failed conversion does not leak it.
  CFFConvDestroy(&ctx);
  if (record.error) QSRaiseNoReturn(record.error);
  if (result != CFFOk) Bad();
  Segment(sink, client, PDSegmentEnd, nullptr, 0);
}

}  // namespace

extern "C" void PDFontWriteCompactProgram(QSStream stream, QSUns32 options, const PDFontProgramSink *sink,
                                          void *client) {
  // Without a sink there is nothing to convert for, so the stream is only read through below,
  // which still enforces the size limit.
  if (!(options & PDFontProgramCompactAsIs) && sink && sink->segment) {
    ConvertCompact(stream, sink, client, [](CFFConvContext *ctx) { return CFFConvWriteType1(ctx, 0, 4, 0, 1, 1); });
    return;
  }
  uint8_t *buffer = static_cast<uint8_t *>(QSMemAllocChecked(kCompactPiece));
  auto freeBuffer = QSScopeExit([&] { QSMemFree(buffer); });
  QSInt32 total = 0;
  for (;;) {
    const QSInt32 n = ReadSome(stream, buffer, kCompactPiece);
    if (n <= 0) break;
    total += n;
    if (total > PDFontProgramMaxBytes) Bad();
    Segment(sink, client, PDSegmentBinary, nullptr, n);
    Segment(sink, client, PDSegmentBinary, buffer, n);
  }
}

namespace {

// A CID-keyed compact program converted into a CIDFont program, written
// as a CIDFont program stored whole is.
void WriteCompactCIDProgram(QSStream stream, const PDFontProgramSink *sink, void *client) {
  ConvertCompact(stream, sink, client, [](CFFConvContext *ctx) { return CFFConvWriteCIDFont(ctx, 0); });
  // ConvertCompact has already sent one end segment; this second one matches the two that follow a
  // CIDFont program stored whole.
  Segment(sink, client, PDSegmentEnd, nullptr, 0);
}

}  // namespace

// Two nested tries split the duties. Once begin has accepted, the inner one makes sure that end is
// called and told whether the writing succeeded; when begin refuses, end is not called. The outer
// one lets the stream be closed and the flags be set before the error is raised again.
extern "C" void PDFontWriteEmbeddedProgram(PDFont font, QSUns32 options, const PDFontProgramSink *sink, void *client) {
  PDDocFontRec *f = PDFontValidate(font);
  const QSFile file = PDDocGetFile(f->head.doc);
  const bool slow = file && (QSFileGetFileFlags(file) & 3) != 0;
  QSStream stream = nullptr;
  const QSErrorCode err = QSTry([&] {
    const LymObj fd = PDFontDescriptorOf(f->head.dict);
    LymObj program = LymObjGetNull();
    QSAtom key = 0;
    for (QSAtom k : {QSAtom_FontFile, QSAtom_FontFile2, QSAtom_FontFile3}) {
      program = LymDictGetValue(fd, k);
      key = k;
      if (LymObjGetType(program) == LymTypeStream) break;
    }
    if (LymObjGetType(program) != LymTypeStream) Bad();
    const LymObj attrs = LymStreamGetDict(program);
    QSAtom kind = f->head.subtype;
    bool compactCID = false;
    if (key == QSAtom_FontFile3) {
      const LymObj subObj = LymDictGetValue(attrs, QSAtom_Subtype);
      const QSAtom sub = LymObjGetType(subObj) == LymTypeName ? LymNameGetAtom(subObj) : 0;
      // The program's own Subtype overrides the font's for these two kinds; with any other, the
      // font's subtype still decides.
      if (sub == QSAtom_Type1C || sub == QSAtom_CIDFontType0) kind = sub;
      compactCID = sub && std::strcmp(QSAtomGetString(sub), "CIDFontType0C") == 0;
    }
    QSInt32 first = 0, second = 0, third = 0;
    if (kind == QSAtom_Type1 || kind == QSAtom_MMType1 || kind == QSAtom_TrueType || kind == QSAtom_CIDFontType2)
      first = Length(attrs, QSAtom_Length1);
    if (kind == QSAtom_Type1 || kind == QSAtom_MMType1) {
      second = Length(attrs, QSAtom_Length2);
      third = Length(attrs, QSAtom_Length3);
    }
    stream = LymStreamOpenData(program, 2);
    if (slow) {
      const QSByteRange range{LymStreamGetDataPos(program), LymStreamGetLength(program) + 10};
      // A failed request is ignored: it only asks ahead for the data, and the reads below do the
      // work.
      QSTryIgnore([&] { (void)QSFileRequestRanges(file, &range, 1); });
    }
    if (sink && sink->begin && !sink->begin(client)) Bad();
    const QSErrorCode inner = QSTry([&] {
      if (kind == QSAtom_Type1C) {
        PDFontWriteCompactProgram(stream, options, sink, client);
        return;
      }
      // Tested before the CIDFontType0 branch because kind may still hold the font's subtype: a
      // CIDFontType0 font with a compact program would otherwise be sent out unconverted there.
      // The options play no part in this conversion.
      if (compactCID) {
        WriteCompactCIDProgram(stream, sink, client);
        return;
      }
      if (kind == QSAtom_CIDFontType0) {
        // The stored Length counts encoded bytes; the program is the
        // decoded data, whole.
        Block block;
        ReadAll(stream, &block);
        if (block.size < 1) Bad();
        Segment(sink, client, PDSegmentText, nullptr, block.size);
        for (QSInt32 at = 0; at < block.size; at += kPiece) {
          const QSInt32 n = block.size - at < kPiece ? block.size - at : kPiece;
          Segment(sink, client, PDSegmentText, block.data + at, n);
        }
        Segment(sink, client, PDSegmentEnd, nullptr, 0);
        Segment(sink, client, PDSegmentEnd, nullptr, 0);
        return;
      }
      if (first < 1 || second < 0 || third < 0) Bad();
      // Summed in 64 bits, since lengths from the document can overflow 32: three of 2000000000
      // make 6000000000, which is refused here.
      if ((int64_t)first + second + third > PDFontProgramMaxBytes) Bad();
      if (kind == QSAtom_Type1 || kind == QSAtom_MMType1) {
        const QSInt32 segs[3][2] = {{PDSegmentText, first}, {PDSegmentBinary, second}, {PDSegmentText, third}};
        WriteSegments(stream, sink, client, segs, third == 0 ? 2 : 3);
        if (third == 0) {
          Segment(sink, client, PDSegmentText, nullptr, kTrailerBytes);
          Segment(sink, client, PDSegmentText, Trailer(), kTrailerBytes);
        }
        Segment(sink, client, PDSegmentEnd, nullptr, 0);
      } else if (kind == QSAtom_TrueType || kind == QSAtom_CIDFontType2) {
        const QSInt32 segs[3][2] = {{PDSegmentText, first}, {PDSegmentEnd, 0}, {PDSegmentEnd, 0}};
        WriteSegments(stream, sink, client, segs, 3);
      } else {
        Bad();
      }
    });
    if (sink && sink->end) sink->end(inner == 0, client);
    if (inner) QSRaiseNoReturn(inner);
  });
  // Closing comes before the flags and the raise, and its own error is dropped so that err stays
  // the one reported.
  if (stream) QSTryIgnore([&] { QSStreamClose(stream); });
  if (!err) {
    f->flags |= PDFontProgramWritten;
    return;
  }
  // Data still on its way does not make a bad program: there is no warning and no failure flag,
  // just the raise, so the caller can try again.
  if (err != QSErrFileNotYet) {
    PDFontReport(f, PDErrFontProgram, kReportedProgram);
    f->flags |= PDFontProgramWriteFailed;
  }
  QSRaiseNoReturn(err);
}
