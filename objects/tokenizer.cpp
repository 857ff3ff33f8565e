// Tokens of the file syntax, read straight from a stream's buffer.
#include "obj_priv.h"

#include <cstddef>
#include <cstring>

#include "qs_atom.h"
#include "qs_mem.h"

namespace {

// Bit classes that steer the scanner; a byte may carry several, as '7' is octal, hex, integer and
// real at once. kDelim ends a regular token, kSelf marks a byte that is a token by itself, and
// kEol ends a skipped comment.
enum : unsigned char {
  kWhite = 0x01,
  kDelim = 0x02,
  kEol = 0x04,
  kSelf = 0x08,
  kOctal = 0x10,
  kHex = 0x20,
  kIntChar = 0x40,
  kRealChar = 0x80,
};

struct ClassTable {
  unsigned char c[257];  // index 256: end of data
  constexpr ClassTable() : c() {
    c[0] = c[9] = c[12] = c[32] = kWhite | kDelim;
    c[10] = c[13] = kWhite | kDelim | kEol;
    c[(int)'%'] = c[(int)'/'] = kDelim;
    for (unsigned char b : {'(', ')', '<', '>', '[', ']', '{', '}'}) c[b] = kDelim | kSelf;
    // End of data counts as a delimiter and as a line end, so loops that test class bits, such as
    // the comment skip in LymScanToken, stop there too.
    c[256] = kDelim | kSelf | kEol;
    for (int b = '0'; b <= '7'; ++b) c[b] = kOctal | kHex | kIntChar | kRealChar;
    c[(int)'8'] = c[(int)'9'] = kHex | kIntChar | kRealChar;
    c[(int)'+'] = c[(int)'-'] = kIntChar | kRealChar;
    c[(int)'.'] = kRealChar;
    for (int b = 'A'; b <= 'F'; ++b) c[b] = c[b + 32] = kHex;
  }
};
constexpr ClassTable kClass;

// Takes a stream result, where a negative value is end of data. A stored char must go through
// unsigned char first, or bytes above 127 could land in slot 256.
inline unsigned char Class(QSInt32 c) { return kClass.c[c < 0 ? 256 : c]; }

inline int HexValue(QSInt32 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Fixed-point text: sign, integer digits (saturating above 32767), up to
// eight fraction digits, rounded to 16 fraction bits.
QSFixed ParseFixed(const char *t) {
  // From entry 1 on, entry k is 2^28 / 10^k rounded down, the weight of the k-th fraction digit.
  // Entry 9 is zero, so a ninth digit changes nothing.
  static const QSUns32 kR[10] = {0x0FFFFFFF, 0x01999999, 0x0028F5C2, 0x00041893, 0x000068DB,
                                 0x00000A7C, 0x0000010C, 0x0000001A, 0x00000002, 0};
  bool neg = false;
  if (*t == '+' || *t == '-') neg = *t++ == '-';
  QSInt32 ip = 0;
  bool saturated = false;
  while (*t >= '0' && *t <= '9') {
    ip = ip * 10 + (*t++ - '0');
    // Stopping here keeps ip from overflowing on long digit strings.
    if (ip > 32767) {
      saturated = true;
      break;
    }
  }
  QSUns32 frac = 0;
  if (!saturated && *t == '.') {
    ++t;
    for (int k = 1; *t >= '0' && *t <= '9'; ++k, ++t)
      if (k <= 9) frac += (QSUns32)(*t - '0') * kR[k];
    // 2048 is half of the last bit kept by the shift by 12. "0.5" gives 5 * 0x01999999 =
    // 0x07FFFFFD, plus 0x800 is 0x080007FD, and the shift yields 0x8000.
    frac += 2048;
    // Rounding can carry into the integer part: "1.99999999" becomes 2.0, and "32767.99999999"
    // saturates.
    ip += (QSInt32)(frac >> 28);
    if (ip > 32767) saturated = true;
  }
  if (saturated) return neg ? (QSFixed)0x80000000 : (QSFixed)0x7FFFFFFF;
  QSInt32 v = (ip << 16) | (QSInt32)((frac & 0x0FFFFFFF) >> 12);
  return neg ? -v : v;
}

// Collects string bytes in tok->text and passes on each full buffer through proc. The last n bytes
// are not passed on; LymScanToken leaves them in the token for its caller.
struct Builder {
  LymToken *tok;
  LymChunkProc proc;
  void *data;
  QSInt32 n = 0;
  void Put(QSInt32 b) {
    tok->text[n++] = (char)b;
    // The last place is kept for the terminating zero. Without a proc the full buffer is dropped
    // and filled again from the start.
    if (n == LymTokenTextSize - 1) {
      tok->text[n] = 0;
      tok->length = (QSInt16)n;
      if (proc) proc(tok, data);
      n = 0;
    }
  }
};

// Starts after the opening parenthesis, hence depth 1. Balanced inner parentheses belong to the
// string; the one that brings depth to 0 is not stored.
void ReadLiteral(QSStream s, Builder &b) {
  QSInt32 depth = 1;
  for (;;) {
    QSInt32 c = QSStreamGetc(s);
    switch (c) {
      case -1: QSRaiseNoReturn(LymErrStringEnd);
      case '(':
        ++depth;
        b.Put(c);
        break;
      case ')':
        if (--depth == 0) return;
        b.Put(c);
        break;
      // A lone CR and a CR LF pair both become one LF.
      case '\r': {
        b.Put('\n');
        QSInt32 d = QSStreamGetc(s);
        if (d != '\n') QSStreamUngetc(d, s);
        break;
      }
      case '\\': {
        QSInt32 d = QSStreamGetc(s);
        switch (d) {
          case -1: QSRaiseNoReturn(LymErrStringEnd);
          case '\r': {
            QSInt32 e = QSStreamGetc(s);
            if (e != '\n') QSStreamUngetc(e, s);
            break;
          }
          case '\n': break;
          case 'n': b.Put('\n'); break;
          case 'r': b.Put('\r'); break;
          case 't': b.Put('\t'); break;
          case 'b': b.Put('\b'); break;
          case 'f': b.Put('\f'); break;
          default:
            if (Class(d) & kOctal) {
              // Takes up to three octal digits and keeps the low eight bits: \501 is 321, stored
              // as 65. The first other byte goes back to the stream.
              QSInt32 v = d - '0';
              for (int i = 0; i < 2; ++i) {
                QSInt32 e = QSStreamGetc(s);
                if (!(Class(e) & kOctal)) {
                  QSStreamUngetc(e, s);
                  break;
                }
                v = v * 8 + (e - '0');
              }
              b.Put(v & 0xFF);
            } else {
              // An unknown escape just loses its backslash. Escaped parentheses and the escaped
              // backslash come here too, so they leave depth alone.
              b.Put(d);
            }
        }
        break;
      }
      default: b.Put(c);
    }
  }
}

void ReadHex(QSStream s, Builder &b) {
  int high = -1;
  for (;;) {
    QSInt32 c = QSStreamGetc(s);
    if (c >= 0 && (Class(c) & kWhite)) continue;
    if (c == '>') break;
    if (c < 0 || !(Class(c) & kHex)) QSRaiseNoReturn(LymErrBadHexString);
    if (high < 0) {
      high = HexValue(c);
    } else {
      b.Put(high * 16 + HexValue(c));
      high = -1;
    }
  }
  // An odd last digit is completed with 0: the digits 4A5 give 0x4A and 0x50.
  if (high >= 0) b.Put(high * 16);
}

void StoreRegular(LymToken *tok, QSInt32 &n, QSInt32 c) {
  if (n >= LymTokenTextSize - 2) QSRaiseNoReturn(LymErrTokenTooLong);
  tok->text[n++] = (char)c;
}

void ReadRegular(QSStream s, LymToken *tok, QSInt32 first) {
  QSInt32 n = 0;
  StoreRegular(tok, n, first);
  bool comment = first == '%';
  if (!(Class(first) & kSelf)) {
    for (;;) {
      QSInt32 c = QSStreamGetc(s);
      if (c < 0) break;
      // '%' is itself a delimiter, so without this "%%EOF" would break after its first byte. A
      // comment read as a token still ends at white space or another delimiter.
      if (comment && c == '%') {
        StoreRegular(tok, n, c);
        continue;
      }
      if (Class(c) & kDelim) {
        QSStreamUngetc(c, s);
        break;
      }
      if (!comment && c == '#') {
        QSInt32 h1 = QSStreamGetc(s);
        if (h1 >= 0 && (Class(h1) & kHex)) {
          QSInt32 h2 = QSStreamGetc(s);
          if (h2 >= 0 && (Class(h2) & kHex)) {
            QSInt32 v = HexValue(h1) * 16 + HexValue(h2);
            // The text is zero-terminated, so an escaped zero would cut the name short.
            if (v == 0) QSRaiseNoReturn(LymErrNameZero);
            StoreRegular(tok, n, v);
            continue;
          }
          // "#4" and a byte that is not a hex digit: kept as written.
          StoreRegular(tok, n, '#');
          StoreRegular(tok, n, h1);
          // This byte may be a delimiter or start another escape, so it is read again.
          QSStreamUngetc(h2, s);
          continue;
        }
        StoreRegular(tok, n, '#');
        if (h1 < 0) break;
        if (Class(h1) & kDelim) {
          QSStreamUngetc(h1, s);
          break;
        }
        StoreRegular(tok, n, h1);
        continue;
      }
      StoreRegular(tok, n, c);
    }
  }
  tok->text[n] = 0;
  tok->length = (QSInt16)n;
  if (first == '/') {
    tok->kind = LymTokenName;
    return;
  }
  // At least one byte is stored, so neither flag stays true for want of text. Integer characters
  // are real characters too, which is why isInt is tested first.
  bool isInt = true, isReal = true;
  for (QSInt32 i = 0; i < n; ++i) {
    unsigned char k = Class((unsigned char)tok->text[i]);
    if (!(k & kIntChar)) isInt = false;
    if (!(k & kRealChar)) isReal = false;
  }
  if (isInt) {
    tok->kind = LymTokenInteger;
    tok->value = QSDecimalToInt(tok->text);
  } else if (isReal) {
    tok->kind = LymTokenFixed;
    tok->value = ParseFixed(tok->text);
  } else {
    tok->kind = LymTokenName;
  }
}

}  // namespace

// Returns the number of white-space and comment bytes passed before the token; kind stays
// LymTokenEnd when the data ends first. For a space, "%a", LF and "X" the result is 4 and the
// token starts at X.
QSInt32 LymScanToken(QSStream s, QSBool skipComments, LymChunkProc chunkProc, void *clientData, LymToken *tok) {
  QSInt32 skipped = 0;
  tok->kind = LymTokenEnd;
  tok->value = 0;
  tok->text[0] = 0;
  tok->length = 0;
  QSInt32 c;
  for (;;) {
    c = QSStreamGetc(s);
    while (c >= 0 && (Class(c) & kWhite)) {
      ++skipped;
      c = QSStreamGetc(s);
    }
    if (c != '%' || !skipComments) break;
    do {
      ++skipped;
      c = QSStreamGetc(s);
    } while (!(Class(c) & kEol));
    if (c < 0) break;
    ++skipped;
  }
  if (c < 0) return skipped;
  if (c == '(' || c == '<') {
    if (c == '<') {
      QSInt32 d = QSStreamGetc(s);
      if (d == '<') {
        std::memcpy(tok->text, "<<", 3);
        tok->length = 2;
        tok->kind = LymTokenName;
        return skipped;
      }
      QSStreamUngetc(d, s);
    }
    Builder b{tok, chunkProc, clientData};
    // Set before reading, because chunkProc already receives tok while the string is being read.
    tok->kind = LymTokenString;
    if (c == '(')
      ReadLiteral(s, b);
    else
      ReadHex(s, b);
    tok->text[b.n] = 0;
    tok->length = (QSInt16)b.n;
    return skipped;
  }
  if (c == '>') {
    QSInt32 d = QSStreamGetc(s);
    if (d == '>') {
      std::memcpy(tok->text, ">>", 3);
      tok->length = 2;
      tok->kind = LymTokenName;
      return skipped;
    }
    QSStreamUngetc(d, s);
  }
  ReadRegular(s, tok, c);
  return skipped;
}

// Consumes the rest of the line and the whole run of CR and LF after it, so blank lines go too.
// Returns 0 only when the stream was already at its end.
QSBool LymSkipLine(QSStream s) {
  bool any = false;
  QSInt32 c = QSStreamGetc(s);
  while (c >= 0 && c != '\r' && c != '\n') {
    any = true;
    c = QSStreamGetc(s);
  }
  while (c == '\r' || c == '\n') {
    any = true;
    c = QSStreamGetc(s);
  }
  QSStreamUngetc(c, s);
  return any ? 1 : 0;
}

// ---- String data ----

void *LymStringDataNew(LymDoc doc, const void *bytes, QSInt32 count) {
  if (count < 0 || count > LymStringMaxParsed) QSRaiseNoReturn(LymErrStringTooLong);
  auto *d = static_cast<LymStringData *>(
      LymDocAllocData(doc, (QSUns32)offsetof(LymStringData, bytes) + (QSUns32)count + 1, false));
  // The charge follows the block's stated size (count + 3).
  LymDocUncharge(doc, (QSUns32)offsetof(LymStringData, bytes) + (QSUns32)count + 1);
  LymDocReserve(doc, (QSUns32)count + 3);
  d->count = (QSUns16)count;
  if (count) {
    if (bytes)
      std::memcpy(d->bytes, bytes, (size_t)count);
    else
      std::memset(d->bytes, 0, (size_t)count);
  }
  return d;
}

// Returns the block's address, which may have changed, so the caller must replace its pointer. The
// charge is taken before growing and given back if the realloc fails; the old block is then still
// valid.
void *LymStringDataAppend(LymDoc doc, void *data, const void *bytes, QSInt32 count) {
  auto *d = static_cast<LymStringData *>(data);
  if (count <= 0) return d;
  QSInt32 total = d->count + count;
  // Strings made through the API may use the whole 16-bit length.
  if (total > 0xFFFF) QSRaiseNoReturn(LymErrStringTooLong);
  LymDocReserve(doc, (QSUns32)count);
  void *p = QSMemRealloc(d, (QSUns32)offsetof(LymStringData, bytes) + (QSUns32)total + 1);
  if (!p) {
    LymDocUncharge(doc, (QSUns32)count);
    QSRaiseNoReturn(QSErrNoMemory);
  }
  d = static_cast<LymStringData *>(p);
  if (bytes)
    std::memcpy(d->bytes + d->count, bytes, (size_t)count);
  else
    std::memset(d->bytes + d->count, 0, (size_t)count);
  d->count = (QSUns16)total;
  return d;
}

void LymStringDataFree(LymDoc doc, void *data) {
  if (!data) return;
  // Balances the earlier charges: an empty string takes 3, appending 10 bytes adds 10, and freeing
  // it gives back 10 + 3.
  LymDocFreeData(doc, data, (QSUns32) static_cast<LymStringData *>(data)->count + 3);
}

namespace {
struct Collect {
  LymDoc doc;
};

// Runs for full buffers through Builder and once more from LymReadToken for the remainder. The
// block is made on the first call, so "()" still yields data with count 0.
void CollectChunk(LymToken *tok, void *clientData) {
  LymDoc doc = static_cast<Collect *>(clientData)->doc;
  if (!tok->stringData) tok->stringData = LymStringDataNew(doc, nullptr, 0);
  // Parsed strings have their own limit, tested here because LymStringDataAppend allows up to
  // 0xFFFF.
  if (tok->length + static_cast<LymStringData *>(tok->stringData)->count > LymStringMaxParsed)
    QSRaiseNoReturn(LymErrStringTooLong);
  tok->stringData = LymStringDataAppend(doc, tok->stringData, tok->text, tok->length);
}
}  // namespace

// On entry tok->stringData must be null or a block of doc, since a block left there is freed. A
// caller that keeps the block has to clear the field.
QSInt32 LymReadToken(LymDoc doc, QSStream s, QSBool skipComments, QSBool noStringData, LymToken *tok, QSAtom *atom) {
  bool collect = !noStringData && doc;
  if (tok->stringData && doc) {
    LymStringDataFree(doc, tok->stringData);
    tok->stringData = nullptr;
  }
  Collect c{doc};
  QSInt32 skipped = LymScanToken(s, skipComments, collect ? CollectChunk : nullptr, &c, tok);
  if (atom) *atom = QSAtomNull;
  if (tok->kind == LymTokenString && collect) CollectChunk(tok, &c);
  if (tok->kind == LymTokenName && atom) {
    if (tok->text[0] == '/') {
      *atom = QSAtomFromString(tok->text + 1);
    } else if (!QSAtomExistsForString(tok->text, atom)) {
      // Keywords from a file do not fill the atom table: only known ones
      // get their atom.
      *atom = QSAtomNull;
    }
  }
  return skipped;
}

QSInt32 LymReadTokenQuiet(LymDoc doc, QSStream s, QSBool skipComments, QSBool noStringData, LymToken *tok,
                          QSAtom *atom) {
  QSInt32 skipped = 0;
  QSErrorCode err = QSTry([&] { skipped = LymReadToken(doc, s, skipComments, noStringData, tok, atom); });
  if (err) {
    // Only file-format errors become an end token, with a result of 0. String data collected
    // before the error stays in tok until the next LymReadToken.
    if (QSErrorSystemOf(err) != QSErrSysFileFormat) QSRaiseNoReturn(err);
    tok->kind = LymTokenEnd;
    tok->length = 0;
    tok->text[0] = 0;
  }
  return skipped;
}
