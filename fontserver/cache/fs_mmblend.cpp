// Multiple-master glyph support: design vectors to weights, and the width
// fit of substitute glyphs.
#include "fs_mmblend_priv.h"

#include <cstdint>
#include <cstring>

#include "builder/fs_mminstance_priv.h"
#include "qs_fixed.h"

namespace {
// Turns design vectors into master weights and picks, for one glyph, the design whose stem and
// advance come closest to given targets. FSBlendGlyph starts from the middle of each axis, fits
// the weight and width axes, and falls back to the middle when no fit is found. It then sets the
// font's weights through FSBlendSetDesign and reports the width difference that remains. Both
// functions write the weights held in the font, so a later call replaces what an earlier one
// returned.
constexpr QSFixed kHalf = 0x8000;
}  // namespace

const QSFixed *FSBlendSetDesign(FSFontData *font, const QSFixed *design, QSInt32 *masterCount) {
  if (!font) FSReportCantHappen(__FILE__, __LINE__);
  // Filled in even when the conversion below fails and null is returned.
  if (masterCount) *masterCount = font->masters;
  if (design) {
    if (font->axes < 1 || font->axes > FSMaxAxes) return nullptr;
    QSFixed v[FSMaxAxes];
    // The conversion works on a copy, so the caller's vector stays unchanged.
    std::memcpy(v, design, sizeof(QSFixed) * (size_t)font->axes);
    if (!FSMMWeightVector(font->cornerMap, font->weights, v, font->axes, nullptr)) return nullptr;
  } else if (font->masters >= 2) {
    std::memcpy(font->weights, font->defaultWeights, sizeof font->weights);
  }
  return font->weights;
}

void FSBlendGlyph(FSFontData *font, QSInt32 glyph, QSInt32 targetWidth, QSInt32 substituteValue, QSFixed scale,
                  QSFixed *design, QSFixed *expandCompress) {
  if (!font || !design) FSReportCantHappen(__FILE__, __LINE__);
  if (expandCompress) *expandCompress = 0;
  const QSInt32 axes = font->axes, masters = font->masters;
  for (QSInt32 a = 0; a < axes && a < FSMaxAxes; ++a) design[a] = kHalf;
  const FSMetricsTables &t = font->metrics;
  // The width table has one row of masters per glyph: glyph 3 of a four-master font reads entries
  // 12 to 15 and needs a count of 16. When a check fails, the middle design is still handed on for
  // the weights.
  if (axes < 1 || axes > FSMaxAxes || masters < 2 || masters > FSMaxMasters || !t.widths || glyph < 0 ||
      (int64_t)(glyph + 1) * masters > t.widthCount || !FSMMMapValid(font->cornerMap)) {
    FSBlendSetDesign(font, design, nullptr);
    return;
  }
  // The constrained axes: weight (by the stem) and width (by the advance).
  QSInt32 weightAxis = t.weightAxis, widthAxis = t.widthAxis;
  // Without two distinct named axes, axis 0 is the weight and axis 1 the width; -1 means there is
  // no width axis.
  if (weightAxis < 0 || widthAxis < 0 || weightAxis == widthAxis) weightAxis = 0, widthAxis = axes > 1 ? 1 : -1;
  QSFixed A[FSMaxMasters], B[FSMaxMasters];
  // The stems in A belong to the whole font, the advances in B to this glyph.
  for (QSInt32 m = 0; m < masters; ++m) {
    A[m] = QSFixedMultiply(scale, t.stem[m]);
    B[m] = QSFixedMultiply(scale, (QSFixed)((QSUns32)t.widths[glyph * masters + m] << 16));
  }
  const QSFixed stem = (QSFixed)((QSUns32)substituteValue << 16), width = (QSFixed)((QSUns32)targetWidth << 16);
  const bool haveStem = substituteValue > 0 && substituteValue < 0x7FFF;
  const bool haveWidth = targetWidth > 0 && targetWidth < 0x7FFF;
  QSFixed start[FSMaxAxes];
  std::memcpy(start, design, sizeof(QSFixed) * (size_t)axes);
  bool fitted = false;
  if (haveStem && haveWidth && widthAxis >= 0) {
    const QSInt32 freeAxes[2] = {weightAxis, widthAxis};
    const QSFixed targets[2] = {stem, width};
    if (axes == 2 && t.corners && (int64_t)(glyph + 1) * 8 <= t.cornerCount) {
      // The glyph's own corner table: the stem, then the advance, at the
      // four corners of the design square.
      const QSInt16 *row = t.corners + glyph * 8;
      QSFixed corners[8];
      for (QSInt32 fc = 0; fc < 4; ++fc) {
        // Bit 0 of fc follows the weight axis and bit 1 the width axis, while the table's bits
        // follow axis numbers. With weight on axis 1 and width on axis 0, fc 1 reads entry 2 and
        // fc 2 reads entry 1.
        const QSInt32 cube = (fc & 1) << weightAxis | ((fc >> 1) & 1) << widthAxis;
        corners[fc] = QSFixedMultiply(scale, (QSFixed)((QSUns32)row[cube] << 16));
        corners[4 + fc] = QSFixedMultiply(scale, (QSFixed)((QSUns32)row[4 + cube] << 16));
      }
      FSMMFitContext fit;
      fitted = FSMMFitSetup(&fit, font->cornerMap, start, 2, freeAxes, nullptr, 0, nullptr, nullptr) &&
               FSMMFitSolveCorners(&fit, font->cornerMap, design, nullptr, nullptr, targets, corners, nullptr);
    }
    if (!fitted) {
      QSFixed values[2 * FSMaxMasters];
      std::memcpy(values, A, sizeof(QSFixed) * (size_t)masters);
      std::memcpy(values + masters, B, sizeof(QSFixed) * (size_t)masters);
      fitted = FSMMFit(font->cornerMap, start, 2, freeAxes, nullptr, targets, values, design, nullptr);
    }
  } else if (haveStem || (haveWidth && widthAxis >= 0)) {
    // The stem wins when both targets are known but the font has no width axis.
    const QSInt32 axis = haveStem ? weightAxis : widthAxis;
    fitted = FSMMFit(font->cornerMap, start, 1, &axis, nullptr, haveStem ? &stem : &width, haveStem ? A : B, design,
                     nullptr);
  }
  // Also reached when neither target is known; it undoes anything a failed fit wrote to design.
  if (!fitted) {
    std::memcpy(design, start, sizeof(QSFixed) * (size_t)axes);
    design[weightAxis] = kHalf;
    if (widthAxis >= 0) design[widthAxis] = kHalf;
  }
  const QSFixed *w = FSBlendSetDesign(font, design, nullptr);
  if (!expandCompress || !haveWidth || !w) return;
  int64_t blended = 0;
  for (QSInt32 m = 0; m < masters; ++m) blended += QSFixedMultiply(w[m], B[m]);
  const QSFixed W = blended > INT32_MAX ? INT32_MAX : blended < INT32_MIN ? INT32_MIN : (QSFixed)blended;
  // Whole units are compared. A blend of 500 for a target of 400 gives the factor 0.8; a blend of
  // 450 for a target of 500 at scale 1.0 gives -50.0. A glyph just one unit too narrow keeps 0.
  if ((width >> 16) < (W >> 16) && W > 0)
    *expandCompress = QSFixedDivide(width, W);
  else if ((width >> 16) > (W >> 16) + 1)
    *expandCompress = (QSFixed)((QSUns32)QSFixedMultiply((QSFixed)((int64_t)W - width), scale) & 0xFFFF0000u);
}
