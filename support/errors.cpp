// Raising errors, the stack of handler frames and the registered error texts.
#include "qs_error.h"

#include <cstdlib>
#include <cstring>

#include "qs_mem.h"

namespace {

// Carries an error code from the place of a raise to the handler frame on top of a stack, and
// keeps a table of texts registered at run time. A raise stores the code in one shared variable
// and then calls the top frame's restore procedure; a handler reads the code back from that
// variable. With no frame on the stack the last-chance procedure gets the code, and without one
// the process aborts.
QSExceptionFrame gFrames[QS_MAX_EXCEPTION_FRAMES];
QSInt32 gTop = 0;
QSErrorCode gCurrentError = 0;
QSLastChanceProc gLastChance = nullptr;
QSErrorStringProc gErrorStringProc = nullptr;

struct ListedCode {
  QSErrorCode code;
  const char *name;
  const char *text;  // none: another name for an earlier code
};
constexpr ListedCode kListedCodes[] = {
#define QS_ERROR(name, code, text) {name, #name, text},
#define QS_ERROR_ALIAS(name, other) {name, #name, nullptr},
#include "qs_error_codes.def"
#undef QS_ERROR
#undef QS_ERROR_ALIAS
};

// Alias rows carry a null text and are skipped, so a code with several names is found under its
// main one.
const ListedCode *FindListed(QSErrorCode code) {
  for (const ListedCode &c : kListedCodes)
    if (c.code == code && c.text) return &c;
  return nullptr;
}

// Registered texts (system 12): grown 16 at a time, never shrunk.
char **gTexts = nullptr;
QSInt32 gTextCount = 0;
QSInt32 gTextCapacity = 0;

}  // namespace

extern "C" void QSCALL QSRaise(QSErrorCode code) {
  // Stored before any procedure runs, since QSExceptionRestore takes the code from here and not
  // from an argument.
  gCurrentError = code;
  if (gTop > 0) {
    // The frame stays on the stack; the handler pops it.
    QSExceptionFrame &f = gFrames[gTop - 1];
    f.restoreProc(f.frameData);
    return;  // a restore proc that returns breaks the contract
  }
  if (gLastChance) {
    gLastChance(code);
    return;
  }
  std::abort();
}

[[noreturn]] void QSRaiseNoReturn(QSErrorCode code) {
  QSRaise(code);
  // Only reached when no frame caught it and the last-chance procedure
  // returned: nothing sane can follow a raise.
  std::abort();
}

extern "C" void QSCALL QSPushExceptionFrame(void *frameData, QSRestoreProc restoreProc) {
  if (gTop >= QS_MAX_EXCEPTION_FRAMES) {
    // A full stack still has its top frame, so this raise goes to that frame and the new one is
    // not recorded.
    QSRaise(QSErrFrameStackFull);
    return;
  }
  gFrames[gTop].frameData = frameData;
  gFrames[gTop].restoreProc = restoreProc;
  ++gTop;
}

extern "C" void QSCALL QSPopExceptionFrame(void) {
  if (gTop > 0) --gTop;
}

extern "C" QSErrorCode QSCALL QSGetExceptionErrorCode(void) { return gCurrentError; }

// Leaves by throwing, which meets the rule that a restore procedure must not return to QSRaise.
extern "C" void QSCALL QSExceptionRestore(void *frameData) { throw QSRaiseException{frameData, gCurrentError}; }

extern "C" QSLastChanceProc QSSetLastChanceProc(QSLastChanceProc proc) {
  QSLastChanceProc old = gLastChance;
  gLastChance = proc;
  return old;
}

extern "C" QSInt32 QSExceptionFrameDepth(void) { return gTop; }

extern "C" QSErrorCode QSCALL QSRegisterErrorString(QSInt16 severity, const char *text) {
  if (gTextCount >= gTextCapacity) {
    // With 16 texts held, the 17th grows the array to 32 slots.
    QSInt32 cap = gTextCapacity + 16;
    gTexts = static_cast<char **>(QSMemReallocChecked(gTexts, (QSUns32)(cap * sizeof(char *))));
    gTextCapacity = cap;
  }
  size_t n = text ? std::strlen(text) : 0;
  char *copy = static_cast<char *>(QSMemAllocChecked((QSUns32)(n + 1)));
  if (n) std::memcpy(copy, text, n);
  copy[n] = 0;
  // The number is the count before the append: the first text gets 0, the third gets 2, and
  // QSGetRegisteredErrorString uses it as its index.
  QSInt32 index = gTextCount;
  gTexts[gTextCount++] = copy;
  return QSErrorMake(severity & 0xF, QSErrSysRegistered, index);
}

extern "C" const char *QSGetRegisteredErrorString(QSErrorCode code) {
  QSUns32 index = QSErrorNumberOf(code);
  if (!gTexts || index >= (QSUns32)gTextCount) return nullptr;
  return gTexts[index];
}

extern "C" QSInt32 QSCALL QSGetErrorString(QSErrorCode code, char *buffer, QSInt32 size) {
  if (gErrorStringProc) return gErrorStringProc(code, buffer, size);
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

extern "C" const char *QSErrorCodeName(QSErrorCode code) {
  const ListedCode *c = FindListed(code);
  return c ? c->name : nullptr;
}

extern "C" const char *QSErrorCodeText(QSErrorCode code) {
  const ListedCode *c = FindListed(code);
  return c ? c->text : nullptr;
}

extern "C" QSErrorStringProc QSSetErrorStringProc(QSErrorStringProc proc) {
  QSErrorStringProc old = gErrorStringProc;
  gErrorStringProc = proc;
  return old;
}

QSErrorCode QSErrorFromAllocFailure(void) {
  // No QSRaise runs on this path, so the code is stored here for QSGetExceptionErrorCode to find.
  gCurrentError = QSErrNoMemory;
  return QSErrNoMemory;
}

QSErrorCode QSErrorFromForeignException(void) {
  gCurrentError = QSErrFailed;
  return QSErrFailed;
}
