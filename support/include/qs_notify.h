// Notifications: parties register a procedure with client data for a kind;
// the layer where the event happens calls that kind's sender, which calls
// every registration of the kind, newest first, each under its own handler
// frame. An error raised by one procedure is swallowed and the others still
// run; senders never raise.
//
// A procedure receives the kind's event arguments in the order listed
// below, then its client data, and returns nothing. Handles are
// pointer-sized, numbers and error codes 32-bit, and an object value is
// passed as its two 32-bit words, word 0 first.
#ifndef QS_NOTIFY_H
#define QS_NOTIFY_H

#include "qs_error.h"
#include "qs_hft.h"
#include "qs_types.h"

// Every kind: X(number, name, signature, parameters, arguments); kind 53 is
// XNONE(53), never sent. Signature letters, one per procedure argument
// before the client data: P handle, I 32-bit number, W object-value word,
// E error code (0 for success).
// clang-format off
#define QS_NOTIFICATION_KINDS(X, XNONE)                                                          \
  X(0, QVAppAfterInit, "", (void), ())                                                          \
  X(1, QVAppBeforeQuit, "", (void), ())                                                         \
  X(2, QVAppAfterActiveDocChange, "P", (void *doc), (doc))                                      \
  X(3, QVDocBeforeOpenFile, "PP", (void *path, void *fileSys), (path, fileSys))                 \
  X(4, QVDocAfterOpen, "PE", (void *doc, QSErrorCode error), (doc, error))                      \
  X(5, QVDocAfterActivate, "P", (void *doc), (doc))                                             \
  X(6, QVDocAfterDeactivate, "P", (void *doc), (doc))                                           \
  X(7, QVDocBeforeClose, "P", (void *doc), (doc))                                               \
  X(8, QVDocAfterClose, "P", (void *doc), (doc))                                                \
  X(9, QVDocBeforeClearSelection, "PIP", (void *doc, QSInt32 selType, void *selData),           \
    (doc, selType, selData))                                                                    \
  X(10, QVDocAfterSetSelection, "PIP", (void *doc, QSInt32 selType, void *selData),             \
    (doc, selType, selData))                                                                    \
  X(11, QVDocBeforePerformAction, "PWW", (void *doc, QSUns32 action0, QSUns32 action1),         \
    (doc, action0, action1))                                                                    \
  X(12, QVDocAfterPerformAction, "PWWE",                                                        \
    (void *doc, QSUns32 action0, QSUns32 action1, QSErrorCode error),                           \
    (doc, action0, action1, error))                                                             \
  X(13, QVPageViewAfterDraw, "P", (void *pageView), (pageView))                                 \
  X(14, QVPageViewAfterChange, "PI", (void *pageView, QSInt32 flags), (pageView, flags))        \
  X(15, PDDocBeforeInsertPages, "PIPII",                                                        \
    (void *doc, QSInt32 after, void *srcDoc, QSInt32 srcFirst, QSInt32 srcLast),                \
    (doc, after, srcDoc, srcFirst, srcLast))                                                    \
  X(16, PDDocAfterInsertPages, "PIPIIE",                                                        \
    (void *doc, QSInt32 after, void *srcDoc, QSInt32 srcFirst, QSInt32 srcLast,                 \
     QSErrorCode error),                                                                        \
    (doc, after, srcDoc, srcFirst, srcLast, error))                                             \
  X(17, PDDocBeforeReplacePages, "PIIPII",                                                      \
    (void *doc, QSInt32 first, QSInt32 last, void *srcDoc, QSInt32 srcFirst, QSInt32 srcLast),  \
    (doc, first, last, srcDoc, srcFirst, srcLast))                                              \
  X(18, PDDocAfterReplacePages, "PIIPIIE",                                                      \
    (void *doc, QSInt32 first, QSInt32 last, void *srcDoc, QSInt32 srcFirst, QSInt32 srcLast,   \
     QSErrorCode error),                                                                        \
    (doc, first, last, srcDoc, srcFirst, srcLast, error))                                       \
  X(19, PDDocBeforeMovePage, "PIII", (void *doc, QSInt32 after, QSInt32 first, QSInt32 last),   \
    (doc, after, first, last))                                                                  \
  X(20, PDDocAfterMovePage, "PIIIE",                                                            \
    (void *doc, QSInt32 after, QSInt32 first, QSInt32 last, QSErrorCode error),                 \
    (doc, after, first, last, error))                                                           \
  X(21, PDDocBeforeDeletePages, "PII", (void *doc, QSInt32 first, QSInt32 last),                \
    (doc, first, last))                                                                         \
  X(22, PDDocAfterDeletePages, "PIIE",                                                          \
    (void *doc, QSInt32 first, QSInt32 last, QSErrorCode error), (doc, first, last, error))     \
  X(23, PDDocBeforePagesChange, "PIII",                                                         \
    (void *doc, QSInt32 changeKind, QSInt32 first, QSInt32 last),                               \
    (doc, changeKind, first, last))                                                             \
  X(24, PDDocAfterPagesChange, "PIIIE",                                                         \
    (void *doc, QSInt32 changeKind, QSInt32 first, QSInt32 last, QSErrorCode error),            \
    (doc, changeKind, first, last, error))                                                      \
  X(25, PDDocAfterThumbsChange, "P", (void *doc), (doc))                                        \
  X(26, PDDocBeforePrint, "PIIPI",                                                              \
    (void *doc, QSInt32 first, QSInt32 last, void *printRec, QSInt32 flags),                    \
    (doc, first, last, printRec, flags))                                                        \
  X(27, PDDocAfterPrint, "PIIE", (void *doc, QSInt32 first, QSInt32 last, QSErrorCode error),   \
    (doc, first, last, error))                                                                  \
  X(28, PDDocBeforePrintPage, "PIP", (void *doc, QSInt32 page, void *printRec),                 \
    (doc, page, printRec))                                                                      \
  X(29, PDDocAfterPrintPage, "PIPE",                                                            \
    (void *doc, QSInt32 page, void *printRec, QSErrorCode error), (doc, page, printRec, error)) \
  X(30, PDDocAfterAddThread, "PWW", (void *doc, QSUns32 thread0, QSUns32 thread1),              \
    (doc, thread0, thread1))                                                                    \
  X(31, PDDocDidRemoveThread, "PI", (void *doc, QSInt32 index), (doc, index))                   \
  X(32, PDDocBeforeSave, "P", (void *doc), (doc))                                               \
  X(33, PDDocAfterSave, "PE", (void *doc, QSErrorCode error), (doc, error))                     \
  X(34, PDPageContentsDidChange, "P", (void *page), (page))                                     \
  X(35, PDPageBeforeAddAnnot, "PIWW",                                                           \
    (void *page, QSInt32 index, QSUns32 annot0, QSUns32 annot1), (page, index, annot0, annot1)) \
  X(36, PDPageAfterAddAnnot, "PWWE",                                                            \
    (void *page, QSUns32 annot0, QSUns32 annot1, QSErrorCode error),                            \
    (page, annot0, annot1, error))                                                              \
  X(37, PDPageBeforeRemoveAnnot, "PI", (void *page, QSInt32 index), (page, index))              \
  X(38, PDPageAfterRemoveAnnot, "PIE", (void *page, QSInt32 index, QSErrorCode error),          \
    (page, index, error))                                                                       \
  X(39, PDPageAfterCreateAnnot, "WWP", (QSUns32 annot0, QSUns32 annot1, void *page),            \
    (annot0, annot1, page))                                                                     \
  X(40, PDAnnotBeforeChange, "WWI", (QSUns32 annot0, QSUns32 annot1, QSInt32 key),              \
    (annot0, annot1, key))                                                                      \
  X(41, PDAnnotAfterChange, "WWIE",                                                             \
    (QSUns32 annot0, QSUns32 annot1, QSInt32 key, QSErrorCode error),                           \
    (annot0, annot1, key, error))                                                               \
  X(42, PDThreadAfterSetInfo, "WW", (QSUns32 thread0, QSUns32 thread1), (thread0, thread1))     \
  X(43, PDBookmarkAfterCreate, "WW", (QSUns32 bm0, QSUns32 bm1), (bm0, bm1))                    \
  X(44, PDBookmarkAfterAdd, "WW", (QSUns32 bm0, QSUns32 bm1), (bm0, bm1))                       \
  X(45, PDBookmarkBeforeChange, "WWI", (QSUns32 bm0, QSUns32 bm1, QSInt32 key),                 \
    (bm0, bm1, key))                                                                            \
  X(46, PDBookmarkAfterChange, "WWIE",                                                          \
    (QSUns32 bm0, QSUns32 bm1, QSInt32 key, QSErrorCode error), (bm0, bm1, key, error))         \
  X(47, PDBookmarkBeforeDestroy, "WW", (QSUns32 bm0, QSUns32 bm1), (bm0, bm1))                  \
  X(48, PDBookmarkAfterDestroy, "WWE", (QSUns32 bm0, QSUns32 bm1, QSErrorCode error),           \
    (bm0, bm1, error))                                                                          \
  X(49, PDDocWillRemoveThread, "PI", (void *doc, QSInt32 index), (doc, index))                  \
  X(50, PDPageContentsDidChangeEx, "PI", (void *page, QSInt32 flag), (page, flag))              \
  X(51, QVDocBeforeOpenDoc, "P", (void *pdDoc), (pdDoc))                                        \
  X(52, QVDocAfterSelectionChange, "PIPP",                                                      \
    (void *doc, QSInt32 selType, void *selData, void *item), (doc, selType, selData, item))     \
  XNONE(53)                                                                                     \
  X(54, QVDocAfterFlagSet, "P", (void *doc), (doc))                                             \
  X(55, PDDocAfterPSPageSetup, "PPP", (void *value1, void *value2, void *value3),               \
    (value1, value2, value3))                                                                   \
  X(56, PDDocBeforeSaveEx, "PP", (void *doc, void *saveParams), (doc, saveParams))
// clang-format on

#define QS_NOTIF_ENUM_(num, name, sig, params, args) QSNotif##name = num,
#define QS_NOTIF_ENUM_NONE_(num) QSNotifNone##num = num,
typedef enum QSNotificationKind {
  QS_NOTIFICATION_KINDS(QS_NOTIF_ENUM_, QS_NOTIF_ENUM_NONE_) QSNotificationKindCount = 57
} QSNotificationKind;
#undef QS_NOTIF_ENUM_
#undef QS_NOTIF_ENUM_NONE_

#ifdef __cplusplus
extern "C" {
#endif

// Empties every kind's list; called once at start-up.
void QSNotifierInit(void);
// Gives the registrations' memory back once none is left (support
// shut-down); the next registration takes it again.
void QSNotifierReleasePool(void);
// Adds a registration at the front of the kind's list. The owner is kept
// only for matching on removal. Registering the same triple twice makes two
// registrations. A kind outside 0..56 or a none procedure raises
// QSErrBadParm; no memory raises QSErrNoMemory.
void QSCALL QSNotifierRegister(QSInt32 kind, QSExtension owner, void *procedure, void *clientData);
// Removes the newest registration of the kind with this owner, procedure
// and client data; nothing when there is none. Safe during a send, also
// from the procedure being called.
void QSCALL QSNotifierUnregister(QSInt32 kind, QSExtension owner, void *procedure, void *clientData);
// Removes every registration of the owner, of every kind (an extension
// that is unloaded leaves nothing behind that calls into it).
void QSNotifierUnregisterOwner(QSExtension owner);

#define QS_NOTIF_SENDER_(num, name, sig, params, args) void QSNotify##name params;
#define QS_NOTIF_SENDER_NONE_(num)
QS_NOTIFICATION_KINDS(QS_NOTIF_SENDER_, QS_NOTIF_SENDER_NONE_)
#undef QS_NOTIF_SENDER_
#undef QS_NOTIF_SENDER_NONE_

#ifdef __cplusplus
}

// The kinds as data, indexed by kind number; name is none for kind 53.
struct QSNotificationKindInfo {
  QSInt32 kind;
  const char *name;
  const char *signature;
};

#define QS_NOTIF_INFO_(num, name, sig, params, args) {num, #name, sig},
#define QS_NOTIF_INFO_NONE_(num) {num, nullptr, ""},
inline constexpr QSNotificationKindInfo QSNotificationKinds[QSNotificationKindCount] = {
    QS_NOTIFICATION_KINDS(QS_NOTIF_INFO_, QS_NOTIF_INFO_NONE_)};
#undef QS_NOTIF_INFO_
#undef QS_NOTIF_INFO_NONE_

// Position of the error code among a kind's procedure arguments, or -1.
constexpr QSInt32 QSNotificationErrorArg(QSInt32 kind) {
  if (kind < 0 || kind >= QSNotificationKindCount) return -1;
  const char *s = QSNotificationKinds[kind].signature;
  for (QSInt32 i = 0; s[i]; ++i)
    if (s[i] == 'E') return i;
  return -1;
}
#endif

#endif
