// The recognition command: each image-only page of the chosen ranges is
// dumped, turned into a one-page PDF file by the recognition server and
// put in place of the page.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "lym_obj.h"
#include "pd_doc.h"
#include "pd_catalog.h"
#include "pd_insert.h"
#include "qs_filesys.h"
#include "qv_viewer_slots.h"
#include "scb_recognize.h"
#include "scribant.h"

// The model table's thumbnail maker (its header needs the drawing layer).
void PDDocCreateThumbs(PDDoc doc, QSInt32 first, QSInt32 last, const void *procs, void *clientData, QSAtom colorSpace,
                       QSInt32 bitsPerComponent, QSInt32 hival, const uint8_t *lookup, PDProgressMonitor monitor,
                       void *monitorData, QSBool(QSCALL *cancel)(void *), void *cancelData);

namespace {

using plugkit::Support;
using plugkit::View;

// Set while the command runs, so that a second start from a menu or a nested event loop returns at
// once.
bool gBusy = false;
// Counts pages across commands, not per command. It is set back to zero only when the command ends
// with 25 or more and drops the server connection.
QSInt16 gPagesSent = 0;
// The cursor to put back. It means something only while gHaveSavedCursor is true, so a null cursor
// can be saved as well.
void *gSavedCursor = nullptr;
bool gHaveSavedCursor = false;

const char kCreator[] = "Quillon 3.0 Scribant Plug-in";

QSAtom Atom(const char *text) {
  return QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(text);
}

// Turns a page test result into an error text number. The listed results are shifted by 19, so 4
// gives 23 and 10 gives 29; any other value falls back to 27.
QSInt16 MessageForTest(QSInt16 result) {
  switch (result) {
    case 2: return 21;
    case 3: return 22;
    case 4: return 23;
    case 5: return 24;
    case 6: return 25;
    case 9: return 28;
    case 10: return 29;
    default: return 27;
  }
}

// Errors raised while drawing are swallowed, because a failed redraw must not stop the job.
void RedrawPageView(void *view) {
  if (!view) return;
  QSPlugInTry([&] { View<void(QSCALL *)(void *)>(QVPageViewDrawNowSEL)(view); });
}

void GoToPage(void *view, QSInt32 index) {
  if (!view) return;
  QSPlugInTry([&] { View<void(QSCALL *)(void *, QSInt32)>(QVPageViewGoToSEL)(view, index); });
}

// Returns the earlier state so the caller can restore it. Without a platform hook the answer is 1,
// the same value the command uses as its default.
QSInt32 EnableIdleTimer(QSInt32 on) {
  const ScribantPlatform &p = ScribantCurrentPlatform();
  return p.enableIdleTimer ? p.enableIdleTimer(on) : 1;
}

// Tells whether the page dictionary has a Thumb entry. An error counts as no thumbnail.
bool PageHasThumb(PDDoc doc, QSInt32 index) {
  bool has = false;
  QSPlugInTry([&] {
    PDPage page = SCB_MODEL(PDDocAcquirePage)(doc, index);
    // The inner try catches a failing lookup so that the page acquired above is still released.
    QSPlugInTry([&] {
      has = plugkit::Lym<decltype(&LymDictHasKey)>(LymDictHasKeySEL)(SCB_MODEL(PDPageGetLymObj)(page), Atom("Thumb")) !=
            0;
    });
    SCB_MODEL(PDPageRelease)(page);
  });
  return has;
}

// Leaves an empty string when there is no active document or window. size must be at least 1.
void GetDocumentTitle(char *out, QSInt32 size) {
  *out = 0;
  QSPlugInTry([&] {
    void *doc = View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)();
    void *window = doc ? View<void *(QSCALL *)(void *)>(QVDocGetWindowSEL)(doc) : nullptr;
    if (window) View<QSInt32(QSCALL *)(void *, char *, QSInt32)>(QVWindowGetTitleSEL)(window, out, size);
  });
  // Ends the text inside the buffer even if the title filled all of it.
  out[size - 1] = 0;
}

const ScribantPlatform &Plat() { return ScribantCurrentPlatform(); }

// Accepts a null or empty path, which lets the clean-up run before the job's file names have been
// made up.
void RemoveTempFile(const char *path) {
  if (path && *path && Plat().deleteFile) Plat().deleteFile(path);
}

}  // namespace

QSInt16 ScribantPagesSent() { return gPagesSent; }
void ScribantSetPagesSent(QSInt16 n) { gPagesSent = n; }

// Success and cancelling are silent, since the user needs no message for either. Statuses without
// a text of their own show message 6.
void ReportServerStatus(QSInt16 status) {
  if (status == kScbOK || status == kScbCancelled) return;
  ShowErrorMessage(status == kScbServerFailed ? 7 : status == kScbNoTempSpace ? 10 : 6);
}

// Calls with true may be repeated: only the first one saves the cursor, so a later call can't save
// the busy cursor over the user's own. A call with false restores it once and does nothing if
// nothing was saved.
void SetBusyCursor(bool on) {
  QSPlugInTry([&] {
    if (on) {
      if (!gHaveSavedCursor) {
        gSavedCursor = View<void *(QSCALL *)()>(QVSysGetCursorSEL)();
        gHaveSavedCursor = true;
      }
      View<void(QSCALL *)(void *)>(QVSysSetCursorSEL)(View<void *(QSCALL *)(QSInt32)>(QVSysGetStandardCursorSEL)(1112));
    } else if (gHaveSavedCursor) {
      gHaveSavedCursor = false;
      View<void(QSCALL *)(void *)>(QVSysSetCursorSEL)(gSavedCursor);
    }
  });
}

// Deletes the dump and the output file of the current page but keeps their names, as every page of
// a job uses the same two paths.
void DeleteTempFiles() {
  if (!gScribantPaths) return;
  RemoveTempFile(gScribantPaths->dumpPath.Text());
  RemoveTempFile(gScribantPaths->outputPath.Text());
}

// Fills 256 RGB triples, so out must hold 768 bytes: 216 colours of a 6 by 6 by 6 cube, 10 greys,
// then 30 white entries.
void MakeThumbPalette(unsigned char *out) {
  // Multiples of 17 that are not multiples of 51; the cube already holds greys such as 51 and 102.
  static const unsigned char kGreys[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
  QSInt32 i = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b, ++i) {
        // Blue runs fastest. Red 1, green 2, blue 3 lands at entry 36 + 12 + 3 = 51 with the bytes
        // 51, 102, 153.
        out[i * 3] = static_cast<unsigned char>(r * 51);
        out[i * 3 + 1] = static_cast<unsigned char>(g * 51);
        out[i * 3 + 2] = static_cast<unsigned char>(b * 51);
      }
  for (unsigned char grey : kGreys) {
    out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = grey;
    ++i;
  }
  for (; i < 256; ++i) out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = 255;
}

// Handles page n, counted from 1, in three steps, each run only if the one before succeeded: dump
// the image, have the server turn the dump into a PDF, swap that page into the document.
// SetUpServerJob must have filled in the paths, and the driver must exist.
QSInt16 RecognizePage(QSInt32 n) {
  QSInt16 status = kScbOK;
  const QSInt32 index = n - 1;
  // Clears leftovers of the previous page, so an old output file can't be taken for this page's
  // result.
  DeleteTempFiles();
  PDDoc doc = nullptr;
  PDProgressMonitor monitor = nullptr;
  void *monitorData = nullptr;
  bool hadThumb = false;
  if (QSPlugInTry([&] {
        void *active = View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)();
        doc = active ? View<PDDoc(QSCALL *)(void *)>(QVDocGetPDDocSEL)(active) : nullptr;
        monitor = View<PDProgressMonitor(QSCALL *)(void **)>(QVAppGetDocProgressMonitorSEL)(&monitorData);
        if (!doc) status = 0;
        // Must be asked now, because the old page and its dictionary entry are gone after the
        // replacement.
        hadThumb = doc && PageHasThumb(doc, index);
        if (status == kScbOK) {
          PDPage page = SCB_MODEL(PDDocAcquirePage)(doc, index);
          QSInt16 cancelled = 0;
          if (WritePageImageDump(gScribantPaths->dumpPath.Text(), page, &cancelled) != 1) status = 0;
          SCB_MODEL(PDPageRelease)(page);
        }
      })) {
    ShowErrorMessage(14);
    status = 0;
  }
  if (status == kScbOK) {
    char title[512];
    // Only 256 of the 512 bytes go to the document title, which leaves room for the page label and
    // number added behind it.
    GetDocumentTitle(title, 256);
    char page[100] = "";
    PlugInLoadString(19, page, sizeof page);
    std::snprintf(title + std::strlen(title), sizeof title - std::strlen(title), "%s%d", page, static_cast<int>(n));
    try {
      ScribantServerDriver &d = *gScribantDriver;
      d.SetTitle21(title);
      d.SetTitle22(title);
      SetBusyCursor(false);
      d.SetActive(true);
      status = static_cast<QSInt16>(d.BeginPage());
      if (status == kScbOK) status = static_cast<QSInt16>(d.RecognizeDump(gScribantPaths->dumpPath.Text()));
      // EndPage is sent even if recognition failed, to close the page begun above, but not to a
      // server that has itself failed. The first error wins over the result of EndPage.
      if (status != kScbServerFailed) {
        const QSInt16 final = static_cast<QSInt16>(d.EndPage());
        if (status == kScbOK) status = final;
      }
      d.SetActive(false);
      SetBusyCursor(true);
    } catch (const ScribantDispatchError &) {
      DisconnectServer();
      status = kScbServerFailed;
    }
  }
  if (status == kScbOK) {
    PDDoc output = nullptr;
    if (QSPlugInTry([&] {
          QSFileSys fileSys = Support<QSFileSys(QSCALL *)()>(QSSupportGetDefaultFileSysSel)();
          QSPathName name = Support<QSPathName(QSCALL *)(const char *)>(QSSupportPathFromCStringSel)(
              gScribantPaths->outputPath.Text());
          // Gives the path name back when the block is left, after the opened file has been used.
          struct Release {
            QSFileSys fs;
            QSPathName name;
            ~Release() {
              if (name) Support<void(QSCALL *)(QSFileSys, QSPathName)>(QSSupportFileSysReleasePathSel)(fs, name);
            }
          } release{fileSys, name};
          output = SCB_MODEL(PDDocOpen)(name, fileSys, nullptr, 0);
          // The output must hold exactly one page, or the document's page count would no longer
          // match the ranges being worked through.
          if (SCB_MODEL(PDDocGetNumPages)(output) != 1) {
            ShowErrorMessage(6);
            status = 0;
          } else {
            SCB_MODEL(PDDocReplacePages)(doc, index, output, 0, 1, 0, monitor, monitorData);
            // The thumbnail is rebuilt only for a page that had one. If the palette can't be
            // allocated the page stays replaced, just without a new thumbnail.
            if (hadThumb) {
              std::unique_ptr<unsigned char[]> palette(new (std::nothrow) unsigned char[768]);
              if (palette) {
                MakeThumbPalette(palette.get());
                SCB_MODEL(PDDocCreateThumbs)
                (doc, index, index, nullptr, nullptr, Atom("DeviceRGB"), 8, 255, palette.get(), nullptr, nullptr,
                 nullptr, nullptr);
              }
            }
          }
          // The pointer is cleared before closing, so that an error raised by the close itself
          // doesn't make the handler below close the document twice.
          PDDoc opened = output;
          output = nullptr;
          SCB_MODEL(PDDocClose)(opened);
        })) {
      if (output) QSPlugInTry([&] { SCB_MODEL(PDDocClose)(output); });
      DeleteTempFiles();
      status = 0;
    }
  }
  DeleteTempFiles();
  return status;
}

// Runs the whole job: checks, page ranges, connection, work folder, server set-up, then the page
// loop. The middle part sits in a lambda so that each early return still reaches the shared
// clean-up at the end.
void RecognizePagesCommand() {
  apiList ranges;
  if (Plat().registryOpens && !Plat().registryOpens()) {
    ShowErrorMessage(34);
    return;
  }
  if (!gScribantRead) {
    ShowErrorMessage(33);
    return;
  }
  if (gBusy || !gScribantSettings) return;
  gBusy = true;
  View<void(QSCALL *)(void *)>(QVAppBeginModalSEL)(nullptr);
  QSInt32 idleWasOn = 1;
  QSInt16 status = kScbOK;
  QSInt32 firstPage = 1;
  void *view = nullptr;
  bool timerStopped = false;
  bool pathsMade = false;

  [&] {
    void *active = View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)();
    if (!active) {
      ShowErrorMessage(12);
      return;
    }
    PDDoc doc = View<PDDoc(QSCALL *)(void *)>(QVDocGetPDDocSEL)(active);
    view = View<void *(QSCALL *)(void *)>(QVDocGetPageViewSEL)(active);
    PDPerms perms = 0;
    // An error while reading the permissions counts as having none, so the document is left alone.
    if (QSPlugInTry([&] { perms = SCB_MODEL(PDDocGetPermissions)(doc); }) || !(perms & PDPermEdit)) {
      ShowErrorMessage(11);
      return;
    }
    // A missing range dialog hook acts like a cancelled dialog: the command ends without a
    // message.
    status = Plat().runRanges ? Plat().runRanges(ranges) : static_cast<QSInt16>(kScbCancelled);
    if (status != kScbOK || ranges.Count() == 0) return;
    SetBusyCursor(true);
    RedrawPageView(view);
    SetBusyCursor(true);
    idleWasOn = EnableIdleTimer(0);
    timerStopped = true;
    if ((status = ConnectServer()) != kScbOK) return;
    SetBusyCursor(true);
    gScribantPaths = new (std::nothrow) ScribantJobPaths;
    if (!gScribantPaths || !Plat().makeWorkFolder || !Plat().makeWorkFolder(gScribantPaths->folder)) {
      // pathsMade is still false here, so the clean-up at the end won't try to remove a folder
      // that was not made.
      delete gScribantPaths;
      gScribantPaths = nullptr;
      ShowErrorMessage(13);
      return;
    }
    pathsMade = true;
    QSInt16 total = 0;
    bool pageSent = false;
    // The last reply to the alert: 1 goes on, 2 goes on without asking again, 3 cancels, and -1
    // means not asked yet.
    QSInt16 lastAnswer = -1;
    const ImageLimits limits = {
        {{1, 190, 610, 190, 610}, {1, 190, 410, 190, 410}, {1, 190, 410, 190, 410}, {1, 190, 410, 190, 410}}, 0};
    bool dropped = false;
    try {
      status = static_cast<QSInt16>(gScribantDriver->Start());
      if (status == kScbOK) {
        gScribantDriver->SetActive(false);
        status = SetUpServerJob();
      }
      // The list holds the ranges last typed first.
      firstPage = static_cast<apiPageRange *>(ranges.Last())->first;
      if (status == kScbOK) {
        for (apiListNode *n = ranges.Last(); n; n = n->Prev()) {
          const auto *r = static_cast<apiPageRange *>(n);
          // Both ends of a range count: 3 to 5 and 9 to 9 give 3 + 1 = 4. A page named in two
          // ranges counts twice.
          total = static_cast<QSInt16>(total + (r->last - r->first + 1));
        }
        gScribantDriver->SetPageCount(total);
      }
      for (apiListNode *n = ranges.Last(); n && status == kScbOK; n = n->Prev()) {
        const auto *r = static_cast<apiPageRange *>(n);
        for (QSInt32 i = r->first; i <= r->last && status == kScbOK; ++i) {
          // Preset to an error so that a page whose check raises is reported as unsuitable instead
          // of being sent.
          QSInt16 result = kPageError;
          QSPlugInTry([&] {
            PDPage page = SCB_MODEL(PDDocAcquirePage)(doc, i - 1);
            result = CheckImageOnlyPage(page, &limits);
            SCB_MODEL(PDPageRelease)(page);
          });
          if (result == kPageQualifies) {
            GoToPage(view, i - 1);
            RedrawPageView(view);
            status = RecognizePage(i);
            pageSent = true;
            ++gPagesSent;
            SetBusyCursor(true);
            continue;
          }
          const QSInt16 id = MessageForTest(result);
          // With a single page there is nothing to go on to, so a plain message replaces the
          // question.
          if (total == 1) {
            ShowErrorMessage(id);
          } else if (lastAnswer == 2) {
            GoToPage(view, i - 1);
            RedrawPageView(view);
          } else {
            // The server is made inactive before the alert asks the user.
            gScribantDriver->SetActive(false);
            char text[1024], more[512], yes[64] = "", all[64] = "", cancel[64] = "";
            LoadErrorText(id, text);
            LoadErrorText(32, more);
            std::strncat(text, more, sizeof text - std::strlen(text) - 1);
            PlugInLoadString(35, yes, sizeof yes);
            PlugInLoadString(36, all, sizeof all);
            PlugInLoadString(31, cancel, sizeof cancel);
            lastAnswer =
                View<QSInt16(QSCALL *)(QSInt16, const char *, const char *, const char *, const char *, QSBool)>(
                    QVAlertSEL)(3, text, yes, all, cancel, 0);
            if (lastAnswer == 3) status = kScbCancelled;
            GoToPage(view, i - 1);
            RedrawPageView(view);
            SetBusyCursor(true);
          }
        }
      }
    } catch (const ScribantDispatchError &) {
      DisconnectServer();
      dropped = true;
    }
    if (!dropped) {
      if (pageSent) QSPlugInTry([&] { SCB_MODEL(PDDocSetInfo)(doc, "Creator", kCreator, sizeof kCreator); });
      try {
        // EndJob is also sent after a cancel or a page error, and an earlier status is kept over
        // its result.
        if (status != kScbServerFailed) {
          const QSInt16 final = static_cast<QSInt16>(gScribantDriver->EndJob());
          if (status == kScbOK) status = final;
        }
      } catch (const ScribantDispatchError &) {
        DisconnectServer();
        status = kScbServerFailed;
      }
      ReportServerStatus(status);
    }
    delete gScribantDriver;
    gScribantDriver = nullptr;
    if (status == kScbOK) GoToPage(view, firstPage - 1);
  }();

  // Needed for the early returns, such as a failed work folder after a good connection. Otherwise
  // the pointer is already null.
  delete gScribantDriver;
  gScribantDriver = nullptr;
  SetBusyCursor(false);
  // The files go before their folder, and both before the path object that holds their names.
  if (pathsMade) {
    DeleteTempFiles();
    if (Plat().removeFolder) Plat().removeFolder(gScribantPaths->folder.Text());
  }
  delete gScribantPaths;
  gScribantPaths = nullptr;
  // Checked only between commands, so a long job is never cut in two. The next command connects
  // afresh.
  if (gPagesSent >= 25) {
    gPagesSent = 0;
    DisconnectServer();
  }
  EnableIdleTimer(timerStopped ? idleWasOn : 1);
  gBusy = false;
  View<void(QSCALL *)()>(QVAppEndModalSEL)();
  ranges.DeleteAll();
}
