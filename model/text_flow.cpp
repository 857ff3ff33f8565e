// The text-flow converter: paragraphs broken into lines and pages, shown
// with the ' operator (T* for an empty line), through the sequential writer.
#include "pd_textflow.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pd_misc.h"
#include "pd_model.h"
#include "qs_error.h"
#include "qs_fixed.h"

namespace {

// One style's page geometry and fonts. The right and top values are added to the page's width and
// height, so they are offsets from those edges: a left of 72 and a right of -72 on a 612 point
// page leave 468 for text.
struct Style {
  QSFixed left, bottom, right, top, size, leading;
  QSUns16 widths[256];
  uint8_t variantOf[256];
  std::vector<QSInt32> fonts;  // by variant
  QSInt32 templateFont = 0;    // double-byte font, 0 when none
};

[[noreturn]] void Fail() { QSRaiseNoReturn(QSErrFailed); }

// Reads four bytes, lowest first: 01 02 00 00 gives 513. The casts to uint8_t keep bytes above
// 0x7F from being sign-extended. The caller must have checked that p holds at least at + 4 bytes.
QSInt32 Le32(const std::string &p, size_t at) {
  return (QSInt32)((QSUns32)(uint8_t)p[at] | (QSUns32)(uint8_t)p[at + 1] << 8 | (QSUns32)(uint8_t)p[at + 2] << 16 |
                   (QSUns32)(uint8_t)p[at + 3] << 24);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// State carried from paragraph to paragraph. Text is written out as soon as a line is decided, and
// only y records how far down the page the output has come, so each step that writes a line must
// lower y by the leading as well.
struct PDTextFlowRec {
  // Kept as a pointer, not copied, and so is tab. Both strings must live until the run has ended.
  const char *eol = nullptr;
  void *readData = nullptr;
  PDTextFlowReadProc read = nullptr;
  PDSeqWriter out = nullptr;
  QSFixed width = 0, height = 0;
  std::vector<Style> styles;
  const char *tab = nullptr;
  PDCancelProc cancel = nullptr;
  void *cancelData = nullptr;

  size_t style = 0;
  bool doubleByte = false;
  // The variant whose font was last selected. A page break keeps it, and WriteLine compares
  // against it to avoid repeating Tf.
  QSInt32 variant = 0;
  QSFixed y = 0;
  QSInt32 lengthObj = 0;
  bool pageOpen = false;
  bool runHasBytes = false;  // the current run's string is open
  QSInt32 runCount = 0;      // runs ended on the current line

  const Style &S() const { return styles[style]; }

  void Text(const char *t) { PDSeqWriterWriteText(out, t); }
  void Eol() { PDSeqWriterWriteEOL(out); }
  void Fixed(QSFixed v) { PDSeqWriterWriteFixed(out, v); }

  // v must be a valid index into the current style's fonts; PDTextFlowNew checks the variant
  // tables so that it is. In double-byte mode the template font serves whatever the variant.
  void SelectFont(QSInt32 v) {
    const QSInt32 font = doubleByte ? S().templateFont : S().fonts[(size_t)v];
    PDSeqWriterWriteFontName(out, font);
    Text(" ");
    Fixed(S().size);
    Text(" Tf");
    Eol();
    variant = v;
  }

  // "BT", the line start at (left, y) and the leading.
  void BeginText() {
    Text("BT");
    Eol();
    Fixed(S().left);
    Text(" ");
    Fixed(y);
    Text(" Td");
    Eol();
    Fixed(S().leading);
    Text(" TL");
    Eol();
  }

  void StartPage() {
    const QSInt32 contents = PDSeqWriterAddPage(out, width, height);
    lengthObj = PDSeqWriterBeginStream(out, contents);
    pageOpen = true;
    // Must come before BeginText, which writes y as the line start.
    y = QSFixedAddSat(height, S().top);
    BeginText();
    // A new content stream starts without a font, so the current one is selected again even though
    // the variant has not changed.
    SelectFont(variant);
  }

  void EndPage() {
    Text("ET");
    Eol();
    PDSeqWriterEndStream(out, lengthObj);
    pageOpen = false;
  }

  void NewPageWhenBelow(QSFixed amount) {
    // The next baseline lies the given amount below y. With a leading of 12 and a bottom margin of
    // 72, y = 84 still fits because the line lands on 72, while y = 83 starts a new page.
    if (y < QSFixedAddSat(amount, S().bottom)) {
      EndPage();
      StartPage();
    }
  }

  void EndRun() {
    // The ' operator moves to the next line and then shows the string, so only the first run of a
    // line may use it. Later runs use Tj, which continues where the last one stopped. An empty
    // first run still needs T* to move down, so each line advances exactly once.
    if (runCount == 0)
      Text(runHasBytes ? ")'" : "T*");
    else if (runHasBytes)
      Text(")Tj");
    Eol();
    runHasBytes = false;
    ++runCount;
  }

  void RunByte(char c) {
    // The string is opened by its first byte, which lets EndRun tell an empty run from one with
    // text.
    if (!runHasBytes) {
      Text("(");
      runHasBytes = true;
    }
    const auto b = (unsigned char)c;
    // Parentheses delimit a PDF string and the backslash starts an escape, so all three need a
    // backslash in front.
    if (c == '(' || c == ')' || c == '\\') {
      const char esc[3] = {'\\', c, 0};
      Text(esc);
    } else if (b < 0x20 || b > 0x7E) {
      // Octal with three fixed digits: 0xE9 becomes \351. A shorter form could absorb a digit that
      // follows in the text.
      char oct[5] = {'\\', (char)('0' + (b >> 6)), (char)('0' + ((b >> 3) & 7)), (char)('0' + (b & 7)), 0};
      Text(oct);
    } else {
      PDSeqWriterWriteBytes(out, &c, 1);
    }
  }
  void RunBytes(const char *p, size_t n) {
    // A tab is replaced by the tab text, fed through RunByte so that its special characters are
    // escaped too.
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '\t')
        for (const char *t = tab; *t; ++t) RunByte(*t);
      else
        RunByte(p[i]);
    }
  }

  // Writes one line without trailing blanks and leaves its last run open; the caller must close it
  // with EndRun. An empty line writes nothing here and becomes T* there.
  void WriteLine(const char *p, size_t n) {
    while (n > 0 && IsBlank(p[n - 1])) --n;
    if (doubleByte || n == 0) {
      RunBytes(p, n);
      return;
    }
    // Cuts the line wherever the font variant changes: variants 0 0 1 1 0 give three runs.
    size_t start = 0;
    while (start < n) {
      const QSInt32 v = S().variantOf[(uint8_t)p[start]];
      size_t end = start + 1;
      while (end < n && S().variantOf[(uint8_t)p[end]] == v) ++end;
      // The open string has to be closed first, or the font operator would end up inside it.
      if (start > 0) EndRun();
      if (v != variant) SelectFont(v);
      RunBytes(p + start, end - start);
      start = end;
    }
  }

  // Width of the character at p[i] (16.16 points); *step gets its bytes.
  QSFixed CharWidth(const std::string &p, size_t i, size_t *step) const {
    // A lead byte at the very end of the text has no partner and is measured as a single byte.
    if (doubleByte && i + 1 < p.size() && PDHostCharIsLeadByte((const unsigned char *)&p[i])) {
      *step = 2;
      // A double-byte character is taken to be as wide as the font size.
      return S().size;
    }
    *step = 1;
    // The shift turns the table entry into a 16.16 factor of the font size: 8192 becomes 0.5,
    // which at size 12 is 6 points.
    return QSFixedMultiply((QSFixed)S().widths[(uint8_t)p[i]] << 2, S().size);
  }

  // Breaks one paragraph into lines as wide as the margins allow, checking for room on the page
  // before each line. An empty paragraph goes through the loop once and comes out as a blank line.
  void TextParagraph(const std::string &p) {
    NewPageWhenBelow(S().leading);
    runCount = 0;
    const QSFixed available = width + S().right - S().left;
    size_t pos = 0;
    for (;;) {
      QSFixed sum = 0;
      size_t end = pos;
      size_t lastBlank = std::string::npos;
      // Takes characters until the sum reaches the width: the one that
      // crosses it is still taken, and at least one is, so a line always
      // moves on.
      while (end < p.size() && (sum < available || end == pos)) {
        size_t step = 1;
        sum = QSFixedAddSat(sum, CharWidth(p, end, &step));
        if (IsBlank(p[end])) lastBlank = end;
        end += step;
      }
      if (end > p.size()) end = p.size();
      size_t next = end;
      // A line goes back to its last blank unless the rest of the paragraph fits whole. Without a
      // blank, the word is split after the character that reached the width.
      if (lastBlank != std::string::npos && !(end == p.size() && sum < available)) {
        end = lastBlank;
        // The blanks at the break are skipped, so the next line does not begin with them. Since
        // lastBlank is itself a blank, next moves past it even when the line is empty.
        next = lastBlank;
        while (next < p.size() && IsBlank(p[next])) ++next;
      }
      WriteLine(p.data() + pos, end - pos);
      pos = next;
      // If only blanks were left after the break, the paragraph ends here and no extra empty line
      // follows.
      if (pos >= p.size()) break;
      // The run is closed before the page check, because a new page writes ET and ends the stream,
      // which must not happen inside an open string.
      EndRun();
      y -= S().leading;
      runCount = 0;
      NewPageWhenBelow(S().leading);
    }
    EndRun();
    y -= S().leading;
  }

  // A control record is a zero byte, a four-byte kind at offset 1 and four-byte arguments from
  // offset 5. Two arguments therefore need 13 bytes and one needs 9. Paragraph has already made
  // sure that the kind can be read.
  void Control(const std::string &p) {
    const QSInt32 kind = Le32(p, 1);
    switch (kind) {
      case PDTextFlowStyle: {
        if (p.size() < 13) Fail();
        const QSInt32 index = Le32(p, 5);
        if (index < 0 || (size_t)index >= styles.size()) Fail();
        style = (size_t)index;
        // Without a template font the style stays single-byte.
        doubleByte = Le32(p, 9) != 0 && S().templateFont != 0;
        // The leading belongs to the style, and both ' and T* move by the value last set with TL.
        Fixed(S().leading);
        Text(" TL");
        Eol();
        // Variant 0 exists in each style, whereas the current variant may be beyond the new
        // style's fonts.
        SelectFont(0);
        break;
      }
      case PDTextFlowSpace: {
        if (p.size() < 9) Fail();
        const QSFixed amount = Le32(p, 5);
        if (amount < 0) Fail();
        NewPageWhenBelow(amount);
        y -= amount;
        break;
      }
      case PDTextFlowRule: {
        if (p.size() < 13) Fail();
        const QSFixed lineWidth = Le32(p, 5), offset = Le32(p, 9);
        if (lineWidth < 0) Fail();
        // The offset counts from the current position, and a positive one raises the rule.
        const QSFixed at = QSFixedAddSat(y, offset);
        // Path operators are not allowed inside a text object, so it is closed for the drawing and
        // opened again afterwards.
        Text("ET");
        Eol();
        Fixed(lineWidth);
        Text(" w");
        Eol();
        Fixed(S().left);
        Text(" ");
        Fixed(at);
        Text(" m");
        Eol();
        Fixed(QSFixedAddSat(width, S().right));
        Text(" ");
        Fixed(at);
        Text(" l");
        Eol();
        Text("S");
        Eol();
        // BT resets the text position, so the line start is written again from y; text goes on
        // where it stood before the rule.
        BeginText();
        SelectFont(0);
        break;
      }
      default: Fail();
    }
  }

  void Paragraph(const std::string &p) {
    // Control records are recognised only when there is more than one style. With a single style,
    // or with four bytes or fewer, a paragraph that starts with a zero byte is plain text.
    if (styles.size() > 1 && p.size() > 4 && p[0] == 0)
      Control(p);
    else
      TextParagraph(p);
  }
};

namespace {

void CheckLineEnd(const char *eol) {
  if (!eol) Fail();
  // PDTextFlowRun reads the first two characters of this string. With a length of one, the second
  // is the terminating zero, which stands for no second character.
  const size_t n = strlen(eol);
  if (n < 1 || n > 2) Fail();
}

}  // namespace

extern "C" PDTextFlow PDTextFlowNew(const char *lineEnd, void *readData, PDTextFlowReadProc read, void *writeData,
                                    PDSeqWriteProc write, QSFixed width, QSFixed height, QSInt32 styleCount,
                                    const QSFixed *leftMargins, const QSFixed *bottomMargins,
                                    const QSFixed *rightMargins, const QSFixed *topMargins, const char *tabText,
                                    const QSUns16 *const *widths, const char *const *const *glyphNames,
                                    const uint8_t *const *variantOf, const QSInt32 *variantCounts,
                                    const char *const *const *baseFonts, const QSFixed *fontSizes,
                                    const QSFixed *leadings, const char *creator, const char *author,
                                    const char *creationDate, PDCancelProc cancel, void *cancelData) {
  CheckLineEnd(lineEnd);
  if (!read || !write || width <= 0 || height <= 0 || styleCount <= 0 || !leftMargins || !bottomMargins ||
      !rightMargins || !topMargins || !tabText || !widths || !glyphNames || !variantOf || !variantCounts ||
      !baseFonts || !fontSizes || !leadings || !creator || !author || !creationDate)
    Fail();
  for (QSInt32 i = 0; i < styleCount; ++i)
    if (!widths[i] || !glyphNames[i] || !variantOf[i] || !baseFonts[i] || variantCounts[i] <= 0) Fail();
  PDTextFlowRec *flow = nullptr;
  try {
    flow = new PDTextFlowRec;
  } catch (const std::bad_alloc &) {
    Fail();
  }
  // From here on a raise abandons the half-built flow together with its writer. The guard is
  // dismissed only once everything has succeeded.
  auto drop = QSOnRaise([&] { PDTextFlowAbandon(flow); });
  const QSErrorCode err = QSTry([&] {
    flow->eol = lineEnd;
    flow->readData = readData;
    flow->read = read;
    flow->width = width;
    flow->height = height;
    flow->tab = tabText;
    flow->cancel = cancel;
    flow->cancelData = cancelData;
    flow->styles.resize((size_t)styleCount);
    // The writer must be open before the loop, which adds each style's fonts to it.
    flow->out = PDSeqWriterOpen(lineEnd, writeData, write, creator, author, creationDate);
    const bool doubleByteHost = PDGetModelGlobals() && PDGetModelGlobals()->leadBytes;
    for (QSInt32 i = 0; i < styleCount; ++i) {
      Style &s = flow->styles[(size_t)i];
      s.left = leftMargins[i], s.bottom = bottomMargins[i], s.right = rightMargins[i], s.top = topMargins[i];
      s.size = fontSizes[i], s.leading = leadings[i];
      // The width and variant tables are copied, so the caller's arrays need not outlive this
      // call.
      memcpy(s.widths, widths[i], sizeof s.widths);
      memcpy(s.variantOf, variantOf[i], sizeof s.variantOf);
      // Checked once here, so later lookups through variantOf can index fonts without a test.
      for (int c = 0; c < 256; ++c)
        if (s.variantOf[c] >= variantCounts[i]) Fail();
      // Fonts are added in variant order, which makes the position in the vector equal to the
      // variant.
      for (QSInt32 v = 0; v < variantCounts[i]; ++v)
        s.fonts.push_back(PDSeqWriterAddType1Font(flow->out, widths[i], glyphNames[i], variantOf[i], variantCounts[i],
                                                  baseFonts[i], v));
      // Only a host with lead bytes gets a template font. Elsewhere templateFont stays 0, and a
      // style record cannot turn on double-byte mode.
      if (doubleByteHost) s.templateFont = PDSeqWriterAddTemplateFont(flow->out, i);
    }
  });
  // Only what the caller's write procedure raised keeps its code.
  if (err) QSRaiseNoReturn(QSErrorIsNoMemory(err) ? QSErrFailed : err);
  drop.Dismiss();
  return flow;
}

// Reads the input in blocks, collects bytes up to each line end and lays out each paragraph as it
// completes. An error leaves the flow allocated, so the caller still has to destroy or abandon it.
extern "C" void PDTextFlowRun(PDTextFlow flow) {
  if (!flow || !flow->out) Fail();
  const QSErrorCode err = QSTry([&] {
    PDTextFlowRec &f = *flow;
    f.StartPage();
    const char first = f.eol[0], second = f.eol[1];
    std::string paragraph;
    // Lives outside the read loop, so a two-character line end split across two blocks still
    // counts as one.
    bool skipSecond = false;
    char block[512];
    for (;;) {
      // Asked once per block, so at most 512 bytes are processed between two checks.
      if (f.cancel && f.cancel(f.cancelData)) QSRaiseNoReturn(PDErrCancelled);
      const QSInt32 n = f.read(f.readData, block, (QSInt32)sizeof block);
      if (n < 0 || n > (QSInt32)sizeof block) Fail();
      if (n == 0) break;
      for (QSInt32 i = 0; i < n; ++i) {
        const char c = block[i];
        // The second character is optional. If another byte follows the first one, it is handled
        // as ordinary input and opens the next paragraph.
        if (skipSecond) {
          skipSecond = false;
          if (c == second) continue;
        }
        if (c == first) {
          f.Paragraph(paragraph);
          paragraph.clear();
          skipSecond = second != 0;
        } else {
          paragraph.push_back(c);
        }
      }
    }
    // Whatever follows the last line end is a paragraph too, even when empty: input that ends with
    // a line end closes with a blank line, and empty input still gives one page.
    f.Paragraph(paragraph);
    f.EndPage();
  });
  if (err) QSRaiseNoReturn(QSErrorIsNoMemory(err) ? QSErrFailed : err);
}

extern "C" void PDTextFlowDestroy(PDTextFlow flow) {
  if (!flow) return;
  // Set up before the writer is closed, so the flow is freed even if closing raises.
  auto free = QSScopeExit([&] { delete flow; });
  if (flow->out) {
    PDSeqWriter out = flow->out;
    flow->out = nullptr;
    PDSeqWriterClose(out);
  }
}

// Gives up the output instead of completing it: the writer is abandoned, not closed. PDTextFlowNew
// uses this to clean up after a failure.
extern "C" void PDTextFlowAbandon(PDTextFlow flow) {
  if (!flow) return;
  PDSeqWriterAbandon(flow->out);
  delete flow;
}
