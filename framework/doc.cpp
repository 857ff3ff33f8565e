// Documents of the framework and the views that show them.
#include "fw_doc.h"

#include <algorithm>

CFwDocView::~CFwDocView() = default;
CFwDocOwner::~CFwDocOwner() = default;

CFwDoc::CFwDoc() = default;

CFwDoc::~CFwDoc() {
  if (owner_) owner_->RemoveDocument(this);
}

bool CFwDoc::OnNewDocument() {
  DeleteContents();
  path_.clear();
  modified_ = false;
  return true;
}

bool CFwDoc::OnOpenDocument(const char *path) {
  DeleteContents();
  SetPathName(path);
  modified_ = false;
  return true;
}

bool CFwDoc::OnSaveDocument(const char *path) {
  if (path) SetPathName(path);
  modified_ = false;
  return true;
}

void CFwDoc::OnCloseDocument() {
  if (closing_) return;
  closing_ = true;
  // The views leave one by one while their frames close; keep the
  // document alive until all are gone.
  bool autoDelete = autoDelete_;
  autoDelete_ = false;
  while (!views_.empty()) {
    CFwDocView *view = views_.front();
    view->CloseFrameOfView();
    // A frame that did not let its view go must not make this loop spin.
    if (!views_.empty() && views_.front() == view) views_.erase(views_.begin());
  }
  autoDelete_ = autoDelete;
  closing_ = false;
  DeleteContents();
  if (autoDelete_) delete this;
}

void CFwDoc::DeleteContents() {}

void CFwDoc::SetTitle(const char *title) { title_ = title ? title : ""; }

bool CFwDoc::SaveModified() { return true; }

void CFwDoc::AddView(CFwDocView *view) {
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CFwDoc::RemoveView(CFwDocView *view) {
  auto it = std::find(views_.begin(), views_.end(), view);
  if (it == views_.end()) return;
  views_.erase(it);
  if (views_.empty() && autoDelete_ && !closing_) OnCloseDocument();
}

void CFwDoc::SetOwner(CFwDocOwner *owner) {
  if (owner_ == owner) return;
  if (owner_) owner_->RemoveDocument(this);
  owner_ = owner;
  if (owner_) owner_->AddDocument(this);
}
