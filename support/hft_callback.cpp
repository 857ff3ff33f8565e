// Callables made from procedures that cross the plug-in boundary, through the host's hooks.
#include "qs_hft.h"

namespace {

// Forwards the making and destroying of callables to three hooks that are set together; each entry
// point tests its own hook for null first.
QSExtMakeCallbackHook gMake = nullptr;
QSExtDestroyCallbackHook gDestroy = nullptr;
QSCallbackDestroyHook gRelease = nullptr;

}  // namespace

// Replaces all three hooks at once; a null argument switches that one back to its fallback.
extern "C" void QSExtSetCallbackHooks(QSExtMakeCallbackHook make, QSExtDestroyCallbackHook destroy,
                                      QSCallbackDestroyHook release) {
  gMake = make;
  gDestroy = destroy;
  gRelease = release;
}

extern "C" void *QSCALL QSExtCreateCallback(QSExtension extension, void *procedure) {
  // Without a hook the procedure itself is the callable, so the destroy calls below then have
  // nothing to free.
  return gMake ? gMake(extension, procedure) : procedure;
}

extern "C" void QSCALL QSExtDestroyCallback(QSExtension extension, void *callable) {
  if (gDestroy) gDestroy(extension, callable);
}

extern "C" void QSCALL QSCallbackDestroy(void *callable) {
  if (gRelease) gRelease(callable);
}
