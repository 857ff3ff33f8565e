// Drives the tokenizer and the loader over programs held in memory.
#ifndef FS_PARSE_UTIL_H
#define FS_PARSE_UTIL_H
#include <string>
#include <vector>

#include "parser/fs_load_priv.h"
#include "parser/fs_scan_priv.h"

// A block source over a string, in blocks of a chosen size.
struct StringSource {
  std::string data;
  size_t pos = 0;
  size_t blockSize = 4096;
  std::string block;
  static QSInt32 Read(void *client, unsigned char **out, QSInt32 *count) {
    auto *s = static_cast<StringSource *>(client);
    size_t n = std::min(s->blockSize, s->data.size() - s->pos);
    s->block = s->data.substr(s->pos, n);
    s->pos += n;
    *out = reinterpret_cast<unsigned char *>(s->block.data());
    *count = (QSInt32)n;
    return 1;
  }
  static QSInt32 Accept(void *) { return 1; }
};

// A parser over a string, reset and ready to scan.
class ScanFixture {
 public:
  explicit ScanFixture(std::string program, size_t blockSize = 4096) {
    source_.data = std::move(program);
    source_.blockSize = blockSize;
    procs_.client = &source_;
    procs_.slot[FSSlotReadBlock] = reinterpret_cast<void *>(&StringSource::Read);
    procs_.slot[FSSlotCurrentFile] = reinterpret_cast<void *>(&StringSource::Accept);
    p_.procs = &procs_;
    p_.token = &token_;
    p_.work = &work_;
    p_.fontKind = FSKindType1;
    FSInputReset(&p_);
  }
  ~ScanFixture() {
    FSInputFree(&p_);
    FSFree(token_.data);
    FSFree(work_.data);
  }
  FSParser *parser() { return &p_; }
  // Kind and text of every token up to the end; a raised code ends the list
  // with ("error", code).
  std::vector<std::pair<int, std::string>> Tokens() {
    std::vector<std::pair<int, std::string>> out;
    QSInt32 code = FSTry([&] {
      for (;;) {
        int k = FSScanToken(&p_);
        if (k == FSTokEnd) break;
        std::string text = FSTokenText(&p_);
        if (k == FSTokHexString) text = text.substr(0, text.find('>'));
        out.emplace_back(k, text);
        if (out.size() > 100000) break;
      }
    });
    if (code) out.emplace_back(-100, std::to_string(code));
    return out;
  }

 private:
  StringSource source_;
  FSParseProcs procs_{};
  FSBuffer token_{nullptr, 0}, work_{nullptr, 0};
  FSParser p_{};
};

struct LoadedFont {
  FSFontData *font = nullptr;
  FSMemoryReader reader{};
  std::string bytes;
  QSInt32 result = -1;
  LoadedFont(std::string data, QSInt32 blockSize = 4096) : bytes(std::move(data)) {
    FSLoadContext ctx{{nullptr, 0}, {nullptr, 0}};
    FSMemoryReaderInit(&reader, reinterpret_cast<const unsigned char *>(bytes.data()), (QSInt32)bytes.size());
    result = FSLoadType1Font(blockSize, FSMemoryBlockReader, &reader, &ctx, &font);
    FSFree(ctx.token.data);
    FSFree(ctx.work.data);
  }
  ~LoadedFont() {
    FSFontDataRelease(&font);
    FSMemoryReaderFree(&reader);
  }
  // The decrypted charstring of a glyph, read again from the file.
  std::string Fetch(const char *name) {
    QSInt32 g = FSGlyphNameFind(&font->names, name, -1);
    if (g < 0) return "(missing)";
    const unsigned char *bytes = nullptr;
    QSInt32 len = 0;
    if (FSFetchType1CharString(font, g, FSMemoryReadAt, &reader, &bytes, &len) < 0) return "(failed)";
    return std::string(reinterpret_cast<const char *>(bytes), (size_t)len);
  }
};

// The cipher of the font format the other way round from the loader: each
// plain byte masked with the key's high eight bits, the key advanced from
// the cipher byte. Key 55665 is eexec, 4330 charstrings; the system's own
// byte scramble uses other constants.
inline std::string Encipher(const std::string &plain, QSUns16 key, QSUns32 multiplier = 52845, QSUns32 addend = 22719) {
  std::string out;
  for (unsigned char c : plain) {
    unsigned char cipher = (unsigned char)(c ^ (key >> 8));
    out += (char)cipher;
    key = (QSUns16)((cipher + key) * multiplier + addend);
  }
  return out;
}

// Type 1 charstring bytes as text: numbers and operator names.
inline std::string DisassembleCharString(const std::string &cs) {
  static const char *ops[32] = {nullptr,   "hstem",     nullptr,     "vstem",    "vmoveto", "rlineto", "hlineto",
                                "vlineto", "rrcurveto", "closepath", "callsubr", "return",  nullptr,   "hsbw",
                                "endchar", nullptr,     nullptr,     nullptr,    nullptr,   nullptr,   nullptr,
                                "rmoveto", "hmoveto",   nullptr,     nullptr,    nullptr,   nullptr,   nullptr,
                                nullptr,   nullptr,     "vhcurveto", "hvcurveto"};
  std::string out;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(cs.data());
  size_t n = cs.size();
  for (size_t i = 0; i < n;) {
    int v = s[i++];
    long num;
    if (v >= 32 && v <= 246) {
      num = v - 139;
    } else if (v >= 247 && v <= 250 && i < n) {
      num = (v - 247) * 256 + s[i++] + 108;
    } else if (v >= 251 && v <= 254 && i < n) {
      num = -(v - 251) * 256 - s[i++] - 108;
    } else if (v == 255 && i + 4 <= n) {
      num = (long)(int32_t)((uint32_t)s[i] << 24 | (uint32_t)s[i + 1] << 16 | (uint32_t)s[i + 2] << 8 | s[i + 3]);
      i += 4;
    } else if (v == 12 && i < n) {
      int e = s[i++];
      const char *name = e == 0    ? "dotsection"
                         : e == 1  ? "vstem3"
                         : e == 2  ? "hstem3"
                         : e == 6  ? "seac"
                         : e == 7  ? "sbw"
                         : e == 12 ? "div"
                         : e == 16 ? "callothersubr"
                         : e == 17 ? "pop"
                         : e == 33 ? "setcurrentpoint"
                                   : "escape";
      out += std::string(name) + " ";
      continue;
    } else {
      out += std::string(v < 32 && ops[v] ? ops[v] : "op") + " ";
      continue;
    }
    out += std::to_string(num) + " ";
  }
  return out;
}
#endif
