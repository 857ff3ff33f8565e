// The text attributes palette: its window, tab strip and panels, the colour
// menus and the reading and applying of each control's value.
#include "gl_palette.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gl_controls.h"
#include "gl_palette_ops.h"
#include "gl_strings.h"
#include "gl_ui.h"
#include "gl_win.h"

namespace {

// Dialog, menu and control numbers are separate sets, so 1000 and 1001 can each appear more than
// once below. They must agree with the resources.
constexpr int kDialog = 1001;
constexpr int kStrokeMenu = 1000, kFillMenu = 1001;
constexpr int kFontMenu = 1000;
constexpr int kStroke = 1002, kFill = 1003;
constexpr int kRightIndent = 1004, kLeftIndent = 1005, kSize = 1006, kShift = 1007, kScale = 1008, kCharSpacing = 1009,
              kWordSpacing = 1010;
constexpr int kStrokeMenuButton = 1050, kFillMenuButton = 1055;
constexpr int kAlignLeft = 1200, kAlignCentre = 1210, kAlignRight = 1220, kAlignJustified = 1230;
constexpr int kOk = 2002;
// The menu entries between None and Other are None + 1 to None + 8, in the order of kColours: 3003
// and 3103 are both red.
constexpr int kFillNone = 3000, kFillOther = 3020, kStrokeNone = 3100, kStrokeOther = 3120;
constexpr int kWaitCursor = 1112;
constexpr QSInt16 kAlertStop = 1;
// Sizes are 16.16 fixed point, so the limit of 1296 is shifted by 16 bits.
constexpr QSFixed kMaxSize = 1296 << 16;
// The old control-colour message.
constexpr UINT kCtlColour = 25;
// The notification code an edit field sends when it loses the focus (EN_KILLFOCUS); it is what
// makes a typed value take effect.
constexpr UINT kEditLostFocus = 0x200;
constexpr DWORD kToolWindow = 0x80;

// Control ids that SwitchPanel shows and hides together. No id is in two lists, so hiding one
// panel cannot hide a control of another. A new control needs its id in one of them.
const int kFontPanel[] = {1000, 1100, 1006, 1040, 1003, 1002, 1108, 1107, 1050, 1055};
const int kLinePanel[] = {1200, 1210, 1220, 1230, 1101, 1102, 1005, 1004, 1045, 1046};
const int kCharacterPanel[] = {1103, 1010, 1044, 1104, 1009, 1043, 1105, 1007, 1042, 1106, 1008, 1041};
// The text fields that EnableControls empties when nothing usable is selected.
const int kFields[] = {kSize, kLeftIndent, kRightIndent, kShift, kScale, kCharSpacing, kWordSpacing};
const int kEnabled[] = {
    kSize,   kLeftIndent, kRightIndent,      kShift,          kScale,     kCharSpacing, kWordSpacing, kFontMenu,
    kStroke, kFill,       kStrokeMenuButton, kFillMenuButton, kAlignLeft, kAlignCentre, kAlignRight,  kAlignJustified};
const int kAlignments[] = {kAlignLeft, kAlignCentre, kAlignRight, kAlignJustified};

// Black, white, red, green, blue, cyan, magenta, yellow.
const COLORREF kColours[8] = {RGB(0, 0, 0),   RGB(255, 255, 255), RGB(255, 0, 0),   RGB(0, 255, 0),
                              RGB(0, 0, 255), RGB(0, 255, 255),   RGB(255, 0, 255), RGB(255, 255, 0)};

// Tabs in drawing order of their places: Font, Character, Line.
const int kTabPanels[3] = {kPanelFont, kPanelCharacter, kPanelLine};
// Runs parallel to kTabPanels: entry i here is the title of panel i there, so reorder both
// together.
const int kTabStrings[3] = {kGLStrFont, kGLStrCharacter, kGLStrLine};

// The state of the single palette. OpenPalette fills it, ClosePalette releases what it owns, and
// the procedures and notifications in between all work on it.
struct Palette {
  HWND window = nullptr;
  // The viewer's wrapper around the window, given back when the window gets WM_DESTROY.
  void *viewerWindow = nullptr;
  // The dialog's procedure before BandProc replaced it; null when it was not replaced.
  WNDPROC oldProc = nullptr;
  HBRUSH face = nullptr;
  // The normal font is a stock object and is not deleted; the bold one is created from it and is
  // owned here.
  HFONT normal = nullptr, bold = nullptr;
  // Full tab widths, margins and slant included, for a tab that is not current and for the current
  // one.
  int widthNormal[3] = {}, widthBold[3] = {};
  int h = 0;
  // Zero until a panel has been chosen, which makes the first SwitchPanel do its work.
  QSInt16 panel = 0;
  // Two guards. With updateOk 0 the controls are not refreshed from the document; with applyOk 0
  // their values are not written to it. They stop side effects of the palette's own changes, such
  // as a field losing the focus, from being taken as edits.
  QSInt16 updateOk = 1, applyOk = 1;
  // The wells point straight at these records, which also hold references to a colour space and a
  // pattern.
  PaletteColor fill{}, stroke{};
  // How many document fonts the font menu was filled with; UpdateFromSelection refills the menu
  // when the document's count differs.
  QSInt32 docFontCount = 0;
  void *callables[3] = {};
};
Palette gP;
// The text operations, borrowed from the caller of PaletteSetOps. Both the table and its entries
// may be null and are tested before use.
const PaletteOps *gOps = nullptr;

using AlertNoteProc = QSInt16(QSCALL *)(const char *text);
using WrapProc = void *(QSCALL *)(QSInt32, QSUns32, const void *, void *, void *);
using UnwrapProc = void(QSCALL *)(void *);
using FixedToTextProc = void(QSCALL *)(QSFixed, char *, QSInt32, QSInt32);
using TextToFixedProc = QSFixed(QSCALL *)(const char *);
using CallbackDestroyProc = void(QSCALL *)(void *);

void Note(const char *text) { GL_VIEW_AS(QVAlertNote, AlertNoteProc)(text); }

// The callers read 1 as the first button and 2 as the second, so swapping the texts changes what
// an answer means.
QSInt16 Ask(const char *text, const char *first, const char *second) {
  return GL_VIEW_AS(QVAlert, GLQVAlertProc)(kAlertStop, text, first, second, nullptr, 1);
}

QSFixed FieldValue(int id) {
  char text[64] = "";
  GetDlgItemTextA(gP.window, id, text, sizeof text);
  // An empty field counts as zero and is not passed to the converter.
  if (!text[0]) return 0;
  return GLSlot<TextToFixedProc>(gGLSupport, QSSupportCStringToFixedSel)(text);
}

void SetField(int id, QSFixed value) {
  char text[64] = "", shown[64] = "";
  GLSlot<FixedToTextProc>(gGLSupport, QSSupportFixedToCStringSel)(value, text, sizeof text, 3);
  // Text that already reads the same is left alone, which avoids a needless redraw of the field.
  GetDlgItemTextA(gP.window, id, shown, sizeof shown);
  if (std::strcmp(text, shown) != 0) SetDlgItemTextA(gP.window, id, text);
}

QSFixed Mul(QSFixed a, QSFixed b) { return GL_SUPPORT(FixedMul, QSFixedMultiply)(a, b); }
QSFixed Div(QSFixed a, QSFixed b) { return GL_SUPPORT(FixedDiv, QSFixedDivide)(a, b); }

// Differences and sums of page numbers from a file, kept in range.
QSFixed Clamp(long long v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF - 1 ? -0x7FFFFFFF - 1 : (QSFixed)v; }
// The cast widens the first operand before the subtraction, so the overflow happens in 64 bits and
// Clamp can catch it: 0x7FFFFFFF minus -1 gives 0x7FFFFFFF.
QSFixed Sub(QSFixed a, QSFixed b) { return Clamp((long long)a - b); }
QSFixed Add(QSFixed a, QSFixed b) { return Clamp((long long)a + b); }

QVDoc ActiveDoc() { return gGLView ? GL_VIEW(QVAppGetActiveDoc)() : nullptr; }

bool MayModify(QVDoc doc) {
  PDDoc pd = doc ? GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc) : nullptr;
  // No document, or one without a PDDoc, counts as not modifiable, so EnableControls leaves the
  // controls disabled for it.
  return pd && (GL_MODEL(PDDocGetPermissions)(pd) & 0x08);
}

// Answers none when there is no operations table. Callers that got another kind may therefore use
// gOps without testing it again.
QSInt32 SelectionOf(QVDoc doc) { return doc && gOps && gOps->Selection ? gOps->Selection(doc) : kPaletteSelNone; }

// Reads the control's own style bit. IsWindowVisible would also be false for a shown control whose
// parent is hidden.
bool Visible(HWND control) { return (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// ---------------------------------------------------------------- tabs

int TabIndex(int panel) {
  for (int i = 0; i < 3; ++i)
    if (kTabPanels[i] == panel) return i;
  return -1;
}

// The current tab's title is bold and wider, so the places of the tabs shift when the panel
// changes.
int TabWidth(int i) { return kTabPanels[i] == gP.panel ? gP.widthBold[i] : gP.widthNormal[i]; }

RECT TabRect(int i) {
  // Each tab starts where the one before ends. With widths 60, 90 and 55 and h 14: x1 = 60 - 7 =
  // 53, x2 = 53 + 90 - 7 = 136, and the tabs span 5 to 53, 53 to 136 and 136 to 191.
  const int x1 = TabWidth(0) - gP.h / 2;
  const int x2 = x1 + TabWidth(1) - gP.h / 2;
  RECT r{0, 2, 0, gP.h + 3};
  if (i == 0) {
    r.left = 5;
    r.right = x1;
  } else if (i == 1) {
    r.left = x1;
    r.right = x2;
  } else {
    r.left = x2;
    r.right = x2 + TabWidth(2);
  }
  return r;
}

void Line(HDC dc, COLORREF colour, int x0, int y0, int x1, int y1) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void DrawTab(HDC dc, int i) {
  const bool current = kTabPanels[i] == gP.panel;
  const RECT r = TabRect(i);
  // The right side slants by as much as the tab is high, that is at 45 degrees: a tab from 5 to 53
  // with height 15 has its top edge end at 38.
  const int height = r.bottom - r.top;
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
  const POINT corners[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right - height, r.top}, {r.right, r.bottom}};
  HBRUSH brush = CreateSolidBrush(current ? highlight : GetSysColor(COLOR_BTNFACE));
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  Polygon(dc, corners, 4);
  // The brush has to be out of the context before DeleteObject.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  Line(dc, shadow, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1);
  Line(dc, current ? shadow : highlight, r.right - height, r.top + 1, r.right - 1, r.bottom - 1);
  const COLORREF edge = current ? RGB(255, 255, 255) : highlight;
  Line(dc, edge, r.left + 1, r.bottom - 2, r.left + 1, r.top);
  Line(dc, edge, r.left + 1, r.top + 1, r.right - height, r.top + 1);
  HGDIOBJ oldFont = SelectObject(dc, current ? gP.bold : gP.normal);
  // Transparent text lets the tab's own fill, which differs for the current tab, show behind the
  // title.
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT text = r;
  text.left += 10;
  DrawTextA(dc, GLString(kTabStrings[i]), -1, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, oldFont);
}

void PaintTabs(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  const int current = TabIndex(gP.panel);
  for (int i = 0; i < 3; ++i)
    if (i != current) DrawTab(dc, i);
  // The current tab comes last so that its outline lies over its neighbours' where they meet. If
  // gP.panel matches no tab, the three are drawn as not current.
  if (current >= 0) DrawTab(dc, current);
  Line(dc, RGB(0, 0, 0), 0, gP.h + 3, 300, gP.h + 3);
  Line(dc, GetSysColor(COLOR_BTNHIGHLIGHT), 0, gP.h + 4, 300, gP.h + 4);
  EndPaint(window, &ps);
}

bool Inside(const RECT &r, int x, int y) {
  // Sorts the edges first, so a rectangle with left and right swapped still works. All four edges
  // count as inside, unlike with PtInRect.
  const int left = r.left < r.right ? r.left : r.right, right = r.left < r.right ? r.right : r.left;
  const int top = r.top < r.bottom ? r.top : r.bottom, bottom = r.top < r.bottom ? r.bottom : r.top;
  return x >= left && x <= right && y >= top && y <= bottom;
}

// Needs the fonts and must run before the first paint or hit test, since TabRect is built from
// these numbers. Titles are measured in both fonts because either may be shown.
void Measure(HWND window) {
  HDC dc = GetDC(window);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, gP.normal);
  for (int i = 0; i < 3; ++i) {
    const char *title = GLString(kTabStrings[i]);
    SIZE size{};
    SelectObject(dc, gP.normal);
    GetTextExtentPointA(dc, title, (int)std::strlen(title), &size);
    gP.widthNormal[i] = size.cx;
    gP.h = size.cy;
    SelectObject(dc, gP.bold ? gP.bold : gP.normal);
    GetTextExtentPointA(dc, title, (int)std::strlen(title), &size);
    gP.widthBold[i] = size.cx;
  }
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  for (int i = 0; i < 3; ++i) {
    // Adds the 10 pixel left margin, the slant of about h, and 11 more. A 30 pixel title with h 14
    // gives 65. A second loop does this because h is final only after the first.
    gP.widthNormal[i] += 10 + gP.h + 11;
    gP.widthBold[i] += 10 + gP.h + 11;
  }
}

// ---------------------------------------------------------------- panels

void ShowPanel(const int *ids, size_t count, bool show) {
  for (size_t k = 0; k < count; ++k) {
    HWND control = GetDlgItem(gP.window, ids[k]);
    // A missing control or one already in the wanted state is skipped, which saves redrawing.
    if (control && Visible(control) != show) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
  }
}

void SwitchPanel(int panel) {
  if (panel == gP.panel) return;
  // Hiding the field that has the focus makes it send its focus-lost code. With applyOk 0,
  // PaletteApply ignores that and the document stays as it is.
  gP.updateOk = gP.applyOk = 0;
  struct {
    int panel;
    const int *ids;
    size_t count;
  } const panels[] = {{kPanelFont, kFontPanel, std::size(kFontPanel)},
                      {kPanelLine, kLinePanel, std::size(kLinePanel)},
                      {kPanelCharacter, kCharacterPanel, std::size(kCharacterPanel)}};
  // The other panels are hidden before the new one is shown, so controls sharing the same area are
  // not visible together.
  for (const auto &p : panels)
    if (p.panel != panel) ShowPanel(p.ids, p.count, false);
  for (const auto &p : panels)
    if (p.panel == panel) ShowPanel(p.ids, p.count, true);
  gP.panel = (QSInt16)panel;
  // The tabs must be redrawn as a whole: the bold title moved, and the widths with it.
  InvalidateRect(gP.window, nullptr, TRUE);
  gP.updateOk = gP.applyOk = 1;
}

// ---------------------------------------------------------------- fonts

bool ShownWithDots(QSUns32 flags) {
  // A subset font gets the dots whether installed or not; a fully embedded one only when it is not
  // installed. SelectFontName has to search for both forms of a name.
  return (flags & kPaletteFontSubset) || ((flags & kPaletteFontEmbedded) && !(flags & kPaletteFontInstalled));
}

// Document fonts go in first, then system fonts. PaletteChooseFont turns a menu position back into
// an entry by that order alone, so it must be kept in both places.
void FillFontMenu(QVDoc doc) {
  HWND menu = GetDlgItem(gP.window, kFontMenu);
  SendMessageA(menu, CB_RESETCONTENT, 0, 0);
  gP.docFontCount = 0;
  if (!gOps) return;
  const PaletteFontEntry *entries = nullptr;
  const QSInt32 count = doc && gOps->DocumentFonts ? gOps->DocumentFonts(doc, &entries) : -1;
  if (count > 0 && entries) {
    gP.docFontCount = count;
    for (QSInt32 i = 0; i < count; ++i) {
      std::string name = entries[i].name ? entries[i].name : "";
      if (ShownWithDots(entries[i].flags)) name += "...";
      SendMessageA(menu, CB_ADDSTRING, 0, (LPARAM)name.c_str());
    }
  }
  // Overwrites entries, which pointed at the document's list until here.
  const QSInt32 system = gOps->SystemFonts ? gOps->SystemFonts(&entries) : 0;
  for (QSInt32 i = 0; entries && i < system; ++i)
    SendMessageA(menu, CB_ADDSTRING, 0, (LPARAM)(entries[i].name ? entries[i].name : ""));
}

void SelectFontName(QVDoc doc, const char *name) {
  HWND menu = GetDlgItem(gP.window, kFontMenu);
  // EnableControls(false) empties the menu without touching docFontCount, so an equal count does
  // not prove the menu is filled; this test catches that.
  if (SendMessageA(menu, CB_GETCOUNT, 0, 0) <= 0) FillFontMenu(doc);
  // Start index -1 searches the whole list from its top. The plain name is tried before the dotted
  // one.
  LRESULT index = SendMessageA(menu, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)name);
  if (index == CB_ERR) {
    const std::string dotted = std::string(name) + "...";
    index = SendMessageA(menu, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)dotted.c_str());
  }
  if (index == CB_ERR) {
    char text[200];
    std::snprintf(text, sizeof text, "Font %s not found in list!", name);
    Note(text);
    return;
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so showing the selection's font does not set it again
  // through PaletteChooseFont.
  SendMessageA(menu, CB_SETCURSEL, (WPARAM)index, 0);
}

// ---------------------------------------------------------------- colours

void TakeColour(PaletteColor &record, const PDEColorSpec &spec, bool none) {
  // The old references are kept aside and released after the new ones are stored. No reference is
  // added, so the record takes over those that came with spec.
  PDEColorSpace oldSpace = record.spec.space;
  PDEPattern oldPattern = record.spec.pattern;
  record.spec = spec;
  record.none = none ? 1 : 0;
  GL_READ(PDERelease)(oldSpace);
  GL_READ(PDERelease)(oldPattern);
}

void ShowWells() {
  // The first call ties each well to its record; later ones usually find the same record there.
  SetWell(gP.window, kStroke, &gP.stroke);
  SetWell(gP.window, kFill, &gP.fill);
  // The wells show the records themselves: a record changed in place is
  // painted again here.
  InvalidateRect(GetDlgItem(gP.window, kStroke), nullptr, TRUE);
  InvalidateRect(GetDlgItem(gP.window, kFill), nullptr, TRUE);
}

// ---------------------------------------------------------------- commands

void ApplyAlignment(int button) {
  // The alignment codes are 1 left, 2 right, 3 centre and 4 justified, the same that
  // UpdateFromSelection reads from justification. Alignment belongs to a line, so a plain text
  // selection does not change it here.
  const QSInt32 kind = button == kAlignCentre ? 3 : button == kAlignRight ? 2 : button == kAlignJustified ? 4 : 1;
  QVDoc doc = ActiveDoc();
  const QSInt32 selection = SelectionOf(doc);
  if ((selection == kPaletteSelLine || selection == kPaletteSelCaret) && gOps->SetAlignment)
    gOps->SetAlignment(doc, kind);
}

void ShowColourMenu(int number) {
  HMENU menu = LoadMenuA(GLModuleHandle(), MAKEINTRESOURCEA(number));
  if (!menu) return;
  POINT at{};
  GetCursorPos(&at);
  // The popup is the first submenu of the menu resource. Its choice reaches PaletteProc as
  // WM_COMMAND with code 0 and ends in Command.
  TrackPopupMenu(GetSubMenu(menu, 0), TPM_CENTERALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, gP.window, nullptr);
  DestroyMenu(menu);
}

// Handles menu choices, buttons and forwarded clicks alike. The colour cases first change the
// record, then show it in the wells, then apply it, since PaletteApply reads the record.
void Command(int id) {
  switch (id) {
    case kPanelLine:
    case kPanelCharacter:
    case kPanelFont: SwitchPanel(id); return;
    case kStroke:
    case kStrokeOther:
      // A cancelled dialog returns false, and neither the record nor the document is touched.
      if (ChooseColour(&gP.stroke, gP.window, false)) {
        ShowWells();
        PaletteApply(kStroke);
      }
      return;
    case kFill:
    case kFillOther:
      if (ChooseColour(&gP.fill, gP.window, true)) {
        ShowWells();
        PaletteApply(kFill);
      }
      return;
    case kStrokeMenuButton: ShowColourMenu(kStrokeMenu); return;
    case kFillMenuButton: ShowColourMenu(kFillMenu); return;
    case kAlignLeft:
    case kAlignCentre:
    case kAlignRight:
    case kAlignJustified:
      // The four buttons act as a radio group: a click on the pressed one does nothing, and any
      // other releases the rest.
      if (IsPressed(gP.window, id)) return;
      for (int button : kAlignments) SetPressed(gP.window, button, button == id);
      ApplyAlignment(id);
      return;
    case kOk: {
      HWND focus = GetFocus();
      // Applies the value of the focused child by its id, without waiting for the focus to leave
      // it.
      if (focus && IsChild(gP.window, focus)) PaletteApply(GetDlgCtrlID(focus));
      return;
    }
    case kFillNone:
      // Just the flag changes; the stored colour stays in the record. PaletteApply turns the two
      // flags into a render mode.
      gP.fill.none = 1;
      ShowWells();
      PaletteApply(kFill);
      return;
    case kStrokeNone:
      gP.stroke.none = 1;
      ShowWells();
      PaletteApply(kStroke);
      return;
    default: break;
  }
  // Ids 3001 to 3008 pick kColours[0] to kColours[7]; the stroke ids 3101 to 3108 below do the
  // same.
  if (id > kFillNone && id <= kFillNone + 8) {
    SetColourFromRGB(&gP.fill, kColours[id - kFillNone - 1]);
    ShowWells();
    PaletteApply(kFill);
  } else if (id > kStrokeNone && id <= kStrokeNone + 8) {
    SetColourFromRGB(&gP.stroke, kColours[id - kStrokeNone - 1]);
    ShowWells();
    PaletteApply(kStroke);
  }
}

// ---------------------------------------------------------------- window

LRESULT CALLBACK BandProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The old procedure paints first, because the band has to go over the caption it draws.
  const LRESULT result = CallWindowProcA(gP.oldProc, window, message, wParam, lParam);
  if ((message == WM_NCPAINT || message == WM_NCACTIVATE) && gP.face) {
    RECT frame;
    GetWindowRect(window, &frame);
    // The strip between the height of a small caption and a normal one, in window coordinates.
    // With captions of 15 and 19 and a frame of 3 it runs from 18 to 22.
    const RECT band = {GetSystemMetrics(SM_CXDLGFRAME),
                       GetSystemMetrics(SM_CYSMCAPTION) + GetSystemMetrics(SM_CYDLGFRAME),
                       frame.right - frame.left - GetSystemMetrics(SM_CXDLGFRAME),
                       GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYDLGFRAME)};
    if (HDC dc = GetWindowDC(window)) {
      FillRect(dc, &band, gP.face);
      ReleaseDC(window, dc);
    }
  }
  return result;
}

void HitTabs(int x, int y) {
  // Neighbouring tabs share an edge that Inside counts for both, so the order decides: with tabs
  // meeting at 53 and 136, either point goes to the middle tab.
  for (int i : {1, 2, 0}) {
    if (Inside(TabRect(i), x, y)) {
      SwitchPanel(kTabPanels[i]);
      return;
    }
  }
}

void PlaceBesidePage(HWND window) {
  HWND main = (HWND)gGLMainWindow;
  RECT client{}, own{};
  if (!main || !GetClientRect(main, &client) || !GetWindowRect(window, &own)) return;
  // Client coordinates of the main window: the frame's menu bar is above
  // them; its tool bar is a strip at their top.
  constexpr int kBelowToolBar = 40, kBesideScrollBar = 24;
  // Right-aligned within the client area: client 1000 and palette 260 give 1000 - 24 - 260 = 716.
  // A palette wider than the room is moved to the left edge by the next test.
  POINT at{client.right - kBesideScrollBar - (own.right - own.left), client.top + kBelowToolBar};
  if (at.x < client.left) at.x = client.left;
  ClientToScreen(main, &at);
  SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The menus' keys typed in the palette: the program's message loop gives
// the palette every key while it has the focus, so a key the palette does
// not use is posted to the active document window (the main window without
// one), whose accelerators and menu keys then take it as if typed there.
// The character the key made here is dropped. Nothing while the program is
// in a modal dialog.
bool PassMenuKey(HWND from, UINT message, WPARAM key, LPARAM lParam) {
  if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return false;
  HWND main = (HWND)gGLMainWindow;
  if (!main || !IsWindowEnabled(main)) return false;
  char name[16] = "";
  GetClassNameA(from, name, sizeof name);
  const bool inEdit = lstrcmpiA(name, "Edit") == 0;
  // PaletteLeavesKey decides with the state of Ctrl and Alt and whether the key came from an edit
  // field. GetKeyState is below zero while a key is down.
  if (!PaletteLeavesKey((QSUns32)key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0, inEdit)) return false;
  HWND target = main;
  // Prefers the active MDI child; without an MDI client or an active child the main window stays
  // the target.
  if (HWND client = FindWindowExA(main, nullptr, "MDICLIENT", nullptr))
    if (auto active = (HWND)SendMessageA(client, WM_MDIGETACTIVE, 0, 0)) target = active;
  // Without the focus the keys come as system keys; the program takes them
  // as plain ones (Alt is not down).
  if (!PostMessageA(target, WM_KEYDOWN, key, lParam & ~(LPARAM)(1 << 29))) return false;
  MSG made;
  (void)PeekMessageA(&made, from, message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                     message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, PM_REMOVE);
  return true;
}

// Each watched control keeps its former procedure in a window property of this name, since edit,
// combo and button controls have different ones.
constexpr char kKeysProcProp[] = "GLPaletteKeysProc";

LRESULT CALLBACK ControlKeysProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto old = (WNDPROC)GetPropA(control, kKeysProcProp);
  bool passed = false;
  GLSafely([&] { passed = PassMenuKey(control, message, wParam, lParam); });
  if (passed) return 0;
  // WM_NCDESTROY is a window's last message, so the property is removed here. The local copy still
  // lets the old procedure finish its own cleanup below.
  if (message == WM_NCDESTROY && old) {
    SetWindowLongPtrA(control, GWLP_WNDPROC, (LONG_PTR)old);
    RemovePropA(control, kKeysProcProp);
  }
  return old ? CallWindowProcA(old, control, message, wParam, lParam)
             : DefWindowProcA(control, message, wParam, lParam);
}

// The controls that can have the focus pass the menus' keys on.
BOOL CALLBACK WatchKeys(HWND control, LPARAM) {
  char name[16] = "";
  GetClassNameA(control, name, sizeof name);
  // The palette's own control classes are passed over. TRUE tells the enumeration to go on, and it
  // also reaches children of children, such as the edit part of a combo box.
  if (lstrcmpiA(name, "Edit") != 0 && lstrcmpiA(name, "ComboBox") != 0 && lstrcmpiA(name, "Button") != 0) return TRUE;
  // Watching a control twice would store ControlKeysProc as its own predecessor and make it call
  // itself without end.
  if (GetPropA(control, kKeysProcProp)) return TRUE;
  if (auto old = (WNDPROC)SetWindowLongPtrA(control, GWLP_WNDPROC, (LONG_PTR)ControlKeysProc))
    SetPropA(control, kKeysProcProp, (HANDLE)old);
  return TRUE;
}

INT_PTR CALLBACK PaletteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stays FALSE, meaning not handled, if the work below is broken off before it sets an answer.
  INT_PTR answer = FALSE;
  GLSafely([&] {
    switch (message) {
      case WM_INITDIALOG:
        // Set here already because CreateDialogParamA has not returned yet, and functions called
        // during creation use gP.window.
        gP.window = window;
        if (PaletteIsWindows95Family(GetVersion()))
          SetWindowLongA(window, GWL_EXSTYLE, GetWindowLongA(window, GWL_EXSTYLE) | kToolWindow);
        answer = TRUE;
        break;
      case WM_PAINT:
        PaintTabs(window);
        answer = TRUE;
        break;
      case WM_CLOSE:
        ClosePalette();
        answer = TRUE;
        break;
      case kCtlColour:
        SetBkColor((HDC)wParam, GetSysColor(COLOR_BTNFACE));
        // The returned brush paints the control's background; gP keeps ownership, so it must live
        // as long as the window.
        answer = (INT_PTR)gP.face;
        break;
      case WM_LBUTTONUP:
        // The coordinates are signed 16-bit values; the casts keep a position left of or above the
        // window negative.
        HitTabs((short)LOWORD(lParam), (short)HIWORD(lParam));
        answer = TRUE;
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        // The palette itself has the keys when no control has the focus.
        answer = PassMenuKey(window, message, wParam, lParam);
        break;
      case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        // The high word tells the source: focus lost applies a field, 0 is a button, menu or
        // custom control, and the combo box codes count for the font menu alone.
        if (code == kEditLostFocus)
          PaletteApply(id);
        else if (code == 0)
          Command(id);
        else if ((code == CBN_SELCHANGE || code == CBN_DBLCLK) && id == kFontMenu)
          PaletteChooseFont();
        answer = TRUE;
        break;
      }
      case WM_DESTROY:
        if (void *wrapper = gP.viewerWindow) {
          // Cleared before the wrapper is destroyed, so a further WM_DESTROY caused by that call
          // would not destroy it twice.
          gP.viewerWindow = nullptr;
          GL_VIEW_AS(QVWindowDestroy, UnwrapProc)(wrapper);
        }
        break;
      default: break;
    }
  });
  return answer;
}

// ---------------------------------------------------------------- notifications

void QSCALL OnSelectionSet(void *, QSInt32, void *, void *) {
  GLSafely([] { UpdateFromSelection(); });
}
void QSCALL OnBeforeClearSelection(void *, QSInt32, void *, void *) {
  // Empties and disables the controls before the selection goes, so they do not show values of
  // text no longer selected.
  GLSafely([] { EnableControls(false); });
}
void QSCALL OnActiveDocChanged(void *, void *) {
  GLSafely([] { UpdateFromSelection(); });
}

// Entry i goes with gP.callables[i]; OpenPalette registers and ClosePalette unregisters by the
// same index.
const struct {
  QSInt32 kind;
  void *procedure;
} kNotifications[3] = {{QSNotifQVDocAfterSetSelection, reinterpret_cast<void *>(OnSelectionSet)},
                       {QSNotifQVDocBeforeClearSelection, reinterpret_cast<void *>(OnBeforeClearSelection)},
                       {QSNotifQVAppAfterActiveDocChange, reinterpret_cast<void *>(OnActiveDocChanged)}};

}  // namespace

// Stores the pointer without copying, so the table must stay valid while the palette can use it.
void PaletteSetOps(const PaletteOps *ops) { gOps = ops; }

HWND PaletteWindow() { return gP.window; }
int PaletteCurrentPanel() { return gP.panel; }
// Gives an empty rectangle for a number that is no panel. The result depends on the current panel,
// whose tab is wider.
RECT PaletteTabRect(int panel) {
  const int i = TabIndex(panel);
  return i >= 0 ? TabRect(i) : RECT{};
}

// Builds the palette in a fixed order: brush and classes, window, fonts, measuring, first values,
// showing, and notifications last. If the window cannot be made it returns false with the brush
// released.
bool OpenPalette() {
  // A window its owner took with it: what it left is let go first.
  if (gP.window && !IsWindow(gP.window)) ClosePalette();
  gP.panel = 0;
  gP.updateOk = gP.applyOk = 1;
  if (gP.window) {
    SetFocus(gP.window);
    return true;
  }
  // The brush has to exist before the dialog, which may ask for control colours while being
  // created.
  gP.face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  // Dialog creation fails when its template names a class that is not registered.
  RegisterControlClasses();
  HWND window = CreateDialogParamA(GLModuleHandle(), MAKEINTRESOURCEA(DialogNumber(kDialog)), (HWND)gGLMainWindow,
                                   PaletteProc, 0);
  if (!window) {
    DeleteObject(gP.face);
    gP.face = nullptr;
    gP.window = nullptr;
    return false;
  }
  gP.window = window;
  EnumChildWindows(window, WatchKeys, 0);
  if (PaletteIsWindows95Family(GetVersion()))
    gP.oldProc = (WNDPROC)SetWindowLongPtrA(window, GWLP_WNDPROC, (LONG_PTR)BandProc);
  gP.normal = (HFONT)GetStockObject(ANSI_VAR_FONT);
  LOGFONTA font{};
  if (GetObjectA(gP.normal, sizeof font, &font)) {
    font.lfWeight = 700;
    gP.bold = CreateFontIndirectA(&font);
  }
  // If wrapping fails, viewerWindow stays null and the palette still opens; WM_DESTROY then has
  // nothing to give back.
  GLSafely([&] {
    gP.viewerWindow = GLSlot<WrapProc>(gGLView, QVWindowNewFromPlatformThingSEL)(2, 0, nullptr, gGLSelf, window);
  });
  Measure(window);
  UpdateFromSelection();
  // Beside the page, at the main window's top right under its menus and
  // tool bar, not over them.
  PlaceBesidePage(window);
  ShowWindow(window, SW_SHOW);
  // Since gP.panel is 0 on this path, this is a real switch that hides the other two panels'
  // controls.
  SwitchPanel(kPanelFont);
  // Registered last, so no notification reaches a half-built palette. The callables are kept
  // because unregistering needs the same ones.
  for (int i = 0; i < 3; ++i) {
    gP.callables[i] = GLCallable(kNotifications[i].procedure);
    GL_VIEW(QSNotifierRegister)(kNotifications[i].kind, gGLSelf, gP.callables[i], nullptr);
  }
  return true;
}

// Undoes OpenPalette: it stops notifications, destroys the window, and then releases what the
// window used. Both guards stay 0 until the next opening.
void ClosePalette() {
  // Destroying the window can take the focus from a field; with applyOk 0 that does not write to
  // the document.
  gP.updateOk = gP.applyOk = 0;
  for (int i = 0; i < 3; ++i) {
    if (!gP.callables[i]) continue;
    GL_VIEW(QSNotifierUnregister)(kNotifications[i].kind, gGLSelf, gP.callables[i], nullptr);
    GL_CORE(CallbackDestroy, CallbackDestroyProc)(gP.callables[i]);
    gP.callables[i] = nullptr;
  }
  // DestroyWindow runs PaletteProc's WM_DESTROY before it returns, while gP.window and oldProc are
  // still set; BandProc needs oldProc for these last messages.
  if (HWND window = gP.window) DestroyWindow(window);
  gP.oldProc = nullptr;
  gP.window = nullptr;
  if (gP.bold) DeleteObject(gP.bold);
  if (gP.face) DeleteObject(gP.face);
  gP.bold = nullptr;
  gP.face = nullptr;
  gP.normal = nullptr;
  // Gives up the colour space and pattern references taken in TakeColour, after the wells that
  // pointed at the records are gone.
  PaletteColorRelease(&gP.fill);
  PaletteColorRelease(&gP.stroke);
  gP.docFontCount = 0;
  gP.panel = 0;
}

// Does nothing while updateOk is 0, so callers must set it back to 1 first. Turning on also needs
// a document that may be modified; otherwise the controls are disabled but keep their values.
void EnableControls(bool on) {
  if (!gP.window || !gP.updateOk) return;
  // Disabling a focused field takes its focus: that is not an edit.
  const QSInt16 applyOk = gP.applyOk;
  gP.applyOk = 0;
  if (!on) {
    for (int id : kFields) SetDlgItemTextA(gP.window, id, "");
    SendDlgItemMessageA(gP.window, kFontMenu, CB_RESETCONTENT, 0, 0);
  }
  const bool enable = on && MayModify(ActiveDoc());
  for (int id : kEnabled) {
    HWND control = GetDlgItem(gP.window, id);
    if (control && (IsWindowEnabled(control) != 0) != enable) EnableWindow(control, enable);
  }
  // These controls draw their disabled look themselves, so they are repainted even when their
  // enabled state did not change.
  for (int id : {kAlignLeft, kAlignRight, kAlignCentre, kAlignJustified, kStroke, kFill})
    InvalidateRect(GetDlgItem(gP.window, id), nullptr, TRUE);
  gP.applyOk = applyOk;
}

// Reads the selection's attributes into the controls. It returns false, with the controls
// disabled, for no document, no selection or a kind that has no text attributes.
bool UpdateFromSelection() {
  if (!gP.window || !gP.updateOk) return false;
  QVDoc doc = ActiveDoc();
  const QSInt32 selection = SelectionOf(doc);
  if (selection != kPaletteSelLine && selection != kPaletteSelCaret && selection != kPaletteSelText)
    EnableControls(false);
  if (!doc || selection == kPaletteSelNone) return false;
  // Blocks nested updates while the attributes are read, for instance from a notification arriving
  // meanwhile.
  gP.updateOk = 0;
  if (selection == kPaletteSelOther || !gOps->GetAttrs) {
    // Must come before EnableControls, which returns at once while updateOk is 0. The same order
    // is kept at the end of the function.
    gP.updateOk = 1;
    EnableControls(false);
    return false;
  }
  PaletteAttrs attrs{};
  bool read = false;
  GLSafely([&] { read = gOps->GetAttrs(doc, &attrs) != 0; });
  if (read) {
    const PaletteFontEntry *entries = nullptr;
    QSInt32 count = gOps->DocumentFonts ? gOps->DocumentFonts(doc, &entries) : -1;
    if (count < 0) count = 0;
    if (count != gP.docFontCount) FillFontMenu(doc);
    // Forces an end to the name, in case it fills the whole array, before it is used as a string.
    attrs.fontName[sizeof attrs.fontName - 1] = 0;
    SelectFontName(doc, attrs.fontName);
    const QSFixedMatrix &m = attrs.textMatrix;
    SetField(kSize, m.d);
    // Indents are distances from the crop box. With a crop from 36 to 612 and a line from 108 to
    // 540, both come out as 72. PaletteApply does the reverse.
    SetField(kLeftIndent, Sub(attrs.lineLeft, attrs.crop.left));
    SetField(kRightIndent, Sub(attrs.crop.right, attrs.lineRight));
    SetField(kShift, Sub(m.v, attrs.baseline));
    // Horizontal scale in percent, from the matrix entries: a = 9 and d = 12 give 0.75, shown as
    // 75.
    SetField(kScale, Mul(Div(m.a, m.d), 100 << 16));
    // Spacing is shown in thousandths, and the mask drops the fraction bits. That rounds down, not
    // towards zero: 25.5 is shown as 25 and -25.5 as -26.
    SetField(kCharSpacing, (QSFixed)((QSUns32)Mul(attrs.charSpacing, 1000 << 16) & 0xFFFF0000u));
    SetField(kWordSpacing, (QSFixed)((QSUns32)Mul(attrs.wordSpacing, 1000 << 16) & 0xFFFF0000u));
    const int pressed = attrs.justification == 2   ? kAlignRight
                        : attrs.justification == 3 ? kAlignCentre
                        : attrs.justification == 4 ? kAlignJustified
                                                   : kAlignLeft;
    for (int button : kAlignments) SetPressed(gP.window, button, button == pressed);
    // Render modes 1 and 3 have no fill, and 0 and 3 have no stroke, so mode 2 shows both colours.
    TakeColour(gP.fill, attrs.fill, attrs.renderMode == 1 || attrs.renderMode == 3);
    TakeColour(gP.stroke, attrs.stroke, attrs.renderMode == 0 || attrs.renderMode == 3);
    ShowWells();
  }
  gP.updateOk = 1;
  EnableControls(true);
  return true;
}

// Writes one control's value to the selected text. The id names the control; ids without a case
// below change nothing.
void PaletteApply(int id) {
  if (!gP.window || !gP.applyOk) return;
  QVDoc doc = ActiveDoc();
  QVPageView view = doc ? GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc) : nullptr;
  PDPage page = view ? GL_VIEW_AS(QVPageViewGetPage, GLQVPageViewGetPageProc)(view) : nullptr;
  if (!page) return;
  // A message box opened below takes the focus from the field, which would call this function
  // again; the guard ends that second call.
  gP.applyOk = 0;
  const QSInt32 selection = SelectionOf(doc);
  if (selection == kPaletteSelNone || selection == kPaletteSelOther || !gOps->Apply) {
    gP.applyOk = 1;
    return;
  }
  // The old cursor is put back after GLSafely, so it also returns when applying breaks off.
  QVCursor before = GL_VIEW(QVSysGetCursor)();
  GL_VIEW(QVSysSetCursor)(GL_VIEW(QVSysGetStandardCursor)(kWaitCursor));
  GLSafely([&] {
    PaletteSetting setting{};
    setting.id = id;
    const QSFixed value = FieldValue(id);
    bool run = true;
    switch (id) {
      case kRightIndent:
      case kLeftIndent: {
        QSFixedRect crop{};
        GL_MODEL(PDPageGetCropBox)(page, &crop);
        // Both indents are read whichever was edited, because the operation takes the line's two
        // edges. A crop box from 36 to 612 with indents of 72 gives 108 and 540.
        setting.left = Add(FieldValue(kLeftIndent), crop.left);
        setting.right = Sub(crop.right, FieldValue(kRightIndent));
        break;
      }
      case kSize:
        setting.value = value;
        // A larger size is reported and then applied as 1296, not refused.
        if (value > kMaxSize) {
          Note("Maximum font size is 1296 points.");
          setting.value = kMaxSize;
        }
        break;
      case kShift: setting.value = value; break;
      // Percent back to a factor: 75 is 4915200 in fixed point, and divided by 100 gives 49152,
      // which is 0.75. Spacing below is divided by 1000 in the same way.
      case kScale: setting.value = value / 100; break;
      case kCharSpacing:
      case kWordSpacing: setting.value = value / 1000; break;
      case kStroke:
      case kFill:
        // Both colours go along even if one changed, since a single render mode stands for the
        // pair. The pointers lead into gP and are valid during the Apply call.
        setting.renderMode = PaletteRenderMode(gP.fill.none != 0, gP.stroke.none != 0);
        setting.fill = &gP.fill.spec;
        setting.stroke = &gP.stroke.spec;
        break;
      default: run = false; break;
    }
    // Only the indents change a line without selected characters.
    if (selection == kPaletteSelCaret && id != kLeftIndent && id != kRightIndent) run = false;
    if (run) gOps->Apply(doc, &setting);
  });
  GL_VIEW(QVSysSetCursor)(before);
  gP.applyOk = 1;
}

// Turns the chosen menu position into a document or system font, asks where the font is embedded
// or a subset, and sets it on the selection.
void PaletteChooseFont() {
  QVDoc doc = ActiveDoc();
  if (!gP.window || !doc || !gOps || !gOps->SetFont) return;
  const LRESULT chosen = SendDlgItemMessageA(gP.window, kFontMenu, CB_GETCURSEL, 0, 0);
  if (chosen == CB_ERR || chosen < 0) return;
  const QSInt32 i = (QSInt32)chosen;
  const PaletteFontEntry *docs = nullptr, *system = nullptr;
  QSInt32 docCount = gOps->DocumentFonts ? gOps->DocumentFonts(doc, &docs) : -1;
  if (docCount < 0 || !docs) docCount = 0;
  const QSInt32 systemCount = gOps->SystemFonts ? gOps->SystemFonts(&system) : 0;
  bool fromDoc = true, fresh = false, unembed = false;
  QSInt32 index = i;
  if (i >= docCount) {
    // Positions after the document fonts belong to the system list: with 3 document fonts,
    // position 5 is system font 2.
    index = i - docCount;
    if (!system || index >= systemCount) return;
    fromDoc = false;
    fresh = !system[index].hasFont;
    // If the document already has a font that matches this system font, that one is used, so the
    // same font is not brought in again.
    for (QSInt32 k = 0; k < docCount; ++k) {
      if (docs[k].match == index) {
        fromDoc = true;
        index = k;
        fresh = false;
        break;
      }
    }
  }
  const QSUns32 flags = fromDoc ? docs[index].flags : system[index].flags;
  bool cancel = false;
  if (flags & kPaletteFontSubset) {
    // match is an index into the system list. For a font taken from the system list there is none,
    // and -1 leads to the note below.
    const QSInt32 match = fromDoc ? docs[index].match : -1;
    if ((flags & kPaletteFontInstalled) && system && match >= 0 && match < systemCount) {
      if (Ask(GLString(kGLStrUseInstalledFont), GLString(kGLStrYes), GLString(kGLStrNo)) == 1) {
        fromDoc = false;
        index = match;
        fresh = !system[match].hasFont;
      } else {
        cancel = true;
      }
    } else {
      Note(GLString(kGLStrSubsetNotInstalled));
      cancel = true;
    }
  } else if ((flags & kPaletteFontEmbedded) && !(flags & kPaletteFontInstalled)) {
    // Here No is the first button and Yes the second, so 2 means yes, the other way round from the
    // question above.
    if (Ask(GLString(kGLStrUnembedQuestion), GLString(kGLStrNo), GLString(kGLStrYes)) == 2)
      unembed = true;
    else
      cancel = true;
  }
  if (cancel) {
    // The menu already shows the refused choice; reading the selection again puts the real font
    // back.
    UpdateFromSelection();
    return;
  }
  bool set = false;
  GLSafely([&] { set = gOps->SetFont(doc, fromDoc, index, unembed) != 0; });
  // A system font not in use before may now be among the document's fonts, which shifts the menu
  // positions, so the menu is rebuilt.
  if (set && fresh) FillFontMenu(doc);
}
