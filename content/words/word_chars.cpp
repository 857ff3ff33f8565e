// Characters into words: runs are gathered into lines, and each line is
// cut into words at spaces, gaps, punctuation before letters, line ends
// and script changes; a word broken by a hyphen at a line end goes on in
// the next line.
#include "word_priv.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qs_error.h"

namespace {

constexpr size_t kMaxWordChars = 255;
constexpr QSInt32 kMaxCodeText = 8;  // host characters of one code at most

QSFixed Abs(QSFixed v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }
// |a - b|, saturated.
QSFixed Distance(QSFixed a, QSFixed b) { return PDTextSat(std::llabs((int64_t)a - b)); }

QSUns16 HostClass(PDWordFinder f, QSInt32 host) {
  return host < 0 || host > 255 ? (QSUns16)PDClassNone : f->classes[host];
}

QSInt32 HostOf(const PDTextRunRecord &r, QSUns16 code) {
  return r.host && !r.host->type0 && code < 256 ? r.host->map[code] : -2;
}

bool IsPunct(const PDTextRunRecord &r, QSInt32 i) {
  return r.punctuation && r.punctuation[r.chars[(size_t)i].code & 0xFF];
}

bool IsReturn(const PDTextRunRecord &r, QSUns16 code) { return PDRunCodeIsControl(r, code, 13); }

bool InSpaces(const PDTextRunRecord &r, QSUns16 code) {
  for (int i = 0; i < 10 && r.spaces && r.spaces[i]; ++i)
    if (r.spaces[i] == code) return true;
  return false;
}

// A space squeezed between its neighbours by negative character spacing.
bool Squeezed(const PDTextRunRecord &r, QSInt32 i) {
  if (r.tc >= 0 || i == 0 || i >= r.count - 1 || r.count < 3 || IsReturn(r, r.chars[(size_t)i + 1].code)) return false;
  const PDRunChar &p = r.chars[(size_t)i - 1], &c = r.chars[(size_t)i], &n = r.chars[(size_t)i + 1];
  const QSFixed eighth = c.width / 8;
  const bool y = r.AlongY();
  const int64_t px = y ? p.y : p.x, nx = y ? n.y : n.x;
  return r.Backward() ? nx > px - p.width - eighth : nx < px + p.width + eighth;
}

// The least gap between letters that parts words: a quarter of their mean
// advance, and at most a fifth of the font's em on the page. Letters spaced
// apart, by Tc in one string or by TJ numbers between strings of a
// letter each, are measured alike: the same picture gives the same words.
int64_t WordGap(int64_t meanAdvance, QSFixed size) {
  return std::min<int64_t>(std::llabs(meanAdvance) / 4, size > 0 ? size / 5 : INT32_MAX);
}

// A visible gap after character i of a run with positive spacing.
bool GapAfter(const PDTextRunRecord &r, QSInt32 i) {
  if (r.tc <= 0 || i >= r.count - 1) return false;
  const int64_t q = WordGap(r.averageWidth, r.emSize);
  const PDRunChar &c = r.chars[(size_t)i], &n = r.chars[(size_t)i + 1];
  const bool y = r.AlongY();
  const int64_t cx = y ? c.y : c.x, nx = y ? n.y : n.x;
  return r.Backward() ? nx <= cx - c.width - q : nx >= cx + c.width + q;
}

// The bytes of the code at i of a run in a composite font (4 at most).
QSInt32 CodeBytes(const PDTextRunRecord &r, QSInt32 i) {
  unsigned char bytes[4];
  const QSInt32 left = std::min<QSInt32>(4, r.count - i);
  for (QSInt32 k = 0; k < left; ++k) bytes[k] = (unsigned char)r.chars[(size_t)(i + k)].code;
  return PDType0CodeLength(r.host, bytes, left, 1);
}

enum Break { kNone = 0, kSeparator = 1, kPunct = 0x200, kGap = 0x400 };

// The character test, without the word's context.
int CharBreak(const PDTextRunRecord &r, QSInt32 i) {
  const QSUns16 code = r.chars[(size_t)i].code;
  if (IsReturn(r, code)) return kSeparator;
  if (InSpaces(r, code)) return Squeezed(r, i) ? kNone : kSeparator;
  if (!IsPunct(r, i)) return GapAfter(r, i) ? kGap : kNone;
  return kPunct;
}

QSFixedRect CharRect(const PDTextRunRecord &r, const PDRunChar &c) {
  QSFixedRect box;
  if (r.AlongY()) {
    box.left = std::min(r.bottom, r.top), box.right = std::max(r.bottom, r.top);
    const int64_t to = r.Backward() ? (int64_t)c.y - c.width : (int64_t)c.y + c.width;
    box.top = PDTextSat(std::max<int64_t>(c.y, to)), box.bottom = PDTextSat(std::min<int64_t>(c.y, to));
  } else {
    const int64_t to = r.Backward() ? (int64_t)c.x - c.width : (int64_t)c.x + c.width;
    box.left = PDTextSat(std::min<int64_t>(c.x, to)), box.right = PDTextSat(std::max<int64_t>(c.x, to));
    box.top = r.top, box.bottom = r.bottom;
  }
  return box;
}

void Grow(QSFixedRect &a, const QSFixedRect &b) {
  a.left = std::min(a.left, b.left), a.right = std::max(a.right, b.right);
  a.top = std::max(a.top, b.top), a.bottom = std::min(a.bottom, b.bottom);
}

bool Meets(const QSFixedRect &a, const QSFixedRect &b) {
  const QSFixed bl = std::min(b.left, b.right), br = std::max(b.left, b.right);
  const QSFixed bb = std::min(b.top, b.bottom), bt = std::max(b.top, b.bottom);
  return a.left <= br && a.right >= bl && a.bottom <= bt && a.top >= bb;
}

class LineScan {
 public:
  LineScan(PDWordFinder f) : f_(f), w_(f->line.open ? std::move(f->line.open) : std::make_unique<PDWordBuild>()) {}

  // The word so far into the list (when it has characters and meets the
  // crop box); a fresh word follows.
  void Finish(QSUns16 extra) {
    if (w_->Started()) Keep(extra);
    w_ = std::make_unique<PDWordBuild>();
  }

  void Add(const PDTextRunRecord &r, QSInt32 i, QSInt32 bytes = 1) {
    const PDRunChar &c = r.chars[(size_t)i];
    if (w_->chars.size() >= kMaxWordChars) Finish(PDWordNoSeparator);
    PDWordBuild &w = *w_;
    if (w.added == 0) w.firstAt = QSFixedPoint{c.x, c.y};
    ++w.added;
    if (!w.Started()) {
      w.charOffset = f_->line.pageChars;
      w.firstStyle = w.lastStyle = r.styleIndex;
      w.rotated = r.Rotated();
    } else if (r.styleIndex != w.lastStyle) {
      w.styles.push_back(PDStyleTransition{nullptr, r.styleIndex, (QSUns16)w.chars.size(), f_});
      w.lastStyle = r.styleIndex;
    }
    if (r.Rotated() && !w.rotated) {
      // A word going on into a rotated run keeps quadrilaterals.
      for (const QSFixedRect &b : w.rects)
        w.quads.push_back(
            PDWordQuad{{{b.left, b.top}, {b.right, b.top}, {b.left, b.bottom}, {b.right, b.bottom}}, nullptr});
      w.rects.clear();
      w.rotated = true;
    }
    if (w.rotated) {
      if (w.lastRun != &r) w.quads.push_back(PDWordQuad{{r.a, r.b, r.c, r.d}, nullptr});
    } else if (!w.lineOpen || w.rects.empty()) {
      w.rects.push_back(CharRect(r, c));
      w.lineOpen = true;
    } else {
      Grow(w.rects.back(), CharRect(r, c));
    }
    w.lastRun = &r;
    if (r.host && r.host->type0) {
      unsigned char text[kMaxCodeText];
      bool ligature = false;
      const QSInt32 n = Type0Text(r, i, bytes, text, &ligature);
      // A ligature's letters, as those of a ligature glyph name.
      for (QSInt32 k = 0; k < n; ++k)
        Push(w, ligature ? (QSUns16)(PDClassLigature | PDClassLetter) : HostClass(f_, text[k]), text[k]);
      if (ligature) w.attributes |= PDWordHasLigature;
      if (n > 0) w.delta += (int)bytes - (int)n;
      for (QSInt32 k = 0; n == 0 && k < bytes; ++k)
        Push(w, ClassOfType0(r, i), (unsigned char)r.chars[(size_t)(i + k)].code);
    } else {
      const QSInt32 host = HostOf(r, c.code);
      if (host == -1) {
        const char *name = Ligature(r, c.code);
        const size_t n = name ? std::strlen(name) : 0;
        if (n > 0) {
          for (size_t k = 0; k < n; ++k) Push(w, PDClassLigature | PDClassLetter, (unsigned char)name[k]);
          w.delta -= (int)n - 1;
          w.attributes |= PDWordHasLigature;
        } else {
          Push(w, PDClassNone, (unsigned char)c.code);
        }
      } else if (host < 0) {
        Push(w, PDClassNone, (unsigned char)c.code);
      } else {
        Push(w, HostClass(f_, host), (unsigned char)host);
      }
    }
    f_->line.pageChars += bytes;
  }

  // The line's last character is a hyphen that carries the word on.
  void MarkLineEndHyphen() {
    if (!w_->Started()) return;
    w_->chars.back().charClass |= PDClassLineEndHyphen;
    w_->attributes |= PDWordHasLineEndHyphen | PDWordEndsLine;
    w_->lineOpen = false;
    w_->lastRun = nullptr;  // the line's runs go
    w_->added = 0;
  }
  void KeepOpen() { f_->line.open = std::move(w_); }
  bool Started() const { return w_->Started(); }
  // The mean advance of the word's codes on this line, up to where run r
  // starts (0 before any).
  int64_t MeanAdvance(const PDTextRunRecord &r) const {
    if (w_->added <= 0) return 0;
    const double d = std::hypot((double)r.start.h - w_->firstAt.h, (double)r.start.v - w_->firstAt.v);
    return (int64_t)(d / w_->added);
  }
  bool LastIsDigit() const { return w_->Started() && (w_->chars.back().charClass & PDClassDigit); }
  size_t Length() const { return w_->chars.size(); }
  // The host text of the code of n bytes at i of a composite run (0 when
  // it has none).
  static QSInt32 Type0Text(const PDTextRunRecord &r, QSInt32 i, QSInt32 n, unsigned char *out,
                           bool *ligature = nullptr) {
    unsigned char code[4];
    n = std::min<QSInt32>(n, 4);
    for (QSInt32 k = 0; k < n; ++k) code[k] = (unsigned char)r.chars[(size_t)(i + k)].code;
    return PDType0HostText(r.host, code, n, out, kMaxCodeText, ligature);
  }
  // The class of that code: from its host text where it has one (every
  // such character goes with the Latin ones), else the font's breaker's.
  QSUns16 ClassOfType0Text(const PDTextRunRecord &r, QSInt32 i, QSInt32 n) const {
    unsigned char text[kMaxCodeText];
    const QSInt32 t = Type0Text(r, i, n, text);
    if (t == 0) return ClassOfType0(r, i);
    if (t == 1 && text[0] == 32) return PDCharClassSpace;
    QSUns16 cls = 0;
    for (QSInt32 k = 0; k < t; ++k) cls |= HostClass(f_, text[k]);
    cls &= (QSUns16)~PDCharClassSpace;
    if (!(cls & PDCharClassTest2)) cls |= PDClassLetter;
    return cls;
  }
  QSUns16 ClassOfType0(const PDTextRunRecord &r, QSInt32 i) const {
    if (!r.host || !r.host->breaker) return PDClassNone;
    unsigned char code[4];
    const QSInt32 n = CodeBytes(r, i);
    for (QSInt32 k = 0; k < n; ++k) code[k] = (unsigned char)r.chars[(size_t)(i + k)].code;
    return PDCodeMapClassOfNextCode(r.host->breaker, code, n);
  }

 private:
  static const char *Ligature(const PDTextRunRecord &r, QSUns16 code) {
    for (const PDLigature &l : r.host->ligatures)
      if (l.code == code) return l.name;
    return nullptr;
  }
  void Push(PDWordBuild &w, QSUns16 cls, unsigned char host) {
    if (w.chars.size() >= kMaxWordChars) return;
    w.chars.push_back(PDWordChar{cls, host, 0});
  }

  void Keep(QSUns16 extra) {
    PDWordBuild &w = *w_;
    auto store = std::make_unique<PDWordStore>();
    PDWordRec &word = store->word;
    QSUns16 a = (QSUns16)(w.attributes | extra);
    for (const PDWordChar &c : w.chars) {
      const QSUns16 k = c.charClass;
      if (!(k & (PDClassLetter | PDClassDigit | PDClassSpare))) a |= PDWordHasOther;
      if (k & PDClassLetter) a |= PDWordHasLetter;
      if (k & PDClassSpare) a |= PDWordHasSpare;
      if (k & PDClassDigit) a |= PDWordHasDigit;
      if (k & PDClassPunct) a |= PDWordHasPunct;
      if (k & PDClassHyphen) a |= PDWordHasHyphen;
      if (k & PDClassNone) a |= PDWordHasUnknown;
    }
    const QSUns16 first = w.chars.front().charClass, last = w.chars.back().charClass;
    if ((first & PDClassPunct) || (first & PDClassNone)) a |= PDWordFirstIsPunct;
    if (last & PDClassPunct) a |= PDWordLastIsPunct;
    if (w.rotated) a |= PDWordRotated;
    store->chars = w.chars;
    if (w.rotated) {
      store->quads = w.quads;
      QSFixedRect b{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
      for (const PDWordQuad &q : w.quads)
        for (const QSFixedPoint &p : q.corner) {
          b.left = std::min(b.left, p.h), b.right = std::max(b.right, p.h);
          b.top = std::max(b.top, p.v), b.bottom = std::min(b.bottom, p.v);
        }
      word.left = b.left, word.top = b.top, word.right = b.right, word.bottom = b.bottom;
    } else if (!w.rects.empty()) {
      const QSFixedRect &b = w.rects.front();
      word.left = b.left, word.top = b.top, word.right = b.right, word.bottom = b.bottom;
      for (size_t i = 1; i < w.rects.size(); ++i) store->rects.push_back(PDWordRect{w.rects[i], nullptr});
    }
    const QSFixedRect box{word.left, word.top, word.right, word.bottom};
    bool inside = false;
    if (w.rotated || store->rects.empty()) {
      inside = Meets(box, f_->crop);
    } else {
      inside = Meets(box, f_->crop);
      for (const PDWordRect &r : store->rects) inside = inside || Meets(r.rect, f_->crop);
    }
    if (!inside || f_->words.size() >= 0xFFFF) return;
    for (size_t i = 0; i + 1 < store->rects.size(); ++i) store->rects[i].next = &store->rects[i + 1];
    for (size_t i = 0; i + 1 < store->quads.size(); ++i) store->quads[i].next = &store->quads[i + 1];
    store->styles = w.styles;
    for (size_t i = 0; i + 1 < store->styles.size(); ++i) store->styles[i].next = &store->styles[i + 1];
    word.chars = store->chars.data();
    word.styles = store->styles.empty() ? nullptr : store->styles.data();
    word.outline =
        w.rotated ? (void *)store->quads.data() : (store->rects.empty() ? nullptr : (void *)store->rects.data());
    word.charOffset = (QSUns16)std::min<QSInt32>(w.charOffset, 0xFFFF);
    word.attributes = a;
    word.listIndex = (QSUns16)f_->words.size();
    word.charDelta = (signed char)std::max(-128, w.delta);
    word.length = (unsigned char)w.chars.size();
    word.firstStyle = w.firstStyle;
    f_->words.push_back(std::move(store));
  }

  PDWordFinder f_;
  std::unique_ptr<PDWordBuild> w_;
};

// Whether the word ends between two runs of one line; mean: the word's
// mean advance so far (0 for none), which stands for the average width of
// a run of one code.
bool EndsBetween(PDWordFinder f, const PDTextRunRecord &p, const PDTextRunRecord &r, int64_t mean) {
  if (p.Rotated() || r.Rotated()) {
    const bool quads =
        !((p.direction | r.direction) & PDRunSkewed) || ((p.direction & PDRunRotated) && (r.direction & PDRunRotated));
    const QSFixedPoint qp[4] = {p.a, p.b, p.d, p.c}, qr[4] = {r.a, r.b, r.d, r.c};
    if (quads) return !PDQuadsIntersect(qp, qr);
    const QSFixed tol = Distance(p.a.v, p.c.v) / 8;
    if (Distance(r.c.v, p.c.v) > tol) return true;
  } else if (Distance(r.bottom, p.bottom) > Abs(p.Height()) / 8) {
    return true;
  }
  if (!(p.direction & (PDRunTowardPlusX | PDRunTowardMinusX | PDRunTowardPlusY | PDRunTowardMinusY))) return false;
  const bool y = p.AlongY();
  // The gap is measured from the last code's advance: character spacing
  // after it is part of the gap, as it is between the codes of one run.
  const int64_t g = y ? (int64_t)p.end.v - p.spacing.v : (int64_t)p.end.h - p.spacing.h;
  const int64_t s = y ? r.start.v : r.start.h;
  const int64_t a = Abs(p.averageWidth), q = WordGap(p.count == 1 ? std::max(a, mean) : a, p.emSize);
  (void)f;
  if (p.Backward()) return s - a >= g || g - q >= s;
  return s + a <= g || g + q <= s;
}

// A run raised or lowered off the baseline (a superscript, a subscript, or
// the text after one) that starts where the one before it ends: the word
// breaks at the baseline, but no space is between them.
bool Touching(const PDTextRunRecord &p, const PDTextRunRecord &r) {
  if (p.Rotated() || r.Rotated() || p.AlongY() || r.AlongY() || p.Backward() || r.Backward()) return false;
  if (!(p.direction & PDRunTowardPlusX) || !(r.direction & PDRunTowardPlusX)) return false;
  if (r.bottom == p.bottom || r.count < 1) return false;
  // A space opening the next run is a gap of its own.
  if (InSpaces(r, r.chars[0].code) || IsReturn(r, r.chars[0].code)) return false;
  const int64_t g = (int64_t)p.end.h - p.spacing.h, s = r.start.h;
  const int64_t q = WordGap(Abs(p.averageWidth), p.emSize);
  return s < g + q && s + Abs(p.averageWidth) > g;
}

}  // namespace

bool PDQuadsIntersect(const QSFixedPoint a[4], const QSFixedPoint b[4]) {
  // Whole units, corners in order around the quadrilateral.
  auto round = [](const QSFixedPoint &p) {
    return std::pair<int64_t, int64_t>{((int64_t)p.h + 0x8000) >> 16, ((int64_t)p.v + 0x8000) >> 16};
  };
  std::pair<int64_t, int64_t> pa[4], pb[4];
  for (int i = 0; i < 4; ++i) pa[i] = round(a[i]), pb[i] = round(b[i]);
  auto cross = [](std::pair<int64_t, int64_t> o, std::pair<int64_t, int64_t> p, std::pair<int64_t, int64_t> q) {
    const int64_t v = (p.first - o.first) * (q.second - o.second) - (p.second - o.second) * (q.first - o.first);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      auto p1 = pa[i], p2 = pa[(i + 1) % 4], q1 = pb[j], q2 = pb[(j + 1) % 4];
      if (cross(p1, p2, q1) * cross(p1, p2, q2) <= 0 && cross(q1, q2, p1) * cross(q1, q2, p2) <= 0 &&
          std::max(p1.first, p2.first) >= std::min(q1.first, q2.first) &&
          std::max(q1.first, q2.first) >= std::min(p1.first, p2.first) &&
          std::max(p1.second, p2.second) >= std::min(q1.second, q2.second) &&
          std::max(q1.second, q2.second) >= std::min(p1.second, p2.second))
        return true;
    }
  auto inside = [](const std::pair<int64_t, int64_t> *poly, std::pair<int64_t, int64_t> p) {
    bool in = false;
    for (int i = 0, j = 3; i < 4; j = i++) {
      if ((poly[i].second > p.second) != (poly[j].second > p.second)) {
        const double x = (double)(poly[j].first - poly[i].first) * (double)(p.second - poly[i].second) /
                             (double)(poly[j].second - poly[i].second) +
                         (double)poly[i].first;
        if ((double)p.first < x) in = !in;
      }
    }
    return in;
  };
  return inside(pa, pb[0]) || inside(pb, pa[0]);
}

void PDWordFinderTakeRun(PDWordFinder f, std::unique_ptr<PDTextRunRecord> run) {
  PDLineState &line = f->line;
  if (run->count == 1 && IsReturn(*run, run->chars[0].code)) {
    ++line.pageChars;
    return;
  }
  if (line.runs.empty()) {
    line.runs.push_back(std::move(run));
    return;
  }
  const PDTextRunRecord &p = *line.runs.back();
  bool same;
  if (p.Rotated() || run->Rotated()) {
    const bool quads = !((p.direction | run->direction) & PDRunSkewed) ||
                       ((p.direction & PDRunRotated) && (run->direction & PDRunRotated));
    const QSFixedPoint qp[4] = {p.a, p.b, p.d, p.c}, qr[4] = {run->a, run->b, run->d, run->c};
    same = quads ? PDQuadsIntersect(qp, qr) : (p.c.v == run->c.v || (p.c.v < run->a.v && run->c.v < p.a.v));
  } else if (run->bottom == p.bottom) {
    same = true;
  } else {
    const QSFixed q = run->Height() / 4;
    same = run->bottom < p.top && PDTextSat((int64_t)run->top - q) > p.bottom;
  }
  if (same) {
    line.runs.push_back(std::move(run));
    return;
  }
  const bool blank = run->count == 1 && (InSpaces(*run, run->chars[0].code) || IsReturn(*run, run->chars[0].code));
  if (!run->Rotated() && p.top < run->bottom &&
      run->bottom < PDTextSat((int64_t)p.bottom + 3 * (int64_t)run->Height()) && (p.count == 1 || run->count == 1)) {
    if (f->overstrikes < 255) ++f->overstrikes;
    if (f->overstrikes >= 2) f->flags |= PDFinderRoff;
  }
  if (blank) {
    ++line.pageChars;
    return;
  }
  PDWordFinderFlushLine(f, run.get());
  line.runs.push_back(std::move(run));
}

void PDWordFinderFlushLine(PDWordFinder f, const PDTextRunRecord *newest) {
  PDLineState &line = f->line;
  if (line.runs.empty()) {
    if (line.open) LineScan(f).Finish(PDWordEndsLine);
    return;
  }
  const bool roff = (f->flags & PDFinderRoff) != 0;
  line.runs.back()->direction |= PDRunLastOfLine;
  LineScan scan(f);
  const size_t nRuns = line.runs.size();
  for (size_t ri = 0; ri < nRuns; ++ri) {
    const PDTextRunRecord &r = *line.runs[ri];
    const PDTextRunRecord *next = ri + 1 < nRuns ? line.runs[ri + 1].get() : nullptr;
    if (ri > 0 && scan.Started() && EndsBetween(f, *line.runs[ri - 1], r, scan.MeanAdvance(r)))
      scan.Finish(Touching(*line.runs[ri - 1], r) ? PDWordNoSeparator : PDWordGapAfter);
    const bool type0 = r.host && r.host->type0;
    for (QSInt32 i = 0; i < r.count; ++i) {
      const PDRunChar &c = r.chars[(size_t)i];
      if (type0) {
        const QSInt32 n = CodeBytes(r, i);
        const QSUns16 cls = scan.ClassOfType0Text(r, i, n);
        if (cls & PDCharClassSpace) {
          scan.Finish(0);
          f->line.pageChars += n;
        } else if (cls & PDCharClassTest2) {
          scan.Add(r, i, n);
          if (cls & PDClassSeparator) scan.Finish(PDWordNoSeparator);
        } else {
          // An ideograph and the like: a word of its own.
          scan.Finish(PDWordNoSeparator);
          scan.Add(r, i, n);
          scan.Finish(PDWordNoSeparator);
        }
        i += n - 1;
        continue;
      }
      const bool cr = IsReturn(r, c.code);
      if (cr || InSpaces(r, c.code)) {
        if (!cr && Squeezed(r, i)) {
          scan.Finish(PDWordNoSeparator);
        } else {
          // A space or line end is a gap: punctuation before it keeps it.
          scan.Finish(PDWordGapAfter);
        }
        ++f->line.pageChars;
        continue;
      }
      const bool digitBefore = scan.LastIsDigit();
      const size_t before = scan.Length();
      scan.Add(r, i);
      if (!IsPunct(r, i)) {
        if (GapAfter(r, i)) scan.Finish(PDWordNoSeparator | PDWordGapAfter);
        continue;
      }
      const bool last = i == r.count - 1;
      const QSUns16 hostClass = HostClass(f, HostOf(r, c.code));
      if (digitBefore && (hostClass & (PDClassComma | PDClassPeriod))) {
        const bool nextDigit =
            !last && (HostClass(f, HostOf(r, r.chars[(size_t)i + 1].code)) & PDClassDigit) && !IsPunct(r, i + 1);
        if (last || nextDigit) continue;
      }
      if (last && !next && newest && (hostClass & PDClassHyphen)) continue;  // the line end decides
      if (before == 0) continue;                                             // punctuation that opens a word
      if (last) {
        if (!next || (next->host && next->host->type0) || CharBreak(*next, 0) != kNone) continue;
        if (!EndsBetween(f, r, *next, scan.MeanAdvance(*next))) scan.Finish(PDWordNoSeparator);
      } else if (CharBreak(r, i + 1) == kNone && !IsPunct(r, i + 1)) {
        scan.Finish(PDWordNoSeparator);
      }
    }
  }
  // The line end: a hyphen carries the word on to a lower next line.
  const PDTextRunRecord &lastRun = *line.runs.back();
  if (newest && !roff && scan.Started() && lastRun.count > 0 && !(lastRun.host && lastRun.host->type0)) {
    QSInt32 k = lastRun.count - 1;
    const QSUns16 cls = HostClass(f, HostOf(lastRun, lastRun.chars[(size_t)k].code));
    const bool doubled =
        k > 0 && (HostClass(f, HostOf(lastRun, lastRun.chars[(size_t)k - 1].code)) & PDClassHyphen) != 0;
    if ((cls & PDClassHyphen) && newest->bottom < lastRun.bottom && !doubled) {
      line.runs.back()->chars[(size_t)k].flags |= PDCharLineEndHyphen;
      scan.MarkLineEndHyphen();
      scan.KeepOpen();
      line.runs.clear();
      return;
    }
  }
  scan.Finish(PDWordEndsLine);
  line.runs.clear();
}

void PDWordFinderEndPage(PDWordFinder f) {
  PDWordFinderFlushLine(f, nullptr);
  PDWordFinderFlushLine(f, nullptr);  // a hyphenated word whose next line never came
  f->line = PDLineState{};
}

std::string PDWordText(PDWord word) {
  std::string s;
  for (int i = 0; word && i < word->length; ++i) s += (char)word->chars[i].host;
  return s;
}
