// An MDI frame that keeps no window list, for documents shown inside
// another program's window: its active child always fills the client.
#include "shell_doc_frames.h"

void ShellRegisterFrameClasses() {
  FwRegisterDynamicClass("CExternalMDIFrameWnd", [] { return (CFwCmdTarget *)new CExternalMDIFrameWnd; });
}

bool CExternalMDIFrameWnd::OnCreateClient(CREATESTRUCTA &, CFwCreateContext *) { return CreateClient(nullptr); }

LRESULT CExternalMDIFrameWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CFwMdiFrameWnd::WindowProc(message, wParam, lParam);
  if (message == WM_SIZE && m_hWndMDIClient) {
    HWND active = reinterpret_cast<HWND>(SendMessageA(m_hWndMDIClient, WM_MDIGETACTIVE, 0, 0));
    if (active)
      SetWindowPos(active, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
  return result;
}
