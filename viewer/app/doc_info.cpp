// The document information commands: the Info dictionary, the way the
// document opens, its fonts, its security and an article's information.
#include "qv_doc_info.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_priv.h"
#include "doc_priv.h"
#include "pd_action.h"
#include "pd_catalog.h"
#include "pd_dest.h"
#include "pd_docfont.h"
#include "pd_fontsys.h"
#include "pd_misc.h"
#include "pd_page.h"
#include "pd_security.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_time.h"
#include "qv_alert.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"
#include "qv_try.h"

namespace {

// A read takes at most 513 of these bytes; ReadInfo doubles the size for the host text.
constexpr QSInt32 kInfoReadSize = 514;
constexpr QSInt32 kDateTextMax = 254;
constexpr QSInt32 kStrUnknown = QV_STR_FONT_UNKNOWN;
constexpr QSInt32 kStrEncodingBase = QV_STR_FONT_ENCODINGS;  // for index -1, then up to the sixth for any other
constexpr QSInt32 kStrTypeBase = QV_STR_FONT_TYPES;
constexpr QSInt32 kStrEmbedded = QV_STR_FONT_EMBEDDED;
constexpr QSInt32 kStrSubset = QV_STR_FONT_SUBSET;
constexpr QSInt32 kStrConfirmCustom = QV_STR_CONFIRM_CUSTOM;
constexpr QSInt32 kFontNameSize = 64;
constexpr QSInt32 kFirstCapacity = 50;
constexpr QSInt32 kFileNameSize = 257;
constexpr QSInt32 kArticleReadSize = 261;
constexpr QSInt32 kArticleCut = 260;
constexpr QSInt32 kArticleCompareSize = 259;
// Stands for a coordinate or zoom the destination leaves open; ReadOpenAction tests for it and
// WriteOpenAction writes it for the default magnification.
constexpr QSFixed kUnspecified = (QSFixed)0x80000000;
// A second mark, one above the other, for the rectangle of a named fit or a percentage.
constexpr QSFixed kRectUnspecified = (QSFixed)0x80000001;

// Magnification names and page layouts by their language strings.
enum { kMagDefault = 229, kMagFitPage = 224, kMagFitWidth = 226, kMagFitHeight = 225, kMagFitVisible = 227 };
enum { kMagFitRect = 223, kLayoutSingle = 192, kLayoutColumn = 193, kLayoutTwoRight = 194 };

// The buffer starts empty, so a string that cannot be loaded reads as empty text.
std::string LoadString(QSInt32 number) {
  char buffer[256] = "";
  QVSysLoadString(number, buffer, sizeof buffer);
  return buffer;
}

// Allocates the larger of size and the text with its end, so a dialog can be given room to edit:
// the text abc with size 0 takes 4 bytes, with size 257 all 257. Zeroing the block supplies the
// end. The owner frees it with QSMemFree.
char *NewText(const std::string &text, QSInt32 size) {
  auto *p = static_cast<char *>(QSMemAllocChecked((QSUns32)std::max<QSInt32>(size, (QSInt32)text.size() + 1)));
  std::memset(p, 0, (size_t)std::max<QSInt32>(size, (QSInt32)text.size() + 1));
  std::memcpy(p, text.data(), text.size());
  return p;
}

// An Info entry as host text of at most max characters.
std::string ReadInfo(PDDoc pdDoc, const char *key, QSInt32 max) {
  unsigned char raw[kInfoReadSize];
  const QSInt32 n = PDDocGetInfo(pdDoc, key, reinterpret_cast<char *>(raw), sizeof raw);
  char host[kInfoReadSize * 2];
  // The length is held between 0 and 513, so an answer below zero or beyond the array cannot lead
  // the conversion out of it.
  QVDocTextToHost(raw, std::clamp<QSInt32>(n, 0, (QSInt32)sizeof raw - 1), host, sizeof host);
  std::string text(host);
  if ((QSInt32)text.size() > max) text.resize((size_t)max);
  return text;
}

// A date entry for showing: an empty one becomes the fallback, one that
// reads as a date the system's text for it.
std::string DateText(PDDoc pdDoc, const char *key, const std::string &fallback) {
  // Each step that fails falls back to something showable: an empty entry to the fallback, a text
  // that is no date or cannot be formatted to the entry as it stands.
  std::string text = ReadInfo(pdDoc, key, QVDocInfoTextSize);
  if (text.empty()) return fallback;
  QSTimeRec date{};
  if (!PDDateFromText(text.c_str(), &date)) return text;
  char *formatted = QVSysFormatDate(&date);
  if (!formatted) return text;
  std::string shown(formatted);
  QSMemFree(formatted);
  if ((QSInt32)shown.size() > kDateTextMax) shown.resize(kDateTextMax);
  return shown;
}

// Tells no file and no path apart: hasFile is true as soon as there is a file, even if the text
// comes back empty.
std::string PathText(PDDoc pdDoc, bool *hasFile) {
  std::string text;
  *hasFile = false;
  QSFile file = PDDocGetFile(pdDoc);
  if (!file) return text;
  *hasFile = true;
  QSFileSys fs = QSFileGetFileSys(file);
  QSPathName path = QSFileGetPath(file);
  if (!path) return text;
  // Frees the path on each return below; both branches copy the text out before that.
  auto release = QSScopeExit([&] { QSFileSysReleasePath(fs, path); });
  // The platform's own form on the default file system, as the window
  // title shows it; the device-independent form on any other.
  if (fs == QSGetDefaultFileSys() || !fs) {
    text = static_cast<const char *>(path);
  } else if (char *di = QSFileSysDIPathFromPath(fs, path, nullptr)) {
    text = di;
    QSFileSysReleasePath(fs, (QSPathName)di);
  }
  return text;
}

// Frees all the texts and empties the record, so no pointer to a freed text stays behind.
void FreeInfo(QVDocInfoRec &r) {
  for (char *p : {r.path, r.title, r.subject, r.author, r.keywords, r.creator, r.producer, r.creationDate, r.modDate})
    QSMemFree(p);
  r = QVDocInfoRec{};
}

void WriteInfoText(PDDoc pdDoc, const char *key, const char *text) {
  const QSInt32 n = (QSInt32)std::strlen(text);
  // Room for two bytes a character and four more, as the encoded text can be longer than the host
  // text: 10 characters get 24 bytes.
  std::string out((size_t)(2 * n + 4), '\0');
  const QSInt32 len = QVDocTextFromHost(text, reinterpret_cast<unsigned char *>(out.data()), (QSInt32)out.size());
  PDDocSetInfo(pdDoc, key, out.data(), len);
}

}  // namespace

// Writes no end mark; the returned length is the only measure of the result. Plain ASCII is
// translated byte for byte, and a single byte of 0x80 or above sends the whole text through the
// host code page instead. Missing text or no room gives 0.
QSInt32 QVDocTextFromHost(const char *text, unsigned char *out, QSInt32 size) {
  if (!text || !out || size <= 0) return 0;
  const QSInt32 n = (QSInt32)std::strlen(text);
  bool plain = true;
  for (QSInt32 i = 0; i < n; i++)
    if ((unsigned char)text[i] >= 0x80) plain = false;
  if (plain) {
    // A plain text longer than the buffer is cut to fit.
    const QSInt32 len = std::min(n, size);
    PDXlateToDocEncoding(reinterpret_cast<const unsigned char *>(text), out, len);
    return len;
  }
  const QSInt32 len = PDTextFromHost(PDGetHostCodePage(), text, n, out, size);
  // Held between 0 and size, so callers can use it as a length without a test of their own.
  return std::clamp<QSInt32>(len, 0, size);
}

// The output ends properly for any input once it has room, and is empty for no text. One byte is
// kept back from the conversion for the end.
void QVDocTextToHost(const unsigned char *text, QSInt32 length, char *out, QSInt32 size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!text || length <= 0) return;
  QSUns32 codePage = 0;
  const QSInt32 n = PDTextToHost(text, length, &codePage, out, size - 1);
  out[std::clamp<QSInt32>(n, 0, size - 1)] = 0;
}

// Fills a record with texts it owns, lets the dialog edit four of them, and writes back what
// changed. The record is freed on each way out, also when a read raises halfway.
void QVDocGeneralInfoCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  PDDoc pdDoc = doc->pdDoc;
  QVDocInfoRec r{};
  auto freeAll = QSScopeExit([&] { FreeInfo(r); });
  static const char *const kKeys[4] = {"Title", "Subject", "Author", "Keywords"};
  // The texts as first read, for comparing after the dialog. An entry left alone is not written,
  // so one that was cut for showing keeps its full stored text.
  std::string kept[4];
  bool hasFile = false;
  const std::string path = PathText(pdDoc, &hasFile);
  r.path = hasFile ? NewText(path, 0) : nullptr;
  char **editable[4] = {&r.title, &r.subject, &r.author, &r.keywords};
  for (int i = 0; i < 4; i++) {
    kept[i] = ReadInfo(pdDoc, kKeys[i], QVDocInfoTextSize);
    *editable[i] = NewText(kept[i], QVDocInfoTextSize + 1);
  }
  const std::string unknown = LoadString(kStrUnknown);
  std::string creator = ReadInfo(pdDoc, "Creator", QVDocInfoTextSize);
  std::string producer = ReadInfo(pdDoc, "Producer", QVDocInfoTextSize);
  r.creator = NewText(creator.empty() ? unknown : creator, 0);
  r.producer = NewText(producer.empty() ? unknown : producer, 0);
  const std::string created = DateText(pdDoc, "CreationDate", unknown);
  r.creationDate = NewText(created, 0);
  // Falls back to the creation date's text, which is itself the unknown text when that entry is
  // empty.
  r.modDate = NewText(DateText(pdDoc, "ModDate", created), 0);
  const QSUns32 flags = PDDocGetFlags(pdDoc);
  QSFile file = PDDocGetFile(pdDoc);
  // A file that is deleted on closing shows size 0, as a document without a file does.
  r.fileSize = (!file || (flags & PDDocDeleteOnClose)) ? 0 : QSFileGetEOF(file);
  r.linearized = (QSInt16)(flags & PDDocFileLinearized);

  // Any answer but 0 ends here with nothing written, including the 3 for a missing dialog.
  if (QVDialogDocInfo(doc, &r) != 0) return;
  for (int i = 0; i < 4; i++) {
    const char *now = *editable[i] ? *editable[i] : "";
    if (kept[i] != now) WriteInfoText(pdDoc, kKeys[i], now);
  }
  // The window title can come from the Title entry just written, so it is built again.
  QVDocRetitle(doc);
}

/* ---- Open information ---- */

namespace {

// Gives 0 for a fit without a name here; ReadOpenAction sorts out the fits it treats as custom
// before asking.
QSInt32 MagName(QSAtom fit) {
  if (fit == QSAtomFromString("Fit")) return kMagFitPage;
  if (fit == QSAtomFromString("FitH")) return kMagFitWidth;
  if (fit == QSAtomFromString("FitV")) return kMagFitHeight;
  if (fit == QSAtomFromString("FitBH")) return kMagFitVisible;
  return 0;
}

QSInt32 LayoutName(PDLayoutMode layout) {
  switch (layout) {
    case PDLayoutDontCare: return kMagDefault;
    case PDLayoutSinglePage: return kLayoutSingle;
    case PDLayoutOneColumn: return kLayoutColumn;
    case PDLayoutTwoColumnRight: return kLayoutTwoRight;
    // With 0 the dialog's layout name stays empty, and LayoutFromName then keeps the layout the
    // document has.
    default: return 0;
  }
}

// The layout a name stands for; a name not in the list keeps the
// document's own layout (two columns, left, has none).
PDLayoutMode LayoutFromName(const char *name, PDLayoutMode current) {
  const std::pair<QSInt32, PDLayoutMode> kLayouts[] = {{kMagDefault, PDLayoutDontCare},
                                                       {kLayoutSingle, PDLayoutSinglePage},
                                                       {kLayoutColumn, PDLayoutOneColumn},
                                                       {kLayoutTwoRight, PDLayoutTwoColumnRight}};
  for (auto [number, layout] : kLayouts)
    if (LoadString(number) == name) return layout;
  return current;
}

// Translates the open action into the dialog's terms and sets customAction where they cannot
// express it. The caller fills in page 1 and the default magnification first, so an invalid
// action, or one that raises here, shows those.
void ReadOpenAction(PDDoc pdDoc, QVOpenInfoRec &r) {
  if (!PDActionIsValid(r.openAction)) return;
  QSAtom subtype = 0;
  QVTryOptional([&] { subtype = PDActionGetSubtype(r.openAction); });
  if (subtype != QSAtomFromString("GoTo")) {
    r.customAction = 1;
    return;
  }
  LymObj dest = PDActionGetDest(r.openAction);
  // A named destination has to be resolved first, since only the destination itself has a page and
  // a fit.
  if (LymObjGetType(dest) == LymTypeName || LymObjGetType(dest) == LymTypeString)
    dest = PDDocResolveNamedDest(dest, pdDoc);
  PDViewDestination view = PDViewDestFromLymObj(dest);
  QSInt32 page = 0;
  QSAtom fit = 0;
  QSFixedRect rect{};
  QSFixed zoom = 0;
  PDViewDestGetAttr(view, &page, &fit, &rect, &zoom);
  if (fit == QSAtomFromString("FitBV") || fit == QSAtomFromString("FitB") || fit == QSAtomFromString("FitR")) {
    r.customAction = 1;
  } else if (QSInt32 name = MagName(fit)) {
    std::snprintf(r.magnification, QVOpenInfoMagSize, "%s", LoadString(name).c_str());
  } else if (fit == QSAtomFromString("XYZ")) {
    // A position on the page has no field in the dialog, so writing the action anew would lose it;
    // the custom mark makes the command ask first.
    if (rect.left != kUnspecified || rect.top != kUnspecified) r.customAction = 1;
    // The zoom is fixed point with 65536 as 1: 98304 * 100 / 65536 shows as 150. A zoom of 0 or an
    // unspecified one keeps the default name.
    if (zoom != 0 && zoom != kUnspecified)
      std::snprintf(r.magnification, QVOpenInfoMagSize, "%ld", std::lround((double)zoom * 100 / 65536));
  }
  // Pages count from 0 in the document and from 1 in the dialog; anything below the first page
  // shows as 1.
  r.initialPage = std::max(page + 1, 1);
}

bool SameIgnoringCase(const char *a, const std::string &b) {
  if (std::strlen(a) != b.size()) return false;
  for (size_t i = 0; i < b.size(); i++)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// The destination the dialog's page and magnification ask for.
void WriteOpenAction(QVDoc doc, const QVOpenInfoRec &r) {
  PDDoc pdDoc = doc->pdDoc;
  const std::string def = LoadString(kMagDefault);
  // The first page at the default magnification is what a document without an open action shows,
  // so the action is taken out instead of written.
  if (r.initialPage == 1 && SameIgnoringCase(r.magnification, def)) {
    PDDocSetOpenAction(pdDoc, LymObj{});
    return;
  }
  const QSInt32 pageNum = r.initialPage - 1;
  const std::string mag = r.magnification;
  QSAtom fit = QSAtomFromString("XYZ");
  QSFixed zoom = kUnspecified;
  QSFixedRect rect{kRectUnspecified, kRectUnspecified, kRectUnspecified, kRectUnspecified};
  if (mag == def) {
    // A magnification is either one of the fit names in the user's language or a percentage.
    rect = {kUnspecified, kUnspecified, kUnspecified, kUnspecified};
  } else {
    const std::pair<QSInt32, const char *> kFits[] = {{kMagFitPage, "Fit"},
                                                      {kMagFitRect, "FitR"},
                                                      {kMagFitWidth, "FitH"},
                                                      {kMagFitHeight, "FitV"},
                                                      {kMagFitVisible, "FitBH"}};
    bool named = false;
    for (auto [number, name] : kFits)
      if (!named && mag == LoadString(number)) {
        fit = QSAtomFromString(name);
        zoom = QSFixedOne;
        named = true;
      }
    // The percentage becomes fixed point: 75 * 65536 / 100 = 49152. The wide type holds the
    // product and the clamp brings it into the range of a positive QSFixed; a text without a
    // number gives 0.
    if (!named) zoom = (QSFixed)std::clamp<long long>(std::atoll(mag.c_str()) * 65536 / 100, 0, 0x7FFFFFFF);
  }
  // Starts as the old action, which is what gets set again if building the new one fails.
  LymObj action = r.openAction;
  PDPage page = nullptr;
  const QSErrorCode err = QSTry([&] {
    page = PDDocAcquirePage(pdDoc, pageNum);
    PDViewDestination dest = PDViewDestCreate(pdDoc, page, fit, &rect, zoom, pageNum);
    action = PDActionNewFromDest(pdDoc, dest, pdDoc);
  });
  // The page is kept outside the guarded part so that it is released also when a later step there
  // raised.
  if (page) PDPageRelease(page);
  if (err) {
    QVDocReportError(doc, err, QV_ERR_CONTEXT_OPEN_INFO);
    action = r.openAction;
  }
  PDDocSetOpenAction(pdDoc, action);
}

}  // namespace

// Needs a document that allows changes. The record is filled from the document, edited in the
// dialog and written back only after the answer 0 and, for a custom action, the user's consent.
void QVDocOpenInfoCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  PDDoc pdDoc = doc->pdDoc;
  const bool noChanges = QVDOC_HAS(&doc->params, noChanges) && doc->params.noChanges;
  if (noChanges || !(PDDocGetPermissions(pdDoc) & 8)) {
    QVDocReportError(doc, PDErrPermissionDenied, QV_ERR_CONTEXT_NONE);
    return;
  }
  QVOpenInfoRec r{};
  char magnification[QVOpenInfoMagSize] = "";
  // Points into this function's own stack, so the dialog must not keep the pointer after it
  // returns.
  r.magnification = magnification;
  r.magnificationSize = QVOpenInfoMagSize;
  r.magnificationChoices = QSPtrListNew(12);
  auto freeChoices = QSScopeExit([&] { QSPtrListDestroy(r.magnificationChoices); });
  // The list holds atoms, not strings: eight percentages first, then four names in the user's
  // language.
  for (const char *percent : {"50", "75", "100", "125", "150", "200", "400", "800"})
    QSPtrListInsert(r.magnificationChoices, QSPtrListCount(r.magnificationChoices),
                    (void *)(intptr_t)QSAtomFromString(percent));
  for (QSInt32 number : {kMagFitPage, kMagFitWidth, kMagFitVisible, kMagDefault})
    QSPtrListInsert(r.magnificationChoices, QSPtrListCount(r.magnificationChoices),
                    (void *)(intptr_t)QSAtomFromString(LoadString(number).c_str()));
  const PDPageMode oldMode = PDDocGetPageMode(pdDoc);
  r.pageMode = (QSInt16)oldMode;
  const PDLayoutMode oldLayout = PDDocGetPageLayout(pdDoc);
  if (QSInt32 name = LayoutName(oldLayout))
    std::snprintf(r.layoutName, sizeof r.layoutName, "%s", LoadString(name).c_str());
  r.pageCount = PDDocGetNumPages(pdDoc);
  r.initialPage = 1;
  r.openAction = PDDocGetOpenAction(pdDoc);
  // Set before the open action is read, which overwrites it only for a named fit or a stated zoom.
  std::snprintf(magnification, sizeof magnification, "%s", LoadString(kMagDefault).c_str());
  QVTryOptional([&] { ReadOpenAction(pdDoc, r); });
  r.fullScreen = PDDocGetFullScreen(pdDoc);
  auto pref = [&](const char *key) { return (QSInt16)PDDocGetViewerPrefBool(pdDoc, QSAtomFromString(key), 0); };
  r.hideToolbar = pref("HideToolbar");
  r.hideMenubar = pref("HideMenubar");
  r.hideWindowUI = pref("HideWindowUI");
  r.fitWindow = pref("FitWindow");
  r.centerWindow = pref("CenterWindow");

  if (QVDialogOpenInfo(doc, &r) != 0) return;
  // The dialog writes into this buffer, and the comparisons that follow need it to end.
  magnification[sizeof magnification - 1] = 0;
  // Asks only when the change would replace an action the dialog cannot show, and before the first
  // write, so a No leaves the document wholly unchanged.
  if (r.viewChanged && r.customAction) {
    QSAtom subtype = 0;
    QVTryOptional([&] { subtype = PDActionGetSubtype(r.openAction); });
    char message[512];
    QVFormatWithText(message, sizeof message, LoadString(kStrConfirmCustom).c_str(),
                     subtype ? QSAtomGetString(subtype) : "");
    QVDoc old = QVAlertSetAlertDoc(doc);
    const QSBool yes = QVAlertConfirm(message);
    (void)QVAlertSetAlertDoc(old);
    if (!yes) return;
  }
  PDDocSetFullScreen(pdDoc, r.fullScreen != 0);
  PDPageMode mode = (PDPageMode)r.pageMode;
  // A document that states no mode (0) and comes back with 1 keeps 0, so confirming the dialog
  // does not give it a mode it never had.
  if (r.pageMode == 1 && oldMode == 0) mode = (PDPageMode)0;
  PDDocSetPageMode(pdDoc, mode);
  PDDocSetPageLayout(pdDoc, LayoutFromName(r.layoutName, oldLayout));
  // With the view untouched the open action is not rewritten, so a custom one survives a change to
  // the other settings.
  if (r.viewChanged) WriteOpenAction(doc, r);
  PDDocSetViewerPrefBool(pdDoc, QSAtomFromString("HideToolbar"), r.hideToolbar != 0);
  PDDocSetViewerPrefBool(pdDoc, QSAtomFromString("HideMenubar"), r.hideMenubar != 0);
  PDDocSetViewerPrefBool(pdDoc, QSAtomFromString("HideWindowUI"), r.hideWindowUI != 0);
  PDDocSetViewerPrefBool(pdDoc, QSAtomFromString("FitWindow"), r.fitWindow != 0);
  PDDocSetViewerPrefBool(pdDoc, QSAtomFromString("CenterWindow"), r.centerWindow != 0);
}

/* ---- Fonts ---- */

namespace {

// The number is an offset from the first font type string, so it must follow the order of those
// strings; 6 is for any other type.
QSInt32 TypeIndex(QSAtom subtype) {
  if (subtype == QSAtomFromString("Type0")) return 4;
  if (subtype == QSAtomFromString("Type1")) return 0;
  if (subtype == QSAtomFromString("MMType1")) return 1;
  if (subtype == QSAtomFromString("Type3")) return 2;
  if (subtype == QSAtomFromString("TrueType")) return 3;
  return 6;
}

// Offsets into the same strings for the font actually used: both Type 1 kinds share 0, a CID font
// has 3 or 5 by its outlines, and -1 says there is no type to show.
QSInt32 ActualTypeIndex(QSAtom type) {
  if (type == QSAtomFromString("Type0")) return 4;
  if (type == QSAtomFromString("Type1") || type == QSAtomFromString("MMType1")) return 0;
  if (type == QSAtomFromString("Type3")) return 2;
  if (type == QSAtomFromString("TrueType") || type == QSAtomFromString("CIDFontType2")) return 3;
  if (type == QSAtomFromString("CIDFontType0")) return 5;
  return -1;
}

QSBool QSCALL FontLineProc(PDFont font, const char *, void *record) {
  return QVDocAddFontLine(static_cast<QVFontsInfoRec *>(record), font);
}

}  // namespace

// Adds one line of tab-separated columns for the font unless the same line is there. It answers 1
// in each case, so an enumeration goes on past fonts that are skipped.
QSBool QVDocAddFontLine(QVFontsInfoRec *r, PDFont font) {
  if (!r || !font) return 1;
  const QSAtom subtype = PDFontGetSubtype(font);
  // These are the descendants of a Type0 font and are shown through it, not as lines of their own.
  if (subtype == QSAtomFromString("CIDFontType0") || subtype == QSAtomFromString("CIDFontType2")) return 1;
  const QSInt32 typeIndex = TypeIndex(subtype);
  char name[kFontNameSize] = "";
  std::string encoding;
  if (typeIndex == 4) {
    // A composite font is named after its first descendant; without one the name stays empty and
    // the font is skipped below.
    if (PDFontGetNumDescendants(font) > 0)
      if (PDFont d = PDFontGetDescendant(font, 0)) (void)PDFontGetName(d, name, sizeof name);
    const char *enc = PDFontGetEncodingName(font);
    encoding = enc ? enc : "";
  } else {
    (void)PDFontGetName(font, name, sizeof name);
    const QSInt32 index = PDFontGetEncodingIndex(font);
    // Index -1 takes the first encoding string, 0 the second and 3 the fifth; anything else takes
    // the sixth.
    encoding = LoadString(kStrEncodingBase + (index >= -1 && index <= 3 ? index + 1 : 5));
  }
  name[sizeof name - 1] = 0;
  if (!*name) return 1;
  const bool subset = PDFontIsSubset(font) != 0;
  const std::string typeText = LoadString(kStrTypeBase + typeIndex);
  char actual[kFontNameSize] = "";
  std::string note, actualType;
  // 2 is the Type3 entry. A Type3 font is not asked for a substitute, so it keeps this and shows
  // its own name.
  QSInt32 actualIndex = 2;
  if (typeIndex != 2) {
    QSAtom type = 0;
    const QSInt32 bits = PDFontGetSubstInfo(font, actual, sizeof actual, &type);
    actual[sizeof actual - 1] = 0;
    actualIndex = ActualTypeIndex(type);
    if (bits & 0x2) {
      // For an embedded font the word for it takes the place of the substitute's name.
      std::snprintf(actual, sizeof actual, "%s", LoadString(kStrEmbedded).c_str());
      if (subset) note = LoadString(kStrSubset);
    }
  }
  if (actualIndex >= 0) {
    if (!*actual) std::snprintf(actual, sizeof actual, "%s", name);
    actualType = LoadString(kStrTypeBase + actualIndex);
  }
  // A subset name starts with six letters and a plus sign: ABCDEF+Courier is shown from index 7,
  // as Courier. The length test keeps the pointer within the name.
  const char *shown = subset && std::strlen(name) > 6 ? name + 7 : name;
  std::string line =
      std::string(shown) + "\t" + typeText + "\t" + encoding + "\t" + actual + " " + note + "\t" + actualType;
  // Lines fill the array from the front without gaps, so the first null is both the free place and
  // the end of those to compare.
  QSInt32 free = -1;
  for (QSInt32 i = 0; i < r->capacity; i++) {
    if (!r->lines[i]) {
      free = i;
      break;
    }
    if (line == r->lines[i]) return 1;
  }
  if (free < 0) {
    // Doubles when full, from 50 to 100 to 200, with one more entry zeroed as the end. The record
    // changes only after the new array is allocated and filled, so a failed allocation leaves the
    // old one whole.
    const QSInt32 grown = r->capacity > 0 ? r->capacity * 2 : kFirstCapacity;
    auto **lines = static_cast<char **>(QSMemAllocChecked((QSUns32)((grown + 1) * sizeof(char *))));
    std::memset(lines, 0, (size_t)(grown + 1) * sizeof(char *));
    if (r->capacity > 0) std::memcpy(lines, r->lines, (size_t)r->capacity * sizeof(char *));
    QSMemFree(r->lines);
    free = r->capacity;
    r->lines = lines;
    r->capacity = grown;
  }
  r->lines[free] = NewText(line, 0);
  return 1;
}

// Stops at the first null, which relies on the lines having no gaps, and then empties the record's
// array.
void QVFontsInfoFreeLines(QVFontsInfoRec *r) {
  if (!r || !r->lines) return;
  for (QSInt32 i = 0; i < r->capacity && r->lines[i]; i++) QSMemFree(r->lines[i]);
  QSMemFree(r->lines);
  r->lines = nullptr;
  r->capacity = 0;
}

// Called by the dialog through the record, so it takes the active document. A list already
// complete answers 1 at once.
QSInt16 QVDocListAllFonts(QVFontsInfoRec *r) {
  QVDoc doc = QVAppGetActiveDoc();
  if (!r || r->allFontsListed) return 1;
  if (!doc || !doc->pdDoc) return 0;
  void *monitorData = nullptr;
  PDProgressMonitor monitor = QVAppGetDocProgressMonitor(&monitorData);
  const QSErrorCode err =
      QSTry([&] { PDDocEnumPageRangeFonts(doc->pdDoc, -3, -2, FontLineProc, r, monitor, monitorData); });
  // A failed run leaves the lines found so far; a later one goes over all fonts again, and the
  // comparison of lines keeps them from appearing twice.
  r->allFontsListed = err == 0;
  if (!err) doc->allFontsListed = 1;
  return r->allFontsListed;
}

void QVDocFontsInfoCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  QVFontsInfoRec r{};
  // Reads the pointers when it runs, so it frees the array that growing put in place of the first.
  auto freeAll = QSScopeExit([&] {
    QVFontsInfoFreeLines(&r);
    QSMemFree(r.fileName);
  });
  char name[kFileNameSize] = "";
  (void)QVDocGetName(doc, name, sizeof name);
  r.fileName = NewText(name, kFileNameSize);
  // One entry past the capacity stays null: the dialog reads up to it.
  r.lines = static_cast<char **>(QSMemAllocChecked((kFirstCapacity + 1) * sizeof(char *)));
  std::memset(r.lines, 0, (kFirstCapacity + 1) * sizeof(char *));
  r.capacity = kFirstCapacity;
  // Lets the dialog ask for the fonts of the whole document; at first it gets only those already
  // loaded.
  r.listAllFonts = QVDocListAllFonts;
  r.allFontsListed = doc->allFontsListed;
  QVTryOptional([&] { PDDocEnumLoadedFonts(doc->pdDoc, FontLineProc, &r); });
  (void)QVDialogFontsInfo(doc, &r);
}

/* ---- Security ---- */

void QVDocSecurityInfoCmd(QVDoc doc) {
  if (!doc || !doc->pdDoc) return;
  const QSAtom handler = PDDocGetNewCryptHandler(doc->pdDoc);
  // Both values mean the document has no security; the handler is then shown as an empty name and
  // the permissions below stand as they are.
  const bool none = handler == PDNoCryptHandler || handler == (QSAtom)-1;
  PDPerms perms = 0x3c;
  if (!none) PDDocGetNewSecurityInfo(doc->pdDoc, &perms);
  const char *name = !none && handler ? QSAtomGetString(handler) : "";
  (void)QVDialogSecurityInfo(doc, (void *)(intptr_t)perms, (void *)name);
}

/* ---- Article information ---- */

namespace {

const char *const kArticleKeys[4] = {"Title", "Subject", "Author", "Keywords"};

// Gives the field's address, so reading, writing and freeing share one loop. The order must match
// kArticleKeys, or a text would go to another entry.
char **ArticleField(QVArticleInfoRec *r, int i) {
  char **fields[4] = {&r->title, &r->subject, &r->author, &r->keywords};
  return fields[i];
}

}  // namespace

void QVArticleInfoRead(QVArticleInfoRec *r, PDThread thread) {
  // The record is overwritten, not freed, so it must hold no texts of its own when passed in.
  if (!r) return;
  *r = QVArticleInfoRec{};
  for (int i = 0; i < 4; i++) {
    unsigned char raw[kArticleReadSize] = {};
    const QSInt32 n = PDThreadGetInfo(thread, kArticleKeys[i], reinterpret_cast<char *>(raw), sizeof raw);
    char host[kArticleReadSize] = "";
    QVDocTextToHost(raw, std::clamp<QSInt32>(n, 0, (QSInt32)sizeof raw - 1), host, sizeof host);
    *ArticleField(r, i) = NewText(host, 0);
  }
}

void QVArticleInfoWrite(PDThread thread, const QVArticleInfoRec *record) {
  if (!record) return;
  // Needed only because ArticleField takes a record that can be changed; the texts are just read.
  auto *r = const_cast<QVArticleInfoRec *>(record);
  for (int i = 0; i < 4; i++) {
    std::string text = *ArticleField(r, i) ? *ArticleField(r, i) : "";
    if ((QSInt32)text.size() > kArticleCut) text.resize(kArticleCut);
    std::string out(text.size() * 2 + 4, '\0');
    const QSInt32 len =
        QVDocTextFromHost(text.c_str(), reinterpret_cast<unsigned char *>(out.data()), (QSInt32)out.size());
    char current[kArticleCompareSize] = "";
    const QSInt32 had = PDThreadGetInfo(thread, kArticleKeys[i], current, sizeof current);
    // Compares the encoded bytes with the stored ones, so an entry that would come out the same is
    // not set again.
    if (had == len && std::memcmp(current, out.data(), (size_t)std::max(len, 0)) == 0) continue;
    PDThreadSetInfo(thread, kArticleKeys[i], out.data(), len);
  }
}

void QVArticleInfoFree(QVArticleInfoRec *r) {
  if (!r) return;
  for (int i = 0; i < 4; i++) QSMemFree(*ArticleField(r, i));
  *r = QVArticleInfoRec{};
}

void QVDocGetArticleInfo(QVDoc doc, PDThread thread) {
  if (!doc || LymObjGetType(thread) == LymTypeNull) return;
  QVArticleInfoRec r{};
  auto freeAll = QSScopeExit([&] { QVArticleInfoFree(&r); });
  QVArticleInfoRead(&r, thread);
  // Only the answer 0 writes the texts back; they are freed in either case.
  if (QVDialogArticleProperties(doc, &r) == 0) QVArticleInfoWrite(thread, &r);
}
