// The scan plug-in's logic that needs no window: the scan loop's state
// machine (Open's answer, each Scan call's status, each acknowledged page),
// the page-file list, the scan dialog's choices from its settings, the
// error box's string for a status, the page order of a turned-over stack.
// The dialogs run it and carry out what it asks through ScanLoopActions.
#ifndef SCAN_LOOP_H
#define SCAN_LOOP_H

#include "qs_types.h"
#include "tovik_blocks.h"

// The next-page prompt: buttons it enables, and its answers.
enum ScanPromptFlag { ScanPromptOk = 0x1, ScanPromptFlip = 0x2, ScanPromptDone = 0x4 };
enum ScanPromptAnswer { ScanAnswerOk = 1, ScanAnswerFlip = 2, ScanAnswerDone = 4 };

// Controls of the scan dialog.
enum ScanControl {
  ScanButtonSingleSidedPage = 1005,
  ScanButtonSingleSidedStack = 1006,
  ScanButtonDoubleSidedPage = 1007,
  ScanButtonDoubleSidedStack = 1008
};

// What the loop asks of its dialog.
class ScanLoopActions {
 public:
  virtual ~ScanLoopActions();
  // Posts a scan step ("Tovik:Scan:Message") with the flip flag.
  virtual void PostScanStep(bool flip) = 0;
  // Runs the next-page prompt; a ScanPromptAnswer.
  virtual int Prompt(QSUns16 flags) = 0;
  // The error box with the status and the library's text.
  virtual void ShowError(QSUns16 status, const char *text) = 0;
  // The list could not grow: the page is dropped, and its file (the path
  // the acknowledgement named) deleted.
  virtual void ShowListFull(const char *file) = 0;
  // Closes the device and hands the list (ScanLoop::Files) to the page
  // builder, which ends the dialog.
  virtual void Finish(bool make, bool reorder) = 0;
  virtual void Log(const char *text) = 0;
};

// Grows *buffer to hold `needed` bytes (capacity needed + 1000, the old
// bytes kept); false, with the buffer and its capacity as they were, when
// the memory is not there or the capacity would not fit 16 bits.
bool CheckStringAlloc(char **buffer, QSUns16 *capacity, QSUns32 needed);

class ScanLoop {
 public:
  explicit ScanLoop(ScanLoopActions &actions) : actions_(actions) {}
  ~ScanLoop();
  ScanLoop(const ScanLoop &) = delete;
  ScanLoop &operator=(const ScanLoop &) = delete;

  // Start: an empty list, flags and balance 0, the chosen document type.
  void Reset(QSUns16 documentType);
  // Open's outcome: status, and the document type the library left in
  // the record (equal to the chosen one when the device does it itself).
  void Opened(QSUns16 status, QSUns16 answeredType, const char *error);
  // A Scan call's outcome: 0 and 1 go on; 2 (Esc) finishes with the pages
  // so far; anything else is shown and finishes without pages.
  void Scanned(QSUns16 status, const char *error);
  // One acknowledged page; the caller frees the record.
  void Acknowledged(const TovikAckRecord &record);

  // The page files so far: NUL-ended paths and an extra NUL; null when none.
  const char *Files() const { return files_; }
  QSUns16 FilesUsed() const { return used_; }
  // Frees the list.
  void FreeFiles();

  QSUns16 DocumentType() const { return type_; }
  bool Native() const { return native_; }
  bool Flipped() const { return flipped_; }
  QSInt16 Balance() const { return balance_; }

 private:
  void AddFile(const char *file);
  void Retry() { actions_.PostScanStep(flipped_); }

  ScanLoopActions &actions_;
  char *files_ = nullptr;
  QSUns16 capacity_ = 0, used_ = 0;
  QSUns16 type_ = TovikSingleSidedPage;
  bool native_ = false, errorShown_ = false, flipped_ = false;
  QSInt16 balance_ = 0;
};

// The acknowledgement records this process hands to its scan dialog in a
// "Tovik:Ack:Message". Any program on the desktop can post that registered
// message, so the dialog reads and frees only a record it finds here.
// HandOut notes a record (from PlugInAlloc) before it is posted; Take
// answers whether a message's pointer is one handed out and not yet taken,
// and forgets it (the taker then owns it); FreeAll frees the records never
// taken (posted to a window that did not take them).
void ScanAckHandOut(TovikAckRecord *record);
bool ScanAckTake(const void *record);
void ScanAckFreeAll();

// Number of the paths in a page-file list.
QSUns32 ScanCountFiles(const char *files);
// The file that becomes the i-th new page of `count` (with reorder the
// files F1 .. Fn, Bn .. B1 become F1, B1, F2, B2, ...).
QSUns32 ScanSourceIndex(QSUns32 i, QSUns32 count, bool reorder);

// The scan dialog's settings: "1.0\Support" split at commas into
// DocumentFlavor, PixelFlavor and PluginFlavor (splitting stops at the
// first missing part; what is missing keeps its value).
struct ScanFlavors {
  QSUns16 documentFlavor = 0, pixelFlavor = 0, pluginFlavor = 0;
};
void ScanParseSupport(const char *text, ScanFlavors *flavors);
// Whether a type button stays enabled under DocumentFlavor.
bool ScanTypeEnabled(QSUns16 documentFlavor, int button);
// The type the dialog starts with: the stored one when its button is
// enabled, else 1.
QSUns16 ScanStartType(QSInt32 stored, QSUns16 documentFlavor);
int ScanButtonOfType(QSUns16 type);
QSUns16 ScanTypeOfButton(int button);
const char *ScanTypeName(QSUns16 type);

// The string the error box shows for a status with no text of its own.
QSInt32 ScanErrorStringId(QSUns16 status);
// The language number of the request block for the viewer's language code.
QSUns16 ScanLanguageNumber(const char *code);

// The registry section of the scan plug-in.
extern const char *const kScanProduct;
extern const char *const kScanSection;

#endif
