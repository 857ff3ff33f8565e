// Filter chains: the decode or encode filters that a stream dictionary's
// Filter and DecodeParms name, stacked over a source stream.
#ifndef FILTER_CHAIN_H
#define FILTER_CHAIN_H

#include "lym_obj.h"
#include "qs_error.h"
#include "qs_filters.h"

#ifdef __cplusplus
extern "C" {
#endif

// Filter kinds, in table order.
enum {
  FilterASCIIHex = 0,
  FilterASCII85 = 1,
  FilterLZW = 2,
  FilterRunLength = 3,
  FilterCCITTFax = 4,
  FilterDCT = 5,
  FilterFlate = 6,
  FilterKindCount = 7
};

// Openers of one filter kind; a null result means the parameters were
// refused. The parameter object may be the null object.
typedef QSStream(QSCALL *FilterOpenProc)(QSStream source);
typedef QSStream(QSCALL *FilterOpenWithParamsProc)(QSStream source, LymObj params);

// The four opener tables (a null slot: no opener of that form).
extern const FilterOpenProc FilterDecodeOpeners[FilterKindCount];
extern const FilterOpenWithParamsProc FilterDecodeParamOpeners[FilterKindCount];
extern const FilterOpenProc FilterEncodeOpeners[FilterKindCount];
extern const FilterOpenWithParamsProc FilterEncodeParamOpeners[FilterKindCount];

// The kind of a filter name, full or abbreviated; other names raise
// FilterErrUnknown.
QSInt32 FilterIndexOfAtom(QSAtom atom);

// Reads a parameter dictionary (or the null object) into a record of
// 16-bit values; anything that cannot be enumerated raises `error`.
void FilterReadParams(LymObj params, QSFilterParams *out, QSErrorCode error);

// Stacks the filters named by `filter` (a name or an array of names) over
// `source` and returns the top. params: null, a dictionary (one name) or
// an array parallel to the names. On a raise, or when an opener refuses
// (null result), the filters opened here are closed again; the source is
// never closed here. Closing the top with QSStreamClose closes the source
// too; QSStreamCloseChain(top, source) leaves it open.
QSStream FilterOpenChainFromArrays(LymObj filter, LymObj params, QSInt16 decode, QSStream source);
// The chain a stream's (or dictionary's) Filter, else F, names, with the
// caller's parameters or else DecodeParms / EncodeParms (decoding: then
// DP). Without a filter the source itself is returned.
QSStream FilterOpenChain(LymObj streamOrDict, LymObj params, QSInt16 decode, QSStream source);
// The same with FFilter and FDecodeParms / FEncodeParms.
QSStream FilterOpenFileSpecChain(LymObj dict, LymObj params, QSInt16 decode, QSStream source);

#ifdef __cplusplus
}
#endif

#endif
