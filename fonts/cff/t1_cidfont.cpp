// A CID-keyed compact font written as a CIDFont program of CIDFontType 0:
// the font dictionaries of its FDArray with their Private entries, and in
// the binary data the CIDMap, one subroutine map shared by every font
// dictionary, the converted subroutines and the glyphs' Type 1
// charstrings (not encrypted), in CID order. A compact font that is not
// CID-keyed is written the same way with one font dictionary, its glyph
// numbers as CIDs.
#include "cff_priv.h"
#include "lym_reader.h"
#include "qs_atom.h"

#include <cstring>

namespace {

// The format's comments around each font dictionary, spelled as their
// bytes: readers find the dictionaries by them.
const char kBeginFontDict[] = {'%', 0x41, 0x44, 0x4F, 'B', 'e', 'g', 'i', 'n',
                               'F', 'o',  'n',  't',  'D', 'i', 'c', 't', 0};
const char kEndFontDict[] = {'%', 0x41, 0x44, 0x4F, 'E', 'n', 'd', 'F', 'o', 'n', 't', 'D', 'i', 'c', 't', 0};

// These are used as case labels against the operator that CFFEachDictEntry passes to its callback.
enum : uint16_t {
  kFontBBox = CFFOp(5),
  kCharset = CFFOp(15),
  kCharStrings = CFFOp(17),
  kPrivate = CFFOp(18),
  kSubrs = CFFOp(19),
  kDefaultWidthX = CFFOp(20),
  kNominalWidthX = CFFOp(21),
  kCharstringType = CFFEsc(6),
  kFontMatrix = CFFEsc(7),
  kROS = CFFEsc(30),
  kCIDCount = CFFEsc(34),
  kFDArray = CFFEsc(36),
  kFDSelect = CFFEsc(37),
};

constexpr uint32_t kMaxDicts = 255;  // one byte of the CIDMap names the dictionary
constexpr uint32_t kMapWidth = 5;    // FDBytes 1, GDBytes 4

// One entry of the FDArray, or the single stand-alone dictionary of a font that is not CID-keyed.
// ReadDicts clears these with memset, so the members must stay plain data.
struct FontDict {
  const uint8_t* privateStart;
  uint32_t privateSize;
  CFFOperand matrix[6];
  bool hasMatrix;
  CFFIndex subrs;
  int32_t defaultWidthX, nominalWidthX;
};

// What the steps of one run share. The byte pointers refer into the font data; dicts is allocated
// by ReadDicts and released at the end of T1WriteCIDFontProgram.
struct CIDWork {
  bool cidKeyed = false;
  uint32_t registry = 0, ordering = 0;
  CFFOperand supplement{};
  CFFOperand bbox[4]{};
  bool hasBBox = false;
  CFFOperand matrix[6]{};
  bool hasMatrix = false;
  const uint8_t* fdArray = nullptr;
  const uint8_t* fdSelect = nullptr;
  const uint8_t* topPrivate = nullptr;
  uint32_t topPrivateSize = 0;
  FontDict* dicts = nullptr;
  uint32_t dictCount = 0;
  uint32_t glyphCount = 0;
};

// An offset operand into a place at least `room` bytes before the end.
int OffsetPlace(CFFConvContext* c, size_t room, const uint8_t** out) {
  if (c->stackCount < 1) return CFFMissingOperands;
  const int32_t v = CFFOperandAsInt(c, c->stack[0]);
  const size_t length = static_cast<size_t>(c->end - c->start);
  // The sign is tested before the cast, since a negative offset would turn into a huge size_t. The
  // remaining room is compared by subtraction, which cannot wrap once v is known to be below
  // length.
  if (v < 0 || static_cast<size_t>(v) >= length || length - static_cast<size_t>(v) < room) return CFFBadPosition;
  *out = c->start + v;
  return CFFOk;
}

// Collects the Top DICT. Results used by the shared CFF helpers go into c, such as charStrings and
// the charset, while those only this writer needs go into w. The operands are on c->stack when the
// callback runs.
int ReadTop(CFFConvContext* c, CIDWork* w) {
  return CFFEachDictEntry(c, c->topDict, c->topDictLen, [c, w](uint16_t op) -> int {
    const bool has = c->stackCount > 0;
    switch (op) {
      case kROS:
        if (c->stackCount < 3) return CFFMissingOperands;
        // Only ROS makes a font CID-keyed; this flag later decides where dictionaries and CIDs
        // come from.
        w->cidKeyed = true;
        w->registry = static_cast<uint32_t>(CFFOperandAsInt(c, c->stack[0]));
        w->ordering = static_cast<uint32_t>(CFFOperandAsInt(c, c->stack[1]));
        w->supplement = c->stack[2];
        break;
      case kFontBBox:
        if (c->stackCount < 4) return CFFMissingOperands;
        std::memcpy(w->bbox, c->stack, sizeof w->bbox);
        w->hasBBox = true;
        break;
      case kFontMatrix:
        if (c->stackCount < 6) return CFFMissingOperands;
        std::memcpy(w->matrix, c->stack, sizeof w->matrix);
        w->hasMatrix = true;
        break;
      case kCharstringType:
        if (has) c->charstringType = static_cast<uint16_t>(CFFOperandAsInt(c, c->stack[0]));
        break;
      case kCharset: {
        if (!has) break;
        const int32_t v = CFFOperandAsInt(c, c->stack[0]);
        // 0 to 2 name the predefined charsets and are not offsets, so they must be sorted out
        // before OffsetPlace.
        if (v >= 0 && v <= 2) {
          c->predefCharset = v;
          c->charsetData = nullptr;
        } else {
          const uint8_t* p;
          if (int rc = OffsetPlace(c, 2, &p)) return rc;
          c->charsetFormat = *p;
          // The first byte is the format; the data proper starts behind it.
          c->charsetData = p + 1;
          c->rangeCursor = nullptr;
        }
        break;
      }
      case kCharStrings: return OffsetPlace(c, static_cast<size_t>(c->offSize) + 2, &c->charStrings);
      case kFDArray: return OffsetPlace(c, 3, &w->fdArray);
      case kFDSelect: return OffsetPlace(c, 1, &w->fdSelect);
      case kPrivate: return CFFPrivatePlace(c, &w->topPrivate, &w->topPrivateSize);
      default: break;
    }
    return CFFOk;
  });
}

// The subroutines and widths of a font dictionary's Private DICT.
int ReadPrivate(CFFConvContext* c, FontDict* d) {
  d->subrs = CFFIndex{};
  d->defaultWidthX = d->nominalWidthX = 0;
  return CFFEachDictEntry(c, d->privateStart, d->privateSize, [c, d](uint16_t op) -> int {
    // An entry without operands is skipped and the value set above stays.
    if (c->stackCount == 0) return CFFOk;
    switch (op) {
      case kDefaultWidthX: d->defaultWidthX = CFFOperandAsFixed(c, c->stack[0]); break;
      case kNominalWidthX: d->nominalWidthX = CFFOperandAsFixed(c, c->stack[0]); break;
      // The Subrs offset counts from the start of the Private DICT, not of the font, hence
      // privateStart.
      case kSubrs: return CFFPrivateSubrs(c, d->privateStart, &d->subrs);
      default: break;
    }
    return CFFOk;
  });
}

// Fills w->dicts, with one entry taken from the Top DICT if the font is not CID-keyed. On an error
// the array stays in w for the caller to release.
int ReadDicts(CFFConvContext* c, CIDWork* w) {
  CFFIndex fds;
  if (w->cidKeyed) {
    if (w->fdArray == nullptr) return CFFBadPosition;
    const uint8_t* next;
    if (int rc = CFFReadIndex(c, w->fdArray, &fds, &next)) return rc;
    if (fds.count == 0 || fds.count > kMaxDicts) return CFFBadElement;
    w->dictCount = fds.count;
  } else {
    w->dictCount = 1;
  }
  void* block = nullptr;
  if (!c->procs.resize(&block, static_cast<uint32_t>(sizeof(FontDict) * w->dictCount))) return CFFNoMemory;
  w->dicts = static_cast<FontDict*>(block);
  // Cleared before any parsing, so that a null privateStart and a false hasMatrix mean that the
  // dictionary did not give them.
  std::memset(block, 0, sizeof(FontDict) * w->dictCount);
  for (uint32_t i = 0; i < w->dictCount; ++i) {
    FontDict* d = &w->dicts[i];
    if (!w->cidKeyed) {
      d->privateStart = w->topPrivate;
      d->privateSize = w->topPrivateSize;
    } else {
      const uint8_t* s;
      uint32_t len;
      if (int rc = CFFIndexElement(c, fds, i, &s, &len)) return rc;
      int rc = CFFEachDictEntry(c, s, len, [c, d](uint16_t op) -> int {
        if (op == kPrivate) return CFFPrivatePlace(c, &d->privateStart, &d->privateSize);
        if (op == kFontMatrix) {
          if (c->stackCount < 6) return CFFMissingOperands;
          std::memcpy(d->matrix, c->stack, sizeof d->matrix);
          d->hasMatrix = true;
        }
        return CFFOk;
      });
      if (rc) return rc;
    }
    if (d->privateStart == nullptr) {
      d->privateStart = c->end;  // no Private DICT: an empty one
      d->privateSize = 0;
    }
    if (int rc = ReadPrivate(c, d)) return rc;
  }
  return CFFOk;
}

// The font dictionary of a glyph through FDSelect; 0 when it names none.
uint32_t DictOf(const CFFConvContext* c, const CIDWork* w, uint32_t glyph) {
  const uint8_t* p = w->fdSelect;
  if (!w->cidKeyed || p == nullptr) return 0;
  const size_t room = static_cast<size_t>(c->end - p);
  uint32_t fd = 0;
  if (p[0] == 0) {
    // Format 0 is one byte per glyph after the format byte; a glyph beyond the data falls back to
    // dictionary 0.
    if (glyph + 1u < room) fd = p[1 + glyph];
  } else if (p[0] == 3 && room >= 3) {
    const uint32_t ranges = (p[1] << 8) | p[2];
    // Format 3 has a 3-byte head, 3 bytes per range and a 2-byte end marker. The marker must be
    // there too, because the last range reads it as its upper limit.
    if (room >= 3 + size_t{ranges} * 3 + 2) {
      for (uint32_t r = 0; r < ranges; ++r) {
        const uint8_t* e = p + 3 + size_t{r} * 3;
        // A range runs up to the first glyph of the next. With ranges starting at 0 and 100 and an
        // end marker of 250, glyph 120 lies in the second, and e[2] is its dictionary.
        const uint32_t first = (e[0] << 8) | e[1], next = (e[3] << 8) | e[4];
        if (glyph >= first && glyph < next) {
          fd = e[2];
          break;
        }
      }
    }
  }
  // A number past the array is replaced by 0, so callers can index w->dicts with the result
  // directly.
  return fd < w->dictCount ? fd : 0;
}

// Called by CSConvertAllGlyphs ahead of each glyph. Local subroutine numbers and charstring widths
// depend on the glyph's font dictionary, so its values are put into c before the charstring is
// interpreted.
void BeforeGlyph(CFFConvContext* c, uint32_t glyph, void* data) {
  const CIDWork* w = static_cast<const CIDWork*>(data);
  const FontDict& d = w->dicts[DictOf(c, w, glyph)];
  c->localSubrs = d.subrs;
  c->localBias = CFFSubrBias(d.subrs.count);
  c->defaultWidthX = d.defaultWidthX;
  c->nominalWidthX = d.nominalWidthX;
}

// Writes the low bytes of v, highest first; bytes may be at most 4, the size of the local array.
void OutBigEndian(CFFConvContext* c, uint32_t v, int bytes) {
  uint8_t b[4];
  for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
  T1OutPut(c, b, static_cast<uint32_t>(bytes));
}

void OutSIDString(CFFConvContext* c, const char* key, uint32_t sid) {
  const uint8_t* text;
  uint32_t length;
  T1OutStr(c, key);
  T1OutStr(c, "(");
  // If the string cannot be found, the parentheses stay empty and the entry is still valid
  // PostScript.
  if (CFFStringForSID(c, sid, &text, &length) == 0) T1OutPSString(c, text, length);
  T1OutStr(c, ") def\r\n");
}

// The key must bring its own opening bracket, as in "/FontBBox [ "; the closing one is added here.
void OutNumbers(CFFConvContext* c, const char* key, const CFFOperand* v, int n) {
  T1OutStr(c, key);
  for (int i = 0; i < n; ++i) {
    T1OutNumber(c, v[i]);
    T1OutStr(c, " ");
  }
  T1OutStr(c, "] def\r\n");
}

// Works in two passes: the first measures subroutines and glyphs, because the text before the
// binary data already states offsets and sizes, and the second writes them. Both passes must agree
// on the layout, or the offsets in the maps point to the wrong bytes.
int WriteProgram(CFFConvContext* c, CIDWork* w, CSConverter* cv, uint16_t* glyphOfCID, uint32_t cidCount) {
  const uint32_t subrCount = cv->subrs.entryCount;
  uint32_t subrBytes = 0, glyphBytes = 0;
  for (uint32_t i = 0; i < subrCount; ++i) {
    const uint8_t* s;
    uint32_t len;
    if (int rc = T1BufEntry(&cv->subrs, i, &s, &len)) return rc;
    subrBytes += len + 1;  // and a return
  }
  for (uint32_t g = 0; g < w->glyphCount; ++g) {
    const uint8_t* s;
    uint32_t len;
    if (int rc = T1BufEntry(&cv->chars, g, &s, &len)) return rc;
    if (len > 0xFFFF) return CFFBadCharstring;
    glyphBytes += len;
  }
  // Each map has one entry more than it has items, so that the last item has an end as well: 100
  // CIDs take 505 bytes and 5 subroutines take 24.
  const uint32_t mapSize = (cidCount + 1) * kMapWidth, subrMapSize = (subrCount + 1) * 4;
  const uint64_t total = uint64_t{mapSize} + subrMapSize + subrBytes + glyphBytes;
  if (total > 0x7FFFFFFF) return CFFBadElement;

  T1OutStr(c, LymDscHeaderComment);
  T1OutStr(c, " Resource-CIDFont\r\n/CIDInit /ProcSet findresource begin\r\n20 dict begin\r\n");
  T1OutStr(c, "/CIDFontName /");
  T1OutPSName(c, c->fontName, c->fontNameLen);
  T1OutStr(c, " def\r\n/CIDFontType 0 def\r\n/CIDSystemInfo 3 dict dup begin\r\n");
  if (w->cidKeyed) {
    OutSIDString(c, "/Registry ", w->registry);
    OutSIDString(c, "/Ordering ", w->ordering);
    T1OutStr(c, "/Supplement ");
    T1OutNumber(c, w->supplement);
    T1OutStr(c, " def\r\n");
  } else {
    T1OutStr(c, "/Registry (" QS_CID_REGISTRY ") def\r\n/Ordering (Identity) def\r\n/Supplement 0 def\r\n");
  }
  T1OutStr(c, "end def\r\n");
  if (w->hasBBox) OutNumbers(c, "/FontBBox [ ", w->bbox, 4);
  T1OutStr(c, "/CIDMapOffset 0 def\r\n/FDBytes 1 def\r\n/GDBytes 4 def\r\n");
  T1OutLong(c, "/CIDCount %lu def\r\n", static_cast<long>(cidCount));
  T1OutLong(c, "/FDArray %lu array\r\n", static_cast<long>(w->dictCount));
  for (uint32_t i = 0; i < w->dictCount; ++i) {
    const FontDict& d = w->dicts[i];
    // The results of T1OutLong stay short.
    T1OutLong(c, "dup %lu\r\n", static_cast<long>(i));
    T1OutStr(c, kBeginFontDict);
    T1OutStr(c, "\r\n14 dict begin\r\n/FontName /");
    T1OutPSName(c, c->fontName, c->fontNameLen);
    T1OutLong(c, "-%lu def\r\n", static_cast<long>(i));
    T1OutStr(c, "/FontType 1 def\r\n/PaintType 0 def\r\n");
    // A font dictionary's matrix followed by the Top DICT's; the default
    // where neither is given.
    if (d.hasMatrix && w->hasMatrix) {
      double a[6], b[6];
      for (int k = 0; k < 6; ++k) a[k] = CFFOperandAsReal(c, d.matrix[k]), b[k] = CFFOperandAsReal(c, w->matrix[k]);
      // The dictionary's matrix applies first and the Top DICT's second, so the order of the
      // factors matters. Scales of 0.001 and 1 give 0.001, and the translation of the first is
      // scaled by the second.
      const double m[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                           a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                           a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
      T1OutStr(c, "/FontMatrix [ ");
      for (double v : m) {
        T1OutReal(c, v);
        T1OutStr(c, " ");
      }
      T1OutStr(c, "] def\r\n");
    } else if (d.hasMatrix || w->hasMatrix) {
      OutNumbers(c, "/FontMatrix [ ", d.hasMatrix ? d.matrix : w->matrix, 6);
    } else {
      T1OutStr(c, "/FontMatrix [0.001 0 0 0.001 0 0] def\r\n");
    }
    T1OutStr(c, "/Private 24 dict dup begin\r\n");
    // T1WritePrivateEntries takes no dictionary argument; it is pointed at this one through c.
    c->privateStart = d.privateStart;
    c->privateSize = d.privateSize;
    if (int rc = T1WritePrivateEntries(c)) return rc;
    // A lenIV of -1 says that the charstrings are not encrypted. SDBytes has to match the 4-byte
    // entries written to the subroutine map below.
    T1OutStr(c, "/lenIV -1 def\r\n/SDBytes 4 def\r\n");
    // Every dictionary gets the same offset and count, because the converter numbers the
    // subroutines of all glyphs in one list.
    T1OutLong(c, "/SubrMapOffset %lu def\r\n", static_cast<long>(mapSize));
    T1OutLong(c, "/SubrCount %lu def\r\n", static_cast<long>(subrCount));
    T1OutStr(c, "end def\r\ncurrentdict end\r\n");
    T1OutStr(c, kEndFontDict);
    T1OutStr(c, "\r\nput\r\n");
  }
  T1OutStr(c, "def\r\n");
  T1OutLong(c, "%%%%BeginData: %lu Binary Bytes\r\n", static_cast<long>(total));
  // The binary data begins right after the single space that ends this string. Offsets in the maps
  // count from there, so no text may be put in between.
  T1OutLong(c, "(Binary) %lu StartData ", static_cast<long>(total));

  // The CIDMap: each CID's dictionary and the offset of its charstring;
  // a CID without a glyph has none (the next CID's offset). The glyphs
  // follow the subroutines in CID order.
  auto length = [cv](uint32_t g) {
    const uint8_t* s;
    uint32_t len = 0;
    T1BufEntry(&cv->chars, g, &s, &len);
    return len;
  };
  uint32_t at = mapSize + subrMapSize + subrBytes;
  // Runs one step past the last CID to write the closing entry. For CIDs 0 and 2 with 10 and 20
  // bytes, CID 1 without a glyph and a start of 1000, the offsets are 1000, 1010, 1010 and 1030.
  for (uint32_t cid = 0; cid <= cidCount; ++cid) {
    const uint32_t g = cid < cidCount ? glyphOfCID[cid] : 0xFFFF;
    const uint8_t fd = static_cast<uint8_t>(g != 0xFFFF ? DictOf(c, w, g) : 0);
    T1OutPut(c, &fd, 1);
    OutBigEndian(c, at, 4);
    if (g != 0xFFFF) at += length(g);
  }

  // The subroutine map and the subroutines.
  uint32_t subrAt = mapSize + subrMapSize;
  // Each step counts the return byte added below. The five fixed entries of 10, 4, 4, 0 and 7
  // bytes therefore start at 0, 11, 16, 21 and 22 from the first subroutine, and the next one at
  // 30.
  for (uint32_t i = 0; i <= subrCount; ++i) {
    OutBigEndian(c, subrAt, 4);
    const uint8_t* s;
    uint32_t len = 0;
    if (i < subrCount) T1BufEntry(&cv->subrs, i, &s, &len);
    subrAt += len + 1;
  }
  // The converter stores subroutines without a return, so the operator is added here; without it a
  // call would run on past its end.
  static const uint8_t kReturn = 11;
  for (uint32_t i = 0; i < subrCount; ++i) {
    const uint8_t* s;
    uint32_t len;
    T1BufEntry(&cv->subrs, i, &s, &len);
    T1OutPut(c, s, len);
    T1OutPut(c, &kReturn, 1);
  }
  // The glyphs, in CID order as the map gives them.
  for (uint32_t cid = 0; cid < cidCount; ++cid) {
    const uint32_t g = glyphOfCID[cid];
    if (g == 0xFFFF) continue;
    const uint8_t* s;
    uint32_t len;
    T1BufEntry(&cv->chars, g, &s, &len);
    T1OutPut(c, s, len);
  }
  T1OutStr(c, "\r\n%%EndData\r\n%%EndResource\r\n");
  return CFFOk;
}

}  // namespace

// Runs the steps in a chain: each is skipped once rc is set, and control still reaches the release
// code at the end, whatever failed.
int T1WriteCIDFontProgram(CFFConvContext* c) {
  if (c->fontType != 1) return CFFBadFontType;
  CIDWork w;
  int rc = ReadTop(c, &w);
  if (!rc && c->charstringType != 2) rc = CFFBadFontType;
  if (!rc && c->charStrings == nullptr) rc = CFFNoCharStrings;
  CFFIndex ix;
  if (!rc) {
    const uint8_t* next;
    rc = CFFReadIndex(c, c->charStrings, &ix, &next);
  }
  if (!rc) {
    w.glyphCount = ix.count;
    if (w.glyphCount == 0) rc = CFFNoCharStrings;
  }
  if (!rc) rc = ReadDicts(c, &w);
  CSConverter* cv = nullptr;
  // Has to come after ReadDicts, since BeforeGlyph looks up w.dicts for each glyph. If it fails,
  // cv stays null.
  if (!rc) rc = CSConvertAllGlyphs(c, &cv, BeforeGlyph, &w);
  // Each CID's glyph: the charset's CIDs, or the glyph numbers.
  uint16_t* glyphOfCID = nullptr;
  uint32_t cidCount = 0;
  if (!rc) {
    for (uint32_t g = 0; g < w.glyphCount; ++g) {
      const uint32_t cid = w.cidKeyed ? CFFGlyphSID(c, g) : g;
      // The count is the highest CID plus one, so gaps between CIDs get entries too: CIDs 0, 5 and
      // 9 give 10.
      if (cid <= 0xFFFF && cid + 1 > cidCount) cidCount = cid + 1;
    }
    void* block = nullptr;
    if (!c->procs.resize(&block, cidCount * 2)) {
      rc = CFFNoMemory;
    } else {
      glyphOfCID = static_cast<uint16_t*>(block);
      // Sets each 16-bit entry to 0xFFFF, the mark for a CID without a glyph. No glyph number can
      // equal it, because an INDEX holds at most 65535 elements, numbered from 0.
      std::memset(glyphOfCID, 0xFF, size_t{cidCount} * 2);
      for (uint32_t g = 0; g < w.glyphCount; ++g) {
        const uint32_t cid = w.cidKeyed ? CFFGlyphSID(c, g) : g;
        // If two glyphs claim the same CID, the one with the lower number keeps it.
        if (cid < cidCount && glyphOfCID[cid] == 0xFFFF) glyphOfCID[cid] = static_cast<uint16_t>(g);
      }
    }
  }
  if (!rc) rc = WriteProgram(c, &w, cv, glyphOfCID, cidCount);
  // Released in any outcome. Each pointer is tested first, because an early error leaves the later
  // ones null.
  void* block = glyphOfCID;
  if (block) c->procs.resize(&block, 0);
  if (cv) CSConverterFree(&cv);
  block = w.dicts;
  if (block) c->procs.resize(&block, 0);
  return rc;
}
