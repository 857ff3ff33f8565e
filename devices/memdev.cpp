// The memory device: opened on a frame of pixels in memory, with the
// procedures it installs; frame changes, reconfiguration and closing
// through the device message.
#include "memdev_pixel.h"

#include "dev_colour.h"
#include "dev_pattern.h"

#include <cstring>
#include <new>

namespace {

// For depths that divide a 32-bit word evenly: the pixels per word less one, and the logarithms of
// the pixels per word and of the depth. Depth 4 has 8 pixels per word, so pixel 13 is in word 13
// >> 3 = 1 at place 13 & 7 = 5. Depth 24 does not divide evenly, so its zeros must not be used as
// shifts.
void wordMasks(MemDevState *s, QSInt32 depth) {
  switch (depth) {
    case 1: s->wordPixelMask = 31, s->wordPixelShift = 5, s->depthShift = 0; break;
    case 2: s->wordPixelMask = 15, s->wordPixelShift = 4, s->depthShift = 1; break;
    case 4: s->wordPixelMask = 7, s->wordPixelShift = 3, s->depthShift = 2; break;
    case 8: s->wordPixelMask = 3, s->wordPixelShift = 2, s->depthShift = 3; break;
    case 16: s->wordPixelMask = 1, s->wordPixelShift = 1, s->depthShift = 4; break;
    case 24: s->wordPixelMask = 0, s->wordPixelShift = 0, s->depthShift = 0; break;
    default: s->wordPixelMask = 0, s->wordPixelShift = 0, s->depthShift = 5; break;
  }
}

// Kind 0 frames are gray up to 8 bits. Kind 1 frames use a palette at 4 and 8 bits and hold the
// colour in the pixel from 16 bits on. The tables and fills rely on no other pair getting through.
bool supported(const DevFrame *f) {
  if (f->colourKind == 0) return f->depth == 1 || f->depth == 2 || f->depth == 4 || f->depth == 8;
  if (f->colourKind == 1) return f->depth == 4 || f->depth == 8 || f->depth == 16 || f->depth == 24 || f->depth == 32;
  return false;
}

// The frame must hold its rows: checked in 64 bits before anything is drawn.
bool frameSound(const DevFrame *f) {
  // An empty frame passes, an inside-out one does not. Palette depths need at least one entry,
  // because pixels are matched against the palette and read back through it.
  if (!supported(f) || f->right < f->left || f->bottom < f->top) return false;
  if ((f->colourKind == 1 && f->depth <= 8) && (f->paletteCount <= 0 || f->palette == nullptr)) return false;
  if (f->base == nullptr) return true;  // a frame without pixels (a device context's)
  // Ten one-bit pixels need (10 + 7) / 8 = 2 bytes. Negative row bytes are judged by their size,
  // and widened before the sign is changed so that the lowest value does not overflow.
  const int64_t need = (static_cast<int64_t>(f->right - f->left) * f->depth + 7) / 8;
  const int64_t rb = f->rowBytes < 0 ? -static_cast<int64_t>(f->rowBytes) : f->rowBytes;
  return rb >= need;
}

// The fills read these copies as well as the frame itself, so this has to follow every change to
// dev->frame or to its fields, or they would clip and address rows with old values.
void copyFrameFields(MemDevState *s, DevFrame *f) {
  s->frame = f;
  s->rowBytes = f->rowBytes;
  s->base = f->base;
  s->originX = f->left;
  s->width = f->right - f->left;
  s->depth = f->depth;
  s->cachedColour = 0xFF000000u;
}

// Copies the record alone: the pixels and the palette it points to are shared with the device.
DevBool getFrame(DevRecord *dev, DevFrame *out) {
  *out = *dev->frame;
  return 1;
}

bool coverageFor(const DevFrame *f) { return f->colourKind == 0 || f->colourKind == 1; }

// Assigns the flags afresh, so any other flag set on the device is lost here. The coverage flag is
// what lets MemDevFillCoverageRows run.
void installFormat(DevRecord *dev) {
  const DevFrame *f = dev->frame;
  dev->flags = f->depth == 24 ? 0 : DevFlagWordAligned;
  if (coverageFor(f)) dev->flags |= DevFlagCoverageBlend;
}

void endFill(DevRecord *) {}
// The coverage fills call this after their last row. Pixels go straight into the frame, so nothing
// is left to finish.
void endCoverageRows(DevRecord *) {}

}  // namespace

// Moves the phase for later blending and packing. The colour cell keeps the phase it was made with
// until the next MemDevSetColour.
void MemDevSetPhase(DevRecord *dev, QSInt16 x0, QSInt16 y0) {
  st(dev)->x0 = x0;
  st(dev)->y0 = y0;
}

// Rounds a row up to whole 32-bit words: 33 one-bit pixels give (33 + 31) / 32 * 4 = 8 bytes.
int64_t MemDevMinRowBytes(QSInt32 width, QSInt32 depth) {
  return ((static_cast<int64_t>(width) * depth + 31) / 32) * 4;
}

// Builds the device in steps that each undo the earlier allocations on failure. dev->state is set
// at the very end, so after a failed open it is null and the messages that need a state refuse.
DevBool MemDevOpen(DevRecord *dev, bool hiRes) {
  DevFrame *f = dev->frame;
  if (f == nullptr || !frameSound(f)) return 0;
  dev->convertColour = DevConvertColour;
  dev->writeRow = MemDevWriteRow;
  dev->blendRow = MemDevBlendRow;
  dev->getFrame = getFrame;
  dev->endCoverageRows = endCoverageRows;
  dev->state = nullptr;
  dev->word = 0;
  dev->calibration = nullptr;
  // The library's default calibration of the device.
  const size_t calSize = f->colourKind == 0 ? sizeof(DevCalGray) : sizeof(DevCalRGB);
  dev->calibration = GPortAlloc(&dev->alloc, calSize);
  if (dev->calibration == nullptr) return 0;
  std::memset(dev->calibration, 0, calSize);
  if (!(f->colourKind == 0 ? DevCalGrayBuild(nullptr, dev) : DevCalRGBBuild(nullptr, dev))) {
    GPortFree(&dev->alloc, dev->calibration);
    dev->calibration = nullptr;
    return 0;
  }
  dev->setColour = MemDevSetColour;
  dev->fillRegion = MemDevFillRegion;
  dev->fillPattern = MemDevFillPattern;
  dev->drawImage = MemImageDraw;
  dev->chooseImageConverter = reinterpret_cast<DevProc>(MemChooseImageConverter);
  dev->blitImage = reinterpret_cast<DevProc>(MemImageBlit);
  dev->endFill = endFill;
  dev->fillSpans = MemDevFillSpans;
  void *mem = GPortAlloc(&dev->alloc, sizeof(MemDevState));
  if (mem == nullptr) {
    GPortFree(&dev->alloc, dev->calibration);
    dev->calibration = nullptr;
    return 0;
  }
  // The state lives in memory from the port's allocator, so closing runs its destructor by hand
  // and frees it with GPortFree; delete would not match.
  MemDevState *s = new (mem) MemDevState();
  wordMasks(s, f->depth);
  dev->fillCoverageRows = MemDevFillCoverageRows;
  dev->fillMaskRows = MemDevFillMaskRows;
  // The identity matrix, with 0x10000 as 1.0 in 16.16 fixed point.
  for (int i = 0; i < 6; ++i) dev->defaultMatrix[i] = (i == 0 || i == 3) ? 0x10000 : 0;
  // The order matters: the thresholds and tables are chosen from s->frame, and the thresholds from
  // hiRes as well.
  copyFrameFields(s, f);
  s->hiRes = hiRes;
  MemDevChooseThresholds(s);
  if (!MemDevRebuildQuant(dev, s)) {
    GPortFree(&dev->alloc, s);
    GPortFree(&dev->alloc, dev->calibration);
    dev->calibration = nullptr;
    return 0;
  }
  dev->state = s;
  installFormat(dev);
  return 1;
}

// Returns 1 when a message was carried out and 0 when it was refused or is unknown. The frame
// messages check everything before they change the device.
DevBool MemDevMessage(DevRecord *dev, QSInt32 msg, void *arg1, void *, bool hiRes) {
  switch (msg) {
    case DevMsgOpen: return MemDevOpen(dev, hiRes);
    case DevMsgSetFrame: {
      MemDevState *s = st(dev);
      DevFrame *nf = static_cast<DevFrame *>(arg1);
      // A new frame may change its depth but not its colour kind, because the calibration was
      // built for one kind at opening.
      if (s == nullptr || nf == nullptr || nf->colourKind != dev->frame->colourKind || !frameSound(nf)) return 0;
      const DevFrame *old = dev->frame;
      bool rebuild = nf->depth != old->depth;
      // The palettes are compared once the counts are known to be equal, so neither is read past
      // its end. Four bytes are compared per entry.
      if (!rebuild && nf->colourKind == 1 && nf->depth <= 8)
        rebuild = nf->paletteCount != old->paletteCount ||
                  std::memcmp(nf->palette, old->palette, static_cast<size_t>(nf->paletteCount) * 4) != 0;
      if (!rebuild && nf->colourKind == 0) {
        // A missing decode array counts as 0 to 1.0, so replacing null by an array that says the
        // same causes no rebuild.
        const QSFixed a0 = old->decode ? old->decode[0] : 0, a1 = old->decode ? old->decode[1] : 0x10000;
        const QSFixed b0 = nf->decode ? nf->decode[0] : 0, b1 = nf->decode ? nf->decode[1] : 0x10000;
        rebuild = a0 != b0 || a1 != b1;
      }
      DevFrame *prev = dev->frame;
      // The new frame goes in before the rebuild, which reads its depth, palette and decode from
      // the state.
      dev->frame = nf;
      copyFrameFields(s, nf);
      if (nf->depth != old->depth) {
        wordMasks(s, nf->depth);
        MemDevChooseThresholds(s);
      }
      // On failure the old frame and all that is derived from it are put back. The tables are
      // requested again because a change of size has already freed them.
      if (rebuild && !MemDevRebuildQuant(dev, s)) {
        dev->frame = prev;
        copyFrameFields(s, prev);
        wordMasks(s, prev->depth);
        MemDevChooseThresholds(s);
        MemDevRebuildQuant(dev, s);
        return 0;
      }
      if (!rebuild) MemDevChooseThresholds(s);
      installFormat(dev);
      return 1;
    }
    case DevMsgReconfigure: {
      MemDevState *s = st(dev);
      const DevFrameChange *c = static_cast<const DevFrameChange *>(arg1);
      if (s == nullptr || c == nullptr || c->rect == nullptr) return 0;
      // The change is tried on a copy, so a refused one leaves the frame as it was. Depth, palette
      // and decode stay the same, which is why the thresholds and quantization tables need no
      // rebuild here.
      DevFrame probe = *dev->frame;
      probe.left = c->rect[0], probe.top = c->rect[1], probe.right = c->rect[2], probe.bottom = c->rect[3];
      probe.base = c->base, probe.rowBytes = c->rowBytes;
      if (!frameSound(&probe)) return 0;
      *dev->frame = probe;
      copyFrameFields(s, dev->frame);
      return 1;
    }
    case DevMsgClose: {
      // The image tables and quantTables go while the state still exists, and the state itself
      // last. After a failed open there is no state and this part is skipped.
      MemDevState *s = st(dev);
      if (s != nullptr) {
        MemImageTablesFree(dev);
        GPortFree(&dev->alloc, s->quantTables);
        s->~MemDevState();
        GPortFree(&dev->alloc, s);
      }
      GPortFree(&dev->alloc, dev->calibration);
      dev->state = nullptr;
      dev->calibration = nullptr;
      return 1;
    }
    case DevMsgSkipWhite:
      // The argument is a plain yes or no: the pointer is compared with null and not followed.
      // MemDevSetColour reads the flag when it meets white.
      if (st(dev) != nullptr) st(dev)->skipWhite = arg1 != nullptr;
      return hiRes ? 0 : 1;
    default: return 0;
  }
}
