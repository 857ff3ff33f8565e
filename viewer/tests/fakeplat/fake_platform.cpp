// The recording platform of the viewer's tests.
#include "fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "app_priv.h"
#include "qs_text.h"

namespace qvtest {

namespace {

// Turns the platform's procedure tables into recorders that log each call and return the answer
// the test set under the entry's name. The list in qv_platform.def expands to one FillRecorders
// overload per table type; the constructor runs them, then swaps in the procedures that write to
// buffers. Procedures in a table get no object argument, so they reach the fake through gCurrent,
// which the constructor sets and the destructor clears. Install then registers the filled tables
// with the core.
FakePlatform *gCurrent;

// A text as a template argument: the entry's name in the record.
template <size_t N>
struct EntryName {
  char text[N];
  // N counts the closing zero too, so text stays a usable C string: "Sys" gives N = 4.
  constexpr EntryName(const char (&s)[N]) { std::copy_n(s, N, text); }
};

template <class T>
std::string Format(T value) {
  // A function pointer does not convert to const void * by itself, so it is cast to reach the
  // overload that prints an address.
  if constexpr (std::is_function_v<std::remove_pointer_t<T>>)
    return Arg(reinterpret_cast<const void *>(value));
  else
    return Arg(value);
}

template <class R>
R Answer(const char *entry) {
  // Looked up at each call, so a test can change an answer between two calls. The map holds plain
  // integers, hence the two kinds of cast back to R.
  auto &answers = gCurrent->answers;
  auto at = answers.find(entry);
  if (at == answers.end()) return R{};
  if constexpr (std::is_pointer_v<R>)
    return reinterpret_cast<R>(at->second);
  else
    return static_cast<R>(at->second);
}

// Records a call as "Table.Entry(arguments)" and answers what the test set.
template <EntryName Table, EntryName Entry, class Proc>
struct Recorder;
// Takes the entry's pointer type apart, so that Call has exactly the signature and calling
// convention the table expects.
template <EntryName Table, EntryName Entry, class R, class... A>
struct Recorder<Table, Entry, R(QSCALL *)(A...)> {
  static R QSCALL Call(A... arguments) {
    static const std::string name = std::string(Table.text) + "." + Entry.text;
    // The braces make the arguments format from left to right, and the call is logged before its
    // answer is looked up.
    gCurrent->Record(name.c_str(), {Format(arguments)...});
    if constexpr (!std::is_void_v<R>) return Answer<R>(name.c_str());
  }
};

// Every entry of every table gets its recorder, from the tables' lists.
// clang-format off
#define QV_PLAT_TABLE(Type, Short, named, entries) \
  void FillRecorders(Type &table) {                \
    static constexpr EntryName kTable(#Short);     \
    table.size = sizeof table;
// Only Name is used: the signature comes from the table's own field through decltype. That is why
// QV_PLAT_TYPED can leave the result and the parameters empty.
#define QV_PLAT_PROC(number, Result, Name, parameters) \
    table.Name = &Recorder<kTable, #Name, decltype(table.Name)>::Call;
#define QV_PLAT_TYPED(number, ProcType, Name) QV_PLAT_PROC(number, , Name, )
// Reserved entries expand to nothing and keep the zeros of the fake's initialisers.
#define QV_PLAT_RESERVED(number)
#define QV_PLAT_RESERVED_RUN(number, count)
#define QV_PLAT_TABLE_END(Type) }
#include "qv_platform.def"
#undef QV_PLAT_TABLE
#undef QV_PLAT_PROC
#undef QV_PLAT_TYPED
#undef QV_PLAT_RESERVED
#undef QV_PLAT_RESERVED_RUN
#undef QV_PLAT_TABLE_END
// clang-format on

void Fill(char *buffer, QSInt32 size, const std::map<QSInt32, std::string> &texts, QSInt32 number) {
  // Uses find and not [], so asking for an unset number adds nothing to the test's map.
  auto at = texts.find(number);
  QSStrLCopy(buffer, at == texts.end() ? "" : at->second.c_str(), size);
}

void QSCALL GetUIString(QSInt32 number, char *buffer, QSInt32 size) {
  // This procedure replaces a recorder, so it has to log the call itself. Number 7 with a buffer
  // of 256 reads "Sys.GetUIString(7,buf,256)".
  gCurrent->Record("Sys.GetUIString", {Arg(number), Arg(buffer), Arg(size)});
  Fill(buffer, size, gCurrent->uiStrings, number);
}

void QSCALL GetErrorTextByNumber(QSInt32 number, char *buffer, QSInt32 size) {
  gCurrent->Record("Sys.GetErrorTextByNumber", {Arg(number), Arg(buffer), Arg(size)});
  Fill(buffer, size, gCurrent->errorTexts, number);
}

void QSCALL GetUIFont(QSAtom kind, QSInt32 charSet, char *face, QSInt32 faceSize, QSInt32 *size, QSInt16 *style) {
  gCurrent->Record("Sys.GetUIFont", {Arg(kind), Arg(charSet), Arg(face), Arg(faceSize), Arg(size), Arg(style)});
  QSStrLCopy(face, gCurrent->uiFontFace.c_str(), faceSize);
  *size = gCurrent->uiFontSize;
}

}  // namespace

FakePlatform::FakePlatform() {
  gCurrent = this;
  FillRecorders(shell);
  FillRecorders(sys);
  FillRecorders(alert);
  FillRecorders(menu);
  FillRecorders(toolBar);
  FillRecorders(dialog);
  FillRecorders(port);
  FillRecorders(region);
  FillRecorders(offscreen);
  FillRecorders(security);
  FillRecorders(pageView);
  // Elements of one array share an overload, so their calls are logged under the same entry names
  // and get the same answers.
  for (QVWindowClassProcs &windowClass : windowClasses) FillRecorders(windowClass);
  for (QVDocWindowType &docWindowType : docWindowTypes) FillRecorders(docWindowType);
  for (QVViewPlatProcs &viewKind : viewKinds) FillRecorders(viewKind);
  // These write what the test set into the caller's buffers.
  sys.GetUIString = GetUIString;
  // These assignments must follow FillRecorders(sys), which would otherwise put the plain
  // recorders back.
  sys.GetErrorTextByNumber = GetErrorTextByNumber;
  sys.GetUIFont = GetUIFont;
  windowClasses[0].name = "default";
  windowClasses[1].name = "QVExternalWindow";
  windowClasses[2].name = "QVDocWindow";
  docWindowTypes[0].name = "default";
  docWindowTypes[1].name = "EXTERNAL";
  viewKinds[0].name = "default";
  viewKinds[1].name = "QVTextEdit";
  viewKinds[2].name = "QVScrollBar";
}

FakePlatform::~FakePlatform() {
  // The reset comes first, so that a platform procedure called during it would still find
  // gCurrent.
  QVPlatformReset();
  gCurrent = nullptr;
}

void FakePlatform::Install() {
  QVAppSetPlatProcs(&shell);
  QVSysSetPlatProcs(&sys);
  QVAlertSetPlatProcs(&alert);
  QVMenuSetPlatformProcs(&menu);
  QVToolBarSetPlatProcs(&toolBar);
  QVDialogSetPlatProcs(&dialog);
  QVPortSetPlatProcs(&port);
  QVViewRegisterPlatKind(&viewKinds[0]);
  QVAppRegisterDocWindowKind(&docWindowTypes[0]);
  QVAppRegisterDocWindowKind(&docWindowTypes[1]);
  QVRegionSetPlatProcs(&region);
  for (QVWindowClassProcs &windowClass : windowClasses) QVWindowRegisterPlatClass(&windowClass);
  QVViewRegisterPlatKind(&viewKinds[1]);
  QVAppSetTextCopyFormats(&textFormats);
  QVOffscreenSetPlatProcs(&offscreen);
  QVSecuritySetDialogProcs(&security);
  QVPageViewSetPlatProcs(&pageView);
  QVViewRegisterPlatKind(&viewKinds[2]);
}

// The match is on plain text, so a prefix also finds entries with longer names; ending it with "("
// limits it to one entry.
std::vector<std::string> FakePlatform::CallsTo(const std::string &prefix) const {
  std::vector<std::string> found;
  for (const std::string &call : calls)
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  return found;
}

void FakePlatform::Record(const char *entry, const std::vector<std::string> &arguments) {
  std::string call = entry;
  call += '(';
  // Commas have no space after them, and a call without arguments ends in "()".
  for (size_t i = 0; i < arguments.size(); i++) call += (i ? "," : "") + arguments[i];
  calls.push_back(call + ')');
}

FakePlatform *FakePlatform::Current() { return gCurrent; }

// Integers, booleans and plain enumerations convert to this overload, so true is logged as "1".
std::string Arg(long long value) { return std::to_string(value); }
std::string Arg(const char *text) { return text ? '"' + std::string(text) + '"' : "null"; }
// A writable buffer is never read, as it may hold nothing yet when the call is logged; the
// writable rectangle below is treated alike.
std::string Arg(char *buffer) { return buffer ? "buf" : "null"; }
// Pointers without an overload of their own end up here. The text of %p depends on the C library,
// so an expected text is best built with Arg too.
std::string Arg(const void *pointer) {
  if (!pointer) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}
std::string Arg(const QSDevRect *rect) {
  if (!rect) return "null";
  return '(' + std::to_string(rect->left) + ',' + std::to_string(rect->top) + ',' + std::to_string(rect->right) + ',' +
         std::to_string(rect->bottom) + ')';
}
std::string Arg(QSDevRect *out) { return out ? "out" : "null"; }
std::string Arg(const QVLongRect *rect) {
  if (!rect) return "null";
  return '(' + std::to_string(rect->left) + ',' + std::to_string(rect->top) + ',' + std::to_string(rect->right) + ',' +
         std::to_string(rect->bottom) + ')';
}
// Writes the number of the space, then every component as its raw fixed value, whether or not the
// space uses it.
std::string Arg(const QVColor *color) {
  if (!color) return "null";
  std::string text = "color" + std::to_string(color->space);
  for (QSFixed v : color->value) text += ':' + std::to_string(v);
  return text;
}
// Objects all read the same, so the record cannot tell one from another.
std::string Arg(LymObj) { return "obj"; }

}  // namespace qvtest
