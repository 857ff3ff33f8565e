// The glyph renderer: a document font and a string of its codes become
// font-server show requests. Retired fonts are matched again, composite
// strings are split into runs per font, codes are translated where the
// server wants host codes, advances are taken to device space, and each
// run goes to FSxyshow. Page content reaches it through its glyph slot.
#include "pd_fontsys.h"
#include "fontsys_priv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pd_docfont.h"
#include "pd_glyph_render.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// One show request.
struct ShowRequest {
  PDGlyphRendererRec *renderer;
  void *target;
  QSInt32 targetKind;  // 1 device, 0 bitmap sink
  FSFontID id;
  PDFont font;
  const unsigned char *string;
  QSInt32 length;
  QSFixed *matrix;  // tx and ty move on with each run
  QSInt32 words[2];
  const QSFixed *advances;
  const QSInt16 *clip;
  QSInt16 fill;
  QSAtom colorSpace;
  const QSFixed *color;
  QSInt16 steps[2];
};

QSInt32 ColorSpaceCode(QSAtom space) {
  if (space == QSAtom_DeviceGray) return 1;
  if (space == QSAtom_DeviceRGB) return 2;
  if (space == QSAtom_DeviceCMYK) return 3;
  if (space == QSAtom_CalGray) return 4;
  if (space == QSAtom_CalRGB) return 5;
  if (space == QSAtom_Lab) return 6;
  return 0;
}

QSFixed Sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (QSFixed)v; }

// The advances of a run in device space; their sums go to *sx and *sy.
void TransformAdvances(const QSFixed *m, const QSFixed (*in)[2], QSFixed (*out)[2], QSInt32 count, int64_t *sx,
                       int64_t *sy) {
  const QSFixed a = m[0], b = m[1], c = m[2], d = m[3];
  const bool skew = b != 0 || c != 0;
  const bool fraction = (a & 0xFFFF) != 0 || (d & 0xFFFF) != 0;
  for (QSInt32 i = 0; i < count; ++i) {
    const QSFixed x = in[i][0], y = in[i][1];
    QSFixed ox, oy;
    if (skew) {
      ox = Sat((int64_t)QSFixedMultiply(x, a) + QSFixedMultiply(y, c));
      oy = Sat((int64_t)QSFixedMultiply(x, b) + QSFixedMultiply(y, d));
    } else if (fraction) {
      ox = QSFixedMultiply(x, a);
      oy = QSFixedMultiply(y, d);
    } else {
      // Whole scales multiply exactly.
      ox = Sat((int64_t)x * (a >> 16));
      oy = Sat((int64_t)y * (d >> 16));
    }
    out[i][0] = ox;
    out[i][1] = oy;
    *sx += ox;
    *sy += oy;
  }
}

void GrowPairs(QSInt32 count) {
  if (!PDFontSysGrowPairs(count)) QSRaiseNoReturn(QSErrNoMemory);
}
void GrowText(QSInt32 count) {
  if (!PDFontSysGrowText(count)) QSRaiseNoReturn(QSErrNoMemory);
}

// One run: bytes of codes of the run's font, with an advance pair a code
// (characters codes, or no advances). False when the server refused it.
// With glyphIndexes the codes are glyph numbers, two bytes each, and
// count counts glyphs.
bool ShowRun(ShowRequest &q, FSFontID runID, PDFontServerClient *client, const unsigned char *codes, QSInt32 count,
             const QSFixed (*advances)[2], QSInt32 characters, bool glyphIndexes = false) {
  PDFontSysWorkBuffers *wb = PDFontSysGetWorkBuffers();
  FSFontID showID = runID;
  const unsigned char *shown = codes;
  QSInt32 shownCount = count;
  QSInt32 pairCount = characters;
  const QSFixed(*pairs)[2] = advances;
  std::vector<QSFixed> hostPairs;
  std::vector<unsigned char> glyphBytes;
  bool unmappedText = false;
  if (client->flags & PDFontClientReEncoded) {
    bool done = false;
    if (FSPreferXlate(runID, q.target, q.targetKind) && client->baseID != FSNoFont) {
      GrowText(count + 1);
      if (PDFontTranslateToHostStrict(q.font, codes, reinterpret_cast<unsigned char *>(wb->text), count)) {
        showID = client->baseID;
        shown = reinterpret_cast<const unsigned char *>(wb->text);
        done = true;
      }
    }
    if (!done && (client->flags & PDFontClientEncodingSet)) done = true;
    if (!done && !(FSGetFontType(runID) & FSServerSystemFonts)) {
      QSInt16 widths[256];
      PDFontGetWidths(q.font, widths);
      const char *const *names = PDFontAcquireGlyphNames(q.font);
      auto release = QSScopeExit([&] { PDFontReleaseGlyphNames(names); });
      const char *named[256];
      PDFontServerGlyphNames(names, named);
      if (names && FSSetEncoding(runID, 256, named, widths)) {
        client->flags |= PDFontClientEncodingSet;
        done = true;
      }
    }
    if (!done && client->baseID != FSNoFont) {
      // Host text: ligatures split, so up to two characters a code.
      const QSInt32 room = count * 2;
      GrowText(room);
      hostPairs.assign((size_t)room * 2, 0);
      std::vector<QSFixed> zero;
      const QSFixed(*in)[2] = advances;
      if (!in) {
        zero.assign((size_t)count * 2, 0);
        in = reinterpret_cast<const QSFixed(*)[2]>(zero.data());
      }
      QSInt32 n = 0;
      QSBool unmapped = 0;
      if (PDFontCodesToHostText(q.font, codes, wb->text, in, reinterpret_cast<QSFixed(*)[2]>(hostPairs.data()), count,
                                room, &n, &unmapped)) {
        showID = client->baseID;
        shown = reinterpret_cast<const unsigned char *>(wb->text);
        shownCount = n;
        pairCount = n;
        if (advances) pairs = reinterpret_cast<const QSFixed(*)[2]>(hostPairs.data());
        unmappedText = unmapped != 0;
      }
    }
    if (unmappedText && (client->flags & PDFontClientCodeGlyphs) && client->composite &&
        client->composite->glyphOfCID && client->composite->glyphCount == 256 && client->baseID != FSNoFont) {
      // The embedded program draws the codes the host cannot: the whole
      // run by glyph number, one advance a code. Only codes without a
      // glyph of their own are left to report.
      const QSUns16 *glyphOf = client->composite->glyphOfCID;
      glyphBytes.resize((size_t)count * 2);
      std::vector<unsigned char> lost;
      for (QSInt32 i = 0; i < count; ++i) {
        const QSUns16 g = glyphOf[codes[i]];
        glyphBytes[2 * (size_t)i] = (unsigned char)(g >> 8);
        glyphBytes[2 * (size_t)i + 1] = (unsigned char)g;
        if (g == 0) lost.push_back(codes[i]);
      }
      showID = client->baseID;
      shown = glyphBytes.data();
      shownCount = count;
      pairCount = characters;
      pairs = advances;
      glyphIndexes = true;
      unmappedText = false;
      if (!lost.empty()) PDFontCheckUnmappedCodes(q.font, lost.data(), (QSInt32)lost.size());
    }
    if (unmappedText) PDFontCheckUnmappedCodes(q.font, codes, count);
  }

  int64_t sx = 0, sy = 0;
  const QSFixed *device = nullptr;
  if (pairs && pairCount > 0) {
    GrowPairs(pairCount);
    TransformAdvances(q.matrix, pairs, wb->pairs, pairCount, &sx, &sy);
    device = &wb->pairs[0][0];
  }

  QSFixed dx = 0, dy = 0;
  QSInt16 clip[4];
  FSShowRec rec{};
  rec.fontID = showID;
  rec.xAdvance = &dx;
  rec.yAdvance = &dy;
  rec.matrix = q.matrix;
  if (q.clip) {
    std::memcpy(clip, q.clip, sizeof clip);
    rec.clip = clip;
  }
  rec.target = q.target;
  rec.targetKind = q.targetKind;
  rec.fill = q.fill ? 1 : 0;
  rec.colorSpace = ColorSpaceCode(q.colorSpace);
  rec.color = q.color;
  rec.systemWords[0] = q.words[0];
  rec.systemWords[1] = q.words[1];
  const QSInt16 step = q.steps[0] < q.steps[1] ? q.steps[0] : q.steps[1];
  rec.instanceStep = step;
  rec.instanceStep2 = step;
  rec.vertical = PDFontIsVertical(q.font);
  rec.convertToTrueType = q.renderer ? q.renderer->t1ToTT : 0;
  rec.glyphIndexes = glyphIndexes ? 1 : 0;
  const QSInt32 r = FSxyshow(shown, device, shownCount, &rec);
  if (r == 2) PDFontCheckUnmappedCodes(q.font, codes, count);
  if (r != 1 && r != 2) return false;
  // Without advances the server's own ones move the pen.
  if (!device) sx = dx, sy = dy;
  q.matrix[4] = Sat(q.matrix[4] + sx);
  q.matrix[5] = Sat(q.matrix[5] + sy);
  return true;
}

// The glyph of a code of a glyph-indexed font: its CID through the
// CIDToGIDMap. False when the code cannot be read.
bool GlyphOfCode(const PDFontCompositeRec *rec, const unsigned char **cursor, QSInt32 *left, QSUns16 *glyph) {
  PDCodeMap map = PDCMapAsCodeMap(rec->encodingCMap);
  const QSInt32 before = *left;
  PDDecodedCode decoded;
  if (!map->procs->Decode(map, cursor, left, 0, &decoded) || *left >= before) return false;
  const QSUns32 cid = decoded.value;
  if (!rec->glyphOfCID)
    *glyph = cid <= 0xFFFF ? (QSUns16)cid : 0;
  else
    *glyph = cid < (QSUns32)rec->glyphCount ? rec->glyphOfCID[cid] : 0;
  return true;
}

// Each code of a composite font's string as `width` bytes of one run, with
// the advance of its code: next(rec, &cursor, &left, bytes) reads a code,
// false when it cannot. 1 when every code was read and shown.
template <typename Next>
QSInt16 ShowEachCode(ShowRequest &q, PDFontServerClient *client, size_t width, bool glyphIndexes, Next next) {
  const PDFontCompositeRec *rec = client->composite;
  if (!rec || !rec->encodingCMap) return 0;
  std::vector<unsigned char> shown;
  std::vector<QSFixed> pairs;
  shown.reserve((size_t)q.length * width);
  if (q.advances) pairs.reserve((size_t)q.length * 2);
  const unsigned char *cursor = q.string;
  QSInt32 left = q.length;
  while (left > 0) {
    const QSInt32 at = (QSInt32)(cursor - q.string);
    unsigned char bytes[2] = {0, 0};
    if (!next(rec, &cursor, &left, bytes)) break;
    shown.insert(shown.end(), bytes, bytes + width);
    if (q.advances) {
      pairs.push_back(q.advances[2 * at]);
      pairs.push_back(q.advances[2 * at + 1]);
    }
  }
  const QSInt32 count = (QSInt32)(shown.size() / width);
  if (count == 0) return left > 0 ? 0 : 1;
  const QSFixed(*adv)[2] = q.advances ? reinterpret_cast<const QSFixed(*)[2]>(pairs.data()) : nullptr;
  if (!ShowRun(q, q.id, client, shown.data(), count, adv, count, glyphIndexes)) return 0;
  return left > 0 ? 0 : 1;
}

// A Type0 font whose own CID TrueType program the server installed: the
// codes become glyph numbers.
QSInt16 ShowGlyphIndexed(ShowRequest &q, PDFontServerClient *client) {
  return ShowEachCode(
      q, client, 2, true,
      [](const PDFontCompositeRec *rec, const unsigned char **cursor, QSInt32 *left, unsigned char *out) {
        QSUns16 glyph = 0;
        if (!GlyphOfCode(rec, cursor, left, &glyph)) return false;
        out[0] = (unsigned char)(glyph >> 8);
        out[1] = (unsigned char)glyph;
        return true;
      });
}

// The host character of a code of a font shown by Unicode: the one
// character its ToUnicode map gives, 0 (.notdef) for none or several.
unsigned char HostOfCode(const PDFontCompositeRec *rec, const unsigned char *code, QSInt32 n) {
  if (!rec->toUnicode || n <= 0) return 0;
  unsigned char text[PDCodeMaxValueBytes];
  if (PDCMapValueOfCode(rec->toUnicode, code, n, text) != 2) return 0;
  const QSUns32 u = ((QSUns32)text[0] << 8) | text[1];
  if (u < 0x20 || u == 0x7F) return 0;  // no control characters
  const QSInt16 host = PDUnicodeToHostChar(u);
  return host > 0 ? (unsigned char)host : 0;
}

// The next code of a font shown by Unicode as its host character; false
// when nothing can be read.
bool HostOfNextCode(const PDFontCompositeRec *rec, const unsigned char **cursor, QSInt32 *left, unsigned char *host) {
  if (*left <= 0) return false;
  PDCodeMap source = PDCMapAsCodeMap(rec->encodingCMap);
  QSInt32 n = source->procs->CodeLength(source, *cursor, *left);
  if (n < 1) n = 1;
  if (n > *left) n = *left;
  *host = HostOfCode(rec, *cursor, n);
  *cursor += n;
  *left -= n;
  return true;
}

// A Type0 font whose program could not be shown: each code becomes the
// host character of its Unicode value.
QSInt16 ShowByUnicode(ShowRequest &q, PDFontServerClient *client) {
  return ShowEachCode(q, client, 1, false, HostOfNextCode);
}

// The show routine: 1 when every run was shown.
QSInt16 Show(ShowRequest &q) {
  PDFontRefreshIfRetired(q.font, &q.id);
  PDFontServerClient *client = PDFontServerClientOf(q.id);
  if (!client) return 0;
  if (PDFontGetSubtype(q.font) == QSAtom_Type0 && (client->flags & PDFontClientGlyphIndexed))
    return ShowGlyphIndexed(q, client);
  if (PDFontGetSubtype(q.font) == QSAtom_Type0 && (client->flags & PDFontClientByUnicode))
    return ShowByUnicode(q, client);
  const bool composite = PDFontGetSubtype(q.font) == QSAtom_Type0 && !(client->flags & PDFontClientWhole);
  if (!composite)
    return ShowRun(q, q.id, client, q.string, q.length, reinterpret_cast<const QSFixed(*)[2]>(q.advances), q.length)
               ? 1
               : 0;

  const PDFontCompositeRec *rec = client->composite;
  if (!rec || !rec->encodingCMap) return 0;
  PDCodeMap source = PDCMapAsCodeMap(rec->encodingCMap);
  PDCodeMap target = rec->collectionCMap ? PDCMapAsCodeMap(rec->collectionCMap) : nullptr;
  const unsigned char *cursor = q.string;
  QSInt32 left = q.length;
  // Positions in: one pair a byte, the pair of a code at its first byte.
  // Out, counted by bytes: a host code of two bytes has its pair at its
  // first byte and none at its second, as a server that shows bytes (the
  // system fonts' ExtTextOutA) takes them; a CID keeps one pair.
  const PDTextPosition *in = reinterpret_cast<const PDTextPosition *>(q.advances);
  unsigned char codes[PDFontSysCodeBufferSize];
  PDTextPosition positions[PDFontSysCompositeBufferSize / sizeof(PDTextPosition)];
  while (left > 0) {
    QSInt32 font = -1, size = sizeof codes, count = 0;
    const QSBool ok = PDCodeMapTranscode(&source, target ? &target : nullptr, &cursor, in ? &in : nullptr, &left, &font,
                                         codes, positions, &size, &count, 1);
    if (size <= 0) return ok ? 1 : 0;  // nothing more can be read
    FSFontID runID = font >= 0 && font < 4 ? rec->fonts[font] : FSNoFont;
    if (runID == FSNoFont) runID = PDFontSysGetDefaultFontID();
    PDFontServerClient *runClient = runID == FSNoFont ? nullptr : PDFontServerClientOf(runID);
    if (!runClient) return 0;
    const QSFixed(*adv)[2] = q.advances ? reinterpret_cast<const QSFixed(*)[2]>(positions) : nullptr;
    if (!ShowRun(q, runID, runClient, codes, size, adv, count)) return 0;
    if (!ok) return 0;
  }
  return 1;
}

// ---- Slots ----

QSInt16 ShowOnDevice(PDGlyphRendererRec *r, FSFontID id, PDFont font, const unsigned char *string, QSInt32 length,
                     QSFixed *matrix, QSInt32, QSInt32 word1, QSInt32 word2, QSInt16, const QSFixed *advances,
                     QSInt32 renderMode, const QSInt16 *clip, QSInt16 fill, QSAtom colorSpace, const QSFixed *color) {
  if (length == 0) return 1;
  if ((renderMode != 0 && renderMode != 1) || !r || !r->deviceContext || !string || length < 0 || !matrix) return 0;
  const PDFontPlatProcs *plat = PDFontSysGetPlatProcs();
  if (plat->beforeDeviceShow) plat->beforeDeviceShow(r->resource);
  ShowRequest q{r,    r->deviceContext, 1,     id,    font, string, length, matrix, {word1, word2}, advances, clip,
                fill, colorSpace,       color, {1, 1}};
  QSInt16 result = 0;
  const QSErrorCode err = QSTry([&] { result = Show(q); });
  if (plat->afterDeviceShow) plat->afterDeviceShow(r->resource);
  QSRaiseIfError(err);
  return result;
}

QSInt16 ShowToBitmap(PDGlyphRendererRec *r, unsigned char *bits, const QSInt16 *rect, QSInt32 rowBytes, QSInt16 step1,
                     QSInt16 step2, FSFontID id, PDFont font, const unsigned char *string, QSInt32 length,
                     const QSFixed *matrix, QSInt32, QSInt32 word1, QSInt32 word2, QSInt32, const QSFixed *advances) {
  if (!bits || !rect || !matrix || (!string && length > 0) || length < 0) return 0;
  // The sink's bits start at the rectangle's corner, so the glyphs are
  // placed relative to it.
  const QSInt16 origin[4] = {0, 0, (QSInt16)(rect[2] - rect[0]), (QSInt16)(rect[3] - rect[1])};
  FSBitmapSink *sink = FSBitmapSinkCreate(origin, rowBytes, bits);
  if (!sink) return 0;
  QSFixed m[6];
  std::memcpy(m, matrix, sizeof m);
  m[4] = Sat((int64_t)m[4] - ((int64_t)rect[0] << 16));
  m[5] = Sat((int64_t)m[5] - ((int64_t)rect[1] << 16));
  static const QSFixed kOne = 0x10000;
  ShowRequest q{
      r,     sink,          0, id, font, string, length, m, {word1, word2}, advances, nullptr, 0, QSAtom_DeviceGray,
      &kOne, {step1, step2}};
  QSInt16 shown = 0;
  const QSErrorCode err = QSTry([&] { shown = length == 0 ? 1 : Show(q); });
  const QSInt32 closed = FSBitmapSinkDestroy(sink);
  QSRaiseIfError(err);
  return shown == 1 && closed ? 1 : 0;
}

// The path procedures handed to the server: a begin that answers, then
// the caller's four.
struct OutlineClient {
  const FSPathProcs *caller;
};
void QSCALL OutlineBegin(void *) {}
void QSCALL OutlineMove(void *c, const QSFixed *p) {
  const FSPathProcs *procs = static_cast<OutlineClient *>(c)->caller;
  if (procs->moveTo) procs->moveTo(const_cast<FSPathProcs *>(procs), p);
}
void QSCALL OutlineLine(void *c, const QSFixed *p) {
  const FSPathProcs *procs = static_cast<OutlineClient *>(c)->caller;
  if (procs->lineTo) procs->lineTo(const_cast<FSPathProcs *>(procs), p);
}
void QSCALL OutlineCurve(void *c, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  const FSPathProcs *procs = static_cast<OutlineClient *>(c)->caller;
  if (procs->curveTo) procs->curveTo(const_cast<FSPathProcs *>(procs), p1, p2, p3);
}
void QSCALL OutlineClose(void *c) {
  const FSPathProcs *procs = static_cast<OutlineClient *>(c)->caller;
  if (procs->close) procs->close(const_cast<FSPathProcs *>(procs));
}
const FSPathProcs kOutlineProcs = {OutlineBegin, OutlineMove, OutlineLine, OutlineCurve, OutlineClose};

QSInt16 GlyphOutlines(PDGlyphRendererRec *, FSFontID id, PDFont font, const unsigned char *code, const QSFixed *matrix,
                      const FSPathProcs *procs) {
  if (!code || !matrix || !procs) return 0;
  PDFontRefreshIfRetired(font, &id);
  PDFontServerClient *client = PDFontServerClientOf(id);
  if (!client) return 0;
  unsigned char codes[PDFontSysCodeBufferSize];
  const unsigned char *one = code;
  FSFontID runID = id;
  bool glyphIndexes = false;
  const bool type0 = PDFontGetSubtype(font) == QSAtom_Type0;
  const QSUns32 flags = client->flags;
  if (type0 && ((flags & (PDFontClientGlyphIndexed | PDFontClientByUnicode)) || !(flags & PDFontClientWhole))) {
    // The first code of the string, as the font's CMap cuts it.
    const PDFontCompositeRec *rec = client->composite;
    if (!rec || !rec->encodingCMap) return 0;
    PDCodeMap source = PDCMapAsCodeMap(rec->encodingCMap);
    QSInt32 left = source->procs->CodeLength(source, code, 4);
    if (left <= 0 || left > 4) return 0;
    const unsigned char *cursor = code;
    one = codes;
    if (flags & PDFontClientGlyphIndexed) {
      QSUns16 glyph = 0;
      if (!GlyphOfCode(rec, &cursor, &left, &glyph)) return 0;
      codes[0] = (unsigned char)(glyph >> 8);
      codes[1] = (unsigned char)glyph;
      glyphIndexes = true;
    } else if (flags & PDFontClientByUnicode) {
      if (!HostOfNextCode(rec, &cursor, &left, &codes[0])) return 0;
      codes[1] = 0;
    } else {
      PDCodeMap target = rec->collectionCMap ? PDCMapAsCodeMap(rec->collectionCMap) : nullptr;
      QSInt32 font = -1, size = sizeof codes, count = 0;
      if (!PDCodeMapTranscode(&source, target ? &target : nullptr, &cursor, nullptr, &left, &font, codes, nullptr,
                              &size, &count, 0) ||
          size <= 0)
        return 0;
      runID = font >= 0 && font < 4 ? rec->fonts[font] : FSNoFont;
      if (runID == FSNoFont) runID = PDFontSysGetDefaultFontID();
    }
  }
  QSFixed dx = 0, dy = 0;
  FSShowRec rec{};
  rec.fontID = runID;
  rec.xAdvance = &dx;
  rec.yAdvance = &dy;
  rec.matrix = matrix;
  rec.fill = 1;
  rec.instanceStep = 1;
  rec.instanceStep2 = 1;
  rec.glyphIndexes = glyphIndexes ? 1 : 0;
  OutlineClient client2{procs};
  return FScharpathforall(one, &kOutlineProcs, &client2, &rec) ? 1 : 0;
}

QSInt32 SetColor(PDGlyphRendererRec *, const QSFixed *, QSAtom, QSInt32) {
  // The platform record of this system has no colour hook.
  return 0;
}

QSInt32 IsBitmapOnly(PDGlyphRendererRec *r) { return r ? r->bitmapOnly : 1; }

const PDGlyphRendererRec kSlots = {
    ShowOnDevice, ShowToBitmap, GlyphOutlines, SetColor, {nullptr, nullptr, nullptr}, IsBitmapOnly, 0, nullptr, 0, 0,
    nullptr};

// Renderers alive: page content hands back whatever its caller gave it,
// and only these are read as renderer records.
std::vector<PDGlyphRendererRec *> gLive;

PDGlyphRendererRec *Make(void *deviceContext) {
  auto *r = static_cast<PDGlyphRendererRec *>(QSMemAlloc(sizeof(PDGlyphRendererRec)));
  if (!r) return nullptr;
  if (QSTry([&] { gLive.push_back(r); }) != 0) {
    QSMemFree(r);
    return nullptr;
  }
  *r = kSlots;
  r->deviceContext = deviceContext;
  const PDFontPlatProcs *plat = PDFontSysGetPlatProcs();
  if (deviceContext) {
    r->bitmapOnly = 0;
    r->hasDevice = 1;
    r->t1ToTT = plat->wantsT1ToTT ? plat->wantsT1ToTT(deviceContext) : 0;
  } else {
    r->bitmapOnly = 1;
  }
  if (plat->createResource) r->resource = plat->createResource(deviceContext, r->bitmapOnly ? 1 : 0);
  return r;
}

// ---- Page content's glyph slot ----

// Content hands unscaled text space, one advance pair a byte (the pair of
// a code at its first byte) and a device box of 16-bit corners.
QSInt16 ContentShowGlyphs(PDGlyphRenderer renderer, unsigned char *bits, const QSDevRect *box, QSInt32 rowBytes,
                          PDFont font, const unsigned char *codes, QSInt32 length, const QSFixedMatrix *matrix,
                          const QSFixedRect *, const QSFixed *advances) {
  if (!box || !matrix || !font || length < 0) return 0;
  static PDGlyphRendererRec bare = [] {
    PDGlyphRendererRec r = kSlots;
    r.bitmapOnly = 1;
    return r;
  }();
  PDGlyphRendererRec *r = &bare;
  for (PDGlyphRendererRec *live : gLive)
    if (live == renderer) r = live;
  FSFontID id = FSNoFont;
  const QSErrorCode matched = QSTry([&] { id = PDFontGetFontServerID(font); });
  if (matched == QSErrFileNotYet) QSRaiseNoReturn(matched);
  if (matched || id == FSNoFont) return 0;
  const QSInt16 rect[4] = {box->left, box->top, box->right, box->bottom};
  const QSFixed m[6] = {matrix->a, matrix->b, matrix->c, matrix->d, matrix->h, matrix->v};
  // A simple font reads one pair a byte already; a composite one is cut
  // into codes by the show routine, which steps through the pairs by byte.
  // A composite font the server shows whole cuts the codes itself: its
  // own advances are used.
  const PDFontServerClient *client = PDFontServerClientOf(id);
  const bool whole = font->subtype == QSAtom_Type0 && client && (client->flags & PDFontClientWhole);
  const QSFixed *pairs = whole ? nullptr : advances;
  QSInt16 shown = 0;
  const QSErrorCode err = QSTry(
      [&] { shown = ShowToBitmap(r, bits, rect, rowBytes, 1, 1, id, font, codes, length, m, 0, 0, 0, 0, pairs); });
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  return err ? 0 : shown;
}

// Content's direct road: the run's glyphs onto the device context the
// renderer was made for. Renderers without one decline, and the run goes
// to a glyph mask.
QSInt16 ContentShowOnDevice(PDGlyphRenderer renderer, PDFont font, const unsigned char *codes, QSInt32 length,
                            const QSFixedMatrix *matrix, const QSFixedRect *, QSFixed charSpacing, QSFixed wordSpacing,
                            QSInt16 fromArray, const QSFixed *advances, QSInt32 clipKind, const QSDevRect *clip,
                            QSInt16 directColour, QSAtom colorSpace, const QSFixed *colour) {
  if (!matrix || !font || length < 0 || (!codes && length > 0)) return 0;
  PDGlyphRendererRec *r = nullptr;
  for (PDGlyphRendererRec *live : gLive)
    if (live == renderer) r = live;
  if (!r || !r->deviceContext) return 0;
  FSFontID id = FSNoFont;
  const QSErrorCode matched = QSTry([&] { id = PDFontGetFontServerID(font); });
  if (matched == QSErrFileNotYet) QSRaiseNoReturn(matched);
  if (matched || id == FSNoFont) return 0;
  QSFixed m[6] = {matrix->a, matrix->b, matrix->c, matrix->d, matrix->h, matrix->v};
  QSInt16 box[4];
  if (clip) box[0] = clip->left, box[1] = clip->top, box[2] = clip->right, box[3] = clip->bottom;
  const PDFontServerClient *client = PDFontServerClientOf(id);
  const bool whole = font->subtype == QSAtom_Type0 && client && (client->flags & PDFontClientWhole);
  const QSFixed *pairs = whole ? nullptr : advances;
  QSInt16 shown = 0;
  const QSErrorCode err = QSTry([&] {
    shown = ShowOnDevice(r, id, font, codes, length, m, 0, charSpacing, wordSpacing, fromArray, pairs, clipKind,
                         clip ? box : nullptr, directColour, colorSpace, colour);
  });
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  return err ? 0 : shown;
}

// Content's outline procedures behind the server's path procedures; the
// record is the client the server hands back.
struct ContentOutline {
  FSPathProcs procs;
  const PDGlyphOutlineProcs *out;
  void *data;
};
QSFixedPoint Point(const QSFixed *p) { return QSFixedPoint{p[0], p[1]}; }
void QSCALL ContentMove(void *c, const QSFixed *p) {
  auto *o = static_cast<ContentOutline *>(c);
  const QSFixedPoint a = Point(p);
  if (o->out->moveTo) o->out->moveTo(o->data, &a);
}
void QSCALL ContentLine(void *c, const QSFixed *p) {
  auto *o = static_cast<ContentOutline *>(c);
  const QSFixedPoint a = Point(p);
  if (o->out->lineTo) o->out->lineTo(o->data, &a);
}
void QSCALL ContentCurve(void *c, const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  auto *o = static_cast<ContentOutline *>(c);
  const QSFixedPoint a = Point(p1), b = Point(p2), e = Point(p3);
  if (o->out->curveTo) o->out->curveTo(o->data, &a, &b, &e);
}
void QSCALL ContentClose(void *c) {
  auto *o = static_cast<ContentOutline *>(c);
  if (o->out->closePath) o->out->closePath(o->data);
}

QSInt16 ContentGlyphOutline(PDGlyphRenderer, PDFont font, const unsigned char *code, QSInt32 codeLength,
                            const QSFixedMatrix *matrix, const PDGlyphOutlineProcs *procs, void *data) {
  if (!font || !code || codeLength <= 0 || !matrix || !procs) return 0;
  FSFontID id = FSNoFont;
  const QSErrorCode matched = QSTry([&] { id = PDFontGetFontServerID(font); });
  if (matched == QSErrFileNotYet) QSRaiseNoReturn(matched);
  if (matched || id == FSNoFont) return 0;
  ContentOutline o{{nullptr, ContentMove, ContentLine, ContentCurve, ContentClose}, procs, data};
  const QSFixed m[6] = {matrix->a, matrix->b, matrix->c, matrix->d, matrix->h, matrix->v};
  QSInt16 got = 0;
  const QSErrorCode err = QSTry([&] { got = GlyphOutlines(nullptr, id, font, code, m, &o.procs); });
  if (err == QSErrFileNotYet) QSRaiseNoReturn(err);
  return err ? 0 : got;
}

PDGlyphRenderer ContentCreate(void *deviceContext) { return Make(deviceContext); }
void ContentDestroy(PDGlyphRenderer renderer) { PDGlyphRendererDestroy(static_cast<PDGlyphRendererRec *>(renderer)); }

const PDGlyphRendererProcs kContentProcs = {sizeof(PDGlyphRendererProcs), ContentShowGlyphs, ContentGlyphOutline,
                                            ContentShowOnDevice,          ContentCreate,     ContentDestroy};
bool gContentRegistered = false;

}  // namespace

extern "C" PDGlyphRendererRec *PDGlyphRendererCreate(void *deviceContext) { return Make(deviceContext); }
extern "C" PDGlyphRendererRec *PDGlyphRendererCreateNoDevice(void) { return Make(nullptr); }

extern "C" void PDGlyphRendererLock(PDGlyphRendererRec *renderer) {
  const PDFontPlatProcs *plat = PDFontSysGetPlatProcs();
  if (renderer && plat->lockResource) plat->lockResource(renderer->resource);
}

extern "C" void PDGlyphRendererDestroy(PDGlyphRendererRec *renderer) {
  if (!renderer) return;
  const PDFontPlatProcs *plat = PDFontSysGetPlatProcs();
  if (plat->freeResource && renderer->resource) plat->freeResource(renderer->resource);
  const auto it = std::find(gLive.begin(), gLive.end(), renderer);
  if (it != gLive.end()) gLive.erase(it);
  QSMemFree(renderer);
}

extern "C" QSInt32 PDFontEmitAsPostScript(PDFont font, void *stream) {
  if (PDFontGetSubtype(font) == QSAtom_Type3) return 4;
  FSFontID id = PDFontGetFontServerID(font);
  PDFontRefreshIfRetired(font, &id);
  const QSInt32 r = FSEmitFontAsPostScript(id, stream);
  return r == -1 ? 4 : r;
}

extern "C" void PDGlyphRendererRegister(void) {
  if (gContentRegistered) return;
  PDSetGlyphRendererProcs(&kContentProcs);
  gContentRegistered = true;
}

extern "C" void PDGlyphRendererWithdraw(void) {
  if (!gContentRegistered) return;
  if (PDGetGlyphRendererProcs()->showGlyphsToBitmap == ContentShowGlyphs) PDSetGlyphRendererProcs(nullptr);
  gContentRegistered = false;
}
