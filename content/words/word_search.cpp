// Text search: a search context keeps the document, the current page and
// the hits found on it; each find scans the page afresh or steps through
// its hits. Strings are prepared in growable buffers, so a long search
// string costs memory, never a write past a buffer.
#include "word_select_priv.h"

#include <cstring>
#include <string>

#include "pd_doc.h"
#include "qs_error.h"
#include "qs_text.h"
#include "qs_time.h"

namespace {

// Longer search strings are refused (no hit): no page holds such a word
// sequence, and the preparation stays bounded.
constexpr size_t kMaxSearch = 0x3FFF;
// Least number of ticks between two calls of the cancel procedure.
constexpr QSUns32 kPollTicks = 30;

bool DoubleByteHost() {
  PDModelGlobals *g = PDGetModelGlobals();
  return g && g->leadBytes != nullptr;
}
bool Lead(const std::string &s, size_t i) {
  return PDHostCharIsLeadByte(reinterpret_cast<const unsigned char *>(s.data()) + i) != 0;
}

// Upper-cases host text: every byte on a single-byte host; a-z and the
// full-width lower-case letters on a double-byte one, trail bytes left.
void Upper(std::string &s, bool doubleByte) {
  if (!doubleByte) {
    QSCharUpper(s.data());
    return;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = (unsigned char)s[i];
    // A lead byte at the very end has no partner and is handled as a single byte.
    if (Lead(s, i) && i + 1 < s.size()) {
      const unsigned char t = (unsigned char)s[i + 1];
      // Full-width "a", 0x8281, becomes full-width "A", 0x8260. The trail byte is then skipped,
      // since its value may itself lie between "a" and "z".
      if (c == 0x82 && t >= 0x81 && t <= 0x9A) s[i + 1] = (char)(t - 0x21);
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      s[i] = (char)(c - 32);
    }
  }
}

// Full-width forms to their single-byte counterparts (digits, letters and
// the common symbols); kana stay as they are.
std::string FoldWidths(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (!(Lead(s, i) && i + 1 < s.size())) {
      out += (char)c;
      continue;
    }
    const unsigned code = (unsigned)c << 8 | (unsigned char)s[i + 1];
    ++i;
    char single = 0;
    // 0x8251 lies 2 past 0x824F and gives "2".
    if (code >= 0x824F && code <= 0x8258) single = (char)('0' + (code - 0x824F));
    if (code >= 0x8260 && code <= 0x8279) single = (char)('A' + (code - 0x8260));
    if (code >= 0x8281 && code <= 0x829A) single = (char)('a' + (code - 0x8281));
    switch (code) {
      case 0x8140: single = ' '; break;
      case 0x8143: single = ','; break;
      case 0x8144: single = '.'; break;
      case 0x8146: single = ':'; break;
      case 0x8147: single = ';'; break;
      case 0x8148: single = '?'; break;
      case 0x8149: single = '!'; break;
      case 0x815E: single = '/'; break;
      case 0x8169: single = '('; break;
      case 0x816A: single = ')'; break;
      case 0x817B: single = '+'; break;
      case 0x817C: single = '-'; break;
      case 0x8181: single = '='; break;
      default: break;
    }
    // Zero means no counterpart was found, and both bytes go out unchanged.
    if (single) {
      out += single;
    } else {
      out += (char)(code >> 8), out += (char)(code & 0xFF);
    }
  }
  return out;
}

std::string ExpandLigatures(const std::string &s) {
  PDLigatureTable t = PDLigatureTableNewDefault(nullptr);
  std::string out;
  // An error is held until the table is destroyed, then raised again.
  QSErrorCode err = QSTry([&] {
    std::vector<char> buffer(s.size() * 3 + 1);
    PDTextExpandLigatures(s.c_str(), buffer.data(), (QSInt32)buffer.size(), t);
    out = buffer.data();
  });
  PDLigatureTableDestroy(t);
  QSRaiseIfError(err);
  return out;
}

struct Scan {
  PDTextSearch search;
  const char *text;
  QSUns32 flags;
  PDTextSearchCancelProc cancel;
  void *cancelData;
  QSUns32 lastPoll;
  bool cancelled = false;
  bool found = false;
};

// One trailing mark is forgiven: "cat," matches "cat", but "cat.'" does not.
bool WholeMatch(const std::string &window, const std::string &s) {
  if (window == s) return true;
  static const char kTrailers[] = ",.;!?-:'\"";
  return window.size() == s.size() + 1 && window.compare(0, s.size(), s) == 0 &&
         std::strchr(kTrailers, window.back()) != nullptr;
}

// On a double-byte host a trail byte can equal an ordinary character, so a find may start in the
// middle of one. Walking from the front shows whether the position is a boundary; if not, the
// search goes on.
bool Occurs(const std::string &window, const std::string &s, bool doubleByte) {
  for (size_t at = window.find(s); at != std::string::npos; at = window.find(s, at + 1)) {
    if (!doubleByte) return true;
    // Only on a character boundary.
    size_t i = 0;
    while (i < at) i += Lead(window, i) && i + 1 < window.size() ? 2 : 1;
    if (i == at) return true;
  }
  return false;
}

void ScanPage(Scan &scan, PDPage page) {
  PDTextSearch ctx = scan.search;
  PDWordFinder f = PDDocGetWordFinder(ctx->doc, 0);
  if (!f) return;
  const QSInt32 pageNum = PDPageGetNumber(page);
  PDWord first = nullptr, *order = nullptr;
  QSInt32 count = 0;
  PDWordFinderAcquireWordList(f, pageNum, &first, &order, nullptr, &count);
  // Errors are caught so that the word list is released on every path, then raised again at the
  // end.
  QSErrorCode err = QSTry([&] {
    if (count < 1 || f->readingOrder.empty()) return;
    const bool doubleByte = DoubleByteHost();
    const bool fold = doubleByte && (scan.flags & PDTextSearchFoldWidths);
    const bool matchCase = (scan.flags & PDTextSearchMatchCase) != 0;
    std::string s = scan.text;
    // The query goes through ligatures, widths and case in this order; the page's words get the
    // same width and case treatment below, or the two could not match.
    if (!doubleByte) s = ExpandLigatures(s);
    if (fold) s = FoldWidths(s);
    if (!matchCase) Upper(s, doubleByte);
    // Leaves room for a break beside each character. At the longest query, 0x3FFF bytes, the size
    // is 0x8000, one more than the 16-bit length can hold, hence the cap.
    std::vector<char> broken(2 * s.size() + 2), trimmed(2 * s.size() + 2);
    PDTextInsertWordBreaks(f->classes, broken.data(), s.c_str(), (QSInt16)std::min<size_t>(broken.size(), 0x7FFF));
    // The trimmed text itself is not used. If trimming changed the query, it holds punctuation
    // that matters, and the page's words are then compared with theirs kept.
    const bool changed = PDTextTrimPunctuation(f->classes, trimmed.data(), broken.data()) != 0;
    s = broken.data();
    if (s.empty() || s.find_first_not_of(' ') == std::string::npos) return;
    // The page's words in reading order.
    std::vector<std::string> words;
    words.reserve(f->readingOrder.size());
    for (PDWord w : f->readingOrder) {
      std::string t;
      char buffer[257];
      PDFont font = PDWordFinderStyleFont(f, w->firstStyle);
      const bool dbWord = doubleByte && PDFontIsType0(font) && w->length > 0 && (w->chars[0].host & 0x80);
      if (changed || dbWord) {
        PDWordGetString(w, buffer, 256);
        buffer[std::min<int>(w->length, 256)] = 0;
      } else {
        QSInt16 n = 0;
        PDWordGetTrimmedString(w, buffer, 256, &n);
      }
      t = buffer;
      if (dbWord && fold) t = FoldWidths(t);
      if (!matchCase) Upper(t, doubleByte);
      // Empty words are stored too, so that an index here stays an index into readingOrder.
      words.push_back(std::move(t));
    }
    // One more than the spaces, a space in last place not counted: "red fox " wants two words.
    size_t wanted = 1;
    for (size_t i = 0; i + 1 < s.size(); ++i) wanted += s[i] == ' ';
    const bool whole = (scan.flags & PDTextSearchWholeWords) != 0;
    for (size_t i = 0; i < words.size(); ++i) {
      if (words[i].empty()) continue;
      const QSUns32 now = QSGetTicks();
      // Unsigned subtraction stays right when the tick counter wraps round.
      if (scan.cancel && now - scan.lastPoll >= kPollTicks) {
        scan.lastPoll = now;
        if (scan.cancel(scan.cancelData)) {
          scan.cancelled = true;
          return;
        }
      }
      std::string window;
      size_t taken = 0, j = i;
      for (; j < words.size(); ++j) {
        if (words[j].empty()) continue;
        // With folding the window grows until it is as long as the query, whatever the number of
        // words; otherwise it takes exactly the words wanted.
        if (fold ? window.size() >= s.size() : taken == wanted) break;
        if (taken) window += ' ';
        window += words[j];
        ++taken;
      }
      // Too few words are left, and later starts would have fewer still.
      if (!fold && taken < wanted) break;
      const bool hit = whole ? WholeMatch(window, s) : Occurs(window, s, doubleByte);
      if (!hit) continue;
      // i is the first word of the hit and j the index at which the window stopped, not itself
      // taken.
      ctx->hits.push_back(PDTextSelectRange{(QSInt32)i, (QSInt32)j, 0, 0});
      scan.found = true;
    }
  });
  PDWordFinderReleaseWordList(f, pageNum);
  QSRaiseIfError(err);
}

// Expects ctx->hit to be inside the list unless all is set. Null means no hits, a page that can no
// longer be found, or hits that gave no ranges.
PDTextSelect MakeSelection(PDTextSearch ctx, bool all) {
  if (ctx->hits.empty()) return nullptr;
  const QSInt32 pageNum = PDTextSearchGetPage(ctx);
  if (pageNum < 0) return nullptr;
  PDPage page = PDDocAcquirePage(ctx->doc, pageNum);
  PDTextSelect out = nullptr;
  QSErrorCode err = QSTry([&] {
    std::vector<PDTextSelectRange> ranges =
        all ? PDTextSelectRangesFromReadingOrder(page, ctx->hits.data(), (QSInt32)ctx->hits.size())
            : PDTextSelectRangesFromReadingOrder(page, &ctx->hits[(size_t)ctx->hit], 1);
    if (!ranges.empty()) out = PDTextSelectCreateRanges(page, ranges.data(), (QSInt32)ranges.size());
  });
  PDPageRelease(page);
  QSRaiseIfError(err);
  return out;
}

// The page is released again and its object kept; PDTextSearchGetPage looks the number up from
// that object when it is needed.
LymObj PageObject(PDDoc doc, QSInt32 pageNum) {
  PDPage page = PDDocAcquirePage(doc, pageNum);
  LymObj obj = PDPageGetLymObj(page);
  PDPageRelease(page);
  return obj;
}

}  // namespace

extern "C" PDTextSearch PDTextSearchCreate(PDDoc doc) {
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  auto *s = new (std::nothrow) PDTextSearchRec;
  if (!s) QSRaiseNoReturn(QSErrNoMemory);
  s->doc = doc;
  QSErrorCode err = QSTry([&] { s->page = PageObject(doc, 0); });
  if (err) {
    delete s;
    QSRaiseNoReturn(err);
  }
  return s;
}

extern "C" void PDTextSearchDestroy(PDTextSearch s) { delete s; }

// The page is fetched first, so if that raises, the search keeps its old page and hits. restart
// makes the next find scan instead of step.
extern "C" void PDTextSearchSetPage(PDTextSearch s, QSInt32 pageNum) {
  if (!s) QSRaiseNoReturn(QSErrBadParm);
  s->page = PageObject(s->doc, pageNum);
  s->restart = true;
}

// -1 stands for a null search and for a page lookup that raised.
extern "C" QSInt32 PDTextSearchGetPage(PDTextSearch s) {
  if (!s) return -1;
  QSInt32 page = -1;
  QSTryIgnoreButNoMemory([&] { page = PDPageTreeGetPageNum(s->page); });
  return page;
}

extern "C" PDDoc PDTextSearchGetDoc(PDTextSearch s) { return s ? s->doc : nullptr; }

extern "C" PDTextSelect PDTextSearchFind(PDTextSearch s, const char *text, QSUns32 flags, QSInt32, QSInt32,
                                         PDTextSearchCancelProc cancel, void *cancelData) {
  if (!s) QSRaiseNoReturn(QSErrBadParm);
  const bool all = (flags & PDTextSearchAllHits) != 0;
  // Without a restart the text is not looked at: the call steps through the hits already found.
  // hit moves even past an end, so after one step beyond the last, a backward find returns the
  // last hit again.
  if (!s->restart) {
    if (all) return MakeSelection(s, true);
    s->hit += (flags & PDTextSearchBackward) ? -1 : 1;
    if (s->hit < 0 || s->hit >= (QSInt32)s->hits.size()) return nullptr;
    return MakeSelection(s, false);
  }
  // Cleared before the checks, so a refused text leaves an empty list and later calls return null
  // until a page is set.
  s->restart = false;
  s->hits.clear();
  s->hit = 0;
  if (!text || std::strlen(text) > kMaxSearch) return nullptr;
  Scan scan{s, text, flags, cancel, cancelData, QSGetTicks()};
  const QSInt32 pageNum = PDTextSearchGetPage(s);
  if (pageNum < 0) return nullptr;
  PDPage page = PDDocAcquirePage(s->doc, pageNum);
  QSErrorCode err = QSTry([&] { ScanPage(scan, page); });
  PDPageRelease(page);
  QSRaiseIfError(err);
  if (scan.cancelled || !scan.found) {
    // Hits found before the cancel are thrown away, or the next call would step through an
    // incomplete list.
    if (scan.cancelled) s->hits.clear();
    return nullptr;
  }
  // A backward search starts from the last hit on the page.
  if (flags & PDTextSearchBackward) s->hit = (QSInt32)s->hits.size() - 1;
  return MakeSelection(s, all);
}
