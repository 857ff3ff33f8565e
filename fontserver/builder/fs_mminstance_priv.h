// Multiple-master instance math: weight vectors from normalized design
// vectors, the font's own design-vector programs, and the fit that finds
// the coordinates of up to two free axes at which up to two blended
// measurements take wanted values.
//
// Coordinates, values and weights are 16.16. Nothing raises; every
// operation answers 0 for failure.
#ifndef FS_MMINSTANCE_PRIV_H
#define FS_MMINSTANCE_PRIV_H
#include "fs_builder_priv.h"
#include "core/fs_stores_priv.h"
#include "parser/fs_parse_priv.h"

// 1 when the map's first master-count corners each hold a master below
// the master count.
QSInt32 FSMMMapValid(const FSCornerMap *map);
// One weight per master (the map's master count) from a normalized vector.
QSInt32 FSMMWeightsFromNormalized(const FSCornerMap *map, QSFixed *weights, const QSFixed *normalized);

// The design-vector programs of a font (charstrings run without drawing):
// the normalizing program works on the vector in place, the converting
// one writes the weights. Either may be null. A frame of three registry
// items is handed to them: the weights (master count), the vector (axis
// count) and the axis and master counts.
struct FSMMPrograms {
  FSCharstringSource *normalize;  // NDV
  FSCharstringSource *convert;    // CDV
  const FSBuilderClientProcs *procs;
  QSInt32 transientSize;
  void *client;
};
// vector: axes values, changed in place by the normalizing program.
// weights may be null (nothing wanted). 1 success, 0 failure.
QSInt32 FSMMWeightVector(const FSCornerMap *map, QSFixed *weights, QSFixed *vector, QSInt32 axes,
                         const FSMMPrograms *programs);

// c0 (1-s)(1-t) + c1 s(1-t) + c2 (1-s)t + c3 st.
QSFixed FSMMBilinear(QSFixed s, QSFixed t, const QSFixed *corners);
// The coordinate at which the linear value from e0 to e1 takes the target,
// clamped to [low, high]; with e0 = e1 the coordinate is left alone and
// the answer says whether the target is that value.
QSInt32 FSMMSolveLinear(QSFixed *coordinate, QSFixed target, QSFixed e0, QSFixed e1, QSFixed low, QSFixed high);
// The measurement at one corner of the free-axis box (bit i of corner: free
// axis i at its maximum), the other axes held at the design vector.
QSFixed FSMMCornerValue(const FSCornerMap *map, QSInt32 k, const QSInt32 *freeAxes, QSInt32 corner,
                        const QSFixed *masterValues, const QSFixed *design);

struct FSMMFitContext {
  QSInt32 axes, masters;
  QSFixed design[FSMaxAxes];
  QSInt32 k;  // free axes, 1 or 2
  QSInt32 freeAxis[2];
  QSFixed low[2], high[2];
  QSInt32 given;  // constraints known at set-up
  QSFixed corner[2][4];
  QSFixed target[2];
  QSFixed candidate[2][4][2];
  QSInt32 candidates[2];
};

// intervals: k (low, high) pairs or null for 0 .. 1.0 each. targets and
// masterValues: the m constraints' wanted values and per-master values
// (masters values each, one row per constraint).
QSInt32 FSMMFitSetup(FSMMFitContext *fit, const FSCornerMap *map, const QSFixed *design, QSInt32 k,
                     const QSInt32 *freeAxes, const QSFixed *intervals, QSInt32 m, const QSFixed *targets,
                     const QSFixed *masterValues);
// Adds the k - m remaining constraints (targets and per-master values as
// above; may be null when m = k) and solves. start: the point whose
// nearest solution wins (k values). region: 8 cut distances (x then y of
// each box corner in the order (x0,y0), (x1,y0), (x1,y1), (x0,y1)) or null.
// outDesign gets the whole design vector, outWeights the weights.
QSInt32 FSMMFitSolve(FSMMFitContext *fit, const FSCornerMap *map, QSFixed *outDesign, QSFixed *outWeights,
                     const QSFixed *start, const QSFixed *targets, const QSFixed *masterValues, const QSFixed *region);
// The same with the remaining constraints given by their corner values
// (2^k each, bit i of a corner: free axis i at its maximum).
QSInt32 FSMMFitSolveCorners(FSMMFitContext *fit, const FSCornerMap *map, QSFixed *outDesign, QSFixed *outWeights,
                            const QSFixed *start, const QSFixed *targets, const QSFixed *cornerValues,
                            const QSFixed *region);
// Set-up and solve with no constraint known at set-up and no region; the
// start point is the design vector's free coordinates.
QSInt32 FSMMFit(const FSCornerMap *map, const QSFixed *design, QSInt32 k, const QSInt32 *freeAxes,
                const QSFixed *intervals, const QSFixed *targets, const QSFixed *masterValues, QSFixed *outDesign,
                QSFixed *outWeights);
#endif
