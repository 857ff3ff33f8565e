// Copying selected page text to the clipboard: the plain-text and RTF
// writers behind the four text copy formats, the RTF writer's font names,
// and the sink that puts the results on the clipboard as CF_TEXT and
// "Rich Text Format".
#include "qs_resource_ids.h"
#include "shell_clipboard.h"

#include <cstring>
#include <string>

#include "pd_docfont.h"
#include "pd_fontsys.h"
#include "pd_text_convert.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qv_doc.h"
#include "qv_pageview.h"
#include "qv_view.h"
#include "shell_app.h"

namespace {

// The plain-text block starts at this size and grows by at least this much, which spares a
// reallocation for each short run.
constexpr QSUns32 kTextStep = 1024;
constexpr QSInt32 kFontNameMax = 100;
constexpr QSInt32 kErrorClassCopy = 16;
const char kRtfFormatName[] = "Rich Text Format";

/* ---- Plain-text writer ---- */

PDDoc QSCALL PlainBegin(void *writer, PDTextSelect) {
  // The record is overwritten without freeing its block, so a used record must go through
  // PlainFree before it begins again.
  if (auto *w = static_cast<ShellPlainTextWriter *>(writer)) *w = ShellPlainTextWriter{};
  return nullptr;
}

// Returns 1 to go on and 0 when the run could not be stored. An empty run is skipped with 1. After
// each stored run, used counts the text without its closing zero, and used + 1 is at most
// capacity.
QSInt16 QSCALL PlainAddRun(void *writer, PDFont, QSFixed, const PDColorValueRec *, const char *text, QSInt32 length) {
  auto *w = static_cast<ShellPlainTextWriter *>(writer);
  if (!w || !text || length <= 0) return 1;
  // The sum is made in 64 bits so it cannot wrap, and is then held to the largest value that
  // PlainFinish can return as a signed 32-bit length.
  const uint64_t needed = static_cast<uint64_t>(w->used) + static_cast<QSUns32>(length) + 1;
  if (needed > 0x7FFFFFFF) return 0;
  if (!w->block) {
    const QSUns32 size = static_cast<QSUns32>(needed) < kTextStep ? kTextStep : static_cast<QSUns32>(needed);
    w->block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!w->block) return 0;
    w->capacity = size;
    w->used = 0;
  } else if (needed > w->capacity) {
    // With 1000 bytes used of 1024, a run of 100 needs 1101 and the block grows to 2048. A run of
    // 5000 needs 6001, more than one step gives, so the block becomes exactly 6001.
    QSUns32 size = w->capacity + kTextStep;
    if (size < needed) size = static_cast<QSUns32>(needed);
    HGLOBAL grown = GlobalReAlloc(w->block, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown) return 0;  // the text so far stays
    w->block = grown;
    w->capacity = size;
  }
  // The block is moveable: its address holds only until the unlock, so it is fetched anew for each
  // run.
  auto *bytes = static_cast<char *>(GlobalLock(w->block));
  if (!bytes) return 0;
  std::memcpy(bytes + w->used, text, static_cast<size_t>(length));
  w->used += static_cast<QSUns32>(length);
  bytes[w->used] = 0;
  GlobalUnlock(w->block);
  return 1;
}

QSInt32 QSCALL PlainFinish(void *writer) {
  auto *w = static_cast<ShellPlainTextWriter *>(writer);
  return w ? static_cast<QSInt32>(w->used) : 0;
}

void QSCALL PlainFree(void *writer) {
  auto *w = static_cast<ShellPlainTextWriter *>(writer);
  if (!w) return;
  if (w->block) GlobalFree(w->block);
  w->block = nullptr;
  w->capacity = w->used = 0;
}

const PDTextWriterProcs kPlainProcs = {PlainBegin, PlainAddRun, PlainFinish, PlainFree};

/* ---- Run distributor ---- */

struct WriterPair {
  // A null table marks a writer that is not wanted or has failed. The records are kept apart from
  // it, so what was gathered can still be finished and released.
  const PDTextWriterProcs *rtf;
  void *rtfRecord;
  const PDTextWriterProcs *plain;
  void *plainRecord;
};

QSBool QSCALL DistributeRun(void *clientData, PDFont font, QSFixed size, const PDColorValueRec *colour,
                            const char *text, QSInt32 length) {
  auto *pair = static_cast<WriterPair *>(clientData);
  if (!pair) return 0;
  // Except for Type0 fonts, a font without a name or shown through a substitute is passed on as
  // null. ShellRtfFontName answers "Arial" for a null font.
  if (font && PDFontGetSubtype(font) != QSAtom_Type0) {
    char name[kFontNameMax + 1] = "";
    PDFontGetName(font, name, sizeof name);
    char substName[64];
    if (!name[0] || PDFontGetSubstFlags(font, 0, substName, nullptr, nullptr, nullptr)) font = nullptr;
  }
  // A writer that fails is dropped by itself and the other goes on. The enumeration is told to
  // stop once neither is left.
  if (pair->rtf && !pair->rtf->addRun(pair->rtfRecord, font, size, colour, text, length)) pair->rtf = nullptr;
  if (pair->plain && !pair->plain->addRun(pair->plainRecord, font, size, colour, text, length)) pair->plain = nullptr;
  return pair->rtf || pair->plain ? 1 : 0;
}

void QSCALL EnumSelection(PDTextSelect selection, PDTextSelectTextProc proc, void *clientData) {
  PDTextSelectEnumText(selection, proc, clientData);
}

// One converter serves all four formats; the format number decides in ShellConvertTextWith which
// writers run.
void QSCALL TextConverter(QVDoc, QSInt32, void *selection, QSInt32 format, QVTextSinkProc sink, void *clientData) {
  ShellConvertTextWith(EnumSelection, static_cast<PDTextSelect>(selection), format, sink, clientData);
}

const QVTextCopyFormat kFormats[4] = {{QSAtom_All, TextConverter},
                                      {QSAtom_RTF, TextConverter},
                                      {QSAtom_Style, TextConverter},
                                      {QSAtom_Text, TextConverter}};

}  // namespace

// The count must match the number of entries in kFormats.
const QVTextCopyFormats gWinTextCopyFormats = {4, kFormats};

const PDTextWriterProcs *ShellPlainTextWriterProcs() { return &kPlainProcs; }

// Gives the font's name and style for the RTF writer. Without a buffer the return value is the
// full length of the name; with one it is the number of bytes copied.
QSInt32 QSCALL ShellRtfFontName(PDFont font, unsigned char *family, char *buffer, QSInt32 size) {
  char name[kFontNameMax + 1] = "";
  QSInt16 flags = 0;
  if (font && QSTry([&] {
                // The lookup writes at most 64 bytes.
                PDFontGetDialogInfo(font, name, &flags);
              }) != 0) {
    // A lookup that raised may have left part of a name behind, so both results are cleared and
    // "Arial" without a style is used.
    name[0] = 0;
    flags = 0;
  }
  name[kFontNameMax] = 0;
  const char *shown = name[0] ? name : "Arial";
  const QSInt32 length = static_cast<QSInt32>(std::strlen(shown));
  if (family) {
    // Flags 0x21 give family 3, 0x20 gives 2, 0x01 gives 1 and neither bit gives 0.
    const bool italic = flags & 0x01, bold = flags & 0x20;
    *family = static_cast<unsigned char>(italic && bold ? 3 : italic ? 1 : bold ? 2 : 0);
  }
  if (!buffer) return length;
  if (size <= 0) return 0;
  // A closing zero is added only where room is left. "Arial" with size 6 is terminated; with size
  // 5 all 5 letters are copied without a zero, and with size 3 the result is "Ari".
  const QSInt32 n = length < size ? length : size;
  std::memcpy(buffer, shown, static_cast<size_t>(n));
  if (n < size) buffer[n] = 0;
  return n;
}

void ShellConvertTextWith(ShellTextEnumProc enumerate, PDTextSelect selection, QSInt32 format, QVTextSinkProc sink,
                          void *clientData) {
  // QSAtom_All runs both writers, QSAtom_RTF the RTF writer alone, and QSAtom_Style and
  // QSAtom_Text the plain writer alone. Any other format runs neither, and the sink is not called.
  const bool withRtf = format == QSAtom_All || format == QSAtom_RTF;
  const bool withText = format == QSAtom_All || format == QSAtom_Style || format == QSAtom_Text;
  const PDTextWriterProcs *rtf = withRtf ? PDGetRtfWriterProcs() : nullptr;
  const PDTextWriterProcs *plain = withText ? &kPlainProcs : nullptr;
  PDRtfWriter rtfRecord{};
  ShellPlainTextWriter plainRecord{};
  // These record which begin calls returned, so that after an error only those writers are
  // released.
  bool rtfBegun = false, plainBegun = false;
  const QSErrorCode error = QSTry([&] {
    if (rtf) {
      rtf->begin(&rtfRecord, selection);
      rtfBegun = true;
      // Set after begin, so that begin cannot overwrite them.
      rtfRecord.charSet = "ansi";
      rtfRecord.fontProc = ShellRtfFontName;
    }
    if (plain) {
      plain->begin(&plainRecord, selection);
      plainBegun = true;
    }
    WriterPair pair = {rtf, &rtfRecord, plain, &plainRecord};
    enumerate(selection, DistributeRun, &pair);
    // This tests the local pointer, not the one in pair, so a writer that stopped partway still
    // delivers the text it had gathered. Plain text goes to the sink before RTF.
    if (plain) {
      plain->finish(&plainRecord);
      if (plainRecord.block && plainRecord.used > 0) {
        const void *bytes = GlobalLock(plainRecord.block);
        // An error from the sink is held back until the block is unlocked, and then raised again.
        const QSErrorCode put =
            QSTry([&] { sink(QSAtom_Text, bytes, static_cast<QSInt32>(plainRecord.used), clientData); });
        GlobalUnlock(plainRecord.block);
        if (put) QSRaise(put);
      }
    }
    if (rtf) {
      const QSInt32 n = rtf->finish(&rtfRecord);
      if (rtfRecord.body && n > 0) sink(QSAtom_RTF, rtfRecord.body, n, clientData);
    }
  });
  // Cleanup runs on success and failure alike. An error while releasing the RTF record is ignored,
  // so the plain block is still freed and the first error is the one passed on.
  if (rtfBegun) QSTryIgnore([&] { rtf->release(&rtfRecord); });
  if (plainBegun) plain->release(&plainRecord);
  if (error) QSRaise(error);
}

// Returns 0 or an error code and does not raise. A format of 0 means that formatName is to be
// registered; registering the same name again yields the same number.
int ShellPutOnClipboard(HWND owner, const void *data, QSInt32 length, const char *formatName, UINT format,
                        bool emptyFirst) {
  if (!data || length < 0) return QSErrFailed;
  if (!OpenClipboard(owner)) return QSErrFailed;
  // Closes the clipboard on each return from here on; left open, it would block other programs.
  struct Close {
    ~Close() { CloseClipboard(); }
  } close;
  if (emptyFirst && !EmptyClipboard()) return QSErrFailed;
  if (format == 0 && formatName && formatName[0]) format = RegisterClipboardFormatA(formatName);
  if (format == 0) return QSErrFailed;
  // The extra byte is zero from the allocation and ends the text, as CF_TEXT requires.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(length) + 1);
  if (!block) return QSErrNoMemory;
  void *bytes = GlobalLock(block);
  if (!bytes) {
    GlobalFree(block);
    return QSErrNoMemory;
  }
  std::memcpy(bytes, data, static_cast<size_t>(length));
  GlobalUnlock(block);
  // Once this succeeds the system owns the block and it must not be freed here. Only after a
  // failure is it still ours.
  if (!SetClipboardData(format, block)) {
    GlobalFree(block);
    return QSErrFailed;
  }
  return 0;
}

void QSCALL ShellClipboardSinkProc(QSInt32 format, const void *data, QSInt32 length, void *record) {
  auto *sink = static_cast<ShellClipboardSink *>(record);
  if (!data || length <= 0 || !sink) return;
  UINT number = 0;
  const char *name = nullptr;
  if (format == QSAtom_Text)
    number = CF_TEXT;
  else if (format == QSAtom_RTF)
    name = kRtfFormatName;
  else
    return;
  HWND owner = nullptr;
  if (sink->pageView) owner = static_cast<HWND>(QVViewGetPlatWindow(QVPageViewGetView(sink->pageView)));
  const int result = ShellPutOnClipboard(owner, data, length, name, number, sink->emptyFirst != 0);
  // Only the first format delivered empties the clipboard. For a copy of both, the text clears the
  // old contents and the RTF is added beside it. The flag is cleared before a failure is raised.
  sink->emptyFirst = 0;
  if (result) QSRaise(static_cast<QSErrorCode>(result));
}

// Does nothing without a page view or a selection. Errors from the conversion or the sink end here
// and are reported on the document.
void QSCALL ShellCopyTextSelection(QVPageView pageView) {
  if (!pageView) return;
  PDTextSelect selection = QVPageViewGetTextSelection(pageView);
  if (!selection) return;
  ShellClipboardSink sink = {1, pageView};
  QVDoc doc = QVPageViewGetQVDoc(pageView);
  const QSErrorCode error = QSTry([&] {
    QVDocConvertTextSelection(doc, QVPageViewGetPageNum(pageView), selection, QSAtom_All, ShellClipboardSinkProc,
                              &sink);
  });
  if (error) QVDocReportError(doc, error, kErrorClassCopy);
}

HWND ShellFindClipViewer(bool *visible) {
  HWND viewer = FindWindowA("Clipboard", nullptr);
  if (!viewer) viewer = FindWindowA("ClipBookWClass", nullptr);
  if (visible) {
    *visible = false;
    if (viewer) {
      HDC dc = GetDC(viewer);
      RECT clip{};
      // An empty clip region means that no part of the window's client area can be drawn, so a
      // viewer that is minimized or fully covered can count as not visible.
      const int kind = dc ? GetClipBox(dc, &clip) : ERROR;
      *visible = kind != NULLREGION && kind != ERROR;
      if (dc) ReleaseDC(viewer, dc);
    }
  }
  return viewer;
}

std::string ShellClipViewerPath() {
  char folder[MAX_PATH + 1] = "";
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  // A return of MAX_PATH or more means the folder did not fit; the empty result keeps
  // ShellToggleClipViewer from starting anything.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(folder, n) + "\\CLIPBRD.EXE";
}

// A visible viewer is asked to close, one that exists but is not visible is brought to the top,
// and without one the system's viewer is started. The message box appears only when that start
// fails.
void QSCALL ShellToggleClipViewer(void) {
  bool visible = false;
  if (HWND viewer = ShellFindClipViewer(&visible)) {
    if (visible)
      PostMessageA(viewer, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
      BringWindowToTop(viewer);
    return;
  }
  const std::string path = ShellClipViewerPath();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process{};
  if (!path.empty() &&
      CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    // Closing the handles does not end the viewer; keeping them would leak two handles for each
    // start.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return;
  }
  CViewerApp *app = ShellGetApp();
  if (!app) return;
  char text[256] = "";
  // The resource module is switched just for loading the text and put back before the box opens.
  const int previous = app->SetResourceModule(2);
  if (app->languageModule) LoadStringA(app->languageModule, QS_STR_NO_CLIPBOARD_VIEWER, text, sizeof text);
  app->SetResourceModule(previous);
  app->DoMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0);
}

QSBool QSCALL ShellIsClipViewerShown(void) {
  // Uses the same test as ShellToggleClipViewer, so 1 here means that a toggle would close the
  // viewer.
  bool visible = false;
  return ShellFindClipViewer(&visible) && visible ? 1 : 0;
}
