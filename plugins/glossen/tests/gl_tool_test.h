// The fixture of the text tool's and the selection server's tests: a
// document shown in a window of the recording platform, the pointer, the
// button and the modifiers played by the test, the ticks of the idle
// procedures and the write-backs counted.
#ifndef GL_TOOL_TEST_H
#define GL_TOOL_TEST_H

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gl_selection.h"
#include "gl_test_docs.h"
#include "gl_tool.h"
#include "pde_rescache.h"
#include "pde_tostream.h"
#include "qs_test_pdf.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_idle.h"
#include "qv_pageview.h"
#include "qv_selection.h"

namespace gltest {
namespace tooltest {

// The pointer while the button is held: each still-down answer takes the
// next position; none left is the button released.
inline std::deque<std::pair<QSInt16, QSInt16>> gDrag;
inline std::pair<QSInt16, QSInt16> gPointer{0, 0};
inline QSInt32 gStillDownCalls = 0;
inline QSUns16 gModifiers = 0;
inline QSUns32 gMilliseconds = 0;
inline QSInt32 gWrites = 0;
inline HFTEntry gRealToLymObj = nullptr;

inline QSBool QSCALL StillDown() {
  ++gStillDownCalls;
  if (gDrag.empty()) return 0;
  gPointer = gDrag.front();
  gDrag.pop_front();
  return 1;
}
// View coordinates are device coordinates plus the page's offset, which
// the fixture measures.
inline QSInt32 gOffsetX = 0, gOffsetY = 0;
inline void QSCALL MousePosition(QVView, QSInt16 *x, QSInt16 *y) {
  if (x) *x = (QSInt16)(gPointer.first + gOffsetX);
  if (y) *y = (QSInt16)(gPointer.second + gOffsetY);
}
inline QSUns16 QSCALL Modifiers() { return gModifiers; }
inline QSUns32 QSCALL Milliseconds() { return gMilliseconds; }

inline void QSCALL CountingToLymObj(PDEContent content, QSUns32 flags, void *attrs, QSInt32 size, LymDoc doc,
                                    const PDEFilterArray *filters, LymObj *stream, LymObj *resources) {
  ++gWrites;
  reinterpret_cast<decltype(&PDEContentToLymObj)>(gRealToLymObj)(content, flags, attrs, size, doc, filters, stream,
                                                                 resources);
}

}  // namespace tooltest

using namespace tooltest;

class TextToolTest : public GlossenTest {
 protected:
  TextToolTest() {
    windows = true;
    host.withMenus = true;
    host.fake.sys.MouseStillDown = StillDown;
    host.fake.sys.GetModifiers = Modifiers;
    for (QVViewPlatProcs &k : host.fake.viewKinds) k.GetMousePosition = MousePosition;
    gDrag.clear();
    gPointer = {0, 0};
    gStillDownCalls = 0;
    gModifiers = 0;
    gMilliseconds = 0;
    gWrites = 0;
    QSSetMillisecondProc(Milliseconds);
  }
  void SetUp() override {
    GlossenTest::SetUp();
    if (HasFatalFailure()) return;
    // Write-backs counted through a copy of "PageCraftWrite".
    table_.assign(gGLWrite, gGLWrite + PageCraftWriteSlotCount + 1);
    gRealToLymObj = table_[PDEContentToLymObjSEL];
    table_[PDEContentToLymObjSEL] = reinterpret_cast<HFTEntry>(&CountingToLymObj);
    realWrite_ = gGLWrite;
    gGLWrite = table_.data();
    tool = TextTool();
    ASSERT_NE(tool, nullptr);
  }
  void TearDown() override {
    if (view) {
      QVDocClearSelection(view, 0);
      PDEResCacheDrop(PDDocGetLymDoc(QVDocGetPDDoc(view)));
      QVDocClose(view, 1);
    }
    if (realWrite_) gGLWrite = realWrite_;
    QSSetMillisecondProc(nullptr);
    GlossenTest::TearDown();
  }

  // Opens the file in a window; the page view's first page shown.
  void Show(const std::string &file) {
    QSPathName p = QSPathFromCString(file.c_str());
    view = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    ASSERT_NE(view, nullptr);
    QVAppSetFrontDoc(view);
    pv = QVDocGetPageView(view);
    ASSERT_NE(pv, nullptr);
    gOffsetX = gOffsetY = 0;
    gPointer = {100, 100};
    QSInt16 x = 0, y = 0;
    QVPageViewGetMousePosition(pv, &x, &y);
    gOffsetX = 100 - x;
    gOffsetY = 100 - y;
  }
  PDEContainer LineNamed(const std::string &text) {
    PDEContent c = PageContentGet(QVPageViewGetPage(pv), false);
    for (const LineSeen &l : LinesOf(c))
      if (l.text == text) return l.line;
    return nullptr;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const LineSeen &l : LinesOf(PageContentGet(QVPageViewGetPage(pv), false))) out.push_back(l.text);
    return out;
  }
  // The device point of a page point.
  std::pair<QSInt16, QSInt16> Device(QSFixed h, QSFixed v) {
    const QSFixedRect r{h, v, h, v};
    QSDevRect d{};
    QVPageViewRectToDevice(pv, &r, &d);
    return {d.left, d.top};
  }
  // The device point just right of the origin of character i of the line,
  // halfway up its box.
  std::pair<QSInt16, QSInt16> At(PDEContainer line, QSInt32 i) {
    QSFixedRect box{};
    LineGetBox(line, &box);
    return Device(TextCharOrigin(LineGetText(line), i) + F(0.5), (box.top + box.bottom) / 2);
  }
  bool Click(std::pair<QSInt16, QSInt16> p, QSInt32 count = 1) {
    gPointer = p;
    return tool->DoClick(tool, pv, p.first, p.second, 0, count) != 0;
  }
  bool Key(QSInt32 key) { return tool->DoKeyDown(tool, key, 0) != 0; }
  EditLine *Selection() {
    return QVDocGetSelectionType(view) == EditLineSelectionType() ? static_cast<EditLine *>(QVDocGetSelection(view))
                                                                  : nullptr;
  }
  // Runs the idle procedures after the ticks (16 ms each) have passed.
  void Idle(QSUns32 ticks) {
    gMilliseconds += ticks * 16;
    QVAppRunIdleProcs();
  }

  QVTool tool = nullptr;
  QVDoc view = nullptr;
  QVPageView pv = nullptr;
  qstest::TempFolder folder{"gltool"};

 private:
  std::vector<HFTEntry> table_;
  HFT realWrite_ = nullptr;
};

}  // namespace gltest

#endif
