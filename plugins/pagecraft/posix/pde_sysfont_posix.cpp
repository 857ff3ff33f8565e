// The system font list's platform side in native builds: a scripted stand-in
// of the fonts and of the font manager's module.
#include <cstring>

#include "pagecraft.h"
#include "pde_sysfont.h"
#include "pde_sysfont_qfm.h"

namespace {

// Answers the font list's platform calls from tables that a script installs. The tables are kept
// by pointer, not copied, so the caller's arrays must stay alive while they are in use.
// Enumeration hands out addresses inside the face table, and measuring maps a face back to its
// entry. In the font manager half, selecting a font sets shared state that the info call then
// reads, until the earlier object is selected back.
const PDESysScriptFace *gFaces = nullptr;
QSInt32 gCount = 0;
bool gFailWindow = false;
bool gWindow = false;

const PDESysScriptFace *Find(const PDELogFontA *face) {
  for (QSInt32 i = 0; i < gCount; ++i)
    if (&gFaces[i].face == face) return &gFaces[i];
  return nullptr;
}

}  // namespace

void PDESysPlatScript(const PDESysScriptFace *faces, QSInt32 count) {
  gFaces = faces;
  // A null table forces the count to zero, so no loop here indexes it.
  gCount = faces ? count : 0;
}

void PDESysPlatFailWindow(QSBool fail) { gFailWindow = fail != 0; }

QSBool PDESysPlatSendFontChange(void) {
  if (!gWindow) return 0;
  PDESysFontListRebuild();
  return 1;
}

// Faces are handed over as the script holds them, so the measuring calls
// find their script entry by address; the list keeps copies, matched here
// by face name and style.
QSBool PDESysPlatEnumFaces(PDESysFaceProc proc, void *clientData) {
  if (!gPCMainWindow) return 0;
  for (QSInt32 i = 0; i < gCount;) {
    QSInt32 end = i, trueType = 0;
    // A run is adjacent entries with equal family, counted to its end before the first callback so
    // that each face gets the run's full TrueType total. Families A, A, B give runs of two and
    // one; an A after B would start a new run.
    while (end < gCount && gFaces[end].family == gFaces[i].family) {
      if (gFaces[end].fontType == kPDETrueTypeFontType) ++trueType;
      ++end;
    }
    for (; i < end; ++i)
      if (!proc(&gFaces[i].face, gFaces[i].fontType, trueType, clientData)) {
        // A zero from the callback ends this family only. Without the jump to the run's end, the
        // outer loop would offer the refused face again.
        i = end;
        break;
      }
  }
  return 1;
}

static const PDESysScriptFace *Match(const PDELogFontA *face) {
  if (const PDESysScriptFace *f = Find(face)) return f;
  for (QSInt32 i = 0; i < gCount; ++i) {
    const PDELogFontA &s = gFaces[i].face;
    bool same = s.weight == face->weight && s.italic == face->italic;
    for (int c = 0; same && c < 32; ++c) {
      // Comparing before testing for the terminator makes a prefix fail: "Ari" against "Arial"
      // differs at index 3. Bytes after a shared terminator are ignored.
      if (s.faceName[c] != face->faceName[c]) same = false;
      if (!s.faceName[c]) break;
    }
    if (same) return &gFaces[i];
  }
  return nullptr;
}

QSBool PDESysPlatMeasure(const PDELogFontA *face, PDESysTextMetrics *metrics) {
  const PDESysScriptFace *f = Match(face);
  if (!gPCMainWindow || !f || !f->measurable) return 0;
  *metrics = f->metrics;
  return 1;
}

QSBool PDESysPlatCharWidths(const PDELogFontA *face, QSInt32 widths[256], QSInt32 *em) {
  const PDESysScriptFace *f = Match(face);
  // Widths depend on a positive em, not on the measurable flag, so a face can have one without the
  // other.
  if (!gPCMainWindow || !f || f->em <= 0) return 0;
  for (int i = 0; i < 256; ++i) widths[i] = f->widths[i];
  *em = f->em;
  return 1;
}

QSBool PDESysPlatWindowCreate(void) {
  if (gFailWindow) return 0;
  gWindow = true;
  return 1;
}

void PDESysPlatWindowDestroy(void) { gWindow = false; }

// The flag's own address serves as a non-null window handle.
void *PDESysPlatWindow(void) { return gWindow ? &gWindow : nullptr; }

// The font manager's stand-in: one module, found under its scripted name,
// whose fonts are selected by face name, weight and italic.
namespace {

const char *gQFMName = nullptr;
bool gQFMRunning = false;
const PDESysScriptQFMFont *gQFMFonts = nullptr;
QSInt32 gQFMCount = 0;
// Only the address matters: it is both the module handle and the "previous object" that a
// selection returns.
int gQFMModule = 0;
bool gQFMLoaded = false;
int gDC = 0;
const PDESysScriptQFMFont *gSelected = nullptr;

bool SameFace(const PDELogFontA &a, const PDELogFontA &b) {
  return a.weight == b.weight && a.italic == b.italic && std::strncmp(a.faceName, b.faceName, sizeof a.faceName) == 0;
}

QSInt32 QSCALL StandInIsUp() { return gQFMRunning ? 1 : 0; }

QSInt32 QSCALL StandInEnumFonts(QSInt32, PDEQFMFontProc proc, void *clientData) {
  if (!gQFMRunning) return -1;
  for (QSInt32 i = 0; i < gQFMCount; ++i)
    if (!proc(&gQFMFonts[i].face, gQFMFonts[i].name, gQFMFonts[i].typeWord, clientData)) break;
  return 0;
}

QSInt32 QSCALL StandInSelectObject(void *dc, void *font, QSInt32, void **previous) {
  if (dc != &gDC || !font || !previous) return -1;
  for (QSInt32 i = 0; i < gQFMCount; ++i)
    if (SameFace(gQFMFonts[i].face, *static_cast<const PDELogFontA *>(font))) {
      // The selection is recorded whatever the scripted answer is. With no match, the earlier
      // selection stays.
      gSelected = &gQFMFonts[i];
      *previous = &gQFMModule;
      return gQFMFonts[i].selectAnswer;
    }
  return 0;
}

QSInt32 QSCALL StandInGetFontInfo(QSInt32, void *dc, QSInt32 kind, void *, void *buffer, QSUns16 *size) {
  if (dc != &gDC || !gSelected || !size) return -1;
  const unsigned char *record = kind == kPDEQFMInfoMetrics ? gSelected->metrics : gSelected->widths;
  const QSUns16 recordSize = kind == kPDEQFMInfoMetrics ? gSelected->metricsSize : gSelected->widthsSize;
  if (!record) return -1;
  // The size is capacity on entry and full record length on return. With a 100-byte record and a
  // size of 40, 40 bytes are copied and 100 is reported; a null buffer just asks for the length.
  if (buffer) std::memcpy(buffer, record, *size < recordSize ? *size : recordSize);
  *size = recordSize;
  return 0;
}

}  // namespace

void PDESysPlatScriptQFM(const char *moduleName, QSBool running, const PDESysScriptQFMFont *fonts, QSInt32 count) {
  gQFMName = moduleName;
  gQFMRunning = running != 0;
  gQFMFonts = fonts;
  gQFMCount = fonts ? count : 0;
}

QSBool PDESysPlatQFMLoaded(void) { return gQFMLoaded ? 1 : 0; }

void *PDESysPlatQFMLoad(const char *name) {
  // Loading depends on the name alone, so a module can load while its manager is not running.
  if (!gQFMName || std::strcmp(name, gQFMName) != 0) return nullptr;
  gQFMLoaded = true;
  return &gQFMModule;
}

void *PDESysPlatQFMResolve(void *module, const char *entry) {
  if (module != &gQFMModule) return nullptr;
  if (std::strcmp(entry, "QFMIsUp") == 0) return reinterpret_cast<void *>(&StandInIsUp);
  if (std::strcmp(entry, "QFMEnumFonts") == 0) return reinterpret_cast<void *>(&StandInEnumFonts);
  if (std::strcmp(entry, "QFMSelectObject") == 0) return reinterpret_cast<void *>(&StandInSelectObject);
  if (std::strcmp(entry, "QFMGetFontInfo") == 0) return reinterpret_cast<void *>(&StandInGetFontInfo);
  return nullptr;
}

void PDESysPlatQFMUnload(void *module) {
  if (module == &gQFMModule) gQFMLoaded = false;
}

QSBool PDESysPlatContextOpen(const PDELogFontA *face, PDESysFontContext *context) {
  if (!gPCMainWindow) return 0;
  context->face = *face;
  context->dc = &gDC;
  // The font points into the context itself, so a copied context would still refer to the
  // original's face.
  context->font = &context->face;
  return 1;
}

void PDESysPlatContextSelect(PDESysFontContext *, void *object) {
  // Putting back the object that the selection returned clears the selected font; closing the
  // context does not.
  if (object == &gQFMModule) gSelected = nullptr;
}

void PDESysPlatContextClose(PDESysFontContext *context) {
  context->dc = nullptr;
  context->font = nullptr;
}
