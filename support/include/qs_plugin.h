// What a plug-in library needs to join the host: the entry point, the
// handshake records, the selectors of the "Core" and "QuilSupport" tables,
// and (for C++ plug-ins) a handler-frame helper.
//
// A plug-in exports PlugInMain. The host calls it with the handshake
// version it speaks; the plug-in answers the version it speaks and its
// handshake procedure, which receives the "Core" table.
//
// Handler frames: the frame stack is the host's, reached through Core slots
// 1-4. QSPlugInTry pushes a frame whose restore procedure throws inside the
// plug-in, so a raise anywhere (in the plug-in or in the host) while the
// frame is innermost comes back to the plug-in's own catch. It is the one
// guard of every plug-in built here: it answers the code raised, and a
// failed allocation (std::bad_alloc) as the out-of-memory code. A raise through
// Core slot 1 with a host frame innermost unwinds the plug-in's frames back
// to the host: plug-in code between the two must hold no resources outside
// destructors.
#ifndef QS_PLUGIN_H
#define QS_PLUGIN_H

#include "qs_error.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qs_types.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QSPLUGINCALL __stdcall
#else
#define QSPLUGINCALL
#endif

#ifdef _WIN32
#define QSPLUGINEXPORT __declspec(dllexport)
#else
#define QSPLUGINEXPORT __attribute__((visibility("default")))
#endif

// What the host hands PlugInMain besides the versions.
typedef struct QSPlugInAppData {
  void *mainWindow;  // 0 when there is no main window
  void *module;      // the plug-in library's module handle
} QSPlugInAppData;

typedef QSBool(QSPLUGINCALL *QSPlugInMainProc)(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                               QSPlugInAppData *appData);

#ifdef _WIN32
#ifdef __cplusplus
extern "C" {
#endif
// For the host: the one loader of plug-in libraries. Loads the library at
// a full path (the DLLs it brings beside it are found there, and otherwise
// only in the system's folder; no error box) and finds its PlugInMain.
// Answers the module handle and sets *entry; none, with nothing loaded,
// when the path is not full or the library does not load or has no
// PlugInMain.
void *QSPlugInLoadLibrary(const char *path, QSPlugInMainProc *entry);
#ifdef __cplusplus
}
#endif
#endif

#define QSCoreTableVersion 0x20000u
#define QSSupportTableVersion 0x20002u

// Selectors (slot numbers) of the two tables, from their slot lists, and
// the number of slots of each.
#define QS_RESERVED_SLOT(n)
#define QS_SLOT(n, sel, proc) QSCore##sel##Sel = n,
enum QSCoreSelector {
#include "qs_core_slots.def"
};
#undef QS_SLOT
#define QS_SLOT(n, sel, proc) QSSupport##sel##Sel = n,
enum QSSupportSelector {
#include "qs_support_slots.def"
};
#undef QS_SLOT
#undef QS_RESERVED_SLOT

#define QS_SLOT(n, sel, proc) +1
#define QS_RESERVED_SLOT(n) +1
enum QSTableSlotCounts {
  QSCoreSlotCount = 0
#include "qs_core_slots.def"
  ,
  QSSupportSlotCount = 0
#include "qs_support_slots.def"
};
#undef QS_SLOT
#undef QS_RESERVED_SLOT

// Procedure types of the Core slots a plug-in needs to start.
typedef void(QSCALL *QSCoreRaiseProc)(QSErrorCode code);
typedef void(QSCALL *QSCorePushExceptionFrameProc)(void *frameData, QSRestoreProc restoreProc);
typedef void(QSCALL *QSCorePopExceptionFrameProc)(void);
typedef QSErrorCode(QSCALL *QSCoreGetExceptionErrorCodeProc)(void);
typedef QSAtom(QSCALL *QSCoreAtomFromStringProc)(const char *text);
typedef const char *(QSCALL *QSCoreAtomGetStringProc)(QSAtom atom);
typedef void *(QSCALL *QSCoreExtCreateCallbackProc)(QSExtension extension, void *procedure);
typedef HFT(QSCALL *QSCoreFindByNameProc)(QSAtom name, QSUns32 version);

// Calls slot `sel` of `table` as procedure type `type`.
#define QSTableCall(table, sel, type) ((type)((table)[sel]))

#ifdef __cplusplus
#include <new>
#include <utility>

// The plug-in's "Core" table, stored by its handshake procedure. Each
// library has its own copy.
inline HFT QSPlugInCore = nullptr;

// What the plug-in's frames catch.
struct QSPlugInRaised {
  void *frameData;
  QSErrorCode code;
};

inline void QSCALL QSPlugInRestore(void *frameData) {
  throw QSPlugInRaised{frameData,
                       QSTableCall(QSPlugInCore, QSCoreGetExceptionErrorCodeSel, QSCoreGetExceptionErrorCodeProc)()};
}

[[noreturn]] inline void QSPlugInRaise(QSErrorCode code) {
  QSTableCall(QSPlugInCore, QSCoreRaiseSel, QSCoreRaiseProc)(code);
  // A raise with no frame at all returns only when the host's last-chance
  // procedure returns; nothing sane can follow.
  throw QSPlugInRaised{nullptr, code};
}

// Finds the named host table through "Core", asking for `highest` down to
// `lowest`; the first version served wins. None: table and version 0.
inline bool QSPlugInFindTable(const char *name, QSUns32 highest, QSUns32 lowest, HFT &table, QSUns32 &version) {
  const QSAtom atom = QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(name);
  for (QSUns32 v = highest; v >= lowest; --v) {
    if (HFT found = QSTableCall(QSPlugInCore, QSCoreFindByNameSel, QSCoreFindByNameProc)(atom, v)) {
      table = found;
      version = v;
      return true;
    }
  }
  table = nullptr;
  version = 0;
  return false;
}

// Pushes a frame through the Core table for its lifetime.
class QSPlugInFrame {
 public:
  QSPlugInFrame() {
    QSTableCall(QSPlugInCore, QSCorePushExceptionFrameSel, QSCorePushExceptionFrameProc)(this, QSPlugInRestore);
    pushed_ = true;
  }
  ~QSPlugInFrame() {
    if (pushed_) QSTableCall(QSPlugInCore, QSCorePopExceptionFrameSel, QSCorePopExceptionFrameProc)();
  }
  QSPlugInFrame(const QSPlugInFrame &) = delete;
  QSPlugInFrame &operator=(const QSPlugInFrame &) = delete;

 private:
  bool pushed_ = false;
};

// Runs body under a plug-in frame; returns 0, the code raised inside it,
// or QSErrNoMemory when an allocation failed there. Other exceptions pass
// on.
template <class Body>
QSErrorCode QSPlugInTry(Body &&body) {
  try {
    QSPlugInFrame frame;
    std::forward<Body>(body)();
    return 0;
  } catch (const QSPlugInRaised &e) {
    return e.code;
  } catch (const std::bad_alloc &) {
    return QSErrNoMemory;
  }
}
#endif  // __cplusplus

#endif
