// Internals shared by the PostScript writers.
#ifndef PS_PRIV_H
#define PS_PRIV_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ps_print.h"
#include "qs_error.h"

struct PSResourceEntry {
  LymObj object;
  QSAtom kind = QSAtomNull;
  uint64_t ownSize = 0;
  uint64_t totalSize = 0;
  QSInt32 firstPage = 0;
  QSInt16 singlePage = 1;
  // In the order linked: the list order (most recently linked first) is
  // this vector read backwards.
  std::vector<PSResourceEntry *> children;
  QSUns32 passMark = 0;
  // The last computation of totals that gave the entry its total, and
  // whether that computation is inside the entry now.
  QSUns32 totalMark = 0;
  bool onPath = false;
  std::string name;
  char refName[20] = "";
  std::vector<uint8_t> codes;  // a Type 3 font's codes shown (256 once any is)
};

// What the collector knows an entry whose resources are being collected
// (a holder) reaches: the entries met from its first `covered` children,
// each with whether its own children were followed. It answers whether a
// resource met again is already reached from the holder, and it grows as
// the holder's children do, so that each holder's graph is searched once.
struct PSReachFrame {
  PSResourceEntry *holder = nullptr;
  std::unordered_map<const PSResourceEntry *, bool> met;
  size_t covered = 0;
  size_t steps = 0;
  bool full = false;  // the search met its bound: `met` holds less than reached
};

struct PSResCollectorRec {
  PSResourceEntry root;
  // One frame for each holder being collected, innermost last.
  std::vector<PSReachFrame> reaching;
  // Entries by object hash; the entries themselves in the order made.
  std::unordered_multimap<QSUns32, PSResourceEntry *> table;
  std::vector<std::unique_ptr<PSResourceEntry>> entries;
  PDPage page = nullptr;  // the page being collected
  // From the survey of the collected contents: the codes entries hold
  // every Type 3 code shown (false when a survey failed), and whether an
  // inline image is painted.
  bool usageKnown = true;
  bool inlineImages = false;
  bool textOperators = false;
  PSPrintJob *job = nullptr;  // told of the elements left out
};

// Custom colour: kind 4 << 16 CMYK, 3 << 16 RGB; four 16.16 values.
struct PSCustomColour {
  QSInt32 kind;
  QSFixed values[4];
};

namespace psw {

// Adds a, b without passing the largest value.
inline uint64_t SatAdd(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

using ColourTable = std::map<QSAtom, PSCustomColour>;
// Supplied flags by font, walked in the order the fonts were first met, so
// that the resource comments do not follow where the records were allocated.
class FontTable {
 public:
  using Entry = std::pair<PDFont, QSUns16>;
  using iterator = std::vector<Entry>::iterator;
  size_t count(PDFont font) const { return index_.count(font); }
  QSUns16 &operator[](PDFont font) {
    const auto at = index_.find(font);
    if (at != index_.end()) return entries_[at->second].second;
    entries_.emplace_back(font, 0);
    try {
      index_.emplace(font, entries_.size() - 1);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return entries_.back().second;
  }
  iterator find(PDFont font) {
    const auto at = index_.find(font);
    return at == index_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(at->second);
  }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::map<PDFont, size_t> index_;
};
inline ColourTable &Colours(PSWriterState *s) { return *static_cast<ColourTable *>(s->colourTable); }
inline FontTable &Fonts(PSWriterState *s) { return *static_cast<FontTable *>(s->fontTable); }

// The value of a dictionary or of a stream's dictionary; null otherwise.
LymObj DictOf(LymObj obj);
LymObj Get(LymObj dictOrStream, QSAtom key);
bool IsName(LymObj obj, QSAtom atom);
QSAtom NameOf(LymObj obj);  // QSAtomNull when not a name
// "N12" (or "/N12" with the slash) for an indirect object.
std::string RefName(LymObj obj, bool slash);
// The XObject's subtype: Subtype2 when present, else Subtype.
QSAtom XObjectSubtype(LymObj xobject);
// The name a font is shown under: its base name with the fontNames option,
// else the name of the program in use; at most 99 bytes.
std::string PSFontNameInUse(PDFont font, PSPrintJob *job);
// A font program stream's decoded bytes (false past the programs' limit),
// and a simple TrueType font of such bytes sent under the name.
bool ReadFontProgram(LymObj program, std::vector<uint8_t> *out);
bool WriteTrueTypeProgram(QSStream s, PDFont font, const std::vector<uint8_t> &bytes, const std::string &name,
                          PSPrintJob *job);
// Composite fonts over TrueType that level 1 gets as outline fonts, which
// the composite-font definition would replace.
bool ComposesCIDOutlines(PDFont font, PSPrintJob *job);
// The name with every byte that cannot stand in a PostScript name token
// (white space, delimiters, controls, non-ASCII) replaced by '_'.
std::string PSPlainName(std::string name);
// The operators of a glyph procedure's content (a CharProcs stream) with
// the resources given; at level 1 in parts of bounded size, run one after
// another ("} exec {" between them).
void WriteGlyphContent(QSStream stream, PDDoc doc, LymObj charProc, LymObj resources, PSPrintOptions *options,
                       PSResCollector collector);
// The PaintProc entry of a form's definition: its content in save and
// restore, split at level 1.
void WriteFormPaintProc(LymObj form, PSResContext *ctx);
// A tiling pattern handed to makePat; null for any other pattern.
void WritePattern(LymObj pattern, PSResContext *ctx);
// The operand of "sh": a procedure that makes the shading dictionary
// ("{null}" for a shading that cannot be written).
void WriteShading(LymObj shading, PSResContext *ctx);
// A type 2 pattern: the procedure that makes its dictionary, its matrix and
// makeShPat.
void WriteShadingPattern(LymObj pattern, PSResContext *ctx);
// Surveys what a page's content (or its annotations' appearances) uses
// into the collector: the codes of Type 3 fonts, and inline images.
void SurveyPageUsage(PSResCollector c, PDPage page, bool annots);
// Tells the collector's job of a page element left out.
void Warn(PSResCollector c, QSErrorCode code, const char *what);
// Marks the image procedure sets as needed.
void PSNeedImageSets(PSWriterState *st);
// A Type 3 font of the document, defined under its resource key.
// Only the codes the collector's survey found shown are written (all of
// them without a collector).
void WriteType3Font(LymObj fontDict, PDDoc doc, QSStream stream, PSPrintOptions *options, PSResCollector collector);
// Atoms of the names the writers use that are not predefined.
QSAtom Atom(const char *text);
// Texts inside DSC and OPI comment lines. A string literal of at most 255
// columns with every line end and control byte escaped and never
// continued on another line: a longer text is cut before the escape that
// would pass the limit.
void WriteCommentString(QSStream s, const void *bytes, QSInt32 count);
// The comments' text rule: the bytes unchanged, at most 255, unless they
// start with "(" or hold a line end; then as WriteCommentString.
void WriteCommentText(QSStream s, const void *bytes, QSInt32 count);
// The prefix as it stands, the text by WriteCommentString, CR LF.
void WriteCommentLine(QSStream s, const char *prefix, const void *bytes, QSInt32 count);
// The names of the supplied fonts whose dictionaries carry a program of
// their own beside a same-named font (sent under a name of their own), in
// the order the collector holds them.
std::vector<std::string> OwnProgramFontNames(PSWriterState *st);

}  // namespace psw

// ---- Value writers: colour spaces, functions, images, graphics states ----
struct PDResCacheEntry;
struct PDColorSpaceRecord;
struct PDFunctionRecord;

// An image XObject or inline image as the image writer reads it.
struct PSImage {
  LymObj object;  // the XObject; null for an inline image
  LymObj dict;
  LymObj space;  // the ColorSpace value (resource looked up)
  LymObj base;   // the base of an Indexed space, else the space
  QSInt32 width, height, bpc;
  QSAtom family;  // of the sample values: the base's for Indexed
  QSInt32 components;
  QSInt16 mask, interpolate;
  QSAtom intent;
  QSInt16 hasDecode;
  QSFixed decode[8];
  const unsigned char *lookup;  // Indexed: lookupComponents bytes an entry
  QSInt32 lookupComponents, hival;
  std::vector<unsigned char> lookupCopy;
  const unsigned char *data;  // inline samples, decoded
  QSUns32 length;
  QSUns32 rowBytes;
};

// The error of a halftone that level 1 cannot express.

namespace psw {
// The decoded colour space (kind ColorSpace, else CS); raises 0x20070037.
PDResCacheEntry *AcquireSpace(LymObj space, PSResContext *ctx);
}  // namespace psw

extern "C" {
void PSWriteCIEColorSpace(const PDColorSpaceRecord *rec, PSResContext *ctx);
void PSWriteSampledFunctionProc(QSStream s, const PDFunctionRecord *f, QSBool spot);
void PSWriteSampleIndex(QSStream s, const QSInt32 *sizes, const char *const *names, QSInt32 count);
// A data section of exactly size bytes of the stream's decoded data: a
// short stream is completed with zeros, a longer one cut.
void PSWriteSizedDataSection(LymObj stream, const char *op, QSUns32 size, PSResContext *ctx);
// A function in place when it is a direct dictionary, else its lookup.
void PSWriteFunctionRef(LymObj function, QSAtom role, PSResContext *ctx);
void PSWriteThresholdString(LymObj stream, QSUns32 size, PSResContext *ctx);
QSBool PSWriteHalftoneColorant(QSAtom key, LymObj value, PSResContext *ctx);
// Reads the image's entries (inline abbreviations with inlineDict); raises
// the image errors of page content for what cannot be written.
void PSImageInit(PSImage *img, LymObj dict, LymObj resources, QSBool inlineDict, PSResContext *ctx);
void PSWriteImage(PSImage *img, QSBool inProc, PSResContext *ctx);
}

#endif
