// The engine's shims to the support layer and the glue of character paths.
#include "fs_shims_priv.h"

#include <cstdint>

namespace {
// Grows memory blocks and forwards path construction to a caller's procedures. FSSetPathHooks
// copies the procedure table and keeps the client pointer; FSHookBegin through FSHookClose then
// pass their arguments on, or return 0 when no table is set or their entry is null. There is one
// shared set, so a second install replaces the first.
FSPathProcs gHooks;
void *gHookClient = nullptr;
void *gEndHook = nullptr;  // always cleared
bool gHooksSet = false;
}  // namespace

QSInt32 FSGrowBuffer(FSBuffer *buffer, QSInt32 n, QSInt32, void *) {
  if (!buffer || n < 0 || buffer->size < 0 || (int64_t)buffer->size + n > INT32_MAX) return 0;
  // The result is held apart so that on failure the buffer still owns its old block.
  void *p = FSRealloc(buffer->data, (QSUns32)(buffer->size + n));
  if (!p) return 0;
  buffer->data = p;
  buffer->size += n;
  return 1;
}

QSInt32 FSOutputGrow(QSInt32 n, FSOutputRec *out) {
  if (!out || n < 0) return 0;
  if (!out->data) {
    // A request for 0 bytes still allocates one, so data becomes non-null and later calls take the
    // growing path; size records 0.
    out->data = FSAlloc((QSUns32)(n ? n : 1));
    if (!out->data) return 0;
    out->size = n;
    out->used = 0;
    return 1;
  }
  FSBuffer b{out->data, out->size};
  if (!FSGrowBuffer(&b, n, 0, nullptr)) return 0;
  out->data = b.data;
  out->size = b.size;
  return 1;
}

void FSSetPathHooks(const FSPathProcs *procs, void *client) {
  gHooksSet = procs != nullptr;
  if (procs) gHooks = *procs;
  gHookClient = client;
  gEndHook = nullptr;
}

void FSClearPathHooks() {
  gHooksSet = false;
  gHooks = FSPathProcs{};
  gHookClient = nullptr;
  gEndHook = nullptr;
}

QSInt32 FSHookBegin() {
  if (!gHooksSet || !gHooks.begin) return 0;
  gHooks.begin(gHookClient);
  return 1;
}
QSInt32 FSHookMoveTo(const QSFixed *p) {
  if (!gHooksSet || !gHooks.moveTo) return 0;
  gHooks.moveTo(gHookClient, p);
  return 1;
}
QSInt32 FSHookLineTo(const QSFixed *p) {
  if (!gHooksSet || !gHooks.lineTo) return 0;
  gHooks.lineTo(gHookClient, p);
  return 1;
}
QSInt32 FSHookCurveTo(const QSFixed *p1, const QSFixed *p2, const QSFixed *p3) {
  if (!gHooksSet || !gHooks.curveTo) return 0;
  gHooks.curveTo(gHookClient, p1, p2, p3);
  return 1;
}
QSInt32 FSHookClose() {
  if (!gHooksSet || !gHooks.close) return 0;
  gHooks.close(gHookClient);
  return 1;
}
QSInt32 FSHookEnd() { return gEndHook ? 1 : 0; }
