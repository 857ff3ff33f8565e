// Start-up and shut-down of the font system: the font-server manager, the
// default font every failed match falls back to, the work buffers, and the
// report of impossible states.
#include "pd_fontsys.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fontsys_priv.h"
#include "qs_mem.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Brings a font server up and down and keeps the state that depends on it. Start-up initializes
// the manager, picks a default font and allocates work buffers; shutdown undefines the fonts while
// the manager still runs, then stops it and frees the buffers. Reinitializing repeats the font
// steps but leaves the buffers alone. The default font and the buffers are file-level state that
// other code reaches through the getters and the two grow functions. Impossible states are
// formatted into text and passed to a replaceable alert procedure.
struct DefaultFont {
  FSFontID base = FSNoFont;
  FSFontID id = FSNoFont;  // the copy " ", or the base when no copy was made
  char baseName[FSFontNameMax + 1] = {};
};
DefaultFont gDefault;
PDFontSysWorkBuffers gBuffers = {};
// 2 answers yes for any device context and 0 answers no; 1 leaves the answer to the device.
QSInt16 gT1ToTT = 1;

const PDFontNamePair kNamePairs[] = {
    {"Times-Roman", "TimesNewRoman"},
    {"Times-Bold", "TimesNewRoman,Bold"},
    {"Times-Italic", "TimesNewRoman,Italic"},
    {"Times-BoldItalic", "TimesNewRoman,BoldItalic"},
    {"Helvetica", "Arial"},
    {"Helvetica-Bold", "Arial,Bold"},
    {"Helvetica-Oblique", "Arial,Italic"},
    {"Helvetica-BoldOblique", "Arial,BoldItalic"},
    {"Courier", "CourierNew"},
    {"Courier-Bold", "CourierNew,Bold"},
    {"Courier-Oblique", "CourierNew,Italic"},
    {"Courier-BoldOblique", "CourierNew,BoldItalic"},
    {nullptr, nullptr},
};

QSInt16 WantsT1ToTT(void *deviceContext) { return PDFontSysWantsT1ToTT(deviceContext); }

const PDFontPlatProcs kPlatProcs = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    WantsT1ToTT, 0x95,    2,       nullptr, nullptr, kNamePairs};
PDFontPlatProcs gPlatProcs = kPlatProcs;

constexpr const char *kBaseNames[] = {"Helvetica", "Arial", "OrvaneSansMM", "OrvaneSerifMM"};
constexpr const char kDefaultName[] = " ";

// Takes the first name in kBaseNames that the server finds, so the order of that list is the order
// of preference. If none is found, both IDs stay FSNoFont and the base name stays empty.
void MakeDefaultFont() {
  gDefault = DefaultFont{};
  for (const char *name : kBaseNames) {
    const FSFontID id = FSfindfont(name, nullptr);
    if (id == FSNoFont) continue;
    gDefault.base = id;
    // The reset above zeroed the array, which has one byte more than the limit, so even a name cut
    // at FSFontNameMax stays terminated.
    std::strncpy(gDefault.baseName, name, FSFontNameMax);
    break;
  }
  if (gDefault.base == FSNoFont) return;
  FSFontID copy = FSCopyWithNewEncoding(gDefault.base, 0, nullptr, nullptr);
  if (copy != FSNoFont) {
    const FSFontID defined = FSdefinefont(kDefaultName, copy);
    // A refused name leaves the temporary copy with us.
    if (defined == FSNoFont) FSDestroyFontDefID(copy);
    // A refused name now looks like a failed copy, so both cases fall through to using the base
    // itself as the default.
    copy = defined;
  }
  if (copy != FSNoFont) {
    PDFontServerClientAcquire(gDefault.base, PDFontClientWhole | PDFontClientKnown, FSNoFont, nullptr, nullptr);
    gDefault.id = copy;
    PDFontServerClientAcquire(copy, PDFontClientWhole | PDFontClientDefault | PDFontClientKnown, FSNoFont, nullptr,
                              nullptr);
  } else {
    gDefault.id = gDefault.base;
    PDFontServerClientAcquire(gDefault.base, PDFontClientWhole | PDFontClientKnown, FSNoFont, nullptr, nullptr);
  }
}

// Releases the client data of every font-server font whole and undefines
// it. The fonts are listed first: undefining changes the table the
// enumeration walks.
void UndefineAllFonts() {
  std::vector<std::pair<FSFontID, std::string>> fonts;
  // The lambda captures nothing, so that it converts to a plain callback; the list travels through
  // the void pointer. Names are copied into strings because they are needed after the enumeration
  // ends.
  FSfontforall(
      "*", 0,
      [](FSFontEnumEntry *e, void *list) -> QSInt32 {
        static_cast<std::vector<std::pair<FSFontID, std::string>> *>(list)->emplace_back(e->id, e->name);
        return 1;
      },
      &fonts);
  for (const auto &[id, name] : fonts) {
    if (PDFontServerClient *c = PDFontServerClientOf(id)) {
      // Detach the record first, so the font never points at client data that has been released.
      FSSetClientData(id, nullptr);
      PDFontServerClientRelease(c, 1);
    }
    FSundefinefont(name.c_str());
  }
  gDefault = DefaultFont{};
}

// Expects no buffers to be held, since the reset drops the pointers without freeing them. It stops
// at the first failure, leaving the later pointers null.
void AllocateBuffers() {
  gBuffers = PDFontSysWorkBuffers{};
  if (!PDFontSysGrowPairs(100) || !PDFontSysGrowText(200)) return;
  gBuffers.codes = static_cast<unsigned char *>(QSMemAlloc(PDFontSysCodeBufferSize));
  if (!gBuffers.codes) return;
  gBuffers.composite = static_cast<unsigned char *>(QSMemAlloc(PDFontSysCompositeBufferSize));
}

void FreeBuffers() {
  QSMemFree(gBuffers.pairs);
  QSMemFree(gBuffers.text);
  QSMemFree(gBuffers.codes);
  QSMemFree(gBuffers.composite);
  // Zeroing the capacities along with the pointers makes the next grow call allocate instead of
  // trusting a freed block.
  gBuffers = PDFontSysWorkBuffers{};
}

QSInt32 DefaultAlert(const char *text, const char *caption) {
#ifdef _WIN32
  return MessageBoxA(nullptr, text, caption, MB_TASKMODAL);
#else
  std::fprintf(stderr, "%s: %s\n", caption, text);
  // Equals IDOK, the answer MessageBoxA gives when its single OK button is pressed.
  return 1;
#endif
}
PDFontSysAlertProc gAlert = DefaultAlert;

}  // namespace

extern "C" void PDFontSysInitialize(void) {
  if (!FSMgrInitialize()) return;
  MakeDefaultFont();
  AllocateBuffers();
}

extern "C" void PDFontSysShutdown(void) {
  UndefineAllFonts();
  FSMgrShutdown();
  FreeBuffers();
}

// Default font IDs fetched before this call are stale afterwards and must be read again.
extern "C" void PDFontSysReinitialize(void) {
  UndefineAllFonts();
  FSMgrReinitialize();
  MakeDefaultFont();
}

extern "C" const PDFontPlatProcs *PDFontSysGetPlatProcs(void) { return &gPlatProcs; }

// With the setting at 1, a raster display gives 0, any other device gives 1, and a null context
// gives 0.
extern "C" QSInt16 PDFontSysWantsT1ToTT(void *deviceContext) {
  if (gT1ToTT == 2) return 1;
  if (gT1ToTT == 0 || !deviceContext) return 0;
  return PDFontSysIsRasterDisplay(deviceContext) ? 0 : 1;
}

extern "C" FSFontID PDFontSysGetDefaultFontID(void) { return gDefault.id; }
extern "C" FSFontID PDFontSysGetDefaultBaseFontID(void) { return gDefault.base; }
extern "C" const char *PDFontSysGetDefaultBaseName(void) { return gDefault.baseName; }

extern "C" PDFontSysWorkBuffers *PDFontSysGetWorkBuffers(void) { return &gBuffers; }

// Counts pairs, not bytes. With a capacity of 100, asking for 80 succeeds at once and asking for
// 150 reallocates to exactly 150. Growth may move the block, so reread the pointer from the work
// buffers afterwards. On failure the stored pointer and capacity are unchanged.
extern "C" QSBool PDFontSysGrowPairs(QSInt32 count) {
  if (count <= gBuffers.pairCapacity) return 1;
  // Keeps the byte size computed below within 31 bits.
  if (count < 0 || (QSUns32)count > 0x7FFFFFFFu / sizeof gBuffers.pairs[0]) return 0;
  void *p = QSMemRealloc(gBuffers.pairs, (QSUns32)(count * sizeof gBuffers.pairs[0]));
  if (!p) return 0;
  gBuffers.pairs = static_cast<QSFixed(*)[2]>(p);
  gBuffers.pairCapacity = count;
  return 1;
}

extern "C" QSBool PDFontSysGrowText(QSInt32 count) {
  if (count <= gBuffers.textCapacity) return 1;
  if (count < 0) return 0;
  void *p = QSMemRealloc(gBuffers.text, (QSUns32)count);
  if (!p) return 0;
  gBuffers.text = static_cast<char *>(p);
  gBuffers.textCapacity = count;
  return 1;
}

// Null restores the built-in alert, so gAlert can always be called; the returned procedure lets a
// caller put the previous one back.
extern "C" PDFontSysAlertProc PDFontSysSetAlertProc(PDFontSysAlertProc proc) {
  PDFontSysAlertProc old = gAlert;
  gAlert = proc ? proc : DefaultAlert;
  return old;
}

extern "C" QSInt32 PDFontSysFormatCantHappen(QSInt32 errorID, const char *message, const char *file, QSInt32 line,
                                             char *out, QSInt32 size) {
  if (!out || size <= 0) return 0;
  if (!file) file = "";
  const int n = message ? std::snprintf(out, (size_t)size, "CantHappenMsg Abort with ErrID 0x%x\n>>%.100s\n>>in %.200s at line %d",
                                        (unsigned)errorID, message, file, (int)line)
                        : std::snprintf(out, (size_t)size, "CantHappen Abort\n>>in %.200s at line %d", file, (int)line);
  if (n < 0) {
    out[0] = 0;
    return 0;
  }
  // snprintf reports the length the full text needed, so a cut text is clamped: with size 16 and n
  // 60 the result is 15, the characters actually stored.
  return n < size ? n : size - 1;
}

// Returns the alert's answer to the caller rather than ending the program. The text lives on this
// stack frame, so an alert procedure must copy it if it needs it later.
extern "C" QSInt32 PDFontSysReportCantHappen(QSInt32 errorID, const char *message, const char *file, QSInt32 line) {
  char text[PDFontSysCantHappenTextSize];
  PDFontSysFormatCantHappen(errorID, message, file, line, text, sizeof text);
  return gAlert(text, "QVD.DLL");
}
