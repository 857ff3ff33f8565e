// Inline images inside a content stream: the dictionary after BI, the
// sample data through the image's filters, and the EI that must follow.
#include "content_priv.h"
#include "image_priv.h"

#include "filter_chain.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Reads an inline image from a content stream and records it in the content machine.
// PDCheckInlineImage runs the whole job: PDInlineImageRead parses the dictionary, works out the
// sample length, pulls the samples through the filter chain and checks for EI, while CollectData
// gathers the pieces it delivers. The attributes are then read from the same dictionary, which is
// destroyed before the samples are stored and the record is written. The stream position carries
// the state between steps, so dictionary, samples and EI must be consumed in that order.
constexpr QSUns32 kSmallData = 8192;
constexpr QSUns32 kLargestKept = 16u << 20;  // larger samples are read and dropped
constexpr QSInt32 kPiece = 512;

// The full key wins when both are present; the abbreviation is tried only when the full key gives
// a null object.
LymObj Get(LymObj dict, QSAtom full, QSAtom abbrev) {
  LymObj v = LymDictGetValue(dict, full);
  if (LymObjGetType(v) == LymTypeNull) v = LymDictGetValue(dict, abbrev);
  return v;
}

QSInt32 IntOr(LymObj v, QSInt32 fallback) {
  LymObjType t = LymObjGetType(v);
  return t == LymTypeInteger || t == LymTypeFixed ? LymIntegerGetValue(v) : fallback;
}

QSInt32 ComponentsOfName(QSAtom n) {
  switch (n) {
    case QSAtom_G:
    case QSAtom_DeviceGray:
    case QSAtom_CalGray:
    case QSAtom_I:
    case QSAtom_Indexed:
    case QSAtom_Separation: return 1;
    case QSAtom_RGB:
    case QSAtom_DeviceRGB:
    case QSAtom_CalRGB:
    case QSAtom_Lab: return 3;
    case QSAtom_CMYK:
    case QSAtom_DeviceCMYK: return 4;
    default: return 0;
  }
}

// Names resolve through the ColorSpace resources and may lead to further names, so depth stops a
// circular definition; whatever cannot be resolved counts as 1 component. For example, a resource
// name for [/ICCBased stream] with N 3 recurses once and answers 3.
QSInt32 ComponentsOf(LymObj cs, LymObj resources, int depth) {
  if (depth > 4) return 1;
  switch (LymObjGetType(cs)) {
    case LymTypeName: {
      // Predefined names are tried first, so a resource entry called RGB is not consulted.
      if (QSInt32 c = ComponentsOfName(LymNameGetAtom(cs))) return c;
      if (LymObjGetType(resources) == LymTypeDict) {
        LymObj spaces = LymDictGetValue(resources, QSAtom_ColorSpace);
        if (LymObjGetType(spaces) == LymTypeDict)
          return ComponentsOf(LymDictGetValue(spaces, LymNameGetAtom(cs)), resources, depth + 1);
      }
      return 1;
    }
    case LymTypeArray: {
      LymObj family = LymArrayGetElem(cs, 0);
      if (LymObjGetType(family) != LymTypeName) return 1;
      // ICCBased and DeviceN are not predefined names.
      const char *n = QSAtomGetString(LymNameGetAtom(family));
      if (!std::strcmp(n, "ICCBased")) {
        LymObj s = LymArrayGetElem(cs, 1);
        if (LymObjGetType(s) == LymTypeStream) {
          QSInt32 c = IntOr(LymDictGetValue(s, QSAtom_N), 1);
          return c >= 1 && c <= 4 ? c : 1;
        }
        return 1;
      }
      if (!std::strcmp(n, "DeviceN")) {
        LymObj names = LymArrayGetElem(cs, 1);
        QSInt32 c = LymObjGetType(names) == LymTypeArray ? LymArrayGetLength(names) : 1;
        return c >= 1 && c <= 32 ? c : 1;
      }
      if (QSInt32 c = ComponentsOfName(LymNameGetAtom(family))) return c;
      return 1;
    }
    default: return 1;
  }
}

// Answers -1 when the position cannot be had, so a failing tell does not abort the image.
QSInt32 Tell(QSStream s) {
  QSInt32 pos = -1;
  QSTryIgnore([&] { pos = QSStreamTell(s); });
  return pos;
}

bool IsEI(const LymToken &t) { return t.kind == LymTokenName && std::strcmp(t.text, "EI") == 0; }

bool IsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
// The zero test is needed because strchr also matches the string's terminating zero.
bool IsDelimiter(unsigned char c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }
bool IsBinary(unsigned char c) { return !IsWhite(c) && (c < 32 || c > 126); }

constexpr QSInt32 kLeftoverWindow = 256;

// A filter may leave the end of its data unread once the samples are
// complete (the end-of-block code of fax data): binary bytes that no
// token reading gets past. When the bytes read ahead hold such bytes and
// then "EI", they are passed over; anything else is left to the check.
void SkipBinaryLeftover(QSStream s) {
  const QSInt32 n = s->avail < kLeftoverWindow ? s->avail : kLeftoverWindow;
  const unsigned char *p = s->cur;
  bool binary = false;
  // Stopping two bytes early keeps the byte after "EI" inside the window. With 10 01 0A 45 49 20
  // (hex), the first two bytes set binary, "EI" matches at i = 3, and the stream moves on 3 bytes
  // to the E.
  for (QSInt32 i = 0; i + 2 < n; ++i) {
    if (p[i] == 'E' && p[i + 1] == 'I' && (i == 0 || IsWhite(p[i - 1])) &&
        (IsWhite(p[i + 2]) || IsDelimiter(p[i + 2]))) {
      if (binary) {
        // cur and avail describe the same buffer and must move by the same amount.
        s->cur += i;
        s->avail = (QSInt16)(s->avail - i);
      }
      return;
    }
    if (IsBinary(p[i])) binary = true;
  }
}

// One stray token before EI is tolerated: "Q EI" passes on the second try, while two stray tokens
// raise PDErrContentNoEI. Running out of data is reported as an end inside the image instead.
void ExpectEI(QSStream s) {
  LymToken tok;
  for (int tries = 0; tries < 2; ++tries) {
    QSErrorCode e = QSTry([&] { LymScanToken(s, 1, nullptr, nullptr, &tok); });
    if (e == LymErrStringEnd) QSRaiseNoReturn(PDErrContentEndInImage);
    QSRaiseIfError(e);
    if (tok.kind == LymTokenEnd) QSRaiseNoReturn(PDErrContentEndInImage);
    if (IsEI(tok)) return;
  }
  QSRaiseNoReturn(PDErrContentNoEI);
}

}  // namespace

void PDInlineImageRead(QSStream s, LymDoc doc, LymObj resources, PDContentChunkProc proc, void *clientData,
                       PDInlineImageInfo *info, PDContentMachine warnTo) {
  // Cleared before anything can raise, so info->dict is a null object if the parse fails.
  std::memset(info, 0, sizeof *info);
  info->dict = LymObjGetNull();
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  info->dict = LymDocParseObj(doc, s);
  QS_DURING
    LymObj dict = info->dict;
    if (LymObjGetType(dict) != LymTypeDict) QSRaiseNoReturn(PDErrContentBadOperand);
    bool mask = false;
    LymObj im = Get(dict, QSAtom_ImageMask, QSAtom_IM);
    if (LymObjGetType(im) == LymTypeBoolean) mask = LymBooleanGetValue(im) != 0;
    info->width = IntOr(Get(dict, QSAtom_Width, QSAtom_W), 0);
    info->height = IntOr(Get(dict, QSAtom_Height, QSAtom_H), 0);
    // A mask is taken as 1 bit and 1 component whatever else the dictionary says.
    info->bpc = mask ? 1 : IntOr(Get(dict, QSAtom_BitsPerComponent, QSAtom_BPC), 1);
    info->components = mask ? 1 : ComponentsOf(Get(dict, QSAtom_ColorSpace, QSAtom_CS), resources, 0);
    uint64_t w = info->width > 0 ? (uint64_t)info->width : 0, h = info->height > 0 ? (uint64_t)info->height : 0;
    // A depth outside 1 to 16 counts as 1 for the length only; info->bpc keeps the value read.
    uint64_t bpc = info->bpc > 0 && info->bpc <= 16 ? (uint64_t)info->bpc : 1;
    // Rows are padded to whole bytes: 10 pixels of 1 component at 1 bit need (10 + 7) / 8 = 2
    // bytes, and 10 pixels of 3 components at 8 bits need 30.
    uint64_t rowBytes = (w * (uint64_t)info->components * bpc + 7) / 8;
    uint64_t length = rowBytes * h;
    info->length = length > 0x7FFFFFFF ? 0x7FFFFFFFu : (QSUns32)length;
    QSStreamGetc(s);  // the white-space byte after ID
    info->dataStart = Tell(s);
    QSStream top = FilterOpenChain(dict, LymObjGetNull(), 1, s);
    bool deliver = proc != nullptr;
    // Errors are caught here so that the filter chain is closed before they are raised again.
    QSErrorCode readErr = QSTry([&] {
      unsigned char piece[kPiece];
      while (info->got < info->length) {
        QSInt32 want = (QSInt32)(info->length - info->got < (QSUns32)kPiece ? info->length - info->got : kPiece);
        QSInt32 n = QSStreamRead(piece, 1, want, top);
        if (n <= 0) break;
        info->got += (QSUns32)n;
        // Once proc answers 0 it is not called again, but reading goes on: the stream must still
        // get past the samples to reach EI.
        if (deliver && !proc(piece, n, clientData)) deliver = false;
      }
    });
    if (top != s) QSTryIgnore([&] { QSStreamCloseChain(top, s); });
    if (readErr) QSRaiseNoReturn(readErr == LymErrStringEnd ? PDErrContentEndInImage : readErr);
    info->dataEnd = Tell(s);
    if (info->got < info->length && warnTo) PDContentMachineReportError(warnTo, PDErrContentShortImageData, nullptr);
    if (top != s) SkipBinaryLeftover(s);
    ExpectEI(s);
    QS_HANDLER
    if (warnTo) LymObjDestroyDeep(info->dict);
    QS_RERAISE();
  QS_END_HANDLER
}

namespace {
// Samples gathered so far. data is owned here until it is freed or handed to the machine; keep
// goes false once the size limit is passed.
struct Collected {
  unsigned char *data = nullptr;
  QSUns32 length = 0;
  bool keep = true;
};

QSBool QSCALL CollectData(const void *piece, QSInt32 length, void *clientData) {
  auto *c = static_cast<Collected *>(clientData);
  if (!c->keep) return 0;
  if ((uint64_t)c->length + (QSUns32)length > kLargestKept) {
    QSMemFree(c->data);
    *c = Collected{nullptr, 0, false};
    return 0;
  }
  // The result is stored in c only afterwards, so if the reallocation raises, c still holds the
  // old block for the caller's handler to free.
  auto *grown = static_cast<unsigned char *>(QSMemReallocChecked(c->data, c->length + (QSUns32)length));
  std::memcpy(grown + c->length, piece, (size_t)length);
  c->data = grown;
  c->length += (QSUns32)length;
  return 1;
}
}  // namespace

// BI: the image is read whole at parse time into an image record in the
// item stream; its samples go to the byte store or a block of their own.
void PDCheckInlineImage(PDContentMachine m) {
  if (!m->open) QSRaiseNoReturn(PDErrContentBadOperand);
  Collected c;
  PDInlineImageInfo info;
  QS_DURING
    // The expected size is known only after the dictionary: keep what
    // arrives up to the limit.
    PDInlineImageRead(m->open, m->doc, m->resources, CollectData, &c, &info, m);
    QS_HANDLER
    QSMemFree(c.data);
    QS_RERAISE();
  QS_END_HANDLER
  PDImageRecord rec;
  const char *key = nullptr;
  // The error is held back so that the dictionary is destroyed on success and failure alike.
  QSErrorCode err = QSTry([&] { PDImageReadAttributes(m, info.dict, m->resources, true, &rec, &key); });
  // The space may be shared with the resources: it leaves the dictionary
  // before the dictionary goes.
  for (QSAtom k : {QSAtom_CS, QSAtom_ColorSpace})
    QSTryIgnore([&] {
      if (LymDictHasKey(info.dict, k)) LymDictPutValue(info.dict, k, LymObjGetNull());
    });
  LymObjDestroyDeep(info.dict);
  if (err) {
    QSMemFree(c.data);
    PDContentMachineReportError(m, err, key);
    QSRaiseNoReturn(err);
  }
  QS_DURING
    if (c.keep && c.length < rec.length) {
      // Short data is filled out with zeros to the record's length: 100 bytes of an expected 120
      // gain 20 zeros.
      c.data = static_cast<unsigned char *>(QSMemReallocChecked(c.data, rec.length));
      std::memset(c.data + c.length, 0, rec.length - c.length);
      c.length = rec.length;
    }
    // An image whose samples were dropped or absent is still recorded, just without sample data.
    if (!c.keep || !c.data) {
      QSMemFree(c.data);
    } else if (rec.length <= kSmallData) {
      // Up to 8192 bytes go into the shared byte store, after which the collecting block is no
      // longer needed.
      rec.storeHandle = (QSInt32)QSByteStoreAppend(m->byteStore, c.data, (QSInt32)rec.length);
      QSMemFree(c.data);
    } else {
      // Larger samples keep their block, and ownedBlocks takes over its ownership.
      QSPtrListInsert(m->ownedBlocks, QSPtrListCount(m->ownedBlocks), c.data);
      rec.data = c.data;
    }
    // Cleared before recording, so that a raise below cannot make the handler free a block the
    // machine now owns.
    c.data = nullptr;
    ++m->imageCount;
    PDRecord16(m, PDOp_BI);
    // The operator is followed by the 16-bit offset of its image record in the item array.
    PDRecord16(m, QSByteArrayAppendAligned(PDItems(m), &rec, (QSUns16)sizeof rec));
    QS_HANDLER
    QSMemFree(c.data);
    QS_RERAISE();
  QS_END_HANDLER
}
