// The modal-owner stack of a document shown in another program's window.
#include "doc_priv.h"

namespace {
// Keeps owners in a fixed array inside the document and counts the pushes that do not fit, so pops
// still pair with pushes.
constexpr QSInt16 kModalOwners = static_cast<QSInt16>(sizeof(QVDocRec::modalOwners) / sizeof(QVPlatWindow));
}

void QVDocPushModalOwner(QVDoc doc, QVPlatWindow owner) {
  if (!doc) return;
  if (doc->modalOwnerCount < kModalOwners)
    doc->modalOwners[doc->modalOwnerCount++] = owner;
  else
    ++doc->modalOwnersRefused;
}

void QVDocPopModalOwner(QVDoc doc) {
  if (!doc) return;
  // Refused pushes are the newest, so they unwind first: after one refusal, the next pop leaves
  // the top owner stored.
  if (doc->modalOwnersRefused > 0)
    --doc->modalOwnersRefused;
  else if (doc->modalOwnerCount > 0)
    doc->modalOwners[--doc->modalOwnerCount] = nullptr;
}

QVPlatWindow QVDocGetTopModalOwner(QVDoc doc) {
  return doc && doc->modalOwnerCount > 0 ? doc->modalOwners[doc->modalOwnerCount - 1] : nullptr;
}
