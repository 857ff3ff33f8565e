// The sequential writer: a complete PDF 1.0 file written in one forward
// pass through the caller's write procedure, without an object layer.
// Objects are written as they are made; their offsets are remembered and
// the cross-reference table and trailer close the file.
//
// Object numbers: 1 the Info dictionary, 2 the first page-tree node, 3 the
// Catalog; later objects take the next numbers as they are asked for.
//
// Every operation raises QSErrFailed for a missing writer or argument, an
// object number outside 1 .. last, an allocation that fails or a short
// write; the writer is then in no state to go on and the caller abandons
// the file. What the write procedure itself raises passes through.
#ifndef PD_SEQWRITER_H
#define PD_SEQWRITER_H

#include "qs_fixed.h"
#include "qs_types.h"

// Answers the number of bytes written; fewer than count fails the writer.
typedef QSInt32(QSCALL *PDSeqWriteProc)(void *clientData, const void *bytes, QSInt32 count);
// True asks the work to stop.
typedef QSBool(QSCALL *PDCancelProc)(void *clientData);

typedef struct PDSeqWriterRec *PDSeqWriter;

#ifdef __cplusplus
extern "C" {
#endif

// lineEnd (1 or 2 characters) is kept by reference and must outlive the
// writer; the texts are written at once. Writes the header and the Info
// object.
PDSeqWriter PDSeqWriterOpen(const char *lineEnd, void *clientData, PDSeqWriteProc write, const char *creator,
                            const char *author, const char *creationDate);
// Frees the writer without writing more: for a file being abandoned.
void PDSeqWriterAbandon(PDSeqWriter writer);
// Writes the last page-tree node, the Catalog, the cross-reference table and
// the trailer, then frees the writer (also when writing raises).
void PDSeqWriterClose(PDSeqWriter writer);
// Writes a page of width x height points listing every font added so far;
// answers the number of its content stream, not yet begun.
QSInt32 PDSeqWriterAddPage(PDSeqWriter writer, QSFixed width, QSFixed height);
// Writes the stream's header; answers the number of its length object.
QSInt32 PDSeqWriterBeginStream(PDSeqWriter writer, QSInt32 stream);
// Ends the stream begun last and writes its length object.
void PDSeqWriterEndStream(PDSeqWriter writer, QSInt32 lengthObj);
// A Type 1 font for one variant of a code table: widths in units of 1/16384
// em, glyph names with their leading slash (null or empty: none), the
// variant of each code, the base font name of each variant. Answers the
// font's object number.
QSInt32 PDSeqWriterAddType1Font(PDSeqWriter writer, const QSUns16 *widths, const char *const *glyphNames,
                                const uint8_t *variantOf, QSInt32 variantCount, const char *const *baseFonts,
                                QSInt32 variant);
// The double-byte font of style 0, 1 or 2 copied from its template for the
// host's character collection; 0 when no template can be loaded.
QSInt32 PDSeqWriterAddTemplateFont(PDSeqWriter writer, QSInt32 style);
QSInt32 PDSeqWriterNewObjNum(PDSeqWriter writer);
// "/F" and the number.
void PDSeqWriterWriteFontName(PDSeqWriter writer, QSInt32 font);

// Write primitives; each adds what it wrote to the file offset.
void PDSeqWriterWriteBytes(PDSeqWriter writer, const void *bytes, QSInt32 count);
void PDSeqWriterWriteText(PDSeqWriter writer, const char *text);
void PDSeqWriterWriteEOL(PDSeqWriter writer);
void PDSeqWriterWriteInt(PDSeqWriter writer, QSInt32 value);
void PDSeqWriterWriteFixed(PDSeqWriter writer, QSFixed value);
// The number, " 0 R" and the line end.
void PDSeqWriterWriteRef(PDSeqWriter writer, QSInt32 obj);
// Remembers the offset of obj, then writes the number, " 0 obj" and the line end.
void PDSeqWriterWriteObjHeader(PDSeqWriter writer, QSInt32 obj);
// A string body: control bytes, 0x7F and bytes above it as a backslash and
// three octal digits; parentheses and the backslash escaped.
void PDSeqWriterWriteEscaped(PDSeqWriter writer, const void *bytes, QSInt32 count);

#ifdef __cplusplus
}
#endif

#endif
