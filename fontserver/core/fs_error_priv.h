// The engine's one error idiom. FSRaise leaves with a code (and a text for
// reports) to the innermost frame, FSTry, which answers the code; a raise
// with no frame at all is an impossible state (FSReportCantHappen). What a
// raise must not leave behind (module pointers, states, blocks) is put back
// by the scope guards of qs_error.h, QSScopeExit and QSOnRaise. Each layer
// keeps its codes: the parser its negative results, the builder 256 to 273.
//
// FSTrap is the trap at every entry that other code calls: nothing passes
// it. A raise that reaches it gives onRaise(code), an allocation failure
// (std::bad_alloc) noMemory, and any other exception failed, a raise of the
// support layer among them (the trap holds a handler frame for it).
#ifndef FS_ERROR_PRIV_H
#define FS_ERROR_PRIV_H
#include <new>
#include <utility>

#include "qs_error.h"
#include "qs_types.h"

struct FSRaiseException {
  QSInt32 code;
  const char *text;  // static text, or null
};

[[noreturn]] void FSRaise(QSInt32 code, const char *text = nullptr);

// Counts the frames that are open, so that a raise knows whether anything
// will catch it.
class FSFrame {
 public:
  FSFrame();
  ~FSFrame();
  FSFrame(const FSFrame &) = delete;
  FSFrame &operator=(const FSFrame &) = delete;
  static QSInt32 Depth();
};

// Runs body under a frame: 0, or the code raised inside it. Foreign
// exceptions pass on.
template <class Body>
[[nodiscard]] QSInt32 FSTry(Body &&body) {
  try {
    FSFrame frame;
    std::forward<Body>(body)();
    return 0;
  } catch (const FSRaiseException &e) {
    return e.code;
  }
}

template <class R, class Body, class OnRaise>
R FSTrap(Body &&body, OnRaise &&onRaise, R noMemory, R failed) noexcept {
  try {
    FSFrame frame;
    QSFrameGuard support;
    return std::forward<Body>(body)();
  } catch (const FSRaiseException &e) {
    return onRaise(e.code);
  } catch (const std::bad_alloc &) {
    return noMemory;
  } catch (...) {
    return failed;
  }
}

// The form for entries with one failure answer whatever happened.
template <class R, class Body>
R FSTrap(Body &&body, R failed) noexcept {
  return FSTrap<R>(
      std::forward<Body>(body), [failed](QSInt32) { return failed; }, failed, failed);
}

// The form for entries without a result.
template <class Body>
void FSTrapAll(Body &&body) noexcept {
  try {
    FSFrame frame;
    QSFrameGuard support;
    std::forward<Body>(body)();
  } catch (...) {
  }
}
#endif
