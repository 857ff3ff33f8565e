// The preference record: defaults, reading and setting by number, and
// handing the values to the lower layers.
#include "qv_prefs.h"

#include <cstddef>
#include <cstring>

#include "app_priv.h"
#include "lym_doc.h"
#include "pd_calib.h"
#include "pd_model.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_pref_dialogs.h"
#include "qv_shell.h"
#include "qv_string_ids.h"
#include "qv_sys.h"

namespace {

// The single live record. Static storage starts it zeroed, so its text pointers are null before
// SetDefaults first replaces them.
QVPrefsRec gPrefs;

// A number of kind None has no field in the record, so offset 0 is only a filler. Store and
// QVAppGetPreference turn such a kind away before using the address.
#define QV_PREF_OFFSET_None(name) 0
#define QV_PREF_OFFSET_Unused(name) offsetof(QVPrefsRec, name)
#define QV_PREF_OFFSET_Flag QV_PREF_OFFSET_Unused
#define QV_PREF_OFFSET_Short QV_PREF_OFFSET_Unused
#define QV_PREF_OFFSET_Long QV_PREF_OFFSET_Unused
#define QV_PREF_OFFSET_Fixed QV_PREF_OFFSET_Unused
#define QV_PREF_OFFSET_Color QV_PREF_OFFSET_Unused
#define QV_PREF_OFFSET_Text QV_PREF_OFFSET_Unused
// Expands each line of qv_prefs.def to one initialiser, pasting the kind on to pick both the
// enumerator and the offset macro.
#define QV_PREF(number, name, key, kind, def) \
  {number, #name, key, QVPref##kind, 0, (QSUns32)QV_PREF_OFFSET_##kind(name)},
// Differs from QV_PREF only in the 1 that marks the entry as inverted. The functions here store
// and return the value as it is, so a reader of the table has to act on the mark.
#define QV_PREF_INVERTED(number, name, key, kind, def) \
  {number, #name, key, QVPref##kind, 1, (QSUns32)QV_PREF_OFFSET_##kind(name)},
const QVPrefInfo kInfo[] = {
#include "qv_prefs.def"
};
#undef QV_PREF
#undef QV_PREF_INVERTED
// This proves the number of entries, not their order. Info and kNumberDefaults index by number, so
// qv_prefs.def must list the numbers in ascending order from 0.
static_assert(sizeof kInfo / sizeof kInfo[0] == qvpCount, "one entry per number");

// The second pass treats inverted entries like the rest, so their defaults are written in the
// stored sense. Including the same file keeps both arrays in step.
#define QV_PREF_INVERTED QV_PREF
#define QV_PREF(number, name, key, kind, def) (QSInt32)(def),
const QSInt32 kNumberDefaults[] = {
#include "qv_prefs.def"
};
#undef QV_PREF
#undef QV_PREF_INVERTED

constexpr QSAtom kNoteFontKind = 632;
constexpr QSInt32 kTransitionString = QV_STR_REPLACE_TRANSITION;

// The range check guards the array, so unknown numbers give null and callers must test for it.
const QVPrefInfo *Info(QVPrefsType number) { return number >= 0 && number < qvpCount ? &kInfo[number] : nullptr; }

char *Field(const QVPrefInfo *info) { return reinterpret_cast<char *>(&gPrefs) + info->offset; }
// Valid only for entries of kind QVPrefText, whose field holds a char pointer.
char **TextField(const QVPrefInfo *info) { return reinterpret_cast<char **>(Field(info)); }

// The fourth component is set to 0 because Store compares the whole value array, unused part
// included.
QVColor RGB(QSFixed r, QSFixed g, QSFixed b) { return QVColor{QVColorRGB, {r, g, b, 0}}; }

// Takes ownership of text, which must come from the QSMem allocator or be null, as the next call
// frees it.
void SetText(char **field, char *text) {
  QSMemFree(*field);
  *field = text;
}

// The lower layers' settings that follow preferences.
void ApplyGreeking() {
  // Switching the feature off is passed down as threshold 0. The clamp comes before the narrowing
  // to 16 bits: 40000 becomes 32767 instead of wrapping to a negative number, and -5 becomes 0.
  QSInt32 threshold = gPrefs.qvpGreekText ? gPrefs.qvpGreekThreshold : 0;
  PDSetTextDisplayThreshold((QSInt16)(threshold < 0 ? 0 : threshold > 0x7FFF ? 0x7FFF : threshold));
}
void ApplyAntialiasing() {
  QSInt32 threshold = gPrefs.qvpAntialiasText ? gPrefs.qvpAntialiasThreshold : 0;
  PDSetSecondDisplayThreshold((QSInt16)(threshold < 0 ? 0 : threshold > 0x7FFF ? 0x7FFF : threshold));
}
void ApplySerif() {
  // Only 1 and 2 are passed on; any other stored value, such as 3 or -1, counts as 0 while the
  // record keeps it unchanged.
  const QSInt32 v = gPrefs.qvpVozerovuda;
  PDSetSerifSetting((QSInt16)(v == 1 || v == 2 ? v : 0));
}
void ApplyCalibration() {
  if (gPrefs.qvpUseDIC)
    PDCalibRecompute();
  else
    PDCalibRecomputeOff();
  PDSetUseColorCalibration(gPrefs.qvpUseDIC ? 1 : 0);
}

// Set from outside through QVAppSetThumbScaleProc. While it is null a new scale is only kept in
// the record.
void (*gThumbScaleProc)(QSFixed);

void ApplyThumbScale() {
  if (gThumbScaleProc) gThumbScaleProc(gPrefs.qvpThumbViewScale);
}

// Runs after the value is stored, because the helpers read gPrefs and not an argument. A switch
// and its threshold share a helper, as the lower layer gets one number worked out from both.
void Apply(QVPrefsType number) {
  switch (number) {
    case qvpThumbViewScale: ApplyThumbScale(); break;
    case qvpShowLargeDIBS: PDSetDisplayLargeImages(gPrefs.qvpShowLargeDIBS ? 1 : 0); break;
    case qvpGreekText:
    case qvpGreekThreshold: ApplyGreeking(); break;
    case qvpAntialiasText:
    case qvpAntialiasThreshold: ApplyAntialiasing(); break;
    case qvpUseDIC: ApplyCalibration(); break;
    case qvpMaxLymDocCache: LymSetCacheSize(gPrefs.qvpMaxLymDocCache); break;
    case qvpVozerovuda: ApplySerif(); break;
    default: break;
  }
}

// Stores the value's low bits in a field of type T; true when they changed.
template <class T>
bool StoreScalar(char *field, QVPrefValue value) {
  // Compares after narrowing, so only bits that fit the field count: 0x10001 written to a 16-bit
  // field holding 1 is no change.
  T v = (T)value;
  bool changed = std::memcmp(field, &v, sizeof v) != 0;
  std::memcpy(field, &v, sizeof v);
  return changed;
}

// Stores the value; true when the stored value changed.
bool Store(const QVPrefInfo *info, QVPrefValue value) {
  char *field = Field(info);
  switch (info->kind) {
    case QVPrefFlag:
    case QVPrefShort: return StoreScalar<QSUns16>(field, value);
    case QVPrefLong:
    case QVPrefFixed: return StoreScalar<QSInt32>(field, value);
    case QVPrefColor: {
      // For a colour the value is a pointer to a QVColor, which is copied, so the caller's record
      // need not outlive the call. Null is ignored.
      const QVColor *color = reinterpret_cast<const QVColor *>(value);
      if (!color) return false;
      QVColor *stored = reinterpret_cast<QVColor *>(field);
      // Compares the members one by one rather than the whole record, so padding bytes cannot pass
      // for a change.
      bool changed =
          stored->space != color->space || std::memcmp(stored->value, color->value, sizeof stored->value) != 0;
      *stored = *color;
      return changed;
    }
    case QVPrefText: {
      const char *text = reinterpret_cast<const char *>(value);
      char **stored = TextField(info);
      // The note font keeps its face when given none.
      if (info->number == qvpNoteFontName && !text) return false;
      // The first test is true when just one side is null, which also keeps QSStrCompare from
      // getting a null stored text. With both null the second test stops at text and the result is
      // false.
      bool changed = (*stored == nullptr) != (text == nullptr) || (text && QSStrCompare(*stored, text) != 0);
      if (info->number == qvpNoteFontName && !changed) return false;
      // The copy is made before SetText frees the old text, so a caller may pass the pointer it
      // got from QVAppGetPreference, and a failed allocation leaves the old text in place.
      SetText(stored, text ? QSStrDupChecked(text) : nullptr);
      return changed;
    }
    default: return false;
  }
}

// Leaves each text field null, so a second call, or a later SetDefaults, does not free the same
// text twice.
void FreeTexts() {
  for (const QVPrefInfo &info : kInfo)
    if (info.kind == QVPrefText) SetText(TextField(&info), nullptr);
}

// Writes the record directly without calling Apply, so the lower layers learn of the defaults only
// through QVAppApplyPreferences.
void SetDefaults() {
  for (const QVPrefInfo &info : kInfo) {
    switch (info.kind) {
      case QVPrefFlag:
      case QVPrefShort:
      case QVPrefLong:
      case QVPrefFixed: Store(&info, kNumberDefaults[info.number]); break;
      // A text has no default in the number table. It becomes null here, and the lines after the
      // loop fill in the texts that start with a value.
      case QVPrefText: SetText(TextField(&info), nullptr); break;
      default: break;
    }
  }
  // These assignments follow the loop so that the table's defaults cannot overwrite them.
  gPrefs.qvpReserved0 = 2;
  gPrefs.qvpUnused55 = 0;
  gPrefs.qvpNoteColor = RGB(0x10000, 0x10000, 0x9999);
  gPrefs.qvpFullScreenColor = RGB(0, 0, 0);
  gPrefs.qvpHighlightColor = RGB(0x10000, 0x10000, 0);
  SetText(&gPrefs.qvpNoteLabel, QSStrDupChecked(""));
  SetText(&gPrefs.qvpDefaultFitType, QSStrDupChecked("XYZ"));
  // The note font is the platform's font for notes, none without one.
  if (QV_PLAT_ENTRY(QVSysGetPlatProcs(), QVSysProcs, GetUIFont)) {
    char face[64];
    // The 10 stands if QVSysGetUIFont leaves the size alone. Without a GetUIFont entry this block
    // is skipped, and the font name stays null with the point size from the table.
    QSInt32 size = 10;
    QVSysGetUIFont(kNoteFontKind, 0, face, sizeof face, &size, nullptr);
    SetText(&gPrefs.qvpNoteFontName, QSStrDupChecked(face));
    gPrefs.qvpNotePointSize = size;
  }
  // The loaded copy is handed to the record, which frees it later through SetText, so it must not
  // be freed here.
  char *transition = QVSysLoadStringCopy(kTransitionString);
  if (!transition) QSRaiseNoReturn(QSErrNoMemory);
  SetText(&gPrefs.qvpFullScreenTransitionType, transition);
}

// The page layouts the general preferences name, with their strings.
constexpr struct {
  // Used in both directions by QVAppDoGeneralPrefs: from layout to text when the dialog opens, and
  // from text back to layout when it closes.
  QSInt16 layout;
  QSInt32 string;
} kLayoutNames[] = {{1, 192}, {2, 193}, {4, 194}};
constexpr QSInt32 kUnnamedLayout = 99;

// Copies a text preference into a record's buffer, cut to fit.
void CopyText(char *buffer, size_t size, QVPrefsType number) {
  // The number must be of kind Text, because the value is taken as a string pointer.
  QSStrLCopy(buffer, reinterpret_cast<const char *>(QVAppGetPreference(number)), (QSInt32)size);
}

template <class T>
QVPrefValue ReadScalar(const char *field) {
  // Copies the bytes into a T, then widens by T's own sign: the bits 0xFFFF come back as 65535
  // from a flag but as -1 from a short.
  T v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

}  // namespace

const QVPrefInfo *QVAppGetPrefInfo(QVPrefsType number) { return Info(number); }

// Scalars come back by value, but a colour or text comes back as a pointer into the live record.
// Do not free it, and copy a text that must survive the next change of that preference, which
// frees the old string.
QVPrefValue QSCALL QVAppGetPreference(QVPrefsType number) {
  const QVPrefInfo *info = Info(number);
  if (!info) return 0;
  const char *field = Field(info);
  switch (info->kind) {
    case QVPrefFlag: return ReadScalar<QSUns16>(field);
    case QVPrefShort: return ReadScalar<QSInt16>(field);
    case QVPrefLong:
    case QVPrefFixed: return ReadScalar<QSInt32>(field);
    case QVPrefColor: return reinterpret_cast<QVPrefValue>(field);
    case QVPrefText: return reinterpret_cast<QVPrefValue>(*TextField(info));
    default: return 0;
  }
}

// The two reserved numbers can be read but not set here. The lower layers are called only when the
// stored value really changed, so writing the same value again costs no recalculation.
void QSCALL QVAppSetPreference(QVPrefsType number, QVPrefValue value) {
  const QVPrefInfo *info = Info(number);
  if (!info || number == qvpReserved50 || number == qvpReserved51) return;
  if (Store(info, value)) Apply(number);
}

void QVAppFreePreferenceTexts(void) { FreeTexts(); }

// The defaults go in first, so whatever the platform's reader leaves untouched keeps a usable
// value. The reader fills the live record directly, which is why QVAppApplyPreferences is needed
// afterwards.
void QVAppLoadPreferences(void) {
  SetDefaults();
  if (auto read = QV_PLAT_ENTRY(QVAppGetPlatProcs(), QVShellProcs, ReadPrefs)) read(&gPrefs);
}

void QVAppSavePreferences(void) {
  if (auto write = QV_PLAT_ENTRY(QVAppGetPlatProcs(), QVShellProcs, WritePrefs)) write(&gPrefs);
}

// Pushes the values down whether or not they changed, unlike QVAppSetPreference. A setting added
// to Apply belongs here too, or a loaded value will not reach its layer.
void QVAppApplyPreferences(void) {
  PDSetDisplayLargeImages(gPrefs.qvpShowLargeDIBS ? 1 : 0);
  ApplyGreeking();
  ApplyAntialiasing();
  ApplySerif();
  LymSetCacheSize(gPrefs.qvpMaxLymDocCache);
  ApplyCalibration();
  ApplyThumbScale();
}

// Does not call the new procedure, so the current scale reaches it at the next change or
// QVAppApplyPreferences.
void QVAppSetThumbScaleProc(void (*proc)(QSFixed scale)) { gThumbScaleProc = proc; }

void QVAppDoGeneralPrefs(void) {
  QVGeneralPrefsRequest r{};
  r.defaultZoomScale = (QSFixed)QVAppGetPreference(qvpDefaultZoomScale);
  r.defaultZoomType = (QSInt32)QVAppGetPreference(qvpDefaultZoomType);
  r.maxThreadZoom = (QSFixed)QVAppGetPreference(qvpDefaultMaxThreadZoom);
  r.showLargeImages = (QSInt16)QVAppGetPreference(qvpShowLargeDIBS);
  r.usePageCache = (QSInt16)QVAppGetPreference(qvpUsePageCache);
  r.greekText = (QSInt32)QVAppGetPreference(qvpGreekText);
  r.greekThreshold = (QSInt32)QVAppGetPreference(qvpGreekThreshold);
  r.antialiasText = (QSInt16)QVAppGetPreference(qvpAntialiasText);
  r.antialiasThreshold = (QSInt32)QVAppGetPreference(qvpAntialiasThreshold);
  r.fontChoice = (QSInt32)QVAppGetPreference(qvpVozerovuda);
  r.pageUnits = (QSInt16)QVAppGetPreference(qvpPageUnits);
  r.showAboutDialog = (QSInt16)QVAppGetPreference(qvpDisplayAboutDialog);
  r.pref1 = (QSInt16)QVAppGetPreference(qvpShowOpenDialog);
  r.skipDeleteWarnings = (QSInt16)QVAppGetPreference(qvpSkipDeleteWarnings);
  r.openInPlace = (QSInt16)QVAppGetPreference(qvpOpenInPlace);
  r.useDIC = (QSInt16)QVAppGetPreference(qvpUseDIC);
  r.downloadEntireFile = (QSInt16)QVAppGetPreference(qvpDownloadEntireFile);
  // A layout outside the table shows string 99. With layout 2 the loop picks string 193.
  QSInt32 layoutString = kUnnamedLayout;
  for (const auto &name : kLayoutNames)
    if (name.layout == gPrefs.qvpPageViewLayoutMode) layoutString = name.string;
  QVSysLoadString(layoutString, r.pageLayout, sizeof r.pageLayout);

  // A nonzero result leaves before anything is written, so all edits in the request are dropped
  // together.
  if (QVDialogGeneralPrefs(&r) != 0) return;

  QVAppSetPreference(qvpDefaultZoomScale, r.defaultZoomScale);
  QVAppSetPreference(qvpDefaultZoomType, r.defaultZoomType);
  QVAppSetPreference(qvpDefaultMaxThreadZoom, r.maxThreadZoom);
  QVAppSetPreference(qvpShowLargeDIBS, r.showLargeImages);
  QVAppSetPreference(qvpUsePageCache, r.usePageCache);
  QVAppSetPreference(qvpGreekText, r.greekText);
  QVAppSetPreference(qvpGreekThreshold, r.greekThreshold);
  QVAppSetPreference(qvpAntialiasText, r.antialiasText);
  QVAppSetPreference(qvpAntialiasThreshold, r.antialiasThreshold);
  QVAppSetPreference(qvpVozerovuda, r.fontChoice);
  QVAppSetPreference(qvpPageUnits, r.pageUnits);
  QVAppSetPreference(qvpDisplayAboutDialog, r.showAboutDialog);
  QVAppSetPreference(qvpShowOpenDialog, r.pref1);
  QVAppSetPreference(qvpSkipDeleteWarnings, r.skipDeleteWarnings);
  QVAppSetPreference(qvpOpenInPlace, r.openInPlace);
  QVAppSetPreference(qvpDownloadEntireFile, r.downloadEntireFile);
  // The dialog may have filled the buffer to its end, and the comparison below needs a terminated
  // string.
  r.pageLayout[sizeof r.pageLayout - 1] = 0;
  // The layout comes back as display text, so it is matched against the same strings that were
  // offered: the text of string 194 sets layout 4. Text that matches none leaves the layout as it
  // was.
  for (const auto &name : kLayoutNames) {
    char text[256] = {0};
    QVSysLoadString(name.string, text, sizeof text);
    if (std::strcmp(text, r.pageLayout) == 0) QVAppSetPreference(qvpPageViewLayoutMode, name.layout);
  }
  QVAppSetPreference(qvpUseDIC, r.useDIC);
}

void QVAppDoNotePrefs(void) {
  QVNotePrefsRequest r{};
  CopyText(r.label, sizeof r.label, qvpNoteLabel);
  // Copied by value, so edits in the dialog do not touch the live colour.
  r.color = gPrefs.qvpNoteColor;
  CopyText(r.fontName, sizeof r.fontName, qvpNoteFontName);
  r.pointSize = (QSInt32)QVAppGetPreference(qvpNotePointSize);

  if (QVDialogNotePrefs(&r) != 0) return;

  r.label[sizeof r.label - 1] = 0;
  r.fontName[sizeof r.fontName - 1] = 0;
  // Pointers into the local request are fine here, because Store duplicates the texts and copies
  // the colour before this function returns.
  QVAppSetPreference(qvpNoteLabel, reinterpret_cast<QVPrefValue>(r.label));
  QVAppSetPreference(qvpNoteColor, reinterpret_cast<QVPrefValue>(&r.color));
  QVAppSetPreference(qvpNoteFontName, reinterpret_cast<QVPrefValue>(r.fontName));
  QVAppSetPreference(qvpNotePointSize, r.pointSize);
}

void QVAppDoFullScreenPrefs(void) {
  QVFullScreenPrefsRequest r{};
  r.useTimer = (QSInt16)QVAppGetPreference(qvpUseSlideTimer);
  r.timerSeconds = (QSInt32)QVAppGetPreference(qvpDefaultSlideTimer);
  r.advanceOnClick = (QSInt16)QVAppGetPreference(qvpFullScreenClick);
  r.escapeEnds = (QSInt16)QVAppGetPreference(qvpFullScreenEscape);
  r.wrap = (QSInt16)QVAppGetPreference(qvpWrapSlideShowPages);
  r.background = gPrefs.qvpFullScreenColor;
  r.cursor = (QSInt16)QVAppGetPreference(qvpFullScreenCursor);
  CopyText(r.transition, sizeof r.transition, qvpFullScreenTransitionType);

  if (QVDialogFullScreenPrefs(&r) != 0) return;

  // Ends the text before it is stored, since Store measures it as a C string.
  r.transition[sizeof r.transition - 1] = 0;
  QVAppSetPreference(qvpDefaultSlideTimer, r.timerSeconds);
  QVAppSetPreference(qvpFullScreenColor, reinterpret_cast<QVPrefValue>(&r.background));
  QVAppSetPreference(qvpWrapSlideShowPages, r.wrap);
  QVAppSetPreference(qvpUseSlideTimer, r.useTimer);
  QVAppSetPreference(qvpFullScreenClick, r.advanceOnClick);
  QVAppSetPreference(qvpFullScreenEscape, r.escapeEnds);
  QVAppSetPreference(qvpFullScreenCursor, r.cursor);
  QVAppSetPreference(qvpFullScreenTransitionType, reinterpret_cast<QVPrefValue>(r.transition));
}
