// The document font lists and the notifications that drop them.
#include "gl_fontlist.h"

#include <algorithm>
#include <cstring>

#include "gl_errors.h"
#include "gl_menus.h"
#include "pde_sysfont.h"

namespace {

// Keeps a table of font lists, built on first request by FontListGet and reused until dropped. Row
// 0 holds the installed fonts under a null key and is filled before the first document row,
// because document entries are matched against it and point into it. Later rows belong to one
// document each, in order of arrival. Closing a document or saving it in full drops its row, so
// the next request builds it again. Entries own their PDE objects as their flags and sysFont tell,
// and FreeRow gives those back.
constexpr QSInt32 kGrowth = 15;
constexpr QSInt32 kWaitCursor = 1112;
constexpr QSUns32 kFullSave = 0x01;
constexpr QSInt32 kNameSize = 255;
// Keeps the byte size of a full row within 0x7FFFFFF, so the multiplication in Append cannot
// overflow.
constexpr QSInt32 kMaxEntries = 0x7FFFFFF / (QSInt32)sizeof(FontListEntry);

// The entries sit in their own heap block, so moving a Row within the table leaves pointers to its
// entries valid; growing or sorting the row does not.
struct Row {
  QVDoc key;
  FontListEntry *entries;
  QSInt32 count;
  QSInt32 capacity;
};

Row gRows[kGLFontListRows];
QSInt32 gRowCount = 0;

void *gSysFontCallable = nullptr;
void *gPageFontCallable = nullptr;
struct Registered {
  QSInt32 kind;
  void *callable;
};
// One slot for each of the two Register calls in FontListInit; the callables are kept because
// unregistering needs the same ones.
Registered gNotes[2];
QSInt32 gNoteCount = 0;

const char *NameOf(QSUns32 atom) {
  const char *s = GL_CORE(AtomGetString, QSCoreAtomGetStringProc)((QSAtom)atom);
  return s ? s : "";
}

// Names are compared as strings, since atom numbers say nothing about alphabetical order. Among
// equal names a document font comes first, so FontListFindByName finds it before an added
// installed one.
bool Before(const FontListEntry &a, const FontListEntry &b) {
  const int order = std::strcmp(NameOf(a.name), NameOf(b.name));  // strcmp compares unsigned bytes
  if (order != 0) return order < 0;
  return a.docFont && !b.docFont;
}

void Sort(Row &row) { std::stable_sort(row.entries, row.entries + row.count, Before); }

// Grows in steps of 15 and returns a zeroed entry, valid until the row next grows or is sorted. It
// raises when memory runs out, before the old block is touched, so the row stays whole; callers
// must be ready for the raise.
FontListEntry &Append(Row &row) {
  if (row.count == row.capacity) {
    if (row.capacity > kMaxEntries - kGrowth) QSPlugInRaise(GLErrNoMemory);
    const QSInt32 grown = row.capacity + kGrowth;
    auto *fresh = static_cast<FontListEntry *>(GLAlloc((QSUns32)grown * sizeof(FontListEntry)));
    if (!fresh) QSPlugInRaise(GLErrNoMemory);
    std::memset(fresh, 0, (size_t)grown * sizeof(FontListEntry));
    if (row.entries) std::memcpy(fresh, row.entries, (size_t)row.count * sizeof(FontListEntry));
    GLFree(row.entries);
    row.entries = fresh;
    row.capacity = grown;
  }
  FontListEntry &e = row.entries[row.count++];
  std::memset(&e, 0, sizeof e);
  return e;
}

// Each release has its own try, so one that raises does not keep the remaining entries from being
// freed. A font without the owned flag belongs to another entry and is left alone.
void FreeRow(Row &row) {
  for (QSInt32 i = 0; i < row.count; ++i) {
    FontListEntry &e = row.entries[i];
    if ((e.flags & kGLFontOwned) && e.font) QSPlugInTry([&] { GL_READ(PDERelease)(e.font); });
    if (e.sysFont) QSPlugInTry([&] { GL_READ(PDERelease)(e.sysFont); });
  }
  GLFree(row.entries);
  std::memset(&row, 0, sizeof row);
}

// A document search starts at row 1, past the installed fonts, while a null document finds row 0.
QSInt32 FindRow(QVDoc doc) {
  for (QSInt32 i = doc ? 1 : 0; i < gRowCount; ++i)
    if (gRows[i].key == doc) return i;
  return -1;
}

// Rows above the index move down by one, so row numbers held from before are stale. Dropping row 1
// of 4 moves two rows and clears the last slot.
void DropRow(QSInt32 index) {
  FreeRow(gRows[index]);
  std::memmove(gRows + index, gRows + index + 1, (size_t)(gRowCount - index - 1) * sizeof(Row));
  --gRowCount;
  std::memset(gRows + gRowCount, 0, sizeof(Row));
}

// The client data is a row number, not a pointer. Errors are caught here rather than thrown
// through the host's enumeration, and 1 is returned for skipped fonts too.
QSBool QSCALL SysFontProc(PDESysFont font, void *clientData) {
  Row &row = gRows[(QSInt32)(intptr_t)clientData];
  QSAtom info[4] = {};
  if (QSPlugInTry([&] { GL_SYSFONT(PDESysFontGetInfo)(font, info, (QSInt32)sizeof info); })) return 1;
  for (QSInt32 i = 0; i < row.count; ++i)
    if (row.entries[i].name == info[0]) return 1;
  if (info[2] != GLAtom("Roman")) return 1;
  QSPlugInTry([&] {
    FontListEntry &e = Append(row);
    // The reference is taken before sysFont is set, so FreeRow never releases one that was not
    // acquired.
    GL_READ(PDEAcquire)(font);
    e.sysFont = font;
    e.name = info[0];
    e.encoding = 2;
    e.subtype = info[1];
    e.flags = kGLFontInstalled;
  });
  return 1;
}

// A subset's installed font is looked up without its prefix, and only by
// a name that is already an atom.
void MatchInstalled(FontListEntry &e, const char *name) {
  QSAtom look = (QSAtom)e.name;
  if (e.flags & kGLFontSubset) {
    // Seven characters are skipped, the six letters and the plus sign: "ABCDEF+Name" is looked up
    // as "Name". If no such atom exists, no installed entry can bear the name.
    if (!GL_CORE(AtomExistsForString, QSBool(QSCALL *)(const char *, QSAtom *))(name + 7, &look)) return;
  }
  if (gRowCount == 0) return;
  Row &sys = gRows[0];
  for (QSInt32 i = 0; i < sys.count; ++i) {
    if (sys.entries[i].name == look && sys.entries[i].encoding == e.encoding) {
      e.match = &sys.entries[i];
      e.flags |= kGLFontInstalled;
      return;
    }
  }
}

// The local `font` owns the new PDE font until an entry takes it over and the local is cleared. If
// anything raises before that, the release after the try gives it back.
QSBool QSCALL PageFontProc(PDFont docFont, const char *, void *clientData) {
  Row &row = gRows[(QSInt32)(intptr_t)clientData];
  PDEFont font = nullptr;
  QSPlugInTry([&] {
    LymObj dict = GL_MODEL(PDFontGetLymObj)(docFont);
    font = GL_WRITE(PDEFontCreateFromLymObj)(&dict);
    char name[kNameSize + 1] = {};
    GL_MODEL_AS(PDFontGetName, GLPDFontGetNameProc)(docFont, name, kNameSize);
    name[kNameSize] = 0;
    const QSUns32 atom = GLAtom(name);
    const QSInt32 encoding = GL_MODEL_AS(PDFontGetEncodingIndex, GLPDFontGetEncodingIndexProc)(docFont);
    const bool embedded = GL_MODEL_AS(PDFontIsEmbedded, GLPDFontIsEmbeddedProc)(docFont) != 0;
    const bool subset = FontIsSubset(docFont);
    for (QSInt32 i = 0; i < row.count; ++i) {
      const FontListEntry &o = row.entries[i];
      // The same font object counts as a duplicate, and so does one that agrees in name, encoding,
      // embedding and subset state. An embedded and an unembedded font of one name therefore both
      // stay listed.
      if (o.font == font ||
          (o.name == atom && o.encoding == encoding && ((o.flags & kGLFontEmbedded) != 0) == embedded &&
           ((o.flags & kGLFontSubset) != 0) == subset)) {
        PDEFont held = font;
        // Cleared before the release, so a raise in it cannot lead to a second release below.
        font = nullptr;
        GL_READ(PDERelease)(held);
        return;
      }
    }
    FontListEntry &e = Append(row);
    e.font = font;
    font = nullptr;
    e.docFont = docFont;
    e.name = atom;
    e.encoding = encoding;
    e.subtype = GL_MODEL_AS(PDFontGetSubtype, GLPDFontGetSubtypeProc)(docFont);
    e.flags = (embedded ? kGLFontEmbedded : 0) | (subset ? kGLFontSubset : 0) | kGLFontOwned;
    MatchInstalled(e, name);
  });
  if (font) QSPlugInTry([&] { GL_READ(PDERelease)(font); });
  return 1;
}

void QSCALL OnDocClosing(void *doc, void *) { FontListDrop(static_cast<QVDoc>(doc)); }

void QSCALL OnDocSaving(void *doc, void *params, void *) {
  const auto *p = static_cast<const PDSaveParamsRec *>(params);
  if (!p || !(p->flags & kFullSave)) return;
  if (QVDoc shown = ViewerDocOfPDDoc(static_cast<PDDoc>(doc))) FontListDrop(shown);
}

void Register(QSInt32 kind, void *procedure) {
  void *callable = GLCallable(procedure);
  GL_VIEW(QSNotifierRegister)(kind, gGLSelf, callable, nullptr);
  gNotes[gNoteCount++] = {kind, callable};
}

// Takes the pointer by reference and clears it, which lets FontListFreeAll run repeatedly.
void DestroyCallable(void *&callable) {
  if (callable) GL_CORE(CallbackDestroy, void(QSCALL *)(void *))(callable);
  callable = nullptr;
}

}  // namespace

// Frees everything first, so a repeated start does not register the notifications twice. No list
// is built here.
bool FontListInit() {
  FontListFreeAll();
  gSysFontCallable = GLCallable(reinterpret_cast<void *>(SysFontProc));
  gPageFontCallable = GLCallable(reinterpret_cast<void *>(PageFontProc));
  Register(QSNotifQVDocBeforeClose, reinterpret_cast<void *>(OnDocClosing));
  Register(QSNotifPDDocBeforeSaveEx, reinterpret_cast<void *>(OnDocSaving));
  return true;
}

// Rows go from the last to the first, so the installed fonts that document entries point to
// outlive those entries. Each notification is unregistered before its callable is destroyed.
void FontListFreeAll() {
  while (gRowCount > 0) DropRow(gRowCount - 1);
  for (QSInt32 i = 0; i < gNoteCount; ++i) {
    GL_VIEW(QSNotifierUnregister)(gNotes[i].kind, gGLSelf, gNotes[i].callable, nullptr);
    DestroyCallable(gNotes[i].callable);
  }
  gNoteCount = 0;
  DestroyCallable(gSysFontCallable);
  DestroyCallable(gPageFontCallable);
}

QSInt32 FontListRowCount() { return gRowCount; }

// The returned array belongs to the row and must not be freed or kept across calls that may grow,
// sort or drop it. Errors are raised again after clean-up; without FontListInit a missing row
// gives 0.
QSInt32 FontListGet(QVDoc doc, FontListEntry **entries) {
  if (entries) *entries = nullptr;
  QSInt32 at = FindRow(doc);
  if (at < 0) {
    if (!gSysFontCallable) return 0;
    QVCursor before = GL_VIEW(QVSysGetCursor)();
    GL_VIEW(QVSysSetCursor)(GL_VIEW(QVSysGetStandardCursor)(kWaitCursor));
    // The raise is caught here so that the cursor is restored on failure as well.
    const QSErrorCode code = QSPlugInTry([&] {
      if (gRowCount == 0) {
        gRowCount = 1;
        std::memset(&gRows[0], 0, sizeof(Row));
        GL_SYSFONT(PDEEnumSysFonts)(reinterpret_cast<PDEEnumSysFontsProc>(gSysFontCallable), (void *)(intptr_t)0);
        Sort(gRows[0]);
      }
      at = 0;
      if (!doc) return;
      // Must run before the new index is taken, since dropping shifts the rows. Row 0 is never
      // chosen, as document entries point into it.
      if (gRowCount == kGLFontListRows) DropRow(1);  // the oldest document's row makes room
      PDDoc pd = GL_VIEW_AS(QVDocGetPDDoc, GLQVDocGetPDDocProc)(doc);
      at = gRowCount++;
      std::memset(&gRows[at], 0, sizeof(Row));
      if (pd) GL_MODEL(PDDocEnumPageRangeFonts)
      (pd, 0, -2, reinterpret_cast<PDFontEnumProc>(gPageFontCallable), (void *)(intptr_t)at, nullptr, nullptr);
      // The key is set only once the enumeration has finished; until then its absence marks the
      // row as incomplete for the clean-up below.
      gRows[at].key = doc;
      Sort(gRows[at]);
    });
    GL_VIEW(QVSysSetCursor)(before);
    if (code) {
      // A row left half built goes; a keyless row matches no document.
      if (at > 0 && at < gRowCount && !gRows[at].key) DropRow(at);
      QSPlugInRaise(code);
    }
  }
  if (entries) *entries = gRows[at].entries;
  return gRows[at].count;
}

FontListEntry *FontListFindByName(QVDoc doc, QSAtom name) {
  FontListEntry *entries = nullptr;
  const QSInt32 n = FontListGet(doc, &entries);
  for (QSInt32 i = 0; i < n; ++i)
    if (entries[i].name == name) return &entries[i];
  return nullptr;
}

// Tries the very font object in its document's list first, then its name there, and last its name
// among the installed fonts.
FontListEntry *FontListFindForFont(PDEFont font) {
  if (!font) return nullptr;
  LymObj dict;
  GL_READ(PDEFontGetLymObj)(font, &dict);
  LymDoc lym = GL_LYM(LymObjGetDoc)(dict);
  QVDoc doc = lym ? ViewerDocOfLymDoc(lym) : nullptr;
  if (doc) {
    FontListEntry *entries = nullptr;
    const QSInt32 n = FontListGet(doc, &entries);
    for (QSInt32 i = 0; i < n; ++i)
      if (entries[i].font == font) return &entries[i];
  }
  PDEFontAttrs attrs;
  std::memset(&attrs, 0, sizeof attrs);
  GL_READ(PDEFontGetAttrs)(font, &attrs, (QSInt32)sizeof attrs);
  FontListEntry *found = doc ? FontListFindByName(doc, attrs.name) : nullptr;
  return found ? found : FontListFindByName(nullptr, attrs.name);
}

// Does nothing unless the document's list is already built; it never builds one.
void FontListAddUsed(QVDoc doc, const FontListEntry *entry) {
  const QSInt32 at = FindRow(doc);
  if (!doc || at < 0 || !entry) return;
  Row &row = gRows[at];
  for (QSInt32 i = 0; i < row.count; ++i) {
    const FontListEntry &o = row.entries[i];
    if (o.font && o.font == entry->font) return;
    // An embedded or subset font of the same name does not count as a match, so the installed font
    // is still added beside it.
    if (o.name == entry->name && o.encoding == entry->encoding && !(o.flags & (kGLFontEmbedded | kGLFontSubset)))
      return;
  }
  FontListEntry copy = *entry;
  FontListEntry &e = Append(row);
  e = copy;
  // No reference is taken for the copy, so keeping sysFont would make FreeRow release the one held
  // by the source entry.
  e.sysFont = nullptr;
  e.flags = (copy.flags | kGLFontInstalled) & ~(QSUns32)kGLFontOwned;  // the font stays the given entry's
  e.match = const_cast<FontListEntry *>(entry);
  Sort(row);
}

// Subsets are refused, since they carry only part of the font. The flag is cleared even when the
// font has no descriptor dictionary.
bool FontListUnembed(FontListEntry *entry) {
  if (!entry || !entry->docFont || !(entry->flags & kGLFontEmbedded) || (entry->flags & kGLFontSubset)) return false;
  LymObj dict = GL_MODEL(PDFontGetLymObj)(entry->docFont);
  LymObj descriptor = GL_LYM(LymDictGetValue)(dict, GLAtom("FontDescriptor"));
  if (GL_LYM(LymObjGetType)(descriptor) == LymTypeDict) {
    // A descriptor keeps its font program under one of these three keys, depending on the font
    // type, so all are removed.
    for (const char *key : {"FontFile", "FontFile2", "FontFile3"}) GL_LYM(LymDictRemoveKey)(descriptor, GLAtom(key));
  }
  entry->flags &= ~(QSUns32)kGLFontEmbedded;
  return true;
}

bool FontNameIsSubset(const char *name) {
  if (!name) return false;
  // A short name ends the loop at its terminator, so nothing behind it is read: "ABC" fails at
  // index 3.
  for (int i = 0; i < 6; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return false;
  return name[6] == '+';
}

bool FontIsSubset(PDFont font) {
  if (!font) return false;
  LymObj base = GL_LYM(LymDictGetValue)(GL_MODEL(PDFontGetLymObj)(font), GLAtom("BaseFont"));
  if (GL_LYM(LymObjGetType)(base) != LymTypeName) return false;
  return FontNameIsSubset(NameOf(GL_LYM(LymNameGetAtom)(base)));
}

void FontListDrop(QVDoc doc) {
  if (!doc) return;
  const QSInt32 at = FindRow(doc);
  // Row 0 is excluded along with the not-found -1, so the installed fonts stay until
  // FontListFreeAll.
  if (at > 0) DropRow(at);
}
