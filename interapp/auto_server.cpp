// The class factories of the creatable classes, in the order the four
// groups make them: value classes, documents, the application, viewer
// documents.
#include "auto_server.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qv_ole.h"
#include "qv_viewer_slots.h"

namespace {

template <class T>
CFwAutoTarget *Make() {
  return new T;
}

// Value classes.
CFwOleObjectFactory gRect(AUTO_CLSID_RECT, "QuilTess.Rect", &Make<CQuilRect>);
CFwOleObjectFactory gTime(AUTO_CLSID_TIME, "QuilTess.Time", &Make<CQuilTime>);
CFwOleObjectFactory gHiliteList(AUTO_CLSID_HILITELIST, "QuilTess.HiliteList", &Make<CQuilHiliteList>);
CFwOleObjectFactory gPoint(AUTO_CLSID_POINT, "QuilTess.Point", &Make<CQuilPoint>);
CFwOleObjectFactory gMatrix(AUTO_CLSID_MATRIX, "QuilTess.Matrix", &Make<CQuilMatrix>);
CFwOleObjectFactory gBookmark(AUTO_CLSID_PDBOOKMARK, "QuilTess.PDBookmark", &Make<CQuilPDBookmark>);
// Documents.
CFwOleObjectFactory gPDDoc(AUTO_CLSID_PDDOC, "QuilTess.PDDoc", &Make<CQuilPDDoc>);
// The application.
CFwOleObjectFactory gApp(AUTO_CLSID_APP, "QuilTess.App", &Make<CQuilApp>);
// Viewer documents.
CFwOleObjectFactory gQVDoc(AUTO_CLSID_QVDOC, "QuilTess.QVDoc", &Make<CQuilQVDoc>);

}  // namespace

CFwAutoTarget *AutoCreateByProgId(const char *progId) {
  CFwOleObjectFactory *factory = CFwOleObjectFactory::FindByProgId(progId);
  return factory ? factory->CreateObject() : nullptr;
}

int AutoFactoryCount() {
  int n = 0;
  for (CFwOleObjectFactory *f = CFwOleObjectFactory::First(); f; f = f->Next()) ++n;
  return n;
}

namespace {
bool gQuitRuleInstalled = false;
}

QSBool QSCALL QVOleCanQuitWhileExternal(void) {
  if (QVOleGetBusyCount() <= 0) return 1;
  // Documents shown in other programs' windows keep the program: it hides
  // and lives until the last automation object goes.
  if (const AutoHostProcs *host = AutoGetHostProcs(); host && host->showMainWindow) host->showMainWindow(0);
  FwOleSetUserCtrl(false);
  return 0;
}

void AutoInstallQuitRule() {
  if (gQuitRuleInstalled) return;
  (void)QSBoundary([&] {
    HFT table = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
    if (!table) return;
    HFTReplaceEntry(table, QVAppCanQuitSEL,
                    (HFTEntry)QSExtCreateCallback(QSExtGetHost(), (void *)&QVOleCanQuitWhileExternal),
                    HFTSlotReplaceable);
    gQuitRuleInstalled = true;
  });
}

void AutoResetQuitRule() { gQuitRuleInstalled = false; }
