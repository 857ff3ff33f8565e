// The document information commands (information, open, fonts, security,
// article information) and the notes commands (export, import, summary):
// the records the shell's dialogs fill and the commands that gather and
// write back what they show.
#ifndef QV_DOC_INFO_H
#define QV_DOC_INFO_H

#include "lym_obj.h"
#include "pd_font.h"
#include "pd_thread.h"
#include "qs_containers.h"
#include "qv_types.h"

// The document-information dialog's record. Texts are host text; the four
// editable ones hold 255 bytes each and the dialog may write into them.
typedef struct QVDocInfoRec {
  char *path;  // none without a file
  char *title;
  char *subject;
  char *author;
  char *keywords;
  char *creator;
  char *producer;
  char *creationDate;
  char *modDate;
  QSInt32 fileSize;  // 0 without a file of its own
  QSInt16 linearized;
} QVDocInfoRec;

#define QVDocInfoTextSize 255
#define QVOpenInfoMagSize 20

// The open-information dialog's record.
typedef struct QVOpenInfoRec {
  LymObj openAction;
  QSInt32 initialPage;  // from 1
  QSInt32 pageCount;
  char *magnification;  // QVOpenInfoMagSize bytes
  QSInt16 magnificationSize;
  QSPtrList magnificationChoices;  // atoms
  QSInt16 viewChanged;             // set by the dialog
  QSInt16 customAction;            // not shown as a page and magnification
  QSInt16 pageMode;
  char layoutName[256];
  QSInt16 fitWindow;
  QSInt16 centerWindow;
  QSInt16 fullScreen;
  QSInt16 hideMenubar;
  QSInt16 hideToolbar;
  QSInt16 hideWindowUI;
} QVOpenInfoRec;

// The fonts dialog's record: lines of five tab-separated columns (name,
// type, encoding, actual font with its note, actual type), a null entry
// ending them.
typedef struct QVFontsInfoRec QVFontsInfoRec;
typedef QSInt16 (*QVListAllFontsProc)(QVFontsInfoRec *record);
struct QVFontsInfoRec {
  char *fileName;  // 257 bytes
  QSInt32 capacity;
  char **lines;
  QVListAllFontsProc listAllFonts;
  QSInt16 allFontsListed;
};

// The article properties dialog's record; texts owned by the record.
typedef struct QVArticleInfoRec {
  char *author;
  char *title;
  char *subject;
  char *keywords;
} QVArticleInfoRec;

#ifdef __cplusplus
extern "C" {
#endif

// Errors while gathering the information are raised; Cancel changes
// nothing.
void QVDocGeneralInfoCmd(QVDoc doc);
void QVDocOpenInfoCmd(QVDoc doc);
void QVDocFontsInfoCmd(QVDoc doc);
void QVDocSecurityInfoCmd(QVDoc doc);
// The fonts of every page of the active document added to the record;
// true once all are listed (kept in the document).
QSInt16 QVDocListAllFonts(QVFontsInfoRec *record);
// The font line of one font added to the record (a copy of an equal line
// is dropped, the array grows as needed); true to go on.
QSBool QVDocAddFontLine(QVFontsInfoRec *record, PDFont font);
// Frees the lines and the array of a fonts record.
void QVFontsInfoFreeLines(QVFontsInfoRec *record);

void QVDocGetArticleInfo(QVDoc doc, PDThread thread);
void QVArticleInfoRead(QVArticleInfoRec *record, PDThread thread);
void QVArticleInfoWrite(PDThread thread, const QVArticleInfoRec *record);
void QVArticleInfoFree(QVArticleInfoRec *record);

// Host text into a document text string: bytes all below 0x80 translated
// to the document encoding, any other text made Unicode from the host
// code page. Answers the length written (at most size).
QSInt32 QVDocTextFromHost(const char *text, unsigned char *out, QSInt32 size);
// A document text string as host text, terminated within size.
void QVDocTextToHost(const unsigned char *text, QSInt32 length, char *out, QSInt32 size);

// The notes commands; errors are reported for the document.
void QVDocExportNotesCmd(QVDoc doc);
void QVDocImportNotesCmd(QVDoc doc);
void QVDocCreateNotesFileCmd(QVDoc doc);

#ifdef __cplusplus
}
#endif

#endif
