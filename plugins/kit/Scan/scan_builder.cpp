// The page builder: the scanned page files become pages of the active
// document or of a new one, through the host's tables only.
#include <cstring>
#include <vector>

#include "pd_model.h"
#include "pd_model_slots.h"
#include "qs_filesys.h"
#include "qv_viewer_slots.h"
#include "scan_loop.h"
#include "sweeper.h"

// Each listed page file is opened as a document of its own, its pages are copied into the target,
// and it is closed again. The target is the active document or a newly created one, which the
// viewer opens only once every page is in. Progress reported by the host's copy runs through a
// Monitor to the platform's status dialog. Raised errors are caught around the host calls, turned
// into a string number and shown, and a target created here is closed on those failures, while an
// active document stays open.
const char *const kScanCreator = "Quillon 3.0 Scan Plug-in";

namespace {

using plugkit::Model;
using plugkit::Support;
using plugkit::View;

using DocProc = void(QSCALL *)(PDDoc);

// What the host's copy reports.
struct Monitor {
  QSInt32 duration = 0, current = 0;
  void *parent = nullptr;
};

// A duration of 100 lets the reported values count as percent until the host sets another one.
void QSCALL Begin(void *data) {
  auto *m = static_cast<Monitor *>(data);
  m->duration = 100;
  m->current = 0;
}
// The dialog stays up at 100 because more files may follow; ScanMakePDFFile hides it when it ends.
void QSCALL End(void *data) { ScanCurrentPlatform().showStatus(1, 100, static_cast<Monitor *>(data)->parent); }
void QSCALL SetDuration(QSInt32 value, void *data) { static_cast<Monitor *>(data)->duration = value; }
void QSCALL SetCurrent(QSInt32 value, void *data) {
  auto *m = static_cast<Monitor *>(data);
  m->current = value;
  // No percent can be formed without a positive duration. The product is taken in 64 bits so that
  // a large value times 100 does not overflow: value 3 of duration 8 shows 37.
  if (m->duration > 0)
    ScanCurrentPlatform().showStatus(1, static_cast<QSInt16>(static_cast<long long>(value) * 100 / m->duration),
                                     m->parent);
}

// The string number travels as a status: ScanErrorStringId returns 16, 17 and 18 unchanged, so the
// box loads exactly that string.
void ShowError(QSErrorCode code) { ScanErrorBox(static_cast<QSUns16>(ScanBuildErrorString(code)), nullptr); }

}  // namespace

QSInt32 ScanBuildErrorString(QSErrorCode code) {
  if (code == QSErrNoMemory) return 18;
  // The model's free-space failure and its failed memory reserve, whole.
  if (code == PDErrNoDiskSpace || code == PDErrLowMemory) return 17;
  return 16;
}

void ScanMakePDFFile(void *parent, const char *files, bool reorder) {
  PLUGIN_LOG("MakePDFFile", 1);
  void *doc = View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)();
  if (!files || !*files) return;
  const ScanPlatform &platform = ScanCurrentPlatform();
  // Only the side effect is wanted: the query clears an Esc remembered from the scan.
  platform.escapePressed();

  PDDoc target = nullptr;
  bool created = false;
  QSInt32 before = 0;
  QSErrorCode raised = QSPlugInTry([&] {
    if (doc) {
      target = View<PDDoc(QSCALL *)(void *)>(QVDocGetPDDocSEL)(doc);
    } else {
      target = Model<PDDoc(QSCALL *)()>(PDDocCreateSEL)();
      created = true;
    }
    // The old page count is also the index, counted from 0, of the first added page: with 5 pages
    // it is 5.
    before = Model<QSInt32(QSCALL *)(PDDoc)>(PDDocGetNumPagesSEL)(target);
  });
  if (raised || !target) {
    if (created && target) Model<DocProc>(PDDocCloseSEL)(target);
    ShowError(raised);
    return;
  }

  std::vector<const char *> paths;
  // The pointers lead into the caller's list, which must stay unchanged until the loop is over.
  for (const char *p = files; *p; p += std::strlen(p) + 1) paths.push_back(p);
  if (reorder) PLUGIN_LOG("MakePDFFile reordering", 1);
  platform.showStatus(1, 0, parent);

  PDProgressMonitorRec monitor = {sizeof(PDProgressMonitorRec), Begin, End, SetDuration, SetCurrent};
  Monitor data;
  data.parent = parent;
  const QSUns32 count = static_cast<QSUns32>(paths.size());
  for (QSUns32 i = 0; i < count; ++i) {
    const char *path = paths[ScanSourceIndex(i, count, reorder)];
    PDDoc source = nullptr;
    raised = QSPlugInTry([&] {
      QSFileSys fileSys = Support<QSFileSys(QSCALL *)()>(QSSupportGetDefaultFileSysSel)();
      QSPathName name = Support<QSPathName(QSCALL *)(const char *)>(QSSupportPathFromCStringSel)(path);
      struct Release {
        QSFileSys fs;
        QSPathName name;
        ~Release() {
          if (name) Support<void(QSCALL *)(QSFileSys, QSPathName)>(QSSupportFileSysReleasePathSel)(fs, name);
        }
      } release{fileSys, name};
      source = Model<PDDoc(QSCALL *)(QSPathName, QSFileSys, void *, QSBool)>(PDDocOpenSEL)(name, fileSys, nullptr, 0);
      PLUGIN_LOG("MakePDFFile inserting page", 1);
      Model<void(QSCALL *)(PDDoc, QSInt32, PDDoc, QSInt32, QSInt32, QSUns32, PDProgressMonitor, void *)>(
          PDDocInsertPagesSEL)(target, -2, source, 0, -3, 0x1001, &monitor, &data);
      // The pointer is cleared before the close, so that a raise inside the close does not make
      // the failure branch close the same document again.
      PDDoc opened = source;
      source = nullptr;
      Model<DocProc>(PDDocCloseSEL)(opened);
    });
    // The host's copy takes no cancel procedure: once the scan is over,
    // every page it made goes in.
    if (raised) {
      // Each close has its own try, so the error shown is the one that stopped the work. Pages
      // already copied into an active document stay there.
      if (source) QSPlugInTry([&] { Model<DocProc>(PDDocCloseSEL)(source); });
      if (created) QSPlugInTry([&] { Model<DocProc>(PDDocCloseSEL)(target); });
      ShowError(raised);
      platform.showStatus(0, -1, parent);
      return;
    }
  }

  if (created) {
    PLUGIN_LOG("MakePDFFile opening new PDDoc", 1);
    raised = QSPlugInTry(
        [&] { View<void *(QSCALL *)(PDDoc, const char *)>(QVDocOpenFromPDDocSEL)(target, "Untitled.PDF"); });
    if (raised) {
      QSPlugInTry([&] { Model<DocProc>(PDDocCloseSEL)(target); });
      ShowError(raised);
      platform.showStatus(0, -1, parent);
      return;
    }
  } else {
    PLUGIN_LOG("MakePDFFile reseting current page", 1);
    // The result is ignored: the pages are in, and a view that cannot move does not undo that.
    QSPlugInTry([&] {
      void *view = View<void *(QSCALL *)(void *)>(QVDocGetPageViewSEL)(doc);
      if (view) View<void(QSCALL *)(void *, QSInt32)>(QVPageViewGoToSEL)(view, before);
    });
  }

  PLUGIN_LOG("MakePDFFile reseting creator/producer", 1);
  QSPlugInTry([&] {
    for (const char *key : {"Creator", "Producer"}) {
      char buffer[100] = "";
      // A new document gets both entries outright; an existing one keeps its own and is filled in
      // only where the entry is empty.
      if (created || Model<QSInt32(QSCALL *)(PDDoc, const char *, char *, QSInt32)>(PDDocGetInfoSEL)(
                         target, key, buffer, sizeof buffer) < 1)
        Model<void(QSCALL *)(PDDoc, const char *, const char *, QSInt32)>(PDDocSetInfoSEL)(
            target, key, kScanCreator, static_cast<QSInt32>(std::strlen(kScanCreator)));
    }
  });
  platform.showStatus(0, -1, parent);
  PLUGIN_LOG("MakePDFFile", 1);
}

void ScanDeleteFiles(const char *files) {
  if (!files) return;
  // A file that cannot be deleted does not stop the others.
  for (const char *p = files; *p; p += std::strlen(p) + 1) ScanCurrentPlatform().deleteFile(p);
}
