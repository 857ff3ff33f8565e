// The PostScript document writer: ranges, the DSC header, the prolog and
// setup, the pages and the trailer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lym_reader.h"
#include "pd_catalog.h"
#include "pd_model.h"
#include "pd_page_content.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"
#include "qs_notify.h"
#include "qs_stream_kinds.h"

using namespace psw;

namespace {

// What an EPS file's conformance line adds after the DSC header comment.
const char kEpsfConformance[] = " EPSF-3.0";

// The order must follow the PSProc indexes, because the header uses one index for both this table
// and st->procSets.
const char *const kProcSetNames[PSProcCount] = {
    "Orvane Quillon - PDF operators",         "Orvane Quillon - type operators",
    "Orvane Quillon - general image support", "Orvane Quillon - monochrome image support",
    "Orvane Quillon - color image support",   "Orvane Quillon - indexed color image support",
};

// Stream callback for the main output. The data pointer is the job given when the stream was
// opened, so the job must outlive the stream.
QSInt32 QSCALL WriteMain(const void *bytes, QSInt32 count, void *data) {
  auto *job = static_cast<PSPrintJob *>(data);
  return job->write(bytes, count, job);
}

QSInt32 QSCALL WriteProlog(const void *bytes, QSInt32 count, void *data) {
  auto *job = static_cast<PSPrintJob *>(data);
  return job->prologWrite(bytes, count, job);
}

// Points or factors to 16.16 fixed, rounded to the nearest step: 0.5 becomes 32768. QSStreamPrintf
// is given such values for %f here, not doubles.
QSFixed ToFixed(double v) { return static_cast<QSFixed>(std::lround(v * 65536.0)); }

// Where a page's marks land: the page contents put the crop box, turned
// by the page's rotation, with its lower left corner at the origin (left,
// bottom, right, top in points).
void RotatedBox(PDPage page, double out[4]) {
  QSFixedRect box;
  PDPageGetCropBox(page, &box);
  const double w = std::abs(box.right / 65536.0 - box.left / 65536.0);
  const double h = std::abs(box.top / 65536.0 - box.bottom / 65536.0);
  const QSInt32 rotate = ((PDPageGetRotate(page) % 360) + 360) % 360;
  // A quarter turn swaps the sides: a 612 by 792 crop box with rotation 90 gives 0 0 792 612. The
  // lower left corner is 0 0 for any page.
  const bool turned = rotate == 90 || rotate == 270;
  out[0] = 0, out[1] = 0, out[2] = turned ? h : w, out[3] = turned ? w : h;
}

// An Info text as a comment shows it: read into an 80-byte buffer and
// ended at a zero byte; a Unicode text (FE FF) of at most 79 characters
// in the host's code page.
std::string InfoText(PDDoc doc, const char *key) {
  // The buffer starts zeroed and one byte is kept back from the read, so the text always ends in a
  // zero byte for strlen below.
  char buffer[80] = "";
  QSInt32 n = PDDocGetInfo(doc, key, buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  n = std::min<QSInt32>(n, sizeof buffer - 1);
  if (n < 2 || (unsigned char)buffer[0] != 0xFE || (unsigned char)buffer[1] != 0xFF)
    return std::string(buffer, std::strlen(buffer));
  // Room for the two-byte mark, 79 two-byte units and one spare byte, 161 in all. The count read
  // is limited to 160 and made even, so that half a unit is never converted.
  std::vector<char> units(2 + 2 * 79 + 1);
  n = std::clamp<QSInt32>(PDDocGetInfo(doc, key, units.data(), (QSInt32)units.size()), 0, (QSInt32)units.size() - 1) &
      ~1;
  const auto *bytes = reinterpret_cast<const unsigned char *>(units.data());
  QSUns32 codePage = 0;
  // The first call only asks for the size needed; the second fills a string of that size. Its
  // result is clamped again before the string is cut to it.
  const QSInt32 need = PDTextToHost(bytes, n, &codePage, nullptr, 0);
  if (need <= 0) return std::string();
  std::string host((size_t)need, '\0');
  host.resize((size_t)std::clamp<QSInt32>(PDTextToHost(bytes, n, &codePage, host.data(), need), 0, need));
  return host.substr(0, host.find('\0'));
}

// An Info entry that is missing or empty gives no comment line at all.
void InfoLine(QSStream s, PDDoc doc, const char *key, const char *prefix) {
  const std::string text = InfoText(doc, key);
  if (!text.empty()) WriteCommentLine(s, prefix, text.data(), (QSInt32)text.size());
}

// Owns the page being printed, so that one release after each QSTry covers both the normal path
// and an error halfway through a page.
struct Held {
  PDPage page = nullptr;
  bool content = false;
  // The page pointer is cleared before the release calls, so a second Release, or one after a
  // release that raised, does nothing.
  void Release() {
    if (!page) return;
    PDPage p = page;
    page = nullptr;
    if (content) QSTryIgnore([&] { PDPageReleaseContent(p); });
    content = false;
    PDPageRelease(p);
  }
};

// `box` is the union of the printed pages' boxes (RotatedBox).
void WriteHeader(PSWriterState *st, const double box[4], QSInt32 printed) {
  // The header tells what the whole document uses, so the survey must have filled the colour and
  // font tables, the procedure set flags and the font counts before this runs.
  PSPrintJob *job = st->job;
  const PSPrintOptions *o = job->options;
  QSStream s = st->stream;
  PDDoc doc = job->document;
  // The conformance line, with the EPSF version for an EPS file.
  QSStreamWriteCString(s, LymDscHeaderComment);
  if (o->eps) QSStreamWriteCString(s, kEpsfConformance);
  QSStreamWriteCRLF(s);
  std::string title = InfoText(doc, "Title");
  // A document without a Title is named after its file. The terminator is set by hand in case the
  // name filled the buffer.
  if (title.empty()) {
    char name[80] = "";
    if (PDDocGetFileName(doc, name, sizeof name) > 0) {
      name[sizeof name - 1] = 0;
      title = name;
    }
  }
  // Document text goes through WriteCommentLine and not through a format, with its length passed
  // along.
  if (!title.empty()) WriteCommentLine(s, "%%Title: ", title.data(), (QSInt32)title.size());
  QSInt16 major = 1, minor = 0;
  PDDocGetVersion(doc, &major, &minor);
  QSStreamPrintf(s, "%%%%Version: %d %d\n", (QSInt32)major, (QSInt32)minor);
  InfoLine(s, doc, "Creator", "%%Creator: ");
  InfoLine(s, doc, "CreationDate", "%%CreationDate: ");
  InfoLine(s, doc, "Author", "%%For: ");
  QSStreamPrintf(s, "%%%%DocumentData: %s\n", o->binaryOK ? "Binary" : "Clean7Bit");
  if (o->psLevel != 1) QSStreamPrintf(s, "%%%%LanguageLevel: 2\n");
  QSStreamPrintf(s, "%%%%BoundingBox: %d %d %d %d\n", (QSInt32)std::lround(box[0]), (QSInt32)std::lround(box[1]),
                 (QSInt32)std::lround(box[2]), (QSInt32)std::lround(box[3]));
  // Pages is the count over all ranges; an EPS file, which gets no Page comments, states 0.
  QSStreamPrintf(s, "%%%%Pages: %d\n", o->eps ? 0 : printed);
  QSStreamPrintf(s, "%%%%DocumentProcessColors: Cyan Magenta Yellow Black\n");
  ColourTable &colours = Colours(st);
  if (!colours.empty()) {
    QSStreamPrintf(s, "%%%%DocumentCustomColors:\n");
    auto colourName = [](QSAtom atom) {
      const char *name = QSAtomGetString(atom);
      return std::string(name ? name : "");
    };
    for (auto &c : colours) {
      const std::string name = colourName(c.first);
      WriteCommentLine(s, "%%+ ", name.data(), (QSInt32)name.size());
    }
    for (auto &c : colours) {
      const QSFixed *v = c.second.values;
      // Kind 4 << 16 has four values and is written as CMYK; any other kind is written as RGB from
      // its first three values.
      if (c.second.kind == (4 << 16))
        QSStreamPrintf(s, "%%%%CMYKCustomColor: %f %f %f %f ", v[0], v[1], v[2], v[3]);
      else
        QSStreamPrintf(s, "%%%%RGBCustomColor: %f %f %f ", v[0], v[1], v[2]);
      const std::string name = colourName(c.first);
      WriteCommentLine(s, "", name.data(), (QSInt32)name.size());
    }
  }
  bool procsUsed = false;
  for (QSUns16 f : st->procSets) procsUsed |= f != 0;
  // Lists the fonts of one sort, needed (0) or supplied (1). The table's value is compared as zero
  // or not zero, so any nonzero value counts as supplied. Fonts sent under a name of their own are
  // not separate records in the table and are added from OwnProgramFontNames.
  auto fontComments = [&](QSUns16 supplied) {
    for (auto &f : Fonts(st)) {
      if ((f.second != 0) != (supplied != 0)) continue;
      char name[100] = "";
      if (PDFontGetUsedFontName(f.first, name, sizeof name) <= 0 || !name[0]) PDFontGetName(f.first, name, sizeof name);
      QSStreamPrintf(s, "%%%%+ font %s\n", psw::PSPlainName(name).c_str());
    }
    if (supplied)
      for (const std::string &own : psw::OwnProgramFontNames(st)) QSStreamPrintf(s, "%%%%+ font %s\n", own.c_str());
  };
  auto procComments = [&] {
    for (int i = 0; i < PSProcCount; ++i)
      if (st->procSets[i]) {
        QSStreamWriteCString(s, "%%+ procset ");
        WriteCommentString(s, kProcSetNames[i], (QSInt32)std::strlen(kProcSetNames[i]));
        QSStreamPrintf(s, " 1.2 0\n");
      }
  };
  // With procsetPlacement 2 PSWriteProcSets sends nothing, so the procedure sets are listed as
  // needed; with other values they are listed as supplied.
  if ((procsUsed && o->procsetPlacement == 2) || st->neededFonts > 0) {
    QSStreamPrintf(s, "%%%%DocumentNeededResources:\n");
    fontComments(0);
    if (o->procsetPlacement == 2) procComments();
  }
  if ((procsUsed && o->procsetPlacement != 2) || st->suppliedFonts > 0) {
    QSStreamPrintf(s, "%%%%DocumentSuppliedResources:\n");
    fontComments(1);
    if (o->procsetPlacement != 2) procComments();
  }
  QSStreamPrintf(s, "%%%%EndComments\n");
  if (!o->eps) QSStreamPrintf(s, "%%%%BeginDefaults\n%%%%EndDefaults\n");
}

// Both writers are called for each font, and the current group decides which of them acts: groups
// 1 to 3 let fonts through, group 4 only encodings. Returning 1 goes on to the next entry.
QSBool FontGroupEntry(PSResourceEntry *e, void *data) {
  auto *st = static_cast<PSWriterState *>(data);
  PSWriteFontResource(e, st);
  PSWriteFontEncoding(e, st);
  return 1;
}

// Sets the group that the font writers test, then walks either all fonts (a negative page) or
// those of one page. The comment is used as a format, hence the doubled percent signs at the
// callers. The caller sets the group back to 0 afterwards.
void FontGroup(PSWriterState *st, QSInt16 group, const char *comment, QSInt32 page) {
  st->fontGroup = group;
  QSStreamPrintf(st->stream, comment);
  if (page < 0)
    PSCollectorEnum(st->collector, QSAtom_Font, FontGroupEntry, st);
  else
    PSCollectorWalkPage(st->collector, page, PSWritePageFontEntry, st);
}

}  // namespace

extern "C" void PSPrintOptionsInit(PSPrintOptions *o) {
  // Everything not named below is zero, among it the range list; PSNormaliseRanges takes an empty
  // list as the whole document.
  std::memset(o, 0, sizeof *o);
  o->annotations = 1;
  o->emitStructure = 1;
  o->psLevel = 2;
  // Placement 2 means that the font itself is not sent, only its encoding (see PSFontPlacement).
  o->standardFonts = 2;
  o->type3Fonts = 1;
  o->pageSave = 1;
  o->dscComments = 1;
  o->pdfVars = 1;
  o->binaryOK = 1;
  o->scalePercent = 100.0f;
  o->pageSetupOption = 1;
}

// Copies the ranges that hold at least one page to out and returns their number. Both ends of a
// kept range lie inside the document and on pages of its kind, so callers can step by 1 or 2 from
// first to last. The out array needs room for count entries, and for one even when count is 0.
extern "C" QSInt32 PSNormaliseRanges(const PSPageRange *ranges, QSInt32 count, QSInt32 pageCount, QSBool eps,
                                     PSPageRange *out) {
  const PSPageRange all{0, pageCount - 1, PSRangeAll};
  if (!ranges || count < 1) ranges = &all, count = 1;
  QSInt32 kept = 0;
  const QSInt32 lastPage = pageCount - 1;
  for (QSInt32 i = 0; i < count; ++i) {
    PSPageRange r = ranges[i];
    if (r.kind != PSRangeOdd && r.kind != PSRangeEven) r.kind = PSRangeAll;
    if (r.first < 0) r.first = 0;
    // 0-based: odd pages counted from 1 are the even indexes.
    if (r.kind == PSRangeOdd && (r.first & 1)) ++r.first;
    // The start moves forward and the end backward to a page of the right kind. Odd pages from
    // index 1 to 4 become 2 to 4, that is pages 3 and 5. Even pages of a one-page document become
    // 1 to -1 and are dropped below.
    if (r.kind == PSRangeEven && !(r.first & 1)) ++r.first;
    // A negative or too large last page means up to the end of the document.
    if (r.last < 0 || r.last > lastPage) r.last = lastPage;
    if (r.kind == PSRangeOdd && (r.last & 1)) --r.last;
    if (r.kind == PSRangeEven && !(r.last & 1)) --r.last;
    // A first page past the end is left out, never clamped to a page that
    // does not exist.
    if (r.last < r.first || r.first > lastPage) continue;
    out[kept++] = r;
  }
  // An EPS file holds a single page: the first one of the first range kept.
  if (eps && kept > 0) out[0].last = out[0].first, kept = 1;
  return kept;
}

// Sends the procedure sets that the survey found in use, framed by the PostScript that opens and
// closes their dictionaries. The order matters, since later text uses dictionaries that earlier
// text has set up.
extern "C" void PSWriteProcSets(PSWriterState *st) {
  PSPrintJob *job = st->job;
  const PSPrintOptions *o = job->options;
  if (o->procsetPlacement == 2) return;
  QSStream s = st->stream;
  const bool level1 = o->psLevel == 1 || o->separations;
  // The stream is flushed before the callback, so that buffered text stays ahead of the set even
  // if the callback writes by another route.
  auto send = [&](QSInt32 n) {
    QSStreamFlush(s);
    job->sendProcSet(s, n, job);
  };
  if (!level1) send(1);
  // The old packing mode stays on the operand stack until the setpacking near the end, so
  // everything sent in between must leave the stack balanced. The test with where lets
  // interpreters without packing pass over it.
  QSStreamPrintf(s, "/currentpacking where{pop currentpacking true setpacking}if\n");
  // Room for every name the procedure sets define, the shading and clipping
  // text procedures included: 85 entries are too few, and a level-1
  // dictionary does not grow.
  QSStreamPrintf(s, "userdict /PDF 100 dict put\n");
  send(2);
  // These two dictionaries stay open for all the sets that follow and are closed by the end end
  // below.
  QSStreamPrintf(s, "PDFVars begin PDF begin\n");
  send(3);
  if (level1) send(4);
  if (o->separations) {
    QSStreamPrintf(s, "/_ColorSep5044? true dd\n");
    send(13);
  }
  send(5);
  const bool text = st->procSets[PSProcText] != 0;
  bool images = false;
  for (int i = PSProcImages; i < PSProcCount; ++i) images |= st->procSets[i] != 0;
  if (text) {
    send(6);
    // The two open brackets are filled by pieces 101 and 102, each closed by the TE line printed
    // after it.
    QSStreamPrintf(s, "PDFText begin\n[");
    send(101);
    QSStreamPrintf(s, "0 TE\n[");
    send(102);
    QSStreamPrintf(s, "1 TE\nend\n");
  }
  if (images) {
    send(7);
    if (level1) {
      if (st->procSets[PSProcMono]) send(8);
      if (st->procSets[PSProcColour]) send(9);
      if (st->procSets[PSProcIndexed]) send(10);
    }
    send(11);
  }
  if (o->shrinkToFit) send(12);
  // Closes PDF and PDFVars and puts back the packing mode saved at the start.
  QSStreamPrintf(s, "currentdict readonly pop\nend end\n/currentpacking where {pop setpacking}if\n");
  // InitAll names only the dictionaries that were sent, as a missing one would be an undefined
  // name when it runs. TermAll lists them in reverse, so the one initialised last is terminated
  // first.
  QSStreamWriteCString(s, "PDFVars/InitAll{[PDF");
  if (text) QSStreamWriteCString(s, " PDFText");
  if (images) QSStreamWriteCString(s, " PDFImage");
  QSStreamWriteCString(s, "]{/initialize get exec}forall initgs");
  if (text) QSStreamWriteCString(s, " 0 Tr");
  QSStreamPrintf(s, "}put\n");
  QSStreamWriteCString(s, "PDFVars/TermAll{[");
  if (images) QSStreamWriteCString(s, "PDFImage ");
  if (text) QSStreamWriteCString(s, "PDFText ");
  QSStreamPrintf(s, "PDF]{/terminate get exec}forall}put\n");
}

extern "C" QSInt32 PSWriteDocument(PSPrintJob *job) {
  if (!job || !job->options || !job->document) QSRaiseNoReturn(QSErrBadParm);
  PSPrintOptions *o = job->options;
  if (o->emitStructure && (!job->write || !job->sendProcSet || !job->downloadFont)) QSRaiseNoReturn(QSErrBadParm);
  PDDoc doc = job->document;
  const bool linearized = PDDocIsLinearized(doc) != 0;
  const QSInt32 pageCount = PDDocGetNumPages(doc);
  // At least one entry is set aside, because an empty range list still yields one range for the
  // whole document. The vector is then cut to the ranges kept.
  std::vector<PSPageRange> ranges(std::max<QSInt32>(o->rangeCount, 1));
  ranges.resize(PSNormaliseRanges(o->ranges, o->rangeCount, pageCount, o->eps, ranges.data()));
  if (ranges.empty() || pageCount < 1) return 0;
  const QSInt32 savedLevel = o->psLevel;
  // Separations are written as level 1. The caller's options are changed so that every writer sees
  // it, and the saved level is put back at the end, after an error too.
  if (o->separations) o->psLevel = 1;
  QSInt32 printed = 0;
  // Both ends of a range are on its kind of page, so odd indexes 2 to 4 count (4 - 2) / 2 + 1 = 2
  // pages.
  for (const PSPageRange &r : ranges) printed += (r.last - r.first) / (r.kind == PSRangeAll ? 1 : 2) + 1;

  ColourTable colours;
  FontTable fonts;
  PSWriterState st{};
  st.job = job;
  st.colourTable = &colours;
  st.fontTable = &fonts;
  st.contentPage = -1;
  st.notAllEmitted = !(o->standardFonts == 2 && o->embeddedFonts == 2 && o->type1Fonts == 2 && o->trueTypeFonts == 2 &&
                       o->cidFonts == 2);
  QSStream mainStream = nullptr, prolog = nullptr;
  Held held;
  // All work that can fail runs in here, so that the code after it can release the page, streams
  // and collector before the error is raised.
  QSErrorCode err = QSTry([&] {
    // Collect every page of every range, with the union of their boxes
    // for the header, then survey.
    double box[4] = {0, 0, 0, 0};
    bool anyBox = false;
    for (const PSPageRange &r : ranges)
      for (QSInt32 p = r.first; p <= r.last; p += r.kind == PSRangeAll ? 1 : 2) {
        PDDocRequestPages(doc, p, 1);
        PDPage page = PDDocAcquirePage(doc, p);
        // The page is released before an error is passed on. Only the collector's findings are
        // kept; the page is acquired again when it is printed.
        const QSErrorCode e = QSTry([&] {
          double b[4];
          RotatedBox(page, b);
          if (!anyBox) std::copy(b, b + 4, box), anyBox = true;
          box[0] = std::min(box[0], b[0]), box[1] = std::min(box[1], b[1]);
          box[2] = std::max(box[2], b[2]), box[3] = std::max(box[3], b[3]);
          if (!st.collector)
            st.collector = PSCollectorNew(page);
          else
            PSCollectorAddPage(st.collector, page);
          if (o->annotations) PSCollectorAddAnnots(st.collector, page);
        });
        PDPageRelease(page);
        QSRaiseIfError(e);
      }
    // The base set is always marked; the survey below adds the others by the resources found. It
    // has to finish before the header and the procedure sets are written.
    st.procSets[PSProcPDF] = 1;
    // Inline images need the image sets whatever ProcSet names.
    if (st.collector && st.collector->inlineImages) PSNeedImageSets(&st);
    PSCollectorEnum(st.collector, QSAtomNull, PSSurveyResourceEntry, &st);

    mainStream = QSProcWriteStreamOpen(WriteMain, job);
    // Without a prolog callback the setup goes to the main stream, and both pointers name the same
    // stream; later code compares them so as not to close it twice.
    prolog = job->prologWrite ? QSProcWriteStreamOpen(WriteProlog, job) : mainStream;
    st.prologStream = prolog;
    st.stream = mainStream;
    if (o->emitStructure && o->dscComments) WriteHeader(&st, box, printed);

    // Document setup.
    st.stream = prolog;
    if (o->dscComments) QSStreamPrintf(prolog, "%%%%BeginProlog\n%%%%EndProlog\n%%%%BeginSetup\n");
    // A beginJob that returns 0 skips the fonts, procedure sets and resources of the setup.
    // Notification, setupDone and the pages still follow.
    const bool setup = !job->beginJob || job->beginJob(ranges.data(), (QSInt32)ranges.size(), prolog, job);
    if (setup) {
      if (o->groupFonts) {
        FontGroup(&st, 1, "%% Now emitting TrueType fonts\n", -1);
        FontGroup(&st, 2, "%% Now emitting non-TrueType, non-Type-3 fonts\n", -1);
      }
      if (o->procsetPlacement == 0) PSWriteProcSets(&st);
      if (o->pdfVars) QSStreamPrintf(prolog, "PDFVars begin PDF begin PDFVars/InitAll get exec\n");
      // Type 3 glyph procedures and encoding lines use names that PostScript itself lacks, such as
      // TZ, so groups 3 and 4 wait until the procedure sets are written and initialised.
      if (o->groupFonts) {
        FontGroup(&st, 3, "%% Now emitting Type-3 fonts.\n", -1);
        FontGroup(&st, 4, "%% Now emitting encodings\n", -1);
        // With groupFonts set, the font and encoding writers return at once for group 0, so the
        // resource walk below cannot send the grouped fonts again.
        st.fontGroup = 0;
        QSStreamPrintf(prolog, "%% No more fonts or encodings past this point.\n");
      }
      st.pageLevel = 0;
      const QSErrorCode e = QSTry([&] { PSCollectorWalkDocument(st.collector, PSWriteResourceEntry, &st); });
      held.Release();
      QSRaiseIfError(e);
      if (o->pdfVars) QSStreamPrintf(prolog, "PDFVars/TermAll get exec end end\n");
    }
    // A scale of 100 needs no line, and one of 0 or less is ignored. 50 gives 0.5, which is passed
    // as 32768.
    if (setup && o->scalePercent > 0 && o->scalePercent != 100.0f) {
      const QSFixed f = ToFixed(o->scalePercent * 0.01);
      QSStreamPrintf(prolog, "%f %f scale\n", f, f);
    }
    QSNotifyPDDocAfterPSPageSetup(doc, prolog, (void *)(intptr_t)o->psLevel);
    if (job->setupDone) job->setupDone(prolog, job);
    if (o->dscComments) QSStreamPrintf(prolog, "\n%%%%EndSetup\n");
    if (prolog != mainStream) QSStreamFlush(prolog);
    st.stream = mainStream;

    // A cancel skips the rest of its range and endJob; later ranges poll again.
    bool cancelled = false;
    for (size_t ri = 0; ri < ranges.size(); ++ri) {
      const PSPageRange &r = ranges[ri];
      QSNotifyPDDocBeforePrint(doc, r.first, r.last, nullptr, o->binaryOK);
      const QSErrorCode rangeErr = QSTry([&] {
        for (QSInt32 p = r.first; p <= r.last; p += r.kind == PSRangeAll ? 1 : 2) {
          if (job->pollCancel && job->pollCancel(job)) {
            cancelled = true;
            break;
          }
          if (linearized) PDDocRequestPages(doc, p, 1);
          held.page = PDDocAcquirePage(doc, p);
          PDPage page = held.page;
          if (job->pageStatus) job->pageStatus(page, job);
          // True only when no later range remains and the next step would pass the end of this
          // one.
          const bool isLast = ri + 1 == ranges.size() && p + (r.kind == PSRangeAll ? 1 : 2) > r.last;
          if (o->emitStructure) {
            ++st.pageOrdinal;
            if (o->dscComments && !o->eps) {
              // The first number is the page's place in the document, the second its place in the
              // output: printing pages 3 and 5 gives "3 1" and "5 2".
              QSStreamPrintf(mainStream, "%%%%Page: %d %d\n", p + 1, st.pageOrdinal);
              QSInt32 count = 0;
              const LymObj plate = LymDictGetValue(PDPageGetLymObj(page), QSAtom_PlateColor);
              if (LymObjGetType(plate) == LymTypeString) {
                const unsigned char *bytes = LymStringGetBytes(plate, &count);
                QSStreamPrintf(mainStream, "%%%%PlateColor: ");
                WriteCommentText(mainStream, bytes, count);
                QSStreamPrintf(mainStream, "\n");
              }
              QSStreamPrintf(mainStream, "%%%%BeginPageSetup\n");
            }
            // Level 1 lacks setpagedevice, so the size is not set there. An EPS page takes its
            // size from the crop box, others from the media box.
            if (o->pageSize && o->psLevel != 1) {
              QSFixedRect box;
              if (o->eps)
                PDPageGetCropBox(page, &box);
              else
                PDPageGetMediaBox(page, &box);
              QSStreamPrintf(mainStream, "<</PageSize [%d %d]>> setpagedevice\n",
                             (QSInt32)std::lround(std::abs(box.right - box.left) / 65536.0),
                             (QSInt32)std::lround(std::abs(box.top - box.bottom) / 65536.0));
            }
            // The save object is kept in userdict under pgsave, so the restore after the contents
            // finds it whatever the page left on the stack.
            if (o->pageSave && !o->eps) QSStreamPrintf(mainStream, "userdict /pgsave save put\n");
            if (o->pdfVars) QSStreamPrintf(mainStream, "PDFVars begin PDF begin PDFVars/InitAll get exec\n");
            if (!job->beginPage || job->beginPage(mainStream, page, job)) {
              // Level 1 makes the writers take the fonts placed per page; it goes back to 0 once
              // the page's resources are out.
              st.pageLevel = 1;
              const QSInt32 number = PDPageGetNumber(page);
              if (o->groupFonts) {
                FontGroup(&st, 1, "%% Now emitting TrueType fonts\n", number);
                FontGroup(&st, 2, "%% Now emitting non-TrueType, non-Type-3 fonts\n", number);
                FontGroup(&st, 3, "%% Now emitting Type-3 fonts.\n", number);
                FontGroup(&st, 4, "%% Now emitting encodings\n", number);
                st.fontGroup = 0;
                QSStreamPrintf(mainStream, "%% No more fonts or encodings past this point.\n");
              }
              PSCollectorWalkPage(st.collector, number, PSWriteResourceEntry, &st);
              st.pageLevel = 0;
            }
            if (o->dscComments) QSStreamPrintf(mainStream, "%%%%EndPageSetup\n");
            QSNotifyPDDocBeforePrintPage(doc, p, mainStream);
            // The notification after the page is given the error before it is raised, so each
            // start notice that returns has its counterpart.
            const QSErrorCode pageErr = QSTry([&] { PSWritePageContents(page, mainStream, o, st.collector); });
            QSNotifyPDDocAfterPrintPage(doc, p, mainStream, pageErr);
            QSRaiseIfError(pageErr);
            if (o->pdfVars) QSStreamPrintf(mainStream, "PDFVars/TermAll get exec end end\n");
            if (o->pageSave && !o->eps) QSStreamPrintf(mainStream, "userdict /pgsave get restore\nshowpage\n");
            if (o->dscComments) QSStreamPrintf(mainStream, "%%%%PageTrailer\n%%%%EndPage\n");
          }
          if (job->endPage) job->endPage(mainStream, page, isLast, job);
          held.Release();
        }
      });
      held.Release();
      QSNotifyPDDocAfterPrint(doc, r.first, r.last, rangeErr);
      QSRaiseIfError(rangeErr);
    }
    // The trailer comments are written after a cancel as well, so the output still ends with EOF.
    if (!cancelled && job->endJob) job->endJob(mainStream, job);
    if (o->emitStructure && o->dscComments) QSStreamPrintf(mainStream, "%%%%Trailer\n%%%%EOF\n");
  });
  held.Release();
  // The prolog is closed before the main stream, and only when it is a stream of its own. Closing
  // can fail too; the first error met is the one that is raised.
  if (prolog && prolog != mainStream) {
    QSStream p = prolog;
    prolog = nullptr;
    const QSErrorCode e = QSTry([&] { QSStreamClose(p); });
    if (!err) err = e;
  }
  if (mainStream) {
    QSStream m = mainStream;
    mainStream = nullptr;
    const QSErrorCode e = QSTry([&] { QSStreamClose(m); });
    if (!err) err = e;
  }
  PSCollectorDestroy(st.collector);
  // The level goes back into the caller's options before the error is raised, since nothing after
  // that would run.
  o->psLevel = savedLevel;
  QSRaiseIfError(err);
  return printed;
}
