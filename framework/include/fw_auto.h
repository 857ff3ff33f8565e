// Automation of the application framework: command targets that publish a
// dispatch interface through a dispatch map, the values that cross it, the
// count of live automation objects with the rule that ends an automation
// program, the user-control flag, and the class factories of creatable
// classes. Portable; framework/win/ binds it to COM (IDispatch, class
// objects, the registry).
//
// A class declares FW_DECLARE_DISPATCH_MAP() and defines
//   FW_BEGIN_DISPATCH_MAP(Class, interfaceId)
//     FW_DISP_FUNCTION(Member)     a method; its signature gives the types
//     FW_DISP_PROPERTY(member)     a member variable (int16_t or float)
//   FW_END_DISPATCH_MAP()
// Members are numbered 1, 2, 3 ... in map order. Parameter types: int16_t
// (I2), int32_t (I4), float (R4), bool (BOOL), const char * (BSTR, never
// null), CFwAutoTarget * (DISPATCH, borrowed, null for none or for an object
// of another program). Result types: the same, std::string,
// std::optional<std::string> (none is the null string), and CFwAutoTarget *
// (a new object whose one reference goes to the caller; null for none).
// Whatever a member throws is stopped at the map: the member then answers
// false, 0 or no object.
#ifndef FW_AUTO_H
#define FW_AUTO_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "fw_cmd.h"

struct FwGuid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
bool FwGuidEqual(const FwGuid &a, const FwGuid &b);

enum class FwVt : uint8_t { Empty, I2, I4, R4, Bool, BStr, Dispatch };

class CFwAutoTarget;

// One value crossing the dispatch interface.
struct FwAutoValue {
  FwVt type = FwVt::Empty;
  int32_t i = 0;  // I2, I4; Bool as 0 or 1
  float r = 0;
  std::string text;
  bool nullText = false;            // a BStr that is no string
  CFwAutoTarget *object = nullptr;  // Dispatch
  static FwAutoValue I2(int16_t v);
  static FwAutoValue I4(int32_t v);
  static FwAutoValue R4(float v);
  static FwAutoValue Bool(bool v);
  static FwAutoValue BStr(const char *v);
  static FwAutoValue Dispatch(CFwAutoTarget *v);
};

// Turns v into type t (numbers and booleans among each other, texts from
// them); false when it cannot.
bool FwAutoCoerce(const FwAutoValue &v, FwVt t, FwAutoValue *out);

enum class FwDispKind : uint8_t { Method, Property };
enum class FwInvokeKind : uint8_t { Method, PropertyGet, PropertyPut };

using FwDispCallProc = void (*)(CFwAutoTarget *self, const FwAutoValue *args, FwAutoValue *result);
using FwDispGetProc = void (*)(CFwAutoTarget *self, FwAutoValue *result);
using FwDispPutProc = void (*)(CFwAutoTarget *self, const FwAutoValue &value);

struct FwDispEntry {
  const char *name;
  FwDispKind kind;
  FwVt result;  // a method's result or a property's type
  const FwVt *params;
  size_t paramCount;
  FwDispCallProc call;
  FwDispGetProc get;
  FwDispPutProc put;
};

struct FwDispMap {
  const FwGuid *iid;  // the class's own dispatch interface
  const FwDispEntry *entries;
  size_t count;
};

// What an invocation came to.
enum class FwDispStatus { Ok, UnknownMember, BadParamCount, TypeMismatch, NotAProperty };

// ---- Automation objects ----

// The dispatch interface of an object as COM sees it (framework/win/ fills
// the first word).
struct FwDispatchSlot {
  const void *vtable;
  CFwAutoTarget *owner;
};

class CFwAutoTarget : public CFwCmdTarget {
 public:
  // Starts with one reference.
  CFwAutoTarget();
  ~CFwAutoTarget() override;

  unsigned long ExternalAddRef();
  // Deletes the object (OnFinalRelease) when the last reference goes.
  unsigned long ExternalRelease();
  unsigned long RefCount() const { return refs_; }
  virtual void OnFinalRelease();

  // The dispatch interface; addRef adds a reference for the receiver.
  void *GetIDispatch(bool addRef);
  // The program's object behind a dispatch interface, or null when it is
  // none of this program's.
  static CFwAutoTarget *FromIDispatch(void *dispatch);

  virtual const FwDispMap *GetDispatchMap() const;

  // Member number (1 ...) of a name, ignoring case; -1 when none.
  int32_t FindMember(const char *name) const;
  // Calls member dispid with args (left to right) already of any type; a
  // parameter that cannot be turned into its type sets *badArg.
  FwDispStatus Invoke(int32_t dispid, FwInvokeKind kind, const FwAutoValue *args, size_t count, FwAutoValue *result,
                      size_t *badArg = nullptr);

 private:
  unsigned long refs_ = 1;
  FwDispatchSlot slot_;
};

// A scoped reference: releases on exit (tests and internal code).
class FwAutoRef {
 public:
  explicit FwAutoRef(CFwAutoTarget *p = nullptr) : p_(p) {}
  FwAutoRef(const FwAutoRef &) = delete;
  FwAutoRef &operator=(const FwAutoRef &) = delete;
  ~FwAutoRef() {
    if (p_) p_->ExternalRelease();
  }
  CFwAutoTarget *get() const { return p_; }
  CFwAutoTarget *operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  CFwAutoTarget *p_;
};

// ---- Live objects and the user-control flag ----

// Counted classes call these when an object is made and destroyed. When the
// count drops to 0 and the user does not control the program, the flag is
// set and the quit procedure runs (on Windows, by default: the main window
// is destroyed when it is enabled, or with no main window the program is
// told to quit).
void FwOleLockApp();
void FwOleUnlockApp();
long FwOleLiveObjects();
using FwOleQuitProc = void (*)();
void FwOleSetQuitProc(FwOleQuitProc proc);

// The flag that says the user controls the program's lifetime; kept in
// *flag when bound (the application's), else in the framework (true).
void FwOleBindUserCtrl(bool *flag);
bool FwOleGetUserCtrl();
void FwOleSetUserCtrl(bool on);
// Forgets the count, the bound flag and the quit procedure (tests).
void FwOleResetState();

// ---- Class factories ----

// One per creatable class, made at static initialisation; registered with
// COM as class objects of a local server, multiple use.
class CFwOleObjectFactory {
 public:
  using CreateProc = CFwAutoTarget *(*)();
  CFwOleObjectFactory(const FwGuid &clsid, const char *progId, CreateProc create);
  ~CFwOleObjectFactory();
  const FwGuid &ClassId() const { return clsid_; }
  const char *ProgId() const { return progId_; }
  // A new object with one reference; null on failure.
  CFwAutoTarget *CreateObject() const;
  static CFwOleObjectFactory *First();
  CFwOleObjectFactory *Next() const { return next_; }
  static CFwOleObjectFactory *FindByProgId(const char *progId);

  // COM's registration cookie (framework/win/).
  unsigned long cookie = 0;

 private:
  FwGuid clsid_;
  const char *progId_;
  CreateProc create_;
  CFwOleObjectFactory *next_ = nullptr;
};

// ---- Dispatch map machinery ----

namespace fwauto {

template <class T>
struct VtOf;
template <>
struct VtOf<void> {
  static constexpr FwVt vt = FwVt::Empty;
};
template <>
struct VtOf<int16_t> {
  static constexpr FwVt vt = FwVt::I2;
};
template <>
struct VtOf<int32_t> {
  static constexpr FwVt vt = FwVt::I4;
};
template <>
struct VtOf<float> {
  static constexpr FwVt vt = FwVt::R4;
};
template <>
struct VtOf<bool> {
  static constexpr FwVt vt = FwVt::Bool;
};
template <>
struct VtOf<const char *> {
  static constexpr FwVt vt = FwVt::BStr;
};
template <>
struct VtOf<std::string> {
  static constexpr FwVt vt = FwVt::BStr;
};
template <>
struct VtOf<std::optional<std::string>> {
  static constexpr FwVt vt = FwVt::BStr;
};
template <>
struct VtOf<CFwAutoTarget *> {
  static constexpr FwVt vt = FwVt::Dispatch;
};

template <class T>
T Arg(const FwAutoValue &v);
template <>
inline int16_t Arg<int16_t>(const FwAutoValue &v) {
  return static_cast<int16_t>(v.i);
}
template <>
inline int32_t Arg<int32_t>(const FwAutoValue &v) {
  return v.i;
}
template <>
inline float Arg<float>(const FwAutoValue &v) {
  return v.r;
}
template <>
inline bool Arg<bool>(const FwAutoValue &v) {
  return v.i != 0;
}
template <>
inline const char *Arg<const char *>(const FwAutoValue &v) {
  return v.text.c_str();
}
template <>
inline CFwAutoTarget *Arg<CFwAutoTarget *>(const FwAutoValue &v) {
  return v.object;
}

inline void Put(FwAutoValue *r, int16_t v) { *r = FwAutoValue::I2(v); }
inline void Put(FwAutoValue *r, int32_t v) { *r = FwAutoValue::I4(v); }
inline void Put(FwAutoValue *r, float v) { *r = FwAutoValue::R4(v); }
inline void Put(FwAutoValue *r, bool v) { *r = FwAutoValue::Bool(v); }
inline void Put(FwAutoValue *r, const std::string &v) { *r = FwAutoValue::BStr(v.c_str()); }
inline void Put(FwAutoValue *r, const std::optional<std::string> &v) {
  *r = FwAutoValue::BStr(v ? v->c_str() : "");
  r->nullText = !v;
}
inline void Put(FwAutoValue *r, CFwAutoTarget *v) { *r = FwAutoValue::Dispatch(v); }

// The neutral answer of a result type: false, 0, no string, no object.
void Neutral(FwVt type, FwAutoValue *result);

template <auto Member>
struct Method;
template <class C, class R, class... A, R (C::*M)(A...)>
struct Method<M> {
  static constexpr FwVt params[sizeof...(A) + 1] = {VtOf<std::decay_t<A>>::vt..., FwVt::Empty};
  template <size_t... I>
  static void CallWith(C *self, const FwAutoValue *args, FwAutoValue *result, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>)
      (self->*M)(Arg<std::decay_t<A>>(args[I])...);
    else
      Put(result, (self->*M)(Arg<std::decay_t<A>>(args[I])...));
  }
  static void Call(CFwAutoTarget *self, const FwAutoValue *args, FwAutoValue *result) {
    Neutral(VtOf<R>::vt, result);
    try {
      CallWith(static_cast<C *>(self), args, result, std::index_sequence_for<A...>{});
    } catch (...) {
      Neutral(VtOf<R>::vt, result);
    }
  }
  static FwDispEntry Entry(const char *name) {
    return {name, FwDispKind::Method, VtOf<R>::vt, params, sizeof...(A), &Call, nullptr, nullptr};
  }
};

template <auto Member>
struct Property;
template <class C, class T, T C::*M>
struct Property<M> {
  static void Get(CFwAutoTarget *self, FwAutoValue *result) { Put(result, static_cast<C *>(self)->*M); }
  static void Set(CFwAutoTarget *self, const FwAutoValue &value) { static_cast<C *>(self)->*M = Arg<T>(value); }
  static FwDispEntry Entry(const char *name) {
    return {name, FwDispKind::Property, VtOf<T>::vt, nullptr, 0, nullptr, &Get, &Set};
  }
};

}  // namespace fwauto

#define FW_DECLARE_DISPATCH_MAP()            \
 public:                                     \
  static const FwDispMap *ThisDispatchMap(); \
  const FwDispMap *GetDispatchMap() const override;

#define FW_BEGIN_DISPATCH_MAP(Class, iidValue)                                 \
  const FwDispMap *Class::GetDispatchMap() const { return ThisDispatchMap(); } \
  const FwDispMap *Class::ThisDispatchMap() {                                  \
    using ThisClass = Class;                                                   \
    static const FwGuid iid = iidValue;                                        \
    static const FwDispEntry entries[] = {
#define FW_DISP_FUNCTION(name) fwauto::Method<&ThisClass::name>::Entry(#name),
#define FW_DISP_PROPERTY(name) fwauto::Property<&ThisClass::name>::Entry(#name),
#define FW_END_DISPATCH_MAP()                                                       \
  }                                                                                 \
  ;                                                                                 \
  static const FwDispMap map = {&iid, entries, sizeof entries / sizeof entries[0]}; \
  return &map;                                                                      \
  }

#endif
