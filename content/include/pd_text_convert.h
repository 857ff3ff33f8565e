// Converting a selection, or a whole page, into the text copy formats the
// shell registers, and the procedures of the viewer that conversion asks.
//
// The viewer lies above page content: it registers a PDViewerTextProcs
// record. While none is registered (or a slot is null or past the record's
// size) conversion sees no viewer document, no permission and no formats.
#ifndef PD_TEXT_CONVERT_H
#define PD_TEXT_CONVERT_H

#include "pd_text_select.h"

typedef void(QSCALL *PDTextSinkProc)(QSInt32 format, const void *data, QSInt32 length, void *clientData);
typedef void(QSCALL *PDTextConverterProc)(void *viewerDoc, QSInt32 page, PDTextSelect selection, QSInt32 format,
                                          PDTextSinkProc sink, void *clientData);
typedef struct PDTextCopyFormat {
  QSInt32 format;  // an atom: "All", "RTF", "Style" or "Text"
  PDTextConverterProc converter;
} PDTextCopyFormat;
typedef struct PDTextCopyFormats {
  QSInt32 count;
  const PDTextCopyFormat *formats;
} PDTextCopyFormats;

typedef struct PDViewerTextProcs {
  QSUns32 size;
  // The viewer document's PDDoc. Safe answer: none.
  PDDoc(QSCALL *docGetPDDoc)(void *viewerDoc);
  // Non-zero when the document's permissions allow mask. Safe answer: no.
  QSBool(QSCALL *docHasPermission)(void *viewerDoc, QSUns32 mask);
  // The shell's copy formats. Safe answer: none.
  const PDTextCopyFormats *(QSCALL *getCopyFormats)(void);
} PDViewerTextProcs;

#ifdef __cplusplus
extern "C" {
#endif

// Answers the record registered before; null withdraws. Kept by pointer.
const PDViewerTextProcs *PDSetViewerTextProcs(const PDViewerTextProcs *procs);

// Hands the selection (or, when null, the whole page) to the converter
// registered for format ("All" runs every converter when none is
// registered under it). Raises 0x40000001 without formats, QSErrBadParm
// for a null sink or an unknown format, 0x20030028 without the copy
// permission and 0x40060004 when the page has no text.
void QSCALL QVDocConvertTextSelection(void *viewerDoc, QSInt32 page, PDTextSelect selection, QSInt32 format,
                                      PDTextSinkProc sink, void *clientData);

#ifdef __cplusplus
}
#endif

#endif
