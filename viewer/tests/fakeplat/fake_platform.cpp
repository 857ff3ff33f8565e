// The recording platform of the viewer's tests.
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "app_priv.h"
#include "qs_text.h"

namespace qvtest {

namespace {

FakePlatform *gCurrent;

// A text as a template argument: the entry's name in the record.
template <size_t N>
struct EntryName {
  char text[N];
  constexpr EntryName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <class T>
std::string Format(T value) {
  if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
    return Arg(reinterpret_cast<const void *>(value));
  else
    return Arg(value);
}

template <class R>
R Answer(const char *entry) {
  auto &answers = gCurrent->answers;
  auto at = answers.find(entry);
  if (at == answers.end()) return R{};
  if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(at->second);
  else
    return static_cast<R>(at->second);
}

template <EntryName Name, class Proc>
struct Recorder;
template <EntryName Name, class R, class... A>
struct Recorder<Name, R(QSCALL *)(A...)> {
  static R QSCALL Call(A... arguments) {
    gCurrent->Record(Name.text, {Format(arguments)...});
    if constexpr (!std::is_void_v<R>) return Answer<R>(Name.text);
  }
};

#define FAKE(table, prefix, field) (table).field = &Recorder<prefix "." #field, decltype((table).field)>::Call

void Fill(char *buffer, QSInt32 size, const std::map<QSInt32, std::string> &texts, QSInt32 number) {
  auto at = texts.find(number);
  QSStrLCopy(buffer, at == texts.end() ? "" : at->second.c_str(), size);
}

void QSCALL GetUIString(QSInt32 number, char *buffer, QSInt32 size) {
  gCurrent->Record("Sys.GetUIString", {Arg(number), Arg(buffer), Arg(size)});
  Fill(buffer, size, gCurrent->uiStrings, number);
}

void QSCALL GetErrorTextByNumber(QSInt32 number, char *buffer, QSInt32 size) {
  gCurrent->Record("Sys.GetErrorTextByNumber", {Arg(number), Arg(buffer), Arg(size)});
  Fill(buffer, size, gCurrent->errorTexts, number);
}

void QSCALL GetUIFont(QSAtom kind, QSInt32 charSet, char *face, QSInt32 faceSize, QSInt32 *size, QSInt16 *style) {
  gCurrent->Record("Sys.GetUIFont", {Arg(kind), Arg(charSet), Arg(face), Arg(faceSize), Arg(size), Arg(style)});
  QSStrLCopy(face, gCurrent->uiFontFace.c_str(), faceSize);
  *size = gCurrent->uiFontSize;
}

}  // namespace

FakePlatform::FakePlatform() {
  gCurrent = this;
  shell.size = sizeof shell;
  FAKE(shell, "Shell", QuitApplication);
  FAKE(shell, "Shell", IsBusy);
  FAKE(shell, "Shell", OpenHelpDoc);
  FAKE(shell, "Shell", IdleProcsChanged);
  FAKE(shell, "Shell", BeginFullScreen);
  FAKE(shell, "Shell", EndFullScreen);
  FAKE(shell, "Shell", ReadPrefs);
  FAKE(shell, "Shell", WritePrefs);
  FAKE(shell, "Shell", GetAppNameAtom);
  FAKE(shell, "Shell", GetActiveDocFallback);
  FAKE(shell, "Shell", GetLanguageCode);
  FAKE(shell, "Shell", GetCancelProc);
  FAKE(shell, "Shell", GetInputPendingProc);
  FAKE(shell, "Shell", GetFindCancelProc);
  FAKE(shell, "Shell", BeginModal);
  FAKE(shell, "Shell", EndModal);
  FAKE(shell, "Shell", GetClipboardSelectionServer);
  FAKE(shell, "Shell", PutClipboardSelectionType);
  FAKE(shell, "Shell", EmptyClipboard);
  FAKE(shell, "Shell", LaunchAction);
  FAKE(shell, "Shell", GetPlugInProcs);
  FAKE(shell, "Shell", EnumPlugIns);
  FAKE(shell, "Shell", ToggleClipViewer);
  FAKE(shell, "Shell", IsClipViewerShown);
  FAKE(shell, "Shell", CascadeWindows);
  FAKE(shell, "Shell", TileWindows);
  FAKE(shell, "Shell", SetStatusText);
  FAKE(shell, "Shell", GetTypeLibPath);
  FAKE(shell, "Shell", DoEditCommand);
  FAKE(shell, "Shell", IsEditCommandEnabled);
  FAKE(shell, "Shell", ClipboardTransaction);
  FAKE(shell, "Shell", RestoreMainWindow);
  FAKE(shell, "Shell", SendPSProcSet);
  FAKE(shell, "Shell", PSHook43);
  FAKE(shell, "Shell", DownloadType1);
  FAKE(shell, "Shell", CanDownloadType1);
  FAKE(shell, "Shell", PSJobDone);
  FAKE(shell, "Shell", GetSaveCancelProc);
  FAKE(shell, "Shell", GetEmbeddedDrawCancelProc);
  FAKE(shell, "Shell", GetEmbeddedDrawFlags);
  sys.size = sizeof sys;
  FAKE(sys, "Sys", OpenModelessAlert);
  FAKE(sys, "Sys", CloseModelessAlert);
  FAKE(sys, "Sys", GetModifiers);
  FAKE(sys, "Sys", MouseStillDown);
  FAKE(sys, "Sys", Beep);
  FAKE(sys, "Sys", GetStandardCursor);
  FAKE(sys, "Sys", SetCursor);
  FAKE(sys, "Sys", GetCursor);
  FAKE(sys, "Sys", GetStandardIcon);
  FAKE(sys, "Sys", GetErrorString);
  FAKE(sys, "Sys", GetAppTitle);
  FAKE(sys, "Sys", GetDefaultPageSize);
  FAKE(sys, "Sys", FormatDate);
  FAKE(sys, "Sys", GetSystemMetric);
  FAKE(sys, "Sys", GetFontCharSet);
  FAKE(sys, "Sys", GetDecimalSeparator);
  FAKE(sys, "Sys", GetDoubleClickTicks);
  FAKE(sys, "Sys", UseLargeImages);
  alert.size = sizeof alert;
  FAKE(alert, "Alert", AlertBadFileSpec);
  FAKE(alert, "Alert", AlertBox);
  FAKE(alert, "Alert", AskToSave);
  menu.size = sizeof menu;
  FAKE(menu, "Menu", NewMenubar);
  FAKE(menu, "Menu", DestroyMenubar);
  FAKE(menu, "Menu", HideMenubar);
  FAKE(menu, "Menu", ShowMenubar);
  FAKE(menu, "Menu", NewMenu);
  FAKE(menu, "Menu", DestroyMenu);
  FAKE(menu, "Menu", AddMenu);
  FAKE(menu, "Menu", RemoveMenu);
  FAKE(menu, "Menu", NewMenuItem);
  FAKE(menu, "Menu", InsertMenuItem);
  FAKE(menu, "Menu", RemoveMenuItem);
  FAKE(menu, "Menu", DestroyMenuItem);
  FAKE(menu, "Menu", SetMenuItemTitle);
  FAKE(menu, "Menu", TrackPopup);
  toolBar.size = sizeof toolBar;
  FAKE(toolBar, "ToolBar", NewPlatformToolBar);
  FAKE(toolBar, "ToolBar", DestroyPlatformToolBar);
  FAKE(toolBar, "ToolBar", UpdateButtons);
  FAKE(toolBar, "ToolBar", IsRoomFor);
  FAKE(toolBar, "ToolBar", ShowToolBar);
  FAKE(toolBar, "ToolBar", HideToolBar);
  FAKE(toolBar, "ToolBar", InsertButton);
  FAKE(toolBar, "ToolBar", RemoveButton);
  FAKE(toolBar, "ToolBar", GetFrame);
  FAKE(toolBar, "ToolBar", AllocateCommandId);
  FAKE(toolBar, "ToolBar", FreeCommandId);
  FAKE(toolBar, "ToolBar", IsVisible);
  dialog.size = sizeof dialog;
  FAKE(dialog, "Dialog", SaveFile);
  FAKE(dialog, "Dialog", OpenFile);
  FAKE(dialog, "Dialog", About);
  FAKE(dialog, "Dialog", About3);
  FAKE(dialog, "Dialog", GeneralPrefs);
  FAKE(dialog, "Dialog", NotePrefs);
  FAKE(dialog, "Dialog", FullScreenPrefs);
  FAKE(dialog, "Dialog", DocInfo);
  FAKE(dialog, "Dialog", OpenInfo);
  FAKE(dialog, "Dialog", CreateThumbs);
  FAKE(dialog, "Dialog", Articles);
  FAKE(dialog, "Dialog", CropPages);
  FAKE(dialog, "Dialog", DeletePages);
  FAKE(dialog, "Dialog", RotatePages);
  FAKE(dialog, "Dialog", ExtractPages);
  FAKE(dialog, "Dialog", InsertPages);
  FAKE(dialog, "Dialog", ReplacePages);
  FAKE(dialog, "Dialog", GoToPage);
  FAKE(dialog, "Dialog", ZoomTo);
  FAKE(dialog, "Dialog", NoteProperties);
  FAKE(dialog, "Dialog", ArticleProperties);
  FAKE(dialog, "Dialog", Find);
  FAKE(dialog, "Dialog", LinkProperties);
  FAKE(dialog, "Dialog", BookmarkProperties);
  FAKE(dialog, "Dialog", FontsInfo);
  FAKE(dialog, "Dialog", SecurityInfo);
  FAKE(dialog, "Dialog", PrintSetup);
  FAKE(dialog, "Dialog", Print);
  FAKE(dialog, "Dialog", FindAgain);
  FAKE(dialog, "Dialog", ArticleTool);
  FAKE(dialog, "Dialog", ActionDialog);
  port.size = sizeof port;
  FAKE(port, "Port", AcquireContext);
  FAKE(port, "Port", ReleaseContext);
  FAKE(port, "Port", AttachContext);
  FAKE(port, "Port", DetachContext);
  FAKE(port, "Port", SetColor);
  FAKE(port, "Port", SetDrawMode);
  FAKE(port, "Port", DrawLine);
  FAKE(port, "Port", FillRect);
  FAKE(port, "Port", FrameRect);
  FAKE(port, "Port", FillPolygon);
  FAKE(port, "Port", FramePolygon);
  FAKE(port, "Port", SetFont);
  FAKE(port, "Port", DrawText);
  FAKE(port, "Port", MeasureText);
  FAKE(port, "Port", FillRegion);
  FAKE(port, "Port", SetClipRegion);
  FAKE(port, "Port", GetClipRegion);
  FAKE(port, "Port", DrawBitmap);
  FAKE(port, "Port", GetBitmapSize);
  FAKE(port, "Port", NewOffscreenContext);
  FAKE(port, "Port", DeleteOffscreenContext);
  FAKE(port, "Port", CopyBits);
  FAKE(port, "Port", AcquireDevice);
  FAKE(port, "Port", ReleaseDevice);
  FAKE(port, "Port", AcquireGlyphRenderer);
  FAKE(port, "Port", ReleaseGlyphRenderer);
  FAKE(port, "Port", GetFontMetrics);
  FAKE(port, "Port", BeginRectDrawing);
  FAKE(port, "Port", EndRectDrawing);
  region.size = sizeof region;
  FAKE(region, "Region", NewRegion);
  FAKE(region, "Region", DestroyRegion);
  FAKE(region, "Region", IntersectRegion);
  FAKE(region, "Region", CopyRegion);
  FAKE(region, "Region", OffsetRegion);
  FAKE(region, "Region", UnionRegion);
  FAKE(region, "Region", SubtractRegion);
  FAKE(region, "Region", SetRegionRect);
  FAKE(region, "Region", SetRegionQuad);
  FAKE(region, "Region", GetDragRepeatStart);
  FAKE(region, "Region", GetRegionBounds);
  offscreen.size = sizeof offscreen;
  FAKE(offscreen, "Offscreen", NewOffscreen);
  FAKE(offscreen, "Offscreen", DrawOffscreen);
  FAKE(offscreen, "Offscreen", FlushOffscreen);
  FAKE(offscreen, "Offscreen", DeleteOffscreen);
  security.size = sizeof security;
  FAKE(security, "Security", AskPassword);
  FAKE(security, "Security", SecuritySettings);
  FAKE(security, "Security", ChooseSecurity);
  pageView.size = sizeof pageView;
  FAKE(pageView, "PageView", PageViewChanged);
  FAKE(pageView, "PageView", CopyTextSelection);
  FAKE(pageView, "PageView", AcquireDrawContext);
  FAKE(pageView, "PageView", ReleaseDrawContext);
  FAKE(pageView, "PageView", GetDrawInterruptProc);
  for (int i = 0; i < 3; i++) {
    windowClasses[i].size = sizeof windowClasses[i];
    FAKE(windowClasses[i], "Window", Create);
    FAKE(windowClasses[i], "Window", Destroy);
    FAKE(windowClasses[i], "Window", Maximize);
    FAKE(windowClasses[i], "Window", DrawNow);
    FAKE(windowClasses[i], "Window", GetInterior);
    FAKE(windowClasses[i], "Window", Show);
    FAKE(windowClasses[i], "Window", Hide);
    FAKE(windowClasses[i], "Window", IsVisible);
    FAKE(windowClasses[i], "Window", GetPlatformThing);
    FAKE(windowClasses[i], "Window", GetFrame);
    FAKE(windowClasses[i], "Window", SetFrame);
    FAKE(windowClasses[i], "Window", Center);
    FAKE(windowClasses[i], "Window", BringToFront);
    FAKE(windowClasses[i], "Window", InvalidateRect);
    FAKE(windowClasses[i], "Window", TitleChanged);
    FAKE(windowClasses[i], "Window", BeforeHandler);
    FAKE(windowClasses[i], "Window", IsKey);
    FAKE(windowClasses[i], "Window", BecomeKey);
    FAKE(windowClasses[i], "Window", PlatformProc20);
    FAKE(windowClasses[i], "Window", NewRootView);
    FAKE(windowClasses[i], "Window", PlatformProc22);
    FAKE(windowClasses[i], "Window", PlatformProc23);
  }
  for (int i = 0; i < 2; i++) {
    docWindowTypes[i].size = sizeof docWindowTypes[i];
    FAKE(docWindowTypes[i], "DocWindow", OpenDocument);
    FAKE(docWindowTypes[i], "DocWindow", MakeViews);
    FAKE(docWindowTypes[i], "DocWindow", CloseWindows);
    FAKE(docWindowTypes[i], "DocWindow", ShowTitle);
    FAKE(docWindowTypes[i], "DocWindow", DoPrint);
    FAKE(docWindowTypes[i], "DocWindow", DoPrintWithParams);
    FAKE(docWindowTypes[i], "DocWindow", MoveToWindow);
    FAKE(docWindowTypes[i], "DocWindow", OpenForAction);
  }
  for (int i = 0; i < 3; i++) {
    viewKinds[i].size = sizeof viewKinds[i];
    FAKE(viewKinds[i], "View", CreateWindow);
    FAKE(viewKinds[i], "View", DestroyWindow);
    FAKE(viewKinds[i], "View", AttachWindow);
    FAKE(viewKinds[i], "View", DetachWindow);
    FAKE(viewKinds[i], "View", GetMousePosition);
    FAKE(viewKinds[i], "View", InvalidateRegion);
    FAKE(viewKinds[i], "View", InvalidateRect);
    FAKE(viewKinds[i], "View", InvalidateAll);
    FAKE(viewKinds[i], "View", WillMove);
    FAKE(viewKinds[i], "View", DidMove);
    FAKE(viewKinds[i], "View", ScrollPixels);
    FAKE(viewKinds[i], "View", UpdateNow);
    FAKE(viewKinds[i], "View", Show);
    FAKE(viewKinds[i], "View", Enable);
    FAKE(viewKinds[i], "View", AcquireDevice);
    FAKE(viewKinds[i], "View", ReleaseDevice);
    FAKE(viewKinds[i], "View", AcquireGlyphRenderer);
    FAKE(viewKinds[i], "View", ReleaseGlyphRenderer);
    FAKE(viewKinds[i], "View", GetViewUnderMouse);
    FAKE(viewKinds[i], "View", ClientToScreen);
    FAKE(viewKinds[i], "View", ScreenToClient);
    FAKE(viewKinds[i], "View", TakeFocus);
    FAKE(viewKinds[i], "View", AcceptDrops);
    FAKE(viewKinds[i], "View", GetDroppedFileName);
    FAKE(viewKinds[i], "View", OriginChanged);
    FAKE(viewKinds[i], "View", ChildMoved);
    FAKE(viewKinds[i], "View", BeginDeviceDrawing);
    FAKE(viewKinds[i], "View", EndDeviceDrawing);
    FAKE(viewKinds[i], "View", GetGlobalMousePosition);
  }
  sys.GetUIString = GetUIString;
  sys.GetErrorTextByNumber = GetErrorTextByNumber;
  sys.GetUIFont = GetUIFont;
  windowClasses[0].name = "default";
  windowClasses[1].name = "QVExternalWindow";
  windowClasses[2].name = "QVDocWindow";
  docWindowTypes[0].name = "default";
  docWindowTypes[1].name = "EXTERNAL";
  viewKinds[0].name = "default";
  viewKinds[1].name = "QVTextEdit";
  viewKinds[2].name = "QVScrollBar";
}

FakePlatform::~FakePlatform() {
  QVPlatformReset();
  gCurrent = nullptr;
}

void FakePlatform::Install() {
  QVAppSetPlatProcs(&shell);
  QVSysSetPlatProcs(&sys);
  QVAlertSetPlatProcs(&alert);
  QVMenuSetPlatformProcs(&menu);
  QVToolBarSetPlatProcs(&toolBar);
  QVDialogSetPlatProcs(&dialog);
  QVPortSetPlatProcs(&port);
  QVViewRegisterPlatKind(&viewKinds[0]);
  QVAppRegisterDocWindowKind(&docWindowTypes[0]);
  QVAppRegisterDocWindowKind(&docWindowTypes[1]);
  QVRegionSetPlatProcs(&region);
  for (QVWindowClassProcs &windowClass : windowClasses) QVWindowRegisterPlatClass(&windowClass);
  QVViewRegisterPlatKind(&viewKinds[1]);
  QVAppSetTextCopyFormats(&textFormats);
  QVOffscreenSetPlatProcs(&offscreen);
  QVSecuritySetDialogProcs(&security);
  QVPageViewSetPlatProcs(&pageView);
  QVViewRegisterPlatKind(&viewKinds[2]);
}

std::vector<std::string> FakePlatform::CallsTo(const std::string &prefix) const {
  std::vector<std::string> found;
  for (const std::string &call : calls)
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  return found;
}

void FakePlatform::Record(const char *entry, const std::vector<std::string> &arguments) {
  std::string call = entry;
  call += '(';
  for (size_t i = 0; i < arguments.size(); i++) call += (i ? "," : "") + arguments[i];
  calls.push_back(call + ')');
}

FakePlatform *FakePlatform::Current() { return gCurrent; }

std::string Arg(long long value) { return std::to_string(value); }
std::string Arg(const char *text) { return text ? '"' + std::string(text) + '"' : "null"; }
std::string Arg(char *buffer) { return buffer ? "buf" : "null"; }
std::string Arg(const void *pointer) {
  if (!pointer) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}
std::string Arg(const QSDevRect *rect) {
  if (!rect) return "null";
  return '(' + std::to_string(rect->left) + ',' + std::to_string(rect->top) + ',' + std::to_string(rect->right) + ',' +
         std::to_string(rect->bottom) + ')';
}
std::string Arg(QSDevRect *out) { return out ? "out" : "null"; }
std::string Arg(const QVLongRect *rect) {
  if (!rect) return "null";
  return '(' + std::to_string(rect->left) + ',' + std::to_string(rect->top) + ',' + std::to_string(rect->right) + ',' +
         std::to_string(rect->bottom) + ')';
}
std::string Arg(const QVColor *color) {
  if (!color) return "null";
  std::string text = "color" + std::to_string(color->space);
  for (QSFixed v : color->value) text += ':' + std::to_string(v);
  return text;
}
std::string Arg(LymObj) { return "obj"; }

}  // namespace qvtest
