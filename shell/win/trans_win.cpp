// The bit-block copy of transition effects between device contexts, for
// surfaces that come without a port.
#include "shell_ports.h"

namespace {

void GetOrigin(void *context, QSInt32 *x, QSInt32 *y) {
  POINT origin{};
  GetWindowOrgEx(static_cast<HDC>(context), &origin);
  *x = origin.x;
  *y = origin.y;
}

void SetOrigin(void *context, QSInt32 x, QSInt32 y) { SetWindowOrgEx(static_cast<HDC>(context), x, y, nullptr); }

void Copy(void *destination, QSInt32 x, QSInt32 y, QSInt32 width, QSInt32 height, void *source, QSInt32 sourceX,
          QSInt32 sourceY) {
  if (width <= 0 || height <= 0) return;
  BitBlt(static_cast<HDC>(destination), x, y, width, height, static_cast<HDC>(source), sourceX, sourceY, SRCCOPY);
}

void Flush() { GdiFlush(); }

}  // namespace

const QVTransContextProcs gWinTransContextProcs = {sizeof(QVTransContextProcs), GetOrigin, SetOrigin, Copy, Flush};
