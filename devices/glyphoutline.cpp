// Glyph outlines painted through a port: placements appended as one path and filled or hit-tested.
#include "dev_render.h"

#include "raster/dev_fixed.h"

extern "C" void GlyphOutlinesPaint(GPort *port, GlyphPlacement *first, QSInt32 mode, const QSDevRect *hitRect,
                                   DevBool *hit) {
  if (hit != nullptr) *hit = 0;
  if (port == nullptr) return;
  // The starting point is fetched before the new path begins, because that discards the current
  // point.
  GPortPoint at = {0, 0};
  if (first != nullptr && (first->flags & GlyphPlaceAbsolute))
    at = {first->x, first->y};
  else
    GPortCurrentDevicePoint(port, &at);
  GPortNewPath(port);
  for (GlyphPlacement *g = first; g != nullptr; g = g->next) {
    if (g->flags & GlyphPlaceAbsolute) {
      at = {g->x, g->y};
    } else if (g->flags & GlyphPlaceRelative) {
      // Offsets add up from one placement to the next; a placement with neither flag reuses the
      // previous position.
      DevFixedAddChecked(at.x, g->x, &at.x);
      DevFixedAddChecked(at.y, g->y, &at.y);
    }
    if (g->source != nullptr && g->source->append != nullptr) g->source->append(g->source, port, at.x, at.y);
  }
  if (hitRect != nullptr) {
    const DevBool meets = GPortClassifyPathRect(port, hitRect, 0, 1) != 0;
    if (hit != nullptr) *hit = meets;
    return;
  }
  const bool fill = mode & GlyphPaintFill, stroke = mode & GlyphPaintStroke, clip = mode & GlyphPaintClip;
  if (fill) {
    // Painting uses up the path, so it is saved for whichever step follows. With all three modes
    // the order is save, fill, restore, save, stroke, restore, clip.
    if (stroke || clip) GPortGSave(port);
    GPortFill(port);
    // Filling leaves no current point, so this sets it to the last placement's position.
    if (mode == GlyphPaintFillContinue) GPortMoveToDevice(port, &at);
  }
  if (stroke) {
    if (fill) GPortGRestore(port);
    if (clip) GPortGSave(port);
    GPortStroke(port);
  }
  if (clip) {
    if (fill || stroke) GPortGRestore(port);
    GPortClip(port);
  }
}
