// The document font record and the font layer's state of a table.
#ifndef DOCFONT_PRIV_H
#define DOCFONT_PRIV_H

#include <map>
#include <vector>

#include "pd_docfont.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_page_records.h"
#include "pd_type3.h"
#include "qs_atom.h"
#include "qs_error.h"

struct PDFontMetricsOwner;

// Begins with the record the model reads (subtype, metrics, dictionary,
// document).
struct PDDocFontRec {
  PDFontRec head;
  QSInt32 fontServerID;
  QSAtom baseName;
  QSUns16 index;
  PDEncodingIndex encodingIndex;
  uint8_t style;
  QSInt16 charSet;
  QSInt16 metricsSlot;
  QSUns32 flags;
  QSInt16 textCacheSlot;
  QSInt16 defaultWidth;
  uint8_t substChar;
  const char *usedName;
  QSFixedRect textBox;
  PDFontMetricsOwner *metrics;
  PDDocFontTable table;
  QSInt32 useCount;
  QSInt16 vertical;
  QSInt16 codeClass;
  QSInt16 numDescendants;
  PDDocFontRec **descendants;  // owned
  QSAtom collection;
  QSBool enumerated;
  PDType3Record *type3;  // an item of the table's Type 3 records, or null
};

// Bits of a document's font problems already reported.
enum { kReportedFont = 0x1, kReportedUnmapped = 0x80 };

struct PDFontTableState {
  std::vector<LymObj> customEncodings;
  std::vector<PDEncodingRec *> encodingRecs;
  PDEncodingIndex cachedIndex = -1;
  PDEncodingRec *cachedRec = nullptr;
  std::vector<PDFontMetricsEntry *> metricsEntries;
  std::vector<PDFontTextCacheEntry *> textCache;
  QSNameTable names = nullptr;
  PDFontMetricsKey currentKey{(QSAtom)-1, (QSAtom)-1, -1};
  uint8_t reportFlags = 0;
  std::vector<LymObj> visiting;  // dictionaries being resolved
  bool purgeRegistered = false;
  bool listBusy = false;        // the metrics entries are being changed
  QSItemArray type3 = nullptr;  // PDType3Record items, in the order added
  // By font index: the glyph names of built-in encodings, once read.
  std::map<QSUns16, std::vector<const char *>> builtInNames;
};

inline PDDocFontRec *DocFont(PDFont f) { return reinterpret_cast<PDDocFontRec *>(f); }
inline PDFont AsFont(PDDocFontRec *f) { return &f->head; }
inline PDFontTableState *TableState(PDDocFontTable t) { return static_cast<PDFontTableState *>(t->layer); }
inline PDFontTableState *FontState(const PDDocFontRec *f) { return TableState(f->table); }

// Raises 0x40000003 unless the font belongs to an open document's table.
PDDocFontRec *PDFontValidate(PDFont font);
// Records a warning with the font's name unless the document has reported
// one of that kind; never raises.
void PDFontReport(PDDocFontRec *font, QSErrorCode code, uint8_t kind = kReportedFont);
const char *PDFontName(const PDDocFontRec *font);

// Dictionary reading that answers defaults for a wrong type.
bool PDObjIsNumber(LymObj obj);
bool PDObjGetInt(LymObj obj, QSInt32 *out);
LymObj PDFontDescriptorOf(LymObj dict);

// Parsed metrics of a standard font from the program's resources.
struct PDBase14Glyph {
  QSInt16 code;  // -1 unencoded
  QSInt16 width;
  QSUns16 key;
  const char *name;  // interned
};
struct PDBase14Data {
  PDFontMetrics metrics;
  bool fixedPitch;
  QSInt16 firstCode;
  std::vector<PDBase14Glyph> glyphs;
};
// Null when the name has no standard metrics. Kept for the program's life.
const PDBase14Data *PDBase14Find(const char *name);
void PDBase14Shutdown();

// The model's encoding procedures.
void PDDocFontsRegisterModel();
void PDDocFontsWithdrawModel();

// Builds a composite font's widths; frees them.
void *PDCompositeWidthsBuild(PDDocFontRec *font);
void PDCompositeWidthsFree(void *widths);
// The CID widths of descendant i; null for a simple descendant.
const PDCIDWidths *PDCompositeWidthsCID(const void *widths, QSInt32 i);
void PDEncodingCacheDestroy(PDFontTableState *state);
// The standard encoding's glyph name of a code, the printable ASCII codes'
// included (which encodings leave unnamed: a plain character is its
// standard glyph); null for none.
const char *PDPlainGlyphName(int code);
void PDMetricsProcsCacheDestroy(PDDocFontTable table);
void PDFontMetricsFree(PDDocFontRec *font);
// The composite code decoder: the next code as its CMap cuts it, with its
// CID (or code, for a simple descendant) and the descendant it selects;
// false with nothing left. Never lets *left go below 0.
bool PDCompositeNextCID(const PDEncodingRec *rec, const unsigned char **cursor, QSInt32 *left, QSInt32 *cid,
                        QSInt32 *descendant);
// The document model's serif setting, applied to metrics: 1 clears Serif,
// 2 sets it.
inline void PDApplySerifSetting(PDFontMetrics *m) {
  const QSInt16 setting = PDGetSerifSetting();
  if (setting == 1)
    m->flags &= ~0x2;
  else if (setting == 2)
    m->flags |= 0x2;
}

#endif
