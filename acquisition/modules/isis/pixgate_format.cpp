// The page format of an ISIS driver turned into the block's rows: the
// layout of output and driver rows, the stitch buffer that gathers the
// driver's 8192-byte steps into whole rows, and the repacking of samples
// and planes. All sizes are worked out in 64 bits and bounded before any
// buffer is made, so that a driver's sizes cannot overflow them.
#include <cstdlib>
#include <cstring>

#include "pixgate_priv.h"

namespace {

// The prefix must be in lower case, as capitals are folded in the name alone. A name shorter than
// the prefix fails at its closing zero, so nothing past it is read.
bool HasPrefix(const char *name, const char *prefix) {
  for (; *prefix; ++prefix, ++name) {
    char c = *name;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

// `bits` bits of a row at bit position `at`, most significant first.
QSUns32 Take(const unsigned char *row, uint64_t at, QSUns32 bits) {
  QSUns32 v = 0;
  // The byte is at >> 3 and the shift within it 7 - (at & 7): for position 10 and 2 bits, shifts 5
  // and 4 of byte 1.
  for (QSUns32 i = 0; i < bits; ++i, ++at) v = (v << 1) | ((row[at >> 3] >> (7 - (at & 7))) & 1u);
  return v;
}

// Bits are set here but never cleared, so the target must already hold zeros; PixgateStitch clears
// the band for this reason.
void Put(unsigned char *row, uint64_t at, QSUns32 bits, QSUns32 value) {
  for (QSUns32 i = 0; i < bits; ++i, ++at)
    if ((value >> (bits - 1 - i)) & 1u) row[at >> 3] = static_cast<unsigned char>(row[at >> 3] | (0x80u >> (at & 7)));
}

}  // namespace

// Works out the context's sizes or returns a failing status. It must run before Describe, which
// reads these fields and may turn invert on after it was cleared here.
QSUns16 PixgateLayout(PixgateContext &c, const PixgateReported &r) {
  if (r.width == 0 || r.height == 0 || r.width > PixgateMaxSide || r.height > PixgateMaxSide)
    return TovikStatusDeviceFailure;
  c.width = r.width;
  c.height = r.height;
  c.bits = r.bits;
  c.samples = r.samples;
  c.planar = r.samples == 1 ? 1 : r.planar;
  c.photometric = r.photometric;
  c.invert = false;
  c.repack = false;
  c.padBits = 0;
  if (r.bits == 0 || r.bits > 32) return TovikStatusBadFormat;
  // Rows round up to whole bytes: 100 pixels of 3 samples at 1 bit are 300 bits, so 38 bytes in an
  // output row and 13 in a plane row.
  uint64_t out = (static_cast<uint64_t>(r.samples) * r.width * r.bits + 7) / 8;
  uint64_t plane = (static_cast<uint64_t>(r.bits) * r.width + 7) / 8;
  uint64_t driver = out;
  c.driverBits = r.bits;
  if (r.samples == 1) {
    if (r.bits != 1 && r.bits != 4 && r.bits != 8) return TovikStatusBadFormat;
  } else if (r.samples == 3 && r.bits != 8) {
    if (HasPrefix(c.driverName, "epson")) {
      if (r.bits != 1 && r.bits != 2 && r.bits != 4) return TovikStatusBadFormat;
    } else if (HasPrefix(c.driverName, "scanjet")) {
      if (r.bits != 1) return TovikStatusBadFormat;
      // One padding bit precedes the three sample bits, so a pixel takes 4 bits: 100 pixels make a
      // 50-byte driver row but a 38-byte output row.
      c.padBits = 1;
      c.invert = true;
      driver = (static_cast<uint64_t>(r.width) * 4 + 7) / 8;
    } else if (HasPrefix(c.driverName, "mktk")) {
      if (r.bits != 1) return TovikStatusBadFormat;
      c.invert = true;
    } else if (HasPrefix(c.driverName, "canon")) {
      if (r.bits != 4) return TovikStatusBadFormat;
      // Each 4-bit sample arrives in a byte of its own, 24 bits a pixel; PixgateStitch keeps the
      // upper four bits of each.
      c.driverBits = 8;
      c.invert = true;
      driver = (static_cast<uint64_t>(r.width) * 24 + 7) / 8;
    } else {
      return TovikStatusBadFormat;
    }
  } else if (r.samples != 3) {
    return TovikStatusBadFormat;
  }
  c.driverPixelBits = c.padBits + r.samples * c.driverBits;
  c.repack = c.driverBits != r.bits || c.padBits != 0;
  if (driver == 0 || driver > PixgateMaxBand) return TovikStatusNoMemory;
  c.outRowBytes = static_cast<QSUns32>(out);
  c.planeRowBytes = static_cast<QSUns32>(plane);
  c.driverRowBytes = static_cast<QSUns32>(driver);
  // The largest whole number of driver rows within PixgateMaxBand. The test above rules out a
  // division by zero and makes the quotient at least 1.
  c.bufferSize = c.driverRowBytes * (PixgateMaxBand / c.driverRowBytes);
  if (c.bufferSize == 0 || c.bufferSize > PixgateMaxBand || c.outRowBytes > c.bufferSize) return TovikStatusNoMemory;
  uint64_t stitch = 0, threshold = 0;
  c.planarMode = false;
  if (r.samples == 3 && c.planar == 2) {
    // Red and green arrive as whole planes before blue, so no row can be made until both planes
    // and one blue row are held. Height 100 with 13-byte plane rows gives 201 * 13 = 2613 bytes.
    threshold = (2 * static_cast<uint64_t>(r.height) + 1) * plane;
    c.planarMode = true;
  } else if (r.samples == 3 && c.planar == 5000) {
    // Here a red, a green and a blue row follow one another, so three plane rows are enough for
    // one output row.
    threshold = 3 * plane;
    c.planarMode = true;
  } else if (c.planar != 1) {
    return TovikStatusBadFormat;
  }
  // Leaves room for one full transfer on top of what is needed to make a row, since Continue hands
  // out ready rows before it pulls again.
  stitch = c.planarMode ? threshold + PixgateTransferSize : driver + PixgateTransferSize;
  uint64_t expected = c.planarMode ? 3 * plane * r.height : driver * r.height;
  // The stitch buffer comes from a 32-bit allocator.
  if (stitch > 0x7fffffffu) return TovikStatusNoMemory;
  c.stitchSize = static_cast<QSUns32>(stitch);
  c.threshold = static_cast<QSUns32>(threshold);
  c.expected = expected;
  return TovikStatusSuccess;
}

void PixgateAppend(PixgateContext &c, const unsigned char *bytes, QSUns32 length) {
  if (!c.stitch || c.stitchHeld >= c.stitchSize) return;
  QSUns32 room = c.stitchSize - c.stitchHeld;
  if (length > room) length = room;
  unsigned char *to = c.stitch + c.stitchHeld;
  // Samples are flipped on the way in, so the stitch buffer already has the output polarity and
  // the repacking need not know about invert.
  if (c.invert)
    for (QSUns32 i = 0; i < length; ++i) to[i] = static_cast<unsigned char>(~bytes[i]);
  else
    std::memcpy(to, bytes, length);
  c.stitchHeld += length;
}

namespace {

// The rows that the stitch buffer can make into the next band.
QSUns32 ReadyRows(const PixgateContext &c) {
  if (!c.stitch || !c.band || c.stitchHeld < c.threshold || c.rowsDelivered >= c.height) return 0;
  uint64_t wholePlanes = 2 * static_cast<uint64_t>(c.planeRowBytes) * c.height;
  QSUns32 rows;
  if (!c.planarMode) {
    rows = (c.stitchHeld < c.bufferSize ? c.stitchHeld : c.bufferSize) / c.driverRowBytes;
  } else if (c.planar == 2) {
    // This cannot go below zero: the threshold test above has made sure that both whole planes and
    // at least one blue row are held.
    uint64_t blue = c.stitchHeld - wholePlanes;
    rows = static_cast<QSUns32>((blue < c.bufferSize ? blue : c.bufferSize) / c.planeRowBytes);
  } else {
    rows = (c.bufferSize < c.stitchHeld ? c.bufferSize : c.stitchHeld) / (3 * c.planeRowBytes);
  }
  // Never more rows than the band buffer or the page holds.
  if (rows > c.bufferSize / c.outRowBytes) rows = c.bufferSize / c.outRowBytes;
  // Surplus bytes after the last row must not become rows, or the band would run past the page
  // height.
  if (rows > c.height - c.rowsDelivered) rows = c.height - c.rowsDelivered;
  return rows;
}

}  // namespace

QSUns32 PixgateStitch(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  c.bandRows = 0;
  QSUns32 rows = ReadyRows(c);
  if (rows == 0) return 0;
  uint64_t wholePlanes = 2 * static_cast<uint64_t>(c.planeRowBytes) * c.height;
  std::memset(c.band, 0, static_cast<size_t>(rows) * c.outRowBytes);
  size_t consumed = 0;
  for (QSUns32 i = 0; i < rows; ++i) {
    unsigned char *out = c.band + static_cast<size_t>(i) * c.outRowBytes;
    if (!c.planarMode) {
      const unsigned char *in = c.stitch + static_cast<size_t>(i) * c.driverRowBytes;
      if (!c.repack) {
        std::memcpy(out, in, c.outRowBytes);
      } else {
        QSUns32 mask = (1u << c.bits) - 1;
        uint64_t at = 0, put = 0;
        for (QSUns32 x = 0; x < c.width; ++x) {
          at += c.padBits;
          // The upper bits of each driver sample are kept: for 8 driver bits and 4 output bits,
          // 0xAB becomes 0xA. Where both sizes are equal the shift is zero.
          for (QSUns32 s = 0; s < c.samples; ++s, at += c.driverBits, put += c.bits)
            Put(out, put, c.bits, (Take(in, at, c.driverBits) >> (c.driverBits - c.bits)) & mask);
        }
      }
    } else {
      const unsigned char *red, *green, *blue;
      if (c.planar == 2) {
        // Red and green stay in the buffer for the whole page, so their row counts from the top of
        // the page. Blue is moved down after each band, so its row counts from the start of what
        // is left.
        red = c.stitch + (static_cast<size_t>(c.rowsDelivered) + i) * c.planeRowBytes;
        green = red + static_cast<size_t>(c.planeRowBytes) * c.height;
        blue = c.stitch + wholePlanes + static_cast<size_t>(i) * c.planeRowBytes;
      } else {
        red = c.stitch + static_cast<size_t>(i) * 3 * c.planeRowBytes;
        green = red + c.planeRowBytes;
        blue = green + c.planeRowBytes;
      }
      const unsigned char *planes[3] = {red, green, blue};
      uint64_t put = 0;
      for (QSUns32 x = 0; x < c.width; ++x)
        for (int s = 0; s < 3; ++s, put += c.bits)
          Put(out, put, c.bits, Take(planes[s], static_cast<uint64_t>(x) * c.bits, c.bits));
    }
  }
  if (!c.planarMode) {
    consumed = static_cast<size_t>(rows) * c.driverRowBytes;
    std::memmove(c.stitch, c.stitch + consumed, c.stitchHeld - consumed);
    c.stitchHeld -= static_cast<QSUns32>(consumed);
  } else if (c.planar == 2) {
    // Only the blue bytes are used up; removing red or green would shift the rows that later bands
    // still read.
    consumed = static_cast<size_t>(rows) * c.planeRowBytes;
    unsigned char *blue = c.stitch + wholePlanes;
    std::memmove(blue, blue + consumed, c.stitchHeld - wholePlanes - consumed);
    c.stitchHeld -= static_cast<QSUns32>(consumed);
  } else {
    consumed = static_cast<size_t>(rows) * 3 * c.planeRowBytes;
    std::memmove(c.stitch, c.stitch + consumed, c.stitchHeld - consumed);
    c.stitchHeld -= static_cast<QSUns32>(consumed);
  }
  c.bandRows = rows;
  if (b) {
    // The bottom is one past the last row: with 40 rows delivered and 10 new ones the band is 40
    // to 50. It must be set before rowsDelivered moves on.
    b->bandTop = static_cast<QSInt32>(c.rowsDelivered);
    b->bandBottom = static_cast<QSInt32>(c.rowsDelivered + rows);
  }
  c.rowsDelivered += rows;
  return rows;
}

bool PixgateMustDrain(PixgateContext &c) {
  if (!c.stitch) return false;
  if (c.rowsDelivered >= c.height) {
    // Bytes past the page.
    if (c.stitchSize - c.stitchHeld < static_cast<QSUns32>(PixgateTransferSize)) c.stitchHeld = 0;
    return false;
  }
  return ReadyRows(c) > 0;
}

QSInt32 PixgateBlankStep(PixgateContext &c) {
  if (c.received >= c.expected || !c.transfer) return -1;
  uint64_t left = c.expected - c.received;
  QSInt32 n = static_cast<QSInt32>(left < PixgateTransferSize ? left : PixgateTransferSize);
  // PixgateAppend flips these bytes when invert is set, so either way the stitch buffer receives
  // 0xFF.
  std::memset(c.transfer, c.invert ? 0x00 : 0xFF, static_cast<size_t>(n));
  return n;
}

bool PixgateToolkitTooOld(const char *text) {
  if (!text) return false;
  const char *blank = std::strchr(text, ' ');
  if (!blank) return false;
  char *end = nullptr;
  long major = std::strtol(blank + 1, &end, 10);
  if (!end || *end != '.') return false;
  long minor = std::strtol(end + 1, nullptr, 10);
  // The number after the first blank is compared part by part: "Kit 1.91" is too old and "Kit
  // 1.92" is not. Text without a blank or a dot counts as not too old.
  return major <= 1 && minor < 92;
}

QSUns16 PixgateLanguageId(QSUns16 language) {
  static const QSUns16 kIds[] = {1033, 1036, 1034, 1031};
  return language < 4 ? kIds[language] : 1033;
}
