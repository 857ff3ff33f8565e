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
  QSErrSysFiles = 10,
  QSErrSysExtensions = 11,
  QSErrSysRegistered = 12,
  QSErrSysPlatform = 13
};

enum QSErrorSeverity { QSErrNone = 0, QSErrWarning = 2, QSErrSilent = 3, QSErrError = 4 };

#define QSErrorMake(sev, sys, code) \
  ((QSErrorCode)((((QSUns32)(sev) & 0xF) << 28) | (((QSUns32)(sys) & 0xFF) << 16) | ((QSUns32)(code) & 0xFFFF)))
#define QSErrorSeverityOf(e) (((QSUns32)(e) >> 28) & 0xF)
#define QSErrorSystemOf(e) (((QSUns32)(e) >> 16) & 0xFF)
#define QSErrorNumberOf(e) ((QSUns32)(e) & 0xFFFF)

// Bare codes (severity 0, system 0).
#define QSErrFailed ((QSErrorCode)1)
#define QSErrNoMemory ((QSErrorCode)2)
#define QSErrFrameStackFull ((QSErrorCode)6)

// Codes of the general system.
#define QSErrArrayNoMemory ((QSErrorCode)0x40000002)
#define QSErrBadParm ((QSErrorCode)0x40000003)
#define QSErrArrayTooBig ((QSErrorCode)0x40000004)
#define QSErrAlreadyRegistered ((QSErrorCode)0x40000008)

// Codes of the extension system.
#define QSErrExtBadHandshake ((QSErrorCode)0x400b0003)
#define QSErrExtPhaseFailed ((QSErrorCode)0x400b0004)
#define QSErrExtDuplicateName ((QSErrorCode)0x400b0005)
#define QSErrHFTNotReplaceable ((QSErrorCode)0x400b0006)
#define QSErrHFTEmptySlot ((QSErrorCode)0x400b0007)
#define QSErrExtCannotLoad ((QSErrorCode)0x400b0008)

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
QSErrorStringProc QSSetErrorStringProc(QSErrorStringProc proc);

// Number of frames on the stack now (for tests and sanity checks).
QSInt32 QSExceptionFrameDepth(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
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

// Pushes a host frame for its lifetime; pops it at most once.
class QSFrameGuard {
 public:
  QSFrameGuard() { QSPushExceptionFrame(this, QSExceptionRestore); pushed_ = true; }
  ~QSFrameGuard() { pop(); }
  void pop() {
    if (pushed_) { pushed_ = false; QSPopExceptionFrame(); }
  }
  QSFrameGuard(const QSFrameGuard &) = delete;
  QSFrameGuard &operator=(const QSFrameGuard &) = delete;

 private:
  bool pushed_ = false;
};

// Runs body under a frame; returns 0 or the code raised inside it.
template <class Body>
QSErrorCode QSTry(Body &&body) {
  try {
    QSFrameGuard frame;
    std::forward<Body>(body)();
    return 0;
  } catch (const QSRaiseException &e) {
    return e.code;
  }
}

// The handler idiom:
//   QS_DURING
//     ... body ...
//   QS_HANDLER
//     ... cleanup; ERRORCODE is the code; QS_RERAISE() passes it on ...
//   QS_END_HANDLER
#define QS_DURING                \
  {                              \
    QSErrorCode ERRORCODE = 0;   \
    bool qsRaised_ = false;      \
    try {                        \
      QSFrameGuard qsFrame_;
#define QS_HANDLER                          \
    }                                       \
    catch (const QSRaiseException &qsEx_) { \
      ERRORCODE = qsEx_.code;               \
      qsRaised_ = true;                     \
    }                                       \
    if (qsRaised_) {
#define QS_END_HANDLER \
    }                  \
    (void)ERRORCODE;   \
  }
#define QS_RERAISE() QSRaiseNoReturn(ERRORCODE)

#endif  // __cplusplus

#endif
