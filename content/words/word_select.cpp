// Text selections: page nodes of word ranges, made from rectangles,
// character ranges, word ranges or given ranges, joined into lists, and
// walked for their outlines and their text.
#include "word_select_priv.h"

#include <cstring>

#include "pd_doc.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// An end value standing for the page's last word. The word count isn't known when such a range is
// made, so WithWords replaces it with the count once the word list is at hand.
constexpr QSInt32 kPageEnd = 0x7FFFFFFF;
// Inverted on both axes (left beyond right, bottom above top), so no normalized rectangle can
// equal it. In a node's bbox it means the box has not been worked out yet.
const QSFixedRect kEmptyRect{0x7FFFFFFE, (QSFixed)0x80000001, (QSFixed)0x80000001, 0x7FFFFFFE};

// Shared by all selections. The table is built by the first PDTextSelectEnumText that finds the
// switch on, and dropped when the switch goes off.
bool gKeepLigatures = false;
PDLigatureTable gLigatures = nullptr;

// Compares exactly with the marker: a rectangle of zero size such as {0, 0, 0, 0} is not empty in
// this sense.
bool IsEmpty(const QSFixedRect &r) {
  return r.left == kEmptyRect.left && r.top == kEmptyRect.top && r.right == kEmptyRect.right &&
         r.bottom == kEmptyRect.bottom;
}

// The caller owns the node and frees it with PDTextSelectDestroy. It has no ranges yet, and its
// box is marked as unknown.
PDTextSelect NewNode(PDDoc doc, LymObj page) {
  auto *n = new (std::nothrow) PDTextSelectRec;
  if (!n) QSRaiseNoReturn(QSErrNoMemory);
  n->doc = doc;
  n->page = page;
  n->bbox = kEmptyRect;
  return n;
}

// Takes the page's word list in the document's cached finder for the
// length of body; the ranges' page ends are resolved first.
template <class Body>
void WithWords(PDTextSelect node, Body body) {
  PDWordFinder f = PDDocGetWordFinder(node->doc, 0);
  if (!f) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 page = PDTextSelectGetPage(node);
  // A negative number means that the page object could not be found in the page tree.
  if (page < 0) QSRaiseNoReturn(QSErrBadParm);
  PDWord first = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(f, page, &first, nullptr, nullptr, &count);
  // Whatever body raises is caught here, so that the word list is released before the error goes
  // on to the caller.
  QSErrorCode err = QSTry([&] {
    // The resolved end stays in the node: with 10 words on the page, {3, kPageEnd} becomes {3, 10}
    // for later calls too.
    for (PDTextSelectRange &r : node->ranges)
      if (r.end == kPageEnd) r.end = count;
    body(f, count);
  });
  PDWordFinderReleaseWordList(f, page);
  QSRaiseIfError(err);
}

// Calls each(word) for every selected word of the node, in list order.
template <class Each>
void ForSelected(PDWordFinder f, QSInt32 count, const PDTextSelect node, Each each) {
  // Going through a mask gives a word covered by several ranges just once, and in list order
  // however the ranges are ordered.
  std::vector<unsigned char> mask;
  PDTextSelectMaskOf(node, count, &mask);
  // A false answer from each ends the walk of this node's words.
  for (QSInt32 i = 0; i < count; ++i)
    if (mask[(size_t)i] && !each(PDWordFinderGetNthWord(f, i))) return;
}

QSFixedQuad Around(const QSFixedRect &r) {
  // tl, tr, br, bl: the order the intersection test walks.
  return QSFixedQuad{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
}

// One touching piece of the word is enough. Words with a quad outline are tested by their corners,
// the others by their rectangles. rect has to be normalized by the caller, as
// PDDocCreateTextSelect does.
bool WordMeets(PDWord w, const QSFixedRect &rect) {
  if (PDWordHasQuadOutline(w)) {
    const QSFixedQuad q = Around(rect);
    const QSFixedPoint b[4] = {q.tl, q.tr, q.bl, q.br};
    for (auto *n = static_cast<PDWordQuad *>(w->outline); n; n = n->next)
      if (PDQuadsIntersect(n->corner, b)) return true;
    return false;
  }
  QSFixedRect r;
  // PDWordGetNthRect answers false past the word's last rectangle, which ends the loop.
  for (QSInt16 n = 0; PDWordGetNthRect(w, n, &r); ++n) {
    QSFixedRect a = r;
    QSFixedRectNormalize(&a);
    if (QSFixedRectsOverlap(&a, &rect)) return true;
  }
  return false;
}

// Expects ascending indexes: 4, 5, 6, 9 give {4, 7} and {9, 10}. A range that reaches into a
// further word by endChars is left as it is, since moving its end would change what endChars
// refers to.
void AddIndex(std::vector<PDTextSelectRange> &ranges, QSInt32 i) {
  if (!ranges.empty() && ranges.back().end == i && ranges.back().endChars == 0) {
    ranges.back().end = i + 1;
    return;
  }
  ranges.push_back(PDTextSelectRange{i, i + 1, 0, 0});
}

// The word holding the lowest page position in from..to-1 (the first in
// list order on a tie), without probing each position.
PDWord FirstWordIn(PDWordFinder f, QSInt32 count, QSInt32 from, QSInt32 to) {
  PDWord best = nullptr;
  // Starting at to shuts out words that begin at or after the end of the span.
  QSInt32 bestAt = to;
  for (QSInt32 i = 0; i < count; ++i) {
    PDWord w = PDWordFinderGetNthWord(f, i);
    const QSInt32 start = w->charOffset, end = start + w->length;
    // A word begun before the span counts from the span's start: one at 10..14 with from 12 gets
    // 12. The test below drops words that end before from, and the strict comparison keeps the
    // earlier word on a tie.
    const QSInt32 at = std::max(start, from);
    if (at < end && at < bestAt) best = w, bestAt = at;
  }
  return best;
}

PDPage Checked(PDPage page) {
  if (!page) QSRaiseNoReturn(QSErrBadParm);
  return page;
}

// Builds a one-node selection for a page from its word list; frees a
// partial one on failure; null when it ends without ranges.
template <class Fill>
PDTextSelect MakeForPage(PDDoc doc, QSInt32 pageNum, Fill fill) {
  // Made outside the QSTry: if this raises, there is no node to free yet.
  PDTextSelect s = PDTextSelectNew(doc, pageNum);
  QSErrorCode err = QSTry([&] { WithWords(s, [&](PDWordFinder f, QSInt32 count) { fill(s, f, count); }); });
  // The node is destroyed first because QSRaiseIfError doesn't come back when there is an error.
  // Without one, the selection was merely empty and the answer is null.
  if (err || s->ranges.empty()) {
    PDTextSelectDestroy(s);
    QSRaiseIfError(err);
    return nullptr;
  }
  return s;
}

}  // namespace

// One byte per word, 1 when selected. Character offsets don't cut a word: a word touched by a
// range counts as a whole. Overlapping ranges simply set the same bytes again.
void PDTextSelectMaskOf(const PDTextSelect node, QSInt32 count, std::vector<unsigned char> *mask) {
  mask->assign((size_t)std::max<QSInt32>(count, 0), 0);
  for (const PDTextSelectRange &r : node->ranges) {
    // Clamping keeps ranges from outside within the mask: {-2, 50} on a page of 10 words marks 0
    // to 9.
    const QSInt32 from = std::max<QSInt32>(r.first, 0), to = std::min<QSInt32>(r.end, count);
    for (QSInt32 i = from; i < to; ++i) (*mask)[(size_t)i] = 1;
    // With endChars set, the range reaches into the word at end, which is otherwise excluded: {2,
    // 4, 0, 3} marks words 2, 3 and 4.
    if (r.endChars != 0 && r.end >= 0 && r.end < count) (*mask)[(size_t)r.end] = 1;
  }
}

extern "C" PDTextSelect PDTextSelectNew(PDDoc doc, QSInt32 pageNum) {
  if (!doc || pageNum < 0) QSRaiseNoReturn(QSErrBadParm);
  PDPage page = PDDocAcquirePage(doc, pageNum);
  // The node keeps the page's object rather than the acquired page or its number, so the page can
  // be released here. PDTextSelectGetPage asks the page tree for the number at each call.
  LymObj obj = PDPageGetLymObj(page);
  PDPageRelease(page);
  return NewNode(doc, obj);
}

// Frees the node and all nodes linked after it; null is fine. The link is read before its node is
// deleted.
extern "C" void QSCALL PDTextSelectDestroy(PDTextSelect s) {
  while (s) {
    PDTextSelect next = s->next;
    delete s;
    s = next;
  }
}

// Answers -1 for a null node and for a page whose number can't be had; running out of memory is
// still raised.
extern "C" QSInt32 QSCALL PDTextSelectGetPage(PDTextSelect node) {
  if (!node) return -1;
  QSInt32 page = -1;
  QSTryIgnoreButNoMemory([&] { page = PDPageTreeGetPageNum(node->page); });
  return page;
}

extern "C" PDDoc PDTextSelectGetDoc(PDTextSelect node) { return node ? node->doc : nullptr; }
extern "C" QSUns32 PDTextSelectGetFlags(PDTextSelect node) { return node ? node->flags : 0; }
extern "C" void PDTextSelectSetFlags(PDTextSelect node, QSUns32 flags) {
  if (!node) QSRaiseNoReturn(QSErrBadParm);
  node->flags = flags;
}
// PDTextSelectEnumText reads this from the first node it is given and applies it to the whole
// list, so it has to be set on that node.
extern "C" void PDTextSelectSetColumnOrder(PDTextSelect node) {
  if (node) node->columnOrder = 1;
}

extern "C" QSInt32 QSCALL PDTextSelectGetNumRanges(PDTextSelect node) {
  return node ? (QSInt32)node->ranges.size() : 0;
}

extern "C" void QSCALL PDTextSelectGetRange(PDTextSelect node, QSInt32 n, PDTextSelectRange *range) {
  if (!node || !range || n < 0 || n > (QSInt32)node->ranges.size()) QSRaiseNoReturn(QSErrBadParm);
  // The index just past the last range is accepted, and leaves *range untouched.
  if (n == (QSInt32)node->ranges.size()) return;
  // The empty body is deliberate: WithWords resolves page ends before calling it, so the caller
  // gets a real word index.
  if (node->ranges[(size_t)n].end == kPageEnd) WithWords(node, [](PDWordFinder, QSInt32) {});
  *range = node->ranges[(size_t)n];
}

extern "C" PDTextSelect QSCALL PDDocCreateTextSelect(PDDoc doc, QSInt32 pageNum, const QSFixedRect *rect) {
  if (!doc || pageNum < 0 || !rect) return nullptr;
  QSFixedRect r = *rect;
  QSFixedRectNormalize(&r);
  // A single point is refused, but a rectangle flat in one direction goes on and can still select
  // words.
  if (r.left == r.right && r.top == r.bottom) return nullptr;
  return MakeForPage(doc, pageNum, [&](PDTextSelect s, PDWordFinder f, QSInt32 count) {
    for (QSInt32 i = 0; i < count; ++i) {
      PDWord w = PDWordFinderGetNthWord(f, i);
      if (w && WordMeets(w, r)) AddIndex(s->ranges, i);
    }
  });
}

// The ranges are copied as given, without sorting, joining or checking them against the page.
// kPageEnd is allowed, since WithWords resolves it later.
extern "C" PDTextSelect QSCALL PDTextSelectCreateRanges(PDPage page, const PDTextSelectRange *ranges, QSInt32 count) {
  // Missing ranges answer null before the page is looked at, while the two hilite functions below
  // check the page first and raise when it is null.
  if (!ranges || count <= 0) return nullptr;
  Checked(page);
  PDTextSelect s = PDTextSelectNew(PDPageGetDoc(page), PDPageGetNumber(page));
  QSErrorCode err = QSTry([&] { s->ranges.assign(ranges, ranges + count); });
  if (err) {
    PDTextSelectDestroy(s);
    QSRaiseNoReturn(err);
  }
  return s;
}

// Each pair is a word index and a word count, where a count of 0 means one word. A pair that
// begins where the last range ends extends it: (2, 3) and (5, 0) give the single range {2, 6}.
extern "C" PDTextSelect QSCALL PDTextSelectCreateWordHilite(PDPage page, const QSUns16 *pairs, QSInt32 count) {
  Checked(page);
  if (!pairs || count <= 0) return nullptr;
  return MakeForPage(PDPageGetDoc(page), PDPageGetNumber(page), [&](PDTextSelect s, PDWordFinder, QSInt32 words) {
    for (QSInt32 k = 0; k < count; ++k) {
      const QSInt32 index = pairs[2 * k], n = pairs[2 * k + 1] ? pairs[2 * k + 1] : 1;
      if (index >= words) continue;
      if (s->ranges.empty() || s->ranges.back().end != index)
        s->ranges.push_back(PDTextSelectRange{index, index, 0, 0});
      // Cut at the page's last word: (8, 5) on a page of 10 words ends at 10.
      s->ranges.back().end = std::min(index + n, words);
    }
  });
}

// Each pair is a character offset on the page and a length, where 0 takes the rest of the word
// found there. The result is word ranges with character offsets into their first and last words.
extern "C" PDTextSelect QSCALL PDTextSelectCreatePageHilite(PDPage page, const QSUns16 *pairs, QSInt32 count) {
  Checked(page);
  if (!pairs || count <= 0) return nullptr;
  return MakeForPage(PDPageGetDoc(page), PDPageGetNumber(page), [&](PDTextSelect s, PDWordFinder f, QSInt32 words) {
    if (words < 1) return;
    PDWord last = PDWordFinderGetNthWord(f, words - 1);
    const QSInt32 pageEnd = (QSInt32)last->charOffset + last->length;
    for (QSInt32 k = 0; k < count; ++k) {
      const QSInt32 offset = pairs[2 * k], length = pairs[2 * k + 1] ? pairs[2 * k + 1] : 1;
      PDWord w = FirstWordIn(f, words, offset, offset + length);
      if (!w) continue;
      // Negative when the pair begins in a gap before the word; the new range then starts at the
      // word's first character.
      const QSInt32 fi = w->listIndex, start = offset - w->charOffset;
      PDTextSelectRange *r = s->ranges.empty() ? nullptr : &s->ranges.back();
      // The last range goes on only if it ended inside this same word, at or past the new start.
      // After a range ending 4 characters into the word, a pair starting at character 4 continues
      // it and one starting at 5 opens a new range.
      if (!r || fi != r->end || r->endChars < start) {
        s->ranges.push_back(PDTextSelectRange{fi, fi, std::max<QSInt32>(start, 0), 0});
        r = &s->ranges.back();
      }
      const QSInt32 stop = pairs[2 * k + 1] ? offset + length : (QSInt32)w->charOffset + w->length;
      PDWord e = PDWordFinderFindWordAtCharOffset(f, stop);
      if (e) {
        r->end = e->listIndex;
        // When stop is the first character of e this is 0, and e stays outside the range.
        r->endChars = stop - e->charOffset;
      } else {
        r->end = fi + 1;
        r->endChars = 0;
        // No word lies at stop. The range then ends before the next word on the page, or takes the
        // rest of the list when stop is at or past the end of the last word.
        if (stop < pageEnd) {
          if (PDWord next = FirstWordIn(f, words, stop + 1, pageEnd)) r->end = next->listIndex;
        } else {
          r->end = words;
        }
      }
    }
  });
}

extern "C" PDTextSelect PDTextSelectFindPage(PDTextSelect list, QSInt32 page) {
  for (PDTextSelect n = list; n; n = n->next)
    if (PDTextSelectGetPage(n) == page) return n;
  return nullptr;
}

// Takes over s: it is either linked at the end or merged into the node of the same page and freed,
// so the caller must not go on using it. When this returns at the first test, s still belongs to
// the caller.
extern "C" void PDTextSelectAppend(PDTextSelect list, PDTextSelect s) {
  if (!list || !s || s == list || PDTextSelectGetPage(s) < 0) return;
  PDTextSelect same = nullptr, tail = list;
  for (PDTextSelect n = list; n; n = n->next) {
    if (!same && LymObjEqual(n->page, s->page)) same = n;
    tail = n;
  }
  if (!same) {
    tail->next = s;
    return;
  }
  // Ranges are added behind the old ones without sorting or joining; the mask takes care of
  // overlaps.
  same->ranges.insert(same->ranges.end(), s->ranges.begin(), s->ranges.end());
  // If either box is unknown, a union would leave out part of the selection. The marker makes
  // PDTextSelectGetBoundingRect work the box out afresh.
  if (IsEmpty(same->bbox) || IsEmpty(s->bbox)) {
    same->bbox = kEmptyRect;
  } else {
    QSFixedRectUnion(&same->bbox, &same->bbox, &s->bbox);
  }
  PDTextSelectDestroy(s);
}

extern "C" unsigned char *PDTextSelectGetWordMask(PDTextSelect node, QSInt32 *selected) {
  if (!node) QSRaiseNoReturn(QSErrBadParm);
  unsigned char *out = nullptr;
  WithWords(node, [&](PDWordFinder, QSInt32 count) {
    std::vector<unsigned char> mask;
    PDTextSelectMaskOf(node, count, &mask);
    // At least one byte is allocated, so a page without words still gives a block. The caller
    // frees it with PDTextSelectFreeWordMask.
    out = static_cast<unsigned char *>(QSMemCallocChecked(1, std::max<QSInt32>(count, 1)));
    QSInt32 n = 0;
    // The bytes are 0 or 1, so their sum is the number of selected words.
    for (size_t i = 0; i < mask.size(); ++i) n += (out[i] = mask[i]);
    if (selected) *selected = n;
  });
  return out;
}

extern "C" void PDTextSelectFreeWordMask(unsigned char *mask) {
  if (mask) QSMemFree(mask);
}

extern "C" void QSCALL PDTextSelectEnumQuads(PDTextSelect s, PDTextSelectQuadProc proc, void *clientData) {
  if (!s) return;
  if (!proc) QSRaiseNoReturn(QSErrBadParm);
  for (PDTextSelect node = s; node; node = node->next) {
    const QSInt32 page = PDTextSelectGetPage(node);
    WithWords(node, [&](PDWordFinder f, QSInt32 count) {
      ForSelected(f, count, node, [&](PDWord w) {
        QSFixedQuad q;
        for (QSInt16 n = 0; PDWordGetQuad(w, n, &q); ++n)
          if (!proc(clientData, page, q)) return false;
        return true;
      });
    });
  }
}

// Covers this node alone, not the nodes linked after it. The box is kept in the node once found,
// and later calls answer from there.
extern "C" void QSCALL PDTextSelectGetBoundingRect(PDTextSelect node, QSFixedRect *rect) {
  if (!rect) QSRaiseNoReturn(QSErrBadParm);
  if (!node) {
    *rect = kEmptyRect;
    return;
  }
  if (!IsEmpty(node->bbox)) {
    *rect = node->bbox;
    return;
  }
  QSFixedRect box = kEmptyRect;
  auto add = [&](const QSFixedRect &r) {
    QSFixedRect a = r;
    QSFixedRectNormalize(&a);
    // The first rectangle replaces the marker instead of being joined with it, so the marker's
    // extreme values can't get into the box.
    if (IsEmpty(box)) {
      box = a;
    } else {
      QSFixedRectUnion(&box, &box, &a);
    }
  };
  WithWords(node, [&](PDWordFinder f, QSInt32 count) {
    ForSelected(f, count, node, [&](PDWord w) {
      if (PDWordHasQuadOutline(w)) {
        QSFixedQuad q;
        for (QSInt16 n = 0; PDWordGetQuad(w, n, &q); ++n) {
          QSFixedRect b;
          QSFixedQuadBounds(&q, &b);
          add(b);
        }
      } else {
        QSFixedRect r;
        for (QSInt16 n = 0; PDWordGetNthRect(w, n, &r); ++n) add(r);
      }
      return true;
    });
  });
  // With no selected words this stores the marker again, and the next call looks once more.
  node->bbox = box;
  *rect = box;
}

extern "C" void PDTextSelectSetKeepLigatures(QSBool on) {
  gKeepLigatures = on != 0;
  // The table has to go with the switch, because PDTextSelectEnumText looks at the table when it
  // builds a word's text.
  if (!gKeepLigatures) {
    PDLigatureTableDestroy(gLigatures);
    gLigatures = nullptr;
  }
}

namespace {

// The separator after word w when n follows it in the copied text.
const char *Separator(PDWord w, PDWord n, bool type0) {
  QSFixedRect a, b;
  PDWordGetNthLineRect(w, 0, &a);
  PDWordGetNthLineRect(n, 0, &b);
  // Widened to 64 bits, as the difference of two fixed values can overflow 32.
  const int64_t ha = std::abs((int64_t)a.top - a.bottom), hb = std::abs((int64_t)b.top - b.bottom);
  const int64_t h = std::min(ha, hb);
  // The bottoms may differ by three quarters of the lower height: with heights 12 and 8 the limit
  // is 6, so 5 apart is the same line and 7 is a new one.
  const bool sameLine = std::abs((int64_t)b.bottom - a.bottom) <= h - h / 4;
  const QSUns16 attr = w->attributes;
  if (!(attr & PDWordLastIsPunct)) {
    if (!sameLine) return "\r\n";
    if (type0) return attr & PDWordGapAfter ? " " : "";
    // Words that end without a gap (at a superscript, say) run on.
    return (attr & PDWordNoSeparator) && !(attr & PDWordGapAfter) ? "" : " ";
  }
  if (attr & PDWordGapAfter) return sameLine ? " " : "\r\n";
  if (!sameLine) return "\r\n";
  // Punctuation without a gap runs into the next word unless that word sits clearly lower: with a
  // height of 12, a bottom 7 lower gives a space and one 5 lower gives nothing.
  return (int64_t)a.bottom - b.bottom > ha / 2 ? " " : "";
}

}  // namespace

extern "C" void QSCALL PDTextSelectEnumText(PDTextSelect s, PDTextSelectTextProc proc, void *clientData) {
  if (!s) return;
  if (!proc) QSRaiseNoReturn(QSErrBadParm);
  if (gKeepLigatures && !gLigatures) {
    static const char *const kNames[] = {"AE", "ae", "OE", "oe"};
    gLigatures = PDLigatureTableNew(kNames, 4, nullptr);
  }
  const bool columns = s->columnOrder != 0;
  // Kept across pages, so that the line break between two pages is passed with the style of the
  // last piece before it. Until a piece has been passed, the font is null and the size 0.
  PDFont lastFont = nullptr;
  QSFixed lastSize = 0;
  PDColorValueRec lastColour{};
  for (PDTextSelect node = s; node; node = node->next) {
    if (node != s && !proc(clientData, lastFont, lastSize, &lastColour, "\r\n", 2)) return;
    WithWords(node, [&](PDWordFinder f, QSInt32 count) {
      std::vector<PDWord> order;
      if (columns) {
        PDWord *sorted = PDWordFinderGetSortedWords(f, 3);
        // The sorted array is copied so that it can be freed at once. If there is none, the page
        // gives no text.
        if (sorted) order.assign(sorted, sorted + count);
        QSMemFree(sorted);
      } else {
        for (QSInt32 i = 0; i < count; ++i) order.push_back(PDWordFinderGetNthWord(f, i));
      }
      std::vector<unsigned char> mask;
      PDTextSelectMaskOf(node, count, &mask);
      std::vector<PDWord> chosen;
      // The mask goes by list index, which differs from the place in order when the words are
      // sorted by columns.
      for (PDWord w : order)
        if (w && mask[w->listIndex]) chosen.push_back(w);
      std::string text;
      for (size_t k = 0; k < chosen.size(); ++k) {
        PDWord w = chosen[k];
        // The word's text, ligatures joined, and where each character
        // came from (joined pairs count as their first letter).
        text.clear();
        std::vector<int> source;
        if (gLigatures) {
          char buffer[256];
          PDWordGetStringJoiningLigatures(w, buffer, 255, gLigatures);
          text = buffer;
          // A byte equal to the word's own character used up one character, any other stands for a
          // joined pair and used up two. For c, a, e, s with the pair joined, source is 0, 1, 3.
          for (int i = 0, c = 0; i < (int)text.size() && c < w->length; ++i) {
            source.push_back(c);
            c += (unsigned char)text[(size_t)i] == w->chars[c].host ? 1 : 2;
          }
        } else {
          for (int i = 0; i < w->length; ++i) text += (char)w->chars[i].host, source.push_back(i);
        }
        // Style runs: the first style, then each transition.
        std::vector<std::pair<int, PDStyle>> runs;
        runs.push_back({0, PDWordGetFirstStyle(f, w)});
        for (PDStyleTransition *t = w->styles; t; t = t->next) runs.push_back({t->charIndex, t});
        size_t from = 0;
        for (size_t r = 0; r < runs.size(); ++r) {
          size_t to = text.size();
          // The piece ends at the first byte that came from the next run's characters. A joined
          // pair split by a style change stays whole, in the run of its first letter.
          if (r + 1 < runs.size())
            for (size_t i = from; i < text.size(); ++i)
              if (source[i] >= runs[r + 1].first) {
                to = i;
                break;
              }
          std::string piece = text.substr(from, to - from);
          from = to;
          PDStyle style = runs[r].second;
          // Words of other fonts on such a page keep their spaces: only
          // composite-font words run together.
          const bool joined = f->type0Page && PDFontIsType0(PDWordFinderStyleFont(f, w->firstStyle));
          // The separator goes on the word's last piece and so takes that piece's style. It
          // depends on the next chosen word, not the next word on the page.
          if (r + 1 == runs.size() && k + 1 < chosen.size()) piece += Separator(w, chosen[k + 1], joined);
          if (piece.empty()) continue;
          lastFont = PDStyleGetFont(style);
          lastSize = PDStyleGetFontSize(style);
          PDStyleGetColor(style, &lastColour);
          if (!proc(clientData, lastFont, lastSize, &lastColour, piece.data(), (QSInt32)piece.size())) return;
        }
      }
    });
  }
}

// Turns ranges counted in reading order into ranges of list indexes. If the reading order starts
// with list words 4, 0, 1, then {0, 3} becomes {0, 2} and {4, 5}. Character offsets are dropped.
std::vector<PDTextSelectRange> PDTextSelectRangesFromReadingOrder(PDPage page, const PDTextSelectRange *ranges,
                                                                  QSInt32 count) {
  if (!page || !ranges || count < 1) QSRaiseNoReturn(QSErrBadParm);
  PDWordFinder f = PDDocGetWordFinder(PDPageGetDoc(page), 0);
  if (!f) QSRaiseNoReturn(QSErrBadParm);
  const QSInt32 pageNum = PDPageGetNumber(page);
  PDWord first = nullptr, *order = nullptr;
  QSInt32 words = 0;
  std::vector<PDTextSelectRange> out;
  PDWordFinderAcquireWordList(f, pageNum, &first, &order, nullptr, &words);
  QSErrorCode err = QSTry([&] {
    if (words < 1) return;
    if (!order) order = f->readingOrder.data();
    std::vector<unsigned char> mask((size_t)words, 0);
    for (QSInt32 k = 0; k < count; ++k) {
      const QSInt32 from = std::max<QSInt32>(ranges[k].first, 0), to = std::min<QSInt32>(ranges[k].end, words);
      for (QSInt32 i = from; i < to && i < (QSInt32)f->readingOrder.size(); ++i) mask[order[i]->listIndex] = 1;
    }
    // Walking the mask in list order gives AddIndex the ascending indexes it needs, so the result
    // is sorted and free of overlaps.
    for (QSInt32 i = 0; i < words; ++i)
      if (mask[(size_t)i]) AddIndex(out, i);
  });
  PDWordFinderReleaseWordList(f, pageNum);
  QSRaiseIfError(err);
  return out;
}
