// Scopes of a nested run (a form, a Type 3 glyph): the state stack it
// shares with the machine that runs it, and the save it holds on the port.
// Both undo themselves however the run ends.
#include "content_priv.h"

#include "gport.h"
#include "qs_error.h"

PDNestedStates::PDNestedStates(PDContentMachine nested, PDContentMachine parent) : nested_(nested), parent_(parent) {
  PDContentMachineBeginNested(nested, parent);
  open_ = true;
}

void PDNestedStates::End() {
  PDContentMachineEndNested(nested_, parent_);
  open_ = false;
}

PDNestedStates::~PDNestedStates() {
  if (!open_) return;
  // Back to the parent's states, whatever the nested run left pushed.
  QSArray shared = parent_->gstack;
  if ((QSInt32)shared->count > nested_->savedDepth) shared->count = (QSUns16)nested_->savedDepth;
  parent_->gstate = PDGStateTop(shared);
  nested_->gstack = nested_->ownStack;
  nested_->gstate = PDGStateTop(nested_->ownStack);
}

namespace {

// Only ports that keep a save depth answer it; others answer 0 always.
bool SaveDepthKnown(GPort *port) {
  const QSInt32 kind = GPortGetKind(port);
  return (kind == GPortKindRendering || kind == GPortKindGDI) && port->kindProcs && port->kindProcs->getSaveDepth;
}

}  // namespace

PDNestedSave::PDNestedSave(GPort *port, PDContentMachine nested) : port_(port), nested_(nested) {
  if (!port_) return;
  depth_ = GPortGetSaveDepth(port_);
  GPortGSave(port_);
  saved_ = true;
}

void PDNestedSave::Close() {
  if (!saved_) return;
  if (SaveDepthKnown(port_) && GPortGetSaveDepth(port_) < depth_) QSRaiseNoReturn(PDErrContentNestedDepth);
  Restore();
}

void PDNestedSave::Restore() {
  if (!saved_) return;
  saved_ = false;
  if (SaveDepthKnown(port_)) {
    for (int guard = 0; GPortGetSaveDepth(port_) > depth_ && guard < 4096; ++guard) GPortGRestore(port_);
    return;
  }
  // Each state the run left open was saved on the port too.
  const QSInt32 open = (QSInt32)nested_->gstack->count - (nested_->savedDepth + 1);
  for (QSInt32 i = 0; i <= open; ++i) GPortGRestore(port_);
}
