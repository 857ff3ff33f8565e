// The automation server of the program: the class and interface ids, the
// host procedures the shell gives it, the application class and the value
// classes. Every member answers false, 0, no string or no object when
// something beneath it fails: nothing raised leaves a member.
#ifndef AUTO_SERVER_H
#define AUTO_SERVER_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fw_auto.h"
#include "pd_annot.h"
#include "pd_bookmark.h"
#include "pd_page.h"
#include "pd_text_select.h"
#include "qs_filesys.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_history.h"
#include "qs_types.h"
#include "qv_prefs.h"
#include "qv_types.h"

// Class ids of the nine ProgIDs and the thirteen dispatch interfaces.
#define AUTO_CLSID_APP                                                             \
  {                                                                                \
    0xf2aead9f, 0x87e4, 0x4c3a, { 0x9d, 0xe9, 0xb3, 0x9a, 0x7a, 0xa2, 0xf7, 0x39 } \
  }
#define AUTO_CLSID_QVDOC                                                           \
  {                                                                                \
    0x64eacdd1, 0xa78d, 0x40b1, { 0x92, 0x93, 0x70, 0x4a, 0x40, 0x09, 0x82, 0xa4 } \
  }
#define AUTO_CLSID_PDDOC                                                           \
  {                                                                                \
    0x96616305, 0x8bdb, 0x40c7, { 0xb1, 0xd5, 0xb8, 0xcc, 0xb0, 0x3a, 0xed, 0x98 } \
  }
#define AUTO_CLSID_PDBOOKMARK                                                      \
  {                                                                                \
    0xbf92136a, 0x3aa4, 0x480e, { 0xbc, 0xa1, 0x5a, 0xb8, 0x79, 0x25, 0xfe, 0x79 } \
  }
#define AUTO_CLSID_HILITELIST                                                      \
  {                                                                                \
    0x737382f4, 0xb362, 0x4713, { 0xbc, 0xc7, 0x8e, 0x60, 0x49, 0x4e, 0x13, 0x52 } \
  }
#define AUTO_CLSID_RECT                                                            \
  {                                                                                \
    0x95ed1564, 0x2b90, 0x416b, { 0xa0, 0x4c, 0x51, 0xaf, 0xf2, 0x25, 0xe2, 0xae } \
  }
#define AUTO_CLSID_TIME                                                            \
  {                                                                                \
    0x7ee6f1b9, 0xaa25, 0x4657, { 0x94, 0x2c, 0xfd, 0x00, 0x02, 0x09, 0x75, 0x20 } \
  }
#define AUTO_CLSID_POINT                                                           \
  {                                                                                \
    0x3c09955c, 0x5b7a, 0x46e1, { 0x95, 0x68, 0x99, 0x6c, 0xcf, 0x19, 0x4c, 0x69 } \
  }
#define AUTO_CLSID_MATRIX                                                          \
  {                                                                                \
    0x4c4bcd26, 0x0f76, 0x4eea, { 0xb3, 0x44, 0xbc, 0xf2, 0x0b, 0xb8, 0x49, 0xb6 } \
  }
#define AUTO_DIID_APP                                                              \
  {                                                                                \
    0x13c2e17a, 0x959c, 0x4659, { 0xa2, 0x5a, 0xeb, 0x39, 0xdf, 0x09, 0x20, 0x4d } \
  }
#define AUTO_DIID_QVDOC                                                            \
  {                                                                                \
    0xbb644897, 0x9131, 0x42e4, { 0xb2, 0xdf, 0xe5, 0x44, 0xf8, 0x86, 0x6a, 0x86 } \
  }
#define AUTO_DIID_QVPAGEVIEW                                                       \
  {                                                                                \
    0xfe644cfb, 0x8bd1, 0x4cc5, { 0x91, 0xab, 0xf7, 0x58, 0xcb, 0x13, 0x0a, 0x84 } \
  }
#define AUTO_DIID_PDDOC                                                            \
  {                                                                                \
    0x0bae05f4, 0xd915, 0x4e3e, { 0x9d, 0x53, 0x0c, 0xc1, 0x2c, 0x79, 0xfa, 0xeb } \
  }
#define AUTO_DIID_PDPAGE                                                           \
  {                                                                                \
    0x7aa5bd23, 0x76d6, 0x4946, { 0xb2, 0xc2, 0xd5, 0x5f, 0x4b, 0x78, 0x6e, 0x26 } \
  }
#define AUTO_DIID_PDANNOT                                                          \
  {                                                                                \
    0x01195f6e, 0x2bb6, 0x4903, { 0x88, 0x7c, 0xd9, 0x55, 0x33, 0x9e, 0x61, 0x15 } \
  }
#define AUTO_DIID_PDBOOKMARK                                                       \
  {                                                                                \
    0x42eaa607, 0xb732, 0x4502, { 0x98, 0xbc, 0x05, 0x72, 0x50, 0xc2, 0xf3, 0xc3 } \
  }
#define AUTO_DIID_PDTEXTSELECT                                                     \
  {                                                                                \
    0xaf05b620, 0x1b28, 0x4c8c, { 0xa6, 0x89, 0xce, 0xef, 0x74, 0x46, 0x8a, 0xd6 } \
  }
#define AUTO_DIID_HILITELIST                                                       \
  {                                                                                \
    0xaa2b99fd, 0xa1f1, 0x4485, { 0x9c, 0x72, 0xd9, 0xb1, 0xec, 0xa7, 0xb7, 0x3c } \
  }
#define AUTO_DIID_RECT                                                             \
  {                                                                                \
    0x6c33d1cf, 0x04fa, 0x457a, { 0x83, 0x16, 0x8d, 0x01, 0x2e, 0x6f, 0x09, 0xf1 } \
  }
#define AUTO_DIID_TIME                                                             \
  {                                                                                \
    0xfa18d194, 0x56c1, 0x4c0b, { 0xa6, 0xec, 0xa3, 0x74, 0x70, 0x8e, 0x53, 0x76 } \
  }
#define AUTO_DIID_POINT                                                            \
  {                                                                                \
    0x33ac289f, 0x06c6, 0x4db5, { 0xac, 0xf5, 0x66, 0x22, 0xb0, 0x97, 0x75, 0x4c } \
  }
#define AUTO_DIID_MATRIX                                                           \
  {                                                                                \
    0x2c2ad97b, 0xcde0, 0x4c57, { 0xb1, 0xc9, 0x7d, 0x76, 0xec, 0xf4, 0x9d, 0x6d } \
  }

// What the server needs of the program around it. Any entry may be null.
struct AutoHostProcs {
  size_t size;
  // 0 hide, 1 show and bring to the top, 2 show maximized, 3 show normal.
  void (*showMainWindow)(int how);
  // Screen coordinates.
  void (*setMainFrame)(int32_t left, int32_t top, int32_t right, int32_t bottom);
  bool (*getMainFrame)(int32_t *left, int32_t *top, int32_t *right, int32_t *bottom);
  // Windows colours (0x00BBGGRR) and the viewer's colour records.
  uint32_t (*colorToRef)(const QVColor *color);
  void (*colorFromRef)(uint32_t value, QVColor *color);
  // The full path with the volume's case into out (260 bytes); false when
  // it cannot be made. Without it a path is taken as it stands.
  bool (*canonicalizePath)(const char *path, char *out);
  // The child window that shows a document inside another program's
  // window (the parent's client area); null when it cannot be made.
  void *(*createExternalWindow)(void *parent);
  void (*showExternalWindow)(void *window);
  void (*destroyExternalWindow)(void *window);
  // The device context DrawEx draws with (the given one, or the window's
  // own when none is given) with its viewport origin at (x, y); null when
  // there is none. The end gives back a context that the begin fetched.
  void *(*beginWindowDraw)(void *window, void *givenDc, int16_t x, int16_t y);
  void (*endWindowDraw)(void *window, void *givenDc, void *dc);
};
// Keeps the record (not copied); null forgets it.
void AutoSetHostProcs(const AutoHostProcs *procs);
const AutoHostProcs *AutoGetHostProcs();

// Value objects: properties read and written by the dispatch map.
class CQuilRect : public CFwAutoTarget {
 public:
  CQuilRect();
  ~CQuilRect() override;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  FW_DECLARE_DISPATCH_MAP()
};

class CQuilTime : public CFwAutoTarget {
 public:
  CQuilTime();
  ~CQuilTime() override;
  int16_t year = 0, month = 0, date = 0, hour = 0, minute = 0, second = 0, millisecond = 0, day = 0;
  FW_DECLARE_DISPATCH_MAP()
};

class CQuilPoint : public CFwAutoTarget {
 public:
  CQuilPoint();
  ~CQuilPoint() override;
  int16_t x = 0, y = 0;
  FW_DECLARE_DISPATCH_MAP()
};

class CQuilMatrix : public CFwAutoTarget {
 public:
  CQuilMatrix();
  ~CQuilMatrix() override;
  float a = 0, b = 0, c = 0, d = 0, h = 0, v = 0;
  FW_DECLARE_DISPATCH_MAP()
};

// A list of (offset, length) pairs, each new one at the front.
class CQuilHiliteList : public CFwAutoTarget {
 public:
  struct Pair {
    int16_t offset, length;
  };
  CQuilHiliteList();
  ~CQuilHiliteList() override;
  bool Add(int16_t offset, int16_t length);
  // The pairs in list order; false when the object has no list.
  bool Pairs(std::vector<Pair> *out) const;
  FW_DECLARE_DISPATCH_MAP()

 private:
  void *list_ = nullptr;  // QSPtrList of allocated Pair entries
};

// The application object.
class CQuilApp : public CFwAutoTarget {
 public:
  CQuilApp();
  ~CQuilApp() override;

  bool Exit();
  bool Hide();
  bool Show();
  bool CloseAllDocs();
  bool MenuItemExecute(const char *name);
  std::optional<std::string> GetActiveTool();
  bool SetActiveTool(const char *name, bool persistent);
  bool ToolButtonRemove(const char *name);
  bool ToolButtonIsEnabled(const char *name);
  bool MenuItemRemove(const char *name);
  bool MenuItemIsEnabled(const char *name);
  bool MenuItemIsMarked(const char *name);
  int32_t GetNumQVDocs();
  CFwAutoTarget *GetQVDoc(int32_t index);
  CFwAutoTarget *GetActiveDoc();
  std::string GetLanguage();
  bool Lock(const char *lockedBy);
  bool Unlock();
  bool SetPreference(int16_t type, int32_t value);
  int32_t GetPreference(int16_t type);
  bool Maximize(bool maximize);
  bool SetFrame(CFwAutoTarget *rect);
  CFwAutoTarget *GetFrame();
  FW_DECLARE_DISPATCH_MAP()

 private:
  void RefillDocs();
  bool lockMark_ = false;
  std::string lockName_;
  std::vector<QVDoc> docs_;
};

// A viewer document, driven from another program.
class CQuilQVDoc : public CFwAutoTarget {
 public:
  CQuilQVDoc();
  ~CQuilQVDoc() override;
  QVDoc Doc() const { return doc_; }
  void Bind(QVDoc doc) { doc_ = doc; }

  bool Open(const char *path, const char *tempTitle);
  CFwAutoTarget *GetPDDoc();
  CFwAutoTarget *GetQVPageView();
  bool SetViewMode(int32_t mode);
  bool FindText(const char *text, bool caseSensitive, bool wholeWords, bool fourth);
  bool Close(bool noSave);
  int32_t GetViewMode();
  bool PrintPages(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk, bool shrinkToFit);
  bool ClearSelection();
  bool BringToFront();
  std::optional<std::string> GetTitle();
  bool Maximize(bool maximize);
  bool SetTitle(const char *title);
  bool OpenInWindow(const char *path, int16_t flags);
  bool SetTextSelection(CFwAutoTarget *textSelect);
  bool ShowTextSelect();
  bool SetFrame(CFwAutoTarget *rect);
  CFwAutoTarget *GetFrame();
  bool IsValid();
  bool OpenInWindowEx(const char *path, int32_t parentWindow, int32_t openFlags, bool useView, int32_t page,
                      int16_t paneMode, int16_t zoomType, int32_t zoom, int16_t top, int16_t left);
  bool PrintPagesSilent(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk, bool shrinkToFit);
  FW_DECLARE_DISPATCH_MAP()

  // The print record of PrintPages (cancel dialog shown) and
  // PrintPagesSilent.
  static QVDocPrintParams PrintRecord(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk,
                                      bool shrinkToFit, bool showCancelDialog);
  // The root view class of a document opened inside another window.
  static const char *ExternalViewClass(int32_t openFlags);
  // The starting view of OpenInWindowEx; false (no state) when the
  // document has fewer than page + 1 pages.
  static bool MakeViewState(PDDoc doc, int32_t page, int16_t paneMode, int16_t zoomType, int32_t zoom, int16_t top,
                            int16_t left, QVViewState *state);
  static QVDoc QSCALL OpenInExternalWindow(QSPathName path, QSFileSys fileSys, void *, QVDoc replaced, void *object);
  static void QSCALL OnViewerDocClosed(void *closed, void *object);
  void *ExternalWindow() const { return external_; }

 private:
  bool Print(int32_t firstPage, int32_t lastPage, int32_t psLevel, bool binaryOk, bool shrinkToFit, bool dialog);
  void DropExternal();
  QVDoc doc_ = nullptr;
  bool externalShown_ = false;
  bool reopening_ = false;
  void *external_ = nullptr;
};

// The page view of a viewer document.
class CQuilQVPageView : public CFwAutoTarget {
 public:
  explicit CQuilQVPageView(QVPageView view = nullptr);
  ~CQuilQVPageView() override;
  bool GoTo(int32_t page);
  bool ZoomTo(int16_t zoomType, int16_t scale);
  bool ScrollTo(int16_t x, int16_t y);
  bool ReadPageUp();
  bool ReadPageDown();
  bool DoGoBack();
  bool DoGoForward();
  CFwAutoTarget *GetQVDoc();
  CFwAutoTarget *GetPage();
  CFwAutoTarget *GetDoc();
  int32_t GetZoom();
  int16_t GetZoomType();
  int32_t GetPageNum();
  CFwAutoTarget *PointToDevice(CFwAutoTarget *point);
  CFwAutoTarget *DevicePointToPage(CFwAutoTarget *point);
  CFwAutoTarget *GetAperture();
  FW_DECLARE_DISPATCH_MAP()

 private:
  QVPageView view_;
};

class CQuilPDPage;

// A document of the model without a viewer window.
class CQuilPDDoc : public CFwAutoTarget {
 public:
  CQuilPDDoc();
  ~CQuilPDDoc() override;
  PDDoc Doc() const { return doc_; }
  // Binds a document that belongs to somebody else: never closed here, but
  // held by a reference of this object's own until it goes, so that it
  // stays the same document after its owner closed it. A document that is
  // not open binds none.
  void Borrow(PDDoc doc);
  bool Borrowed() const { return borrowed_; }

  bool Open(const char *path);
  bool Close();
  bool InsertPages(int32_t insertAfter, CFwAutoTarget *sourceDoc, int32_t startPage, int32_t numPages,
                   bool insertFlags);
  bool ReplacePages(int32_t startPage, CFwAutoTarget *sourceDoc, int32_t sourceStartPage, int32_t numPages,
                    bool mergeFlags);
  bool DeletePages(int32_t firstPage, int32_t lastPage);
  int32_t GetNumPages();
  bool Create();
  std::optional<std::string> GetInfo(const char *key);
  bool SetInfo(const char *key, const char *value);
  bool DeleteThumbs(int32_t firstPage, int32_t lastPage);
  bool MovePage(int32_t moveAfterPage, int32_t pageToMove);
  std::string GetFileName();
  int32_t GetPageMode();
  bool SetPageMode(int32_t mode);
  bool CreateThumbs(int32_t firstPage, int32_t lastPage);
  CFwAutoTarget *CreateTextSelect(int32_t page, CFwAutoTarget *rect);
  CFwAutoTarget *AcquirePage(int32_t page);
  std::string GetInstanceID();
  std::string GetPermanentID();
  int32_t GetFlags();
  bool SetFlags(int32_t flags);
  CFwAutoTarget *OpenQVDoc(const char *title);
  bool Save(int16_t saveFlags, const char *path);
  bool ClearFlags(int32_t flags);
  bool SetOpenInfo(int32_t, int16_t, const char *);
  FW_DECLARE_DISPATCH_MAP()

  // An identifier's bytes as the ID members show them: "%2x" each.
  static std::string FormatId(const uint8_t *bytes, size_t count);
  // The 256 RGB entries of the thumbnail palette.
  static void ThumbPalette(uint8_t out[768]);
  // Called by a page object that goes.
  void ForgetPage(CQuilPDPage *page);

 private:
  void DetachPages();
  std::string Id(int32_t element);
  PDDoc doc_ = nullptr;
  bool borrowed_ = false;
  void *pages_ = nullptr;  // QSPtrList of CQuilPDPage
};

// One page of a document (not counted).
class CQuilPDPage : public CFwAutoTarget {
 public:
  CQuilPDPage(CQuilPDDoc *owner, PDPage page) : owner_(owner), page_(page) {}
  ~CQuilPDPage() override;
  PDPage Page() const { return page_; }
  // The owner lets the page go: released, no page and no owner.
  void Detach();

  CFwAutoTarget *GetSize();
  CFwAutoTarget *GetAnnot(int32_t index);
  CFwAutoTarget *AddNewAnnot(int32_t index, const char *subtype, CFwAutoTarget *rect);
  bool AddAnnot(int32_t index, CFwAutoTarget *annot);
  bool RemoveAnnot(int32_t index);
  int32_t GetAnnotIndex(CFwAutoTarget *annot);
  int32_t GetNumAnnots();
  CFwAutoTarget *CreatePageHilite(CFwAutoTarget *hiliteList);
  CFwAutoTarget *CreateWordHilite(CFwAutoTarget *hiliteList);
  CFwAutoTarget *GetDoc();
  int32_t GetNumber();
  bool Draw(int16_t, int16_t, int16_t, int16_t, int16_t);
  int16_t GetRotate();
  bool SetRotate(int16_t rotation);
  bool DrawEx(int32_t window, int32_t deviceContext, CFwAutoTarget *updateRect, int16_t x, int16_t y, int16_t zoom);
  FW_DECLARE_DISPATCH_MAP()

 private:
  CFwAutoTarget *Hilite(CFwAutoTarget *hiliteList, bool words);
  CQuilPDDoc *owner_;
  PDPage page_;
};

// An annotation (not counted).
class CQuilPDAnnot : public CFwAutoTarget {
 public:
  explicit CQuilPDAnnot(PDAnnot annot = PDAnnot{}) : annot_(annot) {}
  PDAnnot Annot() const { return annot_; }
  void Set(PDAnnot annot) { annot_ = annot; }
  bool IsValid();
  std::string GetSubtype();
  bool IsEqual(CFwAutoTarget *annot);
  int32_t GetColor();
  bool SetColor(int32_t color);
  std::string GetTitle();
  bool SetTitle(const char *title);
  std::string GetContents();
  bool SetContents(const char *contents);
  bool IsOpen();
  bool SetOpen(bool open);
  CFwAutoTarget *GetRect();
  bool SetRect(CFwAutoTarget *rect);
  CFwAutoTarget *GetDate();
  bool SetDate(CFwAutoTarget *time);
  bool Perform(CFwAutoTarget *qvDoc);
  FW_DECLARE_DISPATCH_MAP()

 private:
  PDAnnot annot_;
};

// A bookmark, found by title.
class CQuilPDBookmark : public CFwAutoTarget {
 public:
  CQuilPDBookmark();
  ~CQuilPDBookmark() override;
  bool GetByTitle(CFwAutoTarget *pdDoc, const char *title);
  bool Destroy();
  bool IsValid();
  std::string GetTitle();
  bool SetTitle(const char *title);
  bool Perform(CFwAutoTarget *qvDoc);
  FW_DECLARE_DISPATCH_MAP()

 private:
  PDBookmark bookmark_{};
};

// A text selection and the texts of its style runs (not counted).
class CQuilPDTextSelect : public CFwAutoTarget {
 public:
  explicit CQuilPDTextSelect(PDTextSelect selection = nullptr) : selection_(selection) {}
  PDTextSelect Selection() const { return selection_; }
  void Set(PDTextSelect selection) { selection_ = selection; }
  bool Destroy();
  int32_t GetNumText();
  CFwAutoTarget *GetBoundingRect();
  int32_t GetPage();
  std::string GetText(int32_t index);
  FW_DECLARE_DISPATCH_MAP()

 private:
  void FillRuns();
  PDTextSelect selection_;
  std::vector<std::string> runs_;
};

// Whole-unit rectangles and 16.16 rectangles of the model.
QSFixedRect AutoRectToFixed(const CQuilRect &rect);
void AutoRectFromFixed(const QSFixedRect &fixed, CQuilRect *rect);

// A new object of a creatable class (one reference for the caller), as its
// class factory makes it; null for an unknown ProgID.
CFwAutoTarget *AutoCreateByProgId(const char *progId);
// The number of class factories.
int AutoFactoryCount();

// Makes a viewer-document object bound to doc (none: bound to nothing); one
// reference for the caller.
CFwAutoTarget *AutoNewQVDoc(QVDoc doc);

// The quit rule of documents shown in other programs' windows: "QuilView"
// slot 11 (may the program quit) becomes QVOleCanQuitWhileExternal, once
// (the first OpenInWindowEx installs it). It answers true while the
// external lock counter is 0; otherwise it hides the main window, hands
// the program's lifetime to the automation clients and answers false.
QSBool QSCALL QVOleCanQuitWhileExternal(void);
void AutoInstallQuitRule();
// Forgets that the rule was installed (tests, after the viewer restarts).
void AutoResetQuitRule();

// Preference conversions of SetPreference and GetPreference, by the
// preference's kind: flags and integers as they are, the two zoom scales
// in whole percent, colours as COLORREF values through the host; false
// for texts, for numbers outside the list and for what holds nothing.
bool AutoPrefToViewer(int16_t type, int32_t value, QVColor *colorScratch, QVPrefValue *out);
bool AutoPrefFromViewer(int16_t type, QVPrefValue value, int32_t *out);

#endif
