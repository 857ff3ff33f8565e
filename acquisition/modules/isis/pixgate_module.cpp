// The messages of the ISIS device module: Open loads and initializes the
// driver of the chosen device and learns the page format from its tags,
// Continue pulls the image in 8192-byte steps and hands out bands of whole
// rows, Close unloads everything. Every failure ends as a status in the
// block; nothing is raised.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pixgate_priv.h"
#include "plugin_kit.h"

// These tables of functions are shared with the other module sources. Entries such as init, load
// and runStep are called without a null test, so they must be filled before the first message.
PixgateToolkit gPixToolkit;
PixgatePlatform gPixPlatform;

namespace {

const char kSettingsFile[] = "isis.ini";
const char kNoScanner[] = "No scanner selected";

// Cuts the text to the array's size and always ends it with a zero; a null source gives an empty
// string.
template <size_t N>
void CopyText(char (&to)[N], const char *from) {
  size_t n = from ? strnlen(from, N - 1) : 0;
  std::memcpy(to, from ? from : "", n);
  to[n] = 0;
}

// The pointer is cleared as well, so CloseSteps can run a second time, as it does when Close
// follows a failed Open.
void FreeBlock(PixgateContext &c, unsigned char *&p) {
  if (p) c.block->free(p);
  p = nullptr;
}

// On failure the value is left as it was, so callers must preset it or supply a default
// themselves.
bool GetLong(PixgateContext &c, QSUns32 tag, QSUns32 &value) {
  QSInt32 v = 0;
  if (PixgateSend(c, PixMsgGetLong, tag, &v) < 0) return false;
  value = static_cast<QSUns32>(v);
  return true;
}

void SetLong(PixgateContext &c, QSUns32 tag, QSInt32 value) { PixgateSend(c, PixMsgSetLong, tag, &value); }

// 0 when a page is available, 8 when none.
QSUns16 FeederTest(PixgateContext &c) {
  if (!c.driverLoaded) return TovikStatusNoPage;
  QSUns32 ahead = 0;
  // Pages the driver has already scanned ahead count as available even when the feeder itself is
  // empty, so this is asked first.
  if (GetLong(c, PixTagScanAheadPages, ahead) && static_cast<QSInt32>(ahead) > 0) return TovikStatusSuccess;
  QSUns32 feeder = 0;
  // The driver is asked about a loaded page only if the feeder value has bit 0x10000 set, and the
  // answer counts only if its bit 2 is set.
  if (GetLong(c, PixTagFeeder, feeder) && (feeder & 0x10000u)) {
    QSInt32 loaded = 0;
    if (PixgateSend(c, PixMsgPageLoaded, 1, &loaded) >= 0 && (loaded & 2)) return TovikStatusSuccess;
  }
  return TovikStatusNoPage;
}

void SetCaption(PixgateContext &c) {
  char name[PixTextSize] = "";
  PixgateDriverText(c.driver, PIX_TEXT_DRIVER_NAME, name, sizeof name);
  CopyText(c.caption, name[0] ? name : c.block->device);
}

// Fits the wanted document type to what the driver offers and sends the matching sides and feeder
// settings. It may change the block's documentType, which Continue reads later to decide whether
// more pages follow.
void Sides(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  QSUns16 type = b->documentType;
  if (type == TovikDoubleSidedPage || type == TovikDoubleSidedStack) {
    bool duplex = false;
    QSInt32 count = 0;
    if (PixgateSend(c, PixMsgChoiceCount, PixTagSides, &count) >= 0) {
      for (QSInt32 i = 0; i < count && i < 0x10000 && !duplex; ++i) {
        QSInt32 choice = -1;
        // The index of the choice travels in the upper 16 bits above the tag, which is why the
        // loop stops at 0x10000.
        if (PixgateSend(c, PixMsgChoiceGet, PixTagSides | (static_cast<uintptr_t>(i) << 16), &choice) >= 0)
          duplex = choice == 4;
      }
    }
    if (duplex) {
      SetLong(c, PixTagSides, 4);
    } else {
      // Without a duplex choice the request falls back to one side but keeps its page or stack
      // form, and the caller can see this in the block.
      b->documentType = type == TovikDoubleSidedPage ? TovikSingleSidedPage : TovikSingleSidedStack;
      SetLong(c, PixTagSides, 0);
    }
  } else if (type == TovikSingleSidedPage || type == TovikSingleSidedStack) {
    SetLong(c, PixTagSides, 0);
  }
  // Reads the block and not the saved type, so that the feeder settings follow the type after any
  // fallback.
  if (b->documentType == TovikSingleSidedStack || b->documentType == TovikDoubleSidedStack) {
    SetLong(c, PixTagFeederUse, 1);
    SetLong(c, PixTagFeederUse2, 0);
  } else {
    SetLong(c, PixTagFeederUse, 0);
  }
}

// The block's image fields, palette and kind; a status.
QSUns16 Describe(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  QSUns32 num = 72, den = 1;
  QSInt32 rational[2] = {0, 0};
  QSUns16 res[2];
  const QSUns32 tags[2] = {PixTagXResolution, PixTagYResolution};
  for (int i = 0; i < 2; ++i) {
    num = 72;
    den = 1;
    if (PixgateSend(c, PixMsgGetRational, tags[i], rational) >= 0) {
      num = static_cast<QSUns32>(rational[0]);
      // A zero denominator counts as 1 to avoid a division by zero. For example 600/2 gives 300,
      // and a driver that does not answer gives 72/1.
      den = rational[1] == 0 ? 1 : static_cast<QSUns32>(rational[1]);
    }
    QSUns32 v = num / den;
    res[i] = static_cast<QSUns16>(v > 65535 ? 65535 : v);
  }
  b->width = c.width;
  b->height = c.height;
  b->xResolution = res[0];
  b->yResolution = res[1];
  b->bytesPerLine = c.outRowBytes;
  if (c.bits != 1 && c.bits != 2 && c.bits != 4 && c.bits != 8) return TovikStatusBadFormat;
  b->bitsPerSample = static_cast<QSUns16>(c.bits);
  // Zero means that the caller set no preference, so all the image kinds that the Info message
  // reports are accepted.
  if (b->pixelFlavor == 0) b->pixelFlavor = 7;
  if (c.samples == 1)
    b->imageKind = c.photometric == 3 ? TovikImagePalette : TovikImageGrey;
  else if (c.samples == 3)
    b->imageKind = TovikImageRGB;
  else
    return TovikStatusBadFormat;
  std::memset(b->paletteRed, 0, sizeof b->paletteRed);
  std::memset(b->paletteGreen, 0, sizeof b->paletteGreen);
  std::memset(b->paletteBlue, 0, sizeof b->paletteBlue);
  if (c.photometric == 3) {
    // A map of more than 256 entries a channel would not fit the palettes.
    QSUns32 sampleBits = c.samples * c.bits;
    if (sampleBits > 8) return TovikStatusBadFormat;
    // With 4 bits there are 16 entries a channel, and the channels follow one another: green entry
    // 3 is number 16 + 3 = 19, sent above the tag. Each entry's second byte is kept, so 0xAB00
    // gives 0xAB; an entry the driver does not answer stays zero.
    QSUns32 per = 1u << sampleBits;
    unsigned char *channels[3] = {b->paletteRed, b->paletteGreen, b->paletteBlue};
    for (QSUns32 k = 0; k < 3; ++k)
      for (QSUns32 i = 0; i < per; ++i) {
        QSUns32 entry = 0;
        if (GetLong(c, PixTagColorMap | ((k * per + i) << 16), entry))
          channels[k][i] = static_cast<unsigned char>(entry >> 8);
      }
  }
  // Kinds and flavors are bit masks; an image of a kind the caller does not accept is refused
  // before any page is scanned.
  if (!(b->imageKind & b->pixelFlavor)) return TovikStatusBadFormat;
  // Adds to the choice PixgateLayout made by driver name and never turns it off, so it must come
  // after that call.
  if (c.photometric == 0)
    c.invert = true;
  else if (c.photometric > 3)
    return TovikStatusBadFormat;
  return TovikStatusSuccess;
}

// Open steps 2 to 12; a status.
QSUns16 OpenDriver(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  // If this fails, initialized is still false, and CloseSteps therefore does not call done for a
  // session that never began.
  if (gPixToolkit.init() != 0) return TovikStatusNoMemory;
  gPixToolkit.setLanguage(PixgateLanguageId(b->language));
  c.running = c.realData = c.blankFill = c.driverLoaded = c.driverInitialized = false;
  c.feederCapable = c.invert = c.planarMode = c.ready = false;
  c.stitchHeld = c.rowsDelivered = c.bandRows = 0;
  c.received = c.expected = 0;
  // Set directly after init, so that any later failure makes CloseSteps end the toolkit session.
  c.initialized = true;
  c.driverName[0] = 0;
  CopyText(c.caption, kNoScanner);
  if (!b->device[0]) return TovikStatusNoDevice;
  if (!PixgateSetSource(c)) return b->status;
  if (PixgateCheck(c, gPixToolkit.load(0, c.driverName, &c.driver, 0), false)) return TovikStatusDeviceFailure;
  // Set before the driver is initialized, so that it is unloaded even if that step fails.
  c.driverLoaded = true;
  SetCaption(c);
  if (PixgateCheck(c, gPixToolkit.initialize(&c.driver, c.driverName, 0), false)) return TovikStatusDeviceFailure;
  c.driverInitialized = true;
  PixgateSend(c, PixMsgPrepare, 0, nullptr);
  PixgateSend(c, PixMsgLoadSettings, reinterpret_cast<uintptr_t>(kSettingsFile), nullptr);
  // Settings and sides are sent before the format tags are read, so that the sizes below describe
  // the page as it will be scanned.
  Sides(c);
  c.feederCapable = FeederTest(c) == TovikStatusSuccess;
  PixgateReported r{};
  // Width and length have no sensible default, so Open fails without them; the other tags fall
  // back to one 1-bit sample in a single plane.
  if (!GetLong(c, PixTagWidth, r.width) || !GetLong(c, PixTagLength, r.height)) return TovikStatusDeviceFailure;
  if (!GetLong(c, PixTagPlanar, r.planar)) r.planar = 1;
  if (!GetLong(c, PixTagBitsPerSample, r.bits)) r.bits = 1;
  if (!GetLong(c, PixTagSamplesPerPixel, r.samples)) r.samples = 1;
  // The default of 0 for anything but three samples makes Describe turn on invert.
  if (!GetLong(c, PixTagPhotometric, r.photometric)) r.photometric = r.samples == 3 ? 2 : 0;
  QSUns32 driverRow = 0;
  if (GetLong(c, PixTagDriverRowBytes, driverRow))
    PixgateLog("ISIS", "driver bytes per line %lu", (unsigned long)driverRow);
  QSUns16 status = PixgateLayout(c, r);
  if (status == TovikStatusSuccess) status = Describe(c);
  if (status != TovikStatusSuccess) return status;
  // If one of the three buffers cannot be had, the others stay in the context for CloseSteps to
  // free.
  c.stitch = static_cast<unsigned char *>(b->allocate(c.stitchSize));
  c.transfer = static_cast<unsigned char *>(b->allocate(PixgateTransferSize));
  c.band = static_cast<unsigned char *>(b->allocate(c.bufferSize));
  if (!c.stitch || !c.transfer || !c.band) return TovikStatusNoMemory;
  return TovikStatusSuccess;
}

void Open(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  // A second Open in a live session keeps the driver and its buffers and only resets the counters.
  if (!c.initialized) {
    QSUns16 status = OpenDriver(c);
    if (status != TovikStatusSuccess) {
      b->status = status;
      PixgateLog("ISIS", "Open failed: %u", static_cast<unsigned>(status));
      return;
    }
    // Lets the first page start without a feeder test; Continue clears it.
    c.firstContinue = true;
  }
  c.received = 0;
  c.rowsDelivered = 0;
  b->data = nullptr;
}

void EndPageOfRun(PixgateContext &c) {
  c.running = false;
  SetLong(c, PixTagPageStart, 0);
  c.driver.yield = nullptr;
}

// Makes at most one driver or blank step a call. A data pointer with bandTop equal to bandBottom
// means that no whole row is ready yet and the caller should call again; a null data pointer with
// a success status means that the page is done.
void Continue(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  b->bandTop = b->bandLeft = b->bandBottom = 0;
  b->bandRight = static_cast<QSInt32>(c.width);
  if (!c.initialized || !c.driverLoaded || !c.transfer) {
    b->status = TovikStatusDeviceFailure;
    return;
  }
  if (!c.running) {
    // Only pages after the first are tested, and only if the feeder had a page when the driver was
    // opened.
    if (!c.firstContinue && c.feederCapable && FeederTest(c) != TovikStatusSuccess) {
      b->status = TovikStatusNoPage;
      return;
    }
    c.firstContinue = false;
    QSInt16 code = PixgateCheck(c, gPixToolkit.runStart(&c.driver, &c.run), false);
    if (code) {
      // For these three the status says enough, so the text is dropped; any other failure keeps
      // the toolkit's text for the caller.
      if (code == PixCancelled || code == PixPaperJam || code == PixNoPaper) b->errorText[0] = 0;
      b->status = code == PixCancelled  ? TovikStatusCancelled
                  : code == PixPaperJam ? TovikStatusPaperJam
                  : code == PixNoPaper  ? TovikStatusNoPage
                                        : TovikStatusDeviceFailure;
      return;
    }
    b->data = c.band;
    c.running = c.realData = true;
    c.blankFill = false;
    // Whatever the previous page left in the stitch buffer must go, or it would become the first
    // rows of this one.
    c.stitchHeld = c.rowsDelivered = c.bandRows = 0;
    c.received = 0;
    SetLong(c, PixTagPageStart, 0);
    c.driver.yield = gPixPlatform.yield;
  }
  // Whole rows still held go out before more is pulled.
  if (PixgateMustDrain(c)) {
    b->data = c.band;
    PixgateStitch(c);
    return;
  }
  QSInt32 length;
  if (c.realData) {
    length = gPixToolkit.runStep(&c.driver, c.run, c.transfer, PixgateTransferSize, 0);
    // A length of zero or more is a byte count. A negative one is an error code, which
    // PixgateCheck replaces by the meaning that the switch below tests.
    if (length < 0) length = PixgateCheck(c, length, false);
    if (length > PixgateTransferSize) length = PixgateTransferSize;
  } else {
    length = PixgateBlankStep(c);
    if (length < 0) {
      c.running = c.blankFill = false;
      b->data = nullptr;
      return;
    }
  }
  if (length >= 0) {
    // Counts what the driver delivered, including bytes that PixgateAppend may drop, because
    // expected is measured in driver bytes too.
    c.received += static_cast<QSUns32>(length);
    PixgateAppend(c, c.transfer, static_cast<QSUns32>(length));
    b->data = c.band;
    PixgateStitch(c);
    return;
  }
  switch (length) {
    case PixCancelled: b->status = TovikStatusCancelled; break;
    case PixEndOfPage:
      // A short page is filled up: with 9000 of 10000 bytes received, PixgateBlankStep later
      // supplies the other 1000. Data stays set meanwhile, so the caller keeps asking.
      if (c.received < c.expected)
        c.blankFill = true;
      else
        b->data = nullptr;
      break;
    case PixDiskFull: b->status = TovikStatusDiskFull; break;
    case PixPaperJam: b->status = TovikStatusPaperJam; break;
    default: b->status = TovikStatusDeviceFailure; break;
  }
  if (length == PixCancelled || length == PixEndOfPage || length == PixDiskFull || length == PixPaperJam)
    b->errorText[0] = 0;
  // The run is over for the toolkit in every case that gets here, and clearing realData keeps
  // CloseSteps from ending it again.
  gPixToolkit.runEnd(&c.driver, c.run);
  c.run = nullptr;
  c.realData = false;
  // The page is still running for the caller; the next call finds realData off and takes the blank
  // step.
  if (c.blankFill) return;
  EndPageOfRun(c);
  if (b->status != TovikStatusSuccess) {
    b->data = nullptr;
    PixgateSend(c, PixMsgPageFailed, 0, nullptr);
    b->pagePending = 0;
  } else if (b->documentType == TovikSingleSidedPage || b->documentType == TovikDoubleSidedPage) {
    b->pagePending = 0;
  } else {
    // Only stacks ask the feeder whether another page waits; single-page types report none.
    b->pagePending = FeederTest(c) == TovikStatusSuccess ? 1 : 0;
  }
}

// Also runs after an Open that failed halfway, so each step first tests how far things got.
void CloseSteps(PixgateContext &c) {
  TovikModuleBlock *b = c.block;
  if (c.running && c.realData) gPixToolkit.runEnd(&c.driver, c.run);
  c.run = nullptr;
  if (c.driverLoaded) {
    PixgateSend(c, PixMsgUnlink, 0, nullptr);
    SetLong(c, PixTagPageStart, 0);
    // Unloading comes after the messages, which still go through the driver's entry; the record is
    // then cleared so that PixgateSend fails instead of calling it.
    gPixToolkit.unload(&c.driver);
  }
  c.driver = PixDriverRecord{};
  // The data pointer is handed out only as the band buffer (or the device
  // list, which the caller owns); it is never freed on its own.
  if (b->data == c.band) b->data = nullptr;
  FreeBlock(c, c.transfer);
  FreeBlock(c, c.band);
  FreeBlock(c, c.stitch);
  // The flag is saved before it is cleared, so that done is called once for each successful init.
  bool wasInitialized = c.initialized;
  c.running = c.realData = c.blankFill = c.initialized = c.driverLoaded = c.driverInitialized = false;
  c.firstContinue = c.feederCapable = c.invert = c.planarMode = c.ready = false;
  if (wasInitialized) gPixToolkit.done();
}

// List and Configure each run in their own session of the toolkit.
void InSession(PixgateContext &c, void (*step)(PixgateContext &)) {
  if (gPixToolkit.init() != 0) {
    c.block->status = TovikStatusNoMemory;
    return;
  }
  gPixToolkit.setLanguage(PixgateLanguageId(c.block->language));
  step(c);
  gPixToolkit.done();
}

}  // namespace

void PixgateLog(const char *source, const char *format, ...) {
  char line[600];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  PlugInLog(source, 0, line, 0);
}

QSInt32 PixgateSend(PixgateContext &c, QSUns32 message, uintptr_t argument, void *result) {
  // Without a loaded driver a message simply fails with -1, so callers fall back to their
  // defaults.
  if (!c.driver.entry) return -1;
  return c.driver.entry(c.driver.handle, message, argument, result);
}

void PixgateDriverText(PixDriverRecord &driver, QSUns32 code, char *buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (!driver.entry) return;
  // One zeroed byte more than PixTextSize, closed again after the call, keeps the text ended even
  // if the driver fills all of PixTextSize.
  char text[PixTextSize + 1] = "";
  if (driver.entry(driver.handle, PixMsgGetText, code, text) < 0) return;
  text[PixTextSize] = 0;
  size_t n = strnlen(text, PixTextSize - 1);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
}

// Returns 0 for a code that is no failure. Otherwise it leaves the toolkit's text in the block and
// returns the code's meaning; with show set, the text goes to a message box and is then emptied.
QSInt16 PixgateCheck(PixgateContext &c, QSInt32 code, bool show) {
  if (code >= 0) return 0;
  TovikModuleBlock *b = c.block;
  char text[PixTextSize + 1] = "";
  if (gPixToolkit.text) {
    // The driver record goes along only for codes below -65536 and while a driver is loaded. For
    // example -5 is 0xfffffffb, which is not below 0xffff0000, so it is looked up without a
    // record.
    PixDriverRecord *record = static_cast<QSUns32>(code) < 0xffff0000u && c.driver.entry ? &c.driver : nullptr;
    gPixToolkit.text(0, record, static_cast<QSUns32>(code), text, PixTextSize - 1);
    text[PixTextSize] = 0;
  }
  CopyText(b->errorText, text);
  if (show && b->errorText[0]) {
    if (gPixPlatform.messageBox) gPixPlatform.messageBox(b->errorText, c.caption);
    b->errorText[0] = 0;
  }
  return PixCodeMeaning(code);
}

void PixgateEntry(QSUns32 message, TovikModuleBlock *b) {
  if (!b) return;
  PixgateLog("LIBMAIN", "ENTRYPOINT %lu in", static_cast<unsigned long>(message));
  if (!b->allocate || !b->free) {
    b->status = TovikStatusNotSupported;
    return;
  }
  // The first message makes the context, and the zero fill means that no driver, buffer or session
  // is held yet. This needs PixgateContext to stay a plain structure that may be cleared bytewise.
  if (!b->context) {
    void *block = b->allocate(PixgateContextSize);
    if (!block) {
      b->status = TovikStatusNoMemory;
      return;
    }
    std::memset(block, 0, PixgateContextSize);
    b->context = block;
  }
  auto &c = *static_cast<PixgateContext *>(b->context);
  // Set anew at each message, so the context follows the block even if the caller passes it at
  // another address.
  c.block = b;
  b->status = TovikStatusSuccess;
  bool ends = true;
  switch (message) {
    case TovikMessageList: InSession(c, PixgateList); break;
    case TovikMessageConfigure: InSession(c, PixgateConfigure); break;
    case TovikMessageInfo:
      b->pixelFlavor = 7;
      b->documentFlavor = 15;
      b->pluginFlavor = 0;
      break;
    case TovikMessageOpen:
      Open(c);
      // A failed Open releases the driver and buffers at once but keeps the context, which the
      // caller's Close then frees.
      if (b->status != TovikStatusSuccess) CloseSteps(c);
      ends = false;
      break;
    case TovikMessageContinue:
      Continue(c);
      ends = false;
      break;
    case TovikMessageClose: CloseSteps(c); break;
    default:
      b->status = TovikStatusNotSupported;
      ends = false;
      break;
  }
  // List, Configure, Info and Close are complete in themselves and give up the context. The
  // reference c is invalid after this, so nothing below may use it.
  if (ends) {
    b->free(b->context);
    b->context = nullptr;
  }
  PixgateLog("LIBMAIN", "ENTRYPOINT %lu out, status %u", static_cast<unsigned long>(message),
             static_cast<unsigned>(b->status));
}
