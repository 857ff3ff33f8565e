// The notes of a document as a whole: the summary (styled text, then a PDF
// file through the text-flow converter), note copying and note export.
#include "pd_notes.h"
#include "notes_priv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pd_annot.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_mem.h"
#include "qs_resource.h"

// Writes a document's text notes as a stream of text, as a summary PDF, or as copies in another
// document. PDDocWriteNotes walks the pages, sorts each page's notes and sends headings and
// contents through a PDNoteWriter, with control records between them when the writer is styled.
// PDDocSummarizeNotes runs it into a temporary file, then feeds that file to the converter from
// PDNoteSummaryFlowNew, which writes the PDF. PDDocExportNotes makes matching empty pages and lets
// PDDocCopyNotes fill them. Failures and cancelling travel as raised errors, so files, pages and
// writers are held by scope guards.
struct PDNoteWriterRec {
  // Points at the caller's string, which must outlive the writer; one or two bytes long.
  const char *eol;
  QSInt32 eolLength;
  void *clientData;
  PDSeqWriteProc write;
  bool styled;
};

namespace {

[[noreturn]] void Fail() { QSRaiseNoReturn(QSErrFailed); }

// ---- The note writer's output ----

void Put(PDNoteWriter w, const void *bytes, size_t n) {
  if (n == 0) return;
  // A short or negative count from the write procedure ends the whole run with an error, so
  // callers need not check each write.
  if (w->write(w->clientData, bytes, (QSInt32)n) < (QSInt32)n) Fail();
}
void Put(PDNoteWriter w, const std::string &s) { Put(w, s.data(), s.size()); }
void Eol(PDNoteWriter w) { Put(w, w->eol, (size_t)w->eolLength); }

// Document text in a styled summary: a paragraph starting with a zero byte
// would read back as a control record, so zero bytes are left out.
void PutText(PDNoteWriter w, std::string s) {
  if (w->styled) s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  Put(w, s);
}

// A control record: a zero byte, the fields least significant byte first,
// the line end.
void Control(PDNoteWriter w, std::initializer_list<QSInt32> fields) {
  // A plain writer gets text and line ends alone, so callers can issue control records without
  // testing the mode.
  if (!w->styled) return;
  std::string r(1, '\0');
  // Going through unsigned keeps negative fields exact: -1.0 in 16.16 is 0xFFFF0000 and goes out
  // as 00 00 FF FF. A style record with the one-byte line end takes 1 + 3 * 4 + 1 = 14 bytes.
  for (QSInt32 f : fields)
    for (int b = 0; b < 4; ++b) r.push_back((char)(((QSUns32)f >> (8 * b)) & 0xFF));
  Put(w, r);
  Eol(w);
}
void StyleRecord(PDNoteWriter w, QSInt32 style, QSInt32 doubleByte) {
  Control(w, {PDTextFlowStyle, style, doubleByte});
}

// The label with its one placeholder ("%d" or "%s") replaced; "%%" is a
// percent sign. Labels are at most 32 bytes.
std::string Format(const char *label, const std::string &value) {
  std::string out;
  if (!label) return out;
  // The scan is bounded, so a label filling all its bytes needs no closing zero.
  const size_t n = strnlen(label, PDNoteLabelMax);
  bool used = false;
  for (size_t i = 0; i < n; ++i) {
    if (label[i] == '%' && i + 1 < n) {
      const char k = label[i + 1];
      if (k == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      // "Page %d" with "3" gives "Page 3". A second placeholder is copied as it stands, and the
      // inserted value is not scanned again, so a title containing "%d" comes through unchanged.
      if ((k == 'd' || k == 's') && !used) {
        out += value;
        used = true;
        ++i;
        continue;
      }
    }
    out.push_back(label[i]);
  }
  return out;
}

// Host text into PDFDocEncoding when the host has no code page.
std::string ForOutput(std::string s, QSUns32 codePage) {
  if (codePage == 0 && !s.empty())
    PDXlateToDocEncoding(reinterpret_cast<const unsigned char *>(s.data()), reinterpret_cast<unsigned char *>(&s[0]),
                         (QSInt32)s.size());
  return s;
}

// Tests for the byte order mark FE FF, which opens big-endian UTF-16 text in PDF strings.
bool IsUnicode(const std::string &s) { return s.size() >= 2 && (uint8_t)s[0] == 0xFE && (uint8_t)s[1] == 0xFF; }

// Document text as host text (a Unicode text through the code page).
std::string ToHost(const std::string &s) {
  QSUns32 cp = 0;
  const auto *src = reinterpret_cast<const unsigned char *>(s.data());
  const QSInt32 need = PDTextToHost(src, (QSInt32)s.size(), &cp, nullptr, 0);
  // Text without the mark is given a buffer of its own length, and the answer is clamped to it;
  // the Unicode branch sizes its buffer from the first call, as its length can change.
  if (!IsUnicode(s)) {
    std::string out(s.size(), '\0');
    const QSInt32 n = PDTextToHost(src, (QSInt32)s.size(), &cp, out.data(), (QSInt32)out.size());
    out.resize((size_t)std::max<QSInt32>(0, std::min<QSInt32>(n, (QSInt32)out.size())));
    return out;
  }
  if (need <= 0) return std::string();
  std::string out((size_t)need, '\0');
  const QSInt32 n = PDTextToHost(src, (QSInt32)s.size(), &cp, out.data(), need);
  out.resize((size_t)std::max<QSInt32>(0, std::min(n, need)));
  return out;
}

std::string StringOf(QSInt32 (*get)(LymObj, char *, QSInt32), LymObj annot) {
  const QSInt32 n = get(annot, nullptr, 0);
  if (n <= 0) return std::string();
  // One byte more than the length, because the getters close the copy with a zero: a 5-byte title
  // needs a buffer of 6 and is then cut back to 5. Embedded zero bytes survive, since the length
  // is carried along.
  std::string s((size_t)n + 1, '\0');
  const QSInt32 got = get(annot, s.data(), n + 1);
  s.resize((size_t)std::max<QSInt32>(0, std::min(got, n)));
  return s;
}
QSInt32 TitleOf(LymObj a, char *b, QSInt32 n) { return PDAnnotGetTitle(a, b, n); }
QSInt32 ContentsOf(LymObj a, char *b, QSInt32 n) { return PDTextAnnotGetContents(a, b, n); }

struct Note {
  PDAnnot annot;
  QSFixedRect rect;
};

// The page's valid notes, highest first, then left to right.
std::vector<Note> SortedNotes(PDPage page) {
  std::vector<Note> notes;
  const QSInt32 n = PDPageGetNumAnnots(page);
  for (QSInt32 k = 0; k < n; ++k) {
    const PDAnnot a = PDPageGetAnnot(page, k);
    if (!PDAnnotIsValid(a) || PDAnnotGetSubtype(a) != QSAtom_Text) continue;
    Note note{a, {}};
    PDAnnotGetRect(a, &note.rect);
    notes.push_back(note);
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note &x, const Note &y) {
    // Page coordinates grow upwards, so the larger bottom edge is the higher note. Notes with
    // equal bottom and left keep their order on the page, as the sort is stable.
    if (x.rect.bottom != y.rect.bottom) return x.rect.bottom > y.rect.bottom;
    return x.rect.left < y.rect.left;
  });
  return notes;
}

void PageHeading(PDNoteWriter w, const char *const *labels, QSInt32 number, QSUns32 cp) {
  StyleRecord(w, 1, (QSInt32)cp);
  PutText(w, ForOutput(Format(labels[0], std::to_string(number)), cp));
  Eol(w);
  StyleRecord(w, 0, (QSInt32)cp);
  Control(w, {PDTextFlowSpace, 3 * QSFixedOne});
  Control(w, {PDTextFlowRule, QSFixedOne, -QSFixedOne});
}

void NoteHeading(PDNoteWriter w, const char *const *labels, QSInt32 number, PDAnnot annot, QSUns32 cp,
                 PDNoteDateProc dateText) {
  StyleRecord(w, 2, (QSInt32)cp);
  std::string line = ForOutput(Format(labels[1], std::to_string(number)), cp);
  std::string title = StringOf(TitleOf, annot);
  if (!title.empty()) {
    // The title is stored as document text while the label is host text, so it is converted before
    // the two are joined.
    if (cp) title = ToHost(title);
    line += ForOutput(Format(labels[2], title), cp);
  }
  QSTimeRec date{};
  if (dateText && PDAnnotGetDate(annot, &date)) {
    char *text = dateText(&date);
    // The date procedure hands over memory that is freed here, also when writing the label raises.
    auto free = QSScopeExit([&] { QSMemFree(text); });
    if (text) line += ForOutput(Format(labels[3], text), cp);
  }
  PutText(w, line);
  Eol(w);
}

void NoteContents(PDNoteWriter w, PDAnnot annot, QSUns32 cp) {
  std::string text = StringOf(ContentsOf, annot);
  const bool unicode = IsUnicode(text) && cp;
  // Contents go out as host text just when they are Unicode and a code page exists; otherwise the
  // stored bytes are written unchanged and the record carries 0.
  StyleRecord(w, 0, unicode ? 1 : 0);
  if (unicode) text = ToHost(text);
  PutText(w, text);
  const std::string eol(w->eol, (size_t)w->eolLength);
  // Each note ends with one blank line: both "Hi" and "Hi" plus a line end come out followed by
  // exactly two line ends.
  if (text.size() < eol.size() || text.compare(text.size() - eol.size(), eol.size(), eol) != 0) Eol(w);
  Eol(w);
}

// ---- The summary's layout ----

const char *const kSummaryFonts[3] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique"};

std::vector<std::string> ResourceLines(QSInt32 row) {
  std::vector<std::string> lines;
  QSInt32 size = 0;
  // A resource that can't be loaded gives an empty list, which BuildLayout turns into a failure.
  char *data = static_cast<char *>(QSLoadProgramResource(row, &size));
  if (!data) return lines;
  auto free = QSScopeExit([&] { QSFreeResourceData(data); });
  std::string text(data, (size_t)size);
  size_t pos = 0;
  // The bound is inclusive, so text ending in a newline yields a last empty line. Blank lines are
  // kept because BuildLayout uses the line index as the character code.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Widths (in 1/16384 em) of the metrics resource's glyphs by name.
std::map<std::string, QSUns16> MetricWidths(QSInt32 row) {
  std::map<std::string, QSUns16> widths;
  for (const std::string &line : ResourceLines(row)) {
    int code = 0, wx = 0;
    char name[64] = {};
    // Other lines of the resource fail the pattern and are skipped. The limit of 4000 keeps the
    // scaled width within 16 bits: 3999 becomes 65520. The field width 63 leaves room for the
    // closing zero in name.
    if (sscanf(line.c_str(), "C %d ; WX %d ; N %63s", &code, &wx, name) == 3 && wx >= 0 && wx < 4000)
      widths.emplace(name, (QSUns16)((wx * 16384 + 500) / 1000));
  }
  return widths;
}

struct SummaryLayout {
  // These tables point into each other: namePtrs holds addresses inside names, so a layout must
  // stay where it was built and not be copied or moved.
  QSUns16 widths[2][256];  // regular (styles 0 and 2), bold
  std::string names[256];  // with the slash; empty: none
  const char *namePtrs[256];
  uint8_t variants[256] = {};
};

// The codes whose glyph name comes from the PDFDocEncoding table and is recorded in names. Code
// 39, for example, is quotesingle there but quoteright in the standard encoding.
bool InDifferences(int c) {
  return (c >= 24 && c <= 31) || c == 39 || c == 96 || (c >= 128 && c <= 158) || (c >= 161 && c <= 255 && c != 173);
}

void BuildLayout(SummaryLayout &l) {
  const std::vector<std::string> doc = ResourceLines(QSResPDFDocEncoding);
  const std::vector<std::string> standard = ResourceLines(QSResStdEncoding);
  // Both tables are indexed by code up to 255 below, so shorter ones are refused first.
  if (doc.size() < 256 || standard.size() < 256) Fail();
  const std::map<std::string, QSUns16> metrics[2] = {MetricWidths(QSResFirstStdFontMetrics + 4),
                                                     MetricWidths(QSResFirstStdFontMetrics + 6)};
  if (metrics[0].empty() || metrics[1].empty()) Fail();
  for (int c = 0; c < 256; ++c) {
    std::string glyph;
    if (InDifferences(c)) {
      glyph = doc[(size_t)c];
      if (!glyph.empty()) l.names[c] = "/" + glyph;
    } else if (c >= 32 && c <= 126) {
      glyph = standard[(size_t)c];
    }
    // Taken after the name is set, since assigning to the string can move its characters. A code
    // outside the differences points at an empty string.
    l.namePtrs[c] = l.names[c].c_str();
    for (int f = 0; f < 2; ++f) {
      const auto it = glyph.empty() ? metrics[f].end() : metrics[f].find(glyph);
      // A code without a glyph, or a glyph without metrics, gets 0x11CB = 4555, which is what a
      // width of 278 thousandths becomes: (278 * 16384 + 500) / 1000.
      l.widths[f][c] = it != metrics[f].end() ? it->second : (QSUns16)0x11CB;
    }
  }
}

// ---- Files of the summary ----

struct FileIO {
  QSFile file = nullptr;
  QSInt32 total = 0;
  QSInt32 length = 0;  // of the file being read
  PDCancelProc cancel = nullptr;
  void *cancelData = nullptr;
  PDProgressMonitor monitor = nullptr;
  void *monitorData = nullptr;

  // Calls the cancel procedure whenever the total crosses a multiple of
  // 16384 bytes.
  bool Crossed(QSInt32 n) {
    const QSInt32 before = total;
    total += n;
    // With 16000 bytes so far, 500 more reach 16500 and the quotient goes from 0 to 1, so cancel
    // is asked; the next 500 stay within the same block. One large transfer over several multiples
    // asks once.
    if (before / 0x4000 == total / 0x4000) return false;
    if (cancel && cancel(cancelData)) QSRaiseNoReturn(PDErrCancelled);
    return true;
  }
};

QSInt32 QSCALL WriteToFile(void *clientData, const void *bytes, QSInt32 count) {
  auto *io = static_cast<FileIO *>(clientData);
  const QSInt32 n = QSFileWrite(io->file, bytes, count);
  // Counting comes after the write, so a cancel raised here leaves the bytes already in the file.
  io->Crossed(n);
  return n;
}

QSInt32 QSCALL ReadFromFile(void *clientData, void *buffer, QSInt32 count) {
  auto *io = static_cast<FileIO *>(clientData);
  const QSInt32 n = QSFileRead(io->file, buffer, count);
  // Crossed stands before the length test so that cancelling works even for a length of 0. Reading
  // fills the second half of the 200-step monitor: 16384 of 32768 bytes gives 100 * (0.5 + 1) =
  // 150.
  if (n > 0 && io->Crossed(n) && io->length > 0)
    PDMonitorSetValue(io->monitor, (QSInt32)std::lround(100.0 * ((double)io->total / io->length + 1.0)),
                      io->monitorData);
  return n;
}

QSFile Open(QSFileSys fs, QSPathName path, QSFileMode mode) {
  QSFile f = nullptr;
  QSRaiseIfError(QSFileSysOpenFile(fs, path, mode, &f));
  return f;
}

}  // namespace

PDTextFlow PDNoteSummaryFlowNew(void *readData, PDTextFlowReadProc read, void *writeData, PDSeqWriteProc write,
                                QSFixed width, QSFixed height, const char *creator, const char *author,
                                const char *creationDate, PDCancelProc cancel, void *cancelData) {
  // Lives for this call alone; the converter is given pointers into it, so PDTextFlowNew must be
  // done with these tables when it returns.
  auto layout = std::make_unique<SummaryLayout>();
  BuildLayout(*layout);
  const QSFixed left[3] = {90 * QSFixedOne, 90 * QSFixedOne, 90 * QSFixedOne};
  const QSFixed bottom[3] = {72 * QSFixedOne, 72 * QSFixedOne, 72 * QSFixedOne};
  const QSFixed edge[3] = {-72 * QSFixedOne, -72 * QSFixedOne, -72 * QSFixedOne};
  const QSFixed size[3] = {10 * QSFixedOne, 10 * QSFixedOne, 10 * QSFixedOne};
  const QSFixed leading[3] = {12 * QSFixedOne, 12 * QSFixedOne, 12 * QSFixedOne};
  // The oblique style shares the regular widths, as Helvetica-Oblique has the same advances as
  // Helvetica.
  const QSUns16 *widths[3] = {layout->widths[0], layout->widths[1], layout->widths[0]};
  const char *const *names[3] = {layout->namePtrs, layout->namePtrs, layout->namePtrs};
  const uint8_t *variants[3] = {layout->variants, layout->variants, layout->variants};
  const QSInt32 variantCounts[3] = {1, 1, 1};
  const char *const *baseFonts[3] = {&kSummaryFonts[0], &kSummaryFonts[1], &kSummaryFonts[2]};
  return PDTextFlowNew(kSummaryEol, readData, read, writeData, write, width, height, 3, left, bottom, edge, edge, "  ",
                       widths, names, variants, variantCounts, baseFonts, size, leading, creator ? creator : "",
                       author ? author : "", creationDate ? creationDate : "", cancel, cancelData);
}

extern "C" PDNoteWriter PDNoteWriterNew(const char *lineEnd, void *clientData, PDSeqWriteProc write, QSBool styled) {
  if (!lineEnd || !write) Fail();
  const size_t n = strlen(lineEnd);
  // An empty line end is refused too: control records and paragraphs could not be closed with it.
  if (n < 1 || n > 2) Fail();
  // The non-throwing form lets a lack of memory be raised as a QSErrorCode like the other
  // failures. The caller owns the writer and ends it with PDNoteWriterDestroy.
  auto *w = new (std::nothrow) PDNoteWriterRec{lineEnd, (QSInt32)n, clientData, write, styled != 0};
  if (!w) QSRaiseNoReturn(QSErrNoMemory);
  return w;
}

extern "C" void PDNoteWriterDestroy(PDNoteWriter writer) {
  if (!writer) Fail();
  delete writer;
}

// Answers the number of notes written. Four labels are used: page number, note number, title and
// date. progressBase shifts the progress values by whole hundreds, so the caller can place this
// pass within a longer job.
extern "C" QSInt32 PDDocWriteNotes(PDNoteWriter writer, PDDoc doc, const char *title, const char *const *labels,
                                   PDProgressMonitor monitor, void *monitorData, PDCancelProc cancel, void *cancelData,
                                   double progressBase, PDNoteDateProc dateText) {
  if (!writer) Fail();
  if (!labels) QSRaiseNoReturn(QSErrBadParm);
  const QSUns32 cp = PDGetHostCodePage();
  // At most 255 bytes of the title are used, and a null title leaves an empty heading line.
  std::string heading = title ? std::string(title, strnlen(title, 255)) : std::string();
  StyleRecord(writer, 1, (QSInt32)cp);
  PutText(writer, ForOutput(heading, cp));
  Eol(writer);
  StyleRecord(writer, 0, (QSInt32)cp);
  Eol(writer);
  const QSInt32 pages = PDDocGetNumPages(doc);
  QSInt32 total = 0;
  for (QSInt32 i = 0; i < pages; ++i) {
    // Page index 5 of 20 with a base of 0 reports 25. A document without pages never gets here, so
    // there is no division by zero.
    PDMonitorSetValue(monitor, (QSInt32)std::lround(100.0 * ((double)i / pages + progressBase)), monitorData);
    if (cancel && cancel(cancelData)) QSRaiseNoReturn(PDErrCancelled);
    PDPage page = nullptr;
    // A page that can't be acquired is left out and the walk goes on; its notes are not in the
    // count.
    if (QSTry([&] { page = PDDocAcquirePage(doc, i); })) continue;
    auto release = QSScopeExit([&] { PDPageRelease(page); });
    const std::vector<Note> notes = SortedNotes(page);
    for (size_t k = 0; k < notes.size(); ++k) {
      // The heading waits for the first note, so pages without notes leave no trace. Page numbers
      // start at 1, and note numbers start again at 1 on each page.
      if (k == 0) PageHeading(writer, labels, i + 1, cp);
      NoteHeading(writer, labels, (QSInt32)k + 1, notes[k].annot, cp, dateText);
      NoteContents(writer, notes[k].annot, cp);
    }
    total += (QSInt32)notes.size();
  }
  return total;
}

extern "C" QSPathName PDDocSummarizeNotes(PDDoc doc, const char *title, QSPathName tempPath, QSPathName outPath,
                                          QSFileSys fileSys, const char *creator, const char *author,
                                          const char *creationDate, const char *const *labels, QSFixed width,
                                          QSFixed height, PDProgressMonitor monitor, void *monitorData,
                                          PDCancelProc cancel, void *cancelData, PDNoteDateProc dateText) {
  PDMonitorBegin(monitor, monitorData);
  // Two halves of 100: writing the notes to the temporary file, then converting that file.
  PDMonitorSetDuration(monitor, 200, monitorData);
  QSInt32 count = 0;
  bool tempMade = false;
  // Every raise inside is caught here, so the temporary file is removed and the monitor ended
  // whatever happened.
  QSErrorCode err = QSTry([&] {
    FileIO out;
    out.cancel = cancel, out.cancelData = cancelData;
    out.file = Open(fileSys, tempPath, QSFileModeCreate);
    // Set after the open succeeds, so a path that could not be created is not removed at the end.
    tempMade = true;
    {
      // Guards run in reverse order: the writer goes first, then the file is closed, all before
      // the same path is opened again for reading.
      auto closeTemp = QSScopeExit([&] { QSFileClose(out.file); });
      PDNoteWriter w = PDNoteWriterNew(kSummaryEol, &out, WriteToFile, 1);
      auto drop = QSScopeExit([&] { PDNoteWriterDestroy(w); });
      count = PDDocWriteNotes(w, doc, title, labels, monitor, monitorData, cancel, cancelData, 0, dateText);
    }
    // Without notes the output file is never created; the matching error is raised after the
    // cleanup.
    if (count == 0) return;

    FileIO in;
    in.cancel = cancel, in.cancelData = cancelData, in.monitor = monitor, in.monitorData = monitorData;
    in.file = Open(fileSys, tempPath, QSFileModeRead);
    auto closeIn = QSScopeExit([&] { QSFileClose(in.file); });
    in.length = QSFileGetEOF(in.file);
    FileIO pdf;
    pdf.cancel = cancel, pdf.cancelData = cancelData;
    pdf.file = Open(fileSys, outPath, QSFileModeCreate);
    // From here a raise, cancelling included, closes and removes the partly written PDF.
    auto removeOut = QSOnRaise([&] { QSFileCloseAndRemove(pdf.file); });
    PDTextFlow flow = PDNoteSummaryFlowNew(&in, ReadFromFile, &pdf, WriteToFile, width, height, creator, author,
                                           creationDate, cancel, cancelData);
    {
      // A raise during the run abandons the flow. The inner block ends this guard before the
      // normal PDTextFlowDestroy, so the flow is ended one way or the other, not both.
      auto abandon = QSOnRaise([&] { PDTextFlowAbandon(flow); });
      PDTextFlowRun(flow);
    }
    PDTextFlowDestroy(flow);
    // Dismissed before the close, so that a failing close does not make the guard close the file a
    // second time.
    removeOut.Dismiss();
    QSRaiseIfError(QSFileClose(pdf.file));
  });
  // Both uses of the temporary file are closed by now. A failure to remove it is ignored and does
  // not hide the result.
  if (tempMade) QSTryIgnore([&] { (void)QSFileSysRemoveFile(fileSys, tempPath); });
  PDMonitorEnd(monitor, monitorData);
  // Cancelling answers null without an error; any other failure is raised as PDErrSummaryFailed.
  // The error is tested before the count, which may still be 0 because of a failure.
  if (err == PDErrCancelled) return nullptr;
  if (err) QSRaiseNoReturn(PDErrSummaryFailed);
  if (count == 0) QSRaiseNoReturn(PDErrNoNotes);
  return outPath;
}

extern "C" QSInt32 PDDocCopyNotes(PDDoc dest, PDDoc source, const char *title, QSInt32 titleLength,
                                  const QVColor *color, PDProgressMonitor monitor, void *monitorData) {
  // Notes go to the page of the same index, so notes on source pages beyond the end of dest are
  // not copied.
  const QSInt32 n = std::min(PDDocGetNumPages(source), PDDocGetNumPages(dest));
  PDMonitorBegin(monitor, monitorData);
  auto end = QSScopeExit([&] { PDMonitorEnd(monitor, monitorData); });
  PDMonitorSetDuration(monitor, n, monitorData);
  PDMonitorSetValue(monitor, 0, monitorData);
  QSInt32 count = 0;
  for (QSInt32 i = 0; i < n; ++i) {
    PDPage from = PDDocAcquirePage(source, i);
    auto releaseFrom = QSScopeExit([&] { PDPageRelease(from); });
    PDPage to = PDDocAcquirePage(dest, i);
    auto releaseTo = QSScopeExit([&] { PDPageRelease(to); });
    // Read once before anything is added, so the loop is bounded by the notes present at the
    // start.
    const QSInt32 annots = PDPageGetNumAnnots(from);
    for (QSInt32 k = 0; k < annots; ++k) {
      const PDAnnot a = PDPageGetAnnot(from, k);
      if (!PDAnnotIsValid(a) || PDAnnotGetSubtype(a) != QSAtom_Text) continue;
      QSFixedRect rect;
      PDAnnotGetRect(a, &rect);
      const PDAnnot copy = PDPageAddNewAnnot(to, -2, QSAtom_Text, &rect);
      const std::string contents = StringOf(ContentsOf, a);
      // Missing contents stay missing, while contents that are present but empty are set as an
      // empty string.
      if (LymDictHasKey(a, QSAtom_Contents)) PDTextAnnotSetContents(copy, contents.data(), (QSInt32)contents.size());
      // A length below 1 means each copy keeps its own title, and title is then not read, so it
      // may be null. Otherwise all copies get the given title.
      if (titleLength < 1) {
        const std::string own = StringOf(TitleOf, a);
        if (!own.empty()) PDAnnotSetTitle(copy, own.data(), (QSInt32)own.size());
      } else {
        PDAnnotSetTitle(copy, title, titleLength);
      }
      QVColor c;
      if (color)
        c = *color;
      else
        PDAnnotGetColor(a, &c);
      PDAnnotSetColor(copy, &c);
      PDTextAnnotSetOpen(copy, PDTextAnnotIsOpen(a));
      QSTimeRec date{};
      // A note whose date can't be read leaves the copy's date unset here.
      if (PDAnnotGetDate(a, &date)) PDAnnotSetDate(copy, &date);
      ++count;
    }
    PDMonitorSetValue(monitor, i + 1, monitorData);
  }
  return count;
}

// Answers a new document that the caller must close, or null when there was nothing to copy; count
// is then left untouched.
extern "C" PDDoc PDDocExportNotes(PDDoc source, PDProgressMonitor monitor, void *monitorData, QSInt32 *count) {
  PDDoc doc = PDDocCreate();
  auto close = QSOnRaise([&] { PDDocClose(doc); });
  // Every source page gets a counterpart, with notes or without, because PDDocCopyNotes pairs
  // pages by index.
  const QSInt32 pages = PDDocGetNumPages(source);
  for (QSInt32 i = 0; i < pages; ++i) {
    PDPage page = PDDocAcquirePage(source, i);
    QSFixedRect media;
    {
      auto release = QSScopeExit([&] { PDPageRelease(page); });
      PDPageGetMediaBox(page, &media);
    }
    // The new page goes after page i - 1, so the first is placed after -1, at the front. It is
    // released at once, as the document keeps it.
    PDPageRelease(PDDocCreatePage(doc, i - 1, media));
  }
  const QSInt32 copied = PDDocCopyNotes(doc, source, nullptr, 0, nullptr, monitor, monitorData);
  if (copied == 0) {
    // The guard is dismissed first, so a raise from the close can't close the document twice.
    close.Dismiss();
    PDDocClose(doc);
    return nullptr;
  }
  if (count) *count = copied;
  close.Dismiss();
  return doc;
}
