// Documents of the framework: a document knows the views that show it and
// closes with them. The document template (Windows side) makes a document,
// its frame and its view together; this part holds what needs no window.
#ifndef FW_DOC_H
#define FW_DOC_H

#include <string>
#include <vector>

#include "fw_cmd.h"

class CFwDoc;

// A view as its document sees it.
class CFwDocView {
 public:
  virtual ~CFwDocView();
  // Closes the frame that holds this view; the frame's destruction takes
  // the view away from the document (RemoveView).
  virtual void CloseFrameOfView() = 0;
};

// The owner of a list of documents (the template).
class CFwDocOwner {
 public:
  virtual ~CFwDocOwner();
  virtual void AddDocument(CFwDoc *doc) = 0;
  virtual void RemoveDocument(CFwDoc *doc) = 0;
};

class CFwDoc : public CFwCmdTarget {
 public:
  CFwDoc();
  ~CFwDoc() override;

  virtual bool OnNewDocument();
  virtual bool OnOpenDocument(const char *path);
  virtual bool OnSaveDocument(const char *path);
  // Closes every frame that shows the document, then deletes it when
  // auto-delete is set.
  virtual void OnCloseDocument();
  virtual void DeleteContents();
  virtual void SetTitle(const char *title);
  // Asked before the last frame closes: false keeps it open.
  virtual bool SaveModified();

  const std::string &GetTitle() const { return title_; }
  const std::string &GetPathName() const { return path_; }
  void SetPathName(const char *path) { path_ = path ? path : ""; }
  bool IsModified() const { return modified_; }
  void SetModified(bool on) { modified_ = on; }
  bool AutoDelete() const { return autoDelete_; }
  void SetAutoDelete(bool on) { autoDelete_ = on; }

  void AddView(CFwDocView *view);
  // Called by a view that goes away; with no view left and auto-delete
  // set, the document closes.
  void RemoveView(CFwDocView *view);
  size_t ViewCount() const { return views_.size(); }
  CFwDocView *ViewAt(size_t i) const { return i < views_.size() ? views_[i] : nullptr; }

  CFwDocOwner *Owner() const { return owner_; }
  // Registers with the owner (and leaves the previous one).
  void SetOwner(CFwDocOwner *owner);

 protected:
  std::string title_;
  std::string path_;
  bool modified_ = false;
  bool autoDelete_ = true;
  bool closing_ = false;
  std::vector<CFwDocView *> views_;
  CFwDocOwner *owner_ = nullptr;
};

#endif
