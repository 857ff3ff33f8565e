// Font encodings: the predefined encodings built from the program's glyph
// tables, the custom encodings of a table, the encoding index of an
// Encoding entry, the table's few encoding records, and the translations
// from codes to host and document characters.
#include "docfont_priv.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "pd_code_map.h"
#include "pd_docfont.h"
#include "pd_model_slots.h"
#include "pd_services.h"
#include "qs_resource.h"

namespace {

using NameMap = std::unordered_map<std::string, QSInt16>;

// Turns a font's Encoding entry into tables that give, for the codes 0 to 255, a glyph name, a
// host code and a document code. PDEncodingsInit reads the glyph lists into gEnc, which holds five
// shared records and the name maps; PDFontFindEncodingRec builds the other records on demand in a
// small cache of the font table. PDEncodingIndexFromObj yields the index that a font stores and
// that selects its record. Callers acquire a record, read its arrays and release it, and the use
// count keeps a held record from being refilled for another font. Text translation runs on a
// record held this way.
struct EncodingGlobals {
  // Subscripted by encoding index. The order is fixed by the resource rows listed in
  // PDEncodingsInit.
  PDEncodingRec predefined[5];
  const char *plain[256];  // the standard encoding's names, the printable ASCII codes' included
  // Glyph name to code, the reverse of the records' names. These turn the names of a Differences
  // array into codes.
  NameMap host, hostExpert, doc;
  std::unordered_map<QSAtom, QSInt16> symbol;  // glyph atom -> code of the Symbol font
};
EncodingGlobals *gEnc = nullptr;
// A clock for the record cache: a record takes the next value when it is found by the search or
// filled, so the smallest lastUse marks the one idle longest.
QSUns32 gStamp = 0;

// A program resource as text; empty when missing.
std::string LoadText(QSInt32 row) {
  // The resource is copied into a string and freed here, so callers own plain text. A missing
  // resource and one of no length look the same to them.
  QSInt32 size = 0;
  void *data = QSLoadProgramResource(row, &size);
  if (!data) return {};
  std::string text(static_cast<const char *>(data), (size_t)size);
  QSFreeResourceData(data);
  return text;
}

// 256 lines, the glyph name of each code (empty for none).
std::vector<std::string> Vector(QSInt32 row) {
  // Starts with 256 empty names, so a short resource leaves its last codes unnamed and callers may
  // index 0 to 255 without a check. Lines past the 256th are ignored.
  std::vector<std::string> v(256);
  const std::string text = LoadText(row);
  size_t pos = 0;
  for (int c = 0; c < 256 && pos < text.size(); ++c) {
    size_t end = text.find('\n', pos);
    // A last line without a line feed still counts; pos then lands one past the end and stops the
    // loop.
    if (end == std::string::npos) end = text.size();
    v[(size_t)c] = text.substr(pos, end - pos);
    pos = end + 1;
  }
  return v;
}

// Guards what enters a name map: values stay within 0 to 255, so a looked-up code that is not -1
// can index a 256-entry table. With one name at 32 and 160, added in that order, the map keeps 32.
void AddName(NameMap &m, const std::string &name, int code) {
  if (!name.empty() && code >= 0 && code < 256) m.emplace(name, (QSInt16)code);  // the first code wins
}

// "code name" lines.
NameMap Pairs(const std::string &text) {
  NameMap m;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    const size_t sp = line.find(' ');
    // For the line "65 A" the space is at 2, atoi stops there and gives 65, and the name is "A". A
    // line without a space is skipped.
    if (sp != std::string::npos) AddName(m, line.substr(sp + 1), atoi(line.c_str()));
    pos = end + 1;
  }
  return m;
}

// Codes are walked upwards, so a name given to several codes is mapped to the lowest. The vector
// must hold 256 entries, as Vector returns.
NameMap FromVector(const std::vector<std::string> &v) {
  NameMap m;
  for (int c = 0; c < 256; ++c) AddName(m, v[(size_t)c], c);
  return m;
}

// The result -1 means that the map has no code for the name. The name must not be null, as it
// becomes a std::string key.
QSInt16 Lookup(const NameMap &m, const char *name) {
  const auto it = m.find(name);
  return it == m.end() ? (QSInt16)-1 : it->second;
}

// Records keep the atom's text rather than the string passed in, because the vectors the names are
// read from are gone once PDEncodingsInit returns.
const char *Intern(const std::string &name) { return QSAtomGetString(QSAtomFromString(name.c_str())); }

// Codes 13 and 32-126 map to themselves, every other code to none.
void PlainMaps(QSInt16 *a, QSInt16 *b) {
  // The second map is optional: PDBuildDocEncodingHostMaps passes null for it.
  for (int c = 0; c < 256; ++c) {
    const QSInt16 v = (c == 13 || (c >= 32 && c <= 126)) ? (QSInt16)c : (QSInt16)-1;
    a[c] = v;
    if (b) b[c] = v;
  }
}

// The Symbol font's own codes, from its standard metrics.
void BuildSymbolCodes(EncodingGlobals &g) {
  // Without this data the symbol map stays empty, and FillSimple then gives -1 to the named codes
  // of a Symbol font.
  const PDBase14Data *sym = PDBase14Find("Symbol");
  if (!sym) return;
  for (const PDBase14Glyph &gl : sym->glyphs)
    if (gl.code >= 0) g.symbol.emplace(QSAtomFromString(gl.name), gl.code);
}

// Composite fonts are left out because they need a record even under the built-in index: their
// codes are cut by a CMap. For the fonts this accepts, the acquire and translate functions have no
// table to offer and take a path of their own.
bool IsBuiltIn(const PDDocFontRec *f) {
  return f->encodingIndex == PDEncodingBuiltIn && f->head.subtype != QSAtom_Type0;
}

// Names other than these three give the built-in index, and callers decide what that means:
// PDEncodingIndexFromObj takes such a name on a composite font as a custom encoding.
QSInt16 BaseOfName(QSAtom a) {
  if (a == QSAtom_MacRomanEncoding) return PDEncodingMacRoman;
  if (a == QSAtom_MacExpertEncoding) return PDEncodingMacExpert;
  if (a == QSAtom_WinAnsiEncoding) return PDEncodingWinAnsi;
  return PDEncodingBuiltIn;
}

// The index is the first custom number plus the position in the list, so entries must not be
// removed or reordered while fonts hold their indexes. The limit keeps the largest index at
// 0x7FFE, inside a QSInt16.
QSInt16 AddCustom(PDFontTableState *state, LymObj e) {
  if (state->customEncodings.size() >= 0x7FFF - PDEncodingFirstCustom) QSRaiseNoReturn(QSErrArrayNoMemory);
  state->customEncodings.push_back(e);
  return (QSInt16)(PDEncodingFirstCustom + state->customEncodings.size() - 1);
}

// Works in layers that must keep their order: the base encoding, then the Differences on top of
// it, then for Symbol fonts new host codes worked out from the final names.
void FillSimple(PDDocFontRec *font, PDEncodingRec *rec) {
  // This also wipes codeMap and useCount, so the caller must have released the code map and picked
  // a record nobody holds.
  memset(rec, 0, sizeof *rec);
  rec->codeClass = font->codeClass;
  const LymObj e = LymDictGetValue(font->head.dict, QSAtom_Encoding);
  const bool isDict = LymObjGetType(e) == LymTypeDict;
  const LymObj baseObj = isDict ? LymDictGetValue(e, QSAtom_BaseEncoding) : LymObjGetNull();
  QSInt16 base;
  if (LymObjGetType(baseObj) == LymTypeName)
    base = BaseOfName(LymNameGetAtom(baseObj));
  else
    base = font->charSet == PDCharSetStandard ? PDEncodingStandard : PDEncodingBuiltIn;
  // With a built-in base the codes stand for themselves and the names stay null from the memset.
  if (base == PDEncodingBuiltIn || !gEnc) {
    for (int c = 0; c < 256; ++c) rec->toHost[c] = rec->toDoc[c] = (QSInt16)c;
  } else {
    const PDEncodingRec &p = gEnc->predefined[base];
    memcpy(rec->toHost, p.toHost, sizeof rec->toHost);
    memcpy(rec->toDoc, p.toDoc, sizeof rec->toDoc);
    memcpy(rec->names, p.names, sizeof rec->names);
  }
  // Begins as the font's charSet value and drops to 0 once a Differences name other than .notdef
  // has no document code.
  rec->allMapped = font->charSet;
  const LymObj diffs = isDict ? LymDictGetValue(e, QSAtom_Differences) : LymObjGetNull();
  if (LymObjGetType(diffs) == LymTypeArray) {
    // An integer sets the code of the next name and further names count up from it: [65 /A /B 97
    // /a] fills 65, 66 and 97. The set flag keeps the first name after an integer from being moved
    // on by one.
    QSInt32 code = 0;
    bool set = false;
    const QSInt32 n = LymArrayGetLength(diffs);
    for (QSInt32 i = 0; i < n; ++i) {
      const LymObj el = LymArrayGetElem(diffs, i);
      if (LymObjGetType(el) == LymTypeInteger) {
        code = LymIntegerGetValue(el);
        set = true;
        continue;
      }
      if (!set) ++code;
      set = false;
      // Ends the whole list, not just this element, and keeps what was read before. After 255 with
      // two names, the first goes to 255 and the second would be 256, so reading stops.
      if (code < 0 || code > 255 || LymObjGetType(el) != LymTypeName) break;
      const char *name = QSAtomGetString(LymNameGetAtom(el));
      rec->names[code] = name;
      rec->toHost[code] = gEnc ? Lookup(gEnc->host, name) : (QSInt16)-1;
      rec->toDoc[code] = gEnc ? Lookup(gEnc->doc, name) : (QSInt16)-1;
      if (rec->toDoc[code] == -1 && strcmp(name, ".notdef")) rec->allMapped = 0;
    }
  }
  if (font->baseName == QSAtom_Symbol && font->encodingIndex != PDEncodingBuiltIn && gEnc) {
    for (int c = 0; c < 256; ++c) {
      if (!rec->names[c]) {
        rec->toHost[c] = (QSInt16)c;
        continue;
      }
      const auto it = gEnc->symbol.find(QSAtomFromString(rec->names[c]));
      rec->toHost[c] = it == gEnc->symbol.end() ? (QSInt16)-1 : it->second;
    }
  }
  rec->encoding = e;
}

// The field is cleared before the release, so the record does not point to a map that is being
// given up. Both fill paths need this done first, as they overwrite the pointer.
void ReleaseCodeMap(PDEncodingRec *rec) {
  PDCodeMap map = rec->codeMap;
  rec->codeMap = nullptr;
  if (map && map->procs && map->procs->Release) map->procs->Release(map);
}

// Composite fonts: their codes are cut by the Encoding's CMap; one that
// cannot be read is a warning, and its codes take two bytes.
void FillComposite(PDDocFontRec *font, PDEncodingRec *rec) {
  // Clears just the fields laid out before allMapped, so the result depends on the order of fields
  // in PDEncodingRec. Later fields keep their values unless set below.
  memset(rec, 0, offsetof(PDEncodingRec, allMapped));
  rec->codeClass = font->codeClass;
  rec->cidCodeBytes = 2;
  rec->encoding = LymDictGetValue(font->head.dict, QSAtom_Encoding);
  PDCMap cmap = nullptr;
  const QSErrorCode err = QSTry([&] { cmap = PDCMapFromLymObj(rec->encoding); });
  // Data not yet arrived and lack of memory are passed on, since a later try may succeed. The
  // caller has marked the record built-in by then and its codeClass is not 1, so the search does
  // not return the half-filled record.
  if (err == QSErrFileNotYet || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  if (err || !cmap) PDFontReport(font, PDErrBadCMap);
  rec->codeMap = PDCMapAsCodeMap(cmap);
}

// Undoes the step from a record to its names array by subtracting the field's offset. The pointer
// must be the one PDFontAcquireGlyphNames returned, not one moved along the array.
PDEncodingRec *RecOfNames(const char *const *names) {
  return reinterpret_cast<PDEncodingRec *>(reinterpret_cast<uintptr_t>(names) - offsetof(PDEncodingRec, names));
}
PDEncodingRec *RecOfHostMap(const QSInt16 *map) {
  return reinterpret_cast<PDEncodingRec *>(reinterpret_cast<uintptr_t>(map) - offsetof(PDEncodingRec, toHost));
}

// The model's procedures.
QSBool DocTablesInit(QSInt16 *docToHost, QSInt16 *hostToDoc) {
  return PDBuildDocEncodingHostMaps(docToHost, hostToDoc);
}
QSBool StdEncodingsInit(PDModelGlobals *) { return PDEncodingsInit(); }
void StdEncodingsFree(PDModelGlobals *) { PDEncodingsShutdown(); }

// The document fonts' rows of the "PDModel" slot list.
#define PD_MODEL_SLOT_IN_Model(procedure)
#define PD_MODEL_SLOT_IN_Content(procedure)
// Rows of the Font layer become table entries; those of the other layers expand to nothing.
#define PD_MODEL_SLOT_IN_Font(procedure) {procedure##SEL, reinterpret_cast<HFTEntry>(&procedure)},
// The declared length must match the Font rows of the list: a surplus row does not compile, while
// a short list leaves zeroed entries that PDDocFontsFillModelTable would install as well.
const struct {
  QSInt32 selector;
  HFTEntry entry;
} kFontModelSlots[PDFontModelSlotCount] = {
#define PD_MODEL_SLOT(number, procedure, layer) PD_MODEL_SLOT_IN_##layer(procedure)
#include "pd_model_slots.def"
#undef PD_MODEL_SLOT
};
#undef PD_MODEL_SLOT_IN_Model
#undef PD_MODEL_SLOT_IN_Content
#undef PD_MODEL_SLOT_IN_Font

void PDDocFontsFillModelTable(HFT table) {
  for (const auto &s : kFontModelSlots) HFTReplaceEntry(table, s.selector, s.entry, 0);
}

// Starts from a zeroed structure, so procedures not assigned here are null. It has static lifetime
// because PDSetFontProcs is handed its address.
const PDFontProcs kModelProcs = [] {
  PDFontProcs p{};
  p.size = sizeof p;
  p.docEncodingTablesInit = DocTablesInit;
  p.stdEncodingsInit = StdEncodingsInit;
  p.stdEncodingsFree = StdEncodingsFree;
  p.mergeCIDWidths = PDFontMergeCIDWidths;
  p.fontForgetMetrics = PDFontForgetMetrics;
  p.fontDictIsNonsymbolic = PDFontDictIsNonsymbolic;
  p.fillModelTable = PDDocFontsFillModelTable;
  return p;
}();

}  // namespace

void PDDocFontsRegisterModel() { PDSetFontProcs(&kModelProcs); }
void PDDocFontsWithdrawModel() { PDSetFontProcs(nullptr); }

// Calling it again drops the earlier tables first, so pointers into the old predefined records end
// here. It returns 0 with gEnc null when the document encoding list is missing.
extern "C" QSBool PDEncodingsInit(void) {
  PDEncodingsShutdown();
  const std::string docText = LoadText(QSResPDFDocEncodingList);
  if (docText.empty()) return 0;
  auto *g = new EncodingGlobals{};
  // Everything is built in g and published in gEnc at the end, so an error halfway leaves no
  // partial tables in view; g is deleted and the error raised again.
  const QSErrorCode err = QSTry([&] {
    g->doc = Pairs(docText);
    g->host = FromVector(Vector(QSResHostEncoding));
    g->hostExpert = Pairs(LoadText(QSResHostExpertEncoding));
    const std::vector<std::string> standard = Vector(QSResStdEncoding);
    for (int c = 0; c < 256; ++c) g->plain[c] = standard[(size_t)c].empty() ? nullptr : Intern(standard[(size_t)c]);
    // The position in this array is the encoding index, so the order must agree with the
    // PDEncoding constants.
    const QSInt32 rows[5] = {QSResMacRomanEncoding, QSResMacExpertEncoding, QSResEncodeGlyphs, QSResStdEncoding,
                             QSResPDFDocEncoding};
    for (int d = 0; d < 5; ++d) {
      PDEncodingRec &r = g->predefined[d];
      r.index = (QSInt16)d;
      if (d == PDEncodingMacExpert)
        for (int c = 0; c < 256; ++c) r.toHost[c] = r.toDoc[c] = (QSInt16)c;
      else
        PlainMaps(r.toHost, r.toDoc);
      // For the document encoding the doc map also serves as host table, so its toHost values are
      // document codes.
      const NameMap &hostTable = d == PDEncodingMacExpert ? g->hostExpert : d == PDEncodingPDFDoc ? g->doc : g->host;
      const std::vector<std::string> names = Vector(rows[d]);
      for (int c = 0; c < 256; ++c) {
        const std::string &n = names[(size_t)c];
        // Like the glyph tables of old, the printable ASCII codes that keep
        // their standard glyph are not named: they are plain characters.
        if (n.empty() || (d != PDEncodingMacExpert && c >= 32 && c <= 126 && n == standard[(size_t)c])) continue;
        r.names[c] = Intern(n);
        // Replaces the starting value even when the lookup fails: a named glyph the host lacks
        // becomes -1.
        r.toHost[c] = Lookup(hostTable, r.names[c]);
        if (d != PDEncodingMacExpert) r.toDoc[c] = Lookup(g->doc, r.names[c]);
      }
    }
    BuildSymbolCodes(*g);
  });
  if (err) {
    delete g;
    QSRaiseNoReturn(err);
  }
  gEnc = g;
  return 1;
}

// Supplies names for printable ASCII codes that the predefined records leave null. The answer
// comes from the standard encoding, whatever the font.
const char *PDPlainGlyphName(int code) { return gEnc && code >= 0 && code < 256 ? gEnc->plain[code] : nullptr; }

// The predefined records go with gEnc whatever their use counts, so holders must have released
// them before.
extern "C" void PDEncodingsShutdown(void) {
  PDBase14Shutdown();
  delete gEnc;
  gEnc = nullptr;
}

// Reads the resources itself instead of using gEnc, so it works before PDEncodingsInit has run.
extern "C" QSBool PDBuildDocEncodingHostMaps(QSInt16 *docToHost, QSInt16 *hostToDoc) {
  PlainMaps(docToHost, nullptr);
  for (int c = 0; c < 256; ++c) hostToDoc[c] = -1;
  const NameMap host = FromVector(Vector(QSResHostEncoding));
  const std::vector<std::string> names = Vector(QSResPDFDocEncoding);
  for (int c = 0; c < 256; ++c)
    if (!names[(size_t)c].empty()) docToHost[c] = Lookup(host, names[(size_t)c].c_str());
  for (int c = 0; c < 256; ++c) {
    if (c == 13 || (c >= 32 && c <= 126)) hostToDoc[c] = (QSInt16)c;
  }
  // Runs after the plain codes are set and overrides them. Codes ascend, so the highest wins: if
  // document codes 45 and 173 both give host 45, hostToDoc[45] ends as 173.
  for (int i = 0; i < 256; ++i)
    if (docToHost[i] >= 0) hostToDoc[docToHost[i]] = (QSInt16)i;
  return 1;
}

extern "C" const PDEncodingRec *PDGetPredefinedEncoding(PDEncodingIndex index) {
  if (!gEnc || index < 0 || index > PDEncodingPDFDoc) return nullptr;
  return &gEnc->predefined[index];
}

extern "C" PDEncodingIndex PDEncodingIndexFromObj(PDDoc doc, LymObj e, QSBool nonsymbolic, QSBool type0) {
  auto *table = static_cast<PDDocFontTable>(PDDocGetFontTable(doc));
  if (!table || !table->layer) QSRaiseNoReturn(QSErrBadParm);
  PDFontTableState *state = TableState(table);
  // An indirect Encoding met before gets its old index back, so fonts sharing it share a record. A
  // direct one that needs a custom index gets a new one at each call.
  if (LymObjIsIndirect(e)) {
    for (size_t i = 0; i < state->customEncodings.size(); ++i)
      if (LymObjEqual(state->customEncodings[i], e)) return (PDEncodingIndex)(PDEncodingFirstCustom + i);
  }
  switch (LymObjGetType(e)) {
    case LymTypeName: {
      const QSInt16 base = BaseOfName(LymNameGetAtom(e));
      // On a composite font an unlisted name is taken to name a CMap and gets its own entry; on a
      // simple font it means the built-in encoding.
      if (base != PDEncodingBuiltIn || !type0) return base;
      return AddCustom(state, e);
    }
    case LymTypeStream:
      // An embedded CMap gets a record of its own rather than sharing the
      // built-in one of simple fonts.
      return type0 ? AddCustom(state, e) : (QSInt16)PDEncodingBuiltIn;
    case LymTypeDict: {
      QSInt16 base = nonsymbolic ? PDEncodingStandard : PDEncodingBuiltIn;
      const LymObj b = LymDictGetValue(e, QSAtom_BaseEncoding);
      if (LymObjGetType(b) == LymTypeName) base = BaseOfName(LymNameGetAtom(b));
      const LymObj d = LymDictGetValue(e, QSAtom_Differences);
      // Without Differences the dictionary adds nothing to its base, so the base's index will do.
      // An empty array over a built-in base is treated the same way below.
      if (LymObjGetType(d) != LymTypeArray) return base;
      if (base != PDEncodingBuiltIn || LymArrayGetLength(d) > 0) return AddCustom(state, e);
      return PDEncodingBuiltIn;
    }
    default: return PDEncodingBuiltIn;
  }
}

extern "C" PDEncodingRec *PDFontFindEncodingRec(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  PDFontTableState *state = FontState(f);
  // One remembered pair spares the search when the same encoding is asked for repeatedly.
  if (state->cachedIndex == f->encodingIndex && state->cachedRec) return state->cachedRec;
  state->cachedIndex = f->encodingIndex;
  // Cleared before any filling, so an error leaves the new cachedIndex with no record and the next
  // call searches again.
  state->cachedRec = nullptr;
  for (PDEncodingRec *r : state->encodingRecs) {
    // Records of composite fonts and ones whose filling failed can also carry the built-in index;
    // the codeClass test keeps them from being taken for the simple built-in record.
    if (r->index == f->encodingIndex && (r->index != PDEncodingBuiltIn || r->codeClass == 1)) {
      r->lastUse = gStamp++;
      state->cachedRec = r;
      return r;
    }
  }
  PDEncodingRec *chosen = nullptr;
  if (state->encodingRecs.size() < 4) {
    QSTryIgnoreButNoMemory([&] {
      chosen = new PDEncodingRec{};
      state->encodingRecs.push_back(chosen);
    });
  }
  if (!chosen) {
    // Picks the idle record used longest ago: with stamps 7, 3 and 9, where the one at 3 is held,
    // the record at 7 is refilled.
    for (PDEncodingRec *r : state->encodingRecs)
      if (r->useCount == 0 && (!chosen || r->lastUse < chosen->lastUse)) chosen = r;
  }
  if (!chosen) {
    // Every record is in use: one more.
    auto *r = new PDEncodingRec{};
    state->encodingRecs.push_back(r);
    chosen = r;
  }
  // The old index goes first: should filling raise, the record cannot be found under an encoding
  // it no longer describes. The real index is set after the fill, which also clears this field.
  chosen->index = PDEncodingBuiltIn;
  ReleaseCodeMap(chosen);
  if (f->head.subtype == QSAtom_Type0) {
    FillComposite(f, chosen);
  } else if (f->encodingIndex != PDEncodingBuiltIn) {
    FillSimple(f, chosen);
  } else {
    memset(chosen, 0, sizeof *chosen);
    chosen->codeClass = 1;
  }
  chosen->index = f->encodingIndex;
  chosen->lastUse = gStamp++;
  state->cachedRec = chosen;
  return chosen;
}

// Deletes the records even when their use count is not zero, so it belongs to the teardown of the
// table.
void PDEncodingCacheDestroy(PDFontTableState *state) {
  for (PDEncodingRec *r : state->encodingRecs) {
    ReleaseCodeMap(r);
    delete r;
  }
  state->encodingRecs.clear();
  state->cachedRec = nullptr;
  state->cachedIndex = -1;
}

// Simple fonts with a predefined index share the records in gEnc; the rest go through the cache.
// The count is raised in both cases, and it is what stops a cached record from being recycled, so
// a release must follow.
extern "C" PDEncodingRec *PDFontAcquireEncoding(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  PDEncodingRec *rec = nullptr;
  if (f->encodingIndex >= 0 && f->encodingIndex <= PDEncodingPDFDoc && f->head.subtype != QSAtom_Type0 && gEnc)
    rec = &gEnc->predefined[f->encodingIndex];
  else
    rec = PDFontFindEncodingRec(font);
  ++rec->useCount;
  return rec;
}

extern "C" void PDFontReleaseEncoding(PDEncodingRec *rec) {
  if (rec && rec->useCount > 0) --rec->useCount;
}

// Null means a built-in encoding and takes no hold; PDFontReleaseGlyphNames accepts that null, so
// callers can release without a test.
extern "C" const char *const *PDFontAcquireGlyphNames(PDFont font) {
  PDDocFontRec *f = PDFontValidate(font);
  if (IsBuiltIn(f)) return nullptr;
  return PDFontAcquireEncoding(font)->names;
}

extern "C" void PDFontReleaseGlyphNames(const char *const *names) {
  if (names) PDFontReleaseEncoding(RecOfNames(names));
}

extern "C" const QSInt16 *PDFontAcquireHostMap(PDFont font) {
  if (IsBuiltIn(DocFont(font))) return nullptr;
  return PDFontAcquireEncoding(font)->toHost;
}

extern "C" void PDFontReleaseHostMap(const QSInt16 *map) {
  if (map) PDFontReleaseEncoding(RecOfHostMap(map));
}

// Takes no hold, so there is nothing to release; the pointer is good until PDEncodingsShutdown.
extern "C" const char *const *PDGetPDFDocEncodingGlyphNames(void) {
  return gEnc ? gEnc->predefined[PDEncodingPDFDoc].names : nullptr;
}

extern "C" void PDFontRemapToHost(PDFont font, const QSInt16 *in, QSInt16 *out) {
  if (IsBuiltIn(DocFont(font))) {
    memcpy(out, in, 256 * sizeof(QSInt16));
    return;
  }
  const QSInt16 *map = PDFontAcquireHostMap(font);
  // Moves per-code values to host positions: if code 200 has host code 65, out[65] becomes
  // in[200]. Host codes that nothing maps to stay 0, and the highest of several codes wins. The
  // arrays must not overlap, since out is cleared before in is read.
  memset(out, 0, 256 * sizeof(QSInt16));
  for (int c = 0; c < 256; ++c)
    if (map[c] >= 0 && map[c] < 256) out[map[c]] = in[c];
  PDFontReleaseHostMap(map);
}

namespace {

// Runs f over the font's encoding record while it is held.
template <class F>
void WithEncoding(PDFont font, F &&f) {
  // The release hangs on scope exit, so the hold ends even if the callback raises.
  PDEncodingRec *rec = PDFontAcquireEncoding(font);
  auto release = QSScopeExit([&] { PDFontReleaseEncoding(rec); });
  f(*rec);
}

}  // namespace

extern "C" QSBool PDFontTranslateToHost(PDFont font, const unsigned char *codes, unsigned char *out, QSInt32 count) {
  if (IsBuiltIn(DocFont(font))) return 0;
  WithEncoding(font, [&](const PDEncodingRec &r) {
    for (QSInt32 i = 0; i < count; ++i) {
      const QSInt16 h = r.toHost[codes[i]];
      out[i] = h < 0 ? ' ' : (unsigned char)h;
    }
  });
  return 1;
}

// Stops at the first code without a host code and returns 0; out then holds the characters
// translated before it.
extern "C" QSBool PDFontTranslateToHostStrict(PDFont font, const unsigned char *codes, unsigned char *out,
                                              QSInt32 count) {
  if (IsBuiltIn(DocFont(font))) return 0;
  bool ok = true;
  WithEncoding(font, [&](const PDEncodingRec &r) {
    for (QSInt32 i = 0; i < count && ok; ++i) {
      const QSInt16 h = r.toHost[codes[i]];
      if (h < 0)
        ok = false;
      else
        out[i] = (unsigned char)h;
    }
  });
  return ok;
}

// Raises an error for a built-in encoding, where the host translations return 0.
extern "C" void PDFontTranslateToDocEncoding(PDFont font, const unsigned char *codes, unsigned char *out,
                                             QSInt32 count) {
  if (IsBuiltIn(DocFont(font))) QSRaiseNoReturn(QSErrBadParm);
  WithEncoding(font, [&](const PDEncodingRec &r) {
    for (QSInt32 i = 0; i < count; ++i) {
      const QSInt16 d = r.toDoc[codes[i]];
      out[i] = d < 0 ? ' ' : (unsigned char)d;
    }
  });
}

extern "C" void PDFontCheckUnmappedCodes(PDFont font, const unsigned char *codes, QSInt32 count) {
  PDDocFontRec *f = DocFont(font);
  if ((FontState(f)->reportFlags & kReportedUnmapped) || IsBuiltIn(f)) return;
  WithEncoding(font, [&](const PDEncodingRec &r) {
    for (QSInt32 i = 0; i < count; ++i) {
      const unsigned char c = codes[i];
      // Codes that have a host code, no name or the name .notdef are not worth a report. The first
      // one left is reported and ends the scan, and the flag in the table's state silences later
      // calls for its other fonts too.
      if (r.toHost[c] != -1 || !r.names[c] || !strcmp(r.names[c], ".notdef")) continue;
      FontState(f)->reportFlags |= kReportedUnmapped;
      char text[96];
      // At most 62 name bytes, a space, three digits and the zero make 67, which fits.
      snprintf(text, sizeof text, "%.62s %d", PDFontName(f), c);
      QSTryIgnore([&] { PDDocRecordError(f->head.doc, PDErrUnmappedCode, text); });
      return;
    }
  });
}

extern "C" QSBool PDFontCodesToHostText(PDFont font, const unsigned char *codes, char *out, const QSFixed (*pairsIn)[2],
                                        QSFixed (*pairsOut)[2], QSInt32 count, QSInt32 outCapacity, QSInt32 *outCount,
                                        QSBool *unmapped) {
  PDDocFontRec *f = DocFont(font);
  *outCount = 0;
  if (IsBuiltIn(f) || f->head.subtype == QSAtom_Type0) return 0;
  PDFontMetricsEntry *entry = nullptr;
  auto release = QSScopeExit([&] {
    if (entry) entry->procs->Release(entry);
  });
  QSInt32 n = 0;
  auto emit = [&](QSInt16 h, QSFixed a, QSFixed b) {
    // Output past the capacity is dropped, and outCount counts what was stored. A ligature yields
    // two characters, so full output may need twice count.
    if (n >= outCapacity) return;
    out[n] = h < 0 ? ' ' : (char)h;
    pairsOut[n][0] = a;
    pairsOut[n][1] = b;
    ++n;
  };
  WithEncoding(font, [&](const PDEncodingRec &r) {
    for (QSInt32 i = 0; i < count; ++i) {
      const unsigned char c = codes[i];
      const QSFixed a = pairsIn[i][0], second = pairsIn[i][1];
      const char *name = r.names[c];
      if (r.toHost[c] >= 0) {
        emit(r.toHost[c], a, second);
      } else if (name && (!strcmp(name, "fi") || !strcmp(name, "fl"))) {
        // Metrics are fetched at the first ligature without a host code and released on exit, so
        // other text does not pay for them.
        if (!entry) entry = PDFontAcquireMetricsProcs(font);
        const auto *w = static_cast<const PDFontWidths *>(entry->widths);
        const int other = name[1] == 'i' ? 105 : 108;
        const QSFixed wf = w->widths[102], w2 = w->widths[other];
        // Splits the ligature's advance so that the parts add up to a. With f 278 and i 222, an
        // advance of 520 gives 278 and 242, and 480 gives 258 and 222.
        if (a >= wf + w2) {
          emit(r.toHost[102], wf, second);
          emit(r.toHost[other], a - wf, second);
        } else {
          emit(r.toHost[102], a - w2, second);
          emit(r.toHost[other], w2, second);
        }
      } else if (name && !strcmp(name, "fraction")) {
        emit(r.toHost[47], a, second);
      } else {
        emit(-1, a, second);
        // Set but not cleared here, so the caller must start it at 0.
        if (unmapped) *unmapped = 1;
      }
    }
  });
  *outCount = n;
  return 1;
}
