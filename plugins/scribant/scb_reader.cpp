// The page image reader: the one image of an image-only page (or its
// strips) as rows of 1-bit, 8-bit palette or 8-bit RGB samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <string>
#include <vector>

#include "pd_misc.h"
#include "pd_page.h"
#include "pde_colorspace.h"
#include "pde_content.h"
#include "pde_element.h"
#include "pde_image.h"
#include "pde_object.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_stream.h"
#include "scb_pages.h"
#include "scribant.h"

namespace {

// Grid levels 0..3 of C, M, Y and K (index 64 C + 16 M + 4 Y + K): the ink
// mixes at 0, 85, 170 and 255, each ink as a filter on white, black a
// darkening on top.
struct CmykTable {
  // Three planes that share one index, filled once by the constructor.
  unsigned char red[256], green[256], blue[256];
  CmykTable() {
    // The colour each ink takes away from white at full strength, and the
    // grey that black leaves at levels 0..3.
    static const double kCyan[3] = {255, 99, 23}, kMagenta[3] = {42, 255, 149}, kYellow[3] = {0, 14, 255};
    static const double kBlack[4] = {255, 203, 138, 0};
    for (int c = 0; c < 4; ++c)
      for (int m = 0; m < 4; ++m)
        for (int y = 0; y < 4; ++y)
          for (int k = 0; k < 4; ++k) {
            double rgb[3];
            for (int i = 0; i < 3; ++i) {
              double v = 255;
              // Each ink takes away light in proportion to its level. For C 1, M 1, index 80, red
              // is 255 * 2/3 = 170, then times 1 - 42/255/3, which rounds to 161.
              v *= 1 - kCyan[i] / 255 * c / 3;
              v *= 1 - kMagenta[i] / 255 * m / 3;
              v *= 1 - kYellow[i] / 255 * y / 3;
              v *= kBlack[k] / 255;
              rgb[i] = v;
            }
            const int at = 64 * c + 16 * m + 4 * y + k;
            red[at] = static_cast<unsigned char>(std::lround(rgb[0]));
            green[at] = static_cast<unsigned char>(std::lround(rgb[1]));
            blue[at] = static_cast<unsigned char>(std::lround(rgb[2]));
          }
    // The fixed points.
    struct Fixed {
      int c, m, y, k;
      unsigned char r, g, b;
    } const kFixed[] = {{1, 0, 0, 0, 196, 226, 248}, {0, 1, 0, 0, 242, 202, 215}, {0, 0, 1, 0, 255, 250, 201},
                        {3, 0, 0, 0, 0, 156, 232},   {0, 3, 0, 0, 213, 0, 106},   {0, 0, 3, 0, 255, 241, 0},
                        {1, 1, 1, 1, 151, 140, 133}, {2, 2, 2, 2, 67, 54, 50}};
    // These replace computed entries and so must come after the loops: C 1 alone, index 64, gets
    // red 196 where the formula gave 170.
    for (const Fixed &f : kFixed) {
      const int at = 64 * f.c + 16 * f.m + 4 * f.y + f.k;
      red[at] = f.r, green[at] = f.g, blue[at] = f.b;
    }
  }
};

// Built at the first call and shared from then on.
const CmykTable &Cmyk() {
  static const CmykTable table;
  return table;
}

}  // namespace

// Reads four bytes and writes three for each pixel, so out needs 3 * pixelCount bytes. Runs of
// equal pixels reuse the last result without a new lookup.
void CmykToRgb(unsigned char *out, const unsigned char *in, QSInt32 pixelCount) {
  const CmykTable &t = Cmyk();
  unsigned char last[4] = {}, lastOut[3] = {};
  bool have = false;
  for (QSInt32 i = 0; i < pixelCount; ++i, in += 4, out += 3) {
    if (!have || std::memcmp(in, last, 4) != 0) {
      // Each ink is cut down to a level: 0 to 84 is 0, 85 to 169 is 1, 170 to 254 is 2, and only
      // 255 is 3. The index therefore stays within 0 to 255.
      const int at = 64 * (in[0] / 85) + 16 * (in[1] / 85) + 4 * (in[2] / 85) + in[3] / 85;
      lastOut[0] = t.red[at], lastOut[1] = t.green[at], lastOut[2] = t.blue[at];
      std::memcpy(last, in, 4);
      have = true;
    }
    std::memcpy(out, lastOut, 3);
  }
}

// Everything one open reader keeps between OpenPDF and ClosePDF, reached through context->data.
// Open fills in the image's facts, BeginImage derives the layout and sizes the buffers, and
// ReadPDF moves the row counter. Free releases it.
struct PrivateData {
  PDEContent content = nullptr;
  QSFixedMatrix pageMatrix{}, imageMatrix{};
  QSFixedRect box{};  // the union of the images' boxes, bottom below top
  PDEImageAttrs attrs{};
  PDEColorSpace space = nullptr;
  QSInt32 comps = 1, bits = 8;
  bool indexed = false, decode = false;
  double dmin[4] = {}, dmax[4] = {};
  std::string family;
  QSInt32 hival = -1;
  std::vector<unsigned char> lookup;
  QSInt32 width = 0, height = 0;
  double hRes = 0, vRes = 0;
  // prepared means that the whole image is read into rows at opening, as is done for several
  // strips or rows in reverse order.
  bool hFlip = false, vFlip = false, prepared = false;
  // rowCounter runs from firstRow up to firstRow + height, so the two differ by the number of rows
  // already asked for.
  QSInt32 firstRow = 0, rowCounter = 0;
  // The src values describe the rows as stored, the out values the rows handed to the caller.
  QSInt32 srcSamples = 1, srcBits = 8, outSamples = 1, outBits = 8;
  QSInt32 srcRowBytes = 0, unpackedRowBytes = 0, outRowBytes = 0;
  // Counted in source bytes; ClosePDF compares the two to see whether the image was read in full.
  double bytesExpected = 0, bytesDelivered = 0;
  bool cmyk = false;
  QSStream stream = nullptr;
  std::vector<unsigned char> inlineData;
  size_t inlineAt = 0;
  std::vector<unsigned char> source, mirrored, unpacked, converted, rows;
  PDReadContext *context = nullptr;
};

namespace {

void Log(const char *text) { PLUGIN_LOG(text, 0); }

// A row number, held to the 32-bit range.
QSInt32 Row(double value) {
  // The negated test also catches NaN, which would be undefined to convert.
  if (!(value > -2e9)) return -2000000000;
  return value < 2e9 ? static_cast<QSInt32>(std::floor(value)) : 2000000000;
}

bool Same(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

const char *AtomText(QSAtom atom) {
  const char *text = QSTableCall(QSPlugInCore, QSCoreAtomGetStringSel, QSCoreAtomGetStringProc)(atom);
  return text ? text : "";
}

// DecodeSample: a sample of component k as a byte.
unsigned char Decode(const PrivateData &p, int k, double v) {
  const double lo = p.dmin[k], hi = p.dmax[k];
  // The plain range 0 to 1 keeps the byte, and a range that ends at 0, such as 1 to 0, inverts it:
  // 0 becomes 255.
  if (lo != 0 || hi == 1) return static_cast<unsigned char>(hi != 0 ? v : 255 - v);
  // Reached when lo is 0 and hi isn't 1. BeginImage sets hi to 16 for 4-bit samples, so the
  // divisor is 256 / 16 - 1 = 15; sample 15 becomes 255 and sample 7 becomes 119.
  double d = v * 255 / (256 / std::fabs(hi - lo) - 1);
  if (!(hi > lo)) d = -d;
  d += lo * 255;
  if (!std::isfinite(d)) d = 0;
  // Values past a byte wrap round instead of stopping at the end. Going through int matters, as a
  // negative double can't be converted straight to an unsigned type; -1 ends as 255.
  d = std::fmod(std::trunc(d), 256.0);
  return static_cast<unsigned char>(static_cast<int>(d) & 0xFF);
}

QSInt32 Sample(const unsigned char *row, int64_t index, QSInt32 bits) {
  switch (bits) {
    case 8: return row[index];
    // Of a 16-bit sample just the first byte, the high one, is used.
    case 16: return row[2 * index];
    default: {
      // Samples are packed from the high bits down: with 2 bits, sample 1 starts at bit 2 and is
      // shifted right by 8 - 2 - 2 = 4.
      const int64_t bit = index * bits;
      const int shift = 8 - bits - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1 << bits) - 1);
    }
  }
}

// The reverse of Sample for depths up to 8; the neighbours' bits in the same byte are kept.
void PutSample(unsigned char *row, int64_t index, QSInt32 bits, QSInt32 value) {
  if (bits == 8) {
    row[index] = static_cast<unsigned char>(value);
    return;
  }
  const int64_t bit = index * bits;
  const int shift = 8 - bits - static_cast<int>(bit % 8);
  const int mask = ((1 << bits) - 1) << shift;
  row[bit / 8] = static_cast<unsigned char>((row[bit / 8] & ~mask) | ((value << shift) & mask));
}

// The pixels of a source row in reverse order, spare bits kept at the end.
void Mirror(PrivateData &p, unsigned char *row) {
  // Rows of other depths are left as they are, since PutSample can't write them.
  if (p.srcBits != 1 && p.srcBits != 2 && p.srcBits != 4 && p.srcBits != 8) return;
  std::memset(p.mirrored.data(), 0, p.mirrored.size());
  // Pixels change places but the samples within a pixel keep their order: in a row of 3 RGB
  // pixels, the first moves to samples 6 to 8.
  for (QSInt32 x = 0; x < p.width; ++x)
    for (QSInt32 s = 0; s < p.srcSamples; ++s)
      PutSample(p.mirrored.data(), static_cast<int64_t>(p.width - 1 - x) * p.srcSamples + s, p.srcBits,
                Sample(row, static_cast<int64_t>(x) * p.srcSamples + s, p.srcBits));
  // The spare bits of the last byte.
  const int64_t used = static_cast<int64_t>(p.width) * p.srcSamples * p.srcBits;
  // Ten 1-bit pixels use 2 bits of the second byte, so spare is 6 and the mask 0x3F.
  if (used % 8) {
    const int spare = 8 - static_cast<int>(used % 8);
    const int mask = (1 << spare) - 1;
    p.mirrored[used / 8] = static_cast<unsigned char>((p.mirrored[used / 8] & ~mask) | (row[used / 8] & mask));
  }
  std::memcpy(row, p.mirrored.data(), static_cast<size_t>(p.srcRowBytes));
}

// One source row of the open strip into row; a short read raises.
void ReadSourceRow(PrivateData &p, unsigned char *row) {
  // An open stream is read from; without one the data comes from the inline buffer that OpenData
  // filled.
  if (p.stream) {
    const QSInt32 got = SCB_SUPPORT(StreamRead, QSStreamRead)(row, 1, p.srcRowBytes, p.stream);
    // StatusOf turns this error into kReadEnd, so short data ends the image instead of counting as
    // a failed read.
    if (got < p.srcRowBytes) QSPlugInRaise(PDErrContentShortImageData);
  } else {
    if (p.inlineData.size() - p.inlineAt < static_cast<size_t>(p.srcRowBytes))
      QSPlugInRaise(PDErrContentShortImageData);
    std::memcpy(row, p.inlineData.data() + p.inlineAt, static_cast<size_t>(p.srcRowBytes));
    p.inlineAt += static_cast<size_t>(p.srcRowBytes);
  }
  // Done here so that rows read ahead and rows read one by one are both mirrored.
  if (p.hFlip) Mirror(p, row);
}

// Opens one image's data, as a stream or as a copy in memory. A length of 0 or less leaves the
// buffer empty, and the first ReadSourceRow then raises. CloseData must run before the next image
// is opened.
void OpenData(PrivateData &p, PDEImage image, const PDEImageAttrs &attrs) {
  if (attrs.flags & kPDEImageIsLymObj) {
    p.stream = SCB_READ(PDEImageGetDataStm)(image, 0);
  } else {
    const QSInt32 length = SCB_READ(PDEImageGetDataLen)(image);
    p.inlineData.assign(static_cast<size_t>(length > 0 ? length : 0), 0);
    if (length > 0) SCB_READ(PDEImageGetData)(image, 0, p.inlineData.data());
    p.inlineAt = 0;
  }
}

void CloseData(PrivateData &p) {
  if (p.stream) {
    // The pointer is cleared before the close, so if the close raises, the CloseData call in Free
    // won't close the stream again.
    QSStream s = p.stream;
    p.stream = nullptr;
    SCB_SUPPORT(StreamClose, QSStreamClose)(s);
  }
  p.inlineData.clear();
  p.inlineAt = 0;
}

void PaletteEntry(PDReadContext &c, int i, unsigned char r, unsigned char g, unsigned char b) {
  if (i < 0 || i > 255) return;
  c.red[i] = r, c.green[i] = g, c.blue[i] = b;
}

// Works out the resolution, flips, palette, sample layout and buffers from what Open gathered. It
// returns false for an image it can't present, which Open turns into a raised error.
bool BeginImage(PrivateData &p) {
  Log("BeginImage");
  PDReadContext &c = *p.context;
  const double boxWidth = std::fabs((p.box.right - p.box.left) / 65536.0);
  const double boxHeight = std::fabs((p.box.top - p.box.bottom) / 65536.0);
  if (boxWidth == 0 || boxHeight == 0 || p.width <= 0 || p.height <= 0) return false;
  p.hRes = p.width * 72 / boxWidth;
  p.vRes = p.height * 72 / boxHeight;
  QSFixedMatrix placed{};
  SCB_SUPPORT(FixedMatrixConcat, QSFixedMatrixConcat)(&placed, &p.pageMatrix, &p.imageMatrix);
  p.hFlip = placed.a < 0;
  // A negative d turns the image upside down, so its last row has to come first and the whole
  // image must be read ahead.
  if (placed.d < 0) p.vFlip = p.prepared = true;
  // The bottom edge measured in image rows: 36 points at 200 rows per inch give 100. Prepare
  // subtracts it to place the strips.
  p.firstRow = static_cast<QSInt16>(Row(p.box.bottom / 65536.0 * p.vRes / 72));
  // The context's width and height are 16-bit, so larger values are refused before the casts.
  if (p.width > 0xFFFF || p.height > 0xFFFF) return false;
  c.width = static_cast<QSUns16>(p.width);
  c.height = static_cast<QSUns16>(p.height);
  c.hRes = static_cast<float>(p.hRes);
  c.vRes = static_cast<float>(p.vRes);
  std::memset(c.red, 0, sizeof c.red);
  std::memset(c.green, 0, sizeof c.green);
  std::memset(c.blue, 0, sizeof c.blue);
  // Without a decode array the range is 0 to 1. This has to come before the branches below, as
  // some of them raise dmax and the palettes depend on it.
  for (int k = 0; k < 4; ++k)
    if (!p.decode) p.dmin[k] = 0, p.dmax[k] = 1;
  const QSInt32 bits = p.bits;
  const bool deep = bits == 4 || bits == 8, shallow = bits == 1 || bits == 2;
  // Palette entries of an indexed image: the highest index, within the
  // 256-entry palette and the lookup bytes read.
  const QSInt32 entries = p.hival < 0 ? 0 : (p.hival > 255 ? 256 : p.hival + 1);
  auto lookupByte = [&](int i, int k, int n) -> unsigned char {
    // An entry takes n bytes, one for each component of the base space; bytes past the end of the
    // table read as 0.
    const size_t at = static_cast<size_t>(i) * n + k;
    return at < p.lookup.size() ? p.lookup[at] : 0;
  };
  if (Same(p.family, "devicergb")) {
    if (p.indexed && (deep || shallow)) {
      c.kind = 3, p.srcSamples = 1, p.srcBits = bits, p.outSamples = 1, p.outBits = 8;
      for (int i = 0; i < entries; ++i)
        PaletteEntry(c, i, Decode(p, 0, lookupByte(i, 0, 3)), Decode(p, 1, lookupByte(i, 1, 3)),
                     Decode(p, 2, lookupByte(i, 2, 3)));
    } else if (deep) {
      c.kind = 4, p.srcSamples = 3, p.srcBits = bits, p.outSamples = 3, p.outBits = 8;
      // Makes Decode spread samples over a full byte: 4 bits give 16, which scales 0 to 15 up to 0
      // to 255, and 8 bits give 1, which leaves the byte alone.
      for (int k = 0; k < 3; ++k) p.dmax[k] = 1 << (8 - bits);
    } else if (shallow) {
      c.kind = 3, p.srcSamples = 3, p.srcBits = bits, p.outSamples = 1, p.outBits = 8;
      // Three shallow samples become one palette index. With 2 bits, n is 4 and there are 64
      // entries, each level being a multiple of 85. DataProc must build the index in the same
      // order, red first.
      const int n = 1 << bits;
      for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
          for (int b = 0; b < n; ++b)
            PaletteEntry(c, r * n * n + g * n + b, static_cast<unsigned char>(r * 255 / (n - 1)),
                         static_cast<unsigned char>(g * 255 / (n - 1)), static_cast<unsigned char>(b * 255 / (n - 1)));
    } else {
      return false;
    }
  } else if (Same(p.family, "devicegray")) {
    if (bits == 1 && !p.indexed) {
      // Plain black and white stays at 1 bit and the palette tells which bit is which: a decode
      // range of 1 to 0 puts 255 in entry 0. WritePageImageDump reads that entry to decide whether
      // to invert.
      c.kind = 1, p.srcSamples = 1, p.srcBits = 1, p.outSamples = 1, p.outBits = 1;
      const unsigned char black = Decode(p, 0, 0), white = Decode(p, 0, 255);
      PaletteEntry(c, 0, black, black, black);
      PaletteEntry(c, 1, white, white, white);
    } else if (deep || shallow) {
      c.kind = 3, p.srcSamples = 1, p.srcBits = bits, p.outSamples = 1, p.outBits = 8;
      if (p.indexed) {
        for (int i = 0; i < entries; ++i) {
          const unsigned char v = Decode(p, 0, lookupByte(i, 0, 1));
          PaletteEntry(c, i, v, v, v);
        }
      } else {
        const int n = 1 << bits;
        for (int i = 0; i < n; ++i) {
          // The grey level is stretched to a byte before decoding: at 4 bits, level 5 becomes 5 *
          // 255 / 15 = 85.
          const unsigned char v = Decode(p, 0, i * 255.0 / (n - 1));
          PaletteEntry(c, i, v, v, v);
        }
      }
    } else {
      return false;
    }
  } else if (Same(p.family, "devicecmyk")) {
    if (p.indexed && (deep || shallow)) {
      c.kind = 3, p.srcSamples = 1, p.srcBits = bits, p.outSamples = 1, p.outBits = 8;
      // Stops at the indexes the sample depth can express, even if the palette is longer.
      const int n = std::min(1 << bits, entries);
      for (int i = 0; i < n; ++i) {
        unsigned char in[4], out[3];
        for (int k = 0; k < 4; ++k) in[k] = Decode(p, k, lookupByte(i, k, 4));
        CmykToRgb(out, in, 1);
        PaletteEntry(c, i, out[0], out[1], out[2]);
      }
    } else if (deep) {
      // Rows are first unpacked to four bytes a pixel and then converted to three by DataProc,
      // hence outSamples is 3 and cmyk is set.
      c.kind = 4, p.srcSamples = 4, p.srcBits = bits, p.outSamples = 3, p.outBits = 8;
      p.cmyk = true;
      for (int k = 0; k < 4; ++k) p.dmax[k] = 1 << (8 - bits);
    } else if (shallow) {
      c.kind = 3, p.srcSamples = 4, p.srcBits = bits, p.outSamples = 1, p.outBits = 8;
      const int n = 1 << bits;
      for (int i = 0; i < n * n * n * n; ++i) {
        // Splits the index into its four levels, cyan first: with n 4, index 27 is C 0, M 1, Y 2,
        // K 3.
        const int level[4] = {i / (n * n * n), i / (n * n) % n, i / n % n, i % n};
        unsigned char in[4], out[3];
        for (int k = 0; k < 4; ++k) in[k] = static_cast<unsigned char>(level[k] * 255 / (n - 1));
        CmykToRgb(out, in, 1);
        PaletteEntry(c, i, out[0], out[1], out[2]);
      }
    } else {
      return false;
    }
  } else {
    return false;
  }
  // 64-bit, so that the products below can't overflow before they are checked.
  const int64_t w = p.width;
  const int64_t srcRow = (w * p.srcBits * p.srcSamples + 7) / 8;
  // The row after widening but before CMYK conversion. For 100 CMYK pixels at 4 bits, the source
  // row is 200 bytes, the unpacked row 400 and the output row 300.
  const int64_t unpackedRow = (w * p.srcSamples * p.outBits + 7) / 8;
  const int64_t outRow = (w * p.outSamples * p.outBits + 7) / 8;
  if (srcRow > 0x7FFF || unpackedRow > 0x7FFF || outRow > 0x7FFF) return false;
  p.srcRowBytes = static_cast<QSInt32>(srcRow);
  p.unpackedRowBytes = static_cast<QSInt32>(unpackedRow);
  p.outRowBytes = static_cast<QSInt32>(outRow);
  p.bytesExpected = static_cast<double>(srcRow) * p.height;
  p.source.assign(static_cast<size_t>(srcRow), 0);
  p.mirrored.assign(static_cast<size_t>(srcRow), 0);
  p.unpacked.assign(static_cast<size_t>(unpackedRow > outRow ? unpackedRow : outRow), 0);
  p.converted.assign(static_cast<size_t>(w * 3), 0);
  // Zero-filled, so rows that no strip covers come out as zero bytes.
  if (p.prepared) p.rows.assign(static_cast<size_t>(srcRow) * static_cast<size_t>(p.height), 0);
  return true;
}

// myDataProc: a source row made an output row.
const unsigned char *DataProc(const unsigned char *source, QSInt32 length, PrivateData &p) {
  // Source bytes are counted, not output bytes, to match bytesExpected.
  p.bytesDelivered += length;
  const unsigned char *row = source;
  // A row that already has the output depth and no decode array is passed on without copying, and
  // so are 1-bit rows.
  if (p.outBits != 1 && (p.decode || p.srcBits != p.outBits)) {
    unsigned char *out = p.unpacked.data();
    const int n = 1 << p.srcBits;
    for (QSInt32 x = 0; x < p.width; ++x) {
      const int64_t first = static_cast<int64_t>(x) * p.srcSamples;
      if (p.outSamples == 1) {
        QSInt32 value;
        if (p.srcSamples == 1) {
          // An index, or a grey level whose palette entry is decoded.
          value = Sample(source, first, p.srcBits);
        } else {
          value = 0;
          // Builds the palette index in BeginImage's order: 2-bit samples 1, 2, 3 give (1 * 4 + 2)
          // * 4 + 3 = 27.
          for (QSInt32 s = 0; s < p.srcSamples; ++s) value = value * n + Sample(source, first + s, p.srcBits);
        }
        out[x] = static_cast<unsigned char>(value);
      } else {
        // Samples for direct colour are decoded here one by one, whereas palette values were
        // decoded once when the palette was made.
        for (QSInt32 s = 0; s < p.srcSamples; ++s)
          out[first + s] = Decode(p, static_cast<int>(s), Sample(source, first + s, p.srcBits));
      }
    }
    row = out;
  }
  if (p.cmyk) {
    CmykToRgb(p.converted.data(), row, p.width);
    row = p.converted.data();
  }
  return row;
}

// Reads all strips into rows, each placed by its position on the page, so their order in the
// content doesn't matter. Needs the resolution, firstRow and buffers from BeginImage.
void Prepare(PrivateData &p) {
  const QSInt32 count = SCB_READ(PDEContentGetNumElems)(p.content);
  for (QSInt32 i = 0; i < count; ++i) {
    PDEElement element = SCB_READ(PDEContentGetElem)(p.content, i);
    if (SCB_READ(PDEObjectGetType)(reinterpret_cast<PDEObject>(element)) != kPDEImage) continue;
    PDEImage image = reinterpret_cast<PDEImage>(element);
    PDEImageAttrs attrs{};
    QSFixedRect box{};
    SCB_READ(PDEImageGetAttrs)(image, &attrs, sizeof attrs);
    SCB_READ(PDEElementGetBBox)(element, &box);
    // Every strip is read with the first one's row size.
    if (attrs.width != p.width || attrs.bitsPerComponent != p.bits) QSPlugInRaise(QSErrGeneric);
    OpenData(p, image, attrs);
    const double top = std::max(box.top, box.bottom) / 65536.0;
    // Page positions grow upwards and rows downwards, so the strip's top edge is taken from the
    // height. In an image of 400 rows with firstRow 0, a strip whose top lies at 200 rows starts
    // at row 200.
    QSInt32 first = p.height - (Row(top * p.vRes / 72) - p.firstRow);
    if (first < 0) first = 0;
    QSInt32 end = first + attrs.height;
    if (end > p.height) end = p.height;
    for (QSInt32 r = 0; r < attrs.height; ++r) {
      ReadSourceRow(p, p.source.data());
      // An upside-down strip is filled from its last row back: with first 200 and end 400, source
      // row 0 goes to 399.
      const QSInt32 at = p.vFlip ? end - 1 - r : first + r;
      // A row that falls outside is still read, which keeps the source in step, but it isn't
      // stored.
      if (at >= first && at < end)
        std::memcpy(p.rows.data() + static_cast<size_t>(at) * p.srcRowBytes, p.source.data(),
                    static_cast<size_t>(p.srcRowBytes));
    }
    CloseData(p);
  }
}

// Gathers the facts from the first image, adds up the heights and boxes of all of them, and then
// readies the data. Errors are raised, and OpenPDF frees the state.
void Open(PrivateData &p) {
  PDPage page = p.context->page;
  QSFixedRect media{}, crop{};
  SCB_MODEL(PDPageGetMediaBox)(page, &media);
  SCB_MODEL(PDPageGetCropBox)(page, &crop);
  SCB_MODEL(PDPageGetDefaultMatrix)(page, &p.pageMatrix);
  const LymObj pageObject = SCB_MODEL(PDPageGetLymObj)(page);
  p.content = SCB_READ(PDEContentCreateFromLymObj)(&pageObject, nullptr);
  const QSInt32 count = SCB_READ(PDEContentGetNumElems)(p.content);
  QSInt32 images = 0;
  for (QSInt32 i = 0; i < count; ++i) {
    PDEElement element = SCB_READ(PDEContentGetElem)(p.content, i);
    if (SCB_READ(PDEObjectGetType)(reinterpret_cast<PDEObject>(element)) != kPDEImage) continue;
    PDEImage image = reinterpret_cast<PDEImage>(element);
    PDEImageAttrs attrs{};
    QSFixedRect box{};
    SCB_READ(PDEImageGetAttrs)(image, &attrs, sizeof attrs);
    SCB_READ(PDEElementGetBBox)(element, &box);
    // Put in order so that the union taken below is right for mirrored images too.
    if (box.bottom > box.top) std::swap(box.bottom, box.top);
    // Keeps the total height within 65535 and shuts out negative heights before they are added.
    if (attrs.height < 0 || attrs.height > 0xFFFF - p.height) QSPlugInRaise(QSErrGeneric);
    p.height += attrs.height;
    if (images == 0) {
      p.box = box;
      p.attrs = attrs;
      p.width = attrs.width;
      p.bits = attrs.bitsPerComponent;
      SCB_READ(PDEElementGetMatrix)(element, &p.imageMatrix);
      p.space = SCB_READ(PDEImageGetColorSpace)(image);
      p.comps = p.space ? SCB_READ(PDEColorSpaceGetNumComps)(p.space) : 1;
      p.indexed = (attrs.flags & kPDEImageIsIndexed) != 0;
      p.decode = (attrs.flags & kPDEImageHaveDecode) != 0;
      const std::string name = p.space ? AtomText(SCB_READ(PDEColorSpaceGetName)(p.space)) : "";
      if (p.indexed || Same(name, "indexed")) {
        p.indexed = true;
        p.family = AtomText(SCB_READ(PDEColorSpaceGetBase)(p.space));
        // An indexed space has one component of its own, but the decode ranges below are needed
        // for each component of the base space.
        if (Same(p.family, "devicergb")) p.comps = 3;
        if (Same(p.family, "devicecmyk")) p.comps = 4;
      } else {
        p.family = name;
      }
      if (p.decode)
        for (int k = 0; k < 4 && k < p.comps; ++k) {
          // The decode array holds a low and a high value in 16.16 fixed point for each component.
          p.dmin[k] = attrs.decode[2 * k] / 65536.0;
          p.dmax[k] = attrs.decode[2 * k + 1] / 65536.0;
        }
      if (p.indexed) {
        p.hival = SCB_READ(PDEColorSpaceGetHiVal)(p.space);
        const QSInt32 baseComps = SCB_READ(PDEColorSpaceGetBaseNumComps)(p.space);
        // Checked before the size is worked out: hival is the highest index, so 255 with 3
        // components makes 256 * 3 = 768 bytes.
        if (p.hival < 0 || p.hival > 0xFFFF || baseComps < 1 || baseComps > 4) QSPlugInRaise(QSErrGeneric);
        p.lookup.assign(static_cast<size_t>(p.hival + 1) * static_cast<size_t>(baseComps), 0);
        SCB_READ(PDEColorSpaceGetLookup)(p.space, p.lookup.data());
      }
    } else {
      p.box.left = std::min(p.box.left, box.left);
      p.box.right = std::max(p.box.right, box.right);
      p.box.bottom = std::min(p.box.bottom, box.bottom);
      p.box.top = std::max(p.box.top, box.top);
    }
    ++images;
  }
  // Set before BeginImage, which may turn it on for an upside-down image and allocates rows
  // according to it.
  p.prepared = images > 1;
  char line[64];
  std::snprintf(line, sizeof line, "OpenPDF (w:%d h:%d)", static_cast<int>(p.width), static_cast<int>(p.height));
  Log(line);
  if (images == 0 || !BeginImage(p)) QSPlugInRaise(QSErrGeneric);
  if (p.prepared) {
    Prepare(p);
  } else {
    // The one image is read row by row.
    for (QSInt32 i = 0; i < count; ++i) {
      PDEElement element = SCB_READ(PDEContentGetElem)(p.content, i);
      if (SCB_READ(PDEObjectGetType)(reinterpret_cast<PDEObject>(element)) != kPDEImage) continue;
      OpenData(p, reinterpret_cast<PDEImage>(element), p.attrs);
      break;
    }
  }
  p.rowCounter = p.firstRow;
}

// Each release has its own guard, so an error in one stops neither the other nor the delete.
void Free(PrivateData *p) {
  if (!p) return;
  QSPlugInTry([&] { CloseData(*p); });
  if (p->content) QSPlugInTry([&] { SCB_READ(PDERelease)(reinterpret_cast<PDEObject>(p->content)); });
  delete p;
}

QSInt32 StatusOf(QSErrorCode code) { return code == PDErrContentShortImageData ? kReadEnd : kReadFailed; }

}  // namespace

// The caller sets context->page; on success context->data holds the reader until ClosePDF. If Open
// raises, the state is freed here and data is null again, so there is nothing to close.
QSInt32 OpenPDF(PDReadContext *context) {
  Log("OpenPDF");
  if (!context || !gScribantRead) return kReadFailed;
  if (CheckImageOnlyPage(context->page, nullptr) != kPageQualifies) return kReadFailed;
  PrivateData *p = new (std::nothrow) PrivateData;
  if (!p) return kReadNoMemory;
  p->context = context;
  context->data = p;
  if (const QSErrorCode raised = QSPlugInTry([&] { Open(*p); })) {
    context->data = nullptr;
    Free(p);
    return StatusOf(raised);
  }
  return kReadOK;
}

// Writes one output row, so row must hold at least PDReadRowBytes bytes. Rows come from the top
// down, and kReadEnd follows the last.
QSInt32 ReadPDF(PDReadContext *context, unsigned char *row) {
  PrivateData *p = context ? context->data : nullptr;
  if (!p) {
    Log("ReadPDF PrivateData corrupt!");
    return kReadNoMemory;
  }
  if (p->rowCounter >= p->firstRow + p->height) {
    char line[64];
    std::snprintf(line, sizeof line, "ReadPDF end of image (%d, %d)", static_cast<int>(p->rowCounter),
                  static_cast<int>(p->height));
    Log(line);
    return kReadEnd;
  }
  const QSErrorCode raised = QSPlugInTry([&] {
    const unsigned char *source;
    if (p->prepared) {
      // These rows were mirrored and put in order by Prepare, so they just need converting.
      source = p->rows.data() + static_cast<size_t>(p->rowCounter - p->firstRow) * p->srcRowBytes;
    } else {
      ReadSourceRow(*p, p->source.data());
      source = p->source.data();
    }
    std::memcpy(row, DataProc(source, p->srcRowBytes, *p), static_cast<size_t>(p->outRowBytes));
  });
  // Moves on even after a failed read, so a caller that keeps asking still reaches the end.
  ++p->rowCounter;
  return raised ? StatusOf(raised) : kReadOK;
}

QSInt32 ClosePDF(PDReadContext *context) {
  PrivateData *p = context ? context->data : nullptr;
  if (!p) {
    Log("ClosePDF PrivateData corrupt!");
    return kReadNoMemory;
  }
  Log("ClosePDF");
  // Reports kReadEnd when fewer bytes were delivered than expected, whether the data ran short or
  // the caller stopped early. The reader is freed in either case.
  const QSInt32 status = p->bytesDelivered != p->bytesExpected ? kReadEnd : kReadOK;
  // Cleared so that a second close is reported as an error and doesn't free the state again.
  context->data = nullptr;
  Free(p);
  return status;
}

// Valid between OpenPDF and ClosePDF; without an open reader it gives 0.
QSInt32 PDReadRowBytes(const PDReadContext *context) {
  return context && context->data ? context->data->outRowBytes : 0;
}
