// Forwarders to the platform's system table, the standard icon cache and
// the viewer colour table.
#include "qv_sys.h"

#include <map>

#include "app_priv.h"
#include "qs_fixed.h"
#include "qs_mem.h"
#include "qs_text.h"
#include "qv_shell.h"

namespace {

const QVSysProcs *Sys() { return QVSysGetPlatProcs(); }
#define SYS_ENTRY(field) QV_PLAT_ENTRY(Sys(), QVSysProcs, field)

// Null until the first icon is kept. The map holds plain handles, and dropping it does not free
// the bitmaps.
std::map<QSInt32, QVBitmap> *gIcons;

// Components are 16.16 fractions where 0x10000 is full intensity: 49344 / 65536 is about 0.7529,
// and 0x8000 is one half.
constexpr QSFixed kGrey7529 = 49344;
const QVColor kInitialColors[7] = {
    {QVColorRGB, {0, 0, 0, 0}},
    {QVColorRGB, {kGrey7529, kGrey7529, kGrey7529, 0}},
    {QVColorRGB, {0x8000, 0x8000, 0x8000, 0}},
    {QVColorRGB, {0, 0, 0, 0}},
    {QVColorRGB, {kGrey7529, kGrey7529, kGrey7529, 0}},
    {QVColorRGB, {0, 0, 0, 0}},
    {QVColorRGB, {0x10000, 0x10000, 0x10000, 0}},
};
// The working copies, changed by QVSysSetColor and through the pointers QVSysGetColor hands out.
// The constants above stay untouched so that a reset can restore them.
QVColor gColors[7] = {kInitialColors[0], kInitialColors[1], kInitialColors[2], kInitialColors[3],
                      kInitialColors[4], kInitialColors[5], kInitialColors[6]};

// Points per unit, 16.16.
QSFixed UnitFactor(QSInt32 unit) {
  switch (unit) {
    case 0: return 0x10000;
    // 0x480000 is 72.0 in 16.16, so one of this unit is 72 points. A unit not listed has the
    // factor 0, so any value converted from it comes out as 0.
    case 1: return 0x480000;
    case 2: return 0x2D5AC;
    case 3: return 0x36000CA;
    case 4: return 0x37B01441;
    case 5: return 0x14400768;
    default: return 0;
  }
}

}  // namespace

void QVSysResetState(void) {
  delete gIcons;
  gIcons = nullptr;
  for (int i = 0; i < 7; i++) gColors[i] = kInitialColors[i];
}

QSUns16 QVSysGetModifiers(void) {
  auto get = SYS_ENTRY(GetModifiers);
  return get ? get() : 0;
}
QSBool QVSysIsShiftKeyDown(void) { return (QVSysGetModifiers() & QVModShift) != 0; }
QSBool QVSysIsAltKeyDown(void) { return (QVSysGetModifiers() & QVModAlt) != 0; }
QSBool QVSysIsCtrlKeyDown(void) { return (QVSysGetModifiers() & QVModCtrl) != 0; }

QSBool QVSysMouseIsStillDown(void) {
  auto down = SYS_ENTRY(MouseStillDown);
  return down ? (QSBool)(down() != 0) : 0;
}

void QVSysBeep(QSInt32 value) {
  if (auto beep = SYS_ENTRY(Beep)) beep(value);
}

QVCursor QVSysGetStandardCursor(QSInt32 cursor) {
  auto get = SYS_ENTRY(GetStandardCursor);
  return get ? get(cursor) : nullptr;
}

void QVSysSetCursor(QVCursor cursor) {
  if (auto set = SYS_ENTRY(SetCursor)) set(cursor);
  // A new cursor also drops the status text, even when the platform has no SetCursor entry.
  // QVSysSetCursorByKind leaves that choice to its caller.
  QVAppSetStatusText(nullptr);
}

QVCursor QVSysGetCursor(void) {
  auto get = SYS_ENTRY(GetCursor);
  return get ? get() : nullptr;
}

void QVSysSetCursorByKind(QSInt32 cursor, QSBool resetStatus) {
  if (auto set = SYS_ENTRY(SetCursor)) set(QVSysGetStandardCursor(cursor));
  if (resetStatus) QVAppSetStatusText(nullptr);
}

QVBitmap QVSysCallGetStandardIcon(QSInt32 icon) {
  // An icon already kept is answered without asking the platform again, until QVSysResetState
  // drops the map.
  if (gIcons) {
    auto at = gIcons->find(icon);
    if (at != gIcons->end()) return at->second;
  }
  auto get = SYS_ENTRY(GetStandardIcon);
  if (!get) return nullptr;
  QVBitmap bitmap = get(icon);
  // Only icons the platform has are kept: it answers other numbers with an
  // alert of its own each time, and strangers' numbers must not grow the map.
  if (bitmap) {
    if (!gIcons) gIcons = new std::map<QSInt32, QVBitmap>;
    (*gIcons)[icon] = bitmap;
  }
  return bitmap;
}

void QVSysCallOpenModelessAlert(QSInt16 type) {
  if (auto open = SYS_ENTRY(OpenModelessAlert)) open(type);
}
void QVSysCallCloseModelessAlert(void) {
  if (auto close = SYS_ENTRY(CloseModelessAlert)) close();
}

char *QVSysGetErrorString(QSErrorCode code, char *buffer, QSInt32 size) {
  auto get = SYS_ENTRY(GetErrorString);
  return get ? get(code, buffer, size) : nullptr;
}

void QVSysGetErrorTextByNumber(QSInt32 number, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  if (auto get = SYS_ENTRY(GetErrorTextByNumber)) {
    get(number, buffer, size);
    buffer[size - 1] = 0;
  }
}

void QVSysLoadString(QSInt32 number, char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  // The number -1 stands for no string and gives an empty text. For other numbers a missing entry
  // leaves the buffer as it was, which is why the callers below put a terminator in their scratch
  // first.
  if (number == -1) {
    buffer[0] = 0;
    return;
  }
  if (auto get = SYS_ENTRY(GetUIString)) {
    get(number, buffer, size);
    buffer[size - 1] = 0;
  }
}

char *QVSysLoadStringCopy(QSInt32 number) {
  char scratch[500];
  scratch[0] = 0;
  QVSysLoadString(number, scratch, sizeof scratch);
  // Texts longer than 499 characters are cut by the scratch buffer. The caller owns the copy and
  // frees it with QSMemFree, as QVAppSetStatusTextById does.
  return QSStrDup(scratch);
}

QSBool QVSysStringEquals(const char *text, QSInt32 number) {
  if (!text) return 0;
  char scratch[500];
  // A string that cannot be loaded compares as empty, so only an empty text equals it. A null text
  // equals nothing.
  scratch[0] = 0;
  QVSysLoadString(number, scratch, sizeof scratch);
  return QSStrCompare(text, scratch) == 0;
}

void QVSysGetAppTitle(char *buffer, QSInt32 size) {
  if (!buffer || size <= 0) return;
  if (auto get = SYS_ENTRY(GetAppTitle)) {
    get(buffer, size);
    buffer[size - 1] = 0;
  }
}

void QVSysGetDefaultPageSize(QSFixed *width, QSFixed *height) {
  if (auto get = SYS_ENTRY(GetDefaultPageSize)) get(width, height);
}

char *QVSysFormatDate(const QSTimeRec *time) {
  auto format = SYS_ENTRY(FormatDate);
  return format ? format(time) : nullptr;
}

QSInt32 QVSysGetSystemMetric(QSInt32 kind) {
  auto get = SYS_ENTRY(GetSystemMetric);
  return get ? get(kind) : 0;
}

void QVSysGetUIFont(QSAtom kind, QSInt32 charSet, char *face, QSInt32 faceSize, QSInt32 *size, QSInt16 *style) {
  char faceScratch[64];
  QSInt32 sizeScratch;
  QSInt16 styleScratch;
  // Any output may be declined by passing null; scratch variables stand in, so the platform gets
  // valid addresses for all of them.
  if (!face || faceSize <= 0) {
    face = faceScratch;
    faceSize = sizeof faceScratch;
  }
  if (!size) size = &sizeScratch;
  if (!style) style = &styleScratch;
  // The defaults are written before the platform is asked, so whatever it leaves alone, or
  // everything if it has no entry, stays Helvetica, size 10, style 0.
  QSStrLCopy(face, "Helvetica", faceSize);
  *size = 10;
  *style = 0;
  if (auto get = SYS_ENTRY(GetUIFont)) {
    get(kind, charSet, face, faceSize, size, style);
    face[faceSize - 1] = 0;
  }
}

QSInt32 QVSysGetFontCharSet(const char *face) {
  auto get = SYS_ENTRY(GetFontCharSet);
  return get ? get(face) : 0;
}

void QVSysFormatFixed(QSFixed value, char *buffer, QSInt32 size, QSInt32 decimals) {
  if (!buffer || size <= 0) return;
  QSFixedToDecimal(value, buffer, size, decimals);
  // Only the first point is replaced, and by a single byte: "12.50" with a comma as separator
  // becomes "12,50". A text without a point is left as it is.
  char *point = QSStrChr(buffer, '.');
  auto separator = SYS_ENTRY(GetDecimalSeparator);
  if (!point || !separator) return;
  // A platform without a separator keeps the point.
  if (const char c = (char)separator()) *point = c;
}

QSFixed QVSysConvertUnits(QSFixed value, QSInt32 fromUnit, QSInt32 toUnit) {
  // The conversion goes through points, and QVUnitNone on either side means the value is already
  // in points there. For example, 2.0 of unit 1 is 144 points, which is about 50.8 of unit 2.
  if (fromUnit != QVUnitNone) value = QSFixedMultiply(value, UnitFactor(fromUnit));
  if (toUnit != QVUnitNone) value = QSFixedDivide(value, UnitFactor(toUnit));
  return value;
}

QSUns32 QVSysGetDoubleClickTicks(void) {
  auto get = SYS_ENTRY(GetDoubleClickTicks);
  return get ? get() : 30;
}

QSBool QVSysUseLargeImages(void) {
  // Without a table the answer is no. The platform's own entry decides next, and only without it
  // does metric 0 count: 14 gives 0 and 15 gives 1.
  if (!Sys()) return 0;
  if (auto large = SYS_ENTRY(UseLargeImages)) return large() != 0;
  return QVSysGetSystemMetric(0) > 14;
}

// The pointer leads into the live table, so writing through it changes the colour for everyone,
// and later sets and resets show through it. Indexes outside 0 to 6 give null.
QVColor *QVSysGetColor(QSInt32 index) { return index >= 0 && index < 7 ? &gColors[index] : nullptr; }

void QVSysSetColor(QSInt32 index, const QVColor *color) {
  // The colour is copied, so the caller keeps its own. A null colour or an index out of range is
  // ignored.
  if (color && index >= 0 && index < 7) gColors[index] = *color;
}
