// Built-in metrics of the standard fonts: the loader of the module's data
// blocks, the standard names, and widths by encoding.
#include "pde_stdfonts.h"

#include <cstring>

#include "pc_host.h"
#include "qs_mem.h"

namespace {

// The layer's codes (until the shared list of the layer's codes lands).
constexpr QSErrorCode kBadParm = QSErrBadParm;
constexpr QSErrorCode kNoData = QSErrNoResource;
constexpr QSErrorCode kBadBlock = PDErrBadStdFontMetrics;

// The 26 names: the 14 standard fonts, then the aliases that use one of
// their blocks.
struct StdName {
  const char *name;
  const char *block;
};
constexpr StdName kStdNames[] = {
    {"Courier", "Courier"},
    {"Courier-Oblique", "Courier-Oblique"},
    {"Courier-Bold", "Courier-Bold"},
    {"Courier-BoldOblique", "Courier-BoldOblique"},
    {"Helvetica", "Helvetica"},
    {"Helvetica-Oblique", "Helvetica-Oblique"},
    {"Helvetica-Bold", "Helvetica-Bold"},
    {"Helvetica-BoldOblique", "Helvetica-BoldOblique"},
    {"Times-Roman", "Times-Roman"},
    {"Times-Italic", "Times-Italic"},
    {"Times-Bold", "Times-Bold"},
    {"Times-BoldItalic", "Times-BoldItalic"},
    {"Symbol", "Symbol"},
    {"ZapfDingbats", "ZapfDingbats"},
    {"CourierNew", "Courier"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"Arial", "Helvetica"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
};
// FindStdName stops after this many rows when aliases are not wanted, so the 14 standard names
// must stay first in kStdNames.
constexpr int kBaseNames = 14;
constexpr int kAllNames = sizeof kStdNames / sizeof kStdNames[0];

// The entries start right after the header. The fields read from it are the flags at 64, four box
// values at 68, eleven more values at 76, then first, count and the named mark at 98, 100 and 102.
constexpr QSInt32 kHeaderSize = 104;
// Sizes the entries array of MetricBlock; Load rejects a larger count before ReadEntries fills it.
constexpr QSInt32 kMaxEntries = 1024;
constexpr QSInt32 kMaxGlyphName = 64;

const char *AtomText(QSAtom atom) {
  return QSTableCall(QSPlugInCore, QSCoreAtomGetStringSel, QSCoreAtomGetStringProc)(atom);
}

QSAtom AtomOf(const char *text) {
  return QSTableCall(QSPlugInCore, QSCoreAtomFromStringSel, QSCoreAtomFromStringProc)(text);
}

// The entry of the 26-row table for a name atom, or null.
const StdName *FindStdName(QSAtom name, int rows) {
  const char *text = AtomText(name);
  if (!text) return nullptr;
  for (int i = 0; i < rows; ++i)
    if (std::strcmp(text, kStdNames[i].name) == 0) return &kStdNames[i];
  return nullptr;
}

// Folds only the ASCII letters A to Z, so the result does not depend on the locale. Strings of
// different length differ at the shorter one's terminator.
bool SameNoCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
    if (x != y) return false;
    if (!x) return true;
  }
}

// A block from QSMemAlloc, freed when the holder goes.
struct HostBlock {
  void *p = nullptr;
  HostBlock() = default;
  explicit HostBlock(void *block) : p(block) {}
  ~HostBlock() {
    if (p) PC_SUPPORT(MemFree, QSMemFree)(p);
  }
  // A copy would free the same block a second time.
  HostBlock(const HostBlock &) = delete;
  HostBlock &operator=(const HostBlock &) = delete;
};

// Values are put together low byte first, so neither alignment nor the host's byte order matters.
// Bytes 2C 01 give 300; FF FF gives -1 here and 65535 in Uns16At.
QSInt16 Int16At(const unsigned char *p) { return (QSInt16)(QSUns16)(p[0] | (p[1] << 8)); }
QSUns16 Uns16At(const unsigned char *p) { return (QSUns16)(p[0] | (p[1] << 8)); }

// One metric entry: hash, width, and for named blocks the name bytes.
struct Entry {
  QSUns16 hash;
  QSInt16 width;
  // Points into the buffer of the MetricBlock, so it is valid only as long as that block, and its
  // length comes from nameLength.
  const char *name;
  QSInt32 nameLength;
};

// A metric block, loaded and read.
struct MetricBlock {
  HostBlock buffer;
  QSInt32 size = 0;
  const unsigned char *bytes = nullptr;
  QSUns32 flags = 0;
  QSInt32 first = 0;
  QSInt32 count = 0;
  bool named = false;
  Entry entries[kMaxEntries];

  // Loads the block of a standard name's row; raises as the loader's
  // callers say.
  void Load(const StdName &row) {
    buffer.p = PDELoadBuiltinData("RCDATA", row.block, &size);
    if (!buffer.p) QSPlugInRaise(kNoData);
    bytes = static_cast<const unsigned char *>(buffer.p);
    // The header must be complete before the fixed offsets below are read.
    if (size < kHeaderSize) QSPlugInRaise(kBadBlock);
    flags = (QSUns32)bytes[64] | ((QSUns32)bytes[65] << 8) | ((QSUns32)bytes[66] << 16) | ((QSUns32)bytes[67] << 24);
    first = Int16At(bytes + 98);
    count = Int16At(bytes + 100);
    named = Int16At(bytes + 102) != 0;
    // Four bytes is the least an entry can take: two entries need 104 + 8 = 112 bytes. For unnamed
    // blocks this covers every read in ReadEntries; named entries are longer and are checked there
    // one by one.
    if (count < 0 || count > kMaxEntries || size < kHeaderSize + 4 * count) QSPlugInRaise(kBadBlock);
  }

  // Needs a finished Load, which sets bytes, size, count and named.
  void ReadEntries() {
    QSInt32 at = kHeaderSize;
    for (QSInt32 i = 0; i < count; ++i) {
      Entry &e = entries[i];
      e.hash = Uns16At(bytes + at);
      e.width = Int16At(bytes + at + 2);
      e.name = nullptr;
      e.nameLength = 0;
      if (!named) {
        at += 4;
        continue;
      }
      if (at + 6 > size) QSPlugInRaise(kBadBlock);
      e.nameLength = Uns16At(bytes + at + 4);
      e.name = reinterpret_cast<const char *>(bytes + at + 6);
      // Names are padded to an even length, so a 5-byte name makes an entry of 6 + 5 + 1 = 12
      // bytes.
      at += 6 + e.nameLength + (e.nameLength & 1);
      if (at > size) QSPlugInRaise(kBadBlock);
    }
  }
};

// Glyph lists of the predefined encodings, by base encoding name.
const char *GlyphListOf(const char *encoding) {
  if (std::strcmp(encoding, "MacRomanEncoding") == 0) return "glyphMacRomanString";
  if (std::strcmp(encoding, "MacExpertEncoding") == 0) return "glyphMacExpertString";
  if (std::strcmp(encoding, "WinAnsiEncoding") == 0) return "glyphEncodeString";
  // PDEStdFontGlyphNames turns this null into a bad-parameter raise.
  return nullptr;
}

// The slash counts as a separator, so "/space" is read as the name "space".
bool IsListSeparator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/'; }

// Gives the codes of a glyph list their names (atom texts).
void ApplyGlyphList(const char *listName, const char **names) {
  QSInt32 size = 0;
  HostBlock list(PDELoadBuiltinData("GLYPHDATA", listName, &size));
  if (!list.p) QSPlugInRaise(kNoData);
  const char *text = static_cast<const char *>(list.p);
  QSInt32 code = 0;
  bool afterCode = false;
  for (QSInt32 at = 0; at < size;) {
    if (IsListSeparator(text[at])) {
      ++at;
      continue;
    }
    QSInt32 end = at;
    while (end < size && !IsListSeparator(text[end])) ++end;
    if (text[at] >= '0' && text[at] <= '9') {
      QSInt32 value = 0;
      // Stopping once the value passes 255 keeps a long run of digits from overflowing; the value
      // never exceeds 2559.
      for (QSInt32 i = at; i < end && text[i] >= '0' && text[i] <= '9' && value <= 255; ++i)
        value = value * 10 + (text[i] - '0');
      // A code out of range ends the list, and the names given so far stay.
      if (value > 255) return;
      code = value;
      afterCode = true;
    } else {
      // A name right after a number takes that code, and later names count up: "65 A B" sets 65 to
      // A and 66 to B.
      if (!afterCode) ++code;
      afterCode = false;
      if (code > 255) return;
      char name[kMaxGlyphName + 1];
      QSInt32 n = end - at > kMaxGlyphName ? kMaxGlyphName : end - at;
      std::memcpy(name, text + at, (size_t)n);
      name[n] = 0;
      // The atom's text is stored, not a pointer into the list, because both the local array and
      // the list buffer are gone after this function.
      names[code] = AtomText(AtomOf(name));
    }
    at = end;
  }
}

// Differences: an integer sets the code of the name after it; a name
// without one takes the code after the last.
void ApplyDifferences(LymObj differences, const char **names) {
  QSInt32 length = PC_LYM(LymArrayGetLength)(differences);
  QSInt32 code = 0;
  bool afterCode = false;
  for (QSInt32 i = 0; i < length; ++i) {
    LymObj e = PC_LYM(LymArrayGetElem)(differences, i);
    LymObjType type = PC_LYM(LymObjGetType)(e);
    if (type == LymTypeInteger && !afterCode) {
      code = PC_LYM(LymIntegerGetValue)(e);
      if (code < 0 || code > 255) return;
      afterCode = true;
      continue;
    }
    // Reached also by a second integer in a row, which ends the array just as any other unexpected
    // type does. Differences already applied are kept.
    if (type != LymTypeName) return;
    if (!afterCode) ++code;
    afterCode = false;
    if (code > 255) return;
    names[code] = AtomText(PC_LYM(LymNameGetAtom)(e));
  }
}

}  // namespace

// Matches the type exactly but the name without regard to case. The caller owns the returned block
// and frees it with QSMemFree. One zero byte follows the data and is not counted in size. An
// unknown or empty block, a null argument or a failed allocation gives null with size 0.
extern "C" char *PDELoadBuiltinData(const char *type, const char *name, QSInt32 *size) {
  if (size) *size = 0;
  if (!type || !name) return nullptr;
  for (QSInt32 i = 0; i < kPDEBuiltinBlockCount; ++i) {
    const PDEBuiltinBlock &b = kPDEBuiltinBlocks[i];
    if (std::strcmp(b.type, type) != 0 || !SameNoCase(b.name, name)) continue;
    if (b.size == 0) return nullptr;
    auto *buffer = static_cast<char *>(PC_SUPPORT(MemAlloc, QSMemAlloc)(b.size + 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, b.data, b.size);
    buffer[b.size] = 0;
    if (size) *size = (QSInt32)b.size;
    return buffer;
  }
  return nullptr;
}

extern "C" QSBool QSCALL PDEFontIsStandard(QSAtom name, QSBool withAliases) {
  return FindStdName(name, withAliases ? kAllNames : kBaseNames) != nullptr;
}

extern "C" QSUns16 PDEGlyphNameHash(const char *name) {
  QSUns32 h = 0;
  // Each step is h * 3 + byte, kept to 16 bits: "AB" gives 65, then 65 * 3 + 66 = 261. The results
  // are compared with the hashes stored in the metric blocks, so the formula must agree with that
  // data.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) h = (h * 3 + *p) & 0xFFFF;
  return (QSUns16)h;
}

extern "C" QSBool PDEStdFontGetMetrics(QSAtom name, PDEStdFontMetrics *metrics) {
  const StdName *row = FindStdName(name, kAllNames);
  // An unknown name or null metrics returns 0, whereas a missing or malformed block raises out of
  // Load.
  if (!row || !metrics) return 0;
  MetricBlock block;
  block.Load(*row);
  metrics->flags = block.flags;
  for (int i = 0; i < 4; ++i) metrics->box[i] = Int16At(block.bytes + 68 + 2 * i);
  for (int i = 0; i < 11; ++i) metrics->more[i] = Int16At(block.bytes + 76 + 2 * i);
  return 1;
}

extern "C" const char **PDEStdFontGlyphNames(LymObj encoding) {
  // Both start as the null object, so a part the encoding does not supply is skipped by the type
  // checks below.
  LymObj base = PC_LYM(LymObjGetNull)();
  LymObj differences = base;
  switch (PC_LYM(LymObjGetType)(encoding)) {
    case LymTypeNull: break;
    case LymTypeName: base = encoding; break;
    case LymTypeDict:
      base = PC_LYM(LymDictGetValue)(encoding, AtomOf("BaseEncoding"));
      differences = PC_LYM(LymDictGetValue)(encoding, AtomOf("Differences"));
      break;
    default: QSPlugInRaise(kBadParm);
  }
  const char *list = nullptr;
  if (PC_LYM(LymObjGetType)(base) == LymTypeName) {
    list = GlyphListOf(AtomText(PC_LYM(LymNameGetAtom)(base)));
    // Only a base that is a name with no known list raises; a base of another type just leaves the
    // table without base names.
    if (!list) QSPlugInRaise(kBadParm);
  }
  HostBlock table(PC_SUPPORT(MemAlloc, QSMemAlloc)(256 * sizeof(const char *)));
  if (!table.p) QSPlugInRaise(QSErrNoMemory);
  auto **names = static_cast<const char **>(table.p);
  // Null marks a code without a name, which PDEStdFontGetWidths tests for.
  for (int i = 0; i < 256; ++i) names[i] = nullptr;
  if (list) ApplyGlyphList(list, names);
  // Applied after the base list, so that differences replace its names.
  if (PC_LYM(LymObjGetType)(differences) == LymTypeArray) ApplyDifferences(differences, names);
  // Hands the table to the caller; otherwise the holder would free it on return.
  table.p = nullptr;
  return names;
}

extern "C" void PDEStdFontGetWidths(QSAtom name, LymObj encoding, QSInt16 widths[256]) {
  const StdName *row = FindStdName(name, kAllNames);
  if (!row) QSPlugInRaise(kBadParm);
  MetricBlock block;
  block.Load(*row);
  block.ReadEntries();
  // Only the table is owned here, not the texts it points to. It is built before the cases below,
  // so an unacceptable encoding raises even for a block that needs no names.
  HostBlock table(static_cast<void *>(PDEStdFontGlyphNames(encoding)));
  auto **names = static_cast<const char **>(table.p);
  const Entry *entries = block.entries;
  const QSInt32 first = block.first, count = block.count;
  // The entry of a code in the built-in encoding, or null.
  auto ofCode = [&](int code) -> const Entry * {
    QSInt32 i = code - first;
    // Entries stand for consecutive codes from first on. With first 32 and count 95, code 65 is
    // entry 33 and code 127 has none.
    return code >= first && i < count ? &entries[i] : nullptr;
  };
  QSInt16 d = 0;
  // The fallback width d is that of code 32, or 0 if the block has no such entry. Named blocks set
  // it later, inside their loop.
  if (!block.named && !(block.flags & 1) && first <= 32 && ofCode(32)) d = ofCode(32)->width;
  // With the lowest flag bit set, every code gets the first entry's width, so at least one entry
  // must exist.
  if (block.flags & 1) {
    if (count < 1) QSPlugInRaise(kBadBlock);
    for (int code = 0; code < 256; ++code) widths[code] = entries[0].width;
    return;
  }
  if (block.named) {
    for (int code = 0; code < 256; ++code) {
      const Entry *found = nullptr;
      if (const char *n = names[code]) {
        // The hash rules out most entries cheaply; the name bytes then confirm the match.
        QSUns16 h = PDEGlyphNameHash(n);
        for (QSInt32 i = 0; i < count && !found; ++i)
          if (entries[i].hash == h && std::strncmp(entries[i].name, n, (size_t)entries[i].nameLength) == 0)
            found = &entries[i];
      } else {
        found = ofCode(code);
      }
      widths[code] = found ? found->width : d;
      // From here on, codes without a match get the width of code 32; those before it get 0.
      if (code == 32) d = widths[32];
    }
    return;
  }
  // With a null encoding each code goes straight to its built-in entry. Otherwise only codes
  // without a name do.
  const bool byName = PC_LYM(LymObjGetType)(encoding) != LymTypeNull;
  for (int code = 0; code < 256; ++code) {
    const char *n = byName ? names[code] : nullptr;
    if (!n) {
      const Entry *e = ofCode(code);
      widths[code] = e ? e->width : d;
      continue;
    }
    // Names are searched from entry 96 on first, then from the start.
    QSUns16 h = PDEGlyphNameHash(n);
    // These entries carry no name bytes, so the hash alone decides and the first equal one wins.
    // That makes the search order part of the result.
    const Entry *found = nullptr;
    for (QSInt32 i = 96; i < count && !found; ++i)
      if (entries[i].hash == h) found = &entries[i];
    for (QSInt32 i = 0; i < 96 && i < count && !found; ++i)
      if (entries[i].hash == h) found = &entries[i];
    widths[code] = found ? found->width : d;
  }
}
