// Inside the GDI port: the port record, its DC bracket and the painting
// procedures the operation table calls (one file per family).
#ifndef GDI_PORT_PRIV_H
#define GDI_PORT_PRIV_H

#include <windows.h>

#include "dev_device.h"
#include "dev_gstate.h"
#include "gdi_plan.h"
#include "gport_gdi.h"

struct GdiDCRecord {
  void *handle;  // window or DC handle word
  GPortAllocator alloc;
  GPort *port;
  GPortGdiDCAccessProc access;
  void *data;
  void *dc;  // in use, null outside a bracket
  QSInt32 depth;
};

// A 10 x 10 low-resolution memory device whose colour procedure converts
// colours (and, reframed, renders images that GDI cannot draw directly).
struct GdiConvDevice {
  DevFrame frame;
  DevRecord dev;
  uint8_t open;
  uint8_t pixels[320];
};

enum { GdiConv24 = 0, GdiConv1, GdiConv2, GdiConv4, GdiConv8, GdiConvCount };

struct GdiPort {
  GPort base;
  GdiDCRecord dcRec;
  GPortStateStack stack;
  uint8_t stackReady;
  uint8_t error;
  // One byte a graphics state: a DC state was saved for it.
  uint8_t *saved;
  QSInt32 savedCap;
  uint8_t savedInline[16];
  GdiConvDevice conv[GdiConvCount];
  GPort *convPort;  // rendering port on conv[GdiConv24]
};

inline GdiPort *GdiOf(GPort *p) { return reinterpret_cast<GdiPort *>(p); }
inline GPortState *GdiState(GdiPort *p) { return p->stack.current; }
inline bool GdiDead(GdiPort *p) { return p->error || p->stack.current == nullptr; }
inline void GdiFail(GdiPort *p) { p->error = 1; }

// The DC of the operation: begin (code 0) on first entry, end (code 1) on
// the last exit; nested brackets share the DC. dc() is null when none
// could be had.
class GdiDCBracket {
 public:
  explicit GdiDCBracket(GdiPort *p);
  ~GdiDCBracket();
  GdiDCBracket(const GdiDCBracket &) = delete;
  GdiDCBracket &operator=(const GdiDCBracket &) = delete;
  HDC dc() const { return static_cast<HDC>(p_->dcRec.dc); }

 private:
  GdiPort *p_;
};

// The byte of the current state; false (error set) when it cannot be had.
uint8_t *GdiSavedSlot(GdiPort *p);
// SaveDC once for the current graphics state; false (error set) on failure.
bool GdiSaveOnce(GdiPort *p, HDC dc);

// The conversion device of a depth (24, 1, 2, 4 or 8), opened on first
// use; null when it cannot be.
DevRecord *GPortGdiConversionDevice(GdiPort *p, QSInt32 depth);
// The state's colour as a GDI colour.
COLORREF GPortGdiColorToRGB(GdiPort *p);

// Painting (gdi_paint.cpp): code 2 fill, 3 even-odd fill, 4 stroke.
void GPortGdiFillOrStroke(GdiPort *p, QSInt32 code);
void GPortGdiClipPath(GdiPort *p, bool nonZero);
void GPortGdiClipRect(GdiPort *p, const QSDevRect *r);
// Mask painting and regions, shared by images and client drawing.
bool GPortGdiMaskBlit(GdiPort *p, HDC dc, HBITMAP mask, int x, int y, int w, int h, int srcW, int srcH, bool paintOnes);
HRGN GPortGdiMaskToRegion(GdiPort *p, const uint8_t *rows, QSInt32 rowBytes, const QSDevRect *rect);

// Images and client drawing (gdi_image.cpp).
void GPortGdiDrawImage(GdiPort *p, const GPortImage *image, const void *matrix, QSInt32 flags);
QSInt32 GPortGdiDrawClient(GdiPort *p, const GPortMaskProcs *procs, void *client, QSInt32 flags);
DevBool GPortGdiClassifyRect(GdiPort *p, const QSDevRect *rect);

#endif
