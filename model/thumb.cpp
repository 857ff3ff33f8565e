// Thumbnails: made through an offscreen memory device, stored as encoded
// image streams, read back into the document's list of records.
#include "pd_thumb.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dev_device.h"
#include "filter_chain.h"
#include "lym_doc.h"
#include "lin_hints_priv.h"
#include "model_priv.h"
#include "page_priv.h"
#include "pd_misc.h"
#include "qs_atom.h"
#include "qs_mem.h"
#include "qs_notify.h"
#include "qs_stream_kinds.h"

namespace {

// Longest side of a generated thumbnail in pixels, and with it the side of the square drawing
// device before oversampling.
constexpr QSInt32 kMaxSide = 106;

// Describes how pixels are coded. The lookup is packed without gaps, components bytes to an entry,
// and its length is in bytes, not entries.
struct ThumbColor {
  QSInt32 lookupLength = 0;  // 0 when not indexed
  QSInt32 bpc = 8;
  QSInt32 bpp = 8;
  QSInt32 components = 1;
  LymObj space = LymObjGetNull();
  bool indexed = false;
  std::vector<uint8_t> lookup;
};

// The row length may be tight or padded to four bytes, but the buffer is sized for padded rows in
// both cases. Go by rowBytes to find a row.
struct ThumbImage {
  QSInt32 width = 0, height = 0, rowBytes = 0;
  std::vector<uint8_t> pixels;
};

}  // namespace

// Records belong to the document's thumbs list, which holds plain pointers; PDDocFreeThumbs
// deletes them. A null pageDict marks a record made through the hints, which is found by pageNum
// instead.
struct PDThumbRec {
  PDDoc doc;
  LymObj pageDict;
  QSInt32 pageNum;
  LymObj stream;
  std::unique_ptr<ThumbImage> image;
  std::unique_ptr<ThumbColor> color;
  // Raised by PDDocAcquireThumb and lowered by PDThumbRelease. At zero the record stays in the
  // list for the next request.
  QSInt16 useCount;
};

namespace {

// Rounds up to whole bytes: 75 pixels of 4 bits are 300 bits, hence 38 bytes. The product is taken
// in 64 bits so that it cannot overflow.
QSInt32 RowBytes(QSInt32 width, QSInt32 bpp) { return (QSInt32)(((int64_t)width * bpp + 7) / 8); }
// Rounds up to a multiple of four, so 38 becomes 40.
QSInt32 Padded(QSInt32 rowBytes) { return (rowBytes + 3) & ~3; }

std::unique_ptr<ThumbImage> NewImage(QSInt32 w, QSInt32 h, QSInt32 bpp) {
  auto im = std::make_unique<ThumbImage>();
  im->width = w, im->height = h, im->rowBytes = RowBytes(w, bpp);
  // Rows are laid out tightly by rowBytes, while the allocation has room for padded ones, as in
  // images read by Decode.
  im->pixels.assign((size_t)Padded(im->rowBytes) * (size_t)h, 0);
  return im;
}

void Purge(PDDoc doc) {
  PDContent().docFlushDecodedStreams(doc, 0);
  PDContent().docPurgePageContents(doc);
}

LymObj Name(LymDoc d, QSAtom a) { return LymNameNew(d, 0, a); }
LymObj Int(LymDoc d, QSInt32 v) { return LymIntegerNew(d, 0, v); }

// Filter [/ASCII85Decode second].
LymObj Filters(LymDoc d, QSAtom second) {
  LymObj a = LymArrayNew(d, 0, 2);
  LymArrayInsertElem(a, 0, Name(d, QSAtom_ASCII85Decode));
  LymArrayInsertElem(a, 1, Name(d, second));
  return a;
}

// Sink of the encoder chain: it adds to the vector passed as client data and returns the full
// length to report that all was taken.
QSInt32 QSCALL Collect(const void *buffer, QSInt32 length, void *clientData) {
  auto *out = static_cast<std::vector<uint8_t> *>(clientData);
  const auto *p = static_cast<const uint8_t *>(buffer);
  out->insert(out->end(), p, p + length);
  return length;
}

// A new indirect stream holding the bytes encoded through the filters that
// dict names (parms: the encoders' parameters or null). dict becomes the
// stream's.
LymObj EncodedStream(LymDoc d, LymObj dict, LymObj parms, const uint8_t *bytes, size_t n) {
  std::vector<uint8_t> encoded;
  QSStream sink = QSProcWriteStreamOpen(Collect, &encoded);
  if (!sink) QSRaiseNoReturn(QSErrNoMemory);
  QSStream top = nullptr;
  const QSErrorCode err = QSTry([&] {
    top = FilterOpenChain(dict, parms, 0, sink);
    if (!top) QSRaiseNoReturn(QSErrBadParm);
    if (n > 0 && QSStreamWrite(bytes, 1, (QSInt32)n, top) != (QSInt32)n) QSRaiseNoReturn(QSErrFailed);
  });
  if (err) {
    // Closes the encoders down to the sink, which is then closed by itself. The tests cover a
    // chain that did not open and one that is the sink alone.
    if (top && top != sink) QSStreamCloseChain(top, sink);
    QSStreamClose(sink);
    QSRaiseNoReturn(err);
  }
  QSStreamClose(top);  // finishes every encoder and the sink
  // The source reads straight from the encoded vector. That vector is declared earlier, so it is
  // still there when the scope exit closes the source.
  QSStream source = QSMemStreamOpen(encoded.data(), (QSInt32)encoded.size());
  if (!source) QSRaiseNoReturn(QSErrNoMemory);
  auto close = QSScopeExit([&] { QSStreamClose(source); });
  return LymStreamNew(d, 1, source, 0, 0, dict, LymObjGetNull(), (QSInt32)encoded.size());
}

// The decoded bytes of a stream, at most `limit` + 1 of them (so that too
// many show).
std::vector<uint8_t> ReadDecoded(LymObj stream, size_t limit) {
  std::vector<uint8_t> data;
  QSStream s = LymStreamOpenData(stream, 2);
  auto close = QSScopeExit([&] { QSStreamClose(s); });
  uint8_t buf[4096];
  while (data.size() <= limit) {
    // Asks for one byte more than allowed: with a limit of 768 the first request is for 769.
    // Callers compare sizes, so a stream that is too long is told from one that fits exactly.
    const QSInt32 want = (QSInt32)std::min(sizeof buf, limit + 1 - data.size());
    const QSInt32 n = QSStreamRead(buf, 1, want, s);
    if (n <= 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  return data;
}

// An RGB lookup table as 4-byte palette entries (0, red, green, blue).
std::vector<uint8_t> WidePalette(const ThumbColor &c) {
  // Three bytes become four: a lookup of 768 bytes gives 256 entries in 1024 bytes. The first byte
  // of each entry stays 0.
  std::vector<uint8_t> palette((size_t)c.lookupLength / 3 * 4, 0);
  for (QSInt32 i = 0; i < c.lookupLength / 3; ++i) memcpy(&palette[(size_t)i * 4 + 1], &c.lookup[(size_t)i * 3], 3);
  return palette;
}

QSInt32 ComponentsOf(QSAtom space) { return space == QSAtom_DeviceRGB ? 3 : space == QSAtom_DeviceCMYK ? 4 : 1; }

// ---- Reading ----

QSInt32 IntOf(LymObj dict, QSAtom key) {
  LymObj v = LymDictGetValue(dict, key);
  if (LymObjGetType(v) != LymTypeInteger) QSRaiseNoReturn(PDErrBadThumb);
  return LymIntegerGetValue(v);
}

// Accepts gray or RGB, either directly or as the base of an indexed space, and raises
// PDErrBadThumb for anything else. The result is complete or not returned at all.
std::unique_ptr<ThumbColor> ReadColor(LymObj space, QSInt32 bpc) {
  auto c = std::make_unique<ThumbColor>();
  c->bpc = bpc;
  c->space = space;
  // A name wrapped in an array of one is treated as the bare name, while the record keeps the
  // object as it was found.
  if (LymObjGetType(space) == LymTypeArray && LymArrayGetLength(space) == 1) space = LymArrayGetElem(space, 0);
  // Zero stands for an unsupported space, and both callers below turn it into an error.
  auto direct = [](LymObj name) -> QSInt32 {
    if (LymObjGetType(name) != LymTypeName) return 0;
    const QSAtom a = LymNameGetAtom(name);
    return a == QSAtom_DeviceGray ? 1 : a == QSAtom_DeviceRGB ? 3 : 0;
  };
  if (LymObjGetType(space) == LymTypeArray) {
    // An indexed space has four parts: the name, the base space, the highest index and the table.
    if (LymArrayGetLength(space) != 4) QSRaiseNoReturn(PDErrBadThumb);
    LymObj kind = LymArrayGetElem(space, 0);
    if (LymObjGetType(kind) != LymTypeName || LymNameGetAtom(kind) != QSAtom_Indexed) QSRaiseNoReturn(PDErrBadThumb);
    c->components = direct(LymArrayGetElem(space, 1));
    LymObj hival = LymArrayGetElem(space, 2);
    if (!c->components || LymObjGetType(hival) != LymTypeInteger) QSRaiseNoReturn(PDErrBadThumb);
    const QSInt32 h = LymIntegerGetValue(hival);
    if (h < 0 || h > 255) QSRaiseNoReturn(PDErrBadThumb);
    c->indexed = true;
    // The highest index is inclusive, so 255 with an RGB base needs 256 times 3, or 768 bytes.
    c->lookupLength = (h + 1) * c->components;
    // Bits per pixel: the halvings of hival + 1 down to 1.
    c->bpp = 0;
    // For a highest index of 15 the count runs 16, 8, 4, 2, 1, which is four halvings and so 4
    // bits.
    for (QSInt32 n = h + 1; n > 1; n /= 2) ++c->bpp;
    // A table with one entry has nothing to halve but still takes one bit per pixel.
    if (c->bpp == 0) c->bpp = 1;
    LymObj table = LymArrayGetElem(space, 3);
    if (LymObjGetType(table) != LymTypeStream) QSRaiseNoReturn(PDErrBadThumb);
    c->lookup = ReadDecoded(table, (size_t)c->lookupLength);
    // Both a short and an overlong table are refused, so later code may index the lookup up to
    // lookupLength.
    if ((QSInt32)c->lookup.size() != c->lookupLength) QSRaiseNoReturn(PDErrBadThumb);
  } else {
    c->components = direct(space);
    if (!c->components) QSRaiseNoReturn(PDErrBadThumb);
    c->bpp = c->components * bpc;
  }
  return c;
}

void Decode(PDThumbRec *t) {
  // The old picture goes first and the new one is set at the very end, so a failure leaves the
  // record without image or colour rather than with a mismatched pair.
  t->image.reset();
  t->color.reset();
  LymObj dict = LymStreamGetDict(t->stream);
  const QSInt32 w = IntOf(dict, QSAtom_Width), h = IntOf(dict, QSAtom_Height);
  const QSInt32 bpc = IntOf(dict, QSAtom_BitsPerComponent);
  if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8))
    QSRaiseNoReturn(PDErrBadThumb);
  auto color = ReadColor(LymDictGetValue(dict, QSAtom_ColorSpace), bpc);
  const QSInt32 row = RowBytes(w, color->bpp), padded = Padded(row);
  const size_t need = (size_t)padded * (size_t)h;
  // Limits the padded picture to 16 MiB before any of it is read.
  if (need > 16u << 20) QSRaiseNoReturn(PDErrBadThumb);
  std::vector<uint8_t> data = ReadDecoded(t->stream, need);
  auto image = std::make_unique<ThumbImage>();
  image->width = w, image->height = h;
  // The length of the data tells how its rows were stored. At 75 by 99 pixels and 4 bits, 3762
  // bytes mean tight rows of 38 and 3960 mean padded rows of 40; other lengths are refused.
  if (data.size() == (size_t)row * (size_t)h)
    image->rowBytes = row;
  else if (data.size() == need)
    image->rowBytes = padded;
  else
    QSRaiseNoReturn(PDErrBadThumb);
  // Tight data is extended with zeros at the end to the padded size. The rows do not move, so
  // rowBytes stays valid.
  data.resize(need, 0);
  image->pixels = std::move(data);
  t->image = std::move(image);
  t->color = std::move(color);
}

// Copies the pointers into the caller's vector and returns that same vector. The records still
// belong to the document.
std::vector<PDThumbRec *> &List(PDDoc doc, std::vector<PDThumbRec *> &out) {
  out.clear();
  for (QSInt32 i = 0; i < QSArrayCount(doc->thumbs); ++i) out.push_back(QSArrayElem(doc->thumbs, PDThumbRec *, i));
  return out;
}

// The page's record, made and decoded when the list has none, refreshed
// when the page's Thumb changed. Read errors (but byte ranges yet to come)
// set the document's failure mark.
// A null page dictionary: a page of a file read through its hints, known
// by number only.
PDThumbRec *RecordFor(PDDoc doc, LymObj pageDict, QSInt32 pageNum, LymObj stream) {
  const bool byNumber = LymObjGetType(pageDict) == LymTypeNull;
  std::vector<PDThumbRec *> all;
  for (PDThumbRec *t : List(doc, all)) {
    // A search by number accepts only records that have no page dictionary; otherwise the
    // dictionaries decide and the number is ignored.
    if (byNumber ? LymObjGetType(t->pageDict) != LymTypeNull || t->pageNum != pageNum
                 : !LymObjEqual(t->pageDict, pageDict))
      continue;
    if (!LymObjEqual(t->stream, stream)) {
      // Set before decoding, because Decode reads from the record's stream.
      t->stream = stream;
      const QSErrorCode err = QSTry([&] { Decode(t); });
      // The mark makes PDDocAcquireThumb return null from then on, until PDDocCreateThumbs clears
      // it. Bytes that have not arrived yet are no reason to give up, so they do not set it.
      if (err && err != QSErrFileNotYet) doc->thumbMarks = 1;
      QSRaiseIfError(err);
    }
    return t;
  }
  Purge(doc);
  auto t = std::make_unique<PDThumbRec>();
  t->doc = doc;
  t->pageDict = pageDict;
  t->pageNum = pageNum;
  t->stream = stream;
  t->useCount = 0;
  if (LymObjGetType(stream) != LymTypeStream) {
    doc->thumbMarks = 1;
    QSRaiseNoReturn(PDErrBadThumb);
  }
  // Decoding comes before the record joins the list; if it fails, the record is dropped and the
  // list is unchanged.
  const QSErrorCode err = QSTry([&] { Decode(t.get()); });
  if (err) {
    if (err != QSErrFileNotYet) doc->thumbMarks = 1;
    QSRaiseNoReturn(err);
  }
  QSArrayPushPtr(doc->thumbs, t.get());
  // The list has the pointer now, so the unique_ptr lets go of it.
  return t.release();
}

// A record for a page being given a thumbnail: no decoding.
PDThumbRec *RecordForCreation(PDDoc doc, LymObj pageDict, QSInt32 pageNum) {
  std::vector<PDThumbRec *> all;
  for (PDThumbRec *t : List(doc, all))
    if (LymObjEqual(t->pageDict, pageDict)) {
      // An existing record is emptied and used again rather than replaced, so pointers that
      // callers hold stay valid and useCount keeps its value.
      t->image.reset();
      t->color.reset();
      t->stream = LymObjGetNull();
      return t;
    }
  auto t = std::make_unique<PDThumbRec>();
  t->doc = doc;
  t->pageDict = pageDict;
  t->pageNum = pageNum;
  t->stream = LymObjGetNull();
  t->useCount = 0;
  QSArrayPushPtr(doc->thumbs, t.get());
  return t.release();
}

// ---- Creation ----

void *QSCALL DevAlloc(size_t size, void *) { return QSMemAlloc((QSUns32)size); }
void QSCALL DevFree(void *block, void *) { QSMemFree(block); }
const GPortAllocator kDevHeap = {DevAlloc, DevFree, nullptr};

// The drawing device of a run, made once.
struct Drawing {
  QSInt32 factor = 1;
  DevFrame frame{};
  DevRecord dev{};
  bool open = false;
  GPort *port = nullptr;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;

  ~Drawing() {
    // The port draws on the device, so it is destroyed first. The flag keeps a device that was not
    // opened from being closed.
    GPortDestroy(port);
    if (open) DevClose(&dev);
  }

  // False for lack of memory.
  bool Make(const ThumbColor &c, QSInt32 f) {
    // With a factor of 4 the device is 424 pixels on a side, enough for the largest thumbnail at
    // that oversampling.
    const QSInt32 side = f * kMaxSide;
    const bool rgb24 = !c.indexed && c.components == 3;
    frame = DevFrame{};
    frame.right = (QSInt16)side, frame.bottom = (QSInt16)side;
    // Direct RGB is drawn in 32-bit pixels, though the thumbnail has 24; CopyOut drops the extra
    // byte.
    frame.depth = (QSInt16)(rgb24 ? 32 : c.bpp);
    frame.colourKind = (uint8_t)(c.components == 3 ? 1 : 0);
    frame.rowBytes = Padded(RowBytes(side, frame.depth));
    if (c.indexed && c.components == 3) {
      palette = WidePalette(c);
      frame.paletteCount = c.lookupLength / 3;
      frame.palette = palette.data();
    }
    try {
      pixels.assign((size_t)frame.rowBytes * (size_t)side, 0xFF);
    } catch (const std::bad_alloc &) {
      // Reported rather than raised, so that Open can try again with a smaller device.
      return false;
    }
    frame.base = pixels.data();
    factor = f;
    return true;
  }

  void Open(const ThumbColor &c) {
    // Direct RGB is drawn four times larger and averaged down for smoothness. If memory is short,
    // it falls back to factor 1; other formats start there.
    if (!Make(c, c.bpp == 24 && !c.indexed ? 4 : 1) && !Make(c, 1)) QSRaiseNoReturn(QSErrNoMemory);
    if (!DevOpenByName(&dev, "ORVANE_LowResMemDevice", &kDevHeap, &frame, nullptr)) QSRaiseNoReturn(QSErrNoMemory);
    // Set before the port is created, so that the destructor closes the device if the port fails.
    open = true;
    port = GPortCreate(&kDevHeap, 0, nullptr, &dev);
    if (!port) QSRaiseNoReturn(PDErrThumbPort);
    (void)PDContent().calibApplyToDevice(&dev);
  }

  // Draws the page at scale s (points to thumbnail pixels); true when the
  // cancel procedure stopped it.
  bool Draw(PDPage page, QSFixed s, QSInt32 w, QSInt32 h, PDCancelProc cancel, void *cancelData) {
    GPortControl(port, GPortControlBegin);
    GPortGSave(port);
    bool cancelled = false;
    // Restores the port on errors too, since the next page may use it again.
    auto end = QSScopeExit([&] {
      GPortGRestoreAll(port);
      GPortControl(port, GPortControlEnd);
    });
    // Paints the page's area white first. The device keeps the pixels of the page before, which
    // would show through otherwise.
    GPortSetGray(port, QSFixedOne);
    const GPortPoint corners[4] = {
        {0, 0}, {(factor * w) << 16, 0}, {(factor * w) << 16, (factor * h) << 16}, {0, (factor * h) << 16}};
    GPortMoveTo(port, &corners[0]);
    for (int i = 1; i < 4; ++i) GPortLineTo(port, &corners[i]);
    GPortClosePath(port);
    GPortFill(port);
    QSFixedMatrix m;
    PDPageGetFlippedMatrix(page, &m);
    // The scale covers the oversampling as well: 0x2000, one eighth, becomes 0x8000, one half, at
    // factor 4.
    const QSFixed sf = s * factor;
    // All six entries are scaled, including the offsets, so that the page's origin moves along
    // with its size.
    for (QSFixed *v : {&m.a, &m.b, &m.c, &m.d, &m.h, &m.v}) *v = QSFixedMultiply(*v, sf);
    GPortConcatMatrix(port, &m, 0);
    cancelled = PDContent().pageDrawToPort(page, port, sf, 0x41, cancel, cancelData) != 0;
    return cancelled;
  }

  // The device's pixels into the image (w x h, unpadded rows).
  void CopyOut(const ThumbColor &c, ThumbImage &im) const {
    const bool rgb24 = !c.indexed && c.components == 3;
    for (QSInt32 y = 0; y < im.height; ++y) {
      uint8_t *out = &im.pixels[(size_t)y * (size_t)im.rowBytes];
      if (!rgb24) {
        // These formats have factor 1, so rows are copied as they are, minus the device's padding.
        memcpy(out, &pixels[(size_t)y * (size_t)frame.rowBytes], (size_t)im.rowBytes);
        continue;
      }
      for (QSInt32 x = 0; x < im.width; ++x)
        for (int k = 0; k < 3; ++k) {
          // Averages a square of device pixels for each component. At factor 4, pixel (2, 1) takes
          // columns 8 to 11 of rows 4 to 7, and 16 samples of 255 sum to 4080, which divides back
          // to 255. The added 1 skips the unused first byte.
          QSInt32 sum = 0;
          for (QSInt32 dy = 0; dy < factor; ++dy)
            for (QSInt32 dx = 0; dx < factor; ++dx)
              sum += pixels[(size_t)(y * factor + dy) * (size_t)frame.rowBytes + (size_t)(x * factor + dx) * 4 + 1 +
                            (size_t)k];
          out[x * 3 + k] = (uint8_t)(sum / (factor * factor));
        }
    }
  }
};

// The colour description of a run, with its colour-space object.
std::unique_ptr<ThumbColor> MakeColor(LymDoc d, QSAtom space, QSInt32 bpc, QSInt32 hival, const uint8_t *lookup) {
  auto c = std::make_unique<ThumbColor>();
  c->components = ComponentsOf(space);
  c->bpc = bpc;
  if (lookup) {
    c->indexed = true;
    // The stored space names 2^bits entries: a shorter table is padded
    // with black so that the thumbnail reads back.
    c->lookup.assign(lookup, lookup + (hival + 1) * c->components);
    // The length comes from the bit depth, not from hival: 4 bits with 10 RGB colours gives 30
    // bytes, filled up to 48, and the stored highest index is 15.
    c->lookupLength = (1 << bpc) * c->components;
    c->lookup.resize((size_t)c->lookupLength, 0);
    c->bpp = bpc;
    LymObj table = LymDictNew(d, 0, 1);
    LymDictPutValue(table, QSAtom_Filter, Filters(d, QSAtom_LZWDecode));
    LymObj stream = EncodedStream(d, table, LymObjGetNull(), c->lookup.data(), c->lookup.size());
    LymObj a = LymArrayNew(d, 1, 4);
    LymArrayInsertElem(a, 0, Name(d, QSAtom_Indexed));
    LymArrayInsertElem(a, 1, Name(d, space));
    LymArrayInsertElem(a, 2, Int(d, (1 << bpc) - 1));
    LymArrayInsertElem(a, 3, stream);
    c->space = a;
  } else {
    c->bpp = c->components * bpc;
    // This one object is used by all thumbnails of the run, which is why single thumbnails must
    // not destroy it.
    c->space = LymNameNew(d, 1, space);
  }
  return c;
}

// Encodes the record's image, hangs the stream on the page as Thumb and notes it in the record. It
// needs an image with tight rows, as NewImage makes them, since it writes height times rowBytes in
// one go.
void Store(PDThumbRec *t, const ThumbColor &c) {
  LymDoc d = PDDocGetLymDoc(t->doc);
  const ThumbImage &im = *t->image;
  // Direct RGB goes through DCT, which is lossy; gray and indexed pixels go through LZW, which
  // keeps the values exact.
  const bool dct = !c.indexed && c.components == 3;
  LymObj dict = LymDictNew(d, 0, 5);
  LymDictPutValue(dict, QSAtom_Filter, Filters(d, dct ? QSAtom_DCTDecode : QSAtom_LZWDecode));
  LymDictPutValue(dict, QSAtom_Width, Int(d, im.width));
  LymDictPutValue(dict, QSAtom_Height, Int(d, im.height));
  LymDictPutValue(dict, QSAtom_ColorSpace, c.space);
  LymDictPutValue(dict, QSAtom_BitsPerComponent, Int(d, c.bpc));
  LymObj parms = LymObjGetNull();
  if (dct) {
    parms = LymArrayNew(d, 0, 2);
    LymObj p = LymDictNew(d, 0, 3);
    LymDictPutValue(p, QSAtom_Columns, Int(d, im.width));
    LymDictPutValue(p, QSAtom_Rows, Int(d, im.height));
    LymDictPutValue(p, QSAtom_Colors, Int(d, 3));
    // Parameters run parallel to the filters, so the first slot is null for ASCII85 and the second
    // belongs to DCT.
    LymArrayInsertElem(parms, 0, LymObjGetNull());
    LymArrayInsertElem(parms, 1, p);
  }
  // The parameters serve the encoder and do not become part of the stream, so they are destroyed
  // on the way out.
  auto freeParms = QSScopeExit([&] {
    if (LymObjGetType(parms) != LymTypeNull) LymObjDestroy(parms);
  });
  LymObj stream = EncodedStream(d, dict, parms, im.pixels.data(), (size_t)im.rowBytes * (size_t)im.height);
  // Should a later step raise, the new stream would have no owner, so it is destroyed.
  auto drop = QSOnRaise([&] { LymObjDestroy(stream); });
  LymObjUnload(stream);
  LymDictPutValue(t->pageDict, QSAtom_Thumb, stream);
  t->stream = stream;
}

void CheckDoc(PDDoc doc) {
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  PDDocCheckOpen(doc);
}

}  // namespace

// Deletes records whatever their useCount, so no PDThumb of this document may be used afterwards.
// The list itself stays, empty.
void PDDocFreeThumbs(PDDoc doc) {
  if (!doc->thumbs) return;
  for (QSInt32 i = 0; i < QSArrayCount(doc->thumbs); ++i) delete QSArrayElem(doc->thumbs, PDThumbRec *, i);
  QSArraySetCount(doc->thumbs, 0);
}

extern "C" void PDThumbSizeForPage(QSInt32 pageWidth, QSInt32 pageHeight, QSInt32 *width, QSInt32 *height,
                                   QSFixed *scale) {
  const QSInt32 W = std::max<QSInt32>(pageWidth, 1), H = std::max<QSInt32>(pageHeight, 1);
  // The normal scale is one eighth: a page of 612 by 792 becomes 76 by 99, fractions cut off.
  QSFixed s = 0x2000;
  QSInt32 w = QSFixedMultiply(W << 16, s) >> 16, h = QSFixedMultiply(H << 16, s) >> 16;
  if (w >= kMaxSide + 1 || h >= kMaxSide + 1) {
    // The longer side sets the scale. For 1000 by 1400 it is 4962 in 16.16 form, giving 75 by 105;
    // cutting off keeps both sides within the limit.
    s = std::min((QSFixed)((kMaxSide << 16) / W), (QSFixed)((kMaxSide << 16) / H));
    w = (QSInt32)(((int64_t)W * s) >> 16);
    h = (QSInt32)(((int64_t)H * s) >> 16);
  }
  // A sliver of a page still gets one pixel.
  *width = std::max<QSInt32>(w, 1);
  *height = std::max<QSInt32>(h, 1);
  if (scale) *scale = s;
}

extern "C" void PDDocCreateThumbs(PDDoc doc, QSInt32 first, QSInt32 last, const PDThumbCreationProcs *procs,
                                  void *clientData, QSAtom colorSpace, QSInt32 bpc, QSInt32 hival,
                                  const uint8_t *lookup, PDProgressMonitor monitor, void *monitorData,
                                  PDCancelProc cancel, void *cancelData) {
  CheckDoc(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  if (colorSpace != QSAtom_DeviceGray && colorSpace != QSAtom_DeviceRGB && colorSpace != QSAtom_DeviceCMYK)
    QSRaiseNoReturn(QSErrBadParm);
  // Devices and readers know gray and RGB: a CMYK request gets RGB.
  if (colorSpace == QSAtom_DeviceCMYK) colorSpace = QSAtom_DeviceRGB, lookup = nullptr, bpc = 8;
  const bool indexed = lookup != nullptr;
  // An indexed request needs a highest index that fits its bit depth. Direct RGB is limited to 8
  // bits, the depth the averaging and DCT path works with.
  const bool sound =
      indexed
          ? (hival >= 0 && hival < (1 << bpc) &&
             (colorSpace == QSAtom_DeviceRGB ? (bpc == 4 || bpc == 8) : (bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8)))
          : (colorSpace == QSAtom_DeviceRGB ? bpc == 8 : (bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8));
  if (!sound) QSRaiseNoReturn(QSErrBadParm);
  // A procedure is used only if the caller's size field reaches past the end of its slot, so
  // callers with a shorter structure still work.
  auto slot = [&](size_t end) { return procs && procs->size >= end; };
  auto continueProc =
      slot(offsetof(PDThumbCreationProcs, continueProc) + sizeof procs->continueProc) ? procs->continueProc : nullptr;
  auto drawProc = slot(offsetof(PDThumbCreationProcs, drawProc) + sizeof procs->drawProc) ? procs->drawProc : nullptr;
  auto storedProc =
      slot(offsetof(PDThumbCreationProcs, storedProc) + sizeof procs->storedProc) ? procs->storedProc : nullptr;

  // A new run clears the failure mark, which lets PDDocAcquireThumb work again.
  doc->thumbMarks = 0;
  QSInt32 count = 0;
  PDDocNormalizePageRange(doc, &first, &last, &count);
  const bool monitored = first < last;
  if (monitored) {
    PDMonitorBegin(monitor, monitorData);
    // The duration is the page count of the document, not of the range, because progress is
    // reported as page numbers.
    PDMonitorSetDuration(monitor, PDDocGetNumPages(doc), monitorData);
  }
  LymDoc d = PDDocGetLymDoc(doc);
  std::unique_ptr<ThumbColor> color;
  std::unique_ptr<Drawing> drawing;
  bool stored = false;
  QSErrorCode kept = 0;
  // The first error ends the loop but is held back until the clean-up below is done.
  for (QSInt32 i = first; i <= last && !kept; ++i) {
    bool stop = false;
    kept = QSTry([&] {
      if (continueProc && !continueProc(i, clientData)) {
        stop = true;
        return;
      }
      Purge(doc);
      PDPage page = PDDocAcquirePage(doc, i);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      LymObj dict = PDPageGetLymObj(page);
      // Pages that already have a thumbnail are skipped, so a stopped run can be repeated to do
      // the rest.
      if (LymDictHasKey(dict, QSAtom_Thumb)) return;
      // Made at the first page that needs it, so a run that skips all its pages adds no colour
      // space to the document.
      if (!color) color = MakeColor(d, colorSpace, bpc, hival, lookup);
      if (!drawProc && !drawing) {
        // Assigned before Open, so that the reset after the loop cleans up a drawing that opened
        // halfway.
        drawing = std::make_unique<Drawing>();
        drawing->Open(*color);
      }
      PDThumbRec *t = RecordForCreation(doc, dict, i);
      ++t->useCount;
      auto lower = QSScopeExit([&] { --t->useCount; });
      t->color = std::make_unique<ThumbColor>(*color);
      QSInt32 w = 0, h = 0;
      QSFixed s = 0;
      PDThumbSizeForPage(page->width, page->height, &w, &h, &s);
      if (!t->image) t->image = NewImage(w, h, color->bpp);
      bool cancelled = false, failed = false;
      // Caught separately so that the half-drawn image can be dropped before the error goes on.
      const QSErrorCode drawErr = QSTry([&] {
        // The caller's procedure is not told the row length; it has to fill rows of w times bits
        // per pixel, rounded up to whole bytes, without padding.
        if (drawProc)
          failed = !drawProc(page, s, w, h, t->image->pixels.data(), clientData);
        else
          cancelled = drawing->Draw(page, s, w, h, cancel, cancelData);
      });
      if (!drawErr && !cancelled && !failed && !drawProc) drawing->CopyOut(*color, *t->image);
      if (drawErr || cancelled || failed) {
        PDContent().docFlushDecodedStreams(doc, 0);
        t->image.reset();
        // Cancelling and a false result from the draw procedure end the run quietly, while an
        // error is raised again and kept.
        stop = cancelled || failed;
        QSRaiseIfError(drawErr);
        return;
      }
      Store(t, *color);
      stored = true;
      if (storedProc) storedProc(t, clientData);
    });
    if (monitored) PDMonitorSetValue(monitor, i, monitorData);
    if (stop) break;
  }
  QSTryIgnore([&] { Purge(doc); });
  drawing.reset();
  if (color && LymObjGetType(color->space) != LymTypeNull) {
    // Stored thumbnails refer to the shared colour space, so it is destroyed only if none was
    // stored.
    if (stored)
      LymObjUnload(color->space);
    else
      QSTryIgnore([&] { LymObjDestroyDeep(color->space); });
  }
  if (monitored) PDMonitorEnd(monitor, monitorData);
  // Listeners are told even after an error, since earlier pages may have changed by then.
  QSNotifyPDDocAfterThumbsChange(doc);
  QSRaiseIfError(kept);
}

extern "C" void PDDocDeleteThumbs(PDDoc doc, QSInt32 first, QSInt32 last, PDProgressMonitor monitor,
                                  void *monitorData) {
  CheckDoc(doc);
  PDDocCheckPermission(doc, PDPermEdit);
  QSInt32 count = 0;
  PDDocNormalizePageRange(doc, &first, &last, &count);
  Purge(doc);
  const bool monitored = first < last;
  if (monitored) {
    PDMonitorBegin(monitor, monitorData);
    PDMonitorSetDuration(monitor, PDDocGetNumPages(doc), monitorData);
  }
  QSErrorCode kept = 0;
  for (QSInt32 i = first; i <= last && !kept; ++i) {
    kept = QSTry([&] {
      PDPage page = PDDocAcquirePage(doc, i);
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      // Removes the page's reference. Records in the list are not touched; RecordFor compares
      // streams and decodes afresh when a page gets another one.
      LymDictRemoveKey(PDPageGetLymObj(page), QSAtom_Thumb);
    });
    if (monitored) PDMonitorSetValue(monitor, i, monitorData);
  }
  if (monitored) PDMonitorEnd(monitor, monitorData);
  QSNotifyPDDocAfterThumbsChange(doc);
  QSRaiseIfError(kept);
}

extern "C" PDThumb PDDocAcquireThumb(PDDoc doc, QSInt32 pageNum) {
  CheckDoc(doc);
  // After a failed read, thumbnails are refused without trying again.
  if (doc->thumbMarks) return nullptr;
  PDThumbRec *t = nullptr;
  if (PDHintsHasThumbs(doc)) {
    // The hints know which pages have a thumbnail and where it lies.
    if (!PDHintsPageHasThumb(doc, pageNum)) return nullptr;
    // The null dictionary makes RecordFor work by page number, so the page itself need not be
    // acquired.
    QSErrorCode err = QSTry([&] { t = RecordFor(doc, LymObjGetNull(), pageNum, PDHintsGetThumbObj(doc, pageNum)); });
    // Errors about bytes that have not arrived go to the caller, who can tell them from a page
    // without a usable thumbnail.
    if (err == QSErrFileNotYet || err == QSErrFileNeverComes) QSRaiseNoReturn(err);
    if (err) return nullptr;
    ++t->useCount;
    // Each acquired thumbnail holds a reference on the document, which PDThumbRelease gives back.
    PDDocAddRef(doc);
    return t;
  }
  PDPage page = PDDocAcquirePage(doc, pageNum);
  auto release = QSScopeExit([&] { PDPageRelease(page); });
  LymObj dict = PDPageGetLymObj(page);
  if (!LymDictHasKey(dict, QSAtom_Thumb)) return nullptr;
  if (QSTry([&] { t = RecordFor(doc, dict, pageNum, LymDictGetValue(dict, QSAtom_Thumb)); })) return nullptr;
  ++t->useCount;
  PDDocAddRef(doc);
  return t;
}

extern "C" void PDThumbRelease(PDThumb thumb) {
  if (!thumb) return;
  PDDoc doc = thumb->doc;
  std::vector<PDThumbRec *> all;
  const auto &list = List(doc, all);
  if (std::find(list.begin(), list.end(), thumb) == list.end()) QSRaiseNoReturn(QSErrBadParm);
  PDDocCheckOpen(doc);
  // Checked before lowering, so the count stays at zero or above and the document loses no
  // reference that was not taken.
  if (thumb->useCount <= 0) QSRaiseNoReturn(PDErrRefUnderflow);
  --thumb->useCount;
  PDDocDropRef(doc);
}

extern "C" void PDThumbGetSize(PDThumb thumb, QSInt32 *width, QSInt32 *height) {
  if (!thumb || !width || !height) QSRaiseNoReturn(QSErrBadParm);
  // The decoded image answers if there is one; otherwise the size comes from the stream's
  // dictionary without decoding.
  if (thumb->image) {
    *width = thumb->image->width, *height = thumb->image->height;
    return;
  }
  LymObj dict = LymStreamGetDict(thumb->stream);
  *width = IntOf(dict, QSAtom_Width);
  *height = IntOf(dict, QSAtom_Height);
}

extern "C" void PDThumbDraw(PDThumb thumb, GPort *port) {
  if (!thumb || !port || !thumb->image || !thumb->color) return;
  const ThumbImage &im = *thumb->image;
  const ThumbColor &c = *thumb->color;
  GPortImage g{};
  g.x1 = (QSInt16)im.width, g.y1 = (QSInt16)im.height;
  g.samples = im.pixels.data();
  g.rowBytes = im.rowBytes;
  g.colorKind = c.components == 3 ? GPortRGB : c.components == 4 ? GPortCMYK : GPortGray;
  // Declared outside the branch because the image holds a pointer into it until the drawing call
  // returns.
  std::vector<uint8_t> palette;
  if (c.indexed && c.components == 3) {
    palette = WidePalette(c);
    g.paletteCount = c.lookupLength / 3;
    g.palette = palette.data();
  } else if (c.indexed && c.components == 4) {
    g.paletteCount = c.lookupLength / 4;
    g.palette = c.lookup.data();
  }
  g.bitsPerPixel = (QSInt16)(c.indexed ? c.bpc : c.components * c.bpc);
  // One pixel maps to one unit of the port's current space, so the caller sets position and scale
  // beforehand.
  const QSFixedMatrix identity = {QSFixedOne, 0, 0, QSFixedOne, 0, 0};
  GPortDrawImage(port, &g, &identity, 0);
}

extern "C" void PDThumbGetPalette(uint8_t palette[768]) {
  if (!palette) QSRaiseNoReturn(QSErrBadParm);
  uint8_t *p = palette;
  // A colour cube of six steps per component, 0 to 255 by 51, fills the first 216 entries.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) *p++ = (uint8_t)(51 * r), *p++ = (uint8_t)(51 * g), *p++ = (uint8_t)(51 * b);
  // Adds the grays the cube lacks: multiples of 17 that are not multiples of 51, from 17 to 238,
  // ten in all. That makes 226 entries or 678 bytes, and the remaining 90 bytes become 30 white
  // entries.
  for (int v = 17; v < 255; v += 17)
    if (v % 51) *p++ = (uint8_t)v, *p++ = (uint8_t)v, *p++ = (uint8_t)v;
  while (p < palette + 768) *p++ = 255;
}

extern "C" void PDDocRequestThumbs(PDDoc doc, QSInt32 first, QSInt32 count) {
  CheckDoc(doc);
  PDHintsRequestThumbs(doc, first, count);
}

extern "C" void PDPageRemoveThumb(PDPage page) {
  PDPageCheckValid(page);
  LymObj dict = PDPageGetLymObj(page);
  LymObj stream = LymDictGetValue(dict, QSAtom_Thumb);
  // A Thumb that is not a stream, or is missing, is left alone.
  if (LymObjGetType(stream) != LymTypeStream) return;
  // The colour space is shared with other thumbnails and stays.
  LymDictPutValue(LymStreamGetDict(stream), QSAtom_ColorSpace, LymObjGetNull());
  LymObjDestroyDeep(stream);
  // Without this the page would still refer to the destroyed stream.
  LymDictRemoveKey(dict, QSAtom_Thumb);
  // Decoded data kept from the destroyed stream is dropped as well.
  PDContent().docFlushDecodedStreams(PDPageGetDoc(page), 0);
}
