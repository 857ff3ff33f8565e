// Character attributes of a line's ranges, the font check and the code
// conversion of Roman fonts.
#include "gl_attrs.h"

#include <cstring>

#include "gl_errors.h"
#include "gl_geometry.h"
#include "gl_layout.h"
#include "gl_lines.h"
#include "gl_strings.h"

namespace {

// Encodings above this value cannot be compared by number: RangeSetFont converts the codes even
// when both fonts carry the same one.
constexpr QSInt32 kLastPredefinedEncoding = 5;
constexpr unsigned char kSpace = 32;
constexpr QSInt16 kAlertNote = 1;
constexpr QSInt16 kAlertCaution = 2;

// A block of codes freed on every path.
struct Codes {
  // Asks for at least one byte, so a run without characters is not taken for a failed allocation.
  explicit Codes(QSInt32 n) : data(static_cast<unsigned char *>(GLAlloc((QSUns32)(n > 0 ? n : 1)))) {
    if (!data) QSPlugInRaise(GLErrNoMemory);
  }
  ~Codes() { GLFree(data); }
  Codes(const Codes &) = delete;
  Codes &operator=(const Codes &) = delete;
  unsigned char *data;
};

QSFixedRect RunBox(PDEText t, QSInt32 run) {
  QSFixedRect r;
  GL_READ(PDETextGetBBox)(t, kPDETextRun, run, &r);
  return r;
}

QSFixedMatrix RunMatrix(PDEText t, QSInt32 run) {
  QSFixedMatrix m;
  GL_READ(PDETextGetMatrix)(t, kPDETextRun, run, &m);
  return m;
}

PDETextState RunState(PDEText t, QSInt32 run) {
  PDETextState ts;
  std::memset(&ts, 0, sizeof ts);
  GL_READ(PDETextGetTextState)(t, kPDETextRun, run, &ts, (QSInt32)sizeof ts);
  return ts;
}

void SetState(PDEText t, QSInt32 run, const PDETextState &ts) {
  GL_WRITE(PDETextRunSetTextState)(t, run, &ts, (QSInt32)sizeof ts);
}

// kMeasure takes the range's advance before and after the change, kReplace moves the runs behind
// one another. RangeSetRenderAndColours passes 0, as it needs neither.
enum Steps { kMeasure = 1, kReplace = 2 };

// Makes [b, c) whole runs and changes them one by one: each run's box goes
// into the area before and after; with kReplace the runs follow one
// another from the first's position, and a reflow takes up the change of
// width.
template <class Change>
bool Apply(PDEContainer line, QSInt32 b, QSInt32 c, int steps, bool reflow, QSFixedRect *area, Change &&change) {
  // Returns false when there is no line, no text, or nothing left after clamping b and c. The
  // change passed in must not split or join runs, because first and last are fixed before the
  // loop.
  if (!line || !LineIsLine(line)) return false;
  PDEText t = LineGetText(line);
  if (!t) return false;
  const QSInt32 n = GL_READ(PDETextGetNumChars)(t);
  if (b < 0) b = 0;
  if (c > n) c = n;
  if (b >= c) return false;
  // Has to be measured before the first change; LineReflow gets the difference.
  const QSFixed oldWidth = (steps & kMeasure) ? TextAdvances(t, b, c - b) : 0;
  QSInt32 first = 0, last = 0;
  TextRunsForRange(t, b, c, &first, &last);
  const QSFixed x0 = RunMatrix(t, first).h;
  QSFixed x = x0;
  for (QSInt32 run = first; run <= last; ++run) {
    RectAddTo(area, RunBox(t, run));
    change(t, run);
    if (steps & kReplace) {
      QSFixedMatrix m = RunMatrix(t, run);
      // The first run keeps its place and each later one starts where the one before it ends. If a
      // first run at 100 grows from 20 to 25 wide, the second moves from 120 to 125.
      if (run > first && m.h != x) {
        m.h = x;
        GL_WRITE(PDETextRunSetMatrix)(t, run, &m);
      }
      QSFixedPoint a;
      GL_READ(PDETextGetAdvanceWidth)(t, kPDETextRun | kPDETextPageSpace, run, &a);
      x = m.h + a.h;
    }
    RectAddTo(area, RunBox(t, run));
  }
  if (reflow && (steps & kMeasure))
    LineReflow(line, TextAdvances(t, b, c - b) - oldWidth, x0, t, first, last, kGLNoEdge, kGLNoEdge, area);
  return true;
}

bool IsRoman(PDEFont font) {
  PDEFontAttrs a;
  std::memset(&a, 0, sizeof a);
  GL_READ(PDEFontGetAttrs)(font, &a, (QSInt32)sizeof a);
  return a.charSet != QSAtomNull && a.charSet == GLAtom("Roman");
}

// Other codes are taken to be the same in both encodings and bypass the map.
bool Converted(unsigned char code) { return code == 96 || code > 126; }

// The code map of a Roman font's host font, or null.
class HostMap {
 public:
  // The map stays null when there is nothing to convert or the font is not Roman; both converters
  // then leave the codes as they are.
  HostMap(QSInt32 n, PDEFont font, PDFont hostFont) {
    if (n <= 0 || !font || !hostFont || !IsRoman(font)) return;
    map_ = GL_MODEL_AS(PDFontAcquireHostMap, GLPDFontAcquireHostMapProc)(hostFont);
  }
  ~HostMap() {
    if (map_) GL_MODEL_AS(PDFontReleaseHostMap, GLPDFontReleaseHostMapProc)(map_);
  }
  // Copying is barred because two owners would release the same map twice.
  HostMap(const HostMap &) = delete;
  HostMap &operator=(const HostMap &) = delete;
  const QSInt16 *map_ = nullptr;
};

}  // namespace

void RomanToHost(unsigned char *codes, QSInt32 n, PDEFont font, PDFont hostFont) {
  if (!codes) return;
  HostMap m(n, font, hostFont);
  if (!m.map_) return;
  for (QSInt32 i = 0; i < n; ++i)
    if (Converted(codes[i])) codes[i] = (unsigned char)(m.map_[codes[i]] & 0xFF);
}

// Searches the map in reverse: 96 first, then 127 to 255, and the lowest match wins. If entry 200
// holds 180 and no earlier one does, code 180 becomes 200. A code without a match stays.
void HostToRoman(unsigned char *codes, QSInt32 n, PDEFont font, PDFont hostFont) {
  if (!codes) return;
  HostMap m(n, font, hostFont);
  if (!m.map_) return;
  for (QSInt32 i = 0; i < n; ++i) {
    const unsigned char v = codes[i];
    if (!Converted(v)) continue;
    if (m.map_[96] == v) {
      codes[i] = 96;
      continue;
    }
    for (QSInt32 j = 127; j < 256; ++j) {
      if (m.map_[j] == v) {
        codes[i] = (unsigned char)j;
        break;
      }
    }
  }
}

bool RangeSetFont(PDEContainer line, QSInt32 b, QSInt32 c, const FontListEntry *entry, bool reflow, QSFixedRect *area) {
  if (!entry || !entry->font) return false;
  return Apply(line, b, c, kMeasure | kReplace, reflow, area, [&](PDEText t, QSInt32 run) {
    PDEFont old = GL_READ(PDETextGetFont)(t, kPDETextRun, run);
    if (old == entry->font) return;
    // A font missing from the list has no known encoding to compare, so its codes are kept.
    const FontListEntry *was = FontListFindForFont(old);
    if (was && (was->encoding != entry->encoding || was->encoding > kLastPredefinedEncoding ||
                entry->encoding > kLastPredefinedEncoding)) {
      const QSInt32 n = GL_READ(PDETextRunGetNumChars)(t, run);
      Codes codes(n);
      GL_READ(PDETextGetText)(t, kPDETextRun, run, codes.data);
      // The conversion goes through host codes: from the old font's Roman codes to the host's,
      // then to those of the new font. Without a docFont in the new entry the codes stay in host
      // form.
      RomanToHost(codes.data, n, old, was->docFont);
      if (entry->docFont) HostToRoman(codes.data, n, entry->font, entry->docFont);
      GL_WRITE(PDETextReplaceChars)(t, kPDETextRun, run, codes.data, n);
    }
    GL_WRITE(PDETextRunSetFont)(t, run, entry->font);
  });
}

bool RangeSetSize(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed size, bool reflow, QSFixedRect *area) {
  return Apply(line, b, c, kMeasure | kReplace, reflow, area, [&](PDEText t, QSInt32 run) {
    QSFixedMatrix m = RunMatrix(t, run);
    // Keeps the ratio of width to height: a = 9, d = 12 and size 24 give a = 24 * 0.75 = 18. Equal
    // values skip the division and its rounding.
    m.a = m.a == m.d ? size : FxMul(size, FxDiv(m.a, m.d));
    m.d = size;
    GL_WRITE(PDETextRunSetMatrix)(t, run, &m);
  });
}

bool RangeSetCharSpacing(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed value, bool reflow, QSFixedRect *area) {
  return Apply(line, b, c, kMeasure | kReplace, reflow, area, [&](PDEText t, QSInt32 run) {
    PDETextState ts = RunState(t, run);
    // Assigned rather than or-ed, so the state names character spacing alone as set, though its
    // other fields hold values read from the run.
    ts.flags = kPDETextCharSpacingSet;
    ts.charSpacing = value;
    SetState(t, run, ts);
  });
}

bool RangeSetWordSpacing(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed value, bool reflow, QSFixedRect *area) {
  return Apply(line, b, c, kMeasure | kReplace, reflow, area, [&](PDEText t, QSInt32 run) {
    PDETextState ts = RunState(t, run);
    ts.flags = kPDETextWordSpacingSet;
    ts.wordSpacing = value;
    SetState(t, run, ts);
  });
}

bool RangeSetHScale(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed scale, bool reflow, QSFixedRect *area) {
  return Apply(line, b, c, kMeasure | kReplace, reflow, area, [&](PDEText t, QSInt32 run) {
    QSFixedMatrix m = RunMatrix(t, run);
    // Computed from d and not from the old a, so repeating a scale does not compound: size 12 at
    // 0.5 gives 6 each time.
    m.a = FxMul(m.d, scale);
    GL_WRITE(PDETextRunSetMatrix)(t, run, &m);
  });
}

bool RangeSetBaselineShift(PDEContainer line, QSInt32 b, QSInt32 c, QSFixed shift, QSFixedRect *area) {
  // Apply tests this as well, but LineGetBaseline is called before it.
  if (!line || !LineIsLine(line)) return false;
  const QSFixed baseline = LineGetBaseline(line);
  return Apply(line, b, c, kMeasure, false, area, [&](PDEText t, QSInt32 run) {
    QSFixedMatrix m = RunMatrix(t, run);
    // Measured from the line's baseline, not from the run's present height, so repeated shifts do
    // not add up and 0 puts the run back on the baseline.
    m.v = baseline + shift;
    GL_WRITE(PDETextRunSetMatrix)(t, run, &m);
  });
}

bool RangeSetRenderAndColours(PDEContainer line, QSInt32 b, QSInt32 c, QSInt32 mode, const PDEColorSpec *fill,
                              const PDEColorSpec *stroke, QSFixedRect *area) {
  return Apply(line, b, c, 0, false, area, [&](PDEText t, QSInt32 run) {
    PDETextState ts = RunState(t, run);
    if (ts.renderMode != mode) {
      ts.flags = kPDETextRenderModeSet;
      ts.renderMode = mode;
      SetState(t, run, ts);
    }
    // A null fill or stroke leaves that colour alone; the state read from the run supplies the
    // rest.
    if (fill || stroke) {
      PDEGraphicState gs;
      std::memset(&gs, 0, sizeof gs);
      GL_READ(PDETextGetGState)(t, kPDETextRun, run, &gs, (QSInt32)sizeof gs);
      if (fill) {
        gs.fillColor = *fill;
        gs.flags |= kPDEFillCSpaceSet | kPDEFillColorSet;
      }
      if (stroke) {
        gs.strokeColor = *stroke;
        gs.flags |= kPDEStrokeCSpaceSet | kPDEStrokeColorSet;
      }
      GL_WRITE(PDETextRunSetGState)(t, run, &gs, (QSInt32)sizeof gs);
    }
  });
}

// True means the font raises no objection, which includes having no line, no font or no list
// entry. With ask false, a font that would need a question gives false without a dialog. On return
// *entry is the entry found, or the installed font's entry once the user has accepted it.
bool FontCheckAt(PDEContainer line, QSInt32 start, QSInt32 count, QVDoc doc, bool ask, FontListEntry **entry) {
  if (entry) *entry = nullptr;
  FontListEntry *entries = nullptr;
  const QSInt32 listed = FontListGet(doc, &entries);
  PDEText t = line && LineIsLine(line) ? LineGetText(line) : nullptr;
  if (!t) return true;
  const QSInt32 n = GL_READ(PDETextGetNumChars)(t);
  PDEFont font = nullptr;
  if (n == 0) {
    // An empty line has no character to take a font from, so the attributes stored with the line
    // are used.
    const CharAttrs *stored = CharAttrsStored(line);
    font = stored ? stored->font : nullptr;
  } else {
    QSInt32 h = start < 0 ? 0 : start;
    // A caret takes the font of the character before it, unless that is a space: in "ab cd"
    // position 2 uses b and position 3 uses c. At the end of the text the last character counts,
    // even a space.
    if (count <= 0 && h > 0) {
      unsigned char before = 0;
      if (h >= n) {
        h = n - 1;
      } else {
        GL_READ(PDETextGetText)(t, kPDETextChar, h - 1, &before);
        if (before != kSpace) h = h - 1;
      }
    }
    if (h >= n) h = n - 1;
    font = GL_READ(PDETextGetFont)(t, kPDETextChar, h);
  }
  if (!font) return true;
  PDEFontAttrs attrs;
  std::memset(&attrs, 0, sizeof attrs);
  GL_READ(PDEFontGetAttrs)(font, &attrs, (QSInt32)sizeof attrs);
  FontListEntry *found = nullptr;
  for (QSInt32 i = 0; i < listed && !found; ++i)
    if (entries[i].font == font || entries[i].name == attrs.name) found = &entries[i];
  if (!found) return true;
  if (entry) *entry = found;
  if (!found->font) {
    // Held by the list: the page that lent it may be let go first.
    GL_READ(PDEAcquire)(font);
    found->font = font;
    found->flags |= kGLFontOwned;
  }
  const QSUns32 f = found->flags;
  // Subset fonts, and embedded fonts that are not installed, need the user's decision; others
  // pass.
  if (!((f & kGLFontSubset) || ((f & kGLFontEmbedded) && !(f & kGLFontInstalled)))) return true;
  if (!ask) return false;
  const auto alert = GL_VIEW_AS(QVAlert, GLQVAlertProc);
  if (f & kGLFontInstalled) {
    if (alert(kAlertCaution, GLString(kGLStrUseInstalledFont), GLString(kGLStrYes), GLString(kGLStrNo), nullptr, 1) !=
        1)
      return false;
    FontListEntry *installed = found->match;
    if (!installed) return false;
    // The installed font is made from its system font on first use and then kept in its entry.
    if (!installed->font && installed->sysFont) {
      installed->font = GL_WRITE(PDEFontCreateFromSysFont)(installed->sysFont, 0);
      installed->flags |= kGLFontOwned;
    }
    if (entry) *entry = installed;
    return installed->font != nullptr;
  }
  if (f & kGLFontSubset) {
    alert(kAlertNote, GLString(kGLStrSubsetNotInstalled), GLString(kGLStrOK), nullptr, nullptr, 1);
    return false;
  }
  // No is the first button here, so 2 means yes, while in the question above yes is 1.
  if (alert(kAlertCaution, GLString(kGLStrUnembedQuestion), GLString(kGLStrNo), GLString(kGLStrYes), nullptr, 1) != 2)
    return false;
  return FontListUnembed(found);
}
