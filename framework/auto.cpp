// The framework's automation: dispatch maps, values, the live-object count and class factories.
#include "fw_auto.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// The COM side of the dispatch slot and the default quit (framework/win/).
extern const void *const kFwDispatchVtable;
void FwWinOleQuit();
#endif

bool FwGuidEqual(const FwGuid &a, const FwGuid &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

FwAutoValue FwAutoValue::I2(int16_t v) {
  FwAutoValue r;
  r.type = FwVt::I2;
  r.i = v;
  return r;
}
FwAutoValue FwAutoValue::I4(int32_t v) {
  FwAutoValue r;
  r.type = FwVt::I4;
  r.i = v;
  return r;
}
FwAutoValue FwAutoValue::R4(float v) {
  FwAutoValue r;
  r.type = FwVt::R4;
  r.r = v;
  return r;
}
FwAutoValue FwAutoValue::Bool(bool v) {
  FwAutoValue r;
  r.type = FwVt::Bool;
  r.i = v ? 1 : 0;
  return r;
}
FwAutoValue FwAutoValue::BStr(const char *v) {
  FwAutoValue r;
  r.type = FwVt::BStr;
  r.text = v ? v : "";
  r.nullText = !v;
  return r;
}
FwAutoValue FwAutoValue::Dispatch(CFwAutoTarget *v) {
  FwAutoValue r;
  r.type = FwVt::Dispatch;
  r.object = v;
  return r;
}

bool FwAutoCoerce(const FwAutoValue &v, FwVt t, FwAutoValue *out) {
  if (v.type == t) {
    *out = v;
    return true;
  }
  // Numbers as a double, then into the type asked for.
  double number = 0;
  switch (v.type) {
    case FwVt::I2:
    case FwVt::I4:
    case FwVt::Bool: number = v.i; break;
    case FwVt::R4: number = v.r; break;
    case FwVt::Empty: number = 0; break;
    case FwVt::BStr: {
      if (t == FwVt::Dispatch) return false;
      char *end = nullptr;
      number = std::strtod(v.text.c_str(), &end);
      if (v.text.empty() || (end && *end)) return false;
      break;
    }
    case FwVt::Dispatch:
      if (t == FwVt::Empty) return false;
      return false;
  }
  switch (t) {
    case FwVt::I2:
      if (number < -32768.0 || number > 32767.0) return false;
      *out = FwAutoValue::I2(static_cast<int16_t>(number < 0 ? number - 0.5 : number + 0.5));
      return true;
    case FwVt::I4:
      if (number < -2147483648.0 || number > 2147483647.0) return false;
      *out = FwAutoValue::I4(static_cast<int32_t>(number < 0 ? number - 0.5 : number + 0.5));
      return true;
    case FwVt::R4: *out = FwAutoValue::R4(static_cast<float>(number)); return true;
    case FwVt::Bool: *out = FwAutoValue::Bool(number != 0); return true;
    case FwVt::BStr: {
      char text[64];
      if (v.type == FwVt::R4)
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v.r));
      else
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(v.i));
      *out = FwAutoValue::BStr(text);
      return true;
    }
    case FwVt::Dispatch:
      // Nothing given stands for no object.
      if (v.type != FwVt::Empty) return false;
      *out = FwAutoValue::Dispatch(nullptr);
      return true;
    case FwVt::Empty: return false;
  }
  return false;
}

void fwauto::Neutral(FwVt type, FwAutoValue *result) {
  switch (type) {
    case FwVt::BStr: *result = FwAutoValue::BStr(nullptr); break;
    case FwVt::Dispatch: *result = FwAutoValue::Dispatch(nullptr); break;
    case FwVt::I2: *result = FwAutoValue::I2(0); break;
    case FwVt::I4: *result = FwAutoValue::I4(0); break;
    case FwVt::R4: *result = FwAutoValue::R4(0); break;
    case FwVt::Bool: *result = FwAutoValue::Bool(false); break;
    case FwVt::Empty: *result = FwAutoValue(); break;
  }
}

// ---- Objects ----

CFwAutoTarget::CFwAutoTarget() {
#ifdef _WIN32
  slot_.vtable = kFwDispatchVtable;
#else
  slot_.vtable = &slot_;
#endif
  slot_.owner = this;
}

CFwAutoTarget::~CFwAutoTarget() { slot_.owner = nullptr; }

unsigned long CFwAutoTarget::ExternalAddRef() { return ++refs_; }

unsigned long CFwAutoTarget::ExternalRelease() {
  if (refs_ == 0) return 0;
  unsigned long left = --refs_;
  if (left == 0) OnFinalRelease();
  return left;
}

void CFwAutoTarget::OnFinalRelease() { delete this; }

void *CFwAutoTarget::GetIDispatch(bool addRef) {
  if (addRef) ExternalAddRef();
  return &slot_;
}

CFwAutoTarget *CFwAutoTarget::FromIDispatch(void *dispatch) {
  if (!dispatch) return nullptr;
  auto *slot = static_cast<FwDispatchSlot *>(dispatch);
#ifdef _WIN32
  if (slot->vtable != kFwDispatchVtable) return nullptr;
#else
  if (slot->vtable != slot) return nullptr;
#endif
  return slot->owner;
}

const FwDispMap *CFwAutoTarget::GetDispatchMap() const {
  static const FwGuid none{};
  static const FwDispMap map = {&none, nullptr, 0};
  return &map;
}

int32_t CFwAutoTarget::FindMember(const char *name) const {
  if (!name) return -1;
  const FwDispMap *map = GetDispatchMap();
  for (size_t i = 0; i < map->count; ++i) {
    const char *a = map->entries[i].name, *b = name;
    while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    if (!*a && !*b) return static_cast<int32_t>(i + 1);
  }
  return -1;
}

FwDispStatus CFwAutoTarget::Invoke(int32_t dispid, FwInvokeKind kind, const FwAutoValue *args, size_t count,
                                   FwAutoValue *result, size_t *badArg) {
  const FwDispMap *map = GetDispatchMap();
  if (dispid < 1 || static_cast<size_t>(dispid) > map->count) return FwDispStatus::UnknownMember;
  const FwDispEntry &e = map->entries[dispid - 1];
  FwAutoValue ignored;
  if (!result) result = &ignored;
  if (e.kind == FwDispKind::Property) {
    if (kind == FwInvokeKind::PropertyPut) {
      if (count != 1) return FwDispStatus::BadParamCount;
      FwAutoValue v;
      if (!FwAutoCoerce(args[0], e.result, &v)) {
        if (badArg) *badArg = 0;
        return FwDispStatus::TypeMismatch;
      }
      e.put(this, v);
      *result = FwAutoValue();
      return FwDispStatus::Ok;
    }
    if (count != 0) return FwDispStatus::BadParamCount;
    e.get(this, result);
    return FwDispStatus::Ok;
  }
  if (kind == FwInvokeKind::PropertyPut) return FwDispStatus::NotAProperty;
  if (count != e.paramCount) return FwDispStatus::BadParamCount;
  FwAutoValue converted[16];
  if (count > 16) return FwDispStatus::BadParamCount;
  for (size_t i = 0; i < count; ++i)
    if (!FwAutoCoerce(args[i], e.params[i], &converted[i])) {
      if (badArg) *badArg = i;
      return FwDispStatus::TypeMismatch;
    }
  e.call(this, converted, result);
  return FwDispStatus::Ok;
}

// ---- Live objects ----

namespace {
long gLive = 0;
bool gOwnUserCtrl = true;
bool *gUserCtrl = nullptr;
FwOleQuitProc gQuit = nullptr;
CFwOleObjectFactory *gFactories = nullptr;
}  // namespace

void FwOleLockApp() { ++gLive; }

void FwOleUnlockApp() {
  if (gLive <= 0) return;
  if (--gLive > 0) return;
  // The last object went: an automation client's program ends, once.
  if (FwOleGetUserCtrl()) return;
  FwOleSetUserCtrl(true);
  if (gQuit) gQuit();
#ifdef _WIN32
  else
    FwWinOleQuit();
#endif
}

long FwOleLiveObjects() { return gLive; }
void FwOleSetQuitProc(FwOleQuitProc proc) { gQuit = proc; }
void FwOleBindUserCtrl(bool *flag) { gUserCtrl = flag; }
bool FwOleGetUserCtrl() { return gUserCtrl ? *gUserCtrl : gOwnUserCtrl; }
void FwOleSetUserCtrl(bool on) {
  if (gUserCtrl)
    *gUserCtrl = on;
  else
    gOwnUserCtrl = on;
}

void FwOleResetState() {
  gLive = 0;
  gOwnUserCtrl = true;
  gUserCtrl = nullptr;
  gQuit = nullptr;
}

// ---- Factories ----

CFwOleObjectFactory::CFwOleObjectFactory(const FwGuid &clsid, const char *progId, CreateProc create)
    : clsid_(clsid), progId_(progId), create_(create) {
  // Kept in the order made.
  CFwOleObjectFactory **at = &gFactories;
  while (*at) at = &(*at)->next_;
  *at = this;
}

CFwOleObjectFactory::~CFwOleObjectFactory() {
  for (CFwOleObjectFactory **at = &gFactories; *at; at = &(*at)->next_)
    if (*at == this) {
      *at = next_;
      break;
    }
}

CFwAutoTarget *CFwOleObjectFactory::CreateObject() const {
  try {
    return create_ ? create_() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

CFwOleObjectFactory *CFwOleObjectFactory::First() { return gFactories; }

CFwOleObjectFactory *CFwOleObjectFactory::FindByProgId(const char *progId) {
  if (!progId) return nullptr;
  for (CFwOleObjectFactory *f = gFactories; f; f = f->next_)
    if (std::strcmp(f->progId_, progId) == 0) return f;
  return nullptr;
}
