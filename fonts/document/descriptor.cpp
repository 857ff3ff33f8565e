// Font descriptor metrics: read on first use from the FontDescriptor (and
// a CID font's FD descriptors) or the standard metrics, checked and
// completed, and kept counted in the font record.
#include "docfont_priv.h"

#include <cstring>
#include <utility>

namespace {

// Turns a font's descriptor into repaired metrics and lends them out by use count. The getters go
// through WithMetrics, which acquires the owner record, building it if the font has none, passes
// it to a callback and releases it. Build reads the descriptor or loads standard metrics, and
// Validate repairs what came from the document. The release that brings the count to zero deletes
// the record, so an acquired pointer holds only until its matching release. For a Type0 font the
// getters answer zero, and the box is the union of its descendants' boxes.
constexpr QSInt32 kMetricsBytes = 48;
static_assert(sizeof(PDFontMetrics) >= (size_t)kMetricsBytes);

}  // namespace

struct PDFontMetricsOwner {
  PDFontCachedMetrics cached;  // head: the use count
  std::vector<std::pair<QSAtom, PDFontMetrics>> perKey;
};

namespace {

// A value beyond 16 bits sticks at the limit instead of wrapping: 40000 becomes 32767, not -25536.
QSInt16 Clamp16(QSInt32 v) { return (QSInt16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

struct Reader {
  LymObj fd;
  bool required;
  // Reads an integer; a missing value raises when required.
  bool Int(QSAtom key, QSInt32 *out) {
    const LymObj v = LymDictGetValue(fd, key);
    if (LymObjGetType(v) == LymTypeNull && !required) return false;
    *out = LymIntegerGetValue(v);
    return true;
  }
  void Short(QSAtom key, QSInt16 *out) {
    QSInt32 v = 0;
    if (Int(key, &v)) *out = Clamp16(v);
  }
};

// Fills the owner's Default metrics in place, but builds an FD entry in a local and appends it
// last, so a raise halfway leaves no partial entry. Only the Default descriptor has required
// values.
void ReadDescriptor(QSAtom key, LymObj fd, PDFontMetricsOwner *owner) {
  const bool isDefault = key == QSAtom_Default;
  PDFontMetrics local;
  PDFontMetrics &m = isDefault ? owner->cached.metrics : local;
  memset(&m, 0, sizeof m);
  if (LymObjGetType(fd) != LymTypeDict) QSRaiseNoReturn(LymTypeError(LymTypeDict));
  Reader r{fd, isDefault};
  r.Int(QSAtom_Flags, &m.flags);
  const LymObj bb = LymDictGetValue(fd, QSAtom_FontBBox);
  if (isDefault || LymObjGetType(bb) != LymTypeNull) {
    if (LymObjGetType(bb) != LymTypeArray || LymArrayGetLength(bb) < 4) QSRaiseNoReturn(LymTypeError(LymTypeArray));
    QSFixed v[4];
    for (int i = 0; i < 4; ++i) v[i] = LymFixedGetValue(LymArrayGetElem(bb, i));
    // The array runs left, bottom, right, top, while the record keeps left, top, right, bottom:
    // [-10 -200 1000 900] is stored as -10, 900, 1000, -200.
    m.bbox[0] = v[0];
    m.bbox[1] = v[3];
    m.bbox[2] = v[2];
    m.bbox[3] = v[1];
  }
  r.Short(QSAtom_StemV, &m.stemV);
  r.Short(QSAtomFromString("CapHeight"), &m.capHeight);
  r.Short(QSAtomFromString("Ascent"), &m.ascent);
  r.Short(QSAtomFromString("Descent"), &m.descent);
  r.Short(QSAtom_ItalicAngle, &m.italicAngle);
  r.required = false;
  r.Short(QSAtom_MissingWidth, &m.missingWidth);
  r.Short(QSAtomFromString("StemH"), &m.stemH);
  r.Short(QSAtomFromString("XHeight"), &m.xHeight);
  r.Short(QSAtomFromString("Leading"), &m.leading);
  r.Short(QSAtomFromString("MaxWidth"), &m.maxWidth);
  r.Short(QSAtomFromString("AvgWidth"), &m.avgWidth);
  const LymObj style = LymDictGetValue(fd, QSAtom_Style);
  const LymObj panose = LymObjGetType(style) == LymTypeDict ? LymDictGetValue(style, QSAtom_Panose) : LymObjGetNull();
  if (LymObjGetType(panose) == LymTypeString) {
    QSInt32 n = 0;
    const unsigned char *bytes = LymStringGetBytes(panose, &n);
    if (bytes && n > 5) memcpy(m.unused, bytes, 6);
  }
  if (!isDefault) owner->perKey.emplace_back(key, m);
}

QSBool QSCALL ReadFDEntry(LymObj key, LymObj value, void *client) {
  if (LymObjGetType(key) == LymTypeName)
    ReadDescriptor(LymNameGetAtom(key), value, static_cast<PDFontMetricsOwner *>(client));
  return 1;
}

// Order matters: the flags are replaced whole before the italic bit is added, and the serif
// setting comes last so that it also overrides the substitute flags. An FD entry that lacks values
// gets these fixed numbers, not those of the Default descriptor.
void Validate(PDDocFontRec *font, PDFontMetrics &m) {
  auto range = [](QSInt16 &v, QSInt16 lo, QSInt16 hi, QSInt16 bad) {
    if (v < lo || v > hi) v = bad;
  };
  for (QSInt16 *v : {&m.stemV, &m.stemH, &m.capHeight, &m.xHeight, &m.ascent}) range(*v, 0, 4000, 0);
  range(m.descent, -4000, 1000, -4000);
  range(m.leading, 0, 2000, 0);
  // Neither Symbolic (0x4) nor Nonsymbolic (0x20) is set; 34 is 0x22, Nonsymbolic with Serif.
  if (!(m.flags & 0x24)) {
    m.flags = 34;
    PDFontReport(font, PDErrFontFlags);
  }
  const QSFixed l = m.bbox[0], t = m.bbox[1], r = m.bbox[2], b = m.bbox[3];
  // An all-zero box, as an FD entry without FontBBox has, is replaced without a report; an empty
  // or inverted one is reported first.
  const bool zero = !l && !t && !r && !b;
  if (zero || l >= r || b >= t) {
    if (!zero) PDFontReport(font, PDErrFontBBox);
    m.bbox[0] = -500 << 16;
    m.bbox[1] = 1500 << 16;
    m.bbox[2] = 1500 << 16;
    m.bbox[3] = -800 * 65536;
    if (!m.ascent) m.ascent = 1000;
    if (!m.descent) m.descent = -800;
  }
  if (m.stemV <= 0) m.stemV = 100;
  if (m.ascent <= 0) m.ascent = 1000;
  if (!m.capHeight) m.capHeight = 900;
  if (m.italicAngle) m.flags |= 0x40;
  PDApplySerifSetting(&m);
}

// A font with neither a descriptor nor standard metrics raises inside the try, and so ends with
// Helvetica's metrics, like one whose descriptor cannot be read. One bad FD entry has the same
// effect and discards the Default values too. PDErrBadFont leaves here when even Helvetica's
// metrics fail to load.
PDFontMetricsOwner *Build(PDDocFontRec *f) {
  auto *owner = new PDFontMetricsOwner{};
  bool fromStandard = false;
  const QSErrorCode err = QSTry([&] {
    const LymObj fd = PDFontDescriptorOf(f->head.dict);
    if (LymObjGetType(fd) != LymTypeDict) {
      if (!PDLoadBase14Metrics(PDFontName(f), &owner->cached.metrics)) QSRaiseNoReturn(PDErrBadFont);
      fromStandard = true;
      return;
    }
    ReadDescriptor(QSAtom_Default, fd, owner);
    const LymObj fdDict = LymDictGetValue(fd, QSAtom_FD);
    if (LymObjGetType(fdDict) == LymTypeDict) LymObjEnum(fdDict, ReadFDEntry, owner);
  });
  // Data that has not arrived yet is no fault of the font: nothing is kept, so a later acquire
  // builds again.
  if (err == QSErrFileNotYet) {
    delete owner;
    QSRaiseNoReturn(err);
  }
  if (err) {
    owner->perKey.clear();
    if (!PDLoadBase14Metrics("Helvetica", &owner->cached.metrics)) {
      delete owner;
      QSRaiseNoReturn(PDErrBadFont);
    }
  } else if (!fromStandard) {
    Validate(f, owner->cached.metrics);
    for (auto &kv : owner->perKey) Validate(f, kv.second);
  }
  return owner;
}

bool IsType0(PDFont font) { return DocFont(font)->head.subtype == QSAtom_Type0; }

// The metrics for key: the Default ones, or a CID font's FD entry.
template <class F>
void WithMetrics(PDFont font, F &&f) {
  // The callback gets references into the counted record and must copy out what it needs, since
  // the release on leaving may delete them.
  PDFontCachedMetrics *c = PDFontAcquireMetrics(font);
  auto release = QSScopeExit([&] { PDFontReleaseMetrics(font); });
  f(*c, *DocFont(font)->metrics);
}

}  // namespace

extern "C" PDFontCachedMetrics *PDFontAcquireMetrics(PDFont font) {
  PDDocFontRec *f = PDFontValidate(font);
  if (!f->metrics) {
    f->metrics = Build(f);
    f->head.metrics = &f->metrics->cached;
  }
  ++f->metrics->cached.head;
  return &f->metrics->cached;
}

extern "C" void PDFontReleaseMetrics(PDFont font) {
  PDDocFontRec *f = DocFont(font);
  if (!f->metrics) return;
  if (--f->metrics->cached.head <= 0) PDFontMetricsFree(f);
}

void PDFontMetricsFree(PDDocFontRec *font) {
  delete font->metrics;
  font->metrics = nullptr;
  font->head.metrics = nullptr;
}

extern "C" void PDFontGetMetricsForKey(PDFont font, QSAtom key, void *buffer, QSInt32 size) {
  PDFontValidate(font);
  if (!buffer || size <= 0) return;
  memset(buffer, 0, (size_t)size);
  if (IsType0(font)) return;
  WithMetrics(font, [&](const PDFontCachedMetrics &c, const PDFontMetricsOwner &owner) {
    // An FD key that is not found falls back to the Default metrics.
    const PDFontMetrics *m = &c.metrics;
    if (key != QSAtom_Default && PDFontIsCIDFont(font))
      for (const auto &kv : owner.perKey)
        if (kv.first == key) {
          m = &kv.second;
          break;
        }
    // The buffer was cleared in full, so a size of 100 gets 48 bytes of metrics and 52 zeros, and
    // a size of 20 just the first 20 bytes.
    memcpy(buffer, m, (size_t)(size < kMetricsBytes ? size : kMetricsBytes));
  });
}

extern "C" void PDFontGetMetrics(PDFont font, void *buffer, QSInt32 size) {
  PDFontGetMetricsForKey(font, QSAtom_Default, buffer, size);
}

namespace {

template <class T>
T Field(PDFont font, T PDFontMetrics::*field) {
  if (IsType0(font)) return 0;
  T v = 0;
  WithMetrics(font, [&](const PDFontCachedMetrics &c, const PDFontMetricsOwner &) { v = c.metrics.*field; });
  return v;
}

}  // namespace

extern "C" QSInt32 PDFontGetDescriptorFlags(PDFont font) { return Field(font, &PDFontMetrics::flags); }
extern "C" QSInt16 PDFontGetStemV(PDFont font) { return Field(font, &PDFontMetrics::stemV); }
extern "C" QSInt16 PDFontGetItalicAngle(PDFont font) { return Field(font, &PDFontMetrics::italicAngle); }

extern "C" void PDFontGetBBox(PDFont font, QSFixedRect *box) {
  PDDocFontRec *f = PDFontValidate(font);
  if (f->head.subtype == QSAtom_Type3) {
    QSFixed v[4] = {};
    const LymObj bb = LymDictGetValue(f->head.dict, QSAtom_FontBBox);
    if (LymObjGetType(bb) == LymTypeArray) LymArrayGetFixedValues(bb, v, 4);
    *box = {v[0], v[1], v[2], v[3]};
    return;
  }
  if (f->head.subtype == QSAtom_Type0) {
    // Starts inverted, so the first descendant's box replaces all four sides; after that, bottoms
    // of -200 and -120 give -200. With no descendant to count, the caller gets the inverted box.
    QSFixedRect u{0x7FFFFFFE, (QSFixed)0x80000001, (QSFixed)0x80000001, 0x7FFFFFFE};
    for (QSInt16 i = 0; i < f->numDescendants; ++i) {
      // A descendant is never composite itself: a Type0 descendant would
      // bring this back here.
      if (f->descendants[i]->head.subtype == QSAtom_Type0) continue;
      QSFixedRect b;
      PDFontGetBBox(AsFont(f->descendants[i]), &b);
      if (b.left < u.left) u.left = b.left;
      if (b.top > u.top) u.top = b.top;
      if (b.right > u.right) u.right = b.right;
      if (b.bottom < u.bottom) u.bottom = b.bottom;
    }
    *box = u;
    return;
  }
  WithMetrics(font, [&](const PDFontCachedMetrics &c, const PDFontMetricsOwner &) {
    *box = {c.metrics.bbox[0], c.metrics.bbox[1], c.metrics.bbox[2], c.metrics.bbox[3]};
  });
}
