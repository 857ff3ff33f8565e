// The application framework over Win32: application object with its
// message loop, windows with message maps, frames (single, MDI main and MDI
// child), views, the document template, dialogs with data exchange, the
// file dialogs and a minimal control bar. Only what the shell uses.
//
// Ownership: frames and views delete themselves when their window is
// destroyed; documents delete themselves when their last view goes (unless
// auto-delete is off); the application owns its document templates.
#ifndef FW_WIN_H
#define FW_WIN_H

#ifndef _WIN32
#error "fw_win.h is for Windows builds"
#endif

#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "fw_cmd.h"
#include "fw_doc.h"
#include "fw_ids.h"
#include "fw_ptrmap.h"
#include "fw_text.h"

class CFwApp;
class CFwDocTemplate;
class CFwFrameWnd;
class CFwView;
class CFwControlBar;

// ---- Safe loading of modules ----

// Limits the process's DLL search to the system folder (no current or
// program folder), once at start-up.
void FwSetSafeDllSearch();
// The folder of the running program, with a trailing backslash.
std::wstring FwProgramFolder();
// Loads a module of the program's folder by its full path; null when it
// is missing. Its own imports come from its folder and the system folder.
HMODULE FwLoadModuleBeside(const char *fileName);

// ---- Windows ----

class CFwWnd : public CFwCmdTarget {
 public:
  CFwWnd();
  ~CFwWnd() override;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The framework object of a window the framework created or subclassed.
  static CFwWnd *FromHandle(HWND hwnd);

  // Creates the window; the class may come from FwRegisterClass.
  bool CreateEx(DWORD exStyle, const char *className, const char *title, DWORD style, int x, int y, int width,
                int height, HWND parent, HMENU menuOrId, void *param = nullptr);
  virtual bool DestroyWindow();
  // Takes over an existing window's messages.
  bool SubclassWindow(HWND hwnd);
  bool SubclassDlgItem(UINT id, CFwWnd *parent);
  HWND UnsubclassWindow();

  // The message's handling: the map, then the default procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The procedure behind the map (DefWindowProc, or the subclassed one).
  virtual LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Passes the message being handled to DefaultProc.
  LRESULT Default();
  virtual bool PreTranslateMessage(MSG *msg);
  virtual bool PreCreateWindow(CREATESTRUCTA &cs);
  // After the last message; frames and views delete themselves here.
  virtual void PostNcDestroy();
  // WM_COMMAND: commands go to OnCmdMsg, control notifications to the
  // map's control entries. True when handled.
  virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
  virtual bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *result);

  CFwFrameWnd *GetParentFrame() const;
  CFwWnd *GetParentWnd() const;

  // Attaches without subclassing (the window procedure is already ours).
  void Attach(HWND hwnd);
  HWND Detach();

 protected:
  WNDPROC superProc_ = nullptr;
  MSG current_{};
  // Set while a message is handled: the destructor marks it.
  bool *deletedFlag_ = nullptr;
  friend LRESULT CALLBACK FwWindowProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT FwCallWindowProc(CFwWnd *, HWND, UINT, WPARAM, LPARAM);
};

// After a CreateEx or a dialog's Create that failed: true when the window
// existed for a while (its PostNcDestroy has run: frames, views and
// dialogs that delete themselves there are gone); false when the object
// is still the caller's.
bool FwLastCreateReachedWindow();

// Registers (once) and names a window class of the framework with these
// attributes; the window procedure is the framework's.
const char *FwRegisterClass(UINT style, HCURSOR cursor = nullptr, HBRUSH background = nullptr, HICON icon = nullptr);

// ---- Command-update objects for menus ----

class CFwMenuState : public CFwCmdState {
 public:
  CFwMenuState(HMENU menu, UINT index, UINT id) : CFwCmdState(id), menu_(menu), index_(index) {}
  void Enable(bool on) override;
  void SetCheck(int check) override;
  void SetText(const char *text) override;

 private:
  HMENU menu_;
  UINT index_;
};

// ---- Control bars ----

// A bar along the top or bottom edge of a frame; the frame lays it out
// before its client and updates it on idle.
class CFwControlBar : public CFwWnd {
 public:
  enum Align { kTop = 1, kBottom = 2 };
  CFwControlBar();
  ~CFwControlBar() override;

  // Creates the bar as a child of frame (registered with it).
  bool CreateBar(CFwFrameWnd *frame, DWORD style, UINT id, Align align = kTop);
  // Height wanted across the frame's width.
  virtual int CalcFixedHeight();
  // Updates the bar's elements through target's command routing.
  virtual void OnUpdateCmdUI(CFwFrameWnd *target, bool disableIfNoHandler);
  Align GetAlign() const { return align_; }
  CFwFrameWnd *Owner() const { return owner_; }
  void SetBorders(int left, int top, int right, int bottom);
  RECT Borders() const { return borders_; }

  void PostNcDestroy() override;

 protected:
  Align align_ = kTop;
  CFwFrameWnd *owner_ = nullptr;
  RECT borders_{0, 0, 0, 0};
  friend class CFwFrameWnd;
};

// ---- Frames and views ----

struct CFwCreateContext {
  CFwDoc *doc = nullptr;
  CFwView *(*newView)() = nullptr;
  CFwDocTemplate *docTemplate = nullptr;
};

class CFwFrameWnd : public CFwWnd {
 public:
  CFwFrameWnd();
  ~CFwFrameWnd() override;

  // Creates the frame from resource id: its menu, accelerators, icon and
  // title (the title is the string's first part up to a newline).
  virtual bool LoadFrame(UINT resourceId, DWORD style, CFwWnd *parent, CFwCreateContext *context);
  virtual bool OnCreateClient(CREATESTRUCTA &cs, CFwCreateContext *context);
  CFwView *CreateView(CFwCreateContext *context, UINT id);
  virtual void RecalcLayout();
  virtual void ActivateFrame(int showCommand = -1);
  void InitialUpdateFrame(CFwDoc *doc, bool makeVisible);

  CFwView *GetActiveView() const { return activeView_; }
  void SetActiveView(CFwView *view);
  virtual CFwDoc *GetActiveDocument();
  // The frame whose view is active: itself, or the active MDI child.
  virtual CFwFrameWnd *GetActiveFrame() { return this; }

  void AddControlBar(CFwControlBar *bar);
  void RemoveControlBar(CFwControlBar *bar);
  void ShowControlBar(CFwControlBar *bar, bool show);
  CFwControlBar *GetControlBar(UINT id) const;
  // Updates every visible control bar (idle time).
  void OnIdleUpdateCmdUI();
  // The rectangle left for the client after the bars.
  RECT ClientAreaAfterBars();

  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override;
  bool PreTranslateMessage(MSG *msg) override;
  bool PreCreateWindow(CREATESTRUCTA &cs) override;
  void PostNcDestroy() override;

  HACCEL accelerators_ = nullptr;
  UINT resourceId_ = 0;

  FW_DECLARE_MESSAGE_MAP()
 protected:
  FwResult OnCreateMsg(FwWParam, FwLParam);
  FwResult OnSizeMsg(FwWParam, FwLParam);
  FwResult OnCloseMsg(FwWParam, FwLParam);
  FwResult OnDestroyMsg(FwWParam, FwLParam);
  FwResult OnInitMenuPopupMsg(FwWParam, FwLParam);
  FwResult OnSetFocusMsg(FwWParam, FwLParam);
  virtual void OnClose();

  CFwView *activeView_ = nullptr;
  std::vector<CFwControlBar *> bars_;
  CFwCreateContext *pendingContext_ = nullptr;
};

class CFwMdiChildWnd;

class CFwMdiFrameWnd : public CFwFrameWnd {
 public:
  CFwMdiFrameWnd();
  ~CFwMdiFrameWnd() override;

  HWND m_hWndMDIClient = nullptr;
  // Makes the MDI client; windowMenu may be null (no window list).
  bool CreateClient(HMENU windowMenu);
  bool OnCreateClient(CREATESTRUCTA &cs, CFwCreateContext *context) override;
  CFwMdiChildWnd *MDIGetActive() const;
  void MDIActivate(HWND child);
  // Cascade, tile (MDITILE_* flags) and arrange icons.
  void MDICascade();
  void MDITile(UINT how);
  void MDIIconArrange();
  void RecalcLayout() override;
  CFwDoc *GetActiveDocument() override;
  CFwFrameWnd *GetActiveFrame() override;

  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override;
  bool PreTranslateMessage(MSG *msg) override;
};

class CFwMdiChildWnd : public CFwFrameWnd {
 public:
  CFwMdiChildWnd();
  ~CFwMdiChildWnd() override;

  bool LoadFrame(UINT resourceId, DWORD style, CFwWnd *parent, CFwCreateContext *context) override;
  bool DestroyWindow() override;
  void ActivateFrame(int showCommand = -1) override;
  CFwMdiFrameWnd *GetMDIFrame() const { return mdiFrame_; }

  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override;
  bool PreTranslateMessage(MSG *msg) override;
  bool PreCreateWindow(CREATESTRUCTA &cs) override;

  FW_DECLARE_MESSAGE_MAP()
 protected:
  FwResult OnMdiActivateMsg(FwWParam, FwLParam);
  FwResult OnChildSizeMsg(FwWParam, FwLParam);
  CFwMdiFrameWnd *mdiFrame_ = nullptr;
};

class CFwView : public CFwWnd, public CFwDocView {
 public:
  CFwView();
  ~CFwView() override;

  CFwDoc *GetDocument() const { return document_; }
  void SetDocument(CFwDoc *doc) { document_ = doc; }
  virtual void OnDraw(HDC dc);
  virtual void OnInitialUpdate();
  void CloseFrameOfView() override;

  bool OnCmdMsg(unsigned id, FwCmdCode code, CFwCmdState *state) override;
  bool PreCreateWindow(CREATESTRUCTA &cs) override;
  void PostNcDestroy() override;

  FW_DECLARE_MESSAGE_MAP()
 protected:
  FwResult OnPaintMsg(FwWParam, FwLParam);
  FwResult OnMouseActivateMsg(FwWParam, FwLParam);
  CFwDoc *document_ = nullptr;
  CFwFrameWnd *frame_ = nullptr;
  friend class CFwFrameWnd;
};

// ---- Document template ----

class CFwDocTemplate : public CFwDocOwner {
 public:
  enum Confidence {
    kNoAttempt = 0,
    kMaybeAttemptForeign,
    kMaybeAttemptNative,
    kYesAttemptForeign,
    kYesAttemptNative,
    kYesAlreadyOpen
  };
  CFwDocTemplate(UINT resourceId, CFwDoc *(*newDoc)(), CFwFrameWnd *(*newFrame)(), CFwView *(*newView)());
  ~CFwDocTemplate() override;

  // Loads the shared menu and accelerators from the current resource module.
  void LoadTemplate();
  HMENU sharedMenu_ = nullptr;
  HACCEL sharedAccelerators_ = nullptr;
  UINT ResourceId() const { return resourceId_; }

  virtual Confidence MatchDocType(const char *path);
  // Makes a document, its frame and view; opens path (null: a new
  // document). Null on failure, with everything made undone.
  virtual CFwDoc *OpenDocumentFile(const char *path, bool makeVisible = true);
  virtual CFwDoc *CreateNewDocument();
  virtual CFwFrameWnd *CreateNewFrame(CFwDoc *doc);
  // Closes every document (no questions asked).
  void CloseAllDocuments();

  size_t DocCount() const { return docs_.size(); }
  CFwDoc *DocAt(size_t i) const { return i < docs_.size() ? docs_[i] : nullptr; }

  void AddDocument(CFwDoc *doc) override;
  void RemoveDocument(CFwDoc *doc) override;

 protected:
  UINT resourceId_;
  CFwDoc *(*newDoc_)();
  CFwFrameWnd *(*newFrame_)();
  CFwView *(*newView_)();
  std::vector<CFwDoc *> docs_;
};

// ---- Dialogs ----

class CFwDialog;

// Data exchange between a dialog's controls and its fields. Loading
// (save false) fills the controls; saving reads them and checks them, and
// the first failure shows its message, focuses the control and stops the
// exchange (every later call does nothing).
class CFwExchange {
 public:
  CFwExchange(CFwDialog *dialog, bool save) : dialog_(dialog), save_(save) {}
  bool Saving() const { return save_; }
  bool Failed() const { return failed_; }
  HWND FailedControl() const { return failedControl_; }

  // Text; maxChars 0 means no limit (otherwise the edit is limited too).
  void Text(int id, std::string &value, size_t maxChars = 0);
  void Int(int id, long &value);
  void Int(int id, int &value);
  void UInt(int id, unsigned long &value);
  // 0 off, 1 on, 2 indeterminate.
  void Check(int id, int &value);
  // Index of the chosen button of the group that starts at firstId; -1 none.
  void Radio(int firstId, int &value);
  // Text of a combo box: loading selects an equal entry, else sets the text.
  void ComboText(int id, std::string &value);
  // Selection index of a drop list (combo box); -1 none.
  void ComboIndex(int id, int &value);
  // Checks the value just exchanged against lo..hi (saving only).
  void Range(long value, long lo, long hi);
  void Range(int value, int lo, int hi) {
    Range(static_cast<long>(value), static_cast<long>(lo), static_cast<long>(hi));
  }
  void Range(unsigned long value, unsigned long lo, unsigned long hi);
  // Fails with a message on the last exchanged control.
  void Fail(const std::string &message);

 private:
  HWND Control(int id);
  CFwDialog *dialog_;
  bool save_;
  bool failed_ = false;
  HWND last_ = nullptr;
  bool lastIsEdit_ = false;
  HWND failedControl_ = nullptr;
};

class CFwDialog : public CFwWnd {
 public:
  CFwDialog(UINT templateId, CFwWnd *parent = nullptr);
  CFwDialog(UINT templateId, HWND parent);
  ~CFwDialog() override;

  // Runs the dialog modally from the current resource module; answers
  // the EndDialog value, or -1 when it could not be made.
  virtual INT_PTR DoModal();
  // Creates it modeless (parent may be null). True when its window is up;
  // on false, FwLastCreateReachedWindow tells whether the window ended
  // while it started (PostNcDestroy has run) or was never made.
  bool Create(HWND parent);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CFwExchange &exchange);
  // Runs the exchange; false when saving failed.
  bool UpdateData(bool save);
  void EndDialog(INT_PTR result);
  bool IsModal() const { return modal_; }
  UINT TemplateId() const { return templateId_; }
  HWND ParentHwnd() const { return parent_; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  void NextDlgCtl(HWND control);

  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  UINT templateId_;
  HWND parent_;
  bool modal_ = false;
  // Set by Create while its window starts: marked when the window reaches
  // this object.
  bool *reachedFlag_ = nullptr;
  friend INT_PTR CALLBACK FwDialogProc(HWND, UINT, WPARAM, LPARAM);
};

// The system's open and save dialogs with the framework's hook.
class CFwFileDialog : public CFwWnd {
 public:
  // filterBars: "Text|*.x|...|" as FwFilterFromBars takes it.
  CFwFileDialog(bool open, const char *defaultExt, const char *fileName, DWORD flags, const char *filterBars,
                HWND parent);
  ~CFwFileDialog() override;

  virtual INT_PTR DoModal();
  // Called when the dialog is up (m_hWnd is the hook window; in the
  // explorer form its parent is the dialog itself).
  virtual BOOL OnInitDialog();
  // A command from a control of the hook window (a template's own
  // controls); true when handled.
  virtual bool OnHookCommand(WPARAM wParam);
  std::string GetPathName() const { return path_; }
  HWND DialogWindow() const { return m_hWnd ? (explorer_ ? ::GetParent(m_hWnd) : m_hWnd) : nullptr; }

  // Set before DoModal: a template (OFN_ENABLETEMPLATE and lpTemplateName,
  // from hInstance when set, else the resource module) and the form.
  OPENFILENAMEA ofn_{};
  std::string title_;
  bool explorer_ = true;

 protected:
  bool open_;
  std::string defaultExt_;
  std::string filter_;
  std::string path_;
  char fileBuffer_[MAX_PATH * 2] = {};
  friend UINT_PTR CALLBACK FwFileDialogHook(HWND, UINT, WPARAM, LPARAM);
};

// Test hook: called when any framework dialog (modal, modeless or file
// dialog) has been initialised, with the dialog object and its window
// (for file dialogs the dialog's own window). Tests dismiss dialogs here.
using FwDialogHook = void (*)(CFwWnd *dialog, HWND window);
void FwSetDialogTestHook(FwDialogHook hook);
FwDialogHook FwGetDialogTestHook();

// ---- Application ----

class CFwApp : public CFwCmdTarget {
 public:
  explicit CFwApp(const char *appName = nullptr);
  ~CFwApp() override;

  HINSTANCE m_hInstance = nullptr;
  std::string m_cmdLine;
  int m_nCmdShow = SW_SHOWNORMAL;
  std::string m_appName;
  std::string m_profileName;
  CFwWnd *m_pMainWnd = nullptr;
  MSG m_msgCur{};

  virtual bool InitApplication();
  virtual bool InitInstance();
  virtual int Run();
  virtual bool PreTranslateMessage(MSG *msg);
  // count 0 updates the main frame's bars; answers whether more idle
  // work is wanted.
  virtual bool OnIdle(long count);
  virtual int ExitInstance();
  virtual bool PumpMessage();
  virtual bool IsIdleMessage(const MSG *msg);
  // Every framework message box comes here (MB_* type); answers the
  // button's id.
  virtual int DoMessageBox(const char *prompt, UINT type, UINT helpId);
  virtual void DoWaitCursor(int step);
  // An exception escaped a window procedure or dialog procedure.
  virtual void OnWndProcException();
  // The exit command (FW_CMD_EXIT): the main window is asked to close.
  void OnAppExit(unsigned id);

  int MessageBox(const char *prompt, UINT type = MB_OK) { return DoMessageBox(prompt, type, 0); }
  void AddDocTemplate(CFwDocTemplate *docTemplate);
  size_t TemplateCount() const { return templates_.size(); }
  CFwDocTemplate *TemplateAt(size_t i) const { return i < templates_.size() ? templates_[i] : nullptr; }
  // Opens through the template that matches best.
  CFwDoc *OpenDocumentFile(const char *path);
  void CloseAllDocuments();

  HINSTANCE ResourceHandle() const { return resource_; }
  void SetResourceHandle(HINSTANCE module) { resource_ = module; }

  // Profile of m_profileName (the private profile functions).
  UINT GetProfileInt(const char *section, const char *key, int defaultValue);
  std::string GetProfileString(const char *section, const char *key, const char *defaultValue = "");
  bool WriteProfileInt(const char *section, const char *key, int value);
  bool WriteProfileString(const char *section, const char *key, const char *value);

 protected:
  std::vector<CFwDocTemplate *> templates_;
  HINSTANCE resource_ = nullptr;
  int waitCount_ = 0;
  HCURSOR cursorBeforeWait_ = nullptr;
  POINT lastMousePos_{-1, -1};
  UINT lastMouseMsg_ = 0;

  FW_DECLARE_MESSAGE_MAP()
};

CFwApp *FwGetApp();
HINSTANCE FwGetResourceHandle();
void FwSetResourceHandle(HINSTANCE module);
// A string of the current resource module ("" when missing).
std::string FwLoadString(UINT id);
// The framework's part of a program entry: instance data, then
// InitApplication (first instance), InitInstance and Run (or ExitInstance
// when InitInstance fails). Answers the exit code.
int FwWinMain(HINSTANCE instance, HINSTANCE previous, const char *cmdLine, int showCommand);
// Sets the instance data without running anything (tests).
void FwInitInstanceData(HINSTANCE instance, const char *cmdLine, int showCommand);

#endif
