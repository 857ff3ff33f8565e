// Reading order: lines top to bottom with words left to right for ordinary
// pages, blocks and columns for pages with composite fonts, the join pass
// for text set letter by letter, sorted copies and the word nearest a point.
#include "word_priv.h"

#include <cstdlib>
#include <cstring>

#include "pd_doc_fonts.h"
#include "pd_page_content.h"
#include "pd_page_records.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// One whole unit in 16.16 fixed point. It is the slack SameLine allows between two bottoms and the
// margin that block merging adds to the average gaps.
constexpr QSFixed kOne = 0x10000;
constexpr size_t kMaxBlocks = 512;

// The tolerances of the line and column orders, left by the last block
// ordering (the sorted copies read them).
QSFixed gTolX = 0, gTolY = 0;

bool Vert(PDWord w) { return (w->attributes & PDWordVertical) != 0; }
bool Quads(PDWord w) { return (w->attributes & PDWordRotated) != 0; }
// The sum is taken in 64 bits because two large coordinates can overflow 32; the midpoint itself
// fits again.
QSFixed Half(QSFixed a, QSFixed b) { return (QSFixed)(((int64_t)a + b) / 2); }
QSFixed Width(PDWord w) { return PDTextSat(std::llabs((int64_t)w->right - w->left)); }
QSFixed Height(PDWord w) { return PDTextSat(std::llabs((int64_t)w->top - w->bottom)); }

// A word whose top lies under the other's midpoint is on a lower line; otherwise the left edges
// decide. With a from 100 down to 90, a b with top 94 comes later, while one with top 96 shares
// the line. Sharing a line does not carry over from a to b to c, and staggered words can even form
// a cycle, so this is no strict weak ordering and must not be handed to std::sort.
bool LineBefore(PDWord a, PDWord b) {
  if (b->top < Half(a->top, a->bottom)) return true;
  if (a->top < Half(b->top, b->bottom)) return false;
  return (int64_t)a->left + gTolX / 2 < b->left;
}
// The same idea turned by a quarter: columns run from right to left, and within a column the
// higher top comes first once it leads by more than half of gTolY.
bool ColumnBefore(PDWord a, PDWord b) {
  if (Half(a->left, a->right) > b->right) return true;
  if (Half(b->left, b->right) > a->right) return false;
  return (int64_t)a->top > (int64_t)b->top + gTolY / 2;
}

// Whether q lies on the line that starts with p.
bool OnLine(PDWord p, PDWord q) {
  if (Vert(p)) {
    const QSFixed pl = std::min(p->left, p->right), pr = std::max(p->left, p->right);
    const QSFixed ql = std::min(q->left, q->right), qr = std::max(q->left, q->right);
    if (ql == pl) return true;
    const QSFixed t = (QSFixed)(((int64_t)qr - ql) / 3);
    return (int64_t)ql <= (int64_t)pr - t && (int64_t)pl <= (int64_t)qr - t;
  }
  if (q->bottom == p->bottom) return true;
  // The two spans must overlap by at least a third of q's height. With p from 0 to 12 and q from 8
  // to 20 the third is 4 and 8 <= 12 - 4 holds; q from 9 to 21 fails and starts a new line.
  const QSFixed t = (QSFixed)(((int64_t)q->top - q->bottom) / 3);
  return (int64_t)q->bottom <= (int64_t)p->top - t && (int64_t)p->bottom <= (int64_t)q->top - t;
}

void LineAlgorithm(PDWordFinder f, std::vector<PDWord> &ro) {
  PDSafeSort(ro, [](PDWord a, PDWord b) {
    if (Vert(a) || Vert(b)) return a->left < a->right ? a->left > b->left : a->right < b->right;
    return a->bottom > b->bottom;
  });
  (void)f;
  size_t start = 0;
  // The loop runs one step past the end so that the last line is closed and sorted as well.
  for (size_t i = 1; i <= ro.size(); ++i) {
    if (i < ro.size() && OnLine(ro[start], ro[i])) continue;
    // The line is sorted as a vector of its own and copied back over the same range, so the
    // positions of the other lines do not move.
    std::vector<PDWord> line(ro.begin() + (long)start, ro.begin() + (long)i);
    if (Vert(line.front())) {
      PDSafeSort(line, [](PDWord a, PDWord b) { return a->left < a->right ? a->top > b->top : a->bottom < b->bottom; });
    } else {
      PDSafeSort(line, [](PDWord a, PDWord b) { return a->left < b->left; });
    }
    std::copy(line.begin(), line.end(), ro.begin() + (long)start);
    start = i;
  }
}

// ---- The join pass for text set letter by letter.

PDWordStore *StoreOf(PDWordFinder f, PDWord w) { return f->words[w->listIndex].get(); }

bool SameLine(PDWord a, PDWord b) { return std::abs((int64_t)a->bottom - b->bottom) <= kOne; }

// Decides whether ro[i] continues the hyphenated word before it. That word needs at least two
// characters with a line end hyphen last, and ro[i] must sit on another line, unless the
// hyphenated word opens the whole order, where no layout is checked.
bool HyphenJoins(const std::vector<PDWord> &ro, size_t i) {
  PDWord prev = ro[i - 1];
  if (prev->length < 2 || !(prev->chars[prev->length - 1].charClass & PDClassLineEndHyphen)) return false;
  if (i - 1 == 0) return true;
  if (SameLine(ro[i], prev)) return false;
  PDWord p = ro[i - 2];
  if (!p || !SameLine(p, prev)) return false;
  // The gap before the hyphenated word is the measure for its line. With a gap of 4 the limit is
  // 12, and a gap of 12 or more further left refuses the join, since the line then looks like
  // separate columns or cells.
  const int64_t limit = 3 * ((int64_t)prev->left - p->right);
  for (size_t k = i - 2; k > 0; --k) {
    PDWord w = ro[k], left = ro[k - 1];
    if (!left || !SameLine(left, prev)) break;
    if ((int64_t)w->left - left->right >= limit) return false;
  }
  return true;
}

bool TouchJoins(PDWord prev, PDWord cur) {
  if (prev->length > 64 || cur->length > 64 || !SameLine(cur, prev)) return false;
  if (prev->attributes & PDWordNoSeparator) return false;
  // An eighth of the previous word's height is allowed as gap or as overlap: at height 16 the left
  // edge may lie up to 2 before or after the previous right edge.
  const int64_t tol = ((int64_t)prev->top - prev->bottom) / 8;
  return std::abs((int64_t)cur->left - prev->right) <= std::abs(tol);
}

// Rebuilds the raw pointers into the store's vectors. It must run after a change to chars, styles
// or rects, because the vectors may have moved their elements. A rotated word keeps its outline,
// which is not taken from rects.
void Relink(PDWordStore *s) {
  PDWordRec &w = s->word;
  for (size_t i = 0; i + 1 < s->rects.size(); ++i) s->rects[i].next = &s->rects[i + 1];
  if (!s->rects.empty()) s->rects.back().next = nullptr;
  for (size_t i = 0; i + 1 < s->styles.size(); ++i) s->styles[i].next = &s->styles[i + 1];
  if (!s->styles.empty()) s->styles.back().next = nullptr;
  w.chars = s->chars.data();
  w.styles = s->styles.empty() ? nullptr : s->styles.data();
  if (!(w.attributes & PDWordRotated)) w.outline = s->rects.empty() ? nullptr : (void *)s->rects.data();
}

// Joins cur onto prev; answers the word removed.
PDWord Join(PDWordFinder f, PDWord prev, PDWord cur, bool hyphen) {
  PDWordStore *a = StoreOf(f, prev), *b = StoreOf(f, cur);
  // The store with the lower list index survives, so the joined word keeps the earlier place in
  // the word list even when reading order and list order differ.
  const bool prevSurvives = prev->listIndex < cur->listIndex;
  PDWordStore *keep = prevSurvives ? a : b;
  // The joined characters are collected in a new vector first, since keep is one of the two
  // sources and writing into it directly would destroy input still to be read. Only length entries
  // count on each side.
  std::vector<PDWordChar> chars(a->chars.begin(), a->chars.begin() + prev->length);
  chars.insert(chars.end(), b->chars.begin(), b->chars.begin() + cur->length);
  std::vector<PDStyleTransition> styles = a->styles;
  QSUns16 last = styles.empty() ? prev->firstStyle : styles.back().style;
  // A transition is needed at the seam only when the style changes there. If prev has 3 characters
  // ending in style 2 and cur starts in style 5, one is added at index 3, and cur's own transition
  // at 1 moves to 4.
  if (cur->firstStyle != last) styles.push_back(PDStyleTransition{nullptr, cur->firstStyle, prev->length, f});
  for (PDStyleTransition t : b->styles) {
    t.charIndex = (QSUns16)(t.charIndex + prev->length);
    styles.push_back(t);
  }
  // Both boxes are saved before the record is edited, because w is the same record as either prev
  // or cur.
  const QSFixedRect ra{prev->left, prev->top, prev->right, prev->bottom},
      rb{cur->left, cur->top, cur->right, cur->bottom};
  PDWordRec &w = keep->word;
  w.firstStyle = prev->firstStyle;
  w.charOffset = prev->charOffset;
  w.charDelta = (signed char)std::max(-128, (int)prev->charDelta + cur->charDelta);
  // The sum fits the unsigned char because JoinPass refuses pairs of more than 255 characters.
  w.length = (unsigned char)chars.size();
  keep->chars = std::move(chars);
  keep->styles = std::move(styles);
  if (hyphen) {
    w.attributes = (QSUns16)(w.attributes | PDWordHasLineEndHyphen | PDWordEndsLine);
    // Across a line break the word's own box covers the part before the break, and the part after
    // it becomes the entry in rects. One box around both would take in unrelated text on the two
    // lines.
    w.left = ra.left, w.top = ra.top, w.right = ra.right, w.bottom = ra.bottom;
    keep->rects.assign(1, PDWordRect{rb, nullptr});
  } else if (prevSurvives) {
    w.right = cur->right;
  } else {
    w.left = ra.left;
  }
  Relink(keep);
  return prevSurvives ? cur : prev;
}

void JoinPass(PDWordFinder f, std::vector<PDWord> &ro) {
  // Indexed by listIndex, as StoreOf is, so each word's listIndex must equal its position in
  // f->words when the pass starts. The renumbering at the end restores this.
  std::vector<bool> removed(f->words.size(), false);
  bool any = false;
  // Going backwards lets a run of letters grow: when cur is absorbed, the joined word sits at i -
  // 1 and is cur in the next step. When prev is absorbed its slot becomes null, and the next step
  // skips it.
  for (size_t i = ro.size(); i-- > 1;) {
    PDWord cur = ro[i], prev = ro[i - 1];
    if (!cur || !prev || Quads(cur) || Quads(prev)) continue;
    const bool hyphen = HyphenJoins(ro, i);
    if (!hyphen && !TouchJoins(prev, cur)) continue;
    if ((int)prev->length + cur->length > 255) continue;
    PDWord gone = Join(f, prev, cur, hyphen);
    removed[gone->listIndex] = true;
    any = true;
    (gone == cur ? ro[i] : ro[i - 1]) = nullptr;
  }
  if (!any) return;
  std::vector<PDWord> packed;
  for (PDWord w : ro)
    if (w) packed.push_back(w);
  // The order drops its null slots before the removed stores are destroyed. The pointers left in
  // it stay valid, since the compaction moves only the unique_ptrs and not the stores they own.
  ro.swap(packed);
  std::vector<std::unique_ptr<PDWordStore>> kept;
  for (size_t i = 0; i < f->words.size(); ++i)
    if (!removed[i]) kept.push_back(std::move(f->words[i]));
  f->words.swap(kept);
  for (size_t i = 0; i < f->words.size(); ++i) f->words[i]->word.listIndex = (QSUns16)i;
  // The content order may still point at removed words, so it is emptied and has to be built again
  // on request.
  f->contentOrder.clear();
}

// ---- The block algorithm for pages with composite fonts.

struct Block {
  QSFixed left = 0, top = 0, right = 0, bottom = 0;
  std::vector<PDWord> items;
  // Running averages of the space between words and between lines. They turn negative when boxes
  // overlap, which is why Classify has branches for negative averages and the comparisons pass
  // them through Pos.
  double hgap = 0, vgap = 0;
  int hCount = 0, vCount = 0;
  bool hMeasured = false, vMeasured = false;
  QSUns16 flags = 0;  // 1 horizontal, 2 vertical, 4 needs sorting, 8 merged away
};

bool Covers(QSFixed lo, QSFixed hi, QSFixed x) { return lo <= x && x <= hi; }

void AddWord(Block &b, PDWord w, bool firstOfNew) {
  if (b.items.empty()) {
    b.left = w->left, b.top = w->top, b.right = w->right, b.bottom = w->bottom;
    b.items.push_back(w);
    return;
  }
  PDWord last = b.items.back();
  // The word's midpoint lies below the last word, so a new line has begun and its distance enters
  // the average. An average of 4 over one gap and a new gap of 6 give (4 * 1 + 6) / 2 = 5.
  if (Half(w->top, w->bottom) < last->bottom) {
    b.vgap = (b.vgap * b.vCount + ((double)last->bottom - w->top)) / (b.vCount + 1);
    ++b.vCount;
    b.vMeasured = true;
  }
  if (last->right < Half(w->left, w->right) && !firstOfNew) {
    const int n = (int)b.items.size();  // count - 1 gaps once w is in
    b.hgap = (b.hgap * (n - 1) + ((double)w->left - last->right)) / n;
    ++b.hCount;
    b.hMeasured = true;
  }
  b.items.push_back(w);
  b.left = std::min(b.left, w->left), b.right = std::max(b.right, w->right);
  b.top = std::max(b.top, w->top), b.bottom = std::min(b.bottom, w->bottom);
}

// The marks of w against s under the block's gaps: 0x80 far and 0x40 near
// horizontally, 0x20 far and 0x10 near vertically.
int Classify(const Block &blk, PDWord w, PDWord s) {
  const double a = blk.hgap, b = blk.vgap;
  // Distances are positive when the boxes are apart and negative when they overlap, whichever of
  // the two comes first on the axis.
  double dh = w->left > s->left ? (double)w->left - s->right : (double)s->left - w->right;
  const double dv = w->bottom < s->bottom ? (double)s->bottom - w->top : (double)w->bottom - s->top;
  const double m = std::min((double)Height(w), (double)Width(w));
  // A word marked as followed by a gap has that space taken off the distance, so the expected
  // space alone does not count as far.
  if (s->attributes & PDWordGapAfter) dh -= m;
  int marks = 0;
  if (a >= 0 && dh >= 0) {
    // Far means more than 2.5 times the average gap and more than a quarter of the word's smaller
    // side. With an average of 4 and a side of 12, a distance of 11 is marked and one of 10 is
    // not.
    if (dh - a > 1.5 * a && m / 4 < dh) marks |= 0x80;
  } else if (a >= 0) {
    if (a - dh > 1.5 * a && m / 4 < -dh) marks |= 0x80;
  } else if (dh >= 0) {
    if (dh - a > -1.5 * a && m / 4 < dh) marks |= 0x80;
  } else if ((dh - a >= 1.5 * a ? dh - a : m) / 4 < -dh) {
    marks |= 0x80;
  } else if (dh - a < a / 2) {
    marks |= 0x40;
  }
  if (b >= 0 && dv >= 0) {
    if (dv - b > 1.5 * b) marks |= 0x20;
  } else if (b >= 0) {
    if (b - dv > 1.5 * b) marks |= 0x20;
  } else if (dv >= 0) {
    if (dv - b > -1.5 * b) marks |= 0x20;
  } else if (dv - b < 1.5 * b) {
    marks |= 0x20;
  } else if (dv - b < b / 2) {
    marks |= 0x10;
  }
  // A block of one word has no measured gaps yet and its averages are 0, so even a small space
  // would count as far. Distances below the word's own width or height are therefore forgiven.
  if (blk.items.size() < 2) {
    if ((marks & 0x80) && std::abs(dh) < Width(w)) marks &= ~0x80;
    if ((marks & 0x20) && std::abs(dv) < Height(w)) marks &= ~0x20;
  }
  // BlockAlgorithm reads only whether some mark is set and whether 0x20 is among them.
  return marks;
}

// Judges a word by its first style alone. The Type 0 answer is returned separately, so the caller
// can tell a horizontal composite font, which leaves the direction open, from a simple font, which
// settles it.
bool VerticalFont(PDWordFinder f, PDWord w, bool *type0) {
  PDFont font = PDWordFinderStyleFont(f, w->firstStyle);
  *type0 = font && PDFontIsType0(font);
  if (!*type0) return false;
  const PDContentFontProcs *procs = PDGetContentFontProcs();
  if (procs->isVertical(font)) return true;
  const char *enc = procs->fontGetEncodingName(font);
  const size_t n = enc ? std::strlen(enc) : 0;
  // Predefined vertical CMaps such as Identity-V end in V, so the name catches vertical fonts that
  // the font procedure does not report.
  return n > 0 && enc[n - 1] == 'V';
}

// A negative average would turn a tolerance into its opposite, so overlap counts as no gap at all.
double Pos(double v) { return v < 0 ? 0 : v; }

// Answers -1 when a comes first, 1 when b does and 0 when neither is clear. On a horizontal page
// the side outranks the height: with gaps of 10, a block from 0 to 100 precedes one from 120 to
// 220 even if the latter stands higher. On a vertical page height outranks the side, and right
// comes before left.
int ComparePage(const Block &a, const Block &b, bool vertical) {
  const double th = Pos((a.hgap + b.hgap) / 2), tv = Pos((a.vgap + b.vgap) / 2);
  if (!vertical) {
    if (a.left + th / 2 < b.left && a.right < b.right) return -1;
    if (b.left + th / 2 < a.left && b.right < a.right) return 1;
    if (a.top > b.top + tv / 2) return -1;
    if (b.top > a.top + tv / 2) return 1;
    return 0;
  }
  if (a.top > b.top + tv / 2 && a.bottom > b.bottom) return -1;
  if (b.top > a.top + tv / 2 && b.bottom > a.bottom) return 1;
  if (a.right > b.right + th / 2) return -1;
  if (b.right > a.right + th / 2) return 1;
  return 0;
}

// Whether x must come before the earlier block u (blocks of the page's
// direction).
bool MustPrecede(const Block &x, const Block &u, bool vertical) {
  const double th = Pos((x.hgap + u.hgap) / 2), tv = Pos((x.vgap + u.vgap) / 2);
  if (!vertical) {
    // A block wholly to the left goes first at any height and one wholly to the right does not;
    // only blocks that share horizontal space are ordered by their tops.
    const bool wholeLeft = x.right + th / 2 < u.left, wholeRight = u.right + th / 2 < x.left;
    return wholeLeft || (!wholeRight && x.top > u.top + tv / 2);
  }
  const bool uBelow = u.top + tv / 2 < x.bottom, uAbove = x.top + tv / 2 < u.bottom;
  return uBelow || (!uAbove && x.right > u.right + th / 2);
}

// A block sorts with the tolerance its order reads at 0; the other one
// takes half the first word's extent on its axis and stays for the sorted
// copies.
void SortBlock(Block &b) {
  if (b.items.empty()) return;
  if (b.flags & 2) {
    gTolY = 0, gTolX = Width(b.items.front()) / 2;
    PDSafeSort(b.items, ColumnBefore);
  } else {
    gTolX = 0, gTolY = Height(b.items.front()) / 2;
    PDSafeSort(b.items, LineBefore);
  }
}

void BlockAlgorithm(PDWordFinder f, std::vector<PDWord> &ro) {
  // The first sort runs without tolerance. SortBlock changes both values later, so leftovers from
  // an earlier page must not reach this sort.
  gTolX = gTolY = 0;
  PDSafeSort(ro, LineBefore);
  f->columns.clear();
  // With fewer than two words no column is recorded, and the search near a point then scans the
  // whole order.
  if (ro.size() < 2) return;
  // Blocks are held by pointer because current, target and found must stay valid while the vector
  // grows.
  std::vector<std::unique_ptr<Block>> blocks;
  blocks.push_back(std::make_unique<Block>());
  Block *current = blocks.back().get();
  AddWord(*current, ro[0], true);
  for (size_t i = 1; i < ro.size(); ++i) {
    PDWord w = ro[i], s = ro[i - 1];
    Block *target = current;
    bool fresh = false;
    const int marks = Classify(*current, w, s);
    if (marks) {
      PDWord last = current->items.back();
      auto gapOk = [&](PDWord from) {
        const double gap = (double)from->bottom - w->top;
        // The word may lie below the other by up to two thirds of the smaller height: with heights
        // 12 and 9 the limit is 6. A word beside or above gives a negative gap and passes.
        return gap <= 2.0 / 3.0 * std::min((double)Height(from), (double)Height(w));
      };
      // True when the word spans one of the block's side edges. A word lying entirely between the
      // edges fails this test and goes to the search below, which can find the current block
      // again.
      const bool coversEdge = Covers(w->left, w->right, current->left) || Covers(w->left, w->right, current->right);
      if (!coversEdge) {
        Block *found = nullptr;
        // The loop does not stop at a match, so among several blocks under the word the one
        // created last is taken.
        for (auto &b : blocks)
          if (Covers(b->left, b->right, w->left) || Covers(b->left, b->right, w->right)) found = b.get();
        if (found && gapOk(found->items.back())) {
          target = found;
        } else {
          fresh = true;
        }
      } else if ((marks & 0x20) && !gapOk(last)) {
        fresh = true;
      }
    }
    // Scattered text could make a block of every word, and the merging
    // and ordering below grow with the cube of the blocks: past the bound
    // a word stays with the block it was compared against.
    if (fresh && blocks.size() >= kMaxBlocks) fresh = false;
    if (fresh) {
      blocks.push_back(std::make_unique<Block>());
      target = blocks.back().get();
    }
    AddWord(*target, w, fresh);
    current = target;
  }
  // Directions.
  int hWords = 0, vWords = 0;
  // The first word that settles the matter decides for its block: a vertical font makes it
  // vertical, a simple font horizontal. Horizontal Type 0 words settle nothing and the scan goes
  // on.
  for (auto &b : blocks) {
    for (PDWord w : b->items) {
      bool type0 = false;
      if (VerticalFont(f, w, &type0)) {
        b->flags = 2;
        break;
      }
      if (!type0 && !b->flags) {
        b->flags = 1;
        break;
      }
    }
    // Without a deciding font the tighter spacing shows the direction of the text: a word gap of 3
    // against a line gap of 6 means horizontal lines.
    if (!b->flags && b->hMeasured && b->vMeasured && b->hgap != b->vgap) b->flags = b->hgap < b->vgap ? 1 : 2;
    if (b->flags == 1) hWords += (int)b->items.size();
    if (b->flags == 2) vWords += (int)b->items.size();
  }
  // Blocks vote with their word counts, so one long block outweighs several short ones, and a tie
  // is horizontal. Undecided blocks then follow the page.
  const bool vertical = vWords > hWords;
  for (auto &b : blocks)
    if (!b->flags) b->flags = vertical ? 2 : 1;
  // Merging.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < blocks.size(); ++i) {
      Block &a = *blocks[i];
      if (a.flags & 8) continue;
      for (size_t j = i + 1; j < blocks.size(); ++j) {
        Block &b = *blocks[j];
        if ((b.flags & 8) || (b.flags & 3) != (a.flags & 3)) continue;
        const double gh = Pos(a.hgap) + kOne, gv = Pos(a.vgap) + kOne;
        if (b.right < a.left - gh || b.left > a.right + gh || b.top < a.bottom - gv || b.bottom > a.top + gv) continue;
        const int na = a.hCount, nb = b.hCount, ma = a.vCount, mb = b.vCount;
        // Averages are combined by the number of gaps behind them: 4 over 3 gaps and 8 over 1 give
        // 20 / 4 = 5. Without any gaps the result is 0, which avoids dividing by zero.
        a.hgap = na + nb ? (a.hgap * na + b.hgap * nb) / (na + nb) : 0;
        a.vgap = ma + mb ? (a.vgap * ma + b.vgap * mb) / (ma + mb) : 0;
        a.hCount = na + nb, a.vCount = ma + mb;
        a.hMeasured = a.hMeasured || b.hMeasured, a.vMeasured = a.vMeasured || b.vMeasured;
        a.items.insert(a.items.end(), b.items.begin(), b.items.end());
        a.left = std::min(a.left, b.left), a.right = std::max(a.right, b.right);
        a.top = std::max(a.top, b.top), a.bottom = std::min(a.bottom, b.bottom);
        // The other block's words were appended at the end, so the merged block has to be sorted
        // again before it is listed.
        a.flags |= 4;
        b.flags |= 8;
        b.items.clear();
        changed = true;
      }
    }
  }
  std::vector<Block *> list;
  for (auto &b : blocks) {
    if (b->flags & 8) continue;
    if (b->flags & 4) {
      SortBlock(*b);
      b->flags &= ~4;
    }
    list.push_back(b.get());
  }
  auto move = [&](size_t from, size_t to) {
    Block *b = list[from];
    list.erase(list.begin() + (long)from);
    // Erasing shifts the later entries down by one, so a target behind the old place is reduced by
    // one: moving entry 1 before entry 4 inserts at 3.
    list.insert(list.begin() + (long)(to > from ? to - 1 : to), b);
  };
  // Pass 1: blocks that come before their predecessor.
  for (Block *b : std::vector<Block *>(list)) {
    const size_t at = (size_t)(std::find(list.begin(), list.end(), b) - list.begin());
    if (at == 0 || ComparePage(*b, *list[at - 1], vertical) >= 0) continue;
    for (size_t j = 0; j < at; ++j)
      if (ComparePage(*b, *list[j], vertical) < 0) {
        move(at, j);
        break;
      }
  }
  // Pass 2: blocks of the page's direction.
  const QSUns16 pageDir = vertical ? 2 : 1;
  for (Block *b : std::vector<Block *>(list)) {
    if ((b->flags & 3) != pageDir) continue;
    const size_t at = (size_t)(std::find(list.begin(), list.end(), b) - list.begin());
    for (size_t j = 0; j < at; ++j)
      if (MustPrecede(*b, *list[j], vertical)) {
        move(at, j);
        break;
      }
  }
  // Pass 3: blocks of the other direction.
  for (Block *b : std::vector<Block *>(list)) {
    if ((b->flags & 3) == pageDir) continue;
    const size_t at = (size_t)(std::find(list.begin(), list.end(), b) - list.begin());
    bool behind = false;
    // Blocks of the other direction are compared by the rules of their own direction, hence the
    // negated flag.
    for (size_t j = at + 1; j < list.size() && !behind; ++j) behind = ComparePage(*list[j], *b, !vertical) < 0;
    if (!behind) continue;
    // The block goes in front of the first later block that has the page's direction or that it
    // precedes. If that is the very next block, the move leaves it where it is.
    for (size_t j = at + 1; j < list.size(); ++j)
      if ((list[j]->flags & 3) == pageDir || ComparePage(*b, *list[j], !vertical) < 0) {
        move(at, j);
        break;
      }
  }
  ro.clear();
  for (Block *b : list) {
    if (b->items.empty()) continue;
    PDColumnRegion c{(QSInt32)ro.size(), 0, b->left, b->top, b->right, b->bottom, (QSUns16)(b->flags & 3)};
    for (PDWord w : b->items) {
      if (b->flags & 2) {
        // The block's direction is written into its words, because Scan picks its rules from the
        // word's attribute and not from the column.
        w->attributes |= PDWordVertical;
      } else {
        w->attributes &= (QSUns16)~PDWordVertical;
      }
      ro.push_back(w);
    }
    c.last = (QSInt32)ro.size() - 1;
    f->columns.push_back(c);
  }
}

// ---- The word nearest a point.

bool PointIn(QSFixed x, QSFixed y, const QSFixedRect &r) {
  return std::min(r.left, r.right) <= x && x <= std::max(r.left, r.right) && std::min(r.top, r.bottom) <= y &&
         y <= std::max(r.top, r.bottom);
}

// Scans ro[from..to]: answers the stopping entry (inside) or the candidate.
PDWord *Scan(PDWordFinder f, size_t from, size_t to, QSFixed x, QSFixed y, bool *inside) {
  // The first word that would follow the point in reading order is remembered, but the scan goes
  // on, since a later word may still contain the point.
  PDWord *candidate = nullptr;
  *inside = false;
  for (size_t i = from; i <= to && i < f->readingOrder.size(); ++i) {
    PDWord w = f->readingOrder[i];
    PDWord *entry = &f->readingOrder[i];
    if (Quads(w)) {
      QSFixedQuad q;
      for (QSInt16 n = 0; PDWordGetQuad(w, n, &q); ++n) {
        QSFixedRect b;
        // A rotated word is hit by the bounding rectangle of each quad, so points in the corners
        // around slanted text count as inside.
        QSFixedQuadBounds(&q, &b);
        if (PointIn(x, y, b)) {
          *inside = true;
          return entry;
        }
        if (!candidate) {
          if (Vert(w) ? (b.left <= x && x <= b.right && b.top > y) || b.right < x
                      : b.bottom <= y && y <= b.top && b.left > x)
            candidate = entry;
        }
      }
      continue;
    }
    QSFixedRect r;
    for (QSInt16 n = 0; PDWordGetNthRect(w, n, &r); ++n) {
      if (Vert(w)) {
        const QSFixed l = std::min(r.left, r.right), rt = std::max(r.left, r.right);
        // Columns run to the left, so the first word entirely left of the point begins the text
        // after it.
        if (r.right < x && !candidate) candidate = entry;
        if (l <= x && x <= rt) {
          if (y > r.top && n == 0 && !candidate) candidate = entry;
          if (r.bottom <= y && y <= r.top) {
            *inside = true;
            return entry;
          }
        }
      } else {
        // For horizontal text, a word whose top is under the point is on a later line. The tests
        // below handle the point's own line, where a word starting to the right becomes the
        // candidate; only its first rectangle counts there, not a continuation after a hyphen.
        if (r.top < y && !candidate) candidate = entry;
        if (r.bottom <= y && y <= r.top) {
          if (x < r.left && n == 0 && !candidate) candidate = entry;
          if (r.left <= x && x <= r.right) {
            *inside = true;
            return entry;
          }
        }
      }
    }
  }
  return candidate;
}

}  // namespace

PDFont PDWordFinderStyleFont(PDWordFinder f, QSUns16 style) {
  // Null stands for no font at every step: an unknown style, a finder without a document or font
  // table, or a negative font index.
  if (!f || style >= f->styles.size() || !f->doc) return nullptr;
  void *table = PDDocGetFontTable(f->doc);
  if (!table) return nullptr;
  const QSInt16 index = f->styles[style].font;
  if (index < 0) return nullptr;
  return PDGetContentFontProcs()->fontFromIndex(static_cast<PDDocFontTable>(table), index);
}

QSBool PDFontIsType0(PDFont font) { return font && font->subtype == QSAtom_Type0; }

QSBool PDPageHasType0Font(PDPage page) {
  if (!page) return 0;
  bool found = false;
  // A font that cannot be read is shown in the substitute, no Type 0 font.
  const QSErrorCode err = QSTry([&] {
    PDPageEnumFonts(
        page,
        [](PDFont font, const char *, void *data) -> QSBool {
          if (!PDFontIsType0(font)) return 1;
          *static_cast<bool *>(data) = true;
          // Returning 0 ends the enumeration, as one Type 0 font is enough for the answer.
          return 0;
        },
        &found);
  });
  if (PDContentErrorGoesOn(err)) QSRaiseNoReturn(err);
  return found ? 1 : 0;
}

void PDWordsSortInOrder(std::vector<PDWord> &words, int kind) {
  if (kind == 3) {
    PDSafeSort(words, ColumnBefore);
  } else {
    PDSafeSort(words, LineBefore);
  }
}

void PDWordFinderOrderWords(PDWordFinder f) {
  std::vector<PDWord> ro;
  for (auto &s : f->words) ro.push_back(&s->word);
  // Pages ordered by lines keep no columns, and the search near a point takes the empty list as
  // its sign to scan everything.
  f->columns.clear();
  if (f->type0Page) {
    BlockAlgorithm(f, ro);
  } else {
    LineAlgorithm(f, ro);
  }
  if ((f->flags & PDFinderRoff) && f->requested >= 1) {
    // The second pass takes up pairs the first one skipped next to a slot it had just emptied;
    // after packing, those words are direct neighbours.
    JoinPass(f, ro);
    JoinPass(f, ro);
  }
  // Numbered after the joins, so that each word's readingIndex leads back to its entry in the
  // reading order.
  for (size_t i = 0; i < ro.size(); ++i) ro[i]->readingIndex = (QSUns16)i;
  f->readingOrder = std::move(ro);
}

PDWord *PDWordFinderBuildReadingOrder(PDWordFinder f) {
  if (!f) QSRaiseNoReturn(QSErrBadParm);
  PDWordFinderOrderWords(f);
  // The array belongs to the finder, and the next ordering replaces it.
  return f->readingOrder.empty() ? nullptr : f->readingOrder.data();
}

PDWord *PDWordFinderBuildContentOrder(PDWordFinder f) {
  if (!f || !(f->options & PDWordFinderKeepContentOrder) || f->words.empty()) return nullptr;
  f->contentOrder.clear();
  for (auto &s : f->words) f->contentOrder.push_back(&s->word);
  // Also owned by the finder: a further call refills it and a join pass empties it, so the pointer
  // should not be kept across either.
  return f->contentOrder.data();
}

PDWord *PDWordFinderGetSortedWords(PDWordFinder f, QSInt16 kind) {
  if (!f || f->words.empty()) return nullptr;
  std::vector<PDWord> v;
  // The stored reading order serves only when it covers every word; otherwise, and for kinds other
  // than 2 and 3, the copy follows the word list.
  if (kind == 0 && f->readingOrder.size() == f->words.size()) {
    v = f->readingOrder;
  } else {
    for (auto &s : f->words) v.push_back(&s->word);
    if (kind == 2 || kind == 3) PDWordsSortInOrder(v, kind);
  }
  // The caller receives an allocation of its own. The array outlives a new ordering, but the words
  // it points to still belong to the finder.
  auto *out = static_cast<PDWord *>(QSMemAllocChecked((QSInt32)(v.size() * sizeof(PDWord))));
  std::memcpy(out, v.data(), v.size() * sizeof(PDWord));
  return out;
}

PDWord *PDWordFinderGetReadingOrderEntry(PDWordFinder f, PDWord word) {
  if (!f || !word || f->readingOrder.empty() || word->readingIndex >= f->readingOrder.size()) return nullptr;
  return &f->readingOrder[word->readingIndex];
}

QSInt32 PDWordFinderGetReadingOrderIndex(PDWordFinder f, PDWord *entry) {
  if (!f || !entry || !*entry || f->readingOrder.empty()) QSRaiseNoReturn(QSErrBadParm);
  // The entry must point into the finder's reading order itself; an entry of a sorted copy gives a
  // meaningless difference.
  return (QSInt32)(entry - f->readingOrder.data());
}

QSInt32 PDWordGetIndex(PDWordFinder f, PDWord word) {
  if (!f || !word) QSRaiseNoReturn(QSErrBadParm);
  return word->listIndex;
}

PDWord PDWordFinderFindWordAtCharOffset(PDWordFinder f, QSInt32 offset) {
  if (!f) return nullptr;
  for (auto &s : f->words) {
    const PDWordRec &w = s->word;
    // The range is half open: a word at offset 10 with length 4 answers for 10 to 13.
    if (w.charOffset <= offset && offset < (QSInt32)w.charOffset + w.length) return &s->word;
  }
  return nullptr;
}

PDWord *PDWordFinderFindWordNearPoint(PDWordFinder f, QSFixed x, QSFixed y, QSBool *inside, QSBool preferFirst) {
  bool in = false;
  if (inside) *inside = 0;
  if (!f || f->words.empty() || f->readingOrder.empty()) return nullptr;
  auto done = [&](PDWord *e, bool i) {
    if (inside) *inside = i ? 1 : 0;
    return e;
  };
  if (f->columns.empty()) {
    PDWord *e = Scan(f, 0, f->readingOrder.size() - 1, x, y, &in);
    return done(e, in);
  }
  const auto &cols = f->columns;
  for (const PDColumnRegion &c : cols) {
    if (PointIn(x, y, QSFixedRect{c.left, c.top, c.right, c.bottom})) {
      PDWord *e = Scan(f, (size_t)c.first, (size_t)c.last, x, y, &in);
      // Inside a region that offers no candidate, the point lies past its text, so the region's
      // last word is answered as not hit.
      return e ? done(e, in) : done(&f->readingOrder[(size_t)c.last], false);
    }
  }
  const PDColumnRegion *chosen = nullptr;
  size_t chosenAt = 0, stop = cols.size();
  for (size_t k = 0; k < cols.size(); ++k) {
    const PDColumnRegion &c = cols[k];
    if (c.flags & 2) {
      // Outside all regions, the last one in order that begins before the point is chosen: for
      // vertical text its top is at or above the point and its right edge at or beyond it. The
      // search stops at a region that already follows the point.
      if (!(y > c.top) && !(x > c.right)) chosen = &c, chosenAt = k;
      if ((!(y > c.top) && x > c.right && y > c.bottom) || (y > c.top && x < c.right)) {
        stop = k;
        break;
      }
    } else {
      if (!(x < c.left) && y < c.top) chosen = &c, chosenAt = k;
      if (c.left > x && y > c.bottom) {
        stop = k;
        break;
      }
    }
  }
  // The point comes before all the text considered, so the region that stopped the search supplies
  // its first or last word as preferFirst asks. If no region stopped it either, there is no
  // answer.
  if (!chosen) {
    if (stop >= cols.size()) return nullptr;
    const PDColumnRegion &c = cols[stop];
    return done(&f->readingOrder[(size_t)(preferFirst ? c.first : c.last)], false);
  }
  PDWord *e = Scan(f, (size_t)chosen->first, (size_t)chosen->last, x, y, &in);
  if (e) return done(e, in);
  // The point lies behind the chosen region's text, so reading continues with the first word of
  // the next region.
  if (chosenAt + 1 < cols.size()) return done(&f->readingOrder[(size_t)cols[chosenAt + 1].first], false);
  return done(&f->readingOrder[(size_t)chosen->last], true);
}
