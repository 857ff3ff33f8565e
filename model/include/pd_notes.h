// The notes (text annotations) of a document as a whole: a summary of them
// as styled text and as a new PDF file, copying them into another
// document, and exporting them into a new document of blank pages.
#ifndef PD_NOTES_H
#define PD_NOTES_H

#include "pd_doc.h"
#include "pd_model.h"
#include "pd_misc.h"
#include "pd_textflow.h"
#include "qs_filesys.h"
#include "qs_time.h"

// Labels, each a text of at most 32 bytes holding one placeholder: 0 the
// page heading (%d: the page number from 1), 1 the note heading (%d: the
// note's number on its page from 1), 2 the author part (%s: the note's
// title), 3 the date part (%s: the date text); 4 is not used. Only "%d",
// "%s" and "%%" are read; other text stays as it is.
#define PDNoteLabelCount 5
#define PDNoteLabelMax 32

// A new text of the date (QSMemAlloc), freed by the caller after use.
typedef char *(QSCALL *PDNoteDateProc)(const QSTimeRec *date);

typedef struct PDNoteWriterRec *PDNoteWriter;

#ifdef __cplusplus
extern "C" {
#endif

// lineEnd (1 or 2 characters) is kept and must outlive the writer. A styled
// writer puts control records for the text-flow converter between the
// paragraphs. A missing or bad line end or write procedure raises QSErrFailed.
PDNoteWriter PDNoteWriterNew(const char *lineEnd, void *clientData, PDSeqWriteProc write, QSBool styled);
// Null raises QSErrFailed.
void PDNoteWriterDestroy(PDNoteWriter writer);

// Writes the title, then for each page with notes its heading and its
// notes sorted by position (highest first, then left to right). Progress
// goes from 100 x progressBase to 100 x (1 + progressBase). The cancel
// procedure answering true raises PDErrCancelled. Answers the number of
// notes written.
QSInt32 PDDocWriteNotes(PDNoteWriter writer, PDDoc doc, const char *title, const char *const *labels,
                        PDProgressMonitor monitor, void *monitorData, PDCancelProc cancel, void *cancelData,
                        double progressBase, PDNoteDateProc dateText);

// Writes the summary text into tempPath and converts it into a PDF file at
// outPath (pages of width x height points). Answers outPath, or none when
// cancelled (both files removed). The temporary file is removed in every
// case. No note raises PDErrNoNotes; any other failure PDErrSummaryFailed.
QSPathName PDDocSummarizeNotes(PDDoc doc, const char *title, QSPathName tempPath, QSPathName outPath, QSFileSys fileSys,
                               const char *creator, const char *author, const char *creationDate,
                               const char *const *labels, QSFixed width, QSFixed height, PDProgressMonitor monitor,
                               void *monitorData, PDCancelProc cancel, void *cancelData, PDNoteDateProc dateText);

// Adds a copy of each note of the source's pages to the same page of the
// destination, for the pages both have. A title length below 1 keeps each
// note's own title; a null colour keeps each note's own colour. Answers the
// number copied.
QSInt32 PDDocCopyNotes(PDDoc dest, PDDoc source, const char *title, QSInt32 titleLength, const QVColor *color,
                       PDProgressMonitor monitor, void *monitorData);
// A new document of blank pages of the source's sizes holding copies of
// its notes, or none (nothing left open) when the source has no note.
PDDoc PDDocExportNotes(PDDoc source, PDProgressMonitor monitor, void *monitorData, QSInt32 *count);

#ifdef __cplusplus
}
#endif

#endif
