// CMaps: parsing CMap text, the cache of named CMaps, and the code-map
// operations of a CMap.
#include <cstdint>
#include <cstring>
#include <iterator>

#include "cmap_priv.h"
#include "lym_parse.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_resource.h"
#include "qs_stream_kinds.h"

namespace {

// Turns CMap text into compiled code tables and serves them as use-counted code maps that decode
// strings. Parse runs a Parser over a stream, whose operators add ranges to the tables, and
// compiles those tables before handing out the CMap. Named CMaps come through PDCMapAcquire, which
// tries a shared cache before loading text; a usecmap operator calls it again from inside a
// running parse. Decoding goes through the table lookup and moves the caller's cursor past one
// code at a time. Malformed text raises PDErrBadCMap.
[[noreturn]] void Bad() { QSRaiseNoReturn(PDErrBadCMap); }

// Reads one token at a time into tok, which each Next overwrites, so a caller must finish with a
// token's text before asking for another.
struct Parser {
  QSStream s;
  PDCMapTables *t;
  LymToken tok{};
  bool tooLong = false;

  // A call from the tokenizer marks the current token as too long; the string readers then refuse
  // it, because tok.text would hold only part of it.
  static void Chunk(LymToken *, void *clientData) { static_cast<Parser *>(clientData)->tooLong = true; }

  // The tokenizer answers "end" forever at the end of the data: every
  // caller treats it as the end of the parse.
  QSInt32 Next() {
    tooLong = false;
    LymScanToken(s, 1, Chunk, this, &tok);
    if (tok.kind == LymTokenEnd) Bad();
    return tok.kind;
  }
  bool Is(const char *keyword) const { return tok.kind == LymTokenName && std::strcmp(tok.text, keyword) == 0; }

  // A code: a string of 1 to 4 bytes, read big-endian.
  QSUns32 Code(QSInt32 *length) {
    // The length matters as much as the value: <41> and <0041> are different codes. <8140> gives
    // 0x8140 with length 2.
    if (Next() != LymTokenString || tooLong || tok.length < 1 || tok.length > 4) Bad();
    QSUns32 v = 0;
    for (QSInt32 i = 0; i < tok.length; ++i) v = (v << 8) | (unsigned char)tok.text[i];
    *length = tok.length;
    return v;
  }
  QSUns32 Range(QSUns32 *high, QSInt32 *length) {
    const QSUns32 low = Code(length);
    QSInt32 n = 0;
    *high = Code(&n);
    // A range is stored with a single code length, so both ends must have the same number of
    // bytes.
    if (n != *length) Bad();
    return low;
  }
  static QSUns32 Value(const unsigned char *bytes, QSInt32 n) {
    QSUns32 v = 0;
    for (QSInt32 k = 0; k < n; ++k) v = (v << 8) | bytes[k];
    return v;
  }
  // The rest of a bfrange whose destination is an array (its "[" read):
  // one destination string for each code from low up, in order. Codes the
  // array does not reach stay unmapped; strings past the range's end are
  // read and left.
  void DestinationArray(QSUns32 low, QSUns32 high, QSInt32 length, QSInt32 font) {
    if (high < low) Bad();
    // Counted in 64 bits, because a range from 0 to 0xFFFFFFFF has one code more than 32 bits can
    // hold.
    const uint64_t codes = (uint64_t)high - low + 1;
    for (uint64_t n = 0;; ++n) {
      Next();
      if (Is("]")) return;
      if (tok.kind != LymTokenString || tooLong || tok.length < 1) Bad();
      // For codes 0x20 to 0x22 and four strings, n reaches 3 at the last one, which is checked but
      // not added.
      if (n >= codes) continue;
      const auto *bytes = reinterpret_cast<const unsigned char *>(tok.text);
      if (tok.length > 4)
        PDCMapAddString(t, (QSUns32)(low + n), length, bytes, tok.length, font);
      else
        PDCMapAddRange(t, (QSUns32)(low + n), (QSUns32)(low + n), length, Value(bytes, tok.length), tok.length,
                       PDCodeDestination, font);
    }
  }
  QSUns32 Integer() {
    if (Next() != LymTokenInteger || tok.value < 0) Bad();
    return (QSUns32)tok.value;
  }

  // Reads the count entries of one section and its closing keyword. The search through kOps has no
  // end test, so op must be one of the names listed there.
  void Entries(const char *op, QSInt32 count, QSInt32 font) {
    static const struct {
      const char *begin, *end;
      QSInt32 kind;
      bool range;
    } kOps[] = {
        {"begincodespacerange", "endcodespacerange", PDCodeSpace, true},
        {"beginbfchar", "endbfchar", PDCodeDestination, false},
        {"beginbfrange", "endbfrange", PDCodeDestination, true},
        {"begincidchar", "endcidchar", PDCodeCID, false},
        {"begincidrange", "endcidrange", PDCodeCID, true},
        {"beginnotdefchar", "endnotdefchar", PDCodeNotdefCID, false},
        {"beginnotdefrange", "endnotdefrange", PDCodeNotdefCID, true},
    };
    const auto *o = std::begin(kOps);
    while (std::strcmp(o->begin, op) != 0) ++o;
    if (count < 0) Bad();
    for (QSInt32 i = 0; i < count; ++i) {
      QSInt32 length = 0;
      QSUns32 low, high;
      if (o->range) {
        low = Range(&high, &length);
      } else {
        low = high = Code(&length);
      }
      if (o->kind == PDCodeSpace) {
        PDCMapAddRange(t, low, high, length, 0, 0, PDCodeSpace, font);
      } else if (o->kind == PDCodeDestination) {
        // The token may be a string or, for a range, the "[" of an array, so it is read first and
        // judged afterwards.
        Next();
        if (o->range && Is("[")) {
          DestinationArray(low, high, length, font);
          continue;
        }
        if (tok.kind != LymTokenString || tooLong || tok.length < 1) Bad();
        const auto *bytes = reinterpret_cast<const unsigned char *>(tok.text);
        if (tok.length > 4) {
          // Longer destinations are strings of their own, for single codes.
          if (low != high) Bad();
          PDCMapAddString(t, low, length, bytes, tok.length, font);
          continue;
        }
        // Up to four bytes fit a number that rises with the code: <20> to <22> with destination
        // <0041> maps 0x21 to 0x0042.
        PDCMapAddRange(t, low, high, length, Value(bytes, tok.length), tok.length, PDCodeDestination, font);
      } else {
        PDCMapAddRange(t, low, high, length, Integer(), 2, o->kind, font);
      }
    }
    // The declared count must match the entries. With too many, an entry stands where the closing
    // keyword is expected; with too few, the keyword turns up where a code is expected. Both
    // raise.
    Next();
    if (!Is(o->end)) Bad();
  }

  // Operators come after their operands, so the last integer and the last other name are
  // remembered until one needs them. In "/Base usecmap" lastName is "Base"; in "2 beginbfchar"
  // pending is 2. Unknown operators merely replace lastName.
  void Run() {
    QSInt32 pending = 0, font = 0;
    char lastName[LymTokenTextSize] = "";
    for (;;) {
      const QSInt32 kind = Next();
      if (kind == LymTokenInteger) {
        pending = tok.value;
        continue;
      }
      if (kind != LymTokenName) continue;
      if (Is("endcmap")) return;
      if (Is("usecmap")) {
        PDCMap used = PDCMapAcquire(lastName);
        // The ranges are copied, so the used CMap can be released at once. The copy runs inside
        // QSTry so that the reference is given back even when it fails.
        const QSErrorCode err = QSTry([&] { PDCMapAddTables(t, used->tables); });
        used->base.procs->Release(&used->base);
        QSRaiseIfError(err);
      } else if (Is("usefont")) {
        // The font is kept in one byte of each range, hence the limit. It applies to the entries
        // that follow, until the next usefont.
        if (pending < 0 || pending > 255) Bad();
        font = pending;
      } else if (Is("begincodespacerange") || Is("beginbfchar") || Is("beginbfrange") || Is("begincidchar") ||
                 Is("begincidrange") || Is("beginnotdefchar") || Is("beginnotdefrange")) {
        char op[32];
        std::strncpy(op, tok.text, sizeof op - 1);
        op[sizeof op - 1] = 0;
        Entries(op, pending, font);
      } else {
        std::strcpy(lastName, tok.text[0] == '/' ? tok.text + 1 : tok.text);
      }
    }
  }
};

// ---- Code-map operations ----

PDCMapRec *Rec(PDCodeMap map) { return reinterpret_cast<PDCMapRec *>(map); }

// Decodes one code and moves the cursor past it. The lookup consumes at least one byte and at most
// *left, so a loop over a string ends. With null or empty input it returns 0 and moves nothing.
QSBool Decode(PDCodeMap map, const unsigned char **cursor, QSInt32 *left, QSBool notdefOnly, PDDecodedCode *out) {
  if (!map || !cursor || !*cursor || !left || *left <= 0) return 0;
  PDDecodedCode code;
  PDCMapLookup(Rec(map)->tables, *cursor, *left, notdefOnly != 0, &code);
  *cursor += code.codeLength;
  *left -= code.codeLength;
  if (out) *out = code;
  return 1;
}

// Returns 0 at the end of the input as well as for code 0; only an unchanged *left tells them
// apart.
QSUns32 NextCode(PDCodeMap map, const unsigned char **cursor, QSInt32 *left) {
  PDDecodedCode code;
  return Decode(map, cursor, left, 0, &code) ? code.code : 0;
}

// Measures the next code without moving the cursor. It passes notdefOnly, so the notdef ranges and
// the codespaces decide the length.
QSInt32 CodeLength(PDCodeMap map, const unsigned char *p, QSInt32 left) {
  if (!map || !p || left <= 0) return 0;
  PDDecodedCode code;
  PDCMapLookup(Rec(map)->tables, p, left, true, &code);
  return code.codeLength;
}

// The cache of named CMaps, and the names being loaded now (a usecmap
// chain): a name met again is a cycle.
PDCMapRec *gCache = nullptr;
// A stack of gDepth names, pushed and popped by PDCMapAcquire around each parse.
QSAtom gLoading[kPDCMapMaxUseDepth];
QSInt32 gDepth = 0;

// The cache holds no reference of its own, so the last user's release also takes a named CMap off
// the list. That must come before the free, or the next search would walk freed memory.
void Release(PDCodeMap map) {
  PDCMapRec *c = Rec(map);
  if (!c || --c->useCount > 0) return;
  if (c->name) {
    for (PDCMapRec **p = &gCache; *p; p = &(*p)->next)
      if (*p == c) {
        *p = c->next;
        break;
      }
  }
  c->tables.Free();
  QSMemFree(c);
}

QSInt32 CopyCode(PDCodeMap map, const unsigned char **cursor, QSInt32 *left, unsigned char *out, QSInt16 *font);

const PDCodeMapProcs kCMapProcs = {Decode, CopyCode, NextCode, CodeLength, Release};

void *LibraryText(const char *name, QSInt32 *size) { return QSLoadLibraryResource(name, QSLibResCMap, size); }
// Never null: PDCMapSetTextLoader puts LibraryText in place of a null loader.
PDCMapTextLoader gLoader = LibraryText;

// Builds a CMap that has no name, is not in the cache and has a use count of 1, owned by the
// caller. The stream stays open.
PDCMap Parse(QSStream stream) {
  auto *c = static_cast<PDCMapRec *>(QSMemCallocChecked(1, sizeof(PDCMapRec)));
  const QSErrorCode err = QSTry([&] {
    Parser p{stream, &c->tables};
    p.Run();
    // Lookups search sorted tables, so compiling has to follow the last added range.
    PDCMapCompile(&c->tables);
  });
  if (err) {
    c->tables.Free();
    QSMemFree(c);
    // What the tokenizer or the builder finds wrong is a bad CMap.
    QSRaiseNoReturn(QSErrorIsNoMemory(err) || err == PDErrBadCMap ? err : PDErrBadCMap);
  }
  c->base.procs = &kCMapProcs;
  c->useCount = 1;
  return c;
}

}  // namespace

// Writes the value of a decoded code: CIDs as two bytes, else its bytes.
QSInt32 PDCodeValueBytes(const PDDecodedCode &code, unsigned char *out) {
  if (code.kind == PDCodeCID || code.kind == PDCodeNotdefCID) {
    out[0] = (unsigned char)(code.value >> 8);
    out[1] = (unsigned char)code.value;
    return 2;
  }
  if (code.kind == PDCodeString) {
    // The out buffer must have room for the whole string, up to PDCodeMaxValueBytes bytes.
    if (code.data) std::memcpy(out, code.data, code.valueLength);
    return code.data ? code.valueLength : 0;
  }
  // Written big-endian and padded to the value's own length: 0x41 with length 2 gives 00 41.
  const QSInt32 n = code.valueLength < 1 ? 1 : code.valueLength > 4 ? 4 : code.valueLength;
  for (QSInt32 i = 0; i < n; ++i) out[i] = (unsigned char)(code.value >> (8 * (n - 1 - i)));
  return n;
}

namespace {
// The cursor moves and the font is set even when out is null; the result is then 0, as at the end
// of the input.
QSInt32 CopyCode(PDCodeMap map, const unsigned char **cursor, QSInt32 *left, unsigned char *out, QSInt16 *font) {
  PDDecodedCode code;
  if (!Decode(map, cursor, left, 0, &code)) return 0;
  if (font) *font = (QSInt16)code.font;
  return out ? PDCodeValueBytes(code, out) : 0;
}
}  // namespace

// Returns the previous loader so that it can be put back. CMaps already in the cache are still
// found without asking the new loader.
PDCMapTextLoader PDCMapSetTextLoader(PDCMapTextLoader loader) {
  const PDCMapTextLoader before = gLoader;
  gLoader = loader ? loader : LibraryText;
  return before;
}

extern "C" PDCMap PDCMapParse(QSStream stream) {
  if (!stream) QSRaiseNoReturn(QSErrBadParm);
  return Parse(stream);
}

extern "C" PDCMap PDCMapAcquire(const char *name) {
  if (!name || !*name) Bad();
  const QSAtom atom = QSAtomFromString(name);
  // Only finished CMaps are in this list. A hit adds a reference and skips the depth and cycle
  // checks, which concern loading only.
  for (PDCMapRec *c = gCache; c; c = c->next)
    if (c->name == atom) {
      ++c->useCount;
      return c;
    }
  if (gDepth >= kPDCMapMaxUseDepth) Bad();
  // If A uses B and B uses A, gLoading holds A and B when A is asked for again, and the load is
  // refused instead of recursing.
  for (QSInt32 i = 0; i < gDepth; ++i)
    if (gLoading[i] == atom) Bad();
  QSInt32 size = 0;
  void *text = gLoader(name, &size);
  if (!text) Bad();
  gLoading[gDepth++] = atom;
  PDCMap cmap = nullptr;
  QSStream stream = nullptr;
  const QSErrorCode err = QSTry([&] {
    stream = QSMemStreamOpen(text, size);
    cmap = Parse(stream);
  });
  // Reached on success and on failure alike, so a failed parse leaves no name on the loading
  // stack. The stream is closed before the text it was opened on is freed.
  --gDepth;
  if (stream) QSStreamClose(stream);
  QSFreeResourceData(text);
  QSRaiseIfError(err);
  // Named and cached only after a complete parse, so a broken CMap is never found later.
  cmap->name = atom;
  cmap->next = gCache;
  gCache = cmap;
  return cmap;
}

// A name gives a shared, cached CMap, while a stream is parsed anew on each call. The caller owns
// one reference either way; other types give null instead of an error.
extern "C" PDCMap PDCMapFromLymObj(LymObj encoding) {
  switch (LymObjGetType(encoding)) {
    case LymTypeName: return PDCMapAcquire(QSAtomGetString(LymNameGetAtom(encoding)));
    case LymTypeStream: {
      QSStream stream = LymStreamOpenData(encoding, 2);
      PDCMap cmap = nullptr;
      const QSErrorCode err = QSTry([&] { cmap = Parse(stream); });
      QSStreamClose(stream);
      QSRaiseIfError(err);
      return cmap;
    }
    default: return nullptr;
  }
}

// Adds no reference: the code map is the CMap's own base and lives as long as the CMap does.
extern "C" PDCodeMap PDCMapAsCodeMap(PDCMap cmap) { return cmap ? &cmap->base : nullptr; }
extern "C" QSInt32 PDCMapGetUseCount(PDCMap cmap) { return cmap ? cmap->useCount : 0; }
