// Filter chains over the filter library, with the opener tables.
#include "filter_chain.h"

#include <cstring>

#include "qs_atom.h"
#include "obj_priv.h"
#include "qs_dct.h"
#include "qs_fax.h"

namespace {

// A chain longer than this is not data but an attack on memory: every
// filter holds its own buffers.
constexpr QSInt32 kMaxChain = 64;

// Ties a dictionary key to the 16-bit field it fills, through a pointer to member, so one loop in
// TakeParam can serve the whole table.
struct ParamKey {
  const char *name;
  QSInt16 QSFilterParams::*field;
};

// A new 16-bit parameter needs just a row here. Names are matched exactly, case included, and a
// key without a row is ignored.
const ParamKey kParamKeys[] = {
    {"Predictor", &QSFilterParams::predictor},     {"Columns", &QSFilterParams::columns},
    {"Colors", &QSFilterParams::colors},           {"BitsPerComponent", &QSFilterParams::bitsPerComponent},
    {"EarlyChange", &QSFilterParams::earlyChange}, {"Effort", &QSFilterParams::effort},
};

// LymObjEnum calls this for a key and its value, with clientData pointing at the block being
// filled. The result 1 keeps the enumeration going, also after an entry that was skipped.
QSBool QSCALL TakeParam(LymObj key, LymObj value, void *clientData) {
  auto *out = static_cast<QSFilterParams *>(clientData);
  LymObjType vt = LymObjGetType(value);
  // A value that is not a number is passed over, so its field keeps the default from
  // QSFilterParamsDefault.
  if (vt != LymTypeInteger && vt != LymTypeFixed) return 1;
  const char *name = QSAtomGetString(LymNameGetAtom(key));
  for (const ParamKey &k : kParamKeys) {
    if (std::strcmp(name, k.name) != 0) continue;
    QSInt32 v = LymIntegerGetValue(value);
    // Out-of-range values stay at the nearest 16-bit value instead of
    // wrapping into a different, plausible one.
    if (v > 32767) v = 32767;
    // With both limits 40000 is stored as 32767, where a bare cast would give -25536, and -40000
    // is stored as -32768 instead of 25536.
    if (v < -32768) v = -32768;
    out->*k.field = (QSInt16)v;
  }
  return 1;
}

// The LZW and Flate openers share one pattern: FilterReadParams fills a local block, starting from
// the defaults, and the library opener gets that block. They differ in the error a bad parameter
// object raises, so pass the code that belongs to the filter.
QSStream QSCALL LZWDecode(QSStream src, LymObj p) {
  QSFilterParams fp;
  FilterReadParams(p, &fp, FilterErrLZWParams);
  return FilterLZWDecodeOpen(src, &fp);
}
QSStream QSCALL LZWEncode(QSStream sink, LymObj p) {
  QSFilterParams fp;
  FilterReadParams(p, &fp, FilterErrLZWParams);
  return FilterLZWEncodeOpen(sink, &fp);
}
QSStream QSCALL FlateDecode(QSStream src, LymObj p) {
  QSFilterParams fp;
  FilterReadParams(p, &fp, FilterErrFlateParams);
  return FilterFlateDecodeOpen(src, &fp);
}
QSStream QSCALL FlateEncode(QSStream sink, LymObj p) {
  QSFilterParams fp;
  FilterReadParams(p, &fp, FilterErrFlateParams);
  return FilterFlateEncodeOpen(sink, &fp);
}
// The parameter here is a bare integer, the record size, not a dictionary. Null and negative
// values both become 0. Another type gives a null stream, which FilterOpenChainFromArrays treats
// as a refusal, not as a raised error.
QSStream QSCALL RunLengthEncode(QSStream sink, LymObj p) {
  LymObjType t = LymObjGetType(p);
  if (t == LymTypeNull) return FilterRunLengthEncodeOpen(sink, 0);
  if (t != LymTypeInteger) return nullptr;
  QSInt32 recordSize = LymIntegerGetValue(p);
  return FilterRunLengthEncodeOpen(sink, recordSize < 0 ? 0 : recordSize);
}
bool KeyIs(LymObj key, const char *name) { return std::strcmp(QSAtomGetString(LymNameGetAtom(key)), name) == 0; }

// Limits a value to 16 bits as TakeParam does: 70000 becomes 32767, where a bare cast would give
// 4464.
QSInt16 Int16Of(LymObj value) {
  QSInt32 v = LymIntegerGetValue(value);
  return (QSInt16)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// DCT parameters; an array of more than four samples is the codec's error.
QSBool QSCALL TakeDCTParam(LymObj key, LymObj value, void *clientData) {
  auto *p = static_cast<DCTParams *>(clientData);
  if (KeyIs(key, "Columns"))
    p->columns = Int16Of(value);
  else if (KeyIs(key, "Rows"))
    p->rows = Int16Of(value);
  else if (KeyIs(key, "Colors"))
    p->colors = Int16Of(value);
  else if (KeyIs(key, "ColorTransform"))
    p->colorTransform = Int16Of(value);
  else if (KeyIs(key, "QFactor"))
    p->qFactor = LymFixedGetValue(value);
  else if (KeyIs(key, "HSamples") || KeyIs(key, "VSamples")) {
    // Both sample arrays share this code. An array shorter than four replaces just the leading
    // slots: [2 1 1] sets slots 0 to 2, and slot 3 keeps its default.
    QSInt16 *slots = KeyIs(key, "HSamples") ? p->hSamples : p->vSamples;
    QSInt32 n = LymArrayGetLength(value);
    // Tested before the first store, so an array that is too long changes no slot.
    if (n > 4) QSRaiseNoReturn(QSErrDCTCodec);
    for (QSInt32 i = 0; i < n; ++i) slots[i] = Int16Of(LymArrayGetElem(value, i));
  }
  return 1;
}

// Anything but null or a dictionary raises here, whereas ReadFaxParams reports the same case by
// returning false.
void ReadDCTParams(LymObj params, DCTParams *out) {
  DCTParamsSetDefaults(out);
  LymObjType t = LymObjGetType(params);
  if (t != LymTypeNull) {
    if (t != LymTypeDict) QSRaiseNoReturn(QSErrDCTCodec);
    LymObjEnum(params, TakeDCTParam, out);
  }
  // Has to stay last, after the enumeration, so that it works on the final values whatever order
  // the keys came in. It runs for a null parameter object too.
  DCTParamsResolveColorTransform(out);
}

// Integers are stored as read, without the 16-bit limit of Int16Of, and booleans become exactly 1
// or 0. Unknown keys are ignored.
QSBool QSCALL TakeFaxParam(LymObj key, LymObj value, void *clientData) {
  auto *p = static_cast<CCITTParams *>(clientData);
  if (KeyIs(key, "K"))
    p->K = LymIntegerGetValue(value);
  else if (KeyIs(key, "Columns"))
    p->Columns = LymIntegerGetValue(value);
  else if (KeyIs(key, "Rows"))
    p->Rows = LymIntegerGetValue(value);
  else if (KeyIs(key, "EndOfLine"))
    p->EndOfLine = LymBooleanGetValue(value) ? 1 : 0;
  else if (KeyIs(key, "EncodedByteAlign"))
    p->EncodedByteAlign = LymBooleanGetValue(value) ? 1 : 0;
  else if (KeyIs(key, "EndOfBlock"))
    p->EndOfBlock = LymBooleanGetValue(value) ? 1 : 0;
  else if (KeyIs(key, "BlackIs1"))
    p->BlackIs1 = LymBooleanGetValue(value) ? 1 : 0;
  else if (KeyIs(key, "Uncompressed"))
    p->Uncompressed = LymBooleanGetValue(value) ? 1 : 0;
  return 1;
}

// False when the parameter object is neither null nor a dictionary.
bool ReadFaxParams(LymObj params, CCITTParams *out) {
  // Defaults go in before the type test, so a null object yields exactly them and a dictionary
  // overrides just the keys it has.
  CCITTParamsSetDefaults(out);
  LymObjType t = LymObjGetType(params);
  if (t == LymTypeNull) return true;
  if (t != LymTypeDict) return false;
  LymObjEnum(params, TakeFaxParam, out);
  return true;
}

QSStream QSCALL DCTDecodeOpenWithParams(QSStream src, LymObj p) {
  DCTParams dp;
  ReadDCTParams(p, &dp);
  return DCTDecodeOpen(src, &dp);
}
QSStream QSCALL DCTEncodeOpenWithParams(QSStream sink, LymObj p) {
  DCTParams dp;
  ReadDCTParams(p, &dp);
  return DCTEncodeOpen(sink, &dp);
}
QSStream QSCALL CCITTFaxDecodeOpenWithParams(QSStream src, LymObj p) {
  CCITTParams cp;
  // A parameter object of the wrong type becomes a null stream, so the chain is taken down as
  // refused and no error is raised from here.
  return ReadFaxParams(p, &cp) ? CCITTFaxDecodeOpenFromParams(src, &cp) : nullptr;
}
QSStream QSCALL CCITTFaxEncodeOpenWithParams(QSStream sink, LymObj p) {
  CCITTParams cp;
  return ReadFaxParams(p, &cp) ? CCITTFaxEncodeOpenFromParams(sink, &cp) : nullptr;
}

// These wrappers have the shape the plain opener tables hold. They take no parameter, so one
// supplied for such a filter is dropped by OpenOne.
QSStream QSCALL AHxDecode(QSStream s) { return FilterASCIIHexDecodeOpen(s); }
QSStream QSCALL AHxEncode(QSStream s) { return FilterASCIIHexEncodeOpen(s); }
QSStream QSCALL A85Decode(QSStream s) { return FilterASCII85DecodeOpen(s); }
QSStream QSCALL A85Encode(QSStream s) { return FilterASCII85EncodeOpen(s); }
QSStream QSCALL RLDecode(QSStream s) { return FilterRunLengthDecodeOpen(s); }

// One filter over `top`: with its parameter when given and the kind takes
// one, else without, else with the null object (its defaults).
QSStream OpenOne(QSInt32 index, LymObj param, bool decode, QSStream top) {
  const FilterOpenProc *plain = decode ? FilterDecodeOpeners : FilterEncodeOpeners;
  const FilterOpenWithParamsProc *withParams = decode ? FilterDecodeParamOpeners : FilterEncodeParamOpeners;
  bool present = LymObjGetType(param) != LymTypeNull;
  // A run-length filter shows the cases: encoding with an integer uses the parameter table, while
  // decoding has no entry there and falls through to the plain opener, whatever the parameter.
  if (present && withParams[index]) return withParams[index](top, param);
  if (plain[index]) return plain[index](top);
  if (withParams[index]) return withParams[index](top, LymObjGetNull());
  QSRaiseNoReturn(FilterErrUnknown);
}

// The type is tested before the atom is taken, so a number or null in a filter array raises
// FilterErrUnknown. The result is a valid index into the opener tables, because FilterIndexOfAtom
// raises for an unknown name.
QSInt32 IndexOfName(LymObj name) {
  if (LymObjGetType(name) != LymTypeName) QSRaiseNoReturn(FilterErrUnknown);
  return FilterIndexOfAtom(LymNameGetAtom(name));
}

// The keys that name a dictionary's filters and their parameters; QSAtomNull
// where a form has no abbreviation.
struct FilterKeys {
  // The callers fill these by position and all five have the same type, so a changed order would
  // still compile but look up the wrong keys.
  QSAtom filter, abbreviation, decodeParms, encodeParms, decodeAbbreviation;
};

// Accepts a stream or its dictionary, finds the filter and parameter entries under the given keys
// and passes them to FilterOpenChainFromArrays.
QSStream OpenFromDict(LymObj obj, LymObj params, QSInt16 decode, QSStream source, const FilterKeys &keys) {
  LymObj dict = LymObjGetType(obj) == LymTypeStream ? LymStreamGetDict(obj) : obj;
  LymObj filter = LymDictGetValue(dict, keys.filter);
  if (LymObjGetType(filter) == LymTypeNull && keys.abbreviation != QSAtomNull)
    filter = LymDictGetValue(dict, keys.abbreviation);
  // Without a filter the caller gets its own source back, not a new stream, so compare the two
  // before closing the result.
  if (LymObjGetType(filter) == LymTypeNull) return source;
  // Parameters from the caller win; the dictionary's are read when the caller passes null. The
  // abbreviated key is a fallback for decoding alone.
  if (LymObjGetType(params) == LymTypeNull) {
    params = LymDictGetValue(dict, decode ? keys.decodeParms : keys.encodeParms);
    if (decode && keys.decodeAbbreviation != QSAtomNull && LymObjGetType(params) == LymTypeNull)
      params = LymDictGetValue(dict, keys.decodeAbbreviation);
  }
  return FilterOpenChainFromArrays(filter, params, decode, source);
}

}  // namespace

// The four tables are indexed by the row order of kNames in FilterIndexOfAtom, so a filter must
// have the same position in all five. "Fl" gives 6, for example, which selects FlateDecode or
// FlateEncode. A null here sends OpenOne to the parameter table.
const FilterOpenProc FilterDecodeOpeners[FilterKindCount] = {AHxDecode, A85Decode, nullptr, RLDecode,
                                                             nullptr,   nullptr,   nullptr};
const FilterOpenWithParamsProc FilterDecodeParamOpeners[FilterKindCount] = {
    nullptr, nullptr, LZWDecode, nullptr, CCITTFaxDecodeOpenWithParams, DCTDecodeOpenWithParams, FlateDecode};
const FilterOpenProc FilterEncodeOpeners[FilterKindCount] = {AHxEncode, A85Encode, nullptr, nullptr,
                                                             nullptr,   nullptr,   nullptr};
const FilterOpenWithParamsProc FilterEncodeParamOpeners[FilterKindCount] = {
    nullptr, nullptr, LZWEncode, RunLengthEncode, CCITTFaxEncodeOpenWithParams, DCTEncodeOpenWithParams, FlateEncode};

// Full and abbreviated names give the same index. An atom without a string raises just like an
// unknown name.
QSInt32 FilterIndexOfAtom(QSAtom atom) {
  static const char *const kNames[FilterKindCount][2] = {
      {"ASCIIHexDecode", "AHx"}, {"ASCII85Decode", "A85"}, {"LZWDecode", "LZW"}, {"RunLengthDecode", "RL"},
      {"CCITTFaxDecode", "CCF"}, {"DCTDecode", "DCT"},     {"FlateDecode", "Fl"}};
  const char *name = QSAtomGetString(atom);
  if (name)
    for (QSInt32 i = 0; i < FilterKindCount; ++i)
      if (std::strcmp(name, kNames[i][0]) == 0 || std::strcmp(name, kNames[i][1]) == 0) return i;
  QSRaiseNoReturn(FilterErrUnknown);
}

// On failure *out holds plain defaults, never a half-read mix, because the dictionary is read into
// a copy. Errors are replaced by the caller's code, except lack of memory, which keeps its own.
void FilterReadParams(LymObj params, QSFilterParams *out, QSErrorCode error) {
  QSFilterParamsDefault(out);
  QSFilterParams read = *out;
  QSErrorCode err = QSTry([&] {
    LymObjType t = LymObjGetType(params);
    if (t == LymTypeNull) return;
    if (t != LymTypeDict) QSRaiseNoReturn(error);
    LymObjEnum(params, TakeParam, &read);
  });
  if (err == QSErrNoMemory) QSRaiseNoReturn(err);
  if (err) QSRaiseNoReturn(error);
  *out = read;
}

// Builds the chain upward from source and returns the top stream. Failure has two forms: a raised
// error, or null when an opener refused its parameters. An empty filter array returns source
// itself.
QSStream FilterOpenChainFromArrays(LymObj filter, LymObj params, QSInt16 decode, QSStream source) {
  QSStream top = source;
  bool refused = false;
  QSErrorCode err = QSTry([&] {
    auto open = [&](QSInt32 index, LymObj param) {
      QSStream next = OpenOne(index, param, decode != 0, top);
      if (!next) {
        refused = true;
        return;
      }
      // Moves up only after a successful open, so on failure top is still the last working filter
      // and the cleanup closes exactly what was opened.
      top = next;
    };
    if (LymObjGetType(filter) == LymTypeArray) {
      QSInt32 n = LymArrayGetLength(filter);
      if (n > kMaxChain) QSRaiseNoReturn(FilterErrUnknown);
      bool perFilter = LymObjGetType(params) == LymTypeArray;
      QSInt32 paramCount = perFilter ? LymArrayGetLength(params) : 0;
      // Array order serves both directions. For [A85 Fl], decoding puts Flate over ASCII85 over
      // the source; encoding stacks them alike, so written data pass Flate first and ASCII85 last.
      for (QSInt32 i = 0; i < n && !refused; ++i) {
        QSInt32 index = IndexOfName(LymArrayGetElem(filter, i));
        // A parameter array shorter than the filter array leaves the remaining filters with null.
        // A single dictionary beside a filter array is not applied to any of them, since
        // paramCount is then 0.
        LymObj param = i < paramCount ? LymArrayGetElem(params, i) : LymObjGetNull();
        open(index, param);
      }
    } else {
      // Producers write the parameters of one filter as an array of one
      // (or of none, which is no parameters at all).
      if (LymObjGetType(params) == LymTypeArray)
        params = LymArrayGetLength(params) > 0 ? LymArrayGetElem(params, 0) : LymObjGetNull();
      open(IndexOfName(filter), params);
    }
  });
  if (err || refused) {
    // Finish and close what was opened here, never the source.
    if (top != source) QSTryIgnore([&] { QSStreamCloseChain(top, source); });
    // Errors from closing were ignored above, so the one raised here is the original. With a
    // refusal err is 0 and control goes on to the null return.
    QSRaiseIfError(err);
    return nullptr;
  }
  return top;
}

QSStream FilterOpenChain(LymObj streamOrDict, LymObj params, QSInt16 decode, QSStream source) {
  return OpenFromDict(streamOrDict, params, decode, source,
                      {QSAtom_Filter, QSAtom_F, QSAtom_DecodeParms, QSAtom_EncodeParms, QSAtom_DP});
}

// Same lookup as FilterOpenChain but under the file specification keys, which have no abbreviated
// forms.
QSStream FilterOpenFileSpecChain(LymObj dict, LymObj params, QSInt16 decode, QSStream source) {
  return OpenFromDict(dict, params, decode, source,
                      {QSAtom_FFilter, QSAtomNull, QSAtom_FDecodeParms, QSAtom_FEncodeParms, QSAtomNull});
}

// The object layer's hook for reading a stream's decoded data.
QSStream LymStreamOpenFilters(QSStream below, LymObj dict, bool external) {
  QSStream top = external ? FilterOpenFileSpecChain(dict, LymObjGetNull(), 1, below)
                          : FilterOpenChain(dict, LymObjGetNull(), 1, below);
  // Turns a refusal into an error, so callers of this hook need no null test.
  if (!top) QSRaiseNoReturn(FilterErrUnknown);
  return top;
}
