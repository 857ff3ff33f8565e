// The logging view class and the rectangle-list regions of the toolkit's
// tests.
#include "toolkit_test_util.h"

#include <algorithm>

#include "qs_error.h"
#include "qv_rect.h"

namespace qvtest {

namespace {

// Backs the toolkit tests with two things: view handlers that append a line to the log on each
// call, and fake region and clip entries that compute on plain rectangle lists. The lists live in
// file-level maps keyed by region or port, so state carries over between calls until it is erased
// or InstallRectRegions clears it. Region entries read and replace whole lists, and setting or
// getting a clip copies a list between the two maps. LoggingClass records each class name it hands
// out, and Label consults those names before it reads a view's client data.
std::map<QVRegion, Rects> gRegions;
// A port with no entry here is unclipped, whereas an entry with an empty list clips everything
// away.
std::map<QVPort, Rects> gClips;
// Map nodes stay put as others are added, so the class pointers LoggingClass returns remain valid.
std::map<std::string, QVViewClass> gClasses;

const QSDevRect kEverything{-32768, -32768, 32767, 32767};

std::string Num(long long v) { return std::to_string(v); }

void QSCALL Destroy(QVView view) { Log().push_back("Destroy(" + Label(view) + ")"); }
void *QSCALL Create(QVView, void *clientData) {
  Log().push_back(std::string("Create(") + (clientData ? (const char *)clientData : "null") + ")");
  return clientData;
}
// The log line is written before the hook runs, so it is there even when the hook raises.
void *QSCALL CreateHooked(QVView view, void *clientData) {
  void *data = Create(view, clientData);
  if (TestHooks().create) TestHooks().create(view, clientData);
  return data;
}
void QSCALL SetAttribute(QVView view, QSInt32 attribute, QVAttrValue value) {
  Log().push_back("SetAttribute(" + Label(view) + "," + Num(attribute) + "," + Num(value) + ")");
  if (TestHooks().setAttribute) TestHooks().setAttribute(view, attribute, value);
}
// The answer is derived from the attribute so that tests can predict it: attribute 7 gives 70.
QVAttrValue QSCALL GetAttribute(QVView view, QSInt32 attribute) {
  Log().push_back("GetAttribute(" + Label(view) + "," + Num(attribute) + ")");
  return attribute * 10;
}
QSBool QSCALL Draw(QVView view, const QVLongRect *update, QSInt32 state) {
  Log().push_back("Draw(" + Label(view) + "," + Text(*update) + "," + Num(state) + ")");
  return TestHooks().draw ? TestHooks().draw(view, update, state) : 1;
}
QSBool QSCALL MouseDown(QVView view, QSInt32 x, QSInt32 y, QSInt16 clicks, QSUns16 flags) {
  Log().push_back("MouseDown(" + Label(view) + "," + Num(x) + "," + Num(y) + "," + Num(clicks) + "," + Num(flags) +
                  ")");
  return 1;
}
QSBool QSCALL AdjustCursor(QVView view, QSInt32 x, QSInt32 y) {
  Log().push_back("AdjustCursor(" + Label(view) + "," + Num(x) + "," + Num(y) + ")");
  return 1;
}
void QSCALL DidResize(QVView view, QSInt32 w, QSInt32 h) {
  Log().push_back("DidResize(" + Label(view) + "," + Num(w) + "," + Num(h) + ")");
}
void QSCALL ChildRemoved(QVView parent, QVView child) {
  Log().push_back("ChildRemoved(" + Label(parent) + "," + Label(child) + ")");
}
void QSCALL ChildAdded(QVView parent, QVView child, void *) {
  Log().push_back("ChildAdded(" + Label(parent) + "," + Label(child) + ")");
}
// Logs first and then raises, so callers meet a handler that never returns normally.
void QSCALL DropFiles(QVView view, QVDropHandle, QSInt32 x, QSInt32 y) {
  Log().push_back("DropFiles(" + Label(view) + "," + Num(x) + "," + Num(y) + ")");
  QSRaiseNoReturn(QSErrFailed);
}
void QSCALL MouseExited(QVView view) { Log().push_back("MouseExited(" + Label(view) + ")"); }
// The whole batch becomes one log line, such as "SetAttributes(a,(1,2),(3,4))"; the setAttribute
// hook is not run.
void QSCALL SetAttributes(QVView view, const QVViewAttrPair *pairs, QSInt32 count) {
  std::string text = "SetAttributes(" + Label(view);
  for (QSInt32 i = 0; i < count; i++) text += ",(" + Num(pairs[i].attribute) + "," + Num(pairs[i].value) + ")";
  Log().push_back(text + ")");
}

// a less b: at most four pieces.
void SubtractOne(const QSDevRect &a, const QSDevRect &b, Rects *out) {
  if (!QVRectsIntersect(&a, &b)) {
    out->push_back(a);
    return;
  }
  // The strips above and below b take a's full width, and the side pieces only the shared rows, so
  // no pieces overlap. With a (0,0,10,10) and b (2,3,6,7) the areas are 30, 30, 8 and 16: 84,
  // which is 100 less b's 16.
  QSInt16 top = std::max(a.top, b.top), bottom = std::min(a.bottom, b.bottom);
  for (QSDevRect piece : {QSDevRect{a.left, a.top, a.right, b.top}, QSDevRect{a.left, b.bottom, a.right, a.bottom},
                          QSDevRect{a.left, top, b.left, bottom}, QSDevRect{b.right, top, a.right, bottom}}) {
    // Where b reaches past an edge of a, the piece on that side is empty or inverted, and clipping
    // to a drops it.
    if (QVRectIntersect(&piece, &a, &piece)) out->push_back(piece);
  }
}

// Each cut is applied to what the earlier cuts left, so a disjoint list stays disjoint.
Rects Minus(const Rects &a, const Rects &b) {
  Rects left = a;
  for (const QSDevRect &cut : b) {
    Rects next;
    for (const QSDevRect &r : left) SubtractOne(r, cut, &next);
    left = next;
  }
  return left;
}

// Every call answers the same non-null address; the rectangle lists are keyed by the QVRegion
// given to the other entries, not by this handle.
QVPlatRegion QSCALL NewRegion(QVView) {
  static char handles[1];
  return handles;
}
void QSCALL DestroyRegion(QVRegion region) { gRegions.erase(region); }
// The result is built aside and stored last, so it may be the same region as a or b.
QSBool QSCALL IntersectRegion(QVRegion a, QVRegion b, QVRegion result) {
  Rects out;
  for (const QSDevRect &x : gRegions[a])
    for (const QSDevRect &y : gRegions[b]) {
      QSDevRect r;
      if (QVRectIntersect(&x, &y, &r)) out.push_back(r);
    }
  gRegions[result] = out;
  return !out.empty();
}
void QSCALL CopyRegion(QVRegion source, QVRegion destination) { gRegions[destination] = gRegions[source]; }
void QSCALL OffsetRegion(QVRegion region, QSInt16 dx, QSInt16 dy) {
  for (QSDevRect &r : gRegions[region]) QVRectOffset(&r, dx, dy);
}
void QSCALL UnionRegion(QVRegion a, QVRegion b, QVRegion result) {
  // Only the part of b outside a is appended, so shared area is not held twice: (0,0,10,10) with
  // (5,0,15,10) adds just (10,0,15,10).
  Rects out = gRegions[a], more = Minus(gRegions[b], gRegions[a]);
  out.insert(out.end(), more.begin(), more.end());
  gRegions[result] = out;
}
void QSCALL SubtractRegion(QVRegion a, QVRegion b, QVRegion result) {
  gRegions[result] = Minus(gRegions[a], gRegions[b]);
}
void QSCALL SetRegionRect(QVRegion region, const QSDevRect *rect) {
  // An empty rectangle becomes an empty list, which is what the emptiness tests elsewhere look
  // for.
  gRegions[region] = QVRectIsEmpty(rect) ? Rects{} : Rects{*rect};
}
void QSCALL GetRegionBounds(QVRegion region, QSDevRect *bounds) {
  // Bounds grow from the first rectangle, not from zeros, which could draw the origin in; an empty
  // region gives all zeros.
  const Rects &rects = gRegions[region];
  *bounds = rects.empty() ? QSDevRect{} : rects[0];
  for (const QSDevRect &r : rects) QVRectUnion(bounds, &r, bounds);
}
// The port gets a copy, so later changes to the region leave its clip alone.
void QSCALL SetClipRegion(QVPort port, QVRegion region) { gClips[port] = gRegions[region]; }
void QSCALL GetClipRegion(QVPort port, QVRegion region) {
  // Looked up with find because indexing would insert an empty clip for an unknown port.
  auto at = gClips.find(port);
  gRegions[region] = at == gClips.end() ? Rects{kEverything} : at->second;
}
void QSCALL ReleaseContext(QVPort port) { gClips.erase(port); }

}  // namespace

std::vector<std::string> &Log() {
  static std::vector<std::string> log;
  return log;
}

Hooks &TestHooks() {
  static Hooks hooks;
  return hooks;
}

std::string Label(QVView view) {
  if (!view) return "null";
  // Client data is read as text only for views whose class name is registered here; other views
  // may keep something else there.
  for (auto &entry : gClasses)
    if (std::string(QVViewGetClassName(view)) == entry.first) {
      auto *label = (const char *)QVViewGetClientData(view);
      return label ? label : "null";
    }
  return "?";
}

const QVViewClass *LoggingClass(const char *name, bool withSetAttributes) {
  // The "#" keeps the variant without SetAttributes in its own record, so both variants of one
  // name can exist together.
  std::string key = std::string(name) + (withSetAttributes ? "" : "#");
  QVViewClass &c = gClasses[key];
  c = QVViewClass{name,         CreateHooked, Destroy,      SetAttribute,
                  GetAttribute, Draw,         MouseDown,    AdjustCursor,
                  DidResize,    nullptr,      ChildRemoved, ChildAdded,
                  DropFiles,    MouseDown,    MouseExited,  withSetAttributes ? SetAttributes : nullptr};
  gClasses[name];  // labels are read for views of this name
  return &c;
}

void InstallRectRegions(FakePlatform &fake) {
  gRegions.clear();
  gClips.clear();
  fake.region.NewRegion = NewRegion;
  fake.region.DestroyRegion = DestroyRegion;
  fake.region.IntersectRegion = IntersectRegion;
  fake.region.CopyRegion = CopyRegion;
  fake.region.OffsetRegion = OffsetRegion;
  fake.region.UnionRegion = UnionRegion;
  fake.region.SubtractRegion = SubtractRegion;
  fake.region.SetRegionRect = SetRegionRect;
  fake.region.GetRegionBounds = GetRegionBounds;
  fake.port.SetClipRegion = SetClipRegion;
  fake.port.GetClipRegion = GetClipRegion;
  fake.port.ReleaseContext = ReleaseContext;
  fake.port.DetachContext = ReleaseContext;
}

// This is the live list: writing to it changes the region, and an unknown region gains an empty
// one.
Rects &RegionRects(QVRegion region) { return gRegions[region]; }

long long Area(const Rects &rects) {
  long long area = 0;
  // Overlapping rectangles would count twice, hence the need for disjoint lists. The product is
  // widened because kEverything's 65535 by 65535 exceeds 32 bits.
  for (const QSDevRect &r : rects) area += (long long)(r.right - r.left) * (r.bottom - r.top);
  return area;
}

void SetPortClip(QVPort port, const QSDevRect &rect) { gClips[port] = Rects{rect}; }

std::string Text(const QVLongRect &r) {
  return "(" + Num(r.left) + "," + Num(r.top) + "," + Num(r.right) + "," + Num(r.bottom) + ")";
}

QVView QSCALL NewDocRoot(QVWindow, const char *className, void *data) {
  const QVLongRect frame{0, 0, kDocWidth, kDocHeight};
  QVView view = nullptr;
  // An error raised while the view is made is swallowed, and the caller gets null.
  QSTryIgnore([&] { view = QVViewNewByClassName(className, data, &frame, nullptr); });
  return view;
}

// The running fake is looked up at call time because this callback takes no arguments.
void QSCALL InstallCurrentFake() { FakePlatform::Current()->Install(); }

}  // namespace qvtest
