// The system font list's platform side on Windows: GDI's TrueType faces,
// their metrics and widths, the hidden window that hears WM_FONTCHANGE, and
// the font manager's module, loaded by full path from the program's folder.
#include <windows.h>

#include <cstring>
#include <string>

#include "pagecraft.h"
#include "pde_sysfont.h"

// Faces cross between the two types by cast in Face and by memcpy elsewhere, so a difference in
// size has to stop the build.
static_assert(sizeof(PDELogFontA) == sizeof(LOGFONTA), "PDELogFontA has the layout of LOGFONTA");

namespace {

const char kClassName[] = "QuilPageCraftWindow";
HWND gWindow = nullptr;

// Every device context here comes from this window, not from gWindow, and ReleaseDC has to be
// given the same one.
HWND MainWindow() { return static_cast<HWND>(gPCMainWindow); }

// A device context of the main window; none when there is no main window.
HDC MainDC() { return MainWindow() ? GetDC(MainWindow()) : nullptr; }

// Lives on the stack of PDESysPlatEnumFaces and reaches Family through the LPARAM, which works
// because GDI finishes the enumeration before the call returns.
struct FamilyWalk {
  PDESysFaceProc proc;
  void *clientData;
};

struct FaceWalk {
  PDESysFaceProc proc;
  void *clientData;
  // TrueType faces in the family, complete before proc first sees it.
  QSInt32 count;
};

int CALLBACK CountFace(const LOGFONTA *, const TEXTMETRICA *, DWORD type, LPARAM data) {
  if (type & TRUETYPE_FONTTYPE) ++*reinterpret_cast<QSInt32 *>(data);
  return 1;
}

int CALLBACK Face(const LOGFONTA *lf, const TEXTMETRICA *, DWORD type, LPARAM data) {
  FaceWalk *w = reinterpret_cast<FaceWalk *>(data);
  // A face that is not TrueType keeps GDI's own type bits.
  const QSUns32 fontType = (type & TRUETYPE_FONTTYPE) ? (QSUns32)kPDETrueTypeFontType : (QSUns32)type;
  // A false answer from proc ends this family only, as Family returns 1 regardless and the walk
  // moves to the next one.
  return w->proc(reinterpret_cast<const PDELogFontA *>(lf), fontType, w->count, w->clientData) ? 1 : 0;
}

// Walks the family twice, because proc is told the TrueType count with each face: a family of four
// such faces calls proc four times, with 4 each time. Returning 0 for want of a context stops the
// outer walk.
int CALLBACK Family(const LOGFONTA *lf, const TEXTMETRICA *, DWORD, LPARAM data) {
  FamilyWalk *walk = reinterpret_cast<FamilyWalk *>(data);
  HDC dc = MainDC();
  if (!dc) return 0;
  FaceWalk faces = {walk->proc, walk->clientData, 0};
  EnumFontFamiliesA(dc, lf->lfFaceName, CountFace, reinterpret_cast<LPARAM>(&faces.count));
  EnumFontFamiliesA(dc, lf->lfFaceName, Face, reinterpret_cast<LPARAM>(&faces));
  ReleaseDC(MainWindow(), dc);
  return 1;
}

// The face at an em of 1000 selected into a context of the main window.
struct Selected {
  HDC dc = nullptr;
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
  explicit Selected(const PDELogFontA *face) {
    LOGFONTA lf;
    std::memcpy(&lf, face, sizeof lf);
    // Width 0 lets GDI keep the font's own proportions. A negative height asks for the em rather
    // than the cell height, so a measured width of 500 is half an em.
    lf.lfWidth = 0;
    lf.lfHeight = -1000;
    font = CreateFontIndirectA(&lf);
    dc = MainDC();
    if (font && dc) old = SelectObject(dc, font);
  }
  // The old font goes back first, since GDI cannot properly delete a font still selected into a
  // context. Null members mark steps that never succeeded, so a partly built object is released
  // correctly too.
  ~Selected() {
    if (dc && old) SelectObject(dc, old);
    if (dc) ReleaseDC(MainWindow(), dc);
    if (font) DeleteObject(font);
  }
  bool Ok() const { return dc && font && old; }
};

// WM_FONTCHANGE rebuilds the list and still goes on to the default handling.
LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_FONTCHANGE) PDESysFontListRebuild();
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

QSBool PDESysPlatEnumFaces(PDESysFaceProc proc, void *clientData) {
  HDC dc = MainDC();
  if (!dc) return 0;
  const int oldMode = SetMapMode(dc, MM_TEXT);
  FamilyWalk walk = {proc, clientData};
  // A null family name makes GDI report one font per family, and Family then expands each into its
  // faces.
  EnumFontFamiliesA(dc, nullptr, Family, reinterpret_cast<LPARAM>(&walk));
  if (oldMode) SetMapMode(dc, oldMode);
  ReleaseDC(MainWindow(), dc);
  return 1;
}

// Answers 0 only when the face cannot be selected or its basic metrics read. The outline field
// tells the rest: 0 for no outline metrics, 1 when outlineRight is filled, -1 when memory ran out.
// outlineRight is not written in the other two cases.
QSBool PDESysPlatMeasure(const PDELogFontA *face, PDESysTextMetrics *m) {
  Selected s(face);
  if (!s.Ok()) return 0;
  TEXTMETRICA tm;
  if (!GetTextMetricsA(s.dc, &tm)) return 0;
  m->height = tm.tmHeight;
  m->internalLeading = tm.tmInternalLeading;
  m->ascent = tm.tmAscent;
  m->descent = tm.tmDescent;
  m->externalLeading = tm.tmExternalLeading;
  m->aveCharWidth = tm.tmAveCharWidth;
  m->maxCharWidth = tm.tmMaxCharWidth;
  m->weight = tm.tmWeight;
  m->outline = 0;
  // The first call asks only for the size, which exceeds the structure because the name strings
  // follow it. It is 0 for a font without outline metrics.
  const UINT size = GetOutlineTextMetricsA(s.dc, 0, nullptr);
  if (size >= sizeof(OUTLINETEXTMETRICA)) {
    void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (!block) {
      m->outline = -1;
    } else {
      OUTLINETEXTMETRICA *otm = static_cast<OUTLINETEXTMETRICA *>(block);
      if (GetOutlineTextMetricsA(s.dc, size, otm)) {
        m->outline = 1;
        m->outlineRight = otm->otmrcFontBox.right;
      }
      HeapFree(GetProcessHeap(), 0, block);
    }
  }
  return 1;
}

// Widths go through a local INT array, so a failure leaves both outputs untouched. The em is the
// cell height less the internal leading, for example 1150 - 150 = 1000.
QSBool PDESysPlatCharWidths(const PDELogFontA *face, QSInt32 widths[256], QSInt32 *em) {
  Selected s(face);
  if (!s.Ok()) return 0;
  TEXTMETRICA tm;
  INT w[256];
  if (!GetTextMetricsA(s.dc, &tm) || !GetCharWidthA(s.dc, 0, 255, w)) return 0;
  for (int i = 0; i < 256; ++i) widths[i] = w[i];
  *em = tm.tmHeight - tm.tmInternalLeading;
  return 1;
}

QSBool PDESysPlatWindowCreate(void) {
  HINSTANCE instance = static_cast<HINSTANCE>(gPCModule);
  if (!instance) instance = GetModuleHandleA(nullptr);
  WNDCLASSA existing;
  // PDESysPlatWindowDestroy leaves the class registered, so a later create finds it here;
  // registering the same name again would fail.
  if (!GetClassInfoA(instance, kClassName, &existing) && !GetClassInfoA(nullptr, kClassName, &existing)) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) return 0;
  }
  // With no parent this is a top-level window, which broadcasts such as WM_FONTCHANGE reach; a
  // message-only window would not get them.
  gWindow = CreateWindowExA(0, kClassName, "", 0, 5, 5, 5, 5, nullptr, nullptr, instance, nullptr);
  if (!gWindow) return 0;
  ShowWindow(gWindow, SW_HIDE);
  return 1;
}

// DestroyWindow works only on the thread that created the window, so call this from there.
// Clearing gWindow makes a second call do nothing.
void PDESysPlatWindowDestroy(void) {
  if (gWindow) DestroyWindow(gWindow);
  gWindow = nullptr;
}

// The hidden window (tests).
void *PDESysPlatWindow(void) { return gWindow; }

// Swaps the program's file name for name plus ".DLL": with the program at C:\App\Main.exe, the
// name Fonts gives C:\App\Fonts.DLL. Null when any step fails.
void *PDESysPlatQFMLoad(const char *name) {
  char path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result that fills the buffer means the path was cut short.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string file(path, n);
  const size_t slash = file.find_last_of("\\/");
  if (slash == std::string::npos) return nullptr;
  file.resize(slash + 1);
  file += name;
  file += ".DLL";
  if (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  // This flag makes the module's own dependencies be looked for in its folder first, and it needs
  // the full path built above.
  return reinterpret_cast<void *>(LoadLibraryExA(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

void *PDESysPlatQFMResolve(void *module, const char *entry) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), entry));
}

void PDESysPlatQFMUnload(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

// On success the context owns the font and the device context until PDESysPlatContextClose; on
// failure it is left unwritten and nothing stays held. The font keeps the face's own height and is
// not yet selected.
QSBool PDESysPlatContextOpen(const PDELogFontA *face, PDESysFontContext *context) {
  LOGFONTA lf;
  std::memcpy(&lf, face, sizeof lf);
  HFONT font = CreateFontIndirectA(&lf);
  if (!font) return 0;
  HDC dc = MainDC();
  if (!dc) {
    DeleteObject(font);
    return 0;
  }
  context->dc = dc;
  context->font = font;
  context->face = *face;
  return 1;
}

void PDESysPlatContextSelect(PDESysFontContext *context, void *object) {
  if (context->dc && object) SelectObject(static_cast<HDC>(context->dc), static_cast<HGDIOBJ>(object));
}

// Clearing both handles makes a second close harmless, while the face stays. gPCMainWindow must be
// the same as at opening, since the release names that window.
void PDESysPlatContextClose(PDESysFontContext *context) {
  if (context->dc) ReleaseDC(MainWindow(), static_cast<HDC>(context->dc));
  if (context->font) DeleteObject(static_cast<HGDIOBJ>(context->font));
  context->dc = nullptr;
  context->font = nullptr;
}
