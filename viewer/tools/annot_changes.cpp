// The page views follow changes of annotations in their documents: the
// area an annotation leaves or takes is drawn again, the lists are made
// again, an annotation that becomes hidden stops being selected, and the
// note window follows the selected note.
#include <vector>

#include "annot_layer_priv.h"
#include "doc_priv.h"
#include "pageview_priv.h"
#include "pd_annot.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_notify.h"
#include "qv_annot_layer.h"
#include "qv_app.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_prefs.h"
#include "qv_selection.h"
#include "qv_text_note.h"
#include "qv_try.h"
#include "qv_view.h"

namespace {

constexpr QSUns32 kHiddenFlag = 2;

// The page views showing a document of the object, not inside a nested
// operation and showing a page.
std::vector<QVPageView> ViewsOf(LymDoc lymDoc) {
  struct Found {
    LymDoc lymDoc;
    std::vector<QVPageView> views;
  } found{lymDoc, {}};
  QVAppEnumDocs(
      [](QVDoc doc, void *data) -> QSBool {
        auto *f = static_cast<Found *>(data);
        QVPageView pv = doc->pageView;
        if (!pv || !doc->pdDoc) return 1;
        QVTryOptional([&] {
          if (PDDocGetLymDoc(doc->pdDoc) == f->lymDoc) f->views.push_back(pv);
        });
        return 1;
      },
      &found);
  return found.views;
}

bool MayDraw(QVPageView pv) { return pv->opNesting <= 0 && pv->page; }

LymDoc DocOfAnnot(LymObj annot) {
  LymDoc doc = nullptr;
  QVTryOptional([&] { doc = LymObjGetDoc(annot); });
  return doc;
}

LymDoc DocOfPage(PDPage page) {
  LymDoc doc = nullptr;
  QVTryOptional([&] { doc = PDDocGetLymDoc(PDPageGetDoc(page)); });
  return doc;
}

// The annotation's area on its page: the selected annotation's page, else
// the first visible page that holds it.
void Invalidate(QVPageView pv, LymObj annot) {
  if (!MayDraw(pv)) return;
  QVTryOptional([&] {
    QSInt32 page = QVPageViewGetSelectedAnnotPage(pv);
    if (page < 0 || !QVDocIsAnnotSelected(pv->doc, annot)) page = QVPageViewFindAnnotPageVisible(pv, annot);
    qvannot::InvalidateAnnot(pv, annot, page);
  });
}

QSInt32 PageNumber(PDPage page) {
  QSInt32 number = -1;
  QVTryOptional([&] { number = PDPageGetNumber(page); });
  return number;
}

void QSCALL BeforeChange(QSUns32 annot0, QSUns32 annot1, QSInt32, void *) {
  const LymObj annot{annot0, annot1};
  for (QVPageView pv : ViewsOf(DocOfAnnot(annot))) Invalidate(pv, annot);
}

// A hidden selected annotation stops being selected.
void DeselectIfHidden(QVPageView pv, LymObj annot) {
  QVTryOptional([&] {
    if ((PDAnnotGetFlags(annot) & kHiddenFlag) && !QVAppGetPreference(qvpShowHiddenAnnots) &&
        QVDocIsAnnotSelected(pv->doc, annot))
      (void)QVDocClearSelection(pv->doc, 1);
  });
}

// The note window follows a change of the selected note: Open opens or
// closes it, Contents reloads it, Rect moves it, other keys lay it out
// again. False when the change is to be drawn instead.
bool FollowNote(QVPageView pv, LymObj annot, QSInt32 key) {
  bool note = false;
  QVTryOptional([&] { note = QVDocIsAnnotSelected(pv->doc, annot) && PDAnnotGetSubtype(annot) == QSAtom_Text; });
  if (!note) return false;
  QVView window = QVPageViewGetAnnotEditView(pv);
  const bool shown = window && QVViewIsShown(window);
  if (key != (QSInt32)QSAtom_Open && !shown) return false;
  qvannot::SelectedPageScope page(pv);
  QVTryOptional([&] {
    switch (key) {
      case QSAtom_Open: {
        const bool open = PDTextAnnotIsOpen(annot) != 0;
        if (open && !shown)
          QVPageViewOpenNoteWindow(pv, annot);
        else if (!open && shown)
          QVPageViewCloseNoteWindow(pv);
        break;
      }
      case QSAtom_F: DeselectIfHidden(pv, annot); break;
      case QSAtom_Contents: QVPageViewLoadNoteText(pv, annot); break;
      case QSAtom_Rect: {
        QSDevRect rect{};
        QVTextAnnotGetDeviceRect(annot, pv, &rect, 1);
        QVPageViewMoveAnnotEditView(pv, &rect);
        break;
      }
      default: QVViewUpdateLayout(window); break;
    }
  });
  return true;
}

void QSCALL AfterChange(QSUns32 annot0, QSUns32 annot1, QSInt32 key, QSErrorCode, void *) {
  const LymObj annot{annot0, annot1};
  for (QVPageView pv : ViewsOf(DocOfAnnot(annot))) {
    if (key == (QSInt32)QSAtom_F) DeselectIfHidden(pv, annot);
    QVPageViewBuildAnnotList(pv);
    if (!FollowNote(pv, annot, key)) Invalidate(pv, annot);
  }
}

void QSCALL AfterAdd(void *page, QSUns32 annot0, QSUns32 annot1, QSErrorCode, void *) {
  const LymObj annot{annot0, annot1};
  for (QVPageView pv : ViewsOf(DocOfPage(static_cast<PDPage>(page)))) {
    QVPageViewBuildAnnotList(pv);
    if (MayDraw(pv)) qvannot::InvalidateAnnot(pv, annot, PageNumber(static_cast<PDPage>(page)));
  }
}

void QSCALL BeforeRemove(void *page, QSInt32 index, void *) {
  LymObj annot{};
  if (QSTry([&] { annot = PDPageGetAnnot(static_cast<PDPage>(page), index); })) return;
  for (QVPageView pv : ViewsOf(DocOfPage(static_cast<PDPage>(page)))) {
    if (qvannot::HoverIs(annot)) QVAnnotEndHover();
    if (MayDraw(pv)) qvannot::InvalidateAnnot(pv, annot, PageNumber(static_cast<PDPage>(page)));
  }
}

void QSCALL AfterRemove(void *page, QSInt32, QSErrorCode, void *) {
  for (QVPageView pv : ViewsOf(DocOfPage(static_cast<PDPage>(page)))) QVPageViewBuildAnnotList(pv);
}

struct Registration {
  QSInt32 kind;
  void *proc;
};
const Registration kRegistrations[] = {{40, (void *)BeforeChange},
                                       {41, (void *)AfterChange},
                                       {36, (void *)AfterAdd},
                                       {37, (void *)BeforeRemove},
                                       {38, (void *)AfterRemove}};

}  // namespace

namespace qvannot {

void WatchChanges(bool on) {
  for (const Registration &r : kRegistrations) {
    QSNotifierUnregister(r.kind, nullptr, r.proc, nullptr);
    if (on) QSNotifierRegister(r.kind, nullptr, r.proc, nullptr);
  }
}

}  // namespace qvannot
