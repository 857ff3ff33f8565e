// The system font list's platform side in native builds: a scripted stand-in.
#include "pagecraft.h"
#include "pde_sysfont.h"

namespace {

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
    while (end < gCount && gFaces[end].family == gFaces[i].family) {
      if (gFaces[end].fontType == kPDETrueTypeFontType) ++trueType;
      ++end;
    }
    for (; i < end; ++i)
      if (!proc(&gFaces[i].face, gFaces[i].fontType, trueType, clientData)) {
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

void *PDESysPlatWindow(void) { return gWindow ? &gWindow : nullptr; }
