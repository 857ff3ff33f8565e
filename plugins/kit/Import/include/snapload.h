// snapload32: the "ImportImage" item of the Import menu, which converts
// image files into the pages of one temporary PDF file through the ISIS
// conversion drivers and inserts them into the active document or a new
// one. The conversion and the file-name rules are portable; the dialogs,
// the toolkit's libraries and the files are reached through ImportPlatform.
#ifndef SNAPLOAD_H
#define SNAPLOAD_H

#include <string>
#include <vector>

#include "isis_convert.h"
#include "plugin_kit.h"

extern "C" QSBool QSPLUGINCALL SnaploadPlugInMain(QSUns32 hostVersion, QSUns32 *version,
                                                  QSExtHandshakeProc *handshakeProc, QSPlugInAppData *appData);

// The toolkit's procedures, taken by ordinal from pixdfltn and pixmdln.
struct ConvertToolkit {
  PixInitProc dfltInit;
  PixDoneProc dfltDone;
  PixInitProc pixmInit;
  PixDoneProc pixmDone;
  PixInitProc pipeInit;
  PixDoneProc pipeDone;
  PixDrvLoadProc load;       // 29
  PixDrvLoadProc loadNamed;  // 71
  PixDrvUnloadProc unload;   // 30
  QSInt32(PIXCALL *pageNew)(PixmPage **page);
  QSInt32(PIXCALL *pageFree)(PixmPage *page);
  QSInt32(PIXCALL *pageGetTag)(PixmPage *page, QSUns32 tag, QSInt32 *value);
  // 70: binds a driver to an in-memory page.
  QSInt32(PIXCALL *bindPage)(PixDriverRecord *record, const char *zero, void *page);
  PixRunStartProc runStart;
  PixRunStepProc runStep;  // (driver, run, buffer, size, 0)
  PixRunEndProc runEnd;
  QSInt32(PIXCALL *pipeBuild)(PixDriverRecord *from, const QSInt32 *tags, char *name);
  QSInt32(PIXCALL *pipeAppend)(PixDriverRecord *pipe, PixDriverRecord *driver);
  QSInt32(PIXCALL *pipeTakeApart)(PixDriverRecord *pipe);
  QSInt32(PIXCALL *pipeUnload)(PixDriverRecord *pipe);
};

// What the plug-in needs of the window system and the file system; each
// platform fills a default, tests replace it.
struct ImportPlatform {
  // The toolkit, loaded once; null when its libraries are missing.
  const ConvertToolkit *(*toolkit)();
  // The status dialog (1001 converting, 1002 transferring): shown at a
  // percent, or hidden (show 0).
  void (*showStatus)(QSInt16 show, QSInt16 percent, QSInt32 templateId);
  // Esc down or pressed since the last query (the query clears that).
  bool (*escapePressed)();
  bool (*fileExists)(const char *path);
  // False when the file cannot be opened for exclusive writing.
  bool (*canWriteAlone)(const char *path);
  bool (*deleteFile)(const char *path);
  // The size of a file (-1 when it has none) and cutting it back.
  long long (*fileSize)(const char *path);
  bool (*truncateFile)(const char *path, long long size);
  // The user's temporary folder with its trailing separator, "" when none.
  std::string (*tempFolder)();
  // A new empty file in the folder (with its trailing separator) whose name
  // ("qii" and a number or letters) the system picked free and created
  // exclusively at once; its path, "" when none can be made.
  std::string (*createTempFile)(const std::string &folder);
  // The selection of the open-file dialog: NUL-separated entries ended by
  // an empty one (one full path, or a folder and names), or empty when
  // cancelled; *dialogError carries the dialog's error code (0 for none).
  std::string (*chooseFiles)(const char *filter, const char *title, const char *folder, QSInt32 *filterIndex,
                             QSUns32 *dialogError);
  // The append-or-new question: 1000 new, 1001 append, 2 cancelled.
  QSInt32 (*askAppendOrNew)();
  // The registry can be opened at all.
  bool (*registryWorks)();
};
const ImportPlatform &ImportDefaultPlatform();
// Null restores the default.
void ImportSetPlatform(const ImportPlatform *platform);
const ImportPlatform &ImportCurrentPlatform();

// Error kinds and their message ids.
QSInt32 ImportMessageId(QSInt32 kind);
// The error box: the kind's message, formatted with name when given.
void ImportShowError(QSInt32 kind, const char *name);
// The text it shows (for tests).
std::string ImportErrorText(QSInt32 kind, const char *name);

// File names.
int CompareFileNames(const char *a, const char *b);
// The entries of a selection; several entries are sorted after the first
// (the folder).
std::vector<std::string> ImportSelectionEntries(const std::string &selection);
void ImportSortNames(std::vector<std::string> *entries);
// Full paths of the entries (one: itself; several: folder and name).
std::vector<std::string> ImportFullPaths(const std::vector<std::string> &entries);
// The title of a new document made from these paths.
std::string ImportNewTitle(const std::vector<std::string> &paths);
// The folder to remember.
std::string ImportLastFolder(const std::vector<std::string> &entries);
// The filter text with its carriage returns made NULs.
std::string ImportFilter();
// The import's temporary file: made empty in the folder under a name the
// system guarantees free (createTempFile); its path, "" when none can be
// made (there is no fixed name to fall back on).
std::string ImportTempName(const std::string &folder);

// Output tags of a page: compression 4 for 1-bit pages, else 5, and the
// photometric the packer is asked for; false for a photometric we cannot
// write (kind 17).
struct ConvertOutputTags {
  QSInt32 compression, bitsPerSample, samplesPerPixel, photometric;
};
bool ConvertTagsFor(QSInt32 bitsPerSample, QSInt32 samplesPerPixel, QSInt32 photometric, ConvertOutputTags *tags);

// The conversion.
bool ConvertOpen();
void ConvertClose();
// 1 when every page of the input went into the output, else 0 (with
// *cancelled 1 when the user pressed Esc). When append is true and the
// file fails, the output goes back to what it held before.
QSInt16 ConvertImage(const char *input, const char *output, bool append, QSInt16 *cancelled);

// The import run and the command around it.
void ImportImageCommand();
void ImportCreate();

extern const char *const kImportCreator;

#endif
