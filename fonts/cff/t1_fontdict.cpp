// The clear-text part of the Type 1 program: the font dictionary and its
// FontInfo from the Top DICT, encodings, and the eexec frame around the
// private part.
#include "cff_priv.h"

namespace {

// Operators of the Top DICT. Those built with CFFEsc take two bytes in the CFF format, the escape
// byte 12 and then the number given here.
enum : uint16_t {
  kVersion = CFFOp(0),
  kNotice = CFFOp(1),
  kFullName = CFFOp(2),
  kFamilyName = CFFOp(3),
  kWeight = CFFOp(4),
  kFontBBox = CFFOp(5),
  kUniqueID = CFFOp(13),
  kCharset = CFFOp(15),
  kEncoding = CFFOp(16),
  kCharStrings = CFFOp(17),
  kPrivate = CFFOp(18),
  kCopyright = CFFEsc(0),
  kIsFixedPitch = CFFEsc(1),
  kItalicAngle = CFFEsc(2),
  kUnderlinePosition = CFFEsc(3),
  kUnderlineThickness = CFFEsc(4),
  kPaintType = CFFEsc(5),
  kCharstringType = CFFEsc(6),
  kFontMatrix = CFFEsc(7),
  kStrokeWidth = CFFEsc(8),
  kPostScript = CFFEsc(21),
  kBaseFontName = CFFEsc(22),
  kBaseFontBlend = CFFEsc(23),
  kROS = CFFEsc(30),
};

// Used twice, to count entries in FirstPass and to select them in WriteTopEntries. The count sizes
// the FontInfo dictionary, so a key added here also needs a case in WriteTopEntries.
bool IsFontInfoKey(uint16_t op) {
  switch (op) {
    case kVersion:
    case kNotice:
    case kFullName:
    case kFamilyName:
    case kWeight:
    case kCopyright:
    case kIsFixedPitch:
    case kItalicAngle:
    case kUnderlinePosition:
    case kUnderlineThickness:
    case kBaseFontName:
    case kBaseFontBlend: return true;
    default: return false;
  }
}

// Used for counting alone. A key in neither group, such as kPrivate, is still handled by the
// second call of WriteTopEntries.
bool IsFontDictKey(uint16_t op) {
  switch (op) {
    case kFontBBox:
    case kPaintType:
    case kFontMatrix:
    case kStrokeWidth:
    case kUniqueID:
    case kEncoding: return true;
    default: return false;
  }
}

// The stack must hold at least one operand; callers test stackCount first.
const CFFOperand& Last(const CFFConvContext* c) { return c->stack[c->stackCount - 1]; }

// Writes nothing. PostScript wants the size of a dictionary before its entries, so this walk
// counts the entries and notes which keys are present, and also places the charset and the
// CharStrings for the later steps. The counters are added to, not cleared, so they must be zero on
// entry.
int FirstPass(CFFConvContext* c) {
  return CFFEachDictEntry(c, c->topDict, c->topDictLen, [c](uint16_t op) -> int {
    // The order of the keys carries no meaning: FontInfo entries are
    // gathered wherever they stand.
    if (IsFontInfoKey(op)) ++c->fontInfoCount;
    if (IsFontDictKey(op)) ++c->fontDictCount;
    bool has = c->stackCount > 0;
    switch (op) {
      case kROS: return CFFCIDKeyed;
      case kVersion:
        // Reported here before any output. For other keys without operands WriteTopEntries gives
        // the error, when part of the program is already written.
        if (!has) return CFFMissingOperands;
        break;
      // This flag and the ones below keep the default line for the same key from being written; a
      // second definition would otherwise stand in the dictionary.
      case kIsFixedPitch: c->hasFixedPitch = 1; break;
      case kItalicAngle: c->hasItalicAngle = 1; break;
      case kUnderlinePosition: c->hasUnderlinePos = 1; break;
      case kUnderlineThickness: c->hasUnderlineThick = 1; break;
      case kPaintType: c->hasPaintType = 1; break;
      case kFontMatrix: c->hasFontMatrix = 1; break;
      case kEncoding: c->hasEncoding = 1; break;
      case kCharstringType:
        if (has) c->charstringType = static_cast<uint16_t>(CFFOperandAsInt(c, c->stack[0]));
        break;
      case kUniqueID:
        if (has) {
          // The operand is copied because T1WritePrivatePart needs it long after this entry has
          // left the stack.
          c->uniqueID = Last(c);
          c->hasUniqueID = 1;
        }
        break;
      case kCharset: {
        if (!has) break;
        int32_t v = CFFOperandAsInt(c, c->stack[0]);
        // Values 0 to 2 name the charsets predefined by CFF, and a null charsetData marks that
        // case. Other values are offsets from c->start: with 200 the format byte is start[200] and
        // the data begins at start + 201.
        if (v >= 0 && v <= 2) {
          c->predefCharset = v;
          c->charsetData = nullptr;
        } else {
          if (v < 0 || static_cast<uint32_t>(v) >= static_cast<size_t>(c->end - c->start)) return CFFBadPosition;
          c->charsetFormat = c->start[v];
          c->charsetData = c->start + v + 1;
          c->rangeCursor = nullptr;
        }
        break;
      }
      case kCharStrings: {
        if (!has) break;
        int32_t v = CFFOperandAsInt(c, c->stack[0]);
        // The INDEX needs offSize + 2 bytes from here. In 1000 bytes with offSize 4, position 994
        // passes and 995 fails. The test against the length comes first so that the subtraction
        // cannot wrap.
        if (v < 0 || static_cast<size_t>(v) >= static_cast<size_t>(c->end - c->start) ||
            static_cast<size_t>(c->end - c->start) - static_cast<size_t>(v) < static_cast<size_t>(c->offSize) + 2)
          return CFFBadPosition;
        c->charStrings = c->start + v;
        break;
      }
      default: break;
    }
    return CFFOk;
  });
}

// The key brings the opening parenthesis and the tail the closing one. When the string is not
// found, an empty string is written, so the entry stays well formed.
void WriteSIDString(CFFConvContext* c, const char* key, const char* tail) {
  const uint8_t* text;
  uint32_t len;
  T1OutStr(c, key);
  if (CFFStringForSID(c, static_cast<uint32_t>(CFFOperandAsInt(c, Last(c))), &text, &len) == 0)
    T1OutPSString(c, text, len);
  T1OutStr(c, tail);
}

void WriteNumberLine(CFFConvContext* c, const char* key) {
  T1OutStr(c, key);
  T1OutNumber(c, c->stack[0]);
  T1OutStr(c, " def\r\n");
}

// Closes FontInfo and writes the name, the type and the defaults of the
// font dictionary.
int EndFontInfo(CFFConvContext* c) {
  // The "end" takes FontInfo off the dictionary stack; the copy left by "dup begin" in
  // T1WriteFontProgram is what "def" stores.
  T1OutStr(c, "end readonly def\r\n/FontName /");
  T1OutPSName(c, c->fontName, c->fontNameLen);
  T1OutStr(c, " def\r\n");
  if (c->fontType == 1)
    T1OutStr(c, "/FontType 1 def\r\n");
  else if (c->fontType == 2)
    T1OutStr(c, "/FontType 2 def\r\n");
  else
    return CFFBadFontType;
  // Defaults for keys that FirstPass did not meet. The dictionary size has one extra slot for each
  // of them.
  if (!c->hasPaintType) T1OutStr(c, "/PaintType 0 def\r\n");
  if (!c->hasFontMatrix) T1OutStr(c, "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\r\n");
  if (!c->hasEncoding) T1OutStr(c, "/Encoding StandardEncoding def\r\n");
  return CFFOk;
}

// Goes from glyph to SID to code, so it needs the charset and the CharStrings position. FirstPass
// has found both by now, even if Encoding stands before them in the DICT.
int WriteExpertEncoding(CFFConvContext* c) {
  if (c->charStrings == nullptr) return CFFOk;
  // A non-zero answer means a bad position, despite the name.
  if (CFFCharStringsPositionOk(c, c->charStrings)) return CFFBadPosition;
  // The glyph count is big-endian: bytes 0x01 0x2C give 300. Glyph 0 is .notdef and is skipped
  // below.
  uint32_t n = (c->charStrings[0] << 8) | c->charStrings[1];
  T1OutStr(c, "/Encoding 256 array\r\n0 1 255 {1 index exch /.notdef put} for\r\n");
  for (uint32_t g = 1; g < n; ++g) {
    uint32_t sid = CFFGlyphSID(c, g);
    int code = ExpertCodeForSID(sid);
    if (code < 0) continue;  // not in the encoding: the glyph stays unencoded
    T1OutLong(c, "dup %ld /", code);
    T1WriteGlyphName(c, sid);
    T1OutStr(c, " put\r\n");
  }
  T1OutStr(c, "readonly def\r\n");
  return CFFOk;
}

// Writes the FontInfo entries of the Top DICT, or all its other entries.
int WriteTopEntries(CFFConvContext* c, bool fontInfo) {
  // Runs twice over the same DICT, once for each value of fontInfo, so the output is grouped
  // whatever the order of the keys.
  return CFFEachDictEntry(c, c->topDict, c->topDictLen, [c, fontInfo](uint16_t op) -> int {
    if (IsFontInfoKey(op) != fontInfo) return CFFOk;
    if (c->stackCount == 0) return CFFMissingOperands;
    switch (op) {
      case kVersion: WriteSIDString(c, "/version (", ") readonly def\r\n"); break;
      case kNotice: WriteSIDString(c, "/Notice (", ") readonly def\r\n"); break;
      case kFullName: WriteSIDString(c, "/FullName (", ") readonly def\r\n"); break;
      case kFamilyName: WriteSIDString(c, "/FamilyName (", ") readonly def\r\n"); break;
      case kWeight: WriteSIDString(c, "/Weight (", ") readonly def\r\n"); break;
      case kCopyright: WriteSIDString(c, "/Copyright (", ") readonly def\r\n"); break;
      case kBaseFontName: WriteSIDString(c, "/BaseFontName (", ") def\r\n"); break;
      case kIsFixedPitch:
        T1OutStr(c, CFFOperandAsInt(c, c->stack[0]) ? "/isFixedPitch true def\r\n" : "/isFixedPitch false def\r\n");
        break;
      case kItalicAngle: WriteNumberLine(c, "/ItalicAngle "); break;
      case kUnderlinePosition: WriteNumberLine(c, "/UnderlinePosition "); break;
      case kUnderlineThickness: WriteNumberLine(c, "/UnderlineThickness "); break;
      case kPaintType: WriteNumberLine(c, "/PaintType "); break;
      case kStrokeWidth: WriteNumberLine(c, "/StrokeWidth "); break;
      case kUniqueID: WriteNumberLine(c, "/UniqueID "); break;
      case kFontBBox:
      case kFontMatrix: {
        bool box = op == kFontBBox;
        // These are minimum counts; extra operands are written too.
        if (c->stackCount < (box ? 4 : 6)) return CFFMissingOperands;
        T1OutStr(c, box ? "/FontBBox { " : "/FontMatrix [ ");
        for (int i = 0; i < c->stackCount; ++i) {
          T1OutNumber(c, c->stack[i]);
          T1OutStr(c, " ");
        }
        T1OutStr(c, box ? "} readonly def\r\n" : "] readonly def\r\n");
        break;
      }
      case kBaseFontBlend: {
        T1OutStr(c, "/BaseFontBlend [ ");
        // Operands are deltas: 10 -3 5 is written as 10 7 12.
        double sum = 0;
        for (int i = 0; i < c->stackCount; ++i) {
          sum += CFFOperandAsReal(c, c->stack[i]);
          T1OutReal(c, sum);
          T1OutStr(c, " ");
        }
        T1OutStr(c, "] def\r\n");
        break;
      }
      case kEncoding: {
        // 0 and 1 name predefined encodings; another value is an offset from c->start to an
        // encoding table.
        int32_t v = CFFOperandAsInt(c, c->stack[0]);
        if (v == 0) {
          T1OutStr(c, "/Encoding StandardEncoding def\r\n");
        } else if (v == 1) {
          if (int rc = WriteExpertEncoding(c)) return rc;
        } else {
          if (v < 0 || static_cast<size_t>(v) >= static_cast<size_t>(c->end - c->start)) return CFFTruncated;
          if (int rc = T1WriteEncoding(c, c->start + v)) return rc;
        }
        break;
      }
      // Writes no text, but sets the range that T1WritePrivatePart walks, so this pass has to come
      // before it.
      case kPrivate: return CFFPrivatePlace(c, &c->privateStart, &c->privateSize);
      // The PostScript entry is not copied: document data must not become
      // code of the program.
      default: break;
    }
    return CFFOk;
  });
}

int SecondPass(CFFConvContext* c) {
  // FontInfo must still be open for the first call and closed before the second, or entries would
  // land in the wrong dictionary.
  int rc = WriteTopEntries(c, true);
  if (!rc) rc = EndFontInfo(c);
  if (!rc) rc = WriteTopEntries(c, false);
  return rc;
}

}  // namespace

// Linear search; -1 means the SID has no code in the expert encoding.
int ExpertCodeForSID(uint32_t sid) {
  for (const CFFCharsetEntry& e : CFFExpertCharset)
    if (e.sid == sid) return e.code;
  return -1;
}

void T1WriteGlyphName(CFFConvContext* c, uint32_t sid) {
  const uint8_t* text;
  uint32_t len;
  // The caller has already written the slash, so a name must follow even for an unknown SID.
  if (CFFStringForSID(c, sid, &text, &len) != 0) {
    text = reinterpret_cast<const uint8_t*>(".notdef");
    len = 7;
  }
  T1OutPSName(c, text, len);
}

// Expects p at the format byte. The low seven bits choose between a code list and ranges, and the
// high bit announces a supplement.
int T1WriteEncoding(CFFConvContext* c, const uint8_t* p) {
  const uint8_t* end = c->end;
  if (p < c->start || static_cast<size_t>(end - p) < static_cast<size_t>(c->offSize) + 3) return CFFTruncated;
  // Fills all 256 slots with .notdef, so just the codes in use need a "put".
  T1OutStr(c, "/Encoding 256 array\r\n0 1 255 {1 index exch /.notdef put} for\r\n");
  uint8_t f = *p++;
  auto entry = [c](long code, uint32_t sid) {
    T1OutLong(c, "dup %ld /", code);
    T1WriteGlyphName(c, sid);
    T1OutStr(c, " put\r\n");
  };
  if ((f & 0x7F) == 0) {
    uint32_t n = *p++;
    if (static_cast<size_t>(end - p) < n) return CFFTruncated;
    // Glyph 0 has no code in the table: the first code belongs to glyph 1.
    for (uint32_t i = 1; i <= n; ++i) entry(p[i - 1], CFFGlyphSID(c, i));
    p += n;
  } else {
    uint32_t ranges = *p++;
    if (static_cast<size_t>(end - p) < 2 * size_t{ranges}) return CFFTruncated;
    uint32_t glyph = 1;
    for (uint32_t r = 0; r < ranges; ++r, p += 2) {
      uint32_t first = p[0], nLeft = p[1];
      // The range 65 with nLeft 2 gives codes 65, 66 and 67 to three successive glyphs. A range
      // running past 255 is cut there, since the array has 256 slots.
      for (uint32_t k = 0; k <= nLeft && first + k < 256; ++k)
        entry(static_cast<long>(first + k), CFFGlyphSID(c, glyph++));
    }
  }
  if (f & 0x80) {
    if (p >= end) return CFFTruncated;
    uint32_t sups = *p++;
    if (static_cast<size_t>(end - p) < 3 * size_t{sups}) return CFFTruncated;
    // A supplement names the SID directly: 65, 0x01, 0x02 puts SID 258 at code 65. Coming last, it
    // replaces an earlier name for that code.
    for (uint32_t s = 0; s < sups; ++s, p += 3) entry(p[0], (p[1] << 8) | p[2]);
  }
  T1OutStr(c, "readonly def\r\n");
  return CFFOk;
}

int T1WriteFontProgram(CFFConvContext* c) {
  int rc = FirstPass(c);
  if (rc) return rc;
  // With FontBBox and Encoding as the counted keys, this is 2 + 7 + 1 + 1 = 11, the last two for
  // the PaintType and FontMatrix defaults.
  int fontDict = c->fontDictCount + 7 + !c->hasPaintType + !c->hasFontMatrix + !c->hasEncoding;
  int fontInfo =
      c->fontInfoCount + 2 + !c->hasItalicAngle + !c->hasFixedPitch + !c->hasUnderlinePos + !c->hasUnderlineThick;
  T1OutLong(c, "%ld dict begin\r\n", fontDict);
  T1OutLong(c, "/FontInfo %ld dict dup begin\r\n", fontInfo);
  if (!c->hasItalicAngle) T1OutStr(c, "/ItalicAngle 0 def\r\n");
  if (!c->hasFixedPitch) T1OutStr(c, "/isFixedPitch false def\r\n");
  if (!c->hasUnderlinePos) T1OutStr(c, "/UnderlinePosition -100 def\r\n");
  if (!c->hasUnderlineThick) T1OutStr(c, "/UnderlineThickness 50 def\r\n");
  rc = SecondPass(c);
  if (rc) return rc;
  // Leaves the font dictionary on the operand stack, where the private part's "dup /Private"
  // expects it.
  T1OutStr(c, "currentdict end\r\n");
  if (c->eexec) T1BeginEexec(c);
  // The result is held back until the closing text is out, so that T1EndEexec also turns
  // encryption off after a failure.
  rc = T1WritePrivatePart(c);
  // The two "end" close CharStrings and Private; the first "put" stores CharStrings in the font
  // dictionary, the second stores Private.
  T1OutStr(c, "end\r\nend\r\nreadonly put\r\nnoaccess put\r\ndup/FontName get exch definefont pop\r\n");
  if (c->eexec) T1EndEexec(c);
  return rc;
}
