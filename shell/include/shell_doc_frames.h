// Documents in the main frame: the framework document that holds a viewer
// document (CPDFDoc), its MDI child frame (CPDFFrame) and the view that
// fills the frame (CDocView), the template that makes the three, the
// shell's "default" and "EXTERNAL" document-window types, the platform
// window class "QVDocWindow", and the shell's document close that keeps
// the framework side and the viewer document in step.
#ifndef SHELL_DOC_FRAMES_H
#define SHELL_DOC_FRAMES_H

#ifndef _WIN32
#error "shell_doc_frames.h is for Windows builds"
#endif

#include "fw_win.h"
#include "qs_hft.h"
#include "qv_doc.h"
#include "qv_platform.h"

class CPDFFrame;

// Matches every file with the highest confidence.
class CPDFDocTemplate : public CFwDocTemplate {
 public:
  CPDFDocTemplate();
  Confidence MatchDocType(const char *path) override;
};

class CPDFDoc : public CFwDoc {
 public:
  bool OnNewDocument() override;
  // Makes the viewer document of the pending open (the path is not used).
  bool OnOpenDocument(const char *path) override;
  bool OnSaveDocument(const char *path) override;
  // Closes through the viewer, which calls back into ShellDocClose.
  void OnCloseDocument() override;
  void SetTitle(const char *title) override;

  // The frame of the first view, or none.
  CPDFFrame *GetFrame() const;
  // The framework side of a close the viewer makes: frames and views go,
  // the object stays (the viewer's close runs with auto-delete off).
  void CloseForCore();

  QVDoc viewerDoc = nullptr;
};

class CPDFFrame : public CFwMdiChildWnd {
 public:
  CPDFFrame();
  bool PreCreateWindow(CREATESTRUCTA &cs) override;
  void ActivateFrame(int showCommand = -1) override;
  bool OnCreateClient(CREATESTRUCTA &cs, CFwCreateContext *context) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  CPDFDoc *GetDocument() const { return document_; }
  void SetDocument(CPDFDoc *doc) { document_ = doc; }
  CFwView *GetDocView() const { return docView_; }
  QSUns16 HandleKey(QSInt16 key);
  void HandleKeyUp();
  // A turn of the mouse wheel (the message's signed delta) scrolls the page
  // view by lines, as its scroll bar's arrows do.
  void HandleWheel(QSInt32 delta);

 private:
  CPDFDoc *document_ = nullptr;
  QSInt32 wheelRest_ = 0;
  CFwView *docView_ = nullptr;
  QSInt32 firstActivation_ = 1;
};

// Draws nothing itself (its child windows draw); passes keys to its frame.
class CDocView : public CFwView {
 public:
  bool PreCreateWindow(CREATESTRUCTA &cs) override;
  void OnDraw(HDC dc) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
// Registers the frame classes made by name (start-up).
void ShellRegisterFrameClasses();

// An MDI frame without a window list, made by its class name through the
// framework's dynamic creation; its active child is sized to the whole
// client whenever the frame is.
class CExternalMDIFrameWnd : public CFwMdiFrameWnd {
 public:
  bool OnCreateClient(CREATESTRUCTA &cs, CFwCreateContext *context) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The template the application adds at start-up (the application owns
// it); the shell forgets it when the application ends.
CPDFDocTemplate *ShellNewDocTemplate();
CPDFDocTemplate *ShellDocTemplate();
void ShellForgetDocTemplate();

// The shell's replacement of "QuilView" slot 47.
QSBool QSCALL ShellDocClose(QVDoc doc, QSBool noSave);
// Puts ShellDocClose in slot 47 (replaceable in turn); false when the
// table could not be had.
bool ShellReplaceDocClose();
// The entry the shell put in slot 47, or none.
HFTEntry ShellDocCloseEntry();
// Forgets the replacement (the table goes with the core).
void ShellForgetDocClose();

extern const QVDocWindowType gShellDefaultDocWindowType;  // "default"
extern const QVWindowClassProcs gWinDocWindowClass;       // "QVDocWindow"
// Registers the shell's "default" type and its "EXTERNAL" type (the core's
// record of that name with the shell's printing entries), hiding the
// core's records of those names.
void ShellRegisterDocWindowTypes();

#endif
