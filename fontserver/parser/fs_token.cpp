// The tokenizer of font programs and the small readers the key handlers use.
#include "fs_scan_priv.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/fs_pfloat_priv.h"

namespace {

// Each table byte packs the class flags into the high four bits and the digit's value into the low
// four, so '7' is 0xC7 and 'B' is 0x8B. Masking with 0x0F therefore gives the value of a character
// that has kHex.
enum : unsigned char { kHex = 0x80, kDigit = 0x40, kDelim = 0x20, kSpace = 0x10 };

struct ClassTable {
  unsigned char c[256];
  constexpr ClassTable() : c() {
    for (int i = '0'; i <= '9'; ++i) c[i] = (unsigned char)(kHex | kDigit | (i - '0'));
    for (int i = 'A'; i <= 'F'; ++i) c[i] = (unsigned char)(kHex | (i - 'A' + 10));
    for (int i = 'a'; i <= 'f'; ++i) c[i] = (unsigned char)(kHex | (i - 'a' + 10));
    for (int i : {0, 8, 9, 10, 12, 13, 32}) c[i] = kSpace | kDelim;
    for (int i : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) c[i] |= kDelim;
  }
};
constexpr ClassTable kClass;

// The end of input (negative) counts as a delimiter, so every collecting loop ends on it and the
// table is not indexed below zero. IsSpace answers false for it, which is why callers test c >= 0
// before pushing back.
bool IsDelim(QSInt32 c) { return c < 0 || (kClass.c[c] & kDelim); }
bool IsSpace(QSInt32 c) { return c >= 0 && (kClass.c[c] & kSpace); }
bool IsDigit(QSInt32 c) { return c >= 0 && (kClass.c[c] & kDigit); }

// Collects characters up to a delimiter, which is pushed back unless it is
// white space (or the end).
void CollectWord(FSParser *p) {
  for (;;) {
    QSInt32 c = FSInputNextByte(p);
    if (IsDelim(c)) {
      // Exactly one white-space character is used up. FSReadBinaryItem depends on this: after the
      // word that precedes binary data, the input must stand on the first data byte.
      if (c >= 0 && !IsSpace(c)) FSInputPushBack(p);
      break;
    }
    FSTokenPut(p, c);
  }
  FSTokenFinish(p);
}

void SkipLine(FSParser *p) {
  for (;;) {
    QSInt32 c = FSInputNextByte(p);
    if (c < 0 || c == '\n' || c == '\r') return;
  }
}

bool TextIs(FSParser *p, const char *s) { return FSStrCompare(FSTokenText(p), s) == 0; }

// Digits from c on into the token; answers the character after them.
QSInt32 PutDigits(FSParser *p, QSInt32 c) {
  while (IsDigit(c)) {
    FSTokenPut(p, c);
    c = FSInputNextByte(p);
  }
  return c;
}

// A number whose sign or leading point ("-", "." or "-.") was read as
// `lead`; c is the digit after it.
QSInt32 ScanNumber(FSParser *p, const char *lead, QSInt32 c) {
  // The flag tells FSTokenFixed and FSReadFrac which conversion to use, so it has a meaning only
  // while the current token is a number.
  p->real = false;
  p->tokenLen = 0;
  bool point = false;
  for (const char *s = lead; *s; ++s) {
    FSTokenPut(p, *s);
    // Only the last character of the lead decides: "-." has the point already and goes straight to
    // the fraction digits, while "-" still expects an integer part.
    point = *s == '.';
  }
  if (!point) {
    c = PutDigits(p, c);
    if (c == '#') {
      FSTokenPut(p, c);
      c = PutDigits(p, FSInputNextByte(p));
    }
    if (c == '.') {
      point = true;
      FSTokenPut(p, c);
      c = FSInputNextByte(p);
    }
  }
  if (point) {
    p->real = true;
    c = PutDigits(p, c);
  }
  // An exponent makes the number real even without a point. For "-.5e-3" the lead is "-.", then
  // come 5, e, - and 3, and the token keeps that whole text for later conversion.
  if (c == 'e' || c == 'E') {
    p->real = true;
    FSTokenPut(p, 'e');
    c = FSInputNextByte(p);
    if (c == '-') {
      FSTokenPut(p, c);
      c = FSInputNextByte(p);
    }
    c = PutDigits(p, c);
  }
  if (c >= 0 && !IsSpace(c)) FSInputPushBack(p);
  FSTokenFinish(p);
  return FSTokNumber;
}

// Collects a comment word up to a delimiter, which is pushed back.
void CollectComment(FSParser *p) {
  for (;;) {
    QSInt32 c = FSInputNextByte(p);
    if (IsDelim(c)) {
      // Unlike CollectWord, white space is pushed back too. Otherwise a comment word that ends its
      // line would use up the line end, and the following SkipLine would swallow the next line.
      // FSDataComment also counts on this character still being there.
      if (c >= 0) FSInputPushBack(p);
      break;
    }
    FSTokenPut(p, c);
  }
  FSTokenFinish(p);
}

// Called with the first '%' already read. Answers a token kind for the comments the parser acts
// on; any other comment is skipped to its line end and gives -1.
QSInt32 ScanComment(FSParser *p) {
  QSInt32 c = FSInputNextByte(p);
  if (c == '%') {
    p->tokenLen = 0;
    CollectComment(p);
    if (TextIs(p, "OriginalFont:")) return FSTokOriginalFont;
    if (TextIs(p, "QFM")) {
      // Remembered for the rest of the scan: in a CIDFont, FSScanToken then no longer lets
      // closefile end the eexec section.
      p->qfmComment = true;
      return FSTokQFM;
    }
    if (TextIs(p, "CheckSum")) return FSTokCheckSum;
    if (TextIs(p, "BeginData:")) {
      SkipLine(p);
      return FSTokBeginData;
    }
  } else if (c == 'A') {
    // The comments of the rearranged-font format: a three-letter prefix of
    // the format's owner, then the word that gives the comment's role.
    p->tokenLen = 0;
    FSTokenPut(p, c);
    CollectComment(p);
    const char *w = FSTokenText(p);
    if (p->tokenLen > 3) {
      const char *role = w + 3;
      QSInt32 n = p->tokenLen - 3;
      static const char kSub[] = "ResourceSubCategory:", kFont[] = "RearrangedFont";
      const QSInt32 subLen = (QSInt32)sizeof kSub - 1, fontLen = (QSInt32)sizeof kFont - 1;
      if (n == subLen && FSStrCompare(role, kSub) == 0) return FSTokSubCategory;
      // Something must stand before the word, and it may not begin with "End", so the closing
      // comment of the font is not taken for its start.
      if (n > fontLen && FSStrCompare(role + n - fontLen, kFont) == 0 && FSStrNCompare(role, "End", 3) != 0)
        return FSTokRearrangedStart;
    }
  } else if (c >= 0) {
    // The character may be the line end of an empty comment, and SkipLine has to see it to stop
    // there.
    FSInputPushBack(p);
  }
  SkipLine(p);
  return -1;  // an ordinary comment: scanning goes on
}

// Reads one token without giving any word a meaning; currentfile is handled one level up, in
// FSScanToken. The text goes into the shared token block and replaces the previous token.
QSInt32 ScanPlain(FSParser *p) {
  for (;;) {
    QSInt32 c = FSInputNextByte(p);
    if (c < 0) return FSTokEnd;
    if (c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    switch (c) {
      case '%': {
        QSInt32 k = ScanComment(p);
        if (k >= 0) return k;
        continue;
      }
      case '(': FSReadStringLiteral(p); return FSTokString;
      case '/':
        p->tokenLen = 0;
        CollectWord(p);
        return FSTokLiteral;
      case '<': {
        p->tokenLen = 0;
        // The characters are kept as written, white space included; FSReadInteger decodes them.
        // Input that ends before '>' is a syntax error.
        for (;;) {
          c = FSInputNextByte(p);
          if (c < 0) FSRaise(FSParseSyntax);
          if (c == '>') break;
          FSTokenPut(p, c);
        }
        FSTokenPut(p, '>');
        FSTokenFinish(p);  // a zero after the '>' keeps the text safe to copy
        --p->tokenLen;     // the text is followed by '>', not counted
        return FSTokHexString;
      }
      case '[':
      case '{':
        p->tokenLen = 0;
        FSTokenPut(p, c);
        FSTokenFinish(p);
        return FSTokOpen;
      case ']':
      case '}':
        p->tokenLen = 0;
        FSTokenPut(p, c);
        FSTokenFinish(p);
        return FSTokClose;
      default: break;
    }
    if (IsDigit(c)) return ScanNumber(p, "", c);
    p->tokenLen = 0;
    if (c == '-' || c == '.') {
      QSInt32 next = FSInputNextByte(p);
      if (IsDigit(next)) return ScanNumber(p, c == '-' ? "-" : ".", next);
      // A sign and a point need two characters of lookahead, but only one is ever pushed back. If
      // "-.x" turns out to be no number, '-' goes into the token, the point becomes the current
      // character and just 'x' returns to the input.
      if (c == '-' && next == '.') {
        QSInt32 after = FSInputNextByte(p);
        if (IsDigit(after)) return ScanNumber(p, "-.", after);
        if (after >= 0) FSInputPushBack(p);
        FSTokenPut(p, '-');
        c = '.';
      } else if (next >= 0) {
        FSInputPushBack(p);
      }
    }
    FSTokenPut(p, c);
    CollectWord(p);
    return FSTokExec;
  }
}

}  // namespace

void FSTokenPut(FSParser *p, QSInt32 c) {
  // Room is kept for the character and the closing zero. The length limit is tested when the block
  // has to grow.
  if (p->tokenLen + 2 > p->token->size) {
    if (p->tokenLen + 2 > FSMaxTokenBytes) FSRaise(FSParseSyntax);
    if (!FSGrowBuffer(p->token, 1024, 0, nullptr)) FSRaise(FSParseNoMemory);
  }
  FSTokenText(p)[p->tokenLen++] = (char)c;
}

void FSTokenFinish(FSParser *p) {
  // The zero goes through FSTokenPut so that the block grows when needed, and is then taken out of
  // the count: tokenLen is the length of the text alone.
  FSTokenPut(p, 0);
  --p->tokenLen;
}

QSInt32 FSScanToken(FSParser *p) {
  for (;;) {
    QSInt32 kind = ScanPlain(p);
    if (kind != FSTokExec || p->suppressCurrentFile || !TextIs(p, "currentfile")) return kind;
    // currentfile: act on eexec and closefile.
    if (p->eexec) {
      // Inside eexec the word currentfile is dropped and the token after it is returned in its
      // place, unless it is a closefile that ends the section.
      kind = ScanPlain(p);
      if (kind != FSTokExec) return kind;
      if (TextIs(p, "closefile") && !(p->fontKind == FSKindCIDFont && p->qfmComment)) {
        FSEexecEnd(p);
        // A plain Type 1 program hands closefile itself to the caller as a word. The other kinds
        // continue with the next token after the section.
        if (p->fontKind == FSKindType1) return FSTokExec;
        continue;
      }
      return kind;
    }
    auto cf = FSSlot<FSProcVoid>(p, FSSlotCurrentFile);
    // The client must agree before the parser goes on in the current file; an empty slot or a zero
    // answer ends the parse with its own code.
    if (!cf || !cf(p->procs->client)) FSRaise(FSParseCurrentFileRefused);
    kind = ScanPlain(p);
    if (kind != FSTokExec) return kind;
    if (TextIs(p, "eexec")) {
      // From here the input delivers the eexec section, so the next round of the loop returns its
      // first token as if nothing had intervened.
      FSEexecBegin(p);
      continue;
    }
    return kind;
  }
}

void FSSkipBracket(FSParser *p, int depth) {
  // The opening bracket has already been read. Square brackets and braces are not told apart, and
  // the depth limit bounds the recursion on deeply nested input.
  if (depth >= FSMaxSkipDepth) FSRaise(FSParseSyntax);
  bool saved = p->suppressCurrentFile;
  // A currentfile inside a skipped procedure must neither call the client nor start eexec. The old
  // value is restored afterwards because the caller may itself be suppressing the word.
  p->suppressCurrentFile = true;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokEnd) FSRaise(FSParseSyntax);
    if (k == FSTokOpen) FSSkipBracket(p, depth + 1);
    if (k == FSTokClose) break;
  }
  p->suppressCurrentFile = saved;
}

void FSDataComment(FSParser *p, QSInt32 kind) {
  QSInt32 n = kind == FSTokCheckSum ? 10 : 22;
  unsigned char data[22];
  FSInputNextByte(p);  // the character after the comment word
  // The bytes are read raw instead of as tokens, since they may hold any value, delimiters
  // included. The buffer has the larger of the two sizes.
  for (QSInt32 i = 0; i < n; ++i) {
    QSInt32 c = FSInputNextByte(p);
    if (c < 0) FSRaise(FSParseReadFailed);
    data[i] = (unsigned char)c;
  }
  auto slot = FSSlot<FSProcBytes>(p, FSSlotDataComment);
  if (!slot || !slot(p->procs->client, n, data)) FSRaise(FSParseReadFailed);
}

QSInt32 FSSkipUntilAny(FSParser *p, const QSInt32 *kinds, QSInt32 count) {
  auto wanted = [&](QSInt32 k) {
    for (QSInt32 i = 0; i < count; ++i)
      if (kinds[i] == k) return true;
    return false;
  };
  // Words that are merely passed over must not trigger eexec, so currentfile acts only when the
  // caller is looking for words. On return the flag is cleared, not restored.
  p->suppressCurrentFile = !wanted(FSTokExec);
  for (;;) {
    QSInt32 k = FSScanToken(p);
    // Nested arrays and procedures are skipped whole, so a wanted kind inside them is not found
    // unless the caller asked for opening brackets.
    if (k == FSTokOpen && !wanted(FSTokOpen)) {
      FSSkipBracket(p);
      continue;
    }
    // An unrequested closing bracket means the search has run out of the enclosing group. The end
    // of input is an error even if it was asked for.
    if (k == FSTokEnd || (k == FSTokClose && !wanted(FSTokClose))) FSRaise(FSParseSyntax);
    if (k == FSTokOriginalFont) {
      p->suppressCurrentFile = false;
      return k;
    }
    // The raw bytes behind these comments must be consumed here, or they would be scanned as
    // tokens.
    if (k == FSTokCheckSum || k == FSTokQFM) FSDataComment(p, k);
    if (wanted(k)) {
      p->suppressCurrentFile = false;
      return k;
    }
  }
}

QSInt32 FSSkipUntil(FSParser *p, QSInt32 kind) { return FSSkipUntilAny(p, &kind, 1); }

QSInt32 FSParseInteger(const char *text) {
  const char *s = text;
  if (!s || !(*s == '+' || *s == '-' || (*s >= '0' && *s <= '9'))) FSRaise(FSParseSyntax);
  bool neg = *s == '-';
  if (*s == '+' || *s == '-') ++s;
  int64_t v = 0;
  while (*s >= '0' && *s <= '9') {
    // Digits stop counting once the value passes 32 bits, which keeps the 64-bit sum from
    // overflowing. "99999999999" stops at 9999999999, still large enough to be limited below.
    if (v < 0x100000000LL) v = v * 10 + (*s - '0');
    ++s;
  }
  if (*s == '#') {
    int64_t base = v;
    if (base < 2 || base > 36) FSRaise(FSParseSyntax);
    v = 0;
    for (++s; *s; ++s) {
      int d = *s >= '0' && *s <= '9'   ? *s - '0'
              : *s >= 'a' && *s <= 'z' ? *s - 'a' + 10
              : *s >= 'A' && *s <= 'Z' ? *s - 'A' + 10
                                       : 99;
      // The first character that is no digit of the base ends the number: "8#17" gives 15. Text
      // after a decimal integer is likewise ignored, so "3.7" gives 3.
      if (d >= base) break;
      if (v < 0x100000000LL) v = v * base + d;
    }
  }
  // Out-of-range values are limited to the 32-bit ends instead of wrapping; the negative limit is
  // held as a positive 0x80000000 until the sign is applied.
  if (v > 0x7FFFFFFF) v = neg ? 0x80000000LL : 0x7FFFFFFF;
  return (QSInt32)(neg ? -v : v);
}

QSInt32 FSReadInteger(FSParser *p) {
  QSInt32 k = FSScanToken(p);
  if (k == FSTokHexString) {
    QSUns32 v = 0;
    for (const char *s = FSTokenText(p); *s != '>'; ++s) {
      QSInt32 c = (unsigned char)*s;
      // Characters that are no hexadecimal digits are passed over. Only the last eight digits
      // survive the shifting: <0102030405> gives 0x02030405.
      if (kClass.c[c] & kHex) v = v << 4 | (kClass.c[c] & 0x0F);
    }
    return (QSInt32)v;
  }
  if (k != FSTokNumber) FSRaise(FSParseSyntax);
  return FSParseInteger(FSTokenText(p));
}

QSFixed FSTokenFixed(FSParser *p) {
  if (p->real) return FSDecimalToFixed(FSTokenText(p));
  QSInt32 v = FSParseInteger(FSTokenText(p));
  // Integers outside the 16.16 range are limited: 32768 becomes the largest value, while -32768
  // still fits exactly.
  if (v > 32767) return 0x7FFFFFFF;
  if (v < -32768) return (QSFixed)0x80000000;
  return v * 65536;
}

QSFixed FSReadFixed(FSParser *p) {
  if (FSScanToken(p) != FSTokNumber) FSRaise(FSParseSyntax);
  return FSTokenFixed(p);
}

FSFrac FSReadFrac(FSParser *p) {
  if (FSScanToken(p) != FSTokNumber) FSRaise(FSParseSyntax);
  if (p->real) return FSDecimalToFrac(FSTokenText(p));
  QSInt32 v = FSParseInteger(FSTokenText(p));
  // This format has 30 fraction bits, so 1 is 0x40000000 and the integers that fit are -2 to 1;
  // others go to the nearest end.
  if (v >= 2) return 0x7FFFFFFF;
  if (v < -2) return (FSFrac)0x80000000;
  return (FSFrac)((QSUns32)v << 30);
}

QSInt32 FSParseBoolean(const char *text) {
  if (FSStrCompare(text, "true") == 0) return 1;
  if (FSStrCompare(text, "false") == 0) return 0;
  FSRaise(FSParseSyntax);
}

QSInt32 FSReadBoolean(FSParser *p) {
  if (FSScanToken(p) != FSTokExec) FSRaise(FSParseSyntax);
  return FSParseBoolean(FSTokenText(p));
}

const char *FSReadNameOrString(FSParser *p, QSInt32 *length) {
  QSInt32 k = FSScanToken(p);
  if (k != FSTokString && k != FSTokLiteral) FSRaise(FSParseSyntax);
  // The text lies in the shared token block, so it must be used or copied before the next token is
  // scanned.
  if (length) *length = p->tokenLen;
  return FSTokenText(p);
}

QSInt32 FSReadFixedArray(FSParser *p, QSFixed *out, QSInt32 n) {
  if (FSScanToken(p) != FSTokOpen) FSRaise(FSParseSyntax);
  QSInt32 count = 0;
  for (;;) {
    QSInt32 k = FSScanToken(p);
    if (k == FSTokClose) return count;
    // An array longer than the caller's room is an error, not cut short. A shorter one is
    // accepted, and only the returned count of entries has been written.
    if (k != FSTokNumber || count >= n) FSRaise(FSParseSyntax);
    out[count++] = FSTokenFixed(p);
  }
}

const unsigned char *FSReadBinaryItem(FSParser *p, QSInt32 *n, QSInt32 *block, QSInt32 *offset, QSUns16 *key) {
  QSInt32 len = FSReadInteger(p);
  if (len < 0 || len > FSMaxBinaryItem) FSRaise(FSParseSyntax);
  // Some programs' items carry extra tokens between the length and the word that introduces the
  // data; their number is set in the parser state beforehand.
  for (QSInt32 i = 0; i < p->binarySkipTokens; ++i) FSScanToken(p);
  if (FSScanToken(p) != FSTokExec) FSRaise(FSParseSyntax);
  // Taken before any data is consumed, so that block, offset and key describe the first byte of
  // the item.
  if (block) FSInputPosition(p, block, offset, key);
  *n = len;
  // An item lying wholly in the current block is returned in place without a copy. The pointer
  // then depends on that block, not on the token block.
  if (p->cur + len <= p->end) {
    const unsigned char *bytes = p->block + p->cur;
    p->cur += len;
    return bytes;
  }
  if (len + 1 > p->token->size) {
    // Growth is rounded up to whole kilobytes: 3000 bytes needed with 1536 present lack 1464, so
    // 2048 are added. Items may be longer than FSMaxTokenBytes because this bypasses FSTokenPut.
    QSInt32 grow = ((len + 1 - p->token->size) + 1023) / 1024 * 1024;
    if (!FSGrowBuffer(p->token, grow, 0, nullptr)) FSRaise(FSParseNoMemory);
  }
  unsigned char *dst = static_cast<unsigned char *>(p->token->data);
  for (QSInt32 i = 0; i < len;) {
    if (p->cur >= p->end) {
      // When the current stretch is used up, this call moves the input on and yields one byte; the
      // rest of the new stretch is then copied in one piece.
      QSInt32 c = FSInputNextByte(p);
      if (c < 0) FSRaise(FSParseSyntax);
      dst[i++] = (unsigned char)c;
      continue;
    }
    QSInt32 take = p->end - p->cur < len - i ? p->end - p->cur : len - i;
    std::memcpy(dst + i, p->block + p->cur, (size_t)take);
    p->cur += take;
    i += take;
  }
  p->tokenLen = 0;
  return dst;
}

void FSSkipBinaryItem(FSParser *p) {
  QSInt32 n = 0;
  FSReadBinaryItem(p, &n, nullptr, nullptr, nullptr);
}

// ---- Decimal conversion in pseudo-floats ----

namespace {

FSPFloat PowerOfTen(QSInt32 e) {
  // 10^e from the table of 10^-8 .. 10^4, applied repeatedly.
  FSPFloat r = FSPFloatFromFixed(0x10000);
  FSPFloat ten4 = FSPFloatNormalize(10000, 30);
  FSPFloat tenth8 = FSPFloatDiv(FSPFloatFromFixed(0x10000), FSPFloatNormalize(100000000, 30));
  while (e > 4) {
    r = FSPFloatMul(r, ten4);
    e -= 4;
    // Leaving early spares an exponent such as 99999 thousands of rounds, and keeps the
    // pseudo-float's own exponent small.
    if (r.e > 200) return r;
  }
  while (e < -8) {
    r = FSPFloatMul(r, tenth8);
    e += 8;
    if (r.e < -200) return r;
  }
  FSPFloat step = FSPFloatFromFixed(0x10000);
  // What remains of e is between -8 and 4. For -18, two rounds of 10^-8 leave -2, and the result
  // is 10^-16 divided by 100.
  for (QSInt32 i = 0; i < (e < 0 ? -e : e); ++i) step = FSPFloatMul(step, FSPFloatNormalize(10, 30));
  return e < 0 ? FSPFloatDiv(r, step) : FSPFloatMul(r, step);
}

FSPFloat DecimalToPFloat(const char *text) {
  const char *s = text;
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  FSPFloat v = {0, 0};
  FSPFloat ten = FSPFloatNormalize(10, 30);
  QSInt32 intDigits = 0;
  const char *start = s;
  while (*s >= '0' && *s <= '9') {
    v = FSPFloatAdd(FSPFloatMul(v, ten), FSPFloatNormalize(*s - '0', 30));
    ++s;
    ++intDigits;
  }
  if (*s == '#') {
    QSInt32 base = 0;
    // The base is read again from the text, since the digits so far exist only as a pseudo-float.
    // Stopping above 36 keeps the integer from overflowing.
    for (const char *d = start; d < s && base <= 36; ++d) base = base * 10 + (*d - '0');
    if (base < 2 || base > 36) return {0x40000000, 30000};
    FSPFloat b = FSPFloatNormalize(base, 30), r = {0, 0};
    for (++s; *s; ++s) {
      int d = *s >= '0' && *s <= '9'   ? *s - '0'
              : *s >= 'a' && *s <= 'z' ? *s - 'a' + 10
              : *s >= 'A' && *s <= 'Z' ? *s - 'A' + 10
                                       : 99;
      if (d >= base) return {0x40000000, 30000};
      r = FSPFloatAdd(FSPFloatMul(r, b), FSPFloatNormalize(d, 30));
    }
    if (neg) r.m = -r.m;
    return r;
  }
  if (*s == '.') {
    ++s;
    FSPFloat frac = {0, 0};
    QSInt32 n = 0;
    while (*s >= '0' && *s <= '9') {
      // At most 18 fraction digits count; the others are read and dropped. For "3.25" the fraction
      // is collected as 25 and scaled by 10^-2 before it is added.
      if (n < 18) {
        frac = FSPFloatAdd(FSPFloatMul(frac, ten), FSPFloatNormalize(*s - '0', 30));
        ++n;
      }
      ++s;
    }
    if (n) v = FSPFloatAdd(v, FSPFloatMul(frac, PowerOfTen(-n)));
  }
  if (*s == 'e' || *s == 'E') {
    ++s;
    bool eneg = false;
    if (*s == '+' || *s == '-') eneg = *s++ == '-';
    QSInt32 e = 0;
    while (*s >= '0' && *s <= '9') {
      if (e < 10000) e = e * 10 + (*s - '0');
      ++s;
    }
    // Zero is left alone, so "0e999" stays zero whatever the exponent.
    if (v.m) v = FSPFloatMul(v, PowerOfTen(eneg ? -e : e));
  }
  // Unlike FSParseInteger, leftover text is not ignored: it yields a huge value with exponent
  // 30000, the same as a bad base or digit.
  if (*s != '\0') return {0x40000000, 30000};
  if (neg) v.m = -v.m;
  return v;
}

}  // namespace

QSFixed FSDecimalToFixed(const char *text) { return FSPFloatToFixed(DecimalToPFloat(text ? text : "")); }
FSFrac FSDecimalToFrac(const char *text) { return FSPFloatToFrac(DecimalToPFloat(text ? text : "")); }

// ---- Kind of the program ----

QSInt32 FSDetectFontKind(FSParser *p, QSInt32 defaultKind) {
  for (;;) {
    QSInt32 c = FSInputNextByte(p);
    while (IsSpace(c)) c = FSInputNextByte(p);
    if (c != '%') {
      // The first character that starts no comment belongs to the program, so it goes back for the
      // parser proper.
      if (c >= 0) FSInputPushBack(p);
      return defaultKind;
    }
    c = FSInputNextByte(p);
    if (c != '!') {
      // If the comment was empty, its line end has just been read, and skipping again would lose
      // the next line, perhaps the header.
      if (c != '\n' && c != '\r') SkipLine(p);
      continue;
    }
    do c = FSInputNextByte(p);
    while (c == ' ' || c == '\t');
    if (c == '\n' || c == '\r' || c < 0) continue;
    p->tokenLen = 0;
    FSTokenPut(p, c);
    CollectWord(p);
    // A structured header: "PS-", a word, "-" and a version number.
    const char *w = FSTokenText(p);
    if (FSStrNCompare(w, "PS-", 3) != 0) return defaultKind;
    const char *dash = FSStrChr(w + 3, '-');
    if (!dash || !IsDigit((unsigned char)dash[1])) return defaultKind;
    // ScanPlain is used so that no word here can call the client or start eexec.
    QSInt32 k = ScanPlain(p);
    if (k != FSTokExec) return defaultKind;
    w = FSTokenText(p);
    // Only the beginning is compared, so further text may follow in the same word.
    if (FSStrNCompare(w, "Resource-CMap", 13) == 0) return FSKindCMap;
    if (FSStrNCompare(w, "Resource-CIDFont", 16) == 0) return FSKindCIDFont;
    if (FSStrNCompare(w, "Resource-Font", 13) == 0) return FSKindRearranged;
    return defaultKind;
  }
}
