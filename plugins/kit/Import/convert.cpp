// Image files into pages of one PDF file through the toolkit's conversion
// drivers: F_PIXIF reads each page into an in-memory page through
// PIXMISIS, FROMPIXM reads it out into PIXFPACK, which adds it to the
// output. Progress goes to the status bar, every step to the log.
#include <cstdio>
#include <cstring>
#include <vector>

#include "snapload.h"

namespace {

// Filled by ConvertOpen and reused for every file until ConvertClose. loaded is true only when all
// four records are usable.
struct Drivers {
  PixDriverRecord pixif{}, pixfPack{}, fromPixm{}, toPixm{};
  bool loaded = false;
} gDrivers;

const ConvertToolkit *Kit() { return ImportCurrentPlatform().toolkit ? ImportCurrentPlatform().toolkit() : nullptr; }

void Log(const char *text) { PLUGIN_LOG(text, 0); }

// The toolkit keeps its code in the high word of a result: 0x00050000 gives 5, and -1 gives -1.
// The shift is done unsigned so that no sign bits come in.
QSInt16 CodeOf(QSInt32 result) { return static_cast<QSInt16>(static_cast<QSUns32>(result) >> 16); }

void Status(QSInt16 percent) { ImportCurrentPlatform().showStatus(1, percent, 1001); }

// A record that was never loaded has no entry and answers -1, which callers see as an ordinary
// failure.
QSInt32 Send(PixDriverRecord &d, QSUns32 message, QSUns32 tag, void *value) {
  return d.entry ? d.entry(d.handle, message, tag, value) : -1;
}
QSInt32 SetText(PixDriverRecord &d, QSUns32 tag, const char *text) {
  return Send(d, PixMsgSetText, tag, const_cast<char *>(text));
}
// The driver gets the address of this function's own parameter, which is valid only during the
// call.
QSInt32 SetLong(PixDriverRecord &d, QSUns32 tag, QSInt32 value) { return Send(d, PixMsgSetLong, tag, &value); }
// Message 272 links a driver to the next one: that driver's record goes
// in the value (null unlinks); the tag is 0.
QSInt32 Link(PixDriverRecord &d, PixDriverRecord *next) {
  return d.entry ? d.entry(d.handle, PixMsgUnlink, 0, next) : -1;
}

// The codes a run ends with that mean "done".
bool NormalEnd(QSInt32 result) { return CodeOf(result) == PixEndOfPage || CodeOf(result) == 0; }

}  // namespace

// Picks the output form from the input's. One bit in one sample gives compression 4 and
// photometric 0; 8 bits in one sample with photometric 0 gives 5 and 1. Any photometric value
// outside the listed ones returns false, and the caller then rejects the page.
bool ConvertTagsFor(QSInt32 bits, QSInt32 samples, QSInt32 photometric, ConvertOutputTags *tags) {
  tags->compression = bits * samples == 1 ? 4 : 5;
  tags->bitsPerSample = bits;
  tags->samplesPerPixel = samples;
  switch (photometric) {
    case 0:
    case 1: tags->photometric = tags->compression == 5 ? 1 : 0; return true;
    case 2:
    case 120: tags->photometric = 2; return true;
    case 3: tags->photometric = 3; return true;
    default: return false;
  }
}

bool ConvertOpen() {
  if (gDrivers.loaded) return true;
  const ConvertToolkit *kit = Kit();
  if (!kit) return false;
  Log("ConvertOpen PixdfltInit");
  if (kit->dfltInit() < 0) return false;
  Log("ConvertOpen PixmInitialize");
  if (kit->pixmInit() < 0) return false;
  if (kit->pipeInit() >= 0) {
    struct Load {
      const char *name;
      PixDriverRecord *record;
      PixDrvLoadProc proc;
    } loads[] = {{"PIXMISIS", &gDrivers.toPixm, kit->load},
                 {"FROMPIXM", &gDrivers.fromPixm, kit->load},
                 {"F_PIXIF", &gDrivers.pixif, kit->loadNamed},
                 {"PIXFPACK", &gDrivers.pixfPack, kit->loadNamed}};
    // done counts the drivers loaded so far, so a failure unloads exactly those: if F_PIXIF fails,
    // done is 2 and only PIXMISIS and FROMPIXM are unloaded.
    size_t done = 0;
    for (; done < 4; ++done) {
      Log("ConvertOpen PixDrvLoad");
      if (loads[done].proc(0, loads[done].name, loads[done].record, 0) < 0) break;
    }
    if (done == 4) {
      gDrivers.loaded = true;
      return true;
    }
    for (size_t i = 0; i < done; ++i) kit->unload(loads[i].record);
    kit->pipeDone();
  }
  kit->dfltDone();
  return false;
}

void ConvertClose() {
  if (!gDrivers.loaded) return;
  const ConvertToolkit *kit = Kit();
  Log("ConvertClose");
  if (kit) {
    // The drivers go before the pipe, page and default layers they were loaded on, which are then
    // closed in the reverse of their opening order.
    kit->unload(&gDrivers.pixif);
    kit->unload(&gDrivers.pixfPack);
    kit->unload(&gDrivers.fromPixm);
    kit->unload(&gDrivers.toPixm);
    kit->pipeDone();
    kit->pixmDone();
    kit->dfltDone();
  }
  // Empty records make Send answer -1 and let ConvertOpen start afresh.
  gDrivers = Drivers{};
}

namespace {

// Why a file ended; shown says its message is out already.
struct Pending {
  // 0 lets ConvertImage go on to the next page; anything else stops its loop. Fail sets -1, a
  // cancel sets PixCancelled, and a writing run that cannot start leaves the toolkit's own code.
  QSInt32 code = 0;
  bool shown = false;
};

void Fail(Pending *p, QSInt32 kind, const char *name) {
  ImportShowError(kind, name);
  p->code = -1;
  p->shown = true;
}

// One page p (from 0): read into an in-memory page, then out into the
// packer. Errors leave their code in *p.
void ConvertPage(const ConvertToolkit &kit, const char *input, QSInt32 p, bool append, Pending *pending,
                 bool *cancelled) {
  const ImportPlatform &platform = ImportCurrentPlatform();
  char line[600];
  std::snprintf(line, sizeof line, "ConvertImage doing page %d of %.500s", static_cast<int>(p), input);
  Log(line);
  Status(0);
  // The driver counts pages from 1, the loop from 0.
  if (SetLong(gDrivers.pixif, PixTagPageNumber, p + 1) < 0) return Fail(pending, 21, input);
  // Only the first page of a new output goes without this; later pages, and every page when
  // appending, are added to what is there.
  if (p > 0 || append) SetLong(gDrivers.pixfPack, PixTagAddPage, 1);

  // These values stand when the driver does not answer for a tag, as get stores only on a result
  // of 0. The photometric default depends on samples, so it is set after samples has been read.
  QSInt32 width = 1, rows = 1, samples = 1, bits = 1, compression = 1, photometric = 0;
  auto get = [&](QSUns32 tag, QSInt32 *value) {
    QSInt32 v = 0;
    if (Send(gDrivers.pixif, PixMsgGetLong, tag, &v) == 0) *value = v;
    return true;
  };
  get(PixTagWidth, &width);
  get(PixTagLength, &rows);
  get(PixTagSamplesPerPixel, &samples);
  get(PixTagBitsPerSample, &bits);
  get(PixTagCompression, &compression);
  photometric = samples == 3 ? 2 : 0;
  get(PixTagPhotometric, &photometric);

  // Bytes in a row, rounded up: 1001 pixels of one bit take 126. It is computed in 64 bits because
  // the product can exceed 32.
  const long long rowBytes = (static_cast<long long>(bits) * samples * width + 7) / 8;
  if (rowBytes > 32767 || rowBytes <= 0 || rows <= 0) return Fail(pending, 11, nullptr);
  // The largest whole number of rows within 32767 bytes: for rows of 126 bytes that is 260 rows,
  // or 32760. The check above ensures at least one row fits.
  const QSInt32 chunk = static_cast<QSInt32>(32767 / rowBytes * rowBytes);
  ConvertOutputTags out;
  if (!ConvertTagsFor(bits, samples, photometric, &out)) return Fail(pending, 17, input);
  // The leading 5 counts the tag and value pairs that follow, and the logging loop below relies on
  // the same layout. Adding a pair means changing both the count and the loop's bound of 11.
  const QSInt32 tagList[] = {
      5, 1687, 1, 259, out.compression, 258, out.bitsPerSample, 277, out.samplesPerPixel, 262, out.photometric};

  PixmPage *page = nullptr;
  if (kit.pageNew(&page) < 0 || !page) return Fail(pending, 11, nullptr);
  PixDriverRecord pipe{};
  bool pipeLoaded = false;
  std::vector<unsigned char> buffer;
  // Clean-up of the page on every path.
  struct CleanUp {
    // Holds pipeLoaded by reference, so the destructor sees whether the pipe was loaded later on.
    // It is declared after pipe and pipeLoaded and therefore runs while they still exist, on each
    // return from here on and when an exception passes through.
    const ConvertToolkit &kit;
    PixmPage *page;
    PixDriverRecord &pipe;
    bool &pipeLoaded;
    ~CleanUp() {
      kit.pageFree(page);
      Link(gDrivers.fromPixm, nullptr);
      Link(gDrivers.pixif, nullptr);
      if (pipeLoaded) {
        kit.pipeTakeApart(&pipe);
        kit.pipeUnload(&pipe);
      }
    }
  } cleanUp{kit, page, pipe, pipeLoaded};

  // Sets up the reading chain: F_PIXIF sends its data to PIXMISIS, which stores it in page.
  if (kit.bindPage(&gDrivers.toPixm, nullptr, page) < 0) return Fail(pending, 11, nullptr);
  Link(gDrivers.pixif, &gDrivers.toPixm);

  // Reading run.
  void *run = nullptr;
  if (kit.runStart(&gDrivers.pixif, &run) < 0) return Fail(pending, 18, input);
  buffer.resize(8192);
  QSInt32 result = 0, shown = 0;
  for (;;) {
    result = kit.runStep(&gDrivers.pixif, run, buffer.data(), 8192, 0);
    // A negative result ends the run whether the page is finished or has failed; NormalEnd tells
    // the two apart once the run is closed.
    if (result < 0) break;
    if (platform.escapePressed()) {
      kit.runEnd(&gDrivers.pixif, run);
      pending->code = PixCancelled;
      *cancelled = true;
      return;
    }
    QSInt32 filled = 0;
    kit.pageGetTag(page, PixTagLength, &filled);
    // Reading takes the first half of the bar, measured by the rows already in the page. With 300
    // of 1000 rows percent is 15 and 14 is shown; the next update comes at 16, so the bar is not
    // redrawn at every step.
    const QSInt32 percent = static_cast<QSInt32>(static_cast<long long>(filled) * 50 / rows);
    if (percent >= shown + 2) {
      shown = percent / 2 * 2;
      Status(static_cast<QSInt16>(shown));
    }
  }
  kit.runEnd(&gDrivers.pixif, run);
  if (!NormalEnd(result)) return Fail(pending, CodeOf(result) == PixBadPage ? 21 : 18, input);

  // Writing run.
  if (kit.bindPage(&gDrivers.fromPixm, nullptr, page) < 0) return Fail(pending, 18, input);
  for (size_t i = 1; i < 11; i += 2) {
    std::snprintf(line, sizeof line, "ConvertImage Tag=0x%x[%d] Value=%d", static_cast<unsigned>(tagList[i]),
                  static_cast<int>(tagList[i]), static_cast<int>(tagList[i + 1]));
    Log(line);
  }
  char pipeName[PixTextSize] = "";
  if (kit.pipeBuild(&gDrivers.fromPixm, tagList, pipeName) < 0) return Fail(pending, 17, input);
  pipeName[PixTextSize - 1] = 0;
  PixDriverRecord *chain = &gDrivers.pixfPack;
  // pipeBuild names the driver needed between page and packer. With a name, that driver is loaded
  // and PIXFPACK is appended to it; with none, FROMPIXM feeds PIXFPACK directly.
  if (*pipeName) {
    if (kit.loadNamed(0, pipeName, &pipe, 0) < 0) return Fail(pending, 11, nullptr);
    // Set right after loading, so CleanUp takes the pipe apart even if a later step fails.
    pipeLoaded = true;
    kit.pipeAppend(&pipe, &gDrivers.pixfPack);
    chain = &pipe;
  }
  Link(gDrivers.fromPixm, chain);
  Status(50);
  // No message is shown here; ConvertImage chooses one from the code, such as those for a full
  // disk or missing permission.
  if (QSInt32 started = kit.runStart(&gDrivers.fromPixm, &run); started < 0) {
    pending->code = CodeOf(started);
    return;
  }
  buffer.assign(static_cast<size_t>(chunk), 0);
  shown = 50;
  for (;;) {
    result = kit.runStep(&gDrivers.fromPixm, run, buffer.data(), chunk, 0);
    if (result < 0) break;
    if (platform.escapePressed()) {
      kit.runEnd(&gDrivers.fromPixm, run);
      pending->code = PixCancelled;
      *cancelled = true;
      return;
    }
    QSInt32 progress[2] = {0, 0};
    Send(gDrivers.fromPixm, PixMsgGetRational, PixTagProgress, progress);
    // Progress comes as numerator and denominator, and a denominator of 0 means no update. Writing
    // fills the second half: 1 of 4 gives 50 + 12 = 62.
    if (progress[1] > 0) {
      const QSInt32 percent = 50 + static_cast<QSInt32>(static_cast<long long>(progress[0]) * 50 / progress[1]);
      if (percent >= shown + 2) {
        shown = percent / 2 * 2;
        Status(static_cast<QSInt16>(shown));
      }
    }
  }
  kit.runEnd(&gDrivers.fromPixm, run);
  if (!NormalEnd(result)) return Fail(pending, CodeOf(result) == PixOutOfMemory ? 11 : 19, nullptr);
  Status(100);
}

}  // namespace

// Returns 1 when every page went through and 0 otherwise; *cancelFlag separates a cancel from a
// failure. ConvertOpen must have succeeded first, or error 16 is shown.
QSInt16 ConvertImage(const char *input, const char *output, bool append, QSInt16 *cancelFlag) {
  const ImportPlatform &platform = ImportCurrentPlatform();
  *cancelFlag = 0;
  // The answer is dropped; only the calls inside ConvertPage's loops can cancel.
  platform.escapePressed();
  Status(0);
  // A new output is cut back, not deleted: the file stays the one made
  // under its name (the import's temporary file is created exclusively),
  // never a file another program put there in between.
  if (!append && !platform.truncateFile(output, 0)) platform.deleteFile(output);
  if (platform.fileExists(output) && !platform.canWriteAlone(output)) {
    ImportShowError(2, nullptr);
    return 0;
  }
  const ConvertToolkit *kit = Kit();
  if (!kit || !gDrivers.loaded) {
    ImportShowError(16, nullptr);
    return 0;
  }
  // What the output held before this file, to go back to when it fails.
  const long long before = append ? platform.fileSize(output) : -1;

  // A file that cannot be used shows up when its name is set, and the code decides between
  // messages for permission, unsupported form, damage and the rest.
  if (QSInt32 r = SetText(gDrivers.pixif, PixTagInputFile, input); r < 0) {
    const QSInt16 code = CodeOf(r);
    const QSInt32 kind = code == PixNoPermission || code == PixNoPermission2 ? 3
                         : code == PixUnsupported || code == PixUnsupported2 ? 17
                         : code == PixCorrupt                                ? 21
                                                                             : 18;
    ImportShowError(kind, input);
    return 0;
  }
  QSInt32 pages = 1;
  // A driver that gives no page count is treated as holding one page.
  if (Send(gDrivers.pixif, PixMsgGetLong, PixTagPageCount, &pages) != 0) pages = 1;
  SetLong(gDrivers.pixfPack, PixTagOutputBuffer, 0x100000);
  SetText(gDrivers.pixfPack, PixTagOutputFile, output);

  Pending pending;
  bool cancelled = false;
  for (QSInt32 p = 0; p < pages && pending.code == 0; ++p) {
    // An exception has already run ConvertPage's CleanUp when it is caught here, and the code of
    // -1 then ends the loop.
    try {
      ConvertPage(*kit, input, p, append, &pending, &cancelled);
    } catch (...) {
      // A page cut short this way fails its file.
      Log("ConvertImage EXCEPTION!!!!");
      ImportShowError(24, nullptr);
      pending.code = -1;
      pending.shown = true;
    }
  }
  SetText(gDrivers.pixif, PixTagInputFile, "");
  SetText(gDrivers.pixfPack, PixTagOutputFile, "");

  // A cancel shows no message and returns before the output is cut back or deleted below.
  if (pending.code == PixCancelled) {
    *cancelFlag = 1;
    return 0;
  }
  if (pending.code == 0 || pending.code == PixEndOfPage) {
    Status(100);
    return 1;
  }
  char line[64];
  std::snprintf(line, sizeof line, "ConvertImage failure [%d]", static_cast<int>(pending.code));
  Log(line);
  // The pages of earlier files stay; a first file leaves nothing.
  if (before >= 0)
    platform.truncateFile(output, before);
  else
    platform.deleteFile(output);
  // Skipped when Fail or the exception branch has already told the user, so a failure gives one
  // message.
  if (!pending.shown) {
    const QSInt32 kind = pending.code == PixNoPermission || pending.code == PixNoPermission2 ? 4
                         : pending.code == PixDiskFull                                       ? 12
                                                                                             : 19;
    ImportShowError(kind, nullptr);
  }
  return 0;
}
