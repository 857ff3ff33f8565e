// The kit's entry: PlugInMain's work, the first handshake stage with the
// host tables it fetches, and the language blocks.
#include <cstring>

#include "plugin_kit.h"
#include "qs_plugin_entry.h"
#include "qv_viewer_slots.h"

// The window and module are passed to QSPlugInAnswerMain at entry, the extension and the tables to
// QSPlugInBindHost in the handshake; the rest of the kit reads them from here.
void *gPlugInMainWindow = nullptr;
void *gPlugInModule = nullptr;
QSExtension gPlugInSelf = nullptr;
HFT gPlugInSupport = nullptr, gPlugInLym = nullptr, gPlugInModel = nullptr, gPlugInView = nullptr, gPlugInWin = nullptr;
QSUns32 gPlugInSupportVersion = 0, gPlugInLymVersion = 0, gPlugInModelVersion = 0, gPlugInViewVersion = 0,
        gPlugInWinVersion = 0;

namespace {

// "Win" only in its newest version.
const QSPlugInTableWant kHostTables[] = {
    {"QuilSupport", 0x20002u, 0x20000u, &gPlugInSupport, &gPlugInSupportVersion},
    {"Lym", 0x20002u, 0x20000u, &gPlugInLym, &gPlugInLymVersion},
    {"PDModel", 0x20002u, 0x20000u, &gPlugInModel, &gPlugInModelVersion},
    {"QuilView", 0x20002u, 0x20000u, &gPlugInView, &gPlugInViewVersion},
    {"Win", 0x20002u, 0x20002u, &gPlugInWin, &gPlugInWinVersion},
};
// Marks an empty cache and also bounds the search in PlugInLanguageBaseFor, so a found base cannot
// be mistaken for it.
constexpr QSUns16 kNotComputed = 65535;

// The pointer is kept, not a copy, so the deliverable's values must outlive their use here.
const PlugInKitValues *gValues = nullptr;
QSUns16 gLanguageBase = kNotComputed;

// Never below 1, because PlugInLocalDialogId divides by it.
QSInt32 BlockSize() { return gValues && gValues->blockSize > 0 ? gValues->blockSize : 1; }

}  // namespace

void PlugInKitSetValues(const PlugInKitValues *values) { gValues = values; }

// The cached base depends on the block size, so new values go in and the old base is dropped
// before the handshake can ask for strings.
QSBool PlugInKitEnter(const PlugInKitValues *values, QSUns32 hostVersion, QSUns32 *version,
                      QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData) {
  PlugInKitSetValues(values);
  PlugInKitForgetLanguage();
  return PlugInKitMain(hostVersion, version, handshakeProc, appData);
}

extern "C" QSBool QSPLUGINCALL PlugInKitMain(QSUns32 hostVersion, QSUns32 *version, QSExtHandshakeProc *handshakeProc,
                                             QSPlugInAppData *appData) {
  return QSPlugInAnswerMain(hostVersion, version, handshakeProc, appData, PlugInHandshake, gPlugInMainWindow,
                            gPlugInModule);
}

extern "C" QSBool QSCALL PlugInHandshake(QSUns32 version, QSExtHandshakeRec *record) {
  return QSPlugInBindHost(version, record, gPlugInSelf, kHostTables, gValues ? gValues->secondStage : nullptr);
}

// Compares the first string of each block with the code. With blocks of 500, ids 0, 500 and 1000
// are tried in turn, and a match on the third returns 1000. The first id that fails to load ends
// the search with 0, so blocks must follow each other without a gap.
QSUns16 PlugInLanguageBaseFor(const char *code, QSInt32 blockSize,
                              bool (*loadString)(void *module, QSInt32 id, char *buffer, QSInt32 size), void *module) {
  if (!code || !loadString || blockSize <= 0) return 0;
  for (QSInt32 k = 0; k * blockSize < kNotComputed; ++k) {
    char text[4] = "";
    if (!loadString(module, k * blockSize, text, sizeof text)) return 0;
    if (std::strcmp(text, code) == 0) return static_cast<QSUns16>(k * blockSize);
  }
  return 0;
}

QSUns16 PlugInGetLanguageBase() {
  // The answer is kept until PlugInKitForgetLanguage, even a 0 found before the view table was
  // there.
  if (gLanguageBase < kNotComputed) return gLanguageBase;
  char code[4] = "";
  if (gPlugInView) reinterpret_cast<void (*)(char *, QSInt32)>(gPlugInView[QVAppGetLanguageSEL])(code, sizeof code);
  // Ends the text even if the viewer filled all four bytes.
  code[sizeof code - 1] = 0;
  gLanguageBase = PlugInLanguageBaseFor(code, BlockSize(), PlugInKitCurrentSystem().loadString, gPlugInModule);
  return gLanguageBase;
}

void PlugInKitForgetLanguage() { gLanguageBase = kNotComputed; }

// Gives back the caller's buffer, holding an empty string when nothing loads.
char *PlugInLoadString(QSInt32 id, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return buffer;
  buffer[0] = 0;
  const PlugInKitSystem &sys = PlugInKitCurrentSystem();
  // With base 1000, id 12 asks for 1012 first and then 12; a negative id is taken as it is,
  // outside the blocks.
  QSInt32 wanted = id < 0 ? id : PlugInGetLanguageBase() + id;
  if (sys.loadString && sys.loadString(gPlugInModule, wanted, buffer, size)) return buffer;
  // A string the block lacks: the English one of the same number.
  if (wanted != id && sys.loadString && sys.loadString(gPlugInModule, id, buffer, size)) return buffer;
  buffer[0] = 0;
  return buffer;
}

// Dialogs move by 1000 for each language block, whatever the string block size: base 1000 with
// blocks of 500 is block 2, so 1009 becomes 3009. If the module lacks that dialog, or the id is
// below 1000, the id comes back unchanged.
QSUns16 PlugInLocalDialogId(QSInt32 id) {
  if (id >= 1000) {
    QSUns16 candidate = static_cast<QSUns16>((PlugInGetLanguageBase() / BlockSize()) * 1000 + id);
    const PlugInKitSystem &sys = PlugInKitCurrentSystem();
    if (sys.hasDialog && sys.hasDialog(gPlugInModule, candidate)) return candidate;
  }
  return static_cast<QSUns16>(id);
}
