// The plug-in's entry, its menu item and the import run: files chosen,
// converted one after the other into one temporary PDF file, and its pages
// inserted into the active document or a new one. Everything done to
// documents goes through the host's tables.
#include <cstring>

#include "lym_obj.h"
#include "lym_slots.h"
#include "pd_model.h"
#include "pd_model_slots.h"
#include "qs_filesys.h"
#include "qv_menu.h"
#include "qv_viewer_slots.h"
#include "snapload.h"

// Start-up runs in stages: the entry passes kValues to the kit, SecondStage accepts the host and
// names Init and Unload, and Init ties the menu item to Command. A click then goes through
// ImportImageCommand, which guards ImportCreate against raised host errors. ImportCreate settles
// the files and the target before it creates the temporary file, so a cancelled dialog leaves
// nothing behind. Conversion must finish before that file is opened as a document, and the
// document must be closed before the file is deleted. The chosen platform and the kept cursor are
// the state shared between calls.
const char *const kImportCreator = "Quillon 3.0 Import Plug-in";

namespace {

using plugkit::Lym;
using plugkit::Model;
using plugkit::Support;
using plugkit::View;
QSAtom Atom(const char *text) {
  return QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(text);
}
// Wraps a procedure so that the host can call it, registered under this plug-in's own handle.
// InstallMenus passes Command through here rather than giving the host the bare pointer.
void *Callback(void *procedure) {
  return QSTableCall(QSPlugInCore, QSCoreExtCreateCallbackSel, QSCoreExtCreateCallbackProc)(gPlugInSelf, procedure);
}

using DocProc = void(QSCALL *)(PDDoc);

// Borrowed, not owned: whoever sets it must keep the table alive while it is in use. Null selects
// the default platform.
const ImportPlatform *gPlatform = nullptr;

void QSCALL Command(void *) { ImportImageCommand(); }

bool InstallMenus() {
  char title[100] = "";
  PlugInLoadString(27, title, sizeof title);
  PlugInAddAboutItem(title, "ImportImage:About");
  QVMenubar bar = View<QVMenubar(QSCALL *)()>(QVAppGetMenubarSEL)();
  QVMenu menu =
      bar ? View<QVMenu(QSCALL *)(QVMenubar, const char *)>(QVMenubarAcquireMenuByNameSEL)(bar, "Import") : nullptr;
  if (!menu) return false;
  PlugInLoadString(28, title, sizeof title);
  bool added = false;
  // A raise in here is caught so that the menu acquired above is still released below. The added
  // flag separately reports an item that came back null without any raise.
  const QSErrorCode raised = QSPlugInTry([&] {
    QVMenuItem item =
        View<QVMenuItem(QSCALL *)(const char *, const char *, QVMenu, QSBool, QSInt16, QSInt16, void *, QSExtension)>(
            QVMenuItemNewSEL)(title, "ImportImage", nullptr, 0, 0, 0, nullptr, gPlugInSelf);
    if (!item) return;
    View<void(QSCALL *)(QVMenuItem, QVMenuExecuteProc, void *)>(QVMenuItemSetExecuteProcSEL)(
        item, reinterpret_cast<QVMenuExecuteProc>(Callback(reinterpret_cast<void *>(Command))), nullptr);
    View<void(QSCALL *)(QVMenu, QVMenuItem, QSInt32)>(QVMenuAddMenuItemSEL)(menu, item, 0);
    View<void(QSCALL *)(QVMenuItem)>(QVMenuItemReleaseSEL)(item);
    added = true;
  });
  View<void(QSCALL *)(QVMenu)>(QVMenuReleaseSEL)(menu);
  return raised == 0 && added;
}

QSBool QSCALL Init() { return InstallMenus() ? 1 : 0; }
QSBool QSCALL Unload() {
  ConvertClose();
  return 1;
}

QSBool QSCALL SecondStage(QSUns32 version, QSExtHandshakeDataRec *data) {
  QSInt16 major = 0, minor = 0;
  View<void(QSCALL *)(QSInt16 *, QSInt16 *)>(QVAppGetVersionSEL)(&major, &minor);
  // Accepts only handshake version 0x20000 on a host of major version 3 or later. The null test
  // has to come before data is filled in.
  if (major < 3 || version != 0x20000u || !data) return 0;
  data->extensionName = Atom("Orvane Quillon Import Image");
  data->initProc = Init;
  data->unloadProc = Unload;
  return 1;
}

const PlugInKitValues kValues = {29, SecondStage};

// The insertion's progress on the status bar.
struct Monitor {
  QSInt32 duration = 0, current = 0;
  QSInt16 cancelled = 0;
};
void QSCALL Begin(void *data) {
  auto *m = static_cast<Monitor *>(data);
  // Until the host calls SetDuration, a duration of 100 makes the current values read directly as
  // percentages.
  m->duration = 100;
  m->current = 0;
  m->cancelled = 0;
}
void QSCALL End(void *data) {
  if (static_cast<Monitor *>(data)->cancelled != 1) ImportCurrentPlatform().showStatus(1, 100, 1002);
}
void QSCALL SetDuration(QSInt32 value, void *data) { static_cast<Monitor *>(data)->duration = value; }
void QSCALL SetCurrent(QSInt32 value, void *data) {
  auto *m = static_cast<Monitor *>(data);
  m->current = value;
  // A duration of zero or less would break the division, so nothing is shown then. The product is
  // taken in 64 bits because value * 100 can exceed 32 bits. With a duration of 8 and a value of
  // 3, 300 / 8 shows 37 percent.
  if (m->duration > 0)
    ImportCurrentPlatform().showStatus(1, static_cast<QSInt16>(static_cast<long long>(value) * 100 / m->duration),
                                       1002);
}

// There is one slot, so BusyCursor(true) and BusyCursor(false) must alternate. A second true in a
// row would save the busy cursor and lose the user's own.
void *gKeptCursor = nullptr;
void BusyCursor(bool on) {
  auto get = View<void *(QSCALL *)()>(QVSysGetCursorSEL);
  auto set = View<void(QSCALL *)(void *)>(QVSysSetCursorSEL);
  auto standard = View<void *(QSCALL *)(QSInt32)>(QVSysGetStandardCursorSEL);
  if (!get || !set || !standard) return;
  if (on) {
    gKeptCursor = get();
    set(standard(1112));
  } else {
    set(gKeptCursor);
  }
}

// The path object is released when this returns, even though the document stays open. The caller
// owns the document and must close it.
PDDoc OpenFile(const std::string &path) {
  QSFileSys fileSys = Support<QSFileSys(QSCALL *)()>(QSSupportGetDefaultFileSysSel)();
  QSPathName name = Support<QSPathName(QSCALL *)(const char *)>(QSSupportPathFromCStringSel)(path.c_str());
  struct Release {
    QSFileSys fs;
    QSPathName name;
    ~Release() {
      if (name) Support<void(QSCALL *)(QSFileSys, QSPathName)>(QSSupportFileSysReleasePathSel)(fs, name);
    }
  } release{fileSys, name};
  return Model<PDDoc(QSCALL *)(QSPathName, QSFileSys, void *, QSBool)>(PDDocOpenSEL)(name, fileSys, nullptr, 0);
}

// Every page's ProcSet names what an image page may use.
void FixProcSets(PDDoc doc) {
  // The caller ignores a raise caught here, so a page that cannot be changed does not stop the
  // insertion.
  QSPlugInTry([&] {
    const QSInt32 pages = Model<QSInt32(QSCALL *)(PDDoc)>(PDDocGetNumPagesSEL)(doc);
    LymDoc lym = Model<LymDoc(QSCALL *)(PDDoc)>(PDDocGetLymDocSEL)(doc);
    for (QSInt32 i = 0; i < pages; ++i) {
      PDPage page = Model<PDPage(QSCALL *)(PDDoc, QSInt32)>(PDDocAcquirePageSEL)(doc, i);
      struct Release {
        PDPage page;
        ~Release() { Model<void(QSCALL *)(PDPage)>(PDPageReleaseSEL)(page); }
      } release{page};
      LymObj resources = Model<LymObj(QSCALL *)(PDPage)>(PDPageGetResourcesSEL)(page);
      // A page without a resource dictionary, or without a ProcSet array in it, is left as it is.
      // The continue still releases the page, through the guard's destructor.
      if (Lym<LymObjType(QSCALL *)(LymObj)>(LymObjGetTypeSEL)(resources) != LymTypeDict) continue;
      LymObj procSet = Lym<LymObj(QSCALL *)(LymObj, QSAtom)>(LymDictGetValueSEL)(resources, Atom("ProcSet"));
      if (Lym<LymObjType(QSCALL *)(LymObj)>(LymObjGetTypeSEL)(procSet) != LymTypeArray) continue;
      const char *names[] = {"PDF", "ImageB", "ImageI", "ImageC"};
      // Elements 0 to 3 are written by position, replacing whatever the array held there.
      for (QSInt32 n = 0; n < 4; ++n)
        Lym<void(QSCALL *)(LymObj, QSInt32, LymObj)>(LymArrayPutElemSEL)(
            procSet, n, Lym<LymObj(QSCALL *)(LymDoc, QSBool, QSAtom)>(LymNameNewSEL)(lym, 0, Atom(names[n])));
    }
  });
}

// Turns a raised host error into an import error kind. Codes other than the three tested become
// the general kind 11.
QSInt32 InsertErrorKind(QSErrorCode code) {
  if (code == QSErrNoMemory) return 8;
  if (code == 21 || code == 37) return 9;
  return 11;
}

}  // namespace

extern "C" QSBool QSPLUGINCALL SnaploadPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                  QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  return PlugInKitEnter(&kValues, hostVersion, version, handshakeProc, appData);
}

void ImportSetPlatform(const ImportPlatform *platform) { gPlatform = platform; }
const ImportPlatform &ImportCurrentPlatform() { return gPlatform ? *gPlatform : ImportDefaultPlatform(); }

void ImportImageCommand() {
  // The run reads and stores its last folder and file format in the registry, so it is refused
  // here before any dialog opens.
  if (!ImportCurrentPlatform().registryWorks()) {
    ImportShowError(26, nullptr);
    return;
  }
  // Catches what ImportCreate does not handle itself, so a raise ends in error box 24 and does not
  // leave the command.
  if (QSPlugInTry([] { ImportCreate(); })) ImportShowError(24, nullptr);
}

void ImportCreate() {
  PLUGIN_LOG("Create", 0);
  const ImportPlatform &platform = ImportCurrentPlatform();
  void *active = View<void *(QSCALL *)()>(QVAppGetActiveDocSEL)();
  // The answer is dropped on purpose: asking clears an Esc pressed before the run, which could
  // otherwise cancel the first conversion.
  platform.escapePressed();
  Monitor monitorData;
  PDProgressMonitorRec monitor = {sizeof(PDProgressMonitorRec), Begin, End, SetDuration, SetCurrent};

  // Files.
  char title[100] = "";
  if (!*PlugInLoadString(22, title, sizeof title)) std::strcpy(title, "Import image");
  char last[260] = "";
  PlugInRegGetString("Quillon", "Import", "1.0\\LastPath", "", last, sizeof last - 1);
  QSInt32 filterIndex = 1;
  QSUns32 dialogError = 0;
  const std::string selection = platform.chooseFiles(ImportFilter().c_str(), title, last, &filterIndex, &dialogError);
  if (selection.empty()) {
    // An empty selection with no dialog error is a plain cancel and stays silent.
    if (dialogError) ImportShowError(dialogError == 0x3003 ? 23 : 22, nullptr);
    return;
  }
  PlugInRegSetInt("Quillon", "Import", "1.0\\LastFormat", filterIndex);
  std::vector<std::string> entries = ImportSelectionEntries(selection);
  // Several files arrive as a folder followed by names, so 51 entries mean 50 files.
  if (entries.size() > 51) {
    ImportShowError(23, nullptr);
    return;
  }
  if (entries.empty() || entries[0].empty()) return;
  // Sorting leaves entry 0 alone, so the folder is still first when ImportLastFolder and
  // ImportFullPaths read it.
  ImportSortNames(&entries);
  PlugInRegSetString("Quillon", "Import", "1.0\\LastPath", ImportLastFolder(entries).c_str());

  // Append or new.
  const QSInt32 choice = active ? platform.askAppendOrNew() : 1000;
  if (choice == 2) return;
  if (choice != 1000 && choice != 1001) {
    ImportShowError(26, nullptr);
    return;
  }
  const bool append = active && choice == 1001;
  PDDoc target = append ? View<PDDoc(QSCALL *)(void *)>(QVDocGetPDDocSEL)(active) : nullptr;
  if (append) {
    bool allowed = false;
    // Reading the permissions can raise too. A raise and a missing bit 8 both end in error 25,
    // before any conversion work is done.
    const QSErrorCode raised =
        QSPlugInTry([&] { allowed = (Model<PDPerms(QSCALL *)(PDDoc)>(PDDocGetPermissionsSEL)(target) & 8) != 0; });
    if (raised || !allowed) {
      ImportShowError(25, nullptr);
      return;
    }
  }

  // From here on, an early return has to restore the cursor and hide the status dialog first.
  BusyCursor(true);
  platform.showStatus(1, 0, 1001);
  if (!ConvertOpen()) {
    BusyCursor(false);
    platform.showStatus(0, -1, 1001);
    ImportShowError(16, nullptr);
    return;
  }
  const std::vector<std::string> paths = ImportFullPaths(entries);
  // This creates the file on disk, not just a name, so it has to be deleted at the end of the run.
  const std::string temp = ImportTempName(platform.tempFolder());
  if (temp.empty()) {
    BusyCursor(false);
    platform.showStatus(0, -1, 1001);
    ImportShowError(6, nullptr);
    return;
  }
  const std::string newTitle = ImportNewTitle(paths);

  size_t converted = 0;
  // The first failure ends the loop, and converted counts the files before it. If the second of
  // three files fails, converted is 1 and the first file's pages are still inserted. Only the
  // first file is written without append.
  for (; converted < paths.size(); ++converted) {
    QSInt16 cancelled = 0;
    if (ConvertImage(paths[converted].c_str(), temp.c_str(), converted > 0, &cancelled) != 1) break;
  }
  platform.showStatus(0, -1, 1001);

  if (converted > 0) {
    PDDoc made = nullptr, source = nullptr;
    QSInt32 before = 0;
    platform.showStatus(1, 0, 1002);
    QSErrorCode raised = QSPlugInTry([&] {
      if (!append) made = Model<PDDoc(QSCALL *)()>(PDDocCreateSEL)();
      PDDoc into = append ? target : made;
      source = OpenFile(temp);
      // Has to come before the insertion, so that the inserted pages already carry the names.
      FixProcSets(source);
      // Counted before the insertion, this is also the index of the first new page. A target of 5
      // pages takes the new ones after index 4, and the view later goes to index 5.
      before = Model<QSInt32(QSCALL *)(PDDoc)>(PDDocGetNumPagesSEL)(into);
      Model<void(QSCALL *)(PDDoc, QSInt32, PDDoc, QSInt32, QSInt32, QSUns32, PDProgressMonitor, void *)>(
          PDDocInsertPagesSEL)(into, append ? before - 1 : -1, source, 0, -3, 0x1001, &monitor, &monitorData);
      PDDoc opened = source;
      // Cleared before the close, so that a raise from the close does not make the cleanup below
      // close the same document again.
      source = nullptr;
      Model<DocProc>(PDDocCloseSEL)(opened);
    });
    platform.showStatus(0, -1, 1002);
    void *shown = append ? active : nullptr;
    // A new document gets its window only once its pages are in. A failure here counts like a
    // failed insertion, so the document is closed again.
    if (!raised && !append) {
      raised = QSPlugInTry(
          [&] { shown = View<void *(QSCALL *)(PDDoc, const char *)>(QVDocOpenFromPDDocSEL)(made, newTitle.c_str()); });
    }
    if (raised) {
      // Each close has its own guard, so a failure in one does not prevent the other or the error
      // box. The user's active document is not closed.
      if (source) QSPlugInTry([&] { Model<DocProc>(PDDocCloseSEL)(source); });
      if (made) QSPlugInTry([&] { Model<DocProc>(PDDocCloseSEL)(made); });
      ImportShowError(InsertErrorKind(raised), nullptr);
    } else {
      PDDoc doc = append ? target : made;
      if (append) {
        QSPlugInTry([&] {
          void *view = View<void *(QSCALL *)(void *)>(QVDocGetPageViewSEL)(active);
          if (view) View<void(QSCALL *)(void *, QSInt32)>(QVPageViewGoToSEL)(view, before);
        });
      }
      // The pages are already in place, so a failure to write these entries is ignored and does
      // not undo the import.
      QSPlugInTry([&] {
        auto getInfo = Model<QSInt32(QSCALL *)(PDDoc, const char *, char *, QSInt32)>(PDDocGetInfoSEL);
        auto setInfo = Model<void(QSCALL *)(PDDoc, const char *, const char *, QSInt32)>(PDDocSetInfoSEL);
        // The text without its terminating zero: a zero would be written
        // into the file's string.
        const QSInt32 length = static_cast<QSInt32>(std::strlen(kImportCreator));
        char buffer[100] = "";
        if (getInfo(doc, "Creator", buffer, sizeof buffer) < 1) setInfo(doc, "Creator", kImportCreator, length);
        buffer[0] = 0;
        // A new document gets this Producer in any case, while an appended one keeps an existing
        // entry. Creator is filled in only where it is missing.
        if (!append || getInfo(doc, "Producer", buffer, sizeof buffer) < 1)
          setInfo(doc, "Producer", kImportCreator, length);
      });
      (void)shown;
    }
  }
  // Also reached when nothing was converted or the insertion failed, so the temporary file does
  // not outlast those runs.
  platform.deleteFile(temp.c_str());
  BusyCursor(false);
  PLUGIN_LOG("Create", 0);
}
