// Transition handlers: the safe calls, the option machinery, the built-in
// records with "R" and "Random", and the copy and step primitives.
#include "qv_trans.h"

#include <cstring>

#include "lym_doc.h"
#include "pd_trans.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_fixed.h"
#include "qs_text.h"
#include "qs_time.h"
#include "qv_app.h"
#include "qv_fullscreen.h"
#include "qv_port.h"
#include "qv_startup.h"
#include "qv_sys.h"
#include "qv_try.h"
#include "trans_priv.h"

namespace {

// Supplies the built-in transition styles as handler records, along with the wrappers through
// which handlers are called. An option's UI text is the key: it finds the handler, and SetOption
// turns it into dictionary values that ReadParams later reads back. Perform passes those values
// and the two surfaces to the drawing function of the style, while the random style picks another
// handler's option and performs that. QVTransFillBuiltIns hooks the registration into startup, and
// the copy and wait functions at the end move the pixels and pace the steps.
constexpr QSInt32 kOptionBuffer = 256;

// The values index both kStylesTable and gBuiltIns, so the table's rows must stay in this order;
// kStyles is their count.
enum Style { kR, kWipe, kSplit, kBlinds, kBox, kGlitter, kDissolve, kRandom, kStyles };

// The parameters one option sets.
struct Option {
  // The UI string whose text is shown and is also what option names are matched against.
  QSInt32 string;
  // An angle in degrees, written for Wipe and Glitter only; in the other rows it is not used.
  QSInt32 di;
  const char *dm;  // none: not set
  const char *m;
};

struct StyleDesc {
  const char *name;
  Option options[4];
  QSInt32 count;
  // When false the record gets no SetOption procedure, so choosing the option writes no
  // parameters.
  bool setsOptions;
};

const StyleDesc kStylesTable[kStyles] = {
    {"R", {{387, 0, nullptr, nullptr}}, 1, false},
    {"Wipe",
     {{371, 0, nullptr, nullptr},
      {370, 180, nullptr, nullptr},
      {373, 270, nullptr, nullptr},
      {372, 90, nullptr, nullptr}},
     4,
     true},
    {"Split", {{374, 0, "H", "I"}, {375, 0, "H", "O"}, {376, 0, "V", "I"}, {377, 0, "V", "O"}}, 4, true},
    {"Blinds", {{379, 0, "H", nullptr}, {378, 0, "V", nullptr}}, 2, true},
    {"Box", {{380, 0, nullptr, "I"}, {381, 0, nullptr, "O"}}, 2, true},
    {"Glitter", {{382, 0, nullptr, nullptr}, {383, 270, nullptr, nullptr}, {384, 315, nullptr, nullptr}}, 3, true},
    {"Dissolve", {{385, 0, nullptr, nullptr}}, 1, false},
    {"Random", {{386, 0, nullptr, nullptr}}, 1, false},
};

// The record must stay the first member: handlers are handed out as pointers to it, and Of casts
// them back to the whole struct. That holds for built-in handlers only.
struct BuiltIn {
  QVTransHandlerRec rec;
  Style style;
};

BuiltIn gBuiltIns[kStyles];
const QVTransContextProcs *gContextProcs = nullptr;

const BuiltIn *Of(QVTransHandler h) { return reinterpret_cast<const BuiltIn *>(h); }
const StyleDesc &DescOf(QVTransHandler h) { return kStylesTable[Of(h)->style]; }

// Without a buffer the full length is returned, otherwise the length that was copied: "Dissolve"
// into 5 bytes gives "Diss" and 4.
QSInt32 CopyText(const char *text, char *buffer, QSInt32 size) {
  QSInt32 n = (QSInt32)std::strlen(text);
  if (!buffer || size <= 0) return n;
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, (size_t)n);
  buffer[n] = 0;
  return n;
}

QSInt32 LoadOption(const Option &o, char *buffer, QSInt32 size) {
  char text[kOptionBuffer] = "";
  QVSysLoadString(o.string, text, sizeof text);
  return CopyText(text, buffer, size);
}

QSAtom QSCALL GetType(QVTransHandler h) { return QSAtomFromString(DescOf(h).name); }

// The option whose parameters the transition holds; values a style does
// not know count as its defaults.
QSInt32 QSCALL GetOptionText(QVTransHandler h, LymObj transition, char *buffer, QSInt32 size) {
  const StyleDesc &d = DescOf(h);
  const qvtrans::Params p = qvtrans::ReadParams(transition);
  QSInt32 di = p.di;
  // Split heeds direction and motion only when Dm is H or V; otherwise it is reported as
  // horizontal and inward, its first option.
  const bool vertical = p.dmKnown && p.vertical, outward = p.dmKnown && p.outward;
  // The first option stands when nothing matches; styles with a single option match it at once.
  QSInt32 found = 0;
  for (QSInt32 i = 0; i < d.count; i++) {
    const Option &o = d.options[i];
    bool match = true;
    switch (Of(h)->style) {
      case kWipe:
        // An angle of 45, say, counts as 0 and so selects the first row.
        if (di != 90 && di != 180 && di != 270) di = 0;
        match = o.di == di;
        break;
      case kGlitter:
        if (di != 270 && di != 315) di = 0;
        match = o.di == di;
        break;
      case kSplit: match = (o.dm[0] == 'V') == vertical && (o.m[0] == 'O') == outward; break;
      case kBlinds: match = (o.dm[0] == 'V') == p.vertical; break;
      case kBox: match = (o.m[0] == 'O') == p.outward; break;
      default: break;
    }
    if (match) {
      found = i;
      break;
    }
  }
  return LoadOption(d.options[found], buffer, size);
}

QSInt32 QSCALL GetOptionName(QVTransHandler h, QSInt32 index, char *buffer, QSInt32 size) {
  const StyleDesc &d = DescOf(h);
  // The 0 past the last option is what ends the loop in EnumHandlerOptions.
  if (index < 0 || index >= d.count) return 0;
  return LoadOption(d.options[index], buffer, size);
}

void QSCALL SetOption(QVTransHandler h, const char *name, LymObj transition) {
  if (!name) return;
  const StyleDesc &d = DescOf(h);
  for (QSInt32 i = 0; i < d.count; i++) {
    char text[kOptionBuffer] = "";
    QVSysLoadString(d.options[i].string, text, sizeof text);
    // The comparison is exact and uses the text as loaded now, so a name that differs from it
    // leaves the transition untouched.
    if (std::strcmp(text, name) != 0) continue;
    const Option &o = d.options[i];
    LymDoc doc = LymObjGetDoc(transition);
    if (Of(h)->style == kWipe || Of(h)->style == kGlitter)
      LymDictPutValue(transition, QSAtomFromString("Di"), LymFixedNew(doc, 0, QSIntToFixed(o.di)));
    if (o.dm) LymDictPutValue(transition, QSAtomFromString("Dm"), LymNameNew(doc, 0, QSAtomFromString(o.dm)));
    if (o.m) LymDictPutValue(transition, QSAtomFromString("M"), LymNameNew(doc, 0, QSAtomFromString(o.m)));
    return;
  }
}

void CopyWhole(const QVTransSurface *from, const QVTransSurface *to) {
  const QVLongRect r = qvtrans::SurfaceRect(from);
  QVTransCopyRect(from, to, &r);
}

void QSCALL Perform(QVTransHandler h, LymObj transition, void *source, void *destination, QSFixed duration) {
  auto *from = static_cast<const QVTransSurface *>(source);
  auto *to = static_cast<const QVTransSurface *>(destination);
  if (!from || !to) return;
  const qvtrans::Params p = qvtrans::ReadParams(transition);
  switch (Of(h)->style) {
    case kWipe: qvtrans::Wipe(from, to, p.di, duration); break;
    case kSplit: qvtrans::Split(from, to, p, duration); break;
    case kBlinds: qvtrans::Blinds(from, to, p.vertical, duration); break;
    case kBox: qvtrans::Box(from, to, p.outward, duration); break;
    case kGlitter: qvtrans::Glitter(from, to, p.di, duration); break;
    case kDissolve: qvtrans::Dissolve(from, to, duration); break;
    // R ends up here: the new picture appears in one copy, and the duration is not used.
    default: CopyWhole(from, to); break;
  }
}

// "Random" picks among the options of the other handlers: picking its own
// would draw nothing new and, with no other option left, never end.
bool IsRandom(QVTransHandler h) { return h == &gBuiltIns[kRandom].rec; }

// Serves both passes of PerformRandom: seen first counts the options, then starts again from 0 as
// a running index until it meets wanted.
struct Pick {
  QSInt32 wanted;
  QSInt32 seen;
  QVTransHandler handler;
  char name[kOptionBuffer];
};

QSBool QSCALL CountOption(QVTransHandler h, const char *, void *data) {
  if (!IsRandom(h)) ++static_cast<Pick *>(data)->seen;
  return 1;
}

QSBool QSCALL PickOption(QVTransHandler h, const char *name, void *data) {
  auto *pick = static_cast<Pick *>(data);
  // Must skip the same handlers as CountOption, or the index would not agree with the count.
  if (IsRandom(h)) return 1;
  if (pick->seen++ != pick->wanted) return 1;
  pick->handler = h;
  CopyText(name, pick->name, sizeof pick->name);
  return 0;
}

struct Offer {
  const char *name;
  QVTransHandler handler;
};

QSBool QSCALL FindOffer(QVTransHandler h, const char *name, void *data) {
  auto *offer = static_cast<Offer *>(data);
  if (std::strcmp(name, offer->name) != 0) return 1;
  offer->handler = h;
  // Ends the search, so the first handler wins when several offer the same name.
  return 0;
}

QVTransHandler HandlerOffering(const char *name) {
  Offer offer{name, nullptr};
  QVTransEnumOptionNames(FindOffer, &offer);
  return offer.handler;
}

// The handler's own initial values go in before the option, so that the option's values replace
// them. If an error is raised on the way, the null transition is returned instead of a half-built
// one.
LymObj NewTransition(QVTransHandler h, LymDoc doc, const char *name, QSFixed duration) {
  LymObj trans = PDTransNull();
  if (QSTry([&] {
        trans = PDTransNew(doc, QVTransHandlerGetType(h), duration);
        QVTransHandlerInitTrans(h, trans);
        QVTransHandlerSetOption(h, name, trans);
      }))
    trans = PDTransNull();
  return trans;
}

void QSCALL PerformRandom(QVTransHandler, LymObj, void *source, void *destination, QSFixed duration) {
  auto *from = static_cast<QVTransSurface *>(source);
  auto *to = static_cast<QVTransSurface *>(destination);
  if (!from || !to) return;
  Pick pick{};
  QVTransEnumOptionNames(CountOption, &pick);
  if (pick.seen == 0) {
    CopyWhole(from, to);
    return;
  }
  // Scales a draw below 32768 to an index: with 10 options, 16384 gives 5 and 32767 gives 9. The
  // product is taken in 64 bits so that it cannot overflow.
  pick.wanted = (QSInt32)(((long long)(QSUns16)QSRandom() * pick.seen) / 32768);
  pick.seen = 0;
  QVTransEnumOptionNames(PickOption, &pick);
  if (!pick.handler) return;
  // A transition object needs a document to live in, so a temporary one is made; it is closed only
  // after the performance, as trans belongs to it.
  LymDoc scratch = LymDocNew(0);
  QVTransHandler maker = HandlerOffering(pick.name);
  LymObj trans = maker ? NewTransition(maker, scratch, pick.name, duration) : PDTransNull();
  // Errors stop here, so that the temporary document is still closed after a failed performance.
  QSTryIgnore([&] { QVTransHandlerPerform(pick.handler, trans, from, to, duration); });
  QSTryIgnore([&] { LymDocClose(scratch); });
}

struct OptionEnum {
  QVTransOptionProc proc;
  void *clientData;
  bool stopped;
};

QSBool QSCALL EnumHandlerOptions(QVTransHandler h, void *data) {
  auto *e = static_cast<OptionEnum *>(data);
  // There is no count to ask for: a name of length 0 ends the list. An error in the handler does
  // so too, since the wrapper turns it into 0.
  for (QSInt32 i = 0;; i++) {
    char name[kOptionBuffer] = "";
    if (QVTransHandlerGetOptionName(h, i, name, sizeof name) == 0) break;
    if (!e->proc(h, name, e->clientData)) {
      e->stopped = true;
      return 0;
    }
  }
  return 1;
}

// The transition is made to last one second. If the dictionary's document cannot be had, the
// result is the null transition.
LymObj FullScreenTransition(LymObj dict, const char *optionName) {
  LymDoc doc = nullptr;
  QVTryOptional([&] { doc = LymObjGetDoc(dict); });
  return doc ? QVTransNewFromOptionName(doc, optionName, QSFixedOne) : PDTransNull();
}

void (*gOtherRegisterTools)(void);

// Runs the procedure that was installed before this one, then adds the built-in handlers after it.
void RegisterTools() {
  if (gOtherRegisterTools) gOtherRegisterTools();
  QVRegisterBuiltInTransHandlers();
}

}  // namespace

// The port decides when a surface has one; the context's rectangle counts only without it.
QVLongRect qvtrans::SurfaceRect(const QVTransSurface *s) { return s->port ? s->portRect : s->contextRect; }

qvtrans::Params qvtrans::ReadParams(LymObj transition) {
  Params p;
  if (LymObjGetType(transition) != LymTypeDict) return p;
  // Each key is read in a block of its own, so an error at one leaves its default in place and the
  // others are still read.
  QVTryOptional([&] {
    LymObj di = LymDictGetValue(transition, QSAtomFromString("Di"));
    // Di may be an integer or a 16.16 fixed number. The latter is rounded by adding a half,
    // 0x8000, before the shift: 89.5 becomes 90.
    if (LymObjGetType(di) == LymTypeInteger)
      p.di = LymIntegerGetValue(di);
    else if (LymObjGetType(di) == LymTypeFixed)
      p.di = (QSInt32)(((long long)LymFixedGetValue(di) + 0x8000) >> 16);
  });
  QVTryOptional([&] {
    LymObj dm = LymDictGetValue(transition, QSAtomFromString("Dm"));
    if (LymObjGetType(dm) != LymTypeName) return;
    QSAtom a = LymNameGetAtom(dm);
    p.vertical = a == QSAtomFromString("V");
    // Keeps a real H apart from a missing or unknown name, both of which leave vertical false.
    p.dmKnown = p.vertical || a == QSAtomFromString("H");
  });
  QVTryOptional([&] {
    LymObj m = LymDictGetValue(transition, QSAtomFromString("M"));
    if (LymObjGetType(m) == LymTypeName) p.outward = LymNameGetAtom(m) == QSAtomFromString("O");
  });
  return p;
}

QSAtom QVTransHandlerGetType(QVTransHandler h) {
  QSAtom type = 0;
  if (!h || !h->GetType) return 0;
  if (QSTry([&] { type = h->GetType(h); })) return 0;
  return type;
}

// Unlike the other handler calls here, this one lets an error raised by the handler through to the
// caller.
void QVTransHandlerPerform(QVTransHandler h, LymObj transition, QVTransSurface *source, QVTransSurface *destination,
                           QSFixed duration) {
  if (h && h->Perform) h->Perform(h, transition, source, destination, duration);
}

QSInt32 QVTransHandlerGetOptionName(QVTransHandler h, QSInt32 index, char *buffer, QSInt32 size) {
  QSInt32 length = 0;
  if (!h || !h->GetOptionName) return 0;
  if (QSTry([&] { length = h->GetOptionName(h, index, buffer, size); })) return 0;
  return length;
}

void QVTransHandlerInitTrans(QVTransHandler h, LymObj transition) {
  if (h && h->InitTrans) QVTryOptional([&] { h->InitTrans(h, transition); });
}

void QVTransHandlerSetOption(QVTransHandler h, const char *optionName, LymObj transition) {
  if (h && h->SetOption) QVTryOptional([&] { h->SetOption(h, optionName, transition); });
}

void QVTransEnumOptionNames(QVTransOptionProc proc, void *clientData) {
  if (!proc) return;
  OptionEnum e{proc, clientData, false};
  QVAppEnumTransHandlers(EnumHandlerOptions, &e);
}

LymObj QVTransNewFromOptionName(LymDoc doc, const char *optionName, QSFixed duration) {
  if (!doc || !optionName) return PDTransNull();
  QVTransHandler h = HandlerOffering(optionName);
  return h ? NewTransition(h, doc, optionName, duration) : PDTransNull();
}

void QVRegisterBuiltInTransHandlers(void) {
  for (int s = 0; s < kStyles; s++) {
    BuiltIn &b = gBuiltIns[s];
    b = BuiltIn{};
    // Set before the record is registered, because GetType and the other procedures look the style
    // up through it.
    b.style = (Style)s;
    b.rec.size = sizeof(QVTransHandlerRec);
    b.rec.GetType = GetType;
    b.rec.Perform = s == kRandom ? PerformRandom : Perform;
    b.rec.GetOptionText = GetOptionText;
    b.rec.GetOptionName = GetOptionName;
    if (kStylesTable[s].setsOptions) b.rec.SetOption = SetOption;
    QVAppRegisterTransHandler(&b.rec);
  }
}

void QVTransFillBuiltIns(QVAppBuiltInProcs *procs) {
  QVAppSetFullScreenTransitionProc(FullScreenTransition);
  if (!procs) return;
  // On a second call the table may already hold RegisterTools; saving that as the previous
  // procedure would make it call itself without end.
  if (procs->registerTools != RegisterTools) gOtherRegisterTools = procs->registerTools;
  procs->registerTools = RegisterTools;
}

// Only the pointer is kept, so the table must last as long as copies are made through it.
void QVTransSetContextProcs(const QVTransContextProcs *procs) { gContextProcs = procs; }

void QVTransCopyRect(const QVTransSurface *source, const QVTransSurface *destination, const QVLongRect *rect) {
  if (!source || !destination || !rect) return;
  const QVLongRect from = qvtrans::SurfaceRect(source), to = qvtrans::SurfaceRect(destination);
  // The rectangle is given in the source's coordinates. With the source at left 0 and the
  // destination at left 100, a span from 10 to 30 lands at 110 to 130.
  const QSInt32 dx = to.left - from.left, dy = to.top - from.top;
  QVLongRect moved{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  // Ports are used only when both surfaces have one; otherwise both need a context, or nothing is
  // copied.
  if (source->port && destination->port) {
    QVPortCopyBits(source->port, rect, destination->port, &moved);
    return;
  }
  const QVTransContextProcs *p = gContextProcs;
  if (!p || !p->CopyBits || !source->context || !destination->context) return;
  // Contexts copy with their window origin at (0, 0); each gets its own
  // back afterwards.
  void *contexts[2] = {source->context, destination->context};
  QSInt32 ox[2] = {0, 0}, oy[2] = {0, 0};
  bool reset[2] = {false, false};
  for (int i = 0; i < 2; i++) {
    // When both surfaces share a context, its origin is saved and restored once.
    if (i == 1 && contexts[1] == contexts[0]) break;
    if (p->GetWindowOrigin) p->GetWindowOrigin(contexts[i], &ox[i], &oy[i]);
    // Marked for restoring only when SetWindowOrigin exists, so the loop at the end can call it
    // without a test.
    if ((ox[i] || oy[i]) && p->SetWindowOrigin) {
      p->SetWindowOrigin(contexts[i], 0, 0);
      reset[i] = true;
    }
  }
  p->CopyBits(destination->context, moved.left, moved.top, rect->right - rect->left, rect->bottom - rect->top,
              source->context, rect->left, rect->top);
  if (p->Flush) p->Flush();
  for (int i = 1; i >= 0; i--)
    if (reset[i]) p->SetWindowOrigin(contexts[i], ox[i], oy[i]);
}

// Waits until the step's share of the duration has passed, at 60 ticks a second: step 5 of 10 over
// 2.0 seconds is due 60 ticks after start. Being reckoned from the start, a slow step does not
// delay the later ones.
void QVTransWaitUntil(QSUns32 start, QSInt32 step, QSInt32 steps, QSFixed duration) {
  if (steps <= 0) return;
  const double seconds = (double)duration / 65536.0;
  const double share = (double)step / steps * seconds * 60.0;
  const QSUns32 due = start + (QSUns32)(long long)share;
  // The signed difference keeps the comparison right when the tick counter wraps round to 0. The
  // loop keeps the processor busy and ends on the first tick after the due one.
  while ((QSInt32)(QSGetTicks() - due) <= 0) {
  }
}
