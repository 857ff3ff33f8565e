// What the built-in transition handlers share: their records, reading
// their parameters and the effects' drawing procedures.
#ifndef QV_TRANS_PRIV_H
#define QV_TRANS_PRIV_H

#include "qv_trans.h"

namespace qvtrans {

// Defaults: Di 0, Dm H, M I.
struct Params {
  QSInt32 di = 0;
  bool vertical = false;  // Dm V
  bool dmKnown = true;    // Dm H or V
  bool outward = false;   // M O
};

Params ReadParams(LymObj transition);

// The effects, drawing the source's rectangle onto the destination.
void Wipe(const QVTransSurface *from, const QVTransSurface *to, QSInt32 di, QSFixed duration);
void Split(const QVTransSurface *from, const QVTransSurface *to, const Params &p, QSFixed duration);
void Blinds(const QVTransSurface *from, const QVTransSurface *to, bool vertical, QSFixed duration);
void Box(const QVTransSurface *from, const QVTransSurface *to, bool outward, QSFixed duration);
void Glitter(const QVTransSurface *from, const QVTransSurface *to, QSInt32 di, QSFixed duration);
void Dissolve(const QVTransSurface *from, const QVTransSurface *to, QSFixed duration);

// The rectangle of a surface.
QVLongRect SurfaceRect(const QVTransSurface *s);

}  // namespace qvtrans

#endif
