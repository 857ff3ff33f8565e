// Copying to the clipboard on Windows: the text copy formats "All", "RTF",
// "Style" and "Text" with their one converter (plain text, RTF or both),
// the clipboard sink that stores them as CF_TEXT and "Rich Text Format",
// and the put that any format goes through.
#ifndef SHELL_CLIPBOARD_H
#define SHELL_CLIPBOARD_H

#ifndef _WIN32
#error "shell_clipboard.h is for Windows builds"
#endif

#include <windows.h>

#include <string>

#include "pd_text_select.h"
#include "qv_platform.h"
#include "qv_types.h"

// The plain-text writer's record: a movable, zero-filled global block
// (none until the first text) that always ends in a zero byte after the
// used bytes.
struct ShellPlainTextWriter {
  HGLOBAL block;
  QSUns32 capacity;
  QSUns32 used;
  QSUns32 spare[3];
};
const PDTextWriterProcs *ShellPlainTextWriterProcs();

// The RTF writer's font names: the font's system name, "Arial" without a
// font or a name; with family not null its style (1 italic, 2 bold, 3
// both). Copies at most size bytes (terminated when there is room) and
// answers the count; without a buffer the name's length.
QSInt32 QSCALL ShellRtfFontName(PDFont font, unsigned char *family, char *buffer, QSInt32 size);

// Converts a selection into format through the enumeration given (the
// selection's own in the program): "All" hands the sink the text as "Text"
// and then the RTF as "RTF", "RTF" only the RTF, "Style" and "Text" only
// the text. The writers are freed on every path; an error is raised again.
typedef void (*ShellTextEnumProc)(PDTextSelect selection, PDTextSelectTextProc proc, void *clientData);
void ShellConvertTextWith(ShellTextEnumProc enumerate, PDTextSelect selection, QSInt32 format, QVTextSinkProc sink,
                          void *clientData);

// The sink's record: empty the clipboard at the first put only.
struct ShellClipboardSink {
  QSBool emptyFirst;
  QVPageView pageView;
};
// "Text" goes to CF_TEXT, "RTF" to "Rich Text Format", others nowhere;
// raises 1 when the clipboard refused, 2 when memory was short.
void QSCALL ShellClipboardSinkProc(QSInt32 format, const void *data, QSInt32 length, void *record);

// Puts length bytes (and a zero byte) on the clipboard in the format
// numbered, or registered under the name when the number is 0; answers 0,
// 1 when the clipboard refused or 2 when memory was short. The clipboard is
// closed again on every path.
int ShellPutOnClipboard(HWND owner, const void *data, QSInt32 length, const char *formatName, UINT format,
                        bool emptyFirst);

// QVPageViewPlatProcs entry 1: the page view's text selection as text and
// RTF; an error is reported for its document.
void QSCALL ShellCopyTextSelection(QVPageView pageView);

extern const QVTextCopyFormats gWinTextCopyFormats;

// The system's clipboard viewer: its window (class "Clipboard", else
// "ClipBookWClass"), none when it is not running; *visible tells whether
// its device context's clip box is not empty.
HWND ShellFindClipViewer(bool *visible);
// The viewer's program by its full path in the system folder (never looked
// up through the search path); empty when that path cannot be had.
std::string ShellClipViewerPath();
// QVShellProcs entries 31 and 32: closes a visible viewer, brings a hidden
// one to the top, else starts it (a message box of QS_STR_NO_CLIPBOARD_VIEWER when
// it cannot be started); whether it is shown.
void QSCALL ShellToggleClipViewer(void);
QSBool QSCALL ShellIsClipViewerShown(void);

#endif
