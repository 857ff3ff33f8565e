// What the attributes palette does to the document: the selection's
// attributes read through its edit-line record, one setter applied to it
// and the page written back, the line's justification, and the two font
// lists handed to the font menu.
#include <cstring>
#include <vector>

#include "gl_editline.h"
#include "gl_editops.h"
#include "gl_fontlist.h"
#include "gl_geometry.h"
#include "gl_lines.h"
#include "gl_palette_ops.h"
#include "gl_selection.h"
#include "pde_font.h"

namespace {

// The setting ids that Apply tells apart.
constexpr QSInt32 kStroke = 1002, kFill = 1003, kRightIndent = 1004, kLeftIndent = 1005, kSize = 1006, kShift = 1007,
                  kScale = 1008, kCharSpacing = 1009, kWordSpacing = 1010;
constexpr QSUns32 kShownFlags = kPaletteFontInstalled | kPaletteFontEmbedded | kPaletteFontSubset;

using InvalidateRectProc = void(QSCALL *)(QVPageView view, const QSDevRect *rect);
using PageViewGetPageNumProc = QSInt32(QSCALL *)(QVPageView view);

QSAtom SelectionType(QVDoc doc) { return GL_VIEW(QVDocGetSelectionType)(doc); }

// The record of the document's selection; *made when it was made from a
// host "Text" selection (the caller releases it then).
EditLine *SelectionRecord(QVDoc doc, bool *made) {
  const QSAtom type = SelectionType(doc);
  *made = type == EditLineHostTextType();
  if (type != EditLineSelectionType() && !*made) return nullptr;
  return EditLineForSelection(doc, type);
}

// Reading a host text selection never turns a rotated page to rotation 0:
// only the Text tool's work on the page does.
bool HostSelectionOnRotatedPage(QVDoc doc) {
  if (SelectionType(doc) != EditLineHostTextType()) return false;
  auto select = static_cast<PDTextSelect>(GL_VIEW(QVDocGetSelection)(doc));
  if (!select) return false;
  // Starts as true, so a page that cannot be read counts as rotated and GetAttrs refuses it.
  bool rotated = true;
  QSPlugInTry([&] {
    PDPage page = GL_MODEL(PDDocAcquirePage)(GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc),
                                             GL_MODEL(PDTextSelectGetPage)(select));
    rotated = GL_MODEL(PDPageGetRotate)(page) != 0;
    GL_MODEL(PDPageRelease)(page);
  });
  return rotated;
}

// Gives up a record that SelectionRecord made; one that belongs to the document's own selection is
// left alone.
void Let(EditLine *record, bool made) {
  if (made) EditLineRelease(record);
}

const char *AtomText(QSAtom atom) {
  const char *s = GL_CORE(AtomGetString, QSCoreAtomGetStringProc)(atom);
  return s ? s : "";
}

// The area the change touched, on the page view showing the page.
void Invalidate(QVDoc doc, PDPage page, const QSFixedRect &area) {
  if (RectIsEmpty(area) || !page) return;
  QSPlugInTry([&] {
    QVPageView view = GL_VIEW_AS(QVDocGetPageView, GLQVDocGetPageViewProc)(doc);
    if (!view) return;
    // The area is in the coordinates of the edited page, so nothing is repainted while the view
    // shows another one.
    if (GL_VIEW_AS(QVPageViewGetPageNum, PageViewGetPageNumProc)(view) != GL_MODEL(PDPageGetNumber)(page)) return;
    QSDevRect shown;
    GL_VIEW_AS(QVPageViewRectToDevice, GLQVPageViewRectToDeviceProc)(view, &area, &shown);
    GL_VIEW_AS(QVPageViewInvalidateRect, InvalidateRectProc)(view, &shown);
  });
}

// A setter's new line: the page written back, the area repainted, the line
// made the selection.
bool Finish(QVDoc doc, EditLine *fresh, const QSFixedRect &area) {
  if (!fresh) return false;
  EditLineCommit(fresh);
  Invalidate(doc, fresh->page, area);
  InstallSelection(doc, nullptr, nullptr, fresh);
  EditLineRelease(fresh);
  return true;
}

// Copies the colour and takes a hold on its space and pattern, so that they outlast the release of
// the attributes they came from. Whoever receives the copy has to release both.
void TakeColour(PDEColorSpec *to, const PDEColorSpec &from) {
  *to = from;
  if (to->space) GL_READ(PDEAcquire)(to->space);
  if (to->pattern) GL_READ(PDEAcquire)(to->pattern);
}

// The type is tested before the selection data is read, since only a selection of the edit-line
// type holds an EditLine. Within that type a selCount above 0 is reported as a line and 0 as a
// caret.
QSInt32 Selection(QVDoc doc) {
  if (!doc) return kPaletteSelNone;
  const QSAtom type = SelectionType(doc);
  if (type == (QSAtom)-1) return kPaletteSelNone;
  if (type == EditLineHostTextType()) return kPaletteSelText;
  if (type != EditLineSelectionType()) return kPaletteSelOther;
  auto *record = static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc));
  if (!record) return kPaletteSelNone;
  return record->selCount > 0 ? kPaletteSelLine : kPaletteSelCaret;
}

// Gathers the values in a local copy and writes *out only at the end, so after a return of 0 the
// caller's structure is untouched. After a 1 the caller has the holds on the fill and stroke
// colours that TakeColour took.
QSBool GetAttrs(QVDoc doc, PaletteAttrs *out) {
  if (!doc || !out || HostSelectionOnRotatedPage(doc)) return 0;
  bool made = false;
  EditLine *record = SelectionRecord(doc, &made);
  if (!record) return 0;
  CharAttrs attrs;
  std::memset(&attrs, 0, sizeof attrs);
  bool read = false;
  const QSErrorCode code = QSPlugInTry([&] {
    if (!EditLineGetAttrs(record, &attrs)) return;
    PaletteAttrs a;
    std::memset(&a, 0, sizeof a);
    if (attrs.font) {
      PDEFontAttrs font;
      std::memset(&font, 0, sizeof font);
      GL_READ(PDEFontGetAttrs)(attrs.font, &font, (QSInt32)sizeof font);
      // Copying one byte less than the size leaves the zeroed last byte as the terminator, so a
      // long name is cut short.
      std::strncpy(a.fontName, AtomText(font.name), sizeof a.fontName - 1);
    }
    if (record->page) GL_MODEL(PDPageGetCropBox)(record->page, &a.crop);
    a.textMatrix = attrs.matrix;
    a.baseline = attrs.baseline;
    a.lineLeft = attrs.lineLeft;
    a.lineRight = attrs.lineRight;
    a.charSpacing = attrs.textState.charSpacing;
    a.wordSpacing = attrs.textState.wordSpacing;
    a.justification = attrs.justification;
    a.renderMode = attrs.textState.renderMode;
    // Taken after the reads above, so that an error in one of those leaves no colour hold behind.
    TakeColour(&a.fill, attrs.gstate.fillColor);
    TakeColour(&a.stroke, attrs.gstate.strokeColor);
    *out = a;
    read = true;
  });
  // Runs after an error too, which is why attrs was zeroed before it was filled.
  CharAttrsRelease(&attrs);
  Let(record, made);
  return code == 0 && read ? 1 : 0;
}

// The setter chosen by the id returns a new line and the area to repaint, and Finish makes that
// line the selection. An unknown id gives no line, so nothing is written and the result is 0.
QSBool Apply(QVDoc doc, const PaletteSetting *setting) {
  if (!doc || !setting) return 0;
  bool made = false;
  EditLine *record = SelectionRecord(doc, &made);
  if (!record) return 0;
  QSFixedRect area = RectEmpty();
  EditLine *fresh = nullptr;
  switch (setting->id) {
    case kRightIndent:
    // Either indent sends both margins, so the setting must carry the unchanged one as well.
    case kLeftIndent: fresh = EditLineSetMargins(record, setting->left, setting->right, &area); break;
    case kSize: fresh = EditLineSetSize(record, setting->value, &area); break;
    case kShift: fresh = EditLineSetBaselineShift(record, setting->value, &area); break;
    case kScale: fresh = EditLineSetHScale(record, setting->value, &area); break;
    case kCharSpacing: fresh = EditLineSetCharSpacing(record, setting->value, &area); break;
    case kWordSpacing: fresh = EditLineSetWordSpacing(record, setting->value, &area); break;
    case kStroke:
    case kFill:
      fresh = EditLineSetRenderAndColours(record, setting->renderMode, setting->fill, setting->stroke, &area);
      break;
    default: break;
  }
  const bool ran = Finish(doc, fresh, area);
  // Finish has put a new line in the selection, so a record that belonged to the old selection
  // must not be used from here on; only one made for this call is still ours to release.
  Let(record, made);
  return ran ? 1 : 0;
}

void SetAlignment(QVDoc doc, QSInt32 kind) {
  if (!doc || SelectionType(doc) != EditLineSelectionType()) return;
  // Works on a copy, since InstallSelection replaces the selection the original belongs to.
  EditLine *copy = EditLineCopy(static_cast<EditLine *>(GL_VIEW(QVDocGetSelection)(doc)));
  if (!copy) return;
  // Written back at once: a change of alignment alone is kept by a save.
  QSPlugInTry([&] {
    LineSetJustification(copy->line, kind);
    EditLineCommit(copy);
    InstallSelection(doc, nullptr, nullptr, copy);
  });
  EditLineRelease(copy);
}

// The palette's view of a font list row; kept until the next call.
std::vector<PaletteFontEntry> gDocEntries, gSystemEntries;

QSInt32 SystemRow(FontListEntry **entries) {
  *entries = nullptr;
  QSInt32 count = 0;
  if (QSPlugInTry([&] { count = FontListGet(nullptr, entries); })) return 0;
  return *entries && count > 0 ? count : 0;
}

// Turns font list rows into palette entries in the same order, so that an index sent back to
// SetFont picks the same row. The names are pointers to the atoms' strings, not copies.
void Adapt(const FontListEntry *row, QSInt32 count, const FontListEntry *system, QSInt32 systemCount,
           std::vector<PaletteFontEntry> &out) {
  out.clear();
  out.reserve((size_t)count);
  for (QSInt32 i = 0; i < count; ++i) {
    PaletteFontEntry e{AtomText((QSAtom)row[i].name), row[i].flags & kShownFlags, -1, (QSBool)(row[i].font ? 1 : 0)};
    const FontListEntry *match = row[i].match;
    // A pointer to a row of the system list becomes that row's index: a match at system + 3 gives
    // 3. A match outside the list, or one met when no system list was passed, stays -1.
    if (match && system && match >= system && match < system + systemCount) e.match = (QSInt32)(match - system);
    out.push_back(e);
  }
}

// Returns -1 on failure, so that it can be told from a document without fonts, which gives 0;
// SystemFonts gives 0 for both. The entries last until the next call of the same function.
QSInt32 DocumentFonts(QVDoc doc, const PaletteFontEntry **entries) {
  if (entries) *entries = nullptr;
  if (!doc || !entries) return -1;
  FontListEntry *system = nullptr, *row = nullptr;
  const QSInt32 systemCount = SystemRow(&system);
  QSInt32 count = 0;
  if (QSPlugInTry([&] { count = FontListGet(doc, &row); }) || !row || count < 0) return -1;
  Adapt(row, count, system, systemCount, gDocEntries);
  *entries = gDocEntries.data();
  return count;
}

QSInt32 SystemFonts(const PaletteFontEntry **entries) {
  if (!entries) return 0;
  FontListEntry *system = nullptr;
  const QSInt32 count = SystemRow(&system);
  Adapt(system, count, nullptr, 0, gSystemEntries);
  *entries = gSystemEntries.data();
  return count;
}

QSBool SetFont(QVDoc doc, QSBool fromDocument, QSInt32 index, QSBool unembed) {
  if (!doc || index < 0) return 0;
  FontListEntry *row = nullptr;
  QSInt32 count = 0;
  if (QSPlugInTry([&] { count = FontListGet(fromDocument ? doc : nullptr, &row); }) || !row || index >= count) return 0;
  FontListEntry *entry = &row[index];
  bool unembedded = false;
  // Comes before the line is touched: when the unembedding is asked for and fails, the selection
  // keeps its font.
  if (unembed && (QSPlugInTry([&] { unembedded = FontListUnembed(entry); }) || !unembedded)) return 0;
  bool made = false;
  EditLine *record = SelectionRecord(doc, &made);
  if (!record) return 0;
  QSFixedRect area = RectEmpty();
  // Finish takes area by reference, so it sees what EditLineSetFont stored there although both
  // stand in one call.
  const bool ran = Finish(doc, EditLineSetFont(record, entry, &area), area);
  Let(record, made);
  return ran ? 1 : 0;
}

// Filled by position, so the order has to follow the members of PaletteOps.
const PaletteOps kOps = {Selection, GetAttrs, Apply, SetAlignment, DocumentFonts, SystemFonts, SetFont};

}  // namespace

const PaletteOps *GlossenPaletteOps() { return &kOps; }
