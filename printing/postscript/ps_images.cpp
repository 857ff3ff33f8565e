// Images and inline images as inline-image dictionaries, and the hex rows
// of level-1 separation images.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filter_chain.h"
#include "image_priv.h"
#include "lym_write.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_filters.h"
#include "qs_format.h"

using namespace psw;

namespace {

// Without options the level is not taken to be 1.
bool Level1(const PSResContext *ctx) { return ctx->options && ctx->options->psLevel == 1; }

// The full key wins when both are present; the abbreviation is tried only if the full key gives
// null.
LymObj Entry(LymObj dict, QSAtom full, QSAtom abbrev) {
  LymObj v = Get(dict, full);
  if (LymObjGetType(v) == LymTypeNull && abbrev != QSAtomNull) v = Get(dict, abbrev);
  return v;
}

// Short keys count only in inline dictionaries; for an image stream this yields the null atom,
// which makes Entry skip the second lookup.
QSAtom Abbrev(bool inlineDict, QSAtom atom) { return inlineDict ? atom : (QSAtom)QSAtomNull; }

// Any other type, a fixed-point number included, gives the fallback. A missing width thus becomes
// 0 and is refused by the range check in PSImageInit.
QSInt32 IntOf(LymObj v, QSInt32 fallback) {
  return LymObjGetType(v) == LymTypeInteger ? LymIntegerGetValue(v) : fallback;
}

// The record PDImageApplyDecode reads.
PDImageRecord DecodeRecord(const PSImage *img) {
  // Cleared as a whole first, so fields not set here are zero.
  PDImageRecord r;
  std::memset(&r, 0, sizeof r);
  r.width = (QSInt16)img->width;
  r.height = (QSInt16)img->height;
  r.bpc = (QSInt16)img->bpc;
  r.hasDecode = img->hasDecode;
  std::memcpy(r.decode, img->decode, sizeof r.decode);
  r.lookup = img->lookup;
  r.rowBytes = (QSUns16)img->rowBytes;
  r.effective = (QSInt16)img->components;
  r.components = (QSInt16)img->components;
  return r;
}

// Hands the image's samples to fn in chunks of whole rows, exactly the
// declared size: a short read, or data that stop decoding part way (which
// the job is told of), is completed with zeros. The Decode mapping is
// applied first when asked.
template <typename Fn>
void ForEachChunk(const PSImage *img, bool apply, PSResContext *ctx, Fn &&fn) {
  // Fits in 32 bits because PSImageInit refuses images of more than 0x7FFFFFFF bytes.
  const QSUns32 total = img->rowBytes * (QSUns32)img->height;
  // Whole rows totalling more than 1024 bytes: 100-byte rows give 11 rows, or 1100 bytes, and
  // 3000-byte rows go one at a time. rowBytes must not be 0, which PSImageInit ensures.
  const QSUns32 chunk = img->rowBytes * (1024 / img->rowBytes + 1);
  const PDImageRecord rec = DecodeRecord(img);
  std::vector<unsigned char> buffer(chunk);
  QSStream data = nullptr;
  const QSErrorCode err = QSTry([&] {
    QSUns32 done = 0, inlineAt = 0;
    if (LymObjGetType(img->object) == LymTypeStream) {
      // Opened with the samples decoded, unlike CopyRaw. A failure to open leaves data null: the
      // job is warned and the image comes out as zeros, while a memory shortage is raised.
      const QSErrorCode openErr = QSTry([&] { data = LymStreamOpenData(img->object, 2); });
      if (openErr) {
        if (QSErrorIsNoMemory(openErr)) QSRaiseNoReturn(openErr);
        Warn(ctx->collector, openErr, "image data");
      }
    }
    while (done < total) {
      const QSUns32 want = std::min(chunk, total - done);
      QSUns32 got = 0;
      if (data) {
        const QSErrorCode readErr = QSTry([&] {
          // One read may return less than asked for, so reading goes on until the chunk is full or
          // the stream ends. got lives outside the guarded block, so bytes read before an error
          // are kept.
          while (got < want) {
            const QSInt32 n = QSStreamRead(buffer.data() + got, 1, (QSInt32)(want - got), data);
            if (n <= 0) break;
            got += (QSUns32)n;
          }
        });
        if (readErr) {
          if (QSErrorIsNoMemory(readErr)) QSRaiseNoReturn(readErr);
          Warn(ctx->collector, readErr, "image data");
          QSTryIgnore([&] { QSStreamClose(data); });
          data = nullptr;
          inlineAt = img->length;  // nothing more is read
        }
      } else if (img->data && inlineAt < img->length) {
        got = std::min(want, img->length - inlineAt);
        std::memcpy(buffer.data(), img->data + inlineAt, got);
        inlineAt += got;
      }
      // Completes the chunk before the Decode mapping, so the filler is mapped like any other
      // sample.
      std::memset(buffer.data() + got, 0, want - got);
      if (apply) PDImageApplyDecode(&rec, buffer.data(), want);
      fn(buffer.data(), want);
      done += want;
    }
  });
  // Closes the stream on both paths; an error raised by fn is passed on only afterwards.
  if (data) QSTryIgnore([&] { QSStreamClose(data); });
  QSRaiseIfError(err);
}

// Copies the stream's bytes, decrypted only: its filters travel with it.
void CopyRaw(LymObj stream, QSStream sink) {
  QSStream data = LymStreamOpenData(stream, 1);
  const QSErrorCode err = QSTry([&] {
    char buffer[4096];
    for (QSInt32 got; (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) QSStreamWriteBytes(sink, buffer, got);
  });
  QSTryIgnore([&] { QSStreamClose(data); });
  QSRaiseIfError(err);
}

// True when the Decode array changes nothing, so it need not be written or applied.
bool DecodeIsDefault(const PSImage *img) {
  if (!img->hasDecode) return true;
  const QSInt32 n = img->mask ? 1 : img->components;
  // Indexed samples map to table positions, so a 4-bit image has the default 0 to 15; other images
  // have 0 to 1. Both are 16.16 fixed-point values.
  const QSFixed top = img->lookup ? (QSFixed)(((1 << img->bpc) - 1) << 16) : 0x10000;
  for (QSInt32 k = 0; k < n && k < 4; ++k)
    if (img->decode[2 * k] != 0 || img->decode[2 * k + 1] != top) return false;
  return true;
}

// The form of the stored bytes as they would leave here: text already, binary, or not to be passed
// on as they are.
enum { kStateASCII = 0, kStateBinary = 1, kStateOther = 2 };

// Starts as kStateOther, so an image without filters is read and encoded afresh.
struct FilterPlan {
  int state = kStateOther;
  bool mustDecode = false;
};

// Called from the last filter to the first, so the state left at the end belongs to the outermost
// encoding: for [ASCII85Decode DCTDecode], DCT sets binary, then ASCII85 sets ASCII, and the data
// need no further armour.
void ExamineFilter(QSAtom f, bool single, bool level1, bool inProc, FilterPlan *p) {
  if (f == QSAtom_ASCIIHexDecode || f == QSAtom_AHx) {
    if (!single && level1)
      p->mustDecode = true;
    else
      p->state = kStateASCII;
  } else if (f == QSAtom_ASCII85Decode || f == QSAtom_A85) {
    if (level1)
      p->mustDecode = true;
    else
      p->state = kStateASCII;
  } else if (f == QSAtom_LZWDecode || f == QSAtom_LZW || f == QSAtom_DCTDecode || f == QSAtom_DCT ||
             f == QSAtom_CCITTFaxDecode || f == QSAtom_CCF) {
    if (level1 || inProc)
      p->mustDecode = true;
    else
      p->state = kStateBinary;
  } else if (f == QSAtom_RunLengthDecode || f == QSAtom_RL) {
    // Leaves the state as it was: run-length data alone stay kStateOther and are decoded, while an
    // ASCII filter around them still sets ASCII.
    if (level1) p->mustDecode = true;
  } else {
    // A filter not named above cannot travel with the data, so the samples are decoded here.
    p->mustDecode = true;
  }
}

// ---- Level-1 separation images ----

struct SampleReader {
  // One row of img; bits is the stored sample size, which for indexed images differs from the 8
  // bits written out.
  const PSImage *img;
  const unsigned char *row;
  QSInt32 bits;
};

// Samples are packed from the high bit down. With 4 bits, position 3 starts at bit 12, so the
// shift is 0 and the low half of byte 1 is taken. Sizes of 1, 2, 4 and 8 never straddle a byte.
QSInt32 RawSample(const unsigned char *row, QSInt32 bits, QSInt32 position) {
  const uint64_t bit = (uint64_t)position * (uint64_t)bits;
  const int shift = 8 - bits - (int)(bit % 8);
  return (row[bit / 8] >> shift) & ((1 << bits) - 1);
}

// c is the ink, 0 to 3, and i the pixel. Indexed pixels go through the table, so one stored index
// yields all four inks.
QSInt32 GetSample(const SampleReader &r, QSInt32 c, QSInt32 i) {
  if (r.img->lookup) {
    // An index past the table reads its last entry.
    QSInt32 index = RawSample(r.row, r.bits, i);
    if (index > r.img->hival) index = r.img->hival;
    return r.img->lookup[index * r.img->lookupComponents + c];
  }
  // The four inks are interleaved: ink 1 of pixel 2 is sample 9.
  return RawSample(r.row, r.bits, i * 4 + c);
}

// Gathers samples into bytes and writes each as two hex digits. The sample size must divide 8, so
// that count reaches exactly 8.
struct HexPacker {
  QSStream s;
  QSInt32 byte = 0, count = 0;
  void Put(QSInt32 value, QSInt32 bits) {
    byte = (byte << bits) | (value & ((1 << bits) - 1));
    count += bits;
    if (count >= 8) {
      static const char kHex[] = "0123456789ABCDEF";
      char out[2] = {kHex[(byte >> 4) & 15], kHex[byte & 15]};
      QSStreamWriteBytes(s, out, 2);
      byte = 0, count = 0;
    }
  }
  // Fills the last byte with zero samples: the 4-bit values A, B, C come out as ABC0. Each plate
  // row thus starts on a byte, as the string sizes in the header expect.
  void EndRow(QSInt32 bits) {
    while (count) Put(0, bits);
    QSStreamPrintf(s, "\n");
  }
};

// Gets whole rows only, as ForEachChunk delivers them. One-component images give one line a row;
// CMYK gives five: cyan, magenta, yellow, black and a gray made from them.
void WriteSeparationRows(const PSImage *img, QSAtom family, const unsigned char *bytes, QSUns32 count, QSStream s) {
  const QSUns32 rows = count / img->rowBytes;
  static const char kHex[] = "0123456789ABCDEF";
  for (QSUns32 y = 0; y < rows; ++y, bytes += img->rowBytes) {
    if (family == QSAtom_DeviceGray || family == QSAtom_CalGray || family == QSAtom_Separation) {
      // Tints count ink while the output counts light, so every bit is flipped: an 8-bit full
      // tint, FF, is written as 00.
      const bool invert = family == QSAtom_Separation;
      for (QSUns32 i = 0; i < img->rowBytes; ++i) {
        const unsigned v = invert ? 255u - bytes[i] : bytes[i];
        char out[2] = {kHex[v >> 4], kHex[v & 15]};
        QSStreamWriteBytes(s, out, 2);
      }
      QSStreamPrintf(s, "\n");
      continue;
    }
    // Indexed images write the 8-bit table values, whatever the size of the index.
    const QSInt32 o = img->lookup ? 8 : img->bpc;
    const QSInt32 top = (1 << o) - 1;
    SampleReader r{img, bytes, img->bpc};
    HexPacker p{s};
    for (QSInt32 c = 0; c < 4; ++c) {
      for (QSInt32 i = 0; i < img->width; ++i) p.Put(GetSample(r, c, i), o);
      p.EndRow(o);
    }
    for (QSInt32 i = 0; i < img->width; ++i) {
      const QSInt32 cy = GetSample(r, 0, i), ma = GetSample(r, 1, i), ye = GetSample(r, 2, i), k = GetSample(r, 3, i);
      // Black is added to each ink and capped, then the remainders are weighted 11 for yellow, 30
      // for cyan and 59 for magenta. In 8 bits no ink gives 255, full black 0, and full cyan alone
      // 179, as (70 * 255 + 99) / 100; the 99 rounds up.
      const QSInt32 gray = (11 * (top - std::min(k + ye, top)) + 30 * (top - std::min(k + cy, top)) +
                            59 * (top - std::min(k + ma, top)) + 99) /
                           100;
      p.Put(gray, o);
    }
    p.EndRow(o);
  }
}

// Answers false for spaces it has no form for, and does so before anything is written, because
// PSWriteImage then writes the ordinary form to the same stream.
bool WriteSeparationImage(const PSImage *img, PSResContext *ctx) {
  PDSpaceHold cs{AcquireSpace(img->space, ctx)};
  QSStream s = ctx->stream;
  QSAtom family = cs->family;
  const QSInt32 w = img->width, h = img->height;
  QSInt32 b = img->bpc;
  // Indexed plates carry 8-bit values from the table.
  if (family == QSAtom_Indexed) b = 8;
  // Bytes in one plate row, rounded up: 10 samples of 4 bits take 5. The PostScript strings are
  // made this long, so it must agree with what WriteSeparationRows puts on a line.
  const QSInt32 r = (b * w + 7) / 8;
  if (family == QSAtom_DeviceGray || family == QSAtom_CalGray) {
    // The line count is one for each row plus the line with the image operator itself.
    QSStreamPrintf(s,
                   "2 dict begin\n/graystr %d string def\n%d %d %d [%d 0 0 %d 0 %d]\n{currentfile graystr "
                   "readhexstring pop}\n%%%%BeginData: %d Hex Lines\nimage\n",
                   r, w, h, b, w, -h, h, h + 1);
  } else if (family == QSAtom_DeviceCMYK || family == QSAtom_CalCMYK ||
             (family == QSAtom_Indexed && img->lookup &&
              (img->family == QSAtom_DeviceCMYK || img->family == QSAtom_CalCMYK))) {
    // Five lines a row, four inks and the gray, plus the paintimage line.
    QSStreamPrintf(s,
                   "6 dict begin\n/cyanstr %d string def\n/magentastr %d string def\n/yellowstr %d string "
                   "def\n/blackstr %d string def\n/graystr %d string def\n%d %d %d [%d 0 0 %d 0 %d]\n%%%%BeginData: "
                   "%d Hex Lines\npaintimage\n",
                   r, r, r, r, r, w, h, b, w, -h, h, 5 * h + 1);
  } else if (family == QSAtom_Separation) {
    const LymObj arr = img->space;
    if (LymObjGetType(arr) != LymTypeArray || LymArrayGetLength(arr) < 4) QSRaiseNoReturn(PDErrContentSpaceUnusable);
    const QSAtom colorant = NameOf(LymArrayGetElem(arr, 1));
    if (colorant == QSAtomNull) QSRaiseNoReturn(PDErrContentSpaceUnusable);
    if (colorant == QSAtom_All) {
      QSStreamPrintf(s,
                     "1 dict begin\n/tempstr %d string def\n%d %d %d [%d 0 0 %d 0 %d]\n{currentfile tempstr "
                     "readhexstring pop}\n%%%%BeginData: %d Hex Lines\n{ /separationimage where pop begin "
                     "separationimage end } exec\n",
                     r, w, h, b, w, -h, h, h + 1);
    } else {
      PDSpaceHold alt{
          PDResCacheAcquire(QSAtom_ColorSpace, LymArrayGetElem(arr, 2), static_cast<PDContentMachine>(ctx->machine))};
      if (!alt) QSRaiseNoReturn(PDErrContentSpaceUnusable);
      // Only a colorant with a CMYK alternate can be handed to findcmykcustomcolor; others go back
      // to the ordinary form.
      if (alt->family != QSAtom_DeviceCMYK) return false;
      QSStreamPrintf(s,
                     "1 dict begin\n/tempstr %d string def\n%d %d %d [%d 0 0 %d 0 %d]\n{currentfile tempstr "
                     "readhexstring pop}\n",
                     r, w, h, b, w, -h, h);
      // Runs the tint function on 1, full ink, which leaves the four CMYK values on the stack; the
      // colorant's name follows as the last operand.
      PSWriteFunctionRef(LymArrayGetElem(arr, 3), QSAtom_TintTransform, ctx);
      QSStreamWriteCString(s, "1 exch exec ");
      const char *name = QSAtomGetString(colorant);
      QSStreamWritePSString(s, name, (QSInt32)std::strlen(name), 0);
      QSStreamPrintf(s,
                     "\nfindcmykcustomcolor\n%%%%BeginData: %d Hex Lines\n{ /customcolorimage where pop begin "
                     "customcolorimage end } exec\n",
                     h + 1);
    }
  } else {
    return false;
  }
  // Level-1 operators take no Decode array, so the mapping is applied to the samples before they
  // are split into plates.
  ForEachChunk(img, img->hasDecode, ctx,
               [&](const unsigned char *bytes, QSUns32 count) { WriteSeparationRows(img, family, bytes, count, s); });
  QSStreamPrintf(s, "%%%%EndData\nend\n");
  return true;
}

}  // namespace

// Fills the record and raises on anything the writers could not handle, so PSWriteImage and
// ForEachChunk rely on its limits. The record is reset first, so the data and length of an inline
// image have to be set after this call.
extern "C" void PSImageInit(PSImage *img, LymObj dict, LymObj resources, QSBool inlineDict, PSResContext *ctx) {
  *img = PSImage{};
  // A null object marks an inline image; the writers test for a stream here to tell the two kinds
  // apart.
  img->object = inlineDict ? LymObjGetNull() : dict;
  img->dict = dict;
  img->space = img->base = LymObjGetNull();
  img->width = IntOf(Entry(dict, QSAtom_Width, Abbrev(inlineDict, QSAtom_W)), 0);
  img->height = IntOf(Entry(dict, QSAtom_Height, Abbrev(inlineDict, QSAtom_H)), 0);
  img->bpc = IntOf(Entry(dict, QSAtom_BitsPerComponent, Abbrev(inlineDict, QSAtom_BPC)), 1);
  const LymObj maskObj = Entry(dict, QSAtom_ImageMask, Abbrev(inlineDict, QSAtom_IM));
  img->mask = LymObjGetType(maskObj) == LymTypeBoolean && LymBooleanGetValue(maskObj);
  const LymObj interp = Entry(dict, QSAtom_Interpolate, Abbrev(inlineDict, QSAtom_I));
  img->interpolate = LymObjGetType(interp) == LymTypeBoolean && LymBooleanGetValue(interp);
  img->intent = NameOf(Get(dict, QSAtom_Intent));
  if (img->width < 1 || img->width > PDImageMaxSide || img->height < 1 || img->height > PDImageMaxSide)
    QSRaiseNoReturn(PDErrContentBadImage);
  if (img->bpc != 1 && img->bpc != 2 && img->bpc != 4 && img->bpc != 8) QSRaiseNoReturn(PDErrContentBadImage);
  // A mask has one bit a sample; a missing entry has already become 1.
  if (img->mask && img->bpc != 1) QSRaiseNoReturn(PDErrContentBadImageMask);
  img->components = 1;
  img->family = QSAtom_DeviceGray;
  if (!img->mask) {
    LymObj space = Entry(dict, QSAtom_ColorSpace, Abbrev(inlineDict, QSAtom_CS));
    const QSAtom name = NameOf(space);
    // Device names stand for themselves, the short forms only in inline images. Another name is
    // looked up in the resources and stays as it is when nothing is found there.
    if (name != QSAtomNull && name != QSAtom_DeviceGray && name != QSAtom_DeviceRGB && name != QSAtom_DeviceCMYK &&
        !(inlineDict && (name == QSAtom_G || name == QSAtom_RGB || name == QSAtom_CMYK))) {
      const LymObj found = LymDictGetValue(Get(resources, QSAtom_ColorSpace), name);
      if (LymObjGetType(found) != LymTypeNull) space = found;
    }
    img->space = space;
    PDSpaceHold cs{AcquireSpace(space, ctx)};
    img->family = cs->family;
    img->components = cs->components;
    if (cs->family == QSAtom_Indexed) {
      // For an indexed image, family and lookupComponents describe the base space, whereas
      // components becomes 1, since each pixel stores a single index.
      PDSpaceHold base{
          PDResCacheAcquire(cs->header.kind, LymArrayGetElem(space, 1), static_cast<PDContentMachine>(ctx->machine))};
      if (!base || !cs->lookup) QSRaiseNoReturn(PDErrContentSpaceUnusable);
      img->family = base->family;
      img->base = LymArrayGetElem(space, 1);
      img->lookupComponents = base->components;
      img->hival = cs->hival;
      // The table is kept for the call: the record owns its copy.
      img->lookupCopy.assign(cs->lookup, cs->lookup + cs->lookupLength);
      img->lookup = img->lookupCopy.data();
      img->components = 1;
    } else {
      img->base = space;
    }
    // The Decode array holds eight values, a pair for each of at most four components.
    if (img->components < 1 || img->components > 4) QSRaiseNoReturn(PDErrContentSpaceUnusable);
  }
  const LymObj decode = Entry(dict, QSAtom_Decode, Abbrev(inlineDict, QSAtom_D));
  if (LymObjGetType(decode) == LymTypeArray) {
    const QSInt32 n = std::min<QSInt32>(LymArrayGetLength(decode), 8);
    for (QSInt32 i = 0; i < n; ++i) {
      const LymObj e = LymArrayGetElem(decode, i);
      if (LymObjGetType(e) == LymTypeInteger)
        img->decode[i] = (QSFixed)((int64_t)LymIntegerGetValue(e) * 0x10000);
      else if (LymObjGetType(e) == LymTypeFixed)
        img->decode[i] = LymFixedGetValue(e);
    }
    // An array too short for the components counts as absent, although the values read so far stay
    // in decode.
    img->hasDecode = n >= 2 * (img->mask ? 1 : img->components);
  }
  // Rounded up to a whole byte: 3 components, 10 pixels and 4 bits make 120 bits, or 15 bytes.
  // Computed in 64 bits so that large sides cannot wrap before the check.
  const uint64_t rowBytes = ((uint64_t)img->components * (uint64_t)img->width * (uint64_t)img->bpc + 7) / 8;
  if (rowBytes == 0 || rowBytes > PDImageMaxRowBytes || rowBytes * (uint64_t)img->height > 0x7FFFFFFF)
    QSRaiseNoReturn(PDErrContentBadImage);
  img->rowBytes = (QSUns32)rowBytes;
  // A filter no reader here knows raises now, before anything of the image
  // is written.
  const LymObj filter = LymObjGetType(img->object) == LymTypeStream ? Get(img->object, QSAtom_Filter) : LymObjGetNull();
  if (LymObjGetType(filter) == LymTypeName) FilterIndexOfAtom(LymNameGetAtom(filter));
  for (QSInt32 i = 0, n = LymObjGetType(filter) == LymTypeArray ? LymArrayGetLength(filter) : 0; i < n; ++i)
    FilterIndexOfAtom(NameOf(LymArrayGetElem(filter, i)));
}

// Writes the dictionary and then the data in one of three forms: strings inside a procedure, hex
// read from the file at level 1, or data behind filters. The dictionary's filter entries and the
// encoders opened later follow from the same choices and must change together.
extern "C" void PSWriteImage(PSImage *img, QSBool inProc, PSResContext *ctx) {
  QSStream s = ctx->stream;
  const bool level1 = Level1(ctx);
  const bool isXObject = LymObjGetType(img->object) == LymTypeStream;
  // Masks are left out, and an image that WriteSeparationImage declines falls through to the form
  // below.
  if (ctx->options && ctx->options->separations && !img->mask && WriteSeparationImage(img, ctx)) {
    if (isXObject) LymObjUnload(img->object);
    return;
  }
  QSStreamPrintf(s, "BI\n\t/Width %d\n\t/Height %d\n\t/BitsPerComponent %d\n", img->width, img->height, img->bpc);
  if (img->mask) {
    img->lookup = nullptr;
    QSStreamPrintf(s, "\t/ImageMask true\n");
  } else {
    QSStreamWriteCString(s, "\t/ColorSpace ");
    PSWriteResourceRef(img->space, QSAtom_ColorSpace, ctx);
    QSStreamPrintf(s, "\n");
  }
  bool apply = false;
  // A Lab image gets an explicit Decode even if it has none of its own; an indexed one does not,
  // since its samples are table positions.
  const bool lab = img->family == QSAtom_Lab && !img->lookup;
  if (!DecodeIsDefault(img) || lab) {
    // At level 1 only a mask gets a Decode entry; for other images the mapping is applied to the
    // samples instead.
    if (!level1 || img->mask) {
      QSStreamWriteCString(s, "\t/Decode [");
      if (img->hasDecode) {
        const QSInt32 n = 2 * (img->mask ? 1 : img->components);
        for (QSInt32 i = 0; i < n; ++i) QSStreamWriteFixedSpace(s, img->decode[i]);
      } else {
        PDResCacheEntry *e = nullptr;
        QSTryIgnoreButNoMemory(
            [&] { e = PDResCacheAcquire(QSAtom_ColorSpace, img->base, static_cast<PDContentMachine>(ctx->machine)); });
        PDSpaceHold base{e};
        // L runs from 0 to 100; the bounds for a and b come from the space.
        if (base) QSStreamPrintf(s, "0 100 %f %f %f %f", base->cal[6], base->cal[7], base->cal[8], base->cal[9]);
      }
      QSStreamPrintf(s, "]\n");
    } else {
      apply = true;
    }
  }
  if (img->interpolate) QSStreamPrintf(s, "\t/Interpolate true\n");
  if (img->intent != QSAtomNull && img->intent != QSAtom_Empty) {
    QSStreamWriteCString(s, "\t/Intent ");
    QSStreamWritePSName(s, img->intent, 0, 0);
    QSStreamPrintf(s, "\n");
  }
  // Which filters can travel with the data.
  FilterPlan plan;
  const LymObj filter = isXObject ? Get(img->object, QSAtom_Filter) : LymObjGetNull();
  std::vector<QSAtom> own;
  if (LymObjGetType(filter) == LymTypeName) {
    own.push_back(LymNameGetAtom(filter));
    ExamineFilter(own[0], true, level1, inProc, &plan);
  } else if (LymObjGetType(filter) == LymTypeArray) {
    const QSInt32 n = LymArrayGetLength(filter);
    for (QSInt32 i = 0; i < n; ++i) own.push_back(NameOf(LymArrayGetElem(filter, i)));
    // Runs backwards so that the first filter in the array, the outermost, decides the state, and
    // stops as soon as one filter forces decoding.
    for (QSInt32 i = n - 1; i >= 0 && !plan.mustDecode; --i) ExamineFilter(own[i], n == 1, level1, inProc, &plan);
  }
  if (plan.mustDecode) plan.state = kStateOther;
  // True when samples are produced here rather than the stored bytes copied. The image's own
  // filters must not be listed in that case, as they no longer apply.
  const bool decodeHere = inProc || level1 || !isXObject || plan.state == kStateOther;
  const bool binaryOK = ctx->options && ctx->options->binaryOK;
  const bool noLZW = ctx->options && ctx->options->noLZW;
  bool a85 = false, lzw = false;
  std::vector<std::pair<QSAtom, const char *>> added;
  if (!inProc && !level1) {
    // Bytes that already carry a binary filter need only ASCII85 on a channel that cannot take
    // binary; decoded samples are also compressed unless LZW is ruled out.
    if (plan.state == kStateBinary && !binaryOK) a85 = true;
    if (plan.state == kStateOther) {
      a85 = !binaryOK;
      lzw = !noLZW;
    }
    // ASCII85 comes first in the list because the reader removes it first. Each added filter
    // brings a placeholder that keeps its position in DecodeParms.
    if (a85) added.push_back({QSAtom_ASCII85Decode, "null "});
    if (lzw) added.push_back({QSAtom_LZWDecode, "nulldict "});
    const bool listOwn = isXObject && !decodeHere;
    const size_t total = added.size() + (listOwn ? own.size() : 0);
    const LymObj parms = listOwn ? Get(img->object, QSAtom_DecodeParms) : LymObjGetNull();
    if (listOwn && LymObjGetType(parms) != LymTypeNull) {
      // Parameters pair with filters by position: a lone DCTDecode with ASCII85 added gives the
      // filters [ASCII85Decode DCTDecode] and the parameters [null, its own].
      QSStreamPrintf(s, "\t/%a ", (int)QSAtom_DecodeParms);
      if (total > 1) QSStreamWriteCString(s, "[");
      for (const auto &a : added) QSStreamWriteCString(s, a.second);
      if (LymObjGetType(filter) == LymTypeName) {
        LymObjWrite(parms, s, 1, 0);
      } else if (LymObjGetType(parms) == LymTypeArray) {
        for (QSInt32 i = 0, n = LymArrayGetLength(parms); i < n; ++i) {
          LymObjWrite(LymArrayGetElem(parms, i), s, 1, 0);
          QSStreamWriteCString(s, " ");
        }
      }
      if (total > 1) QSStreamWriteCString(s, "]");
      QSStreamPrintf(s, "\n");
    }
    if (total > 0) {
      QSStreamPrintf(s, "\t/%a ", (int)QSAtom_Filter);
      if (total > 1) QSStreamWriteCString(s, "[");
      for (const auto &a : added) QSStreamPrintf(s, "/%a ", (int)a.first);
      if (listOwn)
        for (QSAtom f : own) QSStreamPrintf(s, "/%a ", (int)f);
      if (total > 1) QSStreamWriteCString(s, "]");
      QSStreamPrintf(s, "\n");
    }
    const LymObj file = isXObject ? Get(img->object, QSAtom_F) : LymObjGetNull();
    // With no filter to list, the interpreter can read the named file directly; the image data are
    // not written at all, and EI follows ID at once.
    if (ctx->options && ctx->options->externalData && total == 0 && LymObjGetType(file) == LymTypeString) {
      QSInt32 count = 0;
      const unsigned char *path = LymStringGetBytes(file, &count);
      QSStreamWriteCString(s, "\t/DataSource ");
      QSStreamWritePSString(s, path, count, 0);
      QSStreamWriteCString(s, " (r) file\nID EI ");
      if (isXObject) LymObjUnload(img->object);
      return;
    }
  }
  if (inProc) {
    // The data become an array of string literals inside the procedure, since a procedure run
    // again later cannot read them from the current file.
    QSStreamPrintf(s, "\t/DataSource {{");
    QSInt32 strings = 0;
    ForEachChunk(img, apply, ctx, [&](const unsigned char *bytes, QSUns32 count) {
      QSStreamFlush(s);
      // The opening mark is written here, the closing one by the encoder when it is closed, so
      // every chunk is a complete string.
      QSStreamWriteCString(s, level1 ? "<" : "<~");
      QSStream enc = level1 ? FilterASCIIHexEncodeOpen(s) : FilterASCII85EncodeOpen(s);
      const QSErrorCode err = QSTry([&] { QSStreamWriteBytes(enc, bytes, (QSInt32)count); });
      QSStreamCloseChain(enc, s);
      QSRaiseIfError(err);
      ++strings;
    });
    // A single string is fetched directly. Several are taken in turn through _i, which wraps: with
    // 3 strings it runs 0, 1, 2 and back to 0, ready for the next painting.
    if (strings < 2)
      QSStreamPrintf(s, "} 0 get}");
    else
      QSStreamPrintf(s, "} _i get /_i _i 1 add %d mod def}\n\t/_i 0", strings);
    QSStreamPrintf(s, "\nID EI ");
  } else if (level1) {
    // readhexstring fills one row's buffer at each call, which matches the hex written below.
    QSStreamPrintf(s, "\t/CIBuffer %d string\n\t/DataSource { currentfile CIBuffer readhexstring pop } bind\nID\n",
                   (QSInt32)img->rowBytes);
    QSStreamFlush(s);
    // No end mark is wanted: the reader stops by count, and a mark would be left in the file for
    // the interpreter to meet.
    QSStream enc = FilterHexEncodeOpenNoEOD(s);
    const QSErrorCode err = QSTry([&] {
      ForEachChunk(img, apply, ctx,
                   [&](const unsigned char *bytes, QSUns32 count) { QSStreamWriteBytes(enc, bytes, (QSInt32)count); });
    });
    QSStreamCloseChain(enc, s);
    QSRaiseIfError(err);
    QSStreamPrintf(s, "\nEI ");
  } else {
    QSStreamPrintf(s, "ID\n");
    QSStreamFlush(s);
    QSStream top = s;
    const QSErrorCode err = QSTry([&] {
      // Opened in the order of the Filter list, so bytes written to top pass through LZW first and
      // ASCII85 last. top moves only after an open succeeds, so a failure in between still closes
      // what is open.
      if (a85) top = FilterASCII85EncodeOpen(top);
      if (lzw) top = FilterLZWEncodeOpen(top, nullptr);
      if (decodeHere) {
        ForEachChunk(img, apply, ctx, [&](const unsigned char *bytes, QSUns32 count) {
          QSStreamWriteBytes(top, bytes, (QSInt32)count);
        });
      } else {
        // The stored bytes go out unchanged because their own filters were listed above; only the
        // added armour is put around them.
        CopyRaw(img->object, top);
      }
    });
    // Closing comes before the error is raised again and before EI, because the encoders write
    // their last bytes as they close.
    if (top != s) QSStreamCloseChain(top, s);
    QSRaiseIfError(err);
    QSStreamPrintf(s, "\nEI ");
  }
  // The stream object was only needed for writing; inline images have none to unload.
  if (isXObject) LymObjUnload(img->object);
}
