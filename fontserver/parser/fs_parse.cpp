// The parse driver: dictionaries are recognised by their keys, each key a
// handler and an argument; procedures are skipped and the few idioms of
// font programs are matched as token patterns.
#include "fs_scan_priv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

// Reads a font program token by token and hands its parts to the client's procedures.
// FSParseFontProgram sets a record's defaults, then has FSRunParse build a parser and run the body
// that picks the font kind. ParseDict drives the rest: the current key table decides which names
// have handlers, and reading ends once the Private dictionary, charstrings and Subrs are all
// accounted for. The flags and tables in FSParser are shared by these functions, so their order
// matters. Failures raised at depth unwind to the trap in FSRunParse and come back as codes.
typedef FSKeyEntry KeyEntry;

// Skips up to `begin` (1, after the table's hook), `def` (0) or an
// OriginalFont comment (1).
QSInt32 SkipToBegin(FSParser *p, const FSKeyTable *t) {
  for (;;) {
    QSInt32 k = FSScanToken(p);
    // The end of input gives the same 0 as `def`. Callers that need the dictionary raise on it;
    // the others keep their present table.
    if (k == FSTokEnd) return 0;
    // The table's hook does not run on this path, though the result is 1 as after `begin`.
    if (k == FSTokOriginalFont) return 1;
    if (k == FSTokOpen) {
      FSSkipBracket(p);
      continue;
    }
    if (k != FSTokExec) continue;
    if (FSTokenIs(p, "begin")) {
      if (t && t->onBegin) t->onBegin(p);
      return 1;
    }
    if (FSTokenIs(p, "def")) return 0;
  }
}

// A count, or an alternative (such as hires) before it.
QSInt32 ReadCount(FSParser *p) {
  QSInt32 k = FSScanToken(p);
  // For `hires 43` the word is passed over and 43 is the count. A first token that is neither a
  // word nor a number is a syntax error.
  if (k == FSTokExec) k = FSSkipUntil(p, FSTokNumber);
  if (k != FSTokNumber) FSRaise(FSParseSyntax);
  QSInt32 n = FSParseInteger(FSTokenText(p));
  if (n < 0) FSRaise(FSParseSyntax);
  return n;
}

void SkipToExec(FSParser *p, const char *word) {
  for (;;) {
    FSSkipUntil(p, FSTokExec);
    if (FSTokenIs(p, word)) return;
  }
}

void ParseCharStrings(FSParser *p) {
  QSInt32 count = ReadCount(p);
  SkipToExec(p, "begin");
  // Only the first CharStrings dictionary is delivered. A later one is still walked entry by
  // entry, so that scanning goes on after its `end`, but the client hears nothing of it.
  bool first = !p->charStringsRead;
  if (first) FSCallInt(p, FSSlotCharStringsCount, count);
  auto each = FSSlot<FSProcCharString>(p, FSSlotCharString);
  char name[FSMaxTokenBytes > 256 ? 256 : FSMaxTokenBytes];
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokEnd) FSRaise(FSParseSyntax);
    if (k == FSTokExec && FSTokenIs(p, "end")) break;
    if (k == FSTokOpen) {
      FSSkipBracket(p);
      continue;
    }
    if (k != FSTokLiteral) continue;
    if (!first) {
      FSSkipBinaryItem(p);
      continue;
    }
    // The terminator is copied too, so the name must be shorter than the array: with 256 bytes,
    // 255 characters fit and 256 raise.
    if (p->tokenLen >= (QSInt32)sizeof name) FSRaise(FSParseSyntax);
    // Copied before FSReadBinaryItem goes on reading the input, because the name sits in the
    // parser's token buffer.
    std::memcpy(name, FSTokenText(p), (size_t)p->tokenLen + 1);
    QSInt32 n = 0, block = 0, offset = 0;
    QSUns16 key = 0;
    const unsigned char *bytes = FSReadBinaryItem(p, &n, &block, &offset, &key);
    // A client without this procedure is refused at the first charstring, just as if the procedure
    // had returned 0.
    if (!each || !each(p->procs->client, block, offset, key, name, bytes, n)) FSRefuse();
  }
  p->charStringsRead = true;
}

// 1 when it stopped on a literal name (left in the token buffer), 13 at
// the end of the array.
QSInt32 ParseSubrs(FSParser *p) {
  QSInt32 count = ReadCount(p);
  bool first = !p->subrsRead;
  if (first) {
    FSCallInt(p, FSSlotSubrsCount, count);
    // The record's count is 16 bits wide, so 40000 is stored as 32767. The client's count and the
    // index check below keep the full value.
    FSRecord(p)->h.subrCount = (QSInt16)(count > 0x7FFF ? 0x7FFF : count);
  }
  auto each = FSSlot<FSProcSubr>(p, FSSlotSubr);
  QSInt32 result = 13;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokEnd) FSRaise(FSParseSyntax);
    // A new key means the array is over without a closing word. The name stays in the token
    // buffer, and the result 1 tells the caller to handle it before scanning again.
    if (k == FSTokLiteral) {
      result = 1;
      break;
    }
    if (k == FSTokOpen) {
      FSSkipBracket(p);
      continue;
    }
    if (k != FSTokExec) continue;
    if (FSTokenIs(p, "ND") || FSTokenIs(p, "|-") || FSTokenIs(p, "def")) break;
    if (!FSTokenIs(p, "dup")) continue;
    QSInt32 index = FSReadInteger(p);
    if (!first) {
      FSSkipBinaryItem(p);
      continue;
    }
    // With a count of 5, index 4 passes and 5 raises. Entries of a repeated array are skipped
    // above without this check.
    if (index < 0 || index >= count) FSRaise(FSParseSyntax);
    QSInt32 n = 0;
    const unsigned char *bytes = FSReadBinaryItem(p, &n, nullptr, nullptr, nullptr);
    if (!each || !each(p->procs->client, index, bytes, n)) FSRefuse();
  }
  p->subrsRead = true;
  return result;
}

}  // namespace

// The font dictionaries of a CIDFont: each gets its own hinting record,
// a copy of the top-level one, before its keys are read.
QSInt32 FSKeyFDArray(FSParser *p, QSInt32) {
  QSInt32 n = FSReadInteger(p);
  if (n < 0) FSRaise(FSParseSyntax);
  FSCallInt(p, FSSlotFDArrayCount, n);
  // Keeps ParseDict from waiting for a top-level Subrs array.
  p->subrsRead = true;
  FSType1Private **saved = p->holder;
  FSType1Private *current = nullptr;
  const FSKeyTable *savedTable = p->table;
  // While a dictionary is read, the holder points at the local `current`. It must be put back on
  // every way out, a raise included, or the parser would keep the address of a dead variable.
  auto restore = QSScopeExit([&] {
    p->holder = saved;
    p->table = savedTable;
  });
  QSInt32 depth = 0;
  auto open = FSSlot<FSProcFDFont>(p, FSSlotFDArrayFont);
  for (QSInt32 i = 0; i < n; ++i) {
    FSType1Private *top = *saved;
    if (!open || !open(p->procs->client, i, &current) || !current) FSRefuse();
    // Copies a record of one master, so the block the client opens must have room for at least
    // that much.
    std::memcpy(current, top, FSType1PrivateSize(1));
    current->h.masterCount = top->h.masterCount;
    p->holder = &current;
    // Cleared for each dictionary, so that one does not inherit what the previous one set.
    p->binarySkipTokens = 0;
    p->versionNumber = 0;
    if (!SkipToBegin(p, &FSCIDFontKeyTable)) FSRaise(FSParseSyntax);
    p->table = &FSCIDFontKeyTable;
    // Depth 1 is the font dictionary and 2 its Private, whose `begin` SkipToBegin has consumed. A
    // dictionary nested in Private goes to 3 and back to 2 without a table change; the `end` of
    // Private restores the font table and leaves 1, and the next `end` gives 0 and stops the loop.
    depth = 1;
    while (depth > 0) {
      QSInt32 k = FSScanToken(p);
      if (k == FSTokEnd) FSRaise(FSParseSyntax);
      if (k == FSTokOpen) {
        FSSkipBracket(p);
      } else if (k == FSTokLiteral) {
        if (const KeyEntry *e = FSFindKey(p->table, FSTokenText(p))) {
          if (QSInt32 r = e->handler(p, e->arg)) FSRaise(r);
        } else if (FSTokenIs(p, "Private") && p->table == &FSCIDFontKeyTable) {
          if (SkipToBegin(p, &FSPrivateKeyTable)) {
            p->table = &FSPrivateKeyTable;
            depth = 2;
          }
        } else if (FSTokenIs(p, "Subrs")) {
          // The flag is true here, which would make ParseSubrs skip the entries. It is lowered for
          // the call so that each font dictionary's subroutines are delivered, then restored for
          // ParseDict.
          bool read = p->subrsRead;
          p->subrsRead = false;
          ParseSubrs(p);
          p->subrsRead = read;
        }
      } else if (k == FSTokExec) {
        // The glyph data cannot start while a font dictionary is still open.
        if (FSTokenIs(p, "StartData")) FSRaise(FSParseSyntax);
        if (FSTokenIs(p, "begin")) {
          ++depth;
        } else if (FSTokenIs(p, "end")) {
          if (depth == 2 && p->table == &FSPrivateKeyTable) {
            p->privateBegun = true;
            p->table = &FSCIDFontKeyTable;
          }
          --depth;
        }
      }
    }
    FSCallInt(p, FSSlotFDArrayEnd, i);
  }
  // Set even for an empty array, so that ParseDict can stop once the glyph data is found.
  p->privateBegun = true;
  return 0;
}

namespace {

// Returns 0, a handler's nonzero result or FSParseSyntax; other failures are raised. A Type 1 font
// without Subrs never meets the loop's condition and ends at `closefile` or the end of input
// instead.
QSInt32 ParseDict(FSParser *p, const FSKeyTable *start) {
  p->table = start;
  if (!SkipToBegin(p, start)) FSRaise(FSParseSyntax);
  if (p->fontKind == FSKindCIDFont) p->subrsRead = true;
  bool pending = false;  // a literal name is waiting in the token buffer
  while (!(p->privateBegun && p->charStringsRead && p->subrsRead)) {
    QSInt32 k = pending ? FSTokLiteral : FSScanToken(p);
    pending = false;
    switch (k) {
      case FSTokLiteral: {
        if (const KeyEntry *e = FSFindKey(p->table, FSTokenText(p))) {
          if (QSInt32 r = e->handler(p, e->arg)) return r;
        } else if (FSTokenIs(p, "CharStrings")) {
          ParseCharStrings(p);
          p->table = nullptr;
        } else if (FSTokenIs(p, "Subrs")) {
          // A name that ended the array is taken up on the next pass without scanning; otherwise a
          // /CharStrings right after the array would be lost.
          pending = ParseSubrs(p) == 1;
        } else if (FSTokenIs(p, "Private")) {
          // Accepted only from the top-level table, so a Private name inside the Blend dictionary
          // does not switch tables.
          if (p->table == &FSType1KeyTable && SkipToBegin(p, &FSPrivateKeyTable)) {
            p->table = &FSPrivateKeyTable;
            p->qfmComment = false;
          }
        } else if (FSTokenIs(p, "Blend")) {
          // The name has two meanings: inside Private it brings the per-master hint keys, at the
          // top level the blend information. Only the latter counts its nesting, so that its own
          // `end` can be told from an inner one.
          if (p->table == &FSPrivateKeyTable && SkipToBegin(p, &FSBlendPrivateKeyTable)) {
            p->table = &FSBlendPrivateKeyTable;
          } else if (p->table == &FSType1KeyTable && SkipToBegin(p, &FSBlendInfoKeyTable)) {
            p->table = &FSBlendInfoKeyTable;
            p->blendDepth = 1;
          }
        }
        break;
      }
      case FSTokOpen: FSSkipBracket(p); break;
      case FSTokEnd:
        if (p->fontKind == FSKindPrimogenital || p->fontKind == FSKindDerived || p->fontKind == FSKindComposite)
          return 0;
        return p->charStringsRead ? 0 : FSParseSyntax;
      case FSTokCheckSum:
      case FSTokQFM: FSDataComment(p, k); break;
      case FSTokBeginData: {
        if (p->fontKind != FSKindCIDFont) break;
        // Expects `(Binary) 1234 StartData`. The number must be present, but its value is not
        // used; what the client gets is the input position after StartData.
        if (FSScanToken(p) != FSTokString || !FSTokenIs(p, "Binary")) FSRaise(FSParseSyntax);
        if (FSScanToken(p) != FSTokNumber) FSRaise(FSParseSyntax);
        if (FSScanToken(p) != FSTokExec || !FSTokenIs(p, "StartData")) FSRaise(FSParseSyntax);
        QSInt32 block = 0, offset = 0;
        QSUns16 key = 0;
        FSInputPosition(p, &block, &offset, &key);
        auto f = FSSlot<FSProcBlockOffset>(p, FSSlotStartData);
        if (!f || !f(p->procs->client, block, offset)) FSRefuse();
        p->charStringsRead = true;
        break;
      }
      case FSTokExec: {
        // The font may share parts with the one named here. The client is asked separately about
        // Subrs and charstrings, and a part it accepts counts as read. If anything is still
        // wanted, the text up to the next `begin` and its following `end` is passed over.
        if (FSTokenIs(p, "FontDirectory")) {
          FSReadNameOrString(p, nullptr);
          if (p->table == &FSBlendPrivateKeyTable) p->table = &FSPrivateKeyTable;
          auto shared = FSSlot<FSProcText>(p, FSSlotSharedSubrs);
          if (shared && shared(p->procs->client, FSTokenText(p), p->tokenLen)) p->subrsRead = true;
          shared = FSSlot<FSProcText>(p, FSSlotSharedCharStrings);
          if (shared && shared(p->procs->client, FSTokenText(p), p->tokenLen)) p->charStringsRead = true;
          if (!(p->privateBegun && p->charStringsRead && p->subrsRead)) {
            SkipToExec(p, "begin");
            SkipToExec(p, "end");
          }
          p->ignoreBlues = true;
          if (p->table == &FSPrivateKeyTable) p->table = nullptr;
        } else if (p->table == &FSBlendInfoKeyTable && FSTokenIs(p, "begin")) {
          ++p->blendDepth;
        } else if (p->table == &FSBlendInfoKeyTable && FSTokenIs(p, "end")) {
          if (--p->blendDepth < 1) p->table = &FSType1KeyTable;
        } else if (FSTokenIs(p, "StartData") && p->table == &FSCIDFontKeyTable) {
          // A proper StartData is consumed along with its BeginData comment, so one met here is
          // out of place.
          FSRaise(FSParseSyntax);
        } else if (FSTokenIs(p, "closefile") && p->fontKind == FSKindType1) {
          return p->charStringsRead ? 0 : FSParseSyntax;
        }
        break;
      }
      default: break;
    }
  }
  return 0;
}

void FinishType1Private(FSParser *p) {
  FSType1Private *r = FSRecord(p);
  if (p->masters == 0) {
    FSType1Master &m = r->m[0];
    // Fills in a width only when the font gave neither a standard width nor a snap list for that
    // direction.
    if (p->defaultStemWidth) {
      if (m.stdHW == 0 && !p->stemSnapHGiven) m.stdHW = p->defaultStemWidth;
      if (m.stdVW == 0 && !p->stemSnapVGiven) m.stdVW = p->defaultStemWidth;
    }
    r->h.masterCount = 1;
  }
  for (QSInt32 i = 0; i < FSMasters(p); ++i) {
    FSType1Master &m = r->m[i];
    // The standard width becomes the only snap entry: a stdHW of 40 without StemSnapH gives
    // stemSnapH[0] = 40 and a count of 1. The counts are raised after the loop because it tests
    // them for every master.
    if (!p->stemSnapHGiven && r->h.stemSnapHCount == 0 && m.stdHW != 0) m.stemSnapH[0] = m.stdHW;
    if (!p->stemSnapVGiven && r->h.stemSnapVCount == 0 && m.stdVW != 0) m.stemSnapV[0] = m.stdVW;
  }
  if (!p->stemSnapHGiven && r->h.stemSnapHCount == 0 && r->m[0].stdHW != 0) r->h.stemSnapHCount = 1;
  if (!p->stemSnapVGiven && r->h.stemSnapVCount == 0 && r->m[0].stdVW != 0) r->h.stemSnapVCount = 1;
}

}  // namespace

// These values stand for any key the font leaves out, so this must run before parsing. Fractions
// are 16.16 fixed point: 0x10000 is 1 and the blue shift is 7.
void FSType1PrivateInit(FSType1Private *r) {
  std::memset(r, 0, sizeof *r);
  r->h.word0 = 4;
  r->h.fontMatrix[0] = r->h.fontMatrix[3] = 0x10000;
  r->h.expansionFactor = 3932;
  r->h.lenIV = 4;
  r->h.lenBuildCharArray = 32;
  r->h.ndv = r->h.cdv = -1;
  r->m[0].blueScale = 2597;
  r->m[0].blueFuzz = 0x10000;
  r->m[0].blueShift = 7 * 0x10000;
}

QSInt32 FSRunParse(FSParseProcs *procs, FSType1Private **holder, FSBuffer *token, FSBuffer *work,
                   QSInt32 (*body)(FSParser *p)) {
  // Zeroed, so every "read" flag starts false. The parser lives only for this call, and nothing
  // may keep its address.
  FSParser parser{};
  FSParser *p = &parser;
  p->procs = procs;
  p->holder = holder;
  p->token = token;
  p->work = work;
  auto free = QSScopeExit([p] { FSInputFree(p); });
  // The client's procedures are other code: whatever they throw stops here.
  return FSTrap<QSInt32>(
      [&] {
        // Runs inside the trap, so a raise while the input is being set up also becomes a return
        // code.
        FSInputReset(p);
        return body(p);
      },
      [](QSInt32 code) { return code; }, FSParseNoMemory, FSParseRefused);
}

// The caller supplies the record through holder; its former contents are overwritten even if the
// parse then fails.
QSInt32 FSParseFontProgram(FSType1Private **holder, FSParseProcs *procs, FSBuffer *token, FSBuffer *work) {
  if (!holder || !*holder || !procs || !token || !work) return FSParseBadDescriptor;
  FSType1PrivateInit(*holder);
  return FSRunParse(procs, holder, token, work, [](FSParser *p) -> QSInt32 {
    p->fontKind = FSDetectFontKind(p, FSKindType1);
    // A Type 1 program may carry the resource header of a font; a
    // rearranged font (the same header) is not read here and fails for
    // want of CharStrings.
    if (p->fontKind == FSKindRearranged) p->fontKind = FSKindType1;
    if (p->fontKind == FSKindType1) {
      p->composite = false;
      QSInt32 result = ParseDict(p, &FSType1KeyTable);
      // Stem defaults depend on which keys were seen, so they are settled only after a complete,
      // successful read.
      if (result == 0) FinishType1Private(p);
      return result;
    }
    if (p->fontKind == FSKindCIDFont) {
      p->composite = true;
      return ParseDict(p, &FSCIDFontKeyTable);
    }
    return FSParseSyntax;  // composite fonts and CMaps are not read here
  });
}

namespace {
const FSStdEncodingEntry kStandardEncoding[] = {
#include "fs_stdenc.inc"
};
}  // namespace

const FSStdEncodingEntry *FSStandardEncoding(QSInt32 *count) {
  // Counted from the table itself, so rows can be added to the included list without a change
  // here.
  if (count) *count = (QSInt32)(sizeof kStandardEncoding / sizeof kStandardEncoding[0]);
  return kStandardEncoding;
}
