// Writes the seed corpora of the decoder fuzz targets into DIR/dct and
// DIR/fax, each file prefixed with the parameter bytes its target reads
// (see dct_fuzz.cpp and fax_fuzz.cpp), made with our own encoders over
// many parameter sets. Also writes DIR/img/*.ppm, *.pgm and *.pbm for the
// outside encoders that run.sh uses when they are installed.
//
// Usage: make_seeds DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qs_dct.h"
#include "qs_error.h"
#include "qs_fax.h"
#include "qs_stream.h"
#include "qs_stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes every byte and answers the full length, so the encoder above sees no short write.
// clientData is the vector, which must outlive the stream.
QSInt32 QSCALL AppendTo(const void *buffer, QSInt32 length, void *clientData) {
  auto *out = static_cast<Bytes *>(clientData);
  const auto *b = static_cast<const uint8_t *>(buffer);
  out->insert(out->end(), b, b + length);
  return length;
}

// Opening does not create folders, so the dct, fax and img folders must already exist under DIR.
// An existing file of the same name is replaced.
bool WriteFile(const std::string &path, const Bytes &prefix, const Bytes &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(prefix.data(), 1, prefix.size(), f);
  fwrite(data.data(), 1, data.size(), f);
  return fclose(f) == 0;
}

// Gradients, a disc and a checkered patch, components interleaved.
Bytes MakeImage(int w, int h, int comps) {
  // Widened before multiplying, so the product is not computed in int.
  Bytes px(static_cast<size_t>(w) * h * comps);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      // Positions are fractions of the image, so the disc scales with it: centre (0.6, 0.4),
      // radius about 0.245.
      const bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.06;
      const bool check = fx > 0.7 && fy > 0.7 && ((x / 4 + y / 4) & 1);
      for (int c = 0; c < comps; c++) {
        // Even components ramp down the image and odd ones across it, so the planes differ. The
        // wave adds up to 30 either way, giving 10 to 220. The disc and then the patch replace
        // this value.
        double v = 40 + 150 * (c % 2 ? fx : fy) + 30 * std::sin((fx + fy * (c + 1)) * 6);
        if (disc) v = 60 + 50 * c;
        if (check) v = 250 - 30 * c;
        px[(static_cast<size_t>(y) * w + x) * comps + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return px;
}

// Packed rows, 1 = black: a frame, a disc, stripes and some noise.
Bytes MakeBitmap(int w, int h, uint32_t seed) {
  // Rows start on byte boundaries: 37 columns take 5 bytes, and the last 3 bits stay zero.
  const int bpr = (w + 7) / 8;
  Bytes bits(static_cast<size_t>(bpr) * h, 0);
  // The added 1 gives seed 0 a nonzero state; from zero the shifts below would yield zero forever.
  // The same seed repeats the same bitmap.
  uint32_t r = seed * 2654435761u + 1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Advances for each pixel, black or white, so the noise does not depend on the shapes drawn.
      r ^= r << 13;
      r ^= r >> 17;
      r ^= r << 5;
      const int dx = x - w / 2, dy = y - h / 2;
      bool black = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      black = black || dx * dx + dy * dy < (w * w) / 16;
      black = black || (y % 8 < 2 && x % 13 < 6);
      // Inverts roughly one pixel in 53, inside the shapes as well as outside.
      black = black != (r % 53 == 0);
      // The leftmost pixel is the high bit: x = 10 sets 0x20 in the row's second byte.
      if (black) bits[static_cast<size_t>(y) * bpr + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  return bits;
}

// A raise ends the encoding quietly and the bytes gathered so far are returned, none if it came
// early. The vector sits outside the lambda so that it survives the raise.
Bytes EncodeDCT(const DCTParams &p, const Bytes &px) {
  Bytes out;
  QSTryIgnore([&] {
    QSStream s = DCTEncodeOpen(QSProcWriteStreamOpen(AppendTo, &out), &p);
    QSStreamWrite(px.data(), 1, static_cast<QSInt32>(px.size()), s);
    QSStreamClose(s);
  });
  return out;
}

Bytes EncodeFax(const CCITTParams &p, const Bytes &rows) {
  Bytes out;
  QSTryIgnore([&] {
    QSStream s = CCITTFaxEncodeOpenFromParams(QSProcWriteStreamOpen(AppendTo, &out), &p);
    // Without a stream the result stays empty, and main skips the case.
    if (!s) return;
    QSStreamWrite(rows.data(), 1, static_cast<QSInt32>(rows.size()), s);
    QSStreamClose(s);
  });
  return out;
}

void WritePnm(const std::string &path, const char *magic, int w, int h, const Bytes &data) {
  // A P4 header has no maximum-value line, while P5 and P6 need one. The header travels as the
  // prefix in front of the pixels.
  const std::string head =
      std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + (magic[1] == '4' ? "\n" : "\n255\n");
  WriteFile(path, Bytes(head.begin(), head.end()), data);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  int made = 0;

  // h0 and v0 set the sampling of the first component only. The selector steers the fuzz target,
  // not the encoder: 0x45 asks for ColorTransform 0, byte-at-a-time reading and 2-byte refills. It
  // may disagree with the encoding, as 0xA1 does, which decodes with transform 0 what was encoded
  // with 1.
  struct DctCase {
    int w, h, colors, h0, v0, transform;
    uint8_t selector;
  };
  const DctCase dct[] = {
      {16, 16, 1, 1, 1, -1, 0x00}, {37, 21, 3, 2, 2, -1, 0x20}, {40, 24, 3, 2, 1, 0, 0x45},
      {24, 40, 3, 1, 2, 1, 0x82},  {33, 17, 3, 1, 1, 1, 0xA1},  {20, 17, 4, 1, 1, 1, 0xC2},
      {24, 16, 4, 2, 2, 0, 0xE3},  {1, 1, 1, 1, 1, -1, 0x04},   {9, 70, 1, 1, 1, -1, 0x60},
  };
  for (const DctCase &c : dct) {
    DCTParams p;
    DCTParamsSetDefaults(&p);
    p.columns = static_cast<QSInt16>(c.w);
    p.rows = static_cast<QSInt16>(c.h);
    p.colors = static_cast<QSInt16>(c.colors);
    p.hSamples[0] = static_cast<QSInt16>(c.h0);
    p.vSamples[0] = static_cast<QSInt16>(c.v0);
    p.colorTransform = static_cast<QSInt16>(c.transform);
    DCTParamsResolveColorTransform(&p);
    const Bytes jpeg = EncodeDCT(p, MakeImage(c.w, c.h, c.colors));
    if (jpeg.empty()) continue;
    // The count doubles as the file number and carries on into the fax seeds. A failed write adds
    // 0, so its number is used again.
    made += WriteFile(dir + "/dct/enc" + std::to_string(made), {c.selector}, jpeg);
  }

  // Bits 0 to 3 of the flags set both the encoder and the target; bit 4 and the refill bits reach
  // the target alone.
  struct FaxCase {
    int k, columns, rows;
    uint8_t flags;  // as byte 1 of the fax target's input
  };
  const FaxCase fax[] = {
      {0, 64, 20, 0x04},    {0, 64, 20, 0x05},  {0, 61, 9, 0x27},     {-1, 64, 20, 0x04},
      {-1, 1728, 12, 0x44}, {-1, 37, 15, 0x6B}, {1, 64, 20, 0x05},    {2, 100, 16, 0x87},
      {4, 1728, 8, 0xA5},   {-1, 1, 5, 0x04},   {0, 1, 5, 0x00},      {-1, 300, 30, 0xC0},
      {3, 17, 23, 0xE1},    {0, 2560, 4, 0x04}, {-1, 65535, 2, 0x04}, {1, 8, 64, 0x13},
  };
  for (const FaxCase &c : fax) {
    CCITTParams p;
    CCITTParamsSetDefaults(&p);
    p.K = c.k;
    p.Columns = c.columns;
    p.Rows = c.rows;
    p.EndOfLine = (c.flags & 1) != 0;
    p.EncodedByteAlign = (c.flags & 2) != 0;
    p.EndOfBlock = (c.flags & 4) != 0;
    p.BlackIs1 = (c.flags & 8) != 0;
    // The running count is the seed, so cases of equal size still get different noise.
    const Bytes data = EncodeFax(p, MakeBitmap(c.columns, c.rows, static_cast<uint32_t>(made)));
    if (data.empty()) continue;
    // Columns as the target reads them: near the largest width, or 1 + n.
    const unsigned width = c.columns > 4096 ? 0xFF00u | static_cast<unsigned>(CCITT_MAX_COLUMNS - c.columns)
                                            : static_cast<unsigned>(c.columns - 1);
    // Must mirror how the fax target unpacks its first five bytes. 1728 columns are stored as
    // 1727, bytes 0x06 and 0xBF, and the target adds the 1 back. Masking the rows leaves bit 7
    // clear, which selects block reading.
    const Bytes prefix = {static_cast<uint8_t>(static_cast<int8_t>(c.k)), c.flags, static_cast<uint8_t>(width >> 8),
                          static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(c.rows & 0x7F)};
    made += WriteFile(dir + "/fax/enc" + std::to_string(made), prefix, data);
  }

  // Inputs for the outside encoders.
  WritePnm(dir + "/img/rgb.ppm", "P6", 96, 64, MakeImage(96, 64, 3));
  WritePnm(dir + "/img/odd.ppm", "P6", 45, 29, MakeImage(45, 29, 3));
  WritePnm(dir + "/img/gray.pgm", "P5", 40, 40, MakeImage(40, 40, 1));
  WritePnm(dir + "/img/page.pbm", "P4", 200, 40, MakeBitmap(200, 40, 7));
  // 27 columns leave 5 unused bits at the end of each row.
  WritePnm(dir + "/img/narrow.pbm", "P4", 27, 30, MakeBitmap(27, 30, 9));
  printf("%d seeds from our encoders\n", made);
  // Succeeds if at least one seed was written; the images are not counted.
  return made > 0 ? 0 : 1;
}
