// A loaded Type 1 font's charstrings fetched for the glyph builder, for tests.
#ifndef FS_T1_CLIENT_H
#define FS_T1_CLIENT_H
#include <memory>
#include <string>

#include "fs_builder_util.h"
#include "fs_parse_util.h"
#include "t1_tool_util.h"

// Components of accented characters are found through the standard
// encoding map, or by the standard codes' names when the font has none.
struct T1Client {
  LoadedFont *font = nullptr;
  QSInt16 std[256];
  T1Client() = default;
  explicit T1Client(LoadedFont *f) : font(f) {
    if (FSStandardEncodingMap(font->font, std) == 1) return;
    for (QSInt16 &s : std) s = -1;
    QSInt32 n = 0;
    const FSStdEncodingEntry *e = FSStandardEncoding(&n);
    for (QSInt32 i = 0; i < n; ++i) std[e[i].code] = (QSInt16)FSGlyphNameFind(&font->font->names, e[i].name, -1);
  }
};

inline const unsigned char *T1Fetch(QSInt32 kind, FSCharstringSource *src, QSInt32 *len, void *cd) {
  auto *c = static_cast<T1Client *>(cd);
  QSInt32 glyph = src->requestedIndex;
  if (kind == FSKindComponent)
    glyph = (glyph >= 0 && glyph < 256) ? c->std[glyph] : -1;
  else if (kind != FSKindCharstring)
    return nullptr;
  const unsigned char *bytes = nullptr;
  if (glyph < 0 || FSFetchType1CharString(c->font->font, glyph, FSMemoryReadAt, &c->font->reader, &bytes, len) < 0)
    return nullptr;
  return bytes;
}

// A builder instance of a loaded font at a size in pixels per em, with the
// test memory procedures and five work buffers that start empty.
struct T1Sized {
  FSBuilderClientProcs procs{};
  FSBuilderInstance *inst = nullptr;
  FSBuffer buffers[5] = {};
  T1Client *client;
  QSInt32 result;
  T1Sized(const LoadedFont &font, T1Client *c, int size) : client(c) {
    procs.GrowBuffer = TestGrow;
    procs.Alloc = TestAlloc;
    procs.Free = TestFree;
    procs.FetchCharstring = T1Fetch;
    const QSFixed matrix[6] = {size * 0x10000 / 1000, 0, 0, size * 0x10000 / 1000, 0, 0};
    FSTransformInfo info{0x10000, 0x10000, 1, 1};
    result = FSBuilderNewInstance(font.font->privateData, matrix, nullptr, &info, &procs, &inst, client);
  }
  ~T1Sized() {
    for (FSBuffer &b : buffers) std::free(b.data);
    if (inst) FSBuilderDisposeInstance(inst, &procs, client);
  }
  T1Sized(const T1Sized &) = delete;
  T1Sized &operator=(const T1Sized &) = delete;
};

// The font's local subroutines as the source the builder reads them from.
inline FSCharstringSource T1LocalSource(const LoadedFont &font) {
  FSCharstringSource src{};
  src.localBase = font.font->subrData;
  src.localOffsets = font.font->subrOffsets;
  src.localOffsetSize = 4;
  src.localCount = font.font->subrDeclared;
  src.localSize = font.font->subrUsed;
  return src;
}

// A font of fonts-urw-base35 loaded with its builder client and local
// subroutines; null, with the reason added as a test failure, when the font
// is missing or does not load.
struct URWFont {
  LoadedFont font;
  T1Client client;
  FSCharstringSource src{};
  explicit URWFont(std::string bytes) : font(std::move(bytes)) {}
};

inline std::unique_ptr<URWFont> LoadURW(const char *name) {
  const std::string path = std::string(kURWDir) + name;
  if (!HaveFile(path)) {
    ADD_FAILURE() << path << " (fonts-urw-base35) is required";
    return nullptr;
  }
  auto f = std::make_unique<URWFont>(ReadFileBytes(path));
  if (f->font.result != 0) {
    ADD_FAILURE() << path << " does not load: " << f->font.result;
    return nullptr;
  }
  f->client = T1Client(&f->font);
  f->src = T1LocalSource(f->font);
  return f;
}
#endif
