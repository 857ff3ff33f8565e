// The messages of the TWAIN device module: Open chooses and opens the
// source and negotiates a memory transfer, Continue shows the source's
// user interface when needed, learns the image format and fetches the
// image strip by strip into a transfer buffer handed out as bands, Close
// shuts everything down. Every failure ends as a status in the block;
// nothing is raised.
#include <cstring>

#include "plugin_kit.h"
#include "scangate_priv.h"

// Runs a TWAIN scan as a series of messages that share a ScangateContext, which the block carries
// from call to call. After a successful Open, each Continue starts a page through StartPage if
// none is running and hands out the next band through NextStrip, or, once the page is done, ends
// it with null data and pagePending. The context's state records how far the source has been
// brought up, and Stop walks it back down. While the source's window is up, ScangateOffer sees the
// messages and reports through gScanDone, that state and the block's status. Close and a failed
// Open release the context.
ScangateContext *gScanContext = nullptr;
bool gScanDone = false;

namespace {

template <size_t N>
void CopyText(char (&to)[N], const char *from, size_t length) {
  // At most N - 1 characters are taken, so a terminating zero always fits; a 34-byte field gets up
  // to 33. `length` bounds the reading when `from` holds no zero.
  size_t n = strnlen(from, length < N - 1 ? length : N - 1);
  std::memset(to, 0, N);
  std::memcpy(to, from, n);
}

void FreeBuffer(ScangateContext &c) {
  // Unlocked before it is freed, and both pointers are cleared, so a second call does nothing.
  if (c.bufferHandle) {
    if (c.buffer) gScanPlatform.memUnlock(c.bufferHandle);
    gScanPlatform.memFree(c.bufferHandle);
  }
  c.bufferHandle = nullptr;
  c.buffer = nullptr;
}

// Ends transfers and, with `disable`, the source's enabled state; whether
// transfers were pending.
bool Stop(ScangateContext &c, bool disable) {
  bool pending = false;
  // From ScanTransferring, a Count of 1 after MSG_ENDXFER leads to ScanTransferReady; the next
  // step then drops the waiting image with MSG_RESET and the result is true. A Count of 0 goes
  // straight to ScanSourceEnabled and gives false.
  if (c.state >= ScanTransferring) {
    TW_PENDINGXFERS p{};
    TW_UINT16 rc = ScangateCall(c, true, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &p);
    if (rc != TWRC_SUCCESS) ScangateLog("twain", "MSG_ENDXFER failed (condition %u)", ScangateCondition(c));
    c.state = p.Count != 0 ? ScanTransferReady : ScanSourceEnabled;
  }
  if (c.state == ScanTransferReady) {
    pending = true;
    TW_PENDINGXFERS p{};
    TW_UINT16 rc = ScangateCall(c, true, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &p);
    if (rc != TWRC_SUCCESS) ScangateLog("twain", "MSG_RESET failed (condition %u)", ScangateCondition(c));
    c.state = ScanSourceEnabled;
  }
  if (disable && c.state == ScanSourceEnabled) {
    if (!DCDisableDS(c)) ScangateLog("twain", "MSG_DISABLEDS failed");
    c.state = ScanSourceOpen;
  }
  return pending;
}

bool FeederHasPaper(ScangateContext &c) {
  TW_UINT32 enabled = 0, loaded = 0;
  if (!ScangateGetOneValue(c, CAP_FEEDERENABLED, &enabled) || !ScangateGetOneValue(c, CAP_FEEDERLOADED, &loaded)) {
    ScangateLog("twain", "feeder test failed (condition %u)", ScangateCondition(c));
    return false;
  }
  return enabled == 1 && loaded != 0;
}

// Ends a page that cannot go on.
void Abandon(ScangateContext &c, QSUns16 status) {
  c.block->status = status;
  Stop(c, true);
  FreeBuffer(c);
  c.block->data = nullptr;
  c.pageRunning = false;
}

// The source's format in the block and the transfer buffer ready; false
// when the page cannot start (the status says why).
bool StartPage(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  b->pagePending = 0;
  // With a compliant source the user interface comes up for the first page only; with any other,
  // each page waits in the message loop.
  bool show = !c.compliant || c.firstPage;
  gScanPlatform.toFront(c.m.parent);
  // A source shown again for a later page must be enabled again, or the
  // loop below would wait for it forever.
  if (c.firstPage || c.compliant || (show && !c.m.sourceEnabled)) {
    if (!DCEnableDS(c, show)) {
      b->status = TovikStatusDeviceFailure;
      return false;
    }
    c.state = ScanSourceEnabled;
  }
  if (show) {
    gScanDone = false;
    gScanPlatform.messageLoop();
    if (b->status != TovikStatusSuccess) {
      Stop(c, true);
      return false;
    }
  }
  TW_IMAGEINFO info{};
  if (ScangateCall(c, true, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) {
    Abandon(c, TovikStatusDeviceFailure);
    return false;
  }
  // The strips are used as plain rows, so compressed or planar images are refused. Types 0 to 3
  // are black and white, grey, RGB and palette.
  if (info.Compression != TWCP_NONE || info.PixelType < 0 || info.PixelType > 3 || info.Planar) {
    ScangateLog("twain", "image format refused: compression %u, pixel type %d, planar %u", info.Compression,
                info.PixelType, info.Planar);
    Abandon(c, TovikStatusDeviceFailure);
    return false;
  }
  if (ScangateCall(c, true, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS ||
      info.ImageWidth > ScangateMaxSide || info.ImageLength > ScangateMaxSide || info.ImageWidth <= 0 ||
      info.ImageLength <= 0) {
    ScangateLog("twain", "image of %ld x %ld refused", static_cast<long>(info.ImageWidth),
                static_cast<long>(info.ImageLength));
    Abandon(c, TovikStatusDeviceFailure);
    return false;
  }
  // Vanilla means that 0 is the lightest shade; such rows are flipped so that 0 is black in what
  // is handed out.
  if (info.PixelType == TWPT_BW) c.invert = GetContainerPixelFlavor(c) == TWPF_VANILLA;
  QSInt32 samples = info.SamplesPerPixel, bits = info.BitsPerSample[0];
  // Done in 64 bits, with negative counts taken as 0, since these values are checked only further
  // down. 1700 RGB pixels of 8 bits make 40800 bits, or 5100 bytes; 1701 one-bit pixels round up
  // to 213.
  uint64_t rowBits = static_cast<uint64_t>(info.ImageWidth) * static_cast<uint64_t>(samples < 0 ? 0 : samples) *
                     static_cast<uint64_t>(bits < 0 ? 0 : bits);
  uint64_t bytesPerLine = (rowBits + 7) / 8;
  b->width = static_cast<QSUns32>(info.ImageWidth);
  b->height = static_cast<QSUns32>(info.ImageLength);
  b->bytesPerLine = static_cast<QSUns32>(bytesPerLine);
  std::memset(b->paletteRed, 0, sizeof b->paletteRed);
  std::memset(b->paletteGreen, 0, sizeof b->paletteGreen);
  std::memset(b->paletteBlue, 0, sizeof b->paletteBlue);
  if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || samples < 1 || samples > 4) {
    Abandon(c, TovikStatusBadFormat);
    return false;
  }
  b->bitsPerSample = static_cast<QSUns16>(bits);
  if (info.PixelType == TWPT_RGB) {
    b->imageKind = TovikImageRGB;
  } else if (info.PixelType == TWPT_PALETTE) {
    b->imageKind = TovikImagePalette;
    TW_PALETTE8 palette{};
    if (ScangateCall(c, true, DG_IMAGE, DAT_PALETTE8, MSG_GET, &palette) != TWRC_SUCCESS ||
        palette.PaletteType != TWPA_RGB) {
      Abandon(c, TovikStatusDeviceFailure);
      return false;
    }
    for (int i = 0; i < palette.NumColors && i < 256; ++i) {
      const TW_ELEMENT8 &e = palette.Colors[i];
      // Stored under the index the entry names, not under its place in the list; indices not named
      // stay black from the clearing above.
      b->paletteRed[e.Index] = e.Channel1;
      b->paletteGreen[e.Index] = e.Channel2;
      b->paletteBlue[e.Index] = e.Channel3;
    }
  } else {
    b->imageKind = TovikImageGrey;
  }
  b->xResolution = static_cast<QSUns16>(info.XResolution.Whole < 0 ? 0 : info.XResolution.Whole);
  b->yResolution = static_cast<QSUns16>(info.YResolution.Whole < 0 ? 0 : info.YResolution.Whole);
  TW_SETUPMEMXFER setup{};
  if (ScangateCall(c, true, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS ||
      setup.MinBufSize > ScangateMaxBuffer) {
    ScangateLog("twain", "buffer sizes refused: minimum %lu", static_cast<unsigned long>(setup.MinBufSize));
    Abandon(c, TovikStatusDeviceFailure);
    return false;
  }
  c.bufferSize = setup.Preferred > ScangateMaxBuffer || setup.Preferred == 0 ? ScangateMaxBuffer : setup.Preferred;
  // A row must fit the buffer, or no band could ever be made.
  if (bytesPerLine > c.bufferSize) {
    ScangateLog("twain", "a row of %lu bytes does not fit the buffer", static_cast<unsigned long>(bytesPerLine));
    Abandon(c, TovikStatusDeviceFailure);
    return false;
  }
  if (c.compliant && c.firstPage) {
    // The first enabling served to show the user interface. The source is now stopped and enabled
    // again without it, and the strips come from this second session; later pages are enabled
    // without it from the start.
    Stop(c, true);
    if (!DCEnableDS(c, false)) {
      b->status = TovikStatusDeviceFailure;
      return false;
    }
    c.state = ScanSourceEnabled;
  }
  c.bufferHandle = gScanPlatform.memAlloc(c.bufferSize);
  c.buffer = c.bufferHandle ? static_cast<unsigned char *>(gScanPlatform.memLock(c.bufferHandle)) : nullptr;
  if (!c.buffer) {
    Abandon(c, TovikStatusNoMemory);
    return false;
  }
  b->data = c.buffer;
  std::memset(&c.xfer, 0, sizeof c.xfer);
  c.xfer.BytesPerRow = b->bytesPerLine;
  c.xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  c.xfer.Memory.Length = c.bufferSize;
  c.xfer.Memory.TheMem = c.buffer;
  c.carried = c.carryFrom = 0;
  c.firstPage = c.scanDone = c.blankFill = false;
  c.pageRunning = true;
  c.received = 0;
  c.total = static_cast<QSUns32>(bytesPerLine * static_cast<uint64_t>(info.ImageLength));
  // A twentieth of the page. A total below 20 bytes gives 0, which turns the progress lines off
  // and keeps the loop in NextStrip from standing still.
  c.progressStep = c.total / 20;
  c.nextMark = c.progressStep;
  return true;
}

// One strip of the page as the next band.
void NextStrip(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  // The start of a row that the last strip left incomplete moves to the front, and the new bytes
  // follow it. With rows of 100 bytes and 250 received, 2 rows go out, carryFrom is 200 and
  // carried is 50; the next strip is written at offset 50. The two areas may overlap, hence
  // memmove.
  if (c.carried) std::memmove(c.buffer, c.buffer + c.carryFrom, c.carried);
  c.xfer.Memory.TheMem = c.buffer + c.carried;
  c.xfer.Memory.Length = c.bufferSize - c.carried;
  QSUns32 written = 0;
  if (c.pageRunning) {
    c.xfer.BytesWritten = 0;
    TW_UINT16 rc = ScangateCall(c, true, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &c.xfer);
    // Set before the result is looked at, so that Abandon ends the transfer with MSG_ENDXFER on a
    // cancel or a failure.
    c.state = ScanTransferring;
    if (rc == TWRC_CANCEL) {
      Abandon(c, TovikStatusCancelled);
      return;
    }
    if (rc == TWRC_XFERDONE) {
      c.pageRunning = false;
    } else if (rc != TWRC_SUCCESS) {
      ScangateLog("twain", "memory transfer failed (condition %u)", ScangateCondition(c));
      Abandon(c, TovikStatusDeviceFailure);
      return;
    }
    written = c.xfer.BytesWritten < c.xfer.Memory.Length ? c.xfer.BytesWritten : c.xfer.Memory.Length;
  } else if (c.blankFill) {
    // The bytes of a row begun by the source stay.
    std::memset(c.buffer + c.carried, 0, c.xfer.Memory.Length);
    // The source finished before the expected total, so the rest of the page is made of zero
    // bytes, at most a buffer at a time, and these are not inverted.
    QSUns32 left = c.total - c.received;
    written = left < c.xfer.Memory.Length ? left : c.xfer.Memory.Length;
    if (c.received + written >= c.total) c.scanDone = true;
    c.invert = false;
  }
  c.received += written;
  // A strip may cross several marks but logs one line: with a step of 5 and a total of 100, 17
  // bytes move the mark from 5 to 20.
  if (c.progressStep && c.received >= c.nextMark) {
    while (c.nextMark <= c.received && c.nextMark < c.total) c.nextMark += c.progressStep;
    ScangateLog("twain", "%lu of %lu bytes", static_cast<unsigned long>(c.received),
                static_cast<unsigned long>(c.total));
  }
  if (!c.pageRunning) {
    if (c.received < c.total)
      c.blankFill = true;
    else
      c.scanDone = true;
  }
  // The source may report its own row length with a strip, so that one is used and not the one
  // from StartPage; 0 would end in a division by zero below.
  QSUns32 rowBytes = c.xfer.BytesPerRow;
  if (rowBytes == 0 || rowBytes > c.bufferSize) {
    ScangateLog("twain", "the source's rows of %lu bytes do not fit", static_cast<unsigned long>(rowBytes));
    Abandon(c, TovikStatusDeviceFailure);
    return;
  }
  QSUns32 have = written + c.carried;
  QSUns32 rows = have / rowBytes;
  QSUns32 top = c.xfer.YOffset < b->height ? c.xfer.YOffset : b->height;
  if (rows > b->height - top) rows = b->height - top;
  c.carryFrom = rows * rowBytes;
  c.carried = have % rowBytes;
  if (c.carryFrom + c.carried > c.bufferSize) c.carried = 0;
  b->bandLeft = 0;
  b->bandRight = static_cast<QSInt32>(b->width);
  b->bandTop = static_cast<QSInt32>(top);
  b->bandBottom = static_cast<QSInt32>(top + rows);
  // While the page is filled with blank rows no transfer sets YOffset, so this line carries the
  // position from band to band.
  c.xfer.YOffset = top + rows;
  b->bytesPerLine = rowBytes;
  b->data = c.buffer;
  // Only whole rows are flipped. The carried bytes wait until their row is complete, so none is
  // flipped twice.
  if (c.invert)
    for (QSUns32 i = 0; i < rows * rowBytes; ++i) c.buffer[i] = static_cast<unsigned char>(~c.buffer[i]);
}

void Continue(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  if (!c.m.sourceOpen) {
    b->status = TovikStatusDeviceFailure;
    return;
  }
  // The call that starts a page also delivers its first band, because a successful StartPage goes
  // on to NextStrip.
  if (!c.pageRunning && !c.scanDone && !c.blankFill) {
    if (!StartPage(c)) return;
  } else if (c.scanDone) {
    bool pending = Stop(c, true);
    b->pagePending = pending || FeederHasPaper(c) ? 1 : 0;
    FreeBuffer(c);
    b->data = nullptr;
    c.scanDone = false;
    return;
  }
  NextStrip(c);
}

void Open(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  if (b->pixelFlavor == 0) b->pixelFlavor = 7;
  c.state = 0;
  c.pageRunning = c.scanDone = c.blankFill = c.invert = c.compliant = false;
  c.firstPage = true;
  b->data = nullptr;
  QSUns16 status = ScangateInit(c);
  if (status != TovikStatusSuccess) {
    b->status = status;
    return;
  }
  if (!DoSetSource(c)) return;
  if (!c.compliant) b->pluginFlavor = 3;
  c.state = ScanManagerOpen;
  if (!DCOpenDS(c)) {
    b->status = TovikStatusDeviceFailure;
    return;
  }
  c.state = ScanSourceOpen;
  if (!ScangatePixelTypes(c)) {
    b->status = TovikStatusDeviceFailure;
    return;
  }
  if (c.compliant) ScangateSetOneValue(c, CAP_INDICATORS, TWTY_BOOL, 0);
  TW_UINT32 value = 0;
  // The feeder counts only when it is enabled and feeds by itself; a capability the source cannot
  // answer is taken as off.
  if (!ScangateGetOneValue(c, CAP_FEEDERENABLED, &value)) value = 0;
  if (value == 1 && !ScangateGetOneValue(c, CAP_AUTOFEED, &value)) value = 0;
  bool feeder = value != 0;
  ScangateSetOneValue(c, CAP_XFERCOUNT, TWTY_INT16, 1);
  // NextStrip relies on memory transfer without compression, so a refusal here ends Open, while
  // the results of the settings above are not looked at.
  if (ScangateSetOneValue(c, ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY) != TWRC_SUCCESS ||
      ScangateSetOneValue(c, ICAP_COMPRESSION, TWTY_UINT16, TWCP_NONE) != TWRC_SUCCESS) {
    b->status = TovikStatusDeviceFailure;
    return;
  }
  if (b->documentType == TovikDoubleSidedPage) b->documentType = TovikSingleSidedPage;
  if (b->documentType == TovikDoubleSidedStack) b->documentType = TovikSingleSidedStack;
  // By now a double-sided stack has become a single-sided one, and without a feeder it ends as a
  // single page.
  if (b->documentType == TovikSingleSidedStack && !feeder) b->documentType = TovikSingleSidedPage;
}

// Also runs after an Open that failed at some step, so the buffer, the library and the window are
// each released only if they exist.
void Close(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  FreeBuffer(c);
  b->data = nullptr;
  Stop(c, true);
  if (c.m.library) ScangateCloseAll(c);
  gScanPlatform.toFront(b->window);
  if (c.m.parent) gScanPlatform.destroyWindow(c.m.parent);
  c.m.parent = nullptr;
  c.state = 0;
  c.pageRunning = c.scanDone = c.blankFill = false;
}

}  // namespace

QSUns16 ScangateInit(ScangateContext &c) {
  TovikModuleBlock *b = c.block;
  TW_IDENTITY &app = c.m.app;
  std::memset(&app, 0, sizeof app);
  app.Version.MajorNum = 1;
  app.Version.MinorNum = 0;
  app.Version.Language = 13;
  app.Version.Country = 1;
  CopyText(app.Version.Info, b->name, sizeof b->name);
  app.ProtocolMajor = 1;
  app.ProtocolMinor = 5;
  app.SupportedGroups = DG_CONTROL | DG_IMAGE;
  char text[100] = "";
  if (!gScanPlatform.loadString(3, text, sizeof text)) text[0] = 0;
  CopyText(app.Manufacturer, text, sizeof text);
  if (!gScanPlatform.loadString(4, text, sizeof text)) text[0] = 0;
  CopyText(app.ProductFamily, text, sizeof text);
  CopyText(app.ProductName, b->name, sizeof b->name);
  if (!c.m.parent) c.m.parent = gScanPlatform.makeWindow(b->window);
  if (!c.m.parent) {
    ScangateLog("twain", "the hidden window could not be made");
    return TovikStatusDeviceFailure;
  }
  if (!DCOpenDSM(c)) return TovikStatusDeviceFailure;
  return TovikStatusSuccess;
}

// Gives the open source the first look at a window message; true means that the source used it up
// and it must not be dispatched. Both the message loop and the hook call it, and without an open
// source it returns false at once.
bool ScangateOffer(void *message) {
  ScangateContext *c = gScanContext;
  if (!c || !c->m.library || !c->m.sourceOpen) return false;
  TW_EVENT event{message, 0};
  TW_UINT16 rc = ScangateCall(*c, true, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
  if (rc == TWRC_FAILURE) {
    c->block->status = TovikStatusDeviceFailure;
    gScanDone = true;
  } else if (rc == TWRC_CANCEL) {
    c->block->status = TovikStatusCancelled;
    gScanDone = true;
  } else if (event.TWMessage == MSG_XFERREADY) {
    c->state = ScanTransferReady;
    gScanDone = true;
  } else if (event.TWMessage == MSG_CLOSEDSREQ) {
    c->block->status = TovikStatusCancelled;
    // Back to enabled with no transfer ready, so the Stop in StartPage disables the source without
    // a MSG_RESET.
    c->state = ScanSourceEnabled;
    gScanDone = true;
  }
  return rc == TWRC_DSEVENT;
}

void ScangateEntry(QSUns32 message, TovikModuleBlock *b) {
  if (!b) return;
  if (!b->allocate || !b->free) {
    b->status = TovikStatusNotSupported;
    return;
  }
  if (!b->context) {
    void *block = b->allocate(ScangateContextSize);
    if (!block) {
      b->status = TovikStatusNoMemory;
      return;
    }
    // Zeroed memory is the start state: no buffer, no window, no page running.
    std::memset(block, 0, ScangateContextSize);
    b->context = block;
  }
  auto &c = *static_cast<ScangateContext *>(b->context);
  c.block = b;
  b->status = TovikStatusSuccess;
  // The message hook offers messages to the source of this run.
  gScanContext = &c;
  ScangateLog("twain", "message %lu", static_cast<unsigned long>(message));
  bool ends = true;
  switch (message) {
    case TovikMessageList:
      // List does not go through Close, so it shuts the manager and destroys the hidden window
      // itself.
      DoList(c);
      ScangateCloseAll(c);
      if (c.m.parent) gScanPlatform.destroyWindow(c.m.parent);
      c.m.parent = nullptr;
      break;
    case TovikMessageConfigure: break;
    case TovikMessageInfo:
      b->pixelFlavor = 7;
      b->documentFlavor = TovikSingleSidedPage;
      b->pluginFlavor = 3;
      break;
    case TovikMessageOpen:
      Open(c);
      if (b->status != TovikStatusSuccess) {
        ScangateLog("twain", "Open failed: %u", static_cast<unsigned>(b->status));
        // Close runs here and `ends` stays true, so a failed Open leaves no context behind; a
        // failed Continue keeps it until Close.
        Close(c);
      } else {
        ends = false;
      }
      break;
    case TovikMessageContinue:
      Continue(c);
      if (b->status != TovikStatusSuccess || !b->data) gScanPlatform.toFront(b->window);
      ends = false;
      break;
    case TovikMessageClose: Close(c); break;
    default:
      b->status = TovikStatusNotSupported;
      ends = false;
      break;
  }
  if (ends) {
    // Cleared before the memory goes, or ScangateOffer would follow a pointer to a freed context.
    gScanContext = nullptr;
    b->free(b->context);
    b->context = nullptr;
  }
}
