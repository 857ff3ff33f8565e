// The registered platform tables and the lists of named platform records.
#include "qv_platform.h"

#include <cstddef>
#include <cstring>

#include "app_priv.h"
#include "qv_selection.h"
#include "qv_menu.h"
#include "qv_pageview_input.h"
#include "qs_error.h"

namespace {

// Every entry of a table made from qv_platform.def stands at its number:
// one pointer per entry after the size (and the name), the last one ending
// the record.
constexpr size_t kPlatPointer = sizeof(void *);
// Rounds the size field up to pointer alignment, where the first pointer can stand. With a 4-byte
// size and 8-byte pointers this is (4 + 7) / 8 * 8 = 8, and with 4-byte pointers it is (4 + 3) / 4
// * 4 = 4.
constexpr size_t kPlatFirstEntry = (sizeof(QSUns32) + alignof(void *) - 1) / alignof(void *) * alignof(void *);
// clang-format off
#define QV_PLAT_TABLE(Type, Short, named, entries)                                      \
  namespace Short##Layout {                                                             \
  using T = Type;                                                                       \
  constexpr size_t first = named, base = kPlatFirstEntry + (named) * kPlatPointer;      \
  static_assert(sizeof(T) == base + (entries) * kPlatPointer, #Type ": its entries");
// Numbering starts at the value of named, so a table with named 1 and 8-byte pointers has base 16:
// entry 1 must be at 16 and entry 3 at 16 + 2 * 8 = 32. An entry moved or left out of the record
// then stops the build instead of shifting the calls after it.
#define QV_PLAT_AT(number, field) \
  static_assert(offsetof(T, field) == base + ((number) - first) * kPlatPointer, #field " at its number");
#define QV_PLAT_PROC(number, Result, Name, parameters) QV_PLAT_AT(number, Name)
#define QV_PLAT_TYPED(number, ProcType, Name) QV_PLAT_AT(number, Name)
#define QV_PLAT_RESERVED(number) QV_PLAT_AT(number, reserved##number)
// Only the start of the run is checked here. A wrong length shows up at the next numbered entry,
// or in the size check of QV_PLAT_TABLE when the run is last.
#define QV_PLAT_RESERVED_RUN(number, count) QV_PLAT_AT(number, reserved##number)
// Closes the namespace that QV_PLAT_TABLE opened, so T, first and base can be declared afresh for
// the next table.
#define QV_PLAT_TABLE_END(Type) }
#include "qv_platform.def"
#undef QV_PLAT_TABLE
#undef QV_PLAT_AT
#undef QV_PLAT_PROC
#undef QV_PLAT_TYPED
#undef QV_PLAT_RESERVED
#undef QV_PLAT_RESERVED_RUN
#undef QV_PLAT_TABLE_END
// clang-format on

struct Tables {
  // These are borrowed pointers: nothing here copies or frees a table, so it must outlive its
  // registration. Null means that none is registered, and the getters hand that null on.
  const QVShellProcs *shell = nullptr;
  const QVSysProcs *sys = nullptr;
  const QVAlertProcs *alert = nullptr;
  const QVMenuProcs *menu = nullptr;
  const QVToolBarProcs *toolBar = nullptr;
  const QVDialogProcs *dialog = nullptr;
  const QVPortProcs *port = nullptr;
  const QVRegionProcs *region = nullptr;
  const QVOffscreenProcs *offscreen = nullptr;
  const QVSecurityDialogProcs *security = nullptr;
  const QVPageViewPlatProcs *pageView = nullptr;
  const QVTextCopyFormats *textFormats = nullptr;
};
Tables gTables;

// A list of named records kept by pointer; never freed (the records live as
// long as the process, and so does the list).
template <class Rec>
struct NamedList {
  struct Node {
    const Rec *rec;
    Node *next;
  };
  Node *head = nullptr;

  // The size is tested before name is read, since a record may be too short to have that field. A
  // failed check raises before a node is made, so the list stays as it was.
  static void CheckNamed(const Rec *rec) {
    if (!rec || !QSSizeCovers(rec, Rec, name) || !rec->name) QSRaiseNoReturn(QSErrBadParm);
  }
  // The newest record comes first, so a later registration hides an earlier one of the same name
  // from Find.
  void Prepend(const Rec *rec) {
    CheckNamed(rec);
    head = new Node{rec, head};
  }
  // The oldest record stays first, so with duplicate names the earlier registration keeps winning
  // in Find.
  void Append(const Rec *rec) {
    CheckNamed(rec);
    // Walks the links rather than the nodes, so that an empty list needs no case of its own: at
    // then still points to head.
    Node **at = &head;
    while (*at) at = &(*at)->next;
    *at = new Node{rec, nullptr};
  }
  // Compares names exactly, case included, and returns the first match in list order. A null name
  // and an unknown name both give null.
  const Rec *Find(const char *name) const {
    if (!name) return nullptr;
    for (Node *n = head; n; n = n->next)
      if (std::strcmp(n->rec->name, name) == 0) return n->rec;
    return nullptr;
  }
  // Frees the nodes but not the records, which belong to whoever registered them. The next link is
  // read before its node is deleted, and head ends as null, so the list can be filled again.
  void Clear() {
    while (head) {
      Node *next = head->next;
      delete head;
      head = next;
    }
  }
};
NamedList<QVWindowClassProcs> gWindowClasses;
NamedList<QVDocWindowType> gDocWindowTypes;
NamedList<QVViewPlatProcs> gViewKinds;

HFT gViewerTable;

}  // namespace

void QVAppSetPlatProcs(const QVShellProcs *procs) { gTables.shell = procs; }
void QVSysSetPlatProcs(const QVSysProcs *procs) { gTables.sys = procs; }
void QVAlertSetPlatProcs(const QVAlertProcs *procs) { gTables.alert = procs; }
void QVMenuSetPlatformProcs(const QVMenuProcs *procs) { gTables.menu = procs; }
void QVToolBarSetPlatProcs(const QVToolBarProcs *procs) { gTables.toolBar = procs; }
void QVDialogSetPlatProcs(const QVDialogProcs *procs) { gTables.dialog = procs; }
void QVPortSetPlatProcs(const QVPortProcs *procs) { gTables.port = procs; }
void QVRegionSetPlatProcs(const QVRegionProcs *procs) { gTables.region = procs; }
// Unlike the other table setters, this one raises on null and keeps the current table. Only
// QVPlatformReset sets it back to null.
void QVOffscreenSetPlatProcs(const QVOffscreenProcs *procs) {
  if (!procs) QSRaiseNoReturn(QSErrBadParm);
  gTables.offscreen = procs;
}
void QVSecuritySetDialogProcs(const QVSecurityDialogProcs *procs) { gTables.security = procs; }
void QVPageViewSetPlatProcs(const QVPageViewPlatProcs *procs) { gTables.pageView = procs; }
void QVAppSetTextCopyFormats(const QVTextCopyFormats *formats) { gTables.textFormats = formats; }

// Window classes are appended while the two kinds below are prepended, so a repeated name finds
// the first window class but the latest document window or view kind.
void QVWindowRegisterPlatClass(const QVWindowClassProcs *procs) { gWindowClasses.Append(procs); }
void QVAppRegisterDocWindowKind(const QVDocWindowType *type) { gDocWindowTypes.Prepend(type); }
void QVViewRegisterPlatKind(const QVViewPlatProcs *procs) { gViewKinds.Prepend(procs); }

const QVShellProcs *QVAppGetPlatProcs(void) { return gTables.shell; }
const QVSysProcs *QVSysGetPlatProcs(void) { return gTables.sys; }
const QVAlertProcs *QVAlertGetPlatProcs(void) { return gTables.alert; }
const QVMenuProcs *QVMenuGetPlatformProcs(void) { return gTables.menu; }
const QVToolBarProcs *QVToolBarGetPlatProcs(void) { return gTables.toolBar; }
const QVDialogProcs *QVDialogGetPlatProcs(void) { return gTables.dialog; }
const QVPortProcs *QVPortGetPlatProcs(void) { return gTables.port; }
const QVRegionProcs *QVRegionGetPlatProcs(void) { return gTables.region; }
const QVOffscreenProcs *QVOffscreenGetPlatProcs(void) { return gTables.offscreen; }
const QVSecurityDialogProcs *QVSecurityGetDialogProcs(void) { return gTables.security; }
const QVPageViewPlatProcs *QVPageViewGetPlatProcs(void) { return gTables.pageView; }
const QVTextCopyFormats *QVAppGetTextCopyFormats(void) { return gTables.textFormats; }

const QVWindowClassProcs *QVWindowFindPlatClass(const char *name) { return gWindowClasses.Find(name); }
const QVDocWindowType *QVAppFindDocWindowKind(const char *name) { return gDocWindowTypes.Find(name); }
const QVViewPlatProcs *QVViewFindPlatKind(const char *name) { return gViewKinds.Find(name); }

void QVAppSetViewerTable(HFT table) { gViewerTable = table; }
HFT QVAppGetViewerTable(void) { return gViewerTable; }

// The reset calls above the gTables assignment still run with the registered tables in place, and
// those below it run without them. Keep this in mind when moving a call, because a module that
// needs a platform entry to let go of something must come before that line.
void QVPlatformReset(void) {
  QVAppStartUpResetState();
  QVToolBarResetState();
  QVRegistryResetState();
  QVSelectionServersReset();
  QVActionResetState();
  QVDocsResetState();
  QVAppTeardownWindowMenu();
  QVMenuResetState();
  QVPageViewHooksResetState();
  QVPageViewInputResetState();
  QVViewHistoryResetState();
  QVPageViewRecordResetState();
  gTables = Tables{};
  gViewerTable = nullptr;
  QVViewerTableResetState();
  QVAlertSetAlertDoc(nullptr);
  // Clearing drops the nodes only, so a platform that starts again has to register its classes and
  // kinds anew.
  gWindowClasses.Clear();
  gDocWindowTypes.Clear();
  gViewKinds.Clear();
  QVSysResetState();
  QVIdleResetState();
  QVViewResetState();
  QVWindowResetState();
  QVAppearanceResetState();
}
