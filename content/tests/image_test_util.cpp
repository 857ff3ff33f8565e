/*
 * Wraps a port's operation table so that image drawing can be checked sample by sample while the
 * original operations still run. CapturePort puts in a patched copy of the table, and the replaced
 * entries note what they see in the caller's PortCapture before or after passing the call on. An
 * image may come in several bands, which DrawImage gathers into one CapturedImage; Pixels then
 * turns its rows into 8-bit components. The state is held in globals, so one port can be captured
 * at a time, and the PortCapture must live until UncapturePort.
 */
#include "image_test_util.h"

#include <cmath>

#include "logging_port.h"

namespace contenttest {

namespace {

PortCapture *gCapture = nullptr;
const GPortProcs *gLogProcs = nullptr;
GPortProcs gProcs;
GPortKindProcs gKinds;

void CapGSave(GPort *p) {
  ++gCapture->depth;
  gLogProcs->GSave(p);
}

void CapGRestore(GPort *p) {
  --gCapture->depth;
  gLogProcs->GRestore(p);
}

// A band with y0 of 0 begins a new image; a band with another y0 adds its rows to the latest one.
void CapDrawImage(GPort *p, const GPortImage *im, const void *m, QSInt32 flags) {
  gLogProcs->DrawImage(p, im, m, flags);
  if (!im || !m || !(flags & GPortImageFloatMatrix)) return;
  const float *f = static_cast<const float *>(m);
  auto &list = gCapture->images;
  if (list.empty() || im->y0 == 0) {
    CapturedImage c;
    c.width = im->x1 - im->x0;
    // The float matrix maps the whole image, not the band, so a vertical step of -0.25 gives 4
    // rows.
    c.height = f[3] != 0 ? (int)std::lround(-1.0 / f[3]) : 0;
    c.bpp = im->bitsPerPixel;
    c.kind = im->colorKind;
    c.flags = flags;
    c.rowBytes = im->rowBytes;
    if (im->decode) c.decode.assign(im->decode, im->decode + 8);
    c.paletteCount = im->paletteCount;
    if (im->palette && im->paletteCount > 0) {
      bool wide = im->colorKind != GPortGray;
      c.palette.assign(im->palette, im->palette + im->paletteCount * (wide ? 4 : 1));
    }
    // Without a usable height from the matrix, the first band's end sets it, and later rows beyond
    // it are dropped.
    if (c.height <= 0 || c.height > 40000) c.height = im->y1;
    c.rows.resize((size_t)c.height);
    list.push_back(std::move(c));
  }
  CapturedImage &c = list.back();
  ++c.calls;
  for (int y = im->y0; y < im->y1 && y < c.height; ++y) {
    const uint8_t *row = im->samples + (size_t)(y - im->y0) * (size_t)im->rowBytes;
    // Copies just the bytes the samples fill, leaving out row padding: 10 samples of 1 bit take 2
    // bytes.
    c.rows[(size_t)y].assign(row, row + (size_t)((im->x1 * im->bitsPerPixel + 7) / 8));
  }
}

QSInt32 CapSaveDepth(GPort *) { return gCapture->depth; }

DevBool CapGetMatrix(GPort *, GPortMatrix *fixedOut, GPortFloatMatrix *) {
  if (!gCapture->answerMatrix) return 0;
  if (fixedOut) *fixedOut = gCapture->matrix;
  return 1;
}

unsigned Sample(const std::vector<uint8_t> &row, int index, int bits) {
  size_t bit = (size_t)index * bits;
  // Samples are packed from the high bit down: for 4 bits and index 3, bit is 12, so the low half
  // of byte 1 is taken. The sample must lie within one byte.
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

}  // namespace

bool CapturedImage::Complete() const {
  for (const auto &r : rows)
    if (r.empty()) return false;
  return !rows.empty();
}

// Every row must have been delivered, as Complete tells, because Sample reads without checking the
// row's length.
std::vector<uint8_t> CapturedImage::Pixels(int *components) const {
  std::vector<uint8_t> out;
  bool mask = flags & GPortImageMask;
  int comps = kind == GPortCMYK ? 4 : kind == GPortGray ? 1 : 3;
  if (paletteCount) {
    *components = kind == GPortCMYK ? 4 : 3;
    for (const auto &row : rows)
      for (int x = 0; x < width; ++x) {
        unsigned i = Sample(row, x, bpp);
        // An index beyond the palette takes its last entry.
        if (i >= (unsigned)paletteCount) i = paletteCount - 1;
        if (kind == GPortGray) {
          for (int k = 0; k < 3; ++k) out.push_back(palette[i]);
        } else if (kind == GPortCMYK) {
          for (int k = 0; k < 4; ++k) out.push_back(palette[4 * i + k]);
        } else {
          // These entries are four bytes wide with the color in the last three: index 2 reads
          // bytes 9 to 11.
          for (int k = 0; k < 3; ++k) out.push_back(palette[4 * i + 1 + k]);
        }
      }
    return out;
  }
  int bits = mask ? 1 : bpp / comps;
  *components = mask ? 1 : comps;
  double top = (double)((1u << bits) - 1);
  for (const auto &row : rows)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < *components; ++k) {
        double v = Sample(row, x * *components + k, bits) / top;
        // Masks come out as their bits inverted, whatever their Decode.
        if (mask)
          v = 1 - v;
        else if (!decode.empty())
          v = decode[2 * k] / 65536.0 + v * (decode[2 * k + 1] - decode[2 * k]) / 65536.0;
        v = std::min(1.0, std::max(0.0, v));
        out.push_back((uint8_t)std::lround(v * 255));
      }
  return out;
}

void CapturePort(GPort *port, PortCapture *capture) {
  gCapture = capture;
  // On a port that is already captured the saved table is kept; taking gProcs itself would make
  // each wrapper call itself without end.
  if (port->procs != &gProcs) gLogProcs = port->procs;
  gProcs = *gLogProcs;
  gProcs.GSave = CapGSave;
  gProcs.GRestore = CapGRestore;
  gProcs.DrawImage = CapDrawImage;
  gKinds = GPortKindProcs{};
  gKinds.getSaveDepth = CapSaveDepth;
  gKinds.getMatrix = CapGetMatrix;
  port->procs = &gProcs;
  port->kindProcs = &gKinds;
  port->kind = GPortKindRendering;  // so that the depth and matrix are asked
}

void UncapturePort(GPort *port) {
  if (port->procs == &gProcs) port->procs = gLogProcs;
  port->kindProcs = nullptr;
  port->kind = GPortKindLogging;
  gCapture = nullptr;
}

void InstallRealActions() {
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
}

}  // namespace contenttest
