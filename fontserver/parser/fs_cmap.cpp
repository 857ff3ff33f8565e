// CMap resources and rearranged fonts: the range operators of a CMap body
// are read as token patterns and every entry goes to the client's slots.
#include "fs_scan_priv.h"

#include <cstring>

namespace {

// Reads a CMap program token by token and hands each mapping to a procedure in the client's slots.
// FSParseCMapProgram detects the kind of font, takes a rearranged font through its preamble, and
// leaves the rest to ParseCMapBody. That loop remembers the last number in p->count and the last
// literal name in p->name, since operands come before their operator, and looks names up in kCMap.
// A range handler then reads p->count entries itself and leaves the closing operator to the loop.
// Bad syntax goes to FSRaise, and a client's false answer to FSRefuse.
template <class Proc>
Proc Need(FSParser *p, int slot) {
  auto f = FSSlot<Proc>(p, slot);
  if (!f) FSRefuse();  // a slot the client does not fill refuses
  return f;
}

// A code with its length in bytes: half the characters between the
// brackets of a hexadecimal string (spaces counted), else 1.
struct Code {
  QSUns32 value;
  QSInt32 bytes;
};

QSUns32 HexValue(FSParser *p) {
  QSUns32 v = 0;
  // Characters that are not hexadecimal digits are passed over, and the scan relies on the closing
  // '>' being in the token text. Beyond eight digits the high ones are shifted out: 123456789
  // leaves 0x23456789.
  for (const char *s = FSTokenText(p); *s != '>'; ++s) {
    int c = (unsigned char)*s;
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d >= 0) v = v << 4 | (QSUns32)d;
  }
  return v;
}

Code ReadCode(FSParser *p) {
  QSInt32 k = FSScanToken(p);
  // For <81 40> the value is 0x8140, and five characters halved give 2 bytes.
  if (k == FSTokHexString) return Code{HexValue(p), p->tokenLen / 2};
  if (k != FSTokNumber) FSRaise(FSParseSyntax);
  // A decimal code counts as one byte long whatever its size.
  return Code{(QSUns32)FSParseInteger(FSTokenText(p)), 1};
}

QSInt32 ReadNumber(FSParser *p) {
  if (FSScanToken(p) != FSTokNumber) FSRaise(FSParseSyntax);
  return FSParseInteger(FSTokenText(p));
}

void *Client(FSParser *p) { return p->procs->client; }

// begincidrange, beginpgfrange, beginnotdefrange: low, high, CID.
QSInt32 HRange(FSParser *p, QSInt32 slot) {
  // Looked up before the loop, so a missing slot refuses even a section with a count of 0.
  auto f = Need<FSProcCodeRange>(p, slot);
  for (QSInt32 i = 0; i < p->count; ++i) {
    // The two declarators are evaluated in order, so the low code is read before the high one.
    Code lo = ReadCode(p), hi = ReadCode(p);
    QSInt32 cid = ReadNumber(p);
    if (!f(Client(p), lo.value, lo.bytes, hi.value, hi.bytes, cid)) FSRefuse();
  }
  return 0;
}

// begincidchar, beginnotdefchar: code, CID.
QSInt32 HChar(FSParser *p, QSInt32 slot) {
  // The table entry's last column arrives as slot, which is how one handler serves both CID and
  // notdef characters.
  auto f = Need<FSProcCodeValue>(p, slot);
  for (QSInt32 i = 0; i < p->count; ++i) {
    Code c = ReadCode(p);
    QSInt32 cid = ReadNumber(p);
    if (!f(Client(p), c.value, c.bytes, cid)) FSRefuse();
  }
  return 0;
}

QSInt32 HCodeSpace(FSParser *p, QSInt32) {
  auto f = Need<FSProcCodeSpace>(p, FSSlotCodeSpace);
  for (QSInt32 i = 0; i < p->count; ++i) {
    Code lo = ReadCode(p), hi = ReadCode(p);
    if (!f(Client(p), lo.value, lo.bytes, hi.value, hi.bytes)) FSRefuse();
  }
  return 0;
}

// A destination given as a number or a hexadecimal string.
bool DestinationToken(FSParser *p, QSInt32 k, FSDestination *d) {
  // The text goes along with the value because a destination can be longer than the 32 bits value
  // holds. It belongs to the current token, so the client should use it during the call only.
  if (k == FSTokHexString)
    *d = FSDestination{HexValue(p), p->tokenLen / 2, FSTokenText(p)};
  else if (k == FSTokNumber)
    *d = FSDestination{(QSUns32)FSParseInteger(FSTokenText(p)), 1, nullptr};
  else
    return false;
  return true;
}

QSInt32 HBFRange(FSParser *p, QSInt32) {
  for (QSInt32 i = 0; i < p->count; ++i) {
    Code lo = ReadCode(p), hi = ReadCode(p);
    QSInt32 k = FSScanToken(p);
    FSDestination d;
    if (DestinationToken(p, k, &d)) {
      // The slot is looked up for each entry here, so a client needs only the slots for the forms
      // that really occur.
      if (!Need<FSProcBFRange>(p, FSSlotBFRange)(Client(p), lo.value, lo.bytes, hi.value, hi.bytes, &d)) FSRefuse();
      continue;
    }
    if (k != FSTokOpen) FSRaise(FSParseSyntax);
    auto f = Need<FSProcRangeElement>(p, FSSlotBFRangeArray);
    // The array form reports its elements one by one with the same code range and an index from 0.
    // The number of elements is not compared with the width of the range. End of input inside the
    // brackets is none of the accepted tokens and raises.
    for (QSInt32 index = 0;; ++index) {
      k = FSScanToken(p);
      if (k == FSTokClose) break;
      if (k != FSTokHexString && k != FSTokLiteral && k != FSTokNumber && k != FSTokString) FSRaise(FSParseSyntax);
      if (!f(Client(p), lo.value, lo.bytes, hi.value, hi.bytes, index, FSTokenText(p), p->tokenLen)) FSRefuse();
    }
  }
  return 0;
}

QSInt32 HBFChar(FSParser *p, QSInt32) {
  for (QSInt32 i = 0; i < p->count; ++i) {
    Code c = ReadCode(p);
    QSInt32 k = FSScanToken(p);
    FSDestination d;
    if (DestinationToken(p, k, &d)) {
      if (!Need<FSProcBFChar>(p, FSSlotBFChar)(Client(p), c.value, c.bytes, &d)) FSRefuse();
    } else if (k == FSTokLiteral) {
      // A destination may also be a glyph name, which has a slot of its own.
      if (!Need<FSProcCodeName>(p, FSSlotBFCharName)(Client(p), c.value, c.bytes, FSTokenText(p))) FSRefuse();
    } else {
      FSRaise(FSParseSyntax);
    }
  }
  return 0;
}

QSInt32 HUseMatrix(FSParser *p, QSInt32) {
  QSFixed m[6];
  if (FSReadFixedArray(p, m, 6) != 6) FSRaise(FSParseSyntax);
  // p->count still holds the number that stood before the operator, as reading the array goes
  // through another function than the body loop.
  if (!Need<FSProcUseMatrix>(p, FSSlotUseMatrix)(Client(p), p->count, m)) FSRefuse();
  FSScanToken(p);  // endusematrix
  return 0;
}

QSInt32 HUseFont(FSParser *p, QSInt32) {
  if (!Need<FSProcInt>(p, FSSlotUseFont)(Client(p), p->count)) FSRefuse();
  return 0;
}

QSInt32 HUseCMap(FSParser *p, QSInt32) {
  // The name was kept when the loop met the literal, as by now the current token is the operator
  // itself.
  if (!Need<FSProcText>(p, FSSlotUseCMap)(Client(p), p->name, FSStrLen(p->name))) FSRefuse();
  return 0;
}

// Entries stand in byte order of their names, capitals first; keep new ones in that order. The
// last column is the argument the handler receives, and 0 stands where the handler ignores it.
// beginpgfrange shares its slot with begincidrange, so the client cannot tell the two apart.
const FSKeyEntry kCMap[] = {
    {"Ordering", FSKeySlotText, FSSlotOrdering},
    {"Registry", FSKeySlotText, FSSlotRegistry},
    {"Supplement", FSKeySlotInt, FSSlotSupplement},
    {"beginbfchar", HBFChar, 0},
    {"beginbfrange", HBFRange, 0},
    {"begincidchar", HChar, FSSlotCIDChar},
    {"begincidrange", HRange, FSSlotCIDRange},
    {"begincodespacerange", HCodeSpace, 0},
    {"beginnotdefchar", HChar, FSSlotNotdefChar},
    {"beginnotdefrange", HRange, FSSlotNotdefRange},
    {"beginpgfrange", HRange, FSSlotCIDRange},
    {"beginusematrix", HUseMatrix, 0},
    {"usecmap", HUseCMap, 0},
    {"usefont", HUseFont, 0},
};

QSInt32 ParseCMapBody(FSParser *p) {
  for (;;) {
    QSInt32 k = FSScanToken(p);
    switch (k) {
      case FSTokEnd: return 0;
      case FSTokNumber:
        // A real such as .5 counts nothing.
        p->count = FSTokenText(p)[0] == '.' ? 0 : FSParseInteger(FSTokenText(p));
        break;
      case FSTokLiteral:
      case FSTokExec: {
        if (k == FSTokExec && FSTokenIs(p, "endrearrangedfont")) return 0;
        // Kept before the handler runs, because its own scanning replaces the token.
        if (k == FSTokLiteral) FSKeepName(p);
        // In "1 begincidrange <00> <7f> 5 endcidrange" the 1 sets the count, HRange reads the next
        // three tokens, and endcidrange has no entry and passes without effect.
        if (const FSKeyEntry *e = FSFindKey(&FSCMapKeyTable, FSTokenText(p)))
          if (QSInt32 r = e->handler(p, e->arg)) return r;
        break;
      }
      // A bracket outside a handler is skipped whole, so names inside it are not taken for keys.
      case FSTokOpen: FSSkipBracket(p); break;
      default: break;
    }
  }
}

// The names of the fonts a rearranged font draws on, up to the operator.
void ParseRearrangedHeader(FSParser *p) {
  if (!Need<FSProcText>(p, FSSlotRearrangedName)(Client(p), p->name, FSStrLen(p->name))) FSRefuse();
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  auto each = Need<FSProcIndexName>(p, FSSlotRearrangedFont);
  QSInt32 n = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) break;
    if (k != FSTokLiteral) FSRaise(FSParseSyntax);
    if (!each(Client(p), n, FSTokenText(p))) FSRefuse();
    // Tested before the increment, which would otherwise overflow a signed number.
    if (n == 0x7FFFFFFF) FSRaise(FSParseSyntax);
    ++n;
  }
  // The total is known only at the closing bracket, so the client hears it after the names.
  if (!Need<FSProcInt>(p, FSSlotRearrangedCount)(Client(p), n)) FSRefuse();
  if (FSScanToken(p) != FSTokExec || !FSTokenIs(p, "beginrearrangedfont")) FSRaise(FSParseSyntax);
}

// Before the start comment: the sub-category comment and RearrangedFont
// first; after it, the font's name.
void ParseRearrangedPreamble(FSParser *p) {
  // Set once the sub-category comment and RearrangedFont have been seen. Until then a name, an
  // operator or the start comment raises; afterwards other tokens are passed over up to the start
  // comment.
  bool category = false;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokEnd) FSRaise(FSParseSyntax);
    if (k == FSTokSubCategory) {
      if (FSScanToken(p) != FSTokExec || !FSTokenIs(p, "RearrangedFont")) FSRaise(FSParseSyntax);
      category = true;
    } else if (k == FSTokRearrangedStart) {
      if (!category) FSRaise(FSParseSyntax);
      break;
    } else if ((k == FSTokLiteral || k == FSTokExec) && !category) {
      FSRaise(FSParseSyntax);
    } else if (k == FSTokOpen) {
      FSSkipBracket(p);
    }
  }
  if (FSScanToken(p) != FSTokLiteral) FSRaise(FSParseSyntax);
  // ParseRearrangedHeader reports this name first and then scans on, so it must be kept now.
  FSKeepName(p);
  ParseRearrangedHeader(p);
}

}  // namespace

const FSKeyTable FSCMapKeyTable = {kCMap, (QSInt32)(sizeof kCMap / sizeof kCMap[0]), nullptr};

void FSKeepName(FSParser *p) {
  // A longer name is cut to fit, leaving one byte for the terminator.
  QSInt32 n = p->tokenLen < FSNameBufferBytes - 1 ? p->tokenLen : FSNameBufferBytes - 1;
  std::memcpy(p->name, FSTokenText(p), (size_t)n);
  p->name[n] = '\0';
}

QSInt32 FSParseCMapProgram(FSParseProcs *procs, FSBuffer *token, FSBuffer *work) {
  if (!procs || !token || !work) return FSParseBadDescriptor;
  FSType1Private scratch;  // no key of these tables reaches it
  FSType1PrivateInit(&scratch);
  FSType1Private *holder = &scratch;
  return FSRunParse(procs, &holder, token, work, [](FSParser *p) -> QSInt32 {
    p->fontKind = FSDetectFontKind(p, FSKindType1);
    if (p->fontKind == FSKindRearranged) {
      ParseRearrangedPreamble(p);
      // What follows the preamble is an ordinary CMap body, so the parser goes on as for one.
      p->fontKind = FSKindCMap;
    }
    if (p->fontKind != FSKindCMap) return FSParseSyntax;
    p->composite = true;
    return ParseCMapBody(p);
  });
}
