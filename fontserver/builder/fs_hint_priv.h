// Hinting: where the two edges of each stem go in device space. Every stem
// the charstring declares is placed (snapped width, blue zones, whole-pixel
// centres) and locked into the edge list of its axis; every outline point
// is then moved through the piecewise-linear map of those lists.
#ifndef FS_HINT_PRIV_H
#define FS_HINT_PRIV_H
#include "fs_builder_priv.h"

// One edge: original and hinted character coordinates, with the map's
// slope and offset for the interval that starts here.
struct FSEdgeEntry {
  QSFixed slope, offset, orig, hinted;
  QSUns32 flags;
  QSInt32 other;  // index of the stem's other edge
};
// Entry 0 is unused: the count starts at 1. A stem takes two neighbouring
// entries, low then high, in the order of their original centres.
struct FSEdgeList {
  static constexpr QSInt32 kEntries = 128;
  // A list that already holds more than this many entries takes no stem.
  static constexpr QSInt32 kFull = 124;
  QSInt32 count, cursor;
  QSFixed scale;
  FSEdgeEntry e[kEntries];
  // Once prepared: the map's rate over the interval that starts at each
  // entry (16.16).
  QSInt32 rate[kEntries];
  // The interval last looked up, [from, to): a value v there maps to
  // base + (v - at) * step (16.16), which then fits 32 bits (values whose
  // image would not are left out). The top interval ends below
  // 0x7FFFFFFF, which maps to itself. Empty while the list changes.
  int64_t from = 0, to = 0, at = 0, base = 0, step = 0;
};

enum : QSUns32 { FSEdgeLocked = 0x01, FSEdgeGhost = 0x10, FSEdgeHigh = 0x100, FSEdgeLow = 0x200 };

// Width codes of ghost stems.
constexpr QSFixed FSGhostTopWidth = (QSFixed)0xFFEC0000;     // -20
constexpr QSFixed FSGhostBottomWidth = (QSFixed)0xFFEB0000;  // -21

enum FSGhostKind { FSNoGhost = 0, FSTopGhost = 1, FSBottomGhost = 2 };

// A stem made ready for placing: character edges with the side bearing,
// low below high, and its ghost kind.
struct FSStem {
  QSFixed low, high;
  FSGhostKind ghost;
};

// Where one stem goes: its hinted character edges (equal for a ghost),
// whether a zone locked it, and its device centre and whole-pixel width (0
// for a ghost).
struct FSStemPlace {
  QSFixed low, high;
  bool locked;
  QSFixed devCentre, devWidth;
};

// Global analysis: the stems of a glyph, collected in a first pass and
// placed together before the glyph is drawn.
enum : QSUns32 {
  FSNodeHorizontal = 0x01,
  FSNodePlaced = 0x02,
  FSNodeActive = 0x04,
  FSNodeSnapped = 0x08,
  FSNodeLate = 0x10,  // counter stem, or inserted late; placed at the end
  FSNodeTopGhost = 0x20,
  FSNodeBottomGhost = 0x40,
  FSNodeZone = 0x80  // held by a blue zone
};
struct FSStemNode {
  QSUns32 flags;
  QSFixed width;  // device: snapped, then the placed width
  QSFixed charLow, charHigh;
  QSFixed devLow, devHigh;
  QSFixed extMin, extMax;  // character units along the other axis
  QSFixed placedLow, placedHigh;
  QSFixed halfAdjust;  // character units
  QSFixed widthBefore;
  QSInt32 chain, pred;  // counter control: chain length and the counter it comes through
};
struct FSCounterRecord {
  QSInt32 lower, upper;  // nodes
  QSFixed width;         // device distance between the facing edges
  QSInt32 overlap;       // shared extent of the two stems
  QSInt32 classId;
  QSFixed classMin, classMax, work;
};
// Fixed pools: a glyph with more stems or counters than these falls back to
// direct hinting, as when a pool cannot grow.
struct FSStemPool {
  static constexpr QSInt32 kNodes = 128, kCounters = 512;
  QSInt32 nodes = 0, counters = 0;
  bool overflow = false;
  FSStemNode n[kNodes];
  FSCounterRecord c[kCounters];
};

struct FSHints {
  FSBuilderInstance *inst = nullptr;
  bool axis[2] = {false, false};  // hint x, hint y
  QSFixed scale[2] = {0, 0};      // device pixels per character unit
  FSEdgeList lists[2];            // 0: vertical stems (x edges), 1: horizontal stems (y edges)

  // Starts a run; on is the request's wish combined with the instance, and
  // separate lets stems too close together at medium sizes move apart.
  // pass: 2 places each stem as it comes; 0 collects the stems and their
  // extents without drawing; 3 locks the stems that the analysis placed.
  void Start(FSBuilderInstance *instance, bool on, bool separate = false, int pass = 2);
  // Forgets the collected stems (a new glyph or component).
  void BeginGlyph();
  int pass = 2;
  FSStemPool *pool = nullptr;
  // Pass 0: an outline segment, for the extents of the stems it runs along.
  void Measure(QSFixed x0, QSFixed y0, QSFixed x1, QSFixed y1);
  // End of pass 0: places all stems, resolves overlaps and controls the
  // counters. False when the glyph must be hinted directly (pass 2).
  bool PostPass();
  // Counter-control operands (OtherSubr 13): the counter groups they
  // declare are placed; false when they overflow.
  bool CounterStems(const QSFixed *ops, QSInt32 count, const QSFixed *sb);
  bool Any() const { return axis[0] || axis[1]; }
  // Empties both edge lists (a new component).
  void Reset();
  // Hint replacement: empties both edge lists. True when stems were moved
  // apart before it: the glyph must then be drawn again without moving any.
  bool Replace();
  bool separate = false, moved = false;
  // hstem (axis 1) and vstem (axis 0): the edge as the charstring gives it,
  // the width (ghost codes included) and the side bearing of the axis.
  void Stem(int ax, QSFixed edge, QSFixed width, QSFixed sb);
  // vstem3 and hstem3: three (edge, width) pairs.
  void Triple(int ax, const QSFixed *pairs, QSFixed sb);
  // A character point through both maps, still in character units.
  void Map(const QSFixed *c, QSFixed *out) {
    out[0] = axis[0] ? MapAxis(0, c[0]) : c[0];
    out[1] = axis[1] ? MapAxis(1, c[1]) : c[1];
  }

  // The parts, open for tests.
  FSStemPlace Place(int ax, const FSStem &s, bool zonesToo = true) const;
  FSStemPlace PlaceNew(int ax, const FSStem &s, bool zonesToo) const;
  void Insert(int ax, QSFixed origLow, QSFixed origHigh, QSFixed low, QSFixed high, bool locked, bool ghost);
  QSFixed MapAxis(int ax, QSFixed v) {
    const FSEdgeList &l = lists[ax];
    if (v >= l.from && v < l.to) return (QSFixed)(l.base + (((int64_t)v - l.at) * l.step >> 16));
    return MapAxisLookup(ax, v);
  }
  QSFixed MapAxisLookup(int ax, QSFixed v);

 private:
  void Prepare(int ax);
  void Separate(int ax);
  // Global analysis.
  QSInt32 FindNode(int ax, const FSStem &s) const;
  QSInt32 AddNode(int ax, const FSStem &s);
  void Collect(int ax, const FSStem &s);
  void NodePlace(QSInt32 i, bool zonesToo);
  void Resolve(QSInt32 i);
  void Lock(int ax, const FSStem &s);
  void PlaceLate(QSInt32 i);
  void PlaceByGroup(QSInt32 i);
  QSInt32 AddCounter(QSInt32 lower, QSInt32 upper);
  QSFixed ToChar(int ax, int64_t device) const;
  // Counter control.
  bool CounterControlGlobal(QSFixed allowance);
  void Distribute(QSInt32 *stems, QSInt32 *counters, QSInt32 n, QSFixed allowance, bool group);
  void CounterGroupsFinish();
  bool preparedAxis[2] = {false, false};

 public:
  // Changes whenever an edge list does, so that a mapped point can be kept.
  QSUns32 generation = 0;

 private:
  bool Ready(int ax, QSFixed width, FSStem *s, QSFixed edge, QSFixed sb) const;
};

// The width after snapping to the axis's snap table; *changed tells
// whether the width counts as snapped.
QSFixed FSStemWidthSnap(QSFixed charWidth, QSFixed deviceWidth, const FSSnapTable *t, bool *changed);
// The device centre of a stem rounded so that its rounded width covers
// whole pixels (units of 2 or 4 pixels with supersampling). scale: device
// pixels per character unit along the stem's axis, which sizes the stroke
// of a stroked font.
QSFixed FSStemCentreRound(const FSBuilderInstance *inst, QSFixed charLow, FSGhostKind ghost, QSFixed deviceWidth,
                          QSFixed deviceCentre, QSFixed deviceLow, QSFixed deviceHigh, QSFixed scale);
// Half the hinted width of a stem in character units.
QSFixed FSStemHalfWidth(const FSBuilderInstance *inst, QSFixed halfCharWidth, QSFixed deviceWidth, QSFixed snappedWidth,
                        QSFixed scale);

// A flex: ten character-space points. 0 the reference point unhinted, 1
// hinted; 2, 3 the first curve's controls; 4 the joining point unhinted, 5
// hinted; 6, 7 the second curve's controls; 8 the end; 9 the position
// after the flex. Slots 1 to 8 hold hinted points (for the plain drawing,
// the charstring's own).
struct FSFlexRecord {
  QSFixed p[10][2];
};
// Where a flex is drawn; points are device points through the current
// transform, and each call continues from the end of the last.
struct FSFlexSink {
  void (*line)(const QSFixed *end, void *client);
  void (*curve)(const QSFixed *c1, const QSFixed *c2, const QSFixed *end, void *client);
  void *client;
};
// Without hinting: the two curves as they stand.
void FSFlexDrawCurves(FSFlexRecord *flex, const FSFlexSink &sink);
// Hinted: flat (the bump vanishes) while its device depth is below
// flexHeight / 100 pixels, otherwise curved with the joining point on the
// pixel grid a whole number of pixels from the reference point. Without
// keepWhole and with halfStep of half a pixel or more, the join is placed
// about pixel boundaries (the interpreter passes 1.0, and keepWhole for
// stroked fonts).
void FSFlexRender(FSFlexRecord *flex, QSFixed flexHeight, const FSFlexSink &sink, QSFixed halfStep, bool keepWhole);
#endif
