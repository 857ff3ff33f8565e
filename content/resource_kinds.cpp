// Decoding of the cached resource kinds: forms and tiling patterns (whose
// content is recorded into a nested machine), graphics-state parameter
// dictionaries, colour spaces and sampled functions.
#include "resource_cache_priv.h"

#include <cstdio>
#include <string>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Forms and patterns being recorded now, innermost last: one that is met
// again inside itself is refused instead of recursing.
constexpr int kMaxRecordingNesting = 12;
// This one list serves all machines, so recordings begun by different clients count towards the
// same limit.
std::vector<LymObj> gRecording;

LymObj Get(LymObj dict, QSAtom key) { return LymDictGetValue(dict, key); }
bool IsNumber(LymObj o) {
  LymObjType t = LymObjGetType(o);
  return t == LymTypeInteger || t == LymTypeFixed;
}
std::string Decimal(QSInt32 v) { return std::to_string(v); }

// For trouble that costs one resource only: the machine is told and the decoder carries on to
// answer 0. Without a machine the warning is dropped.
void Warn(PDContentMachine m, QSErrorCode code, const std::string &text) {
  if (m) PDContentMachineReportError(m, code, text.c_str());
}

// For trouble that must reach the caller: the client's error callback is told first, and then the
// error is raised.
[[noreturn]] void Report(PDContentMachine m, QSErrorCode code) {
  if (m && m->errorProc) m->errorProc(m->errorData, code, nullptr);
  QSRaiseNoReturn(code);
}

// BBox as left = 0, top = 3, right = 2, bottom = 1; Matrix, identity when absent.
void ReadBoxAndMatrix(LymObj dict, QSFixedRect *box, QSFixedMatrix *matrix) {
  QSFixed b[4] = {0, 0, 0, 0};
  LymObj bbox = Get(dict, QSAtom_BBox);
  if (LymObjGetType(bbox) == LymTypeArray) LymArrayGetFixedValues(bbox, b, 4);
  *box = QSFixedRect{b[0], b[3], b[2], b[1]};
  QSFixedMatrixSetIdentity(matrix);
  LymObj mat = Get(dict, QSAtom_Matrix);
  // An array of any length other than six is passed over and the identity set above remains.
  if (LymObjGetType(mat) == LymTypeArray && LymArrayGetLength(mat) == 6) {
    QSFixed v[6];
    LymArrayGetFixedValues(mat, v, 6);
    *matrix = QSFixedMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  }
}

// Records the stream's whole content into a nested machine sharing the
// client's state stack. replacement: the code other errors become.
PDContentMachine RecordNested(PDContentMachine client, LymObj stream, LymObj resources, bool share,
                              QSErrorCode replacement) {
  PDContentMachine n = nullptr;
  // True only between the begin and end calls on the state stack, so that the error path knows
  // whether an end is still owed.
  bool nested = false;
  // The stream is listed before any of its content is read, because a form or pattern used inside
  // that content is checked against this list.
  gRecording.push_back(stream);
  QSErrorCode err = QSTry([&] {
    n = PDContentMachineCopy(client, share ? 1 : 0);
    // With share set, the nested machine keeps the resources it got from the client's copy.
    // Otherwise the stream's own replace them.
    if (!share) n->resources = resources;
    n->doc = client->doc;
    n->content = stream;
    if (client->gstack) {
      PDContentMachineBeginNested(n, client);
      nested = true;
    }
    PDContentMachineOpenContent(n);
    QSErrorCode e = 0;
    // A stream that did not open has nothing to record, so the recording is closed at once and the
    // loop below does not run.
    if (!n->open) PDContentMachineFinishRecording(n, false, true);
    while (!e && !n->complete && !n->restart) e = PDContentMachineRecordBatch(n, true);
    // The batches end in one of three ways: complete, an error code, or a request to restart. The
    // last two close the stream and leave by raising.
    if (e || n->restart) {
      PDContentMachineCloseStream(n);
      // A restart means that the content could not be recorded in one go. It is turned into
      // PDErrContentDataNotHere, since a half-recorded form must not enter the cache.
      if (n->restart) QSRaiseNoReturn(PDErrContentDataNotHere);
      n->errorBits |= 0x01;
      QSRaiseNoReturn(e);
    }
    if (nested) {
      // Cleared before the call, so that if ending the nesting itself raises, the error path does
      // not try it a second time.
      nested = false;
      PDContentMachineEndNested(n, client);
    }
  });
  // QSTry has caught whatever was raised, so this runs on success and failure alike and the list
  // stays matched with the pushes.
  gRecording.pop_back();
  if (err) {
    // A second error during clean-up is swallowed here so that the first one is what gets
    // reported.
    if (nested) QSTryIgnore([&] { PDContentMachineEndNested(n, client); });
    PDContentMachineFree(n);
    // Errors that PDContentErrorGoesOn picks out keep their code, and the rest become the
    // replacement. Report does not return, so the freed machine is not answered.
    Report(client, PDContentErrorGoesOn(err) ? err : replacement);
  }
  return n;
}

// The recording guard: a stream met again inside its own recording.
bool RecordingRefused(PDContentMachine client, LymObj stream, QSErrorCode warning) {
  bool again = false;
  // A comparison that raises leaves the flag as it was and so counts as no match.
  for (const LymObj &o : gRecording) QSTryIgnore([&] { again = again || LymObjEqual(o, stream); });
  // With a limit of 12, a stream is accepted while 11 others are being recorded and refused when
  // there are already 12.
  if (!again && (int)gRecording.size() < kMaxRecordingNesting) return false;
  Warn(client, warning, "");
  return true;
}

// Answering 0 refuses the form with at most a warning, while an error during recording is raised
// by RecordNested. The checks come first because recording is the costly step and creates the
// machine that FreeNested must later free.
QSBool DecodeForm(PDResCacheEntry *e, PDContentMachine client) {
  auto *r = reinterpret_cast<PDFormRecord *>(e);
  LymObj form = e->object;
  if (LymObjGetType(form) != LymTypeStream) return 0;
  LymObj type = Get(form, QSAtom_FormType);
  // A missing FormType is accepted, and otherwise it must be the number 1. The warning carries the
  // number that was found, or no text when it was not a number.
  if (LymObjGetType(type) != LymTypeNull && !(IsNumber(type) && LymIntegerGetValue(type) == 1)) {
    Warn(client, PDErrContentFormType, IsNumber(type) ? Decimal(LymIntegerGetValue(type)) : "");
    return 0;
  }
  if (RecordingRefused(client, form, PDErrContentFormFailed)) return 0;
  ReadBoxAndMatrix(form, &r->bbox, &r->matrix);
  LymObj res = Get(form, QSAtom_Resources);
  // The flag is 1 when the form has no Resources entry of its own. In that case the recording
  // shares the client's resources.
  r->ownResources = LymObjGetType(res) == LymTypeNull ? 1 : 0;
  r->machine = RecordNested(client, form, res, r->ownResources != 0, PDErrContentFormFailed);
  return 1;
}

QSBool DecodePattern(PDResCacheEntry *e, PDContentMachine client) {
  auto *r = reinterpret_cast<PDPatternRecord *>(e);
  LymObj pat = e->object;
  // Plain dictionaries are let through here so that the type checks below can warn about them. A
  // pattern with PatternType 2, for instance, is refused with the text "2". Only a stream gets
  // past the later test, because a tiling pattern needs content to record.
  if (LymObjGetType(pat) != LymTypeDict && LymObjGetType(pat) != LymTypeStream) return 0;
  LymObj type = Get(pat, QSAtom_Type);
  if (LymObjGetType(type) != LymTypeNull &&
      !(LymObjGetType(type) == LymTypeName && LymNameGetAtom(type) == QSAtom_Pattern)) {
    Warn(client, PDErrContentBadResource, "Pattern");
    return 0;
  }
  LymObj ptype = Get(pat, QSAtom_PatternType);
  if (LymObjGetType(ptype) != LymTypeNull && !(IsNumber(ptype) && LymIntegerGetValue(ptype) == 1)) {
    Warn(client, PDErrContentPatternType, IsNumber(ptype) ? Decimal(LymIntegerGetValue(ptype)) : "");
    return 0;
  }
  if (LymObjGetType(pat) != LymTypeStream) return 0;
  ReadBoxAndMatrix(pat, &r->bbox, &r->matrix);
  LymObj paint = Get(pat, QSAtom_PaintType), tiling = Get(pat, QSAtom_TilingType);
  // A missing or non-numeric entry becomes 0, which lies outside both ranges tested below and so
  // ends in an error rather than a refusal.
  r->paintType = IsNumber(paint) ? LymIntegerGetValue(paint) : 0;
  r->tilingType = IsNumber(tiling) ? LymIntegerGetValue(tiling) : 0;
  if (r->paintType < 1 || r->paintType > 2 || r->tilingType < 1 || r->tilingType > 3)
    Report(client, PDErrContentBadPattern);
  LymObj xs = Get(pat, QSAtom_XStep), ys = Get(pat, QSAtom_YStep);
  r->xStep = IsNumber(xs) ? LymFixedGetValue(xs) : 0;
  r->yStep = IsNumber(ys) ? LymFixedGetValue(ys) : 0;
  if (RecordingRefused(client, pat, PDErrContentBadPattern)) return 0;
  // Unlike a form, a pattern never shares the client's resources: whatever its Resources entry
  // gives is used, even when it is absent.
  r->machine = RecordNested(client, pat, Get(pat, QSAtom_Resources), false, PDErrContentBadPattern);
  return 1;
}

void FreeNested(PDResCacheEntry *e) {
  // Serves both kinds that own a machine. The entry's kind decides which record layout to read, so
  // a new kind with a nested machine needs its own branch here.
  PDContentMachine &m = e->kind == QSAtom_Form ? reinterpret_cast<PDFormRecord *>(e)->machine
                                               : reinterpret_cast<PDPatternRecord *>(e)->machine;
  PDContentMachineFree(m);
  m = nullptr;
}

// Each parameter has a flag beside its value, so that an entry set to false or zero can be told
// from one that is absent. The record owns no allocated memory, which is why raising halfway needs
// no clean-up here.
QSBool DecodeExtGState(PDResCacheEntry *e, PDContentMachine client) {
  auto *r = reinterpret_cast<PDExtGStateRecord *>(e);
  LymObj d = e->object;
  if (LymObjGetType(d) != LymTypeDict) return 0;
  LymObj type = Get(d, QSAtom_Type);
  if (LymObjGetType(type) != LymTypeNull &&
      !(LymObjGetType(type) == LymTypeName && LymNameGetAtom(type) == QSAtom_ExtGState)) {
    Warn(client, PDErrContentBadResource, "ExtGState");
    return 0;
  }
  LymObj v;
  if (LymObjGetType(v = Get(d, QSAtom_SA)) == LymTypeBoolean) r->hasSA = 1, r->sa = LymBooleanGetValue(v);
  if (LymObjGetType(v = Get(d, QSAtom_OP)) == LymTypeBoolean) r->hasOP = 1, r->op = LymBooleanGetValue(v);
  // All four slots get a proper null object first, so they are valid to read even when there is no
  // TR entry.
  for (LymObj &t : r->tr) t = LymObjGetNull();
  v = Get(d, QSAtom_TR);
  switch (LymObjGetType(v)) {
    case LymTypeNull: break;
    case LymTypeName:
    case LymTypeStream:
      // One function stands for all four components. It is copied to every slot, and trSingle
      // remembers that it was given once.
      r->hasTR = 1, r->trSingle = 1;
      for (LymObj &t : r->tr) t = v;
      break;
    case LymTypeArray:
      // An array must name a function for each of the four components. A wrong length or element
      // type raises instead of being skipped.
      if (LymArrayGetLength(v) != 4) QSRaiseNoReturn(PDErrContentBadResource);
      for (QSInt32 i = 0; i < 4; ++i) {
        LymObj t = LymArrayGetElem(v, i);
        if (LymObjGetType(t) != LymTypeName && LymObjGetType(t) != LymTypeStream)
          QSRaiseNoReturn(PDErrContentBadResource);
        r->tr[i] = t;
      }
      // Set only after all four elements have passed, so the flag never goes with a partly filled
      // array.
      r->hasTR = 1;
      break;
    default: QSRaiseNoReturn(PDErrContentBadResource);
  }
  // These three are kept as found, without a check of their type. Code that uses them has to look
  // at what kind of object it got.
  r->bg = Get(d, QSAtom_BG), r->ucr = Get(d, QSAtom_UCR), r->ht = Get(d, QSAtom_HT);
  r->hasBG = LymObjGetType(r->bg) != LymTypeNull;
  r->hasUCR = LymObjGetType(r->ucr) != LymTypeNull;
  r->hasHT = LymObjGetType(r->ht) != LymTypeNull;
  v = Get(d, QSAtom_HTP);
  if (LymObjGetType(v) != LymTypeNull) {
    if (LymObjGetType(v) != LymTypeArray || LymArrayGetLength(v) != 2) QSRaiseNoReturn(PDErrContentBadResource);
    for (QSInt32 i = 0; i < 2; ++i) {
      LymObj n = LymArrayGetElem(v, i);
      if (!IsNumber(n)) QSRaiseNoReturn(PDErrContentBadResource);
      // Both halftone phase values are read as integers, so a fraction is not kept.
      r->htp[i] = LymIntegerGetValue(n);
    }
    r->hasHTP = 1;
  }
  return 1;
}

// ---- Colour spaces ----

void ReadFixed(LymObj dict, QSAtom key, QSFixed *out, QSInt32 count, const QSFixed *fallback) {
  LymObj a = Get(dict, key);
  // The defaults are written first and replaced only by an array with at least the wanted count. A
  // shorter array is ignored as a whole, so defaults and file values are not mixed.
  for (QSInt32 i = 0; i < count; ++i) out[i] = fallback[i];
  if (LymObjGetType(a) == LymTypeArray && LymArrayGetLength(a) >= count) LymArrayGetFixedValues(a, out, count);
}

// Handles names and arrays for both cache kinds. The inline rules also admit the short names G,
// RGB, CMYK and I, but refuse Pattern and Separation. Answer 0 means that the space is not usable.
QSBool DecodeSpace(PDResCacheEntry *e, PDContentMachine client, bool inlineRules) {
  auto *r = reinterpret_cast<PDColorSpaceRecord *>(e);
  LymObj v = e->object;
  auto device = [&](QSAtom fam, int comps) {
    r->spaceClass = PDSpaceDevice, r->family = fam, r->components = (uint8_t)comps;
    return (QSBool)1;
  };
  if (LymObjGetType(v) == LymTypeName) {
    QSAtom n = LymNameGetAtom(v);
    if (n == QSAtom_DeviceGray || (inlineRules && n == QSAtom_G)) return device(QSAtom_DeviceGray, 1);
    if (n == QSAtom_DeviceRGB || (inlineRules && n == QSAtom_RGB)) return device(QSAtom_DeviceRGB, 3);
    if (n == QSAtom_DeviceCMYK || (inlineRules && n == QSAtom_CMYK)) return device(QSAtom_DeviceCMYK, 4);
    // A bare Pattern has no underlying space, so it has no colour components of its own.
    if (n == QSAtom_Pattern && !inlineRules) {
      r->spaceClass = PDSpaceSpecial, r->family = QSAtom_Pattern, r->components = 0;
      return 1;
    }
    return 0;
  }
  if (LymObjGetType(v) != LymTypeArray || LymArrayGetLength(v) < 1) return 0;
  LymObj famObj = LymArrayGetElem(v, 0);
  if (LymObjGetType(famObj) != LymTypeName) return 0;
  QSAtom fam = LymNameGetAtom(famObj);
  QSInt32 len = LymArrayGetLength(v);
  // These are 16.16 numbers, where 0x10000 is 1.0.
  const QSFixed zero3[3] = {0, 0, 0}, one3[3] = {0x10000, 0x10000, 0x10000};
  if (fam == QSAtom_CalGray || fam == QSAtom_CalRGB || fam == QSAtom_Lab) {
    LymObj d = LymArrayGetElem(v, 1);
    if (LymObjGetType(d) != LymTypeDict) return 0;
    r->spaceClass = PDSpaceCIE, r->family = fam;
    // The cal array is shared by the three families: 0 to 2 hold the white point and 3 to 5 the
    // black point. From 6 on come the gamma values, with the CalRGB matrix at 9 to 17, or the four
    // Lab range limits at 6 to 9. Readers must know the family before using the later slots.
    ReadFixed(d, QSAtom_WhitePoint, r->cal, 3, zero3);
    ReadFixed(d, QSAtom_BlackPoint, r->cal + 3, 3, zero3);
    if (fam == QSAtom_CalGray) {
      r->components = 1;
      ReadFixed(d, QSAtom_Gamma, r->cal + 6, 1, one3);
      // Gamma of a gray space is normally a plain number, which ReadFixed does not take, so it is
      // read here over the default of 1.0.
      LymObj g = Get(d, QSAtom_Gamma);
      if (IsNumber(g)) r->cal[6] = LymFixedGetValue(g);
    } else if (fam == QSAtom_CalRGB) {
      r->components = 3;
      ReadFixed(d, QSAtom_Gamma, r->cal + 6, 3, one3);
      const QSFixed ident[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
      ReadFixed(d, QSAtom_Matrix, r->cal + 9, 9, ident);
    } else {
      r->components = 3;
      // Without a Range entry, both a and b run from -100 to 100.
      const QSFixed range[4] = {-100 * 0x10000, 100 * 0x10000, -100 * 0x10000, 100 * 0x10000};
      ReadFixed(d, QSAtom_Range, r->cal + 6, 4, range);
    }
    return 1;
  }
  if (fam == QSAtom_Indexed || (inlineRules && fam == QSAtom_I)) {
    if (len != 4) return 0;
    LymObj hivalObj = LymArrayGetElem(v, 2);
    if (LymObjGetType(hivalObj) != LymTypeInteger) return 0;
    QSInt32 hival = LymIntegerGetValue(hivalObj);
    // An index is at most one byte, so the table has no more than 256 entries.
    if (hival < 0 || hival > 255) return 0;
    // The base is fetched under the entry's own kind, so an inline image's base space is read by
    // the inline rules too. The reference must be released on every way out below.
    PDResCacheEntry *base = PDResCacheAcquire(e->kind, LymArrayGetElem(v, 1), client);
    if (!base) return 0;
    auto *b = reinterpret_cast<PDColorSpaceRecord *>(base);
    QSBool ok = 0;
    QS_DURING
      if (b->spaceClass != PDSpaceSpecial || b->family == QSAtom_Separation) {
        // The table has hival + 1 entries of one byte per base component: 255 over an RGB base
        // needs 256 * 3 = 768 bytes.
        QSUns32 need = (QSUns32)(hival + 1) * b->components;
        LymObj lookup = LymArrayGetElem(v, 3);
        unsigned char *table = nullptr;
        // The length is stored in 16 bits, so larger tables are refused.
        if (need > 0 && need <= 0xFFFF) {
          if (LymObjGetType(lookup) == LymTypeString) {
            QSInt32 count = 0;
            const unsigned char *bytes = LymStringGetBytes(lookup, &count);
            // Extra bytes after the table are ignored. A string that is too short leaves the table
            // null, and the space is refused.
            if ((QSUns32)count >= need) {
              table = static_cast<unsigned char *>(QSMemAllocChecked(need));
              std::memcpy(table, bytes, need);
            }
          } else if (LymObjGetType(lookup) == LymTypeStream) {
            table = static_cast<unsigned char *>(QSMemAllocChecked(need));
            QSInt32 got = 0;
            QSErrorCode readErr = QSTry([&] { got = LymStreamReadData(lookup, table, (QSInt32)need); });
            // The table is not yet owned by the record, so it has to be freed here. A read error
            // then goes on to the handler below, while mere shortage only refuses the space.
            if (readErr || (QSUns32)got < need) {
              QSMemFree(table);
              table = nullptr;
              QSRaiseIfError(readErr);
            }
          }
        }
        if (table) {
          // The record is filled in only when a complete table exists. From here on it owns the
          // table, which FreeSpace gives back.
          r->spaceClass = PDSpaceSpecial, r->family = QSAtom_Indexed, r->components = 1;
          r->hival = (QSInt16)hival, r->lookup = table, r->lookupLength = (QSUns16)need;
          ok = 1;
        }
      }
      // An error inside the block must also release the base before it is passed on.
      QS_HANDLER
      PDResCacheRelease(base);
      QS_RERAISE();
    QS_END_HANDLER
    PDResCacheRelease(base);
    return ok;
  }
  if (fam == QSAtom_Pattern && !inlineRules) {
    r->spaceClass = PDSpaceSpecial, r->family = fam;
    if (len == 1) {
      r->components = 0;
      return 1;
    }
    // The second element, when present, is the underlying space of uncoloured patterns. Its
    // component count is taken over, so a pattern over DeviceRGB has 3.
    if (len != 2) return 0;
    PDResCacheEntry *base = PDResCacheAcquire(QSAtom_ColorSpace, LymArrayGetElem(v, 1), client);
    if (!base) return 0;
    auto *b = reinterpret_cast<PDColorSpaceRecord *>(base);
    // A pattern space cannot itself lie under a pattern space.
    bool ok = b->family != QSAtom_Pattern;
    r->components = b->components;
    PDResCacheRelease(base);
    return ok ? 1 : 0;
  }
  if (fam == QSAtom_Separation && !inlineRules) {
    if (len != 4 || LymObjGetType(LymArrayGetElem(v, 1)) != LymTypeName) return 0;
    PDResCacheEntry *alt = PDResCacheAcquire(QSAtom_ColorSpace, LymArrayGetElem(v, 2), client);
    if (!alt) return 0;
    // The alternate must be a device or CIE space. It is fetched only for this test and released
    // at once; the single component of the record is the tint.
    bool ok = reinterpret_cast<PDColorSpaceRecord *>(alt)->spaceClass != PDSpaceSpecial;
    PDResCacheRelease(alt);
    if (!ok) return 0;
    // The tint transform is read when a colour is converted: one that
    // cannot be evaluated costs a warning there, not the space.
    r->spaceClass = PDSpaceSpecial, r->family = fam, r->components = 1;
    r->colorant = LymNameGetAtom(LymArrayGetElem(v, 1));
    return 1;
  }
  return 0;
}

// An ICC-based space stands for its alternate, or the device space of its
// component count.
QSBool DecodeICCBased(PDResCacheEntry *e, PDContentMachine client) {
  auto *r = reinterpret_cast<PDColorSpaceRecord *>(e);
  LymObj v = e->object;
  if (LymObjGetType(v) != LymTypeArray || LymArrayGetLength(v) != 2) return 0;
  LymObj s = LymArrayGetElem(v, 1);
  if (LymObjGetType(s) != LymTypeStream) return 0;
  LymObj alt = Get(s, QSAtomFromString("Alternate"));
  // The alternate is tried first. When it cannot be fetched or is a special space, decoding falls
  // through to the component count instead of failing.
  if (LymObjGetType(alt) != LymTypeNull) {
    PDResCacheEntry *a = PDResCacheAcquire(QSAtom_ColorSpace, alt, client);
    if (a) {
      auto *ar = reinterpret_cast<PDColorSpaceRecord *>(a);
      bool usable = ar->spaceClass != PDSpaceSpecial;
      if (usable) {
        // The result is copied into this record, calibration values included, so nothing depends
        // on the alternate's entry after it is released.
        r->spaceClass = ar->spaceClass, r->family = ar->family, r->components = ar->components;
        std::memcpy(r->cal, ar->cal, sizeof r->cal);
      }
      PDResCacheRelease(a);
      if (usable) return 1;
    }
  }
  LymObj n = Get(s, QSAtom_N);
  // Only 1, 3 and 4 have a matching device space. Any other count, or an N that is not an integer,
  // refuses the space.
  QSInt32 comps = LymObjGetType(n) == LymTypeInteger ? LymIntegerGetValue(n) : 0;
  QSAtom fam = QSAtomNull;
  if (comps == 1) fam = QSAtom_DeviceGray;
  if (comps == 3) fam = QSAtom_DeviceRGB;
  if (comps == 4) fam = QSAtom_DeviceCMYK;
  if (fam == QSAtomNull) return 0;
  r->spaceClass = PDSpaceDevice, r->family = fam, r->components = (uint8_t)comps;
  return 1;
}

QSBool DecodeColorSpace(PDResCacheEntry *e, PDContentMachine client) {
  LymObj v = e->object;
  // ICC-based arrays are sorted out before DecodeSpace, which does not know that family. Inline
  // spaces go to DecodeSpace directly, so for them ICCBased is refused.
  if (LymObjGetType(v) == LymTypeArray && LymArrayGetLength(v) >= 1) {
    LymObj fam = LymArrayGetElem(v, 0);
    // ICCBased is not a predefined name.
    if (LymObjGetType(fam) == LymTypeName && LymNameGetAtom(fam) == QSAtomFromString("ICCBased"))
      return DecodeICCBased(e, client);
  }
  return DecodeSpace(e, client, false);
}
QSBool DecodeInlineSpace(PDResCacheEntry *e, PDContentMachine client) { return DecodeSpace(e, client, true); }

void FreeSpace(PDResCacheEntry *e) {
  auto *r = reinterpret_cast<PDColorSpaceRecord *>(e);
  QSMemFree(r->lookup);
  // Cleared so that the record does not keep a pointer to freed memory.
  r->lookup = nullptr;
}

// ---- Functions ----

void FreeFunctionArrays(PDFunctionRecord *r) {
  // Every pointer is cleared once freed. DecodeFunction calls this after a failure, and
  // FreeFunction may run on the same record later, so a left-over pointer would be freed twice.
  for (float **p : {&r->domain, &r->range, &r->encode, &r->decode}) {
    QSMemFree(*p);
    *p = nullptr;
  }
  QSMemFree(r->size);
  r->size = nullptr;
  QSMemFree(r->samples);
  r->samples = nullptr;
  for (float **p : {&r->c0, &r->c1}) {
    QSMemFree(*p);
    *p = nullptr;
  }
}

void FreeFunction(PDResCacheEntry *e) { FreeFunctionArrays(reinterpret_cast<PDFunctionRecord *>(e)); }

// Pairs of floats with the second above the first; answers the pair count.
QSInt32 ReadPairs(LymObj a, float **out, QSInt32 maxPairs) {
  if (LymObjGetType(a) != LymTypeArray) QSRaiseNoReturn(PDErrContentBadFunction);
  QSInt32 len = LymArrayGetLength(a);
  // The length must be even and not zero. With a limit of 16 pairs, up to 32 numbers are accepted;
  // [0 1 0 1] gives 2.
  if (len == 0 || len % 2 || len / 2 > maxPairs) QSRaiseNoReturn(PDErrContentBadFunction);
  *out = static_cast<float *>(QSMemCallocChecked((QSUns32)len, sizeof(float)));
  // The array already belongs to the record at this point, so raising in the loop leaves it to the
  // caller's clean-up.
  for (QSInt32 i = 0; i < len; ++i) {
    LymObj n = LymArrayGetElem(a, i);
    if (!IsNumber(n)) QSRaiseNoReturn(PDErrContentBadFunction);
    (*out)[i] = (float)(LymFixedGetValue(n) / 65536.0);
  }
  // Equal bounds are refused as well: [0 0] raises, so later code can divide by the width of an
  // interval.
  for (QSInt32 i = 0; i < len; i += 2)
    if (!((*out)[i + 1] > (*out)[i])) QSRaiseNoReturn(PDErrContentBadFunction);
  return len / 2;
}

// C0 or C1 of an exponential function: its numbers, or the default value
// once when absent; answers the count.
QSInt32 ReadValues(LymObj a, float fallback, float **out) {
  // An absent entry is a single value, which matches a function with one output.
  if (LymObjGetType(a) == LymTypeNull) {
    *out = static_cast<float *>(QSMemCallocChecked(1, sizeof(float)));
    **out = fallback;
    return 1;
  }
  if (LymObjGetType(a) != LymTypeArray) QSRaiseNoReturn(PDErrContentBadFunction);
  const QSInt32 len = LymArrayGetLength(a);
  // The limit of 32 values is the same as the limit on Range pairs in this decoder.
  if (len < 1 || len > 32) QSRaiseNoReturn(PDErrContentBadFunction);
  *out = static_cast<float *>(QSMemCallocChecked((QSUns32)len, sizeof(float)));
  for (QSInt32 i = 0; i < len; ++i) {
    LymObj n = LymArrayGetElem(a, i);
    if (!IsNumber(n)) QSRaiseNoReturn(PDErrContentBadFunction);
    (*out)[i] = (float)(LymFixedGetValue(n) / 65536.0);
  }
  return len;
}

// An exponential function (a dictionary or a stream) of one input.
void DecodeExponential(PDFunctionRecord *r, LymObj f) {
  r->functionType = 2;
  // One pair at most, because an exponential function has one input.
  r->m = ReadPairs(Get(f, QSAtom_Domain), &r->domain, 1);
  const QSInt32 n0 = ReadValues(Get(f, QSAtomFromString("C0")), 0, &r->c0);
  const QSInt32 n1 = ReadValues(Get(f, QSAtomFromString("C1")), 1, &r->c1);
  // Both ends must have the same number of outputs. When C0 is absent it counts as one value, so a
  // C1 of three numbers is refused.
  if (n0 != n1) QSRaiseNoReturn(PDErrContentBadFunction);
  r->n = n0;
  // N is the exponent here, not a count as it is in an ICC-based space.
  const LymObj exponent = Get(f, QSAtom_N);
  if (!IsNumber(exponent)) QSRaiseNoReturn(PDErrContentBadFunction);
  r->exponent = (float)(LymFixedGetValue(exponent) / 65536.0);
  const LymObj range = Get(f, QSAtom_Range);
  // Range is optional, but when given it must have one pair for each output.
  if (LymObjGetType(range) != LymTypeNull && ReadPairs(range, &r->range, 32) != r->n)
    QSRaiseNoReturn(PDErrContentBadFunction);
}

QSBool DecodeFunction(PDResCacheEntry *e, PDContentMachine client) {
  auto *r = reinterpret_cast<PDFunctionRecord *>(e);
  LymObj f = e->object;
  // A function given by name is stored as just that name. Nothing is evaluated or checked, and the
  // arrays stay unset.
  if (LymObjGetType(f) == LymTypeName) {
    r->name = LymNameGetAtom(f);
    return 1;
  }
  // All allocation happens inside this block, so that any failure leads to one place that frees
  // what the record holds so far.
  QSErrorCode err = QSTry([&] {
    const LymObjType kind = LymObjGetType(f);
    if (kind != LymTypeStream && kind != LymTypeDict) QSRaiseNoReturn(PDErrContentBadFunction);
    LymObj type = Get(f, QSAtom_FunctionType);
    // An exponential function may be a plain dictionary because it has no data. A sampled one must
    // be a stream, and function types other than these two raise.
    if (LymObjGetType(type) == LymTypeInteger && LymIntegerGetValue(type) == 2) {
      DecodeExponential(r, f);
      return;
    }
    if (kind != LymTypeStream || LymObjGetType(type) != LymTypeInteger || LymIntegerGetValue(type) != 0)
      QSRaiseNoReturn(PDErrContentBadFunction);
    r->functionType = 0;
    r->sampled = 1;
    r->m = ReadPairs(Get(f, QSAtom_Domain), &r->domain, 16);
    r->n = ReadPairs(Get(f, QSAtom_Range), &r->range, 32);
    LymObj bps = Get(f, QSAtom_BitsPerSample);
    r->bitsPerSample = LymObjGetType(bps) == LymTypeInteger ? LymIntegerGetValue(bps) : 0;
    bool okBits = false;
    for (QSInt32 b : {1, 2, 4, 8, 12, 16, 24, 32}) okBits = okBits || r->bitsPerSample == b;
    if (!okBits) QSRaiseNoReturn(PDErrContentBadFunction);
    r->size = static_cast<QSInt32 *>(QSMemCallocChecked((QSUns32)r->m, sizeof(QSInt32)));
    LymObj size = Get(f, QSAtom_Size);
    // With a single input, Size may be a bare integer instead of an array of one.
    if (LymObjGetType(size) == LymTypeInteger && r->m == 1) {
      r->size[0] = LymIntegerGetValue(size);
    } else if (LymObjGetType(size) == LymTypeArray && LymArrayGetLength(size) == r->m) {
      for (QSInt32 i = 0; i < r->m; ++i) {
        LymObj s = LymArrayGetElem(size, i);
        if (LymObjGetType(s) != LymTypeInteger) QSRaiseNoReturn(PDErrContentBadFunction);
        r->size[i] = LymIntegerGetValue(s);
      }
    } else {
      QSRaiseNoReturn(PDErrContentBadFunction);
    }
    // The sample count in 64 bits: a product that passes the limit, or
    // data the stream cannot hold, are refused before anything is read.
    uint64_t samples = (uint64_t)r->bitsPerSample * (uint64_t)r->n;
    // The product counts bits, starting from the bits of one sample for all outputs. With 8 bits,
    // 3 outputs and a Size of [16 16] it grows from 24 to 384 and then 6144, which makes 768
    // bytes. Testing after every factor stops it soon after it passes the limit.
    for (QSInt32 i = 0; i < r->m; ++i) {
      if (r->size[i] < 1) QSRaiseNoReturn(PDErrContentBadFunction);
      samples *= (uint64_t)r->size[i];
      if (samples > (uint64_t)PDFunctionMaxSampleBytes * 8) QSRaiseNoReturn(PDErrContentBadFunction);
    }
    r->sampleBytes = (QSUns32)((samples + 7) / 8);
    // Length can be compared only when there is no filter, since with one it gives the encoded
    // size and says little about the decoded amount.
    if (LymObjGetType(Get(f, QSAtom_Filter)) == LymTypeNull && (QSUns32)LymStreamGetLength(f) < r->sampleBytes)
      QSRaiseNoReturn(PDErrContentBadFunction);
    LymObj enc = Get(f, QSAtom_Encode);
    if (LymObjGetType(enc) == LymTypeNull) {
      r->encode = static_cast<float *>(QSMemCallocChecked((QSUns32)(2 * r->m), sizeof(float)));
      // By default each input spans its whole table: a size of 5 gives the pair 0 and 4. The lower
      // values are already 0 from the zeroed allocation.
      for (QSInt32 i = 0; i < r->m; ++i) r->encode[2 * i + 1] = (float)(r->size[i] - 1);
    } else {
      LymObj a = enc;
      // Encode is not read with ReadPairs, because its pairs may run downwards to reverse the
      // table.
      if (LymObjGetType(a) != LymTypeArray || LymArrayGetLength(a) != 2 * r->m)
        QSRaiseNoReturn(PDErrContentBadFunction);
      r->encode = static_cast<float *>(QSMemCallocChecked((QSUns32)(2 * r->m), sizeof(float)));
      for (QSInt32 i = 0; i < 2 * r->m; ++i) {
        LymObj n = LymArrayGetElem(a, i);
        if (!IsNumber(n)) QSRaiseNoReturn(PDErrContentBadFunction);
        r->encode[i] = (float)(LymFixedGetValue(n) / 65536.0);
      }
    }
    LymObj dec = Get(f, QSAtom_Decode);
    r->decode = static_cast<float *>(QSMemCallocChecked((QSUns32)(2 * r->n), sizeof(float)));
    if (LymObjGetType(dec) == LymTypeNull) {
      // Without a Decode entry the samples are spread over the output's Range. This is why Range
      // has to be read earlier.
      std::memcpy(r->decode, r->range, sizeof(float) * 2 * (size_t)r->n);
    } else {
      if (LymObjGetType(dec) != LymTypeArray || LymArrayGetLength(dec) != 2 * r->n)
        QSRaiseNoReturn(PDErrContentBadFunction);
      for (QSInt32 i = 0; i < 2 * r->n; ++i) {
        LymObj n = LymArrayGetElem(dec, i);
        if (!IsNumber(n)) QSRaiseNoReturn(PDErrContentBadFunction);
        r->decode[i] = (float)(LymFixedGetValue(n) / 65536.0);
      }
    }
    // Only the presence of a Proc string is noted; the string itself is not kept.
    r->hasProc = LymObjGetType(Get(f, QSAtom_Proc)) == LymTypeString ? 1 : 0;
  });
  if (err) {
    // Freed here before Report raises, because control does not come back to this function
    // afterwards.
    FreeFunctionArrays(r);
    Report(client, PDContentErrorGoesOn(err) ? err : PDErrContentBadFunction);
  }
  return 1;
}

}  // namespace

// Ties each kind to its record size, decoder and release function. The size must be that of the
// record the decoder casts to, or it would write past the entry. CS is a kind of its own with the
// same record as ColorSpace, so the two sets of naming rules stay apart.
extern "C" void PDResCacheRegisterContentKinds(void) {
  PDResCacheRegisterKind(QSAtom_Form, sizeof(PDFormRecord), DecodeForm, FreeNested);
  PDResCacheRegisterKind(QSAtom_Pattern, sizeof(PDPatternRecord), DecodePattern, FreeNested);
  PDResCacheRegisterKind(QSAtom_ExtGState, sizeof(PDExtGStateRecord), DecodeExtGState, nullptr);
  PDResCacheRegisterKind(QSAtom_ColorSpace, sizeof(PDColorSpaceRecord), DecodeColorSpace, FreeSpace);
  PDResCacheRegisterKind(QSAtom_CS, sizeof(PDColorSpaceRecord), DecodeInlineSpace, FreeSpace);
  PDResCacheRegisterKind(QSAtom_Function, sizeof(PDFunctionRecord), DecodeFunction, FreeFunction);
}
