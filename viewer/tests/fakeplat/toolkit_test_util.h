// Helpers of the view toolkit's tests: a view class whose handlers log
// what they were called with (each view's label is its client data), and
// regions and port clips of the fake platform that work as sets of
// rectangles so that incremental drawing can be followed.
#ifndef QV_TOOLKIT_TEST_UTIL_H
#define QV_TOOLKIT_TEST_UTIL_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qs_time.h"
#include "qv_idle.h"
#include "qv_port.h"
#include "qv_view.h"
#include "viewer_test_util.h"

namespace qvtest {

// What the logging class's handlers saw, in order: "Draw(a,(0,0,10,10),1)".
std::vector<std::string> &Log();
// The label of a view of the logging class ("?" for another).
std::string Label(QVView view);

// The logging class: every entry set; hooks let a test change answers or
// raise. Create keeps the client data (a label) as class data.
struct Hooks {
  std::function<void(QVView, void *clientData)> create;             // runs inside Create (may raise)
  std::function<QSBool(QVView, const QVLongRect *, QSInt32)> draw;  // [logs and answers 1]
  std::function<void(QVView, QSInt32, QVAttrValue)> setAttribute;
};
Hooks &TestHooks();
// A class of that name with every entry; withSetAttributes false leaves
// SetAttributes empty.
const QVViewClass *LoggingClass(const char *name, bool withSetAttributes = true);

// A region as a list of disjoint rectangles, window-local.
using Rects = std::vector<QSDevRect>;
// Makes the fake's region entries and port clip entries work on rectangle
// lists. Each port's clip starts out as "everything".
void InstallRectRegions(FakePlatform &fake);
Rects &RegionRects(QVRegion region);
// The area of a region's rectangles.
long long Area(const Rects &rects);
// The clip of a port made with a context: what QVViewPaint's painter sets.
void SetPortClip(QVPort port, const QSDevRect &rect);

std::string Text(const QVLongRect &rect);

// The root views of the document tests' windows: kDocWidth x kDocHeight of
// the class asked for. The platform registration that installs the fake
// running now, for QVAppStartUp.
constexpr int kDocWidth = 500, kDocHeight = 420;
QVView QSCALL NewDocRoot(QVWindow window, const char *className, void *data);
void QSCALL InstallCurrentFake();

}  // namespace qvtest

// The fake platform installed, the log and hooks empty.
class ToolkitTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    qvtest::Log().clear();
    qvtest::TestHooks() = {};
    fake.Install();
    oldClock_ = QSSetMillisecondProc(Clock);
  }
  void TearDown() override {
    QSSetMillisecondProc(oldClock_);
    ViewerTest::TearDown();
  }
  // Moves the clock past every idle period in use and runs the idle list.
  static void RunIdle() {
    Milliseconds() += 16 * 16;
    QVAppRunIdleProcs();
  }

 private:
  static QSUns32 &Milliseconds() {
    static QSUns32 ms = 16000;
    return ms;
  }
  static QSUns32 QSCALL Clock(void) { return Milliseconds(); }
  QSMillisecondProc oldClock_ = nullptr;
};

#endif
