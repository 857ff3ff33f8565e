// Small user-interface utilities of the shell: colours between QVColor and
// Windows colour values, colour and zoom texts, units, message boxes, the
// polls of long operations, the application's palette, a bitmap colour
// swap and rectangle conversion.
//
// The first block is portable (tables and rules, tested natively); the
// second needs Windows. Texts are user-interface strings of the core
// (QVSysLoadString); message strings come from the language module.
#ifndef SHELL_PLAT_UTILS_H
#define SHELL_PLAT_UTILS_H

#include <cstdint>
#include <string>

#include "qv_string_ids.h"
#include "qv_types.h"

// A Windows colour value: red in the low byte, then green and blue.
typedef QSUns32 PlatColorRef;

// User-interface strings of the colour names (black .. yellow, then
// custom) and the zoom kinds.
enum {
  PlatStrBlack = QV_STR_BLACK,
  PlatStrWhite = QV_STR_WHITE,
  PlatStrRed = QV_STR_RED,
  PlatStrGreen = QV_STR_GREEN,
  PlatStrBlue = QV_STR_BLUE,
  PlatStrCyan = QV_STR_CYAN,
  PlatStrMagenta = QV_STR_MAGENTA,
  PlatStrYellow = QV_STR_YELLOW,
  PlatStrCustomColor = QV_STR_OTHER_COLOR,
  PlatStrFitPage = QV_STR_FIT_PAGE,
  PlatStrFitHeight = QV_STR_FIT_HEIGHT,
  PlatStrFitWidth = QV_STR_FIT_WIDTH,
  PlatStrFitVisible = QV_STR_FIT_VISIBLE
};
enum { PlatUnitPoints = 0, PlatUnitInches = 1, PlatUnitMillimetres = 2 };

/* ---- Portable ---- */

// Kind RGB; each byte v becomes v * 65536 / 255 (255 is exactly 1.0).
void PlatColorFromCOLORREF(PlatColorRef value, QVColor *color);
// Gray, RGB or CMYK (through RGB, each channel clamped to 0 .. 1.0) to a
// Windows colour; other kinds give black. Components below 0 count as 0.
PlatColorRef PlatColorToCOLORREF(const QVColor *color);
// The drawing ports' rule: the first three components as red, green and
// blue whatever the kind, each round(c * 255) clamped to 0 .. 255.
PlatColorRef PlatPortColorRef(const QVColor *color);
uint8_t PlatPortColorByte(QSFixed component);

// The name of a colour whose first three components are each exactly 0 or
// 1.0, else the custom-colour string; at most size - 1 characters.
void PlatColorToName(const QVColor *color, char *text, QSInt32 size);
// Sets the colour (kind RGB) when the text names one of the eight colours
// (ignoring case); answers whether it did. The colour is left otherwise.
QSBool PlatColorFromName(const char *text, QVColor *color);
// The string numbers in the colour combo box's order.
extern const QSInt32 kPlatColorComboStrings[9];

// Zoom kinds: 0 explicit scale, 1 fit page, 2 fit width, 3 fit height,
// 4 fit visible width. Other kinds leave the text unchanged.
void PlatZoomToText(QSInt32 kind, QSFixed scale, char *text, QSInt32 size);
// Fit page, fit width and fit visible width by their strings (the scale
// is then untouched); anything else is kind 0 with the leading integer
// / 100 as scale.
void PlatZoomFromText(const char *text, QSInt32 *kind, QSFixed *scale);
extern const char *const kPlatZoomComboTexts[8];

// A user-interface string into text (at most size - 1 characters).
void PlatLoadUIString(char *text, QSInt32 size, QSInt32 number);
// The text equals the string, ignoring case.
QSBool PlatEqualsUIString(const char *text, QSInt32 number);
// Replaces every occurrence of pattern from the left; answers whether any
// was replaced. An empty pattern replaces nothing.
QSBool PlatReplaceAll(std::string *text, const char *pattern, const char *replacement);

// The unit's long or short name; 0 (text unchanged) for other units.
QSBool PlatUnitName(QSInt32 unit, QSBool longForm, char *text, QSInt32 size);
// Converts and rounds to the decimals (0: whole number; negative: not
// rounded). Equal or unknown units keep the value.
double PlatConvertUnits(QSInt32 fromUnit, QSInt32 toUnit, double value, QSInt32 decimals);

// Message boxes on the core's alerts: the alert's icon kind for a message
// box type (question 3, exclamation 2, hand 1, else 0), and the message
// box's answer for the alert's button number (0 when nothing was shown).
QSInt16 PlatAlertIconForType(QSUns32 type);
int PlatAnswerForAlert(QSUns32 type, QSInt16 button);

// How the Windows alert box shows an alert's buttons: a message box when
// they are exactly the standard titles (OK; Yes, No; OK, Cancel; Yes, No,
// Cancel), the alert dialog for any other titles, nothing without a first
// button. `standard` holds the titles of strings QV_STR_OK to QV_STR_NO (OK,
// Cancel, Yes, No); the style is the message box's button group (MB_OK and so on).
struct PlatAlertChoice {
  enum Kind { None, Box, Dialog } kind;
  QSUns32 style;
};
PlatAlertChoice PlatChooseAlert(const char *button1, const char *button2, const char *button3,
                                const char *const standard[4]);
// The alert's answer (button 1 to 3, 0 for none) for a message box's IDOK,
// IDCANCEL, IDYES or IDNO in that button group.
QSInt16 PlatAlertAnswerForId(QSUns32 style, int id);
// The number of a number message: fixed-point text with the decimals
// (clamped to 0 .. 20), its first "." replaced by the decimal separator's
// first character; then, when the first occurrence of trimChar in the text
// is a ".", trailing zeros and then a trailing trimChar are dropped.
std::string PlatFormatNumber(double value, QSInt32 decimals, const char *decimalSeparator, char trimChar);

// Keys of the drawing-interrupt poll (virtual-key codes): Enter, Esc,
// Page Up, Page Down, End and Home always; the arrows only without Shift.
QSBool PlatIsInterruptKey(QSInt32 virtualKey, QSBool shiftDown);
// Version tests on the word GetVersion answers.
QSBool PlatVersionIs4OrLater(QSUns32 version);
QSBool PlatVersionIs350OrLater(QSUns32 version);

/* ---- Windows ---- */
#ifdef _WIN32
#include <windows.h>

// The alert state a message box leaves for the platform alert procedure
// while it runs: its type and owner (0 and none outside a message box).
UINT PlatAlertStateType();
HWND PlatAlertStateOwner();

// The system colour chooser with the application's custom colours; 1 when
// a colour was chosen (value replaced), 0 when cancelled.
QSInt32 PlatChooseColor(HWND owner, COLORREF *value);
void PlatFillColorCombo(HWND combo);
void PlatFillZoomCombo(HWND combo);
void PlatComboAddUIString(HWND combo, QSInt32 number);

int PlatMessageBox(const char *text, HWND owner, UINT type);
// 2 (IDCANCEL) when the string is missing.
int PlatMessageBoxById(UINT number, HWND owner, UINT type);
int PlatAlertStockMessage(HWND owner);
void PlatNumberMessage(UINT message, UINT kind, double first, double second, QSInt32 decimals, HWND owner);
void PlatIntegerMessage(UINT message, UINT kind, QSInt32 first, QSInt32 second, HWND owner);
// The language string for a print dialog's extended error; 0 for none.
UINT PlatPrintDialogErrorString(DWORD extendedError);
void PlatReportPrintDialogError(HWND owner);

// Polls of long operations: true when the user wants to stop.
QSBool QSCALL PlatPollEscapeKey(void *clientData);
QSBool QSCALL PlatPollUserInterrupt(void *clientData);

// One palette for the process, made on the first call from the device
// library's colour table; none when that has no colours. Never deleted.
extern "C" HPALETTE QSCALL WinGetAppPalette(void);

// Every colour-table entry equal to a (red, green, blue) becomes b, the
// bitmap read and written back with 4 bits per pixel. Answers whether an
// entry changed.
QSBool PlatSwapBitmapColor(HBITMAP bitmap, COLORREF a, COLORREF b);
void PlatRectToDevRect(const RECT *rect, QSDevRect *out);
void PlatDevRectToRect(const QSDevRect *rect, RECT *out);
QSBool PlatIsVersion4OrLater();
QSBool PlatIsVersion350OrLater();
#endif

#endif
