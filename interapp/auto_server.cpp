// The class factories of the creatable classes, in the order the four
// groups make them: value classes, documents, the application, viewer
// documents.
#include "auto_server.h"

namespace {

template <class T>
CFwAutoTarget *Make() {
  return new T;
}

// Value classes.
CFwOleObjectFactory gRect(AUTO_CLSID_RECT, "QuilTess.Rect", &Make<CQuilRect>);
CFwOleObjectFactory gTime(AUTO_CLSID_TIME, "QuilTess.Time", &Make<CQuilTime>);
CFwOleObjectFactory gHiliteList(AUTO_CLSID_HILITELIST, "QuilTess.HiliteList", &Make<CQuilHiliteList>);
CFwOleObjectFactory gPoint(AUTO_CLSID_POINT, "QuilTess.Point", &Make<CQuilPoint>);
CFwOleObjectFactory gMatrix(AUTO_CLSID_MATRIX, "QuilTess.Matrix", &Make<CQuilMatrix>);
// The application.
CFwOleObjectFactory gApp(AUTO_CLSID_APP, "QuilTess.App", &Make<CQuilApp>);

}  // namespace

CFwAutoTarget *AutoCreateByProgId(const char *progId) {
  CFwOleObjectFactory *factory = CFwOleObjectFactory::FindByProgId(progId);
  return factory ? factory->CreateObject() : nullptr;
}

CFwAutoTarget *AutoNewQVDoc(QVDoc) { return nullptr; }

int AutoFactoryCount() {
  int n = 0;
  for (CFwOleObjectFactory *f = CFwOleObjectFactory::First(); f; f = f->Next()) ++n;
  return n;
}
