// The tools layer's start-up tests, on the viewer's test kit: the viewer
// started on the fake platform with the layer registered, titles in the
// language strings, and documents opened from files written to a folder.
#ifndef QV_TOOLS_APP_FIXTURE_H
#define QV_TOOLS_APP_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_app.h"
#include "pd_docfont.h"
#include "qs_atom.h"
#include "qs_filesys.h"
#include "qs_hft.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_menu_items.h"
#include "qv_pageview.h"
#include "qv_platform.h"
#include "qv_startup.h"
#include "qv_tools.h"
#include "qv_viewer_slots.h"

namespace qvtools_test {

inline int gSaves, gSaveAses;
inline QSBool QSCALL Save(QVDoc) { return (QSBool)++gSaves; }
inline QSBool QSCALL SaveAs(QVDoc) { return (QSBool)++gSaveAses; }

using qvtest::PagesFile;

// A scripted mouse: the button down while positions remain, the last one
// given staying.
struct ScriptedMouse {
  std::vector<std::pair<int, int>> points;
  size_t next = 0;
  std::pair<int, int> last{0, 0};
};
inline ScriptedMouse gMouse;
inline QSBool QSCALL StillDown(void) { return gMouse.next < gMouse.points.size(); }
inline void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  if (gMouse.next < gMouse.points.size()) gMouse.last = gMouse.points[gMouse.next++];
  *x = (QSInt16)gMouse.last.first;
  *y = (QSInt16)gMouse.last.second;
}
// The mouse then at these device points of the page view's current page.
inline void PlayMoves(QVPageView pv, const std::vector<std::pair<int, int>> &moves) {
  QSInt32 ox = 0, oy = 0;
  QVPageViewGetOrigin(pv, &ox, &oy);
  gMouse = {};
  for (const auto &[mx, my] : moves)
    gMouse.points.push_back({mx + QVPageViewGetPageX(pv) - ox, my + QVPageViewGetPageY(pv) - oy});
}

// The rectangles of the recorded "Port.FillRect" calls, in order.
inline std::vector<QSDevRect> FilledRects(const std::vector<std::string> &calls) {
  std::vector<QSDevRect> rects;
  for (const std::string &call : calls) {
    if (call.rfind("Port.FillRect(", 0) != 0) continue;
    int l = 0, t = 0, r = 0, b = 0;
    const size_t at = call.find(",(");
    if (at != std::string::npos && std::sscanf(call.c_str() + at, ",(%d,%d,%d,%d)", &l, &t, &r, &b) == 4)
      rects.push_back(QSDevRect{(QSInt16)l, (QSInt16)t, (QSInt16)r, (QSInt16)b});
  }
  return rects;
}

class ToolsApp : public qvtest::FakeApp {
 protected:
  qstest::TempFolder folder{"qvtools"};
  // Set before SetUp: the document fonts are registered, so that words are
  // found.
  bool docFonts = false;

  void SetUp() override {
    PrepareFake();
    fake.uiStrings[109] = "&File";
    fake.uiStrings[110] = "&Open...|c-O";
    fake.uiStrings[119] = "E&xit|c-Q";
    fake.uiStrings[122] = "Cu&t|c-X";
    fake.uiStrings[157] = "Hide &Tool Bar";
    fake.uiStrings[41] = "Hide &Tool Bar";
    fake.uiStrings[42] = "Show &Tool Bar";
    fake.uiStrings[43] = "Show &Clipboard";
    fake.uiStrings[44] = "Hide &Clipboard";
    fake.uiStrings[25] = "Closes the document";
    if (docFonts) {
      builtIns.registerLayers = PDDocFontsRegister;
      builtIns.withdrawLayers = PDDocFontsWithdraw;
    }
    // Entries set before the layer's registration still run.
    builtIns.serveViewerTable = [] {
      QVViewerTableSetEntry(QVDocDoSaveSEL, (void *)Save);
      QVViewerTableSetEntry(QVDocDoSaveAsSEL, (void *)SaveAs);
    };
    QVToolsRegisterBuiltIns(&builtIns);
    gSaves = gSaveAses = 0;
    StartViewer();
    if (HasFatalFailure()) return;
    ASSERT_NE(HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion), nullptr);
  }
  void TearDown() override {
    FakeApp::TearDown();
    QVToolsUnregister();
  }

  QVDoc Open(const std::string &name, const std::string &bytes, bool noChanges = false) {
    return qvtest::OpenInView(folder.Write(name, bytes), {.noChanges = noChanges});
  }

  // The item of that name in the menu bar (the bar keeps it alive).
 public:
  static QVMenuItem Item(const char *name) {
    QVMenuItem item = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), name);
    if (item) QVMenuItemRelease(item);
    return item;
  }
  static bool Enabled(const char *name) { return QVMenuItemIsEnabled(Item(name)) != 0; }
  static bool Marked(const char *name) { return QVMenuItemIsMarked(Item(name)) != 0; }
  static void Choose(const char *name) { QVMenuItemExecute(Item(name)); }
  static std::string Title(QVMenuItem item) {
    char buffer[128];
    QVMenuItemGetTitle(item, buffer, sizeof buffer);
    return buffer;
  }

 protected:
  static std::vector<std::string> ItemNames(QVMenu menu) {
    std::vector<std::string> names;
    for (QSInt32 i = 0; i < QVMenuGetNumMenuItems(menu); i++) {
      QVMenuItem item = QVMenuAcquireMenuItemByIndex(menu, i);
      QSAtom name = QVMenuItemGetName(item);
      names.push_back(name == (QSAtom)-1 ? "" : QSAtomGetString(name));
      QVMenuItemRelease(item);
    }
    return names;
  }
};

}  // namespace qvtools_test

#endif
