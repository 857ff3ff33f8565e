// The object text writer: objects in the file syntax, stream data copied
// (and encoded) on the way, cross-reference lines, a PostScript form of any
// object, and reference names for PostScript output.
//
// Output goes through the formatted writers; a target that takes fewer
// bytes than given raises QSErrShortWrite. Positions (where an object's text
// begins, line lengths) come from the target's tell; a target without one
// records no positions and breaks lines only where the syntax asks for it.
#ifndef LYM_WRITE_H
#define LYM_WRITE_H

#include "lym_doc.h"
#include "qs_error.h"
#include "qs_stream.h"

#define LymSaveRawStrings 0x08

#ifdef __cplusplus
extern "C" {
#endif

// Writes the object in file syntax: an indirect object with its header
// "N G obj" and "endobj", a direct value as it is. A stored object records
// where its text began in its entry's scratch copy (bit 31 set when the
// target is the document's scratch write stream). A stream written to any
// other target is unloaded afterwards.
void LymObjWriteFile(LymObj obj, QSStream stream);
// A value inside a composite: direct values as above, indirect ones as
// "N G R" (or "null" when the renumbering table has no number for them).
void LymObjWriteValue(LymObj obj, QSStream stream);
// Copies a stream object's data to target, encoded through the
// dictionary's Filter (with the record's encoding parameters, else
// EncodeParms) when the stream encodes on write. Does not write "stream"
// or "endstream". No encryption layer exists yet: a key (keyLength > 0)
// raises QSErrBadParm before anything is written.
void LymStreamWriteData(LymObj stream, QSStream target, const unsigned char *key, QSInt32 keyLength);
// One 20-byte cross-reference line of the indirect object `number`: the
// offset where the writer put it (next free number for a free entry) as 10
// digits, the generation as 5, "n" or "f", CR LF. zeroGen and zeroOffset
// write zeros in those fields.
void LymXrefWriteLine(QSStream target, QSInt32 number, LymDoc doc, QSBool zeroGen, QSBool zeroOffset);
// PostScript-compatible form of the object, following references; stream
// data as hexadecimal (or base-85 with ascii85) string text. raw passes
// string bytes through unescaped. Reference cycles, nesting past 256
// levels and shared references that would expand past four million values
// raise LymErrIncomplete.
void LymObjWrite(LymObj obj, QSStream stream, QSBool ascii85, QSBool raw);
// "N" and the object number of an indirect object, "D" and the index of a
// direct composite, after "/" when asked; at most size - 1 bytes and a
// terminating zero. Answers the full length. A direct scalar raises
// LymErrNotStored.
QSInt32 LymObjMakeRefName(LymObj obj, char *out, QSInt32 size, QSBool withSlash);

// Writer state held for a document while a save runs.
// The renumbering table maps old object numbers to new ones (0: none); the
// document borrows it until it is set to null. While set, numbers are
// written through it and generations as 0.
void LymDocSetRenumberTable(LymDoc doc, const QSInt32 *newNumbers, QSInt32 count);
const QSInt32 *LymDocGetRenumberTable(LymDoc doc, QSInt32 *count);
// The flags of the save in progress (LymSaveRawStrings is read here).
void LymDocSetSaveFlags(LymDoc doc, QSUns32 flags);
QSUns32 LymDocGetSaveFlags(LymDoc doc);
// Set while a save changes the document's encryption: stream data are then
// never copied raw.
void LymDocSetEncryptionChange(LymDoc doc, QSBool changing);
// The stream that writes the document's scratch file, or null.
void LymDocSetScratchWriteStream(LymDoc doc, QSStream stream);
QSStream LymDocGetScratchWriteStream(LymDoc doc);

#ifdef __cplusplus
}
#endif

#endif
