// Error codes, the global stack of handler frames and registered error texts.
//
// Raising transfers control to the innermost frame by calling its restore
// procedure. Host frames resume by throwing QSRaiseException from their
// restore procedure; use QS_DURING / QS_HANDLER / QS_END_HANDLER (or
// QSTry) so that a frame is pushed, caught and popped on every path.
#ifndef QS_ERROR_H
#define QS_ERROR_H

#include "qs_types.h"

enum QSErrorSystem {
  QSErrSysGeneral = 0,
  QSErrSysObjects = 1,     // objects, streams and filters
  QSErrSysFileFormat = 2,  // the file's syntax and structure
  QSErrSysModel = 3,       // the document model (also 4 and 5)
  QSErrSysContent = 7,     // page content
  QSErrSysFiles = 10,
  QSErrSysExtensions = 11,
  QSErrSysRegistered = 12,
  QSErrSysPlatform = 13
};

enum QSErrorSeverity { QSErrNone = 0, QSErrWarning = 2, QSErrSilent = 3, QSErrError = 4 };

#define QSErrorMake(sev, sys, code) \
  ((QSErrorCode)((((QSUns32)(sev)&0xF) << 28) | (((QSUns32)(sys)&0xFF) << 16) | ((QSUns32)(code)&0xFFFF)))
#define QSErrorSeverityOf(e) (((QSUns32)(e) >> 28) & 0xF)
#define QSErrorSystemOf(e) (((QSUns32)(e) >> 16) & 0xFF)
#define QSErrorNumberOf(e) ((QSUns32)(e)&0xFFFF)

// The error codes of every layer, from the list in qs_error_codes.def:
// constants of type QSErrorCode (enumerators in C).
#ifdef __cplusplus
#define QS_ERROR(name, code, text) inline constexpr QSErrorCode name = code;
#define QS_ERROR_ALIAS(name, other) inline constexpr QSErrorCode name = other;
#include "qs_error_codes.def"
#else
#define QS_ERROR(name, code, text) name = code,
#define QS_ERROR_ALIAS(name, other) name = other,
enum QSErrorCodes {
#include "qs_error_codes.def"
};
#endif
#undef QS_ERROR
#undef QS_ERROR_ALIAS

#define QS_MAX_EXCEPTION_FRAMES 300

typedef void(QSCALL *QSRestoreProc)(void *frameData);
typedef void(QSCALL *QSLastChanceProc)(QSErrorCode code);
typedef QSInt32(QSCALL *QSErrorStringProc)(QSErrorCode code, char *buffer, QSInt32 size);

typedef struct QSExceptionFrame {
  void *frameData;
  QSRestoreProc restoreProc;
} QSExceptionFrame;

#ifdef __cplusplus
extern "C" {
#endif

// Stores the code as the current error and resumes at the innermost frame.
// With no frame, calls the last-chance procedure and returns when it does;
// with none installed, aborts.
void QSCALL QSRaise(QSErrorCode code);
void QSCALL QSPushExceptionFrame(void *frameData, QSRestoreProc restoreProc);
void QSCALL QSPopExceptionFrame(void);
QSErrorCode QSCALL QSGetExceptionErrorCode(void);

// The host's restore procedure: throws QSRaiseException (C++).
void QSCALL QSExceptionRestore(void *frameData);

QSLastChanceProc QSSetLastChanceProc(QSLastChanceProc proc);

// Registered texts get codes of system 12, numbered from 0. The text is copied.
QSErrorCode QSCALL QSRegisterErrorString(QSInt16 severity, const char *text);
// None when the index is not below the count of registered texts.
const char *QSGetRegisteredErrorString(QSErrorCode code);

QSInt32 QSCALL QSGetErrorString(QSErrorCode code, char *buffer, QSInt32 size);
// A listed code's name ("LymErrNoHeader") and built-in English text; none
// for a code not in the list. A code with several names gives the first.
const char *QSErrorCodeName(QSErrorCode code);
const char *QSErrorCodeText(QSErrorCode code);
QSErrorStringProc QSSetErrorStringProc(QSErrorStringProc proc);

// Number of frames on the stack now (for tests and sanity checks).
QSInt32 QSExceptionFrameDepth(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <exception>
#include <new>
#include <utility>

// What host frames catch: the raise reached a frame pushed with
// QSExceptionRestore. The code is the current error at the time of the raise.
struct QSRaiseException {
  void *frameData;
  QSErrorCode code;
};

// Raises and never returns: when the last-chance procedure returns, the
// process ends. Internal code uses this; QSRaise stays for the tables.
[[noreturn]] void QSRaiseNoReturn(QSErrorCode code);

// Passes a code on: raises it when it is not 0.
inline void QSRaiseIfError(QSErrorCode code) {
  if (code) QSRaiseNoReturn(code);
}

// True for the codes that mean memory could not be had.
inline bool QSErrorIsNoMemory(QSErrorCode code) { return code == QSErrNoMemory || code == QSErrArrayNoMemory; }

// Allocation failure of standard containers and `new`.
//
// The global operator new of this program takes its blocks from QSMemAlloc,
// so a refused request runs the purge procedures and is retried once, like
// every other allocation; when that fails too it throws std::bad_alloc, as
// the language requires. Every frame (QSTry, QS_DURING, QSBoundary) takes a
// std::bad_alloc that reaches it as a raise of QSErrNoMemory: the current
// error becomes QSErrNoMemory and the handler runs as for any raise. So an
// allocation failure never leaves an entry point as anything but the
// out-of-memory code, and the purge procedures have run before it.
//
// These two record the code of an exception that was not a raise as the
// current error and return it.
QSErrorCode QSErrorFromAllocFailure(void);
QSErrorCode QSErrorFromForeignException(void);

// Pushes a host frame for its lifetime; pops it at most once. Popping
// returns the stack to the depth it had before the push, so a frame that a
// plug-in pushed and never popped, because an exception unwound through it,
// goes too.
class QSFrameGuard {
 public:
  QSFrameGuard() : depth_(QSExceptionFrameDepth()) {
    QSPushExceptionFrame(this, QSExceptionRestore);
    pushed_ = true;
  }
  ~QSFrameGuard() { pop(); }
  void pop() {
    if (!pushed_) return;
    pushed_ = false;
    while (QSExceptionFrameDepth() > depth_) QSPopExceptionFrame();
  }
  QSFrameGuard(const QSFrameGuard &) = delete;
  QSFrameGuard &operator=(const QSFrameGuard &) = delete;

 private:
  QSInt32 depth_;
  bool pushed_ = false;
};

// Runs body under a frame; returns 0 or the code raised inside it (an
// allocation failure gives QSErrNoMemory). Other exceptions pass on.
template <class Body>
[[nodiscard]] QSErrorCode QSTry(Body &&body) {
  try {
    QSFrameGuard frame;
    std::forward<Body>(body)();
    return 0;
  } catch (const QSRaiseException &e) {
    return e.code;
  } catch (const std::bad_alloc &) {
    return QSErrorFromAllocFailure();
  }
}

// The explicit forms for places that mean to drop what body raises.
// QSTryIgnore drops every code: best-effort cleanup where the caller
// already reports another failure or nothing more can be done.
template <class Body>
void QSTryIgnore(Body &&body) {
  (void)QSTry(std::forward<Body>(body));
}

// Drops every code but out-of-memory, which is raised again: for optional
// work whose failure changes nothing, as long as memory is not short.
template <class Body>
void QSTryIgnoreButNoMemory(Body &&body) {
  QSErrorCode code = QSTry(std::forward<Body>(body));
  if (QSErrorIsNoMemory(code)) QSRaiseNoReturn(code);
}

// The trap at every boundary with code this program does not own: plug-in
// phases and callbacks, notification procedures, purge procedures, and
// later window procedures and timers. Nothing passes it: a raise gives its
// code, an allocation failure QSErrNoMemory, any other exception (a
// plug-in's own) QSErrFailed; each becomes the current error.
template <class Body>
[[nodiscard]] QSErrorCode QSBoundary(Body &&body) noexcept {
  try {
    return QSTry(std::forward<Body>(body));
  } catch (...) {
    return QSErrorFromForeignException();
  }
}

// QSBoundary for callers that go on whatever happened (notifications).
template <class Body>
void QSBoundaryIgnore(Body &&body) noexcept {
  (void)QSBoundary(std::forward<Body>(body));
}

// Scope guards. QSOnRaise runs its cleanup only when the scope is left by a
// raise (or any exception); Dismiss() disarms it. QSScopeExit runs it on
// every exit. The cleanup runs under its own frame and what it raises is
// dropped: the error in flight is the one to report.
template <class F>
class QSScopeGuard {
 public:
  QSScopeGuard(F f, bool onlyOnRaise)
      : f_(std::move(f)), onlyOnRaise_(onlyOnRaise), uncaught_(std::uncaught_exceptions()) {}
  ~QSScopeGuard() {
    if (!armed_) return;
    if (onlyOnRaise_ && std::uncaught_exceptions() <= uncaught_) return;
    QSTryIgnore(f_);
  }
  void Dismiss() { armed_ = false; }
  QSScopeGuard(const QSScopeGuard &) = delete;
  QSScopeGuard &operator=(const QSScopeGuard &) = delete;

 private:
  F f_;
  bool onlyOnRaise_;
  bool armed_ = true;
  int uncaught_;
};

template <class F>
[[nodiscard]] QSScopeGuard<F> QSOnRaise(F f) {
  return QSScopeGuard<F>(std::move(f), true);
}
template <class F>
[[nodiscard]] QSScopeGuard<F> QSScopeExit(F f) {
  return QSScopeGuard<F>(std::move(f), false);
}

// The handler idiom:
//   QS_DURING
//     ... body ...
//   QS_HANDLER
//     ... cleanup; ERRORCODE is the code; QS_RERAISE() passes it on ...
//   QS_END_HANDLER
#define QS_DURING              \
  {                            \
    QSErrorCode ERRORCODE = 0; \
    bool qsRaised_ = false;    \
    try {                      \
      QSFrameGuard qsFrame_;
#define QS_HANDLER                         \
  }                                        \
  catch (const QSRaiseException &qsEx_) {  \
    ERRORCODE = qsEx_.code;                \
    qsRaised_ = true;                      \
  }                                        \
  catch (const std::bad_alloc &) {         \
    ERRORCODE = QSErrorFromAllocFailure(); \
    qsRaised_ = true;                      \
  }                                        \
  if (qsRaised_) {
#define QS_END_HANDLER \
  }                    \
  (void)ERRORCODE;     \
  }
#define QS_RERAISE() QSRaiseNoReturn(ERRORCODE)

#endif  // __cplusplus

#endif
