// The binding of the outside font manager: loading its module, the table of
// its entry points, connecting, and the stubs that call through the table;
// and the per-page glyph downloads to the printer a job registers.
#include "qfm.h"

#include <cstring>
#include <vector>

#include "qfm_pages.h"
#include "qs_error.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The names and the k indices of the enum below come from the same QFM_ENTRY_POINTS list, so slot
// i of the table always belongs to name i. Add or reorder entries in that list only.
constexpr const char *kEntryNames[QFMEntryCount] = {
#define QFM_NAME(n) #n,
    QFM_ENTRY_POINTS(QFM_NAME)
#undef QFM_NAME
};
// Tried in this order; the first module that loads is kept.
constexpr const char *kModuleNames[] = {"QFM", "QFM32", "QFM16"};

enum {
#define QFM_INDEX(n) k##n,
  QFM_ENTRY_POINTS(QFM_INDEX)
#undef QFM_INDEX
};

#ifdef _WIN32
void *LoadDll(const char *name) { return reinterpret_cast<void *>(LoadLibraryA(name)); }
void *ResolveDll(void *module, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}
QSBool NeverBusy(void *) { return 0; }
void FreeDll(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }
const QFMModuleProcs kPlatformProcs = {LoadDll, ResolveDll, NeverBusy, FreeDll};
#else
// No manager's module can be loaded here unless the host says how.
const QFMModuleProcs kPlatformProcs = {nullptr, nullptr, nullptr, nullptr};
#endif

QFMModuleProcs gProcs = kPlatformProcs;
QFMEntryTable gTable = {};
// Loaded and connected are separate states: QFMLoadModule and QFMClient can leave a module loaded
// while gConnected stays false. Only QFMConnect sets gConnected.
void *gModule = nullptr;
bool gConnected = false;

// The cast is unchecked, so the caller must name the type that fits the entry. An unresolved entry
// comes back as null.
template <class Proc>
Proc Entry(int index) {
  return reinterpret_cast<Proc>(gTable.entries[index]);
}

QFMPagePrinter gPagePrinter = {};
std::vector<QSInt32> gPageGlyphs;  // the font index of each element sent on the page

QSInt32 CallRequest(int index, void *request) {
  if (!gConnected) return QFMNotConnected;
  auto proc = Entry<QFMRequestProc>(index);
  return proc ? proc(request) : QFMEntryMissing;
}

}  // namespace

extern "C" {

void QFMSetModuleProcs(const QFMModuleProcs *procs) {
  // The disconnect runs while gProcs still holds the old procs, so the unload goes to the set that
  // loaded the module.
  gConnected = false;
  QFMDisconnect();
  gProcs = procs ? *procs : kPlatformProcs;
}

const QFMEntryTable *QFMGetEntryTable(void) { return &gTable; }

void QFMClearEntries(void) { std::memset(&gTable, 0, sizeof gTable); }

QSInt32 QFMLoadModule(void) {
  if (gModule) return 1;
  if (!gProcs.load) return 0;
  for (const char *name : kModuleNames)
    if ((gModule = gProcs.load(name)) != nullptr) return 1;
  return 0;
}

// Success depends on the QFMIsUp entry alone. Other slots may stay null, which is why the stubs
// test their pointer before calling.
QSBool QFMResolveEntries(void) {
  // Checked before loading, so this path loads no module that it could not free.
  if (!gProcs.load || !gProcs.resolve || !gProcs.unload) return 0;
  if (!QFMLoadModule()) return 0;
  for (int i = 0; i < QFMEntryCount; ++i) gTable.entries[i] = gProcs.resolve(gModule, kEntryNames[i]);
  return gTable.entries[kQFMIsUp] != nullptr;
}

QSInt32 QFMConnect(void) {
  if (gConnected) return 1;
  // A resolved table is not enough: the manager itself must also answer that it is up.
  if (QFMResolveEntries() && Entry<QFMFlagProc>(kQFMIsUp)()) {
    gConnected = true;
    return 1;
  }
  QFMDisconnect();
  return 0;
}

// A busy module is left loaded with its table and connection untouched. Otherwise the table is
// cleared along with the unload, since its pointers lead into the module.
QSInt32 QFMDisconnect(void) {
  if (!gModule) return QFMNotConnected;
  if (gProcs.busy && gProcs.busy(gModule)) return QFMBusy;
  if (gProcs.unload) gProcs.unload(gModule);
  gModule = nullptr;
  QFMClearEntries();
  gConnected = false;
  return 0;
}

#define QFM_REQUEST_STUB(name) \
  QSInt32 name(void *request) { return CallRequest(k##name, request); }
QFM_REQUEST_STUB(QFMAddFont)
QFM_REQUEST_STUB(QFMBeginFontChange)
QFM_REQUEST_STUB(QFMForceFontChange)
QFM_REQUEST_STUB(QFMEndFontChange)
QFM_REQUEST_STUB(QFMEnumFonts)
QFM_REQUEST_STUB(QFMEnumMMFonts)
QFM_REQUEST_STUB(QFMGetFontBBox)
QFM_REQUEST_STUB(QFMGetFontInfo)
QFM_REQUEST_STUB(QFMGetFontPaths)
QFM_REQUEST_STUB(QFMGetMenuName)
QFM_REQUEST_STUB(QFMGetOutline)
QFM_REQUEST_STUB(QFMGetPostScriptName)
QFM_REQUEST_STUB(QFMInstallSubstFont)
QFM_REQUEST_STUB(QFMMakePFM)
QFM_REQUEST_STUB(QFMMakePSS)
QFM_REQUEST_STUB(QFMRemoveSubstFont)
QFM_REQUEST_STUB(QFMRemoveFont)
QFM_REQUEST_STUB(QFMSelectObject)
QFM_REQUEST_STUB(QFMSelectEncoding)
#undef QFM_REQUEST_STUB

QSInt32 QFMClient(void *request) {
  // Works without a connection by loading and resolving on demand. It does not set gConnected, so
  // the request stubs still answer QFMNotConnected afterwards.
  if (!gConnected && !QFMResolveEntries()) return QFMNotConnected;
  auto proc = Entry<QFMRequestProc>(kQFMClient);
  return proc ? proc(request) : QFMEntryMissing;
}

// The entries whose answer is a flag or a value answer 0 when they cannot
// call.
#define QFM_FLAG_STUB(name)                                            \
  QSInt32 name(void *request) {                                        \
    auto proc = gConnected ? Entry<QFMRequestProc>(k##name) : nullptr; \
    return proc ? proc(request) : 0;                                   \
  }
QFM_FLAG_STUB(QFMBBoxBaseXYShowText)
QFM_FLAG_STUB(QFMFontSelected)
QFM_FLAG_STUB(QFMSetFlags)
QFM_FLAG_STUB(QFMXYShowText)
#undef QFM_FLAG_STUB

QSInt32 QFMIsUp(void) {
  // Tests gModule, not gConnected, so a module that QFMClient resolved can be asked before any
  // connection.
  auto proc = gModule ? Entry<QFMFlagProc>(kQFMIsUp) : nullptr;
  return proc ? proc() : 0;
}

QSInt32 QFMGetVersion(void) {
  auto proc = gConnected ? Entry<QFMFlagProc>(kQFMGetVersion) : nullptr;
  // Keeps the low 16 bits: an answer of 0x20401 becomes 0x0401.
  return proc ? proc() & 0xFFFF : 0;
}

QSInt32 QFMFontAvailable(const char *name, QSInt32 weight, QSInt32 italic, QSInt32 reserved1, QSInt32 reserved2,
                         QSInt32 *value) {
  auto proc = gConnected && name ? Entry<QFMFontAvailableProc>(kQFMFontAvailable) : nullptr;
  return proc ? proc(name, weight, italic, reserved1, reserved2, value) : 0;
}

QSInt32 QFMGetBuildStr(char *out, QSInt32 size) {
  // Done before any check of the connection, so a failed call leaves an empty string.
  if (out && size > 0) out[0] = 0;
  auto proc = gConnected ? Entry<QFMTextProc>(kQFMGetBuildStr) : nullptr;
  if (!proc || !out || size <= 0) return 0;
  const QSInt32 r = proc(out, size);
  // Ends the text even if the entry filled the buffer: with size 8, out[7] becomes 0 and at most 7
  // characters remain.
  out[size - 1] = 0;
  return r;
}

void QFMSetPagePrinter(const QFMPagePrinter *printer) {
  // The struct is copied but its data pointer is shared, so data must outlive the registration.
  // Null removes the printer.
  gPagePrinter = printer ? *printer : QFMPagePrinter{};
  QFMResetPageGlyphs();
}

QSBool QFMIsDownloadableFont(PDFont font) {
  return font && gPagePrinter.holdsFont && gPagePrinter.holdsFont(font, gPagePrinter.data) ? 1 : 0;
}

void QFMDownloadPageGlyphs(QSInt32 fontIndex, PDContentElement element) {
  if (fontIndex < 0 || !element || !gPagePrinter.sendGlyphs) return;
  // An element that cannot be listed is still sent.
  (void)QSTry([&] { gPageGlyphs.push_back(fontIndex); });
  gPagePrinter.sendGlyphs(fontIndex, element, gPagePrinter.data);
}

void QFMResetPageGlyphs(void) { gPageGlyphs.clear(); }

// Counts elements, not distinct fonts: listed indices 3, 3 and 5 give 3.
QSInt32 QFMPageGlyphCount(void) { return (QSInt32)gPageGlyphs.size(); }

}  // extern "C"
