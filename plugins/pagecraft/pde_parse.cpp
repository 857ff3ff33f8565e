// The content-stream parser: the parse entry, the token loop across the
// streams of a contents array, the operand stack, the operator table,
// inline dictionaries and inline images.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "pagecraft.h"
#include "pc_entry_priv.h"
#include "pc_host.h"
#include "pde_content.h"
#include "pde_errors.h"
#include "pde_parse.h"
#include "pd_content.h"
#include "qs_mem.h"

namespace {

// The host reader's token record (its first field is the record's size)
// and procedures, under the host's own types.
typedef PDContentToken Token;
typedef PDContentChunkProc ChunkProc;
typedef QSInt32(QSCALL *ReadTokenProc)(QSStream, QSInt32, ChunkProc, void *, Token *);
typedef QSInt32(QSCALL *ReadImageProc)(QSStream, QSInt32, LymDoc, LymObj, ChunkProc, void *, QSInt32 *, QSInt32 *,
                                       LymObj *);
typedef QSBool(QSCALL *EnumProc)(LymObj key, LymObj value, void *clientData);

// Strings and inline-image data are refused past this size.
constexpr QSInt32 kMaxBlock = 64 << 20;
// The operand stack grows by this many slots at a time.
constexpr QSInt32 kStackStep = 40;

// A string that did not fit the token record, or inline-image data.
struct Block {
  QSInt32 length = 0;
  QSInt32 reserved = 0;
  unsigned char *data = nullptr;
  QSInt32 capacity = 0;
  // Set by TakeChunk in place of raising; whoever started the read raises it once the host has
  // returned.
  QSErrorCode failed = 0;
  void Reset() {
    PDEMemFree(data);
    *this = Block{};
  }
};

struct FontPair {
  LymObj key, value;
};
// Collects fonts during the host's enumeration; FillFontList adds them to the parser afterwards,
// where raising is allowed.
struct FontGather {
  std::vector<FontPair> pairs;
  bool shortOfMemory = false;
};

// The value part of a gOps entry. The text is only pointed to, so the operator rows must outlive
// the table.
struct OpValue {
  const char *text;
  PDEParseOpProc proc;
};

// Built by the first parse and shared by later ones until PDEParseDestroyOperators.
PDEHashTable gOps = nullptr;
void *gChunkCallable = nullptr;
void *gFontCallable = nullptr;
// The build procedures InstalledParse hands on, as its own signature has no room for them.
const PDEParseBuildProcs *gInstalled = nullptr;

QSAtom Atom(const char *text) { return PC_CORE(AtomFromString, QSCoreAtomFromStringProc)(text); }

// The host calls these back; nothing raised may cross the host's reader.
QSBool QSCALL TakeChunk(const void *piece, QSInt32 length, void *clientData) {
  auto *b = static_cast<Block *>(clientData);
  // An empty piece is accepted and adds nothing. After a failure each further piece is refused.
  if (b->failed || length <= 0) return b->failed ? 0 : 1;
  // Subtracting keeps the test free of overflow, which adding the two lengths first would not.
  if (length > kMaxBlock - b->length) {
    b->failed = PDEErrLimit;
    return 0;
  }
  const QSInt32 need = b->length + length;
  if (need > b->capacity) {
    // Capacity starts at 256 and doubles: 1000 bytes in one piece give 256, 512, 1024. Near the
    // limit it goes straight to kMaxBlock, so doubling cannot overflow.
    QSInt32 cap = b->capacity ? b->capacity : 256;
    while (cap < need) cap = cap > kMaxBlock / 2 ? kMaxBlock : cap * 2;
    // b->data keeps the old block until the new one is in hand, so Reset still has the right
    // pointer after a failure.
    void *grown = PC_SUPPORT(MemRealloc, QSMemRealloc)(b->data, (QSUns32)cap);
    if (!grown) {
      b->failed = PDEErrNoMemory;
      return 0;
    }
    b->data = static_cast<unsigned char *>(grown);
    b->capacity = cap;
  }
  std::memcpy(b->data + b->length, piece, (size_t)length);
  b->length = need;
  return 1;
}

QSBool QSCALL GatherFont(LymObj key, LymObj value, void *clientData) {
  auto *g = static_cast<FontGather *>(clientData);
  // A C++ exception must not reach the host either, so lack of memory becomes a flag.
  try {
    g->pairs.push_back({key, value});
  } catch (const std::bad_alloc &) {
    g->shortOfMemory = true;
    return 0;
  }
  return 1;
}

void MakeCallables() {
  if (!gChunkCallable) gChunkCallable = PCCallable(reinterpret_cast<void *>(TakeChunk));
  if (!gFontCallable) gFontCallable = PCCallable(reinterpret_cast<void *>(GatherFont));
}

// Copies the atom out instead of casting the key pointer. With 37 buckets, atom 75 lands in bucket
// 1.
QSUns32 HashAtom(const void *key, QSInt32, QSInt32 buckets) {
  QSAtom a;
  std::memcpy(&a, key, sizeof a);
  return (QSUns32)a % (QSUns32)buckets;
}
QSBool SameAtom(const void *a, const void *b, QSInt32) { return std::memcmp(a, b, sizeof(QSAtom)) == 0; }

// ---- Operand stack ----

void DropItem(PDEOperand &item) {
  if (item.owned) PDEMemFree(item.data);
  if (item.type == kPDEOperandDict && PC_LYM(LymObjGetType)(item.object) != LymTypeNull) {
    LymObj obj = item.object;
    QSPlugInTry([&] { PC_LYM(LymObjDestroy)(obj); });
  }
  std::memset(&item, 0, sizeof item);
}

void EmptyStack(PDEOperandStack &s) {
  while (s.count > 0) DropItem(s.items[--s.count]);
}

void FreeStack(PDEOperandStack &s) {
  EmptyStack(s);
  PDEMemFree(s.items);
  s = PDEOperandStack{};
}

// Hands out the slot above the top without counting it. The caller raises count once the item is
// complete, so an error in between leaves no half-filled operand on the stack. The reference is
// good only until the stack grows.
PDEOperand &NewItem(PDEContentParser *p) {
  PDEOperandStack &s = p->operands;
  if (s.count >= PDEParseMaxOperands) PDERaise(PDEErrLimit);
  if (s.count == s.capacity) {
    const QSInt32 cap = s.capacity + kStackStep;
    auto *items = static_cast<PDEOperand *>(PDEMemRealloc(s.items, (QSUns32)(cap * (QSInt32)sizeof(PDEOperand))));
    std::memset(items + s.capacity, 0, (size_t)kStackStep * sizeof(PDEOperand));
    // Short names and strings point into their own item, and the items have just moved, so those
    // pointers must be set to the new place. Heap blocks did not move.
    for (QSInt32 i = 0; i < s.count; ++i)
      if (!items[i].owned && items[i].type >= kPDEOperandName && items[i].type <= kPDEOperandString)
        items[i].data = items[i].inlineBuf;
    s.items = items;
    s.capacity = cap;
  }
  PDEOperand &item = s.items[s.count];
  std::memset(&item, 0, sizeof item);
  return item;
}

// Bytes kept inline up to the buffer's size, else in a heap block.
void PushBytes(PDEContentParser *p, QSInt32 type, const char *bytes, QSInt32 length, bool terminate) {
  PDEOperand &item = NewItem(p);
  // The name /F1 needs 4 bytes with its terminator, though length stays 3.
  const QSInt32 need = length + (terminate ? 1 : 0);
  if (need <= PDEOperandInlineSize) {
    item.data = item.inlineBuf;
  } else {
    item.data = static_cast<char *>(PDEMemAlloc((QSUns32)need));
    // Marks the heap block for DropItem; inline bytes must never be freed.
    item.owned = 1;
  }
  if (length > 0) std::memcpy(item.data, bytes, (size_t)length);
  if (terminate) item.data[length] = 0;
  item.type = type;
  item.length = length;
  p->operands.count++;
}

// A string whose bytes came in pieces: the item takes the block over.
void PushBlock(PDEContentParser *p, Block &b) {
  // Short text is copied, and the block stays with its holder, whose next Reset frees it.
  if (b.length <= PDEOperandInlineSize) {
    PushBytes(p, kPDEOperandString, reinterpret_cast<const char *>(b.data), b.length, false);
    return;
  }
  PDEOperand &item = NewItem(p);
  item.type = kPDEOperandString;
  item.data = reinterpret_cast<char *>(b.data);
  item.length = b.length;
  item.owned = 1;
  p->operands.count++;
  // The item owns the bytes now; without this the next Reset would free them under it.
  b.data = nullptr;
  b.capacity = 0;
}

void PushValue(PDEContentParser *p, QSInt32 type, QSInt32 value, double number = 0) {
  PDEOperand &item = NewItem(p);
  item.type = type;
  item.value = value;
  item.number = number;
  p->operands.count++;
}

PDEOperand &Top(PDEContentParser *p) {
  if (p->operands.count <= 0) PDERaise(PDEErrBadParm);
  return p->operands.items[p->operands.count - 1];
}

// Clamps to the 16.16 range: 1 gives 65536, and 40000 gives 0x7FFFFFFF.
QSFixed IntToFixed(QSInt32 v) {
  if (v > 32767) return 0x7FFFFFFF;
  if (v < -32768) return (QSFixed)0x80000000u;
  return (QSFixed)(v * 65536);
}

// ---- Streams ----

struct Reading {
  Block text;  // a long string of the current token
  LymObj current{};
};

void CloseStream(PDEContentParser *p) {
  if (p->stream) {
    QSStream s = p->stream;
    // The field is cleared before the call, so an error from closing does not lead the cleanup to
    // close the stream twice.
    p->stream = nullptr;
    PC_SUPPORT(StreamClose, QSStreamClose)(s);
  }
}

// False when there is no further stream.
bool OpenNext(PDEContentParser *p, Reading &r) {
  CloseStream(p);
  LymObj next;
  // A negative count stands for a single stream given directly, which is opened once, at index 0.
  if (p->streamCount < 0) {
    if (p->streamIndex > 0) return false;
    next = p->contents;
  } else {
    if (p->streamIndex >= p->streamCount) return false;
    next = PC_LYM(LymArrayGetElem)(p->contents, p->streamIndex);
  }
  p->streamIndex++;
  // InlineImage takes the document from this object.
  r.current = next;
  p->stream = PC_LYM(LymStreamOpenData)(next, 2);
  return true;
}

// Reads one token of the current stream; the text of a string that did
// not fit the record is in r.text.
void ReadToken(PDEContentParser *p, Reading &r, Token &t) {
  // The long text of the previous token ends here, so whoever wants it must take it before the
  // next read.
  r.text.Reset();
  std::memset(&t, 0, sizeof t);
  t.first = (QSInt32)sizeof t;
  auto read = PCSlot<ReadTokenProc>(gPCModel, PDContentStmReadTokenSEL);
  read(p->stream, 1, reinterpret_cast<ChunkProc>(gChunkCallable), &r.text, &t);
  // TakeChunk could only note its failure; with the host's reader returned, it can be raised.
  if (r.text.failed) PDERaise(r.text.failed);
  if (t.length < 0) t.length = 0;
}

// Reads a token, going on to the next stream at the end of one; false
// when every stream is read.
bool NextToken(PDEContentParser *p, Reading &r, Token &t) {
  // Type 0 ends a stream, not the parse. The operand stack is left alone across the change, so an
  // operator may open one stream with its operands at the end of the one before.
  for (;;) {
    ReadToken(p, r, t);
    if (t.type != 0) return true;
    if (!OpenNext(p, r)) return false;
  }
}

// The record holds at most 255 bytes of text, while length can be larger.
QSInt32 TextLength(const Token &t) { return t.length < 255 ? t.length : 255; }

// A number token as written: its text read at double precision when the
// text is a plain decimal that agrees with the reader's 16.16 value (which
// saturates), else that value.
double NumberOf(const Token &t) {
  // For the text 0.1 the reader's 16.16 value is near 6554, which alone reads back as about
  // 0.10001; the text lies within one unit of it, so 0.1 itself is returned.
  if (t.type == 1) return (double)t.value;
  const double fixed = t.value / 65536.0;
  if (t.length <= 0 || t.length > 255) return fixed;
  const char *c = t.text;
  QSInt32 i = 0;
  const bool negative = c[0] == '-';
  if (c[0] == '-' || c[0] == '+') ++i;
  QSInt32 digits = 0;
  bool point = false;
  for (; i < t.length; ++i) {
    if (c[i] == '.' && !point) {
      point = true;
      continue;
    }
    // Anything but digits and one point, such as an exponent or a second sign, falls back to the
    // reader's value.
    if (c[i] < '0' || c[i] > '9') return fixed;
    ++digits;
  }
  if (digits == 0) return fixed;
  // The decimal as the nearest double, so that the shortest text that
  // brings a value back reads as that value again.
  double v = 0;
  // The sign is skipped because from_chars takes no leading plus; a minus is applied afterwards.
  const char *from = c + (c[0] == '-' || c[0] == '+' ? 1 : 0);
  if (std::from_chars(from, c + t.length, v).ec != std::errc()) return fixed;
  if (negative) v = -v;
  // A saturated value says nothing about the size, so there the text counts alone: 40000.5 comes
  // out as 40000.5, not about 32768.
  const bool saturated = t.value == 0x7FFFFFFF || t.value == (QSInt32)0x80000000u;
  // One unit of 1/65536 leaves room for a reader that rounds or cuts.
  if (!saturated && !(std::fabs(v * 65536 - t.value) <= 1)) return fixed;
  return v;
}

// The length test refuses a token that goes on after a zero byte, where strcmp would stop.
bool Is(const Token &t, const char *keyword) {
  return t.type == 4 && std::strcmp(t.text, keyword) == 0 && (QSInt32)std::strlen(keyword) == t.length;
}

// ---- Inline dictionaries ----

struct DictBuild {
  std::vector<LymObj> values;
  std::vector<QSUns16> marks;
};

void DestroyAll(DictBuild &b) {
  for (LymObj &v : b.values) {
    LymObj obj = v;
    QSPlugInTry([&] { PC_LYM(LymObjDestroy)(obj); });
  }
  b.values.clear();
  b.marks.clear();
}

// Takes obj over in any case: it is destroyed here when it cannot be stored, so callers never
// clean up after a raise.
void PushObj(DictBuild &b, LymObj obj) {
  if (b.values.size() >= (size_t)PDEParseMaxOperands) {
    PC_LYM(LymObjDestroy)(obj);
    PDERaise(PDEErrLimit);
  }
  try {
    b.values.push_back(obj);
  } catch (const std::bad_alloc &) {
    PC_LYM(LymObjDestroy)(obj);
    PDERaise(PDEErrNoMemory);
  }
}

// The opening mark is itself a name object on the stack. If its index cannot be stored, the name
// is already in values, where DestroyAll finds it. PushObj bounds the index, and that bound must
// fit 16 bits.
void PushMark(DictBuild &b, LymDoc doc, const char *text) {
  PushObj(b, PC_LYM(LymNameNew)(doc, 0, Atom(text)));
  try {
    b.marks.push_back((QSUns16)(b.values.size() - 1));
  } catch (const std::bad_alloc &) {
    PDERaise(PDEErrNoMemory);
  }
}

// Closes the container opened by the last mark, which must be `open`.
LymObj CloseContainer(DictBuild &b, LymDoc doc, const char *open, bool dict) {
  // A closing mark with nothing open.
  if (b.marks.empty()) PDERaise(PDEErrBadParm);
  const size_t at = b.marks.back();
  LymObj mark = b.values[at];
  // The innermost open mark must match, so a [ closed by >> is refused.
  if (PC_LYM(LymObjGetType)(mark) != LymTypeName || PC_LYM(LymNameGetAtom)(mark) != Atom(open)) PDERaise(PDEErrBadParm);
  const QSInt32 n = (QSInt32)(b.values.size() - at - 1);
  // A dictionary needs a value for each key, so the count between the marks has to be even.
  if (dict && (n & 1)) PDERaise(PDEErrBadParm);
  for (QSInt32 i = 0; dict && i < n; i += 2)
    if (PC_LYM(LymObjGetType)(b.values[at + 1 + (size_t)i]) != LymTypeName) PDERaise(PDEErrBadParm);
  LymObj made = dict ? PC_LYM(LymDictNew)(doc, 0, n) : PC_LYM(LymArrayNew)(doc, 0, n);
  PDEDuring(
      [&] {
        for (QSInt32 i = 0; i < n; i += dict ? 2 : 1) {
          LymObj v = b.values[at + 1 + (size_t)i];
          if (dict) {
            LymObj key = v;
            // For << /A 1 /B 2 >> with the mark at index 0, n is 4: the keys sit at 1 and 3, their
            // values at 2 and 4.
            PC_LYM(LymDictPutValue)(made, PC_LYM(LymNameGetAtom)(key), b.values[at + 2 + (size_t)i]);
          } else {
            PC_LYM(LymArrayPutElem)(made, i, v);
          }
        }
      },
      [&] {
        PC_LYM(LymObjDestroy)
        (made);
      });
  // The values now belong to the container; keys and the mark are spent.
  for (QSInt32 i = 0; dict && i < n; i += 2) PC_LYM(LymObjDestroy)(b.values[at + 1 + (size_t)i]);
  PC_LYM(LymObjDestroy)(mark);
  // Cuts the stack back to before the mark. For a nested container InlineDict then pushes the
  // result there, as one value of the outer container.
  b.values.resize(at);
  b.marks.pop_back();
  return made;
}

// Called by Execute at <<. It reads on from the token loop's place up to the matching >>, over
// stream ends if need be, and leaves one dictionary operand on the parser's stack. The objects are
// made in the scratch document.
void InlineDict(PDEContentParser *p, Reading &r) {
  LymDoc doc = PDEScratchDoc();
  DictBuild b;
  LymObj last = PC_LYM(LymObjGetNull)();
  bool complete = false;
  PDEDuring(
      [&] {
        // The token loop has already consumed the opening <<, so its mark is put in by hand.
        PushMark(b, doc, "<<");
        Token t;
        while (!complete && NextToken(p, r, t)) {
          LymObj made;
          last = PC_LYM(LymObjGetNull)();
          // Type 4 covers names and keywords alike; only names start with a slash.
          if (t.type == 4 && t.text[0] != '/') {
            if (Is(t, ">>") || Is(t, "]")) {
              const bool dict = Is(t, ">>");
              made = CloseContainer(b, doc, dict ? "<<" : "[", dict);
              // An empty stack means the mark just closed was the first one.
              if (b.values.empty()) {  // the outermost dictionary
                // While no stack holds the finished dictionary, last lets the undo step destroy
                // it.
                last = made;
                complete = true;
                break;
              }
              PushObj(b, made);
              continue;
            }
            if (Is(t, "<<") || Is(t, "[")) {
              PushMark(b, doc, t.text);
              continue;
            }
            if (Is(t, "true") || Is(t, "false"))
              made = PC_LYM(LymBooleanNew)(doc, 0, Is(t, "true") ? 1 : 0);
            else if (Is(t, "null"))
              made = PC_LYM(LymObjGetNull)();
            else
              made = PC_LYM(LymNameNew)(doc, 0, Atom(t.text + 1));
          } else if (t.type == 1) {
            made = PC_LYM(LymIntegerNew)(doc, 0, t.value);
          } else if (t.type == 2) {
            made = PC_LYM(LymFixedNew)(doc, 0, t.value);
          } else if (t.type == 3) {
            made = PC_LYM(LymBooleanNew)(doc, 0, (QSInt16)(t.value != 0));
          } else if (t.type == 4) {
            // The atom is made without the leading slash.
            made = PC_LYM(LymNameNew)(doc, 0, Atom(t.text + 1));
          } else if (t.type == 5) {
            // A string too long for the record came through TakeChunk into r.text.
            if (r.text.data)
              made = PC_LYM(LymStringNew)(doc, 0, r.text.data, r.text.length);
            else
              made = PC_LYM(LymStringNew)(doc, 0, t.text, TextLength(t));
            r.text.Reset();
          } else {
            continue;
          }
          PushObj(b, made);
        }
        // The streams ended before the closing >>.
        if (!complete) PDERaise(PDEErrBadParm);
        PDEOperand &item = NewItem(p);
        item.type = kPDEOperandDict;
        item.object = last;
        p->operands.count++;
        // The operand owns the dictionary now, so the undo step must not see it any more.
        last = PC_LYM(LymObjGetNull)();
      },
      [&] {
        if (PC_LYM(LymObjGetType)(last) != LymTypeNull) QSPlugInTry([&] { PC_LYM(LymObjDestroy)(last); });
        DestroyAll(b);
      });
}

// ---- Inline images ----

void InlineImage(PDEContentParser *p, Reading &r) {
  // Receives the image bytes through TakeChunk. They are freed once the build procedure returns,
  // so it has to copy what it keeps.
  Block data;
  LymObj dict = PC_LYM(LymObjGetNull)();
  LymDoc doc = PC_LYM(LymObjGetDoc)(r.current);
  auto read = PCSlot<ReadImageProc>(gPCModel, PDContentStmReadInlineImageSEL);
  PDEDuring(
      [&] {
        QSInt32 end = 0;
        read(p->stream, 0, doc, p->resources, reinterpret_cast<ChunkProc>(gChunkCallable), &data, nullptr, &end, &dict);
        if (data.failed) PDERaise(data.failed);
        LymObj held = dict;
        // Cleared before the hand-over: from the call on the dictionary is the receiver's to
        // destroy, and the undo step leaves it alone.
        dict = PC_LYM(LymObjGetNull)();
        if (p->build && p->build->inlineImage)
          p->build->inlineImage(p, held, data.data, data.length);
        else
          PC_LYM(LymObjDestroy)(held);
      },
      [&] {
        if (PC_LYM(LymObjGetType)(dict) != LymTypeNull) QSPlugInTry([&] { PC_LYM(LymObjDestroy)(dict); });
        data.Reset();
      });
  data.Reset();
}

// ---- Operators ----

const PDEParseBuildProcs *Build(PDEContentParser *p) { return p->build; }

// Also a marker: Execute knows << by this procedure together with its text.
void Nothing(PDEContentParser *, const char *) {}

// The marks go on the operand stack as names. Real names keep their slash there, so ShowText can
// tell the two apart.
void MarkOpen(PDEContentParser *p, const char *) { PushBytes(p, kPDEOperandName, "[", 1, true); }
void MarkClose(PDEContentParser *p, const char *) { PushBytes(p, kPDEOperandName, "]", 1, true); }

// Serves four operators. The strings stay on the stack while the build procedure runs, and Execute
// drops them afterwards, so the pointers passed on end with the call.
void ShowText(PDEContentParser *p, const char *op) {
  const PDEParseBuildProcs *b = Build(p);
  const QSInt32 n = p->operands.count;
  if (op[0] == 'T' && op[1] == 'J') {
    // [ items ] TJ: the closing mark on top, the opening one below the items.
    if (n < 1 || Top(p).type != kPDEOperandName) PDERaise(PDEErrBadOperand);
    QSInt32 open = n - 2;
    while (open >= 0 && p->operands.items[open].type != kPDEOperandName) {
      const QSInt32 type = p->operands.items[open].type;
      if (type != kPDEOperandString && type != kPDEOperandInt && type != kPDEOperandReal) PDERaise(PDEErrBadOperand);
      --open;
    }
    if (open < 0 || p->operands.items[open].data[0] != '[') PDERaise(PDEErrBadOperand);
    // For [ (A) -20 (B) ] TJ, n is 5 and open ends at 0, so three items from index 1 are passed.
    if (b && b->showText) b->showText(p, op, p->operands.items + open + 1, n - 2 - open);
    return;
  }
  if (Top(p).type != kPDEOperandString) PDERaise(PDEErrBadOperand);
  // Two spacing numbers lie below the string, so it is lifted off, they are popped, and it is put
  // back for showText.
  if (op[0] == '"') {
    if (n < 3) PDERaise(PDEErrBadParm);
    PDEOperand text = p->operands.items[n - 1];
    p->operands.count--;  // the string stays owned by the copy until it is put back
    QSFixed v[2] = {0, 0};
    PDEDuring([&] { PDEParsePopNumbers(p, v, 2); },
              [&] {
                // While off the stack the string is known only to this copy, so EmptyStack would
                // not free its block.
                if (text.owned) PDEMemFree(text.data);
              });
    // The first number written is the word spacing, the second the character spacing.
    p->gstate->wordSpacing = v[0];
    p->gstate->charSpacing = v[1];
    p->gstate->textFlags |= kPDETextWordSpacingSet | kPDETextCharSpacingSet;
    PDEOperand &back = p->operands.items[p->operands.count++];
    back = text;
    // The string lands two slots lower than before; inline bytes came along in the item, but the
    // pointer still names the old slot.
    if (!back.owned) back.data = back.inlineBuf;
  }
  // ' and " move to the next line first, as T* does.
  for (QSInt32 i = 0; op[0] != 'T' && i < kPDEParseStateOpCount; ++i)
    if (std::strcmp(kPDEParseStateOps[i].text, "T*") == 0) kPDEParseStateOps[i].proc(p, "T*");
  if (b && b->showText) b->showText(p, op, &Top(p), 1);
}

// Goes by the first letter only, which is enough within the path rows of kOwnOps. The h operator
// takes no operands and gives 0.
QSInt32 PathCount(const char *op) {
  switch (op[0]) {
    case 'm':
    case 'l': return 2;
    case 'c': return 6;
    case 'v':
    case 'y': return 4;
    case 'r': return 4;
    default: return 0;
  }
}

void PathOp(PDEContentParser *p, const char *op) {
  const QSInt32 n = PathCount(op);
  // Tested before popping, so a short stack raises this error and not the one from Top.
  if (p->operands.count < n) PDERaise(PDEErrPathOperands);
  QSFixed v[6] = {};
  for (QSInt32 i = 0; i < n; ++i) {
    const PDEOperand &item = p->operands.items[p->operands.count - n + i];
    // Keeps the double values beside the 16.16 ones, which are clamped and coarser. Read before
    // the pop, because popping clears the items. A non-number gets 0 here, and the pop then raises
    // for it.
    p->pathOperands[i] = item.type == kPDEOperandInt || item.type == kPDEOperandReal ? item.number : 0;
  }
  PDEParsePopNumbers(p, v, n);
  const PDEParseBuildProcs *b = Build(p);
  if (b && b->pathOp) b->pathOp(p, op, v, n);
}

void Paint(PDEContentParser *p, const char *op) {
  const QSInt32 clip = p->gstate->pendingClip;
  // Cleared whether or not a builder listens, so a pending clip is used up by one painting
  // operator, n included.
  p->gstate->pendingClip = kPDEClipNone;
  const PDEParseBuildProcs *b = Build(p);
  if (b && b->paint) b->paint(p, op, clip);
}

void DoXObject(PDEContentParser *p, const char *) {
  const QSAtom name = PDEParsePopName(p, 1);
  const PDEParseBuildProcs *b = Build(p);
  if (b && b->xobject) b->xobject(p, name);
}

// BDC and DP have the properties on top and the tag below; BMC and MP have just the tag, and EMC
// has neither. The properties pointer is good only during the callback, as Execute empties the
// stack afterwards.
void Marked(PDEContentParser *p, const char *op) {
  const bool props = std::strcmp(op, "BDC") == 0 || std::strcmp(op, "DP") == 0;
  const bool tagged = std::strcmp(op, "EMC") != 0;
  const PDEOperand *properties = nullptr;
  if (props) {
    const PDEOperand &top = Top(p);
    if (top.type != kPDEOperandName && top.type != kPDEOperandDict) PDERaise(PDEErrBadParm);
    properties = &top;
  }
  QSAtom tag = QSAtomNull;
  if (tagged) {
    // With /Span and a dictionary on the stack for BDC, count is 2 and the tag is at 0; for BMC,
    // count is 1 and it is at 0 too.
    const QSInt32 at = p->operands.count - (props ? 2 : 1);
    const PDEOperand *item = PDEParseOperandAt(p, at);
    if (item->type != kPDEOperandName) PDERaise(PDEErrBadOperand);
    const char *text = item->data[0] == '/' ? item->data + 1 : item->data;
    // The empty name is a tag the content could not write back.
    if (!*text) PDERaise(PDEErrBadOperand);
    tag = Atom(text);
  }
  const PDEParseBuildProcs *b = Build(p);
  if (b && b->marked) b->marked(p, op, tag, properties);
}

void GlyphMetrics(PDEContentParser *p, const char *op) {
  // The second character tells d0, with two numbers, from d1, with six.
  const QSInt32 n = op[1] == '0' ? 2 : 6;
  QSFixed v[6] = {};
  PDEParsePopNumbers(p, v, n);
  const PDEParseBuildProcs *b = Build(p);
  if (b && b->glyphMetrics) b->glyphMetrics(p, op, v, n);
}

// Reports an operator the table does not have; its operands are dropped afterwards like those of
// the others.
void Unknown(PDEContentParser *p, const char *op) {
  const PDEParseBuildProcs *b = Build(p);
  if (b && b->other) b->other(p, op);
}

// The operators handled in this file; the state operators come from kPDEParseStateOps. BI is
// listed though TokenLoop takes it before Execute.
const PDEParseOpEntry kOwnOps[] = {
    {"[", MarkOpen}, {"]", MarkClose}, {"<<", Nothing},  {">>", Nothing}, {"PS", Nothing},      {"BX", Nothing},
    {"EX", Nothing}, {"Tj", ShowText}, {"TJ", ShowText}, {"'", ShowText}, {"\"", ShowText},     {"m", PathOp},
    {"l", PathOp},   {"c", PathOp},    {"v", PathOp},    {"y", PathOp},   {"re", PathOp},       {"h", PathOp},
    {"S", Paint},    {"s", Paint},     {"f", Paint},     {"F", Paint},    {"f*", Paint},        {"B", Paint},
    {"B*", Paint},   {"b", Paint},     {"b*", Paint},    {"n", Paint},    {"Do", DoXObject},    {"BMC", Marked},
    {"BDC", Marked}, {"EMC", Marked},  {"MP", Marked},   {"DP", Marked},  {"d0", GlyphMetrics}, {"d1", GlyphMetrics},
    {"BI", Nothing},
};

void AddOps(const PDEParseOpEntry *rows, QSInt32 count) {
  for (QSInt32 i = 0; i < count; ++i) {
    const QSAtom key = Atom(rows[i].text);
    const OpValue value{rows[i].text, rows[i].proc};
    PDEHashAdd(gOps, &key, &value);
  }
}

// Whether the text is one of the table's operators. Other keywords are
// not made atoms: a stream of garbage would fill the host's atom table.
bool Known(const char *op) {
  for (const PDEParseOpEntry &e : kOwnOps)
    if (std::strcmp(e.text, op) == 0) return true;
  for (QSInt32 i = 0; i < kPDEParseStateOpCount; ++i)
    if (std::strcmp(kPDEParseStateOps[i].text, op) == 0) return true;
  return false;
}

void Execute(PDEContentParser *p, Reading &r, const char *op) {
  // The preset stands for unlisted operators, as PDEHashFindCopy changes it only on a hit.
  OpValue found{op, Unknown};
  if (Known(op)) {
    const QSAtom key = Atom(op);
    PDEHashFindCopy(gOps, &key, &found);
  }
  if (p->build && p->build->trace) p->build->trace(p, op);
  // Returns without emptying the stack: in /Span << ... >> BDC the tag must still lie below the
  // new dictionary.
  if (found.proc == Nothing && std::strcmp(op, "<<") == 0) {
    InlineDict(p, r);
    return;
  }
  found.proc(p, op);
  // Each other operator uses up the whole stack, surplus operands included. The array marks are
  // spared because TJ needs everything between them.
  if (found.proc != MarkOpen && found.proc != MarkClose) EmptyStack(p->operands);
}

void TokenLoop(PDEContentParser *p) {
  Reading r;
  PDEDuring(
      [&] {
        if (!OpenNext(p, r)) return;
        Token t;
        while (NextToken(p, r, t)) {
          // Taken ahead of Execute because the reader has to go on at this very place in the
          // stream with the image's dictionary and data.
          if (Is(t, "BI")) {
            if (p->build && p->build->trace) p->build->trace(p, "BI");
            InlineImage(p, r);
            continue;
          }
          switch (t.type) {
            // The item carries both forms: the reader's value for the fixed and integer pops, and
            // the double for PDEParsePopReal.
            case 1: PushValue(p, kPDEOperandInt, t.value, NumberOf(t)); break;
            case 2: PushValue(p, kPDEOperandReal, t.value, NumberOf(t)); break;
            case 3: PushValue(p, kPDEOperandBool, t.value); break;
            case 4:
              // The reader cuts a longer name or keyword: what would be
              // written back is not what was read.
              if (t.length > 255) PDERaise(PDEErrLimit);
              if (t.text[0] == '/')
                PushBytes(p, kPDEOperandName, t.text, TextLength(t), true);
              else if (Is(t, "true") || Is(t, "false"))
                PushValue(p, kPDEOperandBool, Is(t, "true") ? 1 : 0);
              else if (Is(t, "null"))
                PushValue(p, kPDEOperandNull, 0);
              else
                Execute(p, r, t.text);
              break;
            case 5:
              // Text that came in pieces is in r.text and may be taken over by the item; otherwise
              // it is copied from the record.
              if (r.text.data || r.text.length)
                PushBlock(p, r.text);
              else
                PushBytes(p, kPDEOperandString, t.text, TextLength(t), false);
              break;
            default: break;
          }
        }
        CloseStream(p);
      },
      [&] {
        r.text.Reset();
        CloseStream(p);
      });
  r.text.Reset();
}

// Resources without a font dictionary simply give an empty list. Gathering comes first and
// appending second, because an append may raise and the host's enumeration must not be crossed.
void FillFontList(PDEContentParser *p) {
  if (PC_LYM(LymObjGetType)(p->resources) != LymTypeDict) return;
  LymObj fonts = PC_LYM(LymDictGetValue)(p->resources, gPCAtoms[PCAtomFont]);
  if (PC_LYM(LymObjGetType)(fonts) != LymTypeDict) return;
  FontGather g;
  auto enumerate = PCSlot<QSBool(QSCALL *)(LymObj, EnumProc, void *)>(gPCLym, LymObjEnumSEL);
  enumerate(fonts, reinterpret_cast<EnumProc>(gFontCallable), &g);
  if (g.shortOfMemory) PDERaise(PDEErrNoMemory);
  for (const FontPair &pair : g.pairs) {
    PDEParseFont f{pair.value, PC_LYM(LymNameGetAtom)(pair.key)};
    PDEArrayAppend(p->fonts, &f);
  }
}

// Works on a parser that failed at any point of its setup, since the record starts zeroed. The
// states are freed from the highest index down; the contents on the content stack are not
// released, as the parser took no reference.
void Cleanup(PDEContentParser *p) {
  CloseStream(p);
  if (p->gstateStack) {
    for (QSInt32 i = PDEPtrListCount(p->gstateStack) - 1; i >= 0; --i)
      PDEParseGStateFree(static_cast<PDEParseGState *>(PDEPtrListGet(p->gstateStack, i)));
    PDEPtrListDestroy(p->gstateStack);
  }
  PDEArrayDestroy(p->fonts);
  FreeStack(p->operands);
  PDEPtrListDestroy(p->contentStack);
  PDEMemFree(p->pathData);
  PDEMemFree(p->pathExact);
  std::memset(p, 0, sizeof *p);
}

void BuildOperators() {
  if (gOps) return;
  gOps = PDEHashNew(37, sizeof(QSAtom), sizeof(OpValue), HashAtom, SameAtom);
  PDEDuring(
      [&] {
        // State rows go in first, so a text in both lists would be found with its state procedure.
        AddOps(kPDEParseStateOps, kPDEParseStateOpCount);
        AddOps(kOwnOps, (QSInt32)(sizeof kOwnOps / sizeof kOwnOps[0]));
      },
      [&] {
        PDEHashDestroy(gOps);
        // Without this the next call would take the failed table for a finished one.
        gOps = nullptr;
      });
}

void InstalledParse(PDEContent content, LymObj contents, LymObj resources) {
  PDEParseContentWith(content, contents, resources, gInstalled);
}

}  // namespace

// With no build procedures the streams are still read and checked and the graphics state followed,
// but nothing is reported.
void PDEParseContent(PDEContent content, LymObj contents, LymObj resources) {
  PDEParseContentWith(content, contents, resources, nullptr);
}

// Sets up a parser on the stack, runs the token loop and cleans up on each path. Errors are caught
// so that Cleanup runs first, and are raised again at the end.
void PDEParseContentWith(PDEContent content, LymObj contents, LymObj resources, const PDEParseBuildProcs *build) {
  BuildOperators();
  MakeCallables();
  PDEContentParser parser;
  std::memset(&parser, 0, sizeof parser);
  PDEContentParser *p = &parser;
  p->content = content;
  p->contents = contents;
  p->resources = resources;
  p->build = build;
  QSErrorCode code = QSPlugInTry([&] {
    p->fonts = PDEArrayNew(sizeof(PDEParseFont));
    p->contentStack = PDEPtrListNew(4);
    PDEPtrListInsert(p->contentStack, 0, content);
    p->gstateStack = PDEPtrListNew(8);
    PDEParseGState *initial = PDEParseGStateNew();
    // A state that did not get into the list would be missed by Cleanup, so it is freed here.
    PDEDuring([&] { PDEPtrListInsert(p->gstateStack, 0, initial); }, [&] { PDEParseGStateFree(initial); });
    p->gstate = initial;
    FillFontList(p);
    const LymObjType type = PC_LYM(LymObjGetType)(contents);
    // A single stream gives -1 and an array its length. Any other type gives 0, as does an empty
    // array, and then nothing is parsed and nothing raised.
    p->streamCount = type == LymTypeStream ? -1 : type == LymTypeArray ? PC_LYM(LymArrayGetLength)(contents) : 0;
    if (p->streamCount != 0) TokenLoop(p);
  });
  Cleanup(p);
  if (code) PDERaise(code);
}

void PDEParseInstall(const PDEParseBuildProcs *build) {
  gInstalled = build;
  PDESetContentParser(InstalledParse);
}

void PDEParseBuildOperators(void) { BuildOperators(); }

// The next parse builds the table and the callbacks again. No parse may be running, as Execute
// reads gOps.
void PDEParseDestroyOperators(void) {
  PDEHashDestroy(gOps);
  gOps = nullptr;
  for (void **callable : {&gChunkCallable, &gFontCallable}) {
    if (*callable) PC_CORE(CallbackDestroy, void(QSCALL *)(void *))(*callable);
    *callable = nullptr;
  }
}

QSBool PDEParseHasOperators(void) { return gOps != nullptr; }

// Gives 16.16: an integer is scaled and clamped, a real is already in that form. A wrong type
// raises with the operand still on the stack.
QSFixed PDEParsePopNumber(PDEContentParser *p) {
  PDEOperand &item = Top(p);
  QSFixed v;
  if (item.type == kPDEOperandInt)
    v = IntToFixed(item.value);
  else if (item.type == kPDEOperandReal)
    v = item.value;
  else
    PDERaise(PDEErrBadOperand);
  PDEParsePop(p);
  return v;
}

QSInt32 PDEParsePopInt(PDEContentParser *p) {
  PDEOperand &item = Top(p);
  QSInt32 v;
  if (item.type == kPDEOperandInt)
    v = item.value;
  else if (item.type == kPDEOperandReal)
    v = (QSInt32)(((int64_t)item.value + 0x8000) >> 16);
  else
    PDERaise(PDEErrBadOperand);
  PDEParsePop(p);
  return v;
}

QSAtom PDEParsePopName(PDEContentParser *p, QSBool strip) {
  PDEOperand &item = Top(p);
  if (item.type != kPDEOperandName) PDERaise(PDEErrBadOperand);
  const char *text = item.data;
  if (strip && text[0] == '/') ++text;
  // The atom is made before the pop, which clears or frees the text.
  const QSAtom atom = Atom(text);
  PDEParsePop(p);
  return atom;
}

void PDEParsePopNumbers(PDEContentParser *p, QSFixed *values, QSInt32 count) {
  // The last number written is on top, so filling from the end restores the written order: 1 2 m
  // gives 65536, then 131072.
  for (QSInt32 i = count - 1; i >= 0; --i) values[i] = PDEParsePopNumber(p);
}

void PDEParsePopMatrix(PDEContentParser *p, QSFixedMatrix *m) {
  QSFixed v[6];
  PDEParsePopNumbers(p, v, 6);
  m->a = v[0];
  m->b = v[1];
  m->c = v[2];
  m->d = v[3];
  m->h = v[4];
  m->v = v[5];
}

// Returns the double kept by NumberOf, without the clamping and rounding of PDEParsePopNumber.
double PDEParsePopReal(PDEContentParser *p) {
  PDEOperand &item = Top(p);
  if (item.type != kPDEOperandInt && item.type != kPDEOperandReal) PDERaise(PDEErrBadOperand);
  const double v = item.number;
  PDEParsePop(p);
  return v;
}

void PDEParsePopRealMatrix(PDEContentParser *p, PDEParseMatrix *m) {
  double v[6];
  for (QSInt32 i = 5; i >= 0; --i) v[i] = PDEParsePopReal(p);
  *m = PDEParseMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Index 0 is the oldest operand. The pointer is good until the item is popped or the stack grows.
PDEOperand *PDEParseOperandAt(PDEContentParser *p, QSInt32 index) {
  if (index < 0 || index >= p->operands.count) PDERaise(PDEErrBadParm);
  return &p->operands.items[index];
}

void PDEParsePop(PDEContentParser *p) {
  if (p->operands.count <= 0) PDERaise(PDEErrBadParm);
  DropItem(p->operands.items[--p->operands.count]);
}
