// Helpers of the JPEG tests: drive the codec over memory, make test
// images, read and write netpbm files and run the outside JPEG tools.
#ifndef QS_JPEG_TEST_UTIL_H
#define QS_JPEG_TEST_UTIL_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jpeg_codec_priv.h"
#include "qs_error.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// Samples are interleaved without row padding. With width 40 and 4 components, at(1, 2, 3) reads
// index (2 x 40 + 1) x 4 + 3 = 327. The coordinates are not checked.
struct Image {
  int width = 0, height = 0, comps = 0;
  Bytes pixels;  // rows of width x comps bytes
  uint8_t at(int x, int y, int c) const { return pixels[((size_t)y * width + x) * comps + c]; }
};

// After an error the code is set and the rows delivered before it are still here.
struct DecodeResult {
  QSErrorCode code = 0;
  int rows = 0;  // rows delivered
  int rowBytes = 0;
  Image image;  // width from the frame, height = rows delivered
};

// Feeds the decoder by byte or by block from one shared position. It only points at the data,
// which must outlive the decode.
struct MemorySource {
  const Bytes *data;
  size_t pos = 0;
  size_t block = 0;  // bytes per read in block mode
  static int Get(void *ctx) {
    auto *s = static_cast<MemorySource *>(ctx);
    return s->pos < s->data->size() ? (*s->data)[s->pos++] : -1;
  }
  static QSInt32 Read(void *ctx, uint8_t *buffer, QSInt32 count) {
    auto *s = static_cast<MemorySource *>(ctx);
    // The smallest limit wins: block 100, a request for 512 and 30 bytes left give 30. At the end
    // this is 0, where Get answers -1.
    size_t n = std::min({s->block, (size_t)count, s->data->size() - s->pos});
    memcpy(buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return (QSInt32)n;
  }
};

// Decodes all rows; the codec's transform may be preset (as the filter
// does for ColorTransform 1).
// With a block size the source hands out blocks of that many bytes.
inline DecodeResult Decode(const Bytes &jpeg, int16_t presetTransform = DCTTransformNotGiven, size_t block = 0) {
  DecodeResult r;
  MemorySource src{&jpeg, 0, block};
  auto *codec = static_cast<DCTCodecState *>(calloc(1, sizeof(DCTCodecState)));
  // Read is offered only with a block size, since a block of 0 would deliver nothing.
  DCTDecoderInit(codec, DCTSource{MemorySource::Get, &src, block ? MemorySource::Read : nullptr});
  codec->extendedSyntax = true;
  // Set between the init and the first step, so it is in place when the headers are read.
  codec->colorTransform = presetTransform;
  r.code = QSTry([&] {
    // A result of 0 means that one row is ready in rowBuffer; it is copied before the next step.
    while (DCTDecodeStep(codec) == 0) {
      r.rowBytes = codec->rowBytes;
      r.image.width = codec->width;
      r.image.comps = codec->scanComponents;
      r.image.pixels.insert(r.image.pixels.end(), codec->rowBuffer, codec->rowBuffer + codec->rowBytes);
      r.rows++;
    }
  });
  // Uses the delivered count, so pixels and height agree even for a file cut short.
  r.image.height = r.rows;
  // Stands outside QSTry, so the codec is released after an error too.
  DCTCodecRelease(codec);
  free(codec);
  return r;
}

struct MemorySink {
  Bytes out;
  QSInt32 limit = -1;  // bytes accepted before it starts refusing
  static QSInt32 Write(void *ctx, const uint8_t *data, QSInt32 n) {
    auto *s = static_cast<MemorySink *>(ctx);
    QSInt32 take = n;
    // Takes just what fits: with a limit of 500 and 480 bytes held, a write of 64 accepts 20. The
    // short count tells the encoder of the refusal.
    if (s->limit >= 0 && (QSInt32)s->out.size() + n > s->limit) take = s->limit - (QSInt32)s->out.size();
    s->out.insert(s->out.end(), data, data + take);
    return take;
  }
};

inline DCTParams Params(int w, int h, int colors, QSFixed q = DCTDefaultQFactor) {
  DCTParams p;
  DCTParamsSetDefaults(&p);
  p.columns = (QSInt16)w;
  p.rows = (QSInt16)h;
  p.colors = (QSInt16)colors;
  p.qFactor = q;
  // Comes after colors is set. Tests that want another transform overwrite colorTransform in the
  // result.
  DCTParamsResolveColorTransform(&p);
  return p;
}

// Encodes the first `rows` rows (all when negative).
inline QSErrorCode Encode(const DCTParams &p, const Image &img, Bytes *out, int rows = -1) {
  MemorySink sink;
  auto *codec = static_cast<DCTCodecState *>(calloc(1, sizeof(DCTCodecState)));
  const QSErrorCode code = QSTry([&] {
    // The init runs inside QSTry, so refused parameters come back as a code like errors in the
    // rows.
    DCTEncoderInit(codec, &p, DCTSink{MemorySink::Write, &sink});
    const int n = rows < 0 ? img.height : rows;
    for (int y = 0; y < n; y++) DCTEncodeRow(codec, img.pixels.data() + (size_t)y * img.width * img.comps);
  });
  DCTCodecRelease(codec);
  free(codec);
  *out = std::move(sink.out);
  // The output is handed over on failure as well, holding what was written until then.
  return code;
}

// A smooth gradient with a disc, a bar and a checkered patch.
inline Image MakeImage(int w, int h, int comps, unsigned seed = 1) {
  Image img;
  img.width = w;
  img.height = h;
  img.comps = comps;
  img.pixels.resize((size_t)w * h * comps);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Positions run from 0 to 1; the divisor of 1 keeps an image one pixel wide or high from
      // dividing by zero.
      const double fx = (double)x / (w > 1 ? w - 1 : 1), fy = (double)y / (h > 1 ? h - 1 : 1);
      const double dx = fx - 0.6, dy = fy - 0.4;
      const bool disc = dx * dx + dy * dy < 0.06;
      const bool bar = fx > 0.1 && fx < 0.25;
      // Cells of 4 x 4 pixels, so sharp edges fall inside the 8 x 8 blocks.
      const bool check = fx > 0.7 && fy > 0.7 && (((x / 4) + (y / 4)) & 1);
      for (int c = 0; c < comps; c++) {
        // The seed only shifts the phase of the ripple. The shapes below replace this value, and a
        // later one covers an earlier one.
        double v = 40 + 150 * (c % 2 ? fx : fy) + 30 * std::sin((fx + fy * (c + 1)) * 6 + seed);
        if (disc) v = c == 0 ? 230 : 60 + 40 * c;
        if (bar) v = 20 + 50 * c;
        if (check) v = 250 - 30 * c;
        img.pixels[((size_t)y * w + x) * comps + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return img;
}

inline int MaxDiff(const Image &a, const Image &b) {
  // Larger than a sample difference can be (255), so a wrong shape fails whatever the tolerance.
  if (a.width != b.width || a.height != b.height || a.comps != b.comps) return 9999;
  int m = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) m = std::max(m, std::abs((int)a.pixels[i] - (int)b.pixels[i]));
  return m;
}

// Peak signal-to-noise ratio in decibels: a mean squared error of 65.025 gives 30. Both images
// must have the same shape, as the loop runs over the samples of a.
inline double Psnr(const Image &a, const Image &b) {
  double se = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) {
    const double d = (double)a.pixels[i] - b.pixels[i];
    se += d * d;
  }
  const double mse = se / (double)a.pixels.size();
  // Equal images would divide by zero, so they get a fixed high value.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// ---- files and outside tools ----

// One folder for the whole program, gone at its end.
inline std::filesystem::path TempDir() {
  static qstest::TempFolder dir("qs_jpeg");
  return dir.dir();
}

// True only for exit status 0; the tool's messages are dropped.
inline bool RunTool(const std::string &cmd) { return system((cmd + " 2>/dev/null").c_str()) == 0; }

// A file that cannot be opened gives an empty result, which ReadPnm then rejects.
inline Bytes ReadFile(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path &p, const Bytes &b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

// Meant for 1 or 3 components: the header is P6 for anything but 1.
inline void WritePnm(const std::filesystem::path &p, const Image &img) {
  std::string head =
      (img.comps == 1 ? "P5\n" : "P6\n") + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  Bytes b(head.begin(), head.end());
  b.insert(b.end(), img.pixels.begin(), img.pixels.end());
  WriteFile(p, b);
}

inline bool ReadPnm(const std::filesystem::path &p, Image *img) {
  Bytes b = ReadFile(p);
  size_t pos = 0;
  // Skips white space and comment lines, then collects up to the next white space without
  // consuming it.
  auto token = [&]() -> std::string {
    while (pos < b.size() && (isspace(b[pos]) || b[pos] == '#')) {
      if (b[pos] == '#')
        while (pos < b.size() && b[pos] != '\n') pos++;
      else
        pos++;
    }
    std::string t;
    while (pos < b.size() && !isspace(b[pos])) t += (char)b[pos++];
    return t;
  };
  const std::string magic = token();
  if (magic != "P5" && magic != "P6") return false;
  img->comps = magic == "P5" ? 1 : 3;
  img->width = atoi(token().c_str());
  img->height = atoi(token().c_str());
  // The maximum value is read past and not used; samples are taken as single bytes.
  token();
  // Exactly one separator byte is skipped, since the first sample may itself look like white
  // space.
  pos++;
  const size_t n = (size_t)img->width * img->height * img->comps;
  // Too little data is refused before the pixels are copied, though the size fields are already
  // set by then.
  if (b.size() < pos + n) return false;
  img->pixels.assign(b.begin() + (long)pos, b.begin() + (long)(pos + n));
  return true;
}

}  // namespace jpegtest

#endif
