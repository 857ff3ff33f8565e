// Shared content streams: the pages' content streams are cut into
// segments; a run of equal bytes (whole tokens, inline images whole) that
// starts two segments of at least the minimum size becomes one segment of
// its own that every page using it names; each page's Contents becomes the
// sequence of its segments, and every content stream the pages still use
// is re-encoded with the preferred filter unless that is its only filter.
// Pages linked by shared segments are rewritten together only when their
// new streams take fewer bytes than the streams they replace: each new
// stream costs an object of its own, and a cut loses what the compression
// of the whole would have gained.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "sd_hash.h"
#include "sd_host.h"
#include "sd_util.h"
#include "slimdoc.h"

namespace {

bool gPreferFlate = false;

constexpr QSInt32 kKeyBytes = 1024;
constexpr QSInt32 kKeyWords = kKeyBytes / 4;
constexpr QSUns32 kShortKey = 1;  // second key of a segment shorter than the key bytes
// What an object costs in a saved file besides its data, rounded up: a
// stream's header, dictionary, endstream and endobj, the object of its
// length, their cross-reference lines and its entries in the linearization
// hints; an array's own, and each of its references.
constexpr int64_t kStreamCost = 160;
constexpr int64_t kArrayCost = 64;
constexpr int64_t kReferenceCost = 12;

struct Segment {
  LymObj stream{};
  QSInt32 start = 0;           // -1 once its final stream is made
  QSInt32 length = -1;         // -1: to the end of the stream
  std::vector<QSInt32> pages;  // may name a page more than once
  QSUns32 second = 0;
  bool keep = false;  // data that could not be read: the stream stays as it is
  bool part = false;  // its stream was made for it from a part of another
};

// Distinct streams, told apart by object.
class StreamSet {
 public:
  // Whether stream was not yet in the set.
  bool Add(LymObj stream) {
    const QSInt32 length = SD_LYM(LymStreamGetLength)(stream);
    const auto [from, to] = byLength_.equal_range(length);
    for (auto it = from; it != to; ++it)
      if (SD_LYM(LymObjEqual)(it->second, stream)) return false;
    byLength_.emplace(length, stream);
    return true;
  }

 private:
  std::multimap<QSInt32, LymObj> byLength_;
};

struct Atoms {
  QSAtom contents, filter, decodeParms, dp, flate, lzw;
};

// Whether the stream's one filter is `filter`, without parameters.
bool OnlyFilter(LymObj stream, const Atoms &atoms, QSAtom filter) {
  const LymObj dict = SD_LYM(LymStreamGetDict)(stream);
  const LymObj parms = SD_LYM(LymDictGetValue)(dict, atoms.decodeParms);
  if (SD_LYM(LymObjGetType)(parms) != LymTypeNull) return false;
  LymObj f = SD_LYM(LymDictGetValue)(dict, atoms.filter);
  if (SD_LYM(LymObjGetType)(f) == LymTypeArray) {
    if (SD_LYM(LymArrayGetLength)(f) != 1) return false;
    f = SD_LYM(LymArrayGetElem)(f, 0);
  }
  return SD_LYM(LymObjGetType)(f) == LymTypeName && SD_LYM(LymNameGetAtom)(f) == filter;
}

// Whether the whole decoded data of stream can be read; an error other than
// running out of memory marks a stream that is left as it is.
bool Readable(LymObj stream) {
  const QSErrorCode err = QSPlugInTry([&] {
    SDData data(stream, 2);
    if (!data.get()) QSPlugInRaise(QSErrBadParm);
    char buffer[4096];
    while (data.Read(buffer, sizeof buffer) > 0) {
    }
  });
  if (err == QSErrNoMemory || err == QSErrArrayNoMemory) QSPlugInRaise(err);
  return err == 0;
}

// Reads the next side of a comparison through a stream that keeps a copy of
// every byte it hands on, so that each token's own bytes can be compared.
struct Recorder {
  SDData *data = nullptr;
  std::string bytes;  // from offset `base` of the segment on
  QSUns32 base = 0;
  QSUns32 handed = 0;  // bytes handed on so far

  static QSInt32 QSCALL Read(void *buffer, QSInt32 size, void *clientData) {
    auto *r = static_cast<Recorder *>(clientData);
    const QSInt32 n = r->data->Read(buffer, size);
    if (n > 0) {
      r->bytes.append(static_cast<const char *>(buffer), (size_t)n);
      r->handed += (QSUns32)n;
    }
    return n;
  }
  // Bytes [from, to) of the segment, when recorded.
  bool Span(QSUns32 from, QSUns32 to, const char **p) const {
    if (from < base || to - base > bytes.size()) return false;
    *p = bytes.data() + (from - base);
    return true;
  }
  void Drop(QSUns32 upTo) {
    if (upTo <= base) return;
    const size_t n = std::min<size_t>(upTo - base, bytes.size());
    bytes.erase(0, n);
    base += (QSUns32)n;
  }
};

QSBool QSCALL NoChunk(const void *, QSInt32, void *) { return 1; }

class ProcStream {
 public:
  explicit ProcStream(Recorder *r) : s_(SD_SUPPORT(ProcStreamOpen, QSProcStreamOpen)(Recorder::Read, r)) {}
  ~ProcStream() {
    if (s_) SD_SUPPORT(StreamClose, QSStreamClose)(s_);
  }
  ProcStream(const ProcStream &) = delete;
  ProcStream &operator=(const ProcStream &) = delete;
  QSStream get() const { return s_; }
  // How far the reader has come: what was handed on less what the stream
  // still holds in its buffer.
  QSUns32 Position(const Recorder &r) const { return r.handed - (QSUns32)(s_ && s_->avail > 0 ? s_->avail : 0); }

 private:
  QSStream s_;
};

struct Compared {
  QSUns32 m = 0;
  bool fEnded = false, sEnded = false;
};

class Pass {
 public:
  Pass(PDDoc doc, QSInt32 minShared, LymCancelProc cancel, void *cancelData)
      : doc_(doc), min_(std::max<QSInt32>(minShared, kKeyBytes)), cancel_(cancel), cancelData_(cancelData) {
    atoms_ = {SDAtom("Contents"), SDAtom("Filter"),      SDAtom("DecodeParms"),
              SDAtom("DP"),       SDAtom("FlateDecode"), SDAtom("LZWDecode")};
  }

  void Run(const SDMonitor &progress) {
    const QSInt32 count = SD_MODEL(PDDocGetNumPages)(doc_);
    progress.Duration(count);
    progress.Value(0);
    lists_.assign((size_t)std::max<QSInt32>(count, 0), {});
    own_.assign(lists_.size(), {});
    touched_.assign(lists_.size(), 0);
    original_.assign(lists_.size(), SD_LYM(LymObjGetNull)());
    SDHash<Segment *> hash(
        [this](Segment *&s) { return FirstKey(s); }, [](Segment *&s) { return s->second; },
        [](Segment *const &f, Segment *const &s) { return f->second != kShortKey && s->second != kShortKey; });
    hash_ = &hash;
    for (QSInt32 i = 0; i < count; ++i) {
      progress.Value(i);
      if (cancel_ && cancel_(cancelData_)) QSPlugInRaise(PDErrSaveCancelled);
      std::vector<LymObj> streams;
      {
        SDPage page(doc_, i);
        const LymObj contents = SD_LYM(LymDictGetValue)(page.Dict(), atoms_.contents);
        original_[(size_t)i] = contents;
        const LymObjType type = SD_LYM(LymObjGetType)(contents);
        if (type == LymTypeArray) {
          const QSInt32 n = SD_LYM(LymArrayGetLength)(contents);
          for (QSInt32 k = 0; k < n; ++k) streams.push_back(SD_LYM(LymArrayGetElem)(contents, k));
        } else if (type != LymTypeNull) {
          streams.push_back(contents);
        }
      }
      for (LymObj s : streams) {
        // An entry that is not a stream draws nothing and is left out.
        if (SD_LYM(LymObjGetType)(s) != LymTypeStream) continue;
        if (!gPreferFlate && OnlyFilter(s, atoms_, atoms_.flate)) gPreferFlate = true;
        Segment *seg = New(s, 0, -1, {i});
        lists_[(size_t)i].push_back(seg);
        if (!Readable(s)) {
          seg->keep = true;
          own_[(size_t)i].push_back({s, true});
          continue;
        }
        own_[(size_t)i].push_back({s, false});
        Place(seg);
      }
    }
    hash_ = nullptr;
    for (auto &list : lists_)
      for (Segment *seg : list) Materialize(seg);
    KeepWhatPays();
    WriteBack();
  }

 private:
  Segment *New(LymObj stream, QSInt32 start, QSInt32 length, std::vector<QSInt32> pages) {
    segments_.push_back(std::make_unique<Segment>());
    Segment *s = segments_.back().get();
    s->stream = stream;
    s->start = start;
    s->length = length;
    s->pages = std::move(pages);
    return s;
  }

  bool Eligible(Segment *s) {
    if (s->length >= 0) return s->length > min_;
    SDData data(s->stream, 2);
    if (!data.Skip(s->start)) return false;
    char buffer[256];
    QSInt32 got = 0;
    while (got < min_) {
      const QSInt32 want = std::min<QSInt32>((QSInt32)sizeof buffer, min_ - got);
      const QSInt32 n = data.Read(buffer, want);
      if (n <= 0) break;
      got += n;
    }
    return got >= min_;
  }

  // Sums of the even and of the odd little-endian words of the first 1024
  // bytes; the second is 1 when fewer bytes follow the start.
  QSUns32 FirstKey(Segment *s) {
    SDData data(s->stream, 2);
    unsigned char bytes[kKeyBytes];
    QSInt32 got = 0;
    if (data.Skip(s->start)) {
      while (got < kKeyBytes) {
        const QSInt32 n = data.Read(bytes + got, kKeyBytes - got);
        if (n <= 0) break;
        got += n;
      }
    }
    QSUns32 even = 0, odd = 0;
    const QSInt32 words = got / 4;
    for (QSInt32 w = 0; w < words; ++w) {
      const unsigned char *p = bytes + 4 * w;
      const QSUns32 v = (QSUns32)p[0] | ((QSUns32)p[1] << 8) | ((QSUns32)p[2] << 16) | ((QSUns32)p[3] << 24);
      (w % 2 ? odd : even) += v;
    }
    s->second = words == kKeyWords ? odd : kShortKey;
    return even;
  }

  void Place(Segment *first) {
    std::vector<Segment *> todo{first};
    while (!todo.empty()) {
      Segment *s = todo.back();
      todo.pop_back();
      if (!Eligible(s)) {
        unshared_.push_back(s);
        continue;
      }
      Segment *const *found = hash_->FindOrAdd(s);
      if (!found) continue;
      Segment *f = *found;
      const Compared c = Compare(f, s);
      if (c.m == 0) {
        unshared_.push_back(s);
        continue;
      }
      const QSInt32 m = (QSInt32)c.m;
      for (const Segment *cut : {f, s})
        for (QSInt32 p : cut->pages) touched_[(size_t)p] = 1;
      Segment *f2 = nullptr, *s2 = nullptr;
      if (!c.fEnded) {
        f2 = New(f->stream, f->start + m, f->length < 0 ? -1 : f->length - m, f->pages);
        InsertAfter(f, f2);
      }
      if (!c.sEnded) {
        s2 = New(s->stream, s->start + m, s->length < 0 ? -1 : s->length - m, s->pages);
        InsertAfter(s, s2);
      }
      Replace(s, f);
      f->pages.insert(f->pages.end(), s->pages.begin(), s->pages.end());
      if (!c.fEnded) f->length = m;
      s->pages.clear();
      if (s2) todo.push_back(s2);
      if (f2) todo.push_back(f2);
    }
  }

  static std::vector<QSInt32> Distinct(std::vector<QSInt32> pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
  }

  std::vector<Segment *> &ListOf(QSInt32 page) {
    if (page < 0 || (size_t)page >= lists_.size()) QSPlugInRaise(QSErrBadParm);
    return lists_[(size_t)page];
  }

  // After every place of `after` in the lists of its pages comes `added`.
  void InsertAfter(Segment *after, Segment *added) {
    for (QSInt32 p : Distinct(added->pages)) {
      std::vector<Segment *> &list = ListOf(p);
      bool seen = false;
      for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] != after) continue;
        list.insert(list.begin() + (std::ptrdiff_t)k + 1, added);
        seen = true;
        ++k;
      }
      if (!seen) QSPlugInRaise(QSErrBadParm);
    }
  }

  void Replace(Segment *old, Segment *by) {
    for (QSInt32 p : Distinct(old->pages)) {
      std::vector<Segment *> &list = ListOf(p);
      bool seen = false;
      for (Segment *&item : list)
        if (item == old) {
          item = by;
          seen = true;
        }
      if (!seen) QSPlugInRaise(QSErrBadParm);
    }
  }

  LymObj ResourcesOf(const Segment *s) {
    if (s->pages.empty()) return SD_LYM(LymObjGetNull)();
    SDPage page(doc_, s->pages.back());
    return SD_MODEL(PDPageGetResources)(page.get());
  }

  // The longest run of whole tokens at the start of both segments whose
  // bytes are equal; inline images count as one token with their data.
  Compared Compare(Segment *f, Segment *s) {
    Compared out;
    QSUns32 matched = 0;
    bool fEnd = false, sEnd = false;
    const QSErrorCode err = QSPlugInTry([&] {
      SDData df(f->stream, 2), ds(s->stream, 2);
      if (!df.Skip(f->start) || !ds.Skip(s->start)) return;
      Recorder rf, rs;
      rf.data = &df;
      rs.data = &ds;
      ProcStream pf(&rf), ps(&rs);
      const QSUns32 limit = std::min((QSUns32)f->length, (QSUns32)s->length);
      PDContentToken tf{}, ts{};
      bool resourcesRead = false;
      LymObj resF{}, resS{};
      for (;;) {
        if (matched >= limit) return;
        SD_MODEL(PDContentStmReadToken)(pf.get(), 1, NoChunk, nullptr, &tf);
        SD_MODEL(PDContentStmReadToken)(ps.get(), 1, NoChunk, nullptr, &ts);
        const QSInt32 nf = (QSInt32)(pf.Position(rf) - matched), ns = (QSInt32)(ps.Position(rs) - matched);
        if (tf.type == 0) fEnd = true;
        if (ts.type == 0) sEnd = true;
        // A token that takes no bytes cannot move the run on.
        if (nf <= 0 || ns <= 0 || nf != ns || tf.type != ts.type) return;
        if (tf.type == 0) return;
        QSUns32 total = matched + (QSUns32)nf;
        const char *bf = nullptr, *bs = nullptr;
        if (!rf.Span(matched, total, &bf) || !rs.Span(matched, total, &bs) || std::memcmp(bf, bs, total - matched) != 0)
          return;
        if (tf.type == 4 && tf.length == 2 && std::strcmp(tf.text, "BI") == 0) {
          if (!resourcesRead) {
            resF = ResourcesOf(f);
            resS = ResourcesOf(s);
            resourcesRead = true;
          }
          QSInt32 startF = 0, endF = 0, startS = 0, endS = 0;
          LymObj dictF = SD_LYM(LymObjGetNull)(), dictS = SD_LYM(LymObjGetNull)();
          SD_MODEL(PDContentStmReadInlineImage)
          (pf.get(), 0, SD_LYM(LymObjGetDoc)(f->stream), resF, NoChunk, nullptr, &startF, &endF, &dictF);
          if (SD_LYM(LymObjGetType)(dictF) != LymTypeNull) SD_LYM(LymObjDestroy)(dictF);
          SD_MODEL(PDContentStmReadInlineImage)
          (ps.get(), 0, SD_LYM(LymObjGetDoc)(s->stream), resS, NoChunk, nullptr, &startS, &endS, &dictS);
          if (SD_LYM(LymObjGetType)(dictS) != LymTypeNull) SD_LYM(LymObjDestroy)(dictS);
          const QSInt32 imgF = (QSInt32)(pf.Position(rf) - total), imgS = (QSInt32)(ps.Position(rs) - total);
          if (imgF < 0 || imgF != imgS) return;
          const QSUns32 after = total + (QSUns32)imgF;
          if (!rf.Span(total, after, &bf) || !rs.Span(total, after, &bs) || std::memcmp(bf, bs, after - total) != 0)
            return;
          total = after;
        }
        // A run never ends inside a token.
        if (total > limit) return;
        matched = total;
        rf.Drop(matched);
        rs.Drop(matched);
      }
    });
    if (err == QSErrNoMemory || err == QSErrArrayNoMemory) QSPlugInRaise(err);
    if (err) fEnd = sEnd = false;  // a token that could not be read ends the run before it
    out.m = matched;
    out.fEnded = (fEnd && !err) || matched >= (QSUns32)f->length;
    out.sEnded = (sEnd && !err) || matched >= (QSUns32)s->length;
    return out;
  }

  // A new stream of the preferred filter holding `length` decoded bytes
  // (all when -1) from `start` of `stream`.
  LymObj Copy(LymObj stream, QSInt32 start, QSInt32 length) {
    SDData data(stream, 2);
    if (!data.get() || !data.Skip(start)) QSPlugInRaise(QSErrBadParm);
    const LymDoc doc = SD_LYM(LymObjGetDoc)(stream);
    const LymObj attributes = SD_LYM(LymDictNew)(doc, 0, 1);
    SD_LYM(LymDictPutValue)
    (attributes, atoms_.filter, SD_LYM(LymNameNew)(doc, 0, gPreferFlate ? atoms_.flate : atoms_.lzw));
    const LymObj made = SD_LYM(LymStreamNew)(doc, 1, data.get(), -1, 1, attributes, SD_LYM(LymObjGetNull)(), length);
    if (SD_LYM(LymObjGetType)(made) != LymTypeStream) QSPlugInRaise(QSErrBadParm);
    return made;
  }

  void Materialize(Segment *s) {
    if (s->start == -1) return;
    if (s->keep) {
    } else if (s->start != 0 || s->length != -1) {
      s->stream = Copy(s->stream, s->start, s->length);
      s->length = -1;
      s->part = true;
    } else {
      s->stream = Whole(s->stream);
    }
    s->start = -1;
  }

  // The stream that stands for the whole of `stream`: itself, or its copy
  // in the preferred filter when that is smaller.
  LymObj Whole(LymObj stream) {
    if (OnlyFilter(stream, atoms_, gPreferFlate ? atoms_.flate : atoms_.lzw)) return stream;
    // A stream that several segments name whole (pages sharing one
    // object) is copied once, so that they go on sharing it.
    const auto same = [&](const std::pair<LymObj, LymObj> &r) { return SD_LYM(LymObjEqual)(r.first, stream); };
    const auto done = std::find_if(recoded_.begin(), recoded_.end(), same);
    if (done != recoded_.end()) return done->second;
    // A stream the preferred filter does not make smaller (tiny ones, data
    // packed better already) keeps its own encoding.
    LymObj made = Copy(stream, 0, -1);
    if (SD_LYM(LymStreamGetLength)(made) >= SD_LYM(LymStreamGetLength)(stream)) {
      SD_LYM(LymObjDestroy)(made);
      made = stream;
    }
    recoded_.push_back({stream, made});
    return made;
  }

  // Bytes of the streams and arrays that the lists of `pages` would write.
  static int64_t Cost(const std::vector<size_t> &pages, const std::vector<std::vector<LymObj>> &lists) {
    StreamSet seen;
    int64_t total = 0;
    for (size_t p : pages) {
      const std::vector<LymObj> &list = lists[p];
      if (list.size() > 1) total += kArrayCost + kReferenceCost * (int64_t)list.size();
      for (LymObj s : list)
        if (seen.Add(s)) total += kStreamCost + SD_LYM(LymStreamGetLength)(s);
    }
    return total;
  }

  // Pages linked by shared segments keep their new contents only when the
  // new streams are smaller in total than their own streams whole (as the
  // preferred filter would leave them); otherwise they go back to those.
  void KeepWhatPays() {
    const size_t n = lists_.size();
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t{0});
    const auto root = [&](size_t p) {
      while (parent[p] != p) p = parent[p] = parent[parent[p]];
      return p;
    };
    for (size_t i = 0; i < n; ++i)
      for (const Segment *seg : lists_[i])
        for (QSInt32 p : seg->pages) parent[root((size_t)p)] = root(i);
    std::vector<std::vector<size_t>> groups(n);
    for (size_t i = 0; i < n; ++i)
      if (touched_[i]) groups[root(i)].push_back(i);
    for (size_t i = 0; i < n; ++i)
      if (!touched_[i] && !groups[root(i)].empty()) groups[root(i)].push_back(i);
    std::vector<std::vector<LymObj>> now(n), before(n);
    for (std::vector<size_t> &group : groups) {
      if (group.empty()) continue;
      for (size_t p : group) {
        for (const Segment *seg : lists_[p]) now[p].push_back(seg->stream);
        for (const auto &[stream, keep] : own_[p]) before[p].push_back(keep ? stream : Whole(stream));
      }
      if (Cost(group, now) < Cost(group, before)) continue;
      std::vector<Segment *> made;
      for (size_t p : group) {
        for (Segment *seg : lists_[p])
          if (seg->part && std::find(made.begin(), made.end(), seg) == made.end()) made.push_back(seg);
        lists_[p].clear();
        for (size_t k = 0; k < own_[p].size(); ++k) {
          Segment *seg = New(before[p][k], -1, -1, {(QSInt32)p});
          seg->keep = own_[p][k].second;
          lists_[p].push_back(seg);
        }
      }
      // Streams cut for these pages alone are named by no page now.
      for (Segment *seg : made) SD_LYM(LymObjDestroy)(seg->stream);
    }
  }

  void WriteBack() {
    for (size_t i = 0; i < lists_.size(); ++i) {
      const std::vector<Segment *> &list = lists_[i];
      if (list.empty()) continue;
      // A page whose one stream stays as it was is not touched.
      if (list.size() == 1 && SD_LYM(LymObjEqual)(list[0]->stream, original_[i])) continue;
      SDPage page(doc_, (QSInt32)i);
      LymObj value = list[0]->stream;
      if (list.size() > 1) {
        value = SD_LYM(LymArrayNew)(SD_MODEL(PDDocGetLymDoc)(doc_), 1, (QSInt32)list.size());
        for (size_t k = 0; k < list.size(); ++k) SD_LYM(LymArrayInsertElem)(value, (QSInt32)k, list[k]->stream);
      }
      SD_LYM(LymDictPutValue)(page.Dict(), atoms_.contents, value);
    }
  }

  PDDoc doc_;
  QSInt32 min_;
  LymCancelProc cancel_;
  void *cancelData_;
  Atoms atoms_{};
  SDHash<Segment *> *hash_ = nullptr;
  std::vector<std::unique_ptr<Segment>> segments_;
  std::vector<std::vector<Segment *>> lists_;
  std::vector<LymObj> original_;
  std::vector<Segment *> unshared_;
  std::vector<std::pair<LymObj, LymObj>> recoded_;         // whole streams copied: the original, its copy
  std::vector<std::vector<std::pair<LymObj, bool>>> own_;  // each page's streams as read, and whether kept as they are
  std::vector<char> touched_;                              // pages whose streams were cut or shared
};

}  // namespace

extern "C" QSBool SlimDocPrefersFlate(void) { return gPreferFlate ? 1 : 0; }
extern "C" void SlimDocSetPreferFlate(QSBool prefer) { gPreferFlate = prefer != 0; }

extern "C" void QSCALL OptimizeContentStreams(PDDoc doc, QSInt32 minShared, PDProgressMonitor monitor,
                                              void *monitorData, LymCancelProc cancel, void *cancelData) {
  if (!doc) QSPlugInRaise(QSErrBadParm);
  const SDMonitor progress{monitor, monitorData};
  progress.Begin();
  const QSErrorCode err = QSPlugInTry([&] {
    Pass pass(doc, minShared, cancel, cancelData);
    pass.Run(progress);
  });
  progress.End();
  if (err) QSPlugInRaise(err);
}
