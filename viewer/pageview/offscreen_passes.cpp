// The passes of a progressive draw that redraw parts of a page through
// offscreen bitmaps once a slowly arriving file has delivered them: the
// images one by one, then the text shown in each embedded font, run by
// run. Shared by the page view and embedded page drawing; each keeps its
// own progress and hands it here by reference.
#include <algorithm>
#include <cstdint>
#include <new>

#include "pageview_priv.h"
#include "pd_docfont.h"
#include "qs_error.h"
#include "qs_file.h"

namespace {

constexpr QSInt32 kMaxBoxes = 4;

QSInt16 ClampInt16(int64_t v) { return (QSInt16)std::clamp<int64_t>(v, -32768, 32767); }

// The device rectangle a box in page space covers, whole pixels with a
// unit of rounding more on each side, within the update rectangle. An
// empty box covers the whole update rectangle when whole is set, else
// nothing. False when nothing is left.
bool DeviceBox(const QSFixedRect &pageBox, const qvpv::PassTarget &t, bool whole, QSDevRect *out) {
  QSFixedRect box = pageBox;
  QSFixedRectNormalize(&box);
  int64_t left = t.rect->left, top = t.rect->top, right = t.rect->right, bottom = t.rect->bottom;
  if (box.right > box.left && box.top > box.bottom) {
    QSFixedRect device;
    QSFixedMatrixTransformRect(&device, t.toDevice, &box);
    QSFixedRectNormalize(&device);
    const int64_t grow = (((int64_t)t.unit + 0xFFFF) >> 16) + 1;
    left = std::max<int64_t>((device.left >> 16) - grow, left);
    right = std::min<int64_t>((((int64_t)device.right + 0xFFFF) >> 16) + grow, right);
    top = std::max<int64_t>((device.bottom >> 16) - grow, top);
    bottom = std::min<int64_t>((((int64_t)device.top + 0xFFFF) >> 16) + grow, bottom);
  } else if (!whole) {
    return false;
  }
  if (right <= left || bottom <= top) return false;
  *out = {ClampInt16(left), ClampInt16(top), ClampInt16(right), ClampInt16(bottom)};
  return true;
}

// Continues the open offscreen drawing; once complete it is destroyed.
// Answers whether it completed (true when none is open).
bool ContinueOpen(qvpv::OffscreenPasses &p, const qvpv::PassTarget &t, QSInt32 index) {
  if (!p.offscreen) return true;
  if (!qvpv::ContinueOffscreenImage(p.offscreen, p.content, index, t.port, t.x, t.y, &p.offscreenRect, t.slice))
    return false;
  PDOffscreenDrawDestroy(p.offscreen);
  p.offscreen = nullptr;
  return true;
}

void Begin(qvpv::OffscreenPasses &p, const qvpv::PassTarget &t, const QSDevRect &rect) {
  p.offscreenRect = rect;
  p.offscreen =
      PDOffscreenDrawBegin(p.content, t.toDevice, &p.offscreenRect, t.update, t.scale, 1, t.cancel, t.cancelData);
}

// Each image that meets the update rectangle drawn into an offscreen
// bitmap of its box and painted when complete, a slice a step. Answers
// whether every image is done.
QSBool DrawImages(qvpv::OffscreenPasses &p, const qvpv::PassTarget &t) {
  while (p.imageIndex < p.imageCount) {
    if (p.offscreen) {
      if (!ContinueOpen(p, t, p.imageIndex)) return 0;
      p.imageIndex++;
      continue;
    }
    // The image's box in page space, kept by the first pass in whole
    // units; an image whose box is not known is drawn over the whole
    // update rectangle.
    QSFixedRect box{0, 0, 0, 0};
    PDContentGetImageBBox(p.content, p.imageIndex, &box);
    QSDevRect device;
    if (!DeviceBox(box, t, true, &device)) {
      p.imageIndex++;
      continue;
    }
    Begin(p, t, device);
  }
  return 1;
}

// The fonts of a page with an embedded program: counted, and kept when
// the list is there (no more than it holds).
struct FontList {
  PDFont *fonts;
  QSInt32 capacity, count;
};

QSBool QSCALL CollectFont(PDFont font, const char *, void *clientData) {
  auto *list = static_cast<FontList *>(clientData);
  if (!PDFontIsEmbedded(font)) return 1;
  if (list->fonts) {
    if (list->count >= list->capacity) return 0;
    list->fonts[list->count] = font;
  }
  list->count++;
  return 1;
}

// Takes the next font whose text is to be drawn again: one that holds a
// font-server font of its embedded program gets it anew from the program
// read once more, and its runs become the boxes (more than four: the
// whole update rectangle once). Fonts without runs are passed over.
// Answers false when no font is left.
bool NextFont(qvpv::OffscreenPasses &p, const qvpv::PassTarget &t) {
  while (p.fontIndex < p.fontCount) {
    PDFont font = p.fonts[p.fontIndex];
    if (!PDFontHasFontServerID(font) || !PDFontIsEmbedded(font)) {
      p.fontIndex++;
      continue;
    }
    // Read first: a program still arriving postpones the step with the
    // font as it was.
    PDFontWriteEmbeddedProgram(font, PDFontProgramCompactAsIs, nullptr, nullptr);
    p.fontIndex++;
    PDFontReleaseFontServerID(font);
    PDFontGetFontServerID(font);
    const QSInt32 runs = PDContentGetFontRunBoxes(p.content, font, nullptr);
    if (runs <= 0) continue;
    if (runs <= kMaxBoxes) {
      QSFixedRect boxes[kMaxBoxes]{};
      if (PDContentGetFontRunBoxes(p.content, font, boxes) != runs) continue;
      std::copy(boxes, boxes + runs, p.boxes);
      p.boxCount = runs;
    } else {
      p.boxes[0] = *t.update;
      p.boxCount = 1;
    }
    p.boxIndex = 0;
    return true;
  }
  return false;
}

QSBool DrawFontRuns(qvpv::OffscreenPasses &p, const qvpv::PassTarget &t) {
  for (;;) {
    if (p.offscreen) {
      if (!ContinueOpen(p, t, -1)) return 0;
      p.boxIndex++;
      continue;
    }
    if (p.boxIndex >= p.boxCount && !NextFont(p, t)) return 1;
    if (p.boxIndex >= p.boxCount) continue;
    QSDevRect device;
    if (!DeviceBox(p.boxes[p.boxIndex], t, false, &device)) {
      p.boxIndex++;
      continue;
    }
    Begin(p, t, device);
  }
}

}  // namespace

namespace qvpv {

bool ImagePass(OffscreenPasses &p, const PassTarget &t, QSFile file, QSBool *done) {
  if (!p.content || p.failed) return false;
  const QSInt16 oldWait = file ? QSFileSetWaitFlag(file, 1) : 0;
  auto restoreWait = QSScopeExit([&] {
    if (file) QSFileSetWaitFlag(file, oldWait);
  });
  if (!p.imagesCounted) {
    // Images whose bytes are still to come are counted once they came,
    // so that none is left out of the page.
    const QSErrorCode counted = QSTry([&] { p.imageCount = PDContentCountImages(p.content); });
    if (counted == QSErrFileNotYet || QSErrorIsNoMemory(counted)) QSRaiseNoReturn(counted);
    p.imageIndex = 0;
    p.imagesCounted = 1;
    if (counted) {
      p.failed = 1;
      return false;
    }
  }
  const QSErrorCode err = QSTry([&] { *done = DrawImages(p, t); });
  if (!err) return true;
  if (err == QSErrFileNotYet || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  PDOffscreenDrawDestroy(p.offscreen);
  p.offscreen = nullptr;
  p.failed = 1;
  PDContentResetMachine(p.content);
  return false;
}

QSBool FontPass(OffscreenPasses &p, const PassTarget &t, QSFile file) {
  if (!p.content) return 1;
  const QSInt16 oldWait = file ? QSFileSetWaitFlag(file, 1) : 0;
  auto restoreWait = QSScopeExit([&] {
    if (file) QSFileSetWaitFlag(file, oldWait);
  });
  QSBool done = 0;
  const QSErrorCode err = QSTry([&] { done = DrawFontRuns(p, t); });
  if (!err) return done;
  if (err == QSErrFileNotYet || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  // The text stays as the first pass drew it.
  PDOffscreenDrawDestroy(p.offscreen);
  p.offscreen = nullptr;
  p.fontIndex = p.fontCount;
  p.boxIndex = p.boxCount;
  PDContentResetMachine(p.content);
  return 1;
}

PDFont *CollectEmbeddedFonts(PDPage page, QSInt32 *count) {
  *count = 0;
  FontList counted{nullptr, 0, 0};
  PDPageEnumFonts(page, CollectFont, &counted);
  if (counted.count <= 0) return nullptr;
  auto *fonts = new (std::nothrow) PDFont[(size_t)counted.count];
  if (!fonts) QSRaiseNoReturn(QSErrNoMemory);
  FontList filled{fonts, counted.count, 0};
  const QSErrorCode err = QSTry([&] { PDPageEnumFonts(page, CollectFont, &filled); });
  if (err || filled.count == 0) {
    delete[] fonts;
    QSRaiseIfError(err);
    return nullptr;
  }
  *count = filled.count;
  return fonts;
}

}  // namespace qvpv
