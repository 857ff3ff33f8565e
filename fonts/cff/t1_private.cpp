// The private part of the Type 1 program: the Private dictionary from the
// Private DICT, OtherSubrs, Subrs and CharStrings.
#include "cff_priv.h"

namespace {

// Operators of the Private DICT; those built with CFFEsc again take two bytes, starting with 12.
enum : uint16_t {
  kBlueValues = CFFOp(6),
  kOtherBlues = CFFOp(7),
  kFamilyBlues = CFFOp(8),
  kFamilyOtherBlues = CFFOp(9),
  kStdHW = CFFOp(10),
  kStdVW = CFFOp(11),
  kSubrs = CFFOp(19),
  kDefaultWidthX = CFFOp(20),
  kNominalWidthX = CFFOp(21),
  kUniqueID = CFFOp(13),
  kBlueScale = CFFEsc(9),
  kBlueShift = CFFEsc(10),
  kBlueFuzz = CFFEsc(11),
  kStemSnapH = CFFEsc(12),
  kStemSnapV = CFFEsc(13),
  kForceBold = CFFEsc(14),
  kForceBoldThreshold = CFFEsc(15),
  kLenIV = CFFEsc(16),
  kPostScript = CFFEsc(21),
};

// OtherSubrs 0 to 2 of the flex mechanism.
const char kFlexProcs[] =
    "[systemdict /internaldict known\r\n"
    "{1183615869 systemdict /internaldict get exec\r\n"
    "/FlxProc known {save true} {false} ifelse}\r\n"
    "{userdict /internaldict known not {\r\n"
    "userdict /internaldict\r\n"
    "{count 0 eq\r\n"
    "{/internaldict errordict /invalidaccess get exec} if\r\n"
    "dup type /integertype ne\r\n"
    "{/internaldict errordict /invalidaccess get exec} if\r\n"
    "dup 1183615869 eq\r\n"
    "{pop 0}\r\n"
    "{/internaldict errordict /invalidaccess get exec}\r\n"
    "ifelse\r\n"
    "}\r\n"
    "dup 14 get 1 25 dict put\r\n"
    "bind executeonly put\r\n"
    "} if\r\n"
    "1183615869 userdict /internaldict get exec\r\n"
    "/FlxProc known {save true} {false} ifelse}\r\n"
    "ifelse\r\n"
    "[\r\n"
    "systemdict /internaldict known not\r\n"
    "{100 dict /begin cvx /mtx matrix /def cvx} if\r\n"
    "systemdict /currentpacking known {currentpacking true setpacking} if\r\n"
    "{\r\n"
    "systemdict /internaldict known {\r\n"
    "1183615869 systemdict /internaldict get exec\r\n"
    "dup /$FlxDict known not {\r\n"
    "dup dup length exch maxlength eq\r\n"
    "{pop userdict dup /$FlxDict known not\r\n"
    "{100 dict begin /mtx matrix def\r\n"
    "dup /$FlxDict currentdict put end} if}\r\n"
    "{100 dict begin /mtx matrix def\r\n"
    "dup /$FlxDict currentdict put end}\r\n"
    "ifelse\r\n"
    "} if\r\n"
    "/$FlxDict get begin\r\n"
    "} if\r\n"
    "grestore\r\n"
    "/exdef {exch def} def\r\n"
    "/dmin exch abs 100 div def\r\n"
    "/epX exdef /epY exdef\r\n"
    "/c4y2 exdef /c4x2 exdef /c4y1 exdef /c4x1 exdef /c4y0 exdef /c4x0 exdef\r\n"
    "/c3y2 exdef /c3x2 exdef /c3y1 exdef /c3x1 exdef /c3y0 exdef /c3x0 exdef\r\n"
    "/c1y2 exdef /c1x2 exdef /c2x2 c4x2 def /c2y2 c4y2 def\r\n"
    "/yflag c1y2 c3y2 sub abs c1x2 c3x2 sub abs gt def\r\n"
    "/PickCoords {\r\n"
    "{c1x0 c1y0 c1x1 c1y1 c1x2 c1y2 c2x0 c2y0 c2x1 c2y1 c2x2 c2y2}\r\n"
    "{c3x0 c3y0 c3x1 c3y1 c3x2 c3y2 c4x0 c4y0 c4x1 c4y1 c4x2 c4y2}\r\n"
    "ifelse\r\n"
    "/y5 exdef /x5 exdef /y4 exdef /x4 exdef /y3 exdef /x3 exdef\r\n"
    "/y2 exdef /x2 exdef /y1 exdef /x1 exdef /y0 exdef /x0 exdef\r\n"
    "} def\r\n"
    "mtx currentmatrix pop\r\n"
    "mtx 0 get abs .00001 lt mtx 3 get abs .00001 lt or\r\n"
    "{/flipXY -1 def}\r\n"
    "{mtx 1 get abs .00001 lt mtx 2 get abs .00001 lt or\r\n"
    "{/flipXY 1 def}\r\n"
    "{/flipXY 0 def}\r\n"
    "ifelse}\r\n"
    "ifelse\r\n"
    "/erosion 1 def\r\n"
    "systemdict /internaldict known {\r\n"
    "1183615869 systemdict /internaldict get exec dup\r\n"
    "/erosion known\r\n"
    "{/erosion get /erosion exch def}\r\n"
    "{pop}\r\n"
    "ifelse\r\n"
    "} if\r\n"
    "yflag\r\n"
    "{flipXY 0 eq c3y2 c4y2 eq or\r\n"
    "{false PickCoords}\r\n"
    "{/shrink c3y2 c4y2 eq\r\n"
    "{0}{c1y2 c4y2 sub c3y2 c4y2 sub div abs} ifelse def\r\n"
    "/yshrink {c4y2 sub shrink mul c4y2 add} def\r\n"
    "/c1y0 c3y0 yshrink def /c1y1 c3y1 yshrink def\r\n"
    "/c2y0 c4y0 yshrink def /c2y1 c4y1 yshrink def\r\n"
    "/c1x0 c3x0 def /c1x1 c3x1 def /c2x0 c4x0 def /c2x1 c4x1 def\r\n"
    "/dY 0 c3y2 c1y2 sub round\r\n"
    "dtransform flipXY 1 eq {exch} if pop abs def\r\n"
    "dY dmin lt PickCoords\r\n"
    "y2 c1y2 sub abs 0.001 gt {\r\n"
    "c1x2 c1y2 transform flipXY 1 eq {exch} if\r\n"
    "/cx exch def /cy exch def\r\n"
    "/dY 0 y2 c1y2 sub round dtransform flipXY 1 eq {exch}\r\n"
    "if pop def\r\n"
    "dY round dup 0 ne\r\n"
    "{/dY exdef}\r\n"
    "{pop dY 0 lt {-1}{1} ifelse /dY exdef}\r\n"
    "ifelse\r\n"
    "/erode PaintType 2 ne erosion 0.5 ge and def\r\n"
    "erode {/cy cy 0.5 sub def} if\r\n"
    "/ey cy dY add def\r\n"
    "/ey ey ceiling ey sub ey floor add def\r\n"
    "erode {/ey ey 0.5 add def} if\r\n"
    "ey cx flipXY 1 eq {exch} if itransform exch pop\r\n"
    "y2 sub /eShift exch def\r\n"
    "/y1 y1 eShift add def /y2 y2 eShift add def /y3 y3\r\n"
    "eShift add def\r\n"
    "} if\r\n"
    "} ifelse\r\n"
    "}\r\n"
    "{flipXY 0 eq c3x2 c4x2 eq or\r\n"
    "{false PickCoords}\r\n"
    "{/shrink c3x2 c4x2 eq\r\n"
    "{0}{c1x2 c4x2 sub c3x2 c4x2 sub div abs} ifelse def\r\n"
    "/xshrink {c4x2 sub shrink mul c4x2 add} def\r\n"
    "/c1x0 c3x0 xshrink def /c1x1 c3x1 xshrink def\r\n"
    "/c2x0 c4x0 xshrink def /c2x1 c4x1 xshrink def\r\n"
    "/c1y0 c3y0 def /c1y1 c3y1 def /c2y0 c4y0 def /c2y1 c4y1 def\r\n"
    "/dX c3x2 c1x2 sub round 0 dtransform\r\n"
    "flipXY -1 eq {exch} if pop abs def\r\n"
    "dX dmin lt PickCoords\r\n"
    "x2 c1x2 sub abs 0.001 gt {\r\n"
    "c1x2 c1y2 transform flipXY -1 eq {exch} if\r\n"
    "/cy exch def /cx exch def\r\n"
    "/dX x2 c1x2 sub round 0 dtransform flipXY -1 eq {exch} if pop def\r\n"
    "dX round dup 0 ne\r\n"
    "{/dX exdef}\r\n"
    "{pop dX 0 lt {-1}{1} ifelse /dX exdef}\r\n"
    "ifelse\r\n"
    "/erode PaintType 2 ne erosion .5 ge and def\r\n"
    "erode {/cx cx .5 sub def} if\r\n"
    "/ex cx dX add def\r\n"
    "/ex ex ceiling ex sub ex floor add def\r\n"
    "erode {/ex ex .5 add def} if\r\n"
    "ex cy flipXY -1 eq {exch} if itransform pop\r\n"
    "x2 sub /eShift exch def\r\n"
    "/x1 x1 eShift add def /x2 x2 eShift add def /x3 x3 eShift add def\r\n"
    "} if\r\n"
    "} ifelse\r\n"
    "} ifelse\r\n"
    "x2 x5 eq y2 y5 eq or\r\n"
    "{x5 y5 lineto}\r\n"
    "{x0 y0 x1 y1 x2 y2 curveto\r\n"
    "x3 y3 x4 y4 x5 y5 curveto}\r\n"
    "ifelse\r\n"
    "epY epX\r\n"
    "}\r\n"
    "systemdict /currentpacking known {exch setpacking} if\r\n"
    "/exec cvx /end cvx ] cvx\r\n"
    "executeonly\r\n"
    "exch\r\n"
    "{pop true exch restore}\r\n"
    "{\r\n"
    "systemdict /internaldict known not\r\n"
    "{1183615869 userdict /internaldict get exec\r\n"
    "exch /FlxProc exch put true}\r\n"
    // A full internal dictionary (or one the interpreter keeps to itself)
    // leaves the procedure in the array as OtherSubrs 0.
    "{1183615869 systemdict /internaldict get exec\r\n"
    "dup length exch maxlength eq\r\n"
    "{false}\r\n"
    "{1183615869 systemdict /internaldict get exec\r\n"
    "exch /FlxProc exch put true}\r\n"
    "ifelse}\r\n"
    "ifelse}\r\n"
    "ifelse\r\n"
    "{systemdict /internaldict known\r\n"
    "{{1183615869 systemdict /internaldict get exec /FlxProc get exec}}\r\n"
    "{{1183615869 userdict /internaldict get exec /FlxProc get exec}}\r\n"
    "ifelse executeonly\r\n"
    "} if\r\n"
    "{gsave currentpoint newpath moveto} executeonly\r\n"
    "{currentpoint grestore gsave currentpoint newpath moveto}\r\n"
    "executeonly\r\n";

// Entry 3 of OtherSubrs, for hint replacement. It calls startlock or strtlck from the internal
// dictionary if one is known there. Otherwise it replaces the subroutine number on the stack with
// 3, so the charstring goes on to call Subr 3.
const char kHintReplacementProc[] =
    "{\r\nsystemdict /internaldict known not\r\n{pop 3}\r\n"
    "{1183615869 systemdict /internaldict get exec\r\n dup /startlock known\r\n"
    " {/startlock get exec}\r\n {dup /strtlck known\r\n {/strtlck get exec}\r\n"
    " {pop 3}\r\n ifelse}\r\n ifelse}\r\n ifelse\r\n} executeonly\r\n";

// Tells which keys add to the size of the Private dictionary. A key that SecondPass newly writes
// must be counted here or fit into the fixed reserve that T1WritePrivatePart adds.
bool IsCountedKey(uint16_t op) {
  switch (op) {
    case kBlueValues:
    case kOtherBlues:
    case kFamilyBlues:
    case kFamilyOtherBlues:
    case kStdHW:
    case kStdVW:
    case kBlueScale:
    case kBlueShift:
    case kBlueFuzz:
    case kStemSnapH:
    case kStemSnapV:
    case kForceBold:
    case kForceBoldThreshold:
    case kLenIV:
    case kSubrs:
    case kDefaultWidthX: return true;
    default: return false;
  }
}

// Keys whose operands are a delta-coded array; without operands the array
// is empty.
bool IsDeltaKey(uint16_t op) {
  switch (op) {
    case kBlueValues:
    case kOtherBlues:
    case kFamilyBlues:
    case kFamilyOtherBlues:
    case kStdHW:
    case kStdVW:
    case kStemSnapH:
    case kStemSnapV: return true;
    default: return false;
  }
}

// Writes nothing. It collects what must be known before the entries are written: the dictionary
// size, the standard stem widths that StemSnap needs even if StdHW or StdVW comes later in the
// DICT, and the presence of keys that have defaults.
int FirstPass(CFFConvContext* c) {
  return CFFEachDictEntry(c, c->privateStart, c->privateSize, [c](uint16_t op) -> int {
    // Counted before the operand test, because a delta array without operands is still written and
    // takes a slot.
    if (IsCountedKey(op)) ++c->privCount;
    // Set for an empty array too: SecondPass writes that one, so the default must not follow it.
    if (op == kBlueValues) c->hasBlueValues = 1;
    if (c->stackCount == 0) return CFFOk;
    const CFFOperand& last = c->stack[c->stackCount - 1];
    switch (op) {
      // The last operand is taken, in 16.16 fixed point, the form in which StemSnap and the Erode
      // entry print it.
      case kStdHW: c->stdHW = CFFOperandAsFixed(c, last); break;
      case kStdVW: c->stdVW = CFFOperandAsFixed(c, last); break;
      case kBlueValues: c->blueValuesCount = c->stackCount; break;
      case kOtherBlues: c->otherBluesCount = c->stackCount; break;
      case kStemSnapH: c->stemSnapHCount = c->stackCount; break;
      case kStemSnapV: c->stemSnapVCount = c->stackCount; break;
      case kForceBold: c->hasForceBold = 1; break;
      // The widths are kept for any font type, although SecondPass writes them as entries just
      // when fontType is not 1.
      case kDefaultWidthX: c->defaultWidthX = CFFOperandAsFixed(c, c->stack[0]); break;
      case kNominalWidthX: c->nominalWidthX = CFFOperandAsFixed(c, c->stack[0]); break;
      default: break;
    }
    return CFFOk;
  });
}

// Writes the running sums of a delta array; answers the last sum.
double DeltaArray(CFFConvContext* c) {
  // Operands -20 20 450 10 are written as -20 0 450 460. Without operands nothing is written and
  // the sum is 0.
  double sum = 0;
  for (int i = 0; i < c->stackCount; ++i) {
    sum += CFFOperandAsReal(c, c->stack[i]);
    T1OutReal(c, sum);
    T1OutStr(c, " ");
  }
  return sum;
}

// The key brings the opening bracket. The closing "|-" is the procedure that T1WritePrivatePart
// defines as "noaccess def", so that definition has to come earlier in the program.
void DeltaLine(CFFConvContext* c, const char* key) {
  T1OutStr(c, key);
  DeltaArray(c);
  T1OutStr(c, "] |-\r\n");
}

// Writes the full array and, from three values on, PostScript code that may swap it for a shorter
// one when the font is loaded. The standard argument is the stem width of the same direction,
// found by FirstPass.
void StemSnap(CFFConvContext* c, const char* key, int32_t standard) {
  T1OutStr(c, key);
  double largest = DeltaArray(c);
  // One or two values need no test, since the replacement itself has two.
  if (c->stackCount < 3) {
    T1OutStr(c, "] |-\r\n");
    return;
  }
  // The interpreter keeps the array if its StemSnapLength is at least the number of values
  // written. If the length is smaller, or StemSnapLength or internaldict is not known, the array
  // is dropped for one holding the standard width and the largest value. With four values, a
  // StemSnapLength of 3 leads to the short array.
  T1OutStr(c,
           "] \r\n systemdict /internaldict known\r\n{1183615869 systemdict /internaldict get "
           "exec\r\n/StemSnapLength 2 copy known {get ");
  T1OutLong(c, "%ld", c->stackCount);
  T1OutStr(c, " lt} {pop pop true} ifelse}\r\n{true} ifelse {pop [");
  T1OutFixed(c, standard);
  T1OutStr(c, " ");
  // Brought to 16.16 so that both numbers of the short array are printed the same way.
  T1OutFixed(c, CFFDoubleToInt32(largest * 65536.0));
  T1OutStr(c, "]} if |-\r\n");
}

// Reads stack[0], so an operand must be present; SecondPass has rejected the empty case for the
// keys that come here.
void NumberLine(CFFConvContext* c, const char* key) {
  T1OutStr(c, key);
  T1OutNumber(c, c->stack[0]);
  T1OutStr(c, " def\r\n");
}

// Writes the entries in the order of the DICT and, on the way, loads the local subroutines. It
// relies on FirstPass for stdHW and stdVW.
int SecondPass(CFFConvContext* c) {
  return CFFEachDictEntry(c, c->privateStart, c->privateSize, [c](uint16_t op) -> int {
    // An empty delta array is valid and is written as such; for other keys a missing operand ends
    // in an error.
    if (c->stackCount == 0 && !IsDeltaKey(op)) return CFFMissingOperands;
    switch (op) {
      case kBlueValues: DeltaLine(c, "/BlueValues [ "); break;
      case kOtherBlues: DeltaLine(c, "/OtherBlues [ "); break;
      case kFamilyBlues: DeltaLine(c, "/FamilyBlues [ "); break;
      case kFamilyOtherBlues: DeltaLine(c, "/FamilyOtherBlues [ "); break;
      case kStdHW: DeltaLine(c, "/StdHW [ "); break;
      case kStdVW: DeltaLine(c, "/StdVW [ "); break;
      case kBlueScale: NumberLine(c, "/BlueScale "); break;
      case kBlueShift: NumberLine(c, "/BlueShift "); break;
      case kBlueFuzz: NumberLine(c, "/BlueFuzz "); break;
      case kStemSnapH: StemSnap(c, "/StemSnapH [ ", c->stdHW); break;
      case kStemSnapV: StemSnap(c, "/StemSnapV [ ", c->stdVW); break;
      case kForceBold:
        // Tests the low bit and not the whole value: 1 gives true, 2 gives false.
        T1OutStr(c, (CFFOperandAsInt(c, c->stack[0]) & 1) ? "/ForceBold true def\r\n" : "/ForceBold false def\r\n");
        break;
      case kForceBoldThreshold: NumberLine(c, "/ForceBoldThreshold "); break;
      case kUniqueID: NumberLine(c, "/UniqueID "); break;
      case kDefaultWidthX:
        // Type 1 charstrings state their width themselves, so the two width entries are of use in
        // the Type 2 output alone.
        if (c->fontType != 1) NumberLine(c, "/defaultWidthX ");
        break;
      case kNominalWidthX:
        if (c->fontType != 1) NumberLine(c, "/nominalWidthX ");
        break;
      case kSubrs:
        // Nothing is written yet. The index is kept in the context, where WriteRawSubrs finds it,
        // and the bias is worked out at once because it depends on the count.
        if (int rc = CFFPrivateSubrs(c, c->privateStart, &c->localSubrs)) return rc;
        c->localBias = CFFSubrBias(c->localSubrs.count);
        break;
      // The PostScript entry is not copied: document data must not become
      // code of the program.
      default: break;
    }
    return CFFOk;
  });
}

// The number of leading bytes T1OutCharString puts before a charstring. It must be part of the
// announced length, or the reading procedure would stop early and take the rest of the data for
// program text.
uint32_t LenIVBytes(const CFFConvContext* c) { return c->lenIV < 0 ? 0 : c->lenIV; }

// Writes the subroutines made by the converter. Their stored form lacks the final return operator,
// so T1OutCharString is asked to add it.
int WriteConvertedSubrs(CFFConvContext* c, const CSConverter* cv) {
  T1OutLong(c, "/Subrs %lu  array\r\n", static_cast<long>(cv->subrs.entryCount));
  for (uint32_t i = 0; i < cv->subrs.entryCount; ++i) {
    const uint8_t* s;
    uint32_t len;
    int rc = T1BufEntry(&cv->subrs, i, &s, &len);
    if (rc) return rc;
    T1OutLong(c, "dup %ld ", static_cast<long>(i));
    // With lenIV 4 and a body of 10 bytes the announced length is 15, the last byte being the
    // return. Exactly one space may follow "-|": the binary data starts right after it.
    T1OutLong(c, "%lu -| ", static_cast<long>(LenIVBytes(c) + len + 1));
    T1OutCharString(c, s, len, true);
    T1OutStr(c, " |\r\n");
  }
  T1OutStr(c, "|-\r\n");
  return CFFOk;
}

// Copies the local subroutines unchanged, with no return added, so the length is just the lenIV
// bytes and the body. Without subroutines no array is written.
int WriteRawSubrs(CFFConvContext* c) {
  if (c->localSubrs.count == 0) return CFFOk;
  T1OutLong(c, "/Subrs %lu  array\r\n", c->localSubrs.count);
  for (uint32_t i = 0; i < c->localSubrs.count; ++i) {
    const uint8_t* s;
    uint32_t len;
    int rc = CFFIndexElement(c, c->localSubrs, i, &s, &len);
    if (rc) return CFFBadElement;
    T1OutLong(c, "dup %ld ", static_cast<long>(i));
    T1OutLong(c, "%lu -| ", static_cast<long>(LenIVBytes(c) + len));
    T1OutCharString(c, s, len, false);
    T1OutStr(c, " |\r\n");
  }
  T1OutStr(c, "|-\r\n");
  return CFFOk;
}

// Converted (cv given) or copied charstrings.
int WriteCharStrings(CFFConvContext* c, const CSConverter* cv) {
  // As in WriteExpertEncoding, non-zero means failure. The test comes before the index is read.
  if (CFFCharStringsPositionOk(c, c->charStrings)) return CFFBadPosition;
  CFFIndex ix;
  const uint8_t* next;
  int rc = CFFReadIndex(c, c->charStrings, &ix, &next);
  if (rc) return rc;
  // Below the top of the operand stack lie the Private dictionary, its name and the font
  // dictionary. "2 index" fetches the last of these, so the "put" at the end of T1WriteFontProgram
  // stores CharStrings in the font and not in Private.
  T1OutLong(c, "2 index /CharStrings %lu dict dup begin\r\n", ix.count);
  for (uint32_t i = 0; i < ix.count; ++i) {
    const uint8_t* s;
    uint32_t len;
    // The glyph count comes from the font's index in both cases, so the converter must hold one
    // entry for each glyph, in the same order.
    rc = cv ? T1BufEntry(&cv->chars, i, &s, &len) : CFFIndexElement(c, ix, i, &s, &len);
    if (rc) return rc;
    T1OutStr(c, "/");
    T1WriteGlyphName(c, CFFGlyphSID(c, i));
    T1OutLong(c, " %lu -| ", static_cast<long>(LenIVBytes(c) + len));
    T1OutCharString(c, s, len, false);
    T1OutStr(c, " |-\r\n");
  }
  return CFFOk;
}

}  // namespace

void T1WriteOtherSubrs(CFFConvContext* c, bool flex, bool hintReplacement) {
  // With neither feature in use, no charstring needs the array, and it is left out.
  if (!flex && !hintReplacement) return;
  T1OutStr(c, "/OtherSubrs\r\n");
  // Both alternatives open the array and fill entries 0 to 2. The next line adds entry 3 and the
  // last one entries 4 to 6. Charstrings call these by number, so an unused procedure is replaced
  // by an empty one and not dropped.
  T1OutStr(c, flex ? kFlexProcs : "[ {} {} {}\r\n");
  T1OutStr(c, hintReplacement ? kHintReplacementProc : "{}\r\n");
  T1OutStr(c, "{} {} {}]|-\r\n");
}

// Puts the values gathered from a Private DICT back to their defaults. The passes add to counters
// and set flags without clearing them, so values of an earlier dictionary would otherwise carry
// over into the next.
void T1ResetPrivate(CFFConvContext* c) {
  c->privCount = 0;
  c->stdHW = c->stdVW = 0;
  c->blueValuesCount = c->otherBluesCount = c->stemSnapHCount = c->stemSnapVCount = 0;
  c->hasForceBold = c->hasBlueValues = 0;
  c->defaultWidthX = c->nominalWidthX = 0;
  c->localSubrs = CFFIndex{};
  c->localBias = CFFSubrBias(0);
}

// Writes the DICT entries alone, with no dictionary frame, procedures, defaults, Subrs or
// CharStrings. privateStart and privateSize must be set before the call.
int T1WritePrivateEntries(CFFConvContext* c) {
  T1ResetPrivate(c);
  int rc = FirstPass(c);
  return rc ? rc : SecondPass(c);
}

// Runs with the font dictionary on the PostScript stack and leaves Private and CharStrings open;
// T1WriteFontProgram closes both. The order is fixed: size, helper procedures, DICT entries,
// defaults, then OtherSubrs, Subrs and CharStrings.
int T1WritePrivatePart(CFFConvContext* c) {
  if (c->privateStart == nullptr) {
    // Start at the end of the data with size 0 makes both passes walk nothing, so just the
    // defaults are written.
    c->privateStart = c->end;  // no Private key: an empty dictionary
    c->privateSize = 0;
  }
  int rc = FirstPass(c);
  if (rc) return rc;
  // Nine counted keys give a size of 21. The reserve of 12 has to cover the entries added below,
  // such as the three procedures, MinFeature, password, OtherSubrs and Subrs.
  T1OutLong(c, "dup /Private %ld dict dup begin\r\n", c->privCount + 12);
  // "-|" takes a length from the stack and reads that many raw bytes from the program; "|-" and
  // "|" store a value without access. Later lines use all three, so they are defined first.
  T1OutStr(c, "/-|{string currentfile exch readstring pop}executeonly def\r\n");
  T1OutStr(c, "/|-{noaccess def}executeonly def\r\n");
  T1OutStr(c, "/|{noaccess put}executeonly def\r\n");
  rc = SecondPass(c);
  if (rc) return rc;
  // 4 is the default of the Type 1 format and need not be stated.
  if (c->lenIV != 4) T1OutLong(c, "/lenIV %ld def\r\n", c->lenIV);
  if (!c->hasForceBold) T1OutStr(c, "/ForceBold false def\r\n");
  if (!c->hasBlueValues) T1OutStr(c, "/BlueValues [] def\r\n");
  // The number from the Top DICT, also written in the font dictionary. It comes after the Private
  // DICT's entries, so it replaces a UniqueID found there.
  if (c->hasUniqueID) {
    T1OutStr(c, "/UniqueID ");
    T1OutNumber(c, c->uniqueID);
    T1OutStr(c, " def\r\n");
  }
  T1OutStr(c, "/MinFeature {16 16} def\r\n");
  T1OutStr(c, "/password 5839 def\r\n");
  // Without a standard vertical stem there is nothing to derive Erode from, and the entry is left
  // out.
  if (c->stdVW != 0) {
    T1OutStr(c, "/Erode{\r\n");
    // One eighth of the stem with the fraction cleared, plus one half, in 16.16. A stem of 90
    // gives 11.25, then 11, then 11.5.
    int32_t e = static_cast<int32_t>((c->stdVW / 8) & ~0xFFFF) + 0x8000;
    T1OutFixed(c, e);
    T1OutStr(c, " dup 3 -1 roll 0.1 mul exch 0.5 sub mul cvi sub dup mul\r\n");
    T1OutFixed(c, c->stdVW);
    T1OutStr(c,
             " 0 dtransform dup mul exch dup mul add\r\nle{pop pop 1.0 1.0}{pop pop 0.0 "
             "1.5}ifelse}def\r\n");
  }
  // Type 2 charstrings in a Type 1 font have to be converted. All glyphs are converted before
  // anything more is written, because OtherSubrs stands first and its contents depend on what the
  // converter used.
  if (c->charstringType == 2 && c->fontType == 1) {
    CSConverter* cv = nullptr;
    rc = CSConvertAllGlyphs(c, &cv);
    if (rc) return rc;
    // Type 1 sets aside Subrs 0 to 3 for flex and hint replacement, so the hint procedure is
    // written when there are entries beyond these four.
    T1WriteOtherSubrs(c, cv->flexUsed != 0, cv->subrs.entryCount > 4);
    rc = WriteConvertedSubrs(c, cv);
    if (!rc) rc = WriteCharStrings(c, cv);
    // The converter is freed even if writing failed. An error from writing is the one returned; an
    // error from freeing counts when there was no other.
    int freed = CSConverterFree(&cv);
    if (!rc && freed) rc = freed;
    return rc;
  }
  // The charstrings already have the form the font type calls for, so they are copied without a
  // converter.
  if ((c->charstringType == 2 && c->fontType == 2) || (c->charstringType == 1 && c->fontType == 1)) {
    rc = WriteRawSubrs(c);
    if (!rc) rc = WriteCharStrings(c, nullptr);
    return rc;
  }
  // Other pairings are refused, for example charstring type 1 in a font of type 2. The Private
  // dictionary is already open in the output by then.
  return CFFBadFontType;
}
