// The output path of the Type 1 writer: buffering to the client's sink,
// eexec and charstring encryption, and numbers, strings and names as
// PostScript text.
#include "cff_priv.h"

#include <cmath>
#include <cstring>

namespace {
// The starting keys that the Type 1 format fixes for eexec and for charstrings.
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharKey = 4330;
// Plain bytes encrypted at a time. In hex, 500 bytes become 1000 digits and up to 16 line ends, so
// c->work needs 1032 bytes.
constexpr uint32_t kChunk = 500;
}  // namespace

void T1OutFlush(CFFConvContext* c) {
  // The sink receives the encrypting flag with the data, so the buffer must be flushed before that
  // flag changes.
  if (c->fill) c->procs.sink(c->out, c->fill, c->encrypting, c->clientData);
  c->fill = 0;
}

void T1OutPut(CFFConvContext* c, const uint8_t* bytes, uint32_t count) {
  // The test is strict: with bufSize 100 and fill 90, nine bytes are added but ten cause a flush
  // first.
  if (static_cast<uint32_t>(c->fill) + count < c->bufSize) {
    c->procs.copy(c->out + c->fill, bytes, count);
    c->fill = static_cast<uint16_t>(c->fill + count);
    return;
  }
  T1OutFlush(c);
  // Large data skips the buffer: 250 bytes with bufSize 100 go out as two blocks of 100, and 50
  // are kept. bufSize must not be zero, or count would not shrink.
  while (count > c->bufSize) {
    c->procs.sink(bytes, c->bufSize, c->encrypting, c->clientData);
    bytes += c->bufSize;
    count -= c->bufSize;
  }
  if (count) c->procs.copy(c->out, bytes, count);
  c->fill = static_cast<uint16_t>(count);
}

// The key is read and written back, so that successive calls continue one cipher stream; the same
// holds for the hex column.
void T1Encrypt(const uint8_t* in, uint8_t* out, uint32_t count, uint32_t* outLength, uint16_t* key, bool hex,
               uint16_t* column) {
  static const char kHex[] = "0123456789ABCDEF";
  uint16_t r = *key;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The high byte of the key masks the plain byte, and the cipher byte feeds the next key. With
    // key 55665 (0xD971) a zero byte becomes 0xD9.
    uint8_t cb = static_cast<uint8_t>(in[i] ^ (r >> 8));
    r = static_cast<uint16_t>((cb + r) * 52845u + 22719u);
    if (hex) {
      out[n++] = static_cast<uint8_t>(kHex[cb >> 4]);
      out[n++] = static_cast<uint8_t>(kHex[cb & 15]);
      *column = static_cast<uint16_t>(*column + 2);
      // The column moves in twos, so lines break at 64 digits.
      if (*column > 62) {
        out[n++] = '\r';
        out[n++] = '\n';
        *column = 0;
      }
    } else {
      out[n++] = cb;
    }
  }
  *key = r;
  *outLength = n;
}

// The text output of the writer passes through here, so callers need not know whether the eexec
// part is open.
void T1OutText(CFFConvContext* c, const void* data, uint32_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!c->encrypting) {
    T1OutPut(c, bytes, count);
    return;
  }
  while (count) {
    uint32_t n = count < kChunk ? count : kChunk;
    uint32_t len;
    T1Encrypt(bytes, c->work, n, &len, &c->eexecKey, c->hex != 0, &c->hexColumn);
    T1OutPut(c, c->work, len);
    bytes += n;
    count -= n;
  }
}

void T1OutStr(CFFConvContext* c, const char* text) { T1OutText(c, text, c->procs.textLength(text)); }

// Encrypts with the charstring key, and T1OutText adds the eexec layer on top. The length a caller
// announces must include the lenIV bytes and, with addReturn, one more.
void T1OutCharString(CFFConvContext* c, const uint8_t* bytes, uint32_t count, bool addReturn) {
  static const uint8_t kReturn = 11;
  // A negative lenIV means charstrings without their own encryption.
  if (c->lenIV < 0) {
    T1OutText(c, bytes, count);
    if (addReturn) T1OutText(c, &kReturn, 1);
    return;
  }
  // The key starts afresh for each charstring, since an interpreter decrypts them one by one.
  uint16_t key = kCharKey;
  uint16_t column = 0;
  uint8_t enc[kChunk];
  uint32_t len;
  if (c->lenIV > 0) {
    // The leading bytes pass through enc, so lenIV must not exceed kChunk.
    T1Encrypt(c->lenIVFill, enc, static_cast<uint32_t>(c->lenIV), &len, &key, false, &column);
    T1OutText(c, enc, len);
  }
  while (count) {
    uint32_t n = count < kChunk ? count : kChunk;
    T1Encrypt(bytes, enc, n, &len, &key, false, &column);
    T1OutText(c, enc, len);
    bytes += n;
    count -= n;
  }
  if (addReturn) {
    T1Encrypt(&kReturn, enc, 1, &len, &key, false, &column);
    T1OutText(c, enc, len);
  }
}

void T1FormatReal(const CFFConvContext* c, double v, char* text) {
  // Values come from font data: keep them finite and short enough for a
  // small text area.
  if (!std::isfinite(v)) v = 0;
  if (v > 1e12) v = 1e12;
  if (v < -1e12) v = -1e12;
  c->procs.format(text, "%.6f", v);
  size_t n = std::strlen(text);
  // "0.001000" becomes "0.001" and "50.000000" becomes "50". Without a point nothing is trimmed,
  // or "100" would turn into "1".
  if (std::memchr(text, '.', n) != nullptr) {
    while (n > 0 && text[n - 1] == '0') text[--n] = 0;
    if (n > 0 && text[n - 1] == '.') text[--n] = 0;
  }
  // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0".
  if (std::strcmp(text, "-0") == 0) std::strcpy(text, "0");
}

void T1OutReal(CFFConvContext* c, double v) {
  char text[64];
  T1FormatReal(c, v, text);
  T1OutStr(c, text);
}

// The value is 16.16 fixed point: 98304 is written as 1.5.
void T1OutFixed(CFFConvContext* c, int32_t v) { T1OutReal(c, v / 65536.0); }

void T1OutLong(CFFConvContext* c, const char* format, long v) {
  // The finished text must fit in 48 bytes. The CharStrings line has 38 characters besides its
  // number, which leaves room for nine digits.
  char text[48];
  c->procs.format(text, format, v);
  T1OutStr(c, text);
}

void T1OutNumber(CFFConvContext* c, const CFFOperand& o) {
  switch (o.kind) {
    case CFFOperandFixed: T1OutFixed(c, o.value); break;
    case CFFOperandInt: T1OutLong(c, "%ld", static_cast<long>(o.value)); break;
    default: T1OutStr(c, o.text); break;  // digits, '.', 'E' and '-' only
  }
}

// Text from the font inside a PostScript string: parentheses, backslashes
// and bytes outside printable ASCII are escaped, so the text cannot close
// the string or reach the interpreter.
void T1OutPSString(CFFConvContext* c, const uint8_t* bytes, uint32_t length) {
  char piece[8];
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    if (b == '(' || b == ')' || b == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(b);
      T1OutText(c, piece, 2);
    } else if (b < 32 || b > 126) {
      // Three octal digits are written even for small values, so a digit that follows in the text
      // is not taken into the escape. Byte 233 becomes \351.
      piece[0] = '\\';
      piece[1] = static_cast<char>('0' + (b >> 6));
      piece[2] = static_cast<char>('0' + ((b >> 3) & 7));
      piece[3] = static_cast<char>('0' + (b & 7));
      T1OutText(c, piece, 4);
    } else {
      T1OutText(c, &b, 1);
    }
  }
}

// A name from the font after "/": only regular PostScript name characters
// pass; any other byte becomes #xx, so names stay distinct and the
// program's syntax cannot be broken. An empty name is written as "_".
void T1OutPSName(CFFConvContext* c, const uint8_t* bytes, uint32_t length) {
  static const char kHex[] = "0123456789abcdef";
  if (length == 0) {
    T1OutText(c, "_", 1);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = bytes[i];
    // '#' is escaped as well: a space gives "#20", while a literal "#20" gives "#2320".
    bool regular = b > 32 && b < 127 && std::strchr("()<>[]{}/%#", b) == nullptr;
    if (regular) {
      T1OutText(c, &b, 1);
    } else {
      char piece[3] = {'#', kHex[b >> 4], kHex[b & 15]};
      T1OutText(c, piece, 3);
    }
  }
}

void T1BeginEexec(CFFConvContext* c) {
  T1OutStr(c, "currentfile eexec ");
  // The clear text has to leave the buffer before encryption is switched on.
  T1OutFlush(c);
  c->encrypting = 1;
  // The 18 characters of "currentfile eexec " already stand on this line, so the first break comes
  // after 46 hex digits.
  c->hexColumn = 18;
  c->eexecKey = kEexecKey;
  // An interpreter drops the first four decrypted bytes of an eexec section.
  T1OutText(c, c->eexecFill, 4);
}

void T1EndEexec(CFFConvContext* c) {
  // Still encrypted, because the interpreter reads it through the eexec filter. The flush must
  // come before the flag is cleared.
  T1OutStr(c, "mark currentfile closefile\n");
  T1OutFlush(c);
  c->encrypting = 0;
  T1OutStr(c, "\r\n");
  // The Type 1 trailer of zeros; "cleartomark" then removes what they left above the mark.
  for (int i = 0; i < 8; ++i) T1OutStr(c, "0000000000000000000000000000000000000000000000000000000000000000\r\n");
  T1OutStr(c, "cleartomark\r\n");
}
