// The metrics procedure records text showing measures codes with: a
// table of twelve shared entries scored by use, the simple and composite
// procedures, and what memory pressure frees.
#include "docfont_priv.h"

#include <cstring>
#include <memory>

#include "pd_code_map.h"
#include "pd_doc.h"
#include "qs_mem.h"

namespace {

// A target and not a hard limit: GetSlot goes past twelve when no entry can be reused, for example
// when callers hold all of them.
constexpr size_t kKeptEntries = 12;
constexpr QSInt32 kHitScore = 10;

// The kind decides both the type behind rec and how it is freed. The two must be set together,
// because rec is cast without any further check.
struct CompositeItem {
  QSInt16 kind;  // 1 simple descendant (PDFontWidths), 0 CIDFont (PDCIDWidths)
  void *rec;
};

// One item for each descendant, in the font's order, so the descendant number a decoded code gives
// is the index here. The records are owned through raw pointers, and only PDCompositeWidthsFree
// frees them; deleting the struct alone would leak them.
struct CompositeWidths {
  QSInt16 count = 0;
  QSInt16 vertical = 0;
  std::vector<CompositeItem> items;
};

PDFontMetricsKey KeyOf(const PDDocFontRec *f) { return {f->baseName, f->head.subtype, f->encodingIndex}; }
bool SameKey(const PDFontMetricsKey &a, const PDFontMetricsKey &b) {
  return a.name == b.name && a.subtype == b.subtype && a.encodingIndex == b.encodingIndex;
}

void FreeCID(PDCIDWidths *w) {
  if (!w) return;
  PDCIDWidthsTableDestroy(w->w);
  PDCIDWidthsTableDestroy(w->w2);
  delete w;
}

// Keeps the purge away from the entry list while it changes: the purge
// runs from inside allocation.
struct ListBusy {
  PDFontTableState *s;
  bool was;
  // The earlier value is kept and put back, so a nested guard does not open the list to the purge
  // while an outer one still needs it closed.
  explicit ListBusy(PDFontTableState *state) : s(state), was(state->listBusy) { s->listBusy = true; }
  ~ListBusy() { s->listBusy = was; }
};

// ---- Simple procedures ----

QSInt32 NextByte(const unsigned char **cursor, QSInt32 *left) {
  // At the end of the text the cursor stays where it is and -1 comes back, which SimpleWidthFixed
  // turns into a width of 0.
  if (*left <= 0) return -1;
  const QSInt32 code = **cursor;
  ++*cursor;
  --*left;
  return code;
}

QSFixed SimpleWidthFixed(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left) {
  const QSInt32 code = NextByte(cursor, left);
  return code < 0 ? 0 : static_cast<PDFontWidths *>(e->widths)->widths[code];
}

// Widths are 16.16 fractions of the em, and this gives thousandths rounded to nearest: 0x8000
// (half an em) becomes 500 << 16, and adding 0x8000 before the shift yields 500.
QSInt16 Round1000(QSFixed w) { return (QSInt16)((QSFixedMultiply(w, 1000 << 16) + 0x8000) >> 16); }

QSInt16 SimpleWidth(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left) {
  return Round1000(SimpleWidthFixed(e, cursor, left));
}

void SimpleDisplacement(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left, QSFixed *w, QSFixed v[2]) {
  *w = SimpleWidthFixed(e, cursor, left);
  v[0] = v[1] = 0;
}

// Drops one hold; the last caller's hold gives the encoding record back,
// the cache's own frees the widths.
bool DropHold(PDFontMetricsEntry *e) {
  if (e->useCount > 0) --e->useCount;
  // A count of 1 means that only the cache still holds the entry. With two callers the count is 3;
  // their releases take it to 2 and then 1, where the encoding goes back while the widths stay for
  // the next lookup.
  if (e->useCount == 1 && e->encoding) {
    PDFontReleaseEncoding(e->encoding);
    e->encoding = nullptr;
  }
  return e->useCount == 0;
}

// Frees the widths only when the cache gives up its own hold, as GetSlot and the purge do. The
// entry itself stays allocated; whoever owns the list deletes or refills it.
void SimpleRelease(PDFontMetricsEntry *e) {
  if (DropHold(e)) {
    PDFontFreeWidths(static_cast<PDFontWidths *>(e->widths));
    e->widths = nullptr;
  }
}

const PDFontMetricsProcs kSimpleProcs = {SimpleWidth, SimpleWidthFixed, SimpleDisplacement, SimpleRelease};

// ---- Composite procedures ----

struct Decoded {
  const CompositeItem *item;
  QSInt32 code;
};

// Decodes one code and picks the descendant that measures it. A null item makes the callers answer
// 0. Without an encoding nothing is read from the text, so a composite entry measures only while
// someone holds it through PDFontAcquireMetricsProcs.
Decoded NextComposite(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left) {
  QSInt32 cid = 0, descendant = 0;
  if (!e->encoding || !PDCompositeNextCID(e->encoding, cursor, left, &cid, &descendant)) return {nullptr, 0};
  const auto *cw = static_cast<CompositeWidths *>(e->widths);
  // A font number past the descendants measures as the first one.
  if (!cw || cw->items.empty()) return {nullptr, 0};
  if (descendant < 0 || descendant >= (QSInt32)cw->items.size()) descendant = 0;
  return {&cw->items[(size_t)descendant], cid};
}

QSFixed CIDWidth(const PDCIDWidths *w, QSInt32 cid) {
  const QSFixed *v = PDCIDWidthsTableFind(w->w, cid);
  return v ? *v : w->dw;
}

// For a CIDFont the answer depends on the writing mode: vertical text gets the advance from W2 or
// the DW2 default, horizontal text the width from W or DW. A simple descendant has 256 widths,
// hence the mask on the code.
QSFixed CompositeWidthFixed(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left) {
  const Decoded d = NextComposite(e, cursor, left);
  if (!d.item || !d.item->rec) return 0;
  if (d.item->kind == 1) return static_cast<PDFontWidths *>(d.item->rec)->widths[d.code & 0xFF];
  const auto *w = static_cast<const PDCIDWidths *>(d.item->rec);
  if (static_cast<CompositeWidths *>(e->widths)->vertical) {
    const QSFixed *v = PDCIDWidthsTableFind(w->w2, d.code);
    return v ? v[0] : w->w1y;
  }
  return CIDWidth(w, d.code);
}

QSInt16 CompositeWidth(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left) {
  return Round1000(CompositeWidthFixed(e, cursor, left));
}

// For a CIDFont this gives the vertical advance and origin whatever the font's vertical flag says.
// A W2 entry holds three values: the advance, then the origin's x and y.
void CompositeDisplacement(PDFontMetricsEntry *e, const unsigned char **cursor, QSInt32 *left, QSFixed *w,
                           QSFixed v[2]) {
  const Decoded d = NextComposite(e, cursor, left);
  *w = v[0] = v[1] = 0;
  if (!d.item || !d.item->rec) return;
  if (d.item->kind == 1) {
    *w = static_cast<PDFontWidths *>(d.item->rec)->widths[d.code & 0xFF];
    return;
  }
  const auto *cw = static_cast<const PDCIDWidths *>(d.item->rec);
  if (const QSFixed *t = PDCIDWidthsTableFind(cw->w2, d.code)) {
    *w = t[0];
    v[0] = t[1];
    v[1] = t[2];
    return;
  }
  *w = cw->w1y;
  // Without a W2 entry the origin lies at half the horizontal width: a glyph 0x10000 wide gets
  // 0x8000.
  v[0] = CIDWidth(cw, d.code) >> 1;
  v[1] = cw->vy;
}

void CompositeRelease(PDFontMetricsEntry *e) {
  if (DropHold(e)) {
    PDCompositeWidthsFree(e->widths);
    e->widths = nullptr;
  }
}

const PDFontMetricsProcs kCompositeProcs = {CompositeWidth, CompositeWidthFixed, CompositeDisplacement,
                                            CompositeRelease};

// ---- The cache ----

PDFontMetricsEntry *Find(PDFontTableState *state, PDDocFontRec *f) {
  // The slot is only a hint. A purge shifts later entries down and GetSlot gives entries to other
  // fonts, so the entry's key and font are compared before it is trusted.
  const QSInt32 slot = f->metricsSlot;
  if (slot < 0 || slot >= (QSInt32)state->metricsEntries.size()) return nullptr;
  PDFontMetricsEntry *e = state->metricsEntries[(size_t)slot];
  // The font too: two records may share a key.
  if (!e->procs || !SameKey(e->key, KeyOf(f)) || e->font != AsFont(f)) return nullptr;
  e->score += kHitScore;
  return e;
}

PDFontMetricsEntry *AddEntry(PDFontTableState *state) {
  auto e = std::make_unique<PDFontMetricsEntry>();
  // The pointer goes into the list before the unique_ptr lets go, so a failing push_back does not
  // leak the entry. From then on the list owns it.
  state->metricsEntries.push_back(e.get());
  return e.release();
}

// Returns an entry holding only the cache's own hold, with no widths yet. It grows the list up to
// twelve entries, then reuses the idle entry with the lowest score, and grows further only when
// there is none.
PDFontMetricsEntry *GetSlot(PDFontTableState *state, PDDocFontRec *f) {
  ListBusy busy(state);
  auto &list = state->metricsEntries;
  PDFontMetricsEntry *e = nullptr;
  // A failure to allocate is ignored here because an idle entry can still be reused. The second
  // AddEntry below is the last resort, and its failure does reach the caller.
  if (list.size() < kKeptEntries) QSTryIgnore([&] { e = AddEntry(state); });
  if (!e) {
    for (PDFontMetricsEntry *c : list)
      if (c->useCount <= 1 && c->score < 0x7FFF && (!e || c->score < e->score)) e = c;
    // An idle entry left by a failed build has no procs and no widths, so there is nothing to
    // release.
    if (e && e->procs && e->useCount == 1) e->procs->Release(e);
  }
  if (!e) e = AddEntry(state);
  e->key = KeyOf(f);
  // The score starts again at one hit, so the use made of the previous font does not shield the
  // new one from reuse.
  if (e->score < 0x7FF5) e->score = kHitScore;
  e->widths = nullptr;
  e->encoding = nullptr;
  // Find rejects an entry without procs, so this one cannot be returned before FindOrBuild has
  // filled it.
  e->procs = nullptr;
  e->font = AsFont(f);
  e->useCount = 1;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == e) f->metricsSlot = (QSInt16)i;
  return e;
}

// Returns the entry without a hold for the caller. Building allocates and may run the purge, and
// the list is no longer marked busy by then; the extra count is what keeps the purge off this
// entry.
PDFontMetricsEntry *FindOrBuild(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  PDFontTableState *state = FontState(f);
  PDFontMetricsEntry *e = Find(state, f);
  if (e) {
    state->currentKey = e->key;
    return e;
  }
  e = GetSlot(state, f);
  state->currentKey = e->key;
  ++e->useCount;  // held while it is built
  const QSErrorCode err = QSTry([&] {
    if (f->head.subtype == QSAtom_Type0) {
      e->widths = PDCompositeWidthsBuild(f);
      e->procs = &kCompositeProcs;
    } else {
      e->widths = PDFontBuildWidths(font);
      e->procs = &kSimpleProcs;
    }
  });
  --e->useCount;
  if (err) {
    // Nothing half-built may be found again.
    e->key = {(QSAtom)-1, (QSAtom)-1, -1};
    e->procs = nullptr;
    QSRaiseNoReturn(err);
  }
  return e;
}

}  // namespace

// Builds one record per descendant, in order. Data not yet available and lack of memory are raised
// after everything built so far is freed; other faults in a CIDFont's tables are reported and the
// composite is still returned.
void *PDCompositeWidthsBuild(PDDocFontRec *font) {
  auto cw = std::make_unique<CompositeWidths>();
  cw->count = font->numDescendants;
  cw->vertical = font->vertical;
  // The unique_ptr would delete the struct but not the records in it. Releasing it into the free
  // function frees both, and only once.
  auto guard = QSOnRaise([&] { PDCompositeWidthsFree(cw.release()); });
  for (QSInt16 i = 0; i < font->numDescendants; ++i) {
    PDDocFontRec *d = font->descendants[i];
    if (d->head.subtype != QSAtom_CIDFontType0 && d->head.subtype != QSAtom_CIDFontType2) {
      cw->items.push_back({1, nullptr});
      cw->items.back().rec = PDFontBuildWidths(AsFont(d));
      continue;
    }
    cw->items.push_back({0, nullptr});
    auto *w = new PDCIDWidths{};
    // The record is stored in the list before its tables are read, so the guard finds and frees it
    // if reading raises.
    cw->items.back().rec = w;
    const LymObj dict = d->head.dict;
    const QSErrorCode err = QSTry([&] {
      // Without DW a glyph is one em wide. Values in the file are thousandths, so a DW of 500
      // becomes 0x8000.
      w->dw = 0x10000;
      const LymObj dw = LymDictGetValue(dict, QSAtom_DW);
      if (LymObjGetType(dw) != LymTypeNull) {
        if (!PDObjIsNumber(dw)) QSRaiseNoReturn(PDErrFontWidths);
        w->dw = QSFixedDivide(LymFixedGetValue(dw), 1000 << 16);
      }
      if (!PDFontReadDW2(dict, &w->w1y, &w->vy)) QSRaiseNoReturn(PDErrFontWidths);
      w->w = PDFontReadCIDWidths(dict, QSAtom_W);
      w->w2 = PDFontReadCIDWidths(dict, QSAtom_W2);
    });
    if (err == QSErrFileNotYet || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
    // Reading stops at the first bad entry and what came before it is kept: with a bad W, the DW
    // and DW2 values still apply and both tables stay null.
    if (err) PDFontReport(d, PDErrFontWidths);
  }
  return cw.release();
}

void PDCompositeWidthsFree(void *widths) {
  auto *cw = static_cast<CompositeWidths *>(widths);
  if (!cw) return;
  for (CompositeItem &it : cw->items) {
    if (it.kind == 1)
      PDFontFreeWidths(static_cast<PDFontWidths *>(it.rec));
    else
      FreeCID(static_cast<PDCIDWidths *>(it.rec));
  }
  delete cw;
}

const PDCIDWidths *PDCompositeWidthsCID(const void *widths, QSInt32 i) {
  const auto *cw = static_cast<const CompositeWidths *>(widths);
  if (!cw || i < 0 || i >= (QSInt32)cw->items.size() || cw->items[(size_t)i].kind != 0) return nullptr;
  return static_cast<const PDCIDWidths *>(cw->items[(size_t)i].rec);
}

// Reads one code and gives its CID and descendant number. It returns false only when no bytes are
// left; each success takes at least one byte, so a loop over the text ends.
bool PDCompositeNextCID(const PDEncodingRec *rec, const unsigned char **cursor, QSInt32 *left, QSInt32 *cid,
                        QSInt32 *descendant) {
  if (*left <= 0) return false;
  *cid = 0;
  *descendant = 0;
  PDCodeMap map = rec->codeMap;
  if (map && map->procs && map->procs->Decode) {
    // Decode works on copies, so a code it rejects leaves the caller's cursor in place for the
    // plain reading below.
    const unsigned char *p = *cursor;
    QSInt32 n = *left;
    PDDecodedCode code;
    if (map->procs->Decode(map, &p, &n, 0, &code)) {
      // Every code takes at least one byte and no more than are left.
      QSInt32 used = code.codeLength;
      if (used < 1) used = 1;
      if (used > *left) used = *left;
      *cursor += used;
      *left -= used;
      if (code.kind != PDCodeString) *cid = (QSInt32)code.value;
      *descendant = code.font;
      return true;
    }
  }
  // Without a usable code map, bytes are joined high byte first, two by default: 0x12 0x34 gives
  // CID 0x1234. If the text ends early, the bytes that are left form the CID.
  const QSInt32 bytes = rec->cidCodeBytes > 0 ? rec->cidCodeBytes : 2;
  QSInt32 v = 0;
  for (QSInt32 i = 0; i<bytes && * left> 0; ++i) {
    v = (v << 8) | **cursor;
    ++*cursor;
    --*left;
  }
  *cid = v;
  return true;
}

// Takes no hold, so a later purge or slot reuse can free the entry. A caller that goes on using it
// must raise useCount and release it, as PDFontGetWidthsForKey does.
extern "C" PDFontMetricsEntry *PDFontBuildMetricsProcs(PDFont font) { return FindOrBuild(font); }

// The caller gets a hold and must end it with the entry's procs->Release. The encoding is fetched
// by the first holder and shared by later ones until the last of them lets go.
extern "C" PDFontMetricsEntry *PDFontAcquireMetricsProcs(PDFont font) {
  PDFontMetricsEntry *e = FindOrBuild(font);
  ++e->useCount;
  if (!e->encoding) {
    const QSErrorCode err = QSTry([&] { e->encoding = PDFontAcquireEncoding(font); });
    if (err) {
      // Gives back the hold just taken; otherwise the entry would count as in use forever and
      // never be purged or reused.
      e->procs->Release(e);
      QSRaiseNoReturn(err);
    }
  }
  return e;
}

// Returns whether anything was freed. It does nothing while the list is busy, since it may have
// been called by an allocation made in the middle of a change to that list.
extern "C" QSBool QSCALL PDFontTablePurge(QSInt32 amount, void *client) {
  auto *table = static_cast<PDDocFontTable>(client);
  PDFontTableState *state = table ? TableState(table) : nullptr;
  if (!state || state->listBusy) return 0;
  ListBusy busy(state);
  auto &list = state->metricsEntries;
  QSInt32 left = amount;
  // Only idle entries go: an entry a caller holds lives until its last
  // release.
  for (size_t i = list.size(); i-- > 0 && left != 0;) {
    PDFontMetricsEntry *e = list[i];
    if (e->useCount > 1) continue;
    if (e->procs && e->useCount == 1) e->procs->Release(e);
    list.erase(list.begin() + (std::ptrdiff_t)i);
    delete e;
    // Each entry counts as 32 whatever its widths take up: an amount of 100 goes to 68, 36, 4 and
    // then 0, so up to four idle entries are dropped.
    left -= 32;
    if (left < 0) left = 0;
  }
  return left < amount;
}

// Frees the widths whatever the hold counts are, so no caller may use an entry afterwards. The
// procs tell which kind of widths an entry has; one whose build failed has neither.
void PDMetricsProcsCacheDestroy(PDDocFontTable table) {
  PDFontTableState *state = TableState(table);
  for (PDFontMetricsEntry *e : state->metricsEntries) {
    if (e->procs == &kSimpleProcs) PDFontFreeWidths(static_cast<PDFontWidths *>(e->widths));
    if (e->procs == &kCompositeProcs) PDCompositeWidthsFree(e->widths);
    delete e;
  }
  state->metricsEntries.clear();
}

extern "C" QSInt32 PDMetricsProcsCacheCount(PDDocFontTable table) {
  return table && table->layer ? (QSInt32)TableState(table)->metricsEntries.size() : 0;
}

extern "C" PDFontMetricsEntry *PDMetricsProcsCacheGet(PDDocFontTable table, QSInt32 i) {
  if (i < 0 || i >= PDMetricsProcsCacheCount(table)) return nullptr;
  return TableState(table)->metricsEntries[(size_t)i];
}

// Only cuts the font's link to its entry, so the next lookup builds a new one. The old entry stays
// in the list until it is reused or purged, and its present holders can go on using it.
extern "C" void PDFontForgetMetrics(PDFont font) {
  if (font) DocFont(font)->metricsSlot = -1;
}
