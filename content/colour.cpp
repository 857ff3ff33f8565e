// The colour operators: fill and stroke colour spaces and colours of the
// current state, tint transforms of Separation spaces, and the colour sent
// to the port when something is painted.
#include "resource_cache_priv.h"

#include <algorithm>
#include <cmath>

#include "gport.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

// SetPaint copies a state colour into a port colour byte by byte, so the two layouts have to
// change together.
static_assert(sizeof(PDStateColor) == sizeof(GPortColor), "state colours are port colours");
// SendSpaceParameters copies these records straight out of cal, which must therefore be large
// enough for them.
static_assert(sizeof(GPortCalRGB) <= sizeof(PDColorSpaceRecord::cal) &&
                  sizeof(GPortLabSpace) <= sizeof(PDColorSpaceRecord::cal),
              "the decoded parameters are the port's records");

namespace {

QSFixed Clamp(QSFixed v, QSFixed lo, QSFixed hi) { return v < lo ? lo : v > hi ? hi : v; }
// Bounds the recursion through base and alternate spaces, so that a space which refers to itself
// comes to an end.
constexpr int kMaxConvertDepth = 4;

// Pointers to one side of the graphics state, so fill and stroke share the code below. Writes go
// directly into the state, and a Side is good only as long as m->gstate stays the same.
struct Side {
  LymObj *space;
  QSAtom *family;
  PDStateColor *color;
  QSAtom *pattern;
};

Side SideOf(PDContentMachine m, bool fill) {
  PDGState *g = m->gstate;
  return fill ? Side{&g->fillSpace, &g->fillFamily, &g->fillColor, &g->fillPattern}
              : Side{&g->strokeSpace, &g->strokeFamily, &g->strokeColor, &g->strokePattern};
}

void DefaultColor(PDStateColor *c) {
  std::memset(c, 0, sizeof *c);
  // 0x10000 is 1.0 in 16.16 fixed point: full tint, with all other fields zero.
  c->tint = 0x10000;
}

// The space a name selects: device defaults, the names themselves, or a
// ColorSpace resource.
void SetSpace(PDContentMachine m, QSAtom name, LymObj *obj, QSAtom *family) {
  // Gray and RGB go through the machine's default space, which may store another space and family
  // than the name asked for.
  if (name == QSAtom_DeviceGray || name == QSAtom_DeviceRGB) {
    PDContentMachineGetDefaultSpace(m, name, obj, family);
    return;
  }
  if (name == QSAtom_DeviceCMYK || name == QSAtom_Pattern) {
    *obj = PDContentCachedName(name == QSAtom_DeviceCMYK ? 2 : 3);
    *family = name;
    return;
  }
  LymObj res = PDContentMachineFindResource(m, QSAtom_ColorSpace, name);
  PDResCacheEntry *e = LymObjGetType(res) == LymTypeNull ? nullptr : PDResCacheAcquire(QSAtom_ColorSpace, res, m);
  // A missing or undecodable resource is reported and replaced by gray, so the state is left with
  // a usable space.
  if (!e) {
    PDContentMachineReportError(m, PDErrContentBadSpaceName, QSAtomGetString(name));
    PDContentMachineGetDefaultSpace(m, QSAtom_DeviceGray, obj, family);
    return;
  }
  // Read before the release, since the record belongs to the cache entry.
  QSAtom fam = reinterpret_cast<PDColorSpaceRecord *>(e)->family;
  PDResCacheRelease(e);
  // A resource that merely names a device space is treated like the device name itself, default
  // space included.
  if (fam == QSAtom_DeviceGray || fam == QSAtom_DeviceRGB) {
    PDContentMachineGetDefaultSpace(m, fam, obj, family);
    return;
  }
  *obj = res;
  *family = fam;
}

PDResCacheEntry *Decode(PDContentMachine m, LymObj space) { return PDResCacheAcquire(QSAtom_ColorSpace, space, m); }

void Convert(PDContentMachine m, LymObj space, const PDColorSpaceRecord &rec, const QSFixed *in, QSInt32 count,
             PDStateColor *out, int depth);

// Decodes a nested space and converts in it one level deeper. If it does not decode, out keeps
// what it had.
void ConvertIn(PDContentMachine m, LymObj space, const QSFixed *in, QSInt32 count, PDStateColor *out, int depth) {
  PDSpaceHold base(Decode(m, space));
  if (base) Convert(m, space, *reinterpret_cast<PDColorSpaceRecord *>(base.e), in, count, out, depth + 1);
}

// Turns operands into a port colour. Device and calibrated families are taken directly; Indexed,
// Separation and Pattern spaces compute components for an inner space and call this again with it.
// On a path that returns early out is not written, which is why SetComponents sets a default
// first.
void Convert(PDContentMachine m, LymObj space, const PDColorSpaceRecord &rec, const QSFixed *in, QSInt32 count,
             PDStateColor *out, int depth) {
  if (depth > kMaxConvertDepth) return;
  QSAtom fam = rec.family;
  auto comps = [&](QSInt32 model, QSInt32 n, QSInt32 calibrated) {
    out->model = model;
    out->calibrated = calibrated;
    // Components end at 0xFFFF, so an operand of 1.0 (0x10000) is stored as 0xFFFF; PDColorIsBlack
    // and PDColorIsWhite test for that value. Operands that were not given and unused slots become
    // 0.
    for (QSInt32 i = 0; i < 4; ++i) out->c[i] = i < n && i < count ? Clamp(in[i], 0, 0xFFFF) : 0;
  };
  if (fam == QSAtom_DeviceGray) return comps(GPortGray, 1, 0);
  if (fam == QSAtom_CalGray) return comps(GPortGray, 1, 1);
  if (fam == QSAtom_DeviceRGB) return comps(GPortRGB, 3, 0);
  if (fam == QSAtom_CalRGB) return comps(GPortRGB, 3, 1);
  if (fam == QSAtom_DeviceCMYK) return comps(GPortCMYK, 4, 0);
  if (fam == QSAtom_Lab) {
    out->model = GPortLab;
    out->calibrated = 1;
    // Lab keeps its own ranges: the first component runs from 0 to 100 in fixed point, the other
    // two between the limits decoded into cal.
    out->c[0] = count > 0 ? Clamp(in[0], 0, 100 << 16) : 0;
    out->c[1] = count > 1 ? Clamp(in[1], rec.cal[6], rec.cal[7]) : 0;
    out->c[2] = count > 2 ? Clamp(in[2], rec.cal[8], rec.cal[9]) : 0;
    out->c[3] = 0;
    return;
  }
  // The families below read further elements of the space's array. A bare Pattern name has none
  // and gets the mid gray used for patterns without an underlying colour.
  if (LymObjGetType(space) != LymTypeArray) {
    if (fam == QSAtom_Pattern) PDColorSetGray(out, 0x8000);
    return;
  }
  if (fam == QSAtom_Indexed) {
    LymObj baseObj = LymArrayGetElem(space, 1);
    PDSpaceHold base(Decode(m, baseObj));
    if (!base || !rec.lookup) return;
    // The fraction is dropped and the index held between 0 and hival: 2.7 becomes 2, and a
    // negative value becomes 0.
    QSInt32 index = count > 0 && in[0] > 0 ? in[0] >> 16 : 0;
    if (index > rec.hival) index = rec.hival;
    QSInt32 n = base->components;
    QSFixed comps2[4] = {0, 0, 0, 0};
    for (QSInt32 j = 0; j < n && j < 4; ++j) {
      // Entries lie one after another with n bytes each: index 2 in a base of 3 components reads
      // bytes 6, 7 and 8. Bytes past the end of the table count as 0.
      QSUns32 at = (QSUns32)(index * n + j);
      // Scales a byte to fixed point, so 255 gives exactly 0x10000 and 128 gives 32896. The 64-bit
      // product keeps the multiplication from overflowing.
      if (at < rec.lookupLength) comps2[j] = (QSFixed)((int64_t)rec.lookup[at] * 0x10000 / 255);
    }
    Convert(m, baseObj, *reinterpret_cast<PDColorSpaceRecord *>(base.e), comps2, n, out, depth + 1);
    return;
  }
  if (fam == QSAtom_Separation) {
    LymObj alt = LymArrayGetElem(space, 2);
    PDSpaceHold altRec(Decode(m, alt));
    if (!altRec) return;
    QSFixed tint = count > 0 ? Clamp(in[0], 0, 0xFFFF) : 0;
    QSFixed outs[4] = {0, 0, 0, 0};
    QSInt32 n = altRec->components > 4 ? 4 : altRec->components;
    // The result is not tested, because on failure outs holds the tint in each of the n
    // components, and the conversion goes on with that.
    PDContentEvalFunction(m, tint, LymArrayGetElem(space, 3), outs, n);
    Convert(m, alt, *reinterpret_cast<PDColorSpaceRecord *>(altRec.e), outs, n, out, depth + 1);
    return;
  }
  if (fam == QSAtom_Pattern) {
    if (LymArrayGetLength(space) == 2 && count > 0)
      ConvertIn(m, LymArrayGetElem(space, 1), in, count, out, depth);
    else
      PDColorSetGray(out, 0x8000);
  }
}

// The paint type of the pattern resource, 0 when it has none.
QSInt32 PatternPaintType(PDContentMachine m, QSAtom name, bool *found) {
  *found = false;
  LymObj obj = PDContentMachineFindResource(m, QSAtom_Pattern, name);
  if (LymObjGetType(obj) == LymTypeNull) return 0;
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_Pattern, obj, m);
  if (!e) return 0;
  *found = true;
  QSInt32 t = reinterpret_cast<PDPatternRecord *>(e)->paintType;
  PDResCacheRelease(e);
  return t;
}

// Sets the colour of one side from operands already read, with pattern 0 for a plain colour. A
// space that does not decode leaves the old colour in place.
void SetComponents(PDContentMachine m, bool fill, QSInt32 count, const QSFixed *values, QSAtom pattern) {
  Side side = SideOf(m, fill);
  PDSpaceHold rec(Decode(m, *side.space));
  if (!rec) return;
  // Done before the checks, so an unknown pattern leaves the default colour and not the one from
  // before.
  DefaultColor(side.color);
  QSInt32 expected = rec->components;
  if (pattern) {
    bool found = false;
    QSInt32 paintType = PatternPaintType(m, pattern, &found);
    if (!found) {
      PDContentMachineReportError(m, PDErrContentBadPattern, QSAtomGetString(pattern));
      return;
    }
    *side.pattern = pattern;
    // A pattern of paint type 1 brings its own colours, so no operands may come with it. Other
    // paint types need as many as the space has components.
    if (paintType == 1) expected = 0;
  }
  if (count != expected) {
    PDContentMachineReportError(m, PDErrContentColourCount, nullptr);
    DefaultColor(&m->gstate->fillColor);
    DefaultColor(&m->gstate->strokeColor);
    return;
  }
  Convert(m, *side.space, *reinterpret_cast<PDColorSpaceRecord *>(rec.e), values, count, side.color, 0);
}

QSInt32 ReadValues(PDContentMachine m, QSFixed *values) {
  QSInt16 count = PDContentMachineRead16(m);
  // The callers' arrays hold four values; a count outside 0 to 4 is taken as 0 to keep the loop
  // inside them.
  if (count < 0 || count > 4) count = 0;
  for (QSInt16 i = 0; i < count; ++i) values[i] = PDContentMachineRead32(m);
  return count;
}

template <bool Fill>
void ActSpace(PDContentMachine m) {
  QSAtom name = (QSAtom)PDContentMachineRead16(m);
  Side side = SideOf(m, Fill);
  SetSpace(m, name, side.space, side.family);
  *side.pattern = 0;
}

template <bool Fill>
void ActColour(PDContentMachine m) {
  QSFixed values[4];
  QSInt32 count = ReadValues(m, values);
  SetComponents(m, Fill, count, values, 0);
}

// The name comes before the values in the recorded operands, so it has to be read first. A name of
// 0 makes this an ordinary colour.
template <bool Fill>
void ActPatternColour(PDContentMachine m) {
  QSAtom name = (QSAtom)PDContentMachineRead16(m);
  QSFixed values[4];
  QSInt32 count = ReadValues(m, values);
  SetComponents(m, Fill, count, values, name);
}

// Selects the device space and then sets the colour in it. The space has to come first, because
// ActColour checks and converts the operands by the space stored in the state.
template <bool Fill, int Device>
void ActDeviceColour(PDContentMachine m) {
  static constexpr QSAtom kNames[3] = {QSAtom_DeviceGray, QSAtom_DeviceRGB, QSAtom_DeviceCMYK};
  Side side = SideOf(m, Fill);
  SetSpace(m, kNames[Device], side.space, side.family);
  *side.pattern = 0;
  ActColour<Fill>(m);
}

// ---- Tint transforms ----

bool ReadSamples(PDFunctionRecord *f) {
  // Samples are read once and stay with the function record, so later evaluations skip the stream.
  if (f->samples) return true;
  if (!f->sampleBytes) return false;
  auto *buf = static_cast<unsigned char *>(QSMemAllocChecked(f->sampleBytes));
  QSInt32 got = 0;
  QSErrorCode err = QSTry([&] { got = LymStreamReadData(f->header.object, buf, (QSInt32)f->sampleBytes); });
  // A short read counts as failure, because SampleAt checks its offsets against sampleBytes and
  // relies on all of them being there. The buffer is freed before an error is passed on.
  if (err || (QSUns32)got < f->sampleBytes) {
    QSMemFree(buf);
    if (PDContentErrorGoesOn(err)) QSRaiseNoReturn(err);
    return false;
  }
  f->samples = buf;
  return true;
}

// Reads one sample of bitsPerSample bits, high bit first, scaled to between 0 and 1. With 4 bits
// at offset 4, the byte 0x5A gives 10, hence 10/15. The lowest and highest values come back as -1
// and -2, so that Interpolate uses the decode limits themselves without rounding. False means the
// sample lies past the data.
bool SampleAt(const PDFunctionRecord *f, uint64_t bitOffset, double *out) {
  QSInt32 bps = f->bitsPerSample;
  if (bitOffset + (uint64_t)bps > (uint64_t)f->sampleBytes * 8) return false;
  uint64_t r = 0;
  for (QSInt32 b = 0; b < bps; ++b) {
    uint64_t bit = bitOffset + (uint64_t)b;
    r = (r << 1) | ((f->samples[bit >> 3] >> (7 - (bit & 7))) & 1u);
  }
  double max = std::ldexp(1.0, bps) - 1.0;
  *out = r;
  if (r == 0) *out = -1;  // marks the two ends for the caller
  if ((double)r >= max) *out = -2;
  if (*out >= 0) *out = r / max;
  return true;
}

// Multilinear interpolation, one dimension per level: each level fixes coords[dim] at the grid
// points on both sides of e[dim] and blends the two results. The deepest level reads the samples.
// The cost can double with every input.
void Interpolate(const PDFunctionRecord *f, const double *e, QSInt32 dim, QSInt32 *coords, double *out) {
  if (dim == f->m) {
    uint64_t index = 0;
    // The first input varies fastest. With sizes 2 and 3 and coords 1 and 2, the index is 2 * 2 +
    // 1 = 5.
    for (QSInt32 i = f->m - 1; i >= 0; --i) index = index * (uint64_t)f->size[i] + (uint64_t)coords[i];
    for (QSInt32 j = 0; j < f->n; ++j) {
      double s;
      // A sample past the data leaves out[j] as it was; within a blend that is 0, from the cleared
      // arrays below.
      if (!SampleAt(f, (index * (uint64_t)f->n + (uint64_t)j) * (uint64_t)f->bitsPerSample, &s)) continue;
      double d0 = f->decode[2 * j], d1 = f->decode[2 * j + 1];
      out[j] = s == -1 ? d0 : s == -2 ? d1 : d0 + s * (d1 - d0);
    }
    return;
  }
  auto clampIndex = [&](double v) {
    QSInt32 i = (QSInt32)v;
    return i < 0 ? 0 : i > f->size[dim] - 1 ? f->size[dim] - 1 : i;
  };
  double lo = std::floor(e[dim]), hi = std::ceil(e[dim]);
  // Exactly on a grid line one neighbour is enough, which saves the second branch.
  if (lo == hi) {
    coords[dim] = clampIndex(lo);
    Interpolate(f, e, dim + 1, coords, out);
    return;
  }
  // The size matches the limit of 32 outputs that EvaluateSampled enforces.
  double a[32] = {}, b[32] = {};
  coords[dim] = clampIndex(lo);
  Interpolate(f, e, dim + 1, coords, a);
  coords[dim] = clampIndex(hi);
  Interpolate(f, e, dim + 1, coords, b);
  // The share of the upper neighbour: e = 1.25 lies between points 1 and 2 with t = 0.25.
  double t = e[dim] - lo;
  for (QSInt32 j = 0; j < f->n; ++j) out[j] = a[j] + t * (b[j] - a[j]);
}

// A sampled function at the inputs xs (f->m of them).
bool EvaluateSampled(PDFunctionRecord *f, const double *xs, double *out) {
  // The limits on m and n protect the fixed arrays here and in Interpolate.
  if (!f->domain || !f->encode || !f->decode || !f->size || f->m > 16 || f->n > 32) return false;
  if (!ReadSamples(f)) return false;
  double ev[16];
  for (QSInt32 i = 0; i < f->m && i < 16; ++i) {
    const double x = xs[i];
    const double d0 = f->domain[2 * i], d1 = f->domain[2 * i + 1], e0 = f->encode[2 * i], e1 = f->encode[2 * i + 1];
    // Maps the input from its domain to a grid position: 0.5 in a domain of 0 to 1 with encode 0
    // to 255 gives 127.5. Inputs outside take the nearer end, and those two tests also keep an
    // empty domain from reaching the division.
    ev[i] = x <= d0 ? e0 : x >= d1 ? e1 : e0 + (x - d0) * (e1 - e0) / (d1 - d0);
  }
  QSInt32 coords[16] = {};
  Interpolate(f, ev, 0, coords, out);
  return true;
}

// The function at x into out (f->n values; one for Identity); false when
// it cannot be evaluated.
bool Evaluate(PDFunctionRecord *f, double x, double *out) {
  if (f->name) {
    if (f->name != QSAtom_Identity) return false;
    out[0] = x;
    return true;
  }
  if (f->functionType == 2) {
    x = std::min(std::max(x, (double)f->domain[0]), (double)f->domain[1]);
    // Type 2 blends from c0 to c1 by x to the power of the exponent. Zero to a negative power is
    // not finite and makes the evaluation fail.
    const double p = std::pow(x, (double)f->exponent);
    if (!std::isfinite(p)) return false;
    for (QSInt32 j = 0; j < f->n && j < 32; ++j) {
      double v = f->c0[j] + p * (f->c1[j] - f->c0[j]);
      if (f->range) v = std::min(std::max(v, (double)f->range[2 * j]), (double)f->range[2 * j + 1]);
      out[j] = v;
    }
    return true;
  }
  double xs[16];
  // Only one input is given, so a sampled function of several inputs gets the same value for each.
  for (double &v : xs) v = x;
  return EvaluateSampled(f, xs, out);
}

}  // namespace

void PDColorSetGray(PDStateColor *c, QSFixed level) {
  DefaultColor(c);
  c->c[0] = level;
}

bool PDColorIsBlack(const PDStateColor *c) {
  // Calibrated colours are not judged, since zero or full components do not by themselves make
  // them black here.
  if (c->calibrated) return false;
  switch (c->model) {
    case GPortGray: return c->c[0] == 0;
    case GPortRGB: return c->c[0] == 0 && c->c[1] == 0 && c->c[2] == 0;
    // Full black ink is enough, and so are the other three inks at full strength together.
    case GPortCMYK: return c->c[3] >= 0xFFFF || (c->c[0] >= 0xFFFF && c->c[1] >= 0xFFFF && c->c[2] >= 0xFFFF);
    default: return false;
  }
}

bool PDColorIsWhite(const PDStateColor *c) {
  if (c->calibrated) return false;
  switch (c->model) {
    case GPortGray: return c->c[0] >= 0xFFFF;
    case GPortRGB: return c->c[0] >= 0xFFFF && c->c[1] >= 0xFFFF && c->c[2] >= 0xFFFF;
    case GPortCMYK: return !c->c[0] && !c->c[1] && !c->c[2] && !c->c[3];
    default: return false;
  }
}

// Evaluates a function of one input into n fixed-point values. When it cannot be evaluated, every
// output is set to the input and false is returned, unless the error is one that has to go on,
// which is raised again.
bool PDContentEvalFunction(PDContentMachine m, QSFixed input, LymObj function, QSFixed *outputs, QSInt32 n) {
  PDResCacheEntry *e = nullptr;
  bool evaluated = false;
  QSInt32 count = 0;
  double out[32] = {};
  QSErrorCode err = QSTry([&] { e = PDResCacheAcquire(QSAtom_Function, function, m); });
  if (!err && e) {
    auto *f = reinterpret_cast<PDFunctionRecord *>(e);
    // Starts from the caller's values, so outputs whose samples are absent keep them.
    for (QSInt32 j = 0; j < n && j < 32; ++j) out[j] = outputs[j] / 65536.0;
    // Caught here so the cache entry is released before any error goes on.
    err = QSTry([&] { evaluated = Evaluate(f, input / 65536.0, out); });
    if (evaluated) count = f->name ? 1 : f->n;
    PDResCacheRelease(e);
  }
  if (!evaluated) {
    if (PDContentErrorGoesOn(err)) QSRaiseNoReturn(err);
    // A function that does not decode was reported by its decode.
    if (e || !err) PDContentMachineReportError(m, PDErrContentBadFunction, nullptr);
    for (QSInt32 i = 0; i < n; ++i) outputs[i] = input;
    return false;
  }
  // Outputs beyond those the function has keep the caller's values; Identity supplies just one.
  for (QSInt32 j = 0; j < n && j < count && j < 32; ++j) outputs[j] = QSDoubleToFixed(out[j]);
  return true;
}

// Evaluates sampled functions only and works without a content machine. The number of inputs must
// match exactly and the outputs must fit in outMax; otherwise the result is 0 and outputs is
// untouched. On success it returns the number of values written.
QSInt32 PDFunctionEvaluate(LymObj function, const double *inputs, QSInt32 inCount, double *outputs, QSInt32 outMax) {
  PDResHold<PDFunctionRecord> f{PDResCacheAcquire(QSAtom_Function, function, nullptr)};
  if (!f || f->name || f->functionType != 0 || f->m != inCount || f->n > outMax) return 0;
  double out[32] = {};
  if (!EvaluateSampled(f.operator->(), inputs, out)) return 0;
  for (QSInt32 j = 0; j < f->n; ++j) outputs[j] = out[j];
  return f->n;
}

namespace {
// The calibrated space a colour was converted in: the space itself, or the
// base of an Indexed, Separation or Pattern space it went through.
void SendSpaceParameters(PDContentMachine m, GPort *port, LymObj space, const PDColorSpaceRecord &rec, int depth) {
  QSAtom fam = rec.family;
  if (fam == QSAtom_CalGray) {
    GPortCalGray p;
    std::memcpy(&p, rec.cal, sizeof p);
    GPortSetCalGraySpace(port, &p);
    return;
  }
  if (fam == QSAtom_CalRGB) {
    GPortCalRGB p;
    std::memcpy(&p, rec.cal, sizeof p);
    GPortSetCalRGBSpace(port, &p);
    return;
  }
  if (fam == QSAtom_Lab) {
    GPortLabSpace p;
    std::memcpy(&p, rec.cal, sizeof p);
    GPortSetLabSpace(port, &p);
    return;
  }
  // Follows the same nesting as Convert, so that the parameters sent belong to the space the
  // colour ended up in.
  if (depth >= kMaxConvertDepth || LymObjGetType(space) != LymTypeArray) return;
  // Array position of the inner space; 0 means the family has none and nothing is sent.
  QSInt32 at = fam == QSAtom_Separation ? 2 : (fam == QSAtom_Indexed || fam == QSAtom_Pattern) ? 1 : 0;
  if (!at || LymArrayGetLength(space) <= at) return;
  LymObj base = LymArrayGetElem(space, at);
  PDSpaceHold b(Decode(m, base));
  if (b) SendSpaceParameters(m, port, base, *reinterpret_cast<PDColorSpaceRecord *>(b.e), depth + 1);
}

void SetPaint(PDContentMachine m, const PDStateColor &color, LymObj space) {
  GPort *port = static_cast<GPort *>(m->port);
  if (!port) return;
  PDSpaceHold rec(Decode(m, space));
  if (!rec) {
    PDContentMachineReportError(m, PDErrContentSpaceUnusable, nullptr);
    return;
  }
  // Four-ink colours have their own port call and need no space parameters.
  if (color.model == GPortCMYK) {
    GPortSetCalCMYK(port, color.c[0], color.c[1], color.c[2], color.c[3]);
    return;
  }
  // Worked on as a copy, so that clearing calibrated below leaves the graphics state unchanged.
  GPortColor c;
  std::memcpy(&c, &color, sizeof c);
  // The parameters go to the port before the colour that is to be read by them.
  if (c.calibrated && m->calibratedColour)
    SendSpaceParameters(m, port, space, *reinterpret_cast<PDColorSpaceRecord *>(rec.e), 0);
  else
    c.calibrated = 0;  // without calibrated drawing the colour goes as its device form
  GPortSetColor(port, &c);
}

void SetSidePaint(PDContentMachine m, bool fill) {
  PDGState *g = m->gstate;
  // While glyphBoxDeclared is set the state's colours are not sent, and the port keeps the paint
  // it has.
  if (g->glyphBoxDeclared) return;
  // Sends the default colour for both sides; the colours in the state are kept and not
  // overwritten.
  if (m->blackOnly) {
    PDStateColor black;
    DefaultColor(&black);
    SetPaint(m, black, PDContentCachedName(0));
    return;
  }
  SetPaint(m, fill ? g->fillColor : g->strokeColor, fill ? g->fillSpace : g->strokeSpace);
}
}  // namespace

// Sends the parameters alone, without a colour. It does nothing without a port or when calibrated
// drawing is off.
void PDContentSendSpaceParameters(PDContentMachine m, LymObj space) {
  GPort *port = static_cast<GPort *>(m->port);
  if (!port || !m->calibratedColour) return;
  PDSpaceHold rec(Decode(m, space));
  if (rec) SendSpaceParameters(m, port, space, *reinterpret_cast<PDColorSpaceRecord *>(rec.e), 0);
}

void PDContentSetFillPaint(PDContentMachine m) { SetSidePaint(m, true); }
void PDContentSetStrokePaint(PDContentMachine m) { SetSidePaint(m, false); }

// Lower-case operators set the fill side and upper-case ones the stroke side. Rows that are not
// colour operators give null, which the caller has to test for.
PDContentActionProc PDContentColourAction(QSInt16 row) {
  switch (row) {
    case PDOp_cs: return ActSpace<true>;
    case PDOp_CS: return ActSpace<false>;
    case PDOp_sc: return ActColour<true>;
    case PDOp_SC: return ActColour<false>;
    case PDOp_scn: return ActPatternColour<true>;
    case PDOp_SCN: return ActPatternColour<false>;
    case PDOp_g: return ActDeviceColour<true, 0>;
    case PDOp_G: return ActDeviceColour<false, 0>;
    case PDOp_rg: return ActDeviceColour<true, 1>;
    case PDOp_RG: return ActDeviceColour<false, 1>;
    case PDOp_k: return ActDeviceColour<true, 2>;
    case PDOp_K: return ActDeviceColour<false, 2>;
    default: return nullptr;
  }
}
