// The main frame's extensible tool bar: one row of equal buttons with
// images from one strip and separators, whose buttons are inserted and
// removed one at a time while the program runs; the viewer's tool bar
// reaches it through the tool-bar platform procedures.
#ifndef SHELL_TOOLBAR_H
#define SHELL_TOOLBAR_H

#ifndef _WIN32
#error "shell_toolbar.h is for Windows builds"
#endif

#include <windows.h>

#include <vector>

#include "fw_win.h"
#include "qv_platform.h"
#include "shell_toolbar_layout.h"

#define SHELL_TOOLBAR_ID FW_ID_TOOLBAR

class CExtendToolBar : public CFwControlBar {
 public:
  // Makes the shared drawing resources the first time; throws
  // std::bad_alloc when they cannot be made.
  CExtendToolBar();
  ~CExtendToolBar() override;

  // A hidden bar along the top of the frame, holding one separator.
  BOOL Create(CFwFrameWnd *parent);
  // 1 when inserted (the bitmap's image goes into the strip at its place),
  // 0 for an index out of range.
  int16_t InsertButton(int index, uint32_t id, HBITMAP image, BOOL relayout);
  int16_t RemoveButton(int index, BOOL relayout);
  // Whether that many buttons and separators more fit on the screen.
  BOOL CanFit(int buttons, int separators);
  void Show();
  void Hide();
  // The command id of the button under the point (client coordinates),
  // 0 when none.
  uint32_t GetButtonIdAt(int x, int y);
  // The entry under the point, separators excluded; -1 when none.
  int HitTest(POINT point) const;
  RECT ItemRect(int index) const;

  int CalcFixedHeight() override;
  void OnUpdateCmdUI(CFwFrameWnd *target, bool disableIfNoHandler) override;

  const ShellToolBarIds &Ids() const { return ids_; }
  const std::vector<ShellTBButton> &Buttons() const { return buttons_; }
  HBITMAP RawStrip() const { return rawStrip_; }
  HBITMAP MappedStrip() const { return mappedStrip_; }
  SIZE ImageSize() const { return imageSize_; }
  int Gap() const { return gap_; }
  void SetButtonStyle(int index, uint32_t style);
  // The tool-tip window: one tool for each button, its id the button's
  // command; its texts come from the owner (TTN_NEEDTEXT).
  HWND ToolTips() const { return tips_; }

  FW_DECLARE_MESSAGE_MAP()
 protected:
  FwResult OnPaintMsg(FwWParam, FwLParam);
  FwResult OnLButtonDownMsg(FwWParam, FwLParam);
  FwResult OnMouseMoveMsg(FwWParam, FwLParam);
  FwResult OnLButtonUpMsg(FwWParam, FwLParam);
  FwResult OnCancelModeMsg(FwWParam, FwLParam);
  FwResult OnSysColorChangeMsg(FwWParam, FwLParam);
  FwResult OnNotifyMsg(FwWParam, FwLParam);

 private:
  void Relayout();
  void UpdateTips();
  void RemapStrip();
  void UpdateButton(int index);
  void DrawButton(HDC dc, int index);

  ShellToolBarIds ids_;
  std::vector<ShellTBButton> buttons_;
  SIZE buttonSize_{24, 22};
  SIZE imageSize_{16, 15};
  int sharedBorder_ = 1;
  int gap_ = 6;
  HBITMAP rawStrip_ = nullptr;
  HBITMAP mappedStrip_ = nullptr;
  int pressed_ = -1;
  HWND tips_ = nullptr;
};

// The main frame's tool bar for the tool-bar platform procedures (none
// until the frame made it).
void ShellSetMainToolBar(CExtendToolBar *bar);
CExtendToolBar *ShellGetMainToolBar();
// Makes the main frame's bar (hidden) and sets it; false when it could not
// be made. The object is deleted by ShellDeleteMainToolBar once the frame
// is gone.
bool ShellCreateMainToolBar(CFwFrameWnd *frame);
void ShellDeleteMainToolBar();

extern const QVToolBarProcs gWinToolBarProcs;

#endif
