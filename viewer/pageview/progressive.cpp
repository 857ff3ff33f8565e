// The progressive draw of one page: a step at a time on the view's window
// device, in passes while the file is still arriving (first what is there
// without images, then the images one by one, then the text shown in each
// embedded font, each through offscreen bitmaps). Data that has not
// arrived yet only postpones a step; any other error ends the page's
// drawing.
#include <algorithm>

#include "doc_priv.h"
#include "pageview_priv.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_time.h"
#include "qv_port.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_view.h"
#include "view_priv.h"

namespace {

constexpr QSUns32 kSliceTicks = 6;

// Content flags of the passes: erase and leave images out; images and what
// lies over them; everything.
constexpr QSUns32 kFirstPassFlags = PDDrawErase | PDDrawMode1;
constexpr QSUns32 kImagePassFlags = PDDrawMode2;
constexpr QSUns32 kWholeFlags = PDDrawErase;

// Takes the view's window device for the page: batched, its state saved,
// clipped and moved to the page's rectangle in the view, in page space.
bool SetUpPort(QVPageView pv, const QSDevRect *pageRect) {
  GPort *device = QVViewAcquireWindowDevice(pv->view);
  if (!device) return false;
  pv->progPort = device;
  QVViewBeginDeviceDrawing(pv->view, device);
  GPortControl(device, GPortControlBegin);
  GPortGSave(device);
  QVLongRect page;
  QVPageViewDeviceRect(pv, pageRect, &page);
  QVPortClipGPortToRect(pv->view, device, &page);
  GPortConcatMatrix(device, &pv->pageToDevice, 0);
  GPortControl(device, GPortControlSuspend);
  QVViewEndDeviceDrawing(pv->view, device);
  return true;
}

// Where the page's device space starts on the window device: the offset
// the port was moved by in SetUpPort.
void PortOrigin(QVPageView pv, const QSDevRect *pageRect, QSInt32 *x, QSInt32 *y) {
  *x = *y = 0;
  QVLongRect page;
  QVPageViewDeviceRect(pv, pageRect, &page);
  QVPort port = QVViewAcquirePort(pv->view);
  if (!port) return;
  const QSDevRect local = qvtk::ToLocalRect(port, &page);
  QVViewReleasePort(pv->view, port);
  *x = local.left;
  *y = local.top;
}

// The page view's progress in the offscreen passes.
qvpv::OffscreenPasses PassesOf(QVPageView pv) {
  return {pv->progContent, pv->progOffscreen, pv->progOffscreenRect, pv->imagesCounted, pv->progFailed, pv->imageCount,
          pv->imageIndex,  pv->fontCount,     pv->fontIndex,         pv->fonts,         pv->boxCount,   pv->boxIndex,
          pv->boxes};
}

void ReleasePort(QVPageView pv, QSBool inBatch) {
  GPort *device = pv->progPort;
  if (!device) return;
  pv->progPort = nullptr;
  if (inBatch)
    GPortControl(device, GPortControlEnd);
  else
    GPortGRestoreAll(device);
  QVViewEndDeviceDrawing(pv->view, device);
  QVViewReleaseWindowDevice(pv->view, device);
}

}  // namespace

namespace qvpv {

QSBool ContinueOffscreenImage(PDOffscreenDraw offscreen, PDContent content, QSInt32 index, GPort *port, QSInt32 x,
                              QSInt32 y, const QSDevRect *rect, QSUns32 ticks) {
  if (!offscreen || !port || !rect) return 1;
  QSInt16 first = 0, second = 0;
  const QSBool finished = PDOffscreenDrawContinue(offscreen, ticks, index, &first, &second);
  if (finished && (index == -1 || first)) {
    GPortGSave(port);
    GPortPlacedRegion clip = {};
    clip.x = -32768;
    const QSDevRect shifted{(QSInt16)(rect->left + x), (QSInt16)(rect->top + y), (QSInt16)(rect->right + x),
                            (QSInt16)(rect->bottom + y)};
    GPortRegionSetRect(&clip.region, &shifted);
    GPortClipToRegion(port, &clip);
    QSErrorCode code = QSTry([&] {
      // The bitmap covers the rectangle: its corner goes to the shifted one.
      if (!content || !PDContentIsIncomplete(content)) PDOffscreenDrawBlit(offscreen, port, shifted.left, shifted.top);
    });
    GPortGRestore(port);
    QSRaiseIfError(code);
  }
  return finished;
}

}  // namespace qvpv

QSBool QVPageViewContinueImage(PDOffscreenDraw offscreen, PDContent content, QSInt32 index, GPort *port, QSInt32 x,
                               QSInt32 y, const QSDevRect *rect) {
  return qvpv::ContinueOffscreenImage(offscreen, content, index, port, x, y, rect, kSliceTicks);
}

void QVPageViewEndProgressiveDraw(QVPageView pv, QSBool inBatch) {
  if (!pv) return;
  PDOffscreenDrawDestroy(pv->progOffscreen);
  pv->progOffscreen = nullptr;
  if (pv->progContent) QSTryIgnore([&] { PDContentRelease(pv->progContent); });
  pv->progContent = nullptr;
  delete[] pv->fonts;
  pv->fonts = nullptr;
  pv->fontCount = pv->fontIndex = 0;
  pv->progStage = 0;
  pv->imagesCounted = pv->progFailed = 0;
  pv->imageCount = pv->imageIndex = 0;
  pv->boxCount = pv->boxIndex = 0;
  ReleasePort(pv, inBatch);
}

QSBool QVPageViewDrawPageProgressive(QVPageView pv, const QSDevRect *rect, const QSDevRect *pageRect, QSInt32 state) {
  if (!pv || !rect || !pageRect) return 1;
  QSDevRect strips[4]{};
  QVPageViewGetPageMargins(pv, nullptr, &strips[0], &strips[1], &strips[2], &strips[3]);
  return qvpv::DrawPageProgressive(pv, rect, pageRect, strips, state);
}

namespace qvpv {

QSBool DrawPageProgressive(QVPageView pv, const QSDevRect *rect, const QSDevRect *pageRect, const QSDevRect strips[4],
                           QSInt32 state) {
  if (pv->drawInterrupted || !pv->doc || pv->doc->dead) {
    pv->inProgressiveDraw = 0;
    return 1;
  }
  if (pv->pageNum != pv->targetPage) return 1;
  if (state == 0 || state == 1) {
    pv->restartProgressive = 1;
    QVPageViewDrawPageFrame(pv, pageRect, strips, 0);
  }
  if (pv->inProgressiveDraw) return 0;
  pv->inProgressiveDraw = 1;
  QSBool done = 0;
  PDDoc pdDoc = DocOf(pv);
  QSFile file = nullptr;
  QSTryIgnore([&] { file = PDDocGetFile(pdDoc); });
  bool noDevice = false;
  QSErrorCode caught = QSTry([&] {
    if (pv->restartProgressive || pv->progFailed) {
      QVPageViewEndProgressiveDraw(pv, 1);
      pv->restartProgressive = 0;
    }
    bool cached = false;
    if (!pv->progContent) {
      cached = PDPageCacheLookup(pdDoc, pv->pageNum, pv->zoom) != 0;
      if (!cached) {
        pv->progContent = PDPageAcquireContent(pv->page);
        PDContentResetMachine(pv->progContent);
        if (pv->doc->loadState && !pv->progFailed) pv->progStage = 1;
      }
      pv->drawTicks = QSGetTicks();
    }
    if (!pv->progPort && !SetUpPort(pv, pageRect)) {
      noDevice = true;
      return;
    }
    if (rect->right <= rect->left || rect->bottom <= rect->top) return;
    GPort *port = pv->progPort;
    QVGlyphRenderer renderer = QVViewAcquireGlyphRenderer(pv->view);
    QVViewBeginDeviceDrawing(pv->view, port);
    // The device gives back what it drew on before the step ends: the
    // view's port of this step (a paint's port goes with its paint).
    auto end = QSScopeExit([&] {
      GPortControl(port, GPortControlSuspend);
      QVViewEndDeviceDrawing(pv->view, port);
      QVViewReleaseGlyphRenderer(pv->view, renderer);
    });
    if (!GPortControl(port, GPortControlResume)) {
      if (QVRegion pending = QVViewCopyPendingRegion(pv->view)) {
        QVViewInvalidateRegion(pv->view, pending);
        QVRegionDestroy(pending);
      }
      return;
    }
    QSUns32 flags = pv->progStage == 1   ? kFirstPassFlags
                    : pv->progStage == 2 ? kImagePassFlags
                    : pv->progFailed     ? kImagePassFlags
                                         : kWholeFlags;
    QSFixedRect update;
    QVPageViewDeviceRectToPage(pv, rect, &update);
    qvpv::OffscreenPasses passes = PassesOf(pv);
    qvpv::PassTarget target{port,     0,        0,           &pv->pageToDevice, rect,   &update,
                            pv->zoom, pv->zoom, kSliceTicks, nullptr,           nullptr};
    if (pv->progStage == 2 || pv->progStage == 3) {
      PortOrigin(pv, pageRect, &target.x, &target.y);
      target.cancel = QVAppGetCancelProc(&target.cancelData);
    }
    if (cached && PDPageCacheDrawPage(port, pdDoc, pv->pageNum, pv->zoom)) {
      done = 1;
    } else if (pv->progStage == 2 && qvpv::ImagePass(passes, target, file, &done)) {
      // done as the image pass answered
    } else if (pv->progStage == 3) {
      done = qvpv::FontPass(passes, target, file);
    } else if (pv->progContent) {
      void *yieldData = nullptr;
      QVPollProc yield = QVAppGetInputPendingProc(&yieldData);
      // Reads of bytes still to come raise, so that the step ends.
      QSInt16 oldWait = file ? QSFileSetWaitFlag(file, 1) : 0;
      auto restoreWait = QSScopeExit([&] {
        if (file) QSFileSetWaitFlag(file, oldWait);
      });
      done = PDContentDrawToDevice(pv->progContent, port, renderer, pv->zoom, flags, kSliceTicks, &update, nullptr,
                                   nullptr, yield, yieldData);
    } else {
      void *cancelData = nullptr;
      QVPollProc cancel = QVAppGetCancelProc(&cancelData);
      PDPageDrawContentsToDevice(pv->page, port, renderer, pv->zoom, flags, &update, cancel, cancelData);
      done = 1;
    }
  });
  if (noDevice) {
    QVDocReportError(pv->doc, PDErrDevicePort, QV_ERR_CONTEXT_DRAW);
    pv->inProgressiveDraw = 0;
    return 1;
  }
  // Data still to come: the same step runs again later.
  if (caught == QSErrFileNotYet) {
    pv->inProgressiveDraw = 0;
    return 0;
  }
  if (done || caught || state == 0) {
    if (pv->progPort) {
      GPortControl(pv->progPort, GPortControlResume);
      GPortGRestoreAll(pv->progPort);
    }
    if (caught) {
      QSTryIgnore([&] { PDPageMarkContentBad(pv->page, 1); });
      QVDocReportError(pv->doc, caught, QV_ERR_CONTEXT_DRAW);
      done = 1;
    } else if (state == 0) {
      done = 1;
    } else if (pv->progStage == 1) {
      // The images next, on a fresh device.
      pv->progStage = 2;
      if (pv->progContent) QSTryIgnore([&] { PDContentResetMachine(pv->progContent); });
      ReleasePort(pv, 1);
      done = SetUpPort(pv, pageRect) ? 0 : 1;
    } else if (pv->progStage == 2) {
      // The text of the page's embedded fonts next, on a fresh device.
      pv->progStage = 0;
      QSErrorCode err = QSTry([&] { pv->fonts = qvpv::CollectEmbeddedFonts(pv->page, &pv->fontCount); });
      if (!err && pv->fontCount > 0 && pv->progContent) {
        pv->progStage = 3;
        pv->fontIndex = pv->boxCount = pv->boxIndex = 0;
        ReleasePort(pv, 1);
        done = SetUpPort(pv, pageRect) ? 0 : 1;
      }
    } else if (pv->progStage == 3) {
      pv->progStage = 0;
    }
  }
  if (done) {
    pv->drawTicks = QSGetTicks() - pv->drawTicks;
    ReleasePort(pv, 1);
    // The page is up: what went wrong while opening can be shown now.
    QSBoundaryIgnore([&] { QVDocReportOpenErrors(pv->doc); });
    QVPageViewEndProgressiveDraw(pv, 1);
  }
  pv->inProgressiveDraw = 0;
  return done;
}

}  // namespace qvpv
