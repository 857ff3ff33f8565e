// The character source of the parser: blocks from the client, the eexec
// section decrypted (and converted from hexadecimal) in place as each block
// arrives, with the key before every byte kept so that a position can be
// reported as it stands in the file.
#include "fs_scan_priv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr QSUns16 kEexecKey = 55665;

// The key for the next byte depends on the cipher byte, so Decrypt passes the byte as read and
// FSEexecEnd the byte it has just restored. The constants are unsigned because (255 + 65535) *
// 52845 is about 3.48 billion, too large for a signed 32-bit int; the cast then keeps the low 16
// bits.
QSUns16 NextKey(QSUns16 key, unsigned char cipher) { return (QSUns16)((cipher + key) * 52845u + 22719u); }

int HexValue(QSInt32 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsHexSpace(QSInt32 c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '\f'; }

QSUns16 *Keys(FSParser *p) { return static_cast<QSUns16 *>(p->work->data); }

// Positions are stored in ascending order, since the write index only moves forward; the binary
// search in FSInputPosition depends on that.
void RecordRemoved(FSParser *p, QSInt32 position) {
  QSInt32 need = (p->removedCount + 1) * (QSInt32)sizeof(QSInt32);
  if (need > p->removed.size && !FSGrowBuffer(&p->removed, 1024, 0, nullptr)) FSRaise(FSParseNoMemory);
  static_cast<QSInt32 *>(p->removed.data)[p->removedCount++] = position;
}

// Converts the block from index `from` to its end, in place.
void ConvertHex(FSParser *p, QSInt32 from) {
  unsigned char *b = p->block;
  // The write index stays at or behind the digit just read, even with a nibble carried over, so no
  // unread text is overwritten.
  QSInt32 w = from;
  for (QSInt32 r = from; r < p->blockLen; ++r) {
    QSInt32 c = b[r];
    int v = HexValue(c);
    if (v >= 0) {
      if (p->pendingNibble < 0) {
        p->pendingNibble = v;
      } else {
        b[w++] = (unsigned char)(p->pendingNibble << 4 | v);
        p->pendingNibble = -1;
      }
    } else if (IsHexSpace(c)) {
      // Counted only for the bytes that begin after it.
      RecordRemoved(p, w - p->hexBasePos + (p->pendingNibble >= 0 ? 1 : 0));
    } else {
      // The end of the hexadecimal section: keep the rest as it stands.
      QSInt32 tail = p->pendingNibble >= 0 ? r - 1 : r;
      if (tail < w) tail = w;  // a nibble carried from the previous block
      QSInt32 n = p->blockLen - tail;
      std::memmove(b + w, b + tail, (size_t)n);
      // p->end closes the decoded bytes and pendingEnd the plain text moved up behind them;
      // NextBlock switches to that text once the decoded part is used up.
      p->end = w;
      p->pendingEnd = w + n;
      p->pendingNibble = -1;
      return;
    }
  }
  p->end = w;
}

void Decrypt(FSParser *p, QSInt32 from) {
  if ((int64_t)p->blockLen * 2 > p->work->size &&
      !FSGrowBuffer(p->work, (QSInt32)(p->blockLen * 2 - p->work->size), 0, nullptr))
    FSRaise(FSParseNoMemory);
  QSUns16 *keys = Keys(p);
  QSUns16 key = p->key;
  // Stops at p->end, because text kept behind a hexadecimal section must stay as it is.
  for (QSInt32 i = from; i < p->end; ++i) {
    unsigned char c = p->block[i];
    keys[i] = key;
    p->block[i] = (unsigned char)(c ^ (key >> 8));
    key = NextKey(key, c);
  }
  p->key = key;
}

void NextBlock(FSParser *p) {
  if (p->pendingEnd >= 0) {
    p->cur = p->end;
    p->end = p->pendingEnd;
    p->pendingEnd = -1;
    p->eexec = p->hex = false;
    return;
  }
  if (p->atEnd) return;
  unsigned char *data = nullptr;
  QSInt32 count = 0;
  auto read = FSSlot<FSProcReadBlock>(p, FSSlotReadBlock);
  if (!read || !read(p->procs->client, &data, &count) || count < 0 || (count > 0 && !data)) FSRaise(FSParseReadFailed);
  if (count == 0) {
    p->atEnd = true;
    p->cur = p->end = p->blockLen = 0;
    return;
  }
  if (count > 0x40000000) FSRaise(FSParseReadFailed);
  p->block = data;
  p->blockLen = count;
  p->cur = 0;
  p->end = count;
  // Counts from 0 and skips the empty final block, so it matches the index into the loader's
  // blockStarts.
  ++p->blockNumber;
  p->removedCount = 0;
  p->hexBasePos = 0;
  // With a nibble carried over, byte 0 began one character before this block, hence -1; byte 1
  // then lies at -1 + 2 = 1.
  p->hexBaseRaw = p->pendingNibble >= 0 ? -1 : 0;
  if (p->eexec) {
    if (p->hex) ConvertHex(p, 0);
    Decrypt(p, 0);
  }
}

}  // namespace

void FSInputReset(FSParser *p) {
  if (p->token->size < 1536 && !FSGrowBuffer(p->token, 1536 - p->token->size, 0, nullptr)) FSRaise(FSParseNoMemory);
  p->block = nullptr;
  p->blockLen = p->cur = p->end = 0;
  p->pendingEnd = -1;
  p->blockNumber = -1;
  p->hexBaseRaw = p->hexBasePos = 0;
  p->atEnd = p->eexec = p->hex = false;
  p->pendingNibble = -1;
  p->key = kEexecKey;
  p->removedCount = 0;
  p->suppressCurrentFile = p->qfmComment = false;
}

void FSInputFree(FSParser *p) {
  FSFree(p->removed.data);
  p->removed = FSBuffer{nullptr, 0};
}

QSInt32 FSInputNextByte(FSParser *p) {
  // A loop, since a hexadecimal block of nothing but white space leaves no bytes after conversion.
  while (p->cur >= p->end) {
    if (p->atEnd) return -1;
    NextBlock(p);
  }
  return p->block[p->cur++];
}

// Takes back one byte after a successful read, which leaves cur at 1 or more. The block already
// holds plain text, so the key is not touched.
void FSInputPushBack(FSParser *p) {
  if (p->cur > 0) --p->cur;
}

// The first four encrypted bytes yield no text; only their effect on the key is kept. Four
// characters that are all digits or white space select hexadecimal. End of input is neither, so it
// reaches the binary branch and raises a syntax error.
void FSEexecBegin(FSParser *p) {
  QSInt32 c[4];
  for (auto &ch : c) ch = FSInputNextByte(p);
  bool hex = true;
  for (QSInt32 ch : c)
    if (HexValue(ch) < 0 && !IsHexSpace(ch)) hex = false;
  p->key = kEexecKey;
  if (hex) {
    // Collect four digits, dropping white space among them.
    QSInt32 digits[4], n = 0;
    for (QSInt32 ch : c)
      if (HexValue(ch) >= 0) digits[n++] = ch;
    while (n < 4) {
      QSInt32 ch = FSInputNextByte(p);
      if (ch < 0) FSRaise(FSParseSyntax);
      if (HexValue(ch) >= 0)
        digits[n++] = ch;
      else if (!IsHexSpace(ch))
        FSRaise(FSParseSyntax);
    }
    unsigned char b0 = (unsigned char)(HexValue(digits[0]) << 4 | HexValue(digits[1]));
    unsigned char b1 = (unsigned char)(HexValue(digits[2]) << 4 | HexValue(digits[3]));
    p->key = NextKey(NextKey(p->key, b0), b1);
    p->hex = true;
    p->pendingNibble = -1;
    p->removedCount = 0;
    p->hexBasePos = p->hexBaseRaw = p->cur;
    ConvertHex(p, p->cur);
  } else {
    for (QSInt32 ch : c) {
      if (ch < 0) FSRaise(FSParseSyntax);
      p->key = NextKey(p->key, (unsigned char)ch);
    }
    p->hex = false;
  }
  // Decrypts the rest of the current block; NextBlock does the later ones. eexec is set only now,
  // so that a block fetched while the first bytes were read was not decrypted too early.
  Decrypt(p, p->cur);
  p->eexec = true;
  p->procs->eexecHex = hex;
  // Four digits gave only two of the four leading bytes; the other two are dropped here.
  if (hex) {
    FSInputNextByte(p);
    FSInputNextByte(p);
  }
}

void FSEexecEnd(FSParser *p) {
  if (p->eexec && p->cur < p->end) {
    // The block was decrypted ahead of the reader, so the unread part is encrypted back, starting
    // from the key saved for cur.
    QSUns16 key = Keys(p)[p->cur];
    for (QSInt32 i = p->cur; i < p->end; ++i) {
      unsigned char c = (unsigned char)(p->block[i] ^ (key >> 8));
      p->block[i] = c;
      key = NextKey(key, c);
    }
  }
  p->eexec = false;
  p->hex = false;
}

void FSInputPosition(FSParser *p, QSInt32 *block, QSInt32 *offset, QSUns16 *key) {
  while (p->cur >= p->end && !p->atEnd) NextBlock(p);
  *block = p->blockNumber;
  *key = (p->eexec && p->cur < p->end) ? Keys(p)[p->cur] : 0;
  if (!p->eexec || !p->hex) {
    *offset = p->cur;
    return;
  }
  QSInt32 c = p->cur - p->hexBasePos;
  const QSInt32 *removed = static_cast<const QSInt32 *>(p->removed.data);
  // Counts the white space before byte c. For "AB", a newline and "CD", the newline is recorded at
  // 1, so byte 1 lies at 0 + 2 * 1 + 1 = 3, where C stands.
  QSInt32 before = removed ? (QSInt32)(std::upper_bound(removed, removed + p->removedCount, c) - removed) : 0;
  *offset = p->hexBaseRaw + 2 * c + before;
}

void FSReadStringLiteral(FSParser *p) {
  p->tokenLen = 0;
  int depth = 0;
  for (;;) {
    QSInt32 c = FSInputNextByte(p);
    if (c < 0) FSRaise(FSParseSyntax);
    if (c == ')') {
      // The caller has already consumed the opening parenthesis, so a closing one at depth 0 ends
      // the string.
      if (depth == 0) break;
      --depth;
    } else if (c == '(') {
      ++depth;
    } else if (c == '\\') {
      c = FSInputNextByte(p);
      if (c < 0) FSRaise(FSParseSyntax);
      switch (c) {
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'b': c = 8; break;
        case 'f': c = 12; break;
        case '\r':
        case '\n': {
          QSInt32 next = FSInputNextByte(p);
          // A backslash before a line end drops both. CR LF or LF CR counts as one line end; after
          // LF LF the second LF is put back and stays in the string.
          if (next >= 0 && !((next == '\n' || next == '\r') && next != c)) FSInputPushBack(p);
          continue;
        }
        default:
          if (c >= '0' && c <= '7') {
            QSUns32 v = 0;
            // Any number of octal digits; the value is kept modulo 256.
            while (c >= '0' && c <= '7') {
              // \101 runs through 1, 8 and 65; \400 gives 0.
              v = (v * 8 + (QSUns32)(c - '0')) & 0xFF;
              c = FSInputNextByte(p);
            }
            if (c >= 0) FSInputPushBack(p);
            c = (QSInt32)v;
          }
      }
    }
    FSTokenPut(p, c);
  }
  FSTokenFinish(p);
}
