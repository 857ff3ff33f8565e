// Fuzz target: whole files through the reader, and filter chains over
// arbitrary data.
//
// The input is opened as a file twice, strictly and with rebuilding; every
// object of an opened document is loaded and every stream read raw and
// decoded. Separately the input's first byte picks a filter chain and its
// parameters, and the rest is decoded through it. Errors are expected;
// crashes, leaks, hangs and unbounded memory are not.
#include <cstdint>
#include <cstring>
#include <string>

#include "filter_chain.h"
#include "lym_reader.h"
#include "qs_atom.h"
#include "obj_fuzz.h"
#include "obj_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Reads at most `limit` bytes of a stream.
void Drain(QSStream s, QSInt32 limit) {
  unsigned char buf[4096];
  for (QSInt32 total = 0; total < limit;) {
    QSInt32 n = QSStreamRead(buf, 1, sizeof buf, s);
    if (n <= 0) break;
    total += n;
  }
}

void ReadFile(const uint8_t *data, QSInt32 len, bool rebuild, bool smallPages) {
  QSStream s = LymBytesStreamOpen(data, len);
  LymDoc doc = nullptr;
  QSTryIgnore([&] {
    doc = LymDocAlloc(smallPages ? 1 : 0);
    LymDocRead(doc, s, nullptr, rebuild ? 1 : 0, 0, 0, 0);
    QSInt32 count = LymDocGetObjCount(doc);
    for (QSInt32 n = 1; n < count && n < 2048; ++n) {
      QSTryIgnore([&] {
        LymEntry *e = LymDocGetEntry(doc, n, 1);
        if (e->location == LymLocFree) return;
        LymObj ref = LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, e->gen), LymIdOf(doc, true, n));
        if (LymObjGetType(ref) != LymTypeStream) return;
        for (QSInt32 mode : {0, 2}) {
          QSStream d = LymStreamOpenData(ref, mode);
          QSTryIgnore([&] { Drain(d, 1 << 20); });
          QSStreamClose(d);
        }
      });
    }
    (void)LymObjGetType(LymDocGetRoot(doc));
  });
  if (doc) LymDocDestroy(doc);
  QSStreamClose(s);
}

// Chains the first byte picks: a dictionary's contents.
const char *const kChains[] = {
    "/Filter /AHx >>",
    "/Filter /A85 >>",
    "/Filter /LZW >>",
    "/Filter /LZW /DecodeParms << /EarlyChange 0 /Predictor 2 /Colors 3 /Columns 7 >> >>",
    "/Filter /RL >>",
    "/Filter /Fl >>",
    "/Filter /Fl /DecodeParms << /Predictor 15 /Colors 3 /Columns 9 /BitsPerComponent 8 >> >>",
    "/Filter /Fl /DecodeParms << /Predictor 12 /Columns 32767 /BitsPerComponent 16 >> >>",
    "/Filter /Fl /DecodeParms << /Predictor 2 /Colors 4 /Columns 5 /BitsPerComponent 1 >> >>",
    "/Filter /CCF /DecodeParms << /K -1 /Columns 64 >> >>",
    "/Filter /CCF /DecodeParms << /K 0 /Columns 17 /EndOfLine true /EncodedByteAlign true >> >>",
    "/Filter /CCF /DecodeParms << /K 3 /Columns 300 /Rows 9 /Uncompressed true >> >>",
    "/Filter /DCT >>",
    "/Filter [/A85 /Fl] >>",
    "/Filter [/AHx /LZW /RL] >>",
    "/Filter [/A85 /Fl /DCT] /DecodeParms [null null << /ColorTransform 1 >>] >>",
};

void DecodeChain(const uint8_t *data, QSInt32 len) {
  if (len < 1) return;
  const char *chain = kChains[data[0] % (sizeof kChains / sizeof kChains[0])];
  LymDoc doc = nullptr;
  QSTryIgnore([&] {
    doc = LymDocNew(0);
    QSStream text = LymBytesStreamOpen(reinterpret_cast<const unsigned char *>(chain), (QSInt32)strlen(chain));
    LymObj dict = LymObjGetNull();
    QSErrorCode err = QSTry([&] { dict = LymDocParseObj(doc, text); });
    QSStreamClose(text);
    if (err) return;
    QSStream src = LymBytesStreamOpen(data + 1, len - 1);
    QSStream top = src;
    err = QSTry([&] { top = FilterOpenChain(dict, LymObjGetNull(), 1, src); });
    if (!err && top) QSTryIgnore([&] { Drain(top, 8 << 20); });
    QSStreamClose(err || !top ? src : top);
  });
  if (doc) LymDocDestroy(doc);
}

}  // namespace

void objfuzz::FuzzOne(const uint8_t *data, size_t size, QSInt32 len) {
  ReadFile(data, len, false, false);
  ReadFile(data, len, true, size > 0 && (data[0] & 1));
  DecodeChain(data, len);
}
