// Charstrings assembled from text, and a font of such charstrings with a
// builder instance, for the builder and raster tests.
#ifndef FS_CHARSTRING_UTIL_H
#define FS_CHARSTRING_UTIL_H
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builder/fs_builder_priv.h"
#include "fs_builder_util.h"

namespace cstest {

// Assembles charstring text: numbers, operator names, and #n for a raw byte.
inline std::string Asm(const std::string &text) {
  // Escaped operators list two bytes, 12 and then their own code, so div goes out as 12 12. A word
  // missing from this table is read as a number.
  static const std::map<std::string, std::vector<int>> ops = {
      {"hstem", {1}},      {"vstem", {3}},      {"vmoveto", {4}},
      {"rlineto", {5}},    {"hlineto", {6}},    {"vlineto", {7}},
      {"rrcurveto", {8}},  {"closepath", {9}},  {"callsubr", {10}},
      {"return", {11}},    {"hsbw", {13}},      {"endchar", {14}},
      {"hstemhm", {18}},   {"hintmask", {19}},  {"rmoveto", {21}},
      {"hmoveto", {22}},   {"callgsubr", {29}}, {"seac", {12, 6}},
      {"sbw", {12, 7}},    {"div", {12, 12}},   {"callothersubr", {12, 16}},
      {"pop", {12, 17}},   {"put", {12, 20}},   {"get", {12, 21}},
      {"vhcurveto", {30}}, {"hvcurveto", {31}}, {"setcurrentpoint", {12, 33}},
      {"flex", {12, 35}},  {"index", {12, 29}}, {"roll", {12, 30}},
      {"dup", {12, 27}},   {"exch", {12, 28}},  {"sqrt", {12, 26}}};
  std::string out;
  std::istringstream in(text);
  for (std::string t; in >> t;) {
    if (t[0] == '#') {
      // The byte goes out as it is, without number encoding, which is what the mask bytes after
      // hintmask need.
      out += (char)std::stoi(t.substr(1));
    } else if (auto it = ops.find(t); it != ops.end()) {
      for (int b : it->second) out += (char)b;
    } else {
      // A misspelt operator name ends up here, and std::stol throws instead of letting wrong bytes
      // through.
      long v = std::stol(t);
      if (v >= -107 && v <= 107) {
        // One byte, 32 to 246: 0 becomes 139 and -107 becomes 32.
        out += (char)(v + 139);
      } else if (v >= 108 && v <= 1131) {
        // Two bytes, the first 247 to 250: 500 leaves 392, written as 248 136.
        v -= 108;
        out += (char)(247 + v / 256), out += (char)(v % 256);
      } else if (v <= -108 && v >= -1131) {
        // The mirror image with first bytes 251 to 254: -300 leaves 192, written as 251 192.
        v = -v - 108;
        out += (char)(251 + v / 256), out += (char)(v % 256);
      } else {
        // Anything larger takes the marker 255 and four bytes, high byte first: 2000 becomes 255 0
        // 0 7 208.
        out += (char)255;
        for (int s = 24; s >= 0; s -= 8) out += (char)((unsigned long)v >> s);
      }
    }
  }
  return out;
}

// Turns a 16.16 point into decimal text, so 0x18000 prints as 1.5.
inline std::string Fmt(const QSFixed *p) {
  std::ostringstream s;
  s << p[0] / 65536.0 << "," << p[1] / 65536.0;
  return s.str();
}

// Records what the builder replays, one item per call.
struct Trace {
  std::vector<std::string> items;
  static void Begin(void *d) { static_cast<Trace *>(d)->items.push_back("B"); }
  static void Move(const QSFixed *p, void *d) { static_cast<Trace *>(d)->items.push_back("M" + Fmt(p)); }
  static void Line(const QSFixed *p, void *d) { static_cast<Trace *>(d)->items.push_back("L" + Fmt(p)); }
  // The start point is left out of the item; only the two control points and the end point are
  // recorded.
  static void Curve(const QSFixed *, const QSFixed *a, const QSFixed *b, const QSFixed *c, void *d) {
    static_cast<Trace *>(d)->items.push_back("C" + Fmt(a) + " " + Fmt(b) + " " + Fmt(c));
  }
  static void Close(void *d) { static_cast<Trace *>(d)->items.push_back("Z"); }
  static void End(void *d) { static_cast<Trace *>(d)->items.push_back("E"); }
  // The procedures carry this object as their client data, so the Trace must stay in place until
  // the replay is over.
  FSBuildPathProcs Procs() { return FSBuildPathProcs{Begin, Move, Line, Curve, Close, End, this}; }
  std::string Text() const {
    std::string s;
    for (const std::string &i : items) s += (s.empty() ? "" : " ") + i;
    return s;
  }
};

// A font of small charstrings: subroutines, components by code.
class Font {
 public:
  explicit Font(int type = 1) {
    holder_.resize(FSType1PrivateSize(1));
    hints = reinterpret_cast<FSType1Private *>(holder_.data());
    FSType1PrivateInit(hints);
    hints->h.charstringType = (QSInt16)type;
    hints->h.fontMatrix[0] = hints->h.fontMatrix[3] = 1073742;
    procs.GrowBuffer = TestGrow;
    procs.Alloc = TestAlloc;
    procs.Free = TestFree;
    procs.FetchCharstring = Fetch;
  }
  ~Font() {
    if (inst) {
      // A failed or half-done build may leave another state behind, so it is set to ready before
      // the instance is disposed of.
      inst->state = FSBuildReady;
      FSBuilderDisposeInstance(inst, &procs, this);
    }
    // TestGrow got this memory from std::realloc, hence std::free; a buffer that never grew is
    // null, which std::free accepts.
    for (FSBuffer &b : buffers) std::free(b.data);
  }
  // Packs the subroutines end to end and writes a four-byte offset, high byte first, for each. For
  // "ab" and "c" the data is "xabc" and the offsets are 1 and 3.
  void SetSubrs(std::vector<std::string> subrs) {
    subrs_ = std::move(subrs);
    data_ = "x";  // offset 0 is never used
    offsets_.clear();
    for (const std::string &s : subrs_) {
      uint32_t off = (uint32_t)data_.size();
      for (int k = 24; k >= 0; k -= 8) offsets_ += (char)(off >> k);
      data_ += s;
    }
    hints->h.subrCount = (QSInt16)subrs_.size();
  }
  // Must run before Outline or Draw, which use inst. A repeated call replaces the earlier
  // instance.
  QSInt32 Make(const QSFixed *matrix = nullptr, QSInt32 supersample = 1) {
    static const QSFixed identity[6] = {0x10000, 0, 0, 0x10000, 0, 0};
    FSTransformInfo info{0, 0, supersample, 0};
    if (inst) FSBuilderDisposeInstance(inst, &procs, this);
    // Cleared so that the destructor cannot dispose of the old instance again if creation fails
    // without setting it.
    inst = nullptr;
    return FSBuilderNewInstance(hints, matrix ? matrix : identity, nullptr, &info, &procs, &inst, this);
  }
  // The result points into this font's own strings, so it holds only until the next Source or
  // SetSubrs call.
  FSCharstringSource Source(const std::string &cs) {
    FSCharstringSource s{};
    glyph_ = cs;
    s.direct = reinterpret_cast<const unsigned char *>(glyph_.data());
    s.directLength = (QSInt32)glyph_.size();
    s.localBase = reinterpret_cast<const unsigned char *>(data_.data());
    s.localOffsets = reinterpret_cast<const unsigned char *>(offsets_.data());
    // Matches the four bytes per offset that SetSubrs writes.
    s.localOffsetSize = 4;
    s.localCount = (QSInt32)subrs_.size();
    s.localSize = (QSInt32)data_.size();
    return s;
  }
  // Builds an outline and collects the result; the replay goes to trace.
  QSInt32 Outline(const std::string &cs, Trace *trace, FSGlyphMetrics *m = nullptr) {
    FSCharstringSource src = Source(cs);
    FSGlyphRequest req{buffers, m ? m : &metrics, bbox, {0, 0}};
    FSBuildPathProcs pp = trace->Procs();
    QSInt32 r = FSBuilderOutline(inst, &procs, &src, &req, &pp, 0, this);
    // Any code but pending is already final and goes straight back; only a pending build is asked
    // for its result.
    if (r != FSBuildPending) return r;
    return FSBuilderResult(inst);
  }
  std::string Draw(const std::string &cs, QSInt32 *result = nullptr) {
    Trace t;
    QSInt32 r = Outline(cs, &t);
    if (result) *result = r;
    // A failure returns its code as text, so a comparison with an expected path shows it at once.
    return r == 0 ? t.Text() : "error " + std::to_string(r);
  }

  FSType1Private *hints;
  FSBuilderClientProcs procs{};
  FSBuilderInstance *inst = nullptr;
  FSBuffer buffers[5] = {};
  FSGlyphMetrics metrics{};
  QSFixed bbox[4] = {};
  // Keyed by the index the builder requests. Fetch hands out pointers into these strings, so leave
  // them alone during a build.
  std::map<int, std::string> components;

 private:
  static const unsigned char *Fetch(QSInt32 kind, FSCharstringSource *src, QSInt32 *len, void *cd) {
    auto *f = static_cast<Font *>(cd);
    auto it = f->components.find(src->requestedIndex);
    // Other kinds of request and unknown components get null, with the length left unset.
    if (kind != FSKindComponent || it == f->components.end()) return nullptr;
    *len = (QSInt32)it->second.size();
    return reinterpret_cast<const unsigned char *>(it->second.data());
  }
  // Owns the bytes behind hints; resizing it would leave that pointer dangling.
  std::vector<unsigned char> holder_;
  std::string glyph_, data_, offsets_;
  std::vector<std::string> subrs_;
};

}  // namespace cstest
#endif
